// Messages between users: two desks in one process on one file, polling
// fast; the marking that shows each message once; sending, replying,
// forwarding and deleting through the inbox's logic.

#include "app/access/app_message.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>

#include "tests/app/access/access_fixture.h"

namespace quarvel::test {
namespace {

using vrd::test::AppEnvironment;

// An access that runs a step of another desk right after it has read the
// unread messages, before it marks them.
class HookedAccess : public TVRDAccessControl {
public:
    using TVRDAccessControl::TVRDAccessControl;
    // Runs once, at the next read of unread messages, and is then empty again until a test sets it
    // anew.
    std::function<void()> afterUnreadRead;
    // The base class opens the query first and the step runs before the result goes back to the
    // caller. That places the step exactly between reading the unread messages and marking them.
    std::unique_ptr<vrd::data::TDataSet> OpenQuery(const QString& sql, const std::vector<SqlParam>& params) override {
        auto q = TVRDAccessControl::OpenQuery(sql, params);
        // The read is recognised by a piece of its SQL. If that condition is worded differently in
        // the component, the step no longer runs and the race test loses its meaning.
        if (afterUnreadRead && sql.contains("DtReceive IS NULL", Qt::CaseInsensitive)) {
            // Taken out and cleared before the call, so a step that reads unread messages through
            // this same access cannot start itself again. The explicit nullptr is needed because a
            // moved-from std::function has no specified content.
            auto step = std::move(afterUnreadRead);
            afterUnreadRead = nullptr;
            step();
        }
        return q;
    }
};

// One desk's messages, logged in as a user, counting the windows it opens.
struct MessageDesk {
    // Uses an access of its own on the desk's services and database, with the active user set by
    // hand, so no login runs. Loaded comes last because it throws when AccessControl is not set.
    MessageDesk(AccessDesk& desk, int user, const char* name) : access(desk.desk.services) {
        access.Database = &desk.desk.dm->IBD();
        access.ActiveUser.IdUser = user;
        access.ActiveUser.Nome = name;
        messages.AccessControl = &access;
        messages.Interval = 15;
        // Stands in for the message window: each message that would open one leaves its subject in
        // shown.
        messages.ReceivedWindow = [this](const AppMessageItem& item) { shown.push_back(item.Subject); };
        messages.Loaded();
    }
    // Declared before messages, which keeps a pointer to it, so that it is destroyed after them.
    HookedAccess access;
    TACAppMessage messages;
    std::vector<QString> shown;
};

// The polling timer only fires while events are processed, so waiting means running the event
// loop. After 20 seconds it gives up, and the last call of done() tells the caller whether the
// condition was met.
bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class MessagesTest : public ::testing::Test {
protected:
    // Runs after the constructors of all three desks, each of which drops the user access's
    // tables. ACUsers can therefore only be made here; a further AccessDesk built later would drop
    // it again.
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
            // they are static and not locals of SetUp.
            static int argc = 1;
            static char name[] = "app_access_tests";
            static char* argv[] = {name, nullptr};
            app = std::make_unique<QCoreApplication>(argc, argv);
        }
        a.access->ExecuteSQL("CREATE TABLE ACUsers ( IdUser Integer, Nome varchar(30), Login varchar(15), "
                             "Senha varchar(255), Email varchar(100), Privilegiado Integer, Tipo char(1), "
                             "Perfil Integer )");
        struct Row {
            int id;
            const char* nome;
            const char* tipo;
        };
        // The ids are the ones the tests log in with and send to. "Recepção" is a profile (Tipo
        // "P") and not a user, which shows that profiles count as recipients too.
        for (const Row& r : {Row{1, "Ana", "U"}, Row{2, "Bruno", "U"}, Row{3, "Recepção", "P"}, Row{4, "Carla", "U"}})
            a.access->ExecuteSQL("INSERT INTO ACUsers (IdUser, Nome, Login, Tipo) VALUES (:i, :n, :l, :t)",
                                 {{"i", r.id}, {"n", QString::fromUtf8(r.nome)}, {"l", QString::fromUtf8(r.nome)},
                                  {"t", r.tipo}});
    }
    // Gives one entry per matching row, "<null>" while the message is unread, and an empty list
    // when the id does not exist. The tests count on ids running from 1 in the order of sending.
    std::vector<QString> Received(int id) {
        return a.Column(QString("SELECT DtReceive FROM ACMsg WHERE IdMsg = %1").arg(id));
    }

