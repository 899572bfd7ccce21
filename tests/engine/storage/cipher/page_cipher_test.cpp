/*
 * Runs the page encryption functions over each cipher id below kPageCipherCount and checks the
 * stored bytes against several independent sources. Most tests start from PlainPage, pass a copy
 * through Enciphered and compare hex strings, so a failure prints readable bytes. The expected
 * side comes from the plain input after a round trip, from nettle's AES, from frozen digests, or
 * from a cipher object keyed just for that page. Two tests aim at state that outlives a call: the
 * keyed ciphers kept between pages, and their use by several threads at once. Unknown ids and
 * wrong passwords are covered as cases that report success.
 */
#include "engine/storage/cipher/page_cipher.h"

#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nettle/sha2.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/storage/cipher/cipher_test_util.h"

namespace vrd {
namespace {

using test::ToHex;

// The length is not a multiple of 16: 504 blocks take 8,064 bytes and leave a tail of 8. With
// 8-byte blocks it divides evenly into 1,009 blocks, so one constant covers both endings of a
// page.
constexpr int32_t kDataArea = 8072;  // an 8,112-byte page less its 40-byte header

// Fills a page with a predictable pattern. Because 31 is odd, the pattern repeats only after 256
// bytes, and two seeds that differ modulo 256 give pages that differ in every byte.
std::vector<uint8_t> PlainPage(int32_t size, uint8_t seed = 7) {
    std::vector<uint8_t> page(static_cast<size_t>(size));
    // The cast wraps modulo 256: with seed 7, index 9 gives 286, stored as 30.
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 31 + seed);
    return page;
}

// Takes the data by value, so the in-place encryption works on a copy and the caller's plain page
// stays usable for comparison. A false return is recorded as a test failure, yet the buffer is
// still handed back.
std::vector<uint8_t> Enciphered(uint8_t id, std::vector<uint8_t> data, std::string_view password) {
    EXPECT_TRUE(EncryptPageData(id, data.data(), int32_t(data.size()), password));
    return data;
}

std::string Sha256Hex(const std::vector<uint8_t>& data) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    // Nettle takes the length before the pointer, here and in the digest call.
    sha256_update(&ctx, data.size(), data.data());
    uint8_t d[32];
    sha256_digest(&ctx, 32, d);
    return ToHex(d, 32);
}

// Dereferences the new cipher without a check, so id must be below kPageCipherCount; for id 8
// MakePageCipher returns null.
int32_t BlockSizeOf(uint8_t id) { return MakePageCipher(id, "x")->BlockSize(); }

// The tables are indexed by cipher id. Ids 0 and 1 share a class, as do 5 and 6, and differ only
// in the hash that turns the password into a key, so the class name alone does not identify an id.
TEST(PageCipher, NamesAndClasses) {
    const char* classes[] = {"TCipher_Rijndael", "TCipher_Rijndael", "TCipher_1DES",    "TCipher_3TDES",
                             "TCipher_Blowfish", "TCipher_Twofish",  "TCipher_Twofish", "TCipher_Square"};
    const std::string_view hashes[] = {"THash_RipeMD128", "THash_RipeMD256", "THash_RipeMD128", "THash_RipeMD128",
                                       "THash_RipeMD256", "THash_RipeMD128", "THash_RipeMD256", "THash_RipeMD128"};
    EXPECT_EQ(kPageCipherNames[0], "Rijndael_128");
    EXPECT_EQ(kPageCipherNames[3], "DES_Triple");
    EXPECT_EQ(kPageCipherNames[7], "Square");
    for (uint8_t id = 0; id < kPageCipherCount; ++id) {
        auto c = MakePageCipher(id, "pw");
        EXPECT_STREQ(c->ClassName(), classes[id]);
        EXPECT_EQ(c->KeyHashClass().Name, hashes[id]);
    }
    // 8 is the first id past the tables.
    EXPECT_EQ(MakePageCipher(8, "pw"), nullptr);
}

