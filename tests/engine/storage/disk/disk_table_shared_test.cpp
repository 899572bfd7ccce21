// Disk tables shared by processes: helpers started with exec change and
// read a table of the ROOMS kind while this process does the same, in
// multi-user mode, with every poll shortened and every wait bounded.

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/disk_table.h"
#include "engine/storage/disk/internal_file.h"
#include "engine/storage/file/file_format.h"
#include "engine/storage/disk/table_locks_file.h"
#include "tests/engine/storage/disk/disk_sessions.h"
#include "tests/support/child_process.h"
#include "tests/support/disk_rooms.h"
#include "tests/support/engine_error.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

using test::Backing;
using test::ChildProcess;
using test::NativeErrorOf;
using test::TestCursor;
using test::TestSession;

// This process gives up quickly (a held lock shows at once) ...
constexpr int32_t kTries = 50;
constexpr int32_t kDelayMs = 4;
// ... while helpers wait for each other's transactions, which take long
// under the sanitizers on a loaded machine: up to 10 seconds.
constexpr int32_t kHelperTries = 2000;
constexpr int32_t kHelperDelayMs = 5;

// The stored state of table ROOMS, rewritten through this process's storage
// as a commit of its system session: spoiled (bytes of its size that fit no
// table, as a commit under way may leave it for a moment) and restored.
class RoomsState {
public:
    explicit RoomsState(TVRDDiskDatabaseData& storage)
        : storage_(storage), file_(*storage.DiskPageManager(), db_format::kTableMostUpdatedPage) {
        file_.Open(storage.GetTableEntry("ROOMS").MostUpdatedFileStart);
        kept_ = file_.ReadContent(kSystemSession, true);
    }
    void Spoil() { Write(std::vector<uint8_t>(kept_.size(), 0xA5)); }
    void Restore() { Write(kept_); }

private:
    static constexpr int32_t kSystemSession = -2;
    void Write(const std::vector<uint8_t>& bytes) {
        file_.WriteFile(kSystemSession, bytes.data(), static_cast<int32_t>(bytes.size()), 0, 0);
        storage_.DiskPageManager()->ApplyChanges(kSystemSession);
    }

    TVRDDiskDatabaseData& storage_;
    TVRDInternalDBTransactedAccessFile file_;
    std::vector<uint8_t> kept_;
};

// The stored definitions of table ROOMS, the start page of its metadata
// file rewritten through this process's storage as a commit of its system
// session: spoiled (the compressed bytes inverted, as a rewrite under way
// may leave the page for a moment, which the decompression refuses) and
// restored.
class RoomsDefinitions {
public:
    explicit RoomsDefinitions(TVRDDiskDatabaseData& storage)
        : pages_(*storage.DiskPageManager()), start_(storage.GetTableEntry("ROOMS").MetadataFileStart) {
        TVRDHeldPage page = Fetch();
        kept_.assign(page.Data(), page.Data() + pages_.GetPageDataSize());
    }
    void Spoil() {
        std::vector<uint8_t> bytes = kept_;
        int32_t stored = 0;
        std::memcpy(&stored, bytes.data() + 1, sizeof stored);
        const size_t end = std::min(bytes.size(), size_t(db_format::kInternalFileHeaderSize + stored));
        for (size_t i = db_format::kInternalFileHeaderSize; i < end; ++i) bytes[i] ^= 0xFF;
        Write(bytes);
    }
    void Restore() { Write(kept_); }

private:
    static constexpr int32_t kSystemSession = -2;
    TVRDHeldPage Fetch() {
        return TVRDHeldPage(pages_, pages_.GetPage(kSystemSession, start_, true, db_format::kTableMetaDataPage));
    }
    void Write(const std::vector<uint8_t>& bytes) {
        TVRDHeldPage page = Fetch();
        std::memcpy(page.Data(), bytes.data(), bytes.size());
        page->SetModified(true);
        page.Release();
        pages_.ApplyChanges(kSystemSession);
    }

