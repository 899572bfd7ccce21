/*
 * Lays out and runs the login dialog, and turns what the user does in it into calls on the access
 * object. The constructor builds the widgets and ends with Prepare, which sizes them around the
 * pictures and prefills the login; ShowModal runs Prepare again and then blocks until the dialog
 * ends. OK passes both boxes to the access, which ends the dialog through Close, while Cancel and
 * Esc share one path that requests the program's end. The flag closing_ tells the handlers that
 * the window is already on its way out; once set, nothing here clears it.
 */
#include "app/access/ui/login_window.h"

#include <pwd.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <array>
#include <tuple>
#include <utility>
#include <vector>

#include "app/services/services.h"

namespace quarvel {

namespace {

// The login box takes a login of the users table; the password box up to
// 64 characters.
constexpr int kLoginLength = 15;
constexpr int kPasswordLength = 64;

// A missing picture gives a null pixmap, which PictureSize reports as 0 x 0, so its band takes no
// room. The loops write each pixel of the image, as they must: QImage's constructor leaves its
// memory uninitialised.
QPixmap ToPixmap(const AccessPicture& picture) {
    if (picture.Empty() || picture.Width <= 0 || picture.Height <= 0) return {};
    QImage image(picture.Width, picture.Height, QImage::Format_ARGB32);
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x) image.setPixel(x, y, picture.Pixel(x, y));
    return QPixmap::fromImage(image);
}

QSize PictureSize(const QLabel* label) {
    const QPixmap pixmap = label->pixmap();
    return pixmap.isNull() ? QSize(0, 0) : pixmap.size();
}

}  // namespace

// For example, top 400 x 60, left 100 x 150, no bottom and the 340 x 132 panel: w = max(400, 440,
// 0) = 440 and h = max(210, 192) = 210, so Outer is 440 x 238. With no pictures it is 340 x 160.
LoginLayout ComputeLoginLayout(QSize top, QSize left, QSize bottom, QSize panel) {
    const int w = std::max({top.width(), left.width() + panel.width(), bottom.width()});
    const int h = std::max(top.height() + left.height() + bottom.height(), top.height() + panel.height() + bottom.height());
    return {QSize(w, h + kLoginTitleAllowance), top.height(), left.width(), bottom.height()};
}

// The screen's own origin is added, so that a screen beside another works: a 440 x 238 window on a
// 1920 x 1080 screen at (1920, 0) goes to (2660, 421).
QPoint CentredOn(const QRect& screen, QSize window) {
    return {screen.x() + screen.width() / 2 - window.width() / 2, screen.y() + screen.height() / 2 - window.height() / 2};
}

// sysconf gives -1 when it knows no limit, hence the 16384 fallback. getpwuid_r returns 0 with a
// null result when the user has no entry, so both are tested. The name points into buffer and has
// to be copied into the QString before buffer goes.
QString SystemUserName() {
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    return QString::fromLocal8Bit(found->pw_name);
}

// The array starts zeroed and its last byte is kept from gethostname, so the name is terminated
// even if it was cut to fit. A failure gives an empty string.
QString SystemComputerName() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) return {};
    return QString::fromLocal8Bit(name.data());
}

