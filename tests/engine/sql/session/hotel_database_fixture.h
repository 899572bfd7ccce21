#pragma once
// A running engine and the database a test works in: a new database file
// opened as "HOTEL" (the test's parameter "DISK") or the default session's
// "MEMORY" (parameter "MEMORY"), closed again in TearDown.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "platform/data/component.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/sql_database.h"
#include "tests/support/temp_dir.h"

namespace vrd::test {

class HotelDatabaseTest : public EngineTest, public testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        form_ = std::make_unique<data::TComponent>(nullptr);
        database_ = OpenHotelDatabase(InMemory(), form_.get(), dir_.File("hotel.vdb"));
        if (InMemory()) memory_ = database_;
    }
    void TearDown() override {
        form_.reset();
        if (memory_ != nullptr) DefaultSession()->CloseDatabase(memory_);
        EngineTest::TearDown();
    }

    bool InMemory() const { return GetParam() == "MEMORY"; }
    std::string DatabaseName() const { return InMemory() ? "MEMORY" : "HOTEL"; }

    // A query on the test's database, and one run at once.
    std::unique_ptr<TVRDQuery> MakeQuery(const std::string& text) {
        auto q = std::make_unique<TVRDQuery>(nullptr);
        q->SetDatabaseName(DatabaseName());
        q->SetSQLText(text);
        return q;
    }
    void Exec(const std::string& text) { MakeQuery(text)->ExecSQL(); }

    TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
    TVRDDatabase* memory_ = nullptr;
};

}  // namespace vrd::test