    TVRDDiskPageManager& pages_;
    int32_t start_;
    std::vector<uint8_t> kept_;
};

class SharedDiskTableTest : public test::DiskSessionsTest {
protected:
    SharedDiskTableTest() : DiskSessionsTest(Backing::Posix, test::UniformRetries(kTries, kDelayMs)) {
        CreateDatabase();
    }

    TestSession& Connect() { return DiskSessionsTest::Connect(true); }
    ChildProcess& Helper(const std::string& table = "ROOMS") {
        return DiskSessionsTest::Helper(kHelperTries, kHelperDelayMs, table);
    }
    static void Insert(TestCursor& cursor, int64_t id) {
        test::InsertRoom(cursor, test::PlainRoom(id), test::PostPoll{kTries, kDelayMs});
    }
    static std::string Get(TestCursor& cursor, int64_t id) {
        if (!test::LocateRoom(cursor, id)) return "none";
        return std::to_string(cursor.GetInt(test::kRoomGroup)) + " " + cursor.GetText(test::kRoomName);
    }
};

TEST_F(SharedDiskTableTest, EveryCommittedChangeIsSeenByTheOtherProcessesNextRead) {
    TestSession& session = Connect();
    CreateRooms(session);
    TestCursor& a = Cursor(session);
    a.OpenTable();
    ChildProcess& b = Helper();
    EXPECT_EQ(b.Call("count"), "ok 0");

    Insert(a, 1);
    EXPECT_EQ(b.Call("get 1"), "ok 1 Quarto 1");
    ASSERT_TRUE(test::LocateRoom(a, 1));
    a.EditRecord();
    a.SetInt(test::kRoomGroup, 7);
    test::PostLocked(a, {kTries, kDelayMs});
    EXPECT_EQ(b.Call("get 1"), "ok 7 Quarto 1");
    ASSERT_TRUE(test::LocateRoom(a, 1));
    test::DeleteLocked(a, {kTries, kDelayMs});
    EXPECT_EQ(b.Call("get 1"), "ok none");
    EXPECT_EQ(b.Call("count"), "ok 0");

    // And the other way round.
    EXPECT_EQ(b.Call("insert 2"), "ok");
    EXPECT_EQ(Get(a, 2), "2 Quarto 2");
    EXPECT_EQ(b.Call("update 2 5"), "ok");
    EXPECT_EQ(Get(a, 2), "5 Quarto 2");
    EXPECT_EQ(b.Call("delete 2"), "ok");
    EXPECT_EQ(Get(a, 2), "none");
    EXPECT_EQ(a.GetRecordCount(), 0);
}

TEST_F(SharedDiskTableTest, AChangeOfAnotherProcessIsSeenOnceTheReadLockIsRetaken) {
    TestSession& session = Connect();
    CreateRooms(session);
    TestCursor& a = Cursor(session);
    a.OpenTable();
    for (int64_t id = 1; id <= 40; ++id) Insert(a, id);
    // This helper gives up at once on a held lock.
    ChildProcess& b = DiskSessionsTest::Helper(1, 0);
    EXPECT_EQ(Get(a, 7), "7 Quarto 7");

    // While this process holds the read lock, and trusts its cached pages,
    // nobody else can change the table.
    ASSERT_TRUE(a.LockTable(kTableLockRead));
    EXPECT_EQ(b.Call("holdwrite"), "ok 0");
    EXPECT_EQ(Get(a, 7), "7 Quarto 7");
    a.UnlockTable(kTableLockRead);

    // Between reads the other process changes rows this one has cached:
    // every change is seen by the next read, and a read with no change
    // between sees the same.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::string group = std::to_string(50 + round);
        EXPECT_EQ(b.Call("update 7 " + group), "ok");
        EXPECT_EQ(Get(a, 7), group + " Quarto 7");
        EXPECT_EQ(Get(a, 7), group + " Quarto 7");
        EXPECT_EQ(b.Call("delete " + std::to_string(10 + round)), "ok");
        EXPECT_EQ(Get(a, 10 + round), "none");
        EXPECT_EQ(b.Call("insert " + std::to_string(100 + round)), "ok");
        EXPECT_EQ(Get(a, 100 + round), std::to_string((100 + round) % 10) + " Quarto " + std::to_string(100 + round));
    }
    EXPECT_EQ(a.GetRecordCount(), 40);
}

