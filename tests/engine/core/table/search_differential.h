#pragma once
// Search planning against a plain walk, shared by the runs on each engine:
// random filters over a table with single and compound indexes (text keys
// with æ, œ, ß and combining marks inside cut key columns) must give, in
// every cursor order, forward and backward, from the edge and from a
// current record, and from the built bitmap, exactly the records a walk
// that tests every record gives, in the same order; and Locate with the
// filter as its condition must find the first of them. VRD_LONG_TESTS runs
// more filters. S and V hold T and W cut to 20 and 10 characters: their
// indexes keep every character a value can have (20 bytes), so their keys
// compare as the whole values and a lookup of one text is a point lookup.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/expr/expression.h"
#include "engine/core/table/table_data.h"
#include "tests/support/table_fixture.h"
#include "tests/support/test_cursor.h"
#include "tests/support/test_size.h"

namespace vrd::test::search_differential {

enum : int32_t { kId, kA, kB, kT, kW, kS, kV };

// The first characters of a text, as the shorter fields hold it.
inline std::string Leading(const char* text, size_t chars) { return std::string(text).substr(0, chars); }
inline std::u16string Leading(const char16_t* text, size_t units) { return std::u16string(text).substr(0, units); }

// Windows-1252 texts; several share their first 20 characters (the cut of
// the text indexes) and differ after it.
const char* const kTexts[] = {
    "alpha",
    "Alpha",
    "ALPHA",
    "beta",
    "",
    "\xE6ther",
    "aether",
    "AEther",
    "\x9Cuvre",
    "oeuvre",
    "stra\xDF"
    "e",
    "strasse",
    "prefixo comum de vin",
    "prefixo comum de vinte e um",
    "prefixo comum de vinte e dois",
    "\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6 fim",
    "\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6",
    "aeaeaeaeaeaeaeaeaeaeae",
    "\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF ss",
    "ssssssssssssssssssss ss",
};
// The same for the wide column, with combining marks.
const char16_t* const kWideTexts[] = {
    u"e",
    u"\u00E9",
    u"e\u0301",
    u"E\u0301",
    u"ee\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301x",
    u"ee\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301",
    u"\u00E6on",
    u"aeon",
    u"\u0153il",
    u"zzzzzzzzzzzzzzzzzzzzzzzz",
    u"zzzzzzzzzzzzzzzzzzzza",
};
// Constants the filters compare texts with.
const char* const kTextConstants[] = {"'alpha'",
                                      "'ALPHA'",
                                      "'beta'",
                                      "'aether'",
                                      "'\xE6ther'",
                                      "'strasse'",
                                      "'prefixo comum de vinte'",
                                      "'prefixo comum de vin'",
                                      "'e'",
                                      "'\xE9'",
                                      "'\xE6on'",
                                      "'zzzzzzzzzzzzzzzzzzzz'",
                                      "''",
                                      "'m'"};

// Random filters per run besides the chosen ones: a few seconds per engine
// under the sanitizers, many more with VRD_LONG_TESTS.
inline int RandomFilterCount() { return LongTests() ? 400 : 4; }

class FilterMaker {
public:
    explicit FilterMaker(uint32_t seed) : random_(seed) {}

