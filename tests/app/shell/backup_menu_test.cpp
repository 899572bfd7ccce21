// The database care's menu items in the command frame: the right, the
// access line, then the work.

#include "app/admin/database_admin.h"
#include "app/admin/desk_network.h"
#include "app/shell/menu_commands.h"
#include "tests/app/shell/shell_app.h"

namespace quarvel::test {
namespace {

// Runs the backup menu item through a real click and records what happens in a shared list of
// steps. The click passes the right check, then the access line, then the count, and each of the
// last two appends to that list. The hooks must be set before the first click, since the order is
// read from what they record.
class BackupMenuTest : public ShellDeskTest {};

TEST_F(BackupMenuTest, TheBackupItemChecksItsRightAndWritesItsLineBeforeCounting) {
    context.Start();
    ASSERT_TRUE(context.DatabaseConnected());
    DatabaseAdmin& admin = context.DM()->Admin();
    MenuCommands& commands = context.Commands();
    std::vector<std::string> steps;
    commands.AccessLine = [&](const QString& text) { steps.push_back("line " + text.toStdString()); };
    admin.Hooks.MenuCheck = [&](const QString& item) { return commands.Check(item); };
    context.DM()->Rede().CountHook = [&] { steps.push_back("count"); };
    commands.BindUnframed("BackUp", [&admin] { admin.MenuUtilBackUpExecute(); });

    // Not granted: refused before any line or count.
    context.Menu().Find("BackUp")->Enabled = false;
    dialogs.ExpectMessage("Usuário não autorizado, acesso negado!");
    context.Menu().Find("BackUp")->OnClick();
    dialogs.Verify();
    EXPECT_TRUE(steps.empty());

    context.Menu().Find("BackUp")->Enabled = true;
    // The count comes before this box, so cancelling here still leaves both steps recorded but
    // ends the item without taking the database offline.
    vrd::test::DialogAnswer cancel;
    cancel.Kind = vrd::test::DialogKind::GroupBox;
    cancel.Match = "Selecione a opção desejada:";
    cancel.Ok = false;
    dialogs.Expect(cancel);
    context.Menu().Find("BackUp")->OnClick();
    dialogs.Verify();
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "line Acessou o ítem \"BackUp\" no menu \"Utilitários\" o usuário: ", "count"}));
    EXPECT_TRUE(context.DatabaseConnected());
    // The hook holds a reference to the local list, while the desk belongs to the fixture and
    // outlives this body.
    context.DM()->Rede().CountHook = nullptr;
    admin.Hooks = {};
}

}  // namespace
}  // namespace quarvel::test
