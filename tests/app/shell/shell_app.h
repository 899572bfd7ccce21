#pragma once
// The application object of the shell's tests: the program's own, which
// guards the event loop; one per test program, made by whichever test
// needs it first.

#include <gtest/gtest.h>

#include <QApplication>

#include "app/shell/app_context.h"
#include "app/shell/ui/guarded_application.h"
#include "tests/support/app/app_environment.h"
#include "tests/support/app/scripted_dialogs.h"

namespace quarvel::test {

inline GuardedApplication& ShellApp() {
    static int argc = 1;
    static char name[] = "app_shell_tests";
    static char* argv[] = {name, nullptr};
    static GuardedApplication* app = new GuardedApplication(argc, argv);
    return *app;
}

// One desk in a fresh environment, its dialogs answered by script and its
// settings in memory; not started.
class ShellDeskTest : public ::testing::Test {
protected:
    GuardedApplication& app = ShellApp();
    vrd::test::AppEnvironment env;
    vrd::test::ScriptedDialogs dialogs;
    MemorySettings settings;
    Screen screen;
    AppContext context{settings, dialogs, screen};
};

}  // namespace quarvel::test
