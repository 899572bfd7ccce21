#include "engine/core/expr/expr_logic.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <typeinfo>

#include "engine/core/base/data_types.h"
#include "engine/core/base/exception.h"
#include "engine/core/base/raw_values.h"
#include "engine/core/expr/expr_query.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/values/wide_text.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/collation.h"

namespace vrd {

namespace {

using B = vrd::BaseType;

constexpr int kFalse = kTruthFalse, kTrue = kTruthTrue, kNull = kTruthNull;

// How a field is compared in place with a constant of its own base type.
enum : uint8_t {
    kInPlaceNone = 0,
    kInPlaceInt32 = 1,   // INTEGER, DATE, TIME
    kInPlaceInt64 = 2,   // LARGEINT
    kInPlaceDouble = 3,  // FLOAT, CURRENCY
    kInPlaceText = 4,    // CHAR, STRING: the text up to its terminator
    kInPlaceRaw = 5,     // any other type of fixed size: CompareValues on the bytes
};

// strnlen, without a call for the short texts of most comparisons.
inline size_t BoundedLength(const char* text, size_t limit) {
    if (limit > 16) return strnlen(text, limit);
    size_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

inline bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k] != b[k]) return false;
    return true;
}

void SetResult(TVRDVariant& value, int result) {
    if (result == kNull) {
        if (value.BaseType() != B::Logical) value.Clear(B::Logical);
        value.SetNull();
    } else {
        SetLogical(value, result == kTrue);
    }
}

int Negated(int result) { return result == kNull ? kNull : result == kTrue ? kFalse : kTrue; }

// Whether a node's value is null. A field read from a record buffer is told
// by its null flag and, for a text, by its first character (the field node
// gives the empty text as null), without building its value: a filter such
// as "column IS NULL" asks it of every record of a scan. Every other node,
// and a field whose emptiness only its value tells, through its value.
bool ValueIsNull(TVRDExprNode& node) {
    const TVRDExprNodeField* field = node.AsFieldNode();
    if (field == nullptr || field->RecordBuffer == nullptr) return node.GetValue().IsNull();
    if (IsFieldNull(field->RecordBuffer, field->FieldNo)) return true;
    const uint8_t* p = field->RecordBuffer + field->Offset;
    const int32_t size = field->ValueSize();
    switch (field->BaseType) {
        case B::Char:
        case B::String: return size < 2 || p[0] == 0;
        case B::WideChar:
        case B::WideString: return size / 2 - 1 <= 0 || (p[0] == 0 && p[1] == 0);
        case B::Memo:
        case B::WideMemo:
        case B::Bytes:
        case B::VarBytes: return node.GetValue().IsNull();
        default: return size > 0 ? false : node.GetValue().IsNull();
    }
}

}  // namespace

bool NullTestOf(TVRDExprNode& node, const uint8_t* recordBuffer, TVRDNullTest& test) {
    if (typeid(node) != typeid(TVRDExprNodeBoolean) || node.OperandCount() != 1) return false;
    if (node.Operator != kOpIsNull && node.Operator != kOpIsNotNull) return false;
    const TVRDExprNodeField* field = node.Operand(0)->AsFieldNode();
    if (field == nullptr || field->RecordBuffer == nullptr || field->RecordBuffer != recordBuffer) return false;
    // The cases in which ValueIsNull reads the flag and the bytes alone.
    const int32_t size = field->ValueSize();
    switch (field->BaseType) {
        case B::Char:
        case B::String:
            if (size < 2) return false;
            test.CharBytes = 1;
            break;
        case B::WideChar:
        case B::WideString:
            if (size / 2 - 1 <= 0) return false;
            test.CharBytes = 2;
            break;
        case B::Memo:
        case B::WideMemo:
        case B::Bytes:
        case B::VarBytes: return false;
        default:
            if (size <= 0) return false;
            test.CharBytes = 0;
            break;
    }
    test.FieldNo = field->FieldNo;
    test.Offset = field->Offset;
    test.Null = node.Operator == kOpIsNull;
    return true;
}

