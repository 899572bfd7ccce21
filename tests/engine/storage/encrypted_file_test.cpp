// Encrypted database files: the password check block, opening with the
// right and the wrong password, plain map pages; and the read-only check of
// a file before a writable open.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/compression.h"
#include "engine/core/exception.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/free_space_manager.h"
#include "engine/storage/page_cipher.h"
#include "tests/engine/storage/storage_fixture.h"

namespace vrd {
namespace {

using test::Backing;
using test::StorageFiles;

// Creates encrypted, plain and read-only database files, then checks the header bytes at fixed
// offsets and what later opens report. In an encrypted file the block from offset 76 to 355 holds
// the cipher id and 256 check bytes enciphered with the password, and the CRC of their plain form
// decides whether a password fits. Helpers read little-endian numbers, decipher the check bytes
// and turn an open into its error code. The last tests cover the check that decides, before a
// writable open, whether a file can be written at all.
int64_t GetLe(const std::vector<unsigned char>& b, int64_t offset, int n) {
    int64_t v = 0;
    // Goes from the last byte down, so the first one ends up lowest: the bytes 0x18 0x01 give 1 *
    // 256 + 24 = 280. The callers here read at most four bytes, so the result is never negative. A
    // read past the end throws through at().
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(size_t(offset + i));
    return v;
}

// The plain check bytes of a stored cipher block.
std::vector<unsigned char> DecipheredCheck(const std::vector<unsigned char>& file, uint8_t id,
                                           const std::string& password) {
    // Works on a copy, since DecryptPageData deciphers in place and the callers still compare
    // against the stored bytes.
    std::vector<unsigned char> check(file.begin() + 80, file.begin() + 336);
    DecryptPageData(id, check.data(), int32_t(check.size()), password);
    return check;
}

// The engine error an open of the file with this password raises, 0 when
// it opens.
int32_t OpenError(StorageFiles& files, const std::string& name, const TVRDPassword& password) {
    // The page manager that Open returns is not kept. Other exception types pass through and fail
    // the test, so 0 always means that the file opened.
    try {
        files.Open(name, false, password);
        return 0;
    } catch (const EVRDException& e) {
        return e.NativeError;
    }
}

TEST(EncryptedFile, CipherBlockAtItsOffsetsForEveryCipherId) {
    StorageFiles files(Backing::Memory);
    for (uint8_t id = 0; id < kPageCipherCount; ++id) {
        SCOPED_TRACE(int(id));
        const std::string password = "Hotel pass " + std::to_string(id);
        files.Create("db", 8, 1024, {password, id})->CloseDatabaseFile();
        auto file = files.Content("db");
        // The header alone takes 380 bytes, and page 0 will start right behind it.
        ASSERT_EQ(file.size(), 380u) << "a new file holds no page yet";

        EXPECT_EQ(file[43], 0xFF) << "encrypted flag";
        // The size counts itself: 2 for the size, 1 for the id, 1 reserved, 256 check bytes, 4 for
        // the CRC and 16 reserved make 280. Starting at 76, the block ends where the lock block
        // begins, at 356.
        EXPECT_EQ(GetLe(file, 76, 2), 280) << "cipher block size";
        EXPECT_EQ(file[78], id) << "page cipher id";
        EXPECT_EQ(file[79], 0) << "reserved";
        for (int i = 340; i < 356; ++i) EXPECT_EQ(file[i], 0) << "reserved byte " << i;
        EXPECT_EQ(GetLe(file, 356, 2), 20) << "the lock block follows unchanged";

        // The check bytes are stored enciphered: deciphered with the
        // password they are 256 values below 255 whose CRC is stored at 336.
        auto check = DecipheredCheck(file, id, password);
        // The CRC is taken over the deciphered bytes, so a wrong password, which deciphers to
        // other bytes, does not match it.
        EXPECT_EQ(GetLe(file, 336, 4), int64_t(CalculateCRC32(0, check.data(), int64_t(check.size()))));
        for (unsigned char b : check) ASSERT_LE(b, 254);
        EXPECT_NE(check, std::vector<unsigned char>(file.begin() + 80, file.begin() + 336))
            << "the check bytes are not stored plain";
    }
}

TEST(EncryptedFile, CheckBytesAreNewForEveryFile) {
    StorageFiles files(Backing::Memory);
    // Password and cipher id are the same for both files, so any difference must come from the
    // check bytes themselves.
    files.Create("a", 8, 1024, {"same", 0})->CloseDatabaseFile();
    files.Create("b", 8, 1024, {"same", 0})->CloseDatabaseFile();
    auto a = files.Content("a"), b = files.Content("b");
    // Covers the 256 check bytes and the four bytes of their CRC.
    EXPECT_NE(std::vector<unsigned char>(a.begin() + 80, a.begin() + 340),
              std::vector<unsigned char>(b.begin() + 80, b.begin() + 340));
}

TEST(EncryptedFile, AnEmptyPasswordMakesAPlainFileWhateverTheCipherId) {
    StorageFiles files(Backing::Memory);
    // The id 5 must not reach the file: offset 78 stays 0, as do the 260 bytes of check data and
    // CRC.
    files.Create("db", 8, 1024, {"", 5})->CloseDatabaseFile();
    auto file = files.Content("db");
    EXPECT_EQ(file[43], 0);
    EXPECT_EQ(file[78], 0);
    EXPECT_EQ(std::vector<unsigned char>(file.begin() + 80, file.begin() + 340), std::vector<unsigned char>(260, 0));
    auto pm = files.Open("db", false, {"ignored for a plain file", 3});
    EXPECT_FALSE(pm->IsEncrypted());
}

TEST(EncryptedFile, OpensWithTheRightPasswordAndTheStoredCipherId) {
    StorageFiles files(Backing::Memory);
    for (uint8_t id = 0; id < kPageCipherCount; ++id) {
        SCOPED_TRACE(int(id));
        {
            auto pm = files.Create("db", 8, 1024, {"Secret", id});
            EXPECT_TRUE(pm->IsEncrypted());
            // Pages 0 and 1 are map pages, so the first page handed out is 2.
            EXPECT_EQ(pm->FreeSpaceManager()->AllocatePage(), 2);
        }
        // The ids passed in are the stored one plus 1 and plus 2, modulo the count, and so never
        // the right one.
        for (int reopen = 0; reopen < 2; ++reopen) {
            // The caller's id is replaced by the one the file was made with.
            auto pm = files.Open("db", false, {"Secret", uint8_t((id + 1 + reopen) % kPageCipherCount)});
            EXPECT_TRUE(pm->IsEncrypted());
            EXPECT_EQ(pm->GetPassword().CipherId, id);
            EXPECT_EQ(pm->GetPassword().Password, "Secret");
            EXPECT_EQ(pm->GetCipherBlock().CipherId, id);
            // Continues at 3 and then 4, which shows that the map written under one open is read
            // correctly by the next.
            EXPECT_EQ(pm->FreeSpaceManager()->AllocatePage(), 3 + reopen);
        }
    }
}

TEST(EncryptedFile, AWrongPasswordIsRefusedAndChangesNothing) {
    StorageFiles files(Backing::Memory);
    files.Create("db", 8, 1024, {"Secret", 0})->FreeSpaceManager()->AllocatePage();
    auto before = files.Content("db");
    // Differs from the right password in case, by a trailing space, by being empty and by being
    // cut short: the match must be exact.
    for (const char* wrong : {"secret", "Secret ", "", "S"}) {
        SCOPED_TRACE(wrong);
        // Uses a page manager of its own instead of files.Open, because its state is inspected
        // after the open has failed.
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
    EXPECT_EQ(files.Content("db"), before);
    // The right password still opens the file, so the refused attempts left nothing behind that
    // blocks it.
    EXPECT_EQ(OpenError(files, "db", {"Secret", 0}), 0);
}

TEST(EncryptedFile, ACipherIdWithoutACipherIsRefused) {
    StorageFiles files(Backing::Memory);
    {
        TVRDDiskPageManager pm;
        try {
            // Valid ids run from 0 to kPageCipherCount - 1, so the count itself is the first id
            // without a cipher.
            pm.CreateDatabaseFile(files.Path("db"), {"Secret", kPageCipherCount}, 8, 1024);
            FAIL() << "an encrypted file without a cipher was made";
        } catch (const EVRDException& e) {
            EXPECT_EQ(e.NativeError, 20237);
        }
    }
    files.Create("db", 8, 1024, {"Secret", 2})->CloseDatabaseFile();
    auto bytes = files.Content("db");
    // Changes the stored id only. The caller passes the valid id 2, but the stored one takes
    // precedence, so the open has to check what it finds in the file.
    bytes[78] = 9;
    files.Write("db", bytes);
    EXPECT_EQ(OpenError(files, "db", {"Secret", 2}), 20237) << "a damaged id would read every page as plain";
}

// Runs the same test on each backing, so the maps must come out alike in memory, on a real file
// system and through the fault layer.
class EncryptedFreeSpaceTest : public testing::TestWithParam<Backing> {
protected:
    StorageFiles files_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(All, EncryptedFreeSpaceTest, testing::Values(Backing::Memory, Backing::Posix, Backing::Fault),
                         [](const auto& info) { return test::BackingName(info.param); });

TEST_P(EncryptedFreeSpaceTest, MapsAreStoredPlainAndWorkAcrossReopens) {
    const TVRDPassword password{"Secret", 0};
    {
        auto pm = files_.Create("db", 4, 256, password);
        auto& fsm = *pm->FreeSpaceManager();
        // Allocates 19 pages in a row; with the two map pages, pages 0 to 20 are then in use.
        for (int32_t expected = 2; expected <= 20; ++expected) ASSERT_EQ(fsm.AllocatePage(), expected);
        pm->FreePageNo(7);
        pm->FreePageNo(12);
    }
    auto file = files_.Content("db");
    // Page n starts at 380 + n * 256, the header followed by pages of the size given to Create.
    const int64_t page0 = 380, page1 = 380 + 256;
    // Map pages are read without the password: plain data, no cipher id, no
    // CRC. Pages 0 to 20 are used except 7 and 12.
    for (int64_t page : {page0, page1}) {
        EXPECT_EQ(file[size_t(page + 20)], 0) << "cipher id byte";
        EXPECT_EQ(GetLe(file, page + 14, 4), 0) << "CRC";
    }
    // One bit per page, lowest bit first. The 21 used pages give 0x1FFFFF; clearing bit 7 (0x80)
    // and bit 12 (0x1000) leaves 0x1FEF7F.
    EXPECT_EQ(GetLe(file, page0 + 40, 3), 0x1FEF7F);
    EXPECT_EQ(GetLe(file, page1 + 8, 2), 2) << "EAM page type";

    auto pm = files_.Open("db", false, password);
    auto& fsm = *pm->FreeSpaceManager();
    EXPECT_FALSE(fsm.IsPageUsed(7));
    EXPECT_TRUE(fsm.IsPageUsed(8));
    // The lowest free page goes first: the holes at 7 and 12 are filled before the file grows to
    // page 21.
    EXPECT_EQ(fsm.AllocatePage(), 7);
    EXPECT_EQ(fsm.AllocatePage(), 12);
    EXPECT_EQ(fsm.AllocatePage(), 21);
    pm->FreePageNo(21);
    pm->TruncateFile();
    // The password check still refuses after the map changes and the truncation.
    EXPECT_EQ(OpenError(files_, "db", {"wrong", 0}), 30445);
}

// --- Read-only files ------------------------------------------------------------------

TEST(ReadOnlyFile, AFileMarkedReadOnlyOpensForReadingAndSingleUser) {
    StorageFiles files(Backing::Memory);
    files.Create("db", 8, 1024)->FreeSpaceManager()->AllocatePage();
    // The cast holds only because this test asks for Backing::Memory.
    auto& memory = static_cast<files::MemoryFileSystem&>(files.Fs());
    ASSERT_TRUE(memory.SetReadOnly(files.Path("db"), true));
    auto before = files.Content("db");

    TVRDDiskPageManager probe;
    // In and out: the caller asks for multi-user, and the read-only attribute turns it off.
    bool multiUser = true;
    EXPECT_TRUE(probe.IsFileReadOnly(files.Path("db"), multiUser));
    EXPECT_FALSE(multiUser);

    TVRDDiskPageManager pm;
    pm.SetLockRetry(3, 1);
    // Each flag starts as the opposite of the expected result, so the open must really set all of
    // them.
    bool needsRepair = true, readOnly = false;
    multiUser = true;
    pm.OpenDatabaseFile(files.Path("db"), {}, multiUser, false, needsRepair, readOnly);
    EXPECT_TRUE(readOnly);
    EXPECT_FALSE(multiUser);
    EXPECT_FALSE(pm.MultiUser());
    EXPECT_EQ(pm.DatabaseFile().AccessMode(), TVRDDatabaseFile::kAccessRead);
    EXPECT_FALSE(needsRepair);
    // Object ids must still be available, here from 1 to 10000, although the comparison below
    // allows no write to the file.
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
        // A copy for each round, since the call may change it; for a writable file it must come
        // back as it was.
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
    TVRDDiskPageManager pm;

    // Another handle forbids writers: the writable open is refused.
    {
        // Shares reading only, and the block closes the handle before the next situation is set
        // up.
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
        // The same reader does not disturb a multi-user check, which also shares reading.
        multiUser = true;
        EXPECT_FALSE(pm.IsFileReadOnly(files.Path("db"), multiUser));
    }
    // The open succeeds but the write back fails.
    files.Fault().FailCall(files::FaultFileSystem::kWrite, 1);
    bool multiUser = true;
    EXPECT_TRUE(pm.IsFileReadOnly(files.Path("db"), multiUser));
    // With writes working again the same page manager answers differently, so the result is
    // determined anew on each call.
    files.Fault().Heal();
    EXPECT_FALSE(pm.IsFileReadOnly(files.Path("db"), multiUser));
}

TEST(ReadOnlyFile, APosixFileWithoutWritePermission) {
    StorageFiles files(Backing::Posix);
    files.Create("db", 8, 1024)->CloseDatabaseFile();
    // Done after the file is closed, because permissions are checked when a file is opened and not
    // on handles already held.
    ASSERT_EQ(::chmod(files.Path("db").c_str(), 0444), 0);
    // The superuser may still write it, and then the file is not read-only.
    const bool expected = ::geteuid() != 0;
    bool multiUser = true, needsRepair = false, readOnly = false;
    TVRDDiskPageManager pm;
    pm.SetLockRetry(3, 1);
    pm.OpenDatabaseFile(files.Path("db"), {}, multiUser, false, needsRepair, readOnly);
    EXPECT_EQ(readOnly, expected);
    // Multi-user use ends only where the file really turns out read-only; the superuser keeps both
    // write access and multi-user.
    EXPECT_EQ(multiUser, !expected);
    EXPECT_EQ(pm.DatabaseFile().AccessMode(),
              expected ? TVRDDatabaseFile::kAccessRead : TVRDDatabaseFile::kAccessReadWrite);
}

}  // namespace
}  // namespace vrd
