// The fixed cost of one small statement: a point lookup by primary key on a
// disk table, run again and again with a new key, on our engine through one
// TVRDQuery and on SQLite 3 through one prepared statement, in one run on
// one machine.
//
// Items (microseconds per statement, the median of the runs):
//   prepared       ours: Prepare once, then Open / read / Close per key;
//                  SQLite: bind, sqlite3_step, sqlite3_reset; both outside
//                  a transaction (each statement checks the file afresh)
//   unprepared     ours: the query as an application without Prepare uses
//                  it (every Open lexes, parses and plans again); SQLite as
//                  above
//   transaction    the prepared lookups inside one transaction
//   written        the prepared lookups inside one transaction that first
//                  changed the table (an UPDATE of one row that leaves its
//                  value as it was)
//   name           the prepared lookup of the same rows by name through a
//                  non-unique index (`SELECT COD FROM HOSPEDE WHERE NOME =
//                  :n`), outside a transaction
//   nametransaction  the lookups by name inside one transaction
//   live           the prepared lookup by key through a live result
//                  (RequestLive), as an editing form opens it; SQLite as
//                  for prepared
//   livename       the lookup by name through a live result
//   update         a prepared UPDATE of one row by primary key
//                  (SALDO = SALDO + 1), run again with a new key, inside
//                  one transaction; the checksum adds the rows affected
//   insert         a prepared INSERT of one guest row (key, two texts, a
//                  number) into a table of its own made empty for the
//                  run, keys ascending, all in one transaction whose
//                  commit is counted too (a bulk load); the checksum adds
//                  the rows affected
//   range          the prepared stays of one room over 60 days (`SELECT
//                  COD, VALOR FROM ESTADIA WHERE APART = :a AND ENTRADA
//                  BETWEEN :d AND :e`, a range of the second column of
//                  the index on (APART, ENTRADA)), outside a transaction;
//                  a stays table of twice the rows over 200 rooms and ten
//                  years of days
//   join           the prepared stays of one room joined to their guests
//                  by the guests' key (`SELECT E.COD, H.NOME, H.SALDO FROM
//                  ESTADIA E JOIN HOSPEDE H ON H.COD = E.HOSP WHERE
//                  E.APART = :a`), outside a transaction
//
// Usage: sql_statement_cost [--rows N] [--lookups K] [--runs R] [--dir PATH]
//                           [--only ours|sqlite] [--item NAME]
// Prints "item ours_us sqlite_us ratio result" (tab-separated). --only runs
// one engine and --item one item (for a profiler: the lookups, ranges and
// joins run inside RunLookups, the updates inside RunUpdates, the inserts
// and their commit inside RunInserts, so `valgrind --tool=callgrind
// --toggle-collect='*RunLookups*'` counts the instructions of the statements
// alone). Exits 1 when the engines' results
// differ, 2 on a usage error; never because of a time.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/engine_start.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "platform/data/field.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What a measured item runs: the lookup by key, the lookup by name, the
// update by key or the insert of a new row.
enum class Kind { Key, Name, Update, Insert, Range, Join };

constexpr const char* kLookup = "SELECT NOME, SALDO FROM HOSPEDE WHERE COD = :c";
constexpr const char* kUpdate = "UPDATE HOSPEDE SET SALDO = SALDO + 1 WHERE COD = :c";
constexpr const char* kNameLookup = "SELECT COD FROM HOSPEDE WHERE NOME = :n";
constexpr const char* kTouch = "UPDATE HOSPEDE SET SALDO = SALDO WHERE COD = 1";
constexpr const char* kInsert = "INSERT INTO CARGA (COD, NOME, CIDADE, SALDO) VALUES (:c, :n, :d, :s)";
constexpr const char* kRange = "SELECT COD, VALOR FROM ESTADIA WHERE APART = :a AND ENTRADA BETWEEN :d AND :e";
constexpr const char* kJoin =
    "SELECT E.COD, H.NOME, H.SALDO FROM ESTADIA E JOIN HOSPEDE H ON H.COD = E.HOSP WHERE E.APART = :a";
constexpr const char* kLoadTable =
    "CREATE TABLE CARGA (COD INTEGER, NOME VARCHAR(20), CIDADE VARCHAR(12), SALDO INTEGER, PRIMARY KEY PK_CARGA "
    "(COD))";

