/*
 * Translates a phrase through a web page: the phrase is masked and form-encoded into a query, the
 * page is fetched, and the translation is cut out of its markup and repaired. TraduzFraseWeb leads
 * these steps, calling Fetch for the page and CutTranslation for the text, then gives the result
 * the capitals of the original phrase. The cut works on bytes viewed as characters, and the result
 * becomes real text only after it. Failures of the fetch leave as TranslationFailure exceptions,
 * which TraduzFraseWeb lets pass. The text routines before it keep no state and can be used alone.
 */
#include "app/services/web_translate.h"

#include <curl/curl.h>

#include <array>
#include <utility>

#include "app/services/net_settings.h"
#include "app/services/net_transfer.h"
#include "app/services/services.h"
#include "app/services/text.h"
#include "platform/rtl/codepage.h"

namespace quarvel {

namespace {

// The letter sets of the case routines: vowels (with the accented ones
// Windows-1252 has) and the letters, plus Š Ž Ð Ñ Ý ð. Other accented
// characters (ç, ã, à) are not letters here.
const QString kVowels = QString::fromUtf8("AEIOUaeiouÁÂÄÉÊËÍÏÓÔÖÚÜáâäéêëíïóôöúü");
const QString kOtherLetters = QString::fromUtf8("ŠŽÐÑÝð");

bool IsLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || kVowels.contains(c) || kOtherLetters.contains(c);
}

bool IsAsciiLower(QChar c) { return c.unicode() >= 'a' && c.unicode() <= 'z'; }

// Shifts a to z alone and leaves accented characters as they are: "ação" becomes "AçãO".
// LetraMaiuscula relies on this.
QString AsciiUpper(const QString& text) {
    QString r = text;
    for (QChar& c : r)
        if (IsAsciiLower(c)) c = QChar(c.unicode() - 32);
    return r;
}

QString AsciiLower(const QString& text) {
    QString r = text;
    for (QChar& c : r)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z') c = QChar(c.unicode() + 32);
    return r;
}

// The page's bytes viewed one character per byte, and back.
QString Bytes(const QByteArray& b) { return QString::fromLatin1(b); }
// Viewed this way "é" is two characters, the bytes C3 and A9. Markers and repairs must pass
// through here as well, or they would not match the page.
QString Bytes(const char* utf8) { return QString::fromLatin1(QByteArray(utf8)); }

// Copy(s, index, count) from 1, as the cut uses it.
QString Copy(const QString& s, int index, int count) {
    // Positions count from 1: Copy("abcdef", 3, 2) is "cd". An index below 1 is raised to 1
    // without shortening count, and a negative count, as from a marker not found, gives an empty
    // string.
    if (index < 1) index = 1;
    if (count <= 0 || index > s.size()) return {};
    return s.mid(index - 1, count);
}

// The entity and byte repairs of the clean-up, in order (UTF-8 targets).
const std::pair<const char*, const char*> kEntities[] = {
    {"&#305;", "i"},  {"&#351;", "s"},  {"&#275;", "e"},   {"&#257;", "a"}, {"&#337;", "o"},  {"&#287;", "g"},
    {"&#269;", "c"},  {"&#357;", "t"},  {"&#259;", "a"},   {"&#355;", "t"}, {"&#380;", "z"},  {"&#295;", "h"},
    {"&#275;", "e"},  {"&#299;", "i"},  {"&#303;", "i"},   {"&#261;", "a"}, {"&#369;", "u"},  {"&#263;", "c"},
    {"&#363;", "u"},  {"&#279;", "e"},  {"&#371;", "u"},   {"&#345;", "r"}, {"&#328;", "n"},  {"&#266;", "c"},
    {"&#322;", "l"},  {"&#283;", "e"},  {"&#268;", "C"},   {"&#281;", "e"}, {"&#367;", "u"},  {"&#291;", "g"},
    {"&#289;", "g"},  {"&#350;", "S"},  {"&#324;", "n"},   {"&#271;", "d"}, {"&#304;", "I"},  {"&#316;", "l"},
    {"&#267;", "c"},  {"&#288;", "G"},  {"&#347;", "s"},   {"&#311;", "k"}, {"&#294;", "H"},  {"&#318;", "l"},
    {"&#302;", "I"},  {"&#379;", "z"},  {"&#377;", "z"},   {"&#273;", "d"}, {"&#378;", "z"},  {"&#347;", "s"},
    {"&#326;", "n"},  {"&#316;", "l"},  {"&#8203;", ""},   {"&#344;", "R"}, {"&#314;", "l"},  {"&#237;", "\xC3\xAD"},
    {"&#270;", "d"},  {"&#314;", "\xC3\x8D"}, {"&#317;", "L"}, {"&#539;", "t"}, {"&#537;", "s"}, {"&#325;", "N"},
    {"&#321;", "T"},  {"&#233;", "\xC3\xA9"}, {"&#353;", "s"}, {"&#538;", "t"}, {"&#462;", "a"}, {"&#250;", "\xC3\xBA"},
    {"&#375;", "y"},  {"&#373;", "w"},  {"&#382;", "z"},
    {"\\x26#39;", "'"}, {"\\x26quot;", "\""}, {"\\x3d", "="}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
    {"&amp;", "&"},   {"# #", "%d"},    {"#", "%"},
};
const std::pair<const char*, const char*> kLastRepairs[] = {
    {"\xC2\x9A", "s"}, {"\xC2\x9E", "z"}, {"\xC8\x9B", "t"}, {"\xC8\x99", "s"}, {"\xC3\xAE", "\xC3\xAE"},
    {"\xC8\x9A", "T"}, {"\\x26lt;", "<"}, {"\\x26gt;", ">"},
};

// libcurl's results and the class of failure each is for the questions of
// the machine translation; any other result is Other.
struct FailureRow {
    CURLcode Code;
    TranslationFailure::Kind Kind;
};
constexpr FailureRow kFailureClasses[] = {
    {CURLE_OPERATION_TIMEDOUT, TranslationFailure::TimedOut},     // "Connection timed out"
    {CURLE_COULDNT_CONNECT, TranslationFailure::Unreachable},     // refused: "Network is unreachable"
    {CURLE_COULDNT_RESOLVE_HOST, TranslationFailure::Unreachable},
    {CURLE_COULDNT_RESOLVE_PROXY, TranslationFailure::Unreachable},
    {CURLE_PARTIAL_FILE, TranslationFailure::Aborted},            // "Software caused connection abort."
    {CURLE_GOT_NOTHING, TranslationFailure::Aborted},
    {CURLE_SEND_ERROR, TranslationFailure::Aborted},
    {CURLE_RECV_ERROR, TranslationFailure::Reset},                // "Connection reset by peer"
};

}  // namespace

