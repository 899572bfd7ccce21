/*
 * Keeps records of one fixed size under consecutive numbers from 0. The first ones, up to the
 * memory limit, lie in one growing memory block; later ones pass through a write buffer into a
 * temporary file. InsertRecord appends, and GetRecord turns a navigation request into a number and
 * fetches it with ReadRecordByNo, which goes to the memory block or to ReadFiledRecord. The newest
 * records may still be in the write buffer, so it is flushed before the file is read. The record
 * count and the number of buffered records together tell where a flush writes, so they must stay
 * in step.
 */
#include "engine/storage/temp/temp_record_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/base/streams.h"

namespace vrd {

namespace {

// Serves as a bit mask, which works only while kMaxRecordCount is a power of two.
constexpr int64_t kLow48Bits = TVRDTemporaryRecordManager::kMaxRecordCount - 1;

}  // namespace

// ---------------------------------------------------------------- numbers

int64_t TVRDTemporaryRecordManager::RecordIdToNumber(const TVRDRecordId& recordId) {
    // SubNumber holds the bits above the low 32: Number 5 with SubNumber 1 is 4,294,967,301. The
    // cast to unsigned keeps a Number with its top bit set from turning the whole result negative.
    return int64_t{static_cast<uint32_t>(recordId.Number)} | (int64_t{recordId.SubNumber} << 32);
}

TVRDRecordId TVRDTemporaryRecordManager::NumberToRecordId(int64_t number) {
    const uint64_t low48 = static_cast<uint64_t>(number) & static_cast<uint64_t>(kLow48Bits);
    TVRDRecordId id;
    id.Number = static_cast<int32_t>(static_cast<uint32_t>(low48));
    id.SubNumber = static_cast<uint16_t>(low48 >> 32);
    return id;
}

// With 1,000,000 bytes available and records of 100 bytes, a tenth of the memory holds 1,000
// records, unless one block holds fewer. A limit of 0 sends every record to the file, unless the
// table is memory only.
int32_t TVRDTemporaryRecordManager::ComputeMemoryLimit(int64_t availableMemory, int32_t recordSize) {
    if (recordSize <= 0 || availableMemory <= 0) return 0;
    const int64_t byMemory = availableMemory / 10 / recordSize;
    // The whole area is one engine memory block.
    const int64_t byBlock = TVRDMemoryManager::kMaxBlockSize / recordSize;
    return static_cast<int32_t>(std::min(byMemory, byBlock));
}

// The file starts with the first record past the limit: with a limit of 1,000 and records of 100
// bytes, record 1,005 lies at 500.
int64_t TVRDTemporaryRecordManager::FilePosition(int64_t n, int32_t memoryLimit, int32_t recordSize) {
    return (n - memoryLimit) * int64_t{recordSize};
}

// ---------------------------------------------------------------- life

TVRDTemporaryRecordManager::TVRDTemporaryRecordManager(int32_t recordSize, int32_t writeBufferCapacity,
                                                       int32_t growthStep, bool memoryOnly)
    : writeBufferCapacity_(writeBufferCapacity < 1 ? 1 : writeBufferCapacity),
      writeBufferSize_(0),
      memoryLimit_(0),
      growthStep_(growthStep < 1 ? 1 : growthStep),
      memoryOnly_(memoryOnly) {
    // Checked before the write buffer is allocated, because a constructor that throws runs no
    // destructor to free it.
    if (recordSize == 0) throw EVRDException(10124, "Invalid record size = 0");
    recordSize_ = recordSize;
    writeBufferSize_ = int64_t{writeBufferCapacity_} * recordSize;
    memoryLimit_ = ComputeMemoryLimit(MemoryManager().GetAvailableMemory(), recordSize);
    writeBuffer_ = static_cast<uint8_t*>(MemoryManager().GetMem(writeBufferSize_));
}

// Each step has its own try block, so a failure while emptying still lets the write buffer be
// freed and nothing leaves the destructor.
TVRDTemporaryRecordManager::~TVRDTemporaryRecordManager() {
    try {
        EmptyTable(-2);
    } catch (...) {
        // A damaged guard was reported by the allocator; the memory is back.
    }
    try {
        MemoryManager().FreeAndNillMem(writeBuffer_);
    } catch (...) {
    }
}

// lastRead_ becomes -2, not -1: after -1, record 0 would look like the next record of a scan. A
// count of 0 makes the window match no number, so its first number can stay.
void TVRDTemporaryRecordManager::DropReadAhead() {
    readAheadCount_ = 0;
    lastRead_ = -2;
    if (readAhead_ != nullptr) MemoryManager().FreeAndNillMem(readAhead_);
}

void TVRDTemporaryRecordManager::FreeMemoryArea() {
    memoryRecords_ = 0;
    memoryCapacity_ = 0;
    if (memoryArea_ != nullptr) MemoryManager().FreeAndNillMem(memoryArea_);
}

// Buffered records are dropped without being written. The write buffer and the memory limit stay,
// so the next insert starts again at number 0 in a new memory block.
void TVRDTemporaryRecordManager::EmptyTable(int32_t /*sessionId*/) {
    recordCount_ = 0;
    bufferedRecords_ = 0;
    // Bitmaps and temporary indexes built before must not pass as current.
    ++changeCounter_;
    // Closing the handle frees the file: it never had a name to remove.
    recordFile_.reset();
    FreeMemoryArea();
    DropReadAhead();
}

int64_t TVRDTemporaryRecordManager::GetRecordFileSize() const {
    return recordFile_ != nullptr ? recordFile_->GetSize() : 0;
}

// ---------------------------------------------------------------- writing

void TVRDTemporaryRecordManager::GrowMemoryArea() {
    // With a step of 1,000 and a limit of 2,500 the capacity goes 1,000, 2,000, 2,500. A
    // memory-only table has no such cap.
    int64_t capacity = int64_t{memoryCapacity_} + growthStep_;
    if (!memoryOnly_ && capacity > memoryLimit_) capacity = memoryLimit_;
    // Past what one block can hold (memory only) the allocator refuses, and
    // so the insert fails, instead of a size that wraps.
    const int64_t bytes = capacity * recordSize_;
    if (memoryArea_ == nullptr) {
        memoryArea_ = static_cast<uint8_t*>(MemoryManager().GetMem(bytes));
    } else {
        MemoryManager().ReallocMem(memoryArea_, false, bytes);
    }
    // Set only after the allocation succeeded, so a refused one leaves the old capacity in force.
    memoryCapacity_ = static_cast<int32_t>(capacity);
}

bool TVRDTemporaryRecordManager::InsertRecord(int32_t /*sessionId*/, const uint8_t* recordBuffer,
                                              TVRDRecordId& recordId) {
    // A record id cannot express a higher number.
    if (recordCount_ >= kMaxRecordCount) return false;
    try {
        // Memory is used while it has room or may still grow. Once the capacity has reached the
        // limit and is full, every later record goes to the file, which keeps the numbers below
        // the limit in memory and the others out of it.
        if (memoryRecords_ < memoryCapacity_ || memoryOnly_ || memoryCapacity_ < memoryLimit_) {
            if (memoryRecords_ >= memoryCapacity_) GrowMemoryArea();
            std::memcpy(memoryArea_ + int64_t{memoryRecords_} * recordSize_, recordBuffer,
                        static_cast<size_t>(recordSize_));
            ++memoryRecords_;
        } else {
            if (recordFile_ == nullptr) recordFile_ = TVRDFileStream::CreateTemporary();
            // The flush comes before the new record is counted or copied: FlushWriteBuffer works
            // out the place from the record count, which at this point covers just the buffered
            // records and those before them.
            if (bufferedRecords_ >= writeBufferCapacity_) FlushWriteBuffer();
            std::memcpy(writeBuffer_ + int64_t{bufferedRecords_} * recordSize_, recordBuffer,
                        static_cast<size_t>(recordSize_));
            ++bufferedRecords_;
        }
    } catch (...) {
        // The counters move only after a successful copy, so a failed insert leaves no trace in
        // the record count and the same number is tried next time.
        return false;
    }
    recordId = NumberToRecordId(recordCount_);
    ++recordCount_;
    ++changeCounter_;
    return true;
}

void TVRDTemporaryRecordManager::FlushWriteBuffer() {
    if (bufferedRecords_ == 0) return;
    if (bufferedRecords_ > writeBufferCapacity_)
        throw EVRDException(10126, "Invalid record count = %d. Limit is %d", {bufferedRecords_, writeBufferCapacity_});
    // The buffered records are the last ones stored.
    const int64_t first = recordCount_ - bufferedRecords_;
    // Set each time, because reads move the file's position. With a limit of 1,000, 1,020 records
    // stored and 10 of them buffered, writing starts at record 1,010, ten record sizes into the
    // file.
    SetStreamPosition(*recordFile_, 10128, FilePosition(first, memoryLimit_, recordSize_));
    const int64_t bytes = int64_t{bufferedRecords_} * recordSize_;
    if (recordFile_->Write(writeBuffer_, bytes) != bytes) throw EVRDException(10125, "Error writing to stream");
    // Cleared only after a complete write: after an error the records stay buffered and the next
    // flush writes them to the same place.
    bufferedRecords_ = 0;
}

bool TVRDTemporaryRecordManager::UpdateRecord(int32_t, const uint8_t*, const TVRDRecordId&) { return false; }

bool TVRDTemporaryRecordManager::DeleteRecord(int32_t, const TVRDRecordId&) { return false; }

// ---------------------------------------------------------------- reading

bool TVRDTemporaryRecordManager::ReadRecordByNo(uint8_t* target, int64_t n) {
    // A negative number takes the memory path below and raises there.
    if (!memoryOnly_ && n >= memoryLimit_) {
        if (target == nullptr || recordFile_ == nullptr || n >= recordCount_)
            throw EVRDException(10127, "Error retrieving record");
        ReadFiledRecord(target, n);
        lastRead_ = n;
        return true;
    }
    if (target == nullptr || memoryArea_ == nullptr || n < 0 || n >= memoryRecords_)
        throw EVRDException(10127, "Error retrieving record");
    std::memcpy(target, memoryArea_ + n * recordSize_, static_cast<size_t>(recordSize_));
    lastRead_ = n;
    return true;
}

// Answers from the read-ahead block if it can. Otherwise a scan in either direction refills the
// block, and a jump to some other record reads that record alone and leaves the block as it is.
void TVRDTemporaryRecordManager::ReadFiledRecord(uint8_t* target, int64_t n) {
    // Scans reach the file at its first record, or start at the last one.
    const bool forward = n == lastRead_ + 1 || n == memoryLimit_;
    const bool backward = !forward && (n == lastRead_ - 1 || n == recordCount_ - 1);
    // The block stays valid while records are inserted, since stored records never change; only
    // emptying the table drops it.
    if (n >= readAheadFirst_ && n < readAheadFirst_ + readAheadCount_) {
        std::memcpy(target, readAhead_ + (n - readAheadFirst_) * recordSize_, static_cast<size_t>(recordSize_));
        return;
    }
    // Every record asked for must be in the file.
    FlushWriteBuffer();
    if (!forward && !backward) {
        SetStreamPosition(*recordFile_, 10129, FilePosition(n, memoryLimit_, recordSize_));
        LoadDataFromStream(target, recordSize_, *recordFile_, 10130);
        return;
    }
    // A record larger than the read-ahead size still gets a block of one record.
    const int64_t capacity = std::max<int64_t>(1, kReadAheadBytes / recordSize_);
    if (readAhead_ == nullptr) readAhead_ = static_cast<uint8_t*>(MemoryManager().GetMem(capacity * recordSize_));
    // With a limit of 1,000, 1,250 records and a capacity of 100, a forward read at 1,200 takes
    // the 50 records left, while a backward read at 1,249 takes 100, from 1,150 on. Going
    // backward, the block never reaches below the first record in the file.
    const int64_t count = std::min(capacity, forward ? recordCount_ - n : n - memoryLimit_ + 1);
    const int64_t first = forward ? n : n - count + 1;
    // Nothing of a failed read may pass for records.
    readAheadCount_ = 0;
    SetStreamPosition(*recordFile_, 10129, FilePosition(first, memoryLimit_, recordSize_));
    LoadDataFromStream(readAhead_, count * recordSize_, *recordFile_, 10130);
    readAheadFirst_ = first;
    readAheadCount_ = static_cast<int32_t>(count);
    std::memcpy(target, readAhead_ + (n - first) * recordSize_, static_cast<size_t>(recordSize_));
}

void TVRDTemporaryRecordManager::GetRecord(int32_t /*sessionId*/, TVRDNavigationRequest& request) {
    if (recordCount_ == 0) {
        request.Result = kNavAfterLast;
        return;
    }
    int64_t n = RecordIdToNumber(request.RecordId);
    uint8_t result = kNavNoRecord;
    // Before the first record only a step forward finds anything, and after the last only a step
    // back. Asking for the current record in either state answers kNavNoRecord.
    if (request.BeforeFirst) {
        if (request.Kind == kNavNext) {
            n = 0;
            result = kNavFound;
            request.BeforeFirst = false;
        } else if (request.Kind == kNavPrior) {
            result = kNavBeforeFirst;
        }
    } else if (request.AfterLast) {
        if (request.Kind == kNavNext) {
            result = kNavAfterLast;
        } else if (request.Kind == kNavPrior) {
            n = recordCount_ - 1;
            result = kNavFound;
            request.AfterLast = false;
        }
    } else if (request.Kind == kNavNext) {
        // At the end n is left alone, so the request keeps its record id and a later step back
        // starts from the same record.
        if (n >= recordCount_ - 1) {
            result = kNavAfterLast;
        } else {
            ++n;
            result = kNavFound;
        }
    } else if (request.Kind == kNavPrior) {
        if (n <= 0) {
            result = kNavBeforeFirst;
        } else {
            --n;
            result = kNavFound;
        }
    } else if (request.Kind == kNavCurrent) {
        result = n >= recordCount_ ? kNavNoRecord : kNavFound;
    }
    // Read failures raise: a record the file cannot give back is an error,
    // never the end of the table.
    if (result == kNavFound && !ReadRecordByNo(request.Buffer, n)) result = kNavNoRecord;
    if (result == kNavFound) CountRecordRead();
    // When nothing was found, n is still the number the request came with.
    request.RecordId = NumberToRecordId(n);
    request.Result = result;
}

// Compares the combined numbers, because Number alone is signed: an id with Number -1 and
// SubNumber 0 stands for 4,294,967,295 and sorts after Number 0.
int32_t TVRDTemporaryRecordManager::CompareRecordIds(const TVRDRecordId& a, const TVRDRecordId& b) {
    const int64_t x = RecordIdToNumber(a);
    const int64_t y = RecordIdToNumber(b);
    return x > y ? 1 : (x < y ? -1 : 0);
}

// Positions count from 1, so record number 0 is position 1. Numbers have no gaps, which makes the
// result exact; a number not stored gives -1.
int64_t TVRDTemporaryRecordManager::GetApproximateRecNo(int32_t /*sessionId*/, const TVRDRecordId& recordId) {
    const int64_t n = RecordIdToNumber(recordId);
    return n < recordCount_ ? n + 1 : -1;
}

}  // namespace vrd
