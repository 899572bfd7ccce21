#pragma once
// Stand-ins for the dataset layer's session and cursor, enough to drive the
// storage framework as the local session and local cursor do: the cursor
// forwards every table operation to its table storage under the database
// lock, and the session runs transactions through its database storage.
// TestExpression is a filter or value given as a C++ function.

#include <functional>
#include <memory>
#include <string>

#include "engine/core/table/cursor.h"
#include "engine/core/table/database_data.h"
#include "engine/core/table/expression.h"
#include "engine/core/table/session.h"
#include "engine/core/values/variant.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/disk/disk_table.h"

namespace vrd::test {

// What the dataset layer's session fills into the disk storage of a file,
// and reads back after attaching.
struct DiskSettings {
    std::string FileName;
    TVRDPassword Password;
    bool ReadOnly = false;
    int32_t MaxConnections = 500;
    int32_t PageSize = 8112;
    int32_t PagesPerExtent = 8;
    // Given to a storage this session makes.
    TVRDDiskRetries Retries;
};

class TestSession : public TVRDBaseSession {
public:
    explicit TestSession(TVRDDatabaseData* databaseData = nullptr) : databaseData_(databaseData) {}

    // Attaches to the database storage (AddSession) / detaches.
    void Connect(TVRDDatabaseData* databaseData);
    // Disk databases, as the local session does: the storage of the file is
    // found in DatabaseDataList() by the file's identity, or made and
    // filled in from settings, and the session attached, all under the
    // list's lock; then the storage's values are read back into Settings().
    // A second session with another password on an encrypted file is
    // refused with "Database password is invalid." (20298). MultiUser and
    // Exclusive are this session's fields.
    void ConnectFile(const DiskSettings& settings);
    // Detaches; a disk storage left without sessions is closed and freed.
    void Disconnect();
    TVRDDatabaseData* GetDatabaseData() const { return databaseData_; }
    DiskSettings& Settings() { return disk_; }

    bool GetConnected() override { return connected_; }
    void SetConnected(bool connected) override;
    bool GetRepairMode() override { return false; }
    void SetRepairMode(bool) override {}
    // Creates the database of Settings() through a fresh disk storage:
    // "Cannot create database. Database is already open" (20092) when this
    // process has a storage for the file.
    void CreateDatabase() override;
    void GetTableNames(std::vector<std::string>& names) override;
    bool TableExists(std::string_view tableName) override;
    void StartTransaction() override { InTransaction = true; }
    // 20229 outside a transaction.
    void Commit(bool flush) override;
    void Rollback() override;
    void Flush() override;

private:
    TVRDDatabaseData* databaseData_;
    bool connected_ = false;
    bool diskStorage_ = false;
    DiskSettings disk_;
};

class TestCursor : public TVRDCursor {
public:
    // On a test session, or on an engine session (TVRDLocalSession) bound to
    // its storage.
    TestCursor(TVRDBaseSession* session, std::string_view tableName);
    ~TestCursor() override;

    TVRDDatabaseData* Database() const;

    void CreateTable(TVRDFieldDefs& fieldDefs, TVRDIndexDefs& indexDefs, TVRDConstraintDefs& constraintDefs) override;
    void DeleteTable(bool force) override;
    void EmptyTable() override;
    void RenameTable(std::string_view newName) override;
    void InitFieldDefs() override;
    void OpenTable() override;
    // Opens directly on a table storage, as the scan-cursor factory does.
    void OpenTableData(TVRDTableData* tableData);
    void CloseTable() override;
    void LockDatabaseData() override;
    void UnlockDatabaseData() override;
    // The disk table storage's table locks (one try; the caller polls), in
    // multi-user mode; other storages grant them. An unlock of a lock a
    // commit already released is no failure.
    bool LockTable(int32_t lockType) override;
    void UnlockTable(int32_t lockType) override;
    // The disk table storage's record lock of the current record.
    bool LockRecord(int32_t tries, int32_t delayMs);
    bool UnlockRecord();
    void AddIndex(TVRDIndexDef& indexDef) override;
    void DeleteIndex(std::string_view indexName) override;
    void ReloadIndexDefs() override;
    std::string CreateTemporaryIndex(const TStringList& fieldNames, const TStringList& descendingFields,
                                     const TStringList& caseInsensitiveFields) override;
    bool HasIndexForFields(const TStringList& fieldNames, const TStringList& descendingFields,
                           const TStringList& caseInsensitiveFields) override;
    void CopyFieldToCursor(int32_t fieldNo, TVRDCursor* target, int32_t targetFieldNo) override;
    void InitRecord(uint8_t* recordBuffer, bool applyDefaults) override;
    int64_t GetRecordCount() override;
    uint8_t GetRecord(uint8_t kind) override;
    void SetRecNo(int64_t recNo) override;
    int64_t GetRecNo() override;
    int32_t CompareBookmarks(const uint8_t* a, const uint8_t* b) override;
    void GotoBegin() override;
    void GotoEnd() override;
    void BeginInsert() override;
    void EditRecord() override;
    void CancelRecord() override;
    // Refuses the record (99999) when the constraints do; in multi-user
    // mode a disk table's stored state is read again before an insert. A
    // refused insert stays an insert: the buffer can be mended and posted.
    void PostRecord() override;
    void DeleteRecord() override;
    // Whether another connection holds the current record's lock.
    bool IsRecordLocked() override;
    void SetOrderFields(const TStringList& fieldNames, const TStringList& descendingFields,
                        const TStringList& caseInsensitiveFields, int32_t scanKeyFieldCount) override;
    // Parses the text as a dataset filter (PrepareFilter) bound to the cursor.
    void SetFilter(std::string_view filterText) override;
    void CancelFilter() override;
    bool Locate(TVRDBaseExpression* condition) override;
    bool FindKey(uint8_t searchKind) override;
    bool FindFirstByCondition(std::string_view, uint8_t, const TVRDVariant&) override { return false; }
    std::unique_ptr<TVRDStream> OpenBlob(int32_t fieldNo, uint8_t openMode) override;
    void CloseBlob(TVRDStream*) override {}
    void FreeBlobStreams() override {}
    int64_t GetLastAutoincValue(int32_t fieldNo) override;
    // The auto-transaction flag; outside a transaction its end commits or
    // rolls back the session's pages through the database storage.
    void BeginAutoTransaction() override { AutoTransaction = true; }
    void CommitAutoTransaction() override;
    void RollbackAutoTransaction() override;
    bool CheckConstraints(bool forInsert) override;
    // The disk table storage of the cursor's open table, or nullptr.
    TVRDDiskTableData* DiskTable() const { return dynamic_cast<TVRDDiskTableData*>(TableData); }

