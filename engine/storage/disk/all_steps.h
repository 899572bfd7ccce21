#pragma once
// TVRDAllSteps: runs steps that must all run (a close, a drop that always
// ends the same way), keeping the first failure to raise after the last one.

#include <exception>

namespace vrd {

class TVRDAllSteps {
public:
    template <typename Step>
    void Run(Step step) {
        try {
            step();
        } catch (...) {
            if (!first_) first_ = std::current_exception();
        }
    }
    void Finish() {
        if (first_) std::rethrow_exception(first_);
    }

private:
    std::exception_ptr first_;
};

}  // namespace vrd
