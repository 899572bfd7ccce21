// vrdtool hash md4|ripemd128|ripemd256 [FILE]
// Prints the lowercase hexadecimal digest of FILE, or of standard input.

#include <cstdio>
#include <string>

#include "engine/storage/cipher/cipher_hash.h"
#include "tools/vrdtool/byte_input.h"
#include "tools/vrdtool/commands.h"

namespace vrdtool {

// Streams the input through the hash class picked by name and prints the digest as hex. The hash
// object must be reset first, then take the chunks in order, and be finished before its digest is
// read.
int CmdHash(const Args& args) {
    if (args.empty() || args.size() > 2) throw UsageError{"expected ALGORITHM [FILE]"};
    const vrd::THashClass* hashClass = nullptr;
    if (args[0] == "md4")
        hashClass = &vrd::THash_MD4::Class;
    else if (args[0] == "ripemd128")
        hashClass = &vrd::THash_RipeMD128::Class;
    else if (args[0] == "ripemd256")
        hashClass = &vrd::THash_RipeMD256::Class;
    else
        throw UsageError{"unknown algorithm '" + args[0] + "' (md4, ripemd128 or ripemd256)"};

    auto hash = hashClass->Create();
    hash->ResetState();
    // HashData takes a signed 32-bit length, so each chunk must be smaller than 2 GiB.
    auto feed = [&](std::string_view chunk) { hash->HashData(chunk.data(), int32_t(chunk.size())); };
    if (args.size() == 2)
        ForEachChunk(OpenForReading(args[1]).get(), "\"" + args[1] + "\"", feed);
    else
        ForEachChunk(stdin, "standard input", feed);
    hash->FinishDigest();

    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The high four bits come first, so each byte gives two digits, leading zero included: 0x0A
    // becomes "0a", from 0x0A >> 4 = 0 and 0x0A & 15 = 10.
    for (int32_t i = 0; i < hash->GetDigestSize(); ++i) {
        hex += digits[hash->GetDigest()[i] >> 4];
        hex += digits[hash->GetDigest()[i] & 15];
    }
    std::printf("%s\n", hex.c_str());
    return 0;
}

}  // namespace vrdtool
