/*
 * Builds the list windows for users and profiles and the dialogs that add or change an entry. The
 * admin objects supply the datasets, the rules and the saving; a window shows its dataset through
 * a table model, and FollowList keeps the dataset's current row and the grid's chosen row the
 * same. Commands such as Delete are passed on without a row, so they depend on that match. A
 * dialog collects its boxes and saves through RunSave, which closes it only on success.
 * InstallUserWindows hands the list windows to the access object as factories.
 */
#include "app/access/ui/user_windows.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "app/access/row_values.h"
#include "app/access/ui/access_widgets.h"
#include "app/services/guard.h"
#include "app/services/services.h"
#include "app/services/text.h"
#include "app/services/ui/dataset_model.h"
#include "platform/data/dataset.h"

namespace quarvel {

namespace {

// A read-only grid of whole rows over the list, showing only columns (in
// the list's order) under their titles.
QTableView* ListGrid(QWidget* parent, DataSetTableModel*& model, vrd::data::TDataSet& list,
                     const std::vector<std::pair<QString, QString>>& columns) {
    // Handed back through the reference parameter, because the window needs the model later: to
    // find rows, to hear its resets and to detach it from the list on closing.
    model = new DataSetTableModel(parent);
    model->SetDataSet(&list);
    auto* grid = new QTableView(parent);
    grid->setObjectName(QStringLiteral("DBGrid1"));
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    // Hides all columns first and then shows the wanted ones, so a column that is new after a
    // reset stays hidden. The captures are copies, the model's pointer included, since the lambda
    // outlives this call through the connection below.
    auto apply = [grid, model, columns] {
        for (int c = 0; c < model->columnCount(); ++c) grid->setColumnHidden(c, true);
        for (const auto& [field, title] : columns) {
            // A negative number means that the list has no such field; its column is passed over
            // and the others are still shown.
            const int c = model->Column(field);
            if (c < 0) continue;
            grid->setColumnHidden(c, false);
            model->SetTitle(c, title);
        }
    };
    apply();
    // A list read again can come back with other columns, so the choice and the titles are applied
    // after each reset. With the grid as context, the connection ends when the grid is deleted.
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, apply);
    return grid;
}

// The list's current row becomes row.
void MoveList(vrd::data::TDataSet& list, int row) {
    // A closed or empty list and a negative row leave the position alone. MoveBy counts from the
    // current row, which is why First comes before it: for row 3 the list goes to its first row
    // and then three further, to the fourth.
    if (!list.Active() || list.IsEmpty() || row < 0) return;
    list.First();
    list.MoveBy(row);
}

// The grid's row of the list's current row (by its id; -1 when none).
int RowOfCurrent(DataSetTableModel* model, vrd::data::TDataSet& list) {
    if (!list.Active() || list.IsEmpty()) return -1;
    // Without an IdUser column the loop below ends before its first round and the answer is -1.
    const int column = model->Column(QStringLiteral("IdUser"));
    // Turned into text because the grid's cells are compared as text.
    const QString id = QString::number(RowInteger(list, "IdUser"));
    for (int r = 0; column >= 0 && r < model->rowCount(); ++r)
        if (model->index(r, column).data().toString() == id) return r;
    return -1;
}

// The list's current row follows the row chosen in the grid, and the grid
// shows the list's current row after the list was read again.
void FollowList(QTableView* grid, DataSetTableModel* model, vrd::data::TDataSet& list,
                const std::function<void(int)>& chosen) {
    // Moving the list reads it again (its first row is shown while the
    // move runs); the grid keeps the row chosen meanwhile.
    auto moving = std::make_shared<bool>(false);
    // Both handlers hold the flag through a shared pointer because they go on living after this
    // call returns. This one also runs when show selects a row, and the list is then moved to the
    // row it already stands on.
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, grid,
                     Guarded([grid, chosen, moving] {
                         const QModelIndexList rows = grid->selectionModel()->selectedRows();
                         // The signal also comes when the selection is cleared, which leaves no
                         // row to follow. A change raised from inside a running move is ignored,
                         // so that moves do not nest.
                         if (rows.isEmpty() || *moving) return;
                         *moving = true;
                         // The destructor clears the flag even when chosen throws. Left set, it
                         // would stop the grid and the list from following each other for the rest
                         // of the window's life.
                         struct Done {
                             bool& flag;
                             ~Done() { flag = false; }
                         } done{*moving};
                         chosen(rows.first().row());
                     }));
    // Stays out of a running move. With row 5 chosen, the move first puts the list on row 0; a
    // reset at that moment would otherwise select row 0 and undo the choice.
    auto show = [grid, model, &list, moving] {
        if (*moving) return;
        const int row = RowOfCurrent(model, list);
        if (row >= 0) grid->selectRow(row);
    };
    // The lambda keeps a reference to the list, so the list must exist for as long as the model
    // can still send a reset.
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, show);
    // Shows the current row at once, without waiting for a reset. This can already call chosen, so
    // whatever chosen touches must exist before FollowList is called.
    show();
}

