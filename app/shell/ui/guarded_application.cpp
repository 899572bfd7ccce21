#include "app/shell/ui/guarded_application.h"

#include "app/services/guard.h"

namespace quarvel {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace quarvel
