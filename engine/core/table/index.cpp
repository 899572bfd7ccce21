#include "engine/core/table/index_manager.h"

namespace vrd {

void TVRDIndex::KeepDefinition(const TVRDIndexDef& definition) {
    if (definition_.get() == &definition) return;
    auto copy = std::make_unique<TVRDIndexDef>();
    copy->Assign(definition);
    definition_ = std::move(copy);
}

void TVRDIndex::CreateIndex(TVRDCursor* /*cursor*/, TVRDIndexDef& definition) { KeepDefinition(definition); }

void TVRDIndex::OpenIndex(const TVRDIndexDef& definition) { KeepDefinition(definition); }

bool TVRDIndex::FindFirstInRange(int32_t sessionId, const TVRDScanSearchCondition& start, TVRDRecordId& recordId) {
    std::unique_ptr<TVRDSearchPosition> at = CreateSearchPosition();
    return GetNextRecordInRange(sessionId, true, at.get(), recordId, nullptr, nullptr, &start, true);
}

}  // namespace vrd
