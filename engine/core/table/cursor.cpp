/*
 * Keeps a table cursor's position, index, range and filters, and moves field values between record
 * buffers, variants and the dataset's own buffers. A record buffer holds the record data followed
 * by the record id, so SetRecordSizes has to run before buffers are allocated or ids are read from
 * them. Callers may number fields as the table does or as the projection shows them; visible
 * numbers are translated through TableFieldNo, because null flags go by the table's numbering.
 * SetProjection builds the visible list from the table's fields.
 */
#include "engine/core/table/cursor.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/table/expression.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/core/values/stored_bytes.h"
#include "engine/core/values/value_convert.h"
#include "engine/core/values/variant.h"

namespace vrd {

namespace {

// A value into the stored bytes of a BYTES or VARBYTES field: a bytes or
// BLOB value as it is, any other as its text; one longer than the field
// keeps is refused and leaves the field as it was.
void WriteBytesValue(const TVRDVariant& value, const TVRDFieldDef& def, uint8_t* stored) {
    std::string bytes;
    const BaseType type = value.BaseType();
    if (IsStoredBytesType(type) || IsBlobBaseType(type))
        bytes.assign(static_cast<const char*>(value.Data()), static_cast<size_t>(value.DataBytes()));
    else
        bytes = value.GetAsString();
    if (!WriteStoredBytes(def.BaseType, bytes, stored, def.Size))
        throw EVRDException(kErrValueTooLong, {def.Name(), MaxStoredBytesLength(def.BaseType, def.Size)});
}

}  // namespace

TVRDCursor::TVRDCursor() : PositionCache(std::make_unique<TVRDIndexPositionCache>()) {}

TVRDCursor::~TVRDCursor() = default;

// Both tests come before the change, so a failure leaves the names as they were. Renaming a field
// to the name it already has raises 30346, because the second search finds the field itself.
// Copies that SetProjection made earlier keep their names.
void TVRDCursor::RenameField(std::string_view oldName, std::string_view newName) {
    TVRDFieldDef* def = FieldDefs.FindFieldDef(oldName);
    if (def == nullptr) throw EVRDException(30345, "Field '%s' not found", {std::string(oldName)});
    if (FieldDefs.FindFieldDef(newName) != nullptr) {
        throw EVRDException(30346, "Cannot rename field '%s'. Field '%s' already exists",
                            {std::string(oldName), std::string(newName)});
    }
    def->SetName(newName);
}

// The pointer is taken by reference so that the caller's own variable is passed on to be reset; a
// null pointer is accepted and ignored.
void TVRDCursor::FreeRecordBuffer(uint8_t*& recordBuffer) {
    if (recordBuffer != nullptr) MemoryManager().FreeAndNillMem(recordBuffer);
}

// ---------------------------------------------------------------- buffers and positions

uint8_t* TVRDCursor::AllocRecordBuffer() { return static_cast<uint8_t*>(MemoryManager().AllocMem(RecordBufferSize)); }

uint8_t* TVRDCursor::AllocKeyBuffer() { return static_cast<uint8_t*>(MemoryManager().GetMem(KeyBufferSize)); }

// Zeroes the whole buffer, the six bytes after the record data included, so that nothing left in
// the memory becomes part of a key. InitRecord has to follow, since the clearing would wipe out
// what it sets.
void TVRDCursor::InitKeyBuffer(uint8_t* keyBuffer) {
    std::memset(keyBuffer, 0, static_cast<size_t>(KeyBufferSize));
    InitRecord(keyBuffer, false);
}

// The id lies directly after the record data, so the answer is right only for a buffer laid out
// with the current RecordDataSize.
TVRDRecordId TVRDCursor::GetBufferRecordId(const uint8_t* recordBuffer) const {
    return TVRDRecordId::ReadFrom(recordBuffer + RecordDataSize);
}

void TVRDCursor::SetBufferRecordId(uint8_t* recordBuffer, const TVRDRecordId& recordId) const {
    recordId.WriteTo(recordBuffer + RecordDataSize);
}

// Packs the position into 8 bytes: the two end flags in bytes 0 and 1, and the record id from byte
// 2 on. The caller owns the block and gives it back through FreePosition.
uint8_t* TVRDCursor::SavePosition() {
    auto* position = static_cast<uint8_t*>(MemoryManager().AllocMem(8));
    position[0] = BeforeFirst ? 255 : 0;
    position[1] = AfterLast ? 255 : 0;
    CurrentRecordId.WriteTo(position + 2);
    return position;
}

// Expects a block made by SavePosition and does not test for null. Only the flags and the record
// id come back; CurrentBuffer is not read again here.
void TVRDCursor::RestorePosition(const uint8_t* position) {
    BeforeFirst = position[0] != 0;
    AfterLast = position[1] != 0;
    CurrentRecordId = TVRDRecordId::ReadFrom(position + 2);
}

void TVRDCursor::FreePosition(uint8_t*& position) {
    if (position != nullptr) MemoryManager().FreeAndNillMem(position);
}

// With 100 bytes of record data, the record id starts at offset 100, a key buffer takes 106 bytes
// and a record buffer 107. Buffers allocated earlier keep their old size, so they must not be used
// after the sizes grow.
void TVRDCursor::SetRecordSizes(int32_t recordDataSize, int32_t firstFieldOffset) {
    RecordDataSize = recordDataSize;
    RecordBufferSize = recordDataSize + 7;
    KeyBufferSize = recordDataSize + 6;
    FirstFieldOffset = firstFieldOffset;
}

// ---------------------------------------------------------------- ordering, range and filters

void TVRDCursor::SetIndexName(std::string_view name) {
    IndexName = std::string(name);
    const TVRDIndexDef* def = IndexDefs.FindIndexDef(name);
    // An unknown name raises nothing: IndexName keeps it and the id becomes -1.
    CurrentIndexId = def != nullptr ? def->ObjectId : -1;
}

void TVRDCursor::ResetRecordBitmap() {
    if (RecordBitmap) RecordBitmap->Reset();
}

bool TVRDCursor::HasFilter() const {
    return FilterExpression1 != nullptr || FilterExpression2 != nullptr || FilterCallback != nullptr;
}

// Stores the key pointers and not copies of the keys, so both buffers must live until the range is
// replaced or cancelled. The record bitmap is reset because it may reflect the range that was set
// before.
void TVRDCursor::SetRange(uint8_t* startKey, uint8_t* endKey, bool startExclusive, bool endExclusive,
                          int32_t startKeyFieldCount, int32_t endKeyFieldCount) {
    RangeStartKey = startKey;
    RangeEndKey = endKey;
    StartExclusive = startExclusive;
    EndExclusive = endExclusive;
    StartKeyFieldCount = startKeyFieldCount;
    EndKeyFieldCount = endKeyFieldCount;
    ResetRecordBitmap();
}

// Clears only the key pointers: the buffers are not freed here, and the exclusive flags and field
// counts keep their old values until the next SetRange.
void TVRDCursor::CancelRange() {
    RangeStartKey = nullptr;
    RangeEndKey = nullptr;
    ResetRecordBitmap();
}

void TVRDCursor::SetFilterExpression(TVRDBaseExpression* expression) {
    // Counts real changes of the expression: setting the same pointer again leaves the counter
    // alone, though the expression is still assigned to this cursor again.
    if (expression != FilterExpression2) ++FilterChanges;
    FilterExpression2 = expression;
    if (expression != nullptr) expression->AssignCursor(this, nullptr, nullptr);
}

void TVRDCursor::SetFilterCallback(TVRDFilterCallback callback, void* callbackData) {
    FilterCallback = callback;
    CallbackData = callbackData;
    ResetRecordBitmap();
}

// ---------------------------------------------------------------- fields

const TVRDFieldDef* TVRDCursor::TableFieldOf(int32_t fieldNo, bool tableNumbering, int32_t codeTable,
                                             int32_t codeVisible, int32_t& tableFieldNo) const {
    // Finds the field under either numbering and gives its table number in tableFieldNo. The two
    // error codes come from the caller, so that a message tells which access failed.
    if (tableNumbering) {
        if (fieldNo < 0 || fieldNo >= FieldDefs.GetCount()) {
            throw EVRDException(codeTable, "Invalid field number - FieldNo = %d, FieldCount = %d",
                                {fieldNo, FieldDefs.GetCount()});
        }
        tableFieldNo = fieldNo;
        return FieldDefs.GetFieldDef(fieldNo);
    }
    if (fieldNo < 0 || fieldNo >= VisibleFieldDefs.GetCount()) {
        throw EVRDException(codeVisible, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {fieldNo, VisibleFieldDefs.GetCount()});
    }
    const TVRDFieldDef* visible = VisibleFieldDefs.GetFieldDef(fieldNo);
    // The visible position may differ from the table's. If the projection shows table fields 4 and
    // 1, visible field 0 gives 4 here, and that is the number its null flag needs.
    tableFieldNo = visible->TableFieldNo;
    return visible;
}

void TVRDCursor::GetFieldValue(TVRDVariant& value, int32_t fieldNo, bool tableNumbering) {
    int32_t tableFieldNo = 0;
    const TVRDFieldDef* def = TableFieldOf(fieldNo, tableNumbering, 20191, 10317, tableFieldNo);
    if (IsFieldNull(CurrentBuffer, tableFieldNo)) {
        // The type is set before the value is made null, so that even a null carries the field's
        // base type.
        value.Clear(def->BaseType);
        value.SetNull();
        return;
    }
    if (IsStoredBytesType(def->BaseType)) {
        // The value itself, not the record's layout of it.
        const std::string bytes = ReadStoredBytes(def->BaseType, CurrentBuffer + def->MemoryOffset, def->Size);
        value.Clear(def->BaseType);
        value.SetNull();  // no bytes: a value has no empty form
        // Because of this test, a field that is not null but holds no bytes reads as null.
        if (!bytes.empty()) value.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), true, def->BaseType);
        return;
    }
    value.SetData(CurrentBuffer + def->MemoryOffset, def->MemorySize, true, def->BaseType);
}

