// Disk tables end to end beside SQLite 3, both on a file of this machine's
// disk, the same generated rows and the same transaction boundaries. Ours
// run through the test cursor (the dataset layer's locks and checks
// included), single-user, unencrypted; SQLite uses 8,192-byte pages, a
// cache of 1,000 pages (8 MB: ours keeps at most 1,000 pages of 8,112
// bytes) and prepared statements.
//   - bulk insert of 300,000 rows (ID primary key, CODE, GRP, NAME) in one
//     transaction, then two secondary indexes (CODE unique, GRP);
//   - 50,000 point lookups by the primary key and by the CODE index, all in
//     one transaction and each on its own (autocommit);
//   - 1,000 autocommit inserts: ours durable (a sync after each commit step)
//     beside SQLite's synchronous=FULL in WAL and in rollback-journal mode,
//     and ours with the durable switch off beside synchronous=OFF. SQLite's
//     durable commit is atomic, while ours detects an unfinished commit and
//     flags the file for repair;
//   - 4 processes x 250 autocommit updates of their own rows of one table
//     (1,000 rows): ours are engine helpers (durable commits, the dataset
//     layer's write lock around each change), SQLite's are forked children
//     with synchronous=FULL in WAL and in rollback-journal mode and a busy
//     timeout.
// Each engine runs the whole sequence three times on a fresh file; the last
// benchmark prints the medians, the ratios (ours / SQLite) and file sizes.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/run_figures.h"
#include "engine/core/table/index_manager.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/disk/disk_table.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_scan_cursor_factory.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

using test::TestCursor;
using test::TestSession;

// These counts are also written out in the measurement names, such as "bulk insert 300,000", and
// the names are the keys of the final table. Changing a count means changing the names in both
// engines' benchmarks.
constexpr int64_t kRows = 300000;
constexpr int64_t kLookups = 50000;
constexpr int64_t kAutocommitInserts = 1000;
constexpr int kRuns = 3;

// Every run's seconds per measurement (bench::Figures); the table shows
// their median.
using bench::Figures;
using bench::MedianOf;
// Runs overwrite their entry, so the size printed at the end is that of the last run, not a
// median.
std::map<std::string, int64_t>& FileSizes() {
    static std::map<std::string, int64_t> sizes;
    return sizes;
}

