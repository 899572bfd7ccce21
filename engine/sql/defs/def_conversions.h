#pragma once
// Conversions between the three forms of a table's definitions:
//
//        framework (data::TFieldDefs, data::TIndexDefs)
//             │   ▲                       what a dataset publishes
//             ▼   │
//        advanced (TVRDAdvFieldDefs, TVRDAdvIndexDefs)
//             │   ▲                       everything, as CREATE/ALTER TABLE fill it
//             ▼   │
//        engine (TVRDFieldDefs, TVRDIndexDefs, TVRDConstraintDefs)
//                                         what a table storage keeps
//
// (plus the two shortcuts engine → framework and framework → engine fields).
// Engine data types and framework field types map through the type
// catalogue (DataTypeToFieldType, FieldTypeToDataType: the first row that
// matches). Field lists are ";"-separated; "," counts as ";" where an index
// is built (SplitFieldList). Names compare upper-cased with the locale's
// upper-casing.
//
// What a form cannot hold is lost on the way through it: the framework's
// definitions keep name, field type, size and required only; an engine field
// carries its requiredness and its limits as NOT NULL and CHECK constraints
// (none for the engine's own temporary result tables).
//
// Two choices beyond the plain copy:
//  - a GUID engine field always gets the size of a GUID's text (38): a GUID
//    field of size 0 has no room for its value;
//  - an index column over a field that is not a text gets the default
//    indexed length 20, whatever the list of lengths says: only text values
//    are indexed by a leading part.

#include <string_view>

#include "engine/core/meta/meta_defs.h"
#include "engine/sql/defs/adv_defs.h"
#include "platform/data/defs.h"

namespace vrd {

// "A,B;C" → A, B, C (each without surrounding blanks); the list is cleared
// first.
void SplitFieldList(std::string_view text, TStringList& list);

// Whether a definition has that name.
bool FieldDefsContainName(const data::TFieldDefs& defs, std::string_view name);

// ---- fields
void FieldDefsToEngineFieldDefs(const data::TFieldDefs& from, TVRDFieldDefs& to);
void AdvFieldDefsToFieldDefs(const TVRDAdvFieldDefs& from, data::TFieldDefs& to);
void FieldDefsToAdvFieldDefs(const data::TFieldDefs& from, TVRDAdvFieldDefs& to);
// The engine fields and their constraints: NOT NULL for a required field, a
// CHECK for one with a minimum or a maximum (neither with temporary), then
// the constraint of every primary or unique index of indexDefs.
void AdvFieldDefsToEngineDefs(const TVRDAdvFieldDefs& from, TVRDFieldDefs& fieldDefs, const TVRDIndexDefs& indexDefs,
                              bool temporary, TVRDConstraintDefs& constraintDefs);
// datasetOrder: the fields as the dataset shows them (TableFieldNo gives each
// one's place in tableOrder, the table's own order).
void EngineDefsToAdvFieldDefs(const TVRDFieldDefs& datasetOrder, const TVRDFieldDefs& tableOrder,
                              const TVRDConstraintDefs& constraintDefs, TVRDAdvFieldDefs& to);
void EngineDefsToFieldDefs(const TVRDFieldDefs& from, const TVRDConstraintDefs& constraintDefs, data::TFieldDefs& to);

// ---- indexes
// Refuses an empty name (20048), an empty field list (20049) and a column
// that fieldDefs lacks (20050).
void FillEngineIndexDef(TVRDIndexDef& def, std::string_view name, std::string_view fields,
                        const data::TFieldDefs& fieldDefs, std::string_view maxIndexedSizes,
                        std::string_view caseInsFields, std::string_view descFields, bool temporary,
                        uint8_t options);
void AdvIndexDefToEngineIndexDef(const TVRDAdvIndexDef& from, TVRDIndexDef& to, const data::TFieldDefs& fieldDefs);
void AdvIndexDefsToEngineIndexDefs(const TVRDAdvIndexDefs& from, TVRDIndexDefs& to,
                                   const data::TFieldDefs& fieldDefs);
void AdvIndexDefsToIndexDefs(const TVRDAdvIndexDefs& from, data::TIndexDefs& to);
void IndexDefsToAdvIndexDefs(const data::TIndexDefs& from, TVRDAdvIndexDefs& to);
void EngineIndexDefToAdvIndexDef(const TVRDIndexDef& from, TVRDAdvIndexDef& to);
void EngineIndexDefsToAdvIndexDefs(const TVRDIndexDefs& from, TVRDAdvIndexDefs& to);

}  // namespace vrd