// ---- text routines

QString ExtraiTextoEntre(const QString& text, const QString& startMarker, const QString& endMarker) {
    // Runs from the first start marker to the last end marker: "a[b]c]d" between "[" and "]" gives
    // "b]c". Without an end marker it runs to the end of the text.
    if (text.isEmpty()) return {};
    const qsizetype p = text.indexOf(startMarker);
    // A missing start marker counts as position 0 of a text numbered from 1, so a marker of 3
    // characters makes the cut begin at index 2 rather than at the start.
    const qsizetype begin = p >= 0 ? p + startMarker.size() : startMarker.size() - 1;
    qsizetype end = text.lastIndexOf(endMarker);
    if (end < 0 || endMarker.isEmpty()) end = text.size();
    if (end <= begin || begin < 0) return begin < 0 ? text.left(end) : QString();
    return text.mid(begin, end - begin);
}

// Returns at most 255 characters after the first marker. A missing marker gives an empty string,
// whereas TextoAntes then gives the whole text.
QString TextoApos(const QString& text, const QString& marker) {
    const qsizetype p = text.indexOf(marker);
    if (p < 0 || marker.isEmpty()) return {};
    return text.mid(p + marker.size(), 255);
}

QString TextoAntes(const QString& text, const QString& marker) {
    const qsizetype p = text.indexOf(marker);
    return p < 0 || marker.isEmpty() ? text : text.left(p);
}

// Positions count from 1, and 0 means not found: "b" in "abcb" from 3 gives 4. A start below 1
// searches from the beginning, so a 0 from an earlier search can be passed on.
int PosicaoApartir(const QString& sought, const QString& text, int start) {
    if (sought.isEmpty()) return 0;
    const qsizetype p = text.indexOf(sought, std::max(start, 1) - 1);
    return p < 0 ? 0 : static_cast<int>(p) + 1;
}

// Words are split at blanks and control characters, but a stretch that opens with a quote counts
// as one word, blanks included: say "a b" has two. An unclosed quote runs to the end of the text.
int ContaPalavras(const QString& text) {
    int count = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && text[i].unicode() <= ' ') ++i;
        if (i >= n) break;
        ++count;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    // A doubled quote stands for a quote inside the stretch and does not end it.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        }
        while (i < n && text[i].unicode() > ' ') ++i;
    }
    return count;
}

// True when no a to z occurs, so an empty text and "123" pass as well; callers that need letters
// must ask ContemLetras.
bool LetraMaiuscula(const QString& text) { return text == AsciiUpper(text); }

bool ContemLetras(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return IsLetter(c); });
}

