#pragma once
// TVRDDiskTablePagesCacheManager: when a multi-user session may trust the
// pages it keeps cached.
//
// Another process may change any page of the file at any time, so a cached
// page is normally checked against the version stored in the file before
// each use. While a session holds a read, a transaction or a write lock on
// a table, no other process can commit a change to that table (a commit
// needs a write or a transaction lock, which all three exclude; the
// transaction lock lets others keep editing locks they had, but their
// post needs the write lock it excludes), so its pages need no
// check for as long as the lock lasts and the table's change counter has not
// moved. This manager keeps, per session and per table storage, the locks
// counted and the change counter read under them; the disk page manager asks
// it which version a cached page must carry to be trusted.
//
// The version a page carries is a stamp the manager draws, not the change
// counter itself: the counters of two tables (or of a table dropped and one
// made later at the same pages) can be equal while their pages differ. A
// stamp belongs to one (session, table storage, change counter); while the
// counter stays the same the stamp stays too, so a page checked in one lock
// period is trusted in the next, and a new counter draws a new stamp, which
// no cached page carries yet. Stamps are never drawn twice.
//
// Invariants:
//  1. A table's version is known only while the session counts a read, a
//     transaction or a write lock on it; taking the first lock and
//     releasing the last both forget it, and the first SetVersion after
//     that takes the new value. A transaction's locks go all at once at
//     its end (ForgetTransactionLocks, before they are released).
//  5. A table's posted mark (KeepPostedLock) stands only while the count of
//     transaction locks it was set under stands: any release of one, the
//     end of the transaction and ForgetLocks clear it.
//  2. GetCurrentVersion answers true only for a table the session works on
//     now (the last one pushed), with a lock counted and its version known.
//  3. A stamp stands for one change counter. The session's own commit
//     under its change lock moves it to the counter that commit wrote
//     (OwnCommit); nothing else moves it.
//  4. ForgetTable removes every entry of a table storage, so that a new
//     object at the same address inherits no lock count and no version.
//     ForgetLocks drops only its lock counts and known versions: the
//     stamps stay for a storage that keeps what it was loaded from (a
//     table gone dormant), so that its next open trusts the pages checked
//     before while the change counter read then is the same.
//
// Used under the database storage's lock; no lock of its own.

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vrd {

class TVRDTableData;

class TVRDDiskTablePagesCacheManager {
public:
    TVRDDiskTablePagesCacheManager() = default;
    // The last session found points into the map.
    TVRDDiskTablePagesCacheManager(const TVRDDiskTablePagesCacheManager&) = delete;
    TVRDDiskTablePagesCacheManager& operator=(const TVRDDiskTablePagesCacheManager&) = delete;

    void IncReadLocks(int32_t sessionId, const TVRDTableData* table);
    void DecReadLocks(int32_t sessionId, const TVRDTableData* table);
    void IncWriteLocks(int32_t sessionId, const TVRDTableData* table);
    void DecWriteLocks(int32_t sessionId, const TVRDTableData* table);
    void IncTransactionLocks(int32_t sessionId, const TVRDTableData* table);
    void DecTransactionLocks(int32_t sessionId, const TVRDTableData* table);
    // The session's transaction ends: none of its transaction locks counts.
    void ForgetTransactionLocks(int32_t sessionId);

    // Asked at every read of a table, and GetCurrentVersion at every page
    // read: the session last found answers inline, the rest out of line.
    bool IsVersionKnown(int32_t sessionId, const TVRDTableData* table) {
        if (const SessionInfo* session = LastSession(sessionId))
            if (const TableInfo* info = FindTable(*session, table)) return info->VersionKnown;
        return IsVersionKnownOutOfLine(sessionId, table);
    }
    // Whether the session counts a transaction lock on the table.
    bool HoldsTransactionLock(int32_t sessionId, const TVRDTableData* table);
    // A post of the session's transaction counted a transaction lock on the
    // table that nothing releases before the transaction ends: later posts
    // of the transaction need not count one of their own (invariant 5).
    // Ignored while no transaction lock is counted.
    void KeepPostedLock(int32_t sessionId, const TVRDTableData* table);
    bool KeepsPostedLock(int32_t sessionId, const TVRDTableData* table);
    // Whether the session counts a write or a transaction lock on the table
    // (it may hold changes of its own to it).
    bool HoldsChangeLock(int32_t sessionId, const TVRDTableData* table);
    // Records the table's change counter when none is known and a lock is
    // counted; a known version is not replaced.
    void SetVersion(int32_t sessionId, const TVRDTableData* table, int32_t version);
    // The session's own commit moved the table's change counter to version
    // under the write or transaction lock it still holds: no other process
    // could commit to the table meanwhile, so the pages checked under the
    // known version are as stored still, and so are the pages the commit
    // wrote. The stamp stays and now stands for version: a later lock
    // period that reads that counter (no commit of another came between)
    // trusts them all, and one that reads another draws a new stamp as
    // always. Nothing changes unless the version is known under a change
    // lock and the stamp is the known version's.
    void OwnCommit(int32_t sessionId, const TVRDTableData* table, int32_t version);

    void PushTable(int32_t sessionId, const TVRDTableData* table) {
        if (SessionInfo* session = LastSession(sessionId)) {
            session->CurrentTables.push_back(table);
            return;
        }
        PushTableOutOfLine(sessionId, table);
    }
    // Removes the first occurrence of the table from the session's current
    // tables.
    void PopTable(int32_t sessionId, const TVRDTableData* table) {
        // Mostly the one table a read made current.
        if (SessionInfo* session = LastSession(sessionId);
            session != nullptr && session->CurrentTables.size() == 1 && session->CurrentTables.front() == table) {
            session->CurrentTables.pop_back();
            return;
        }
        PopTableOutOfLine(sessionId, table);
    }
    // Removes the last occurrence: the end of a scope that pushed the table
    // on top of others leaves the one below it current again.
    void PopLastTable(int32_t sessionId, const TVRDTableData* table);
    // The stamp of the table for the session: false unless it holds a lock
    // on it and its version is known.
    bool GetTableVersion(int32_t sessionId, const TVRDTableData* table, int32_t& version);
    // The stamp a cached page must carry for the session to trust it: false
    // when the session works on no table now, or holds no lock on it, or
    // its version is not known.
    bool GetCurrentVersion(int32_t sessionId, int32_t& version) {
        if (const SessionInfo* session = LastSession(sessionId)) {
            if (session->CurrentTables.empty()) return false;
            if (const TableInfo* info = FindTable(*session, session->CurrentTables.back())) {
                version = info->Stamp;
                return AnyLock(*info) && info->VersionKnown;
            }
        }
        return GetCurrentVersionOutOfLine(sessionId, version);
    }

    void ForgetTable(const TVRDTableData* table);
    void ForgetLocks(const TVRDTableData* table);

    // What the manager holds, for tests.
    bool HasTable(const TVRDTableData* table) const;
    int32_t GetSessionCount() const { return static_cast<int32_t>(sessions_.size()); }

private:
    struct TableInfo {
        const TVRDTableData* Table = nullptr;
        int32_t ReadLocks = 0;
        int32_t WriteLocks = 0;
        int32_t TransactionLocks = 0;
        bool PostedLockKept = false;
        bool VersionKnown = false;
        int32_t Version = -1;
        // The change counter the stamp was drawn for; the stamp outlives
        // the known version, so that a later lock period with the same
        // counter trusts what the earlier one checked.
        bool Stamped = false;
        int32_t StampedVersion = -1;
        int32_t Stamp = 0;
    };
    struct SessionInfo {
        std::vector<TableInfo> Tables;
        std::vector<const TVRDTableData*> CurrentTables;
    };

    // The entry of the session last found, or nullptr.
    SessionInfo* LastSession(int32_t sessionId) const {
        return lastSession_ != nullptr && lastSessionId_ == sessionId ? lastSession_ : nullptr;
    }
    // The table's entry in the session's, or nullptr (none is made).
    static const TableInfo* FindTable(const SessionInfo& session, const TVRDTableData* table) {
        for (const TableInfo& info : session.Tables)
            if (info.Table == table) return &info;
        return nullptr;
    }
    // What the inline forms do, for any session and table.
    bool IsVersionKnownOutOfLine(int32_t sessionId, const TVRDTableData* table);
    void PushTableOutOfLine(int32_t sessionId, const TVRDTableData* table);
    void PopTableOutOfLine(int32_t sessionId, const TVRDTableData* table);
    bool GetCurrentVersionOutOfLine(int32_t sessionId, int32_t& version);

    // Sessions are keyed by id: disk session ids are connection slots, so a
    // table indexed by id would be mostly empty. Every page a session reads
    // asks for its entry: the last one found answers without a lookup
    // (entries are never removed, and a map's entries stay where they are).
    SessionInfo& GetSessionInfo(int32_t sessionId) {
        if (lastSession_ == nullptr || lastSessionId_ != sessionId) {
            lastSession_ = &sessions_[sessionId];
            lastSessionId_ = sessionId;
        }
        return *lastSession_;
    }
    // The session's entry, none made when it has none.
    SessionInfo* FindSessionInfo(int32_t sessionId) {
        if (lastSession_ != nullptr && lastSessionId_ == sessionId) return lastSession_;
        auto found = sessions_.find(sessionId);
        if (found == sessions_.end()) return nullptr;
        lastSession_ = &found->second;
        lastSessionId_ = sessionId;
        return lastSession_;
    }
    static TableInfo& FindOrAddTable(SessionInfo& session, const TVRDTableData* table);
    static void ForgetVersion(TableInfo& info);
    static bool AnyLock(const TableInfo& info) {
        return info.ReadLocks > 0 || info.WriteLocks > 0 || info.TransactionLocks > 0;
    }
    // One lock more (step 1) or less (step -1, never below zero) of the
    // count given.
    void CountLock(int32_t sessionId, const TVRDTableData* table, int32_t TableInfo::*count, int32_t step);
    int32_t NextStamp();

    std::unordered_map<int32_t, SessionInfo> sessions_;
    SessionInfo* lastSession_ = nullptr;
    int32_t lastSessionId_ = 0;
    int32_t nextStamp_ = 0;
};

}  // namespace vrd
