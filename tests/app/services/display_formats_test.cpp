// The display formats of money and dates applied to registered holders,
// money as text, and the start-up that reads the user's choices back.

#include "app/services/display_formats.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/services/settings.h"
#include "platform/rtl/date_time.h"
#include "tests/support/app/fake_format_holder.h"

namespace quarvel {
namespace {

using FakeHolder = vrd::test::FakeFormatHolder;

using Kind = FormatHolder::Kind;

// A desk's holders: money editors, currency fields of the data model, and
// the exempt ones.
struct Holders {
    FakeHolder editor{Kind::MoneyEditor, "EditValor1", "R$ ,0.00"};
    FakeHolder other{Kind::MoneyEditor, "EditValor2", ",0.00 US$"};
    // Same kind and format as editor above, so it is the name that exempts it.
    FakeHolder exempt{Kind::MoneyEditor, "EditValor118", "R$ ,0.00"};
    // Registered as a money editor but showing three decimals; a currency format must not replace
    // it.
    FakeHolder quantity{Kind::MoneyEditor, "EditQtd", ",0.000"};
    // This field and the next two are currency fields that hold percentages or a rate. They show
    // that the kind alone does not make a field money: of the currency fields here, VALOR alone
    // takes the new format.
    FakeHolder percent{Kind::CurrencyField, "DESCONTO", ",0.00 %"};
    FakeHolder percent2{Kind::CurrencyField, "TAXA", "##0.00 %"};
    FakeHolder rate{Kind::CurrencyField, "INDICE", "##0.0000"};
    FakeHolder field{Kind::CurrencyField, "VALOR", "R$ ,0.00"};
    FakeHolder date{Kind::DateField, "DATAENTR", ""};
    FakeHolder report{Kind::ReportDate, "SysDate", "dd/MM/yyyy"};
    FakeHolder reportTime{Kind::ReportDateTime, "SysDateTime", "dd/MM/yyyy hh:mm:ss"};
    // The list that RegisterWith walks. A new holder has to be added here to be registered, and to
    // the untouched list of the money test if money formats must pass it by.
    std::vector<FakeHolder*> All() {
        return {&editor, &other, &exempt, &quantity, &percent, &percent2, &rate, &field, &date, &report, &reportTime};
    }
    void RegisterWith(DisplayFormats& f) {
        for (FakeHolder* h : All()) f.Register(*h);
    }
};

TEST(DisplayFormatsTest, MoneyFormatsReachEveryMoneyHolderButTheExemptOnes) {
    struct Case {
        const char* name;
        QString symbol, posic, format;
        QString editor, other, field;
    };
    // Position "1" puts the symbol after the amount and "0" before it, with a blank between. An
    // explicit format wins over both, so "Fr ,0.00" appears although the symbol is the euro sign.
    const Case cases[] = {
        {"symbol after", "€", "1", "", ",0.00 €", ",0.00 €", ",0.00 €"},
        {"symbol before", "US$", "0", "", "US$ ,0.00", "US$ ,0.00", "US$ ,0.00"},
        {"explicit format", "€", "1", "Fr ,0.00", "Fr ,0.00", "Fr ,0.00", "Fr ,0.00"},
        // No position chosen: only "R$ ,0.00" changes, to the regional symbol.
        {"no position", "€", "", "", "R$ ,0.00", ",0.00 US$", "R$ ,0.00"},
    };
    for (const Case& c : cases) {
        // Each case starts from new holders, because their formats and change counts would
        // otherwise carry over from the case before.
        MemorySettings settings;
        DisplayFormats formats(settings);
        Holders h;
        h.RegisterWith(formats);
        formats.CurrencySimbol = c.symbol;
        formats.CurrencyPosic = c.posic;
        formats.ApplyMoneyFormats(c.format);
        EXPECT_EQ(h.editor.DisplayFormat(), c.editor) << c.name;
        EXPECT_EQ(h.other.DisplayFormat(), c.other) << c.name;
        EXPECT_EQ(h.field.DisplayFormat(), c.field) << c.name;
        // The change count is checked and not the text. The date field and the report date are in
        // the list because money formats must leave dates alone.
        for (FakeHolder* untouched : {&h.exempt, &h.quantity, &h.percent, &h.percent2, &h.rate, &h.date, &h.report})
            EXPECT_EQ(untouched->Changes, 0) << c.name << " " << untouched->HolderName().toStdString();
    }
}

TEST(DisplayFormatsTest, DateFormatsReachDateFieldsAndReportTexts) {
    MemorySettings settings;
    DisplayFormats formats(settings);
    Holders h;
    h.RegisterWith(formats);
    formats.ApplyDateFormats("yyyy-MM-dd");
    EXPECT_EQ(h.date.DisplayFormat(), "yyyy-MM-dd");
    EXPECT_EQ(h.report.DisplayFormat(), "yyyy-MM-dd");
    // A date and time holder takes the chosen date format and keeps its time part behind it.
    EXPECT_EQ(h.reportTime.DisplayFormat(), "yyyy-MM-dd hh:mm:ss");
    EXPECT_EQ(h.editor.Changes, 0);
    // Only holders whose format differs are touched.
    formats.ApplyDateFormats("yyyy-MM-dd");
    // The count is still 1 after two calls with the same format, so the second call wrote nothing.
    EXPECT_EQ(h.date.Changes, 1);
    formats.Unregister(h.date);
    formats.ApplyDateFormats("dd.MM.yyyy");
    // An unregistered holder keeps the last format it was given, while the report still registered
    // moves on.
    EXPECT_EQ(h.date.DisplayFormat(), "yyyy-MM-dd");
    EXPECT_EQ(h.report.DisplayFormat(), "dd.MM.yyyy");
}

TEST(DisplayFormatsTest, FormataMoedaPutsTheSymbolWithoutABlank) {
    MemorySettings settings;
    DisplayFormats formats(settings);
    EXPECT_EQ(formats.FormataMoeda(1234.5), "R$1.234,50");
    formats.CurrencySimbol = "US$";
    formats.CurrencyPosic = "1";
    EXPECT_EQ(formats.FormataMoeda(1234.5), "1.234,50US$");
    formats.CurrencyPosic = "0";
    // The minus goes before the symbol. The double nearest to 0.005 lies just above the half cent
    // and rounds to 0,01, while the one nearest to 1.005 lies just below it and gives 1,00 in the
    // next check.
    EXPECT_EQ(formats.FormataMoeda(-0.005), "-US$0,01");
    EXPECT_EQ(formats.FormataMoeda(1.005), "US$1,00");
    EXPECT_EQ(formats.FormataMoeda(1234567.891), "US$1.234.567,89");
    // A symbol of pattern characters shows as typed.
    formats.CurrencySimbol = "0#";
    // "0" and "#" are digit placeholders in a format pattern. The symbol must therefore be joined
    // as plain text, or it would be taken for part of the number.
    EXPECT_EQ(formats.FormataMoeda(2), "0#2,00");
}

// Amounts of every width (grouping), signs, rounding to cents, the
// clamp and non-finite values, each under the regional separators and
// under swapped ones.
TEST(DisplayFormatsTest, FormataMoedaTable) {
    struct Case {
        double value;
        const char* comma;  // decimal ',' and thousands '.'
        const char* point;  // decimal '.' and thousands ','
    };
    // Rounding comes before sign and grouping: -0.004 becomes zero and loses its minus, and
    // 999.995 becomes 1000 and gains a separator. Amounts beyond 9e16 are held at that limit with
    // their sign, so -9.5e16 shows as -90.000.000.000.000.000,00. Infinity and NaN show as zero.
    const Case cases[] = {
        {0, "R$0,00", "R$0.00"},
        {-0.0, "R$0,00", "R$0.00"},
        {-0.004, "R$0,00", "R$0.00"},
        {0.005, "R$0,01", "R$0.01"},
        {-0.005, "-R$0,01", "-R$0.01"},
        {0.5, "R$0,50", "R$0.50"},
        {1.005, "R$1,00", "R$1.00"},
        {2.675, "R$2,67", "R$2.67"},
        {12.3, "R$12,30", "R$12.30"},
        {999.995, "R$1.000,00", "R$1,000.00"},
        {-999.99, "-R$999,99", "-R$999.99"},
        {1000, "R$1.000,00", "R$1,000.00"},
        {-1234.5, "-R$1.234,50", "-R$1,234.50"},
        {99999.99, "R$99.999,99", "R$99,999.99"},
        {100000, "R$100.000,00", "R$100,000.00"},
        {1234567.891, "R$1.234.567,89", "R$1,234,567.89"},
        {123456789012.34, "R$123.456.789.012,34", "R$123,456,789,012.34"},
        {-9.5e16, "-R$90.000.000.000.000.000,00", "-R$90,000,000,000,000,000.00"},
        {1e300, "R$90.000.000.000.000.000,00", "R$90,000,000,000,000,000.00"},
        {std::numeric_limits<double>::infinity(), "R$0,00", "R$0.00"},
        {std::numeric_limits<double>::quiet_NaN(), "R$0,00", "R$0.00"},
    };
    MemorySettings settings;
    DisplayFormats formats(settings);
    for (const Case& c : cases) EXPECT_EQ(formats.FormataMoeda(c.value), c.comma) << c.value;
    // Starts as a copy of the current settings, so that the two separators are all that differs
    // between the passes.
    vrd::rtl::TFormatSettings swapped = vrd::rtl::FormatSettings();
    swapped.DecimalSeparator = '.';
    swapped.ThousandSeparator = ',';
    // Stays in force to the end of the test, so the two checks after the loop expect a decimal
    // point as well.
    const vrd::rtl::ScopedFormatSettings scope(swapped);
    for (const Case& c : cases) EXPECT_EQ(formats.FormataMoeda(c.value), c.point) << c.value;
    // The symbol after the amount, the sign still in front.
    formats.CurrencySimbol = "€";
    formats.CurrencyPosic = "1";
    EXPECT_EQ(formats.FormataMoeda(-1234.5), "-1,234.50€");
    EXPECT_EQ(formats.FormataMoeda(0.5), "0.50€");
}

TEST(DisplayFormatsTest, TheSettingsWindowsChoicesAreStoredAppliedAndReadBackAtStart) {
    MemorySettings settings;
    int reloads = 0;
    {
        // The formatter and holders of this block die at its end. What the second half finds can
        // therefore come from settings alone.
        DisplayFormats formats(settings);
        Holders h;
        h.RegisterWith(formats);
        formats.OnBoardReload = [&] { ++reloads; };
        // One call stores the choice, the position written as text, reformats the registered
        // holders and asks for a board reload.
        formats.StoreCurrency("€", 1);
        EXPECT_EQ(settings.ReadString("Config", "CurrencySimbol"), "€");
        EXPECT_EQ(settings.ReadString("Config", "CurrencyPosic"), "1");
        EXPECT_EQ(h.editor.DisplayFormat(), ",0.00 €");
        EXPECT_EQ(h.exempt.DisplayFormat(), "R$ ,0.00");
        formats.StoreDateFormat("yyyy.MM.dd");
        EXPECT_EQ(settings.ReadString("Config", "DateFormat"), "yyyy.MM.dd");
        EXPECT_EQ(h.date.DisplayFormat(), "yyyy.MM.dd");
        // One reload for the currency and one for the date.
        EXPECT_EQ(reloads, 2);
    }
    // The next start.
    DisplayFormats formats(settings);
    Holders h;
    h.RegisterWith(formats);
    // Must come after RegisterWith: it reads the stored choices back and applies them to the
    // holders registered by then.
    formats.InicialConfigLocale();
    EXPECT_EQ(formats.CurrencySimbol, "€");
    EXPECT_EQ(formats.CurrencyPosic, "1");
    EXPECT_EQ(formats.DateFormat, "yyyy.MM.dd");
    EXPECT_EQ(h.editor.DisplayFormat(), ",0.00 €");
    EXPECT_EQ(h.reportTime.DisplayFormat(), "yyyy.MM.dd hh:mm:ss");
    // The program's regional settings are in force.
    EXPECT_EQ(vrd::rtl::FormatSettings().CurrencyFormat, 0);
    EXPECT_EQ(vrd::rtl::FormatSettings().NegCurrFormat, 0);
    EXPECT_EQ(ProgramRegionalSettings().ListSeparator, ';');
}

// With nothing stored, the date format falls back to the regional short date, and the money
// holders show the formats they started with.
TEST(DisplayFormatsTest, AFirstStartKeepsTheShortDateFormat) {
    MemorySettings settings;
    DisplayFormats formats(settings);
    Holders h;
    h.RegisterWith(formats);
    formats.InicialConfigLocale();
    EXPECT_EQ(formats.DateFormat, "dd/MM/yyyy");
    EXPECT_EQ(formats.CurrencyPosic, "");
    EXPECT_EQ(h.editor.DisplayFormat(), "R$ ,0.00");
    EXPECT_EQ(h.other.DisplayFormat(), ",0.00 US$");
}

TEST(DisplayFormatsTest, ChoicesOfTheSettingsWindowAndTheirExample) {
    EXPECT_EQ(DisplayFormats::DateFormatChoices().size(), 33);
    // The lists hold repeated entries, here and for the pound sign, and the sizes count them.
    // Removing duplicates would break both checks and shift the positions of later entries.
    EXPECT_EQ(DisplayFormats::DateFormatChoices().count("dd.M.yy"), 2);
    EXPECT_EQ(DisplayFormats::CurrencySymbolChoices().size(), 28);
    EXPECT_EQ(DisplayFormats::CurrencySymbolChoices().count("£"), 2);
    const double day = vrd::rtl::EncodeDate(2026, 3, 7);
    struct Case {
        const char* format;
        const char* text;
    };
    // A single d or M drops the leading zero and a double one keeps it: 7 March 2026 gives
    // "3-07-26" for "M-dd-yy". Day and month differ, so a swap of the two would show.
    const Case cases[] = {{"dd/MM/yyyy", "07/03/2026"}, {"yyyy/M/d", "2026/3/7"}, {"M-dd-yy", "3-07-26"},
                          {"dd.M.yy", "07.3.26"},       {"yy.MM.dd", "26.03.07"}};
    for (const Case& c : cases) EXPECT_EQ(DisplayFormats::FormatDate(c.format, day), c.text) << c.format;
}

}  // namespace
}  // namespace quarvel
