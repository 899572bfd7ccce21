// The choice, move, repair and network drives of the database file, and
// the reaction to a failed open.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/admin/database_admin.h"
#include "app/services/launcher.h"
#include "engine/storage/disk/database_check.h"
#include "tests/app/admin/desk_fixture.h"

namespace quarvel::test {
namespace {

using vrd::test::DialogAnswer;
using vrd::test::DialogKind;

// An unreadable file gives a marker and not an empty array, so a missing file cannot pass for an
// empty one in a comparison.
QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Answers a group of options with the index to pick. With ok set to false the dialog counts as
// cancelled.
DialogAnswer Choice(int index, bool ok = true) {
    DialogAnswer a;
    a.Kind = DialogKind::GroupBox;
    a.Index = index;
    a.Ok = ok;
    return a;
}

// Answers a dialog recognised by match, which may be just a part of its text, and enters text into
// it.
DialogAnswer Typed(DialogKind kind, const QString& match, const QString& text, bool ok = true) {
    DialogAnswer a;
    a.Kind = kind;
    a.Match = match;
    a.Text = text;
    a.Ok = ok;
    return a;
}

// Reads the list of tables straight from the file with the default password, not through the
// desk's connection. The callers close the database first, so the count is taken from a file at
// rest.
size_t TableCount(const QString& file) {
    return vrd::ReadTableList(ToEngineFileName(file), {ToEngine(TDM::DefaultDatabasePassword()), 0}).size();
}

// Stands for the search window and the folder dialog. The search gives back answer at once, and as
// no window is ever showing, there is nothing to close.
class FakeWindows : public AdminWindows {
public:
    QString NewBuscWinProcF(const QString& mode, const QString& mask, bool, bool, const QString&) override {
        // Mode and mask are kept as one string, for example \"Normal|*.VRD\"; the other arguments
        // are not recorded.
        calls << mode + "|" + mask;
        return answer;
    }
    bool SearchWindowShowing() const override { return false; }
    void CloseSearchWindow() override {}
    bool SelectFolder(const QString&, QString& folder) override {
        // An empty folderAnswer means that the user cancelled.
        if (folderAnswer.isEmpty()) return false;
        folder = folderAnswer;
        return true;
    }
    QStringList calls;
    QString answer;
    QString folderAnswer;
};

// Records commands in place of running them. Start notes programs that are launched and left,
// while Run notes those whose result is awaited, with the input they were given.
class RecordingLauncher : public ProcessLauncher {
public:
    bool Start(const QString& program, const QStringList& arguments) override {
        starts << program + " " + arguments.join(' ');
        return true;
    }
    QStringList starts;
    // Gives back the name it was asked for, so any tool counts as installed and the recorded
    // commands do not depend on the machine.
    QString Find(const QString& program) override { return program; }
    int Run(const QString& program, const QStringList& arguments, const QByteArray& input, QByteArray* output) override {
        runs << program + " " + arguments.join(' ');
        inputs << input;
        // The same listing is returned for each run, whatever the command was. A caller that wants
        // no output passes null.
        if (output != nullptr) *output = listing;
        // Exit codes are used up one per run; once the list is empty, every further run succeeds
        // with 0.
        const int code = codes.isEmpty() ? 0 : codes.takeFirst();
        return code;
    }
    QStringList runs;
    // Grows in step with runs, so an index names the same command in both lists.
    QList<QByteArray> inputs;
    QByteArray listing;
    QList<int> codes;
};

class LocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        desk.dm->DataModuleCreate();
        ASSERT_TRUE(desk.dm->IBD().Connected());
        Admin().SetWindows(&windows);
        Admin().SetLauncher(&launcher);
        // Lets every menu command through and notes its name, so a test can see that the command
        // asked before it acted.
        Admin().Hooks.MenuCheck = [this](const QString& item) {
            framed << item;
            return true;
        };
        // A fixed identity for this desk. Tests with a second desk give it another one, so that
        // the two count as different computers on the network.
        desk.dm->Rede().SetIdComputador("0A0A0A0A");
    }
    void TearDown() override { desk.dm->SetAvisaRede(false); }
    DatabaseAdmin& Admin() { return desk.dm->Admin(); }
    QString DbFile() { return env.DataFolder() + "Quarvel.VRD"; }
    // The file that is really open, as opposed to DbFile, which is just the default place.
    // Comparing the two shows whether a choice or a move took effect.
    QString OpenFile() { return FromEngineFileName(desk.dm->IBD().DatabaseFileName()); }
    void InsertCategory(const QString& code) {
        // The ASSERT ends only this helper; a test that goes on would then miss the row in its
        // later check.
        ASSERT_TRUE(desk.dm->RunSQL(desk.dm->Qry3(),
                                    "INSERT INTO CATEGORIA (CAT_CODCATEGORIA, CAT_CATEGORIA) VALUES (:c, 'Luxo')", true,
                                    {{"c", code}}));
    }
    QStringList Categories() { return RowsOf(*desk.dm, desk.dm->Qry3(), "SELECT CAT_CODCATEGORIA FROM CATEGORIA"); }