QLineEdit* NamedEdit(QWidget* parent, const char* name, int maxLength) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromUtf8(name));
    e->setMaxLength(maxLength);
    return e;
}

// A dialog's Save: disabled while it runs; enabled again only when the
// save was called off without a failure.
template <class F>
void RunSave(QDialog& dialog, QPushButton* button, F save) {
    button->setEnabled(false);
    // failed starts as true and is cleared only after save has returned, which tells an exception
    // apart from a plain false. True closes the dialog, false enables the button again, and an
    // exception leaves it disabled.
    bool saved = false, failed = true;
    RunGuarded([&] {
        saved = save();
        failed = false;
    });
    if (saved)
        dialog.accept();
    else if (!failed)
        button->setEnabled(true);
}

}  // namespace

// ---------------------------------------------------------------- users

CadUser::CadUser(UserAdmin& admin, QWidget* parent) : QDialog(parent), admin_(admin) {
    setObjectName(QStringLiteral("CadUser"));
    const TCadUserFormMSG& texts = admin_.Access().BuiltinTexts.UsersForm;
    setWindowTitle(texts.WindowCaption);
    resize(560, 360);
    grid_ = ListGrid(this, model_, admin_.Users(),
                     {{QStringLiteral("Nome"), texts.ColName},
                      {QStringLiteral("Login"), texts.ColLogin},
                      {QStringLiteral("Email"), texts.ColEmail}});
    QPushButton* btAdic = NamedButton(this, "btAdic", texts.BtAdd);
    btAlt_ = NamedButton(this, "BtAlt", texts.BtChange);
    btExclui_ = NamedButton(this, "BtExclui", texts.BtDelete);
    btAcess_ = NamedButton(this, "BtAcess", texts.BtRights);
    btPass_ = NamedButton(this, "BtPass", texts.BtPassword);
    QPushButton* btExit = NamedButton(this, "BtExit", texts.BtClose);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btAdic, btAlt_, btExclui_, btAcess_, btPass_}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btExit);
    auto* body = new QHBoxLayout;
    body->addWidget(grid_, 1);
    body->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HeadingLabel(this, "lbDescricao", texts.LabelDescription));
    layout->addLayout(body, 1);

    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PopupMenu1"));
    Services& services = admin_.Access().services();
    alterar_ = popup_->addAction(services.Tr(Pt("&Alterar")));
    alterar_->setObjectName(QStringLiteral("Alterar1"));
    excluir_ = popup_->addAction(services.Tr(Pt("&Excluir")));
    excluir_->setObjectName(QStringLiteral("Excluir1"));
    popup_->addSeparator();
    permissoes_ = popup_->addAction(services.Tr(Pt("&Permissões")));
    permissoes_->setObjectName(QStringLiteral("Permissoes1"));
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area such as the table reports the position in its viewport's coordinates, so the
    // viewport does the mapping; mapping through the grid would be off by the header's height.
    connect(grid_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup_->popup(grid_->viewport()->mapToGlobal(at)); });

    connect(btAdic, &QPushButton::clicked, this, Guarded([this] { Add(); }));
    connect(btAlt_, &QPushButton::clicked, this, Guarded([this] { Change(); }));
    connect(alterar_, &QAction::triggered, this, Guarded([this] { Change(); }));
    connect(grid_, &QTableView::doubleClicked, this, Guarded([this] { Change(); }));
    connect(btExclui_, &QPushButton::clicked, this, Guarded([this] { Delete(); }));
    connect(excluir_, &QAction::triggered, this, Guarded([this] { Delete(); }));
    connect(btAcess_, &QPushButton::clicked, this, Guarded([this] { admin_.ShowRights(); }));
    connect(permissoes_, &QAction::triggered, this, Guarded([this] { admin_.ShowRights(); }));
    connect(btPass_, &QPushButton::clicked, this, Guarded([this] { Password(); }));
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);
    // Placed after the buttons and menu entries are made, because it can run RowChosen at once,
    // and that sets their enabled state.
    FollowList(grid_, model_, admin_.Users(), [this](int row) { RowChosen(row); });
    // A reset can change the current row's data without a new selection, so the commands are
    // worked out again. Qt runs slots in the order they were connected, so FollowList has already
    // selected the row by then.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { DSCadUserAfterScroll(); });
    // Covers the list that is empty from the start, for which no row is selected and RowChosen
    // does not run.
    DSCadUserAfterScroll();
}

