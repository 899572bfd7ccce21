// The light mutex of the process-wide lock tables: threads that change
// shared state under it never lose a step of another.

#include "platform/files/light_mutex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace vrd::files {
namespace {

constexpr int kThreads = 4;
constexpr int kSteps = 20000;

// Each thread adds kSteps to a plain counter, taking the mutex around each
// step, and reads the counter twice under it: no other thread may change it
// between.
template <typename Mutex>
void CountUnder(int64_t& count, int& torn) {
    Mutex mutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int step = 0; step < kSteps; ++step) {
                mutex.lock();
                const int64_t before = count;
                std::this_thread::yield();
                if (count != before) ++torn;
                count = before + 1;
                mutex.unlock();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
}

TEST(LightMutex, ThreadsCountingUnderItLoseNoStep) {
    int64_t count = 0;
    int torn = 0;
    CountUnder<LightMutex>(count, torn);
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

}  // namespace
}  // namespace vrd::files
