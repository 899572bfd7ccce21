/*
 * Checks the storage layer from the outside: how sessions attach, how tables are found by name,
 * how transactions and the lock behave, and when a storage may be freed. The table and transaction
 * tests work through a TableFixture, whose cursors insert with BeginInsert, SetInt and PostRecord
 * in that order. The list tests hand their storages to a TVRDDatabaseDataList and keep only raw
 * pointers, so sessions must disconnect and cursors close before a storage goes. Failing calls are
 * compared by native error number.
 */
#include "engine/core/table/database_data.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/core/table/session.h"
#include "engine/core/table/table_data.h"
#include "tests/support/engine_error.h"
#include "tests/support/table_fixture.h"

namespace vrd {
namespace {

using test::FieldSpec;
using test::NativeErrorOf;
using test::TableFixture;
using test::TestCursor;
using test::TestDatabaseData;
using test::TestSession;

// Both sessions carry id 0, so the id does not tell them apart. The list position does, but only
// until the next Disconnect: once a has left, position 0 holds b.
TEST(DatabaseData, SessionsAttachWithIdZeroAndDetach) {
    TestDatabaseData db;
    TestSession a, b;
    a.Connect(&db);
    b.Connect(&db);
    EXPECT_EQ(db.GetSessionCount(), 2);
    EXPECT_EQ(a.SessionId, 0);
    EXPECT_EQ(b.SessionId, 0);
    a.Disconnect();
    EXPECT_EQ(db.GetSessionCount(), 1);
    EXPECT_EQ(db.GetSession(0), &b);
    b.Disconnect();
    EXPECT_EQ(db.GetSessionCount(), 0);
}

TEST(DatabaseData, FindsTableDataByUpperCasedName) {
    TableFixture f;
    auto guests = f.CreateTable("Guests", {{"NAME", DataType::String, 10}});
    TestCursor probe(&f.Session, "GUESTS");
    EXPECT_EQ(f.Database.FindTableData(&probe), guests->TableData);
    EXPECT_EQ(f.Database.GetTableData(&probe), guests->TableData);
    // Still one entry: GetTableData handed back the existing table data for the differently cased
    // name and added none for the probe.
    EXPECT_EQ(f.Database.GetTableDataCount(), 1);
    EXPECT_TRUE(f.Database.TableExists("gUeStS"));
    EXPECT_FALSE(f.Database.TableExists("ROOMS"));
    std::vector<std::string> names;
    f.Session.GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"Guests"});
}

TEST(DatabaseData, CommitAndRollbackOutsideTransactionFailAndChangeNothing) {
    TableFixture f;
    auto c = f.CreateTable("T", {{"A", DataType::Integer}});
    c->BeginInsert();
    c->SetInt(0, 1);
    c->PostRecord();
    EXPECT_EQ(NativeErrorOf([&] { f.Session.Commit(false); }), 20229);
    EXPECT_EQ(NativeErrorOf([&] { f.Session.Rollback(); }), 20229);
    EXPECT_EQ(c->GetRecordCount(), 1);
    EXPECT_FALSE(f.Session.InTransaction);
}

TEST(DatabaseData, RollbackUndoesTheSessionsWorkAndRaisesTheChangeCounter) {
    TableFixture f;
    auto c = f.CreateTable("T", {{"A", DataType::Integer}});
    c->BeginInsert();
    c->SetInt(0, 1);
    c->PostRecord();
    f.Session.StartTransaction();
    c->BeginInsert();
    c->SetInt(0, 2);
    c->PostRecord();
    EXPECT_EQ(c->GetRecordCount(), 2);
    // Read after the second insert, so that any rise seen below comes from Rollback itself and not
    // from the posting of the record.
    const int32_t before = c->TableData->GetRecordManager()->GetChangeCounter();
    f.Session.Rollback();
    EXPECT_EQ(c->GetRecordCount(), 1);
    EXPECT_GT(c->TableData->GetRecordManager()->GetChangeCounter(), before);

    f.Session.StartTransaction();
    c->BeginInsert();
    c->SetInt(0, 3);
    c->PostRecord();
    // Leaves the records 1 and 3. If the commit kept its undo information, the empty transaction
    // that follows would take record 3 away again and the count would be 1.
    f.Session.Commit(false);
    f.Session.StartTransaction();
    f.Session.Rollback();  // nothing of the committed work is undone
    EXPECT_EQ(c->GetRecordCount(), 2);
}

