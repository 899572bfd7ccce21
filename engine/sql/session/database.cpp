/*
 * Connects one database component to an engine session and takes the connection down again. Open
 * goes through the owning session, then either borrows the engine session of another component or
 * builds one from the settings, asking for a repair or another password on the way. The whole
 * connected state rests on engine_: ownEngine_ holds the object when it is the component's own,
 * and borrowed_ marks a pointer owned elsewhere. Close runs the other way: kept tables, datasets,
 * borrowers, then the engine session. Transactions, table lookups and flushing are passed on to
 * engine_, so they need an open component.
 */
#include "engine/sql/session/database.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "engine/core/base/exception.h"
#include "engine/sql/session/engine_dialogs.h"
#include "engine/sql/session/local_session.h"
#include "engine/sql/session/session_list.h"
#include "engine/storage/file/file_format.h"
#include "platform/data/db_errors.h"
#include "platform/files/file.h"

namespace vrd {

namespace {

// The rebuild failed; the user can only ask for help.
constexpr std::string_view kConvertFailed =
    "Cannot convert database to the new format. Please contact Verdanil Database support and describe the "
    "problem.";

// The only native error that makes Connect try again; others leave Open at once.
constexpr int32_t kWrongPassword = 30445;

}  // namespace

// A null owner also fails the cast and lands in the default session; RebuildDatabase makes its
// second component that way.
TVRDDatabase::TVRDDatabase(data::TComponent* owner) : data::TComponent(owner) {
    auto* session = dynamic_cast<TVRDSession*>(owner);
    session_ = session != nullptr ? session : DefaultSession();
    sessionName_ = session_->SessionName();
    session_->AddDatabase(this);
}

TVRDDatabase::~TVRDDatabase() {
    Destroying();
    try {
        Close();
    } catch (...) {
        data::HandleCurrentException();
    }
    // If Close raised, datasets may still be listed. The list holds plain pointers, so clearing it
    // frees none of them.
    dataSets_.clear();
    if (session_ != nullptr && HasSessionList()) session_->RemoveDatabase(this);
}

// ---------------------------------------------------------------- connection

void TVRDDatabase::SetConnected(bool connected) {
    if (IsLoading()) {
        streamedConnected_ = connected;
        return;
    }
    if (connected == Connected()) return;
    if (connected) {
        Open();
    } else {
        Close();
    }
}

// The base call comes first because SetConnected would merely store the value again while
// IsLoading() still holds. Without a streamed connection the component joins its session only if
// that session exists, and does not activate it.
void TVRDDatabase::Loaded() {
    data::TComponent::Loaded();
    if (streamedConnected_) {
        SetConnected(true);
    } else {
        AttachSession(false);
    }
}

void TVRDDatabase::Open() {
    if (Connected()) return;
    Connect();
}

void TVRDDatabase::Connect() {
    CheckDatabaseName();
    AttachSession(true);
    // A borrower opens no file itself, so the existence check, the repair and the password loop
    // below are all skipped.
    if (HandleShared) {
        if (TVRDLocalSession* shared = session_->FindSharedEngineSession(databaseName_)) {
            engine_ = shared;
            borrowed_ = true;
            return;
        }
    }
    // Must be recursive: a repair inside the loop reaches RepairDatabase, whose own Open comes
    // back here on the same thread. The lock also stays held while a password or repair question
    // is being answered.
    std::lock_guard<std::recursive_mutex> lock(Sessions().SessionLock());
    if (!temporary_ && !files::CurrentFileSystem().FileExists(databaseFileName_)) {
        data::DatabaseErrorFmt("Database file '%s' does not exist", {databaseFileName_});
    }
    // One pass is one attempt with the current Password. Success breaks out, a wrong password
    // answered with yes starts over, and anything else is raised to the caller.
    for (;;) {
        try {
            ConnectEngineSession();
            // After a rebuild the file is connected a second time without another repair check, so
            // a file still marked for repair is opened rather than rebuilt in a circle.
            if (RepairIfNeeded()) ConnectEngineSession();
            break;
        } catch (const EVRDException& e) {
            // Freed before the question is asked, so the component already counts as closed while
            // a password handler runs.
            FreeEngineSession();
            if (e.NativeError == kWrongPassword && AskForPassword()) continue;
            throw;
        } catch (...) {
            FreeEngineSession();
            throw;
        }
    }
    // Later engine sessions are built from these fields. RepairDatabase relies on that: it opens
    // and closes the file once and then rebuilds with the values left here.
    readOnly_ = engine_->ReadOnly;
    CipherId = engine_->Password.CipherId;
    PageSize = engine_->PageSize;
    PagesPerExtent = engine_->PagesPerExtent;
    MaxConnections = engine_->MaxConnections;
}

// Only fills in the settings; the caller decides whether the result connects
// (ConnectEngineSession) or creates a file (CreateDatabase).
std::unique_ptr<TVRDLocalSession> TVRDDatabase::MakeEngineSession() const {
    auto engine = std::make_unique<TVRDLocalSession>();
    engine->DatabaseName = databaseName_;
    engine->DatabaseFileName = databaseFileName_;
    engine->Password = TVRDPassword{Password, CipherId};
    engine->PageSize = PageSize;
    engine->PagesPerExtent = PagesPerExtent;
    engine->MaxConnections = MaxConnections;
    engine->ReadOnly = readOnly_;
    engine->Exclusive = Exclusive;
    engine->MultiUser = MultiUser;
    // Components of different sessions never share a storage of one file.
    if (MultiUser) engine->SessionName = sessionName_;
    engine->SetRetries(retries_);
    return engine;
}

void TVRDDatabase::ConnectEngineSession() {
    ownEngine_ = MakeEngineSession();
    // Set before connecting, so Connected() is already true if the next step raises. The caller
    // must then call FreeEngineSession, as both handlers in Connect do.
    engine_ = ownEngine_.get();
    borrowed_ = false;
    engine_->SetConnected(true);
}

void TVRDDatabase::FreeEngineSession() noexcept {
    // The engine session's destructor disconnects without raising.
    engine_ = nullptr;
    ownEngine_.reset();
}

bool TVRDDatabase::RepairIfNeeded() {
    // repairing_ stops the recursion: the opens made by a running repair come through here too.
    // Answering false is no failure, and Connect carries on with the file as it is.
    if (!engine_->NeedsRepair || SilentMode || repairing_) return false;
    TVRDDiskDatabaseData* disk = engine_->GetDiskStorage();
    if (disk == nullptr || disk->DiskPageManager() == nullptr) return false;
    // An old format is always converted; a newer file is only offered a
    // repair.
    if (disk->DiskPageManager()->GetHeader().FormatVersion >= db_format::kOldFormatBelow) {
        // A handler that leaves the flag alone has declined the repair.
        bool doRepair = false;
        if (OnNeedRepair) {
            OnNeedRepair(*this, doRepair);
        } else {
            doRepair = EngineDialogs().AskRepair();
        }
        if (!doRepair) return false;
    } else {
        EngineDialogs().ShowOldFormatNotice();
    }
    // The rebuild opens the file its own way: this engine session lets go.
    std::unique_ptr<TVRDLocalSession> engine = std::move(ownEngine_);
    engine_ = nullptr;
    engine->SetConnected(false);
    engine.reset();

    const bool wasRepairing = repairing_;
    repairing_ = true;
    std::string log;
    try {
        RepairDatabase(log);
    } catch (...) {
        repairing_ = wasRepairing;
        // Every failure gets this one code, so a wrong password met inside the rebuild does not
        // set off the password loop in Connect.
        throw EVRDException(20238, kConvertFailed);
    }
    repairing_ = wasRepairing;
    if (!log.empty()) EngineDialogs().ShowRebuildLog(log);
    return true;
}

// A yes only buys another attempt. The next engine session reads Password afresh, so an OnPassword
// handler has to store the new one there before it returns.
bool TVRDDatabase::AskForPassword() {
    if (OnPassword) {
        bool continueOpen = false;
        OnPassword(*this, continueOpen);
        return continueOpen;
    }
    if (SilentMode) return false;
    return AskDatabasePassword(*this);
}

void TVRDDatabase::Close() {
    ReleaseKeptTables();
    // Tested after the release, because releasing a kept table may already have closed the
    // component.
    if (!Connected()) return;
    // Query datasets first, searching the list again each time (closing one
    // may close others), then the rest from the last.
    for (;;) {
        auto query = std::find_if(dataSets_.begin(), dataSets_.end(),
                                  [](TVRDDatabaseClient* dataSet) { return dataSet->IsQueryDataSet(); });
        if (query == dataSets_.end()) break;
        TVRDDatabaseClient* dataSet = *query;
        dataSet->DisconnectDataSet();
        // Does nothing if the dataset has detached itself; otherwise it makes sure the loop gets
        // shorter with each pass.
        DetachDataSet(dataSet);
    }
    while (!dataSets_.empty()) {
        TVRDDatabaseClient* dataSet = dataSets_.back();
        dataSet->DisconnectDataSet();
        DetachDataSet(dataSet);
    }
    Disconnect();
}

// Expects a connected component: without a borrowed engine session, ownEngine_ is used unchecked.
void TVRDDatabase::Disconnect() {
    refCount_ = 0;
    if (borrowed_) {
        // The lender still owns the object, so only the pointer is dropped.
        engine_ = nullptr;
        borrowed_ = false;
        return;
    }
    // Has to run while engine_ is still set, since borrowers are recognised by holding the same
    // pointer.
    CloseBorrowers();
    std::unique_ptr<TVRDLocalSession> engine = std::move(ownEngine_);
    engine_ = nullptr;
    // Raises after the storage let the engine session go.
    engine->SetConnected(false);
}

void TVRDDatabase::CloseBorrowers() {
    if (session_ == nullptr) return;
    // A borrower must not keep an engine session that is about to be freed.
    for (int32_t i = session_->DatabaseCount() - 1; i >= 0; --i) {
        // Closing a component may shorten the session's list. If the count falls from 5 to 2 after
        // i = 4, the indexes 3 and 2 are skipped and the walk goes on at 1.
        if (i >= session_->DatabaseCount()) continue;
        TVRDDatabase* other = session_->Database(i);
        if (other != this && other->borrowed_ && other->engine_ == engine_) other->Close();
    }
}

void TVRDDatabase::Notification(data::TComponent* component, data::TOperation operation) {
    data::TComponent::Notification(component, operation);
    // The session may be half destroyed: only its address is compared.
    if (operation == data::TOperation::opRemove && component == session_) session_ = nullptr;
}

void TVRDDatabase::SessionGone(TVRDSession* session) {
    if (session != session_) return;
    try {
        Close();
    } catch (...) {
        data::HandleCurrentException();
    }
    // The default session's name is kept, so a later AttachSession looks for it again under that
    // name.
    if (!session->IsDefault()) sessionName_.clear();
    session_ = nullptr;
}

// Neither the open state nor a duplicate name is checked here, and session must not be null.
void TVRDDatabase::JoinSessionDirectly(TVRDSession* session) {
    if (session_ == session) return;
    if (session_ != nullptr) session_->RemoveDatabase(this);
    session_ = session;
    sessionName_ = session->SessionName();
    session->AddDatabase(this);
}

// ---------------------------------------------------------------- naming

void TVRDDatabase::SetDatabaseName(std::string_view name) {
    if (IsLoading()) {
        databaseName_ = std::string(name);
        NoteComponentNamesChanged();
        return;
    }
    // An unchanged name is accepted even while open, because this test comes before CheckInactive.
    if (name == databaseName_) return;
    CheckInactive();
    CheckDuplicateName(name);
    databaseName_ = std::string(name);
    NoteComponentNamesChanged();
}

void TVRDDatabase::MarkTemporary() {
    temporary_ = true;
    NoteComponentNamesChanged();
}

void TVRDDatabase::SetDatabaseFileName(std::string_view name) {
    if (!IsLoading() && name != databaseFileName_) Close();
    databaseFileName_ = std::string(name);
}

void TVRDDatabase::SetSessionName(std::string_view name) {
    if (IsLoading()) {
        sessionName_ = std::string(name);
        return;
    }
    // Comes before the comparison, so an open component refuses even its present session name.
    CheckInactive();
    if (name == sessionName_) return;
    sessionName_ = std::string(name);
    if (!IsDestroying()) AttachSession(false);
}

void TVRDDatabase::SetKeepConnection(bool value) {
    keepConnection_ = value;
    if (!value && refCount_ == 0) Close();
}

void TVRDDatabase::CheckDuplicateName(std::string_view name) {
    if (name.empty() || session_ == nullptr) return;
    TVRDSessionLock lock(*session_);
    TVRDDatabase* other = session_->FindDatabase(name);
    if (other == nullptr || other == this) return;
    if (other->temporary_ && other->refCount_ == 0) {
        // The temporary component's destructor takes it out of the session's list, which frees the
        // name. It must have been allocated with new.
        delete other;
        return;
    }
    if (!(HandleShared && other->HandleShared)) data::DatabaseErrorFmt("Duplicate database name '%s'", {name});
}

void TVRDDatabase::AttachSession(bool activate) {
    TVRDSession* session = activate ? Sessions().GetSession(sessionName_) : Sessions().FindSession(sessionName_);
    if (session == nullptr) return;
    if (session != session_) {
        if (session_ != nullptr) session_->RemoveDatabase(this);
        // Asks to be told when the session is destroyed; Notification then clears session_.
        FreeNotification(session);
        session_ = session;
        session->AddDatabase(this);
        try {
            CheckDuplicateName(databaseName_);
        } catch (...) {
            // The component has already joined the new session and stays there, but without a
            // name. Unless it is temporary, Open then fails with "Database name missing" until a
            // new name is set.
            databaseName_.clear();
            throw;
        }
    }
    if (activate) session_->SetActive(true);
}

void TVRDDatabase::CheckDatabaseName() const {
    if (databaseName_.empty() && !temporary_) data::DatabaseError("Database name missing");
}

void TVRDDatabase::CheckActive() const {
    if (!Connected()) data::DatabaseError("Cannot perform this operation on a closed database");
}

void TVRDDatabase::CheckInactive() const {
    if (Connected()) data::DatabaseError("Cannot perform this operation on an open database");
}

// ---------------------------------------------------------------- work

// The tables kept open go first, as a statement's own tables close before
// the commit that follows it.
void TVRDDatabase::StartTransaction() {
    ReleaseKeptTables();
    // Checked after the release, which may close the component if a kept table was its last user.
    // Commit and Rollback keep the same order.
    CheckActive();
    if (engine_->InTransaction) data::DatabaseError("Database is already within a transaction");
    engine_->StartTransaction();
}

int32_t TVRDDatabase::OtherProcessConnections() const {
    if (!Connected()) return 0;
    TVRDDiskDatabaseData* disk = engine_->GetDiskStorage();
    return disk != nullptr ? disk->OtherProcessSessions() : 0;
}

void TVRDDatabase::Commit(bool flush) {
    ReleaseKeptTables();
    CheckActive();
    engine_->Commit(flush);
}

void TVRDDatabase::Rollback() {
    ReleaseKeptTables();
    CheckActive();
    engine_->Rollback();
}

TVRDDatabaseClient* TVRDDatabase::KeptTable(const std::string& key) const {
    // KeepTable does not refuse a key already in use. The entry kept first is then the one found,
    // while ForgetKeptTable removes all entries of that key.
    for (const TKeptTable& kept : keptTables_)
        if (kept.Key == key) return kept.Table;
    return nullptr;
}

void TVRDDatabase::ChangeKeptTables() noexcept {
    // One counter for the whole process. If one component takes 1 and another takes 2, the first
    // one's next change gives 3, so a number once handed out does not come back.
    static std::atomic<uint64_t> changes{0};
    keptVersion_ = ++changes;
}

void TVRDDatabase::KeepTable(const std::string& key, TVRDDatabaseClient* table, std::function<void()> release) {
    ChangeKeptTables();
    keptTables_.push_back({key, table, std::move(release)});
}

void TVRDDatabase::ForgetKeptTable(const std::string& key) noexcept {
    ChangeKeptTables();
    std::erase_if(keptTables_, [&key](const TKeptTable& kept) { return kept.Key == key; });
}

void TVRDDatabase::ReleaseKeptTables() noexcept {
    ChangeKeptTables();
    // Taken out of the list first: closing a dataset may call back into the
    // component (even close it, when it was its last user).
    std::vector<TKeptTable> kept = std::move(keptTables_);
    keptTables_.clear();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        try {
            // An exception must not get past this point: the method is noexcept, so it would end
            // the process. The remaining tables are released even when one fails.
            it->Release();
        } catch (...) {
        }
    }
}

