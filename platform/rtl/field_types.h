#pragma once
// The dataset framework's field types. Their ordinals are part of the
// engine's type catalogue and of what it tells the dataset layer, so the
// order below never changes.

#include <cstdint>

namespace vrd::rtl {

enum TFieldType : uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
};

constexpr int kFieldTypeCount = ftFMTBcd + 1;

// The identifier of a field type ("ftTimeStamp"); "" for an ordinal beyond
// the last.
const char* FieldTypeName(TFieldType type);

}  // namespace vrd::rtl
