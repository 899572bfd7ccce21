// Field values and editing of the engine dataset: the conversions between the
// framework's native buffers and the engine's records, the calculated-field
// area with its wide-string holders, and the edits the cursor carries out.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/day_numbers.h"
#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/base/raw_values.h"
#include "engine/core/values/stored_bytes.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/dataset.h"
#include "engine/sql/dataset/nil_guards.h"
#include "engine/sql/session/engine_error.h"

namespace vrd {

using namespace data;

namespace {

// Converts between fractions of a day and native milliseconds. As a double it also forces real
// division: 43200000 / kMSecsPerDay is 0.5, while an integer divisor would give 0.
constexpr double kMSecsPerDay = 86400000.0;
// Added to a day count on the way out in GetFieldData and subtracted on the way in by
// SetFieldData. The two must use the same value, or a date read and written back would shift.
constexpr int32_t kDateDelta = 693594;

// Writes through memcpy because the targets need not be aligned for T: a calculated value, for
// example, starts one byte after its slot's offset, behind the flag byte.
template <typename T>
void Store(void* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

// These types take their own path in both directions: GetFieldData reads them through an 8-byte
// buffer, and SetFieldData checks their range before anything is stored.
bool IsIntegerFieldType(rtl::TFieldType type) {
    return type == rtl::ftSmallint || type == rtl::ftWord || type == rtl::ftInteger || type == rtl::ftAutoInc ||
           type == rtl::ftLargeint;
}

// An integer as the cursor hands it over for a field of that base type.
int64_t EngineInteger(BaseType type, const uint8_t* p) {
    // The width is chosen by the column's base type, not by the field's size, since the bytes are
    // still in the form the cursor wrote them. GetFieldData narrows or widens the result to the
    // field afterwards.
    switch (type) {
        case BaseType::ShortInt:  // widened to int16 by the cursor
        case BaseType::SmallInt:
            return LoadRaw<int16_t>(p);
        case BaseType::Byte:
            // Read unsigned, so a stored 0xFF gives 255 and not -1.
            return p[0];
        case BaseType::Word:
            return LoadRaw<uint16_t>(p);
        case BaseType::Integer:
            return LoadRaw<int32_t>(p);
        default:  // LARGEINT, and CARDINAL widened to int64 by the cursor
            return LoadRaw<int64_t>(p);
    }
}

// A field's native integer (see field.h), as a real for its range check.
double NativeInteger(const TField& field, const void* buffer) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    switch (field.DataSize()) {
        case 2:
            // The same two bytes differ by type: 0xFFFF is 65535 for a ftWord field and -1 for any
            // other 2-byte field.
            return field.DataType() == rtl::ftWord ? LoadRaw<uint16_t>(p) : LoadRaw<int16_t>(p);
        case 4:
            return LoadRaw<int32_t>(p);
        default:
            return static_cast<double>(LoadRaw<int64_t>(p));
    }
}

bool IsByteArrayField(const TField& field) {
    return field.DataType() == rtl::ftBytes || field.DataType() == rtl::ftVarBytes;
}

// For such a field the record slot holds a 4-byte handle into calcTexts_ instead of the text, so
// reading, writing and freeing the slot all differ from other calculated fields.
bool IsCalcTextField(const TField& field) {
    return field.Calculated() && field.DataType() == rtl::ftWideString;
}

// The UTF-16 units of a zero-terminated native text of at most maxUnits
// units before its terminator.
size_t NativeTextLength(const void* source, int32_t maxUnits) {
    // The bound is tested before each load, so no unit at or past maxUnits is read and a full
    // buffer needs no terminator. With maxUnits 3, the text "ab" followed by zero gives 2, and
    // "abcd" gives 3. A negative maxUnits counts as 0.
    const auto* p = static_cast<const uint8_t*>(source);
    size_t n = 0;
    while (n < static_cast<size_t>(std::max(maxUnits, 0)) && LoadRaw<char16_t>(p + 2 * n) != 0) ++n;
    return n;
}

// ---- byte arrays
//
// The engine keeps a BYTES(n) or VARBYTES(n) value in n + 1 bytes
// (stored_bytes.h draws them); the framework's native form is n bytes
// (BYTES), or a 2-byte length and n bytes (VARBYTES).

// The bytes the conversions below work in for a field of this definition.
size_t StoredBytes(const TVRDFieldDef& def) {
    // Takes the largest of the three so that both the cursor's read and the size + 1 bytes of the
    // stored form fit. For Size 10 and MemorySize 8 the result is 11; the floor of 2 covers
    // definitions with tiny or zero sizes.
    return static_cast<size_t>(std::max({def.MemorySize, def.Size + 1, 2}));
}

// The longest value a VARBYTES(size) field keeps.
int32_t MaxVarBytesLength(int32_t size) {
    // Used for the error messages too, so the limit a user is told comes from the same rules as
    // the stored form.
    return MaxStoredBytesLength(BaseType::VarBytes, size);
}

// The native form (capacity bytes of data) into the engine's size + 1 bytes.
// False when the value is longer than the engine field holds.
bool PackVarBytes(const uint8_t* native, int32_t capacity, uint8_t* stored, int32_t size) {
    // The length prefix comes from the caller and is clamped to the capacity, so the view does not
    // reach past the native data: a prefix of 12 with a capacity of 10 packs 10 bytes. Whether
    // those fit the column is then decided by WriteStoredBytes.
    const uint16_t length = std::min<uint16_t>(LoadRaw<uint16_t>(native), static_cast<uint16_t>(std::max(capacity, 0)));
    return WriteStoredBytes(BaseType::VarBytes, std::string_view(reinterpret_cast<const char*>(native) + 2, length),
                            stored, size);
}

// The engine's size + 1 bytes into the native form of capacity bytes of data.
void UnpackVarBytes(const uint8_t* stored, int32_t size, uint8_t* native, int32_t capacity) {
    // The native buffer must have room for 2 + capacity bytes, all of which are written. A 3-byte
    // value with capacity 10 gives a length of 3, the 3 bytes and 7 zeros, so nothing from an
    // earlier value stays behind. A value longer than the capacity is cut.
    const std::string value = ReadStoredBytes(BaseType::VarBytes, stored, size);
    const size_t data = static_cast<size_t>(std::max(capacity, 0));
    const size_t n = std::min(value.size(), data);
    std::memset(native, 0, 2 + data);
    Store<uint16_t>(native, static_cast<uint16_t>(n));
    std::memcpy(native + 2, value.data(), n);
}

}  // namespace

// ---------------------------------------------------------------- calculated wide-string holders

uint32_t TVRDDataSet::AcquireCalcText() {
    // A handle is the holder's index plus one, which leaves 0 free to mean that a slot has no
    // holder yet. Released handles are reused first, the latest one first, and emplace gives the
    // reused holder a new empty text.
    if (!freeCalcTexts_.empty()) {
        const uint32_t handle = freeCalcTexts_.back();
        freeCalcTexts_.pop_back();
        calcTexts_[handle - 1].emplace();
        return handle;
    }
    calcTexts_.emplace_back(std::u16string());
    // The new holder is the last one, so the size is its index plus one: the first holder ever
    // made gets handle 1.
    return static_cast<uint32_t>(calcTexts_.size());
}

std::u16string& TVRDDataSet::CalcText(uint32_t handle) {
    // The handle must be live. at() throws for 0 and for numbers beyond the table, but a released
    // handle still lies inside it and leads to an empty optional, which must not be dereferenced.
    return *calcTexts_.at(handle - 1);
}

void TVRDDataSet::ReleaseCalcText(uint32_t handle) {
    // Zero, unknown and already released handles are ignored. The last case matters most: a handle
    // put on the free list twice would later be given to two slots, and writing one text would
    // change the other.
    if (handle == 0 || handle > calcTexts_.size() || !calcTexts_[handle - 1].has_value()) return;
    calcTexts_[handle - 1].reset();
    freeCalcTexts_.push_back(handle);
}

void TVRDDataSet::ReleaseAllCalcTexts() {
    // Both lists go together, because a free handle left over would index a holder that no longer
    // exists. Slots in record buffers are not touched here, so the numbers they still hold are
    // dead afterwards.
    calcTexts_.clear();
    freeCalcTexts_.clear();
}

int32_t TVRDDataSet::CalcTextHolderCount() const {
    // Released holders stay in calcTexts_ as empty entries, so the live ones are the difference: 5
    // holders with 2 on the free list count as 3.
    return static_cast<int32_t>(calcTexts_.size() - freeCalcTexts_.size());
}

void TVRDDataSet::ReleaseCalcTexts(uint8_t* buffer) {
    // Without a cursor or a calculated area there are no slots to look at, and without holders
    // there is nothing to release.
    if (buffer == nullptr || cursor_ == nullptr || CalcFieldsSize() <= 0 || calcTexts_.empty()) return;
    uint8_t* area = CalcArea(buffer);
    for (int i = 0; i < FieldCount(); ++i) {
        const TField& field = Fields(i);
        if (!IsCalcTextField(field)) continue;
        // A calculated slot is one flag byte followed by the value, here the handle.
        uint8_t* slot = area + field.Offset() + 1;
        ReleaseCalcText(LoadRaw<uint32_t>(slot));
        // Zeroing the slot makes a second call on the same buffer harmless. A stale number could
        // by then belong to another record's text, which would be released in its place.
        Store<uint32_t>(slot, 0);
    }
}

void TVRDDataSet::FreeOldValueBuffer() {
    uint8_t* buffer = OldValueBuffer();
    if (buffer == nullptr || cursor_ == nullptr) return;
    // Both references to the buffer, the dataset's and the cursor's, are dropped before the memory
    // goes, so neither is left pointing at freed memory. The cursor's is cleared only if it is
    // this buffer; InternalPost is what puts it there.
    SetOldValueBuffer(nullptr);
    if (cursor_->OldBuffer == buffer) cursor_->OldBuffer = nullptr;
    // The copy shares the record's BLOB cache references with the active
    // buffer: only its memory goes, the active buffer keeps the values.
    cursor_->TVRDCursor::FreeRecordBuffer(buffer);
}

// ---------------------------------------------------------------- field values

void TVRDDataSet::ApplyColumnRules() {
    for (int i = 0; i < FieldCount(); ++i) {
        TField& field = Fields(i);
        // Calculated fields have no engine column. Testing that first also keeps EngineFieldDef,
        // which needs a cursor, from being called for them.
        const TVRDFieldDef* def = field.Calculated() ? nullptr : EngineFieldDef(field);
        if (def == nullptr) continue;
        field.SetWideText(def->BaseType == BaseType::WideMemo);
        // Unsigned types set only the upper limit and rely on low starting at 0.
        double low = 0, high = 0;
        switch (def->BaseType) {
            case BaseType::ShortInt: low = INT8_MIN, high = INT8_MAX; break;
            case BaseType::Byte: high = UINT8_MAX; break;
            case BaseType::SmallInt: low = INT16_MIN, high = INT16_MAX; break;
            case BaseType::Word: high = UINT16_MAX; break;
            case BaseType::Integer: low = INT32_MIN, high = INT32_MAX; break;
            case BaseType::Cardinal: high = UINT32_MAX; break;
            case BaseType::LargeInt: low = static_cast<double>(INT64_MIN), high = static_cast<double>(INT64_MAX); break;
            // A SINGLE column is a double field: beyond its range the value
            // would become infinite.
            case BaseType::Single: low = -FLT_MAX, high = FLT_MAX; break;
            // Leaves the field's limits alone for types without a numeric range here; the
            // assignment below is skipped.
            default: continue;
        }
        // Two zeros mean that no range was set, so limits already given to the field win: a field
        // set to 1..10 on an INTEGER column keeps 1..10 rather than getting the full 32-bit range.
        if (field.MinValue == 0 && field.MaxValue == 0) {
            field.MinValue = low;
            field.MaxValue = high;
        }
    }
}

namespace {

// Whether GetFieldData hands over a column of that base type as a field of
// that type by copying its bytes as they are, once the sizes agree (no
// widening, no date or time conversion, no byte-array unpacking).
bool ReadsAsStored(BaseType base, rtl::TFieldType type) {
    // A type may be added here only if GetFieldData changes nothing in its bytes, because a direct
    // read bypasses the conversions done there.
    switch (type) {
        case rtl::ftString:
        case rtl::ftFixedChar:
        case rtl::ftGuid: return base == BaseType::String || base == BaseType::Char;
        case rtl::ftSmallint:
        case rtl::ftWord:
        case rtl::ftInteger:
        case rtl::ftAutoInc:
        case rtl::ftLargeint:
            // ShortInt, Byte and Cardinal are left out: the cursor widens the first and the last,
            // and a BYTE arrives in a single byte, so these columns need the integer path of
            // GetFieldData.
            return base == BaseType::SmallInt || base == BaseType::Word || base == BaseType::Integer ||
                   base == BaseType::LargeInt;
        case rtl::ftFloat:
        case rtl::ftCurrency:
        case rtl::ftBCD: return base == BaseType::Float || base == BaseType::Currency;
        case rtl::ftBoolean: return base == BaseType::Logical;
        default: return false;
    }
}

}  // namespace

void TVRDDataSet::SetDirectReads() {
    // Cleared before anything else, also when there is no cursor, so that a field which no longer
    // qualifies does not keep an offset from an earlier record layout.
    ClearDirectReads();
    if (cursor_ == nullptr) return;
    // Size in bytes of the null flags at the front of the record; the checks below use it to keep
    // flags and values apart.
    const int32_t bitmap = cursor_->FieldDefs.GetCount() > 0 ? cursor_->FieldDefs.GetNullBitmapSize() : 0;
    for (int i = 0; i < FieldCount(); ++i) {
        TField& field = Fields(i);
        const TVRDFieldDef* def = field.FieldKind() == fkData ? EngineFieldDef(field) : nullptr;
        if (def == nullptr) continue;
        // The null bit is numbered by the table's column, not by the position in a projection. The
        // lookup is in range because EngineFieldDef has already accepted the same field number.
        const int32_t t = cursor_->VisibleFieldDefs.GetFieldDef(field.FieldNo() - 1)->TableFieldNo;
        const auto dataType = static_cast<uint8_t>(def->DataType);
        // Columns with a DataType from 31 to 35, both included, are not read directly and stay
        // with GetFieldData.
        if (dataType >= 31 && dataType <= 35) continue;
        if (def->MemorySize != field.DataSize() || !ReadsAsStored(def->BaseType, field.DataType())) continue;
        // The null bit must lie inside the bitmap, and the value must start after the bitmap and
        // end within the record's data. A column that fails this is still readable through
        // GetFieldData.
        if (t / 8 >= bitmap || def->MemoryOffset < bitmap ||
            def->MemoryOffset + def->MemorySize > cursor_->RecordDataSize)
            continue;
        // Passes the value's offset, the bitmap byte and the bit mask. Table column 9 has its flag
        // in byte 9 / 8 = 1 under mask 1 << 1 = 2.
        SetDirectRead(field, def->MemoryOffset, t / 8, static_cast<uint8_t>(1u << (t % 8)));
    }
}

void TVRDDataSet::ClearDirectReads() {
    for (int i = 0; i < FieldCount(); ++i) ClearDirectRead(Fields(i));
}

// Runs the callback with the caller's buffer as the record that field reads and writes work on,
// then optionally checks the required fields of that same buffer.
void TVRDDataSet::UseFieldsOn(uint8_t* buffer, const std::function<void()>& use, bool checkRequired) {
    // The filter state is the one whose record buffer is the caller's and
    // whose field writes announce nothing to the data sources.
    struct Restore {
        TVRDDataSet& dataSet;
        uint8_t* const filterBuffer;
        const TDataSetState previous;
        // As a destructor this runs on every way out, including an exception from the callback or
        // from the required check. It puts back the previous buffer as well as the state, so a
        // call nested in another returns to the outer one's buffer.
        ~Restore() {
            dataSet.RestoreState(previous);
            dataSet.SetFilterBuffer(filterBuffer);
        }
    };
    uint8_t* const filterBuffer = FilterBuffer();
    SetFilterBuffer(buffer);
    const Restore restore{*this, filterBuffer, SetTempState(dsFilter)};
    use();
    if (!checkRequired) return;
    // What a post checks first.
    for (int i = 0; i < FieldCount(); ++i) {
        // Still under the filter state, so IsNull looks at the caller's buffer and not at the
        // dataset's current record. Read-only fields are let through, as are calculated and other
        // non-data fields.
        const TField& field = Fields(i);
        if (field.Required() && !field.ReadOnly() && field.FieldKind() == fkData && field.IsNull())
            DatabaseErrorFmt("Field '%s' must have a value", {field.DisplayName()});
    }
}

void TVRDDataSet::RefuseLongValue(TField& field) {
    // Always throws. The column's size is preferred for the message, and the field's own size
    // serves when the number matches no column. A cursor must exist.
    const TVRDFieldDef* def = EngineFieldDef(field);
    const int32_t size = def != nullptr ? def->Size : field.Size();
    const int32_t longest = field.DataType() == rtl::ftVarBytes ? MaxVarBytesLength(size) : size;
    throw EVRDException(kErrValueTooLong, {field.DisplayName(), longest});
}

const TVRDFieldDef* TVRDDataSet::EngineFieldDef(const TField& field) const {
    // Goes from the 1-based field number to the visible column and from there to the table's
    // column. If a projection shows table column 4 first, field number 1 gives n = 0, t = 4 and
    // the definition FieldDefs[4]. A calculated field, numbered 0, gives n = -1 and null. The
    // caller must make sure that cursor_ is set.
    const int32_t n = field.FieldNo() - 1;
    if (n < 0 || n >= cursor_->VisibleFieldDefs.GetCount()) return nullptr;
    const int32_t t = cursor_->VisibleFieldDefs.GetFieldDef(n)->TableFieldNo;
    return t >= 0 && t < cursor_->FieldDefs.GetCount() ? cursor_->FieldDefs.GetFieldDef(t) : nullptr;
}

bool TVRDDataSet::GetFieldData(TField& field, void* buffer) {
    // The result tells whether the field has a value; false means null or no record. With a null
    // buffer only that test is made and nothing is copied.
    uint8_t* record = GetActiveRecordBuffer();
    if (!Active() || record == nullptr) return false;
    CheckNotNil(cursor_, TVRDNilGuard::GetFieldData);
    if (field.Calculated()) {
        // A key buffer holds the index's columns alone, no calculated area.
        if (State() == dsSetKey) return false;
        // The slot starts with a flag byte, 0 for null, and the value follows at slot + 1.
        const uint8_t* slot = CalcArea(record) + field.Offset();
        if (slot[0] == 0) return false;
        if (buffer == nullptr) return true;
        if (field.DataType() == rtl::ftWideString) {
            const uint32_t handle = LoadRaw<uint32_t>(slot + 1);
            const std::u16string empty;
            // A slot can be marked as set and still have handle 0, for instance after
            // ReleaseCalcTexts, which leaves the flag as it is. It then reads as an empty text.
            const std::u16string& text = handle != 0 ? CalcText(handle) : empty;
            // The text is cut to Size units and a terminator is added, so the caller's buffer
            // needs room for Size + 1 units.
            const size_t n = std::min(text.size(), static_cast<size_t>(std::max(field.Size(), 0)));
            std::memcpy(buffer, text.data(), n * 2);
            Store<char16_t>(static_cast<uint8_t*>(buffer) + n * 2, 0);
        } else {
            std::memcpy(buffer, slot + 1, static_cast<size_t>(field.DataSize()));
        }
        return true;
    }
    if (buffer != nullptr && IsIntegerFieldType(field.DataType())) {
        // The cursor answers an integer in its engine type's width (a
        // CARDINAL as an int64, a BYTE in one byte), which is not always
        // the field's: read it in a buffer wide enough for any, then store
        // the value in the field's width.
        uint8_t wide[8] = {};
        if (!cursor_->GetFieldData(field.FieldNo() - 1, wide, record)) return false;
        const int64_t value = EngineInteger(EngineFieldDef(field)->BaseType, wide);
        // Narrowing keeps the low bits, so one signed store serves both kinds of 2-byte field:
        // 65535 is stored as 0xFFFF, which a ftWord field reads back as 65535.
        switch (field.DataSize()) {
            case 2:
                Store<int16_t>(buffer, static_cast<int16_t>(value));
                break;
            case 4:
                Store<int32_t>(buffer, static_cast<int32_t>(value));
                break;
            default:
                Store<int64_t>(buffer, value);
        }
        return true;
    }
    if (const TVRDFieldDef* def = buffer != nullptr && IsByteArrayField(field) ? EngineFieldDef(field) : nullptr) {
        // Read in the engine's size (see the byte arrays above), then hand
        // over the native form.
        std::vector<uint8_t> stored(StoredBytes(*def));
        if (!cursor_->GetFieldData(field.FieldNo() - 1, stored.data(), record)) return false;
        auto* native = static_cast<uint8_t*>(buffer);
        if (field.DataType() == rtl::ftVarBytes) {
            UnpackVarBytes(stored.data(), def->Size, native, field.Size());
        } else {
            const size_t n = static_cast<size_t>(std::max(field.Size(), 0));
            // Clears the field's full size first, so a column shorter than the field is padded
            // with zeros.
            std::memset(native, 0, n);
            std::memcpy(native, stored.data(), std::min(n, stored.size()));
        }
        return true;
    }
    // Takes the remaining types, and the null test of every field that is not calculated.
    if (!cursor_->GetFieldData(field.FieldNo() - 1, buffer, record)) return false;
    if (buffer == nullptr) return true;
    // Converts in place: the cursor has left the engine's form in the caller's buffer, and the
    // native form overwrites it.
    switch (field.DataType()) {
        case rtl::ftDate:
            Store<int32_t>(buffer,
                           static_cast<int32_t>(std::trunc(DayNumberToDate(LoadRaw<int32_t>(buffer))) + kDateDelta));
            break;
        // Rounded rather than cut, because a fraction of a day multiplied back to milliseconds can
        // land just below the whole number and would lose one millisecond.
        case rtl::ftTime:
            Store<int32_t>(buffer,
                           static_cast<int32_t>(std::lround(MSecsToTime(LoadRaw<int32_t>(buffer)) * kMSecsPerDay)));
            break;
        case rtl::ftDateTime: {
            // Both halves are loaded before the store below, since the double takes the same 8
            // bytes.
            const TVRDDateTimeStamp stamp{LoadRaw<int32_t>(buffer),
                                          LoadRaw<int32_t>(static_cast<uint8_t*>(buffer) + 4)};
            Store<double>(buffer, (StampToDateTime(stamp) + kDateDelta) * kMSecsPerDay);
            break;
        }
        default:
            break;
    }
    return true;
}

void TVRDDataSet::SetFieldData(TField& field, const void* buffer) {
    CheckNotNil(cursor_, TVRDNilGuard::SetFieldData);
    const TDataSetState state = State();
    // Checked before the record is touched. UseFieldsOn and the calculation of fields write in
    // states of their own, so the test goes by IsWriteState and not by edit and insert alone.
    if (!IsWriteState(state)) throw EVRDException(10007, "Dataset not in edit or insert mode");
    // A calculated field (field number 0) has no place in a key buffer.
    if (state == dsSetKey && (field.FieldNo() <= 0 || (IndexFieldCount() > 0 && !GetIsIndexField(field)))) {
        throw EVRDException(20019, "Field %s is not in the current index", {field.DisplayName()});
    }
    uint8_t* record = GetActiveRecordBuffer();
    if (field.Calculated()) {
        CheckNotNil(record, TVRDNilGuard::SetFieldData);
        uint8_t* slot = CalcArea(record) + field.Offset();
        // A null buffer clears the flag only. A text's handle stays in the slot, and the next
        // write uses the same holder again.
        slot[0] = buffer != nullptr ? 1 : 0;
        if (buffer != nullptr) {
            if (field.DataType() == rtl::ftWideString) {
                uint32_t handle = LoadRaw<uint32_t>(slot + 1);
                // The number in the slot may be 0, or dead since ReleaseAllCalcTexts. Only a live
                // holder is written to; otherwise the slot gets a new one.
                if (handle == 0 || handle > calcTexts_.size() || !calcTexts_[handle - 1].has_value()) {
                    handle = AcquireCalcText();
                    Store<uint32_t>(slot + 1, handle);
                }
                CalcText(handle).assign(static_cast<const char16_t*>(buffer), NativeTextLength(buffer, field.Size()));
            } else {
                std::memcpy(slot + 1, buffer, static_cast<size_t>(field.DataSize()));
            }
        }
    } else {
        // A native integer given directly keeps to the column's range too.
        if (buffer != nullptr && IsIntegerFieldType(field.DataType())) field.CheckRange(NativeInteger(field, buffer));
        // Validation sees the native form, so it has to come before the conversions below, and an
        // exception here leaves the record unchanged.
        field.Validate(buffer);
        uint8_t converted[8];
        // Types that need no conversion pass the caller's buffer straight on, and a null buffer
        // reaches the cursor as null.
        const void* value = buffer;
        // Declared outside the switch because value may point into it until the cursor's call
        // below.
        std::vector<uint8_t> stored;
        if (buffer != nullptr) {
            switch (field.DataType()) {
                case rtl::ftDate:
                    // Widened to 64 bits before the subtraction, which could overflow an int32 for
                    // dates near its lower end.
                    Store<int32_t>(converted, DateToDayNumber(
                                                  static_cast<double>(int64_t{LoadRaw<int32_t>(buffer)} - kDateDelta)));
                    value = converted;
                    break;
                case rtl::ftTime:
                    Store<int32_t>(converted, TimeToMSecs(LoadRaw<int32_t>(buffer) / kMSecsPerDay));
                    value = converted;
                    break;
                case rtl::ftDateTime: {
                    // The inverse of GetFieldData: milliseconds to days first, then the delta in
                    // days. The reverse order would subtract the delta as milliseconds.
                    const TVRDDateTimeStamp stamp =
                        DateTimeToStamp(LoadRaw<double>(buffer) / kMSecsPerDay - kDateDelta);
                    // Day in the first four bytes and milliseconds in the next four, the order in
                    // which GetFieldData reads them.
                    Store<int32_t>(converted, stamp.Day);
                    Store<int32_t>(converted + 4, stamp.MSecs);
                    value = converted;
                    break;
                }
                case rtl::ftBytes:
                case rtl::ftVarBytes: {
                    // Into the engine's size (see the byte arrays above).
                    const TVRDFieldDef* def = EngineFieldDef(field);
                    if (def == nullptr) break;  // the cursor refuses the number
                    const auto* native = static_cast<const uint8_t*>(buffer);
                    // Starts as zeros, so a native value shorter than the stored form is padded.
                    stored.assign(StoredBytes(*def), 0);
                    if (field.DataType() == rtl::ftBytes) {
                        std::memcpy(stored.data(), native,
                                    std::min(stored.size(), static_cast<size_t>(std::max(field.Size(), 0))));
                    } else if (!PackVarBytes(native, field.Size(), stored.data(), def->Size)) {
                        throw EVRDException(kErrValueTooLong, {field.DisplayName(), MaxVarBytesLength(def->Size)});
                    }
                    value = stored.data();
                    break;
                }
                default:
                    break;
            }
        }
        cursor_->SetFieldData(field.FieldNo() - 1, value, record);
    }
    // UseFieldsOn depends on dsFilter being excluded here: its writes go to a buffer that is not
    // on show, so data sources must not be told.
    if (state != dsCalcFields && state != dsFilter && state != dsNewValue) DataEvent(deFieldChange, &field);
}

void TVRDDataSet::DataConvert(TField& field, const void* source, void* target, bool toNative) {
    // With toNative the source is the value and the target the native buffer; otherwise the roles
    // are swapped. Date and time use the engine's day numbers and milliseconds here, without
    // kDateDelta.
    switch (field.DataType()) {
        case rtl::ftDate:
            if (toNative)
                Store<int32_t>(target, DateToDayNumber(LoadRaw<double>(source)));
            else
                Store<double>(target, DayNumberToDate(LoadRaw<int32_t>(source)));
            return;
        case rtl::ftTime:
            if (toNative)
                Store<int32_t>(target, TimeToMSecs(LoadRaw<double>(source)));
            else
                Store<double>(target, MSecsToTime(LoadRaw<int32_t>(source)));
            return;
        case rtl::ftTimeStamp:
            if (toNative) {
                const TVRDDateTimeStamp stamp =
                    DateTimeToStamp(SQLTimeStampToDateTime(*static_cast<const TSQLTimeStamp*>(source)));
                Store<int32_t>(target, stamp.Day);
                Store<int32_t>(static_cast<uint8_t*>(target) + 4, stamp.MSecs);
            } else {
                const auto* p = static_cast<const uint8_t*>(source);
                const TVRDDateTimeStamp stamp{LoadRaw<int32_t>(p), LoadRaw<int32_t>(p + 4)};
                *static_cast<TSQLTimeStamp*>(target) = DateTimeToSQLTimeStamp(StampToDateTime(stamp));
            }
            return;
        case rtl::ftWideString:
            if (toNative) {
                const std::u16string& text = *static_cast<const std::u16string*>(source);
                // The target needs Size + 1 units. With Size 4 and a 5-unit text whose fourth unit
                // is a high surrogate, n goes from 4 to 3, so no half of a pair is stored.
                size_t n = std::min(text.size(), static_cast<size_t>(std::max(field.Size(), 0)));
                // A longer text is cut to Size units; a pair that the cut
                // would split goes whole.
                if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
                std::memcpy(target, text.data(), n * 2);
                Store<char16_t>(static_cast<uint8_t*>(target) + n * 2, 0);
            } else {
                // Stops at the terminator or after Size units, so a native text that fills its
                // buffer is read correctly without one.
                static_cast<std::u16string*>(target)->assign(static_cast<const char16_t*>(source),
                                                             NativeTextLength(source, field.Size()));
            }
            return;
        default:
            TDataSet::DataConvert(field, source, target, toNative);
            return;
    }
}

// ---------------------------------------------------------------- editing

void TVRDDataSet::InternalInsert() {
    // Returns without an error on a read-only dataset; it is InternalPost that refuses to write.
    if (readOnly_) return;
    if (cursor_ != nullptr) cursor_->BeginInsert();
}

void TVRDDataSet::InternalEdit() {
    if (readOnly_) return;
    CheckNotNil(cursor_, TVRDNilGuard::InternalEditCursor);
    uint8_t* active = ActiveBuffer();
    CheckNotNil(active, TVRDNilGuard::InternalEditBuffer);
    // The edit locks the record shown, wherever the cursor went meanwhile.
    UpdateCursorPos();
    // Drops the copy of an earlier edit, which would otherwise leak when the new one is set.
    FreeOldValueBuffer();
    uint8_t* old = cursor_->AllocRecordBuffer();
    // A copy of the record as it was before any change. InternalPost hands it to the cursor as
    // OldBuffer.
    std::memcpy(old, active, static_cast<size_t>(cursor_->RecordDataSize + kBookmarkSize));
    SetOldValueBuffer(old);
    try {
        cursor_->CurrentBuffer = active;
        cursor_->EditRecord();
        // The cursor reports failure through LastErrorCode. Turning it into an exception inside
        // the try lets a refused lock take the same cleanup as a thrown error.
        CheckEngineError(cursor_->LastErrorCode, cursor_->LastErrorText);
    } catch (...) {
        FreeOldValueBuffer();
        throw;
    }
}

void TVRDDataSet::InternalCancel() {
    CheckNotNil(cursor_, TVRDNilGuard::InternalCancel);
    // Freed before the cursor is asked to cancel, so the old copy is gone even if the cancel
    // reports an error.
    FreeOldValueBuffer();
    cursor_->CurrentBuffer = GetActiveRecordBuffer();
    cursor_->CancelRecord(State() == dsInsert);
    CheckEngineError(cursor_->LastErrorCode, cursor_->LastErrorText);
}

void TVRDDataSet::InternalPost() {
    TDataSet::InternalPost();
    if (!Active()) throw EVRDException(10029, "Dataset is not opened");
    const TDataSetState state = State();
    if (state != dsInsert && state != dsEdit) throw EVRDException(10030, "Dataset is not in insert or edit mode");
    if (readOnly_) throw EVRDException(10032, "Dataset is in read only mode");
    CheckNotNil(cursor_, TVRDNilGuard::InternalPost);
    cursor_->CurrentBuffer = GetActiveRecordBuffer();
    // Only an edit has old values; an insert leaves OldBuffer as it is.
    if (state == dsEdit) cursor_->OldBuffer = OldValueBuffer();
    cursor_->PostRecord(state == dsInsert);
    // The old copy goes only after a successful post. On an error it stays, along with the
    // cursor's pointer to it, so the edit can be corrected and posted again. The error is raised
    // last, once this is settled.
    if (state == dsEdit && cursor_->LastErrorCode == 0) {
        cursor_->OldBuffer = nullptr;
        FreeOldValueBuffer();
    }
    CheckEngineError(cursor_->LastErrorCode, cursor_->LastErrorText);
}

void TVRDDataSet::InternalAddRecord(uint8_t* buffer, bool append) {
    if (!Active()) throw EVRDException(10075, "Dataset is not opened");
    if (State() != dsInsert) throw EVRDException(10076, "Dataset is not in insert or edit mode");
    if (readOnly_) throw EVRDException(10077, "Dataset is in read only mode");
    CheckNotNil(cursor_, TVRDNilGuard::InternalAddRecord);
    // Posts the caller's buffer instead of the active record; the true below marks it as an
    // insert, so no old values are involved.
    cursor_->CurrentBuffer = buffer;
    cursor_->PostRecord(true);
    CheckEngineError(cursor_->LastErrorCode, cursor_->LastErrorText);
}

void TVRDDataSet::InternalDelete() {
    if (!Active()) throw EVRDException(10068, "Dataset is not opened");
    if (readOnly_) throw EVRDException(10069, "Dataset is in read only mode");
    CheckNotNil(cursor_, TVRDNilGuard::InternalDeleteCursor);
    uint8_t* active = ActiveBuffer();
    CheckNotNil(active, TVRDNilGuard::InternalDeleteBuffer);
    // DeleteRecord takes no argument: the record to delete is the one in CurrentBuffer, so this
    // must be set first.
    cursor_->CurrentBuffer = active;
    cursor_->DeleteRecord();
    CheckEngineError(cursor_->LastErrorCode, cursor_->LastErrorText);
}

}  // namespace vrd
