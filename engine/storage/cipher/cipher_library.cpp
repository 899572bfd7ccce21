/*
 * Turns a password or raw key into a block cipher schedule and runs the library's chaining over
 * buffers of any length. InitKey hashes the password and hands the digest to Init, which wipes,
 * calls the class's SetupKey and sets the initial vector and the chaining register. EncryptBuffer
 * and DecryptBuffer then move the cipher's own register, while the chained functions beneath them
 * work on a register passed in. The classes supply key set-up and block transforms, mostly from
 * nettle, and Rijndael also replaces the chained loops where AES instructions exist. All of them
 * overlay their schedule on one byte area owned by TCipher.
 */
#include "engine/storage/cipher/cipher_library.h"

#include <nettle/aes.h>
#include <nettle/blowfish.h>
#include <nettle/des.h>
#include <nettle/twofish.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/storage/cipher/aes_lanes.h"
#include "engine/storage/cipher/cipher_square.h"
#include "engine/storage/cipher/cipher_util.h"
#include "platform/rtl/format.h"

namespace vrd {

namespace {

// Rijndael keeps an enciphering and a deciphering schedule of the largest
// key size; a shorter key uses the front of each.
struct RijndaelSchedule {
    aes256_ctx Encrypt;
    aes256_ctx Decrypt;
};
// An aes256_ctx is 15 round keys of 16 bytes, 240 in all, so two make the 480 that GetCipherSizes
// reports and the constructor allocates. A nettle build with another layout stops here instead of
// writing past the area.
static_assert(sizeof(RijndaelSchedule) == 480);
// SetupKey places the smaller contexts over the aes256_ctx members by cast, so they must fit
// inside them.
static_assert(sizeof(aes128_ctx) <= sizeof(aes256_ctx) && sizeof(aes192_ctx) <= sizeof(aes256_ctx));
// Four tables of 256 words and 18 subkeys: 4096 + 72 bytes. The figure must equal the one in
// GetCipherSizes, which sizes the allocation.
static_assert(sizeof(blowfish_ctx) == 4168);
static_assert(sizeof(twofish_ctx) == 4256);
// nettle's DES schedule serves both directions, so one per key suffices.
static_assert(2 * sizeof(des_ctx) == 256);
// Three schedules of 128 bytes take 384 of the 768 bytes allocated; WipeKey still overwrites the
// whole area.
struct TripleDesSchedule {
    des_ctx K1, K2, K3;
};
static_assert(sizeof(TripleDesSchedule) <= 768);

// Bytes deciphered in one call of a multi-block transform: a whole number of
// blocks for every block size (8, 16 and 24).
constexpr size_t kDecryptChunkBytes = 1536;

// The chaining register works in 8-byte words where the block size allows
// (8, 16 and 24 bytes all do): byte by byte it cost more than the block
// transforms themselves.
constexpr size_t kWordBytes = 8;
// 24 / 8 = 3 words, enough for the register of the largest block.
constexpr size_t kMaxWords = TCipher::kMaxBlockSize / kWordBytes;

// memcpy lets p have any alignment. The word is in native byte order, which does no harm because
// words are only XORed and stored back the same way.
uint64_t LoadWord(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, kWordBytes);
    return w;
}

void StoreWord(uint8_t* p, uint64_t w) { std::memcpy(p, &w, kWordBytes); }

// Blocks just deciphered: each is XORed with the register, which then takes
// the block's cipher text (kept in saved) XORed in.
void ApplyDecryptFeedback(uint8_t* blocks, const uint8_t* saved, size_t bytes, size_t n, uint8_t* feedback) {
    // n must be a multiple of 8 and bytes a multiple of n; a 16-byte block gives two words. The
    // register lives in f during the run and is written back once at the end.
    const size_t words = n / kWordBytes;
    uint64_t f[kMaxWords];
    for (size_t k = 0; k < words; ++k) f[k] = LoadWord(feedback + k * kWordBytes);
    for (size_t i = 0; i < bytes; i += n) {
        for (size_t k = 0; k < words; ++k) {
            const size_t at = i + k * kWordBytes;
            // The block needs the old register, so this comes before the update below. For one
            // byte with F = 0x0F, cipher text 0xF0 and deciphered value 0x3C, the plain byte is
            // 0x33 and F becomes 0xFF.
            StoreWord(blocks + at, LoadWord(blocks + at) ^ f[k]);
            f[k] ^= LoadWord(saved + at);
        }
    }
    for (size_t k = 0; k < words; ++k) StoreWord(feedback + k * kWordBytes, f[k]);
    SecureZero(f, sizeof f);
}

}  // namespace

