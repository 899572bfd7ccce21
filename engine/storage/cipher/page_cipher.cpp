/*
 * Runs page buffers through a block cipher chosen by a small id and keyed from a password. The
 * password-based calls get a keyed cipher from KeyedCipher, which answers from a cache or falls
 * back to MakePageCipher, and then process the buffer; the calls that take a cipher need no
 * lookup. The cache is shared by all threads under cacheMutex, and its ciphers are handed out as
 * const. The buffer calls report failure as false, while KeyedPageCipher and MakePageCipher let
 * exceptions through.
 */
#include "engine/storage/cipher/page_cipher.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>

#include "engine/storage/cipher/cipher_util.h"

namespace vrd {

namespace {

struct PageCipherClass {
    std::unique_ptr<TCipher> (*Create)(std::string_view password);
    const THashClass* KeyHash;
};

template <typename T>
std::unique_ptr<TCipher> Make(std::string_view password) {
    return std::make_unique<T>(password);
}

// Indexed directly by cipher id, so the row order must match kPageCipherNames, and changing it
// would make stored pages unreadable. Rijndael and Twofish appear twice with the same class; only
// the key hash separates their two ids.
const PageCipherClass kPageCiphers[kPageCipherCount] = {
    {&Make<TCipher_Rijndael>, &THash_RipeMD128::Class},  // Rijndael_128
    {&Make<TCipher_Rijndael>, &THash_RipeMD256::Class},  // Rijndael_256
    {&Make<TCipher_1DES>, &THash_RipeMD128::Class},      // DES_Single
    {&Make<TCipher_3TDES>, &THash_RipeMD128::Class},     // DES_Triple
    {&Make<TCipher_Blowfish>, &THash_RipeMD256::Class},  // Blowfish
    {&Make<TCipher_Twofish>, &THash_RipeMD128::Class},   // Twofish_128
    {&Make<TCipher_Twofish>, &THash_RipeMD256::Class},   // Twofish_256
    {&Make<TCipher_Square>, &THash_RipeMD128::Class},    // Square
};

// The key hash digest of a password: what the key is made from, so it
// tells keyed ciphers apart without keeping the password.
struct KeyDigest {
    // Zero-filled because a 128-bit hash fills only 16 of the 32 bytes while operator== compares
    // them all. The size is also the largest digest that DigestOf can copy.
    uint8_t Bytes[32] = {};
    KeyDigest() = default;
    KeyDigest(const KeyDigest& other) { std::memcpy(Bytes, other.Bytes, sizeof Bytes); }
    KeyDigest& operator=(const KeyDigest&) = delete;
    ~KeyDigest() { SecureZero(Bytes, sizeof Bytes); }
    bool operator==(const KeyDigest& other) const { return std::memcmp(Bytes, other.Bytes, sizeof Bytes) == 0; }
};

KeyDigest DigestOf(const THashClass& hashClass, std::string_view password) {
    std::unique_ptr<THash> hash = hashClass.Create();
    hash->ResetState();
    HashText(*hash, password);
    hash->FinishDigest();
    KeyDigest d;
    std::memcpy(d.Bytes, hash->GetDigest(), size_t(hash->GetDigestSize()));
    return d;
}

struct CacheEntry {
    uint8_t CipherId;
    KeyDigest Digest;
    std::shared_ptr<const TCipher> Cipher;
};

// A few keyed ciphers, most recently used first. A process seldom has more
// than one or two encrypted databases open.
constexpr size_t kCacheCapacity = 8;

std::mutex cacheMutex;
std::list<CacheEntry> cache;

// cipherId must already be below kPageCipherCount, since it indexes the table without a test; both
// callers check it first.
std::shared_ptr<const TCipher> KeyedCipher(uint8_t cipherId, std::string_view password) {
    KeyDigest digest = DigestOf(*kPageCiphers[cipherId].KeyHash, password);
    {
        std::lock_guard lock(cacheMutex);
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->CipherId != cipherId || !(it->Digest == digest)) continue;
            // splice relinks the node instead of copying the entry, so no further copy of the
            // digest is made.
            cache.splice(cache.begin(), cache, it);
            return cache.front().Cipher;
        }
    }
    // Keying runs without the lock, so a slow key setup does not hold up other threads. Two
    // threads that miss on the same password may therefore both insert an entry; the ciphers are
    // equal, and the spare one ages out.
    std::shared_ptr<const TCipher> cipher = MakePageCipher(cipherId, password);
    std::lock_guard lock(cacheMutex);
    cache.push_front(CacheEntry{cipherId, digest, cipher});
    // A ninth entry pushes out the least recently used one. A caller still holding its shared_ptr
    // keeps that cipher alive.
    if (cache.size() > kCacheCapacity) cache.pop_back();
    return cipher;
}

