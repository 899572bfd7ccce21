#pragma once
// TVRDTemporaryRecordManager: the records of one temporary table, appended
// in insertion order and never changed: the first ones in one memory area,
// the rest in a temporary file.
//
// Invariants:
//  1. Record n (its zero-based number in insertion order) is in the memory
//     area at n * record size while n < memory limit, or while the table is
//     memory only; otherwise it is in the record file at
//     (n - memory limit) * record size, or still in the write buffer, which
//     holds the last buffered records (n >= record count - buffered).
//  2. Memory records <= memory capacity; the area holds exactly capacity
//     records (absent while the capacity is 0). Unless memory only, the
//     capacity never passes the memory limit, and a record goes to the file
//     only once the area holds the limit's worth.
//  3. The memory limit is computed once, from the available memory, in 64
//     bits and clamped so that the area (limit * record size bytes) fits one
//     engine memory block; every file position is computed in 64 bits.
//  4. A record's id is the low 48 bits of its number (int32 low part, then
//     the next 16 bits); its record number is the id read back.
//  5. A failed insert (memory refused, the file not made or not written)
//     returns False and changes neither the count nor a stored record: the
//     write buffer is written out before a record is added to a full one,
//     and a failed write leaves the buffered records for the next try.
//  6. The change counter rises with every insert and every empty and never
//     goes back, so bitmaps and temporary indexes built before are seen as
//     outdated.
//  7. The record file is made on the first record that goes to it and
//     freed, never named in any folder, when the table is emptied or freed.
//  8. A record in the file never changes until the table is emptied, so the
//     read-ahead buffer, which holds a run of filed records, is never stale;
//     emptying drops it. A read that follows the previous read (the next
//     or the prior record), or that reads the first filed record or the
//     last record, where scans reach the file, fills it with a chunk of
//     records in the scan's direction; any other read of the file is one
//     positioned read of one record.

#include <cstdint>
#include <memory>

#include "engine/core/pages/record_manager.h"

namespace vrd {

class TVRDFileStream;

class TVRDTemporaryRecordManager : public TVRDBaseRecordManager {
public:
    // Record numbers are kept in the 48 bits of a record id.
    static constexpr int64_t kMaxRecordCount = int64_t{1} << 48;
    // Bytes a scan of the record file reads at a time (at least one record).
    static constexpr int64_t kReadAheadBytes = 65536;

    // "Invalid record size = 0" (10124) for a record size of 0; a write
    // buffer capacity of 0 becomes 1. The memory limit comes from the
    // engine memory manager's available memory.
    TVRDTemporaryRecordManager(int32_t recordSize, int32_t writeBufferCapacity, int32_t growthStep,
                               bool memoryOnly);
    // Empties the table (the file goes with it); never raises.
    ~TVRDTemporaryRecordManager() override;
    TVRDTemporaryRecordManager(const TVRDTemporaryRecordManager&) = delete;
    TVRDTemporaryRecordManager& operator=(const TVRDTemporaryRecordManager&) = delete;

    // Slots 0 to 6. The session id is accepted and ignored.
    void EmptyTable(int32_t sessionId) override;
    // False, with nothing changed, when the record cannot be stored.
    bool InsertRecord(int32_t sessionId, const uint8_t* recordBuffer, TVRDRecordId& recordId) override;
    // Records of a temporary table are never changed: always False.
    bool UpdateRecord(int32_t sessionId, const uint8_t* recordBuffer, const TVRDRecordId& recordId) override;
    bool DeleteRecord(int32_t sessionId, const TVRDRecordId& recordId) override;
    // With n the request's record id as a number: an empty table gives 2.
    // Before-first: next gives record 0, prior 1; after-last: prior gives
    // the last record, next 2; neither: next gives n + 1 (2 from the last
    // record), prior n - 1 (1 from record 0), current n (3 when n is not
    // below the count); any other kind 3. The request's record id is the
    // number landed on in every case; a flag is cleared when a record is
    // found from it. A stream failure while reading raises.
    void GetRecord(int32_t sessionId, TVRDNavigationRequest& request) override;
    // The ids as unsigned 48-bit numbers.
    int32_t CompareRecordIds(const TVRDRecordId& a, const TVRDRecordId& b) override;
    // n + 1 for a stored record, else -1.
    int64_t GetApproximateRecNo(int32_t sessionId, const TVRDRecordId& recordId) override;

    // Writes the buffered records to the file. More than the capacity:
    // "Invalid record count = %d. Limit is %d" (10126); the position not
    // reached: 10128; a short write: "Error writing to stream" (10125).
    void FlushWriteBuffer();
    // Copies record n into target (record size bytes). From the file, when
    // the read-ahead buffer does not hold it: the write buffer first goes
    // out, then the position (10129) and one read (10130); a record that is
    // not there: "Error retrieving record" (10127).
    bool ReadRecordByNo(uint8_t* target, int64_t n);

    // The 48-bit record number of an id, and the id of a number.
    static int64_t RecordIdToNumber(const TVRDRecordId& recordId);
    static TVRDRecordId NumberToRecordId(int64_t number);
    // Records kept in memory for a record size: (available div 10) div
    // record size, clamped to what one memory area can hold.
    static int32_t ComputeMemoryLimit(int64_t availableMemory, int32_t recordSize);
    // Where record n >= memory limit lies in the record file.
    static int64_t FilePosition(int64_t n, int32_t memoryLimit, int32_t recordSize);

    int32_t GetMemoryLimit() const { return memoryLimit_; }
    int32_t GetMemoryRecords() const { return memoryRecords_; }
    int32_t GetMemoryCapacity() const { return memoryCapacity_; }
    int32_t GetWriteBufferCapacity() const { return writeBufferCapacity_; }
    int32_t GetBufferedRecords() const { return bufferedRecords_; }
    int32_t GetGrowthStep() const { return growthStep_; }
    bool IsMemoryOnly() const { return memoryOnly_; }
    bool HasRecordFile() const { return recordFile_ != nullptr; }
    // The record file's size in bytes (0 without one).
    int64_t GetRecordFileSize() const;

private:
    // The memory area grown for one more record, as the growth rules say.
    void GrowMemoryArea();
    void FreeMemoryArea();
    // Record n of the file into target; n is at or past the memory limit.
    void ReadFiledRecord(uint8_t* target, int64_t n);
    void DropReadAhead();

    int32_t writeBufferCapacity_;
    int64_t writeBufferSize_;
    int32_t memoryRecords_ = 0;
    uint8_t* memoryArea_ = nullptr;
    int32_t memoryCapacity_ = 0;
    uint8_t* writeBuffer_ = nullptr;
    int32_t bufferedRecords_ = 0;
    std::unique_ptr<TVRDFileStream> recordFile_;
    uint8_t* readAhead_ = nullptr;
    int64_t readAheadFirst_ = 0;
    int32_t readAheadCount_ = 0;
    int64_t lastRead_ = -2;
    int32_t memoryLimit_;
    int32_t growthStep_;
    bool memoryOnly_;
};

}  // namespace vrd
