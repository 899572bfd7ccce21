/*
 * Builds the about dialog at fixed coordinates and runs it modally. MenuAjudaSobreExecute gathers
 * the texts and settings, SobreWin owns the window while it is open, and Build creates the
 * widgets. Clicks on the address and the site come back to EmailContatoClick and AbreSiteClick
 * through captured pointers, so the AboutBox must outlive any window Build returns.
 */
#include "app/services/ui/about_window.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/services/guard.h"
#include "app/services/mail.h"
#include "app/services/net_settings.h"
#include "app/services/services.h"
#include "app/services/ui/image_list.h"
#include "app/services/web.h"

namespace quarvel {

namespace {

// A label that runs an action when clicked.
class LinkLabel : public QLabel {
public:
    LinkLabel(const QString& text, QWidget* parent, std::function<void()> click)
        : QLabel(text, parent), click_(std::move(click)) {}

protected:
    // Acts on the release of any mouse button, since the event's button is not examined. QLabel
    // handles the event first.
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        if (click_) RunGuarded(click_);
    }

private:
    std::function<void()> click_;
};

// Places read-only, wrapping text in a frame of the given size and returns the inner edit, so
// callers can style it. The scroll bars are off, so the text has to fit the box.
QPlainTextEdit* Memo(const QString& text, QWidget* parent, int x, int y, int w, int h) {
    auto* panel = new QFrame(parent);
    panel->setGeometry(x, y, w, h);
    auto* memo = new QPlainTextEdit(text, panel);
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setGeometry(0, 0, w, h);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Disabling the frame disables the edit inside it too: it takes no focus, selection or wheel
    // scrolling.
    panel->setEnabled(false);
    return memo;
}

}  // namespace

// All widgets are children of the dialog and are freed with it. Empty texts still create their
// labels, so the object names can be found in each case.
QDialog* AboutBox::Build(const QString& title, const QString& version, const QString& description,
                         const QString& author, const QString& email, const QString& website, QWidget* parent) {
    auto tr = [this](Phrase p) { return services_.Tr(p); };
    auto* w = new QDialog(parent);
    w->setObjectName(QStringLiteral("SobreWin"));
    w->setWindowTitle(tr(Pt("Sobre o Programa")));
    w->setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Set before the labels exist, because their adjustSize calls measure the text in the font
    // they have at that moment.
    QFont font = w->font();
    font.setPointSize(10);
    w->setFont(font);
    // The coordinates below are absolute, so the window must not be resized.
    w->setFixedSize(475, 290);

    auto* picture = new QLabel(w);
    picture->setObjectName(QStringLiteral("Imagem"));
    picture->setGeometry(5, 5, 65, 65);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(MenuListaImagem(65).pixmap(65, 65));
    picture->setScaledContents(true);

    QPlainTextEdit* titleMemo = Memo(title, w, 77, 0, 390, 56);
    titleMemo->setObjectName(QStringLiteral("Titulo"));
    QFont big = titleMemo->font();
    // Sized in pixels to match the box, which is 56 pixels high whatever the font's point size.
    big.setPixelSize(24);
    titleMemo->setFont(big);

    auto label = [w](const QString& text, int x, int y, const char* name) {
        auto* l = new QLabel(text, w);
        l->setObjectName(QLatin1String(name));
        l->move(x, y);
        // No layout manages these labels; without this they would keep a default size and could
        // cut off their text.
        l->adjustSize();
        return l;
    };
    label(tr(Pt("Versão:")), 78, 53, "LVersao");
    QLabel* versionLabel = label(version, 138, 53, "Versao");
    QFont bold = versionLabel->font();
    bold.setBold(true);
    versionLabel->setFont(bold);
    // Bold text is wider, so the size measured inside label() no longer fits.
    versionLabel->adjustSize();

    QPlainTextEdit* descriptionMemo = Memo(description, w, 176, 85, 289, 79);
    descriptionMemo->setObjectName(QStringLiteral("Descricao"));
    descriptionMemo->setStyleSheet(QStringLiteral("background: palette(button);"));

    label(tr(Pt("Autor: ")), 176, 163, "LAutor");
    label(author, 242, 163, "Autor");
    label(email.isEmpty() ? QString() : tr(Pt("E-mail:")), 176, 179, "LEmail");
    // The style is set before adjustSize, so the bold site address is measured as bold.
    auto link = [w](const QString& text, const char* name, const QString& style, const QString& hint,
                    std::function<void()> click, int y) {
        auto* l = new LinkLabel(text, w, std::move(click));
        l->setObjectName(QLatin1String(name));
        l->move(242, y);
        l->setStyleSheet(style);
        l->setCursor(Qt::PointingHandCursor);
        l->setToolTip(hint);
        l->adjustSize();
    };
    // The address is captured by value: the click comes after Build has returned, when its
    // reference parameters may no longer be valid.
    link(email, "Email", QStringLiteral("color: blue;"), tr(Pt("Clique aqui para enviar e-mail")),
         [this, email] { EmailContatoClick(email); }, 179);
    label(website.isEmpty() ? QString() : tr(Pt("Website:")), 176, 195, "LWebsite");
    link(website, "Website", QStringLiteral("color: blue; font-weight: bold;"), tr(Pt("Clique aqui para acessar o site")),
         [this, website] { AbreSiteClick(website); }, 195);

    auto* line = new QFrame(w);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(176, 216, 289, 2);

    auto* ok = new QPushButton(tr(Pt("&OK")), w);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setGeometry(390, 224, 75, 30);
    ok->setCursor(Qt::PointingHandCursor);
    ok->setToolTip(tr(Pt("Fecha a janela")));
    ok->setIcon(MenuListaImagem(69));
    // Enter presses this button, which closes the window through accept.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, w, &QDialog::accept);
    return w;
}

// The window is deleted here rather than left to its parent, which would otherwise collect one
// hidden dialog for each opening. The result of exec is ignored because OK and the close button
// mean the same.
void AboutBox::SobreWin(const QString& title, const QString& version, const QString& description,
                        const QString& author, const QString& email, const QString& website, QWidget* parent) {
    QDialog* w = Build(title, version, description, author, email, website, parent);
    w->exec();
    delete w;
}

// The settings are read at each call, so a changed author, address or site shows at the next
// opening.
void AboutBox::MenuAjudaSobreExecute(QWidget* parent) {
    Settings& config = services_.Config();
    const NetSettings net = NetSettings::Read(config);
    SobreWin(QStringLiteral("Quarvel - ") + services_.Tr(Pt("Perdanova")), services_.GetVersion(),
             services_.Tr(Pt("Sistema para o controle de hotéis, pensões, motéis e pousadas.")),
             config.ReadString(QStringLiteral("Web"), QStringLiteral("Author")).trimmed(), net.SupportAddress,
             net.PublisherSite, parent);
}

void AboutBox::AbreSiteClick(const QString& website) {
    // The link label exists even for an empty site, so a click on it must do nothing.
    if (!website.isEmpty()) web_.OpenURL(website, false);
}

// Starts a message with the address as its only recipient; an empty address starts none.
void AboutBox::EmailContatoClick(const QString& email) {
    if (email.isEmpty()) return;
    MailDraft draft;
    draft.Recipients << email;
    mail_.SendEmail(false, QString(), draft);
}

}  // namespace quarvel
