#pragma once
// Scan search conditions and the index position cache.
//
// A scan search condition is one restriction of a search that an index can
// serve: a comparison kind and a key bound to an index, or, instead, a
// filter expression that is evaluated per record. The table storage collects
// the conditions of one search (key search, range, scan key, filter
// expressions) in a TVRDScanSearchConditionArray and tests every candidate
// record against them.
//
// The expression analysis that turns expression nodes into key conditions
// (BindExpressions, ExtendKey, DetachCovered and the other planning steps)
// belongs to search planning and is not part of this header yet.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/key_path.h"
#include "engine/core/record_manager.h"

namespace vrd {

class TVRDExpression;

// Comparison kinds of search conditions and B-tree searches.
enum : uint8_t {
    kCmpNone = 0,
    kCmpEqual = 1,
    kCmpLess = 2,
    kCmpGreater = 3,
    kCmpLessOrEqual = 4,
    kCmpGreaterOrEqual = 5,
};

class TVRDScanSearchCondition {
public:
    explicit TVRDScanSearchCondition(bool borrowedBuffer = false) : BorrowedBuffer(borrowedBuffer) {}
    ~TVRDScanSearchCondition();
    TVRDScanSearchCondition(const TVRDScanSearchCondition&) = delete;
    TVRDScanSearchCondition& operator=(const TVRDScanSearchCondition&) = delete;

    // Copies every field; the key buffer is copied into a block of its own
    // (the copy owns it).
    void Assign(const TVRDScanSearchCondition& other);

    TVRDExpression* Expression = nullptr;  // the filter this entry stands for, or none
    uint8_t ComparisonKind = kCmpNone;
    uint8_t* KeyBuffer = nullptr;
    int32_t KeyBufferSize = 0;
    int32_t KeyFieldCount = 0;
    int32_t IndexId = -1;
    bool BuiltFromExpression = false;
    bool BorrowedBuffer = false;  // the key buffer is someone else's
    bool PartialKey = false;
};

class TVRDScanSearchConditionArray {
public:
    int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
    TVRDScanSearchCondition* Get(int32_t i) const { return items_.at(static_cast<size_t>(i)).get(); }
    // 10413 for a position outside the array.
    void Delete(int32_t position);
    // A new entry for a filter expression: kind 0, no key, no index.
    void AddExpression(TVRDExpression* expression);
    // Appends a copy of a condition that has an expression or an index;
    // 10388 for one with neither.
    void AddCondition(const TVRDScanSearchCondition& condition);

private:
    std::vector<std::unique_ptr<TVRDScanSearchCondition>> items_;
};

// The last key path a cursor's index navigation took, reused only while the
// index, the record and the table's change counter are all the same.
struct TVRDIndexPositionCache {
    TVRDKeyPath KeyPath;
    int32_t IndexId = -1;
    TVRDRecordId RecordId;
    int32_t ChangeCounter = -1;
};

}  // namespace vrd
