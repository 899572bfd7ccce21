// Rights over the menu model, the audit log, and the start checks of the
// component.

#include <algorithm>

#include "platform/rtl/date_time.h"
#include "tests/app/access/access_fixture.h"

namespace quarvel::test {
namespace {

using vrd::test::AppEnvironment;

class RightsTest : public AccessTest {
protected:

    void SetUp() override {
        access.CreateRightsTable(false);
        // Must match the Modulo that Grant writes by default, because ApplyUserRights counts only
        // the rows of its own application.
        access.ApplicationID = "Quarvel";
    }
    void Grant(int id, const char* name, const char* app = "Quarvel") {
        access.ExecuteSQL("INSERT INTO ACPerms (IdUser, Modulo, ObjName) VALUES (:i, :m, :o)",
                          {{"i", id}, {"m", app}, {"o", name}});
    }
};

TEST_F(RightsTest, UserAndProfilePassesOverTheMenu) {
    // User 5 with profile 9.
    access.ActiveUser.IdUser = 5;
    // A profile other than 0 adds a second pass after the user's. That pass may only add rights:
    // CadUsers is granted to user 5 alone and must still be enabled at the end.
    access.ActiveUser.Perfil = 9;
    Grant(5, "CadUsers");
    Grant(5, "CadUsers");  // a duplicate applies once
    Grant(5, "MenuSeguranca");
    Grant(9, "Hospedes");
    Grant(9, "MenuArquivo");
    Grant(5, "LogSis", "OutroSistema");  // another application: no effect
    Grant(9, "TrocSenha", "OutroSistema");
    Grant(5, "PopCopiar");  // popup items are left alone
    // An unusual pair of values, disabled but visible, so that a pass that touched the popup item
    // in either direction would show in the checks below.
    d.popup->Enabled = false;
    d.popup->Visible = true;

    std::vector<QString> seen;
    access.OnApplyRightsMenuIt = [&](TACDefine&, MenuItem& item) { seen.push_back(item.Name); };
    access.ApplyUserRights();

    struct Expect {
        MenuItem* item;
        bool enabled;
        bool visible;
    };
    // LogSis and TrocSenha have rows only for "OutroSistema" and stay refused. Hospedes and
    // Arquivo come from the profile, the rest of the granted items from the user.
    for (const Expect& e : {Expect{d.security, true, true}, Expect{d.cadUsers, true, true},
                            Expect{d.perfUsers, false, false}, Expect{d.trocSenha, false, false},
                            Expect{d.logSis, false, false}, Expect{d.arquivo, true, true},
                            Expect{d.hospedes, true, true}}) {
        EXPECT_EQ(e.item->Enabled, e.enabled) << e.item->Name.toStdString();
        EXPECT_EQ(e.item->Visible, e.visible) << e.item->Name.toStdString();
    }
    EXPECT_FALSE(d.popup->Enabled);
    EXPECT_TRUE(d.popup->Visible);
    // Eight governed items (the separator included), once in each pass.
    ASSERT_EQ(seen.size(), 16u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "CadUsers"), 2);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "PopCopiar"), 0);
}

TEST_F(RightsTest, WithoutAProfileOnlyTheUserPassRunsAndRefusedItemsMayStayVisible) {
    access.ActiveUser.IdUser = 5;
    access.ActiveUser.Perfil = 0;
    // A row for id 0 is a trap: if a Perfil of 0 were looked up like a real profile, this would
    // enable Hospedes.
    Grant(0, "Hospedes");
    Grant(5, "CadUsers");
    // Changes only what refusal does to visibility. A refused item is then shown but still
    // disabled.
    access.NotAllowedItems.MenuVisible = true;
    int events = 0;
    access.OnApplyRightsMenuIt = [&](TACDefine&, MenuItem&) { ++events; };
    access.ApplyUserRights();
    EXPECT_EQ(events, 8);
    EXPECT_TRUE(d.cadUsers->Enabled);
    EXPECT_FALSE(d.hospedes->Enabled) << "a profile of 0 is no profile";
    EXPECT_TRUE(d.hospedes->Visible);
    // Rights apply item by item. CadUsers is enabled while its parent is not, so whoever writes
    // the rows must include the parents, as GrantComponentRight does.
    EXPECT_FALSE(d.security->Enabled) << "the parent was not granted";
}

TEST_F(RightsTest, BeforeALoginEverythingIsRefused) {
    // A row exists, but for user 1 and nobody is logged in, so it must not take effect.
    Grant(1, "CadUsers");
    access.ApplyUserRights();
    for (const auto& item : d.menu.Items())
        if (!item->Popup) {
            EXPECT_FALSE(item->Enabled || item->Visible) << item->Name.toStdString();
        }
}

