// Search planning: the intersection rules against a model of key ranges,
// and the plans a MEMORY table's searches choose, with what they read.

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/expr/expr_text.h"
#include "engine/core/expr/expression.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/core/table/search_plan.h"
#include "engine/core/table/table_data.h"
#include "engine/storage/memory/memory_engine.h"
#include "tests/support/engine_error.h"
#include "tests/support/sql_fakes.h"
#include "tests/support/table_fixture.h"

namespace vrd {
namespace {

using test::NativeErrorOf;

// ---------------------------------------------------------------- the rules against a model

// Keys of one or two fields over the values 0..2; a condition holds for a
// record when the record's first n fields compare with its key by its kind.
struct ModelCondition {
    uint8_t kind;
    int32_t fields;
    int key[2];
};

int CompareFields(const int* a, const int* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

std::set<int> Satisfying(const ModelCondition& c) {
    std::set<int> records;
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            const int record[2] = {a, b};
            const int r = CompareFields(record, c.key, c.fields);
            const bool meets = c.kind == kCmpEqual ? r == 0 : c.kind == kCmpLess ? r < 0 : c.kind == kCmpGreater ? r > 0
                             : c.kind == kCmpLessOrEqual ? r <= 0 : r >= 0;
            if (meets) records.insert(a * 3 + b);
        }
    }
    return records;
}

TEST(SearchPlanRules, IntersectionsAgreeWithTheModel) {
    int outcomes[4] = {0, 0, 0, 0};
    int rSigns[3] = {0, 0, 0};
    for (uint8_t p = 1; p <= 5; ++p) {
        for (uint8_t q = 1; q <= 5; ++q) {
            for (int32_t pf = 1; pf <= 2; ++pf) {
                for (int32_t qf = 1; qf <= 2; ++qf) {
                    for (int key = 0; key < 81; ++key) {
                        ModelCondition cp{p, pf, {key % 3, key / 3 % 3}};
                        ModelCondition cq{q, qf, {key / 9 % 3, key / 27 % 3}};
                        if (!CanCombineKinds(p, pf, q, qf)) continue;
                        const int r = CompareFields(cp.key, cq.key, std::min(pf, qf));
                        ++rSigns[r + 1];
                        const TVRDIntersectResult result = IntersectKinds(p, pf, q, qf, r);
                        ++outcomes[static_cast<int>(result.Outcome)];
                        std::set<int> both;
                        const std::set<int> sp = Satisfying(cp), sq = Satisfying(cq);
                        for (int x : sp)
                            if (sq.count(x)) both.insert(x);
                        const std::string where = "p=" + std::to_string(p) + "/" + std::to_string(pf) +
                                                  " q=" + std::to_string(q) + "/" + std::to_string(qf) +
                                                  " r=" + std::to_string(r) + " keys " + std::to_string(key);
                        switch (result.Outcome) {
                            case TVRDIntersection::Impossible: EXPECT_TRUE(both.empty()) << where; break;
                            case TVRDIntersection::KeepFirst:
                            case TVRDIntersection::TakeSecond: {
                                ModelCondition kept = result.Outcome == TVRDIntersection::KeepFirst ? cp : cq;
                                if (result.BecomesEqual) kept.kind = kCmpEqual;
                                EXPECT_EQ(Satisfying(kept), both) << where;
                                break;
                            }
                            case TVRDIntersection::KeepBoth: break;
                        }
                    }
                }
            }
        }
    }
    for (int o : outcomes) EXPECT_GT(o, 0) << "every outcome occurs";
    for (int s : rSigns) EXPECT_GT(s, 0);
    // A >= 5 AND A <= 5 is A = 5.
    const TVRDIntersectResult equal = IntersectKinds(kCmpGreaterOrEqual, 1, kCmpLessOrEqual, 1, 0);
    EXPECT_EQ(equal.Outcome, TVRDIntersection::KeepFirst);
    EXPECT_TRUE(equal.BecomesEqual);
    // An equality is not intersected with a strict range of a longer key.
    EXPECT_FALSE(CanCombineKinds(kCmpEqual, 1, kCmpGreater, 2));
    EXPECT_TRUE(CanCombineKinds(kCmpLess, 1, kCmpEqual, 2));
}

// ---------------------------------------------------------------- plans on a MEMORY table

// ID INTEGER (unique index IID), A INTEGER (IA), B INTEGER (IB); 200 rows:
// ID = i, A = i % 20 (null for every 25th), B = i % 7.
class SearchPlan : public ::testing::Test {
protected:
    SearchPlan() {
        session_.Connect(&database_);
        TVRDFieldDefs fields;
        test::AddFields(fields, {{"ID", DataType::Integer}, {"A", DataType::Integer}, {"B", DataType::Integer}});
        TVRDIndexDefs indexes;
        test::AddIndexDef(indexes, "IID", "ID", true);
        test::AddIndexDef(indexes, "IA", "A", false);
        test::AddIndexDef(indexes, "IB", "B", false);
        TVRDConstraintDefs constraints;
        cursor_ = std::make_unique<test::TestCursor>(&session_, "PLAN");
        cursor_->CreateTable(fields, indexes, constraints);
        cursor_->OpenTable();
        for (int i = 0; i < 200; ++i) {
            cursor_->BeginInsert();
            cursor_->SetInt(0, i);
            if (i % 25 == 0)
                cursor_->SetNull(1);
            else
                cursor_->SetInt(1, i % 20);
            cursor_->SetInt(2, i % 7);
            cursor_->PostRecord();
        }
    }
    ~SearchPlan() override {
        cursor_.reset();
        session_.Disconnect();
    }

