/*
 * Enciphers and deciphers single 16-byte blocks in place, using lookup tables computed at compile
 * time. SquareSetKey has to run first: it expands the key into two lists of nine round keys, one
 * for each direction. Both block functions then go through the same Rounds routine and differ only
 * in the tables, the S-box and the key list they pass, so those three must belong to the same
 * direction. The schedule belongs to the caller, and the tables are constants.
 */
#include "engine/storage/cipher/cipher_square.h"

#include <array>
#include <cstring>

#include "engine/storage/cipher/cipher_util.h"

namespace vrd {

namespace {

// The published Square S-box: the inverse in GF(2^8) followed by an affine map.
constexpr uint8_t kSquareSBox[256] = {
    0xB1, 0xCE, 0xC3, 0x95, 0x5A, 0xAD, 0xE7, 0x02, 0x4D, 0x44, 0xFB, 0x91, 0x0C, 0x87, 0xA1, 0x50,
    0xCB, 0x67, 0x54, 0xDD, 0x46, 0x8F, 0xE1, 0x4E, 0xF0, 0xFD, 0xFC, 0xEB, 0xF9, 0xC4, 0x1A, 0x6E,
    0x5E, 0xF5, 0xCC, 0x8D, 0x1C, 0x56, 0x43, 0xFE, 0x07, 0x61, 0xF8, 0x75, 0x59, 0xFF, 0x03, 0x22,
    0x8A, 0xD1, 0x13, 0xEE, 0x88, 0x00, 0x0E, 0x34, 0x15, 0x80, 0x94, 0xE3, 0xED, 0xB5, 0x53, 0x23,
    0x4B, 0x47, 0x17, 0xA7, 0x90, 0x35, 0xAB, 0xD8, 0xB8, 0xDF, 0x4F, 0x57, 0x9A, 0x92, 0xDB, 0x1B,
    0x3C, 0xC8, 0x99, 0x04, 0x8E, 0xE0, 0xD7, 0x7D, 0x85, 0xBB, 0x40, 0x2C, 0x3A, 0x45, 0xF1, 0x42,
    0x65, 0x20, 0x41, 0x18, 0x72, 0x25, 0x93, 0x70, 0x36, 0x05, 0xF2, 0x0B, 0xA3, 0x79, 0xEC, 0x08,
    0x27, 0x31, 0x32, 0xB6, 0x7C, 0xB0, 0x0A, 0x73, 0x5B, 0x7B, 0xB7, 0x81, 0xD2, 0x0D, 0x6A, 0x26,
    0x9E, 0x58, 0x9C, 0x83, 0x74, 0xB3, 0xAC, 0x30, 0x7A, 0x69, 0x77, 0x0F, 0xAE, 0x21, 0xDE, 0xD0,
    0x2E, 0x97, 0x10, 0xA4, 0x98, 0xA8, 0xD4, 0x68, 0x2D, 0x62, 0x29, 0x6D, 0x16, 0x49, 0x76, 0xC7,
    0xE8, 0xC1, 0x96, 0x37, 0xE5, 0xCA, 0xF4, 0xE9, 0x63, 0x12, 0xC2, 0xA6, 0x14, 0xBC, 0xD3, 0x28,
    0xAF, 0x2F, 0xE6, 0x24, 0x52, 0xC6, 0xA0, 0x09, 0xBD, 0x8C, 0xCF, 0x5D, 0x11, 0x5F, 0x01, 0xC5,
    0x9F, 0x3D, 0xA2, 0x9B, 0xC9, 0x3B, 0xBE, 0x51, 0x19, 0x1F, 0x3F, 0x5C, 0xB2, 0xEF, 0x4A, 0xCD,
    0xBF, 0xBA, 0x6F, 0x64, 0xD9, 0xF3, 0x3E, 0xB4, 0xAA, 0xDC, 0xD5, 0x06, 0xC0, 0x7E, 0xF6, 0x66,
    0x6C, 0x84, 0x71, 0x38, 0xB9, 0x1D, 0x7F, 0x9D, 0x48, 0x8B, 0x2A, 0xDA, 0xA5, 0x33, 0x82, 0x39,
    0xD6, 0x78, 0x86, 0xFA, 0xE4, 0x2B, 0xA9, 0x1E, 0x89, 0x60, 0x6B, 0xEA, 0x55, 0x4C, 0xF7, 0xE2,
};

// Shift-and-add multiplication: x runs through a, 2a, 4a and so on, and r collects those for which
// b has a bit set. An x that outgrows eight bits is reduced at once, so it stays below 0x100:
// GfMul(0x80, 2) shifts to 0x100 and gives 0x100 ^ 0x1F5 = 0xF5.
constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
    unsigned x = a, r = 0;
    for (; b; b >>= 1) {
        if (b & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= 0x1F5;
    }
    return uint8_t(r);
}

// theta multiplies by c(x); theta^-1 by its inverse d(x) = 14 + 9x + 13x^2 + 11x^3.
constexpr uint8_t kTheta[4] = {2, 1, 1, 3};
constexpr uint8_t kThetaInverse[4] = {14, 9, 13, 11};

constexpr std::array<uint8_t, 256> InverseSBox() {
    std::array<uint8_t, 256> inv{};
    // Fills every slot only because the S-box is a permutation. Its entry 0 is 0xB1, so inv[0xB1]
    // becomes 0.
    for (int i = 0; i < 256; ++i) inv[kSquareSBox[i]] = uint8_t(i);
    return inv;
}
constexpr std::array<uint8_t, 256> kSquareSBoxInverse = InverseSBox();

// Zero is split off because shifting a 32-bit word by 32 is undefined; MakeTables asks for that
// case with j = 0.
constexpr uint32_t Rotl(uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

// T[j][v]: the row that byte v of row j contributes after the S-box and
// theta; byte k of the word is coef[(k - j) mod 4] * sbox[v].
using Tables = std::array<std::array<uint32_t, 256>, 4>;

constexpr Tables MakeTables(const uint8_t* sbox, const uint8_t* coef) {
    Tables t{};
    for (int v = 0; v < 256; ++v) {
        uint32_t w = 0;
        for (int k = 0; k < 4; ++k) w |= uint32_t(GfMul(coef[k], sbox[v])) << (8 * k);
        // The four tables differ only by a byte rotation. Where sbox[v] is 1 and coef is kTheta, w
        // is 0x03010102 and the table for j = 1 holds 0x01010203.
        for (int j = 0; j < 4; ++j) t[j][v] = Rotl(w, 8 * j);
    }
    return t;
}

constexpr Tables kEncryptTables = MakeTables(kSquareSBox, kTheta);
constexpr Tables kDecryptTables = MakeTables(kSquareSBoxInverse.data(), kThetaInverse);

uint32_t Byte(uint32_t w, int i) { return (w >> (8 * i)) & 0xFF; }

// theta on one key (four row words).
void ThetaRows(const uint32_t* in, uint32_t* out) {
    for (int i = 0; i < 4; ++i) {
        uint32_t w = 0;
        for (int k = 0; k < 4; ++k) {
            uint8_t v = 0;
            // The + 4 keeps the index from going negative: k = 0 and j = 3 pick kTheta[1].
            for (int j = 0; j < 4; ++j) v ^= GfMul(kTheta[(k - j + 4) % 4], uint8_t(Byte(in[i], j)));
            w |= uint32_t(v) << (8 * k);
        }
        out[i] = w;
    }
}

void Load(const uint8_t* block, uint32_t* s) {
    for (int i = 0; i < 4; ++i)
        s[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
}

void Store(const uint32_t* s, uint8_t* block) {
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) block[4 * i + k] = uint8_t(s[i] >> (8 * k));
}

// The eight table rounds shared by both directions: seven with the theta
// tables, then the S-box and transposition alone; keys[0] is added first.
void Rounds(const Tables& t, const uint8_t* sbox, const uint32_t (*keys)[4], uint8_t* block) {
    uint32_t s[4], n[4];
    Load(block, s);
    for (int i = 0; i < 4; ++i) s[i] ^= keys[0][i];
    for (int r = 1; r < 8; ++r) {
        // Output row i takes byte i of each of the four rows, which is the transposition. The
        // result goes to n first because every output row needs all four old rows of s.
        for (int i = 0; i < 4; ++i)
            n[i] = t[0][Byte(s[0], i)] ^ t[1][Byte(s[1], i)] ^ t[2][Byte(s[2], i)] ^ t[3][Byte(s[3], i)] ^ keys[r][i];
        std::memcpy(s, n, sizeof s);
    }
    // The last round leaves theta out, so the tables cannot serve here and the bare S-box is used.
    for (int i = 0; i < 4; ++i)
        n[i] = (uint32_t(sbox[Byte(s[0], i)]) | uint32_t(sbox[Byte(s[1], i)]) << 8 |
                uint32_t(sbox[Byte(s[2], i)]) << 16 | uint32_t(sbox[Byte(s[3], i)]) << 24) ^
               keys[8][i];
    Store(n, block);
}

}  // namespace

void SquareSetKey(SquareKeySchedule& schedule, const uint8_t key[16]) {
    uint32_t k[9][4];
    Load(key, k[0]);
    // Key evolution: row 0 takes the last row rotated one byte left and the
    // round constant (1, 2, 4, ...); each further row adds the new row above.
    uint32_t constant = 1;
    for (int t = 1; t <= 8; ++t) {
        // Rows are little-endian words, so rotating by 24 bits turns the bytes 1 2 3 4 into 2 3 4
        // 1.
        k[t][0] = k[t - 1][0] ^ Rotl(k[t - 1][3], 24) ^ constant;
        k[t][1] = k[t - 1][1] ^ k[t][0];
        k[t][2] = k[t - 1][2] ^ k[t][1];
        k[t][3] = k[t - 1][3] ^ k[t][2];
        constant = GfMul(uint8_t(constant), 2);
    }
    // theta is linear, so adding theta(k) after a table lookup equals adding k before theta. The
    // cipher's opening theta^-1 cancels against the first round's theta, which is why k[0] is
    // transformed too. No theta follows k[8], so it stays plain.
    for (int t = 0; t < 8; ++t) ThetaRows(k[t], schedule.Encrypt[t]);
    std::memcpy(schedule.Encrypt[8], k[8], sizeof k[8]);
    // Deciphering runs from k[8] down and adds each key after theta^-1, so k[8] to k[1] go in
    // unchanged. Only k[0] needs theta, because the final theta cancels the last theta^-1 and
    // leaves its mark on the key alone.
    for (int t = 0; t < 8; ++t) std::memcpy(schedule.Decrypt[t], k[8 - t], sizeof k[0]);
    ThetaRows(k[0], schedule.Decrypt[8]);
    SecureZero(k, sizeof k);
}

void SquareEncryptBlock(const SquareKeySchedule& schedule, uint8_t block[16]) {
    Rounds(kEncryptTables, kSquareSBox, schedule.Encrypt, block);
}

void SquareDecryptBlock(const SquareKeySchedule& schedule, uint8_t block[16]) {
    Rounds(kDecryptTables, kSquareSBoxInverse.data(), schedule.Decrypt, block);
}

}  // namespace vrd
