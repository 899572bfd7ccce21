/*
 * Shows, composes and lists the messages between users, and hooks these and the other access
 * windows into their factories. The inbox window draws its rows from the shared MessageInbox and
 * ties each to its message by id. New, reply and forward get a ComposeState from that inbox, which
 * the compose window shows, lets the user edit and hands back through Send. A received message
 * opens in a window that copies what it shows, either modally from the inbox or on its own when it
 * arrives.
 */
#include "app/access/ui/message_windows.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/access/log_viewer.h"
#include "app/access/rights_editor.h"
#include "app/access/ui/access_widgets.h"
#include "app/access/ui/password_window.h"
#include "app/access/ui/log_window.h"
#include "app/access/ui/rights_window.h"
#include "app/access/ui/user_windows.h"
#include "app/services/guard.h"
#include "app/services/services.h"
#include "app/services/text.h"

namespace quarvel {

namespace {

// Each row of the inbox list carries its message's id under this role in column 0. Rows are
// matched to messages by that id, not by position.
constexpr int kIdRole = Qt::UserRole;
constexpr int kSubjectLength = 50;
constexpr int kTextLength = 255;
// The offset of each received message's window from the one before.
constexpr int kCascadeStep = 28;

// A text box that keeps at most its characters.
void LimitText(QPlainTextEdit* memo, int length) {
    // setPlainText emits textChanged again, but the nested call finds the text within the limit
    // and returns, so this ends after one round. With a limit of 255, a paste that brings the text
    // to 300 keeps the first 255 characters, wherever the paste went in. setPlainText also puts
    // the cursor at the start, hence the move to the end.
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, length] {
        const QString text = memo->toPlainText();
        if (text.size() <= length) return;
        memo->setPlainText(text.left(length));
        memo->moveCursor(QTextCursor::End);
    });
}

}  // namespace

// ---------------------------------------------------------------- received

MsgRecForm::MsgRecForm(const AppMessageItem& item, const TAppMessagesMSG& texts, QWidget* parent)
    : QDialog(parent) {
    // The item and the texts are copied into the widgets and neither is kept, so both may go or
    // change once the constructor returns.
    setObjectName(QStringLiteral("MsgRecForm"));
    setWindowTitle(texts.MsgRec_WindowCaption);
    resize(420, 300);
    // Returns the label it was given, so that a label can be made, set bold and stored in one
    // expression.
    auto bold = [](QLabel* l) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    stDe_ = bold(NamedLabel(this, "stDe", item.From));
    stData_ = bold(NamedLabel(this, "stData", item.DateText()));
    stAssunto_ = bold(NamedLabel(this, "stAssunto", item.Subject));
    memo_ = new QPlainTextEdit(item.Text, this);
    memo_->setObjectName(QStringLiteral("MemoMsg"));
    memo_->setReadOnly(true);
    QPushButton* btFechar = NamedButton(this, "btFechar", texts.MsgRec_BtClose);
    btFechar->setDefault(true);
    auto* grid = new QGridLayout;
    grid->addWidget(NamedLabel(this, "lbDE", texts.MsgRec_LabelFrom), 0, 0);
    grid->addWidget(stDe_, 0, 1);
    grid->addWidget(NamedLabel(this, "lbData", texts.MsgRec_LabelDate), 1, 0);
    grid->addWidget(stData_, 1, 1);
    grid->addWidget(NamedLabel(this, "lbAssunto", texts.MsgRec_LabelSubject), 2, 0);
    grid->addWidget(stAssunto_, 2, 1);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HeadingLabel(this, "lbTitulo", texts.MsgRec_Title));
    layout->addLayout(grid);
    layout->addWidget(NamedLabel(this, "lbMensagem", texts.MsgRec_LabelMessage));
    layout->addWidget(memo_, 1);
    layout->addWidget(btFechar, 0, Qt::AlignRight);
    // accept() ends in QDialog::done(), which also deletes the window if it has WA_DeleteOnClose,
    // as the received-message windows do.
    connect(btFechar, &QPushButton::clicked, this, &QDialog::accept);
}

// ---------------------------------------------------------------- compose

