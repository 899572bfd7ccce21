// The bytes of a new database file at the offsets the format gives, and a
// header found behind foreign data.

#include "engine/storage/file/file_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/free_space_manager.h"
#include "tests/engine/storage/file/storage_fixture.h"

namespace vrd {
namespace {

using test::Backing;
using test::StorageFiles;

// Takes ints so that byte values such as 0x1E can be listed without casts; each is narrowed to one
// byte.
std::vector<unsigned char> Bytes(std::initializer_list<int> values) {
    return std::vector<unsigned char>(values.begin(), values.end());
}
// Puts out the lowest byte first: 8112 is 0x1FB0 and gives B0 1F. A negative value keeps its sign
// bits while shifted, so -1 in four bytes is FF FF FF FF.
std::vector<unsigned char> Le(int64_t v, int n) {
    std::vector<unsigned char> out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return out;
}
// Gives the characters alone, without a closing zero byte, as the signatures are stored.
std::vector<unsigned char> Text(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

TEST(FileFormat, ANewFileHasEveryFieldAtItsOffset) {
    StorageFiles files(Backing::Memory);
    auto pm = files.Create("db", 8, 8112);
    ASSERT_EQ(pm->FreeSpaceManager()->AllocatePage(), 2) << "the first page builds pages 0 and 1";
    pm->CloseDatabaseFile();
    auto file = files.Content("db");

    const int64_t page0 = 380, page1 = 380 + 8112;
    // One row per field or run of fields, with its absolute offset and the exact bytes. The
    // version is stored as an 8 byte double: 7.5 is 0x401E000000000000, lowest byte first. The map
    // byte 0x07 has the bits of pages 0, 1 and 2 set.
    struct Golden {
        const char* what;
        int64_t offset;
        std::vector<unsigned char> bytes;
    } golden[] = {
        {"signature", 0, Text("VERDANILDATABASE")},
        {"header size", 16, Le(76, 2)},
        {"format version 7.5", 18, Bytes({0, 0, 0, 0, 0, 0, 0x1E, 0x40})},
        {"page size", 26, Le(8112, 2)},
        {"pages per extent", 28, Le(8, 2)},
        {"total page count", 30, Le(6, 4)},
        {"last used page", 34, Le(2, 4)},
        {"change counter", 38, Le(0, 4)},
        {"commit state, encrypted flag", 42, Bytes({2, 0})},
        {"reserved header bytes", 44, std::vector<unsigned char>(32, 0)},
        {"cipher block size", 76, Le(280, 2)},
        {"cipher id, reserved", 78, Bytes({0, 0})},
        {"check data and CRC, unencrypted", 80, std::vector<unsigned char>(260 + 16, 0)},
        {"lock block size and zero bytes", 356, [] {
             auto b = Le(20, 2);
             b.resize(20, 0);
             return b;
         }()},
        {"NextObjectID", 376, Le(0, 4)},
        {"page 0 signature", page0, Text("VRDP")},
        {"page 0 type PFS", page0 + 8, Le(3, 2)},
        {"page 0 next page", page0 + 10, Le(-1, 4)},
        {"page 0 bits: pages 0, 1, 2 used", page0 + 40, Bytes({0x07, 0})},
        {"page 1 signature", page1, Text("VRDP")},
        {"page 1 type EAM", page1 + 8, Le(2, 2)},
        {"page 1: extent 0 has free pages", page1 + 40, Bytes({0x01, 0})},
    };
    // The file holds 6 pages although page 2 is the last one used, so it grows ahead of the
    // allocations. The size is 380 + 6 * 8112 = 49052.
    ASSERT_EQ(file.size(), size_t(380 + 6 * 8112));
    for (const auto& g : golden) {
        SCOPED_TRACE(g.what);
        // Keeps the iterator range below inside the file; a row past the end would otherwise read
        // beyond the vector.
        ASSERT_LE(g.offset + int64_t(g.bytes.size()), int64_t(file.size()));
        EXPECT_EQ(std::vector<unsigned char>(file.begin() + g.offset, file.begin() + g.offset + g.bytes.size()),
                  g.bytes);
    }
}

TEST(FileFormat, OffsetsOfAFileMadeHere) {
    StorageFiles files(Backing::Memory);
    auto pm = files.Create("db", 8, 8112);
    EXPECT_EQ(pm->HeaderOffset(), 0);
    EXPECT_EQ(pm->CipherBlockOffset(), 76);
    EXPECT_EQ(pm->LockBlockOffset(), 356);
    EXPECT_EQ(pm->NextObjectIDOffset(), 376);
    EXPECT_EQ(pm->PagesOffset(), 380);
    EXPECT_EQ(pm->GetPageOffset(0), 380);
    // 380 + 3 * 8112 = 24716. The data size below is the page size less the 40 byte page header,
    // 8112 - 40 = 8072.
    EXPECT_EQ(pm->GetPageOffset(3), 24716);
    EXPECT_EQ(pm->GetPageDataSize(), 8072);
    try {
        pm->GetPageOffset(-1);
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, 10471);
        EXPECT_STREQ(e.what(), "Invalid PageNo = -1 - Native error: 10471");
    }
}

TEST(FileFormat, PageTypeNames) {
    // The position in the array is the page type code, 0 to 12, so the order of the names must not
    // change. Code 13 is the first one without a name and raises.
    const char* names[] = {"Unknown Page",   "Empty Page",           "EAM Page",
                           "PFS Page",       "FileSystemDirectory Page", "ActiveSessionList Page",
                           "TableList Page", "TableLocks Page",      "TableMetaData Page",
                           "TableMostUpdated Page", "TableRecord Page", "TableBlob Page",
                           "TableIndex Page"};
    for (int code = 0; code <= 12; ++code) EXPECT_EQ(db_format::GetPageTypeName(code), names[code]);
    try {
        db_format::GetPageTypeName(13);
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_STREQ(e.what(), "Unknown Page Type: (13) - Native error: 30382");
    }
}

// A database behind foreign bytes keeps every offset relative to its header.
TEST(FileFormat, TheHeaderIsFoundBehindForeignBytes) {
    // The distances put the header at different places of the search. At 9983 it starts just
    // before the second window, which begins at 9984, and at 15000 it lies well inside that
    // window.
    struct Case {
        int64_t foreign;
    } cases[] = {{1000}, {5000}, {9983}, {15000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.foreign);
        StorageFiles files(Backing::Memory);
        {
            auto pm = files.Create("plain", 8, 1024);
            ASSERT_EQ(pm->FreeSpaceManager()->AllocatePage(), 2);
        }
        auto plain = files.Content("plain");
        std::vector<unsigned char> shifted(size_t(c.foreign), 'x');
        shifted.insert(shifted.end(), plain.begin(), plain.end());
        files.Write("db", shifted);

        TVRDDiskPageManager pm;
        pm.SetLockRetry(3, 1);
        // needsRepair starts as true to show that the open sets it to false for a consistent file.
        bool multiUser = true, needsRepair = true, readOnly = false;
        pm.OpenDatabaseFile(files.Path("db"), {}, multiUser, false, needsRepair, readOnly);
        EXPECT_FALSE(needsRepair);
        EXPECT_EQ(pm.HeaderOffset(), c.foreign);
        EXPECT_EQ(pm.CipherBlockOffset(), c.foreign + 76);
        EXPECT_EQ(pm.LockBlockOffset(), c.foreign + 356);
        EXPECT_EQ(pm.NextObjectIDOffset(), c.foreign + 376);
        EXPECT_EQ(pm.PagesOffset(), c.foreign + 380);
        EXPECT_EQ(pm.GetHeader().TotalPageCount, 6);
        // The maps are read where the shifted pages are: one more page works.
        EXPECT_EQ(pm.FreeSpaceManager()->AllocatePage(), 3);
        // The stored NextObjectID is 0 and the first id given out is 1. Together with the
        // allocation above, this writes at shifted offsets, so the comparison below covers writes
        // and not just reads.
        EXPECT_EQ(pm.GetNextObjectID(), 1);
        auto after = files.Content("db");
        EXPECT_EQ(std::string(after.begin(), after.begin() + c.foreign), std::string(size_t(c.foreign), 'x'))
            << "the foreign bytes are never written";
    }
}

TEST(FileFormat, HeaderSearchCases) {
    StorageFiles files(Backing::Memory);
    // Only the signature and the size field are filled in; the other bytes are zero, which is
    // enough for the search. The wrong size 77 makes a header that has the signature but must not
    // be accepted.
    auto header = [](int16_t size) {
        std::vector<unsigned char> h(76, 0);
        std::memcpy(h.data(), "VERDANILDATABASE", 16);
        std::memcpy(h.data() + 16, &size, 2);
        return h;
    };
    // Writes a file of the given size filled with 'y', lays the parts over it and returns the
    // offset found, or -1. Each part must end within the size, because the copy does not check it:
    // 15000 + 76 fits into 16000.
    auto place = [&](std::vector<std::pair<int64_t, std::vector<unsigned char>>> parts, int64_t size) {
        std::vector<unsigned char> bytes(size_t(size), 'y');
        for (auto& [at, b] : parts) std::copy(b.begin(), b.end(), bytes.begin() + at);
        files.Write("f", bytes);
        TVRDDatabaseFile file;
        file.OpenFile(files.Path("f"), TVRDDatabaseFile::kAccessRead, TVRDDatabaseFile::kShareReadWrite);
        int64_t offset = -1;
        return file.FindHeader(offset) ? offset : -1;
    };
    EXPECT_EQ(place({{0, header(76)}}, 200), 0);
    EXPECT_EQ(place({{5000, header(76)}}, 6000), 5000) << "first window";
    EXPECT_EQ(place({{15000, header(76)}}, 16000), 15000) << "second window, starting at 9,984";
    // The signature takes the bytes 9983 to 9998 and the size field 9999 and 10000. A window of
    // 10000 bytes ends between those two, so the header can only be accepted if the search reads
    // on past that end.
    EXPECT_EQ(place({{9983, header(76)}}, 11000), 9983) << "size field across the end of a window";
    EXPECT_EQ(place({{0, header(77)}, {3000, header(76)}}, 4000), 3000) << "a wrong size field is searched past";
    EXPECT_EQ(place({{0, header(77)}}, 4000), -1);
    // Long enough to need more than two windows, so the search has to stop by itself at the end of
    // the file. The empty file below must also end it without a result.
    EXPECT_EQ(place({}, 25000), -1);
    EXPECT_EQ(place({}, 0), -1);
}

TEST(FileFormat, OpenRefusesAForeignOrDamagedFile) {
    StorageFiles files(Backing::Memory);
    // Each case damages one field of a good file and names the code expected for it. A page size
    // of 40 would leave no room for data behind the 40 byte page header, and zero pages per extent
    // would leave an extent empty.
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> damage;
        int32_t code;
    } cases[] = {
        {"signature", [](auto& b) { b[3] = 'X'; }, 10470},
        {"cipher block size", [](auto& b) { b[76] = 7; }, 20237},
        {"page size", [](auto& b) { b[26] = 40, b[27] = 0; }, 20237},
        {"pages per extent", [](auto& b) { b[28] = 0, b[29] = 0; }, 20237},
        {"lock block size", [](auto& b) { b[356] = 0xFF, b[357] = 0xFF; }, 20237},
    };
    {
        auto pm = files.Create("good", 8, 1024);
        pm->FreeSpaceManager()->AllocatePage();
    }
    auto good = files.Content("good");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so the damage of one does not carry over into the
        // next.
        auto bytes = good;
        c.damage(bytes);
        files.Write("bad", bytes);
        TVRDDiskPageManager pm;
        bool multiUser = false, needsRepair = false, readOnly = false;
        try {
            pm.OpenDatabaseFile(files.Path("bad"), {}, multiUser, false, needsRepair, readOnly);
            FAIL();
        } catch (const EVRDException& e) {
            EXPECT_EQ(e.NativeError, c.code) << e.what();
        }
    }
    auto bytes = good;
    // Byte 3 is the D of the signature, so the message shows VERXANILDATABASE as found.
    bytes[3] = 'X';
    files.Write("bad", bytes);
    TVRDDiskPageManager pm;
    bool multiUser = false, needsRepair = false, readOnly = false;
    try {
        pm.OpenDatabaseFile(files.Path("bad"), {}, multiUser, false, needsRepair, readOnly);
    } catch (const EVRDException& e) {
        EXPECT_STREQ(e.what(),
                     "Invalid file format. Found signature: 'VERXANILDATABASE', expected: 'VERDANILDATABASE' - Native "
                     "error: 10470");
    }
}