// --- TCipher ---------------------------------------------------------------

TCipher::TCipher(const TCipherSizes& sizes)
    : sizes_(sizes),
      keyHashClass_(&THash_RipeMD256::Class),
      keySchedule_(std::make_unique<unsigned char[]>(size_t(sizes.KeyScheduleSize))) {}

// WipeKey is not virtual and reads only base members, so it still works here, after the derived
// part is gone and before the schedule area is freed.
TCipher::~TCipher() { WipeKey(); }

// Runs from the derived constructors because InitKey reaches SetupKey and EncryptBlock, which are
// pure virtual while TCipher itself is being built. With an empty password the cipher stays
// unready, and EncryptBuffer raises until it is keyed.
void TCipher::Construct(std::string_view password) {
    WipeKey();
    if (!password.empty()) InitKey(password, nullptr);
}

// Does not rekey: the present schedule stays in use and the new class takes effect at the next
// InitKey. Naming the class already set keeps the existing hash object.
void TCipher::SetKeyHashClass(const THashClass* hashClass) {
    if (!hashClass) hashClass = &THash_RipeMD256::Class;
    if (hashClass == keyHashClass_) return;
    keyHash_.reset();
    keyHashClass_ = hashClass;
}

// The reference is good until SetKeyHashClass changes the class, which destroys the object.
THash& TCipher::KeyHash() {
    if (!keyHash_) keyHash_ = keyHashClass_->Create();
    return *keyHash_;
}

// With the 32-byte RIPEMD-256 digest, Rijndael is keyed with all 32 bytes, Square with the first
// 16, single DES with 8, and Blowfish with 32 of its possible 56.
void TCipher::InitKey(std::string_view password, const uint8_t* initialVector) {
    THash& hash = KeyHash();
    // The hash object is kept between calls, so input from an earlier password must be dropped
    // first.
    hash.ResetState();
    HashText(hash, password);
    hash.FinishDigest();
    int32_t digestSize = hash.GetDigestSize();
    Init(hash.GetDigest(), std::min(digestSize, MaxKeyLength()), initialVector);
    // Covers the whole digest, including bytes beyond those used as key. It must follow Init,
    // which copies the key out and sets kReady; before that EncryptBuffer would raise.
    EncryptBuffer(hash.GetDigest(), hash.GetDigest(), digestSize);
    // Enciphering the digest moved the register. Without this reset the first buffer would be
    // chained from that point and not from the initial vector.
    ResetFeedback();
    // Set last, and only here: Init clears the bit through WipeKey, so a cipher keyed from raw
    // bytes is ready without it.
    SetOptionFlag(kKeyInitialised, true);
}

