#pragma once
// TVRDSystemDirectory: the transacted internal file at page 2 that says where
// the database's other system files start: a packed array of 5-byte entries
// (kind byte, int32 start page); kind 1 is the table list, kind 2 the
// sessions file. It belongs to the internal session -2.

#include <cstdint>
#include <vector>

#include "engine/storage/disk/internal_file.h"

namespace vrd {

class TVRDSystemDirectory {
public:
    struct Entry {
        uint8_t Kind;
        int32_t StartPage;
    };

    explicit TVRDSystemDirectory(TVRDDiskPageManager& pageManager);

    // Creates the directory's file, which must get page 2 (30392 otherwise).
    void CreateDirectory();
    // Opens the file at page 2 and reads its entries.
    void Load();
    // Writes every entry, uncompressed, in session -2.
    void Save();
    void AddEntry(uint8_t kind, int32_t startPage);
    // The start page of the first entry of that kind, -1 when none.
    int32_t FindEntry(uint8_t kind) const;
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    TVRDInternalDBTransactedAccessFile file_;
    std::vector<Entry> entries_;
};

}  // namespace vrd
