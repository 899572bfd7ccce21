#pragma once
// The message of any failure, for code that logs a failure and goes on.

#include <string>

namespace vrd {

// The message of the failure being handled (call it inside a catch block):
// what() of a standard exception, else "Unknown error".
std::string CurrentExceptionMessage();

}  // namespace vrd
