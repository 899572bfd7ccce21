#pragma once
// TCipher and its block ciphers: the page cipher library's ciphers, keyed
// from a password through a key hash and run in the library's chaining
// mode 0. Every enciphered page of a database file depends on this code bit
// for bit.
//
// Invariants
//  1. Keying: InitKey hashes the password with the key hash class, keys the
//     cipher with the first min(digest size, maximum key length) digest
//     bytes (a shorter key is padded with zero bytes, a longer one cut), then
//     enciphers the digest in place so no plain key stays in the hash object.
//  2. Init always wipes first, so the initial vector a cipher is given may be
//     its own buffer: it then holds the built-in initial vector, which is
//     kBuiltInInitialVectorByte repeated over the block. That value is part
//     of the file format and never changes.
//  3. Mode 0 (block size n, feedback F):
//       full block:  C = E(P xor F);      F := C xor F
//       tail (L<n):  B = E(F); C = P xor B[0..L);  F := B xor F
//     Decryption is its inverse (the tail is enciphered the same way); any
//     length is processed, and the output is as long as the input.
//  4. The key schedule lives in KeyScheduleSize bytes owned by the cipher;
//     WipeKey overwrites it (0xAA, 0x55, then 0x00) together with the
//     vectors. Destruction wipes.
//  5. Block transforms never change the cipher (they are const), so one
//     keyed cipher may serve several chaining registers at once through
//     EncryptChained and DecryptChained.
//
// Weak keys: nettle reports weak DES and Blowfish keys; the schedule it built
// is used regardless (the triple-DES key set-up leaves K3 all zero, a weak
// DES key, for every 16-byte key).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/storage/cipher/cipher_hash.h"
#include "platform/rtl/errors.h"

namespace vrd {

// Errors of the library's objects.
class EProtection : public rtl::Exception {
public:
    using Exception::Exception;
};

// A cipher used against its rules; ErrorCode names the rule.
class ECipherException : public EProtection {
public:
    ECipherException(int32_t errorCode, const std::string& message) : EProtection(message), ErrorCode(errorCode) {}
    const int32_t ErrorCode;
};

// The class constants of a cipher (GetCipherSizes).
struct TCipherSizes {
    int32_t BlockSize;
    int32_t MaxKeyLength;
    int32_t KeyScheduleSize;
};

class TCipher {
public:
    // The byte repeated over a block that forms the built-in initial vector.
    // Part of the database file format: never change it.
    static constexpr uint8_t kBuiltInInitialVectorByte = 0x3E;
    static constexpr int32_t kMaxBlockSize = 24;
    static constexpr int32_t kMaxKeyLength = 56;
    // Option bits.
    static constexpr int kKeyInitialised = 0;  // InitKey completed
    static constexpr int kReady = 1;           // key schedule and feedback set

    virtual ~TCipher();
    TCipher(const TCipher&) = delete;
    TCipher& operator=(const TCipher&) = delete;

    virtual const char* ClassName() const = 0;
    int32_t BlockSize() const { return sizes_.BlockSize; }
    int32_t MaxKeyLength() const { return sizes_.MaxKeyLength; }
    int32_t KeyScheduleSize() const { return sizes_.KeyScheduleSize; }

    // The hash InitKey uses; nullptr means THash_RipeMD256. Changing the
    // class drops the current key hash object.
    void SetKeyHashClass(const THashClass* hashClass);
    const THashClass& KeyHashClass() const { return *keyHashClass_; }
    // The key hash object, made from the key hash class on first use.
    THash& KeyHash();

    // Keys the cipher from a password (invariant 1). initialVector: block
    // size bytes, or nullptr for the built-in one enciphered once.
    void InitKey(std::string_view password, const uint8_t* initialVector);
    // Keys the cipher from key bytes (a negative length counts as 0, one
    // above MaxKeyLength is cut) and sets the initial vector as InitKey does.
    void Init(const void* key, int32_t keyLength, const uint8_t* initialVector);
    // Mode 0 over length bytes; source and destination may be the same.
    // Raises ECipherException 3 unless the cipher is ready.
    void EncryptBuffer(const void* source, void* destination, int32_t length);
    void DecryptBuffer(const void* source, void* destination, int32_t length);
    // Restarts the chaining at the initial vector.
    void ResetFeedback();
    // Forgets the key: clears the option bits, overwrites the key schedule and
    // the vectors, and sets the initial vector and feedback to the built-in one.
    void WipeKey();

