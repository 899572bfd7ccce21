#pragma once
// TVRDRollbackJournal: the file beside a database file (its name plus
// kSuffix) that holds, while a commit overwrites committed pages, what those
// bytes were before. A commit that dies half way is undone from it by the
// next process that takes the database lock (see the page manager's
// "Design note: the rollback journal"); the database file's own format
// stays as it is.
//
// Layout, little-endian:
//   0    8  magic "VRDJRNL1"
//   8    8  int64 size of the database file before the commit
//   16   4  int32 number of images
//   20   4  uint32 salt: a number of this journal, mixed into every check
//   24   8  int64 offset of the database header in the file
//   32  76  the database header as it was before the commit
//   108  4  uint32 CRC-32 of bytes 0 to 107 (started with the salt)
//   ...     zero up to kHeaderSize
// then, from kHeaderSize, one entry per image:
//   0    8  int64 file offset of the bytes
//   8    4  int32 length
//   12   4  uint32 CRC-32 of the offset, length and bytes (started with
//           the salt)
//   16      the bytes
// A journal counts only when its magic, its header check and every
// entry's check hold: a journal cut before its sync, zeroed after its
// commit or left by another file is no journal.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/file/file_format.h"
#include "platform/files/file.h"

namespace vrd {

class TVRDRollbackJournal {
public:
    static constexpr const char* kSuffix = "-journal";
    static constexpr int64_t kHeaderSize = 512;

    // What the journal says of the database file before the commit.
    struct Contents {
        int64_t FileSize = 0;
        int64_t HeaderOffset = 0;
        unsigned char Header[db_format::kMainHeaderSize] = {};
    };
    // Receives one image: the bytes that stood at offset.
    using Visit = std::function<void(int64_t offset, const unsigned char* bytes, int32_t length)>;

    static std::string PathFor(const std::string& databaseFile) { return databaseFile + kSuffix; }

    explicit TVRDRollbackJournal(std::string path);
    ~TVRDRollbackJournal();
    TVRDRollbackJournal(const TVRDRollbackJournal&) = delete;
    TVRDRollbackJournal& operator=(const TVRDRollbackJournal&) = delete;

    const std::string& Path() const { return path_; }

    // Writing a journal: Start, Add for each image, Finish. Finish writes
    // the header that makes the images count and, with sync, makes the
    // whole journal durable. A journal made here has its folder synced
    // too, so that its name survives a power loss. Raise 20913 when the
    // file cannot be made or opened, 20914 when a write or the sync fails.
    void Start();
    void Add(int64_t offset, const unsigned char* bytes, int32_t length);
    // Add without a copy, for images a caller reads straight into the
    // journal: PlaceImages makes room for one image of length bytes per
    // offset and gives where the first one's bytes go, each next one
    // ImageStride(length) further on; the caller fills them all, then
    // SealImages checks them and counts them in. The room stays where it
    // is until SealImages; nothing else may be added in between.
    unsigned char* PlaceImages(std::span<const int64_t> offsets, int32_t length);
    // A caller that places at most this many bytes at a time (whole
    // images, at least one) keeps the journal's buffer within the room it
    // takes once: the bytes waiting to be written and one placed run.
    static constexpr int64_t kPlaceLimit = int64_t(256) << 10;
    void SealImages();
    // SealImages keeping of each placed image only what the write that
    // follows changes: after[i] holds the length bytes that will be written
    // at image i's offset (nullptr: the image is kept whole). Kept are the
    // kChangeBlock-byte blocks in which the two differ and the blocks of the
    // first keepHead bytes (bytes the writer changes after this call), each
    // run of kept blocks as one image of its own. A write cut short anywhere
    // leaves every other byte as it was either way, so the images still put
    // back exactly what stood there. Every after[i] must be given, one per
    // placed image.
    void SealChangedImages(std::span<const unsigned char* const> after, int32_t keepHead);
    static constexpr int32_t kChangeBlock = 64;
    // The first of the count kChangeBlock-byte blocks of a and b, from block
    // from on, in which the two differ; count when none does. width picks
    // the compare (1 eight bytes at a time, 2 AVX2, 3 AVX-512; 0 or one the
    // processor lacks: the widest it has), so that tests can run each.
    static size_t FirstChangedBlock(const unsigned char* a, const unsigned char* b, size_t from, size_t count,
                                    int width = 0);
    static constexpr int64_t ImageStride(int32_t length) { return kEntryHeaderSize + length; }
    void Finish(const Contents& contents, bool sync);
    // Reads the journal; false when there is none that counts (no file, a
    // zeroed or cut one, a check that fails). Every image is checked before
    // the first one is visited. Never raises but what visit raises.
    bool Read(Contents& contents, const Visit& visit);
    // Makes the journal count no more: its header is zeroed and, with
    // sync, that reaches the disk. Raises 20914 when it fails.
    void Invalidate(bool sync);
    void Close();

private:
    // Opens the file, creating it when create is set; false when it is not
    // there to open.
    bool OpenFile(bool create);
    [[noreturn]] void RaiseWriteError();

    // Checks (visit empty) or visits every image of a journal of count
    // images; false at the first that does not hold.
    bool Walk(uint32_t salt, int32_t count, const Visit& visit);
    void FlushChunk();

    static constexpr int64_t kEntryHeaderSize = 16;
    // A byte buffer whose growth leaves the new bytes as they are: the
    // room PlaceImages makes is read into at once, zeroing it first would
    // cost as much as the copy it saves.
    template <typename T>
    struct GrowWithoutZeroing : std::allocator<T> {
        template <typename U>
        struct rebind {
            using other = GrowWithoutZeroing<U>;
        };
        template <typename U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
        template <typename U, typename... Args>
        void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };

    std::string path_;
    std::unique_ptr<files::File> file_;
    uint32_t salt_ = 0;
    // Where the salts of this journal's commits are drawn from (see Start).
    bool seeded_ = false;
    uint64_t saltSequence_ = 0;
    // The journal being written: images added, bytes waiting, where they go.
    int32_t count_ = 0;
    std::vector<unsigned char, GrowWithoutZeroing<unsigned char>> chunk_;
    int64_t at_ = 0;
    // The images PlaceImages made room for: where the first starts in the
    // chunk, how many, their length.
    size_t placedAt_ = 0;
    size_t placed_ = 0;
    int32_t placedLength_ = 0;
    // The kept runs of one image, from and to.
    std::vector<std::pair<int32_t, int32_t>> kept_;
};

}  // namespace vrd
