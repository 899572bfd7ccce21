/*
 * Checks the memory manager that frames its blocks with a recorded size and guard values, and uses
 * them to detect foreign pointers and writes past the end. A block goes from GetMem or AllocMem,
 * possibly through ReallocMem, to FreeAndNillMem, which checks the guards and clears the caller's
 * pointer. Failures arrive as EVRDException, and the tests tell them apart by native code. They
 * also fix the state after a failure: whether the pointer is unchanged, null or moved to a new
 * block.
 */
#include "engine/core/base/memory_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "platform/rtl/memory_status.h"

namespace vrd {
namespace {

// The instance shared by the process, so a test has to free what it takes.
TVRDMemoryManager& mm = MemoryManager();

// Runs f and returns the native code of the EVRDException it raises (0 when
// it raises none); the message is stored in *message when asked.
template <typename F>
int32_t CodeOf(F&& f, std::string* message = nullptr) {
    // Catches EVRDException alone; another kind of exception passes through and fails the test.
    try {
        f();
    } catch (const EVRDException& e) {
        if (message) *message = e.what();
        return e.NativeError;
    }
    return 0;
}

// Copies the bytes because the trailing guard may sit at an unaligned address, for instance one
// byte after the start of a 1-byte block.
uint32_t U32At(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The frame puts 16 bytes before the data and 4 after it, 20 in all. Counted from the data, the
// size is at -16, the allocation method at -12 and the leading guard at -4; the trailing guard
// follows the last data byte directly, without padding. The 16-byte header also keeps the data
// aligned to 16.
TEST(TVRDMemoryManager, BlockIsFramedAndItsDataAligned) {
    for (int64_t size : {1, 2, 15, 16, 17, 1000}) {
        SCOPED_TRACE(size);
        void* p = mm.GetMem(size);
        auto* data = static_cast<unsigned char*>(p);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(mm.GetMemSize(p), size);
        int32_t recorded;
        std::memcpy(&recorded, data - 16, 4);
        EXPECT_EQ(recorded, size);
        EXPECT_EQ(data[-12], 0) << "allocation method: the heap";
        EXPECT_EQ(U32At(data - 4), 0xACCACCACu);
        EXPECT_EQ(U32At(data + size), 0xACCEACCEu);
        mm.FreeAndNillMem(p);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(TVRDMemoryManager::kBlockOverhead, 20) << "a 1-byte block takes 21 heap bytes";
}

TEST(TVRDMemoryManager, AllocMemZeroesTheData) {
    auto* p = static_cast<unsigned char*>(mm.AllocMem(300));
    for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0) << i;
    mm.FreeAndNillMem(p);
    EXPECT_EQ(p, nullptr);
}

// The size is recorded in 4 bytes, so anything negative or above INT32_MAX is a range error. Zero
// has a code of its own, and AllocMem refuses with the same codes as GetMem.
TEST(TVRDMemoryManager, RefusesSizesItCannotRecord) {
    struct Case {
        int64_t size;
        int32_t code;
        const char* message;
    } cases[] = {
        {0, 30286, "Cannot allocate 0 bytes - Native error: 30286"},
        {-1, 30015, "GetMem error: Range check error - Native error: 30015"},
        {INT64_MIN, 30015, "GetMem error: Range check error - Native error: 30015"},
        {int64_t(INT32_MAX) + 1, 30015, "GetMem error: Range check error - Native error: 30015"},
        {INT64_MAX, 30015, "GetMem error: Range check error - Native error: 30015"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::string message;
        EXPECT_EQ(CodeOf([&] { mm.GetMem(c.size); }, &message), c.code);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(CodeOf([&] { mm.AllocMem(c.size); }), c.code);
    }
}

TEST(TVRDMemoryManager, GetMemSizeOfNothingIsZero) { EXPECT_EQ(mm.GetMemSize(nullptr), 0); }

TEST(TVRDMemoryManager, OverrunIsReportedAfterTheBlockIsFreed) {
    auto* p = static_cast<char*>(mm.GetMem(8));
    p[8] = 'x';  // the first byte of the trailing guard
    std::string message;
    EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(p); }, &message), 30137);
    EXPECT_EQ(message, "Memory overrun detected - Native error: 30137");
    // The caller must not free again after catching this error: the pointer is already null.
    EXPECT_EQ(p, nullptr) << "freed, so nothing leaks (the leak checker would say otherwise)";
}

// A pointer the allocator did not hand out: one into a buffer of our own, so
// that the check reads memory that belongs to the test.
TEST(TVRDMemoryManager, ForeignPointersAreRefusedBeforeAnythingChanges) {
    // Offset 32 leaves room in front for the 16 header bytes the check reads. The zeros there do
    // not match the leading guard, so the pointer is refused.
    alignas(16) unsigned char buffer[64] = {};
    void* foreign = buffer + 32;
    void* before = foreign;
    EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(foreign); }), 30001);
    EXPECT_EQ(foreign, before);
    EXPECT_EQ(CodeOf([&] { mm.GetMemSize(foreign); }), 30005);
    std::string message;
    EXPECT_EQ(CodeOf([&] { mm.ReallocMem(foreign, false, 10); }, &message), 30014);
    // ReallocMem wraps the inner failure: the text keeps the inner code 30002, while the exception
    // itself carries 30014.
    EXPECT_EQ(message, "ReallocMem error: Invalid pointer - Native error: 30002 - Native error: 30014");
    EXPECT_EQ(foreign, before);
}

