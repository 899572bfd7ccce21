/*
 * Shows a narrow panel in green when idle and red when busy, and finds it again by object name.
 * SetStatusBusyLed only switches a light on; its caller keeps the returned bar and reaches the
 * light through BusyLightOf to switch it off.
 */
#include "app/services/ui/status_light.h"

#include <QApplication>
#include <QStatusBar>

namespace quarvel {

StatusLight::StatusLight(QWidget* parent) : QLabel(parent) {
    setObjectName(QLatin1String(kPanelName));
    setFixedWidth(18);
    setFrameShape(QFrame::StyledPanel);
    SetBusy(false);
}

void StatusLight::SetBusy(bool busy) {
    busy_ = busy;
    setStyleSheet(busy ? QStringLiteral("background: #d03030;") : QStringLiteral("background: #30a030;"));
}

StatusLight* BusyLightOf(QStatusBar* bar) {
    if (bar == nullptr) return nullptr;
    // Type and name must both match, and a light nested deeper in the bar is not found.
    return bar->findChild<StatusLight*>(QLatin1String(StatusLight::kPanelName), Qt::FindDirectChildrenOnly);
}

QStatusBar* SetStatusBusyLed() {
    QWidget* active = QApplication::activeWindow();
    if (active == nullptr) return nullptr;
    for (QStatusBar* bar : active->findChildren<QStatusBar*>()) {
        if (StatusLight* light = BusyLightOf(bar)) {
            light->SetBusy(true);
            return bar;
        }
    }
    return nullptr;
}

}  // namespace quarvel
