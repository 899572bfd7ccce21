/*
 * Builds field and index definitions for tests, opens cursors on the tables made from them, and
 * reads an index back by key value. The fixture's session is connected to the fixture's own
 * database from constructor to destructor, and cursors use that session unless the caller passes
 * another. A new table is created and then opened through the same cursor. Cursors keep the
 * session by pointer, so they must be gone before the fixture is.
 */
#include "tests/support/table_fixture.h"

#include "engine/core/table/index_manager.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/core/table/session.h"
#include "engine/core/values/variant.h"

namespace vrd::test {

void AddFields(TVRDFieldDefs& defs, const std::vector<FieldSpec>& fields) {
    for (const FieldSpec& field : fields) {
        TVRDFieldDef* def = defs.AddFieldDef();
        def->SetName(field.Name);
        def->SetDataType(field.Type, field.Size);
    }
    // Runs once after the loop, when each field already has the type and size its offset depends
    // on.
    defs.CalculateOffsets();
}

void AddIndexDef(TVRDIndexDefs& defs, const std::string& name, const std::string& field, bool primary) {
    auto def = std::make_unique<TVRDIndexDef>();
    def->SetName(name);
    def->SetColumns({field}, {""}, {""});
    def->Primary = primary;
    def->Unique = primary;
    defs.InternalAdd(std::move(def));
}

// Both bounds hold the same value: for 7 the scan runs over keys >= 7 and <= 7, which gives every
// duplicate of 7 and nothing else.
std::vector<TVRDRecordId> IndexEntriesOf(TVRDIndex* index, TestCursor& cursor, int32_t fieldNo, int64_t value) {
    TVRDScanSearchCondition from;
    TVRDScanSearchCondition to;
    for (auto [condition, kind] : {std::pair{&from, kCmpGreaterOrEqual}, std::pair{&to, kCmpLessOrEqual}}) {
        condition->AllocKeyBuffer(cursor.RecordBufferSize);
        // A key buffer is laid out as a whole record: all fields start null, without defaults, and
        // then the searched field is set.
        cursor.InitRecord(condition->KeyBuffer, false);
        TVRDVariant v(BaseType::LargeInt);
        v.SetAsLargeInt(value);
        cursor.SetFieldValue(v, fieldNo, condition->KeyBuffer, true);
        condition->ComparisonKind = static_cast<uint8_t>(kind);
        condition->KeyFieldCount = 1;
    }
    const int32_t sessionId = cursor.Session->SessionId;
    auto position = index->CreateSearchPosition();
    std::vector<TVRDRecordId> ids;
    TVRDRecordId id;
    // The first call passes true to start the range; the calls in the loop pass false and go on
    // from the position kept in between.
    bool more = index->GetNextRecordInRange(sessionId, true, position.get(), id, nullptr, &to, &from, true);
    while (more) {
        ids.push_back(id);
        more = index->GetNextRecordInRange(sessionId, false, position.get(), id, nullptr, &to, &from, true);
    }
    return ids;
}

TableFixture::TableFixture() { Session.Connect(&Database); }

TableFixture::~TableFixture() { Session.Disconnect(); }

std::unique_ptr<TestCursor> TableFixture::CreateTable(const std::string& tableName,
                                                      const std::vector<FieldSpec>& fields) {
    TVRDFieldDefs defs;
    AddFields(defs, fields);
    return CreateTable(tableName, defs);
}

std::unique_ptr<TestCursor> TableFixture::CreateTable(const std::string& tableName, TVRDFieldDefs& fieldDefs) {
    TVRDIndexDefs indexDefs;
    TVRDConstraintDefs constraintDefs;
    auto cursor = std::make_unique<TestCursor>(&Session, tableName);
    cursor->CreateTable(fieldDefs, indexDefs, constraintDefs);
    cursor->OpenTable();
    return cursor;
}

std::unique_ptr<TestCursor> TableFixture::Open(const std::string& tableName, TestSession* session) {
    auto cursor = std::make_unique<TestCursor>(session != nullptr ? session : &Session, tableName);
    cursor->OpenTable();
    return cursor;
}

TestTableData* TableFixture::Table(const std::string& tableName) {
    // The probe is never opened. It lends its session and table name to the lookup, so its
    // destructor has nothing to close.
    TestCursor probe(&Session, tableName);
    return static_cast<TestTableData*>(Database.FindTableData(&probe));
}

}  // namespace vrd::test
