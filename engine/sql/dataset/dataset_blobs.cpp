// BLOB fields of the engine dataset: streams over the cursor's BLOB streams.

#include <memory>

#include "engine/core/base/exception.h"
#include "engine/core/base/streams.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/core/base/scope_guard.h"
#include "engine/sql/dataset/blob_stream.h"
#include "engine/sql/dataset/dataset.h"
#include "engine/sql/dataset/nil_guards.h"
#include "engine/sql/session/engine_error.h"

namespace vrd {

namespace {

constexpr int32_t kTableLocked = -13;

uint8_t EngineOpenMode(data::TBlobStreamMode mode) {
    switch (mode) {
        case data::bmRead:
            return TVRDLocalBLOBStream::kOpenRead;
        case data::bmWrite:
            return TVRDLocalBLOBStream::kOpenWrite;
        default:
            return TVRDLocalBLOBStream::kOpenReadWrite;
    }
}

// The table's number of a field of the dataset: a projection (a query's
// result with columns in another order than its table) shows the table's
// fields in its own order. A number the cursor does not know is passed on
// for the cursor's own refusal.
int32_t TableFieldNo(const TVRDLocalCursor& cursor, const data::TField& field) {
    const int32_t n = field.FieldNo() - 1;
    if (n < 0 || n >= cursor.VisibleFieldDefs.GetCount()) return n;
    return cursor.VisibleFieldDefs.GetFieldDef(n)->TableFieldNo;
}

}  // namespace

std::unique_ptr<rtl::TStream> TVRDDataSet::CreateBlobStream(data::TField& field, data::TBlobStreamMode mode) {
    if (mode != data::bmRead && ReadOnly()) throw EVRDException(10107, "Dataset is in read only mode");
    auto stream = std::make_unique<TVRDBLOBStream>(field, mode);
    if (stream->HasEngineStream()) return stream;
    // While editing, only a shared table that stayed locked leaves a stream
    // without a BLOB: a writer's data would be dropped, and a refresh would
    // post or cancel the edit, so the edit stays and the stream is refused.
    const data::TDataSetState state = State();
    if (state == data::dsEdit || state == data::dsInsert) RaiseEngineError(kTableLocked, "");
    // Browsing, the record may be gone (or the table locked): the dataset
    // shows what is there now, and the stream reads as empty.
    if (!BlobRefreshGuard()) {
        SetBlobRefreshGuard(true);
        TVRDScopeExit clear([this] { SetBlobRefreshGuard(false); });
        Refresh();
    }
    return stream;
}

std::unique_ptr<TVRDStream> TVRDDataSet::OpenBlob(data::TField& field, data::TBlobStreamMode mode) {
    const data::TDataSetState state = State();
    if (mode != data::bmRead && state != data::dsInsert && state != data::dsEdit)
        throw EVRDException(10111, "Dataset not in edit or insert mode");
    CheckNotNil(cursor_, TVRDNilGuard::Blob);
    TVRDLocalCursor& cursor = *cursor_;
    const int32_t fieldNo = TableFieldNo(cursor, field);
    const uint8_t openMode = EngineOpenMode(mode);
    uint8_t* const savedBuffer = cursor.CurrentBuffer;
    TVRDScopeExit restoreBuffer([&] { cursor.CurrentBuffer = savedBuffer; });
    uint8_t* record = GetActiveRecordBuffer();
    cursor.CurrentBuffer = record;
    if (record == nullptr) return cursor.OpenBlob(true, false, fieldNo, openMode, false);
    uint8_t* position = cursor.SavePosition();
    TVRDScopeExit restorePosition([&] {
        cursor.RestorePosition(position);
        cursor.FreePosition(position);
    });
    cursor.CurrentRecordId = cursor.GetBufferRecordId(record);
    return cursor.OpenBlob(state == data::dsInsert, state == data::dsEdit, fieldNo, openMode, state == data::dsBrowse);
}

void TVRDDataSet::CloseBlob(data::TField& field) {
    CheckNotNil(cursor_, TVRDNilGuard::Blob);
    TVRDLocalCursor& cursor = *cursor_;
    uint8_t* const savedBuffer = cursor.CurrentBuffer;
    TVRDScopeExit restoreBuffer([&] { cursor.CurrentBuffer = savedBuffer; });
    cursor.CurrentBuffer = GetActiveRecordBuffer();
    cursor.CloseBlob(TableFieldNo(cursor, field));
}

}  // namespace vrd
