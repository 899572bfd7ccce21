/*
 * Reads a database file's header values and the state of its pages for inspection. Both entry
 * points build an InspectedFile, which opens the page manager and closes it on scope exit, even
 * when a read or the visitor throws. ReadFileInfo copies the header and block fields into one
 * record. ReadPageInfos walks the pages in ascending order, takes the used bit from the free-space
 * maps, checks the CRC where the page is enciphered and a password was given, and hands each
 * result to the visitor before reading the next page.
 */
#include "engine/storage/file/file_inspection.h"

#include <cstring>
#include <vector>

#include "engine/core/blob/compression.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/file/page_crc.h"

namespace vrd {
namespace {

using db_format::Get;

// The page manager of an inspection, closed however the scope ends.
class InspectedFile {
public:
    InspectedFile(const std::string& fileName, const TVRDPassword& password, bool lockHeader) {
        pages_.OpenForInspection(fileName, password, lockHeader, needsRepair_);
    }
    ~InspectedFile() { pages_.CloseDatabaseFile(); }
    InspectedFile(const InspectedFile&) = delete;
    InspectedFile& operator=(const InspectedFile&) = delete;

    TVRDDiskPageManager& Pages() { return pages_; }
    bool NeedsRepair() const { return needsRepair_; }

private:
    TVRDDiskPageManager pages_;
    bool needsRepair_ = false;
};

// Types 5 and 7 are the direct files, whose data carries no cipher or CRC even in an encrypted
// file.
bool IsDirectFilePage(uint16_t type) {
    return type == db_format::kActiveSessionListPage || type == db_format::kTableLocksPage;
}

}  // namespace

TVRDFileInfo ReadFileInfo(const std::string& fileName, const TVRDPassword& password) {
    InspectedFile file(fileName, password, true);
    TVRDDiskPageManager& pages = file.Pages();
    TVRDFileInfo info;
    info.HeaderOffset = pages.HeaderOffset();
    info.Header = pages.GetHeader();
    info.CipherBlockSize = pages.GetCipherBlock().BlockSize;
    info.CipherId = pages.GetCipherBlock().CipherId;
    info.CheckCrc = pages.GetCipherBlock().Crc;
    info.LockBlockSize = pages.GetLockBlockSize();
    info.NextObjectId = pages.ReadStoredNextObjectID();
    info.NeedsRepair = file.NeedsRepair();
    info.PasswordChecked = !password.Password.empty();
    return info;
}

void ReadPageInfos(const std::string& fileName, const TVRDPassword& password,
                   const std::function<void(const TVRDPageInfo&)>& visit) {
    InspectedFile file(fileName, password, false);
    TVRDDiskPageManager& pages = file.Pages();
    TVRDDatabaseFreeSpaceManager& maps = *pages.FreeSpaceManager();
    const int32_t pageSize = pages.GetPageSize();
    const int32_t dataSize = pages.GetPageDataSize();
    const int64_t fileSize = pages.DatabaseFile().GetSize();
    const bool encrypted = pages.IsEncrypted();
    const int32_t total = pages.GetHeader().TotalPageCount;

    std::vector<uint8_t> page(static_cast<size_t>(pageSize));
    std::vector<uint8_t> pfs(static_cast<size_t>(dataSize));
    // No page has number -1, so the first pass always loads a map. After that, a map is reread
    // only when the walk enters another PFS page's span.
    int64_t pfsLoaded = -1;
    for (int32_t pageNo = 0; pageNo < total; ++pageNo) {
        TVRDPageInfo info;
        info.PageNo = pageNo;
        const int64_t pfsPageNo = maps.PFSPageNo(pageNo / maps.PFSSpan());
        if (pfsPageNo != pfsLoaded) {
            pages.ReadFromPage(pfs.data(), int32_t(pfsPageNo), dataSize, db_format::kPageHeaderSize);
            pfsLoaded = pfsPageNo;
        }
        const int32_t bit = pageNo % maps.PFSSpan();
        // Bits run from the lowest up. With a span of 32448, page 40000 has bit 7552, which is bit
        // 0 of byte 944.
        info.Used = (pfs[size_t(bit / 8)] >> (bit % 8) & 1) != 0;

        pages.ReadFromPage(page.data(), pageNo, pageSize, 0);
        const uint8_t* b = page.data();
        // Only the page header has to fit inside the file; the data after it may still be cut
        // short.
        info.Present = pages.GetPageOffset(pageNo) + db_format::kPageHeaderSize <= fileSize;
        info.Type = Get<uint16_t>(b, db_format::page::kType);
        info.Version = Get<int32_t>(b, db_format::page::kVersion);
        info.NextPage = Get<int32_t>(b, db_format::page::kNextPage);
        info.Owner = Get<int32_t>(b, db_format::page::kOwner);
        info.CipherId = b[db_format::page::kCipherId];

        const bool signed_ = std::memcmp(b + db_format::page::kSignature, db_format::kPageSignature, 4) == 0;
        if (!encrypted || maps.IsMapPage(pageNo) || IsDirectFilePage(info.Type) || !signed_) {
            info.Crc = TVRDPageCrc::Plain;
        } else if (password.Password.empty()) {
            info.Crc = TVRDPageCrc::Unchecked;
        } else {
            // Deciphering happens in place and starts after the header, so the stored CRC can
            // still be read through b. That CRC covers plain data, so deciphering must come first;
            // an out-of-range cipher id skips it and yields Bad.
            uint8_t* data = page.data() + db_format::kPageHeaderSize;
            const bool deciphered = info.CipherId < kPageCipherCount &&
                                    DecryptPageData(info.CipherId, data, dataSize, pages.GetPassword().Password);
            info.Crc = deciphered && PageCrcHolds(Get<uint32_t>(b, db_format::page::kCrc), data, dataSize, pageNo)
                           ? TVRDPageCrc::Ok
                           : TVRDPageCrc::Bad;
        }
        visit(info);
    }
}

}  // namespace vrd
