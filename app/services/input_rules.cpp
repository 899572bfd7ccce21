/*
 * Holds the computations behind the input dialogs as free functions that touch no window: pixel
 * layout from the font's size, conversion of edit masks, and the checks on what was typed. The
 * checks return the message to show, and an empty string means accepted. An unsupported mask is
 * raised as an error instead, before any of it is returned. The functions that take a
 * TranslationLookup pointer accept null and then use the base text.
 */
#include "app/services/input_rules.h"

#include "app/services/text.h"
#include "app/services/translation.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/date_time.h"

namespace quarvel {

static QString Tr(TranslationLookup* lang, Phrase p) { return lang != nullptr ? lang->Tr(p) : p.Base(); }

// The product is taken in 64 bits so that it cannot overflow. Half the divisor is added away from
// zero before the truncating division, so halves round outwards: 5 * 1 / 2 gives 3 and -5 * 1 / 2
// gives -3. A zero denominator returns -1.
int MulDiv(int n, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const long long product = static_cast<long long>(n) * numerator;
    const long long half = (denominator > 0 ? denominator : -denominator) / 2;
    const long long rounded = product >= 0 ? product + half : product - half;
    return static_cast<int>(rounded / denominator);
}

// The width is truncated, not rounded: an extent of 390 gives 7.
AverageChar TamanhoMedioCaractere(int extentWidth, int extentHeight) { return {extentWidth / 52, extentHeight}; }

// The units are balanced: margins of 8 beside the 164-wide edit make 180, and the two buttons
// leave 38 on either side with 4 between them. At a character width of 7, OK starts at 67 and is
// 88 wide, and Cancel starts at 161.
InputBoxLayout LayOutInputBox(AverageChar c) {
    InputBoxLayout l;
    l.ClientWidth = MulDiv(180, c.Width, 4);
    l.ClientHeight = MulDiv(63, c.Height, 8);
    l.LabelLeft = MulDiv(8, c.Width, 4);
    l.LabelTop = MulDiv(8, c.Height, 8);
    l.EditTop = MulDiv(19, c.Height, 8);
    l.EditWidth = MulDiv(164, c.Width, 4);
    l.ButtonWidth = MulDiv(50, c.Width, 4);
    l.ButtonHeight = MulDiv(14, c.Height, 8);
    l.ButtonTop = MulDiv(41, c.Height, 8);
    l.OKLeft = MulDiv(38, c.Width, 4);
    l.CancelLeft = MulDiv(92, c.Width, 4);
    return l;
}

// With "/" as the date separator, "00/00/0000;1;_" becomes "99/99/9999;_".
QString EditMaskToQt(const QString& mask) {
    if (mask.isEmpty()) return QString();
    QString body = mask;
    if (const qsizetype tail = mask.indexOf(QLatin1Char(';')); tail >= 0) {
        // The tail must match exactly; it is cut off here and its blank character is written back
        // in Qt's form at the end.
        if (mask.mid(tail) != QLatin1String(";1;_"))
            throw AppError({Pt("A máscara de edição não é suportada: "), mask});
        body = mask.left(tail);
    }
    // Qt's mask characters, which a literal must escape.
    static const QString kQtSpecial = QStringLiteral("AaNnXx90DdHhBb#><!\\;[]{}");
    auto Escaped = [](QChar c) { return kQtSpecial.contains(c) ? QStringLiteral("\\") + c : QString(c); };
    QString qt;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        switch (c.unicode()) {
            // The two digits swap meaning: in Qt's masks "9" is a required digit and "0" an
            // optional one.
            case '0': qt += QLatin1Char('9'); break;
            case '9': qt += QLatin1Char('0'); break;
            case 'L': qt += QLatin1Char('A'); break;
            case 'l': qt += QLatin1Char('a'); break;
            case 'A': qt += QLatin1Char('N'); break;
            case 'a': qt += QLatin1Char('n'); break;
            case '\\':
                // The increment consumes the escaped character, so the loop does not read it again
                // as a mask character. A backslash with nothing after it is refused.
                if (++i >= body.size()) throw AppError({Pt("A máscara de edição não é suportada: "), mask});
                qt += QLatin1Char('\\');
                qt += body[i];
                break;
            case '/':
                // The separator is read from the settings at each call, and escaped in case it is
                // one of Qt's mask characters.
                qt += Escaped(QLatin1Char(vrd::rtl::FormatSettings().DateSeparator));
                break;
            case ':':
                qt += Escaped(QLatin1Char(vrd::rtl::FormatSettings().TimeSeparator));
                break;
            case '#': case 'C': case 'c': case '>': case '<': case '!': case '_':
                throw AppError({Pt("A máscara de edição não é suportada: "), mask});
            default:
                // Literals that mean something only to Qt are escaped here: "D" becomes "\D".
                qt += Escaped(c);
        }
    }
    return qt + QStringLiteral(";_");
}

QString DateTimeText(const QDateTime& value) {
    const QDate d = value.date();
    const QTime t = value.time();
    // Date and time are encoded apart and added into one value. The input should be a valid date
    // and time, as its parts are cast to unsigned without a check.
    const vrd::rtl::TDateTime dt =
        vrd::rtl::EncodeDate(static_cast<uint16_t>(d.year()), static_cast<uint16_t>(d.month()),
                             static_cast<uint16_t>(d.day())) +
        vrd::rtl::EncodeTime(static_cast<uint16_t>(t.hour()), static_cast<uint16_t>(t.minute()),
                             static_cast<uint16_t>(t.second()), static_cast<uint16_t>(t.msec()));
    return FromEngine(vrd::rtl::DateTimeToStr(dt));
}

QString EndDateRefusal(TranslationLookup* lang, const QDateTime& start, const QDateTime& end) {
    // The time of day counts too: an end on the same day but at an earlier hour is refused.
    if (!(end < start)) return QString();
    return Tr(lang, Pt("A data final tem que ser posterior a data inicial ")) + QLatin1Char('\'') +
           DateTimeText(start) + QStringLiteral("'!");
}

QString NewPasswordRefusal(TranslationLookup* lang, const QString& password, const QString& confirmation,
                           int minLength) {
    // Length is tested first, so a short password that also differs from its confirmation gets the
    // length message.
    if (password.size() < minLength)
        return Tr(lang, Pt("A nova senha deve ter pelo menos ")) + QString::number(minLength) +
               Tr(lang, Pt(" caracteres."));
    if (password != confirmation) return Tr(lang, Pt("A nova senha e a confirmação não são iguais."));
    return QString();
}

}  // namespace quarvel

namespace quarvel {

QString DateRangeCaption(TranslationLookup* lang, bool startDate) {
    // Each caption is one whole phrase, so a translation need not follow the Portuguese word
    // order.
    return startDate ? Tr(lang, Pt("Intervalo de datas (Data Inicial)")) : Tr(lang, Pt("Intervalo de datas (Data Final)"));
}

QString DateRangeHint(TranslationLookup* lang, bool startDate) {
    return startDate ? Tr(lang, Pt("Define a data selecionada como data inicial"))
                     : Tr(lang, Pt("Define a data selecionada como data final"));
}

}  // namespace quarvel
