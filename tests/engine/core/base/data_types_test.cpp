/*
 * Checks how engine data types, base types and platform field types translate into one another,
 * and the value sizes and copies that depend on them. A catalogue of 62 rows is the common
 * reference: the lookups by type and by field type answer from the first row that matches, so the
 * order of the rows is part of the contract. Most tests walk numeric codes rather than
 * enumerators, which also covers codes that no row has. The last tests use the sizes to copy
 * values into blocks from the shared memory manager, which the test must free again.
 */
#include "engine/core/base/data_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "platform/rtl/errors.h"

namespace vrd {
namespace {

// Makes a type from a bare number so that tests can loop over codes and also pass ones the
// catalogue lacks, such as 0, 37 or 200.
DataType DT(int v) {
    return static_cast<DataType>(v);
}
BaseType BT(int v) {
    return static_cast<BaseType>(v);
}

// Checks a few rows by their zero-based position, so inserting, removing or moving a row ahead of
// one of them fails here. That matters because the lookups return the first match, and a moved row
// can change their answers.
TEST(DataTypes, CatalogueHoldsSixtyTwoRowsInOrder) {
    auto rows = SQLFieldTypes();
    ASSERT_EQ(rows.size(), 62u);
    EXPECT_STREQ(rows[0].Name, "CHAR");
    EXPECT_STREQ(rows[33].Name, "FLOAT");
    EXPECT_EQ(rows[33].FieldType, rtl::ftBCD);
    EXPECT_STREQ(rows[46].Name, "TIMESTAMP");
    EXPECT_EQ(rows[46].DataType, DataType::TimeStamp);
    EXPECT_EQ(rows[46].BaseType, BaseType::DateTime);
    EXPECT_EQ(rows[46].FieldType, rtl::ftTimeStamp);
    EXPECT_STREQ(rows[61].Name, "GUID");
    // Every engine type 1 to 36 appears, and each maps to a base type 1 to 24.
    for (int t = 1; t <= 36; ++t) {
        BaseType b = DataTypeToBaseType(DT(t));
        EXPECT_TRUE(static_cast<int>(b) >= 1 && static_cast<int>(b) <= 24) << t;
    }
}

// The base type of every possible type code, as the first catalogue row of
// that type gives it (None for a code no row has), whatever table answers.
TEST(DataTypes, EveryTypeCodeHasTheBaseTypeOfItsFirstCatalogueRow) {
    const auto rows = SQLFieldTypes();
    for (int t = 0; t <= 255; ++t) {
        BaseType expected = BaseType::None;
        for (const TSQLFieldType& row : rows) {
            if (row.DataType != DT(t)) continue;
            expected = row.BaseType;
            // Stopping at the first hit is what defines the expected value: without it a later row
            // of the same type could overwrite the base type.
            break;
        }
        EXPECT_EQ(DataTypeToBaseType(DT(t)), expected) << t;
    }
}

// The mappings lose information and do not undo each other. Guid becomes Char, yet Char goes back
// to Char; AutoIncLargeInt becomes LargeInt. Codes 0 and 37 lie just outside the engine types 1 to
// 36, and 25 lies just past the base types 1 to 24; they give None instead of raising.
TEST(DataTypes, LookupsTakeTheFirstMatchingRow) {
    EXPECT_EQ(DataTypeToBaseType(DataType::Guid), BaseType::Char);
    EXPECT_EQ(DataTypeToBaseType(DataType::AutoIncLargeInt), BaseType::LargeInt);
    EXPECT_EQ(DataTypeToBaseType(DT(0)), BaseType::None);
    EXPECT_EQ(DataTypeToBaseType(DT(37)), BaseType::None);

    EXPECT_EQ(BaseTypeToDataType(BaseType::Integer), DataType::Integer);  // not AUTOINC
    EXPECT_EQ(BaseTypeToDataType(BaseType::Float), DataType::Float);
    EXPECT_EQ(BaseTypeToDataType(BaseType::Char), DataType::Char);  // not GUID
    EXPECT_EQ(BaseTypeToDataType(BaseType::Blob), DataType::Blob);  // not GRAPHIC
    EXPECT_EQ(BaseTypeToDataType(BT(25)), DataType::None);

    // Different field types may share one data type: ftBCD and ftFloat both give Float, ftBlob and
    // ftOraClob both give Blob.
    const std::pair<TFieldType, DataType> byField[] = {
        {rtl::ftWideString, DataType::WideChar}, {rtl::ftBlob, DataType::Blob},
        {rtl::ftBCD, DataType::Float},           {rtl::ftLargeint, DataType::LargeInt},
        {rtl::ftWord, DataType::Word},           {rtl::ftSmallint, DataType::SmallInt},
        {rtl::ftAutoInc, DataType::AutoInc},     {rtl::ftFloat, DataType::Float},
        {rtl::ftBoolean, DataType::Logical},     {rtl::ftGuid, DataType::Guid},
        {rtl::ftOraClob, DataType::Blob},        {rtl::ftFmtMemo, DataType::FormattedMemo},
    };
    for (const auto& [field, type] : byField) EXPECT_EQ(FieldTypeToDataType(field), type) << int(field);

    // The way back picks a single field type, so a round trip can change it: ftBCD gives Float,
    // but Float gives ftFloat. WideMemo likewise comes out as ftBlob.
    EXPECT_EQ(DataTypeToFieldType(DataType::Float), rtl::ftFloat);
    EXPECT_EQ(DataTypeToFieldType(DataType::Blob), rtl::ftBlob);
    EXPECT_EQ(DataTypeToFieldType(DataType::WideMemo), rtl::ftBlob);
    EXPECT_EQ(DataTypeToFieldType(DataType::Cardinal), rtl::ftLargeint);
    // An unknown data type yields ftUnknown quietly, whereas an unknown field type raises in the
    // opposite lookup.
    EXPECT_EQ(DataTypeToFieldType(DT(0)), rtl::ftUnknown);
    EXPECT_EQ(DataTypeToFieldType(DT(200)), rtl::ftUnknown);
}

TEST(DataTypes, FieldTypesWithoutARowRaise30289) {
    // The loop below runs through the whole range of field types, so a newly added one must either
    // get a catalogue row or be entered in this set.
    const std::set<int> unmapped = {rtl::ftUnknown,   rtl::ftCursor,  rtl::ftADT,     rtl::ftArray,
                                    rtl::ftReference, rtl::ftDataSet, rtl::ftVariant, rtl::ftInterface,
                                    rtl::ftIDispatch, rtl::ftFMTBcd};
    for (int f = 0; f < rtl::kFieldTypeCount; ++f) {
        auto type = static_cast<TFieldType>(f);
        if (!unmapped.count(f)) {
            EXPECT_NE(FieldTypeToDataType(type), DataType::None) << f;
            continue;
        }
        try {
            // The result is of no interest; reaching the next line means that nothing was raised,
            // and that is the failure.
            FieldTypeToDataType(type);
            ADD_FAILURE() << f;
        } catch (const EVRDException& e) {
            EXPECT_EQ(e.NativeError, 30289);
            // The message names the field type by its number, so the expected text is built from
            // the loop variable.
            EXPECT_EQ(e.Message(), "Unknown DataType: '" + std::to_string(f) + "' - Native error: 30289");
        }
    }
}

TEST(DataTypes, NamesComeFromTheFirstRow) {
    // The index in this array is the base type code. Positions 0 and 25 hold the name for codes
    // just outside 1 to 24.
    const char* base[] = {"Unknown",  "CHAR",     "WIDECHAR", "STRING",   "WIDESTRING", "SHORTINT", "SMALLINT",
                          "INTEGER",  "LARGEINT", "BYTE",     "WORD",     "CARDINAL",   "SINGLE",   "FLOAT",
                          "EXTENDED", "DATE",     "TIME",     "DATETIME", "BLOB",       "MEMO",     "WIDEMEMO",
                          "LOGICAL",  "CURRENCY", "BYTES",    "VARBYTES", "Unknown"};
    for (int b = 0; b <= 25; ++b) EXPECT_EQ(BaseTypeToName(BT(b)), base[b]) << b;

    // Indexed by engine type code, whose order differs from that of the base types: code 2 is
    // STRING here but WIDECHAR above. A number must therefore go through the lookup and not be
    // cast from one enum to the other.
    const char* engine[] = {"Unknown",
                            "CHAR",
                            "STRING",
                            "WIDECHAR",
                            "WIDESTRING",
                            "SHORTINT",
                            "SMALLINT",
                            "INTEGER",
                            "LARGEINT",
                            "BYTE",
                            "WORD",
                            "CARDINAL",
                            "AUTOINC",
                            "AUTOINCSHORTINT",
                            "AUTOINCSMALLINT",
                            "AUTOINCINTEGER",
                            "AUTOINCLARGEINT",
                            "AUTOINCBYTE",
                            "AUTOINCWORD",
                            "AUTOINCCARDINAL",
                            "SINGLE",
                            "FLOAT",
                            "EXTENDED",
                            "LOGICAL",
                            "CURRENCY",
                            "DATE",
                            "TIME",
                            "DATETIME",
                            "TIMESTAMP",
                            "BYTES",
                            "VARBYTES",
                            "BLOB",
                            "GRAPHIC",
                            "MEMO",
                            "FORMATTEDMEMO",
                            "WIDEMEMO",
                            "GUID",
                            "Unknown"};
    for (int t = 0; t <= 37; ++t) EXPECT_EQ(DataTypeToName(DT(t)), engine[t]) << t;
}

// Texts and byte types need room for one more element than n. A String of 20 takes 20 + 1 = 21
// bytes, a WideString of 20 takes (20 + 1) * 2 = 42, and Bytes of 16 takes 17. The other types
// have a fixed size and ignore n, as ShortInt with 99 shows by still taking 1. The last two rows
// are the largest lengths that fit: for WideChar, (1073741822 + 1) * 2 = 2147483646.
TEST(DataTypes, ValueSizes) {
    const struct {
        BaseType type;
        int32_t n, size;
    } cases[] = {
        {BaseType::String, 20, 21},
        {BaseType::Char, 0, 1},
        {BaseType::WideString, 20, 42},
        {BaseType::WideChar, 0, 2},
        {BaseType::Bytes, 16, 17},
        {BaseType::VarBytes, 0, 1},
        {BaseType::ShortInt, 99, 1},
        {BaseType::Byte, 0, 1},
        {BaseType::SmallInt, 0, 2},
        {BaseType::Word, 0, 2},
        {BaseType::Logical, 0, 2},
        {BaseType::Integer, 0, 4},
        {BaseType::Cardinal, 0, 4},
        {BaseType::Single, 0, 4},
        {BaseType::Date, 0, 4},
        {BaseType::Time, 0, 4},
        {BaseType::LargeInt, 0, 8},
        {BaseType::Float, 0, 8},
        {BaseType::DateTime, 0, 8},
        {BaseType::Currency, 0, 8},
        {BaseType::Extended, 0, 10},
        {BaseType::Blob, 0, 10},
        {BaseType::Memo, 0, 10},
        {BaseType::WideMemo, 0, 10},
        {BaseType::WideChar, INT32_MAX / 2 - 1, INT32_MAX - 1},
        {BaseType::String, INT32_MAX - 1, INT32_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(GetValueSize(c.type, c.n), c.size) << BaseTypeToName(c.type) << " " << c.n;
}

// These lengths are one step or more past the limit. INT32_MAX + 1 does not fit for String, and a
// WideString of 1073741823 would need 1073741824 * 2 = 2147483648 bytes, one more than an int32_t
// holds. The size must raise here, since a wrapped result would lead to a block that is too small.
TEST(DataTypes, ValueSizeRefusesOverflowAndUnknownTypes) {
    EXPECT_THROW(GetValueSize(BaseType::String, INT32_MAX), rtl::EIntOverflow);
    EXPECT_THROW(GetValueSize(BaseType::WideString, INT32_MAX / 2), rtl::EIntOverflow);
    EXPECT_THROW(GetValueSize(BaseType::WideChar, INT32_MAX), rtl::EIntOverflow);
    // Zero, the first code past the last base type and the largest byte value all raise the same
    // error, with the name that the name lookup gives to unknown codes.
    for (int b : {0, 25, 255}) {
        try {
            GetValueSize(BT(b), 0);
            ADD_FAILURE() << b;
        } catch (const EVRDException& e) {
            EXPECT_EQ(e.Message(), "Unknown DataType: 'Unknown' - Native error: 30050");
        }
    }
}

TEST(DataTypes, PredicatesCoverExactlyTheirTypes) {
    using BasePredicate = bool (*)(BaseType);
    using DataPredicate = bool (*)(DataType);
    // Pairs a predicate with the exact set of codes it accepts. The name is there only for the
    // failure message, as a function pointer would print nothing useful.
    const struct {
        const char* name;
        BasePredicate predicate;
        std::set<int> yes;
    } basePredicates[] = {
        {"IsStringBaseType", IsStringBaseType, {1, 2, 3, 4}},
        {"IsWideBaseType", IsWideBaseType, {2, 4}},
        {"IsNumericBaseType", IsNumericBaseType, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22}},
        {"IsDateTimeBaseType", IsDateTimeBaseType, {15, 16, 17}},
        {"IsBlobBaseType", IsBlobBaseType, {18, 19, 20}},
    };
    // The castable types are 1 to 28 and the three memo types 33 to 35. That leaves out Bytes,
    // VarBytes, Blob, Graphic and Guid (29 to 32 and 36).
    std::set<int> castable;
    for (int t = 1; t <= 28; ++t) castable.insert(t);
    castable.insert({33, 34, 35});
    // IsStringOrBytesDataType is not simply the union of the string and bytes predicates: Guid,
    // code 36, counts as a string type but is missing from the combined set.
    const struct {
        const char* name;
        DataPredicate predicate;
        std::set<int> yes;
    } dataPredicates[] = {
        {"IsStringDataType", IsStringDataType, {1, 2, 3, 4, 36}},
        {"IsWideDataType", IsWideDataType, {3, 4}},
        {"IsBytesDataType", IsBytesDataType, {29, 30}},
        {"IsAutoincDataType", IsAutoincDataType, {12, 13, 14, 15, 16, 17, 18, 19}},
        {"IsBlobDataType", IsBlobDataType, {31, 32, 33, 34, 35}},
        {"IsStringOrBytesDataType", IsStringOrBytesDataType, {1, 2, 3, 4, 29, 30}},
        {"CanCastToDataType", CanCastToDataType, castable},
    };
    // Going through all 256 byte values checks the refusals as well as the matches, so a predicate
    // written as a range comparison cannot let in codes beyond the last type.
    for (int v = 0; v < 256; ++v) {
        for (const auto& p : basePredicates) EXPECT_EQ(p.predicate(BT(v)), p.yes.count(v) == 1) << p.name << " " << v;
        for (const auto& p : dataPredicates) EXPECT_EQ(p.predicate(DT(v)), p.yes.count(v) == 1) << p.name << " " << v;
    }
}

// Frees a block handed out by CopyValueToNewBuffer.
struct Block {
    // Stays null until a copy succeeds, in which case the destructor has something to free.
    void* p = nullptr;
    ~Block() {
        if (p) MemoryManager().FreeAndNillMem(p);
    }
};

// For text types the function finds the length itself and counts the terminator. The narrow text
// has 3 characters, so 3 + 1 = 4 bytes; the wide one has 3 units, so (3 + 1) * 2 = 8. Other types
// take the size fixed for their type.
TEST(DataTypes, CopyValueToNewBufferMeasuresTextsAndSizesTheRest) {
    {
        Block b;
        int32_t size = 0;
        CopyValueToNewBuffer(BaseType::String, "Ol\xE1", b.p, size);
        EXPECT_EQ(size, 4);
        // The block comes from the memory manager, whose recorded size must agree with the size
        // reported to the caller.
        EXPECT_EQ(MemoryManager().GetMemSize(b.p), 4);
        EXPECT_EQ(std::memcmp(b.p, "Ol\xE1", 4), 0);
    }
    {
        Block b;
        int32_t size = 0;
        const char16_t text[] = u"h\u00E9!";
        CopyValueToNewBuffer(BaseType::WideChar, text, b.p, size);
        EXPECT_EQ(size, 8);
        EXPECT_EQ(std::memcmp(b.p, text, 8), 0);
    }
    {
        Block b;
        int32_t size = 0;
        // Longer than the 10 bytes of an Extended, so the copy has to stop by the size of the type
        // and not by the end of the source.
        const unsigned char ten[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        CopyValueToNewBuffer(BaseType::Extended, ten, b.p, size);
        EXPECT_EQ(size, 10);
        EXPECT_EQ(std::memcmp(b.p, ten, 10), 0);
        // A second holder is needed because b still owns the first block, and passing b.p again
        // would lose it.
        Block d;
        CopyValueToNewBuffer(BaseType::DateTime, ten, d.p, size);
        EXPECT_EQ(size, 8);
    }
}

TEST(DataTypes, CopyValueToNewBufferFailures) {
    // A made-up non-null address, never read by the test. It shows that a failing call sets the
    // destination to null, so a caller does not go on to use or free a stale pointer.
    void* dest = reinterpret_cast<void*>(1);
    int32_t size = 7;
    try {
        CopyValueToNewBuffer(BT(25), "x", dest, size);
        ADD_FAILURE();
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, 30050);
    }
    EXPECT_EQ(dest, nullptr);
    // An unknown type fails before the size is written, so the caller's old value is still there.
    EXPECT_EQ(size, 7);
    // Set again because the first call has cleared it; otherwise the null check at the end would
    // prove nothing.
    dest = reinterpret_cast<void*>(1);
    try {
        CopyValueToNewBuffer(BaseType::Integer, nullptr, dest, size);
        ADD_FAILURE();
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.Message(), "Cannot copy data into new memory - Native error: 30054");
    }
    EXPECT_EQ(dest, nullptr);
}

}  // namespace
}  // namespace vrd
