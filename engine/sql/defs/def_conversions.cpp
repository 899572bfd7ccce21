/*
 * Converts table definitions between three forms: the framework's field and index definitions, the
 * advanced ones and the engine's own. Creating a table runs towards the engine, reading a stored
 * table runs back. The list conversions clear their target first, so nothing is merged. The
 * framework's form carries the least, so a trip through it loses defaults, limits, auto-increment
 * and BLOB settings and indexed lengths. Required fields and limits are members in the advanced
 * form but constraints in the engine's, tied to their field by name on the way in and by object id
 * on the way out.
 */
#include "engine/sql/defs/def_conversions.h"

#include <algorithm>

#include "engine/core/base/exception.h"
#include "engine/core/values/variant.h"
#include "platform/rtl/number_text.h"

namespace vrd {

namespace {

constexpr int32_t kGuidTextSize = 38;

// Strips blanks and tabs at both ends only; those around a separator inside a list stay.
std::string Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

bool ListHas(const TStringList& list, const std::string& name) {
    // Both sides go through MetaNameKey, so a column is found in a list whatever its case.
    const std::string key = MetaNameKey(name);
    return std::any_of(list.begin(), list.end(), [&](const std::string& n) { return MetaNameKey(n) == key; });
}

void Append(std::string& list, std::string_view item) {
    if (!list.empty()) list += ';';
    list += item;
}

// Position of the definition of that name, -1 when none.
int PositionOfName(const data::TFieldDefs& defs, std::string_view name) {
    const std::string key = MetaNameKey(name);
    for (int i = 0; i < defs.Count(); ++i)
        if (MetaNameKey(defs[i].Name) == key) return i;
    return -1;
}

// Whether the index column over a field of this type is indexed by a
// leading part (texts and byte arrays).
bool KeepsIndexedLength(rtl::TFieldType type) {
    return type == rtl::ftString || type == rtl::ftFixedChar || type == rtl::ftWideString || type == rtl::ftBytes ||
           type == rtl::ftVarBytes;
}

}  // namespace

// Commas count as separators too: "A,B;C" gives three names. A field name that holds a comma
// cannot be used in such a list.
void SplitFieldList(std::string_view text, TStringList& list) {
    std::string semicolons(text);
    std::replace(semicolons.begin(), semicolons.end(), ',', ';');
    list = data::SplitFieldNames(semicolons);
}

bool FieldDefsContainName(const data::TFieldDefs& defs, std::string_view name) {
    return PositionOfName(defs, name) >= 0;
}

// ---- fields

void FieldDefsToEngineFieldDefs(const data::TFieldDefs& from, TVRDFieldDefs& to) {
    to.Clear();
    for (int i = 0; i < from.Count(); ++i) {
        TVRDFieldDef* def = to.AddFieldDef();
        def->SetName(from[i].Name);
        def->SetDataType(FieldTypeToDataType(from[i].DataType), from[i].Size);
    }
    // The offsets depend on the type and size of every field, so they are calculated once the list
    // is complete.
    to.CalculateOffsets();
}

void AdvFieldDefsToFieldDefs(const TVRDAdvFieldDefs& from, data::TFieldDefs& to) {
    to.Clear();
    for (int32_t i = 0; i < from.Count(); ++i) {
        const TVRDAdvFieldDef& adv = *from.Items(i);
        to.Add(adv.Name, DataTypeToFieldType(adv.DataType), adv.Size, adv.Required);
    }
}

void FieldDefsToAdvFieldDefs(const data::TFieldDefs& from, TVRDAdvFieldDefs& to) {
    to.Clear();
    for (int i = 0; i < from.Count(); ++i) {
        // Only the name, type, size and required mark are known here. The rest keeps the defaults
        // of a new definition, among them FieldId -1 for a field the table does not have yet.
        TVRDAdvFieldDef* adv = to.Add();
        adv->Name = from[i].Name;
        adv->DataType = FieldTypeToDataType(from[i].DataType);
        adv->Size = from[i].Size;
        adv->Required = from[i].Required;
    }
}

void AdvFieldDefsToEngineDefs(const TVRDAdvFieldDefs& from, TVRDFieldDefs& fieldDefs, const TVRDIndexDefs& indexDefs,
                              bool temporary, TVRDConstraintDefs& constraintDefs) {
    fieldDefs.Clear();
    constraintDefs.Clear();
    for (int32_t i = 0; i < from.Count(); ++i) {
        const TVRDAdvFieldDef& adv = *from.Items(i);
        TVRDFieldDef* def = fieldDefs.AddFieldDef();
        def->SetName(adv.Name);
        // A GUID field gets its fixed text size here as well, so definitions that did not pass
        // through NormalizeAdvFieldDefs are covered.
        def->SetDataType(adv.DataType, adv.DataType == DataType::Guid ? kGuidTextSize : adv.Size);
        def->BlobCompressionAlgorithm = adv.BlobCompressionAlgorithm;
        def->BlobCompressionMode = adv.BlobCompressionMode;
        // Zero or a negative block size means the default one.
        def->BlobBlockSize = adv.BlobBlockSize > 0 ? adv.BlobBlockSize : kDefaultBlobBlockSize;
        def->AutoincIncrement = adv.AutoincIncrement;
        def->AutoincInitialValue = adv.AutoincInitialValue;
        def->AutoincMinValue = adv.AutoincMinValue;
        def->AutoincMaxValue = adv.AutoincMaxValue;
        def->AutoincCycled = adv.AutoincCycled;
        def->DefaultValue->Assign(*adv.DefaultValue, true);
        def->UpdateDefaultExpression();
        // A temporary table gets no not-null or check constraints from its fields; the constraints
        // that come from its indexes are still added after the loop.
        if (temporary) continue;
        if (adv.Required) constraintDefs.AddNotNull()->SetTargetName(adv.Name);
        // One check holds both limits, and a missing one stays null. A required field with minimum
        // 1 and no maximum gives two constraints: a not-null, and a check with 1 and null.
        if (!adv.MinValue->IsNull() || !adv.MaxValue->IsNull()) {
            TVRDConstraintDefCheck* check = constraintDefs.AddCheck();
            check->SetTargetName(adv.Name);
            check->MinValue->Assign(*adv.MinValue, true);
            check->MaxValue->Assign(*adv.MaxValue, true);
        }
    }
    fieldDefs.CalculateOffsets();
    // Relies on indexDefs being filled already, since the constraint list was cleared above and
    // the index constraints are made only here.
    for (int32_t i = 0; i < indexDefs.GetCount(); ++i) IndexDefToConstraintDef(*indexDefs.GetIndexDef(i), constraintDefs);
}

void EngineDefsToAdvFieldDefs(const TVRDFieldDefs& datasetOrder, const TVRDFieldDefs& tableOrder,
                              const TVRDConstraintDefs& constraintDefs, TVRDAdvFieldDefs& to) {
    // Works in two passes: the fields are copied in the order the dataset shows them, then each
    // constraint is brought back to its field as Required or as minimum and maximum.
    to.Clear();
    for (int32_t i = 0; i < datasetOrder.GetCount(); ++i) {
        const TVRDFieldDef& def = *datasetOrder.GetFieldDef(i);
        TVRDAdvFieldDef* adv = to.Add();
        adv->Name = def.Name();
        adv->FieldId = def.ObjectId;
        adv->DataType = def.DataType;
        // The fixed GUID size is not reported; the way back to the engine sets it again.
        adv->Size = def.DataType == DataType::Guid ? 0 : def.Size;
        adv->AutoincIncrement = def.AutoincIncrement;
        adv->AutoincInitialValue = def.AutoincInitialValue;
        adv->AutoincMinValue = def.AutoincMinValue;
        adv->AutoincMaxValue = def.AutoincMaxValue;
        adv->AutoincCycled = def.AutoincCycled;
        // An algorithm number outside 1 to 3 is read as no compression.
        adv->BlobCompressionAlgorithm =
            def.BlobCompressionAlgorithm >= 1 && def.BlobCompressionAlgorithm <= 3 ? def.BlobCompressionAlgorithm : 0;
        adv->BlobCompressionMode = def.BlobCompressionMode;
        adv->BlobBlockSize = def.BlobBlockSize;
        adv->DefaultValue->Assign(*def.DefaultValue, true);
    }
    for (int32_t c = 0; c < constraintDefs.GetCount(); ++c) {
        const TVRDConstraintDef& constraint = *constraintDefs.GetConstraintDef(c);
        // Keys are described by the index definitions, so they leave no trace on the fields.
        if (constraint.Kind == ckPrimaryKey || constraint.Kind == ckUnique) continue;
        if (constraint.Kind != ckNotNull && constraint.Kind != ckCheck) throw EVRDException(30039, "Not implemented yet");
        // A constraint knows its field by object id, which is looked up in the table's own order;
        // an id the table does not have is an error.
        const int32_t tableNo = tableOrder.IndexOfObjectId(constraint.TargetId);
        if (tableNo < 0)
            throw EVRDException(constraint.Kind == ckNotNull ? 30032 : 30031, "Field #%d not found",
                                {constraint.TargetId});
        // The dataset may show the fields in another order, or not all.
        int32_t shown = -1;
        // When both parameters are the same list, the positions agree. Otherwise TableFieldNo
        // links them: if the dataset shows table fields 2 and 0, a constraint on table field 0
        // lands on shown position 1, and one on table field 1 finds nothing and is skipped.
        if (&datasetOrder == &tableOrder) {
            shown = tableNo;
        } else {
            for (int32_t i = 0; i < datasetOrder.GetCount() && shown < 0; ++i)
                if (datasetOrder.GetFieldDef(i)->TableFieldNo == tableNo) shown = i;
        }
        if (shown < 0) continue;
        TVRDAdvFieldDef& adv = *to.Items(shown);
        if (constraint.Kind == ckNotNull) {
            adv.Required = true;
        } else {
            // Only check constraints get this far, which makes the cast valid. With several checks
            // on one field, the last one's limits stand.
            const auto& check = static_cast<const TVRDConstraintDefCheck&>(constraint);
            adv.MinValue->Assign(*check.MinValue, true);
            adv.MaxValue->Assign(*check.MaxValue, true);
        }
    }
}

void EngineDefsToFieldDefs(const TVRDFieldDefs& from, const TVRDConstraintDefs& constraintDefs, data::TFieldDefs& to) {
    to.Clear();
    for (int32_t i = 0; i < from.GetCount(); ++i) {
        const TVRDFieldDef& def = *from.GetFieldDef(i);
        // Required starts as false and is set in the second pass, because the engine keeps it as a
        // constraint and not in the field.
        to.Add(def.Name(), DataTypeToFieldType(def.DataType), IsStringOrBytesDataType(def.DataType) ? def.Size : 0,
               false);
    }
    for (int32_t c = 0; c < constraintDefs.GetCount(); ++c) {
        const TVRDConstraintDef& constraint = *constraintDefs.GetConstraintDef(c);
        if (constraint.Kind != ckNotNull) continue;
        // A constraint whose field is not in this list is passed over, where
        // EngineDefsToAdvFieldDefs would throw for an unknown id.
        const int32_t i = from.IndexOfObjectId(constraint.TargetId);
        // The engine fills an auto-increment field itself when it is left null.
        if (i >= 0 && !IsAutoincDataType(from.GetFieldDef(i)->DataType)) to[i].Required = true;
    }
}

// ---- indexes

void FillEngineIndexDef(TVRDIndexDef& def, std::string_view name, std::string_view fields,
                        const data::TFieldDefs& fieldDefs, std::string_view maxIndexedSizes,
                        std::string_view caseInsFields, std::string_view descFields, bool temporary,
                        uint8_t options) {
    // Builds one engine index from text lists, for AddIndex as well as for whole definitions.
    // fieldDefs must already describe the table. A column it does not know throws halfway, which
    // leaves def partly filled.
    if (name.empty()) throw EVRDException(20048, "Invalid index name '%s'", {std::string(name)});
    if (Trimmed(fields).empty()) throw EVRDException(20049, "Cannot find index field '%s'", {std::string(fields)});
    def.SetName(name);
    def.Unique = (options & data::ixUnique) != 0;
    def.Primary = (options & data::ixPrimary) != 0;
    def.Temporary = temporary;

    TStringList names, sizes, caseless, descending;
    SplitFieldList(fields, names);
    SplitFieldList(maxIndexedSizes, sizes);
    SplitFieldList(caseInsFields, caseless);
    SplitFieldList(descFields, descending);
    def.SetColumnCount(static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& column = names[i];
        const int at = PositionOfName(fieldDefs, column);
        if (at < 0) throw EVRDException(20050, "Cannot find index field '%s'", {column});
        TVRDIndexColumn& c = *def.GetColumn(static_cast<int32_t>(i));
        c.SetFieldName(column);
        // The index-wide option counts only when the column list is empty. For fields "A;B",
        // descFields "B" makes only B descending, even with the option set; with an empty list the
        // option makes both descending. Case-insensitivity follows the same rule.
        c.Descending = ListHas(descending, column) || (descending.empty() && (options & data::ixDescending) != 0);
        c.CaseInsensitive =
            ListHas(caseless, column) || (caseless.empty() && (options & data::ixCaseInsensitive) != 0);
        // Lengths belong to columns by position, and a missing or empty one means the default.
        // With "A;B" and "30", A gets 30 if it is a text or byte field, and B the default. A
        // length given for another type is ignored.
        c.MaxIndexedSize = kDefaultMaxIndexedSize;
        if (i < sizes.size() && !sizes[i].empty() && KeepsIndexedLength(fieldDefs[at].DataType))
            c.MaxIndexedSize = rtl::StrToInt(sizes[i]);
    }
}

void AdvIndexDefToEngineIndexDef(const TVRDAdvIndexDef& from, TVRDIndexDef& to, const data::TFieldDefs& fieldDefs) {
    FillEngineIndexDef(to, from.Name, from.Fields, fieldDefs, from.MaxIndexedSizes, from.CaseInsFields,
                       from.DescFields, from.Temporary, from.Options);
}

void AdvIndexDefsToEngineIndexDefs(const TVRDAdvIndexDefs& from, TVRDIndexDefs& to,
                                   const data::TFieldDefs& fieldDefs) {
    // The target grows index by index, so when one definition is refused, those before it are
    // already in the list.
    to.Clear();
    for (int32_t i = 0; i < from.Count(); ++i) AdvIndexDefToEngineIndexDef(*from.Items(i), *to.AddIndexDef(), fieldDefs);
}

void AdvIndexDefsToIndexDefs(const TVRDAdvIndexDefs& from, data::TIndexDefs& to) {
    to.Clear();
    for (int32_t i = 0; i < from.Count(); ++i) {
        const TVRDAdvIndexDef& adv = *from.Items(i);
        data::TIndexDef& def = to.Add(adv.Name, adv.Fields, adv.Options);
        def.DescFields = adv.DescFields;
        def.CaseInsFields = adv.CaseInsFields;
        // The framework's option bits speak for the whole index, so they are added when the column
        // list repeats the index fields in the same order: "A;B" with "a;b" sets the bit, "B;A"
        // does not. An index with only some columns descending is told by DescFields alone.
        const std::string fieldsKey = MetaNameKey(Trimmed(adv.Fields));
        if (fieldsKey == MetaNameKey(Trimmed(adv.DescFields))) def.Options |= data::ixDescending;
        if (fieldsKey == MetaNameKey(Trimmed(adv.CaseInsFields))) def.Options |= data::ixCaseInsensitive;
    }
}

void IndexDefsToAdvIndexDefs(const data::TIndexDefs& from, TVRDAdvIndexDefs& to) {
    to.Clear();
    for (int i = 0; i < from.Count(); ++i) {
        // Indexed lengths are unknown to the framework; the empty list left here later gives every
        // column the default length.
        TVRDAdvIndexDef* adv = to.Add();
        adv->Name = from[i].Name;
        adv->Fields = from[i].Fields;
        adv->DescFields = from[i].DescFields;
        adv->CaseInsFields = from[i].CaseInsFields;
        adv->Options = from[i].Options;
    }
}

void EngineIndexDefToAdvIndexDef(const TVRDIndexDef& from, TVRDAdvIndexDef& to) {
    // The reset empties the lists that the loop appends to, so a definition that was already
    // filled can be passed, as FixIndexColumnSizes does.
    to = TVRDAdvIndexDef{};
    to.Name = from.Name();
    to.Temporary = from.Temporary;
    // Only primary and unique become option bits; direction and case are told per column. Columns
    // A (descending, length 20) and B (length 30) give Fields "A;B", DescFields "A" and
    // MaxIndexedSizes "20;30".
    to.Options = (from.Primary ? data::ixPrimary : 0) | (from.Unique ? data::ixUnique : 0);
    for (int32_t i = 0; i < from.GetColumnCount(); ++i) {
        const TVRDIndexColumn& c = *from.GetColumn(i);
        Append(to.Fields, c.FieldName());
        if (c.Descending) Append(to.DescFields, c.FieldName());
        if (c.CaseInsensitive) Append(to.CaseInsFields, c.FieldName());
        // Written for every column, also for types that ignore it, because FillEngineIndexDef
        // matches lengths to columns by position.
        Append(to.MaxIndexedSizes, rtl::IntToStr(c.MaxIndexedSize));
    }
}

void EngineIndexDefsToAdvIndexDefs(const TVRDIndexDefs& from, TVRDAdvIndexDefs& to) {
    to.Clear();
    for (int32_t i = 0; i < from.GetCount(); ++i) EngineIndexDefToAdvIndexDef(*from.GetIndexDef(i), *to.Add());
}

}  // namespace vrd
