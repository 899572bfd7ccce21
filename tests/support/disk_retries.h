#pragma once
// Short polls for the disk storages of tests: a refused lock fails within a
// few milliseconds instead of the engine's minutes.

#include "engine/storage/disk/disk_database.h"

namespace vrd::test {

inline TVRDDiskRetries ShortDiskRetries() {
    TVRDDiskRetries r;
    r.LockTries = 3;
    r.LockDelayMs = 1;
    r.CommitTries = 5;
    r.CommitDelayMs = 4;
    r.DefinitionTries = 3;
    r.DefinitionDelayMs = 1;
    return r;
}

// Every poll of a disk storage: tries of delayMs each.
inline TVRDDiskRetries UniformRetries(int32_t tries, int32_t delayMs) {
    TVRDDiskRetries r;
    r.LockTries = r.CommitTries = r.DefinitionTries = r.TableOpenTries = r.ReadLockTries = tries;
    r.LockDelayMs = r.CommitDelayMs = r.DefinitionDelayMs = r.TableOpenDelayMs = r.ReadLockDelayMs = delayMs;
    return r;
}

}  // namespace vrd::test
