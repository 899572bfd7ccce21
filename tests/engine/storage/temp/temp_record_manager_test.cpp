/*
 * Checks a store of fixed-size records that keeps the first ones in memory, up to a limit worked
 * out from available memory, and passes later ones through a write buffer to a file. A test first
 * overrides the available memory, then builds the manager, so a handful of records is enough to
 * reach the file. Record n is filled with bytes computed from n, which lets the insert and
 * navigation helpers check ids and contents from the number alone, provided records go in from 0
 * without gaps. The fixture puts a counting, failing file layer underneath, so tests can also
 * assert how many file calls were made and what survives a failed one.
 */
#include "engine/storage/temp/temp_record_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/files/fault_file_system.h"
#include "platform/files/memory_file_system.h"
#include "platform/rtl/memory_status.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using files::FaultFileSystem;
using test::NativeErrorOf;

// Must be at least 8, because Record copies an int64_t into the front of the buffer.
constexpr int32_t kRecordSize = 16;
// Records the write buffer holds. The expected file sizes and buffered counts below follow from
// this number.
constexpr int32_t kCapacity = 10;
// Records by which the memory area grows at a time. A lower memory limit cuts the step short.
constexpr int32_t kGrowth = 1000;

// Enough available memory for limit records of kRecordSize bytes.
uint64_t MemoryFor(int64_t limit) { return static_cast<uint64_t>(limit * kRecordSize * 10); }

// The first 8 bytes are the value itself and the rest a pattern derived from it, so a record read
// from a wrong position or only partly copied does not compare equal. For value 2, byte 8 is 2 *
// 31 + 8 = 70.
std::vector<uint8_t> Record(int64_t value) {
    std::vector<uint8_t> r(kRecordSize, 0);
    std::memcpy(r.data(), &value, 8);
    for (int i = 8; i < kRecordSize; ++i) r[static_cast<size_t>(i)] = static_cast<uint8_t>(value * 31 + i);
    return r;
}

TVRDRecordId Id(int64_t n) { return TVRDTemporaryRecordManager::NumberToRecordId(n); }

// What one navigation call left behind: at and the two flags are read back from the request after
// the call, so a test can see whether a failed move changed the position.
struct Nav {
    uint8_t result;
    int64_t at;
    int64_t value;  // -1 when nothing was read
    bool beforeFirst;
    bool afterLast;
};

// Makes one GetRecord call and unpacks the request, which serves as both input and output. A found
// record must equal Record(its number), so use this only on tables where record n was stored with
// value n.
Nav Navigate(TVRDTemporaryRecordManager& rm, uint8_t kind, int64_t from, bool beforeFirst = false,
             bool afterLast = false) {
    // Filled with 0xEE so that a call that reports a record without copying it fails the
    // comparison below.
    std::vector<uint8_t> buffer(kRecordSize, 0xEE);
    TVRDNavigationRequest request;
    request.Kind = kind;
    request.RecordId = Id(from);
    request.Buffer = buffer.data();
    request.BeforeFirst = beforeFirst;
    request.AfterLast = afterLast;
    rm.GetRecord(0, request);
    int64_t value = -1;
    if (request.Result == kNavFound) {
        EXPECT_EQ(buffer, Record(TVRDTemporaryRecordManager::RecordIdToNumber(request.RecordId)));
        std::memcpy(&value, buffer.data(), 8);
    }
    return {request.Result, TVRDTemporaryRecordManager::RecordIdToNumber(request.RecordId), value,
            request.BeforeFirst, request.AfterLast};
}