void TVRDCursor::SetFieldValue(const TVRDVariant& value, int32_t fieldNo, uint8_t* recordBuffer,
                               bool tableNumbering) {
    int32_t tableFieldNo = 0;
    const TVRDFieldDef* def = TableFieldOf(fieldNo, tableNumbering, 20192, 20193, tableFieldNo);
    uint8_t* buffer = recordBuffer != nullptr ? recordBuffer : CurrentBuffer;
    if (value.IsNull()) {
        // Only the flag changes; the field's old bytes stay in the record, and ClearStringTails
        // later wipes them for string fields.
        SetFieldNull(buffer, tableFieldNo, true);
        return;
    }
    if (IsStoredBytesType(def->BaseType)) {
        // The bytes go in before the null flag is cleared: a value that is too long raises here,
        // and the flag must then still say what it said before.
        WriteBytesValue(value, *def, buffer + def->MemoryOffset);
        SetFieldNull(buffer, tableFieldNo, false);
        return;
    }
    SetFieldNull(buffer, tableFieldNo, false);
    uint8_t* field = buffer + def->MemoryOffset;
    const auto write = [&](const TVRDVariant& v) {
        // Clearing the whole field first keeps the end of a longer old value from staying behind a
        // shorter new one.
        std::memset(field, 0, static_cast<size_t>(def->MemorySize));
        v.GetData(field, def->MemorySize);
    };
    // A value of the field's own type goes in as it is, unless it lies in
    // the field itself (a reference into this record), which is copied before
    // the field is cleared. Any other is converted first (a failure leaves the
    // field's bytes as they were), into bytes of this call rather than a copy
    // of the value and a new block; a MEMO written to a STRING field keeps the
    // variant's own rule.
    if (value.BaseType() == def->BaseType) {
        // The addresses are compared as integers, because C++ gives no specified order to pointers
        // into unrelated objects.
        const auto from = reinterpret_cast<uintptr_t>(value.Data());
        const auto to = reinterpret_cast<uintptr_t>(field);
        // Two ranges overlap when each starts before the other ends. For a 20-byte field at 100, a
        // 5-byte value at 110 overlaps (110 < 120 and 100 < 115), while one at 120 does not and is
        // written directly.
        if (from < to + static_cast<uintptr_t>(def->MemorySize) && to < from + static_cast<uintptr_t>(value.Size())) {
            TVRDVariant copy(def->BaseType);
            copy.Assign(value, true);
            write(copy);
        } else {
            write(value);
        }
    } else if (value.BaseType() == BaseType::Memo && def->BaseType == BaseType::String) {
        TVRDVariant converted(def->BaseType);
        converted.Assign(value, false);
        converted.ConvertTo(def->BaseType);
        write(converted);
    } else {
        const std::string bytes = ConvertValueBytes(value.Data(), value.Size(), value.BaseType(), def->BaseType);
        TVRDVariant converted(def->BaseType);
        converted.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), false, def->BaseType);
        write(converted);
    }
}