std::string TownName(int32_t cod) { return "CIDADE " + std::to_string(cod * 31 % 500); }

struct Options {
    int32_t rows = 20000;
    int32_t lookups = 20000;
    int32_t runs = 3;
    std::string dir;
    std::string only;
    std::string item;
};

std::string GuestName(int32_t cod) { return "HOSPEDE " + std::to_string(cod * 7919 % 100000000); }

// The stays: twice as many as the guests, each of a guest and a room, a
// day of entry and a value, drawn from its key alone so that both engines
// hold the same rows.
constexpr int32_t kRooms = 200;
struct Stay {
    int32_t cod, hosp, apart, entrada, valor;
};
Stay StayOf(int32_t cod, int32_t guests) {
    uint64_t x = static_cast<uint64_t>(cod) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return {cod, 1 + static_cast<int32_t>(x % static_cast<uint64_t>(guests)),
            1 + static_cast<int32_t>((x >> 20) % kRooms), static_cast<int32_t>((x >> 28) % 3650),
            static_cast<int32_t>((x >> 40) % 50000)};
}
// The values of one range or join statement, drawn from a lookup key.
struct RangeValues {
    int32_t apart, from, to;
};
RangeValues RangeOf(int32_t key) {
    const int32_t from = key * 37 % 3650;
    return {1 + key % kRooms, from, from + 60};
}

// The sum of the keys and balances read: both engines must agree.
struct Checksum {
    int64_t value = 0;
    void Add(int32_t cod, const std::string& nome, int64_t saldo) {
        value = value * 31 + cod + saldo + static_cast<int64_t>(nome.size());
    }
    // A row of a result without an order: its place does not count.
    void AddUnordered(int64_t cod, const std::string& nome, int64_t saldo) {
        value += (cod * 1000003 + saldo) * 31 + static_cast<int64_t>(nome.size());
    }
};

class Ours {
public:
    Ours(const std::string& file, bool create) {
        if (create) {
            vrd::TVRDDatabase creator(nullptr);
            creator.SilentMode = true;
            creator.SetDatabaseName("COST_CREATE");
            creator.SetDatabaseFileName(file);
            creator.PageSize = 8112;
            creator.PagesPerExtent = 8;
            creator.MaxConnections = 500;
            creator.CreateDatabase();
        }
        db_ = std::make_unique<vrd::TVRDDatabase>(nullptr);
        db_->SilentMode = true;
        db_->SetDatabaseName("COST");
        db_->SetDatabaseFileName(file);
        db_->MultiUser = true;
        db_->Open();
    }
    ~Ours() {
        lookup_.reset();
        db_->Close();
    }

    void Fill(int32_t rows) {
        Exec("CREATE TABLE HOSPEDE (COD INTEGER, NOME VARCHAR(20), SALDO INTEGER, PRIMARY KEY PK_HOSPEDE (COD))");
        vrd::TVRDQuery insert(nullptr);
        insert.SetDatabaseName("COST");
        insert.SetSQLText("INSERT INTO HOSPEDE (COD, NOME, SALDO) VALUES (:c, :n, :s)");
        insert.Prepare();
        db_->StartTransaction();
        for (int32_t cod = 1; cod <= rows; ++cod) {
            insert.Params()[0].SetAsInteger(cod);
            insert.Params()[1].SetAsString(GuestName(cod));
            insert.Params()[2].SetAsInteger(cod % 1000);
            insert.ExecSQL();
        }
        db_->Commit();
        Exec("CREATE INDEX IX_NOME ON HOSPEDE (NOME)");
        Exec(
            "CREATE TABLE ESTADIA (COD INTEGER, HOSP INTEGER, APART INTEGER, ENTRADA INTEGER, VALOR INTEGER, "
            "PRIMARY KEY PK_ESTADIA (COD))");
        vrd::TVRDQuery stay(nullptr);
        stay.SetDatabaseName("COST");
        stay.SetSQLText("INSERT INTO ESTADIA (COD, HOSP, APART, ENTRADA, VALOR) VALUES (:c, :h, :a, :e, :v)");
        stay.Prepare();
        db_->StartTransaction();
        for (int32_t cod = 1; cod <= 2 * rows; ++cod) {
            const Stay st = StayOf(cod, rows);
            stay.Params()[0].SetAsInteger(st.cod);
            stay.Params()[1].SetAsInteger(st.hosp);
            stay.Params()[2].SetAsInteger(st.apart);
            stay.Params()[3].SetAsInteger(st.entrada);
            stay.Params()[4].SetAsInteger(st.valor);
            stay.ExecSQL();
        }
        db_->Commit();
        Exec("CREATE INDEX IX_APART ON ESTADIA (APART, ENTRADA)");
    }
    void Begin() { db_->StartTransaction(); }
    void Commit() { db_->Commit(); }
    void Touch() { Exec(kTouch); }

