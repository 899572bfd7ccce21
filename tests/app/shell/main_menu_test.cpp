// The main menu and the popup menu as data, the stand-in's menus made from
// them, and the frame every menu command runs in.

#include "app/shell/main_menu.h"
#include "app/shell/toolbar_sync.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <set>

#include "app/shell/app_context.h"
#include "app/shell/ui/main_window.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/app_environment.h"
#include "tests/support/app/scripted_dialogs.h"

namespace quarvel {
namespace {

TEST(MainMenuTableTest, NamesAreUniqueAndTheTreeFollowsTheDepths) {
    std::set<std::string> names;
    int previousDepth = 0;
    int popupItems = 0;
    for (const MenuEntry& e : MainMenuTable()) {
        EXPECT_TRUE(names.insert(e.Name).second) << "twice: " << e.Name;
        EXPECT_NE(*e.Caption.Utf8, '\0') << e.Name;
        if (e.Menu == MenuKind::Popup) {
            EXPECT_EQ(e.Depth, 0) << e.Name;
            ++popupItems;
            continue;
        }
        // A level is entered only from the item just above it.
        EXPECT_LE(e.Depth, previousDepth + 1) << e.Name;
        previousDepth = e.Depth;
    }
    EXPECT_EQ(popupItems, 14);

    MenuModel model;
    BuildMenuModel(model);
    ASSERT_EQ(model.Items().size(), MainMenuTable().size());
    // Each item's path of names up to its bar menu.
    auto path = [&](const char* name) {
        QStringList names;
        for (const MenuItem* m = model.Find(QString::fromUtf8(name)); m != nullptr; m = m->Parent)
            names.prepend(m->Name);
        return names.join('/');
    };
    EXPECT_EQ(path("MReservar"), "Movimentacao/Recepcao/Comandos/MReservar");
    EXPECT_EQ(path("Fechamentos2"), "Movimentacao/Fechamentos2");
    EXPECT_EQ(path("Personalizado"), "Configuracoes/CustomizaoQuartos/Estilo/Personalizado");
    EXPECT_EQ(path("Idioma"), "Configuracoes/Idioma");
    EXPECT_EQ(path("Traducao"), "Utilitarios/Traducao");
    EXPECT_EQ(path("Sobre"), "MenuAjuda/Sobre");
    EXPECT_EQ(path("Reservar"), "Reservar");
    EXPECT_TRUE(model.Find("Reservar")->Popup);
    EXPECT_FALSE(model.Find("MReservar")->Popup);
    EXPECT_EQ(model.Find("Utilitarios")->Caption, "Utilitá&rios");
    EXPECT_EQ(model.Find("N3Fornecedores1")->Caption, "&2- Fornecedores");
    // Hidden until a login succeeds, and the one hidden from the start.
    for (const char* hidden : {"CadUsers", "PerfUsers", "LogSis", "TrocSenha", "CorreioUsuarios", "EfetLogoff", "HabitHosp"})
        EXPECT_FALSE(model.Find(hidden)->Visible) << hidden;
    EXPECT_TRUE(model.Find("ConfiguracaoLogoff")->Visible);
}

using MenuWindowTest = test::ShellDeskTest;

TEST_F(MenuWindowTest, TheStandInShowsEveryItemUnderItsNameAndFollowsTheModel) {
    THOTELJanelaMenuPrincipal window(context.Svc());
    window.BuildMenus(context.Menu());
    QStringList bar;
    for (QAction* a : window.menuBar()->actions()) bar << a->text();
    // Each menu of the bar marks a letter of its own: Alt and it open the
    // menu.
    EXPECT_EQ(bar, QStringList({"&Cadastros", "&Movimentação", "R&elatórios", "C&onfigurações", "Utilitá&rios",
                                "&Segurança", "A&juda"}));
    for (const MenuEntry& e : MainMenuTable()) {
        QAction* action = window.MenuAction(QString::fromUtf8(e.Name));
        ASSERT_NE(action, nullptr) << e.Name;
        EXPECT_EQ(action->objectName(), QString::fromUtf8(e.Name));
        EXPECT_EQ(action->text(), e.Caption.Base());
        EXPECT_EQ(action->isVisible(), !e.Hidden) << e.Name;
    }
    QStringList security;
    for (QAction* a : window.findChild<QMenu*>("SegurancaMenu")->actions()) security << a->objectName();
    EXPECT_EQ(security, QStringList({"ConfiguracaoLogoff", "CadUsers", "PerfUsers", "LogSis", "TrocSenha",
                                     "CorreioUsuarios", "EfetLogoff"}));
    ASSERT_NE(window.PopupMenu(), nullptr);
    EXPECT_EQ(window.PopupMenu()->objectName(), "MainPopupMenu");
    EXPECT_EQ(window.PopupMenu()->actions().size(), 14);
    EXPECT_EQ(window.PopupMenu()->actions().back()->objectName(), "AtualizarInformacoes");

    // What the rights set on the model reaches the actions, menus included.
    context.Menu().Find("Traducao")->Enabled = false;
    context.Menu().Find("Utilitarios")->Visible = false;
    context.Menu().Find("CadUsers")->Visible = true;
    window.SyncMenus();
    EXPECT_FALSE(window.MenuAction("Traducao")->isEnabled());
    EXPECT_FALSE(window.MenuAction("Utilitarios")->isVisible());
    EXPECT_TRUE(window.MenuAction("CadUsers")->isVisible());
}

// The frame over the login mode and the item's right: whether the logoff
// ran, the work ran, or the refusal was shown.
TEST_F(MenuWindowTest, EveryCommandRunsTheLogoffTestThenTheRightCheck) {
    struct Case {
        const char* incPass;
        bool enabled;
        bool logoff;
        bool work;
    };
    const Case cases[] = {
        {"", true, false, true},    // no login mode
        {"1", true, false, true},   // logged in once at start
        {"0", true, true, true},    // a login before every command
        {"0", false, true, false},  // the login comes first, then the refusal
        {"", false, false, false},
    };
    MenuCommands& commands = context.Commands();
    std::vector<std::string> steps;
    commands.EfetLogoff = [&] { steps.push_back("logoff"); };
    commands.Bind("Calculadora1", [&] { steps.push_back("work"); });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.incPass) + (c.enabled ? " enabled" : " disabled"));
        steps.clear();
        settings.WriteString("Config", "IncPass", c.incPass);
        context.Menu().Find("Calculadora1")->Enabled = c.enabled;
        if (!c.enabled) dialogs.ExpectMessage("Usuário não autorizado, acesso negado!");
        context.Menu().Find("Calculadora1")->OnClick();
        std::vector<std::string> expected;
        if (c.logoff) expected.push_back("logoff");
        if (c.work) expected.push_back("work");
        EXPECT_EQ(steps, expected);
        dialogs.Verify();
    }
    // A command named after no item is refused, never run.
    settings.WriteString("Config", "IncPass", "");
    dialogs.ExpectMessage("Usuário não autorizado, acesso negado!");
    commands.Run("NoSuchItem", [&] { steps.push_back("work"); });
    dialogs.Verify();
    // A login cancelled before the command ends the program instead.
    settings.WriteString("Config", "IncPass", "0");
    context.Menu().Find("Calculadora1")->Enabled = true;
    steps.clear();
    commands.EfetLogoff = [&] { context.Svc().End().Request(0); };
    context.Menu().Find("Calculadora1")->OnClick();
    EXPECT_TRUE(steps.empty());
}

