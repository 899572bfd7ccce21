// A prepared query keeps its text's tokens and runs again from them with
// new parameter values. Two tables start equal; every step runs one statement
// with the same random values twice: prepared, on PREPARADA, and as a fresh query
// parsed for that run alone, on FRESCA. Their results (rows or failure) must
// agree, and the two tables must stay equal. The values change type and
// nullness now and then, TOP takes a parameter and some runs fail, so every
// value reaches every place a statement reads one. VRD_LONG_TESTS runs ten
// times as long.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/query/query.h"
#include "engine/sql/statements/sql_command.h"
#include "engine/sql/statements/sql_cursor_command.h"
#include "platform/data/field.h"
#include "tests/engine/sql/session/hotel_database_fixture.h"
#include "tests/support/test_size.h"

namespace vrd::test {
namespace {

// A parameter's value: null, an integer or a text.
using Value = std::variant<std::monostate, int32_t, std::string>;

void SetParams(TVRDQuery& q, const std::map<std::string, Value>& values) {
    for (int i = 0; i < q.Params().Count(); ++i) {
        data::TParam& p = q.Params()[i];
        const Value& v = values.at(p.Name());
        if (const int32_t* n = std::get_if<int32_t>(&v)) {
            p.SetAsInteger(*n);
        } else if (const std::string* s = std::get_if<std::string>(&v)) {
            p.SetAsString(*s);
        } else {
            p.Clear();
            p.SetDataType(rtl::ftInteger);
        }
    }
}

std::string RowsOf(TVRDQuery& q) {
    std::string out;
    for (q.First(); !q.Eof(); q.Next()) {
        out += "|";
        for (int i = 0; i < q.FieldCount(); ++i)
            out += (i > 0 ? "," : "") + (q.Fields(i).IsNull() ? std::string("null") : q.Fields(i).AsString());
    }
    return out;
}

// The rows forwards, then backwards from the end, and their count: a result
// read as a set of its rows must give them alike in both directions.
std::string RowsBothWays(TVRDQuery& q) {
    std::string out = RowsOf(q) + " <";
    for (q.Last(); !q.Bof(); q.Prior()) {
        out += "|";
        for (int i = 0; i < q.FieldCount(); ++i)
            out += (i > 0 ? "," : "") + (q.Fields(i).IsNull() ? std::string("null") : q.Fields(i).AsString());
    }
    return out + " #" + std::to_string(q.RecordCount());
}

// The rows of a query, or its failure with the table's name taken out.
std::string Outcome(TVRDQuery& q, bool open, const std::string& table) {
    try {
        if (!open) {
            q.ExecSQL();
            return "affected " + std::to_string(q.RowsAffected());
        }
        q.Open();
        std::string rows = RowsBothWays(q);
        q.Close();
        return rows;
    } catch (const std::exception& e) {
        std::string message = e.what();
        for (size_t at; (at = message.find(table)) != std::string::npos;) message.replace(at, table.size(), "X");
        return "failed " + message;
    }
}

struct Shape {
    const char* Text;  // X stands for the table
    bool Open;
};

const Shape kShapes[] = {
    {"SELECT ID, NOME, V FROM X WHERE ID = :a", true},
    {"SELECT ID FROM X WHERE V BETWEEN :a AND :b ORDER BY ID", true},
    {"SELECT COUNT(*), SUM(V) FROM X WHERE NOME LIKE :s", true},
    {"SELECT ID, V + :a, :s FROM X WHERE ID IN (:a, :b) ORDER BY ID", true},
    {"SELECT TOP :n ID, V FROM X ORDER BY V DESC, ID", true},
    {"SELECT ID FROM X WHERE V = (SELECT MAX(V) FROM X WHERE ID < :a) ORDER BY ID", true},
    // The subquery's type and size come from the value of the run.
    {"SELECT ID, (SELECT :s FROM X WHERE ID = 1) FROM X WHERE ID <= 3 ORDER BY ID", true},
    {"SELECT ID, (SELECT :a FROM X WHERE ID = 1) FROM X WHERE ID <= 3 ORDER BY ID", true},
    {"SELECT CASE WHEN V > :a THEN 'big' ELSE NOME END FROM X WHERE ID <= :b ORDER BY ID", true},
    {"SELECT ID FROM X WHERE NOME = :s OR V = :a ORDER BY ID", true},
    // A lookup of a key of many rows: a copy of them, kept between runs.
    {"SELECT ID, V FROM X WHERE NOME = :s", true},
    {"SELECT * FROM X WHERE V = :a", true},
    // A lookup of a key and a range of the next column, kept between runs.
    {"SELECT ID, NOME FROM X WHERE V = :n AND ID BETWEEN :a AND :b", true},
    {"INSERT INTO X (ID, NOME, V) VALUES (:a, :s, :b)", false},
    {"UPDATE X SET V = V + :a, NOME = :s WHERE ID = :b", false},
    {"UPDATE X SET V = V + 1 WHERE ID = :a", false},
    {"DELETE FROM X WHERE ID = :a", false},
    {"INSERT INTO X VALUES (:b, :s, :b)", false},
    {"INSERT INTO X (ID, NOME, V) SELECT MAX(ID) + 1, :s, :a FROM X", false},
};

std::string WithTable(const char* text, const std::string& table) {
    std::string out = text;
    for (size_t at = 0; (at = out.find('X', at)) != std::string::npos; ++at) {
        // Only the table's place: an X alone between spaces or at the end.
        const bool alone = (at == 0 || out[at - 1] == ' ') && (at + 1 == out.size() || out[at + 1] == ' ');
        if (alone) out.replace(at, 1, table);
    }
    return out;
}

class PreparedQueryTest : public HotelDatabaseTest {
protected:
    // Runs a kept query on table T and a query of its text parsed for this
    // run alone, with the same values: their outcomes must agree.
    // A live kept query is compared with a live fresh one.
    void ExpectAsFresh(TVRDQuery& kept, const char* text, const std::map<std::string, Value>& values) {
        SetParams(kept, values);
        const std::string got = Outcome(kept, true, "T");
        auto fresh = MakeQuery(text);
        fresh->RequestLive = kept.RequestLive;
        SetParams(*fresh, values);
        EXPECT_EQ(got, Outcome(*fresh, true, "T"));
    }
    // A query per text, prepared.
    template <size_t N>
    std::vector<std::unique_ptr<TVRDQuery>> PrepareEach(const char* const (&texts)[N], bool live = false) {
        std::vector<std::unique_ptr<TVRDQuery>> prepared;
        for (const char* text : texts) {
            prepared.push_back(MakeQuery(text));
            prepared.back()->RequestLive = live;
            prepared.back()->Prepare();
        }
        return prepared;
    }
};

TEST_P(PreparedQueryTest, RunsLikeAFreshQueryWhateverTheValues) {
    const int32_t rows = 300;
    for (const char* table : {"PREPARADA", "FRESCA"}) {
        Exec(std::string("CREATE TABLE ") + table + " (ID INTEGER, NOME VARCHAR(20), V INTEGER, PRIMARY KEY (ID))");
        Exec(std::string("START TRANSACTION"));
        for (int32_t i = 1; i <= rows; ++i)
            Exec(std::string("INSERT INTO ") + table + " VALUES (" + std::to_string(i) + ", 'N" +
                 std::to_string(i % 37) + "', " + std::to_string(i * 7 % 101) + ")");
        Exec("COMMIT");
    }
    std::vector<std::unique_ptr<TVRDQuery>> prepared;
    for (const Shape& shape : kShapes) {
        prepared.push_back(MakeQuery(WithTable(shape.Text, "PREPARADA")));
        prepared.back()->Prepare();
        ASSERT_TRUE(prepared.back()->Prepared());
    }
    std::mt19937 rng(53);
    auto below = [&](uint32_t n) { return static_cast<int32_t>(rng() % n); };
    auto number = [&]() -> Value {
        const int32_t kind = below(20);
        if (kind == 0) return std::monostate{};
        if (kind == 1) return std::to_string(below(rows));  // a text where a number stood
        return 1 + below(rows + 20);
    };
    auto text = [&]() -> Value {
        if (below(20) == 0) return std::monostate{};
        return below(2) == 0 ? "N" + std::to_string(below(37)) : "N" + std::to_string(below(4)) + "%";
    };
    const int32_t steps = LongTests() ? 20000 : 600;
    int32_t kept = 0;
    for (int32_t step = 0; step < steps; ++step) {
        const size_t s = static_cast<size_t>(below(std::size(kShapes)));
        const Shape& shape = kShapes[s];
        const std::map<std::string, Value> values = {
            {"a", number()}, {"b", number()}, {"s", text()}, {"n", Value{1 + below(3)}}};
        SCOPED_TRACE("step " + std::to_string(step) + ": " + shape.Text);
        TVRDQuery& p = *prepared[s];
        if (p.Processor() != nullptr && p.Processor()->TokensKept()) ++kept;
        SetParams(p, values);
        const std::string got = Outcome(p, shape.Open, "PREPARADA");
        ASSERT_TRUE(p.Prepared());
        auto fresh = MakeQuery(WithTable(shape.Text, "FRESCA"));
        SetParams(*fresh, values);
        const std::string want = Outcome(*fresh, shape.Open, "FRESCA");
        ASSERT_EQ(got, want);
    }
    // Every run after one that ended without failure uses the kept tokens.
    EXPECT_GT(kept, steps / 2);
    EXPECT_EQ(Outcome(*MakeQuery("SELECT ID, NOME, V FROM PREPARADA ORDER BY ID"), true, "PREPARADA"),
              Outcome(*MakeQuery("SELECT ID, NOME, V FROM FRESCA ORDER BY ID"), true, "FRESCA"));
}

TEST_P(PreparedQueryTest, StaysPreparedUntilTextDatabaseOrUnprepareChanges) {
    Exec("CREATE TABLE T (ID INTEGER, V INTEGER)");
    auto q = MakeQuery("INSERT INTO T VALUES (:i, :v)");
    EXPECT_EQ(q->RowsAffected(), -1);
    q->Prepare();
    for (int32_t i = 1; i <= 3; ++i) {
        q->Params()[0].SetAsInteger(i);
        q->Params()[1].SetAsInteger(10 * i);
        q->ExecSQL();
        EXPECT_TRUE(q->Prepared());
        EXPECT_EQ(q->RowsAffected(), 1);
    }
    TVRDLexer* lexer = q->Processor()->GetLexer();
    q->Params()[0].SetAsInteger(4);
    q->ExecSQL();
    EXPECT_EQ(q->Processor()->GetLexer(), lexer) << "the text was not tokenised again";

    q->SetSQLText("SELECT SUM(V) FROM T");
    EXPECT_FALSE(q->Prepared()) << "a new text";
    q->Prepare();
    q->Open();
    EXPECT_EQ(RowsOf(*q), "|90");
    q->Close();
    EXPECT_TRUE(q->Prepared()) << "closing keeps it prepared";
    q->Prepare();
    q->Open();
    try {
        q->Prepare();
        ADD_FAILURE() << "an open query prepared";
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, 30141);
    }
    q->Close();
    EXPECT_TRUE(q->Prepared());

