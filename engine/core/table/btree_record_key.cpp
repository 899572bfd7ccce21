#include "engine/core/table/btree_record_key.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/base/data_types.h"
#include "engine/core/base/exception.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/core/table/table_data.h"
#include "engine/core/values/variant.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/errors.h"

namespace vrd {

namespace {

// Types whose values compare as texts, so that a value's leading bytes are
// a leading part of it.
bool IsTextComparedType(BaseType type) {
    switch (type) {
        case BaseType::Char:
        case BaseType::String:
        case BaseType::Bytes:
        case BaseType::WideChar:
        case BaseType::WideString:
            return true;
        default:
            return false;
    }
}

// The bytes of a text field's terminator (which no value fills); none for a
// field of any other type, whose values may use every byte.
int32_t TextTerminatorBytes(BaseType type) {
    if (!IsStringBaseType(type)) return 0;
    return IsWideBaseType(type) ? 2 : 1;
}

// The text at value up to its terminator, at most maxChars characters and,
// when length is not -1, at most length.
std::string_view ReadAnsiText(const uint8_t* value, int32_t maxChars, int32_t length) {
    const int32_t limit = length >= 0 ? std::min(maxChars, length) : maxChars;
    return std::string_view(reinterpret_cast<const char*>(value),
                            strnlen(reinterpret_cast<const char*>(value), static_cast<size_t>(limit)));
}

template <typename T>
int32_t SignOfLoaded(const uint8_t* a, const uint8_t* b) {
    T x, y;
    std::memcpy(&x, a, sizeof(T));
    std::memcpy(&y, b, sizeof(T));
    return x < y ? -1 : (y < x ? 1 : 0);
}

// The integers most key columns are, two values compared in place: the
// order their own comparison gives, without the call. False for a column
// of another type.
bool CompareIntegersInPlace(uint8_t dataType, const uint8_t* value1, const uint8_t* value2, int32_t& r) {
    switch (static_cast<BaseType>(dataType)) {
        case BaseType::Integer:
        case BaseType::Date:
        case BaseType::Time:
            r = SignOfLoaded<int32_t>(value1, value2);
            return true;
        case BaseType::LargeInt:
            r = SignOfLoaded<int64_t>(value1, value2);
            return true;
        default:
            return false;
    }
}

std::u16string ReadWideText(const uint8_t* value, int32_t maxUnits, int32_t length) {
    const int32_t limit = length >= 0 ? std::min(maxUnits, length) : maxUnits;
    std::u16string text;
    for (int32_t i = 0; i < limit; ++i) {
        const auto unit = static_cast<char16_t>(value[2 * i] | (value[2 * i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

}  // namespace

TVRDRecordKeyRef::TVRDRecordKeyRef() {
    ValueSize = TVRDRecordId::kSize;
}

void TVRDRecordKeyRef::SetColumnCount(int32_t n) {
    TVRDBTreeKeyRef::SetColumnCount(n);
    partialLengths_.assign(Columns.size(), -1);
    anyPartialLength_ = false;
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
        if (maxIndexed < field.MemorySize) {
            c.KeyLength = maxIndexed + 3;
            c.Reserve = 2;
            // The stored layout stays; the terminator is all a text of the
            // field's length leaves out.
            c.WholeValue = maxIndexed >= field.MemorySize - TextTerminatorBytes(field.BaseType);
        } else {
            c.KeyLength = field.MemorySize + 1;
            c.Reserve = 0;
        }
        c.FullLength = field.MemorySize + 1;
        c.DataType = static_cast<uint8_t>(field.BaseType);
        c.Descending = indexColumn.Descending;
        c.CaseInsensitive = indexColumn.CaseInsensitive;
        c.Compare = ChooseTypedCompare(field.BaseType);
        keySize += c.KeyLength;
        fullKeySize += c.FullLength;
        // A field listed many times could pass 32 bits.
        if (fullKeySize > INT32_MAX) throw rtl::EIntOverflow();
    }

    SetColumnCount(count);
    Columns = std::move(columns);
    KeySize = static_cast<int32_t>(keySize);
    FullKeySize = static_cast<int32_t>(fullKeySize);
    ValueSize = TVRDRecordId::kSize;
    tableData_ = tableData;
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
    searchRecordBuffer_ = recordBuffer;
    WriteColumns(recordBuffer, key, false);
}

void TVRDRecordKeyRef::BuildFullKey(const uint8_t* recordBuffer, uint8_t* fullKey) const {
    WriteColumns(recordBuffer, fullKey, true);
}

bool TVRDRecordKeyRef::SameColumnBytes(const uint8_t* record1, const uint8_t* record2) const {
    for (const TVRDKeyColumn& c : Columns) {
        const bool null1 = IsFieldNull(record1, static_cast<int32_t>(c.FieldNo));
        if (null1 != IsFieldNull(record2, static_cast<int32_t>(c.FieldNo))) return false;
        if (!null1 && std::memcmp(record1 + c.RecordOffset, record2 + c.RecordOffset,
                                  static_cast<size_t>(c.FullLength - 1)) != 0)
            return false;
    }
    return true;
}

void TVRDRecordKeyRef::BuildFullKeyOfRecord(const uint8_t* recordId, uint8_t* fullKey, int32_t sessionId) const {
    TVRDBaseRecordManager* recordManager = tableData_ != nullptr ? tableData_->GetRecordManager() : nullptr;
    if (recordManager == nullptr || recordId == nullptr) {
        throw EVRDException(20170, "Cannot retrieve record for index");
    }
    // The record manager writes a whole record of its own size.
    std::vector<uint8_t>& record = scratch_.record;
    record.assign(
        static_cast<size_t>(std::max({tableData_->GetRecordBufferSize(), recordManager->GetRecordSize(), 1})), 0);
    TVRDNavigationRequest request;
    request.Kind = kNavCurrent;
    request.RecordId = TVRDRecordId::ReadFrom(recordId);
    request.Buffer = record.data();
    recordManager->GetRecord(sessionId, request);
    if (request.Result != kNavFound) throw EVRDException(20170, "Cannot retrieve record for index");
    BuildFullKey(record.data(), fullKey);
}

void TVRDRecordKeyRef::SetPartialLengths(const uint8_t* recordBuffer, bool partial) {
    const bool whole = !partial || recordBuffer == nullptr;
    // Every search by a whole key sets and clears this twice: lengths that
    // are all whole already stay as they are.
    if (whole && !anyPartialLength_ && partialLengths_.size() == Columns.size()) return;
    partialLengths_.assign(Columns.size(), -1);
    anyPartialLength_ = false;
    if (whole) return;
    for (size_t i = 0; i < Columns.size(); ++i) {
        const TVRDKeyColumn& c = Columns[i];
        const auto type = static_cast<BaseType>(c.DataType);
        if (!IsStringBaseType(type) || IsFieldNull(recordBuffer, static_cast<int32_t>(c.FieldNo))) continue;
        const uint8_t* value = recordBuffer + c.RecordOffset;
        const int32_t memorySize = c.FullLength - 1;
        anyPartialLength_ = true;
        partialLengths_[i] = static_cast<int32_t>(IsWideBaseType(type) ? ReadWideText(value, memorySize / 2, -1).size()
                                                                       : ReadAnsiText(value, memorySize, -1).size());
    }
}

int32_t TVRDRecordKeyRef::CompareColumn(const TVRDKeyColumn& c, const uint8_t* value1, const uint8_t* value2,
                                        bool null1, bool null2, int32_t length, int32_t size) const {
    if (c.Compare == nullptr) {
        const auto type = static_cast<BaseType>(c.DataType);
        return CompareValuesSign(value1, value2, type, type, null1, null2, length, c.CaseInsensitive, kDefaultLocale,
                                 size, size);
    }
    // Nulls first, as the general comparison orders them.
    if (null1 || null2) return null1 == null2 ? 0 : (null1 ? -1 : 1);
    return c.Compare(value1, value2, length, size, c.CaseInsensitive);
}

namespace {

// Whether stored texts that compare unequal (one or both cut after cutChars
// characters) are in the order of their whole values.
template <typename ReadText, typename ComparePrimary>
bool CutTextOrderHolds(const uint8_t* value1, const uint8_t* value2, int32_t cutChars, int32_t length,
                       ReadText readText, ComparePrimary comparePrimary) {
    // Only characters inside the cut compared: the stored ones are the values'.
    if (length >= 0 && length <= cutChars) return true;
    const auto text1 = readText(value1, cutChars, length);
    const auto text2 = readText(value2, cutChars, length);
    const bool reaches1 = static_cast<int32_t>(text1.size()) == cutChars;
    const bool reaches2 = static_cast<int32_t>(text2.size()) == cutChars;
    if (!reaches1 && !reaches2) return true;  // both whole
    int shorter = 0;
    if (comparePrimary(text1, text2, shorter) != 0) return true;  // the letters differ inside the cut
    // The letters of one are a leading part of the other's: a whole value
    // with fewer letters sorts first whatever the other holds beyond the cut.
    if (shorter == -1) return !reaches1;
    if (shorter == 1) return !reaches2;
    return false;
}

}  // namespace

bool TVRDRecordKeyRef::CutOrderHolds(const TVRDKeyColumn& c, const uint8_t* value1, const uint8_t* value2,
                                     int32_t length) const {
    const int32_t cutBytes = c.KeyLength - c.Reserve - 1;
    if (IsWideBaseType(static_cast<BaseType>(c.DataType))) {
        // Whole characters only: an odd cut leaves half of one behind.
        return CutTextOrderHolds(value1, value2, cutBytes / 2, length, ReadWideText, rtl::ComparePrimaryWide);
    }
    return CutTextOrderHolds(value1, value2, cutBytes, length, ReadAnsiText, rtl::ComparePrimaryAnsi);
}

bool TVRDRecordKeyRef::ReachesCut(const TVRDKeyColumn& c, const uint8_t* key1, const uint8_t* key2, bool null1,
                                  bool null2, int32_t length) const {
    // The reserve byte is set in a copy: key1 may be a page's entry.
    const int32_t size = c.KeyLength - 1;
    std::vector<uint8_t>& marked = scratch_.marked;
    marked.assign(key1 + c.KeyOffset + 1, key1 + c.KeyOffset + 1 + size);
    marked[static_cast<size_t>(size - 2)] = 0x01;
    return CompareColumn(c, marked.data(), key2 + c.KeyOffset + 1, null1, null2, length, size) != 0;
}

int32_t TVRDRecordKeyRef::CompareFullKeysOfRecords(const uint8_t* recordId2, const uint8_t* recordId1,
                                                   int32_t sessionId) {
    std::vector<uint8_t>& full1 = scratch_.full1;
    std::vector<uint8_t>& full2 = scratch_.full2;
    full1.resize(static_cast<size_t>(FullKeySize));
    full2.resize(static_cast<size_t>(FullKeySize));
    if (recordId1 != nullptr) {
        BuildFullKeyOfRecord(recordId1, full1.data(), sessionId);
    } else {
        BuildFullKey(searchRecordBuffer_, full1.data());
    }
    BuildFullKeyOfRecord(recordId2, full2.data(), sessionId);
    return CompareFullKeys(full1.data(), full2.data());
}

int32_t TVRDRecordKeyRef::CompareKeys(const uint8_t* key1, const uint8_t* key2, const uint8_t* recordId2,
                                      const uint8_t* recordId1, int32_t sessionId, bool resolve) {
    // One whole column of a type with its own comparison, the common case of
    // a tree search, is settled here; every other key by the general loop.
    if (ColumnCountInUse == 1 && !Columns.empty()) {
        const TVRDKeyColumn& c = Columns.front();
        if (!c.Cut() && c.Compare != nullptr) {
            const uint8_t* column1 = key1 + c.KeyOffset;
            const uint8_t* column2 = key2 + c.KeyOffset;
            const bool null1 = column1[0] == 0x01;
            const bool null2 = column2[0] == 0x01;
            int32_t r;
            if (null1 || null2) {
                r = null1 == null2 ? 0 : (null1 ? -1 : 1);
            } else if (!CompareIntegersInPlace(c.DataType, column1 + 1, column2 + 1, r)) {
                int32_t length = partialLengths_.front();
                if (length != -1) length = std::min(length, c.KeyLength);
                r = c.Compare(column1 + 1, column2 + 1, length, c.KeyLength - 1, c.CaseInsensitive);
            }
            return c.Descending ? -r : r;
        }
        return CompareKeysFrom(0, key1, key2, recordId2, recordId1, sessionId, resolve);
    }
    // The leading whole integer columns of a longer key (ids, dates,
    // counts) are settled here too; the general loop takes over at the
    // first column of another kind.
    const int32_t inUse = std::min(ColumnCountInUse, GetColumnCount());
    for (int32_t i = 0; i < inUse; ++i) {
        const TVRDKeyColumn& c = Columns[static_cast<size_t>(i)];
        if (c.Cut() || c.Compare == nullptr)
            return CompareKeysFrom(i, key1, key2, recordId2, recordId1, sessionId, resolve);
        const uint8_t* column1 = key1 + c.KeyOffset;
        const uint8_t* column2 = key2 + c.KeyOffset;
        const bool null1 = column1[0] == 0x01;
        const bool null2 = column2[0] == 0x01;
        int32_t r;
        if (null1 || null2) {
            r = null1 == null2 ? 0 : (null1 ? -1 : 1);
        } else if (!CompareIntegersInPlace(c.DataType, column1 + 1, column2 + 1, r)) {
            return CompareKeysFrom(i, key1, key2, recordId2, recordId1, sessionId, resolve);
        }
        if (c.Descending) r = -r;
        if (r != 0) return r;
    }
    return 0;
}

namespace {

// A whole column of the integers CompareIntegersInPlace settles, as a page
// search may compare it in place.
bool WholeIntegerColumn(const TVRDKeyColumn& c, TVRDIntegerKeyLayout& layout) {
    if (c.Cut() || c.Compare == nullptr) return false;
    uint8_t width = 0;
    switch (static_cast<BaseType>(c.DataType)) {
        case BaseType::Integer:
        case BaseType::Date:
        case BaseType::Time:
            width = 4;
            break;
        case BaseType::LargeInt:
            width = 8;
            break;
        default:
            return false;
    }
    layout = TVRDIntegerKeyLayout{c.KeyOffset, true, width, c.Descending};
    return true;
}

}  // namespace

bool TVRDRecordKeyRef::IntegerKey(TVRDIntegerKeyLayout& layout) const {
    if (ColumnCountInUse != 1 || Columns.empty()) return false;
    return WholeIntegerColumn(Columns.front(), layout);
}

bool TVRDRecordKeyRef::IntegerPairKey(TVRDIntegerPairKeyLayout& layout) const {
    if (ColumnCountInUse != 2 || Columns.size() < 2) return false;
    return WholeIntegerColumn(Columns[0], layout.First) && WholeIntegerColumn(Columns[1], layout.Second);
}

bool TVRDRecordKeyRef::AnsiKey(TVRDAnsiKeyLayout& layout) const {
    if (ColumnCountInUse != 1 || Columns.empty()) return false;
    const TVRDKeyColumn& c = Columns.front();
    // The comparison CompareKeys would call, whichever text type chose it.
    static const TVRDTypedCompare ansi = ChooseTypedCompare(BaseType::String);
    if (c.Cut() || c.Compare == nullptr || c.Compare != ansi) return false;
    int32_t length = partialLengths_.front();
    if (length != -1) length = std::min(length, c.KeyLength);
    layout = TVRDAnsiKeyLayout{c.KeyOffset, c.KeyLength - 1, length, c.CaseInsensitive, c.Descending};
    return true;
}

// Kept out of CompareKeys, so that its one-column case stays small.
[[gnu::noinline]] int32_t TVRDRecordKeyRef::CompareKeysFrom(int32_t first, const uint8_t* key1, const uint8_t* key2,
                                          const uint8_t* recordId2, const uint8_t* recordId1, int32_t sessionId,
                                          bool resolve) {
    const int32_t inUse = std::min(ColumnCountInUse, GetColumnCount());
    for (int32_t i = first; i < inUse; ++i) {
        const TVRDKeyColumn& c = Columns[static_cast<size_t>(i)];
        const uint8_t* value1 = key1 + c.KeyOffset + 1;
        const uint8_t* value2 = key2 + c.KeyOffset + 1;
        const bool null1 = key1[c.KeyOffset] == 0x01;
        const bool null2 = key2[c.KeyOffset] == 0x01;
        int32_t length = partialLengths_[static_cast<size_t>(i)];
        if (length != -1) length = std::min(length, c.KeyLength - c.Reserve);
        const bool cut = c.Cut();
        const bool bothValues = !null1 && !null2;
        int32_t r = 0;
        bool undecided = false;
        if (!cut && bothValues && c.Compare != nullptr && CompareIntegersInPlace(c.DataType, value1, value2, r)) {
            // Settled in place, as a one-column key is.
        } else if (cut && bothValues && !IsTextComparedType(static_cast<BaseType>(c.DataType))) {
            undecided = true;
        } else {
            r = CompareColumn(c, value1, value2, null1, null2, length, c.KeyLength - 1);
            undecided = cut && bothValues && r != 0 && !CutOrderHolds(c, value1, value2, length);
        }
        if (cut && (r == 0 || undecided)) {
            // Without the records (node separators, or no record to read the
            // other side from) this is as far as keys can tell.
            const bool canResolve =
                resolve && recordId2 != nullptr && (recordId1 != nullptr || searchRecordBuffer_ != nullptr);
            if (!canResolve) return 0;
            if (undecided || ReachesCut(c, key1, key2, null1, null2, length)) {
                return CompareFullKeysOfRecords(recordId2, recordId1, sessionId);
            }
            // Equal values that both end before the cut: the next column decides.
        }
        if (c.Descending) r = -r;
        if (r != 0) return r;
    }
    return 0;
}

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
