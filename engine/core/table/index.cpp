/*
 * Supplies the base behaviour of an index: it keeps its own copy of the definition, builds the
 * range reads on the position-based GetNextRecordInRange, and refuses delete batches.
 */
#include "engine/core/table/index_manager.h"

#include "engine/core/base/exception.h"

namespace vrd {

void TVRDIndex::KeepDefinition(const TVRDIndexDef& definition) {
    // The caller may pass the kept definition itself; replacing it would free the object that
    // reference still points to.
    if (definition_.get() == &definition) return;
    auto copy = std::make_unique<TVRDIndexDef>();
    copy->Assign(definition);
    definition_ = std::move(copy);
}

void TVRDIndex::CreateIndex(TVRDCursor* /*cursor*/, TVRDIndexDef& definition) { KeepDefinition(definition); }

void TVRDIndex::OpenIndex(const TVRDIndexDef& definition) { KeepDefinition(definition); }

bool TVRDIndex::FindFirstInRange(int32_t sessionId, const TVRDScanSearchCondition& start, TVRDRecordId& recordId) {
    std::unique_ptr<TVRDSearchPosition> at = CreateSearchPosition();
    // No end condition is given, so the answer is the first record from the start condition on,
    // reading forward.
    return GetNextRecordInRange(sessionId, true, at.get(), recordId, nullptr, nullptr, &start, true);
}

void TVRDIndex::CollectRecordsInRange(int32_t sessionId, const TVRDScanSearchCondition* endCondition,
                                      const TVRDScanSearchCondition* startCondition, bool forward,
                                      const std::function<void(const TVRDRecordId&)>& take) {
    std::unique_ptr<TVRDSearchPosition> at = CreateSearchPosition();
    TVRDRecordId recordId;
    // True for the first call only; after a hit the search goes on from the position held in `at`.
    bool fromEdge = true;
    while (GetNextRecordInRange(sessionId, fromEdge, at.get(), recordId, nullptr, endCondition, startCondition,
                                forward)) {
        fromEdge = false;
        take(recordId);
    }
}

void TVRDIndex::AddToDeleteBatch(TVRDCursor* /*cursor*/, std::vector<uint8_t>& /*batch*/) {
    throw EVRDException(20027, "Index error: cannot delete entry. Entry not found");
}

void TVRDIndex::DeleteBatch(int32_t /*sessionId*/, std::vector<uint8_t>& batch) {
    // An empty batch has nothing to take out and passes quietly.
    if (!batch.empty()) throw EVRDException(20027, "Index error: cannot delete entry. Entry not found");
}

}  // namespace vrd