    q->SetDatabaseName(InMemory() ? "OTHER" : "MEMORY");
    EXPECT_FALSE(q->Prepared()) << "another database";
    EXPECT_EQ(q->DatabaseFlags(), 0);
}

TEST_P(PreparedQueryTest, PrepareRefusesAnEmptyTextAndUnprepareLetsTheDatabaseGo) {
    auto q = MakeQuery("");
    try {
        q->Prepare();
        FAIL() << "an empty text prepared";
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, 30142);
    }
    EXPECT_FALSE(q->Prepared());
    EXPECT_EQ(q->DatabaseFlags(), 0) << "a failed Prepare holds nothing";

    Exec("CREATE TABLE T (ID INTEGER)");
    q->SetSQLText("SELECT ID FROM T");
    q->Prepare();
    EXPECT_NE(q->DatabaseFlags(), 0);
    q->UnPrepare();
    EXPECT_FALSE(q->Prepared());
    EXPECT_EQ(q->DatabaseFlags(), 0);
}

// A lookup of one key by its only parameter keeps its table's dataset and
// operator tree between runs (on disk), the table closed meanwhile. Each
// step changes something around it, then the kept lookup must answer as a
// query parsed for that run: the session's transaction and its rollback,
// the table's own structure changed by this process, the parameter's type
// and nullness, the table dropped and made anew, the database closed. The
// lookups are kept live as well, against fresh live queries.
TEST_P(PreparedQueryTest, AKeptLookupAnswersAsAFreshQueryAfterEveryChangeAroundIt) {
    Exec("CREATE TABLE T (ID INTEGER, NOME VARCHAR(20), V INTEGER, PRIMARY KEY (ID))");
    for (int32_t i = 1; i <= 5; ++i)
        Exec("INSERT INTO T VALUES (" + std::to_string(i) + ", 'N" + std::to_string(i) + "', " +
             std::to_string(10 * i) + ")");
    const char* const texts[] = {"SELECT * FROM T WHERE ID = :a", "SELECT NOME, V FROM T WHERE ID = :a"};
    std::vector<std::unique_ptr<TVRDQuery>> kept = PrepareEach(texts);
    // The same lookups kept live: the table's row itself.
    for (auto& q : PrepareEach(texts, true)) kept.push_back(std::move(q));
    struct Step {
        std::vector<const char*> before;  // run first, each by a query of its own
        Value a;
    };
    const Step steps[] = {
        {{}, 1},
        {{}, 2},
        {{"UPDATE T SET NOME = 'novo' WHERE ID = 1"}, 1},
        {{"START TRANSACTION", "INSERT INTO T VALUES (50, 'T50', 500)"}, 50},
        {{"UPDATE T SET V = 99 WHERE ID = 2"}, 2},
        {{"ROLLBACK"}, 50},
        {{}, 2},
        {{"START TRANSACTION", "DELETE FROM T WHERE ID = 3"}, 3},
        {{"COMMIT"}, 3},
        {{}, 4},
        {{"ALTER TABLE T ADD (W INTEGER)"}, 4},
        {{"UPDATE T SET W = 7 WHERE ID = 4"}, 4},
        {{"CREATE INDEX IX ON T (NOME)"}, 5},
        {{}, Value{std::monostate{}}},
        {{}, Value{std::string("5")}},
        {{}, Value{std::string("x1")}},
        {{}, Value{std::string("")}},
        {{}, 5},
        {{}, 6},
        {{"ALTER TABLE T RENAME COLUMN NOME TO NOVO"}, 1},
        {{"ALTER TABLE T RENAME COLUMN NOVO TO NOME"}, 1},
        {{"DROP TABLE T"}, 1},
        {{"CREATE TABLE T (ID INTEGER, NOME VARCHAR(5), V INTEGER, PRIMARY KEY (ID))", "INSERT INTO T VALUES (1, 'x', 2)"},
         1},
        {{}, 1},
    };
    for (size_t k = 0; k < std::size(steps); ++k) {
        const Step& step = steps[k];
        SCOPED_TRACE("step " + std::to_string(k));
        for (const char* text : step.before) Exec(text);
        for (size_t t = 0; t < kept.size(); ++t) {
            const char* text = texts[t % std::size(texts)];
            SCOPED_TRACE(std::string(text) + (kept[t]->RequestLive ? " (live)" : ""));
            ExpectAsFresh(*kept[t], text, {{"a", step.a}});
        }
        if (k == 1 && !InMemory()) {
            // The shape keeps its tree on disk: the steps below run on it.
            for (auto& q : kept) {
                auto* command = dynamic_cast<TVRDSQLCursorCommand*>(q->Processor()->GetCommand());
                ASSERT_NE(command, nullptr);
                EXPECT_TRUE(command->KeepsResult());
            }
        }
    }
    // The database closed and opened again: the queries were unprepared
    // with it and run as new.
    database_->Close();
    database_->Open();
    for (size_t t = 0; t < kept.size(); ++t) ExpectAsFresh(*kept[t], texts[t % std::size(texts)], {{"a", Value{1}}});
}

