#pragma once
// The ROOMS table on a multi-user file that an engine helper process shares
// (shared_database.h): SetUp makes the file, opens it under the component
// name "MAIN" and creates ROOMS; the test adds its rooms through its own
// dataset and starts the helper when it needs it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/sql/session/database.h"
#include "platform/data/component.h"
#include "platform/data/dataset.h"
#include "tests/engine/sql/dataset/rooms_table.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/engine/sql/session/shared_database.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vrd::test {

class SharedRoomsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        form_ = std::make_unique<data::TComponent>(nullptr);
        database_ = OpenSharedDatabase(form_.get(), File(), "MAIN");
        CreateRoomsTable(*database_);
    }
    void TearDown() override {
        helper_.reset();
        form_.reset();
        EngineTest::TearDown();
    }

    std::string File() { return dir_.File("shared.vdb"); }
    // Rooms 1..count appended through an open dataset: CODE the ID, NAME
    // "Quarto ID", GRP the ID modulo groups (left null when groups is 0).
    static void AddRooms(data::TDataSet& rooms, int32_t count, int32_t groups = 0) {
        for (int32_t id = 1; id <= count; ++id) {
            rooms.Append();
            rooms.FieldByName("ID").SetAsInteger(id);
            rooms.FieldByName("CODE").SetAsInteger(id);
            if (groups != 0) rooms.FieldByName("GRP").SetAsInteger(id % groups);
            rooms.FieldByName("NAME").SetAsString("Quarto " + std::to_string(id));
            rooms.Post();
        }
    }
    // The helper with the file and ROOMS open.
    ChildProcess& StartHelper() {
        helper_ = StartSharedHelper(File(), "ROOMS");
        return *helper_;
    }

    TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
    std::unique_ptr<ChildProcess> helper_;
};

}  // namespace vrd::test
