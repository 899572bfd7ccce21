#pragma once

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "platform/data/component.h"
#include "platform/data/field.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace vrd::test {

// A new database file opened multi-user as "SHARED" by this process, for
// tests in which vrdtool plays the other process on the same file.
class SharedFileTest : public EngineTest {
protected:
    // beforeOpen sets what must be set on the database before it opens;
    // createOptions go to vrdtool create (a page size, say).
    void OpenSharedFile(const std::function<void(TVRDDatabase&)>& beforeOpen = {},
                        const std::vector<std::string>& createOptions = {}) {
        file_ = dir_.File("shared.vdb");
        std::vector<std::string> create{"create", file_};
        create.insert(create.end(), createOptions.begin(), createOptions.end());
        ASSERT_EQ(RunTool(VRDTOOL_PATH, create).exitCode, 0);
        form_ = std::make_unique<data::TComponent>(nullptr);
        database_ = data::MakeComponent<TVRDDatabase>(form_.get());
        database_->SetDatabaseName("SHARED");
        database_->SetDatabaseFileName(file_);
        database_->MultiUser = true;
        database_->SilentMode = true;
        if (beforeOpen) beforeOpen(*database_);
        database_->Open();
    }
    // Runs text in the other process, which must succeed.
    void Other(const std::string& text) {
        const ToolResult r = RunTool(VRDTOOL_PATH, {"sql", file_, "-c", text});
        ASSERT_EQ(r.exitCode, 0) << text << ": " << r.err;
    }
    // Runs text in this process, through a query of its own on the shared
    // file.
    static void Here(const std::string& text) {
        TVRDQuery q(nullptr);
        q.SetDatabaseName("SHARED");
        q.SetSQLText(text);
        q.ExecSQL();
    }
    // A query on the shared file, prepared.
    std::unique_ptr<TVRDQuery> Prepared(const std::string& text) {
        auto q = std::make_unique<TVRDQuery>(nullptr);
        q->SetDatabaseName("SHARED");
        q->SetSQLText(text);
        q->Prepare();
        return q;
    }
    // The rows of q, opened and closed here: "name,value;..." with the
    // column names first.
    static std::string ShownRows(TVRDQuery& q) {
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
    void TearDown() override {
        form_.reset();
        database_ = nullptr;
        EngineTest::TearDown();
    }

    TempDir dir_;
    std::string file_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
};

}  // namespace vrd::test
