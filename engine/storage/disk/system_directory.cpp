/*
 * Maps a kind byte to the start page of a system file, through a small list kept in memory. Load
 * replaces that list with the stored one and Save writes it back whole; AddEntry changes memory
 * only, so an entry lasts only if Save follows.
 */
#include "engine/storage/disk/system_directory.h"

#include "engine/core/base/exception.h"

namespace vrd {

namespace {
constexpr int32_t kSystemSession = -2;
}

TVRDSystemDirectory::TVRDSystemDirectory(TVRDDiskPageManager& pageManager)
    : file_(pageManager, db_format::kFileSystemDirectoryPage) {}

// Load looks for the directory at a fixed page, so one created elsewhere could not be found again.
void TVRDSystemDirectory::CreateDirectory() {
    file_.CreateFile(kSystemSession);
    if (file_.GetStartPageNo() != db_format::kSystemDirectoryStartPage)
        throw EVRDException(30392, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                            {file_.GetStartPageNo(), db_format::kSystemDirectoryStartPage});
}

void TVRDSystemDirectory::Load() {
    file_.Open(db_format::kSystemDirectoryStartPage);
    const std::vector<uint8_t> bytes = file_.ReadContent(kSystemSession, true);
    entries_.clear();
    // Division drops an incomplete entry at the end: 12 bytes give 2 entries.
    const size_t count = bytes.size() / db_format::kSystemDirectoryEntrySize;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes.data() + i * db_format::kSystemDirectoryEntrySize;
        entries_.push_back({e[0], db_format::Get<int32_t>(e, 1)});
    }
}

void TVRDSystemDirectory::Save() {
    std::vector<uint8_t> bytes(entries_.size() * db_format::kSystemDirectoryEntrySize);
    for (size_t i = 0; i < entries_.size(); ++i) {
        uint8_t* e = bytes.data() + i * db_format::kSystemDirectoryEntrySize;
        e[0] = entries_[i].Kind;
        db_format::Put(e, 1, entries_[i].StartPage);
    }
    file_.WriteFile(kSystemSession, bytes.data(), int32_t(bytes.size()), 0, 0);
}

// Kinds are not checked for duplicates; a second entry of a kind is stored but FindEntry does not
// reach it.
void TVRDSystemDirectory::AddEntry(uint8_t kind, int32_t startPage) { entries_.push_back({kind, startPage}); }

int32_t TVRDSystemDirectory::FindEntry(uint8_t kind) const {
    for (const Entry& e : entries_)
        if (e.Kind == kind) return e.StartPage;
    return -1;
}

}  // namespace vrd