    vrd::test::AppEnvironment env;
    Desk desk;
    FakeWindows windows;
    RecordingLauncher launcher;
    QStringList framed;
};

// ---------------------------------------------------------------- choice

TEST_F(LocationTest, PegaDBPathGivesTheBareNameForAStalePath) {
    EXPECT_EQ(Admin().PegaDBPath(), DbFile());
    // The folder \"gone\" is never created, so the setting points nowhere. The answer is then the
    // bare default name, not the stale path and not the name it ended in.
    desk.settings.WriteString("Config", "DBPath", env.DataFolder() + "gone/Hotel.VRD");
    EXPECT_EQ(Admin().PegaDBPath(), "Quarvel.VRD");
}

TEST_F(LocationTest, ChoosingTheFileInUseClosesAndReopensIt) {
    InsertCategory("000001");
    // Comes before the file is closed and opened again, so that the row read at the end has to
    // come out of the reopened file.
    desk.dm->RedeGravaDados();
    // Option 0 leads to the ordinary file dialog. Option 1, used in the next test, leads to the
    // search window.
    desk.dialogs.Expect(Choice(0));
    desk.dialogs.Expect(Typed(DialogKind::OpenFile, "Selecione o banco de dados do sistema", DbFile()));
    // With true the desk switches to the chosen file at once; with false, as in a later test, the
    // choice is only stored for the next start.
    Admin().SelBDOPC(true);
    ASSERT_TRUE(desk.dm->IBD().Connected());
    EXPECT_EQ(OpenFile(), DbFile());
    EXPECT_EQ(Categories(), QStringList{"000001"});
    EXPECT_TRUE(QFile::exists(env.DataFolder() + "Quarvel.Ini"));
}

TEST_F(LocationTest, AChosenMissingFileIsAskedAboutAndMadeWithTheWholeSchema) {
    // The folder is made but the file is not, so what the program has to ask about is the missing
    // file alone.
    const QString fresh = env.DataFolder() + "novo/Hotel.VRD";
    QDir().mkpath(env.DataFolder() + "novo");
    // Found by the search window.
    windows.answer = fresh;
    desk.dialogs.Expect(Choice(1));
    desk.dialogs.ExpectMessage("O arquivo de banco de dados " + fresh + " não existe, deseja criá-lo?", kAnswerNo);
    Admin().SelBDOPC(true);
    EXPECT_EQ(windows.calls, QStringList{"Normal|*.VRD"});
    EXPECT_FALSE(QFile::exists(fresh));
    // After No nothing is created, and the desk is back on the file it had before.
    EXPECT_EQ(OpenFile(), DbFile());

    // The same choice again, now answered Yes. Only a part of the message is given this time,
    // which is enough to match it.
    desk.dialogs.Expect(Choice(1));
    desk.dialogs.ExpectMessage("não existe, deseja criá-lo?", kAnswerYes);
    Admin().SelBDOPC(true);
    ASSERT_TRUE(desk.dm->IBD().Connected());
    EXPECT_EQ(OpenFile(), fresh);
    EXPECT_EQ(desk.settings.ReadString("Config", "DBPath"), fresh);
    // Closed first, so that TableCount can read the new file directly. The count of 82 tables
    // stands for the whole schema and is used again in the move test below.
    Admin().FechaBD();
    EXPECT_EQ(TableCount(fresh), 82u);
}

