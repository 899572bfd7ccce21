// The table dataset through which a statement reads or writes one table.

#include <memory>
#include <string>

#include "engine/core/base/unique_name.h"
#include "engine/core/expr/sql_services.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "engine/sql/statements/sql_command.h"

namespace vrd {

// Finds the database component by the query's session name and then its database name. Gives null
// without a query, a session list or a matching session, so callers must test the result.
TVRDDatabase* QueryDatabaseComponent(TVRDBaseQuery* query) {
    if (query == nullptr || !HasSessionList()) return nullptr;
    TVRDSession* session = Sessions().FindSession(query->GetSessionName());
    if (session == nullptr) return nullptr;
    return session->FindDatabase(query->GetDatabaseName());
}

// Remembers the last search, keyed by the component names version and the query's two names. The
// stored pointer is returned only while all three still match.
TVRDDatabase* TVRDQueryDatabaseLookup::Find(TVRDBaseQuery* query) {
    if (query == nullptr || !HasSessionList()) return nullptr;
    // Read before the search: a change during it makes the next call search.
    const uint64_t version = ComponentNamesVersion();
    // A search that found nothing is remembered too, so a null is returned again without searching
    // until a name or the version changes.
    if (version_ == version && query->NamesAre(sessionName_, databaseName_)) return found_;
    std::string sessionName = query->GetSessionName();
    std::string databaseName = query->GetDatabaseName();
    // The members change only after the search has returned, so an exception from it leaves the
    // earlier entry whole.
    found_ = QueryDatabaseComponent(query);
    sessionName_ = std::move(sessionName);
    databaseName_ = std::move(databaseName);
    version_ = version;
    return found_;
}

// Prepares the table in local pointers and hands both over at the end. If a step throws, the
// caller's pointers are unchanged and the half-made objects are freed. With an empty databaseFile
// the caller's database becomes null and the table uses the query's database by name.
void TVRDSQLCommand::OpenStatementTable(TVRDBaseQuery* query, const std::string& databaseFile,
                                        std::unique_ptr<TVRDDatabase>& database, std::unique_ptr<TVRDTable>& table,
                                        bool inMemory, const std::string& password, const std::string& tableName) {
    const std::string sessionName = query != nullptr ? query->GetSessionName() : std::string();
    // The query's own database needs no component of the statement's own
    // (its unique name alone costs more than a point lookup's read).
    std::unique_ptr<TVRDDatabase> made;
    if (!databaseFile.empty()) made = MakeFileDatabase(query, databaseFile, sessionName, password);

    auto dataSet = std::make_unique<TVRDTable>(nullptr);
    dataSet->MarkStatementTable();
    if (!sessionName.empty()) dataSet->SetSessionName(sessionName);
    const bool queryInMemory = query != nullptr && query->GetInMemory();
    // A database made for the file takes precedence over the query's own; with neither, the table
    // gets no database name.
    if (made != nullptr)
        dataSet->SetDatabaseName(made->DatabaseName());
    else if (query != nullptr)
        dataSet->SetDatabaseName(query->GetDatabaseName());
    dataSet->SetTableName(tableName);
    // Either the reference or the query as a whole can ask for memory, and neither can switch off
    // the other's request.
    if (inMemory || queryInMemory) dataSet->SetInMemory(true);
    database = std::move(made);
    table = std::move(dataSet);
}

std::unique_ptr<TVRDDatabase> TVRDSQLCommand::MakeFileDatabase(TVRDBaseQuery* query, const std::string& databaseFile,
                                                               const std::string& sessionName,
                                                               const std::string& password) {
    auto made = std::make_unique<TVRDDatabase>(nullptr);
    // The new component follows the query's database in these two settings; when none is found it
    // keeps its defaults.
    if (const TVRDDatabase* own = QueryDatabaseComponent(query); own != nullptr) {
        made->MultiUser = own->MultiUser;
        made->DisableTempFiles = own->DisableTempFiles;
    }
    made->SetDatabaseFileName(databaseFile);
    if (!sessionName.empty()) made->SetSessionName(sessionName);
    // A name taken meanwhile by another component is drawn again.
    for (int attempt = 0;; ++attempt) {
        try {
            made->SetDatabaseName(GenerateUniqueName("TEMP_DB"));
            break;
        } catch (...) {
            // The first two failures lead to a new name and the third is passed on, so there are
            // three attempts in all. Any exception counts, not just a name clash.
            if (attempt >= 2) throw;
        }
    }
    made->Password = password;
    made->SilentMode = true;
    return made;
}

// The table goes first, because it may refer by name to the database released after it. Pointers
// that are already null are left as they are.
void TVRDSQLCommand::FreeStatementTable(std::unique_ptr<TVRDTable>& table, std::unique_ptr<TVRDDatabase>& database) {
    table.reset();
    database.reset();
}

}  // namespace vrd
