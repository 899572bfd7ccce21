#pragma once
// The platform's variant: one value of a kind named by a 16-bit code, the
// way the dataset framework and its callers pass field values around.
//
// Held: the scalar kinds, a byte array (varArray | varByte: the value of a
// bytes field) and an array of variants (varArray | varVariant: the keys of a
// search over several fields, the values a lookup gives back). Any other
// code can be carried (so that a receiver can refuse it by its code) but
// holds no value.
//
// The conversions at the end follow the regional settings of the thread.
//
//   from \ to   VarToStr          VarToInt64          VarToDouble     VarToBoolean     VarToDateTime
//   Empty       ""                0                   0               False            0
//   Null        ""                EVariantError       EVariantError   EVariantError    EVariantError
//   integers    IntToStr          itself              itself          <> 0             itself
//   reals       FloatToStr        rounded, halves     itself          <> 0             itself
//   Currency    CurrToStr         to even             itself          <> 0             itself
//   Date        DateTimeToStr                         itself          <> 0             itself
//   Boolean     "True", "False"   -1, 0               -1, 0           itself           -1, 0
//   strings     itself            integer text, else  real text       "True"/"False"   date, time or
//                                 real text rounded                   (any case), else date-time text
//                                                                     a number <> 0
//   arrays      EVariantError     EVariantError       EVariantError   EVariantError    EVariantError
// A text that does not convert and a value beyond Int64 raise EVariantError.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace vrd::rtl {

using TVarType = uint16_t;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varString = 0x0100;  // single-byte string
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;

class TVariant {
public:
    TVariant() = default;  // varEmpty
    static TVariant Null() { return TVariant(varNull, std::monostate{}); }
    // A variant of any kind code holding no value (kinds outside the table).
    static TVariant OfKind(TVarType kind) { return TVariant(kind, std::monostate{}); }

    static TVariant SmallInt(int16_t v) { return TVariant(varSmallint, static_cast<int64_t>(v)); }
    static TVariant Integer(int32_t v) { return TVariant(varInteger, static_cast<int64_t>(v)); }
    static TVariant ShortInt(int8_t v) { return TVariant(varShortInt, static_cast<int64_t>(v)); }
    static TVariant Byte(uint8_t v) { return TVariant(varByte, static_cast<int64_t>(v)); }
    static TVariant Word(uint16_t v) { return TVariant(varWord, static_cast<int64_t>(v)); }
    static TVariant LongWord(uint32_t v) { return TVariant(varLongWord, static_cast<int64_t>(v)); }
    static TVariant Int64(int64_t v) { return TVariant(varInt64, v); }
    static TVariant Single(float v) { return TVariant(varSingle, static_cast<double>(v)); }
    static TVariant Double(double v) { return TVariant(varDouble, v); }
    static TVariant Currency(double amount) { return TVariant(varCurrency, amount); }
    static TVariant Date(double dateTime) { return TVariant(varDate, dateTime); }
    static TVariant Boolean(bool v) { return TVariant(varBoolean, v); }
    static TVariant String(std::string v) { return TVariant(varString, std::move(v)); }
    static TVariant OleStr(std::u16string v) { return TVariant(varOleStr, std::move(v)); }
    static TVariant Bytes(std::vector<uint8_t> v) { return TVariant(varArray | varByte, std::move(v)); }
    static TVariant Array(std::vector<TVariant> items) { return TVariant(varArray | varVariant, std::move(items)); }

    TVarType VarType() const { return kind_; }
    bool IsEmptyOrNull() const { return kind_ == varEmpty || kind_ == varNull; }
    bool IsNull() const { return kind_ == varNull; }
    bool IsArray() const { return (kind_ & varArray) != 0; }

    // The held value; each reader expects the matching kind family.
    int64_t AsInt64() const { return std::get<int64_t>(value_); }
    double AsDouble() const { return std::get<double>(value_); }
    bool AsBoolean() const { return std::get<bool>(value_); }
    const std::string& AsString() const { return std::get<std::string>(value_); }
    const std::u16string& AsOleStr() const { return std::get<std::u16string>(value_); }
    const std::vector<uint8_t>& AsBytes() const { return std::get<std::vector<uint8_t>>(value_); }
    const std::vector<TVariant>& Items() const { return std::get<std::vector<TVariant>>(value_); }

    // The value replaced in place: a parameter set for every run of a
    // statement keeps the text's storage (or the number's slot) it held,
    // instead of a new variant built and moved over it.
    void SetInteger(TVarType kind, int64_t v) {
        if (auto* held = std::get_if<int64_t>(&value_))
            *held = v;
        else
            value_.emplace<int64_t>(v);
        kind_ = kind;
    }
    void SetReal(TVarType kind, double v) {
        if (auto* held = std::get_if<double>(&value_))
            *held = v;
        else
            value_.emplace<double>(v);
        kind_ = kind;
    }
    void SetString(std::string_view v) {
        if (auto* held = std::get_if<std::string>(&value_))
            held->assign(v.data(), v.size());
        else
            value_.emplace<std::string>(v);
        kind_ = varString;
    }

    friend bool operator==(const TVariant&, const TVariant&) = default;

private:
    using Value = std::variant<std::monostate, int64_t, double, bool, std::string, std::u16string,
                               std::vector<uint8_t>, std::vector<TVariant>>;
    TVariant(TVarType kind, Value value) : kind_(kind), value_(std::move(value)) {}

    TVarType kind_ = varEmpty;
    Value value_;
};

// An array of variants of the given values.
inline TVariant VarArrayOf(std::initializer_list<TVariant> items) { return TVariant::Array(items); }

// The name of a kind as messages give it ("Integer", "String", "Array Byte").
std::string VarTypeName(TVarType kind);

std::string VarToStr(const TVariant& v, const TFormatSettings& settings = FormatSettings());
std::u16string VarToWideStr(const TVariant& v, const TFormatSettings& settings = FormatSettings());
int64_t VarToInt64(const TVariant& v, const TFormatSettings& settings = FormatSettings());
double VarToDouble(const TVariant& v, const TFormatSettings& settings = FormatSettings());
bool VarToBoolean(const TVariant& v, const TFormatSettings& settings = FormatSettings());
TDateTime VarToDateTime(const TVariant& v, const TFormatSettings& settings = FormatSettings());
// A byte array's bytes, or the bytes of a single-byte string.
std::vector<uint8_t> VarToBytes(const TVariant& v);

}  // namespace vrd::rtl
