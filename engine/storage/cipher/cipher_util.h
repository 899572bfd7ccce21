#pragma once
// Small byte routines of the page cipher library.

#include <cstddef>
#include <cstdint>

namespace vrd {

// Fills n bytes with value through volatile stores, so that wiping key
// material is never dropped as a dead store.
inline void SecureFill(void* p, size_t n, uint8_t value) {
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n--) *v++ = value;
}

inline void SecureZero(void* p, size_t n) { SecureFill(p, n, 0); }

// destination[i] = a[i] XOR b[i]; destination may be a or b.
inline void XorBuffers(const uint8_t* a, const uint8_t* b, size_t length, uint8_t* destination) {
    for (size_t i = 0; i < length; ++i) destination[i] = a[i] ^ b[i];
}

}  // namespace vrd
