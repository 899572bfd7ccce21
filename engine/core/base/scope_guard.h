#pragma once
// TVRDScopeExit: runs a function when the scope ends, on every way out, so
// that a lock an operation took is given back also when the operation
// raises. Dismiss() keeps what the scope would have undone. A failure of
// the function during an exception is dropped (the first failure is the one
// that goes on); on the normal way out it is raised.

#include <exception>
#include <functional>
#include <utility>

namespace vrd {

class TVRDScopeExit {
public:
    explicit TVRDScopeExit(std::function<void()> onExit) : onExit_(std::move(onExit)) {}
    ~TVRDScopeExit() noexcept(false) {
        if (!onExit_) return;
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

    void Dismiss() { onExit_ = nullptr; }

private:
    std::function<void()> onExit_;
    int uncaught_ = std::uncaught_exceptions();
};

}  // namespace vrd
