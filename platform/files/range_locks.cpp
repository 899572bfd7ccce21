#include "platform/files/range_locks.h"

namespace vrd::files {
namespace {

bool Intersect(int64_t aOffset, int64_t aCount, int64_t bOffset, int64_t bCount) {
    // Ranges are validated by the caller: offset >= 0, count > 0, no overflow.
    return aOffset < bOffset + bCount && bOffset < aOffset + aCount;
}

}  // namespace

bool RangeLocks::OverlapsLocked(Key key, int64_t offset, int64_t count) const {
    auto it = files_.find(key);
    if (it == files_.end()) return false;
    for (const Range& r : it->second)
        if (Intersect(r.offset, r.count, offset, count)) return true;
    return false;
}

RangeLocks::Result RangeLocks::Lock(Key key, Owner owner, int64_t offset, int64_t count,
                                    const std::function<bool()>& osLock) {
    std::lock_guard lock(mutex_);
    if (OverlapsLocked(key, offset, count)) return Result::Conflict;
    if (!osLock()) return Result::Failed;
    files_[key].push_back({owner, offset, count});
    return Result::Done;
}

RangeLocks::Result RangeLocks::Unlock(Key key, Owner owner, int64_t offset, int64_t count,
                                      const std::function<bool()>& osUnlock) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(key);
    if (it == files_.end()) return Result::Missing;
    auto& ranges = it->second;
    for (auto r = ranges.begin(); r != ranges.end(); ++r) {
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

bool RangeLocks::ValidRange(int64_t offset, int64_t count) {
    return offset >= 0 && count > 0 && offset < kReservedLockOffset && count <= kReservedLockOffset - offset;
}

}  // namespace vrd::files
