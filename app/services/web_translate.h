#pragma once
// The web translation of one phrase (TraduzFraseWeb) and the small text
// routines it uses.
//
// A phrase is sent to the translation page the settings name
// ("Web"/"Translation"; empty: the feature is off and nothing is sent),
// the translation is cut out of the HTML answer by the page's fixed
// markers, cleaned of the markup and escapes the page leaves, turned from
// UTF-8 into Windows-1252, and given the letter case of the phrase. The
// request names this program as its client, https only, bounded in time
// (net_transfer.h).
//
// A failed request raises TranslationFailure with its class, taken from
// libcurl's result by the table kFailureClasses in web_translate.cpp.

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace quarvel {

class Services;

// ---- text routines

// The characters after the first startMarker up to the last endMarker
// (the end of the text without one; without startMarker the copy begins
// at the position its length gives). Empty for an empty text.
QString ExtraiTextoEntre(const QString& text, const QString& startMarker, const QString& endMarker);
// After the first marker, at most 255 characters; empty without one.
QString TextoApos(const QString& text, const QString& marker);
// Before the first marker; the whole text without one.
QString TextoAntes(const QString& text, const QString& marker);
// The first position (from 1) at or after start where sought occurs; 0
// when none.
int PosicaoApartir(const QString& sought, const QString& text, int start);
// The entries of the text as a blank-delimited list (runs of blanks
// separate, double quotes group).
int ContaPalavras(const QString& text);
// The text equals its ASCII upper case.
bool LetraMaiuscula(const QString& text);
// The first letter is upper case (false without letters).
bool PrimeiraLetraMaiuscula(const QString& text);
bool ContemLetras(const QString& text);
// The first letter put in upper case (upper) or lower case.
QString AjustaPrimeiraLetra(bool upper, const QString& text);

// The form encoding of the request: letters, digits and @*._-$!'() kept, a
// blank as "+", every other byte of the UTF-8 text as %XX.
QByteArray FormEncode(const QString& text);
// "+" as a blank, %XX as that byte.
QByteArray FormDecode(const QByteArray& text);

// The translation cut out of a page for a work text (steps of the page's
// markers, one word or several, then the clean-up), as UTF-8 bytes before
// the code page and the letter case.
QByteArray CutTranslation(const QByteArray& page, const QString& workText);

// ---- the translation of a phrase

class TranslationFailure : public std::runtime_error {
public:
    enum Kind { TimedOut, Unreachable, Aborted, Reset, Other };
    TranslationFailure(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), FailureKind(kind) {}
    Kind FailureKind;
};

// Which class a libcurl result falls in.
TranslationFailure::Kind FailureClass(int curlCode);

class Translator {
public:
    virtual ~Translator() = default;
    // Whether the feature is on (a page is configured).
    virtual bool Enabled() = 0;
    // The page's answer for the request (UTF-8 bytes); raises
    // TranslationFailure.
    virtual QByteArray Fetch(const QString& query) = 0;

    // TraduzFraseWeb: never empty (one blank when the page yields nothing).
    // "+" and "100 %" make no request.
    QString TraduzFraseWeb(const QString& phrase, const QString& from, const QString& to);
};

// Over the network layer.
class WebTranslator : public Translator {
public:
    explicit WebTranslator(Services& services) : services_(services) {}
    bool Enabled() override;
    QByteArray Fetch(const QString& query) override;

private:
    Services& services_;
};

}  // namespace quarvel
