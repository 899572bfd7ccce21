// The SELECTs the hotel application writes, run through vrdtool sql over a
// small hotel file this test builds with the table dataset; each script's
// whole output is kept here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/dataset/test_dataset.h"
#include "tests/support/run_tool.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"

namespace vrd::test {
namespace {

// hotel.vdb:
//   HOSPEDE (COD Integer primary, NOME String 30, SALDO Float, CHEGADA
//   DateTime, VIP Logical, QUARTO Integer)
//     1 "Ana Souza" 10,5 25/12/2020 14:30 True  101
//     2 "Bruno"     null null             False 102
//     3 "Alice"     -2   01/01/2021 00:00 null  101
//     4 "carlos "   0    10/02/2021 09:15 False null
//   QUARTO (NUMERO Integer primary, ANDAR Integer, TIPO String 10)
//     101 1 SUITE, 102 1 SIMPLES, 201 2 SUITE
//   CONSUMO (COD Integer, HOSPEDE Integer, VALOR Float, ITEM String 20)
//     1 1 5,5 Agua, 2 1 20 Jantar, 3 3 7 Agua
class VrdtoolSqlGolden : public EngineTest {
protected:
    // Builds the file anew for each test, since gtest makes a fresh fixture object every time.
    // Tables are made first, then filled, all while this local database is open under the name
    // FIXTURE, through which Fill's tables find it.
    void SetUp() override {
        EngineTest::SetUp();
        path_ = dir_.File("hotel.vdb");
        TVRDDatabase database(nullptr);
        database.SetDatabaseName("FIXTURE");
        database.SetDatabaseFileName(path_);
        database.SilentMode = true;
        database.CreateDatabase();
        database.Open();
        // The last argument asks for a primary index on the first field listed, here COD. The
        // position of a field in this list is the index the rows below use in Fields(n).
        MakeTable(database, "HOSPEDE",
                  {{"COD", DataType::Integer},
                   {"NOME", DataType::String, 30},
                   {"SALDO", DataType::Float},
                   {"CHEGADA", DataType::DateTime},
                   {"VIP", DataType::Logical},
                   {"QUARTO", DataType::Integer}},
                  true);
        MakeTable(database, "QUARTO",
                  {{"NUMERO", DataType::Integer}, {"ANDAR", DataType::Integer}, {"TIPO", DataType::String, 10}}, true);
        // Made without a primary index, unlike the other two tables. Its HOSPEDE column holds a
        // guest's COD and is what the joins and sub-selects match on.
        MakeTable(database, "CONSUMO",
                  {{"COD", DataType::Integer},
                   {"HOSPEDE", DataType::Integer},
                   {"VALOR", DataType::Float},
                   {"ITEM", DataType::String, 20}},
                  false);

        Fill("HOSPEDE", [](TVRDTable& t) {
            struct Guest {
                int32_t cod;
                const char* nome;
                // A separate flag is needed because 0 is a real balance: "carlos " has SALDO 0
                // while Bruno's is null, and the scripts tell the two apart.
                bool hasSaldo;
                double saldo;
                bool hasChegada;
                rtl::TDateTime chegada;
                int vip;  // -1 null
                int32_t quarto;  // 0 null
            };
            // A date and a time are added because a TDateTime counts days and keeps the time as a
            // fraction of one: 14:30 adds 14.5 / 24, about 0.604. Alice's date has no time part,
            // so it means midnight.
            const Guest guests[] = {
                {1, "Ana Souza", true, 10.5, true, rtl::EncodeDate(2020, 12, 25) + rtl::EncodeTime(14, 30, 0, 0), 1,
                 101},
                {2, "Bruno", false, 0, false, 0, 0, 102},
                {3, "Alice", true, -2, true, rtl::EncodeDate(2021, 1, 1), -1, 101},
                {4, "carlos ", true, 0, true, rtl::EncodeDate(2021, 2, 10) + rtl::EncodeTime(9, 15, 0, 0), 0, 0},
            };
            for (const Guest& g : guests) {
                t.Append();
                t.Fields(0).SetAsInteger(g.cod);
                t.Fields(1).SetAsString(g.nome);
                // A field that is not set before Post stays null, so the setters are skipped for
                // missing values. Bruno's SALDO and CHEGADA come out as \N that way.
                if (g.hasSaldo) t.Fields(2).SetAsFloat(g.saldo);
                if (g.hasChegada) t.Fields(3).SetAsDateTime(g.chegada);
                if (g.vip >= 0) t.Fields(4).SetAsBoolean(g.vip == 1);
                // Zero can stand for null here because no room has that number. Only "carlos "
                // uses it, and so he finds no partner in the joins on QUARTO.
                if (g.quarto != 0) t.Fields(5).SetAsInteger(g.quarto);
                t.Post();
            }
        });
        Fill("QUARTO", [](TVRDTable& t) {
            // Room 201 is given to no guest, which is what lets the EXISTS script leave it out.
            // SUITE appears twice so that DISTINCT has a duplicate to drop.
            const struct {
                int32_t numero, andar;
                const char* tipo;
            } rooms[] = {{101, 1, "SUITE"}, {102, 1, "SIMPLES"}, {201, 2, "SUITE"}};
            for (const auto& r : rooms) {
                t.Append();
                t.Fields(0).SetAsInteger(r.numero);
                t.Fields(1).SetAsInteger(r.andar);
                t.Fields(2).SetAsString(r.tipo);
                t.Post();
            }
        });
        Fill("CONSUMO", [](TVRDTable& t) {
            // Guest 1 has two rows, guest 3 has one, and guests 2 and 4 have none. The outer join,
            // NOT IN and the correlated SUM depend on that spread, so a new row here changes
            // several expected outputs.
            const struct {
                int32_t cod, hospede;
                double valor;
                const char* item;
            } items[] = {{1, 1, 5.5, "Agua"}, {2, 1, 20, "Jantar"}, {3, 3, 7, "Agua"}};
            for (const auto& i : items) {
                t.Append();
                t.Fields(0).SetAsInteger(i.cod);
                t.Fields(1).SetAsInteger(i.hospede);
                t.Fields(2).SetAsFloat(i.valor);
                t.Fields(3).SetAsString(i.item);
                t.Post();
            }
        });
        // The file is closed before any test runs the tool, which opens it by path on its own.
        database.Close();
    }

