#include "tests/support/dataset/test_dataset.h"

#include <memory>

#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/session/local_session.h"

namespace vrd::test {

TVRDLocalCursor* TestDataSet::CreateEngineCursor() {
    if (ExternalCursor() != nullptr) return ExternalCursor();
    if (NoCursor || Database() == nullptr) return nullptr;
    auto cursor = std::make_unique<TVRDLocalCursor>(Database()->EngineSession(), TableName);
    if (OnCursorMade) OnCursorMade(*cursor);
    cursor->OpenTable();
    return cursor.release();
}

void CreateTable(TVRDDatabase& database, const std::string& tableName, TVRDFieldDefs& fields, TVRDIndexDefs& indexes,
                 TVRDConstraintDefs& constraints) {
    TVRDLocalCursor cursor(database.EngineSession(), tableName);
    cursor.CreateTable(fields, indexes, constraints);
}

}  // namespace vrd::test
