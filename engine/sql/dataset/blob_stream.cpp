#include "engine/sql/dataset/blob_stream.h"

#include "engine/core/base/exception.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/dataset.h"
#include "engine/sql/dataset/nil_guards.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"

namespace vrd {

TVRDBLOBStream::TVRDBLOBStream(data::TField& field, data::TBlobStreamMode mode) {
    auto* dataSet = dynamic_cast<TVRDDataSet*>(&field.DataSet());
    if (dataSet == nullptr) RaiseNilPointer(TVRDNilGuard::Blob);
    if (mode != data::bmRead && dataSet->ReadOnly()) throw EVRDException(10106, "Dataset is in read only mode");
    data::TField& own = dataSet->FieldByName(field.FieldName());
    engineStream_ = dataSet->OpenBlob(own, mode);
    if (engineStream_ == nullptr) return;
    BlockSize = engineStream_->BlockSize;
    field_ = &own;
    dataSet_ = dataSet;
    // A stream opened for writing replaces the whole value.
    if (mode == data::bmWrite) Truncate();
}

TVRDBLOBStream::~TVRDBLOBStream() {
    try {
        Close();
    } catch (...) {
        data::HandleCurrentException();
    }
}

void TVRDBLOBStream::Close() {
    if (engineStream_ == nullptr) return;
    auto* handle = dynamic_cast<TVRDCursorBLOBStream*>(engineStream_.get());
    TVRDLocalBLOBStream* engine = handle != nullptr ? handle->EngineStream() : nullptr;
    if (engine == nullptr) {
        // The cursor closed the BLOB already (a post, a cancel, the table's
        // close): the dataset may be gone.
        engineStream_.reset();
        return;
    }
    const bool modified = engine->Modified;
    // The cursor closes every stream of the field and detaches this one's
    // handle, which therefore lives until the close is over (and, when the
    // close fails, closes through the cursor itself as it goes).
    const std::unique_ptr<TVRDStream> closing = std::move(engineStream_);
    dataSet_->CloseBlob(*field_);
    if (!modified) return;
    try {
        dataSet_->DataEvent(data::deFieldChange, field_);
    } catch (...) {
        data::HandleCurrentException();
    }
}

int64_t TVRDBLOBStream::Read(void* buffer, int64_t count) {
    return engineStream_ != nullptr ? engineStream_->Read(buffer, count) : 0;
}

int64_t TVRDBLOBStream::Write(const void* buffer, int64_t count) {
    // Writing nothing changes nothing: the engine-side stream would count
    // any write as a change.
    if (engineStream_ == nullptr || count <= 0) return 0;
    return engineStream_->Write(buffer, count);
}

int64_t TVRDBLOBStream::Seek(int64_t offset, int origin) {
    return engineStream_ != nullptr ? engineStream_->Seek(offset, origin) : 0;
}

void TVRDBLOBStream::SetSize(int64_t newSize) {
    if (engineStream_ != nullptr) engineStream_->SetSize(newSize);
}

int64_t TVRDBLOBStream::GetSize() {
    return engineStream_ != nullptr ? engineStream_->GetSize() : 0;
}

}  // namespace vrd
