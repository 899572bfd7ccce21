#pragma once
// TDateFormater: date-time patterns such as DD.MM.YYYY HH24:NN:SS, turned
// into tokens once, then used to format date-times as text and to parse
// texts back (the SQL functions between dates and text).
//
// Pattern words, matched in any case, longest first (MONTH before MON, so
// "Mi" is M and a literal i); text in ' or " quotes is literal:
//
//   kind word   formats as                           parses            max
//    0   YYYY   four-digit year                      4 digits: year     4
//    1   YY     two-digit year                       2 digits: year +   2
//                                                    100 below 30, +1900
//    2   YEAR   four-digit year                      4 digits: year     4
//    3   Q      quarter 1-4                          1 digit: month     1
//                                                    3q - 2
//    4   MONTH  long month name (regional)           skipped *          9
//    5   MON    short month name (regional)          skipped *          3
//    6   MM     month, two digits                    2 digits           2
//    7   M      month                                1 or 2 digits      2
//    8   RM     month in Roman numerals              skipped *          4
//    9   DDD    short day name (regional)            skipped *          3
//   10   DD     day, two digits                      2 digits           2
//   11   DAY    long day name (regional)             skipped *         12
//   12   DY     day of the year                      skipped *          3
//   13   DW     ISO day of the week (Sunday 7)       skipped *          2
//   14   D      day                                  1 or 2 digits      2
//   15   HH12   hour mod 12, two digits              1 or 2 digits      2
//   16   HH24   hour, two digits                     2 digits           2
//   17   HH     as HH12                              1 or 2 digits      2
//   18   H12    hour mod 12                          skipped *          2
//   19   H24    hour                                 1 or 2 digits      2
//   20   H      as H12                               skipped *          2
//   21   NN     minute, two digits                   2 digits           2
//   22   N      minute                               1 or 2 digits      2
//   23   SS     second, two digits                   2 digits           2
//   24   S      second                               1 or 2 digits      2
//   25   AMPM   "AM" below 12 o'clock, else "PM"     2 characters       2
//   26   literal the text                            skipped *          its length
//
// * skipped: as many characters as the token's own text in the pattern (3
// for DAY, 5 for MONTH), whatever the text holds there.
//
// Parsing reads "1 or 2 digits" as two characters when the second one is a
// digit. Every field read goes through the platform's integer parsing; a
// field at or past the end of the text reads as empty and fails with the
// integer conversion error. A date missing its year, month or day is 30
// December 1899 with the time read. Impossible dates and times raise the
// platform's encoding errors.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/data_types.h"
#include "platform/rtl/date_time.h"

namespace vrd {

struct TDateFormatToken {
    uint8_t Kind;      // 0 to 25 a pattern word, 26 literal text
    std::string Text;  // the pattern characters as written, or the literal
};

constexpr uint8_t kDateTokenLiteral = 26;

class TDateFormater {
public:
    explicit TDateFormater(std::string_view pattern);

    std::string FormatDateTime(rtl::TDateTime value) const;
    rtl::TDateTime ParseDateTime(std::string_view text) const;
    // The longest text FormatDateTime can give: the sum of the tokens' maxima.
    int32_t GetMaxLength() const;
    // TIME with time words only, DATE with date words only, else DATETIME
    // (also for literals only).
    DataType GetResultType() const;

    const std::vector<TDateFormatToken>& Tokens() const { return tokens_; }

private:
    void ParseFormat(std::string_view pattern);

    std::vector<TDateFormatToken> tokens_;
};

// The kind of a pattern word given in upper case, or -1.
int FindToken(std::string_view upperWord);

}  // namespace vrd
