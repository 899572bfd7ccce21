#pragma once
// Sets an environment variable for the life of the object, then puts back
// what was there (or removes it).

#include <string>

namespace vrd::test {

class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

}  // namespace vrd::test