void TCipher::Init(const void* key, int32_t keyLength, const uint8_t* initialVector) {
    SetOptionFlag(kReady, false);
    // Runs before the key is copied, so key must not point into this cipher's vectors or schedule,
    // which are overwritten here.
    WipeKey();
    // For Rijndael, -5 becomes 0 and 40 becomes 32. The copy below relies on MaxKeyLength being no
    // larger than kMaxKeyLength.
    keyLength = std::clamp(keyLength, 0, MaxKeyLength());
    // The zero fill is the key padding: SetupKey may read up to its full key size whatever
    // keyLength says. A 20-byte Rijndael key is read as 24 bytes, the last four zero.
    uint8_t work[kMaxKeyLength] = {};
    if (keyLength > 0) std::memcpy(work, key, size_t(keyLength));
    // Must come before the initial vector is set, since the default vector is enciphered with this
    // schedule.
    SetupKey(work, keyLength);
    SecureZero(work, sizeof work);
    // FinishKeySetup. The vector given may be this cipher's own buffer.
    if (initialVector)
        std::memmove(initialVector_, initialVector, size_t(BlockSize()));
    else
        EncryptBlock(initialVector_);
    // Without a given vector, initialVector_ held 0x3E in each byte after the wipe and now holds
    // that block enciphered once under the new key. Chaining starts from the result.
    std::memcpy(feedback_, initialVector_, size_t(BlockSize()));
    SetOptionFlag(kReady, true);
}

// Tests kReady and not kKeyInitialised, so keying through Init alone is enough.
void TCipher::CheckReady() const {
    if (!GetOptionFlag(kReady))
        throw ECipherException(3, rtl::Format("%s is not initialized call Init() or InitKey() before.", {ClassName()}));
}

// Successive calls continue one chain. With a 16-byte block, two calls of 16 bytes equal one of
// 32, but 20 then 12 do not, because the short tail also moves the register. Call ResetFeedback to
// start an independent buffer.
void TCipher::EncryptBuffer(const void* source, void* destination, int32_t length) {
    CheckReady();
    EncryptChained(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(destination), length, feedback_);
}

// Shares the register with EncryptBuffer, so deciphering what was just enciphered needs
// ResetFeedback first, and the calls must be split at the same lengths.
void TCipher::DecryptBuffer(const void* source, void* destination, int32_t length) {
    CheckReady();
    DecryptChained(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(destination), length, feedback_);
}

// The register being left is kept in buffer_; when it already equals the initial vector, buffer_
// is not touched.
void TCipher::ResetFeedback() {
    size_t n = size_t(BlockSize());
    if (std::memcmp(feedback_, initialVector_, n) == 0) return;
    std::memcpy(buffer_, feedback_, n);
    std::memcpy(feedback_, initialVector_, n);
}

void TCipher::WipeKey() {
    // Clears just these two bits; other option bits survive a wipe.
    flags_ &= ~((1 << kKeyInitialised) | (1 << kReady));
    size_t n = size_t(BlockSize());
    size_t k = size_t(KeyScheduleSize());
    // 0xAA and 0x55 are bit complements, so each bit is written as both 1 and 0 before the final
    // values.
    for (uint8_t fill : {uint8_t(0xAA), uint8_t(0x55)}) {
        SecureFill(initialVector_, n, fill);
        SecureFill(feedback_, n, fill);
        SecureFill(buffer_, n, fill);
        SecureFill(keySchedule_.get(), k, fill);
    }
    SecureZero(buffer_, n);
    SecureZero(keySchedule_.get(), k);
    // Init depends on this value: it enciphers initialVector_ in place, or copies it when the
    // caller passes the cipher's own vector.
    std::memset(initialVector_, kBuiltInInitialVectorByte, n);
    std::memset(feedback_, kBuiltInInitialVectorByte, n);
}

void TCipher::SetOptionFlag(int bit, bool value) {
    if (value)
        flags_ |= 1 << bit;
    else
        flags_ &= ~(1 << bit);
}