template <bool kEncrypt>
bool ProcessWithCipher(const TCipher& cipher, void* buffer, int32_t size) {
    try {
        // Every page starts its chaining at the initial vector.
        uint8_t feedback[TCipher::kMaxBlockSize];
        // The chaining state is local to the call because the cipher is const and may be serving
        // other threads at the same time.
        std::memcpy(feedback, cipher.InitialVector(), size_t(cipher.BlockSize()));
        auto* data = static_cast<uint8_t*>(buffer);
        if (kEncrypt)
            cipher.EncryptChained(data, data, size, feedback);
        else
            cipher.DecryptChained(data, data, size, feedback);
        SecureZero(feedback, sizeof feedback);
        return true;
    } catch (...) {
        return false;
    }
}

template <bool kEncrypt>
bool ProcessPageData(uint8_t cipherId, void* buffer, int32_t size, std::string_view password) {
    if (cipherId >= kPageCipherCount) return true;
    // Hashing, allocation and key setup all come before the buffer is touched, so a failure in
    // them leaves it unchanged.
    try {
        std::shared_ptr<const TCipher> cipher = KeyedCipher(cipherId, password);
        return ProcessWithCipher<kEncrypt>(*cipher, buffer, size);
    } catch (...) {
        return false;
    }
}

}  // namespace

std::unique_ptr<TCipher> MakePageCipher(uint8_t cipherId, std::string_view password) {
    if (cipherId >= kPageCipherCount) return nullptr;
    const PageCipherClass& c = kPageCiphers[cipherId];
    std::unique_ptr<TCipher> cipher = c.Create(password);
    // Has to come before InitKey, which works the password through this hash. Without it, ids 0
    // and 1 would get the same key from the same password.
    cipher->SetKeyHashClass(c.KeyHash);
    cipher->InitKey(password, cipher->InitialVector());
    return cipher;
}

bool EncryptPageData(uint8_t cipherId, void* buffer, int32_t size, std::string_view password) {
    return ProcessPageData<true>(cipherId, buffer, size, password);
}

bool DecryptPageData(uint8_t cipherId, void* buffer, int32_t size, std::string_view password) {
    return ProcessPageData<false>(cipherId, buffer, size, password);
}

std::shared_ptr<const TCipher> KeyedPageCipher(uint8_t cipherId, std::string_view password) {
    if (cipherId >= kPageCipherCount) return nullptr;
    return KeyedCipher(cipherId, password);
}

bool EncryptPageData(const TCipher& cipher, void* buffer, int32_t size) {
    return ProcessWithCipher<true>(cipher, buffer, size);
}

bool EncryptPagesData(const TCipher& cipher, std::span<uint8_t* const> buffers, int32_t size) {
    try {
        // No feedback buffer is passed, so starting each page's chain is left to the cipher. A
        // false result does not tell which buffers were already processed.
        cipher.EncryptChainedEach(buffers, size);
        return true;
    } catch (...) {
        return false;
    }
}

bool DecryptPageData(const TCipher& cipher, void* buffer, int32_t size) {
    return ProcessWithCipher<false>(cipher, buffer, size);
}

}  // namespace vrd