// The first letter decides, past digits and signs; a text without letters gives false.
bool PrimeiraLetraMaiuscula(const QString& text) {
    for (QChar c : text)
        if (IsLetter(c)) return LetraMaiuscula(QString(c));
    return false;
}

// Changes the first letter alone and skips what stands before it: "1. casa" raised becomes "1.
// Casa".
QString AjustaPrimeiraLetra(bool upper, const QString& text) {
    QString r = text;
    for (qsizetype i = 0; i < r.size(); ++i) {
        if (!IsLetter(r[i])) continue;
        const QChar c = r[i];
        // Raising touches a to z alone, while lowering also reaches accented capitals, so "É"
        // becomes "é".
        if (upper && IsAsciiLower(c)) r[i] = c.toUpper();
        if (!upper && !IsAsciiLower(c)) r[i] = c.toLower();
        return r;
    }
    return r;
}

// Works on the UTF-8 bytes, so one character can give several escapes: "é a" becomes "%C3%A9+a".
QByteArray FormEncode(const QString& text) {
    static const QByteArray kept = "@*._-$!'()";
    QByteArray out;
    for (const char ch : text.toUtf8()) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || kept.contains(ch)) {
            out += ch;
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            // The padding keeps two digits for bytes below 16: a line feed is "%0A", not "%A".
            out += QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
        }
    }
    return out;
}

