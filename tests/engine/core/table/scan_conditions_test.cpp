#include "engine/core/table/scan_conditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/table/expression.h"
#include "engine/core/meta/meta_defs.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

// A condition tree of the form "c1 AND c2 AND ..." (or one comparison as the
// whole condition) over int32 columns, enough to drive the array the way the
// expression tree will. A key holds one int32 per column.
struct FakeNode {
    std::string field;
    uint8_t kind;
    int32_t value;
};

TVRDExprNode* AsNode(FakeNode* n) { return reinterpret_cast<TVRDExprNode*>(n); }
FakeNode* FromNode(TVRDExprNode* n) { return reinterpret_cast<FakeNode*>(n); }

class FakeExpression : public TVRDBaseExpression {
public:
    // andRoot: the nodes are operands of a root AND; else exactly one node is
    // the whole condition.
    FakeExpression(std::vector<FakeNode> nodes, bool andRoot) : nodes_(std::move(nodes)), andRoot_(andRoot) {
        for (auto& n : nodes_) operands_.push_back(&n);
        hasRoot_ = true;
    }

    void BindExpressionConditions(const TVRDIndexDefs& defs, TVRDScanSearchConditionArray& array,
                                  int32_t) override {
        for (FakeNode* n : TopNodes()) {
            for (int32_t i = 0; i < defs.GetCount(); ++i) {
                const TVRDIndexDef* d = defs.GetIndexDef(i);
                if (d->GetColumnCount() == 0 || d->GetColumn(0)->FieldName() != n->field) continue;
                TVRDScanSearchCondition c(false);
                c.AllocKeyBuffer(16);
                std::memcpy(c.KeyBuffer, &n->value, 4);
                c.ComparisonKind = n->kind;
                c.KeyFieldCount = 1;
                c.IndexId = d->ObjectId;
                c.BuiltFromExpression = true;
                c.AddCovered(this, AsNode(n));
                array.AddCondition(c);
            }
        }
    }
    bool ExtendConditionKey(TVRDScanSearchCondition& c, const TVRDIndexDef& d) override {
        for (FakeNode* n : TopNodes()) {
            if (c.KeyFieldCount >= d.GetColumnCount() || c.ComparisonKind != kCmpEqual || n->kind != kCmpEqual) continue;
            if (d.GetColumn(c.KeyFieldCount)->FieldName() != n->field) continue;
            std::memcpy(c.KeyBuffer + 4 * c.KeyFieldCount, &n->value, 4);
            ++c.KeyFieldCount;
            c.AddCovered(this, AsNode(n));
            return true;
        }
        return false;
    }
    // The first node on the condition's next column that bounds it from the
    // side asked for: a comparison from the side its kind points to, a
    // kFakeBetween from both (value to value + 10). failBound_ makes the
    // first node on that column fail instead.
    TVRDExprNode* AddColumnBound(TVRDScanSearchCondition& c, const TVRDIndexDef& d, bool lower,
                                 bool& bothSides) override {
        if (c.KeyFieldCount >= d.GetColumnCount()) return nullptr;
        for (FakeNode* n : TopNodes()) {
            if (d.GetColumn(c.KeyFieldCount)->FieldName() != n->field) continue;
            if (failBound_) throw std::runtime_error("bound failed");
            const bool between = n->kind == kFakeBetween;
            const bool fromBelow = n->kind == kCmpGreater || n->kind == kCmpGreaterOrEqual;
            const bool fromAbove = n->kind == kCmpLess || n->kind == kCmpLessOrEqual;
            if (!between && (lower ? !fromBelow : !fromAbove)) continue;
            const int32_t value = between && !lower ? n->value + 10 : n->value;
            std::memcpy(c.KeyBuffer + 4 * c.KeyFieldCount, &value, 4);
            ++c.KeyFieldCount;
            const uint8_t betweenKind = lower ? kCmpGreaterOrEqual : kCmpLessOrEqual;
            c.ComparisonKind = between ? betweenKind : n->kind;
            bothSides = between;
            return AsNode(n);
        }
        return nullptr;
    }
    void FailBound() { failBound_ = true; }
    static constexpr uint8_t kFakeBetween = 0x40;

