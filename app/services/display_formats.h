#pragma once
// How money and dates are shown: the user's currency symbol and its
// position, the date format, and the holders of display formats they are
// applied to (money editors, currency fields, date fields, the date texts
// of reports), which the screens and the data model register as they come.
//
//   money format   symbol before: symbol + " ,0.00"; after: ",0.00 " +
//                  symbol. The formats ",0.000", ",0.00 %", "##0.00 %"
//                  and "##0.0000" mark quantities, percentages and rates:
//                  never touched, and neither are the editors
//                  "EditValor117" to "EditValor121".
//   ApplyMoney     an explicit format goes to every money holder; without
//   Formats        one, the configured symbol and position; without a
//                  position, only a holder showing "R$ ,0.00" changes, to
//                  the regional symbol + " ,0.00".
//   ApplyDate      date fields and report date texts take the format,
//   Formats        report date-and-time texts the format + " hh:mm:ss".
//   FormataMoeda   an amount with the symbol and no blank ("R$1.234,50",
//                  "1.234,50US$"); the regional symbol when none is set.
//
// The values live in the settings, section "Config": "CurrencySimbol",
// "CurrencyPosic" ("0" before, "1" after, empty for none chosen),
// "DateFormat". The start-up (InicialConfigLocale) reads and applies them;
// the settings window (StoreCurrency, StoreDateFormat) stores, applies and
// has the reception board rebuilt in full.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "platform/rtl/format_settings.h"

namespace quarvel {

class Settings;

// The program's regional settings, set at start-up: the platform's
// defaults (separators, date and time forms, two currency decimals) with
// the currency before the amount without a blank ("R$1") and negative
// amounts in parentheses ("(R$1)"), and ";" between list items.
struct RegionalSettings {
    vrd::rtl::TFormatSettings Format;
    char ListSeparator = ';';
};
RegionalSettings ProgramRegionalSettings();

// Something that shows values by a display format.
class FormatHolder {
public:
    enum class Kind { MoneyEditor, CurrencyField, DateField, ReportDate, ReportDateTime };
    virtual ~FormatHolder() = default;
    virtual Kind HolderKind() const = 0;
    virtual QString HolderName() const = 0;
    virtual QString DisplayFormat() const = 0;
    virtual void SetDisplayFormat(const QString& format) = 0;
};

class DisplayFormats {
public:
    explicit DisplayFormats(Settings& settings);
    ~DisplayFormats();
    DisplayFormats(const DisplayFormats&) = delete;
    DisplayFormats& operator=(const DisplayFormats&) = delete;

    // The date formats the settings window offers (33, "dd.M.yy" twice) and
    // the currency symbols (28, "£" twice).
    static const QStringList& DateFormatChoices();
    static const QStringList& CurrencySymbolChoices();
    // The money format of a symbol at a position (0 before, else after).
    static QString MoneyFormat(const QString& symbol, int position);
    // The regional currency symbol ("R$").
    static QString RegionalCurrencySymbol();
    // Whether a format marks a value that is not money.
    static bool IsNonMoneyFormat(const QString& format);

    QString CurrencySimbol;
    QString CurrencyPosic;
    QString DateFormat = QStringLiteral("dd/MM/yyyy");

    // Holders register while they exist.
    void Register(FormatHolder& holder);
    void Unregister(FormatHolder& holder);

    void ApplyMoneyFormats(const QString& format);
    void ApplyDateFormats(const QString& format);
    QString FormataMoeda(double value) const;
    // Today (or any date-time) in a date format: the settings window's
    // example.
    static QString FormatDate(const QString& format, double dateTime);

    // The reception board reloads everything (its hook, set by the board).
    void LimpaInfoQuartos();
    std::function<void()> OnBoardReload;

    // The start-up's locale step: the program's regional settings, then
    // the three values read and applied.
    void InicialConfigLocale();
    // The month and day names (Sunday first) and the long date format of
    // the program's regional settings, on this (the user-interface)
    // thread; each short name is the first three characters of its long
    // name.
    void SetDateNames(const QStringList& months, const QStringList& days, const QString& longDateFormat);
    // The settings window's OK.
    void StoreDateFormat(const QString& format);
    void StoreCurrency(const QString& symbol, int position);

private:
    Settings& settings_;
    std::vector<FormatHolder*> holders_;
    std::optional<vrd::rtl::ScopedFormatSettings> regional_;
};

}  // namespace quarvel
