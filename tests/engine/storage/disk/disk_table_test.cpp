// The disk table storage in one process, through the test cursor: a table
// with a primary key, a unique and a plain index, a not-null constraint and
// BLOB fields in an encrypted file, driven through inserts, updates and
// deletes, reopened and compared with a model, emptied, renamed and
// dropped; failures that must leave nothing behind; the checks of the
// most-updated file; repair on open.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/disk_table.h"
#include "engine/storage/disk/internal_file.h"
#include "engine/storage/file/free_space_manager.h"
#include "tests/engine/storage/disk/disk_sessions.h"
#include "tests/support/disk_rooms.h"
#include "tests/support/engine_error.h"
#include "tests/support/table_fixture.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

using test::Backing;
using test::DiskRoom;
using test::NativeErrorOf;
using test::TestCursor;
using test::TestSession;

class DiskTableTest : public test::DiskSessionsTest {
protected:
    explicit DiskTableTest(Backing backing = Backing::Memory) : DiskSessionsTest(backing) {}

    // A new table of the ROOMS kind and a cursor open on it.
    TestCursor& CreateRooms(TestSession& session, const std::string& table = "ROOMS") {
        DiskSessionsTest::CreateRooms(session, table);
        TestCursor& cursor = Cursor(session, table);
        cursor.OpenTable();
        return cursor;
    }

    // The pages the free space marks used.
    static std::set<int32_t> UsedPages(TestSession& s) {
        TVRDDiskPageManager& pm = *Storage(s).DiskPageManager();
        std::set<int32_t> used;
        const int32_t total = pm.GetTotalPageCount();
        for (int32_t p = 0; p < total; ++p)
            if (pm.FreeSpaceManager()->IsPageUsed(p)) used.insert(p);
        return used;
    }
};

// Every room of the table in storage order, by id.
std::map<int64_t, DiskRoom> ReadAll(TestCursor& cursor) {
    std::map<int64_t, DiskRoom> rooms;
    cursor.SetIndexName("");
    cursor.ResetRecordBitmap();
    cursor.GotoBegin();
    while (cursor.GetRecord(kNavNext) == kNavFound) {
        DiskRoom room = test::ReadRoom(cursor);
        rooms[room.Id] = room;
    }
    return rooms;
}

// The ids in the order of an index.
std::vector<int64_t> IdsByIndex(TestCursor& cursor, const std::string& index) {
    cursor.SetIndexName(index);
    cursor.ResetRecordBitmap();
    cursor.GotoBegin();
    std::vector<int64_t> ids;
    while (cursor.GetRecord(kNavNext) == kNavFound) ids.push_back(cursor.GetInt(test::kRoomId));
    cursor.SetIndexName("");
    return ids;
}

void ExpectSameRooms(const std::map<int64_t, DiskRoom>& actual, const std::map<int64_t, DiskRoom>& model) {
    ASSERT_EQ(actual.size(), model.size());
    for (const auto& [id, room] : model) {
        auto it = actual.find(id);
        ASSERT_NE(it, actual.end()) << id;
        EXPECT_EQ(it->second.Code, room.Code) << id;
        EXPECT_EQ(it->second.Group, room.Group) << id;
        EXPECT_EQ(it->second.Name, room.Name) << id;
        EXPECT_EQ(it->second.BlobField, room.BlobField) << id;
        EXPECT_EQ(it->second.Blob, room.Blob) << id;
    }
}

DiskRoom MakeRoom(int64_t id, std::mt19937& random) {
    DiskRoom room;
    room.Id = id;
    room.Code = 1000000 + id * 7;
    room.Group = static_cast<int64_t>(random() % 97);
    room.Name = "Quarto " + std::to_string(id);
    if (id % 7 == 0) {
        room.BlobField = test::kRoomBlobFields[(id / 7) % 3];
        room.Blob = test::RoomBlobText(id, 50 + static_cast<size_t>(random() % 600));
    }
    return room;
}

