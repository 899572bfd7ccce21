/*
 * Pins down how the file layer behaves: reads and writes at offsets, sizes, sharing, renames,
 * deletes, temporary files and open modes. Most tests take a bool and run twice, true over the
 * POSIX implementation and false over the in-memory one, so both must give the same results and
 * the same errno codes; a branch on the parameter marks where they may differ. These tests reach
 * files by short names inside a temporary folder of their own. The rest are plain tests for POSIX
 * details, the current file system and the mapping of numeric open modes.
 */
#include "platform/files/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/memory_file_system.h"
#include "platform/files/open_mode.h"
#include "platform/files/posix_file_system.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vrd::files {
namespace {

// Needs an open handle with read access: GetSize gives -1 on a closed one, which the cast would
// turn into a huge length. The whole content must arrive in a single read, so a short read fails
// the test here.
std::string ReadAll(File& f) {
    int64_t size = f.GetSize();
    std::string s(static_cast<size_t>(size), '\0');
    EXPECT_EQ(f.ReadAt(0, s.data(), size), size);
    return s;
}

// Sets $TMPDIR for the life of the object.
struct ScopedTmpDir : test::ScopedEnv {
    explicit ScopedTmpDir(const std::string& dir) : ScopedEnv("TMPDIR", dir) {}
};

// Every behaviour of the seam, run against both implementations.
class FileSystemTest : public testing::TestWithParam<bool> {
protected:
    // The POSIX file system is one shared instance, kept apart between tests by the folder; the
    // memory one is a member and starts empty each time. The cast gives both arms of the
    // conditional the same type.
    FileSystem& Fs() { return GetParam() ? static_cast<FileSystem&>(PosixFileSystem::Instance()) : memory_; }
    std::string Path(const std::string& name) { return dir_.File(name); }
    std::unique_ptr<File> Open(const std::string& name, Access a, Share s, Disposition d, OsError* e = nullptr) {
        return Fs().Open(Path(name), a, s, d, e);
    }
    // Returns the handle still open for reading and writing. It shares everything, so a test can
    // open the same file again beside it; a test that goes on to open with a narrower share must
    // let go of this handle first.
    std::unique_ptr<File> Create(const std::string& name, const std::string& content = "") {
        auto f = Open(name, Access::ReadWrite, Share::ReadWrite, Disposition::CreateAlways);
        EXPECT_TRUE(f);
        if (f && !content.empty()) {
            EXPECT_EQ(f->WriteAt(0, content.data(), content.size()), int64_t(content.size()));
        }
        return f;
    }

