#pragma once
// Scan search conditions: the restrictions of one search that an index can
// serve, each a comparison kind and a key bound to one index, and the index
// position cache through which a cursor's index navigation reuses its last
// key path.
//
// A condition is either
//  - a key condition: comparison kind, key buffer (a record or key buffer of
//    the cursor whose leading key columns hold the search values), key field
//    count and index id; made by the table storage from the cursor (key
//    search, range, scan key) or built by an expression node
//    (BuiltFromExpression), or
//  - an expression entry: a filter expression tested per record.
// A key condition built by expression nodes lists the nodes it fully serves
// (covered pairs: expression k, node k). While an index walk answers a
// condition, those nodes are detached from their expressions so that records
// are not tested again for what the range already guarantees; they are put
// back on every exit path (TVRDCoveredNodesGuard), also when an error passes.
//
// The expression tree lives above this file: it implements TVRDBaseExpression
// and hands out its nodes only as opaque TVRDExprNode pointers.
//
// Invariants:
//  - the array owns its conditions; a condition owns its key buffer unless
//    BorrowedBuffer is set; a copy (Assign) always owns its buffer;
//  - the two covered lists have equal length;
//  - conditions never own expressions or nodes.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/pages/key_path.h"
#include "engine/core/pages/record_manager.h"

namespace vrd {

class TVRDIndexDef;
class TVRDIndexDefs;
class TVRDBaseExpression;
class TVRDExprNode;
class TVRDScanSearchCondition;
class TVRDScanSearchConditionArray;

// Comparison kinds of search conditions and B-tree searches, always in the
// index's key order.
enum : uint8_t {
    kCmpNone = 0,
    kCmpEqual = 1,
    kCmpLess = 2,
    kCmpGreater = 3,
    kCmpLessOrEqual = 4,
    kCmpGreaterOrEqual = 5,
};

// A node of an expression that a key condition serves.
struct TVRDCoveredNode {
    TVRDBaseExpression* Expression;
    TVRDExprNode* Node;
};

class TVRDScanSearchCondition {
public:
    explicit TVRDScanSearchCondition(bool borrowedBuffer = false);
    ~TVRDScanSearchCondition();
    TVRDScanSearchCondition(const TVRDScanSearchCondition&) = delete;
    TVRDScanSearchCondition& operator=(const TVRDScanSearchCondition&) = delete;

    // Copies every field; the key buffer is copied into a new engine memory
    // block of KeyBufferSize bytes that the copy owns.
    void Assign(const TVRDScanSearchCondition& other);

    // Frees an owned key buffer and takes a new one (owned unless borrowed).
    void SetKeyBuffer(uint8_t* buffer, int32_t size, bool borrowed);
    // A new zero-filled owned key buffer of size bytes.
    void AllocKeyBuffer(int32_t size);
    // Enters a node that this condition fully serves.
    void AddCovered(TVRDBaseExpression* expression, TVRDExprNode* node);

    TVRDBaseExpression* Expression = nullptr;
    uint8_t ComparisonKind = kCmpNone;
    uint8_t* KeyBuffer = nullptr;
    int32_t KeyBufferSize = 0;
    int32_t KeyFieldCount = 0;
    int32_t IndexId = -1;
    bool BuiltFromExpression = false;
    std::vector<TVRDBaseExpression*> CoveredExpressions;
    std::vector<TVRDExprNode*> CoveredNodes;
    // The two bounds an equality's key becomes with a range on the next
    // column (A = 1 AND B BETWEEN 5 AND 9: (1, 5) to (1, 9)) serve their
    // nodes only together: each alone lets other values of A or B through.
    // Both share this list; its nodes are covered only when the walk is
    // bounded by the two conditions that share it (CoveredPairs).
    std::shared_ptr<const std::vector<TVRDCoveredNode>> PairCovered;
    bool BorrowedBuffer = false;
    bool PartialKey = false;

private:
    void FreeKeyBuffer();
};

class TVRDScanSearchConditionArray {
public:
    TVRDScanSearchConditionArray() = default;
    TVRDScanSearchConditionArray(const TVRDScanSearchConditionArray&) = delete;
    TVRDScanSearchConditionArray& operator=(const TVRDScanSearchConditionArray&) = delete;

    int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
    TVRDScanSearchCondition* Get(int32_t i) const { return items_.at(static_cast<size_t>(i)).get(); }

