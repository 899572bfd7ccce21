/*
 * Implements the shared storage of one database and the process-wide list that owns such storages.
 * A session attaches with AddSession, a cursor gets its table storage through GetTableData, and
 * commit, rollback and close go on to the page manager when one is set. The database lock is
 * re-entrant, so these methods can call one another while holding it. A storage leaves the list
 * first and is closed and destroyed afterwards, outside the list's lock.
 */
#include "engine/core/table/database_data.h"

#include <algorithm>
#include <exception>

#include "engine/core/table/cursor.h"
#include "engine/core/pages/page_manager.h"
#include "engine/core/table/session.h"
#include "engine/core/table/table_data.h"
#include "platform/rtl/collation.h"

namespace vrd {

namespace {
std::atomic<bool> designTime{false};
}  // namespace

bool IsDesignTime() { return designTime.load(); }
void SetDesignTime(bool value) { designTime.store(value); }

TVRDDatabaseData::TVRDDatabaseData(std::string databaseName) : databaseName_(std::move(databaseName)) {}

TVRDDatabaseData::~TVRDDatabaseData() {
    while (!tableData_.empty()) tableData_.erase(tableData_.begin());
}

void TVRDDatabaseData::AddSession(TVRDBaseSession* session) {
    TVRDDatabaseLock guard(this);
    if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) sessions_.push_back(session);
    // Reached for a session already in the list too: it is not listed twice, but its id goes back
    // to 0.
    session->SessionId = 0;
}

void TVRDDatabaseData::RemoveSession(TVRDBaseSession* session) {
    TVRDDatabaseLock guard(this);
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

bool TVRDDatabaseData::IsUnused() {
    TVRDDatabaseLock guard(this);
    if (!sessions_.empty()) return false;
    return std::none_of(tableData_.begin(), tableData_.end(),
                        [](const auto& tableData) { return tableData->GetOpenCursorCount() > 0; });
}

void TVRDDatabaseData::GetTableNames(std::vector<std::string>& names) {
    TVRDDatabaseLock guard(this);
    for (const auto& tableData : tableData_) names.push_back(tableData->GetTableName());
}

TVRDTableData* TVRDDatabaseData::FindTableData(TVRDCursor* cursor) {
    TVRDDatabaseLock guard(this);
    for (const auto& tableData : tableData_) {
        if (rtl::AnsiSameUpperCase(tableData->GetTableName(), cursor->TableName)) return tableData.get();
    }
    return nullptr;
}

TVRDTableData* TVRDDatabaseData::GetTableData(TVRDCursor* cursor) {
    // Held across the lookup and the creation, so two threads asking for the same table cannot
    // both find none and create two storages.
    TVRDDatabaseLock guard(this);
    TVRDTableData* tableData = FindTableData(cursor);
    return tableData != nullptr ? tableData : CreateTableData(cursor);
}

void TVRDDatabaseData::Commit(int32_t sessionId, bool /*flush*/) {
    TVRDDatabaseLock guard(this);
    if (pageManager_) pageManager_->ApplyChanges(sessionId);
}

void TVRDDatabaseData::Close() {
    TVRDDatabaseLock guard(this);
    if (pageManager_) pageManager_->Close();
}

void TVRDDatabaseData::Rollback(int32_t sessionId) {
    TVRDDatabaseLock guard(this);
    if (pageManager_) pageManager_->CancelChanges(sessionId);
    for (size_t i = 0; i < tableData_.size(); ++i) tableData_[i]->Rollback(sessionId);
}

bool TVRDDatabaseData::TableExists(std::string_view tableName) {
    TVRDDatabaseLock guard(this);
    std::vector<std::string> names;
    // Asks the virtual GetTableNames, so an engine that overrides it also decides what exists
    // here. Both sides are upper-cased: "Orders" matches "ORDERS".
    GetTableNames(names);
    const std::string key = rtl::AnsiUpperCase(tableName);
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return rtl::AnsiUpperCase(n) == key; });
}