TEST_F(LocationTest, WithoutSwitchingTheNextStartTakesTheChoice) {
    const QString other = env.DataFolder() + "Outro.VRD";
    QFile::copy(DbFile(), other);
    desk.settings.WriteString("Config", "SoftPath", env.DataFolder() + "programa");
    QDir().mkpath(env.DataFolder() + "programa");
    // The temporary QFile closes at the end of the statement and leaves an empty file, which the
    // choice is expected to remove.
    QFile(env.DataFolder() + "programa/Quarvel.Ini").open(QIODevice::WriteOnly);
    desk.dialogs.Expect(Choice(0));
    desk.dialogs.Expect(Typed(DialogKind::OpenFile, "Selecione o banco de dados do sistema", other));
    Admin().SelBDOPC(false);
    // The chosen path is stored although the desk does not switch to it; the last check shows the
    // old file still open.
    EXPECT_EQ(desk.settings.ReadString("Config", "DBPath"), other);
    EXPECT_FALSE(QFile::exists(env.DataFolder() + "Quarvel.Ini"));
    EXPECT_FALSE(QFile::exists(env.DataFolder() + "programa/Quarvel.Ini"));
    // This desk stays on its file until the next start.
    EXPECT_EQ(OpenFile(), DbFile());
}

// ---------------------------------------------------------------- move

TEST_F(LocationTest, AMoveIsRefusedWhereItCannotBeDone) {
    // To the folder the file is in.
    windows.folderAnswer = env.DataFolder();
    // The folder is recognised as the current one although DataFolder ends in a slash. No question
    // follows, just the notice.
    desk.dialogs.ExpectMessage("O banco de dados já está armazenado no diretório selecionado!");
    Admin().MoveBanco();
    desk.dialogs.Verify();

    // Over a file of the same name, answered No.
    const QString target = QString::fromStdString(env.Dir().File("destino"));
    QDir().mkpath(target);
    // The file in the way is made empty on purpose: a size of 0 after the refusal proves that
    // nothing was written over it.
    QFile(target + "/Quarvel.VRD").open(QIODevice::WriteOnly);
    windows.folderAnswer = target;
    desk.dialogs.ExpectMessage("Existe um arquivo com o mesmo nome no diretório selecionado, deseja substituí-lo?",
                               kAnswerNo);
    Admin().MoveBanco();
    desk.dialogs.Verify();
    EXPECT_EQ(QFileInfo(target + "/Quarvel.VRD").size(), 0);

    // While another desk uses the file.
    QFile::remove(target + "/Quarvel.VRD");
    // The conflicting file is gone by now, so the only obstacle left is the second desk on the
    // same database.
    Desk second("Second");
    second.dm->Rede().SetIdComputador("0B0B0B0B");
    second.dm->DataModuleCreate();
    second.dm->Rede().GetDBConnectionsCount();
    // Two desks have the file open and the message speaks of 1 user, so the desk that asks does
    // not count itself.
    desk.dialogs.ExpectMessage("Existe(m) 1 usuário(s) na rede");
    Admin().MoveBanco();
    desk.dialogs.Verify();
    EXPECT_FALSE(QFile::exists(target + "/Quarvel.VRD"));
    EXPECT_EQ(OpenFile(), DbFile());
    second.dm->Admin().FechaBD();
}

// The row is written before the move and read after it. Together with the name of the open file,
// this shows that the desk works on the moved copy and not on an empty new database.
TEST_F(LocationTest, AMoveOpensTheTargetAndDeletesTheSource) {
    InsertCategory("000001");
    desk.dm->RedeGravaDados();
    const QString target = QString::fromStdString(env.Dir().File("destino"));
    QDir().mkpath(target);
    windows.folderAnswer = target;
    desk.dialogs.ExpectMessage("O banco de dados foi movido para o diretório '" + target + "' com sucesso!");
    Admin().MoveBanco();
    ASSERT_TRUE(desk.dm->IBD().Connected());
    EXPECT_EQ(OpenFile(), target + "/Quarvel.VRD");
    // The source goes only in a move that succeeded; the next test covers a copy that breaks off.
    EXPECT_FALSE(QFile::exists(DbFile()));
    EXPECT_EQ(Categories(), QStringList{"000001"});
}