    void StartLookups(bool prepared, Kind kind, bool live) {
        byName_ = kind == Kind::Name;
        kind_ = kind;
        lookup_.reset();
        if (kind == Kind::Insert) {
            // Each run loads a table of its own, as a bulk load starts empty.
            if (loaded_) Exec("DROP TABLE CARGA");
            Exec(kLoadTable);
            loaded_ = true;
        }
        lookup_ = std::make_unique<vrd::TVRDQuery>(nullptr);
        lookup_->SetDatabaseName("COST");
        lookup_->RequestLive = live;
        lookup_->SetSQLText(kind == Kind::Insert   ? kInsert
                            : kind == Kind::Update ? kUpdate
                            : kind == Kind::Name   ? kNameLookup
                            : kind == Kind::Range  ? kRange
                            : kind == Kind::Join   ? kJoin
                                                   : kLookup);
        if (prepared) lookup_->Prepare();
    }
    void Lookup(int32_t cod, Checksum& sum) {
        if (kind_ == Kind::Range || kind_ == Kind::Join) {
            const RangeValues r = RangeOf(cod);
            lookup_->Params()[0].SetAsInteger(r.apart);
            if (kind_ == Kind::Range) {
                lookup_->Params()[1].SetAsInteger(r.from);
                lookup_->Params()[2].SetAsInteger(r.to);
            }
            lookup_->Open();
            for (; !lookup_->Eof(); lookup_->Next()) {
                if (kind_ == Kind::Range)
                    sum.AddUnordered(lookup_->Fields(0).AsInteger(), "", lookup_->Fields(1).AsInteger());
                else
                    sum.AddUnordered(lookup_->Fields(0).AsInteger(), lookup_->Fields(1).AsString(),
                                     lookup_->Fields(2).AsInteger());
            }
            lookup_->Close();
            return;
        }
        if (byName_) {
            const std::string nome = GuestName(cod);
            lookup_->Params()[0].SetAsString(nome);
            lookup_->Open();
            for (; !lookup_->Eof(); lookup_->Next()) sum.Add(lookup_->Fields(0).AsInteger(), nome, 0);
        } else {
            lookup_->Params()[0].SetAsInteger(cod);
            lookup_->Open();
            if (!lookup_->Eof()) sum.Add(cod, lookup_->Fields(0).AsString(), lookup_->Fields(1).AsInteger());
        }
        lookup_->Close();
    }
    void Update(int32_t cod, Checksum& sum) {
        lookup_->Params()[0].SetAsInteger(cod);
        lookup_->ExecSQL();
        sum.Add(cod, "", lookup_->RowsAffected());
    }
    void Insert(int32_t cod, Checksum& sum) {
        lookup_->Params()[0].SetAsInteger(cod);
        lookup_->Params()[1].SetAsString(GuestName(cod));
        lookup_->Params()[2].SetAsString(TownName(cod));
        lookup_->Params()[3].SetAsInteger(cod % 1000);
        lookup_->ExecSQL();
        sum.Add(cod, "", lookup_->RowsAffected());
    }

private:
    void Exec(const std::string& text) {
        vrd::TVRDQuery q(nullptr);
        q.SetDatabaseName("COST");
        q.SetSQLText(text);
        q.ExecSQL();
    }
    std::unique_ptr<vrd::TVRDDatabase> db_;
    std::unique_ptr<vrd::TVRDQuery> lookup_;
    bool byName_ = false;
    Kind kind_ = Kind::Key;
    bool loaded_ = false;
};