// Temporary files in memory, behind a seam that counts and fails calls.
class TemporaryRecords : public ::testing::Test {
protected:
    // The value must be the next free record number, because the id handed back is compared with
    // it. A refused insert returns false without a test failure, which lets the failure tests
    // expect it.
    bool Insert(TVRDTemporaryRecordManager& rm, int64_t value) {
        TVRDRecordId id;
        const bool stored = rm.InsertRecord(0, Record(value).data(), id);
        if (stored) {
            EXPECT_EQ(TVRDTemporaryRecordManager::RecordIdToNumber(id), value);
        }
        return stored;
    }
    // Count is the total to reach, not the number to add: with 3 records present, Fill(rm, 13)
    // inserts 3 to 12. A table that already has that many is left alone. The ASSERT leaves only
    // this helper, so the calling test goes on after a failure.
    void Fill(TVRDTemporaryRecordManager& rm, int64_t count) {
        for (int64_t i = rm.GetRecordCount(); i < count; ++i) ASSERT_TRUE(Insert(rm, i));
    }
    // Starts from the before-first or after-last flag, where the id 0 passed along plays no part,
    // and then steps from the number last found. Any result other than found ends the scan, so an
    // error code shows up as a list that is too short.
    std::vector<int64_t> Scan(TVRDTemporaryRecordManager& rm, bool forward) {
        std::vector<int64_t> seen;
        Nav nav = Navigate(rm, forward ? kNavNext : kNavPrior, 0, forward, !forward);
        while (nav.result == kNavFound) {
            seen.push_back(nav.value);
            nav = Navigate(rm, forward ? kNavNext : kNavPrior, nav.at);
        }
        return seen;
    }

    // The order of these three members matters: each later one refers to the one before it, and
    // destruction runs the other way round. Managers are locals of the test body, so they are gone
    // before the file layer is.
    files::MemoryFileSystem memory_;
    FaultFileSystem fault_{memory_};
    files::ScopedFileSystem scope_{fault_};
};

// The limit is a tenth of available memory divided by the record size, with the tenth capped at
// INT32_MAX bytes. For 30 GB and 100-byte records the tenth is 3221225472 bytes, over the cap, so
// the limit is 21474836 and not 32212254.
TEST(TemporaryRecordLimits, ComputedIn64BitsAndClampedToOneMemoryArea) {
    const struct {
        int64_t available;
        int32_t recordSize;
        int32_t limit;
    } cases[] = {
        {104857600, 1000, 10485},           // 100 MB of 1,000-byte records
        {0, 100, 0},
        {-1, 100, 0},
        {999, 100, 0},                      // less than one record's worth
        {int64_t{15} << 30, 1000, 1610612},  // more bytes than an int32 holds
        {int64_t{50} << 30, 1000, INT32_MAX / 1000},  // a tenth passes one memory block
        {int64_t{50} << 30, 1, INT32_MAX},   // more records than an int32 holds
        {int64_t{30} << 30, 100, INT32_MAX / 100},  // the area stays one block
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TVRDTemporaryRecordManager::ComputeMemoryLimit(c.available, c.recordSize), c.limit)
            << c.available << " bytes, records of " << c.recordSize;
    }
    // The constructed manager must arrive at the same figure as the static function: 10485760 /
    // 1000 = 10485.
    rtl::ScopedAvailableMemory available(104857600);
    TVRDTemporaryRecordManager rm(1000, kCapacity, kGrowth, false);
    EXPECT_EQ(rm.GetMemoryLimit(), 10485);
}

TEST(TemporaryRecordLimits, FilePositionsAndIdsPast32Bits) {
    // Record numbers past 2^31 / record size put records past 2 GB into the
    // file; numbers past 2^31 fill the id's sign bit and its 16 high bits.
    const int64_t beyond = (int64_t{1} << 31) / 1000 + 10485 + 7;
    // Positions count from the first record past the memory limit: beyond - 10485 is 2147490,
    // times 1000 gives 2147490000, just over 2^31.
    EXPECT_EQ(TVRDTemporaryRecordManager::FilePosition(beyond, 10485, 1000), int64_t{2147483000} + 7000);
    EXPECT_EQ(TVRDTemporaryRecordManager::FilePosition(int64_t{3} << 32, 0, 4096), int64_t{3} << 44);
    for (int64_t n : {int64_t{0}, int64_t{INT32_MAX}, int64_t{1} << 31, (int64_t{1} << 32) + 5,
                      TVRDTemporaryRecordManager::kMaxRecordCount - 1}) {
        const TVRDRecordId id = TVRDTemporaryRecordManager::NumberToRecordId(n);
        EXPECT_EQ(TVRDTemporaryRecordManager::RecordIdToNumber(id), n) << n;
    }
    // Number holds the low 32 bits as a signed value, so 2^31 turns negative there. SubNumber
    // holds the 16 bits above them.
    EXPECT_EQ(TVRDTemporaryRecordManager::NumberToRecordId(int64_t{1} << 31).Number, INT32_MIN);
    EXPECT_EQ(TVRDTemporaryRecordManager::NumberToRecordId((int64_t{5} << 32) + 1).SubNumber, 5);
    EXPECT_EQ(TVRDTemporaryRecordManager::NumberToRecordId(TVRDTemporaryRecordManager::kMaxRecordCount + 3),
              TVRDTemporaryRecordManager::NumberToRecordId(3))
        << "the low 48 bits";
    rtl::ScopedAvailableMemory available(MemoryFor(5));
    TVRDTemporaryRecordManager rm(kRecordSize, kCapacity, kGrowth, false);
    // Unsigned 48-bit order, where the signed 32-bit part alone would say less.
    EXPECT_EQ(rm.CompareRecordIds(Id(int64_t{1} << 31), Id(INT32_MAX)), 1);
    // The low part of 2^32 is 0, which is less than INT32_MAX, so the high 16 bits have to be
    // compared first.
    EXPECT_EQ(rm.CompareRecordIds(Id(INT32_MAX), Id(int64_t{1} << 32)), -1);
    EXPECT_EQ(rm.CompareRecordIds(Id(int64_t{7} << 32), Id(int64_t{7} << 32)), 0);
}

