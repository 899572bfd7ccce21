/*
 * Moves field values between the typed accessors and the native bytes of a record. A read takes
 * the bytes straight from the record buffer or asks the dataset for a copy, with a null pointer
 * standing for a null value; it then decodes them by field type. A write converts the value,
 * builds a native image of the field's full size and hands it to SetData, which checks the
 * read-only flag before the dataset gets it. Dates and wide texts are translated by DataConvert in
 * both directions. Blobs bypass the native image and go through streams.
 */
#include "platform/data/field.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/number_text.h"

namespace vrd::data {

using namespace rtl;

namespace {

// The bytes are copied out because p carries no promise of alignment for T; reading through a cast
// pointer would be undefined.
template <typename T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

bool IsTextType(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftGuid; }

bool IsIntegerType(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint;
}

bool IsFloatType(TFieldType t) { return t == ftFloat || t == ftCurrency || t == ftBCD; }

// The stored native form of an integer field type, widened.
int64_t LoadInteger(TFieldType t, const uint8_t* p) {
    switch (t) {
        case ftSmallint: return Load<int16_t>(p);
        case ftWord: return Load<uint16_t>(p);
        case ftLargeint: return Load<int64_t>(p);
        default: return Load<int32_t>(p);
    }
}

bool IsDateType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp; }

// A date-time split into the stamp's day number and milliseconds since
// midnight (the time of a date before 30 December 1899 counts from its
// midnight as well).
void SplitDateTime(TDateTime v, int32_t& day, int32_t& msecs) {
    // NaN, infinities and values out of range are refused first, since converting them to a 32-bit
    // day number below would be undefined or meaningless.
    if (!std::isfinite(v) || std::fabs(v) > 2958466.0) throw EInvalidOp();
    // Truncation goes toward zero and the fraction loses its sign: -1.25 gives whole -1 and a time
    // of 0.25, six in the morning of the day before day zero.
    const double whole = std::trunc(v);
    double ms = std::nearbyint(std::fabs(v - whole) * MSecsPerDay);
    day = static_cast<int32_t>(whole) + DateDelta;
    // Rounding to milliseconds can reach a full day. The time of 1.9999999999 rounds to
    // MSecsPerDay, so it becomes midnight of the following day instead of an impossible time.
    if (ms >= MSecsPerDay) {
        ms -= MSecsPerDay;
        day += v < 0 ? -1 : 1;
    }
    msecs = static_cast<int32_t>(ms);
}

// Undoes the split: the time moves away from zero on dates before day zero, so day -1 with six
// hours becomes -1.25, not -0.75.
TDateTime JoinDateTime(int32_t day, int32_t msecs) {
    const double date = static_cast<double>(day) - DateDelta;
    const double time = static_cast<double>(msecs) / MSecsPerDay;
    return date < 0 ? date - time : date + time;
}

}  // namespace

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
    TSQLTimeStamp s;
    uint16_t y = 0, msec = 0;
    DecodeDateTime(value, y, s.Month, s.Day, s.Hour, s.Minute, s.Second, msec);
    s.Year = static_cast<int16_t>(y);
    s.Fractions = msec;
    return s;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& s) {
    // A default-constructed stamp stands for the zero date-time and must be caught before the year
    // check, which refuses any year below 1.
    if (s == TSQLTimeStamp{}) return 0;
    // Fractions count milliseconds here, so 999 is the largest. The check also keeps a negative
    // year from wrapping round in the unsigned cast below.
    if (s.Year < 1 || s.Fractions >= 1000) throw EConvertError(kDateEncodeError);
    return EncodeDateTime(static_cast<uint16_t>(s.Year), s.Month, s.Day, s.Hour, s.Minute, s.Second,
                          static_cast<uint16_t>(s.Fractions));
}

bool IsBlobFieldType(TFieldType type) {
    switch (type) {
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFmtMemo:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary:
        case ftOraBlob:
        case ftOraClob: return true;
        default: return false;
    }
}

