/*
 * Keeps the database's tables as fixed-size binary entries, edited in memory and stored as one
 * internal file. Load reads the file and rebuilds the entries only when they may differ from the
 * stored bytes; lookups and edits then work on that copy, and Save writes it back whole. Every
 * edit calls Changed, which drops the cached upper-case names and makes the next Load rebuild. An
 * edit must therefore be saved before the next Load, or the stored entries replace it.
 */
#include "engine/storage/disk/table_list.h"

#include <algorithm>
#include <cstring>

#include "engine/core/base/exception.h"
#include "platform/rtl/collation.h"

namespace vrd {
namespace {

using db_format::Get;
using db_format::Put;

constexpr int32_t kSystemSession = -2;
constexpr size_t kMaxNameLength = 255;
// Entry layout.
constexpr int32_t kNameLength = 0;
// The length byte and 255 name bytes fill offsets 0 to 255, so the numbers start at 256. These
// offsets are the stored format: moving one makes existing files unreadable.
constexpr int32_t kName = 1;
constexpr int32_t kObjectId = 256;
constexpr int32_t kMetadataStart = 260;
constexpr int32_t kMostUpdatedStart = 264;
constexpr int32_t kLocksStart = 268;

}  // namespace

TVRDTableListFile::TVRDTableListFile(TVRDDiskPageManager& pageManager) : pageManager_(pageManager) {}

int32_t TVRDTableListFile::CreateFile() {
    TVRDInternalDBTransactedAccessFile file(pageManager_, db_format::kTableListPage);
    file.CreateFile(kSystemSession);
    return file.GetStartPageNo();
}

void TVRDTableListFile::OpenFile(int32_t startPage) {
    if (file_) throw EVRDException(30393, "Table list file already opened.");
    file_ = std::make_unique<TVRDInternalDBTransactedAccessFile>(pageManager_, db_format::kTableListPage);
    file_->Open(startPage);
}

void TVRDTableListFile::CloseFile() {
    file_.reset();
    entries_.clear();
    Changed();
    // The memo belongs to the file just closed; content kept from it must not be taken for that of
    // a file opened next.
    memo_ = TVRDDecompressedMemo{};
}

// Must follow each change to entries_. Generation 0 stands for entries not known to match the
// file, so Load cannot take its short way out.
void TVRDTableListFile::Changed() {
    loadedGeneration_ = 0;
    upperNames_.clear();
    namesKnown_ = false;
}

TVRDInternalDBTransactedAccessFile& TVRDTableListFile::File(const char* operation) {
    if (!file_) throw EVRDException(30389, "Cannot perform this operation (%s) on closed internal file", {operation});
    return *file_;
}

void TVRDTableListFile::Load() {
    File("ReadFile").ReadContentInto(kSystemSession, true, memo_);
    // The stored bytes are still those the entries were taken from, and no
    // entry changed in memory since.
    if (loadedGeneration_ != 0 && memo_.Generation == loadedGeneration_) return;
    Changed();
    const std::vector<uint8_t>& bytes = memo_.Content;
    const size_t count = bytes.size() / db_format::kTableListEntrySize;
    std::vector<Entry> entries(count);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(entries[i].data(), bytes.data() + i * db_format::kTableListEntrySize, db_format::kTableListEntrySize);
    // The list is built aside and the generation is recorded last: if building it throws, the
    // generation is still 0 and the next Load tries again.
    entries_ = std::move(entries);
    loadedGeneration_ = memo_.Generation;
}

void TVRDTableListFile::Save() {
    TVRDInternalDBTransactedAccessFile& file = File("WriteFile");
    std::vector<uint8_t> bytes(entries_.size() * db_format::kTableListEntrySize);
    for (size_t i = 0; i < entries_.size(); ++i)
        std::memcpy(bytes.data() + i * db_format::kTableListEntrySize, entries_[i].data(), db_format::kTableListEntrySize);
    file.WriteFile(kSystemSession, bytes.data(), int32_t(bytes.size()), 0, 0);
}

std::string TVRDTableListFile::TableName(int32_t index) const {
    const Entry& e = entries_.at(size_t(index));
    // The length is a single byte, so even a damaged one cannot reach past the 255 name bytes.
    return std::string(reinterpret_cast<const char*>(e.data() + kName), e[kNameLength]);
}

// Compares upper-cased names, so case does not matter. The upper-case list is built on the first
// search after a change and runs parallel to entries_, which makes a position in it a table index.
int32_t TVRDTableListFile::FindTable(std::string_view name) const {
    if (!namesKnown_) {
        upperNames_.clear();
        for (size_t i = 0; i < entries_.size(); ++i) upperNames_.push_back(rtl::AnsiUpperCase(TableName(int32_t(i))));
        namesKnown_ = true;
    }
    const std::string key = rtl::AnsiUpperCase(name);
    for (size_t i = 0; i < upperNames_.size(); ++i)
        if (upperNames_[i] == key) return int32_t(i);
    return -1;
}

void TVRDTableListFile::SetName(Entry& entry, std::string_view name) {
    // Longer names are cut, as the length must fit one byte: a name of 300 bytes keeps its first
    // 255.
    const size_t n = std::min(name.size(), kMaxNameLength);
    entry[kNameLength] = uint8_t(n);
    std::memcpy(entry.data() + kName, name.data(), n);
}

// The three start pages come in the reverse of their order in the entry, and all are plain int32
// values, so the compiler will not notice a swapped pair.
void TVRDTableListFile::AddTable(int32_t objectId, std::string_view name, int32_t locksFileStart,
                                 int32_t mostUpdatedFileStart, int32_t metadataFileStart) {
    if (TableExists(name))
        throw EVRDException(30395, "Cannot create table. Table '%s' already exists", {std::string(name)});
    // Zeroed first, so the bytes behind a short name are stored as zeros: "Orders" takes offsets 0
    // to 6 and 7 to 255 stay 0.
    Entry entry{};
    SetName(entry, name);
    Put(entry.data(), kObjectId, objectId);
    Put(entry.data(), kMetadataStart, metadataFileStart);
    Put(entry.data(), kMostUpdatedStart, mostUpdatedFileStart);
    Put(entry.data(), kLocksStart, locksFileStart);
    entries_.push_back(entry);
    Changed();
}

// Searches the entries in memory without loading them, so the caller sees the state of the last
// Load plus later edits.
TVRDTableListEntryInfo TVRDTableListFile::GetTableInfo(std::string_view name) const {
    const int32_t index = FindTable(name);
    if (index == -1) throw EVRDException(30396, "Table '%s' not exists.", {std::string(name)});
    return EntryInfo(index);
}

TVRDTableListEntryInfo TVRDTableListFile::EntryInfo(int32_t index) const {
    const uint8_t* e = entries_.at(size_t(index)).data();
    // The values are matched to the result's fields by position, so this order must follow the
    // declaration of TVRDTableListEntryInfo.
    return {Get<int32_t>(e, kObjectId), Get<int32_t>(e, kLocksStart), Get<int32_t>(e, kMostUpdatedStart),
            Get<int32_t>(e, kMetadataStart)};
}

void TVRDTableListFile::DeleteTable(std::string_view name) {
    const int32_t index = FindTable(name);
    if (index == -1) throw EVRDException(30405, "Table '%s' not exists.", {std::string(name)});
    // Later entries move down by one, so an index obtained before the delete may now name another
    // table.
    entries_.erase(entries_.begin() + index);
    Changed();
}

void TVRDTableListFile::RenameTable(std::string_view oldName, std::string_view newName) {
    const int32_t index = FindTable(oldName);
    if (index == -1) throw EVRDException(30397, "Table '%s' not exists.", {std::string(oldName)});
    // Only the name is replaced: the entry keeps its index, object id and start pages.
    SetName(entries_[size_t(index)], newName);
    Changed();
}

void TVRDTableListFile::GetTableNames(std::vector<std::string>& names) {
    // Reads the stored list first, so edits not yet saved are dropped and do not show among the
    // names.
    Load();
    names.clear();
    for (int32_t i = 0; i < Count(); ++i) names.push_back(TableName(i));
}

}  // namespace vrd
