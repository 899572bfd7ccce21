#pragma once
// The engine's dates and times, and their conversion from and to the
// platform's date-time (days since 30 December 1899, rtl::TDateTime).
//
// - Day number (a DATE value): int32, day 1 = 1 January of the year 1; the
//   date-time's whole days plus 693594, so day 693594 is date-time 0.
//   EmptyDayNumber (the lowest int32) is the empty date; it has no date-time,
//   and callers that can meet it test for it first.
// - Milliseconds (a TIME value): int32 since midnight.
// - Stamp (a DATETIME value): TVRDDateTimeStamp, the day number then the
//   milliseconds, 8 bytes.
//
// A date-time before 30 December 1899 keeps the sign on its time fraction
// (-1.25 is 29 December 1899, 06:00), so its stamp has negative
// milliseconds: (693593, -21600000). The conversions both ways keep that.
//
// Fixed-form texts: dates as yyyy?mm?dd, times as hh?nn?ss, date-times as
// yyyy?mm?dd?hh?nn?ss, where ? is any one non-digit character, as used by
// the DATE, TIME and TIMESTAMP literals and the value conversions.

#include <climits>
#include <cstdint>
#include <string_view>

#include "platform/rtl/date_time.h"

namespace vrd {

using rtl::TDateTime;

struct TVRDDateTimeStamp {
    int32_t Day;    // day number
    int32_t MSecs;  // milliseconds of the day; negative before 30 December 1899

    friend bool operator==(const TVRDDateTimeStamp&, const TVRDDateTimeStamp&) = default;
};
static_assert(sizeof(TVRDDateTimeStamp) == 8, "a DATETIME value is 8 bytes");

constexpr int32_t EmptyDayNumber = INT32_MIN;

// day - 693594. Exact for every int32 (also below the range where the
// platform's date-time is defined, where the result means nothing).
TDateTime DayNumberToDate(int32_t day);
// The date-time truncated toward zero, plus 693594. A result beyond int32
// raises rtl::EIntOverflow; a value beyond any integer (or not a number)
// raises rtl::EInvalidOp.
int32_t DateToDayNumber(TDateTime value);

// The fraction of ms / 86400000: a day or more wraps around, a negative
// count gives a negative fraction.
TDateTime MSecsToTime(int32_t ms);
// The fraction of the date-time times 86400000, rounded to the nearest (halves
// to even). Keeps the fraction's sign; a fraction within half a millisecond of
// 1 gives 86400000. Not a number or infinite: rtl::EInvalidOp.
int32_t TimeToMSecs(TDateTime value);

TDateTime StampToDateTime(const TVRDDateTimeStamp& stamp);
TVRDDateTimeStamp DateTimeToStamp(TDateTime value);

// Reads the run of decimal digits starting at position (1-based), then sets
// position one past the character that ended the run: a non-digit separator
// is skipped, and at the end of the text position becomes length + 2.
// Returns true, and sets value, only when the run had exactly count digits.
bool ReadDigitGroup(std::string_view text, int count, uint16_t& value, size_t& position);

// Each reads its digit groups (4-2-2 for a date, 2-2-2 for a time) and
// succeeds only when every group has its exact length and at most one
// character follows the last. Groups that fit but name an impossible date or
// time (month 13, hour 25) raise the platform's encoding error
// (rtl::EConvertError). value is set only on success.
bool TryParseIsoDate(std::string_view text, TDateTime& value);
bool TryParseIsoTime(std::string_view text, TDateTime& value);
bool TryParseIsoDateTime(std::string_view text, TDateTime& value);

}  // namespace vrd
