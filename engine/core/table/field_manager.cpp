#include "engine/core/table/field_manager.h"

#include <cstring>
#include <limits>

#include "engine/core/base/exception.h"
#include "engine/core/table/expression.h"
#include "engine/core/table/session.h"
#include "engine/core/values/variant.h"

namespace vrd {

namespace {

// The values a field of this base type can hold.
void WidthLimits(BaseType type, int64_t& lo, int64_t& hi) {
    switch (type) {
        case BaseType::ShortInt: lo = INT8_MIN; hi = INT8_MAX; return;
        case BaseType::SmallInt: lo = INT16_MIN; hi = INT16_MAX; return;
        case BaseType::Integer: lo = INT32_MIN; hi = INT32_MAX; return;
        case BaseType::Byte: lo = 0; hi = UINT8_MAX; return;
        case BaseType::Word: lo = 0; hi = UINT16_MAX; return;
        case BaseType::Cardinal: lo = 0; hi = UINT32_MAX; return;
        default: lo = INT64_MIN; hi = INT64_MAX; return;
    }
}

bool IsUnsignedBaseType(BaseType type) {
    return type == BaseType::Byte || type == BaseType::Word || type == BaseType::Cardinal;
}

// Field bytes read as a 64-bit number with the field's signedness.
int64_t ReadAutoincField(const uint8_t* p, int32_t size, BaseType type) {
    if (size <= 0) return 0;
    const int32_t n = size > 8 ? 8 : size;
    uint64_t raw = 0;
    std::memcpy(&raw, p, static_cast<size_t>(n));  // little-endian host
    if (n < 8 && !IsUnsignedBaseType(type)) {
        const int shift = 64 - 8 * n;
        return static_cast<int64_t>(raw << shift) >> shift;
    }
    return static_cast<int64_t>(raw);
}

}  // namespace

TVRDBaseFieldManager::TVRDBaseFieldManager(TVRDTableData* tableData) : tableData_(tableData) {}

TVRDBaseFieldManager::~TVRDBaseFieldManager() = default;

void TVRDBaseFieldManager::LoadMetadata(rtl::TStream& stream) {
    fieldDefs_.LoadFromStream(stream);
    CalculateRecordLayout();
    InitAutoincValues();
}

void TVRDBaseFieldManager::SaveMetadata(rtl::TStream& stream) const { fieldDefs_.SaveToStream(stream); }

void TVRDBaseFieldManager::CalculateRecordLayout() { fieldDefs_.CalculateOffsets(); }

void TVRDBaseFieldManager::InitAutoincValues() {
    const int32_t count = fieldDefs_.GetCount();
    lastValues_.assign(static_cast<size_t>(count), 0);
    stateChanges_.Note();
    for (int32_t i = 0; i < count; ++i) {
        const TVRDFieldDef* def = fieldDefs_.GetFieldDef(i);
        if (IsAutoincDataType(def->DataType)) lastValues_[static_cast<size_t>(i)] = def->AutoincInitialValue;
    }
}

void TVRDBaseFieldManager::LoadMostUpdated(const uint8_t* buffer, int32_t bufferSize, int32_t& offset) {
    int32_t n = 0;
    if (offset < 0 || bufferSize - offset < 4) throw EVRDException(20164, "Invalid table header data");
    std::memcpy(&n, buffer + offset, 4);
    if (n < 0 || static_cast<int64_t>(n) * 8 > static_cast<int64_t>(bufferSize) - offset - 4) {
        throw EVRDException(20164, "Invalid table header data");
    }
    lastValues_.assign(static_cast<size_t>(n), 0);
    if (n > 0) std::memcpy(lastValues_.data(), buffer + offset + 4, static_cast<size_t>(n) * 8);
    stateChanges_.Note();
    offset += 4 + 8 * n;
}

void TVRDBaseFieldManager::SaveMostUpdated(uint8_t* buffer, int32_t& offset) const {
    const int32_t n = static_cast<int32_t>(lastValues_.size());
    std::memcpy(buffer + offset, &n, 4);
    if (n > 0) std::memcpy(buffer + offset + 4, lastValues_.data(), static_cast<size_t>(n) * 8);
    offset += 4 + 8 * n;
}

namespace {

// An item of a field definition list (whose items are all field definitions).
const TVRDFieldDef& AsField(const std::unique_ptr<TVRDMetaObjectDef>& item) {
    return static_cast<const TVRDFieldDef&>(*item);
}

// A stored record into a record buffer for any field offsets: the whole buffer
// zeroed, then each field's stored bytes at its memory offset.
void ConvertRecordByOffsets(const TVRDFieldDefs& defs, const uint8_t* storedRecord, uint8_t* recordBuffer) {
    std::memset(recordBuffer, 0, static_cast<size_t>(defs.GetMemoryRecordSize()));
    std::memcpy(recordBuffer, storedRecord, static_cast<size_t>(defs.GetNullBitmapSize()));
    for (const auto& item : defs.Items()) {
        const TVRDFieldDef& def = AsField(item);
        std::memcpy(recordBuffer + def.MemoryOffset, storedRecord + def.StoredOffset,
                    static_cast<size_t>(def.StoredSize));
    }
}

}  // namespace

void TVRDBaseFieldManager::ConvertRecordFromStorage(const uint8_t* storedRecord, uint8_t* recordBuffer) const {
    // One walk of the definitions for the layout CalculateRecordLayout makes
    // (the null bitmap, then each field's memory bytes in order): a field's
    // stored bytes, then zeros up to its memory size. Any other layout takes
    // the general way, which zeroes the whole buffer first. Fields whose
    // bytes follow one another in both forms go in one copy: a record read
    // row after row pays one call per run of fields, not one per field.
    const auto fields = fieldDefs_.Items();
    const int32_t bitmap = static_cast<int32_t>((fields.size() + 7) / 8);
    int64_t next = bitmap;
    int64_t runTo = 0;    // where the pending copy goes in memory
    int64_t runFrom = 0;  // and where it starts in the stored record
    int64_t runSize = bitmap;
    for (const auto& item : fields) {
        const TVRDFieldDef& def = AsField(item);
        if (def.MemoryOffset != next || def.StoredSize < 0 || def.StoredSize > def.MemorySize) {
            ConvertRecordByOffsets(fieldDefs_, storedRecord, recordBuffer);
            return;
        }
        if (def.StoredOffset != runFrom + runSize || def.MemoryOffset != runTo + runSize) {
            std::memcpy(recordBuffer + runTo, storedRecord + runFrom, static_cast<size_t>(runSize));
            runTo = def.MemoryOffset;
            runFrom = def.StoredOffset;
            runSize = 0;
        }
        runSize += def.StoredSize;
        if (def.MemorySize > def.StoredSize) {
            // The zeros after a short field end the run.
            std::memcpy(recordBuffer + runTo, storedRecord + runFrom, static_cast<size_t>(runSize));
            std::memset(recordBuffer + def.MemoryOffset + def.StoredSize, 0,
                        static_cast<size_t>(def.MemorySize - def.StoredSize));
            runTo = def.MemoryOffset + def.MemorySize;
            runFrom = def.StoredOffset + def.StoredSize;
            runSize = 0;
        }
        next += def.MemorySize;
    }
    std::memcpy(recordBuffer + runTo, storedRecord + runFrom, static_cast<size_t>(runSize));
}

TVRDRecordConversion::TVRDRecordConversion(const TVRDBaseFieldManager& fields) {
    // The layout test and the bytes are ConvertRecordFromStorage's.
    const auto items = fields.GetFieldDefs().Items();
    const auto bitmap = static_cast<int32_t>((items.size() + 7) / 8);
    pieces_.reserve(items.size() + 1);
    pieces_.push_back({0, 0, bitmap, 0});
    int64_t next = bitmap;
    for (const auto& item : items) {
        const TVRDFieldDef& def = AsField(item);
        if (def.MemoryOffset != next || def.StoredSize < 0 || def.StoredSize > def.MemorySize) {
            general_ = &fields;
            pieces_.clear();
            return;
        }
        const Piece piece{def.MemoryOffset, def.StoredOffset, def.StoredSize, def.MemorySize - def.StoredSize};
        Piece& last = pieces_.back();
        if (last.zero == 0 && last.to + last.copy == piece.to && (last.from + last.copy == piece.from || piece.copy == 0)) {
            last.copy += piece.copy;
            last.zero = piece.zero;
        } else if (piece.copy == 0) {
            last.zero += piece.zero;  // follows the last piece's zeros in memory
        } else {
            pieces_.push_back(piece);
        }
        next += def.MemorySize;
    }
    // The pieces write each field's stored bytes where they belong; when
    // the fields tile the stored record from the bitmap on, that is the
    // stored record whole, as ConvertRecordToStorage's test finds it.
    int64_t end = bitmap;
    for (const auto& item : items) {
        const TVRDFieldDef& def = AsField(item);
        if (def.StoredOffset != end) return;
        end = int64_t{def.StoredOffset} + def.StoredSize;
    }
    if (end <= INT32_MAX) storedSize_ = static_cast<int32_t>(end);
}

void TVRDRecordConversion::ApplyToStorage(const uint8_t* recordBuffer, uint8_t* storedRecord) const {
    if (storedSize_ == 0) return;
    for (const Piece& piece : pieces_)
        std::memcpy(storedRecord + piece.from, recordBuffer + piece.to, static_cast<size_t>(piece.copy));
}

void TVRDRecordConversion::Apply(const uint8_t* storedRecord, uint8_t* recordBuffer) const {
    if (general_ != nullptr) {
        general_->ConvertRecordFromStorage(storedRecord, recordBuffer);
        return;
    }
    for (const Piece& piece : pieces_) {
        std::memcpy(recordBuffer + piece.to, storedRecord + piece.from, static_cast<size_t>(piece.copy));
        if (piece.zero > 0) std::memset(recordBuffer + piece.to + piece.copy, 0, static_cast<size_t>(piece.zero));
    }
}

void TVRDBaseFieldManager::ConvertRecordToStorage(const uint8_t* recordBuffer, uint8_t* storedRecord) const {
    // Stored fields follow the null bitmap and each other without a gap
    // (every insert writes one record this way): the copies cover the
    // stored record whole, which then needs no zeroing first. Any other
    // layout is zeroed and copied again.
    const int32_t bitmap = fieldDefs_.GetNullBitmapSize();
    std::memcpy(storedRecord, recordBuffer, static_cast<size_t>(bitmap));
    int64_t end = bitmap;
    bool tiled = true;
    for (const auto& item : fieldDefs_.Items()) {
        const TVRDFieldDef& def = AsField(item);
        tiled = tiled && def.StoredOffset == end;
        std::memcpy(storedRecord + def.StoredOffset, recordBuffer + def.MemoryOffset,
                    static_cast<size_t>(def.StoredSize));
        end = int64_t{def.StoredOffset} + def.StoredSize;
    }
    if (tiled) return;
    std::memset(storedRecord, 0, static_cast<size_t>(fieldDefs_.GetStoredRecordSize()));
    std::memcpy(storedRecord, recordBuffer, static_cast<size_t>(bitmap));
    for (const auto& item : fieldDefs_.Items()) {
        const TVRDFieldDef& def = AsField(item);
        std::memcpy(storedRecord + def.StoredOffset, recordBuffer + def.MemoryOffset,
                    static_cast<size_t>(def.StoredSize));
    }
}

bool TVRDBaseFieldManager::IsSameRecord(const uint8_t* a, const uint8_t* b) const {
    if (std::memcmp(a, b, static_cast<size_t>(fieldDefs_.GetNullBitmapSize())) != 0) return false;
    for (const auto& item : fieldDefs_.Items()) {
        const TVRDFieldDef& def = AsField(item);
        if (std::memcmp(a + def.MemoryOffset, b + def.MemoryOffset, static_cast<size_t>(def.StoredSize)) != 0) {
            return false;
        }
    }
    return true;
}

bool TVRDBaseFieldManager::RecordBuffersEqual(const uint8_t* a, const uint8_t* b, int32_t length) {
    if (a == nullptr) throw EVRDException(10122, "Nil pointer occured");
    if (b == nullptr) throw EVRDException(10123, "Nil pointer occured");
    return length <= 0 || std::memcmp(a, b, static_cast<size_t>(length)) == 0;
}

bool TVRDBaseFieldManager::HasBlobFields() const {
    for (int32_t i = 0; i < fieldDefs_.GetCount(); ++i) {
        const TVRDFieldDef* def = fieldDefs_.GetFieldDef(i);
        if (!IsBlobBaseType(def->BaseType)) continue;
        if (def->BlobBlockSize == 0) {
            throw EVRDException(10421, "BLOB block size should be > 0 for field %s", {def->Name()});
        }
        return true;
    }
    return false;
}

int64_t TVRDBaseFieldManager::GetNextAutoincValue(int32_t fieldNo) {
    if (fieldNo < 0 || fieldNo >= fieldDefs_.GetCount()) {
        throw EVRDException(30402, "Field #%d not found", {fieldNo});
    }
    if (fieldNo >= static_cast<int32_t>(lastValues_.size())) {
        throw EVRDException(30403, "Field #%d not found", {fieldNo});
    }
    const TVRDFieldDef* def = fieldDefs_.GetFieldDef(fieldNo);
    int64_t& last = lastValues_[static_cast<size_t>(fieldNo)];
    // Counted before the value moves: a failure below may leave it moved.
    stateChanges_.Note();
    const int64_t increment = def->AutoincIncrement == 0 ? 1 : def->AutoincIncrement;
    int64_t next = 0;
    bool above = __builtin_add_overflow(last, increment, &next);
    if (!above) {
        last = next;
        int64_t lo = 0, hi = 0;
        WidthLimits(def->BaseType, lo, hi);
        above = (def->AutoincMaxValue != 0 && next > def->AutoincMaxValue) || next < lo || next > hi;
    }
    if (above) {
        if (!def->AutoincCycled) {
            throw EVRDException(20160, "Autoinc max value exceeded for field '%s'", {def->Name()});
        }
        last = def->AutoincMinValue;
    }
    return last;
}

void TVRDBaseFieldManager::RememberSequenceValue(TVRDBaseSession* session, int32_t fieldNo, int64_t value) {
    if (session == nullptr) return;
    const int32_t objectId = fieldDefs_.GetFieldDef(fieldNo)->ObjectId;
    session->AddNamedObject(std::make_unique<TVRDSessionNamedObjectSequenceValue>(objectId, value));
}

int64_t TVRDBaseFieldManager::GetNextVal(TVRDBaseSession* session, int32_t fieldNo) {
    const int64_t value = GetNextAutoincValue(fieldNo);
    RememberSequenceValue(session, fieldNo, value);
    return value;
}

int64_t TVRDBaseFieldManager::GetLastVal(TVRDBaseSession* session, int32_t fieldNo) {
    if (fieldNo < 0 || fieldNo >= fieldDefs_.GetCount()) {
        throw EVRDException(30402, "Field #%d not found", {fieldNo});
    }
    const TVRDFieldDef* def = fieldDefs_.GetFieldDef(fieldNo);
    if (session != nullptr) {
        auto* kept = dynamic_cast<TVRDSessionNamedObjectSequenceValue*>(session->FindNamedObjectById(def->ObjectId));
        if (kept != nullptr) return kept->Value;
        if (session->MultiUser) {
            throw EVRDException(30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                                {def->Name()});
        }
    }
    if (!IsAutoincDataType(def->DataType) || fieldNo >= static_cast<int32_t>(lastValues_.size())) return 0;
    return lastValues_[static_cast<size_t>(fieldNo)];
}

void TVRDBaseFieldManager::UpdateAutoincValue(TVRDBaseSession* session, int32_t fieldNo, int64_t value) {
    if (fieldNo < 0 || fieldNo >= static_cast<int32_t>(lastValues_.size())) {
        throw EVRDException(30403, "Field #%d not found", {fieldNo});
    }
    if (value > lastValues_[static_cast<size_t>(fieldNo)]) {
        lastValues_[static_cast<size_t>(fieldNo)] = value;
        stateChanges_.Note();
        RememberSequenceValue(session, fieldNo, value);
    }
}

void TVRDBaseFieldManager::ApplyAutoincValues(TVRDBaseSession* session, uint8_t* recordBuffer) {
    int32_t i = -1;
    for (const auto& item : fieldDefs_.Items()) {
        ++i;
        const TVRDFieldDef* def = &AsField(item);
        if (!IsAutoincDataType(def->DataType)) continue;
        const int32_t size = def->MemorySize > 8 ? 8 : def->MemorySize;
        if (IsFieldNull(recordBuffer, i)) {
            const int64_t value = GetNextVal(session, i);
            std::memcpy(recordBuffer + def->MemoryOffset, &value, static_cast<size_t>(size));
            SetFieldNull(recordBuffer, i, false);
        } else {
            UpdateAutoincValue(session, i, ReadAutoincField(recordBuffer + def->MemoryOffset, size, def->BaseType));
        }
    }
}

void TVRDBaseFieldManager::ApplyDefaultValues(void* /*ignored*/, uint8_t* recordBuffer) {
    int32_t i = -1;
    for (const auto& item : fieldDefs_.Items()) {
        ++i;
        const TVRDFieldDef* def = &AsField(item);
        // The default first: most fields have none, and that answers at once.
        if (def->DefaultValue == nullptr || def->DefaultValue->IsNull() || IsBlobBaseType(def->BaseType)) continue;
        TVRDVariant value(def->BaseType);
        auto* expression = dynamic_cast<TVRDBaseExpression*>(def->DefaultExpression.get());
        if (expression != nullptr) {
            const TVRDVariant* result = expression->GetValue(true);
            if (result != nullptr) value.Assign(*result, true);
        } else {
            value.Assign(*def->DefaultValue, true);
        }
        if (!value.IsNull() && value.BaseType() != def->BaseType) value.ConvertTo(def->BaseType);
        // Bounded by the field's area: a default longer than the field
        // raises "Buffer size exceeded" instead of writing past it.
        if (!value.IsNull()) value.GetData(recordBuffer + def->MemoryOffset, def->MemorySize);
        SetFieldNull(recordBuffer, i, false);
    }
}

}  // namespace vrd
