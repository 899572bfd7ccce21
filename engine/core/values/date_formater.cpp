/*
 * Splits a pattern into a token list in the constructor and afterwards only reads that list, so
 * one object can format and parse repeatedly. Formatting appends a piece of text per token;
 * parsing walks the same tokens with a cursor over the input and collects numbers that are encoded
 * together at the end. A pattern word's token kind is both a Kind value and a row number of
 * kWords, which ties the enum, the table and the range checks behind the result type together.
 */
#include "engine/core/values/date_formater.h"

#include <array>
#include <cmath>

#include "engine/core/base/exception.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace vrd {

namespace {

// The order carries meaning: values equal the row numbers of kWords, date words run up to kD and
// time words from kHH12 to kAMPM. A word put in the wrong group would change what GetResultType
// reports.
enum Kind : uint8_t {
    kYYYY, kYY, kYEAR, kQ, kMONTH, kMON, kMM, kM, kRM, kDDD, kDD, kDAY, kDY, kDW, kD,
    kHH12, kHH24, kHH, kH12, kH24, kH, kNN, kN, kSS, kS, kAMPM,
};

struct Word {
    const char* text;
    int32_t maxLength;
};

constexpr std::array<Word, 26> kWords = {{
    {"YYYY", 4}, {"YY", 2},  {"YEAR", 4}, {"Q", 1},    {"MONTH", 9}, {"MON", 3}, {"MM", 2},
    {"M", 2},    {"RM", 4},  {"DDD", 3},  {"DD", 2},   {"DAY", 12},  {"DY", 3},  {"DW", 2},
    {"D", 2},    {"HH12", 2}, {"HH24", 2}, {"HH", 2},  {"H12", 2},   {"H24", 2}, {"H", 2},
    {"NN", 2},   {"N", 2},   {"SS", 2},   {"S", 2},    {"AMPM", 2},
}};
// Length of MONTH, the longest row of kWords. A longer word added there would never be tried by
// ParseFormat unless this grows with it.
constexpr size_t kLongestWord = 5;

constexpr std::array<const char*, 12> kRomanMonths = {"I", "II", "III", "IV", "V", "VI",
                                                      "VII", "VIII", "IX", "X", "XI", "XII"};

bool IsDateKind(uint8_t kind) { return kind <= kD; }
// The upper bound keeps out literal tokens, whose kind 26 lies just past kAMPM.
bool IsTimeKind(uint8_t kind) { return kind >= kHH12 && kind <= kAMPM; }

std::string Number(int value, bool twoDigits) {
    return rtl::Format(twoDigits ? "%.2d" : "%d", {value});
}

// Reads a field of count characters at pos (fewer at the end of the text)
// with the platform's integer parsing.
int32_t ReadField(std::string_view text, size_t& pos, size_t count) {
    // The cursor moves by the full count even when the text is shorter, so it can lie past the
    // end; substr would throw for such a position, hence the test.
    std::string_view field = pos < text.size() ? text.substr(pos, count) : std::string_view();
    pos += count;
    return rtl::StrToInt(field);
}

// One or two characters: two when the character after the first is a digit.
int32_t ReadShortField(std::string_view text, size_t& pos) {
    bool two = pos + 1 < text.size() && text[pos + 1] >= '0' && text[pos + 1] <= '9';
    return ReadField(text, pos, two ? 2 : 1);
}

// Checks before narrowing, since the cast alone would wrap -1 to 65535. Whether the number is a
// real month or day is left to EncodeDate.
uint16_t DateField(int32_t v) {
    if (v < 0 || v > 0xFFFF) throw rtl::EConvertError(rtl::kDateEncodeError);
    return static_cast<uint16_t>(v);
}

uint16_t TimeField(int32_t v) {
    if (v < 0 || v > 0xFFFF) throw rtl::EConvertError(rtl::kTimeEncodeError);
    return static_cast<uint16_t>(v);
}

}  // namespace

