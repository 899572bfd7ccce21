#pragma once
// Stored passwords: salted slow hashes (Argon2id through libsodium's
// crypto_pwhash_str), one self-describing text of at most 128 ASCII
// characters that carries its salt and its costs. The typed password is
// hashed as its UTF-8 bytes.
//
// The costs come from the settings ("Security"/"HashOpsLimit",
// "HashMemLimit" in bytes), libsodium's interactive limits by default; a
// value below libsodium's minimum counts as the minimum. A stored hash made
// with other costs still verifies, and NeedsRehash says that it should be
// stored again.

#include <QString>
#include <cstdint>
#include <string>

namespace quarvel {

class Settings;

struct HashCost {
    uint64_t OpsLimit = 0;
    size_t MemLimit = 0;
    // The costs the settings ask for.
    static HashCost FromSettings(Settings& settings);
    // libsodium's interactive limits.
    static HashCost Interactive();
    // libsodium's smallest limits.
    static HashCost Minimum();
};

// The hash text of password; raises AppError when libsodium cannot make it
// (out of memory).
std::string HashPassword(const QString& password, const HashCost& cost);
// True when stored is an Argon2id hash text.
bool IsPasswordHash(std::string_view stored);
// True when stored is a hash of password.
bool VerifyPasswordHash(std::string_view stored, const QString& password);
// True when stored was made with other costs than cost.
bool NeedsRehash(std::string_view stored, const HashCost& cost);

// length characters drawn by libsodium's generator from the 64 letters,
// digits, "+" and "/" (a proposed password, a reset code).
QString RandomSecret(int length);

}  // namespace quarvel
