/*
 * Places drop-down panels and finds the record grid a command should work on. Browser windows are
 * looked up by number in a map, while lookup dialogs are recognised among the application's
 * top-level windows by properties that MarkForm puts on them. PegaDataSetGrid builds on
 * PegaGridAtivo, which builds on the two static finders. The static finders answer null when
 * nothing fits, and the two others turn that into an error.
 */
#include "app/shell/ui/grid_finders.h"

#include <QApplication>
#include <QVariant>

#include "app/services/text.h"
#include "app/shell/toolbar_sync.h"

namespace quarvel {

namespace {

const char* const kKindProperty = "quarvelFormKind";
const char* const kOrderProperty = "quarvelFormOrder";

[[noreturn]] void NoGrid() {
    throw AppError({Pt("Esta operação só pode ser feita numa janela de consulta com uma lista de registros aberta.")});
}

}  // namespace

// The button's corner is converted to screen coordinates because a popup is placed on the screen,
// not inside its parent. The flags are set before show, since changing them hides a widget.
void CriarMenuButton(QWidget& button, QWidget& panel, const QString& direction, int count) {
    const QPoint at = button.mapToGlobal(QPoint(0, 0));
    const EdgeRect r =
        MenuButtonRect({at.x(), at.y(), at.x() + button.width(), at.y() + button.height()}, direction, count);
    if (panel.windowType() != Qt::Popup) panel.setWindowFlags(Qt::Popup);
    panel.setGeometry(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    panel.show();
    button.setFocus();
}

void MarkForm(QWidget& window, const char* kind) {
    // One counter serves all kinds and starts giving numbers at 1, so marking a window again moves
    // it to the end of the order.
    static qulonglong next = 0;
    window.setProperty(kKindProperty, QString::fromUtf8(kind));
    window.setProperty(kOrderProperty, ++next);
}

void GridFinders::RegisterBrowser(int number, QWidget& window) { browsers_[number] = &window; }

void GridFinders::UnregisterBrowser(int number) {
    browsers_.erase(number);
    if (inUse_ == number) inUse_ = 0;
}

// Hidden windows are skipped and an active match wins at once. Otherwise the highest order number
// decides: of two visible dialogs marked 3 and 5, the second is returned.
QWidget* GridFinders::PegaIndiceForm(const char* kind) {
    const QString wanted = QString::fromUtf8(kind);
    QWidget* last = nullptr;
    qulonglong lastOrder = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->property(kKindProperty).toString() != wanted) continue;
        if (w->isActiveWindow()) return w;
        const qulonglong order = w->property(kOrderProperty).toULongLong();
        if (last == nullptr || order > lastOrder) {
            last = w;
            lastOrder = order;
        }
    }
    return last;
}

RecordGrid* GridFinders::PegaIndiceGrid(QWidget* form) {
    if (form == nullptr) return nullptr;
    // The search covers nested children too. RecordGrid is not a QWidget, so a cast across the
    // class hierarchy picks out the widgets that are also grids.
    for (QWidget* child : form->findChildren<QWidget*>())
        if (auto* grid = dynamic_cast<RecordGrid*>(child)) return grid;
    return nullptr;
}

RecordGrid& GridFinders::PegaGridAtivo() const {
    QWidget* form = nullptr;
    // When a browser is in use but not registered, or its window has been destroyed and the
    // QPointer is null, the result is an error; lookup dialogs are not tried in its place.
    if (inUse_ > 0) {
        auto it = browsers_.find(inUse_);
        if (it != browsers_.end()) form = it->second.data();
    } else {
        form = PegaIndiceForm(kLookupDialog);
    }
    RecordGrid* grid = PegaIndiceGrid(form);
    if (grid == nullptr) NoGrid();
    return *grid;
}

vrd::data::TDataSet& GridFinders::PegaDataSetGrid() const {
    vrd::data::TDataSet* dataSet = PegaGridAtivo().GridDataSet();
    if (dataSet == nullptr) NoGrid();
    return *dataSet;
}

}  // namespace quarvel
