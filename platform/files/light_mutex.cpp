#include "platform/files/light_mutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vrd::files {
namespace {

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
              "the futex word is the atomic itself");

long Futex(std::atomic<int>* word, int op, int value) {
    return ::syscall(SYS_futex, reinterpret_cast<int*>(word), op, value, nullptr, nullptr, 0);
}

}  // namespace

void LightMutex::LockContended(int seen) {
    // Whoever takes the mutex from here on marks it waited: it cannot know
    // whether another waiter still sleeps, and a spare wake costs only a
    // system call.
    if (seen != kWaited) seen = state_.exchange(kWaited, std::memory_order_acquire);
    while (seen != kFree) {
        // Sleeps only while the word still says waited; a spurious or
        // interrupted return just looks again.
        Futex(&state_, FUTEX_WAIT_PRIVATE, kWaited);
        seen = state_.exchange(kWaited, std::memory_order_acquire);
    }
}

void LightMutex::WakeOne() { Futex(&state_, FUTEX_WAKE_PRIVATE, 1); }

}  // namespace vrd::files