// A lookup of a key many rows share (a copy of those rows) keeps its parsed
// statement, its operator tree and its result table between runs (on disk),
// the table closed meanwhile; each run empties the result table and fills it
// again. Each step changes something around it, then the kept lookups must
// answer as queries parsed for that run: repeated, missing and null names, a
// number and texts of other lengths, rows added and removed by this process
// inside and outside a transaction, the table's structure and indexes, the
// table made anew, the database closed. A range lookup (the name and a
// range of a number, by an index on both) is kept the same way, its three
// values changing at every step. Each lookup is also kept live (the table's
// own rows, walked both ways and counted) against a fresh live query: rows
// deleted and inserted again under their old keys and names made null and
// back between runs.
TEST_P(PreparedQueryTest, AKeptNameLookupAnswersAsAFreshQueryAfterEveryChangeAroundIt) {
    Exec("CREATE TABLE T (ID INTEGER, NOME VARCHAR(8), V INTEGER, PRIMARY KEY (ID))");
    Exec("CREATE INDEX IX_NOME ON T (NOME)");
    Exec("CREATE INDEX IX_NOME_V ON T (NOME, V)");
    for (int32_t i = 1; i <= 9; ++i)
        Exec("INSERT INTO T VALUES (" + std::to_string(i) + ", 'N" + std::to_string(i % 3) + "', " +
             std::to_string(10 * i) + ")");
    Exec("INSERT INTO T VALUES (10, NULL, 100)");
    const char* const texts[] = {"SELECT ID FROM T WHERE NOME = :n", "SELECT * FROM T WHERE NOME = :n",
                                 "SELECT V, ID FROM T WHERE NOME = :n",
                                 "SELECT ID, V FROM T WHERE NOME = :n AND V BETWEEN :d AND :e"};
    std::vector<std::unique_ptr<TVRDQuery>> kept = PrepareEach(texts);
    std::vector<std::unique_ptr<TVRDQuery>> live = PrepareEach(texts, true);
    struct Step {
        std::vector<const char*> before;  // run first, each by a query of its own
        Value n;
    };
    const Step steps[] = {
        {{}, std::string("N1")},
        {{}, std::string("N2")},
        {{}, std::string("N0")},
        {{}, std::string("NX")},
        {{}, std::string("N1")},
        {{"INSERT INTO T VALUES (20, 'N1', 200)"}, std::string("N1")},
        {{"DELETE FROM T WHERE ID = 1"}, std::string("N1")},
        {{"DELETE FROM T WHERE ID = 7", "INSERT INTO T VALUES (7, 'N2', 71)"}, std::string("N1")},
        {{}, std::string("N2")},
        {{"DELETE FROM T WHERE ID = 7", "INSERT INTO T VALUES (7, 'N1', 72)"}, std::string("N1")},
        {{"UPDATE T SET NOME = NULL WHERE ID = 5"}, std::string("N2")},
        {{"UPDATE T SET NOME = 'N2' WHERE ID = 5", "INSERT INTO T VALUES (22, NULL, 220)"}, std::string("N2")},
        {{"UPDATE T SET NOME = 'N2' WHERE ID = 4"}, std::string("N1")},
        {{}, std::string("N2")},
        {{"START TRANSACTION", "INSERT INTO T VALUES (21, 'N2', 210)"}, std::string("N2")},
        {{"DELETE FROM T WHERE NOME = 'N0'"}, std::string("N0")},
        {{"ROLLBACK"}, std::string("N0")},
        {{}, std::string("N2")},
        {{"START TRANSACTION", "DELETE FROM T WHERE ID = 2"}, std::string("N2")},
        {{"COMMIT"}, std::string("N2")},
        {{}, Value{std::monostate{}}},
        {{}, std::string("N0")},
        {{}, std::string("N0 muito mais longo")},
        {{}, std::string("")},
        {{}, std::string("N")},
        {{}, 1},
        {{}, std::string("N1")},
        {{"ALTER TABLE T ADD (W INTEGER)"}, std::string("N1")},
        {{"UPDATE T SET W = 7 WHERE NOME = 'N1'"}, std::string("N1")},
        {{"DROP INDEX T.IX_NOME"}, std::string("N0")},
        {{"CREATE INDEX IX_NOME ON T (NOME)"}, std::string("N0")},
        {{"DROP INDEX T.IX_NOME_V"}, std::string("N1")},
        {{"CREATE INDEX IX_NOME_V ON T (NOME, V)"}, std::string("N1")},
        {{"ALTER TABLE T RENAME COLUMN NOME TO NOVO"}, std::string("N1")},
        {{"ALTER TABLE T RENAME COLUMN NOVO TO NOME"}, std::string("N1")},
        {{"DROP TABLE T"}, std::string("N1")},
        {{"CREATE TABLE T (ID INTEGER, NOME VARCHAR(3), V INTEGER, PRIMARY KEY (ID))",
          "INSERT INTO T VALUES (1, 'N1', 2)", "INSERT INTO T VALUES (2, 'N1', 3)"},
         std::string("N1")},
        {{}, std::string("N1")},
    };
    std::vector<TVRDSQLCommand*> first;
    for (size_t k = 0; k < std::size(steps); ++k) {
        const Step& step = steps[k];
        SCOPED_TRACE("step " + std::to_string(k));
        for (const char* text : step.before) Exec(text);
        // The range moves over the values, is empty now and then (its end
        // before its start), changes type (parsed anew then) or holds no
        // value.
        const int32_t low = static_cast<int32_t>(k * 37 % 110);
        const Value d = k % 11 == 7 ? Value{std::monostate{}} : Value{low};
        const Value e =
            k % 13 == 12 ? Value{std::to_string(low + 50)} : Value{low + 10 * static_cast<int32_t>(k % 6) - 15};
        for (size_t t = 0; t < std::size(texts); ++t) {
            SCOPED_TRACE(texts[t]);
            ExpectAsFresh(*kept[t], texts[t], {{"n", step.n}, {"d", d}, {"e", e}});
            ExpectAsFresh(*live[t], texts[t], {{"n", step.n}, {"d", d}, {"e", e}});
            if (k == 0) first.push_back(kept[t]->Processor()->GetCommand());
            if (k == 0) first.push_back(live[t]->Processor()->GetCommand());
            if (k > 0 && k < 5 && !InMemory()) {
                // The first run's statement, kept with its tree, ran again.
                for (size_t w = 0; w < 2; ++w) {
                    auto* command =
                        dynamic_cast<TVRDSQLCursorCommand*>((w == 0 ? kept : live)[t]->Processor()->GetCommand());
                    ASSERT_NE(command, nullptr);
                    EXPECT_EQ(command, first[2 * t + w]);
                    EXPECT_TRUE(command->KeepsResult());
                }
            }
        }
    }
    database_->Close();
    database_->Open();
    for (size_t t = 0; t < std::size(texts); ++t) {
        ExpectAsFresh(*kept[t], texts[t], {{"n", Value{std::string("N1")}}, {"d", Value{0}}, {"e", Value{100}}});
        ExpectAsFresh(*live[t], texts[t], {{"n", Value{std::string("N1")}}, {"d", Value{0}}, {"e", Value{100}}});
    }
}