TEST_F(SharedDiskTableTest, ATemporaryIndexIsRebuiltAfterAnotherProcessChangedTheTable) {
    TestSession& session = Connect();
    CreateRooms(session);
    TestCursor& a = Cursor(session);
    a.OpenTable();
    for (int64_t id : {13, 21, 35}) Insert(a, id);
    a.SetOrderFields({"GRP"}, {""}, {""}, 0);
    const auto Ids = [&] {
        std::vector<int64_t> ids;
        a.GotoBegin();
        while (a.GetRecord(kNavNext) == kNavFound) ids.push_back(a.GetInt(test::kRoomId));
        return ids;
    };
    EXPECT_EQ(Ids(), (std::vector<int64_t>{21, 13, 35}));
    ChildProcess& b = Helper();
    EXPECT_EQ(b.Call("insert 42"), "ok");
    EXPECT_EQ(b.Call("delete 13"), "ok");
    EXPECT_EQ(Ids(), (std::vector<int64_t>{21, 42, 35}));
}

TEST_F(SharedDiskTableTest, AReaderThatCachedTheTableSeesItEmptiedAndRefilled) {
    TestSession& session = Connect();
    CreateRooms(session);
    TestCursor& a = Cursor(session);
    a.OpenTable();
    for (int64_t id = 1; id <= 3; ++id) Insert(a, id);
    a.CloseTable();
    ChildProcess& b = Helper();
    EXPECT_EQ(b.Call("ids"), "ok 1,2,3");
    // The helper keeps its pages but lets the table go, so that it can be
    // emptied; as many changes follow as the helper saw.
    EXPECT_EQ(b.Call("closetable"), "ok");
    TestCursor& emptier = Cursor(session);
    emptier.EmptyTable();
    emptier.OpenTable();
    for (int64_t id = 11; id <= 13; ++id) Insert(emptier, id);
    EXPECT_EQ(b.Call("opentable ROOMS"), "ok");
    EXPECT_EQ(b.Call("ids"), "ok 11,12,13");
}

TEST_F(SharedDiskTableTest, FourProcessesInsertDisjointKeys) {
    TestSession& session = Connect();
    CreateRooms(session);
    std::vector<ChildProcess*> helpers;
    for (int i = 0; i < 4; ++i) helpers.push_back(&Helper());
    // Two insert one change at a time, two in transactions of ten.
    std::vector<std::future<std::vector<std::string>>> work;
    for (int i = 0; i < 4; ++i) {
        work.push_back(std::async(std::launch::async, [h = helpers[i], i] {
            std::vector<std::string> replies;
            const int64_t base = 1000 * (i + 1);
            for (int64_t batch = 0; batch < 4; ++batch) {
                const int64_t from = base + batch * 10;
                if (i % 2 == 0) {
                    replies.push_back(h->Call("inserts " + std::to_string(from) + " 10", 60000));
                } else {
                    replies.push_back(h->Call("begin"));
                    replies.push_back(h->Call("inserts " + std::to_string(from) + " 10", 60000));
                    replies.push_back(h->Call("commit", 60000));
                }
            }
            return replies;
        }));
    }
    for (auto& w : work)
        for (const std::string& reply : w.get()) EXPECT_EQ(reply, "ok");
    TestCursor& a = Cursor(session);
    a.OpenTable();
    EXPECT_EQ(a.GetRecordCount(), 160);
    std::set<int64_t> ids;
    a.GotoBegin();
    while (a.GetRecord(kNavNext) == kNavFound) ids.insert(a.GetInt(test::kRoomId));
    EXPECT_EQ(ids.size(), 160u);
    for (int i = 0; i < 4; ++i)
        for (int64_t id = 1000 * (i + 1); id < 1000 * (i + 1) + 40; ++id) EXPECT_TRUE(ids.count(id)) << id;
    auto& table = static_cast<TVRDDiskTableData&>(*a.TableData);
    EXPECT_EQ(NativeErrorOf([&] { table.CheckRecordCount(&a); }), 0);
    helpers_.clear();
    const TVRDDatabaseCheck check = CheckFile();
    EXPECT_TRUE(check.Sound()) << check.Problems.front();
}