// A record size of 0 is refused with an error, while a buffer capacity of 0 is raised to 1.
TEST(TemporaryRecordLimits, RecordSizeAndCapacity) {
    EXPECT_EQ(NativeErrorOf([] { TVRDTemporaryRecordManager rm(0, kCapacity, kGrowth, false); }), 10124);
    TVRDTemporaryRecordManager rm(kRecordSize, 0, kGrowth, false);
    EXPECT_EQ(rm.GetWriteBufferCapacity(), 1);
    EXPECT_EQ(rm.GetRecordSize(), kRecordSize);
}

TEST_F(TemporaryRecords, RecordsPastTheLimitGoToTheFileAndReadBackAtOnce) {
    rtl::ScopedAvailableMemory available(MemoryFor(5));
    TVRDTemporaryRecordManager rm(kRecordSize, kCapacity, kGrowth, false);
    ASSERT_EQ(rm.GetMemoryLimit(), 5);
    // The file exists from the sixth insert on, even though that record is at first only in the
    // buffer. The read that follows empties the buffer, so here it never holds more than one
    // record.
    for (int64_t i = 0; i < 37; ++i) {
        ASSERT_TRUE(Insert(rm, i));
        EXPECT_EQ(rm.HasRecordFile(), i >= 5) << i;
        EXPECT_LE(rm.GetBufferedRecords(), kCapacity);
        // Read right after the insert: a buffered record is written out
        // first and found in the file.
        const Nav nav = Navigate(rm, kNavCurrent, i);
        EXPECT_EQ(nav.result, kNavFound) << i;
        EXPECT_EQ(rm.GetBufferedRecords(), 0);
    }
    EXPECT_EQ(rm.GetMemoryRecords(), 5);
    // One growth step would be 1000 records, but the limit of 5 cuts it. The file then holds the
    // other 37 - 5 = 32.
    EXPECT_EQ(rm.GetMemoryCapacity(), 5);
    EXPECT_EQ(rm.GetRecordFileSize(), 32 * kRecordSize);

    // Without reads in between, the buffer fills before it goes out.
    TVRDTemporaryRecordManager batched(kRecordSize, kCapacity, kGrowth, false);
    // 25 records go past the limit. An insert that finds the buffer full writes out its 10 first,
    // which happens twice, leaving 20 in the file and 5 waiting. The scan below must return those
    // 5 as well.
    Fill(batched, 5 + 25);
    EXPECT_EQ(batched.GetBufferedRecords(), 5);
    EXPECT_EQ(batched.GetRecordFileSize(), 20 * kRecordSize);
    std::vector<int64_t> all(30);
    for (int64_t i = 0; i < 30; ++i) all[static_cast<size_t>(i)] = i;
    EXPECT_EQ(Scan(batched, true), all);
    std::vector<int64_t> reversed(all.rbegin(), all.rend());
    EXPECT_EQ(Scan(batched, false), reversed);
    EXPECT_EQ(Scan(rm, true).size(), 37u);
}