TEST_F(DiskTableTest, EncryptedTableAgreesWithAModelThroughChangesReopenEmptyRenameAndDrop) {
    CreateDatabase({"segredo", 0});
    TestSession& session = Connect();
    const std::set<int32_t> pagesOfEmptyFile = UsedPages(session);
    TestCursor* cursor = &CreateRooms(session);
    std::mt19937 random(22);
    std::map<int64_t, DiskRoom> model;
    constexpr int64_t kRows = 20000;
    constexpr int64_t kBatch = 1000;

    for (int64_t first = 1; first <= kRows; first += kBatch) {
        session.StartTransaction();
        for (int64_t id = first; id < first + kBatch; ++id) {
            DiskRoom room = MakeRoom(id, random);
            test::InsertRoom(*cursor, room);
            model[id] = room;
        }
        session.Commit(false);
    }
    EXPECT_EQ(cursor->GetRecordCount(), kRows);

    // 10% updated (some BLOBs replaced, moved or dropped), 10% deleted.
    std::vector<int64_t> ids;
    for (const auto& entry : model) ids.push_back(entry.first);
    std::shuffle(ids.begin(), ids.end(), random);
    const auto Seek = [&](int64_t id) {
        std::vector<TVRDRecordId> found = test::IndexEntriesOf(
            Table(*cursor).GetIndexManager()->GetIndex(cursor->IndexDefs.FindIndexDef("PK")->ObjectId), *cursor,
            test::kRoomId, id);
        ASSERT_EQ(found.size(), 1u) << id;
        cursor->CurrentRecordId = found.front();
        cursor->BeforeFirst = cursor->AfterLast = false;
        ASSERT_EQ(cursor->GetRecord(kNavCurrent), kNavFound);
    };
    session.StartTransaction();
    for (size_t i = 0; i < kRows / 10; ++i) {
        const int64_t id = ids[i];
        Seek(id);
        cursor->EditRecord();
        DiskRoom room = model[id];
        room.Group = (room.Group + 13) % 97;
        room.Name = "Suite " + std::to_string(id);
        if (i % 3 == 0) {
            room.BlobField = test::kRoomBlobFields[i % 3 == 0 ? (i / 3) % 3 : 0];
            room.Blob = test::RoomBlobText(id * 31, 20 + i % 900);
        } else if (i % 3 == 1) {
            room.BlobField = -1;
            room.Blob.clear();
        }
        test::FillRoom(*cursor, room);
        test::PostLocked(*cursor);
        model[id] = room;
    }
    for (size_t i = kRows / 10; i < 2 * kRows / 10; ++i) {
        Seek(ids[i]);
        test::DeleteLocked(*cursor);
        model.erase(ids[i]);
    }
    session.Commit(false);

    // Reopened as another process would: the rows, the indexes' orders.
    TestSession& again = Reconnect();
    cursor = &Cursor(again);
    cursor->OpenTable();
    ASSERT_EQ(cursor->GetRecordCount(), static_cast<int64_t>(model.size()));
    ExpectSameRooms(ReadAll(*cursor), model);
    std::vector<int64_t> byId;
    std::vector<std::pair<int64_t, int64_t>> byGroup;
    for (const auto& [id, room] : model) {
        byId.push_back(id);
        byGroup.emplace_back(room.Group, id);
    }
    EXPECT_EQ(IdsByIndex(*cursor, "PK"), byId);
    std::vector<int64_t> groupIds = IdsByIndex(*cursor, "IGRP");
    std::vector<int64_t> groupsInOrder;
    for (int64_t id : groupIds) groupsInOrder.push_back(model.at(id).Group);
    EXPECT_TRUE(std::is_sorted(groupsInOrder.begin(), groupsInOrder.end()));
    EXPECT_EQ(Table(*cursor).GetFieldManager()->GetLastValue(test::kRoomSeq), kRows);

    // Emptied: no record, the change counter up, the sequence restarted.
    const int32_t counterBefore = Table(*cursor).GetRecordManager()->GetChangeCounter();
    cursor->CloseTable();
    cursor->EmptyTable();
    cursor->OpenTable();
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    EXPECT_GT(Table(*cursor).GetRecordManager()->GetChangeCounter(), counterBefore);
    test::InsertRoom(*cursor, MakeRoom(1, random));
    EXPECT_EQ(cursor->GetInt(test::kRoomSeq), 1);
    cursor->CloseTable();

    // Renamed, then dropped: the file is back to the pages of an empty one.
    cursor->RenameTable("SUITES");
    std::vector<std::string> names;
    again.GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"SUITES"});
    TestCursor& suites = Cursor(again, "SUITES");
    suites.OpenTable();
    EXPECT_EQ(suites.GetRecordCount(), 1);
    suites.CloseTable();
    suites.DeleteTable(false);
    names.clear();
    again.GetTableNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(UsedPages(again), pagesOfEmptyFile);
    const TVRDDatabaseCheck check = CheckFile();
    EXPECT_TRUE(check.Sound()) << check.Problems.front();
    EXPECT_EQ(check.Leaked, 0);
}

