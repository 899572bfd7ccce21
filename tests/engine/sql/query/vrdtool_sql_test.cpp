// vrdtool sql, run from outside over a database file this test builds with
// the table dataset: output formats, several commands, parameters, and the
// failures (with the input's line and column), usage errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/dataset/test_dataset.h"
#include "tests/support/run_tool.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"

namespace vrd::test {
namespace {

// hotel.vdb: HOSPEDE (COD Integer, primary index PK; NOME String 30; SALDO
// Float; CHEGADA Date; VIP Logical):
//   1 Ana      10,5  25/12/2026 True
//   2 Bruno    null  null       False
//   3 "Cá\tio" -2    01/01/2027 null
class VrdtoolSql : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        path_ = dir_.File("hotel.vdb");
        TVRDDatabase database(nullptr);
        database.SetDatabaseName("FIXTURE");
        database.SetDatabaseFileName(path_);
        database.SilentMode = true;
        database.CreateDatabase();
        database.Open();
        TVRDFieldDefs fields;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        AddFields(fields, {{"COD", DataType::Integer},
                           {"NOME", DataType::String, 30},
                           {"SALDO", DataType::Float},
                           {"CHEGADA", DataType::Date},
                           {"VIP", DataType::Logical}});
        AddIndexDef(indexes, "PK", "COD", true);
        CreateTable(database, "HOSPEDE", fields, indexes, constraints);
        TVRDTable table(nullptr);
        table.SetDatabaseName("FIXTURE");
        table.SetTableName("HOSPEDE");
        table.Open();
        auto row = [&](int32_t cod, const char* nome, const double* saldo, const rtl::TDateTime* chegada,
                       const bool* vip) {
            table.Append();
            table.Fields(0).SetAsInteger(cod);
            table.Fields(1).SetAsString(nome);
            if (saldo) table.Fields(2).SetAsFloat(*saldo);
            if (chegada) table.Fields(3).SetAsDateTime(*chegada);
            if (vip) table.Fields(4).SetAsBoolean(*vip);
            table.Post();
        };
        const double s1 = 10.5, s3 = -2;
        const rtl::TDateTime d1 = rtl::EncodeDate(2026, 12, 25), d3 = rtl::EncodeDate(2027, 1, 1);
        const bool yes = true, no = false;
        row(1, "Ana", &s1, &d1, &yes);
        row(2, "Bruno", nullptr, nullptr, &no);
        row(3, "C\xE1\tio", &s3, &d3, nullptr);
        table.Close();
        database.Close();
    }

    ToolResult Sql(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), "sql");
        return RunTool(VRDTOOL_PATH, args, input);
    }

    TempDir dir_;
    std::string path_;
};

