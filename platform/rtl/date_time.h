#pragma once
// The platform's date-time: a double counting days since 30 December 1899
// (date-time 0), its fraction the time of day.
//
// Dates before 30 December 1899 are negative, and their time fraction keeps
// the sign of the whole value: -1.25 is 29 December 1899, 06:00 (the day is
// the value truncated toward zero, the time the absolute fraction). A value
// between -1 and 0 therefore falls on 30 December 1899 as well.
//
// Decoding goes through whole milliseconds, rounded to the nearest (halves to
// the even neighbour), so a time a hair below midnight decodes as the next day.
//
// Years run from 1 to 9999. Impossible dates and times raise EConvertError
// with the platform's texts.

#include <cstdint>
#include <functional>

namespace vrd::rtl {

using TDateTime = double;

constexpr int32_t HoursPerDay = 24;
constexpr int32_t MinsPerHour = 60;
constexpr int32_t SecsPerMin = 60;
constexpr int32_t MSecsPerSec = 1000;
constexpr int32_t SecsPerDay = HoursPerDay * MinsPerHour * SecsPerMin;
constexpr int32_t MSecsPerDay = SecsPerDay * MSecsPerSec;
// Days from 1 January of the year 1 (day 1) to 30 December 1899.
constexpr int32_t DateDelta = 693594;

constexpr const char* kDateEncodeError = "Invalid argument to date encode";
constexpr const char* kTimeEncodeError = "Invalid argument to time encode";

bool IsLeapYear(uint16_t year);
// 0 for a month outside 1 to 12.
uint16_t DaysInMonth(uint16_t year, uint16_t month);

// False (value untouched) for a year outside 1 to 9999, a month outside 1 to
// 12 or a day outside the month.
bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& value);
TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day);

// False (value untouched) unless hour < 24, minute < 60, second < 60 and
// milliseconds < 1000.
bool TryEncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec, TDateTime& value);
TDateTime EncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec);

// The date plus the time; for a date before 30 December 1899 the time is
// subtracted, so that the fraction keeps the value's sign.
bool TryEncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
                       uint16_t msec, TDateTime& value);
TDateTime EncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
                         uint16_t msec);

// A value before 1 January of the year 1 decodes as year, month and day 0.
// A value whose milliseconds do not fit in 64 bits (or that is not a number)
// raises EInvalidOp.
void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& msec);
void DecodeDateTime(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour, uint16_t& minute,
                    uint16_t& second, uint16_t& msec);

// 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime value);

// The local date and time from the clock (milliseconds resolution); Date is
// its whole days, Time its fraction.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Replaces the clock behind Now, Date and Time for the whole process until it
// goes out of scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(std::function<TDateTime()> clock);
    explicit ScopedClock(TDateTime fixedNow);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::function<TDateTime()> previous_;
};

}  // namespace vrd::rtl
