/*
 * Turns date-time values into text by walking a format string, and regional text back into values
 * by scanning it from left to right. Formatting decodes the value once, then appends to a single
 * output string; a word that stands for a regional format re-enters the same walk one level
 * deeper. Scanning moves one shared position through the text, so the order of the calls decides
 * what is accepted, and a reader that fails does not put the position back. The Try functions
 * accept a text only when all of it is consumed and otherwise leave the caller's value untouched;
 * their throwing counterparts raise EConvertError.
 */
#include "platform/rtl/date_text.h"

#include <cstring>

#include "platform/rtl/errors.h"

namespace vrd::rtl {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Case-insensitive test that s at i starts with word (ASCII letters only).
bool StartsWithNoCase(std::string_view s, size_t i, std::string_view word) {
    // An empty word never matches, so an empty AM or PM string in the settings is not taken as
    // found. The length test keeps s[i + k] below in range.
    if (word.empty() || i + word.size() > s.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (Upper(s[i + k]) != Upper(word[k])) return false;
    return true;
}

// digits is a minimum width: 7 with 2 gives "07", 123 with 2 stays "123", and 0 means no padding.
void AppendNumber(std::string& out, unsigned value, int digits) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < digits) out.append(digits - s.size(), '0');
    out += s;
}

struct Parts {
    uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    // Counts from 1. The default keeps the index dayOfWeek - 1 valid when the year decodes as 0;
    // the first day name is then shown.
    int dayOfWeek = 1;
};

class Formatter {
public:
    Formatter(TDateTime value, const TFormatSettings& settings) : settings_(settings) {
        DecodeDateTime(value, p_.year, p_.month, p_.day, p_.hour, p_.minute, p_.second, p_.msec);
        // The day of the week only matters for the day names; an undecodable
        // date (before the year 1) has none.
        if (p_.year > 0) p_.dayOfWeek = DayOfWeek(value);
    }

    // Moves the result out, so a Formatter serves for one run.
    std::string Run(std::string_view format) {
        Append(format, 0);
        return std::move(out_);
    }

private:
    bool IsMidnight() const { return p_.hour == 0 && p_.minute == 0 && p_.second == 0 && p_.msec == 0; }