TEST_F(DiskTableTest, AFailedCreateLeavesNoTableAndNoPage) {
    CreateDatabase();
    TestSession& session = Connect();
    CreateRooms(session).CloseTable();
    const std::set<int32_t> before = UsedPages(session);
    TVRDFieldDefs fields;
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    test::DiskRoomsDefs(fields, indexes, constraints);
    // The name is found taken at the last step, when every page of the new
    // table is made.
    TestCursor& twin = Cursor(session, "rooms");
    EXPECT_EQ(NativeErrorOf([&] { twin.CreateTable(fields, indexes, constraints); }), 30395);
    EXPECT_EQ(UsedPages(session), before);
    std::vector<std::string> names;
    session.GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"ROOMS"});
    EXPECT_EQ(Storage(session).GetTableDataCount(), 0);

    // A table without fields, and a constraint kind the engine has not.
    TVRDFieldDefs none;
    EXPECT_EQ(NativeErrorOf([&] { Cursor(session, "EMPTY").CreateTable(none, indexes, constraints); }), 20128);
    EXPECT_EQ(UsedPages(session), before);
}

TEST_F(DiskTableTest, OpeningErrors) {
    CreateDatabase();
    TestSession& session = Connect();
    CreateRooms(session).CloseTable();
    EXPECT_EQ(NativeErrorOf([&] { Cursor(session, "GUESTS").OpenTable(); }), 30396);
    EXPECT_EQ(Storage(session).GetTableDataCount(), 1) << "an unknown table leaves no storage";
    EXPECT_EQ(Storage(session).DormantTables().size(), 1u) << "ROOMS's, kept loaded";

    TestCursor& first = Cursor(session);
    first.OpenTable();
    TestCursor& second = Cursor(session);
    second.ExclusiveRequest = true;
    EXPECT_EQ(NativeErrorOf([&] { second.OpenTable(); }), 20242);
    TestCursor& third = Cursor(session);
    third.OpenTable();
    EXPECT_EQ(first.TableData, third.TableData) << "cursors of one process share the storage";
    EXPECT_EQ(NativeErrorOf([&] { first.RenameTable("OTHER"); }), 20242) << "open elsewhere in the process";
}

TEST_F(DiskTableTest, RenameOntoAnotherTablesNameIsRefused) {
    CreateDatabase();
    TestSession& session = Connect();
    CreateRooms(session, "ROOMS").CloseTable();
    CreateRooms(session, "GUESTS").CloseTable();
    EXPECT_EQ(NativeErrorOf([&] { Cursor(session, "ROOMS").RenameTable("guests"); }), 20907);
    Cursor(session, "ROOMS").RenameTable("rooms");  // its own name in other letters
    std::vector<std::string> names;
    session.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"rooms", "GUESTS"}));
}

