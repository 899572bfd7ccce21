// Arithmetic on typed values, in place: the left value becomes the result.
//
// Two non-null operands combine in t = ResultBaseType(left, right, false):
// the left value is converted to t, the right one read as t.
//   text         + concatenates; * and / raise 30126 / 30127
//   integers     a result outside the range of t raises the platform's
//                integer overflow; / truncates toward zero, unsigned for
//                BYTE, WORD, CARDINAL
//   reals        computed in 80 bits and stored in t
//   DATE, TIME   on the day numbers / milliseconds as 32-bit integers,
//                overflow-checked as INTEGER is
//   DATETIME     days with days, milliseconds with milliseconds, then
//                milliseconds of a day or more carry into the days
//   LOGICAL      +, * and / all give the OR of the two truth values
//
// Real results are checked rather than left to the hardware: a finite
// operation that overflows the type of t raises rtl::EOverflow ("Floating
// point overflow") and one without a result (infinity minus infinity, zero
// times infinity) rtl::EInvalidOp, in Add and Multiply as in Divide, where a
// zero divisor raises rtl::EZeroDivide (or rtl::EInvalidOp for 0 / 0). Divide
// turns every such platform error, and integer division by zero, into
// "Division error: %s" (30128); Add and Multiply let them pass.
//
// Integer results never wrap: a sum, product or quotient that leaves the
// range of t, and a negation that leaves the range of its type, raise
// rtl::EIntOverflow ("Arithmetic overflow"), as negating the lowest INTEGER
// does on the platform. A total that silently turned negative would be a
// wrong answer, not an error anyone sees. The one exception to "the type
// stays" is negation of an unsigned value: -x of a BYTE, WORD or CARDINAL
// becomes a SMALLINT, INTEGER or LARGEINT, so that a - b (which the
// expression tree computes as a + (-b)) is exact instead of failing.

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "engine/core/base/exception.h"
#include "engine/core/values/variant.h"
#include "platform/rtl/errors.h"