// Source and destination may be the same buffer, as each block is read before it is written. A
// length of zero or less changes nothing.
void TCipher::EncryptChained(const uint8_t* source, uint8_t* destination, int32_t length, uint8_t* feedback) const {
    const int32_t n = BlockSize();
    if (n % int32_t(kWordBytes) == 0 && length >= n) {
        const size_t words = size_t(n) / kWordBytes;
        uint64_t f[kMaxWords];
        for (size_t k = 0; k < words; ++k) f[k] = LoadWord(feedback + k * kWordBytes);
        for (; length >= n; length -= n, source += n, destination += n) {
            for (size_t k = 0; k < words; ++k)
                StoreWord(destination + k * kWordBytes, LoadWord(source + k * kWordBytes) ^ f[k]);
            EncryptBlock(destination);
            // destination now holds cipher text. For one byte with P = 0x35 and F = 0x0F, the
            // transform gets 0x3A; if it yields 0xC1, F becomes 0xCE.
            for (size_t k = 0; k < words; ++k) f[k] ^= LoadWord(destination + k * kWordBytes);
        }
        // Must be stored before the tail below, which reads the register from feedback.
        for (size_t k = 0; k < words; ++k) StoreWord(feedback + k * kWordBytes, f[k]);
        SecureZero(f, sizeof f);
    }
    // Takes whole blocks only when the block size is not a multiple of 8; after the word loop,
    // length is already below n.
    for (; length >= n; length -= n, source += n, destination += n) {
        XorBuffers(source, feedback, size_t(n), destination);
        EncryptBlock(destination);
        XorBuffers(destination, feedback, size_t(n), feedback);
    }
    // For 40 bytes and a 16-byte block, 8 remain here. The first 8 bytes of the enciphered
    // register mask them, and all 16 go into the register.
    if (length > 0) {
        uint8_t b[kMaxBlockSize];
        std::memcpy(b, feedback, size_t(n));
        EncryptBlock(b);
        XorBuffers(source, b, size_t(length), destination);
        XorBuffers(b, feedback, size_t(n), feedback);
        SecureZero(b, sizeof b);
    }
}

void TCipher::DecryptChained(const uint8_t* source, uint8_t* destination, int32_t length, uint8_t* feedback) const {
    // Also keeps a negative length from turning into a huge size_t below.
    if (length <= 0) return;
    // From here on the work is in place in destination; memmove allows the two ranges to overlap.
    if (source != destination) std::memmove(destination, source, size_t(length));
    const size_t n = size_t(BlockSize());
    const size_t whole = size_t(length) / n;
    DecryptChainedBlocks(destination, whole, feedback);
    destination += whole * n;
    const size_t left = size_t(length) - whole * n;
    if (left > 0) {
        uint8_t b[kMaxBlockSize];
        std::memcpy(b, feedback, n);
        // Enciphers, although this is the deciphering side: the tail is an XOR with E(F), so the
        // same mask must be produced again. The register must already have passed the whole
        // blocks.
        EncryptBlock(b);
        XorBuffers(destination, b, left, destination);
        XorBuffers(b, feedback, n, feedback);
        SecureZero(b, sizeof b);
    }
}

void TCipher::DecryptChainedBlocks(uint8_t* blocks, size_t count, uint8_t* feedback) const {
    const size_t n = size_t(BlockSize());
    // P = D(C) xor F, then F := C xor F. The block transform does not
    // depend on F, so a run of blocks is deciphered at once and the register
    // applied afterwards from a copy of the cipher text.
    uint8_t saved[kDecryptChunkBytes];
    while (count > 0) {
        // 1536 bytes hold 192 blocks of 8, 96 of 16 or 64 of 24. The register carries over from
        // one run to the next.
        const size_t run = std::min(count, sizeof saved / n);
        const size_t bytes = run * n;
        // DecryptBlocks overwrites the cipher text, which the register update still needs.
        std::memcpy(saved, blocks, bytes);
        DecryptBlocks(blocks, run);
        if (n % kWordBytes == 0) {
            ApplyDecryptFeedback(blocks, saved, bytes, n, feedback);
        } else {
            for (size_t i = 0; i < bytes; i += n) {
                XorBuffers(blocks + i, feedback, n, blocks + i);
                XorBuffers(saved + i, feedback, n, feedback);
            }
        }
        blocks += bytes;
        count -= run;
    }
    SecureZero(saved, sizeof saved);
}