EnvMsgForm::EnvMsgForm(MessageInbox& inbox, const ComposeState& state, QWidget* parent)
    : QDialog(parent), inbox_(inbox) {
    // The inbox's owner must have its AccessControl set before this window is made, since the
    // texts come from there.
    const TAppMessagesMSG& texts = inbox_.Owner().AccessControl->BuiltinTexts.AppMessages;
    setObjectName(QStringLiteral("EnvMsgForm"));
    setWindowTitle(texts.MsgSend_WindowCaption);
    resize(440, 380);
    auto* gbPara = new QGroupBox(texts.MsgSend_GroupTo, this);
    gbPara->setObjectName(QStringLiteral("gbPara"));
    rbUsuario_ = new QRadioButton(texts.MsgSend_RadioUser, gbPara);
    rbUsuario_->setObjectName(QStringLiteral("rbUsuario"));
    rbTodos_ = new QRadioButton(texts.MsgSend_RadioAll, gbPara);
    rbTodos_->setObjectName(QStringLiteral("rbTodos"));
    dbUsuario_ = new QComboBox(gbPara);
    dbUsuario_->setObjectName(QStringLiteral("dbUsuario"));
    // Added in the order of inbox_.Recipients, so an index in the box is also a position in that
    // list as it stood when the window opened. ComposeState's Recipient is such an index, with -1
    // for none.
    for (const MessageRecipient& r : inbox_.Recipients) dbUsuario_->addItem(r.Nome, r.IdUser);
    auto* para = new QHBoxLayout(gbPara);
    para->addWidget(rbUsuario_);
    para->addWidget(dbUsuario_, 1);
    para->addWidget(rbTodos_);

    auto* gbMensagem = new QGroupBox(texts.MsgSend_GroupMessage, this);
    gbMensagem->setObjectName(QStringLiteral("gbMensagem"));
    editAssunto_ = new QLineEdit(gbMensagem);
    editAssunto_->setObjectName(QStringLiteral("EditAssunto"));
    editAssunto_->setMaxLength(kSubjectLength);
    memo_ = new QPlainTextEdit(gbMensagem);
    memo_->setObjectName(QStringLiteral("MemoMsg"));
    // Connected before the state is filled in below, so a starting text that is too long, such as
    // a forwarded one, is cut as well.
    LimitText(memo_, kTextLength);
    auto* message = new QVBoxLayout(gbMensagem);
    message->addWidget(NamedLabel(gbMensagem, "lbAssunto", texts.MsgRec_LabelSubject));
    message->addWidget(editAssunto_);
    message->addWidget(NamedLabel(gbMensagem, "lbMensagem", texts.MsgRec_LabelMessage));
    message->addWidget(memo_, 1);

    btEnvia_ = NamedButton(this, "btEnvia", texts.MsgSend_BtSend);
    QPushButton* btCancela = NamedButton(this, "btCancela", texts.MsgSend_BtCancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btEnvia_);
    buttons->addWidget(btCancela);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HeadingLabel(this, "lbTitulo", texts.MsgSend_Title));
    layout->addWidget(gbPara);
    layout->addWidget(gbMensagem, 1);
    layout->addLayout(buttons);

    rbUsuario_->setChecked(state.ToUser);
    rbTodos_->setChecked(!state.ToUser);
    rbTodos_->setEnabled(state.AllEnabled);
    dbUsuario_->setCurrentIndex(state.Recipient);
    dbUsuario_->setEnabled(state.RecipientEnabled);
    editAssunto_->setText(state.Subject);
    memo_->setPlainText(state.Text);

    // "Todos" clears the user box; choosing a user selects "Usuário :".
    connect(rbTodos_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) dbUsuario_->setCurrentIndex(-1);
    });
    connect(dbUsuario_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) rbUsuario_->setChecked(true);
    });
    // The window closes after Send has returned. If Send throws, accept() is skipped and what was
    // typed stays on screen.
    connect(btEnvia_, &QPushButton::clicked, this, Guarded([this] {
                inbox_.Send(State());
                accept();
            }));
    connect(btCancela, &QPushButton::clicked, this, &QDialog::reject);
}

ComposeState EnvMsgForm::State() const {
    ComposeState s;
    s.ToUser = rbUsuario_->isChecked();
    s.AllEnabled = rbTodos_->isEnabled();
    s.Recipient = dbUsuario_->currentIndex();
    s.RecipientEnabled = dbUsuario_->isEnabled();
    s.Subject = editAssunto_->text();
    s.Text = memo_->toPlainText();
    return s;
}

// ---------------------------------------------------------------- inbox

