#include "platform/files/fault_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "platform/files/memory_file_system.h"
#include "platform/files/posix_file_system.h"
#include "tests/support/temp_dir.h"

namespace vrd::files {
namespace {

std::string ReadAll(File& f) {
    std::string s(static_cast<size_t>(f.GetSize()), '\0');
    f.ReadAt(0, s.data(), static_cast<int64_t>(s.size()));
    return s;
}

// Over the in-memory and the POSIX file system alike.
class FaultTest : public testing::TestWithParam<bool> {
protected:
    FileSystem& Base() { return GetParam() ? static_cast<FileSystem&>(PosixFileSystem::Instance()) : memory_; }
    std::unique_ptr<File> Open(Disposition d = Disposition::OpenExisting) {
        auto f = fault_.Open(dir_.File("f"), Access::ReadWrite, Share::ReadWrite, d, nullptr);
        EXPECT_TRUE(f);
        return f;
    }
    std::string ContentNow() {
        auto f = Base().Open(dir_.File("f"), Access::Read, Share::ReadWrite, Disposition::OpenExisting, nullptr);
        return f ? ReadAll(*f) : "<missing>";
    }
    void Write(File& f, int64_t offset, const std::string& s) {
        ASSERT_EQ(f.WriteAt(offset, s.data(), static_cast<int64_t>(s.size())), static_cast<int64_t>(s.size()));
    }

    test::TempDir dir_;
    MemoryFileSystem memory_;
    FaultFileSystem fault_{Base()};
};

INSTANTIATE_TEST_SUITE_P(Both, FaultTest, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Posix" : "Memory"; });

TEST_P(FaultTest, FailsTheKthCallOfTheChosenOperations) {
    auto f = Open(Disposition::CreateAlways);
    fault_.FailCall(FaultFileSystem::kWrite | FaultFileSystem::kSync, 3, ENOSPC);
    int64_t before = fault_.Calls(FaultFileSystem::kWrite);
    Write(*f, 0, "a");
    char c;
    EXPECT_EQ(f->ReadAt(0, &c, 1), 1) << "reads are not counted";
    EXPECT_TRUE(f->Sync());
    EXPECT_EQ(f->WriteAt(1, "b", 1), -1) << "the third write or sync";
    EXPECT_EQ(f->LastError().code, ENOSPC);
    Write(*f, 1, "c");
    EXPECT_EQ(ReadAll(*f), "ac") << "the failed write changed nothing";
    EXPECT_EQ(fault_.Calls(FaultFileSystem::kWrite) - before, 3);
}

TEST_P(FaultTest, FailsForGoodUntilHealed) {
    auto f = Open(Disposition::CreateAlways);
    fault_.FailCall(FaultFileSystem::kAll, 1, EIO, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f->GetSize(), -1);
        EXPECT_FALSE(f->TryLockRange(0, 1));
        EXPECT_EQ(f->LastError().code, EIO);
    }
    OsError error;
    EXPECT_FALSE(fault_.Open(dir_.File("f"), Access::Read, Share::ReadWrite, Disposition::OpenExisting, &error));
    EXPECT_EQ(error.code, EIO);
    fault_.Heal();
    EXPECT_EQ(f->GetSize(), 0);
    EXPECT_TRUE(f->TryLockRange(0, 1));
}

TEST_P(FaultTest, ACrashDropsWhatWasNotSynced) {
    auto f = Open(Disposition::CreateAlways);
    Write(*f, 0, "durable");
    ASSERT_TRUE(f->Sync());
    Write(*f, 0, "DU");
    Write(*f, 20, "grown");
    auto other = Open();
    ASSERT_TRUE(other->SetSize(3));
    ASSERT_TRUE(f->TryLockRange(100, 1));
    fault_.SimulateCrash(FaultFileSystem::Crash::DropUnsynced);
    EXPECT_EQ(ContentNow(), "durable");
    EXPECT_EQ(f->GetSize(), -1) << "the crashed process's handles are gone";
    EXPECT_EQ(f->LastError().code, EIO);
    auto after = Open();
    EXPECT_TRUE(after->TryLockRange(100, 1)) << "and so are its locks";
}

TEST_P(FaultTest, ASyncOnAnyHandleMakesTheFileDurable) {
    auto f = Open(Disposition::CreateAlways);
    auto g = Open();
    Write(*f, 0, "abc");
    ASSERT_TRUE(g->Sync());
    Write(*f, 1, "X");
    fault_.SimulateCrash(FaultFileSystem::Crash::DropUnsynced);
    EXPECT_EQ(ContentNow(), "abc");
}

TEST_P(FaultTest, ACreateOverAnUnsyncedFileComesBackAtACrash) {
    {
        auto f = Open(Disposition::CreateAlways);
        Write(*f, 0, "old");
        ASSERT_TRUE(f->Sync());
    }
    auto f = Open(Disposition::CreateAlways);
    Write(*f, 0, "n");
    fault_.SimulateCrash(FaultFileSystem::Crash::DropUnsynced);
    EXPECT_EQ(ContentNow(), "old");
}

// A torn crash keeps some writes whole, one in part and none after it; every
// outcome must be one of those states.
TEST_P(FaultTest, ATornCrashLeavesAPrefixOfTheWrites) {
    struct W {
        int64_t offset;
        std::string bytes;
    };
    const std::string base = "0123456789";
    const std::vector<W> writes = {{2, "aaaa"}, {8, "bbbbbb"}, {0, "cc"}, {15, std::string(1200, 'd')}};
    std::set<std::string> possible;
    std::string state = base;
    auto apply = [](std::string s, const W& w, size_t n) {
        if (s.size() < size_t(w.offset) + n) s.resize(std::max(s.size(), size_t(w.offset) + n), '\0');
        s.replace(size_t(w.offset), n, w.bytes.substr(0, n));
        return s;
    };
    for (const W& w : writes) {
        for (size_t n = 0; n <= w.bytes.size(); ++n) possible.insert(apply(state, w, n));
        state = apply(state, w, w.bytes.size());
    }
    std::set<std::string> seen;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        auto f = Open(Disposition::CreateAlways);
        Write(*f, 0, base);
        ASSERT_TRUE(f->Sync());
        for (const W& w : writes) Write(*f, w.offset, w.bytes);
        fault_.SimulateCrash(FaultFileSystem::Crash::TearUnsynced, seed);
        std::string now = ContentNow();
        EXPECT_TRUE(possible.count(now)) << "seed " << seed;
        seen.insert(now);
    }
    EXPECT_GT(seen.size(), 4u) << "different seeds tear at different places";
    EXPECT_FALSE(seen.count(state)) << "the last write is never kept whole";
}

}  // namespace
}  // namespace vrd::files