TEST_F(LocationTest, ACopyThatFailsMidwayLeavesTheSourceInUse) {
    InsertCategory("000001");
    desk.dm->RedeGravaDados();
    // The database is closed while its bytes are read and then opened again, so before describes a
    // file at rest.
    Admin().FechaBD();
    const QByteArray before = Bytes(DbFile());
    Admin().ReabreBanco();
    desk.dm->SetAvisaRede(false);
    const QString target = QString::fromStdString(env.Dir().File("destino"));
    QDir().mkpath(target);
    windows.folderAnswer = target;
    int chunks = 0;
    // Called after each copied chunk. Throwing at the second one breaks the copy off when a part
    // of the target has already been written, which is the state that has to be cleaned up.
    Admin().Hooks.AfterCopyChunk = [&](int64_t) {
        if (++chunks == 2) throw std::runtime_error("disco cheio");
    };
    Admin().MoveBanco();
    // Exactly 2 proves that the failure did happen and that no further chunk was copied. A
    // database that fits in one chunk would fail here.
    EXPECT_EQ(chunks, 2);
    ASSERT_TRUE(desk.dm->IBD().Connected());
    EXPECT_EQ(OpenFile(), DbFile());
    // The partial target must be removed, or a later move to this folder would meet a file of the
    // same name.
    EXPECT_FALSE(QFile::exists(target + "/Quarvel.VRD"));
    EXPECT_EQ(Categories(), QStringList{"000001"});
    Admin().FechaBD();
    EXPECT_EQ(TableCount(DbFile()), 82u);
    EXPECT_TRUE(vrd::CheckDatabaseFile(ToEngineFileName(DbFile()), {ToEngine(TDM::DefaultDatabasePassword()), 0}).Sound());
    // The file has been opened and used since before was read, so only its size is compared; the
    // checks above cover its structure and tables.
    EXPECT_EQ(Bytes(DbFile()).size(), before.size());
}

// ---------------------------------------------------------------- repair

TEST_F(LocationTest, TheRepairIsRefusedBesideAnotherDesk) {
    Desk second("Second");
    second.dm->Rede().SetIdComputador("0B0B0B0B");
    second.dm->DataModuleCreate();
    second.dm->Rede().GetDBConnectionsCount();
    desk.dialogs.ExpectMessage("Existe(m) 1 usuário(s) na rede");
    Admin().MenuUtilReparaExecute();
    // The menu check comes first, even when the repair is then refused because of the other desk.
    EXPECT_EQ(framed, QStringList{"VerificarRepararBD"});
    // The refusal comes before any work starts, so the wait window was not shown at all.
    EXPECT_EQ(desk.dialogs.Wait().Shows(), 0);
    second.dm->Admin().FechaBD();
}

TEST_F(LocationTest, TheRepairShowsItsProgressAndReopens) {
    InsertCategory("000001");
    desk.dm->RedeGravaDados();
    desk.dialogs.ExpectMessage("Este recurso verifica e repara a estrutura do banco de dados", kAnswerYes);
    desk.dialogs.ExpectMessage("Operação concluída com sucesso!");
    Admin().MenuUtilReparaExecute();
    ASSERT_TRUE(desk.dm->IBD().Connected());
    EXPECT_EQ(Categories(), QStringList{"000001"});
    EXPECT_FALSE(desk.dialogs.Wait().IsOpen());
    // Every report sets the bar and names its percentage in the caption:
    // "wait progress: N" then "wait caption: ... N%".
    const std::vector<std::string>& lines = desk.dialogs.Transcript();
    // Starting at the repair's own caption leaves out any lines that other steps wrote to the
    // transcript earlier.
    const auto first = std::find(lines.begin(), lines.end(), "wait caption: Verificando e reparando dados...");
    ASSERT_NE(first, lines.end());
    int reports = 0;
    for (auto it = first; it != lines.end(); ++it) {
        // The 0 is skipped because it belongs to the opening of the window, when the caption has
        // no percentage yet.
        if (it->rfind("wait progress: ", 0) != 0 || *it == "wait progress: 0") continue;
        // The prefix \"wait progress: \" is 15 characters long, so \"wait progress: 50\" leaves
        // \"50\", the number that the next line must repeat.
        const std::string percent = it->substr(15);
        // Guards the access to the following line, in case a report is the last entry of the
        // transcript.
        ASSERT_NE(it + 1, lines.end());
        EXPECT_EQ(*(it + 1), "wait caption: Verificando e reparando dados... " + percent + "%");
        ++reports;
    }
    // Without a lower bound the loop would also pass for a repair that reported nothing.
    EXPECT_GE(reports, 2);
    // The label is set once, when the window opens, and is not written again with each report.
    EXPECT_EQ(desk.dialogs.Lines("wait label: Por favor, aguarde.").size(), 1u);
}

