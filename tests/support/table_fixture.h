#pragma once
// A database storage with one connected session and helpers to declare a
// table's fields, for the table storage framework's tests and benchmarks.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/meta/meta_defs.h"
#include "engine/core/pages/record_manager.h"
#include "tests/support/scoped_scan_cursor_factory.h"
#include "tests/support/test_cursor.h"
#include "tests/support/test_engine.h"

namespace vrd {
class TVRDIndex;
}

namespace vrd::test {

struct FieldSpec {
    std::string Name;
    DataType Type;
    int32_t Size = 0;
};

// Appends the fields to defs.
void AddFields(TVRDFieldDefs& defs, const std::vector<FieldSpec>& fields);
// Appends an ascending one-field index; a primary one is unique too.
void AddIndexDef(TVRDIndexDefs& defs, const std::string& name, const std::string& field, bool primary);

// The record ids of the entries of an index over one integer field whose
// key is value, in index order, as the cursor's session sees them.
std::vector<TVRDRecordId> IndexEntriesOf(TVRDIndex* index, TestCursor& cursor, int32_t fieldNo, int64_t value);

class TableFixture {
public:
    TableFixture();
    ~TableFixture();

    // Creates the table and returns a cursor opened on it.
    std::unique_ptr<TestCursor> CreateTable(const std::string& tableName, const std::vector<FieldSpec>& fields);
    std::unique_ptr<TestCursor> CreateTable(const std::string& tableName, TVRDFieldDefs& fieldDefs);
    std::unique_ptr<TestCursor> Open(const std::string& tableName, TestSession* session = nullptr);
    TestTableData* Table(const std::string& tableName);

    // Index builds walk the tables with test cursors while the fixture
    // lives; the factory registered before comes back afterwards.
    ScopedScanCursorFactory ScanCursors;
    TestDatabaseData Database;
    TestSession Session{&Database};
};

}  // namespace vrd::test