// Appends to the list of the given name instead of replacing it, so the three runs leave three
// samples for MedianOf. The name is the lookup key in BM_Ratios and must match there character for
// character.
template <typename F>
void Time(const std::string& name, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    Figures()[name].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// One generated row, in the column order ID, CODE, GRP, NAME that both Insert methods use.
struct Row {
    int64_t id, code, group;
    std::string name;
};

// The same rows for both engines: ids in a shuffled order, codes a
// permutation of their own, groups of about 100 rows.
std::vector<Row> Rows(int64_t n, int64_t firstId) {
    // The seed is fixed, so equal arguments give equal rows in equal order, which is what lets two
    // separate calls feed both engines. The code follows from the id, as id 10 gives 5,000,070,
    // and the lookups recompute it that way instead of keeping a table.
    std::vector<Row> rows;
    std::mt19937_64 random(22);
    for (int64_t i = 0; i < n; ++i)
        rows.push_back({firstId + i, 5000000 + (firstId + i) * 7, (firstId + i) % 3001,
                        "Hospede " + std::to_string(random() % 1000000)});
    // Draws from the generator after all the names have, so a change in how names are made also
    // changes the order of insertion.
    std::shuffle(rows.begin(), rows.end(), random);
    return rows;
}

// The ids lie between 1 and kRows, so each one exists after the bulk insert and a miss is an
// error. Repeats are possible and count as separate lookups.
std::vector<int64_t> LookupIds() {
    std::vector<int64_t> ids;
    std::mt19937_64 random(7);
    for (int64_t i = 0; i < kLookups; ++i) ids.push_back(1 + static_cast<int64_t>(random() % kRows));
    return ids;
}

// ---------------------------------------------------------------- ours

class Ours {
public:
    Ours() {
        // The order is fixed: the file name is set first, the database is created and connected,
        // and then the cursor creates its table and opens it.
        session_.Settings().FileName = path_;
        session_.CreateDatabase();
        session_.ConnectFile(session_.Settings());
        TVRDFieldDefs fields;
        test::AddFields(fields, {{"ID", DataType::Integer},
                                 {"CODE", DataType::Integer},
                                 {"GRP", DataType::Integer},
                                 {"NAME", DataType::String, 40}});
        TVRDIndexDefs indexes;
        test::AddIndexDef(indexes, "PK", "ID", true);
        TVRDConstraintDefs constraints;
        TVRDConstraintDefPrimary* primary = constraints.AddPrimaryKey();
        primary->SetName("C_PK$ID");
        // Ties the constraint to the index by name, so it has to equal the name given to
        // AddIndexDef above. Lookup uses the same name for searches by ID.
        primary->SetTargetName("PK");
        primary->Columns.emplace_back().SetFieldName("ID");
        cursor_ = std::make_unique<TestCursor>(&session_, "ROWS");
        cursor_->CreateTable(fields, indexes, constraints);
        cursor_->OpenTable();
    }
    ~Ours() {
        // The cursor holds a pointer to the session, so it goes before the disconnect. Left to the
        // implicit member destruction, it would be destroyed after it.
        cursor_.reset();
        session_.Disconnect();
    }

    void Insert(const Row& row) {
        // The field numbers 0 to 3 follow the order of the AddFields list in the constructor.
        // There is no transaction here: the caller decides whether a post belongs to a larger
        // transaction or commits by itself.
        cursor_->BeginInsert();
        cursor_->SetInt(0, row.id);
        cursor_->SetInt(1, row.code);
        cursor_->SetInt(2, row.group);
        cursor_->SetText(3, row.name);
        cursor_->PostRecord();
    }
    void AddIndex(const std::string& name, const std::string& field, bool unique) {
        TVRDIndexDef def;
        def.SetName(name);
        def.SetColumns({field}, {""}, {""});
        def.Unique = unique;
        cursor_->AddIndex(def);
        // Lookup finds an index through the cursor's IndexDefs, so the definitions are reloaded to
        // include the new one. The cached trees are dropped as well, and the next Lookup of each
        // name fetches its tree again.
        cursor_->ReloadIndexDefs();
        trees_.clear();
    }
    // The record whose field holds value, through the index; false when none.
    // The index is found by name once, as a prepared statement finds it.
    bool Lookup(const std::string& index, int32_t fieldNo, int64_t value) {
        // A reference into the map: the first use of a name inserts a null pointer, and the
        // assignment below fills that same entry. Later lookups skip the search by name.
        TVRDIndex*& tree = trees_[index];
        if (tree == nullptr) {
            TVRDBaseIndexManager* indexes = cursor_->TableData->GetIndexManager();
            // The index must exist, because the result of FindIndexDef is used without a test.
            tree = indexes->GetIndex(cursor_->IndexDefs.FindIndexDef(index)->ObjectId);
        }
        const std::vector<TVRDRecordId> ids = test::IndexEntriesOf(tree, *cursor_, fieldNo, value);
        if (ids.empty()) return false;
        // Places the cursor on the found record by hand. Both end flags are cleared so that
        // kNavCurrent reads this record rather than seeing a cursor that stands before or after
        // the rows.
        cursor_->CurrentRecordId = ids.front();
        cursor_->BeforeFirst = cursor_->AfterLast = false;
        // Reads the record itself, not just the index entry, as the SQLite query also selects
        // table columns. Comparing the field turns an index entry that leads to the wrong record
        // into a miss.
        return cursor_->GetRecord(kNavCurrent) == kNavFound && cursor_->GetInt(fieldNo) == value;
    }

    TestSession& Session() { return session_; }
    void SetDurable(bool durable) {
        // The cast is unchecked and holds because this class opens its session on a disk file.
        static_cast<TVRDDiskDatabaseData*>(session_.GetDatabaseData())->DiskPageManager()->SetDurableCommits(durable);
    }
    int64_t FileSize() const { return static_cast<int64_t>(std::filesystem::file_size(path_)); }

private:
    // The order of these members matters: path_ is built from dir_, and destruction runs in
    // reverse, so the session is gone before the directory is.
    test::TempDir dir_;
    std::string path_ = dir_.File("bench.vrd");
    test::ScopedScanCursorFactory factory_;
    TestSession session_;
    std::unique_ptr<TestCursor> cursor_;
    // Borrowed pointers by index name; the map does not own the trees.
    std::map<std::string, TVRDIndex*> trees_;
};

void BM_OursTables(benchmark::State& state) {
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            // A fresh file for each run, built before the first timed step. The steps then build
            // on one another, so they can't be reordered: lookups need the rows and the indexes,
            // and the later inserts go into the filled table.
            Ours ours;
            const std::vector<Row> rows = Rows(kRows, 1);
            Time("bulk insert 300,000", [&] {
                ours.Session().StartTransaction();
                for (const Row& row : rows) ours.Insert(row);
                ours.Session().Commit(false);
            });
            // Built after the bulk insert, so that insert maintains just the primary key, while
            // the autocommit inserts further down maintain all three indexes.
            Time("two secondary indexes", [&] {
                ours.AddIndex("UCODE", "CODE", true);
                ours.AddIndex("IGRP", "GRP", false);
            });
            const std::vector<int64_t> ids = LookupIds();
            int64_t found = 0;
            Time("50,000 lookups by key, autocommit", [&] {
                // Lookup's bool adds 1 for a hit and 0 for a miss, so four passes over the ids
                // must reach 200,000.
                for (int64_t id : ids) found += ours.Lookup("PK", 0, id);
            });
            Time("50,000 lookups by key, one transaction", [&] {
                ours.Session().StartTransaction();
                for (int64_t id : ids) found += ours.Lookup("PK", 0, id);
                ours.Session().Commit(false);
            });
            Time("50,000 lookups by secondary index, autocommit", [&] {
                // Looks up the code that Rows gave this id, in field 1. The formula is repeated
                // here and in BM_SqliteTables and must stay equal to the one in Rows.
                for (int64_t id : ids) found += ours.Lookup("UCODE", 1, 5000000 + id * 7);
            });
            Time("50,000 lookups by secondary index, one transaction", [&] {
                ours.Session().StartTransaction();
                for (int64_t id : ids) found += ours.Lookup("UCODE", 1, 5000000 + id * 7);
                ours.Session().Commit(false);
            });
            if (found != 4 * kLookups) state.SkipWithError("a lookup missed");
            // Half the rows with the durable switch off, half with it on (the
            // default), each figure scaled to 1,000.
            const std::vector<Row> more = Rows(2 * kAutocommitInserts, kRows + 1);
            // The new ids start at 300,001, past the bulk rows, so neither the primary key nor the
            // unique code collides. The switch is changed outside the timed parts.
            ours.SetDurable(false);
            Time("1,000 autocommit inserts", [&] {
                for (int64_t i = 0; i < kAutocommitInserts; ++i) ours.Insert(more[i]);
            });
            ours.SetDurable(true);
            Time("1,000 autocommit inserts, durable", [&] {
                // Takes the second half of the rows; inserting the first half again would violate
                // the primary key.
                for (int64_t i = kAutocommitInserts; i < 2 * kAutocommitInserts; ++i) ours.Insert(more[i]);
            });
            FileSizes()["ours"] = ours.FileSize();
        }
    }
}
BENCHMARK(BM_OursTables)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---------------------------------------------------------------- SQLite

