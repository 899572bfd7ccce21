#pragma once
// Dates and times to and from text by the regional settings.
//
// Every function takes the regional settings it uses as an argument
// (defaulting to the settings in force for the thread) and never changes any
// setting. Shown for the Brazilian defaults (ShortDateFormat "dd/mm/yyyy",
// DateSeparator "/", LongTimeFormat "hh:nn:ss", TimeSeparator ":", decimal
// comma, AM/PM strings "AM" and "PM", TwoDigitYearCenturyWindow 50):
//
//   function        produces / accepts                       notes
//   --------------  ---------------------------------------  -----------------------------------
//   DateToStr       "31/01/2005"                             ShortDateFormat
//   TimeToStr       "10:20:30", "00:00:00"                   LongTimeFormat
//   DateTimeToStr   "31/01/2005 10:20:30", "31/01/2005"      ShortDateFormat, and " " plus
//                                                            LongTimeFormat unless the time is
//                                                            exactly midnight
//   StrToDate       "31/01/2005", " 31 / 1 / 2005 ",         three numbers in the order of
//                   "31/01/05" (2005), "31/01/80" (1980),    ShortDateFormat (first of d, m, y
//                   "31/01/205" (year 205), "31/01" (the     decides: DMY, MDY or YMD; MDY when
//                   current year), "31/01/2005." (one dot    none), separated by DateSeparator;
//                   may end a date)                          blanks around the parts allowed
//                   rejects "2005-01-31", "31/01/2005 x",    a year of one or two digits falls
//                   "31/02/2005", "31", "", "31/01/20050"    in the century window
//   StrToTime       "10:20:30", "10:20", "10", "9:5:7",      hour [: minute [: second
//                   "10:20:30,5" (5 ms: the digits after     [, milliseconds]]] with
//                   the decimal separator are read as a      TimeSeparator and the decimal
//                   count of milliseconds), "10:20 PM",      separator; "AM"/"PM" (or the
//                   "pm 10:20", "12:00 AM" (midnight)        regional strings, any case)
//                   rejects "24:00", "10:60", "13:00 PM",    before or after; with them the
//                   "0:30 AM", "10:20x", ""                  hour runs 1 to 12
//   StrToDateTime   a date, then optionally a time, as       the date-time of a date before
//                   above; or a time alone (day 0)           30/12/1899 subtracts the time
//   failure         EConvertError "'%s' is not a valid date" / "... valid time" /
//                   "... valid date and time" with the whole text
//
// FormatDateTime understands the platform's format words, letters in any case:
//   c            ShortDateFormat, then " " and LongTimeFormat unless midnight
//   d dd         day (01)            ddd dddd      short / long day name
//   ddddd        ShortDateFormat     dddddd        LongDateFormat
//   m mm         month, or minutes right after an hour word
//   mmm mmmm     short / long month name
//   yy yyyy      two-digit / four-digit year (one or two y: two digits)
//   h hh         hour (12-hour clock when an am/pm word follows in the format)
//   n nn s ss    minutes, seconds    z zzz         milliseconds
//   t tt         ShortTimeFormat / LongTimeFormat
//   am/pm a/p    "am"/"pm" or "a"/"p" in the case written in the format
//   ampm         TimeAMString / TimePMString
//   /  :         DateSeparator / TimeSeparator
//   "x" 'x'      literal text; any other character is copied

#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace vrd::rtl {

std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings = FormatSettings());

std::string DateToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings = FormatSettings());
bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings = FormatSettings());
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings = FormatSettings());
TDateTime StrToDate(std::string_view text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToTime(std::string_view text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings = FormatSettings());

}  // namespace vrd::rtl
