#pragma once
// The windows of the messages between users: the inbox (MsgsForm), the
// compose window (EnvMsgForm) and the window of one received message
// (MsgRecForm). The inbox and the compose window work through the inbox's
// logic (app_message.h); every window takes its texts from the access's
// texts (translated with the language in force).

#include <QDialog>

#include "app/access/access_control.h"
#include "app/access/app_message.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace quarvel {

class MsgRecForm : public QDialog {
public:
    MsgRecForm(const AppMessageItem& item, const TAppMessagesMSG& texts, QWidget* parent = nullptr);
    QLabel* StDe() const { return stDe_; }
    QLabel* StData() const { return stData_; }
    QLabel* StAssunto() const { return stAssunto_; }
    QPlainTextEdit* Memo() const { return memo_; }

private:
    QLabel* stDe_ = nullptr;
    QLabel* stData_ = nullptr;
    QLabel* stAssunto_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
};

class EnvMsgForm : public QDialog {
public:
    // Shows the state; Send hands what is on screen to the inbox.
    EnvMsgForm(MessageInbox& inbox, const ComposeState& state, QWidget* parent = nullptr);
    // What the window holds now.
    ComposeState State() const;

    QRadioButton* RbUsuario() const { return rbUsuario_; }
    QRadioButton* RbTodos() const { return rbTodos_; }
    QComboBox* DbUsuario() const { return dbUsuario_; }
    QLineEdit* EditAssunto() const { return editAssunto_; }
    QPlainTextEdit* Memo() const { return memo_; }
    QPushButton* BtEnvia() const { return btEnvia_; }

private:
    MessageInbox& inbox_;
    QRadioButton* rbUsuario_ = nullptr;
    QRadioButton* rbTodos_ = nullptr;
    QComboBox* dbUsuario_ = nullptr;
    QLineEdit* editAssunto_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QPushButton* btEnvia_ = nullptr;
};

class MsgsForm : public QDialog, public AccessWindow {
public:
    explicit MsgsForm(MessageInbox& inbox, QWidget* parent = nullptr);

    void ShowModal() override { exec(); }
    void Close() override { reject(); }

    QTreeWidget* List() const { return list_; }
    QPlainTextEdit* Memo() const { return memo_; }
    QPushButton* BtNova() const { return btNova_; }
    QPushButton* BtResponder() const { return btResponder_; }
    QPushButton* BtEncaminhar() const { return btEncaminhar_; }
    QPushButton* BtExcluir() const { return btExcluir_; }

private:
    void Fill();
    const AppMessageItem* Current() const;
    bool NeedCurrent();
    void SelectionChanged();
    void Compose(const ComposeState& state);

    MessageInbox& inbox_;
    QTreeWidget* list_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QPushButton* btNova_ = nullptr;
    QPushButton* btResponder_ = nullptr;
    QPushButton* btEncaminhar_ = nullptr;
    QPushButton* btExcluir_ = nullptr;
    QPushButton* btFechar_ = nullptr;
};

// Makes the user access's windows these: the rights editor, the log viewer
// and, when messages is given, the inbox and the received messages.
void InstallAccessWindows(TACDefine& access, TACAppMessage* messages);

}  // namespace quarvel