    // The order of these members matters: env comes first so that it is ready before the desks are
    // built, and app stands before them so that it is destroyed after them.
    AppEnvironment env;
    std::unique_ptr<QCoreApplication> app;
    AccessDesk a{"DeskA"};
    AccessDesk b{"DeskB"};
    AccessDesk b2{"DeskB2"};
};

TEST_F(MessagesTest, TheNextPollShowsAMessageOnceAndMarksIt) {
    MessageDesk ana(a, 1, "Ana");
    MessageDesk bruno(b, 2, "Bruno");
    bruno.messages.SetActive(true);
    {
        // The clock is fixed only for the sending. 09:05:30 is stored as "202612140905", without
        // its seconds. The receiving stamp is written outside this scope, so below only its
        // presence and its length of 12 are checked.
        vrd::rtl::ScopedClock clock(vrd::rtl::EncodeDateTime(2026, 12, 14, 9, 5, 30, 0));
        ana.messages.SendAppMessage(2, "Reunião", "Às 10h na recepção");
    }
    ASSERT_TRUE(WaitFor([&] { return !bruno.shown.empty(); }));
    EXPECT_EQ(bruno.shown, (std::vector<QString>{"Reunião"}));
    EXPECT_EQ(a.Column("SELECT DtSend FROM ACMsg"), (std::vector<QString>{"202612140905"}));
    ASSERT_EQ(Received(1).size(), 1u);
    EXPECT_NE(Received(1)[0], "<null>");
    EXPECT_EQ(Received(1)[0].size(), 12);
    // Later polls show nothing.
    const int ticks = bruno.messages.Ticks();
    ASSERT_TRUE(WaitFor([&] { return bruno.messages.Ticks() >= ticks + 3; }));
    bruno.messages.ShowUnreadMessages();
    EXPECT_EQ(bruno.shown.size(), 1u);
    EXPECT_TRUE(ana.shown.empty());
}

TEST_F(MessagesTest, AUserAtTwoDesksSeesEachMessageOnce) {
    MessageDesk ana(a, 1, "Ana");
    MessageDesk one(b, 2, "Bruno");
    MessageDesk two(b2, 2, "Bruno");
    one.messages.SetActive(true);
    two.messages.SetActive(true);
    ana.messages.SendAppMessage(2, "Primeira", "x");
    // Either desk may poll first, so only the sum is checked. The direct calls that follow make
    // sure both desks have looked before the count is compared.
    ASSERT_TRUE(WaitFor([&] { return one.shown.size() + two.shown.size() >= 1; }));
    one.messages.ShowUnreadMessages();
    two.messages.ShowUnreadMessages();
    EXPECT_EQ(one.shown.size() + two.shown.size(), 1u);

    // The other desk reads the message as unread, then this one marks it
    // before the other's mark: still one window.
    one.messages.SetActive(false);
    // With both timers off, only the explicit calls below can read the message, which makes the
    // order of the race certain.
    two.messages.SetActive(false);
    ana.messages.SendAppMessage(2, "Segunda", "y");
    one.shown.clear();
    two.shown.clear();
    // Desk two reads "Segunda" as unread, then desk one reads, marks and shows it, and only then
    // does two try to mark it. Two must notice that the mark was already set and open no window.
    two.access.afterUnreadRead = [&] { one.messages.ShowUnreadMessages(); };
    two.messages.ShowUnreadMessages();
    EXPECT_EQ(one.shown, (std::vector<QString>{"Segunda"}));
    EXPECT_TRUE(two.shown.empty());
}

