#pragma once
// The application object of the shell's tests: the program's own, which
// guards the event loop; one per test program, made by whichever test
// needs it first.

#include <QApplication>

#include "app/shell/ui/guarded_application.h"

namespace quarvel::test {

inline GuardedApplication& ShellApp() {
    static int argc = 1;
    static char name[] = "app_shell_tests";
    static char* argv[] = {name, nullptr};
    static GuardedApplication* app = new GuardedApplication(argc, argv);
    return *app;
}

}  // namespace quarvel::test
