/*
 * Builds and compares the index keys made from table records. Setup turns an index definition into
 * column layouts, each with a short form that may be cut and a full form; WriteColumns fills
 * either from a record buffer. CompareKeys works on the short forms and, when a cut column
 * compares equal, has ResolveTruncated rebuild full keys from the records. Setup has to run before
 * keys are built, and BuildKey before a comparison that gives no record id for key1 but needs its
 * full values.
 */
#include "engine/core/btree_record_key.h"

#include <algorithm>
#include <cstring>

#include "engine/core/data_types.h"
#include "engine/core/exception.h"
#include "engine/core/field_manager.h"
#include "engine/core/meta_defs.h"
#include "engine/core/table_data.h"
#include "engine/core/variant.h"
#include "platform/rtl/errors.h"

namespace vrd {

namespace {

// Fixed-size values take at most this many bytes (EXTENDED: 10).
constexpr int32_t kMaxFixedValueSize = 16;

// The number of characters of a string field's value in a record buffer,
// never counting past the field's memory size.
int32_t StringLength(const uint8_t* value, BaseType type, int32_t memorySize) {
    // A wide character is counted only if both its bytes lie inside the field: with 10 bytes the
    // loop ends at n = 5 at the latest.
    if (IsWideBaseType(type)) {
        int32_t n = 0;
        for (; 2 * n + 1 < memorySize; ++n) {
            if (value[2 * n] == 0 && value[2 * n + 1] == 0) break;
        }
        return n;
    }
    return static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(value), static_cast<size_t>(memorySize)));
}

}  // namespace

TVRDRecordKeyRef::TVRDRecordKeyRef() { ValueSize = TVRDRecordId::kSize; }

void TVRDRecordKeyRef::SetColumnCount(int32_t n) {
    TVRDBTreeKeyRef::SetColumnCount(n);
    // Comparisons index this array by column, so it needs an entry per column; -1 means no partial
    // length is set.
    partialLengths_.assign(Columns.size(), -1);
}

void TVRDRecordKeyRef::Setup(const TVRDIndexDef& indexDef, TVRDTableData* tableData) {
    TVRDBaseFieldManager* fieldManager = tableData != nullptr ? tableData->GetFieldManager() : nullptr;
    if (fieldManager == nullptr) throw EVRDException(20044, "Pointer is nil");
    const TVRDFieldDefs& fieldDefs = fieldManager->GetFieldDefs();
    if (fieldDefs.GetCount() == 0) throw EVRDException(20045, "Pointer is nil");

    const int32_t count = indexDef.GetColumnCount();
    std::vector<TVRDKeyColumn> columns(static_cast<size_t>(count));
    int64_t keySize = 0;
    int64_t fullKeySize = 0;
    for (int32_t i = 0; i < count; ++i) {
        const TVRDIndexColumn& indexColumn = *indexDef.GetColumn(i);
        const int32_t fieldNo = fieldDefs.IndexOf(indexColumn.FieldName());
        if (fieldNo < 0) throw EVRDException(20043, "Cannot find index field '%s'", {indexColumn.FieldName()});
        const TVRDFieldDef& field = *fieldDefs.GetFieldDef(fieldNo);
        if (IsBlobBaseType(field.BaseType)) {
            throw EVRDException(20295,
                                "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, "
                                "please use CAST(blob_field, string) function to convert BLOB field to a string "
                                "expression before indexing.",
                                {indexColumn.FieldName()});
        }
        TVRDKeyColumn& c = columns[static_cast<size_t>(i)];
        c.KeyOffset = static_cast<int32_t>(keySize);
        c.FullOffset = static_cast<int32_t>(fullKeySize);
        c.RecordOffset = field.MemoryOffset;
        c.FieldNo = static_cast<uint32_t>(fieldNo);
        // A negative size (only a definition built in code can hold one)
        // keeps no bytes rather than a negative count.
        const int32_t maxIndexed = std::max(indexColumn.MaxIndexedSize, 0);
        // A cut column holds a flag byte, maxIndexed value bytes and two reserve bytes; an uncut
        // one has no reserve. A 41-byte field indexed to 20 bytes gets KeyLength 23 and FullLength
        // 42, and a 4-byte field indexed in full gets 5 and 5.
        if (maxIndexed < field.MemorySize) {
            c.KeyLength = maxIndexed + 3;
            c.Reserve = 2;
        } else {
            c.KeyLength = field.MemorySize + 1;
            c.Reserve = 0;
        }
        c.FullLength = field.MemorySize + 1;
        c.DataType = static_cast<uint8_t>(field.BaseType);
        c.Descending = indexColumn.Descending;
        c.CaseInsensitive = indexColumn.CaseInsensitive;
        keySize += c.KeyLength;
        fullKeySize += c.FullLength;
        // A field listed many times could pass 32 bits.
        if (fullKeySize > INT32_MAX) throw rtl::EIntOverflow();
    }

    // Up to here only locals have changed, so an unknown field, a BLOB column or an overflow
    // leaves the earlier setup in place.
    SetColumnCount(count);
    Columns = std::move(columns);
    KeySize = static_cast<int32_t>(keySize);
    FullKeySize = static_cast<int32_t>(fullKeySize);
    ValueSize = TVRDRecordId::kSize;
    tableData_ = tableData;
    // A buffer remembered from the earlier setup need not match the new columns' record offsets.
    searchRecordBuffer_ = nullptr;
}

