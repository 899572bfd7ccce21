#include "engine/core/base/exception.h"
#include "engine/core/base/exception_message.h"

#include <exception>

namespace vrd {
namespace {

// Each byte the test picks as \xhh, the others as they are.
template <typename Escaped>
std::string Escape(std::string_view text, Escaped escaped) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (escaped(c)) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// A control character taken from a damaged file or a caller's bytes would
// reach the message as it is, and a zero byte would end it before the code
// that callers look for: every one but tab and line breaks is escaped.
std::string EscapeControls(std::string_view text) {
    return Escape(text,
                  [](unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F; });
}

std::string ComposeFixed(int32_t code, std::string_view message) {
    return EscapeControls(message) + " - Native error: " + rtl::Format("%.5d", {code});
}

std::string ComposeFormatted(int32_t code, std::string_view format, std::initializer_list<rtl::TVarRec> args) {
    std::string text;
    try {
        text = rtl::Format(format, args);
    } catch (...) {
        // Building the message must never fail: a format that does not fit its
        // arguments is reported as such instead.
        text = std::string(format) + " Arguments are invalid!";
    }
    return EscapeControls(text) + " - Native error: " + rtl::Format("%5d", {code});
}

}  // namespace

EVRDException::EVRDException(int32_t nativeError, std::string_view message)
    : rtl::Exception(ComposeFixed(nativeError, message)), NativeError(nativeError) {}

EVRDException::EVRDException(int32_t nativeError, std::string_view format, std::initializer_list<rtl::TVarRec> args)
    : rtl::Exception(ComposeFormatted(nativeError, format, args)), NativeError(nativeError) {}

std::string PrintableBytes(std::string_view bytes) {
    return Escape(bytes, [](unsigned char c) { return c < 0x20 || c > 0x7E; });
}

std::string CurrentExceptionMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace vrd
