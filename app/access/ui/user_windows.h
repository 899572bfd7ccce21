#pragma once
// The users window (CadUser) with its dialog (IncUser), and the profiles
// window (CadPerfil) with its dialog (IncPerfil). Their rules are
// UserAdmin's and ProfileAdmin's (user_admin.h); the grids show the lists
// through the dataset table model, and a row chosen in a grid is the
// list's current row. A dialog's Save is disabled while it runs; a refused
// statement reaches the failure sink and leaves the dialog open, Save
// disabled and everything typed in place, so that only Cancel is left.

#include <QDialog>

#include "app/access/user_admin.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace quarvel {

class DataSetTableModel;

class CadUser : public QDialog, public AccessWindow {
public:
    explicit CadUser(UserAdmin& admin, QWidget* parent = nullptr);
    ~CadUser() override;
    void ShowModal() override { exec(); }
    void Close() override { reject(); }

    UserAdmin& Admin() { return admin_; }
    QTableView* Grid() const { return grid_; }
    QMenu* Popup() const { return popup_; }
    // Chooses a row of the grid, as a click would.
    void SelectRow(int row);

    // The buttons' commands.
    void Add();
    void Change();
    void Delete();
    void Password();

private:
    void RowChosen(int row);
    // Which commands the current row offers (the guard of the first
    // administrator).
    void DSCadUserAfterScroll();
    void Edit(bool changeMode);

    UserAdmin& admin_;
    DataSetTableModel* model_ = nullptr;
    QTableView* grid_ = nullptr;
    QMenu* popup_ = nullptr;
    QPushButton* btAlt_ = nullptr;
    QPushButton* btExclui_ = nullptr;
    QPushButton* btAcess_ = nullptr;
    QPushButton* btPass_ = nullptr;
    QAction* alterar_ = nullptr;
    QAction* excluir_ = nullptr;
    QAction* permissoes_ = nullptr;
};

class IncUser : public QDialog {
public:
    IncUser(UserAdmin& admin, bool changeMode, QWidget* parent = nullptr);

    QLineEdit* EditNome() const { return editNome_; }
    QLineEdit* EditLogin() const { return editLogin_; }
    QLineEdit* EditEmail() const { return editEmail_; }
    QComboBox* ComboPerfil() const { return comboPerfil_; }
    QCheckBox* CkPrivilegiado() const { return ckPrivilegiado_; }
    QPushButton* BtGravar() const { return btGravar_; }
    // The profile chosen (0: none).
    int Profile() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Save();

    UserAdmin& admin_;
    bool changeMode_ = false;
    QLineEdit* editNome_ = nullptr;
    QLineEdit* editLogin_ = nullptr;
    QLineEdit* editEmail_ = nullptr;
    QComboBox* comboPerfil_ = nullptr;
    QCheckBox* ckPrivilegiado_ = nullptr;
    QPushButton* btGravar_ = nullptr;
};

class CadPerfil : public QDialog, public AccessWindow {
public:
    explicit CadPerfil(ProfileAdmin& admin, QWidget* parent = nullptr);
    ~CadPerfil() override;
    void ShowModal() override { exec(); }
    void Close() override { reject(); }

    ProfileAdmin& Admin() { return admin_; }
    QTableView* Grid() const { return grid_; }
    void SelectRow(int row);

    void Add();
    void Change();
    void Delete();

private:
    void RowChosen(int row);
    void Edit(bool changeMode);

    ProfileAdmin& admin_;
    DataSetTableModel* model_ = nullptr;
    QTableView* grid_ = nullptr;
};

class IncPerfil : public QDialog {
public:
    IncPerfil(ProfileAdmin& admin, bool changeMode, QWidget* parent = nullptr);
    QLineEdit* EditDescricao() const { return editDescricao_; }
    QPushButton* BtGravar() const { return btGravar_; }

private:
    void Save();

    ProfileAdmin& admin_;
    bool changeMode_ = false;
    QLineEdit* editDescricao_ = nullptr;
    QPushButton* btGravar_ = nullptr;
};

// Makes the access's users and profiles windows these.
void InstallUserWindows(TACDefine& access);

}  // namespace quarvel
