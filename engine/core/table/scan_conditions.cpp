#include "engine/core/table/scan_conditions.h"

#include <algorithm>
#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/core/table/expression.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/meta/meta_defs.h"

namespace vrd {

// ---------------------------------------------------------------- condition

TVRDScanSearchCondition::TVRDScanSearchCondition(bool borrowedBuffer) : BorrowedBuffer(borrowedBuffer) {}

TVRDScanSearchCondition::~TVRDScanSearchCondition() {
    try {
        FreeKeyBuffer();
    } catch (...) {
        // A damaged block guard is reported by the memory manager; a
        // destructor cannot pass it on.
    }
}

void TVRDScanSearchCondition::FreeKeyBuffer() {
    if (KeyBuffer != nullptr && !BorrowedBuffer) MemoryManager().FreeAndNillMem(KeyBuffer);
    KeyBuffer = nullptr;
}

void TVRDScanSearchCondition::SetKeyBuffer(uint8_t* buffer, int32_t size, bool borrowed) {
    FreeKeyBuffer();
    KeyBuffer = buffer;
    KeyBufferSize = size;
    BorrowedBuffer = borrowed;
}

void TVRDScanSearchCondition::AllocKeyBuffer(int32_t size) {
    auto* buffer = static_cast<uint8_t*>(MemoryManager().AllocMem(size));
    SetKeyBuffer(buffer, size, false);
}

void TVRDScanSearchCondition::AddCovered(TVRDBaseExpression* expression, TVRDExprNode* node) {
    CoveredExpressions.push_back(expression);
    CoveredNodes.push_back(node);
}

void TVRDScanSearchCondition::Assign(const TVRDScanSearchCondition& other) {
    if (&other == this) return;
    uint8_t* copy = nullptr;
    if (other.KeyBuffer != nullptr && other.KeyBufferSize > 0) {
        copy = static_cast<uint8_t*>(MemoryManager().GetMem(other.KeyBufferSize));
        std::memcpy(copy, other.KeyBuffer, static_cast<size_t>(other.KeyBufferSize));
    }
    SetKeyBuffer(copy, copy != nullptr ? other.KeyBufferSize : 0, false);
    Expression = other.Expression;
    ComparisonKind = other.ComparisonKind;
    KeyFieldCount = other.KeyFieldCount;
    IndexId = other.IndexId;
    BuiltFromExpression = other.BuiltFromExpression;
    CoveredExpressions = other.CoveredExpressions;
    CoveredNodes = other.CoveredNodes;
    PartialKey = other.PartialKey;
    PairCovered = other.PairCovered;
}

// ---------------------------------------------------------------- array

void TVRDScanSearchConditionArray::Delete(int32_t position) {
    if (position < 0 || position >= GetCount())
        throw EVRDException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", {position, GetCount()});
    if (!items_[static_cast<size_t>(position)]) throw EVRDException(10414, "Nil pointer occured");
    items_.erase(items_.begin() + position);
}

std::unique_ptr<TVRDScanSearchCondition> TVRDScanSearchConditionArray::Take(int32_t position) {
    if (position < 0 || position >= GetCount())
        throw EVRDException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", {position, GetCount()});
    return std::move(items_[static_cast<size_t>(position)]);
}

void TVRDScanSearchConditionArray::MoveToFront(int32_t position) {
    if (position < 0 || position >= GetCount())
        throw EVRDException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", {position, GetCount()});
    const auto at = items_.begin() + static_cast<std::ptrdiff_t>(position);
    std::rotate(items_.begin(), at, at + 1);
}

TVRDScanSearchCondition* TVRDScanSearchConditionArray::AddExpression(TVRDBaseExpression* expression) {
    auto condition = std::make_unique<TVRDScanSearchCondition>(false);
    condition->Expression = expression;
    items_.push_back(std::move(condition));
    return items_.back().get();
}

TVRDScanSearchCondition* TVRDScanSearchConditionArray::AddCondition(const TVRDScanSearchCondition& condition) {
    CheckAddable(condition);
    auto copy = std::make_unique<TVRDScanSearchCondition>(false);
    copy->Assign(condition);
    items_.push_back(std::move(copy));
    return items_.back().get();
}

TVRDScanSearchCondition* TVRDScanSearchConditionArray::AddCondition(
    std::unique_ptr<TVRDScanSearchCondition> condition) {
    CheckAddable(*condition);
    items_.push_back(std::move(condition));
    return items_.back().get();
}

void TVRDScanSearchConditionArray::CheckAddable(const TVRDScanSearchCondition& condition) const {
    if (condition.Expression == nullptr && condition.IndexId == -1)
        throw EVRDException(10388, "Invalid scan condition - indexID = %d, count = %d",
                            {condition.IndexId, GetCount()});
}

void TVRDScanSearchConditionArray::BindExpressions(const TVRDIndexDefs& indexDefs, int32_t sessionId) {
    // The expressions append key conditions while they are walked: only the
    // entries present at the start are walked.
    const int32_t count = GetCount();
    std::vector<TVRDBaseExpression*> expressions;
    for (int32_t i = 0; i < count; ++i) {
        TVRDBaseExpression* expression = Get(i)->Expression;
        if (expression == nullptr) continue;
        expressions.push_back(expression);
        expression->BindExpressionConditions(indexDefs, *this, sessionId);
    }
    if (expressions.empty()) return;
    for (int32_t i = 0; i < GetCount(); ++i) {
        const TVRDScanSearchCondition* condition = Get(i);
        if (condition->Expression != nullptr) continue;
        const auto* def = static_cast<const TVRDIndexDef*>(indexDefs.FindByObjectId(condition->IndexId));
        if (def != nullptr) ExtendKey(i, *def, expressions);
    }
}

void TVRDScanSearchConditionArray::ExtendKey(int32_t position, const TVRDIndexDef& indexDef,
                                             const std::vector<TVRDBaseExpression*>& expressions) {
    const int32_t columns = indexDef.GetColumnCount();
    if (columns < 2) return;
    TVRDScanSearchCondition& condition = *Get(position);
    // Every extension adds a key column, so the passes end at the index's
    // column count at the latest.
    bool extended = true;
    while (extended && condition.KeyFieldCount < columns) {
        extended = false;
        for (TVRDBaseExpression* expression : expressions)
            if (expression->ExtendConditionKey(condition, indexDef)) extended = true;
    }
    if (condition.ComparisonKind != kCmpEqual || !condition.BuiltFromExpression || condition.KeyFieldCount >= columns)
        return;
    // A range on the next column (A = 1 AND B BETWEEN 5 AND 9 on (A, B)):
    // the equality becomes a pair of bounds, (1, 5) to (1, 9), or the
    // equality's own key on the side no node bounds, (1, 5) to (1). Neither
    // bound alone serves a node. With one side bound by a node the pair
    // holds records the nodes reject (nulls of B lie at the open end): no
    // node is covered, the records in the range are tested. With both sides
    // bound (by values that are not null: AddColumnBound) the pair holds
    // exactly the records its nodes and the equality's let through, as a
    // null lies outside one end in either key order: the pair covers them
    // together. A partial key (a prefix of a text) orders the next column
    // only within one whole value: it covers nothing.
    // The condition becomes the lower bound in place, a copy of it the upper
    // one: a node that sets no bound leaves a key as it was.
    // The equality's covered lists stay out of the copy: both bounds end
    // without them (they go into the pair's list), and the condition gets
    // them back if no bound is found or a bound fails.
    std::vector<TVRDBaseExpression*> coveredExpressions;
    std::vector<TVRDExprNode*> coveredNodes;
    coveredExpressions.swap(condition.CoveredExpressions);
    coveredNodes.swap(condition.CoveredNodes);
    auto giveBack = [&]() {
        condition.CoveredExpressions.swap(coveredExpressions);
        condition.CoveredNodes.swap(coveredNodes);
    };
    std::unique_ptr<TVRDScanSearchCondition> upper;
    TVRDCoveredNode lowerBound{nullptr, nullptr}, upperBound{nullptr, nullptr};
    bool lowerBothSides = false, upperBothSides = false;
    try {
        upper = std::make_unique<TVRDScanSearchCondition>(false);
        upper->Assign(condition);
        for (TVRDBaseExpression* expression : expressions) {
            if (lowerBound.Node == nullptr)
                lowerBound = {expression, expression->AddColumnBound(condition, indexDef, true, lowerBothSides)};
            if (upperBound.Node == nullptr)
                upperBound = {expression, expression->AddColumnBound(*upper, indexDef, false, upperBothSides)};
        }
    } catch (...) {
        giveBack();
        throw;
    }
    if (lowerBound.Node == nullptr && upperBound.Node == nullptr) {
        giveBack();
        return;
    }
    if (lowerBound.Node == nullptr) condition.ComparisonKind = kCmpGreaterOrEqual;
    if (upperBound.Node == nullptr) upper->ComparisonKind = kCmpLessOrEqual;
    // A BETWEEN that set one end only (another node came first for the
    // other) is still tested for its own other end.
    std::shared_ptr<std::vector<TVRDCoveredNode>> pair;
    if (lowerBound.Node != nullptr && upperBound.Node != nullptr && !condition.PartialKey) {
        pair = std::make_shared<std::vector<TVRDCoveredNode>>();
        const size_t n = std::min(coveredExpressions.size(), coveredNodes.size());
        pair->reserve(n + 2);
        for (size_t k = 0; k < n; ++k) pair->push_back({coveredExpressions[k], coveredNodes[k]});
        const bool same = lowerBound.Node == upperBound.Node && lowerBound.Expression == upperBound.Expression;
        if (!lowerBothSides || same) pair->push_back(lowerBound);
        if (!upperBothSides || same) pair->push_back(upperBound);
    }
    condition.PairCovered = pair;
    upper->PairCovered = std::move(pair);
    AddCondition(std::move(upper));
}

void TVRDScanSearchConditionArray::RemoveUnchosen(int32_t& start, int32_t& end) {
    int32_t i = 0;
    while (i < GetCount() - 1) {
        if (i == start || i == end || !Get(i)->BuiltFromExpression) {
            ++i;
            continue;
        }
        Delete(i);
        if (start > i) --start;
        if (end > i) --end;
        i = 0;
    }
}

std::vector<TVRDCoveredNode> TVRDScanSearchConditionArray::CoveredPairs(int32_t start, int32_t end) const {
    auto valid = [this](int32_t position) {
        return position >= 0 && position < GetCount() && Get(position) != nullptr;
    };
    const bool paired = valid(start) && valid(end) && start != end && Get(start)->PairCovered != nullptr &&
                        Get(start)->PairCovered == Get(end)->PairCovered;
    // Room for every node at once: the list is made at every detach.
    size_t most = paired ? Get(start)->PairCovered->size() : 0;
    for (int32_t position : {start, end})
        if (valid(position)) most += Get(position)->CoveredNodes.size();
    std::vector<TVRDCoveredNode> pairs;
    if (most == 0) return pairs;
    pairs.reserve(most);
    auto add = [&pairs](TVRDBaseExpression* expression, TVRDExprNode* node) {
        if (expression == nullptr || node == nullptr) return;
        const bool seen = std::any_of(pairs.begin(), pairs.end(), [&](const TVRDCoveredNode& p) {
            return p.Expression == expression && p.Node == node;
        });
        if (!seen) pairs.push_back({expression, node});
    };
    for (int32_t position : {start, end}) {
        if (!valid(position)) continue;
        const TVRDScanSearchCondition* condition = Get(position);
        const size_t n = std::min(condition->CoveredExpressions.size(), condition->CoveredNodes.size());
        for (size_t k = 0; k < n; ++k) add(condition->CoveredExpressions[k], condition->CoveredNodes[k]);
    }
    if (paired)
        for (const TVRDCoveredNode& n : *Get(start)->PairCovered) add(n.Expression, n.Node);
    return pairs;
}

std::vector<TVRDCoveredNode> TVRDScanSearchConditionArray::DetachCovered(int32_t start, int32_t end) {
    std::vector<TVRDCoveredNode> pairs = CoveredPairs(start, end);
    size_t done = 0;
    try {
        for (; done < pairs.size(); ++done) pairs[done].Expression->DetachCoveredNode(pairs[done].Node);
    } catch (...) {
        // Leave every expression whole: what was taken goes back, newest first.
        while (done > 0) {
            --done;
            try {
                pairs[done].Expression->ReattachCoveredNode(pairs[done].Node);
            } catch (...) {
            }
        }
        throw;
    }
    return pairs;
}

void TVRDScanSearchConditionArray::ReattachCovered(const std::vector<TVRDCoveredNode>& taken) {
    for (const TVRDCoveredNode& pair : taken) pair.Expression->ReattachCoveredNode(pair.Node);
}

// ---------------------------------------------------------------- guard

TVRDCoveredNodesGuard::TVRDCoveredNodesGuard(TVRDScanSearchConditionArray& array, int32_t start, int32_t end)
    : taken_(array.DetachCovered(start, end)) {}

TVRDCoveredNodesGuard::~TVRDCoveredNodesGuard() {
    if (attached_) return;
    attached_ = true;
    try {
        TVRDScanSearchConditionArray::ReattachCovered(taken_);
    } catch (...) {
        // Only reached when the scope is left by an error: that error goes
        // on; the normal path calls Reattach and sees its own failure.
    }
}

void TVRDCoveredNodesGuard::Reattach() {
    if (attached_) return;
    attached_ = true;
    TVRDScanSearchConditionArray::ReattachCovered(taken_);
}

}  // namespace vrd
