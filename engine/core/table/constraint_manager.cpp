/*
 * Binds each constraint definition to the object ids of its fields or index, then tests record
 * buffers against the bound definitions in list order. PrepareConstraint turns names into ids, and
 * Check looks fields and indexes up by those ids, so names serve only for binding and for
 * messages. Both public checks run through Check and differ in how they have uniqueness treated.
 * Check fills uniqueIndexIds_ in one of its modes, and CheckInsertButDuplicates hands that same
 * list to its caller.
 */
#include "engine/core/table/constraint_manager.h"

#include <optional>
#include <span>
#include <string>

#include "engine/core/table/database_data.h"
#include "engine/core/base/exception.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/table_data.h"
#include "engine/core/values/variant.h"
#include "platform/rtl/random.h"

namespace vrd {

namespace {

// The greatest random suffix of a generated name (0 to 65,534).
constexpr int32_t kNameSuffixRange = 65535;

// A null from the search stays null through the cast, and each caller tests for it before using
// the field.
const TVRDFieldDef* FieldById(const TVRDFieldDefs& fieldDefs, int32_t objectId) {
    return static_cast<const TVRDFieldDef*>(fieldDefs.FindByObjectId(objectId));
}

// Null flags are addressed by a field's position in the list, not by its object id, so the
// position is looked up at the time of the check. The field must not be null.
int32_t FieldNoOf(const TVRDFieldDefs& fieldDefs, const TVRDFieldDef* field) {
    return fieldDefs.IndexOfObjectId(field->ObjectId);
}

// The field's value against a bound, compared as the field's base type: the
// bound is read in that type first, so that a bound of another width is
// never read past its end. A bound that cannot be read in the field's type
// gives no answer: no value can be shown to meet it, so none passes.
std::optional<int> CompareWithBound(const uint8_t* recordBuffer, const TVRDFieldDef& field,
                                    const TVRDVariant& bound) {
    TVRDVariant typed;
    // The conversion works on a local variant, so the definition's bound keeps its own type and
    // can still be shown in the violation message.
    typed.Assign(bound, true);
    try {
        typed.ConvertTo(field.BaseType);
    } catch (const EVRDException& e) {
        // 30051: the value does not read in that type; 30052: no conversion.
        if (e.NativeError != 30051 && e.NativeError != 30052) throw;
        return std::nullopt;
    }
    // A bound that becomes null by conversion counts as unreadable too, and both callers treat the
    // missing answer as a violation.
    if (typed.IsNull()) return std::nullopt;
    // The sign is that of the field against the bound: negative when the field's value is lower, 0
    // when they are equal, positive when it is higher.
    return CompareValuesSign(recordBuffer + field.MemoryOffset, typed.Data(), field.BaseType, field.BaseType, false,
                             false, -1, false, kDefaultLocale);
}

}  // namespace

TVRDBaseConstraintManager::TVRDBaseConstraintManager(TVRDTableData* tableData) : tableData_(tableData) {}

TVRDBaseConstraintManager::~TVRDBaseConstraintManager() = default;

void TVRDBaseConstraintManager::LoadMetadata(rtl::TStream& stream) { constraintDefs_.LoadFromStream(stream); }

void TVRDBaseConstraintManager::SaveMetadata(rtl::TStream& stream) { constraintDefs_.SaveToStream(stream); }

const TVRDFieldDefs& TVRDBaseConstraintManager::FieldDefs() const {
    return tableData_->GetFieldManager()->GetFieldDefs();
}

// The first definition that cannot be bound raises and ends the loop; those before it stay bound
// and those after it are not touched.
void TVRDBaseConstraintManager::PrepareConstraints() {
    for (int32_t i = 0; i < constraintDefs_.GetCount(); ++i) PrepareConstraint(*constraintDefs_.GetConstraintDef(i));
}

// Resolves the names in the definition to object ids and stores them in it. For an index
// constraint TargetId is written last, after every column has been found, so a missing column
// leaves the old TargetId in place, though columns before it may already have their new FieldId.
void TVRDBaseConstraintManager::PrepareConstraint(TVRDConstraintDef& def) {
    const TVRDFieldDefs& fieldDefs = FieldDefs();
    switch (def.Kind) {
        case ckPrimaryKey:
        case ckUnique: {
            const bool primary = def.Kind == ckPrimaryKey;
            const TVRDIndexDefs& indexDefs = tableData_->GetIndexManager()->GetIndexDefs();
            // TargetName holds an index name for these two kinds, but a field name for the
            // not-null and check kinds below.
            const TVRDIndexDef* index = indexDefs.FindIndexDef(def.TargetName());
            if (index == nullptr)
                throw EVRDException(primary ? 30325 : 30326, "Index '%s' not found", {def.TargetName()});
            auto& unique = static_cast<TVRDConstraintDefUnique&>(def);
            for (TVRDConstraintColumn& column : unique.Columns) {
                const TVRDFieldDef* field = fieldDefs.FindFieldDef(column.FieldName());
                if (field == nullptr)
                    throw EVRDException(primary ? 30331 : 30332, "Field '%s' not found", {column.FieldName()});
                column.FieldId = field->ObjectId;
            }
            def.TargetId = index->ObjectId;
            return;
        }
        case ckNotNull:
        case ckCheck: {
            const TVRDFieldDef* field = fieldDefs.FindFieldDef(def.TargetName());
            if (field == nullptr) throw EVRDException(30027, "Field '%s' not found", {def.TargetName()});
            def.TargetId = field->ObjectId;
            return;
        }
        default:
            throw EVRDException(30037, "Not implemented yet");
    }
}

void TVRDBaseConstraintManager::GenerateConstraintNames() {
    for (int32_t i = 0; i < constraintDefs_.GetCount(); ++i) {
        TVRDConstraintDef& def = *constraintDefs_.GetConstraintDef(i);
        // The name is tested before the kind, so a primary-key or unique definition passes through
        // here as long as it has a name; an unnamed one raises 30038.
        if (!def.Name().empty()) continue;
        std::string base = "$";
        if (def.Kind == ckNotNull)
            base += "C_NotNull";
        else if (def.Kind == ckCheck)
            base += "C_Check";
        else
            throw EVRDException(30038, "Not implemented yet");
        base += "$" + def.TableName() + "$" + def.TargetName();
        // Each try adds its number to base and not to the previous try, so the name does not grow.
        // If "$C_Check$Orders$Total" is taken, the next try may be "$C_Check$Orders$Total417".
        // Names given earlier in this loop count as taken, because they are already set in the
        // list.
        std::string name = base;
        while (constraintDefs_.IndexOf(name) != -1) name = base + std::to_string(rtl::Random(kNameSuffixRange));
        def.SetName(name);
    }
}

// The index must already be in the index manager's list, because PrepareConstraint finds it there
// by name.
void TVRDBaseConstraintManager::AddIndexConstraint(const TVRDIndexDef& indexDef) {
    TVRDConstraintDef* def = IndexDefToConstraintDef(indexDef, constraintDefs_);
    if (def == nullptr) return;
    def->ObjectId = tableData_->GetDatabaseData()->NextObjectId();
    PrepareConstraint(*def);
}

void TVRDBaseConstraintManager::DeleteIndexConstraint(int32_t indexId) {
    for (int32_t i = 0; i < constraintDefs_.GetCount(); ++i) {
        const TVRDConstraintDef& def = *constraintDefs_.GetConstraintDef(i);
        // The kind is tested along with the id because not-null and check constraints keep a
        // field's id in TargetId, which must not be taken for an index id.
        if ((def.Kind == ckPrimaryKey || def.Kind == ckUnique) && def.TargetId == indexId) {
            constraintDefs_.Delete(i);
            // Leaving at once also means the loop does not go on over positions that the deletion
            // has shifted. If nothing matches, the list stays as it was.
            return;
        }
    }
}

bool TVRDBaseConstraintManager::CheckConstraints(int32_t sessionId, const uint8_t* recordBuffer, bool checkUniqueness,
                                                 bool raiseError, const TVRDRecordId& /*recordId*/, bool forInsert,
                                                 const uint8_t* oldRecordBuffer) {
    return Check(sessionId, recordBuffer, checkUniqueness ? Uniqueness::Search : Uniqueness::Skip, raiseError,
                 forInsert, oldRecordBuffer);
}

bool TVRDBaseConstraintManager::CheckInsertButDuplicates(int32_t sessionId, const uint8_t* recordBuffer,
                                                         bool raiseError, const TVRDRecordId& recordId,
                                                         std::span<const int32_t>& uniqueIndexes) {
    // Emptied before any check, so that the caller sees no indexes if a violation is answered or
    // an exception leaves this method.
    uniqueIndexes = {};
    // Something violated: the whole check in order says what comes first, a
    // duplicate key included.
    if (!Check(sessionId, recordBuffer, Uniqueness::LeaveToIndexes, false, true, nullptr))
        return CheckConstraints(sessionId, recordBuffer, true, raiseError, recordId, true, nullptr);
    uniqueIndexes = uniqueIndexIds_;
    return true;
}

// Walks the definitions once and leaves at the first violation. The mode decides whether key
// constraints are skipped, searched for duplicates, or only collected in uniqueIndexIds_.
bool TVRDBaseConstraintManager::Check(int32_t sessionId, const uint8_t* recordBuffer, Uniqueness uniqueness,
                                      bool raiseError, bool forInsert, const uint8_t* oldRecordBuffer) {
    const TVRDFieldDefs& fieldDefs = FieldDefs();
    // True for LeaveToIndexes as well, so the primary key's null check still runs when the
    // duplicate search is left out.
    const bool checkUniqueness = uniqueness != Uniqueness::Skip;
    const bool searchDuplicates = uniqueness == Uniqueness::Search;
    // The list is cleared in this mode alone; a check in another mode leaves the collected ids
    // untouched.
    if (uniqueness == Uniqueness::LeaveToIndexes) uniqueIndexIds_.clear();
    // A violation raises its message, or makes the answer False.
    auto violated = [&](int32_t code, std::string_view format, std::initializer_list<rtl::TVarRec> args) {
        if (raiseError) throw EVRDException(code, format, args);
        return false;
    };
    for (int32_t i = 0; i < constraintDefs_.GetCount(); ++i) {
        const TVRDConstraintDef& def = *constraintDefs_.GetConstraintDef(i);
        switch (def.Kind) {
            case ckPrimaryKey: {
                if (!checkUniqueness) break;
                const auto& key = static_cast<const TVRDConstraintDefUnique&>(def);
                // The key is refused only when all its columns are null: with two columns, (NULL,
                // NULL) is a violation while (1, NULL) goes on to the duplicate check.
                bool allNull = true;
                for (const TVRDConstraintColumn& column : key.Columns) {
                    const TVRDFieldDef* field = FieldById(fieldDefs, column.FieldId);
                    // A missing field is an error in the binding and not in the record, so it
                    // raises even when raiseError is false.
                    if (field == nullptr) throw EVRDException(30329, "Field #%d not found", {column.FieldId});
                    if (!IsFieldNull(recordBuffer, FieldNoOf(fieldDefs, field))) allNull = false;
                }
                if (allNull) {
                    // The column list only for the message.
                    std::string columns;
                    for (const TVRDConstraintColumn& column : key.Columns) {
                        if (!columns.empty()) columns += ",";
                        columns += column.FieldName();
                    }
                    return violated(30330, "Constraint '%s' violated. Value in field '%s' cannot be null",
                                    {def.Name(), columns});
                }
                if (!searchDuplicates) {
                    uniqueIndexIds_.push_back(def.TargetId);
                } else if (tableData_->IsDuplicateKey(sessionId, def.TargetId, forInsert, oldRecordBuffer,
                                                      recordBuffer)) {
                    return violated(30319, "Primary Key constraint '%s' violated. Duplicate found.", {def.Name()});
                }
                break;
            }
            // Nulls are not tested here, unlike for the primary key; what a null means in a unique
            // key is left to IsDuplicateKey or to the index.
            case ckUnique:
                if (!checkUniqueness) break;
                if (!searchDuplicates) {
                    uniqueIndexIds_.push_back(def.TargetId);
                } else if (tableData_->IsDuplicateKey(sessionId, def.TargetId, forInsert, oldRecordBuffer,
                                                      recordBuffer)) {
                    return violated(30320, "Constraint unique '%s' violated. Duplicate found.", {def.Name()});
                }
                break;
            case ckNotNull: {
                const TVRDFieldDef* field = FieldById(fieldDefs, def.TargetId);
                if (field == nullptr) throw EVRDException(30024, "Field #%d not found", {def.TargetId});
                if (IsFieldNull(recordBuffer, FieldNoOf(fieldDefs, field)))
                    return violated(30026, "Constraint '%s' violated. Value in field '%s' cannot be null",
                                    {def.Name(), field->Name()});
                break;
            }
            case ckCheck: {
                const TVRDFieldDef* field = FieldById(fieldDefs, def.TargetId);
                if (field == nullptr) throw EVRDException(30028, "Field #%d not found", {def.TargetId});
                // A null value meets any check constraint; refusing nulls is the work of a
                // separate not-null constraint.
                if (IsFieldNull(recordBuffer, FieldNoOf(fieldDefs, field))) break;
                const auto& check = static_cast<const TVRDConstraintDefCheck&>(def);
                // A null bound means no limit on that side. Both bounds are inclusive: with 1 and
                // 10, the value 10 compares as 0 with the maximum and passes, while 11 compares as
                // positive and is refused.
                if (!check.MinValue->IsNull()) {
                    const std::optional<int> r = CompareWithBound(recordBuffer, *field, *check.MinValue);
                    // The test for a missing answer must come first, since the sign may be read
                    // only when there is one.
                    if (!r || *r < 0)
                        return violated(30029,
                                        "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
                                        {def.Name(), field->Name(), check.MinValue->GetAsString()});
                }
                if (!check.MaxValue->IsNull()) {
                    const std::optional<int> r = CompareWithBound(recordBuffer, *field, *check.MaxValue);
                    if (!r || *r > 0)
                        return violated(30030,
                                        "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
                                        {def.Name(), field->Name(), check.MaxValue->GetAsString()});
                }
                break;
            }
            default:
                throw EVRDException(30036, "Not implemented yet");
        }
    }
    return true;
}

}  // namespace vrd
