/*
 * Turns a caught exception into two texts: a translated sentence for the user and the raw message
 * for the log. The exception's type decides first; for engine and framework errors, the native
 * code, a system code parsed from the message and a few fixed English fragments then pick the
 * sentence in one if-chain, where the first match wins. The small parsers read the message by
 * regular expression, so they depend on its wording. Nothing is kept between calls but the
 * compiled patterns.
 */
#include "app/services/failure_words.h"

#include <QRegularExpression>
#include <algorithm>
#include <cerrno>

#include "app/services/text.h"
#include "app/services/translation.h"
#include "engine/core/base/exception.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/errors.h"

namespace quarvel {

namespace {

// Opens and creates of the database file (their texts carry the system's
// error code and the file).
constexpr int kOpenCodes[] = {30361, 30364};
// The file held: "is in use", the sessions file full or single-user.
constexpr int kFileHeldCodes[] = {10461, 10462, 20094};
// Table and record locks refused.
constexpr int kLockCodes[] = {10229, 20203, 20205, 20209, 20210, 20213, 20223, 20224, 20225};
// Writes refused: a read-only dataset, a file changed from outside.
constexpr int kReadOnlyCodes[] = {10032, 10069, 10077, 10106, 10107, 20196};

// N is deduced from the table passed, so a code added to a table above is searched with no count
// to update.
template <size_t N>
bool Among(int code, const int (&codes)[N]) {
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// The system's error code an engine text carries ("Error code: 16",
// "ErrorCode:13"); -1 when none.
int SystemCode(const QString& text) {
    // The optional blanks let one pattern read both spellings. Being static, it is compiled once,
    // on first use.
    static const QRegularExpression pattern(QStringLiteral("Error ?code: ?(-?\\d+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(text);
    // -1 equals none of the errno constants compared below, so a text without a code fails those
    // tests by itself.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The file an engine text names ("file:'x'", "file: 'x'", "file 'x'").
QString FileNamed(const QString& text) {
    // The name runs to the next quote: "file: 'dados.db'" gives dados.db. No match gives an empty
    // string, and the sentence is then built without a name.
    static const QRegularExpression pattern(QStringLiteral("file:? ?'([^']*)'"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The field a framework text names ("Field 'x' must have a value").
QString FieldNamed(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("Field '([^']*)' must have a value"));
    const QRegularExpressionMatch m = pattern.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString Quoted(const QString& text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

}  // namespace

QString NotWritableWords(const QString& file, TranslationLookup& lang) {
    // The blank travels with the name, so an empty file leaves no double blank: the next fragment
    // begins with its own.
    const QString ofFile = file.isEmpty() ? QString() : QLatin1Char(' ') + Quoted(file);
    return lang.Tr(Pt("O arquivo do banco de dados")) + ofFile +
           lang.Tr(Pt(" não pode ser gravado: ele está protegido contra gravação, o disco está cheio ou este "
                      "usuário do computador não tem permissão para alterá-lo. Peça ao administrador do "
                      "computador que libere a gravação do arquivo e da sua pasta."));
}

QString FieldRequiredWords(const QString& field, TranslationLookup& lang) {
    return lang.Tr(Pt("O campo ")) + Quoted(field) + lang.Tr(Pt(" precisa ser preenchido."));
}

FailureWords WordsForFailure(const std::exception& e, TranslationLookup& lang) {
    // Returning here keeps the program's own errors clear of the code rules and the support line
    // below.
    if (const auto* own = dynamic_cast<const AppError*>(&e)) return {own->Text(lang), QString()};
    const auto* engine = dynamic_cast<const vrd::EVRDException*>(&e);
    const bool framework = dynamic_cast<const vrd::rtl::Exception*>(&e) != nullptr;
    const QString detail = FromEngine(e.what());
    if (engine == nullptr && !framework) return {detail, QString()};

    // 0 stands for no native code: it is in none of the tables and adds no support line, so a
    // framework error that is not an engine one is sorted by its text alone.
    const int native = engine != nullptr ? engine->NativeError : 0;
    const int system = SystemCode(detail);
    const QString file = FileNamed(detail);
    const QString ofFile = file.isEmpty() ? QString() : QLatin1Char(' ') + Quoted(file);
    const bool opening = Among(native, kOpenCodes);
    QString shown;
    // The system code counts only together with an open code. With native 30364 and "Error code:
    // 16", opening is true and 16 is EBUSY on Linux, so the file counts as held; with 13 (EACCES)
    // the same failure falls to the not-writable branch.
    if ((opening && (system == EBUSY || system == EAGAIN || system == EWOULDBLOCK)) || Among(native, kFileHeldCodes)) {
        shown = lang.Tr(Pt("Outro computador, ou outra cópia deste programa, está usando o banco de dados")) + ofFile +
                lang.Tr(Pt(" neste momento. Feche o programa nos outros computadores e tente de novo."));
    } else if (Among(native, kLockCodes)) {
        shown = lang.Tr(Pt("Estes dados estão sendo alterados em outro computador neste momento. Aguarde um instante "
                           "e tente de novo."));
    } else if ((opening && (system == EACCES || system == EPERM || system == EROFS)) ||
               ContainsText(e.what(), "Cannot Write to file") || ContainsText(e.what(), "read-only dataset") ||
               Among(native, kReadOnlyCodes)) {
        // A text fragment or a native code from the table is enough to come here; only the system
        // codes need an open code beside them.
        shown = NotWritableWords(file, lang);
    } else if ((opening && system == ENOENT) || ContainsText(e.what(), "does not exist")) {
        shown = lang.Tr(Pt("O arquivo do banco de dados")) + ofFile +
                lang.Tr(Pt(" não foi encontrado. Verifique se o disco ou a pasta de rede onde ele fica está "
                           "acessível."));
    } else if (const QString field = FieldNamed(detail); !field.isEmpty()) {
        shown = FieldRequiredWords(field, lang);
    } else {
        shown = lang.Tr(Pt("Ocorreu uma falha no banco de dados. Se ela se repetir, use \"Verificar e Reparar o Banco "
                           "de Dados\" no menu \"Utilitários\"."));
    }
    // Added to whichever sentence was chosen, after an empty line, so support gets the number even
    // when the words are general.
    if (native != 0) shown += QStringLiteral("\r\r") + lang.Tr(Pt("Código para o suporte: ")) + QString::number(native);
    return {shown, detail};
}

}  // namespace quarvel
