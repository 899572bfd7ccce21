#pragma once
// EVRDException: every failure the engine detects itself.
//
// The native error code names the raise site; it is written at the end of the
// message as " - Native error: " and the code. Callers outside the engine
// search the message for that tail, so its form is part of the engine's
// interface and must never change.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/core/base/own_errors.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/format.h"

namespace vrd {

class EVRDException : public rtl::Exception {
public:
    // message + " - Native error: " + the code, zero-padded to five digits.
    EVRDException(int32_t nativeError, std::string_view message);

    // The text formatted from format and args (or, when they do not fit, the
    // format followed by " Arguments are invalid!"), then " - Native error: "
    // and the code right-aligned in five characters.
    EVRDException(int32_t nativeError, std::string_view format, std::initializer_list<rtl::TVarRec> args);

    // One of the project's own codes, with the table's text (own_errors.h).
    EVRDException(const TVRDOwnError& error, std::initializer_list<rtl::TVarRec> args = {})
        : EVRDException(error.Code, error.Message, args) {}

    static EVRDException CreateFmt(int32_t nativeError, std::string_view format,
                                   std::initializer_list<rtl::TVarRec> args) {
        return EVRDException(nativeError, format, args);
    }

    const int32_t NativeError;
};

// Bytes that should be text shown in a message: every byte outside printable
// ASCII as \xhh. (Control characters in any formatted message are escaped
// the same way; this also escapes bytes above 126.)
std::string PrintableBytes(std::string_view bytes);

}  // namespace vrd
