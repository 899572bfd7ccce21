#include "app/shell/ui/guarded_application.h"

#include <QHelpEvent>
#include <QProxyStyle>
#include <QToolTip>
#include <QWidget>

#include "app/services/guard.h"

namespace quarvel {

namespace {

// The style in force, with no pause before a hint.
class HintStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return 0;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

}  // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setStyle(new HintStyle);
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    // A widget's hint stays its nine seconds, whatever its length.
    if (event->type() == QEvent::ToolTip && receiver->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(receiver);
        if (!widget->toolTip().isEmpty() && widget->toolTipDuration() < 0)
            widget->setToolTipDuration(kHintShowMs);
    }
    bool handled = false;
    RunGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace quarvel
