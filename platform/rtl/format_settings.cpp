/*
 * Provides the regional settings and decides which ones a thread sees. Each thread has a pointer
 * that is null until a ScopedFormatSettings sets it; while it is null, FormatSettings falls back
 * to one shared default object. Scopes nest by saving and restoring that pointer, so they must end
 * in reverse order on the thread that created them.
 */
#include "platform/rtl/format_settings.h"

namespace vrd::rtl {

// The literals are split after some escapes because a hexadecimal escape takes in every
// hexadecimal digit that follows, such as the "b" of "bado".
TFormatSettings::TFormatSettings()
    : ShortMonthNames{"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"},
      LongMonthNames{"janeiro", "fevereiro", "mar\xE7o", "abril",   "maio",     "junho",
                     "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"},
      ShortDayNames{"dom", "seg", "ter", "qua", "qui", "sex", "s\xE1" "b"},
      LongDayNames{"domingo", "segunda-feira", "ter\xE7" "a-feira", "quarta-feira", "quinta-feira", "sexta-feira",
                   "s\xE1" "bado"} {}

// Starts from the defaults, so fields not assigned here, such as CurrencyDecimals and
// TimeAMString, keep them.
TFormatSettings TFormatSettings::Invariant() {
    TFormatSettings s;
    s.DecimalSeparator = '.';
    s.ThousandSeparator = ',';
    s.DateSeparator = '/';
    s.TimeSeparator = ':';
    s.ShortDateFormat = "m/d/yyyy";
    s.LongDateFormat = "dddd, mmmm d, yyyy";
    s.ShortTimeFormat = "h:nn AMPM";
    s.LongTimeFormat = "h:nn:ss AMPM";
    s.CurrencyString = "$";
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    s.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                        "July",    "August",   "September", "October", "November", "December"};
    s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return s;
}

namespace {
const TFormatSettings& Defaults() {
    static const TFormatSettings defaults;
    return defaults;
}
thread_local const TFormatSettings* current = nullptr;
}  // namespace

const TFormatSettings& FormatSettings() { return current ? *current : Defaults(); }

// Points at its own copy, so the caller's object need not outlive the scope.
ScopedFormatSettings::ScopedFormatSettings(const TFormatSettings& settings)
    : previous_(current), settings_(settings) {
    current = &settings_;
}

ScopedFormatSettings::~ScopedFormatSettings() { current = previous_; }

}  // namespace vrd::rtl