// Answers whether the field has a value and, if a dataset buffer is given, copies the value into
// it in the wider form the dataset uses for some types. With a null datasetBuffer it serves as a
// plain null test. The buffer must have room for the converted value.
bool TVRDCursor::GetFieldData(int32_t fieldNo, void* datasetBuffer, const uint8_t* recordBuffer) {
    if (fieldNo < 0 || fieldNo >= VisibleFieldDefs.GetCount()) {
        throw EVRDException(10005, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {fieldNo, VisibleFieldDefs.GetCount()});
    }
    const int32_t t = VisibleFieldDefs.GetFieldDef(fieldNo)->TableFieldNo;
    if (t < 0 || t >= FieldDefs.GetCount()) {
        throw EVRDException(10000, "Invalid field number - FieldNo = %d, FieldCount = %d", {t, FieldDefs.GetCount()});
    }
    if (recordBuffer == nullptr) throw EVRDException(10003, "Nil pointer occured");
    if (IsFieldNull(recordBuffer, t)) return false;
    if (datasetBuffer == nullptr) return true;
    const TVRDFieldDef* def = FieldDefs.GetFieldDef(t);
    const auto type = static_cast<uint8_t>(def->DataType);
    // For these data types nothing is copied; the caller learns only that the value is not null.
    if (type >= 31 && type <= 35) return true;
    const uint8_t* p = recordBuffer + def->MemoryOffset;
    try {
        switch (def->BaseType) {
            case BaseType::ShortInt: {
                // The signed step in between keeps the sign: the stored byte 0xFF becomes -1 and
                // not 255.
                const auto v = static_cast<int16_t>(static_cast<int8_t>(p[0]));
                std::memcpy(datasetBuffer, &v, 2);
                break;
            }
            case BaseType::Cardinal: {
                uint32_t u = 0;
                std::memcpy(&u, p, 4);
                // An int64 holds the full unsigned range, so 4,000,000,000 stays positive.
                const int64_t v = u;
                std::memcpy(datasetBuffer, &v, 8);
                break;
            }
            case BaseType::Single: {
                float f = 0;
                std::memcpy(&f, p, 4);
                const double v = f;
                std::memcpy(datasetBuffer, &v, 8);
                break;
            }
            case BaseType::Extended: {
                long double e = 0;
                // The stored form is 10 bytes, while a long double usually takes more, so the
                // count is fixed and the variable is set to 0 beforehand. Narrowing to double then
                // drops the precision that does not fit.
                std::memcpy(&e, p, 10);
                const double v = static_cast<double>(e);
                std::memcpy(datasetBuffer, &v, 8);
                break;
            }
            default:
                std::memcpy(datasetBuffer, p, static_cast<size_t>(def->MemorySize));
        }
    } catch (const rtl::Exception&) {
        throw EVRDException(10002, "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d",
                            {fieldNo, def->MemoryOffset, def->MemorySize});
    }
    return true;
}

