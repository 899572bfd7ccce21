#pragma once
// TestDataSet: the engine dataset over one table, for the dataset tests. Its
// CreateEngineCursor returns ExternalCursor when one was handed in, else a
// local cursor on TableName in the engine session of the database
// component, with the table opened (what a table dataset does).
//
// CreateTable makes a table through a local cursor of a connected database
// component, as a table dataset's creation does.

#include <functional>
#include <string>
#include <string_view>

#include "engine/core/meta/meta_defs.h"
#include "engine/sql/dataset/dataset.h"

namespace vrd::test {

class TestDataSet : public TVRDDataSet {
public:
    explicit TestDataSet(data::TComponent* owner = nullptr) : TVRDDataSet(owner) {}

    std::string TableName;
    // CreateEngineCursor gives none (an open then fails).
    bool NoCursor = false;
    // Called with each cursor made, before its table opens (lock retries).
    std::function<void(TVRDLocalCursor&)> OnCursorMade;

    TVRDLocalCursor* CreateEngineCursor() override;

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
};

void CreateTable(TVRDDatabase& database, const std::string& tableName, TVRDFieldDefs& fields, TVRDIndexDefs& indexes,
                 TVRDConstraintDefs& constraints);

}  // namespace vrd::test
