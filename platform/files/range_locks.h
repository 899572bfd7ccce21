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
#include <type_traits>
#include <vector>

#include "platform/files/light_mutex.h"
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
    struct FileRecord;

public:
    using Key = ShareRegistry::Key;
    // Any value that tells handles apart (the handle's address).
    using Owner = const void*;

    enum class Result { Done, Conflict, Missing, Failed };

    // A handle's own way to its file's record, found once when the handle
    // opens instead of at every lock: a statement takes, drops and probes
    // several locks, and a search of the table by file identity at each was
    // a good part of their cost. The record lives while a handle is
    // attached to it or a lock is recorded in it.
    class Place {
    public:
        Place() = default;

    private:
        friend class RangeLocks;
        explicit Place(FileRecord* record) : record_(record) {}
        FileRecord* record_ = nullptr;
    };
    // The place of the file key names, for a handle of it that opens.
    Place Attach(Key key);
    // The handle closed: forgets every lock owner recorded and the handle's
    // hold on the record.
    void Detach(Place place, Owner owner);

    // Records the lock when no handle of the process holds part of the
    // range and osLock (the operating system's half, run under the table's
    // mutex) succeeds. Conflict when a recorded lock overlaps; Failed when
    // osLock returned false.
    Result Lock(Place place, Owner owner, int64_t offset, int64_t count, OsStep osLock);
    // Forgets the lock owner recorded for exactly this range after osUnlock
    // succeeds. Missing when owner recorded no such range.
    Result Unlock(Place place, Owner owner, int64_t offset, int64_t count, OsStep osUnlock);
    // Whether a recorded lock of any handle overlaps the range.
    bool Overlaps(Place place, int64_t offset, int64_t count);

    // The same by the file's key, for handles that keep no place.
    Result Lock(Key key, Owner owner, int64_t offset, int64_t count, OsStep osLock);
    Result Unlock(Key key, Owner owner, int64_t offset, int64_t count, OsStep osUnlock);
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
    struct FileRecord {
        Key key;
        std::vector<Range> ranges;
        // The handles attached to the record.
        int32_t handles = 0;
    };
    static bool OverlapsAny(const std::vector<Range>& ranges, int64_t offset, int64_t count);
    static Result LockIn(FileRecord& file, Owner owner, int64_t offset, int64_t count, OsStep osLock);
    static Result UnlockIn(FileRecord& file, Owner owner, int64_t offset, int64_t count, OsStep osUnlock);
    // Drops the record once no handle holds it and no lock is left in it.
    void DropIfUnused(FileRecord& file);

    LightMutex mutex_;
    // A map's records stay where they are while others come and go, so a
    // place stays valid.
    std::map<Key, FileRecord> files_;
};

}  // namespace vrd::files