MsgsForm::MsgsForm(MessageInbox& inbox, QWidget* parent) : QDialog(parent), inbox_(inbox) {
    setObjectName(QStringLiteral("MsgsForm"));
    const TAppMessagesMSG& texts = inbox_.Owner().AccessControl->BuiltinTexts.AppMessages;
    setWindowTitle(texts.MsgsForm_WindowCaption);
    resize(600, 440);

    auto* toolBar = new QWidget(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    btNova_ = NamedButton(toolBar, "btnova", texts.MsgsForm_BtNew);
    btResponder_ = NamedButton(toolBar, "btResponder", texts.MsgsForm_BtReplay);
    btEncaminhar_ = NamedButton(toolBar, "btEncaminhar", texts.MsgsForm_BtForward);
    btExcluir_ = NamedButton(toolBar, "btExcluir", texts.MsgsForm_BtDelete);
    btFechar_ = NamedButton(toolBar, "btFechar", texts.MsgRec_BtClose);
    auto* tools = new QHBoxLayout(toolBar);
    tools->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b : {btNova_, btResponder_, btEncaminhar_, btExcluir_}) tools->addWidget(b);
    tools->addStretch(1);
    tools->addWidget(btFechar_);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("ListView1"));
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHeaderLabels({texts.MsgsForm_ColFrom, texts.MsgsForm_ColSubject, texts.MsgsForm_ColDate});
    list_->setColumnWidth(0, 150);
    list_->setColumnWidth(1, 300);
    list_->setColumnWidth(2, 100);
    // A tree's header does not react to clicks unless it is told to or sorting is turned on.
    // Sorting stays off in the widget because the inbox decides the order; the arrow appears with
    // the first click.
    list_->header()->setSectionsClickable(true);
    list_->header()->setSortIndicatorShown(false);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("MemoMsg"));
    memo_->setReadOnly(true);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->addWidget(list_);
    splitter->addWidget(memo_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolBar);
    layout->addWidget(splitter, 1);

    // ColumnClick has to come first: the arrow's direction and the order of the rows are both read
    // from the inbox after it.
    connect(list_->header(), &QHeaderView::sectionClicked, this, Guarded([this](int column) {
                inbox_.ColumnClick(column);
                list_->header()->setSortIndicatorShown(true);
                list_->header()->setSortIndicator(column,
                                                  inbox_.Ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
                Fill();
            }));
    connect(list_, &QTreeWidget::itemSelectionChanged, this, Guarded([this] { SelectionChanged(); }));
    connect(list_, &QTreeWidget::itemDoubleClicked, this, Guarded([this] {
                const AppMessageItem* item = Current();
                if (item == nullptr) return;
                // The pointer into the inbox's items is used just to build the window, which
                // copies the message. It is not touched once exec() starts handling events, during
                // which the items could change.
                MsgRecForm window(*item, inbox_.Owner().AccessControl->BuiltinTexts.AppMessages, this);
                window.exec();
            }));
    connect(btNova_, &QPushButton::clicked, this, Guarded([this] { Compose(inbox_.New()); }));
    connect(btResponder_, &QPushButton::clicked, this, Guarded([this] {
                // NeedCurrent comes first because Current() may be null and is dereferenced here.
                if (NeedCurrent()) Compose(inbox_.Reply(*Current()));
            }));
    connect(btEncaminhar_, &QPushButton::clicked, this, Guarded([this] {
                if (NeedCurrent()) Compose(inbox_.Forward(*Current()));
            }));
    connect(btExcluir_, &QPushButton::clicked, this, Guarded([this] {
                if (!NeedCurrent()) return;
                // Ids are gathered before anything is deleted, as Fill throws the rows away. With
                // messages 5, 6 and 7 listed and the first and last selected, ids is {5, 7}.
                std::vector<int> ids;
                for (int i = 0; i < list_->topLevelItemCount(); ++i)
                    if (list_->topLevelItem(i)->isSelected())
                        ids.push_back(list_->topLevelItem(i)->data(0, kIdRole).toInt());
                // A row can be current without being selected, for instance after a Ctrl+click
                // takes it out of the selection. That row is then the one deleted. NeedCurrent has
                // already made sure that there is a current row.
                if (ids.empty()) ids.push_back(list_->currentItem()->data(0, kIdRole).toInt());
                inbox_.Delete(ids);
                Fill();
            }));
    connect(btFechar_, &QPushButton::clicked, this, &QDialog::reject);
    Fill();
}

// Rebuilds the rows from inbox_.Items and finds the current message again by id, since clear()
// destroys the old rows. If message 7 was current and just 5 and 6 remain, the first row becomes
// current; an empty list leaves none. A selection of several rows is reduced to that one.
void MsgsForm::Fill() {
    const int current = list_->currentItem() != nullptr ? list_->currentItem()->data(0, kIdRole).toInt() : -1;
    list_->clear();
    QTreeWidgetItem* keep = nullptr;
    for (const AppMessageItem& m : inbox_.Items) {
        auto* item = new QTreeWidgetItem(list_, {m.From, m.Subject, m.DateText()});
        item->setData(0, kIdRole, m.IdMsg);
        if (m.IdMsg == current) keep = item;
    }
    if (keep == nullptr) keep = list_->topLevelItem(0);
    if (keep != nullptr) list_->setCurrentItem(keep);
    // Called directly so that the text and the buttons are right even when the rebuild emits no
    // selection change, as with a list that ends up empty.
    SelectionChanged();
}