TEST(PageCipher, RoundTripsAtTheLengthsThatMatter) {
    for (uint8_t id = 0; id < kPageCipherCount; ++id) {
        int32_t n = BlockSizeOf(id);
        // The lengths cover an empty buffer, two that are shorter than a block, exactly one block,
        // whole blocks only, and a real data area, which has a tail when blocks are 16 bytes.
        for (int32_t len : {0, 1, n - 1, n, 256, kDataArea}) {
            SCOPED_TRACE(std::string(kPageCipherNames[id]) + " " + std::to_string(len));
            std::vector<uint8_t> plain = PlainPage(len);
            std::vector<uint8_t> data = Enciphered(id, plain, "hotel");
            // Very short buffers are left out because they can equal their plain text: an empty
            // one must, and a single byte does whenever the pad byte XORed onto it is zero.
            if (len >= 8) {
                EXPECT_NE(ToHex(data), ToHex(plain));
            }
            ASSERT_TRUE(DecryptPageData(id, data.data(), len, "hotel"));
            EXPECT_EQ(ToHex(data), ToHex(plain));
        }
    }
}

// Every page's chaining starts afresh: equal data areas are stored equal,
// also when other pages were processed in between.
TEST(PageCipher, EqualPlainPagesGiveEqualCipherPages) {
    for (uint8_t id = 0; id < kPageCipherCount; ++id) {
        SCOPED_TRACE(kPageCipherNames[id]);
        auto first = Enciphered(id, PlainPage(kDataArea), "hotel");
        // The results of this call and the next are dropped. They exist to move any feedback or
        // cached key that could leak into the last call, first under the same password and then
        // under another.
        Enciphered(id, PlainPage(kDataArea, 99), "hotel");
        Enciphered(id, PlainPage(kDataArea), "other password");
        EXPECT_EQ(ToHex(Enciphered(id, PlainPage(kDataArea), "hotel")), ToHex(first));
        // A change in the first block reaches every block after it.
        auto changed = PlainPage(kDataArea);
        changed[0] ^= 1;
        auto other = Enciphered(id, changed, "hotel");
        // The last 16 bytes are offsets 8,056 to 8,071. With 16-byte blocks they span the second
        // half of the last whole block and the 8-byte tail, so the change must have travelled
        // through both.
        EXPECT_NE(ToHex(other.data() + kDataArea - 16, 16), ToHex(first.data() + kDataArea - 16, 16));
    }
}

// A buffer shorter than a block is only XORed with the encryption of the
// built-in initial vector.
TEST(PageCipher, ShortBufferIsXoredWithTheEncipheredInitialVector) {
    for (uint8_t id = 0; id < kPageCipherCount; ++id) {
        SCOPED_TRACE(kPageCipherNames[id]);
        auto c = MakePageCipher(id, "hotel");
        // Starts as the initial vector, one byte value repeated over a block, and becomes the pad
        // once it is enciphered in place.
        std::vector<uint8_t> pad(static_cast<size_t>(c->BlockSize()), TCipher::kBuiltInInitialVectorByte);
        c->EncryptBlock(pad.data());
        // Five bytes are fewer than the smallest block, so no whole block is processed. The 0x00
        // byte shows the pad byte itself and 0xFF shows its complement.
        std::vector<uint8_t> plain = {0x00, 0xFF, 0x10, 0x20, 0x30};
        auto data = Enciphered(id, plain, "hotel");
        for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(data[i], plain[i] ^ pad[i]);
    }
}

