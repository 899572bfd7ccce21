/*
 * Drives a table through its cursors: rows go in by begin, set and post, and navigation, filters,
 * record numbers, Locate and schema changes are checked on what the cursors then return. The tests
 * work on a small GUESTS table in which ID fills itself and AGE is the value the filters look at.
 * Each test builds its own fixture, so tables and counters do not carry over. Going to an edge
 * leaves no current record, so a move has to succeed before fields are read. The staleness test
 * opens a second cursor on the same table and watches the change counter.
 */
#include "engine/core/table/table_data.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/table/field_manager.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/table/scan_conditions.h"
#include "tests/support/engine_error.h"
#include "tests/support/table_fixture.h"

namespace vrd {
namespace {

using test::NativeErrorOf;
using test::TableFixture;
using test::TestCursor;
using test::TestExpression;

// GUESTS (ID AUTOINC, NAME STRING(20), AGE INTEGER)
std::unique_ptr<TestCursor> CreateGuests(TableFixture& f) {
    return f.CreateTable("GUESTS",
                         {{"ID", DataType::AutoInc}, {"NAME", DataType::String, 20}, {"AGE", DataType::Integer}});
}

// Field 0 is left unset so that the auto-increment supplies ID. After the post the cursor stands
// on the new record, which the auto-increment restart test relies on.
void AddGuest(TestCursor& c, const std::string& name, int64_t age) {
    c.BeginInsert();
    c.SetText(1, name);
    c.SetInt(2, age);
    c.PostRecord();
}

int32_t AgeOf(const uint8_t* buffer, const TestCursor& c) {
    int32_t age = 0;
    // Filters get a raw record buffer, so AGE is copied from its offset instead of being read
    // through the cursor. The offset is 26 (1 + 4 + 21), not a multiple of 4, hence memcpy and not
    // a pointer cast. The null flag is not looked at, so every guest needs an age.
    std::memcpy(&age, buffer + c.FieldDefs.GetFieldDef(2)->MemoryOffset, 4);
    return age;
}

std::unique_ptr<TestExpression> AgeFilter(TestCursor& c, int32_t minimum) {
    // The expression keeps a reference to the cursor and must not outlive it; the minimum is
    // copied because this call has returned by the time the filter runs.
    return std::make_unique<TestExpression>(
        [&c, minimum](const uint8_t* buffer) { return AgeOf(buffer, c) >= minimum; });
}

// Every age met walking forward from before the first record.
std::vector<int64_t> WalkForward(TestCursor& c) {
    std::vector<int64_t> ages;
    // Starting before the first record makes the result independent of where the cursor stood. The
    // failed last move leaves it on the last record found, and a filter that is set limits the
    // ages to the records that pass.
    c.GotoBegin();
    while (c.GetRecord(kNavNext) == kNavFound) ages.push_back(c.GetInt(2));
    return ages;
}

TEST(TableData, TenThousandRowsInsertUpdateAndDelete) {
    TableFixture f;
    auto c = CreateGuests(f);
    for (int i = 0; i < 10000; ++i) AddGuest(*c, "G" + std::to_string(i), i);
    EXPECT_EQ(c->GetRecordCount(), 10000);

    c->GotoBegin();
    int64_t expectedId = 1;
    // Each row is posted while the walk stands on it. A walk that lost its place would skip or
    // repeat an ID and fail at that row.
    while (c->GetRecord(kNavNext) == kNavFound) {
        ASSERT_EQ(c->GetInt(0), expectedId);  // auto-increment values in insertion order
        c->EditRecord();
        c->SetInt(2, c->GetInt(2) * 2);
        c->PostRecord();
        ++expectedId;
    }
    EXPECT_EQ(expectedId, 10001);

    c->GotoBegin();
    int64_t sum = 0, visited = 0;
    while (c->GetRecord(kNavNext) == kNavFound) {
        sum += c->GetInt(2);
        // The age is added before the delete. Visits 0, 2, 4 and so on are deleted, so the
        // odd-numbered guests stay and G9999 is the last of the 5000.
        if (visited++ % 2 == 0) c->DeleteRecord();  // next continues from the deleted record's place
    }
    EXPECT_EQ(visited, 10000);
    // The ages were 0 to 9999, which add up to 49,995,000, and the first walk doubled each of
    // them.
    EXPECT_EQ(sum, 2 * (9999LL * 10000 / 2));
    EXPECT_EQ(c->GetRecordCount(), 5000);
    c->GotoEnd();
    ASSERT_EQ(c->GetRecord(kNavPrior), kNavFound);
    EXPECT_EQ(c->GetText(1), "G9999");
    EXPECT_EQ(c->GetInt(2), 19998);
}

TEST(TableData, NavigationResultsAtTheEdges) {
    TableFixture f;
    auto c = CreateGuests(f);
    // On an empty table every kind of move, even a backward one, reports the position after the
    // last record.
    for (uint8_t kind : {kNavCurrent, kNavNext, kNavPrior}) EXPECT_EQ(c->GetRecord(kind), kNavAfterLast);

    AddGuest(*c, "A", 30);
    AddGuest(*c, "B", 40);
    c->GotoBegin();
    EXPECT_EQ(c->GetRecord(kNavPrior), kNavBeforeFirst);
    // Before the first record there is no current one, which is a different answer from running
    // off an edge.
    EXPECT_EQ(c->GetRecord(kNavCurrent), kNavNoRecord);
    EXPECT_EQ(c->GetRecord(kNavNext), kNavFound);
    EXPECT_EQ(c->GetText(1), "A");
    EXPECT_EQ(c->GetRecord(kNavNext), kNavFound);
    EXPECT_EQ(c->GetRecord(kNavNext), kNavAfterLast);
    EXPECT_EQ(c->GetText(1), "B");  // a failed move leaves the cursor where it was
    c->GotoEnd();
    EXPECT_EQ(c->GetRecord(kNavNext), kNavAfterLast);
    EXPECT_EQ(c->GetRecord(kNavPrior), kNavFound);
    EXPECT_EQ(c->GetText(1), "B");

    // The same edges while filtering: only A qualifies.
    c->SetFilterObject(std::make_unique<TestExpression>([&](const uint8_t* b) { return AgeOf(b, *c) < 35; }));
    c->GotoBegin();
    EXPECT_EQ(c->GetRecord(kNavPrior), kNavBeforeFirst);
    EXPECT_EQ(c->GetRecord(kNavNext), kNavFound);
    EXPECT_EQ(c->GetText(1), "A");
    EXPECT_EQ(c->GetRecord(kNavNext), kNavAfterLast);
    c->GotoEnd();
    EXPECT_EQ(c->GetRecord(kNavNext), kNavAfterLast);
    EXPECT_EQ(c->GetRecord(kNavPrior), kNavFound);
    EXPECT_EQ(c->GetText(1), "A");
    // A is the first record that passes, so the move back ends at the front edge, just as it would
    // without a filter.
    EXPECT_EQ(c->GetRecord(kNavPrior), kNavBeforeFirst);

    // A filter nothing passes: from either edge the move finds nothing.
    c->SetFilterObject(std::make_unique<TestExpression>([](const uint8_t*) { return false; }));
    c->GotoBegin();
    EXPECT_EQ(c->GetRecord(kNavNext), kNavAfterLast);
    c->GotoEnd();
    EXPECT_EQ(c->GetRecord(kNavPrior), kNavBeforeFirst);
}

TEST(TableData, AFilteredOutCurrentRecordGivesNoRecordAndStays) {
    TableFixture f;
    auto c = CreateGuests(f);
    AddGuest(*c, "A", 30);
    AddGuest(*c, "B", 40);
    c->GotoBegin();
    ASSERT_EQ(c->GetRecord(kNavNext), kNavFound);
    // Kept so that the test can tell a refused read from one that also moved the cursor.
    const TVRDRecordId onA = c->CurrentRecordId;
    c->SetFilterObject(AgeFilter(*c, 35));
    EXPECT_EQ(c->GetRecord(kNavCurrent), kNavNoRecord);
    EXPECT_EQ(c->CurrentRecordId, onA);
    // The cursor still stands on A, though the filter hides it: it has not been pushed to either
    // edge.
    EXPECT_FALSE(c->BeforeFirst || c->AfterLast);
    // The walk goes on from the hidden record, so B comes next and the table is not started again
    // from the top.
    EXPECT_EQ(c->GetRecord(kNavNext), kNavFound);
    EXPECT_EQ(c->GetText(1), "B");
}

TEST(TableData, RecordNumbersRoundTripInStorageOrderAndWhileFiltering) {
    TableFixture f;
    auto c = CreateGuests(f);
    for (int i = 0; i < 20; ++i) AddGuest(*c, "G", i);
    // Holes in the storage order: delete every third record.
    c->GotoBegin();
    int i = 0;
    while (c->GetRecord(kNavNext) == kNavFound) {
        // Visits 0, 3, 6 up to 18 are deleted, seven of the 20, which leaves 13. Numbers must then
        // run from 1 to 13 without gaps although the storage has holes.
        if (i++ % 3 == 0) c->DeleteRecord();
    }
    const int64_t count = c->GetRecordCount();
    ASSERT_EQ(count, 13);
    for (int64_t n = 1; n <= count; ++n) {
        c->SetRecNo(n);
        ASSERT_EQ(c->GetRecord(kNavCurrent), kNavFound);
        EXPECT_EQ(c->GetRecNo(), n);
    }
    c->SetRecNo(count + 50);  // beyond the count: the last record
    EXPECT_EQ(c->GetRecNo(), count);
    c->GotoBegin();
    // Before the first record there is no number to give, and -1 cannot be mistaken for a record
    // number, as those start at 1.
    EXPECT_EQ(c->GetRecNo(), -1);

    c->SetFilterObject(AgeFilter(*c, 10));
    const int64_t filtered = c->GetRecordCount();
    ASSERT_EQ(filtered, 7);  // ages 10 to 19 less the deleted 12, 15 and 18
    std::vector<int64_t> ages;
    for (int64_t n = 1; n <= filtered; ++n) {
        c->SetRecNo(n);
        ASSERT_EQ(c->GetRecord(kNavCurrent), kNavFound);
        EXPECT_EQ(c->GetRecNo(), n);
        ages.push_back(c->GetInt(2));
    }
    // Numbering and walking must agree on the order, so the ages reached by number are compared
    // with those of a plain walk under the same filter.
    EXPECT_EQ(ages, WalkForward(*c));
    c->SetRecNo(0);  // below 1: the first record
    EXPECT_EQ(c->GetRecNo(), 1);
}

// Accepts even ages and counts its calls.
bool CallbackFilter(uint8_t* buffer, void* data) {
    // The count of calls is how the test notices a rebuild of the bitmap: each record tested adds
    // one.
    ++*static_cast<int*>(data);
    int32_t age = 0;
    // The callback is given no cursor to ask for the offset, so it is written out for GUESTS. A
    // field added before AGE, or a longer NAME, has to change it here too.
    std::memcpy(&age, buffer + 1 + 4 + 21, 4);  // bitmap, ID, NAME(20)
    return age % 2 == 0;
}

TEST(TableData, FilterCallbackIsCountedThroughTheBitmapWhichGoesStaleWithTheCounter) {
    TableFixture f;
    auto c = CreateGuests(f);
    for (int i = 0; i < 100; ++i) AddGuest(*c, "G", i);
    int calls = 0;
    c->SetFilterCallback(&CallbackFilter, &calls);
    EXPECT_EQ(c->GetRecordCount(), 50);
    EXPECT_EQ(calls, 100);  // one pass builds the bitmap
    EXPECT_EQ(c->GetRecordCount(), 50);
    c->SetRecNo(25);
    EXPECT_EQ(c->GetRecNo(), 25);
    EXPECT_EQ(calls, 100);  // counting and numbering reuse it
    EXPECT_TRUE(c->RecordBitmap->IsBuilt());
    EXPECT_FALSE(c->RecordBitmap->IsOutdated());

    // Another cursor changes the table: the counter moves, the bitmap is stale.
    auto other = f.Open("GUESTS");
    // The row goes in through the other cursor, so the first one's bitmap cannot have been brought
    // up to date by its own post. Age 200 is even and will pass.
    AddGuest(*other, "H", 200);
    EXPECT_TRUE(c->RecordBitmap->IsOutdated());
    EXPECT_EQ(c->GetRecordCount(), 51);
    // The rebuild tests all 101 records again: 100 + 101 = 201.
    EXPECT_EQ(calls, 201);

    // Emptying raises the counter too: nothing stale is trusted.
    const int32_t before = c->TableData->GetRecordManager()->GetChangeCounter();
    other->EmptyTable();
    EXPECT_GT(c->TableData->GetRecordManager()->GetChangeCounter(), before);
    EXPECT_TRUE(c->RecordBitmap->IsOutdated());
    EXPECT_EQ(c->GetRecordCount(), 0);
}

TEST(TableData, TheWritingCursorsBitmapFollowsItsOwnChanges) {
    TableFixture f;
    auto c = CreateGuests(f);
    for (int i = 0; i < 10; ++i) AddGuest(*c, "G", i);
    c->SetFilterObject(AgeFilter(*c, 5));
    EXPECT_EQ(c->GetRecordCount(), 5);
    // The cursor owns the filter; this pointer is borrowed and holds only until another filter is
    // set.
    auto* filter = static_cast<TestExpression*>(c->FilterExpression1.get());
    AddGuest(*c, "NEW", 50);
    // Ages 5 to 9 and 50 pass now, so the third record is the one aged 7. Changing it to 1 takes
    // the count from six back to five.
    c->SetRecNo(3);
    ASSERT_EQ(c->GetRecord(kNavCurrent), kNavFound);
    c->EditRecord();
    c->SetInt(2, 1);  // no longer qualifies
    c->PostRecord();
    // Taken after the posts, so tests of the filter made while posting are not mistaken for a
    // rebuild during the count.
    const int64_t evaluations = filter->Evaluations;
    EXPECT_EQ(c->GetRecordCount(), 5);
    EXPECT_EQ(filter->Evaluations, evaluations);  // no rebuild was needed
    EXPECT_EQ(WalkForward(*c), (std::vector<int64_t>{5, 6, 8, 9, 50}));
}

TEST(TableData, EmptyTableRestartsAutoincAndRaisesTheCounter) {
    TableFixture f;
    auto c = CreateGuests(f);
    AddGuest(*c, "A", 1);
    AddGuest(*c, "B", 2);
    const int32_t before = c->TableData->GetRecordManager()->GetChangeCounter();
    c->EmptyTable();
    EXPECT_GT(c->TableData->GetRecordManager()->GetChangeCounter(), before);
    EXPECT_EQ(c->GetRecordCount(), 0);
    AddGuest(*c, "C", 3);
    // The numbering starts again: C gets 1, not the 3 that would follow A and B.
    EXPECT_EQ(c->GetInt(0), 1);
}

TEST(TableData, LocateFindsTheFirstMatchOrKeepsThePosition) {
    TableFixture f;
    auto c = CreateGuests(f);
    for (int i = 0; i < 10; ++i) AddGuest(*c, "G" + std::to_string(i), i);
    c->SetRecNo(2);
    const TVRDRecordId before = c->CurrentRecordId;
    // A condition that matches nothing makes Locate search the whole table and fail, after which
    // the cursor must be back on record 2.
    TestExpression never([](const uint8_t*) { return false; });
    EXPECT_FALSE(c->Locate(&never));
    EXPECT_EQ(c->CurrentRecordId, before);
    // Ages 7, 8 and 9 all match, so the result shows that the first one is taken. Ages start at 0,
    // which makes G7 record number 8.
    TestExpression sevenOrMore([&](const uint8_t* b) { return AgeOf(b, *c) >= 7; });
    EXPECT_TRUE(c->Locate(&sevenOrMore));
    EXPECT_EQ(c->GetText(1), "G7");
    EXPECT_EQ(c->GetRecNo(), 8);
    // A missing condition is an error of its own and not a search that finds nothing.
    EXPECT_EQ(NativeErrorOf([&] { c->Locate(nullptr); }), 10272);
}

TEST(TableData, KeySearchWithoutAnIndexFails) {
    TableFixture f;
    auto c = CreateGuests(f);
    AddGuest(*c, "A", 1);
    // A current record is needed first, or the check that the failed search keeps its position
    // would prove nothing.
    c->SetRecNo(1);
    const TVRDRecordId before = c->CurrentRecordId;
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { c->FindKey(kCmpEqual); }, &message), 20258);
    EXPECT_EQ(message,
              "No active index is set for Key search. Set Table.IndexName to the index on search fields. - Native "
              "error: 20258");
    EXPECT_EQ(c->CurrentRecordId, before);
}

