#pragma once
// The installer's window: the target folder (read-only) with its folder
// button, "&Instalar"/"Atual&izar", "&Desinstalar", "Utilitá&rios" and
// "&Sair" in a row, and the progress bar the copy fills; 440 × 95.

#include <QDialog>
#include <functional>

#include "app/admin/installer.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace quarvel {

class AdminWindows;
class Services;

class InstallerDialog : public QDialog, public InstallerWindow {
public:
    InstallerDialog(Services& services, Installer& installer, AdminWindows* folders, QWidget* parent = nullptr);

    void SetTarget(const QString& folder) override;
    QString Target() const override;
    void SetTexts(const QString& caption, const QString& first, const QString& hint, bool updateMode) override;
    void SetReady(bool ready) override;
    void SetProgress(int percent) override;
    void CloseWindow() override;
    bool SelectFolder(const QString& prompt, QString& folder) override;

    QPushButton* InstallButton() const { return buttons_[0]; }
    QPushButton* UninstallButton() const { return buttons_[1]; }
    QPushButton* UtilitiesButton() const { return buttons_[2]; }
    QPushButton* ExitButton() const { return buttons_[3]; }
    QToolButton* FolderButton() const { return folderButton_; }
    QProgressBar* Bar() const { return bar_; }
    QLineEdit* TargetEdit() const { return target_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool busy_ = false;
    bool closing_ = false;
    Services& services_;
    Installer& installer_;
    AdminWindows* folders_;
    QLabel* label_;
    QLineEdit* target_;
    QToolButton* folderButton_;
    QPushButton* buttons_[4];
    QProgressBar* bar_;
};

// WinInstall: the language asked first, then the window, modal. 0 when the
// window was shown and closed, 1 when no language was chosen.
int WinInstall(Services& services, Installer& installer, AdminWindows* folders);

}  // namespace quarvel
