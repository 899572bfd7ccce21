/*
 * Ties the engine's type codes to SQL names, in-memory forms and dataset field types through one
 * constant table, and derives value sizes and copies from the in-memory form. The conversions are
 * first-match scans of that table; only the conversion from engine type to base type keeps its
 * answers in an array. Sizing uses overflow-checked arithmetic, and copying relies on it for the
 * types that are not text. The predicates at the end test ranges of enum ordinals instead of the
 * table, so renumbering either enum changes their answers.
 */
#include "engine/core/base/data_types.h"

#include <array>
#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "platform/rtl/errors.h"

namespace vrd {
namespace {

using D = DataType;
using B = BaseType;
using namespace rtl;  // the ft* field types

// The array length is fixed by kSQLFieldTypeCount, so adding a row means raising that constant. A
// constant larger than the list would leave filler rows with a null name and zero types, which a
// lookup of None would then match. Several rows may share an engine type, as with the BLOB rows,
// and the first supplies its name and field type.
constexpr std::array<TSQLFieldType, kSQLFieldTypeCount> kCatalogue = {{
    {"CHAR", D::Char, B::Char, ftFixedChar},
    {"FIXEDCHAR", D::Char, B::Char, ftFixedChar},
    {"STRING", D::String, B::String, ftString},
    {"VARCHAR", D::String, B::String, ftString},
    {"VARCHAR2", D::String, B::String, ftString},
    {"WIDECHAR", D::WideChar, B::WideChar, ftWideString},
    {"FIXEDWIDECHAR", D::WideChar, B::WideChar, ftWideString},
    {"WIDESTRING", D::WideString, B::WideString, ftWideString},
    {"WIDEVARCHAR", D::WideString, B::WideString, ftWideString},
    {"SMALLINT", D::SmallInt, B::SmallInt, ftSmallint},
    {"SIGNEDINT16", D::SmallInt, B::SmallInt, ftSmallint},
    {"SHORTINT", D::ShortInt, B::ShortInt, ftSmallint},
    {"SIGNEDINT8", D::ShortInt, B::ShortInt, ftSmallint},
    {"INTEGER", D::Integer, B::Integer, ftInteger},
    {"SIGNEDINT32", D::Integer, B::Integer, ftInteger},
    {"LARGEINT", D::LargeInt, B::LargeInt, ftLargeint},
    {"INT64", D::LargeInt, B::LargeInt, ftLargeint},
    {"SIGNEDINT64", D::LargeInt, B::LargeInt, ftLargeint},
    {"WORD", D::Word, B::Word, ftWord},
    {"UNSIGNEDINT16", D::Word, B::Word, ftWord},
    {"BYTE", D::Byte, B::Byte, ftWord},
    {"UNSIGNEDINT8", D::Byte, B::Byte, ftWord},
    {"CARDINAL", D::Cardinal, B::Cardinal, ftLargeint},
    {"UNSIGNEDINT32", D::Cardinal, B::Cardinal, ftLargeint},
    {"AUTOINC", D::AutoInc, B::Integer, ftAutoInc},
    {"AUTOINCSHORTINT", D::AutoIncShortInt, B::ShortInt, ftAutoInc},
    {"AUTOINCSMALLINT", D::AutoIncSmallInt, B::SmallInt, ftAutoInc},
    {"AUTOINCINTEGER", D::AutoIncInteger, B::Integer, ftAutoInc},
    {"AUTOINCLARGEINT", D::AutoIncLargeInt, B::LargeInt, ftLargeint},
    {"AUTOINCBYTE", D::AutoIncByte, B::Byte, ftAutoInc},
    {"AUTOINCWORD", D::AutoIncWord, B::Word, ftAutoInc},
    {"AUTOINCCARDINAL", D::AutoIncCardinal, B::Cardinal, ftAutoInc},
    {"FLOAT", D::Float, B::Float, ftFloat},
    {"FLOAT", D::Float, B::Float, ftBCD},
    {"SINGLE", D::Single, B::Single, ftFloat},
    {"DOUBLE", D::Float, B::Float, ftFloat},
    {"EXTENDED", D::Extended, B::Extended, ftFloat},
    {"LOGICAL", D::Logical, B::Logical, ftBoolean},
    {"BOOLEAN", D::Logical, B::Logical, ftBoolean},
    {"BOOL", D::Logical, B::Logical, ftBoolean},
    {"BIT", D::Logical, B::Logical, ftBoolean},
    {"CURRENCY", D::Currency, B::Currency, ftCurrency},
    {"MONEY", D::Currency, B::Currency, ftCurrency},
    {"DATE", D::Date, B::Date, ftDate},
    {"TIME", D::Time, B::Time, ftTime},
    {"DATETIME", D::DateTime, B::DateTime, ftDateTime},
    {"TIMESTAMP", D::TimeStamp, B::DateTime, ftTimeStamp},
    {"BYTES", D::Bytes, B::Bytes, ftBytes},
    {"VARBYTES", D::VarBytes, B::VarBytes, ftVarBytes},
    {"BLOB", D::Blob, B::Blob, ftBlob},
    {"BLOB", D::Blob, B::Blob, ftParadoxOle},
    {"BLOB", D::Blob, B::Blob, ftTypedBinary},
    {"BLOB", D::Blob, B::Blob, ftDBaseOle},
    {"BLOB", D::Blob, B::Blob, ftOraBlob},
    {"BLOB", D::Blob, B::Blob, ftOraClob},
    {"GRAPHIC", D::Graphic, B::Blob, ftGraphic},
    {"MEMO", D::Memo, B::Memo, ftMemo},
    {"CLOB", D::Memo, B::Memo, ftMemo},
    {"FORMATTEDMEMO", D::FormattedMemo, B::Memo, ftFmtMemo},
    {"WIDEMEMO", D::WideMemo, B::WideMemo, ftBlob},
    {"WIDECLOB", D::WideMemo, B::WideMemo, ftBlob},
    {"GUID", D::Guid, B::Char, ftGuid},
}};

// The pointer returned refers to the constant table, so it stays valid and nobody frees it;
// nullptr means no row matched.
template <typename Match>
const TSQLFieldType* FirstRow(Match match) {
    for (const auto& row : kCatalogue)
        if (match(row)) return &row;
    return nullptr;
}

const TSQLFieldType* RowOf(DataType type) {
    return FirstRow([type](const TSQLFieldType& r) { return r.DataType == type; });
}

const TSQLFieldType* RowOf(BaseType type) {
    return FirstRow([type](const TSQLFieldType& r) { return r.BaseType == type; });
}

int Ord(DataType t) {
    return static_cast<int>(t);
}
int Ord(BaseType t) {
    return static_cast<int>(t);
}
bool In(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

// Signed overflow is undefined in C++, so the builtin detects it and r is returned only when the
// sum fits.
int32_t CheckedAdd(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
    return r;
}

int32_t CheckedMul(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow();
    return r;
}

// The unit count of a zero-terminated text, as an int32.
template <typename Unit>
int32_t TextLength(const Unit* text) {
    // There is no upper bound on the scan, so the text must end with a zero unit. The count
    // excludes that unit and is in units, not bytes.
    size_t n = 0;
    while (text[n] != 0) ++n;
    if (n > static_cast<size_t>(INT32_MAX)) throw EIntOverflow();
    return static_cast<int32_t>(n);
}

}  // namespace

std::span<const TSQLFieldType, kSQLFieldTypeCount> SQLFieldTypes() {
    return kCatalogue;
}

BaseType DataTypeToBaseType(DataType type) {
    // Asked for every field of every record a query copies: the catalogue
    // is searched once per type, not at every call.
    static const std::array<BaseType, 256> kBaseTypes = [] {
        // All 256 byte values get an entry, so a byte that names no type can index the array
        // without a check and yields None.
        std::array<BaseType, 256> bases{};
        for (size_t i = 0; i < bases.size(); ++i) {
            const auto* row = RowOf(static_cast<DataType>(i));
            bases[i] = row ? row->BaseType : BaseType::None;
        }
        return bases;
    }();
    return kBaseTypes[static_cast<uint8_t>(type)];
}

// Not a full inverse of DataTypeToBaseType: TIMESTAMP has base DATETIME, which comes back as
// DATETIME, and GUID has base CHAR, which comes back as CHAR.
DataType BaseTypeToDataType(BaseType type) {
    const auto* row = RowOf(type);
    return row ? row->DataType : DataType::None;
}

TFieldType DataTypeToFieldType(DataType type) {
    const auto* row = RowOf(type);
    return row ? row->FieldType : ftUnknown;
}

// Field types are coarser than engine types, so a round trip can change the type: SHORTINT maps to
// ftSmallint, which returns SMALLINT, and BYTE maps to ftWord, which returns WORD.
DataType FieldTypeToDataType(TFieldType type) {
    const auto* row = FirstRow([type](const TSQLFieldType& r) { return r.FieldType == type; });
    if (!row) throw EVRDException(30289, "Unknown DataType: '%s'", {static_cast<int>(type)});
    return row->DataType;
}

std::string DataTypeToName(DataType type) {
    const auto* row = RowOf(type);
    return row ? row->Name : "Unknown";
}

std::string BaseTypeToName(BaseType type) {
    const auto* row = RowOf(type);
    return row ? row->Name : "Unknown";
}

// The declared size n matters only for the string and bytes types; the others have a fixed size
// and ignore it.
int32_t GetValueSize(BaseType type, int32_t n) {
    switch (type) {
        case B::Char:
        case B::String:
        case B::Bytes:
        case B::VarBytes:
            return CheckedAdd(n, 1);
        case B::WideChar:
        case B::WideString:
            // Both steps are checked. A declared size of 10 gives 22 bytes, while 1073741823
            // passes the addition and fails in the product, 2147483648 being one more than int32
            // holds.
            return CheckedMul(CheckedAdd(n, 1), 2);
        case B::ShortInt:
        case B::Byte:
            return 1;
        case B::SmallInt:
        case B::Word:
        case B::Logical:
            return 2;
        case B::Integer:
        case B::Cardinal:
        case B::Single:
        case B::Date:
        case B::Time:
            return 4;
        case B::LargeInt:
        case B::Float:
        case B::DateTime:
        case B::Currency:
            return 8;
        case B::Extended:
        case B::Blob:
        case B::Memo:
        case B::WideMemo:
            return 10;
        case B::None:
            break;
    }
    // Reached by None and by byte values outside the enum, which match no case. The name in the
    // message is then "Unknown".
    throw EVRDException(30050, "Unknown DataType: '%s'", {BaseTypeToName(type)});
}

// The old destination pointer is overwritten, not freed, so a caller that still owns a block there
// must release it first. On failure size keeps its previous value. The STRING "abc" copies 4
// bytes, and the WIDESTRING "ab" copies 6.
void CopyValueToNewBuffer(BaseType type, const void* source, void*& destination, int32_t& size) {
    destination = nullptr;
    // A missing source would be read as the value: refuse it as a failed copy.
    if (!source) throw EVRDException(30054, "Cannot copy data into new memory");
    int32_t bytes;
    if (type == B::Char || type == B::String)
        bytes = CheckedAdd(TextLength(static_cast<const char*>(source)), 1);
    else if (type == B::WideChar || type == B::WideString)
        bytes = CheckedMul(CheckedAdd(TextLength(static_cast<const char16_t*>(source)), 1), 2);
    else
        bytes = GetValueSize(type, 0);
    // Once the block is taken nothing can fail: the copy is a plain memory
    // copy from a source already measured.
    destination = MemoryManager().GetMem(bytes);
    std::memcpy(destination, source, static_cast<size_t>(bytes));
    size = bytes;
}

// The ordinals of the two enums differ: WideChar is 2 in BaseType but 3 in DataType. A range
// written for one must not be reused for the other without checking.
bool IsStringBaseType(BaseType t) {
    return In(Ord(t), 1, 4);
}
bool IsWideBaseType(BaseType t) {
    return t == B::WideChar || t == B::WideString;
}
// Currency is 22, apart from the numeric run 5 to 14, and so needs its own test.
bool IsNumericBaseType(BaseType t) {
    return In(Ord(t), 5, 14) || t == B::Currency;
}
bool IsIntegerBaseType(BaseType t) {
    return In(Ord(t), 5, 11);
}
bool IsDateTimeBaseType(BaseType t) {
    return In(Ord(t), 15, 17);
}
bool IsBlobBaseType(BaseType t) {
    return In(Ord(t), 18, 20);
}
// Guid, at 36, lies outside the string run but has base CHAR in the table, so it counts as a
// string here; IsStringOrBytesDataType leaves it out.
bool IsStringDataType(DataType t) {
    return In(Ord(t), 1, 4) || t == D::Guid;
}
bool IsWideDataType(DataType t) {
    return t == D::WideChar || t == D::WideString;
}
bool IsBytesDataType(DataType t) {
    return t == D::Bytes || t == D::VarBytes;
}
bool IsAutoincDataType(DataType t) {
    return In(Ord(t), 12, 19);
}
bool IsBlobDataType(DataType t) {
    return In(Ord(t), 31, 35);
}
bool IsStringOrBytesDataType(DataType t) {
    return In(Ord(t), 1, 4) || IsBytesDataType(t);
}
// The gap between the ranges, 29 to 32, drops BYTES, VARBYTES, BLOB and GRAPHIC, while the second
// range admits the three memo types.
bool CanCastToDataType(DataType t) {
    return In(Ord(t), 1, 28) || In(Ord(t), 33, 35);
}

}  // namespace vrd
