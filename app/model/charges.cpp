/*
 * Turns a record's dates, counts and prices into a full set of charges, and fills empty or
 * non-positive fields with usable defaults. All functions are pure: they take values, return
 * values and keep no state, so the clock's day and time come in as arguments. In Calculate the
 * order matters, because the rate settles who counts as extra, the period gives days, hours and
 * minutes, and only then can the extras, subtotal, total and amount due be formed. Amounts go
 * through the rounding helpers before they are added, so the sums stay in whole cents.
 */
#include "app/model/charges.h"

#include <cmath>
#include <cstdlib>

#include "app/services/money.h"

namespace quarvel::model {

namespace {

constexpr Money kCent = kMoneyScale / 100;

// value / divisor in whole cents, halves away from zero, computed on the
// scaled amount (100.20 / 24 = 4.175 is 4.18; in binary it lies below).
Money DivideToCents(Money value, int64_t divisor) {
    // Both sides are widened to 128 bits, so that doubling the magnitude below cannot overflow.
    const __int128 d = static_cast<__int128>(divisor) * kCent;
    const __int128 magnitude = value < 0 ? -static_cast<__int128>(value) : value;
    // Adding half the divisor before an integer division rounds halves up on the magnitude: 100.20
    // / 24 is (2 * 1002000 + 2400) / 4800 = 418 cents. The sign is put back afterwards.
    const Money cents = static_cast<Money>((2 * magnitude + d) / (2 * d));
    return (value < 0 ? -cents : cents) * kCent;
}

int64_t CutToMinute(int64_t moment) {
    int64_t m = moment / kMsPerMinute;
    // Division truncates toward zero, so a negative moment needs one step down to reach the minute
    // before it: -1 ms gives -60000, not 0.
    if (moment % kMsPerMinute < 0) --m;
    return m * kMsPerMinute;
}

}  // namespace

Money MoneyFromFloat(double value) {
    // NaN and infinities become 0, and huge values stop at a fixed limit, because llroundl has no
    // defined result outside the integer's range.
    if (!std::isfinite(value)) return 0;
    const long double scaled = std::fabs(static_cast<long double>(value)) * kMoneyScale;
    const Money whole = scaled < 9.0e17L ? std::llroundl(scaled) : 900000000000000000LL;
    return value < 0 ? -whole : whole;
}

double MoneyToFloat(Money value) { return static_cast<double>(value) / kMoneyScale; }

Money RoundCents(Money value) {
    const Money magnitude = value < 0 ? -value : value;
    const Money cents = (magnitude + kCent / 2) / kCent;
    return (value < 0 ? -cents : cents) * kCent;
}

Money RoundCents(double value) { return RoundToCents(value) * kCent; }

bool DifferAtCents(double a, double b) { return RoundToCents(a) != RoundToCents(b); }

int32_t DayOf(double dateTime) { return static_cast<int32_t>(std::trunc(dateTime)); }

// The fraction is taken unsigned, matching DayOf's cut toward zero: -1.25 is day -1 at 06:00.
int32_t MsOfDay(double dateTime) {
    const double fraction = std::fabs(dateTime - std::trunc(dateTime));
    return static_cast<int32_t>(std::llround(fraction * kMsPerDay));
}

Charges Calculate(ChargeVariant variant, const ChargeInputs& in, const std::optional<RatePackage>& package) {
    Charges c;
    // Rate.
    // Every price enters in whole cents: a package written with more
    // places would leave a total no payment can settle.
    c.NormalPersons = package ? package->IncludedPersons : 0;
    c.NormalValue = package ? RoundCents(package->Daily1) : 0;
    c.ExtraValue = RoundCents(in.ExtraValue);
    // Without a package the included persons are 0, so every paying person is an extra at the
    // typed extra value and the daily price is 0.
    if (in.Paying > c.NormalPersons) {
        c.NormalValue = package ? RoundCents(package->Daily2) : 0;
        c.ExtraPersons = in.Paying - c.NormalPersons;
        if (package) {
            // A closing keeps an extra typed at check-out unless the
            // package charges once.
            if (package->ExtraMode <= 0 && variant != ChargeVariant::Closing) c.ExtraValue = 0;
            if (package->ExtraMode == 1) c.ExtraValue = RoundCents(package->ExtraValue);
        }
    } else {
        c.ExtraPersons = 0;
        c.ExtraValue = 0;
    }
    c.DailyValue = c.NormalValue;

    // The period.
    c.EndDay = in.StartDay > in.EndDay ? in.StartDay : in.EndDay;
    const int64_t s = CutToMinute(Moment(in.StartDay, in.StartMs));
    const int64_t e = CutToMinute(Moment(c.EndDay, in.EndMs)) + 59000;
    // The end can still be earlier than the start on the same day, so the distance is taken
    // without sign.
    const int64_t span = std::llabs(e - s);

    // Days.
    if (in.Type <= 0) {
        c.Days = c.EndDay - in.StartDay;
        // The end time loses its seconds first: with a due time of 12:00, leaving at 12:00:40 adds
        // nothing and 12:01 adds a day.
        if (package && package->DueTimeMs < CutToMinute(in.EndMs)) ++c.Days;
        if (c.Days < 1) c.Days = 1;
    } else if (in.Type == 1) {
        // No minimum applies here: 23 hours give 0 days.
        c.Days = static_cast<int32_t>(span / kMsPerDay);
    } else {
        c.Days = in.Days;
    }
    // This has to wait for the day count. Two extra persons for 3 days at 10.00 give an ExtraValue
    // of 30.00 and a TotalExtras of 60.00.
    if (package && package->ExtraMode == 2 && c.ExtraPersons > 0)
        c.ExtraValue = c.Days * RoundCents(package->ExtraValue);
    c.TotalExtras = c.ExtraPersons > 0 ? c.ExtraPersons * c.ExtraValue : 0;
    c.TotalDays = c.Days * c.DailyValue;

    // Hours and minutes.
    c.PerHour = MoneyToFloat(c.DailyValue) / 24;
    c.Hours = static_cast<int32_t>(span / kMsPerHour);
    // The rounded rate is multiplied, not PerHour: 5 hours at 100.20 a day are 5 * 4.18 = 20.90.
    c.TotalHours = DivideToCents(c.DailyValue, 24) * c.Hours;
    c.PerMinute = MoneyToFloat(c.DailyValue) / 1440;
    c.Minutes = static_cast<int32_t>(span / kMsPerMinute);
    c.TotalMinutes = DivideToCents(c.DailyValue, 1440) * c.Minutes;

    // Subtotal and total: the lines, additions and payments may carry
    // more places (a consumption total keeps four); what is shown and
    // paid is whole cents.
    const Money calls = RoundCents(in.Calls), bar = RoundCents(in.Bar), net = RoundCents(in.Net);
    const Money pending = RoundCents(in.Pending) - RoundCents(in.Advances);
    c.Subtotal = in.Type <= 1 ? c.TotalDays : in.Type == 2 ? c.TotalHours : c.TotalMinutes;
    switch (variant) {
        case ChargeVariant::Stay:
            c.Total = c.Subtotal + calls + bar + c.TotalExtras + net + pending;
            break;
        case ChargeVariant::Reservation:
            c.Total = c.Subtotal + c.TotalExtras + net + pending;
            break;
        case ChargeVariant::Closing:
            c.Subtotal += calls + bar + c.TotalExtras;
            c.Total = c.Subtotal + net + pending;
            break;
    }

    // Amount paid and due.
    c.Paid = in.Paid < 0 ? 0 : RoundCents(in.Paid);
    c.Due = c.Total - c.Paid;
    c.DueMin = c.Due < 0 ? c.Due : 0;
    c.DueMax = c.Total;
    return c;
}

StayDefaults ApplyStayDefaults(StayDefaults f, int32_t today, int32_t nowMs, std::optional<int32_t> dueTimeMs) {
    auto notAbove0 = [](const auto& v) { return !v || *v <= 0; };
    if (notAbove0(f.StartDay)) f.StartDay = today;
    if (notAbove0(f.StartMs)) f.StartMs = nowMs;
    if (notAbove0(f.EndDay)) f.EndDay = f.StartDay;
    const bool hasDue = dueTimeMs && *dueTimeMs > 0;
    // A due time of 0 leaves an empty end time empty; on the start day the next step then reads it
    // as 0 and moves it past the start.
    if (dueTimeMs && notAbove0(f.EndMs) && hasDue) f.EndMs = *dueTimeMs;
    // StartDay, StartMs and EndDay are filled by now, which makes these dereferences valid. A
    // start at 14:00 with an end at 12:00 that day becomes 14:01.
    if (*f.EndDay == *f.StartDay && f.EndMs.value_or(0) <= *f.StartMs) {
        const int32_t later = *f.StartMs + static_cast<int32_t>(kMsPerMinute);
        if (later < kMsPerDay) {
            f.EndMs = later;
        } else {
            // Past midnight: the next day, at the due time or 00:00.
            f.EndDay = *f.EndDay + 1;
            f.EndMs = hasDue ? *dueTimeMs : 0;
        }
    }
    if (notAbove0(f.Adults)) f.Adults = 1;
    if (notAbove0(f.Children)) f.Children = 0;
    if (notAbove0(f.Paying)) f.Paying = 1;
    if (notAbove0(f.NormalPersons)) f.NormalPersons = 1;
    if (notAbove0(f.ExtraPersons)) f.ExtraPersons = 0;
    if (notAbove0(f.NormalValue)) f.NormalValue = 0;
    if (notAbove0(f.Discount)) f.Discount = 0;
    if (!f.ExtraValue || *f.ExtraValue < 0) f.ExtraValue = 0;
    if (notAbove0(f.PaymentMode)) f.PaymentMode = 3;
    return f;
}

StayDefaults ApplyReservationDefaults(StayDefaults f, int32_t today, int32_t nowMs, std::optional<int32_t> dueTimeMs) {
    StayDefaults out = ApplyStayDefaults(f, today, nowMs, dueTimeMs);
    // Both come from the untouched input, so an empty value or a negative net survives where the
    // stay's defaults would put 0.
    out.NormalValue = f.NormalValue;
    out.Discount = f.Discount;
    return out;
}

}  // namespace quarvel::model
