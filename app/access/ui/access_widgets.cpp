/*
 * Draws the round icons of the user-access windows and creates their named labels and buttons.
 * Both icon functions choose a colour and pass Disc a callback that paints the mark over the disc.
 * Icons are painted anew at each call, not cached.
 */
#include "app/access/ui/access_widgets.h"

#include <QLabel>
#include <QPushButton>

#include <QPainter>
#include <QPixmap>
#include <functional>

namespace quarvel {

namespace {

constexpr int kSize = 16;

// A filled disc with a mark on it.
QIcon Disc(const QColor& fill, const std::function<void(QPainter&)>& mark) {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(fill.darker(140));
    p.setBrush(fill);
    p.drawEllipse(1, 1, kSize - 3, kSize - 3);
    // Set before the callback runs, so marks come out white and two pixels wide without setting a
    // pen themselves.
    p.setPen(QPen(Qt::white, 2));
    mark(p);
    return QIcon(pixmap);
}

}  // namespace

QIcon RightsStateIcon(int state) {
    switch (state) {
        case 1:  // a check mark
            return Disc(QColor(0x2e, 0x9d, 0x3a), [](QPainter& p) {
                p.drawLine(4, 8, 7, 11);
                p.drawLine(7, 11, 11, 4);
            });
        case 2:  // a "P" for the profile
            return Disc(QColor(0x2a, 0x62, 0xc9), [](QPainter& p) {
                p.drawLine(6, 4, 6, 12);
                // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
                // o'clock: from -90 over 180 degrees gives the right half, the bowl of the "P".
                p.drawArc(4, 4, 6, 5, -90 * 16, 180 * 16);
            });
        default:  // a cross
            return Disc(QColor(0xc6, 0x28, 0x28), [](QPainter& p) {
                p.drawLine(5, 5, 10, 10);
                p.drawLine(10, 5, 5, 10);
            });
    }
}

QIcon LogLevelIcon(int level) {
    static const QColor colours[] = {QColor(0x8a, 0x8a, 0x8a), QColor(0x2e, 0x9d, 0x3a), QColor(0xe0, 0x8a, 0x00),
                                     QColor(0xc6, 0x28, 0x28)};
    const QColor fill = colours[level < 0 || level > 3 ? 0 : level];
    // Level 2 draws bars at x 5 and 8, rising from y 11 to 9 and 7.
    return Disc(fill, [level](QPainter& p) {
        // As many bars as the level is high (none for "Baixo").
        for (int i = 0; i < level; ++i) p.drawLine(5 + 3 * i, 11, 5 + 3 * i, 11 - 2 * (i + 1));
    });
}

QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}

QLabel* HeadingLabel(QWidget* parent, const char* name, const QString& text) {
    QLabel* l = NamedLabel(parent, name, text);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 3);
    l->setFont(f);
    return l;
}

QPushButton* NamedButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromUtf8(name));
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter could then
    // press one.
    b->setAutoDefault(false);
    return b;
}

}  // namespace quarvel
