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
}

// ---------------------------------------------------------------- array

void TVRDScanSearchConditionArray::Delete(int32_t position) {
    if (position < 0 || position >= GetCount())
        throw EVRDException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", {position, GetCount()});
    if (!items_[static_cast<size_t>(position)]) throw EVRDException(10414, "Nil pointer occured");
    items_.erase(items_.begin() + position);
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
    // equality's own key on the side no node bounds, (1, 5) to (1). The
    // pair holds every record the nodes let through, and others only where
    // the key order and the nodes differ (nulls): no node is covered, the
    // records in the range are tested.
    TVRDScanSearchCondition lower, upper;
    lower.Assign(condition);
    upper.Assign(condition);
    bool hasLower = false, hasUpper = false;
    for (TVRDBaseExpression* expression : expressions) {
        if (!hasLower) hasLower = expression->AddColumnBound(lower, indexDef, true);
        if (!hasUpper) hasUpper = expression->AddColumnBound(upper, indexDef, false);
    }
    if (!hasLower && !hasUpper) return;
    if (!hasLower) lower.ComparisonKind = kCmpGreaterOrEqual;
    if (!hasUpper) upper.ComparisonKind = kCmpLessOrEqual;
    for (TVRDScanSearchCondition* bound : {&lower, &upper}) {
        bound->CoveredExpressions.clear();
        bound->CoveredNodes.clear();
    }
    condition.Assign(lower);
    auto partner = std::make_unique<TVRDScanSearchCondition>(false);
    partner->Assign(upper);
    AddCondition(std::move(partner));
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

std::vector<TVRDScanSearchConditionArray::CoveredPair> TVRDScanSearchConditionArray::CoveredPairs(
    int32_t start, int32_t end) const {
    std::vector<CoveredPair> pairs;
    for (int32_t position : {start, end}) {
        if (position < 0 || position >= GetCount()) continue;
        const TVRDScanSearchCondition* condition = Get(position);
        if (condition == nullptr) continue;
        const size_t n = std::min(condition->CoveredExpressions.size(), condition->CoveredNodes.size());
        for (size_t k = 0; k < n; ++k) {
            CoveredPair pair{condition->CoveredExpressions[k], condition->CoveredNodes[k]};
            if (pair.expression == nullptr || pair.node == nullptr) continue;
            const bool seen = std::any_of(pairs.begin(), pairs.end(), [&](const CoveredPair& p) {
                return p.expression == pair.expression && p.node == pair.node;
            });
            if (!seen) pairs.push_back(pair);
        }
    }
    return pairs;
}

void TVRDScanSearchConditionArray::DetachCovered(int32_t start, int32_t end) {
    const std::vector<CoveredPair> pairs = CoveredPairs(start, end);
    size_t done = 0;
    try {
        for (; done < pairs.size(); ++done) pairs[done].expression->DetachCoveredNode(pairs[done].node);
    } catch (...) {
        // Leave every expression whole: what was taken goes back, newest first.
        while (done > 0) {
            --done;
            try {
                pairs[done].expression->ReattachCoveredNode(pairs[done].node);
            } catch (...) {
            }
        }
        throw;
    }
}

void TVRDScanSearchConditionArray::ReattachCovered(int32_t start, int32_t end) {
    for (const CoveredPair& pair : CoveredPairs(start, end)) pair.expression->ReattachCoveredNode(pair.node);
}

// ---------------------------------------------------------------- guard

TVRDCoveredNodesGuard::TVRDCoveredNodesGuard(TVRDScanSearchConditionArray& array, int32_t start, int32_t end)
    : array_(array), start_(start), end_(end) {
    array_.DetachCovered(start_, end_);
}

TVRDCoveredNodesGuard::~TVRDCoveredNodesGuard() {
    if (attached_) return;
    attached_ = true;
    try {
        array_.ReattachCovered(start_, end_);
    } catch (...) {
        // Only reached when the scope is left by an error: that error goes
        // on; the normal path calls Reattach and sees its own failure.
    }
}

void TVRDCoveredNodesGuard::Reattach() {
    if (attached_) return;
    attached_ = true;
    array_.ReattachCovered(start_, end_);
}

}  // namespace vrd
