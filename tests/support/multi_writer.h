#pragma once
// The multi-writer kill workload, shared by its test and by the engine
// helper's writer mode: several processes commit transactions to one file
// at once, and each is killed at a call of its own while the others go on.
//
// Two tables: W holds each writer's rows, their MEMO values long enough to
// span several BLOB pages (a few are short, kept in the record), and C one
// counter row per writer, raised by every transaction of that writer. A
// writer changes only its own rows, so what the file must hold of it
// follows from its acknowledged commits alone.

#include <cstdint>
#include <string>

namespace vrd::test {

inline const char* const kMultiWriterSchema =
    "CREATE TABLE W (ID INTEGER, WR INTEGER, VER INTEGER, M MEMO, PRIMARY KEY (ID));\n"
    "CREATE TABLE C (WR INTEGER, N INTEGER, PRIMARY KEY (WR));\n";

// The MEMO value of row id at version ver: its length (mostly between one
// and six pages of 4 KiB, a tenth of them under 300 bytes) and its bytes
// follow from the two numbers, so a value that belongs to another row or
// version shows.
inline std::string MultiWriterMemo(int64_t id, int64_t ver) {
    uint64_t x = uint64_t(id) * 0x9E3779B97F4A7C15ull ^ uint64_t(ver) * 0xC2B2AE3D27D4EB4Full;
    auto next = [&] {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        return x;
    };
    const uint64_t pick = next();
    const size_t length = pick % 10 == 0 ? 20 + pick / 10 % 250 : 4096 + pick / 10 % (5 * 4096);
    std::string text = std::to_string(id) + "/" + std::to_string(ver) + ":";
    text.reserve(length);
    while (text.size() < length) text += char('a' + next() % 26);
    text.resize(length);
    return text;
}

}  // namespace vrd::test
