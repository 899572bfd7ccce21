#pragma once
// TField: one column of a dataset's current record.
//
// A field holds no value. Reading asks the dataset for the field's native
// buffer (TDataSet::GetFieldData, which reads the record buffer of the
// dataset's present state), writing hands it a native buffer
// (TDataSet::SetFieldData). The native forms, by field type:
//
//   type                          native buffer (DataSize bytes)
//   ftString, ftFixedChar, ftGuid Size + 1 bytes: Windows-1252 text, zero-terminated
//   ftWideString                  Size + 1 UTF-16 units, zero-terminated
//   ftSmallint / ftWord           int16 / uint16
//   ftInteger, ftAutoInc          int32
//   ftLargeint                    int64
//   ftBoolean                     int16: 0 False, anything else True (written -1)
//   ftFloat, ftCurrency, ftBCD    double
//   ftDate                        int32 day number: whole days of the date + 693,594
//   ftTime                        int32 milliseconds since midnight
//   ftDateTime                    double: milliseconds since day 1, (value + 693,594) x 86,400,000
//   ftTimeStamp                   int32 day number, then int32 milliseconds since midnight
//   ftBytes                       Size bytes
//   ftVarBytes                    uint16 length, then Size bytes
//   BLOB types                    none: the value passes through CreateBlobStream
//
// A BLOB field marked WideText holds UTF-16 text (two bytes a unit, low byte
// first, no terminator): its Value is wide text, and text written to it is
// stored in that form. Its bytes as they are stay reachable through
// BlobBytes and SetBlobBytes.
//
// A bytes field refuses a value longer than its Size (the dataset's
// RefuseLongValue) instead of cutting it.
//
// The field form of dates, times, date-times and time stamps is a TDateTime
// (for ftTimeStamp a TSQLTimeStamp), of wide strings a std::u16string;
// TDataSet::DataConvert turns the one into the other. Multi-byte values are
// read and written with memcpy, at any offset.
//
// Kinds: data fields are columns of the table (FieldNo from 1);
// calculated, lookup and internal-calculated fields live in the dataset's
// calculated-field area (Offset within it) and are set while the dataset
// calculates a record.
//
// Reading a null field gives 0, '' or False through the typed getters and
// Null through Value.
//
// Direct reads: a dataset whose record buffers hold a data field's native
// form as it is, at a fixed offset, with a null flag bit at a fixed place,
// says so when it binds the field (TDataSet::SetDirectRead). The field then
// reads its value and null-ness straight from the record buffer of the
// dataset's present state (ActiveRecordBuffer), as GetFieldData would have
// copied it, without the call and the copy; the dataset takes it back
// whenever its layout may change.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/dataset_types.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/field_types.h"
#include "platform/rtl/variant.h"

namespace vrd::data {

class TDataSet;

// The framework's time-stamp record (the field form of ftTimeStamp).
struct TSQLTimeStamp {
    int16_t Year = 0;
    uint16_t Month = 0;
    uint16_t Day = 0;
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint32_t Fractions = 0;  // milliseconds
    friend bool operator==(const TSQLTimeStamp&, const TSQLTimeStamp&) = default;
};

TSQLTimeStamp DateTimeToSQLTimeStamp(rtl::TDateTime value);
rtl::TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& stamp);

// The native buffer size of a field of that type and size (0 for BLOBs).
int32_t FieldDataSize(rtl::TFieldType type, int32_t size);
bool IsBlobFieldType(rtl::TFieldType type);

class TField {
public:
    using TFieldNotifyEvent = std::function<void(TField& sender)>;

    TField(TDataSet& dataSet, std::string fieldName, rtl::TFieldType dataType, int32_t size, TFieldKind kind);
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    TDataSet& DataSet() const { return dataSet_; }
    const std::string& FieldName() const { return fieldName_; }
    rtl::TFieldType DataType() const { return dataType_; }
    TFieldKind FieldKind() const { return kind_; }
    bool Calculated() const { return kind_ != fkData; }
    bool IsBlob() const { return IsBlobFieldType(dataType_); }
    bool WideText() const { return wideText_; }
    void SetWideText(bool v) { wideText_ = v; }
    // Position in the dataset's field list.
    int Index() const;

    int32_t Size() const { return size_; }
    void SetSize(int32_t size);
    int32_t DataSize() const { return FieldDataSize(dataType_, size_); }
    int32_t FieldNo() const { return fieldNo_; }
    // Offset of the field's slot in the calculated-field area.
    int32_t Offset() const { return offset_; }