class Sqlite {
public:
    // A file of its own unless a path is given.
    explicit Sqlite(const char* journal, const std::string& path = {})
        : path_(path.empty() ? dir_.File("bench.db") : path) {
        sqlite3_open(path_.c_str(), &db_);
        // Must come before the journal mode and the table: SQLite can't change the page size of a
        // database in WAL mode, and creating the table fixes it.
        Exec("PRAGMA page_size=8192");
        Exec("PRAGMA cache_size=1000");
        Exec(std::string("PRAGMA journal_mode=") + journal);
        Exec("CREATE TABLE rows(id INTEGER PRIMARY KEY, code INTEGER, grp INTEGER, name TEXT NOT NULL)");
        // Statements are compiled against the schema, so they are prepared after the table exists.
        // They are compiled once and reused, which keeps parsing out of the timed loops.
        sqlite3_prepare_v2(db_, "INSERT INTO rows VALUES (?1, ?2, ?3, ?4)", -1, &insert_, nullptr);
        sqlite3_prepare_v2(db_, "SELECT id, code, grp, name FROM rows WHERE id = ?1", -1, &byId_, nullptr);
    }
    ~Sqlite() {
        // All statements must be finalized before sqlite3_close, which otherwise refuses to close.
        // byCode_ may still be null here, and finalizing a null statement does nothing.
        sqlite3_finalize(insert_);
        sqlite3_finalize(byId_);
        sqlite3_finalize(byCode_);
        sqlite3_close(db_);
    }
    void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
    void Insert(const Row& row) {
        sqlite3_bind_int64(insert_, 1, row.id);
        sqlite3_bind_int64(insert_, 2, row.code);
        sqlite3_bind_int64(insert_, 3, row.group);
        // SQLITE_STATIC hands over the pointer without a copy; the name belongs to the caller's
        // row, which outlives the step.
        sqlite3_bind_text(insert_, 4, row.name.c_str(), static_cast<int>(row.name.size()), SQLITE_STATIC);
        sqlite3_step(insert_);
        sqlite3_reset(insert_);
    }
    void PrepareCodeLookup() {
        // Kept out of the constructor so that the index on code exists when the query is planned.
        // Call it once per object, since a second call would overwrite the handle that the
        // destructor finalizes.
        sqlite3_prepare_v2(db_, "SELECT id, code, grp, name FROM rows WHERE code = ?1", -1, &byCode_, nullptr);
    }
    bool Lookup(sqlite3_stmt* statement, int64_t value) {
        sqlite3_bind_int64(statement, 1, value);
        // Ids start at 1, so the test on the first column holds for each real row.
        const bool found = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int64(statement, 0) > 0;
        // Resetting after each lookup ends the statement's implicit read transaction, so in
        // autocommit mode every lookup pays for its own. It is also required before the next bind.
        sqlite3_reset(statement);
        return found;
    }
    sqlite3_stmt* ById() const { return byId_; }
    sqlite3_stmt* ByCode() const { return byCode_; }
    int64_t FileSize() const { return static_cast<int64_t>(std::filesystem::file_size(path_)); }

private:
    test::TempDir dir_;
    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* byId_ = nullptr;
    sqlite3_stmt* byCode_ = nullptr;
};