    // The memory file system gets paths in this folder too, but its files exist only in memory_.
    test::TempDir dir_;
    MemoryFileSystem memory_;
};

INSTANTIATE_TEST_SUITE_P(Both, FileSystemTest, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Posix" : "Memory"; });

TEST_P(FileSystemTest, ReadsAndWritesAtOffsets) {
    auto f = Create("a", "hello");
    // The content ends at 5 and the write starts at 8, so bytes 5 to 7 become the gap and the size
    // is 8 + 2 = 10. The explicit lengths below keep the string constructor from stopping at the
    // first zero byte.
    EXPECT_EQ(f->WriteAt(8, "XY", 2), 2);
    EXPECT_EQ(f->GetSize(), 10);
    EXPECT_EQ(ReadAll(*f), std::string("hello\0\0\0XY", 10)) << "the gap reads as zero bytes";

    char buf[8] = "-------";
    EXPECT_EQ(f->ReadAt(7, buf, 8), 3) << "a read stops at the end of the file";
    EXPECT_EQ(std::string(buf, 3), std::string("\0XY", 3));
    // Starting at or past the end is not an error: the read succeeds with 0 bytes, while -1 is
    // kept for failures.
    EXPECT_EQ(f->ReadAt(10, buf, 8), 0);
    EXPECT_EQ(f->ReadAt(1000, buf, 8), 0);
    EXPECT_EQ(f->ReadAt(0, buf, 0), 0);
    EXPECT_TRUE(f->Sync());
}

// Several buffers in one call lie back to back in the file; a read stops at
// its end. More buffers than one system call takes (1,024) still go.
TEST_P(FileSystemTest, BuffersGoBackToBackFromOneOffset) {
    auto f = Create("a", "hello");
    const std::string big(3000, 'z');
    // Written at 3, these replace "lo" and run on: 2 + 0 + 3 + 3000 = 3005 bytes, which makes the
    // file 3008 long. The empty buffer takes no room.
    const std::vector<File::WriteSpan> out = {{"ab", 2}, {"", 0}, {"cde", 3}, {big.data(), 3000}};
    EXPECT_EQ(f->WriteAtV(3, out), 3005);
    EXPECT_EQ(ReadAll(*f), "helabcde" + big);

    char a[3], b[4];
    std::string c(10000, '-');
    // From offset 1 there are 3008 - 1 = 3007 bytes left: 3 and 4 fill the small buffers and 3000
    // go into the last, whose tail stays untouched. An empty buffer may have a null pointer.
    const std::vector<File::ReadSpan> in = {{a, 3}, {nullptr, 0}, {b, 4}, {c.data(), 10000}};
    EXPECT_EQ(f->ReadAtV(1, in), 3007) << "the last buffer is cut at the end of the file";
    EXPECT_EQ(std::string(a, 3), "ela");
    EXPECT_EQ(std::string(b, 4), "bcde");
    EXPECT_EQ(c.substr(0, 3000), big);
    EXPECT_EQ(c[3000], '-');
    EXPECT_EQ(f->ReadAtV(3008, in), 0);

    std::string many(1500, '\0');
    std::vector<File::WriteSpan> bytes;
    for (size_t i = 0; i < many.size(); ++i) {
        many[i] = static_cast<char>('a' + i % 26);
        bytes.push_back({&many[i], 1});
    }
    // One byte per buffer, so a single system call cannot take them all: the count must still be
    // the full 1500, and the order must survive the split into several calls.
    EXPECT_EQ(f->WriteAtV(100, bytes), 1500);
    std::string back(1500, '-');
    std::vector<File::ReadSpan> into;
    for (char& ch : back) into.push_back({&ch, 1});
    EXPECT_EQ(f->ReadAtV(100, into), 1500);
    EXPECT_EQ(back, many);

    // One negative length fails the call, even with a valid buffer ahead of it.
    const std::vector<File::WriteSpan> negative = {{"ab", 2}, {"cd", -1}};
    EXPECT_EQ(f->WriteAtV(0, negative), -1);
    EXPECT_EQ(f->LastError().code, EINVAL);
    EXPECT_TRUE(f->Close());
    EXPECT_EQ(f->WriteAtV(0, out), -1);
    EXPECT_EQ(f->LastError().code, EBADF);
    EXPECT_EQ(f->ReadAtV(0, in), -1);
    EXPECT_EQ(f->LastError().code, EBADF);
}

TEST_P(FileSystemTest, SetSizeCutsAndExtendsWithZeros) {
    auto f = Create("a", "abcdef");
    EXPECT_TRUE(f->SetSize(3));
    EXPECT_EQ(ReadAll(*f), "abc");
    EXPECT_TRUE(f->SetSize(5));
    EXPECT_EQ(ReadAll(*f), std::string("abc\0\0", 5));
    EXPECT_TRUE(f->SetSize(0));
    EXPECT_EQ(f->GetSize(), 0);
}

// Allocate only grows: the new bytes read as zeros, a longer file keeps
// its size and content, and on disk the space is reserved, not a hole.
TEST_P(FileSystemTest, AllocateGrowsWithReservedZerosAndNeverCuts) {
    auto f = Create("a", "abc");
    ASSERT_TRUE(f->Allocate(1 << 20));
    EXPECT_EQ(f->GetSize(), 1 << 20);
    char buf[4] = "---";
    // Reads the last three bytes of the new size, far from the old content, to see that the zeros
    // reach the end.
    ASSERT_EQ(f->ReadAt((1 << 20) - 3, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), std::string(3, '\0'));
    if (GetParam()) {
        struct stat st;
        ASSERT_EQ(::stat(Path("a").c_str(), &st), 0);
        // st_blocks counts units of 512 bytes. A file merely extended to this size would have a
        // hole and far fewer blocks, though its size would look the same.
        EXPECT_GE(int64_t(st.st_blocks) * 512, int64_t(1) << 20) << "the blocks are allocated";
    }
    EXPECT_TRUE(f->Allocate(10));
    EXPECT_EQ(f->GetSize(), 1 << 20) << "a smaller size cuts nothing";
    ASSERT_EQ(f->ReadAt(0, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_FALSE(f->Allocate(-1));
    EXPECT_EQ(f->LastError().code, EINVAL);
    EXPECT_TRUE(f->Close());
    EXPECT_FALSE(f->Allocate(1 << 21));
    EXPECT_EQ(f->LastError().code, EBADF);
}

TEST_P(FileSystemTest, RefusesNegativeOffsetsAndCounts) {
    auto f = Create("a", "abc");
    char buf[4];
    EXPECT_EQ(f->ReadAt(-1, buf, 1), -1);
    EXPECT_EQ(f->LastError().code, EINVAL);
    EXPECT_EQ(f->WriteAt(0, buf, -1), -1);
    EXPECT_EQ(f->LastError().code, EINVAL);
    EXPECT_FALSE(f->SetSize(-1));
    EXPECT_EQ(f->LastError().code, EINVAL);
    // None of the refused calls may have touched the file.
    EXPECT_EQ(ReadAll(*f), "abc");
}

TEST_P(FileSystemTest, ClosedHandleFailsEveryOperation) {
    auto f = Create("a", "abc");
    EXPECT_TRUE(f->Close());
    char buf[4];
    EXPECT_EQ(f->ReadAt(0, buf, 1), -1);
    EXPECT_EQ(f->LastError().code, EBADF);
    EXPECT_FALSE(f->LastError().message.empty());
    EXPECT_EQ(f->WriteAt(0, buf, 1), -1);
    EXPECT_EQ(f->GetSize(), -1);
    EXPECT_FALSE(f->SetSize(0));
    EXPECT_FALSE(f->Sync());
    // Closing twice is an error of its own and not a silent success; LastError still works on the
    // closed handle.
    EXPECT_FALSE(f->Close());
    EXPECT_EQ(f->LastError().code, EBADF);
}

TEST_P(FileSystemTest, OpenExistingNeedsTheFileAndCreateEmptiesIt) {
    OsError error;
    EXPECT_FALSE(Open("missing", Access::Read, Share::ReadWrite, Disposition::OpenExisting, &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(error.message, "No such file or directory");

    Create("a", "content")->Close();
    auto again = Open("a", Access::Read, Share::ReadWrite, Disposition::OpenExisting);
    ASSERT_TRUE(again);
    EXPECT_EQ(ReadAll(*again), "content");
    // The next open shares nothing, so it would be refused while this reader is open.
    again.reset();
    auto fresh = Open("a", Access::ReadWrite, Share::None, Disposition::CreateAlways);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetSize(), 0);
}

TEST_P(FileSystemTest, AccessModeLimitsTheHandle) {
    Create("a", "abc")->Close();
    auto reader = Open("a", Access::Read, Share::ReadWrite, Disposition::OpenExisting);
    EXPECT_EQ(reader->WriteAt(0, "x", 1), -1);
    EXPECT_EQ(reader->LastError().code, EBADF);
    auto writer = Open("a", Access::Write, Share::ReadWrite, Disposition::OpenExisting);
    char c;
    EXPECT_EQ(writer->ReadAt(0, &c, 1), -1);
    EXPECT_EQ(writer->WriteAt(0, "x", 1), 1);
    // The other handle sees the write at once, with no Sync or reopening between them.
    EXPECT_EQ(reader->ReadAt(0, &c, 1), 1);
    EXPECT_EQ(c, 'x');
}

// Two handles can coexist only if each one's access is allowed by the other's share, so the check
// runs both ways. In the third row the first handle shares reading only and the second wants to
// write: refused. In the fifth the first shares everything, but it writes itself and the second
// shares reading only: refused as well.
TEST_P(FileSystemTest, ShareModesDecideWhetherASecondHandleOpens) {
    struct Case {
        Access firstAccess;
        Share firstShare;
        Access secondAccess;
        Share secondShare;
        bool opens;
    } cases[] = {
        {Access::ReadWrite, Share::None, Access::Read, Share::ReadWrite, false},
        {Access::Read, Share::Read, Access::Read, Share::ReadWrite, true},
        {Access::Read, Share::Read, Access::ReadWrite, Share::ReadWrite, false},
        {Access::Read, Share::ReadWrite, Access::Read, Share::Read, true},
        {Access::ReadWrite, Share::ReadWrite, Access::Read, Share::Read, false},  // the new one forbids writers
        {Access::Write, Share::Write, Access::Write, Share::ReadWrite, true},
        {Access::Write, Share::Write, Access::Read, Share::ReadWrite, false},
        {Access::ReadWrite, Share::ReadWrite, Access::ReadWrite, Share::ReadWrite, true},
    };
    Create("a", "abc")->Close();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.firstAccess) << "/" << int(c.firstShare) << " then "
                                        << int(c.secondAccess) << "/" << int(c.secondShare));
        auto first = Open("a", c.firstAccess, c.firstShare, Disposition::OpenExisting);
        ASSERT_TRUE(first);
        OsError error;
        auto second = Open("a", c.secondAccess, c.secondShare, Disposition::OpenExisting, &error);
        EXPECT_EQ(bool(second), c.opens);
        if (!c.opens) {
            EXPECT_EQ(error.code, EBUSY);
        }
    }
    // Closing releases the share: each case above opened and closed cleanly.
    EXPECT_TRUE(Open("a", Access::ReadWrite, Share::None, Disposition::OpenExisting));
}

TEST_P(FileSystemTest, RefusedCreateLeavesTheContentAlone) {
    auto holder = Create("a", "precious");
    // The writing handle has to go first, because the next one shares reading only and would be
    // refused beside it.
    holder.reset();
    holder = Open("a", Access::Read, Share::Read, Disposition::OpenExisting);
    // The share check has to come before the file is emptied. An open that truncated first would
    // still fail here, but the holder would find its content gone.
    EXPECT_FALSE(Open("a", Access::ReadWrite, Share::None, Disposition::CreateAlways));
    EXPECT_EQ(ReadAll(*holder), "precious");
}

TEST_P(FileSystemTest, DeleteRemovesTheNameButNotAnOpenHandle) {
    auto f = Create("a", "still here");
    OsError error;
    EXPECT_TRUE(Fs().Delete(Path("a"), &error));
    // The open handle keeps the content alive after the name is gone, so the later open and the
    // second delete fail while this read succeeds.
    EXPECT_EQ(ReadAll(*f), "still here");
    EXPECT_FALSE(Open("a", Access::Read, Share::ReadWrite, Disposition::OpenExisting));
    EXPECT_FALSE(Fs().Delete(Path("a"), &error));
    EXPECT_EQ(error.code, ENOENT);
}

// Handles follow the file and not its name: after the rename oldFile still refers to the replaced
// content, while newFile and a fresh open of db share one file. A rename done by copying would
// fail the write check below, as the byte written through newFile would not show up in the other
// handle.
TEST_P(FileSystemTest, RenameReplacesTheTargetAndKeepsOpenHandles) {
    auto oldFile = Create("db", "old content");
    auto newFile = Create("db.tmp", "new content");
    OsError error;
    ASSERT_TRUE(Fs().Rename(Path("db.tmp"), Path("db"), &error)) << error.message;
    auto now = Open("db", Access::Read, Share::ReadWrite, Disposition::OpenExisting);
    ASSERT_TRUE(now);
    EXPECT_EQ(ReadAll(*now), "new content");
    EXPECT_FALSE(Fs().FileExists(Path("db.tmp")));
    EXPECT_EQ(ReadAll(*oldFile), "old content") << "a handle of the replaced file still reads it";
    EXPECT_EQ(newFile->WriteAt(0, "N", 1), 1);
    EXPECT_EQ(ReadAll(*now), "New content") << "the renamed file is the same file";

    EXPECT_FALSE(Fs().Rename(Path("missing"), Path("db"), &error));
    EXPECT_EQ(error.code, ENOENT);
    // A rename that fails for want of a source must leave the target in place.
    EXPECT_TRUE(Fs().FileExists(Path("db")));
}

TEST_P(FileSystemTest, FreeSpaceIsReportedOrKnownToBeUnknown) {
    // Starts at a value no successful query can give, so the check for zero or more proves that it
    // was filled in.
    int64_t bytes = -5;
    OsError error;
    if (GetParam()) {
        ASSERT_TRUE(Fs().FreeSpace(dir_.Path().string(), &bytes, &error)) << error.message;
        EXPECT_GE(bytes, 0);
        EXPECT_FALSE(Fs().FreeSpace(Path("missing/folder"), &bytes, &error));
        EXPECT_EQ(error.code, ENOENT);
        return;
    }
    // The memory file system has no real disk to ask, so it answers ENOSYS until a test sets a
    // figure.
    EXPECT_FALSE(Fs().FreeSpace("any", &bytes, &error));
    EXPECT_EQ(error.code, ENOSYS);
    memory_.SetFreeSpace(12345);
    ASSERT_TRUE(Fs().FreeSpace("any", &bytes, &error));
    EXPECT_EQ(bytes, 12345);
}

TEST_P(FileSystemTest, TemporaryFilesWorkAndAreListedNowhere) {
    // Temporary files go to the test's own folder, so the emptiness check below can see a
    // leftover.
    ScopedTmpDir tmp(dir_.Path().string());
    std::string name1, name2;
    auto t1 = Fs().CreateTemporary(&name1, nullptr);
    auto t2 = Fs().CreateTemporary(&name2, nullptr);
    ASSERT_TRUE(t1 && t2);
    EXPECT_NE(name1, name2);
    EXPECT_EQ(std::filesystem::path(name1).filename().string().substr(0, 3), "VRD");
    EXPECT_EQ(t1->WriteAt(0, "temp", 4), 4);
    EXPECT_EQ(ReadAll(*t1), "temp");
    // What was written to the first file must not show in the second: they are separate files.
    EXPECT_EQ(t2->GetSize(), 0);
    if (GetParam()) {
        EXPECT_EQ(std::filesystem::path(name1).parent_path(), dir_.Path());
        EXPECT_TRUE(std::filesystem::is_empty(dir_.Path())) << "unlinked as soon as created";
    } else {
        EXPECT_TRUE(memory_.Names().empty());
    }
}

// Unlike CreateTemporary, this hands out only a name and keeps an empty file under it, so that the
// name stays taken. Deleting the file is up to the caller, as the loop does.
TEST_P(FileSystemTest, TemporaryNamesAreNewEmptyFilesLeftInPlace) {
    ScopedTmpDir tmp(dir_.Path().string());
    std::string a = Fs().CreateTemporaryName(nullptr);
    std::string b = Fs().CreateTemporaryName(nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(std::filesystem::path(a).filename().string().substr(0, 3), "VRD");
    for (const auto& name : {a, b}) {
        auto f = Fs().Open(name, Access::Read, Share::ReadWrite, Disposition::OpenExisting, nullptr);
        ASSERT_TRUE(f) << name;
        EXPECT_EQ(f->GetSize(), 0);
        f.reset();
        EXPECT_TRUE(Fs().Delete(name, nullptr));
    }
    if (GetParam()) {
        // Replaces the folder set above until the end of this block. With no folder to create the
        // file in, the name comes back empty and the reason is in the error.
        ScopedTmpDir missing("/nonexistent-vrd-folder");
        OsError error;
        EXPECT_EQ(Fs().CreateTemporaryName(&error), "");
        EXPECT_EQ(error.code, ENOENT);
    }
}

// The descriptor with path as its target, or -1.
int DescriptorOf(const std::string& path) {
    int found = -1;
    // Every entry here is a symbolic link, named after an open descriptor of this process and
    // pointing to its file. The links hold resolved paths, so the path passed in must be canonical
    // to match.
    DIR* d = ::opendir("/proc/self/fd");
    while (dirent* e = ::readdir(d)) {
        char target[4096];
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        // readlink does not end its result with a zero byte, so the string is built from the
        // returned length. The entries "." and ".." are not links; readlink gives -1 for them and
        // they are skipped.
        if (n > 0 && std::string(target, n) == path) found = std::atoi(e->d_name);
    }
    ::closedir(d);
    return found;
}

TEST_P(FileSystemTest, ReadOnlyAttributeIsReportedAndRefusesWriting) {
    // Starts as true, so the false expected further down can only come from the query.
    bool readOnly = true;
    OsError error;
    EXPECT_FALSE(Fs().IsReadOnly(Path("missing"), &readOnly, &error));
    EXPECT_EQ(error.code, ENOENT);

    Create("f", "abc").reset();
    ASSERT_TRUE(Fs().IsReadOnly(Path("f"), &readOnly, &error));
    EXPECT_FALSE(readOnly);

    // The superuser may write a file without write permission: for it the
    // file stays writable, as the query reports.
    bool expected = true;
    if (GetParam()) {
        ASSERT_EQ(::chmod(Path("f").c_str(), 0444), 0);
        expected = ::geteuid() != 0;
    } else {
        ASSERT_TRUE(memory_.SetReadOnly(Path("f"), true));
    }
    ASSERT_TRUE(Fs().IsReadOnly(Path("f"), &readOnly, &error));
    EXPECT_EQ(readOnly, expected);
    if (expected) {
        EXPECT_FALSE(Open("f", Access::ReadWrite, Share::ReadWrite, Disposition::OpenExisting, &error));
        EXPECT_EQ(error.code, EACCES);
        EXPECT_FALSE(Open("f", Access::ReadWrite, Share::ReadWrite, Disposition::CreateAlways, &error))
            << "creating over a read-only file fails too";
    }
    auto reader = Open("f", Access::Read, Share::ReadWrite, Disposition::OpenExisting);
    ASSERT_TRUE(reader);
    // The refused create above must not have emptied the file.
    EXPECT_EQ(ReadAll(*reader), "abc");
}

TEST(PosixFileSystem, DescriptorsAreClosedOnExec) {
    test::TempDir dir;
    auto f = PosixFileSystem::Instance().Open(dir.File("a"), Access::ReadWrite, Share::None,
                                              Disposition::CreateAlways, nullptr);
    ASSERT_TRUE(f);
    // The temporary folder's path may itself run through a symbolic link, and then the plain path
    // would match no descriptor.
    int fd = DescriptorOf(std::filesystem::canonical(dir.File("a")).string());
    ASSERT_GE(fd, 0);
    // Without this flag a program started by exec would inherit the descriptor and keep the file
    // open.
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

TEST(PosixFileSystem, TemporaryFolderIsTmpdirOrTmp) {
    {
        ScopedTmpDir tmp("/some/where");
        EXPECT_EQ(PosixFileSystem::TemporaryFolder(), "/some/where");
    }
    {
        // An empty variable counts the same as none at all.
        ScopedTmpDir tmp("");
        EXPECT_EQ(PosixFileSystem::TemporaryFolder(), "/tmp");
    }
}

TEST(PosixFileSystem, TemporaryFileInAMissingFolderFails) {
    ScopedTmpDir tmp("/nonexistent-vrd-folder");
    OsError error;
    EXPECT_FALSE(PosixFileSystem::Instance().CreateTemporary(nullptr, &error));
    EXPECT_EQ(error.code, ENOENT);
}

// A file deleted while open frees its inode when its last handle closes, and
// a file created a moment later by another thread may get that inode. The
// handle being closed must be forgotten by then: a new file is refused for
// no handle at all otherwise, or finds a range of it locked by nobody.
TEST(PosixFileSystem, AFileThatReusesTheInodeOfOneJustClosedOpensAndLocks) {
    test::TempDir dir;
    PosixFileSystem& fs = PosixFileSystem::Instance();
    std::atomic<bool> stop{false};
    std::thread closer([&] {
        // Eight names in turn. Each file is deleted while open, so Close is what frees its inode,
        // just as the main thread may be creating a file. A failed open here is skipped uncounted;
        // the main loop alone judges the result.
        for (int i = 0; !stop.load(); ++i) {
            const std::string name = dir.File("gone" + std::to_string(i % 8));
            auto f = fs.Open(name, Access::ReadWrite, Share::None, Disposition::CreateAlways, nullptr);
            if (!f) continue;
            f->TryLockRange(0, 1);
            fs.Delete(name, nullptr);
            f->Close();
        }
    });
    int refused = 0, unlocked = 0;
    for (int i = 0; i < 5000; ++i) {
        OsError error;
        // No other thread uses this name and the handle of the last round is closed, so a refusal
        // can only come from a record left behind for another file with the same inode.
        auto f = fs.Open(dir.File("kept.tmp"), Access::ReadWrite, Share::None, Disposition::CreateAlways, &error);
        if (!f) {
            ++refused;
            continue;
        }
        if (!f->TryLockRange(0, 1)) ++unlocked;
        f->UnlockRange(0, 1);
        f->Close();
        // Moves the file away, so the next round creates a new one with an inode of its own
        // choosing instead of emptying the old. Replacing the previous "kept" frees one more
        // inode.
        fs.Rename(dir.File("kept.tmp"), dir.File("kept"), nullptr);
    }
    // Must come before the join, since the closer loops until it sees this.
    stop = true;
    closer.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(unlocked, 0);
}

TEST(FileSystem, CurrentIsPosixUnlessSwapped) {
    EXPECT_EQ(&CurrentFileSystem(), &PosixFileSystem::Instance());
    // Declared outside the block so that it outlives the swap that refers to it.
    MemoryFileSystem memory;
    {
        ScopedFileSystem swap(memory);
        EXPECT_EQ(&CurrentFileSystem(), &memory);
    }
    EXPECT_EQ(&CurrentFileSystem(), &PosixFileSystem::Instance());
}

TEST(OpenMode, PlatformWordsMapOntoTheSeam) {
    struct Case {
        uint16_t mode;
        bool valid;
        Access access;
        // The platform words say what is denied, this says what is left: denying writers leaves
        // Read, denying readers leaves Write. With no sharing word the file is exclusive. In the
        // last row the high byte is set and the mode is still accepted.
        Share share;
        Disposition disposition;
    } cases[] = {
        {fmCreate, true, Access::ReadWrite, Share::None, Disposition::CreateAlways},
        {fmOpenRead, true, Access::Read, Share::None, Disposition::OpenExisting},
        {fmOpenWrite | fmShareExclusive, true, Access::Write, Share::None, Disposition::OpenExisting},
        {fmOpenReadWrite | fmShareDenyWrite, true, Access::ReadWrite, Share::Read, Disposition::OpenExisting},
        {fmOpenRead | fmShareDenyRead, true, Access::Read, Share::Write, Disposition::OpenExisting},
        {fmOpenRead | fmShareDenyNone, true, Access::Read, Share::ReadWrite, Disposition::OpenExisting},
        {0x0003, false, {}, {}, {}},
        {0x0050, false, {}, {}, {}},
        {0x00F2, false, {}, {}, {}},
        {0xFF02, true, Access::ReadWrite, Share::None, Disposition::OpenExisting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto r = FromPlatformOpenMode(c.mode);
        ASSERT_EQ(r.has_value(), c.valid);
        // A refused mode has no fields to compare, which is why those rows leave the other columns
        // empty.
        if (!r) continue;
        EXPECT_EQ(r->access, c.access);
        EXPECT_EQ(r->share, c.share);
        EXPECT_EQ(r->disposition, c.disposition);
    }
}

}  // namespace
}  // namespace vrd::files
