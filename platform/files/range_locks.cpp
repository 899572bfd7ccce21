#include "platform/files/range_locks.h"

namespace vrd::files {
namespace {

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

bool RangeLocks::OverlapsLocked(Key key, int64_t offset, int64_t count) const {
    auto it = files_.find(key);
    return it != files_.end() && OverlapsAny(it->second, offset, count);
}

RangeLocks::Result RangeLocks::Lock(Key key, Owner owner, int64_t offset, int64_t count, OsStep osLock) {
    std::lock_guard lock(mutex_);
    // One search of the file's ranges serves the check and the record.
    auto it = files_.find(key);
    if (it != files_.end() && OverlapsAny(it->second, offset, count)) return Result::Conflict;
    if (!osLock()) return Result::Failed;
    if (it == files_.end()) it = files_.try_emplace(key).first;
    it->second.push_back({owner, offset, count});
    return Result::Done;
}

RangeLocks::Result RangeLocks::Unlock(Key key, Owner owner, int64_t offset, int64_t count, OsStep osUnlock) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(key);
    if (it == files_.end()) return Result::Missing;
    auto& ranges = it->second;
    // From the newest: a short lock is usually the last one taken.
    for (auto r = ranges.end(); r != ranges.begin();) {
        --r;
        if (r->owner != owner || r->offset != offset || r->count != count) continue;
        if (!osUnlock()) return Result::Failed;
        ranges.erase(r);
        if (ranges.empty()) files_.erase(it);
        return Result::Done;
    }
    return Result::Missing;
}

bool RangeLocks::Overlaps(Key key, int64_t offset, int64_t count) {
    std::lock_guard lock(mutex_);
    return OverlapsLocked(key, offset, count);
}

void RangeLocks::ForgetOwner(Key key, Owner owner) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(key);
    if (it == files_.end()) return;
    std::erase_if(it->second, [owner](const Range& r) { return r.owner == owner; });
    if (it->second.empty()) files_.erase(it);
}

}  // namespace vrd::files
