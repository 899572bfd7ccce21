/*
 * Writes an engine value into a dataset field, converting by the field's type. AssignValueToField
 * is the way in: it hands the value to WriteValue, which settles nulls, BLOBs and integers first
 * and picks a setter for the remaining types. Integer and currency values are tested against a
 * range before the store, so that they are refused rather than wrapped or cut. Conversion failures
 * come back to AssignValueToField, which turns them into one error naming value, field and type.
 */
#include "engine/sql/dataset/field_write.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/expr/expr_text.h"
#include "engine/core/values/variant.h"
#include "engine/sql/dataset/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/field_types.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/variant.h"

namespace vrd {

namespace {

bool IsIntegerField(rtl::TFieldType type) {
    return type == rtl::ftSmallint || type == rtl::ftWord || type == rtl::ftInteger || type == rtl::ftAutoInc ||
           type == rtl::ftLargeint;
}

bool IsRealType(BaseType type) {
    return type == BaseType::Single || type == BaseType::Float || type == BaseType::Extended ||
           type == BaseType::Currency;
}

// Relies on the declaration order of BaseType: whatever is declared between ShortInt and Cardinal
// counts as an integer.
bool IsIntegerType(BaseType type) {
    return type >= BaseType::ShortInt && type <= BaseType::Cardinal;
}

std::string RawBytes(const TVRDVariant& value) {
    // The length is passed explicitly, so zero bytes inside the value are kept.
    return std::string(static_cast<const char*>(value.Data()), static_cast<size_t>(value.DataBytes()));
}

// The callers format the numbers themselves, because integers and currency amounts are written
// differently.
[[noreturn]] void RaiseOutOfRange(const std::string& value, const data::TField& field, const std::string& low,
                                  const std::string& high) {
    throw EVRDException(kErrValueOutOfRange, {value, field.DisplayName(), low, high});
}

// The range an integer column keeps: its own limits where it has them, else
// its type's.
void IntegerRange(const data::TField& field, int64_t& low, int64_t& high) {
    switch (field.DataType()) {
        case rtl::ftSmallint: low = -32768, high = 32767; break;
        case rtl::ftWord: low = 0, high = 65535; break;
        case rtl::ftInteger:
        case rtl::ftAutoInc: low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max(); break;
        default: low = std::numeric_limits<int64_t>::min(), high = std::numeric_limits<int64_t>::max(); break;
    }
    // Limits of its own, within its type's (a LARGEINT's are that range
    // written as reals).
    if (field.MinValue == 0 && field.MaxValue == 0) return;
    // A column's own limits can only narrow the range: on a SMALLINT, 1 to 100 is taken as it is,
    // but a maximum of 100000 leaves 32767. The strict comparisons also keep a LARGEINT's real
    // bound of 2^63 from being cast to an integer that cannot hold it.
    if (field.MinValue > static_cast<double>(low)) low = static_cast<int64_t>(field.MinValue);
    if (field.MaxValue < static_cast<double>(high)) high = static_cast<int64_t>(field.MaxValue);
}

// A number for an integer column: a real by its whole part. Beyond the
// column's range it is refused naming the value and the range in whole
// numbers; 2^63 itself is beyond a LARGEINT, though a real comparison with
// the bound would let it by.
int64_t WholeNumber(const TVRDVariant& value, const data::TField& field, bool real) {
    int64_t low = 0, high = 0;
    IntegerRange(field, low, high);
    if (!real) {
        const int64_t whole = value.GetAsLargeInt();
        CheckIntegerRange(whole, field);
        return whole;
    }
    const double number = value.GetAsDouble();
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // The fraction is dropped toward zero before the test: 32767.9 fits a SMALLINT as 32767, while
    // 32768.2 is refused and shown as 32768.2.
    const double whole = std::isfinite(number) ? std::trunc(number) : number;
    if (!std::isfinite(number) || whole >= kLimit || whole < -kLimit || whole < static_cast<double>(low) ||
        whole > static_cast<double>(high))
        RaiseOutOfRange(rtl::FloatToStr(number), field, rtl::IntToStr(low), rtl::IntToStr(high));
    // The cast is defined only because the test above has ruled out infinities, NaN and anything
    // outside 64 bits.
    return static_cast<int64_t>(whole);
}

// A number for a CURRENCY column, which keeps ten-thousandths in 64 bits:
// one beyond that is refused at the store, where it could not be read back.
void CheckCurrency(const TVRDVariant& value, const data::TField& field) {
    const double number = value.GetAsDouble();
    // This is 2^63 - 1 ten-thousandths. The lower bound is its mirror image, which is why the
    // message uses the smallest integer plus one.
    constexpr double kLimit = 922337203685477.5807;
    if (!std::isfinite(number) || number > kLimit || number < -kLimit)
        RaiseOutOfRange(rtl::FloatToStr(number), field, rtl::CurrToStr(std::numeric_limits<int64_t>::min() + 1),
                        rtl::CurrToStr(std::numeric_limits<int64_t>::max()));
}

void WriteBlobField(const TVRDVariant& value, data::TField& field) {
    const BaseType type = value.BaseType();
    // Bytes go in untouched when the value is binary or its text width already matches the
    // field's. A MEMO for a wide field, or a WIDEMEMO for a narrow one, is converted as text
    // instead.
    const bool asStored = type == BaseType::Blob || type == BaseType::VarBytes || type == BaseType::Bytes ||
                          (type == BaseType::Memo && !field.WideText()) ||
                          (type == BaseType::WideMemo && field.WideText());
    if (asStored)
        field.SetBlobBytes(RawBytes(value));
    else if (field.WideText())
        field.SetAsWideString(value.GetAsWideString());
    else
        field.SetAsString(value.GetAsString());
}

void WriteBytesField(const TVRDVariant& value, data::TField& field) {
    const BaseType type = value.BaseType();
    std::string bytes;
    // Other types, WIDEMEMO and numbers among them, are stored as the characters of their text
    // form.
    if (type == BaseType::Bytes || type == BaseType::VarBytes || type == BaseType::Blob || type == BaseType::Memo)
        bytes = RawBytes(value);
    else
        bytes = value.GetAsString();
    field.SetValue(rtl::TVariant::Bytes(std::vector<uint8_t>(bytes.begin(), bytes.end())));
}

// A value as a refusal shows it: text as it is, anything else as its
// literal form, cut after 60 characters.
std::string ValueForMessage(const TVRDVariant& value) {
    std::string text;
    try {
        text = value.IsString() || value.BaseType() == BaseType::Memo ? value.GetAsString() : ExprValueText(value);
    } catch (...) {
        // An exception here would replace the refusal being built, so a value that cannot be shown
        // is named by its type.
        text = BaseTypeToName(value.BaseType());
    }
    // A text of 60 characters is shown whole; one of 75 becomes its first 60 and three dots.
    constexpr size_t kShown = 60;
    return text.size() > kShown ? text.substr(0, kShown) + "..." : text;
}

std::string EngineTypeName(const data::TField& field) {
    // The pointer form of the cast gives null for a field of some other dataset, which then gets
    // the framework's type name.
    const auto* dataSet = dynamic_cast<const TVRDDataSet*>(&field.DataSet());
    const TVRDFieldDef* def = dataSet != nullptr ? dataSet->EngineFieldDef(field) : nullptr;
    return def != nullptr ? DataTypeToName(def->DataType) : rtl::FieldTypeName(field.DataType());
}

// Declared ahead because AssignValueToField uses it before its definition in the reopened
// namespace below.
void WriteValue(const TVRDVariant* value, data::TField& field);

}  // namespace

void CheckIntegerRange(int64_t number, const data::TField& field) {
    int64_t low = 0, high = 0;
    IntegerRange(field, low, high);
    // Both limits belong to the range: a SMALLINT takes 32767 and refuses 32768.
    if (number < low || number > high) RaiseOutOfRange(rtl::IntToStr(number), field, rtl::IntToStr(low), rtl::IntToStr(high));
}

void AssignValueToField(const TVRDVariant* value, data::TField& field) {
    // A missing value is an error, unlike a value that is NULL, which clears the field.
    if (value == nullptr) throw EVRDException(30359, "Value is Null");
    try {
        WriteValue(value, field);
    } catch (const EVRDException& e) {
        // A value the engine cannot convert to the field's type: the
        // refusal names the value and the field.
        if (e.NativeError != 30051 && e.NativeError != 30052) throw;
        // Reached only for the two conversion errors; any other engine error has been rethrown
        // unchanged, with its own number and text.
        throw EVRDException(kErrValueNotForField,
                            {ValueForMessage(*value), field.DisplayName(), EngineTypeName(field)});
    } catch (const rtl::EConvertError&) {
        // The runtime library's conversions throw their own exception type; callers get the same
        // error for both.
        throw EVRDException(kErrValueNotForField,
                            {ValueForMessage(*value), field.DisplayName(), EngineTypeName(field)});
    }
}

namespace {

void WriteValue(const TVRDVariant* value, data::TField& field) {
    // Handled first, so the getters below are called only on a value that is there.
    if (value->IsNull()) {
        field.Clear();
        return;
    }
    const rtl::TFieldType type = field.DataType();
    if (field.IsBlob()) {
        WriteBlobField(*value, field);
        return;
    }
    if (IsIntegerField(type)) {
        // The value's type, not the field's, decides whether the real or the integer path is
        // taken.
        field.SetAsLargeInt(WholeNumber(*value, field, IsRealType(value->BaseType())));
        return;
    }
    switch (type) {
        case rtl::ftFloat:
        case rtl::ftBCD:
            field.SetAsFloat(value->GetAsDouble());
            return;
        case rtl::ftCurrency:
            // Tested before GetAsCurrency, on the number as a real. Values of other types, such as
            // text, go straight to that conversion.
            if (IsRealType(value->BaseType()) || IsIntegerType(value->BaseType())) CheckCurrency(*value, field);
            field.SetAsCurrency(value->GetAsCurrency());
            return;
        case rtl::ftBoolean:
            field.SetAsBoolean(value->GetAsBoolean());
            return;
        case rtl::ftDate:
        case rtl::ftTime:
        case rtl::ftDateTime:
        case rtl::ftTimeStamp: {
            // An empty text is no date: the field stays empty rather than
            // failing the conversion.
            if (value->IsString() && value->GetAsString().empty()) {
                field.Clear();
                return;
            }
            // The field type picks the conversion, but all four types are stored through the same
            // date-time setter.
            const rtl::TDateTime moment = type == rtl::ftDate   ? value->GetAsDate()
                                          : type == rtl::ftTime ? value->GetAsTime()
                                                                : value->GetAsDateTime();
            field.SetAsDateTime(moment);
            return;
        }
        case rtl::ftString:
        case rtl::ftFixedChar:
        case rtl::ftGuid:
            field.SetAsString(value->GetAsString());
            return;
        case rtl::ftWideString:
            field.SetAsWideString(value->GetAsWideString());
            return;
        case rtl::ftBytes:
        case rtl::ftVarBytes:
            WriteBytesField(*value, field);
            return;
        default:
            // Field types not listed above receive the value as a variant and convert it
            // themselves.
            field.SetValue(value->GetAsVariant());
            return;
    }
}

}  // namespace

}  // namespace vrd
