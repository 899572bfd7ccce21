#pragma once
// TVRDBaseConstraintManager: a table's constraint definitions, bound to its
// fields and indexes, named when unnamed, kept in step with the indexes that
// enforce primary keys and unique constraints, and checked against a record
// buffer before it is stored. Every table storage owns one; the engines use
// it as it is.
//
// Binding stores object ids: a primary-key or unique constraint keeps its
// index's id in TargetId and each column's field id; a not-null or check
// constraint keeps its field's id in TargetId. Checks find fields by those
// ids, so a renamed field stays bound.
//
// The application recognises the not-null and duplicate-key failures by
// their words and the field names in them: the messages are fixed texts.
//
// No lock of its own: it is used under the database lock.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/meta/meta_defs.h"
#include "engine/core/pages/record_manager.h"

namespace vrd {

class TVRDTableData;

class TVRDBaseConstraintManager {
public:
    explicit TVRDBaseConstraintManager(TVRDTableData* tableData);
    ~TVRDBaseConstraintManager();
    TVRDBaseConstraintManager(const TVRDBaseConstraintManager&) = delete;
    TVRDBaseConstraintManager& operator=(const TVRDBaseConstraintManager&) = delete;

    void LoadMetadata(rtl::TStream& stream);
    void SaveMetadata(rtl::TStream& stream);
    TVRDConstraintDefs& GetConstraintDefs() { return constraintDefs_; }

    // Binds every definition to its field or index.
    void PrepareConstraints();
    // Kinds 0 and 2: the index ("Index '%s' not found", 30325 / 30326) and
    // each column's field ("Field '%s' not found", 30331 / 30332); kinds 3
    // and 4: the field (30027); other kinds: "Not implemented yet" (30037).
    void PrepareConstraint(TVRDConstraintDef& def);
    // Every unnamed not-null or check constraint gets "$C_NotNull$table$field"
    // or "$C_Check$table$field", followed by a random number from 0 to 65,534
    // while that name is taken; other kinds raise 30038.
    void GenerateConstraintNames();
    // Appends and binds the primary-key or unique constraint of an index
    // (nothing for any other index), with a new object id.
    void AddIndexConstraint(const TVRDIndexDef& indexDef);
    // Deletes the first primary-key or unique constraint bound to the index.
    void DeleteIndexConstraint(int32_t indexId);
    // True when no constraint is violated. Visits the definitions in order
    // and stops at the first violation: raises its message when raiseError is
    // set, else answers False. Uniqueness (primary key and unique) is looked
    // at only with checkUniqueness.
    bool CheckConstraints(int32_t sessionId, const uint8_t* recordBuffer, bool checkUniqueness, bool raiseError,
                          const TVRDRecordId& recordId, bool forInsert, const uint8_t* oldRecordBuffer);
    // For an insert into a table that refuses duplicate keys while it stores
    // the keys (TVRDTableData::RefusesDuplicateKeysOnInsert): every check but
    // the duplicate-key searches, and in uniqueIndexes the indexes of the
    // primary-key and unique constraints, whose insert makes the search
    // (valid until the next call). A violation answers or raises exactly as
    // CheckConstraints with uniqueness does (uniqueIndexes then empty).
    bool CheckInsertButDuplicates(int32_t sessionId, const uint8_t* recordBuffer, bool raiseError,
                                  const TVRDRecordId& recordId, std::span<const int32_t>& uniqueIndexes);

private:
    // Skip: no primary-key or unique check; Search: both, with a search of
    // the index; LeaveToIndexes: the primary key's null check, and the
    // indexes listed in uniqueIndexIds_ instead of searched.
    enum class Uniqueness { Skip, Search, LeaveToIndexes };
    bool Check(int32_t sessionId, const uint8_t* recordBuffer, Uniqueness uniqueness, bool raiseError,
               bool forInsert, const uint8_t* oldRecordBuffer);
    const TVRDFieldDefs& FieldDefs() const;

    TVRDConstraintDefs constraintDefs_;
    TVRDTableData* tableData_;
    std::vector<int32_t> uniqueIndexIds_;
};

}  // namespace vrd
