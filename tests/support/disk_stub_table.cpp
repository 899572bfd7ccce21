/*
 * Sets up the record and BLOB managers of a stub table directly on a disk page manager. Both
 * constructors share Build and then either create new page indexes or load the state that Save
 * took from an earlier stub.
 */
#include "tests/support/disk_stub_table.h"

#include <cstring>

#include "engine/core/base/streams.h"
#include "engine/core/table/field_manager.h"
#include "engine/storage/file/disk_page_manager.h"

namespace vrd::test {

// The record layout has to be calculated before the record sizes are read from the definitions.
// The raw pointers fm and records_ stay usable after the moves because the base then owns both
// managers; the BLOB manager, which uses them, is owned here.
void DiskStubTable::Build(const std::vector<FieldSpec>& fields) {
    SetPageManager(diskPages_);
    auto fieldManager = std::make_unique<TVRDBaseFieldManager>(this);
    AddFields(fieldManager->GetFieldDefs(), fields);
    fieldManager->CalculateRecordLayout();
    fieldManager->InitAutoincValues();
    TVRDBaseFieldManager* fm = fieldManager.get();
    SetFieldManager(std::move(fieldManager));
    auto records = std::make_unique<TVRDDiskRecordManager>(diskPages_, this, fm);
    records->SetRecordSizes(fm->GetFieldDefs().GetMemoryRecordSize(), fm->GetFieldDefs().GetStoredRecordSize());
    records_ = records.get();
    SetRecordManager(std::move(records));
    blobs_ = std::make_unique<TVRDDiskBlobManager>(diskPages_, records_, fm);
}

DiskStubTable::DiskStubTable(TVRDDiskPageManager* pageManager, const std::vector<FieldSpec>& fields)
    : diskPages_(pageManager) {
    objectId_ = pageManager->GetNextObjectID();
    Build(fields);
    records_->CreatePageIndex();
    // A table without BLOB fields gets no BLOB page index.
    if (GetFieldManager()->HasBlobFields()) blobs_->CreatePageIndex();
    pageManager->ApplyChanges(-2);
}

// SavedState carries no field definitions, so fields must be those the saved table was built with.
DiskStubTable::DiskStubTable(TVRDDiskPageManager* pageManager, const std::vector<FieldSpec>& fields,
                             const SavedState& state)
    : diskPages_(pageManager), objectId_(state.ObjectId) {
    Build(fields);
    TVRDMemoryStream metadata;
    metadata.Write(state.Metadata.data(), static_cast<int64_t>(state.Metadata.size()));
    // Writing left the position at the end. The two loads then read one stream in turn, in the
    // order Save wrote it.
    metadata.Seek(0, rtl::soFromBeginning);
    records_->LoadMetadata(metadata);
    blobs_->LoadMetadata(metadata);
    int32_t offset = 0;
    records_->LoadCounters(state.Counters.data(), static_cast<int32_t>(state.Counters.size()), offset);
}

// The BLOB manager goes first, while the record and field managers it points to still exist in the
// base.
DiskStubTable::~DiskStubTable() { blobs_.reset(); }

DiskStubTable::SavedState DiskStubTable::Save() const {
    SavedState state;
    state.ObjectId = objectId_;
    TVRDMemoryStream metadata;
    records_->SaveMetadata(metadata);
    blobs_->SaveMetadata(metadata);
    const auto* bytes = static_cast<const uint8_t*>(metadata.Memory());
    state.Metadata.assign(bytes, bytes + metadata.GetSize());
    // SaveCounters gets a bare pointer without a length, so the space must be there before the
    // call.
    state.Counters.resize(8);
    int32_t offset = 0;
    records_->SaveCounters(state.Counters.data(), offset);
    return state;
}

TVRDFieldDefs& DiskStubTable::FieldDefs() const { return GetFieldManager()->GetFieldDefs(); }

std::vector<uint8_t> DiskStubTable::NewBuffer() const {
    return std::vector<uint8_t>(static_cast<size_t>(FieldDefs().GetMemoryRecordSize()), 0);
}

}  // namespace vrd::test
