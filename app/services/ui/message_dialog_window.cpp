/*
 * Builds a modal message window from a kind, a bit set of buttons and an optional countdown, and
 * returns the answer. Button clicks, the closing timer and Escape all end in done, whose code
 * comes back from exec through Run. The constructor starts the timers itself, so the countdown is
 * already running when Run is called. The ticks and the first focus both depend on counter_, which
 * stays 0 without a countdown.
 */
#include "app/services/ui/message_dialog_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/services/dialogs.h"
#include "app/services/guard.h"
#include "app/services/message_dialog.h"
#include "app/services/translation.h"

namespace quarvel {

namespace {

QStyle::StandardPixmap KindIcon(int kind) {
    switch (kind) {
        case kMsgAtencao:
            return QStyle::SP_MessageBoxWarning;
        case kMsgProblema:
            return QStyle::SP_MessageBoxCritical;
        case kMsgInformacao:
            return QStyle::SP_MessageBoxInformation;
        default:
            return QStyle::SP_MessageBoxQuestion;
    }
}

}  // namespace

MessageDialogWindow::MessageDialogWindow(const QString& text, int kind, int buttons, int seconds, int secondMs,
                                         TranslationLookup* lang, QWidget* parent)
    : QDialog(parent), lang_(lang), text_(text), buttons_(buttons) {
    setObjectName(QStringLiteral("MessageDlg"));
    if (const std::optional<Phrase> caption = KindCaption(kind))
        setWindowTitle(Lookup(caption->Base()));
    else
        setWindowTitle(QGuiApplication::applicationDisplayName());
    auto* layout = new QVBoxLayout(this);
    // The window follows its text, also when the countdown line lengthens it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* row = new QHBoxLayout;
    // A kind outside this range gets no icon, so the default case of KindIcon serves only kinds
    // inside it.
    if (kind >= kMsgAtencao && kind <= kMsgConfirme) {
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("Image"));
        icon->setPixmap(style()->standardIcon(KindIcon(kind)).pixmap(32, 32));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon);
    }
    message_ = new QLabel(text, this);
    message_->setObjectName(QStringLiteral("Message"));
    message_->setWordWrap(true);
    message_->setFixedWidth(360);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(message_, 1);
    layout->addLayout(row);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    bool first = true;
    const auto& kinds = MessageButtons();
    for (size_t bit = 0; bit < kinds.size(); ++bit) {
        // Bit n of buttons selects entry n of MessageButtons: a value of 5 (bits 0 and 2) gives
        // the first and third entries, in that order, and the first becomes the default.
        if ((buttons & (1 << bit)) == 0) continue;
        const MessageButton& b = kinds[bit];
        auto* button = new QPushButton(Lookup(b.Caption.Base()), this);
        button->setObjectName(QLatin1String(b.Name));
        if (first) button->setDefault(true);
        first = false;
        const int answer = b.Answer;
        // An entry whose answer is 0 gets no connection, so clicking it leaves the dialog open.
        if (answer != 0) connect(button, &QPushButton::clicked, this, Guarded([this, answer] { done(answer); }));
        buttonRow->addWidget(button);
    }
    buttonRow->addStretch();
    layout->addLayout(buttonRow);

    if (seconds > 0) {
        counter_ = seconds;
        auto* closer = new QTimer(this);
        closer->setObjectName(QStringLiteral("Timer1"));
        closer->setSingleShot(true);
        connect(closer, &QTimer::timeout, this, Guarded([this] { done(kAnswerNo); }));
        // With seconds 3 and secondMs 1000 this fires at 4000 ms, after the ticks at 1000, 2000
        // and 3000 ms have passed 3, 2 and 1 to the countdown text.
        closer->start((seconds + 1) * secondMs);
        auto* ticker = new QTimer(this);
        ticker->setObjectName(QStringLiteral("Timer2"));
        connect(ticker, &QTimer::timeout, this, Guarded([this] { Tick(); }));
        ticker->start(secondMs);
    }
}

QString MessageDialogWindow::Lookup(const QString& text) const {
    return lang_ != nullptr ? lang_->LookupTranslation(text) : text;
}

void MessageDialogWindow::Tick() {
    // The counter reaches -1 after the tick that shows 0; from then on the text stays as it is.
    if (counter_ < 0) return;
    // Starts from the original text_ each time, not from the label, so countdown lines do not pile
    // up.
    message_->setText(CountdownText(lang_, counter_, text_));
    --counter_;
}

void MessageDialogWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (counter_ > 0) {
        // Found by the object name the constructor gave it. With the focus here, Enter answers No
        // during a countdown, whichever button was made the default.
        if (auto* no = findChild<QPushButton*>(QStringLiteral("No")); no != nullptr && no->isVisible()) no->setFocus();
    }
}

// QDialog sends both Escape and the close box here. The answer depends on which buttons were
// offered, which is why buttons_ is kept.
void MessageDialogWindow::reject() { done(EscapeAnswer(buttons_)); }

int MessageDialogWindow::Run() { return exec(); }

}  // namespace quarvel
