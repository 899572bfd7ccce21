#include "engine/core/blob/crc32_clmul.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VRD_HAVE_CLMUL 1
#endif

namespace vrd {

#if defined(VRD_HAVE_CLMUL)

bool HasCarrylessMultiply() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

namespace {
// x^(k) mod P(x) for the fold distances, bit-reflected, as 33-bit values:
// 4 x 128 bits (k1, k2), 128 bits (k3, k4), 64 bits (k5); then P(x) and
// the Barrett constant floor(x^64 / P(x)).
alignas(16) constexpr uint64_t kFold512[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr uint64_t kFold128[2] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr uint64_t kFold64[2] = {0x0163cd6124, 0x0000000000};
alignas(16) constexpr uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};

__attribute__((target("pclmul,sse4.1"), always_inline)) inline __m128i Fold(__m128i lane, __m128i constants,
                                                                            __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

__attribute__((always_inline)) inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The fold of one lane by 16 bytes at a time and its reduction to 32 bits,
// shared by every entry below.
__attribute__((target("pclmul,sse4.1"), always_inline)) inline uint32_t FoldTail(__m128i x1, const uint8_t* bytes,
                                                                                 size_t length) {
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold128));
    while (length >= 16) {
        x1 = Fold(x1, k, Load(bytes));
        bytes += 16;
        length -= 16;
    }

    // 128 bits to 64.
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x2b = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
    x2b = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x00);
    x1 = _mm_xor_si128(x1, x2b);

    // Barrett reduction to 32 bits.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
    x2b = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x10);
    x2b = _mm_clmulepi64_si128(_mm_and_si128(x2b, mask32), k, 0x00);
    x1 = _mm_xor_si128(x1, x2b);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// The whole fold, compiled into each of the two entries below: with AVX the
// same intrinsics take three operands and read memory in place, which drops
// about a third of the instructions (a register copy before each multiply,
// a load before each exclusive or).
__attribute__((target("pclmul,sse4.1"), always_inline)) inline uint32_t FoldBytes(uint32_t crc, const uint8_t* bytes,
                                                                                  size_t length) {
    __m128i x1 = Load(bytes);
    __m128i x2 = Load(bytes + 16);
    __m128i x3 = Load(bytes + 32);
    __m128i x4 = Load(bytes + 48);
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    bytes += 64;
    length -= 64;

    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold512));
    while (length >= 64) {
        x1 = Fold(x1, k, Load(bytes));
        x2 = Fold(x2, k, Load(bytes + 16));
        x3 = Fold(x3, k, Load(bytes + 32));
        x4 = Fold(x4, k, Load(bytes + 48));
        bytes += 64;
        length -= 64;
    }

    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold128));
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    return FoldTail(x1, bytes, length);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t FoldSse(uint32_t crc, const uint8_t* bytes, size_t length) {
    return FoldBytes(crc, bytes, length);
}

__attribute__((target("pclmul,sse4.1,avx"))) uint32_t FoldAvx(uint32_t crc, const uint8_t* bytes, size_t length) {
    return FoldBytes(crc, bytes, length);
}

// With 512-bit carry-less multiplies one instruction folds four 128-bit
// lanes: four registers take 256 bytes a step (a journal's page images are
// checked whole on every commit, a fifth of an autocommit insert's
// instructions with the fold above). The 128-bit constants of a distance
// serve every lane of a register, the lanes being 128 bits apart.
#define VRD_WIDE_TARGET "pclmul,sse4.1,avx,avx2,avx512f,vpclmulqdq"
alignas(16) constexpr uint64_t kFold2048[2] = {0x011542778a, 0x01322d1430};
alignas(16) constexpr uint64_t kFold384[2] = {0x003db1ecdc, 0x0174359406};
alignas(16) constexpr uint64_t kFold256[2] = {0x00f1da05aa, 0x015a546366};