    bool GetOptionFlag(int bit) const { return (flags_ >> bit) & 1; }
    void SetOptionFlag(int bit, bool value);

    // Block-size byte vectors.
    uint8_t* InitialVector() { return initialVector_; }
    const uint8_t* InitialVector() const { return initialVector_; }
    const uint8_t* Feedback() const { return feedback_; }

    // One block in place.
    virtual void EncryptBlock(uint8_t* block) const = 0;
    virtual void DecryptBlock(uint8_t* block) const = 0;

    // Mode 0 with a chaining register (BlockSize bytes) that the caller
    // owns; the cipher must be ready and is not changed.
    void EncryptChained(const uint8_t* source, uint8_t* destination, int32_t length, uint8_t* feedback) const;
    void DecryptChained(const uint8_t* source, uint8_t* destination, int32_t length, uint8_t* feedback) const;
    // EncryptChained in place over each buffer of length bytes, every one
    // chained from the initial vector (a page each). Classes that can work
    // on several buffers side by side override it; this default does one
    // after another.
    virtual void EncryptChainedEach(std::span<uint8_t* const> buffers, int32_t length) const;

protected:
    explicit TCipher(const TCipherSizes& sizes);
    // The constructor's work that needs the most derived class: wipe, then
    // key from the password unless it is empty (with THash_RipeMD256 and the
    // built-in initial vector enciphered). Every public constructor calls it.
    void Construct(std::string_view password);
    // The class's key schedule from a key of keyLength bytes (1 to
    // MaxKeyLength, or 0), stored in a zero-filled area of kMaxKeyLength bytes.
    virtual void SetupKey(const uint8_t* key, int32_t keyLength) = 0;
    // Deciphers count whole blocks in place (no chaining). Classes whose
    // block function takes several blocks at once override it.
    virtual void DecryptBlocks(uint8_t* blocks, size_t count) const;
    // Mode 0 deciphering of count whole blocks in place with the caller's
    // chaining register.
    virtual void DecryptChainedBlocks(uint8_t* blocks, size_t count, uint8_t* feedback) const;

    // The key schedule area seen as the class's schedule structure.
    template <typename T>
    T& Schedule() {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        return *reinterpret_cast<T*>(keySchedule_.get());
    }
    template <typename T>
    const T& Schedule() const {
        return *reinterpret_cast<const T*>(keySchedule_.get());
    }

private:
    void CheckReady() const;

