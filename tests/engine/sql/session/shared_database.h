#pragma once
// A database file shared with a helper process: the file is made by a
// component of its own, then opened multi-user (short disk waits) by a
// component named name under owner; the helper (vrd_engine_helper with
// short cursor waits) opens the file and a local cursor on one table.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/session/database.h"
#include "platform/data/component.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/cursor_retries.h"
#include "tests/support/disk_retries.h"

namespace vrd::test {

inline TVRDDatabase* OpenSharedDatabase(data::TComponent* owner, const std::string& file, const std::string& name) {
    {
        std::unique_ptr<TVRDDatabase> creator(data::MakeComponent<TVRDDatabase>(owner));
        creator->SetDatabaseName("CREATOR");
        creator->SetDatabaseFileName(file);
        creator->PageSize = 8112;
        creator->MaxConnections = 8;
        creator->CreateDatabase();
    }
    auto* database = data::MakeComponent<TVRDDatabase>(owner);
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(file);
    database->MultiUser = true;
    database->SilentMode = true;
    database->SetDiskRetries(UniformRetries(20, 5));
    database->Open();
    return database;
}

inline std::unique_ptr<ChildProcess> StartSharedHelper(const std::string& file, const std::string& table) {
    auto helper = std::make_unique<ChildProcess>(ENGINE_HELPER_PATH,
                                                 std::vector<std::string>{"cursor-retries", kShortHelperCursorRetries});
    EXPECT_EQ(helper->Call("dbopen " + file).rfind("ok ", 0), 0u);
    EXPECT_EQ(helper->Call("lcopen " + table), "ok");
    return helper;
}

}  // namespace vrd::test