TEST_F(SharedDiskTableTest, TheSameKeyFromTwoProcessesGivesOneUniqueKeyError) {
    TestSession& session = Connect();
    CreateRooms(session);
    ChildProcess& b = Helper();
    ChildProcess& c = Helper();
    auto first = std::async(std::launch::async, [&] { return b.Call("insert 7"); });
    auto second = std::async(std::launch::async, [&] { return c.Call("insert 7"); });
    std::multiset<std::string> replies{first.get(), second.get()};
    EXPECT_EQ(replies, (std::multiset<std::string>{"ok", "error 99999"}));
    EXPECT_EQ(b.Call("count"), "ok 1");
    // The unique code too, under another id.
    EXPECT_EQ(c.Call("insert 8 7"), "error 99999");
    EXPECT_EQ(b.Call("ids"), "ok 7");
}

TEST_F(SharedDiskTableTest, AHeldWriteLockStopsReads) {
    TestSession& session = Connect();
    CreateRooms(session);
    TestCursor& a = Cursor(session);
    a.OpenTable();
    Insert(a, 1);
    a.GotoBegin();
    ASSERT_EQ(a.GetRecord(kNavNext), kNavFound);
    ChildProcess& b = Helper();
    EXPECT_EQ(b.Call("holdwrite"), "ok 1");
    EXPECT_EQ(a.GetRecord(kNavCurrent), kNavNoRecord);
    test::TestExpression any([](const uint8_t*) { return true; });
    EXPECT_EQ(NativeErrorOf([&] { a.Locate(&any); }), 20214);
    EXPECT_EQ(NativeErrorOf([&] { a.TableData->GetStoredRecordCount(&a); }), 20218);
    // A filtered count reads the table to build the cursor's bitmap.
    a.SetFilterExpression(&any);
    EXPECT_EQ(NativeErrorOf([&] { a.TableData->GetRecordCount(&a); }), 20218);
    EXPECT_EQ(b.Call("releasewrite"), "ok");
    EXPECT_EQ(a.TableData->GetRecordCount(&a), 1);
    a.SetFilterExpression(nullptr);
    EXPECT_EQ(a.GetRecord(kNavCurrent), kNavFound);
}

// Every commit rewrites a table's stored state in place, so a first open
// reads it only under a lock that keeps commits out. Here the state is
// replaced by one that fits no table while another process holds the write
// lock, as a commit under way may leave it for a moment: the opens beside
// that writer read nothing of it, and the reads and the change that follow
// read the state under their own locks once the writer is done.
TEST_F(SharedDiskTableTest, AFirstOpenBesideAWriterLeavesTheStoredStateToWhatFollows) {
    TestSession& session = Connect();
    CreateRooms(session);
    ChildProcess& b = Helper();
    ASSERT_EQ(b.Call("insert 1"), "ok");
    RoomsState state(Storage(session));

    ASSERT_EQ(b.Call("holdwrite"), "ok 1");
    state.Spoil();
    TestCursor& read = Cursor(session);
    read.OpenTable();
    EXPECT_EQ(NativeErrorOf([&] { read.TableData->GetStoredRecordCount(&read); }), 20218);
    TestCursor& change = Cursor(session);
    change.OpenTable();
    state.Restore();
    EXPECT_EQ(b.Call("releasewrite"), "ok");

    EXPECT_EQ(read.TableData->GetStoredRecordCount(&read), 1);
    Insert(change, 2);
    EXPECT_EQ(b.Call("count"), "ok 2");
    EXPECT_EQ(Get(read, 2), "2 Quarto 2");
}

