// Downloads from the publisher's server and the program's update, against
// fake https servers on 127.0.0.1: the date decision, the transfer's texts,
// what a failure leaves, the signature of an update, the update alert and
// the launcher.

#include "app/admin/downloads.h"

#include <sodium.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <thread>

#include "app/admin/database_admin.h"
#include "app/services/web.h"
#include "tests/app/admin/desk_fixture.h"
#include "tests/support/net/fake_https_server.h"
#include "tests/support/net/recording_launcher.h"
#include "tests/support/temp_dir.h"

namespace quarvel::test {
namespace {

using vrd::test::FakeHttpsServer;
using vrd::test::HttpAnswer;

// SetUp stamps this time on the program file, and the date cases are offsets from it. It has whole
// seconds because an HTTP date carries no fraction, so the equal case can match exactly.
const QDateTime kProgramTime(QDate(2027, 1, 10), QTime(14, 35, 0), Qt::UTC);

// The C locale keeps the day and month names English on a machine set to another language. The
// argument must already be in UTC, since GMT is appended without any conversion: kProgramTime
// becomes "Sun, 10 Jan 2027 14:35:00 GMT". GMT stays out of the format string because its M would
// be read as the month.
std::string HttpDate(const QDateTime& utc) {
    return QLocale::c().toString(utc, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toStdString() + " GMT";
}

// The headers are raw text, so a caller that passes some must end each line with a carriage return
// and line feed, as Dated does.
HttpAnswer Answer(std::string body, std::string headers = {}) {
    HttpAnswer a;
    a.Body = std::move(body);
    a.Headers = std::move(headers);
    return a;
}

HttpAnswer Dated(const std::string& body, const QDateTime& lastModified) {
    return Answer(body, "Last-Modified: " + HttpDate(lastModified) + "\r\n");
}

// A file that cannot be opened gives "(missing)", so one comparison can tell an absent file from
// an empty one.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Opening for writing only truncates the file, so a second call replaces the old content. A failed
// ASSERT leaves this helper but not the test that called it. The destructor of f closes the file,
// so the bytes are written out by the time the call returns.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A key pair of the publisher, drawn for the test.
struct KeyPair {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // sodium_init returns 1 when the library is already initialised and a negative number only on
    // failure. The check therefore accepts 0 and 1, because a test may draw two pairs.
    KeyPair() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
    }
    // The explicit size matters: the key is raw bytes and may hold a zero, where a conversion from
    // a C string would stop.
    QString PublicBase64() const {
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toBase64());
    }
    // Gives the detached signature alone, as raw bytes without the signed data. This is the body
    // the fake server hands out for the signature request. The length is passed on because the
    // bytes may include zeros.
    std::string Sign(const std::string& data) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
        return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
    }
};

