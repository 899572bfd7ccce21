// The pricing as plain functions: one table of records and what they cost,
// the stay's defaults, a reservation's boundaries.

#include "app/model/charges.h"

#include <gtest/gtest.h>

#include "platform/rtl/date_time.h"

namespace quarvel::model {
namespace {

// Gives consecutive day numbers within January 2027, so cases can name bare days of the month and
// tests can write today + 1 for the next day.
int32_t Jan(int day) { return DayOf(vrd::rtl::EncodeDate(2027, 1, static_cast<uint16_t>(day))); }
// Milliseconds since midnight. The latest time used here, 23:59, is 86,340,000, which fits an
// int32_t. Seconds default to 0, and only the exact-days case sets them.
int32_t At(int h, int m, int s = 0) { return (h * 3600 + m * 60 + s) * 1000; }
Money M(double v) { return MoneyFromFloat(v); }

RatePackage Standard() {
    RatePackage p;
    p.Code = 1;
    p.IncludedPersons = 2;
    p.Daily1 = M(100);
    p.Daily2 = M(130);
    p.DueTimeMs = At(12, 0);
    p.ExtraMode = 2;
    p.ExtraValue = M(15);
    return p;
}

// Leaves Type, the lines and the payments at their defaults. Paying is 1, below the two included
// persons, so no extra person is charged unless a test raises it.
ChargeInputs Stay(int fromDay, int32_t fromMs, int toDay, int32_t toMs) {
    ChargeInputs in;
    in.StartDay = Jan(fromDay);
    in.StartMs = fromMs;
    in.EndDay = Jan(toDay);
    in.EndMs = toMs;
    in.Paying = 1;
    return in;
}

TEST(ChargesTest, DaysHoursAndMinutesOfOneTable) {
    // Amounts are written in currency units and pass through M() only when compared, because Money
    // itself holds ten-thousandths in an integer.
    struct Case {
        const char* name;
        ChargeVariant variant;
        ChargeInputs in;
        // Chooses which count makes the price: 0 counts days against the package's due time, 1
        // full 24-hour days, 2 hours and 3 minutes. The other totals are still filled in, so each
        // row checks all three.
        int type;
        int days, hours, minutes;
        double totalDays, totalHours, totalMinutes, subtotal, total;
    };
    // With a daily of 100.00 the hour is priced at 4.17 and the minute at 0.07. In the first row
    // 48 hours give 48 x 4.17 = 200.16 and 2880 minutes give 201.60. Its two nights end at 14:00,
    // past the 12:00 due time, which adds the third day. The exact-days row lasts 23:58:40, so it
    // has 0 days and a total of 0 although 23 hours and 1439 minutes are counted.
    const Case cases[] = {
        {"two nights past the due time: 3 days", ChargeVariant::Stay, Stay(10, At(14, 0), 12, At(14, 0)), 0, 3, 48,
         2880, 300, 200.16, 201.60, 300, 300},
        {"the same day: 1 day", ChargeVariant::Stay, Stay(10, At(14, 0), 10, At(18, 0)), 0, 1, 4, 240, 100, 16.68,
         16.80, 100, 100},
        {"exact days: under 24 hours is 0 days", ChargeVariant::Stay, Stay(10, At(14, 0, 30), 11, At(13, 59, 10)), 1,
         0, 23, 1439, 0, 95.91, 100.73, 0, 0},
        {"by hours", ChargeVariant::Stay, Stay(10, At(10, 0), 10, At(13, 30)), 2, 0, 3, 210, 0, 12.51, 14.70, 12.51,
         12.51},
        {"by minutes", ChargeVariant::Stay, Stay(10, At(10, 0), 10, At(13, 30)), 3, 0, 3, 210, 0, 12.51, 14.70, 14.70,
         14.70},
        {"closing out before the due time: 1 day", ChargeVariant::Closing, Stay(10, At(14, 0), 11, At(10, 0)), 0, 1,
         20, 1200, 100, 83.40, 84.00, 100, 100},
        {"closing out after the due time: 2 days", ChargeVariant::Closing, Stay(10, At(14, 0), 11, At(15, 0)), 0, 2,
         25, 1500, 200, 104.25, 105.00, 200, 200},
        {"closing out on a day before the check-in: the check-in day", ChargeVariant::Closing,
         Stay(10, At(14, 0), 9, At(15, 0)), 0, 1, 1, 60, 100, 4.17, 4.20, 100, 100},
        {"reservation", ChargeVariant::Reservation, Stay(10, At(14, 0), 12, At(14, 0)), 0, 3, 48, 2880, 300, 200.16,
         201.60, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChargeInputs in = c.in;
        in.Type = c.type;
        const Charges r = Calculate(c.variant, in, Standard());
        EXPECT_EQ(r.Days, c.days);
        EXPECT_EQ(r.Hours, c.hours);
        EXPECT_EQ(r.Minutes, c.minutes);
        EXPECT_EQ(r.TotalDays, M(c.totalDays));
        EXPECT_EQ(r.TotalHours, M(c.totalHours));
        EXPECT_EQ(r.TotalMinutes, M(c.totalMinutes));
        EXPECT_EQ(r.Subtotal, M(c.subtotal));
        EXPECT_EQ(r.Total, M(c.total));
        // An end day before the check-in is raised to the check-in day. The closing case from the
        // 10th 14:00 to the 9th 15:00 is therefore priced as the 10th 14:00 to 15:00: one hour,
        // one day.
        EXPECT_EQ(r.EndDay, std::max(in.StartDay, in.EndDay));
    }
}

TEST(ChargesTest, RatesPerHourAndMinuteAreTheQuotientsPricedAtCents) {
    const Charges r = Calculate(ChargeVariant::Stay, Stay(10, At(14, 0), 12, At(14, 0)), Standard());
    // The rates are returned as unrounded doubles, here 4.1666... and 0.0694..., while the totals
    // use them rounded to cents. EXPECT_DOUBLE_EQ allows for the last bits of the division.
    EXPECT_DOUBLE_EQ(r.PerHour, 100.0 / 24);
    EXPECT_DOUBLE_EQ(r.PerMinute, 100.0 / 1440);
    EXPECT_EQ(r.DailyValue, M(100));
    // The number of persons the package includes, not the number paying, which is 1 here.
    EXPECT_EQ(r.NormalPersons, 2);
    EXPECT_EQ(r.NormalValue, M(100));
}

// The rates are priced on the scaled amount: in binary 100.20 / 24 lies
// just below 4.175 and 64.80 / 1440 just below 0.045.
TEST(ChargesTest, HourlyAndPerMinuteRatesRoundTheExactQuotient) {
    struct Case {
        double daily;
        double perHour, perMinute;  // priced at cents
    };
    // Three of the hourly quotients are exact halves of a cent: 100.20 / 24 = 4.175, 60.12 / 24 =
    // 2.505 and 99.96 / 24 = 4.165. Each must round up, which a plain binary division could miss.
    const Case cases[] = {
        {100.20, 4.18, 0.07}, {60.12, 2.51, 0.04}, {99.96, 4.17, 0.07}, {64.80, 2.70, 0.05}, {100, 4.17, 0.07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.daily);
        RatePackage p = Standard();
        p.Daily1 = M(c.daily);
        // Nine hours: 540 minutes.
        ChargeInputs in = Stay(10, At(10, 0), 10, At(19, 0));
        for (int type : {2, 3}) {
            in.Type = type;
            const Charges r = Calculate(ChargeVariant::Stay, in, p);
            EXPECT_EQ(r.Hours, 9);
            EXPECT_EQ(r.Minutes, 540);
            // The rate is rounded before it is multiplied. For 100.20 that is 9 x 4.18 = 37.62,
            // whereas rounding 9 x 4.175 at the end would give 37.58. Multiplying the scaled
            // integer keeps the expected value exact.
            EXPECT_EQ(r.TotalHours, 9 * M(c.perHour));
            EXPECT_EQ(r.TotalMinutes, 540 * M(c.perMinute));
            EXPECT_EQ(r.Total, type == 2 ? 9 * M(c.perHour) : 540 * M(c.perMinute));
        }
    }
}

// A price or a line kept with four places (a package written by an older
// coupling, a consumption total) never leaves a fraction of a cent owing
// after the shown total is paid.
TEST(ChargesTest, EveryTotalAndTheAmountDueAreWholeCents) {
    RatePackage p = Standard();
    // Every amount gets digits beyond the cent, some just under half a cent and some just over, so
    // both rounding directions occur.
    p.Daily1 = M(100.0048);
    p.ExtraValue = M(15.0049);
    ChargeInputs in = Stay(10, At(14, 0), 12, At(14, 0));
    in.Paying = 3;  // one extra person
    p.Daily2 = M(130.0016);
    in.Bar = M(10.0048);
    in.Calls = M(2.0051);
    in.Net = M(-1.0049);
    in.Pending = M(5.0049);
    in.Advances = M(0.0051);
    for (ChargeVariant variant : {ChargeVariant::Stay, ChargeVariant::Closing, ChargeVariant::Reservation}) {
        const Charges r = Calculate(variant, in, p);
        // Rounding an amount that is already whole cents changes nothing, so any leftover fraction
        // shows up as a difference.
        for (Money m : {r.NormalValue, r.ExtraValue, r.TotalExtras, r.DailyValue, r.TotalDays, r.TotalHours,
                        r.TotalMinutes, r.Subtotal, r.Total, r.Due})
            EXPECT_EQ(m, RoundCents(m));
        // Pays exactly the total just shown and prices again. The amount due must be 0 to the last
        // ten-thousandth, not merely when displayed.
        ChargeInputs paid = in;
        paid.Paid = r.Total;
        EXPECT_EQ(Calculate(variant, paid, p).Due, 0);
    }
    const Charges stay = Calculate(ChargeVariant::Stay, in, p);
    EXPECT_EQ(stay.TotalDays, M(390));      // 3 x 130.00
    EXPECT_EQ(stay.TotalExtras, M(45));     // 3 days x 15.00
    // Comes to 451.00. Each part is rounded before the sum: the calls 2.0051 count as 2.01 and the
    // advances 0.0051 as 0.01. Summing the raw values with 3 x 130.0016 and 3 x 15.0049 would give
    // 451.0243, shown as 451.02.
    EXPECT_EQ(stay.Total, M(390 + 45 + 10 + 2.01 - 1 + 5 - 0.01));
}

TEST(ChargesTest, ExtraPersonsByTheModeAndTheVariant) {
    struct Case {
        const char* name;
        ChargeVariant variant;
        int mode;
        int paying;
        // The extra already on the record before pricing. Mode 0 drops it for a stay but keeps it
        // for a closing, and with one paying person both drop it.
        double typedExtra;
        double extraValue, totalExtras, total;
    };
    // ExtraValue is the charge for one extra person over the whole stay, and TotalExtras
    // multiplies it by the extra persons. In the reservation row, 3 days x 15 = 45, two extra
    // persons make 90, and 3 x 130 + 90 = 480.
    const Case cases[] = {
        {"per day", ChargeVariant::Stay, 2, 3, 0, 45, 45, 435},
        {"once", ChargeVariant::Stay, 1, 3, 0, 15, 15, 405},
        {"not charged", ChargeVariant::Stay, 0, 3, 0, 0, 0, 390},
        {"not charged, a typed extra of a stay goes", ChargeVariant::Stay, 0, 3, 20, 0, 0, 390},
        {"not charged, a closing keeps the typed extra", ChargeVariant::Closing, 0, 3, 20, 20, 20, 410},
        {"one paying person: no extra, stay", ChargeVariant::Stay, 0, 1, 20, 0, 0, 300},
        {"one paying person: no extra, closing", ChargeVariant::Closing, 0, 1, 20, 0, 0, 300},
        {"per day, reservation", ChargeVariant::Reservation, 2, 4, 0, 45, 90, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RatePackage p = Standard();
        p.ExtraMode = c.mode;
        ChargeInputs in = Stay(10, At(14, 0), 12, At(14, 0));
        in.Paying = c.paying;
        in.ExtraValue = M(c.typedExtra);
        const Charges r = Calculate(c.variant, in, p);
        EXPECT_EQ(r.Days, 3);
        EXPECT_EQ(r.ExtraValue, M(c.extraValue));
        EXPECT_EQ(r.TotalExtras, M(c.totalExtras));
        EXPECT_EQ(r.Total, M(c.total));
        EXPECT_EQ(r.NormalValue, c.paying > 2 ? M(130) : M(100));
        // Never negative: one paying person against two included gives 0, not -1.
        EXPECT_EQ(r.ExtraPersons, std::max(c.paying - 2, 0));
    }
}

TEST(ChargesTest, LinesPaymentsAndTheAmountDue) {
    ChargeInputs in = Stay(10, At(14, 0), 12, At(14, 0));
    in.Calls = M(12.5);
    in.Bar = M(30);
    in.Net = M(30);
    in.Pending = M(40);
    in.Advances = M(100);
    Charges r = Calculate(ChargeVariant::Stay, in, Standard());
    // 300 for three days + 12.50 calls + 30 bar + 30 net + 40 pending - 100 advances = 312.50.
    // Advances are the only part subtracted.
    EXPECT_EQ(r.Total, M(312.5));
    EXPECT_EQ(r.Due, M(312.5));
    EXPECT_EQ(r.DueMax, M(312.5));
    EXPECT_EQ(r.DueMin, 0);

    // A typed amount due of 12.50: 300 paid, and the due stays 12.50.
    in.Paid = PaidForDue(r.Total, M(12.5));
    EXPECT_EQ(in.Paid, M(300));
    r = Calculate(ChargeVariant::Stay, in, Standard());
    EXPECT_EQ(r.Due, M(12.5));
    EXPECT_EQ(r.Paid, M(300));

    // A negative amount paid counts as 0.
    in.Paid = M(-5);
    r = Calculate(ChargeVariant::Stay, in, Standard());
    EXPECT_EQ(r.Paid, 0);
    EXPECT_EQ(r.Due, M(312.5));

    // Paid above the total: the due goes negative and its range with it.
    in.Paid = M(400);
    r = Calculate(ChargeVariant::Stay, in, Standard());
    EXPECT_EQ(r.Due, M(-87.5));
    EXPECT_EQ(r.DueMin, M(-87.5));

    // A closing carries the lines in its subtotal; a reservation has none.
    in.Paid = 0;
    r = Calculate(ChargeVariant::Closing, in, Standard());
    // 300 + 12.50 + 30 = 342.50. The lines are counted once: net, pending and advances then bring
    // the total to the same 312.50 as the stay's.
    EXPECT_EQ(r.Subtotal, M(342.5));
    EXPECT_EQ(r.Total, M(312.5));
    r = Calculate(ChargeVariant::Reservation, in, Standard());
    // The calls and bar amounts set above are ignored, leaving 300 + 30 + 40 - 100 = 270.
    EXPECT_EQ(r.Total, M(270));
}

TEST(ChargesTest, MoneyIsExactAndRoundsHalfAwayFromZero) {
    // Float noise around zero reads as zero.
    EXPECT_EQ(MoneyFromFloat(1e-13), 0);
    EXPECT_EQ(MoneyFromFloat(-1e-13), 0);
    EXPECT_EQ(MoneyFromFloat(0.1 + 0.2), M(0.3));
    // Money{125} is 125 ten-thousandths. Halves move away from zero, so 150 goes to 200 and -150
    // to -200.
    EXPECT_EQ(RoundCents(Money{125}), Money{100});  // 0.0125 -> 0.01
    EXPECT_EQ(RoundCents(Money{150}), Money{200});  // 0.015 -> 0.02
    EXPECT_EQ(RoundCents(Money{-150}), Money{-200});
    EXPECT_EQ(RoundCents(100.0 / 24), M(4.17));
    EXPECT_EQ(RoundCents(100.0 / 1440), M(0.07));
    EXPECT_FALSE(DifferAtCents(100.08 / 24, 4.17));
    // The unrounded rate multiplies back to the daily. Kept at four places it would be 0.0694, and
    // 0.0694 x 1440 = 99.936, which is 99.94 at cents.
    EXPECT_FALSE(DifferAtCents(100.0 / 1440 * 1440, 100));
    // Read back to four places the per-minute rate would move the daily.
    EXPECT_TRUE(DifferAtCents(MoneyToFloat(MoneyFromFloat(100.0 / 1440)) * 1440, 100));
}

TEST(ChargesTest, NoPackagePricesNothingAndKeepsATypedExtra) {
    ChargeInputs in = Stay(10, At(14, 0), 12, At(14, 0));
    in.ExtraValue = M(10);
    const Charges r = Calculate(ChargeVariant::Stay, in, std::nullopt);
    EXPECT_EQ(r.NormalPersons, 0);
    EXPECT_EQ(r.DailyValue, 0);
    // The same dates give 3 days with the standard package. Without a due time to pass, the 48
    // hours are just 2 days.
    EXPECT_EQ(r.Days, 2);
    // With 0 persons included, the single paying person counts as an extra, which is how the typed
    // 10.00 reaches the total.
    EXPECT_EQ(r.ExtraPersons, 1);
    EXPECT_EQ(r.TotalExtras, M(10));
    EXPECT_EQ(r.Total, M(10));
}

TEST(ChargesTest, ARunOnItsOwnResultGivesTheSameResult) {
    for (int type = 0; type <= 3; ++type)
        for (int mode = 0; mode <= 2; ++mode)
            for (ChargeVariant v : {ChargeVariant::Stay, ChargeVariant::Reservation, ChargeVariant::Closing}) {
                RatePackage p = Standard();
                p.ExtraMode = mode;
                // The inputs start out inconsistent: an end two days before the check-in, a day
                // count and a typed extra set by hand, and a negative payment. The first run thus
                // has values to correct.
                ChargeInputs in = Stay(12, At(9, 0), 10, At(8, 0));
                in.Type = type;
                in.Paying = 3;
                in.Days = 5;
                in.ExtraValue = M(7);
                in.Paid = M(-1);
                const Charges a = Calculate(v, in, p);
                // Feeds back the values a run may change, as a saved and reopened record would. A
                // per-day extra already multiplied by the days must not be multiplied again on the
                // second run.
                in.EndDay = a.EndDay;
                in.Days = a.Days;
                in.ExtraValue = a.ExtraValue;
                in.Paid = a.Paid;
                const Charges b = Calculate(v, in, p);
                EXPECT_EQ(b.ExtraValue, a.ExtraValue);
                EXPECT_EQ(b.Days, a.Days);
                EXPECT_EQ(b.Total, a.Total);
                EXPECT_EQ(b.Due, a.Due);
            }
}

TEST(ChargesTest, StayDefaults) {
    const int32_t today = Jan(10);
    const int32_t now = At(14, 0);
    struct Case {
        const char* name;
        StayDefaults in;
        // Unset means no package, while 0 means a package without a due time. Both end a 23:59
        // check-in at 00:00 of the next day.
        std::optional<int32_t> due;
        int32_t endDay, endMs;
    };
    StayDefaults empty;
    StayDefaults lateCheckIn;
    // One minute after 23:59 falls on the next day, so the end day has to move along with the
    // time.
    lateCheckIn.StartDay = today;
    lateCheckIn.StartMs = At(23, 59);
    StayDefaults earlyExpected = lateCheckIn;
    earlyExpected.StartMs = At(15, 0);
    earlyExpected.EndMs = At(11, 0);
    const Case cases[] = {
        {"empty, without a package: one minute after the check-in", empty, std::nullopt, today, At(14, 1)},
        {"empty, with a due time 12:00: that is before 14:00, one minute after", empty, At(12, 0), today, At(14, 1)},
        {"an expected time earlier on the same day: one minute after", earlyExpected, At(12, 0), today, At(15, 1)},
        {"23:59 without a package: the next day at 00:00", lateCheckIn, std::nullopt, today + 1, 0},
        {"23:59 with a due time: the next day at the due time", lateCheckIn, At(12, 0), today + 1, At(12, 0)},
        {"23:59, a package without due time: the next day at 00:00", lateCheckIn, 0, today + 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StayDefaults d = ApplyStayDefaults(c.in, today, now, c.due);
        EXPECT_EQ(d.EndDay, c.endDay);
        EXPECT_EQ(d.EndMs, c.endMs);
        // A second pass changes nothing.
        EXPECT_EQ(ApplyStayDefaults(d, today, now, c.due), d);
    }
    // A later expected day takes the due time; the counts and values.
    StayDefaults later;
    // Only the end day is set, so the check-in falls back to today at 14:00 and the end time to
    // the 12:00 due time. The negative values below must come back as 0.
    later.EndDay = today + 2;
    later.ExtraValue = M(-3);
    later.NormalValue = M(-1);
    const StayDefaults d = ApplyStayDefaults(later, today, now, At(12, 0));
    EXPECT_EQ(d.StartDay, today);
    EXPECT_EQ(d.StartMs, now);
    EXPECT_EQ(d.EndMs, At(12, 0));
    EXPECT_EQ(d.Adults, 1);
    EXPECT_EQ(d.Children, 0);
    EXPECT_EQ(d.Paying, 1);
    EXPECT_EQ(d.NormalPersons, 1);
    EXPECT_EQ(d.ExtraPersons, 0.0);
    EXPECT_EQ(d.NormalValue, 0);
    EXPECT_EQ(d.ExtraValue, 0);
    EXPECT_EQ(d.Discount, 0);
    EXPECT_EQ(d.PaymentMode, 3);
}

TEST(ChargesTest, AStayAgainstAnotherGuestsReservation) {
    // Day and time are joined in one 64-bit millisecond count, so rs - 1 is the last moment before
    // the reservation.
    const int64_t rs = Moment(Jan(12), At(14, 0)), re = Moment(Jan(14), At(12, 0));
    struct Case {
        const char* name;
        int64_t start, end;
        bool hits;
    };
    // The two boundaries differ: a stay may begin at the very moment the reservation ends, but one
    // that ends at the moment it starts already hits it. In effect the test is start < re and end
    // >= rs.
    const Case cases[] = {
        {"starts when it ends", re, Moment(Jan(15), At(12, 0)), false},
        {"ends when it starts", Moment(Jan(10), At(14, 0)), rs, true},
        {"ends a millisecond before it starts", Moment(Jan(10), At(14, 0)), rs - 1, false},
        {"ends before it starts", Moment(Jan(10), At(14, 0)), Moment(Jan(12), At(12, 0)), false},
        {"inside it", Moment(Jan(12), At(18, 0)), Moment(Jan(13), At(12, 0)), true},
        {"starts when it starts", rs, Moment(Jan(13), At(12, 0)), true},
        {"around it", Moment(Jan(11), At(12, 0)), Moment(Jan(15), At(12, 0)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StayHitsReservation(c.start, c.end, rs, re), c.hits);
    }
}

}  // namespace
}  // namespace quarvel::model