TEST_F(VrdtoolSql, PrintsHeaderAndRows) {
    ToolResult r = Sql({path_, "-c", "SELECT COD, NOME FROM HOSPEDE WHERE COD < 3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "COD\tNOME\n1\tAna\n2\tBruno\n");

    r = Sql({path_, "-c", "SELECT * FROM HOSPEDE ORDER BY COD DESC"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "COD\tNOME\tSALDO\tCHEGADA\tVIP\n"
              "3\tC\xC3\xA1\\tio\t-2\t01/01/2027\t\\N\n"
              "2\tBruno\t\\N\t\\N\tFalse\n"
              "1\tAna\t10,5\t25/12/2026\tTrue\n");

    // An empty result prints the header alone; a text without a command is
    // refused as the engine refuses it.
    r = Sql({path_, "-c", "SELECT NOME FROM HOSPEDE WHERE COD > 9"});
    EXPECT_EQ(r.out, "NOME\n");
    for (const char* blank : {"", " ;\n-- nothing\n;"}) {
        r = Sql({path_}, blank);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Blank SQL command - Native error: 30145\n");
    }
    // The texts before a blank one have run.
    r = Sql({path_, "-c", "SELECT COD FROM HOSPEDE WHERE COD = 1", "-c", "  "});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "COD\n1\n");
    EXPECT_EQ(r.err, "Blank SQL command - Native error: 30145\n");
}

// A leaf reads its table in storage order: the planner walks a key range
// of the primary index by record ids. Ordered by the key, the leaf reads
// through the primary index and the planner walks its range.
TEST_F(VrdtoolSql, PlanShowsTheScanOfEveryLeaf) {
    ToolResult r = Sql({path_, "--plan", "-c", "SELECT COD, NOME FROM HOSPEDE WHERE COD < 3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "plan\tHOSPEDE\tscan record-id PK\nCOD\tNOME\n1\tAna\n2\tBruno\n");
    r = Sql({path_, "--plan", "-c", "SELECT COD, NOME FROM HOSPEDE WHERE COD < 3 ORDER BY COD"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "plan\tHOSPEDE\tscan range PK\nCOD\tNOME\n1\tAna\n2\tBruno\n");
    r = Sql({path_, "--plan", "-c", "SELECT H.NOME, G.NOME FROM HOSPEDE H, HOSPEDE G WHERE H.COD = G.COD AND H.COD = 1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A join reads both inputs in the order of its keys.
    EXPECT_EQ(r.out, "plan\tHOSPEDE\tscan range PK\nplan\tHOSPEDE\tscan storage\nNOME\tNOME_1\nAna\tAna\n");
    r = Sql({path_, "--plan", "-c", "SELECT COUNT(*) AS N FROM HOSPEDE"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "plan\tHOSPEDE\tscan storage\nN\n3\n");
}

TEST_F(VrdtoolSql, RunsEveryCommandOfTheInput) {
    const ToolResult r = Sql({path_},
                             "SELECT NOME FROM HOSPEDE WHERE COD = 1;\n"
                             "-- a comment; with a semicolon\n"
                             "SELECT COD FROM HOSPEDE WHERE NOME = 'a;b' OR COD = 2");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "NOME\nAna\nCOD\n2\n");
}

TEST_F(VrdtoolSql, EachDashCIsATextOfItsOwn) {
    // Without ";" between them, and an unterminated text in one of them
    // reaches no further than its own argument.
    ToolResult r = Sql({path_, "-c", "SELECT NOME FROM HOSPEDE WHERE COD = 1", "-c",
                        "UPDATE HOSPEDE SET NOME = 'Ana Maria' WHERE COD = 1", "-c",
                        "SELECT NOME FROM HOSPEDE WHERE COD = 1; SELECT COUNT(*) AS N FROM HOSPEDE"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "NOME\nAna\naffected 1\nNOME\nAna Maria\nN\n3\n");
    r = Sql({path_, "-c", "SELECT NOME FROM HOSPEDE WHERE NOME = 'Ana", "-c", "SELECT 1 FROM HOSPEDE'"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Unterminated string at line 1, column 39 - Native error: 30061\n");
    // A failure's place is in its own argument.
    r = Sql({path_, "-c", "SELECT COD FROM HOSPEDE WHERE COD = 1", "-c", "SELECT COD\nFROM HOSPEDE X Y"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "COD\n1\n");
    EXPECT_EQ(r.err, "End of SQL command expected, but 'Y' found at line 2, column 16 - Native error: 20260\n");
    // Each argument is lexed when its turn comes: the ones before a text
    // that does not lex have run.
    r = Sql({path_, "-c", "UPDATE HOSPEDE SET NOME = 'Ana' WHERE COD = 1", "-c", "SELECT 'x FROM HOSPEDE"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "affected 1\n");
    EXPECT_EQ(r.err, "Unterminated string at line 1, column 8 - Native error: 30061\n");
}

TEST_F(VrdtoolSql, ChangesRowsAndCountsThem) {
    // The application's forms: a column list, -1 and 0 for LOGICAL, an
    // empty text for no date, arithmetic in SET, AND and OR groups.
    ToolResult r = Sql({path_},
                       "INSERT INTO HOSPEDE (COD, NOME, VIP, CHEGADA) VALUES (4, 'Davi', -1, ''), (5, 'Eva', 0, '');\n"
                       "UPDATE HOSPEDE SET SALDO = SALDO * 2 WHERE SALDO IS NOT NULL;\n"
                       "DELETE FROM HOSPEDE WHERE COD = 2 OR (VIP = False AND COD > 4);\n"
                       "INSERT INTO HOSPEDE (COD, NOME) (SELECT SALDO, NOME FROM HOSPEDE WHERE COD = 1);\n"
                       "SELECT COD, SALDO, CHEGADA, VIP FROM HOSPEDE ORDER BY COD");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "affected 2\naffected 2\naffected 2\naffected 1\n"
              "COD\tSALDO\tCHEGADA\tVIP\n"
              "1\t21\t25/12/2026\tTrue\n"
              "3\t-4\t01/01/2027\t\\N\n"
              "4\t\\N\t\\N\tTrue\n"
              "21\t\\N\t\\N\t\\N\n");
    // A failing change stops the run and names its position.
    r = Sql({path_}, "UPDATE HOSPEDE\n  SET SALDO = 1 WHERE COD = 1 X");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "End of SQL command expected, but 'X' found at line 2, column 31 - Native error: 20260\n");
}

TEST_F(VrdtoolSql, ParametersAreTexts) {
    ToolResult r = Sql({path_, "--param", "c=2", "-c", "SELECT NOME FROM HOSPEDE WHERE COD = :c"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "NOME\nBruno\n");
    r = Sql({path_, "--param", "n=\\N", "-c", "SELECT COD FROM HOSPEDE WHERE NOME = :n"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "COD\n");
    r = Sql({path_, "-c", "SELECT NOME FROM HOSPEDE WHERE COD = :c"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Value for parameter 'c' not found"), std::string::npos) << r.err;

    // N=VALUE gives the N-th "?" of each command, beside named marks.
    r = Sql({path_, "--param", "2=3", "--param", "1=1", "--param", "n=Bruno", "-c",
             "SELECT COD FROM HOSPEDE WHERE COD IN (?, ?) OR NOME = :n ORDER BY COD; "
             "SELECT NOME FROM HOSPEDE WHERE COD = ?"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "COD\n1\n2\n3\nNOME\nAna\n");
    // A "?" without a value fails; a named value never stands in for it.
    r = Sql({path_, "--param", "1=1", "--param", "n=Bruno", "-c",
             "SELECT COD FROM HOSPEDE WHERE COD IN (?, ?) OR NOME = :n"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Value for parameter 'Param2' not found - Native error: 30358\n");
}

TEST_F(VrdtoolSql, AFailureStopsTheRunWithTheInputsPosition) {
    // The second command fails; the first one's output stays.
    const ToolResult r = Sql({path_},
                             "SELECT COD FROM HOSPEDE WHERE COD = 1;\n"
                             "SELECT COD\n  FROM HOSPEDE WHERE COD = 1 X;\n"
                             "SELECT COD FROM HOSPEDE");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "COD\n1\n");
    EXPECT_EQ(r.err, "End of SQL command expected, but 'X' found at line 3, column 30 - Native error: 20260\n");

    // A command that starts inside a line: its columns on that line count
    // from the line's start.
    const ToolResult mid = Sql({path_}, "\n  SELECT COD FROM HOSPEDE WHERE COD = 1; SELECT COD FROM HOSPEDE X Y");
    EXPECT_EQ(mid.exitCode, 1);
    EXPECT_EQ(mid.err, "End of SQL command expected, but 'Y' found at line 2, column 68 - Native error: 20260\n");
}

TEST_F(VrdtoolSql, Refusals) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* err;  // a part of standard error
    };
    const std::string missing = dir_.File("nada.vdb");
    const Case cases[] = {
        {{"-c", "SELECT 1"}, 2, "give FILE or --memory"},
        {{path_, "--memory"}, 2, "give FILE or --memory"},
        {{path_, "--param", "semvalor"}, 2, "NAME=VALUE"},
        {{path_, "-c", "SELECT NOME FROM HOSPEDE WHERE NOME = '\xE2\x82\xAC\xE2\x9C\x93'"}, 2, "Windows-1252"},
        {{missing, "-c", "SELECT * FROM HOSPEDE"}, 1, "does not exist"},
        {{path_, "-c", "SELECT * FROM NENHUMA"}, 1, "Native error: 10303"},
        // Join keys of types that do not compare.
        {{path_, "-c", "SELECT H.COD FROM HOSPEDE H, HOSPEDE G WHERE H.CHEGADA = G.VIP"}, 1, "Native error: 10328"},
    };
    for (const Case& c : cases) {
        const ToolResult r = Sql(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace vrd::test
