/*
 * The old value is saved before setenv replaces it, and had_ tells a variable that was set but
 * empty from one that was unset.
 */
#include "tests/support/scoped_env.h"

#include <cstdlib>

namespace vrd::test {

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name.c_str())) {
        old_ = old;
        had_ = true;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace vrd::test