TEST_F(MessagesTest, PollingFollowsActiveAndWaitsForALogin) {
    MessageDesk ana(a, 1, "Ana");
    // User 0 stands for nobody logged in.
    MessageDesk bruno(b, 0, "");
    bruno.messages.SetActive(true);
    bruno.messages.SetActive(false);
    bruno.messages.SetActive(false);
    EXPECT_FALSE(bruno.messages.Polling());
    bruno.messages.SetActive(true);
    EXPECT_TRUE(bruno.messages.Polling()) << "off twice and on once leaves polling on";
    ana.messages.SendAppMessage(2, "Antes do login", "x");
    // Ticks are counted without a login too, so three of them prove that the timer ran and left
    // the message alone.
    ASSERT_TRUE(WaitFor([&] { return bruno.messages.Ticks() >= 3; }));
    EXPECT_TRUE(bruno.shown.empty()) << "nobody is logged in";
    EXPECT_EQ(Received(1), (std::vector<QString>{"<null>"}));
    // The user is looked up at each poll, so a login takes effect at the next tick without
    // switching polling off and on.
    bruno.access.ActiveUser.IdUser = 2;
    ASSERT_TRUE(WaitFor([&] { return !bruno.shown.empty(); }));

    // Not loaded yet: nothing, even when asked.
    TACAppMessage fresh;
    fresh.AccessControl = &bruno.access;
    // Bruno's own polling is still on, but no events are processed between here and the check, so
    // only fresh could have taken this message.
    ana.messages.SendAppMessage(2, "Outra", "y");
    fresh.ShowUnreadMessages();
    EXPECT_EQ(Received(2), (std::vector<QString>{"<null>"}));
    // No access control: the component refuses to load.
    TACAppMessage orphan;
    EXPECT_THROW(orphan.Loaded(), AppError);
}

TEST_F(MessagesTest, TwoUnreadOpenTwoWindowsAndMessagesOfDeletedUsersAreNeitherShownNorListed) {
    MessageDesk ana(a, 1, "Ana");
    MessageDesk bruno(b, 2, "Bruno");
    ana.messages.SendAppMessage(2, "Um", "1");
    ana.messages.SendAppMessage(2, "Dois", "2");
    MessageDesk carla(a, 4, "Carla");
    carla.messages.SendAppMessage(2, "De Carla", "3");
    // Only the sender's row goes; her message, number 3, stays in ACMsg. It must be neither shown
    // nor marked as received.
    a.access->ExecuteSQL("DELETE FROM ACUsers WHERE IdUser = 4");
    bruno.messages.ShowUnreadMessages();
    // The order in which the two windows open is not part of the rule, so the subjects are sorted
    // first.
    std::sort(bruno.shown.begin(), bruno.shown.end());
    EXPECT_EQ(bruno.shown, (std::vector<QString>{"Dois", "Um"}));
    EXPECT_EQ(Received(3), (std::vector<QString>{"<null>"}));
    MessageInbox inbox(bruno.messages);
    inbox.Load();
    ASSERT_EQ(inbox.Items.size(), 2u);
    for (const AppMessageItem& m : inbox.Items) EXPECT_EQ(m.From, "Ana");
    // Every other row, profiles included, by name.
    std::vector<QString> names;
    for (const MessageRecipient& r : inbox.Recipients) names.push_back(r.Nome);
    // Bruno himself is left out, and Carla is gone with her row.
    EXPECT_EQ(names, (std::vector<QString>{"Ana", "Recepção"}));
    EXPECT_EQ(a.Column("SELECT IdMsg FROM ACMsg").size(), 3u);
}