class DownloadsTest : public ::testing::Test {
protected:
    // The data module is created first, since everything after it works on the open desk. The
    // settings then point the client at the fake servers, with short timeouts so that a stuck
    // connection fails within seconds.
    void SetUp() override {
        desk.dm->DataModuleCreate();
        ASSERT_TRUE(desk.dm->IBD().Connected());
        desk.dm->Rede().SetIdComputador("0A0A0A0A");
        desk.services.SetMainWindow(&window);
        desk.services.Lang().LangAtual = TranslationLookup::kBaseList;
        // The fake servers present certificates from this identity, so its CA file is what lets
        // the client accept their https connections.
        desk.settings.WriteString("Web", "CAFile", QString::fromStdString(identity.CaFile()));
        desk.settings.WriteInteger("Web", "ConnectTimeout", 5);
        desk.settings.WriteInteger("Web", "TotalTimeout", 10);
        desk.settings.WriteString("Web", "Site", QString::fromStdString(site.Base()));
        // Replaces the machine's own interface list, so the result does not depend on where the
        // test runs. AguardaInternetAsksUntilNo swaps this entry for lo to play a computer without
        // internet.
        web.SetInterfaces([] { return std::vector<NetInterface>{{QStringLiteral("eth0"), true, false}}; });
        programFile = QString::fromStdString(dir.File("quarvel"));
        Write(programFile, "program");
        // The time is set on a second handle, after Write has closed its own, so no later write
        // can move it. ReadWrite does not truncate, which keeps the content, and setFileTime needs
        // an open file.
        QFile f(programFile);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(kProgramTime, QFileDevice::FileModificationTime));
        f.close();
        downloads.ProgramFile = programFile;
        // Lets every menu command through and notes its name, so a test can see which item was
        // asked about.
        desk.dm->Admin().Hooks.MenuCheck = [this](const QString& item) {
            framed << item;
            return true;
        };
    }
    // The window is declared after the desk and so is destroyed before it. Clearing the pointer
    // here keeps the services from holding a dead window while the desk is torn down.
    void TearDown() override { desk.services.SetMainWindow(nullptr); }

    QString DataFile(const QString& name) { return env.DataFolder() + name; }
    // Hidden files are included because the unfinished files these tests look for can start with a
    // dot, such as ".arquivo.bin.abc123.part". Without that flag the list could be empty although
    // something was left.
    QStringList Leftovers() {
        return QDir(env.DataFolder()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
    }
    // An empty key stands for an installation without a publisher key; the tests that never reach
    // the signature pass one.
    void UseUpdateServer(const FakeHttpsServer& server, const QString& key) {
        desk.settings.WriteString("Web", "UpdateURL", QString::fromStdString(server.Base()));
        desk.settings.WriteString("Web", "UpdateFile", "quarvel-novo");
        desk.settings.WriteString("Web", "UpdatePublicKey", key);
    }
    // Cuts each request head at its first space, so "HEAD /quarvel-novo HTTP/1.1" gives "HEAD".
    // The order is that of the server's list, which lets a test compare the whole exchange at
    // once.
    static std::vector<std::string> Methods(const FakeHttpsServer& server) {
        std::vector<std::string> methods;
        for (const std::string& head : server.RequestHeads()) methods.push_back(head.substr(0, head.find(' ')));
        return methods;
    }

    // The order of these members counts, as each is built from earlier ones: identity from dir,
    // site from identity, web from desk and launcher, downloads from all of these but the servers.
    // Destruction runs backwards, so a user goes before what it refers to.
    vrd::test::AppEnvironment env;
    Desk desk;
    FakeMainWindow window;
    vrd::test::TempDir dir;
    vrd::test::TlsIdentity identity{dir.File("ca.pem")};
    // The publisher's site answers every internet probe.
    FakeHttpsServer site{identity, std::vector<HttpAnswer>(8, Answer("up")), 300000};
    vrd::test::RecordingLauncher launcher;
    Web web{desk.services, launcher};
    Downloads downloads{*desk.dm, desk.services, web, launcher};
    QString programFile;
    QStringList framed;
};

// ---------------------------------------------------------------- dates

TEST(HttpDates, TheThreeFormsReadAsUtcAndAnythingElseIsInvalid) {
    const QDateTime expected(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), expected);
    EXPECT_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), expected);
    // This form pads the day with a space and names no zone, yet it is read as UTC like the
    // others.
    EXPECT_EQ(ParseHttpDate("Sun Nov  6 08:49:37 1994"), expected);
    // A two-digit year has no fixed century: 94 above is 1994, while 27 here must be 2027.
    EXPECT_EQ(ParseHttpDate("Tuesday, 09-Feb-27 10:00:00 GMT"), QDateTime(QDate(2027, 2, 9), QTime(10, 0), Qt::UTC));
    // These include an empty text, a numeric offset, a day that does not exist, an unknown month,
    // an hour past 23 and an ISO date. The parser must reject them and not shift them to a nearby
    // valid time.
    for (const char* bad : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37 +0100", "Sun, 31 Feb 1994 08:49:37 GMT",
                            "Sun, 06 Xyz 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT", "1994-11-06T08:49:37Z"})
        EXPECT_FALSE(ParseHttpDate(bad).isValid()) << bad;
}

