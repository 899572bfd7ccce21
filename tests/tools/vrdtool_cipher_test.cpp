/*
 * Runs the program at VRDTOOL_PATH with arguments and standard input, then checks exit code,
 * output and error text of its hash, cipher and mime64 commands. Expected cipher bytes come from a
 * fixed hex prefix and from vrd::EncryptPageData, called here on the same data, so tool and engine
 * are held to one result. A wrong command line must end with exit code 2, a file that does not
 * exist with 1. Hex keeps binary mismatches readable, and WriteFile puts input files in a TempDir
 * that lasts for one test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/cipher/page_cipher.h"
#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

using vrd::test::RunTool;

// The loop variable is unsigned so that bytes from 0x80 up do not turn into negative indexes. The
// high half comes first: 0xE3 gives "e3".
std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Binary mode keeps "\n" and "\r\n" exactly as given, which the password file test depends on. The
// temporary stream closes at the end of the statement, so the bytes are in the file before the
// tool starts.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(VrdtoolHash, PrintsTheDigestOfInputOrFile) {
    const std::pair<const char*, const char*> rows[] = {
        {"md4", "a448017aaf21d8525fc10ae87aa6729d\n"},
        {"ripemd128", "c14a12199c66e4ba84636b0f69144c77\n"},
        {"ripemd256", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65\n"},
    };
    vrd::test::TempDir dir;
    WriteFile(dir.File("abc"), "abc");
    for (auto [algorithm, digest] : rows) {
        auto r = RunTool(VRDTOOL_PATH, {"hash", algorithm}, "abc");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, digest);
        EXPECT_EQ(RunTool(VRDTOOL_PATH, {"hash", algorithm, dir.File("abc")}).out, digest);
    }
    // With no input text and no file name, the expected value is the digest of zero bytes.
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"hash", "ripemd128"}).out, "cdf26213a150dc3ecb610f18f6b38b46\n");
}

TEST(VrdtoolHash, Failures) {
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"hash"}).exitCode, 2);
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"hash", "sha1"}).exitCode, 2);
    auto r = RunTool(VRDTOOL_PATH, {"hash", "md4", "/no/such/file"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("/no/such/file"), std::string::npos);
}

// The plain data area of the engine's frozen cipher pages (storage tests).
std::string PlainPage() {
    std::string page(8072, '\0');
    // Since 31 is odd, 256 bytes in a row hold 256 different values: 7, 38, 69 and so on, with
    // index 8 giving 255 and index 9 wrapping to 30. A shifted or swapped block therefore shows
    // up.
    for (size_t i = 0; i < page.size(); ++i) page[i] = char(i * 31 + 7);
    return page;
}

TEST(VrdtoolCipher, EnciphersStandardInputAsOnePage) {
    auto r = RunTool(VRDTOOL_PATH, {"cipher", "encrypt", "--id", "0", "--password", "Quarvel 2024"}, PlainPage());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.out.size(), 8072u);
    // This prefix does not depend on the engine code linked into the test. The loop below would
    // still pass if tool and engine changed together; this line would not.
    EXPECT_EQ(Hex(r.out.substr(0, 24)), "36fab522a8a2d31a127f18a3227b8e790c5244c7e8dcf71a");
    // Each id once, at a length with a partial last block for some of them
    // (every length is covered by the storage tests).
    for (int id = 0; id < vrd::kPageCipherCount; ++id) {
        std::string plain = PlainPage().substr(0, 100), expected = plain;
        // Enciphers in place, so expected starts as a copy and plain stays intact for the tool's
        // input. 100 bytes leave 4 over after blocks of 8 or 16.
        vrd::EncryptPageData(uint8_t(id), expected.data(), int32_t(expected.size()), "pw");
        auto enc =
            RunTool(VRDTOOL_PATH, {"cipher", "encrypt", "--id", std::to_string(id), "--password", "pw"}, plain);
        EXPECT_EQ(enc.exitCode, 0) << enc.err;
        EXPECT_EQ(Hex(enc.out), Hex(expected)) << id;
    }
}

TEST(VrdtoolCipher, DeciphersStandardInputAsOnePage) {
    for (int id = 0; id < vrd::kPageCipherCount; ++id) {
        std::string plain = PlainPage().substr(0, 100), enciphered = plain;
        // The engine enciphers and the tool deciphers, so an error the tool made the same way in
        // both directions could not cancel itself out.
        vrd::EncryptPageData(uint8_t(id), enciphered.data(), int32_t(enciphered.size()), "pw");
        auto dec =
            RunTool(VRDTOOL_PATH, {"cipher", "decrypt", "--id", std::to_string(id), "--password", "pw"}, enciphered);
        EXPECT_EQ(dec.exitCode, 0) << dec.err;
        EXPECT_EQ(Hex(dec.out), Hex(plain)) << id;
    }
}

// The password reaches the engine as Windows-1252 text, from the argument or
// from a file whose final line break is not part of it.
TEST(VrdtoolCipher, PasswordBecomesEngineText) {
    vrd::test::TempDir dir;
    WriteFile(dir.File("lf"), "S\xC3\xA3o \xE2\x82\xAC\n");
    WriteFile(dir.File("crlf"), "S\xC3\xA3o \xE2\x82\xAC\r\n");
    WriteFile(dir.File("bare"), "S\xC3\xA3o \xE2\x82\xAC");
    std::string expected = PlainPage();
    // The same five characters in Windows-1252: the UTF-8 pair C3 A3 becomes E3, and the three
    // bytes E2 82 AC become 80.
    vrd::EncryptPageData(4, expected.data(), int32_t(expected.size()), "S\xE3o \x80");
    auto viaArg = RunTool(VRDTOOL_PATH, {"cipher", "encrypt", "--id", "4", "--password", "S\xC3\xA3o \xE2\x82\xAC"},
                          PlainPage());
    EXPECT_EQ(Hex(viaArg.out), Hex(expected));
    for (const char* name : {"lf", "crlf", "bare"}) {
        auto viaFile =
            RunTool(VRDTOOL_PATH, {"cipher", "encrypt", "--id", "4", "--password-file", dir.File(name)}, PlainPage());
        EXPECT_EQ(Hex(viaFile.out), Hex(expected)) << name;
    }
}

TEST(VrdtoolCipher, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"cipher", "--id", "0", "--password", "x"},
        {"cipher", "encrypt", "--password", "x"},
        {"cipher", "encrypt", "--id", "0"},
        {"cipher", "encrypt", "--id", "8", "--password", "x"},
        {"cipher", "encrypt", "--id", "-1", "--password", "x"},
        {"cipher", "encrypt", "--id", "0", "--password", "x", "--password-file", "f"},
        {"cipher", "encrypt", "--id", "0", "--password"},
        {"cipher", "encrypt", "decrypt", "--id", "0", "--password", "x"},
        {"cipher", "encrypt", "--id", "0", "--password", "\xE2\x9C\x93"},  // no Windows-1252 form
    };
    for (const auto& args : cases) {
        auto r = RunTool(VRDTOOL_PATH, args, "data");
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_EQ(r.out, "");
    }
    auto r = RunTool(VRDTOOL_PATH, {"cipher", "encrypt", "--id", "0", "--password-file", "/no/such/file"}, "data");
    EXPECT_EQ(r.exitCode, 1);
}

TEST(VrdtoolMime64, EncodesOneLineAndDecodesLeniently) {
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"mime64", "encode"}, "foobar").out, "Zm9vYmFy\n");
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"mime64", "encode"}, "").out, "\n");
    // "Zm9v" gives "foo" and "YmE" gives "ba", although a line break splits the text and the
    // closing "=" is left out.
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"mime64", "decode"}, "Zm9v\r\nYmE\n").out, "fooba");
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    std::string text = RunTool(VRDTOOL_PATH, {"mime64", "encode"}, all).out;
    // 256 bytes make 344 characters, and the first line break must be the last character, so long
    // output is not wrapped.
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"mime64", "decode"}, text).out, all);
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"mime64"}).exitCode, 2);
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"mime64", "both"}).exitCode, 2);
}

}  // namespace