    int64_t Reads() const { return cursor_->TableData->GetRecordManager()->GetRecordReadCount(); }

    // The IDs a forward walk of the filtered cursor returns.
    std::vector<int64_t> Walk(const std::string& index, const std::string& filter) {
        cursor_->SetIndexName(index);
        cursor_->SetFilter(filter);
        std::vector<int64_t> ids;
        cursor_->GotoBegin();
        while (cursor_->GetRecord(kNavNext) == kNavFound) ids.push_back(cursor_->GetInt(0));
        return ids;
    }

    test::ScopedScanCursorFactory scanCursors_{&test::CreateTestScanCursor};
    TVRDMemoryDatabaseData database_;
    test::TestSession session_{&database_};
    std::unique_ptr<test::TestCursor> cursor_;
};

// A cursor order, a filter, and the plan its first step takes.
struct PlanCase {
    const char* index;
    const char* filter;
    const char* plan;
};

TEST_F(SearchPlan, ContradictionsPlanNothingAndReadNothing) {
    const int64_t before = Reads();
    EXPECT_TRUE(Walk("IA", "A > 5 AND A < 3").empty());
    EXPECT_EQ(cursor_->LastSearchPlan, "scan none");
    EXPECT_TRUE(Walk("", "A = 5 AND A = 6").empty());
    EXPECT_EQ(cursor_->LastSearchPlan, "scan none");
    EXPECT_EQ(Reads(), before);
}

TEST_F(SearchPlan, PlanNamesFollowTheCursorsOrder) {
    const PlanCase cases[] = {
        {"", "ID = 7", "scan record-id IID"},
        {"IA", "ID = 7", "scan key-path IID"},
        {"IID", "ID = 7", "scan range IID"},
        {"", "A = 5", "scan record-id IA"},
        {"IA", "A = 5", "scan range IA"},
        {"IB", "A = 5", "scan key-path IA"},
        {"IA", "A >= 5 AND A <= 5", "scan range IA"},
        {"", "A > 0 AND B > 4", "scan record-id IB"},  // the narrower range wins
        {"", "A IS NULL", "scan record-id IA"},
        {"", "A + 0 = 5", "scan storage"},
        {"IB", "A <> 5", "scan storage"},
    };
    for (const PlanCase& c : cases) {
        cursor_->SetIndexName(c.index);
        cursor_->SetFilter(c.filter);
        cursor_->GotoBegin();
        cursor_->GetRecord(kNavNext);
        EXPECT_EQ(cursor_->LastSearchPlan, c.plan) << c.index << ": " << c.filter;
    }
}

TEST_F(SearchPlan, ARangeWithNothingLeftToTestReadsOnlyWhatItReturns) {
    // The first step walks the range into the bitmap without reading a
    // record; every step then reads the record it returns, and nothing else.
    for (const char* filter : {"A > 17", "A >= 5 AND A <= 5", "A > 17 AND A > 17", "A = 3 AND A >= 3"}) {
        const int64_t before = Reads();
        const std::vector<int64_t> ids = Walk("IA", filter);
        ASSERT_FALSE(ids.empty()) << filter;
        EXPECT_EQ(Reads() - before, static_cast<int64_t>(ids.size())) << filter;
    }
    // Locate reads the record it finds, and only that.
    cursor_->CancelFilter();
    cursor_->SetIndexName("IA");
    TVRDExpression condition;
    condition.PrepareFilter(cursor_.get(), "A = 19", false, false);
    const int64_t before = Reads();
    ASSERT_TRUE(cursor_->Locate(&condition));
    EXPECT_EQ(cursor_->GetInt(1), 19);
    EXPECT_EQ(Reads() - before, 1);
    // A filter no index serves reads every record.
    const int64_t scanBefore = Reads();
    EXPECT_EQ(Walk("IA", "B + 0 = 1").size(), 29u);
    EXPECT_GT(Reads() - scanBefore, 200);
}

TEST_F(SearchPlan, TheFirstStepFromTheEdgeFillsTheBitmapForTheNextSteps) {
    const PlanCase cases[] = {
        {"", "A = 5", "scan record-id IA"},
        {"", "ID = 7", "scan record-id IID"},
        {"IB", "A = 5 AND ID > 40", "scan key-path IA"},
        {"IA", "A > 17", "scan range IA"},
        {"IA", "A > 14 AND B + 0 = 3", "scan range IA"},
    };
    for (const PlanCase& c : cases) {
        const std::vector<int64_t> ids = Walk(c.index, c.filter);
        ASSERT_FALSE(ids.empty()) << c.filter;
        // One step from the edge, then a count and the rest of the walk:
        // the count reads no record, the walk plans no scan.
        cursor_->GotoBegin();
        ASSERT_EQ(cursor_->GetRecord(kNavNext), kNavFound) << c.filter;
        EXPECT_EQ(cursor_->LastSearchPlan, c.plan) << c.index << ": " << c.filter;
        cursor_->LastSearchPlan.clear();
        const int64_t before = Reads();
        EXPECT_EQ(cursor_->GetRecordCount(), static_cast<int64_t>(ids.size())) << c.filter;
        EXPECT_EQ(Reads(), before) << c.filter;
        std::vector<int64_t> rest{cursor_->GetInt(0)};
        while (cursor_->GetRecord(kNavNext) == kNavFound) rest.push_back(cursor_->GetInt(0));
        EXPECT_EQ(rest, ids) << c.filter;
        EXPECT_EQ(cursor_->LastSearchPlan, "") << c.filter;
    }
}

TEST_F(SearchPlan, AWalkInStorageOrderReadsTheTableOnceFromItsSecondStep) {
    // B + 0 = 3 passes IDs 3, 10, ..., 199 (no index serves it).
    const std::vector<int64_t> ids = Walk("", "B + 0 = 3");
    ASSERT_EQ(ids.size(), 29u);
    // The first step stops at the first record that passes: a reader of
    // one record reads no further.
    cursor_->SetFilter("B + 0 = 3");
    cursor_->GotoBegin();
    int64_t before = Reads();
    ASSERT_EQ(cursor_->GetRecord(kNavNext), kNavFound);
    EXPECT_EQ(cursor_->LastSearchPlan, "scan storage");
    EXPECT_LT(Reads() - before, 10);
    // The second reads the whole table once; the count and the rest of the
    // walk then read only the records they return and plan no scan.
    before = Reads();
    ASSERT_EQ(cursor_->GetRecord(kNavNext), kNavFound);
    EXPECT_EQ(cursor_->GetInt(0), 10);
    EXPECT_GE(Reads() - before, 200);
    EXPECT_LE(Reads() - before, 202);
    cursor_->LastSearchPlan.clear();
    before = Reads();
    EXPECT_EQ(cursor_->GetRecordCount(), 29);
    EXPECT_EQ(Reads(), before);
    std::vector<int64_t> walked{3, 10};
    while (cursor_->GetRecord(kNavNext) == kNavFound) walked.push_back(cursor_->GetInt(0));
    EXPECT_EQ(walked, ids);
    EXPECT_EQ(Reads() - before, 27);
    EXPECT_EQ(cursor_->LastSearchPlan, "");
    // Backwards from the end alike.
    cursor_->GotoEnd();
    std::vector<int64_t> back;
    while (cursor_->GetRecord(kNavPrior) == kNavFound) back.push_back(cursor_->GetInt(0));
    EXPECT_EQ(back, std::vector<int64_t>(ids.rbegin(), ids.rend()));

    // A change of the table after the second step: the walk goes on from
    // its record through the table as it is now, not through the records
    // read before. Another cursor adds a record that passes (at the end)
    // and deletes one ahead that did.
    cursor_->GotoBegin();
    ASSERT_EQ(cursor_->GetRecord(kNavNext), kNavFound);
    ASSERT_EQ(cursor_->GetRecord(kNavNext), kNavFound);
    ASSERT_EQ(cursor_->GetRecord(kNavNext), kNavFound);
    ASSERT_EQ(cursor_->GetInt(0), 17);
    test::TestCursor other(&session_, "PLAN");
    other.OpenTable();
    other.BeginInsert();
    other.SetInt(0, 1000);
    other.SetInt(1, 1);
    other.SetInt(2, 3);
    other.PostRecord();
    other.SetFilter("ID = 199");
    other.GotoBegin();
    ASSERT_EQ(other.GetRecord(kNavNext), kNavFound);
    other.DeleteRecord();
    std::vector<int64_t> rest;
    while (cursor_->GetRecord(kNavNext) == kNavFound) rest.push_back(cursor_->GetInt(0));
    std::vector<int64_t> want(ids.begin() + 3, ids.end() - 1);
    want.push_back(1000);
    EXPECT_EQ(rest, want);
    EXPECT_EQ(cursor_->GetRecordCount(), 29);
}

TEST_F(SearchPlan, AnEqualityAfterARangeThatReachesTheNullsKeepsItsEnd) {
    // A < 5 gets a "not null" bound; A = 3 then narrows A < 5 to A = 3,
    // which the bound alone does not end: the walk must stop after the 3s.
    std::vector<int64_t> expected;
    for (int i = 0; i < 200; ++i)
        if (i % 25 != 0 && i % 20 == 3) expected.push_back(i);
    for (const char* index : {"", "IA"}) {
        for (const char* filter : {"A < 5 AND A = 3", "A = 3 AND A < 5", "A <= 3 AND A = 3"}) {
            std::vector<int64_t> ids = Walk(index, filter);
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, expected) << index << ": " << filter << " (" << cursor_->LastSearchPlan << ")";
        }
    }
}