    void DetachCoveredNode(TVRDExprNode* node) override {
        if (failDetachAt_ == detachCalls_++) throw std::runtime_error("detach failed");
        FakeNode* n = FromNode(node);
        if (!andRoot_) {
            if (hasRoot_ && operands_.front() == n) hasRoot_ = false;
            return;
        }
        operands_.erase(std::remove(operands_.begin(), operands_.end(), n), operands_.end());
    }
    void ReattachCoveredNode(TVRDExprNode* node) override {
        FakeNode* n = FromNode(node);
        if (!andRoot_) {
            hasRoot_ = true;
            operands_ = {n};
            return;
        }
        operands_.push_back(n);
    }
    bool IsEmpty() const override { return !hasRoot_ || operands_.empty(); }
    void AssignRecordBuffer(uint8_t*, bool) override {}
    void AssignCursor(TVRDCursor*, TVRDAO*, TVRDCursor*) override {}
    bool IsTrue() override { return true; }
    TVRDVariant* GetValue(bool) override { return nullptr; }

    // The fields still to test, in order.
    std::string Remaining() const {
        std::string s;
        if (!hasRoot_) return s;
        for (const FakeNode* n : operands_) s += n->field;
        return s;
    }
    void FailDetachAt(int call) { failDetachAt_ = call; }

private:
    std::vector<FakeNode*> TopNodes() { return hasRoot_ ? operands_ : std::vector<FakeNode*>{}; }

    std::vector<FakeNode> nodes_;
    std::vector<FakeNode*> operands_;
    bool andRoot_;
    bool hasRoot_ = false;
    bool failBound_ = false;
    int failDetachAt_ = -1;
    int detachCalls_ = 0;
};

void AddIndex(TVRDIndexDefs& defs, int32_t id, const std::vector<std::string>& columns) {
    TVRDIndexDef* d = defs.AddIndexDef();
    d->SetName("IX" + std::to_string(id));
    d->ObjectId = id;
    d->SetColumnCount(static_cast<int32_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) d->GetColumn(static_cast<int32_t>(i))->SetFieldName(columns[i]);
}

// Appends a key condition as the table storage makes them from the cursor.
void AddCursorCondition(TVRDScanSearchConditionArray& a, int32_t indexId, uint8_t kind) {
    TVRDScanSearchCondition c(false);
    c.AllocKeyBuffer(16);
    c.IndexId = indexId;
    c.ComparisonKind = kind;
    c.KeyFieldCount = 1;
    a.AddCondition(c);
}

int32_t KeyAt(const TVRDScanSearchCondition& c, int32_t column) {
    int32_t v;
    std::memcpy(&v, c.KeyBuffer + 4 * column, 4);
    return v;
}

TEST(TVRDScanSearchConditionArray, RefusesConditionsWithoutExpressionOrIndex) {
    TVRDScanSearchConditionArray a;
    AddCursorCondition(a, 7, kCmpEqual);
    TVRDScanSearchCondition bare(false);
    EXPECT_EQ(test::ErrorOf([&] { a.AddCondition(bare); }),
              "Invalid scan condition - indexID = -1, count = 1 - Native error: 10388");
    EXPECT_EQ(a.GetCount(), 1);
}