    // With primary set, the list of fields must not be empty, because the key is taken from its
    // first entry.
    void MakeTable(TVRDDatabase& database, const std::string& name, const std::vector<FieldSpec>& fields,
                   bool primary) {
        TVRDFieldDefs defs;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        AddFields(defs, fields);
        if (primary) AddIndexDef(indexes, "PK", fields.front().Name, true);
        CreateTable(database, name, defs, indexes, constraints);
    }
    // Opens the table, hands it to the callback and closes it again. The callback must post each
    // row it appends.
    template <typename Rows>
    void Fill(const std::string& name, Rows rows) {
        TVRDTable table(nullptr);
        table.SetDatabaseName("FIXTURE");
        table.SetTableName(name);
        table.Open();
        rows(table);
        table.Close();
    }

    // Each script runs alone; its whole output (or the failure) is compared.
    struct Script {
        // The text goes to the tool as its input, not as an argument. In the expected output
        // columns are parted by tabs, a null reads \N, decimals use a comma, and each result
        // starts with its header line.
        const char* text;
        const char* output;
    };
    // Uses EXPECT checks, so one failing script does not hide the ones after it; the trace names
    // the script that failed. Error output is shown only when the exit code is wrong.
    void ExpectScripts(std::initializer_list<Script> scripts) {
        for (const Script& s : scripts) {
            SCOPED_TRACE(s.text);
            const ToolResult r = RunTool(VRDTOOL_PATH, {"sql", path_}, s.text);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out, s.output);
        }
    }

