#pragma once
// The constraint manager as the table storage and the cursor call it: a
// table's constraint definitions, bound to its fields and indexes, kept in
// step with the indexes that enforce primary keys and unique constraints,
// and checked against a record before it is stored. Its bodies come with
// the constraint checks; a table storage without one keeps no constraints.

#include <cstdint>

#include "engine/core/meta_defs.h"
#include "engine/core/record_manager.h"

namespace vrd {

class TVRDBaseConstraintManager {
public:
    virtual ~TVRDBaseConstraintManager() = default;

    virtual void LoadMetadata(rtl::TStream& stream) = 0;
    virtual void SaveMetadata(rtl::TStream& stream) = 0;
    virtual TVRDConstraintDefs& GetConstraintDefs() = 0;
    // Binds every definition to its field or index.
    virtual void PrepareConstraints() = 0;
    // Gives every unnamed definition a generated name.
    virtual void GenerateConstraintNames() = 0;
    // Appends the primary-key or unique constraint of an index.
    virtual void AddIndexConstraint(const TVRDIndexDef& indexDef) = 0;
    virtual void DeleteIndexConstraint(int32_t indexId) = 0;
    // True when no constraint is violated; on a violation raises when
    // raiseError is set, else answers false.
    virtual bool CheckConstraints(int32_t sessionId, const uint8_t* recordBuffer, bool checkUniqueness,
                                  bool raiseError, const TVRDRecordId& recordId, bool forInsert,
                                  const uint8_t* oldRecordBuffer) = 0;
};

}  // namespace vrd