    const TCipherSizes sizes_;
    const THashClass* keyHashClass_;
    std::unique_ptr<THash> keyHash_;
    uint8_t initialVector_[kMaxBlockSize] = {};
    uint8_t feedback_[kMaxBlockSize] = {};
    uint8_t buffer_[kMaxBlockSize] = {};
    std::unique_ptr<unsigned char[]> keySchedule_;
    int32_t flags_ = 0;
};

// Rijndael (AES) with a 128-bit block; 10, 12 or 14 rounds for keys of up to
// 16, 24 or 32 bytes.
class TCipher_Rijndael : public TCipher {
public:
    explicit TCipher_Rijndael(std::string_view password = {}) : TCipher(GetCipherSizes()) { Construct(password); }
    static TCipherSizes GetCipherSizes() { return {16, 32, 480}; }
    const char* ClassName() const override { return "TCipher_Rijndael"; }
    int32_t Rounds() const { return rounds_; }
    void EncryptBlock(uint8_t* block) const override;
    void DecryptBlock(uint8_t* block) const override;
    // With the processor's AES instructions, up to eight buffers at once.
    void EncryptChainedEach(std::span<uint8_t* const> buffers, int32_t length) const override;

protected:
    void SetupKey(const uint8_t* key, int32_t keyLength) override;
    void DecryptBlocks(uint8_t* blocks, size_t count) const override;
    void DecryptChainedBlocks(uint8_t* blocks, size_t count, uint8_t* feedback) const override;

private:
    int32_t rounds_ = 10;
};

// Blowfish over the key bytes taken cyclically.
class TCipher_Blowfish : public TCipher {
public:
    explicit TCipher_Blowfish(std::string_view password = {}) : TCipher(GetCipherSizes()) { Construct(password); }
    static TCipherSizes GetCipherSizes() { return {8, 56, 4168}; }
    const char* ClassName() const override { return "TCipher_Blowfish"; }
    void EncryptBlock(uint8_t* block) const override;
    void DecryptBlock(uint8_t* block) const override;

protected:
    void SetupKey(const uint8_t* key, int32_t keyLength) override;
    void DecryptBlocks(uint8_t* blocks, size_t count) const override;
};

// Single DES; the parity bits of the key are ignored.
class TCipher_1DES : public TCipher {
public:
    explicit TCipher_1DES(std::string_view password = {}) : TCipher(GetCipherSizes()) { Construct(password); }
    static TCipherSizes GetCipherSizes() { return {8, 8, 256}; }
    const char* ClassName() const override { return "TCipher_1DES"; }
    void EncryptBlock(uint8_t* block) const override;
    void DecryptBlock(uint8_t* block) const override;

protected:
    explicit TCipher_1DES(const TCipherSizes& sizes) : TCipher(sizes) {}
    void SetupKey(const uint8_t* key, int32_t keyLength) override;
};

// Triple DES on an 8-byte block: encipher with K1, decipher with K2,
// encipher with K3 (bytes 0-7, 8-15 and 16-23 of a zero-padded 24-byte key).
class TCipher_3DES : public TCipher_1DES {
public:
    explicit TCipher_3DES(std::string_view password = {}) : TCipher_1DES(GetCipherSizes()) { Construct(password); }
    static TCipherSizes GetCipherSizes() { return {8, 24, 768}; }
    const char* ClassName() const override { return "TCipher_3DES"; }
    void EncryptBlock(uint8_t* block) const override;
    void DecryptBlock(uint8_t* block) const override;

protected:
    explicit TCipher_3DES(const TCipherSizes& sizes) : TCipher_1DES(sizes) {}
    void SetupKey(const uint8_t* key, int32_t keyLength) override;
};

// Triple DES on a 24-byte block of three DES blocks: each stage (K1
// encipher, K2 decipher, K3 encipher) runs on all three, and between stages
// the second and third 32-bit words of the block change places.
class TCipher_3TDES : public TCipher_3DES {
public:
    explicit TCipher_3TDES(std::string_view password = {}) : TCipher_3DES(GetCipherSizes()) { Construct(password); }
    static TCipherSizes GetCipherSizes() { return {24, 24, 768}; }
    const char* ClassName() const override { return "TCipher_3TDES"; }
    void EncryptBlock(uint8_t* block) const override;
    void DecryptBlock(uint8_t* block) const override;
};

// Twofish with a 128-bit key for a 16-byte key, 192-bit for 24 bytes and
// 256-bit (zero-padded) for any other length.
class TCipher_Twofish : public TCipher {
public:
    explicit TCipher_Twofish(std::string_view password = {}) : TCipher(GetCipherSizes()) { Construct(password); }
    static TCipherSizes GetCipherSizes() { return {16, 32, 4256}; }
    const char* ClassName() const override { return "TCipher_Twofish"; }
    void EncryptBlock(uint8_t* block) const override;
    void DecryptBlock(uint8_t* block) const override;

protected:
    void SetupKey(const uint8_t* key, int32_t keyLength) override;
    void DecryptBlocks(uint8_t* blocks, size_t count) const override;
};

// Square with its 128-bit key.
class TCipher_Square : public TCipher {
public:
    explicit TCipher_Square(std::string_view password = {}) : TCipher(GetCipherSizes()) { Construct(password); }
    static TCipherSizes GetCipherSizes() { return {16, 16, 288}; }
    const char* ClassName() const override { return "TCipher_Square"; }
    void EncryptBlock(uint8_t* block) const override;
    void DecryptBlock(uint8_t* block) const override;

protected:
    void SetupKey(const uint8_t* key, int32_t keyLength) override;
};

}  // namespace vrd