// The settings commands name their item and menu in an access line once
// the right is checked, before their work; a refused command and a notice
// write none.
TEST_F(MenuWindowTest, TheSettingsCommandsWriteTheirAccessLineBeforeTheirWork) {
    MenuCommands& commands = context.Commands();
    std::vector<std::string> steps;
    commands.AccessLine = [&](const QString& text) { steps.push_back("line " + text.toStdString()); };
    commands.Bind("SimboloMonetario", [&] { steps.push_back("work"); });
    commands.Bind("Calculadora1", [&] { steps.push_back("work"); });
    commands.BindRemainingToNotice();
    context.Menu().Find("SimboloMonetario")->OnClick();
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "line Acessou o ítem \"Símbolo Monetário\" no menu \"Configurações\" o usuário: ", "work"}));
    // A command outside the table writes none.
    steps.clear();
    context.Menu().Find("Calculadora1")->OnClick();
    EXPECT_EQ(steps, std::vector<std::string>{"work"});
    // Refused: no line.
    steps.clear();
    context.Menu().Find("SimboloMonetario")->Enabled = false;
    dialogs.ExpectMessage("Usuário não autorizado, acesso negado!");
    context.Menu().Find("SimboloMonetario")->OnClick();
    dialogs.Verify();
    EXPECT_TRUE(steps.empty());
    // "Idioma" is in the table, but its command is still the notice.
    dialogs.ExpectMessage("Este recurso esta em desenvolvimento");
    context.Menu().Find("Idioma")->OnClick();
    dialogs.Verify();
    EXPECT_TRUE(steps.empty());
    // Every item of the table is a main-menu item.
    for (const AccessLineEntry& e : AccessLineTable()) {
        const MenuItem* item = context.Menu().Find(e.Item);
        ASSERT_NE(item, nullptr) << e.Item;
        EXPECT_FALSE(item->Popup) << e.Item;
        EXPECT_TRUE(e.Text.Base().startsWith("Acessou o ítem \"")) << e.Item;
    }
}