// Covers shrinking to 4, keeping 10 and growing to 20. After growth without zeroing, the bytes
// from 10 on are unspecified and are therefore not checked.
TEST(TVRDMemoryManager, ReallocKeepsTheDataAndZeroesTheGrowthOnRequest) {
    struct Case {
        int64_t newSize;
        bool zeroFill;
    } cases[] = {{4, false}, {4, true}, {10, true}, {20, true}, {20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.newSize << (c.zeroFill ? " zeroed" : ""));
        auto* p = static_cast<unsigned char*>(mm.GetMem(10));
        for (int i = 0; i < 10; ++i) p[i] = static_cast<unsigned char>(i + 1);
        mm.ReallocMem(p, c.zeroFill, c.newSize);
        ASSERT_EQ(mm.GetMemSize(p), c.newSize);
        for (int i = 0; i < std::min<int64_t>(10, c.newSize); ++i) EXPECT_EQ(p[i], i + 1);
        if (c.zeroFill) {
            for (int64_t i = 10; i < c.newSize; ++i) EXPECT_EQ(p[i], 0) << i;
        }
        mm.FreeAndNillMem(p);
    }
}

// The damage to the old block is reported only once the data is in the new one. The caller then
// holds a valid 8-byte block despite the exception and still has to free it.
TEST(TVRDMemoryManager, ReallocOfAnOverrunBlockReportsItAndKeepsTheNewBlock) {
    auto* p = static_cast<unsigned char*>(mm.GetMem(4));
    std::memcpy(p, "abcd", 4);
    // The guard occupies p[4] to p[7] and contains no zero byte, so this write is sure to change
    // it.
    p[5] = 0;  // damages the trailing guard
    std::string message;
    EXPECT_EQ(CodeOf([&] { mm.ReallocMem(p, false, 8); }, &message), 30014);
    EXPECT_EQ(message, "ReallocMem error: Memory overrun detected - Native error: 30137 - Native error: 30014");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mm.GetMemSize(p), 8);
    EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
    mm.FreeAndNillMem(p);
}

// The new size is refused before the old block is touched, so the pointer and its contents remain
// usable. The code is 30014 for zero and for too large a size alike, as the inner error is
// wrapped.
TEST(TVRDMemoryManager, ReallocToAnImpossibleSizeLeavesTheBlockAlone) {
    void* p = mm.GetMem(3);
    void* before = p;
    EXPECT_EQ(CodeOf([&] { mm.ReallocMem(p, true, 0); }), 30014);
    EXPECT_EQ(CodeOf([&] { mm.ReallocMemZeroed(p, int64_t(INT32_MAX) + 1); }), 30014);
    EXPECT_EQ(p, before);
    EXPECT_EQ(mm.GetMemSize(p), 3);
    mm.FreeAndNillMem(p);
}

// The source comes first and the destination second, the reverse of memmove. Moving 0 to 1 needs a
// copy from the end backwards, or the first byte would spread over the range; moving 1 to 0 needs
// the opposite direction.
TEST(TVRDMemoryManager, MoveBytesIsCorrectForOverlappingRanges) {
    struct Case {
        int src, dst, count;
    } cases[] = {{0, 1, 10}, {1, 0, 10}, {0, 3, 10}, {3, 0, 10}, {0, 4, 10}, {0, 12, 10}, {5, 5, 10}, {0, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.src << "->" << c.dst << " x" << c.count);
        std::vector<unsigned char> buf(32), want(32);
        for (int i = 0; i < 32; ++i) buf[i] = want[i] = static_cast<unsigned char>(100 + i);
        // Computed from the original fill formula and not read from a buffer, so overlap cannot
        // distort the expected bytes.
        for (int i = 0; i < c.count; ++i) want[c.dst + i] = static_cast<unsigned char>(100 + c.src + i);
        TVRDMemoryManager::MoveBytes(buf.data() + c.src, buf.data() + c.dst, c.count);
        EXPECT_EQ(buf, want);
    }
}

TEST(TVRDMemoryManager, ReportsThePlatformsAvailableMemory) {
    EXPECT_GT(mm.GetAvailableMemory(), 0);
    // Replaces the platform's figure while this object lives, which makes an exact comparison
    // possible.
    rtl::ScopedAvailableMemory fixed(123 * 65536);
    EXPECT_EQ(mm.GetAvailableMemory(), 123 * 65536);
}

TEST(TVRDMemoryManager, OneInstanceServesTheProcess) { EXPECT_EQ(&MemoryManager(), &MemoryManager()); }

}  // namespace
}  // namespace vrd