    // The regional formats may themselves contain words that expand to
    // formats; two levels are enough and stop any loop.
    void Append(std::string_view f, int level) {
        // The caller's format runs at level 0 and a regional format named in it at level 1; a
        // regional format named inside that one would be level 2 and adds nothing.
        if (level >= 2) return;
        char lastToken = ' ';
        size_t i = 0;
        const size_t n = f.size();
        // Moves i past a run of one letter in either case and returns its length. Every letter
        // case must advance i, or the loop would not end.
        auto count = [&](char token) {
            size_t start = i;
            while (i < n && Upper(f[i]) == token) ++i;
            return static_cast<int>(i - start);
        };
        while (i < n) {
            char c = f[i];
            char token = Upper(c);
            if (token >= 'A' && token <= 'Z') {
                // An "m" whose nearest earlier letter word is an hour means minutes; separators
                // between them do not matter. In "hh:mm dd/mm" the first "mm" is minutes and the
                // second, coming after "dd", is the month.
                if (token == 'M' && lastToken == 'H') token = 'N';
                lastToken = token;
            }
            switch (token) {
                case 'Y': {
                    int k = count('Y');
                    if (k <= 2)
                        AppendNumber(out_, p_.year % 100, 2);
                    else
                        AppendNumber(out_, p_.year, 4);
                    break;
                }
                case 'M': {
                    // One or two letters give the number, three the short name, more the long
                    // name. A month outside 1 to 12 adds no name, as it would index outside the
                    // arrays.
                    int k = count('M');
                    if (k == 1)
                        AppendNumber(out_, p_.month, 0);
                    else if (k == 2)
                        AppendNumber(out_, p_.month, 2);
                    else if (p_.month >= 1 && p_.month <= 12)
                        out_ += k == 3 ? settings_.ShortMonthNames[p_.month - 1] : settings_.LongMonthNames[p_.month - 1];
                    break;
                }
                case 'D': {
                    int k = count('D');
                    switch (k) {
                        case 1: AppendNumber(out_, p_.day, 0); break;
                        case 2: AppendNumber(out_, p_.day, 2); break;
                        case 3: out_ += settings_.ShortDayNames[p_.dayOfWeek - 1]; break;
                        case 4: out_ += settings_.LongDayNames[p_.dayOfWeek - 1]; break;
                        case 5: Append(settings_.ShortDateFormat, level + 1); break;
                        // Six or more letters.
                        default: Append(settings_.LongDateFormat, level + 1); break;
                    }
                    break;
                }
                case 'H': {
                    int k = count('H');
                    unsigned hour = p_.hour;
                    if (TwelveHourClockFollows(f, i)) {
                        // 0 and 12 both show as 12, and 13 shows as 1.
                        hour %= 12;
                        if (hour == 0) hour = 12;
                    }
                    AppendNumber(out_, hour, k == 1 ? 0 : 2);
                    break;
                }
                // token may be an "M" rewritten to "N", so the run is counted by the letter really
                // in the format; counting "N" over "mm" would find none and leave i in place.
                case 'N': {
                    // "m" after an hour word counts as minutes.
                    int k = count(Upper(c));
                    AppendNumber(out_, p_.minute, k == 1 ? 0 : 2);
                    break;
                }
                case 'S': {
                    int k = count('S');
                    AppendNumber(out_, p_.second, k == 1 ? 0 : 2);
                    break;
                }
                case 'Z': {
                    int k = count('Z');
                    // 7 milliseconds give "7" for one or two letters and "007" for three or more.
                    AppendNumber(out_, p_.msec, k <= 2 ? 0 : 3);
                    break;
                }
                case 'T': {
                    int k = count('T');
                    Append(k == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat, level + 1);
                    break;
                }
                case 'C': {
                    // Called only to step over the run: "cc" writes the date and time once.
                    count('C');
                    Append(settings_.ShortDateFormat, level + 1);
                    if (!IsMidnight()) {
                        out_ += ' ';
                        Append(settings_.LongTimeFormat, level + 1);
                    }
                    break;
                }
                case 'A': {
                    const bool pm = p_.hour >= 12;
                    if (StartsWithNoCase(f, i, "am/pm")) {
                        // The text is copied from the format itself, so its case is kept: "AM/PM"
                        // gives "PM" and "am/pm" gives "pm". The offset 3 skips "am/".
                        out_.append(f.substr(i + (pm ? 3 : 0), 2));
                        i += 5;
                    } else if (StartsWithNoCase(f, i, "a/p")) {
                        out_ += f[i + (pm ? 2 : 0)];
                        i += 3;
                    } else if (StartsWithNoCase(f, i, "ampm")) {
                        out_ += pm ? settings_.TimePMString : settings_.TimeAMString;
                        i += 4;
                    } else {
                        out_ += c;
                        ++i;
                    }
                    break;
                }
                case '/':
                    out_ += settings_.DateSeparator;
                    ++i;
                    break;
                case ':':
                    out_ += settings_.TimeSeparator;
                    ++i;
                    break;
                case '\'':
                case '"': {
                    // Only the same quote character closes the text, so the other kind can stand
                    // inside it. Without a closing quote the rest of the format is literal.
                    size_t end = f.find(c, i + 1);
                    if (end == std::string_view::npos) end = n;
                    out_.append(f.substr(i + 1, end - i - 1));
                    i = end < n ? end + 1 : n;
                    break;
                }
                default:
                    out_ += c;
                    ++i;
                    break;
            }
        }
    }

