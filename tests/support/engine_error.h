#pragma once
// The whole message of the EVRDException a call raises, or "no error".

#include <string>

#include "engine/core/exception.h"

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

}  // namespace vrd::test
