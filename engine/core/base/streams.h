#pragma once
// The engine's streams. Metadata, pages, BLOB data and whole in-memory
// tables move through them:
//
//   TVRDStream           block-wise copies to and from any stream, with a
//                        progress event
//   TVRDMemoryStream     content in one engine memory block
//   TVRDFileStream       content in a file of the file seam, possibly a
//                        temporary one that disappears with its handle
//   TVRDTemporaryStream  content in memory until it passes 1,048,576 bytes,
//                        then (once, for good) in a temporary file
//
// and three routines that turn a short read, a short write or a missed seek
// on any stream into an EVRDException with the caller's native code, and a
// saturating add for positions.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/files/file.h"
#include "platform/rtl/stream.h"

namespace vrd {

class TVRDStream : public rtl::TStream {
public:
    static constexpr int32_t kDefaultBlockSize = 102400;

    TVRDStream() = default;

    // Copies this whole stream to dest at dest's current position. Both
    // positions are restored when the copy succeeds.
    void SaveToStream(rtl::TStream& dest);
    // Makes this stream an exact copy of source.
    void LoadFromStream(rtl::TStream& source);
    // Makes this stream an exact copy of count bytes of source from start.
    void LoadFromStreamPart(rtl::TStream& source, int64_t count, int64_t start);
    void DoProgress(double percent);

    // The chunk size of the block-wise copies.
    int32_t BlockSize = kDefaultBlockSize;
    // Fired with 0 before a copy, after each block and with 100 at the end.
    std::function<void(TVRDStream& sender, double percent)> OnProgress;
};

class TVRDMemoryStream : public TVRDStream {
public:
    // With a buffer (an engine memory block), takes it over: size and
    // capacity are its block size. Otherwise a non-zero capacity allocates
    // an empty buffer of that capacity.
    explicit TVRDMemoryStream(void* buffer = nullptr, int64_t capacity = 0);
    ~TVRDMemoryStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // Origins 0, 1 and 2; any other leaves the position. Never clamped.
    int64_t Seek(int64_t offset, int origin) override;
    // Growing doubles the capacity past the old one; the new bytes read as
    // zero. A size of 0 or less frees the buffer.
    void SetSize(int64_t newSize) override;
    int64_t GetSize() override { return size_; }

    void* Memory() const { return memory_; }
    int64_t Capacity() const { return capacity_; }

private:
    unsigned char* memory_ = nullptr;
    int64_t size_ = 0;
    int64_t capacity_ = 0;
    int64_t position_ = 0;
};

class TVRDFileStream : public TVRDStream {
public:
    static constexpr uint16_t kCreateMode = 0xFFFF;

    // Mode 0xFFFF creates the file (read and write, unshared), else mode is
    // the platform's open-mode word for an existing file (see
    // platform/files/open_mode.h). A temporary file loses its name as soon
    // as it is created, so it vanishes with its handle.
    // Errors: "Cannot create file. FileName = %s" (10104), "Cannot open
    // file. FileName = %s, Mode = %d" (10105).
    TVRDFileStream(const std::string& fileName, bool isTemporary, uint16_t mode);
    // A new temporary file of the current file system, already nameless.
    static std::unique_ptr<TVRDFileStream> CreateTemporary();
    ~TVRDFileStream() override = default;

    // A failed read or write counts as 0 bytes.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // A position before the start, or an unknown origin, leaves the position
    // and gives -1.
    int64_t Seek(int64_t offset, int origin) override;
    // Raises the operating system's error (rtl::EOSError) when it fails.
    void SetSize(int64_t newSize) override;
    int64_t GetSize() override { return handle_->GetSize(); }

    files::File* Handle() const { return handle_.get(); }
    const std::string& FileName() const { return fileName_; }
    uint16_t Mode() const { return mode_; }
    bool IsTemporary() const { return isTemporary_; }

private:
    TVRDFileStream(std::unique_ptr<files::File> handle, std::string fileName);

    std::unique_ptr<files::File> handle_;
    std::string fileName_;
    uint16_t mode_ = kCreateMode;
    bool isTemporary_ = false;
    int64_t position_ = 0;
};

class TVRDTemporaryStream : public TVRDStream {
public:
    static constexpr int32_t kThreshold = 1048576;

    // memoryOnly: the content never moves to a file.
    explicit TVRDTemporaryStream(bool memoryOnly = false);
    ~TVRDTemporaryStream() override = default;

    int64_t Read(void* buffer, int64_t count) override;
    // Moves the content to a temporary file first when it would pass the
    // threshold (unless memory only).
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    void SetSize(int64_t newSize) override;
    int64_t GetSize() override { return Current().GetSize(); }

    bool InMemory() const { return memoryStream_ != nullptr; }
    bool MemoryOnly() const { return memoryOnly_; }
    int32_t Threshold() const { return kThreshold; }
    TVRDMemoryStream* MemoryStream() const { return memoryStream_.get(); }
    TVRDFileStream* FileStream() const { return fileStream_.get(); }
    // The temporary file's name once it exists ("" before).
    const std::string& TempFileName() const { return tempFileName_; }

private:
    TVRDStream& Current();
    void MoveToFile();

    bool memoryOnly_;
    std::unique_ptr<TVRDMemoryStream> memoryStream_;
    std::unique_ptr<TVRDFileStream> fileStream_;
    std::string tempFileName_;
};

// Writes count bytes; fewer raises "Cannot write to stream. Position = %d,
// Stream size = %d, Block size = %d, Bytes Write = %d" with code.
void SaveDataToStream(const void* buffer, int64_t count, rtl::TStream& stream, int32_t code);
// Reads count bytes; fewer raises "Cannot read from stream. Position = %d,
// Stream size = %d, Block size = %d, Bytes Read = %d" with code.
void LoadDataFromStream(void* buffer, int64_t count, rtl::TStream& stream, int32_t code);
// Seeks to position; a negative position or missing it raises "Cannot set stream position to %d.
// Position = %d, Size = %d" with code.
void SetStreamPosition(rtl::TStream& stream, int32_t code, int64_t position);
// a + b, or the nearer 64-bit limit when that does not fit: positions and
// sizes built from stored or caller values never wrap.
int64_t SaturatedAdd(int64_t a, int64_t b);
// A new empty file with a unique name ("VRD...") in the temporary folder,
// left for the caller to open and delete; "" when none could be made.
std::string GetTemporaryFileName();

}  // namespace vrd
