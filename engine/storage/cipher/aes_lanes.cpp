/*
 * Enciphers and deciphers 16-byte blocks in place with the AES instructions, mixing every block
 * with a chaining register that gathers the ciphertext. The two entry points turn the round count
 * into a template argument. Enciphering then spreads the buffers over groups of 8, 4 or 1 lanes,
 * while deciphering takes eight blocks of one buffer at a time. Registers are read at the start
 * and written back at the end, so a long buffer can be split over several calls. Callers must ask
 * HasAesInstructions first: the x86 functions do not check it, and elsewhere they throw.
 */
#include "engine/storage/cipher/aes_lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VRD_HAVE_AESNI 1
#endif

#include <stdexcept>

namespace vrd {

#if defined(VRD_HAVE_AESNI)

bool HasAesInstructions() {
    // Both features are tested because the functions below are compiled for both. The static is
    // set on the first call and then reused.
    static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
    return has;
}

namespace {

// The unaligned load and store forms let keys, buffers and registers lie at any address.
inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// One block of each of N buffers per step: N independent chains keep the
// AES unit busy while each waits for its previous block.
template <size_t N, int kRounds>
__attribute__((target("aes,sse2"))) void EncryptLanes(const uint8_t* roundKeys, uint8_t* const* buffers,
                                                       uint8_t* const* feedbacks, size_t blocks) {
    // One key more than there are rounds, as the first is mixed in before round one: 10 rounds
    // read 11 keys, or 176 bytes.
    __m128i key[kRounds + 1];
    for (int r = 0; r <= kRounds; ++r) key[r] = Load(roundKeys + 16 * r);
    __m128i f[N];
    for (size_t i = 0; i < N; ++i) f[i] = Load(feedbacks[i]);
    for (size_t b = 0; b < blocks; ++b) {
        __m128i x[N];
        // The plaintext is mixed with the register and the first round key before any round runs.
        for (size_t i = 0; i < N; ++i) x[i] = _mm_xor_si128(_mm_xor_si128(Load(buffers[i] + 16 * b), f[i]), key[0]);
        for (int r = 1; r < kRounds; ++r)
            for (size_t i = 0; i < N; ++i) x[i] = _mm_aesenc_si128(x[i], key[r]);
        for (size_t i = 0; i < N; ++i) {
            // The last round has its own instruction because it leaves out the column mixing. With
            // 10 rounds that makes nine ordinary steps and this one.
            x[i] = _mm_aesenclast_si128(x[i], key[kRounds]);
            Store(buffers[i] + 16 * b, x[i]);
            // The register gathers all ciphertext blocks so far by xor, unlike plain CBC, where it
            // would hold only the latest one.
            f[i] = _mm_xor_si128(f[i], x[i]);
        }
    }
    for (size_t i = 0; i < N; ++i) Store(feedbacks[i], f[i]);
}

template <int kRounds>
void EncryptRounds(const uint8_t* roundKeys, std::span<uint8_t* const> buffers, std::span<uint8_t* const> feedbacks,
                   size_t blocks) {
    size_t i = 0;
    // Thirteen buffers go as 8, then 4, then 1. The index never passes the size, so the unsigned
    // subtraction cannot wrap. All lanes of a call process the same number of blocks.
    for (; buffers.size() - i >= 8; i += 8) EncryptLanes<8, kRounds>(roundKeys, &buffers[i], &feedbacks[i], blocks);
    for (; buffers.size() - i >= 4; i += 4) EncryptLanes<4, kRounds>(roundKeys, &buffers[i], &feedbacks[i], blocks);
    for (; i < buffers.size(); ++i) EncryptLanes<1, kRounds>(roundKeys, &buffers[i], &feedbacks[i], blocks);
}

// P = D(C) xor F, then F := F xor C: the transforms of eight blocks do not
// wait for each other, only the cheap register does.
template <int kRounds>
__attribute__((target("aes,sse2"))) void DecryptRounds(const uint8_t* roundKeys, uint8_t* buffer, uint8_t* feedback,
                                                        size_t blocks) {
    __m128i key[kRounds + 1];
    for (int r = 0; r <= kRounds; ++r) key[r] = Load(roundKeys + 16 * r);
    __m128i f = Load(feedback);
    constexpr size_t kGroup = 8;
    size_t b = 0;
    // Twenty blocks make two groups of eight, and the loop after this one takes the remaining
    // four.
    for (; blocks - b >= kGroup; b += kGroup) {
        uint8_t* at = buffer + 16 * b;
        __m128i c[kGroup], x[kGroup];
        for (size_t i = 0; i < kGroup; ++i) {
            // The ciphertext is kept because the store below overwrites it in place, while the
            // register still needs it.
            c[i] = Load(at + 16 * i);
            // Keys are applied from index 0 upwards here too, so the caller must pass the
            // deciphering schedule, already in the order of use.
            x[i] = _mm_xor_si128(c[i], key[0]);
        }
        for (int r = 1; r < kRounds; ++r)
            for (size_t i = 0; i < kGroup; ++i) x[i] = _mm_aesdec_si128(x[i], key[r]);
        // This loop must run in block order, since each block needs the register with the
        // ciphertext of all blocks before it.
        for (size_t i = 0; i < kGroup; ++i) {
            x[i] = _mm_aesdeclast_si128(x[i], key[kRounds]);
            Store(at + 16 * i, _mm_xor_si128(x[i], f));
            f = _mm_xor_si128(f, c[i]);
        }
    }
    for (; b < blocks; ++b) {
        uint8_t* at = buffer + 16 * b;
        const __m128i c = Load(at);
        __m128i x = _mm_xor_si128(c, key[0]);
        for (int r = 1; r < kRounds; ++r) x = _mm_aesdec_si128(x, key[r]);
        x = _mm_aesdeclast_si128(x, key[kRounds]);
        Store(at, _mm_xor_si128(x, f));
        f = _mm_xor_si128(f, c);
    }
    Store(feedback, f);
}

}  // namespace

void AesEncryptChainedLanes(const uint8_t* roundKeys, int rounds, std::span<uint8_t* const> buffers,
                            std::span<uint8_t* const> feedbacks, size_t blocks) {
    // Checked before any pointer is followed, since the lanes index both lists with the same
    // number.
    if (feedbacks.size() != buffers.size()) throw std::invalid_argument("one chaining register per buffer");
    switch (rounds) {
        case 10: EncryptRounds<10>(roundKeys, buffers, feedbacks, blocks); break;
        case 12: EncryptRounds<12>(roundKeys, buffers, feedbacks, blocks); break;
        case 14: EncryptRounds<14>(roundKeys, buffers, feedbacks, blocks); break;
        // Another round count is refused before a byte has changed.
        default: throw std::invalid_argument("Rijndael has 10, 12 or 14 rounds");
    }
}

void AesDecryptChained(const uint8_t* roundKeys, int rounds, uint8_t* buffer, uint8_t* feedback, size_t blocks) {
    switch (rounds) {
        case 10: DecryptRounds<10>(roundKeys, buffer, feedback, blocks); break;
        case 12: DecryptRounds<12>(roundKeys, buffer, feedback, blocks); break;
        case 14: DecryptRounds<14>(roundKeys, buffer, feedback, blocks); break;
        default: throw std::invalid_argument("Rijndael has 10, 12 or 14 rounds");
    }
}

#else

bool HasAesInstructions() { return false; }

// Without the instructions a call ends in an exception, so a caller that skipped
// HasAesInstructions does not go on with untouched data.
void AesEncryptChainedLanes(const uint8_t*, int, std::span<uint8_t* const>, std::span<uint8_t* const>, size_t) {
    throw std::logic_error("no AES instructions on this processor");
}

void AesDecryptChained(const uint8_t*, int, uint8_t*, uint8_t*, size_t) {
    throw std::logic_error("no AES instructions on this processor");
}

#endif

}  // namespace vrd
