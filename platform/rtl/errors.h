#pragma once
// The platform's exception family. Engine and application exceptions derive
// from Exception; failures inside the runtime itself (a bad conversion, an
// impossible date, integer overflow) raise the classes below and pass through
// the engine unchanged unless a caller says it re-raises them.

#include <stdexcept>
#include <string>

namespace vrd::rtl {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A text that does not convert, or a format that does not fit its arguments.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Integer arithmetic that leaves its range.
class EIntOverflow : public Exception {
public:
    EIntOverflow() : Exception("Arithmetic overflow") {}
    using Exception::Exception;
};

// Range check failures of the runtime (array index, subrange).
class ERangeError : public Exception {
public:
    ERangeError() : Exception("Range check error") {}
    using Exception::Exception;
};

// A floating-point operation without a result: a real too large for the
// integer it is rounded to, or not a number.
class EInvalidOp : public Exception {
public:
    EInvalidOp() : Exception("Invalid floating point operation") {}
    using Exception::Exception;
};

// Integer division by zero.
class EDivByZero : public Exception {
public:
    EDivByZero() : Exception("Division by zero") {}
    using Exception::Exception;
};

// A real divided by zero.
class EZeroDivide : public Exception {
public:
    EZeroDivide() : Exception("Floating point division by zero") {}
    using Exception::Exception;
};

// A real result beyond the range of its type.
class EOverflow : public Exception {
public:
    EOverflow() : Exception("Floating point overflow") {}
    using Exception::Exception;
};

class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};

// The silent exception: it stops an operation, and whoever handles failures
// for the user shows nothing for it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
};

[[noreturn]] inline void Abort() { throw EAbort(); }

// A variant that holds no value of the kind asked for, or one whose kind
// cannot become the kind asked for.
class EVariantError : public Exception {
public:
    using Exception::Exception;
};

// Operating-system failures: the message is the system's own text.
class EOSError : public Exception {
public:
    EOSError(int code, const std::string& message) : Exception(message), ErrorCode(code) {}
    int ErrorCode;
};

}  // namespace vrd::rtl
