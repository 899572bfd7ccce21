/*
 * Keeps the chosen currency symbol, its position and the date format, and pushes them as pattern
 * strings into the registered holders. Start-up puts the regional settings in place first, then
 * reads the stored values and applies them; a later change is written to the settings, copied to
 * the public members, pushed to the holders and followed by the board's reload. FormataMoeda
 * builds its text from whole cents, without going through a pattern. Holders are kept as plain
 * pointers, so each must unregister before it is destroyed.
 */
#include "app/services/display_formats.h"

#include <algorithm>
#include <string>

#include "app/services/money.h"
#include "app/services/settings.h"
#include "app/services/text.h"
#include "platform/rtl/date_text.h"

namespace quarvel {

namespace {

const QString kConfig = QStringLiteral("Config");

// Whole cents as the pattern "###,###,##0.00" writes them, without parsing
// it for every amount (the board words hundreds of amounts per reload): a
// minus for a negative amount, the whole part (at least "0") with the
// thousands separator between groups of three, the decimal separator and
// two decimals.
std::string MoneyDigits(long long cents, const vrd::rtl::TFormatSettings& settings) {
    // Negating in unsigned arithmetic keeps the lowest long long in range; -cents would overflow
    // for it.
    const unsigned long long magnitude =
        cents < 0 ? 0ULL - static_cast<unsigned long long>(cents) : static_cast<unsigned long long>(cents);
    const std::string whole = std::to_string(magnitude / 100);
    std::string out;
    // The 4 spare characters cover the sign, the decimal separator and the two decimals.
    out.reserve(whole.size() + whole.size() / 3 + 4);
    if (cents < 0) out += '-';
    for (size_t i = 0; i < whole.size(); ++i) {
        out += whole[i];
        const size_t left = whole.size() - 1 - i;
        // left counts the digits still to come: in "1234567" it is 6 after the 1 and 3 after the
        // 4, giving "1.234.567" with '.' as separator.
        if (left > 0 && left % 3 == 0) out += settings.ThousandSeparator;
    }
    out += settings.DecimalSeparator;
    // Tens and units are written separately so that 5 cents come out as "05".
    out += static_cast<char>('0' + magnitude % 100 / 10);
    out += static_cast<char>('0' + magnitude % 10);
    return out;
}

bool ExemptEditor(const QString& name) {
    static const QStringList kExempt = {"EditValor117", "EditValor118", "EditValor119", "EditValor120",
                                        "EditValor121"};
    return kExempt.contains(name);
}

}  // namespace

RegionalSettings ProgramRegionalSettings() {
    RegionalSettings r;
    r.Format.CurrencyDecimals = 2;
    r.Format.DateSeparator = '/';
    r.Format.ThousandSeparator = '.';
    r.Format.TimeSeparator = ':';
    r.Format.TimeAMString = "AM";
    r.Format.TimePMString = "PM";
    r.Format.CurrencyFormat = 0;  // "R$1"
    r.Format.NegCurrFormat = 0;   // "(R$1)"
    r.ListSeparator = ';';
    return r;
}

DisplayFormats::DisplayFormats(Settings& settings) : settings_(settings) {}

DisplayFormats::~DisplayFormats() = default;

const QStringList& DisplayFormats::DateFormatChoices() {
    static const QStringList kChoices = {
        "dd/MM/yyyy", "yyyy/M/dd", "yyyy/M/d",   "M/dd/yyyy", "dd/M/yyyy", "M/d/yyyy",  "M/dd/yy",
        "d/M/yyyy",   "dd/MM/yy",  "dd/M/yy",    "yy/MM/dd",  "dd-MM-yyyy", "yyyy-MM-dd", "yyyy-M-d",
        "M-dd-yyyy",  "dd-M-yyyy", "M-d-yyyy",   "M-dd-yy",   "d-M-yyyy",  "dd-MM-yy",  "dd-M-yy",
        "yy-MM-dd",   "dd.MM.yyyy", "yyyy.MM.dd", "yyyy.M.d",  "M.dd.yyyy", "dd.M.yyyy", "M.d.yyyy",
        "M.dd.yy",    "d.M.yyyy",  "dd.M.yy",    "dd.M.yy",   "yy.MM.dd"};
    return kChoices;
}

const QStringList& DisplayFormats::CurrencySymbolChoices() {
    static const QStringList kChoices = {
        "$",   "€",  "¥",  "£",  "£",   "Q",  "L",  "¢",  "Ø",  "R$", "Mex$", "$MN", "Kc", "US$",
        "C$",  "NZ$", "A$", "HK$", "Bs", "Rp", "CFA", "Fr", "Kz", "kr", "zl",  "Ft",  "COP", "AZB"};
    return kChoices;
}

QString DisplayFormats::MoneyFormat(const QString& symbol, int position) {
    return position != 0 ? QStringLiteral(",0.00 ") + symbol : symbol + QStringLiteral(" ,0.00");
}

QString DisplayFormats::RegionalCurrencySymbol() { return FromEngine(vrd::rtl::FormatSettings().CurrencyString); }

bool DisplayFormats::IsNonMoneyFormat(const QString& format) {
    return format == QLatin1String(",0.000") || format == QLatin1String(",0.00 %") ||
           format == QLatin1String("##0.00 %") || format == QLatin1String("##0.0000");
}

void DisplayFormats::Register(FormatHolder& holder) {
    // A repeated registration is ignored, so one Unregister is enough and no holder is visited
    // twice.
    if (std::find(holders_.begin(), holders_.end(), &holder) == holders_.end()) holders_.push_back(&holder);
}

void DisplayFormats::Unregister(FormatHolder& holder) {
    holders_.erase(std::remove(holders_.begin(), holders_.end(), &holder), holders_.end());
}

void DisplayFormats::ApplyMoneyFormats(const QString& format) {
    // Calls on a holder must not register or unregister any: that changes holders_ and can
    // invalidate this loop's iterators.
    for (FormatHolder* h : holders_) {
        const FormatHolder::Kind kind = h->HolderKind();
        if (kind != FormatHolder::Kind::MoneyEditor && kind != FormatHolder::Kind::CurrencyField) continue;
        const QString current = h->DisplayFormat();
        // The format shown now decides, so a holder switched to a percentage format is passed over
        // until it is given another.
        if (IsNonMoneyFormat(current)) continue;
        if (kind == FormatHolder::Kind::MoneyEditor && ExemptEditor(h->HolderName())) continue;
        // An explicit format wins, then the configured position: with "US$" and "1" the holder
        // gets ",0.00 US$".
        if (!format.isEmpty())
            h->SetDisplayFormat(format);
        else if (!CurrencyPosic.isEmpty())
            h->SetDisplayFormat(MoneyFormat(CurrencySimbol, CurrencyPosic != QLatin1String("0") ? 1 : 0));
        else if (current == QLatin1String("R$ ,0.00"))
            h->SetDisplayFormat(RegionalCurrencySymbol() + QStringLiteral(" ,0.00"));
    }
}

void DisplayFormats::ApplyDateFormats(const QString& format) {
    for (FormatHolder* h : holders_) {
        QString wanted;
        switch (h->HolderKind()) {
            case FormatHolder::Kind::DateField:
            case FormatHolder::Kind::ReportDate:
                wanted = format;
                break;
            case FormatHolder::Kind::ReportDateTime:
                wanted = format + QStringLiteral(" hh:mm:ss");
                break;
            default:
                continue;
        }
        if (h->DisplayFormat() != wanted) h->SetDisplayFormat(wanted);
    }
}

QString DisplayFormats::FormataMoeda(double value) const {
    // The symbol is put beside the number rather than into the pattern, so
    // that a symbol holding pattern characters shows as typed.
    // The sign stays in front, as the pattern would put it.
    QString amount = FromEngine(MoneyDigits(RoundToCents(value), vrd::rtl::FormatSettings()));
    QString sign;
    // The sign is split off before the symbol goes on: -1234.5 gives "-1.234,50" and ends as
    // "-R$1.234,50" with "R$" in front.
    if (amount.startsWith(QLatin1Char('-'))) sign = amount.left(1), amount.remove(0, 1);
    if (CurrencySimbol.isEmpty()) return sign + RegionalCurrencySymbol() + amount;
    if (CurrencyPosic != QLatin1String("0")) return sign + amount + CurrencySimbol;
    return sign + CurrencySimbol + amount;
}

QString DisplayFormats::FormatDate(const QString& format, double dateTime) {
    return FromEngine(vrd::rtl::FormatDateTime(ToEngine(format), dateTime));
}

void DisplayFormats::LimpaInfoQuartos() {
    if (OnBoardReload) OnBoardReload();
}

void DisplayFormats::InicialConfigLocale() {
    // Settings already in place are kept, so names given earlier through SetDateNames survive this
    // step. It comes first because ApplyMoneyFormats may need the regional symbol.
    if (!regional_) regional_.emplace(ProgramRegionalSettings().Format);
    CurrencySimbol = settings_.ReadString(kConfig, QStringLiteral("CurrencySimbol"));
    CurrencyPosic = settings_.ReadString(kConfig, QStringLiteral("CurrencyPosic"));
    ApplyMoneyFormats(QString());
    DateFormat = settings_.ReadString(kConfig, QStringLiteral("DateFormat"));
    ApplyDateFormats(DateFormat);
    // The fallback reaches only the member; the holders have just received the stored text as
    // read, even when empty.
    if (DateFormat.isEmpty()) DateFormat = QStringLiteral("dd/MM/yyyy");
}

void DisplayFormats::SetDateNames(const QStringList& months, const QStringList& days,
                                  const QString& longDateFormat) {
    // The copy is taken before regional_ is reset, so the settings in force, separators included,
    // carry over and only the names and the long date format change.
    vrd::rtl::TFormatSettings format = vrd::rtl::FormatSettings();
    // Missing names leave the old ones in place, and surplus names are ignored.
    for (size_t i = 0; i < format.LongMonthNames.size() && i < static_cast<size_t>(months.size()); ++i) {
        const QString& name = months[static_cast<qsizetype>(i)];
        format.LongMonthNames[i] = ToEngine(name);
        format.ShortMonthNames[i] = ToEngine(name.left(3));
    }
    for (size_t i = 0; i < format.LongDayNames.size() && i < static_cast<size_t>(days.size()); ++i) {
        const QString& name = days[static_cast<qsizetype>(i)];
        format.LongDayNames[i] = ToEngine(name);
        // Cutting the QString rather than its converted text counts characters, not bytes:
        // "sábado" gives "sáb".
        format.ShortDayNames[i] = ToEngine(name.left(3));
    }
    format.LongDateFormat = ToEngine(longDateFormat);
    // The old scope is ended before the new one begins, so the two never overlap.
    regional_.reset();
    regional_.emplace(format);
}

void DisplayFormats::StoreDateFormat(const QString& format) {
    settings_.WriteString(kConfig, QStringLiteral("DateFormat"), format);
    DateFormat = format;
    ApplyDateFormats(format);
    // The reload comes last, so a board that reads DateFormat finds the new value.
    LimpaInfoQuartos();
}

void DisplayFormats::StoreCurrency(const QString& symbol, int position) {
    // MoneyFormat never gives an empty string, so ApplyMoneyFormats takes its explicit branch and
    // reaches the money holders whatever amount format they showed, save the exempt ones.
    const QString format = MoneyFormat(symbol, position);
    const QString posic = QString::number(position);
    settings_.WriteString(kConfig, QStringLiteral("CurrencySimbol"), symbol);
    settings_.WriteString(kConfig, QStringLiteral("CurrencyPosic"), posic);
    CurrencySimbol = symbol;
    CurrencyPosic = posic;
    ApplyMoneyFormats(format);
    LimpaInfoQuartos();
}

}  // namespace quarvel