TEST(MessageTextsTest, ReplyAndForwardCutTheirSubjectsAndTheForwardedText) {
    // A subject holds at most 50 characters. "Re: " takes 4 and leaves 46 of the original; "Enc: "
    // takes 5 and leaves 45. With 47 characters the final "b" is lost in both.
    const QString s46(46, QChar('a'));
    const QString s47 = s46 + "b";
    struct Case {
        QString subject;
        QString reply;
        QString forward;
    };
    const Case cases[] = {
        {"Oi", "Re: Oi", "Enc: Oi"},
        {s46, "Re: " + s46, "Enc: " + s46.left(45)},
        {s47, "Re: " + s46, "Enc: " + s46.left(45)},
        {QString(45, QChar('c')), "Re: " + QString(45, QChar('c')), "Enc: " + QString(45, QChar('c'))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplySubject(c.subject), c.reply) << c.subject.toStdString();
        EXPECT_EQ(ForwardSubject(c.subject), c.forward) << c.subject.toStdString();
        EXPECT_LE(ReplySubject(c.subject).size(), 50);
    }
    AppMessageItem item;
    item.From = "Ana";
    item.DtSend = "202612140905";
    item.Text = "linha um\nlinha dois";
    EXPECT_EQ(ForwardText(item), "Ana 14/12/2026 09:05\n>linha um\n>linha dois");
    item.Text = QString(255, QChar('x'));
    const QString full = ForwardText(item);
    // The heading line takes 21 characters with its line break and the ">" one more, so 233 of the
    // 255 x's survive the cut.
    EXPECT_EQ(full.size(), 255);
    EXPECT_EQ(full, ("Ana 14/12/2026 09:05\n>" + QString(255, QChar('x'))).left(255));
    EXPECT_EQ(MessageDateText("202601020304"), "02/01/2026 03:04");
}

TEST_F(MessagesTest, ComposeReplyToAllAndAMultiDeleteWithOneNo) {
    MessageDesk ana(a, 1, "Ana");
    MessageDesk bruno(b, 2, "Bruno");
    ana.messages.SendAppMessage(2, "Um", "1");
    ana.messages.SendAppMessage(2, "Dois", "2");
    // Bruno writes to himself here, so his inbox holds a message whose sender is not among his
    // recipients.
    bruno.messages.SendAppMessage(2, "Nota minha", "3");
    MessageInbox inbox(bruno.messages);
    inbox.Load();
    ASSERT_EQ(inbox.Items.size(), 3u);
    // Returns a copy, which stays valid when Items changes. The id must be in the list, as the
    // result of the search is not checked.
    const auto byId = [&](int id) {
        return *std::find_if(inbox.Items.begin(), inbox.Items.end(), [id](const auto& m) { return m.IdMsg == id; });
    };
    // A reply to Ana: her row chosen and fixed, "Todos" off.
    const ComposeState toAna = inbox.Reply(byId(1));
    EXPECT_TRUE(toAna.ToUser);
    EXPECT_FALSE(toAna.AllEnabled);
    // Recipient is an index into Recipients, with -1 for none, so it is checked before the cast to
    // an unsigned type.
    ASSERT_GE(toAna.Recipient, 0);
    EXPECT_EQ(inbox.Recipients[static_cast<size_t>(toAna.Recipient)].Nome, "Ana");
    EXPECT_FALSE(toAna.RecipientEnabled);
    EXPECT_EQ(toAna.Subject, "Re: Um");
    // A reply to one's own message: the box stays empty and open.
    const ComposeState own = inbox.Reply(byId(3));
    EXPECT_EQ(own.Recipient, -1);
    EXPECT_TRUE(own.RecipientEnabled);

    // "Todos": one row per other row of the users table, the profile too.
    ComposeState all = inbox.New();
    all.ToUser = false;
    all.Subject = "Aviso";
    all.Text = "Para todos";
    inbox.Send(all);
    std::vector<QString> to = a.Column("SELECT UsrTo FROM ACMsg WHERE Subject = 'Aviso'");
    std::sort(to.begin(), to.end());
    // Bruno's own id, 2, is missing: the recipients are everyone but the sender. These three rows
    // take the message numbers 4 to 6.
    EXPECT_EQ(to, (std::vector<QString>{"1", "3", "4"}));
    EXPECT_EQ(a.Column("SELECT UsrFrom FROM ACMsg WHERE Subject = 'Aviso'"),
              (std::vector<QString>{"2", "2", "2"}));
    // A message without text (blanks only) is refused, and nothing goes.
    ComposeState blank = inbox.New();
    blank.Subject = "Vazia";
    blank.Text = "  \n ";
    EXPECT_THROW(inbox.Send(blank), AppError);
    EXPECT_TRUE(a.Column("SELECT IdMsg FROM ACMsg WHERE Subject = 'Vazia'").empty());
    // No user chosen: the first of the list.
    ComposeState none = inbox.New();
    none.Text = "Oi";
    inbox.Send(none);
    // Number 7 follows directly on 4 to 6, so the refused blank message used up no number.
    EXPECT_EQ(a.Column("SELECT UsrTo FROM ACMsg WHERE IdMsg = 7"), (std::vector<QString>{"1"}));

    // Three selected, the second answered No: one question each.
    b.desk.dialogs.ExpectMessage("Confirma excluir as mensagens selecionadas ?", kAnswerYes);
    b.desk.dialogs.ExpectMessage("Confirma excluir as mensagens selecionadas ?", kAnswerNo);
    b.desk.dialogs.ExpectMessage("Confirma excluir as mensagens selecionadas ?", kAnswerYes);
    // A No skips only its own message and the questions go on, so the result holds the ids really
    // deleted, 1 and 3.
    EXPECT_EQ(inbox.Delete({1, 2, 3}), (std::vector<int>{1, 3}));
    b.desk.dialogs.Verify();
    ASSERT_EQ(inbox.Items.size(), 1u);
    EXPECT_EQ(inbox.Items[0].IdMsg, 2);
    // The limit on IdMsg leaves out what this test sent later, so only the three original messages
    // are looked at.
    EXPECT_EQ(a.Column("SELECT Subject FROM ACMsg WHERE IdMsg < 4"), (std::vector<QString>{"Dois"}));
}

