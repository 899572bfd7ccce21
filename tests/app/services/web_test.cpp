// The web services against fake https servers on 127.0.0.1: the URL probe,
// the download of one file, the postcode lookup, links, other programs and
// the network probes.

#include "app/services/web.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "tests/app/services/net_desk.h"
#include "tests/support/net/fake_https_server.h"

namespace quarvel {
namespace {

using vrd::test::FakeHttpsServer;
using vrd::test::HttpAnswer;

// The link dialog answered by script.
class ScriptedLinks : public LinkWindow {
public:
    // Records the link before answering, so shown also lists the links whose dialog was cancelled.
    // A false answer means the user did not go on.
    bool LinkAcessoWin(const QString& link) override {
        shown.push_back(link);
        return answer;
    }
    std::vector<QString> shown;
    bool answer = true;
};

// An address field without a widget. SetText replaces the text and does not count as an edit; only
// Edit() raises the counter.
struct PlainField : AddressField {
    QString text;
    int edits = 0;
    QString Text() const override { return text; }
    void SetText(const QString& t) override { text = t; }
    void Edit() override { ++edits; }
};

// Builds a plain answer. Tests that need a reset, extra headers or slow delivery set those members
// on the result.
HttpAnswer Answer(std::string body, int status = 200) {
    HttpAnswer a;
    a.Body = std::move(body);
    a.Status = status;
    return a;
}

class WebTest : public NetDeskTest {
protected:
    ScriptedLinks links;
    // Built after links, whose address it is given, so links also outlives it.
    Web web{services, launcher, &links};
    // Each entry is name, up, loopback. The default has a loopback and a working eth0, which is
    // enough for the network to count as present.
    std::vector<NetInterface> interfaces{{QStringLiteral("lo"), true, true}, {QStringLiteral("eth0"), true, false}};