    std::string Make() {
        const int atoms = Pick(3) + 1;
        std::string filter;
        for (int i = 0; i < atoms; ++i) {
            if (i > 0) filter += " AND ";
            filter += Pick(5) == 0 ? "(" + Atom() + " OR " + Atom() + ")" : Atom();
        }
        return filter;
    }

private:
    int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
    std::string Op() {
        static const char* const ops[] = {"=", "<", ">", "<=", ">=", "<>", "=", ">="};
        return ops[Pick(8)];
    }
    std::string Atom() {
        switch (Pick(12)) {
            case 0:
            case 1:
                return "A " + Op() + " " + std::to_string(Pick(9) - 1);
            case 2:
                return std::to_string(Pick(9) - 1) + " " + Op() + " A";
            case 3:
                return "B " + Op() + " " + std::to_string(Pick(6) - 1);
            case 4:
                return Pick(2) ? "A IS NULL" : "A IS NOT NULL";
            case 5:
                return Pick(2) ? "B IS NULL" : "T IS NOT NULL";
            case 6:
            case 7:
                return "T " + Op() + " " + kTextConstants[Pick(std::size(kTextConstants))];
            case 8:
                return Pick(2) ? "T LIKE 'pre%'" : "UPPER(T) = 'ALPHA'";
            case 9:
                return "W " + Op() + " " + kTextConstants[Pick(std::size(kTextConstants))];
            case 10:
                return "ID " + Op() + " " + std::to_string(Pick(70));
            default:
                return "A = " + std::to_string(Pick(7)) + " AND B " + Op() + " " + std::to_string(Pick(5));
        }
    }
    std::mt19937 random_;
};

// The DIFF table of 64 generated rows, created and opened on a connected
// session, and the comparison of every walk with the plain one.
class Run {
public:
    explicit Run(TestSession& session) {
        CreateTable(session);
        std::mt19937 random(24);
        for (int i = 0; i < 64; ++i) {
            cursor_->BeginInsert();
            cursor_->SetInt(kId, i);
            auto pick = [&](uint32_t n) { return static_cast<int>(random() % n); };
            if (pick(8) == 0)
                cursor_->SetNull(kA);
            else
                cursor_->SetInt(kA, pick(7));
            if (pick(6) == 0)
                cursor_->SetNull(kB);
            else
                cursor_->SetInt(kB, pick(5));
            if (pick(10) == 0) {
                cursor_->SetNull(kT);
                cursor_->SetNull(kS);
            } else {
                const char* text = kTexts[pick(std::size(kTexts))];
                cursor_->SetText(kT, text);
                cursor_->SetText(kS, Leading(text, 20));
            }
            if (pick(10) != 0) {
                const char16_t* text = kWideTexts[pick(std::size(kWideTexts))];
                TVRDVariant w(BaseType::WideString);
                w.SetAsWideString(text);
                cursor_->SetFieldValue(w, kW, nullptr, true);
                w.SetAsWideString(Leading(text, 10));
                cursor_->SetFieldValue(w, kV, nullptr, true);
            }
            cursor_->PostRecord();
        }
    }

    // The same table with one row per text (a null pointer is a null T), the
    // row's position as its ID, A and B from it, W null.
    Run(TestSession& session, const std::vector<const char*>& texts) {
        CreateTable(session);
        for (size_t i = 0; i < texts.size(); ++i) {
            cursor_->BeginInsert();
            cursor_->SetInt(kId, static_cast<int32_t>(i));
            cursor_->SetInt(kA, static_cast<int32_t>(i % 7));
            cursor_->SetInt(kB, static_cast<int32_t>(i % 5));
            if (texts[i] == nullptr) {
                cursor_->SetNull(kT);
                cursor_->SetNull(kS);
            } else {
                cursor_->SetText(kT, texts[i]);
                cursor_->SetText(kS, Leading(texts[i], 20));
            }
            cursor_->PostRecord();
        }
    }

    void CreateTable(TestSession& session) {
        TVRDFieldDefs fields;
        AddFields(fields, {{"ID", DataType::Integer},
                           {"A", DataType::Integer},
                           {"B", DataType::Integer},
                           {"T", DataType::String, 30},
                           {"W", DataType::WideString, 30},
                           {"S", DataType::String, 20},
                           {"V", DataType::WideString, 10}});
        TVRDIndexDefs indexes;
        AddIndex(indexes, "IA", {"A"}, {""}, {""});
        AddIndex(indexes, "IAB", {"A", "B"}, {"", "DESC"}, {"", ""});
        AddIndex(indexes, "IT", {"T"}, {""}, {""});
        AddIndex(indexes, "ITN", {"T"}, {""}, {"NO_CASE"});
        AddIndex(indexes, "IBD", {"B"}, {"DESC"}, {""});
        AddIndex(indexes, "IW", {"W"}, {""}, {""});
        AddIndex(indexes, "IID", {"ID"}, {""}, {""})->Unique = true;
        AddIndex(indexes, "IS", {"S"}, {""}, {""});
        AddIndex(indexes, "ISN", {"S"}, {""}, {"NO_CASE"});
        AddIndex(indexes, "ISA", {"S", "A"}, {"DESC", ""}, {"", ""});
        AddIndex(indexes, "IV", {"V"}, {""}, {""});
        TVRDConstraintDefs constraints;
        cursor_ = std::make_unique<TestCursor>(&session, "DIFF");
        cursor_->CreateTable(fields, indexes, constraints);
        cursor_->OpenTable();
    }

    static TVRDIndexDef* AddIndex(TVRDIndexDefs& defs, const std::string& name, const TStringList& fields,
                                  const TStringList& orders, const TStringList& cases) {
        auto def = std::make_unique<TVRDIndexDef>();
        def->SetName(name);
        def->SetColumns(fields, orders, cases);
        TVRDIndexDef* raw = def.get();
        defs.InternalAdd(std::move(def));
        return raw;
    }

