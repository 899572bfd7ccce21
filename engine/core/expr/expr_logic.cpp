#include "engine/core/expr/expr_logic.h"

#include "engine/core/base/exception.h"
#include "engine/core/expr/expr_query.h"
#include "engine/core/values/wide_text.h"
#include "platform/rtl/codepage.h"

namespace vrd {

namespace {

using B = vrd::BaseType;

constexpr int kFalse = 0, kTrue = 1, kNull = 2;

void SetResult(TVRDVariant& value, int result) {
    if (result == kNull) {
        if (value.BaseType() != B::Logical) value.Clear(B::Logical);
        value.SetNull();
    } else {
        SetLogical(value, result == kTrue);
    }
}

int Negated(int result) { return result == kNull ? kNull : result == kTrue ? kFalse : kTrue; }

// Compared in raw mode, case-insensitively, on the whole length (IN and
// BETWEEN).
uint8_t CompareRaw(const TVRDVariant& a, const TVRDVariant& b) { return a.Compare(b, true, true, false); }

}  // namespace

// ---------------------------------------------------------------- comparison

TVRDExprNodeComparison::TVRDExprNodeComparison(uint8_t op, TVRDExprNodePtr left, TVRDExprNodePtr right)
    : TVRDExprNode(op) {
    AddOperand(std::move(left));
    AddOperand(std::move(right));
    Value.Clear(B::Logical);
}

bool TVRDExprNodeComparison::Holds(uint8_t op, uint8_t c, bool sqlNullMode) {
    switch (op) {
        case kOpEqual: return c == 0;
        case kOpNotEqual: return sqlNullMode ? (c == 1 || c == 2) : c != 0;
        case kOpGreater: return c == 2;
        case kOpLess: return c == 1;
        case kOpGreaterOrEqual: return c == 0 || c == 2;
        case kOpLessOrEqual: return c == 0 || c == 1;
        default: throw EVRDException(30117, "Unknown operator: '%s'", {OperatorName(op)});
    }
}

void TVRDExprNodeComparison::Prepare() {
    TVRDExprNodeField* field = nullptr;
    TVRDExprNodeConst* constant = nullptr;
    for (auto& o : Operands) {
        if (auto* f = dynamic_cast<TVRDExprNodeField*>(o.get())) field = f;
        if (auto* c = dynamic_cast<TVRDExprNodeConst*>(o.get())) constant = c;
    }
    if (field == nullptr || constant == nullptr) return;
    const DataType fieldType = field->DataType;
    const bool byteText = fieldType == DataType::Char || fieldType == DataType::String || fieldType == DataType::Guid;
    if (byteText && IsWideDataType(constant->GetDataType())) constant->Value.ConvertTo(B::String);
    // Every evaluation compares the two in their common type: the constant
    // is brought to it once here instead of once per record. The result is
    // the same; a constant that does not convert is left as it is, so that
    // the error comes where it always did.
    if (Quantifier != kQuantifierNone || OperandCount() != 2 || field->BaseType == B::None || constant->Value.IsNull())
        return;
    const bool fieldLeft = Operand(0) == field;
    const B constantType = constant->Value.BaseType();
    const B common = fieldLeft ? ResultBaseType(field->BaseType, constantType, true)
                               : ResultBaseType(constantType, field->BaseType, true);
    if (common == B::None || common == constantType || IsBlobBaseType(field->BaseType)) return;
    try {
        TVRDVariant converted;
        converted.Assign(constant->Value, true);
        converted.ConvertTo(common);
        constant->Value.Assign(converted, true);
    } catch (const rtl::Exception&) {
    }
}

TVRDVariant& TVRDExprNodeComparison::GetValue() {
    if (Quantifier != kQuantifierNone) {
        const TVRDVariant& left = Operand(0)->GetValue();
        auto* subquery = dynamic_cast<TVRDExprNodeSubquery*>(Operand(1));
        if (subquery == nullptr) throw EVRDException(30117, "Unknown operator: '%s'", {OperatorName(Operator)});
        SetLogical(Value, subquery->CompareQuantified(Operator, Quantifier, left));
        return Value;
    }
    const TVRDVariant& left = Operand(0)->GetValue();
    const TVRDVariant& right = Operand(1)->GetValue();
    const bool sqlMode = SqlNullMode != 0;
    const uint8_t c = left.Compare(right, sqlMode, CaseInsensitive != 0, PartialCompare != 0);
    SetLogical(Value, Holds(Operator, c, sqlMode));
    return Value;
}

TVRDExprNodePtr TVRDExprNodeComparison::Clone() const {
    auto copy = std::make_unique<TVRDExprNodeComparison>(Operator, nullptr, nullptr);
    CopyBaseInto(*copy);
    copy->SqlNullMode = SqlNullMode;
    copy->Quantifier = Quantifier;
    return copy;
}

// ---------------------------------------------------------------- Boolean

TVRDExprNodePtr TVRDExprNodeBoolean::Clone() const {
    auto copy = std::make_unique<TVRDExprNodeBoolean>(Operator);
    CopyBaseInto(*copy);
    copy->EscapeText = EscapeText;
    return copy;
}

TVRDVariant& TVRDExprNodeBoolean::GetValue() {
    SetResult(Value, Evaluate(Operator));
    return Value;
}

int TVRDExprNodeBoolean::Evaluate(uint8_t op) {
    switch (op) {
        case kOpNot: {
            const TVRDVariant& v = Operand(0)->GetValue();
            if (v.IsNull()) return kNull;
            return TruthOf(v) ? kFalse : kTrue;
        }
        case kOpAnd: {
            int result = kTrue;
            for (auto& o : Operands) {
                const TVRDVariant& v = o->GetValue();
                if (v.IsNull())
                    result = kNull;
                else if (!TruthOf(v))
                    return kFalse;
            }
            return result;
        }
        case kOpOr: {
            int result = kFalse;
            for (auto& o : Operands) {
                const TVRDVariant& v = o->GetValue();
                if (v.IsNull())
                    result = kNull;
                else if (TruthOf(v))
                    return kTrue;
            }
            return result;
        }
        case kOpIn: {
            const TVRDVariant& v = Operand(0)->GetValue();
            if (OperandCount() == 2) {
                if (auto* subquery = dynamic_cast<TVRDExprNodeSubquery*>(Operand(1)))
                    return subquery->Contains(v) ? kTrue : kFalse;
            }
            if (v.IsNull()) return kNull;
            for (size_t i = 1; i < OperandCount(); ++i)
                if (CompareRaw(v, Operand(i)->GetValue()) == 0) return kTrue;
            return kFalse;
        }
        case kOpNotIn: return Negated(Evaluate(kOpIn));
        case kOpExists: {
            auto* subquery = dynamic_cast<TVRDExprNodeSubquery*>(Operand(0));
            if (subquery == nullptr) break;
            return subquery->HasRows() ? kTrue : kFalse;
        }
        case kOpBetween: {
            const TVRDVariant& v = Operand(0)->GetValue();
            const TVRDVariant& low = Operand(1)->GetValue();
            const TVRDVariant& high = Operand(2)->GetValue();
            if (v.IsNull() || low.IsNull() || high.IsNull()) return kNull;
            const uint8_t aboveLow = CompareRaw(v, low);
            if (aboveLow != 0 && aboveLow != 2) return kFalse;
            const uint8_t belowHigh = CompareRaw(v, high);
            return belowHigh == 0 || belowHigh == 1 ? kTrue : kFalse;
        }
        case kOpNotBetween: return Negated(Evaluate(kOpBetween));
        case kOpLike: return Like();
        case kOpNotLike: return Negated(Like());
        case kOpIsNull: return Operand(0)->GetValue().IsNull() ? kTrue : kFalse;
        case kOpIsNotNull: return Operand(0)->GetValue().IsNull() ? kFalse : kTrue;
        default: break;
    }
    throw EVRDException(30116, "Unknown operator: '%s'", {OperatorName(op)});
}

int TVRDExprNodeBoolean::Like() {
    const TVRDVariant& value = Operand(0)->GetValue();
    const TVRDVariant& pattern = Operand(1)->GetValue();
    if (pattern.IsNull()) return kNull;
    // A null value is matched as the empty text of the pattern's type.
    const B valueType = value.IsNull() ? pattern.BaseType() : value.BaseType();
    const B common = ResultBaseType(valueType, pattern.BaseType(), false);
    if (!IsStringBaseType(common)) throw EVRDException(30120, "Not string argument in function '%s'", {"LIKE"});
    const bool escapeUsed = !EscapeText.empty();
    const bool nocase = CaseInsensitive != 0;
    if (IsWideBaseType(common)) {
        const char16_t escape = escapeUsed ? rtl::AnsiToWide(EscapeText).front() : u'\0';
        const std::u16string text = value.IsNull() ? std::u16string() : value.GetAsWideString();
        return WideLikeMatch(text, pattern.GetAsWideString(), escapeUsed, escape, nocase) ? kTrue : kFalse;
    }
    const char escape = escapeUsed ? EscapeText.front() : '\0';
    const std::string text = value.IsNull() ? std::string() : value.GetAsString();
    return LikeMatch(text, pattern.GetAsString(), escapeUsed, escape, nocase) ? kTrue : kFalse;
}

}  // namespace vrd
