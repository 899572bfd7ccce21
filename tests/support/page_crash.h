#pragma once
// The page-level crash workload shared by the crash tests and the engine
// helper: scripted commits of the disk page manager whose pages each carry
// a slot number, the number of the commit that wrote them and a checksum,
// and the check of a file after a crash against what the script says the
// last finished commit left.
//
// Shapes (small pages of 256 bytes, one page per extent):
//   Modify  three pages of twelve rewritten per commit;
//   Add     four new pages per commit, the file full before the first, so
//           that it grows across the EAM page at 864;
//   Remove  the five last pages of thirty removed per commit, so that the
//           file shrinks.
// Slot s is first written by commit 0 (the set-up); commit c (1 to
// kCrashCommits) does what the shape says.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/cipher/page_cipher.h"
#include "engine/storage/file/disk_page_manager.h"

namespace vrd::test {

enum class CrashShape { Modify, Add, Remove };

constexpr int32_t kCrashPageSize = 256;
constexpr int32_t kCrashCommits = 3;
constexpr int32_t kCrashSession = 1;

std::string CrashShapeName(CrashShape shape);
bool ParseCrashShape(const std::string& name, CrashShape& shape);
// "senha" for an encrypted run (cipher 0), none otherwise.
TVRDPassword CrashPassword(bool encrypted);

// slot -> the commit whose content it must hold.
using CrashModel = std::map<int32_t, int32_t>;

// The slots after `commits` commits of the script, from initialSlots slots.
CrashModel CrashModelAfter(CrashShape shape, int32_t initialSlots, int32_t commits);

// Creates the file and commits the set-up's slots (durable commits off, to
// be quick); returns the number of slots.
int32_t SetUpCrashFile(const std::string& path, CrashShape shape, bool encrypted);

// A page manager on the file, the lock poll short.
std::unique_ptr<TVRDDiskPageManager> OpenCrashFile(const std::string& path, bool encrypted, bool& needsRepair);

// Runs commit `commit` of the script on an open file whose slots are
// known (slot -> page number, kept up to date).
void RunCrashCommit(TVRDDiskPageManager& pm, CrashShape shape, int32_t initialSlots, int32_t commit,
                    std::map<int32_t, int32_t>& pages);

// slot -> every used page that holds it whole: (page number, commit).
using CrashHoldings = std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>>;
CrashHoldings ScanCrashPages(TVRDDiskPageManager& pm);
// slot -> the page holding its newest content.
std::map<int32_t, int32_t> CurrentCrashPages(TVRDDiskPageManager& pm);

struct CrashVerdict {
    bool needsRepair = false;
    int32_t finished = 0;  // commits the header counts as finished
    std::string damage;    // empty when sound
};

// Reopens the file after a crash (a commit that died is undone then). It
// must not be flagged for repair, and hold state 2 with at least
// `reported` finished commits (at most one more),
// every slot of the model in a used page with the content of the commit
// that last wrote it, and no page of a slot newer than that.
CrashVerdict CheckCrashFile(const std::string& path, CrashShape shape, bool encrypted, int32_t initialSlots,
                            int32_t reported);

}  // namespace vrd::test
