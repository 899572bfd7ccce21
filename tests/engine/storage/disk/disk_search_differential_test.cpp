// Search planning against a plain walk (search_differential.h) on a disk
// table in a database file: record ids with the disk engine's pages and
// slots, index trees on disk pages, records read through the page cache.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/expr/expression.h"
#include "tests/engine/core/table/search_differential.h"
#include "tests/engine/storage/disk/disk_sessions.h"

namespace vrd {
namespace {

namespace sd = test::search_differential;

class DiskSearchDifferential : public test::DiskSessionsTest {
protected:
    DiskSearchDifferential() : DiskSessionsTest(test::Backing::Posix) {}
    ~DiskSearchDifferential() override { run_.reset(); }

    std::unique_ptr<sd::Run> run_;
};

TEST_F(DiskSearchDifferential, AgreesWithAWalkThatTestsEveryRecord) {
    CreateDatabase();
    run_ = std::make_unique<sd::Run>(Connect());
    run_->Check(2402, sd::RandomFilterCount());
    EXPECT_EQ(run_->Plans(), sd::AllScanKinds());
}

TEST_F(DiskSearchDifferential, SettlesTiesOnTheCutOfATextKeyByTheWholeValues) {
    CreateDatabase();
    run_ = std::make_unique<sd::Run>(Connect(), sd::CutTieTexts());
    run_->CheckFilters(sd::CutTieFilters());
}

TEST_F(DiskSearchDifferential, FindsTextKeysOfWholeValuesAcrossIndexPages) {
    CreateDatabase();
    run_ = std::make_unique<sd::Run>(Connect(), sd::WholeTextRows(150));
    run_->CheckFilters(sd::WholeTextFilters());
}

// Writes IDs 0 to 2999 through insert, deletes those from firstGone up to
// endGone (whole record pages) and every gap-th one elsewhere, each deleted
// ID given to forget, then writes IDs 3000 to 3000 + added - 1: pages
// emptied and filled again, each step committed.
void WriteDeleteAndRefill(test::TestSession& session, test::TestCursor& cursor, int32_t idField,
                          const std::function<void(int64_t)>& insert, const std::function<void(int64_t)>& forget,
                          int64_t firstGone, int64_t endGone, int64_t gap, int64_t added) {
    session.StartTransaction();
    for (int64_t id = 0; id < 3000; ++id) insert(id);
    session.Commit(true);
    session.StartTransaction();
    std::vector<TVRDRecordId> gone;
    cursor.GotoBegin();
    while (cursor.GetRecord(kNavNext) == kNavFound) {
        const int64_t id = cursor.GetInt(idField);
        if ((id >= firstGone && id < endGone) || id % gap == 0) gone.push_back(cursor.CurrentRecordId);
    }
    for (const TVRDRecordId& rid : gone) {
        cursor.CurrentRecordId = rid;
        cursor.BeforeFirst = false;
        cursor.AfterLast = false;
        ASSERT_EQ(cursor.GetRecord(kNavCurrent), kNavFound);
        forget(cursor.GetInt(idField));
        cursor.DeleteRecord();
    }
    session.Commit(true);
    session.StartTransaction();
    for (int64_t id = 3000; id < 3000 + added; ++id) insert(id);
    session.Commit(true);
}

// The table of the null-test scans: every type whose IS [NOT] NULL a scan
// may answer from the stored bytes, over many record pages.
enum : int32_t { kNId, kNI, kNG, kNF, kND, kNT, kNCh, kNW };
const char* const kNullFields[] = {"ID", "I", "G", "F", "D", "T", "CH", "W"};

// A filtered walk in storage order over thousands of records, with pages
// emptied and filled again, finds exactly the records whose field is null
// (or not) as the values were written (null, a value, a text whose first
// character is 0 with its null flag clear), and the same as a walk that
// tests every record through the whole condition; either way, from either
// edge, and when counting.
TEST_F(DiskSearchDifferential, NullTestsOfAStorageWalkAgreeWithTheValuesWritten) {
    CreateDatabase();
    test::TestSession& session = Connect();
    TVRDFieldDefs fields;
    test::AddFields(fields, {{"ID", DataType::Integer},
                             {"I", DataType::Integer},
                             {"G", DataType::LargeInt},
                             {"F", DataType::Float},
                             {"D", DataType::Date},
                             {"T", DataType::String, 12},
                             {"CH", DataType::Char, 4},
                             {"W", DataType::WideString, 10}});
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    test::TestCursor cursor(&session, "NULLS");
    cursor.CreateTable(fields, indexes, constraints);
    cursor.OpenTable();
    // Where each field's bytes start in a record buffer.
    std::vector<int32_t> offsets;
    for (const char* name : kNullFields) {
        TVRDExpression e;
        e.PrepareFilter(&cursor, std::string(name) + " IS NULL", false, false);
        offsets.push_back(e.Root->Operand(0)->AsFieldNode()->Offset);
    }
    // The null answer of each field of each ID written.
    std::map<int64_t, std::vector<bool>> nulls;
    std::mt19937 random(68);
    auto insert = [&](int64_t id) {
        cursor.BeginInsert();
        cursor.SetInt(kNId, id);
        std::vector<bool> null(std::size(kNullFields), false);
        for (int32_t f = kNI; f <= kNW; ++f) {
            const uint32_t pick = random() % 6;
            if (pick == 0) {
                cursor.SetNull(f);
                null[static_cast<size_t>(f)] = true;
                continue;
            }
            if (f == kNT || f == kNCh)
                cursor.SetText(f, pick == 1 ? "x" : "casa");
            else if (f == kNW)
                cursor.SetText(f, pick == 1 ? "y" : "largo");
            else
                cursor.SetInt(f, static_cast<int64_t>(random() % 1000));
            // A text whose first character is 0 is null as a value though
            // its flag is clear; one whose second is 0 is not.
            if (f >= kNT && pick == 2) {
                uint8_t* bytes = cursor.CurrentBuffer + offsets[static_cast<size_t>(f)];
                bytes[0] = 0;
                if (f == kNW) bytes[1] = 0;
                null[static_cast<size_t>(f)] = true;
            } else if (f >= kNT && pick == 3) {
                cursor.CurrentBuffer[offsets[static_cast<size_t>(f)] + (f == kNW ? 2 : 1)] = 0;
            }
            ASSERT_FALSE(cursor.IsNull(f));
        }
        cursor.PostRecord();
        nulls[id] = null;
    };
    // Whole pages emptied, records gone here and there, then new ones.
    ASSERT_NO_FATAL_FAILURE(WriteDeleteAndRefill(
        session, cursor, kNId, insert, [&](int64_t id) { nulls.erase(id); }, 700, 1500, 97, 600));

    for (int32_t f = kNI; f <= kNW; ++f) {
        for (std::string filter : {"@ IS NULL", "@ IS NOT NULL", "@ IS NULL AND ID >= 2000",
                                   "@ IS NOT NULL AND ID >= 2000", "ID >= 2000 AND @ IS NULL"}) {
            const bool wantNull = filter.find("NOT") == std::string::npos;
            const bool idBound = filter.find("2000") != std::string::npos;
            filter.replace(filter.find('@'), 1, kNullFields[f]);
            std::set<int64_t> written;
            for (const auto& [id, null] : nulls)
                if (null[static_cast<size_t>(f)] == wantNull && (!idBound || id >= 2000)) written.insert(id);
            // Every record read and tested through the whole condition.
            cursor.CancelFilter();
            TVRDExpression condition;
            condition.PrepareFilter(&cursor, filter, false, false);
            std::vector<int64_t> tested;
            cursor.GotoBegin();
            while (cursor.GetRecord(kNavNext) == kNavFound) {
                condition.AssignRecordBuffer(cursor.CurrentBuffer, false);
                if (condition.IsTrue()) tested.push_back(cursor.GetInt(kNId));
            }
            ASSERT_EQ(std::set<int64_t>(tested.begin(), tested.end()), written) << filter;
            cursor.SetFilter(filter);
            std::vector<int64_t> forward;
            cursor.GotoBegin();
            while (cursor.GetRecord(kNavNext) == kNavFound) forward.push_back(cursor.GetInt(kNId));
            EXPECT_EQ(forward, tested) << filter << " (" << cursor.LastSearchPlan << ")";
            EXPECT_EQ(cursor.LastSearchPlan.rfind("scan storage", 0), 0u) << cursor.LastSearchPlan;
            std::vector<int64_t> backward;
            cursor.GotoEnd();
            while (cursor.GetRecord(kNavPrior) == kNavFound) backward.insert(backward.begin(), cursor.GetInt(kNId));
            EXPECT_EQ(backward, tested) << filter << " backward";
            cursor.ResetRecordBitmap();
            EXPECT_EQ(cursor.GetRecordCount(), static_cast<int64_t>(tested.size())) << filter << " counted";
        }
    }
    cursor.CancelFilter();
}

// A filtered walk in storage order over thousands of records, with pages
// emptied and filled again, finds exactly the records whose INTEGER or
// LARGEINT field compares with a constant as the values written say, for
// every operator, the constant on either side, values at the ends of the
// type's range, nulls (false in SQL's mode; first in the ordering mode of a
// condition built from a field and a value), and the comparison alone or
// first in an AND; and the same as a walk that tests every record through
// the whole condition, from either edge and when counting.
TEST_F(DiskSearchDifferential, IntegerComparisonsOfAStorageWalkAgreeWithTheValuesWritten) {
    CreateDatabase();
    test::TestSession& session = Connect();
    enum : int32_t { kId, kI, kG };
    TVRDFieldDefs fields;
    test::AddFields(fields, {{"ID", DataType::Integer}, {"I", DataType::Integer}, {"G", DataType::LargeInt}});
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    test::TestCursor cursor(&session, "NUMS");
    cursor.CreateTable(fields, indexes, constraints);
    cursor.OpenTable();
    constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();
    constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();
    constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
    constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
    // The values of I and G of each ID written; nullopt is null.
    using Value = std::optional<int64_t>;
    std::map<int64_t, std::pair<Value, Value>> written;
    std::mt19937 random(53);
    auto pick = [&](bool large) -> Value {
        const uint32_t r = random() % 20;
        if (r < 3) return std::nullopt;
        if (r == 3) return large ? kI64Min : kI32Min;
        if (r == 4) return large ? kI64Max : kI32Max;
        // Small values, so that constants meet ties; negative ones too.
        return static_cast<int64_t>(random() % 41) - 20;
    };
    auto insert = [&](int64_t id) {
        cursor.BeginInsert();
        cursor.SetInt(kId, id);
        const Value i = pick(false);
        const Value g = pick(true);
        for (const auto& [f, v] : {std::pair{kI, i}, std::pair{kG, g}}) {
            if (v)
                cursor.SetInt(f, *v);
            else
                cursor.SetNull(f);
        }
        cursor.PostRecord();
        written[id] = {i, g};
    };
    ASSERT_NO_FATAL_FAILURE(WriteDeleteAndRefill(
        session, cursor, kId, insert, [&](int64_t id) { written.erase(id); }, 500, 1400, 89, 700));

    struct Op {
        const char* text;
        uint8_t code;
        bool (*holds)(int64_t, int64_t);
    };
    const Op ops[] = {{"=", kOpEqual, [](int64_t a, int64_t b) { return a == b; }},
                      {"<>", kOpNotEqual, [](int64_t a, int64_t b) { return a != b; }},
                      {"<", kOpLess, [](int64_t a, int64_t b) { return a < b; }},
                      {">", kOpGreater, [](int64_t a, int64_t b) { return a > b; }},
                      {"<=", kOpLessOrEqual, [](int64_t a, int64_t b) { return a <= b; }},
                      {">=", kOpGreaterOrEqual, [](int64_t a, int64_t b) { return a >= b; }}};
    // The records in storage order that the condition holds for, each read
    // and tested through the whole condition; and the walks of the filter.
    auto check = [&](std::unique_ptr<TVRDBaseExpression> filter, const std::set<int64_t>& expected,
                     const std::string& what) {
        cursor.CancelFilter();
        std::vector<int64_t> tested;
        cursor.GotoBegin();
        while (cursor.GetRecord(kNavNext) == kNavFound) {
            filter->AssignRecordBuffer(cursor.CurrentBuffer, false);
            if (filter->IsTrue()) tested.push_back(cursor.GetInt(kId));
        }
        ASSERT_EQ(std::set<int64_t>(tested.begin(), tested.end()), expected) << what;
        cursor.SetFilterObject(std::move(filter));
        std::vector<int64_t> forward;
        cursor.GotoBegin();
        while (cursor.GetRecord(kNavNext) == kNavFound) forward.push_back(cursor.GetInt(kId));
        EXPECT_EQ(forward, tested) << what << " (" << cursor.LastSearchPlan << ")";
        EXPECT_EQ(cursor.LastSearchPlan.rfind("scan storage", 0), 0u) << cursor.LastSearchPlan;
        std::vector<int64_t> backward;
        cursor.GotoEnd();
        while (cursor.GetRecord(kNavPrior) == kNavFound) backward.insert(backward.begin(), cursor.GetInt(kId));
        EXPECT_EQ(backward, tested) << what << " backward";
        cursor.ResetRecordBitmap();
        EXPECT_EQ(cursor.GetRecordCount(), static_cast<int64_t>(tested.size())) << what << " counted";
    };
    for (const int32_t f : {kI, kG}) {
        const bool large = f == kG;
        const std::string name = large ? "G" : "I";
        std::vector<int64_t> constants = {0, 7, -3, large ? kI64Max : kI32Max, large ? kI64Min + 1 : kI32Min + 1};
        for (const Op& op : ops) {
            for (const int64_t c : constants) {
                auto value = [&](const std::pair<Value, Value>& v) { return large ? v.second : v.first; };
                // SQL's mode: a null field makes every comparison false.
                for (const std::string form : {"@ # $", "$ # @", "@ # $ AND ID >= 2000"}) {
                    const bool swapped = form[0] == '$';
                    const bool idBound = form.find("2000") != std::string::npos;
                    std::string text = form;
                    text.replace(text.find('@'), 1, name);
                    text.replace(text.find('#'), 1, op.text);
                    // A negative number in the text would be a negation, not a
                    // constant: it is the difference of two.
                    text.replace(text.find('$'), 1,
                                 c < 0 ? "(0 - " + std::to_string(-c) + ")" : std::to_string(c));
                    std::set<int64_t> expected;
                    for (const auto& [id, v] : written) {
                        const Value x = value(v);
                        if (x && (swapped ? op.holds(c, *x) : op.holds(*x, c)) && (!idBound || id >= 2000))
                            expected.insert(id);
                    }
                    auto filter = std::make_unique<TVRDExpression>();
                    filter->PrepareFilter(&cursor, text, false, false);
                    check(std::move(filter), expected, text);
                }
                // The ordering mode of a condition built from a field and a
                // value: null sorts before every value.
                TVRDVariant constant(large ? BaseType::LargeInt : BaseType::Integer);
                if (large)
                    constant.SetAsLargeInt(c);
                else
                    constant.SetAsInteger(static_cast<int32_t>(c));
                std::set<int64_t> expected;
                for (const auto& [id, v] : written) {
                    const Value x = value(v);
                    if (x ? op.holds(*x, c) : op.holds(0, 1)) expected.insert(id);
                }
                auto filter = std::make_unique<TVRDExpression>();
                filter->PrepareFieldCondition(&cursor, name, constant, op.code);
                check(std::move(filter), expected, name + " " + op.text + " " + std::to_string(c) + " ordering");
            }
        }
    }
    cursor.CancelFilter();
}

}  // namespace
}  // namespace vrd
