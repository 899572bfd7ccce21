/*
 * Asks the user what to do with a link in a modal dialog built on the stack for each call. Each
 * button closes it with its own result code, and the code decides both the clipboard copy and the
 * returned answer. Escape and the close box give QDialog's 0, which like Cancelar answers false.
 */
#include "app/services/ui/link_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/services/guard.h"
#include "app/services/translation.h"

namespace quarvel {

namespace {

// Modal results of the three buttons.
constexpr int kResultOk = 1;
constexpr int kResultCancel = 2;
constexpr int kResultCopy = 6;

}  // namespace

bool QtLinkWindow::LinkAcessoWin(const QString& link) {
    auto tr = [this](Phrase p) { return lang_.CadastraLang(p.Base(), lang_.LangBase, lang_.LangAtiva); };
    // Centred on the main form when there is one (a dialog is centred on
    // its parent).
    QWidget* parent = parent_;
    // The loop does not stop at the first match, so with several visible main windows the last one
    // listed becomes the parent; with none, parent stays null.
    if (parent == nullptr)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow*>(w) != nullptr && w->isVisible()) parent = w;
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("LinkAcesso"));
    dialog.setWindowTitle(tr(Pt("Link de Acesso")));
    dialog.setFixedSize(265, 137);

    auto* memo = new QPlainTextEdit(&dialog);
    memo->setObjectName(QStringLiteral("LinkMemo"));
    memo->setGeometry(5, 8, 255, 89);
    memo->setPlainText(link);
    memo->setToolTip(tr(Pt("Copie o link e insira no seu navegador de internet")));

    auto button = [&](const char* name, Phrase caption, int left, int result) {
        auto* b = new QPushButton(tr(caption), &dialog);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, 106, 75, 25);
        // result is captured by value because this parameter is gone by the time of the click;
        // dialog outlives its buttons, so a reference will do.
        QObject::connect(b, &QPushButton::clicked, &dialog, Guarded([&dialog, result] { dialog.done(result); }));
        return b;
    };
    QPushButton* copy = button("Copiar", Pt("&Copiar"), 5, kResultCopy);
    QPushButton* ok = button("OK", Pt("&OK"), 95, kResultOk);
    QPushButton* cancel = button("Cancelar", Pt("&Cancelar"), 185, kResultCancel);
    ok->setDefault(true);
    ok->setToolTip(tr(Pt("Conclui o procedimento")));
    cancel->setToolTip(tr(Pt("Cancela a operação")));
    QWidget::setTabOrder(copy, ok);
    QWidget::setTabOrder(ok, cancel);
    QWidget::setTabOrder(cancel, memo);
    // A focused push button acts as the dialog's default, so Enter copies at first although OK is
    // the set default.
    copy->setFocus();

    const int result = dialog.exec();
    // Takes the link as passed in, not the memo's present text.
    if (result == kResultCopy) QApplication::clipboard()->setText(link);
    return result == kResultCopy || result == kResultOk;
}

}  // namespace quarvel
