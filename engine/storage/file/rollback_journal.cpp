#include "engine/storage/file/rollback_journal.h"

#include <cstring>
#include <filesystem>
#include <random>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/blob/compression.h"

namespace vrd {
namespace {

using db_format::Get;
using db_format::Put;

constexpr char kMagic[8] = {'V', 'R', 'D', 'J', 'R', 'N', 'L', '1'};
constexpr int64_t kFileSizeAt = 8;
constexpr int64_t kCountAt = 16;
constexpr int64_t kSaltAt = 20;
constexpr int64_t kHeaderOffsetAt = 24;
constexpr int64_t kDatabaseHeaderAt = 32;
constexpr int64_t kHeaderCheckAt = kDatabaseHeaderAt + db_format::kMainHeaderSize;
// Entries go to the file this many bytes at a time at most.
constexpr size_t kWriteChunk = size_t(1) << 20;

uint32_t EntryCheck(uint32_t salt, const unsigned char* head, const unsigned char* bytes, int32_t length) {
    return CalculateCRC32(CalculateCRC32(salt, head, 12), bytes, length);
}

}  // namespace

TVRDRollbackJournal::TVRDRollbackJournal(std::string path) : path_(std::move(path)) {}

TVRDRollbackJournal::~TVRDRollbackJournal() { Close(); }

void TVRDRollbackJournal::Close() {
    if (file_) file_->Close();
    file_.reset();
}

bool TVRDRollbackJournal::OpenFile(bool create) {
    if (file_) return true;
    auto& fs = files::CurrentFileSystem();
    files::OsError error;
    file_ = fs.Open(path_, files::Access::ReadWrite, files::Share::ReadWrite, files::Disposition::OpenExisting, &error);
    if (file_ || !create) return file_ != nullptr;
    // Made once, under the database lock (no other process makes it at the
    // same time), and kept: a journal whose name a power loss could take
    // would be no journal.
    file_ = fs.Open(path_, files::Access::ReadWrite, files::Share::ReadWrite, files::Disposition::CreateAlways, &error);
    if (file_) {
        const std::string folder = std::filesystem::path(path_).parent_path().string();
        if (!fs.SyncDirectory(folder.empty() ? "." : folder, &error)) file_.reset();
    }
    if (!file_) throw EVRDException(kErrJournalOpen, {path_, error.code, error.message});
    return true;
}

void TVRDRollbackJournal::RaiseWriteError() {
    const files::OsError error = file_ ? file_->LastError() : files::OsError{};
    // What reached the file is not known: the next commit opens it afresh.
    Close();
    throw EVRDException(kErrJournalWrite, {path_, error.code, error.message});
}

void TVRDRollbackJournal::Start() {
    OpenFile(true);
    std::random_device source;
    salt_ = source();
    count_ = 0;
    // The header's place leads the first chunk (at_ 0): a journal whose
    // images all wait in memory at Finish goes to the file with its header
    // in one write.
    chunk_.assign(size_t(kHeaderSize), 0);
    at_ = 0;
}

void TVRDRollbackJournal::FlushChunk() {
    // The header's place is left as it is in the file until Finish.
    const size_t skip = at_ == 0 ? size_t(kHeaderSize) : 0;
    const int64_t length = int64_t(chunk_.size()) - int64_t(skip);
    if (length > 0 && (!file_ || file_->WriteAt(at_ + int64_t(skip), chunk_.data() + skip, length) != length))
        RaiseWriteError();
    at_ += int64_t(chunk_.size());
    chunk_.clear();
}

void TVRDRollbackJournal::Add(int64_t offset, const unsigned char* bytes, int32_t length) {
    unsigned char head[kEntryHeaderSize];
    Put<int64_t>(head, 0, offset);
    Put<int32_t>(head, 8, length);
    Put<uint32_t>(head, 12, EntryCheck(salt_, head, bytes, length));
    chunk_.insert(chunk_.end(), head, head + kEntryHeaderSize);
    chunk_.insert(chunk_.end(), bytes, bytes + length);
    ++count_;
    if (chunk_.size() >= kWriteChunk) FlushChunk();
}

unsigned char* TVRDRollbackJournal::PlaceImages(std::span<const int64_t> offsets, int32_t length) {
    const size_t stride = size_t(ImageStride(length));
    placedAt_ = chunk_.size();
    placed_ = offsets.size();
    placedLength_ = length;
    chunk_.resize(placedAt_ + placed_ * stride);
    unsigned char* head = chunk_.data() + placedAt_;
    for (const int64_t offset : offsets) {
        Put<int64_t>(head, 0, offset);
        Put<int32_t>(head, 8, length);
        head += stride;
    }
    return chunk_.data() + placedAt_ + kEntryHeaderSize;
}

void TVRDRollbackJournal::SealImages() {
    const size_t stride = size_t(ImageStride(placedLength_));
    unsigned char* head = chunk_.data() + placedAt_;
    for (size_t i = 0; i < placed_; ++i, head += stride)
        Put<uint32_t>(head, 12, EntryCheck(salt_, head, head + kEntryHeaderSize, placedLength_));
    count_ += static_cast<int32_t>(placed_);
    placed_ = 0;
    if (chunk_.size() >= kWriteChunk) FlushChunk();
}

void TVRDRollbackJournal::Finish(const Contents& contents, bool sync) {
    // The header that counts the images is written with them when they all
    // wait in memory, after them otherwise; one sync makes them durable
    // together. A journal that reaches the disk only in part fails its
    // checks: each image's is salted with this journal's own number.
    const bool withImages = at_ == 0 && chunk_.size() >= size_t(kHeaderSize);
    if (!withImages) FlushChunk();
    unsigned char alone[kHeaderSize];
    unsigned char* header = withImages ? chunk_.data() : alone;
    std::memset(header, 0, size_t(kHeaderSize));
    std::memcpy(header, kMagic, sizeof kMagic);
    Put<int64_t>(header, kFileSizeAt, contents.FileSize);
    Put<int32_t>(header, kCountAt, count_);
    Put<uint32_t>(header, kSaltAt, salt_);
    Put<int64_t>(header, kHeaderOffsetAt, contents.HeaderOffset);
    std::memcpy(header + kDatabaseHeaderAt, contents.Header, db_format::kMainHeaderSize);
    Put<uint32_t>(header, kHeaderCheckAt, CalculateCRC32(salt_, header, kHeaderCheckAt));
    const int64_t length = withImages ? int64_t(chunk_.size()) : kHeaderSize;
    if (!file_ || file_->WriteAt(0, header, length) != length) RaiseWriteError();
    chunk_.clear();
    if (sync && !file_->Sync()) RaiseWriteError();
}

bool TVRDRollbackJournal::Read(Contents& contents, const Visit& visit) {
    try {
        if (!OpenFile(false)) return false;
    } catch (const EVRDException&) {
        return false;
    }
    unsigned char header[kHeaderSize] = {};
    if (file_->ReadAt(0, header, kHeaderSize) != kHeaderSize) return false;
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return false;
    const uint32_t salt = Get<uint32_t>(header, kSaltAt);
    if (CalculateCRC32(salt, header, kHeaderCheckAt) != Get<uint32_t>(header, kHeaderCheckAt)) return false;
    const int32_t count = Get<int32_t>(header, kCountAt);
    contents.FileSize = Get<int64_t>(header, kFileSizeAt);
    contents.HeaderOffset = Get<int64_t>(header, kHeaderOffsetAt);
    std::memcpy(contents.Header, header + kDatabaseHeaderAt, db_format::kMainHeaderSize);
    if (count < 0 || contents.FileSize < 0 || contents.HeaderOffset < 0) return false;
    return Walk(salt, count, nullptr) && (!visit || Walk(salt, count, visit));
}

bool TVRDRollbackJournal::Walk(uint32_t salt, int32_t count, const Visit& visit) {
    const int64_t size = file_->GetSize();
    if (size < 0) return false;
    std::vector<unsigned char> bytes;
    int64_t at = kHeaderSize;
    for (int32_t i = 0; i < count; ++i) {
        unsigned char head[kEntryHeaderSize];
        if (at + kEntryHeaderSize > size || file_->ReadAt(at, head, kEntryHeaderSize) != kEntryHeaderSize)
            return false;
        const int64_t offset = Get<int64_t>(head, 0);
        const int32_t length = Get<int32_t>(head, 8);
        // Sizes from the file are checked against the file before they
        // size anything.
        if (offset < 0 || length < 0 || at + kEntryHeaderSize + length > size) return false;
        bytes.resize(size_t(length));
        if (length > 0 && file_->ReadAt(at + kEntryHeaderSize, bytes.data(), length) != length) return false;
        if (EntryCheck(salt, head, bytes.data(), length) != Get<uint32_t>(head, 12)) return false;
        if (visit) visit(offset, bytes.data(), length);
        at += kEntryHeaderSize + length;
    }
    return true;
}

void TVRDRollbackJournal::Invalidate(bool sync) {
    if (!OpenFile(false)) return;
    const unsigned char zero[kHeaderSize] = {};
    if (file_->WriteAt(0, zero, kHeaderSize) != kHeaderSize) RaiseWriteError();
    if (sync && !file_->Sync()) RaiseWriteError();
}

}  // namespace vrd
