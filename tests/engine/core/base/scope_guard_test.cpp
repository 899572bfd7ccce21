#include "engine/core/base/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vrd {
namespace {

// One way out of a guarded step: whether the step and the exit step raise,
// and whether the whole runs inside a destructor while another exception
// is on its way (the exit's failure must then still reach the caller of
// the guarded step, since that step itself did not raise).
struct ExitCase {
    bool bodyRaises;
    bool exitRaises;
    bool duringUnwinding;
    const char* escapes;  // what reaches the caller: "" for nothing
};

// The trace is what ran, in order: b (body), x (exit).
template <typename Guarded>
std::string RunCase(const ExitCase& c, Guarded guarded, std::string& trace) {
    auto body = [&] {
        trace += "b";
        if (c.bodyRaises) throw std::runtime_error("body");
    };
    auto onExit = [&] {
        trace += "x";
        if (c.exitRaises) throw std::runtime_error("exit");
    };
    auto step = [&]() -> std::string {
        try {
            guarded(body, onExit);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    };
    if (!c.duringUnwinding) return step();
    // Run from a destructor while an outer exception unwinds past it.
    std::string seen = "unset";
    struct Unwinder {
        decltype(step)& run;
        std::string& out;
        ~Unwinder() { out = run(); }
    };
    try {
        Unwinder unwinder{step, seen};
        throw std::logic_error("outer");
    } catch (const std::logic_error&) {
    }
    return seen;
}

const ExitCase kCases[] = {
    {false, false, false, ""},    {false, true, false, "exit"}, {true, false, false, "body"},
    {true, true, false, "body"},  {false, false, true, ""},     {false, true, true, "exit"},
    {true, false, true, "body"},  {true, true, true, "body"},
};

TEST(ScopeExit, RunsAfterTheStepOnEveryWayOutAndRaisesOnlyWhenTheStepDidNot) {
    for (const ExitCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.bodyRaises) + std::to_string(c.exitRaises) + std::to_string(c.duringUnwinding));
        std::string trace;
        const std::string escaped = RunCase(
            c,
            [](auto& body, auto& onExit) {
                TVRDScopeExit guard([&] { onExit(); });
                body();
            },
            trace);
        EXPECT_EQ(escaped, c.escapes);
        EXPECT_EQ(trace, "bx");
    }
}

// The hot paths' form promises the same, case by case.
TEST(ScopeExit, RunThenExitKeepsTheGuardsPromise) {
    for (const ExitCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.bodyRaises) + std::to_string(c.exitRaises) + std::to_string(c.duringUnwinding));
        std::string trace;
        const std::string escaped =
            RunCase(c, [](auto& body, auto& onExit) { RunThenExit(body, onExit); }, trace);
        EXPECT_EQ(escaped, c.escapes);
        EXPECT_EQ(trace, "bx");
    }
}

TEST(ScopeExit, ADismissedGuardRunsNothing) {
    std::string trace;
    {
        TVRDScopeExit guard([&] { trace += "x"; });
        guard.Dismiss();
    }
    EXPECT_EQ(trace, "");
}

}  // namespace
}  // namespace vrd