// The size of a field's native form in bytes. Texts have room for a terminator and variable bytes
// for a two-byte length: with size 10, ftString takes 11, ftWideString 22, ftBytes 10 and
// ftVarBytes 12. Types kept outside the record, such as blobs, give 0.
int32_t FieldDataSize(TFieldType type, int32_t size) {
    switch (type) {
        case ftString:
        case ftFixedChar:
        case ftGuid: return size + 1;
        case ftWideString: return (size + 1) * 2;
        case ftSmallint:
        case ftWord:
        case ftBoolean: return 2;
        case ftInteger:
        case ftAutoInc:
        case ftDate:
        case ftTime: return 4;
        case ftLargeint:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftDateTime:
        case ftTimeStamp: return 8;
        case ftBytes: return size;
        case ftVarBytes: return size + 2;
        default: return 0;
    }
}

// ---- the framework's native conversions

void TDataSet::DataConvert(TField& field, const void* source, void* target, bool toNative) {
    const auto* src = static_cast<const uint8_t*>(source);
    auto* dst = static_cast<uint8_t*>(target);
    // The type decides what source and target point to on the application's side: a double for
    // dates and times, a TSQLTimeStamp for ftTimeStamp, a std::u16string object for ftWideString.
    // The native side is always raw bytes. A caller that passes the wrong kind of pointer has its
    // memory misread.
    switch (field.DataType()) {
        case ftDate:
            if (toNative) {
                const double v = Load<double>(src);
                if (!std::isfinite(v) || std::fabs(v) > 2958466.0) throw EInvalidOp();
                Store<int32_t>(dst, static_cast<int32_t>(std::trunc(v)) + DateDelta);
            } else {
                Store<double>(dst, static_cast<double>(Load<int32_t>(src)) - DateDelta);
            }
            return;
        case ftTime:
            if (toNative) {
                int32_t day = 0, ms = 0;
                // The day part is dropped, so a full date-time written to a time field keeps its
                // time of day alone.
                SplitDateTime(Load<double>(src), day, ms);
                Store<int32_t>(dst, ms);
            } else {
                Store<double>(dst, static_cast<double>(Load<int32_t>(src)) / MSecsPerDay);
            }
            return;
        case ftDateTime:
            if (toNative)
                Store<double>(dst, (Load<double>(src) + DateDelta) * MSecsPerDay);
            else
                Store<double>(dst, Load<double>(src) / MSecsPerDay - DateDelta);
            return;
        case ftTimeStamp:
            if (toNative) {
                int32_t day = 0, ms = 0;
                // The stamp is first turned into a date-time, which validates it, and then stored
                // as two 32-bit numbers: the day, and the milliseconds since midnight four bytes
                // further on.
                SplitDateTime(SQLTimeStampToDateTime(*static_cast<const TSQLTimeStamp*>(source)), day, ms);
                Store<int32_t>(dst, day);
                Store<int32_t>(dst + 4, ms);
            } else {
                *static_cast<TSQLTimeStamp*>(target) =
                    DateTimeToSQLTimeStamp(JoinDateTime(Load<int32_t>(src), Load<int32_t>(src + 4)));
            }
            return;
        case ftWideString:
            if (toNative) {
                const std::u16string& text = *static_cast<const std::u16string*>(source);
                size_t n = std::min(text.size(), static_cast<size_t>(std::max(field.Size(), 0)));
                // A longer text is cut; never between the halves of a pair.
                if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
                std::memcpy(dst, text.data(), n * 2);
                // The text ends with a zero unit even when it fills the field, which is why the
                // native size counts one unit more than the field's size.
                std::memset(dst + n * 2, 0, 2);
            } else {
                std::u16string& text = *static_cast<std::u16string*>(target);
                text.clear();
                // The loop stops at the terminator or after size + 1 units, so native bytes
                // without a terminator are not read past their end.
                for (int32_t i = 0; i < field.Size() + 1; ++i) {
                    const auto unit = Load<char16_t>(src + 2 * i);
                    if (unit == 0) break;
                    text += unit;
                }
            }
            return;
        // For the other types both forms are the same bytes, so a plain copy of the native size is
        // enough.
        default: std::memcpy(dst, src, static_cast<size_t>(field.DataSize())); return;
    }
}