    // Filter expression 1 becomes the given one.
    void SetFilterObject(std::unique_ptr<TVRDBaseExpression> filter);
    bool IsOpen() const { return TableData != nullptr; }

    // Field helpers in table numbering on the current buffer.
    void SetInt(int32_t fieldNo, int64_t value);
    int64_t GetInt(int32_t fieldNo);
    void SetText(int32_t fieldNo, const std::string& value);
    std::string GetText(int32_t fieldNo);
    void SetNull(int32_t fieldNo);
    bool IsNull(int32_t fieldNo) const;

private:
    // The constraint checks and the store of an insert.
    bool InsertChecked();

    bool inserting_ = false;
};

// Writes text into a BLOB field of the cursor's current buffer as the
// dataset layer does: a stream opened for writing, then the table storage's
// UpdateBlob.
void WriteBlobText(TestCursor& cursor, int32_t fieldNo, const std::string& text);
// The BLOB field's value, read through a stream opened for reading.
std::string ReadBlobText(TestCursor& cursor, int32_t fieldNo);

// The scan-cursor factory of the test engine: a test cursor in session on
// tableName, opened directly on tableData. Registered by every test table.
std::unique_ptr<TVRDCursor> CreateTestScanCursor(TVRDBaseSession* session, std::string_view tableName,
                                                 TVRDTableData* tableData);

// A condition or value computed by a function of the bound record buffer.
class TestExpression : public TVRDBaseExpression {
public:
    using Predicate = std::function<bool(const uint8_t* recordBuffer)>;
    using ValueOf = std::function<void(const uint8_t* recordBuffer, TVRDVariant& value)>;

    explicit TestExpression(Predicate predicate) : predicate_(std::move(predicate)) {}
    explicit TestExpression(ValueOf valueOf) : valueOf_(std::move(valueOf)) {}

    void AssignRecordBuffer(uint8_t* recordBuffer, bool outer) override {
        if (!outer) buffer_ = recordBuffer;
    }
    void AssignCursor(TVRDCursor* cursor, TVRDAO*, TVRDCursor*) override { cursor_ = cursor; }
    bool IsTrue() override;
    bool IsEmpty() const override { return false; }
    // The function's value, or nullptr without one.
    TVRDVariant* GetValue(bool allowNull) override;
    // A whole condition: nothing of it serves an index.
    void BindExpressionConditions(const TVRDIndexDefs&, TVRDScanSearchConditionArray&, int32_t) override {}
    bool ExtendConditionKey(TVRDScanSearchCondition&, const TVRDIndexDef&) override { return false; }
    void DetachCoveredNode(TVRDExprNode*) override {}
    void ReattachCoveredNode(TVRDExprNode*) override {}

    int64_t Evaluations = 0;
    TVRDCursor* BoundCursor() const { return cursor_; }

private:
    Predicate predicate_;
    ValueOf valueOf_;
    TVRDVariant value_;
    uint8_t* buffer_ = nullptr;
    TVRDCursor* cursor_ = nullptr;
};

}  // namespace vrd::test