// Detaches the model from the list before the window's parts go. The model is a child of the
// window and is deleted only later, by the base class, while the list is reached through the admin
// and does not belong to the window.
CadUser::~CadUser() { model_->SetDataSet(nullptr); }

// Works through the grid's selection, so the list follows by way of RowChosen. Selecting the row
// that is already selected raises no signal and moves nothing.
void CadUser::SelectRow(int row) { grid_->selectRow(row); }

// The list moves first, because the commands are worked out for its current row.
void CadUser::RowChosen(int row) {
    MoveList(admin_.Users(), row);
    DSCadUserAfterScroll();
}

// A button and its menu entry get the same answer, so the two ways to a command agree. The change
// command is not switched here; Change tests for an empty list itself.
void CadUser::DSCadUserAfterScroll() {
    const UserCommands commands = admin_.Commands();
    btExclui_->setEnabled(commands.Delete);
    excluir_->setEnabled(commands.Delete);
    btPass_->setEnabled(commands.Password);
    btAcess_->setEnabled(commands.Rights);
    permissoes_->setEnabled(commands.Rights);
}

// The dialog lives only as long as exec runs. Its result is not needed, since it has already saved
// through the admin when it is accepted.
void CadUser::Edit(bool changeMode) {
    IncUser dialog(admin_, changeMode, this);
    dialog.exec();
}

void CadUser::Add() { Edit(false); }

void CadUser::Change() {
    // The dialog would fill its boxes from the current row, and an empty list has none.
    if (admin_.Empty()) return;
    Edit(true);
}

void CadUser::Delete() { admin_.Delete(); }

void CadUser::Password() { admin_.SetPassword(); }

