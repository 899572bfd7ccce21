#pragma once
// The byte-range locks held by the handles of this process, per file.
//
// The operating system's open-file-description locks conflict between
// descriptions, but a description never conflicts with itself and merges
// overlapping ranges it locks twice; Windows locks, which the engine was
// designed for, refuse a second lock of a byte by the same handle. This
// table supplies that rule: every lock any handle of the process takes is
// recorded here first, so that a range already locked by any handle of the
// process (the caller's own included) reads as locked and is refused, and an
// unlock is accepted only for a range its handle recorded.

#include <cstdint>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/files/share_registry.h"

namespace vrd::files {

// The operating system's half of a lock or unlock, borrowed for one call: a
// pointer to the caller's callable and one to a function that runs it. A
// lock is taken and dropped around every read of table data, and a
// std::function built, called and destroyed each time cost more than the
// table's own work.
class OsStep {
public:
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, OsStep>)
    OsStep(F&& step)  // NOLINT(google-explicit-constructor): a callable passes as one
        : object_(const_cast<void*>(static_cast<const void*>(&step))),
          run_([](void* object) -> bool { return (*static_cast<std::remove_reference_t<F>*>(object))(); }) {}
    bool operator()() const { return run_(object_); }

private:
    void* object_;
    bool (*run_)(void*);
};

class RangeLocks {
public:
    using Key = ShareRegistry::Key;
    // Any value that tells handles apart (the handle's address).
    using Owner = const void*;

    enum class Result { Done, Conflict, Missing, Failed };

    // Records the lock when no handle of the process holds part of the
    // range and osLock (the operating system's half, run under the table's
    // mutex) succeeds. Conflict when a recorded lock overlaps; Failed when
    // osLock returned false.
    Result Lock(Key key, Owner owner, int64_t offset, int64_t count, OsStep osLock);
    // Forgets the lock owner recorded for exactly this range after osUnlock
    // succeeds. Missing when owner recorded no such range.
    Result Unlock(Key key, Owner owner, int64_t offset, int64_t count, OsStep osUnlock);
    // Whether a recorded lock of any handle overlaps the range.
    bool Overlaps(Key key, int64_t offset, int64_t count);
    // Forgets every lock of owner (its handle was closed).
    void ForgetOwner(Key key, Owner owner);

    // Whether a range may be locked at all: offset at least 0, count above
    // 0, and the whole range below kReservedLockOffset.
    static bool ValidRange(int64_t offset, int64_t count) {
        return offset >= 0 && count > 0 && offset < kReservedLockOffset && count <= kReservedLockOffset - offset;
    }

private:
    struct Range {
        Owner owner;
        int64_t offset;
        int64_t count;
    };
    static bool OverlapsAny(const std::vector<Range>& ranges, int64_t offset, int64_t count);
    bool OverlapsLocked(Key key, int64_t offset, int64_t count) const;

    std::mutex mutex_;
    std::map<Key, std::vector<Range>> files_;
};

}  // namespace vrd::files