// Keeps a reference to the access, which must outlive the window. The texts and pictures are read
// once, here; changing them later does not alter a window already made.
LoginWindow::LoginWindow(TACDefine& access, QWidget* parent) : QDialog(parent), access_(access) {
    setObjectName(QStringLiteral("LoginWindow"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const TLoginFormMSG& texts = access_.BuiltinTexts.Login;
    setWindowTitle(texts.WindowCaption);
    // Makes a container with a picture label in it. Neither gets a size here: Prepare sets both.
    auto band = [this](const char* name, const char* image) {
        auto* panel = new QWidget(this);
        panel->setObjectName(QString::fromUtf8(name));
        auto* label = new QLabel(panel);
        label->setObjectName(QString::fromUtf8(image));
        label->setAlignment(Qt::AlignCenter);
        return std::pair{panel, label};
    };
    std::tie(pTop_, imgTop_) = band("PTop", "ImgTop");
    std::tie(pLeft_, imgLeft_) = band("PLeft", "imgLeft");
    std::tie(pBottom_, imgBottom_) = band("PBottom", "ImgBottom");
    imgTop_->setPixmap(ToPixmap(texts.TopImage));
    imgLeft_->setPixmap(ToPixmap(texts.LeftImage));
    imgBottom_->setPixmap(ToPixmap(texts.BottomImage));

    // Panel1 takes the space the pictures leave, while PLogin inside it keeps its fixed size, so
    // the boxes stay put when a wide picture stretches the window.
    panel1_ = new QWidget(this);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    auto* pLogin = new QWidget(panel1_);
    pLogin->setObjectName(QStringLiteral("PLogin"));
    pLogin->setGeometry(QRect(QPoint(1, 0), kLoginPanelSize));
    auto* lbUsuario = new QLabel(texts.LabelUser, pLogin);
    lbUsuario->setObjectName(QStringLiteral("LbUsuario"));
    lbUsuario->move(2, 10);
    auto* lbSenha = new QLabel(texts.LabelPassword, pLogin);
    lbSenha->setObjectName(QStringLiteral("LbSenha"));
    lbSenha->move(2, 42);
    editUsuario_ = new QLineEdit(pLogin);
    editUsuario_->setObjectName(QStringLiteral("EditUsuario"));
    editUsuario_->setGeometry(85, 8, 225, 21);
    editUsuario_->setMaxLength(kLoginLength);
    editSenha_ = new QLineEdit(pLogin);
    editSenha_->setObjectName(QStringLiteral("EditSenha"));
    editSenha_->setGeometry(85, 40, 225, 21);
    editSenha_->setMaxLength(kPasswordLength);
    editSenha_->setEchoMode(QLineEdit::Password);
    // Offered while the account notices send reset codes.
    lbEsqueci_ = new QLabel(access_.ForgottenPasswordLabel(), pLogin);
    lbEsqueci_->setObjectName(QStringLiteral("lbEsqueci"));
    // The panel's whole width: the designed 298 pixels from 26 cut the text
    // under a larger font; it shrinks to fit when even that is short.
    lbEsqueci_->setGeometry(2, 70, kLoginPanelSize.width() - 6, 17);
    lbEsqueci_->setAlignment(Qt::AlignCenter);
    // Half a point goes at each turn until the text fits in 332 pixels or the font is down to 6
    // points; from 9 points that is at most six turns. A font sized in pixels reports -1 points,
    // so it is left as it is.
    for (QFont font = lbEsqueci_->font();
         QFontMetrics(font).horizontalAdvance(lbEsqueci_->text()) > lbEsqueci_->width() - 2 && font.pointSizeF() > 6;) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        lbEsqueci_->setFont(font);
    }
    lbEsqueci_->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    lbEsqueci_->setCursor(Qt::PointingHandCursor);
    lbEsqueci_->setVisible(access_.ForgottenPasswordOffered());
    lbEsqueci_->setEnabled(false);
    btOK_ = new QPushButton(texts.BtOk, pLogin);
    btOK_->setObjectName(QStringLiteral("btOK"));
    btOK_->setGeometry(85, 96, 75, 25);
    // Enter pressed in either box then acts as OK.
    btOK_->setDefault(true);
    btCancela_ = new QPushButton(texts.BtCancel, pLogin);
    btCancela_->setObjectName(QStringLiteral("BtCancela"));
    btCancela_->setGeometry(189, 96, 75, 25);

    // The label offers the forgotten-password mail once a login is typed.
    connect(editUsuario_, &QLineEdit::textChanged, this,
            [this](const QString& text) { lbEsqueci_->setEnabled(!text.isEmpty()); });
    // QLabel has no clicked signal, so eventFilter watches for the mouse release.
    lbEsqueci_->installEventFilter(this);
    connect(btOK_, &QPushButton::clicked, this, &LoginWindow::Confirm);
    connect(btCancela_, &QPushButton::clicked, this, &LoginWindow::Cancel);
    // Has to follow the textChanged connection: a login prefilled here emits that signal, which
    // enables the forgot-password label.
    Prepare();
}

void LoginWindow::Prepare() {
    const LoginLayout layout = ComputeLoginLayout(PictureSize(imgTop_), PictureSize(imgLeft_), PictureSize(imgBottom_));
    // The window system draws the title bar: the client area is the outer
    // size without its allowance.
    const int w = layout.Outer.width();
    const int h = layout.Outer.height() - kLoginTitleAllowance;
    setFixedSize(w, h);
    pTop_->setGeometry(0, 0, w, layout.TopHeight);
    pBottom_->setGeometry(0, h - layout.BottomHeight, w, layout.BottomHeight);
    // What is left between the top and bottom bands. In a 440 x 210 client area with a top of 60
    // and a left of 100, the left band is 100 x 150 and the panel 340 x 150.
    const int middle = h - layout.TopHeight - layout.BottomHeight;
    pLeft_->setGeometry(0, layout.TopHeight, layout.LeftWidth, middle);
    panel1_->setGeometry(layout.LeftWidth, layout.TopHeight, w - layout.LeftWidth, middle);
    // No layout manages the labels, so they are fitted by hand, after their parents have their
    // final geometry.
    for (QLabel* image : {imgTop_, imgLeft_, imgBottom_}) image->setGeometry(image->parentWidget()->rect());
    // move() places the window's frame, so the outer size with the title allowance is what gets
    // centred.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(CentredOn(screen->geometry(), layout.Outer));
    // With a name prefilled the password is what remains to type, so it gets the focus. The login
    // box cuts a longer name to kLoginLength. Under lnNone its text is left untouched.
    switch (access_.Login.GetLoginName) {
        case TGetLoginName::lnUserName:
            editUsuario_->setText(SystemUserName());
            editSenha_->setFocus();
            break;
        case TGetLoginName::lnMachineName:
            editUsuario_->setText(SystemComputerName());
            editSenha_->setFocus();
            break;
        case TGetLoginName::lnNone:
            editUsuario_->setFocus();
            break;
    }
}

void LoginWindow::ShowModal() {
    Prepare();
    exec();
}

// closing_ is set first because this can run inside Confirm's call to ConfirmLogin; Confirm reads
// it on return.
void LoginWindow::Close() {
    closing_ = true;
    done(QDialog::Accepted);
}

// The window must still exist when ConfirmLogin returns, since its members are read right after.
void LoginWindow::Confirm() {
    access_.ConfirmLogin(editUsuario_->text(), editSenha_->text());
    // A refused login leaves the window up: the password typed is selected
    // with the focus on it, so that what is typed next replaces it.
    if (closing_ || !isVisible()) return;
    editSenha_->setFocus(Qt::OtherFocusReason);
    editSenha_->selectAll();
}

void LoginWindow::Cancel() {
    // A logoff's login (the user before is still logged in): cancelling it
    // ends the program, which is asked first, as the program's closing asks.
    if (access_.LoginWindowCanClose()) {
        Services& services = access_.services();
        if (services.Dlg().ShowMessageDlg(services.Tr(Pt("Deseja realmente sair do programa ")) + QLatin1Char('\'') +
                                              services.Tr(Pt("Perdanova")) + QStringLiteral("'?"),
                                          kMsgConfirme, kButtonsYesNo) != kAnswerYes)
            return;
    }
    // Set ahead of the request and done(), so that a close event arising from either passes the
    // check in closeEvent.
    closing_ = true;
    access_.services().End().Request(0);
    done(QDialog::Rejected);
}

// QDialog calls this for Esc. Going through Cancel keeps Esc from merely hiding the login while
// the program waits for a user.
void LoginWindow::reject() { Cancel(); }

// Does not hand over to QDialog::closeEvent, which would call reject() and so Cancel, ending the
// program. Here an allowed close just dismisses the window.
void LoginWindow::closeEvent(QCloseEvent* e) {
    // Only a window the access or Cancel ends, or one shown while a user
    // is logged in (a logoff's login), closes; closing never ends the
    // program.
    if (!closing_ && !access_.LoginWindowCanClose()) {
        e->ignore();
        return;
    }
    closing_ = true;
    e->accept();
    done(QDialog::Rejected);
}

// The filter sees events before the label does, even while the label is disabled, so isEnabled()
// must be tested here. The cast is valid because the event type is checked before it.
bool LoginWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == lbEsqueci_ && e->type() == QEvent::MouseButtonRelease && lbEsqueci_->isEnabled() &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        access_.SendForgottenPassword(editUsuario_->text());
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

// The window is made without a parent, so the returned unique_ptr is its sole owner.
void InstallLoginWindow(TACDefine& access) {
    access.LoginWindowFactory = [](TACDefine& a) -> std::unique_ptr<AccessWindow> {
        return std::make_unique<LoginWindow>(a);
    };
}

}  // namespace quarvel
