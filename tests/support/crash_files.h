#pragma once
// Small helpers of the crash tests: whole files read and written through a
// file system, and the numbers the environment sets for longer runs
// (VRD_CRASH_FULL, VRD_CRASH_RUNS, VRD_CRASH_SEED; VRD_LONG_TESTS asks for
// the full run too).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "tests/support/test_size.h"

namespace vrd::test {

inline int64_t CrashEnvNumber(const char* name, int64_t otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoll(text) : otherwise;
}

// Whether the crash tests kill and lose power at every call instead of at a
// sample of them.
inline bool CrashFull() { return CrashEnvNumber("VRD_CRASH_FULL", 0) != 0 || LongTests(); }

inline std::vector<unsigned char> ReadWholeFile(files::FileSystem& fs, const std::string& path) {
    auto f = fs.Open(path, files::Access::Read, files::Share::ReadWrite, files::Disposition::OpenExisting, nullptr);
    std::vector<unsigned char> bytes(f ? size_t(f->GetSize()) : 0);
    if (!bytes.empty()) f->ReadAt(0, bytes.data(), int64_t(bytes.size()));
    return bytes;
}

// Replaces the file with bytes, synced, and syncs its folder: the names
// there, this one among them, are what a power loss keeps.
inline void WriteWholeFile(files::FileSystem& fs, const std::string& path, const std::vector<unsigned char>& bytes) {
    auto f = fs.Open(path, files::Access::ReadWrite, files::Share::ReadWrite, files::Disposition::CreateAlways, nullptr);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->WriteAt(0, bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
    ASSERT_TRUE(f->Sync());
    const std::string folder = std::filesystem::path(path).parent_path().string();
    ASSERT_TRUE(fs.SyncDirectory(folder.empty() ? "." : folder, nullptr));
}

}  // namespace vrd::test
