// The dictionary file's codec over bytes: the writer's layout, the reader's
// two forms of a lines block and its refusal of damaged files.

#include "app/services/lang_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel::langfile {
namespace {

// Checks the codec on byte vectors in memory, with no file on disk. Well-formed input comes either
// from Write, which makes plain blocks, or from CompressedFile, which assembles a compressed one
// by hand. Read turns such bytes back into lists, and DecodePiece is also tested alone on single
// pieces. Numbers in the format take four bytes, low byte first, and the two small helpers here
// write and read them. The damage tests change single bytes or cut the data, so they depend on the
// exact layout.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    // Each byte is widened before the shift, because shifting a plain int by 24 could run into its
    // sign bit. Nothing checks the range, so four bytes must exist from this position on.
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// A file of one list whose lines block is compressed, made of the pieces.
std::vector<uint8_t> CompressedFile(const std::vector<std::vector<uint8_t>>& pieces) {
    std::vector<uint8_t> out = Bytes({8, 'L', 'M', 'D', 'S', 'L', 'L', '3', '0'});
    PutU32(out, 1);
    // The record's offset: 9 header bytes, 4 for the count and 4 for this single offset make 17.
    PutU32(out, 17);
    // The value is 11. Plain records with lines carry 10, and the extra bit 1 marks the lines
    // block as compressed.
    out.push_back(1 | 2 | 8);
    out.push_back(1);
    out.push_back('S');
    uint32_t total = 0;
    // Every piece is preceded by its own four-byte size, which the block's total includes: pieces
    // of 3 and 7 bytes give 7 + 11 = 18.
    for (const auto& p : pieces) total += 4 + static_cast<uint32_t>(p.size());
    PutU32(out, total);
    for (const auto& p : pieces) {
        PutU32(out, static_cast<uint32_t>(p.size()));
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

std::vector<List> Sample() {
    std::vector<List> lists(35);
    for (size_t n = 0; n < lists.size(); ++n) {
        // Set before the skip below, so list 7 still has the description "S" although it has no
        // lines.
        lists[n].Description = n % 2 ? "S" : "N";
        if (n == 7) continue;  // an empty list
        // Accented letters are single bytes here, not UTF-8, and the third entry is empty to
        // exercise the blank-cell rule.
        lists[n].Lines = {"Gravar " + std::to_string(n), "Informa\xe7\xe3o", "", "\xc9 preciso"};
    }
    return lists;
}

TEST(LangFile, RoundTripOfThirtyFiveListsWithAccentsBlankCellsAndAnEmptyList) {
    const std::vector<List> lists = Sample();
    const std::vector<uint8_t> bytes = Write(lists);
    // The first byte, 8, is the length of the text "LMDSLL30" that follows it.
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 9), std::string("\x08LMDSLL30"));
    ASSERT_EQ(U32At(bytes, 9), 35u);
    // Each offset points at its record's flags: 10 with lines, 2 without.
    for (size_t n = 0; n < 35; ++n) {
        // The offset table starts at byte 13, after the header and the count, with four bytes per
        // list.
        const uint32_t at = U32At(bytes, 13 + 4 * n);
        ASSERT_LT(at, bytes.size());
        EXPECT_EQ(bytes[at], n == 7 ? 2 : 10) << n;
        EXPECT_EQ(bytes[at + 1], 1) << n;
        EXPECT_EQ(bytes[at + 2], lists[n].Description[0]) << n;
    }
    std::vector<List> back;
    ASSERT_TRUE(Read(bytes, back));
    ASSERT_EQ(back.size(), 35u);
    for (size_t n = 0; n < 35; ++n) {
        EXPECT_EQ(back[n].Description, lists[n].Description);
        EXPECT_FALSE(back[n].Compressed);
        std::vector<std::string> expected = lists[n].Lines;
        for (auto& line : expected)
            if (line.empty()) line = " ";  // a blank cell is stored as one blank
        EXPECT_EQ(back[n].Lines, expected) << n;
    }
    // Written again, the file is the same bytes.
    EXPECT_EQ(Write(back), bytes);
}

TEST(LangFile, ALineEndInsideAnEntryCannotShiftTheEntriesAfterIt) {
    std::vector<List> lists(1);
    lists[0].Lines = {"a\r\nb", "c"};
    std::vector<List> back;
    ASSERT_TRUE(Read(Write(lists), back));
    // The CR and the LF each become one blank, hence two blanks. Stored as they were, they would
    // split the entry in two and move "c" from index 1 to 2, out of step with the other lists.
    EXPECT_EQ(back[0].Lines, (std::vector<std::string>{"a  b", "c"}));
}

TEST(LangFile, CompressedPiecesDecodeByTheirItems) {
    struct Case {
        const char* name;
        std::vector<uint8_t> piece;
        std::string text;
    };
    // The first byte selects the method: 0x80 is stored, 0x40 is packed. Packed data has a 16-bit
    // control word, high byte first, before every 16 items, and its top bit belongs to the first
    // item. In the copy case 0x1000 marks the fourth item; its bytes 0x00 0x32 mean distance 3 and
    // length 3 + 2. The copy is longer than its distance, so it must read bytes it has just
    // written. A distance of 0 means a run: in the long one, nibble 1 and byte 4 give 256 + 4 + 16
    // = 276.
    const std::vector<Case> cases = {
        {"stored piece", Bytes({0x80, 'a', 'b', '\r', '\n'}), "ab\r\n"},
        {"literals", Bytes({0x40, 0x00, 0x00, 'x', 'y', 'z'}), "xyz"},
        // "abc" then a copy of 3 + 2 bytes from 3 back: "abcabcab".
        {"copy", Bytes({0x40, 0x10, 0x00, 'a', 'b', 'c', 0x00, 0x32}), "abcabcab"},
        // A run with count field 0: 16 copies.
        {"run of sixteen", Bytes({0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 'q'}), std::string(16, 'q')},
        {"long run", Bytes({0x40, 0x80, 0x00, 0x00, 0x01, 0x04, '-'}), std::string(256 + 4 + 16, '-')},
        // Seventeen literals: the second control word comes right before the
        // seventeenth item.
        {"second control word", Bytes({0x40, 0, 0, 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
                                        'a', 'a', 'a', 'a', 0, 0, 'b'}),
         std::string(16, 'a') + "b"},
    };
    for (const Case& c : cases) {
        std::string text;
        ASSERT_TRUE(DecodePiece(c.piece, text)) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    // Pieces in a file: lines cut across two pieces join.
    std::vector<List> lists;
    // The pieces decode to "Si" and "m\r\nN". Only the joined text is split into lines, so "Sim"
    // comes out whole.
    ASSERT_TRUE(Read(CompressedFile({Bytes({0x80, 'S', 'i'}), Bytes({0x40, 0x00, 0x00, 'm', '\r', '\n', 'N'})}),
                     lists));
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].Compressed);
    EXPECT_EQ(lists[0].Description, "S");
    EXPECT_EQ(lists[0].Lines, (std::vector<std::string>{"Sim", "N"}));
}