class Sqlite {
public:
    explicit Sqlite(const std::string& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open " + file);
        Run("PRAGMA page_size=8192");
        Run("PRAGMA journal_mode=DELETE");
        Run("PRAGMA synchronous=FULL");
    }
    ~Sqlite() {
        if (lookup_ != nullptr) sqlite3_finalize(lookup_);
        if (update_ != nullptr) sqlite3_finalize(update_);
        if (nameLookup_ != nullptr) sqlite3_finalize(nameLookup_);
        if (insert_ != nullptr) sqlite3_finalize(insert_);
        if (range_ != nullptr) sqlite3_finalize(range_);
        if (join_ != nullptr) sqlite3_finalize(join_);
        sqlite3_close(db_);
    }
    void Fill(int32_t rows) {
        Run("CREATE TABLE HOSPEDE (COD INTEGER PRIMARY KEY, NOME VARCHAR(20), SALDO INTEGER)");
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_prepare_v2(db_, "INSERT INTO HOSPEDE VALUES (?, ?, ?)", -1, &insert, nullptr) != SQLITE_OK)
            Fail("prepare insert");
        Run("BEGIN");
        for (int32_t cod = 1; cod <= rows; ++cod) {
            const std::string nome = GuestName(cod);
            sqlite3_bind_int(insert, 1, cod);
            sqlite3_bind_text(insert, 2, nome.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, cod % 1000);
            if (sqlite3_step(insert) != SQLITE_DONE) Fail("insert");
            sqlite3_reset(insert);
        }
        Run("COMMIT");
        sqlite3_finalize(insert);
        Run("CREATE INDEX IX_NOME ON HOSPEDE (NOME)");
        Run("CREATE TABLE ESTADIA (COD INTEGER PRIMARY KEY, HOSP INTEGER, APART INTEGER, ENTRADA INTEGER, "
            "VALOR INTEGER)");
        sqlite3_stmt* stay = nullptr;
        if (sqlite3_prepare_v2(db_, "INSERT INTO ESTADIA VALUES (?, ?, ?, ?, ?)", -1, &stay, nullptr) != SQLITE_OK)
            Fail("prepare stay");
        Run("BEGIN");
        for (int32_t cod = 1; cod <= 2 * rows; ++cod) {
            const Stay st = StayOf(cod, rows);
            for (int32_t at = 1; const int32_t v : {st.cod, st.hosp, st.apart, st.entrada, st.valor})
                sqlite3_bind_int(stay, at++, v);
            if (sqlite3_step(stay) != SQLITE_DONE) Fail("stay");
            sqlite3_reset(stay);
        }
        Run("COMMIT");
        sqlite3_finalize(stay);
        Run("CREATE INDEX IX_APART ON ESTADIA (APART, ENTRADA)");
    }
    void Begin() { Run("BEGIN"); }
    void Commit() { Run("COMMIT"); }
    void Touch() { Run(kTouch); }
    void StartLookups(bool, Kind kind, bool) {
        byName_ = kind == Kind::Name;
        kind_ = kind;
        if (kind == Kind::Range || kind == Kind::Join) {
            sqlite3_stmt*& s = kind == Kind::Range ? range_ : join_;
            if (s == nullptr &&
                sqlite3_prepare_v2(db_, kind == Kind::Range ? kRange : kJoin, -1, &s, nullptr) != SQLITE_OK)
                Fail("prepare");
            return;
        }
        if (kind == Kind::Insert) {
            if (insert_ != nullptr) sqlite3_finalize(insert_);
            insert_ = nullptr;
            Run("DROP TABLE IF EXISTS CARGA");
            Run("CREATE TABLE CARGA (COD INTEGER PRIMARY KEY, NOME VARCHAR(20), CIDADE VARCHAR(12), SALDO INTEGER)");
            if (sqlite3_prepare_v2(db_, kInsert, -1, &insert_, nullptr) != SQLITE_OK) Fail("prepare");
            return;
        }
        sqlite3_stmt*& s = kind == Kind::Update ? update_ : kind == Kind::Name ? nameLookup_ : lookup_;
        const char* text = kind == Kind::Update ? kUpdate : kind == Kind::Name ? kNameLookup : kLookup;
        if (s == nullptr && sqlite3_prepare_v2(db_, text, -1, &s, nullptr) != SQLITE_OK) Fail("prepare");
    }
    void Lookup(int32_t cod, Checksum& sum) {
        if (kind_ == Kind::Range || kind_ == Kind::Join) {
            const RangeValues r = RangeOf(cod);
            sqlite3_stmt* s = kind_ == Kind::Range ? range_ : join_;
            sqlite3_bind_int(s, 1, r.apart);
            if (kind_ == Kind::Range) {
                sqlite3_bind_int(s, 2, r.from);
                sqlite3_bind_int(s, 3, r.to);
            }
            while (sqlite3_step(s) == SQLITE_ROW) {
                if (kind_ == Kind::Range)
                    sum.AddUnordered(sqlite3_column_int(s, 0), "", sqlite3_column_int64(s, 1));
                else
                    sum.AddUnordered(sqlite3_column_int(s, 0), reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                                     sqlite3_column_int64(s, 2));
            }
            sqlite3_reset(s);
            return;
        }
        if (byName_) {
            const std::string nome = GuestName(cod);
            sqlite3_bind_text(nameLookup_, 1, nome.data(), static_cast<int>(nome.size()), SQLITE_STATIC);
            while (sqlite3_step(nameLookup_) == SQLITE_ROW) sum.Add(sqlite3_column_int(nameLookup_, 0), nome, 0);
            sqlite3_reset(nameLookup_);
            return;
        }
        sqlite3_bind_int(lookup_, 1, cod);
        if (sqlite3_step(lookup_) == SQLITE_ROW)
            sum.Add(cod, reinterpret_cast<const char*>(sqlite3_column_text(lookup_, 0)),
                    sqlite3_column_int64(lookup_, 1));
        sqlite3_reset(lookup_);
    }
    void Update(int32_t cod, Checksum& sum) {
        sqlite3_bind_int(update_, 1, cod);
        if (sqlite3_step(update_) != SQLITE_DONE) Fail("update");
        sum.Add(cod, "", sqlite3_changes(db_));
        sqlite3_reset(update_);
    }
    void Insert(int32_t cod, Checksum& sum) {
        const std::string nome = GuestName(cod), cidade = TownName(cod);
        sqlite3_bind_int(insert_, 1, cod);
        sqlite3_bind_text(insert_, 2, nome.data(), static_cast<int>(nome.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert_, 3, cidade.data(), static_cast<int>(cidade.size()), SQLITE_STATIC);
        sqlite3_bind_int(insert_, 4, cod % 1000);
        if (sqlite3_step(insert_) != SQLITE_DONE) Fail("insert");
        sum.Add(cod, "", sqlite3_changes(db_));
        sqlite3_reset(insert_);
    }

private:
    void Run(const char* text) {
        if (sqlite3_exec(db_, text, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(text);
    }
    [[noreturn]] void Fail(const std::string& what) {
        throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + what);
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* lookup_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* nameLookup_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* range_ = nullptr;
    sqlite3_stmt* join_ = nullptr;
    bool byName_ = false;
    Kind kind_ = Kind::Key;
};

// The measured loop, kept out of line so that a profiler can count it alone.
template <typename Engine>
__attribute__((noinline)) void RunLookups(Engine& e, const std::vector<int32_t>& keys, Checksum& sum) {
    for (int32_t cod : keys) e.Lookup(cod, sum);
}
template <typename Engine>
__attribute__((noinline)) void RunUpdates(Engine& e, const std::vector<int32_t>& keys, Checksum& sum) {
    for (int32_t cod : keys) e.Update(cod, sum);
}
// The load's commit is part of its cost, so it is counted here too.
template <typename Engine>
__attribute__((noinline)) void RunInserts(Engine& e, int32_t count, Checksum& sum) {
    e.Begin();
    for (int32_t cod = 1; cod <= count; ++cod) e.Insert(cod, sum);
    e.Commit();
}

struct Figure {
    double us = 0;
    int64_t checksum = 0;
};

template <typename Engine>
Figure Measure(Engine& e, const std::vector<int32_t>& keys, bool prepared, bool inTransaction, Kind kind,
               bool live, bool written) {
    e.StartLookups(prepared, kind, live);
    Checksum sum;
    if (inTransaction && kind != Kind::Insert) e.Begin();
    if (written) e.Touch();
    const auto start = Clock::now();
    if (kind == Kind::Insert)
        RunInserts(e, static_cast<int32_t>(keys.size()), sum);
    else if (kind == Kind::Update)
        RunUpdates(e, keys, sum);
    else
        RunLookups(e, keys, sum);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (inTransaction && kind != Kind::Insert) e.Commit();
    return {us / static_cast<double>(keys.size()), sum.value};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int32_t NumberArg(const char* name, const char* text, int32_t least) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < least || v > 100000000)
        throw std::invalid_argument(std::string(name) + " wants a number of at least " + std::to_string(least));
    return static_cast<int32_t>(v);
}

int Main(const Options& o) {
    const bool ours = o.only != "sqlite", sqlite = o.only != "ours";
    std::unique_ptr<Ours> a;
    std::unique_ptr<Sqlite> b;
    if (ours) {
        const std::string file = o.dir + "/cost.vrd";
        { Ours(file, true).Fill(o.rows); }
        a = std::make_unique<Ours>(file, false);
    }
    if (sqlite) {
        // A file left by an earlier run in the same folder would already hold the table.
        const std::string file = o.dir + "/cost.sqlite";
        for (const std::string& f : {file, file + "-journal"}) fs::remove(f);
        b = std::make_unique<Sqlite>(file);
        b->Fill(o.rows);
    }
    std::mt19937 rng(53);
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < o.lookups; ++i) keys.push_back(1 + static_cast<int32_t>(rng() % o.rows));

    struct Item {
        const char* name;
        bool prepared, inTransaction;
        Kind kind;
        bool live = false;
        bool written = false;
    };
    const Item items[] = {{"prepared", true, false, Kind::Key},
                          {"unprepared", false, false, Kind::Key},
                          {"transaction", true, true, Kind::Key},
                          {"written", true, true, Kind::Key, false, true},
                          {"update", true, true, Kind::Update},
                          {"insert", true, true, Kind::Insert},
                          {"name", true, false, Kind::Name},
                          {"nametransaction", true, true, Kind::Name},
                          {"live", true, false, Kind::Key, true},
                          {"livename", true, false, Kind::Name, true},
                          {"range", true, false, Kind::Range},
                          {"join", true, false, Kind::Join}};
    std::printf("# rows %d, lookups %d, runs %d\nitem\tours_us\tsqlite_us\tratio\tresult\n", o.rows, o.lookups,
                o.runs);
    int rc = 0;
    for (const Item& item : items) {
        if (!o.item.empty() && o.item != item.name) continue;
        std::vector<double> usA, usB;
        bool same = true;
        for (int32_t run = 0; run < o.runs; ++run) {
            Figure fa, fb;
            if (ours) fa = Measure(*a, keys, item.prepared, item.inTransaction, item.kind, item.live, item.written);
            if (sqlite) fb = Measure(*b, keys, item.prepared, item.inTransaction, item.kind, item.live, item.written);
            usA.push_back(fa.us);
            usB.push_back(fb.us);
            if (ours && sqlite && fa.checksum != fb.checksum) same = false;
        }
        const double ma = Median(usA), mb = Median(usB);
        std::printf("%s\t%.2f\t%.2f\t%.2f\t%s\n", item.name, ma, mb, mb > 0 ? ma / mb : 0,
                    ours && sqlite ? (same ? "same" : "DIFFERENT") : "one engine");
        if (!same) rc = 1;
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Options o;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (i + 1 >= argc) {
                std::fprintf(stderr,
                             "usage: sql_statement_cost [--rows N] [--lookups K] [--runs R] [--dir PATH] "
                             "[--only ours|sqlite] [--item NAME]\n");
                return 2;
            }
            const char* value = argv[++i];
            if (arg == "--rows")
                o.rows = NumberArg("--rows", value, 1);
            else if (arg == "--lookups")
                o.lookups = NumberArg("--lookups", value, 1);
            else if (arg == "--runs")
                o.runs = NumberArg("--runs", value, 1);
            else if (arg == "--dir")
                o.dir = value;
            else if (arg == "--only" && (std::strcmp(value, "ours") == 0 || std::strcmp(value, "sqlite") == 0))
                o.only = value;
            else if (arg == "--item")
                o.item = value;
            else {
                std::fprintf(stderr, "sql_statement_cost: unknown option %s\n", arg.c_str());
                return 2;
            }
        }
        vrd::StartEngine();
        bool madeDir = false;
        if (o.dir.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vrd-cost.XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
            o.dir = pattern;
            madeDir = true;
        }
        fs::create_directories(o.dir);
        const int rc = Main(o);
        if (madeDir) fs::remove_all(o.dir);
        vrd::StopEngine();
        return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sql_statement_cost: %s\n", e.what());
        return 1;
    }
}
