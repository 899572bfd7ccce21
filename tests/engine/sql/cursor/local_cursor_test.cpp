/*
 * Exercises a local cursor within one process: table and index operations, ordering and searches,
 * record posts and their refusals, and BLOB streams. A base fixture connects a session and hands
 * out room wrappers, while its subclasses change the database by overriding a name. Tests store
 * rows through a wrapper and then drive the cursor beneath it directly. Structural operations
 * report a refusal by raising a native error code, whereas edits, posts and deletes report a
 * negative code. Two shared functions take a pair of cursors on one table, so that the same steps
 * run in memory and on a single-user file. Wrappers must go before their session disconnects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/expr/expression.h"
#include "engine/core/sqltext/lexer.h"
#include "engine/core/table/cursor_factory.h"
#include "engine/core/table/database_data.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/engine_start.h"
#include "engine/sql/session/local_session.h"
#include "engine/storage/disk/disk_blob_cache.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_table.h"
#include "tests/engine/sql/cursor/cursor_rooms.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/engine_error.h"
#include "tests/support/scoped_scan_cursor_factory.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using test::CursorRooms;
using test::DiskRoom;
using test::NativeErrorOf;
using test::PlainRoom;

// The fixture owns the wrappers it hands out, so a test keeps plain references. A wrapper that a
// test builds on its own stack goes at the end of the test body, before the tear-down, and needs
// no entry here.
class LocalCursorTest : public test::EngineTest {
protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        // The virtual call reaches the subclass because the test framework runs the set-up after
        // the whole object is built; from the fixture's constructor it would give this class's own
        // name.
        Session.DatabaseName = GetDatabaseName();
        // The single-user database lives in a file, which has to exist before the session
        // connects. The file name and page size are set first because the creation works from
        // them.
        if (Session.DatabaseName == "SINGLE") {
            Session.DatabaseFileName = dir_.File("single.vdb");
            Session.PageSize = 8112;
            Session.CreateDatabase();
        }
        Session.SetConnected(true);
    }
    void TearDown() override {
        // The wrappers are destroyed while the session they were opened on is still connected. The
        // vector keeps its null entries, which does no harm since no test runs after this on the
        // same fixture.
        for (auto& c : open_) c.reset();
        Session.SetConnected(false);
        test::EngineTest::TearDown();
    }
    virtual const char* GetDatabaseName() const { return "MEMORY"; }

    // A ROOMS table of that name with rooms 1 .. count, and a cursor open on it.
    CursorRooms& Rooms(const std::string& name, int32_t count) {
        auto rooms = std::make_unique<CursorRooms>(&Session, name);
        rooms->Create();
        rooms->Open();
        // A non-fatal check is used because the fatal kind returns without a value, which a
        // function that returns a reference cannot do. A failed insert is therefore reported and
        // the loop goes on.
        for (int32_t id = 1; id <= count; ++id) EXPECT_EQ(rooms->Insert(PlainRoom(id)), 0);
        // The vector holds pointers, so the reference returned stays good when later calls make
        // the vector grow. Tests rely on this when they hold one wrapper and ask for another.
        open_.push_back(std::move(rooms));
        return *open_.back();
    }
    // Opens a second cursor on a table that is already there. It must not call Create, which would
    // replace the table and lose the rows the first cursor stored.
    CursorRooms& Another(const std::string& name) {
        auto rooms = std::make_unique<CursorRooms>(&Session, name);
        rooms->Open();
        open_.push_back(std::move(rooms));
        return *open_.back();
    }
    // Walks the table in the cursor's current order and under its current filter, which is how the
    // tests observe both. It moves the cursor to the end, so a test that needs a record afterwards
    // has to seek it again.
    std::vector<int64_t> Ids(CursorRooms& rooms) {
        std::vector<int64_t> ids;
        rooms.Cursor->GotoBegin();
        while (rooms.Cursor->GetRecord(kNavNext) == kNavFound) ids.push_back(rooms.GetInt(test::kRoomId));
        return ids;
    }

    // Declared before the session, so the directory holding the single-user file is removed after
    // the session object has gone.
    test::TempDir dir_;
    TVRDLocalSession Session;
    // Declared after the session and so destroyed before it, the same order the tear-down keeps.
    std::vector<std::unique_ptr<CursorRooms>> open_;
};

class TempCursorTest : public LocalCursorTest {
protected:
    const char* GetDatabaseName() const override { return "TEMP"; }
};

// A disk file of this process alone: no lock is taken.
class SingleUserCursorTest : public LocalCursorTest {
protected:
    const char* GetDatabaseName() const override { return "SINGLE"; }
};

// ---------------------------------------------------------------- tables

TEST_F(LocalCursorTest, CreatingAnExistingTableReplacesIt) {
    CursorRooms& rooms = Rooms("GUESTS", 3);
    rooms.Close();
    CursorRooms again(&Session, "GUESTS");
    again.Create();
    again.Open();
    // The three rows went with the old table: a count of 3 here would mean that the second
    // creation had kept the existing one.
    EXPECT_EQ(again.Cursor->GetRecordCount(), 0);
}

TEST_F(LocalCursorTest, TableOperationsRefuseWithTheirCodes) {
    Rooms("GUESTS", 1).Close();
    Rooms("ROOMS", 1).Close();
    TVRDLocalCursor cursor(&Session, "GUESTS");
    // The name the table already has, letter for letter, gives 30452, and the name of another
    // table gives 30451 even in other letter case, as "rooms" against "ROOMS". A change of case
    // alone, from "GUESTS" to "Guests", is a real rename and goes through.
    EXPECT_EQ(NativeErrorOf([&] { cursor.RenameTable("GUESTS"); }), 30452);
    EXPECT_EQ(NativeErrorOf([&] { cursor.RenameTable("rooms"); }), 30451);
    cursor.RenameTable("Guests");
    EXPECT_EQ(cursor.TableName, "Guests");
    // A cursor can be built on a table that does not exist; the refusal comes with the operation.
    // Each operation has its own code, so a caller can tell which one failed.
    TVRDLocalCursor missing(&Session, "NOPE");
    EXPECT_EQ(NativeErrorOf([&] { missing.OpenTable(); }), 10028);
    EXPECT_EQ(NativeErrorOf([&] { missing.DeleteTable(false); }), 20132);
    EXPECT_EQ(NativeErrorOf([&] { missing.EmptyTable(); }), 20133);
    EXPECT_EQ(NativeErrorOf([&] { missing.RenameTable("X"); }), 20134);
    EXPECT_EQ(NativeErrorOf([&] { missing.LockDatabaseData(); }), 10260);
    EXPECT_EQ(NativeErrorOf([&] { missing.LockTable(1, 1, 0, true); }), 20221);
}

TEST_F(LocalCursorTest, EmptyAndDeleteTable) {
    CursorRooms& rooms = Rooms("GUESTS", 4);
    rooms.Close();
    TVRDLocalCursor cursor(&Session, "GUESTS");
    // This cursor is never opened: emptying and deleting work from the table name it was built
    // with. The second wrapper is closed again before the delete.
    cursor.EmptyTable();
    CursorRooms& reopened = Another("GUESTS");
    EXPECT_EQ(reopened.Cursor->GetRecordCount(), 0);
    reopened.Close();
    cursor.DeleteTable(false);
    EXPECT_FALSE(Session.TableExists("GUESTS"));
}

TEST_F(LocalCursorTest, IndexesAddedAndDeletedByName) {
    CursorRooms& rooms = Rooms("GUESTS", 5);
    TVRDLocalCursor& c = *rooms.Cursor;
    EXPECT_EQ(NativeErrorOf([&] { c.DeleteIndex("NOPE"); }), 20021);
    TVRDIndexDef existing;
    existing.SetName("IGRP");
    existing.SetColumns({"GRP"}, {""}, {""});
    // The definition reuses the name of an index the table already has, which gives 20022, while
    // deleting an unknown name gives 20021.
    EXPECT_EQ(NativeErrorOf([&] { c.AddIndex(existing); }), 20022);
    // A new index over existing rows is filled through a local cursor.
    TVRDIndexDef byName;
    byName.SetName("INAME");
    byName.SetColumns({"NAME"}, {""}, {""});
    c.AddIndex(byName);
    ASSERT_NE(c.IndexDefs.FindIndexDef("INAME"), nullptr);
    c.SetIndexName("INAME");
    // The order is that of the names as text. It agrees with the ids because they have one digit;
    // with ten rooms, "Quarto 10" would come before "Quarto 2".
    EXPECT_EQ(Ids(rooms), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    c.DeleteIndex("INAME");
    EXPECT_EQ(c.IndexDefs.FindIndexDef("INAME"), nullptr);
    // Deleting the index the cursor is ordered by must also take the cursor off it, or it would go
    // on naming an index that is gone.
    EXPECT_EQ(c.CurrentIndexId, -1);
}

// A cursor keeps its copy of the definitions while they stay as they are:
// a rename or a unique index made through it or through another cursor of
// the table shows in every cursor's next copy.
void ExpectDefinitionsFollowChanges(CursorRooms& mine, CursorRooms& theirs) {
    TVRDLocalCursor& a = *mine.Cursor;
    TVRDLocalCursor& b = *theirs.Cursor;
    // Taken before the changes, so the later checks compare with the table's own number of
    // constraints and not with a fixed one.
    const int32_t constraints = a.ConstraintDefs.GetCount();
    // Both cursors make their copy before the rename. Without this there would be no outdated copy
    // to replace, and the checks below would pass even if copies were never renewed.
    a.InitFieldDefs();
    b.InitFieldDefs();
    ASSERT_NE(a.FieldDefs.FindFieldDef("NAME"), nullptr);
    a.RenameField("NAME", "GUEST");
    for (TVRDLocalCursor* c : {&a, &b}) {
        c->InitFieldDefs();
        EXPECT_EQ(c->FieldDefs.FindFieldDef("NAME"), nullptr);
        EXPECT_NE(c->FieldDefs.FindFieldDef("GUEST"), nullptr);
        EXPECT_NE(c->VisibleFieldDefs.FindFieldDef("GUEST"), nullptr);
    }
    TVRDIndexDef unique;
    unique.SetName("UGUEST");
    unique.Unique = true;
    unique.SetColumns({"GUEST"}, {""}, {""});
    // The rename went through the first cursor and the index goes through the second, so both
    // directions are covered. A unique index counts as one constraint, hence the one more in each
    // copy, and deleting it takes that one away.
    b.AddIndex(unique);
    for (TVRDLocalCursor* c : {&a, &b}) {
        c->InitFieldDefs();
        EXPECT_EQ(c->ConstraintDefs.GetCount(), constraints + 1);
    }
    b.DeleteIndex("UGUEST");
    a.InitFieldDefs();
    EXPECT_EQ(a.ConstraintDefs.GetCount(), constraints);
}

TEST_F(LocalCursorTest, DefinitionsCopiedAgainAfterAStructureChange) {
    CursorRooms& mine = Rooms("GUESTS", 2);
    ExpectDefinitionsFollowChanges(mine, Another("GUESTS"));
}

TEST_F(SingleUserCursorTest, DefinitionsCopiedAgainAfterAStructureChange) {
    CursorRooms& mine = Rooms("GUESTS", 2);
    ExpectDefinitionsFollowChanges(mine, Another("GUESTS"));
}

TEST(LocalScanCursorFactory, TheEngineStartRegistersItAndStopPutsTheOldOneBack) {
    test::ScopedScanCursorFactory testCursors;
    StartEngine();
    // Registering returns the factory that was there before, so passing null is the way to read
    // it. That leaves no factory registered, which is why the value is put back straight after the
    // check.
    TVRDScanCursorFactory registered = RegisterScanCursorFactory(nullptr);
    EXPECT_EQ(registered, &CreateLocalScanCursor);
    RegisterScanCursorFactory(registered);
    StopEngine();
    registered = RegisterScanCursorFactory(nullptr);
    EXPECT_EQ(registered, &test::CreateTestScanCursor);
    RegisterScanCursorFactory(registered);
}

TEST_F(LocalCursorTest, RecordBufferHoldsTheIdBehindTheData) {
    TVRDFieldDefs fields;
    test::AddFields(fields, {{"ID", DataType::Integer}, {"NAME", DataType::String, 10}});
    fields.CalculateOffsets();
    const TVRDFieldDef* last = fields.GetFieldDef(1);
    // Widen NAME so that the fields end at offset 100.
    const int32_t wanted = 100 - last->MemoryOffset - (last->MemorySize - 10);
    // The bytes NAME takes beyond its characters are its memory size less 10, and they stay the
    // same at the new length. Suppose it began at 30 and took 11 bytes for 10 characters: the new
    // length would be 100 - 30 - 1 = 69, and 30 + 69 + 1 ends at 100.
    fields.GetFieldDef(1)->SetDataType(DataType::String, wanted);
    fields.CalculateOffsets();
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    TVRDLocalCursor cursor(&Session, "WIDE");
    cursor.CreateTable(fields, indexes, constraints);
    cursor.OpenTable();
    ASSERT_EQ(cursor.RecordDataSize, 100);
    // The 100 data bytes are followed by the record id, four bytes of number at 100 and two of
    // sub-number at 104. That makes the 106 of a key buffer; a record buffer has one byte more, at
    // offset 106, which is checked after the post.
    EXPECT_EQ(cursor.RecordBufferSize, 107);
    EXPECT_EQ(cursor.KeyBufferSize, 106);
    cursor.CurrentBuffer = cursor.AllocRecordBuffer();
    cursor.InitRecord(cursor.CurrentBuffer, true);
    EXPECT_EQ(cursor.CurrentBuffer[0], 0xFF);
    TVRDVariant v(BaseType::Integer);
    v.SetAsInteger(7);
    cursor.SetFieldValue(v, 0, nullptr, true);
    cursor.PostRecord(true);
    ASSERT_EQ(cursor.LastErrorCode, 0);
    EXPECT_EQ(cursor.CurrentBuffer[106], 3);
    // The id bytes are spoiled on purpose, so the id compared below must have been written by the
    // read and cannot be left over from the post.
    std::memset(cursor.CurrentBuffer + 100, 0xAA, 6);
    cursor.GotoBegin();
    ASSERT_EQ(cursor.GetRecord(kNavNext), kNavFound);
    TVRDRecordId stored;
    std::memcpy(&stored.Number, cursor.CurrentBuffer + 100, 4);
    std::memcpy(&stored.SubNumber, cursor.CurrentBuffer + 104, 2);
    EXPECT_EQ(stored, cursor.CurrentRecordId);
    // The test allocated this buffer itself, so it also gives it back.
    cursor.FreeRecordBuffer(cursor.CurrentBuffer);
    cursor.CloseTable();
    EXPECT_EQ(cursor.FieldDefs.GetCount(), 0);
    EXPECT_EQ(cursor.RecordBitmap, nullptr);
}

// ---------------------------------------------------------------- ordering and search

TEST_F(LocalCursorTest, OrderFieldsWithoutIndexMakeATemporaryOneInEitherName) {
    CursorRooms& rooms = Rooms("GUESTS", 0);
    // Rooms 10, 11 and 12 get groups 3, 1 and 2, so the order by group (11, 12, 10) differs from
    // both the order of insertion and the descending order by name (12, 11, 10). No expected list
    // can come out right by accident.
    const int64_t groups[] = {3, 1, 2};
    for (int32_t i = 0; i < 3; ++i) {
        DiskRoom room = PlainRoom(10 + i);
        room.Group = groups[i];
        ASSERT_EQ(rooms.Insert(room), 0);
    }
    TVRDLocalCursor& c = *rooms.Cursor;
    c.SetProjection({"ID", "NAME"}, {"", "HOSPEDE"});
    EXPECT_FALSE(c.HasIndexForFields({"HOSPEDE"}, {""}, {""}));
    c.SetOrderFields({"HOSPEDE"}, {"DESC"}, {""}, 0);
    EXPECT_EQ(c.IndexName.rfind("TEMPORARY_INDEX_", 0), 0u) << c.IndexName;
    // The temporary index is found under the projected name and under the column's own name, since
    // both lead to the same field.
    EXPECT_TRUE(c.HasIndexForFields({"HOSPEDE"}, {"DESC"}, {""}));
    EXPECT_TRUE(c.HasIndexForFields({"NAME"}, {"DESC"}, {""}));
    EXPECT_EQ(Ids(rooms), (std::vector<int64_t>{12, 11, 10}));
    // GRP is not part of the projection, yet the cursor can still be ordered by it.
    c.SetOrderFields({"GRP"}, {""}, {""}, 0);
    EXPECT_EQ(Ids(rooms), (std::vector<int64_t>{11, 12, 10}));
}

TEST_F(LocalCursorTest, LocateFindKeyAndConditionFindTheFirstMatch) {
    CursorRooms& rooms = Rooms("GUESTS", 25);
    TVRDLocalCursor& c = *rooms.Cursor;
    // Groups repeat every ten rooms, so group 4 holds rooms 4, 14 and 24 and the first must be
    // found. Group 11 does not exist, and the search says so with false and raises nothing.
    ASSERT_TRUE(c.Locate("GRP", rtl::TVariant::Integer(4), false, false));
    EXPECT_EQ(rooms.GetInt(test::kRoomId), 4);
    EXPECT_FALSE(c.Locate("GRP", rtl::TVariant::Integer(11), false, false));
    TVRDVariant seven(BaseType::Integer);
    seven.SetAsInteger(7);
    EXPECT_TRUE(c.FindFirstByCondition("GRP", 5, seven));  // >= 7
    EXPECT_EQ(rooms.GetInt(test::kRoomId), 7);
    // The cursor keeps its last conditions for the next search of their
    // shape: new values, another field and a failed search between them.
    seven.SetAsInteger(9);
    EXPECT_TRUE(c.FindFirstByCondition("GRP", 5, seven));
    EXPECT_EQ(rooms.GetInt(test::kRoomId), 9);
    ASSERT_TRUE(c.Locate("GRP", rtl::TVariant::Integer(6), false, false));
    EXPECT_EQ(rooms.GetInt(test::kRoomId), 6);
    // An unknown field raises an error in the middle of the series. The searches after it show
    // that the failure left nothing behind in the kept conditions that would spoil the next one.
    EXPECT_EQ(test::NativeErrorOf([&] { c.Locate("NADA", rtl::TVariant::Integer(6), false, false); }), 30115);
    ASSERT_TRUE(c.Locate("GRP", rtl::TVariant::Integer(5), false, false));
    EXPECT_EQ(rooms.GetInt(test::kRoomId), 5);
    ASSERT_TRUE(c.Locate("ID", rtl::TVariant::Integer(12), false, false));
    EXPECT_EQ(rooms.GetInt(test::kRoomId), 12);
    // A key search needs its parts in this order: the index, a key buffer made ready for it, the
    // field values, and the number of leading fields to compare. The search places the cursor, and
    // the read of the current record that follows brings the row into the buffer.
    c.SetIndexName("PK");
    c.SearchKeyBuffer = c.AllocKeyBuffer();
    c.InitKeyBuffer(c.SearchKeyBuffer);
    TVRDVariant key(BaseType::Integer);
    key.SetAsInteger(18);
    c.SetFieldValue(key, test::kRoomId, c.SearchKeyBuffer, true);
    c.SearchKeyFieldCount = 1;
    EXPECT_TRUE(c.FindKey(kCmpEqual));
    ASSERT_EQ(c.GetRecord(kNavCurrent), kNavFound);
    EXPECT_EQ(rooms.GetInt(test::kRoomId), 18);
    c.FreeRecordBuffer(c.SearchKeyBuffer);
}

// A cursor that keeps its scan plan finds the records of a filter
// "column = value" by the key of the index that serves it, and keeps what it
// worked out from the filter (index, column, value node) between runs. Each
// step sets a filter (another tree; a tree made again at the address of one
// freed; the same tree after the table's indexes changed) and reads the
// records twice, as a kept statement runs: the records found must be the
// rows of the model whose column holds the value.
TEST_F(LocalCursorTest, AKeptFilterSeekIsWorkedOutAgainForAnotherFilterOrIndexes) {
    constexpr int32_t kRooms = 300;
    CursorRooms& rooms = Rooms("GUESTS", kRooms);
    TVRDLocalCursor& c = *rooms.Cursor;
    c.KeepsScanPlan = true;
    // A plain copy of what the table should hold, kept apart from the engine. It has to follow
    // each insert, or the expected rows would be wrong.
    std::map<int64_t, std::pair<int64_t, int64_t>> model;  // ID -> (CODE, GRP)
    for (int64_t id = 1; id <= kRooms; ++id) model[id] = {PlainRoom(id).Code, PlainRoom(id).Group};

    // A filter tree with the text it was parsed from; a slot is emptied and
    // filled in place, so that a new tree lands at the freed one's address.
    struct Tree {
        explicit Tree(const std::string& text) : Lexer(text, true, nullptr) {
            Lexer.NextCommand();
            Where.ParseCondition(nullptr, &Lexer);
        }
        // The lexer comes before the expression, so it is ready when the condition is parsed from
        // it and is destroyed after the tree.
        TVRDLexer Lexer;
        TVRDExpression Where;
    };
    // An optional keeps its value inside itself, so emptying a slot and filling it again builds
    // the new tree at the same address. A cursor that recognised a filter by its address alone
    // would take the new tree for the old one.
    std::optional<Tree> slots[2];
    enum class Change { InSlot, IndexesChanged };
    struct Step {
        Change change;
        int slot;
        const char* column;
        int64_t value;
    };
    const Step steps[] = {
        {Change::InSlot, 0, "ID", 7},              // the primary key: one record
        {Change::InSlot, 1, "GRP", 3},             // another tree, another index, 30 records
        {Change::InSlot, 1, "CODE", 12},           // a new tree where the freed one was
        {Change::InSlot, 1, "GRP", 5},             // and again, back to the other index
        {Change::InSlot, 0, "CODE", 250},          // the first slot again
        {Change::IndexesChanged, 0, "CODE", 250},  // the unique index on CODE made plain; a second 250
        {Change::InSlot, 1, "ID", 301},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.column) + " = " + std::to_string(step.value));
        if (step.change == Change::InSlot) {
            // The filter leaves the tree before the tree is freed, as a
            // statement drops its condition.
            c.SetFilterExpression(nullptr);
            const void* freed = slots[step.slot] ? &slots[step.slot]->Where : nullptr;
            slots[step.slot].reset();
            slots[step.slot].emplace(std::string(step.column) + " = " + std::to_string(step.value));
            if (freed != nullptr) {
                // Guards the premise of the step: had the new tree landed elsewhere, the step
                // would pass without trying the reused address.
                ASSERT_EQ(freed, &slots[step.slot]->Where);
            }
        } else {
            // The kept plan's unique index goes; a plain one over the same
            // column takes its name and a second room shares a code.
            c.DeleteIndex("UCODE");
            TVRDIndexDef plain;
            plain.SetName("UCODE");
            plain.SetColumns({"CODE"}, {""}, {""});
            c.AddIndex(plain);
            EXPECT_EQ(rooms.Insert(PlainRoom(kRooms + 1, step.value)), 0);
            model[kRooms + 1] = {step.value, PlainRoom(kRooms + 1).Group};
        }
        c.SetFilterExpression(&slots[step.slot]->Where);
        std::vector<int64_t> expected;
        for (const auto& [id, row] : model)
            if ((std::string(step.column) == "ID" ? id : std::string(step.column) == "CODE" ? row.first : row.second) ==
                step.value)
                expected.push_back(id);
        for (int run = 0; run < 2; ++run) {
            // The bitmap is cleared before each run so that the second one searches again, this
            // time starting from what the cursor kept from the first.
            c.ResetRecordBitmap();
            std::vector<int64_t> found = Ids(rooms);
            // The records come in the order of the cursor, while the model is a map and gives its
            // ids ascending, so the found ids are sorted before the comparison.
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, expected) << "run " << run;
        }
    }
    // The trees are locals of this test but the cursor lives until the tear-down, so the filter
    // must be taken off before they are destroyed.
    c.SetFilterExpression(nullptr);
}

TEST_F(LocalCursorTest, CompareBookmarksByRecordIdThenByKeys) {
    CursorRooms& rooms = Rooms("GUESTS", 0);
    TVRDLocalCursor& c = *rooms.Cursor;
    uint8_t a[6];
    uint8_t b[6];
    TVRDRecordId{0, 1}.WriteTo(a);
    TVRDRecordId{0, 65535}.WriteTo(b);
    // The sub-number has to compare as unsigned: read as a signed 16-bit value, 65535 would be -1
    // and sort below 1.
    EXPECT_EQ(c.CompareBookmarks(a, b), -1);
    EXPECT_EQ(c.CompareBookmarks(b, a), 1);
    EXPECT_EQ(c.CompareBookmarks(a, a), 0);
    // Stored in id order, keyed the other way round.
    DiskRoom first = PlainRoom(2);
    DiskRoom second = PlainRoom(1);
    ASSERT_EQ(rooms.Insert(first), 0);
    TVRDRecordId one = c.CurrentRecordId;
    ASSERT_EQ(rooms.Insert(second), 0);
    TVRDRecordId two = c.CurrentRecordId;
    one.WriteTo(a);
    two.WriteTo(b);
    EXPECT_EQ(c.CompareBookmarks(a, b), -1);
    // Room 2 was stored first and room 1 second. By record id the first bookmark is the lower;
    // under the primary key the comparison goes by the keys 2 and 1, and the answer turns round.
    c.SetIndexName("PK");
    EXPECT_EQ(c.CompareBookmarks(a, b), 1);
    // No record has this id, so there is no key to compare. Such a bookmark sorts before an
    // existing record, although its number is the higher one.
    TVRDRecordId{999, 9}.WriteTo(b);
    EXPECT_EQ(c.CompareBookmarks(b, a), -1);
    EXPECT_EQ(c.CompareBookmarks(a, b), 1);
    EXPECT_EQ(c.CurrentBuffer, rooms.Cursor->CurrentBuffer);
}

// ---------------------------------------------------------------- records

TEST_F(LocalCursorTest, InitRecordSetsNullsAndDefaultsUnlessTemporary) {
    CursorRooms& rooms = Rooms("GUESTS", 0);
    TVRDLocalCursor& c = *rooms.Cursor;
    TVRDFieldDef* grp = c.TableData->GetFieldManager()->GetFieldDefs().GetFieldDef(test::kRoomGroup);
    grp->DefaultValue->Clear(BaseType::Integer);
    grp->DefaultValue->SetAsInteger(12);
    // The buffer is filled with a pattern first, so a value found later must come from the
    // initialisation and not from bytes that happened to be zero.
    std::memset(c.CurrentBuffer, 0x5A, static_cast<size_t>(c.RecordDataSize));
    c.InitRecord(c.CurrentBuffer, true);
    EXPECT_EQ(rooms.GetInt(test::kRoomGroup), 12);
    // The wrapper returns -1 for a null integer, which is how nulls are told from values in these
    // checks.
    EXPECT_EQ(rooms.GetInt(test::kRoomId), -1);
    // With this flag set the default of 12 is left out and the field stays null. The loop then
    // checks that no byte of the pattern remains from the first field to the end of the data.
    c.NoUpkeep = true;
    c.InitRecord(c.CurrentBuffer, true);
    EXPECT_EQ(rooms.GetInt(test::kRoomGroup), -1);
    for (int32_t i = c.FirstFieldOffset; i < c.RecordDataSize; ++i) ASSERT_EQ(c.CurrentBuffer[i], 0) << i;
    grp->DefaultValue->Clear(BaseType::Integer);
}

TEST_F(LocalCursorTest, ConstraintsCheckQuietlyAndPostRefusesWithTheirText) {
    CursorRooms& rooms = Rooms("GUESTS", 3);
    TVRDLocalCursor& c = *rooms.Cursor;
    c.InitRecord(c.CurrentBuffer, true);
    rooms.SetInt(test::kRoomId, 9);
    rooms.SetInt(test::kRoomCode, 2);
    rooms.SetText(test::kRoomName, "x");
    bool answer = true;
    // Code 2 already belongs to room 2. The check answers false without raising; the post that
    // follows meets the same violation and puts it in the error code and text.
    EXPECT_NO_THROW(answer = c.CheckConstraints(true));
    EXPECT_FALSE(answer);
    c.PostRecord(true);
    EXPECT_EQ(c.LastErrorCode, -8);
    EXPECT_NE(c.LastErrorText.find("C_U$CODE"), std::string::npos) << c.LastErrorText;
    rooms.SetInt(test::kRoomCode, 9);
    rooms.SetNull(test::kRoomName);
    c.PostRecord(true);
    EXPECT_EQ(c.LastErrorCode, -8);
    EXPECT_FALSE(c.LastErrorText.empty());
    EXPECT_EQ(c.GetRecordCount(), 3);
    // The refused posts left the buffer as it was, so correcting the one bad field is enough and
    // the record is not set up again.
    rooms.SetText(test::kRoomName, "ok");
    c.PostRecord(true);
    EXPECT_EQ(c.LastErrorCode, 0);
    EXPECT_EQ(c.GetRecordCount(), 4);
    // Three rooms and one accepted post make 4. The two refused posts used up no number of the
    // sequence.
    EXPECT_EQ(c.GetLastAutoincValue(test::kRoomSeq), 4);
}

// The duplicate-key check made in the insert's own descent of each index:
// a key refused by a later index takes back the entries the earlier ones
// took, the record is not stored, the change counter stays, and the message
// is the one of the first constraint violated in the constraints' order.
TEST_F(LocalCursorTest, RefusedKeyLeavesNoEntryInAnyIndex) {
    CursorRooms& rooms = Rooms("GUESTS", 3);
    TVRDLocalCursor& c = *rooms.Cursor;
    // Taken once before the refusals: a counter that moved would tell other cursors of a change
    // that never happened.
    const int32_t counter = c.TableData->GetRecordManager()->GetChangeCounter();
    struct Case {
        int64_t id;
        int64_t code;
        const char* message;
    };
    const Case cases[] = {
        {7, 2, "Constraint unique 'C_U$CODE' violated. Duplicate found."},    // the primary key took 7 first
        {2, 7, "Primary Key constraint 'C_PK$ID' violated. Duplicate found."},
        {2, 2, "Primary Key constraint 'C_PK$ID' violated. Duplicate found."},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(rooms.Insert(PlainRoom(k.id, k.code)), -8) << k.id << "," << k.code;
        EXPECT_NE(rooms.RefusedText.find(k.message), std::string::npos) << rooms.RefusedText;
        EXPECT_EQ(c.GetRecordCount(), 3);
        EXPECT_EQ(c.TableData->GetRecordManager()->GetChangeCounter(), counter);
    }
    // Neither index kept an entry of a refused record: 7 goes in both ways.
    EXPECT_EQ(rooms.Insert(PlainRoom(7, 8)), 0);
    EXPECT_EQ(rooms.Insert(PlainRoom(8, 7)), 0);
    // Reading the table through each index in turn would show a leftover or missing entry. The
    // group index refuses no duplicates, so the inserts above could not reveal one there.
    for (const char* index : {"PK", "UCODE", "IGRP"}) {
        c.SetIndexName(index);
        std::vector<int64_t> ids = Ids(rooms);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3, 7, 8})) << index;
    }
    c.SetIndexName("");
    EXPECT_EQ(Ids(rooms), (std::vector<int64_t>{1, 2, 3, 7, 8}));
}

// Two cursors of one process where no lock is taken: the post or delete
// finds the change of the other.
void ExpectChangesMeanwhileReported(CursorRooms& mine, CursorRooms& theirs) {
    struct Case {
        int64_t id;
        bool deleteIt;
        bool deleteMine;
        int32_t code;
    };
    // The code tells both sides apart: my post gives -4 after a change and -6 after a deletion,
    // and my delete gives -5 after a change and -7 after a deletion.
    const Case cases[] = {{1, false, false, -4}, {2, true, false, -6}, {3, false, true, -5}, {4, true, true, -7}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        ASSERT_TRUE(mine.Seek(k.id));
        if (!k.deleteMine) {
            ASSERT_EQ(mine.Edit(), 0);
            mine.SetText(test::kRoomName, "mine");
        }
        ASSERT_TRUE(theirs.Seek(k.id));
        if (k.deleteIt) {
            ASSERT_EQ(theirs.Delete(), 0);
        } else {
            // The edit begins although the first cursor may be editing the same record. With no
            // lock taken nothing stops it, and the conflict shows when the first cursor posts or
            // deletes.
            ASSERT_EQ(theirs.Edit(), 0);
            theirs.SetText(test::kRoomName, "theirs");
            ASSERT_EQ(theirs.Post(), 0);
        }
        EXPECT_EQ(k.deleteMine ? mine.Delete() : mine.Post(), k.code);
        // The refusal must not reload the record: a refused post still holds the text the user
        // typed, and a refused delete holds the row as first read, for example "Quarto 3", not
        // "theirs".
        EXPECT_EQ(mine.GetText(test::kRoomName), k.deleteMine ? "Quarto " + std::to_string(k.id) : "mine");
    }
}

TEST_F(LocalCursorTest, ChangesMadeMeanwhileAreReportedAndTheBufferKept) {
    CursorRooms& mine = Rooms("GUESTS", 4);
    ExpectChangesMeanwhileReported(mine, Another("GUESTS"));
}

TEST_F(SingleUserCursorTest, ChangesMadeMeanwhileAreReportedAndTheBufferKept) {
    CursorRooms& mine = Rooms("GUESTS", 4);
    ExpectChangesMeanwhileReported(mine, Another("GUESTS"));
}

TEST_F(LocalCursorTest, CopyFieldToCursorAsATable) {
    CursorRooms& from = Rooms("GUESTS", 0);
    DiskRoom room = PlainRoom(5);
    room.BlobField = test::kRoomNotesZip;
    room.Blob = test::RoomBlobText(5, 3000);
    ASSERT_EQ(from.Insert(room), 0);
    ASSERT_TRUE(from.Seek(5));
    CursorRooms& to = Rooms("COPY", 0);
    to.Cursor->InitRecord(to.Cursor->CurrentBuffer, false);
    TVRDLocalCursor& c = *from.Cursor;
    // These copies go from the source's current record into the target's buffer, and nothing is
    // stored until the post below.
    c.CopyFieldToCursor(test::kRoomId, false, to.Cursor.get(), test::kRoomId);        // same type
    c.CopyFieldToCursor(test::kRoomGroup, false, to.Cursor.get(), test::kRoomCode);   // same type
    c.CopyFieldToCursor(test::kRoomId, false, to.Cursor.get(), test::kRoomName);      // through a variant
    c.CopyFieldToCursor(test::kRoomNotesZip, false, to.Cursor.get(), test::kRoomNotesZip);   // BLOB
    c.CopyFieldToCursor(test::kRoomNotesZip, false, to.Cursor.get(), test::kRoomNotesBzip);  // recompressed
    c.CopyFieldToCursor(test::kRoomNotesPpm, false, to.Cursor.get(), test::kRoomGroup);     // null
    EXPECT_EQ(to.GetInt(test::kRoomId), 5);
    EXPECT_EQ(to.GetInt(test::kRoomCode), 5);
    EXPECT_EQ(to.GetText(test::kRoomName), "5");
    // Copying a null makes the target field null, which the wrapper reads as -1.
    EXPECT_EQ(to.GetInt(test::kRoomGroup), -1);
    to.Cursor->PostRecord(true);
    ASSERT_EQ(to.Cursor->LastErrorCode, 0);
    ASSERT_TRUE(to.Seek(5));
    EXPECT_EQ(to.ReadBlob(test::kRoomNotesZip), room.Blob);
    EXPECT_EQ(to.ReadBlob(test::kRoomNotesBzip), room.Blob);
    // A field number out of range is refused on both sides with different codes, 10501 for the
    // source and 10502 for the target.
    EXPECT_EQ(NativeErrorOf([&] { c.CopyFieldToCursor(8, false, to.Cursor.get(), 0); }), 10501);
    EXPECT_EQ(NativeErrorOf([&] { c.CopyFieldToCursor(0, false, to.Cursor.get(), 8); }), 10502);
}

TEST_F(LocalCursorTest, AutoTransactionsAreTheCursorsFlagOnly) {
    CursorRooms& rooms = Rooms("GUESTS", 0);
    TVRDLocalCursor& c = *rooms.Cursor;
    Session.StartTransaction();
    c.BeginAutoTransaction();
    // Inside a real transaction the begin has no effect, so a later commit of the automatic one
    // cannot end a transaction it did not start.
    EXPECT_FALSE(c.AutoTransaction);
    Session.Commit(false);
    c.BeginAutoTransaction();
    EXPECT_TRUE(c.AutoTransaction);
    ASSERT_EQ(rooms.Insert(PlainRoom(1)), 0);
    c.CommitAutoTransaction();
    EXPECT_FALSE(c.AutoTransaction);
    EXPECT_EQ(c.GetRecordCount(), 1);
}

TEST_F(TempCursorTest, ResultTablesRefuseEditAndDeleteAndCheckNoConstraint) {
    CursorRooms& rooms = Rooms("RESULT", 2);
    // Key 1 is stored a second time and accepted, which makes 3 records; the in-memory tables of
    // the other tests refuse it with -8.
    ASSERT_EQ(rooms.Insert(PlainRoom(1)), 0);  // the same key again
    EXPECT_EQ(rooms.Cursor->GetRecordCount(), 3);
    ASSERT_TRUE(rooms.Seek(2));
    EXPECT_EQ(rooms.Edit(), -9);
    EXPECT_EQ(rooms.Delete(), -10);
}

// ---------------------------------------------------------------- BLOB streams

TEST_F(LocalCursorTest, BlobStreamsOfARecord) {
    CursorRooms& rooms = Rooms("GUESTS", 1);
    TVRDLocalCursor& c = *rooms.Cursor;
    ASSERT_TRUE(rooms.Seek(1));
    ASSERT_EQ(rooms.Edit(), 0);
    // While this writer is open, a second stream that writes to the same field is refused, whether
    // it asks for write or for read and write. The message names the field.
    auto first = c.OpenBlob(false, true, test::kRoomNotesZip, TVRDLocalBLOBStream::kOpenWrite, false);
    ASSERT_NE(first, nullptr);
    const std::string message = test::MessageOf([&] {
        c.OpenBlob(false, true, test::kRoomNotesZip, TVRDLocalBLOBStream::kOpenReadWrite, false);
    });
    EXPECT_NE(message.find("NOTES_ZIP"), std::string::npos) << message;
    EXPECT_EQ(NativeErrorOf([&] {
                  c.OpenBlob(false, true, test::kRoomNotesZip, TVRDLocalBLOBStream::kOpenWrite, false);
              }),
              10115);
    auto reader1 = c.OpenBlob(false, true, test::kRoomNotesBzip, TVRDLocalBLOBStream::kOpenRead, false);
    auto reader2 = c.OpenBlob(false, true, test::kRoomNotesBzip, TVRDLocalBLOBStream::kOpenRead, false);
    const std::string text = "quarto com vista";
    first->Write(text.data(), static_cast<int64_t>(text.size()));
    // One writer and two readers: unlike writers, readers of one field can be open side by side.
    EXPECT_EQ(c.GetBlobStreamCount(), 3);
    // Only the writer goes; its data waits in the record's BLOB cache.
    c.FreeBlobStreams(true);
    EXPECT_EQ(c.GetBlobStreamCount(), 2);
    // The test still holds the stream object after the cursor let it go. It must stay usable
    // without harm: it takes no bytes and reports a size of 0.
    EXPECT_EQ(first->Write("x", 1), 0);
    EXPECT_EQ(first->GetSize(), 0);
    ASSERT_EQ(rooms.Post(), 0);
    // Closing through one reader's pointer must leave the other detached too: no stream is counted
    // afterwards and the second reader reports a size of 0.
    c.CloseBlob(reader1.get());
    EXPECT_EQ(c.GetBlobStreamCount(), 0);
    EXPECT_EQ(reader2->GetSize(), 0);
    ASSERT_TRUE(rooms.Seek(1));
    EXPECT_EQ(rooms.ReadBlob(test::kRoomNotesZip), text);
    EXPECT_EQ(NativeErrorOf([&] { c.OpenBlob(false, false, 9, TVRDLocalBLOBStream::kOpenRead, true); }), 10110);
    EXPECT_EQ(NativeErrorOf([&] { c.CloseBlob(9); }), 10110);
}

// A write-mode stream replaces the value even when nothing is written.
TEST_F(LocalCursorTest, ABlobMovesToAnotherFieldAndTheOldOneEmpties) {
    CursorRooms& rooms = Rooms("GUESTS", 0);
    DiskRoom room = PlainRoom(1);
    room.BlobField = test::kRoomNotesZip;
    room.Blob = test::RoomBlobText(1, 900);
    ASSERT_EQ(rooms.Insert(room), 0);
    ASSERT_TRUE(rooms.Seek(1));
    EXPECT_EQ(rooms.ReadBlob(test::kRoomNotesZip), room.Blob);
    ASSERT_EQ(rooms.Edit(), 0);
    const std::string other = test::RoomBlobText(2, 700);
    rooms.WriteBlob(test::kRoomNotesBzip, other, false);
    rooms.WriteBlob(test::kRoomNotesZip, "", false);
    ASSERT_EQ(rooms.Post(), 0);
    ASSERT_TRUE(rooms.Seek(1));
    EXPECT_EQ(rooms.ReadBlob(test::kRoomNotesBzip), other);
    EXPECT_EQ(rooms.ReadBlob(test::kRoomNotesZip), "");
    ASSERT_TRUE(rooms.Seek(1));
    // The second edit changes the name and opens no stream. The BLOB stored by the edit before it
    // must survive such a post.
    ASSERT_EQ(rooms.Edit(), 0);
    rooms.SetText(test::kRoomName, "x");
    ASSERT_EQ(rooms.Post(), 0);
    ASSERT_TRUE(rooms.Seek(1));
    EXPECT_EQ(rooms.ReadBlob(test::kRoomNotesBzip), other);
}

TEST_F(SingleUserCursorTest, ClosingAStreamKeepsWhatWasWrittenAndDropsWhatWasOnlyRead) {
    CursorRooms& rooms = Rooms("GUESTS", 0);
    DiskRoom room = PlainRoom(1);
    room.BlobField = test::kRoomNotesZip;
    room.Blob = test::RoomBlobText(1, 2000);
    ASSERT_EQ(rooms.Insert(room), 0);
    ASSERT_TRUE(rooms.Seek(1));
    const TVRDDiskBlobCache& cache = rooms.Cursor->DiskTable()->Blobs()->GetCache();
    // The baseline for the reader below: data brought into the cache just for reading must be gone
    // once the stream closes, or browsing would make the cache grow.
    const int64_t before = cache.Count();
    {
        auto reader = rooms.Cursor->OpenBlob(false, false, test::kRoomNotesZip, TVRDLocalBLOBStream::kOpenRead, true);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->GetSize(), 2000);
    }
    EXPECT_EQ(cache.Count(), before);
    ASSERT_EQ(rooms.Edit(), 0);
    rooms.WriteBlob(test::kRoomNotesBzip, "novo", false);
    // The written BLOB outlives its stream as pending data, since the post still needs it. The
    // cancel is what drops it.
    EXPECT_EQ(cache.PendingCount(), 1);
    rooms.Cursor->CancelRecord(false);
    EXPECT_EQ(cache.PendingCount(), 0);
    // A second open of an open cursor changes nothing.
    TVRDTableData* table = rooms.Cursor->TableData;
    rooms.Cursor->OpenTable();
    EXPECT_EQ(rooms.Cursor->TableData, table);
    // Opening again must not count the cursor twice, or the table would still seem to be in use
    // after its one close.
    EXPECT_EQ(table->GetOpenCursorCount(), 1);
}

TEST_F(LocalCursorTest, CancelledEditDropsItsWrittenBlob) {
    CursorRooms& rooms = Rooms("GUESTS", 1);
    ASSERT_TRUE(rooms.Seek(1));
    ASSERT_EQ(rooms.Edit(), 0);
    auto writer =
        rooms.Cursor->OpenBlob(false, true, test::kRoomNotesZip, TVRDLocalBLOBStream::kOpenWrite, false);
    writer->Write("abc", 3);
    // The writer is still open when the edit is cancelled. The cancel has to end the stream itself
    // and drop its three bytes, so that nothing of them reaches the record read below.
    rooms.Cursor->CancelRecord(false);
    EXPECT_EQ(rooms.Cursor->LastErrorCode, 0);
    EXPECT_EQ(rooms.Cursor->GetBlobStreamCount(), 0);
    ASSERT_TRUE(rooms.Seek(1));
    EXPECT_EQ(rooms.ReadBlob(test::kRoomNotesZip), "");
}

}  // namespace
}  // namespace vrd