    // The IDs of the records the filter accepts, in the cursor's order,
    // found by testing every record of an unfiltered walk.
    std::vector<int64_t> Expected(const std::string& filter) {
        cursor_->CancelFilter();
        TVRDExpression condition;
        condition.PrepareFilter(cursor_.get(), filter, false, false);
        std::vector<int64_t> ids;
        cursor_->GotoBegin();
        while (cursor_->GetRecord(kNavNext) == kNavFound) {
            condition.AssignRecordBuffer(cursor_->CurrentBuffer, false);
            if (condition.IsTrue()) ids.push_back(cursor_->GetInt(kId));
        }
        return ids;
    }

    // One step of a walk. A walk from the edge fills the cursor's bitmap on
    // its first step and reads it afterwards; planning every step (the
    // bitmap dropped before each) walks the scans from a current record.
    uint8_t Step(uint8_t kind) {
        if (planEveryStep_) cursor_->ResetRecordBitmap();
        return cursor_->GetRecord(kind);
    }
    std::vector<int64_t> Forward() {
        std::vector<int64_t> ids;
        cursor_->GotoBegin();
        while (Step(kNavNext) == kNavFound) ids.push_back(cursor_->GetInt(kId));
        return ids;
    }
    std::vector<int64_t> Backward() {
        std::vector<int64_t> ids;
        cursor_->GotoEnd();
        while (Step(kNavPrior) == kNavFound) ids.insert(ids.begin(), cursor_->GetInt(kId));
        return ids;
    }
    // Forward to the record at position stop, then backward from it.
    std::vector<int64_t> BackFromMiddle(size_t stop) {
        cursor_->GotoBegin();
        for (size_t i = 0; i <= stop; ++i)
            if (Step(kNavNext) != kNavFound) return {};
        std::vector<int64_t> ids;
        while (Step(kNavPrior) == kNavFound) ids.insert(ids.begin(), cursor_->GetInt(kId));
        return ids;
    }

    void Check(uint32_t seed, int filters) {
        FilterMaker maker(seed);
        // A few chosen ones first: contradictions, a range that becomes an
        // equality, ranges over the cut text keys, an equality met after a
        // range that reaches the null keys.
        std::vector<std::string> chosen = {
            "A > 4 AND A < 2",
            "A >= 3 AND A <= 3 AND B < 2",
            "T >= 'prefixo comum de vin' AND T < 'prefixo comum de vinte e z'",
            "T > '\xE6\xE6\xE6' AND T <= '\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6\xE6'",
            "W > 'e' AND W < 'f'",
            "B <= 1 AND B = 1",
            "A < 5 AND A = 3",
            "T = 'stra\xDF"
            "e' OR T = 'strasse'",
            "S = 'alpha'",
            "S = 'ALPHA'",
            "S = 'prefixo comum de vin'",
            "S = ''",
            "S = 'aether' AND A = 2",
            "S > 'prefixo comum de vi' AND S <= 'prefixo comum de vin'",
            "S IS NULL",
            "V = '\xE9'",
            "V = 'zzzzzzzzzz'",
            "V >= 'zzzzzzzzzz'"};
        for (int f = 0; f < filters; ++f) chosen.push_back(maker.Make());
        CheckFilters(chosen);
    }

    // Every walk of each filter in every cursor order against the plain one.
    void CheckFilters(const std::vector<std::string>& filters) {
        const char* const orders[] = {"", "IA", "IAB", "IT", "ITN", "IBD", "IW", "IID", "IS", "ISN", "ISA", "IV"};
        for (const std::string& filter : filters) {
            for (const char* order : orders) {
                cursor_->CancelFilter();
                cursor_->SetIndexName(order);
                const std::vector<int64_t> expected = Expected(filter);
                {
                    // Locate with the filter as its condition finds the
                    // first of them from the start.
                    TVRDExpression condition;
                    condition.PrepareFilter(cursor_.get(), filter, false, false);
                    const bool found = cursor_->Locate(&condition);
                    const std::string where = std::string("order '") + order + "', Locate " + filter;
                    ASSERT_EQ(found, !expected.empty()) << where << " (" << cursor_->LastSearchPlan << ")";
                    if (found) {
                        ASSERT_EQ(cursor_->GetInt(kId), expected.front()) << where;
                    }
                }
                cursor_->SetFilter(filter);
                for (bool planEveryStep : {true, false}) {
                    planEveryStep_ = planEveryStep;
                    const std::string where = std::string("order '") + order + "', filter " + filter +
                                              (planEveryStep ? ", planning every step" : "");
                    ASSERT_EQ(Forward(), expected) << where << " (" << cursor_->LastSearchPlan << ")";
                    plans_.insert(cursor_->LastSearchPlan.substr(0, cursor_->LastSearchPlan.find(' ', 5)));
                    ASSERT_EQ(Backward(), expected) << where << " backward (" << cursor_->LastSearchPlan << ")";
                    if (expected.size() > 1) {
                        const size_t stop = expected.size() / 2;
                        const std::vector<int64_t> before(expected.begin(), expected.begin() + static_cast<long>(stop));
                        ASSERT_EQ(BackFromMiddle(stop), before) << where << " back from the middle";
                    }
                }
                planEveryStep_ = false;
                const std::string where = std::string("order '") + order + "', filter " + filter;
                // Counting builds the bitmap; the walk then reads it.
                ASSERT_EQ(cursor_->GetRecordCount(), static_cast<int64_t>(expected.size())) << where;
                ASSERT_EQ(Forward(), expected) << where << " through the bitmap";
            }
        }
    }

