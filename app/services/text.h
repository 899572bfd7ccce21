#pragma once
// Text of the application.
//
// Every Portuguese phrase the program shows is written once, in the source,
// wrapped in the marker Pt (a UTF-8 literal). A Phrase is not a QString: it becomes one only
// through the translation lookup (TranslationLookup::Tr, CadastraLang), so
// a marked phrase cannot reach a window untranslated. A test scans the
// sources for the marker and checks that translations/en.csv names each
// phrase. One marker holds one phrase, written in one place.
//
// Text is QString inside the application. The engine's text (SQL, values,
// passwords, its messages) is Windows-1252: ToEngine and FromEngine cross
// that edge. File names go to the engine as the file system's bytes
// (UTF-8), so a folder with accents still opens.
//
// AppError is the application's own failure: no native code, only a
// message made of phrases (translated when shown) and values (shown as
// they are).

#include <QString>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

// A marked Portuguese phrase, UTF-8.
struct Phrase {
    const char* Utf8;
    QString Base() const { return QString::fromUtf8(Utf8); }
};

// The one marker of Portuguese literals.
constexpr Phrase Pt(const char* utf8) { return Phrase{utf8}; }

std::string ToEngine(const QString& text);
QString FromEngine(std::string_view text);
std::string ToEngineFileName(const QString& path);
QString FromEngineFileName(std::string_view path);

// Whether text contains what, letter case ignored (the engine's messages
// are recognised this way).
bool ContainsText(std::string_view text, std::string_view what);

class TranslationLookup;

// One piece of a message: a phrase to translate or a value.
struct MessagePart {
    MessagePart(Phrase phrase) : Text(phrase.Base()), IsPhrase(true) {}  // NOLINT(runtime/explicit)
    MessagePart(QString value) : Text(std::move(value)) {}                // NOLINT(runtime/explicit)
    QString Text;
    bool IsPhrase = false;
};

class AppError : public std::exception {
public:
    AppError(std::initializer_list<MessagePart> parts);
    // The phrases translated, the values as they are, joined.
    QString Text(TranslationLookup& lang) const;
    // The base-language text (UTF-8), for logs and what().
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    std::vector<MessagePart> parts_;
    std::string utf8_;
};

}  // namespace quarvel
