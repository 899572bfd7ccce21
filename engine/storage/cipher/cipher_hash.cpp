/*
 * Computes MD4, RIPEMD-128 and RIPEMD-256 digests over 64-byte blocks. HashData gathers input
 * until a block is full and passes it to TransformBlock, which mixes it into the state words;
 * FinishDigest adds the padding and the length, transforms the last one or two blocks and writes
 * the state out as the digest. The algorithms differ in TransformBlock, and RIPEMD-256 also in its
 * starting state. FinishDigest does not restore the starting state, so ResetState has to run
 * before another message.
 */
#include "engine/storage/cipher/cipher_hash.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/storage/cipher/cipher_util.h"

namespace vrd {

namespace {

// The amount must lie between 1 and 31, as a 32-bit shift by 32 is undefined. The amounts used
// here run from 3 to 19.
constexpr uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Building the word byte by byte makes the result independent of the processor's byte order and of
// alignment. The bytes 01 02 00 00 give 0x0201, or 513.
uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Gives each class a plain function that its THashClass record can point to, so a hash can be
// created from the record alone.
template <typename T>
std::unique_ptr<THash> Make() {
    return std::make_unique<T>();
}

// --- MD4 -------------------------------------------------------------------

constexpr uint32_t Md4F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
constexpr uint32_t Md4G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
constexpr uint32_t Md4H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

// --- RIPEMD ----------------------------------------------------------------
// The four Boolean functions, message word orders and rotation amounts of
// the four rounds; the right line runs the functions in reverse order.

constexpr uint32_t F1(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
constexpr uint32_t F2(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
constexpr uint32_t F3(uint32_t x, uint32_t y, uint32_t z) { return (x | ~y) ^ z; }
constexpr uint32_t F4(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }

// Entry i is the message word that step i reads. Each row of 16 belongs to one round and names
// every word once; the right line's table is laid out the same way.
constexpr uint8_t kWordLeft[64] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,  //
    7, 4, 13, 1,  10, 6,  15, 3,  12, 0,  9,  5,  2,  14, 11, 8,   //
    3, 10, 14, 4, 9,  15, 8,  1,  2,  7,  0,  6,  13, 11, 5,  12,  //
    1, 9, 11, 10, 0,  8,  12, 4,  13, 3,  7,  15, 14, 5,  6,  2};
constexpr uint8_t kWordRight[64] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3, 12,  //
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1, 2,   //
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4, 13,  //
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
constexpr uint8_t kShiftLeft[64] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,   //
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,  //
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,   //
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr uint8_t kShiftRight[64] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,   //
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,  //
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,   //
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
// Indexed by round, unlike the word and shift tables, which are indexed by step from 0 to 63.
constexpr uint32_t kConstLeft[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
constexpr uint32_t kConstRight[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

// The round runs from 0 to 3. The right line passes 3 - round, so it starts with F4 while the left
// line starts with F1.
uint32_t RipeFunction(int round, uint32_t x, uint32_t y, uint32_t z) {
    switch (round) {
        case 0: return F1(x, y, z);
        case 1: return F2(x, y, z);
        case 2: return F3(x, y, z);
        default: return F4(x, y, z);
    }
}

// One 16-step round of both lines. a..d is the left line's register,
// e..h the right line's (RIPEMD-128 and RIPEMD-256 share this).
void RipeRound(int round, const uint32_t* x, uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
               uint32_t& f, uint32_t& g, uint32_t& h) {
    // The step number continues across rounds so that it can index the 64-entry tables: round 1
    // covers steps 16 to 31.
    for (int i = round * 16; i < round * 16 + 16; ++i) {
        uint32_t t = Rol(a + RipeFunction(round, b, c, d) + x[kWordLeft[i]] + kConstLeft[round], kShiftLeft[i]);
        // The words move along one place, and the new value goes into b. The order matters, as
        // each word has to be copied before it is overwritten.
        a = d;
        d = c;
        c = b;
        b = t;
        t = Rol(e + RipeFunction(3 - round, f, g, h) + x[kWordRight[i]] + kConstRight[round], kShiftRight[i]);
        e = h;
        h = g;
        g = f;
        f = t;
    }
}

void LoadWords(const uint8_t* block, uint32_t* x) {
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
}

}  // namespace

void HashText(THash& hash, std::string_view text) {
    // HashData takes a signed 32-bit length, so longer text goes in parts of at most 2^30 bytes.
    // Text of 2.5 GiB makes two full parts and one of half that size; empty text makes no call.
    for (size_t done = 0; done < text.size();) {
        int32_t part = int32_t(std::min<size_t>(text.size() - done, size_t(1) << 30));
        hash.HashData(text.data() + done, part);
        done += size_t(part);
    }
}

// Each record holds the class name, the digest size in bytes and the function that creates an
// instance.
const THashClass THash_MD4::Class = {"THash_MD4", 16, &Make<THash_MD4>};
const THashClass THash_RipeMD128::Class = {"THash_RipeMD128", 16, &Make<THash_RipeMD128>};
const THashClass THash_RipeMD256::Class = {"THash_RipeMD256", 32, &Make<THash_RipeMD256>};

THash_MD4::THash_MD4() { ResetState(); }

// Wipes the digest, state and buffered input, so that no trace of the hashed text stays in the
// freed memory.
THash_MD4::~THash_MD4() {
    SecureZero(digest_, sizeof digest_);
    SecureZero(state_, sizeof state_);
    SecureZero(buffer_, sizeof buffer_);
}

void THash_MD4::ResetState() {
    static constexpr uint32_t kInit[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    // All the state words are cleared, although MD4 uses only the first four, because FinishDigest
    // copies out eight.
    std::memset(state_, 0, sizeof state_);
    std::memcpy(state_, kInit, sizeof kInit);
    std::memset(buffer_, 0, sizeof buffer_);
    count_ = 0;
}

void THash_MD4::HashData(const void* data, int32_t length) {
    // A length of zero or less changes nothing, and the data pointer is then not read.
    if (length <= 0) return;
    auto* p = static_cast<const uint8_t*>(data);
    // The fill level follows from the byte count and has to be taken before the count grows. After
    // 70 bytes it is 6.
    size_t fill = size_t(count_ % 64);
    count_ += uint64_t(length);
    size_t n = size_t(length);
    // Completes a partly filled buffer first. With 60 bytes waiting and 100 arriving, 4 complete
    // the block, the loop below takes 64 of the other 96, and 32 stay in the buffer.
    if (fill != 0) {
        size_t take = std::min(n, 64 - fill);
        std::memcpy(buffer_ + fill, p, take);
        p += take;
        n -= take;
        // While the block is still short, the method must return here, since the last copy would
        // write over the start of the buffer.
        if (fill + take < 64) return;
        TransformBlock(buffer_);
    }
    for (; n >= 64; n -= 64, p += 64) TransformBlock(p);
    std::memcpy(buffer_, p, n);
}

void THash_MD4::FinishDigest() {
    size_t fill = size_t(count_ % 64);
    // At most 63 bytes are waiting at this point, so the padding byte always fits.
    buffer_[fill++] = 0x80;
    std::memset(buffer_ + fill, 0, 64 - fill);
    // The length needs the last 8 bytes of a block. A 55-byte message brings fill to 56 and fits
    // in one block; 56 bytes bring it to 57, so this block goes out and the length gets a block of
    // its own.
    if (fill > 56) {
        TransformBlock(buffer_);
        std::memset(buffer_, 0, 64);
    }
    // The length counts bits, modulo 2^64, and is stored with its low word first.
    uint64_t bits = count_ * 8;
    StoreLE32(buffer_ + 56, uint32_t(bits));
    StoreLE32(buffer_ + 60, uint32_t(bits >> 32));
    TransformBlock(buffer_);
    std::memset(buffer_, 0, sizeof buffer_);
    // Writes eight words whatever the algorithm, so digest_ needs room for 32 bytes. For the
    // 16-byte hashes, only the first four words are the digest.
    for (int i = 0; i < 8; ++i) StoreLE32(digest_ + 4 * i, state_[i]);
}

void THash_MD4::TransformBlock(const uint8_t* block) {
    uint32_t x[16];
    LoadWords(block, x);
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    static constexpr int kS1[4] = {3, 7, 11, 19};
    static constexpr int kS2[4] = {3, 5, 9, 13};
    static constexpr int kS3[4] = {3, 9, 11, 15};
    static constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    // Each step updates the register in a, d, c, b order; rotating the
    // names after every step keeps the code to one line per round.
    auto step = [](uint32_t& w, uint32_t f, uint32_t xk, int s) { w = Rol(w + f + xk, s); };
    // Each pass makes four steps, and each step uses the words that the steps before it have just
    // changed, so their order is fixed.
    for (int i = 0; i < 16; i += 4) {
        step(a, Md4F(b, c, d), x[i], kS1[0]);
        step(d, Md4F(a, b, c), x[i + 1], kS1[1]);
        step(c, Md4F(d, a, b), x[i + 2], kS1[2]);
        step(b, Md4F(c, d, a), x[i + 3], kS1[3]);
    }
    // The second round reads the message by columns: words 0, 4, 8, 12, then 1, 5, 9, 13, and so
    // on.
    for (int i = 0; i < 4; ++i) {
        step(a, Md4G(b, c, d), x[i] + 0x5A827999, kS2[0]);
        step(d, Md4G(a, b, c), x[i + 4] + 0x5A827999, kS2[1]);
        step(c, Md4G(d, a, b), x[i + 8] + 0x5A827999, kS2[2]);
        step(b, Md4G(c, d, a), x[i + 12] + 0x5A827999, kS2[3]);
    }
    for (int i = 0; i < 16; i += 4) {
        step(a, Md4H(b, c, d), x[kOrder3[i]] + 0x6ED9EBA1, kS3[0]);
        step(d, Md4H(a, b, c), x[kOrder3[i + 1]] + 0x6ED9EBA1, kS3[1]);
        step(c, Md4H(d, a, b), x[kOrder3[i + 2]] + 0x6ED9EBA1, kS3[2]);
        step(b, Md4H(c, d, a), x[kOrder3[i + 3]] + 0x6ED9EBA1, kS3[3]);
    }
    // The block's result is added to the state from before it, which chains the blocks together.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    // The local words are a copy of the message, so they are wiped before the stack is reused.
    SecureZero(x, sizeof x);
}

void THash_RipeMD128::TransformBlock(const uint8_t* block) {
    uint32_t x[16];
    LoadWords(block, x);
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    // Both lines start from the same four state words and meet again only in the sums at the end.
    uint32_t e = a, f = b, g = c, h = d;
    for (int round = 0; round < 4; ++round) RipeRound(round, x, a, b, c, d, e, f, g, h);
    // The new first word waits in t, because the old state_[0] is still needed for state_[3].
    // Every sum takes one old state word, one word of the left line and one of the right.
    uint32_t t = state_[1] + c + h;
    state_[1] = state_[2] + d + e;
    state_[2] = state_[3] + a + f;
    state_[3] = state_[0] + b + g;
    state_[0] = t;
    SecureZero(x, sizeof x);
}

// While the base constructor runs, its ResetState call reaches only the MD4 version, so this class
// has to reset again to get all eight words.
THash_RipeMD256::THash_RipeMD256() { ResetState(); }

void THash_RipeMD256::ResetState() {
    static constexpr uint32_t kInit[8] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                          0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567};
    // The base reset has to come first: it clears the buffer, the count and all state words, and
    // would otherwise wipe the upper four set below.
    THash_MD4::ResetState();
    std::memcpy(state_, kInit, sizeof kInit);
}

void THash_RipeMD256::TransformBlock(const uint8_t* block) {
    uint32_t x[16];
    LoadWords(block, x);
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    // After each round one register word changes lines: a, then b, c, d.
    RipeRound(0, x, a, b, c, d, e, f, g, h);
    // These exchanges are the only link between the two lines. Without them each half of the
    // digest would depend on its own line alone.
    std::swap(a, e);
    RipeRound(1, x, a, b, c, d, e, f, g, h);
    std::swap(b, f);
    RipeRound(2, x, a, b, c, d, e, f, g, h);
    std::swap(c, g);
    RipeRound(3, x, a, b, c, d, e, f, g, h);
    std::swap(d, h);
    // Each line is added to its own half of the state, with no crossing of the lines as in
    // RIPEMD-128, so all eight words remain as the 32-byte result.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
    SecureZero(x, sizeof x);
}

}  // namespace vrd
