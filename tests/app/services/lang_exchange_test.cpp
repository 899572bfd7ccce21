// The dictionary's exchange from the translation editor: export, import,
// send to the fake relay, download from the fake HTTPS server; each saves
// unsaved edits first.

#include "app/services/lang_exchange.h"

#include <gtest/gtest.h>

#include <QFile>

#include "app/services/lang_dictionary.h"
#include "app/services/lang_setup.h"
#include "app/services/mail.h"
#include "app/services/web.h"
#include "tests/app/services/net_desk.h"
#include "tests/support/net/fake_https_server.h"
#include "tests/support/net/fake_smtp_server.h"
#include "tests/support/scoped_env.h"

namespace quarvel {
namespace {

using vrd::test::DialogAnswer;
using vrd::test::DialogKind;

// Runs the four exchange commands against real files and local fake servers, with scripted dialogs
// standing in for the user. The phrases live in the lookup's lists, the editor works on a grid
// built from them, and the stored dictionary is a file on disk. Each test changes one of these,
// runs a command, and checks that the others followed or stayed as they were. The fixture fills
// the lists before it first asks for the grid, and the tests rely on that order. Dialog answers
// must be registered before the command that opens the dialogs.
class LangExchangeTest : public NetDeskTest {
protected:
    // Points the user data directory into the test's own folder. It is declared ahead of the
    // services below, so it is set before they are built and outlives them.
    vrd::test::ScopedEnv data{"XDG_DATA_HOME", dir.File("data")};
    Mail mail{services, launcher};
    Web web{services, launcher};
    // Takes mail and web, and members are built in the order of declaration, so it must stay below
    // both.
    LangExchange exchange{services, mail, web};
    TranslationLookup& lang = services.Lang();
    LangSetup& setup = services.Languages();

