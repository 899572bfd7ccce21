// Lost writes: a disk that acknowledged a write it never made leaves a page
// as it was one commit earlier. Every page the last commit of a small file
// changed (record, BLOB, index, map and table-state pages) is put back, one
// at a time, to its content before that commit, plain and encrypted; then
// the file is checked and read whole (every row in key order, in index
// order, by key lookup, with its MEMO value). The check must never say ok
// while a read fails; the cases where every read succeeds with old values
// and the check still says ok are counted (the file's format cannot show
// them: a page left whole and consistent with itself whose counts and
// keys agree with what points to it).

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/storage/disk/database_check.h"
#include "engine/storage/file/file_format.h"
#include "platform/data/component.h"
#include "platform/data/field.h"
#include "platform/files/posix_file_system.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/crash_files.h"
#include "tests/support/multi_writer.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

struct FileRead {
    bool Failed = false;
    std::string Failure;
    std::string Rows;
};

// Everything a desk could read of T: the rows in key order, in the order
// of the index on K, each by a key lookup, and the count.
FileRead ReadWhole(const std::string& path, const std::string& password) {
    FileRead read;
    try {
        data::TComponent owner(nullptr);
        auto* database = data::MakeComponent<TVRDDatabase>(&owner);
        database->SetDatabaseName("LOST");
        database->SetDatabaseFileName(path);
        database->SilentMode = true;
        database->Password = password;
        database->Open();
        auto rows = [&](const std::string& text) {
            TVRDQuery q(nullptr);
            q.SetDatabaseName("LOST");
            q.SetSQLText(text);
            q.Open();
            std::string out;
            for (q.First(); !q.Eof(); q.Next()) {
                for (int i = 0; i < q.FieldCount(); ++i) out += q.Fields(i).AsString() + "|";
                out += "\n";
            }
            q.Close();
            return out;
        };
        const std::string byId = rows("SELECT ID, K, VER, M FROM T ORDER BY ID");
        read.Rows = byId + rows("SELECT ID, K FROM T ORDER BY K, ID") + rows("SELECT COUNT(*) FROM T");
        for (size_t at = 0; at < byId.size();) {
            const size_t bar = byId.find('|', at);
            const std::string id = byId.substr(at, bar - at);
            read.Rows += rows("SELECT K, VER, M FROM T WHERE ID = " + id);
            at = byId.find('\n', at) + 1;
        }
        database->Close();
    } catch (const std::exception& e) {
        read.Failed = true;
        read.Failure = e.what();
    }
    return read;
}

std::string Sql(const std::string& file, const std::string& password, const std::string& text) {
    std::vector<std::string> args{"sql", file};
    if (!password.empty()) args.insert(args.end(), {"--password", password});
    const test::ToolResult r = test::RunTool(VRDTOOL_PATH, args, text);
    return r.exitCode == 0 ? "" : r.err;
}

// INSERT of row id at version ver, its MEMO written out.
std::string Insert(int64_t id, int64_t ver) {
    return "INSERT INTO T VALUES (" + std::to_string(id) + ", 'k" + std::to_string((id * 37) % 101) + "', " +
           std::to_string(ver) + ", '" + test::MultiWriterMemo(id, ver) + "');\n";
}

class LostWrites : public test::EngineTest {};

