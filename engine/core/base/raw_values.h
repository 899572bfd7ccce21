#pragma once
// Values of a fixed-size type read from bytes at any alignment (record
// buffers, value blocks), and the three-way order the engine's comparisons
// report: 0 equal, 1 the first less, 2 the first greater (a NaN is equal
// to everything, as the platform orders reals).

#include <cstdint>
#include <cstring>

namespace vrd {

template <typename T>
T LoadRaw(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T>
uint8_t OrderOf(T a, T b) {
    if (a < b) return 1;
    if (b < a) return 2;
    return 0;
}

}  // namespace vrd
