/*
 * Checks how SQL text with named marks becomes text with question marks plus a list of parameters,
 * and how those parameters hold their values. ParseSQL rewrites the marks and, when asked, adds a
 * parameter for each new name; AssignValues then carries values over from an older list, so a
 * changed statement keeps what was already set. Names match without regard to case throughout. The
 * later tests cover a single parameter: which setters fix its type, what null reads as, and that
 * reuse leaves no trace of the earlier value.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/data/db_errors.h"
#include "platform/data/params.h"

namespace vrd::data {
namespace {

// Gives the names in index order with their own spelling, so one comparison checks count, order
// and case.
std::vector<std::string> Names(const TParams& params) {
    std::vector<std::string> names;
    for (int i = 0; i < params.Count(); ++i) names.push_back(params[i].Name());
    return names;
}

// Marks inside quotes or after "--" stay as they are, and so does a plain question mark. A name
// may be enclosed in double quotes or brackets; otherwise a character such as a comma, a semicolon
// or a dot ends it, so ":B.C" gives "?.C". In "::B" each colon yields its own question mark.
TEST(ParseSQL, ReplacesEachNamedMarkByAQuestionMark) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"select * from t where a = :A and b = :B", "select * from t where a = ? and b = ?"},
        {"where a=:A,b=:\"two words\")", "where a=?,b=?)"},
        {"where x = ':no' -- :no\n and y = :[y]", "where x = ':no' -- :no\n and y = ?"},
        {"where a = ? and b = :B; x", "where a = ? and b = ?; x"},
        {"where a:B.C", "where a?.C"},
        {"where a = ::B", "where a = ??"},
        {"", ""},
    };
    for (const Case& c : cases) {
        TParams params;
        EXPECT_EQ(params.ParseSQL(c.in, false), c.out) << c.in;
        EXPECT_EQ(params.Count(), 0) << c.in;  // without create nothing is made
    }
}

TEST(ParseSQL, MakesOneParameterPerNameInOrderOfFirstAppearance) {
    TParams params;
    params.CreateParam(rtl::ftInteger, "Kept").SetAsInteger(7);
    // KEPT finds the existing "Kept", which keeps its place, spelling and value 7, and ":b" finds
    // the "B" made earlier in the same text. Only B, a and C are added.
    params.ParseSQL("where b = :B and k = :KEPT and a = :a and b2 = :b and c = :C", true);
    EXPECT_EQ(Names(params), (std::vector<std::string>{"Kept", "B", "a", "C"}));
    EXPECT_EQ(params[0].AsInteger(), 7);
    EXPECT_EQ(params[1].DataType(), rtl::ftUnknown);
    EXPECT_TRUE(params[1].IsNull());
    EXPECT_FALSE(params[1].Bound());
}

TEST(Params, AssignValuesKeepsTheValuesOfNamesThatStay) {
    TParams old;
    old.CreateParam(rtl::ftInteger, "Code").SetAsInteger(12);
    old.CreateParam(rtl::ftString, "Gone").SetAsString("x");
    old.CreateParam(rtl::ftDate, "Day");  // null, but its type is known

    TParams fresh;
    fresh.ParseSQL("where code = :CODE and d = :day and n = :New", true);
    // Matching names take over value, type and bound state but keep the spelling of the new list.
    // "Gone" is not added, as only names already in the list are filled.
    fresh.AssignValues(old);

    EXPECT_EQ(Names(fresh), (std::vector<std::string>{"CODE", "day", "New"}));
    EXPECT_EQ(fresh.ParamByName("code").AsInteger(), 12);
    EXPECT_EQ(fresh.ParamByName("code").DataType(), rtl::ftInteger);
    EXPECT_TRUE(fresh.ParamByName("code").Bound());
    // A null is carried over together with its type: Day had no value but was known to be a date,
    // while New, absent from the old list, stays unknown.
    EXPECT_TRUE(fresh.ParamByName("DAY").IsNull());
    EXPECT_EQ(fresh.ParamByName("DAY").DataType(), rtl::ftDate);
    EXPECT_TRUE(fresh.ParamByName("new").IsNull());
    EXPECT_EQ(fresh.ParamByName("new").DataType(), rtl::ftUnknown);
    EXPECT_EQ(fresh.FindParam("Gone"), nullptr);
}

TEST(Params, ListOperations) {
    TParams params;
    // FindParam answers a missing name with null, whereas ParamByName raises an error that names
    // it.
    EXPECT_EQ(params.FindParam("a"), nullptr);
    try {
        params.ParamByName("Missing");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Parameter 'Missing' not found");
    }
    params.CreateParam(rtl::ftString, "A").SetAsString("one");
    params.CreateParam(rtl::ftString, "B");
    TParams copy;
    copy.Assign(params);
    // Changing the source after Assign shows that the copy holds values of its own and not
    // references to the same parameters.
    params[0].SetAsString("changed");
    EXPECT_EQ(copy.ParamByName("a").AsString(), "one");
    EXPECT_EQ(copy.Count(), 2);
    copy.RemoveParam(copy[0]);
    EXPECT_EQ(Names(copy), std::vector<std::string>{"B"});
    copy.Clear();
    EXPECT_EQ(copy.Count(), 0);
}

TEST(Params, TypedSettersSetTheTypeAndNullReadsAsZero) {
    TParam p("p", rtl::ftUnknown);
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.AsInteger(), 0);
    EXPECT_EQ(p.AsFloat(), 0);
    EXPECT_EQ(p.AsString(), "");
    EXPECT_FALSE(p.AsBoolean());

    p.SetAsFloat(2.5);
    EXPECT_EQ(p.DataType(), rtl::ftFloat);
    EXPECT_EQ(p.AsString(), "2,5");  // the regional decimal comma
    EXPECT_EQ(p.AsInteger(), 2);     // halves to even
    p.SetAsTime(0.5);
    EXPECT_EQ(p.DataType(), rtl::ftTime);
    p.SetAsBlob(std::string("\0\1", 2));
    EXPECT_EQ(p.DataType(), rtl::ftBlob);
    EXPECT_EQ(p.AsString().size(), 2u);

    // Value keeps a known type and gives one to an unknown parameter.
    p.SetValue(rtl::TVariant::Integer(3));
    EXPECT_EQ(p.DataType(), rtl::ftBlob);
    TParam q("q", rtl::ftUnknown);
    q.SetValue(rtl::TVariant::OleStr(u"w"));
    EXPECT_EQ(q.DataType(), rtl::ftWideString);
    EXPECT_TRUE(q.Bound());
    // Clear drops the value but not the type, so the parameter can still be described while it is
    // null.
    q.Clear();
    EXPECT_TRUE(q.IsNull());
    EXPECT_EQ(q.DataType(), rtl::ftWideString);
}

// A parameter set again for every run keeps its storage; whatever it held
// before, each setter leaves it as it leaves a new parameter.
TEST(Params, EachSetterLeavesWhatItLeavesOnANewParameterWhateverCameBefore) {
    struct Setter {
        const char* name;
        std::function<void(TParam&)> set;
    };
    const std::vector<Setter> setters = {
        {"text", [](TParam& p) { p.SetAsString("abc"); }},
        {"text of the same length", [](TParam& p) { p.SetAsString("xyz"); }},
        {"longer text", [](TParam& p) { p.SetAsString(std::string(40, 'L')); }},
        {"empty text", [](TParam& p) { p.SetAsString(""); }},
        {"text with a nul", [](TParam& p) { p.SetAsString(std::string("a\0b", 3)); }},
        {"memo", [](TParam& p) { p.SetAsMemo("memo"); }},
        {"smallint", [](TParam& p) { p.SetAsSmallInt(-7); }},
        {"integer", [](TParam& p) { p.SetAsInteger(123456); }},
        {"word", [](TParam& p) { p.SetAsWord(65535); }},
        {"largeint", [](TParam& p) { p.SetAsLargeInt(-(1LL << 40)); }},
        {"float", [](TParam& p) { p.SetAsFloat(2.5); }},
        {"currency", [](TParam& p) { p.SetAsCurrency(9.25); }},
        {"boolean", [](TParam& p) { p.SetAsBoolean(true); }},
        {"date", [](TParam& p) { p.SetAsDate(36526); }},
        {"time", [](TParam& p) { p.SetAsTime(0.5); }},
        {"datetime", [](TParam& p) { p.SetAsDateTime(36526.75); }},
        {"wide text", [](TParam& p) { p.SetAsWideString(u"w"); }},
        {"null", [](TParam& p) { p.Clear(); }},
    };
    for (const Setter& before : setters) {
        // Runs every ordered pair, a setter followed by itself included: 18 * 18 = 324
        // combinations, each compared with a parameter that saw only the second setter.
        for (const Setter& after : setters) {
            TParam fresh("p", rtl::ftUnknown);
            after.set(fresh);
            TParam reused("p", rtl::ftUnknown);
            before.set(reused);
            after.set(reused);
            SCOPED_TRACE(std::string(before.name) + " then " + after.name);
            EXPECT_EQ(reused.Value(), fresh.Value());
            // The variant type is checked separately, so that a number left in the storage type of
            // the earlier setter does not pass just because the values match.
            EXPECT_EQ(reused.Value().VarType(), fresh.Value().VarType());
            EXPECT_EQ(reused.IsNull(), fresh.IsNull());
            // Clear is left out because it keeps the earlier type: after a text the reused
            // parameter is still a string, while the new one is unknown. The std::string makes
            // this compare characters, not pointers.
            if (after.name != std::string("null")) {
                EXPECT_EQ(reused.DataType(), fresh.DataType());
                EXPECT_TRUE(reused.Bound());
            }
            EXPECT_EQ(reused.AsString(), fresh.AsString());
        }
    }
}

}  // namespace
}  // namespace vrd::data