TEST(DatabaseData, NestedLockingOnOneThreadAndSerialisationAcrossThreads) {
    TestDatabaseData db;
    db.Lock();
    db.Lock();  // re-entrant: the nested taking of one operation never blocks
    bool otherEntered = false;
    std::thread other([&] {
        db.Lock();
        otherEntered = true;
        db.Unlock();
    });
    // Gives the other thread time to reach Lock. The plain bool is enough: it is written under the
    // lock, read here while this thread holds that lock, and read again only after join.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(otherEntered);
    db.Unlock();
    db.Unlock();
    other.join();
    EXPECT_TRUE(otherEntered);
}

TEST(Session, NamedObjectsKeepOnePerIdAndFindByName) {
    // A later object replaces an earlier one with the same id, or with the same name in any case.
    // The session therefore ends up with value 2 for id 7 and with the object named SEQ, not Seq.
    TestSession s;
    s.AddNamedObject(std::make_unique<TVRDSessionNamedObjectSequenceValue>(7, 1));
    s.AddNamedObject(std::make_unique<TVRDSessionNamedObjectSequenceValue>(7, 2));
    ASSERT_EQ(s.GetNamedObjectCount(), 1);
    EXPECT_EQ(static_cast<TVRDSessionNamedObjectSequenceValue*>(s.FindNamedObjectById(7))->Value, 2);

    auto named = std::make_unique<TVRDSessionNamedObject>();
    named->SetName("Seq");
    s.AddNamedObject(std::move(named));
    auto again = std::make_unique<TVRDSessionNamedObject>();
    again->SetName("SEQ");
    TVRDSessionNamedObject* kept = again.get();
    s.AddNamedObject(std::move(again));
    EXPECT_EQ(s.GetNamedObjectCount(), 2);
    EXPECT_EQ(s.FindNamedObject("seq"), kept);
    s.RemoveNamedObject(7);
    EXPECT_EQ(s.FindNamedObjectById(7), nullptr);
    EXPECT_EQ(s.GetNamedObjectCount(), 1);
}

// ---------------------------------------------------------------- the process-wide list

TEST(DatabaseDataList, DropsAStorageOnlyWhenNoSessionAndNoOpenTableRemain) {
    TVRDDatabaseDataList list;
    auto* db = static_cast<TestDatabaseData*>(list.Add(std::make_unique<TestDatabaseData>("HOTEL")));
    EXPECT_EQ(list.Find("HOTEL"), db);
    TestSession session;
    session.Connect(db);
    TVRDFieldDefs defs;
    test::AddFields(defs, {{"A", DataType::Integer}});
    TVRDIndexDefs indexDefs;
    TVRDConstraintDefs constraintDefs;
    auto cursor = std::make_unique<TestCursor>(&session, "T");
    cursor->CreateTable(defs, indexDefs, constraintDefs);
    cursor->OpenTable();

    EXPECT_FALSE(list.FreeIfUnused(db));  // a session is attached
    session.Disconnect();
    EXPECT_FALSE(list.FreeIfUnused(db));  // a cursor still has a table open
    EXPECT_TRUE(list.Contains(db));
    cursor->CloseTable();
    EXPECT_TRUE(list.FreeIfUnused(db));
    EXPECT_FALSE(list.Contains(db));
    EXPECT_EQ(list.Count(), 0);
    // The pointer now dangles and serves only as an address to look up, so the list must find it
    // among its entries before reading through it.
    EXPECT_FALSE(list.FreeIfUnused(db));  // no longer listed: nothing freed twice
}

TEST(DatabaseDataList, ClearFreesEveryStorageWithItsTables) {
    TVRDDatabaseDataList list;
    auto* temp = list.Add(std::make_unique<TestDatabaseData>("TEMP"));
    list.Add(std::make_unique<TestDatabaseData>("MEMORY"));
    TestSession session;
    session.Connect(temp);
    {
        TVRDFieldDefs defs;
        test::AddFields(defs, {{"A", DataType::Integer}});
        TVRDIndexDefs indexDefs;
        TVRDConstraintDefs constraintDefs;
        // The scope ends this cursor before Clear frees the table data it was created on, while
        // the storage itself stays listed after the session has disconnected.
        TestCursor cursor(&session, "T");
        cursor.CreateTable(defs, indexDefs, constraintDefs);
    }
    session.Disconnect();
    EXPECT_EQ(list.Count(), 2);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Find("TEMP"), nullptr);
}

TEST(DatabaseDataList, TheProcessWideListIsOne) { EXPECT_EQ(&DatabaseDataList(), &DatabaseDataList()); }

}  // namespace
}  // namespace vrd
