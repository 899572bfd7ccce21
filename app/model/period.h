#pragma once
// The period a command asks for (start date and time, end date and time)
// as plain rules over its four values. A date is a day number, a time the
// milliseconds since midnight; 0 (also the time 00:00) counts as not
// given.

#include <cstdint>

namespace quarvel::model {

struct PeriodValues {
    int32_t StartDay = 0;
    int32_t StartMs = 0;
    int32_t EndDay = 0;
    int32_t EndMs = 0;
    friend bool operator==(const PeriodValues&, const PeriodValues&) = default;
};

// The period a record opens with: today at the present minute to the same
// minute tomorrow.
PeriodValues PeriodAtOpen(int32_t today, int32_t nowMs);

// The check while the values are written: an end (cut to the minute)
// before the start (cut to the minute) becomes the start, and true is
// returned (the write is abandoned).
bool PeriodEndMovedToStart(PeriodValues& v);

// Before the write: a start date not given is today, a start time not
// given the present time (to the millisecond), an end time not given the
// start time, an end date not given or before the start date the start
// date; on one day an end time not after the start time becomes one minute
// later, which from 23:59 on is 00:00 of the next day.
PeriodValues PeriodBeforePost(PeriodValues v, int32_t today, int32_t nowMs);

}  // namespace quarvel::model