TEST_F(LocationTest, TheRepairCaptionNamesThePercentageReported) {
    // A rebuild that reports exactly 50 before it ends.
    Admin().Hooks.Rebuild = [](vrd::TVRDDatabase& ibd) {
        if (ibd.BeforeRepair) ibd.BeforeRepair(ibd);
        bool stop = false;
        if (ibd.OnRepairProgress) ibd.OnRepairProgress(ibd, 50, stop);
        if (ibd.AfterRepair) ibd.AfterRepair(ibd);
    };
    desk.dialogs.ExpectMessage("Este recurso verifica e repara a estrutura do banco de dados", kAnswerYes);
    desk.dialogs.ExpectMessage("Operação concluída com sucesso!");
    Admin().MenuUtilReparaExecute();
    // The whole sequence is fixed here: caption, label and bar at 0 on opening, then for the
    // report of 50 first the bar and after it the caption with 50%.
    const std::vector<std::string> expected = {
        "wait caption: Verificando e reparando dados...", "wait label: Por favor, aguarde.", "wait progress: 0",
        "wait progress: 50", "wait caption: Verificando e reparando dados... 50%"};
    const std::vector<std::string>& lines = desk.dialogs.Transcript();
    const auto first = std::find(lines.begin(), lines.end(), expected.front());
    ASSERT_NE(first, lines.end());
    // Makes sure that enough lines follow, since the range built next would otherwise run past the
    // end.
    ASSERT_GE(static_cast<size_t>(lines.end() - first), expected.size());
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(expected.size())), expected);
    EXPECT_FALSE(desk.dialogs.Wait().IsOpen());
    EXPECT_TRUE(desk.dm->IBD().Connected());
}

// ---------------------------------------------------------------- owner of the file

