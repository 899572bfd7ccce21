/*
 * Keeps, for each pair of session and table, the counted locks, the change counter read under them
 * and the stamp that counter drew. The Inc and Dec methods go through CountLock, which forgets the
 * known counter where a lock period begins or ends. SetVersion works only after a lock is counted,
 * and draws a new stamp only when the counter differs from the one last stamped. The version
 * getters hand out the stamp, never the counter. CurrentTables works as a stack whose last entry
 * decides which table a page read is judged by.
 */
#include "engine/storage/file/table_pages_cache.h"

#include <algorithm>

#include "engine/core/pages/page.h"

namespace vrd {

// The reference points into the session's vector, so adding another table to the same session may
// leave it dangling. The queries that come through here also add an entry with zero counts for a
// table not seen before, after which HasTable answers true for it.
TVRDDiskTablePagesCacheManager::TableInfo& TVRDDiskTablePagesCacheManager::FindOrAddTable(SessionInfo& session,
                                                                                      const TVRDTableData* table) {
    for (TableInfo& info : session.Tables)
        if (info.Table == table) return info;
    TableInfo& added = session.Tables.emplace_back();
    added.Table = table;
    return added;
}

// Stamped, StampedVersion and Stamp are left as they are: the next SetVersion compares against
// them to decide whether the old stamp still holds.
void TVRDDiskTablePagesCacheManager::ForgetVersion(TableInfo& info) {
    info.VersionKnown = false;
    info.Version = -1;
}

int32_t TVRDDiskTablePagesCacheManager::NextStamp() {
    // The version of a page freed in the file is never a stamp.
    if (nextStamp_ == page_header::kUnknownVersion) nextStamp_ = 0;
    return nextStamp_++;
}

void TVRDDiskTablePagesCacheManager::CountLock(int32_t sessionId, const TVRDTableData* table,
                                               int32_t TableInfo::*count, int32_t step) {
    TableInfo& info = FindOrAddTable(GetSessionInfo(sessionId), table);
    // The version lives from the first lock taken to the last released.
    if (step > 0 && !AnyLock(info)) ForgetVersion(info);
    // A release without a matching lock stays at zero: max(0, 0 - 1) is 0, so the next lock still
    // counts as the first.
    info.*count = std::max(0, info.*count + step);
    // All three kinds are looked at. With one read and one write lock counted, releasing the read
    // lock keeps the version; releasing the write lock after it forgets the version.
    if (!AnyLock(info)) ForgetVersion(info);
}

void TVRDDiskTablePagesCacheManager::IncReadLocks(int32_t sessionId, const TVRDTableData* table) {
    CountLock(sessionId, table, &TableInfo::ReadLocks, 1);
}

void TVRDDiskTablePagesCacheManager::DecReadLocks(int32_t sessionId, const TVRDTableData* table) {
    CountLock(sessionId, table, &TableInfo::ReadLocks, -1);
}

void TVRDDiskTablePagesCacheManager::IncWriteLocks(int32_t sessionId, const TVRDTableData* table) {
    CountLock(sessionId, table, &TableInfo::WriteLocks, 1);
}

void TVRDDiskTablePagesCacheManager::DecWriteLocks(int32_t sessionId, const TVRDTableData* table) {
    CountLock(sessionId, table, &TableInfo::WriteLocks, -1);
}

void TVRDDiskTablePagesCacheManager::IncTransactionLocks(int32_t sessionId, const TVRDTableData* table) {
    CountLock(sessionId, table, &TableInfo::TransactionLocks, 1);
}

void TVRDDiskTablePagesCacheManager::DecTransactionLocks(int32_t sessionId, const TVRDTableData* table) {
    // The count released may be the post's that the mark stands for.
    FindOrAddTable(GetSessionInfo(sessionId), table).PostedLockKept = false;
    CountLock(sessionId, table, &TableInfo::TransactionLocks, -1);
}

void TVRDDiskTablePagesCacheManager::ForgetTransactionLocks(int32_t sessionId) {
    SessionInfo* session = FindSessionInfo(sessionId);
    if (session == nullptr) return;
    for (TableInfo& info : session->Tables) {
        info.TransactionLocks = 0;
        info.PostedLockKept = false;
        // A read or write lock still counted keeps the version known past the end of the
        // transaction.
        if (!AnyLock(info)) ForgetVersion(info);
    }
}

bool TVRDDiskTablePagesCacheManager::HoldsTransactionLock(int32_t sessionId, const TVRDTableData* table) {
    return FindOrAddTable(GetSessionInfo(sessionId), table).TransactionLocks > 0;
}

void TVRDDiskTablePagesCacheManager::KeepPostedLock(int32_t sessionId, const TVRDTableData* table) {
    TableInfo& info = FindOrAddTable(GetSessionInfo(sessionId), table);
    if (info.TransactionLocks > 0) info.PostedLockKept = true;
}

bool TVRDDiskTablePagesCacheManager::KeepsPostedLock(int32_t sessionId, const TVRDTableData* table) {
    const TableInfo& info = FindOrAddTable(GetSessionInfo(sessionId), table);
    return info.PostedLockKept && info.TransactionLocks > 0;
}

bool TVRDDiskTablePagesCacheManager::HoldsChangeLock(int32_t sessionId, const TVRDTableData* table) {
    const TableInfo& info = FindOrAddTable(GetSessionInfo(sessionId), table);
    return info.TransactionLocks > 0 || info.WriteLocks > 0;
}

bool TVRDDiskTablePagesCacheManager::IsVersionKnownOutOfLine(int32_t sessionId, const TVRDTableData* table) {
    return FindOrAddTable(GetSessionInfo(sessionId), table).VersionKnown;
}

void TVRDDiskTablePagesCacheManager::SetVersion(int32_t sessionId, const TVRDTableData* table, int32_t version) {
    TableInfo& info = FindOrAddTable(GetSessionInfo(sessionId), table);
    // A version read without a lock may be changed by another process the
    // next moment: it is not kept, or a later read would trust it.
    if (info.VersionKnown || !AnyLock(info)) return;
    info.VersionKnown = true;
    info.Version = version;
    // Say counter 7 drew stamp 3 and the locks were then released. A new period that reads 7 keeps
    // stamp 3, so pages checked earlier still match; one that reads 8 draws another stamp and none
    // of them do.
    if (!info.Stamped || info.StampedVersion != version) {
        info.Stamped = true;
        info.StampedVersion = version;
        info.Stamp = NextStamp();
    }
}

void TVRDDiskTablePagesCacheManager::OwnCommit(int32_t sessionId, const TVRDTableData* table, int32_t version) {
    TableInfo& info = FindOrAddTable(GetSessionInfo(sessionId), table);
    if (!info.VersionKnown || (info.WriteLocks <= 0 && info.TransactionLocks <= 0) || !info.Stamped ||
        info.StampedVersion != info.Version)
        return;
    // With counter 7 under stamp 3 and a commit that writes 8, both fields become 8 and the stamp
    // stays 3. Were StampedVersion left at 7, the next period reading 8 would draw a new stamp and
    // the session's cached pages would lose their trust.
    info.Version = version;
    info.StampedVersion = version;
}

void TVRDDiskTablePagesCacheManager::PushTableOutOfLine(int32_t sessionId, const TVRDTableData* table) {
    GetSessionInfo(sessionId).CurrentTables.push_back(table);
}

void TVRDDiskTablePagesCacheManager::PopTableOutOfLine(int32_t sessionId, const TVRDTableData* table) {
    std::vector<const TVRDTableData*>& current = GetSessionInfo(sessionId).CurrentTables;
    auto it = std::find(current.begin(), current.end(), table);
    // For current tables A, B, A this removes the front A and leaves B, A, so A stays current.
    // PopLastTable would leave A, B and make B current.
    if (it != current.end()) current.erase(it);
}

void TVRDDiskTablePagesCacheManager::PopLastTable(int32_t sessionId, const TVRDTableData* table) {
    std::vector<const TVRDTableData*>& current = GetSessionInfo(sessionId).CurrentTables;
    auto it = std::find(current.rbegin(), current.rend(), table);
    // The base of a reverse iterator lies one element past the one it refers to, so it is advanced
    // once to make base() point at the match itself.
    if (it != current.rend()) current.erase(std::next(it).base());
}

bool TVRDDiskTablePagesCacheManager::GetTableVersion(int32_t sessionId, const TVRDTableData* table,
                                                     int32_t& version) {
    const TableInfo& info = FindOrAddTable(GetSessionInfo(sessionId), table);
    // Written even when the answer is false, so a caller must look at the result before using the
    // stamp.
    version = info.Stamp;
    return AnyLock(info) && info.VersionKnown;
}

bool TVRDDiskTablePagesCacheManager::GetCurrentVersionOutOfLine(int32_t sessionId, int32_t& version) {
    SessionInfo* session = FindSessionInfo(sessionId);
    // The emptiness test also guards back(), which is undefined on an empty vector.
    if (session == nullptr || session->CurrentTables.empty()) return false;
    const TableInfo& info = FindOrAddTable(*session, session->CurrentTables.back());
    version = info.Stamp;
    return AnyLock(info) && info.VersionKnown;
}

void TVRDDiskTablePagesCacheManager::ForgetTable(const TVRDTableData* table) {
    for (auto& [id, session] : sessions_) {
        // Only the entries inside a session go. The session stays in the map, so lastSession_
        // remains valid.
        std::erase_if(session.Tables, [&](const TableInfo& info) { return info.Table == table; });
        std::erase(session.CurrentTables, table);
    }
}

void TVRDDiskTablePagesCacheManager::ForgetLocks(const TVRDTableData* table) {
    for (auto& [id, session] : sessions_) {
        for (TableInfo& info : session.Tables) {
            if (info.Table != table) continue;
            info.ReadLocks = 0;
            info.WriteLocks = 0;
            info.TransactionLocks = 0;
            info.PostedLockKept = false;
            // The entry itself stays, with its stamp: if the table had counter 7 and stamp 3, a
            // later lock that reads 7 again returns to stamp 3.
            ForgetVersion(info);
        }
        std::erase(session.CurrentTables, table);
    }
}

// Searches without FindOrAddTable, so asking creates no entry. Both lists are searched because a
// table can be pushed as current without having a lock entry.
bool TVRDDiskTablePagesCacheManager::HasTable(const TVRDTableData* table) const {
    for (const auto& [id, session] : sessions_) {
        if (std::any_of(session.Tables.begin(), session.Tables.end(),
                        [&](const TableInfo& info) { return info.Table == table; }))
            return true;
        if (std::find(session.CurrentTables.begin(), session.CurrentTables.end(), table) !=
            session.CurrentTables.end())
            return true;
    }
    return false;
}

}  // namespace vrd