TEST_F(TemporaryRecords, ScansReadTheFileInChunksAndRandomReadsOneRecordEach) {
    // Records of a quarter of the read-ahead: chunk edges every 4 records.
    constexpr int32_t kBig = static_cast<int32_t>(TVRDTemporaryRecordManager::kReadAheadBytes / 4);
    rtl::ScopedAvailableMemory available(uint64_t{3} * kBig * 10);
    TVRDTemporaryRecordManager rm(kBig, kCapacity, kGrowth, false);
    ASSERT_EQ(rm.GetMemoryLimit(), 3);
    std::vector<uint8_t> record(kBig);
    // The fill byte i * 7 + 1 reaches 169 at i = 24, so it does not wrap and no two records look
    // alike.
    for (int64_t i = 0; i < 25; ++i) {
        std::fill(record.begin(), record.end(), static_cast<uint8_t>(i * 7 + 1));
        TVRDRecordId id;
        ASSERT_TRUE(rm.InsertRecord(0, record.data(), id));
    }
    // Does the work of Navigate for this test's larger records and their one-byte fill, and
    // returns the result code with the record number.
    auto read = [&](uint8_t kind, int64_t from, bool beforeFirst, bool afterLast) {
        std::vector<uint8_t> buffer(kBig, 0);
        TVRDNavigationRequest request;
        request.Kind = kind;
        request.RecordId = Id(from);
        request.Buffer = buffer.data();
        request.BeforeFirst = beforeFirst;
        request.AfterLast = afterLast;
        rm.GetRecord(0, request);
        const int64_t n = TVRDTemporaryRecordManager::RecordIdToNumber(request.RecordId);
        if (request.Result == kNavFound) {
            EXPECT_EQ(buffer, std::vector<uint8_t>(kBig, static_cast<uint8_t>(n * 7 + 1))) << n;
        }
        return std::pair{request.Result, n};
    };
    // 22 filed records, 4 a chunk: 6 reads forward; backward, the forward
    // scan's last chunk still holds the last two records.
    for (const auto& [forward, reads] : {std::pair{true, 6}, std::pair{false, 5}}) {
        // Counted as a difference, since the counter runs on across both passes. The passes must
        // keep this order: the forward one leaves records 23 and 24 in the read-ahead, so the
        // backward one has 20 filed records to fetch, in 5 chunks of 4.
        const int64_t readsBefore = fault_.Calls(FaultFileSystem::kRead);
        std::vector<int64_t> seen;
        auto step = read(forward ? kNavNext : kNavPrior, 0, forward, !forward);
        while (step.first == kNavFound) {
            seen.push_back(step.second);
            step = read(forward ? kNavNext : kNavPrior, step.second, false, false);
        }
        ASSERT_EQ(seen.size(), 25u) << forward;
        EXPECT_EQ(fault_.Calls(FaultFileSystem::kRead) - readsBefore, reads) << forward;
    }
    // The backward scan left records 3 to 6 in the read-ahead.
    const int64_t readsBefore = fault_.Calls(FaultFileSystem::kRead);
    // None of these numbers lies in records 3 to 6, so a read cannot be answered from what the
    // scan left, and each costs one file call.
    for (int64_t n : {20, 9, 17, 12}) EXPECT_EQ(read(kNavCurrent, n, false, false).first, kNavFound);
    EXPECT_EQ(fault_.Calls(FaultFileSystem::kRead) - readsBefore, 4);
}