TEST(FileFormat, AnUnfinishedCommitOrAnOldVersionNeedsRepair) {
    StorageFiles files(Backing::Memory);
    {
        auto pm = files.Create("good", 8, 1024);
        pm->FreeSpaceManager()->AllocatePage();
    }
    auto good = files.Content("good");
    // The commit state at byte 42 is 2 in a consistent file; 1 asks for repair. The version is the
    // double at byte 18: 2.5 asks for repair and 2.99 does not, so the limit lies between them.
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> change;
        bool repair;
    } cases[] = {
        {"consistent", [](auto&) {}, false},
        {"commit state 1", [](auto& b) { b[42] = 1; }, true},
        {"version 2.5", [](auto& b) { double v = 2.5; std::memcpy(&b[18], &v, 8); }, true},
        {"version 2.99", [](auto& b) { double v = 2.99; std::memcpy(&b[18], &v, 8); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = good;
        c.change(bytes);
        files.Write("db", bytes);
        TVRDDiskPageManager pm;
        // needsRepair starts as the opposite of the expected value, so the open has to set it in
        // both directions. The need for repair is only reported through this flag; the open itself
        // succeeds.
        bool multiUser = false, needsRepair = !c.repair, readOnly = false;
        pm.OpenDatabaseFile(files.Path("db"), {}, multiUser, false, needsRepair, readOnly);
        EXPECT_EQ(needsRepair, c.repair);
    }
}

}  // namespace
}  // namespace vrd
