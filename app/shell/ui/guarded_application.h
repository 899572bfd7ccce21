#pragma once
// The application object of the desktop program: whatever a handler lets
// escape is caught here, handed to the application's exception handler
// (the desk's failure sink), and the event loop goes on.
//
// Hints show at once and stay kHintShowMs (the program's hint pauses).

#include <QApplication>

namespace quarvel {

class GuardedApplication : public QApplication {
    Q_OBJECT

public:
    static constexpr int kHintShowMs = 9000;

    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace quarvel
