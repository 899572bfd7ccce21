/*
 * Builds a small database with one group of settings, rebuilds it into another, and checks that a
 * crash on the way left one or the other complete. RunRebuildCrashWork needs the file as
 * SetUpRebuildCrashFile leaves it, with the old settings. CheckRebuildCrashFile accepts either
 * group but no mixture, with all rows in place. It also repairs the file and checks it again, so
 * the check itself rewrites what it examines.
 */
#include "tests/support/rebuild_crash.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/local_session.h"
#include "platform/files/file.h"

namespace vrd::test {

namespace {

// The old and the new settings differ in every field, so each compared value tells which group the
// file has.
struct TFileSettings {
    const char* Password;
    uint8_t CipherId;
    int32_t PageSize;
    int32_t PagesPerExtent;
    int32_t MaxConnections;
};

constexpr TFileSettings kOld{"senha", 0, 8112, 8, 8};
constexpr TFileSettings kNew{"nova", 3, 4096, 4, 9};
constexpr int32_t kGuests = 12;
constexpr int32_t kRooms = 6;

// Returns the component unopened, so that callers can set more before creating or opening the
// file. Tables reach it by its database name, and components that exist at the same time carry
// different names.
std::unique_ptr<TVRDDatabase> Component(const std::string& name, const std::string& path, const char* password) {
    auto database = std::make_unique<TVRDDatabase>(nullptr);
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(path);
    database->SilentMode = true;
    database->Password = password;
    return database;
}

// CheckRows expects exactly this content: IDs from 1 without gaps and the text "GUESTS 1" for row
// 1 of GUESTS. Change the two together.
void Fill(TVRDDatabase& database, const std::string& name, int32_t rows) {
    TVRDTable t(nullptr);
    t.SetDatabaseName(database.DatabaseName());
    t.SetTableName(name);
    TVRDAdvFieldDef& id = *t.AdvFieldDefs().Add();
    id.Name = "ID";
    id.DataType = DataType::Integer;
    TVRDAdvFieldDef& text = *t.AdvFieldDefs().Add();
    text.Name = "TEXT";
    text.DataType = DataType::String;
    text.Size = 30;
    TVRDAdvIndexDef& pk = *t.AdvIndexDefs().Add();
    pk.Name = "PK_" + name;
    pk.Fields = "ID";
    pk.Options = data::ixPrimary | data::ixUnique;
    t.CreateTable();
    t.Open();
    for (int32_t i = 1; i <= rows; ++i) {
        t.Append();
        t.FieldByName("ID").SetAsInteger(i);
        t.FieldByName("TEXT").SetAsString(name + " " + std::to_string(i));
        t.Post();
    }
    t.Close();
}

// "" when the table holds exactly rows 1..rows.
std::string CheckRows(const std::string& databaseName, const std::string& name, int32_t rows) {
    TVRDTable t(nullptr);
    t.SetDatabaseName(databaseName);
    t.SetTableName(name);
    t.Open();
    // expected is the number of the next row, so after a full pass it is one more than the rows
    // read: 13 for 12 rows. If it ends at 12, the message says 11 rows, not 12. Reading stops at
    // the first wrong row, and the count is then not judged.
    int32_t expected = 1;
    std::string problem;
    for (t.First(); !t.Eof() && problem.empty(); t.Next(), ++expected) {
        const std::string row = std::to_string(t.FieldByName("ID").AsInteger()) + "|" + t.FieldByName("TEXT").AsString();
        if (row != std::to_string(expected) + "|" + name + " " + std::to_string(expected))
            problem = name + " holds " + row + " where row " + std::to_string(expected) + " belongs";
    }
    t.Close();
    if (problem.empty() && expected != rows + 1)
        problem = name + " holds " + std::to_string(expected - 1) + " rows, not " + std::to_string(rows);
    return problem;
}

// Returns "" when the file is sound, and found then points at kOld or kNew. When a problem is
// returned, found may be null.
std::string CheckOnce(const std::string& path, const TFileSettings*& found) {
    if (!files::CurrentFileSystem().FileExists(path)) return "no file under the database's name";
    std::unique_ptr<TVRDDatabase> database;
    found = nullptr;
    std::string failure;
    // The password that opens the file decides which settings it must have. Error 30445 alone
    // leads to the next try; another error ends the check at once, so its message isn't replaced
    // by that of the second password.
    for (const TFileSettings* settings : {&kOld, &kNew}) {
        database.reset();  // the name is free again before the next try
        database = Component("CHECK", path, settings->Password);
        try {
            database->Open();
            found = settings;
            break;
        } catch (const EVRDException& e) {
            failure = e.what();
            if (e.NativeError != 30445) return "the file does not open: " + failure;
        }
    }
    if (found == nullptr) return "neither password opens the file: " + failure;
    if (database->EngineSession()->NeedsRepair) return "the file needs repair";
    // Catches a mixture, such as a file that opens with the new password but still has pages of
    // 8112 bytes.
    if (database->CipherId != found->CipherId || database->PageSize != found->PageSize ||
        database->PagesPerExtent != found->PagesPerExtent || database->MaxConnections != found->MaxConnections)
        return std::string("settings of neither file under the password \"") + found->Password + "\": cipher " +
               std::to_string(database->CipherId) + ", page " + std::to_string(database->PageSize) + ", extent " +
               std::to_string(database->PagesPerExtent) + ", connections " + std::to_string(database->MaxConnections);
    std::vector<std::string> names;
    database->GetTableNames(names);
    // Sorted so that the order in which the names arrive doesn't matter; a missing or an
    // additional table still fails.
    std::sort(names.begin(), names.end());
    if (names != std::vector<std::string>{"GUESTS", "ROOMS"}) return "the tables are not GUESTS and ROOMS";
    std::string problem = CheckRows("CHECK", "GUESTS", kGuests);
    if (problem.empty()) problem = CheckRows("CHECK", "ROOMS", kRooms);
    database->Close();
    return problem;
}

}  // namespace

void SetUpRebuildCrashFile(const std::string& path) {
    auto creator = Component("SETUP", path, kOld.Password);
    // The settings are assigned before CreateDatabase, which makes the file with them.
    creator->CipherId = kOld.CipherId;
    creator->PageSize = kOld.PageSize;
    creator->PagesPerExtent = kOld.PagesPerExtent;
    creator->MaxConnections = kOld.MaxConnections;
    creator->CreateDatabase();
    creator->Open();
    Fill(*creator, "GUESTS", kGuests);
    Fill(*creator, "ROOMS", kRooms);
    creator->Close();
}

// Does two rebuilds in a row: a repair that keeps the settings, then the change to the new ones.
// The repair's log must be empty, so a text in the second exception comes from the change alone.
void RunRebuildCrashWork(const std::string& path) {
    auto database = Component("REBUILD", path, kOld.Password);
    std::string log;
    database->RepairDatabase(log);
    if (!log.empty()) throw std::runtime_error("repair log '" + log + "'");
    if (!database->ChangeDatabaseSettings(log, false, kNew.Password, kNew.CipherId, kNew.PageSize,
                                          kNew.PagesPerExtent, kNew.MaxConnections))
        throw std::runtime_error("change of settings log '" + log + "'");
}

// Returns "" for a sound file and otherwise the first problem, with exceptions turned into text
// too. changed may be null; it is set once the first check passes, even if the second rebuild then
// fails.
std::string CheckRebuildCrashFile(const std::string& path, bool* changed) {
    try {
        const TFileSettings* found = nullptr;
        std::string problem = CheckOnce(path, found);
        if (!problem.empty()) return problem;
        if (changed != nullptr) *changed = found == &kNew;
        // What a crashed rebuild left does not stop the next one.
        auto again = Component("AGAIN", path, found->Password);
        std::string log;
        again->RepairDatabase(log);
        if (!log.empty()) return "a second rebuild logs '" + log + "'";
        // A ".tmp" file is not held against the crash itself, only against a rebuild that ran to
        // its end.
        if (files::CurrentFileSystem().FileExists(path + ".tmp")) return "a second rebuild leaves \".tmp\"";
        const TFileSettings* after = nullptr;
        problem = CheckOnce(path, after);
        // Both pointers refer to kOld or kNew, so comparing addresses tells whether the repair
        // kept the settings.
        if (problem.empty() && after != found) problem = "a second rebuild changed the settings";
        return problem.empty() ? "" : "after a second rebuild: " + problem;
    } catch (const std::exception& e) {
        return std::string("check failed: ") + e.what();
    }
}

}  // namespace vrd::test
