/*
 * Polls every 5 ms for the active modal window and runs queued steps on it. Tick pops a matching
 * step and raises busy_; a zero-delay shot then lowers busy_ and runs the step. The input helpers
 * find a child widget by object name; a miss fails the test but returns only from the helper, so
 * the calling step goes on.
 */
#include "tests/support/app/modal_driver.h"
#include "tests/support/build_paths.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTableView>
#include <QTest>

namespace vrd::test {

ModalDriver::ModalDriver() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(5);
}

ModalDriver::~ModalDriver() {
    timer_.stop();
    for (const Step& s : steps_) ADD_FAILURE() << "no modal window \"" << s.Name.toStdString() << "\" came";
}

void ModalDriver::Then(const QString& objectName, std::function<void(QWidget&)> act) {
    steps_.push_back({objectName, std::move(act)});
}

void ModalDriver::Tick() {
    if (busy_ || steps_.empty()) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal->objectName() != steps_.front().Name) return;
    Step step = std::move(steps_.front());
    steps_.pop_front();
    busy_ = true;
    // The step runs from its own shot and not inside Tick, because Qt does not fire a timer again
    // while its slot is still running: a step that opens another modal window would stall the
    // driver.
    QTimer::singleShot(0, modal, [this, window = QPointer<QWidget>(modal), act = std::move(step.Act)] {
        // Lowered before act, so that Tick can take later steps from an event loop that act
        // starts.
        busy_ = false;
        if (window) act(*window);
    });
}

// Waits on busy_ as well, since a step popped by Tick but not yet started is no longer in steps_.
void ModalDriver::Verify(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while ((!steps_.empty() || busy_) && !deadline.hasExpired()) QTest::qWait(5);
    for (const Step& s : steps_) ADD_FAILURE() << "no modal window \"" << s.Name.toStdString() << "\" came";
    // Keeps the destructor from reporting the same steps again.
    steps_.clear();
}

void TypeInto(QWidget& window, const char* edit, const QString& text) {
    auto* box = window.findChild<QLineEdit*>(QString::fromUtf8(edit));
    ASSERT_NE(box, nullptr) << edit;
    box->clear();
    QTest::keyClicks(box, text);
}

void ClickButton(QWidget& window, const char* button) {
    auto* b = window.findChild<QAbstractButton*>(QString::fromUtf8(button));
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

void ClickGridRow(QWidget& window, const char* grid, const QString& text) {
    auto* view = window.findChild<QTableView*>(QString::fromUtf8(grid));
    ASSERT_NE(view, nullptr) << grid;
    QAbstractItemModel* model = view->model();
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c)
            if (!view->isColumnHidden(c) && model->index(r, c).data().toString() == text) {
                // Item views take mouse events on their viewport, and visualRect is in its
                // coordinates.
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(r, c)).center());
                return;
            }
    ADD_FAILURE() << "no row " << text.toStdString() << " in " << grid;
}

QImage GrabWithMenu(QWidget& window, QMenu* menu) {
    QPixmap canvas = window.grab();
    if (menu != nullptr && menu->isVisible()) {
        QPainter painter(&canvas);
        // A popup is a window of its own, so window.grab() leaves it out.
        painter.drawPixmap(window.mapFromGlobal(menu->mapToGlobal(QPoint(0, 0))), menu->grab());
    }
    return canvas.toImage();
}

void SaveScreenshot(const QImage& image, const QString& name) {
    const QString folder = QString::fromUtf8(VRD_ARTIFACTS_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

}  // namespace vrd::test