// One dialog serves both tasks: changeMode picks the heading, decides whether the boxes are filled
// from the current row, and is passed on to the admin's Save.
IncUser::IncUser(UserAdmin& admin, bool changeMode, QWidget* parent)
    : QDialog(parent), admin_(admin), changeMode_(changeMode) {
    setObjectName(QStringLiteral("IncUser"));
    TACDefine& access = admin_.Access();
    const TAddUserFormMSG& texts = access.BuiltinTexts.AddChangeUser;
    setWindowTitle(texts.WindowCaption);
    setFixedSize(400, 250);
    editNome_ = NamedEdit(this, "EditNome", 30);
    editLogin_ = NamedEdit(this, "EditLogin", 15);
    editEmail_ = NamedEdit(this, "EditEmail", 100);
    ckPrivilegiado_ = new QCheckBox(texts.CheckPrivileged, this);
    ckPrivilegiado_->setObjectName(QStringLiteral("ckPrivilegiado"));
    comboPerfil_ = new QComboBox(this);
    comboPerfil_->setObjectName(QStringLiteral("ComboPerfil"));
    vrd::data::TDataSet& profiles = admin_.Profiles();
    if (profiles.Active() && !profiles.IsEmpty()) {
        // Filling the box walks the profile list to its end, so the list's position is kept here
        // and put back afterwards for whoever else uses that list.
        const auto bookmark = profiles.GetBookmark();
        // Each entry carries the profile's id as its data. Profile and the findData call below
        // work with that id, not with the entry's place in the box.
        for (profiles.First(); !profiles.Eof(); profiles.Next())
            comboPerfil_->addItem(RowText(profiles, "Nome"), RowInteger(profiles, "IdUser"));
        profiles.GotoBookmark(bookmark);
    }
    // Adding the first entry to an empty combo box makes it current, so the choice is cleared:
    // index -1 means no profile.
    comboPerfil_->setCurrentIndex(-1);
    auto* btlimpa = new QToolButton(this);
    btlimpa->setObjectName(QStringLiteral("btlimpa"));
    btlimpa->setText(QStringLiteral("×"));
    QLabel* lbPerfil = NamedLabel(this, "lbPerfil", texts.LabelPerfil);
    auto* grid = new QGridLayout;
    grid->addWidget(NamedLabel(this, "lbNome", texts.LabelName), 0, 0);
    grid->addWidget(editNome_, 0, 1, 1, 2);
    grid->addWidget(NamedLabel(this, "lbLogin", texts.LabelLogin), 1, 0);
    grid->addWidget(editLogin_, 1, 1, 1, 2);
    grid->addWidget(NamedLabel(this, "lbEmail", texts.LabelEmail), 2, 0);
    grid->addWidget(editEmail_, 2, 1, 1, 2);
    grid->addWidget(lbPerfil, 3, 0);
    grid->addWidget(comboPerfil_, 3, 1);
    grid->addWidget(btlimpa, 3, 2);
    grid->addWidget(ckPrivilegiado_, 4, 1, 1, 2);
    btGravar_ = NamedButton(this, "btGravar", texts.BtSave);
    btGravar_->setDefault(true);
    QPushButton* btCancela = NamedButton(this, "btCancela", texts.BtCancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btGravar_);
    buttons->addWidget(btCancela);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HeadingLabel(this, "LbDescricao", changeMode_ ? texts.LabelChange : texts.LabelAdd));
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // FormCreate: the profile box only while profiles are on; the
    // privileged box only when the settings use it.
    for (QWidget* w : std::initializer_list<QWidget*>{lbPerfil, comboPerfil_, btlimpa})
        w->setVisible(access.UsersProfile.Active);
    ckPrivilegiado_->setVisible(access.UsersForm.UsePrivilegedField);
    if (changeMode_) {
        const UserValues v = admin_.Current();
        editNome_->setText(v.Nome);
        editLogin_->setText(v.Login);
        editEmail_->setText(v.Email);
        // findData gives -1 for an id that no entry carries, and the box then shows no profile.
        comboPerfil_->setCurrentIndex(comboPerfil_->findData(v.Perfil));
        ckPrivilegiado_->setChecked(v.Privilegiado);
    }
    // The box has no entry that stands for no profile, so this button is there to clear the
    // choice.
    connect(btlimpa, &QToolButton::clicked, this, [this] { comboPerfil_->setCurrentIndex(-1); });
    // Not wrapped in Guarded as the list windows' commands are: RunSave guards the call itself,
    // because it has to know whether it failed.
    connect(btGravar_, &QPushButton::clicked, this, [this] { Save(); });
    connect(btCancela, &QPushButton::clicked, this, &QDialog::reject);
}

// Gives the id, not the position: with entries for the ids 7 and 9, index 1 gives 9 and index -1
// gives 0.
int IncUser::Profile() const {
    return comboPerfil_->currentIndex() < 0 ? 0 : comboPerfil_->currentData().toInt();
}

// The lock is decided when the dialog is shown, from the login the constructor filled in, and not
// at each keystroke, so typing a login cannot disable the box halfway.
void IncUser::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The first administrator's login stays as it is.
    editLogin_->setEnabled(!admin_.LoginLocked(editLogin_->text()));
}

void IncUser::Save() {
    UserValues v;
    v.Nome = editNome_->text();
    v.Login = editLogin_->text();
    v.Email = editEmail_->text();
    v.Perfil = Profile();
    // Read even when the box is hidden. In change mode it then still holds the value loaded by the
    // constructor, so saving passes that on unchanged; when adding it is unchecked.
    v.Privilegiado = ckPrivilegiado_->isChecked();
    RunSave(*this, btGravar_, [&] { return admin_.Save(v, changeMode_); });
}

// ---------------------------------------------------------------- profiles

