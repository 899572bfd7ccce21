// BLOB fields of the engine dataset: streams over the cursor's BLOB streams.

#include "engine/core/base/exception.h"
#include "engine/core/base/streams.h"
#include "engine/sql/dataset/dataset.h"

namespace vrd {

std::unique_ptr<rtl::TStream> TVRDDataSet::CreateBlobStream(data::TField& field, data::TBlobStreamMode mode) {
    return data::TDataSet::CreateBlobStream(field, mode);
}

std::unique_ptr<TVRDStream> TVRDDataSet::OpenBlob(data::TField& field, data::TBlobStreamMode mode) {
    return nullptr;
}

void TVRDDataSet::CloseBlob(data::TField& field) {}

}  // namespace vrd