// Uses a local register, so the chain of EncryptBuffer is not disturbed. There is no ready check
// here; the cipher must be keyed beforehand.
void TCipher::EncryptChainedEach(std::span<uint8_t* const> buffers, int32_t length) const {
    uint8_t feedback[kMaxBlockSize];
    for (uint8_t* buffer : buffers) {
        std::memcpy(feedback, initialVector_, size_t(BlockSize()));
        EncryptChained(buffer, buffer, length, feedback);
    }
    SecureZero(feedback, sizeof feedback);
}

// Serves the DES classes and Square. The virtual call reaches the most derived DecryptBlock, so
// TCipher_3TDES gets its own 24-byte transform.
void TCipher::DecryptBlocks(uint8_t* blocks, size_t count) const {
    for (size_t i = 0; i < count; ++i) DecryptBlock(blocks + i * size_t(BlockSize()));
}

// --- Rijndael ----------------------------------------------------------------

void TCipher_Rijndael::SetupKey(const uint8_t* key, int32_t keyLength) {
    auto& s = Schedule<RijndaelSchedule>();
    // Lengths round up to the next AES key size: 17 to 24 bytes make a 192-bit key, 25 to 32 a
    // 256-bit one.
    if (keyLength <= 16) {
        // rounds_ records which context type was written over the schedule, and the transforms
        // choose their cast by it. It must change together with the schedule.
        rounds_ = 10;
        auto* e = reinterpret_cast<aes128_ctx*>(&s.Encrypt);
        aes128_set_encrypt_key(e, key);
        // The deciphering schedule is derived from the enciphering one, so that has to be set
        // first.
        aes128_invert_key(reinterpret_cast<aes128_ctx*>(&s.Decrypt), e);
    } else if (keyLength <= 24) {
        rounds_ = 12;
        auto* e = reinterpret_cast<aes192_ctx*>(&s.Encrypt);
        aes192_set_encrypt_key(e, key);
        aes192_invert_key(reinterpret_cast<aes192_ctx*>(&s.Decrypt), e);
    } else {
        rounds_ = 14;
        aes256_set_encrypt_key(&s.Encrypt, key);
        aes256_invert_key(&s.Decrypt, &s.Encrypt);
    }
}

void TCipher_Rijndael::EncryptBlock(uint8_t* block) const {
    const auto& s = Schedule<RijndaelSchedule>();
    switch (rounds_) {
        case 10: aes128_encrypt(reinterpret_cast<const aes128_ctx*>(&s.Encrypt), 16, block, block); break;
        case 12: aes192_encrypt(reinterpret_cast<const aes192_ctx*>(&s.Encrypt), 16, block, block); break;
        default: aes256_encrypt(&s.Encrypt, 16, block, block); break;
    }
}

void TCipher_Rijndael::DecryptBlocks(uint8_t* blocks, size_t count) const {
    const auto& s = Schedule<RijndaelSchedule>();
    size_t bytes = count * 16;
    switch (rounds_) {
        case 10: aes128_decrypt(reinterpret_cast<const aes128_ctx*>(&s.Decrypt), bytes, blocks, blocks); break;
        case 12: aes192_decrypt(reinterpret_cast<const aes192_ctx*>(&s.Decrypt), bytes, blocks, blocks); break;
        default: aes256_decrypt(&s.Decrypt, bytes, blocks, blocks); break;
    }
}

// A class that defines DecryptBlock this way must override DecryptBlocks too; the base version
// calls DecryptBlock, and the two would recurse without end.
void TCipher_Rijndael::DecryptBlock(uint8_t* block) const { DecryptBlocks(block, 1); }

void TCipher_Rijndael::DecryptChainedBlocks(uint8_t* blocks, size_t count, uint8_t* feedback) const {
    if (!HasAesInstructions()) return TCipher::DecryptChainedBlocks(blocks, count, feedback);
    // The round keys start at the front of the context for each key size, so one pointer serves
    // all three and rounds_ tells them apart. The result must match the base loop byte for byte.
    AesDecryptChained(reinterpret_cast<const uint8_t*>(Schedule<RijndaelSchedule>().Decrypt.keys), rounds_, blocks,
                      feedback, count);
}

