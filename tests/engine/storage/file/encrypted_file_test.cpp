// Encrypted database files: the password check block, opening with the
// right and the wrong password, plain map pages; and the read-only check of
// a file before a writable open.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/blob/compression.h"
#include "engine/core/base/exception.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/file/page_crc.h"
#include "engine/storage/cipher/page_cipher.h"
#include "tests/engine/storage/file/storage_fixture.h"

namespace vrd {
namespace {

using test::Backing;
using test::StorageFiles;

// Builds the number from its highest byte down, so the bytes 18 01 at an offset give 0x01 << 8 |
// 0x18 = 280. The result is not sign extended: four FF bytes read as 4294967295, not as -1. at()
// raises when the field runs past the end of the file's bytes.
int64_t GetLe(const std::vector<unsigned char>& b, int64_t offset, int n) {
    int64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(size_t(offset + i));
    return v;
}

// The plain check bytes of a stored cipher block.
std::vector<unsigned char> DecipheredCheck(const std::vector<unsigned char>& file, uint8_t id,
                                           const std::string& password) {
    // The 256 check bytes lie at 80 to 335, and the file must hold at least 336 bytes. They are
    // copied first because DecryptPageData works in place; the caller's file bytes stay as stored.
    std::vector<unsigned char> check(file.begin() + 80, file.begin() + 336);
    DecryptPageData(id, check.data(), int32_t(check.size()), password);
    return check;
}

// The engine error an open of the file with this password raises, 0 when
// it opens.
int32_t OpenError(StorageFiles& files, const std::string& name, const TVRDPassword& password) {
    // The page manager that Open returns is dropped at the end of the statement, so a successful
    // try does not keep the file open. Exceptions of other types pass through to the test.
    try {
        files.Open(name, false, password);
        return 0;
    } catch (const EVRDException& e) {
        return e.NativeError;
    }
}

// Reads the raw bytes of a closed, still empty file, so the offsets are checked without the
// engine's own reader. The same name is created anew for each id.
TEST(EncryptedFile, CipherBlockAtItsOffsetsForEveryCipherId) {
    StorageFiles files(Backing::Memory);
    for (uint8_t id = 0; id < kPageCipherCount; ++id) {
        SCOPED_TRACE(int(id));
        const std::string password = "Hotel pass " + std::to_string(id);
        files.Create("db", 8, 1024, {password, id})->CloseDatabaseFile();
        auto file = files.Content("db");
        // 76 bytes of header, 280 of cipher block, 20 of lock block and 4 of NextObjectID make
        // 380. The assertion stops the test before the plain indexing below could run past a
        // shorter file.
        ASSERT_EQ(file.size(), 380u) << "a new file holds no page yet";

        EXPECT_EQ(file[43], 0xFF) << "encrypted flag";
        // The 280 bytes are the size field (2), cipher id (1), reserved byte (1), check bytes
        // (256), their CRC (4) and 16 reserved bytes, which brings the lock block to 76 + 280 =
        // 356.
        EXPECT_EQ(GetLe(file, 76, 2), 280) << "cipher block size";
        EXPECT_EQ(file[78], id) << "page cipher id";
        EXPECT_EQ(file[79], 0) << "reserved";
        for (int i = 340; i < 356; ++i) EXPECT_EQ(file[i], 0) << "reserved byte " << i;
        EXPECT_EQ(GetLe(file, 356, 2), 20) << "the lock block follows unchanged";

        // The check bytes are stored enciphered: deciphered with the
        // password they are 256 values below 255 whose CRC is stored at 336.
        auto check = DecipheredCheck(file, id, password);
        // The CRC is taken over the plain check bytes, not the stored ones. That is what makes it
        // a password check: another password deciphers to other bytes, whose CRC does not match
        // the stored one, barring chance.
        EXPECT_EQ(GetLe(file, 336, 4), int64_t(CalculateCRC32(0, check.data(), int64_t(check.size()))));
        for (unsigned char b : check) ASSERT_LE(b, 254);
        EXPECT_NE(check, std::vector<unsigned char>(file.begin() + 80, file.begin() + 336))
            << "the check bytes are not stored plain";
    }
}

TEST(EncryptedFile, CheckBytesAreNewForEveryFile) {
    StorageFiles files(Backing::Memory);
    // Password and cipher id are the same for both files, so a difference in the stored block can
    // only come from the check bytes themselves. The compared range, 80 to 339, takes in the CRC
    // as well.
    files.Create("a", 8, 1024, {"same", 0})->CloseDatabaseFile();
    files.Create("b", 8, 1024, {"same", 0})->CloseDatabaseFile();
    auto a = files.Content("a"), b = files.Content("b");
    EXPECT_NE(std::vector<unsigned char>(a.begin() + 80, a.begin() + 340),
              std::vector<unsigned char>(b.begin() + 80, b.begin() + 340));
}

TEST(EncryptedFile, AnEmptyPasswordMakesAPlainFileWhateverTheCipherId) {
    StorageFiles files(Backing::Memory);
    // The password alone decides whether a file is encrypted. The id 5 given here is not kept:
    // byte 78 is 0, and the 256 check bytes and 4 CRC bytes stay zero.
    files.Create("db", 8, 1024, {"", 5})->CloseDatabaseFile();
    auto file = files.Content("db");
    EXPECT_EQ(file[43], 0);
    EXPECT_EQ(file[78], 0);
    EXPECT_EQ(std::vector<unsigned char>(file.begin() + 80, file.begin() + 340), std::vector<unsigned char>(260, 0));
    // A plain file has nothing to check a password against, so the open succeeds with any password
    // and the page manager reports the file as not encrypted.
    auto pm = files.Open("db", false, {"ignored for a plain file", 3});
    EXPECT_FALSE(pm->IsEncrypted());
}

TEST(EncryptedFile, OpensWithTheRightPasswordAndTheStoredCipherId) {
    StorageFiles files(Backing::Memory);
    for (uint8_t id = 0; id < kPageCipherCount; ++id) {
        SCOPED_TRACE(int(id));
        {
            // The inner scope ends the creating page manager before the file is opened again. The
            // first page handed out is 2 because pages 0 and 1 hold the maps.
            auto pm = files.Create("db", 8, 1024, {"Secret", id});
            EXPECT_TRUE(pm->IsEncrypted());
            EXPECT_EQ(pm->FreeSpaceManager()->AllocatePage(), 2);
        }
        // For a file made with id 0 the two opens pass the ids 1 and 2, so neither matches the
        // stored one. If the caller's id were used, the check block would be deciphered with the
        // wrong cipher.
        for (int reopen = 0; reopen < 2; ++reopen) {
            // The caller's id is replaced by the one the file was made with.
            auto pm = files.Open("db", false, {"Secret", uint8_t((id + 1 + reopen) % kPageCipherCount)});
            EXPECT_TRUE(pm->IsEncrypted());
            EXPECT_EQ(pm->GetPassword().CipherId, id);
            EXPECT_EQ(pm->GetPassword().Password, "Secret");
            EXPECT_EQ(pm->GetCipherBlock().CipherId, id);
            // Page 2 was taken before the first close, so the opens get 3 and then 4. This shows
            // that each allocation reached the file and was read back by the next page manager.
            EXPECT_EQ(pm->FreeSpaceManager()->AllocatePage(), 3 + reopen);
            // Closing wipes the page manager's copy of the password.
            pm->CloseDatabaseFile();
            EXPECT_EQ(pm->GetPassword().Password, "");
        }
    }
}

TEST(EncryptedFile, AWrongPasswordIsRefusedAndChangesNothing) {
    StorageFiles files(Backing::Memory);
    // The temporary page manager lives until the end of this statement, so the file is already
    // closed when its bytes are taken as the reference below.
    files.Create("db", 8, 1024, {"Secret", 0})->FreeSpaceManager()->AllocatePage();
    auto before = files.Content("db");
    // The wrong passwords differ in case, by a trailing blank, by being empty and by being cut
    // short. The empty one matters by itself: it means a plain file on creation, but must not open
    // an encrypted one.
    for (const char* wrong : {"secret", "Secret ", "", "S"}) {
        SCOPED_TRACE(wrong);
        // A new page manager for each password, so that the null FreeSpaceManager seen afterwards
        // belongs to this refusal and is not left over from an earlier try.
        TVRDDiskPageManager pm;
        bool multiUser = true, needsRepair = false, readOnly = false;
        try {
            pm.OpenDatabaseFile(files.Path("db"), {wrong, 0}, multiUser, false, needsRepair, readOnly);
            FAIL() << "opened with a wrong password";
        } catch (const EVRDException& e) {
            EXPECT_EQ(e.NativeError, 30445);
            EXPECT_STREQ(e.what(), "Cannot open database - incorrect password - Native error: 30445");
        }
        EXPECT_EQ(pm.FreeSpaceManager(), nullptr) << "no page is reachable after a refused password";
    }
    // Four refused opens must leave every byte as it was, and the right password must still open
    // the file afterwards.
    EXPECT_EQ(files.Content("db"), before);
    EXPECT_EQ(OpenError(files, "db", {"Secret", 0}), 0);
}

TEST(EncryptedFile, ACipherIdWithoutACipherIsRefused) {
    StorageFiles files(Backing::Memory);
    {
        TVRDDiskPageManager pm;
        try {
            // Valid ids run from 0 to kPageCipherCount - 1, so the count itself is the first id
            // without a cipher. Creation refuses it with the same code as an open of a file that
            // stores such an id.
            pm.CreateDatabaseFile(files.Path("db"), {"Secret", kPageCipherCount}, 8, 1024);
            FAIL() << "an encrypted file without a cipher was made";
        } catch (const EVRDException& e) {
            EXPECT_EQ(e.NativeError, 20237);
        }
    }
    files.Create("db", 8, 1024, {"Secret", 2})->CloseDatabaseFile();
    auto bytes = files.Content("db");
    // Only the id in the file is damaged; the caller still passes the valid id 2. The open must
    // judge the stored id, since that is the one it goes on to use.
    bytes[78] = 9;
    files.Write("db", bytes);
    EXPECT_EQ(OpenError(files, "db", {"Secret", 2}), 20237) << "a damaged id would read every page as plain";
}

// Runs its tests once on each backing listed below. The fixture is built anew for each run, so
// files_ starts without files from another test.
class EncryptedFreeSpaceTest : public testing::TestWithParam<Backing> {
protected:
    StorageFiles files_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(All, EncryptedFreeSpaceTest, testing::Values(Backing::Memory, Backing::Posix, Backing::Fault),
                         [](const auto& info) { return test::BackingName(info.param); });

TEST_P(EncryptedFreeSpaceTest, MapsAreStoredPlainAndWorkAcrossReopens) {
    const TVRDPassword password{"Secret", 0};
    {
        // Small pages of 256 bytes in extents of 4. The pages 2 to 20 reach into extent 5 (20 /
        // 4), so the maps have to follow several extents and not just the first.
        auto pm = files_.Create("db", 4, 256, password);
        auto& fsm = *pm->FreeSpaceManager();
        for (int32_t expected = 2; expected <= 20; ++expected) ASSERT_EQ(fsm.AllocatePage(), expected);
        pm->FreePageNo(7);
        pm->FreePageNo(12);
    }
    auto file = files_.Content("db");
    const int64_t page0 = 380, page1 = 380 + 256;
    // Map pages are read without the password: plain data, no cipher id, no
    // CRC. Pages 0 to 20 are used except 7 and 12.
    for (int64_t page : {page0, page1}) {
        EXPECT_EQ(file[size_t(page + 20)], 0) << "cipher id byte";
        EXPECT_EQ(GetLe(file, page + 14, 4), 0) << "CRC";
    }
    // Bit n of the map at byte 40 stands for page n, lowest bit first. Pages 0 to 20 used give
    // 0x1FFFFF; clearing bit 7 (0x80) and bit 12 (0x1000) leaves 0x1FEF7F.
    EXPECT_EQ(GetLe(file, page0 + 40, 3), 0x1FEF7F);
    EXPECT_EQ(GetLe(file, page1 + 8, 2), 2) << "EAM page type";

    auto pm = files_.Open("db", false, password);
    auto& fsm = *pm->FreeSpaceManager();
    EXPECT_FALSE(fsm.IsPageUsed(7));
    EXPECT_TRUE(fsm.IsPageUsed(8));
    // The lowest free page is handed out first: the two holes are filled in order, and only then
    // does the allocation go past page 20.
    EXPECT_EQ(fsm.AllocatePage(), 7);
    EXPECT_EQ(fsm.AllocatePage(), 12);
    EXPECT_EQ(fsm.AllocatePage(), 21);
    // Frees the last page so that the truncation has an end to cut. The open after it runs while
    // pm still holds the file, and its error 30445 shows that it got as far as the password check,
    // which the truncation left intact.
    pm->FreePageNo(21);
    pm->TruncateFile();
    EXPECT_EQ(OpenError(files_, "db", {"wrong", 0}), 30445);
}

// --- Pages of the sessions ---------------------------------------------------------------

constexpr int32_t kSession = 1;

// Adds a page of the given type filled with a pattern and commits it.
int32_t CommitPatternPage(TVRDDiskPageManager& pm, uint16_t type, uint8_t seed) {
    // The order matters. The page number is read while the page is still held, and the page is
    // released before ApplyChanges because a commit with a held page is refused. Byte i of the
    // data area is seed + 7 * i modulo 256: seed 3 gives 3, 10, 17.
    TVRDPage* page = pm.AddPage(kSession, type);
    for (int32_t i = 0; i < page->GetPageDataSize(); ++i) page->GetPageData()[i] = uint8_t(seed + i * 7);
    int32_t pageNo = page->GetPageNo();
    pm.ReleasePage(page);
    pm.ApplyChanges(kSession);
    return pageNo;
}

TEST(DiskPages, EncipheredDataAreasWithTheirCipherIdAndCrc) {
    StorageFiles files(Backing::Memory);
    for (uint8_t id = 0; id < kPageCipherCount; ++id) {
        SCOPED_TRACE(int(id));
        std::vector<unsigned char> plain;
        {
            auto pm = files.Create("db", 8, 1024, {"Secret", id});
            // The cipher id serves as the seed as well, so each round writes other data. The file
            // is new each time, so the page is again number 2.
            ASSERT_EQ(CommitPatternPage(*pm, db_format::kTableRecordPage, id), 2);
            TVRDPage* page = pm->GetPage(kSession, 2, false, db_format::kTableRecordPage);
            // Takes the 1024 - 40 = 984 data bytes from the page manager, to compare them with the
            // stored ones below. Byte 5 of the pattern is id + 5 * 7 = id + 35.
            plain.assign(page->GetPageData(), page->GetPageData() + page->GetPageDataSize());
            EXPECT_EQ(plain[5], uint8_t(id + 35)) << "the cached page stays plain after the write";
            pm->ReleasePage(page);
        }
        auto file = files.Content("db");
        const int64_t page2 = 380 + 2 * 1024;
        EXPECT_EQ(file[size_t(page2 + 20)], id) << "cipher id in the page header";
        // The CRC of the plain data area continued over the page number.
        EXPECT_EQ(GetLe(file, page2 + 14, 4),
                  int64_t(PlacedPageCrc(CalculateCRC32(0, plain.data(), int64_t(plain.size())), 2)));
        EXPECT_EQ(GetLe(file, page2 + 8, 2), db_format::kTableRecordPage) << "the header is never enciphered";
        // Bytes 40 to 1023 of the page are its data area. It is deciphered in one call over its
        // whole length, as it was enciphered; the 40 header bytes are left out.
        std::vector<unsigned char> stored(file.begin() + page2 + 40, file.begin() + page2 + 1024);
        EXPECT_NE(stored, plain);
        DecryptPageData(id, stored.data(), int32_t(stored.size()), "Secret");
        EXPECT_EQ(stored, plain);

        // A new page manager has to read the page from the file. The id 0 passed here gives way to
        // the stored one, so the data comes back plain for files of each cipher.
        auto pm = files.Open("db", false, {"Secret", 0});
        TVRDPage* page = pm->GetPage(kSession, 2, false, db_format::kTableRecordPage);
        EXPECT_EQ(std::vector<unsigned char>(page->GetPageData(), page->GetPageData() + page->GetPageDataSize()), plain);
        pm->ReleasePage(page);
    }
}

// A page the file ends in, and a page past its end, read as zeros past the
// end whatever the buffer held, and a page past the end has the freed
// version.
TEST(DiskPages, BytesPastTheEndOfTheFileReadAsZeros) {
    StorageFiles files(Backing::Memory);
    files.Create("db", 8, 1024)->CloseDatabaseFile();
    {
        auto pm = files.Open("db");
        ASSERT_EQ(CommitPatternPage(*pm, db_format::kTableRecordPage, 3), 2);
    }
    auto bytes = files.Content("db");
    const size_t page2 = 380 + 2 * 1024;
    // Cuts the file 600 bytes into page 2, at 380 + 2048 + 600 = 3028. Page 9 would start at 380 +
    // 9216 = 9596, wholly past the end.
    bytes.resize(page2 + 600);
    files.Write("db", bytes);
    auto pm = files.Open("db");
    for (const int32_t pageNo : {2, 9}) {
        SCOPED_TRACE(pageNo);
        // The buffers are filled with 0xAB beforehand, so a byte that the read leaves alone shows
        // up as 0xAB instead of passing for a zero. Both ways of reading are tried: raw bytes and
        // a page object with its own buffer.
        std::vector<uint8_t> raw(1024, 0xAB);
        pm->ReadFromPage(raw.data(), pageNo, 1024, 0);
        TVRDPage page(pm.get());
        page.SetPageNo(pageNo);
        page.AllocBuffer();
        std::memset(page.GetBuffer(), 0xAB, 1024);
        pm->ReadPage(&page);
        for (size_t i = 0; i < 1024; ++i) {
            const uint8_t expected = pageNo == 2 && i < 600 ? bytes[page2 + i] : 0;
            ASSERT_EQ(raw[i], expected) << i;
            // The raw read is compared over the whole page, the page object only from byte 40 on,
            // which is its data area.
            if (i >= 40) {
                ASSERT_EQ(page.GetBuffer()[i], expected) << i;
            }
        }
    }
    EXPECT_EQ(pm->ReadPageVersion(9), 0x7FFFFFFF);
}

TEST(DiskPages, PlainFilesAndPagesMarkedPlainAreStoredAsTheyAre) {
    StorageFiles files(Backing::Memory);
    {
        auto pm = files.Create("plain", 8, 1024);
        CommitPatternPage(*pm, db_format::kTableRecordPage, 1);
        auto enc = files.Create("enc", 8, 1024, {"Secret", 0});
        TVRDPage* page = enc->AddPage(kSession, db_format::kActiveSessionListPage);
        // The mark has to be set before the commit, which is when the page is written. It applies
        // to this page only; the file itself stays encrypted.
        page->SetEnciphered(false);
        page->GetPageData()[0] = 0x5A;
        enc->ReleasePage(page);
        enc->ApplyChanges(kSession);
    }
    for (const char* name : {"plain", "enc"}) {
        SCOPED_TRACE(name);
        auto file = files.Content(name);
        const int64_t page2 = 380 + 2 * 1024;
        // Zero in this byte is not enough to prove a plain page, because 0 is also the id of a
        // real cipher and the one used for \"enc\". The zero CRC and the data bytes compared below
        // settle it.
        EXPECT_EQ(file[size_t(page2 + 20)], 0);
        EXPECT_EQ(GetLe(file, page2 + 14, 4), 0);
    }
    EXPECT_EQ(files.Content("enc")[380 + 2 * 1024 + 40], 0x5A);
    EXPECT_EQ(files.Content("plain")[380 + 2 * 1024 + 40], 1);
}

TEST(DiskPages, ADamagedEncipheredPageFailsItsCrcUnlessChecksAreSkipped) {
    StorageFiles files(Backing::Memory);
    files.Create("db", 8, 1024, {"Secret", 4})->CloseDatabaseFile();
    {
        auto pm = files.Open("db", false, {"Secret", 4});
        CommitPatternPage(*pm, db_format::kTableRecordPage, 9);
    }
    auto bytes = files.Content("db");
    // Flips one bit in the data area, at byte 500 of the page. The header stays whole, so it is
    // the CRC over the deciphered data that has to notice the change.
    bytes[380 + 2 * 1024 + 500] ^= 1;
    files.Write("db", bytes);
    // A new page manager is needed here: it has no cached copy of page 2 and must read the damaged
    // bytes from the file.
    auto pm = files.Open("db", false, {"Secret", 4});
    try {
        pm->GetPage(kSession, 2, false, db_format::kTableRecordPage);
        FAIL() << "a damaged page was read";
    } catch (const EVRDException& e) {
        EXPECT_STREQ(e.what(), "Decrypt page error. Check CRC failed. PageNo: 2 - Native error: 30446");
    }
    // With the checks skipped the same page is handed out in spite of its CRC. It counts as held
    // like any other page and has to be released.
    pm->SetSkipTypeCheck(true);
    TVRDPage* page = pm->GetPage(kSession, 2, false, db_format::kTableRecordPage);
    pm->ReleasePage(page);
}

TEST(DiskPages, CommitsRaiseTheChangeCounterOnlyWhenSomethingChanged) {
    StorageFiles files(Backing::Memory);
    auto pm = files.Create("db", 8, 1024);
    CommitPatternPage(*pm, db_format::kTableRecordPage, 3);
    // Reads the header again before the fields are looked at, so the values are those in the file.
    // The counter starts at 0 in a new file and is 1 after one commit.
    pm->ReadHeader();
    EXPECT_EQ(pm->GetHeader().ChangeCounter, 1);
    EXPECT_EQ(pm->GetHeader().CommitState, db_format::kCommitConsistent);
    EXPECT_EQ(pm->DatabaseLockDepth(), 0);

    auto before = files.Content("db");
    // Session 1 has read a page and session 7 has not touched one. Neither commit may write, not
    // even the counter or the commit state, so the whole file is compared.
    TVRDPage* page = pm->GetPage(kSession, 2, false, db_format::kTableRecordPage);
    pm->ReleasePage(page);
    pm->ApplyChanges(kSession);
    pm->ApplyChanges(7);
    EXPECT_EQ(files.Content("db"), before) << "a session that only read writes nothing";

    // Removing a page counts as a change: the counter goes from 1 to 2, and after the commit the
    // page is free in the map.
    pm->RemovePage(kSession, 2);
    pm->ApplyChanges(kSession);
    pm->ReadHeader();
    EXPECT_EQ(pm->GetHeader().ChangeCounter, 2);
    EXPECT_FALSE(pm->FreeSpaceManager()->IsPageUsed(2));
}

TEST(DiskPages, ARefusedCommitLeavesTheFileConsistent) {
    StorageFiles files(Backing::Memory);
    auto pm = files.Create("db", 8, 1024);
    CommitPatternPage(*pm, db_format::kTableRecordPage, 3);
    auto before = files.Content("db");
    // The added page is deliberately not released, which is what makes the commit fail. The
    // refusal must come before the first write, as the comparison with the earlier bytes shows.
    TVRDPage* held = pm->AddPage(kSession, db_format::kTableRecordPage);
    try {
        pm->ApplyChanges(kSession);
        FAIL() << "a commit with a page still held went through";
    } catch (const EVRDException& e) {
        EXPECT_TRUE(e.NativeError == 20152 || e.NativeError == 20086) << e.what();
    }
    EXPECT_EQ(files.Content("db"), before) << "nothing written, commit state untouched";
    pm->ReadHeader();
    EXPECT_EQ(pm->GetHeader().CommitState, db_format::kCommitConsistent);
    // A refused commit has to give back the database lock too; a depth left above 0 would keep the
    // file locked for others.
    EXPECT_EQ(pm->DatabaseLockDepth(), 0);
    // The refusal does not lose the session's work: once the page is released, the same changes go
    // through and the counter moves from 1 to 2.
    pm->ReleasePage(held);
    pm->ApplyChanges(kSession);
    pm->ReadHeader();
    EXPECT_EQ(pm->GetHeader().ChangeCounter, 2);
}

TEST(DiskPages, MapPagesAreNotHandedToSessions) {
    StorageFiles files(Backing::Memory);
    auto pm = files.Create("db", 8, 1024);
    CommitPatternPage(*pm, db_format::kTableRecordPage, 3);
    for (int32_t mapPage : {0, 1}) {
        SCOPED_TRACE(mapPage);
        // Both ways to touch a page are refused with the same code. GetPage is called with
        // kAnyPageType, so the refusal cannot come from a page type that does not match.
        for (bool remove : {false, true}) {
            try {
                if (remove)
                    pm->RemovePage(kSession, mapPage);
                else
                    pm->GetPage(kSession, mapPage, false, page_header::kAnyPageType);
                FAIL();
            } catch (const EVRDException& e) {
                EXPECT_EQ(e.NativeError, 30434);
            }
        }
    }
}

TEST(DiskPages, WrittenVersionsStayFromZeroToTheWrap) {
    // Versions rise by one up to 0x7FFFFFFC and then start again at 0. The values above that,
    // among them the freed version 0x7FFFFFFF, and negative ones also lead to 0, so a written page
    // never carries the version of a freed one.
    struct {
        int32_t read, written;
    } cases[] = {{0, 1}, {41, 42}, {0x7FFFFFFB, 0x7FFFFFFC}, {0x7FFFFFFC, 0},
                 {0x7FFFFFFE, 0}, {0x7FFFFFFF, 0}, {-5, 0}};
    for (const auto& c : cases) EXPECT_EQ(TVRDDiskPageManager::NextPageVersion(c.read), c.written) << c.read;
}

// --- Read-only files ------------------------------------------------------------------

TEST(ReadOnlyFile, AFileMarkedReadOnlyOpensForReadingAndSingleUser) {
    StorageFiles files(Backing::Memory);
    files.Create("db", 8, 1024)->FreeSpaceManager()->AllocatePage();
    // The cast holds only because the files were made with Backing::Memory; another backing has a
    // different file system behind Fs().
    auto& memory = static_cast<files::MemoryFileSystem&>(files.Fs());
    ASSERT_TRUE(memory.SetReadOnly(files.Path("db"), true));
    auto before = files.Content("db");

    // The check needs no open file: this page manager is used for nothing else. Besides its result
    // it turns multiUser off, since the file carries the read-only attribute.
    TVRDDiskPageManager probe;
    bool multiUser = true;
    EXPECT_TRUE(probe.IsFileReadOnly(files.Path("db"), multiUser));
    EXPECT_FALSE(multiUser);

    TVRDDiskPageManager pm;
    pm.SetLockRetry(3, 1);
    // The flags start with the opposite of what is expected, so a value that the open forgot to
    // set would fail the test.
    bool needsRepair = true, readOnly = false;
    multiUser = true;
    pm.OpenDatabaseFile(files.Path("db"), {}, multiUser, false, needsRepair, readOnly);
    EXPECT_TRUE(readOnly);
    EXPECT_FALSE(multiUser);
    EXPECT_FALSE(pm.IsMultiUser());
    EXPECT_EQ(pm.DatabaseFile().AccessMode(), TVRDDatabaseFile::kAccessRead);
    EXPECT_FALSE(needsRepair);
    // The stored counter cannot be advanced in a file open for reading, so the test asks only for
    // an id from 1 to 10000 and for an unchanged file.
    int32_t id = pm.GetNextObjectID();
    EXPECT_GE(id, 1);
    EXPECT_LT(id, 10001);
    EXPECT_EQ(files.Content("db"), before) << "a reader writes nothing";
}

TEST(ReadOnlyFile, WritableFilesStayWritableAndUnchanged) {
    StorageFiles files(Backing::Memory);
    files.Create("db", 8, 1024)->FreeSpaceManager()->AllocatePage();
    files.Write("empty", {});
    auto before = files.Content("db");
    TVRDDiskPageManager pm;
    for (bool multiUser : {true, false}) {
        // The check may change its argument, so each round passes a copy and then compares it with
        // the value it started from.
        bool multi = multiUser;
        EXPECT_FALSE(pm.IsFileReadOnly(files.Path("db"), multi));
        EXPECT_EQ(multi, multiUser);
        EXPECT_FALSE(pm.IsFileReadOnly(files.Path("empty"), multi)) << "nothing to write back";
    }
    EXPECT_EQ(files.Content("db"), before) << "the byte written back is the byte read";
}

TEST(ReadOnlyFile, AFileThatCannotBeOpenedOrWrittenIsReadOnly) {
    StorageFiles files(Backing::Fault);
    files.Create("db", 8, 1024)->CloseDatabaseFile();
    // One page manager makes all the checks below, with differing answers for the same file. The
    // answer must therefore come from the state of the file at each call and not be remembered.
    TVRDDiskPageManager pm;

    // Another handle forbids writers: the writable open is refused.
    {
        auto other = files.Fs().Open(files.Path("db"), files::Access::Read, files::Share::Read,
                                     files::Disposition::OpenExisting, nullptr);
        ASSERT_TRUE(other);
        bool multiUser = true;
        EXPECT_TRUE(pm.IsFileReadOnly(files.Path("db"), multiUser));
        EXPECT_TRUE(multiUser) << "only the read-only attribute ends multi-user use";
    }
    // Without multi-user the check shares only writes, so any reader keeps it
    // from writing.
    {
        auto reader = files.Fs().Open(files.Path("db"), files::Access::Read, files::Share::ReadWrite,
                                      files::Disposition::OpenExisting, nullptr);
        ASSERT_TRUE(reader);
        bool multiUser = false;
        EXPECT_TRUE(pm.IsFileReadOnly(files.Path("db"), multiUser));
        multiUser = true;
        EXPECT_FALSE(pm.IsFileReadOnly(files.Path("db"), multiUser));
    }
    // The open succeeds but the write back fails.
    files.Fault().FailCall(files::FaultFileSystem::kWrite, 1);
    bool multiUser = true;
    EXPECT_TRUE(pm.IsFileReadOnly(files.Path("db"), multiUser));
    files.Fault().Heal();
    EXPECT_FALSE(pm.IsFileReadOnly(files.Path("db"), multiUser));
}

TEST(ReadOnlyFile, APosixFileWithoutWritePermission) {
    StorageFiles files(Backing::Posix);
    files.Create("db", 8, 1024)->CloseDatabaseFile();
    // Takes the write permission from the real file, so the operating system itself refuses the
    // writable open.
    ASSERT_EQ(::chmod(files.Path("db").c_str(), 0444), 0);
    // The superuser may still write it, and then the file is not read-only.
    const bool expected = ::geteuid() != 0;
    bool multiUser = true, needsRepair = false, readOnly = false;
    TVRDDiskPageManager pm;
    pm.SetLockRetry(3, 1);
    pm.OpenDatabaseFile(files.Path("db"), {}, multiUser, false, needsRepair, readOnly);
    EXPECT_EQ(readOnly, expected);
    // Multi-user use and write access go together here: a file found read-only ends up single-user
    // with read access, otherwise both requests are kept.
    EXPECT_EQ(multiUser, !expected);
    EXPECT_EQ(pm.DatabaseFile().AccessMode(),
              expected ? TVRDDatabaseFile::kAccessRead : TVRDDatabaseFile::kAccessReadWrite);
}

}  // namespace
}  // namespace vrd
