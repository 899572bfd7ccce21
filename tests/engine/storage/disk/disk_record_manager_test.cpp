// Records of a disk table in the slots of its record pages: the page layout
// byte for byte, slot reuse, pages leaving and re-entering the free space,
// navigation over pages that changed hands, numbering in storage order
// against a model, repair of the record page index, and the counters.

#include "engine/storage/disk/disk_record_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/storage/disk/record_page.h"
#include "tests/engine/storage/disk/disk_table_fixture.h"
#include "tests/support/engine_error.h"
#include "tests/support/stub_table.h"

namespace vrd {
namespace {

using test::DiskStubTable;
using test::DiskTables;
using test::FieldsOfStoredSize;
using test::GetKey;
using test::NativeErrorOf;
using test::PutKey;

constexpr int32_t kSession = DiskTables::kSession;

// Stores one record that carries the key and returns the id the record manager chose for it.
// Nothing is committed here, so a test that needs the record on its page for good calls Commit
// itself. A refused insert is recorded as a test failure but does not stop the test, which goes on
// with a default id.
TVRDRecordId Insert(DiskStubTable& table, int64_t key, int32_t session = kSession) {
    std::vector<uint8_t> buffer = table.NewBuffer();
    PutKey(buffer, table, key);
    TVRDRecordId id;
    EXPECT_TRUE(table.Records().InsertRecord(session, buffer.data(), id));
    return id;
}

// What one navigation step left behind. Key is -1 unless Result is kNavFound, so the tables of
// expected results can state -1 for a step that finds nothing; the tests store no negative keys.
struct Found {
    uint8_t Result;
    TVRDRecordId Id;
    int64_t Key;
};

// Runs a single GetRecord step in a request of its own. The id in the result is the one GetRecord
// wrote back, so feeding it into the next call walks the table record by record.
Found Navigate(DiskStubTable& table, uint8_t kind, TVRDRecordId from, bool beforeFirst = false,
               bool afterLast = false) {
    std::vector<uint8_t> buffer = table.NewBuffer();
    TVRDNavigationRequest request;
    request.Kind = kind;
    request.RecordId = from;
    request.BeforeFirst = beforeFirst;
    request.AfterLast = afterLast;
    request.Buffer = buffer.data();
    table.Records().GetRecord(kSession, request);
    // The buffer is read for a key only after a find, since a step without a record has nothing
    // meaningful to decode.
    return {request.Result, request.RecordId, request.Result == kNavFound ? GetKey(buffer, table) : -1};
}

// Lists the record pages the table's page index knows, in the order the index gives them, which
// the tests expect to be ascending by page number. A table without record pages gives an empty
// list.
std::vector<int32_t> IndexedPages(DiskStubTable& table) {
    std::vector<int32_t> pages;
    int32_t page;
    auto& index = table.Records().GetPageIndex();
    if (!index.GetFirstPage(kSession, page)) return pages;
    // Each step asks for the page after the last one collected, so the loop needs the first page
    // found above and ends when GetNextPage reports none.
    do pages.push_back(page);
    while (index.GetNextPage(kSession, pages.back(), page));
    return pages;
}

// Checks how many fixed-size slots go into the 8072 data bytes of an 8112-byte page, where every
// slot also costs one bitmap bit. Then it checks that a table refuses a record size that leaves no
// slot at all.
TEST(RecordPages, RecordsPerPageFollowTheSlotFormula) {
    struct Case {
        int32_t storedSize;
        int32_t perPage;
    };
    // For S = 100 the bitmap takes 10 bytes and 80 slots take 8000, 8010 in all; an 81st slot
    // would need 11 + 8100 = 8111 and no longer fits. The last two sizes give 0, meaning that no
    // record of that size can be stored on the page.
    for (const Case& c : {Case{1, 7174}, Case{8, 993}, Case{100, 80}, Case{200, 40}, Case{1000, 8}, Case{8000, 1},
                          Case{8071, 0}, Case{9000, 0}}) {
        EXPECT_EQ(record_page::RecordsPerPage(8072, c.storedSize), c.perPage) << "S = " << c.storedSize;
        if (c.perPage > 0) {  // the bitmap and the slots fit the data area
            // The bitmap is rounded up to whole bytes before the slots are added. For S = 1 that
            // is 897 bytes of bitmap and 7174 of slots, 8071 of the 8072.
            EXPECT_LE((c.perPage + 7) / 8 + c.perPage * c.storedSize, 8072) << "S = " << c.storedSize;
        }
    }
    DiskTables files;
    DiskStubTable& table = files.Add(FieldsOfStoredSize(100));
    // These two sizes sit on either side of the limit: 8071 gives zero records per page and is
    // refused with 20174, while 8070 still gives one slot, 1 bitmap byte + 8070 = 8071 bytes.
    EXPECT_EQ(NativeErrorOf([&] { table.Records().SetRecordSizes(9000, 8071); }), 20174);
    EXPECT_EQ(NativeErrorOf([&] { table.Records().SetRecordSizes(9000, 8070); }), 0);
    EXPECT_EQ(table.Records().GetRecordsPerPage(), 1);
}

// Pins the stored format byte by byte, since files already written depend on it. The 81 records
// fill one page of 80 slots and start a second, which shows both a full and a nearly empty bitmap.
TEST(RecordPages, PageLayoutIsTheBitmapTheSlotsAndTheOwner) {
    DiskTables files;
    DiskStubTable& table = files.Add(FieldsOfStoredSize(100));
    ASSERT_EQ(table.Records().GetRecordsPerPage(), 80);
    std::vector<TVRDRecordId> ids;
    for (int64_t k = 0; k < 81; ++k) ids.push_back(Insert(table, 1000 + k));
    const int32_t p = ids[0].Number;
    // Slots of a fresh page are handed out in ascending order from 0, so the insertion number and
    // the slot number agree. Many tests below lean on this when they pick ids by index.
    for (uint16_t s = 0; s < 80; ++s) EXPECT_EQ(ids[s], (TVRDRecordId{p, s}));
    const int32_t q = ids[80].Number;
    EXPECT_NE(q, p) << "the 81st record takes a new page";
    EXPECT_EQ(ids[80].SubNumber, 0);
    // The index is ordered by page number and not by the time of allocation, so the expectation
    // sorts p and q instead of assuming that the second page got the higher number.
    EXPECT_EQ(IndexedPages(table), (std::vector<int32_t>{std::min(p, q), std::max(p, q)}));
    files.Commit();

    // Reads the raw 8112 bytes of a page, header included, past the record manager, so the checks
    // below do not depend on the code that wrote the layout.
    auto page = [&](int32_t pageNo) {
        std::vector<uint8_t> bytes(8112);
        files.Pages().ReadFromPage(bytes.data(), pageNo, 8112, 0);
        return bytes;
    };
    const std::vector<uint8_t> full = page(p);
    EXPECT_EQ(db_format::Get<uint16_t>(full.data(), 8), 10) << "page type";
    EXPECT_EQ(db_format::Get<int32_t>(full.data(), 22), table.GetTableObjectId()) << "owner";
    for (int b = 0; b < 10; ++b) EXPECT_EQ(full[40 + b], 0xFF) << "bitmap byte " << b;
    for (int s = 0; s < 80; ++s) {
        // A slot starts after the 40-byte header and the 10 bytes of bitmap: slot 0 at byte 50,
        // slot 1 at 150, slot 79 at 7950. Inside it, byte 0 is the null bitmap and the key follows
        // at byte 1.
        const uint8_t* slot = full.data() + 40 + 10 + s * 100;
        EXPECT_EQ(slot[0], 0) << "null bitmap of slot " << s;
        EXPECT_EQ(db_format::Get<int64_t>(slot, 1), 1000 + s) << "key in slot " << s;
    }
    const std::vector<uint8_t> second = page(q);
    // Bits count from the lowest of a byte, so a page with only slot 0 occupied has 0x01 in its
    // first bitmap byte and zeros in the other nine.
    EXPECT_EQ(second[40], 0x01);
    for (int b = 1; b < 10; ++b) EXPECT_EQ(second[40 + b], 0) << "bitmap byte " << b;
    EXPECT_EQ(db_format::Get<int64_t>(second.data() + 50, 1), 1080);
}

// A page counts its records over whole words of the bitmap and then the last
// bytes and part byte, so the sizes sit on both sides of a word and of a byte
// (up to the most slots a page can have). Every byte around the bitmap is set
// to catch a count that reads past it or takes bits beyond the last slot.
TEST(RecordPages, RecordCountIsTheOccupiedSlotsOfEveryPattern) {
    DiskTables files;
    // With one-byte records a page has the most slots, 7174 here, so the longest bitmap is covered
    // as well.
    const int32_t most = record_page::RecordsPerPage(8072, 1);
    std::mt19937 random(53);
    using Pattern = std::function<bool(int32_t slot, int32_t slots)>;
    // The random patterns draw from the shared generator at each call, so asking twice about the
    // same slot may give two answers. The loop below therefore calls the pattern once per slot and
    // counts what it set.
    const std::vector<std::pair<const char*, Pattern>> patterns = {
        {"all", [](int32_t, int32_t) { return true; }},
        {"none", [](int32_t, int32_t) { return false; }},
        {"even", [](int32_t s, int32_t) { return s % 2 == 0; }},
        {"odd", [](int32_t s, int32_t) { return s % 2 == 1; }},
        {"first only", [](int32_t s, int32_t) { return s == 0; }},
        {"last only", [](int32_t s, int32_t n) { return s == n - 1; }},
        {"all but first and last", [](int32_t s, int32_t n) { return s != 0 && s != n - 1; }},
        {"sparse random", [&](int32_t, int32_t) { return random() % 10 == 0; }},
        {"half random", [&](int32_t, int32_t) { return random() % 2 == 0; }},
        {"dense random", [&](int32_t, int32_t) { return random() % 10 != 0; }},
    };
    for (const int32_t slots : {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 71, 72, 73, 80, 300, most - 1, most}) {
        for (const auto& [name, occupied] : patterns) {
            TVRDPage page(&files.Pages());
            page.AllocBuffer();
            // The fill covers the whole data area, so the bytes right behind the bitmap are 0xFF
            // and a count that runs one byte too far comes out too high.
            std::memset(page.GetPageData(), 0xFF, static_cast<size_t>(page.GetPageDataSize()));
            TVRDSmallRecordPage records(&page, slots, 1);
            uint8_t* bitmap = page.GetPageData();
            std::memset(bitmap, 0, static_cast<size_t>(records.GetBitmapSize()));
            // Sets the unused bits of the last bitmap byte. With 9 slots the bitmap has 2 bytes
            // and bits 9 to 15 are set although no slot stands behind them; a correct count masks
            // them out. With 8 or 64 slots there are none.
            for (int32_t s = slots; s < records.GetBitmapSize() * 8; ++s) bitmap[s / 8] |= uint8_t(1u << (s % 8));
            int64_t expected = 0;
            for (int32_t s = 0; s < slots; ++s) {
                if (!occupied(s, slots)) continue;
                bitmap[s / 8] |= uint8_t(1u << (s % 8));
                ++expected;
            }
            int64_t seen = 0;
            for (int32_t s = 0; s < slots; ++s) seen += records.IsSlotOccupied(s) ? 1 : 0;
            // Confirms slot by slot that the bitmap was built as intended, so a failure of the
            // next check points at GetRecordCount and not at the setup.
            ASSERT_EQ(seen, expected) << slots << " slots, " << name;
            EXPECT_EQ(records.GetRecordCount(), expected) << slots << " slots, " << name;
        }
    }
}

// With 160 records two pages are exactly full, so the slot freed at ids[85], slot 5 of the second
// page, is the only hole. The next insert must land there instead of taking a third page.
TEST(RecordPages, FreedSlotIsReusedWhileTheIndexHasOneLeaf) {
    DiskTables files;
    DiskStubTable& table = files.Add(FieldsOfStoredSize(100));
    std::vector<TVRDRecordId> ids;
    for (int64_t k = 0; k < 160; ++k) ids.push_back(Insert(table, k));
    files.Commit();
    ASSERT_TRUE(table.Records().DeleteRecord(kSession, ids[85]));
    EXPECT_FALSE(table.Records().DeleteRecord(kSession, ids[85])) << "a free slot is not deleted twice";
    EXPECT_EQ(Insert(table, 500), ids[85]);
    EXPECT_EQ(table.Records().GetRecordCount(), 160);
    files.Commit();
}

// Follows a page through its whole life: the last delete takes it out of the index at once, the
// commit releases its number, and another table may then own it. The 83 records put three on the
// second page, so three deletes empty it.
TEST(RecordPages, PageEmptiedByDeletesLeavesTheIndexAndIsFreedAtCommit) {
    DiskTables files;
    DiskStubTable& table = files.Add(FieldsOfStoredSize(100));
    DiskStubTable& other = files.Add(FieldsOfStoredSize(100));
    std::vector<TVRDRecordId> ids;
    for (int64_t k = 0; k < 83; ++k) ids.push_back(Insert(table, k));
    files.Commit();
    const int32_t q = ids[80].Number;
    for (int i = 80; i < 83; ++i) ASSERT_TRUE(table.Records().DeleteRecord(kSession, ids[i]));
    // The check runs before the commit: the session that deleted the records already sees the
    // index without the page, while the page itself is still in use.
    EXPECT_EQ(IndexedPages(table), std::vector<int32_t>{ids[0].Number});
    EXPECT_TRUE(files.IsPageUsed(q)) << "freed only when the session commits";
    files.Commit();
    EXPECT_FALSE(files.IsPageUsed(q));
    table.Records().CheckRecordCount(kSession);
    // The first insert into the other table needs a page, and the number just released is handed
    // out again. An old id of the first table can therefore point into a page of another one.
    EXPECT_EQ(Insert(other, 1).Number, q) << "the page number goes to any table";
    files.Commit();
}

// A delete counts what its page still holds and keeps that count in the
// page index: pages of one, a few and many bitmap words, emptied slot by
// slot in a random order, keep the index's counts adding up to the table's.
TEST(RecordPages, DeletesKeepEachPagesCountInTheIndex) {
    for (const int32_t storedSize : {1000, 100, 9}) {
        SCOPED_TRACE(storedSize);
        DiskTables files;
        DiskStubTable& table = files.Add(FieldsOfStoredSize(storedSize));
        const int32_t perPage = table.Records().GetRecordsPerPage();
        std::vector<TVRDRecordId> ids;
        // Two full pages and a third with three records. Only the first is emptied, so the checks
        // also notice a delete that changes the count of a neighbouring page.
        for (int64_t k = 0; k < 2 * perPage + 3; ++k) ids.push_back(Insert(table, k));
        files.Commit();
        std::vector<TVRDRecordId> first(ids.begin(), ids.begin() + perPage);
        // The seed is the record size, so the order is random in kind but the same on every run,
        // and a failure can be repeated.
        std::shuffle(first.begin(), first.end(), std::mt19937(static_cast<uint32_t>(storedSize)));
        for (const TVRDRecordId& id : first) {
            ASSERT_TRUE(table.Records().DeleteRecord(kSession, id));
            // CheckRecordCount throws when the counts in the index do not add up to the table's.
            // Running it after each delete names the slot where they first part, where a single
            // check at the end would only show that they did.
            ASSERT_NO_THROW(table.Records().CheckRecordCount(kSession)) << id.SubNumber;
        }
        EXPECT_EQ(IndexedPages(table).size(), 2u) << "the emptied page left the index";
        files.Commit();
    }
}

// An update must not bring a deleted record back or write outside the slots. It tries an occupied
// slot, a freed one and slot 4000 on a page that has 80.
TEST(RecordPages, UpdateOverwritesAnOccupiedSlotOnly) {
    DiskTables files;
    DiskStubTable& table = files.Add(FieldsOfStoredSize(100));
    const TVRDRecordId a = Insert(table, 1);
    const TVRDRecordId b = Insert(table, 2);
    ASSERT_TRUE(table.Records().DeleteRecord(kSession, b));
    std::vector<uint8_t> buffer = table.NewBuffer();
    PutKey(buffer, table, 7);
    // Taken after the inserts and the delete, so the later comparison sees the updates alone: one
    // succeeds and two are refused, and only the successful one may raise the counter.
    const int32_t counter = table.Records().GetChangeCounter();
    EXPECT_TRUE(table.Records().UpdateRecord(kSession, buffer.data(), a));
    EXPECT_FALSE(table.Records().UpdateRecord(kSession, buffer.data(), b));
    EXPECT_FALSE(table.Records().UpdateRecord(kSession, buffer.data(), TVRDRecordId{a.Number, 4000}));
    EXPECT_EQ(table.Records().GetChangeCounter(), counter + 1);
    EXPECT_EQ(Navigate(table, kNavCurrent, a).Key, 7);
    files.Commit();
}

// Covers the result codes at both ends of the table, at holes and at page borders. Records 0 to 79
// are on the first page and 80 to 99 on the second.
TEST(RecordNavigation, EdgesGiveTheirResultCodes) {
    DiskTables files;
    DiskStubTable& table = files.Add(FieldsOfStoredSize(100));
    EXPECT_EQ(Navigate(table, kNavNext, {}, true).Result, kNavAfterLast) << "empty table";
    std::vector<TVRDRecordId> ids;
    for (int64_t k = 0; k < 100; ++k) ids.push_back(Insert(table, k));
    files.Commit();
    // Left uncommitted during the steps below, so they also show that a session navigates over its
    // own pending deletes.
    ASSERT_TRUE(table.Records().DeleteRecord(kSession, ids[50]));

    struct Case {
        const char* name;
        uint8_t kind;
        TVRDRecordId from;
        bool beforeFirst;
        bool afterLast;
        uint8_t result;
        int64_t key;
    };
    // BeforeFirst and AfterLast win over RecordId: the third case names an existing record,
    // ids[3], and still gets kNavNoRecord. Where nothing is found the expected key is the -1 that
    // Navigate fills in.
    const Case cases[] = {
        {"next from before the first", kNavNext, {}, true, false, kNavFound, 0},
        {"prior from before the first", kNavPrior, {}, true, false, kNavBeforeFirst, -1},
        {"current before the first", kNavCurrent, ids[3], true, false, kNavNoRecord, -1},
        {"prior from after the last", kNavPrior, {}, false, true, kNavFound, 99},
        {"next from after the last", kNavNext, {}, false, true, kNavAfterLast, -1},
        {"next from the last record", kNavNext, ids[99], false, false, kNavAfterLast, -1},
        {"prior from the first record", kNavPrior, ids[0], false, false, kNavBeforeFirst, -1},
        {"next across a deleted record", kNavNext, ids[49], false, false, kNavFound, 51},
        {"prior across a deleted record", kNavPrior, ids[51], false, false, kNavFound, 49},
        {"next into the following page", kNavNext, ids[79], false, false, kNavFound, 80},
        {"prior into the preceding page", kNavPrior, ids[80], false, false, kNavFound, 79},
        {"current of a deleted record", kNavCurrent, ids[50], false, false, kNavNoRecord, -1},
        {"current of a record", kNavCurrent, ids[42], false, false, kNavFound, 42},
    };
    for (const Case& c : cases) {
        const Found f = Navigate(table, c.kind, c.from, c.beforeFirst, c.afterLast);
        EXPECT_EQ(f.Result, c.result) << c.name;
        EXPECT_EQ(f.Key, c.key) << c.name;
    }
    files.Commit();
}

// Someone may hold a record id whose page has since been freed or given away. Navigation must
// answer with a result code and must not throw or return another table's record.
TEST(RecordNavigation, PageTheTableNoLongerOwnsGivesResultCodes) {
    DiskTables files;
    DiskStubTable& table = files.Add(FieldsOfStoredSize(100));
    DiskStubTable& other = files.Add(FieldsOfStoredSize(100));
    std::vector<TVRDRecordId> ids;
    for (int64_t k = 0; k < 81; ++k) ids.push_back(Insert(table, k));
    files.Commit();
    // Record 81 is alone on the second page, in slot 0, so deleting it is enough to release the
    // page.
    const TVRDRecordId gone = ids[80];
    ASSERT_TRUE(table.Records().DeleteRecord(kSession, gone));
    files.Commit();

    // Freed: the page's header says so.
    EXPECT_EQ(Navigate(table, kNavNext, gone).Result, kNavAfterLast);
    EXPECT_EQ(Navigate(table, kNavCurrent, gone).Result, kNavNoRecord);
    EXPECT_EQ(Navigate(table, kNavPrior, gone).Key, 79) << "prior restarts from the end";

    // Taken by another table.
    ASSERT_EQ(Insert(other, 5).Number, gone.Number);
    files.Commit();
    EXPECT_EQ(Navigate(table, kNavNext, gone).Result, kNavAfterLast);
    EXPECT_EQ(Navigate(table, kNavCurrent, gone).Result, kNavNoRecord);
    const Found prior = Navigate(table, kNavPrior, gone);
    EXPECT_EQ(prior.Result, kNavFound);
    EXPECT_EQ(prior.Id, ids[79]);

    // In repair mode every page is trusted.
    table.RepairMode = true;
    // The owner is not checked here, so the step finds the other table's record in slot 0. This is
    // the same call that gave kNavNoRecord a few lines above.
    EXPECT_EQ(Navigate(table, kNavCurrent, gone).Result, kNavFound);
}

// A walk from a start, by VisitRecords or by GetRecord's steps, stopping
// after stopAt records (0: never): what it met and where it left the
// request.
struct WalkStart {
    const char* name;
    TVRDRecordId from;
    bool beforeFirst;
    bool afterLast;
};
struct WalkVisit {
    TVRDRecordId id;
    int64_t key;
    bool operator==(const WalkVisit&) const = default;
};
struct WalkResult {
    std::vector<WalkVisit> visits;
    uint8_t result;
    TVRDRecordId last;
    bool beforeFirst;
    bool afterLast;
    int64_t reads;
};
// Runs the same walk in one of two ways, so that both results can be compared field by field. The
// request is reused from step to step: GetRecord leaves the id it found there and the next call
// goes on from it.
WalkResult RunWalk(DiskStubTable& table, const WalkStart& start, uint8_t kind, size_t stopAt, bool visiting) {
    std::vector<uint8_t> buffer = table.NewBuffer();
    TVRDNavigationRequest request;
    request.Kind = kind;
    request.RecordId = start.from;
    request.BeforeFirst = start.beforeFirst;
    request.AfterLast = start.afterLast;
    request.Buffer = buffer.data();
    WalkResult walk;
    // The read counter runs on over the table's life, so the walk's own reads are the difference
    // between two readings.
    const int64_t readsBefore = table.Records().GetRecordReadCount();
    auto visit = [&](const TVRDRecordId& id) {
        walk.visits.push_back({id, GetKey(buffer, table)});
        // True ends the walk. The size is at least 1 by now, so a stopAt of 0 matches no visit and
        // the walk runs to the end.
        return walk.visits.size() == stopAt;
    };
    if (visiting) {
        table.Records().VisitRecords(kSession, request, visit);
    } else {
        do table.Records().GetRecord(kSession, request);
        while (request.Result == kNavFound && !visit(request.RecordId));
    }
    walk.result = request.Result;
    walk.last = request.RecordId;
    walk.beforeFirst = request.BeforeFirst;
    walk.afterLast = request.AfterLast;
    walk.reads = table.Records().GetRecordReadCount() - readsBefore;
    return walk;
}

// The walk and the steps from each start, both ways, for each stop.
void ExpectWalksAreSteps(DiskStubTable& table, const std::vector<WalkStart>& starts,
                         const std::vector<size_t>& stops) {
    for (const WalkStart& start : starts) {
        for (uint8_t kind : {kNavNext, kNavPrior}) {
            for (size_t stopAt : stops) {
                SCOPED_TRACE(std::string(start.name) + (kind == kNavNext ? " next" : " prior") + ", stop at " +
                             std::to_string(stopAt));
                const WalkResult steps = RunWalk(table, start, kind, stopAt, false);
                const WalkResult walk = RunWalk(table, start, kind, stopAt, true);
                EXPECT_EQ(walk.visits, steps.visits);
                EXPECT_EQ(walk.result, steps.result);
                EXPECT_EQ(walk.last, steps.last);
                EXPECT_EQ(walk.beforeFirst, steps.beforeFirst);
                EXPECT_EQ(walk.afterLast, steps.afterLast);
                // One read is counted per record delivered. The final step, which finds nothing,
                // must not count, nor may records a walk has looked at but not handed over.
                EXPECT_EQ(walk.reads, static_cast<int64_t>(steps.visits.size()));
                EXPECT_EQ(steps.reads, walk.reads);
            }
        }
    }
}

// A walk through VisitRecords holds each page once; it must find, deliver
// and count what GetRecord's steps do: across pages, deleted slots, a page
// emptied and freed, one taken by another table, from edges and records,
// both ways, stopping anywhere.
TEST(RecordNavigation, VisitRecordsFindsWhatGetRecordStepsFind) {
    DiskTables files;
    DiskStubTable& table = files.Add(FieldsOfStoredSize(100));
    DiskStubTable& other = files.Add(FieldsOfStoredSize(100));
    std::vector<TVRDRecordId> ids;
    for (int64_t k = 0; k < 400; ++k) ids.push_back(Insert(table, k));  // 5 pages of 80
    files.Commit();
    // Emptying these 80 leaves a gap in the middle of the table, and the next line one at the end,
    // so walks must cross a missing page and also stop properly before one.
    for (int64_t k = 80; k < 160; ++k) ASSERT_TRUE(table.Records().DeleteRecord(kSession, ids[k]));  // page 2 freed
    for (int64_t k = 320; k < 400; ++k) ASSERT_TRUE(table.Records().DeleteRecord(kSession, ids[k]));  // page 5 too
    // The single deletes sit on page borders on purpose: 0 and 1 move the first record to 2, 79
    // makes 78 the last on its page, 160 and 161 open the third page with holes, and 319 makes 318
    // the last record of the table.
    for (int64_t k : {0, 1, 5, 79, 160, 161, 239, 240, 300, 319}) ASSERT_TRUE(table.Records().DeleteRecord(kSession, ids[k]));
    files.Commit();
    ASSERT_EQ(Insert(other, 7).Number, ids[80].Number) << "the freed page goes to the other table";
    files.Commit();

    const std::vector<WalkStart> starts = {
        {"before the first", {}, true, false},
        {"after the last", {}, false, true},
        {"a record", ids[42], false, false},
        {"a page's last record", ids[78], false, false},
        {"a deleted record", ids[5], false, false},
        {"a page taken by another table", ids[100], false, false},
        {"a freed page", ids[330], false, false},
        {"the last record", ids[318], false, false},
    };
    // From the first record the stops fall at different places: page 1 has 76 records left, so 75
    // ends just before its last one, and 150 ends inside the third page, beyond the freed one.
    ExpectWalksAreSteps(table, starts, {1, 2, 75, 150, 0});
    // The whole walk from the edge met every record left.
    EXPECT_EQ(RunWalk(table, starts[0], kNavNext, 0, true).visits.size(), 400u - 160u - 10u);
}

// A walk over many pages steps to the pages it read ahead, in either
// direction, past several batches of them and past pages emptied between
// them, as the steps do.
TEST(RecordNavigation, ALongWalkEitherWayFindsWhatStepsFind) {
    DiskTables files;
    DiskStubTable& table = files.Add(FieldsOfStoredSize(100));
    constexpr int64_t kPerPage = 80;
    std::vector<TVRDRecordId> ids;
    for (int64_t k = 0; k < 90 * kPerPage; ++k) ids.push_back(Insert(table, k));
    files.Commit();
    // Pages 10, 33 and 34 emptied, a few records gone elsewhere.
    for (int64_t page : {10, 33, 34})
        for (int64_t k = page * kPerPage; k < (page + 1) * kPerPage; ++k)
            ASSERT_TRUE(table.Records().DeleteRecord(kSession, ids[static_cast<size_t>(k)]));
    // None of these lies in an emptied page, so the five can simply be subtracted below. 639 and
    // 640 are neighbours across a page border, and 0 and 7199 are the ends of the table.
    for (int64_t k : {0, 639, 640, 5000, 7199}) ASSERT_TRUE(table.Records().DeleteRecord(kSession, ids[static_cast<size_t>(k)]));
    files.Commit();
    const std::vector<WalkStart> starts = {
        {"before the first", {}, true, false},
        {"after the last", {}, false, true},
        {"a record mid-table", ids[3000], false, false},
    };
    // The stop is at 245 records. Going back from record 3000 it passes 40 + 80 + 80 = 200
    // records, then the emptied pages 34 and 33, and ends 45 records into page 32.
    ExpectWalksAreSteps(table, starts, {3 * kPerPage + 5, 0});
    EXPECT_EQ(RunWalk(table, starts[0], kNavNext, 0, true).visits.size(), size_t{(90 - 3) * kPerPage - 5});
}

// A walk that goes on past its second page reads the pages after it ahead,
// as the pages of one read; a damaged page in those still stops the walk with
// its own error where the walk reaches it, after every record before it.
TEST(RecordNavigation, LongWalkReadsPagesAheadAndStillReportsADamagedPage) {
    struct Case {
        const char* name;
        bool encrypted;
        int32_t offset;  // where in the page the damage goes; -1 for none
        std::vector<uint8_t> bytes;
        int32_t code;
    };
    // Offset 140 lies inside slot 0 of an enciphered page, and that damage gives 30446. In the
    // plain file the type field is overwritten with 11 where a record page has 10, which gives
    // 20153.
    const std::vector<Case> cases = {
        {"whole, plain", false, -1, {}, 0},
        {"whole, enciphered", true, -1, {}, 0},
        {"enciphered data changed", true, 40 + 100, {1, 2, 3, 4}, 30446},
        {"page of another type", false, db_format::page::kType, {11, 0}, 20153},
    };
    constexpr int64_t kPerPage = 80;
    constexpr int64_t kRecords = 40 * kPerPage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskTables files(8112, c.encrypted ? TVRDPassword{"senha do hotel", 0} : TVRDPassword{}, test::Backing::Posix);
        DiskStubTable& table = files.Add(FieldsOfStoredSize(100));
        for (int64_t k = 0; k < kRecords; ++k) Insert(table, k);
        files.Commit();
        const std::vector<int32_t> pages = IndexedPages(table);
        ASSERT_EQ(pages.size(), 40u);
        // The damage is written before the file is reopened, so the walk meets it when it reads
        // the page and is not served from what the inserts left in memory.
        if (c.offset >= 0) files.Pages().WriteToPage(c.bytes.data(), pages[20], static_cast<int32_t>(c.bytes.size()), c.offset);
        files.Reopen({FieldsOfStoredSize(100)});
        DiskStubTable& reopened = files.Table(0);

        std::vector<uint8_t> buffer = reopened.NewBuffer();
        TVRDNavigationRequest request = test::WalkFromTheFirst(buffer);
        std::vector<int64_t> keys;
        bool aheadCached = false;
        auto visit = [&](const TVRDRecordId&) {
            keys.push_back(GetKey(buffer, reopened));
            // Record 161 is the first on the third page, pages[2]. At that moment pages[12], ten
            // pages further on, must already be in the shared cache, which can only come from
            // reading ahead. If the walk ends earlier, the flag stays false and the test fails.
            if (keys.size() == 2 * kPerPage + 1) aheadCached = files.Pages().GetSharedCache().Find(pages[12]) != nullptr;
            return false;
        };
        const int32_t code = NativeErrorOf([&] { reopened.Records().VisitRecords(kSession, request, visit); });
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(aheadCached) << "on its third page the walk has the pages after it";
        // The walk must deliver the 20 pages before the damaged one in full, 20 * 80 = 1600
        // records, even though the damaged page may have been read ahead long before.
        const int64_t expected = c.offset >= 0 ? 20 * kPerPage : kRecords;
        ASSERT_EQ(static_cast<int64_t>(keys.size()), expected);
        for (int64_t k = 0; k < expected; ++k) ASSERT_EQ(keys[static_cast<size_t>(k)], k);
    }
}

// Numbering in storage order against a plain model, over inserts and deletes
// across commits, for a page index of one leaf and for a deep one.
TEST(RecordNumbering, StorageOrderAgreesWithAModel) {
    struct Shape {
        int32_t pageSize;
        int32_t storedSize;
    };
    // At most four records of 100 bytes fit a 512-byte page, so the same number of records spreads
    // over many more pages and the index grows past one leaf.
    for (const Shape shape : {Shape{8112, 100}, Shape{512, 100}}) {
        SCOPED_TRACE("page size " + std::to_string(shape.pageSize));
        DiskTables files(shape.pageSize);
        DiskStubTable& table = files.Add(FieldsOfStoredSize(shape.storedSize));
        TVRDDiskRecordManager& records = table.Records();
        // The map is sorted by record id, which is storage order, so the position of an entry
        // counted from 1 is its expected record number. The generator has a fixed seed and is
        // shared with check, so changing how often check draws also changes the later inserts and
        // deletes.
        std::map<TVRDRecordId, int64_t, test::RecordIdLess> model;
        std::mt19937 random(20);
        int64_t next = 0;
        auto check = [&] {
            ASSERT_EQ(records.GetRecordCount(), static_cast<int64_t>(model.size()));
            records.CheckRecordCount(kSession);
            int64_t n = 1;
            for (const auto& [id, key] : model) {
                // About one record in eight is tested, and the first and the last every time,
                // because the ends are where counting from pages goes wrong most easily.
                if (random() % 8 == 0 || n == 1 || n == static_cast<int64_t>(model.size())) {
                    ASSERT_EQ(records.GetRecNoInStorageOrder(kSession, id), n);
                    TVRDRecordId found;
                    records.SetRecNoInStorageOrder(kSession, found, n);
                    ASSERT_EQ(found, id) << "record number " << n;
                    // The approximate number does not depend on the id: it is half the record
                    // count, whichever record is asked about.
                    ASSERT_EQ(records.GetApproximateRecNo(kSession, id), records.GetRecordCount() / 2);
                }
                ++n;
            }
            // After the loop n is one past the last record, or 1 for an empty table, and a number
            // out of range must raise 20113 instead of giving some id.
            EXPECT_EQ(NativeErrorOf([&] {
                          TVRDRecordId none;
                          records.SetRecNoInStorageOrder(kSession, none, n);
                      }),
                      20113);
        };
        for (int round = 0; round < 40; ++round) {
            for (int op = 0; op < 100; ++op) {
                // Six operations in ten insert, so the table grows by about 20 records a round,
                // while the deletes keep opening holes that later inserts can fill.
                if (model.empty() || random() % 10 < 6) {
                    const TVRDRecordId id = Insert(table, next);
                    // The emplace fails if the table hands out an id that is still occupied, so
                    // this also checks that no live record is overwritten.
                    ASSERT_TRUE(model.emplace(id, next++).second);
                } else {
                    auto it = model.begin();
                    std::advance(it, static_cast<long>(random() % model.size()));
                    ASSERT_TRUE(records.DeleteRecord(kSession, it->first));
                    model.erase(it);
                }
            }
            files.Commit();
            check();
        }
        // The whole table in storage order.
        Found f = Navigate(table, kNavNext, {}, true);
        for (const auto& [id, key] : model) {
            ASSERT_EQ(f.Result, kNavFound);
            ASSERT_EQ(f.Id, id);
            ASSERT_EQ(f.Key, key);
            f = Navigate(table, kNavNext, f.Id);
        }
        EXPECT_EQ(f.Result, kNavAfterLast);
    }
}

// Record numbers are page times slots per page plus slot, so high page numbers give huge ranges
// with few bits set. The ids stand for no stored records; only the arithmetic and the bitmap are
// tested.
TEST(RecordNumbering, NumbersOfHighPagesKeepTheBitmapSparse) {
    DiskTables files;
    DiskStubTable& table = files.Add(FieldsOfStoredSize(100));
    TVRDRecordBitmap bitmap(&table);
    const std::vector<TVRDRecordId> ids = {{1, 0}, {70000000, 79}, {2000000000, 3}, {2147483000, 79}};
    for (const TVRDRecordId& id : ids) bitmap.IncludeRecord(id);
    // The product is 171798640079, far beyond 32 bits, so the number has to be formed in 64 bits.
    EXPECT_EQ(table.RecordIdToNo(ids[3]), int64_t{2147483000} * 80 + 79);
    EXPECT_GT(bitmap.GetSize(), int64_t{1} << 37);
    EXPECT_EQ(bitmap.GetCount(), 4);
    EXPECT_LE(bitmap.GetBits().ChunkCount(), 4) << "one chunk per set bit at most, whatever the range";
    for (size_t i = 0; i < ids.size(); ++i) {
        // The number is the rank among the set bits, not the bit position. The ids are listed in
        // ascending order, so the one at index i has rank i + 1, and the way back must give the
        // same id.
        EXPECT_EQ(bitmap.GetRecNo(ids[i]), static_cast<int64_t>(i) + 1);
        TVRDRecordId back;
        bitmap.GetRecordIdByRecNo(back, static_cast<int64_t>(i) + 1);
        EXPECT_EQ(back, ids[i]);
    }
}

// Damages a count in the index, shows that the check notices it, and rebuilds the index from the
// record pages. The rebuild must leave out the other table's page and the freed one.
TEST(RecordRepair, RebuiltIndexFindsTheTablesPagesAndTheTrueCount) {
    DiskTables files;
    DiskStubTable& table = files.Add(FieldsOfStoredSize(100));
    DiskStubTable& other = files.Add(FieldsOfStoredSize(100));
    std::vector<TVRDRecordId> ids;
    for (int64_t k = 0; k < 250; ++k) ids.push_back(Insert(table, k));
    for (int64_t k = 0; k < 10; ++k) Insert(other, k);
    files.Commit();
    // A page of the table freed on the way: not to be found again.
    for (int i = 240; i < 250; ++i) ASSERT_TRUE(table.Records().DeleteRecord(kSession, ids[i]));
    ASSERT_TRUE(table.Records().DeleteRecord(kSession, ids[7]));
    files.Commit();
    const std::vector<int32_t> pages = IndexedPages(table);
    ASSERT_EQ(pages.size(), 3u);

    // This page really holds 80 records. Writing 3 makes the sum over the index differ from the
    // table's count, which CheckRecordCount reports as 20292.
    table.Records().GetPageIndex().SetRecordCount(kSession, pages[1], 3);
    EXPECT_EQ(NativeErrorOf([&] { table.Records().CheckRecordCount(kSession); }), 20292);

    table.Records().RebuildPageIndex(kSession);
    EXPECT_EQ(IndexedPages(table), pages);
    // 250 inserted, less the 10 of the freed page and the single one: 239. The true count has to
    // come from the pages, since the index said something else.
    EXPECT_EQ(table.Records().GetRecordCount(), 239);
    table.Records().CheckRecordCount(kSession);
    files.Commit();
    EXPECT_EQ(Navigate(table, kNavPrior, {}, false, true).Key, 239);
}

// A page manager whose index pages cannot be read once a record page has
// been allocated: the insert fails at its index step.
class IndexFaultPageManager : public TVRDDiskPageManager {
public:
    void AllocatePage(TVRDPage* page) override {
        TVRDDiskPageManager::AllocatePage(page);
        // Assigned from the flag on every allocation, so the fault begins only after a page was
        // allocated; index reads that the insert makes before that still succeed.
        armed = failIndexAfterAllocation;
    }
    TVRDPage* GetPage(int32_t sessionId, int32_t pageNo, bool validate, int32_t pageType) override {
        if (armed && pageType == 12) throw EVRDException(99999, "planted index failure");
        return TVRDDiskPageManager::GetPage(sessionId, pageNo, validate, pageType);
    }
    bool failIndexAfterAllocation = false;
    bool armed = false;
};

TEST(RecordCounters, InsertFailingAtTheIndexStepLeavesTheCounters) {
    test::StorageFiles files(test::Backing::Memory);
    IndexFaultPageManager pages;
    pages.CreateDatabaseFile(files.Path("t.vrd"), {}, 8, 8112);
    {
        DiskStubTable table(&pages, FieldsOfStoredSize(100));
        // Fills the first page exactly, so the next insert has to allocate one and thereby arms
        // the fault.
        for (int64_t k = 0; k < 80; ++k) Insert(table, k);
        pages.ApplyChanges(kSession);
        const int64_t count = table.Records().GetRecordCount();
        const int32_t counter = table.Records().GetChangeCounter();

        pages.failIndexAfterAllocation = true;
        std::vector<uint8_t> buffer = table.NewBuffer();
        TVRDRecordId id;
        // The index's own error passes on.
        EXPECT_EQ(NativeErrorOf([&] { table.Records().InsertRecord(kSession, buffer.data(), id); }), 99999);
        // The failed insert had already taken a page when the index step threw, so the counters
        // may be raised only once that step is done.
        EXPECT_EQ(table.Records().GetRecordCount(), count);
        EXPECT_EQ(table.Records().GetChangeCounter(), counter);

        // Both flags must go: with armed still set, the next index read would throw before any
        // allocation could reset it. CancelChanges then drops the pages the failed insert touched,
        // and the same insert can be repeated.
        pages.failIndexAfterAllocation = pages.armed = false;
        pages.CancelChanges(kSession);
        EXPECT_TRUE(table.Records().InsertRecord(kSession, buffer.data(), id));
        EXPECT_EQ(table.Records().GetRecordCount(), count + 1);
        pages.ApplyChanges(kSession);
        table.Records().CheckRecordCount(kSession);
    }
    // The table lives in the inner block because it uses the page manager; it is gone before the
    // file is closed.
    pages.CloseDatabaseFile();
}

// The 200 records take three pages. Their numbers are noted before the table is emptied, because
// the index cannot name them afterwards, and the release is checked after the commit.
TEST(RecordCounters, EmptyTableRaisesTheChangeCounterAndFreesThePages) {
    DiskTables files;
    DiskStubTable& table = files.Add(FieldsOfStoredSize(100));
    std::vector<TVRDRecordId> ids;
    for (int64_t k = 0; k < 200; ++k) ids.push_back(Insert(table, k));
    files.Commit();
    const std::vector<int32_t> pages = IndexedPages(table);
    const int32_t before = table.Records().GetChangeCounter();
    table.Records().EmptyTable(kSession);
    EXPECT_GT(table.Records().GetChangeCounter(), before);
    EXPECT_EQ(table.Records().GetRecordCount(), 0);
    EXPECT_TRUE(IndexedPages(table).empty()) << "the index keeps only its root";
    files.Commit();
    for (int32_t p : pages) EXPECT_FALSE(files.IsPageUsed(p)) << "page " << p;
    EXPECT_EQ(Navigate(table, kNavNext, {}, true).Result, kNavAfterLast);
    // An emptied table must still take records: the insert starts again from an index without any
    // record page.
    Insert(table, 1);
    files.Commit();
}

TEST(RecordCounters, MostUpdatedPartRoundTripsAndShortBuffersAreRefused) {
    DiskTables files;
    DiskStubTable& table = files.Add(FieldsOfStoredSize(100));
    for (int64_t k = 0; k < 5; ++k) Insert(table, k);
    files.Commit();
    // The counters take 8 bytes: the change counter at 4 and the record count at 8, each 32 bits
    // wide. Starting at offset 4 they end exactly at the buffer's 12, and the offset is moved on
    // past them.
    uint8_t bytes[12] = {};
    int32_t offset = 4;
    table.Records().SaveCounters(bytes, offset);
    EXPECT_EQ(offset, 12);
    EXPECT_EQ(db_format::Get<int32_t>(bytes, 4), table.Records().GetChangeCounter());
    EXPECT_EQ(db_format::Get<int32_t>(bytes, 8), 5);
    offset = 4;
    table.Records().LoadCounters(bytes, 12, offset);
    EXPECT_EQ(table.Records().GetRecordCount(), 5);
    // From offset 5 the 8 bytes would end at 13, one past the buffer, so loading must raise 20164
    // instead of reading beyond the end.
    offset = 5;
    EXPECT_EQ(NativeErrorOf([&] { table.Records().LoadCounters(bytes, 12, offset); }), 20164);
}

}  // namespace
}  // namespace vrd
