// vrdtool schema, run from outside on a file made with vrdtool create and
// sql: the stored definitions in their fixed form, and the usage errors.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using test::RunTool;

// The tables are created in the reverse of the order expected in the dump, so the sorting really
// shows. Columns are not sorted: they keep the order of their declaration, and names keep their
// case.
TEST(VrdtoolSchema, PrintsTablesByUpperCaseNameWithColumnsKeysAndIndexes) {
    test::TempDir dir;
    const std::string file = dir.File("schema.vrd");
    ASSERT_EQ(RunTool(VRDTOOL_PATH, {"create", file, "--password", "chave"}).exitCode, 0);
    const auto made = RunTool(
        VRDTOOL_PATH,
        {"sql", file, "--password", "chave", "-c",
         "CREATE TABLE quartos (Numero VARCHAR(6) NOT NULL, Andar SMALLINT, Vista LOGICAL DEFAULT True, "
         "Preco CURRENCY DEFAULT 0 NOT NULL, Foto BLOB, PRIMARY KEY PK_Q (Numero), INDEX POR_ANDAR (Andar, Numero), "
         "INDEX POR_NOME (Numero NOCASE)); CREATE TABLE CAMAS (Tipo VARCHAR(10), Quarto VARCHAR(6)); "
         "CREATE TABLE A_Z (Desde DATE, Hora TIME, Quando DATETIME, Nota MEMO, N INTEGER, X FLOAT, C AUTOINC)"});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // The dump has its own fixed wording, whatever the SQL said: Preco is declared with DEFAULT
    // before NOT NULL but printed the other way round. Key columns are joined by commas without
    // spaces, and NOCASE follows its column after a space. The primary key comes before the
    // indexes.
    const auto dump = RunTool(VRDTOOL_PATH, {"schema", file, "--password", "chave"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    // "A_Z" before "CAMAS" before "quartos": upper-case byte order.
    EXPECT_EQ(dump.out,
              "TABLE A_Z\n"
              "COLUMN Desde DATE\n"
              "COLUMN Hora TIME\n"
              "COLUMN Quando DATETIME\n"
              "COLUMN Nota MEMO\n"
              "COLUMN N INTEGER\n"
              "COLUMN X FLOAT\n"
              "COLUMN C AUTOINC\n"
              "TABLE CAMAS\n"
              "COLUMN Tipo VARCHAR(10)\n"
              "COLUMN Quarto VARCHAR(6)\n"
              "TABLE quartos\n"
              "COLUMN Numero VARCHAR(6) NOT NULL\n"
              "COLUMN Andar SMALLINT\n"
              "COLUMN Vista LOGICAL DEFAULT True\n"
              "COLUMN Preco CURRENCY NOT NULL DEFAULT 0\n"
              "COLUMN Foto BLOB\n"
              "PRIMARY PK_Q Numero\n"
              "INDEX POR_ANDAR Andar,Numero\n"
              "INDEX POR_NOME Numero NOCASE\n");
    EXPECT_EQ(dump.err, "");
}

TEST(VrdtoolSchema, UsageAndEngineFailures) {
    test::TempDir dir;
    const std::string file = dir.File("schema.vrd");
    ASSERT_EQ(RunTool(VRDTOOL_PATH, {"create", file, "--password", "chave"}).exitCode, 0);
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"schema"}).exitCode, 2);
    // This option is not accepted by schema, so it is a usage error even though the file exists.
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"schema", file, "--single-user"}).exitCode, 2);
    // A wrong password and a file that does not exist are both engine failures with exit code 1,
    // apart from the usage errors' 2.
    const auto wrong = RunTool(VRDTOOL_PATH, {"schema", file, "--password", "outra"});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("Native error: "), std::string::npos) << wrong.err;
    const auto missing = RunTool(VRDTOOL_PATH, {"schema", dir.File("nada.vrd")});
    EXPECT_EQ(missing.exitCode, 1);
    // A database without tables is no failure: the dump is simply empty and the exit code 0, so a
    // caller must tell the two apart by the code, not by the output.
    const auto empty = RunTool(VRDTOOL_PATH, {"schema", file, "--password", "chave"});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "");
    EXPECT_NE(RunTool(VRDTOOL_PATH, {"--help"}).out.find("schema FILE"), std::string::npos);
}

}  // namespace
}  // namespace vrd
