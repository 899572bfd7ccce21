// Hotel-shaped SQL workloads on our engine and on SQLite 3, in one run on
// one machine, so that every ratio compares like with like.
//
// One seed makes the rows and the random keys; both engines get the same
// statements (ours through one prepared query dataset per statement text
// with ":name" parameters, SQLite through prepared statements with bound
// parameters), the same transaction boundaries and files in the same
// folder. Every workload hashes what it returns (sorted where the order is
// not fixed), or for changes the affected counts and a checksum query
// afterwards; the two engines' hashes must agree.
//
// Usage: sql_workloads [--rows N] [--runs K] [--dir PATH]
// Prints "item ours_ms sqlite_ms ratio result" (tab-separated) and one
// line per item with the medians of K runs; lines starting with "#" give
// the details. Exits 1 when any item is DIFFERENT (or failed), 2 on a usage
// error; never because of a time.
//
// The writers of W8 are this program started again by exec:
//   sql_workloads --writer ours|sqlite FILE P
// It opens FILE, says "ready", waits for a byte on standard input, runs its
// 250 updates and prints "done START_NS END_NS SLOWEST_NS FAILURES".

#include <sqlite3.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/engine_start.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/local_session.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/file/disk_page_manager.h"
#include "platform/data/field.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// std::mt19937_64 is fixed by the C++ standard, so one seed and one row count give the same rows
// and keys in each run and for both engines.
constexpr uint64_t kSeed = 37;
// Room codes run from 1 to this count. W8's check query spells the limit out as 200, so the two
// must change together.
constexpr int32_t kRooms = 200;
// W7a inserts rooms from 1001 and W7b from 2001, so more than 1000 inserts here would make the
// ranges overlap and break the primary key of APART.
constexpr int32_t kCommitInserts = 1000;
constexpr int32_t kWriters = 4;
// Four writers of 250 updates make 1000 flips over 200 rooms, exactly five per room. See
// WriterRoom before changing any of these counts.
constexpr int32_t kWriterUpdates = 250;
constexpr const char* kPassword = "segredo37";

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// On Linux the steady clock is one monotonic clock for the whole machine, so RunWriters may
// compare values that came from different processes.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- rows

struct Guest {
    int32_t cod;
    std::string nome, cidade;
    int32_t saldo;
};

// hosp refers to a Guest's cod (1 to n) and apart to a room (1 to kRooms), so the joins find a
// partner for each stay. entrada is a day number from 0 to 3649.
struct Stay {
    int32_t cod, hosp, apart, entrada, valor;
};

// The rows to load and the keys to ask for, made once and then only read. Param points into the
// strings held here, so the data must outlive the calls that use it.
struct HotelData {
    int32_t n = 0;
    std::vector<Guest> guests;
    std::vector<Stay> stays;
    std::vector<int32_t> lookupCodes, updateCodes;
    std::vector<std::string> lookupNames;
    struct Range {
        int32_t apart, from, to;
    };
    std::vector<Range> ranges;
};

// The order of the draws is part of the data: one more or one fewer call of below shifts every
// value after it. Initialisers inside braces are evaluated from left to right, so the draws within
// one row have a fixed order too.
HotelData MakeData(int32_t n) {
    std::mt19937_64 rng(kSeed);
    // A plain remainder gives the same numbers with every standard library, which
    // std::uniform_int_distribution does not promise. The result lies in 0 to limit - 1, so codes
    // that start at 1 add 1.
    auto below = [&](int64_t limit) { return static_cast<int32_t>(rng() % static_cast<uint64_t>(limit)); };
    HotelData d;
    d.n = n;
    char text[32];
    for (int32_t i = 1; i <= n; ++i) {
        // The name has 16 characters and fits VARCHAR(20). Two guests may draw the same number, so
        // NOME is not unique.
        std::snprintf(text, sizeof text, "HOSPEDE %08d", below(100000000));
        // The name is copied out before the next snprintf overwrites the shared buffer.
        std::string nome = text;
        std::snprintf(text, sizeof text, "CIDADE %03d", below(500));
        d.guests.push_back({i, std::move(nome), text, below(100000)});
    }
    for (int32_t i = 1; i <= 2 * n; ++i) d.stays.push_back({i, 1 + below(n), 1 + below(kRooms), below(3650), below(50000)});
    // The division drops the remainder: 100000 guests give 25000 lookups, and the least allowed
    // count of 40 gives 10. Codes may repeat.
    for (int32_t i = 0; i < n / 4; ++i) d.lookupCodes.push_back(1 + below(n));
    // Names are taken from existing guests, so each lookup finds at least one row.
    for (int32_t i = 0; i < n / 4; ++i) d.lookupNames.push_back(d.guests[static_cast<size_t>(below(n))].nome);
    for (int32_t i = 0; i < 1000; ++i) {
        const int32_t apart = 1 + below(kRooms), from = below(3650);
        // BETWEEN includes both ends, so a range covers 61 days. With 100000 guests a room has
        // about 1000 stays over 3650 days, which gives some 17 rows per query. A range that runs
        // past day 3649 just finds fewer.
        d.ranges.push_back({apart, from, from + 60});
    }
    // A code drawn twice is updated twice: its SALDO grows by 2 and it counts twice in the
    // affected total.
    for (int32_t i = 0; i < n / 10; ++i) d.updateCodes.push_back(1 + below(n));
    return d;
}

// ---------------------------------------------------------------- hashes