// ---- TField

TField::TField(TDataSet& dataSet, std::string fieldName, TFieldType dataType, int32_t size, TFieldKind kind)
    : dataSet_(dataSet), fieldName_(std::move(fieldName)), dataType_(dataType), size_(size), kind_(kind) {
    // A GUID field declared without a size gets 38 characters, for which FieldDataSize reserves 39
    // bytes.
    if (dataType == ftGuid && size_ == 0) size_ = 38;
}

// Finds the position by identity rather than by name; a field that is not in the dataset's list
// gives -1.
int TField::Index() const {
    for (int i = 0; i < dataSet_.FieldCount(); ++i)
        if (&dataSet_.Fields(i) == this) return i;
    return -1;
}

void TField::SetSize(int32_t size) {
    dataSet_.CheckInactive();
    size_ = size;
}

// Null means either that there is no active record or that the field's bit in the null byte is
// set. The pointer leads into the record buffer itself, so it must be used before that buffer
// changes or is reused.
const uint8_t* TField::DirectNative() const {
    const uint8_t* record = dataSet_.ActiveRecordBuffer();
    if (record == nullptr || (record[directNullByte_] & directNullMask_) != 0) return nullptr;
    return record + directOffset_;
}

bool TField::GetData(void* buffer) const {
    if (IsDirect()) {
        const uint8_t* p = DirectNative();
        if (p == nullptr) return false;
        // A null buffer asks just whether the field has a value; the result is the same without a
        // copy.
        if (buffer != nullptr) std::memcpy(buffer, p, static_cast<size_t>(DataSize()));
        return true;
    }
    // While OnValidate runs, the field answers with the value about to be stored, so the handler
    // can inspect it with the ordinary accessors. A null validateBuffer_ means that the new value
    // is null.
    if (validating_) {
        if (validateBuffer_ == nullptr) return false;
        if (buffer != nullptr) std::memcpy(buffer, validateBuffer_, static_cast<size_t>(DataSize()));
        return true;
    }
    return dataSet_.GetFieldData(const_cast<TField&>(*this), buffer);
}

void TField::SetData(const void* buffer) {
    CheckWritable();
    dataSet_.SetFieldData(*this, buffer);
}

void TField::Validate(const void* buffer) {
    if (!OnValidate) return;
    validating_ = true;
    validateBuffer_ = buffer;
    try {
        OnValidate(*this);
    } catch (...) {
        // A handler refuses a value by throwing. The validation state has to be reset on that path
        // too, or later reads would take the refused value through a pointer that may be dead.
        validating_ = false;
        validateBuffer_ = nullptr;
        throw;
    }
    validating_ = false;
    validateBuffer_ = nullptr;
}

void TField::Change() {
    if (OnChange) OnChange(*this);
}

void TField::CheckWritable() const {
    // Tests the field's read-only flag and not whether the dataset is being edited. Key, filter
    // and calculation states may write a read-only field, because they fill it for their own
    // purposes; dsEdit and dsInsert may not.
    const TDataSetState s = dataSet_.State();
    if (readOnly_ && s != dsSetKey && s != dsCalcFields && s != dsFilter && s != dsInternalCalc)
        DatabaseErrorFmt("Field '%s' cannot be modified", {DisplayName()});
}

void TField::AccessError(const char* typeName) const {
    DatabaseErrorFmt("Cannot access field '%s' as type %s", {DisplayName(), typeName});
}

const uint8_t* TField::ReadNative(NativeBuffer& buffer) const {
    // A direct read needs no copy: the record buffer holds exactly the
    // native form (a text's terminator included), and every reader stops
    // within its size.
    if (IsDirect()) return DirectNative();
    // Zeroed (two bytes past the native size too): a text is read up to its
    // terminator. Every type but a long text or bytes fits on the stack, so
    // a read of a row's columns allocates nothing.
    const size_t size = static_cast<size_t>(DataSize()) + 2;
    uint8_t* p = buffer.local.data();
    if (size > buffer.local.size()) {
        buffer.large.assign(size, 0);
        p = buffer.large.data();
    } else {
        std::memset(p, 0, size);
    }
    // The result may point into the caller's buffer, which must therefore outlive every use of it.
    return GetData(p) ? p : nullptr;
}

