// A query that fixes every column of a unique index by equality shows the
// table's own cursor filtered to that row instead of a copy in a result
// table. Two tables hold the same rows: COM_CHAVE with a primary key, a
// composite unique index and a unique text index, SEM_CHAVE with no index.
// Every statement must give on the first what it gives on the second (which
// always copies): the same column names, types and rows, read-only alike.
// A result that shows an auto-increment column stays a copy (a copy shows
// it as its plain type).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/operators/relational_ao.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/query/query.h"
#include "engine/sql/statements/sql_cursor_command.h"
#include "platform/data/field.h"
#include "tests/engine/sql/session/hotel_database_fixture.h"

namespace vrd::test {
namespace {

class KeyLookupTest : public HotelDatabaseTest {
protected:
    void SetUp() override {
        HotelDatabaseTest::SetUp();
        for (const std::string table : {"COM_CHAVE", "SEM_CHAVE"}) {
            const bool keyed = table == "COM_CHAVE";
            Exec("CREATE TABLE " + table +
                 " (ID INTEGER, NOME VARCHAR(10), ANDAR INTEGER, QUARTO INTEGER, NOTA MEMO, N AUTOINC" +
                 (keyed ? ", PRIMARY KEY (ID))" : ")"));
            if (keyed) {
                Exec("CREATE UNIQUE INDEX IX_LUGAR ON COM_CHAVE (ANDAR, QUARTO)");
                Exec("CREATE UNIQUE INDEX IX_NOME ON COM_CHAVE (NOME)");
            }
            Exec("INSERT INTO " + table + " (ID, NOME, ANDAR, QUARTO, NOTA) VALUES (1, 'Ana', 1, 10, 'vista')");
            Exec("INSERT INTO " + table + " (ID, NOME, ANDAR, QUARTO, NOTA) VALUES (2, 'Bia', 1, 11, NULL)");
            Exec("INSERT INTO " + table + " (ID, NOME, ANDAR, QUARTO, NOTA) VALUES (3, NULL, 2, 10, 'mar')");
        }
    }

    // Names and types of the columns, then the rows; or the failure.
    static std::string Shown(TVRDQuery& q) {
        std::string out;
        try {
            q.Open();
        } catch (const std::exception& e) {
            return std::string("failed ") + e.what();
        }
        for (int i = 0; i < q.FieldCount(); ++i)
            out += q.Fields(i).FieldName() + ":" + std::to_string(static_cast<int>(q.Fields(i).DataType())) + " ";
        for (q.First(); !q.Eof(); q.Next()) {
            out += "|";
            for (int i = 0; i < q.FieldCount(); ++i)
                out += (i > 0 ? "," : "") + (q.Fields(i).IsNull() ? std::string("null") : q.Fields(i).AsString());
        }
        out += " count " + std::to_string(q.RecordCount());
        return out;
    }
    // Whether the open query's result is a table of the statement rather
    // than a copy of its rows.
    static bool ShowsTheTable(TVRDQuery& q) {
        auto* command = dynamic_cast<TVRDSQLCursorCommand*>(q.Processor()->GetCommand());
        return command != nullptr && command->ResultAO != nullptr && command->ResultAO->IsTableLeaf;
    }
};

TEST_P(KeyLookupTest, AKeyLookupShowsWhatACopyWouldShow) {
    struct Case {
        const char* where;  // after "FROM <table>"
        bool direct;        // COM_CHAVE's result is its table
    };
    const Case cases[] = {
        {" WHERE ID = 2", true},
        {" WHERE 2 = ID", true},
        {" WHERE ID = 9", true},
        {" WHERE ID = NULL", true},
        {" WHERE ID = 1 AND NOME = 'Ana'", true},
        {" WHERE ID = 1 AND NOME = 'Bia'", true},
        {" WHERE ANDAR = 1 AND QUARTO = 11", true},
        {" WHERE QUARTO = 10 AND ANDAR = 2 AND ID > 0", true},
        {" WHERE NOME = 'Bia'", true},
        // Not every column of a unique index: a copy on both.
        {" WHERE ANDAR = 1", false},
        {" WHERE ID = 1 OR ID = 2", false},
        {" WHERE ID > 1", false},
        {" WHERE ID = ANDAR", false},
    };
    // An auto-increment column is shown as its plain type in a copy: a
    // result that shows one stays a copy.
    const struct {
        const char* text;
        bool showsAutoIncrement;
    } lists[] = {{"SELECT * FROM ", true},
                 {"SELECT NOME AS HOSPEDE, ID, NOTA FROM ", false},
                 {"SELECT N, QUARTO FROM ", true},
                 {"SELECT QUARTO, ANDAR FROM ", false}};
    for (const auto& list : lists) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(list.text) + "X" + c.where);
            auto keyed = MakeQuery(std::string(list.text) + "COM_CHAVE" + c.where);
            auto plain = MakeQuery(std::string(list.text) + "SEM_CHAVE" + c.where);
            EXPECT_EQ(Shown(*keyed), Shown(*plain));
            EXPECT_EQ(ShowsTheTable(*keyed), c.direct && !list.showsAutoIncrement);
            EXPECT_FALSE(ShowsTheTable(*plain));
            EXPECT_FALSE(keyed->CanModify());
            EXPECT_THROW(keyed->Edit(), std::exception) << "a query result is read-only";
        }
    }
}