std::string NumberText(double v) {
    // Gives a number one spelling whatever type an engine returns it in: 42 and 42.0 both become
    // "42", and 2.5 stays "2.5". The limit of 1e15 keeps the cast in range and below the point
    // where a double no longer holds each whole number. NaN and infinity fail the test and go to
    // the second format.
    char text[40];
    if (std::floor(v) == v && std::fabs(v) < 1e15)
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    else
        std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// FNV-1a over the rows of each result, in their order or sorted.
class Hash {
public:
    void Add(std::string_view bytes) {
        // The loop variable is unsigned so that bytes from 0x80 up are not sign-extended before
        // the xor. The product wraps modulo 2^64, as FNV-1a wants.
        for (unsigned char c : bytes) value_ = (value_ ^ c) * 1099511628211ull;
        // The closing 0xFF marks where a value ends, so "ab" then "c" hashes differently from "a"
        // then "bc". That byte does not occur in UTF-8 text.
        value_ = (value_ ^ 0xFF) * 1099511628211ull;
    }
    void AddNumber(int64_t v) { Add(std::to_string(v)); }
    void AddRows(std::vector<std::string>& rows, bool sort) {
        // Sorts the caller's vector in place. A caller passes true where SQL leaves the order
        // open, and false where the order belongs to the result.
        if (sort) std::sort(rows.begin(), rows.end());
        for (const std::string& row : rows) Add(row);
        // The end mark makes an empty result count as well: a row in the first of two results
        // hashes differently from the same row in the second.
        Add("end");
    }
    uint64_t Value() const { return value_; }

private:
    uint64_t value_ = 14695981039346656037ull;
};

// One SQL value, either a number or a text. The constructors are implicit so that a braced list
// such as {g.cod, g.nome} becomes Params.
struct Param {
    Param(int32_t v) : number(v) {}  // NOLINT: the lists read as SQL values
    // Keeps only the address, so the string must live until the Exec or Select call has returned.
    // An empty string is still a text, because the pointer is what tells the two kinds apart.
    Param(const std::string& v) : text(&v) {}
    int32_t number = 0;
    const std::string* text = nullptr;
};
using Params = std::vector<Param>;

// ---------------------------------------------------------------- ours

class Ours {
public:
    // A multi-user disk database as "vrdtool create" makes one: pages of
    // 8,112 bytes, 8 per extent, 500 connections, cipher 0 under a password.
    static void Create(const std::string& file, const std::string& password) {
        // The creator is a separate object that is gone when this returns. The constructor below
        // then opens the file under a name of its own.
        vrd::TVRDDatabase creator(nullptr);
        creator.SilentMode = true;
        creator.SetDatabaseName("SQLBENCH_CREATE");
        creator.SetDatabaseFileName(file);
        creator.PageSize = 8112;
        creator.PagesPerExtent = 8;
        creator.MaxConnections = 500;
        creator.Password = password;
        creator.CipherId = 0;
        creator.CreateDatabase();
    }

    Ours(const std::string& file, const std::string& password) {
        static int opened = 0;
        // Queries find their database by name, so each opened object in the process gets a new
        // one: SQLBENCH1, SQLBENCH2 and so on. The counter has no lock and expects a single
        // thread.
        name_ = "SQLBENCH" + std::to_string(++opened);
        db_ = std::make_unique<vrd::TVRDDatabase>(nullptr);
        db_->SilentMode = true;
        db_->SetDatabaseName(name_);
        db_->SetDatabaseFileName(file);
        db_->Password = password;
        db_->MultiUser = true;
        db_->Open();
    }
    ~Ours() {
        // The destructor's body runs before the members are destroyed, so without this line the
        // prepared queries would still exist while the database closes.
        queries_.clear();
        db_->Close();
    }
    // Lets the workload templates choose at compile time between the two SQL dialects and leave
    // out what only one engine has.
    static constexpr bool kOurs = true;

    void Begin() { db_->StartTransaction(); }
    void Commit() { db_->Commit(); }
    void SetDurable(bool durable) {
        // The switch for durable commits belongs to the disk storage, so any other kind of storage
        // is refused with an exception, not silently timed with the wrong setting.
        auto* storage = dynamic_cast<vrd::TVRDDiskDatabaseData*>(db_->EngineSession()->GetStorage());
        if (storage == nullptr) throw std::runtime_error("not a disk database");
        storage->DiskPageManager()->SetDurableCommits(durable);
    }

    int64_t Exec(const std::string& text, const Params& params = {}) {
        vrd::TVRDQuery& q = Query(text, false, params);
        q.ExecSQL();
        return q.RowsAffected();
    }
    // Turns each row into one line of text with tabs between the columns, in the same form as
    // Sqlite::Select. The hashes can agree only while both build their lines alike, so a change of
    // format here must be made there too.
    void Select(const std::string& text, const Params& params, bool sort, Hash& hash, bool live = false) {
        vrd::TVRDQuery& q = Query(text, live, params);
        q.Open();
        rows_.clear();
        std::string row;
        for (q.First(); !q.Eof(); q.Next()) {
            row.clear();
            for (int i = 0; i < q.FieldCount(); ++i) {
                const vrd::data::TField& f = q.Fields(i);
                if (i > 0) row += '\t';
                // The mark for null keeps it apart from an empty string. Every type IsText does
                // not name goes through AsFloat and NumberText, as the numeric columns do on the
                // SQLite side.
                if (f.IsNull())
                    row += "\\N";
                else if (IsText(f.DataType()))
                    row += f.AsString();
                else
                    row += NumberText(f.AsFloat());
            }
            rows_.push_back(row);
        }
        // Closes the result but leaves the prepared query in queries_ for the next call with the
        // same text.
        q.Close();
        hash.AddRows(rows_, sort);
    }

private:
    static bool IsText(vrd::rtl::TFieldType type) {
        using vrd::rtl::TFieldType;
        return type == TFieldType::ftString || type == TFieldType::ftFixedChar || type == TFieldType::ftWideString ||
               type == TFieldType::ftMemo;
    }
    vrd::TVRDQuery& Query(const std::string& text, bool live, const Params& params) {
        // A live query and a plain one of the same text are separate entries, since RequestLive is
        // set only when the entry is made. W2a and W2c therefore never share a query.
        std::unique_ptr<vrd::TVRDQuery>& q = queries_[live ? "live:" + text : text];
        if (!q) {
            q = std::make_unique<vrd::TVRDQuery>(nullptr);
            q->SetDatabaseName(name_);
            q->RequestLive = live;
            q->SetSQLText(text);
            // Checked when the query is made, because the loop below assigns by position and
            // ignores the names. The values must come in the order in which the ":name" marks
            // stand in the text.
            if (q->Params().Count() != static_cast<int>(params.size()))
                throw std::runtime_error("parameter count of " + text);
            // Kept prepared, as SQLite's statements are.
            q->Prepare();
        }
        for (size_t i = 0; i < params.size(); ++i) {
            vrd::data::TParam& p = q->Params()[static_cast<int>(i)];
            if (params[i].text != nullptr)
                p.SetAsString(*params[i].text);
            else
                p.SetAsInteger(params[i].number);
        }
        return *q;
    }

    std::string name_;
    std::unique_ptr<vrd::TVRDDatabase> db_;
    std::map<std::string, std::unique_ptr<vrd::TVRDQuery>> queries_;
    // Reused by each Select, so its storage need not grow again for every query. Sqlite does the
    // same, which keeps this cost alike on both sides.
    std::vector<std::string> rows_;
};

// ---------------------------------------------------------------- SQLite

class Sqlite {
public:
    explicit Sqlite(const std::string& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open " + file);
        // SQLite takes a new page size only while the database is still empty, so this has to come
        // before the first CREATE TABLE. On a file that is already filled, as in a writer process,
        // it changes nothing.
        Run("PRAGMA page_size=8192");
        // A negative cache_size counts KiB, so this is a cache of about 8 MB.
        Run("PRAGMA cache_size=-8000");
        Run("PRAGMA journal_mode=DELETE");
        Run("PRAGMA synchronous=FULL");
        // In milliseconds: a statement that meets another process's lock retries for up to 20
        // seconds before it returns SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 20000);
    }
    ~Sqlite() {
        // sqlite3_close refuses to close while statements are open, so they go first. An entry
        // whose preparation failed holds null, which sqlite3_finalize ignores.
        for (auto& [text, statement] : statements_) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    static constexpr bool kOurs = false;

    void Begin() { Run("BEGIN"); }
    void Commit() { Run("COMMIT"); }
    // SQLite does not let this setting change inside a transaction, so call it only between Commit
    // and the next Begin.
    void SetDurable(bool durable) { Run(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF"); }

    int64_t Exec(const std::string& text, const Params& params = {}) {
        sqlite3_stmt* s = Bind(text, params);
        const int rc = sqlite3_step(s);
        // A statement must be reset before values can be bound to it again. The result of the step
        // is kept first, since the test below needs it.
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) Fail(text);
        // Meaningful only after INSERT, UPDATE or DELETE. After other statements SQLite still
        // reports the count of the last change, and the callers ignore it for CREATE.
        return sqlite3_changes(db_);
    }
    // SQLITE_BUSY after the busy timeout is a failure the writers count.
    int StepOnce(const std::string& text, const Params& params) {
        sqlite3_stmt* s = Bind(text, params);
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        return rc;
    }
    // The unnamed last parameter stands where Ours has its live flag, so that the templates can
    // call both classes alike.
    void Select(const std::string& text, const Params& params, bool sort, Hash& hash, bool = false) {
        sqlite3_stmt* s = Bind(text, params);
        rows_.clear();
        std::string row;
        int rc;
        // The loop ends on SQLITE_DONE and on an error alike, so the code is tested after it.
        // Otherwise a result cut short would be hashed as if it were whole.
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            row.clear();
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                if (i > 0) row += '\t';
                switch (sqlite3_column_type(s, i)) {
                    case SQLITE_NULL: row += "\\N"; break;
                    // Goes through double because Ours reads its numbers with AsFloat. Both then
                    // reach NumberText with the same kind of value.
                    case SQLITE_INTEGER: row += NumberText(static_cast<double>(sqlite3_column_int64(s, i))); break;
                    case SQLITE_FLOAT: row += NumberText(sqlite3_column_double(s, i)); break;
                    default: row += reinterpret_cast<const char*>(sqlite3_column_text(s, i)); break;
                }
            }
            rows_.push_back(row);
        }
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) Fail(text);
        hash.AddRows(rows_, sort);
    }
    void Run(const char* text) {
        if (sqlite3_exec(db_, text, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(text);
    }

private:
    [[noreturn]] void Fail(const std::string& text) {
        // The message is that of the connection's latest failure, so Fail has to be called before
        // another statement runs.
        throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + text);
    }
    sqlite3_stmt* Bind(const std::string& text, const Params& params) {
        // The reference points into the map, so a newly prepared statement is stored by the same
        // line that makes it. A text seen before skips the preparation.
        sqlite3_stmt*& s = statements_[text];
        if (s == nullptr && sqlite3_prepare_v2(db_, text.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail(text);
        for (size_t i = 0; i < params.size(); ++i) {
            // SQLite counts parameters from 1: params[0] is bound at 1. Names are numbered by
            // first appearance, so the order in the text decides here as well.
            const int at = static_cast<int>(i) + 1;
            // SQLITE_STATIC tells SQLite not to copy the bytes, so they must stay in place while
            // the statement runs. The address left behind afterwards is not read, because the next
            // call binds all values again before stepping.
            if (params[i].text != nullptr)
                sqlite3_bind_text(s, at, params[i].text->data(), static_cast<int>(params[i].text->size()),
                                  SQLITE_STATIC);
            else
                sqlite3_bind_int64(s, at, params[i].number);
        }
        return s;
    }

    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
    std::vector<std::string> rows_;
};

// ---------------------------------------------------------------- workloads

// One item's time and hash in one run of one engine.
struct Measure {
    double ms = 0;
    uint64_t hash = 0;
    // Not empty when the item failed; ms and hash then say nothing.
    std::string failure;
};
using RunFigures = std::map<std::string, Measure>;

// Runs one item: its time, its hash, or the failure's message.
void Item(RunFigures& out, const std::string& item, const std::function<void(Hash&)>& work, double divisor = 1) {
    Hash hash;
    // All of work is timed, with any check queries and hashing inside it. What should stay out of
    // the time must happen before Item is called.
    const auto start = Clock::now();
    try {
        work(hash);
    } catch (const std::exception& e) {
        // A failure ends only this item, and the caller goes on with the next one. Series later
        // picks the message up.
        out[item].failure = e.what();
        return;
    }
    // W7 passes its number of inserts as the divisor, so 500 ms for 1000 commits is stored as 0.5.
    out[item].ms = MsSince(start) / divisor;
    out[item].hash = hash.Value();
}

// Each query returns a single row, so no sorting is needed. A missing row shows in COUNT and a
// lost or doubled update of SALDO in its SUM.
template <typename Engine>
void Checksums(Engine& e, Hash& hash) {
    e.Select("SELECT COUNT(*), SUM(SALDO), MIN(NOME), MAX(CIDADE) FROM HOSPEDE", {}, false, hash);
    e.Select("SELECT COUNT(*), SUM(VALOR), SUM(HOSP), SUM(APART), SUM(ENTRADA) FROM ESTADIA", {}, false, hash);
    e.Select("SELECT COUNT(*), SUM(CAT), SUM(COD) FROM APART", {}, false, hash);
}

// The tables are made outside Item, so their creation is not timed and an error there ends the
// program instead of marking an item. The dialects differ in the primary key. In SQLite an INTEGER
// PRIMARY KEY is the row id itself and needs no separate index.
template <typename Engine>
void W1(Engine& e, const HotelData& d, RunFigures& out, const std::string& prefix) {
    if constexpr (Engine::kOurs) {
        e.Exec("CREATE TABLE HOSPEDE (COD INTEGER, NOME VARCHAR(20), CIDADE VARCHAR(12), SALDO INTEGER, "
               "PRIMARY KEY PK_HOSPEDE (COD))");
        e.Exec("CREATE TABLE APART (COD INTEGER, CAT INTEGER, SITUACAO VARCHAR(10), PRIMARY KEY PK_APART (COD))");
        e.Exec("CREATE TABLE ESTADIA (COD INTEGER, HOSP INTEGER, APART INTEGER, ENTRADA INTEGER, VALOR INTEGER, "
               "PRIMARY KEY PK_ESTADIA (COD))");
    } else {
        e.Exec("CREATE TABLE HOSPEDE (COD INTEGER PRIMARY KEY, NOME VARCHAR(20), CIDADE VARCHAR(12), SALDO INTEGER)");
        e.Exec("CREATE TABLE APART (COD INTEGER PRIMARY KEY, CAT INTEGER, SITUACAO VARCHAR(10))");
        e.Exec("CREATE TABLE ESTADIA (COD INTEGER PRIMARY KEY, HOSP INTEGER, APART INTEGER, ENTRADA INTEGER, "
               "VALOR INTEGER)");
    }
    Item(out, prefix + "W1load", [&](Hash& hash) {
        // One transaction holds all inserts, 300200 of them with 100000 guests. Without it each
        // insert would commit, and sync, on its own.
        e.Begin();
        int64_t affected = 0;
        for (const Guest& g : d.guests)
            affected += e.Exec("INSERT INTO HOSPEDE (COD, NOME, CIDADE, SALDO) VALUES (:c, :n, :d, :s)",
                               {g.cod, g.nome, g.cidade, g.saldo});
        // cod % 7 gives categories 0 to 6, the groups W4a counts. All rooms start as LIVRE, which
        // the checks of W7 and W8 rely on.
        for (int32_t cod = 1; cod <= kRooms; ++cod)
            affected += e.Exec("INSERT INTO APART (COD, CAT, SITUACAO) VALUES (:c, :t, 'LIVRE')", {cod, cod % 7});
        for (const Stay& s : d.stays)
            affected += e.Exec(
                "INSERT INTO ESTADIA (COD, HOSP, APART, ENTRADA, VALOR) VALUES (:c, :h, :a, :e, :v)",
                {s.cod, s.hosp, s.apart, s.entrada, s.valor});
        e.Commit();
        hash.AddNumber(affected);
        Checksums(e, hash);
    });
    // The indexes are built on filled tables, so loading and indexing are timed apart. W2 searches
    // by NOME and W3 by APART and ENTRADA.
    Item(out, prefix + "W1index", [&](Hash& hash) {
        e.Exec("CREATE INDEX IX_NOME ON HOSPEDE (NOME)");
        e.Exec("CREATE INDEX IX_APART ON ESTADIA (APART, ENTRADA)");
        // 'HOSPEDE 5' sorts between 'HOSPEDE 49999999' and 'HOSPEDE 50000000', so this counts
        // roughly half of the guests.
        e.Select("SELECT COUNT(*) FROM HOSPEDE WHERE NOME >= 'HOSPEDE 5'", {}, false, hash);
    });
}

// A code finds at most one row and needs no sorting. Several guests can share a name, so those
// results are sorted before hashing.
template <typename Engine>
void W2Lookups(Engine& e, const HotelData& d, Hash& hash, bool live) {
    for (int32_t c : d.lookupCodes)
        e.Select("SELECT NOME, SALDO FROM HOSPEDE WHERE COD = :c", {c}, false, hash, live);
    for (const std::string& n : d.lookupNames)
        e.Select("SELECT COD FROM HOSPEDE WHERE NOME = :n", {n}, true, hash, live);
}

template <typename Engine>
void ReadWorkloads(Engine& e, const HotelData& d, RunFigures& out) {
    Item(out, "W2a", [&](Hash& hash) { W2Lookups(e, d, hash, false); });
    // The same lookups as W2a in one transaction. SQLite then holds its shared lock from the first
    // read to the commit instead of taking it anew for each statement.
    Item(out, "W2b", [&](Hash& hash) {
        e.Begin();
        W2Lookups(e, d, hash, false);
        e.Commit();
    });
    // SQLite has no live results, so Main sets this item against SQLite's W2a. The lookups must
    // stay the same as there for the hashes to match.
    if constexpr (Engine::kOurs) Item(out, "W2c", [&](Hash& hash) { W2Lookups(e, d, hash, true); });
    Item(out, "W3", [&](Hash& hash) {
        for (const HotelData::Range& r : d.ranges)
            e.Select("SELECT COD, VALOR FROM ESTADIA WHERE APART = :a AND ENTRADA BETWEEN :d AND :e",
                     {r.apart, r.from, r.to}, true, hash);
    });
    Item(out, "W4a", [&](Hash& hash) {
        e.Select("SELECT A.CAT, COUNT(*) AS N, SUM(E.VALOR) AS S FROM ESTADIA E JOIN APART A ON A.COD = E.APART "
                 "JOIN HOSPEDE H ON H.COD = E.HOSP WHERE H.SALDO > 50000 GROUP BY A.CAT",
                 {}, true, hash);
    });
    // The dialects differ only in TOP and LIMIT. COD as second key settles equal balances, so the
    // ten rows and their order are fixed and can be hashed unsorted.
    Item(out, "W4b", [&](Hash& hash) {
        if constexpr (Engine::kOurs)
            e.Select("SELECT TOP 10 COD, SALDO FROM HOSPEDE ORDER BY SALDO DESC, COD", {}, false, hash);
        else
            e.Select("SELECT COD, SALDO FROM HOSPEDE ORDER BY SALDO DESC, COD LIMIT 10", {}, false, hash);
    });
    // Each side picks about one guest in a hundred, and UNION drops repeated cities. At most 500
    // rows remain, however large the table is.
    Item(out, "W4c", [&](Hash& hash) {
        e.Select("SELECT CIDADE FROM HOSPEDE WHERE SALDO < 1000 UNION SELECT CIDADE FROM HOSPEDE WHERE SALDO > 99000",
                 {}, true, hash);
    });
    // The room board's shape: the stays of a few rooms joined to the guest
    // file on its key, a small outer side against a large indexed table.
    Item(out, "W4d", [&](Hash& hash) {
        // Takes the ten rooms 7, 27 and so on up to 187.
        for (int32_t room = 7; room <= kRooms; room += 20)
            e.Select("SELECT E.COD, H.NOME, H.SALDO FROM ESTADIA E JOIN HOSPEDE H ON H.COD = E.HOSP "
                     "WHERE E.APART = :a",
                     {room}, true, hash);
    });
    Item(out, "W5", [&](Hash& hash) {
        e.Select("SELECT APART, COUNT(*), SUM(VALOR), MIN(ENTRADA), MAX(ENTRADA) FROM ESTADIA GROUP BY APART "
                 "ORDER BY 3 DESC",
                 {}, false, hash);
    });
}

// The two parts are timed inside the item and stored under names of their own, without a hash.
// Main must therefore not compare hashes for them. The commit falls into neither part and is seen
// only in the time of W6.
template <typename Engine>
void W6(Engine& e, const HotelData& d, RunFigures& out, const std::string& prefix) {
    Item(out, prefix + "W6", [&](Hash& hash) {
        e.Begin();
        const auto start = Clock::now();
        int64_t updated = 0;
        for (int32_t c : d.updateCodes) updated += e.Exec("UPDATE HOSPEDE SET SALDO = SALDO + 1 WHERE COD = :c", {c});
        out[prefix + "W6update"].ms = MsSince(start);
        const auto deleteStart = Clock::now();
        // ENTRADA is spread over 0 to 3649, so this deletes about a tenth of the stays.
        const int64_t deleted = e.Exec("DELETE FROM ESTADIA WHERE ENTRADA < 365");
        out[prefix + "W6delete"].ms = MsSince(deleteStart);
        e.Commit();
        hash.AddNumber(updated);
        hash.AddNumber(deleted);
        Checksums(e, hash);
    });
}

// Autocommit inserts of new rooms from first on: milliseconds per commit.
template <typename Engine>
void W7(Engine& e, RunFigures& out, const std::string& item, int32_t first, bool durable) {
    e.SetDurable(durable);
    Item(
        out, item,
        [&](Hash& hash) {
            int64_t affected = 0;
            // There is no Begin here, so each insert is its own transaction. Codes from first on
            // must still be free, or the primary key refuses them.
            for (int32_t c = first; c < first + kCommitInserts; ++c)
                affected += e.Exec("INSERT INTO APART (COD, CAT, SITUACAO) VALUES (:c, 1, 'OCUPADO')", {c});
            hash.AddNumber(affected);
            // The loaded rooms are LIVRE, so at this point the query sees only the rooms W7 added:
            // 1000 after W7a and 2000 after W7b.
            e.Select("SELECT COUNT(*), SUM(COD) FROM APART WHERE SITUACAO = 'OCUPADO'", {}, false, hash);
        },
        kCommitInserts);
    // Item catches the exceptions of its work, so this is reached after a failed item too, and the
    // next workload starts with durable commits again.
    e.SetDurable(true);
}

// ---------------------------------------------------------------- W8

const char* kFlip =
    "UPDATE APART SET SITUACAO = CASE SITUACAO WHEN 'LIVRE' THEN 'OCUPADO' ELSE 'LIVRE' END WHERE COD = :c";

// Writer p starts at room p * 50 + 1 and wraps after 200: for p = 1, i = 149 gives room 200 and i
// = 150 gives room 1. In 250 steps a writer meets all rooms once and its first 50 twice. Those 50
// differ per writer, so each room is flipped 4 + 1 = 5 times.
int32_t WriterRoom(int32_t p, int32_t i) { return 1 + (p * 50 + i) % kRooms; }

// The writer process: see the head of the file.
int Writer(const std::string& engine, const std::string& file, int32_t p) {
    int64_t slowest = 0, failures = 0;
    std::string firstFailure;
    // One loop serves both engines. update returns an empty string on success and the message
    // otherwise, so a failed update is counted and the loop goes on.
    auto run = [&](auto& e, auto&& update) {
        std::printf("ready\n");
        // Output to a pipe is buffered. Without the flush the parent would wait for "ready" while
        // this process waits for its byte.
        std::fflush(stdout);
        char go;
        // End of input instead of a byte means the parent gave up, so the writer leaves with 1 and
        // changes nothing.
        if (read(0, &go, 1) != 1) return 1;
        const int64_t start = NowNs();
        for (int32_t i = 0; i < kWriterUpdates; ++i) {
            const int64_t t = NowNs();
            std::string failure = update(e, WriterRoom(p, i));
            // Time spent waiting for another writer's lock is part of the figure.
            slowest = std::max(slowest, NowNs() - t);
            if (!failure.empty()) {
                ++failures;
                if (firstFailure.empty()) firstFailure = failure;
            }
        }
        const int64_t end = NowNs();
        // The parent reads the answer as a single line, so a message with line breaks would be cut
        // at the first one.
        for (char& c : firstFailure)
            if (c == '\n' || c == '\t') c = ' ';
        std::printf("done %lld %lld %lld %lld %s\n", static_cast<long long>(start), static_cast<long long>(end),
                    static_cast<long long>(slowest), static_cast<long long>(failures), firstFailure.c_str());
        return 0;
    };
    if (engine == "ours") {
        // Declared before the database object so that it is destroyed after it, once the
        // connection has closed.
        vrd::ScopedEngine started;
        Ours e(file, "");
        return run(e, [](Ours& o, int32_t c) -> std::string {
            try {
                o.Exec(kFlip, {c});
                return "";
            } catch (const std::exception& x) {
                return x.what();
            }
        });
    }
    Sqlite e(file);
    return run(e, [](Sqlite& s, int32_t c) -> std::string {
        const int rc = s.StepOnce(kFlip, {c});
        return rc == SQLITE_DONE ? "" : std::string(sqlite3_errstr(rc));
    });
}

struct WriterFigures {
    double slowestMs = 0;
    int64_t failures = 0;
    std::string firstFailure;
};

// Starts the writers, lets them go together once all are ready, and gives
// the span from the first start to the last end in milliseconds.
double RunWriters(const std::string& self, const std::string& engine, const std::string& file,
                  WriterFigures& figures) {
    // in and out are named from the child's side: the parent writes to in and reads from out.
    struct Child {
        pid_t pid;
        FILE* out;
        int in;
    };
    std::vector<Child> children;
    for (int32_t p = 0; p < kWriters; ++p) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {
            // Makes the pipes the child's standard input and output. The original descriptors are
            // then closed, since the copies are all it needs.
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[0]);
            close(toChild[1]);
            close(fromChild[0]);
            close(fromChild[1]);
            const std::string number = std::to_string(p);
            execl(self.c_str(), self.c_str(), "--writer", engine.c_str(), file.c_str(), number.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the flushing of stdio, which would print
            // the parent's copied, still unwritten output a second time. The parent sees the
            // non-zero status.
            _exit(127);
        }
        close(toChild[0]);
        // Once the parent has dropped its own copy of the write end, the death of a child shows as
        // end of file and does not leave fgets waiting for good.
        close(fromChild[1]);
        children.push_back({pid, fdopen(fromChild[0], "r"), toChild[1]});
    }
    char line[4096];
    bool ready = true;
    for (Child& c : children)
        ready = ready && std::fgets(line, sizeof line, c.out) != nullptr && std::strncmp(line, "ready", 5) == 0;
    // All inputs are written and closed before any answer is read. Doing both in one loop would
    // run the writers one after another. It could also hang when not all are ready: later children
    // inherited the write ends for earlier ones, so an early child sees end of input only after
    // the later ones have left.
    for (Child& c : children) {
        if (ready && write(c.in, "g", 1) != 1) ready = false;
        close(c.in);
    }
    int64_t first = INT64_MAX, last = 0;
    bool done = ready;
    for (Child& c : children) {
        long long start = 0, end = 0, slowest = 0, failures = 0;
        int used = 0;
        // %n is not counted in the result, hence 4. It stores where the message begins, and the
        // blank before it also skips the line break when there is no message.
        if (std::fgets(line, sizeof line, c.out) == nullptr ||
            std::sscanf(line, "done %lld %lld %lld %lld %n", &start, &end, &slowest, &failures, &used) != 4) {
            done = false;
        } else {
            first = std::min<int64_t>(first, start);
            last = std::max<int64_t>(last, end);
            figures.slowestMs = std::max(figures.slowestMs, slowest / 1e6);
            figures.failures += failures;
            std::string message = line + used;
            while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
            if (figures.firstFailure.empty()) figures.firstFailure = message;
        }
        // Each child is waited for even after a bad answer, so none is left behind when the
        // exception is thrown below.
        std::fclose(c.out);
        int status = 0;
        waitpid(c.pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) done = false;
    }
    if (!done) throw std::runtime_error("a writer process did not finish its updates");
    // Nanoseconds to milliseconds. The span runs from the earliest start to the latest end, so it
    // includes any time in which only some writers were still busy.
    return (last - first) / 1e6;
}

template <typename Engine>
void W8(Engine& e, RunFigures& out, const std::string& self, const std::string& file, WriterFigures& figures) {
    double span = 0;
    Item(out, "W8", [&](Hash& hash) {
        span = RunWriters(self, Engine::kOurs ? "ours" : "sqlite", file, figures);
        // Five flips turn each room from LIVRE to OCUPADO in whatever order the writers came, so
        // the result is fixed as long as no update failed or was lost. The limit of 200 leaves out
        // the rooms added by W7.
        e.Select("SELECT COD, SITUACAO FROM APART WHERE COD <= 200 ORDER BY COD", {}, false, hash);
    });
    // The span of the writers' updates, not their start-up nor the check.
    if (out["W8"].failure.empty()) out["W8"].ms = span;
}

// ---------------------------------------------------------------- runs

struct Options {
    // The number of guests; there are twice as many stays. self is the program's own path, which
    // RunWriters starts again.
    int32_t rows = 100000;
    int32_t runs = 5;
    std::string dir;
    std::string self;
};

struct Details {
    // Each run overwrites the sizes, so those of the last run are printed. The writers' figures
    // gain one entry per run.
    uintmax_t oursBytes = 0, sqliteBytes = 0, encBytes = 0;
    std::vector<WriterFigures> oursWriters, sqliteWriters;
};

// W1 to W8 on one engine in one run, in this order (W2 to W5 read what W1
// wrote; W6 to W8 change it).
template <typename Engine>
void AllWorkloads(Engine& e, const HotelData& d, RunFigures& out, const std::string& self, const std::string& file,
                  std::vector<WriterFigures>& writers) {
    W1(e, d, out, "");
    ReadWorkloads(e, d, out);
    W6(e, d, out, "");
    W7(e, out, "W7a", 1001, true);
    W7(e, out, "W7b", 2001, false);
    // emplace_back returns the new entry, which W8 fills in place.
    W8(e, out, self, file, writers.emplace_back());
}

// One run of every workload on both engines, and the cipher items on ours.
void RunOnce(const Options& o, const HotelData& d, int run, RunFigures& ours, RunFigures& sqlite, RunFigures& enc,
             Details& details) {
    const std::string oursFile = o.dir + "/ours" + std::to_string(run) + ".vdb";
    const std::string sqliteFile = o.dir + "/sqlite" + std::to_string(run) + ".db";
    const std::string encFile = o.dir + "/cipher" + std::to_string(run) + ".vdb";
    // Leftovers of an earlier run would make the tables exist already. SQLite also looks for a
    // journal under this name, so an old one must not lie beside a new database. Removing a file
    // that is not there is no error.
    for (const std::string& f : {oursFile, sqliteFile, sqliteFile + "-journal", encFile}) fs::remove(f);
    {
        Ours::Create(oursFile, "");
        Ours e(oursFile, "");
        AllWorkloads(e, d, ours, o.self, oursFile, details.oursWriters);
    }
    // The size is taken after the block, when the destructor has closed the database.
    details.oursBytes = fs::file_size(oursFile);
    {
        Sqlite e(sqliteFile);
        AllWorkloads(e, d, sqlite, o.self, sqliteFile, details.sqliteWriters);
    }
    details.sqliteBytes = fs::file_size(sqliteFile);
    {
        // The cipher file goes through W1, W6 and W7a in the same order as the plain one. The
        // items left out before W7a only read, so the hashes can be compared with those of the
        // plain file.
        Ours::Create(encFile, kPassword);
        Ours e(encFile, kPassword);
        W1(e, d, enc, "Enc");
        W6(e, d, enc, "Enc");
        W7(e, enc, "EncW7a", 1001, true);
    }
    details.encBytes = fs::file_size(encFile);
    // Opening each file again: plain, and with its password.
    Item(enc, "EncOpenPlain", [&](Hash&) { Ours e(oursFile, ""); });
    Item(enc, "EncOpen", [&](Hash&) { Ours e(encFile, kPassword); });
    for (const std::string& f : {oursFile, sqliteFile, encFile}) fs::remove(f);
}

// Takes a copy because it sorts. An even count gives the mean of the middle two: 4, 1, 3, 2 gives
// 2.5. An empty list gives 0, which the report then shows as the ratio "-".
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string Fixed(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

std::string FileSystemName(const std::string& dir) {
    struct statfs s {};
    if (statfs(dir.c_str(), &s) != 0) return "unknown";
    switch (static_cast<unsigned long>(s.f_type)) {
        case 0xEF53: return "ext4";
        case 0x58465342: return "xfs";
        case 0x9123683E: return "btrfs";
        case 0x01021994: return "tmpfs";
        case 0x794C7630: return "overlayfs";
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(s.f_type));
            return text;
        }
    }
}

std::string FirstLineOf(const std::string& path, const std::string& prefix) {
    std::ifstream in(path);
    std::string line;
    // Expects lines of the form "key : value" and skips the colon and the blank after it. A file
    // that cannot be read, or has no such line, gives "unknown".
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Collected figures of one engine's item over the runs.
struct Series {
    std::vector<double> ms;
    std::vector<uint64_t> hashes;
    std::string failure;
    void Add(const RunFigures& figures, const std::string& item) {
        auto it = figures.find(item);
        if (it == figures.end()) return;
        if (!it->second.failure.empty()) {
            if (failure.empty()) failure = it->second.failure;
            return;
        }
        ms.push_back(it->second.ms);
        hashes.push_back(it->second.hash);
    }
};

bool Same(const Series& a, const Series& b, bool hashed) {
    // One failed run is enough to make the item DIFFERENT, even when the other runs agreed. An
    // item without any time is treated the same way.
    if (!a.failure.empty() || !b.failure.empty() || a.ms.empty() || b.ms.empty()) return false;
    if (!hashed) return true;
    // Each hash of both sides is compared with the first one, so the runs must agree among
    // themselves too. They all use the same data, so a difference from run to run is an error as
    // well.
    for (uint64_t h : a.hashes)
        if (h != a.hashes.front()) return false;
    for (uint64_t h : b.hashes)
        if (h != a.hashes.front()) return false;
    return true;
}

int Main(const Options& o) {
    const std::string load = LoadAverage();
    const HotelData d = MakeData(o.rows);
    std::vector<RunFigures> ours(static_cast<size_t>(o.runs)), sqlite(ours.size()), enc(ours.size());
    Details details;
    for (int run = 0; run < o.runs; ++run) {
        // Starts the engine anew for each run and ends it after RunOnce has closed its databases.
        vrd::ScopedEngine started;
        RunOnce(o, d, run, ours[static_cast<size_t>(run)], sqlite[static_cast<size_t>(run)],
                enc[static_cast<size_t>(run)], details);
    }

    std::vector<std::string> failures;
    bool allSame = true;
    std::printf("item\tours_ms\tsqlite_ms\tratio\tresult\n");
    // a is the item's ours side (ours with a cipher for the Enc lines), b the other.
    auto line = [&](const std::string& item, const Series& a, const Series& b, bool hashed) {
        const bool same = Same(a, b, hashed);
        // A single differing item turns the program's exit code to 1. The times have no part in
        // it.
        allSame = allSame && same;
        const double x = Median(a.ms), y = Median(b.ms);
        std::printf("%s\t%s\t%s\t%s\t%s\n", item.c_str(), Fixed(x).c_str(), Fixed(y).c_str(),
                    y > 0 ? Fixed(x / y).c_str() : "-", same ? "same" : "DIFFERENT");
        const bool enc = item.starts_with("Enc");
        if (!a.failure.empty()) failures.push_back(item + (enc ? " with cipher: " : " on ours: ") + a.failure);
        if (!b.failure.empty()) failures.push_back(item + (enc ? " without cipher: " : " on sqlite: ") + b.failure);
    };
    auto series = [](const std::vector<RunFigures>& runs, const std::string& item) {
        Series s;
        for (const RunFigures& r : runs) s.Add(r, item);
        return s;
    };
    for (const char* item : {"W1load", "W1index", "W2a", "W2b", "W2c", "W3", "W4a", "W4b", "W4c", "W4d", "W5", "W6",
                             "W6update", "W6delete", "W7a", "W7b", "W8"}) {
        const std::string name = item;
        const bool hashed = name != "W6update" && name != "W6delete";
        // W2c has no counterpart in SQLite and is set against its plain lookups, W2a.
        line(name, series(ours, name), series(sqlite, name == "W2c" ? "W2a" : name), hashed);
    }
    for (const char* item : {"W1load", "W1index", "W6", "W6update", "W6delete", "W7a"}) {
        const std::string name = item;
        const bool hashed = name != "W6update" && name != "W6delete";
        // Here the second column holds the figures of our engine without a cipher, not those of
        // SQLite.
        line("Enc" + name, series(enc, "Enc" + name), series(ours, name), hashed);
    }
    line("EncOpen", series(enc, "EncOpen"), series(enc, "EncOpenPlain"), false);

    for (const std::string& f : failures) std::printf("# failed: %s\n", f.c_str());
    std::printf("# rows: HOSPEDE %d, APART %d (+%d by W7), ESTADIA %d; runs %d, seed %llu\n", o.rows, kRooms,
                2 * kCommitInserts, 2 * o.rows, o.runs, static_cast<unsigned long long>(kSeed));
    std::printf("# ours: multi-user disk database, pages of 8112 bytes, 8 per extent, durable commits on (off in "
                "W7b); the page cache is a count of pages, min(1000, available memory / 64 KiB), about 8 MB at this "
                "page size, with no setting of its own\n");
    std::printf("# sqlite %s: page_size 8192, cache_size -8000, journal_mode DELETE, synchronous FULL (OFF in W7b), "
                "busy_timeout 20000\n",
                sqlite3_libversion());
    std::printf("# file sizes at the end of a run: ours %ju bytes, sqlite %ju bytes, ours with cipher (W1, W6, W7a) "
                "%ju bytes\n",
                details.oursBytes, details.sqliteBytes, details.encBytes);
    std::printf("# W6 is the whole transaction; W6update are its %d updates, W6delete its delete\n", o.rows / 10);
    std::printf("# W7a and W7b are milliseconds per commit of %d autocommit inserts. Both durable commits are "
                "atomic: SQLite's through its rollback journal, ours through its own beside "
                "the file (4 syncs: the journal, the marked header, the pages, the consistent header; the journal "
                "is then zeroed without one)\n",
                kCommitInserts);
    // Over all runs the slowest statement is the maximum, while the failures are added up. A
    // median span of 2000 ms for the 1000 updates gives 500 commits/s.
    auto writers = [&](const char* name, const std::vector<WriterFigures>& all, const Series& s) {
        WriterFigures worst;
        for (const WriterFigures& w : all) {
            worst.slowestMs = std::max(worst.slowestMs, w.slowestMs);
            worst.failures += w.failures;
            if (worst.firstFailure.empty()) worst.firstFailure = w.firstFailure;
        }
        const double median = Median(s.ms);
        std::printf("# W8 %s: %d processes x %d autocommit updates, %.1f commits/s (median span %.3f ms), slowest "
                    "statement %.3f ms, lock-timeout failures %lld in all runs%s%s\n",
                    name, kWriters, kWriterUpdates, median > 0 ? kWriters * kWriterUpdates / (median / 1000) : 0.0,
                    median, worst.slowestMs, static_cast<long long>(worst.failures),
                    worst.firstFailure.empty() ? "" : ", first: ", worst.firstFailure.c_str());
    };
    writers("ours", details.oursWriters, series(ours, "W8"));
    writers("sqlite", details.sqliteWriters, series(sqlite, "W8"));
    std::printf("# Enc lines: ours with cipher 0 and a password against ours without a cipher; EncOpen opens the "
                "file with its password against opening the plain file\n");
    utsname u{};
    uname(&u);
    std::printf("# machine: %s, %ld cores, %s %s; load average %s at the start, %s at the end\n",
                FirstLineOf("/proc/cpuinfo", "model name").c_str(), sysconf(_SC_NPROCESSORS_ONLN), u.sysname,
                u.release, load.c_str(), LoadAverage().c_str());
    std::printf("# files in %s on %s\n", o.dir.c_str(), FileSystemName(o.dir).c_str());
    return allSame ? 0 : 1;
}

int32_t NumberArg(const char* name, const char* text, int32_t low) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // An empty text has to be tested by itself, since strtol leaves end at its terminating zero. A
    // number too large for long comes back as the largest long and fails the range test. With at
    // most 10000000 guests, twice that many stays still fit int32_t.
    if (*text == '\0' || *end != '\0' || v < low || v > 10000000) {
        std::fprintf(stderr, "%s takes a number from %d to 10000000\n", name, low);
        std::exit(2);
    }
    return static_cast<int32_t>(v);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Checked before the options, because the option loop would reject "--writer" as a usage
        // error.
        if (argc == 5 && std::strcmp(argv[1], "--writer") == 0)
            return Writer(argv[2], argv[3], NumberArg("--writer", argv[4], 0));
        Options o;
        // The absolute path lets execl find the program however it was called, even by a bare name
        // found through PATH.
        o.self = fs::canonical("/proc/self/exe").string();
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            // Each option takes one value, so an option standing last is a usage error. The loop
            // body steps over the value itself.
            if (i + 1 >= argc || (arg != "--rows" && arg != "--runs" && arg != "--dir")) {
                std::fprintf(stderr, "usage: sql_workloads [--rows N] [--runs K] [--dir PATH]\n");
                return 2;
            }
            const char* value = argv[++i];
            if (arg == "--rows")
                o.rows = NumberArg("--rows", value, 40);
            else if (arg == "--runs")
                o.runs = NumberArg("--runs", value, 1);
            else
                o.dir = value;
        }
        bool madeDir = false;
        if (o.dir.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vrd-sql.XXXXXX";
            // mkdtemp replaces the six X in place, so it needs the string's own writable buffer,
            // and pattern then holds the real name.
            if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
            o.dir = pattern;
            madeDir = true;
        }
        fs::create_directories(o.dir);
        // canonical needs an existing path, so the folder is made first.
        o.dir = fs::canonical(o.dir).string();
        const int rc = Main(o);
        // Only a folder made here is removed. One given with --dir stays, without the database
        // files that RunOnce has removed.
        if (madeDir) fs::remove_all(o.dir);
        return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sql_workloads: %s\n", e.what());
        return 1;
    }
}