void BM_SqliteTables(benchmark::State& state) {
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            Sqlite sqlite("DELETE");
            // Without syncs the autocommit inserts are the counterpart of ours with the durable
            // switch off. The setting belongs to the connection, so it is given after the
            // constructor has opened it.
            sqlite.Exec("PRAGMA synchronous=OFF");
            const std::vector<Row> rows = Rows(kRows, 1);
            Time("sqlite bulk insert 300,000", [&] {
                sqlite.Exec("BEGIN");
                for (const Row& row : rows) sqlite.Insert(row);
                sqlite.Exec("COMMIT");
            });
            Time("sqlite two secondary indexes", [&] {
                sqlite.Exec("CREATE UNIQUE INDEX ucode ON rows(code)");
                sqlite.Exec("CREATE INDEX igrp ON rows(grp)");
            });
            sqlite.PrepareCodeLookup();
            const std::vector<int64_t> ids = LookupIds();
            int64_t found = 0;
            Time("sqlite 50,000 lookups by key, autocommit", [&] {
                for (int64_t id : ids) found += sqlite.Lookup(sqlite.ById(), id);
            });
            Time("sqlite 50,000 lookups by key, one transaction", [&] {
                sqlite.Exec("BEGIN");
                for (int64_t id : ids) found += sqlite.Lookup(sqlite.ById(), id);
                sqlite.Exec("COMMIT");
            });
            Time("sqlite 50,000 lookups by secondary index, autocommit", [&] {
                for (int64_t id : ids) found += sqlite.Lookup(sqlite.ByCode(), 5000000 + id * 7);
            });
            Time("sqlite 50,000 lookups by secondary index, one transaction", [&] {
                sqlite.Exec("BEGIN");
                for (int64_t id : ids) found += sqlite.Lookup(sqlite.ByCode(), 5000000 + id * 7);
                sqlite.Exec("COMMIT");
            });
            if (found != 4 * kLookups) state.SkipWithError("a lookup missed");
            const std::vector<Row> more = Rows(kAutocommitInserts, kRows + 1);
            Time("sqlite 1,000 autocommit inserts", [&] {
                for (const Row& row : more) sqlite.Insert(row);
            });
            // Read while the connection is still open, after all inserts; destroying the object
            // removes its directory.
            FileSizes()["sqlite"] = sqlite.FileSize();
        }
    }
}
BENCHMARK(BM_SqliteTables)->Unit(benchmark::kMillisecond)->Iterations(1);

