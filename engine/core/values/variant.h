#pragma once
// TVRDVariant: the engine's single value type. A field value, a default, a
// constraint bound, an SQL parameter, a constant or the result of an
// expression node: one value of one base type in an engine memory block, or
// null.
//
// Invariants:
//  1. The value is null when NullFlag is not 0 or Data is nullptr. Nulls are
//     typed: a null value keeps its BaseType.
//  2. Data is owned (freed by Clear, by a new value and by the destructor)
//     unless DataReferenced is set; a referenced block is never freed or
//     written through this value. Setters on a referenced value take a new
//     owned block.
//  3. Values of the text base types carry their terminator and Size counts
//     it; the empty text is stored as null.
//  4. A value keeps the type it was created with: setting it from a value of
//     another type converts (value_convert.h), so an INTEGER set from the
//     text "12" holds 12.
//
// Stream form (little-endian, no padding):
//   offset  bytes  content
//   0       1      BaseType
//   1       1      NullFlag (0: a value follows; anything else: null, nothing follows)
//   2       4      int32 Size (only when NullFlag is 0)
//   6       Size   the value bytes (only when NullFlag is 0)
// A stored Size is trusted only as far as the stream has bytes after it.
//
// Comparison results (CompareValues, Compare): 0 equal, 1 left less, 2 left
// greater, 3 only the left null, 4 only the right null, 5 both null. Text
// compares by the locale collation (platform/rtl/collation.h), numbers by
// value, DATETIME by day then milliseconds, LOGICAL as false before true.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/base/data_types.h"
#include "engine/core/base/day_numbers.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/variant.h"

namespace vrd {

// The user's default locale: the only one the engine compares with.
constexpr int32_t kDefaultLocale = 1024;

class TVRDVariant {
public:
    explicit TVRDVariant(vrd::BaseType type = vrd::BaseType::None) : type_(type) {}
    ~TVRDVariant();
    // Values are copied explicitly with Assign (owned or referenced).
    TVRDVariant(const TVRDVariant&) = delete;
    TVRDVariant& operator=(const TVRDVariant&) = delete;

    vrd::BaseType BaseType() const { return type_; }
    int32_t Size() const { return size_; }
    void* Data() const { return data_; }
    bool DataReferenced() const { return referenced_; }
    uint8_t NullFlag() const { return nullFlag_; }

    // Lifecycle and raw access.
    void Clear(vrd::BaseType type = vrd::BaseType::None);
    void SetNull() { nullFlag_ = 255; }
    bool IsNull() const { return nullFlag_ != 0 || data_ == nullptr; }
    // "Value is Null" (30016) for a null value.
    void CheckNotNull() const;
    // A null value changes type only; any other converts, and becomes null of
    // the new type when the conversion fails (no error).
    void SetDataType(vrd::BaseType type);
    // Converts in place; failures are the conversion's (30051, 30052).
    void ConvertTo(vrd::BaseType type);
    // A copy of source: with copyData an owned block, otherwise a reference
    // to source's block.
    void Assign(const TVRDVariant& source, bool copyData);
    void SetData(const void* buffer, int32_t size, bool copyData, vrd::BaseType type);
    // False for null and for the empty text; a bufferSize (other than -1)
    // below Size raises "Buffer size exceeded" (20056).
    bool GetData(void* buffer, int32_t bufferSize) const;
    void SaveToStream(rtl::TStream& stream) const;
    void LoadFromStream(rtl::TStream& stream);

    // The general typed access. For the text types the source is a
    // zero-terminated text (char or char16_t) and the destination a
    // std::string or std::u16string; for BLOB the destination is a
    // std::string receiving Size - 1 bytes; otherwise both are the value's
    // bytes in the form of data_types.h.
    void SetValue(const void* source, vrd::BaseType type);
    void GetValue(void* destination, vrd::BaseType type) const;