TEST(TableData, OpenCursorsBlockDeleteAndRename) {
    TableFixture f;
    auto c = CreateGuests(f);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { c->DeleteTable(false); }, &message), 20017);
    EXPECT_EQ(message, "Cannot delete table 'GUESTS'. Table is open by another dataset - Native error: 20017");
    EXPECT_EQ(NativeErrorOf([&] { c->RenameTable("PEOPLE"); }), 10150);
    // The cursor's own open table is what blocked both calls. Once it is closed, the same cursor
    // object can rename.
    c->CloseTable();
    c->RenameTable("PEOPLE");
    EXPECT_TRUE(f.Database.TableExists("PEOPLE"));
    // This cursor is never opened, so nothing holds the table when it is deleted.
    TestCursor people(&f.Session, "PEOPLE");
    people.DeleteTable(false);
    EXPECT_EQ(f.Database.GetTableDataCount(), 0);
}

TEST(TableData, RenameFieldChecksNames) {
    TableFixture f;
    auto c = CreateGuests(f);
    TVRDTableData* t = c->TableData;
    EXPECT_EQ(NativeErrorOf([&] { t->RenameField("NOPE", "X"); }), 30343);
    std::string message;
    // Names are compared without regard to case, so "age" collides with AGE, while the message
    // repeats the name as it was given.
    EXPECT_EQ(NativeErrorOf([&] { t->RenameField("NAME", "age"); }, &message), 30344);
    EXPECT_EQ(message, "Cannot rename field 'NAME'. Field 'age' already exists - Native error: 30344");
    // The field is found by its lower-case name, which also shows that the refused rename left
    // NAME in place.
    t->RenameField("name", "FULLNAME");
    EXPECT_NE(t->GetFieldManager()->GetFieldDefs().FindFieldDef("FULLNAME"), nullptr);
}