TEST_F(TemporaryRecords, NavigationCodes) {
    rtl::ScopedAvailableMemory available(MemoryFor(2));
    TVRDTemporaryRecordManager rm(kRecordSize, kCapacity, kGrowth, false);
    // An empty table answers after-last for every kind, even for a move backward.
    for (uint8_t kind : {kNavCurrent, kNavNext, kNavPrior}) EXPECT_EQ(Navigate(rm, kind, 0).result, kNavAfterLast);
    Fill(rm, 4);
    const struct {
        uint8_t kind;
        int64_t from;
        bool beforeFirst, afterLast;
        uint8_t result;
        int64_t at;
        bool beforeFirstAfter, afterLastAfter;
    } cases[] = {
        {kNavNext, 3, false, false, kNavAfterLast, 3, false, false},   // stays on the last record
        {kNavPrior, 0, false, false, kNavBeforeFirst, 0, false, false},  // stays on record 0
        {kNavNext, 1, false, false, kNavFound, 2, false, false},
        {kNavPrior, 3, false, false, kNavFound, 2, false, false},
        {kNavCurrent, 3, false, false, kNavFound, 3, false, false},
        {kNavCurrent, 4, false, false, kNavNoRecord, 4, false, false},
        {kNavNext, 2, true, false, kNavFound, 0, false, false},
        {kNavPrior, 2, true, false, kNavBeforeFirst, 2, true, false},
        {kNavCurrent, 2, true, false, kNavNoRecord, 2, true, false},
        {kNavPrior, 0, false, true, kNavFound, 3, false, false},
        {kNavNext, 0, false, true, kNavAfterLast, 0, false, true},
        {kNavCurrent, 0, false, true, kNavNoRecord, 0, false, true},
        {7, 1, false, false, kNavNoRecord, 1, false, false},
    };
    // The table shows three rules. A set flag outweighs the id, so next from before-first finds
    // record 0 whatever the id says. A found record clears both flags. A move that finds nothing
    // leaves id and flags as they were, and an unknown kind such as 7 gives no-record.
    for (const auto& c : cases) {
        const Nav nav = Navigate(rm, c.kind, c.from, c.beforeFirst, c.afterLast);
        EXPECT_EQ(nav.result, c.result) << int(c.kind) << " from " << c.from;
        EXPECT_EQ(nav.at, c.at) << int(c.kind) << " from " << c.from;
        EXPECT_EQ(nav.beforeFirst, c.beforeFirstAfter) << int(c.kind) << " from " << c.from;
        EXPECT_EQ(nav.afterLast, c.afterLastAfter) << int(c.kind) << " from " << c.from;
        if (c.result == kNavFound) {
            EXPECT_EQ(nav.value, c.at);
        }
    }
    // The approximate record number counts from 1, so record 3 gives 4. An id past the end gives
    // -1.
    EXPECT_EQ(rm.GetApproximateRecNo(0, Id(3)), 4);
    EXPECT_EQ(rm.GetApproximateRecNo(0, Id(4)), -1);
    TVRDRecordId id = Id(1);
    // Stored records can be neither changed nor deleted one by one: both calls return false and
    // the count stays at 4.
    EXPECT_FALSE(rm.UpdateRecord(0, Record(9).data(), id));
    EXPECT_FALSE(rm.DeleteRecord(0, id));
    EXPECT_EQ(rm.GetRecordCount(), 4);
}

TEST_F(TemporaryRecords, GrowthStepsUpToTheLimitOrWithoutOneInMemory) {
    rtl::ScopedAvailableMemory available(MemoryFor(1500));
    TVRDTemporaryRecordManager limited(kRecordSize, kCapacity, kGrowth, false);
    TVRDTemporaryRecordManager memoryOnly(kRecordSize, kCapacity, kGrowth, true);
    const struct {
        int64_t records;
        int32_t limitedCapacity;
        int32_t memoryOnlyCapacity;
    } steps[] = {{1, 1000, 1000}, {1000, 1000, 1000}, {1001, 1500, 2000}, {2001, 1500, 3000}, {3001, 1500, 4000}};
    // The memory-only table runs first on purpose. The check for zero file calls below covers the
    // whole fixture, and the limited table opens a file once it passes 1500 records.
    for (const auto& step : steps) {
        Fill(memoryOnly, step.records);
        EXPECT_EQ(memoryOnly.GetMemoryCapacity(), step.memoryOnlyCapacity) << step.records;
    }
    EXPECT_EQ(memoryOnly.GetMemoryRecords(), 3001);
    EXPECT_EQ(Scan(memoryOnly, true).size(), 3001u);
    memoryOnly.EmptyTable(0);
    EXPECT_FALSE(memoryOnly.HasRecordFile());
    EXPECT_EQ(fault_.Calls(FaultFileSystem::kAll), 0) << "a memory-only table never reaches the file layer";
    // At record 1001 the limited table would grow to 2000 but stops at 1500. The 1501 records
    // beyond that share one file, opened a single time.
    for (const auto& step : steps) {
        Fill(limited, step.records);
        EXPECT_EQ(limited.GetMemoryCapacity(), step.limitedCapacity) << step.records;
    }
    EXPECT_TRUE(limited.HasRecordFile());
    EXPECT_EQ(fault_.Calls(FaultFileSystem::kOpen), 1);
}

