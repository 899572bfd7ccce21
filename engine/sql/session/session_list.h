#pragma once
// Sessions of the dataset layer. Every database component and dataset
// belongs to a named session; a session finds a database component by name
// for a dataset, makes a temporary one when none exists, counts the
// datasets that use each, and closes or frees them when it ends.
//
//   TVRDSessionList               the one list of the process, made by the
//                                 engine's start-up (engine_start.h) with
//                                 the default session "Default"; it holds
//                                 the session lock
//   TVRDSession                   a session component
//   TVRDSessionComponentManager   the engine handle: a session is active
//                                 exactly while it holds one
//
// The session lock is one re-entrant mutex for the whole process. It
// serialises session activation and deactivation, the lookups and openings
// of database components, the automatic numbers and the making of a
// database component's engine session. Locks are always taken in this
// order: the session lock, then the storage list's lock, then a storage's
// own lock.
//
// Ownership: a session made with an owner belongs to it; one made without
// (the default session) belongs to the list, which frees every session
// still listed, the last first, when the engine stops. A session frees the
// temporary database components it made (it owns them); the others belong
// to their owners and are only closed and let go.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/component.h"

namespace vrd {

class TVRDDatabase;
class TVRDLocalSession;
class TVRDSession;

class TVRDSessionComponentManager {};

class TVRDSessionList {
public:
    TVRDSessionList() = default;
    // Frees every session still listed (CloseAll), without raising.
    ~TVRDSessionList();
    TVRDSessionList(const TVRDSessionList&) = delete;
    TVRDSessionList& operator=(const TVRDSessionList&) = delete;

    // Appends; the first session ever added becomes the default session.
    void AddSession(TVRDSession* session);
    void RemoveSession(TVRDSession* session);
    // "" gives the default session; otherwise the first session of that
    // name (case ignored); nullptr when none.
    TVRDSession* FindSession(std::string_view name) const;
    // As FindSession, but "Invalid session name '%s'" (20002) when none.
    TVRDSession* GetSession(std::string_view name) const;
    // Ends every session, the last first, then frees them; the first failure
    // of an ending passes on after all are freed.
    void CloseAll();

    TVRDSession* DefaultSession() const { return default_; }
    int32_t Count() const;
    TVRDSession* Session(int32_t i) const;

    std::recursive_mutex& SessionLock() { return sessionLock_; }
    // The lowest free automatic session number, marked used.
    int32_t TakeAutoNumber();
    void ReleaseAutoNumber(int32_t number);

private:
    mutable std::recursive_mutex listLock_;
    std::recursive_mutex sessionLock_;
    std::vector<TVRDSession*> sessions_;
    std::vector<bool> autoNumbers_;
    TVRDSession* default_ = nullptr;
    bool hadSession_ = false;
};

// The list of the running engine; "Engine is not started" (30911) without
// one.
TVRDSessionList& Sessions();
TVRDSession* DefaultSession();
bool HasSessionList();
// Changes whenever a session or database component is added, dropped or
// renamed, or a database is made temporary: a component found by its names
// is the one the same names find while it holds. Never 0.
uint64_t ComponentNamesVersion();
void NoteComponentNamesChanged();
// The engine's start-up makes the list and its default session "Default";
// its shutdown frees them (the first failure of ending a session passes on
// after all are freed).
void MakeSessionList();
void FreeSessionList();

class TVRDSession : public data::TComponent {
public:
    using TStartupEvent = std::function<void(TVRDSession& session)>;

    // Refused with "Cannot add a session to the form or data-module while
    // session '%s' has AutoSessionName enabled" when another session of the
    // owner names itself; joins the session list.
    explicit TVRDSession(data::TComponent* owner);
    // Ends the session (without raising), leaves the list.
    ~TVRDSession() override;

    bool Active() const { return handle_ != nullptr; }
    // While loading only remembers the value (Loaded applies it); otherwise
    // starts or ends the session when the value differs.
    void SetActive(bool active);
    bool AutoSessionName() const { return autoSessionName_; }
    void SetAutoSessionName(bool value);
    bool KeepConnections = true;
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(std::string_view name);
    TStartupEvent OnStartup;

    bool IsDefault() const { return isDefault_; }

    void SetName(const std::string& name) override;
    void Loaded() override;
    void Notification(data::TComponent* component, data::TOperation operation) override;

    // Enter the session lock and activate the session when inactive (a
    // failure leaves the lock again and passes on) / leave it.
    void LockSession();
    void UnlockSession();
    // "Cannot perform this operation on an active session" while active.
    void CheckInactive() const;

    void AddDatabase(TVRDDatabase* database);
    void RemoveDatabase(TVRDDatabase* database);
    int32_t DatabaseCount() const { return static_cast<int32_t>(databases_.size()); }
    TVRDDatabase* Database(int32_t i) const { return databases_.at(static_cast<size_t>(i)); }
    // The first database component of that name (case ignored); one with an
    // empty name takes part only when it is temporary.
    TVRDDatabase* FindDatabase(std::string_view name);
    // With an owner, first its components of that name with HandleShared on;
    // otherwise, or when none, FindDatabase.
    TVRDDatabase* FindDatabaseOfOwner(std::string_view name, data::TComponent* owner);
    // The connected database component for a dataset: found, or made as a
    // temporary component (SilentMode on, KeepConnection as the session's
    // KeepConnections); opened, and its reference count raised. A failure
    // frees a component made here.
    TVRDDatabase* OpenDatabase(std::string_view name, data::TComponent* owner = nullptr);
    // The dataset's counterpart: lowers the count; at 0, unless the
    // component keeps its connection, closes it (a temporary one is freed).
    void CloseDatabase(TVRDDatabase* database);
    // The engine session of the first connected component of that name with
    // HandleShared on; nullptr when none.
    TVRDLocalSession* FindSharedEngineSession(std::string_view name);

private:
    friend class TVRDSessionList;
    void StartSession();
    void EndSession();
    void MakeAutoSessionName();
    void PropagateSessionName();
    bool OtherSessionOfOwner() const;

    std::unique_ptr<TVRDSessionComponentManager> handle_;
    std::vector<TVRDDatabase*> databases_;
    std::string sessionName_;
    bool autoSessionName_ = false;
    bool streamedActive_ = false;
    bool isDefault_ = false;
    bool renaming_ = false;
    int32_t autoNumber_ = -1;
};

// Holds a session's lock (activating the session) for a scope.
class TVRDSessionLock {
public:
    explicit TVRDSessionLock(TVRDSession& session) : session_(session) { session_.LockSession(); }
    ~TVRDSessionLock() { session_.UnlockSession(); }
    TVRDSessionLock(const TVRDSessionLock&) = delete;
    TVRDSessionLock& operator=(const TVRDSessionLock&) = delete;

private:
    TVRDSession& session_;
};

}  // namespace vrd
