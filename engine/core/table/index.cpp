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

}  // namespace vrd
