/*
 * Tests the Base64 codec, the lookup of text formats by number, and the conversions built on that
 * lookup. Calls on mime go straight to the codec, whose decoder skips characters it does not know.
 * BinaryToFormat and FormatToBinary choose the format by number, and FormatToBinary refuses text
 * that the decoder would accept. Failures are compared by their exact message through MessageOf.
 */
#include "engine/storage/cipher/cipher_text_formats.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace vrd {
namespace {

// Bound while static objects are initialised, so Instance() has to work before main starts. The
// tests share this one const object.
const TStringFormat_MIME64& mime = TStringFormat_MIME64::Instance();

// RFC 4648 section 10 (the Base64 of RFC 2045).
TEST(Mime64, EncodesTheRfcVectors) {
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, text] : rows) {
        EXPECT_EQ(mime.EncodeText(plain), text);
        EXPECT_EQ(mime.DecodeText(text), plain);
    }
    // The bits regroup as 62, 63, 60 and 0, which are '+', '/', '8' and 'A', so both symbols of
    // the table are covered. The explicit length keeps the zero byte in the string.
    EXPECT_EQ(mime.EncodeText(std::string("\xFB\xFF\x00", 3)), "+/8A");
}

TEST(Mime64, RoundTripsEveryLengthWithoutLineBreaks) {
    std::mt19937 rng(11);
    for (size_t len = 0; len < 200; ++len) {
        std::string bytes(len, '\0');
        for (char& c : bytes) c = char(rng());
        std::string text = mime.EncodeText(bytes);
        // Each group of up to 3 bytes becomes 4 characters: 4 bytes give (4 + 2) / 3 * 4 = 8, and
        // 0 bytes give 0.
        ASSERT_EQ(text.size(), (len + 2) / 3 * 4);
        ASSERT_EQ(text.find_first_of("\r\n"), std::string::npos);
        ASSERT_EQ(mime.DecodeText(text), bytes) << len;
    }
}

// Missing pad characters are supplied, and characters outside the table
// (blanks, line breaks, anything else) are skipped without adding bytes.
TEST(Mime64, DecodesLeniently) {
    const std::pair<const char*, const char*> rows[] = {
        {"Zg", "f"},
        {"Zm8", "fo"},
        {"Zm9vYg", "foob"},
        {"Zm9v\r\nYmFy\r\n", "foobar"},
        {"Zm9v YmE=\n", "fooba"},
        {"  Z m\t9 v  ", "foo"},
        {"\r\n\r\n\r\n", ""},
        {"!!Zg==??", "f"},
        {"Zm9vYmFy\r\n\r\n\r\n\r\n", "foobar"},
    };
    for (auto [text, plain] : rows) EXPECT_EQ(mime.DecodeText(text), plain) << text;
    // Pad characters in the middle lower the expected output: the bytes of
    // a group that comes after them only fill what is left.
    EXPECT_EQ(mime.DecodeText("QQ==QUJD"), std::string("A\0\0A", 4));
    // Pads with no data give an empty result, and a whole group of extra pads after QUJD takes
    // nothing away from its three bytes.
    EXPECT_EQ(mime.DecodeText("===="), "");
    EXPECT_EQ(mime.DecodeText("QUJD===="), "ABC");
}

TEST(TextFormats, RegistryFindsFormatsById) {
    EXPECT_EQ(FindTextFormat(-1), &TStringFormat_MIME64::Instance());
    // Two numbers lead to the same object: -1 acts as the default and 4196 is the format's own
    // number.
    EXPECT_EQ(FindTextFormat(4196), &TStringFormat_MIME64::Instance());
    EXPECT_EQ(FindTextFormat(1), &TStringFormat::Instance());
    EXPECT_EQ(FindTextFormat(16), &TStringFormat_HEX::Instance());
    EXPECT_EQ(FindTextFormat(1016), &TStringFormat_HEXL::Instance());
    EXPECT_EQ(FindTextFormat(21845), &TStringFormat_UU::Instance());
    EXPECT_EQ(FindTextFormat(22616), &TStringFormat_XX::Instance());
    // An unknown number gives null without raising, so a caller must test the result before using
    // it. The conversions below raise for such a number instead.
    EXPECT_EQ(FindTextFormat(17), nullptr);
    EXPECT_EQ(FindTextFormat(4196)->GetFormatName(), "MIME Base 64");
    EXPECT_EQ(FindTextFormat(1)->GetFormatName(), "copy Input to Output");
    EXPECT_EQ(FindTextFormat(22616)->GetFormatName(), "XX Coding");
}

// Returns "(none)" when f does not throw, so a missing exception shows up as a text mismatch.
// Exceptions not derived from rtl::Exception pass through and fail the test.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const rtl::Exception& e) {
        return e.what();
    }
    return "(none)";
}

TEST(TextFormats, ValidatingConversions) {
    EXPECT_EQ(BinaryToFormat("foo", 3, 4196), "Zm9v");
    EXPECT_EQ(BinaryToFormat("foo\0bar", -1, -1), "Zm9v");  // up to the zero byte
    EXPECT_EQ(BinaryToFormat("foo", 3, 1), "foo");
    EXPECT_EQ(BinaryToFormat("foo", 0, 4196), "");
    // Format 0 gives an empty result and no error, unlike an unknown number such as 99. A null
    // pointer also gives an empty result, even with a length of 3.
    EXPECT_EQ(BinaryToFormat("foo", 3, 0), "");
    EXPECT_EQ(BinaryToFormat(nullptr, 3, 4196), "");
    EXPECT_EQ(FormatToBinary("Zm9v", 4, 4196), "foo");
    EXPECT_EQ(FormatToBinary("Zm9v", 0, 4196), "");
    EXPECT_EQ(MessageOf([] { BinaryToFormat("foo", 3, 99); }), "String Format \"99\" not exists.");
    EXPECT_EQ(MessageOf([] { FormatToBinary("Zm9v", 4, -7); }), "String Format \"-7\" not exists.");
    // The lenient decoder skips a blank; the validating conversion refuses it.
    EXPECT_EQ(mime.DecodeText("Zm9v YmFy"), "foobar");
    EXPECT_EQ(MessageOf([] { FormatToBinary("Zm9v YmFy", 9, 4196); }), "Input is not an valid MIME Base 64 Format.");
    // Line breaks are refused as well, so Base64 wrapped over several lines has to go through
    // DecodeText.
    EXPECT_THROW(FormatToBinary("Zm9v\n", 5, 4196), EStringFormat);
    EXPECT_TRUE(mime.IsValidText("Zm9v==", 1));
    // With 0 as the second argument the text passes although it contains blanks, which
    // FormatToBinary refuses above.
    EXPECT_TRUE(mime.IsValidText("any text at all", 0));
}

TEST(TextFormats, FormatsWithoutACharacterTableRaise) {
    EXPECT_EQ(MessageOf([] { BinaryToFormat("ab", 2, 16); }), "Not Implemented 2");
    EXPECT_EQ(MessageOf([] { FormatToBinary("ab", 2, 16); }), "Not Implemented 2");
    EXPECT_EQ(MessageOf([] { BinaryToFormat("ab", 2, 1016); }), "Not implemented 3");
    EXPECT_EQ(MessageOf([] { FormatToBinary("ab", 2, 21845); }), "Not implemented 5");
    EXPECT_EQ(MessageOf([] { BinaryToFormat("ab", 2, 22616); }), "Not implemented 6");
    // An empty input never reaches the format.
    EXPECT_EQ(BinaryToFormat("", 0, 16), "");
    EXPECT_EQ(FormatToBinary("", 0, 16), "");
}

}  // namespace
}  // namespace vrd