// A kept lookup of a name hundreds of rows share, whose index entries fill
// several leaves, gives every one of those rows, as they were put in; so it
// does once rows at the start, the middle and the end of them are gone.
TEST_P(PreparedQueryTest, AKeptNameLookupOfAKeyOverSeveralLeavesGivesEveryRowOfIt) {
    Exec("CREATE TABLE T (ID INTEGER, NOME VARCHAR(60), PRIMARY KEY (ID))");
    Exec("CREATE INDEX IX_NOME ON T (NOME)");
    // Long names: a leaf holds about a hundred entries, a name 400.
    const auto name = [](int32_t group) { return "N" + std::to_string(group) + std::string(50, 'x'); };
    constexpr int32_t kGroups = 3;
    std::map<int32_t, std::vector<int32_t>> model;  // group -> its IDs, ascending
    Exec("START TRANSACTION");
    for (int32_t id = 1; id <= 400 * kGroups; ++id) {
        Exec("INSERT INTO T VALUES (" + std::to_string(id) + ", '" + name(id % kGroups) + "')");
        model[id % kGroups].push_back(id);
    }
    Exec("COMMIT");
    auto lookup = MakeQuery("SELECT ID FROM T WHERE NOME = :n");
    lookup->Prepare();
    const auto check = [&] {
        for (int32_t group = 0; group < kGroups; ++group) {
            SCOPED_TRACE("group " + std::to_string(group));
            lookup->Params()[0].SetAsString(name(group));
            lookup->Open();
            std::vector<int32_t> ids;
            for (; !lookup->Eof(); lookup->Next()) ids.push_back(lookup->Fields(0).AsInteger());
            lookup->Close();
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, model[group]);
        }
    };
    check();
    // The start and the end of each name's entries, and a stretch of the
    // middle a leaf long.
    Exec("DELETE FROM T WHERE ID <= 30 OR ID BETWEEN 300 AND 620 OR ID > 1150");
    for (auto& [group, ids] : model)
        std::erase_if(ids, [](int32_t id) { return id <= 30 || (id >= 300 && id <= 620) || id > 1150; });
    check();
}

