/*
 * Checks date and time values as text: formatted by a pattern, written in the short regional
 * forms, parsed back, and refused with an error. A default-built TFormatSettings gives the
 * Brazilian forms and Invariant() the English ones, and the settings decide both the field order
 * and the separators. Expected values come from the encoders, so a parsed result has to be the
 * very same double. Parsing a date whose year is short or left out depends on the current date,
 * which is why that test replaces the clock before it parses.
 */
#include "platform/rtl/date_text.h"

#include <gtest/gtest.h>

#include "platform/rtl/errors.h"

namespace vrd::rtl {
namespace {

// 31 January 2005, 10:20:30.040; the clock stands on 15 June 2025.
const TDateTime kMoment = EncodeDateTime(2005, 1, 31, 10, 20, 30, 40);
const TDateTime kToday = EncodeDate(2025, 6, 15);

// An m is read by its place: after an hour it means minutes, so hh:mm gives 21:05, while in
// yyyy/mm/dd it is the month. An am/pm word also changes an hour written before it, so the
// formatter must know of the word before it writes that hour: 13:00 with hh 'h' ampm gives 01 h
// PM, where the quoted h is plain text and does not count as an hour. On the twelve-hour clock
// 00:30 becomes 12:30 AM. The format c drops the time when the value is a whole day.
TEST(FormatDateTime, ExpandsEveryFormatWord) {
    TFormatSettings pt;
    TFormatSettings en = TFormatSettings::Invariant();
    const TDateTime evening = EncodeDateTime(2005, 1, 3, 21, 5, 7, 9);
    struct {
        const char* format;
        TDateTime value;
        const TFormatSettings* settings;
        const char* expected;
    } cases[] = {
        {"d dd ddd dddd", evening, &pt, "3 03 seg segunda-feira"},
        {"ddddd", evening, &pt, "03/01/2005"},
        {"dddddd", evening, &pt, "segunda-feira, 3 de janeiro de 2005"},
        {"m mm mmm mmmm", evening, &pt, "1 01 jan janeiro"},
        {"y yy yyy yyyy", evening, &pt, "05 05 2005 2005"},
        {"h hh n nn s ss z zzz", evening, &pt, "21 21 5 05 7 07 9 009"},
        {"hh:mm", evening, &pt, "21:05"},
        {"h:mm am/pm", evening, &en, "9:05 pm"},
        {"h:mm AM/PM", EncodeTime(0, 30, 0, 0), &en, "12:30 AM"},
        {"h a/p", EncodeTime(12, 0, 0, 0), &en, "12 p"},
        {"hh ampm", EncodeTime(13, 0, 0, 0), &pt, "01 PM"},
        {"hh 'h' ampm", EncodeTime(13, 0, 0, 0), &pt, "01 h PM"},
        {"t", evening, &pt, "21:05"},
        {"tt", evening, &en, "9:05:07 PM"},
        {"c", evening, &pt, "03/01/2005 21:05:07"},
        {"c", EncodeDate(2005, 1, 3), &pt, "03/01/2005"},
        {"c", evening, &en, "1/3/2005 9:05:07 PM"},
        {"yyyy/mm/dd", evening, &en, "2005/01/03"},
        {"'dd' \"mm\" x", evening, &pt, "dd mm x"},
        {"dd 'unclosed", evening, &pt, "03 unclosed"},
        {"DD/MM/YYYY HH:NN", evening, &pt, "03/01/2005 21:05"},
        {"c", EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), &pt, "29/12/1899 06:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, c.value, *c.settings), c.expected) << c.format;
}

// kMoment carries 40 milliseconds, and none of these forms shows them.
TEST(DateText, RegionalShortForms) {
    TFormatSettings pt;
    TFormatSettings en = TFormatSettings::Invariant();
    EXPECT_EQ(DateToStr(kMoment, pt), "31/01/2005");
    EXPECT_EQ(TimeToStr(kMoment, pt), "10:20:30");
    EXPECT_EQ(DateTimeToStr(kMoment, pt), "31/01/2005 10:20:30");
    EXPECT_EQ(DateToStr(kMoment, en), "1/31/2005");
    EXPECT_EQ(TimeToStr(kMoment, en), "10:20:30 AM");
    // Zero is midnight, and TimeToStr still writes it in full; only the combined date and time
    // form may leave it out.
    EXPECT_EQ(TimeToStr(0, pt), "00:00:00");
    // Only an exact midnight leaves the time out.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2005, 1, 31) + 1.0 / MSecsPerDay, pt), "31/01/2005 00:00:00");
}

// The number of year digits matters, not just their value: 0 is read as 2000, but 0000 is refused,
// and 205 stays the year 205.
TEST(DateText, ParsesRegionalDates) {
    // With the clock in 2025, two-digit years fall between 1975 and 2074: 75 gives 1975 and 74
    // gives 2074. A text without a year takes 2025. The clock stands at noon, so a time of day
    // leaking into the result would show as an extra 0.5.
    ScopedClock clock(kToday + 0.5);
    TFormatSettings pt;
    TFormatSettings en = TFormatSettings::Invariant();
    TFormatSettings ymd;
    // The order of the fields follows this format and the character between them follows
    // DateSeparator. With both set, 2005-01-31 parses; with the Brazilian settings the same text
    // is refused.
    ymd.ShortDateFormat = "yyyy-mm-dd";
    ymd.DateSeparator = '-';
    struct {
        const char* text;
        const TFormatSettings* settings;
        bool ok;
        TDateTime value;
    } cases[] = {
        {"31/01/2005", &pt, true, EncodeDate(2005, 1, 31)},
        {" 31 / 1 / 2005 ", &pt, true, EncodeDate(2005, 1, 31)},
        {"31/01/2005.", &pt, true, EncodeDate(2005, 1, 31)},
        {"31/01/05", &pt, true, EncodeDate(2005, 1, 31)},
        {"31/01/75", &pt, true, EncodeDate(1975, 1, 31)},
        {"31/01/74", &pt, true, EncodeDate(2074, 1, 31)},
        {"31/01/80", &pt, true, EncodeDate(1980, 1, 31)},
        {"31/01/205", &pt, true, EncodeDate(205, 1, 31)},
        {"31/01", &pt, true, EncodeDate(2025, 1, 31)},
        {"1/31/2005", &en, true, EncodeDate(2005, 1, 31)},
        {"2005-01-31", &ymd, true, EncodeDate(2005, 1, 31)},
        {"2005-01-31", &pt, false, 0},
        {"31/02/2005", &pt, false, 0},
        {"31/01/0", &pt, true, EncodeDate(2000, 1, 31)},
        {"31/01/0000", &pt, false, 0},
        {"31/01/20050", &pt, false, 0},
        {"31/01/2005 x", &pt, false, 0},
        {"31/01/2005 10:00", &pt, false, 0},
        {"31", &pt, false, 0},
        {"31/", &pt, false, 0},
        {"", &pt, false, 0},
        {"1/31/2005", &pt, false, 0},
    };
    for (const auto& c : cases) {
        TDateTime v = -12345;
        EXPECT_EQ(TryStrToDate(c.text, v, *c.settings), c.ok) << '"' << c.text << '"';
        // A refused text must leave the output as it was, so the starting value -12345 has to
        // survive. No case expects that number as a result.
        EXPECT_EQ(v, c.ok ? c.value : -12345) << c.text;
    }
}

// The digits after the comma are a count of milliseconds, not a decimal fraction: 10:20:30,5 is 5
// ms, not 500. With AM or PM, which may stand before or after the time, the hour must lie from 1
// to 12, so 13:00 PM and 0:30 AM fail while 12:00 AM is 0. A separator with nothing after it is
// refused.
TEST(DateText, ParsesRegionalTimes) {
    TFormatSettings pt;
    struct {
        const char* text;
        bool ok;
        TDateTime value;
    } cases[] = {
        {"10:20:30", true, EncodeTime(10, 20, 30, 0)},
        {"10:20", true, EncodeTime(10, 20, 0, 0)},
        {"10", true, EncodeTime(10, 0, 0, 0)},
        {" 9 : 5 : 7 ", true, EncodeTime(9, 5, 7, 0)},
        {"10:20:30,5", true, EncodeTime(10, 20, 30, 5)},
        {"10:20:30,250", true, EncodeTime(10, 20, 30, 250)},
        {"10:20 PM", true, EncodeTime(22, 20, 0, 0)},
        {"10:20 pm", true, EncodeTime(22, 20, 0, 0)},
        {"PM 10:20", true, EncodeTime(22, 20, 0, 0)},
        {"12:00 AM", true, 0},
        {"12:00 PM", true, EncodeTime(12, 0, 0, 0)},
        {"23:59:59,999", true, EncodeTime(23, 59, 59, 999)},
        {"24:00", false, 0},
        {"10:60", false, 0},
        {"13:00 PM", false, 0},
        {"0:30 AM", false, 0},
        {"10:20x", false, 0},
        {"10:", false, 0},
        {"10:20:30,", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        TDateTime v = -12345;
        EXPECT_EQ(TryStrToTime(c.text, v, pt), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.ok ? c.value : -12345) << c.text;
    }
}

// Either part may stand alone: 10:20 gives just the fraction of a day. Before the base date the
// time is subtracted from the day, not added: 29/12/1899 06:00 is -1 - 0.25 = -1.25, whereas -1 +
// 0.25 = -0.75 would decode as 18:00 on the 30th.
TEST(DateText, ParsesRegionalDateTimes) {
    TFormatSettings pt;
    struct {
        const char* text;
        bool ok;
        TDateTime value;
    } cases[] = {
        {"31/01/2005 10:20:30", true, EncodeDateTime(2005, 1, 31, 10, 20, 30, 0)},
        {"31/01/2005", true, EncodeDate(2005, 1, 31)},
        {"10:20", true, EncodeTime(10, 20, 0, 0)},
        {"29/12/1899 06:00", true, -1.25},
        {"31/01/2005 10:20:30 x", false, 0},
        {"31/01/2005 25:00", false, 0},
        {"2005-01-31 10:20:30", false, 0},
    };
    for (const auto& c : cases) {
        TDateTime v = -12345;
        EXPECT_EQ(TryStrToDateTime(c.text, v, pt), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.ok ? c.value : -12345) << c.text;
    }
}

TEST(DateText, FailuresNameTheText) {
    struct {
        TDateTime (*parse)(std::string_view, const TFormatSettings&);
        const char* message;
    } cases[] = {
        {StrToDate, "'x' is not a valid date"},
        {StrToTime, "'x' is not a valid time"},
        {StrToDateTime, "'x' is not a valid date and time"},
    };
    for (const auto& c : cases) {
        try {
            c.parse("x", FormatSettings());
            // Reached only if the parser returns without throwing.
            ADD_FAILURE() << c.message;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The moment has zero milliseconds because the text keeps whole seconds; any other value would be
// lost on the way and the == would fail.
TEST(DateText, RoundTripsThroughTheRegionalForms) {
    TFormatSettings pt;
    TFormatSettings en = TFormatSettings::Invariant();
    for (const TFormatSettings* s : {&pt, &en}) {
        const TDateTime moment = EncodeDateTime(1999, 12, 31, 23, 59, 58, 0);
        EXPECT_EQ(StrToDateTime(DateTimeToStr(moment, *s), *s), moment);
        EXPECT_EQ(StrToDate(DateToStr(moment, *s), *s), EncodeDate(1999, 12, 31));
        EXPECT_EQ(StrToTime(TimeToStr(moment, *s), *s), EncodeTime(23, 59, 58, 0));
    }
}

}  // namespace
}  // namespace vrd::rtl
