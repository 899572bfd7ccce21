/*
 * Lets tests withhold or observe a table's engine cursor, and creates tables through a short-lived
 * cursor.
 */
#include "tests/support/dataset/test_dataset.h"

#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/session/local_session.h"

namespace vrd::test {

TVRDLocalCursor* TestDataSet::CreateEngineCursor() {
    if (NoCursor) return nullptr;
    TVRDLocalCursor* cursor = TVRDTable::CreateEngineCursor();
    // An external cursor was not made here, so the hook skips it.
    if (OnCursorMade && cursor != ExternalCursor()) OnCursorMade(*cursor);
    return cursor;
}

// The qualified call bypasses any override in between.
void TestDataSet::InitFieldDefs() { data::TDataSet::InitFieldDefs(); }

void CreateTable(TVRDDatabase& database, const std::string& tableName, TVRDFieldDefs& fields, TVRDIndexDefs& indexes,
                 TVRDConstraintDefs& constraints) {
    TVRDLocalCursor cursor(database.EngineSession(), tableName);
    cursor.CreateTable(fields, indexes, constraints);
}

}  // namespace vrd::test