std::string TField::ReadBlob() const {
    std::unique_ptr<TStream> stream = dataSet_.CreateBlobStream(const_cast<TField&>(*this), bmRead);
    // A negative size counts as empty, and the text is cut afterwards to what was really read, so
    // a short read leaves no trailing zeros.
    std::string bytes(static_cast<size_t>(std::max<int64_t>(stream->GetSize(), 0)), '\0');
    stream->SetPosition(0);
    const int64_t n = bytes.empty() ? 0 : stream->Read(bytes.data(), static_cast<int64_t>(bytes.size()));
    bytes.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
    return bytes;
}

void TField::WriteBlob(std::string_view bytes) {
    // Blobs do not pass through SetData, so the read-only check is made here, before a stream is
    // opened for writing.
    CheckWritable();
    std::unique_ptr<TStream> stream = dataSet_.CreateBlobStream(*this, bmWrite);
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::string TField::BlobBytes() const {
    return IsNull() ? std::string() : ReadBlob();
}

rtl::TVariant TField::Value() const {
    // Blobs are handled first because they have no native form in a buffer. The null test comes
    // before ReadBlob, so that a null and an empty blob stay apart.
    if (IsBlob()) {
        if (IsNull()) return TVariant::Null();
        return wideText_ ? TVariant::OleStr(Utf16BytesToWide(ReadBlob())) : TVariant::String(ReadBlob());
    }
    NativeBuffer buffer;
    const uint8_t* p = ReadNative(buffer);
    if (p == nullptr) return TVariant::Null();
    switch (dataType_) {
        case ftString:
        case ftFixedChar:
        case ftGuid: {
            const auto* text = reinterpret_cast<const char*>(p);
            // The length stops at the field's size even if no terminator is found, so a text that
            // fills the field is still read correctly.
            return TVariant::String(std::string(text, strnlen(text, static_cast<size_t>(std::max(size_, 0)))));
        }
        case ftWideString: {
            std::u16string text;
            dataSet_.DataConvert(const_cast<TField&>(*this), p, &text, false);
            return TVariant::OleStr(std::move(text));
        }
        case ftSmallint: return TVariant::SmallInt(Load<int16_t>(p));
        case ftWord: return TVariant::Word(Load<uint16_t>(p));
        case ftInteger:
        case ftAutoInc: return TVariant::Integer(Load<int32_t>(p));
        case ftLargeint: return TVariant::Int64(Load<int64_t>(p));
        // Any nonzero value is true; SetValue stores true as -1.
        case ftBoolean: return TVariant::Boolean(Load<int16_t>(p) != 0);
        case ftFloat:
        case ftBCD: return TVariant::Double(Load<double>(p));
        case ftCurrency: return TVariant::Currency(Load<double>(p));
        case ftDate:
        case ftTime:
        case ftDateTime: {
            double v = 0;
            dataSet_.DataConvert(const_cast<TField&>(*this), p, &v, false);
            return TVariant::Date(v);
        }
        case ftTimeStamp: {
            TSQLTimeStamp s;
            dataSet_.DataConvert(const_cast<TField&>(*this), p, &s, false);
            return TVariant::Date(SQLTimeStampToDateTime(s));
        }
        case ftBytes: return TVariant::Bytes(std::vector<uint8_t>(p, p + size_));
        case ftVarBytes: {
            // The stored length is capped at the field's size: a length of 20 in a field of size
            // 10 yields ten bytes and does not run past the buffer.
            const uint16_t n = std::min<uint16_t>(Load<uint16_t>(p), static_cast<uint16_t>(size_));
            return TVariant::Bytes(std::vector<uint8_t>(p + 2, p + 2 + n));
        }
        default: AccessError("Variant");
    }
}

std::string TField::AsString() const {
    // A text reads straight from its native form, as through its variant,
    // without a variant's copy of it.
    if (dataType_ == ftString || dataType_ == ftFixedChar || dataType_ == ftGuid) {
        const auto text = [this](const uint8_t* p) {
            if (p == nullptr) return std::string();
            const auto* chars = reinterpret_cast<const char*>(p);
            return std::string(chars, strnlen(chars, static_cast<size_t>(std::max(size_, 0))));
        };
        if (IsDirect()) return text(DirectNative());
        NativeBuffer buffer;
        return text(ReadNative(buffer));
    }
    const TVariant v = Value();
    if (v.IsEmptyOrNull()) return std::string();
    switch (dataType_) {
        case ftDate: return DateToStr(v.AsDouble());
        case ftTime: return TimeToStr(v.AsDouble());
        // The bytes become characters one for one, without hexadecimal or any other encoding.
        case ftBytes:
        case ftVarBytes: return std::string(v.AsBytes().begin(), v.AsBytes().end());
        case ftCurrency: return FloatToStr(v.AsDouble());
        default: return VarToStr(v);
    }
}

int64_t TField::AsLargeInt() const {
    // An integer reads straight from its native form, as through its
    // variant, without making one.
    switch (dataType_) {
        case ftSmallint:
        case ftWord:
        case ftInteger:
        case ftAutoInc:
        case ftLargeint: {
            if (IsDirect()) {
                const uint8_t* p = DirectNative();
                return p == nullptr ? 0 : LoadInteger(dataType_, p);
            }
            NativeBuffer buffer;
            const uint8_t* p = ReadNative(buffer);
            return p == nullptr ? 0 : LoadInteger(dataType_, p);
        }
        default: break;
    }
    const TVariant v = Value();
    // A null reads as 0, as on the direct path above, so callers that must tell null from zero
    // have to ask IsNull.
    if (v.IsEmptyOrNull()) return 0;
    // A variant holding text, such as that of a string or memo field, is parsed as an integer.
    if (v.VarType() == varString) return StrToInt64(v.AsString());
    return VarToInt64(v);
}

int32_t TField::AsInteger() const {
    const int64_t v = AsLargeInt();
    // A value that does not fit is refused rather than truncated: 3000000000 in an ftLargeint
    // field raises a range error.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw ERangeError();
    return static_cast<int32_t>(v);
}

double TField::AsFloat() const {
    // A number reads as its value's double straight from the native form,
    // as through its variant, without making one.
    switch (dataType_) {
        case ftSmallint:
        case ftWord:
        case ftInteger:
        case ftAutoInc:
        case ftLargeint:
        case ftFloat:
        case ftBCD:
        case ftCurrency: {
            const auto number = [this](const uint8_t* p) {
                if (p == nullptr) return 0.0;
                if (IsFloatType(dataType_)) return Load<double>(p);
                // Large 64-bit integers may lose their last digits here, as a double holds
                // integers exactly up to 2^53.
                return static_cast<double>(LoadInteger(dataType_, p));
            };
            if (IsDirect()) return number(DirectNative());
            NativeBuffer buffer;
            return number(ReadNative(buffer));
        }
        default: break;
    }
    const TVariant v = Value();
    if (v.IsEmptyOrNull()) return 0;
    if (v.VarType() == varString) return static_cast<double>(StrToFloat(v.AsString()));
    return VarToDouble(v);
}

bool TField::AsBoolean() const {
    const TVariant v = Value();
    return v.IsEmptyOrNull() ? false : VarToBoolean(v);
}

TDateTime TField::AsDateTime() const {
    const TVariant v = Value();
    if (v.IsEmptyOrNull()) return 0;
    if (v.VarType() == varString) return StrToDateTime(v.AsString());
    return VarToDateTime(v);
}

std::u16string TField::AsWideString() const {
    const TVariant v = Value();
    if (v.VarType() == varOleStr) return v.AsOleStr();
    return AnsiToWide(AsString());
}

rtl::TVariant TField::OldValue() const {
    // The guard lives until the value has been built, so the whole read takes place in the
    // old-value state.
    const TDataSet::ScopedState old(dataSet_, dsOldValue);
    return Value();
}

// ---- writing

void TField::CheckRange(double v) const {
    double low = MinValue, high = MaxValue;
    // Both limits at 0 mean that none are set, so a range of exactly 0 to 0 cannot be asked for. A
    // field with limits of its own is held to those instead of the type's range.
    if (low == 0 && high == 0) {
        // Without limits of its own a field keeps to its type's range.
        switch (dataType_) {
            case ftSmallint: low = -32768, high = 32767; break;
            case ftWord: low = 0, high = 65535; break;
            case ftInteger:
            case ftAutoInc: low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max(); break;
            default: return;
        }
    }
    if (v < low || v > high)
        DatabaseErrorFmt("%s is not a valid value for field '%s'. The allowed range is %s to %s",
                         {FloatToStr(v), DisplayName(), FloatToStr(low), FloatToStr(high)});
}

void TField::WriteInteger(int64_t v) {
    // The check comes before the narrowing casts. Without limits, 70000 for an ftWord field is
    // refused here; the cast alone would turn it into 4464.
    CheckRange(static_cast<double>(v));
    // Every integer type's data fits in eight bytes.
    std::array<uint8_t, 8> b{};
    switch (dataType_) {
        case ftSmallint: Store<int16_t>(b.data(), static_cast<int16_t>(v)); break;
        case ftWord: Store<uint16_t>(b.data(), static_cast<uint16_t>(v)); break;
        case ftInteger:
        case ftAutoInc: Store<int32_t>(b.data(), static_cast<int32_t>(v)); break;
        default: Store<int64_t>(b.data(), v); break;
    }
    SetData(b.data());
}

void TField::WriteNumber(double v) {
    CheckRange(v);
    std::array<uint8_t, 8> b{};
    Store<double>(b.data(), v);
    SetData(b.data());
}

void TField::WriteText(std::string_view v) {
    const auto size = static_cast<size_t>(DataSize());
    // A text that is too long is cut without an error: "abcdefg" in a field of size 5 is stored as
    // "abcde" and a terminator.
    const size_t n = std::min(v.size(), static_cast<size_t>(std::max(size_, 0)));
    // A short text is put together on the stack: a row of an INSERT
    // writes several of them.
    std::array<uint8_t, 256> local;
    std::vector<uint8_t> large;
    uint8_t* b = local.data();
    if (size > local.size()) {
        large.resize(size);
        b = large.data();
    }
    // The local array starts uninitialized. Zeroing the whole native size supplies the terminator
    // and keeps leftover stack bytes out of the record.
    std::memset(b, 0, size);
    if (n > 0) std::memcpy(b, v.data(), n);
    SetData(b);
}

void TField::WriteDateTime(TDateTime v) {
    std::vector<uint8_t> b(static_cast<size_t>(DataSize()), 0);
    // DataConvert expects a stamp object for ftTimeStamp and a plain double for the other date
    // types, so the source must be chosen here.
    if (dataType_ == ftTimeStamp) {
        const TSQLTimeStamp s = DateTimeToSQLTimeStamp(v);
        dataSet_.DataConvert(*this, &s, b.data(), true);
    } else {
        dataSet_.DataConvert(*this, &v, b.data(), true);
    }
    SetData(b.data());
}

void TField::SetValue(const rtl::TVariant& value) {
    // Null is settled first, so each branch below has a real value to convert. The branches then
    // go by the field's type, with blobs ahead of the rest because they are written to a stream.
    if (value.IsEmptyOrNull()) {
        Clear();
        return;
    }
    const bool text = value.VarType() == varString;
    if (IsBlob()) {
        if (value.VarType() == (varArray | varByte)) {
            const std::vector<uint8_t>& bytes = value.AsBytes();
            WriteBlob(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } else if (wideText_) {
            WriteBlob(WideToUtf16Bytes(VarToWideStr(value)));
        } else {
            WriteBlob(VarToStr(value));
        }
    } else if (IsTextType(dataType_)) {
        WriteText(VarToStr(value));
    } else if (dataType_ == ftWideString) {
        const std::u16string w = VarToWideStr(value);
        std::vector<uint8_t> b(static_cast<size_t>(DataSize()), 0);
        dataSet_.DataConvert(*this, &w, b.data(), true);
        SetData(b.data());
    } else if (IsIntegerType(dataType_)) {
        // A real beyond the field's range is refused as such, before it
        // is made an integer.
        const TVarType kind = value.VarType();
        if (kind == varSingle || kind == varDouble || kind == varCurrency) CheckRange(VarToDouble(value));
        WriteInteger(text ? StrToInt64(value.AsString()) : VarToInt64(value));
    } else if (IsFloatType(dataType_)) {
        WriteNumber(text ? static_cast<double>(StrToFloat(value.AsString())) : VarToDouble(value));
    } else if (dataType_ == ftBoolean) {
        std::vector<uint8_t> b(2, 0);
        Store<int16_t>(b.data(), VarToBoolean(value) ? -1 : 0);
        SetData(b.data());
    } else if (IsDateType(dataType_)) {
        TDateTime d = 0;
        // A text is parsed by the field's own kind, so a date field reads a date and a time field
        // a time; other variants are converted directly.
        if (!text)
            d = VarToDateTime(value);
        else if (dataType_ == ftDate)
            d = StrToDate(value.AsString());
        else if (dataType_ == ftTime)
            d = StrToTime(value.AsString());
        else
            d = StrToDateTime(value.AsString());
        WriteDateTime(d);
    } else if (dataType_ == ftBytes || dataType_ == ftVarBytes) {
        const std::vector<uint8_t> bytes = VarToBytes(value);
        // Unlike a text, a byte array that is too long is not cut but handed to the dataset to
        // refuse. The copy below needs n to be within the field's size, since b has no room for
        // more.
        if (bytes.size() > static_cast<size_t>(std::max(size_, 0))) dataSet_.RefuseLongValue(*this);
        const size_t n = bytes.size();
        std::vector<uint8_t> b(static_cast<size_t>(DataSize()), 0);
        // Variable bytes carry their length in front: three bytes in a field of size 10 are stored
        // as the number 3, the data from offset 2, and zeros up to twelve bytes.
        const size_t at = dataType_ == ftVarBytes ? 2 : 0;
        if (at != 0) Store<uint16_t>(b.data(), static_cast<uint16_t>(n));
        if (n > 0) std::memcpy(b.data() + at, bytes.data(), n);  // an empty array has no data pointer
        SetData(b.data());
    } else {
        AccessError(VarTypeName(value.VarType()).c_str());
    }
}

void TField::SetAsString(const std::string& v) {
    // An empty text empties a field that holds no text.
    if (v.empty() && !IsTextType(dataType_) && dataType_ != ftWideString && !IsBlob()) {
        Clear();
        return;
    }
    // A text into a text field is written as it is, as SetValue would.
    if (IsTextType(dataType_) && !IsBlob()) {
        WriteText(v);
        return;
    }
    // SetValue parses the text by field type, so "12" becomes a number in an integer field and is
    // range-checked like any other.
    SetValue(TVariant::String(v));
}

void TField::SetAsLargeInt(int64_t v) {
    // An integer into an integer field needs no conversion through a
    // variant (SetValue would write the same).
    if (IsIntegerType(dataType_) && !IsBlob()) {
        WriteInteger(v);
        return;
    }
    SetValue(TVariant::Int64(v));
}
// This and the setters below wrap the value in a variant and leave conversion to SetValue, so a
// real given to an integer field is range-checked before it is made an integer.
void TField::SetAsFloat(double v) { SetValue(TVariant::Double(v)); }
void TField::SetAsBoolean(bool v) { SetValue(TVariant::Boolean(v)); }
void TField::SetAsDateTime(TDateTime v) { SetValue(TVariant::Date(v)); }
void TField::SetAsWideString(const std::u16string& v) { SetValue(TVariant::OleStr(v)); }

}  // namespace vrd::data
