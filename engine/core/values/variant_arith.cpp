// Arithmetic on typed values, in place: the left value becomes the result.
//
// Two non-null operands combine in t = ResultBaseType(left, right, false):
// the left value is converted to t, the right one read as t.
//   text         + concatenates; * and / raise 30126 / 30127
//   integers     wrap around to the width of t (no overflow check); /
//                truncates toward zero, unsigned for BYTE, WORD, CARDINAL
//   reals        computed in 80 bits and stored in t
//   DATE, TIME   on the day numbers / milliseconds as 32-bit integers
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
// Integer arithmetic is done on unsigned integers of the width of t, so a
// wrap-around is defined behaviour; the only integer traps are those the
// platform raises too: division by zero, the lowest INTEGER or LARGEINT
// divided by -1 (the quotient does not fit: rtl::EIntOverflow), and
// negating the lowest INTEGER, LARGEINT or day number.

#include <cmath>
#include <cstring>
#include <limits>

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

// Signed integer arithmetic of a given width, wrapping.
template <typename S>
S Wrapping(S a, S b, Op op) {
    using U = std::make_unsigned_t<S>;
    const U ua = static_cast<U>(a), ub = static_cast<U>(b);
    switch (op) {
        case Op::Add: return static_cast<S>(static_cast<U>(ua + ub));
        case Op::Multiply: return static_cast<S>(static_cast<U>(ua * ub));
        default:
            if (b == 0) throw rtl::EDivByZero();
            if (b == -1 && a == std::numeric_limits<S>::min()) throw rtl::EIntOverflow();
            return static_cast<S>(a / b);
    }
}

template <typename U>
U WrappingUnsigned(U a, U b, Op op) {
    switch (op) {
        case Op::Add: return static_cast<U>(a + b);
        case Op::Multiply: return static_cast<U>(a * b);
        default:
            if (b == 0) throw rtl::EDivByZero();
            return static_cast<U>(a / b);
    }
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
        case B::ShortInt:
        case B::Byte: {
            // Negated in a wider integer and stored as the signed type of the
            // width: the bytes become the two's complement.
            const int32_t v = type_ == B::Byte ? GetAsByte() : GetAsShortInt();
            const uint8_t bytes = static_cast<uint8_t>(static_cast<uint32_t>(-v));
            SetValue(&bytes, type_);
            return;
        }
        case B::SmallInt:
        case B::Word: {
            const int32_t v = type_ == B::Word ? GetAsWord() : GetAsSmallInt();
            const uint16_t bytes = static_cast<uint16_t>(static_cast<uint32_t>(-v));
            SetValue(&bytes, type_);
            return;
        }
        case B::Cardinal: {
            const int64_t v = GetAsCardinal();
            const uint32_t bytes = static_cast<uint32_t>(static_cast<uint64_t>(-v));
            SetValue(&bytes, type_);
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
        case B::SmallInt: {
            // Computed in 32 bits and truncated when stored.
            const int32_t a = t == B::ShortInt ? self.GetAsShortInt() : self.GetAsSmallInt();
            const int32_t b = t == B::ShortInt ? other.GetAsShortInt() : other.GetAsSmallInt();
            const int32_t r = Wrapping<int32_t>(a, b, op);
            if (t == B::ShortInt)
                self.SetAsShortInt(static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(r))));
            else
                self.SetAsSmallInt(static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(r))));
            return;
        }
        case B::Byte:
        case B::Word: {
            const uint32_t a = t == B::Byte ? self.GetAsByte() : self.GetAsWord();
            const uint32_t b = t == B::Byte ? other.GetAsByte() : other.GetAsWord();
            const uint32_t r = WrappingUnsigned<uint32_t>(a, b, op);
            if (t == B::Byte)
                self.SetAsByte(static_cast<uint8_t>(r));
            else
                self.SetAsWord(static_cast<uint16_t>(r));
            return;
        }
        case B::Integer: self.SetAsInteger(Wrapping<int32_t>(self.GetAsInteger(), other.GetAsInteger(), op)); return;
        case B::LargeInt:
            self.SetAsLargeInt(Wrapping<int64_t>(self.GetAsLargeInt(), other.GetAsLargeInt(), op));
            return;
        case B::Cardinal:
            self.SetAsCardinal(WrappingUnsigned<uint32_t>(self.GetAsCardinal(), other.GetAsCardinal(), op));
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
            self.SetAsDayNumber(Wrapping<int32_t>(self.GetAsDayNumber(), other.GetAsDayNumber(), op));
            return;
        case B::Time: self.SetAsMSecs(Wrapping<int32_t>(self.GetAsMSecs(), other.GetAsMSecs(), op)); return;
        case B::DateTime: {
            const TVRDDateTimeStamp a = self.GetAsTimeStamp(), b = other.GetAsTimeStamp();
            TVRDDateTimeStamp r{Wrapping<int32_t>(a.Day, b.Day, op), Wrapping<int32_t>(a.MSecs, b.MSecs, op)};
            if (r.MSecs >= kMSecsPerDay) {
                r.Day = Wrapping<int32_t>(r.Day, r.MSecs / kMSecsPerDay, Op::Add);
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