TEST(OwnerCheck, AFileOfAnotherProgramOrANewerVersionIsNotUsedSilently) {
    // Each step is one dialog with its answer. A case lists them in the order in which they must
    // appear, and Verify fails if one of them does not come up.
    enum Step { OwnerNotice, Newer, NewerYes, Another, AnotherYes, Manual, PickOther, Create, PickSame };
    struct Case {
        const char* name;
        const char* owner;
        const char* version;  // empty: this program's
        std::vector<Step> steps;
        bool ends;
        bool switched;
        bool siteOpened;
    };
    // The owner is checked before the version: another program's file brings a notice and the
    // offer to pick a different file, a newer version brings the offer to get it. No to another
    // file, or picking the same file again, ends the program; getting the newer version ends it
    // too, after opening the site.
    const Case cases[] = {
        {"ours, same version", "Perdanova", "", {}, false, false, false},
        {"another program, no other file", "Outro Hotel", "2.0", {OwnerNotice, Another}, true, false, false},
        {"another program, another file", "Outro Hotel", "2.0", {OwnerNotice, AnotherYes, Manual, PickOther, Create},
         false, true, false},
        {"another program, the same file again", "Outro Hotel", "2.0", {OwnerNotice, AnotherYes, Manual, PickSame},
         true, false, false},
        {"newer, get it", "Perdanova", "9.9.9.9", {NewerYes}, true, false, true},
        {"newer, not now, no other file", "Perdanova", "9.9.9.9", {Newer, Another}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own folders and database, because the owner written into one file
        // would otherwise carry over to the next case. That is also why the test does without the
        // fixture.
        vrd::test::AppEnvironment env;
        const QString dbFile = env.DataFolder() + "Quarvel.VRD";
        const QString other = env.DataFolder() + "outro/Hotel.VRD";
        QDir().mkpath(env.DataFolder() + "outro");
        Desk d;
        d.dm->DataModuleCreate();
        ASSERT_TRUE(d.dm->IBD().Connected());
        d.settings.WriteString("Web", "Site", "https://editora.example/");
        RecordingLauncher starts;
        d.dm->Admin().SetLauncher(&starts);
        // An empty version in the table stands for the running program's own, so the first case
        // stays valid when the version number changes.
        const QString version = *c.version ? QString(c.version) : d.services.GetVersion();
        // Marks the open database as last used by the given program and version. The check reads
        // these values later, in InicialConfig.
        ASSERT_TRUE(d.dm->RunSQL(d.dm->Qry3(), "UPDATE VERSAO SET Programa = :p, NumVers = :v", true,
                                 {{"p", c.owner}, {"v", version}}));
        const QString named = "O banco de dados '" + dbFile + "'";
        const QString newer = named +
                              " já foi usado por uma versão mais nova do programa 'Perdanova versão 9.9.9.9'. "
                              "Deseja obter a versão mais nova do programa agora?";
        const QString another = "Deseja selecionar outro arquivo de banco de dados?";
        // All answers are queued before the check runs, since the dialogs take them while
        // InicialConfig is still working.
        for (Step step : c.steps) {
            switch (step) {
                case OwnerNotice:
                    d.dialogs.ExpectMessage(named + " pertence ao programa 'Outro Hotel versão 2.0'.");
                    break;
                case Newer:
                    d.dialogs.ExpectMessage(newer, kAnswerNo);
                    break;
                case NewerYes:
                    d.dialogs.ExpectMessage(newer, kAnswerYes);
                    break;
                case Another:
                    d.dialogs.ExpectMessage(another, kAnswerNo);
                    break;
                case AnotherYes:
                    d.dialogs.ExpectMessage(another, kAnswerYes);
                    break;
                case Manual:
                    d.dialogs.Expect(Choice(0));
                    break;
                case PickOther:
                    d.dialogs.Expect(Typed(DialogKind::OpenFile, "Selecione o banco de dados do sistema", other));
                    break;
                case Create:
                    d.dialogs.ExpectMessage("não existe, deseja criá-lo?", kAnswerYes);
                    break;
                case PickSame:
                    d.dialogs.Expect(Typed(DialogKind::OpenFile, "Selecione o banco de dados do sistema", dbFile));
                    break;
            }
        }
        // The start-up configuration runs the check.
        d.dm->InicialConfig();
        d.dialogs.Verify();
        EXPECT_EQ(d.services.End().Requested(), c.ends);
        // Where the program ends, the old file is still the open one; only the case that creates
        // another file moves the desk to it.
        EXPECT_EQ(FromEngineFileName(d.dm->IBD().DatabaseFileName()), c.switched ? other : dbFile);
        // The site is opened exactly once or not at all, through the desktop's own opener.
        EXPECT_EQ(starts.starts, c.siteOpened ? QStringList{"xdg-open https://editora.example/"} : QStringList{});
        d.dm->Admin().FechaBD();
    }
}

// ---------------------------------------------------------------- failed open

TEST(DecryptError, EveryChoiceEndsTheProgram) {
    // seeOptions answers the offer of repair options, option picks one of them, and more holds the
    // dialogs that this pick leads to.
    struct Case {
        const char* name;
        int seeOptions;
        int option;  // -1: cancelled
        std::vector<DialogAnswer> more;
    };
    DialogAnswer cancelled = Choice(0, false);
    DialogAnswer wait = Typed(DialogKind::Message, "Este recurso", "");
    // Option 0 leads to the backup menu, 1 to the repair and 2 to the choice of another file. None
    // of them brings the desk back to work in this session, so all cases share the same final
    // checks.
    const Case cases[] = {
        {"no options", kAnswerNo, -1, {}},
        {"options cancelled", kAnswerYes, -1, {}},
        {"backup menu, cancelled", kAnswerYes, 0, {cancelled}},
        // The rebuild cannot read the file either: its failure is shown.
        {"repair", kAnswerYes, 1, {Typed(DialogKind::Message, "30445", "")}},
        {"another file, cancelled", kAnswerYes, 2, {cancelled}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vrd::test::AppEnvironment env;
        {
            // The first desk creates the database with the default password and is gone at the end
            // of the block, before the second one tries to open the file.
            Desk first;
            first.dm->DataModuleCreate();
            ASSERT_TRUE(first.dm->IBD().Connected());
        }
        Desk desk;
        // A different password in the settings makes the file unreadable for this desk, which
        // stands in for a damaged file. It must be set before DataModuleCreate, which does the
        // opening.
        desk.settings.WriteString("Config", "DBPassword", "outra senha");
        desk.dialogs.ExpectMessage("Ocorreu uma falha na leitura do banco de dados, o arquivo pode estar corrompido, você "
                                   "terá que reabrir o programa 'Perdanova'.");
        desk.dialogs.ExpectMessage("Deseja visualizar opções de reparo?", c.seeOptions);
        // Turns -1 into a cancelled dialog: option -1 gives Choice(0, false), while option 2 gives
        // Choice(2, true). After a No there is no options dialog, so nothing is queued.
        if (c.seeOptions == kAnswerYes) desk.dialogs.Expect(Choice(c.option < 0 ? 0 : c.option, c.option >= 0));
        for (const DialogAnswer& a : c.more) desk.dialogs.Expect(a);
        desk.dm->DataModuleCreate();
        desk.dialogs.Verify();
        EXPECT_FALSE(desk.dm->IBD().Connected());
        EXPECT_TRUE(desk.services.End().Requested());
        EXPECT_EQ(desk.dialogs.Lines("message 2/4").size(), 1u);
    }
}

// ---------------------------------------------------------------- network drives

TEST_F(LocationTest, NetworkDrivesRunTheDesktopMountsWithThePasswordOnItsInput) {
    desk.dialogs.ExpectMessage("Atenção, a função de configuração de rede deve ser utilizada somente por usuários "
                               "avançados, deseja continuar?",
                               kAnswerYes);
    // Option 0 connects a network folder; option 1, used further down, disconnects one.
    desk.dialogs.Expect(Choice(0));
    desk.dialogs.Expect(Typed(DialogKind::InputBox, "Endereço da pasta de rede", "smb://servidor/hotel"));
    desk.dialogs.Expect(Typed(DialogKind::InputBox, "Usuário:", "recepcao"));
    // The password contains a blank and something that looks like an option, so it would change
    // the command if it were placed among the arguments.
    desk.dialogs.Expect(Typed(DialogKind::InputMask, "Senha:", "s3gr3d0 -o"));
    Admin().MenuUtilRedeExecute();
    EXPECT_EQ(framed, QStringList{"ConfiguraRede"});
    // The command line carries the address alone, without user or password, since other users of
    // the machine can usually see the arguments of a process.
    ASSERT_EQ(launcher.runs, QStringList{"gio mount smb://servidor/hotel"});
    // The answers go to the standard input one per line: the user, an empty line, then the
    // password with its blank intact.
    EXPECT_EQ(launcher.inputs.front(), QByteArray("recepcao\n\ns3gr3d0 -o\n"));
    // Only the address is remembered for the next time, not the user or the password.
    EXPECT_EQ(desk.settings.ReadString("Config", "RecentShares"), "smb://servidor/hotel");

    // Disconnecting: a choice among the network mounts; forced after asking.
    launcher.runs.clear();
    launcher.listing =
        "Drive(0): disco\n  Volume(0): raiz\nMount(0): hotel on servidor -> smb://servidor/hotel/\n"
        "Mount(1): pendrive -> file:///media/pendrive\n";
    // One code for each expected run: the listing succeeds, the first unmount fails with 1, and
    // the forced one succeeds.
    launcher.codes = {0, 1, 0};
    desk.dialogs.ExpectMessage("Atenção, a função de configuração de rede", kAnswerYes);
    desk.dialogs.Expect(Choice(1));
    // The address is picked as the listing gives it, with the final slash, and goes unchanged into
    // the unmount commands.
    desk.dialogs.Expect(Typed(DialogKind::InputCombo, "Desconectar Unidade de Rede", "smb://servidor/hotel/"));
    // Asked only because the plain unmount returned an error; with Yes the same command is
    // repeated with -f.
    desk.dialogs.ExpectMessage("Existem arquivos abertos nesta unidade de rede, deseja forçar a desconexão?",
                               kAnswerYes);
    Admin().MenuUtilRedeExecute();
    EXPECT_EQ(launcher.runs, (QStringList{"gio mount -l", "gio mount -u smb://servidor/hotel/",
                                          "gio mount -u -f smb://servidor/hotel/"}));
    for (const QString& run : launcher.runs) EXPECT_FALSE(run.contains("s3gr3d0"));
}

}  // namespace
}  // namespace quarvel::test
