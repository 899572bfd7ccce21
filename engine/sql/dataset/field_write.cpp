#include "engine/sql/dataset/field_write.h"

#include <cmath>
#include <cstdint>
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

std::string RawBytes(const TVRDVariant& value) {
    return std::string(static_cast<const char*>(value.Data()), static_cast<size_t>(value.DataBytes()));
}

// A real for an integer column: its whole part, which the column's range
// refuses naming the value. 2^63 itself is beyond a LARGEINT, though a real
// range check lets it by.
int64_t WholeNumber(const TVRDVariant& value, const data::TField& field) {
    const double real = value.GetAsDouble();
    field.CheckRange(std::isfinite(real) ? std::trunc(real) : real);
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(real) || real >= kLimit || real < -kLimit)
        data::DatabaseErrorFmt("%s is not a valid value for field '%s'. The allowed range is %s to %s",
                               {rtl::FloatToStr(real), field.DisplayName(), rtl::FloatToStr(field.MinValue),
                                rtl::FloatToStr(field.MaxValue)});
    return value.GetAsLargeInt();
}

void WriteBlobField(const TVRDVariant& value, data::TField& field) {
    const BaseType type = value.BaseType();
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
        text = BaseTypeToName(value.BaseType());
    }
    constexpr size_t kShown = 60;
    return text.size() > kShown ? text.substr(0, kShown) + "..." : text;
}

std::string EngineTypeName(const data::TField& field) {
    const auto* dataSet = dynamic_cast<const TVRDDataSet*>(&field.DataSet());
    const TVRDFieldDef* def = dataSet != nullptr ? dataSet->EngineFieldDef(field) : nullptr;
    return def != nullptr ? DataTypeToName(def->DataType) : rtl::FieldTypeName(field.DataType());
}

void WriteValue(const TVRDVariant* value, data::TField& field);

}  // namespace

void AssignValueToField(const TVRDVariant* value, data::TField& field) {
    if (value == nullptr) throw EVRDException(30359, "Value is Null");
    try {
        WriteValue(value, field);
    } catch (const EVRDException& e) {
        // A value the engine cannot convert to the field's type: the
        // refusal names the value and the field.
        if (e.NativeError != 30051 && e.NativeError != 30052) throw;
        throw EVRDException(kErrValueNotForField,
                            {ValueForMessage(*value), field.DisplayName(), EngineTypeName(field)});
    } catch (const rtl::EConvertError&) {
        throw EVRDException(kErrValueNotForField,
                            {ValueForMessage(*value), field.DisplayName(), EngineTypeName(field)});
    }
}

namespace {

void WriteValue(const TVRDVariant* value, data::TField& field) {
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
        field.SetAsLargeInt(IsRealType(value->BaseType()) ? WholeNumber(*value, field) : value->GetAsLargeInt());
        return;
    }
    switch (type) {
        case rtl::ftFloat:
        case rtl::ftBCD:
            field.SetAsFloat(value->GetAsDouble());
            return;
        case rtl::ftCurrency:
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
            field.SetValue(value->GetAsVariant());
            return;
    }
}

}  // namespace

}  // namespace vrd
