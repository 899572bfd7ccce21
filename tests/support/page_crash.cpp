/*
 * Writes pages that describe themselves, runs scripted commits over them and judges what a crash
 * left. SetUpCrashFile writes every slot as commit 0, RunCrashCommit performs one numbered commit,
 * and CrashModelAfter replays the same slot arithmetic in memory without a file. CheckCrashFile
 * reopens the file, takes the number of finished commits from the header and compares the model
 * for that number with the pages ScanCrashPages finds. The arithmetic in RunCrashCommit and
 * CrashModelAfter must therefore change together, and the commits must run in order from 1.
 */
#include "tests/support/page_crash.h"

#include <cstring>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/blob/compression.h"
#include "engine/storage/file/file_format.h"
#include "engine/storage/file/free_space_manager.h"

namespace vrd::test {
namespace {

using db_format::Get;
using db_format::Put;

// Page data layout: magic at 0, slot at 4, commit at 8, checksum at 12, patterned bytes from 16 to
// the end.
constexpr char kMagic[4] = {'C', 'R', 'S', 'H'};
constexpr int32_t kModifySlots = 12;
// Three commits of five removals take slots 29 down to 15, so slots 0 to 14 outlive the script.
constexpr int32_t kRemoveSlots = 30;
constexpr int32_t kAddPerCommit = 4;
constexpr int32_t kRemovePerCommit = 5;
// The file of the Add shape is filled to this page count, every page used:
// the next growth reaches past the EAM page at 864.
constexpr int32_t kAddFilledTo = 804;

// Works on a copy whose checksum field is zeroed, so the result is the same before the field is
// filled and after. The data must be at least 16 bytes long.
uint32_t ContentChecksum(const uint8_t* data, int32_t size) {
    std::vector<uint8_t> copy(data, data + size);
    std::memset(copy.data() + 12, 0, 4);
    return CalculateCRC32(0, copy.data(), size);
}

// The bytes a commit changes lie near the start of the data and near its
// end, with bytes that every commit leaves as they were between them: a
// commit's journal keeps only the parts it changes of such a page.
void FillContent(uint8_t* data, int32_t size, int32_t slot, int32_t commit) {
    // For slot 5, byte 16 is 155 + 17 + 112 = 284, stored as 28, in commit 1 and 45 in commit 2,
    // while byte 20 is 39 in both. With a size of 200 the second changing run is bytes 154 to 173.
    std::memcpy(data, kMagic, 4);
    Put<int32_t>(data, 4, slot);
    Put<int32_t>(data, 8, commit);
    for (int32_t i = 16; i < size; ++i) {
        const bool changing = i < 20 || (i >= size - 46 && i < size - 26);
        data[i] = uint8_t(slot * 31 + (changing ? commit * 17 : 0) + i * 7);
    }
    // Comes last because the checksum covers all the bytes written above.
    Put<uint32_t>(data, 12, ContentChecksum(data, size));
}

// The slots the commit rewrites (Modify).
std::vector<int32_t> ModifiedSlots(int32_t initialSlots, int32_t commit) {
    // With 12 slots, commit 1 rewrites 5, 0 and 7, commit 2 rewrites 10, 5 and 0, and commit 3
    // rewrites 3, 10 and 5. Some slots are thus written repeatedly and others, such as 1, keep
    // their set-up content. The steps of 7 keep the three slots of a commit distinct.
    std::vector<int32_t> slots;
    for (int32_t i = 0; i < 3; ++i) slots.push_back((commit * 5 + i * 7) % initialSlots);
    return slots;
}

}  // namespace

std::string CrashShapeName(CrashShape shape) {
    return shape == CrashShape::Modify ? "modify" : shape == CrashShape::Add ? "add" : "remove";
}

// Compares with the names CrashShapeName gives, so the two can't drift apart. An unknown name
// leaves shape untouched.
bool ParseCrashShape(const std::string& name, CrashShape& shape) {
    for (CrashShape s : {CrashShape::Modify, CrashShape::Add, CrashShape::Remove}) {
        if (CrashShapeName(s) == name) {
            shape = s;
            return true;
        }
    }
    return false;
}

TVRDPassword CrashPassword(bool encrypted) { return encrypted ? TVRDPassword{"senha", 0} : TVRDPassword{}; }

// Later commits overwrite earlier entries, so each slot ends with its last writer. From 800 slots,
// commit 2 of Add enters slots 804 to 807 with the value 2; from 30 slots, two commits of Remove
// leave 0 to 19. Zero commits give the set-up alone.
CrashModel CrashModelAfter(CrashShape shape, int32_t initialSlots, int32_t commits) {
    CrashModel model;
    for (int32_t s = 0; s < initialSlots; ++s) model[s] = 0;
    for (int32_t c = 1; c <= commits; ++c) {
        switch (shape) {
            case CrashShape::Modify:
                for (int32_t s : ModifiedSlots(initialSlots, c)) model[s] = c;
                break;
            case CrashShape::Add:
                for (int32_t i = 0; i < kAddPerCommit; ++i) model[initialSlots + (c - 1) * kAddPerCommit + i] = c;
                break;
            case CrashShape::Remove:
                for (int32_t i = 0; i < kRemovePerCommit; ++i) model.erase(initialSlots - 1 - (c - 1) * kRemovePerCommit - i);
                break;
        }
    }
    return model;
}

int32_t SetUpCrashFile(const std::string& path, CrashShape shape, bool encrypted) {
    TVRDDiskPageManager pm;
    pm.SetLockRetry(50, 2);
    pm.CreateDatabaseFile(path, CrashPassword(encrypted), 1, kCrashPageSize);
    pm.SetDurableCommits(false);
    int32_t slots = 0;
    auto addSlot = [&] {
        TVRDPage* page = pm.AddPage(kCrashSession, db_format::kTableRecordPage);
        FillContent(page->GetPageData(), pm.GetPageDataSize(), slots++, 0);
        pm.ReleasePage(page);
    };
    if (shape == CrashShape::Add) {
        // Reaching the page count isn't enough: the loop goes on until the last page of the file
        // is in use too. The number of slots this takes is returned, as the later slot numbers are
        // counted from it.
        while (pm.GetHeader().TotalPageCount < kAddFilledTo ||
               pm.GetHeader().LastUsedPage < pm.GetHeader().TotalPageCount - 1)
            addSlot();
    } else {
        while (slots < (shape == CrashShape::Modify ? kModifySlots : kRemoveSlots)) addSlot();
    }
    // All the set-up's slots go into one commit, which CheckCrashFile subtracts from the change
    // counter.
    pm.ApplyChanges(kCrashSession);
    // The set-up is durable before any crash.
    pm.DatabaseFile().FlushFileBuffers();
    pm.CloseDatabaseFile();
    return slots;
}

std::unique_ptr<TVRDDiskPageManager> OpenCrashFile(const std::string& path, bool encrypted, bool& needsRepair) {
    auto pm = std::make_unique<TVRDDiskPageManager>();
    pm->SetLockRetry(50, 2);
    pm->DatabaseFile().SetReconnectDelay(0);
    bool multiUser = true, readOnly = false;
    pm->OpenDatabaseFile(path, CrashPassword(encrypted), multiUser, false, needsRepair, readOnly);
    return pm;
}

// The map is updated while the pages are being changed, before the commit is applied; if applying
// fails, it no longer matches the file. A slot that Modify or Remove expects but the map lacks
// makes at() throw.
void RunCrashCommit(TVRDDiskPageManager& pm, CrashShape shape, int32_t initialSlots, int32_t commit,
                    std::map<int32_t, int32_t>& pages) {
    const int32_t dataSize = pm.GetPageDataSize();
    switch (shape) {
        case CrashShape::Modify:
            for (int32_t slot : ModifiedSlots(initialSlots, commit)) {
                TVRDPage* page = pm.GetPage(kCrashSession, pages.at(slot), true, db_format::kTableRecordPage);
                FillContent(page->GetPageData(), dataSize, slot, commit);
                page->SetModified(true);
                pm.ReleasePage(page);
            }
            break;
        case CrashShape::Add:
            for (int32_t i = 0; i < kAddPerCommit; ++i) {
                const int32_t slot = initialSlots + (commit - 1) * kAddPerCommit + i;
                TVRDPage* page = pm.AddPage(kCrashSession, db_format::kTableRecordPage);
                FillContent(page->GetPageData(), dataSize, slot, commit);
                pages[slot] = page->GetPageNo();
                pm.ReleasePage(page);
            }
            break;
        case CrashShape::Remove:
            for (int32_t i = 0; i < kRemovePerCommit; ++i) {
                const int32_t slot = initialSlots - 1 - (commit - 1) * kRemovePerCommit - i;
                pm.RemovePage(kCrashSession, pages.at(slot));
                pages.erase(slot);
            }
            break;
    }
    // One apply per script commit keeps the header's counter in step with the script.
    pm.ApplyChanges(kCrashSession);
}

CrashHoldings ScanCrashPages(TVRDDiskPageManager& pm) {
    CrashHoldings held;
    TVRDDatabaseFreeSpaceManager& maps = *pm.FreeSpaceManager();
    const int32_t total = pm.GetTotalPageCount();
    for (int32_t pageNo = 0; pageNo < total; ++pageNo) {
        // Map pages and free pages are passed over: old content in a freed page doesn't count as
        // held.
        if (maps.IsMapPage(pageNo) || !maps.IsPageUsed(pageNo)) continue;
        TVRDPage* page = nullptr;
        try {
            page = pm.GetPage(-2, pageNo, true, db_format::kTableRecordPage);
        } catch (const EVRDException&) {
            continue;  // unreadable (a CRC that fails, another type): holds nothing
        }
        const uint8_t* data = page->GetPageData();
        const int32_t size = page->GetPageDataSize();
        // A page counts only if it is whole: a torn one fails the checksum and is left out, so its
        // slot later shows up as lacking.
        if (std::memcmp(data, kMagic, 4) == 0 && Get<uint32_t>(data, 12) == ContentChecksum(data, size))
            held[Get<int32_t>(data, 4)].push_back({pageNo, Get<int32_t>(data, 8)});
        pm.ReleasePage(page);
    }
    return held;
}

std::map<int32_t, int32_t> CurrentCrashPages(TVRDDiskPageManager& pm) {
    std::map<int32_t, int32_t> pages;
    for (const auto& [slot, holders] : ScanCrashPages(pm)) {
        // Starting below zero lets the set-up's commit 0 be chosen. Holders at pages 40 (commit 0)
        // and 57 (commit 2) give page 57.
        int32_t newest = -1;
        for (const auto& [pageNo, commit] : holders) {
            if (commit > newest) {
                newest = commit;
                pages[slot] = pageNo;
            }
        }
    }
    return pages;
}

CrashVerdict CheckCrashFile(const std::string& path, CrashShape shape, bool encrypted, int32_t initialSlots,
                            int32_t reported) {
    CrashVerdict verdict;
    auto pm = OpenCrashFile(path, encrypted, verdict.needsRepair);
    // A commit that died is undone from its journal by the open: a file
    // still asking for a repair lost a commit's old content.
    if (verdict.needsRepair) {
        verdict.damage = "flagged for repair";
        return verdict;
    }
    pm->ReadHeader();
    verdict.finished = pm->GetHeader().ChangeCounter - 1;  // the set-up's commit counts one
    // The process may die after a commit finished but before reporting it. With 1 reported, 1 or 2
    // finished pass, while 0 means a reported commit was lost.
    if (verdict.finished < reported || verdict.finished > reported + 1 || verdict.finished > kCrashCommits) {
        verdict.damage = "change counter says " + std::to_string(verdict.finished) + " commits finished, " +
                         std::to_string(reported) + " reported";
        return verdict;
    }
    // Built from the file's own count, not the reported one, so that an unreported but finished
    // commit must be there in full.
    const CrashModel model = CrashModelAfter(shape, initialSlots, verdict.finished);
    CrashHoldings held = ScanCrashPages(*pm);
    for (const auto& [slot, commit] : model) {
        bool found = false;
        // An older copy beside the right one is accepted. If commit 2 is expected, holders of 1
        // and 2 pass, 1 alone is lacking, and 3 fails at once as content of an unfinished commit.
        for (const auto& [pageNo, wrote] : held[slot]) {
            if (wrote == commit) found = true;
            if (wrote > commit) {
                verdict.damage = "slot " + std::to_string(slot) + " holds commit " + std::to_string(wrote) +
                                 " at page " + std::to_string(pageNo) + ", expected " + std::to_string(commit);
                return verdict;
            }
        }
        if (!found) {
            verdict.damage = "slot " + std::to_string(slot) + " lacks commit " + std::to_string(commit) +
                             " in a used page";
            return verdict;
        }
    }
    pm->CloseDatabaseFile();
    return verdict;
}

}  // namespace vrd::test