TEST(TableData, DefinitionsGetObjectIdsAndATableNeedsFields) {
    TableFixture f;
    auto c = CreateGuests(f);
    const TVRDFieldDefs& defs = c->TableData->GetFieldManager()->GetFieldDefs();
    // Object ids follow the order of the fields and start at 1, so the field at index 2 has id 3.
    EXPECT_EQ(defs.GetFieldDef(0)->ObjectId, 1);
    EXPECT_EQ(defs.GetFieldDef(2)->ObjectId, 3);
    // One byte of bitmap, 4 for ID, 21 for the 20 characters of NAME and 4 for AGE make 30; the
    // buffer adds 7 and comes to 37.
    EXPECT_EQ(c->RecordDataSize, 1 + 4 + 21 + 4);
    EXPECT_EQ(c->RecordBufferSize, c->RecordDataSize + 7);
    EXPECT_EQ(c->FirstFieldOffset, 1);

    TVRDFieldDefs none;
    EXPECT_EQ(NativeErrorOf([&] { f.CreateTable("EMPTY", none); }), 10131);
    EXPECT_FALSE(f.Database.TableExists("EMPTY"));
    // Design time lifts the rule that a table needs fields. The switch is not part of the fixture,
    // so it is turned off again right after the creation.
    SetDesignTime(true);
    auto designed = f.CreateTable("EMPTY", none);
    SetDesignTime(false);
    // Without fields there is not even a bitmap byte, so the record size and the first offset are
    // both 0.
    EXPECT_EQ(designed->RecordDataSize, 0);
    EXPECT_EQ(designed->FirstFieldOffset, 0);
}

TEST(TableData, OperationsThatNeedAnIndexManagerRefuseWithoutOne) {
    TableFixture f;
    auto c = CreateGuests(f);
    // The manager is dropped from the table's shared data while the cursor is open, so the
    // cursor's next calls meet a table without one.
    f.Table("GUESTS")->DropIndexManager();
    // The definition can stay blank, because the missing manager has to be reported before its
    // contents matter.
    TVRDIndexDef def;
    EXPECT_EQ(NativeErrorOf([&] { c->AddIndex(def); }), 10380);
    EXPECT_EQ(NativeErrorOf([&] { c->SetOrderFields({"NAME"}, {""}, {""}, 0); }), 10380);
    // A question about indexes has an answer without a manager, namely no, so this call does not
    // raise.
    EXPECT_FALSE(c->HasIndexForFields({"NAME"}, {""}, {""}));
}

}  // namespace
}  // namespace vrd