bool TVRDDatabase::InTransaction() const { return engine_ != nullptr && engine_->InTransaction; }

void TVRDDatabase::GetTableNames(std::vector<std::string>& names) {
    const bool wasConnected = Connected();
    try {
        // A component that was already open stays open, which the rebuild needs: it lists the
        // tables in the middle of its own connection.
        if (!wasConnected) Open();
        engine_->GetTableNames(names);
    } catch (...) {
        // The names found so far are the answer.
    }
    if (!wasConnected) {
        try {
            Close();
        } catch (...) {
        }
    }
}

bool TVRDDatabase::TableExists(std::string_view tableName) {
    // Unlike GetTableNames, a failure to open is raised to the caller here.
    if (!Connected()) Open();
    return engine_->TableExists(tableName);
}

void TVRDDatabase::FlushBuffers() {
    CheckDatabaseName();
    AttachSession(true);
    CheckActive();
    engine_->Flush();
}

bool TVRDDatabase::DatabaseFileExists() const { return files::CurrentFileSystem().FileExists(databaseFileName_); }

void TVRDDatabase::CreateDatabase() {
    CheckDatabaseName();
    AttachSession(true);
    CheckInactive();
    std::lock_guard<std::recursive_mutex> lock(Sessions().SessionLock());
    // Kept in a local and never stored in engine_, so the component remains closed. It is declared
    // after the lock and therefore destroyed while the lock is still held.
    std::unique_ptr<TVRDLocalSession> engine = MakeEngineSession();
    engine->CreateDatabase();
}

void TVRDDatabase::AttachDataSet(TVRDDatabaseClient* dataSet) {
    // Each dataset is listed once, so a single DetachDataSet is enough to remove it.
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) dataSets_.push_back(dataSet);
}

int32_t TVRDDatabase::GetDataSetCount() const {
    return static_cast<int32_t>(std::count_if(dataSets_.begin(), dataSets_.end(),
                                              [](TVRDDatabaseClient* d) { return !d->IsStatementTable(); }));
}

TVRDDatabaseClient* TVRDDatabase::GetDataSet(int32_t i) const {
    for (TVRDDatabaseClient* d : dataSets_)
        if (!d->IsStatementTable() && i-- == 0) return d;
    throw std::out_of_range("TVRDDatabase::GetDataSet");
}

void TVRDDatabase::DetachDataSet(TVRDDatabaseClient* dataSet) {
    auto it = std::find(dataSets_.begin(), dataSets_.end(), dataSet);
    // A dataset that is not in the list is ignored. Close depends on this, as it detaches datasets
    // that may have detached themselves.
    if (it != dataSets_.end()) dataSets_.erase(it);
}

}  // namespace vrd
