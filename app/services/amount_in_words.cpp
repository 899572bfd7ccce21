/*
 * Spells a money amount in Portuguese words. AmountInWords turns a double into whole cents and
 * passes them to CentsInWords, which writes them as fixed-width text and has HundredsInWords spell
 * each group of three digits. Working on digits of fixed position keeps floating-point error out
 * of the wording.
 */
#include "app/services/amount_in_words.h"

#include <cmath>

#include "app/services/money.h"

namespace quarvel {

namespace {

const char* const kHundreds[] = {"",           "Cem",       "Duzentos",  "Trezentos", "Quatrocentos",
                                 "Quinhentos", "Seiscentos", "Setecentos", "Oitocentos", "Novecentos"};
// Indexed by the tens digit. The entry for 1 is empty because 10 to 19 take a single word from
// kTeens.
const char* const kTens[] = {"", "", "Vinte", "Trinta", "Quarenta", "Cinquenta", "Sessenta", "Setenta", "Oitenta",
                             "Noventa"};
const char* const kTeens[] = {"Dez",    "Onze",      "Doze",      "Treze",   "Quatorze",
                              "Quinze", "Dezesseis", "Dezessete", "Dezoito", "Dezenove"};
const char* const kUnits[] = {"", "Um", "Dois", "Três", "Quatro", "Cinco", "Seis", "Sete", "Oito", "Nove"};

const QString kAnd = QStringLiteral(" e ");
const QString kComma = QStringLiteral(", ");

constexpr long long kTrillion = 1000000000000LL;

// An empty group adds neither words nor joiner, so zero groups leave no stray separators.
void AppendGroup(QString& result, const QString& words, const QString& joiner) {
    if (words.isEmpty()) return;
    if (!result.isEmpty()) result += joiner;
    result += words;
}

}  // namespace

// "115" gives "Cento e Quinze" and "342" gives "Trezentos e Quarenta e Dois".
QString HundredsInWords(const QString& group) {
    if (group.size() != 3) return QString();
    for (QChar c : group)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QString();
    const int h = group[0].digitValue();
    const int t = group[1].digitValue();
    const int u = group[2].digitValue();
    QString result = QString::fromUtf8(kHundreds[h]);
    // "Cem" is for exactly 100. Comparing as text is sound because both sides have three digits.
    if (h == 1 && group > QLatin1String("100")) result = QStringLiteral("Cento");
    if (t == 1) {
        if (!result.isEmpty()) result += kAnd;
        return result + QString::fromUtf8(kTeens[u]);
    }
    if (t > 0 && !result.isEmpty()) result += kAnd;
    if (t > 1) result += QString::fromUtf8(kTens[t]);
    if (u > 0) {
        if (!result.isEmpty()) result += kAnd;
        result += QString::fromUtf8(kUnits[u]);
    }
    return result;
}

QString CentsInWords(long long cents) {
    const bool negative = cents < 0;
    // Negated as unsigned, because the lowest long long has no positive counterpart and negating
    // it directly would overflow.
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(cents) : static_cast<unsigned long long>(cents);
    const long long whole = static_cast<long long>((magnitude / 100) % static_cast<unsigned long long>(kTrillion));
    const int centavos = static_cast<int>(magnitude % 100);
    // "GGGGGGGGGGGG,CC"
    const QString text = QStringLiteral("%1,%2").arg(whole, 12, 10, QLatin1Char('0')).arg(centavos, 2, 10, QLatin1Char('0'));
    auto group = [&](int i) { return text.mid(i * 3, 3); };
    auto number = [&](int i) { return group(i).toInt(); };

    QString result = HundredsInWords(group(0));
    if (number(0) == 1)
        result += QStringLiteral(" Bilhão");
    else if (!result.isEmpty())
        result += QStringLiteral(" Bilhões");
    QString w = HundredsInWords(group(1));
    if (!w.isEmpty()) AppendGroup(result, w + (number(1) == 1 ? QStringLiteral(" Milhão") : QStringLiteral(" Milhões")), kComma);
    w = HundredsInWords(group(2));
    if (!w.isEmpty()) AppendGroup(result, w + QStringLiteral(" Mil"), kComma);
    // 1001.00 gives "Um Mil e Um Reais", but 1001.50 gives "Um Mil, Um Reais e Cinquenta
    // Centavos": the " e " is kept for the centavos.
    AppendGroup(result, HundredsInWords(group(3)), centavos != 0 ? kComma : kAnd);
    if (text.mid(6, 6) == QLatin1String("000000"))
        result += QStringLiteral(" DE Reais");
    else if (whole == 1 && !negative)
        result += QStringLiteral(" Real");
    else
        result += QStringLiteral(" Reais");
    // Removes the " DE Reais" that the zero test above also adds when the whole part is 0.
    if (whole == 0) result.clear();
    // The comma is at index 12, so the centavos start at 13. The added zero makes a full group:
    // "05" is read as "005".
    w = HundredsInWords(QLatin1Char('0') + text.mid(13, 2));
    if (!w.isEmpty()) {
        AppendGroup(result, w + (w == QLatin1String("Um") ? QStringLiteral(" Centavo") : QStringLiteral(" Centavos")), kAnd);
    }
    if (whole == 0 && centavos == 0) return QStringLiteral("Zero");
    return result;
}

QString AmountInWords(double amount) {
    const long double magnitude = std::fabs(static_cast<long double>(amount));
    // From here on the amount times 100 comes close to the limit of long long, about 9.22e18, so
    // the digits to be dropped go before the multiplication.
    if (std::isfinite(amount) && magnitude >= 9.0e16L) {
        // So large a double is a whole number; only its lowest twelve
        // integer digits are spelled.
        const long long cents = static_cast<long long>(std::fmod(magnitude, static_cast<long double>(kTrillion))) * 100;
        return CentsInWords(amount < 0 ? -cents : cents);
    }
    return CentsInWords(RoundToCents(amount));
}

}  // namespace quarvel