int FindToken(std::string_view upperWord) {
    for (size_t k = 0; k < kWords.size(); ++k)
        if (upperWord == kWords[k].text) return static_cast<int>(k);
    return -1;
}

TDateFormater::TDateFormater(std::string_view pattern) { ParseFormat(pattern); }

void TDateFormater::ParseFormat(std::string_view pattern) {
    size_t start = 0;  // where the pending literal text begins
    // Emits the pending characters from start up to end, or nothing when there are none. It leaves
    // start alone, so a caller that goes on scanning must move it past what it consumed.
    auto flushLiteral = [&](size_t end) {
        if (end > start) tokens_.push_back({kDateTokenLiteral, std::string(pattern.substr(start, end - start))});
    };
    size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\'' || c == '"') {
            flushLiteral(i);
            size_t close = pattern.find(c, i + 1);
            if (close == std::string_view::npos) {  // an unclosed quote runs to the end
                start = i + 1;
                break;
            }
            tokens_.push_back({kDateTokenLiteral, std::string(pattern.substr(i + 1, close - i - 1))});
            i = close + 1;
            start = i;
            continue;
        }
        bool matched = false;
        // Tries the longest piece first, capped at what is left of the pattern. In HH24:NN the
        // piece "HH24:" fails and "HH24" matches before HH could; the colon then waits as literal
        // text until NN flushes it.
        for (size_t len = std::min(kLongestWord, pattern.size() - i); len > 0 && !matched; --len) {
            std::string_view written = pattern.substr(i, len);
            int kind = FindToken(rtl::AnsiUpperCase(written));
            if (kind < 0) continue;
            flushLiteral(i);
            tokens_.push_back({static_cast<uint8_t>(kind), std::string(written)});
            i += len;
            start = i;
            matched = true;
        }
        if (!matched) ++i;
    }
    flushLiteral(pattern.size());
}

std::string TDateFormater::FormatDateTime(rtl::TDateTime value) const {
    uint16_t year, month, day, hour, minute, second, msec;
    rtl::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    const rtl::TFormatSettings& settings = rtl::FormatSettings();
    // A value before the year 1 decodes as year, month and day 0: no names.
    const bool hasDate = month >= 1 && month <= 12;
    std::string out;
    for (const auto& token : tokens_) {
        switch (token.Kind) {
            case kYYYY:
            case kYEAR: out += rtl::Format("%.4d", {year}); break;
            case kYY: out += Number(year % 100, true); break;
            // Integer division groups the months: May gives 4 / 3 + 1 = 2. Month 0 gives -1 / 3,
            // which truncates to 0, so such a value prints 1.
            case kQ: out += Number((month - 1) / 3 + 1, false); break;
            case kMONTH: out += hasDate ? settings.LongMonthNames[month - 1] : ""; break;
            case kMON: out += hasDate ? settings.ShortMonthNames[month - 1] : ""; break;
            case kMM: out += Number(month, true); break;
            case kM: out += Number(month, false); break;
            case kRM: out += hasDate ? kRomanMonths[month - 1] : ""; break;
            case kDDD: out += settings.ShortDayNames[rtl::DayOfWeek(value) - 1]; break;
            case kDD: out += Number(day, true); break;
            case kDAY: out += settings.LongDayNames[rtl::DayOfWeek(value) - 1]; break;
            case kDY: {
                int dayOfYear = 0;
                if (hasDate) dayOfYear = static_cast<int>(rtl::EncodeDate(year, month, day) - rtl::EncodeDate(year, 1, 1)) + 1;
                out += Number(dayOfYear, false);
                break;
            }
            // DayOfWeek counts from Sunday as 1, so Sunday gives 6 % 7 + 1 = 7 and Monday 7 % 7 +
            // 1 = 1.
            case kDW: out += Number((rtl::DayOfWeek(value) + 5) % 7 + 1, false); break;
            case kD: out += Number(day, false); break;
            case kHH12:
            case kHH: out += Number(hour % 12, true); break;
            case kHH24: out += Number(hour, true); break;
            case kH12:
            case kH: out += Number(hour % 12, false); break;
            case kH24: out += Number(hour, false); break;
            case kNN: out += Number(minute, true); break;
            case kN: out += Number(minute, false); break;
            case kSS: out += Number(second, true); break;
            case kS: out += Number(second, false); break;
            case kAMPM: out += hour < 12 ? "AM" : "PM"; break;
            default: out += token.Text; break;
        }
    }
    return out;
}

