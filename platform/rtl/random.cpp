#include "platform/rtl/random.h"

#include <atomic>
#include <ctime>

namespace vrd::rtl {
namespace {

std::atomic<uint32_t> gSeed{0};

// Steps the sequence (seed * 134775813 + 1, modulo 2^32) and returns the new
// state. Atomic so that threads drawing at once never lose a step.
uint32_t Next() {
    uint32_t seed = gSeed.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = seed * 134775813u + 1u;
    } while (!gSeed.compare_exchange_weak(seed, next, std::memory_order_relaxed));
    return next;
}

}  // namespace

int32_t RandSeed() {
    return static_cast<int32_t>(gSeed.load(std::memory_order_relaxed));
}

void SetRandSeed(int32_t seed) {
    gSeed.store(static_cast<uint32_t>(seed), std::memory_order_relaxed);
}

void Randomize() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    gSeed.store(static_cast<uint32_t>(ts.tv_sec) * 1000003u ^ static_cast<uint32_t>(ts.tv_nsec),
                std::memory_order_relaxed);
}

int32_t Random(int32_t range) {
    if (range <= 0) return 0;
    // The high half of state * range: uniform over 0 to range - 1.
    return static_cast<int32_t>((static_cast<uint64_t>(Next()) * static_cast<uint32_t>(range)) >> 32);
}

double Random() {
    return Next() / 4294967296.0;
}

}  // namespace vrd::rtl