TEST_F(SearchPlan, AKeySearchNeedsACurrentIndex) {
    cursor_->SetIndexName("");
    cursor_->SearchKeyBuffer = cursor_->AllocKeyBuffer();
    cursor_->InitKeyBuffer(cursor_->SearchKeyBuffer);
    cursor_->SearchKeyFieldCount = 1;
    EXPECT_EQ(NativeErrorOf([&] { cursor_->FindKey(kCmpEqual); }), 20258);
    cursor_->FreeRecordBuffer(cursor_->SearchKeyBuffer);
}

TEST_F(SearchPlan, AFailedScanPutsTheFiltersNodesBack) {
    cursor_->SetIndexName("IA");
    cursor_->SetFilter("A > 15 AND B = 3");
    auto* filter = dynamic_cast<TVRDExpression*>(cursor_->FilterExpression1.get());
    ASSERT_NE(filter, nullptr);
    const std::string tree = ExprTreeText(filter->Root.get());
    struct Fail {
        int calls = 0;
        int failAt = 3;
    } fail;
    cursor_->SetFilterCallback(
        [](uint8_t*, void* data) {
            auto* f = static_cast<Fail*>(data);
            if (++f->calls == f->failAt) throw EVRDException(99997, "injected");
            return true;
        },
        &fail);
    cursor_->GotoBegin();
    EXPECT_EQ(NativeErrorOf([&] {
                  while (cursor_->GetRecord(kNavNext) == kNavFound) {
                  }
              }),
              99997);
    EXPECT_EQ(ExprTreeText(filter->Root.get()), tree) << "every node is back in the filter";
    fail.failAt = -1;
    std::vector<int64_t> ids;
    cursor_->GotoBegin();
    while (cursor_->GetRecord(kNavNext) == kNavFound) ids.push_back(cursor_->GetInt(0));
    std::vector<int64_t> expected;
    for (int a = 16; a < 20; ++a)
        for (int i = a; i < 200; i += 20)
            if (i % 25 != 0 && i % 7 == 3) expected.push_back(i);
    EXPECT_EQ(ids, expected);
    cursor_->SetFilterCallback(nullptr, nullptr);
}

}  // namespace
}  // namespace vrd