// The page path for id 0 rebuilt from its parts with nettle's AES: key =
// RIPEMD-128 of the password, feedback from the built-in initial vector,
// C = E(P xor F), F := C xor F, tail XORed with E(F).
TEST(PageCipher, Rijndael128PageFromFirstPrinciples) {
    const std::string password = "Quarvel";
    auto h = THash_RipeMD128::Class.Create();
    h->HashData(password.data(), int32_t(password.size()));
    h->FinishDigest();
    aes128_ctx aes;
    // The RIPEMD-128 digest is 16 bytes, exactly the AES-128 key length, so it serves as the key
    // without padding or cutting.
    aes128_set_encrypt_key(&aes, h->GetDigest());
    std::vector<uint8_t> plain = PlainPage(kDataArea), expected = plain;
    uint8_t f[16];
    std::memset(f, TCipher::kBuiltInInitialVectorByte, 16);
    size_t i = 0;
    // Runs 504 times and leaves i at 8,064, where the tail loop takes over.
    for (; i + 16 <= expected.size(); i += 16) {
        for (int k = 0; k < 16; ++k) expected[i + k] ^= f[k];
        aes128_encrypt(&aes, 16, &expected[i], &expected[i]);
        // This must follow the encryption: f still holds the old feedback and expected now holds
        // the cipher block, so the XOR gives the next feedback. Plain CBC would store the cipher
        // block alone and differ from the second block on.
        for (int k = 0; k < 16; ++k) f[k] ^= expected[i + k];
    }
    uint8_t b[16];
    // Nettle takes the destination before the source. The feedback is enciphered into a separate
    // block, which serves as the pad for the tail.
    aes128_encrypt(&aes, 16, b, f);
    // i carries on from the block loop while k counts from 0, so bytes 8,064 to 8,071 use pad
    // bytes 0 to 7.
    for (int k = 0; i < expected.size(); ++i, ++k) expected[i] ^= b[k];
    EXPECT_EQ(ToHex(Enciphered(0, plain, password)), ToHex(expected));
}

// The stored form of every cipher id, computed once and frozen: any change
// here makes existing database files unreadable.
TEST(PageCipher, GoldenCipherPages) {
    // One row per cipher id, in id order. The head shows at a glance whether the first blocks
    // changed, while the digests cover the full length.
    struct Golden {
        const char* head;    // first 24 stored bytes of the data area
        const char* sha256;  // of the whole enciphered data area
        const char* check;   // sha256 of 256 check bytes under the empty password
    };
    const Golden golden[kPageCipherCount] = {
        {"36fab522a8a2d31a127f18a3227b8e790c5244c7e8dcf71a",
         "3375e7cd0cd855ffc50aeba43e52b42ba2fb93f24ec17389935ccd07c83878b0",
         "7a6df600f93df7c1adeb4c1deed7d7d48bd47247b5a24bdff8d8f25c87065816"},
        {"e633dd08b310a999fa3a043e7a7e8d828f5886d395d096ff",
         "0813a288a8a7fe2950ea6e6003f4cbec6d0344712497fb9566623c95e942dcaa",
         "66e7f513bde20af8528c7370b9fe31dc102269dda157a944b583b052be2d7d2c"},
        {"ec4d77974a6073132ac57fc724b4357811d8c6f4c61c43ca",
         "873049ecc5635572e2ba7006564e788636c6909ecf0ef6f24b1e3bbbde4d557b",
         "bc4dfb7cbea448b29f467dc2d22ef998a169f78fa567cf43a71b259a1efba4d8"},
        {"0036cfe440b506923c20da2fda6bea30280f5e53966f1fb2",
         "a749754565c3e61dc350b1623a085a3c3cce0159ce0359fa633761cfefcc4f21",
         "1b30b0a1468eb08cf5bea2d7b8408beb14215fb15259885337304cdedf459f78"},
        {"58022141787d1cde33e0cacc0262c58611e5f0cfcbb778f8",
         "c60bbbce384c13aa4d1cf2bdec6037bde0e038d1b360fab8978c10fca392bbd6",
         "ea307f5f20fd22559f34f72c41266885961ed70bd4fe618fd495471469dd39f8"},
        {"be73ece1e32788d8fae557edeb2e224a15b50dce8c135482",
         "c0882bca30004eb057d596fe262a05085362667ee73fd7989709bda6211357ca",
         "cc21829ba0f93d39f6a08166cd56b2a1dcbc6e69d547de4a110dc761deb05a7b"},
        {"851985314e39ddf7b55ec35d34b24b84c9944baa249ef5e4",
         "1c92d3c5ce087e3cdfecc55a34d71bd7bda170fac12d0a3b96e4bbab78747242",
         "8da0af61a8004aa16107a713d0ff133dd1f366338ad89327153fec311386097c"},
        {"9c25028674db5e29cfd5fdf80a4130089f29500cc27b0142",
         "f9f2834e78d9e656efde66984eada267fb33cc64ecd58128f92b83edd2c1b225",
         "90d8db3c104db79e22ae739ed7537c7874e1dd084e661af5f4a647c814410ac4"},
    };
    for (uint8_t id = 0; id < kPageCipherCount; ++id) {
        SCOPED_TRACE(kPageCipherNames[id]);
        auto page = Enciphered(id, PlainPage(kDataArea), "Quarvel 2024");
        EXPECT_EQ(ToHex(page.data(), 24), golden[id].head);
        EXPECT_EQ(Sha256Hex(page), golden[id].sha256);
        // A second page with another length, seed and password, so a row does not hang on one
        // input. Its 256 bytes are whole blocks for both block sizes and leave no tail.
        auto check = Enciphered(id, PlainPage(256, 1), "");
        EXPECT_EQ(Sha256Hex(check), golden[id].check);
    }
}