// The counterpart of GetFieldData: narrows the dataset's form back to the stored one. A null
// datasetBuffer makes the field null.
void TVRDCursor::SetFieldData(int32_t fieldNo, const void* datasetBuffer, uint8_t* recordBuffer) {
    if (fieldNo < 0 || fieldNo >= VisibleFieldDefs.GetCount()) {
        throw EVRDException(10006, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {fieldNo, VisibleFieldDefs.GetCount()});
    }
    const int32_t t = VisibleFieldDefs.GetFieldDef(fieldNo)->TableFieldNo;
    if (t < 0 || t >= FieldDefs.GetCount()) {
        throw EVRDException(10004, "Invalid field number - FieldNo = %d, FieldCount = %d", {t, FieldDefs.GetCount()});
    }
    if (recordBuffer == nullptr) throw EVRDException(10003, "Nil pointer occured");
    const TVRDFieldDef* def = FieldDefs.GetFieldDef(t);
    const auto type = static_cast<uint8_t>(def->DataType);
    const auto* src = static_cast<const uint8_t*>(datasetBuffer);
    bool isNull = src == nullptr;
    // For these types a first byte of zero means null, so an empty value cannot be told from a
    // null one afterwards.
    if (!isNull && (type == 1 || type == 2 || type == 36)) isNull = src[0] == 0;
    // Here both of the first two bytes must be zero; a pair such as 0 and 1 is a value.
    if (!isNull && (type == 3 || type == 4)) isNull = src[0] == 0 && src[1] == 0;
    if (isNull) {
        SetFieldNull(recordBuffer, t, true);
        return;
    }
    SetFieldNull(recordBuffer, t, false);
    uint8_t* p = recordBuffer + def->MemoryOffset;
    switch (def->BaseType) {
        case BaseType::ShortInt: {
            int16_t v = 0;
            std::memcpy(&v, src, 2);
            // Keeps the low byte, so the value must lie between -128 and 127. For -1, 0xFFFF
            // becomes 0xFF, which GetFieldData widens back to -1.
            p[0] = static_cast<uint8_t>(v);
            break;
        }
        case BaseType::Cardinal:
            // The first four bytes are the low half only on a little-endian platform.
            std::memcpy(p, src, 4);  // the low half of the int64
            break;
        case BaseType::Single: {
            double d = 0;
            std::memcpy(&d, src, 8);
            const auto f = static_cast<float>(d);
            std::memcpy(p, &f, 4);
            break;
        }
        case BaseType::Extended: {
            double d = 0;
            std::memcpy(&d, src, 8);
            const long double e = d;
            std::memcpy(p, &e, 10);
            break;
        }
        default:
            std::memcpy(p, src, static_cast<size_t>(def->MemorySize));
    }
}