namespace {

// A LOGICAL value beside a number. The common type of the two would be the
// number's, with true read as 1; but the application's SQL compares its
// LOGICAL columns with -1 and 0 as well as with TRUE and FALSE (true is -1
// in the engine's own bytes), so such a pair compares by truth: any number
// but 0 is true, false sorts before true.
inline bool ComparedByTruth(B a, B b) {
    return (a == B::Logical && IsNumericBaseType(b)) || (b == B::Logical && IsNumericBaseType(a));
}

// Compare with the raw null results, a LOGICAL beside a number by truth.
uint8_t CompareValuesOf(const TVRDVariant& a, const TVRDVariant& b, bool caseInsensitive, bool partial) {
    if (ComparedByTruth(a.BaseType(), b.BaseType()) && !a.IsNull() && !b.IsNull())
        return OrderOf(a.GetAsBoolean(), b.GetAsBoolean());
    return a.Compare(b, true, caseInsensitive, partial);
}

// Compared in raw mode, case-insensitively, on the whole length (IN and
// BETWEEN).
uint8_t CompareRaw(const TVRDVariant& a, const TVRDVariant& b) { return CompareValuesOf(a, b, true, false); }

}  // namespace

// ---------------------------------------------------------------- comparison

TVRDExprNodeComparison::TVRDExprNodeComparison(uint8_t op, TVRDExprNodePtr left, TVRDExprNodePtr right)
    : TVRDExprNode(op) {
    AddOperand(std::move(left));
    AddOperand(std::move(right));
    Value.Clear(B::Logical);
}

namespace {

[[noreturn]] void UnknownComparison(uint8_t op) {
    throw EVRDException(30117, "Unknown operator: '%s'", {OperatorName(op)});
}

// Holds, inlined where every record is compared.
inline bool Satisfies(uint8_t op, uint8_t c, bool sqlNullMode) {
    switch (op) {
        case kOpEqual: return c == 0;
        case kOpNotEqual: return sqlNullMode ? (c == 1 || c == 2) : c != 0;
        case kOpGreater: return c == 2;
        case kOpLess: return c == 1;
        case kOpGreaterOrEqual: return c == 0 || c == 2;
        case kOpLessOrEqual: return c == 0 || c == 1;
        default: UnknownComparison(op);
    }
}

}  // namespace

bool TVRDExprNodeComparison::Holds(uint8_t op, uint8_t c, bool sqlNullMode) { return Satisfies(op, c, sqlNullMode); }

namespace {

// The node's answer for raw comparison result c (0..5) in its null mode.
inline bool Decides(uint8_t op, uint8_t c, bool sqlNullMode) {
    if (!sqlNullMode) {
        // Ordering mode: null sorts first and equals null.
        if (c == 3)
            c = 1;
        else if (c == 4)
            c = 2;
        else if (c == 5)
            c = 0;
    }
    return Satisfies(op, c, sqlNullMode);
}

}  // namespace

