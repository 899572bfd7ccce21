#include "platform/rtl/date_time.h"

#include <cmath>
#include <ctime>
#include <mutex>
#include <utility>

#include "platform/rtl/errors.h"

namespace vrd::rtl {
namespace {

constexpr uint16_t kMonthDays[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Days before 1 January of the given year, counted from 1 January of the year 1.
int64_t DaysBeforeYear(int64_t year) {
    int64_t y = year - 1;
    return y * 365 + y / 4 - y / 100 + y / 400;
}

// The value as a day count (day 1 = 1 January of the year 1) and the
// milliseconds of its time, both taken from the value rounded to whole
// milliseconds. The day is truncated toward zero and the time is the absolute
// remainder, which is what gives negative values their sign-kept fraction.
struct Stamp {
    int64_t day;
    int32_t msec;
};

Stamp ToStamp(TDateTime value) {
    double scaled = std::nearbyint(value * MSecsPerDay);
    // 2^63: the first double that no longer fits in int64. NaN fails the test too.
    if (!(std::fabs(scaled) < 9223372036854775808.0)) throw EInvalidOp();
    int64_t ms = static_cast<int64_t>(scaled);
    Stamp s;
    s.day = DateDelta + ms / MSecsPerDay;
    s.msec = static_cast<int32_t>((ms < 0 ? -ms : ms) % MSecsPerDay);
    return s;
}

std::mutex gClockMutex;
std::function<TDateTime()> gClock;

TDateTime SystemNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    TDateTime date = EncodeDate(static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                                static_cast<uint16_t>(local.tm_mday));
    // A leap second shows as second 60; the platform's clock never does.
    int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
    return date + EncodeTime(static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                             static_cast<uint16_t>(sec), static_cast<uint16_t>(ts.tv_nsec / 1000000));
}

}  // namespace

bool IsLeapYear(uint16_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

uint16_t DaysInMonth(uint16_t year, uint16_t month) {
    if (month < 1 || month > 12) return 0;
    return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    int64_t days = DaysBeforeYear(year);
    for (int m = 1; m < month; ++m) days += DaysInMonth(year, static_cast<uint16_t>(m));
    days += day;
    value = static_cast<TDateTime>(days - DateDelta);
    return true;
}

TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day) {
    TDateTime value;
    if (!TryEncodeDate(year, month, day, value)) throw EConvertError(kDateEncodeError);
    return value;
}

bool TryEncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec, TDateTime& value) {
    if (hour >= HoursPerDay || minute >= MinsPerHour || second >= SecsPerMin || msec >= MSecsPerSec) return false;
    int32_t ms = ((hour * MinsPerHour + minute) * SecsPerMin + second) * MSecsPerSec + msec;
    value = static_cast<TDateTime>(ms) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec) {
    TDateTime value;
    if (!TryEncodeTime(hour, minute, second, msec, value)) throw EConvertError(kTimeEncodeError);
    return value;
}

bool TryEncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
                       uint16_t msec, TDateTime& value) {
    TDateTime date, time;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, msec, time)) return false;
    value = date >= 0 ? date + time : date - time;
    return true;
}

TDateTime EncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
                         uint16_t msec) {
    TDateTime date = EncodeDate(year, month, day);
    TDateTime time = EncodeTime(hour, minute, second, msec);
    return date >= 0 ? date + time : date - time;
}

void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day) {
    int64_t t = ToStamp(value).day;
    if (t <= 0) {
        year = month = day = 0;
        return;
    }
    // Whole 400-year cycles, then centuries, four-year groups and years; the
    // last century of a cycle and the last year of a group are one day longer.
    constexpr int64_t d1 = 365, d4 = d1 * 4 + 1, d100 = d4 * 25 - 1, d400 = d100 * 4 + 1;
    int64_t d = t - 1;
    int64_t y = 1 + (d / d400) * 400;
    d %= d400;
    int64_t i = d / d100;
    d %= d100;
    if (i == 4) {
        i = 3;
        d += d100;
    }
    y += i * 100;
    y += (d / d4) * 4;
    d %= d4;
    i = d / d1;
    d %= d1;
    if (i == 4) {
        i = 3;
        d += d1;
    }
    y += i;
    // Beyond the year 65535 the year does not fit the platform's 16 bits; such
    // values only arise from arithmetic, never from an encoding.
    year = static_cast<uint16_t>(y);
    const uint16_t* table = kMonthDays[IsLeapYear(year) ? 1 : 0];
    int m = 0;
    while (d >= table[m]) d -= table[m++];
    month = static_cast<uint16_t>(m + 1);
    day = static_cast<uint16_t>(d + 1);
}

void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& msec) {
    int32_t ms = ToStamp(value).msec;
    msec = static_cast<uint16_t>(ms % MSecsPerSec);
    ms /= MSecsPerSec;
    second = static_cast<uint16_t>(ms % SecsPerMin);
    ms /= SecsPerMin;
    minute = static_cast<uint16_t>(ms % MinsPerHour);
    hour = static_cast<uint16_t>(ms / MinsPerHour);
}

void DecodeDateTime(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour, uint16_t& minute,
                    uint16_t& second, uint16_t& msec) {
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
}

int DayOfWeek(TDateTime value) {
    int64_t t = ToStamp(value).day;
    int64_t r = t % 7;
    if (r < 0) r += 7;
    return static_cast<int>(r) + 1;
}

TDateTime Now() {
    std::function<TDateTime()> clock;
    {
        std::lock_guard<std::mutex> lock(gClockMutex);
        clock = gClock;
    }
    return clock ? clock() : SystemNow();
}

TDateTime Date() {
    return std::trunc(Now());
}

TDateTime Time() {
    TDateTime now = Now();
    return now - std::trunc(now);
}

ScopedClock::ScopedClock(std::function<TDateTime()> clock) {
    std::lock_guard<std::mutex> lock(gClockMutex);
    previous_ = std::exchange(gClock, std::move(clock));
}

ScopedClock::ScopedClock(TDateTime fixedNow)
    : ScopedClock(std::function<TDateTime()>([fixedNow] { return fixedNow; })) {}

ScopedClock::~ScopedClock() {
    std::lock_guard<std::mutex> lock(gClockMutex);
    gClock = std::move(previous_);
}

}  // namespace vrd::rtl