// SQLite's durable autocommit inserts, beside our durable ones.
void BM_SqliteDurableInserts(benchmark::State& state) {
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            for (const char* journal : {"WAL", "DELETE"}) {
                Sqlite sqlite(journal);
                // Set after the constructor, so the table is created under the default setting and
                // the timed inserts run with FULL.
                sqlite.Exec("PRAGMA synchronous=FULL");
                const std::vector<Row> more = Rows(kAutocommitInserts, 1);
                Time(std::string("sqlite 1,000 autocommit inserts, synchronous=FULL, ") + journal, [&] {
                    for (const Row& row : more) sqlite.Insert(row);
                });
            }
        }
    }
}
BENCHMARK(BM_SqliteDurableInserts)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---------------------------------------------------------------- processes

constexpr int kProcesses = 4;
// Multiplied by kProcesses this gives the 1,000 rows of the table, so each process has 250 rows to
// itself.
constexpr int kUpdatesEach = 250;

void BM_OursProcesses(benchmark::State& state) {
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            test::TempDir dir;
            const std::string path = dir.File("shared.vrd");
            {
                // The inner scope ends this session before the first helper attaches to the file
                // in multi mode.
                TestSession creator;
                creator.Settings().FileName = path;
                creator.CreateDatabase();
            }
            std::vector<std::unique_ptr<test::ChildProcess>> helpers;
            bool ready = true;
            for (int i = 0; i < kProcesses; ++i) {
                // The helpers are driven by text requests, and a call returns their answer. The
                // chain with && stops at the first failure, so a helper that could not attach gets
                // no further requests.
                auto& h = *helpers.emplace_back(std::make_unique<test::ChildProcess>(ENGINE_HELPER_PATH));
                // Polls of 2 ms: the table lock manager pauses half the
                // delay plus a random part of the other half, so a 1 ms
                // delay would not pause at all and 100,000 tries would end
                // within a second or so, less than a contended commit of
                // another helper can hold the write lock under load.
                ready = ready && h.Call("retry 100000 2") == "ok" &&
                        h.Call("attach " + path + " multi", 60000).starts_with("ok");
                // The first helper creates and fills the table and commits, and its calls return
                // before the next helper is started. The others can therefore simply open the
                // table.
                if (i == 0) {
                    ready = ready && h.Call("createrooms ROOMS", 60000) == "ok" &&
                            h.Call("opentable ROOMS", 60000) == "ok" && h.Call("begin") == "ok" &&
                            h.Call("inserts 1 " + std::to_string(kProcesses * kUpdatesEach), 600000) == "ok" &&
                            h.Call("commit", 60000) == "ok";
                } else {
                    ready = ready && h.Call("opentable ROOMS", 60000) == "ok";
                }
            }
            if (!ready) {
                state.SkipWithError("the helpers could not open the table");
                return;
            }
            // Each helper's first answer other than "ok", with its request.
            std::vector<std::string> failures(kProcesses);
            Time("4 processes x 250 autocommit updates, durable", [&] {
                std::vector<std::thread> threads;
                // One thread per helper, since Call blocks until the answer arrives and a single
                // thread would run the updates one after another. The index is captured by value
                // because the loop variable moves on while the thread runs.
                for (int i = 0; i < kProcesses; ++i)
                    threads.emplace_back([&, i] {
                        for (int u = 0; u < kUpdatesEach; ++u) {
                            // Splits the ids into separate ranges: helper 0 has 1 to 250 and
                            // helper 3 has 751 to 1,000. For i = 2 and u = 3 the id is 504. The
                            // processes thus compete for locks and commits, not for the same row.
                            const int64_t id = i * kUpdatesEach + u + 1;
                            const std::string request = "update " + std::to_string(id) + " " + std::to_string(u % 7);
                            const auto start = std::chrono::steady_clock::now();
                            const std::string answer = helpers[i]->Call(request, 600000);
                            // A thread writes to its own element of failures, so no lock is
                            // needed. It keeps the first failure and goes on with its remaining
                            // updates.
                            if (answer != "ok" && failures[i].empty()) {
                                const double seconds =
                                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                                failures[i] = "helper " + std::to_string(i) + ": " + request + ": " + answer +
                                              " after " + std::to_string(seconds) + " s";
                            }
                        }
                    });
                // The join is inside the timed part, so the figure is the time until the slowest
                // helper is done. It also makes the failures readable from this thread.
                for (std::thread& t : threads) t.join();
            });
            for (const std::string& failure : failures) {
                if (failure.empty()) continue;
                std::fprintf(stderr, "%s\n", failure.c_str());
                state.SkipWithError("an update failed");
            }
            // The helpers let go of the file before its size is taken and the directory is
            // removed.
            for (auto& h : helpers) h->Call("detach", 60000);
            FileSizes()["ours, 4 processes"] = static_cast<int64_t>(std::filesystem::file_size(path));
        }
    }
}
BENCHMARK(BM_OursProcesses)->Unit(benchmark::kMillisecond)->Iterations(1);

