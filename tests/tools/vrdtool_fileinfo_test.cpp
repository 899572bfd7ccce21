// vrdtool dbinfo and pages, checked from outside on files made by vrdtool
// create and then changed byte by byte: the header's lines exactly, the
// password line and its failures, and the page lines with their map bits,
// CRC verdicts and pages past the end of the file.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

using vrd::test::RunTool;
using vrd::test::ToolResult;

constexpr int kPageSize = 1024;
constexpr long kPages = 380;  // the first page's offset behind the header

std::vector<char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

template <typename T>
void Put(std::vector<char>& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class VrdtoolFileInfo : public testing::Test {
protected:
    // A new file of 1,024-byte pages, 4 per extent; encrypted with cipher 2
    // when a password is given.
    std::string Create(const std::string& name, const std::string& password = "") {
        const std::string path = dir_.File(name);
        std::vector<std::string> args = {"create", path, "--page-size", std::to_string(kPageSize), "--extent", "4"};
        if (!password.empty()) args.insert(args.end(), {"--password", password, "--cipher", "2"});
        const ToolResult r = RunTool(VRDTOOL_PATH, args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return path;
    }
    static ToolResult Run(const std::string& command, const std::string& path, const std::string& password = "") {
        std::vector<std::string> args = {command, path};
        if (!password.empty()) args.insert(args.end(), {"--password", password});
        return RunTool(VRDTOOL_PATH, args);
    }
    // The value of a dbinfo line.
    static std::string Field(const ToolResult& r, const std::string& name) {
        for (const std::string& line : Lines(r.out))
            if (line.starts_with(name + " ")) return line.substr(name.size() + 1);
        return "(missing)";
    }

    vrd::test::TempDir dir_;
};

TEST_F(VrdtoolFileInfo, DbinfoPrintsTheHeaderFieldsInOrder) {
    const std::string path = Create("plain.vrd");
    const ToolResult r = Run("dbinfo", path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The new file: five pages (maps, system directory, sessions file, table
    // list) and one more from the growth step; no object id drawn yet.
    const std::vector<std::string> expected = {
        "header_offset 0",     "signature VERDANILDATABASE", "header_size 76",       "format_version 7.5",
        "page_size 1024",      "pages_per_extent 4",         "total_page_count 6",   "last_used_page 4",
        "change_counter 1",    "commit_state 2",             "encrypted 0",          "cipher_block_size 280",
        "cipher_id 0",         "check_crc 0",                "lock_block_size 20",   "next_object_id 0",
        "needs_repair 0",
    };
    EXPECT_EQ(Lines(r.out), expected);
}

TEST_F(VrdtoolFileInfo, DbinfoShowsStoredFieldsAsTheyAre) {
    struct Case {
        const char* name;
        void (*change)(std::vector<char>&);
        std::vector<std::pair<std::string, std::string>> expected;
    };
    const std::vector<Case> cases = {
        {"foreign data before the header",
         [](std::vector<char>& b) { b.insert(b.begin(), 700, 'x'); },
         {{"header_offset", "700"}, {"page_size", "1024"}, {"needs_repair", "0"}}},
        {"commit being written",
         [](std::vector<char>& b) { b[42] = 1; },
         {{"commit_state", "1"}, {"needs_repair", "1"}}},
        {"old format version",
         [](std::vector<char>& b) { Put(b, 18, 2.5); },
         {{"format_version", "2.5"}, {"needs_repair", "1"}}},
        {"version just at the old format's limit",
         [](std::vector<char>& b) { Put(b, 18, 2.99); },
         {{"format_version", "2.99"}, {"needs_repair", "0"}}},
        {"version needing every digit",
         [](std::vector<char>& b) { Put(b, 18, 0.1 + 7.2); },
         {{"format_version", "7.3"}, {"needs_repair", "0"}}},
        {"negative counters",
         [](std::vector<char>& b) {
             Put<int32_t>(b, 34, -1);
             Put<int32_t>(b, 38, -5);
             Put<int32_t>(b, 376, 123456);
         },
         {{"last_used_page", "-1"}, {"change_counter", "-5"}, {"next_object_id", "123456"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Create("changed.vrd");
        std::vector<char> bytes = ReadFile(path);
        c.change(bytes);
        WriteFile(path, bytes);
        const ToolResult r = Run("dbinfo", path);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Lines(r.out).size(), 17u);
        for (const auto& [name, value] : c.expected) EXPECT_EQ(Field(r, name), value) << name;
        std::remove(path.c_str());
    }
}

TEST_F(VrdtoolFileInfo, DbinfoChecksAGivenPasswordOnly) {
    const std::string path = Create("secret.vrd", "senha");
    const ToolResult without = Run("dbinfo", path);
    ASSERT_EQ(without.exitCode, 0) << without.err;
    EXPECT_EQ(Lines(without.out).size(), 17u);
    EXPECT_EQ(Field(without, "encrypted"), "255");
    EXPECT_EQ(Field(without, "cipher_id"), "2");
    EXPECT_NE(Field(without, "check_crc"), "0");

    const ToolResult with = Run("dbinfo", path, "senha");
    ASSERT_EQ(with.exitCode, 0) << with.err;
    std::vector<std::string> expected = Lines(without.out);
    expected.push_back("password ok");
    EXPECT_EQ(Lines(with.out), expected);
    EXPECT_EQ(with.out.find("senha"), std::string::npos);

    const ToolResult wrong = Run("dbinfo", path, "errada");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("Native error: 30445"), std::string::npos) << wrong.err;
    EXPECT_EQ(wrong.err.find("errada"), std::string::npos);
}

TEST_F(VrdtoolFileInfo, FailuresAndUsage) {
    const std::string junk = dir_.File("junk.vrd");
    WriteFile(junk, std::vector<char>(3000, 'j'));
    for (const char* command : {"dbinfo", "pages"}) {
        SCOPED_TRACE(command);
        const ToolResult noHeader = Run(command, junk);
        EXPECT_EQ(noHeader.exitCode, 1);
        EXPECT_NE(noHeader.err.find("Native error: 10470"), std::string::npos) << noHeader.err;
        EXPECT_EQ(RunTool(VRDTOOL_PATH, {command}).exitCode, 2);
        EXPECT_EQ(RunTool(VRDTOOL_PATH, {command, junk, "--password"}).exitCode, 2);
    }
    const ToolResult help = RunTool(VRDTOOL_PATH, {"--help"});
    EXPECT_NE(help.out.find("\n  dbinfo FILE"), std::string::npos);
    EXPECT_NE(help.out.find("\n  pages FILE"), std::string::npos);
}

// The page lines less the version column, which a new page draws at random.
std::vector<std::string> WithoutVersions(const std::string& out) {
    std::vector<std::string> rows;
    for (const std::string& line : Lines(out)) {
        std::istringstream in(line);
        std::vector<std::string> f;
        for (std::string w; in >> w;) f.push_back(w);
        if (f.size() != 8) {
            rows.push_back("bad line: " + line);
            continue;
        }
        rows.push_back(f[0] + " " + f[1] + " " + f[2] + " " + f[4] + " " + f[5] + " " + f[6] + " " + f[7]);
    }
    return rows;
}

TEST_F(VrdtoolFileInfo, PagesShowMapBitsHeadersAndCrcVerdicts) {
    const std::string plain = Create("plain.vrd");
    const std::string secret = Create("secret.vrd", "senha");
    // PAGENO USED TYPE NEXT OWNER CIPHERID CRC: the maps, the system
    // directory, the sessions file (a direct file: never enciphered), the
    // table list, then the unused page of the growth step (all zeros).
    const std::vector<std::string> plainRows = {
        "0 1 3 -1 -1 0 plain", "1 1 2 -1 -1 0 plain", "2 1 4 -1 -1 0 plain", "3 1 5 -1 -1 0 plain",
        "4 1 6 -1 -1 0 plain", "5 0 0 0 0 0 plain",
    };
    const ToolResult p = Run("pages", plain);
    ASSERT_EQ(p.exitCode, 0) << p.err;
    EXPECT_EQ(WithoutVersions(p.out), plainRows);

    std::vector<std::string> checked = {
        "0 1 3 -1 -1 0 plain", "1 1 2 -1 -1 0 plain", "2 1 4 -1 -1 2 ok", "3 1 5 -1 -1 0 plain",
        "4 1 6 -1 -1 2 ok",    "5 0 0 0 0 0 plain",
    };
    ToolResult s = Run("pages", secret, "senha");
    ASSERT_EQ(s.exitCode, 0) << s.err;
    EXPECT_EQ(WithoutVersions(s.out), checked);
    std::vector<std::string> unchecked = checked;
    unchecked[2] = "2 1 4 -1 -1 2 unchecked";
    unchecked[4] = "4 1 6 -1 -1 2 unchecked";
    s = Run("pages", secret);
    ASSERT_EQ(s.exitCode, 0) << s.err;
    EXPECT_EQ(WithoutVersions(s.out), unchecked);
    EXPECT_EQ(Run("pages", secret, "errada").exitCode, 1);

    // One flipped data byte of the table list fails its CRC; the page's
    // version is shown as stored.
    std::vector<char> bytes = ReadFile(secret);
    bytes[size_t(kPages + 4 * kPageSize + 100)] ^= 0x20;
    Put<int32_t>(bytes, size_t(kPages + 4 * kPageSize + 4), 0x7FFFFFFF);
    // The table list's map bit cleared: USED comes from the map alone.
    bytes[size_t(kPages + 40)] &= ~(1 << 4);
    WriteFile(secret, bytes);
    s = Run("pages", secret, "senha");
    ASSERT_EQ(s.exitCode, 0) << s.err;
    checked[4] = "4 0 6 -1 -1 2 bad";
    EXPECT_EQ(WithoutVersions(s.out), checked);
    EXPECT_EQ(Lines(s.out)[4], "4 0 6 2147483647 -1 -1 2 bad");
}

TEST_F(VrdtoolFileInfo, PagesPastTheEndOfTheFileShowDashes) {
    const std::string path = Create("cut.vrd", "senha");
    std::vector<char> bytes = ReadFile(path);
    // The file ends inside page 4's header; the header still counts 6 pages.
    bytes.resize(size_t(kPages + 4 * kPageSize + 20));
    WriteFile(path, bytes);
    const ToolResult r = Run("pages", path, "senha");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(WithoutVersions(r.out)[3], "3 1 5 -1 -1 0 plain");
    // Its signature is there, so its (missing) data is checked and fails.
    EXPECT_EQ(lines[4], "4 1 - - - - - bad");
    EXPECT_EQ(lines[5], "5 0 - - - - - plain");
}

}  // namespace