// A range of the second column of an index whose first column is fixed,
// prepared: each run binds its bounds from its own values and walks the
// index an earlier run chose (kept while the conditions keep their shape),
// as a fresh query that chooses again gives the same rows. A second index,
// on the ranged column alone, is cheaper for some values and dearer for
// others; the bounds meet (the range becomes one key), cross (no row), take
// the whole table, or are null or texts (parsed anew); rows come and go and
// the second index is dropped and made again between runs.
TEST_P(PreparedQueryTest, AKeptRangeOfAnIndexsSecondColumnAnswersAsAFreshQueryWhateverTheBounds) {
    Exec("CREATE TABLE T (ID INTEGER, A INTEGER, B INTEGER, PRIMARY KEY (ID))");
    Exec("CREATE INDEX IX_AB ON T (A, B)");
    Exec("CREATE INDEX IX_B ON T (B)");
    Exec("START TRANSACTION");
    for (int32_t i = 1; i <= 600; ++i) {
        const std::string b = i % 29 == 0 ? "NULL" : std::to_string(i * 7 % 251);
        const std::string a = i % 31 == 0 ? "NULL" : std::to_string(i % 3);
        Exec("INSERT INTO T VALUES (" + std::to_string(i) + ", " + a + ", " + b + ")");
    }
    Exec("COMMIT");
    const char* const texts[] = {"SELECT ID, B FROM T WHERE A = :a AND B BETWEEN :d AND :e",
                                 "SELECT ID FROM T WHERE B >= :d AND A = :a AND B < :e",
                                 "SELECT B, ID FROM T WHERE B <= :e AND A = :a"};
    std::vector<std::unique_ptr<TVRDQuery>> kept = PrepareEach(texts);
    std::mt19937 rng(71);
    auto below = [&](uint32_t n) { return static_cast<int32_t>(rng() % n); };
    // Rows in any order: two plans may meet them in different orders.
    const auto sorted = [](std::string rows) {
        std::vector<std::string> parts;
        for (size_t at = 0; at < rows.size();) {
            const size_t next = rows.find('|', at + 1);
            parts.push_back(rows.substr(at, next == std::string::npos ? std::string::npos : next - at));
            at = next == std::string::npos ? rows.size() : next;
        }
        std::sort(parts.begin(), parts.end());
        std::string out;
        for (const std::string& part : parts) out += part;
        return out;
    };
    int32_t keptRuns = 0;
    for (int32_t step = 0; step < 300; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (step == 100) Exec("DROP INDEX T.IX_B");
        if (step == 150) Exec("CREATE INDEX IX_B ON T (B)");
        if (step % 37 == 5) Exec("DELETE FROM T WHERE ID = " + std::to_string(1 + below(600)));
        if (step % 41 == 9)
            Exec("INSERT INTO T VALUES (" + std::to_string(1000 + step) + ", 1, " + std::to_string(below(251)) + ")");
        const int32_t d = below(260) - 5;
        const int32_t kind = below(10);
        // Narrow, one key, crossed, the whole table, a text, or wide.
        const Value e = kind < 3    ? Value{d + below(8)}
                        : kind == 3 ? Value{d}
                        : kind == 4 ? Value{d - 1 - below(20)}
                        : kind == 5 ? Value{300}
                        : kind == 6 ? Value{std::to_string(d + 3)}
                                    : Value{d + 40 + below(200)};
        const Value a = below(25) == 0 ? Value{std::monostate{}} : Value{below(4)};
        const Value from = kind == 5 ? Value{-10} : below(30) == 0 ? Value{std::monostate{}} : Value{d};
        const std::map<std::string, Value> values = {{"a", a}, {"d", from}, {"e", e}};
        for (size_t t = 0; t < std::size(texts); ++t) {
            SCOPED_TRACE(texts[t]);
            auto* command = dynamic_cast<TVRDSQLCursorCommand*>(
                kept[t]->Processor() != nullptr ? kept[t]->Processor()->GetCommand() : nullptr);
            if (command != nullptr && command->KeepsResult()) ++keptRuns;
            SetParams(*kept[t], values);
            const std::string got = sorted(Outcome(*kept[t], true, "T"));
            auto fresh = MakeQuery(texts[t]);
            SetParams(*fresh, values);
            ASSERT_EQ(got, sorted(Outcome(*fresh, true, "T")));
        }
    }
    if (!InMemory()) {
        EXPECT_GT(keptRuns, 150) << "runs after one of the same types run the kept statement again";
    }
}

