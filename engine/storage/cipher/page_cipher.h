#pragma once
// Page cipher dispatch: enciphers and deciphers the data area of a database
// page (and the password check bytes) with the page cipher id of the file.
//
// Each call behaves as if it made a fresh cipher of the id's class, keyed it
// from the password through the id's key hash with the built-in initial
// vector, ran the buffer through mode 0 and freed it: equal plain data areas
// always give equal stored bytes. Making the key schedule for every page is
// wasted work, so keyed ciphers are kept in a small process-wide cache,
// found by cipher id and the key hash digest of the password; the result is
// byte for byte that of a fresh cipher. Neither the cache nor any cipher
// keeps the password text.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/storage/cipher/cipher_library.h"

namespace vrd {

// The database password and its page cipher id (0 to 7).
struct TVRDPassword {
    std::string Password;
    uint8_t CipherId = 0;
};

inline constexpr int kPageCipherCount = 8;

// The names of the page cipher ids, in id order.
inline constexpr std::array<std::string_view, kPageCipherCount> kPageCipherNames = {
    "Rijndael_128", "Rijndael_256", "DES_Single", "DES_Triple", "Blowfish", "Twofish_128", "Twofish_256", "Square"};

// A cipher of the id's class, keyed from the password the way the page path
// keys it (key hash of the id, the built-in initial vector); nullptr for an
// id outside 0 to 7.
std::unique_ptr<TCipher> MakePageCipher(uint8_t cipherId, std::string_view password);

// Runs size bytes of buffer through the id's cipher in place. True unless
// the cipher failed (the buffer may then be partly processed); an id
// outside 0 to 7 leaves the buffer as it is and gives True.
bool EncryptPageData(uint8_t cipherId, void* buffer, int32_t size, std::string_view password);
bool DecryptPageData(uint8_t cipherId, void* buffer, int32_t size, std::string_view password);

// The keyed cipher the calls above use for the id and password (from the
// same cache), for a caller that runs many pages through one password: an
// open database file asks once instead of working out the password's key
// hash for every page. nullptr for an id outside 0 to 7.
std::shared_ptr<const TCipher> KeyedPageCipher(uint8_t cipherId, std::string_view password);
// The calls above with such a cipher: the same bytes.
bool EncryptPageData(const TCipher& cipher, void* buffer, int32_t size);
// EncryptPageData over several pages' data areas of size bytes at once.
bool EncryptPagesData(const TCipher& cipher, std::span<uint8_t* const> buffers, int32_t size);
bool DecryptPageData(const TCipher& cipher, void* buffer, int32_t size);

}  // namespace vrd