    void SetAsString(std::string_view value);
    std::string GetAsString() const;
    void SetAsWideString(std::u16string_view value);
    std::u16string GetAsWideString() const;
    void SetAsShortInt(int8_t value) { SetValue(&value, vrd::BaseType::ShortInt); }
    int8_t GetAsShortInt() const { return Get<int8_t>(vrd::BaseType::ShortInt); }
    void SetAsSmallInt(int16_t value) { SetValue(&value, vrd::BaseType::SmallInt); }
    int16_t GetAsSmallInt() const { return Get<int16_t>(vrd::BaseType::SmallInt); }
    void SetAsInteger(int32_t value) { SetValue(&value, vrd::BaseType::Integer); }
    int32_t GetAsInteger() const { return Get<int32_t>(vrd::BaseType::Integer); }
    void SetAsLargeInt(int64_t value) { SetValue(&value, vrd::BaseType::LargeInt); }
    int64_t GetAsLargeInt() const { return Get<int64_t>(vrd::BaseType::LargeInt); }
    void SetAsByte(uint8_t value) { SetValue(&value, vrd::BaseType::Byte); }
    uint8_t GetAsByte() const { return Get<uint8_t>(vrd::BaseType::Byte); }
    void SetAsWord(uint16_t value) { SetValue(&value, vrd::BaseType::Word); }
    uint16_t GetAsWord() const { return Get<uint16_t>(vrd::BaseType::Word); }
    void SetAsCardinal(uint32_t value) { SetValue(&value, vrd::BaseType::Cardinal); }
    uint32_t GetAsCardinal() const { return Get<uint32_t>(vrd::BaseType::Cardinal); }
    void SetAsSingle(float value) { SetValue(&value, vrd::BaseType::Single); }
    float GetAsSingle() const { return Get<float>(vrd::BaseType::Single); }
    void SetAsDouble(double value) { SetValue(&value, vrd::BaseType::Float); }
    double GetAsDouble() const { return Get<double>(vrd::BaseType::Float); }
    void SetAsExtended(long double value);
    long double GetAsExtended() const;
    void SetAsDayNumber(int32_t day) { SetValue(&day, vrd::BaseType::Date); }
    int32_t GetAsDayNumber() const { return Get<int32_t>(vrd::BaseType::Date); }
    void SetAsDate(TDateTime value) { SetAsDayNumber(DateToDayNumber(value)); }
    TDateTime GetAsDate() const { return DayNumberToDate(GetAsDayNumber()); }
    void SetAsMSecs(int32_t ms) { SetValue(&ms, vrd::BaseType::Time); }
    int32_t GetAsMSecs() const { return Get<int32_t>(vrd::BaseType::Time); }
    void SetAsTime(TDateTime value) { SetAsMSecs(TimeToMSecs(value)); }
    TDateTime GetAsTime() const { return MSecsToTime(GetAsMSecs()); }
    void SetAsTimeStamp(TVRDDateTimeStamp stamp) { SetValue(&stamp, vrd::BaseType::DateTime); }
    TVRDDateTimeStamp GetAsTimeStamp() const { return Get<TVRDDateTimeStamp>(vrd::BaseType::DateTime); }
    void SetAsDateTime(TDateTime value) { SetAsTimeStamp(DateTimeToStamp(value)); }
    TDateTime GetAsDateTime() const { return StampToDateTime(GetAsTimeStamp()); }
    // Stored as the 16-bit truth value -1 or 0; read as not 0.
    void SetAsBoolean(bool value);
    bool GetAsBoolean() const { return Get<int16_t>(vrd::BaseType::Logical) != 0; }
    void SetAsCurrency(double amount) { SetValue(&amount, vrd::BaseType::Currency); }
    double GetAsCurrency() const { return Get<double>(vrd::BaseType::Currency); }

    // The platform variant: kinds outside the exchange table raise
    // "Unsupported Variant Type %s" (30113 setting, 30114 reading).
    void SetAsVariant(const rtl::TVariant& value);
    rtl::TVariant GetAsVariant() const;

