// vrdtool slt's binding to the SQL layer, in-process: a script of queries
// over tables built with the table dataset beside the binding's own new
// database, in a file under $TMPDIR and in memory. The values come back
// typed as the engine holds them, failures carry the engine's message, and
// the file's folder is gone afterwards.

#include "tools/vrdtool/slt_binding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/sql/dataset/table.h"
#include "engine/sql/engine_start.h"
#include "tests/engine/sql/dataset/table_helpers.h"
#include "tests/support/build_paths.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vrdtool::slt::test {
namespace {

using vrd::DataType;

// t1 and t2 with the rows sample.test inserts, in the binding's database.
void BuildTables(bool inMemory) {
    auto open = [&](vrd::TVRDTable& t, const std::string& name) {
        if (inMemory)
            t.SetInMemory(true);
        else
            t.SetDatabaseName(kSltDatabaseName);
        t.SetTableName(name);
    };
    vrd::TVRDTable t1(nullptr);
    open(t1, "t1");
    vrd::test::AddAdvField(t1, "a", DataType::Integer);
    vrd::test::AddAdvField(t1, "b", DataType::String, 20);
    vrd::test::AddAdvField(t1, "c", DataType::Float);
    t1.CreateTable();
    t1.Open();
    struct Row {
        const char* a;
        const char* b;
        const char* c;
    };
    // The accented letter in Windows-1252, as the engine holds text.
    for (const Row& r : {Row{"3", "three", "-2.75"}, Row{"1", "one", "1.5"}, Row{"2", "caf\xE9\ttab", nullptr},
                         Row{nullptr, nullptr, "0.0626"}}) {
        t1.Append();
        if (r.a != nullptr) t1.FieldByName("a").SetAsInteger(std::stoi(r.a));
        if (r.b != nullptr) t1.FieldByName("b").SetAsString(r.b);
        if (r.c != nullptr) t1.FieldByName("c").SetAsFloat(std::stod(r.c));
        t1.Post();
    }
    t1.Close();

    vrd::TVRDTable t2(nullptr);
    open(t2, "t2");
    vrd::test::AddAdvField(t2, "d", DataType::Date);
    vrd::test::AddAdvField(t2, "t", DataType::Time);
    vrd::test::AddAdvField(t2, "f", DataType::Logical);
    t2.CreateTable();
    t2.Open();
    t2.Append();
    t2.FieldByName("d").SetAsString("29/02/2024");
    t2.FieldByName("t").SetAsString("00:00:00");
    t2.FieldByName("f").SetAsBoolean(true);
    t2.Post();
    t2.Close();
}

TEST(SltBinding, QueriesOverRealTablesGiveTheScriptsAnswers) {
    vrd::ScopedEngine engine;
    vrd::test::TempDir tmp;
    vrd::test::ScopedEnv tmpdir("TMPDIR", tmp.Path().string());
    SltEngine binding;
    binding.open = [](bool inMemory) {
        auto executor = OpenSltDatabase(inMemory);
        BuildTables(inMemory);
        return executor;
    };
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "file");
        std::vector<std::string> args = {SLT_BINDING};
        if (inMemory) args.push_back("--memory");
        std::ostringstream out, err;
        EXPECT_EQ(RunSltCommand(args, binding, out, err), 1);
        EXPECT_EQ(out.str(),
                  "failed at line 85: column count 1, expected 2\n"
                  "failed at line 91: values differ: value 1 is one, expected uno\n"
                  "failed at line 96: SQL failed: Unexpected end of SQL command found at line 1, column 18 - "
                  "Native error: 30118\n"
                  "11 passed, 3 failed\n");
        EXPECT_EQ(err.str(), "");
        EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << "the database's folder is removed";
    }
}

}  // namespace
}  // namespace vrdtool::slt::test
