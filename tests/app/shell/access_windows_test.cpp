// The rights editor, the log viewer and the message windows, drawn
// offscreen over a real desk database and driven through their widgets:
// the administrator grants "recepcao" a menu item from the users window,
// "recepcao" logs in and sees it, the profile's rights (from the profiles
// window) show as inherited; the log viewer filters; the inbox, the
// compose window and a received message.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "app/access/ui/log_window.h"
#include "app/access/ui/message_windows.h"
#include "app/access/ui/rights_window.h"
#include "app/services/text.h"
#include "app/services/ui/dataset_model.h"
#include "app/shell/access_glue.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/modal_driver.h"

namespace quarvel {
namespace {

using test::Screenshot;
using test::WhenModal;

// The tests queue their widget steps first and then call the method that opens a window, because
// the steps run while that call is in progress and also close the window. Checks look at the
// widgets while a window is open, at the database rows after it closes, and at the menu model once
// rights are applied. As the steps live in callbacks, flags such as shown and done prove that they
// ran at all. The password here links SetUp, which stores it for "recepcao", with the login that
// follows the first grant.
const QString kPassword = QStringLiteral("Recep#2026");

// The tests depend on the ids that SetUp produces: 1 is the administrator "pelvon", 2 the profile
// "Recepção" and 3 the user "recepcao", who holds that profile. A row added before or between
// these would shift the literal ids used in the checks.
class AccessWindowsTest : public test::ShellDeskTest {
protected:
    void SetUp() override {
        // The hash limits go in before Start and before the first InsertUser, which is the first
        // call here that is given a password.
        settings.WriteString("Security", "HashOpsLimit", "1");
        settings.WriteString("Security", "HashMemLimit", "8192");
        context.Start();
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to use a
        // null glue.
        ASSERT_TRUE(context.DatabaseConnected());
        glue = std::make_unique<AccessGlue>(context);
        // The windows are given a pointer to a member of glue, so glue has to stay alive for as
        // long as one of them can be opened.
        InstallAccessWindows(access(), &glue->AppMessage);
        // The administrator, a profile and a user of that profile.
        access().InsertUser("pelvon", "Admin#2026x", "pelvon", "", 0, true);
        // The profile shares the ACUSERS table with the users and differs by its TIPO of 'P'. It
        // is written with a fixed id of 2 before "recepcao" is inserted, and the 2 passed for that
        // user below refers to it.
        access().ExecuteSQL("INSERT INTO ACUSERS (IDUSER, NOME, TIPO, PERFIL) VALUES (2, 'Recepção', 'P', 0)");
        access().InsertUser("recepcao", kPassword, "Maria Recepção", "", 2, false);
        // The right goes to the profile and not to the user, so "recepcao" starts with no rows of
        // its own and sees this item only by inheritance.
        access().GrantComponentRight(context.Menu().Find("Hospede1"), 2);
        // The active user is set by hand instead of through a login, so no welcome message has to
        // be expected here.
        access().ActiveUser.IdUser = 1;
        access().ActiveUser.Nome = "pelvon";
    }
    // Usable only after SetUp has created glue, since it reaches straight through that pointer.
    TVRDAccessControl& access() { return glue->AccessControl; }
    std::unique_ptr<vrd::data::TDataSet> Rows(const QString& sql) { return access().OpenQuery(sql); }
    // Returns the rights stored for one id, users and profiles alike. Rights a user inherits are
    // not among them, because they stay under the profile's id.
    std::vector<QString> Rights(int id) {
        std::vector<QString> names;
        auto q = Rows(QString("SELECT ObjName FROM ACPERMS WHERE IDUSER = %1").arg(id));
        for (; !q->Eof(); q->Next()) names.push_back(FromEngine(q->FieldByName("ObjName").AsString()));
        // The query sets no order, so the names are sorted here and the expected lists in the
        // tests are written in sorted order.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The item whose node has that name.
    static QTreeWidgetItem* Node(RightsWindow& w, const QString& name) {
        // A node's position in Nodes() is also the index by which the window finds its widget
        // item, so the loop keeps the index and not just the node. The result is null when no node
        // has the name.
        const RightsTree& tree = w.Editor().Menu;
        for (int i = 0; i < static_cast<int>(tree.Nodes().size()); ++i)
            if (tree.Nodes()[static_cast<size_t>(i)].Name == name) return w.Item(RightsTreeKind::Menu, i);
        return nullptr;
    }
    // Reads the state from the editor's model and not from the drawn item. The values met in these
    // tests are 0 for refused, 1 for granted by the edited user's or profile's own row, and 2 for
    // inherited from the profile; -1 means that no node has the name.
    static int State(RightsWindow& w, const QString& name) {
        const RightsTree& tree = w.Editor().Menu;
        for (const RightsNode& n : tree.Nodes())
            if (n.Name == name) return n.State;
        return -1;
    }
    // Clicks with a real mouse event, so the tree's own handling changes the state. A missing node
    // ends only this helper, not the calling test, because a gtest ASSERT returns from the
    // function it stands in.
    static void ClickNode(RightsWindow& w, const QString& name) {
        QTreeWidget* tree = w.Tree(RightsTreeKind::Menu);
        QTreeWidgetItem* item = Node(w, name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        // visualItemRect gives viewport coordinates, so the item must be scrolled into view first
        // or the click would land outside the visible part.
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }

    std::unique_ptr<AccessGlue> glue;
};

// Rights travel here from the editor to ACPERMS, and from there through ApplyUserRights to the
// menu. Part 1 changes the user's own rows, part 3 the profile's, and each stored list is compared
// whole, so a stray row would fail the test as surely as a missing one.
TEST_F(AccessWindowsTest, RightsOfAUserAndOfItsProfileReachTheNextLogin) {
    // 1. The administrator opens the rights of "recepcao" from the users
    //    window, grants "Calculadora", leaves "Tradução" refused and saves.
    bool shown = false;
    // The steps are taken in the order they are queued. The first CadUser step opens UserPermis
    // from within the users window, and the second one runs when that editor has closed and the
    // users window is in front again.
    vrd::test::ModalDriver driver;
    driver.Then("CadUser", [](QWidget& w) {
        vrd::test::ClickGridRow(w, "DBGrid1", "recepcao");
        vrd::test::ClickButton(w, "BtAcess");
    });
    driver.Then("UserPermis", [&](QWidget& modal) {
        // The cast is to a reference, so a different window under this name throws std::bad_cast
        // instead of giving a null pointer.
        auto& w = dynamic_cast<RightsWindow&>(modal);
        shown = true;
        EXPECT_EQ(w.windowTitle(), "Segurança");
        EXPECT_EQ(w.findChild<QLabel*>("LbDescricao")->text(), "Permissões do Usuário : ");
        EXPECT_EQ(w.findChild<QLabel*>("lbUser")->text(), "recepcao");
        EXPECT_EQ(w.Pages()->count(), 1) << "only the menu page: no actions, no extra controls";
        // Nothing is stored under id 3 yet. Both the leaf "Hospede1" and its parent "Cadastros"
        // get state 2 through the right that SetUp gave to profile 2.
        EXPECT_EQ(State(w, "Hospede1"), 2);
        EXPECT_EQ(State(w, "Cadastros"), 2);
        ClickNode(w, "Hospede1");
        EXPECT_EQ(State(w, "Hospede1"), 2) << "a profile leaf does not change";
        // Granting a leaf raises its parent as well: "Calculadora1" goes from 0 to 1 and
        // "Utilitarios" follows, while "Traducao" keeps its 0.
        ClickNode(w, "Calculadora1");
        EXPECT_EQ(State(w, "Calculadora1"), 1);
        EXPECT_EQ(State(w, "Utilitarios"), 1);
        EXPECT_EQ(State(w, "Traducao"), 0);
        QTest::mouseClick(w.BtGrava(), Qt::LeftButton);
    });
    driver.Then("CadUser", [](QWidget& w) { vrd::test::ClickButton(w, "BtExit"); });
    access().ShowUsersWindow();
    driver.Verify();
    EXPECT_TRUE(shown);
    // The two granted nodes are stored, the leaf and its parent. "Hospede1" and "Cadastros" were
    // at state 2 in the editor and are not copied to the user, so taking them from the profile
    // later would still take them from the user.
    EXPECT_EQ(Rights(3), (std::vector<QString>{"Calculadora1", "Utilitarios"}));

    // 2. At the next login of "recepcao", "Calculadora" is enabled and its
    //    menu shows; "Tradução" stays hidden; the profile's item is there.
    dialogs.ExpectMessage("Bem vindo!");
    // The login makes "recepcao" the active user, whose rights ApplyUserRights then puts on the
    // menu.
    ASSERT_TRUE(access().CheckLogin("recepcao", kPassword));
    dialogs.Verify();
    access().ApplyUserRights();
    // A reference to the live menu, so the checks near the end of the test see the result of the
    // second ApplyUserRights.
    MenuModel& menu = context.Menu();
    EXPECT_TRUE(menu.Find("Calculadora1")->Enabled && menu.Find("Calculadora1")->Visible);
    EXPECT_TRUE(menu.Find("Utilitarios")->Enabled && menu.Find("Utilitarios")->Visible);
    // With the "or" inside EXPECT_FALSE both flags have to be false; the granted items use "and"
    // so that both have to be true.
    EXPECT_FALSE(menu.Find("Traducao")->Enabled || menu.Find("Traducao")->Visible);
    EXPECT_TRUE(menu.Find("Hospede1")->Enabled && menu.Find("Hospede1")->Visible);
    EXPECT_EQ(Rights(3), (std::vector<QString>{"Calculadora1", "Utilitarios"})) << "a user's login grants nothing";

    // 3. The profile's window changes what the user inherits; the user's
    //    window shows it as state 2.
    driver.Then("CadPerfil", [](QWidget& w) {
        vrd::test::ClickGridRow(w, "DBGrid1", "Recepção");
        vrd::test::ClickButton(w, "BtAcess");
    });
    driver.Then("UserPermis", [&](QWidget& modal) {
        auto& w = dynamic_cast<RightsWindow&>(modal);
        EXPECT_EQ(w.findChild<QLabel*>("LbDescricao")->text(), "Permissões do Perfil : ");
        EXPECT_EQ(w.findChild<QLabel*>("lbUser")->text(), "Recepção");
        EXPECT_EQ(State(w, "Hospede1"), 1) << "a profile shows its own rows as granted";
        // "Logotipo" brings its parent "Configuracoes" along, which is why the profile's stored
        // list grows by two names and not by one.
        ClickNode(w, "Logotipo");
        QTest::mouseClick(w.BtGrava(), Qt::LeftButton);
    });
    driver.Then("CadPerfil", [](QWidget& w) { vrd::test::ClickButton(w, "BtExit"); });
    access().ShowProfilesWindow();
    driver.Verify();
    EXPECT_EQ(Rights(2), (std::vector<QString>{"Cadastros", "Configuracoes", "Hospede1", "Logotipo"}));
    driver.Then("CadUser", [](QWidget& w) {
        vrd::test::ClickGridRow(w, "DBGrid1", "recepcao");
        vrd::test::ClickButton(w, "BtAcess");
    });
    driver.Then("UserPermis", [&](QWidget& modal) {
        auto& w = dynamic_cast<RightsWindow&>(modal);
        EXPECT_EQ(State(w, "Logotipo"), 2);
        EXPECT_EQ(State(w, "Configuracoes"), 2);
        EXPECT_EQ(State(w, "Calculadora1"), 1);
        EXPECT_EQ(State(w, "Traducao"), 0);
        w.Tree(RightsTreeKind::Menu)->scrollToItem(Node(w, "Calculadora1"));
        Screenshot(w, "rights_editor_recepcao");
        // Refusing everything on the page, then cancelling, changes
        // nothing stored.
        QTest::mouseClick(w.BtBloqueia(), Qt::LeftButton);
        // Refusing the page clears only what the user was granted directly, from 1 to 0. Inherited
        // nodes stay at 2, as they cannot be changed from the user's window.
        EXPECT_EQ(State(w, "Calculadora1"), 0);
        EXPECT_EQ(State(w, "Logotipo"), 2);
        QTest::mouseClick(w.BtCancel(), Qt::LeftButton);
    });
    driver.Then("CadUser", [](QWidget& w) { vrd::test::ClickButton(w, "BtExit"); });
    access().ShowUsersWindow();
    driver.Verify();
    EXPECT_EQ(Rights(3), (std::vector<QString>{"Calculadora1", "Utilitarios"}));
    // No new login takes place: the rights are read again for the user who is already active, and
    // the two names added to the profile now reach the menu.
    access().ApplyUserRights();
    EXPECT_TRUE(menu.Find("Logotipo")->Enabled && menu.Find("Configuracoes")->Visible);

    // An empty list opens nothing.
    auto none = Rows("Select * from ACUsers Where Tipo = 'X'");
    // No window step is queued at this point, so an editor opened for the empty dataset would have
    // nothing to drive it.
    access().ShowProfileRights(*none);
    dialogs.Verify();
}

TEST_F(AccessWindowsTest, LogViewerFiltersByLevelAndDrawsNothingForAnEmptyResult) {
    using vrd::rtl::EncodeDateTime;
    // The fixed clock lasts only for the lambda's body, so each entry gets its own minute: 15:27,
    // 15:28 and 15:29.
    const auto line = [&](int minute, const char* text, int level) {
        vrd::rtl::ScopedClock clock(EncodeDateTime(2026, 6, 10, 15, minute, 0, 0));
        access().AddLogEntry(text, level);
    };
    line(27, "Acessou o cadastro", 0);
    line(28, "Gravou o hóspede", 1);
    access().ActiveUser.IdUser = 9;  // a user no longer in the table
    line(29, "Erro de login do usuário: \"x\"", 2);
    access().ActiveUser.IdUser = 1;
    // This clock stays in force to the end of the test. The window's date range depends on it: the
    // upper date is the day set here and the lower one the first of January of the same year.
    vrd::rtl::ScopedClock opened(EncodeDateTime(2026, 6, 10, 15, 30, 0, 0));
    bool shown = false;
    WhenModal([&](QWidget* modal) {
        auto* w = dynamic_cast<LogWindow*>(modal);
        ASSERT_NE(w, nullptr);
        shown = true;
        EXPECT_EQ(w->windowTitle(), "Segurança");
        EXPECT_EQ(w->ComboUsuario()->itemText(0), "Todos");
        // The profile "Recepção" is a row of the same table but is not offered, and neither is id
        // 9, which has a log entry but no user row.
        EXPECT_EQ(w->ComboUsuario()->count(), 3) << "Todos, Maria Recepção, pelvon";
        EXPECT_EQ(w->ComboNivel()->count(), 4);
        EXPECT_EQ(w->ComboNivel()->itemText(3), "Critico");
        EXPECT_FALSE(w->BtFiltro()->isEnabled());
        // The same model object is read before and after filtering, so a filter has to refresh it
        // in place.
        DataSetTableModel* model = w->Model();
        ASSERT_EQ(model->rowCount(), 3);
        EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Mensagem");
        // Row 0 is the 15:29 entry, the last one written, so the newest line comes first.
        EXPECT_EQ(model->index(0, 1).data().toString(), "Erro de login do usuário: \"x\"");
        EXPECT_EQ(model->index(0, 2).data().toString(), "") << "a deleted user's line has no name";
        EXPECT_EQ(w->Data1()->date(), QDate(2026, 1, 1));
        EXPECT_EQ(w->Data2()->date(), QDate(2026, 6, 10));
        Screenshot(*w, "log_viewer");
        w->ComboNivel()->setCurrentIndex(1);
        EXPECT_TRUE(w->BtFiltro()->isEnabled());
        QTest::mouseClick(w->BtFiltro(), Qt::LeftButton);
        EXPECT_FALSE(w->BtFiltro()->isEnabled());
        // The entries have levels 0, 1 and 2. Index 1 leaves two of them and index 3 leaves none,
        // so the chosen level acts as the lowest one shown and not as an exact match.
        EXPECT_EQ(model->rowCount(), 2);
        w->ComboNivel()->setCurrentIndex(3);
        QTest::mouseClick(w->BtFiltro(), Qt::LeftButton);
        EXPECT_EQ(model->rowCount(), 0);
        w->findChild<QPushButton*>("btfecha")->click();
    });
    access().ShowLogWindow();
    EXPECT_TRUE(shown);
}

// The test follows messages from the sender through the unread windows, the inbox and the compose
// window to ACMSG. The sender is whoever is the active user at the time, so the id is switched
// before and after sending.
TEST_F(AccessWindowsTest, InboxComposeAndReceivedMessages) {
    TACAppMessage& messages = glue->AppMessage;
    // Maria (3) writes to pelvon (1) twice; pelvon notes one to himself.
    access().ActiveUser.IdUser = 3;
    messages.SendAppMessage(1, "Hóspede do 12", "Pediu toalhas extras.\nLigar às 8h.");
    messages.SendAppMessage(1, "Reserva", "Confirmada para sexta.");
    access().ActiveUser.IdUser = 1;
    messages.SendAppMessage(1, "Lembrete", "Backup à noite.");

    // The poll: one window per unread message, without waiting.
    messages.ShowUnreadMessages();
    std::vector<MsgRecForm*> received;
    // The list of top-level widgets holds windows of every kind, and closed ones may still be in
    // it, hence both the cast and the visibility test. Its order is not defined, so messages are
    // found by subject and not by position.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* r = dynamic_cast<MsgRecForm*>(w); r != nullptr && r->isVisible()) received.push_back(r);
    ASSERT_EQ(received.size(), 3u);
    for (MsgRecForm* r : received)
        if (r->StAssunto()->text() == "Hóspede do 12") {
            EXPECT_EQ(r->StDe()->text(), "Maria Recepção");
            EXPECT_EQ(r->Memo()->toPlainText(), "Pediu toalhas extras.\nLigar às 8h.");
            Screenshot(*r, "message_received");
        }
    for (MsgRecForm* r : received) r->findChild<QPushButton*>("btFechar")->click();
    // Gives the event loop a turn after the closes, before the inbox is opened.
    QTest::qWait(0);

    bool done = false;
    WhenModal([&](QWidget* modal) {
        auto* inbox = dynamic_cast<MsgsForm*>(modal);
        ASSERT_NE(inbox, nullptr);
        QTreeWidget* list = inbox->List();
        ASSERT_EQ(list->topLevelItemCount(), 3);
        EXPECT_EQ(inbox->windowTitle(), "Mensagens do Sistema");
        // With two messages selected there is no single one to answer or forward, so both buttons
        // go off; clearing the selection and picking one brings the reply button back.
        list->topLevelItem(0)->setSelected(true);
        list->topLevelItem(1)->setSelected(true);
        EXPECT_FALSE(inbox->BtResponder()->isEnabled()) << "two selected";
        EXPECT_FALSE(inbox->BtEncaminhar()->isEnabled());
        list->clearSelection();
        QTreeWidgetItem* fromMaria = nullptr;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(1) == "Hóspede do 12") fromMaria = list->topLevelItem(i);
        ASSERT_NE(fromMaria, nullptr);
        list->setCurrentItem(fromMaria);
        EXPECT_TRUE(inbox->BtResponder()->isEnabled());
        EXPECT_EQ(inbox->Memo()->toPlainText(), "Pediu toalhas extras.\nLigar às 8h.");
        Screenshot(*inbox, "message_inbox");
        // Reply: Maria chosen and fixed, "Todos" off.
        WhenModal(
            [&](QWidget* m) {
                auto* compose = dynamic_cast<EnvMsgForm*>(m);
                ASSERT_NE(compose, nullptr);
                // The reply takes its subject from the original with "Re: " in front, and its
                // recipient is the sender, id 3. Both the user list and the choice of everyone are
                // locked, so a reply cannot be redirected.
                EXPECT_EQ(compose->EditAssunto()->text(), "Re: Hóspede do 12");
                EXPECT_EQ(compose->DbUsuario()->currentText(), "Maria Recepção");
                EXPECT_FALSE(compose->DbUsuario()->isEnabled());
                EXPECT_FALSE(compose->RbTodos()->isEnabled());
                compose->Memo()->setPlainText("Já levei.");
                Screenshot(*compose, "message_compose");
                QTest::mouseClick(compose->BtEnvia(), Qt::LeftButton);
            },
            inbox);
        // The handler for the compose window is registered before this click, because the window
        // is opened and finished within it.
        QTest::mouseClick(inbox->BtResponder(), Qt::LeftButton);
        // A new message to everyone.
        WhenModal(
            [&](QWidget* m) {
                auto* compose = dynamic_cast<EnvMsgForm*>(m);
                ASSERT_NE(compose, nullptr);
                EXPECT_EQ(compose->DbUsuario()->currentIndex(), -1);
                compose->RbTodos()->click();
                compose->EditAssunto()->setText("Aviso");
                compose->Memo()->setPlainText(QString(300, QChar('z')));
                // 300 characters go in and 255 remain: the limit holds for text set by program,
                // not only for typing.
                EXPECT_EQ(compose->Memo()->toPlainText().size(), 255);
                QTest::mouseClick(compose->BtEnvia(), Qt::LeftButton);
            },
            inbox);
        QTest::mouseClick(inbox->BtNova(), Qt::LeftButton);
        done = true;
        inbox->findChild<QPushButton*>("btFechar")->click();
    });
    messages.ShowMessagesWindow();
    EXPECT_TRUE(done);
    auto reply = Rows("SELECT UsrFrom, UsrTo, Msg FROM ACMSG WHERE Subject = 'Re: Hóspede do 12'");
    ASSERT_FALSE(reply->Eof());
    // The names seen in the window are checked again as ids: the reply runs from 1 to 3, the
    // reverse of the original.
    EXPECT_EQ(reply->FieldByName("UsrFrom").AsInteger(), 1);
    EXPECT_EQ(reply->FieldByName("UsrTo").AsInteger(), 3);
    std::vector<int> to;
    for (auto q = Rows("SELECT UsrTo FROM ACMSG WHERE Subject = 'Aviso'"); !q->Eof(); q->Next())
        to.push_back(q->FieldByName("UsrTo").AsInteger());
    std::sort(to.begin(), to.end());
    // A message to everyone is stored as one row per recipient. Of the ids 1, 2 and 3 the sender,
    // 1, is left out.
    EXPECT_EQ(to, (std::vector<int>{2, 3})) << "every other row, the profile included";
}

// The compose window and the received messages are both opened while the inbox is still modal, so
// the nested steps have to finish before the inbox is closed at the end.
TEST_F(AccessWindowsTest, MessageWindowsSpeakTheAccessTextsRefuseAnEmptyMessageAndComeToTheFront) {
    TACAppMessage& messages = glue->AppMessage;
    // The texts in force (English here) are what the windows show.
    TAppMessagesMSG& texts = access().BuiltinTexts.AppMessages;
    // The texts are changed through a reference to the ones in force, and before a window is
    // created. The refusal of an empty message is not among those replaced, so it is still
    // expected in Portuguese.
    texts.MsgSend_WindowCaption = "Message";
    texts.MsgSend_Title = "Send a new message";
    texts.MsgSend_BtCancel = "&Cancel";
    texts.MsgRec_Title = "Message received";
    texts.MsgRec_BtClose = "&Close";
    bool composed = false;
    WhenModal([&](QWidget* modal) {
        auto* inbox = dynamic_cast<MsgsForm*>(modal);
        ASSERT_NE(inbox, nullptr);
        WhenModal(
            [&](QWidget* m) {
                auto* compose = dynamic_cast<EnvMsgForm*>(m);
                ASSERT_NE(compose, nullptr);
                composed = true;
                EXPECT_EQ(compose->windowTitle(), "Message");
                EXPECT_EQ(compose->findChild<QLabel*>("lbTitulo")->text(), "Send a new message");
                EXPECT_EQ(compose->findChild<QPushButton*>("btCancela")->text(), "&Cancel");
                // Nothing typed: refused with a word, the window stays.
                compose->EditAssunto()->setText("Assunto");
                dialogs.ExpectMessage("A mensagem está vazia");
                QTest::mouseClick(compose->BtEnvia(), Qt::LeftButton);
                dialogs.Verify();
                EXPECT_TRUE(compose->isVisible());
                compose->findChild<QPushButton*>("btCancela")->click();
            },
            inbox);
        QTest::mouseClick(inbox->BtNova(), Qt::LeftButton);
        // Two messages arrive while the inbox is open: each in front, and
        // the second a step away from the first.
        access().ActiveUser.IdUser = 3;
        messages.SendAppMessage(1, "Um", "Primeira");
        messages.SendAppMessage(1, "Dois", "Segunda");
        // The active user has to be 1 again before the poll, because the two messages are
        // addressed to that id.
        access().ActiveUser.IdUser = 1;
        messages.ShowUnreadMessages();
        std::vector<MsgRecForm*> received;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* r = dynamic_cast<MsgRecForm*>(w); r != nullptr && r->isVisible()) received.push_back(r);
        ASSERT_EQ(received.size(), 2u);
        for (MsgRecForm* r : received) {
            EXPECT_EQ(r->windowModality(), Qt::ApplicationModal) << "usable over the modal inbox";
            EXPECT_EQ(r->findChild<QLabel*>("lbTitulo")->text(), "Message received");
            EXPECT_EQ(r->findChild<QPushButton*>("btFechar")->text(), "&Close");
        }
        // Two windows at the same position would hide one another, so only a difference is
        // required and not a particular distance.
        EXPECT_NE(received[0]->pos(), received[1]->pos());
        for (MsgRecForm* r : received) r->findChild<QPushButton*>("btFechar")->click();
        inbox->findChild<QPushButton*>("btFechar")->click();
    });
    messages.ShowMessagesWindow();
    EXPECT_TRUE(composed);
    // The refused message had a subject, so a row written in spite of the refusal would be found
    // by it.
    EXPECT_TRUE(Rows("SELECT IdMsg FROM ACMSG WHERE Subject = 'Assunto'")->Eof());
}

}  // namespace
}  // namespace quarvel
