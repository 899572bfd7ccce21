// vrdtool create, checked from outside: the bytes of the new file read by
// the layout of the file format alone (header, cipher block, lock block,
// page headers, maps and system files), for the defaults, every cipher, other
// page sizes and a sessions file of two pages; and its usage errors.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/blob/compression.h"
#include "engine/storage/cipher/page_cipher.h"
#include "engine/storage/file/page_crc.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

using vrd::test::RunTool;

// Stream buffer iterators copy raw bytes and skip no white space. A file that cannot be opened
// gives an empty vector, which the size check in the layout test catches.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Copies the bytes because many fields lie at unaligned offsets, such as the int32 at 30. The
// value is read in the byte order of the host, so the expected numbers hold on a little-endian
// machine. The caller must make sure that the whole field lies inside the vector.
template <typename T>
T Le(const std::vector<uint8_t>& b, size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

struct Case {
    // Also becomes part of the file name, so it has to differ between cases: create refuses a file
    // that exists.
    std::string name;
    std::vector<std::string> args;
    int pageSize;
    int extent;
    int connections;
    // Empty means a file that is not encrypted.
    std::string password;
    // The expected cipher ID. It is -1 for a plain file, where the checks expect 0 instead and do
    // not use this value.
    int cipher;
    // The checks use just the number of entries, to place the session pages in the expected order.
    std::vector<int> sessionPages;
    // Page number of the table list, which is also the last used page: it follows the session
    // pages, so it is 4 after one of them and 5 after two.
    int tableList;
};

TEST(VrdtoolCreate, NewFilesMatchTheFileLayout) {
    // 8063 connections is the case with two session pages. A page of 8112 bytes has 8072 after its
    // 40 byte header, and the sessions fields read below at offsets 0, 1 and 5 take 9, which
    // leaves exactly 8063. The file is still expected to use pages 3 and 4.
    std::vector<Case> cases = {
        {"defaults", {}, 8112, 8, 500, "", -1, {3}, 4},
        {"4096 pages, 16 per extent", {"--page-size", "4096", "--extent", "16"}, 4096, 16, 500, "", -1, {3}, 4},
        {"8063 connections", {"--max-connections", "8063"}, 8112, 8, 8063, "", -1, {3, 4}, 5},
        {"password without cipher", {"--password", "sem cifra"}, 8112, 8, 500, "sem cifra", 0, {3}, 4},
    };
    for (int id = 0; id < 8; ++id)
        cases.push_back({"cipher " + std::to_string(id),
                         {"--cipher", std::to_string(id), "--password", "senha " + std::to_string(id)},
                         8112, 8, 500, "senha " + std::to_string(id), id, {3}, 4});

    vrd::test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("db " + c.name);
        std::vector<std::string> args{"create", path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunTool(VRDTOOL_PATH, args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");

        const auto f = ReadFile(path);
        // The fixed part ends at 380, after the int32 at 376, and the pages start there. This must
        // stop the test, since the reads below do not check their offsets.
        ASSERT_GE(f.size(), 380u);
        // Main header.
        EXPECT_EQ(std::string(f.begin(), f.begin() + 16), "VERDANILDATABASE");
        // Each block starts with its own length, which leads to the next one: 76 bytes of main
        // header, 280 from offset 76, then 20 from offset 356, which ends at 376 where
        // NextObjectID lies.
        EXPECT_EQ(Le<int16_t>(f, 16), 76);
        const uint8_t version[8] = {0, 0, 0, 0, 0, 0, 0x1E, 0x40};
        EXPECT_EQ(std::memcmp(f.data() + 18, version, 8), 0);
        EXPECT_EQ(Le<uint16_t>(f, 26), c.pageSize);
        EXPECT_EQ(Le<uint16_t>(f, 28), c.extent);
        const int32_t total = Le<int32_t>(f, 30);
        EXPECT_EQ(Le<int32_t>(f, 34), c.tableList) << "last used page";
        if (c.tableList == 4) {
            // Pages 0 to 4 are used and page 5 is free, so the total is one more than the last
            // used page number plus one. With 8112 byte pages the file has 380 + 6 * 8112 = 49052
            // bytes.
            EXPECT_EQ(total, 6);
        }
        EXPECT_EQ(Le<int32_t>(f, 38), 1) << "change counter";
        EXPECT_EQ(f[42], 2) << "commit state";
        const bool encrypted = !c.password.empty();
        // Cipher 0 leaves the same ID byte as no cipher at all, so this flag is what tells an
        // encrypted file from a plain one.
        EXPECT_EQ(f[43], encrypted ? 0xFF : 0);
        EXPECT_EQ(f.size(), size_t(380 + int64_t(total) * c.pageSize));
        // Cipher block: the check bytes decipher to their CRC.
        EXPECT_EQ(Le<int16_t>(f, 76), 280);
        EXPECT_EQ(f[78], encrypted ? c.cipher : 0);
        std::vector<uint8_t> check(f.begin() + 80, f.begin() + 336);
        if (encrypted) {
            // The CRC at 336 covers the plain bytes, so the 256 bytes from offset 80 have to be
            // deciphered before the comparison.
            vrd::DecryptPageData(uint8_t(c.cipher), check.data(), 256, c.password);
            for (uint8_t b : check) ASSERT_LE(b, 254);
            EXPECT_EQ(vrd::CalculateCRC32(0, check.data(), 256), Le<uint32_t>(f, 336));
        } else {
            EXPECT_EQ(check, std::vector<uint8_t>(256, 0));
            EXPECT_EQ(Le<uint32_t>(f, 336), 0u);
        }
        // Lock block and NextObjectID.
        EXPECT_EQ(Le<int16_t>(f, 356), 20);
        EXPECT_EQ(Le<int32_t>(f, 376), 0);

        // Pages: types, links, ciphers; the data of the enciphered ones
        // deciphered and checked against their CRC.
        std::vector<int> types{3, 2, 4};
        for (size_t i = 0; i < c.sessionPages.size(); ++i) types.push_back(5);
        types.push_back(6);
        // The 64-bit product keeps the offset from overflowing an int. Page 2 of a file with 8112
        // byte pages starts at 380 + 16224 = 16604.
        auto page = [&](int k) { return size_t(380 + int64_t(k) * c.pageSize); };
        for (int k = 0; k < int(types.size()); ++k) {
            SCOPED_TRACE("page " + std::to_string(k));
            const size_t at = page(k);
            EXPECT_EQ(std::string(f.begin() + long(at), f.begin() + long(at) + 4), "VRDP");
            EXPECT_EQ(Le<uint16_t>(f, at + 8), types[size_t(k)]);
            // A link is expected just where another session page follows: with pages 3 and 4, page
            // 3 holds 4 and page 4 holds -1, as do the pages of other types.
            const bool sessionPage = types[size_t(k)] == 5 && k + 1 < int(types.size()) && types[size_t(k) + 1] == 5;
            EXPECT_EQ(Le<int32_t>(f, at + 10), sessionPage ? k + 1 : -1);
            // Even in an encrypted file the pages of types 3, 2 and 5 stay plain; the system
            // directory and the table list are enciphered.
            const bool enciphered = encrypted && (types[size_t(k)] == 4 || types[size_t(k)] == 6);
            EXPECT_EQ(f[at + 20], enciphered ? c.cipher : 0);
        }
        // Returns what follows the 40 byte page header, deciphered where needed. Pages 2 and
        // c.tableList are the ones of types 4 and 6. Their CRC is checked in here, so it is tested
        // only for pages that the code below asks for.
        auto data = [&](int k) {
            std::vector<uint8_t> d(f.begin() + long(page(k)) + 40, f.begin() + long(page(k)) + c.pageSize);
            if (encrypted && (k == 2 || k == c.tableList)) {
                vrd::DecryptPageData(uint8_t(c.cipher), d.data(), int32_t(d.size()), c.password);
                // The stored value depends on the page number as well as on the plain data, so
                // correct data on the wrong page would not match.
                EXPECT_EQ(vrd::PlacedPageCrc(vrd::CalculateCRC32(0, d.data(), int64_t(d.size())), k),
                          Le<uint32_t>(f, page(k) + 14))
                    << k;
            }
            return d;
        };
        // The PFS bits: pages 0 to the table list used, the next one free.
        const auto pfs = data(0);
        // Bits count from the lowest of each byte. With the table list at page 4, bits 0 to 4 of
        // the first byte are set and bit 5 is clear.
        for (int k = 0; k <= c.tableList + 1; ++k)
            EXPECT_EQ((pfs[size_t(k / 8)] >> (k % 8)) & 1, k <= c.tableList ? 1 : 0) << "PFS bit " << k;
        // System directory: kind 2 at page 3, kind 1 at the table list.
        const auto directory = data(2);
        EXPECT_EQ(directory[0], 10);
        EXPECT_EQ(Le<int32_t>(directory, 1), 10);
        EXPECT_EQ(Le<int32_t>(directory, 5), 10);
        EXPECT_EQ(directory[9], 0);
        // Entries are five bytes long, a kind byte and an int32 page number, so the first starts
        // at 10 and the second at 15.
        EXPECT_EQ(directory[10], 2);
        EXPECT_EQ(Le<int32_t>(directory, 11), 3);
        EXPECT_EQ(directory[15], 1);
        EXPECT_EQ(Le<int32_t>(directory, 16), c.tableList);
        // Sessions file: its size, plain zero slot bytes; table list: empty.
        const auto sessions = data(3);
        EXPECT_EQ(sessions[0], 10);
        EXPECT_EQ(Le<int32_t>(sessions, 1), c.connections);
        EXPECT_EQ(Le<int32_t>(sessions, 5), 0);
        EXPECT_EQ(sessions[50], 0);
        const auto tables = data(c.tableList);
        EXPECT_EQ(tables[0], 10);
        EXPECT_EQ(Le<int32_t>(tables, 1), 0);
    }
}

TEST(VrdtoolCreate, RefusesBadArgumentsAndKeepsExistingFiles) {
    vrd::test::TempDir dir;
    const std::string path = dir.File("db");
    ASSERT_EQ(RunTool(VRDTOOL_PATH, {"create", path}).exitCode, 0);
    const auto before = ReadFile(path);
    // An existing file without --replace counts as a usage error too, like a cipher without a
    // password. The numbers lie just outside what is accepted, and 65536 would not fit the 16-bit
    // page size field. The password file does exist, so its case fails for naming two sources.
    const std::vector<std::vector<std::string>> usage = {
        {"create", path},
        {"create"},
        {"create", dir.File("x"), "--cipher", "3"},
        {"create", dir.File("x"), "--cipher", "8", "--password", "p"},
        {"create", dir.File("x"), "--page-size", "1023"},
        {"create", dir.File("x"), "--page-size", "65536"},
        {"create", dir.File("x"), "--extent", "0"},
        {"create", dir.File("x"), "--extent", "1025"},
        {"create", dir.File("x"), "--max-connections", "0"},
        {"create", dir.File("x"), "--password", "a", "--password-file", path},
        {"create", dir.File("x"), "--bogus"},
    };
    for (const auto& args : usage) {
        const auto r = RunTool(VRDTOOL_PATH, args);
        EXPECT_EQ(r.exitCode, 2) << args.back() << ": " << r.err;
    }
    EXPECT_EQ(ReadFile(path), before) << "the existing file is untouched";
    // A refused command must not leave a new or half-written file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("x")));

    // --replace makes a new file, unless another process has it open.
    std::ofstream(dir.File("pw"), std::ios::binary) << "segredo\n";
    auto r = RunTool(VRDTOOL_PATH, {"create", path, "--replace", "--password-file", dir.File("pw")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The first file was made without a password, so this flag shows that the file was really
    // replaced by an encrypted one.
    EXPECT_EQ(ReadFile(path)[43], 0xFF);
    vrd::test::ChildProcess holder(LOCK_HELPER_PATH);
    // Waiting for the answer makes sure that the other process has the file open before the tool
    // tries to replace it. The failure is then one of the engine, with exit code 1, and not a
    // usage error.
    ASSERT_EQ(holder.Call("open " + path + " rw rw"), "ok");
    r = RunTool(VRDTOOL_PATH, {"create", path, "--replace"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Native error: 30361"), std::string::npos) << r.err;
}

}  // namespace