    // An hour word uses the 12-hour clock when, before the next hour word, the
    // format holds an am/pm word outside quotes; the first "a" decides.
    static bool TwelveHourClockFollows(std::string_view f, size_t i) {
        bool quoted = false;
        for (; i < f.size(); ++i) {
            char u = Upper(f[i]);
            if (u == '\'' || u == '"') {
                quoted = !quoted;
            } else if (!quoted && u == 'A') {
                return StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "a/p") ||
                       StartsWithNoCase(f, i, "ampm");
            } else if (!quoted && u == 'H') {
                // An am/pm word belongs to the nearest hour word before it: at 13:00 "h h am/pm"
                // gives "13 1 pm".
                return false;
            }
        }
        return false;
    }

    // Held by reference, so the settings must outlive the formatter.
    const TFormatSettings& settings_;
    Parts p_;
    std::string out_;
};

// The scanner of regional date and time texts. Blanks (spaces) are allowed
// before every number and separator.
class Scanner {
public:
    Scanner(std::string_view s, const TFormatSettings& settings) : s_(s), settings_(settings) {}

    bool AtEnd() const { return pos_ >= s_.size(); }

    void SkipBlanks() {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }

    // Skips blanks even when the character is not found, so a failed try for an optional separator
    // costs nothing but those blanks.
    bool Char(char c) {
        SkipBlanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Digits up to a value of 1000 or more; digitCount tells the year reader
    // whether the century was written.
    bool Number(uint16_t& value, int& digitCount) {
        SkipBlanks();
        size_t start = pos_;
        // Stopping once v reaches 1000 keeps it at 9999 or less, which fits the 16-bit result.
        // "20245" reads as 2024 and leaves the "5" for the next reader.
        unsigned v = 0;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && v < 1000) v = v * 10 + (s_[pos_++] - '0');
        if (pos_ == start) return false;
        // Leading zeros count, so "0024" has four digits and stays the year 24, while "24" is
        // given a century.
        digitCount = static_cast<int>(pos_ - start);
        value = static_cast<uint16_t>(v);
        return true;
    }

    // Needs no blank after the word: "AM10" matches "AM" and leaves "10".
    bool Word(std::string_view word) {
        SkipBlanks();
        if (!StartsWithNoCase(s_, pos_, word)) return false;
        pos_ += word.size();
        return true;
    }

    bool Date(TDateTime& value) {
        // The first y, m or d in the short date format sets the order of the numbers: "dd/mm/yyyy"
        // reads the day first. Month first is used when none occurs.
        enum Order { kMDY, kDMY, kYMD } order = kMDY;
        for (char c : settings_.ShortDateFormat) {
            char u = Upper(c);
            if (u == 'Y') {
                order = kYMD;
                break;
            }
            if (u == 'M') {
                order = kMDY;
                break;
            }
            if (u == 'D') {
                order = kDMY;
                break;
            }
        }
        uint16_t n1, n2, n3, y, m, d;
        int l1, l2, l3, yearDigits;
        if (!(Number(n1, l1) && Char(settings_.DateSeparator) && Number(n2, l2))) return false;
        if (Char(settings_.DateSeparator)) {
            if (!Number(n3, l3)) return false;
            switch (order) {
                case kMDY: y = n3, yearDigits = l3, m = n1, d = n2; break;
                case kDMY: y = n3, yearDigits = l3, m = n2, d = n1; break;
                default: y = n1, yearDigits = l1, m = n2, d = n3; break;
            }
            if (yearDigits <= 2) y = CenturyOf(y);
        } else {
            // With two numbers the year is the current one. Only the day-first order reads "5/3"
            // as 5 March; the other two take the month first.
            uint16_t currentYear, unusedMonth, unusedDay;
            DecodeDate(rtl::Date(), currentYear, unusedMonth, unusedDay);
            y = currentYear;
            if (order == kDMY)
                d = n1, m = n2;
            else
                m = n1, d = n2;
        }
        // One full stop after the date is optional, so the result is ignored.
        Char('.');
        SkipBlanks();
        return TryEncodeDate(y, m, d, value);
    }