// A rollback reads the stored state of every table the session has open
// again, its transaction's locks gone: beside a writer, whose commit may be
// rewriting it, it reads nothing of it and the next read reads it under its
// own lock.
TEST_F(SharedDiskTableTest, ARollbackBesideAWriterLeavesTheStoredStateToTheNextRead) {
    TestSession& session = Connect();
    CreateRooms(session);
    ChildProcess& b = Helper();
    ASSERT_EQ(b.Call("insert 1"), "ok");
    RoomsState state(Storage(session));
    TestCursor& a = Cursor(session);
    a.OpenTable();
    EXPECT_EQ(a.TableData->GetStoredRecordCount(&a), 1);

    session.StartTransaction();
    ASSERT_EQ(b.Call("holdwrite"), "ok 1");
    state.Spoil();
    EXPECT_EQ(NativeErrorOf([&] { session.Rollback(); }), 0);
    state.Restore();
    ASSERT_EQ(b.Call("insert 2"), "ok");
    EXPECT_EQ(b.Call("releasewrite"), "ok");
    EXPECT_EQ(a.TableData->GetStoredRecordCount(&a), 2);
    EXPECT_EQ(Get(a, 2), "2 Quarto 2");
}

// A structure change of another process (an index added or dropped, a field
// renamed) rewrites the table's definitions in place under the table's
// exclusive lock alone. A first open reads them only under its own lock on
// the table, which that exclusive lock keeps out: beside it the open fails
// as it does for any exclusive holder, reads nothing of the definitions
// (spoiled here as a rewrite under way may leave them) and holds no lock;
// once the other process is done, the open loads what it wrote. The same
// holds for a storage never opened in this process and for one left dormant
// by an earlier open (plain, or checked by one whose read followed at once).
struct StructureChangeCase {
    const char* Name;
    enum { kNever, kPlain, kChecked } Before;
    bool Exclusive;
    bool ReadFollows;
    const char* Change;
    int32_t Code;
};

void PrintTo(const StructureChangeCase& c, std::ostream* out) { *out << c.Name; }

const StructureChangeCase kStructureChangeCases[] = {
    {"Open", StructureChangeCase::kNever, false, false, "addindex INAME NAME", 20209},
    {"ExclusiveOpen", StructureChangeCase::kNever, true, false, "renamefield GRP ANDAR", 20208},
    {"OpenWhoseReadFollows", StructureChangeCase::kNever, false, true, "dropindex IGRP", 20209},
    {"OpenOfADormantStorage", StructureChangeCase::kPlain, false, false, "addindex INAME NAME", 20209},
    {"ExclusiveOpenOfADormantStorage", StructureChangeCase::kPlain, true, false, "dropindex IGRP", 20208},
    {"OpenOfACheckedDormantStorage", StructureChangeCase::kChecked, false, true, "renamefield GRP ANDAR", 20209},
};

class SharedDefinitionsTest : public SharedDiskTableTest, public testing::WithParamInterface<StructureChangeCase> {
protected:
    // ROOMS with one row, the helper attached with its table closed, and
    // the storage here as the case wants it before the open.
    ChildProcess& Prepare(TestSession& session) {
        CreateRooms(session);
        ChildProcess& b = Helper();
        EXPECT_EQ(b.Call("insert 1"), "ok");
        EXPECT_EQ(b.Call("closetable"), "ok");
        if (GetParam().Before != StructureChangeCase::kNever) {
            TestCursor& before = Cursor(session);
            before.ReadLockAtOpenRequest = GetParam().Before == StructureChangeCase::kChecked;
            before.OpenTable();
            before.ReadLockAtOpenRequest = false;
            EXPECT_EQ(Get(before, 1), "1 Quarto 1");
            before.CloseTable();
        }
        return b;
    }
    TestCursor& Opening(TestSession& session) {
        TestCursor& a = Cursor(session);
        a.ExclusiveRequest = GetParam().Exclusive;
        a.ReadLockAtOpenRequest = GetParam().ReadFollows;
        return a;
    }
    static const TVRDTableLockList& Locks(TestSession& session) {
        return Storage(session).TableLockManager()->ListOf(session.SessionId);
    }
};