CadPerfil::CadPerfil(ProfileAdmin& admin, QWidget* parent) : QDialog(parent), admin_(admin) {
    setObjectName(QStringLiteral("CadPerfil"));
    const TProfileUserFormMSG& texts = admin_.Access().BuiltinTexts.UsersProfile;
    setWindowTitle(texts.WindowCaption);
    resize(420, 320);
    grid_ = ListGrid(this, model_, admin_.Profiles(), {{QStringLiteral("Nome"), texts.ColProfile}});
    QPushButton* btAdic = NamedButton(this, "btAdic", texts.BtAdd);
    QPushButton* btAlt = NamedButton(this, "BtAlt", texts.BtChange);
    QPushButton* btExclui = NamedButton(this, "BtExclui", texts.BtDelete);
    QPushButton* btAcess = NamedButton(this, "BtAcess", texts.BtRights);
    QPushButton* btExit = NamedButton(this, "BtExit", texts.BtClose);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btAdic, btAlt, btExclui, btAcess}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btExit);
    auto* body = new QHBoxLayout;
    body->addWidget(grid_, 1);
    body->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HeadingLabel(this, "lbDescricao", texts.LabelDescription));
    layout->addLayout(body, 1);
    connect(btAdic, &QPushButton::clicked, this, Guarded([this] { Add(); }));
    connect(btAlt, &QPushButton::clicked, this, Guarded([this] { Change(); }));
    connect(grid_, &QTableView::doubleClicked, this, Guarded([this] { Change(); }));
    connect(btExclui, &QPushButton::clicked, this, Guarded([this] { Delete(); }));
    connect(btAcess, &QPushButton::clicked, this, Guarded([this] { admin_.ShowRights(); }));
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);
    // No button here depends on the row, so choosing one only moves the list, and no further reset
    // handler is needed as in CadUser.
    FollowList(grid_, model_, admin_.Profiles(), [this](int row) { RowChosen(row); });
}

// The list outlives this window, so the model lets go of it before the base class deletes the
// model.
CadPerfil::~CadPerfil() { model_->SetDataSet(nullptr); }

void CadPerfil::SelectRow(int row) { grid_->selectRow(row); }

void CadPerfil::RowChosen(int row) { MoveList(admin_.Profiles(), row); }

void CadPerfil::Edit(bool changeMode) {
    IncPerfil dialog(admin_, changeMode, this);
    dialog.exec();
}

void CadPerfil::Add() { Edit(false); }

void CadPerfil::Change() {
    // The change button stays enabled for an empty list, so the test is made here.
    if (admin_.Empty()) return;
    Edit(true);
}

void CadPerfil::Delete() { admin_.Delete(); }

// Works like IncUser with a single box: changeMode picks the heading, fills in the current name
// and goes on to Save.
IncPerfil::IncPerfil(ProfileAdmin& admin, bool changeMode, QWidget* parent)
    : QDialog(parent), admin_(admin), changeMode_(changeMode) {
    setObjectName(QStringLiteral("IncPerfil"));
    const TAddProfileFormMSG& texts = admin_.Access().BuiltinTexts.AddChangeProfile;
    setWindowTitle(texts.WindowCaption);
    setFixedSize(360, 140);
    editDescricao_ = NamedEdit(this, "EditDescricao", 30);
    if (changeMode_) editDescricao_->setText(admin_.CurrentName());
    auto* row = new QHBoxLayout;
    row->addWidget(NamedLabel(this, "lbNome", texts.LabelName));
    row->addWidget(editDescricao_, 1);
    btGravar_ = NamedButton(this, "btGravar", texts.BtSave);
    btGravar_->setDefault(true);
    QPushButton* btCancela = NamedButton(this, "btCancela", texts.BtCancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btGravar_);
    buttons->addWidget(btCancela);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HeadingLabel(this, "LbDescricao", changeMode_ ? texts.LabelChange : texts.LabelAdd));
    layout->addLayout(row);
    layout->addStretch(1);
    layout->addLayout(buttons);
    connect(btGravar_, &QPushButton::clicked, this, [this] { Save(); });
    connect(btCancela, &QPushButton::clicked, this, &QDialog::reject);
}

void IncPerfil::Save() {
    const QString name = editDescricao_->text();
    // The lambda borrows the name by reference, which holds because RunSave calls it before
    // returning.
    RunSave(*this, btGravar_, [&] { return admin_.Save(name, changeMode_); });
}

// Stores factories instead of windows, so each call of one builds a new window around the admin it
// is given. The windows are made without a parent, so the returned pointer is their only owner.
// Calling this again just sets the same factories anew.
void InstallUserWindows(TACDefine& access) {
    access.UsersWindowFactory = [](UserAdmin& admin) -> std::unique_ptr<AccessWindow> {
        return std::make_unique<CadUser>(admin);
    };
    access.ProfilesWindowFactory = [](ProfileAdmin& admin) -> std::unique_ptr<AccessWindow> {
        return std::make_unique<CadPerfil>(admin);
    };
}

}  // namespace quarvel