    void SetUp() override {
        // Without this the client refuses the fake servers' certificate, as the stranger's server
        // in the first test shows.
        Trust(identity.CaFile());
        // The lambda reads the member at each call, so a test can change interfaces later without
        // setting them again.
        web.SetInterfaces([this] { return interfaces; });
        // The postcode lookup runs only while the base list is in force; its test has a case with
        // list 18 that sends no request.
        services.Lang().LangAtual = TranslationLookup::kBaseList;
    }
    // Base() already ends in a slash, so path is given without one: "a" is requested as "/a".
    static QString Url(const FakeHttpsServer& s, const std::string& path = "") {
        return QString::fromStdString(s.Base() + path);
    }
    // Directory order is unspecified, hence the sort before comparing. The CA file lives in the
    // same directory, so "ca.pem" is in every expected list.
    std::vector<std::string> FilesInDir() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The marker keeps a file that cannot be opened apart from an empty one.
    QByteArray Read(const std::string& name) {
        QFile f(QString::fromStdString(dir.File(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    // The ASSERT leaves only this helper, not the calling test. The file is closed, and so
    // flushed, when f goes out of scope.
    void Write(const std::string& name, const QByteArray& bytes) {
        QFile f(QString::fromStdString(dir.File(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(WebTest, TestaUrlIsTrueOnlyWhenABodyCame) {
    HttpAnswer reset;
    reset.Reset = true;
    // Answers are used up in order, one for each request, so the four probes below must stay in
    // the same order as this list.
    FakeHttpsServer server(identity, {Answer("site up"), Answer("", 200), Answer("missing", 404), reset});
    EXPECT_TRUE(web.TestaURL(Url(server, "a")));
    EXPECT_FALSE(web.TestaURL(Url(server, "b")));  // nothing came
    EXPECT_FALSE(web.TestaURL(Url(server, "c")));  // an error page
    EXPECT_FALSE(web.TestaURL(Url(server, "d")));  // reset
    // Not https: refused before any contact.
    QString plain = Url(server, "e");
    plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    EXPECT_FALSE(web.TestaURL(plain));
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/a", "/b", "/c", "/d"}));

    // Redirects are followed to https only.
    FakeHttpsServer redirecting(identity, {Answer("moved here")});
    // The first redirect points at the other server over plain http. Its connection count must
    // stay at 0, which shows the target was not even contacted.
    HttpAnswer toPlain = Answer("", 302);
    toPlain.Headers = "Location: http://127.0.0.1:" + std::to_string(redirecting.Port()) + "/plain\r\n";
    HttpAnswer toSecure = Answer("", 302);
    toSecure.Headers = "Location: " + redirecting.Base() + "moved\r\n";
    // Both probes ask for the same path; only the order of these answers makes the first fail and
    // the second succeed.
    FakeHttpsServer origin(identity, {toPlain, toSecure});
    EXPECT_FALSE(web.TestaURL(Url(origin, "old")));
    EXPECT_EQ(redirecting.Connections(), 0);
    EXPECT_TRUE(web.TestaURL(Url(origin, "old")));
    EXPECT_EQ(redirecting.Requests(), std::vector<std::string>{"/moved"});

    // A certificate the client was not told to trust.
    vrd::test::TempDir other;
    // A second identity whose CA file is not passed to Trust(), so the answer would be good but
    // the certificate is not accepted.
    vrd::test::TlsIdentity stranger(other.File("other.pem"));
    FakeHttpsServer strangeServer(stranger, {Answer("site up")});
    EXPECT_FALSE(web.TestaURL(Url(strangeServer)));
    // The probe reports only through its return value: none of the failures above opened a dialog.
    EXPECT_TRUE(dialogs.Transcript().empty());
}

// The length is given explicitly: one byte from the escape plus eight characters makes 9. The
// escape ends at L because that is not a hex digit.
const QByteArray kHeader("\x08LMDSLL30", 9);

TEST_F(WebTest, DownloadReplacesTheTargetOnlyWhenGoodAndWhole) {
    // The body is 9 + 100000 = 100009 bytes, over the cap of 1000 set below and under the later
    // one of 1 << 20, which is 1048576.
    const std::string good = kHeader.toStdString() + std::string(100000, 'x');
    // One answer for each download. The second and third are identical, so only the changed cap
    // can explain why one is refused and the other kept.
    FakeHttpsServer server(identity, {Answer("garbage that is no dictionary"), Answer(good), Answer(good)});
    Write("lang.lng", "old dictionary");
    const QString target = QString::fromStdString(dir.File("lang.lng"));
    DownloadCheck check;
    check.Header = kHeader;

    // A bad header keeps the old file.
    dialogs.ExpectMessage(QStringLiteral("Não foi possível baixar o arquivo "));
    // Here the content decides: the body does not start with the expected header, and the target
    // must not have been touched by then.
    EXPECT_FALSE(web.BaixarArquivo(Url(server, "Langs/Quarvel/lang.lng"), target, check));
    EXPECT_EQ(Read("lang.lng"), QByteArray("old dictionary"));
    // Over the size cap: the same.
    check.MaxBytes = 1000;
    dialogs.ExpectMessage(QStringLiteral("Não foi possível baixar o arquivo "));
    EXPECT_FALSE(web.BaixarArquivo(Url(server, "Langs/Quarvel/lang.lng"), target, check));
    EXPECT_EQ(Read("lang.lng"), QByteArray("old dictionary"));
    // A good one replaces it.
    check.MaxBytes = 1 << 20;
    EXPECT_TRUE(web.BaixarArquivo(Url(server, "Langs/Quarvel/lang.lng"), target, check));
    EXPECT_EQ(Read("lang.lng").toStdString(), good);
    dialogs.Verify();
    // No temporary file is left, and the window showed Cancel and closed.
    EXPECT_EQ(FilesInDir(), (std::vector<std::string>{"ca.pem", "lang.lng"}));
    // Three lines, one for each call: the two refused downloads opened the window as well.
    EXPECT_EQ(dialogs.Lines("wait show"), std::vector<std::string>(3, "wait show cancel"));
    EXPECT_FALSE(dialogs.Wait().IsOpen());
}

TEST_F(WebTest, CancelDuringASlowDownloadKeepsTheOldFile) {
    HttpAnswer slow = Answer(kHeader.toStdString() + std::string(20000, 'x'));
    // 20009 bytes in pieces of 200 make 101 pieces, so at 100 ms each the transfer lasts about ten
    // seconds and leaves ample time to cancel.
    slow.PieceBytes = 200;
    slow.PieceDelayMs = 100;
    FakeHttpsServer server(identity, {slow});
    Write("lang.lng", "old dictionary");
    DownloadCheck check;
    check.Header = kHeader;
    // The user presses Cancel once some bytes came.
    QTimer cancel;
    // The timer lives in the test's own thread, so it can fire only because the download processes
    // events while it waits.
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        // Waits for the speed label, which shows that the transfer is under way; a cancel before
        // that would not test a partly received file. The timer keeps ticking, so the request may
        // be repeated.
        if (!dialogs.Lines("wait label: Velocidade: ").empty()) dialogs.Wait().RequestCancel();
    });
    cancel.start(20);
    EXPECT_FALSE(web.BaixarArquivo(Url(server, "lang.lng"), QString::fromStdString(dir.File("lang.lng")), check));
    EXPECT_EQ(Read("lang.lng"), QByteArray("old dictionary"));
    EXPECT_EQ(FilesInDir(), (std::vector<std::string>{"ca.pem", "lang.lng"}));
    // A cancel is the user's own: no message.
    EXPECT_TRUE(dialogs.Lines("message").empty());
}

TEST_F(WebTest, ADownloadThatOutrunsItsLimitKeepsTheOldFile) {
    HttpAnswer slow = Answer(kHeader.toStdString() + std::string(20000, 'x'));
    // 20009 bytes in pieces of 100 make 201 pieces, about twenty seconds at 100 ms each. Bytes
    // keep arriving all the time, so it is the total limit that ends the transfer, not a silent
    // connection.
    slow.PieceBytes = 100;
    slow.PieceDelayMs = 100;
    FakeHttpsServer server(identity, {slow});
    // Must be set before the download. Unlike a cancel, running into this limit is reported with a
    // message.
    settings.WriteInteger("Web", "TotalTimeout", 1);
    Write("lang.lng", "old dictionary");
    DownloadCheck check;
    check.Header = kHeader;
    dialogs.ExpectMessage(QStringLiteral("Não foi possível baixar o arquivo "));
    EXPECT_FALSE(web.BaixarArquivo(Url(server, "lang.lng"), QString::fromStdString(dir.File("lang.lng")), check));
    EXPECT_EQ(Read("lang.lng"), QByteArray("old dictionary"));
    EXPECT_EQ(FilesInDir(), (std::vector<std::string>{"ca.pem", "lang.lng"}));
}

TEST_F(WebTest, DownloadRefusesAPlainHttpAddress) {
    dialogs.ExpectMessage(QStringLiteral("Somente endereços https:// são aceitos: http://127.0.0.1/lang.lng"));
    EXPECT_FALSE(web.BaixarArquivo(QStringLiteral("http://127.0.0.1/lang.lng"),
                                   QString::fromStdString(dir.File("lang.lng")), DownloadCheck{}));
    // The target did not exist before and must not be created by a refused call. The wait window
    // is not opened either.
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"ca.pem"});
    EXPECT_EQ(dialogs.Wait().Shows(), 0);
}

TEST_F(WebTest, PostcodeLookup) {
    // The first line is a status, followed by street, district, city and state. The street is cut
    // at the hyphen and keeps the space before it, so "Avenida Paulista - lado par" becomes
    // "Avenida Paulista " with a trailing space.
    const std::string five = "ok\nAvenida Paulista - lado par\nBela Vista\nSão Paulo\nSP\n";
    struct Case {
        const char* name;
        std::vector<HttpAnswer> answers;
        QString postcode;
        int lang = TranslationLookup::kBaseList;
        bool overwrite = true;
        bool network = true;
        // Both arrays hold street, district, city and state in that order, matching the arguments
        // of PegaCEP.
        QString prefilled[4];
        // True does not promise that a field was filled: the four-line answer returns true and
        // writes nothing.
        bool result = true;
        // An empty list means the service must not be contacted, as when every field is filled and
        // overwrite is off.
        std::vector<std::string> requests;
        QString filled[4];
    };
    // Dots and hyphens are removed before the request, so 01.310-100 is sent as 01310100.
    const std::string asked = "/cep.php?cep=01310100";
    const QString pc = QStringLiteral("01.310-100");
    // An answer whose first line is blank is asked for once more, hence two requests in that case.
    // The oversized answer has 3 + 70000 = 70003 bytes, above 65536, and is rejected as a whole
    // rather than cut.
    const Case cases[] = {
        {"five lines", {Answer(five)}, pc, 28, true, true, {}, true, {asked},
         {"Avenida Paulista ", "Bela Vista", "São Paulo", "SP"}},
        {"four lines fill nothing", {Answer("ok\nRua A - x\nCentro\nSP\n")}, pc, 28, true, true, {}, true, {asked}, {}},
        {"English in force", {Answer(five)}, pc, 18, true, true, {}, false, {}, {}},
        {"all filled without overwrite",
         {Answer(five)},
         pc,
         28,
         false,
         true,
         {"Rua", "Bairro", "Cidade", "UF"},
         false,
         {},
         {"Rua", "Bairro", "Cidade", "UF"}},
        {"only empty fields without overwrite",
         {Answer(five)},
         pc,
         28,
         false,
         true,
         {"Rua Velha", "", "", "UF"},
         true,
         {asked},
         {"Rua Velha", "Bela Vista", "São Paulo", "UF"}},
        {"empty first answer asks again",
         {Answer("\nx\n"), Answer("ok\nRua Augusta - ate 500\nConsolacao\nSao Paulo\nSP")},
         pc,
         28,
         true,
         true,
         {},
         true,
         {asked, asked},
         {"Rua Augusta ", "Consolacao", "Sao Paulo", "SP"}},
        {"no network", {Answer(five)}, pc, 28, true, false, {}, false, {}, {}},
        {"service fails", {Answer("", 500)}, pc, 28, true, true, {}, false, {asked}, {}},
        {"answer over 64 KB", {Answer("ok\n" + std::string(70000, 'a'))}, pc, 28, true, true, {}, false, {asked}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own servers, so the requests counted below belong to that case alone.
        FakeHttpsServer site(identity, {Answer("up")});
        FakeHttpsServer service(identity, c.answers);
        settings.WriteString("Web", "Site", Url(site));
        settings.WriteString("Web", "Postcode", Url(service));
        // Language and interface state are kept in the fixture between cases, so both are set
        // every time, even to their usual values.
        services.Lang().LangAtual = c.lang;
        interfaces[1].Up = c.network;
        PlainField fields[4];
        for (int i = 0; i < 4; ++i) fields[i].text = c.prefilled[i];
        std::vector<bool> button;
        // The callback gets false when the lookup starts and true when it ends. For the base list
        // this is checked in failing cases too, so that a button is not left disabled.
        EXPECT_EQ(web.PegaCEP([&](bool on) { button.push_back(on); }, c.postcode, &fields[0], &fields[1], &fields[2],
                              &fields[3], c.overwrite),
                  c.result);
        EXPECT_EQ(service.Requests(), c.requests);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(fields[i].text, c.filled[i]) << i;
        if (c.lang == TranslationLookup::kBaseList) {
            EXPECT_EQ(button, (std::vector<bool>{false, true}));
        }
    }
    // No case shows a message, not even a failed service or a missing network; the caller learns
    // of it from the result.
    EXPECT_TRUE(dialogs.Transcript().empty());
}

TEST_F(WebTest, PostcodeFallsBackToTheLibraryWhenTheServiceSaysNothing) {
    // Answers only for provider 1 and leaves lines alone for the others, so the recorded numbers
    // show the order in which providers are tried.
    struct Library : PostcodeLibrary {
        std::vector<int> providers;
        bool LoadACBrDLL() override { return true; }
        void DllGetCEP(const std::string& postcode, QStringList& lines, int provider) override {
            providers.push_back(provider);
            if (provider == 1) lines = {"ok", "Rua B - par", "Centro", "Campinas", "SP"};
        }
    } library;
    // Takes the address of a local object, so the lookup has to run while library is still in
    // scope.
    web.SetPostcodeLibrary(&library);
    FakeHttpsServer site(identity, {Answer("up")});
    // Two empty answers, because a blank reply is asked for a second time before the library gets
    // its turn.
    FakeHttpsServer service(identity, {Answer(""), Answer("")});
    settings.WriteString("Web", "Site", Url(site));
    settings.WriteString("Web", "Postcode", Url(service));
    PlainField street, district, city, state;
    // An empty callback is allowed: the lookup must work without a button to switch.
    EXPECT_TRUE(web.PegaCEP({}, QStringLiteral("13000-000"), &street, &district, &city, &state, true));
    // Providers 8 and 3 gave no lines, so the search went on to 1 and stopped there.
    EXPECT_EQ(library.providers, (std::vector<int>{8, 3, 1}));
    EXPECT_EQ(street.text, QStringLiteral("Rua B "));
    EXPECT_EQ(city.text, QStringLiteral("Campinas"));
}

TEST_F(WebTest, OpenUrlShortensShowsTheLinkAndStartsTheBrowser) {
    const QString address = QStringLiteral("https://hotel.test/reserva?a=1&b=ção");
    // The line break after the short address must be stripped: the dialog and the browser both get
    // it without one. The second answer is a failure, for the second call.
    FakeHttpsServer shortener(identity, {Answer("https://sho.rt/abc\n"), Answer("", 500)});
    settings.WriteString("Web", "Shortener", Url(shortener));

    web.OpenURL(address, true);
    // The whole address travels as one query value, so its own ?, = and & have to be escaped or
    // the shortener would see only part of it. Letters outside ASCII go as UTF-8 bytes: ç becomes
    // %C3%A7 and ã becomes %C3%A3.
    EXPECT_EQ(shortener.Requests(),
              std::vector<std::string>{"/api-create.php?url=https%3A%2F%2Fhotel.test%2Freserva%3Fa%3D1%26b%3D%C3%A7%C3%A3o"});
    // A failing shortener keeps the full address; without shortening none
    // is asked.
    web.OpenURL(address, true);
    web.OpenURL(address, false);
    // Three calls but two requests: the last one did not ask for shortening.
    EXPECT_EQ(shortener.Requests().size(), 2u);
    EXPECT_EQ(links.shown, (std::vector<QString>{QStringLiteral("https://sho.rt/abc"), address, address}));
    ASSERT_EQ(launcher.Started.size(), 3u);
    EXPECT_EQ(launcher.Started[0].Program, QStringLiteral("xdg-open"));
    EXPECT_EQ(launcher.Started[0].Arguments, QStringList{QStringLiteral("https://sho.rt/abc")});
    // The address is a single list item, so its & is not read as a shell operator.
    EXPECT_EQ(launcher.Started[2].Arguments, QStringList{address});
    EXPECT_EQ(web.AcessarLink, address);

    // Cancelled dialog: nothing starts. No browser installed: the message.
    links.answer = false;
    web.OpenURL(address, false);
    EXPECT_EQ(launcher.Started.size(), 3u);
    links.answer = true;
    // With nothing installed the browser is not found, so the dialog's consent alone does not
    // start anything and the count stays at 3.
    launcher.Installed.clear();
    dialogs.ExpectMessage(QStringLiteral("Você deve instalar um programa específico"));
    web.OpenURL(address, false);
    EXPECT_EQ(launcher.Started.size(), 3u);
}

TEST_F(WebTest, EncurtaUrlReadsAtMost2048Bytes) {
    // The first body has 15 + 5000 = 5015 characters. It is cut to 2048 and still returned, since
    // the part that was read begins like an address.
    FakeHttpsServer shortener(identity, {Answer("https://sho.rt/" + std::string(5000, 'z')), Answer("Error: bad url")});
    settings.WriteString("Web", "Shortener", Url(shortener));
    EXPECT_EQ(web.EncurtaURL(QStringLiteral("https://hotel.test/")).size(), 2048);
    EXPECT_EQ(web.EncurtaURL(QStringLiteral("https://hotel.test/")), QString());  // not an address
    settings.WriteString("Web", "Shortener", "");
    EXPECT_EQ(web.EncurtaURL(QStringLiteral("https://hotel.test/")), QString());  // off
}

TEST_F(WebTest, OpenSoftwareStartsWithAnArgumentList) {
    // The space and the semicolon must arrive unchanged inside their own items: no shell splits or
    // interprets them.
    EXPECT_TRUE(web.OpenSoftware(QStringLiteral("libreoffice"), {QStringLiteral("a b.odt"), QStringLiteral("; rm x")}));
    ASSERT_EQ(launcher.Started.size(), 1u);
    EXPECT_EQ(launcher.Started[0].Arguments, (QStringList{QStringLiteral("a b.odt"), QStringLiteral("; rm x")}));
    dialogs.ExpectMessage(QStringLiteral(
        "Você deve instalar um programa específico no seu computador para poder realizar este procedimento!"));
    // An empty program name is refused with the message above, before the launcher is told to
    // fail.
    EXPECT_FALSE(web.OpenSoftware(QString(), {}));
    launcher.StartSucceeds = false;
    EXPECT_FALSE(web.OpenSoftware(QStringLiteral("missing"), {}));
}

TEST_F(WebTest, NetworkProbes) {
    struct Case {
        const char* name;
        std::vector<NetInterface> list;
        bool present;
    };
    const Case cases[] = {
        {"loopback only", {{QStringLiteral("lo"), true, true}}, false},
        {"interface down", {{QStringLiteral("lo"), true, true}, {QStringLiteral("eth0"), false, false}}, false},
        {"interface up", {{QStringLiteral("wlan0"), true, false}}, true},
        {"none", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interfaces = c.list;
        // One interface that is up and is not a loopback is enough. The loopback alone does not
        // count, even though it is up.
        EXPECT_EQ(web.RedePresente(), c.present);
    }
    // The internet needs a configured site that answers.
    interfaces = {{QStringLiteral("eth0"), true, false}};
    EXPECT_FALSE(web.InternetAvailable());
    // The same site is asked twice and the result follows the current answer: the 503 turns the
    // second probe false, so the first success is not remembered.
    FakeHttpsServer site(identity, {Answer("up"), Answer("", 503)});
    settings.WriteString("Web", "Site", Url(site));
    EXPECT_TRUE(web.InternetAvailable());
    EXPECT_FALSE(web.InternetAvailable());
    interfaces.clear();
    EXPECT_FALSE(web.InternetAvailable());
    // Still two requests after the last probe: without a network the function returns false and
    // does not ask the site.
    EXPECT_EQ(site.Requests().size(), 2u);
}

}  // namespace
}  // namespace quarvel
