/*
 * Lays out three masked boxes in a fixed-size dialog and passes their texts to the access object,
 * which does the checking and storing. The constructor builds the widgets and wires the buttons;
 * Save makes a single call and acts on its answer, closing the dialog on success or moving the
 * focus to the box that was refused. The access object is held by reference, so it must outlive
 * the window.
 */
#include "app/access/ui/password_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/access/ui/access_widgets.h"
#include "app/services/guard.h"

namespace quarvel {

namespace {

constexpr int kPasswordLength = 64;

}  // namespace

TrocaSenha::TrocaSenha(TACDefine& access, QWidget* parent) : QDialog(parent), access_(access) {
    setObjectName(QStringLiteral("TrocaSenha"));
    const TTrocaSenhaFormMSG& texts = access_.BuiltinTexts.ChangePassword;
    setWindowTitle(texts.WindowCaption);
    setFixedSize(330, 190);
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromUtf8(name));
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(kPasswordLength);
        return e;
    };
    editAtu_ = edit("EditAtu");
    editNova_ = edit("EditNova");
    editConfirma_ = edit("EditConfirma");
    auto* grid = new QGridLayout;
    grid->addWidget(NamedLabel(this, "lbSenhaAtu", texts.LabelCurrentPassword), 0, 0);
    grid->addWidget(editAtu_, 0, 1);
    grid->addWidget(NamedLabel(this, "lbNovaSenha", texts.LabelNewPassword), 1, 0);
    grid->addWidget(editNova_, 1, 1);
    grid->addWidget(NamedLabel(this, "lbConfirma", texts.LabelConfirm), 2, 0);
    grid->addWidget(editConfirma_, 2, 1);
    btGrava_ = NamedButton(this, "btGrava", texts.BtSave);
    btGrava_->setDefault(true);
    btCancel_ = NamedButton(this, "btCancel", texts.BtCancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btGrava_);
    buttons->addWidget(btCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HeadingLabel(this, "lbDescricao", texts.LabelDescription));
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // Set before the focus is given, because the next line reads the enabled state: a disabled box
    // cannot take the focus, so typing then starts in the new password's box.
    editAtu_->setEnabled(access_.CurrentPasswordBoxEnabled());
    (editAtu_->isEnabled() ? editAtu_ : editNova_)->setFocus();
    connect(btGrava_, &QPushButton::clicked, this, Guarded([this] { Save(); }));
    connect(btCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TrocaSenha::Save() {
    // Unchanged matches neither test below, so a refusal that names no box leaves the focus where
    // it is.
    PasswordBox focus = PasswordBox::Unchanged;
    if (access_.SaveNewPassword(editAtu_->text(), editNova_->text(), editConfirma_->text(), focus)) {
        accept();
        return;
    }
    if (focus == PasswordBox::Current) editAtu_->setFocus();
    if (focus == PasswordBox::New) editNova_->setFocus();
}

}  // namespace quarvel
