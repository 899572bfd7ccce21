#pragma once
// The engine's data types.
//
// A column is declared with one of 36 engine data types (DataType); each maps
// to one of 24 base data types (BaseType), the in-memory form that the value
// code works on. A fixed catalogue of 62 rows (TSQLFieldType) ties SQL type
// names, engine types, base types and the dataset framework's field types
// together. Every lookup scans the rows in catalogue order and takes the first
// match, so the order decides which of several rows wins (FLOAT before
// DOUBLE, the ftBlob row before the other BLOB rows, INTEGER before AUTOINC
// for base INTEGER...): never reorder it.
//
// Both type kinds are single bytes in files and record buffers; a byte that
// names no type is representable (static_cast) and every lookup answers it.
//
// Byte form of a value of each base type (little-endian; n is the declared
// size, in characters for strings), the size being GetValueSize:
//
//   base            value in memory                                   bytes
//   CHAR, STRING    Windows-1252 characters, then a zero byte          n + 1
//   WIDECHAR,
//   WIDESTRING      UTF-16 code units, then a zero unit                (n + 1) * 2
//   SHORTINT/BYTE   int8 / uint8                                       1
//   SMALLINT/WORD   int16 / uint16                                     2
//   INTEGER/CARDINAL int32 / uint32                                    4
//   LARGEINT        int64                                              8
//   SINGLE          IEEE single                                        4
//   FLOAT           IEEE double                                        8
//   EXTENDED        x87 80-bit extended real                           10
//   DATE            int32 day number (day 1 = 1 January of year 1)     4
//   TIME            int32 milliseconds since midnight                  4
//   DATETIME        TVRDDateTimeStamp: int32 day, int32 milliseconds   8
//   BLOB, MEMO,
//   WIDEMEMO        the storage engine's BLOB field bytes in a record;
//                   the content bytes in a value                       10
//   LOGICAL         int16: 0 false, anything else true (written -1)    2
//   CURRENCY        IEEE double holding the amount itself              8
//   BYTES, VARBYTES bytes laid out by the dataset layer                n + 1
//
// A BLOB, MEMO or WIDEMEMO column stored in a record on a page takes 6 bytes.

#include <cstdint>
#include <span>
#include <string>

#include "platform/rtl/field_types.h"

namespace vrd {

using rtl::TFieldType;

enum class DataType : uint8_t {
    None = 0,
    Char = 1,
    String = 2,
    WideChar = 3,
    WideString = 4,
    ShortInt = 5,
    SmallInt = 6,
    Integer = 7,
    LargeInt = 8,
    Byte = 9,
    Word = 10,
    Cardinal = 11,
    AutoInc = 12,
    AutoIncShortInt = 13,
    AutoIncSmallInt = 14,
    AutoIncInteger = 15,
    AutoIncLargeInt = 16,
    AutoIncByte = 17,
    AutoIncWord = 18,
    AutoIncCardinal = 19,
    Single = 20,
    Float = 21,
    Extended = 22,
    Logical = 23,
    Currency = 24,
    Date = 25,
    Time = 26,
    DateTime = 27,
    TimeStamp = 28,
    Bytes = 29,
    VarBytes = 30,
    Blob = 31,
    Graphic = 32,
    Memo = 33,
    FormattedMemo = 34,
    WideMemo = 35,
    Guid = 36,
};

enum class BaseType : uint8_t {
    None = 0,
    Char = 1,
    WideChar = 2,
    String = 3,
    WideString = 4,
    ShortInt = 5,
    SmallInt = 6,
    Integer = 7,
    LargeInt = 8,
    Byte = 9,
    Word = 10,
    Cardinal = 11,
    Single = 12,
    Float = 13,
    Extended = 14,
    Date = 15,
    Time = 16,
    DateTime = 17,
    Blob = 18,
    Memo = 19,
    WideMemo = 20,
    Logical = 21,
    Currency = 22,
    Bytes = 23,
    VarBytes = 24,
};

// One catalogue row.
struct TSQLFieldType {
    const char* Name;
    vrd::DataType DataType;
    vrd::BaseType BaseType;
    TFieldType FieldType;
};

constexpr int kSQLFieldTypeCount = 62;

// The catalogue, rows 0 to 61 in order.
std::span<const TSQLFieldType, kSQLFieldTypeCount> SQLFieldTypes();

// Lookups; each answers from the first row that matches.
BaseType DataTypeToBaseType(DataType type);     // None when no row has it
DataType BaseTypeToDataType(BaseType type);     // None when no row has it
TFieldType DataTypeToFieldType(DataType type);  // ftUnknown when no row has it
// Raises "Unknown DataType: '%s'" (30289) with the ordinal when no row has it.
DataType FieldTypeToDataType(TFieldType type);
std::string DataTypeToName(DataType type);  // "Unknown" when no row has it
// The engine's messages name types by this: "Unknown" when no row has it.
std::string BaseTypeToName(BaseType type);

// The byte size of a value of the base type with declared size n (see the
// table above). An addition or product beyond int32 raises rtl::EIntOverflow;
// a type outside 1 to 24 raises "Unknown DataType: '%s'" (30050).
int32_t GetValueSize(BaseType type, int32_t n);

// Copies a value into a new engine memory block and returns it in destination
// with its byte size. CHAR and STRING values are measured up to their zero
// byte, WIDECHAR and WIDESTRING up to their zero unit (the terminator is
// copied); any other type copies GetValueSize(type, 0) bytes. destination is
// nullptr until the block exists. A failure before the block is taken (an
// unknown type, a size beyond int32, no memory) passes through; a missing
// source raises "Cannot copy data into new memory" (30054). Nothing fails
// once the block is taken.
void CopyValueToNewBuffer(BaseType type, const void* source, void*& destination, int32_t& size);

// Type predicates.
bool IsStringBaseType(BaseType type);         // CHAR, WIDECHAR, STRING, WIDESTRING
bool IsWideBaseType(BaseType type);           // WIDECHAR, WIDESTRING
bool IsNumericBaseType(BaseType type);        // SHORTINT to EXTENDED, CURRENCY
bool IsIntegerBaseType(BaseType type);        // SHORTINT to CARDINAL
bool IsDateTimeBaseType(BaseType type);       // DATE, TIME, DATETIME
bool IsBlobBaseType(BaseType type);           // BLOB, MEMO, WIDEMEMO
bool IsStringDataType(DataType type);         // CHAR to WIDESTRING, GUID
bool IsWideDataType(DataType type);           // WIDECHAR, WIDESTRING
bool IsBytesDataType(DataType type);          // BYTES, VARBYTES
bool IsAutoincDataType(DataType type);        // AUTOINC to AUTOINCCARDINAL
bool IsBlobDataType(DataType type);           // BLOB to WIDEMEMO
bool IsStringOrBytesDataType(DataType type);  // CHAR to WIDESTRING, BYTES, VARBYTES
// Every engine type but None, BYTES, VARBYTES, BLOB, GRAPHIC and GUID.
bool CanCastToDataType(DataType type);

}  // namespace vrd