    void SetUp() override {
        // Both fake servers use this identity, so its CA has to be trusted before a client will
        // accept their certificates.
        Trust(identity.CaFile());
        lang.LangAtual = TranslationLookup::kBaseList;
        // Portuguese in force: the commands' own texts register nothing.
        lang.LangAtiva = true;
        lang.LangDestino = TranslationLookup::kBaseList;
        // Entries pair up by position across the lists: index 0 is "Sair" in list 28 and "Quit" in
        // list 18.
        lang.ListLangDicionario[28].Items = {"Sair", "Gravar"};
        lang.ListLangDicionario[18].Items = {"Quit", "Save"};
        // The first call builds the rows from the lists, so it comes after they are filled. That
        // first filling is no edit and leaves Save disabled.
        setup.Grid();
    }
    static QByteArray Bytes(const QString& path) {
        QFile f(path);
        // The marker keeps a file that cannot be opened apart from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    // The bytes of a dictionary of these two lists.
    static QByteArray Dictionary(const QStringList& pt, const QStringList& en, const QString& path) {
        // A separate lookup, so making a file for a test leaves the fixture's own lists alone.
        TranslationLookup d{[] { return false; }};
        d.ListLangDicionario[28].Items = pt;
        d.ListLangDicionario[18].Items = en;
        WriteDictionary(d, path);
        return Bytes(path);
    }
    void ExpectFile(DialogKind kind, const char* title, const QString& path, bool ok = true) {
        DialogAnswer a;
        a.Kind = kind;
        // Matching needs only part of the title: the tests pass both the full caption and just
        // "Salvar" or "Abrir".
        a.Match = QString::fromUtf8(title);
        a.Text = path;
        a.Ok = ok;
        dialogs.Expect(a);
    }
    QString File(const char* name) { return QString::fromStdString(dir.File(name)); }
};

TEST_F(LangExchangeTest, ExportWritesTheWritersBytesAfterSavingTheEdits) {
    RegLangTable& grid = setup.Grid();
    grid.SetText(1, RegLangTable::ListField(18), "Record");  // the rows by pt: Gravar, Sair
    ASSERT_TRUE(setup.SaveEnabled());
    ExpectFile(DialogKind::SaveFile, "Salvar arquivo de linguagem como...", File("out.lng"));
    exchange.ExportarLang();
    dialogs.Verify();
    EXPECT_FALSE(setup.SaveEnabled());
    // The pending edit reached the stored dictionary as well as the exported copy, because export
    // saves first.
    EXPECT_EQ(Bytes(setup.DictionaryPath()), Bytes(File("out.lng")));
    // The lists as written from the grid: an empty cell as one blank.
    EXPECT_EQ(lang.ListLangDicionario[18].Items, (QStringList{"Record", "Save"}));
    // List 9 had no entries at all. Saving brings it to the length of the base list, here two, so
    // positions keep matching.
    EXPECT_EQ(lang.ListLangDicionario[9].Items, (QStringList{" ", " "}));
    WriteDictionary(lang, File("expected.lng"));
    EXPECT_EQ(Bytes(File("out.lng")), Bytes(File("expected.lng")));
    EXPECT_EQ(LangExchange::Filter(services), "Arquivo de linguagem|*.lng");

    // A cancelled choice writes nothing.
    ExpectFile(DialogKind::SaveFile, "Salvar", File("none.lng"), false);
    exchange.ExportarLang();
    EXPECT_EQ(Bytes(File("none.lng")), QByteArray("(missing)"));
}

TEST_F(LangExchangeTest, ImportRebuildsTheGridAndEnablesSaveAndADamagedFileKeepsTheLists) {
    // Called only for the file it writes; the returned bytes are not needed.
    Dictionary({"Abrir", "Sair", "Novo"}, {"Open", "Quit", "New"}, File("other.lng"));
    ExpectFile(DialogKind::OpenFile, "Abrir arquivo de linguagem...", File("other.lng"));
    exchange.ImportarLang();
    dialogs.Verify();
    RegLangTable& grid = setup.Grid();
    ASSERT_EQ(grid.RowCount(), 3);
    // The file's order is Abrir, Sair, Novo, but the grid sorts by the Portuguese text, which puts
    // "Novo" at row 1.
    EXPECT_EQ(grid.Text(1, RegLangTable::ListField(28)), "Novo");
    // Imported phrases count as unsaved edits, so Save is on and Apply, its opposite, is off.
    EXPECT_TRUE(setup.SaveEnabled());
    EXPECT_FALSE(setup.ApplyEnabled());
    // With Save off, the next import has no edits to store first, and what follows depends on the
    // damaged file alone.
    setup.SetSaveEnabled(false);

    QFile damaged(File("damaged.lng"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The nine header bytes are valid and the four after them give a count of 0xffffffff, so
    // reading gets past the header and fails on the count.
    damaged.write("\x08LMDSLL30\xff\xff\xff\xff", 13);
    damaged.close();
    ExpectFile(DialogKind::OpenFile, "Abrir", File("damaged.lng"));
    EXPECT_ANY_THROW(exchange.ImportarLang());
    EXPECT_EQ(lang.ListLangDicionario[28].Items, (QStringList{"Abrir", "Sair", "Novo"}));
    EXPECT_EQ(grid.RowCount(), 3);

    // A missing file ends in a message and a normal return, where the damaged one above throws.
    ExpectFile(DialogKind::OpenFile, "Abrir", File("missing.lng"));
    dialogs.ExpectMessage(QStringLiteral("não existe!"));
    exchange.ImportarLang();
    dialogs.Verify();
}

TEST_F(LangExchangeTest, SendMailsTheDictionaryToTheSupportAddress) {
    vrd::test::FakeSmtpServer server(identity, vrd::test::SmtpServerOptions{});
    settings.WriteString("Mail", "Host", "127.0.0.1");
    // The port is known only once the server exists, so the server is built before the settings
    // are written.
    settings.WriteInteger("Mail", "Port", server.Port());
    settings.WriteString("Mail", "User", "desk@hotel.test");
    settings.WriteString("Mail", "Password", "relay-password");
    settings.WriteString("Mail", "Address", "desk@hotel.test");
    settings.WriteString("Mail", "Support", "support@publisher.test");
    // Nothing is edited in this test, so the dictionary is stored here explicitly. The attachment
    // is compared with this file at the end.
    setup.GravaDicionario();

    // No: nothing is sent.
    dialogs.ExpectMessage(QStringLiteral("enviar as suas correções"), kAnswerNo);
    exchange.EnviarLang();
    dialogs.ExpectMessage(QStringLiteral("enviar as suas correções"), kAnswerYes);
    DialogAnswer route;
    route.Kind = DialogKind::GroupBox;
    // Index 0 picks the route that goes through the relay, which is why the server receives the
    // mail.
    route.Index = 0;
    dialogs.Expect(route);
    DialogAnswer address;
    address.Kind = DialogKind::InputMask;
    address.Text = QStringLiteral("clerk@hotel.test");
    dialogs.Expect(address);
    dialogs.ExpectMessage(QStringLiteral("A mensagem foi enviada com sucesso!"));
    exchange.EnviarLang();
    dialogs.Verify();
    const auto mails = server.Mails();
    // One mail after two calls also proves that the call answered with No sent nothing.
    ASSERT_EQ(mails.size(), 1u);
    // The address typed in the dialog does not join the recipients; the mail goes to the
    // configured support address alone.
    EXPECT_EQ(mails[0].Recipients, std::vector<std::string>{"support@publisher.test"});
    EXPECT_EQ(mails[0].Message.Header("subject"), QString::fromUtf8("Revisão de idiomas"));
    EXPECT_TRUE(mails[0].Message.Text.startsWith("Perdanova " + services.GetVersion()));
    ASSERT_EQ(mails[0].Message.Attachments.size(), 1u);
    EXPECT_EQ(mails[0].Message.Attachments[0].Name, "lang.lng");
    // The dictionary is binary, so comparing every byte shows that it came through the mail
    // encoding unchanged.
    EXPECT_EQ(mails[0].Message.Attachments[0].Bytes, Bytes(setup.DictionaryPath()));
}

TEST_F(LangExchangeTest, DownloadLoadsTheServersListsAndABadHeaderKeepsTheOldOnes) {
    EXPECT_EQ(exchange.DownloadUrl(), "") << "off without a server";
    const QByteArray good = Dictionary({"Sair", "Gravar", "Fechar"}, {"Quit", "Save", "Close"}, File("good.lng"));
    vrd::test::HttpAnswer ok;
    ok.Body = good.toStdString();
    vrd::test::HttpAnswer bad;
    // The first byte is '<' where a dictionary has the length 8, so this body already fails at the
    // header.
    bad.Body = "<html>not found</html>";
    // The answers are served in order: the first download gets the dictionary, the second the
    // page.
    vrd::test::FakeHttpsServer server(identity, {ok, bad});
    settings.WriteString("Web", "Dictionary", QString::fromStdString(server.Base()));
    // The path is appended directly, so the base address has to end in a slash.
    EXPECT_EQ(exchange.DownloadUrl(), QString::fromStdString(server.Base()) + "Langs/Quarvel/lang.lng");

    dialogs.ExpectMessage(QStringLiteral("substituir o seu dicionário"), kAnswerYes);
    exchange.BaixarLang();
    dialogs.Verify();
    EXPECT_EQ(lang.ListLangDicionario[18].Items, (QStringList{"Quit", "Save", "Close"}));
    EXPECT_EQ(setup.Grid().RowCount(), 3);
    EXPECT_EQ(server.Requests().at(0), "/Langs/Quarvel/lang.lng");

    dialogs.ExpectMessage(QStringLiteral("substituir o seu dicionário"), kAnswerYes);
    dialogs.ExpectMessage(QStringLiteral("Não foi possível baixar o arquivo "));
    exchange.BaixarLang();
    dialogs.Verify();
    EXPECT_EQ(lang.ListLangDicionario[18].Items, (QStringList{"Quit", "Save", "Close"}));
    // Reads the stored file into a fresh lookup. This shows that the first download was written to
    // disk and that the failed one did not overwrite it.
    TranslationLookup onDisk{[] { return false; }};
    CarregaLang(onDisk, setup.DictionaryPath());
    EXPECT_EQ(onDisk.ListLangDicionario[18].Items, (QStringList{"Quit", "Save", "Close"}));
}

}  // namespace
}  // namespace quarvel