__attribute__((target(VRD_WIDE_TARGET), always_inline)) inline __m512i FoldWide(__m512i lanes, __m512i constants,
                                                                               __m512i next) {
    const __m512i low = _mm512_clmulepi64_epi128(lanes, constants, 0x00);
    const __m512i high = _mm512_clmulepi64_epi128(lanes, constants, 0x11);
    return _mm512_ternarylogic_epi64(low, high, next, 0x96);  // low ^ high ^ next
}

__attribute__((target(VRD_WIDE_TARGET), always_inline)) inline __m512i Constants(const uint64_t* pair) {
    const auto low = static_cast<long long>(pair[0]);
    const auto high = static_cast<long long>(pair[1]);
    return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

__attribute__((target(VRD_WIDE_TARGET), always_inline)) inline __m512i LoadWide(const uint8_t* p) {
    return _mm512_loadu_si512(p);
}

// At least 256 bytes: 256 a step, then 64, then the lanes of one register
// into one, and the tail as above.
__attribute__((target(VRD_WIDE_TARGET))) uint32_t FoldWideBytes(uint32_t crc, const uint8_t* bytes, size_t length) {
    __m512i z1 = LoadWide(bytes);
    __m512i z2 = LoadWide(bytes + 64);
    __m512i z3 = LoadWide(bytes + 128);
    __m512i z4 = LoadWide(bytes + 192);
    z1 = _mm512_xor_si512(z1, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    bytes += 256;
    length -= 256;

    __m512i k = Constants(kFold2048);
    while (length >= 256) {
        z1 = FoldWide(z1, k, LoadWide(bytes));
        z2 = FoldWide(z2, k, LoadWide(bytes + 64));
        z3 = FoldWide(z3, k, LoadWide(bytes + 128));
        z4 = FoldWide(z4, k, LoadWide(bytes + 192));
        bytes += 256;
        length -= 256;
    }

    // Each register 64 bytes before the next.
    k = Constants(kFold512);
    z1 = FoldWide(z1, k, z2);
    z1 = FoldWide(z1, k, z3);
    z1 = FoldWide(z1, k, z4);
    while (length >= 64) {
        z1 = FoldWide(z1, k, LoadWide(bytes));
        bytes += 64;
        length -= 64;
    }

    // The register's four lanes, 48, 32 and 16 bytes before its last.
    const __m128i l0 = _mm512_maskz_extracti32x4_epi32(0xF, z1, 0);
    // (The zeroing forms: GCC 12 takes the plain ones' undefined source
    // for a read of an uninitialised value.)
    const __m128i l1 = _mm512_maskz_extracti32x4_epi32(0xF, z1, 1);
    const __m128i l2 = _mm512_maskz_extracti32x4_epi32(0xF, z1, 2);
    const __m128i l3 = _mm512_maskz_extracti32x4_epi32(0xF, z1, 3);
    __m128i x1 = Fold(l0, _mm_load_si128(reinterpret_cast<const __m128i*>(kFold384)), l3);
    x1 = Fold(l1, _mm_load_si128(reinterpret_cast<const __m128i*>(kFold256)), x1);
    x1 = Fold(l2, _mm_load_si128(reinterpret_cast<const __m128i*>(kFold128)), x1);
    return FoldTail(x1, bytes, length);
}
}  // namespace

uint32_t Crc32Carryless(uint32_t crc, const uint8_t* bytes, size_t length) {
    static const bool avx = __builtin_cpu_supports("avx");
    static const bool wide = avx && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("vpclmulqdq");
    if (wide && length >= 256) return FoldWideBytes(crc, bytes, length);
    return avx ? FoldAvx(crc, bytes, length) : FoldSse(crc, bytes, length);
}

#else

bool HasCarrylessMultiply() {
    return false;
}
uint32_t Crc32Carryless(uint32_t crc, const uint8_t*, size_t) {
    return crc;
}

#endif

}  // namespace vrd