void TVRDRecordKeyRef::WriteColumns(const uint8_t* recordBuffer, uint8_t* out, bool full) const {
    for (const TVRDKeyColumn& c : Columns) {
        uint8_t* column = out + (full ? c.FullOffset : c.KeyOffset);
        const int32_t length = full ? c.FullLength : c.KeyLength;
        // Every byte is written, so a reused buffer gives the same key as a
        // fresh one: zero value bytes for a null, zero reserve bytes.
        std::memset(column, 0, static_cast<size_t>(length));
        if (IsFieldNull(recordBuffer, static_cast<int32_t>(c.FieldNo))) {
            column[0] = 0x01;
        } else {
            const int32_t valueBytes = full ? c.FullLength - 1 : c.KeyLength - c.Reserve - 1;
            std::memcpy(column + 1, recordBuffer + c.RecordOffset, static_cast<size_t>(valueBytes));
        }
    }
}

void TVRDRecordKeyRef::BuildKey(const uint8_t* recordBuffer, uint8_t* key) {
    // Only the pointer is kept: ResolveTruncated reads this buffer again when key1 comes without a
    // record id, so it must stay alive and unchanged as long as such comparisons run.
    searchRecordBuffer_ = recordBuffer;
    WriteColumns(recordBuffer, key, false);
}

// Unlike BuildKey this leaves searchRecordBuffer_ alone, so reading a stored record during a
// comparison does not replace the search side.
void TVRDRecordKeyRef::BuildFullKey(const uint8_t* recordBuffer, uint8_t* fullKey) const {
    WriteColumns(recordBuffer, fullKey, true);
}

void TVRDRecordKeyRef::BuildFullKeyOfRecord(const uint8_t* recordId, uint8_t* fullKey, int32_t sessionId) const {
    TVRDBaseRecordManager* recordManager = tableData_ != nullptr ? tableData_->GetRecordManager() : nullptr;
    if (recordManager == nullptr || recordId == nullptr) {
        throw EVRDException(20170, "Cannot retrieve record for index");
    }
    // The record manager writes a whole record of its own size.
    std::vector<uint8_t> record(
        static_cast<size_t>(std::max({tableData_->GetRecordBufferSize(), recordManager->GetRecordSize(), 1})));
    TVRDNavigationRequest request;
    request.Kind = kNavCurrent;
    request.RecordId = TVRDRecordId::ReadFrom(recordId);
    request.Buffer = record.data();
    recordManager->GetRecord(sessionId, request);
    // Without this test a record that was not found would be compared by whatever the buffer
    // holds, zero bytes at the start.
    if (request.Result != kNavFound) throw EVRDException(20170, "Cannot retrieve record for index");
    BuildFullKey(record.data(), fullKey);
}

void TVRDRecordKeyRef::SetPartialLengths(const uint8_t* recordBuffer, bool partial) {
    // Old lengths are cleared first, so a call with partial false goes back to whole values.
    // Lengths count characters, not bytes; null and non-string columns stay at -1.
    partialLengths_.assign(Columns.size(), -1);
    if (!partial || recordBuffer == nullptr) return;
    for (size_t i = 0; i < Columns.size(); ++i) {
        const TVRDKeyColumn& c = Columns[i];
        const auto type = static_cast<BaseType>(c.DataType);
        if (!IsStringBaseType(type) || IsFieldNull(recordBuffer, static_cast<int32_t>(c.FieldNo))) continue;
        partialLengths_[i] = StringLength(recordBuffer + c.RecordOffset, type, c.FullLength - 1);
    }
}

int32_t TVRDRecordKeyRef::CompareColumn(const TVRDKeyColumn& c, const uint8_t* value1, const uint8_t* value2,
                                        bool null1, bool null2, int32_t length, int32_t size) const {
    const auto type = static_cast<BaseType>(c.DataType);
    const int32_t fieldSize = c.FullLength - 1;
    // For a short key, size counts the bytes after the flag, reserve included: an 8-byte value
    // indexed to 4 has KeyLength 7 and size 6, below 8, and is padded. As size is below fieldSize,
    // which is at most 16, both copies fit their arrays.
    if (size < fieldSize && fieldSize <= kMaxFixedValueSize && !null1 && !null2) {
        // A value cut shorter than its type: compare zero-padded copies, so
        // that no byte beyond the column is read.
        uint8_t padded1[kMaxFixedValueSize] = {};
        uint8_t padded2[kMaxFixedValueSize] = {};
        std::memcpy(padded1, value1, static_cast<size_t>(size));
        std::memcpy(padded2, value2, static_cast<size_t>(size));
        return CompareValuesSign(padded1, padded2, type, type, false, false, length, c.CaseInsensitive,
                                 kDefaultLocale, size, size);
    }
    return CompareValuesSign(value1, value2, type, type, null1, null2, length, c.CaseInsensitive, kDefaultLocale,
                             size, size);
}