TEST_F(LostWrites, ACheckNeverSaysOkWhereAReadFails) {
    for (const std::string password : {"", "segredo"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
        test::TempDir dir;
        const std::string file = dir.File("lost.vdb");
        std::vector<std::string> create{"create", file};
        if (!password.empty()) create.insert(create.end(), {"--password", password});
        ASSERT_EQ(test::RunTool(VRDTOOL_PATH, create).exitCode, 0);
        std::string setUp =
            "CREATE TABLE T (ID INTEGER, K VARCHAR(20), VER INTEGER, M MEMO, PRIMARY KEY (ID));\n"
            "CREATE INDEX TK ON T (K);\nSTART TRANSACTION;\n";
        for (int64_t id = 1; id <= 80; ++id) setUp += Insert(id, 0);
        setUp += "COMMIT;\n";
        ASSERT_EQ(Sql(file, password, setUp), "");
        files::FileSystem& fs = files::PosixFileSystem::Instance();
        const std::vector<unsigned char> before = test::ReadWholeFile(fs, file);
        // The last commit: new rows, changed keys and values, deleted rows.
        std::string change = "START TRANSACTION;\n";
        for (int64_t id = 81; id <= 95; ++id) change += Insert(id, 0);
        for (int64_t id = 3; id <= 80; id += 7)
            change += "UPDATE T SET K = 'z" + std::to_string(id) + "', VER = 1, M = '" +
                      test::MultiWriterMemo(id, 1) + "' WHERE ID = " + std::to_string(id) + ";\n";
        for (int64_t id = 5; id <= 80; id += 11) change += "DELETE FROM T WHERE ID = " + std::to_string(id) + ";\n";
        change += "COMMIT;\n";
        ASSERT_EQ(Sql(file, password, change), "");
        const std::vector<unsigned char> after = test::ReadWholeFile(fs, file);
        const FileRead expected = ReadWhole(file, password);
        ASSERT_FALSE(expected.Failed) << expected.Failure;

        const int64_t pageSize = db_format::Get<uint16_t>(after.data(), db_format::header::kPageSize);
        const int64_t first = db_format::kPagesOffset;
        int64_t changed = 0, found = 0, unseen = 0;
        const std::string copy = dir.File("copy.vdb");
        for (int64_t at = first; at + pageSize <= int64_t(std::min(before.size(), after.size())); at += pageSize) {
            if (std::equal(before.begin() + at, before.begin() + at + pageSize, after.begin() + at)) continue;
            ++changed;
            const int64_t pageNo = (at - first) / pageSize;
            std::vector<unsigned char> lost = after;
            std::copy(before.begin() + at, before.begin() + at + pageSize, lost.begin() + at);
            test::WriteWholeFile(fs, copy, lost);
            const TVRDDatabaseCheck check = CheckDatabaseFile(copy, TVRDPassword{password, 0});
            const FileRead read = ReadWhole(copy, password);
            if (!check.Sound()) {
                ++found;
                continue;
            }
            EXPECT_FALSE(read.Failed) << "page " << pageNo << ": check ok, the read fails: " << read.Failure;
            if (!read.Failed && read.Rows != expected.Rows) ++unseen;
        }
        EXPECT_GT(changed, 0);
        std::cout << (password.empty() ? "plain" : "encrypted") << ": " << changed << " pages changed, " << found
                  << " lost writes found by the check, " << unseen << " read old values unseen\n";
        RecordProperty(password.empty() ? "plain_unseen" : "encrypted_unseen", std::to_string(unseen));
    }
}

// A write that lands at another page's place: one enciphered BLOB page's
// bytes copied over another's. Both are whole and decipher, so only a CRC
// bound to the page's number shows it: the check reports it, and a read of
// the value fails instead of giving another row's MEMO.
TEST_F(LostWrites, AnEncipheredPageCopiedOverAnotherFailsItsCheck) {
    const std::string password = "segredo";
    test::TempDir dir;
    const std::string file = dir.File("copied.vdb");
    ASSERT_EQ(test::RunTool(VRDTOOL_PATH, {"create", file, "--password", password}).exitCode, 0);
    std::string setUp = "CREATE TABLE T (ID INTEGER, K VARCHAR(20), VER INTEGER, M MEMO, PRIMARY KEY (ID));\n"
                        "CREATE INDEX TK ON T (K);\n";
    for (int64_t id = 1; id <= 12; ++id) setUp += Insert(id, 0);
    ASSERT_EQ(Sql(file, password, setUp), "");
    files::FileSystem& fs = files::PosixFileSystem::Instance();
    std::vector<unsigned char> bytes = test::ReadWholeFile(fs, file);
    const int64_t pageSize = db_format::Get<uint16_t>(bytes.data(), db_format::header::kPageSize);
    std::vector<int64_t> blobPages;
    for (int64_t at = db_format::kPagesOffset; at + pageSize <= int64_t(bytes.size()); at += pageSize)
        if (db_format::Get<uint16_t>(bytes.data() + at, db_format::page::kType) == db_format::kTableBlobPage)
            blobPages.push_back(at);
    ASSERT_GE(blobPages.size(), 2u);
    const FileRead before = ReadWhole(file, password);
    ASSERT_FALSE(before.Failed) << before.Failure;
    const int64_t from = blobPages.front(), to = blobPages.back();
    std::copy(bytes.begin() + from, bytes.begin() + from + pageSize, bytes.begin() + to);
    test::WriteWholeFile(fs, file, bytes);
    const TVRDDatabaseCheck check = CheckDatabaseFile(file, TVRDPassword{password, 0});
    EXPECT_FALSE(check.Sound()) << "another page's bytes in place of page "
                                << (to - db_format::kPagesOffset) / pageSize;
    const FileRead after = ReadWhole(file, password);
    EXPECT_TRUE(after.Failed) << "read whole, another page's bytes in place";
    EXPECT_NE(after.Failure.find("Native error: 30446"), std::string::npos) << after.Failure;
}

}  // namespace
}  // namespace vrd
