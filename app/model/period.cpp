/*
 * Fills in and corrects the start and end of a period by integer arithmetic alone; the present day
 * and time come in as arguments, so the same input gives the same period.
 */
#include "app/model/period.h"

#include "app/model/charges.h"

namespace quarvel::model {

namespace {
int32_t CutToMinute(int32_t ms) { return ms - ms % static_cast<int32_t>(kMsPerMinute); }
}  // namespace

PeriodValues PeriodAtOpen(int32_t today, int32_t nowMs) {
    const int32_t minute = CutToMinute(nowMs);
    return {today, minute, today + 1, minute};
}

bool PeriodEndMovedToStart(PeriodValues& v) {
    const int64_t start = Moment(v.StartDay, CutToMinute(v.StartMs));
    const int64_t end = Moment(v.EndDay, CutToMinute(v.EndMs));
    if (end >= start) return false;
    v.EndDay = v.StartDay;
    v.EndMs = v.StartMs;
    return true;
}

PeriodValues PeriodBeforePost(PeriodValues v, int32_t today, int32_t nowMs) {
    if (v.StartDay <= 0) v.StartDay = today;
    if (v.StartMs <= 0) v.StartMs = nowMs;
    if (v.EndMs <= 0) v.EndMs = v.StartMs;
    if (v.EndDay <= 0 || v.StartDay > v.EndDay) v.EndDay = v.StartDay;
    if (v.StartDay == v.EndDay && v.EndMs <= v.StartMs) {
        const int32_t later = v.StartMs + static_cast<int32_t>(kMsPerMinute);
        // A start at exactly 23:59 is 86,340,000 ms; one minute more is 86,400,000, the length of
        // a whole day and so no time of day, and the end moves on.
        if (later < kMsPerDay) {
            v.EndMs = later;
        } else {
            v.EndDay = v.StartDay + 1;
            v.EndMs = 0;
        }
    }
    return v;
}

}  // namespace quarvel::model
