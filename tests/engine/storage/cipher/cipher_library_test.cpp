/*
 * Tests seven block ciphers behind the TCipher interface, in three layers. The block function is
 * checked against published answers and nettle, mode 0 (chaining over buffers) against a reference
 * written here on top of EncryptBlock, and keying against ciphers given the same key bytes
 * directly. Tests usually take a cipher from a Factory, key it with Init (raw bytes) or InitKey
 * (text that is hashed first), and then call the block or buffer methods. Buffer calls advance the
 * feedback kept in the cipher, so a test that starts a new message on the same object calls
 * ResetFeedback first.
 */
#include "engine/storage/cipher/cipher_library.h"

#include <gtest/gtest.h>
#include <nettle/blowfish.h>
#include <nettle/des.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/storage/cipher/cipher_test_util.h"

namespace vrd {
namespace {

using test::FromHex;
using test::ToHex;

using Factory = std::function<std::unique_ptr<TCipher>()>;

// Each call of the returned factory makes a new default-constructed cipher, so table rows and loop
// passes share no key or feedback. The caller still has to key it.
template <typename T>
Factory Of() {
    return [] { return std::make_unique<T>(); };
}

// One known answer, in lower-case hex. plain and cipher are a single block of the class under
// test, and the length of key is the key length handed to Init.
struct BlockVector {
    const char* name;
    Factory make;
    const char* key;
    const char* plain;
    const char* cipher;
};

// Published known answers: FIPS 197 appendix C (AES), the DES validation
// examples, Schneier's Blowfish vectors, the Twofish paper's vectors and the
// Square authors' vector.
const BlockVector kBlockVectors[] = {
    {"AES-128", Of<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"AES-192", Of<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"AES-256", Of<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"DES", Of<TCipher_1DES>(), "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
    {"DES 2", Of<TCipher_1DES>(), "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
    {"DES weak zero key", Of<TCipher_1DES>(), "0000000000000000", "0000000000000000", "8ca64de9c1b123a7"},
    {"Blowfish zero", Of<TCipher_Blowfish>(), "0000000000000000", "0000000000000000", "4ef997456198dd78"},
    {"Blowfish ones", Of<TCipher_Blowfish>(), "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
    {"Blowfish 3", Of<TCipher_Blowfish>(), "3000000000000000", "1000000000000001", "7d856f9a613063f2"},
    {"Twofish-128", Of<TCipher_Twofish>(), "00000000000000000000000000000000", "00000000000000000000000000000000",
     "9f589f5cf6122c32b6bfec2f2ae8c35a"},
    {"Twofish-192", Of<TCipher_Twofish>(), "0123456789abcdeffedcba98765432100011223344556677",
     "00000000000000000000000000000000", "cfd1d2e5a9be9cdf501f13b892bd2248"},
    {"Twofish-256", Of<TCipher_Twofish>(), "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
     "00000000000000000000000000000000", "37527be0052334b89f0cfccae87cfa20"},
    {"Square", Of<TCipher_Square>(), "000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f",
     "7c3491d94994e70f0ec2e7a5ccb5a14f"},
};

TEST(CipherBlock, PublishedKnownAnswers) {
    for (const auto& v : kBlockVectors) {
        SCOPED_TRACE(v.name);
        auto c = v.make();
        auto key = FromHex(v.key);
        // The key length alone selects the variant: the three AES rows use one class, and 48 hex
        // digits, for example, give 24 bytes and so AES-192.
        c->Init(key.data(), int32_t(key.size()), nullptr);
        auto block = FromHex(v.plain);
        // EncryptBlock takes no length, so a vector shorter than the block would be overrun. The
        // assertion stops the test before that.
        ASSERT_EQ(int32_t(block.size()), c->BlockSize());
        c->EncryptBlock(block.data());
        EXPECT_EQ(ToHex(block), v.cipher);
        // Deciphers the result of the line above in place, so one buffer checks both directions.
        c->DecryptBlock(block.data());
        EXPECT_EQ(ToHex(block), v.plain);
    }
}

TEST(CipherBlock, RijndaelRoundsFollowKeyLength) {
    TCipher_Rijndael c;
    const uint8_t key[32] = {};
    // The pairs sit on both sides of the steps: up to 16 bytes gives 10 rounds, 17 to 24 gives 12,
    // and 25 or more gives 14. The 99 exceeds the 32-byte array, so that row depends on Init
    // cutting the length before it reads the key.
    for (auto [len, rounds] : {std::pair{0, 10}, {1, 10}, {16, 10}, {17, 12}, {24, 12}, {25, 14}, {32, 14}, {99, 14}}) {
        c.Init(key, len, nullptr);
        EXPECT_EQ(c.Rounds(), rounds) << len;
    }
}

// A short key is padded with zero bytes and a long one cut at the class's
// maximum key length, without an error.
TEST(CipherBlock, KeyLengthIsPaddedOrCut) {
    // The bytes run from 0x80 to 0xbf, all different and none zero, so a byte that is dropped,
    // moved or replaced by padding changes the key.
    uint8_t key[64];
    for (int i = 0; i < 64; ++i) key[i] = uint8_t(0x80 + i);
    uint8_t padded[64] = {};
    std::memcpy(padded, key, 5);
    struct Row {
        Factory make;
        int32_t paddedLength;  // 0: the class keys the length as given
    };
    const Row rows[] = {{Of<TCipher_Rijndael>(), 16}, {Of<TCipher_Blowfish>(), 0}, {Of<TCipher_1DES>(), 8},
                        {Of<TCipher_3DES>(), 24},     {Of<TCipher_3TDES>(), 24},   {Of<TCipher_Twofish>(), 0},
                        {Of<TCipher_Square>(), 16}};
    for (const auto& r : rows) {
        auto a = r.make(), b = r.make();
        SCOPED_TRACE(a->ClassName());
        int32_t max = a->MaxKeyLength();
        // 24 bytes fit the largest block, that of TCipher_3TDES. Ciphers with smaller blocks
        // change the front part, and the equal tails do not disturb the comparison.
        uint8_t x[24] = {1, 2, 3}, y[24] = {1, 2, 3};
        // The extra 20 bytes must be ignored. For Blowfish the length passed is 76, more than the
        // array holds, so the cut has to happen before the key is read.
        a->Init(key, max + 20, nullptr);
        b->Init(key, max, nullptr);
        a->EncryptBlock(x);
        b->EncryptBlock(y);
        EXPECT_EQ(ToHex(x, 24), ToHex(y, 24));
        // For these classes the length is part of the key setup, so 5 bytes and the same bytes
        // with zeros added are different keys and there is nothing to compare.
        if (r.paddedLength == 0) continue;
        a->Init(key, 5, nullptr);
        b->Init(padded, r.paddedLength, nullptr);
        // x and y are equal after the first comparison, so they serve as the common plain text of
        // the second without being filled again.
        a->EncryptBlock(x);
        b->EncryptBlock(y);
        EXPECT_EQ(ToHex(x, 24), ToHex(y, 24));
    }
}

TEST(CipherBlock, ClassSizes) {
    struct Row {
        Factory make;
        int32_t block, maxKey, schedule;
    };
    // The triple-DES rows are three times the single-DES one: 3 x 8 = 24 key bytes and 3 x 256 =
    // 768 schedule bytes. TCipher_3TDES differs from TCipher_3DES in its block size alone.
    const Row rows[] = {{Of<TCipher_Rijndael>(), 16, 32, 480}, {Of<TCipher_Blowfish>(), 8, 56, 4168},
                        {Of<TCipher_1DES>(), 8, 8, 256},       {Of<TCipher_3DES>(), 8, 24, 768},
                        {Of<TCipher_3TDES>(), 24, 24, 768},    {Of<TCipher_Twofish>(), 16, 32, 4256},
                        {Of<TCipher_Square>(), 16, 16, 288}};
    for (const auto& r : rows) {
        auto c = r.make();
        EXPECT_EQ(c->BlockSize(), r.block) << c->ClassName();
        EXPECT_EQ(c->MaxKeyLength(), r.maxKey) << c->ClassName();
        EXPECT_EQ(c->KeyScheduleSize(), r.schedule) << c->ClassName();
    }
}

// nettle reports the all-zero K3 of a 16-byte triple-DES key as weak; the
// schedule is used all the same. A 24-byte block is three DES blocks through
// K1-encrypt, K2-decrypt, K3-encrypt with words 1 and 2 exchanged between
// stages (and words 3 and 4 left alone).
TEST(CipherBlock, TripleDes24ByteBlockWithZeroK3) {
    // Sixteen bytes fill K1 and K2. K3 gets no key bytes and is padded with zeros, which the
    // reference below copies with its zero array.
    auto key = FromHex("0123456789abcdeffedcba9876543210");
    TCipher_3TDES c;
    c.Init(key.data(), 16, nullptr);
    uint8_t block[24];
    for (int i = 0; i < 24; ++i) block[i] = uint8_t(i * 11 + 1);
    uint8_t expected[24];
    std::memcpy(expected, block, 24);

    des_ctx k1, k2, k3;
    const uint8_t zero[8] = {};
    des_set_key(&k1, key.data());
    des_set_key(&k2, key.data() + 8);
    EXPECT_EQ(des_set_key(&k3, zero), 0);  // weak, as nettle says
    // Words are four bytes long and counted from 0, so bytes 4 to 7 trade places with bytes 8 to
    // 11: the right half of the first DES block and the left half of the second. Without this the
    // result would be three separate triple-DES blocks.
    auto swap12 = [](uint8_t* b) {
        uint8_t t[4];
        std::memcpy(t, b + 4, 4);
        std::memcpy(b + 4, b + 8, 4);
        std::memcpy(b + 8, t, 4);
    };
    // nettle works through the 24 bytes as three separate DES blocks, and it allows source and
    // destination to be the same.
    des_encrypt(&k1, 24, expected, expected);
    swap12(expected);
    des_decrypt(&k2, 24, expected, expected);
    swap12(expected);
    des_encrypt(&k3, 24, expected, expected);

    uint8_t got[24];
    // block itself stays unchanged, because it is needed for the round trip and again as input for
    // TCipher_3DES.
    std::memcpy(got, block, 24);
    c.EncryptBlock(got);
    EXPECT_EQ(ToHex(got, 24), ToHex(expected, 24));
    c.DecryptBlock(got);
    EXPECT_EQ(ToHex(got, 24), ToHex(block, 24));

    // The 8-byte-block class is plain EDE triple DES.
    TCipher_3DES ede;
    ede.Init(key.data(), 16, nullptr);
    des3_ctx ref;
    // des3_set_key reads 24 bytes, so the missing third key is written out as zeros, matching the
    // padding that Init applies to a 16-byte key.
    uint8_t key24[24] = {};
    std::memcpy(key24, key.data(), 16);
    des3_set_key(&ref, key24);
    uint8_t a[8], b[8];
    std::memcpy(a, block, 8);
    // The reference goes to b first, since EncryptBlock then overwrites a.
    des3_encrypt(&ref, 8, b, a);
    ede.EncryptBlock(a);
    EXPECT_EQ(ToHex(a, 8), ToHex(b, 8));
}

// The Blowfish schedule of a key nettle calls weak (found by search: the
// RIPEMD-256 digest of "weak-71780") is used as nettle built it.
TEST(CipherBlock, BlowfishWeakKeyIsUsed) {
    auto h = THash_RipeMD256::Class.Create();
    h->HashData("weak-71780", 10);
    h->FinishDigest();
    blowfish_ctx ref;
    // A return of 0 confirms that nettle does call this key weak. Without that the comparison
    // below would pass on an ordinary key and show nothing about weak ones.
    ASSERT_EQ(blowfish_set_key(&ref, 32, h->GetDigest()), 0);
    TCipher_Blowfish c;
    c.Init(h->GetDigest(), 32, nullptr);
    uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8];
    blowfish_encrypt(&ref, 8, b, a);
    c.EncryptBlock(a);
    EXPECT_EQ(ToHex(a, 8), ToHex(b, 8));
}

// --- mode 0 ------------------------------------------------------------------

std::vector<Factory> AllClasses() {
    return {Of<TCipher_Rijndael>(), Of<TCipher_Blowfish>(), Of<TCipher_1DES>(), Of<TCipher_3DES>(),
            Of<TCipher_3TDES>(),    Of<TCipher_Twofish>(),  Of<TCipher_Square>()};
}

// Mode 0 written out from its definition on top of the block function.
std::vector<uint8_t> Mode0Reference(const TCipher& c, std::vector<uint8_t> data, std::vector<uint8_t> f) {
    size_t n = size_t(c.BlockSize());
    size_t i = 0;
    for (; i + n <= data.size(); i += n) {
        for (size_t k = 0; k < n; ++k) data[i + k] ^= f[k];
        c.EncryptBlock(&data[i]);
        for (size_t k = 0; k < n; ++k) f[k] ^= data[i + k];
    }
    // A short tail is xored with the enciphered feedback, so the output keeps the input's length.
    // With 8-byte blocks, 19 bytes are two whole blocks and 3 tail bytes, which take the first 3
    // bytes of b. Data shorter than one block uses the enciphered initial vector alone.
    if (i < data.size()) {
        std::vector<uint8_t> b = f;
        c.EncryptBlock(b.data());
        for (size_t k = 0; i + k < data.size(); ++k) data[i + k] ^= b[k];
    }
    return data;
}

TEST(CipherMode0, MatchesDefinitionAndRoundTripsAtEveryLength) {
    std::mt19937 rng(3);
    for (const auto& make : AllClasses()) {
        auto c = make();
        SCOPED_TRACE(c->ClassName());
        c->InitKey("mode zero", nullptr);
        // Read after InitKey, because keying without a vector replaces the initial vector with one
        // that depends on the key.
        std::vector<uint8_t> iv(c->InitialVector(), c->InitialVector() + c->BlockSize());
        int32_t n = c->BlockSize();
        // Covers empty input, a tail alone, whole blocks alone, and blocks followed by a tail.
        // 8072 is a multiple of 8 but leaves an 8-byte tail for 16-byte blocks (504 x 16 = 8064)
        // and for 24-byte blocks (336 x 24 = 8064).
        for (int32_t len : {0, 1, n - 1, n, n + 1, 2 * n + 3, 256, 1000, 8072}) {
            SCOPED_TRACE(len);
            std::vector<uint8_t> plain(static_cast<size_t>(len));
            for (auto& b : plain) b = uint8_t(rng());
            std::vector<uint8_t> data = plain;
            // The previous length left the feedback advanced, while the reference always starts
            // from iv. Without the reset, lengths after the first full block would no longer
            // match.
            c->ResetFeedback();
            c->EncryptBuffer(data.data(), data.data(), len);
            ASSERT_EQ(ToHex(data), ToHex(Mode0Reference(*c, plain, iv)));
            std::vector<uint8_t> back(static_cast<size_t>(len));
            // Deciphering has to start from the same feedback as enciphering did, so the state is
            // put back once more between the two directions.
            c->ResetFeedback();
            c->DecryptBuffer(data.data(), back.data(), len);  // source and destination apart
            ASSERT_EQ(ToHex(back), ToHex(plain));
        }
    }
}

// Buffers enciphered together (pages, side by side where the cipher can)
// each equal mode 0 from the initial vector, and decipher back; Rijndael is
// taken at each of its round counts, and in numbers of buffers around the
// widths it works in.
TEST(CipherMode0, BuffersEncipheredTogetherEachMatchTheDefinition) {
    std::vector<std::pair<std::string, Factory>> ciphers;
    // These lengths give 10, 12 and 14 rounds.
    for (const int32_t keyLength : {16, 24, 32}) {
        ciphers.emplace_back("Rijndael key " + std::to_string(keyLength), [keyLength] {
            auto c = std::make_unique<TCipher_Rijndael>();
            std::vector<uint8_t> key(static_cast<size_t>(keyLength));
            for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i * 7 + 1);
            c->Init(key.data(), keyLength, nullptr);
            return std::unique_ptr<TCipher>(std::move(c));
        });
    }
    // Keyed through InitKey, unlike the Rijndael entries, so its initial vector is the enciphered
    // one. The test reads the vector from the cipher and need not know the difference.
    ciphers.emplace_back("Blowfish", [] {
        auto c = Of<TCipher_Blowfish>()();
        c->InitKey("together", nullptr);
        return c;
    });
    std::mt19937 rng(5);
    for (const auto& [name, make] : ciphers) {
        SCOPED_TRACE(name);
        auto c = make();
        std::vector<uint8_t> iv(c->InitialVector(), c->InitialVector() + c->BlockSize());
        // 1 is a tail alone and 16 is whole blocks alone for both ciphers. 40 is five Blowfish
        // blocks, but two Rijndael blocks and an 8-byte tail.
        for (const int32_t len : {1, 16, 40, 8072}) {
            for (const size_t count : {size_t{1}, size_t{3}, size_t{4}, size_t{8}, size_t{9}, size_t{13}}) {
                SCOPED_TRACE(testing::Message() << len << " bytes, " << count << " buffers");
                std::vector<std::vector<uint8_t>> plain(count), data(count);
                std::vector<uint8_t*> buffers;
                for (size_t i = 0; i < count; ++i) {
                    plain[i].resize(static_cast<size_t>(len));
                    // Different random contents in each buffer, so a mix-up between buffers worked
                    // on side by side shows as a mismatch.
                    for (auto& b : plain[i]) b = uint8_t(rng());
                    data[i] = plain[i];
                    // The pointer stays valid because data has its final size from the start and
                    // data[i] is not resized after this.
                    buffers.push_back(data[i].data());
                }
                c->EncryptChainedEach(buffers, len);
                for (size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(ToHex(data[i]), ToHex(Mode0Reference(*c, plain[i], iv))) << "buffer " << i;
                    // A new copy for each buffer: DecryptChained works from feedback supplied by
                    // the caller, and each buffer was enciphered from the initial vector, not from
                    // where the one before it ended.
                    std::vector<uint8_t> f = iv;
                    c->DecryptChained(data[i].data(), data[i].data(), len, f.data());
                    ASSERT_EQ(ToHex(data[i]), ToHex(plain[i]));
                }
            }
        }
    }
}

// Feedback carries on from one call to the next: two halves enciphered in
// turn equal the whole, as long as the split is on a block boundary.
TEST(CipherMode0, FeedbackCarriesAcrossCalls) {
    for (const auto& make : AllClasses()) {
        auto c = make();
        SCOPED_TRACE(c->ClassName());
        c->InitKey("carry", nullptr);
        int32_t n = c->BlockSize();
        // parts is copied from whole before anything is enciphered, so both start as the same ten
        // blocks.
        std::vector<uint8_t> whole(size_t(10 * n), 0x61), parts = whole;
        // No reset is needed here, since InitKey leaves the feedback at the initial vector.
        c->EncryptBuffer(whole.data(), whole.data(), 10 * n);
        c->ResetFeedback();
        c->EncryptBuffer(parts.data(), parts.data(), 4 * n);
        c->EncryptBuffer(parts.data() + 4 * n, parts.data() + 4 * n, 6 * n);
        EXPECT_EQ(ToHex(whole), ToHex(parts));
        c->ResetFeedback();
        // Split at 3 and 7 blocks, where enciphering was split at 4 and 6, so the result cannot
        // depend on both directions using the same calls.
        c->DecryptBuffer(parts.data(), parts.data(), 3 * n);
        c->DecryptBuffer(parts.data() + 3 * n, parts.data() + 3 * n, 7 * n);
        EXPECT_EQ(ToHex(parts), ToHex(std::vector<uint8_t>(size_t(10 * n), 0x61)));
    }
}

TEST(CipherMode0, UninitialisedCipherRaises) {
    TCipher_Square c;
    uint8_t data[16] = {};
    try {
        c.EncryptBuffer(data, data, 16);
        // Reached just when nothing was thrown. FAIL records the failure and returns from the
        // test, so the catch below does not see it.
        FAIL() << "no exception";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode, 3);
        EXPECT_STREQ(e.what(), "TCipher_Square is not initialized call Init() or InitKey() before.");
    }
    EXPECT_THROW(c.DecryptBuffer(data, data, 16), ECipherException);
    // Keys the cipher and wipes it again, to show that WipeKey returns it to the state in which
    // buffer calls raise, and not merely that a new object does so.
    c.InitKey("x", nullptr);
    c.WipeKey();
    EXPECT_THROW(c.EncryptBuffer(data, data, 16), ECipherException);
}

// --- keying --------------------------------------------------------------------

TEST(CipherKeying, WipeKeyLeavesTheBuiltInInitialVector) {
    // The constructor that takes a text keys the cipher at once, so both flags are set without a
    // call to InitKey.
    TCipher_3TDES c("secret");
    EXPECT_TRUE(c.GetOptionFlag(TCipher::kKeyInitialised));
    EXPECT_TRUE(c.GetOptionFlag(TCipher::kReady));
    c.WipeKey();
    EXPECT_FALSE(c.GetOptionFlag(TCipher::kKeyInitialised));
    EXPECT_FALSE(c.GetOptionFlag(TCipher::kReady));
    // Written out as 3e and not taken from kBuiltInInitialVectorByte, so a change of the stored
    // value makes this test fail.
    std::string builtIn;
    for (int i = 0; i < 24; ++i) builtIn += "3e";
    EXPECT_EQ(ToHex(c.InitialVector(), 24), builtIn);
    EXPECT_EQ(ToHex(c.Feedback(), 24), ToHex(c.InitialVector(), 24));
}

// InitKey keys with the first min(digest size, maximum key length) bytes
// of the key hash digest; given the cipher's own initial vector after a
// wipe, the feedback starts at the built-in initial vector.
TEST(CipherKeying, InitKeyUsesTheDigestPrefixAndTheGivenVector) {
    // keyLength is the smaller of digest size and maximum key length. RIPEMD-128 gives 16 bytes,
    // of which TCipher_1DES takes 8; RIPEMD-256 gives 32, of which Square takes 16; TCipher_3TDES
    // could take 24 but gets the 16 there are.
    struct Row {
        Factory make;
        const THashClass* hash;
        int32_t keyLength;
    };
    const Row rows[] = {{Of<TCipher_Rijndael>(), &THash_RipeMD128::Class, 16},
                        {Of<TCipher_Rijndael>(), &THash_RipeMD256::Class, 32},
                        {Of<TCipher_1DES>(), &THash_RipeMD128::Class, 8},
                        {Of<TCipher_3TDES>(), &THash_RipeMD128::Class, 16},
                        {Of<TCipher_Blowfish>(), &THash_RipeMD256::Class, 32},
                        {Of<TCipher_Twofish>(), &THash_RipeMD256::Class, 32},
                        {Of<TCipher_Square>(), &THash_RipeMD256::Class, 16}};
    for (const auto& r : rows) {
        auto c = r.make();
        SCOPED_TRACE(std::string(c->ClassName()) + " " + std::string(r.hash->Name));
        auto h = r.hash->Create();
        h->HashData("pass", 4);
        h->FinishDigest();
        // The expected cipher, keyed with the digest bytes directly. Matching block output below
        // shows that InitKey picked the same bytes and the same length.
        auto byKey = r.make();
        byKey->Init(h->GetDigest(), r.keyLength, nullptr);

        // Has to come before InitKey, which hashes the text with the class set at that moment.
        c->SetKeyHashClass(r.hash);
        // The vector argument points into the cipher itself, so the outcome depends on what that
        // memory holds when InitKey reads it. The feedback check below expects the built-in bytes.
        c->InitKey("pass", c->InitialVector());
        EXPECT_TRUE(c->GetOptionFlag(TCipher::kKeyInitialised));
        std::vector<uint8_t> builtIn(size_t(c->BlockSize()), TCipher::kBuiltInInitialVectorByte);
        EXPECT_EQ(ToHex(c->Feedback(), builtIn.size()), ToHex(builtIn));
        std::vector<uint8_t> x(size_t(c->BlockSize()), 7), y = x;
        c->EncryptBlock(x.data());
        byKey->EncryptBlock(y.data());
        EXPECT_EQ(ToHex(x), ToHex(y));
        // The digest was enciphered in place: no plain key left in the hash.
        EXPECT_NE(ToHex(c->KeyHash().GetDigest(), size_t(r.hash->DigestSize)),
                  ToHex(h->GetDigest(), size_t(r.hash->DigestSize)));
    }
}

// Without a vector, InitKey's vector is the built-in one enciphered once.
TEST(CipherKeying, NilInitialVectorIsTheBuiltInOneEnciphered) {
    TCipher_Rijndael c("pw");
    // Compared by address: a hash class is identified by its one Class object, and RIPEMD-256 is
    // what a cipher uses when none was set.
    EXPECT_EQ(&c.KeyHashClass(), &THash_RipeMD256::Class);
    uint8_t expected[16];
    std::memset(expected, TCipher::kBuiltInInitialVectorByte, 16);
    // Enciphering with c itself works because the text constructor has already keyed it, and that
    // key is the one its vector was made with.
    c.EncryptBlock(expected);
    EXPECT_EQ(ToHex(c.InitialVector(), 16), ToHex(expected, 16));
    EXPECT_EQ(ToHex(c.Feedback(), 16), ToHex(expected, 16));
}

TEST(CipherKeying, SetKeyHashClassNilMeansRipeMD256) {
    TCipher_Square c;
    c.SetKeyHashClass(&THash_MD4::Class);
    // The hash object follows the class straight away, without a call to InitKey: 16 bytes for MD4
    // here, then 32 once null has brought back RIPEMD-256.
    EXPECT_EQ(c.KeyHash().GetDigestSize(), 16);
    c.SetKeyHashClass(nullptr);
    EXPECT_EQ(&c.KeyHashClass(), &THash_RipeMD256::Class);
    EXPECT_EQ(c.KeyHash().GetDigestSize(), 32);
}

}  // namespace
}  // namespace vrd