TEST_P(KeyLookupTest, APreparedLookupReadsEachKeyAndFreesTheTableWhenClosed) {
    auto q = MakeQuery("SELECT NOME, NOTA FROM COM_CHAVE WHERE ID = :id");
    q->Prepare();
    const std::pair<int, const char*> runs[] = {{1, "|Ana,vista"}, {3, "|null,mar"}, {7, ""}, {2, "|Bia,null"}};
    for (const auto& [id, rows] : runs) {
        q->Params()[0].SetAsInteger(id);
        q->Open();
        EXPECT_TRUE(ShowsTheTable(*q));
        auto value = [&q](int i) { return q->Fields(i).IsNull() ? std::string("null") : q->Fields(i).AsString(); };
        std::string out;
        for (q->First(); !q->Eof(); q->Next()) out += "|" + value(0) + "," + value(1);
        EXPECT_EQ(out, rows) << id;
        q->Close();
    }
    // Closed, the query holds the table no more: it may be restructured,
    // and the next run reads it as it is now.
    Exec("ALTER TABLE COM_CHAVE ADD (EXTRA INTEGER)");
    q->Params()[0].SetAsInteger(2);
    q->Open();
    EXPECT_EQ(q->FieldCount(), 2);
    EXPECT_EQ(q->Fields(0).AsString(), "Bia");
    q->Close();
}

TEST_P(KeyLookupTest, ALiveRequestStillEditsTheRow) {
    auto q = MakeQuery("SELECT NOME FROM COM_CHAVE WHERE ID = 2");
    q->RequestLive = true;
    q->Open();
    ASSERT_TRUE(q->CanModify());
    q->Edit();
    q->Fields(0).SetAsString("Bea");
    q->Post();
    q->Close();
    auto check = MakeQuery("SELECT NOME FROM COM_CHAVE WHERE ID > 1 AND ID < 3");
    check->Open();
    EXPECT_EQ(check->Fields(0).AsString(), "Bea");
}