TEST(LangFile, BadPiecesAreRefused) {
    // The copy before the start asks for distance 1 while nothing has been decoded yet. In the
    // last case every item is a complete run of 15 * 256 + 255 + 16 = 4111 bytes; nine of them
    // make 36999, so only the decoded size is at fault.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"unknown method", Bytes({0x41, 0, 0, 'a'})},
        {"copy before the start", Bytes({0x40, 0x80, 0x00, 0x00, 0x10})},
        {"copy cut short", Bytes({0x40, 0x40, 0x00, 'a', 0x00})},
        {"run cut short", Bytes({0x40, 0x80, 0x00, 0x00, 0x00, 0x00})},
        {"control word cut short", Bytes({0x40, 0x00})},
        {"run past the largest piece", Bytes({0x40, 0xff, 0xff, 0x00, 0x0f, 0xff, 'x', 0x00, 0x0f, 0xff, 'x', 0x00,
                                              0x0f, 0xff, 'x', 0x00, 0x0f, 0xff, 'x', 0x00, 0x0f, 0xff, 'x', 0x00,
                                              0x0f, 0xff, 'x', 0x00, 0x0f, 0xff, 'x', 0x00, 0x0f, 0xff, 'x', 0x00,
                                              0x0f, 0xff, 'x'})},
    };
    for (const auto& [name, piece] : cases) {
        std::string text;
        EXPECT_FALSE(DecodePiece(piece, text)) << name;
    }
}

TEST(LangFile, DamagedFilesFailAndKeepTheLists) {
    const std::vector<uint8_t> good = Write(Sample());
    // Every change is applied to a fresh copy of the good bytes, so each case carries a single
    // kind of damage.
    auto damaged = [&](auto change) {
        std::vector<uint8_t> b = good;
        change(b);
        return b;
    };
    const size_t firstRecord = U32At(good, 13);
    // The count sits in bytes 9 to 12, so 0xff in byte 12 makes it exceed four billion, and 36
    // asks for one offset more than the table holds. In the first record, flags, length and a
    // one-character description take 3 bytes; 3 further on is the high byte of the lines size. The
    // description case keeps the last record's flags and length but cuts off the character itself.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"another header", damaged([](auto& b) { b[5] = 'X'; })},
        {"header length", damaged([](auto& b) { b[0] = 7; })},
        {"too short", std::vector<uint8_t>(good.begin(), good.begin() + 11)},
        {"65 lists", damaged([](auto& b) { b[9] = 65; })},
        {"a huge count", damaged([](auto& b) { b[12] = 0xff; })},
        {"more lists than records", damaged([](auto& b) { b[9] = 36; })},
        {"a lines size past the end", damaged([&](auto& b) { b[firstRecord + 3 + 3] = 0x7f; })},
        {"a description past the end",
         damaged([&](auto& b) { b.resize(U32At(good, 13 + 4 * 34) + 2); })},
        {"cut in the last record", std::vector<uint8_t>(good.begin(), good.end() - 3)},
        {"a bad compressed piece", CompressedFile({Bytes({0x40, 0x80, 0x00, 0x00, 0x10})})},
        {"a chunk past its block", damaged([](auto& b) {
             b = CompressedFile({Bytes({0x80, 'a'})});
             b[21] = 9;
         })},
    };
    for (const auto& [name, bytes] : cases) {
        std::vector<List> lists(2);
        // Read may replace the caller's lists only once the whole file has proved good. A partial
        // result would change this entry or the count of two.
        lists[1].Lines = {"kept"};
        EXPECT_FALSE(Read(bytes, lists)) << name;
        ASSERT_EQ(lists.size(), 2u) << name;
        EXPECT_EQ(lists[1].Lines, std::vector<std::string>{"kept"}) << name;
    }
}

TEST(LangFile, LinesEndAtCrLfCrOrLfAndALastLineNeedsNoEnd) {
    EXPECT_EQ(SplitLines("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    // A line end closes its line and opens no further one: two ends give "a" and one empty line,
    // not three lines.
    EXPECT_EQ(SplitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_TRUE(SplitLines("").empty());
}

}  // namespace
}  // namespace quarvel::langfile
