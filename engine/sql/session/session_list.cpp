/*
 * Keeps the process's list of sessions and carries out the life of a session and of the database
 * components in it. Dataset lookups and openings enter through the session lock, which starts an
 * inactive session on the way, and then search by owner, by name, or make a temporary component.
 * Opening and closing are paired through a reference count on the component. The session lock is
 * taken before the list's own lock and never inside it. Every change of membership or name bumps a
 * shared version number once the change is in place.
 */
#include "engine/sql/session/session_list.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "engine/core/base/ascii_case.h"
#include "engine/core/base/exception.h"
#include "engine/sql/session/database.h"
#include "platform/data/db_errors.h"

namespace vrd {

namespace {

std::unique_ptr<TVRDSessionList> sessionList;

}  // namespace

// ---------------------------------------------------------------- list

TVRDSessionList::~TVRDSessionList() {
    try {
        CloseAll();
    } catch (...) {
        // Freed all the same; the shutdown reports failures through CloseAll.
    }
}

void TVRDSessionList::AddSession(TVRDSession* session) {
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    // A separate flag, not a test of default_ for null: once the default session has been removed,
    // a session added later does not take its place, and "" finds nothing.
    if (!hadSession_) {
        hadSession_ = true;
        default_ = session;
        session->isDefault_ = true;
    }
    sessions_.push_back(session);
    NoteComponentNamesChanged();
}

void TVRDSessionList::RemoveSession(TVRDSession* session) {
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    auto it = std::find(sessions_.begin(), sessions_.end(), session);
    if (it != sessions_.end()) sessions_.erase(it);
    if (default_ == session) default_ = nullptr;
    NoteComponentNamesChanged();
}

TVRDSession* TVRDSessionList::FindSession(std::string_view name) const {
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    if (name.empty()) return default_;
    for (TVRDSession* session : sessions_) {
        if (SameTextAscii(session->SessionName(), name)) return session;
    }
    return nullptr;
}

TVRDSession* TVRDSessionList::GetSession(std::string_view name) const {
    TVRDSession* session = FindSession(name);
    if (session == nullptr) throw EVRDException(20002, "Invalid session name '%s'", {name});
    return session;
}

int32_t TVRDSessionList::Count() const {
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    return static_cast<int32_t>(sessions_.size());
}

TVRDSession* TVRDSessionList::Session(int32_t i) const {
    // Count and Session lock separately, so the list may shrink between the two calls; at() then
    // raises std::out_of_range for an index past the end.
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    return sessions_.at(static_cast<size_t>(i));
}

void TVRDSessionList::CloseAll() {
    std::exception_ptr failure;
    for (;;) {
        TVRDSession* last = nullptr;
        {
            // Held only to read the last entry. Ending a session takes the session lock, and
            // SetAutoSessionName takes the list lock while holding that one, so keeping this lock
            // through SetActive could deadlock.
            std::lock_guard<std::recursive_mutex> guard(listLock_);
            if (sessions_.empty()) break;
            last = sessions_.back();
        }
        try {
            // Ended here and not left to the delete, because the destructor hands a failure to the
            // handler and the caller would never see it.
            last->SetActive(false);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        delete last;  // leaves the list (and its owner, when it has one)
    }
    if (failure) std::rethrow_exception(failure);
}

int32_t TVRDSessionList::TakeAutoNumber() {
    std::lock_guard<std::recursive_mutex> guard(sessionLock_);
    auto it = std::find(autoNumbers_.begin(), autoNumbers_.end(), false);
    // Worked out before push_back, which invalidates the iterator. With slots {used, free, used}
    // the result is 1; with {used, used} the search ends at index 2, which is returned and
    // appended as used.
    const auto number = static_cast<int32_t>(it - autoNumbers_.begin());
    if (it == autoNumbers_.end()) {
        autoNumbers_.push_back(true);
    } else {
        *it = true;
    }
    return number;
}

void TVRDSessionList::ReleaseAutoNumber(int32_t number) {
    std::lock_guard<std::recursive_mutex> guard(sessionLock_);
    // The slot stays in the vector for TakeAutoNumber to hand out again. Numbers outside it, such
    // as the -1 of a session without one, are ignored.
    if (number >= 0 && number < static_cast<int32_t>(autoNumbers_.size())) autoNumbers_[size_t(number)] = false;
}

TVRDSessionList& Sessions() {
    if (!sessionList) throw EVRDException(kErrEngineNotStarted);
    return *sessionList;
}

TVRDSession* DefaultSession() { return Sessions().DefaultSession(); }

bool HasSessionList() { return sessionList != nullptr; }

namespace {
std::atomic<uint64_t> componentNamesVersion{1};
}  // namespace

uint64_t ComponentNamesVersion() { return componentNamesVersion.load(std::memory_order_acquire); }

// Called after the change it reports, so that a thread whose acquire load sees the new version
// also sees the change.
void NoteComponentNamesChanged() { componentNamesVersion.fetch_add(1, std::memory_order_acq_rel); }

void MakeSessionList() {
    sessionList = std::make_unique<TVRDSessionList>();
    // Needs the list in place, since the constructor joins it and naming searches it. The pointer
    // may be dropped here: a session without an owner is freed by CloseAll.
    auto* session = new TVRDSession(nullptr);
    session->SetSessionName("Default");
}

void FreeSessionList() {
    if (!sessionList) return;
    std::exception_ptr failure;
    try {
        // Must come before the reset. unique_ptr clears itself before it destroys the list, and a
        // session destroyed after that finds no session list and does not take itself out.
        sessionList->CloseAll();
    } catch (...) {
        failure = std::current_exception();
    }
    sessionList.reset();
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------- session

TVRDSession::TVRDSession(data::TComponent* owner) : data::TComponent(owner) {
    if (owner != nullptr) {
        for (int i = 0; i < owner->ComponentCount(); ++i) {
            auto* other = dynamic_cast<TVRDSession*>(owner->Components(i));
            if (other != nullptr && other != this && other->AutoSessionName()) {
                data::DatabaseErrorFmt(
                    "Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled",
                    {other->Name()});
            }
        }
    }
    // Last, because a constructor that raises gets no destructor call: a refused session would
    // otherwise stay listed as a dangling pointer.
    Sessions().AddSession(this);
}

TVRDSession::~TVRDSession() {
    Destroying();
    try {
        SetActive(false);
    } catch (...) {
        data::HandleCurrentException();
    }
    // Components that stay (owned elsewhere) forget this session.
    for (TVRDDatabase* database : std::vector<TVRDDatabase*>(databases_)) database->SessionGone(this);
    databases_.clear();
    NoteComponentNamesChanged();
    // The list may already be gone when a session owned by a form is destroyed; Sessions() would
    // then raise out of a destructor, hence the tests.
    if (autoNumber_ >= 0 && HasSessionList()) Sessions().ReleaseAutoNumber(autoNumber_);
    if (HasSessionList()) Sessions().RemoveSession(this);
}

void TVRDSession::SetActive(bool active) {
    if (IsLoading()) {
        streamedActive_ = active;
        return;
    }
    if (active == Active()) return;
    if (active) {
        StartSession();
    } else {
        EndSession();
    }
}

void TVRDSession::StartSession() {
    std::lock_guard<std::recursive_mutex> lock(Sessions().SessionLock());
    // Runs before the name is checked and while the session is still inactive, so the handler can
    // supply a missing name through SetSessionName.
    if (OnStartup) OnStartup(*this);
    if (sessionName_.empty()) data::DatabaseError("Session name missing");
    // Any other session starts the default one first. The handle is made last, so a failure in any
    // step leaves this session inactive.
    if (!isDefault_) DefaultSession()->SetActive(true);
    handle_ = std::make_unique<TVRDSessionComponentManager>();
}

void TVRDSession::EndSession() {
    std::lock_guard<std::recursive_mutex> lock(Sessions().SessionLock());
    std::exception_ptr failure;
    // From the last to the first; a freed component leaves the list itself.
    for (auto i = static_cast<int32_t>(databases_.size()) - 1; i >= 0; --i) {
        // Freeing one component may take others out of the list too. With four listed, if freeing
        // index 3 leaves two, index 2 is skipped and the loop goes on at 1.
        if (i >= static_cast<int32_t>(databases_.size())) continue;
        TVRDDatabase* database = databases_[size_t(i)];
        try {
            if (database->Temporary()) {
                delete database;
            } else {
                database->Close();
            }
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    // Dropped only after the loop: a LockSession made during the closing still finds the session
    // active and does not start it again. Dropped before the rethrow, so the session ends inactive
    // even after a failure.
    handle_.reset();
    if (failure) std::rethrow_exception(failure);
}

void TVRDSession::Loaded() {
    data::TComponent::Loaded();
    if (autoSessionName_) PropagateSessionName();
    if (streamedActive_) SetActive(true);
}

void TVRDSession::LockSession() {
    std::recursive_mutex& lock = Sessions().SessionLock();
    lock.lock();
    // Unlocking by hand is needed because TVRDSessionLock calls this from its constructor; when
    // that raises, its destructor does not run. StartSession locks the same mutex again, which
    // works only because it is re-entrant.
    try {
        if (!Active()) SetActive(true);
    } catch (...) {
        lock.unlock();
        throw;
    }
}

void TVRDSession::UnlockSession() { Sessions().SessionLock().unlock(); }

void TVRDSession::CheckInactive() const {
    if (Active()) data::DatabaseError("Cannot perform this operation on an active session");
}

void TVRDSession::SetSessionName(std::string_view name) {
    if (autoSessionName_ && !renaming_) data::DatabaseError("Cannot modify SessionName while AutoSessionName is enabled");
    CheckInactive();
    // An empty name is accepted here and refused only by StartSession. It skips the search because
    // FindSession("") returns the default session, which would look like a duplicate.
    if (!name.empty()) {
        TVRDSession* other = Sessions().FindSession(name);
        if (other != nullptr && other != this) data::DatabaseErrorFmt("Duplicate session name '%s'", {name});
    }
    sessionName_ = std::string(name);
    NoteComponentNamesChanged();
}

bool TVRDSession::OtherSessionOfOwner() const {
    if (Owner() == nullptr) return false;
    for (int i = 0; i < Owner()->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TVRDSession*>(Owner()->Components(i));
        if (other != nullptr && other != this) return true;
    }
    return false;
}

void TVRDSession::SetAutoSessionName(bool value) {
    if (value == autoSessionName_) return;
    if (value) {
        CheckInactive();
        if (OtherSessionOfOwner()) {
            data::DatabaseError(
                "Cannot enable AutoSessionName property with more than one session on a form or data-module");
        }
        std::lock_guard<std::recursive_mutex> lock(Sessions().SessionLock());
        autoNumber_ = Sessions().TakeAutoNumber();
        autoSessionName_ = true;
        // A refused name, for instance a duplicate, undoes the number and the flag together, so no
        // number stays taken by a session that does not name itself.
        try {
            MakeAutoSessionName();
        } catch (...) {
            autoSessionName_ = false;
            Sessions().ReleaseAutoNumber(autoNumber_);
            autoNumber_ = -1;
            throw;
        }
    } else {
        std::lock_guard<std::recursive_mutex> lock(Sessions().SessionLock());
        // The session keeps the name it has; only its number becomes free.
        Sessions().ReleaseAutoNumber(autoNumber_);
        autoNumber_ = -1;
        autoSessionName_ = false;
    }
}

void TVRDSession::MakeAutoSessionName() {
    renaming_ = true;
    try {
        // Numbers count from 0 and names from 1: a component named "Main" with number 0 becomes
        // "Main_1". renaming_ lets this one call past the refusal in SetSessionName and is cleared
        // on both ways out.
        SetSessionName(rtl::Format("%s_%d", {Name(), autoNumber_ + 1}));
    } catch (...) {
        renaming_ = false;
        throw;
    }
    renaming_ = false;
    PropagateSessionName();
}

void TVRDSession::PropagateSessionName() {
    if (Owner() == nullptr) return;
    for (int i = 0; i < Owner()->ComponentCount(); ++i) {
        auto* database = dynamic_cast<TVRDDatabase*>(Owner()->Components(i));
        if (database != nullptr && !SameTextAscii(database->SessionName(), sessionName_)) {
            database->SetSessionName(sessionName_);
        }
    }
}

void TVRDSession::SetName(const std::string& name) {
    // First, because the automatic name is built from Name().
    data::TComponent::SetName(name);
    if (autoSessionName_) MakeAutoSessionName();
}

// Covers database components that arrive beside an automatically named session later on; those
// already there are reached by PropagateSessionName.
void TVRDSession::Notification(data::TComponent* component, data::TOperation operation) {
    data::TComponent::Notification(component, operation);
    if (!autoSessionName_ || operation != data::TOperation::opInsert || component == this) return;
    if (component->Owner() != Owner()) return;
    if (auto* database = dynamic_cast<TVRDDatabase*>(component)) database->JoinSessionDirectly(this);
}

void TVRDSession::AddDatabase(TVRDDatabase* database) {
    // Components are made on any thread (a worker's queries make their
    // statements' own components), and every one made without a session
    // owner joins the default session.
    std::lock_guard<std::recursive_mutex> lock(Sessions().SessionLock());
    // Listed once however often it joins, so the single erase in RemoveDatabase is enough.
    if (std::find(databases_.begin(), databases_.end(), database) == databases_.end()) databases_.push_back(database);
    NoteComponentNamesChanged();
}

void TVRDSession::RemoveDatabase(TVRDDatabase* database) {
    std::lock_guard<std::recursive_mutex> lock(Sessions().SessionLock());
    auto it = std::find(databases_.begin(), databases_.end(), database);
    if (it != databases_.end()) databases_.erase(it);
    NoteComponentNamesChanged();
}

TVRDDatabase* TVRDSession::FindDatabase(std::string_view name) {
    TVRDSessionLock lock(*this);
    for (TVRDDatabase* database : databases_) {
        if (database->DatabaseName().empty() && !database->Temporary()) continue;
        if (SameTextAscii(database->DatabaseName(), name)) return database;
    }
    return nullptr;
}

TVRDDatabase* TVRDSession::FindDatabaseOfOwner(std::string_view name, data::TComponent* owner) {
    TVRDSessionLock lock(*this);
    if (owner != nullptr) {
        for (int i = 0; i < owner->ComponentCount(); ++i) {
            auto* database = dynamic_cast<TVRDDatabase*>(owner->Components(i));
            if (database != nullptr && database->HandleShared && SameTextAscii(database->DatabaseName(), name)) {
                return database;
            }
        }
    }
    return FindDatabase(name);
}

TVRDDatabase* TVRDSession::OpenDatabase(std::string_view name, data::TComponent* owner) {
    TVRDSessionLock lock(*this);
    TVRDDatabase* database = FindDatabaseOfOwner(name, owner);
    TVRDDatabase* made = nullptr;
    try {
        if (database == nullptr) {
            made = data::MakeComponent<TVRDDatabase>(this);
            made->MarkTemporary();
            made->SetDatabaseName(name);
            made->SetKeepConnection(KeepConnections);
            made->SilentMode = true;
            database = made;
        }
        database->Open();
        // Counted only after Open succeeds, so a failed opening leaves the count of a shared
        // component as it was.
        ++database->refCount_;
    } catch (...) {
        // Null when the component was found and not made here, so an existing one survives the
        // failure.
        delete made;
        throw;
    }
    return database;
}

void TVRDSession::CloseDatabase(TVRDDatabase* database) {
    // Two datasets on one component: the first close goes from 2 to 1 and returns, the second
    // reaches 0 and goes on. A component at 0 that keeps its connection stays listed for the next
    // OpenDatabase to find.
    if (database->refCount_ > 0) --database->refCount_;
    if (database->refCount_ != 0 || database->KeepConnection()) return;
    if (!database->Temporary()) {
        database->Close();
    } else if (!database->IsDestroying()) {
        // Not reached for a component already in its destructor, which would otherwise be
        // destroyed twice.
        delete database;
    }
}

TVRDLocalSession* TVRDSession::FindSharedEngineSession(std::string_view name) {
    // Takes the bare mutex, not TVRDSessionLock, so that asking does not activate the session.
    std::lock_guard<std::recursive_mutex> lock(Sessions().SessionLock());
    for (TVRDDatabase* database : databases_) {
        if (database->Connected() && database->HandleShared && SameTextAscii(database->DatabaseName(), name)) {
            return database->EngineSession();
        }
    }
    return nullptr;
}

}  // namespace vrd
