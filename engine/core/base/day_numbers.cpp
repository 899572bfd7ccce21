#include "engine/core/base/day_numbers.h"

#include <cmath>
#include <initializer_list>

#include "platform/rtl/errors.h"

namespace vrd {
namespace {

using rtl::DateDelta;
using rtl::MSecsPerDay;

// Reads groups of the given digit counts in turn; true when all have their
// exact length and at most one character follows the last.
bool ReadGroups(std::string_view text, std::initializer_list<int> counts, uint16_t* values) {
    size_t position = 1;
    for (int count : counts)
        if (!ReadDigitGroup(text, count, *values++, position)) return false;
    return position > text.size();
}

}  // namespace

TDateTime DayNumberToDate(int32_t day) {
    return static_cast<TDateTime>(static_cast<int64_t>(day) - DateDelta);
}

int32_t DateToDayNumber(TDateTime value) {
    double whole = std::trunc(value);
    if (!(std::fabs(whole) < 9223372036854775808.0)) throw rtl::EInvalidOp();
    int64_t day = static_cast<int64_t>(whole) + DateDelta;
    if (day < INT32_MIN || day > INT32_MAX) throw rtl::EIntOverflow();
    return static_cast<int32_t>(day);
}

TDateTime MSecsToTime(int32_t ms) {
    // The remainder is exact, so the fraction is the correctly rounded quotient.
    return static_cast<TDateTime>(ms % MSecsPerDay) / MSecsPerDay;
}

int32_t TimeToMSecs(TDateTime value) {
    if (!std::isfinite(value)) throw rtl::EInvalidOp();
    // value - trunc(value) is exact; the product is at most 86400000 in size.
    return static_cast<int32_t>(std::nearbyint((value - std::trunc(value)) * MSecsPerDay));
}

TDateTime StampToDateTime(const TVRDDateTimeStamp& stamp) {
    return DayNumberToDate(stamp.Day) + MSecsToTime(stamp.MSecs);
}

TVRDDateTimeStamp DateTimeToStamp(TDateTime value) {
    return {DateToDayNumber(value), TimeToMSecs(value)};
}

bool ReadDigitGroup(std::string_view text, int count, uint16_t& value, size_t& position) {
    size_t start = position;
    uint32_t number = 0;
    // position is 1-based: the character at it is text[position - 1].
    while (position >= 1 && position <= text.size() && text[position - 1] >= '0' && text[position - 1] <= '9') {
        number = number * 10 + static_cast<uint32_t>(text[position - 1] - '0');
        ++position;
    }
    bool exact = position - start == static_cast<size_t>(count);
    // Past the separator; a run that ended with the text (at length + 1)
    // leaves position at length + 2.
    ++position;
    if (exact) value = static_cast<uint16_t>(number);
    return exact;
}

bool TryParseIsoDate(std::string_view text, TDateTime& value) {
    uint16_t v[3];
    if (!ReadGroups(text, {4, 2, 2}, v)) return false;
    value = rtl::EncodeDate(v[0], v[1], v[2]);
    return true;
}

bool TryParseIsoTime(std::string_view text, TDateTime& value) {
    uint16_t v[3];
    if (!ReadGroups(text, {2, 2, 2}, v)) return false;
    value = rtl::EncodeTime(v[0], v[1], v[2], 0);
    return true;
}

bool TryParseIsoDateTime(std::string_view text, TDateTime& value) {
    uint16_t v[6];
    if (!ReadGroups(text, {4, 2, 2, 2, 2, 2}, v)) return false;
    // The sign-keeping encoding, so that a date before 30 December 1899 keeps
    // its time of day.
    value = rtl::EncodeDateTime(v[0], v[1], v[2], v[3], v[4], v[5], 0);
    return true;
}

}  // namespace vrd
