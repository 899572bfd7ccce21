#include "engine/core/base/reentrant_lock.h"

#include "platform/files/light_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace vrd {
namespace {

// Whether another thread could take the lock now (it gives it back at once).
template <class Lock>
bool OtherThreadCanTake(Lock& lock) {
    return std::async(std::launch::async,
                      [&lock] {
                          if (!lock.try_lock()) return false;
                          const bool held = lock.HeldByThisThread();
                          lock.unlock();
                          return held;
                      })
        .get();
}

// Over the library's mutex and over the file layer's light one.
template <class Lock>
class ReentrantLockTest : public testing::Test {};
using Locks = testing::Types<TVRDReentrantLockOn<std::mutex>, TVRDReentrantLockOn<files::LightMutex>>;
TYPED_TEST_SUITE(ReentrantLockTest, Locks);

TYPED_TEST(ReentrantLockTest, OtherThreadsWaitForTheHoldersLastRelease) {
    // Each depth of nested takes, by lock and by try_lock: another thread
    // gets the lock only once every take is given back.
    for (int depth = 1; depth <= 4; ++depth) {
        for (const bool byTry : {false, true}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << (byTry ? " try_lock" : " lock"));
            TypeParam lock;
            EXPECT_FALSE(lock.HeldByThisThread());
            for (int i = 0; i < depth; ++i) {
                if (byTry)
                    ASSERT_TRUE(lock.try_lock());
                else
                    lock.lock();
                EXPECT_TRUE(lock.HeldByThisThread());
            }
            for (int i = depth; i > 0; --i) {
                EXPECT_FALSE(OtherThreadCanTake(lock)) << "with " << i << " takes still held";
                EXPECT_TRUE(lock.HeldByThisThread());
                lock.unlock();
            }
            EXPECT_FALSE(lock.HeldByThisThread());
            EXPECT_TRUE(OtherThreadCanTake(lock));
            // Taken afresh after a whole hold ended: one release ends it.
            lock.lock();
            EXPECT_FALSE(OtherThreadCanTake(lock));
            lock.unlock();
            EXPECT_TRUE(OtherThreadCanTake(lock));
        }
    }
}

TYPED_TEST(ReentrantLockTest, NestedHoldsOfManyThreadsExcludeEachOther) {
    // Threads take the lock one to three levels deep and change shared,
    // unguarded state in every level: a hold that let another thread in
    // would show as a second thread inside or a lost increment.
    TypeParam lock;
    int64_t counter = 0;
    int inside = 0;
    std::atomic<bool> overlapped{false};
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const int depth = 1 + (round + t) % 3;
                std::function<void(int)> level = [&](int left) {
                    std::lock_guard<TypeParam> guard(lock);
                    if (left == depth && inside++ != 0) overlapped = true;
                    ++counter;
                    if (left > 1) level(left - 1);
                    ++counter;
                    if (left == depth && --inside != 0) overlapped = true;
                };
                level(depth);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(overlapped.load());
    int64_t expected = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int round = 0; round < kRounds; ++round) expected += 2 * (1 + (round + t) % 3);
    EXPECT_EQ(counter, expected);
    EXPECT_TRUE(OtherThreadCanTake(lock));
}

}  // namespace
}  // namespace vrd
