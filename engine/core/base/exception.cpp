#include "engine/core/base/exception.h"
#include "engine/core/base/exception_message.h"

#include <exception>

namespace vrd {
namespace {

std::string ComposeFixed(int32_t code, std::string_view message) {
    return std::string(message) + " - Native error: " + rtl::Format("%.5d", {code});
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
    return text + " - Native error: " + rtl::Format("%5d", {code});
}

}  // namespace

EVRDException::EVRDException(int32_t nativeError, std::string_view message)
    : rtl::Exception(ComposeFixed(nativeError, message)), NativeError(nativeError) {}

EVRDException::EVRDException(int32_t nativeError, std::string_view format, std::initializer_list<rtl::TVarRec> args)
    : rtl::Exception(ComposeFormatted(nativeError, format, args)), NativeError(nativeError) {}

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