TEST_P(SharedDefinitionsTest, AFirstOpenBesideAStructureChangeReadsNoDefinitions) {
    const StructureChangeCase& c = GetParam();
    TestSession& session = Connect();
    ChildProcess& b = Prepare(session);
    const TVRDTableLockList& locks = Locks(session);

    ASSERT_EQ(b.Call("opentable ROOMS exclusive"), "ok");
    RoomsDefinitions definitions(Storage(session));
    definitions.Spoil();
    TestCursor& a = Opening(session);
    EXPECT_EQ(NativeErrorOf([&] { a.OpenTable(); }), c.Code);
    EXPECT_TRUE(locks.IsEmpty());
    definitions.Restore();
    ASSERT_EQ(b.Call(c.Change), "ok");
    const std::string written = b.Call("definitions");
    ASSERT_EQ(b.Call("closetable"), "ok");

    a.OpenTable();
    a.ReadLockAtOpenRequest = false;
    EXPECT_EQ("ok " + test::DefinitionNames(*a.TableData), written);
    EXPECT_EQ(Get(a, 1), "1 Quarto 1");
    a.CloseTable();
    EXPECT_TRUE(locks.IsEmpty());
}

// Definitions that cannot be read fail the open after it took its table
// lock: the lock goes with the failure, here and in the file (another
// process's exclusive lock finds no byte of it), and once the definitions
// are sound again the open succeeds.
TEST_P(SharedDefinitionsTest, AnOpenThatCannotReadTheDefinitionsLeavesNoLock) {
    TestSession& session = Connect();
    ChildProcess& b = Prepare(session);
    const TVRDTableLockList& locks = Locks(session);

    RoomsDefinitions definitions(Storage(session));
    definitions.Spoil();
    TestCursor& a = Opening(session);
    EXPECT_EQ(NativeErrorOf([&] { a.OpenTable(); }), 20189);
    EXPECT_TRUE(locks.IsEmpty());
    const std::string start = std::to_string(Storage(session).GetTableEntry("ROOMS").LocksFileStart);
    EXPECT_EQ(b.Call("locktable " + start + " 6 1 0 0"), "ok 1");
    ASSERT_EQ(b.Call("unlocktable " + start + " 6"), "ok 1");
    definitions.Restore();

    a.OpenTable();
    a.ReadLockAtOpenRequest = false;
    EXPECT_EQ(Get(a, 1), "1 Quarto 1");
    a.CloseTable();
    EXPECT_TRUE(locks.IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Opens, SharedDefinitionsTest, testing::ValuesIn(kStructureChangeCases),
                         [](const testing::TestParamInfo<StructureChangeCase>& info) { return info.param.Name; });

TEST_F(SharedDiskTableTest, TwoProcessesCreateTablesAtOnce) {
    TestSession& session = Connect();
    ChildProcess& b = Helper("");
    ChildProcess& c = Helper("");
    auto first = std::async(std::launch::async, [&] { return b.Call("createrooms ALPHA", 60000); });
    auto second = std::async(std::launch::async, [&] { return c.Call("createrooms BETA", 60000); });
    EXPECT_EQ(first.get(), "ok");
    EXPECT_EQ(second.get(), "ok");
    std::vector<std::string> names;
    session.GetTableNames(names);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"ALPHA", "BETA"}));
    for (const char* name : {"ALPHA", "BETA"}) {
        TestCursor& cursor = Cursor(session, name);
        cursor.OpenTable();
        Insert(cursor, 1);
        EXPECT_EQ(cursor.GetRecordCount(), 1) << name;
    }
}

}  // namespace
}  // namespace vrd
