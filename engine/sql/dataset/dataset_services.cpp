// The operations the query engine's relational operators call when they
// read and write tables through datasets: field values of the active record
// as engine variants (BLOB values whole, through the dataset's BLOB
// streams), field copies between datasets, the extra filter condition, the
// projection and two questions about the cursor.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/values/variant.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/blob_stream.h"
#include "engine/sql/dataset/dataset.h"
#include "engine/sql/dataset/nil_guards.h"
#include "engine/sql/session/local_session.h"
#include "platform/rtl/codepage.h"

namespace vrd {

using namespace data;

namespace {

bool IsMemoText(BaseType type) {
    return type == BaseType::Memo || type == BaseType::WideMemo;
}

}  // namespace

const TVRDFieldDef* TVRDDataSet::ServiceFieldDef(int32_t fieldNo, bool tableNumbering) const {
    const TVRDFieldDefs& defs = tableNumbering ? cursor_->FieldDefs : cursor_->VisibleFieldDefs;
    return fieldNo >= 0 && fieldNo < defs.GetCount() ? defs.GetFieldDef(fieldNo) : nullptr;
}

TField* TVRDDataSet::ServiceField(int32_t fieldNo, bool tableNumbering) const {
    int32_t visible = fieldNo;
    if (tableNumbering) {
        visible = -1;
        for (int32_t i = 0; i < cursor_->VisibleFieldDefs.GetCount(); ++i)
            if (cursor_->VisibleFieldDefs.GetFieldDef(i)->TableFieldNo == fieldNo) visible = i;
    }
    return visible >= 0 && visible < FieldCount() ? &Fields(visible) : nullptr;
}

void TVRDDataSet::GetFieldValue(TVRDVariant& value, int32_t fieldNo, bool tableNumbering) {
    CheckNotNil(cursor_, TVRDNilGuard::GetFieldValue);
    cursor_->CurrentBuffer = GetActiveRecordBuffer();
    // A number out of range gets the cursor's own refusal.
    const TVRDFieldDef* def = ServiceFieldDef(fieldNo, tableNumbering);
    // Only a BLOB value is read through its field object.
    TField* field = def != nullptr && IsBlobBaseType(def->BaseType) ? ServiceField(fieldNo, tableNumbering) : nullptr;
    if (field == nullptr) {
        cursor_->GetFieldValue(value, fieldNo, tableNumbering);
        return;
    }
    value.Clear(def->BaseType);
    value.SetNull();
    TVRDBLOBStream stream(*field, bmRead);
    const int64_t size = stream.GetSize();
    if (size <= 0) return;
    // A BLOB value carries one byte past its data (as a text converted to
    // BLOB carries its terminator); MEMO and WIDEMEMO values are their bytes.
    const int64_t extra = def->BaseType == BaseType::Blob ? 1 : 0;
    std::vector<uint8_t> block(static_cast<size_t>(size + extra), 0);
    int64_t done = 0;
    while (done < size) {
        const int64_t n = stream.Read(block.data() + done, size - done);
        if (n <= 0) break;
        done += n;
    }
    value.SetData(block.data(), static_cast<int32_t>(done + extra), true, def->BaseType);
}

void TVRDDataSet::SetFieldValue(const TVRDVariant& value, int32_t fieldNo, bool tableNumbering) {
    CheckNotNil(cursor_, TVRDNilGuard::SetFieldValue);
    cursor_->CurrentBuffer = GetActiveRecordBuffer();
    // A number out of range gets the cursor's own refusal.
    TField* field = ServiceField(fieldNo, tableNumbering);
    if (field == nullptr || !field->IsBlob() || value.IsNull()) {
        cursor_->SetFieldValue(value, fieldNo, nullptr, tableNumbering);
        return;
    }
    // A text goes in as the field's text, without its terminator: UTF-16 in
    // a WIDEMEMO, single-byte elsewhere.
    std::string text;
    if (value.IsString())
        text = field->WideText() ? rtl::WideToUtf16Bytes(value.GetAsWideString()) : value.GetAsString();
    TVRDBLOBStream stream(*field, bmWrite);
    const auto* data = value.IsString() ? reinterpret_cast<const uint8_t*>(text.data())
                                        : static_cast<const uint8_t*>(value.Data());
    const int64_t size = value.IsString() ? static_cast<int64_t>(text.size()) : value.DataBytes();
    int64_t done = 0;
    while (done < size) {
        const int64_t n = stream.Write(data + done, size - done);
        if (n <= 0) break;
        done += n;
    }
}

void TVRDDataSet::CopyFieldTo(int32_t fieldNo, bool tableNumbering, TVRDDataSet* target, int32_t targetFieldNo) {
    CheckNotNil(cursor_, TVRDNilGuard::CopyFieldTo);
    CheckNotNil(target, TVRDNilGuard::CopyFieldToTarget);
    CheckNotNil(target->cursor_, TVRDNilGuard::CopyFieldToTargetCursor);
    cursor_->CurrentBuffer = GetActiveRecordBuffer();
    target->cursor_->CurrentBuffer = target->GetActiveRecordBuffer();
    const TVRDFieldDef* from = ServiceFieldDef(fieldNo, tableNumbering);
    const TVRDFieldDef* to = target->ServiceFieldDef(targetFieldNo, true);
    if (from != nullptr && to != nullptr && IsMemoText(from->BaseType) && IsMemoText(to->BaseType) &&
        from->BaseType != to->BaseType) {
        // Text between a MEMO and a WIDEMEMO is converted, as CAST converts
        // it, not copied byte for byte.
        TVRDVariant value;
        GetFieldValue(value, fieldNo, tableNumbering);
        if (!value.IsNull())
            value.ConvertTo(to->BaseType == BaseType::WideMemo ? BaseType::WideString : BaseType::String);
        target->SetFieldValue(value, targetFieldNo, true);
        return;
    }
    cursor_->CopyFieldToCursor(fieldNo, !tableNumbering, target->cursor_, targetFieldNo);
}

void TVRDDataSet::SetFilterExpression(TVRDBaseExpression* condition) {
    CheckNotNil(cursor_, TVRDNilGuard::SetFilterExpression);
    cursor_->SetFilterExpression(condition);
}

bool TVRDDataSet::HasScanKeyFields() const {
    CheckNotNil(cursor_, TVRDNilGuard::HasScanKeyFields);
    return cursor_->HasScanKeyFields();
}

bool TVRDDataSet::HasCurrentIndex() const {
    CheckNotNil(cursor_, TVRDNilGuard::HasCurrentIndex);
    return cursor_->CurrentIndexId != -1;
}

void TVRDDataSet::SetProjectionAtOpen(TStringList fieldNames, TStringList resultNames) {
    CheckInactive();
    if (fieldNames.size() != resultNames.size()) return;
    openFieldNames_ = std::move(fieldNames);
    openResultNames_ = std::move(resultNames);
}

void TVRDDataSet::SetProjection(const TStringList& fieldNames, const TStringList& resultNames) {
    CheckNotNil(cursor_, TVRDNilGuard::SetProjection);
    TVRDLocalCursor* cursor = cursor_;
    ClearDirectReads();
    cursor->SetProjection(fieldNames, resultNames);
    // The cursor outlives the close as an external one and comes back
    // through CreateEngineCursor, so that the open builds the projection's
    // fields from it.
    cursor->ProjectionKept = true;
    externalCursor_ = cursor;
    cursor->BeforeFirst = true;
    try {
        SetActive(false);
        externalCursor_ = cursor;
        SetActive(true);
    } catch (...) {
        // The dataset ends closed and the cursor freed: an external cursor
        // is never freed by the close.
        try {
            SetActive(false);
        } catch (...) {
        }
        externalCursor_ = nullptr;
        if (cursor_ != cursor) {
            std::unique_ptr<TVRDLocalCursor> owned(cursor);
            owned->ProjectionKept = false;
            if (owned->IsOpen()) {
                try {
                    owned->CloseTable();
                } catch (...) {
                }
            }
        }
        throw;
    }
    if (database_ != nullptr) cursor->Session = database_->EngineSession();
    cursor->ProjectionKept = false;
    externalCursor_ = nullptr;
}

}  // namespace vrd
