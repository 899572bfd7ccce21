// TVRDFileStream and TVRDTemporaryStream: the streams that reach the file
// seam.

#include "engine/core/base/exception.h"
#include "engine/core/base/streams.h"
#include "platform/files/open_mode.h"
#include "platform/rtl/errors.h"

namespace vrd {

// ---- TVRDFileStream ------------------------------------------------------

TVRDFileStream::TVRDFileStream(const std::string& fileName, bool isTemporary, uint16_t mode)
    : fileName_(fileName), mode_(mode), isTemporary_(isTemporary) {
    files::FileSystem& fs = files::CurrentFileSystem();
    if (mode == kCreateMode) {
        handle_ = fs.Open(fileName, files::Access::ReadWrite, files::Share::None, files::Disposition::CreateAlways,
                          nullptr);
        if (!handle_) throw EVRDException(10104, "Cannot create file. FileName = %s", {fileName});
        // A temporary file is deleted when its handle closes: its name goes
        // now, its data with the handle, even if the process dies.
        if (isTemporary) fs.Delete(fileName, nullptr);
    } else {
        auto request = files::FromPlatformOpenMode(mode);
        // An empty request leaves handle_ null, so a mode that does not translate and an open that
        // fails both end in error 10105.
        if (request) handle_ = fs.Open(fileName, request->access, request->share, request->disposition, nullptr);
        if (!handle_) throw EVRDException(10105, "Cannot open file. FileName = %s, Mode = %d", {fileName, mode});
    }
}

// Adopts a handle that is already open, so nothing is opened or checked here; CreateTemporary
// tests it for null first.
TVRDFileStream::TVRDFileStream(std::unique_ptr<files::File> handle, std::string fileName)
    : handle_(std::move(handle)), fileName_(std::move(fileName)), isTemporary_(true) {}

std::unique_ptr<TVRDFileStream> TVRDFileStream::CreateTemporary() {
    std::string name;
    auto file = files::CurrentFileSystem().CreateTemporary(&name, nullptr);
    if (!file) throw EVRDException(10104, "Cannot create file. FileName = %s", {name});
    return std::unique_ptr<TVRDFileStream>(new TVRDFileStream(std::move(file), std::move(name)));
}

// The stream keeps its own position and passes it with each call. A failed read and the end of the
// file both return 0 and leave the position alone; a short read advances by what arrived.
int64_t TVRDFileStream::Read(void* buffer, int64_t count) {
    if (count < 1) return 0;
    int64_t n = handle_->ReadAt(position_, buffer, count);
    if (n <= 0) return 0;
    position_ += n;
    return n;
}

// A failure shows only as a return of 0, and a short write as less than count: callers must
// compare the result.
int64_t TVRDFileStream::Write(const void* buffer, int64_t count) {
    if (count < 1) return 0;
    int64_t n = handle_->WriteAt(position_, buffer, count);
    if (n <= 0) return 0;
    position_ += n;
    return n;
}

int64_t TVRDFileStream::Seek(int64_t offset, int origin) {
    int64_t base;
    switch (origin) {
        case rtl::soFromBeginning: base = 0; break;
        case rtl::soFromCurrent: base = position_; break;
        case rtl::soFromEnd:
            base = handle_->GetSize();
            if (base < 0) return -1;
            break;
        default: return -1;
    }
    int64_t target;
    // A refused seek leaves position_ as it was: at 10, an offset of -11 from the current position
    // returns -1 and the stream stays at 10. A target past the end is accepted.
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
    position_ = target;
    return position_;
}

void TVRDFileStream::SetSize(int64_t newSize) {
    int64_t remembered = position_;
    if (!handle_->SetSize(newSize)) {
        const files::OsError& error = handle_->LastError();
        throw rtl::EOSError(error.code, error.message);
    }
    // Shrinking pulls the position back to the new end (at 100, a size of 40 gives 40); growing
    // leaves it. A failed resize throws before this.
    position_ = newSize < remembered ? newSize : remembered;
}

// ---- TVRDTemporaryStream -------------------------------------------------

TVRDTemporaryStream::TVRDTemporaryStream(bool memoryOnly)
    : memoryOnly_(memoryOnly), memoryStream_(std::make_unique<TVRDMemoryStream>()) {}

// References from here die when MoveToFile resets the memory stream, so each operation asks again.
TVRDStream& TVRDTemporaryStream::Current() {
    if (memoryStream_) return *memoryStream_;
    return *fileStream_;
}

int64_t TVRDTemporaryStream::Read(void* buffer, int64_t count) { return Current().Read(buffer, count); }
int64_t TVRDTemporaryStream::Seek(int64_t offset, int origin) { return Current().Seek(offset, origin); }
// Growing here never moves the content to a file; the threshold is tested in Write alone.
void TVRDTemporaryStream::SetSize(int64_t newSize) { Current().SetSize(newSize); }

int64_t TVRDTemporaryStream::Write(const void* buffer, int64_t count) {
    // The test counts from the size, not the position: with exactly kThreshold bytes held,
    // rewriting one byte at the start moves the content too. Subtracting avoids overflow for a
    // huge count.
    if (memoryStream_ && !memoryOnly_ && count > kThreshold - memoryStream_->GetSize()) MoveToFile();
    return Current().Write(buffer, count);
}

// Once, for good: the content never comes back to memory.
void TVRDTemporaryStream::MoveToFile() {
    // The file stays local until it is filled and positioned, so an exception on the way leaves
    // memoryStream_ in use.
    std::unique_ptr<TVRDFileStream> file = TVRDFileStream::CreateTemporary();
    file->LoadFromStream(*memoryStream_);
    file->Seek(memoryStream_->GetPosition(), rtl::soFromBeginning);
    tempFileName_ = file->FileName();
    fileStream_ = std::move(file);
    memoryStream_.reset();
}

std::string GetTemporaryFileName() { return files::CurrentFileSystem().CreateTemporaryName(nullptr); }

}  // namespace vrd
