#pragma once
// Regional settings: the number, currency and date forms that text
// conversions use. Defaults are Brazilian Portuguese. Nothing in the engine
// changes them; tests swap them with ScopedFormatSettings.
//
// Texts are single-byte Windows-1252, like every engine string.

#include <array>
#include <string>

namespace vrd::rtl {

struct TFormatSettings {
    char DecimalSeparator = ',';
    char ThousandSeparator = '.';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "dd/mm/yyyy";
    std::string LongDateFormat = "dddd, d' de 'mmmm' de 'yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::string CurrencyString = "R$";
    int CurrencyFormat = 2;   // "R$ 1"
    int NegCurrFormat = 9;    // "-R$ 1"
    int CurrencyDecimals = 2;
    // A two-digit year read from text falls within the hundred years that
    // begin this many years before the current year (0: the current century).
    int TwoDigitYearCenturyWindow = 50;
    std::array<std::string, 12> ShortMonthNames;
    std::array<std::string, 12> LongMonthNames;
    std::array<std::string, 7> ShortDayNames;  // Sunday first
    std::array<std::string, 7> LongDayNames;

    TFormatSettings();
    // The neutral settings of an English system: decimal point, m/d/yyyy.
    static TFormatSettings Invariant();
};

// The settings in force for this thread.
const TFormatSettings& FormatSettings();

// Replaces the settings of this thread until it goes out of scope.
class ScopedFormatSettings {
public:
    explicit ScopedFormatSettings(const TFormatSettings& settings);
    ~ScopedFormatSettings();
    ScopedFormatSettings(const ScopedFormatSettings&) = delete;
    ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

private:
    const TFormatSettings* previous_;
    TFormatSettings settings_;
};

}  // namespace vrd::rtl