TEST_F(RightsTest, GrantsWriteTheItemAndEveryNamedParent) {
    MenuItem& deep = d.menu.Add("Relatorios", d.hospedes);
    MenuItem& deeper = d.menu.Add("RelHospedes", &deep);
    access.GrantComponentRight(&deeper, 12);
    // The cast picks the menu item overload, since a bare nullptr would fit the action overload
    // too. The call writes no row.
    access.GrantComponentRight(static_cast<const MenuItem*>(nullptr), 12);
    ActionList actions;
    ActionItem& print = actions.Add("ActImprimir");
    actions.Add("ActExcluir");
    access.Actions = &actions;
    access.GrantComponentRight(&print, 12);
    // The walk goes from the item up to the top: RelHospedes, Relatorios, Hospedes, MenuArquivo.
    // An action has no parents and adds a single row.
    EXPECT_EQ(d.Column("SELECT ObjName FROM ACPerms WHERE IdUser = 12 AND Modulo = 'Quarvel'"),
              (std::vector<QString>{"RelHospedes", "Relatorios", "Hospedes", "MenuArquivo", "ActImprimir"}));

    // Reads the rows back through ApplyUserRights, which shows that the names written are the ones
    // it looks for. Two actions and one pass give two events.
    access.ActiveUser.IdUser = 12;
    int actionEvents = 0;
    access.OnApplyRightsActionIt = [&](TACDefine&, ActionItem&) { ++actionEvents; };
    access.ApplyUserRights();
    EXPECT_TRUE(deeper.Enabled && deep.Enabled && d.hospedes->Enabled && d.arquivo->Enabled);
    EXPECT_FALSE(d.security->Enabled);
    EXPECT_TRUE(print.Enabled);
    EXPECT_FALSE(actions.Find("ActExcluir")->Enabled || actions.Find("ActExcluir")->Visible);
    EXPECT_EQ(actionEvents, 2);
}

// Adds the rights setup but no log table. Each test creates the table itself or relies on its
// absence.
class AuditLogTest : public RightsTest {};

TEST_F(AuditLogTest, LinesAsTypedCutAt250WithTheUserAndOneStampPerSecond) {
    access.CreateLogTable();
    // Holds the clock at 2026-03-07 09:05:04 until the end of the test. Both entries therefore get
    // the stamp 20260307090504: year, month, day, hour, minute and second without separators.
    const vrd::rtl::ScopedClock clock(vrd::rtl::EncodeDateTime(2026, 3, 7, 9, 5, 4, 0));
    // The quotes in the text would break a statement put together without escaping or parameters;
    // they have to come back exactly as typed.
    access.AddLogEntry("Acesso de 'Ana' d'Ávila", 0);
    access.ActiveUser.IdUser = 7;
    access.AddLogEntry(QString(300, QLatin1Char('x')), 2);
    auto q = access.OpenQuery("SELECT IdUser, MSG, Data, Nivel FROM ACLog");
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->FieldByName("IdUser").AsInteger(), 0) << "before a login";
    EXPECT_EQ(FromEngine(q->FieldByName("MSG").AsString()), "Acesso de 'Ana' d'Ávila");
    EXPECT_EQ(q->FieldByName("Data").AsString(), "20260307090504");
    EXPECT_EQ(q->FieldByName("Nivel").AsInteger(), 0);
    q->Next();
    EXPECT_EQ(q->FieldByName("IdUser").AsInteger(), 7);
    EXPECT_EQ(q->FieldByName("MSG").AsString(), std::string(250, 'x'));
    EXPECT_EQ(q->FieldByName("Data").AsString(), "20260307090504");
    EXPECT_EQ(q->FieldByName("Nivel").AsInteger(), 2);
}

TEST_F(AuditLogTest, InactiveLogWritesNothingAndNeedsNoTable) {
    // An inactive log must return before any SQL. ACLog does not exist here, so an attempted
    // insert would raise an error, as the second half shows.
    access.LogControl.Active = false;
    access.AddLogEntry("nada", 1);
    EXPECT_FALSE(access.TableExists("ACLog"));
    access.LogControl.Active = true;
    EXPECT_ANY_THROW(access.AddLogEntry("sem tabela", 1)) << "a failing insert reaches the caller";
}

TEST_F(AuditLogTest, MessagesTableAndCheckedNames) {
    access.CreateMessagesTable("ACMsg");
    // The table was created as ACMsg, so this also shows that the lookup ignores case.
    EXPECT_TRUE(access.TableExists("acmsg"));
    access.ExecuteSQL("INSERT INTO ACMsg (IdMsg, UsrFrom, UsrTo, Subject, Msg, DtSend) VALUES (1, 1, 2, 'a', 'b', "
                      "'202603070905')");
    EXPECT_EQ(d.Column("SELECT DtSend FROM ACMsg"), std::vector<QString>{"202603070905"});
    // Table names go into the SQL as text and cannot be bound as parameters, so they are checked
    // first. The same check covers the log table and the rights table, where an empty name is
    // refused too.
    EXPECT_THROW(access.CreateMessagesTable("ACMsg; DROP TABLE ACPerms"), AppError);
    access.LogControl.TableLog = "ACLog x";
    EXPECT_THROW(access.AddLogEntry("a", 0), AppError);
    access.TableRights = "";
    EXPECT_THROW(access.ApplyUserRights(), AppError);
    EXPECT_TRUE(access.TableExists("ACPerms"));
}

TEST(ConnectorTest, WithoutADatabaseNothingIsConnectedOrFound) {
    // Declared before the desk so that it is destroyed after it.
    AppEnvironment env;
    AccessDesk d("Default", false);
    EXPECT_FALSE(d.access->IsConnected());
    EXPECT_FALSE(d.access->TableExists("ACUsers")) << "names that cannot be read: False";
    // The second way to have no database: no object at all, rather than one that is not connected.
    // Both must answer False instead of raising an error.
    d.access->Database = nullptr;
    EXPECT_FALSE(d.access->IsConnected());
    EXPECT_FALSE(d.access->TableExists("ACUsers"));
}

}  // namespace
}  // namespace quarvel::test