void TVRDDatabaseData::FreeTableData(TVRDTableData* tableData) {
    TVRDDatabaseLock guard(this);
    auto it = std::find_if(tableData_.begin(), tableData_.end(), [&](const auto& t) { return t.get() == tableData; });
    if (it == tableData_.end()) return;
    // Taken out of the list before it is freed, so that nothing reaches it
    // through the list while its destructor runs.
    std::unique_ptr<TVRDTableData> doomed = std::move(*it);
    // doomed was declared after guard and so is destroyed before it: the table storage's
    // destructor still runs under the database lock.
    tableData_.erase(it);
}

TVRDTableData* TVRDDatabaseData::AddTableData(std::unique_ptr<TVRDTableData> tableData) {
    TVRDDatabaseLock guard(this);
    tableData_.push_back(std::move(tableData));
    // The pointer stays good when the vector grows later, because growth moves the owning pointers
    // and not the table storages.
    return tableData_.back().get();
}

void TVRDDatabaseData::SetPageManager(std::unique_ptr<TVRDPageManager> pageManager) {
    pageManager_ = std::move(pageManager);
}

// ---------------------------------------------------------------- process-wide list

TVRDDatabaseDataList::~TVRDDatabaseDataList() {
    try {
        Clear();
    } catch (...) {
        // The process is ending: the storages are freed all the same.
    }
}

TVRDDatabaseData* TVRDDatabaseDataList::Add(std::unique_ptr<TVRDDatabaseData> databaseData) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    items_.push_back(std::move(databaseData));
    return items_.back().get();
}

TVRDDatabaseData* TVRDDatabaseDataList::Find(std::string_view databaseName) const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (const auto& item : items_) {
        if (item->GetDatabaseName() == databaseName) return item.get();
    }
    return nullptr;
}

TVRDDatabaseData* TVRDDatabaseDataList::FindIf(const std::function<bool(TVRDDatabaseData*)>& match) const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // match may call Find or Count, since the lock is re-entrant, but must not add or remove a
    // storage while this loop walks items_.
    for (const auto& item : items_)
        if (match(item.get())) return item.get();
    return nullptr;
}

bool TVRDDatabaseDataList::Contains(const TVRDDatabaseData* databaseData) const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return std::any_of(items_.begin(), items_.end(), [&](const auto& item) { return item.get() == databaseData; });
}

int32_t TVRDDatabaseDataList::Count() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return static_cast<int32_t>(items_.size());
}

bool TVRDDatabaseDataList::FreeIfUnused(TVRDDatabaseData* databaseData) {
    std::unique_ptr<TVRDDatabaseData> doomed;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item.get() == databaseData; });
        // Tested and removed under one hold of the list's lock, so no other thread can find the
        // storage in between. IsUnused takes the database lock inside it, the permitted order.
        if (it == items_.end() || !(*it)->IsUnused()) return false;
        doomed = std::move(*it);
        items_.erase(it);
    }
    // Closed and freed outside the list's lock: its table storages may take
    // their own locks. doomed frees it however the close step ends.
    doomed->Close();
    return true;
}

void TVRDDatabaseDataList::Clear() {
    std::vector<std::unique_ptr<TVRDDatabaseData>> doomed;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // items_ is empty from here on, so lookups no longer find these storages while they close;
        // one added meanwhile stays listed.
        doomed.swap(items_);
    }
    // Keeps only the first failure. With three storages where the second and third raise, all
    // three are closed and freed, then the second's exception is rethrown.
    std::exception_ptr first;
    for (auto& item : doomed) {
        try {
            item->Close();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    while (!doomed.empty()) doomed.erase(doomed.begin());
    if (first) std::rethrow_exception(first);
}

TVRDDatabaseDataList& DatabaseDataList() {
    // Built on the first call, which C++ makes thread-safe, and destroyed at process exit, when
    // its destructor clears what is left.
    static TVRDDatabaseDataList list;
    return list;
}

}  // namespace vrd
