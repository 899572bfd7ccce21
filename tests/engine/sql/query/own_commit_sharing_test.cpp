// Prepared changes outside a transaction in this process and another process
// (vrdtool sql) on the same multi-user file. After this session's own
// commit, the next open of the table finds it as that commit left it
// without reading the definitions or the state again, but only while no
// other process committed anything since: every commit of the other process
// between two runs (rows, definitions, the table made anew, another table)
// must be met by the next run, and a run with nothing between must not read
// the table's definitions again.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/local_session.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/disk/disk_table.h"
#include "platform/data/field.h"
#include "tests/engine/sql/query/shared_file_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"

namespace vrd::test {
namespace {

class OwnCommitSharingTest : public SharedFileTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        OpenSharedFile();
        ASSERT_FALSE(HasFatalFailure());
        Other("CREATE TABLE T (ID INTEGER, NOME VARCHAR(10), PRIMARY KEY (ID))");
    }

    // The rows of q run with its first parameter id: "name,value;..." with
    // the column names first.
    static std::string Rows(TVRDQuery& q, int32_t id) {
        if (q.Params().Count() > 0) q.Params()[0].SetAsInteger(id);
        return ShownRows(q);
    }
    // The first opens of T that found it unchanged, while it sleeps between
    // statements (-1 when no storage of T sleeps).
    int64_t OpensUnchanged() const {
        for (const TVRDDiskTableData* table : database_->EngineSession()->GetDiskStorage()->DormantTables())
            if (table->GetTableName() == "T") return table->OpensUnchanged();
        return -1;
    }
};

TEST_F(OwnCommitSharingTest, AutocommitChangesMeetEveryCommitOfTheOtherProcessBetweenRuns) {
    auto insert = Prepared("INSERT INTO T (ID, NOME) VALUES (:id, :n)");
    auto update = Prepared("UPDATE T SET NOME = :n WHERE ID = :id");
    auto remove = Prepared("DELETE FROM T WHERE ID = :id");
    auto all = Prepared("SELECT * FROM T WHERE ID = :id");
    struct Step {
        const char* other;  // committed by the other process before the run, or ""
        char change;        // I: insert, U: update, D: delete
        int32_t id;
        const char* name;
        int32_t affected;   // -1: the run fails
        const char* after;  // the row of id afterwards, read here
        const char* count;  // SELECT COUNT(*) afterwards, read here
    };
    // A step without reads afterwards leaves the next run to find the table
    // as this session's own commit left it (a read would check it anew).
    const Step steps[] = {
        {"", 'I', 1, "N1", 1, nullptr, nullptr},
        {"CREATE UNIQUE INDEX UX ON T (NOME)", 'I', 2, "N1", -1, "ID,NOME", "N;1"},
        {"", 'I', 2, "N2", 1, "ID,NOME;2,N2", "N;2"},
        {"", 'U', 1, "M1", 1, "ID,NOME;1,M1", "N;2"},
        {"INSERT INTO T VALUES (3, 'B3')", 'I', 3, "N3", -1, "ID,NOME;3,B3", "N;3"},
        {"", 'I', 4, "N4", 1, "ID,NOME;4,N4", "N;4"},
        {"DELETE FROM T WHERE ID = 4", 'U', 4, "M4", 0, "ID,NOME", "N;3"},
        {"", 'D', 2, "", 1, "ID,NOME", "N;2"},
        {"", 'I', 5, "N5", 1, nullptr, nullptr},
        {"ALTER TABLE T ADD (V INTEGER)", 'I', 6, "N6", 1, "ID,NOME,V;6,N6,null", "N;4"},
        {"UPDATE T SET V = 9", 'U', 5, "M5", 1, "ID,NOME,V;5,M5,9", "N;4"},
        {"", 'I', 7, "M5", -1, "ID,NOME,V", "N;4"},
        {"CREATE TABLE U (A INTEGER)", 'I', 7, "N7", 1, "ID,NOME,V;7,N7,null", "N;5"},
        {"DROP TABLE T", 'I', 8, "N8", -1, nullptr, nullptr},
        {"CREATE TABLE T (NOME VARCHAR(10), ID INTEGER, PRIMARY KEY (ID))", 'I', 8, "N8", 1, nullptr, nullptr},
        {"CREATE UNIQUE INDEX UY ON T (NOME)", 'I', 9, "N8", -1, "NOME,ID", "N;1"},
        {"", 'I', 9, "N9", 1, "NOME,ID;N9,9", "N;2"},
        {"INSERT INTO T VALUES ('B10', 10)", 'D', 10, "", 1, "NOME,ID", "N;2"},
        {"DROP INDEX T.UY", 'I', 11, "N9", 1, "NOME,ID;N9,11", "N;3"},
        {"ALTER TABLE T DROP COLUMN NOME", 'I', 12, "N12", -1, "ID", "N;3"},
    };
    bool previousRan = false;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(1, step.change) + std::to_string(step.id) + " after \"" + step.other + "\"");
        const std::string other = step.other;
        if (!other.empty()) Other(other);
        TVRDQuery& q = step.change == 'I' ? *insert : step.change == 'U' ? *update : *remove;
        q.Params().ParamByName("id").SetAsInteger(step.id);
        if (step.change != 'D') q.Params().ParamByName("n").SetAsString(step.name);
        const int64_t before = OpensUnchanged();
        int32_t affected = -1;
        try {
            q.ExecSQL();
            affected = q.RowsAffected();
        } catch (const std::exception&) {
        }
        EXPECT_EQ(affected, step.affected);
        // With nothing committed by the other process since this process's
        // last commit (or its last read), the run's open trusts the table as
        // it was left; after any commit of the other process it reads it
        // again.
        const int64_t after = OpensUnchanged();
        if (step.change == 'I' && step.affected > 0 && previousRan && before >= 0 && after >= 0) {
            EXPECT_EQ(after - before, other.empty() ? 1 : 0);
        }
        previousRan = affected >= 0;
        if (step.after != nullptr) {
            EXPECT_EQ(Rows(*all, step.id), step.after);
        }
        if (step.count != nullptr) {
            auto count = Prepared("SELECT COUNT(*) AS N FROM T");
            EXPECT_EQ(Rows(*count, 0), step.count);
        }
    }
    // What the other process reads is what this one committed.
    const ToolResult r = RunTool(VRDTOOL_PATH, {"sql", file_, "-c", "SELECT COUNT(*), MIN(ID), MAX(ID) FROM T"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const size_t header = r.out.find('\n');
    ASSERT_NE(header, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(header + 1), "3\t8\t11\n");
}

}  // namespace
}  // namespace vrd::test