TEST_F(DiskTableTest, ARecordTheConstraintsRefuseIsNotStored) {
    CreateDatabase();
    TestSession& session = Connect();
    TestCursor& cursor = CreateRooms(session);
    std::mt19937 random(1);
    test::InsertRoom(cursor, MakeRoom(1, random));
    DiskRoom noName = MakeRoom(2, random);
    noName.Name.clear();
    DiskRoom sameId = MakeRoom(1, random);
    sameId.Code = 5;
    DiskRoom sameCode = MakeRoom(3, random);
    sameCode.Code = MakeRoom(1, random).Code;
    for (const DiskRoom& room : {noName, sameId, sameCode}) {
        EXPECT_EQ(NativeErrorOf([&] { test::InsertRoom(cursor, room); }), 99999) << room.Id;
        EXPECT_EQ(cursor.GetRecordCount(), 1) << room.Id;
    }
    TestSession& again = Reconnect();
    TestCursor& reopened = Cursor(again);
    reopened.OpenTable();
    EXPECT_EQ(reopened.GetRecordCount(), 1);
}

// A duplicate key is refused in the insert's own descent of the index; the
// record stored for it is taken back: the whole session's pages outside a
// transaction, only its slot inside one, whose earlier rows stay. Every row
// is first posted with the key of an earlier row (by turns its ID, refused
// by the first index, and its CODE, refused after the PK took an entry),
// then mended and posted again: a BLOB value it carries must survive the
// refusal. Refused rows fall on every slot of a page, the first of a new
// page included.
TEST_F(DiskTableTest, ARefusedDuplicateKeyTakesBackItsRecordAndKeepsTheBuffer) {
    enum Mode { kAutocommit, kTransaction, kAutoTransaction };
    const struct {
        const char* name;
        Mode mode;
        bool multiUser;
    } cases[] = {
        {"autocommit", kAutocommit, false},
        {"transaction", kTransaction, false},
        {"auto transaction", kAutoTransaction, false},
        {"transaction, multi-user", kTransaction, true},
        {"autocommit, multi-user", kAutocommit, true},
    };
    CreateDatabase();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string table = std::string("ROOMS_") + std::to_string(&c - cases);
        TestSession& session = Connect(c.multiUser);
        TestCursor& cursor = CreateRooms(session, table);
        const auto& records = *Table(cursor).GetRecordManager();
        std::mt19937 random(3);
        std::map<int64_t, DiskRoom> model;
        if (c.mode == kTransaction) session.StartTransaction();
        if (c.mode == kAutoTransaction) cursor.BeginAutoTransaction();
        for (int64_t id = 1; id <= 300; ++id) {
            const DiskRoom room = MakeRoom(id, random);
            if (id > 1) {
                DiskRoom twin = room;
                if (id % 2 == 0)
                    twin.Id = id - 1;
                else
                    twin.Code = model.at(id - 1).Code;
                const int32_t counter = records.GetChangeCounter();
                cursor.BeginInsert();
                test::FillRoom(cursor, twin);
                ASSERT_EQ(NativeErrorOf([&] { test::PostLocked(cursor); }), 99999) << id;
                ASSERT_EQ(records.GetRecordCount(), id - 1) << id;
                ASSERT_EQ(records.GetChangeCounter(), counter) << id;
                // Mended and posted again: the same buffer, its BLOB value.
                cursor.SetInt(test::kRoomId, room.Id);
                cursor.SetInt(test::kRoomCode, room.Code);
                test::PostLocked(cursor);
            } else {
                test::InsertRoom(cursor, room);
            }
            model[id] = room;
        }
        if (c.mode == kTransaction) session.Commit(false);
        if (c.mode == kAutoTransaction) cursor.CommitAutoTransaction();

        TestSession& again = Reconnect(c.multiUser);
        TestCursor& reopened = Cursor(again, table);
        reopened.OpenTable();
        ExpectSameRooms(ReadAll(reopened), model);
        for (const char* index : {"PK", "UCODE", "IGRP"})
            EXPECT_EQ(IdsByIndex(reopened, index).size(), model.size()) << index;
        const TVRDDatabaseCheck check = CheckFile();
        EXPECT_TRUE(check.Sound()) << check.Problems.front();
        EXPECT_EQ(check.Leaked, 0);
    }
}