void TCipher_Rijndael::EncryptChainedEach(std::span<uint8_t* const> buffers, int32_t length) const {
    // Below 16 bytes there is no whole block for the lanes. The test also keeps negative lengths
    // away from the size_t conversion.
    if (!HasAesInstructions() || length < 16) return TCipher::EncryptChainedEach(buffers, length);
    const auto* keys = reinterpret_cast<const uint8_t*>(Schedule<RijndaelSchedule>().Encrypt.keys);
    // For 100 bytes this is 6 blocks, 96 bytes, with a tail of 4.
    const size_t whole = size_t(length) / 16;
    uint8_t feedback[kMaxAesLanes][16];
    uint8_t* feedbacks[kMaxAesLanes];
    // Buffers go in groups of at most kMaxAesLanes; with eight lanes, 19 buffers run as 8, 8 and
    // 3.
    for (size_t first = 0; first < buffers.size(); first += kMaxAesLanes) {
        const std::span<uint8_t* const> lanes = buffers.subspan(first, std::min(kMaxAesLanes, buffers.size() - first));
        for (size_t i = 0; i < lanes.size(); ++i) {
            // The registers are reused by the next group, so each must be reloaded for its new
            // buffer.
            std::memcpy(feedback[i], InitialVector(), 16);
            feedbacks[i] = feedback[i];
        }
        AesEncryptChainedLanes(keys, rounds_, lanes, std::span(feedbacks, lanes.size()), whole);
        // A tail shorter than a block goes the ordinary way, from where
        // each chain stands.
        if (size_t(length) > whole * 16)
            for (size_t i = 0; i < lanes.size(); ++i)
                EncryptChained(lanes[i] + whole * 16, lanes[i] + whole * 16, length - int32_t(whole * 16), feedback[i]);
    }
    SecureZero(feedback, sizeof feedback);
}

// --- Blowfish ----------------------------------------------------------------

void TCipher_Blowfish::SetupKey(const uint8_t* key, int32_t keyLength) {
    // An empty key is taken as one zero byte: cycling zero bytes gives the
    // same schedule for any length. A weak key is used as it is.
    (void)blowfish_set_key(&Schedule<blowfish_ctx>(), size_t(std::max(keyLength, 1)), key);
}

void TCipher_Blowfish::EncryptBlock(uint8_t* block) const {
    blowfish_encrypt(&Schedule<blowfish_ctx>(), 8, block, block);
}

void TCipher_Blowfish::DecryptBlock(uint8_t* block) const { DecryptBlocks(block, 1); }

void TCipher_Blowfish::DecryptBlocks(uint8_t* blocks, size_t count) const {
    blowfish_decrypt(&Schedule<blowfish_ctx>(), count * 8, blocks, blocks);
}

// --- DES family --------------------------------------------------------------

void TCipher_1DES::SetupKey(const uint8_t* key, int32_t) {
    // nettle answers 0 for a weak key but builds its schedule all the same.
    (void)des_set_key(&Schedule<des_ctx>(), key);
}

void TCipher_1DES::EncryptBlock(uint8_t* block) const { des_encrypt(&Schedule<des_ctx>(), 8, block, block); }

void TCipher_1DES::DecryptBlock(uint8_t* block) const { des_decrypt(&Schedule<des_ctx>(), 8, block, block); }

void TCipher_3DES::SetupKey(const uint8_t* key, int32_t) {
    // Reading 24 bytes is allowed for shorter keys because Init passes a zero-filled area of
    // kMaxKeyLength bytes.
    auto& s = Schedule<TripleDesSchedule>();
    (void)des_set_key(&s.K1, key);
    (void)des_set_key(&s.K2, key + 8);
    (void)des_set_key(&s.K3, key + 16);
}

