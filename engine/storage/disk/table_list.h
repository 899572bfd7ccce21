#pragma once
// TVRDTableListFile: the transacted internal file that names every table of
// the database, one 272-byte entry per table (name, object id, start pages
// of its metadata, most-updated and locks files). It belongs to the
// internal session -2.
//
// The entries are kept as their stored bytes: the bytes after a name are
// not significant, and a rename leaves those of a longer former name where
// they were. Names compare upper-cased.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/disk/internal_file.h"

namespace vrd {

struct TVRDTableListEntryInfo {
    int32_t ObjectId = -1;
    int32_t LocksFileStart = -1;
    int32_t MostUpdatedFileStart = -1;
    int32_t MetadataFileStart = -1;
};

class TVRDTableListFile {
public:
    explicit TVRDTableListFile(TVRDDiskPageManager& pageManager);

    // A new empty table list in session -2; its start page.
    int32_t CreateFile();
    // 30393 when a table list is already open.
    void OpenFile(int32_t startPage);
    void CloseFile();
    bool IsOpen() const { return file_ != nullptr; }

    // Rereads every entry from the file: the stored bytes are read each
    // time, the entries taken from them again only when they differ from
    // the bytes of the last load (or an entry changed in memory since).
    void Load();
    // Writes every entry, uncompressed, in session -2.
    void Save();

    int32_t Count() const { return int32_t(entries_.size()); }
    // The first entry whose name equals name, both upper-cased; -1 if none.
    int32_t FindTable(std::string_view name) const;
    bool TableExists(std::string_view name) const { return FindTable(name) != -1; }
    std::string TableName(int32_t index) const;

    // Appends an entry, the name cut to 255 bytes (30395 when it exists).
    void AddTable(int32_t objectId, std::string_view name, int32_t locksFileStart, int32_t mostUpdatedFileStart,
                  int32_t metadataFileStart);
    // 30396 for an unknown name.
    TVRDTableListEntryInfo GetTableInfo(std::string_view name) const;
    // The entry at index, in list order.
    TVRDTableListEntryInfo EntryInfo(int32_t index) const;
    // Later entries move up one place (30405 for an unknown name).
    void DeleteTable(std::string_view name);
    // The new name (cut to 255 bytes) is not checked against the others
    // (30397 for an unknown old name).
    void RenameTable(std::string_view oldName, std::string_view newName);
    // Load, then every name in list order.
    void GetTableNames(std::vector<std::string>& names);

private:
    using Entry = std::array<uint8_t, db_format::kTableListEntrySize>;
    TVRDInternalDBTransactedAccessFile& File(const char* operation);
    static void SetName(Entry& entry, std::string_view name);
    // The entries no longer match the stored bytes of the last load, nor
    // the upper-cased names.
    void Changed();

    TVRDDiskPageManager& pageManager_;
    std::unique_ptr<TVRDInternalDBTransactedAccessFile> file_;
    std::vector<Entry> entries_;
    // The stored bytes of the last load and the generation the entries
    // were taken at (0: none, or changed in memory since).
    TVRDDecompressedMemo memo_;
    uint64_t loadedGeneration_ = 0;
    // The entries' names upper-cased, in list order, once a search needed
    // them.
    mutable std::vector<std::string> upperNames_;
    mutable bool namesKnown_ = false;
};

}  // namespace vrd
