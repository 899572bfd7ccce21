#pragma once
// TestDataSet: the table dataset (TVRDTable) with the framework's hooks and
// slots opened up, for the dataset tests that drive them directly. Two
// switches reach what the table itself never does: an open that gets no
// cursor, and the field definitions of a closed dataset read the base's way
// (the framework opens the cursor for the question), which the query
// dataset shares.
//
// CreateTable makes a table through a local cursor of a connected database
// component, as a table dataset's creation does.

#include <functional>
#include <string>

#include "engine/core/meta/meta_defs.h"
#include "engine/sql/dataset/table.h"

namespace vrd::test {

class TestDataSet : public TVRDTable {
public:
    explicit TestDataSet(data::TComponent* owner = nullptr) : TVRDTable(owner) {}

    // CreateEngineCursor gives none (an open then fails).
    bool NoCursor = false;
    // Called with each cursor the table opens (lock retries).
    std::function<void(TVRDLocalCursor&)> OnCursorMade;

    TVRDLocalCursor* CreateEngineCursor() override;
    // The base's way for a closed dataset, not the table's.
    void InitFieldDefs() override;

    // The framework's hooks and slots, for tests that drive them directly.
    using TVRDDataSet::ActiveBuffer;
    using TVRDDataSet::AllocRecordBuffer;
    using TVRDDataSet::ClearCalcFields;
    using TVRDDataSet::FreeRecordBuffer;
    using TVRDDataSet::GetBookmarkData;
    using TVRDDataSet::GetBookmarkFlag;
    using TVRDDataSet::GetCurrentRecord;
    using TVRDDataSet::GetFieldData;
    using TVRDDataSet::GetRecord;
    using TVRDDataSet::InternalAddRecord;
    using TVRDDataSet::InternalDelete;
    using TVRDDataSet::InternalFirst;
    using TVRDDataSet::InternalGotoBookmark;
    using TVRDDataSet::KeyBuffer;
    using TVRDDataSet::LocateRecord;
    using TVRDDataSet::OldValueBuffer;
    using TVRDDataSet::SetBookmarkData;
    using TVRDDataSet::SetBookmarkFlag;
    using TVRDDataSet::SetFieldData;
    using TVRDDataSet::SetKeyBuffer;
    using TVRDDataSet::SetState;
    using TVRDDataSet::TempBuffer;
    using TVRDDataSet::WorkBuffer;
};

void CreateTable(TVRDDatabase& database, const std::string& tableName, TVRDFieldDefs& fields, TVRDIndexDefs& indexes,
                 TVRDConstraintDefs& constraints);

}  // namespace vrd::test
