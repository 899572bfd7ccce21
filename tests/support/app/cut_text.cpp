/*
 * Finds widgets whose text needs more room than they have, for tests of translated or resized
 * windows. The search walks all descendants of a window, skips those that can't be seen in it and
 * hands the rest to a check for their kind. The checks measure with the widget's own font and
 * append what doesn't fit to one shared list, which can then be turned into readable lines for a
 * failure message.
 */
#include "tests/support/app/cut_text.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextDocument>
#include <QApplication>

namespace vrd::test {

namespace {

// Falls back to the class name, so that an unnamed widget can still be told apart by kind in a
// report.
QString NameOf(const QWidget& w) {
    return w.objectName().isEmpty() ? QString::fromLatin1(w.metaObject()->className()) : w.objectName();
}

// Width and height of a text as a widget draws it: rich text laid out,
// plain text with its mnemonics drawn without "&".
QSize TextSize(const QWidget& w, const QString& text, Qt::TextFormat format, int wrapWidth = -1) {
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument doc;
        doc.setDefaultFont(w.font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        // Without a positive wrap width the text is laid out unwrapped, so a label with no width
        // left is measured as if it didn't wrap.
        if (wrapWidth > 0) doc.setTextWidth(wrapWidth);
        return QSize(static_cast<int>(std::ceil(doc.idealWidth())), static_cast<int>(std::ceil(doc.size().height())));
    }
    const QFontMetrics fm(w.font());
    // The height of 100000 is just ample room: the wrapped text can grow downwards, and the size
    // returned is what it really takes.
    if (wrapWidth > 0) return fm.boundingRect(QRect(0, 0, wrapWidth, 100000), Qt::TextWordWrap | Qt::TextShowMnemonic, text).size();
    return fm.size(Qt::TextShowMnemonic, text);
}

// Whether the widget can be seen inside the window at all.
bool Shown(const QWidget& w, const QWidget& window) {
    // Visibility is asked relative to the window, so the check also works when the window itself
    // has not been shown.
    if (!w.isVisibleTo(&window) || w.width() <= 0 || w.height() <= 0) return false;
    const QRect inWindow(w.mapTo(&window, QPoint(0, 0)), w.size());
    return inWindow.intersects(window.rect());
}

// Wrapped text can only run out of height, as its lines are fitted to the width. Other text is
// checked for width first and for height only if the width suffices, so a label is reported at
// most once. One pixel over is tolerated in both directions.
void CheckLabel(const QLabel& l, std::vector<CutText>& cut) {
    if (l.text().isEmpty()) return;
    const QRect room = l.contentsRect().adjusted(l.margin(), l.margin(), -l.margin(), -l.margin());
    // A negative indent, Qt's default, counts as none.
    const int indent = l.indent() > 0 ? l.indent() : 0;
    const int width = room.width() - indent;
    if (l.wordWrap()) {
        const QSize need = TextSize(l, l.text(), l.textFormat(), width);
        if (need.height() > room.height() + 1) cut.push_back({NameOf(l), l.text(), need.height(), room.height()});
        return;
    }
    const QSize need = TextSize(l, l.text(), l.textFormat());
    if (need.width() > width + 1) cut.push_back({NameOf(l), l.text(), need.width(), width});
    else if (need.height() > room.height() + 1) cut.push_back({NameOf(l), l.text(), need.height(), room.height()});
}

// Push buttons are measured piece by piece, check boxes and radio buttons by their size hint;
// other kinds of button are not checked.
void CheckButton(const QAbstractButton& b, std::vector<CutText>& cut) {
    if (b.text().isEmpty()) return;
    if (const auto* push = qobject_cast<const QPushButton*>(&b)) {
        // The button's own measure without the style's least width.
        const QFontMetrics fm(b.font());
        int need = fm.size(Qt::TextShowMnemonic, b.text()).width();
        // The icon takes its width and a gap of 4: a text of 60 with an icon of 16 needs 80 before
        // margin and frame.
        if (!b.icon().isNull()) need += b.iconSize().width() + 4;
        QStyleOptionButton opt;
        opt.initFrom(push);
        need += b.style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, &b) +
                2 * b.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, &b);
        if (need > b.width()) cut.push_back({NameOf(b), b.text(), need, b.width()});
        return;
    }
    if (qobject_cast<const QCheckBox*>(&b) != nullptr || qobject_cast<const QRadioButton*>(&b) != nullptr) {
        // The hint covers the indicator and its spacing as well as the text, so no allowance is
        // added here.
        const int need = b.sizeHint().width();
        if (need > b.width()) cut.push_back({NameOf(b), b.text(), need, b.width()});
    }
}