// A query with a calculated field makes each row it reads longer than the
// result table's own rows; the kept result table is filled again between
// its opens, each time with rows of its own length.
TEST_P(PreparedQueryTest, AKeptNameLookupShowsCalculatedFieldsAtEveryRun) {
    Exec("CREATE TABLE T (ID INTEGER, NOME VARCHAR(8), V INTEGER, PRIMARY KEY (ID))");
    for (int32_t i = 1; i <= 12; ++i)
        Exec("INSERT INTO T VALUES (" + std::to_string(i) + ", 'N" + std::to_string(i % 3) + "', " +
             std::to_string(10 * i) + ")");
    auto q = MakeQuery("SELECT ID, V FROM T WHERE NOME = :n");
    q->AddField("ID", rtl::ftInteger);
    q->AddField("V", rtl::ftInteger);
    q->AddField("LABEL", rtl::ftString, 40, data::fkCalculated);
    q->OnCalcFields = [](data::TDataSet& d) {
        d.FieldByName("LABEL").SetAsString("quarto " + std::to_string(d.FieldByName("V").AsInteger()) + " de " +
                                           std::to_string(d.FieldByName("ID").AsInteger()));
    };
    q->Prepare();
    for (int32_t run = 0; run < 6; ++run) {
        q->Params()[0].SetAsString("N" + std::to_string(run % 3));
        q->Open();
        std::string labels;
        for (q->First(); !q->Eof(); q->Next()) labels += q->FieldByName("LABEL").AsString() + ";";
        q->Close();
        std::string expected;
        for (int32_t i = 1; i <= 12; ++i)
            if (i % 3 == run % 3) expected += "quarto " + std::to_string(10 * i) + " de " + std::to_string(i) + ";";
        EXPECT_EQ(labels, expected) << "run " << run;
    }
}

