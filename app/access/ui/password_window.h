#pragma once
// The change-password window (TrocaSenha): the current password, the new
// one and its confirmation, each masked and up to 64 characters; "Gravar"
// hands them to the access's checks (a refusal puts the focus on its box
// and keeps everything typed) and closes once the password is stored;
// "Cancelar" closes. The current box is disabled while the stored password
// is empty or a reset code's login asks for a new one.

#include <QDialog>

#include "app/access/access_control.h"

class QLineEdit;
class QPushButton;

namespace quarvel {

class TrocaSenha : public QDialog, public AccessWindow {
public:
    explicit TrocaSenha(TACDefine& access, QWidget* parent = nullptr);
    void ShowModal() override { exec(); }
    void Close() override { reject(); }

    QLineEdit* EditAtu() const { return editAtu_; }
    QLineEdit* EditNova() const { return editNova_; }
    QLineEdit* EditConfirma() const { return editConfirma_; }
    QPushButton* BtGrava() const { return btGrava_; }
    QPushButton* BtCancel() const { return btCancel_; }

private:
    void Save();

    TACDefine& access_;
    QLineEdit* editAtu_ = nullptr;
    QLineEdit* editNova_ = nullptr;
    QLineEdit* editConfirma_ = nullptr;
    QPushButton* btGrava_ = nullptr;
    QPushButton* btCancel_ = nullptr;
};

}  // namespace quarvel