TEST_F(DiskTableTest, AMostUpdatedFileThatDoesNotFitTheTableIsRefused) {
    CreateDatabase();
    TestSession& session = Connect();
    CreateRooms(session).CloseTable();
    const int32_t start = Storage(session).GetTableEntry("ROOMS").MostUpdatedFileStart;
    const int32_t n = 8;  // the table's fields
    struct Case {
        const char* what;
        int32_t count;
        int32_t size;
    };
    const Case cases[] = {
        {"one field more", n + 1, 12 + 8 * (n + 1)},
        {"one field less", n - 1, 12 + 8 * (n - 1)},
        {"four bytes more", n, 12 + 8 * n + 4},
        {"cut short", n, 12 + 8 * n - 4},
        {"only the count", n, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(static_cast<size_t>(c.size), 0);
        std::memcpy(bytes.data(), &c.count, 4);
        TVRDInternalDBTransactedAccessFile file(*Storage(session).DiskPageManager(), db_format::kTableMostUpdatedPage);
        file.Open(start);
        file.WriteFile(-2, bytes.data(), c.size, 0, 0);
        Storage(session).DiskPageManager()->ApplyChanges(-2);
        EXPECT_EQ(NativeErrorOf([&] { Cursor(session).OpenTable(); }), 20164) << c.what;
        EXPECT_EQ(Storage(session).GetTableDataCount(), 0) << c.what;
    }
}

TEST_F(DiskTableTest, RepairOnOpenRebuildsADamagedRecordPageIndex) {
    CreateDatabase();
    TestSession& session = Connect();
    TestCursor& cursor = CreateRooms(session);
    std::mt19937 random(3);
    session.StartTransaction();
    for (int64_t id = 1; id <= 500; ++id) test::InsertRoom(cursor, MakeRoom(id, random));
    session.Commit(false);
    // The index's count of the first page made wrong, and committed.
    TVRDDiskRecordManager& records = *Table(cursor).Records();
    int32_t firstPage = -1;
    ASSERT_TRUE(records.GetPageIndex().GetFirstPage(1, firstPage));
    records.GetPageIndex().SetRecordCount(-2, firstPage, 3);
    Storage(session).DiskPageManager()->ApplyChanges(-2);
    cursor.CloseTable();

    TestCursor& checked = Cursor(session);
    checked.OpenTable();
    EXPECT_EQ(NativeErrorOf([&] { Table(checked).CheckRecordCount(&checked); }), 20292);
    checked.CloseTable();

    TestCursor& repairing = Cursor(session);
    repairing.RepairOnOpen = true;
    repairing.OpenTable();
    EXPECT_EQ(repairing.GetRecordCount(), 500);
    EXPECT_EQ(NativeErrorOf([&] { Table(repairing).CheckRecordCount(&repairing); }), 0);
    EXPECT_EQ(ReadAll(repairing).size(), 500u);
}

TEST_F(DiskTableTest, DeletingMovesTheCursorToANeighbour) {
    CreateDatabase();
    TestSession& session = Connect();
    TestCursor& cursor = CreateRooms(session);
    std::mt19937 random(4);
    for (int64_t id = 1; id <= 3; ++id) test::InsertRoom(cursor, MakeRoom(id, random));
    cursor.SetIndexName("PK");
    cursor.GotoEnd();
    ASSERT_EQ(cursor.GetRecord(kNavPrior), kNavFound);
    test::DeleteLocked(cursor);
    ASSERT_EQ(cursor.GetRecord(kNavCurrent), kNavFound);
    EXPECT_EQ(cursor.GetInt(test::kRoomId), 2) << "the last record goes: its prior";
    cursor.GotoBegin();
    ASSERT_EQ(cursor.GetRecord(kNavNext), kNavFound);
    test::DeleteLocked(cursor);
    ASSERT_EQ(cursor.GetRecord(kNavCurrent), kNavFound);
    EXPECT_EQ(cursor.GetInt(test::kRoomId), 2) << "the first goes: its next";
    test::DeleteLocked(cursor);
    EXPECT_TRUE(cursor.BeforeFirst) << "the only one goes";
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    EXPECT_EQ(Table(cursor).GetMaxRecordNo(1), 1) << "no record page left";
}

TEST_F(DiskTableTest, StructureChangesOfAnExclusiveOpenLastAcrossAReopen) {
    CreateDatabase();
    TestSession& session = Connect();
    CreateRooms(session).CloseTable();
    TestCursor& cursor = Cursor(session);
    cursor.ExclusiveRequest = true;
    cursor.OpenTable();
    std::mt19937 random(6);
    std::map<int64_t, DiskRoom> model;
    for (int64_t id = 1; id <= 30; ++id) {
        DiskRoom room = MakeRoom(id, random);
        room.Name = "Quarto " + std::to_string(1000 - id);
        test::InsertRoom(cursor, room);
        model[id] = room;
    }
    TVRDIndexDef byName;
    byName.SetName("INAME");
    byName.SetColumns({"NAME"}, {""}, {""});
    cursor.AddIndex(byName);
    cursor.DeleteIndex("UCODE");
    {
        TVRDTableLock guard(cursor.TableData);
        cursor.TableData->RenameField("GRP", "ANDAR");
    }
    cursor.CloseTable();

    TestSession& again = Reconnect();
    TestCursor& reopened = Cursor(again);
    reopened.OpenTable();
    EXPECT_NE(reopened.IndexDefs.FindIndexDef("INAME"), nullptr);
    EXPECT_EQ(reopened.IndexDefs.FindIndexDef("UCODE"), nullptr);
    EXPECT_NE(reopened.FieldDefs.FindFieldDef("ANDAR"), nullptr);
    EXPECT_EQ(reopened.FieldDefs.FindFieldDef("GRP"), nullptr);
    std::vector<int64_t> byNameIds = IdsByIndex(reopened, "INAME");
    std::vector<int64_t> expected;
    for (int64_t id = 30; id >= 1; --id) expected.push_back(id);
    EXPECT_EQ(byNameIds, expected) << "names fall as ids rise";
    EXPECT_EQ(IdsByIndex(reopened, "IGRP").size(), 30u) << "the index on the renamed field";
    ExpectSameRooms(ReadAll(reopened), model);
    const TVRDDatabaseCheck check = CheckFile();
    EXPECT_TRUE(check.Sound()) << check.Problems.front();
}

// A table closed by its last cursor stays loaded for the next open while
// what it was loaded from is unchanged: the next open reads the same
// storage without loading new managers. Whatever the cursors made of it
// that is not stored (a temporary index, definitions changed while open,
// an exclusive open) ends with the storage freed instead.
TEST_F(DiskTableTest, AClosedTableStaysLoadedUntilItsCursorsChangedIt) {
    CreateDatabase();
    TestSession& session = Connect();
    TestCursor& cursor = CreateRooms(session);
    test::InsertRoom(cursor, test::PlainRoom(1));
    TVRDDiskTableData* storage = cursor.DiskTable();
    const uint64_t version = storage->DefinitionsVersion();
    cursor.CloseTable();
    ASSERT_EQ(Storage(session).GetTableDataCount(), 1);
    EXPECT_TRUE(storage->IsDormant());
    EXPECT_FALSE(storage->IsOpen()) << "no cursor has it open";
    int32_t stamp = 0;
    EXPECT_FALSE(Storage(session).DiskPageManager()->TablePagesCache().GetCurrentVersion(session.SessionId, stamp))
        << "no cached page is trusted while no lock is held";
    cursor.OpenTable();
    EXPECT_EQ(cursor.TableData, storage);
    EXPECT_FALSE(storage->IsDormant());
    EXPECT_EQ(storage->DefinitionsVersion(), version) << "the managers were kept";
    EXPECT_TRUE(test::LocateRoom(cursor, 1));
    test::InsertRoom(cursor, test::PlainRoom(2));
    cursor.CloseTable();

    struct Case {
        const char* what;
        std::function<void(TestCursor&)> change;
        bool exclusive;
    };
    const Case cases[] = {
        {"a temporary index", [](TestCursor& c) { c.CreateTemporaryIndex({"NAME"}, {""}, {""}); }, false},
        {"an index added",
         [](TestCursor& c) {
             TVRDIndexDef byName;
             byName.SetName("INAME");
             byName.SetColumns({"NAME"}, {""}, {""});
             c.AddIndex(byName);
         },
         false},
        {"an exclusive open", [](TestCursor&) {}, true},
        {"a field renamed",
         [](TestCursor& c) {
             TVRDTableLock guard(c.TableData);
             c.TableData->RenameField("GRP", "ANDAR");
         },
         true},
    };
    for (const Case& c : cases) {
        TestCursor& changer = Cursor(session);
        changer.ExclusiveRequest = c.exclusive;
        changer.OpenTable();
        c.change(changer);
        changer.CloseTable();
        EXPECT_EQ(Storage(session).GetTableDataCount(), 0) << c.what;
        // Opened again, the table is as stored, and stays loaded once more.
        TestCursor& reader = Cursor(session);
        reader.OpenTable();
        EXPECT_TRUE(test::LocateRoom(reader, 2)) << c.what;
        EXPECT_EQ(reader.IndexDefs.FindIndexDef("INAME") != nullptr, std::string(c.what) != "a temporary index")
            << c.what;
        reader.CloseTable();
        EXPECT_EQ(Storage(session).GetTableDataCount(), 1) << c.what;
    }
}

TEST_F(DiskTableTest, OnlyTheMostRecentlyClosedTablesStayLoaded) {
    CreateDatabase();
    TestSession& session = Connect();
    const size_t kept = TVRDDiskDatabaseData::kDormantTables;
    std::vector<TVRDTableData*> storages;
    for (size_t i = 0; i < kept + 2; ++i) {
        TestCursor& cursor = CreateRooms(session, "R" + std::to_string(i));
        storages.push_back(cursor.TableData);
        cursor.CloseTable();
    }
    const std::vector<TVRDDiskTableData*>& dormant = Storage(session).DormantTables();
    ASSERT_EQ(dormant.size(), kept);
    EXPECT_EQ(Storage(session).GetTableDataCount(), static_cast<int32_t>(kept));
    EXPECT_EQ(dormant.front()->GetTableName(), "R2") << "the two closed first were freed";
    EXPECT_EQ(dormant.back(), storages.back());

    // Opened again, a dormant table leaves the list; closed, it is the most
    // recent one.
    TestCursor& again = Cursor(session, "R5");
    again.OpenTable();
    EXPECT_EQ(dormant.size(), kept - 1);
    again.CloseTable();
    EXPECT_EQ(dormant.back()->GetTableName(), "R5");

    // Dropping a table frees its storage, dormant or not.
    Cursor(session, "R6").DeleteTable(false);
    EXPECT_EQ(dormant.size(), kept - 1);
    EXPECT_EQ(Storage(session).GetTableDataCount(), static_cast<int32_t>(kept - 1));
}

class DiskTableFaultTest : public DiskTableTest {
protected:
    DiskTableFaultTest() : DiskTableTest(Backing::Fault) {}
};

TEST_F(DiskTableFaultTest, AnInsertFailingAtItsIndexStepLeavesNothingForALaterCommit) {
    CreateDatabase();
    {
        TestSession& session = Connect();
        TestCursor& cursor = CreateRooms(session);
        std::mt19937 random(5);
        for (int64_t id = 1; id <= 50; ++id) test::InsertRoom(cursor, MakeRoom(id, random));
    }
    TestSession& session = Reconnect();
    TestCursor& cursor = Cursor(session);
    cursor.OpenTable();
    // Every page the insert reads is cached but those of the index on GRP,
    // whose first read then fails.
    std::map<int64_t, DiskRoom> model = ReadAll(cursor);
    IdsByIndex(cursor, "PK");
    IdsByIndex(cursor, "UCODE");
    DiskRoom failing = test::PlainRoom(51);
    // The read and the one retry after reconnecting both fail.
    files_.Fault().FailCall(files::FaultFileSystem::kRead, 1, 5, 2);
    EXPECT_EQ(NativeErrorOf([&] { test::InsertRoom(cursor, failing); }), 20299);
    files_.Fault().Heal();
    EXPECT_EQ(cursor.GetRecordCount(), 50);

    // The next change commits the session's pages: none of the failed insert.
    DiskRoom good = test::PlainRoom(52);
    test::InsertRoom(cursor, good);
    model[52] = good;
    TestSession& again = Reconnect();
    TestCursor& reopened = Cursor(again);
    reopened.OpenTable();
    ExpectSameRooms(ReadAll(reopened), model);
    EXPECT_EQ(IdsByIndex(reopened, "IGRP").size(), model.size());
    const TVRDDatabaseCheck check = CheckFile();
    EXPECT_TRUE(check.Sound()) << check.Problems.front();
}


// A change outside a transaction that fails after its BLOB values were
// written loses the session's pages, the values' pages with them. The
// buffer must then name what it named before the write and still hold its
// values, so that posting it again writes them anew (and an update deletes
// the old value, which the dropped pages kept). Each read of the change
// fails in turn (with its retry after reconnecting), until one try needs
// no read that fails.
TEST_F(DiskTableFaultTest, AChangeFailingAfterItsBlobWriteKeepsItsValuesForARetry) {
    const struct {
        const char* name;
        bool update;
        size_t length;
    } cases[] = {
        {"insert, shared page", false, 600},
        {"insert, pages of its own", false, 20000},
        {"update, shared page", true, 700},
        {"update, pages of its own", true, 30000},
    };
    CreateDatabase();
    {
        TestSession& session = Connect();
        TestCursor& cursor = CreateRooms(session);
        std::mt19937 random(5);
        for (int64_t id = 1; id <= 50; ++id) test::InsertRoom(cursor, MakeRoom(id, random));
    }
    std::map<int64_t, DiskRoom> model;
    int64_t nextId = 51;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int64_t k = 1;; ++k) {
            ASSERT_LT(k, 300) << "no try got through";
            TestSession& session = Reconnect();
            TestCursor& cursor = Cursor(session);
            cursor.OpenTable();
            if (model.empty()) model = ReadAll(cursor);
            DiskRoom room;
            if (c.update) {
                // The rows whose id is a multiple of 7 hold a value.
                room = model.at(7 * (1 + k % 7));
                ASSERT_TRUE(test::LocateRoom(cursor, room.Id));
                cursor.EditRecord();
                room.Blob = test::RoomBlobText(room.Id * 1000 + k, c.length);
            } else {
                room = test::PlainRoom(nextId++);
                room.BlobField = test::kRoomBlobFields[k % 3];
                room.Blob = test::RoomBlobText(room.Id, c.length);
                cursor.BeginInsert();
            }
            test::FillRoom(cursor, room);
            files_.Fault().FailCall(files::FaultFileSystem::kRead, k, 5, 2);
            const int32_t error = NativeErrorOf([&] { test::PostLocked(cursor); });
            files_.Fault().Heal();
            model[room.Id] = room;
            if (error == 0) break;
            // The same buffer, posted again.
            ASSERT_EQ(NativeErrorOf([&] { test::PostLocked(cursor); }), 0) << "k " << k << ", error " << error;
        }
    }
    TestSession& again = Reconnect();
    TestCursor& reopened = Cursor(again);
    reopened.OpenTable();
    ExpectSameRooms(ReadAll(reopened), model);
    const TVRDDatabaseCheck check = CheckFile();
    EXPECT_TRUE(check.Sound()) << check.Problems.front();
    EXPECT_EQ(check.Leaked, 0);
}

}  // namespace
}  // namespace vrd
