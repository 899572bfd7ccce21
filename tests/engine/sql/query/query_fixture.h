#pragma once
// The operator fixture's tables (operator_fixture.h) read and changed
// through the query dataset: one query kept by the test, the rows of any
// query as text, and statements parsed by a processor (Parsed, in
// statement_test_support.h) run as the query runs them.

#include <memory>
#include <string>

#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/query/query.h"
#include "engine/sql/statements/sql_command.h"
#include "platform/data/field.h"
#include "tests/engine/sql/operators/operator_fixture.h"
#include "tests/engine/sql/statements/statement_test_support.h"

namespace vrd::test {

class QueryFixture : public OperatorTest {
protected:
    void SetUp() override {
        OperatorTest::SetUp();
        query_ = std::make_unique<TVRDQuery>(nullptr);
        query_->SetDatabaseName(DatabaseName());
    }
    void TearDown() override {
        query_.reset();
        OperatorTest::TearDown();
    }

    // Runs text with ExecSQL on the test's query; its RowsAffected.
    int32_t Exec(const std::string& text) {
        query_->SetSQLText(text);
        query_->ExecSQL();
        return query_->RowsAffected();
    }
    // Every row of text, opened by a query of its own.
    std::string Select(const std::string& text) {
        TVRDQuery q(nullptr);
        q.SetDatabaseName(DatabaseName());
        q.SetSQLText(text);
        q.Open();
        std::string out = Rows(q);
        q.Close();
        return out;
    }
    // The test's query opened again with the text and parameters it has.
    std::string Reopen() {
        query_->Open();
        std::string out = Rows(*query_);
        query_->Close();
        return out;
    }
    using OperatorTest::Rows;
    // Every row of an open query from the first: fields joined by ",", rows
    // by ";", null as "null".
    static std::string Rows(TVRDQuery& q) {
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) {
            if (!out.empty()) out += ";";
            for (int i = 0; i < q.FieldCount(); ++i) {
                if (i > 0) out += ",";
                out += q.Fields(i).IsNull() ? std::string("null") : q.Fields(i).AsString();
            }
        }
        return out;
    }

    // Runs a parsed statement as the test's query runs its statements.
    void Run(TVRDSQLCommand& statement) {
        bool readOnly = false;
        statement.Execute(query_.get(), true, false, readOnly, nullptr, nullptr);
    }

    std::unique_ptr<TVRDQuery> query_;
};

}  // namespace vrd::test
