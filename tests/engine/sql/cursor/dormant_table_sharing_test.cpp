// A table storage kept loaded between statements, against another process
// (vrdtool sql) on the same multi-user file: between two runs of a prepared
// lookup of this process the other process changes rows, restructures the
// table in place, and drops it and makes a table of the same name again.
// Every run reads the table as it is now; the loaded definitions are kept
// only while nothing of them changed.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/local_session.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/disk/disk_table.h"
#include "platform/data/component.h"
#include "platform/data/field.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace vrd::test {
namespace {

class DormantTableSharingTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        file_ = dir_.File("shared.vdb");
        ASSERT_EQ(RunTool(VRDTOOL_PATH, {"create", file_}).exitCode, 0);
        form_ = std::make_unique<data::TComponent>(nullptr);
        database_ = data::MakeComponent<TVRDDatabase>(form_.get());
        database_->SetDatabaseName("SHARED");
        database_->SetDatabaseFileName(file_);
        database_->MultiUser = true;
        database_->SilentMode = true;
        database_->Open();
    }
    void TearDown() override {
        form_.reset();
        EngineTest::TearDown();
    }

    // Runs text in the other process, which must succeed.
    void Other(const std::string& text) {
        const ToolResult r = RunTool(VRDTOOL_PATH, {"sql", file_, "-c", text});
        ASSERT_EQ(r.exitCode, 0) << text << ": " << r.err;
    }
    std::unique_ptr<TVRDQuery> Prepared(const std::string& text) {
        auto q = std::make_unique<TVRDQuery>(nullptr);
        q->SetDatabaseName("SHARED");
        q->SetSQLText(text);
        q->Prepare();
        return q;
    }
    // The rows of the query run with ID = id: the column names, then
    // "value,value" per row, separated by ";".
    static std::string ById(TVRDQuery& q, int32_t id) {
        q.Params()[0].SetAsInteger(id);
        return Rows(q);
    }
    static std::string ByName(TVRDQuery& q, const std::string& name) {
        q.Params()[0].SetAsString(name);
        return Rows(q);
    }
    static std::string Rows(TVRDQuery& q) {
        q.Open();
        std::string out;
        for (int i = 0; i < q.FieldCount(); ++i) out += (i > 0 ? "," : "") + q.Fields(i).FieldName();
        for (q.First(); !q.Eof(); q.Next()) {
            out += ";";
            for (int i = 0; i < q.FieldCount(); ++i)
                out += (i > 0 ? "," : "") + (q.Fields(i).IsNull() ? std::string("null") : q.Fields(i).AsString());
        }
        q.Close();
        return out;
    }
    // The storage of table T while no statement has it open, or nullptr.
    const TVRDDiskTableData* DormantT() const {
        for (const TVRDDiskTableData* table : database_->EngineSession()->GetDiskStorage()->DormantTables())
            if (table->GetTableName() == "T") return table;
        return nullptr;
    }

    TempDir dir_;
    std::string file_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
};

TEST_F(DormantTableSharingTest, PreparedLookupsReadTheTableAsTheOtherProcessLeftIt) {
    Other("CREATE TABLE T (ID INTEGER, NOME VARCHAR(10), PRIMARY KEY (ID))");
    Other("INSERT INTO T VALUES (1, 'B1')");
    auto byId = Prepared("SELECT * FROM T WHERE ID = :id");
    ASSERT_EQ(ById(*byId, 1), "ID,NOME;1,B1");
    ASSERT_NE(DormantT(), nullptr) << "the table stays loaded between statements";
    const uint64_t loaded = DormantT()->DefinitionsVersion();

    // Rows the other process committed change no definition: the loaded
    // ones are kept, and every row is read as committed now.
    Other("INSERT INTO T VALUES (2, 'B2')");
    EXPECT_EQ(ById(*byId, 2), "ID,NOME;2,B2");
    Other("UPDATE T SET NOME = 'B1X' WHERE ID = 1");
    EXPECT_EQ(ById(*byId, 1), "ID,NOME;1,B1X");
    database_->StartTransaction();
    Other("DELETE FROM T WHERE ID = 2");
    EXPECT_EQ(ById(*byId, 2), "ID,NOME");
    database_->Commit();
    ASSERT_NE(DormantT(), nullptr);
    EXPECT_EQ(DormantT()->DefinitionsVersion(), loaded) << "nothing was loaded again";

    // Each step of the other process, then what this process reads by ID
    // (and by NOVO, where given).
    struct Step {
        const char* other;
        int32_t id;
        const char* expected;
        const char* byNovo;
    };
    const Step steps[] = {
        {"ALTER TABLE T ADD (V INTEGER)", 1, "ID,NOME,V;1,B1X,null", nullptr},
        {"ALTER TABLE T RENAME COLUMN NOME TO NOVO", 1, "ID,NOVO,V;1,B1X,null", "ID"},
        {"CREATE INDEX IX ON T (NOVO)", 1, "ID,NOVO,V;1,B1X,null", "ID"},
        {"INSERT INTO T VALUES (3, 'B3', 30)", 3, "ID,NOVO,V;3,B3,30", "ID;3"},
        {"DROP INDEX T.IX", 3, "ID,NOVO,V;3,B3,30", "ID;3"},
        {"INSERT INTO T VALUES (4, 'B3', 40)", 4, "ID,NOVO,V;4,B3,40", "ID;3;4"},
        // A table made again with the same columns is another table: none
        // of the rows above is in it.
        {"DROP TABLE T", 0, nullptr, nullptr},
        {"CREATE TABLE T (ID INTEGER, NOVO VARCHAR(10), V INTEGER, PRIMARY KEY (ID))", 3, "ID,NOVO,V", "ID"},
        {"INSERT INTO T VALUES (5, 'B3', 50)", 5, "ID,NOVO,V;5,B3,50", "ID;5"},
        {"DROP TABLE T", 0, nullptr, nullptr},
        {"CREATE TABLE T (ID INTEGER, X INTEGER, PRIMARY KEY (ID))", 5, "ID,X", nullptr},
        {"INSERT INTO T VALUES (5, 9)", 5, "ID,X;5,9", nullptr},
    };
    auto byNovo = Prepared("SELECT ID FROM T WHERE NOVO = :n");
    for (const Step& step : steps) {
        Other(step.other);
        if (step.expected == nullptr) continue;
        EXPECT_EQ(ById(*byId, step.id), step.expected) << step.other;
        if (step.byNovo != nullptr) {
            EXPECT_EQ(ByName(*byNovo, "B3"), step.byNovo) << step.other;
        }
    }
    EXPECT_ANY_THROW(ByName(*byNovo, "B3")) << "the column is gone";
    ASSERT_NE(DormantT(), nullptr);
    EXPECT_NE(DormantT()->DefinitionsVersion(), loaded);

    Other("DROP TABLE T");
    EXPECT_ANY_THROW(ById(*byId, 5)) << "the table is gone";
    EXPECT_EQ(DormantT(), nullptr);
}

}  // namespace
}  // namespace vrd::test