    bool Time(TDateTime& value) {
        // -1 means no marker seen, otherwise the hours to add. The marker may stand before or
        // after the time, but the second place is tried only when the first had none.
        int baseHour = -1;
        if (Word(settings_.TimeAMString) || Word("AM"))
            baseHour = 0;
        else if (Word(settings_.TimePMString) || Word("PM"))
            baseHour = 12;
        uint16_t hour, minute = 0, second = 0, msec = 0;
        int digits;
        if (!Number(hour, digits)) return false;
        if (Char(settings_.TimeSeparator)) {
            if (!Number(minute, digits)) return false;
            if (Char(settings_.TimeSeparator)) {
                if (!Number(second, digits)) return false;
                // The digits count whole milliseconds: "10:00:00.5" is 5 ms past ten.
                if (Char(settings_.DecimalSeparator) && !Number(msec, digits)) return false;
            }
        }
        if (baseHour < 0) {
            if (Word(settings_.TimeAMString) || Word("AM"))
                baseHour = 0;
            else if (Word(settings_.TimePMString) || Word("PM"))
                baseHour = 12;
        }
        if (baseHour >= 0) {
            // With a marker the hour must be 1 to 12. 12 becomes 0 before the base is added, so 12
            // AM is 0, 12 PM is 12 and 1 PM is 13.
            if (hour == 0 || hour > 12) return false;
            if (hour == 12) hour = 0;
            hour = static_cast<uint16_t>(hour + baseHour);
        }
        SkipBlanks();
        return TryEncodeTime(hour, minute, second, msec, value);
    }

private:
    uint16_t CenturyOf(uint16_t year) const {
        uint16_t currentYear, unusedMonth, unusedDay;
        DecodeDate(rtl::Date(), currentYear, unusedMonth, unusedDay);
        const int window = settings_.TwoDigitYearCenturyWindow;
        // The window starts this many years before the current one. In 2024 with a window of 50
        // the base is 1974: 80 becomes 1980, while 30 gives 1930, which lies below the base and
        // moves to 2030. A window of 0 keeps the current century.
        const int base = currentYear - window;
        int y = year + base / 100 * 100;
        if (window > 0 && y < base) y += 100;
        return static_cast<uint16_t>(y);
    }

    std::string_view s_;
    const TFormatSettings& settings_;
    size_t pos_ = 0;
};

[[noreturn]] void Invalid(std::string_view text, const char* what) {
    throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
    return Formatter(value, settings).Run(format);
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
    // Five letters expand to the regional short date format.
    return FormatDateTime("ddddd", value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
    // Two letters choose the long time format; one would give the short one.
    return FormatDateTime("tt", value, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime("c", value, settings);
}

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
    Scanner scan(text, settings);
    // Parsed into a local, since a good date followed by other text still fails and must not reach
    // the caller.
    TDateTime v;
    if (!scan.Date(v) || !scan.AtEnd()) return false;
    value = v;
    return true;
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
    Scanner scan(text, settings);
    TDateTime v;
    if (!scan.Time(v) || !scan.AtEnd()) return false;
    value = v;
    return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
    Scanner scan(text, settings);
    TDateTime date, time = 0;
    // A date may stand alone, with time left at 0, or be followed by a time that uses up the rest.
    // Otherwise the whole text is read again from its start as a time alone.
    if (scan.Date(date) && (scan.AtEnd() || (scan.Time(time) && scan.AtEnd()))) {
        // The fraction of a day counts away from zero on negative dates: day -2 at 06:00 is -2.25,
        // not -1.75.
        value = date >= 0 ? date + time : date - time;
        return true;
    }
    return TryStrToTime(text, value, settings);
}

TDateTime StrToDate(std::string_view text, const TFormatSettings& settings) {
    TDateTime v;
    if (!TryStrToDate(text, v, settings)) Invalid(text, "date");
    return v;
}

TDateTime StrToTime(std::string_view text, const TFormatSettings& settings) {
    TDateTime v;
    if (!TryStrToTime(text, v, settings)) Invalid(text, "time");
    return v;
}

TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings) {
    TDateTime v;
    if (!TryStrToDateTime(text, v, settings)) Invalid(text, "date and time");
    return v;
}

}  // namespace vrd::rtl
