/*
 * Expands a format string in one pass: plain characters are copied, and each "%" specification is
 * parsed, matched with an argument, turned into text and padded. The two initializer_list
 * overloads forward to the pointer-and-count one, which does the work. Its local helpers share the
 * position in the format and the cursor of the next argument, so the order in which index, width,
 * precision and value are read decides which argument each one gets. A mismatch raises
 * EConvertError quoting the whole format, and no partial text is returned.
 */
#include "platform/rtl/format.h"

#include <cstdio>

#include "platform/rtl/errors.h"
#include "platform/rtl/float_text.h"

namespace vrd::rtl {
namespace {

[[noreturn]] void Invalid(std::string_view format) {
    throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

[[noreturn]] void NoArgument(std::string_view format) {
    throw EConvertError("No argument for format '" + std::string(format) + "'");
}

// A width no larger than the text leaves it whole, so padding never truncates. Width 5 turns "42"
// into three blanks and "42", or "42" and three blanks when left is set.
std::string Pad(std::string s, int width, bool left) {
    if (width > static_cast<int>(s.size())) {
        if (left)
            s.append(width - s.size(), ' ');
        else
            s.insert(0, width - s.size(), ' ');
    }
    return s;
}

// A precision of -1 (none given) changes nothing. Callers put the sign on afterwards, so the zeros
// land between sign and digits: -42 with precision 5 becomes "-00042".
std::string MinDigits(std::string digits, int precision) {
    if (precision > static_cast<int>(digits.size())) digits.insert(0, precision - digits.size(), '0');
    return digits;
}

// A 64-bit value needs at most 16 digits and the terminator, well within the buffer.
std::string Hex(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

std::string Format(std::string_view format, std::initializer_list<TVarRec> args) {
    return Format(format, args.begin(), args.size(), FormatSettings());
}

std::string Format(std::string_view format, std::initializer_list<TVarRec> args, const TFormatSettings& settings) {
    return Format(format, args.begin(), args.size(), settings);
}

std::string Format(std::string_view format, const TVarRec* args, size_t count, const TFormatSettings& settings) {
    std::string out;
    size_t next = 0;
    size_t i = 0;
    const size_t n = format.size();
    // Hands out arguments in sequence. Width, precision and value all draw from this one cursor.
    auto takeArg = [&]() -> const TVarRec& {
        if (next >= count) NoArgument(format);
        return args[next++];
    };
    // Returns whether a number was present; value is 0 when there was none. A "*" uses up an
    // argument before the one to be formatted, so "%*d" with 5 and 42 writes 42 in a field of
    // five. Unsigned 64-bit arguments are refused here, while narrower unsigned ones arrive as
    // int64_t and pass.
    auto readNumber = [&](int& value) -> bool {
        if (i < n && format[i] == '*') {
            ++i;
            const auto& a = takeArg().Get();
            if (!std::holds_alternative<int64_t>(a)) Invalid(format);
            value = static_cast<int>(std::get<int64_t>(a));
            return true;
        }
        bool any = false;
        value = 0;
        while (i < n && format[i] >= '0' && format[i] <= '9') {
            value = value * 10 + (format[i] - '0');
            // Checked after each digit, so value is at most 1000000009 at this point and the int
            // cannot overflow.
            if (value > 100000000) Invalid(format);
            ++i;
            any = true;
        }
        return any;
    };

    while (i < n) {
        char c = format[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i >= n) Invalid(format);
        if (format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // [index ":"]
        {
            // Looks ahead with its own position: digits not followed by ":" are no index, and i
            // stays put so that they are read again as the width. The bound on index keeps it
            // below 1000000000, within an int.
            size_t j = i;
            int index = 0;
            while (j < n && format[j] >= '0' && format[j] <= '9' && index < 100000000)
                index = index * 10 + (format[j++] - '0');
            if (j > i && j < n && format[j] == ':') {
                if (static_cast<size_t>(index) >= count) NoArgument(format);
                // The index counts from zero and moves the shared cursor, so later specifications
                // continue from there: "%1:s %s" with a, b, c gives "b c".
                next = static_cast<size_t>(index);
                i = j + 1;
            }
        }
        bool left = false;
        if (i < n && format[i] == '-') {
            left = true;
            ++i;
        }
        int width = 0;
        readNumber(width);
        // Only "*" can give a negative width, because a "-" in the format was consumed above. It
        // means left alignment: -5 acts as "-" with width 5.
        if (width < 0) {
            left = true;
            width = -width;
        }
        // -1 stands for no precision, and a negative one taken through "*" has the same effect
        // below. A "." without digits means 0.
        int precision = -1;
        if (i < n && format[i] == '.') {
            ++i;
            if (!readNumber(precision)) precision = 0;
        }
        if (i >= n) Invalid(format);
        char type = format[i++];
        if (type >= 'A' && type <= 'Z') type = static_cast<char>(type - 'A' + 'a');

        // The value is taken last, after the arguments that "*" used up.
        const auto& arg = takeArg().Get();
        std::string text;
        switch (type) {
            case 'd': {
                if (std::holds_alternative<int64_t>(arg)) {
                    int64_t v = std::get<int64_t>(arg);
                    // Negating as unsigned also gives the right magnitude for INT64_MIN, whose
                    // negative does not fit in int64_t.
                    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                    text = (v < 0 ? "-" : "") + MinDigits(std::to_string(mag), precision);
                } else if (std::holds_alternative<uint64_t>(arg)) {
                    text = MinDigits(std::to_string(std::get<uint64_t>(arg)), precision);
                } else {
                    Invalid(format);
                }
                break;
            }
            case 'u': {
                uint64_t v;
                if (std::holds_alternative<int64_t>(arg))
                    v = static_cast<uint32_t>(std::get<int64_t>(arg));
                else if (std::holds_alternative<uint64_t>(arg))
                    v = std::get<uint64_t>(arg);
                else
                    Invalid(format);
                text = MinDigits(std::to_string(v), precision);
                break;
            }
            case 'x': {
                uint64_t v;
                if (std::holds_alternative<int64_t>(arg)) {
                    int64_t s = std::get<int64_t>(arg);
                    // A value that fits in 32 bits, signed or unsigned, is shown as 32 bits: -1
                    // gives "FFFFFFFF", not sixteen digits. Values outside that range show all 64
                    // bits.
                    v = (s >= INT32_MIN && s <= UINT32_MAX) ? static_cast<uint32_t>(s) : static_cast<uint64_t>(s);
                } else if (std::holds_alternative<uint64_t>(arg)) {
                    v = std::get<uint64_t>(arg);
                } else {
                    Invalid(format);
                }
                text = MinDigits(Hex(v), precision);
                break;
            }
            case 's': {
                if (std::holds_alternative<std::string>(arg))
                    text = std::get<std::string>(arg);
                else if (std::holds_alternative<int64_t>(arg))
                    text = std::to_string(std::get<int64_t>(arg));
                else if (std::holds_alternative<uint64_t>(arg))
                    text = std::to_string(std::get<uint64_t>(arg));
                else
                    Invalid(format);
                // Cuts after the conversion, so integers are shortened too: "%.3s" of 12345 is
                // "123".
                if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(precision);
                break;
            }
            case 'e':
            case 'f':
            case 'g':
            case 'n':
            case 'm': {
                // Integers are not converted to real: "%f" with the integer 1 raises the error.
                if (!std::holds_alternative<long double>(arg)) Invalid(format);
                long double v = std::get<long double>(arg);
                switch (type) {
                    case 'e':
                        // For e and g the precision goes third, followed by a fixed 3. The f, n
                        // and m forms pass a fixed 18 there and the precision last, as the number
                        // of decimals.
                        text = FloatToText(v, TFloatFormat::ffExponent, precision < 0 ? 15 : precision, 3, settings);
                        break;
                    case 'f':
                        text = FloatToText(v, TFloatFormat::ffFixed, 18, precision < 0 ? 2 : precision, settings);
                        break;
                    case 'g':
                        text = FloatToText(v, TFloatFormat::ffGeneral, precision < 0 ? 15 : precision, 3, settings);
                        break;
                    case 'n':
                        text = FloatToText(v, TFloatFormat::ffNumber, 18, precision < 0 ? 2 : precision, settings);
                        break;
                    default:
                        text = FloatToText(v, TFloatFormat::ffCurrency, 18,
                                           precision < 0 ? settings.CurrencyDecimals : precision, settings);
                        break;
                }
                break;
            }
            case 'p': {
                if (!std::holds_alternative<const void*>(arg)) Invalid(format);
                auto v = reinterpret_cast<uintptr_t>(std::get<const void*>(arg));
                // The digit count follows from the address, and a precision in the format has no
                // effect here.
                text = MinDigits(Hex(v), v > UINT32_MAX ? 16 : 8);
                break;
            }
            default:
                Invalid(format);
        }
        out += Pad(std::move(text), width, left);
    }
    return out;
}

}  // namespace vrd::rtl
