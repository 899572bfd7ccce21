/*
 * Builds the fixed-size installer dialog and runs it modally, leaving the real work to the
 * Installer it is given. The two hold each other: the buttons call the installer's commands, and
 * the constructor attaches the dialog to the installer as its InstallerWindow. SetReady switches
 * between waiting for the user and running a command, and closeEvent reads that state to refuse
 * closing in mid-command. WinInstall keeps the order: window, target folder, language, texts,
 * modal loop, and then the window is detached.
 */
#include "app/admin/ui/installer_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "app/admin/database_admin.h"
#include "app/services/services.h"

namespace quarvel {

InstallerDialog::InstallerDialog(Services& services, Installer& installer, AdminWindows* folders, QWidget* parent)
    : QDialog(parent), services_(services), installer_(installer), folders_(folders) {
    setObjectName(QStringLiteral("WinInstall"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(440, 95);
    QFont f = font();
    f.setPointSize(10);
    setFont(f);
    label_ = new QLabel(services.Tr(Pt("Selecione a pasta de destino:")), this);
    label_->setGeometry(12, 4, 416, 18);
    target_ = new QLineEdit(this);
    target_->setObjectName(QStringLiteral("EditPasta"));
    target_->setGeometry(12, 22, 390, 24);
    target_->setReadOnly(true);
    target_->setEnabled(false);
    target_->setToolTip(services.Tr(Pt("Caminho de Instalação")));
    folderButton_ = new QToolButton(this);
    folderButton_->setObjectName(QStringLiteral("BotaoPasta"));
    folderButton_->setText(QStringLiteral("..."));
    folderButton_->setGeometry(404, 22, 24, 24);
    folderButton_->setToolTip(services.Tr(Pt("Selecione aqui a pasta de destino")));
    // The three arrays run in step, one index per button, and the handlers and accessors rely on
    // this order. Each left edge is the one before plus 107, a width of 95 and a gap of 12; the
    // last button ends at 333 + 95 = 428, which leaves 12 of the 440.
    const char* names[4] = {"BotaoInstalar", "BotaoDesinstalar", "BotaoUtilitarios", "BotaoSair"};
    const QString captions[4] = {services.Tr(Pt("&Instalar")), services.Tr(Pt("&Desinstalar")),
                                 services.Tr(Pt("Utilitá&rios")), services.Tr(Pt("&Sair"))};
    const int lefts[4] = {12, 119, 226, 333};
    for (int i = 0; i < 4; ++i) {
        buttons_[i] = new QPushButton(captions[i], this);
        buttons_[i]->setObjectName(QLatin1String(names[i]));
        buttons_[i]->setGeometry(lefts[i], 52, 95, 25);
    }
    buttons_[1]->setToolTip(services.Tr(Pt("Desinstala o programa")));
    buttons_[3]->setToolTip(services.Tr(Pt("Fecha a janela")));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("BarraProgresso"));
    bar_->setGeometry(0, 83, 440, 12);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    // Attached only now that the widgets exist, since the window's methods use them without a null
    // check.
    installer_.SetWindow(this);
    SetTexts(services.Tr(Pt("Programa de Instalação")) + QLatin1Char(' ') + services.GetVersion(),
             services.Tr(Pt("&Instalar")), services.Tr(Pt("Inicia a Instalação")) + QLatin1Char(' ') + services.GetVersion(),
             false);
    connect(buttons_[0], &QPushButton::clicked, this, [this] { installer_.BotaoInstalarClick(Installer::kInstall); });
    connect(buttons_[1], &QPushButton::clicked, this, [this] { installer_.BotaoInstalarClick(Installer::kUninstall); });
    connect(buttons_[2], &QPushButton::clicked, this, [this] { installer_.BotaoInstalarClick(Installer::kUtilities); });
    connect(buttons_[3], &QPushButton::clicked, this, &QDialog::close);
    connect(folderButton_, &QToolButton::clicked, this, [this] { installer_.SelecionaPastaInstalacao(); });
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void InstallerDialog::SetTarget(const QString& folder) { target_->setText(folder); }

QString InstallerDialog::Target() const { return target_->text(); }

void InstallerDialog::SetTexts(const QString& caption, const QString& first, const QString& hint, bool updateMode) {
    setWindowTitle(caption);
    buttons_[0]->setText(first);
    buttons_[0]->setToolTip(hint);
    buttons_[1]->setVisible(updateMode);
    buttons_[2]->setVisible(updateMode);
}

void InstallerDialog::SetReady(bool ready) {
    for (QPushButton* b : buttons_) b->setEnabled(ready);
    folderButton_->setEnabled(ready);
    // Qt keeps override cursors on a stack, so each push needs one pop. A second SetReady(false)
    // finds busy_ already set and leaves here; without this, one SetReady(true) would not bring
    // the normal cursor back.
    if (ready == !busy_) return;
    busy_ = !ready;
    if (busy_)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void InstallerDialog::closeEvent(QCloseEvent* event) {
    // While a command runs the window cannot be closed (its system menu is
    // away).
    if (busy_ && !closing_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void InstallerDialog::CloseWindow() {
    // Lets closeEvent through even if busy_ is set again, and is not reset. SetReady(true) comes
    // before close() so that the wait cursor is popped.
    closing_ = true;
    SetReady(true);
    close();
}

void InstallerDialog::SetProgress(int percent) {
    bar_->setValue(std::clamp(percent, 0, 100));
    // Lets the bar repaint in mid-command. User input stays queued, so a click cannot start a
    // handler inside this call.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool InstallerDialog::SelectFolder(const QString& prompt, QString& folder) {
    return folders_ != nullptr && folders_->SelectFolder(prompt, folder);
}

int WinInstall(Services& services, Installer& installer, AdminWindows* folders) {
    // A dictionary left in the temporary folder by an earlier run.
    QFile::remove(services.PegaPastaTemp() + QStringLiteral("lang.lng"));
    QApplication::setApplicationDisplayName(services.Tr(Pt("Instalador")));
    InstallerDialog window(services, installer, folders);
    installer.DefinePastaInstalacao();
    if (!installer.AskLanguage()) {
        // The dialog lives on this stack frame and the installer holds a pointer to it, so both
        // returns detach it first.
        installer.SetWindow(nullptr);
        return 1;
    }
    // Translated again, as AskLanguage may have changed the language since the first call;
    // TextosInstalador follows it for the same reason.
    QApplication::setApplicationDisplayName(services.Tr(Pt("Instalador")));
    installer.TextosInstalador();
    window.exec();
    installer.SetWindow(nullptr);
    return 0;
}

}  // namespace quarvel
