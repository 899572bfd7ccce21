/*
 * Keeps, for each file, the list of byte ranges this process has locked, and ties each change by
 * Lock or Unlock to a step run in the operating system. A caller reaches a file's record through
 * the Place that Attach returned, usable until its Detach, or by a key looked up at each call;
 * both ways meet in LockIn and UnlockIn. One mutex guards the map and its records and stays held
 * while the step runs, so no other caller sees the table and the system halfway through a change.
 */
#include "platform/files/range_locks.h"

#include <mutex>

namespace vrd::files {
namespace {

// The end of a range is exclusive, so neighbours do not overlap: offset 0 count 10 and offset 10
// count 5 fail the second test, 10 < 0 + 10.
bool Intersect(int64_t aOffset, int64_t aCount, int64_t bOffset, int64_t bCount) {
    // Ranges are validated by the caller: offset >= 0, count > 0, no overflow.
    return aOffset < bOffset + bCount && bOffset < aOffset + aCount;
}

}  // namespace

bool RangeLocks::OverlapsAny(const std::vector<Range>& ranges, int64_t offset, int64_t count) {
    for (const Range& r : ranges)
        if (Intersect(r.offset, r.count, offset, count)) return true;
    return false;
}

RangeLocks::Result RangeLocks::LockIn(FileRecord& file, Owner owner, int64_t offset, int64_t count, OsStep osLock) {
    if (OverlapsAny(file.ranges, offset, count)) return Result::Conflict;
    // The system's step runs before the range is recorded, so a failure leaves nothing in the
    // table to take back.
    if (!osLock()) return Result::Failed;
    file.ranges.push_back({owner, offset, count});
    return Result::Done;
}

RangeLocks::Result RangeLocks::UnlockIn(FileRecord& file, Owner owner, int64_t offset, int64_t count, OsStep osUnlock) {
    auto& ranges = file.ranges;
    // From the newest: a short lock is usually the last one taken.
    for (auto r = ranges.end(); r != ranges.begin();) {
        --r;
        // No part of a lock can be released: after locking offset 100 count 50, unlocking offset
        // 100 count 25 matches nothing and ends as Missing.
        if (r->owner != owner || r->offset != offset || r->count != count) continue;
        // On failure the range stays recorded and goes on refusing other locks.
        if (!osUnlock()) return Result::Failed;
        ranges.erase(r);
        return Result::Done;
    }
    return Result::Missing;
}

void RangeLocks::DropIfUnused(FileRecord& file) {
    if (file.handles != 0 || !file.ranges.empty()) return;
    const Key key = file.key;  // the record goes with the erase
    files_.erase(key);
}

RangeLocks::Place RangeLocks::Attach(Key key) {
    std::lock_guard lock(mutex_);
    // The record may exist already, from another handle or from a lock taken by key; its ranges
    // are then kept.
    FileRecord& file = files_.try_emplace(key).first->second;
    file.key = key;
    ++file.handles;
    return Place(&file);
}

void RangeLocks::Detach(Place place, Owner owner) {
    std::lock_guard lock(mutex_);
    FileRecord& file = *place.record_;
    // This must come before DropIfUnused, which keeps a record that still has ranges. Only the
    // table forgets them here; no system unlock is run.
    std::erase_if(file.ranges, [owner](const Range& r) { return r.owner == owner; });
    --file.handles;
    DropIfUnused(file);
}

RangeLocks::Result RangeLocks::Lock(Place place, Owner owner, int64_t offset, int64_t count, OsStep osLock) {
    std::lock_guard lock(mutex_);
    return LockIn(*place.record_, owner, offset, count, osLock);
}

RangeLocks::Result RangeLocks::Unlock(Place place, Owner owner, int64_t offset, int64_t count, OsStep osUnlock) {
    std::lock_guard lock(mutex_);
    return UnlockIn(*place.record_, owner, offset, count, osUnlock);
}

bool RangeLocks::Overlaps(Place place, int64_t offset, int64_t count) {
    std::lock_guard lock(mutex_);
    return OverlapsAny(place.record_->ranges, offset, count);
}

RangeLocks::Result RangeLocks::Lock(Key key, Owner owner, int64_t offset, int64_t count, OsStep osLock) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(key);
    if (it != files_.end()) return LockIn(it->second, owner, offset, count, osLock);
    // A new record only for a lock that is actually recorded.
    FileRecord file{key, {}, 0};
    // The fresh record has no ranges, so Conflict cannot occur here, only Done or Failed.
    const Result result = LockIn(file, owner, offset, count, osLock);
    if (result == Result::Done) files_.emplace(key, std::move(file));
    return result;
}

RangeLocks::Result RangeLocks::Unlock(Key key, Owner owner, int64_t offset, int64_t count, OsStep osUnlock) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(key);
    if (it == files_.end()) return Result::Missing;
    const Result result = UnlockIn(it->second, owner, offset, count, osUnlock);
    // May erase the record that it points to, so the iterator must not be used afterwards.
    if (result == Result::Done) DropIfUnused(it->second);
    return result;
}

bool RangeLocks::Overlaps(Key key, int64_t offset, int64_t count) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(key);
    return it != files_.end() && OverlapsAny(it->second.ranges, offset, count);
}

void RangeLocks::ForgetOwner(Key key, Owner owner) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(key);
    if (it == files_.end()) return;
    std::erase_if(it->second.ranges, [owner](const Range& r) { return r.owner == owner; });
    DropIfUnused(it->second);
}

}  // namespace vrd::files