// Forked children, each with its own connection, start together on a pipe.
void BM_SqliteProcesses(benchmark::State& state) {
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            for (const char* journal : {"WAL", "DELETE"}) {
                test::TempDir dir;
                const std::string path = dir.File("shared.db");
                {
                    // The connection is closed at the end of this scope, before the forks, because
                    // a SQLite connection must not be carried into a child process. WAL mode is
                    // stored in the file, so the children open it in the same mode.
                    Sqlite setup(journal, path);
                    setup.Exec("BEGIN");
                    for (const Row& row : Rows(kProcesses * kUpdatesEach, 1)) setup.Insert(row);
                    setup.Exec("COMMIT");
                }
                int go[2];
                if (::pipe(go) != 0) {
                    state.SkipWithError("pipe");
                    return;
                }
                std::vector<pid_t> children;
                for (int i = 0; i < kProcesses; ++i) {
                    const pid_t pid = ::fork();
                    // The child leaves through ::_exit and so skips the destructors of the objects
                    // it inherited; the TempDir destructor must run in the parent alone. Buffered
                    // output copied by the fork is not written twice either.
                    if (pid == 0) {
                        ::close(go[1]);
                        sqlite3* db = nullptr;
                        sqlite3_open(path.c_str(), &db);
                        // Up to 600,000 ms of waiting for another process's lock; without a
                        // timeout a contended step would return SQLITE_BUSY at once and count as a
                        // failure.
                        sqlite3_busy_timeout(db, 600000);
                        // Synchronous is a setting of the connection, not of the file, so each
                        // child has to make it.
                        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
                        sqlite3_stmt* update = nullptr;
                        sqlite3_prepare_v2(db, "UPDATE rows SET grp = ?1 WHERE id = ?2", -1, &update, nullptr);
                        char byte = 0;
                        // Blocks until the parent writes, then takes one byte, leaving the rest
                        // for the other children. If the parent dies, the read returns 0 and the
                        // child reports failure.
                        int failed = ::read(go[0], &byte, 1) != 1;
                        for (int u = 0; u < kUpdatesEach; ++u) {
                            sqlite3_bind_int64(update, 1, u % 7);
                            sqlite3_bind_int64(update, 2, i * kUpdatesEach + u + 1);
                            // An UPDATE returns no rows, so SQLITE_DONE is the one good result.
                            // The flag collects over all updates and becomes the exit status.
                            failed |= sqlite3_step(update) != SQLITE_DONE;
                            sqlite3_reset(update);
                        }
                        sqlite3_finalize(update);
                        sqlite3_close(db);
                        ::_exit(failed);
                    }
                    children.push_back(pid);
                }
                ::close(go[0]);
                bool ok = true;
                Time(std::string("sqlite 4 processes x 250 autocommit updates, synchronous=FULL, ") + journal, [&] {
                    // One byte per child; the values don't matter. A child that is not yet reading
                    // finds its byte waiting in the pipe.
                    const char bytes[kProcesses] = {};
                    ok = ::write(go[1], bytes, kProcesses) == kProcesses;
                    for (pid_t pid : children) {
                        int status = 0;
                        ::waitpid(pid, &status, 0);
                        // The wait stands before this test, so every child is waited for even
                        // after one has failed. A child ended by a signal fails WIFEXITED and
                        // counts as an error.
                        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
                    }
                });
                ::close(go[1]);
                if (!ok) state.SkipWithError("an update failed");
            }
        }
    }
}
BENCHMARK(BM_SqliteProcesses)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Ratios(benchmark::State& state) {
    for (auto _ : state) {
    }
    std::printf("\nmedians of %d runs; ratio = ours / SQLite (below 1: ours faster)\n", kRuns);
    std::printf("%-52s %10s %10s %8s\n", "measurement", "ours s", "sqlite s", "ratio");
    auto line = [&](const std::string& label, const std::string& ours, const std::string& sqlite) {
        // A negative median stands for a measurement without samples, as when a filter left out
        // one engine. The line is then omitted rather than printed with a false ratio.
        const double a = MedianOf(ours), b = MedianOf(sqlite);
        if (a < 0 || b < 0) return;
        // Ours over SQLite, the reverse of the ratio in bench_disk_pages.cpp: 2 s against 4 s
        // prints 0.50 and means ours is faster.
        std::printf("%-52s %10.3f %10.3f %8.2f\n", label.c_str(), a, b, a / b);
    };
    for (const auto& [name, runs] : Figures()) {
        // What remains pairs up by the "sqlite " prefix alone. The durable figures are left out
        // because each is compared with two journal modes, and the lines after the loop name those
        // pairs.
        if (name.starts_with("sqlite") || name.find("durable") != std::string::npos) continue;
        line(name == "1,000 autocommit inserts" ? name + ", no sync / synchronous=OFF" : name, name, "sqlite " + name);
    }
    // These strings repeat the names passed to Time. A spelling that differs finds no samples, and
    // the line disappears without a message.
    line("1,000 autocommit inserts, durable / FULL, WAL", "1,000 autocommit inserts, durable",
         "sqlite 1,000 autocommit inserts, synchronous=FULL, WAL");
    line("1,000 autocommit inserts, durable / FULL, DELETE", "1,000 autocommit inserts, durable",
         "sqlite 1,000 autocommit inserts, synchronous=FULL, DELETE");
    line("4 processes x 250 autocommit updates / FULL, WAL", "4 processes x 250 autocommit updates, durable",
         "sqlite 4 processes x 250 autocommit updates, synchronous=FULL, WAL");
    line("4 processes x 250 autocommit updates / FULL, DELETE", "4 processes x 250 autocommit updates, durable",
         "sqlite 4 processes x 250 autocommit updates, synchronous=FULL, DELETE");
    std::printf(
        "SQLite's durable commit is atomic; ours detects an unfinished commit and flags the file for repair.\n");
    std::printf("Ours run through the test cursor, without the SQL layer; SQLite's include its SQL statements.\n");
    for (const auto& [name, bytes] : FileSizes())
        std::printf("file size %-8s %lld bytes\n", name.c_str(), (long long)bytes);
}
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
}  // namespace vrd
