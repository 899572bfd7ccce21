/*
 * Manages the memory behind search conditions and the list that holds them. A condition frees its
 * key block on destruction unless the block is borrowed. Adding to the list goes through a deep
 * copy of the key, so entries outlive the caller's key, while expressions stay shared by pointer.
 */
#include "engine/core/scan_conditions.h"

#include <cstring>

#include "engine/core/exception.h"
#include "engine/core/memory_manager.h"

namespace vrd {

TVRDScanSearchCondition::~TVRDScanSearchCondition() {
    if (KeyBuffer != nullptr && !BorrowedBuffer) MemoryManager().FreeAndNillMem(KeyBuffer);
}

void TVRDScanSearchCondition::Assign(const TVRDScanSearchCondition& other) {
    if (this == &other) return;
    if (KeyBuffer != nullptr && !BorrowedBuffer) MemoryManager().FreeAndNillMem(KeyBuffer);
    // Lets go of a borrowed block, which was not freed above; otherwise an empty source key would
    // leave that pointer here to be freed later as owned.
    KeyBuffer = nullptr;
    if (other.KeyBuffer != nullptr && other.KeyBufferSize > 0) {
        KeyBuffer = static_cast<uint8_t*>(MemoryManager().GetMem(other.KeyBufferSize));
        std::memcpy(KeyBuffer, other.KeyBuffer, static_cast<size_t>(other.KeyBufferSize));
    }
    Expression = other.Expression;
    ComparisonKind = other.ComparisonKind;
    KeyBufferSize = other.KeyBufferSize;
    KeyFieldCount = other.KeyFieldCount;
    IndexId = other.IndexId;
    BuiltFromExpression = other.BuiltFromExpression;
    BorrowedBuffer = false;
    PartialKey = other.PartialKey;
}

void TVRDScanSearchConditionArray::Delete(int32_t position) {
    if (position < 0 || position >= GetCount()) {
        throw EVRDException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", {position, GetCount()});
    }
    // Destroys the entry and moves later ones down: after deleting position 0 of 3, old position 2
    // is 1.
    items_.erase(items_.begin() + position);
}

void TVRDScanSearchConditionArray::AddExpression(TVRDExpression* expression) {
    auto condition = std::make_unique<TVRDScanSearchCondition>();
    condition->Expression = expression;
    items_.push_back(std::move(condition));
}

void TVRDScanSearchConditionArray::AddCondition(const TVRDScanSearchCondition& condition) {
    // An expression alone is enough, even with index -1.
    if (condition.Expression == nullptr && condition.IndexId == -1) {
        throw EVRDException(10388, "Invalid scan condition - indexID = %d, count = %d",
                            {condition.IndexId, GetCount()});
    }
    auto copy = std::make_unique<TVRDScanSearchCondition>();
    copy->Assign(condition);
    items_.push_back(std::move(copy));
}

}  // namespace vrd
