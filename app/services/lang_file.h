#pragma once
// The dictionary file "lang.lng": 35 (at most 64) phrase lists, each with a
// one-letter description, in the string-list container format below. Plain
// C++ over bytes, no Qt: the reader meets files from outside (imports,
// downloads), so it is fuzzed on its own.
//
// File (integers little-endian, unsigned):
//   byte 0      header length, 8
//   bytes 1-8   "LMDSLL30"
//   4 bytes     N, the number of lists
//   4 × N       file offset of each list record (written; the reader reads
//               the records in sequence and skips them)
//   N records   flags (1 compressed, 2 description, 4 identifier, 8 lines),
//               [description length (1) + description], [identifier (4)],
//               [lines block]
// Lines block: a 4-byte size S and S bytes of lines, each ended by CR LF,
// Windows-1252; or, compressed, a 4-byte total T and chunks of a 4-byte
// size C and one LZRW1/KH piece of C bytes each.
//
// LZRW1/KH piece: byte 0 is 0x40 (compressed) or 0x80 (stored: the rest is
// the text). Then 16-bit control words, high byte first, each governing the
// next 16 items from its most significant bit: bit 0 a literal byte; bit 1
// two bytes b1 b2 with the distance D = b1 × 16 + b2 >> 4: when D is not 0,
// copy (b2 & 15) + 3 bytes from D back in the output; when D is 0, a run of
// (b2 & 15) × 256 + b3 + 16 copies of the byte after b3 (four bytes).
//
// The reader trusts nothing: every count, length and size is checked
// against the bytes present before it is used. On any fault it fails and
// leaves the caller's lists alone. The writer writes every list
// uncompressed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quarvel::langfile {

// One list: its lines (Windows-1252 bytes, without line ends).
struct List {
    std::vector<std::string> Lines;
    std::string Description;
    bool Compressed = false;  // as it was read; the writer never compresses
    bool HasIdentifier = false;
    uint32_t Identifier = 0;
};

constexpr size_t kMaxLists = 64;
// The largest text one compressed piece stands for.
constexpr size_t kMaxPieceText = 32781;

// Reads a file's bytes into lists. False (lists untouched) when the header
// differs, there are more than kMaxLists lists, a record runs past the end
// or a compressed piece is bad.
bool Read(std::span<const uint8_t> bytes, std::vector<List>& lists);

// The file's bytes for the lists. An empty line is written as one blank (and a line end inside a line as a blank),
// so every list keeps one line per entry; a list without lines gets no
// lines block (flags 2 with a description).
std::vector<uint8_t> Write(const std::vector<List>& lists);

// One LZRW1/KH piece decoded; false when it is bad (an unknown method
// byte, an item cut short, a copy from before the start, or more than
// kMaxPieceText bytes of text).
bool DecodePiece(std::span<const uint8_t> piece, std::string& text);

// The lines of a lines block's text: each line ends at CR LF, CR or LF; a
// last line without an end counts too.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace quarvel::langfile
