#pragma once

namespace vrd::test {

// The engine helper's page-level crash mode (page_crash_mode.cpp).
int RunPageCrashHelper();

}  // namespace vrd::test
