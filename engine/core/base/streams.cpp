/*
 * Copies data between streams block by block and implements a stream over one growing block from
 * the memory manager. The copy loops pass each block through LoadDataFromStream and
 * SaveDataToStream, which turn a short transfer into an exception with the caller's code. In the
 * memory stream, Write extends the data through SetSize, which reallocates when needed and pulls
 * the position back to the size, while Seek takes any offset and leaves Read and Write to cope
 * with it.
 */
#include "engine/core/base/streams.h"

#include <algorithm>
#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"

namespace vrd {
namespace {

// The copy buffer of one block-wise copy, returned on every exit.
class CopyBuffer {
public:
    explicit CopyBuffer(int32_t size) : data_(MemoryManager().GetMem(size)) {}
    ~CopyBuffer() {
        // An exception must not leave a destructor, least of all while a failed copy is already
        // unwinding the stack.
        try {
            MemoryManager().FreeAndNillMem(data_);
        } catch (...) {
            // Only the copy routines write into it, never past its end.
        }
    }
    void* Get() const { return data_; }

private:
    void* data_;
};

}  // namespace

int64_t SaturatedAdd(int64_t a, int64_t b) {
    int64_t sum;
    // A signed sum overflows only when both operands have the same sign, so b tells which end was
    // passed: INT64_MAX - 10 plus 20 gives INT64_MAX.
    if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? INT64_MIN : INT64_MAX;
    return sum;
}

// ---- TVRDStream ----------------------------------------------------------

void TVRDStream::SaveToStream(rtl::TStream& dest) {
    // A block size of 0 would make n 0 on each pass, and the loop below would never advance.
    if (BlockSize == 0) throw EVRDException(10418, "Stream block size = 0 is not allowed");
    // This stream is read from its start, the destination written from where it stands. After the
    // copy both go back to these positions, so the destination does not end up behind the new
    // data.
    int64_t ownPosition = GetPosition();
    int64_t destPosition = dest.GetPosition();
    Seek(0, rtl::soFromBeginning);
    DoProgress(0);
    CopyBuffer buffer(BlockSize);
    int64_t size = GetSize();
    int64_t copied = 0;
    while (copied < size) {
        int64_t n = std::min<int64_t>(BlockSize, size - copied);
        LoadDataFromStream(buffer.Get(), n, *this, 10146);
        SaveDataToStream(buffer.Get(), n, dest, 10147);
        copied += n;
        DoProgress(static_cast<double>(copied) / static_cast<double>(size) * 100);
    }
    Seek(ownPosition, rtl::soFromBeginning);
    dest.Seek(destPosition, rtl::soFromBeginning);
    DoProgress(100);
}

void TVRDStream::LoadFromStream(rtl::TStream& source) { LoadFromStreamPart(source, source.GetSize(), 0); }

void TVRDStream::LoadFromStreamPart(rtl::TStream& source, int64_t count, int64_t start) {
    if (BlockSize == 0) throw EVRDException(10419, "Stream block size = 0 is not allowed");
    int64_t sourcePosition = source.GetPosition();
    int64_t ownPosition = GetPosition();
    if (source.Seek(start, rtl::soFromBeginning) != start) {
        // A start the source cannot reach is a read that finds nothing,
        // never a copy from wherever the source happens to stand.
        throw EVRDException(10148, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                            {source.GetPosition(), source.GetSize(), count, 0});
    }
    // The old content goes only after the source has accepted the start, so a refused start leaves
    // it in place.
    SetSize(0);
    Seek(0, rtl::soFromBeginning);
    DoProgress(0);
    CopyBuffer buffer(BlockSize);
    // Without saturation a huge count could wrap to an end below start and copy nothing, with no
    // error. A count past the source's end meets a short read and raises 10148.
    int64_t end = SaturatedAdd(start, count);
    int64_t sourceSize = source.GetSize();
    for (int64_t at = start; at < end; at = source.GetPosition()) {
        int64_t n = std::min<int64_t>(BlockSize, end - at);
        LoadDataFromStream(buffer.Get(), n, source, 10148);
        SaveDataToStream(buffer.Get(), n, *this, 10149);
        // Progress is measured against the whole source: loading 1000 bytes from offset 500 of a
        // 2000-byte source reaches 75 before the final 100.
        DoProgress(static_cast<double>(source.GetPosition()) / static_cast<double>(sourceSize) * 100);
    }
    source.Seek(sourcePosition, rtl::soFromBeginning);
    Seek(ownPosition, rtl::soFromBeginning);
    DoProgress(100);
}

void TVRDStream::DoProgress(double percent) {
    if (OnProgress) OnProgress(*this, percent);
}

// ---- TVRDMemoryStream ----------------------------------------------------

TVRDMemoryStream::TVRDMemoryStream(void* buffer, int64_t capacity) {
    if (buffer) {
        // A passed buffer is taken over: its whole block counts as data, capacity is ignored and
        // the destructor frees it, so it must come from the memory manager.
        size_ = capacity_ = MemoryManager().GetMemSize(buffer);
        memory_ = static_cast<unsigned char*>(buffer);
    } else if (capacity != 0) {
        memory_ = static_cast<unsigned char*>(MemoryManager().GetMem(capacity));
        capacity_ = capacity;
    }
}

TVRDMemoryStream::~TVRDMemoryStream() {
    if (!memory_) return;
    try {
        MemoryManager().FreeAndNillMem(memory_);
    } catch (...) {
        // The stream never writes past its size, which never passes the
        // block; a damaged guard here is someone else's fault and must not
        // end the process from a destructor.
    }
}

void TVRDMemoryStream::SetSize(int64_t newSize) {
    if (newSize <= 0) {
        if (memory_) MemoryManager().FreeAndNillMem(memory_);
        size_ = capacity_ = 0;
    } else {
        if (!memory_) {
            memory_ = static_cast<unsigned char*>(MemoryManager().GetMem(newSize));
            capacity_ = newSize;
            size_ = 0;
        } else if (newSize > capacity_) {
            // Doubling makes appends take amortised constant time; near the
            // largest block the capacity stops there, and past it the memory
            // manager refuses the size.
            int64_t grown = newSize > TVRDMemoryManager::kMaxBlockSize / 2
                                ? std::max(newSize, TVRDMemoryManager::kMaxBlockSize)
                                : 2 * newSize;
            // Growing a full 100-byte block to 101 asks for 202. capacity_ is set afterwards, so
            // it still describes the old block if this raises.
            MemoryManager().ReallocMem(memory_, false, grown);
            capacity_ = grown;
        }
        // Bytes that the growth exposes read as zero, never as stale heap.
        if (newSize > size_) std::memset(memory_ + size_, 0, static_cast<size_t>(newSize - size_));
        // Shrinking keeps the block: cutting 100 bytes to 40 and growing to 60 reallocates
        // nothing, and the fill above clears bytes 40 to 59.
        size_ = newSize;
    }
    if (position_ > size_) position_ = size_;
}

int64_t TVRDMemoryStream::Read(void* buffer, int64_t count) {
    if (count < 1 || position_ < 0 || position_ >= size_) return 0;
    int64_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TVRDMemoryStream::Write(const void* buffer, int64_t count) {
    if (count < 1 || position_ < 0) return 0;
    // A wrapped, negative end would skip the growth below and let memcpy run past the block.
    int64_t end = SaturatedAdd(position_, count);
    // Writing 5 bytes at position 50 of a 10-byte stream grows it to 55, and SetSize leaves bytes
    // 10 to 49 zero.
    if (end > size_) SetSize(end);
    std::memcpy(memory_ + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TVRDMemoryStream::Seek(int64_t offset, int origin) {
    switch (origin) {
        case rtl::soFromBeginning: position_ = offset; break;
        case rtl::soFromCurrent: position_ = SaturatedAdd(position_, offset); break;
        case rtl::soFromEnd: position_ = SaturatedAdd(size_, offset); break;
        default: break;
    }
    return position_;
}

// ---- Routines ------------------------------------------------------------

void SaveDataToStream(const void* buffer, int64_t count, rtl::TStream& stream, int32_t code) {
    // Taken before the write, so the message shows where the failed block began.
    int64_t position = stream.GetPosition();
    int64_t written = stream.Write(buffer, count);
    if (written < count)
        throw EVRDException(code, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                            {position, stream.GetSize(), count, written});
}

void LoadDataFromStream(void* buffer, int64_t count, rtl::TStream& stream, int32_t code) {
    int64_t position = stream.GetPosition();
    int64_t read = stream.Read(buffer, count);
    if (read < count)
        throw EVRDException(code, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                            {position, stream.GetSize(), count, read});
}

void SetStreamPosition(rtl::TStream& stream, int32_t code, int64_t position) {
    int64_t reached = stream.Seek(position, rtl::soFromBeginning);
    // TVRDMemoryStream::Seek reports a negative offset as reached, so comparing the result alone
    // would let one through.
    if (position < 0 || reached != position)
        throw EVRDException(code, "Cannot set stream position to %d. Position = %d, Size = %d",
                            {position, stream.GetPosition(), stream.GetSize()});
}

}  // namespace vrd
