// The light mutexes of the process-wide lock tables: threads that change
// shared state under one never lose a step of another, and the recursive
// one is taken again by its holder and let go only by its last unlock.

#include "platform/files/light_mutex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vrd::files {
namespace {

constexpr int kThreads = 4;
constexpr int kSteps = 20000;

// Each thread adds kSteps to a plain counter, taking the mutex depth times
// around each step (more than once only for the recursive one), and
// reads the counter twice under it: no other thread may change it between.
template <typename Mutex>
void CountUnder(int depth, int64_t& count, int& torn) {
    Mutex mutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int step = 0; step < kSteps; ++step) {
                for (int d = 0; d < depth; ++d) mutex.lock();
                const int64_t before = count;
                std::this_thread::yield();
                if (count != before) ++torn;
                count = before + 1;
                for (int d = 0; d < depth; ++d) mutex.unlock();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
}

TEST(LightMutex, ThreadsCountingUnderItLoseNoStep) {
    int64_t count = 0;
    int torn = 0;
    CountUnder<LightMutex>(1, count, torn);
    EXPECT_EQ(count, int64_t(kThreads) * kSteps);
    EXPECT_EQ(torn, 0);
}

TEST(LightMutex, TryLockFailsWhileHeldAndSucceedsOnceFree) {
    LightMutex mutex;
    mutex.lock();
    bool taken = true;
    std::thread([&] { taken = mutex.try_lock(); }).join();
    EXPECT_FALSE(taken);
    mutex.unlock();
    std::thread([&] {
        taken = mutex.try_lock();
        if (taken) mutex.unlock();
    }).join();
    EXPECT_TRUE(taken);
}

TEST(LightRecursiveMutex, ThreadsCountingUnderNestedLocksLoseNoStep) {
    for (int depth : {1, 3}) {
        SCOPED_TRACE(depth);
        int64_t count = 0;
        int torn = 0;
        CountUnder<LightRecursiveMutex>(depth, count, torn);
        EXPECT_EQ(count, int64_t(kThreads) * kSteps);
        EXPECT_EQ(torn, 0);
    }
}

TEST(LightRecursiveMutex, HeldUntilTheLastUnlockOfItsHolder) {
    LightRecursiveMutex mutex;
    std::mutex seen;
    int64_t counter = 0;
    mutex.lock();
    mutex.lock();
    std::thread other([&] {
        std::lock_guard guard(mutex);
        std::lock_guard see(seen);
        ++counter;
    });
    mutex.unlock();
    // Still held once: the other thread cannot have counted.
    {
        std::lock_guard see(seen);
        EXPECT_EQ(counter, 0);
    }
    mutex.unlock();
    other.join();
    EXPECT_EQ(counter, 1);
}

}  // namespace
}  // namespace vrd::files