// The keyed ciphers the dispatch keeps give exactly what a fresh cipher per
// page gives, also after being pushed out of the cache by other passwords.
TEST(PageCipher, CachedKeysMatchAFreshCipherPerPage) {
    // What it takes to build the cipher of one id by hand: a factory for its class, and the key
    // hash that tells apart ids sharing a class.
    struct Fresh {
        std::unique_ptr<TCipher> (*make)(std::string_view);
        const THashClass* hash;
    };
    // The argument only carries a type; the null pointers passed below are never dereferenced. The
    // type is recovered from the pointer and used to build the right class.
    auto make = [](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        // The unary plus converts the lambda, which captures nothing, into a plain function
        // pointer, the type that Fresh::make has.
        return +[](std::string_view pw) -> std::unique_ptr<TCipher> { return std::make_unique<T>(pw); };
    };
    // The order must follow the cipher ids, since the loop below indexes the table by id.
    const Fresh fresh[kPageCipherCount] = {
        {make((TCipher_Rijndael*)nullptr), &THash_RipeMD128::Class},
        {make((TCipher_Rijndael*)nullptr), &THash_RipeMD256::Class},
        {make((TCipher_1DES*)nullptr), &THash_RipeMD128::Class},
        {make((TCipher_3TDES*)nullptr), &THash_RipeMD128::Class},
        {make((TCipher_Blowfish*)nullptr), &THash_RipeMD256::Class},
        {make((TCipher_Twofish*)nullptr), &THash_RipeMD128::Class},
        {make((TCipher_Twofish*)nullptr), &THash_RipeMD256::Class},
        {make((TCipher_Square*)nullptr), &THash_RipeMD128::Class},
    };
    // With eight ids these six distinct passwords ask for 48 different keys. "a" stands at both
    // ends, so it is asked for again after the others and then once more as the second round
    // begins.
    const std::string passwords[] = {"a", "b", "", "hotel", "weak-71780", std::string(300, 'x'), "a"};
    for (int round = 0; round < 2; ++round) {
        for (const auto& password : passwords) {
            for (uint8_t id = 0; id < kPageCipherCount; ++id) {
                SCOPED_TRACE(std::string(kPageCipherNames[id]) + " " + password.substr(0, 12));
                // The length grows with the id so that each one ends in a tail: id 2 has 1,002
                // bytes, which is 125 blocks of 8 and 2 over, and id 7 has 1,007, which is 62
                // blocks of 16 and 15 over.
                std::vector<uint8_t> plain = PlainPage(1000 + id);
                // Steps of the page path with a cipher made for this page.
                auto c = fresh[id].make(password);
                // The hash class must be set before InitKey, which derives the key again. With the
                // order reversed, ids that share a class would end up with the same key.
                c->SetKeyHashClass(fresh[id].hash);
                c->InitKey(password, c->InitialVector());
                std::vector<uint8_t> expected = plain;
                c->EncryptBuffer(expected.data(), expected.data(), int32_t(expected.size()));
                ASSERT_EQ(ToHex(Enciphered(id, plain, password)), ToHex(expected));
                std::vector<uint8_t> back = expected;
                // Encrypting moved the feedback along the page. Decryption has to start from the
                // initial vector again, or the first block would already come out wrong.
                c->ResetFeedback();
                c->DecryptBuffer(back.data(), back.data(), int32_t(back.size()));
                std::vector<uint8_t> viaDispatch = expected;
                ASSERT_TRUE(DecryptPageData(id, viaDispatch.data(), int32_t(viaDispatch.size()), password));
                ASSERT_EQ(ToHex(viaDispatch), ToHex(back));
                // The keyed cipher an open file asks for once gives the same
                // bytes both ways.
                const std::shared_ptr<const TCipher> keyed = KeyedPageCipher(id, password);
                ASSERT_NE(keyed, nullptr);
                std::vector<uint8_t> viaKeyed = plain;
                // The same const object encrypts and then decrypts with no reset between the
                // calls, unlike the hand-made cipher above.
                ASSERT_TRUE(EncryptPageData(*keyed, viaKeyed.data(), int32_t(viaKeyed.size())));
                ASSERT_EQ(ToHex(viaKeyed), ToHex(expected));
                ASSERT_TRUE(DecryptPageData(*keyed, viaKeyed.data(), int32_t(viaKeyed.size())));
                ASSERT_EQ(ToHex(viaKeyed), ToHex(plain));
            }
        }
    }
}

