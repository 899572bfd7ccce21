#include "engine/storage/file/rollback_journal.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
// Entries go to the file once this many bytes wait. The chunk stays small
// enough to be reused warm: a first touch of fresh memory costs a page
// fault per 4 KiB, more than the copy into it, and a journal of a few
// megabytes staged whole made the faults the largest part of its commit.
constexpr size_t kWriteChunk = size_t(256) << 10;

uint32_t EntryCheck(uint32_t salt, const unsigned char* head, const unsigned char* bytes, int32_t length) {
    return CalculateCRC32(CalculateCRC32(salt, head, 12), bytes, length);
}

constexpr int32_t kBlock = TVRDRollbackJournal::kChangeBlock;

// Whether the kBlock bytes at a and b differ.
bool BlockDiffers(const unsigned char* a, const unsigned char* b) {
    uint64_t x = 0;
    for (int32_t k = 0; k < kBlock; k += 8) {
        uint64_t u, v;
        std::memcpy(&u, a + k, 8);
        std::memcpy(&v, b + k, 8);
        x |= u ^ v;
    }
    return x != 0;
}

// FirstChangedBlock eight bytes at a time.
size_t FirstChangedBlockPlain(const unsigned char* a, const unsigned char* b, size_t from, size_t count) {
    for (; from < count; ++from)
        if (BlockDiffers(a + from * kBlock, b + from * kBlock)) return from;
    return count;
}

#if defined(__x86_64__)
__attribute__((target("avx2"), always_inline)) inline __m256i Load32(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"), always_inline)) inline __m256i Xor32(const unsigned char* p, const unsigned char* q) {
    return _mm256_xor_si256(Load32(p), Load32(q));
}

// FirstChangedBlock 32 bytes an instruction, eight blocks a step: half a
// kilobyte of compares per test and branch, walked by pointer.
__attribute__((target("avx2"))) size_t FirstChangedBlockAvx2(const unsigned char* a, const unsigned char* b,
                                                               size_t from, size_t count) {
    constexpr size_t kStep = 8;
    if (from + kStep <= count) {
        const unsigned char* p = a + from * kBlock;
        const unsigned char* q = b + from * kBlock;
        const unsigned char* const last = a + (count - kStep) * kBlock;
        for (; p <= last; p += kStep * kBlock, q += kStep * kBlock) {
            const __m256i x0 = _mm256_or_si256(Xor32(p, q), Xor32(p + 32, q + 32));
            const __m256i x1 = _mm256_or_si256(Xor32(p + 64, q + 64), Xor32(p + 96, q + 96));
            const __m256i x2 = _mm256_or_si256(Xor32(p + 128, q + 128), Xor32(p + 160, q + 160));
            const __m256i x3 = _mm256_or_si256(Xor32(p + 192, q + 192), Xor32(p + 224, q + 224));
            const __m256i x4 = _mm256_or_si256(Xor32(p + 256, q + 256), Xor32(p + 288, q + 288));
            const __m256i x5 = _mm256_or_si256(Xor32(p + 320, q + 320), Xor32(p + 352, q + 352));
            const __m256i x6 = _mm256_or_si256(Xor32(p + 384, q + 384), Xor32(p + 416, q + 416));
            const __m256i x7 = _mm256_or_si256(Xor32(p + 448, q + 448), Xor32(p + 480, q + 480));
            const __m256i x = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(x0, x1), _mm256_or_si256(x2, x3)),
                                              _mm256_or_si256(_mm256_or_si256(x4, x5), _mm256_or_si256(x6, x7)));
            if (!_mm256_testz_si256(x, x)) break;
        }
        from = size_t(p - a) / kBlock;
    }
    for (; from < count; ++from) {
        const unsigned char* p = a + from * kBlock;
        const unsigned char* q = b + from * kBlock;
        const __m256i x = _mm256_or_si256(Xor32(p, q), Xor32(p + 32, q + 32));
        if (!_mm256_testz_si256(x, x)) return from;
    }
    return count;
}

__attribute__((target("avx512f"), always_inline)) inline __m512i Xor64(const unsigned char* p,
                                                                        const unsigned char* q) {
    return _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_loadu_si512(q));
}

// FirstChangedBlock a block an instruction, four a step.
__attribute__((target("avx512f"))) size_t FirstChangedBlockAvx512(const unsigned char* a, const unsigned char* b,
                                                                    size_t from, size_t count) {
    for (; from + 4 <= count; from += 4) {
        const unsigned char* p = a + from * kBlock;
        const unsigned char* q = b + from * kBlock;
        const __m512i x = _mm512_or_si512(_mm512_or_si512(Xor64(p, q), Xor64(p + 64, q + 64)),
                                          _mm512_or_si512(Xor64(p + 128, q + 128), Xor64(p + 192, q + 192)));
        if (_mm512_test_epi64_mask(x, x) != 0) break;
    }
    for (; from < count; ++from) {
        const __m512i x = Xor64(a + from * kBlock, b + from * kBlock);
        if (_mm512_test_epi64_mask(x, x) != 0) return from;
    }
    return count;
}

