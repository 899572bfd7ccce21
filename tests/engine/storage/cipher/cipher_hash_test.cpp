/*
 * Checks the MD4, RIPEMD-128 and RIPEMD-256 digest classes through their THashClass objects, which
 * create the hash instances. Digest is the one-shot path: create, hash the whole message, finish,
 * read the result as hex. PublishedVectors ties that path to known answers, and the later tests
 * then use it as the expected value for input fed in pieces and for an instance that is reset and
 * used again. MD4 is also compared with nettle, so its padding has a second, independent check.
 */
#include "engine/storage/cipher/cipher_hash.h"

#include <gtest/gtest.h>
#include <nettle/md4.h>

#include <random>
#include <string>

#include "tests/engine/storage/cipher/cipher_test_util.h"

namespace vrd {
namespace {

using test::ToHex;

// A fresh instance for each call, so no state passes between messages. FinishDigest has to come
// before GetDigest, since it completes the padding and the last block.
std::string Digest(const THashClass& c, std::string_view message) {
    auto h = c.Create();
    h->HashData(message.data(), int32_t(message.size()));
    h->FinishDigest();
    return ToHex(h->GetDigest(), size_t(h->GetDigestSize()));
}

// Expected digests are lower-case hex, as ToHex writes them. A null md4 means there is no MD4
// value for that message.
struct Vector {
    std::string message;
    const char* md4;
    const char* ripemd128;
    const char* ripemd256;
};

// RFC 1320 (MD4) and the RIPEMD authors' test messages.
const std::string kMillionA(1000000, 'a');
const Vector kVectors[] = {
    {"", "31d6cfe0d16ae931b73c59d7e0c089c0", "cdf26213a150dc3ecb610f18f6b38b46",
     "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
    {"a", "bde52cb31de33e46245e05fbdbd6fb24", "86be7afa339d0fc7cfc785e72f578d33",
     "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
    {"abc", "a448017aaf21d8525fc10ae87aa6729d", "c14a12199c66e4ba84636b0f69144c77",
     "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
    {"message digest", "d9130a8164549fe818874806e1c7014b", "9e327b3d6e523062afc1132d7df9d1b8",
     "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
    {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9", "fd2aa607f71dc8f510714922b371834e",
     "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", nullptr, "a1aa0689d0fafa2ddc22e88b49133a06",
     "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4",
     "d1e959eb179c911faea4624c60c5c702", "5740a408ac16b720b84424ae931cbb1fe363d1d0bf4017f1a89f7ea6de77a0b8"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "e33b4ddc9c38f2199c3e7b164fcc0536", "3f45ef194732c2dbb2c4a2c769795fa3",
     "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
    {kMillionA, nullptr, "4a7f5723f954eba1216c9d8f6320431f",
     "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978"},
};

TEST(CipherHash, PublishedVectors) {
    for (const auto& v : kVectors) {
        // Cut to 40 characters so that a failure on the million-letter message does not print all
        // of it.
        SCOPED_TRACE(v.message.substr(0, 40));
        if (v.md4) {
            EXPECT_EQ(Digest(THash_MD4::Class, v.message), v.md4);
        }
        EXPECT_EQ(Digest(THash_RipeMD128::Class, v.message), v.ripemd128);
        EXPECT_EQ(Digest(THash_RipeMD256::Class, v.message), v.ripemd256);
    }
}

TEST(CipherHash, ClassConstants) {
    EXPECT_EQ(THash_MD4::Class.DigestSize, 16);
    EXPECT_EQ(THash_RipeMD128::Class.DigestSize, 16);
    EXPECT_EQ(THash_RipeMD256::Class.DigestSize, 32);
    // The instance must report the same size as its class, because the tests below read GetDigest
    // with the class's DigestSize.
    EXPECT_EQ(THash_RipeMD256::Class.Create()->GetDigestSize(), 32);
}

// Input fed in pieces of any size gives the digest of the whole, for every
// length around the 56- and 64-byte padding boundaries; MD4 agrees with
// nettle's.
TEST(CipherHash, PiecewiseInputAndPaddingBoundaries) {
    // A fixed seed gives the same bytes and the same piece sizes on each run, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    std::string data(300, '\0');
    for (char& c : data) c = char(rng());
    for (size_t len = 0; len <= data.size(); ++len) {
        SCOPED_TRACE(len);
        std::string_view msg(data.data(), len);
        md4_ctx ref;
        md4_init(&ref);
        md4_update(&ref, len, reinterpret_cast<const uint8_t*>(msg.data()));
        uint8_t refDigest[16];
        md4_digest(&ref, 16, refDigest);
        ASSERT_EQ(Digest(THash_MD4::Class, msg), ToHex(refDigest, 16));
        for (const THashClass* c : {&THash_MD4::Class, &THash_RipeMD128::Class, &THash_RipeMD256::Class}) {
            auto h = c->Create();
            for (size_t pos = 0; pos < len;) {
                // The remainder gives 0 to 69, so some pieces are empty and must leave the state
                // alone, while those over 64 bytes complete at least one block within a single
                // call.
                size_t piece = std::min<size_t>(len - pos, rng() % 70);
                h->HashData(msg.data() + pos, int32_t(piece));
                pos += piece;
            }
            h->FinishDigest();
            ASSERT_EQ(ToHex(h->GetDigest(), size_t(c->DigestSize)), Digest(*c, msg)) << c->Name;
        }
    }
}

TEST(CipherHash, ResetStateStartsAgain) {
    for (const THashClass* c : {&THash_MD4::Class, &THash_RipeMD128::Class, &THash_RipeMD256::Class}) {
        auto h = c->Create();
        h->HashData("something else", 14);
        h->FinishDigest();
        // Comes after FinishDigest on purpose: a byte count or buffered data left from the first
        // message would change the padding of the second.
        h->ResetState();
        h->HashData("abc", 3);
        h->FinishDigest();
        EXPECT_EQ(ToHex(h->GetDigest(), size_t(c->DigestSize)), Digest(*c, "abc")) << c->Name;
    }
}

}  // namespace
}  // namespace vrd