// A prepared INSERT of parameter values, and an UPDATE or DELETE whose
// only parameter is the key of its WHERE, run again without being parsed
// (on disk the finder's tree is kept between runs, its table closed). Each
// step changes something around them on both tables, then the prepared
// statements on PREPARADA must change it as statements parsed for that run
// change FRESCA: the session's transaction and its rollback, the table's structure and
// indexes, column names, the parameter's type and nullness, the table made
// anew, the database closed.
TEST_P(PreparedQueryTest, AChangeRunAgainActsAsAFreshOneAfterEveryChangeAroundIt) {
    const std::string tables[] = {"PREPARADA", "FRESCA"};
    // A text without a table (the transaction's) runs once.
    auto onBoth = [&](const std::string& text) {
        if (WithTable(text.c_str(), "PREPARADA") == text) return Exec(text);
        for (const std::string& table : tables) Exec(WithTable(text.c_str(), table));
    };
    onBoth("CREATE TABLE X (ID INTEGER, NOME VARCHAR(20), V INTEGER, PRIMARY KEY (ID))");
    for (int32_t i = 1; i <= 6; ++i)
        onBoth("INSERT INTO X VALUES (" + std::to_string(i) + ", 'N', " + std::to_string(10 * i) + ")");
    const char* const texts[] = {"DELETE FROM X WHERE ID = :a", "INSERT INTO X (ID, NOME, V) VALUES (:a, 'I', :a)",
                                 "UPDATE X SET V = V + 1 WHERE ID = :a"};
    std::vector<std::unique_ptr<TVRDQuery>> kept;
    for (const char* text : texts) {
        kept.push_back(MakeQuery(WithTable(text, "PREPARADA")));
        kept.back()->Prepare();
    }
    struct Step {
        std::vector<const char*> before;  // run first on both tables
        Value a;
    };
    const Step steps[] = {
        {{}, 1},
        {{}, 2},
        {{"UPDATE X SET V = 0 WHERE ID = 3"}, 3},
        {{"START TRANSACTION"}, 4},
        {{}, 40},
        {{"ROLLBACK"}, 4},
        {{"START TRANSACTION"}, 5},
        {{"COMMIT"}, 6},
        {{"ALTER TABLE X ADD (W INTEGER)"}, 1},
        {{"CREATE INDEX IXV ON X (V)"}, 2},
        {{}, Value{std::string("7")}},
        {{}, Value{std::monostate{}}},
        {{}, 8},
        {{"ALTER TABLE X RENAME COLUMN V TO V2"}, 1},
        {{"ALTER TABLE X RENAME COLUMN V2 TO V"}, 1},
        {{"DROP TABLE X", "CREATE TABLE X (ID INTEGER, NOME VARCHAR(5), V INTEGER, PRIMARY KEY (ID))"}, 1},
        {{}, 2},
    };
    auto contents = [&](const std::string& table) {
        return Outcome(*MakeQuery("SELECT * FROM " + table + " ORDER BY ID"), true, table);
    };
    std::vector<TVRDSQLCommand*> first;
    for (size_t k = 0; k < std::size(steps); ++k) {
        const Step& step = steps[k];
        SCOPED_TRACE("step " + std::to_string(k));
        for (const char* text : step.before) onBoth(text);
        for (size_t t = 0; t < std::size(texts); ++t) {
            SCOPED_TRACE(texts[t]);
            const std::map<std::string, Value> values = {{"a", step.a}};
            SetParams(*kept[t], values);
            const std::string got = Outcome(*kept[t], false, "PREPARADA");
            auto fresh = MakeQuery(WithTable(texts[t], "FRESCA"));
            SetParams(*fresh, values);
            EXPECT_EQ(got, Outcome(*fresh, false, "FRESCA"));
            if (k == 0) first.push_back(kept[t]->Processor()->GetCommand());
            // Run again, not parsed: the statement is the first run's.
            if (k == 1 && (!InMemory() || t == 1)) {
                EXPECT_EQ(kept[t]->Processor()->GetCommand(), first[t]);
            }
        }
        EXPECT_EQ(contents("PREPARADA"), contents("FRESCA"));
    }
    database_->Close();
    database_->Open();
    for (size_t t = 0; t < std::size(texts); ++t) {
        SetParams(*kept[t], {{"a", Value{3}}});
        auto fresh = MakeQuery(WithTable(texts[t], "FRESCA"));
        SetParams(*fresh, {{"a", Value{3}}});
        EXPECT_EQ(Outcome(*kept[t], false, "PREPARADA"), Outcome(*fresh, false, "FRESCA"));
    }
    EXPECT_EQ(contents("PREPARADA"), contents("FRESCA"));
}

INSTANTIATE_TEST_SUITE_P(Storages, PreparedQueryTest, testing::Values("DISK", "MEMORY"));

}  // namespace
}  // namespace vrd::test