TEST(TVRDScanSearchConditionArray, DeleteChecksThePosition) {
    TVRDScanSearchConditionArray a;
    AddCursorCondition(a, 1, kCmpEqual);
    AddCursorCondition(a, 2, kCmpEqual);
    EXPECT_EQ(test::ErrorOf([&] { a.Delete(2); }),
              "Invalid item number - ItemNo = 2, ItemCount = 2 - Native error: 10413");
    EXPECT_EQ(test::ErrorOf([&] { a.Delete(-1); }),
              "Invalid item number - ItemNo = -1, ItemCount = 2 - Native error: 10413");
    a.Delete(0);
    ASSERT_EQ(a.GetCount(), 1);
    EXPECT_EQ(a.Get(0)->IndexId, 2);
}

TEST(TVRDScanSearchCondition, AssignGivesTheCopyItsOwnKeyBuffer) {
    std::vector<uint8_t> external(12, 0x5A);
    TVRDScanSearchCondition borrowed(true);
    borrowed.SetKeyBuffer(external.data(), 12, true);
    borrowed.IndexId = 4;
    borrowed.ComparisonKind = kCmpGreaterOrEqual;
    borrowed.KeyFieldCount = 2;
    borrowed.PartialKey = true;
    FakeNode node{"A", kCmpEqual, 1};
    FakeExpression e({node}, false);
    borrowed.AddCovered(&e, AsNode(&node));

    TVRDScanSearchConditionArray a;
    TVRDScanSearchCondition* copy = a.AddCondition(borrowed);
    EXPECT_FALSE(copy->BorrowedBuffer);
    ASSERT_NE(copy->KeyBuffer, external.data());
    EXPECT_EQ(copy->KeyBufferSize, 12);
    external[0] = 0;
    EXPECT_EQ(copy->KeyBuffer[0], 0x5A);
    EXPECT_EQ(copy->ComparisonKind, kCmpGreaterOrEqual);
    EXPECT_EQ(copy->KeyFieldCount, 2);
    EXPECT_TRUE(copy->PartialKey);
    ASSERT_EQ(copy->CoveredNodes.size(), 1u);
    EXPECT_EQ(copy->CoveredExpressions[0], &e);
}

TEST(TVRDScanSearchConditionArray, BindExpressionsBuildsAndExtendsKeyConditions) {
    TVRDIndexDefs defs;
    AddIndex(defs, 10, {"A"});
    AddIndex(defs, 11, {"A", "B"});
    AddIndex(defs, 12, {"C"});
    FakeExpression e({{"A", kCmpEqual, 1}, {"B", kCmpEqual, 2}, {"D", kCmpEqual, 4}}, true);
    TVRDScanSearchConditionArray a;
    AddCursorCondition(a, 12, kCmpGreater);
    a.AddExpression(&e);

    a.BindExpressions(defs, 0);

    // cursor condition, expression entry, then A = 1 on IX10 and on IX11
    ASSERT_EQ(a.GetCount(), 4);
    const TVRDScanSearchCondition& onA = *a.Get(2);
    const TVRDScanSearchCondition& onAB = *a.Get(3);
    EXPECT_EQ(onA.IndexId, 10);
    EXPECT_EQ(onA.KeyFieldCount, 1);
    EXPECT_EQ(onAB.IndexId, 11);
    ASSERT_EQ(onAB.KeyFieldCount, 2);
    EXPECT_EQ(KeyAt(onAB, 0), 1);
    EXPECT_EQ(KeyAt(onAB, 1), 2);
    EXPECT_EQ(onAB.CoveredNodes.size(), 2u);
    EXPECT_TRUE(onAB.BuiltFromExpression);
    // The cursor's condition on a one-column index is not extended.
    EXPECT_EQ(a.Get(0)->KeyFieldCount, 1);
}

TEST(TVRDScanSearchConditionArray, ExtendKeyStopsAtANonEqualityKey) {
    TVRDIndexDefs defs;
    AddIndex(defs, 11, {"A", "B"});
    FakeExpression e({{"A", kCmpGreater, 1}, {"B", kCmpEqual, 2}}, true);
    TVRDScanSearchConditionArray a;
    a.AddExpression(&e);
    a.BindExpressions(defs, 0);
    ASSERT_EQ(a.GetCount(), 2);
    EXPECT_EQ(a.Get(1)->KeyFieldCount, 1);
}