    bool Required() const { return required_; }
    void SetRequired(bool v) { required_ = v; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    bool Visible() const { return visible_; }
    void SetVisible(bool v) { visible_ = v; }
    // The label shown for the field; the field name until one is set.
    const std::string& DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
    void SetDisplayLabel(std::string label) { displayLabel_ = std::move(label); }
    const std::string& DisplayName() const { return DisplayLabel(); }

    // Lookup fields: this dataset's KeyFields matched against the lookup
    // dataset's LookupKeyFields give LookupResultField.
    TDataSet* LookupDataSet = nullptr;
    std::string KeyFields;
    std::string LookupKeyFields;
    std::string LookupResultField;

    // Numeric fields: with either one not 0, values outside them are refused.
    double MinValue = 0;
    double MaxValue = 0;

    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;

    // The native buffer; false when the field is null. buffer may be null
    // to ask only for null-ness.
    bool GetData(void* buffer) const;
    // Hands a native buffer (null: make the field null) to the dataset.
    void SetData(const void* buffer);
    // Runs OnValidate for a value about to be written (the dataset calls it
    // from SetFieldData); meanwhile the field reads that value.
    void Validate(const void* buffer);
    // Runs OnChange (the dataset calls it once a value is written).
    void Change();

    bool IsNull() const { return !GetData(nullptr); }
    // Whether the dataset set up a direct read (see the head comment).
    bool ReadsDirectly() const { return directOffset_ >= 0; }
    void Clear() { SetData(nullptr); }

    rtl::TVariant Value() const;
    void SetValue(const rtl::TVariant& value);
    // The value when editing began (Null outside an edit).
    rtl::TVariant OldValue() const;

    std::string AsString() const;
    int32_t AsInteger() const;
    int64_t AsLargeInt() const;
    double AsFloat() const;
    double AsCurrency() const { return AsFloat(); }
    bool AsBoolean() const;
    rtl::TDateTime AsDateTime() const;
    std::u16string AsWideString() const;

    void SetAsString(const std::string& v);
    void SetAsInteger(int32_t v) { SetAsLargeInt(v); }
    void SetAsLargeInt(int64_t v);
    void SetAsFloat(double v);
    void SetAsCurrency(double v) { SetAsFloat(v); }
    void SetAsBoolean(bool v);
    void SetAsDateTime(rtl::TDateTime v);
    void SetAsWideString(const std::u16string& v);

    // Takes the other field's value (null stays null).
    void Assign(const TField& source) { SetValue(source.Value()); }

    // A BLOB field's bytes as stored, whatever they mean ("" when null).
    std::string BlobBytes() const;
    void SetBlobBytes(std::string_view bytes) { WriteBlob(bytes); }

    // Refuses a value outside the field's range (MinValue and MaxValue, or
    // its type's when both are 0).
    void CheckRange(double v) const;

private:
    friend class TDataSet;

    // One read's native buffer: inline up to 256 bytes, else on the heap.
    struct NativeBuffer {
        std::array<uint8_t, 256> local;
        std::vector<uint8_t> large;
    };
    // Reads the native form into buffer; nullptr when the field is null.
    const uint8_t* ReadNative(NativeBuffer& buffer) const;
    std::string ReadBlob() const;
    void WriteBlob(std::string_view bytes);
    void WriteNumber(double v);
    void WriteInteger(int64_t v);
    void WriteText(std::string_view v);
    void WriteDateTime(rtl::TDateTime v);
    void CheckWritable() const;
    [[noreturn]] void AccessError(const char* typeName) const;

    // The native form in the shown record buffer (null when the field is
    // null or there is no buffer); only while IsDirect().
    bool IsDirect() const { return directOffset_ >= 0 && !validating_; }
    const uint8_t* DirectNative() const;

    TDataSet& dataSet_;
    std::string fieldName_;
    rtl::TFieldType dataType_;
    int32_t size_;
    TFieldKind kind_;
    int32_t fieldNo_ = 0;
    int32_t offset_ = 0;
    bool required_ = false;
    bool readOnly_ = false;
    bool visible_ = true;
    bool wideText_ = false;
    std::string displayLabel_;
    // While OnValidate runs: the value being validated.
    bool validating_ = false;
    const void* validateBuffer_ = nullptr;
    // The direct read (see the head comment): the offset of the native form
    // in a record buffer (-1: none), and the byte and bit that are set when
    // the field is null.
    int32_t directOffset_ = -1;
    int32_t directNullByte_ = 0;
    uint8_t directNullMask_ = 0;
};

}  // namespace vrd::data