// Looks the current row's id up in the inbox. The result points into inbox_.Items, so it must not
// be held across anything that changes them. It is null when there is no current row or its
// message is no longer among the items.
const AppMessageItem* MsgsForm::Current() const {
    QTreeWidgetItem* item = list_->currentItem();
    if (item == nullptr) return nullptr;
    const int id = item->data(0, kIdRole).toInt();
    for (const AppMessageItem& m : inbox_.Items)
        if (m.IdMsg == id) return &m;
    return nullptr;
}

// Tells the user when there is no message to act on, so that a caller just stops on false.
bool MsgsForm::NeedCurrent() {
    if (Current() != nullptr) return true;
    Services& s = inbox_.Owner().AccessControl->services();
    s.Dlg().MessageBox(s.Tr(Pt("Nenhuma mensagem selecionada!")), QString(), kButtonsOK);
    return false;
}

// The two parts follow different things: the buttons depend on how many rows are selected, the
// text on the current row. With three rows selected, the text shown is that of the current one.
void MsgsForm::SelectionChanged() {
    const bool one = MessageInbox::ReplyForwardEnabled(static_cast<int>(list_->selectedItems().size()));
    btResponder_->setEnabled(one);
    btEncaminhar_->setEnabled(one);
    const AppMessageItem* item = Current();
    memo_->setPlainText(item != nullptr ? item->Text : QString());
}

// Blocks until the compose window ends. A state passed as a temporary, as the buttons do, lives
// until this returns.
void MsgsForm::Compose(const ComposeState& state) {
    EnvMsgForm window(inbox_, state, this);
    window.exec();
}

// ---------------------------------------------------------------- install

void InstallAccessWindows(TACDefine& access, TACAppMessage* messages) {
    // The factories make their windows without a parent and pass ownership out in the unique_ptr,
    // so a window lasts as long as its caller keeps it.
    access.RightsWindowFactory = [](TUserPermis& editor) -> std::unique_ptr<AccessWindow> {
        return std::make_unique<RightsWindow>(editor);
    };
    access.LogWindowFactory = [](TViewLog& viewer) -> std::unique_ptr<AccessWindow> {
        return std::make_unique<LogWindow>(viewer);
    };
    access.ChangePasswordWindowFactory = [](TACDefine& a) -> std::unique_ptr<AccessWindow> {
        return std::make_unique<TrocaSenha>(a);
    };
    InstallUserWindows(access);
    // Without messages the access's own windows are already installed by this point, and just the
    // inbox and received-message hooks are left out.
    if (messages == nullptr) return;
    messages->InboxWindowFactory = [](MessageInbox& inbox) -> std::unique_ptr<AccessWindow> {
        return std::make_unique<MsgsForm>(inbox);
    };
    // Each received message in a window of its own, which goes when closed,
    // in front of whatever is open (over a modal window, such as the inbox,
    // it is modal itself so that it can be read and closed), each a step
    // down and right of the one before.
    messages->ReceivedWindow = [&access](const AppMessageItem& item) {
        // The access is captured by reference and must outlive this handler. Its texts are read
        // for each message, so a new window shows those in force at that time. The window has no
        // parent and is held by nobody: WA_DeleteOnClose is what frees it.
        auto* window = new MsgRecForm(item, access.BuiltinTexts.AppMessages);
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Modality has to be set before show() to take effect.
        if (QApplication::activeModalWidget() != nullptr) window->setWindowModality(Qt::ApplicationModal);
        // Counts the message windows on screen apart from this one, including one opened from the
        // inbox. MsgRecForm does not declare Q_OBJECT, hence dynamic_cast rather than
        // qobject_cast.
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != window && dynamic_cast<MsgRecForm*>(w) != nullptr && w->isVisible()) ++open;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // With three windows open the offset is 84 pixels each way. The tenth step wraps back
            // to 0, which keeps a long run of messages from walking off the screen.
            const QPoint step(kCascadeStep * (open % 10), kCascadeStep * (open % 10));
            // The step is added to the centred position. A 420 x 300 window on a 1920 x 1040 area
            // at the origin, whose centre is (959, 519), starts at (749, 369); with three already
            // open it goes to (833, 453).
            window->move(area.center() - QPoint(window->width() / 2, window->height() / 2) + step);
        }
        window->show();
        window->raise();
        window->activateWindow();
    };
}

}  // namespace quarvel
