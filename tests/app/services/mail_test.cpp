// The mail road against a fake relay on 127.0.0.1: what arrives (envelope,
// headers, text, attachments, STARTTLS), what fails and how it is told,
// and the choice between the program's road and the mail client.

#include "app/services/mail.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <random>
#include <memory>

#include "tests/app/services/net_desk.h"
#include "tests/support/net/fake_smtp_server.h"
#include "tests/support/test_size.h"

namespace quarvel {
namespace {

using vrd::test::DialogAnswer;
using vrd::test::DialogKind;
using vrd::test::FakeSmtpServer;
using vrd::test::SmtpServerOptions;

// Long and accented, so it cannot travel as a plain header and has to come back decoded. The last
// line of the body starts with a dot, which SMTP doubles on the way and the receiver must strip
// again.
const QString kSubject = QStringLiteral("Revisão de idiomas: ação já concluída com êxito");
const QString kBody = QStringLiteral("Primeira linha\nSegunda linha com acentuação\n.linha que começa com ponto");

class MailTest : public NetDeskTest {
protected:
    Mail mail{services, launcher};

    // Fills in the account and trusts the given CA file. The port is the one the fake relay was
    // given, so the server has to exist before this is called.
    void Configure(int port, const std::string& caFile) {
        settings.WriteString("Mail", "Host", "127.0.0.1");
        settings.WriteInteger("Mail", "Port", port);
        settings.WriteString("Mail", "User", "desk@hotel.test");
        settings.WriteString("Mail", "Password", "relay-password");
        settings.WriteString("Mail", "Address", "desk@hotel.test");
        Trust(caFile);
    }
    // The usual case: trust the CA of the identity the fake relay presents.
    void Configure(int port) { Configure(port, identity.CaFile()); }

