#pragma once
// The Square block cipher (Daemen, Knudsen, Rijmen): 128-bit block, 128-bit
// key, eight rounds over a 4x4 byte matrix whose rows are the block's four
// 4-byte groups.
//
// A round is theta (each row multiplied by c(x) = 2 + x + x^2 + 3x^3 modulo
// x^4 + 1 over GF(2^8) with p(x) = x^8+x^7+x^6+x^5+x^4+x^2+1), gamma (the
// S-box on every byte), pi (transposition) and sigma (round key addition);
// the cipher is theta^-1, sigma[k0], then the eight rounds. The tables fold
// theta into the S-box lookups, so the round keys before a theta are kept
// with theta already applied (encryption) or in reverse order (decryption).

#include <cstdint>

namespace vrd {

struct SquareKeySchedule {
    uint32_t Encrypt[9][4];  // rows as little-endian words
    uint32_t Decrypt[9][4];
};
static_assert(sizeof(SquareKeySchedule) == 288);

void SquareSetKey(SquareKeySchedule& schedule, const uint8_t key[16]);
void SquareEncryptBlock(const SquareKeySchedule& schedule, uint8_t block[16]);
void SquareDecryptBlock(const SquareKeySchedule& schedule, uint8_t block[16]);

}  // namespace vrd
