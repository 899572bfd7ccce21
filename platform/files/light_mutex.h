#pragma once
// A mutex whose uncontended lock and unlock are one atomic instruction each,
// for the process-wide lock tables every byte-range lock passes through: a
// statement takes and drops several such locks, and the library mutex's two
// calls cost more than the table work they guard. A waiter sleeps in the
// kernel (futex), so a holder preempted for long costs the others no spin.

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

}  // namespace vrd::files
