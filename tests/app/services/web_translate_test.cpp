// The web translation of a phrase on canned pages written from the page's
// markers, its text routines, the translation of a grid cell, and the
// loops against the fake HTTPS server: a reset retried at once, a time-out
// and a refused connection asking, Cancel stopping after the current cell.

#include "app/services/web_translate.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include "app/services/grid_translation.h"
#include "app/services/lang_grid.h"
#include "app/services/lang_setup.h"
#include "tests/app/services/net_desk.h"
#include "tests/support/net/fake_https_server.h"

namespace quarvel {
namespace {

using vrd::test::FakeHttpsServer;
using vrd::test::HttpAnswer;

// A page as the service writes it, holding answer in both cuts: the
// one-word form (after the first quote, from the apostrophe, quote and
// greater-than on, to the closing spans) and the several-word form.
std::string Page(const std::string& answer) {
    // The answer goes in unescaped, both between the spans and in the script's quoted text, so an
    // apostrophe in it would end that quoted text early. Entities such as &quot; pass as written
    // and are left for the translator to decode.
    return "<html><span id=\"result_box\" class=\"short_text\"><span title=\"x\" "
           "onmouseover=\"this.style.backgroundColor='#ebeff9'\" "
           "onmouseout=\"this.style.backgroundColor='#fff'\">" +
           answer + "</span></span></div></div><script>TRANSLATED_TEXT='" + answer +
           "';INPUT_TOOL_PATH='/a';TOOLS='';INPUT_TOOL_PATH='/b'</script></html>";
}

// Answers every request with the page of one answer; records the queries;
// may run something during the request (the user's Cancel).
struct CannedTranslator : Translator {
    std::string answer;
    bool on = true;
    std::vector<QString> queries;
    // Empty unless a test sets it; Fetch checks it first, since calling an empty std::function
    // throws.
    std::function<void()> during;
    bool Enabled() override { return on; }
    QByteArray Fetch(const QString& query) override {
        // Recorded before during runs, so a request that is cancelled midway still counts.
        queries.push_back(query);
        if (during) during();
        return QByteArray::fromStdString(Page(answer));
    }
};

TEST(TextRoutinesTest, CutsSearchesAndCounts) {
    EXPECT_EQ(ExtraiTextoEntre("campo 'NOME' vazio", "'", "'"), "NOME");
    // With the closing marker absent, the cut runs to the end of the text.
    EXPECT_EQ(ExtraiTextoEntre("campo 'NOME vazio", "'", "#"), "NOME vazio");
    EXPECT_EQ(ExtraiTextoEntre("", "'", "'"), "");
    EXPECT_EQ(TextoApos("chave=valor", "="), "valor");
    // A missing separator gives nothing here, while TextoAntes below gives the whole text back.
    EXPECT_EQ(TextoApos("chave", "="), "");
    // The result is capped: 300 characters follow the sign and 255 are kept.
    EXPECT_EQ(TextoApos("=" + QString(300, 'x'), "=").size(), 255);
    EXPECT_EQ(TextoAntes("chave=valor", "="), "chave");
    EXPECT_EQ(TextoAntes("chave", "="), "chave");
    // Positions count from 1 and 0 means not found. The letter a stands at 2, 4 and 6 in "banana":
    // a search from 1 finds 2, from 3 finds 4, and 7 is past the end.
    EXPECT_EQ(PosicaoApartir("a", "banana", 1), 2);
    EXPECT_EQ(PosicaoApartir("a", "banana", 3), 4);
    EXPECT_EQ(PosicaoApartir("a", "banana", 7), 0);
    // A quoted stretch is one word and a run of blanks is one gap: um, dois and "tres quatro" make
    // 3.
    EXPECT_EQ(ContaPalavras("um  dois \"tres quatro\""), 3);
    EXPECT_EQ(ContaPalavras("  "), 0);
    // A blank becomes a plus and # its hex code, while @, the dot and the parentheses pass
    // unchanged.
    EXPECT_EQ(FormEncode("# # dias ok@x.com (1)"), "%23+%23+dias+ok@x.com+(1)");
    // Escapes are made from the UTF-8 bytes, so this one letter gives two.
    EXPECT_EQ(FormEncode(QString::fromUtf8("ã")), "%C3%A3");
    // %zz is not a hex pair and stays as it is.
    EXPECT_EQ(FormDecode("a+b%41%zz"), "a bA%zz");
}

TEST(TextRoutinesTest, LetterCase) {
    struct Case {
        const char* text;
        bool upperFirst;
        bool letters;
    };
    const Case cases[] = {
        {"Gravar", true, true}, {"gravar", false, true}, {"%d dias", false, true},
        {"123", false, false},  {"Ñandu", true, true},   {"çao", false, true},  // ç is no letter here: 'a' is
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrimeiraLetraMaiuscula(QString::fromUtf8(c.text)), c.upperFirst) << c.text;
        EXPECT_EQ(ContemLetras(QString::fromUtf8(c.text)), c.letters) << c.text;
    }
    // The digit and the blank do not count against the capitals.
    EXPECT_TRUE(LetraMaiuscula("CPF 1"));
    EXPECT_FALSE(LetraMaiuscula("Cpf"));
    // The first letter is changed, not the first character: the percent sign and blank are passed
    // over. A text with no letter, as "123" below, comes back unchanged.
    EXPECT_EQ(AjustaPrimeiraLetra(true, "% save"), "% Save");
    EXPECT_EQ(AjustaPrimeiraLetra(false, "Save"), "save");
    EXPECT_EQ(AjustaPrimeiraLetra(false, QString::fromUtf8("Élan")), QString::fromUtf8("élan"));
    EXPECT_EQ(AjustaPrimeiraLetra(true, "123"), "123");
}

TEST(WebTranslationTest, PhrasesOnCannedPages) {
    struct Case {
        const char* phrase;
        std::string answer;
        const char* expected;
        const char* sent;  // the text= value, or null for no request
    };
    // "%d dias" travels as "# # dias", and the "# #" in the answer turns back into %d. "CPF" is
    // sent in lower case and its answer comes back in capitals. Otherwise the answer takes the
    // case of the phrase's first letter, so "Save all" becomes "save all" for "gravar tudo".
    // Phrases without letters return as they are and send nothing. An empty answer gives one
    // blank, not an empty text.
    const Case cases[] = {
        {"%d dias", "# # days", "%d days", "%23+%23+dias"},
        {"CPF", "cpf", "CPF", "cpf"},
        {"Gravar", "save", "Save", "Gravar"},
        {"gravar tudo", "Save all", "save all", "gravar+tudo"},
        {"100 %", "x", "100 %", nullptr},
        {"+", "x", "+", nullptr},
        {"Vazio", "", " ", "Vazio"},
        {"Café", "caf&#233;", "Café", "Caf%C3%A9"},
        {"Ele disse", "he said &quot;yes&quot; &amp; left", "He said \"yes\" & left", "Ele+disse"},
    };
    for (const Case& c : cases) {
        // A new translator for each case, so the count of queries starts at zero.
        CannedTranslator t;
        t.answer = c.answer;
        EXPECT_EQ(t.TraduzFraseWeb(QString::fromUtf8(c.phrase), "pt", "en"), QString::fromUtf8(c.expected))
            << c.phrase;
        if (c.sent == nullptr) {
            EXPECT_TRUE(t.queries.empty()) << c.phrase;
        } else {
            // ASSERT, because the next line reads the first element.
            ASSERT_EQ(t.queries.size(), 1u) << c.phrase;
            // %7C is the escaped bar between the two languages. arg() fills the lowest-numbered
            // marker, %1, and leaves %7 alone; a second chained arg() would take the escapes for
            // markers.
            EXPECT_EQ(t.queries[0], QString("translate_t?text=%1&langpair=pt%7Cen").arg(c.sent)) << c.phrase;
        }
    }
}

// A host that cannot be resolved and one that refuses the connection share a class, as the user is
// asked the same thing. A certificate that fails verification falls into Other.
TEST(WebTranslationTest, LibcurlResultsMapToTheFourClasses) {
    EXPECT_EQ(FailureClass(CURLE_OPERATION_TIMEDOUT), TranslationFailure::TimedOut);
    EXPECT_EQ(FailureClass(CURLE_COULDNT_CONNECT), TranslationFailure::Unreachable);
    EXPECT_EQ(FailureClass(CURLE_COULDNT_RESOLVE_HOST), TranslationFailure::Unreachable);
    EXPECT_EQ(FailureClass(CURLE_PARTIAL_FILE), TranslationFailure::Aborted);
    EXPECT_EQ(FailureClass(CURLE_RECV_ERROR), TranslationFailure::Reset);
    EXPECT_EQ(FailureClass(CURLE_PEER_FAILED_VERIFICATION), TranslationFailure::Other);
}

// Three Portuguese phrases (language 28) are paired by row with their English cells (language 18).
// Each test picks its translator through With: the canned one, the real one against a local
// server, or one that throws.
class GridTranslationTest : public NetDeskTest {
protected:
    TranslationLookup& lang = services.Lang();
    LangSetup& setup = services.Languages();
    CannedTranslator canned;
    RegLangTable* table = nullptr;
    std::unique_ptr<GridTranslation> cells;
    const int pt = RegLangTable::ListField(28);
    const int en = RegLangTable::ListField(18);

