#pragma once
// The application object of the shared dialogs' tests (one per program,
// drawn offscreen) and the pictures they leave among the artefacts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QWidget>

namespace quarvel::test {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "app_services_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Saves a picture of the window for review (never compared).
inline void Screenshot(QWidget& window, const QString& name) {
    const QString folder = QStringLiteral(VRD_ARTIFACTS_DIR) + "/screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + "/" + name + ".png"));
}

}  // namespace quarvel::test
