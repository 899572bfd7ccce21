/*
 * Evaluates the arithmetic, CAST, CASE and COALESCE nodes of an expression tree. GetValue pulls
 * values from the operand nodes, works in the node's own Value and returns a reference to it, so
 * the next evaluation of that node overwrites the result. Sums, products and negations try a
 * shortcut for INTEGER and FLOAT first and leave the rest to the variant's general operations.
 * GetDataType and GetDataSize describe the result without computing it, though sizing a CASE or
 * COALESCE may insert casts into the tree. Operands owns the child nodes; the other node pointers
 * only name entries in it and must be updated whenever an operand is replaced or cloned.
 */
#include "engine/core/expr/expr_arith.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/base/exception.h"
#include "engine/core/values/decimal_rounding.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/random.h"

namespace vrd {

namespace {

using B = vrd::BaseType;

// Reserved-word numbers of the rounding-mode keywords HALFEVEN ... RNDUP,
// in the order of the modes 1 to 9.
constexpr int32_t kFirstRoundingModeWord = 283;

// Stores a real result as FLOAT, never a NaN or an infinity.
void StoreFloat(TVRDVariant& value, long double r) {
    if (std::isnan(r)) throw rtl::EInvalidOp();
    // A long double can hold finite values that a double cannot: 1e200 squared is 1e400, which
    // isinf does not catch. The comparison with DBL_MAX stops it before the narrowing cast.
    if (std::isinf(r) || std::fabs(r) > DBL_MAX) throw rtl::EOverflow();
    SetFloat(value, static_cast<double>(r));
}

// A whole real stored as INTEGER; one outside its range is the platform's
// integer overflow, not a wrap.
void StoreWhole(TVRDVariant& value, long double whole) {
    // The range test is written as a negation so that a NaN, which fails both comparisons, also
    // ends in the overflow error instead of reaching the cast.
    if (!(whole >= std::numeric_limits<int32_t>::min() && whole <= std::numeric_limits<int32_t>::max()))
        throw rtl::EIntOverflow();
    SetInteger(value, static_cast<int32_t>(whole));
}

// To the nearest whole number, halves to the even neighbour, done here
// rather than through the floating-point rounding mode.
long double RoundHalfEven(long double x) {
    long double whole = std::floor(x);
    const long double fraction = x - whole;
    // Because floor rounds downwards, the fraction is never negative and one rule serves both
    // signs. 2.5 gives whole 2, which is even, and stays 2; 3.5 gives whole 3, which is odd, and
    // becomes 4; -2.5 gives whole -3 with fraction 0.5, and becomes -2.
    if (fraction > 0.5L || (fraction == 0.5L && std::fmod(whole, 2.0L) != 0)) whole += 1;
    return whole;
}

// A non-null INTEGER or FLOAT read as a real, as the variant reads it.
bool ReadIntegerOrFloat(const TVRDVariant& v, double& out) {
    if (v.IsNull()) return false;
    // The size is checked along with the type so that memcpy never reads past a block of another
    // length. Every 32-bit integer fits a double exactly, so widening the INTEGER below loses
    // nothing.
    if (v.BaseType() == B::Float && v.Size() == sizeof(double)) {
        std::memcpy(&out, v.Data(), sizeof(double));
        return true;
    }
    if (v.BaseType() == B::Integer && v.Size() == sizeof(int32_t)) {
        int32_t i;
        std::memcpy(&i, v.Data(), sizeof i);
        out = i;
        return true;
    }
    return false;
}

// The sum or product of two non-null values of the types most arithmetic
// meets, INTEGER and FLOAT, computed into self's own block exactly as
// TVRDVariant::Add and Multiply compute it: two INTEGERs in 32 bits, else in
// 80 bits stored as FLOAT. False, with self unchanged, for anything else and
// for every result those raise an error for (integer overflow, a real
// beyond FLOAT or without a value): the caller then runs the general
// operation, which raises it.
bool CombineInPlace(TVRDVariant& self, const TVRDVariant& other, bool multiply) {
    // A variant whose data is referenced does not hold it in a block of its own, so writing the
    // result through Data() would change the storage it refers to.
    if (self.DataReferenced()) return false;
    const B left = self.BaseType(), right = other.BaseType();
    if (left == B::Integer && right == B::Integer) {
        if (self.IsNull() || other.IsNull() || self.Size() != 4 || other.Size() != 4) return false;
        int32_t a, b, r;
        std::memcpy(&a, self.Data(), sizeof a);
        std::memcpy(&b, other.Data(), sizeof b);
        // The built-ins report overflow instead of wrapping. 2147483647 + 1 returns false here
        // before self is written, so the general operation still finds the original left operand.
        if (multiply ? __builtin_mul_overflow(a, b, &r) : __builtin_add_overflow(a, b, &r)) return false;
        std::memcpy(self.Data(), &r, sizeof r);
        return true;
    }
    // At least one side must be FLOAT from here on; ReadIntegerOrFloat then turns away nulls and a
    // partner of any type other than INTEGER or FLOAT.
    if (left != B::Float && right != B::Float) return false;
    double a, b;
    if (!ReadIntegerOrFloat(self, a) || !ReadIntegerOrFloat(other, b)) return false;
    const long double r = multiply ? static_cast<long double>(a) * b : static_cast<long double>(a) + b;
    if (!std::isfinite(r) || std::fabs(r) > DBL_MAX) return false;
    const double stored = static_cast<double>(r);
    // A FLOAT self already has an eight-byte block that can be overwritten. An INTEGER self has
    // only four bytes, so SetFloat must change its type as well: 3 + 0.5 turns INTEGER 3 into
    // FLOAT 3.5.
    if (left == B::Float)
        std::memcpy(self.Data(), &stored, sizeof stored);
    else
        SetFloat(self, stored);
    return true;
}

// Negation of a non-null INTEGER or FLOAT in self's own block; false for
// anything else and for the lowest INTEGER (which the general negation
// refuses).
bool NegateInPlace(TVRDVariant& self) {
    if (self.IsNull() || self.DataReferenced()) return false;
    if (self.BaseType() == B::Float && self.Size() == sizeof(double)) {
        double v;
        std::memcpy(&v, self.Data(), sizeof v);
        v = -v;
        std::memcpy(self.Data(), &v, sizeof v);
        return true;
    }
    if (self.BaseType() == B::Integer && self.Size() == sizeof(int32_t)) {
        int32_t v;
        std::memcpy(&v, self.Data(), sizeof v);
        // The lowest INTEGER, -2147483648, has no positive counterpart in 32 bits, so negating it
        // would overflow.
        if (v == std::numeric_limits<int32_t>::min()) return false;
        v = -v;
        std::memcpy(self.Data(), &v, sizeof v);
        return true;
    }
    return false;
}

// Strings and types without a sign report false. ABS relies on this: a string falls past the
// negation into its own branch, where it is read as a real.
bool IsNegative(const TVRDVariant& v) {
    switch (v.BaseType()) {
        case B::ShortInt:
        case B::SmallInt:
        case B::Integer:
        case B::LargeInt: return v.GetAsLargeInt() < 0;
        case B::Single:
        case B::Float:
        case B::Extended:
        case B::Currency: return v.GetAsExtended() < 0;
        default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------- arithmetic

TVRDExprNodePtr TVRDExprNodeArithmetic::Clone() const {
    auto copy = std::make_unique<TVRDExprNodeArithmetic>(Operator);
    CopyBaseInto(*copy);
    return copy;
}

TVRDVariant& TVRDExprNodeArithmetic::GetValue() {
    switch (Operator) {
        case kOpSum:
            Value.Assign(Operand(0)->GetValue(), true);
            for (size_t i = 1; i < OperandCount(); ++i) {
                const TVRDVariant& term = Operand(i)->GetValue();
                if (!CombineInPlace(Value, term, false)) Value.Add(term);
            }
            return Value;
        case kOpNegate:
            Value.Assign(Operand(0)->GetValue(), true);
            if (!NegateInPlace(Value)) Value.Negate();
            return Value;
        case kOpMultiply:
            Value.Assign(Operand(0)->GetValue(), true);
            for (size_t i = 1; i < OperandCount(); ++i) {
                const TVRDVariant& factor = Operand(i)->GetValue();
                if (!CombineInPlace(Value, factor, true)) Value.Multiply(factor);
            }
            return Value;
        case kOpDivide:
            Value.Assign(Operand(0)->GetValue(), true);
            Value.Divide(Operand(1)->GetValue());
            return Value;
        default: break;
    }
    // The mathematical functions are recognised by their operator lying between kOpAbs and
    // kOpSqrt. A new function needs a number in that range and a case in MathFunction, and
    // GetDataType reports FLOAT for it unless it is listed there.
    if (Operator < kOpAbs || Operator > kOpSqrt)
        throw EVRDException(30121, "Unknown operator: '%s'", {OperatorName(Operator)});
    MathFunction();
    return Value;
}

// Works in two stages. The first switch handles functions that need the operand as it is, keeping
// its type or reading it in their own way; the rest share one conversion to long double and store
// through StoreFloat, StoreWhole or SetInteger.
void TVRDExprNodeArithmetic::MathFunction() {
    const TVRDVariant& operand = Operand(0)->GetValue();
    switch (Operator) {
        case kOpAbs:
            Value.Assign(operand, true);
            if (operand.IsNull()) return;
            if (IsNegative(operand)) {
                Value.Negate();
            } else if (operand.IsString()) {
                // Value becomes FLOAT here, so the string '-2.5' yields the number 2.5 and not a
                // string.
                StoreFloat(Value, std::fabs(operand.GetAsExtended()));
            }
            return;
        case kOpSqr:
            Value.Assign(operand, true);
            // Multiplying by the operand itself keeps the variant's own type rules, so the result
            // is not forced to FLOAT as it is for POWER.
            Value.Multiply(operand);
            return;
        case kOpRand: SetInteger(Value, rtl::Random(ReadInt32(operand))); return;
        case kOpRound: Round(); return;
        default: break;
    }
    const long double x = operand.GetAsExtended();
    switch (Operator) {
        case kOpAcos:
            if (x < -1 || x > 1) throw rtl::EInvalidOp();
            StoreFloat(Value, std::acos(x));
            return;
        case kOpAsin:
            if (x < -1 || x > 1) throw rtl::EInvalidOp();
            StoreFloat(Value, std::asin(x));
            return;
        case kOpAtan: StoreFloat(Value, std::atan2(x, 1.0L)); return;
        case kOpCeil: StoreWhole(Value, std::ceil(x)); return;
        case kOpCos: StoreFloat(Value, std::cos(x)); return;
        case kOpExp: StoreFloat(Value, std::exp(x)); return;
        case kOpFloor: StoreWhole(Value, std::floor(x)); return;
        case kOpLog:
            // Zero is tested before the logarithm is taken, because log(0) is minus infinity and
            // StoreFloat would report it as an overflow instead of a division by zero.
            if (x == 0) throw rtl::EZeroDivide();
            if (x < 0) throw rtl::EInvalidOp();
            StoreFloat(Value, std::log(x));
            return;
        case kOpPower: {
            const long double y = Operand(1)->GetValue().GetAsExtended();
            // Zero to a negative power would give an infinity and be reported as overflow. A
            // negative base with a fractional exponent, such as -8 to the power 0.5, needs no
            // test: pow returns NaN and StoreFloat raises the invalid operation.
            if (x == 0 && y < 0) throw rtl::EZeroDivide();
            StoreFloat(Value, std::pow(x, y));
            return;
        }
        case kOpSign: SetInteger(Value, x < 0 ? -1 : x > 0 ? 1 : 0); return;
        case kOpSin: StoreFloat(Value, std::sin(x)); return;
        case kOpSqrt:
            if (x < 0) throw rtl::EInvalidOp();
            StoreFloat(Value, std::sqrt(x));
            return;
        default: throw EVRDException(30121, "Unknown operator: '%s'", {OperatorName(Operator)});
    }
}

// With one operand the result is a whole INTEGER, rounded half to even. With a digit count it
// stays FLOAT, even for zero digits; GetDataType makes the same distinction by operand count.
void TVRDExprNodeArithmetic::Round() {
    const double x = Operand(0)->GetValue().GetAsDouble();
    if (OperandCount() == 1) {
        StoreWhole(Value, RoundHalfEven(RoundDecimalDefault(x, 0, kRoundHalfEven)));
        return;
    }
    const int32_t digits = ReadInt32(Operand(1)->GetValue());
    uint8_t mode = kRoundHalfEven;
    if (OperandCount() > 2) {
        const int32_t word = ReadInt32(Operand(2)->GetValue());
        // The third operand carries a reserved-word number, and the bounds limit it to the
        // rounding keywords. Word 283 becomes mode 1 and word 285 mode 3, so the words and the
        // modes must stay consecutive and in the same order.
        if (word < kFirstRoundingModeWord || word > kFirstRoundingModeWord + kRoundRndUp - 1)
            throw EVRDException(30121, "Unknown operator: '%s'", {OperatorName(Operator)});
        mode = static_cast<uint8_t>(word - kFirstRoundingModeWord + 1);
    }
    StoreFloat(Value, RoundDecimalDefault(x, digits, mode));
}

// The types stated here have to match what GetValue stores: functions ending in StoreWhole or
// SetInteger are INTEGER, those ending in StoreFloat are FLOAT.
DataType TVRDExprNodeArithmetic::GetDataType() {
    switch (Operator) {
        case kOpSum:
        case kOpNegate:
        case kOpMultiply:
        case kOpDivide: return TVRDExprNode::GetDataType();
        case kOpAbs:
        case kOpSqr: return Operand(0)->GetDataType();
        case kOpCeil:
        case kOpFloor:
        case kOpRand:
        case kOpSign: return DataType::Integer;
        case kOpRound: return OperandCount() == 1 ? DataType::Integer : DataType::Float;
        default:
            if (Operator >= kOpAbs && Operator <= kOpSqrt) return DataType::Float;
            throw EVRDException(30121, "Unknown operator: '%s'", {OperatorName(Operator)});
    }
}

// ---------------------------------------------------------------- CAST

TVRDExprNodeCast::TVRDExprNodeCast(vrd::DataType targetType, TVRDExprNodePtr value, TVRDExprNodePtr sizeExpression)
    : TVRDExprNode(kOpCast), TargetType(targetType) {
    AddOperand(std::move(value));
    // The value is added first, so the size, when present, is operand 1. Clone depends on that
    // position.
    if (sizeExpression) SizeExpression = AddOperand(std::move(sizeExpression));
}

TVRDExprNodePtr TVRDExprNodeCast::Clone() const {
    auto copy = std::make_unique<TVRDExprNodeCast>(TargetType, nullptr, nullptr);
    CopyBaseInto(*copy);
    // SizeExpression is a bare pointer into Operands. It has to be set to the copy's own operand,
    // or the copy would evaluate a node that belongs to the original.
    if (SizeExpression != nullptr) copy->SizeExpression = copy->Operands[1].get();
    return copy;
}

// Converts first and truncates afterwards, so the limit applies to the converted text: 12345 cast
// to a string of size 3 gives '123'. For other target types, and for null, the size expression is
// not evaluated at all.
TVRDVariant& TVRDExprNodeCast::GetValue() {
    Value.Assign(Operand(0)->GetValue(), true);
    Value.ConvertTo(DataTypeToBaseType(TargetType));
    if (!IsStringDataType(TargetType) || Value.IsNull()) return Value;
    // A negative size counts as zero and gives an empty string. Without the lower bound, the
    // conversion to size_t would turn it into a huge limit and nothing would be cut.
    const int32_t limit = std::max(SizeExpression != nullptr ? ReadInt32(SizeExpression->GetValue()) : 4096, 0);
    if (TargetType == DataType::WideChar || TargetType == DataType::WideString) {
        std::u16string text = Value.GetAsWideString();
        if (text.size() <= static_cast<size_t>(limit)) return Value;
        text.resize(static_cast<size_t>(limit));
        Value.Clear(Value.BaseType());
        Value.SetAsWideString(text);
    } else {
        std::string text = Value.GetAsString();
        if (text.size() <= static_cast<size_t>(limit)) return Value;
        text.resize(static_cast<size_t>(limit));
        Value.Clear(Value.BaseType());
        Value.SetAsString(text);
    }
    return Value;
}

// An explicit size wins. Otherwise a string target takes the size of a sized operand, or a width
// wide enough for the source type written as text: 11 for INTEGER, since -2147483648 has eleven
// characters, and 5 for WORD, since 65535 has five. Targets that are not strings report 0.
int32_t TVRDExprNodeCast::GetDataSize() {
    if (SizeExpression != nullptr) return ReadInt32(SizeExpression->GetValue());
    if (!IsStringDataType(TargetType)) return 0;
    using D = vrd::DataType;
    const D type = Operand(0)->GetDataType();
    switch (type) {
        case D::Char:
        case D::String:
        case D::WideChar:
        case D::WideString:
        case D::Bytes:
        case D::VarBytes:
        case D::Blob:
        case D::Graphic: return Operand(0)->GetDataSize();
        case D::ShortInt:
        case D::AutoIncShortInt: return 4;
        case D::SmallInt:
        case D::AutoIncSmallInt: return 6;
        case D::Integer:
        case D::AutoInc:
        case D::AutoIncInteger: return 11;
        case D::LargeInt:
        case D::AutoIncLargeInt: return 20;
        case D::Byte:
        case D::AutoIncByte: return 3;
        case D::Word:
        case D::AutoIncWord: return 5;
        case D::Cardinal:
        case D::AutoIncCardinal: return 10;
        case D::Single:
        case D::Float:
        case D::Extended: return 26;
        case D::Logical: return 5;
        case D::Currency: return 21;
        case D::Date:
        case D::Time:
        case D::DateTime:
        case D::TimeStamp: return 26;
        case D::Memo:
        case D::FormattedMemo:
        case D::WideMemo: return 4096;
        case D::Guid: return 38;
        default: throw EVRDException(30466, "Unsupported data type '%s'", {DataTypeToName(type)});
    }
}

// The old operand moves into the new cast and stays alive there, but is no longer a direct operand
// of the node. A caller that keeps its own pointer to it must replace that pointer with the
// returned one.
TVRDExprNode* WrapOperandInCast(TVRDExprNode& node, size_t i, DataType type) {
    TVRDExprNodePtr inner = std::move(node.Operands[i]);
    node.Operands[i] = std::make_unique<TVRDExprNodeCast>(type, std::move(inner), nullptr);
    return node.Operands[i].get();
}

// ---------------------------------------------------------------- CASE and COALESCE

void TVRDExprNodeCase::SetInput(TVRDExprNodePtr input) { InputExpression = AddOperand(std::move(input)); }

// Both lists grow together, so a WHEN and its THEN share an index; GetValue picks the THEN by the
// position of the matching WHEN.
void TVRDExprNodeCase::AddWhenThen(TVRDExprNodePtr when, TVRDExprNodePtr then) {
    WhenList.push_back(AddOperand(std::move(when)));
    ThenList.push_back(AddOperand(std::move(then)));
}

void TVRDExprNodeCase::SetElse(TVRDExprNodePtr otherwise) { ElseExpression = AddOperand(std::move(otherwise)); }

void TVRDExprNodeCase::AddArgument(TVRDExprNodePtr argument) {
    // A single argument turns the whole node into a COALESCE, after which evaluation, typing and
    // sizing look at Arguments and ignore the CASE parts.
    IsCoalesce = 1;
    Arguments.push_back(AddOperand(std::move(argument)));
}

TVRDExprNodePtr TVRDExprNodeCase::Clone() const {
    auto copy = std::make_unique<TVRDExprNodeCase>();
    // The copy's operands must exist before remap runs, because it finds a node by its position in
    // Operands and returns the copy's operand at that same position.
    CopyBaseInto(*copy);
    copy->IsCoalesce = IsCoalesce;
    // The lists name operands: the copy's lists name the copy's operands at
    // the same positions.
    auto remap = [&](const TVRDExprNode* node) -> TVRDExprNode* {
        if (node == nullptr) return nullptr;
        for (size_t i = 0; i < Operands.size(); ++i)
            if (Operands[i].get() == node) return copy->Operands[i].get();
        return nullptr;
    };
    copy->InputExpression = remap(InputExpression);
    copy->ElseExpression = remap(ElseExpression);
    for (const TVRDExprNode* n : WhenList) copy->WhenList.push_back(remap(n));
    for (const TVRDExprNode* n : ThenList) copy->ThenList.push_back(remap(n));
    for (const TVRDExprNode* n : Arguments) copy->Arguments.push_back(remap(n));
    return copy;
}

// Without an ELSE the result is null but still typed. A type left in Value by an earlier
// evaluation is reused, so the result types are only folded together when Value has none yet.
void TVRDExprNodeCase::SetNoMatch() {
    if (ElseExpression != nullptr) {
        Value.Assign(ElseExpression->GetValue(), true);
        return;
    }
    // Null of the type the results share.
    Value.Clear(Value.BaseType() != B::None ? Value.BaseType() : DataTypeToBaseType(GetDataType()));
}

// Evaluation stops at the first match, or at the first argument that is not null. Later branches
// are not evaluated, so an error such as a division by zero in one of them is not raised.
TVRDVariant& TVRDExprNodeCase::GetValue() {
    if (IsCoalesce != 0) {
        Value.Clear(Value.BaseType());
        for (TVRDExprNode* argument : Arguments) {
            Value.Assign(argument->GetValue(), true);
            if (!Value.IsNull()) break;
        }
        return Value;
    }
    if (InputExpression != nullptr) {
        // The input is evaluated once and held by reference while each WHEN is compared with it.
        const TVRDVariant& input = InputExpression->GetValue();
        for (size_t i = 0; i < WhenList.size(); ++i) {
            if (input.Compare(WhenList[i]->GetValue(), false, true, false) == 0) {
                Value.Assign(ThenList[i]->GetValue(), true);
                return Value;
            }
        }
    } else {
        for (size_t i = 0; i < WhenList.size(); ++i) {
            // Only a definite true selects the branch; any other truth value moves on to the next
            // WHEN.
            if (WhenList[i]->Truth() == kTruthTrue) {
                Value.Assign(ThenList[i]->GetValue(), true);
                return Value;
            }
        }
    }
    SetNoMatch();
    return Value;
}

DataType TVRDExprNodeCase::GetDataType() {
    DataType type = DataType::None;
    // The first type is taken as it is, since folding it with the initial None would bring a type
    // into the result that no branch has. With nothing to fold, the answer stays None.
    bool first = true;
    auto fold = [&](TVRDExprNode* node) {
        const DataType t = node->GetDataType();
        type = first ? t : CommonDataType(type, t);
        first = false;
    };
    if (IsCoalesce != 0) {
        for (TVRDExprNode* argument : Arguments) fold(argument);
        return type;
    }
    for (TVRDExprNode* then : ThenList) fold(then);
    if (ElseExpression != nullptr) fold(ElseExpression);
    return type;
}

TVRDExprNode* TVRDExprNodeCase::WrapInCast(TVRDExprNode* node, DataType type) {
    for (size_t i = 0; i < Operands.size(); ++i)
        if (Operands[i].get() == node) return WrapOperandInCast(*this, i, type);
    return node;
}

// Changes the tree as well as measuring it. Results whose type differs from the common one are
// wrapped in a cast, and only then are sizes taken, so they are measured in the common type: with
// a string of size 5 and an INTEGER cast to string, the answer is 11.
int32_t TVRDExprNodeCase::GetDataSize() {
    const DataType type = GetDataType();
    auto unify = [&](TVRDExprNode*& node) {
        // Nodes that are already casts are left alone, so repeated calls do not stack one cast on
        // another. The node is taken by reference so that the list entry follows the replacement;
        // an old pointer would no longer be found in Operands, and Clone would map it to null.
        if (node->GetDataType() != type && dynamic_cast<TVRDExprNodeCast*>(node) == nullptr)
            node = WrapInCast(node, type);
    };
    std::vector<TVRDExprNode*>& results = IsCoalesce != 0 ? Arguments : ThenList;
    for (TVRDExprNode*& node : results) unify(node);
    if (IsCoalesce == 0 && ElseExpression != nullptr) unify(ElseExpression);
    int32_t size = 0;
    for (TVRDExprNode* node : results) size = std::max(size, node->GetDataSize());
    if (IsCoalesce == 0 && ElseExpression != nullptr) size = std::max(size, ElseExpression->GetDataSize());
    return size;
}

}  // namespace vrd