TEST_F(TemporaryRecords, AFailedSpillStoresNothingAndLosesNothing) {
    rtl::ScopedAvailableMemory available(MemoryFor(3));
    TVRDTemporaryRecordManager rm(kRecordSize, kCapacity, kGrowth, false);
    Fill(rm, 3);
    // The file cannot be made.
    fault_.FailCall(FaultFileSystem::kOpen, 1);
    // The failed open must leave count and file state untouched. The injected fault hits one call,
    // so the Fill that follows stores the same record 3 without further help.
    EXPECT_FALSE(Insert(rm, 3));
    EXPECT_EQ(rm.GetRecordCount(), 3);
    EXPECT_FALSE(rm.HasRecordFile());
    // The buffer is full and cannot be written out.
    Fill(rm, 3 + kCapacity);
    EXPECT_EQ(rm.GetBufferedRecords(), kCapacity);
    const int32_t counter = rm.GetChangeCounter();
    fault_.FailCall(FaultFileSystem::kWrite, 1, 28 /* ENOSPC */);
    // The buffer must be written out before there is room for this record. When that write fails,
    // the insert is refused, the 10 buffered records stay, and neither the count nor the change
    // counter moves.
    EXPECT_FALSE(Insert(rm, 3 + kCapacity));
    EXPECT_EQ(rm.GetRecordCount(), 3 + kCapacity);
    EXPECT_EQ(rm.GetChangeCounter(), counter);
    // Nor when a read needs it written first: the read fails, it does not
    // find a wrong record or no record.
    fault_.FailCall(FaultFileSystem::kWrite, 1, 28);
    // Inserts report a failed write by returning false, but a read raises an error. Record 4 is
    // still in the buffer, so it has to be written before it can be read.
    EXPECT_EQ(NativeErrorOf([&] { Navigate(rm, kNavCurrent, 4); }), 10125);
    fault_.FailCall(FaultFileSystem::kRead, 1);
    // This time the write goes through and the read itself fails, which gives a different error
    // code.
    EXPECT_EQ(NativeErrorOf([&] { Navigate(rm, kNavCurrent, 4); }), 10130);
    fault_.Heal();
    // Goes on from record 13. The full scan then shows that the refused inserts left no gap or
    // duplicate and that the buffered records reached the file once.
    Fill(rm, 40);
    std::vector<int64_t> all(40);
    for (int64_t i = 0; i < 40; ++i) all[static_cast<size_t>(i)] = i;
    EXPECT_EQ(Scan(rm, true), all);
}

TEST_F(TemporaryRecords, EmptyingFreesTheFileAndStartsAgainAtZero) {
    rtl::ScopedAvailableMemory available(MemoryFor(2));
    TVRDTemporaryRecordManager rm(kRecordSize, kCapacity, kGrowth, false);
    Fill(rm, 9);
    const int32_t counter = rm.GetChangeCounter();
    EXPECT_EQ(counter, 9) << "every insert moves the counter";
    rm.EmptyTable(0);
    EXPECT_EQ(rm.GetRecordCount(), 0);
    // Emptying drops the file and the memory area, yet the change counter moves forward and is not
    // reset to 0.
    EXPECT_FALSE(rm.HasRecordFile());
    EXPECT_EQ(rm.GetMemoryCapacity(), 0);
    EXPECT_GT(rm.GetChangeCounter(), counter) << "bitmaps of the old records must not pass as current";
    EXPECT_EQ(Navigate(rm, kNavNext, 0, true).result, kNavAfterLast);
    // Insert compares ids with values, so this also checks that numbering restarts at 0. With a
    // limit of 2, records 2 to 4 need a new file.
    Fill(rm, 5);
    EXPECT_EQ(Scan(rm, false), (std::vector<int64_t>{4, 3, 2, 1, 0}));
}

}  // namespace
}  // namespace vrd
