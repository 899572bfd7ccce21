#pragma once
// A mutex whose uncontended lock and unlock are one atomic instruction each,
// for the process-wide lock tables every byte-range lock passes through: a
// statement takes and drops several such locks, and the library mutex's two
// calls cost more than the table work they guard. A waiter sleeps in the
// kernel (futex), so a holder preempted for long costs the others no spin.

#include <pthread.h>

#include <atomic>

namespace vrd::files {

class LightMutex {
public:
    LightMutex() = default;
    LightMutex(const LightMutex&) = delete;
    LightMutex& operator=(const LightMutex&) = delete;

    void lock() {
        int expected = kFree;
        if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) LockContended(expected);
    }
    bool try_lock() {
        int expected = kFree;
        return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire);
    }
    void unlock() {
        if (state_.exchange(kFree, std::memory_order_release) == kWaited) WakeOne();
    }

private:
    // Free; held with nobody asleep; held with maybe someone asleep (the
    // unlock must wake one).
    static constexpr int kFree = 0;
    static constexpr int kHeld = 1;
    static constexpr int kWaited = 2;

    void LockContended(int seen);
    void WakeOne();

    std::atomic<int> state_{kFree};
};

// The same, taken again by the thread that holds it: each lock needs its
// unlock. For owners whose operations call each other under one mutex.
class LightRecursiveMutex {
public:
    void lock() {
        const pthread_t self = ::pthread_self();
        // Only the holder finds its own id here (a thread writes only its
        // own id, and clears it before it lets go); any other thread reads
        // another id or none, and waits.
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        mutex_.lock();
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }
    void unlock() {
        if (--depth_ > 0) return;
        owner_.store(pthread_t{}, std::memory_order_relaxed);
        mutex_.unlock();
    }

private:
    LightMutex mutex_;
    std::atomic<pthread_t> owner_{};
    // Touched by the holder alone.
    int depth_ = 0;
};

}  // namespace vrd::files
