// The rights editor's logic: the trees it builds, what it marks, its click
// rules, and what a save writes (in one transaction).

#include "app/access/rights_editor.h"

#include <algorithm>

#include "tests/app/access/access_fixture.h"

namespace quarvel::test {
namespace {

// "text@depth" for every node, in tree order.
std::vector<QString> Shape(const RightsTree& tree) {
    std::vector<QString> out;
    for (const RightsNode& n : tree.Nodes()) out.push_back(n.Text + "@" + QString::number(n.Depth));
    return out;
}

// Returns each node's State in the same order as Shape, so index i in an expected vector is node i
// of the tree. In these tests 0 is refused, 1 is granted to the subject itself and 2 comes from
// the profile.
std::vector<int> States(const RightsTree& tree) {
    std::vector<int> out;
    for (const RightsNode& n : tree.Nodes()) out.push_back(n.State);
    return out;
}

// Adds an item, sets its caption and hands the item back so that later calls can use it as a
// parent. Callers keep that reference while they add more items, so MenuModel must not move its
// items when it grows.
MenuItem& Item(MenuModel& menu, const char* name, const char* caption, MenuItem* parent = nullptr) {
    MenuItem& item = menu.Add(name, parent);
    item.Caption = caption;
    return item;
}

// A small main menu:
//   0 Cadastros            "&Cadastros"
//   1   Hospedes           "&Hóspedes"
//   2   Apartamentos       "Apartamentos"
//   3     Categorias       "Cate&gorias"
//   -     (separator, skipped)
//   4     Quartos          "&Quartos"
//   5 -                    (top-level separator)
//   6 Utilitarios          "Utilitá&rios"
//   7   Calculadora        "Calculadora"
//   8   Traducao           "Tradução"
// and a popup item, which is not in the tree.
struct SmallMenu {
    MenuModel menu;
    SmallMenu() {
        MenuItem& cad = Item(menu, "Cadastros", "&Cadastros");
        Item(menu, "Hospedes", "&Hóspedes", &cad);
        MenuItem& apt = Item(menu, "Apartamentos", "Apartamentos", &cad);
        Item(menu, "Categorias", "Cate&gorias", &apt);
        // The third argument marks a popup item and the fourth a separator. This separator lies
        // below the top level and gets no node, which is why Quartos is node 4 and not node 5.
        menu.Add("", &apt, false, true);
        Item(menu, "Quartos", "&Quartos", &apt);
        // A separator at the top level does get a node. It has no caption here, yet the tree shows
        // it as "-" and keeps N1 as its name.
        menu.Add("N1", nullptr, false, true);
        // The popup item sits between two top-level entries on purpose: it must take no index, so
        // Utilitarios stays at 6 right after the separator at 5.
        menu.Add("PopCheckIn", nullptr, true).Caption = "Check In";
        MenuItem& util = Item(menu, "Utilitarios", "Utilitá&rios");
        Item(menu, "Calculadora", "Calculadora", &util);
        Item(menu, "Traducao", "Tradução", &util);
    }
};

// Checks the node order that the click and save tests depend on, since they address nodes by
// index. A change to SmallMenu shifts those indexes and the state vectors with them.
TEST(RightsTreeTest, MenuTreeKeepsOrderDropsAmpersandsAndDeeperSeparators) {
    SmallMenu m;
    const RightsTree tree = BuildMenuTree(m.menu);
    EXPECT_EQ(Shape(tree), (std::vector<QString>{"Cadastros@0", "Hóspedes@1", "Apartamentos@1", "Categorias@2",
                                                 "Quartos@2", "-@0", "Utilitários@0", "Calculadora@1",
                                                 "Tradução@1"}));
    // Name is the menu item's own name, not its caption. It is the value written to ObjName, so
    // translating or recaptioning an item leaves its rights intact.
    EXPECT_EQ(tree.Nodes()[5].Name, "N1");
    EXPECT_EQ(tree.Nodes()[3].Name, "Categorias");
    // Parent works on indexes: from Categorias the chain is 3, then 2, then 0. A top-level node
    // answers -1, which ends the walk upwards.
    EXPECT_EQ(tree.Parent(3), 2);
    EXPECT_EQ(tree.Parent(2), 0);
    EXPECT_EQ(tree.Parent(6), -1);
}

TEST(RightsTreeTest, ActionAndControlTreesGroupTheirItemsSorted) {
    ActionList actions;
    auto add = [&](const char* name, const char* caption, const char* category) {
        ActionItem& a = actions.Add(name);
        a.Caption = caption;
        a.Category = category;
    };
    // The actions are added out of order to show the sorting: Sair comes before Abrir here but
    // after it in the tree. "&Arquivo" also loses its ampersand when it becomes a group text.
    add("ActSair", "&Sair", "&Arquivo");
    add("ActHospede", "Hós&pede", "Cadastros");
    add("ActAbrir", "Abrir", "&Arquivo");
    const RightsTree a = BuildActionTree(actions);
    EXPECT_EQ(Shape(a), (std::vector<QString>{"Arquivo@0", "Abrir@1", "Sair@1", "Cadastros@0", "Hóspede@1"}));
    // A category becomes a node of its own that stands for no action. It carries the fixed name
    // "Grupo" and picture 2, while the leaves below keep the action names.
    EXPECT_TRUE(a.Nodes()[0].Group);
    EXPECT_EQ(a.Nodes()[0].Name, "Grupo");
    EXPECT_EQ(a.Image(0), 2);
    EXPECT_EQ(a.Nodes()[2].Name, "ActSair");

    // The fields are form, control name, caption and group. Controls of different forms share a
    // group: FormB's "&Excluir" and FormA's "&Gravar" both land under Registros, sorted by caption
    // and not by form.
    const std::vector<TACCollectionItem> controls{{"FormB", "BtExcluir", "&Excluir", "Registros"},
                                                  {"FormA", "BtGravar", "&Gravar", "Registros"},
                                                  {"FormA", "EdValor", "Valor", "Caixa"}};
    const RightsTree c = BuildControlsTree(controls);
    // Captions keep their "&" in the controls tree.
    EXPECT_EQ(Shape(c), (std::vector<QString>{"Caixa@0", "Valor@1", "Registros@0", "&Excluir@1", "&Gravar@1"}));
    EXPECT_EQ(c.Nodes()[0].FormName, "Grupo");
    // The form travels with each leaf because a control is stored by form and name together; the
    // save test reads the row back by its FormName.
    EXPECT_EQ(c.Nodes()[3].FormName, "FormB");
    EXPECT_EQ(c.Nodes()[3].Name, "BtExcluir");
}

// Each case gives the states before a click, the node clicked and the states expected after it. In
// the first, clicking Categorias (3) sets it to 1, then its parents 2 and 0, while the siblings 1
// and 4 stay refused.
TEST(RightsTreeTest, ClickRulesOnTheMenuTree) {
    SmallMenu m;
    struct Case {
        const char* what;
        std::vector<int> before;
        int click;
        std::vector<int> after;
    };
    //                 Cad Hos Apt Cat Qua  -  Uti Cal Tra
    const Case cases[] = {
        {"granting a deep item grants every menu above it",
         {0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, {1, 0, 1, 1, 0, 0, 0, 0, 0}},
        {"granting raises profile-granted ancestors to the user's own",
         {2, 0, 0, 0, 0, 0, 0, 0, 0}, 4, {1, 0, 1, 0, 1, 0, 0, 0, 0}},
        {"refusing a granted branch refuses its subtree, profile nodes included",
         {1, 1, 1, 2, 1, 0, 1, 1, 0}, 0, {0, 0, 0, 0, 0, 0, 1, 1, 0}},
        {"refusing a granted leaf refuses it alone",
         {1, 1, 1, 1, 1, 0, 1, 1, 0}, 3, {1, 1, 1, 0, 1, 0, 1, 1, 0}},
        {"a profile leaf does not change", {1, 0, 1, 2, 0, 0, 0, 0, 0}, 3, {1, 0, 1, 2, 0, 0, 0, 0, 0}},
        {"a profile branch does not change", {0, 0, 2, 1, 0, 0, 0, 0, 0}, 2, {0, 0, 2, 1, 0, 0, 0, 0, 0}},
        {"no node: nothing", {1, 0, 0, 0, 0, 0, 0, 0, 0}, -1, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        RightsTree tree = BuildMenuTree(m.menu);
        // SetState stores one value and does not spread it. The profile branch case needs this: it
        // holds Apartamentos at 2 under a Cadastros at 0, which a click on a granted item would
        // not leave behind.
        for (int i = 0; i < static_cast<int>(c.before.size()); ++i) tree.SetState(i, c.before[static_cast<size_t>(i)]);
        tree.Click(c.click);
        EXPECT_EQ(States(tree), c.after) << c.what;
    }
}

// In the action tree a group is only a heading, so a click on it changes nothing and granting a
// leaf does not raise it. The menu tree differs: there a parent is a real item with its own right.
TEST(RightsTreeTest, ActionClicksToggleLeavesAndGrantAllLeavesProfileAndGroupsAlone) {
    ActionList actions;
    for (const char* n : {"A1", "A2", "A3"}) actions.Add(n).Category = "Cat";
    RightsTree tree = BuildActionTree(actions);  // group, A1, A2, A3
    tree.SetState(3, 2);
    tree.Click(0);
    tree.Click(1);
    tree.Click(3);
    EXPECT_EQ(States(tree), (std::vector<int>{0, 1, 0, 2}));
    tree.Click(1);
    EXPECT_EQ(States(tree), (std::vector<int>{0, 0, 0, 2}));
    // Only A1 and A2 go from 0 to 1. The group stays at 0 and A3 keeps the 2 that it has from the
    // profile.
    tree.SetAll(true);
    EXPECT_EQ(States(tree), (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(tree.Image(0), 2) << "a group shows the group picture";

    SmallMenu m;
    RightsTree menu = BuildMenuTree(m.menu);
    menu.SetState(3, 2);
    menu.SetAll(true);
    // Here parents and even the separator at index 5 are set, as each is a menu item of its own.
    // Only Categorias, held at 2, ignores both SetAll calls.
    EXPECT_EQ(States(menu), (std::vector<int>{1, 1, 1, 2, 1, 1, 1, 1, 1}));
    menu.SetAll(false);
    EXPECT_EQ(States(menu), (std::vector<int>{0, 0, 0, 2, 0, 0, 0, 0, 0}));
}

// The editor over a real database: the rights tables and a small menu.
class RightsEditorTest : public AccessTest {
protected:
    // Two tables are needed: ACPerms holds menu and action rights, and ACPermsEX, made by the call
    // with true, holds the controls together with their form.
    void SetUp() override {
        access.CreateRightsTable(false);
        access.CreateRightsTable(true);
        access.Menu = &m.menu;
    }
    // Writes a row straight into ACPerms, past the editor, so a test can set up what Load should
    // find. Another modulo makes a row that belongs to a different application.
    void Grant(int id, const char* name, const char* modulo = "Quarvel") {
        access.ExecuteSQL("INSERT INTO ACPerms (IdUser, Modulo, ObjName) VALUES (:i, :m, :o)",
                          {{"i", id}, {"m", modulo}, {"o", name}});
    }
    // The query has no ORDER BY, so tests that expect more than one row sort the result before
    // comparing.
    std::vector<QString> Rows(int id) {
        return d.Column(QString("SELECT ObjName FROM ACPerms WHERE IdUser = %1 AND Modulo = 'Quarvel'").arg(id));
    }
    SmallMenu m;
};

// For user 5 with profile 9, Hospedes is in both sets and shows 2, so the profile wins over the
// user's own row. Cadastros is the user's alone and shows 1, and Utilitarios comes from the
// profile alone and shows 2. The Calculadora row of "Outro" leaves its node at 0.
TEST_F(RightsEditorTest, MarksOwnRowsAndTheProfilesAsState2) {
    Grant(5, "Cadastros");
    Grant(5, "Hospedes");
    Grant(5, "Calculadora", "Outro");  // another application's row
    Grant(9, "Hospedes");              // the profile's
    Grant(9, "Utilitarios");
    struct Case {
        const char* what;
        // The values are the subject's id, its name, whether it is itself a profile, and the id of
        // the profile it has, where 0 means none.
        RightsSubject subject;
        std::vector<int> states;
    };
    //                                      Cad Hos Apt Cat Qua  -  Uti Cal Tra
    const Case cases[] = {
        {"a user with a profile", {5, "recepcao", false, 9}, {1, 2, 0, 0, 0, 0, 2, 0, 0}},
        {"a user without a profile", {5, "recepcao", false, 0}, {1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"a profile never shows state 2", {9, "Recepção", true, 0}, {0, 1, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        TUserPermis editor(access, c.subject);
        editor.Load();
        EXPECT_EQ(States(editor.Menu), c.states) << c.what;
        EXPECT_TRUE(editor.Actions.Empty() && editor.Controls.Empty()) << c.what;
    }
}

// An access that keeps the names its inserts write, and whose inserts fail
// once armed.
class RecordingAccess : public TVRDAccessControl {
public:
    using TVRDAccessControl::TVRDAccessControl;
    bool armed = false;
    std::vector<QString> inserted;
    // Sees the statements of the editor under test only. The fixture's Grant goes through a
    // separate access object, so the rows it sets up are neither recorded nor refused.
    void ExecuteSQL(const QString& sql, const std::vector<SqlParam>& params) override {
        if (sql.startsWith("Insert", Qt::CaseInsensitive)) {
            // Throws before the statement reaches the database. Deletes do not match the test
            // above and still run, which puts the failure in the middle of a save.
            if (armed) throw AppError({QStringLiteral("refused insert")});
            for (const SqlParam& p : params)
                if (p.Name == "ObjName") inserted.push_back(p.Value.toString());
        }
        // The statement is also carried out, so a test can compare the order of the inserts with
        // the rows that end up in the table.
        TVRDAccessControl::ExecuteSQL(sql, params);
    }
};

TEST_F(RightsEditorTest, SaveWritesOnlyGrantedRowsInTreeOrderAndKeepsOtherSubjects) {
    Grant(5, "Traducao");
    Grant(9, "Hospedes");
    Grant(7, "Quartos");
    Grant(5, "Quartos", "Outro");
    ActionList actions;
    actions.Add("ActSair").Category = "Arquivo";
    access.Actions = &actions;
    // A second component over the same database as the fixture's access, so rows granted through
    // one are visible to the other.
    RecordingAccess recording(d.desk.services);
    recording.Database = &d.desk.dm->IBD();
    recording.Menu = &m.menu;
    recording.Actions = &actions;
    recording.ExtraRight = {{"FormA", "BtGravar", "Gravar", "Registros"}};
    TUserPermis editor(recording, {5, "recepcao", false, 9});
    // After loading, Traducao is 1 and Hospedes is 2. Quartos is 0, because user 5 has it only
    // under "Outro" and the row for this application belongs to user 7.
    editor.Load();
    editor.Menu.Click(7);  // Calculadora: Utilitarios above it too
    editor.Menu.Click(8);  // Traducao: refused
    editor.Menu.Click(4);  // Quartos: Apartamentos and Cadastros above
    // Node 0 is the group in both of these trees, so index 1 is the first real entry: ActSair here
    // and BtGravar in the controls.
    editor.Actions.Click(1);
    editor.Controls.Click(1);
    editor.Save();
    // The menu is written first, then the actions, then the controls. Nodes at state 2 are left
    // out, since writing them would turn a right of the profile into one of the user.
    const std::vector<QString> written{"Cadastros", "Apartamentos", "Quartos", "Utilitarios", "Calculadora",
                                       "ActSair", "BtGravar"};
    EXPECT_EQ(recording.inserted, written) << "tree order; the profile's Hospedes is not written for the user";
    std::vector<QString> rows = Rows(5);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<QString>{"ActSair", "Apartamentos", "Cadastros", "Calculadora", "Quartos",
                                          "Utilitarios"}));
    EXPECT_EQ(d.Column("SELECT ObjName FROM ACPermsEX WHERE IdUser = 5 AND FormName = 'FormA'"),
              (std::vector<QString>{"BtGravar"}));
    // The save replaces only the rows of its own subject and application. The profile, user 7 and
    // the "Outro" row of user 5 must come through unchanged.
    EXPECT_EQ(Rows(9), (std::vector<QString>{"Hospedes"}));
    EXPECT_EQ(Rows(7), (std::vector<QString>{"Quartos"}));
    EXPECT_EQ(d.Column("SELECT ObjName FROM ACPerms WHERE Modulo = 'Outro'"), (std::vector<QString>{"Quartos"}));
}

TEST_F(RightsEditorTest, AFailureAfterTheDeletesLeavesThePreviousRows) {
    Grant(5, "Cadastros");
    Grant(5, "Hospedes");
    access.ExecuteSQL("INSERT INTO ACPermsEX (IdUser, Modulo, ObjName, FormName) VALUES (5, 'Quarvel', 'Bt', 'F')");
    RecordingAccess failing(d.desk.services);
    failing.Database = &d.desk.dm->IBD();
    failing.Menu = &m.menu;
    TUserPermis editor(failing, {5, "recepcao", false, 0});
    editor.Load();
    // Changes the tree before the failing save, so the rows checked afterwards can be told apart
    // from what the editor wanted to write.
    editor.Menu.Click(7);
    failing.armed = true;
    EXPECT_THROW(editor.Save(), AppError);
    // The rollback must have finished by the time the error reaches the caller. An open
    // transaction would hold the deletes and get in the way of the second save.
    EXPECT_FALSE(d.desk.dm->IBD().InTransaction());
    std::vector<QString> before = Rows(5);
    std::sort(before.begin(), before.end());
    EXPECT_EQ(before, (std::vector<QString>{"Cadastros", "Hospedes"}));
    // The control row was deleted in the same transaction, so it has to come back too: both tables
    // are covered, not just ACPerms.
    EXPECT_EQ(d.Count("ACPermsEX"), 1u);
    // The same save goes through once the database takes it.
    failing.armed = false;
    // There is no second Load: the editor keeps its states after a failed save, so the user's
    // clicks are not lost and the same object can try again.
    editor.Save();
    std::vector<QString> rows = Rows(5);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<QString>{"Cadastros", "Calculadora", "Hospedes", "Utilitarios"}));
    // This access lists no controls, so the tree has no node for "Bt". Its row is deleted with the
    // others and nothing writes it back.
    EXPECT_EQ(d.Count("ACPermsEX"), 0u);
}

// An access without a menu must still allow an editor to be built, with an empty tree. The caller
// can then ask HasMenuOrActions and show the text instead of the window.
TEST_F(RightsEditorTest, NoMenuAndNoActionsIsTheEditorsError) {
    access.Menu = nullptr;
    TUserPermis editor(access, {5, "recepcao", false, 0});
    EXPECT_FALSE(editor.HasMenuOrActions());
    EXPECT_TRUE(editor.Menu.Empty());
    EXPECT_TRUE(TUserPermis::NoMenuText(access).startsWith("Aplicação não possui menu no Form principal"));
}

}  // namespace
}  // namespace quarvel::test