// The parts start at 0 and a later token overwrites what an earlier one set, so with both Q and MM
// the last one decides the month. Literals move the cursor without being compared, and text left
// after the last token is not looked at.
rtl::TDateTime TDateFormater::ParseDateTime(std::string_view text) const {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    size_t pos = 0;
    for (const auto& token : tokens_) {
        switch (token.Kind) {
            case kYYYY:
            case kYEAR: year = ReadField(text, pos, 4); break;
            case kYY: {
                int32_t v = ReadField(text, pos, 2);
                // Maps two digits into 1930 to 2029: 29 gives 129 + 1900 = 2029, and 30 gives
                // 1930.
                year = (v < 30 ? v + 100 : v) + 1900;
                break;
            }
            case kQ: month = 3 * ReadField(text, pos, 1) - 2; break;
            case kMM: month = ReadField(text, pos, 2); break;
            case kM: month = ReadShortField(text, pos); break;
            case kDD: day = ReadField(text, pos, 2); break;
            case kD: day = ReadShortField(text, pos); break;
            case kHH12:
            case kHH:
            case kH24: hour = ReadShortField(text, pos); break;
            case kHH24: hour = ReadField(text, pos, 2); break;
            case kNN: minute = ReadField(text, pos, 2); break;
            case kN: minute = ReadShortField(text, pos); break;
            case kSS: second = ReadField(text, pos, 2); break;
            case kS: second = ReadShortField(text, pos); break;
            case kAMPM: {
                std::string word = rtl::AnsiUpperCase(pos < text.size() ? text.substr(pos, 2) : std::string_view());
                pos += 2;
                // Adds to the hour read so far, so the hour word has to stand before AMPM in the
                // pattern: 03 then PM gives 15, while an hour read afterwards would replace the
                // sum.
                if (word == "PM")
                    hour += 12;
                else if (word != "AM")
                    throw EVRDException(30129, "AM/PM word expected, but '%s' found", {word});
                break;
            }
            default: pos += token.Text.size(); break;  // names, day counts, literals: skipped
        }
    }
    rtl::TDateTime date = 0;
    if (year != 0 && month != 0 && day != 0) date = rtl::EncodeDate(DateField(year), DateField(month), DateField(day));
    rtl::TDateTime time = rtl::EncodeTime(TimeField(hour), TimeField(minute), TimeField(second), 0);
    // Before 30 December 1899 the time fraction takes the value's sign.
    return date < 0 ? date - time : date + time;
}

// Literals are sized by their own text and must be told apart first, because kind 26 has no row in
// kWords. DD.MM.YYYY gives 2 + 1 + 2 + 1 + 4 = 10.
int32_t TDateFormater::GetMaxLength() const {
    int32_t total = 0;
    for (const auto& token : tokens_)
        total += token.Kind == kDateTokenLiteral ? static_cast<int32_t>(token.Text.size()) : kWords[token.Kind].maxLength;
    return total;
}

DataType TDateFormater::GetResultType() const {
    bool hasDate = false;
    bool hasTime = false;
    for (const auto& token : tokens_) {
        hasDate = hasDate || IsDateKind(token.Kind);
        hasTime = hasTime || IsTimeKind(token.Kind);
    }
    if (hasTime && !hasDate) return DataType::Time;
    if (hasDate && !hasTime) return DataType::Date;
    return DataType::DateTime;
}

}  // namespace vrd