void TVRDExprNodeComparison::Prepare() {
    inPlaceKind_ = kInPlaceNone;
    TVRDExprNodeField* field = nullptr;
    TVRDExprNodeConst* constant = nullptr;
    for (auto& o : Operands) {
        if (!o) continue;
        if (auto* f = o->AsFieldNode()) field = f;
        if (auto* c = o->AsConstNode()) constant = c;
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
    // Compared by truth at every evaluation, the constant as it is.
    if (ComparedByTruth(field->BaseType, constant->Value.BaseType())) return;
    const bool fieldLeft = Operand(0) == field;
    const B constantType = constant->Value.BaseType();
    const B common = fieldLeft ? ResultBaseType(field->BaseType, constantType, true)
                               : ResultBaseType(constantType, field->BaseType, true);
    if (common != B::None && common != constantType && !IsBlobBaseType(field->BaseType)) {
        try {
            TVRDVariant converted;
            converted.Assign(constant->Value, true);
            converted.ConvertTo(common);
            constant->Value.Assign(converted, true);
        } catch (const rtl::Exception&) {
        }
    }
    ChooseInPlaceCompare(field, constant);
}

void TVRDExprNodeComparison::ChooseInPlaceCompare(TVRDExprNodeField* field, TVRDExprNodeConst* constant) {
    const B type = field->BaseType;
    // A field bound to a cursor stands at its offset in whatever record
    // buffer it is given later (a scan binds its own buffer after Prepare);
    // every evaluation checks that it has one.
    if ((field->RecordBuffer == nullptr && field->Cursor == nullptr) || constant->Value.BaseType() != type ||
        IsBlobBaseType(type))
        return;
    const int32_t size = field->ValueSize();
    uint8_t kind = kInPlaceNone;
    switch (type) {
        case B::Integer:
        case B::Date:
        case B::Time: kind = size == 4 ? kInPlaceInt32 : kInPlaceRaw; break;
        case B::LargeInt: kind = size == 8 ? kInPlaceInt64 : kInPlaceRaw; break;
        case B::Float:
        case B::Currency: kind = size == 8 ? kInPlaceDouble : kInPlaceRaw; break;
        case B::Char:
        case B::String: kind = size >= 2 ? kInPlaceText : kInPlaceNone; break;
        case B::WideChar:
        case B::WideString:
        case B::None: break;
        default: kind = size > 0 ? kInPlaceRaw : kInPlaceNone; break;
    }
    if (kind == kInPlaceNone) return;
    inPlaceKind_ = kind;
    inPlaceFieldLeft_ = Operand(0) == field;
    inPlaceField_ = field;
    inPlaceConstant_ = constant;
}

bool TVRDExprNodeComparison::CompareInPlace(uint8_t& c) const {
    // Everything Prepare relied on is checked again: operands may have been
    // replaced, the field bound elsewhere, the constant given a new value.
    TVRDExprNodeField* field = inPlaceField_;
    const TVRDVariant& constant = inPlaceConstant_->Value;
    const TVRDExprNode* left = inPlaceFieldLeft_ ? static_cast<const TVRDExprNode*>(field) : inPlaceConstant_;
    const TVRDExprNode* right = inPlaceFieldLeft_ ? static_cast<const TVRDExprNode*>(inPlaceConstant_) : field;
    if (Operands[0].get() != left || Operands[1].get() != right) return false;
    const B type = field->BaseType;
    if (field->RecordBuffer == nullptr || constant.BaseType() != type || constant.IsNull()) return false;
    const int32_t size = field->ValueSize();
    const uint8_t* p = field->RecordBuffer + field->Offset;
    const uint8_t fieldNull = inPlaceFieldLeft_ ? 3 : 4;
    if (IsFieldNull(field->RecordBuffer, field->FieldNo)) {
        c = fieldNull;
        return true;
    }
    auto oriented = [&](auto fieldValue, auto constantValue) {
        return inPlaceFieldLeft_ ? OrderOf(fieldValue, constantValue) : OrderOf(constantValue, fieldValue);
    };
    switch (inPlaceKind_) {
        case kInPlaceInt32:
            if (size != 4 || constant.Size() != 4) return false;
            c = oriented(LoadRaw<int32_t>(p), LoadRaw<int32_t>(constant.Data()));
            return true;
        case kInPlaceInt64:
            if (size != 8 || constant.Size() != 8) return false;
            c = oriented(LoadRaw<int64_t>(p), LoadRaw<int64_t>(constant.Data()));
            return true;
        case kInPlaceDouble:
            if (size != 8 || constant.Size() != 8) return false;
            c = oriented(LoadRaw<double>(p), LoadRaw<double>(constant.Data()));
            return true;
        case kInPlaceText: {
            // The field's value is its text up to the terminator, and the
            // empty text is null.
            if (size < 2 || constant.Size() < 1) return false;
            const char* text = reinterpret_cast<const char*>(p);
            if (text[0] == 0) {
                c = fieldNull;
                return true;
            }
            // As CompareValues reads two texts: each within its size, and in
            // a partial comparison both cut to the right one's length (the
            // field's whole length when it is the right one).
            size_t limit = SIZE_MAX;
            if (PartialCompare != 0) {
                limit = inPlaceFieldLeft_ ? static_cast<size_t>(constant.Size() - 1)
                                          : BoundedLength(text, static_cast<size_t>(size - 1));
            }
            const char* constantText = static_cast<const char*>(constant.Data());
            const std::string_view fieldView(text, BoundedLength(text, std::min(static_cast<size_t>(size - 1), limit)));
            const std::string_view constantView(
                constantText, BoundedLength(constantText, std::min(static_cast<size_t>(constant.Size()), limit)));
            // Equal texts are equal at every level of the collation: the
            // common case of a matching prefix needs no collation at all.
            if (SameText(fieldView, constantView)) {
                c = 0;
                return true;
            }
            const bool nocase = CaseInsensitive != 0;
            const int sign = inPlaceFieldLeft_ ? rtl::CompareStringAnsiQuick(fieldView, constantView, nocase)
                                               : rtl::CompareStringAnsiQuick(constantView, fieldView, nocase);
            c = sign < 0 ? 1 : sign > 0 ? 2 : 0;
            return true;
        }
        case kInPlaceRaw: {
            const int32_t limit = PartialCompare == 0 ? -1 : inPlaceFieldLeft_ ? constant.GetStringLength() : -1;
            const bool nocase = CaseInsensitive != 0;
            c = inPlaceFieldLeft_ ? CompareValues(p, constant.Data(), type, type, false, false, limit, nocase,
                                                  kDefaultLocale, size, constant.Size())
                                  : CompareValues(constant.Data(), p, type, type, false, false, limit, nocase,
                                                  kDefaultLocale, constant.Size(), size);
            return true;
        }
        default: return false;
    }
}

int TVRDExprNodeComparison::Truth() {
    if (Quantifier != kQuantifierNone) {
        const TVRDVariant& left = Operand(0)->GetValue();
        auto* subquery = dynamic_cast<TVRDExprNodeSubquery*>(Operand(1));
        if (subquery == nullptr) throw EVRDException(30117, "Unknown operator: '%s'", {OperatorName(Operator)});
        return subquery->CompareQuantified(Operator, Quantifier, left) ? kTrue : kFalse;
    }
    uint8_t c;
    if (inPlaceKind_ == kInPlaceNone || !CompareInPlace(c)) {
        const TVRDVariant& left = Operand(0)->GetValue();
        const TVRDVariant& right = Operand(1)->GetValue();
        c = CompareValuesOf(left, right, CaseInsensitive != 0, PartialCompare != 0);
    }
    return Decides(Operator, c, SqlNullMode != 0) ? kTrue : kFalse;
}

bool TVRDExprNodeComparison::IntegerTest(const uint8_t* recordBuffer, TVRDIntegerTest& test) const {
    if (inPlaceKind_ != kInPlaceInt32 && inPlaceKind_ != kInPlaceInt64) return false;
    if (Quantifier != kQuantifierNone || OperandCount() != 2 || Operator < kOpEqual || Operator > kOpLessOrEqual)
        return false;
    // What CompareInPlace checks at every evaluation, checked once.
    const TVRDExprNodeField* field = inPlaceField_;
    const TVRDVariant& constant = inPlaceConstant_->Value;
    const TVRDExprNode* left = inPlaceFieldLeft_ ? static_cast<const TVRDExprNode*>(field) : inPlaceConstant_;
    const TVRDExprNode* right = inPlaceFieldLeft_ ? static_cast<const TVRDExprNode*>(inPlaceConstant_) : field;
    if (Operands[0].get() != left || Operands[1].get() != right) return false;
    if (recordBuffer == nullptr || field->RecordBuffer != recordBuffer || constant.BaseType() != field->BaseType ||
        constant.IsNull())
        return false;
    const int32_t bytes = inPlaceKind_ == kInPlaceInt32 ? 4 : 8;
    if (field->ValueSize() != bytes || constant.Size() != bytes) return false;
    test.FieldNo = field->FieldNo;
    test.Offset = field->Offset;
    test.Bytes = bytes;
    test.Constant = bytes == 4 ? LoadRaw<int32_t>(constant.Data()) : LoadRaw<int64_t>(constant.Data());
    // The raw results CompareInPlace gives for each place of the field.
    const bool sqlMode = SqlNullMode != 0;
    test.Below = Decides(Operator, inPlaceFieldLeft_ ? 1 : 2, sqlMode);
    test.Equal = Decides(Operator, 0, sqlMode);
    test.Above = Decides(Operator, inPlaceFieldLeft_ ? 2 : 1, sqlMode);
    test.WhenNull = Decides(Operator, inPlaceFieldLeft_ ? 3 : 4, sqlMode);
    return true;
}

TVRDVariant& TVRDExprNodeComparison::GetValue() {
    SetLogical(Value, Truth() == kTrue);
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
        case kOpNot: return Negated(Operand(0)->Truth());
        case kOpAnd: {
            int result = kTrue;
            for (auto& o : Operands) {
                const int t = o->Truth();
                if (t == kNull)
                    result = kNull;
                else if (t == kFalse)
                    return kFalse;
            }
            return result;
        }
        case kOpOr: {
            int result = kFalse;
            for (auto& o : Operands) {
                const int t = o->Truth();
                if (t == kNull)
                    result = kNull;
                else if (t == kTrue)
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
        case kOpIsNull: return ValueIsNull(*Operand(0)) ? kTrue : kFalse;
        case kOpIsNotNull: return ValueIsNull(*Operand(0)) ? kFalse : kTrue;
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
