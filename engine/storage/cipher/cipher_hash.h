#pragma once
// Hashes of the page cipher library: MD4 and the two RIPEMD widths that turn a
// database password into a cipher key.
//
// THash_MD4 keeps the Merkle-Damgard framing (64-byte blocks, 0x80 padding,
// 64-bit little-endian bit count); the RIPEMD classes only replace the
// compression function and, for RIPEMD-256, the initial chaining values.
// The digest is the chaining state as little-endian words.
//
// A hash object holds password bytes while it works, so FinishDigest clears
// the block buffer and destruction clears the digest and the state.

#include <cstdint>
#include <memory>
#include <string_view>

namespace vrd {

class THash;

// A hash class as the cipher library passes it around (the key hash class
// of a cipher): its name, digest size and how to make one.
struct THashClass {
    std::string_view Name;
    int32_t DigestSize;
    std::unique_ptr<THash> (*Create)();
};

class THash {
public:
    virtual ~THash() = default;
    THash(const THash&) = delete;
    THash& operator=(const THash&) = delete;

    virtual const THashClass& ClassType() const = 0;
    // Loads the initial chaining values and forgets any input.
    virtual void ResetState() = 0;
    virtual void HashData(const void* data, int32_t length) = 0;
    // Pads, transforms the last block(s) and leaves the digest in GetDigest.
    virtual void FinishDigest() = 0;
    // The digest bytes (GetDigestSize of them); writable, so that a cipher
    // can encrypt the key material in place once it has used it.
    virtual uint8_t* GetDigest() = 0;
    int32_t GetDigestSize() const { return ClassType().DigestSize; }

protected:
    THash() = default;
};

// HashData over text of any length (HashData takes at most an int32 a call).
void HashText(THash& hash, std::string_view text);

class THash_MD4 : public THash {
public:
    static const THashClass Class;
    THash_MD4();
    ~THash_MD4() override;

    const THashClass& ClassType() const override { return Class; }
    void ResetState() override;
    void HashData(const void* data, int32_t length) override;
    void FinishDigest() override;
    uint8_t* GetDigest() override { return digest_; }

protected:
    // The compression function over one 64-byte block.
    virtual void TransformBlock(const uint8_t* block);

    // Byte count of the message so far. Kept in 64 bits so that the length
    // field is right for any input, not only below 512 MiB.
    uint64_t count_ = 0;
    uint8_t buffer_[64] = {};
    uint32_t state_[10] = {};
    uint8_t digest_[32] = {};
};

class THash_RipeMD128 : public THash_MD4 {
public:
    static const THashClass Class;
    const THashClass& ClassType() const override { return Class; }

protected:
    void TransformBlock(const uint8_t* block) override;
};

class THash_RipeMD256 : public THash_MD4 {
public:
    static const THashClass Class;
    THash_RipeMD256();
    const THashClass& ClassType() const override { return Class; }
    void ResetState() override;

protected:
    void TransformBlock(const uint8_t* block) override;
};

}  // namespace vrd
