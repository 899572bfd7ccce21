#pragma once
// The one application object of a test program that shows windows or waits
// for transfers in an event loop: made on first use, kept for the
// program's life.

#include <QApplication>

namespace vrd::test {

inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "vrd_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace vrd::test