// Zeroes whatever follows the terminator in each string field, and the whole of a null one, so
// that equal strings also have equal bytes in the record.
void TVRDCursor::ClearStringTails(uint8_t* recordBuffer) {
    for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TVRDFieldDef* def = FieldDefs.GetFieldDef(i);
        if (!IsStringBaseType(def->BaseType)) continue;
        uint8_t* p = recordBuffer + def->MemoryOffset;
        const auto size = static_cast<size_t>(def->MemorySize);
        if (IsFieldNull(recordBuffer, i)) {
            std::memset(p, 0, size);
            continue;
        }
        // Stands when no terminator is found: the text then fills the field and nothing is
        // cleared.
        size_t end = size;
        if (IsWideBaseType(def->BaseType)) {
            // Steps by whole two-byte characters. In the bytes 65, 0, 0, 1 the two zeros belong to
            // different characters and must not be taken for a terminator. Testing k + 1 keeps the
            // second read inside the field.
            for (size_t k = 0; k + 1 < size; k += 2) {
                if (p[k] == 0 && p[k + 1] == 0) {
                    end = k + 2;
                    break;
                }
            }
        } else {
            const void* zero = std::memchr(p, 0, size);
            // The end lies just after the terminator: for "AB", a zero and three old bytes in a
            // field of 6, end is 3 and the last three bytes are cleared.
            if (zero != nullptr) end = static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) + 1;
        }
        if (end < size) std::memset(p + end, 0, size - end);
    }
}

void TVRDCursor::SetProjection(const TStringList& fieldNames, const TStringList& resultNames) {
    if (fieldNames.size() != resultNames.size()) {
        throw EVRDException(10321, "Error - different list lengths. L1 = %d, L2 = %d",
                            {static_cast<int64_t>(fieldNames.size()), static_cast<int64_t>(resultNames.size())});
    }
    if (fieldNames.empty()) throw EVRDException(10322, "No fields were specified while setting projection");
    // The list checks above leave the old projection in place when they raise. From here on it is
    // gone, so an unknown field name leaves only the fields added before it.
    VisibleFieldDefs.Clear();
    const auto count = static_cast<int32_t>(fieldNames.size());
    for (int32_t i = 0; i < count; ++i) {
        const int32_t t = FieldDefs.IndexOf(fieldNames[static_cast<size_t>(i)]);
        if (t < 0) throw EVRDException(10323, "Cannot find field %s", {fieldNames[static_cast<size_t>(i)]});
        auto* copy = static_cast<TVRDFieldDef*>(VisibleFieldDefs.InternalAddCreated());
        copy->Assign(*FieldDefs.GetFieldDef(t));
        // Set after Assign, so that the table number holds whatever Assign copies.
        copy->TableFieldNo = t;
        // A field shown under its own name is made unique as well: an
        // earlier field may show that name as its alias.
        const std::string result =
            resultNames[static_cast<size_t>(i)].empty() ? copy->Name() : resultNames[static_cast<size_t>(i)];
        // The copy is already in the list under its source name, so it is cleared first; otherwise
        // the search below would find the copy itself.
        copy->SetName("");
        std::string candidate = result;
        // Showing Id three times gives Id, Id_1 and Id_2. At most count - 1 other fields hold
        // names, so one of the candidates up to the suffix count must be free, and the limit on k
        // does not end the search too early.
        for (int32_t k = 1; VisibleFieldDefs.IndexOf(candidate) >= 0 && k <= count; ++k) {
            candidate = result + "_" + std::to_string(k);
        }
        copy->SetName(candidate);
    }
}

}  // namespace vrd
