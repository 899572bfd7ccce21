#pragma once
// TestDataSet: the engine dataset over one table, for the dataset tests. Its
// CreateEngineCursor returns ExternalCursor when one was handed in, else a
// local cursor on TableName in the engine session of the database
// component, with the table opened (what a table dataset does).

#include <string>

#include "engine/sql/dataset/dataset.h"

namespace vrd::test {

class TestDataSet : public TVRDDataSet {
public:
    explicit TestDataSet(data::TComponent* owner = nullptr) : TVRDDataSet(owner) {}

    std::string TableName;
    // Set true to make the cursor fail to appear (CreateEngineCursor gives
    // none).
    bool NoCursor = false;

    TVRDLocalCursor* CreateEngineCursor() override;

    // The framework's hooks, for tests that drive them directly.
    using TVRDDataSet::AllocRecordBuffer;
    using TVRDDataSet::FreeRecordBuffer;
    using TVRDDataSet::GetBookmarkData;
    using TVRDDataSet::GetBookmarkFlag;
    using TVRDDataSet::GetFieldData;
    using TVRDDataSet::GetRecord;
    using TVRDDataSet::InternalAddRecord;
    using TVRDDataSet::InternalDelete;
    using TVRDDataSet::KeyBuffer;
    using TVRDDataSet::OldValueBuffer;
    using TVRDDataSet::SetBookmarkFlag;
    using TVRDDataSet::SetFieldData;
    using TVRDDataSet::SetKeyBuffer;
    using TVRDDataSet::SetState;
    using TVRDDataSet::ActiveBuffer;
};

}  // namespace vrd::test