    // The kinds of scan the walks ran.
    const std::set<std::string>& Plans() const { return plans_; }

private:
    std::set<std::string> plans_;
    bool planEveryStep_ = false;
    std::unique_ptr<TestCursor> cursor_;
};

// Texts that tie on the cut of the text indexes (their first 20 characters,
// "prefixo comum de vin") with the constants below, some greater and some
// smaller in full, among texts that do not tie: a bound that ends a walk
// must settle such ties by the whole values, whichever record the walk
// stands on.
inline const std::vector<const char*>& CutTieTexts() {
    static const std::vector<const char*> texts{"prefixo comum de vinte e um",
                                                "alpha",
                                                "prefixo comum de vinte",
                                                "prefixo comum de vinta",
                                                "prefixo comum de vinte e dois",
                                                "zeta",
                                                "prefixo comum de vin",
                                                "prefixo comum de vintex",
                                                nullptr,
                                                "prefixo comum de vinsss",
                                                "prefixo comum de vinteZ",
                                                "prefixo comum de vinte e um",
                                                "prefixo comum",
                                                "prefixo comum de vinte",
                                                "prefixo comum de vinte e tres",
                                                "prefixo comum de vin",
                                                "zeta"};
    return texts;
}
inline std::vector<std::string> CutTieFilters() {
    std::vector<std::string> filters;
    for (const char* op : {">", ">=", "<", "<="}) {
        for (const char* constant : {"'prefixo comum de vinte'", "'prefixo comum de vin'"}) {
            filters.push_back(std::string("T ") + op + " " + constant);
            filters.push_back(std::string("ID <> 14 AND T ") + op + " " + constant);
        }
    }
    filters.push_back("T > 'prefixo comum de vin' AND T < 'prefixo comum de vinte e u'");
    filters.push_back("T >= 'prefixo comum de vinta' AND T <= 'prefixo comum de vinte'");
    return filters;
}

// Many rows over few texts, so that the entries of one key fill more than one
// index page: texts of exactly 20 characters (all the indexes of S keep),
// texts that compare equal without being the same bytes, the empty text,
// nulls. T holds them whole, S too.
inline std::vector<const char*> WholeTextRows(size_t rows) {
    static const char* const pool[] = {"prefixo comum de vin",
                                       "prefixo comum de vim",
                                       "Prefixo comum de vin",
                                       "alpha",
                                       "Alpha",
                                       "ALPHA",
                                       "",
                                       nullptr,
                                       "\xE6ther",
                                       "aether",
                                       "stra\xDF"
                                       "e",
                                       "strasse",
                                       "\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF",
                                       "zeta"};
    std::vector<const char*> texts;
    std::mt19937 random(53);
    for (size_t i = 0; i < rows; ++i) texts.push_back(pool[random() % std::size(pool)]);
    return texts;
}
inline std::vector<std::string> WholeTextFilters() {
    std::vector<std::string> filters;
    for (const char* constant : {"'prefixo comum de vin'", "'ALPHA'", "'alpha'", "''", "'aether'", "'strasse'",
                                 "'\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF'",
                                 "'prefixo comum de vinte'", "'alph'"}) {
        filters.push_back(std::string("S = ") + constant);
        filters.push_back(std::string("S = ") + constant + " AND A = 3");
    }
    filters.push_back("S >= 'alpha' AND S <= 'prefixo comum de vin'");
    filters.push_back("S < 'aether'");
    filters.push_back("S LIKE 'prefixo comum de vi%'");
    filters.push_back("S IS NULL");
    return filters;
}

// Every kind of scan occurs among the walks of a full check.
inline const std::set<std::string>& AllScanKinds() {
    static const std::set<std::string> kinds{"scan key-path", "scan none", "scan range", "scan record-id",
                                             "scan storage"};
    return kinds;
}

}  // namespace vrd::test::search_differential