    TempDir dir_;
    std::string path_;
};

// The inner joins drop "carlos ", whose room is null. The outer join keeps him and Bruno with \N
// for ITEM, as neither has a CONSUMO row. The blank at the end of "carlos " must survive in the
// output.
TEST_F(VrdtoolSqlGolden, JoinsOfSeveralTables) {
    ExpectScripts({
        {"SELECT H.NOME, Q.ANDAR, Q.TIPO FROM HOSPEDE H, QUARTO Q WHERE H.QUARTO = Q.NUMERO ORDER BY H.NOME",
         "NOME\tANDAR\tTIPO\nAlice\t1\tSUITE\nAna Souza\t1\tSUITE\nBruno\t1\tSIMPLES\n"},
        {"SELECT H.NOME, C.ITEM, Q.TIPO FROM HOSPEDE H, CONSUMO C, QUARTO Q\n"
         "WHERE C.HOSPEDE = H.COD AND Q.NUMERO = H.QUARTO ORDER BY C.COD",
         "NOME\tITEM\tTIPO\nAna Souza\tAgua\tSUITE\nAna Souza\tJantar\tSUITE\nAlice\tAgua\tSUITE\n"},
        {"SELECT H.NOME, C.ITEM FROM HOSPEDE H LEFT OUTER JOIN CONSUMO C\n"
         "ON (C.HOSPEDE = H.COD OR C.HOSPEDE IS NULL) ORDER BY H.COD, C.COD",
         "NOME\tITEM\nAna Souza\tAgua\nAna Souza\tJantar\nBruno\t\\N\nAlice\tAgua\ncarlos \t\\N\n"},
    });
}

// MAX passes over Bruno's null while COUNT(*) counts all four rows. SUM gives 5.5 + 20 = 25.5 for
// guest 1, but null and not 0 for guest 9, who has no rows. DOBRO shows that WHERE may use an
// alias: only 10.5 * 2 = 21 is above 0.
TEST_F(VrdtoolSqlGolden, DistinctAggregatesAndAliases) {
    ExpectScripts({
        {"SELECT DISTINCT TIPO FROM QUARTO ORDER BY TIPO", "TIPO\nSIMPLES\nSUITE\n"},
        {"SELECT Distinct(TIPO) FROM QUARTO ORDER BY 1", "TIPO\nSIMPLES\nSUITE\n"},
        {"SELECT MAX(SALDO) AS MAIOR, COUNT(*) AS N FROM HOSPEDE", "MAIOR\tN\n10,5\t4\n"},
        {"SELECT SUM(VALOR) AS TOTAL FROM CONSUMO WHERE HOSPEDE = 1", "TOTAL\n25,5\n"},
        {"SELECT SUM(VALOR) AS TOTAL FROM CONSUMO WHERE HOSPEDE = 9", "TOTAL\n\\N\n"},
        {"SELECT SALDO * 2 AS DOBRO, NOME FROM HOSPEDE WHERE DOBRO > 0", "DOBRO\tNOME\n21\tAna Souza\n"},
        // "*" also names the computed column beside it, which shows again.
        {"SELECT ANDAR * 100 AS BASE, * FROM QUARTO WHERE NUMERO = 201",
         "BASE\tNUMERO\tANDAR\tTIPO\tBASE_1\n200\t201\t2\tSUITE\t200\n"},
        {"SELECT ANDAR, NUMERO FROM QUARTO ORDER BY ANDAR Desc, NUMERO Asc", "ANDAR\tNUMERO\n2\t201\n1\t101\n1\t102\n"},
    });
}

// In the last script Ana passes with 10.5 < 25.5 and Alice with -2 < 7. Bruno's balance is null
// and the sum for "carlos " is null, so neither comparison holds.
TEST_F(VrdtoolSqlGolden, SubSelects) {
    ExpectScripts({
        {"SELECT NOME FROM HOSPEDE WHERE COD IN (SELECT HOSPEDE FROM CONSUMO) ORDER BY COD",
         "NOME\nAna Souza\nAlice\n"},
        {"SELECT NOME FROM HOSPEDE WHERE COD NOT IN (SELECT HOSPEDE FROM CONSUMO) ORDER BY COD",
         "NOME\nBruno\ncarlos \n"},
        {"SELECT NUMERO FROM QUARTO Q WHERE EXISTS (SELECT * FROM HOSPEDE H WHERE H.QUARTO = Q.NUMERO)",
         "NUMERO\n101\n102\n"},
        {"SELECT NOME FROM HOSPEDE H WHERE SALDO < (SELECT SUM(VALOR) FROM CONSUMO C WHERE C.HOSPEDE = H.COD)",
         "NOME\nAna Souza\nAlice\n"},
    });
}

// Comparing with Null finds the null row here, as IS NULL does. For a Logical column -1 equals
// True and 0 equals False, and Alice's null VIP matches neither side, not even <> 0. UPPER keeps
// the trailing blank of "carlos " and TRIM removes it.
TEST_F(VrdtoolSqlGolden, FunctionsAndComparisons) {
    ExpectScripts({
        {"SELECT COD FROM HOSPEDE WHERE COD BETWEEN 2 AND 3", "COD\n2\n3\n"},
        {"SELECT NOME FROM HOSPEDE WHERE NOME LIKE 'A%' ORDER BY NOME", "NOME\nAlice\nAna Souza\n"},
        {"SELECT UPPER(NOME) AS U, TRIM(NOME) + '!' AS T, ABS(SALDO) AS A, COALESCE(SALDO, 0) AS C FROM HOSPEDE",
         "U\tT\tA\tC\nANA SOUZA\tAna Souza!\t10,5\t10,5\nBRUNO\tBruno!\t\\N\t0\n"
         "ALICE\tAlice!\t2\t-2\nCARLOS \tcarlos!\t0\t0\n"},
        {"SELECT COD FROM HOSPEDE WHERE CHEGADA = Todate('25/12/2020 14:30', 'dd/mm/yyyy hh:nn')", "COD\n1\n"},
        {"SELECT COD FROM HOSPEDE WHERE CHEGADA = Todate('10/02/2021 09:15:00', 'dd/mm/yyyy hh:nn:ss')", "COD\n4\n"},
        {"SELECT ToString(CHEGADA, 'dd/mm/yyyy ') + '|' AS D FROM HOSPEDE WHERE COD = 3", "D\n01/01/2021 |\n"},
        {"SELECT Cast(COD As STRING) + '-' + NOME AS K FROM HOSPEDE WHERE COD = 2", "K\n2-Bruno\n"},
        // The fixture's dates are all in the past of any clock this runs under.
        {"SELECT COUNT(*) AS N FROM HOSPEDE WHERE CHEGADA < Now", "N\n3\n"},
        {"SELECT COD FROM HOSPEDE WHERE VIP = True", "COD\n1\n"},
        {"SELECT COD FROM HOSPEDE WHERE VIP = False", "COD\n2\n4\n"},
        {"SELECT COD FROM HOSPEDE WHERE VIP = -1", "COD\n1\n"},
        {"SELECT COD FROM HOSPEDE WHERE VIP <> 0", "COD\n1\n"},
        {"SELECT COD FROM HOSPEDE WHERE VIP = 0", "COD\n2\n4\n"},
        {"SELECT COD FROM HOSPEDE WHERE CHEGADA >= '01/01/2021'", "COD\n3\n4\n"},
        {"SELECT COD FROM HOSPEDE WHERE CHEGADA = '25/12/2020 14:30'", "COD\n1\n"},
        {"SELECT COD FROM HOSPEDE WHERE SALDO = Null", "COD\n2\n"},
        {"SELECT COD FROM HOSPEDE WHERE QUARTO IS NULL", "COD\n4\n"},
    });
}

// Join keys of types that do not compare stop the run with the join's code.
TEST_F(VrdtoolSqlGolden, JoinKeysThatCannotBeCompared) {
    const ToolResult r =
        RunTool(VRDTOOL_PATH, {"sql", path_}, "SELECT H.COD FROM HOSPEDE H, HOSPEDE G WHERE H.CHEGADA = G.VIP");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Native error: 10328"), std::string::npos) << r.err;
}

// Results follow one another with no line between them, each under its own header. The last
// command needs no semicolon. VALOR > 6 keeps 20 and 7, then ITEM order puts Agua before Jantar.
TEST_F(VrdtoolSqlGolden, SeveralCommandsInOneText) {
    ExpectScripts({
        {"SELECT COUNT(*) AS N FROM QUARTO; SELECT NOME FROM HOSPEDE WHERE COD = 2;\n"
         "SELECT ITEM FROM CONSUMO WHERE VALOR > 6 ORDER BY ITEM",
         "N\n3\nNOME\nBruno\nITEM\nAgua\nJantar\n"},
    });
}

}  // namespace
}  // namespace vrd::test