TEST(TVRDScanSearchConditionArray, RemoveUnchosenKeepsCursorConditionsAndExpressionsAndFollowsPositions) {
    TVRDIndexDefs defs;
    AddIndex(defs, 10, {"A"});
    AddIndex(defs, 12, {"B"});
    FakeExpression e({{"A", kCmpEqual, 1}, {"B", kCmpLess, 9}}, true);
    TVRDScanSearchConditionArray a;
    AddCursorCondition(a, 12, kCmpGreater);
    a.AddExpression(&e);
    a.BindExpressions(defs, 0);
    // Arrange as after combining: key conditions first, expression entries last.
    TVRDScanSearchConditionArray combined;
    for (int32_t i : {0, 2, 3, 1}) combined.AddCondition(*a.Get(i));

    struct Case {
        int32_t start, end;
        int32_t count, startAfter, endAfter;
        std::vector<int32_t> ids;
    } cases[] = {
        {-1, -1, 2, -1, -1, {12, -1}},
        {2, -1, 3, 1, -1, {12, 12, -1}},
        {1, 2, 4, 1, 2, {12, 10, 12, -1}},
    };
    for (const Case& c : cases) {
        TVRDScanSearchConditionArray work;
        for (int32_t i = 0; i < combined.GetCount(); ++i) work.AddCondition(*combined.Get(i));
        int32_t start = c.start, end = c.end;
        work.RemoveUnchosen(start, end);
        ASSERT_EQ(work.GetCount(), c.count) << c.start << "," << c.end;
        EXPECT_EQ(start, c.startAfter);
        EXPECT_EQ(end, c.endAfter);
        for (int32_t i = 0; i < work.GetCount(); ++i) EXPECT_EQ(work.Get(i)->IndexId, c.ids[i]);
        EXPECT_EQ(work.Get(work.GetCount() - 1)->Expression, &e);
    }
}

// The fields of a condition's covered nodes, or of its pair's, in order.
std::string FieldsOf(const std::vector<TVRDExprNode*>& nodes) {
    std::string s;
    for (TVRDExprNode* n : nodes) s += FromNode(n)->field;
    return s;
}
std::string PairFieldsOf(const TVRDScanSearchCondition& c) {
    std::string s;
    if (c.PairCovered != nullptr)
        for (const TVRDCoveredNode& n : *c.PairCovered) s += FromNode(n.Node)->field;
    return s;
}
std::string Sorted(std::string s) {
    std::sort(s.begin(), s.end());
    return s;
}