// An unknown id is not an error for the buffer functions: they return true and change nothing.
// KeyedPageCipher returns null instead, so its callers must check before dereferencing.
TEST(PageCipher, UnknownIdLeavesTheBufferAlone) {
    std::vector<uint8_t> plain = PlainPage(64), data = plain;
    for (int id : {8, 9, 255}) {
        EXPECT_TRUE(EncryptPageData(uint8_t(id), data.data(), 64, "pw"));
        EXPECT_TRUE(DecryptPageData(uint8_t(id), data.data(), 64, "pw"));
        EXPECT_EQ(KeyedPageCipher(uint8_t(id), "pw"), nullptr);
    }
    EXPECT_EQ(ToHex(data), ToHex(plain));
}

// A true return says nothing about the password. Decryption yields other bytes, and a caller has
// to recognise a wrong password by their content.
TEST(PageCipher, WrongPasswordGivesOtherBytesNotAnError) {
    for (uint8_t id = 0; id < kPageCipherCount; ++id) {
        std::vector<uint8_t> plain = PlainPage(kDataArea);
        auto data = Enciphered(id, plain, "right");
        EXPECT_TRUE(DecryptPageData(id, data.data(), kDataArea, "wrong"));
        EXPECT_NE(ToHex(data), ToHex(plain)) << int(id);
    }
}

// Several threads share the keyed ciphers; each page comes out as it does
// alone.
TEST(PageCipher, ThreadsShareKeyedCiphers) {
    std::vector<std::vector<uint8_t>> expected;
    // Computed on the main thread before the others start; from then on the vector is only read,
    // so it needs no lock.
    for (uint8_t id = 0; id < kPageCipherCount; ++id) expected.push_back(Enciphered(id, PlainPage(kDataArea), "t"));
    std::vector<std::thread> threads;
    // One counter per thread, sized up front: no two threads write the same element and the vector
    // never reallocates under them.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop variable changes, and goes away, while the
        // threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Threads begin at neighbouring ids, and the 20 turns take each thread through all
                // eight ids at least twice.
                uint8_t id = uint8_t((t + i) % kPageCipherCount);
                std::vector<uint8_t> page = PlainPage(kDataArea);
                EncryptPageData(id, page.data(), kDataArea, "t");
                if (page != expected[id]) ++mismatches[size_t(t)];
                // The page already holds cipher text here and the result is not examined. Only the
                // request for one more password counts, as it makes the cache take in new keys
                // while other threads use theirs.
                EncryptPageData(id, page.data(), kDataArea, "pw" + std::to_string(i));  // churns the cache
            }
        });
    }
    // The counters may be read only after the joins.
    for (auto& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace vrd