    // Frees the condition and closes the gap. 10413 outside 0..count - 1,
    // 10414 for an empty slot.
    void Delete(int32_t position);
    // A new expression entry: kind 0, no key, index id -1.
    TVRDScanSearchCondition* AddExpression(TVRDBaseExpression* expression);
    // Appends a copy of a condition that has an expression or an index id
    // (else 10388).
    TVRDScanSearchCondition* AddCondition(const TVRDScanSearchCondition& condition);
    // The same for a condition made for the array: it goes in as it is.
    TVRDScanSearchCondition* AddCondition(std::unique_ptr<TVRDScanSearchCondition> condition);
    // Hands the condition at position over to the caller and leaves its
    // slot empty (Get answers nullptr there), so that a pass that rebuilds
    // the array moves what it keeps instead of copying it.
    std::unique_ptr<TVRDScanSearchCondition> Take(int32_t position);
    void Clear() { items_.clear(); }
    void Reserve(int32_t count) { items_.reserve(static_cast<size_t>(std::max(count, 0))); }
    void Swap(TVRDScanSearchConditionArray& other) noexcept { items_.swap(other.items_); }
    // The condition at position goes first, the ones before it one place on.
    void MoveToFront(int32_t position);

    // Lets every expression entry build the key conditions its nodes can
    // serve, then offers every key condition to ExtendKey.
    void BindExpressions(const TVRDIndexDefs& indexDefs, int32_t sessionId);
    // Extends the key of the condition at position with further columns of a
    // multi-column index, pass after pass, until a pass extends nothing.
    void ExtendKey(int32_t position, const TVRDIndexDef& indexDef,
                   const std::vector<TVRDBaseExpression*>& expressions);
    // Deletes every key condition built from an expression except the chosen
    // start and end conditions (either may be -1); both positions follow the
    // deletions.
    void RemoveUnchosen(int32_t& start, int32_t& end);
    // Take the nodes covered by the chosen conditions out of their
    // expressions, and put them back. A node covered by both conditions moves
    // once; the nodes of a pair of bounds move only when the two conditions
    // are that pair. DetachCovered answers what it took, which is what
    // ReattachCovered is given back; it puts back what it took when it fails
    // halfway.
    std::vector<TVRDCoveredNode> DetachCovered(int32_t start, int32_t end);
    static void ReattachCovered(const std::vector<TVRDCoveredNode>& taken);

private:
    std::vector<TVRDCoveredNode> CoveredPairs(int32_t start, int32_t end) const;
    // 10388 for a condition with neither an expression nor an index id.
    void CheckAddable(const TVRDScanSearchCondition& condition) const;

    std::vector<std::unique_ptr<TVRDScanSearchCondition>> items_;
};

// Detaches the nodes covered by the chosen conditions for its lifetime: the
// nodes are put back when it goes, whatever way the scope is left.
class TVRDCoveredNodesGuard {
public:
    TVRDCoveredNodesGuard(TVRDScanSearchConditionArray& array, int32_t start, int32_t end);
    ~TVRDCoveredNodesGuard();
    TVRDCoveredNodesGuard(const TVRDCoveredNodesGuard&) = delete;
    TVRDCoveredNodesGuard& operator=(const TVRDCoveredNodesGuard&) = delete;

    // Puts the nodes back now (errors pass to the caller); the guard then
    // does nothing more.
    void Reattach();

private:
    // What the detach took: put back as it is, without working it out again.
    std::vector<TVRDCoveredNode> taken_;
    bool attached_ = false;
};

// The last position a cursor reached through an index: reused by the next
// step only while the index, the record and the record manager's change
// counter are all the same.
struct TVRDIndexPositionCache {
    TVRDKeyPath KeyPath;
    int32_t IndexId = -1;
    TVRDRecordId RecordId;
    int32_t ChangeCounter = -1;

    bool Matches(int32_t indexId, const TVRDRecordId& recordId, int32_t changeCounter) const {
        return IndexId == indexId && IndexId != -1 && RecordId == recordId && ChangeCounter == changeCounter;
    }
    void Store(int32_t indexId, const TVRDRecordId& recordId, int32_t changeCounter, const TVRDKeyPath& path) {
        IndexId = indexId;
        RecordId = recordId;
        ChangeCounter = changeCounter;
        KeyPath.Assign(path);
    }
    void Invalidate() { IndexId = -1; }
};

}  // namespace vrd