// The widest compare this processor has: 3 with AVX-512, 2 with AVX2, 1
// without either.
int BestCompareWidth() {
    static const int best = __builtin_cpu_supports("avx512f") ? 3 : __builtin_cpu_supports("avx2") ? 2 : 1;
    return best;
}
#else
int BestCompareWidth() { return 1; }
#endif

// The runs of bytes of before that a write of after changes, in whole
// blocks, the first keepHead bytes always among them; ascending, each run
// at least one block from the next.
void ChangedRuns(const unsigned char* before, const unsigned char* after, int32_t length, int32_t keepHead,
                 std::vector<std::pair<int32_t, int32_t>>& runs) {
    runs.clear();
    // The whole blocks, then the part block at the end compared alone.
    const size_t whole = size_t(length / kBlock);
    const int32_t tail = length % kBlock;
    auto differs = [&](size_t block) {
        if (block < whole) return BlockDiffers(before + block * kBlock, after + block * kBlock);
        return std::memcmp(before + block * kBlock, after + block * kBlock, size_t(tail)) != 0;
    };
    const size_t blocks = whole + (tail > 0 ? 1 : 0);
    const size_t head = std::min(blocks, size_t((int64_t(std::max(keepHead, 0)) + kBlock - 1) / kBlock));
    size_t block = head;
    size_t runStart = 0;
    bool inRun = head > 0;
    while (block < blocks) {
        if (inRun) {
            if (differs(block)) {
                ++block;
                continue;
            }
            runs.emplace_back(int32_t(runStart * kBlock), int32_t(block * kBlock));
            inRun = false;
            ++block;
            continue;
        }
        block = TVRDRollbackJournal::FirstChangedBlock(before, after, block, whole);
        if (block == whole) {
            if (tail > 0 && differs(whole)) {
                runStart = whole;
                inRun = true;
                block = blocks;
            }
            break;
        }
        runStart = block;
        inRun = true;
        ++block;
    }
    if (inRun) runs.emplace_back(int32_t(runStart * kBlock), std::min<int32_t>(int32_t(block * kBlock), length));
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
    // A random source costs a system call or a slow instruction each time:
    // it seeds this object once, and each journal steps the seed's sequence
    // (SplitMix64). The salts come out as random numbers would, so a salt
    // matches one of an earlier journal (of this process or another) no
    // more often than a random one did.
    if (!seeded_) {
        std::random_device source;
        saltSequence_ = (uint64_t(source()) << 32) ^ source();
        seeded_ = true;
    }
    uint64_t z = (saltSequence_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    salt_ = uint32_t((z ^ (z >> 31)) >> 32);
    count_ = 0;
    // The header's place leads the first chunk (at_ 0): a journal whose
    // images all wait in memory at Finish goes to the file with its header
    // in one write.
    chunk_.assign(size_t(kHeaderSize), 0);
    // Room for a full chunk and the images placed on top of it, taken once
    // and kept for the next journals: growing by doubling would touch and
    // copy every smaller buffer on the way.
    chunk_.reserve(kWriteChunk + size_t(kPlaceLimit));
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

size_t TVRDRollbackJournal::FirstChangedBlock(const unsigned char* a, const unsigned char* b, size_t from,
                                              size_t count, int width) {
    const int best = BestCompareWidth();
    if (width <= 0 || width > best) width = best;
#if defined(__x86_64__)
    if (width == 3) return FirstChangedBlockAvx512(a, b, from, count);
    if (width == 2) return FirstChangedBlockAvx2(a, b, from, count);
#endif
    return FirstChangedBlockPlain(a, b, from, count);
}

void TVRDRollbackJournal::SealChangedImages(std::span<const unsigned char* const> after, int32_t keepHead) {
    const int32_t length = placedLength_;
    const size_t stride = size_t(ImageStride(length));
    unsigned char* const first = chunk_.data() + placedAt_;
    // The kept runs move down over what was left out: an image's entries
    // never end past its own place, and each entry's head lands below the
    // bytes it precedes (runs lie a block apart, more than a head).
    unsigned char* out = first;
    for (size_t i = 0; i < placed_; ++i) {
        const unsigned char* const head = first + i * stride;
        const unsigned char* const bytes = head + kEntryHeaderSize;
        const int64_t offset = Get<int64_t>(head, 0);
        if (after[i] != nullptr) {
            ChangedRuns(bytes, after[i], length, keepHead, kept_);
        } else {
            kept_.assign(1, {0, length});
        }
        for (const auto& [from, to] : kept_) {
            const int32_t n = to - from;
            std::memmove(out + kEntryHeaderSize, bytes + from, size_t(n));
            unsigned char entry[kEntryHeaderSize];
            Put<int64_t>(entry, 0, offset + from);
            Put<int32_t>(entry, 8, n);
            Put<uint32_t>(entry, 12, EntryCheck(salt_, entry, out + kEntryHeaderSize, n));
            std::memcpy(out, entry, kEntryHeaderSize);
            out += kEntryHeaderSize + n;
            ++count_;
        }
    }
    chunk_.resize(size_t(out - chunk_.data()));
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
