/*
 * Finds a field type's identifier by using its ordinal as an index into a constant table, so the
 * names must stand in the order of the enumerators.
 */
#include "platform/rtl/field_types.h"

namespace vrd::rtl {

const char* FieldTypeName(TFieldType type) {
    // A surplus name does not compile, but a missing one leaves a null pointer in the last slot.
    static const char* const kNames[kFieldTypeCount] = {
        "ftUnknown",     "ftString",    "ftSmallint",  "ftInteger",    "ftWord",     "ftBoolean",    "ftFloat",
        "ftCurrency",    "ftBCD",       "ftDate",      "ftTime",       "ftDateTime", "ftBytes",      "ftVarBytes",
        "ftAutoInc",     "ftBlob",      "ftMemo",      "ftGraphic",    "ftFmtMemo",  "ftParadoxOle", "ftDBaseOle",
        "ftTypedBinary", "ftCursor",    "ftFixedChar", "ftWideString", "ftLargeint", "ftADT",        "ftArray",
        "ftReference",   "ftDataSet",   "ftOraBlob",   "ftOraClob",    "ftVariant",  "ftInterface",  "ftIDispatch",
        "ftGuid",        "ftTimeStamp", "ftFMTBcd",
    };
    return type < kFieldTypeCount ? kNames[type] : "";
}

}  // namespace vrd::rtl
