#pragma once
// TVRDScopeExit: runs a function when the scope ends, on every way out, so
// that a lock an operation took is given back also when the operation
// raises. Dismiss() keeps what the scope would have undone. A failure of
// the function during an exception is dropped (the first failure is the one
// that goes on); on the normal way out it is raised.

#include <exception>
#include <utility>

namespace vrd {

// The function is kept as its own type (a lambda), not behind a
// std::function: a guard costs no allocation and no indirect call, which
// matters on paths that take one per record.
template <typename F>
class TVRDScopeExit {
public:
    explicit TVRDScopeExit(F onExit) : onExit_(std::move(onExit)) {}
    ~TVRDScopeExit() noexcept(false) {
        if (!armed_) return;
        if (std::uncaught_exceptions() > uncaught_) {
            try {
                onExit_();
            } catch (...) {
            }
            return;
        }
        onExit_();
    }
    TVRDScopeExit(const TVRDScopeExit&) = delete;
    TVRDScopeExit& operator=(const TVRDScopeExit&) = delete;

    void Dismiss() { armed_ = false; }

private:
    F onExit_;
    bool armed_ = true;
    int uncaught_ = std::uncaught_exceptions();
};

// What a TVRDScopeExit around body promises, for a path taken per record
// or per statement: onExit runs after body on every way out, its failure
// raised on the normal way out and dropped when body raised (body's goes
// on). A try block costs nothing on the normal way out, where a guard asks
// the runtime twice how many exceptions are in flight (a call into the
// thread's storage each time).
template <typename Body, typename F>
void RunThenExit(Body&& body, F&& onExit) {
    try {
        body();
    } catch (...) {
        try {
            onExit();
        } catch (...) {
        }
        throw;
    }
    onExit();
}

}  // namespace vrd
