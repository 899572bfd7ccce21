/*
 * Checks date patterns in both directions: a pattern is split into words and literal text, and the
 * same tokens then format a date or read one back. The tables of cases fix the splitting, the
 * output for each word, the parsed values and the error messages, and a random round trip ties
 * formatting and parsing together. Dates are doubles counted in days from 30 December 1899, so a
 * value without a date part falls on that day.
 */
#include "engine/core/values/date_formater.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/errors.h"

namespace {

using vrd::DataType;
using vrd::TDateFormater;
using vrd::rtl::EncodeDateTime;

// Writes each token as its kind number, a colon, its text and a blank, so "HH24:NN" gives "16:HH24
// 26:: 21:NN ". Kind 26 is literal text; word tokens keep the case used in the pattern.
std::string Tokens(const TDateFormater& f) {
    std::string out;
    for (const auto& t : f.Tokens()) out += std::to_string(t.Kind) + ":" + t.Text + " ";
    return out;
}

TEST(DateFormater, SplitsPatternsIntoWordsLongestFirstAndLiterals) {
    // The longest word at a position wins: DDDD is DDD and then D, while MONDAY does not continue
    // as MONTH and splits into MON and DAY. Text that starts no word becomes a literal, and an
    // empty pair of quotes still leaves a token with no text.
    const std::pair<const char*, const char*> cases[] = {
        {"YYYYMMDD", "0:YYYY 6:MM 10:DD "},
        {"HH24:NN", "16:HH24 26:: 21:NN "},
        {"MONTH", "4:MONTH "},
        {"MONDAY", "5:MON 11:DAY "},
        {"Mi", "7:M 26:i "},
        {"dd/mm/yyyy", "10:dd 26:/ 6:mm 26:/ 0:yyyy "},
        {"DDDD", "9:DDD 14:D "},
        {"Year Q", "2:Year 26:  3:Q "},
        {"HH12 H12 H24 HH H AMPM", "15:HH12 26:  18:H12 26:  19:H24 26:  17:HH 26:  20:H 26:  25:AMPM "},
        {"RM DY DW SS S N", "8:RM 26:  12:DY 26:  13:DW 26:  23:SS 26:  24:S 26:  22:N "},
        {"'Date: 'DD", "26:Date:  10:DD "},
        {"''DD", "26: 10:DD "},
        {"\"it's\"DD", "26:it's 10:DD "},
        {"DD'D \"M", "10:DD 26:D \"M "},  // an unclosed quote runs to the end
        {"xyz", "26:xyz "},
        {"", ""},
    };
    for (const auto& [pattern, expected] : cases) EXPECT_EQ(Tokens(TDateFormater(pattern)), expected) << pattern;
}

TEST(DateFormater, FormatsEveryWord) {
    // Monday, 5 March 2007, 14:07:09, with the Brazilian names.
    const double monday = EncodeDateTime(2007, 3, 5, 14, 7, 9, 0);
    // MM is the month and NN the minute. DY counts the day of the year, 31 + 28 + 5 = 64, and DW
    // counts from Monday as 1. HH is the 12-hour form, like HH12. The expected names hold
    // single-byte characters, so the c with cedilla is one byte.
    const std::pair<const char*, const char*> cases[] = {
        {"YYYY", "2007"}, {"YY", "07"},   {"YEAR", "2007"}, {"Q", "1"},     {"MONTH", "mar\xE7o"},
        {"MON", "mar"},   {"MM", "03"},   {"M", "3"},       {"RM", "III"},  {"DDD", "seg"},
        {"DD", "05"},     {"DAY", "segunda-feira"},          {"DY", "64"},  {"DW", "1"},
        {"D", "5"},       {"HH12", "02"}, {"HH24", "14"},   {"HH", "02"},   {"H12", "2"},
        {"H24", "14"},    {"H", "2"},     {"NN", "07"},     {"N", "7"},     {"SS", "09"},
        {"S", "9"},       {"AMPM", "PM"}, {"'Date: 'DD.MM.YYYY", "Date: 05.03.2007"},
    };
    for (const auto& [pattern, expected] : cases)
        EXPECT_EQ(TDateFormater(pattern).FormatDateTime(monday), expected) << pattern;

    // The 12-hour words give the hour modulo 12, so noon and midnight both show 00 and only AMPM
    // tells them apart. Sunday is day 7, and a leap year ends on day 366.
    const std::tuple<const char*, double, const char*> more[] = {
        {"HH12:NN AMPM", EncodeDateTime(2007, 3, 5, 12, 30, 0, 0), "00:30 PM"},
        {"HH12:NN AMPM", EncodeDateTime(2007, 3, 5, 0, 30, 0, 0), "00:30 AM"},
        {"H:N AMPM", EncodeDateTime(2007, 3, 5, 23, 5, 0, 0), "11:5 PM"},
        {"DW DAY", EncodeDateTime(2007, 3, 4, 0, 0, 0, 0), "7 domingo"},
        {"DY Q RM", EncodeDateTime(2008, 12, 31, 0, 0, 0, 0), "366 4 XII"},
        {"YYYY-MM-DD", EncodeDateTime(5, 1, 2, 0, 0, 0, 0), "0005-01-02"},
        {"DD.MM.YYYY", EncodeDateTime(2007, 3, 5, 0, 0, 0, 0), "05.03.2007"},
    };
    for (const auto& [pattern, value, expected] : more)
        EXPECT_EQ(TDateFormater(pattern).FormatDateTime(value), expected) << pattern;
}

// The expected value is compared exactly, with no tolerance, so it is built by the same encoding
// the platform library uses.
struct ParseCase {
    const char* pattern;
    const char* text;
    double expected;
};

TEST(DateFormater, ParsesFieldsAndSkipsNamesByTheirPatternLength) {
    // Two-digit years up to 29 belong to 2000 and those from 30 to 1900. A quarter stands for its
    // first month, so 3 gives month 3 * 2 + 1 = 7. D and M take one or two digits, whereas DD and
    // MM take two characters. Skipped words may stand over any characters, as the question marks
    // show.
    const ParseCase cases[] = {
        {"DD.MM.YYYY", "05.03.2007", EncodeDateTime(2007, 3, 5, 0, 0, 0, 0)},
        {"YYYYMMDD", "20070305", EncodeDateTime(2007, 3, 5, 0, 0, 0, 0)},
        {"'Date: 'DD/MM/YY", "Date: 05/03/29", EncodeDateTime(2029, 3, 5, 0, 0, 0, 0)},
        {"'Date: 'DD/MM/YY", "Date: 05/03/30", EncodeDateTime(1930, 3, 5, 0, 0, 0, 0)},
        {"HH12:NN AMPM", "00:30 PM", EncodeDateTime(1899, 12, 30, 12, 30, 0, 0)},
        {"HH12:NN AMPM", "11:30 am", EncodeDateTime(1899, 12, 30, 11, 30, 0, 0)},
        {"Q", "2", 0},  // no year, month and day: 30 December 1899
        {"YYYY-Q-DD", "2007-3-01", EncodeDateTime(2007, 7, 1, 0, 0, 0, 0)},
        {"D/M/YYYY", "5/3/2007", EncodeDateTime(2007, 3, 5, 0, 0, 0, 0)},
        {"D/M/YYYY", "15/12/2007", EncodeDateTime(2007, 12, 15, 0, 0, 0, 0)},
        // Names are skipped, never read: without a month number the date is day 0.
        {"DAY, DD MONTH YYYY", "seg, 05 mar\xE7o 2007", 0},
        {"DAY, DD MONTH YYYY HH24", "seg, 05 mar\xE7o 2007 10", EncodeDateTime(1899, 12, 30, 10, 0, 0, 0)},
        {"DDD DD/MM/YYYY MON DY DW RM H12 H", "xxx 05/03/2007 ??? ?? ?? ?? ?? ?", EncodeDateTime(2007, 3, 5, 0, 0, 0, 0)},
        {"HH24:NN:SS", "14:07:09", EncodeDateTime(1899, 12, 30, 14, 7, 9, 0)},
        {"H24.N.S", "9.5.7", EncodeDateTime(1899, 12, 30, 9, 5, 7, 0)},
        {"HH h", "7 ", EncodeDateTime(1899, 12, 30, 7, 0, 0, 0)},
        {"YYYY-MM-DD HH24:NN", "1850-06-15 06:00", EncodeDateTime(1850, 6, 15, 6, 0, 0, 0)},
        {"'x'", "", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TDateFormater(c.pattern).ParseDateTime(c.text), c.expected) << c.pattern;
}

TEST(DateFormater, ParseFailuresRaiseThePlatformsErrorsAndTheAmPmError) {
    // DD takes exactly two characters, so "5/3/2007" hands "5/" to the integer conversion. PM adds
    // 12 to the hour as read, which is why noon has to be written 00:30 PM, the way the formatter
    // writes it.
    const std::tuple<const char*, const char*, const char*> failures[] = {
        {"DD/MM/YYYY", "05/13/2007", "Invalid argument to date encode"},
        {"DD/MM/YYYY", "30/02/2007", "Invalid argument to date encode"},
        {"HH24:NN", "10:60", "Invalid argument to time encode"},
        {"HH12:NN AMPM", "12:30 PM", "Invalid argument to time encode"},  // 12 + 12 = 24
        {"DD/MM/YYYY", "5/3/2007", "'5/' is not a valid integer value"},
        {"DD/MM/YYYY", "05/03", "'' is not a valid integer value"},  // past the end of the text
        {"HH12:NN AMPM", "10:30 XM", "AM/PM word expected, but 'XM' found - Native error: 30129"},
        {"HH12:NN AMPM", "10:30 P", "AM/PM word expected, but 'P' found - Native error: 30129"},
    };
    for (const auto& [pattern, text, message] : failures) {
        // Caught by hand because the message is compared as well as the fact of the failure; the
        // common base class covers both the platform's errors and the engine's.
        try {
            TDateFormater(pattern).ParseDateTime(text);
            ADD_FAILURE() << pattern << " parsed " << text;
        } catch (const vrd::rtl::Exception& e) {
            EXPECT_EQ(e.Message(), message) << pattern << " " << text;
        }
    }
    // The loop accepts any error with the right text, so the exact classes are checked here.
    EXPECT_THROW(TDateFormater("HH12:NN AMPM").ParseDateTime("10:30 XM"), vrd::EVRDException);
    EXPECT_THROW(TDateFormater("DD").ParseDateTime("x"), vrd::rtl::EConvertError);
}

TEST(DateFormater, WordsRoundTripWithinTheirRanges) {
    // The fixed seed makes every run test the same dates, so a failure can be repeated.
    std::mt19937 random(7);
    // Both ends are included: pick(1, 28) can return 1 as well as 28.
    auto pick = [&](int lo, int hi) { return static_cast<uint16_t>(lo + static_cast<int>(random() % (hi - lo + 1))); };
    for (int i = 0; i < 2000; ++i) {
        // Days stop at 28 so that every month of every year has the day and the encoding cannot
        // fail.
        const uint16_t year = pick(1, 9999), month = pick(1, 12), day = pick(1, 28);
        const uint16_t hour = pick(0, 23), minute = pick(0, 59), second = pick(0, 59);
        const double full = EncodeDateTime(year, month, day, hour, minute, second, 0);
        const double date = EncodeDateTime(year, month, day, 0, 0, 0, 0);
        const double time = EncodeDateTime(1899, 12, 30, hour, minute, second, 0);
        // Each pattern is paired with what it can carry: those without a time lose the time, and
        // those without a date come back on day 0. HH24NNSS needs no separators because its words
        // have a fixed width.
        const std::pair<const char*, double> cases[] = {
            {"YYYY-MM-DD HH24:NN:SS", full},
            {"YEAR/M/D H24.N.S", full},
            {"DD.MM.YYYY", date},
            {"HH24NNSS", time},
            {"HH12:NN:SS AMPM", time},
        };
        for (const auto& [pattern, value] : cases) {
            TDateFormater f(pattern);
            ASSERT_EQ(f.ParseDateTime(f.FormatDateTime(value)), value) << pattern << " " << f.FormatDateTime(value);
        }
        // Two digits can only stand for the hundred years from 1930 to 2029; a year outside them
        // would come back as another.
        const uint16_t shortYear = pick(1930, 2029);
        const double yy = EncodeDateTime(shortYear, month, day, 0, 0, 0, 0);
        ASSERT_EQ(TDateFormater("YY-MM-DD").ParseDateTime(TDateFormater("YY-MM-DD").FormatDateTime(yy)), yy);
        // Only the first month of a quarter survives the trip, so the choice is 1, 4, 7 or 10: a
        // pick of 2 gives month 7.
        const uint16_t quarterMonth = static_cast<uint16_t>(3 * pick(0, 3) + 1);
        const double q = EncodeDateTime(year, quarterMonth, day, 0, 0, 0, 0);
        ASSERT_EQ(TDateFormater("YYYY Q DD").ParseDateTime(TDateFormater("YYYY Q DD").FormatDateTime(q)), q);
    }
}

TEST(DateFormater, MaxLengthAndResultType) {
    EXPECT_EQ(TDateFormater("DD.MM.YYYY").GetMaxLength(), 10);
    // Names count with room for their text and not by the length of the word: the other parts take
    // 10, which leaves 21 for DAY and MONTH together.
    EXPECT_EQ(TDateFormater("DAY, DD MONTH YYYY").GetMaxLength(), 31);
    EXPECT_EQ(TDateFormater("'abc'").GetMaxLength(), 3);
    EXPECT_EQ(TDateFormater("DD.MM.YYYY").GetResultType(), DataType::Date);
    EXPECT_EQ(TDateFormater("HH24:NN AMPM").GetResultType(), DataType::Time);
    // Date and time words together give DateTime, and so does a pattern that has neither.
    EXPECT_EQ(TDateFormater("D H").GetResultType(), DataType::DateTime);
    EXPECT_EQ(TDateFormater("'only text'").GetResultType(), DataType::DateTime);
    EXPECT_EQ(TDateFormater("").GetResultType(), DataType::DateTime);
}

}  // namespace
