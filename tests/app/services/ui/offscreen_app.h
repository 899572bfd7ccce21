#pragma once
// The application object of the shared dialogs' tests (one per program,
// drawn offscreen) and the pictures they leave among the artefacts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/services/services.h"
#include "app/services/ui/qt_dialogs.h"
#include "tests/support/build_paths.h"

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
    const QString folder = QString::fromUtf8(VRD_ARTIFACTS_DIR) + "/screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + "/" + name + ".png"));
}

// Runs act on the next modal dialog other than `skip` once it shows (a
// skipped dialog that is gone no longer counts: the next one may take its
// address).
inline void WhenModal(std::function<void(QWidget*)> act, QWidget* skip = nullptr) {
    auto* timer = new QTimer;
    QPointer<QWidget> skipped(skip);
    QObject::connect(timer, &QTimer::timeout, [timer, act, skipped] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal != skipped.data() && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start(1);
}

// A desk's services answered by the Qt dialogs, in memory settings.
struct QtServices {
    MemorySettings settings;
    QtDialogs dialogs;
    Screen screen;
    Services services{settings, dialogs, screen};
    QtServices() { dialogs.SetTranslation(&services.Lang()); }
};

// A test on such a desk.
class QtServicesTest : public ::testing::Test {
protected:
    QApplication& app = App();
    QtServices desk;
    MemorySettings& settings = desk.settings;
    QtDialogs& dialogs = desk.dialogs;
    Services& services = desk.services;
};

}  // namespace quarvel::test