// The last argument of Baixando asks for the date check. A HEAD request brings the server's date,
// and the GET follows only when that date is later than the program file's.
TEST_F(DownloadsTest, TheServerDateDecidesWhetherTheFileIsFetched) {
    struct Case {
        const char* name;
        std::string headers;
        bool fetched;
    };
    const QDateTime older = kProgramTime.addSecs(-60), newer = kProgramTime.addDays(1);
    // An equal date is not newer. Date is used only when Last-Modified is absent: in the last case
    // Last-Modified is present but unreadable, and the newer Date beside it does not cause a
    // fetch.
    const Case cases[] = {
        {"older", "Last-Modified: " + HttpDate(older) + "\r\n", false},
        {"equal", "Last-Modified: " + HttpDate(kProgramTime) + "\r\n", false},
        {"newer", "Last-Modified: " + HttpDate(newer) + "\r\n", true},
        {"no Last-Modified, a newer Date", "Date: " + HttpDate(newer) + "\r\n", true},
        {"no Last-Modified, an older Date", "Date: " + HttpDate(older) + "\r\n", false},
        {"an unreadable date", "Last-Modified: amanhã\r\nDate: " + HttpDate(newer) + "\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "newer" case leaves a file behind, which would spoil the later cases that expect
        // "(missing)".
        QFile::remove(DataFile("arquivo.bin"));
        // One answer is for the HEAD and one for the GET. When nothing is fetched the second stays
        // unused, and the list of methods below proves it.
        FakeHttpsServer server(identity, {Answer("conteudo", c.headers), Answer("conteudo", c.headers)});
        // The expectation is queued before the call because the message appears while Baixando is
        // still running.
        if (!c.fetched)
            desk.dialogs.ExpectMessage(
                "A versão que está instalada em seu computador é a mais recente, por favor procure por novas "
                "atualizações em 30 dias. Obrigado!");
        const Downloads::Outcome outcome =
            downloads.Baixando(QString::fromStdString(server.Base()), "arquivo.bin", true);
        desk.dialogs.Verify();
        EXPECT_EQ(outcome, c.fetched ? Downloads::Outcome::Downloaded : Downloads::Outcome::NotNewer);
        const std::vector<std::string> methods =
            c.fetched ? std::vector<std::string>{"HEAD", "GET"} : std::vector<std::string>{"HEAD"};
        EXPECT_EQ(Methods(server), methods);
        EXPECT_EQ(Read(DataFile("arquivo.bin")), c.fetched ? QByteArray("conteudo") : QByteArray("(missing)"));
        // The name is set in every case, also when the file was not fetched.
        EXPECT_EQ(downloads.ArquivoBaixado, "arquivo.bin");
    }
}

// ---------------------------------------------------------------- the transfer

TEST_F(DownloadsTest, TheSpeedShowsOnlyAfterAWholeSecond) {
    // The lambda holds a reference to now, so changing the variable moves the clock seen by the
    // transfer without any real waiting.
    qint64 now = 5000;
    downloads.ClockMs = [&now] { return now; };
    WaitWindow& wait = desk.dialogs.WaitWin();
    // The progress methods are called directly here, not through Baixando, so the test opens the
    // wait window itself.
    wait.Show(true);
    downloads.WebCopyWorkBegin(10240);
    // At 999 ms the caption already counts bytes, but no speed is shown yet.
    now += 999;
    downloads.WebCopyWork(1024, 10240);
    EXPECT_TRUE(desk.dialogs.Lines("wait label: Velocidade").empty());
    EXPECT_EQ(desk.dialogs.Lines("wait caption: ").back(), "wait caption: Baixando 1024 de 10240 bytes");
    // Exactly 1000 ms have passed now. 2048 bytes in one second are 2,00 Kbytes per second, and
    // 2048 of 10240 bytes are 20 percent, which both the wait window and the main window receive.
    now += 1;
    downloads.WebCopyWork(2048, 10240);
    EXPECT_EQ(desk.dialogs.Lines("wait label: Velocidade").back(),
              "wait label: Velocidade do Download = 2,00 Kbytes por Segundo");
    EXPECT_EQ(desk.dialogs.Lines("wait caption: ").back(), "wait caption: Baixando 2048 de 10240 bytes");
    EXPECT_EQ(desk.dialogs.Lines("wait progress: ").back(), "wait progress: 20");
    EXPECT_EQ(window.progress.back(), 20);
    wait.Close();
}

TEST_F(DownloadsTest, AWholeTransferShowsItsWindowAndDisablesTheMainWindowMeanwhile) {
    const std::string body(10240, 'x');
    FakeHttpsServer server(identity, {Answer(body)});
    bool disabledDuring = false;
    qint64 now = 0;
    // The clock doubles as a probe: it is read during the transfer, the only time the main window
    // should be disabled, and remembers whether it ever was. Each reading adds 600 ms, so two of
    // them pass the one-second mark.
    downloads.ClockMs = [&] {
        disabledDuring = disabledDuring || !window.enabled;
        return now += 600;
    };
    EXPECT_EQ(downloads.Baixando(QString::fromStdString(server.Base()), "arquivo.bin", false),
              Downloads::Outcome::Downloaded);
    EXPECT_EQ(Read(DataFile("arquivo.bin")).size(), 10240);
    EXPECT_TRUE(disabledDuring);
    EXPECT_TRUE(window.enabled);
    // One refresh in all, however many progress reports there were.
    EXPECT_EQ(window.refreshed, 1);
    EXPECT_FALSE(desk.dialogs.Wait().IsOpen());
    EXPECT_EQ(desk.dialogs.Lines("wait caption: ").front(), "wait caption: Abrindo conexão...");
    EXPECT_EQ(desk.dialogs.Lines("wait label: ").front(), "wait label: Por favor aguarde!");
    EXPECT_EQ(desk.dialogs.Lines("wait caption: ").back(), "wait caption: Baixando 10240 de 10240 bytes");
    EXPECT_EQ(window.progress.back(), 100);
}

TEST_F(DownloadsTest, ACancelOrADroppedConnectionLeavesTheOldFileAndNoOther) {
    struct Case {
        const char* name;
        HttpAnswer answer;
        bool cancel;
        Downloads::Outcome outcome;
    };
    // 200 KB in pieces of 4096 bytes are 50 pieces, at 40 ms each about two seconds. That leaves
    // time for the cancel to arrive mid-transfer and stays below the total timeout of 10 seconds.
    HttpAnswer slow = Answer(std::string(200 * 1024, 'n'));
    slow.PieceBytes = 4096;
    slow.PieceDelayMs = 40;
    HttpAnswer reset;
    reset.Reset = true;
    HttpAnswer missing = Answer("");
    missing.Status = 404;
    const Case cases[] = {
        {"cancelled", slow, true, Downloads::Outcome::Cancelled},
        {"reset", reset, false, Downloads::Outcome::Failed},
        {"not found", missing, false, Downloads::Outcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so that "antigo" afterwards proves this case left the old
        // file alone.
        Write(DataFile("arquivo.bin"), "antigo");
        FakeHttpsServer server(identity, {c.answer});
        // The cancel hangs on the third reading of the clock, so a reading added to Downloads
        // before the first progress report would move the moment it is pressed. The other cases do
        // not count, since the condition stops at c.cancel.
        int clockCalls = 0;
        downloads.ClockMs = [&] {
            // The first report of bytes received presses Cancel.
            if (c.cancel && ++clockCalls == 3) desk.dialogs.Wait().RequestCancel();
            return qint64(0);
        };
        // The window is shared by the cases and its counter keeps growing, so each case compares
        // with the value before its own call.
        const int refreshed = window.refreshed;
        EXPECT_EQ(downloads.Baixando(QString::fromStdString(server.Base()), "arquivo.bin", false), c.outcome);
        EXPECT_EQ(Read(DataFile("arquivo.bin")), "antigo");
        EXPECT_EQ(Leftovers(), QStringList{});
        EXPECT_EQ(window.refreshed, refreshed + 1);
        EXPECT_TRUE(window.enabled);
        EXPECT_FALSE(desk.dialogs.Wait().IsOpen());
    }
}

TEST_F(DownloadsTest, AguardaInternetAsksUntilNo) {
    web.SetInterfaces([] { return std::vector<NetInterface>{{QStringLiteral("lo"), true, true}}; });
    const QString question = "Sem internet?";
    // Each Yes makes the method test the connection again and repeat the question; the No ends it
    // with false. Verify then checks the three queued answers.
    desk.dialogs.ExpectMessage(question, kAnswerYes);
    desk.dialogs.ExpectMessage(question, kAnswerYes);
    desk.dialogs.ExpectMessage(question, kAnswerNo);
    EXPECT_FALSE(downloads.AguardaInternet(question));
    desk.dialogs.Verify();
    web.SetInterfaces([] { return std::vector<NetInterface>{{QStringLiteral("eth0"), true, false}}; });
    // With eth0 back and the fake site answering, the method returns true and no answer needs to
    // be queued.
    EXPECT_TRUE(downloads.AguardaInternet(question));
}

TEST_F(DownloadsTest, TheLauncherRefusesTheDictionaryAndOpensDocumentsWithTheirProgram) {
    const QString folder = env.DataFolder();
    // The dictionary's name is refused in either case of letters, and the skin archive likewise.
    // Started is checked while still empty, so the refusals are known to have launched nothing.
    EXPECT_FALSE(downloads.ExecutarComando(folder + "lang.lng", {}, false, folder));
    EXPECT_FALSE(downloads.ExecutarComando(folder + "LANG.LNG", {}, false, folder));
    EXPECT_FALSE(downloads.ExecutarComando(folder + CryptMSG::kSkinArchive, {}, false, folder));
    EXPECT_TRUE(launcher.Started.empty());
    Write(folder + "leia.txt", "texto");
    EXPECT_TRUE(downloads.ExecutarComando(folder + "leia.txt", {}, false, folder));
    Write(folder + "programa", "#!/bin/sh\n");
    // The owner's execute bit is added to the permissions the file already has, so it can be
    // started itself. The text file has no such bit and is handed to xdg-open as an argument.
    QFile::setPermissions(folder + "programa", QFile::permissions(folder + "programa") | QFileDevice::ExeOwner);
    EXPECT_TRUE(downloads.ExecutarComando(folder + "programa", {"--install"}, false, folder));
    ASSERT_EQ(launcher.Started.size(), 2u);
    EXPECT_EQ(launcher.Started[0].Program, "xdg-open");
    EXPECT_EQ(launcher.Started[0].Arguments, QStringList{folder + "leia.txt"});
    EXPECT_EQ(launcher.Started[1].Program, folder + "programa");
    EXPECT_EQ(launcher.Started[1].Arguments, QStringList{"--install"});
    EXPECT_EQ(launcher.Started[1].Folder, folder);
}

// ---------------------------------------------------------------- the update command

TEST_F(DownloadsTest, TheUpdateIsRefusedWhileAnotherDeskUsesTheFile) {
    // The server has no answers at all: the refusal must come before any connection, as the count
    // of 0 below confirms.
    FakeHttpsServer server(identity, {});
    UseUpdateServer(server, "");
    Desk second("Second");
    second.dm->Rede().SetIdComputador("0B0B0B0B");
    second.dm->DataModuleCreate();
    second.dm->Rede().GetDBConnectionsCount();
    // Two desks have the database open, yet the message says 1: the one giving the command is not
    // counted.
    desk.dialogs.ExpectMessage("Existe(m) 1 usuário(s) na rede");
    downloads.MenuAtualizarSistemaExecute();
    desk.dialogs.Verify();
    // The menu check was made once even though the update was then refused.
    EXPECT_EQ(framed, QStringList{"AtualizarSistema"});
    EXPECT_EQ(server.Connections(), 0);
    second.dm->Admin().FechaBD();
}

TEST_F(DownloadsTest, WithoutAnUpdateAddressTheCommandSaysSo) {
    // SetUp writes no update address, so the default settings are enough to reach this message.
    desk.dialogs.ExpectMessage("Nenhum endereço de atualização do programa está configurado.");
    downloads.MenuAtualizarSistemaExecute();
    desk.dialogs.Verify();
    EXPECT_EQ(desk.dialogs.Lines("message 2/4").size(), 1u);
}

TEST_F(DownloadsTest, AnUpdateStartsOnlyWithThePublishersSignature) {
    const KeyPair publisher, stranger;
    const std::string program = "#!/bin/sh\necho novo\n";
    struct Case {
        const char* name;
        QString key;
        std::string signature;
        const char* message;  // empty: none
        bool started;
    };
    // The third case signs the program with one space added, using the right key, so a single
    // extra byte must fail the check. The expected messages may be only a part of the text shown,
    // as in that case and the one without a key.
    const Case cases[] = {
        {"valid", publisher.PublicBase64(), publisher.Sign(program), "", true},
        {"signed by another key", publisher.PublicBase64(), stranger.Sign(program),
         "A atualização baixada não foi iniciada e foi excluída: a sua assinatura não confere com a do fornecedor.",
         false},
        {"a signature of other bytes", publisher.PublicBase64(), publisher.Sign(program + " "),
         "a sua assinatura não confere", false},
        {"no key", "", "", "A atualização foi baixada em ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The launcher and the data folder are shared by the cases, so both are cleared of what
        // the previous one left.
        launcher.Started.clear();
        QFile::remove(DataFile("quarvel-novo"));
        const QDateTime newer = kProgramTime.addDays(3);
        // The answers are taken in order: the HEAD for the date, the GET of the program, the GET
        // of its signature.
        FakeHttpsServer server(identity, {Dated(program, newer), Dated(program, newer), Answer(c.signature)});
        UseUpdateServer(server, c.key);
        desk.dialogs.ExpectMessage("Deseja baixar o arquivo quarvel-novo agora?", kAnswerYes);
        // After the Yes a second dialog asks which program should do the download. Index 0 picks
        // the one that fetches it through this code, as the server's list of requests shows.
        vrd::test::DialogAnswer through;
        through.Kind = vrd::test::DialogKind::GroupBox;
        through.Match = "Selecione o programa que vai baixar o arquivo:";
        through.Index = 0;
        desk.dialogs.Expect(through);
        if (*c.message) desk.dialogs.ExpectMessage(c.message);
        downloads.MenuAtualizarSistemaExecute();
        desk.dialogs.Verify();
        const QString path = DataFile("quarvel-novo");
        if (c.started) {
            ASSERT_EQ(launcher.Started.size(), 1u);
            EXPECT_EQ(launcher.Started[0].Program, path);
            EXPECT_EQ(launcher.Started[0].Arguments, QStringList{"--install"});
            EXPECT_EQ(Read(path), QByteArray::fromStdString(program));
        } else {
            EXPECT_TRUE(launcher.Started.empty());
            // Without a key the file stays where the message says; a bad
            // signature deletes it.
            EXPECT_EQ(QFile::exists(path), c.key.isEmpty());
        }
        // Without a key there is nothing to check a signature against, so the third request is not
        // made.
        const std::vector<std::string> methods = c.key.isEmpty() ? std::vector<std::string>{"HEAD", "GET"}
                                                                  : std::vector<std::string>{"HEAD", "GET", "GET"};
        EXPECT_EQ(Methods(server), methods);
    }
}

TEST_F(DownloadsTest, LeftoversOfDownloadsAreDeleted) {
    desk.settings.WriteString("Web", "UpdateFile", "quarvel-novo");
    // Two names derive from the configured update file, one is an unfinished transfer, and the
    // last is a file the cleaning must leave.
    for (const char* name : {"quarvel-novo", "quarvel-novo.sig", ".arquivo.bin.abc123.part", "Quarvel.Ini.keep"})
        Write(DataFile(name), "x");
    downloads.ExcluirDownloadsExecute();
    EXPECT_FALSE(QFile::exists(DataFile("quarvel-novo")));
    EXPECT_FALSE(QFile::exists(DataFile("quarvel-novo.sig")));
    EXPECT_EQ(Leftovers(), QStringList{});
    EXPECT_TRUE(QFile::exists(DataFile("Quarvel.Ini.keep")));
    EXPECT_TRUE(QFile::exists(DataFile("Quarvel.VRD")));
    // An update name that leaves the data folder deletes nothing.
    desk.settings.WriteString("Web", "UpdateFile", "../Quarvel/Quarvel.VRD");
    downloads.ExcluirDownloadsExecute();
    EXPECT_TRUE(QFile::exists(DataFile("Quarvel.VRD")));
}

// ---------------------------------------------------------------- the alert

TEST_F(DownloadsTest, TheAlertAsksOnlyWhenANewerUpdateIsPublished) {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // variables are declared before it and outlive it.
    int argc = 1;
    char name[] = "downloads_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // A second object is used here, created after the application whose events the loop below
    // processes. The fixture's own was built before any application existed.
    Downloads alert(*desk.dm, desk.services, web, launcher);
    alert.ProgramFile = programFile;
    bool ticked = true;
    alert.AlertTicked = [&ticked] { return ticked; };
    const QDateTime newer = kProgramTime.addDays(3);
    struct Case {
        const char* name;
        HttpAnswer head;
        bool ticked;
        bool closeNow;
        bool asks;
    };
    HttpAnswer missing = Answer("");
    missing.Status = 404;
    // Each later case changes one thing of the first: the date, the tick, the closing window or
    // the server's status. Each alone must be enough to prevent the question.
    const Case cases[] = {
        {"newer", Dated("novo", newer), true, false, true},
        {"not newer", Dated("novo", kProgramTime), true, false, false},
        {"unticked", Dated("novo", newer), false, false, false},
        {"closing", Dated("novo", newer), true, true, false},
        {"a failed HEAD", missing, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpsServer server(identity, {c.head});
        UseUpdateServer(server, "");
        ticked = c.ticked;
        window.closeNow = c.closeNow;
        // The list of seconds grows over all the cases, so only the entries after this point
        // belong to the current one.
        const size_t before = desk.dialogs.MessageSeconds.size();
        // The countdown ends it with No.
        if (c.asks)
            desk.dialogs.ExpectMessage("Uma atualização gratuita para este programa está disponível, gostaria efetuar "
                                       "a instalação agora?",
                                       kAnswerNo);
        // The alert is run from a worker thread and joined before any event is processed here.
        // Alertas must therefore return without waiting for this thread, or the join would never
        // end.
        std::thread worker([&alert] { alert.Alertas(); });
        worker.join();
        // The limit of 30 seconds turns an alert that never finishes into a failed check, not a
        // hanging test.
        QElapsedTimer waited;
        waited.start();
        while (alert.AlertandoAtualizacao() && waited.elapsed() < 30000) QCoreApplication::processEvents();
        EXPECT_FALSE(alert.AlertandoAtualizacao());
        desk.dialogs.Verify();
        const std::vector<int> seconds(desk.dialogs.MessageSeconds.begin() + static_cast<std::ptrdiff_t>(before),
                                       desk.dialogs.MessageSeconds.end());
        EXPECT_EQ(seconds, c.asks ? std::vector<int>{30} : std::vector<int>{});
        // Unticked or closing, the alert stops before it contacts the server at all. Even when it
        // asks, the No means that no GET follows the HEAD.
        const std::vector<std::string> methods =
            c.ticked && !c.closeNow ? std::vector<std::string>{"HEAD"} : std::vector<std::string>{};
        EXPECT_EQ(Methods(server), methods);
        EXPECT_TRUE(launcher.Started.empty());
    }
    window.closeNow = false;
}

}  // namespace
}  // namespace quarvel::test
