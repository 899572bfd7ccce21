#pragma once
// A running engine with the "MEMORY" storage held open (so that its tables
// outlive the datasets) and TVRDTable components owned by one form, for the
// tests that create their own tables. A transaction a test leaves open is
// rolled back.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/expr/expression.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "platform/data/component.h"
#include "tests/engine/sql/session/engine_fixture.h"

namespace vrd::test {

class MemoryTablesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        InstallDefaultExpressionHook();
        form_ = std::make_unique<data::TComponent>(nullptr);
        memory_ = DefaultSession()->OpenDatabase("MEMORY");
    }
    void TearDown() override {
        if (memory_->InTransaction()) memory_->Rollback();
        form_.reset();
        DefaultSession()->CloseDatabase(memory_);
        EngineTest::TearDown();
    }

    TVRDTable& MakeTable(const std::string& name, const std::string& databaseName = "MEMORY") {
        auto* t = data::MakeComponent<TVRDTable>(form_.get());
        t->SetDatabaseName(databaseName);
        t->SetTableName(name);
        return *t;
    }

    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* memory_ = nullptr;
};

}  // namespace vrd::test
