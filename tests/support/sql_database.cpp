/*
 * Gives a test its database: the memory branch asks the default session and ignores owner and
 * path, the file branch builds a component under owner.
 */
#include "tests/support/sql_database.h"

#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "platform/data/component.h"

namespace vrd::test {

TVRDDatabase* MakeFileDatabase(data::TComponent* owner, const std::string& name, const std::string& path) {
    auto* database = data::MakeComponent<TVRDDatabase>(owner);
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(path);
    // Name, path and silent mode are in place before CreateDatabase makes what Open opens.
    database->SilentMode = true;
    database->CreateDatabase();
    database->Open();
    return database;
}

TVRDDatabase* OpenHotelDatabase(bool memory, data::TComponent* owner, const std::string& path) {
    if (memory) return DefaultSession()->OpenDatabase("MEMORY");
    return MakeFileDatabase(owner, "HOTEL", path);
}

}  // namespace vrd::test
