#pragma once
// TVRDBaseFieldManager: a table's field definitions and everything the
// storage needs per field: the conversion between the record buffer form
// cursors work with and the stored form an engine keeps, record comparison,
// auto-increment counters with their per-session sequence values, and
// default values. Every table storage owns one; the engines use it as it is.
//
// Auto-increment counters (one "last value" per field, 0 for other fields):
//  - they start at each field's initial value when the definitions are set
//    and when the table is emptied, and only grow, except for the wrap of a
//    cycling field to its minimum;
//  - a value is above the maximum when last + increment overflows 64 bits,
//    passes the definition's maximum (when that is not 0), or does not fit
//    the field's own width (a SHORTINT field cannot hold 128); such a value
//    raises "Autoinc max value exceeded" or, for a cycling field, restarts at
//    the minimum;
//  - explicit values are read with the field's signedness: sign-extended
//    for the signed types, zero-extended for AUTOINCBYTE, AUTOINCWORD and
//    AUTOINCCARDINAL.
//
// No lock of its own: it is used under the database lock.

#include <cstdint>
#include <vector>

#include "engine/core/base/state_changes.h"
#include "engine/core/meta/meta_defs.h"

namespace vrd {

class TVRDBaseSession;
class TVRDTableData;

class TVRDBaseFieldManager {
public:
    explicit TVRDBaseFieldManager(TVRDTableData* tableData);
    virtual ~TVRDBaseFieldManager();
    TVRDBaseFieldManager(const TVRDBaseFieldManager&) = delete;
    TVRDBaseFieldManager& operator=(const TVRDBaseFieldManager&) = delete;

    // The next value of field n's counter; see the header note.
    virtual int64_t GetNextAutoincValue(int32_t fieldNo);
    // Writes each non-BLOB field's default (or its default expression's
    // value) and clears its null bit.
    virtual void ApplyDefaultValues(void* ignored, uint8_t* recordBuffer);
    // Gives every null auto-increment field its next value; an explicit value
    // raises the counter when it is higher.
    virtual void ApplyAutoincValues(TVRDBaseSession* session, uint8_t* recordBuffer);
    virtual int64_t GetNextVal(TVRDBaseSession* session, int32_t fieldNo);
    virtual int64_t GetLastVal(TVRDBaseSession* session, int32_t fieldNo);

    TVRDFieldDefs& GetFieldDefs() { return fieldDefs_; }
    const TVRDFieldDefs& GetFieldDefs() const { return fieldDefs_; }
    TVRDTableData* GetTableData() const { return tableData_; }

    void LoadMetadata(rtl::TStream& stream);
    void SaveMetadata(rtl::TStream& stream) const;
    void CalculateRecordLayout();
    void InitAutoincValues();
    // Count n (int32) and n int64 last values at offset; the offset moves
    // past them. A count that the buffer's remaining bytes cannot hold raises
    // "Invalid table header data" (20164).
    void LoadMostUpdated(const uint8_t* buffer, int32_t bufferSize, int32_t& offset);
    void SaveMostUpdated(uint8_t* buffer, int32_t& offset) const;
    // Bytes SaveMostUpdated writes.
    int32_t GetMostUpdatedSize() const { return 4 + 8 * static_cast<int32_t>(lastValues_.size()); }

    void ConvertRecordFromStorage(const uint8_t* storedRecord, uint8_t* recordBuffer) const;
    void ConvertRecordToStorage(const uint8_t* recordBuffer, uint8_t* storedRecord) const;
    bool IsSameRecord(const uint8_t* a, const uint8_t* b) const;
    // 10122 / 10123 for a missing buffer.
    static bool RecordBuffersEqual(const uint8_t* a, const uint8_t* b, int32_t length);
    // A BLOB field whose block size is 0 raises 10421.
    bool HasBlobFields() const;
    void UpdateAutoincValue(TVRDBaseSession* session, int32_t fieldNo, int64_t value);

    int32_t GetLastValueCount() const { return static_cast<int32_t>(lastValues_.size()); }
    int64_t GetLastValue(int32_t fieldNo) const { return lastValues_.at(static_cast<size_t>(fieldNo)); }
    // Moves with every change of the last values (the part of a disk
    // table's stored state SaveMostUpdated writes).
    TVRDStateChanges::Mark GetStateMark() const { return stateChanges_.Get(); }

private:
    void RememberSequenceValue(TVRDBaseSession* session, int32_t fieldNo, int64_t value);

    TVRDFieldDefs fieldDefs_;
    TVRDTableData* tableData_;
    // Every change to it notes one in stateChanges_.
    std::vector<int64_t> lastValues_;
    TVRDStateChanges stateChanges_;
};

// The conversion of stored records into record buffers worked out once, for
// a walk that converts many: the bytes ConvertRecordFromStorage writes, in
// as few copies as the layout allows (fields whose stored bytes lie side by
// side in both forms are copied together). Valid while the field
// definitions it was made from stay unchanged, so made per walk.
class TVRDRecordConversion {
public:
    explicit TVRDRecordConversion(const TVRDBaseFieldManager& fields);
    void Apply(const uint8_t* storedRecord, uint8_t* recordBuffer) const;
    // The other way, the bytes ConvertRecordToStorage writes, for a layout
    // whose stored fields follow the null bitmap and one another without a
    // gap (every table's own): StoredSize() bytes from storedRecord on.
    // StoredSize() is 0 for any other layout, which this does not write.
    void ApplyToStorage(const uint8_t* recordBuffer, uint8_t* storedRecord) const;
    int32_t StoredSize() const { return storedSize_; }

private:
    // Bytes copied to `to` from `from`, then zeros.
    struct Piece {
        int32_t to;
        int32_t from;
        int32_t copy;
        int32_t zero;
    };
    // Set for a layout other than the usual one: that takes the general way.
    const TVRDBaseFieldManager* general_ = nullptr;
    std::vector<Piece> pieces_;
    int32_t storedSize_ = 0;
};

// Null bits of a record buffer.
inline bool IsFieldNull(const uint8_t* recordBuffer, int32_t fieldNo) {
    return (recordBuffer[fieldNo / 8] >> (fieldNo % 8)) & 1;
}
inline void SetFieldNull(uint8_t* recordBuffer, int32_t fieldNo, bool isNull) {
    const uint8_t bit = static_cast<uint8_t>(1u << (fieldNo % 8));
    if (isNull)
        recordBuffer[fieldNo / 8] |= bit;
    else
        recordBuffer[fieldNo / 8] &= static_cast<uint8_t>(~bit);
}

}  // namespace vrd
