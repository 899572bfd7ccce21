#pragma once
// The whole message of the EVRDException a call raises, or "no error"; the
// native error code it raised (0 when none), with its message; and the
// message of any exception it raises (the framework's refusals among them).

#include <cstdint>
#include <exception>
#include <string>

#include "engine/core/base/exception.h"

namespace vrd::test {

template <typename F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const EVRDException& e) {
        return e.what();
    }
    return "no error";
}

template <typename F>
int32_t NativeErrorOf(F&& f, std::string* message = nullptr) {
    try {
        f();
    } catch (const EVRDException& e) {
        if (message != nullptr) *message = e.what();
        return e.NativeError;
    }
    return 0;
}

template <typename F>
std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace vrd::test