// Looks at the current entry alone; longer entries further down the list go unnoticed until they
// are selected.
void CheckCombo(const QComboBox& c, std::vector<CutText>& cut) {
    const QString text = c.currentText();
    if (text.isEmpty()) return;
    QStyleOptionComboBox opt;
    opt.initFrom(&c);
    opt.editable = c.isEditable();
    opt.currentText = text;
    opt.frame = c.hasFrame();
    // The style is asked for the text field, since the arrow and frame take part of the combo's
    // width.
    const QRect field = c.style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, &c);
    // Combo entries have no mnemonics, so an "&" is counted as a drawn character, unlike in the
    // button and label checks.
    int need = QFontMetrics(c.font()).horizontalAdvance(text);
    if (!c.itemIcon(c.currentIndex()).isNull()) need += c.iconSize().width() + 4;
    // The edit field keeps a few pixels of its own.
    if (need > field.width() - 2) cut.push_back({NameOf(c), text, need, field.width() - 2});
}

void CheckGroupBox(const QGroupBox& g, std::vector<CutText>& cut) {
    if (g.title().isEmpty()) return;
    // The 16 pixels allow for what surrounds the title: a title 90 wide needs a box of at least
    // 106.
    const int need = QFontMetrics(g.font()).size(Qt::TextShowMnemonic, g.title()).width() + 16;
    if (need > g.width()) cut.push_back({NameOf(g), g.title(), need, g.width()});
}

void CheckTabs(const QTabBar& t, std::vector<CutText>& cut) {
    for (int i = 0; i < t.count(); ++i) {
        const QFontMetrics fm(t.font());
        const int need = fm.size(Qt::TextShowMnemonic, t.tabText(i)).width();
        // A tab loses 8 pixels to its edges, so one 80 wide has room for 72 of text.
        const int room = t.tabRect(i).width() - 8;
        if (need > room) cut.push_back({NameOf(t), t.tabText(i), need, room});
    }
}

}  // namespace

std::vector<CutText> FindCutTexts(QWidget& window) {
    std::vector<CutText> cut;
    // An embedded widget has no title bar of its own, so its title is not measured.
    if (window.isWindow() && !window.windowTitle().isEmpty()) {
        const int need = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(window.windowTitle()) +
                         kTitleBarAllowance;
        if (need > window.width()) cut.push_back({QStringLiteral("(title) ") + NameOf(window), window.windowTitle(), need, window.width()});
    }
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Child windows such as dialogs have their own frame and must be passed to this function
        // themselves.
        if (w->isWindow() || !Shown(*w, window)) continue;
        // The kinds tested don't derive from one another, so the order of the casts doesn't affect
        // the outcome.
        if (const auto* l = qobject_cast<const QLabel*>(w))
            CheckLabel(*l, cut);
        else if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            CheckButton(*b, cut);
        else if (const auto* c = qobject_cast<const QComboBox*>(w))
            CheckCombo(*c, cut);
        else if (const auto* g = qobject_cast<const QGroupBox*>(w))
            CheckGroupBox(*g, cut);
        else if (const auto* t = qobject_cast<const QTabBar*>(w))
            CheckTabs(*t, cut);
    }
    return cut;
}

// Gives an empty string when nothing is cut, so the result can serve directly as a failure
// message.
QString Describe(const std::vector<CutText>& cut) {
    QString lines;
    for (const CutText& c : cut)
        lines += QStringLiteral("%1: \"%2\" needs %3 px, has %4\n").arg(c.Widget, c.Text).arg(c.Needed).arg(c.Room);
    return lines;
}

}  // namespace vrd::test
