#pragma once
// TVRDTemporaryPageManager: the page store of temporary tables and of the
// temporary indexes of disk tables. Pages are 4,096 bytes with no header;
// the first ones live in memory (a TVRDMemoryPageManager, whose buffers the
// pages borrow), the rest in a temporary file at page number * 4,096.
//
// Invariants:
//  1. Bit p of the allocation bits is set exactly while page number p is
//     allocated; the base's total page count is their number. The bits
//     cover every number below the page number end, one above the highest
//     number ever handed out.
//  2. Unless memory only, a page number below the memory page limit lives
//     in the memory pages, and one at or above it in the page file. The
//     limit is computed once, from the available memory, in 64 bits.
//  3. Memory pages are handed out lowest free number first. Once the page
//     number end has reached the memory page limit, every new page goes to
//     the file at the end, and numbers freed there are never handed out
//     again (the file's space is not reused).
//  4. The page file is at least 4,096 * page number end bytes long, so a
//     page handed out can always be read back; it grows by half again of
//     what is needed. Every offset and size is computed in 64 bits.
//  5. A page is allocated only once its place exists: a failure to make or
//     grow the file leaves the store as it was.
//  6. Reading or writing a number whose bit is clear raises "Page
//     allocation not released" (10396 / 10397). A short read of the file
//     fails the read (the page layer raises); a short write raises.
//  7. Memory-only stores never touch a file. The page file is made when the
//     first page goes to it and closed with the store; it never has a name
//     in any folder.

#include <cstdint>
#include <memory>

#include "engine/core/base/bits_array.h"
#include "engine/core/pages/page_manager.h"

namespace vrd {

class TVRDFileStream;
class TVRDMemoryPageManager;

class TVRDTemporaryPageManager : public TVRDPageManager {
public:
    static constexpr uint16_t kPageSize = 4096;

    // The memory page limit comes from the engine memory manager's
    // available memory.
    explicit TVRDTemporaryPageManager(bool memoryOnly);
    ~TVRDTemporaryPageManager() override;

    // Storage slots 5 to 8.
    void AllocatePage(TVRDPage* page) override;
    void FreePageNo(int32_t pageNo) override;
    // Without a page file, a file page raises "Invalid pointer" (30482).
    bool ReadPage(TVRDPage* page) override;
    void WritePage(TVRDPage* page) override;

    // Pages kept in memory: (available div 10) div 4,096, within int32.
    static int32_t ComputeMemoryPageLimit(int64_t availableMemory);
    // Where page number pageNo lies in the page file.
    static int64_t PageOffset(int32_t pageNo);
    // The size the page file is given when it is shorter than the pages
    // below pageNumberEnd need.
    static int64_t PageFileSizeFor(int32_t pageNumberEnd);

    bool IsMemoryOnly() const { return memoryOnly_; }
    int32_t GetMemoryPageLimit() const { return memoryPageLimit_; }
    int32_t GetPageNumberEnd() const { return pageNumberEnd_; }
    bool IsAllocated(int32_t pageNo) const;
    bool HasPageFile() const { return pageFile_ != nullptr; }
    int64_t GetPageFileSize() const;
    const TVRDMemoryPageManager& MemoryPages() const { return *memoryPages_; }

protected:
    // Closes the page file while its pages stay allocated: what the read
    // guard (30482) is for, reachable only from a test.
    void ForgetPageFile();

private:
    void EnsurePageFile();

    TVRDBitsArray allocated_;
    int32_t pageNumberEnd_ = 0;
    std::unique_ptr<TVRDFileStream> pageFile_;
    int32_t memoryPageLimit_;
    std::unique_ptr<TVRDMemoryPageManager> memoryPages_;
    bool memoryOnly_;
};

}  // namespace vrd
