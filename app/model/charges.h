#pragma once
// The pricing of a stay, a reservation or a closing as plain functions of
// the record's inputs and its rate package, and the small rules around it
// (the stay's defaults, a reservation's overlap, the package's coupled
// prices, the amount paid for a typed amount due).
//
// Money is exact: amounts are counts of ten-thousandths (the platform's
// scaled currency). A FLOAT column is read rounded to four places
// (MoneyFromFloat). R(x), the rounding to cents, goes half away from zero.
// The hourly and per-minute rates are the plain quotients of the daily
// price and enter totals only through R, taken on the scaled amount (never
// on its binary image: 100.20 / 24 = 4.175 is 4.18). Every price enters in
// whole cents and every total, the amount paid and the amount due are
// whole cents.
//
// Moments are whole milliseconds: a date column gives its day number (the
// date-time's whole days), a time column the milliseconds since midnight.
//
// Calculation (one run, every output at once):
//   rate        QTDNORMAL = persons included, VLRNORMAL = price 1; with more
//               paying persons: price 2, QTDEXTRA = the excess, and VLREXTRA
//               by the package's mode (0 or less: 0, except a closing keeps
//               what was typed; 1: the value per person; 2: see days)
//   end         an end date before the start date becomes the start date
//   S, E        start cut to the minute; end cut to the minute + 59 s
//   days        type 0 or less: calendar days, one more when the package's
//               due time is before the end time (to the minute), at least
//               1; type 1: whole 24-hour periods from S to E; type 2 and
//               above: the days as they were
//   mode 2      VLREXTRA = days x the value per person
//   hours/min   whole hours and minutes from S to E, at R(daily / 24) and
//               R(daily / 1440)
//   subtotal    days, hours or minutes by the type (a closing adds calls,
//               bar and extras to it)
//   total       subtotal + calls + bar + extras (stays; a closing has
//               them in the subtotal, a reservation has none) + net
//               additions/discounts + pending payments - advances
//   due         total - amount paid (a negative paid counts as 0); its
//               allowed range is [min(due, 0), total]

#include <cstdint>
#include <optional>

#include "platform/rtl/number_text.h"

namespace quarvel::model {

using Money = int64_t;
inline constexpr Money kMoneyScale = vrd::rtl::kCurrencyScale;
inline constexpr int64_t kMsPerMinute = 60000;
inline constexpr int64_t kMsPerHour = 3600000;
inline constexpr int64_t kMsPerDay = 86400000;

// A FLOAT value rounded to four places, halves away from zero.
Money MoneyFromFloat(double value);
double MoneyToFloat(Money value);
// R: to whole cents, halves away from zero.
Money RoundCents(Money value);
Money RoundCents(double value);
// Whether two prices differ at two decimals (the coupling's test).
bool DifferAtCents(double a, double b);

// A day number and the milliseconds of a time of day from date-times.
int32_t DayOf(double dateTime);
int32_t MsOfDay(double dateTime);
inline int64_t Moment(int32_t day, int32_t ms) { return int64_t{day} * kMsPerDay + ms; }

enum class ChargeVariant { Stay, Reservation, Closing };

// The rate package the record is priced from.
struct RatePackage {
    int32_t Code = 0;
    int32_t IncludedPersons = 0;  // PCT_ATEPESSOAS
    Money Daily1 = 0;             // up to the included persons
    Money Daily2 = 0;             // above them
    int32_t DueTimeMs = 0;        // PCT_HORADIARIA (0: none)
    int32_t ExtraMode = 0;        // PCT_COBRVLREXTRA
    Money ExtraValue = 0;         // PCT_VALOREXTRA
};

struct ChargeInputs {
    int32_t Type = 0;  // TIPOCALCULO, empty as 0
    int32_t StartDay = 0;
    int32_t StartMs = 0;
    int32_t EndDay = 0;  // PREVISAO, RES_DATASAIDA or ENT_DATASAIDA
    int32_t EndMs = 0;   // HORAPREVISAO or ENT_HORASAIDA
    int32_t Paying = 0;
    int32_t Days = 0;  // QTDDIARIA as it is (kept from type 2 on)
    Money ExtraValue = 0;  // VLREXTRA as it is
    Money Bar = 0;
    Money Calls = 0;
    Money Net = 0;  // additions minus discounts
    Money Pending = 0;
    Money Advances = 0;
    Money Paid = 0;  // TOTALPAGO or RES_ADIANTAMENTO (empty as 0)
};

struct Charges {
    int32_t NormalPersons = 0;  // QTDNORMAL
    Money NormalValue = 0;      // VLRNORMAL
    int32_t ExtraPersons = 0;   // QTDEXTRA
    Money ExtraValue = 0;       // VLREXTRA
    Money TotalExtras = 0;
    Money DailyValue = 0;  // VALORDIARIA
    int32_t Days = 0;
    Money TotalDays = 0;
    double PerHour = 0;  // unrounded quotient
    int32_t Hours = 0;
    Money TotalHours = 0;
    double PerMinute = 0;
    int32_t Minutes = 0;
    Money TotalMinutes = 0;
    Money Subtotal = 0;
    Money Total = 0;
    Money Due = 0;     // PENDENCIAS
    Money DueMin = 0;  // its allowed range
    Money DueMax = 0;
    Money Paid = 0;
    int32_t EndDay = 0;
};

Charges Calculate(ChargeVariant variant, const ChargeInputs& in, const std::optional<RatePackage>& package);

// The amount paid that leaves the typed amount due: total - due.
inline Money PaidForDue(Money total, Money due) { return total - due; }

// The stay's defaults before every calculation. A field is empty when
// absent; "not above 0" counts empty.
struct StayDefaults {
    std::optional<int32_t> StartDay, StartMs, EndDay, EndMs;
    std::optional<int32_t> Adults, Children, Paying, NormalPersons;
    std::optional<double> ExtraPersons;
    std::optional<Money> NormalValue, ExtraValue, Discount;
    std::optional<int32_t> PaymentMode;  // ENT_FORMAPAGAMENTO
    friend bool operator==(const StayDefaults&, const StayDefaults&) = default;
};

// today and nowMs: the clock's date and time of day; dueTimeMs: the
// current package's due time (nullopt without a current package). An
// expected time not after the check-in time on the check-in day becomes
// one minute later; at 23:59 and after that is the next day, at the
// package's due time (00:00 without one).
StayDefaults ApplyStayDefaults(StayDefaults fields, int32_t today, int32_t nowMs, std::optional<int32_t> dueTimeMs);

// A reservation's defaults: those of a stay, except that the normal value
// and the net of additions (NormalValue, Discount) are left as they are.
StayDefaults ApplyReservationDefaults(StayDefaults fields, int32_t today, int32_t nowMs,
                                      std::optional<int32_t> dueTimeMs);

// Whether a reservation starting at start collides with an open stay of its
// room expected to end at stayEnd: it starts before or exactly then.
inline bool ReservationHitsStay(int64_t start, int64_t stayEnd) { return start <= stayEnd; }

// Whether a new stay from start to end collides with another guest's
// reservation from resStart to resEnd (moments in milliseconds): it starts
// before the reservation ends or exactly when it starts, and ends after
// it starts or exactly then. A stay starting when the reservation ends is
// free; one ending when it starts is not.
inline bool StayHitsReservation(int64_t start, int64_t end, int64_t resStart, int64_t resEnd) {
    return (start < resEnd || start == resStart) && (end > resStart || end == resStart);
}

}  // namespace quarvel::model