TEST(MessageInboxTest, ColumnClicksSortByTheShownText) {
    // Has no access control and is never loaded. Items is filled by hand, so sorting is tested
    // without a database.
    TACAppMessage owner;
    MessageInbox inbox(owner);
    auto item = [](int id, const char* from, const char* subject, const char* stamp) {
        AppMessageItem m;
        m.IdMsg = id;
        m.From = from;
        m.Subject = subject;
        m.DtSend = stamp;
        return m;
    };
    inbox.Items = {item(1, "carla", "b", "202601150800"), item(2, "Ana", "C", "202512310900"),
                   item(3, "bruno", "a", "202602010700")};
    const auto order = [&] {
        std::vector<int> ids;
        for (const auto& m : inbox.Items) ids.push_back(m.IdMsg);
        return ids;
    };
    inbox.ColumnClick(0);  // the sort column already: turned over, ascending
    EXPECT_TRUE(inbox.Ascending());
    EXPECT_EQ(order(), (std::vector<int>{2, 3, 1})) << "letter case ignored";
    inbox.ColumnClick(0);
    EXPECT_EQ(order(), (std::vector<int>{1, 3, 2}));
    inbox.ColumnClick(1);
    EXPECT_TRUE(inbox.Ascending());
    // Another column starts ascending again. The subjects sort as a, b, C; a comparison by
    // character code would put the capital C first.
    EXPECT_EQ(order(), (std::vector<int>{3, 1, 2}));
    // Dates as shown: "01/02/2026" < "15/01/2026" < "31/12/2025".
    inbox.ColumnClick(2);
    // The stored stamps would give 2, 1, 3 in ascending order, so this result shows that the
    // displayed day-first text is compared.
    EXPECT_EQ(order(), (std::vector<int>{3, 1, 2}));
    inbox.ColumnClick(2);
    EXPECT_EQ(order(), (std::vector<int>{2, 1, 3}));
}

}  // namespace
}  // namespace quarvel::test
