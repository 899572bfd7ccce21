// The care of the database file from the main menu, on the desk with its
// real main window: every road that closes the file and opens it again
// leaves the window answering, its board read again; backup, restore and
// repair say when they are done, and the backup shows the wait window
// while it packs.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/admin/data_module.h"
#include "app/admin/database_admin.h"
#include "app/admin/zip_archive.h"
#include "app/program/desktop.h"
#include "tests/app/shell/shell_app.h"

namespace quarvel {
namespace {

using vrd::test::DialogAnswer;
using vrd::test::DialogKind;

DialogAnswer Choice(int index) {
    DialogAnswer a;
    a.Kind = DialogKind::GroupBox;
    a.Index = index;
    return a;
}

DialogAnswer FileAnswer(DialogKind kind, const QString& path) {
    DialogAnswer a;
    a.Kind = kind;
    a.Text = path;
    return a;
}

struct Road {
    const char* name;
    const char* item;
    // Scripts the dialogs the road asks (the desk's data folder given).
    std::function<void(vrd::test::ScriptedDialogs&, const QString& data)> script;
    bool concluded;  // ends with "Operação concluída com sucesso!"
};

TEST(DatabaseRoadsTest, EveryCloseAndReopenLeavesTheMainWindowAnswering) {
    test::ShellApp();
    vrd::test::AppEnvironment env;
    vrd::test::ScriptedDialogs dialogs;
    DesktopDesk desk(&dialogs);
    ASSERT_TRUE(desk.Start());
    QWidget& window = *desk.Window();
    const QString data = env.DataFolder();
    // An archive of the file as it is now, for the restore.
    ZipFailure failure;
    ASSERT_TRUE(ZipPack(data + "guardado.zip", {{data + "Quarvel.VRD", "Quarvel.VRD"}}, failure)) << failure.Detail;

    const Road roads[] = {
        {"create a backup", "BackUp",
         [](vrd::test::ScriptedDialogs& d, const QString& folder) {
             d.Expect(Choice(0));
             d.Expect(FileAnswer(DialogKind::SaveFile, folder + "manual.zip"));
         },
         true},
        {"restore a backup", "BackUp",
         [](vrd::test::ScriptedDialogs& d, const QString& folder) {
             // Without backups in its folder the restore asks for the archive.
             QDir(folder + "Backups").removeRecursively();
             d.Expect(Choice(1));
             d.Expect(FileAnswer(DialogKind::OpenFile, folder + "guardado.zip"));
             d.ExpectMessage("Atenção, ao restaurar este BackUp", kAnswerYes);
         },
         true},
        {"verify and repair", "VerificarRepararBD",
         [](vrd::test::ScriptedDialogs& d, const QString&) {
             d.ExpectMessage("Este recurso verifica e repara", kAnswerYes);
         },
         true},
        {"choose another file", "ConfiguraRede",
         [](vrd::test::ScriptedDialogs& d, const QString& folder) {
             d.ExpectMessage("Atenção, a função de configuração de rede", kAnswerYes);
             d.Expect(Choice(2));
             d.Expect(Choice(0));
             d.Expect(FileAnswer(DialogKind::OpenFile, folder + "Outro.VRD"));
             d.ExpectMessage("não existe, deseja criá-lo?", kAnswerYes);
         },
         false},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        road.script(dialogs, data);
        if (road.concluded) dialogs.ExpectMessage("Operação concluída com sucesso!");
        const size_t before = dialogs.Transcript().size();
        desk.Context().Menu().Find(road.item)->OnClick();
        dialogs.Verify();
        EXPECT_TRUE(desk.Context().DatabaseConnected());
        EXPECT_TRUE(window.isEnabled());
        if (std::string(road.name) == "create a backup") {
            const std::vector<std::string> lines(dialogs.Transcript().begin() + static_cast<long>(before),
                                                 dialogs.Transcript().end());
            EXPECT_NE(std::find(lines.begin(), lines.end(), "wait caption: Gerando BackUp..."), lines.end());
            EXPECT_NE(std::find(lines.begin(), lines.end(), "wait close"), lines.end());
        }
    }
    // A backup that cannot be written says so, and the window answers.
    dialogs.Expect(Choice(0));
    dialogs.Expect(FileAnswer(DialogKind::SaveFile, data + "sem/pasta/manual.zip"));
    dialogs.ExpectMessage("não pôde ser gerado no diretório");
    desk.Context().Menu().Find("BackUp")->OnClick();
    dialogs.Verify();
    EXPECT_TRUE(window.isEnabled());
}

}  // namespace
}  // namespace quarvel
