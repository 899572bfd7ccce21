#pragma once

// The size of the suite's long randomised runs (differentials, kill loops,
// races between processes). By default they run at the size CI runs, which is
// what catches regressions; VRD_LONG_TESTS=1 (any value but empty or "0") runs
// them at their full size, for long checks and measurements. Each test says in
// its own comment what its two sizes are.

#include <cstdint>
#include <cstdlib>
#include <string>

namespace vrd::test {

// Whether VRD_LONG_TESTS asks for the full size.
inline bool LongTests() {
    const char* value = std::getenv("VRD_LONG_TESTS");
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// `ci` in a normal run, `full` under VRD_LONG_TESTS.
inline int64_t TestSize(int64_t ci, int64_t full) { return LongTests() ? full : ci; }

// The number the environment variable `name` holds, or `fallback` when it is
// unset or empty: a test's own knob (a seed, a count) for one run by hand.
inline int64_t EnvNumber(const char* name, int64_t fallback) {
    const char* text = std::getenv(name);
    return text == nullptr || *text == '\0' ? fallback : std::strtoll(text, nullptr, 10);
}

}  // namespace vrd::test
