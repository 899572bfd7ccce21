#pragma once
// Share modes between processes on POSIX.
//
// Linux has no share modes: any process may open any file it has the
// permissions for. Windows refuses an open that would do what another
// handle forbids, or forbid what another handle does, and the engine relies
// on that to keep a database opened exclusively to itself. The rule is
// emulated with open-file-description locks on four reserved bytes far
// beyond any data, which no database lock can reach (kReservedLockOffset):
//
//   a handle that ...        holds a shared lock on   and may not open while
//                                                     another handle holds
//   reads                    kAccessRead              kDenyRead
//   writes                   kAccessWrite             kDenyWrite
//   does not share reading   kDenyRead                kAccessRead
//   does not share writing   kDenyWrite               kAccessWrite
//
// Both directions of the rule are in the table: a new reader is refused by
// an existing handle that shares no reading (first row), and a new handle
// that shares no reading is refused by an existing reader (third row).
// Shared locks never conflict with each other, so handles holding the same
// bytes coexist; a handle is refused only by a lock another handle holds on
// a byte its own row names. The locks belong to the handle's description and
// vanish with it, also when the process is killed.
//
// Opening takes the handle's own locks first and then looks for the others:
// two conflicting opens racing each other both see the other's locks, so at
// most one of them (possibly neither) succeeds, never both. A refused open
// drops its locks, waits a moment and looks again; a conflict still there
// is final.
//
// A file system without byte-range locks cannot carry the emulation; such
// handles open unchecked across processes (this process's own handles are
// still checked by the ShareRegistry).

#include <cstdint>

#include "platform/files/file.h"

namespace vrd::files::share_locks {

constexpr int64_t kAccessRead = kReservedLockOffset + 0;
constexpr int64_t kAccessWrite = kReservedLockOffset + 1;
constexpr int64_t kDenyRead = kReservedLockOffset + 2;
constexpr int64_t kDenyWrite = kReservedLockOffset + 3;

// How often a refused open looks again before giving up.
constexpr int kAttempts = 5;

// Takes the share locks of a handle (access, share) on lockFd, a descriptor
// open for reading on the file. False with errno EBUSY when another handle's
// locks forbid the open; false with the system's errno on another failure.
// True without any lock when the file system has no locks.
bool Acquire(int lockFd, Access access, Share share, int* error);

}  // namespace vrd::files::share_locks