namespace vrd {
namespace {

using B = vrd::BaseType;

constexpr int32_t kMSecsPerDay = 86400000;

enum class Op { Add, Multiply, Divide };

char OpChar(Op op) { return op == Op::Add ? '+' : op == Op::Multiply ? '*' : '/'; }

[[noreturn]] void NotNumeric(Op op) {
    const int32_t code = op == Op::Add ? 30124 : op == Op::Multiply ? 30126 : 30127;
    throw EVRDException(code, "Not numeric argument in numeric operator '%s'", {std::string(1, OpChar(op))});
}

bool IsText(B t) { return t == B::Char || t == B::String || t == B::WideChar || t == B::WideString; }

// Integer arithmetic in T, raising rtl::EIntOverflow for a result outside
// [lo, hi] (the range of the value's type, which may be narrower than T).
template <typename T>
T Checked(T a, T b, Op op, T lo, T hi) {
    T r;
    switch (op) {
        case Op::Add:
            if (__builtin_add_overflow(a, b, &r)) throw rtl::EIntOverflow();
            break;
        case Op::Multiply:
            if (__builtin_mul_overflow(a, b, &r)) throw rtl::EIntOverflow();
            break;
        default:
            if (b == 0) throw rtl::EDivByZero();
            if constexpr (std::is_signed_v<T>) {
                if (b == -1 && a == std::numeric_limits<T>::min()) throw rtl::EIntOverflow();
            }
            r = static_cast<T>(a / b);
            break;
    }
    if constexpr (std::is_signed_v<T>) {
        if (r < lo) throw rtl::EIntOverflow();
    }
    if (r > hi) throw rtl::EIntOverflow();
    return r;
}

template <typename T>
T Checked(T a, T b, Op op) {
    return Checked<T>(a, b, op, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
}

// The result of a real operation, checked as the platform's floating-point
// unit checks it when the result is stored into a value of `limit`'s type.
long double RealOp(long double a, long double b, Op op, long double limit) {
    long double r;
    switch (op) {
        case Op::Add: r = a + b; break;
        case Op::Multiply: r = a * b; break;
        default:
            if (b == 0) {
                if (a == 0 || std::isnan(a)) throw rtl::EInvalidOp();
                throw rtl::EZeroDivide();
            }
            r = a / b;
            break;
    }
    const bool operandsFinite = std::isfinite(a) && std::isfinite(b);
    if (std::isnan(r) && !std::isnan(a) && !std::isnan(b)) throw rtl::EInvalidOp();
    if (operandsFinite && (std::isinf(r) || std::fabs(r) > limit)) throw rtl::EOverflow();
    return r;
}

template <typename T>
constexpr long double Max() {
    return static_cast<long double>(std::numeric_limits<T>::max());
}

}  // namespace

void TVRDVariant::Negate() {
    if (IsNull()) return;
    switch (type_) {
        case B::ShortInt: {
            const int8_t v = GetAsShortInt();
            if (v == std::numeric_limits<int8_t>::min()) throw rtl::EIntOverflow();
            SetAsShortInt(static_cast<int8_t>(-v));
            return;
        }
        case B::SmallInt: {
            const int16_t v = GetAsSmallInt();
            if (v == std::numeric_limits<int16_t>::min()) throw rtl::EIntOverflow();
            SetAsSmallInt(static_cast<int16_t>(-v));
            return;
        }
        case B::Byte: {
            // The negation of an unsigned value lies outside its type: it
            // becomes the next wider signed type.
            const int16_t negated = static_cast<int16_t>(-static_cast<int16_t>(GetAsByte()));
            Clear(B::SmallInt);
            SetAsSmallInt(negated);
            return;
        }
        case B::Word: {
            const int32_t negated = -static_cast<int32_t>(GetAsWord());
            Clear(B::Integer);
            SetAsInteger(negated);
            return;
        }
        case B::Cardinal: {
            const int64_t negated = -static_cast<int64_t>(GetAsCardinal());
            Clear(B::LargeInt);
            SetAsLargeInt(negated);
            return;
        }
        case B::Integer:
        case B::Date: {
            const int32_t v = type_ == B::Date ? GetAsDayNumber() : GetAsInteger();
            if (v == std::numeric_limits<int32_t>::min()) throw rtl::EIntOverflow();
            const int32_t negated = -v;
            SetValue(&negated, type_);
            return;
        }
        case B::LargeInt: {
            const int64_t v = GetAsLargeInt();
            if (v == std::numeric_limits<int64_t>::min()) throw rtl::EIntOverflow();
            SetAsLargeInt(-v);
            return;
        }
        case B::Single: SetAsSingle(-GetAsSingle()); return;
        case B::Float: SetAsDouble(-GetAsDouble()); return;
        case B::Extended: SetAsExtended(-GetAsExtended()); return;
        case B::Currency: SetAsCurrency(-GetAsCurrency()); return;
        case B::Logical: {
            const int16_t v = GetAsBoolean() ? 0 : -1;
            SetValue(&v, B::Logical);
            return;
        }
        default: break;
    }
    throw EVRDException(30123, "Cannot invert value with not numeric type '%s'", {BaseTypeToName(type_)});
}

namespace {

// The two-operand operation on non-null values (the null rules are the
// callers').
void Combine(TVRDVariant& self, const TVRDVariant& other, Op op) {
    const B t = ResultBaseType(self.BaseType(), other.BaseType(), false);
    // Text takes only "+": refuse the others before changing anything.
    if (IsText(t) && op != Op::Add) NotNumeric(op);
    self.ConvertTo(t);
    switch (t) {
        case B::Char:
        case B::String: {
            std::string right;
            other.GetValue(&right, t);
            const std::string sum = self.GetAsString() + right;
            self.SetValue(sum.c_str(), t);
            return;
        }
        case B::WideChar:
        case B::WideString: {
            std::u16string right;
            other.GetValue(&right, t);
            const std::u16string sum = self.GetAsWideString() + right;
            self.SetValue(sum.c_str(), t);
            return;
        }
        case B::ShortInt:
            self.SetAsShortInt(static_cast<int8_t>(
                Checked<int32_t>(self.GetAsShortInt(), other.GetAsShortInt(), op, INT8_MIN, INT8_MAX)));
            return;
        case B::SmallInt:
            self.SetAsSmallInt(static_cast<int16_t>(
                Checked<int32_t>(self.GetAsSmallInt(), other.GetAsSmallInt(), op, INT16_MIN, INT16_MAX)));
            return;
        case B::Byte:
            self.SetAsByte(static_cast<uint8_t>(Checked<uint32_t>(self.GetAsByte(), other.GetAsByte(), op, 0, UINT8_MAX)));
            return;
        case B::Word:
            self.SetAsWord(
                static_cast<uint16_t>(Checked<uint32_t>(self.GetAsWord(), other.GetAsWord(), op, 0, UINT16_MAX)));
            return;
        case B::Integer: self.SetAsInteger(Checked<int32_t>(self.GetAsInteger(), other.GetAsInteger(), op)); return;
        case B::LargeInt: self.SetAsLargeInt(Checked<int64_t>(self.GetAsLargeInt(), other.GetAsLargeInt(), op)); return;
        case B::Cardinal:
            self.SetAsCardinal(Checked<uint32_t>(self.GetAsCardinal(), other.GetAsCardinal(), op));
            return;
        case B::Single:
            self.SetAsSingle(static_cast<float>(RealOp(self.GetAsSingle(), other.GetAsSingle(), op, Max<float>())));
            return;
        case B::Float:
            self.SetAsDouble(static_cast<double>(RealOp(self.GetAsDouble(), other.GetAsDouble(), op, Max<double>())));
            return;
        case B::Currency:
            self.SetAsCurrency(
                static_cast<double>(RealOp(self.GetAsCurrency(), other.GetAsCurrency(), op, Max<double>())));
            return;
        case B::Extended:
            self.SetAsExtended(RealOp(self.GetAsExtended(), other.GetAsExtended(), op, Max<long double>()));
            return;
        case B::Date:
            self.SetAsDayNumber(Checked<int32_t>(self.GetAsDayNumber(), other.GetAsDayNumber(), op));
            return;
        case B::Time: self.SetAsMSecs(Checked<int32_t>(self.GetAsMSecs(), other.GetAsMSecs(), op)); return;
        case B::DateTime: {
            const TVRDDateTimeStamp a = self.GetAsTimeStamp(), b = other.GetAsTimeStamp();
            TVRDDateTimeStamp r{Checked<int32_t>(a.Day, b.Day, op), Checked<int32_t>(a.MSecs, b.MSecs, op)};
            if (r.MSecs >= kMSecsPerDay) {
                r.Day = Checked<int32_t>(r.Day, r.MSecs / kMSecsPerDay, Op::Add);
                r.MSecs %= kMSecsPerDay;
            }
            self.SetAsTimeStamp(r);
            return;
        }
        case B::Logical: self.SetAsBoolean(self.GetAsBoolean() || other.GetAsBoolean()); return;
        default: NotNumeric(op);
    }
}

}  // namespace

void TVRDVariant::Add(const TVRDVariant& other) {
    if (other.IsNull()) {
        // Concatenation ignores a null; every other sum is null.
        if (!IsString()) Clear(type_);
        return;
    }
    if (IsNull()) {
        if (IsString()) Assign(other, true);
        return;
    }
    Combine(*this, other, Op::Add);
}

void TVRDVariant::Multiply(const TVRDVariant& other) {
    if (other.IsNull()) {
        Clear(type_);
        return;
    }
    if (IsNull()) return;
    Combine(*this, other, Op::Multiply);
}

void TVRDVariant::Divide(const TVRDVariant& other) {
    if (other.IsNull()) {
        Clear(type_);
        return;
    }
    if (IsNull()) return;
    try {
        Combine(*this, other, Op::Divide);
    } catch (const EVRDException&) {
        throw;
    } catch (const std::exception& e) {
        throw EVRDException(30128, "Division error: %s", {std::string(e.what())});
    }
}

}  // namespace vrd
