#pragma once
// The application object of the desktop program: whatever a handler lets
// escape is caught here, handed to the application's exception handler
// (the desk's failure sink), and the event loop goes on.

#include <QApplication>

namespace quarvel {

class GuardedApplication : public QApplication {
    Q_OBJECT

public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace quarvel