TEST_F(MenuWindowTest, ItemsWithoutTheirCommandShowTheNoticeThroughTheFrame) {
    THOTELJanelaMenuPrincipal window(context.Svc());
    window.BuildMenus(context.Menu());
    bool about = false;
    context.Commands().Bind("Sobre", [&] { about = true; });
    context.Commands().BindRemainingToNotice();
    // Menus of the bar and submenus run nothing; every leaf runs something.
    EXPECT_FALSE(context.Menu().Find("Cadastros")->OnClick);
    EXPECT_FALSE(context.Menu().Find("Comandos")->OnClick);
    for (const MenuEntry& e : MainMenuTable()) {
        const MenuItem& item = *context.Menu().Find(e.Name);
        if (!HasChildren(context.Menu(), item)) {
            EXPECT_TRUE(item.OnClick) << e.Name;
        }
    }

    dialogs.ExpectMessage("Este recurso esta em desenvolvimento");
    window.MenuAction("Empresa1")->trigger();
    dialogs.Verify();
    dialogs.ExpectMessage("Este recurso esta em desenvolvimento");
    window.PopupMenu()->actions().front()->trigger();
    dialogs.Verify();
    window.MenuAction("Sobre")->trigger();
    EXPECT_TRUE(about);
    // The notice is refused like any command when the item is not granted.
    context.Menu().Find("Empresa1")->Enabled = false;
    dialogs.ExpectMessage("Usuário não autorizado, acesso negado!");
    context.Menu().Find("Empresa1")->OnClick();
    dialogs.Verify();
}

TEST_F(MenuWindowTest, TheFixedNoticesShowTheirTexts) {
    MenuCommands& commands = context.Commands();
    const std::pair<void (MenuCommands::*)(), const char*> notices[] = {
        {&MenuCommands::MsgNotRelat, "Dados não encontrados para o relatório."},
        {&MenuCommands::MsgNotList, "A lista esta vazia!"},
        {&MenuCommands::MsgNotOcup, "Não é possível realizar esta operação porque o apartamento está vazio."},
        {&MenuCommands::MsgNotItem, "Este recurso esta em desenvolvimento, estará disponível"},
    };
    for (const auto& [notice, text] : notices) {
        dialogs.ExpectMessage(text);
        (commands.*notice)();
        dialogs.Verify();
    }
    // Information, OK.
    const auto lines = dialogs.Lines("message");
    EXPECT_EQ(lines.size(), 4u);
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("message 2/4: ", 0), 0u) << line;
}

TEST(ToolbarSyncTest, PopupItemsFollowTheirMainMenuSources) {
    MenuModel model;
    BuildMenuModel(model);
    // Every source is a main-menu item of the table.
    for (const ButtonSource& s : ButtonSources()) {
        const MenuItem* source = model.Find(s.Source);
        ASSERT_NE(source, nullptr) << s.Source;
        EXPECT_FALSE(source->Popup) << s.Source;
    }
    // Every popup item is some source's target.
    for (const auto& item : model.Items()) {
        if (!item->Popup) continue;
        bool targeted = false;
        for (const ButtonSource& s : ButtonSources()) targeted = targeted || item->Name == s.Target;
        EXPECT_TRUE(targeted) << item->Name.toStdString();
    }
    model.Find("MReservar")->Enabled = false;
    model.Find("MDescAcres")->Enabled = false;
    MenuButVisiv(model);
    EXPECT_FALSE(model.Find("Reservar")->Enabled);
    EXPECT_FALSE(model.Find("DescAcres")->Enabled);
    EXPECT_TRUE(model.Find("CheckIn")->Enabled);
    // The certificates are not installed here: their item stays hidden.
    EXPECT_FALSE(model.Find("InstalarCertDig")->Visible);
    model.Find("MReservar")->Enabled = true;
    MenuButVisiv(model);
    EXPECT_TRUE(model.Find("Reservar")->Enabled);
    EXPECT_FALSE(model.Find("InstalarCertDig")->Visible);
}

TEST(ToolbarSyncTest, DropDownPanelsFloatBesideTheirButton) {
    // A button 75 x 25 at (100, 200): right 175, bottom 225.
    const EdgeRect button{100, 200, 175, 225};
    struct Case {
        const char* direction;
        int count;
        EdgeRect expected;
    };
    const Case cases[] = {
        {"Up", 2, {84, 200 - 25 * 4 + 1, 181, 225 - 75}},
        {"Down", 2, {84, 225, 179, 225 + 50}},
        {"Right", 3, {175, 180, 275, 225 + 50 - 25 + 5}},
        {"Left", 3, {-9, 180, 91, 225 + 50 - 25 + 5}},
        {"Diagonal", 3, button},
    };
    for (const Case& c : cases) EXPECT_EQ(MenuButtonRect(button, c.direction, c.count), c.expected) << c.direction;
}

}  // namespace
}  // namespace quarvel