void TCipher_3DES::EncryptBlock(uint8_t* block) const {
    const auto& s = Schedule<TripleDesSchedule>();
    des_encrypt(&s.K1, 8, block, block);
    des_decrypt(&s.K2, 8, block, block);
    des_encrypt(&s.K3, 8, block, block);
}

// Undoes EncryptBlock stage by stage from the last: K3 first, K1 last, each in the opposite
// direction, so the middle stage enciphers.
void TCipher_3DES::DecryptBlock(uint8_t* block) const {
    const auto& s = Schedule<TripleDesSchedule>();
    des_decrypt(&s.K3, 8, block, block);
    des_encrypt(&s.K2, 8, block, block);
    des_decrypt(&s.K1, 8, block, block);
}

namespace {

// Words w1 and w2 of a 24-byte block change places.
void ExchangeW1W2(uint8_t* block) {
    // Bytes 4-7 swap with bytes 8-11, across the border of the first two DES blocks; bytes 0-3 and
    // 12-23 stay put. Doing it twice restores the block.
    uint8_t t[4];
    std::memcpy(t, block + 4, 4);
    std::memcpy(block + 4, block + 8, 4);
    std::memcpy(block + 8, t, 4);
}

}  // namespace

void TCipher_3TDES::EncryptBlock(uint8_t* block) const {
    const auto& s = Schedule<TripleDesSchedule>();
    // A length of 24 makes nettle process three independent 8-byte blocks with the same key.
    des_encrypt(&s.K1, 24, block, block);
    ExchangeW1W2(block);
    des_decrypt(&s.K2, 24, block, block);
    ExchangeW1W2(block);
    des_encrypt(&s.K3, 24, block, block);
}

// The exchange is its own inverse, so the same call sits between the reversed stages.
void TCipher_3TDES::DecryptBlock(uint8_t* block) const {
    const auto& s = Schedule<TripleDesSchedule>();
    des_decrypt(&s.K3, 24, block, block);
    ExchangeW1W2(block);
    des_encrypt(&s.K2, 24, block, block);
    ExchangeW1W2(block);
    des_decrypt(&s.K1, 24, block, block);
}

// --- Twofish -----------------------------------------------------------------

void TCipher_Twofish::SetupKey(const uint8_t* key, int32_t keyLength) {
    auto* ctx = &Schedule<twofish_ctx>();
    // Unlike Rijndael, lengths are not rounded up to the nearest size: a 20-byte key takes the
    // 256-bit branch and is read as 32 bytes, the last 12 zero.
    if (keyLength == 16)
        twofish128_set_key(ctx, key);
    else if (keyLength == 24)
        twofish192_set_key(ctx, key);
    else
        twofish256_set_key(ctx, key);
}

void TCipher_Twofish::EncryptBlock(uint8_t* block) const {
    twofish_encrypt(&Schedule<twofish_ctx>(), 16, block, block);
}

void TCipher_Twofish::DecryptBlock(uint8_t* block) const { DecryptBlocks(block, 1); }

void TCipher_Twofish::DecryptBlocks(uint8_t* blocks, size_t count) const {
    twofish_decrypt(&Schedule<twofish_ctx>(), count * 16, blocks, blocks);
}

// --- Square ------------------------------------------------------------------

void TCipher_Square::SetupKey(const uint8_t* key, int32_t) { SquareSetKey(Schedule<SquareKeySchedule>(), key); }

void TCipher_Square::EncryptBlock(uint8_t* block) const { SquareEncryptBlock(Schedule<SquareKeySchedule>(), block); }

// Called once per block by the base DecryptBlocks, while the chaining is still applied to runs of
// up to 96 blocks.
void TCipher_Square::DecryptBlock(uint8_t* block) const { SquareDecryptBlock(Schedule<SquareKeySchedule>(), block); }

}  // namespace vrd