    // Uses EXPECT because ASSERT needs a function returning void. The file object goes out of
    // scope on return, which flushes and closes the file before a mail reads it.
    QString Attachment(const std::string& name, const QByteArray& bytes) {
        const QString path = QString::fromStdString(dir.File(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Copies the password from the settings at the time of the call, so Configure has to come
    // first; before it, the request carries no password.
    MailRequest Request() {
        MailRequest m;
        m.Subject = kSubject;
        m.Body = kBody;
        m.Password = settings.ReadString("Mail", "Password");
        m.Recipient = QStringLiteral("guest@example.test");
        m.From = QStringLiteral("clerk@example.test");
        return m;
    }

    bool HasLine(const std::string& prefix) { return !dialogs.Lines(prefix).empty(); }
};

TEST_F(MailTest, DeliversThroughTheWindowWithStartTlsFromTheAccount) {
    FakeSmtpServer server(identity, {});
    Configure(server.Port());
    QByteArray bytes;
    // 7 is odd, so the sequence runs through all 256 byte values before it repeats, zero, CR and
    // LF included; an attachment treated as text anywhere on the way would not come back equal.
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7) & 0xff);
    MailRequest m = Request();
    // The missing file stands first, so the test also shows that it does not stop the one after
    // it.
    m.Attachments << QString::fromStdString(dir.File("missing.pdf")) << Attachment("relatório.bin", bytes);
    dialogs.ExpectMessage(QStringLiteral("A mensagem foi enviada com sucesso!"));

    EXPECT_TRUE(mail.ShowMailWindow(m));

    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    const auto& got = mails[0];
    EXPECT_TRUE(got.Tls);
    EXPECT_TRUE(server.SawStartTls());
    EXPECT_EQ(got.AuthUser, "desk@hotel.test");
    // The account's address is the sender, in the envelope and in From; the clerk's own address,
    // given as From in the request, arrives as Reply-To.
    EXPECT_EQ(got.EnvelopeFrom, "desk@hotel.test");
    EXPECT_EQ(got.Recipients, std::vector<std::string>{"guest@example.test"});
    EXPECT_EQ(got.Message.Header("from"), QStringLiteral("desk@hotel.test"));
    EXPECT_EQ(got.Message.Header("reply-to"), QStringLiteral("clerk@example.test"));
    EXPECT_EQ(got.Message.Header("to"), QStringLiteral("guest@example.test"));
    EXPECT_EQ(got.Message.Header("subject"), kSubject);
    QString expectedBody = kBody;
    // Mail lines end in CR LF, so the text arrives with the body's plain line feeds turned into
    // that pair.
    expectedBody.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    EXPECT_EQ(got.Message.Text, expectedBody);
    // The missing file is left out without a word; the other arrives whole.
    ASSERT_EQ(got.Message.Attachments.size(), 1u);
    EXPECT_EQ(got.Message.Attachments[0].Name, QStringLiteral("relatório.bin"));
    EXPECT_EQ(got.Message.Attachments[0].Bytes, bytes);

    // The window: no Cancel, the exchange's texts, the bar full at the end,
    // closed afterwards.
    EXPECT_EQ(dialogs.Lines("wait show"), std::vector<std::string>{"wait show modal"});
    EXPECT_TRUE(HasLine("wait caption: Conexão concluída!"));
    EXPECT_TRUE(HasLine("wait label: Status da conexão = 250"));
    EXPECT_TRUE(HasLine("wait caption: Bytes enviados = "));
    EXPECT_TRUE(HasLine("wait caption: Desconexão efetuada!"));
    const auto progress = dialogs.Lines("wait progress: ");
    ASSERT_FALSE(progress.empty());
    // Only the last value is fixed; the steps before it are left open.
    EXPECT_EQ(progress.back(), "wait progress: 100");
    EXPECT_FALSE(dialogs.Wait().IsOpen());
}

// Random subjects, texts and attachments survive the trip through the
// relay: encoded words never split a character, lines starting with a dot
// or far longer than a mail line come back, and attachment names and bytes
// arrive as they left.
// VRD_MAIL_ROUNDS and VRD_MAIL_SEED make a longer run (VRD_LONG_TESTS: 120
// mails).
TEST_F(MailTest, RandomMailsArriveAsTheyLeft) {
    const char* rounds = std::getenv("VRD_MAIL_ROUNDS");
    const char* seed = std::getenv("VRD_MAIL_SEED");
    // The environment variable wins over the test size; otherwise it is 12 mails, or 120 in a long
    // run.
    const int kMails = rounds != nullptr ? std::atoi(rounds) : int(vrd::test::TestSize(12, 120));
    SmtpServerOptions options;
    options.Connections = kMails;
    // The relay's life grows with the number of mails: 12 give 17400 ms and 120 give 39000 ms.
    options.LifeMs = 15000 + kMails * 200;
    FakeSmtpServer server(identity, options);
    Configure(server.Port());
    // The default seed is fixed, so a failure can be repeated; VRD_MAIL_SEED sets another.
    std::mt19937 random(seed != nullptr ? static_cast<unsigned>(std::atoi(seed)) : 20261214u);
    // Pieces chosen to be awkward: letters of several bytes, an emoji that takes two QChars and
    // must not be cut between them, and the quote, "=" and "?" that have a meaning in encoded
    // headers.
    const QStringList pieces{QStringLiteral("a"),  QStringLiteral("Z"),   QStringLiteral(" "),  QStringLiteral("ção"),
                             QStringLiteral("Ü"),  QStringLiteral("漢字"), QStringLiteral("😀"), QStringLiteral("."),
                             QStringLiteral("\t"), QStringLiteral("\""), QStringLiteral("="),  QStringLiteral("?")};
    auto text = [&](int most) {
        QString t;
        // Gives 0 to most - 1 pieces, not characters: text(120) has at most 119 pieces, and one
        // piece can add three characters.
        const int n = static_cast<int>(random() % static_cast<unsigned>(most));
        for (int i = 0; i < n; ++i) t += pieces[static_cast<int>(random() % static_cast<unsigned>(pieces.size()))];
        return t;
    };
    for (int i = 0; i < kMails; ++i) {
        SCOPED_TRACE(i);
        MailRequest m = Request();
        m.Silent = true;
        m.Subject = text(120);
        QStringList lines;
        // Between 0 and 5 lines, so an empty body occurs too. About one line in three gets a
        // leading dot, and about one in four may run to 1499 pieces, well past the 998 characters
        // a mail line may have.
        for (int l = static_cast<int>(random() % 6u); l > 0; --l)
            lines << (random() % 3 == 0 ? QStringLiteral(".") : QString()) + text(random() % 4 == 0 ? 1500 : 40);
        m.Body = lines.join(QLatin1Char('\n'));
        QByteArray bytes;
        for (int b = static_cast<int>(random() % 5000u); b > 0; --b) bytes += static_cast<char>(random() & 0xff);
        // None of the pieces holds a slash, so this stays a single file name. At most 19 pieces of
        // up to 6 bytes add 114 bytes, which keeps it below the usual limit of 255.
        const QString name = QStringLiteral("anexo %1 %2.bin").arg(i).arg(text(20));
        QString safeName = name;
        // What the receiver must see: a double quote arrives as an underscore and a tab as a
        // space. Everything else in the name stays.
        safeName.replace(QLatin1Char('"'), QLatin1Char('_')).replace(QLatin1Char('\t'), QLatin1Char(' '));
        m.Attachments << Attachment("attachment" + std::to_string(i), bytes);
        // The file keeps its random name.
        const QString named = QString::fromStdString(dir.File("n" + std::to_string(i))) + QLatin1Char('/') + name;
        // Each mail has its own directory, which must exist before the rename can move the file
        // into it.
        QDir().mkpath(QFileInfo(named).absolutePath());
        // A rename that failed would show below: a file that is not there is left out of the mail,
        // and the count of one attachment would not hold.
        QFile::rename(m.Attachments.first(), named);
        m.Attachments = {named};

        ASSERT_TRUE(mail.ShowMailWindow(m));
        const auto mails = server.Mails();
        // The relay keeps all the mails of the run, so the one just sent is the last of i + 1.
        ASSERT_EQ(mails.size(), static_cast<size_t>(i + 1));
        const auto& got = mails.back().Message;
        QString subject = m.Subject;
        // Tabs and outer blanks do not survive in a header, so they are evened out before
        // comparing. The body is compared exactly, tabs included.
        subject.replace(QLatin1Char('\t'), QLatin1Char(' '));
        EXPECT_EQ(got.Header("subject").trimmed(), subject.trimmed());
        EXPECT_EQ(got.Text, lines.join(QStringLiteral("\r\n")));
        ASSERT_EQ(got.Attachments.size(), 1u);
        EXPECT_EQ(got.Attachments[0].Name, safeName);
        EXPECT_EQ(got.Attachments[0].Bytes, bytes);
    }
}

TEST_F(MailTest, FailuresAreToldAndDeliverNothing) {
    vrd::test::TempDir otherDir;
    // A second identity with its own CA. Trusting that one while the relay presents the first
    // makes the client refuse the certificate.
    vrd::test::TlsIdentity stranger(otherDir.File("other.pem"));
    struct Case {
        const char* name;
        SmtpServerOptions options;
        bool trustStranger;
        bool stopServer;
        const char* label;  // a status line the window must have shown
    };
    SmtpServerOptions noTls;
    noTls.OfferStartTls = false;
    SmtpServerOptions drop;
    drop.DropInData = true;
    SmtpServerOptions wrongPassword;
    wrongPassword.Password = "another";
    const Case cases[] = {
        {"untrusted certificate", {}, true, false, nullptr},
        {"no STARTTLS", noTls, false, false, "wait label: Conexão segura indisponível, é impossível continuar!"},
        {"connection dropped", drop, false, false, nullptr},
        {"login refused", wrongPassword, false, false, nullptr},
        {"server stopped", {}, false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own dialogs and services, so the messages and window lines of one
        // case cannot satisfy the checks of another.
        vrd::test::ScriptedDialogs fresh;
        Services s{settings, fresh, screen};
        Mail m{s, launcher};
        auto server = std::make_unique<FakeSmtpServer>(identity, c.options);
        const int port = server->Port();
        // The port is read first and the relay then taken down, so the client calls a port where
        // it no longer answers.
        if (c.stopServer) server.reset();
        Configure(port, c.trustStranger ? stranger.CaFile() : identity.CaFile());
        fresh.ExpectMessage(QStringLiteral("Não foi possível enviar a mensagem, ocorreu o seguinte problema: "));
        EXPECT_FALSE(m.ShowMailWindow(Request()));
        if (server) {
            // Waits up to 10 seconds for the relay to finish with the connection, so that its
            // record is complete before it is read.
            ASSERT_TRUE(server->WaitServed(10000));
            EXPECT_TRUE(server->Mails().empty());
            // The client refused the stranger's certificate in the handshake.
            EXPECT_EQ(server->HandshakeFailed(), c.trustStranger);
        }
        if (c.label != nullptr) {
            EXPECT_FALSE(fresh.Lines(c.label).empty());
        }
        EXPECT_FALSE(fresh.Wait().IsOpen());
        // These dialogs belong to the loop and not to the fixture, so the check that the expected
        // message came is made here.
        fresh.Verify();
    }
}

TEST_F(MailTest, ARefusedRecipientIsReportedAndTheOthersReceive) {
    SmtpServerOptions options;
    options.RefusedRecipients = {"nobody@example.test"};
    FakeSmtpServer server(identity, options);
    Configure(server.Port());
    MailRequest m = Request();
    // Both separators, semicolon and comma, split the recipients. The refused one stands first, so
    // the test shows that the rest are still tried after a refusal.
    m.Recipient = QStringLiteral("nobody@example.test; guest@example.test, boss@example.test");
    // One refused address does not make the mail a failure: the outcome is success, and the
    // refusal appears only as a status line with the address, code and text.
    dialogs.ExpectMessage(QStringLiteral("A mensagem foi enviada com sucesso!"));

    EXPECT_TRUE(mail.ShowMailWindow(m));

    EXPECT_TRUE(HasLine("wait label: Falha no endereço = nobody@example.test Código = 550 Texto = 5.1.1 no such user"));
    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].Recipients, (std::vector<std::string>{"guest@example.test", "boss@example.test"}));
}

TEST_F(MailTest, SilentShowsNeitherOutcome) {
    for (bool serverUp : {true, false}) {
        SCOPED_TRACE(serverUp ? "sent" : "failed");
        auto server = std::make_unique<FakeSmtpServer>(identity, SmtpServerOptions{});
        Configure(server->Port());
        // Taken down only after Configure has read the port, so the second round fails on
        // connecting.
        if (!serverUp) server.reset();
        MailRequest m = Request();
        m.Silent = true;
        // With no message shown, the return value is what tells the caller whether the mail went
        // out.
        EXPECT_EQ(mail.ShowMailWindow(m), serverUp);
        EXPECT_TRUE(dialogs.Lines("message").empty());
    }
}

TEST_F(MailTest, ASlowRelayIsLeftAtTheTotalLimit) {
    SmtpServerOptions options;
    // Each reply takes 3000 ms while the total limit is set to 1, so the limit runs out before the
    // exchange can finish.
    options.ReplyDelayMs = 3000;
    FakeSmtpServer server(identity, options);
    Configure(server.Port());
    settings.WriteInteger("Web", "TotalTimeout", 1);
    dialogs.ExpectMessage(QStringLiteral("Não foi possível enviar a mensagem, ocorreu o seguinte problema: "));
    EXPECT_FALSE(mail.ShowMailWindow(Request()));
    EXPECT_TRUE(server.Mails().empty());
}

TEST_F(MailTest, WithoutPasswordNothingIsSentAndNoWindowOpens) {
    FakeSmtpServer server(identity, {});
    Configure(server.Port());
    settings.WriteString("Mail", "Password", "");
    EXPECT_FALSE(mail.ShowMailWindow(Request()));
    // Built after the password was emptied, so this request has none either. It supplies the texts
    // for the second way in, ShowWaitWindow, which must stay just as quiet.
    const MailRequest m = Request();
    mail.ShowWaitWindow(false, true, true, false, m.Subject, m.Body, QString(), QString(), m.Recipient, m.From);
    EXPECT_EQ(dialogs.Wait().Shows(), 0);
    EXPECT_TRUE(dialogs.Transcript().empty());
    EXPECT_EQ(server.ConnectionsSeen(), 0);
    // Without mail data the plain window shows, as long operations ask.
    mail.ShowWaitWindow(true, false, false, false, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(dialogs.Lines("wait show"), std::vector<std::string>{"wait show cancel"});
}

TEST_F(MailTest, WithoutARelayInTheSettingsMailIsOff) {
    // Every endpoint is empty until configured: the caller's password alone
    // sends nothing.
    MailRequest m = Request();
    // Request found no password in the settings, so one is set here; otherwise the mail would stop
    // for lack of a password and not for lack of a relay.
    m.Password = QStringLiteral("relay-password");
    dialogs.ExpectMessage(QStringLiteral("o envio de e-mail não está configurado"));
    EXPECT_FALSE(mail.ShowMailWindow(m));
    // A host alone is not enough: without the account's address the same message comes again.
    settings.WriteString("Mail", "Host", "127.0.0.1");
    dialogs.ExpectMessage(QStringLiteral("o envio de e-mail não está configurado"));
    EXPECT_FALSE(mail.ShowMailWindow(m));  // no account address
}

TEST_F(MailTest, AnAddressThatWouldAddAHeaderIsRefused) {
    FakeSmtpServer server(identity, {});
    Configure(server.Port());
    // The first address carries a line break and would start a Bcc header of its own; the second
    // closes the angle bracket and names another address. Both are turned down before a connection
    // is made.
    for (const char* from : {"clerk@example.test\r\nBcc: all@example.test", "clerk@example.test>, <x@y.test"}) {
        MailRequest m = Request();
        m.From = QString::fromUtf8(from);
        dialogs.ExpectMessage(QStringLiteral("endereço de e-mail inválido"));
        EXPECT_FALSE(mail.ShowMailWindow(m));
    }
    dialogs.Verify();
    EXPECT_EQ(server.ConnectionsSeen(), 0);
}

TEST_F(MailTest, SendEmailChoosesTheRoute) {
    // The second recipient has the form of a command-line option. It must reach neither the mail
    // client's arguments nor, on the program's road, the recipients of the mail.
    const MailDraft draft{{QStringLiteral("guest@example.test"), QStringLiteral("--attach=/etc/passwd")},
                          QStringLiteral("Confirmação da reserva"),
                          QStringLiteral("Bom dia")};
    const QString attachment = Attachment("reserva.pdf", "%PDF");
    const QStringList clientArgs{QStringLiteral("--subject"), draft.Subject,     QStringLiteral("--body"),
                                 draft.Body,                  QStringLiteral("--attach"), attachment,
                                 QStringLiteral("guest@example.test")};
    // Queues the answer to the question of how to send: index 0 is the program's own road and 1
    // the mail client, while ok set to false cancels.
    auto choose = [&](bool ok, int index) {
        DialogAnswer a;
        a.Kind = DialogKind::GroupBox;
        a.Match = QStringLiteral("Selecione a forma de envio do E-mail:");
        a.Ok = ok;
        a.Index = index;
        dialogs.Expect(a);
    };

    // The client route, directly and as the second option; a recipient
    // that reads as an option is not passed on.
    mail.SendEmail(false, attachment, draft);
    choose(true, 1);
    mail.SendEmail(true, attachment, draft);
    EXPECT_EQ(services.Options().OpcaoSelecionada, 1);
    ASSERT_EQ(launcher.Started.size(), 2u);
    for (const auto& started : launcher.Started) {
        EXPECT_EQ(started.Program, QStringLiteral("xdg-email"));
        EXPECT_EQ(started.Arguments, clientArgs);
    }

    // Cancelled choice, then a cancelled address question: nothing sent.
    choose(false, 0);
    mail.SendEmail(true, attachment, draft);
    choose(true, 0);
    DialogAnswer cancelAddress;
    cancelAddress.Kind = DialogKind::InputMask;
    cancelAddress.Match = QStringLiteral("Digite o seu endereço de E-Mail");
    cancelAddress.Ok = false;
    // Answers are queued in the order the questions come: first the route, then the address.
    dialogs.Expect(cancelAddress);
    mail.SendEmail(true, attachment, draft);
    dialogs.Verify();
    EXPECT_EQ(dialogs.Wait().Shows(), 0);
    // Still the two starts from before: neither cancelled call fell back to the mail client.
    EXPECT_EQ(launcher.Started.size(), 2u);

    // The program's road asks the user's address once per run.
    SmtpServerOptions options;
    // One connection for each of the two mails below.
    options.Connections = 2;
    FakeSmtpServer server(identity, options);
    Configure(server.Port());
    choose(true, 0);
    // Same question as the cancelled one, now answered with an address.
    DialogAnswer address = cancelAddress;
    address.Ok = true;
    address.Text = QStringLiteral("clerk@example.test");
    dialogs.Expect(address);
    dialogs.ExpectMessage(QStringLiteral("A mensagem foi enviada com sucesso!"));
    mail.SendEmail(true, attachment, draft);
    // No address answer is queued this time: the Mail object has kept the first one, and the
    // second mail must carry the same Reply-To.
    choose(true, 0);
    dialogs.ExpectMessage(QStringLiteral("A mensagem foi enviada com sucesso!"));
    mail.SendEmail(true, attachment, draft);
    dialogs.Verify();
    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 2u);
    for (const auto& got : mails) {
        EXPECT_EQ(got.Recipients, std::vector<std::string>{"guest@example.test"});
        EXPECT_EQ(got.Message.Header("reply-to"), QStringLiteral("clerk@example.test"));
        ASSERT_EQ(got.Message.Attachments.size(), 1u);
        EXPECT_EQ(got.Message.Attachments[0].Bytes, QByteArray("%PDF"));
    }
}

}  // namespace
}  // namespace quarvel