// Settles a cut column whose stored bytes compare equal. It returns 0 with decided false when the
// column counts as equal and the next one should be looked at; with decided true the result is the
// order over all columns in use.
int32_t TVRDRecordKeyRef::ResolveTruncated(const TVRDKeyColumn& c, int32_t length, const uint8_t* key1,
                                           const uint8_t* key2, bool null1, bool null2, const uint8_t* recordId2,
                                           const uint8_t* recordId1, int32_t sessionId, bool& decided) {
    decided = false;
    // Key1's first reserve byte set: the values still compare equal only
    // when key1's value ended before the cut. key1 itself is left as it is
    // (it may be a page's entry).
    const int32_t size = c.KeyLength - 1;
    std::vector<uint8_t> marked(key1 + c.KeyOffset + 1, key1 + c.KeyOffset + 1 + size);
    // size includes the two reserve bytes, so size - 2 is the first of them: with 20 indexed bytes
    // size is 22 and byte 20 is marked.
    marked[static_cast<size_t>(size - 2)] = 0x01;
    if (CompareColumn(c, marked.data(), key2 + c.KeyOffset + 1, null1, null2, length, size) == 0) return 0;

    // Both values reach the cut: the records decide.
    std::vector<uint8_t> full1(static_cast<size_t>(FullKeySize));
    std::vector<uint8_t> full2(static_cast<size_t>(FullKeySize));
    if (recordId1 != nullptr) {
        BuildFullKeyOfRecord(recordId1, full1.data(), sessionId);
    } else {
        BuildFullKey(searchRecordBuffer_, full1.data());
    }
    BuildFullKeyOfRecord(recordId2, full2.data(), sessionId);
    decided = true;
    return CompareFullKeys(full1.data(), full2.data());
}

int32_t TVRDRecordKeyRef::CompareKeys(const uint8_t* key1, const uint8_t* key2, const uint8_t* recordId2,
                                      const uint8_t* recordId1, int32_t sessionId, bool resolve) {
    const int32_t inUse = std::min(ColumnCountInUse, GetColumnCount());
    for (int32_t i = 0; i < inUse; ++i) {
        const TVRDKeyColumn& c = Columns[static_cast<size_t>(i)];
        const bool null1 = key1[c.KeyOffset] == 0x01;
        const bool null2 = key2[c.KeyOffset] == 0x01;
        int32_t length = partialLengths_[static_cast<size_t>(i)];
        // The cap reaches one past the value bytes: with 20 indexed bytes it is 23 - 2 = 21, so in
        // single-byte text a partial length of 30 still takes in byte 20, where ResolveTruncated
        // puts its mark, while one of 20 or less does not.
        if (length != -1) length = std::min(length, c.KeyLength - c.Reserve);
        const int32_t size = c.KeyLength - 1;
        int32_t r = CompareColumn(c, key1 + c.KeyOffset + 1, key2 + c.KeyOffset + 1, null1, null2, length, size);
        if (r == 0 && c.Reserve > 0) {
            // Without the records (node separators, or no record to read the
            // other side from) equal stored bytes are as far as keys can tell.
            const bool canResolve = resolve && recordId2 != nullptr &&
                                    (recordId1 != nullptr || searchRecordBuffer_ != nullptr);
            // Later columns are not consulted, since the cut parts of this one may differ and
            // would outrank them.
            if (!canResolve) return 0;
            bool decided;
            r = ResolveTruncated(c, length, key1, key2, null1, null2, recordId2, recordId1, sessionId, decided);
            // This result already has each column's direction applied by CompareFullKeys; falling
            // through would turn a descending column's order round a second time.
            if (decided) return r;
        }
        if (c.Descending) r = -r;
        if (r != 0) return r;
    }
    return 0;
}

// Full values have no cut, so an equal column leads straight on to the next. The partial lengths
// apply here too, without the cap of the short keys, so a partial search stays partial once the
// records decide.
int32_t TVRDRecordKeyRef::CompareFullKeys(const uint8_t* full1, const uint8_t* full2) {
    const int32_t inUse = std::min(ColumnCountInUse, GetColumnCount());
    for (int32_t i = 0; i < inUse; ++i) {
        const TVRDKeyColumn& c = Columns[static_cast<size_t>(i)];
        const bool null1 = full1[c.FullOffset] == 0x01;
        const bool null2 = full2[c.FullOffset] == 0x01;
        int32_t r = CompareColumn(c, full1 + c.FullOffset + 1, full2 + c.FullOffset + 1, null1, null2,
                                  partialLengths_[static_cast<size_t>(i)], c.FullLength - 1);
        if (c.Descending) r = -r;
        if (r != 0) return r;
    }
    return 0;
}

}  // namespace vrd
