#pragma once
// The login window (LoginWindow): a login box, a password box, OK and
// Cancel on a 340 x 132 panel, with up to three optional pictures around
// it (top, left, bottom). The user access makes it for each login, fills
// its texts and pictures and shows it modally; OK hands the pair to the
// access's login check, which closes the window once a user is logged in.
// Cancel ends the program. The window refuses to close while nobody is
// logged in.

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <memory>

#include "app/access/access_control.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quarvel {

// Where the window's parts go, from the sizes of its pictures (a missing
// picture is 0 x 0). Outer: W = the greatest of the top picture's width,
// the left picture's width plus the panel's, and the bottom picture's
// width; H = the greater of the three pictures' heights summed and the
// panel's height between the top and bottom pictures; outer size
// W x (H + 28), the 28 being the title bar's allowance.
struct LoginLayout {
    QSize Outer;
    int TopHeight = 0;
    int LeftWidth = 0;
    int BottomHeight = 0;
};

inline constexpr QSize kLoginPanelSize{340, 132};
inline constexpr int kLoginTitleAllowance = 28;

LoginLayout ComputeLoginLayout(QSize top, QSize left, QSize bottom, QSize panel = kLoginPanelSize);
// The top-left corner that centres a window of that size on the screen
// (integer halves).
QPoint CentredOn(const QRect& screen, QSize window);

// The account's name (empty when unknown) and the computer's name.
QString SystemUserName();
QString SystemComputerName();

class LoginWindow : public QDialog, public AccessWindow {
    Q_OBJECT

public:
    explicit LoginWindow(TACDefine& access, QWidget* parent = nullptr);

    // Lays the window out around its pictures, centres it, prefills the
    // login box as the access's settings ask, and runs it modally.
    void ShowModal() override;
    void Close() override;
    // The layout, centring and prefill of ShowModal, without showing.
    void Prepare();

    QLineEdit* EditUsuario() const { return editUsuario_; }
    QLineEdit* EditSenha() const { return editSenha_; }
    QLabel* LbEsqueci() const { return lbEsqueci_; }
    QPushButton* BtOK() const { return btOK_; }
    QPushButton* BtCancela() const { return btCancela_; }

public slots:
    // Esc: Cancel.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;
    // The forgot-password label's click.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Confirm();
    void Cancel();

    TACDefine& access_;
    QWidget* pTop_ = nullptr;
    QWidget* pLeft_ = nullptr;
    QWidget* pBottom_ = nullptr;
    QWidget* panel1_ = nullptr;
    QLabel* imgTop_ = nullptr;
    QLabel* imgLeft_ = nullptr;
    QLabel* imgBottom_ = nullptr;
    QLineEdit* editUsuario_ = nullptr;
    QLineEdit* editSenha_ = nullptr;
    QLabel* lbEsqueci_ = nullptr;
    QPushButton* btOK_ = nullptr;
    QPushButton* btCancela_ = nullptr;
    // Set when the access or Cancel closes the window.
    bool closing_ = false;
};

// Makes the access's login windows this one.
void InstallLoginWindow(TACDefine& access);

}  // namespace quarvel
