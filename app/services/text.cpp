/*
 * Converts text between Qt strings and the engine's byte strings, and builds error messages from
 * parts. Ordinary text goes through the engine's ANSI code page, while file names use Qt's file
 * name encoding, so the two pairs of functions must not be mixed.
 */
#include "app/services/text.h"

#include <QFile>

#include "app/services/translation.h"
#include "platform/rtl/codepage.h"

namespace quarvel {

std::string ToEngine(const QString& text) {
    return vrd::rtl::WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                    static_cast<size_t>(text.size())));
}

QString FromEngine(std::string_view text) {
    const std::u16string wide = vrd::rtl::AnsiToWide(text);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string ToEngineFileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromEngineFileName(std::string_view path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

bool ContainsText(std::string_view text, std::string_view what) {
    if (what.empty()) return true;
    // Folds only A to Z, so accented letters must match byte for byte.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    // Written as a sum because text.size() - what.size() would wrap around when what is the longer
    // one.
    for (size_t i = 0; i + what.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < what.size() && lower(text[i + k]) == lower(what[k])) ++k;
        if (k == what.size()) return true;
    }
    return false;
}

// utf8_ holds the untranslated text; the parts are kept so that Text can translate the phrases
// later, in the language then in force.
AppError::AppError(std::initializer_list<MessagePart> parts) : parts_(parts) {
    QString text;
    for (const MessagePart& p : parts_) text += p.Text;
    utf8_ = text.toStdString();
}

QString AppError::Text(TranslationLookup& lang) const {
    QString text;
    for (const MessagePart& p : parts_) text += p.IsPhrase ? lang.CadastraLang(p.Text, lang.LangBase, lang.LangAtiva) : p.Text;
    return text;
}

}  // namespace quarvel