TEST(TVRDScanSearchConditionArray, AnEqualityWithARangeOnTheNextColumnBecomesTwoBoundsThatCoverTogether) {
    constexpr uint8_t kBetween = FakeExpression::kFakeBetween;
    struct Bound {
        uint8_t kind;
        std::vector<int32_t> key;
        std::string covered;
        std::string pair;
    };
    struct Case {
        const char* name;
        std::vector<FakeNode> nodes;
        std::vector<Bound> bounds;  // the conditions after the expression entry
        std::string leftWithBoth;   // what the expression still tests with the bounds chosen together
        std::string leftWithFirst;  // ... with the first one alone
    } cases[] = {
        {"no range on B: the equality keeps its node",
         {{"A", kCmpEqual, 1}, {"D", kCmpEqual, 4}},
         {{kCmpEqual, {1}, "A", ""}},
         "D",
         "D"},
        {"B from both sides by two nodes",
         {{"A", kCmpEqual, 1}, {"B", kCmpGreaterOrEqual, 5}, {"B", kCmpLessOrEqual, 9}},
         {{kCmpGreaterOrEqual, {1, 5}, "", "ABB"}, {kCmpLessOrEqual, {1, 9}, "", "ABB"}},
         "",
         "ABB"},
        {"B from below only: the upper bound is the equality's key, nothing covered",
         {{"A", kCmpEqual, 1}, {"B", kCmpGreater, 5}},
         {{kCmpGreater, {1, 5}, "", ""}, {kCmpLessOrEqual, {1}, "", ""}},
         "AB",
         "AB"},
        {"B from above only",
         {{"A", kCmpEqual, 1}, {"B", kCmpLess, 9}},
         {{kCmpGreaterOrEqual, {1}, "", ""}, {kCmpLess, {1, 9}, "", ""}},
         "AB",
         "AB"},
        {"B BETWEEN: one node sets both bounds",
         {{"A", kCmpEqual, 1}, {"B", kBetween, 5}, {"D", kCmpEqual, 4}},
         {{kCmpGreaterOrEqual, {1, 5}, "", "ABB"}, {kCmpLessOrEqual, {1, 15}, "", "ABB"}},
         "D",
         "ABD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVRDIndexDefs defs;
        AddIndex(defs, 11, {"A", "B"});
        FakeExpression e(c.nodes, true);
        TVRDScanSearchConditionArray a;
        a.AddExpression(&e);
        a.BindExpressions(defs, 0);
        ASSERT_EQ(a.GetCount(), 1 + static_cast<int32_t>(c.bounds.size()));
        for (size_t k = 0; k < c.bounds.size(); ++k) {
            const TVRDScanSearchCondition& got = *a.Get(1 + static_cast<int32_t>(k));
            const Bound& want = c.bounds[k];
            EXPECT_EQ(got.IndexId, 11) << k;
            EXPECT_EQ(got.ComparisonKind, want.kind) << k;
            ASSERT_EQ(got.KeyFieldCount, static_cast<int32_t>(want.key.size())) << k;
            for (size_t col = 0; col < want.key.size(); ++col)
                EXPECT_EQ(KeyAt(got, static_cast<int32_t>(col)), want.key[col]) << k << "," << col;
            EXPECT_EQ(FieldsOf(got.CoveredNodes), want.covered) << k;
            EXPECT_EQ(got.CoveredExpressions.size(), got.CoveredNodes.size()) << k;
            EXPECT_EQ(PairFieldsOf(got), want.pair) << k;
        }
        const std::string all = Sorted(e.Remaining());
        {
            TVRDCoveredNodesGuard guard(a, 1, static_cast<int32_t>(c.bounds.size()));
            EXPECT_EQ(Sorted(e.Remaining()), c.leftWithBoth);
            // What goes back is what was taken, whatever becomes of the
            // conditions meanwhile.
            a.Clear();
        }
        EXPECT_EQ(Sorted(e.Remaining()), all);
        if (c.bounds.size() < 2) continue;
        TVRDScanSearchConditionArray again;
        again.AddExpression(&e);
        again.BindExpressions(defs, 0);
        TVRDCoveredNodesGuard first(again, 1, -1);
        EXPECT_EQ(Sorted(e.Remaining()), c.leftWithFirst);
    }
}

TEST(TVRDScanSearchConditionArray, ABoundThatFailsLeavesTheEqualityAsItWas) {
    TVRDIndexDefs defs;
    AddIndex(defs, 11, {"A", "B"});
    FakeExpression e({{"A", kCmpEqual, 1}, {"B", kCmpGreater, 5}}, true);
    e.FailBound();
    TVRDScanSearchConditionArray a;
    a.AddExpression(&e);
    EXPECT_THROW(a.BindExpressions(defs, 0), std::runtime_error);
    ASSERT_EQ(a.GetCount(), 2);
    const TVRDScanSearchCondition& equality = *a.Get(1);
    EXPECT_EQ(equality.ComparisonKind, kCmpEqual);
    EXPECT_EQ(equality.KeyFieldCount, 1);
    EXPECT_EQ(FieldsOf(equality.CoveredNodes), "A");
    ASSERT_EQ(equality.CoveredExpressions.size(), 1u);
    EXPECT_EQ(equality.CoveredExpressions[0], &e);
    EXPECT_EQ(equality.PairCovered, nullptr);
}

// Builds [A = 1 and B = 2 on IX(A, B)], [cursor], [expression] over e.
void BuildCovered(TVRDScanSearchConditionArray& a, FakeExpression& e) {
    TVRDIndexDefs defs;
    AddIndex(defs, 11, {"A", "B"});
    TVRDScanSearchConditionArray bound;
    bound.AddExpression(&e);
    bound.BindExpressions(defs, 0);
    a.AddCondition(*bound.Get(1));
    AddCursorCondition(a, 11, kCmpGreater);
    a.AddExpression(&e);
}

TEST(TVRDCoveredNodesGuard, DetachesWhileInScopeAndPutsBackOnEveryExit) {
    FakeExpression e({{"A", kCmpEqual, 1}, {"B", kCmpEqual, 2}, {"D", kCmpEqual, 4}}, true);
    TVRDScanSearchConditionArray a;
    BuildCovered(a, e);
    {
        TVRDCoveredNodesGuard guard(a, 0, -1);
        EXPECT_EQ(e.Remaining(), "D");
    }
    EXPECT_EQ(e.Remaining(), "DAB");

    EXPECT_THROW(
        {
            TVRDCoveredNodesGuard guard(a, 0, 1);
            EXPECT_EQ(e.Remaining(), "D");
            throw EVRDException(1, "scan failed");
        },
        EVRDException);
    EXPECT_EQ(e.Remaining(), "DAB");
}

TEST(TVRDCoveredNodesGuard, AWholeConditionLeavesTheExpressionEmptyAndComesBack) {
    FakeExpression e({{"A", kCmpEqual, 1}}, false);
    TVRDIndexDefs defs;
    AddIndex(defs, 10, {"A"});
    TVRDScanSearchConditionArray a;
    a.AddExpression(&e);
    a.BindExpressions(defs, 0);
    ASSERT_EQ(a.GetCount(), 2);
    {
        // The same condition chosen as start and end moves its node once.
        TVRDCoveredNodesGuard guard(a, 1, 1);
        EXPECT_TRUE(e.IsEmpty());
        guard.Reattach();
        EXPECT_EQ(e.Remaining(), "A");
    }
    EXPECT_EQ(e.Remaining(), "A");
}

TEST(TVRDScanSearchConditionArray, AFailingDetachPutsBackWhatItTook) {
    FakeExpression e({{"A", kCmpEqual, 1}, {"B", kCmpEqual, 2}, {"D", kCmpEqual, 4}}, true);
    TVRDScanSearchConditionArray a;
    BuildCovered(a, e);
    e.FailDetachAt(1);
    EXPECT_THROW(TVRDCoveredNodesGuard(a, 0, -1), std::runtime_error);
    EXPECT_EQ(e.Remaining(), "BDA");
    EXPECT_FALSE(e.IsEmpty());
}

TEST(TVRDIndexPositionCache, ServesOnlyTheSameIndexRecordAndChangeCounter) {
    TVRDIndexPositionCache cache;
    const TVRDRecordId id{5, 2};
    EXPECT_FALSE(cache.Matches(-1, TVRDRecordId{}, -1));
    TVRDKeyPath path;
    path.Push(3, 1, 4);
    cache.Store(9, id, 17, path);
    EXPECT_TRUE(cache.Matches(9, id, 17));
    EXPECT_FALSE(cache.Matches(9, id, 18));
    EXPECT_FALSE(cache.Matches(8, id, 17));
    EXPECT_FALSE(cache.Matches(9, TVRDRecordId{5, 3}, 17));
    EXPECT_EQ(cache.KeyPath.GetLevelCount(), 1);
}

}  // namespace
}  // namespace vrd