    bool IsNumeric() const { return IsNumericBaseType(type_); }
    bool IsString() const { return IsStringBaseType(type_); }
    bool IsWideString() const { return IsWideBaseType(type_); }
    bool IsBlob() const { return IsBlobBaseType(type_); }
    // The bytes a value holds: a BLOB value carries one byte past its data
    // (a text converted to BLOB keeps its terminator), which is not
    // counted; 0 for null.
    int32_t DataBytes() const {
        if (IsNull()) return 0;
        return type_ == vrd::BaseType::Blob ? (size_ > 0 ? size_ - 1 : 0) : size_;
    }
    bool IsDateTime() const { return IsDateTimeBaseType(type_); }
    // Characters of a text value; -1 for null or any other type.
    int32_t GetStringLength() const;

    // CompareValues of this value (left) and other; partial compares texts on
    // other's length only. Without rawNullResults a null sorts first and two
    // nulls are equal (results 0 to 2 only).
    uint8_t Compare(const TVRDVariant& other, bool rawNullResults, bool caseInsensitive, bool partial) const;

    // Arithmetic in place: this value becomes the result (variant_arith.cpp).
    void Negate();
    void Add(const TVRDVariant& other);
    void Multiply(const TVRDVariant& other);
    void Divide(const TVRDVariant& other);

private:
    template <typename T>
    T Get(vrd::BaseType type) const {
        T v;
        GetValue(&v, type);
        return v;
    }
    void FreeData();
    // A number of this value's own type and size written over the old one
    // in its block; false (nothing written) otherwise.
    template <typename T>
    bool StoreInPlace(T value, vrd::BaseType type) {
        if (type_ != type || data_ == nullptr || referenced_ || size_ != static_cast<int32_t>(sizeof value))
            return false;
        std::memcpy(data_, &value, sizeof value);
        nullFlag_ = 0;
        return true;
    }

    vrd::BaseType type_;
    int32_t size_ = 0;
    void* data_ = nullptr;
    bool referenced_ = false;
    uint8_t nullFlag_ = 255;
};

// The common base type in which two values are combined (forComparison
// false: arithmetic, where text wins) or compared (true: text against a date
// type is read as that date type). None when they cannot be. Not symmetric:
// the left type selects the row.
vrd::BaseType ResultBaseType(vrd::BaseType left, vrd::BaseType right, bool forComparison);
// The left engine type when its base type is the result, else the right one
// when its base type is, else the first engine type of the result.
DataType ResultDataType(DataType left, DataType right, bool forComparison);

// Compares two raw values (results 0 to 5 as above). length limits texts to
// that many characters (-1: up to the terminator). leftSize and rightSize
// are the byte sizes where known (-1 otherwise): a MEMO or WIDEMEMO side
// converts only with its size. Errors: 30044 incompatible types, 30140 a
// missing buffer, 30047 types without an order (BLOB, VARBYTES), and the
// conversion's.
uint8_t CompareValues(const void* left, const void* right, vrd::BaseType leftType, vrd::BaseType rightType,
                      bool leftNull, bool rightNull, int32_t length, bool caseInsensitive,
                      int32_t locale = kDefaultLocale, int32_t leftSize = -1, int32_t rightSize = -1);
// The comparison of two stored non-null values of one known type, as index
// keys compare a column: the answer CompareValuesSign gives for them (same
// type on both sides, both sizes `size`), without its type dispatch and
// conversion checks. Chosen once per column (ChooseTypedCompare), nullptr
// for a type that has none (MEMO, WIDEMEMO and the types without an order
// keep CompareValuesSign).
using TVRDTypedCompare = int (*)(const void* left, const void* right, int32_t length, int32_t size,
                                 bool caseInsensitive);
TVRDTypedCompare ChooseTypedCompare(vrd::BaseType type);

// -1 for results 1 and 3, 1 for 2 and 4, 0 otherwise.
int CompareValuesSign(const void* left, const void* right, vrd::BaseType leftType, vrd::BaseType rightType,
                      bool leftNull, bool rightNull, int32_t length, bool caseInsensitive,
                      int32_t locale = kDefaultLocale, int32_t leftSize = -1, int32_t rightSize = -1);

}  // namespace vrd