QByteArray FormDecode(const QByteArray& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            // A percent sign without two hex digits after it is copied as it stands, so "100%"
            // survives, while "%41" becomes "A".
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray CutTranslation(const QByteArray& pageBytes, const QString& workText) {
    const QString page = Bytes(pageBytes);
    QString r;
    // Chooses between two places in the page by the words of the masked phrase. A lone "%d"
    // arrives as "# #", which is two words, and so takes the second branch.
    if (ContaPalavras(workText) < 2) {
        const int p = static_cast<int>(page.indexOf(QLatin1Char('"'))) + 1;
        const int a = PosicaoApartir(QStringLiteral("'\">"), page, p);
        const int b = PosicaoApartir(QStringLiteral("</span></span></div></div>"), page, a);
        // Takes what lies between the marker's apostrophe and the closing tags. With a = 10 and b
        // = 20 that is 9 characters from position 11, the first two being the marker's own quote
        // and bracket, which the next step removes. A missing closing marker makes b 0, the count
        // negative and the result empty.
        r = Copy(page, a + 1, b - 1 - a);
        r.remove(QStringLiteral("\">"));
        r.replace(QStringLiteral("% D"), QStringLiteral("DD"));
        r = Bytes(FormDecode(r.toLatin1()));
        r.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
        r.remove(QStringLiteral("</span><span title="));
        r.remove(QStringLiteral("onmouseover=\"this.style.backgroundColor='#ebeff9'\""));
        r.remove(QStringLiteral("onmouseout=\"this.style.backgroundColor='#fff'"));
    } else {
        r = ExtraiTextoEntre(page, QStringLiteral("TRANSLATED_TEXT='"), QStringLiteral("';INPUT_TOOL_PATH"));
        const qsizetype quote = r.indexOf(QLatin1Char('\''));
        r = quote < 0 ? QString() : r.left(quote);
    }
    // What the page repeats of the phrase itself.
    const QString t = Bytes(workText.trimmed().toUtf8());
    // The double mark goes first; removing the single one before it would leave a stray mark
    // behind.
    for (const QString& prefix : {QStringLiteral("??"), QStringLiteral("?"), Bytes("\xC2\xA0")})
        r.remove(prefix + QLatin1Char('"') + t + QStringLiteral("\" "));
    r.remove(QStringLiteral("??"));
    if (r.startsWith(QLatin1Char('?'))) r.remove(0, 1);
    // Quoted stretches: from a blank and quote to the next quote and blank.
    for (;;) {
        const qsizetype s = r.indexOf(QStringLiteral(" \""));
        if (s < 0) break;
        const qsizetype e = r.indexOf(QStringLiteral("\" "), s + 2);
        if (e < 0) break;
        // In casa "x" nova the stretch from the blank to the second quote goes and leaves casa
        // nova, with one blank. Each pass removes at least that stretch, so the loop ends.
        r.remove(r.mid(s, e + 1 - s));
    }
    const QString m1 = QStringLiteral("<br>\"");
    const QString m2 = QStringLiteral("\" ");
    while (r.contains(m1) && r.contains(m2)) {
        const QString y = TextoApos(TextoAntes(r, m2), m1);
        const qsizetype before = r.size();
        r.remove(m1 + y + m2);
        // Nothing is removed when the closing mark stands before the opening one, or when the text
        // between them passes the 255 characters of TextoApos; without this exit the loop would
        // not end.
        if (r.size() == before) break;
    }
    // Order matters. Numeric entities contain "#" and must go before "#" becomes "%", and "# #"
    // must turn into "%d" before that too. "&amp;" comes after "&lt;", so "&amp;lt;" ends as
    // "&lt;" and is not unescaped twice.
    for (const auto& [from, to] : kEntities) r.replace(Bytes(from), Bytes(to));
    r.replace(QStringLiteral("  "), QStringLiteral(" "));
    for (const auto& [from, to] : kLastRepairs) r.replace(Bytes(from), Bytes(to));
    // Turns the one-character-per-byte view back into the bytes it stands for, which the caller
    // reads as UTF-8.
    return r.toLatin1();
}

// ---- translation

TranslationFailure::Kind FailureClass(int curlCode) {
    for (const FailureRow& row : kFailureClasses)
        if (row.Code == curlCode) return row.Kind;
    return TranslationFailure::Other;
}

QString Translator::TraduzFraseWeb(const QString& phrase, const QString& from, const QString& to) {
    QString r;
    // These two come back unchanged, without a request.
    if (phrase == QLatin1String("+") || phrase == QLatin1String("100 %")) {
        r = phrase;
    } else {
        // A phrase in capitals is sent in small letters and raised again at the end.
        const bool allUpper = LetraMaiuscula(phrase);
        QString work = allUpper ? AsciiLower(phrase) : phrase;
        // "%d" is masked before the lone percent sign, or it would become "#d" and could not be
        // told apart: "Item %d: 5%" is sent as "Item # #: 5#". The entity repairs turn both masks
        // back.
        work.replace(QStringLiteral("%d"), QStringLiteral("# #"));
        work.replace(QLatin1Char('%'), QLatin1Char('#'));
        const QString query = QStringLiteral("translate_t?text=") + QString::fromLatin1(FormEncode(work)) +
                              QStringLiteral("&langpair=") + from + QStringLiteral("%7C") + to;
        // The cut gets the masked phrase, not the original, because that is what the page was
        // asked and may repeat.
        const QByteArray cut = CutTranslation(Fetch(query), work);
        r = FromEngine(vrd::rtl::Utf8ToAnsi(std::string_view(cut.constData(), static_cast<size_t>(cut.size()))));
        qsizetype lead = 0;
        while (lead < r.size() && r[lead] == QLatin1Char(' ')) ++lead;
        r.remove(0, lead);
        if (allUpper) r = AsciiUpper(r);
    }
    // Gives the result the capital or small first letter of the phrase: "Salvar" with "save" gives
    // "Save". Skipped when nothing changed or when either side has no letters.
    if (r != phrase && ContemLetras(r) && ContemLetras(phrase)) r = AjustaPrimeiraLetra(PrimeiraLetraMaiuscula(phrase), r);
    // The result is never empty: a page that yields nothing gives one blank, so callers must not
    // test for an empty string.
    return r.isEmpty() ? QStringLiteral(" ") : r;
}

bool WebTranslator::Enabled() { return !NetSettings::Read(services_.Config()).TranslationPage.isEmpty(); }

// Returns the body of a 200 answer or throws; an empty setting throws before any request is made.
QByteArray WebTranslator::Fetch(const QString& query) {
    const NetSettings net = NetSettings::Read(services_.Config());
    if (net.TranslationPage.isEmpty())
        throw TranslationFailure(TranslationFailure::Other, services_.Tr(Pt("A tradução pela internet está desligada.")));
    QString page = net.TranslationPage;
    // The query is appended directly, so the page must end in a slash.
    if (!page.endsWith(QLatin1Char('/'))) page += QLatin1Char('/');
    HttpGetRequest request;
    request.Url = page + query;
    request.Limits = net.Limits();
    request.CaFile = net.CaFile;
    request.MaxBytes = 4 * 1024 * 1024;
    request.UserAgent = QByteArray("Quarvel/") + services_.GetVersion().toUtf8();
    request.Accept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    TransferWatch watch;
    watch.UserInput = true;
    const HttpGetResult result = HttpGet(request, watch);
    if (!result.Ok) {
        // A request refused for not being https has no transfer failure to classify, so its curl
        // code is not consulted.
        const TranslationFailure::Kind kind =
            result.NotHttps ? TranslationFailure::Other : FailureClass(result.CurlCode);
        throw TranslationFailure(kind, result.Error);
    }
    // A completed transfer can still carry an error page: a 404 is thrown as "HTTP 404" instead of
    // being cut for a translation.
    if (result.Status != 200)
        throw TranslationFailure(TranslationFailure::Other, QStringLiteral("HTTP %1").arg(result.Status));
    return result.Body;
}

}  // namespace quarvel