    void SetUp() override {
        Trust(identity.CaFile());
        lang.LangAtual = 28;
        lang.LangAtiva = true;
        lang.LangDestino = 28;
        lang.ListLangDicionario[28].Items = {"Abrir", "Gravar", "Sair"};
        // Row 1 holds one blank and the others nothing, so that both kinds of unfilled cell are
        // met.
        lang.ListLangDicionario[18].Items = {"", " ", ""};
        table = &setup.Grid();
        table->SetLanguages(28, 18);
    }
    // Replaces the previous GridTranslation, so a reference from an earlier call is no longer
    // valid.
    GridTranslation& With(Translator& t) {
        cells = std::make_unique<GridTranslation>(services, *table, t);
        return *cells;
    }
};

TEST_F(GridTranslationTest, ACellKeepsItsAcceleratorBlanksAndArrows) {
    struct Case {
        const char* phrase;
        std::string answer;
        const char* cell;
    };
    const Case cases[] = {
        {"&Gravar", "Save", "Save"},                                    // no G nor g
        {"S&air", "QUIT ALL", "QUIT &ALL"},                             // a absent, A there
        {"S&air", "Quit", "Quit"},                                      // neither
        {"&Abrir", "Open Another Archive", "Open &Another Archive"},    // the first only
        {"< Voltar", "Back", "< Back"},
        {"Avançar >", "Next", "Next >"},
        {" frases", "phrases", " phrases"},
        {"Vazio", "", " "},
    };
    GridTranslation& g = With(canned);
    for (const Case& c : cases) {
        canned.answer = c.answer;
        // Row 0 is used for every case: TraduzCelula writes over a filled cell, unlike the
        // translate-all command, which skips it.
        g.TraduzCelula(0, QString::fromUtf8(c.phrase), pt, en);
        EXPECT_EQ(table->Text(0, en), QString::fromUtf8(c.cell)) << c.phrase;
    }
}

TEST_F(GridTranslationTest, TranslateAllFillsEmptyAndBlankCellsNeverPtAndStopsOnCancel) {
    canned.answer = "done";
    GridTranslation& g = With(canned);
    table->SetText(2, en, "Quit");  // "Sair" is translated already
    // Switched on beforehand, so that the check after the run can tell it was put back.
    setup.SetRestoreEnabled(true);
    int disabled = 0;
    // Counts only the calls that disable the window; those that enable it add 0.
    g.EnableWindow = [&](bool on) { disabled += on ? 0 : 1; };
    g.TraduzTudoClick();
    EXPECT_EQ(table->Text(0, en), "Done");
    EXPECT_EQ(table->Text(1, en), "Done") << "one blank counts as empty";
    EXPECT_EQ(table->Text(2, en), "Quit");
    EXPECT_EQ(table->Text(0, pt), "Abrir");
    // Three rows, one already filled: two requests.
    EXPECT_EQ(canned.queries.size(), 2u);
    EXPECT_TRUE(setup.SaveEnabled());
    EXPECT_TRUE(setup.RestoreEnabled()) << "Restore comes back";
    EXPECT_GT(disabled, 0);
    EXPECT_FALSE(dialogs.Wait().IsOpen());

    // Cancel during the first request: that cell finishes, no other.
    table->SetText(0, en, "");
    // Text and translated mark are both cleared, so that both rows are due again and a second
    // request would show up.
    table->SetText(1, en, "");
    table->SetTraduzido(0, false);
    table->SetTraduzido(1, false);
    canned.queries.clear();
    // Stands for the user's Cancel arriving while the request is under way: the loop must finish
    // row 0 and leave row 1 empty.
    canned.during = [&] { table->KeepRunning = false; };
    g.TraduzTudoClick();
    EXPECT_EQ(canned.queries.size(), 1u);
    EXPECT_EQ(table->Text(0, en), "Done");
    EXPECT_EQ(table->Text(1, en), "");
}

TEST_F(GridTranslationTest, AResetIsRetriedAtOnceWithoutAQuestion) {
    HttpAnswer reset;
    reset.Reset = true;
    HttpAnswer ok;
    ok.Body = Page("open");
    // Answers are served in this order: the first request is reset, the second gets the page.
    FakeHttpsServer server(identity, {reset, ok});
    settings.WriteString("Web", "Translation", QString::fromStdString(server.Base()));
    WebTranslator web(services);
    GridTranslation& g = With(web);
    table->SetCurrent(0);
    g.TraduzLinhaClick();
    dialogs.Verify();
    EXPECT_EQ(table->Text(0, en), "Open");
    // The reset request counts too: one reset and one answered.
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(table->Traduzido(0));
}

TEST_F(GridTranslationTest, ATimeOutAndARefusedConnectionAsk) {
    HttpAnswer slow;
    slow.Body = Page("open");
    // The server answers one connection at a time: the retry waits for
    // the slow answer to end, well within its own limit.
    slow.DelayMs = 4500;
    HttpAnswer ok;
    ok.Body = Page("open");
    FakeHttpsServer server(identity, {slow, ok});
    // Shorter than the 4.5 s delay: the first try gives up after 3 s, the server stays busy for
    // about 1.5 s more, and the retry still gets its page within its own 3 s.
    settings.WriteInteger("Web", "TotalTimeout", 3);
    settings.WriteString("Web", "Translation", QString::fromStdString(server.Base()));
    WebTranslator web(services);
    GridTranslation& g = With(web);
    table->SetCurrent(0);
    // Yes retries the same cell, which then arrives.
    dialogs.ExpectMessage(QString::fromUtf8("Houve uma falha na conexão"), kAnswerYes);
    g.TraduzLinhaClick();
    dialogs.Verify();
    EXPECT_EQ(table->Text(0, en), "Open");

    // Nothing listens: the connection is refused; No ends silently.
    settings.WriteString("Web", "Translation", "https://127.0.0.1:1/");
    // The same WebTranslator goes on in use, so the address changed above has to take effect
    // without building a new one.
    table->SetCurrent(1);
    dialogs.ExpectMessage(QString::fromUtf8("A conexão não está acessível"), kAnswerNo);
    g.TraduzLinhaClick();
    dialogs.Verify();
    // The blank from SetUp is still there: a failed cell is not written.
    EXPECT_EQ(table->Text(1, en), " ");
    EXPECT_FALSE(table->KeepRunning);
}

TEST_F(GridTranslationTest, AnAbortAsksAndNoEndsTranslateAll) {
    struct Aborting : CannedTranslator {
        QByteArray Fetch(const QString& query) override {
            // Recorded before the throw, so the count shows the tries, not the answers.
            queries.push_back(query);
            throw TranslationFailure(TranslationFailure::Aborted, "Software caused connection abort.");
        }
    } aborting;
    GridTranslation& g = With(aborting);
    dialogs.ExpectMessage(QString::fromUtf8("A conexão foi interrompida"), kAnswerNo);
    g.TraduzTudoClick();
    dialogs.Verify();
    // All three rows are due here, so going on to the next cell after No would give more than one
    // query.
    EXPECT_EQ(aborting.queries.size(), 1u) << "No ends the whole command";
}

TEST_F(GridTranslationTest, OffWithoutAPageAndNothingIsSent) {
    // No translation address is written in this test: the translator reports itself off, and a
    // direct Fetch throws instead of returning an empty page.
    WebTranslator web(services);
    EXPECT_FALSE(web.Enabled());
    EXPECT_THROW(web.Fetch("translate_t?text=x"), TranslationFailure);
}

}  // namespace
}  // namespace quarvel