// A one-table query that lists plain columns opens its table showing them
// at once; every other column stays at hand for its conditions and order,
// and a list that is not that (computed, repeated, "*", another qualifier)
// shows what it shows otherwise.
TEST_P(KeyLookupTest, ASelectListOfOneTableShowsItsColumnsAsWritten) {
    const struct {
        const char* text;
        const char* shown;
        const char* live;  // nullptr: as shown
    } cases[] = {
        {"SELECT NOME, ID FROM SEM_CHAVE", "NOME:1 ID:3 |Ana,1|Bia,2|null,3 count 3", nullptr},
        {"SELECT NOME AS ID, ID AS NOME FROM SEM_CHAVE WHERE ID = 2", "ID:1 NOME:3 |Bia,2 count 1", nullptr},
        {"SELECT NOME AS ID, ID AS NOME FROM COM_CHAVE WHERE ID = 2", "ID:1 NOME:3 |Bia,2 count 1", nullptr},
        {"SELECT s.QUARTO, s.NOME FROM SEM_CHAVE s WHERE s.ANDAR = 1 ORDER BY s.QUARTO DESC",
         "QUARTO:3 NOME:1 |11,Bia|10,Ana count 2", nullptr},
        {"SELECT SEM_CHAVE.NOTA FROM SEM_CHAVE WHERE NOTA IS NOT NULL ORDER BY ID DESC", "NOTA:16 |mar|vista count 2",
         nullptr},
        // A result shows a column as the query writes it, the table's own
        // rows (a live result) as the table names it, whatever the plan.
        {"select nome, quarto from com_chave where andar = 1 order by quarto", "nome:1 quarto:3 |Ana,10|Bia,11 count 2",
         "NOME:1 QUARTO:3 |Ana,10|Bia,11 count 2"},
        {"select nome, quarto from com_chave where id = 1", "nome:1 quarto:3 |Ana,10 count 1",
         "NOME:1 QUARTO:3 |Ana,10 count 1"},
        {"SELECT ANDAR AS NOME, NOME AS NOME FROM SEM_CHAVE WHERE ID = 1", "NOME:3 NOME_1:1 |1,Ana count 1", nullptr},
        {"SELECT ID, ID FROM SEM_CHAVE WHERE ID < 3", "ID:3 ID_1:3 |1,1|2,2 count 2", nullptr},
        {"SELECT ID, ID + 1 AS PROXIMO FROM SEM_CHAVE WHERE ID < 3", "ID:3 PROXIMO:3 |1,2|2,3 count 2", nullptr},
        {"SELECT DISTINCT ANDAR FROM COM_CHAVE", "ANDAR:3 |1|2 count 2", nullptr},
        {"SELECT TOP 2 NOME, QUARTO FROM SEM_CHAVE ORDER BY ANDAR DESC, QUARTO", "NOME:1 QUARTO:3 |null,10|Ana,10 count 2",
         nullptr},
        {"SELECT COUNT(*) AS N FROM SEM_CHAVE WHERE ANDAR = 1", "N:3 |2 count 1", nullptr},
        {"SELECT ANDAR FROM SEM_CHAVE GROUP BY ANDAR", "ANDAR:3 |1|2 count 2", nullptr},
        {"SELECT NOME FROM SEM_CHAVE WHERE ID = 1 UNION SELECT NOME FROM COM_CHAVE WHERE ID = 2",
         "NOME:1 |Ana|Bia count 2", nullptr},
        {"SELECT NOME FROM SEM_CHAVE WHERE ID IN (SELECT ID FROM COM_CHAVE WHERE ANDAR = 1)", "NOME:1 |Ana|Bia count 2",
         nullptr},
        {"SELECT x.NOME FROM (SELECT NOME, ID FROM COM_CHAVE WHERE ID > 1) x ORDER BY x.ID", "NOME:1 |Bia|null count 2",
         nullptr},
        {"SELECT NOME, NADA FROM SEM_CHAVE", "failed Cannot find field NADA - Native error: 10305", nullptr},
        {"SELECT OUTRA.NOME FROM SEM_CHAVE",
         "failed Invalid table name in reference. Table name = SEM_CHAVE, table alias = , tname = OUTRA - Native "
         "error: 30327",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (const bool live : {false, true}) {
            auto q = MakeQuery(c.text);
            q->RequestLive = live;
            EXPECT_EQ(Shown(*q), live && c.live != nullptr ? c.live : c.shown) << "live " << live;
        }
    }
    // A live result shows the listed columns under their names and edits
    // the table's row.
    auto q = MakeQuery("SELECT QUARTO AS NUMERO, NOME FROM SEM_CHAVE WHERE ANDAR = 1 ORDER BY QUARTO DESC");
    q->RequestLive = true;
    q->Open();
    ASSERT_TRUE(q->CanModify());
    ASSERT_EQ(q->FieldCount(), 2);
    EXPECT_EQ(q->Fields(0).FieldName(), "NUMERO");
    q->Edit();
    q->Fields(1).SetAsString("Bea");
    q->Post();
    q->Close();
    auto check = MakeQuery("SELECT NOME FROM SEM_CHAVE WHERE QUARTO = 11");
    EXPECT_EQ(Shown(*check), "NOME:1 |Bea count 1");
}

// A small table joined to the keyed one looks each of its keys up in the
// keyed table's index; the same join to the table without indexes merges.
// Both must show the same columns, types and rows (as multisets: a lookup
// keeps the small table's order): integer and text keys, keys of a
// narrower or a wider type, a key that is a prefix of a two-column index,
// both columns of it, repeated index keys, null keys on both sides, outer
// joins either way round, an ON with a further condition. A text index
// without case serves no lookup: 'bia' never meets 'Bia'.
TEST_P(KeyLookupTest, AJoinThatLooksKeysUpShowsWhatAMergeWouldShow) {
    Exec("CREATE TABLE SEM_CASO (ID INTEGER, NOME VARCHAR(10), ANDAR INTEGER, QUARTO INTEGER, NOTA MEMO, N AUTOINC)");
    Exec("CREATE INDEX IX_SEM_CASO ON SEM_CASO (NOME NOCASE)");
    Exec("INSERT INTO SEM_CASO (ID, NOME, ANDAR, QUARTO, NOTA) SELECT ID, NOME, ANDAR, QUARTO, NOTA FROM SEM_CHAVE");
    Exec("CREATE INDEX IX_ANDAR ON COM_CHAVE (ANDAR)");
    // Row 10 would repeat Ana's place.
    for (int id = 4; id <= 60; ++id) {
        if (id == 10) continue;
        const std::string floor = id % 9 == 0 ? std::string("NULL") : std::to_string(id % 3);
        for (const std::string table : {"COM_CHAVE", "SEM_CHAVE", "SEM_CASO"})
            Exec("INSERT INTO " + table + " (ID, NOME, ANDAR, QUARTO) VALUES (" + std::to_string(id) + ", 'H" +
                 std::to_string(id) + "', " + floor + ", " + std::to_string(id) + ")");
    }
    Exec("CREATE TABLE POUCOS (K INTEGER, T VARCHAR(10), S SMALLINT, L LARGEINT)");
    for (const char* row : {"(2, 'Bia', 2, 2)", "(2, 'bia', 1, 2)", "(NULL, NULL, NULL, NULL)", "(9, 'H9', 0, 9)",
                            "(45, 'H45', 45, 45)", "(99, 'zz', 99, 99)", "(1, 'Ana', 1, 1)"})
        Exec(std::string("INSERT INTO POUCOS (K, T, S, L) VALUES ") + row);
    const char* const joins[] = {
        "SELECT P.K, X.NOME, X.ID FROM POUCOS P JOIN {T} X ON X.ID = P.K",
        "SELECT * FROM {T} X JOIN POUCOS P ON P.K = X.ID",
        "SELECT P.T, X.ID, X.NOME FROM POUCOS P LEFT JOIN {T} X ON X.NOME = P.T",
        "SELECT P.T, X.ID FROM {T} X RIGHT JOIN POUCOS P ON P.T = X.NOME",
        "SELECT P.S, X.ID FROM {T} X RIGHT JOIN POUCOS P ON X.ID = P.S",
        "SELECT P.L, X.ID FROM POUCOS P JOIN {T} X ON X.ID = P.L",
        "SELECT P.K, X.QUARTO FROM POUCOS P LEFT JOIN {T} X ON X.ANDAR = P.S AND X.QUARTO > 30",
        "SELECT COUNT(*) AS N, SUM(X.QUARTO) AS Q FROM POUCOS P JOIN {T} X ON X.ANDAR = P.S",
        "SELECT P.K, X.ID FROM POUCOS P JOIN {T} X ON X.ANDAR = P.S AND X.QUARTO = P.K",
        "SELECT P.K, X.ID FROM POUCOS P LEFT JOIN {T} X ON X.ID = P.K WHERE P.K > 1",
        // The looked-up table with a condition of its own, tested per row:
        // WHERE, ON of an outer join, a MEMO column, a subquery.
        "SELECT P.K, X.NOME FROM POUCOS P JOIN {T} X ON X.ID = P.K WHERE X.QUARTO > 5",
        "SELECT P.T, X.ID FROM POUCOS P LEFT JOIN {T} X ON X.NOME = P.T AND X.ANDAR IS NOT NULL",
        "SELECT P.K, X.ID FROM {T} X RIGHT JOIN POUCOS P ON X.ANDAR = P.S AND X.QUARTO < 40",
        "SELECT P.K, X.ID FROM POUCOS P JOIN {T} X ON X.ANDAR = P.S WHERE X.QUARTO < 40 AND X.NOTA IS NULL",
        "SELECT P.K, X.ID FROM POUCOS P JOIN {T} X ON X.ID = P.K WHERE X.QUARTO > (SELECT MIN(S) FROM POUCOS)",
    };
    auto sortedShown = [](TVRDQuery& q) {
        const std::string shown = Shown(q);
        // The names and types, then the rows sorted.
        const size_t first = shown.find('|');
        const size_t count = shown.rfind(" count ");
        if (first == std::string::npos) return shown;
        std::vector<std::string> rows;
        std::string rest = shown.substr(first + 1, count - first - 1);
        for (size_t at = 0;;) {
            const size_t bar = rest.find('|', at);
            rows.push_back(rest.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos) break;
            at = bar + 1;
        }
        std::sort(rows.begin(), rows.end());
        std::string out = shown.substr(0, first);
        for (const std::string& row : rows) out += "|" + row;
        return out + shown.substr(count);
    };
    auto with = [](std::string text, const std::string& table) {
        text.replace(text.find("{T}"), 3, table);
        return text;
    };
    for (const char* join : joins) {
        SCOPED_TRACE(join);
        auto keyed = MakeQuery(with(join, "COM_CHAVE"));
        auto plain = MakeQuery(with(join, "SEM_CHAVE"));
        auto noCase = MakeQuery(with(join, "SEM_CASO"));
        const std::string expected = sortedShown(*plain);
        EXPECT_EQ(expected.rfind("failed", 0), std::string::npos) << expected;
        EXPECT_EQ(sortedShown(*keyed), expected);
        EXPECT_EQ(sortedShown(*noCase), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, KeyLookupTest, testing::Values("DISK", "MEMORY"));

}  // namespace
}  // namespace vrd::test
