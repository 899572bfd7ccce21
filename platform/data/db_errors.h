#pragma once
// The framework's database error and the application's exception handler.
//
// EDatabaseError is what the framework and the dataset components raise for
// a refused operation ("Cannot perform this operation on a closed
// database"); DatabaseError raises one with a text. A silent abort
// (rtl::EAbort, rtl::Abort) stops an operation without a message.
//
// The application's exception handler is the one place where a failure that
// no caller takes reaches the user (an event handler's failure that the
// framework must not let through, for one). HandleException passes every
// exception but EAbort to the installed handler; the default one writes the
// message to standard error. A test or the application installs its own
// with ScopedExceptionHandler.

#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/errors.h"
#include "platform/rtl/format.h"

namespace vrd::data {

class EDatabaseError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

[[noreturn]] void DatabaseError(const std::string& text);
[[noreturn]] void DatabaseErrorFmt(std::string_view format, std::initializer_list<rtl::TVarRec> args);

using TExceptionHandler = std::function<void(const std::exception& e)>;

// Gives e to the application's handler unless it is an EAbort.
void HandleException(const std::exception& e);
// The same for the exception being handled (call inside a catch block); one
// that is no std::exception reaches the handler as "Unknown exception".
void HandleCurrentException();

// Installs a handler for the whole process until it goes out of scope.
class ScopedExceptionHandler {
public:
    explicit ScopedExceptionHandler(TExceptionHandler handler);
    ~ScopedExceptionHandler();
    ScopedExceptionHandler(const ScopedExceptionHandler&) = delete;
    ScopedExceptionHandler& operator=(const ScopedExceptionHandler&) = delete;

private:
    TExceptionHandler previous_;
};

}  // namespace vrd::data
