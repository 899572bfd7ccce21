#pragma once
// TVRDReentrantLock: a lock its holder may take again, as a database's lock
// is: every layer of one read (the cursor, the table storage, the record
// read) takes it on its own way in, so one row takes it several times
// within the first hold.
//
// Only the first take of a hold reaches the mutex; a take by the thread
// that holds it already counts one level more, and only the last release
// gives the mutex back. What other threads see is the same as with a
// recursive mutex: the lock is theirs to take only after the holder's last
// release. (A recursive mutex pays a full call into the threads library at
// every level.)
//
// Invariants:
//  1. owner_ names a thread only while that thread holds the mutex; depth_
//     counts its takes and is touched by the holder alone.
//  2. A thread that reads its own id in owner_ holds the lock: only it
//     writes its id there, and it clears it before its last release. A
//     thread that does not hold the lock never reads its own id there, so
//     the read needs no ordering of its own.
// Satisfies the standard's Lockable, for std::lock_guard and
// std::unique_lock. A release by a thread that does not hold the lock is
// undefined, as for any mutex. The mutex underneath is the library's, or
// for a lock taken around every byte-range lock of a statement the light
// one of the file layer (its uncontended take is one atomic instruction).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vrd {

template <class Mutex>
class TVRDReentrantLockOn {
public:
    TVRDReentrantLockOn() = default;
    TVRDReentrantLockOn(const TVRDReentrantLockOn&) = delete;
    TVRDReentrantLockOn& operator=(const TVRDReentrantLockOn&) = delete;

    void lock() {
        const std::thread::id self = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        mutex_.lock();
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }

    bool try_lock() {
        const std::thread::id self = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return true;
        }
        if (!mutex_.try_lock()) return false;
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }

    void unlock() {
        if (--depth_ > 0) return;
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }

    // Whether the calling thread holds the lock.
    bool HeldByThisThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    Mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    uint32_t depth_ = 0;
};

using TVRDReentrantLock = TVRDReentrantLockOn<std::mutex>;

}  // namespace vrd
