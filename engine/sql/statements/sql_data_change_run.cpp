// Running INSERT, UPDATE and DELETE (the design note is in
// sql_data_change.h).

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/base/data_types.h"
#include "engine/core/base/exact_type_cast.h"
#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/base/scope_guard.h"
#include "engine/core/expr/expr_query.h"
#include "engine/core/expr/expr_logic.h"
#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/pages/record_manager.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/core/table/table_data.h"
#include "engine/core/table/session.h"
#include "engine/core/values/variant.h"
#include "engine/sql/dataset/field_write.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/operators/relational_ao.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/engine_error.h"
#include "engine/sql/statements/sql_data_change.h"
#include "engine/sql/statements/sql_select.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/rtl/guid.h"

namespace vrd {

namespace {

constexpr int32_t kReadLock = 1;
constexpr int32_t kTransactionLock = 3;
constexpr int32_t kWriteLock = 4;

[[noreturn]] void RaiseValueIsNull() {
    throw EVRDException(30359, "Value is Null");
}

// The engine's name of the type of a dataset field.
std::string EngineTypeName(TVRDTable& dataSet, const data::TField& field) {
    const TVRDFieldDef* def = dataSet.EngineFieldDefs().FindFieldDef(field.FieldName());
    return DataTypeToName(def != nullptr ? def->DataType : DataType::None);
}

// Whether a failure is one that another session causes and that may pass
// when the statement tries again: the record was changed or deleted by
// another user, or a record or table stayed locked.
bool CausedByAnotherSession(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EVRDEngineError& e) {
        return e.ErrorCode == -4 || e.ErrorCode == -6 || e.ErrorCode == -12 || e.ErrorCode == -13;
    } catch (...) {
        return false;
    }
}

void Pause(int32_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A rollback on the way out of a failure: its own failure must not hide
// the one that passes on.
void RollbackQuietly(TVRDLocalCursor& cursor) {
    try {
        cursor.RollbackAutoTransaction();
    } catch (...) {
    }
}

bool InTransaction(const TVRDLocalCursor& cursor) {
    return cursor.Session != nullptr && cursor.Session->InTransaction;
}

// The table locks of a statement that writes outside a transaction: type 4
// for the whole statement, type 3 when it can be had at once. Released
// (3 first) when the scope ends.
class TWriteLocks {
public:
    explicit TWriteLocks(TVRDLocalCursor& cursor) : cursor_(cursor) {}
    ~TWriteLocks() {
        try {
            if (transactionLock_) cursor_.UnlockTable(kTransactionLock, false);
            if (writeLock_) cursor_.UnlockTable(kWriteLock, false);
        } catch (...) {
        }
    }
    TWriteLocks(const TWriteLocks&) = delete;
    TWriteLocks& operator=(const TWriteLocks&) = delete;

    // Type 4 through the storage's own wait (INSERT ... SELECT): 20224.
    void WaitInStorage(int32_t tries, int32_t delayMs) {
        writeLock_ = cursor_.LockTable(kWriteLock, tries, delayMs, true);
        if (!writeLock_) throw EVRDException(20224, "Table is locked");
        TryTransactionLock();
    }
    // Type 4 by single tries (UPDATE and DELETE): between two the caller's
    // database lock is left, so that the process's other sessions can
    // finish what holds the table: 20223.
    void Poll(int32_t tries, int32_t delayMs) {
        for (int32_t attempt = 0; attempt < tries; ++attempt) {
            writeLock_ = cursor_.LockTable(kWriteLock, 1, 0, true);
            if (writeLock_) break;
            if (attempt + 1 < tries) {
                cursor_.UnlockDatabaseData();
                const TVRDScopeExit relock([this] { cursor_.LockDatabaseData(); });
                Pause(delayMs);
            }
        }
        if (!writeLock_) throw EVRDException(20223, "Table is locked");
        TryTransactionLock();
    }

    // Inside a transaction: the transaction's own lock on the table, taken
    // before the statement reads and kept to the transaction's end, as its
    // first change would keep it. Another session's transaction that
    // changes the table waits for this one to end, and this one reads the
    // table only after the last one to change it has committed: two
    // INSERT INTO T SELECT MAX(ID) + 1 FROM T cannot read the same MAX.
    void HoldForTransaction(int32_t tries, int32_t delayMs) {
        if (cursor_.HoldsTransactionLock()) return;
        if (!cursor_.LockTable(kTransactionLock, tries, delayMs, true)) throw EVRDException(20224, "Table is locked");
        cursor_.KeepTransactionLock();
    }

private:
    void TryTransactionLock() { transactionLock_ = cursor_.LockTable(kTransactionLock, 1, 0, false); }

    TVRDLocalCursor& cursor_;
    bool writeLock_ = false;
    bool transactionLock_ = false;
};

// The finder's result must be the target table itself, or the statement
// would change a copy and leave the table as it was. What can be told from
// the parsed finder is refused before it runs.
void CheckFinderShape(const TVRDSQLSelect& finder) {
    const std::string name = finder.FromList.empty() ? std::string() : finder.FromList.front()->TableName;
    const bool plain = finder.FromList.size() == 1 && finder.FromList.front()->Kind == TVRDTableReferenceKind::Table &&
                       finder.GroupByFields.Empty() && finder.HavingCondition == nullptr && !finder.Distinct &&
                       finder.TopRowCount < 0 && finder.IntoTableName.empty();
    if (!plain) throw EVRDException(kErrNotTableRows, {name});
}

// Runs the finder live; its result dataset, which must be the table leaf.
TVRDTable& RunFinder(TVRDSQLSelect& finder, TVRDBaseQuery* query, bool isTop) {
    CheckFinderShape(finder);
    bool readOnly = false;
    finder.Execute(query, isTop, true, readOnly, nullptr, nullptr);
    TVRDTable* found = finder.GetResultDataSet();
    if (found == nullptr || !finder.ResultAO->IsTableLeaf || found->Cursor() == nullptr)
        throw EVRDException(kErrNotTableRows, {finder.FromList.front()->TableName});
    found->SetReadOnly(false);
    return *found;
}

// ---- tables kept open inside a transaction

// The database component a statement may keep its table open in until the
// transaction ends (TVRDDatabase::KeepTable), or nullptr: the query's own
// component, inside a transaction, when the statement's waits are the
// cursor's own (a statement that sets its own must not leave them to the
// next one).
TVRDDatabase* KeepingDatabase(TVRDBaseQuery* query, const TVRDDataChangeRetries& retries,
                              TVRDQueryDatabaseLookup& lookup) {
    return retries.CursorRetries ? nullptr : TransactionDatabase(query, lookup);
}

std::string KeptTableKey(bool inMemory, std::string_view tableName) {
    std::string key(tableName.size() + 2, ':');
    key[0] = inMemory ? 'M' : 'D';
    for (size_t i = 0; i < tableName.size(); ++i)
        key[i + 2] = static_cast<char>(std::toupper(static_cast<unsigned char>(tableName[i])));
    return key;
}

// The table kept under key, when it is still open. Every statement of a
// transaction asks, and what is kept is a table component of that very
// type (KeepTable).
TVRDTable* FindKeptTable(TVRDDatabase& keeping, const std::string& key) {
    auto* kept = ExactTypeFirstCast<TVRDTable>(keeping.KeptTable(key));
    if (kept == nullptr || kept->Active()) return kept;
    keeping.ReleaseKeptTables();
    return nullptr;
}

// Hands an open table over to keeping, which closes and frees it when the
// transaction ends, as the statement would have at its end.
TVRDTable& KeepTable(TVRDDatabase& keeping, const std::string& key, std::unique_ptr<TVRDTable> table) {
    TVRDTable& kept = *table;
    auto owner = std::make_shared<std::unique_ptr<TVRDTable>>(std::move(table));
    keeping.KeepTable(key, &kept, [owner] {
        try {
            (*owner)->Close();
        } catch (...) {
        }
        owner->reset();
    });
    return kept;
}

// The cursor retries, when set, onto the dataset that writes the rows.
void ApplyCursorRetries(const TVRDDataChangeRetries& retries, TVRDTable& dataSet) {
    if (retries.CursorRetries && dataSet.Cursor() != nullptr) dataSet.Cursor()->SetLockRetries(*retries.CursorRetries);
}

// The dataset W that writes the found rows: the same table of the same
// database and session, opened on its own. It goes to each row by its
// bookmark and changes rows through its cursor, which keeps the indexes
// itself: neither a first row nor the dataset's index definitions are
// read at the open.
std::unique_ptr<TVRDTable> OpenWriter(TVRDTable& found, const TVRDDataChangeRetries& retries) {
    auto writer = std::make_unique<TVRDTable>(nullptr);
    if (!found.SessionName().empty()) writer->SetSessionName(found.SessionName());
    writer->SetDatabaseName(found.DatabaseName());
    if (found.InMemory()) writer->SetInMemory(true);
    writer->SetTableName(found.TableName());
    writer->SetIndexDefsOnDemand(true);
    writer->OpenWithoutFirstRow();
    ApplyCursorRetries(retries, *writer);
    return writer;
}

// The database lock of a cursor for a scope.
class TDatabaseDataLock {
public:
    explicit TDatabaseDataLock(TVRDLocalCursor& cursor) : cursor_(cursor) { cursor_.LockDatabaseData(); }
    ~TDatabaseDataLock() {
        try {
            cursor_.UnlockDatabaseData();
        } catch (...) {
        }
    }
    TDatabaseDataLock(const TDatabaseDataLock&) = delete;
    TDatabaseDataLock& operator=(const TDatabaseDataLock&) = delete;

private:
    TVRDLocalCursor& cursor_;
};

// What UPDATE and DELETE work on: the finder's result F, live over the
// table, and the dataset W that changes its rows. F's database lock is
// held for as long as this lives. Inside a transaction W is one kept open
// in the query's database for the transaction (KeepingDatabase), when it
// can be: Keeping() is that database then, and a failure must let the kept
// tables go (ReleaseKept).
class TFoundRows {
public:
    TFoundRows(TVRDTable& found, TVRDBaseQuery* query, const TVRDDataChangeRetries& retries,
               TVRDQueryDatabaseLookup& lookup, TVRDKeptWriterKey& key)
        : found_(found), writer_(OpenOrKeepWriter(query, retries, lookup, key)), lock_(FindCursor()) {}

    TVRDTable& Found() { return found_; }
    TVRDTable& Writer() { return writer_; }
    TVRDLocalCursor& FindCursor() { return *found_.Cursor(); }
    TVRDLocalCursor& WriteCursor() { return *writer_.Cursor(); }
    void ReleaseKept() noexcept {
        if (keeping_ != nullptr) keeping_->ReleaseKeptTables();
    }
    // The version of the kept tables when the writer is one kept open for
    // the transaction, else 0.
    uint64_t KeptWriterVersion() const {
        return keeping_ != nullptr && ownWriter_ == nullptr ? keeping_->KeptTablesVersion() : 0;
    }

private:
    TVRDTable& OpenOrKeepWriter(TVRDBaseQuery* query, const TVRDDataChangeRetries& retries,
                                TVRDQueryDatabaseLookup& lookup, TVRDKeptWriterKey& key) {
        TVRDDatabase* keeping = KeepingDatabase(query, retries, lookup);
        if (keeping == nullptr || found_.Database() != keeping) {
            ownWriter_ = OpenWriter(found_, retries);
            return *ownWriter_;
        }
        keeping_ = keeping;
        // The key is the same for every run of the statement on its table.
        if (key.Key.empty() || key.InMemory != found_.InMemory() || key.TableName != found_.TableName()) {
            key.Key = KeptTableKey(found_.InMemory(), found_.TableName());
            key.InMemory = found_.InMemory();
            key.TableName = found_.TableName();
        }
        if (TVRDTable* kept = FindKeptTable(*keeping, key.Key)) return *kept;
        std::unique_ptr<TVRDTable> writer = OpenWriter(found_, retries);
        if (writer->Database() != keeping) {
            keeping_ = nullptr;
            ownWriter_ = std::move(writer);
            return *ownWriter_;
        }
        return KeepTable(*keeping, key.Key, std::move(writer));
    }

    TVRDTable& found_;
    TVRDDatabase* keeping_ = nullptr;
    std::unique_ptr<TVRDTable> ownWriter_;
    TVRDTable& writer_;
    TDatabaseDataLock lock_;
};

// The rows of a finder whose WHERE is one comparison of a column of the
// table with a value ("COD = :c", the kept finder of a statement run again
// by key), when an index serves it: the entries of the value's key in that
// index, in storage order, as the planned search of the filter finds them
// (TVRDLocalCursor::FindFilterKeyRecords), without building the conditions
// of every index and planning among them on every run. What the cursor
// works out (the index, the column and the value) is kept for the cursor,
// its table's definitions and its filter, and the key's buffer lasts, so
// that a run again only writes the new value into it. False, nothing found,
// when the finder has another shape or the table could not be read: the
// planned search then runs.
// Editor, when given, is the cursor that changes the rows (an UPDATE's
// writer), whose buffer the one row found may be read into for its edit
// (TVRDLocalCursor::FindFilterKeyRecordsForEdit); edited tells whether it
// was.
bool SeekKeyRows(TVRDTable& found, TVRDKeySeek& seek, TVRDLocalCursor* editor = nullptr, bool* edited = nullptr) {
    seek.Ids.clear();
    TVRDLocalCursor* cursor = found.Cursor();
    if (cursor == nullptr || cursor->TableData == nullptr) return false;
    const int32_t sessionId = cursor->Session != nullptr ? cursor->Session->SessionId : -2;
    const uint64_t definitions = cursor->TableData->DefinitionsVersion();
    const bool known = seek.Cursor == cursor && seek.Table == cursor->TableData && definitions != 0 &&
                       seek.Definitions == definitions && seek.SessionId == sessionId &&
                       seek.Filter == cursor->FilterExpression2;
    if (!known) {
        seek.Forget();
        if (!cursor->PlanFilterKeySeek(seek.Plan)) return false;
        seek.Cursor = cursor;
        seek.Table = cursor->TableData;
        seek.Definitions = definitions;
        seek.SessionId = sessionId;
        seek.Filter = cursor->FilterExpression2;
    } else if (cursor->HasIndex() || cursor->HasRange() || cursor->HasScanKeyFields() ||
               cursor->FilterExpression1 != nullptr || cursor->FilterCallback != nullptr) {
        return false;
    }
    uint8_t* key = seek.Key.Zeroed(cursor->RecordBufferSize);
    if (editor != nullptr && edited != nullptr)
        return cursor->FindFilterKeyRecordsForEdit(seek.Plan, key, seek.Ids, *editor, *edited);
    return cursor->FindFilterKeyRecords(seek.Plan, key, seek.Ids);
}

// The ids of every found row, in the finder's order, into seek.Ids, read
// under one read lock of the table when it can be had at once: each read
// then finds the lock held and the state it read, instead of taking the
// lock and reading the stored state again for every row (inside a
// transaction the statement holds no table lock of its own). Else each
// read locks as before. oneScan: the rows after the first come from the
// cursor's set of accepted records, built in one scan under that lock once
// the first read has refreshed the table's state, instead of from a search
// planned and started anew from each row (a finder whose WHERE is one
// comparison with a parameter, a search by key, leaves it: the set would
// cost that search again).
const std::vector<TVRDRecordId>& FoundRows(TVRDTable& found, bool oneScan, TVRDKeySeek& seek,
                                           TVRDLocalCursor* editor = nullptr, bool* edited = nullptr) {
    std::vector<TVRDRecordId>& rows = seek.Ids;
    // One read of the table: the search takes the read lock itself.
    if (!oneScan && SeekKeyRows(found, seek, editor, edited)) return rows;
    rows.clear();
    TVRDLocalCursor* cursor = found.Cursor();
    const bool locked = cursor != nullptr && cursor->LockTable(kReadLock, 1, 0, true);
    const TVRDScopeExit unlock([&] {
        if (locked) cursor->UnlockTable(kReadLock, false);
    });
    found.First();
    if (oneScan && locked && !found.Eof() && cursor->IsFiltering()) {
        cursor->GetRecordCount();
        // The set the count built names every found row, in storage order:
        // the rows' ids are read from it, without reading each row into
        // the dataset on the way.
        TVRDRecordBitmap* bitmap = cursor->RecordBitmap.get();
        if (!cursor->HasIndex() && bitmap != nullptr && bitmap->IsBuilt() && !bitmap->IsIndexOrdered() &&
            !bitmap->IsOutdated()) {
            rows.reserve(static_cast<size_t>(bitmap->GetCount()));
            TVRDRecordId id, at;
            for (bool edge = true; bitmap->GetNextRecord(edge, true, id, at); edge = false) {
                rows.push_back(id);
                at = id;
            }
            return rows;
        }
    }
    for (; !found.Eof(); found.Next()) rows.push_back(TVRDRecordId::ReadFrom(found.GetBookmark().data()));
    return rows;
}

// A row's bookmark, as the dataset gives it, from its id.
data::TBookmark BookmarkOf(const TVRDRecordId& id) {
    data::TBookmark row(static_cast<size_t>(TVRDDataSet::kBookmarkSize), 0);
    id.WriteTo(row.data());
    return row;
}

// Deletes the rows through the cursor of the dataset W, each read first
// into a buffer of its own so that the cursor can tell whether another
// session changed it since it was found. Once the transaction holds its
// lock on the table (taken by the statement's first delete, kept to the
// transaction's end) no other session can change a row meanwhile: the row
// is deleted without that check, and without that read either, as the
// storage reads the stored record into the buffer for its keys anyway
// (TVRDDiskTableData::DeleteRecord). The dataset's Delete would also read
// the next row after each one, to show it, and the storage would look for
// the cursor's next position: nobody sees either here, as the cursor goes
// to each row by its id. A row gone since it was found fails as the
// dataset's GotoBookmark would.
void DeleteRows(TVRDLocalCursor& cursor, const std::vector<TVRDRecordId>& rows, int32_t& deleted) {
    uint8_t* const shown = cursor.CurrentBuffer;
    uint8_t* buffer = cursor.AllocRecordBuffer();
    const bool noPosition = cursor.NoPositionAfterDelete;
    cursor.NoPositionAfterDelete = true;
    const TVRDScopeExit restore([&] {
        cursor.NoPositionAfterDelete = noPosition;
        cursor.CurrentBuffer = shown;
        cursor.FreeRecordBuffer(buffer);
    });
    const bool inTransaction = cursor.Session != nullptr && cursor.Session->InTransaction;
    // The index entries of a disk table's deleted rows leave together at the
    // end, each index's in key order, so that a leaf is visited once for all
    // the entries it loses; nothing reads the indexes in between.
    TVRDBaseIndexManager* indexes = cursor.DiskTable() != nullptr && cursor.Session != nullptr && rows.size() > 1
                                        ? cursor.TableData->GetIndexManager()
                                        : nullptr;
    TVRDIndexDeleteBatch batch(indexes, indexes != nullptr ? cursor.Session->SessionId : 0);
    bool held = false;
    for (const TVRDRecordId& row : rows) {
        held = held || (inTransaction && cursor.HoldsTransactionLock());
        cursor.CurrentBuffer = buffer;
        cursor.CurrentRecordId = row;
        cursor.BeforeFirst = false;
        cursor.AfterLast = false;
        if (held) {
            cursor.DeleteRecordUnderTransactionLock();
            // The storage found no record at the id (-3).
            if (cursor.LastErrorCode == -3) data::DatabaseError("Record not found");
        } else {
            if (cursor.GetRecord(kNavCurrent) != kNavFound) data::DatabaseError("Record not found");
            cursor.DeleteRecord();
        }
        CheckEngineError(cursor.LastErrorCode, cursor.LastErrorText);
        ++deleted;
    }
    batch.Finish();
}

// Closes the dataset, then frees it, when the scope ends.
struct TCloseAndFree {
    std::unique_ptr<TVRDTable>& table;
    std::unique_ptr<TVRDDatabase>& database;
    ~TCloseAndFree() {
        try {
            if (table != nullptr) table->Close();
        } catch (...) {
        }
        TVRDSQLCommand::FreeStatementTable(table, database);
    }
};

// Rows posted to a table whose automatic transaction keeps nothing to roll
// back (MEMORY) are deleted again, last first; what cannot be deleted stays.
void DeletePosted(TVRDTable& target, const std::vector<data::TBookmark>& posted) noexcept {
    for (auto it = posted.rbegin(); it != posted.rend(); ++it) {
        try {
            target.GotoBookmark(*it);
            target.Delete();
        } catch (...) {
        }
    }
}

// Rows an UPDATE changed on a table whose automatic transaction keeps
// nothing to roll back get their values back, last first; what cannot be
// put back stays.
template <typename Columns>
void PutBack(TVRDTable& writer, const Columns& columns, const std::vector<TRowBefore>& changed) noexcept {
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
        try {
            writer.GotoBookmark(it->Row);
            writer.Edit();
            for (size_t i = 0; i < columns.size() && i < it->Values.size(); ++i)
                writer.FieldByName(columns[i]).SetValue(it->Values[i]);
            writer.Post();
        } catch (...) {
            try {
                if (writer.State() == data::dsEdit) writer.Cancel();
            } catch (...) {
            }
        }
    }
}

// An INSERT of several rows outside a transaction is all or nothing: the
// rows go in, under the table's write lock the caller holds, in the
// cursor's automatic transaction, which a failure rolls back; on a table
// without that rollback the rows posted are deleted again.
template <typename Append>
void WriteAllOrNothing(TVRDTable& target, Append&& append) {
    TVRDLocalCursor& cursor = *target.Cursor();
    std::vector<data::TBookmark> posted;
    const bool undoByHand = cursor.DiskTable() == nullptr;
    cursor.BeginAutoTransaction();
    try {
        append(undoByHand ? &posted : nullptr);
        cursor.CommitAutoTransaction();
    } catch (...) {
        RollbackQuietly(cursor);
        if (undoByHand) DeletePosted(target, posted);
        throw;
    }
}

}  // namespace

void CopyRowsForInsert(data::TDataSet& source, TVRDTable& rows, const std::string& shownAs) {
    std::string log;
    if (rows.ImportTable(source, log)) return;
    // The rows' table is the statement's own affair: the log names the
    // table they were for.
    const std::string internal = rows.TableName();
    for (size_t at = log.find(internal); !internal.empty() && at != std::string::npos;
         at = log.find(internal, at + shownAs.size()))
        log.replace(at, internal.size(), shownAs);
    throw EVRDException(10403, "Error importing table. Cannot copy data due to error: %s\r\n", {log});
}

// ---------------------------------------------------------------- INSERT

void TVRDSQLInsert::Execute(TVRDBaseQuery* query, bool isTop, bool /*requestLive*/, bool& /*readOnlyResult*/,
                            TVRDAO* /*outerAO*/, TVRDCursor* /*outerCursor*/) {
    RowsAffected = 0;
    // A parameter's value taken as it is (RunAgain) is no expression run.
    for (size_t r = 0; r < ValueRows.size(); ++r)
        for (size_t j = 0; j < ValueRows[r].size(); ++j)
            if (!runningAgain_ || runValues_[r][j] == nullptr) BeginExecutionOf(ValueRows[r][j].get());
    // Inside a transaction the target may stay open for the next INSERT of
    // the transaction into the same table.
    TVRDDatabase* keeping =
        Source == nullptr && DatabaseName.empty() ? KeepingDatabase(query, retries_, databaseLookup_) : nullptr;
    std::string* key = nullptr;
    if (keeping != nullptr) {
        const bool inMemory = InMemory || query->GetInMemory();
        key = &keptKeys_[inMemory ? 1 : 0];
        if (key->empty()) *key = KeptTableKey(inMemory, TableName);
    }
    if (keeping != nullptr) {
        if (TVRDTable* kept = FindKeptTable(*keeping, *key)) {
            InsertKept(*keeping, *kept);
            return;
        }
    } else if (keptTarget_ != nullptr && RunKeptTarget(query)) {
        return;
    }
    std::unique_ptr<TVRDDatabase> database;
    std::unique_ptr<TVRDTable> target;
    const TCloseAndFree release{target, database};
    OpenStatementTable(query, DatabaseName, database, target, InMemory, Password, TableName);
    // Rows are appended through the cursor, which knows the indexes itself,
    // and none is read before: the open reads no first row either.
    target->SetIndexDefsOnDemand(true);
    target->OpenWithoutFirstRow();
    if (keeping != nullptr && database == nullptr && target->Database() == keeping) {
        InsertKept(*keeping, KeepTable(*keeping, *key, std::move(target)));
        return;
    }
    ApplyCursorRetries(retries_, *target);
    if (Source)
        InsertFromSource(query, isTop, *target);
    else
        InsertValues(*target);
    if (keeping == nullptr && database == nullptr && KeepTarget(query, target)) return;
    target->Close();
}

bool TVRDSQLInsert::KeepTarget(TVRDBaseQuery* query, std::unique_ptr<TVRDTable>& target) {
    // Only what a run on the kept target would do again: VALUES into the
    // query's own database, with the cursor's own waits, outside a
    // transaction, into a disk table.
    TVRDLocalCursor* cursor = target->Cursor();
    if (Source != nullptr || !DatabaseName.empty() || retries_.CursorRetries || cursor == nullptr ||
        cursor->DiskTable() == nullptr || InTransaction(*cursor) || target->Database() != databaseLookup_.Find(query))
        return false;
    DropKeptTarget();
    try {
        if (!cursor->ReleaseTableKeepingDefinitions()) return false;
    } catch (...) {
        return false;
    }
    keptTarget_ = std::move(target);
    keptQuery_ = query;
    return true;
}

bool TVRDSQLInsert::RunKeptTarget(TVRDBaseQuery* query) {
    TVRDTable& target = *keptTarget_;
    TVRDLocalCursor* cursor = target.Active() ? target.Cursor() : nullptr;
    bool open = false;
    if (query == keptQuery_ && cursor != nullptr && !retries_.CursorRetries && !InTransaction(*cursor) &&
        target.Database() != nullptr && target.Database() == databaseLookup_.Find(query)) {
        try {
            // The table's open lock again, under which the definitions are
            // checked: changed meanwhile (here or by another process), the
            // target goes and the statement opens the table anew.
            open = cursor->ReopenKeptTable(false);
        } catch (...) {
            open = false;
        }
    }
    if (!open) {
        DropKeptTarget();
        return false;
    }
    std::unique_ptr<TVRDTable> running = std::move(keptTarget_);
    keptQuery_ = nullptr;
    std::unique_ptr<TVRDDatabase> none;
    const TCloseAndFree release{running, none};
    InsertValues(*running);
    KeepTarget(query, running);
    return true;
}

void TVRDSQLInsert::DropKeptTarget() noexcept {
    keptQuery_ = nullptr;
    if (keptTarget_ == nullptr) return;
    std::unique_ptr<TVRDTable> target = std::move(keptTarget_);
    try {
        target->Close();
    } catch (...) {
    }
    target.reset();
}

void TVRDSQLInsert::InsertKept(TVRDDatabase& keeping, TVRDTable& target) {
    try {
        AppendValues(target, nullptr, &keeping);
    } catch (...) {
        // The table goes as after any failed statement.
        keeping.ReleaseKeptTables();
        throw;
    }
}

data::TField& TVRDSQLInsert::TargetField(TVRDTable& target, size_t i, size_t count, const TVRDTextPosition& at) const {
    if (!Columns.empty()) {
        if (Columns.size() != count)
            throw EVRDException(
                20259, sqlmsg::kFieldCountMismatch,
                {static_cast<int32_t>(Columns.size()), static_cast<int32_t>(count), at.Line, at.Column});
        return target.FieldByName(Columns[i]);
    }
    // More values than the table has fields would lose the rest.
    if (count > static_cast<size_t>(target.FieldCount()))
        throw EVRDException(20259, sqlmsg::kFieldCountMismatch,
                            {target.FieldCount(), static_cast<int32_t>(count), at.Line, at.Column});
    return target.Fields(static_cast<int>(i));
}

void TVRDSQLInsert::InsertValues(TVRDTable& target) {
    // One row is posted whole or not at all by itself.
    if (ValueRows.size() < 2 || InTransaction(*target.Cursor())) {
        AppendValues(target, nullptr);
        return;
    }
    TWriteLocks locks(*target.Cursor());
    locks.WaitInStorage(retries_.WriteLockTries, retries_.WriteLockDelayMs);
    WriteAllOrNothing(target, [&](std::vector<data::TBookmark>* posted) { AppendValues(target, posted); });
}

// Whether the rows can be changed through the writer's cursor rather than
// its dataset: every column set is a plain field whose value the dataset
// keeps in the record buffer (a BLOB value goes through a stream of the
// dataset's edit).
bool ChangesThroughCursor(TVRDTable& writer, const std::vector<data::TField*>& fields) {
    if (!writer.CanModify()) return false;
    for (const data::TField* field : fields)
        if (field->IsBlob() || field->Calculated()) return false;
    return true;
}

// Whether the rows can go in through the target's cursor rather than its
// dataset: every value goes to a plain field the dataset keeps in the
// record buffer, and no BLOB or MEMO field has a default, which only the
// dataset's BLOB stream writes.
bool InsertsThroughCursor(TVRDTable& target, const std::vector<data::TField*>& fields) {
    if (!ChangesThroughCursor(target, fields)) return false;
    const TVRDFieldDefs& defs = target.Cursor()->FieldDefs;
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        const TVRDFieldDef& def = *defs.GetFieldDef(i);
        if (def.BaseType != BaseType::Blob && def.BaseType != BaseType::Memo) continue;
        if (def.DefaultValue != nullptr && !def.DefaultValue->IsNull()) return false;
    }
    return true;
}

namespace {

// How a field's value can be stored in the record buffer without the
// dataset: not at all, as an integer of the column's width, or as a text
// cut to the field's size and padded with zeros.
enum class TPlainKind : uint8_t { None, Integer, Text };

// The number in the cursor's fields of the engine's column a field writes
// as it is, or -1, with how it writes: a data field with no check of its
// own whose engine type stores what the dataset's write would store
// unchanged (an INTEGER or LARGEINT of the field's width, a STRING of the
// field's data size). Any other field writes through the dataset.
int32_t PlainColumn(const TVRDCursor& cursor, const data::TField& field, TPlainKind& kind) {
    kind = TPlainKind::None;
    if (field.Calculated() || field.OnValidate) return -1;
    const rtl::TFieldType type = field.DataType();
    if (type != rtl::ftInteger && type != rtl::ftLargeint && type != rtl::ftString) return -1;
    const int32_t n = field.FieldNo() - 1;
    if (n < 0 || n >= cursor.VisibleFieldDefs.GetCount()) return -1;
    const int32_t t = cursor.VisibleFieldDefs.GetFieldDef(n)->TableFieldNo;
    if (t < 0 || t >= cursor.FieldDefs.GetCount()) return -1;
    const TVRDFieldDef& def = *cursor.FieldDefs.GetFieldDef(t);
    if (type == rtl::ftString) {
        if (def.BaseType != BaseType::String || field.Size() < 0 || def.MemorySize != field.DataSize()) return -1;
        kind = TPlainKind::Text;
        return t;
    }
    const bool same = type == rtl::ftInteger ? def.BaseType == BaseType::Integer && def.MemorySize == 4
                                             : def.BaseType == BaseType::LargeInt && def.MemorySize == 8;
    if (!same) return -1;
    kind = TPlainKind::Integer;
    return t;
}

}  // namespace

void TVRDSQLInsert::FindTargetFields(TVRDTable& target, const TVRDDatabase* keeping) {
    target_.Version = 0;
    target_.Table = &target;
    std::vector<data::TField*>& fields = target_.Fields;
    fields.clear();
    bool sameFields = true;
    for (size_t r = 0; r < ValueRows.size() && sameFields; ++r) {
        const size_t count = ValueRows[r].size();
        if (r > 0 && count != ValueRows[0].size()) sameFields = false;
        for (size_t j = 0; j < count && r == 0; ++j)
            fields.push_back(&TargetField(target, j, count, r < RowStarts.size() ? RowStarts[r] : TVRDTextPosition{}));
    }
    target_.SameFields = sameFields;
    target_.ThroughCursor = sameFields && InsertsThroughCursor(target, fields);
    // A table without BLOB fields hangs nothing on a record buffer, so the
    // rows can be made in a buffer the statement keeps from run to run.
    const TVRDLocalCursor* cursor = target.Cursor();
    const TVRDBaseFieldManager* manager =
        cursor != nullptr && cursor->TableData != nullptr ? cursor->TableData->GetFieldManager() : nullptr;
    target_.KeepsBuffer = target_.ThroughCursor && manager != nullptr && !manager->HasBlobFields();
    // Which fields write their column in place depends on the fields and the
    // columns alone: worked out once with them, not on every run.
    target_.PlainColumns.assign(fields.size(), -1);
    target_.PlainKinds.assign(fields.size(), static_cast<uint8_t>(TPlainKind::None));
    if (target_.ThroughCursor && cursor != nullptr) {
        for (size_t j = 0; j < fields.size(); ++j) {
            TPlainKind kind = TPlainKind::None;
            target_.PlainColumns[j] = PlainColumn(*cursor, *fields[j], kind);
            target_.PlainKinds[j] = static_cast<uint8_t>(kind);
        }
    }
    if (keeping != nullptr) target_.Version = keeping->KeptTablesVersion();
}

void TVRDSQLInsert::AppendValues(TVRDTable& target, std::vector<data::TBookmark>* posted,
                                 const TVRDDatabase* keeping) {
    // A table kept open from the last run needs no fields looked up again.
    const bool known = keeping != nullptr && target_.Version != 0 &&
                       target_.Version == keeping->KeptTablesVersion() && target_.Table == &target;
    if (!known) FindTargetFields(target, keeping);
    if (target_.ThroughCursor) {
        AppendThroughCursor(target, target_.Fields, posted);
        return;
    }
    for (size_t r = 0; r < ValueRows.size(); ++r) {
        const std::vector<std::unique_ptr<TVRDExpression>>& row = ValueRows[r];
        const TVRDTextPosition at = r < RowStarts.size() ? RowStarts[r] : TVRDTextPosition{};
        target.Append();
        try {
            for (size_t j = 0; j < row.size(); ++j) {
                data::TField& field = TargetField(target, j, row.size(), at);
                const TVRDVariant* value = ValueAt(r, j);
                if (value == nullptr)
                    throw EVRDException(30356, "Parameter Value undefined (FieldName='%s', Type='%s')",
                                        {field.FieldName(), EngineTypeName(target, field)});
                AssignValueToField(value, field);
            }
            target.Post();
        } catch (...) {
            target.Cancel();
            throw;
        }
        if (posted != nullptr) posted->push_back(target.GetBookmark());
        ++RowsAffected;
    }
}

namespace {

// An integer value's number, false for any other value (which converts
// through the dataset).
bool IntegerOf(const TVRDVariant& value, int64_t& number) {
    if (value.IsNull()) return false;
    switch (value.BaseType()) {
        case BaseType::Integer: {
            int32_t v = 0;
            std::memcpy(&v, value.Data(), sizeof v);
            number = v;
            return true;
        }
        case BaseType::LargeInt:
            std::memcpy(&number, value.Data(), sizeof number);
            return true;
        default:
            return false;
    }
}

// Stores value in column t of the record buffer as the field's write
// through the dataset would store it, when the value is of the column's
// own kind (or null); false for any other value, which converts through
// the dataset.
bool WriteInPlace(const TVRDVariant& value, const data::TField& field, TPlainKind kind, const TVRDFieldDef& def,
                  int32_t t, uint8_t* buffer) {
    if (value.IsNull()) {
        SetFieldNull(buffer, t, true);
        return true;
    }
    uint8_t* slot = buffer + def.MemoryOffset;
    if (kind == TPlainKind::Text) {
        if (value.BaseType() != BaseType::String) return false;
        // The text ends at its terminator and is cut to the field's size.
        const auto* text = static_cast<const char*>(value.Data());
        const size_t longest = std::min(static_cast<size_t>(std::max(value.Size(), 0)),
                                        static_cast<size_t>(field.Size()));
        const size_t n = text != nullptr ? strnlen(text, longest) : 0;
        if (n == 0) {
            SetFieldNull(buffer, t, true);
            return true;
        }
        SetFieldNull(buffer, t, false);
        std::memcpy(slot, text, n);
        std::memset(slot + n, 0, static_cast<size_t>(def.MemorySize) - n);
        return true;
    }
    int64_t number = 0;
    if (!IntegerOf(value, number)) return false;
    // A number inside the field's own limits (an INTEGER field's are its
    // type's) passes the range check, which is asked only about the rest:
    // it raises the refusal, and for a field without limits it knows the
    // type's range.
    const auto v = static_cast<double>(number);
    const bool limited = field.MinValue != 0 || field.MaxValue != 0;
    if (!limited || v < field.MinValue || v > field.MaxValue) CheckIntegerRange(number, field);
    SetFieldNull(buffer, t, false);
    if (def.BaseType == BaseType::Integer) {
        const auto narrow = static_cast<int32_t>(number);
        std::memcpy(slot, &narrow, sizeof narrow);
    } else {
        std::memcpy(slot, &number, sizeof number);
    }
    return true;
}

}  // namespace

// Each row is made in a buffer of the statement's own and inserted
// through the target's cursor, as the dataset's Append and Post would do
// it, but without the dataset's read of the row after the post to show it.
// The fields still write the values (the dataset's checks of range and
// length hold), into that buffer; a value of a plain column's own kind is
// stored in place, which is what the field's write through the dataset
// comes to: an integer checked against the field's range, a text cut to the
// field's size (an empty one is null, as the dataset stores it), a null.
void TVRDSQLInsert::AppendThroughCursor(TVRDTable& target, const std::vector<data::TField*>& fields,
                                        std::vector<data::TBookmark>* posted) {
    TVRDLocalCursor& cursor = *target.Cursor();
    // Worked out when the fields were found (FindTargetFields), as they
    // hold while the fields do.
    const std::vector<int32_t>& plain = target_.PlainColumns;
    const std::vector<uint8_t>& kinds = target_.PlainKinds;
    const bool worked = plain.size() == fields.size() && kinds.size() == fields.size();
    // The statement keeps its buffer from one run to the next for a table
    // without BLOB fields; any other gets one of the cursor's for the run,
    // whose release frees what the BLOB values left on it.
    const bool keepBuffer = target_.KeepsBuffer;
    uint8_t* buffer = nullptr;
    if (keepBuffer) {
        const auto size = static_cast<size_t>(cursor.RecordBufferSize);
        if (rowBuffer_.size() != size) rowBuffer_.assign(size, 0);
        buffer = rowBuffer_.data();
    } else {
        buffer = cursor.AllocRecordBuffer();
    }
    uint8_t* const shown = cursor.CurrentBuffer;
    // The cursor gets its shown buffer back on every way out: a try block
    // rather than a guard, which would ask the runtime twice per statement
    // how many exceptions are in flight.
    const auto rows = [&] {
        for (size_t r = 0; r < ValueRows.size(); ++r) {
            const std::vector<std::unique_ptr<TVRDExpression>>& row = ValueRows[r];
            cursor.InitRecord(buffer, true);
            TVRDRecordId none;
            none.Number = -1;
            none.SubNumber = 0xFFFF;
            cursor.SetBufferRecordId(buffer, none);
            cursor.BeginInsert();
            try {
                // The row's writes reach their state through one reference,
                // which the std::function holds without an allocation of its
                // own.
                const auto write = [&] {
                    for (size_t j = 0; j < row.size(); ++j) {
                        const TVRDVariant* value = ValueAt(r, j);
                        if (value == nullptr)
                            throw EVRDException(30356, "Parameter Value undefined (FieldName='%s', Type='%s')",
                                                {fields[j]->FieldName(), EngineTypeName(target, *fields[j])});
                        if (worked && plain[j] >= 0 &&
                            WriteInPlace(*value, *fields[j], static_cast<TPlainKind>(kinds[j]),
                                         *cursor.FieldDefs.GetFieldDef(plain[j]), plain[j], buffer))
                            continue;
                        AssignValueToField(value, *fields[j]);
                    }
                };
                target.UseFieldsOn(buffer, [&write] { write(); }, true);
                cursor.CurrentBuffer = buffer;
                cursor.PostRecord(true);
                CheckEngineError(cursor.LastErrorCode, cursor.LastErrorText);
            } catch (...) {
                cursor.CurrentBuffer = buffer;
                cursor.CancelRecord(true);
                throw;
            }
            if (posted != nullptr)
                cursor.GetBufferRecordId(buffer).WriteTo(
                    posted->emplace_back(static_cast<size_t>(TVRDDataSet::kBookmarkSize), 0).data());
            ++RowsAffected;
        }
    };
    RunThenExit(rows, [&] {
        cursor.CurrentBuffer = shown;
        if (!keepBuffer) cursor.FreeRecordBuffer(buffer);
    });
}

void TVRDSQLInsert::InsertFromSource(TVRDBaseQuery* query, bool isTop, TVRDTable& target) {
    // The target's lock comes before the query reads: another process's
    // INSERT INTO T SELECT MAX(ID) + 1 FROM T must not read T between this
    // one's read and its write. Outside a transaction the write lock for
    // the statement, inside one the transaction's lock to its end.
    TVRDLocalCursor& cursor = *target.Cursor();
    const bool inTransaction = InTransaction(cursor);
    TWriteLocks locks(cursor);
    if (inTransaction)
        locks.HoldForTransaction(retries_.WriteLockTries, retries_.WriteLockDelayMs);
    else
        locks.WaitInStorage(retries_.WriteLockTries, retries_.WriteLockDelayMs);

    bool readOnly = false;
    Source->Execute(query, isTop, false, readOnly, nullptr, nullptr);
    TVRDTable& result = *Source->GetResultDataSet();

    // The rows are copied first, so that the insert never reads what it
    // writes (INSERT INTO T SELECT * FROM T doubles T).
    TVRDTable rows(nullptr);
    if (query != nullptr && !query->GetSessionName().empty()) rows.SetSessionName(query->GetSessionName());
    rows.SetTemporary(true);
    const TVRDDatabase* own = QueryDatabaseComponent(query);
    rows.SetDisableTempFiles((query != nullptr && query->GetInMemory()) || (own != nullptr && own->DisableTempFiles));
    rows.SetTableName("TmpTableForInsert" + rtl::GUIDToString(rtl::CreateGUID()));
    const TVRDScopeExit dropRows([&rows] {
        try {
            rows.Close();
            if (rows.Exists()) rows.DeleteTable();
        } catch (...) {
        }
    });
    // The copy needs the rows, not the keys: a unique index of the source
    // would only cost time.
    result.AdvIndexDefs().Clear();
    CopyRowsForInsert(result, rows, TableName);
    Source->FreeResultTree();
    rows.Open();

    if (inTransaction) {
        AppendRows(rows, target, nullptr);
        return;
    }
    WriteAllOrNothing(target, [&](std::vector<data::TBookmark>* posted) { AppendRows(rows, target, posted); });
}

void TVRDSQLInsert::AppendRows(TVRDTable& rows, TVRDTable& target, std::vector<data::TBookmark>* posted) {
    const auto count = static_cast<size_t>(rows.FieldCount());
    TVRDVariant value;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        target.Append();
        try {
            // Each value goes in as a VALUES row's would.
            for (size_t i = 0; i < count; ++i) {
                rows.GetFieldValue(value, static_cast<int32_t>(i), false);
                AssignValueToField(&value, TargetField(target, i, count, SourceStart));
            }
            target.Post();
        } catch (...) {
            target.Cancel();
            throw;
        }
        if (posted != nullptr) posted->push_back(target.GetBookmark());
        ++RowsAffected;
    }
}

// ---------------------------------------------------------------- UPDATE

void TVRDSQLUpdate::Execute(TVRDBaseQuery* query, bool isTop, bool /*requestLive*/, bool& /*readOnlyResult*/,
                            TVRDAO* /*outerAO*/, TVRDCursor* /*outerCursor*/) {
    RowsAffected = 0;
    finderKept_ = false;
    ForgetOpenFinder();
    keySeek_.Forget();
    boundVersion_ = 0;
    for (auto& value : Values) BeginExecutionOf(value.get());
    BeginExecutionOf(RowValue.get());
    ChangeFound(query, RunFinder(*Finder, query, isTop));
    KeepFinderIfAble(*Finder, *FinderLexer, isTop);
}

bool TVRDSQLUpdate::RunAgain(TVRDBaseQuery* query) {
    TVRDTable* found = ReopenFinder(query, *Finder, *FinderLexer);
    if (found == nullptr) return false;
    RowsAffected = 0;
    for (auto& value : Values) BeginExecutionOf(value.get());
    // A run again holds no subquery: its values bind to the writer's
    // fields alone.
    runningAgain_ = true;
    const TVRDScopeExit ran([this] { runningAgain_ = false; });
    ChangeFound(query, *found);
    // What KeepFinderIfAble tests is as it was when the finder was kept: the
    // text, the tree and (ReopenFinder) the key's type.
    finderKept_ = true;
    return true;
}

void TVRDSQLUpdate::ChangeFound(TVRDBaseQuery* query, TVRDTable& found) {
    TFoundRows rows(found, query, retries_, databaseLookup_, writerKey_);
    TVRDLocalCursor& findCursor = rows.FindCursor();
    TVRDLocalCursor& writeCursor = rows.WriteCursor();
    writerVersion_ = runningAgain_ ? rows.KeptWriterVersion() : 0;
    if (InTransaction(findCursor)) {
        try {
            UpdateRows(rows.Found(), rows.Writer());
        } catch (...) {
            rows.ReleaseKept();
            throw;
        }
        return;
    }
    const int32_t attempts = std::max(retries_.UpdateAttempts, 1);
    for (int32_t attempt = 1;; ++attempt) {
        {
            TWriteLocks locks(findCursor);
            locks.Poll(retries_.WriteLockTries, retries_.WriteLockDelayMs);
            writeCursor.BeginAutoTransaction();
            try {
                UpdateRows(rows.Found(), rows.Writer());
                writeCursor.CommitAutoTransaction();
                return;
            } catch (...) {
                RollbackQuietly(writeCursor);
                if (attempt >= attempts || !CausedByAnotherSession(std::current_exception())) throw;
            }
        }
        RowsAffected = 0;
        {
            // The pause leaves the table and the database to the others.
            findCursor.UnlockDatabaseData();
            const TVRDScopeExit relock([&findCursor] { findCursor.LockDatabaseData(); });
            Pause(retries_.UpdateRetryDelayMs);
        }
        for (auto& value : Values) BeginExecutionOf(value.get());
        BeginExecutionOf(RowValue.get());
        Finder->BeginExecution();
    }
}

void TVRDSQLUpdate::UpdateRows(TVRDTable& found, TVRDTable& writer) {
    RowsAffected = 0;
    TVRDLocalCursor& cursor = *writer.Cursor();
    // On a table whose automatic transaction keeps nothing to roll back
    // (MEMORY) the rows changed are put back by hand when a later one fails.
    const bool putBack = cursor.DiskTable() == nullptr && !InTransaction(cursor);
    std::vector<TRowBefore> changed;
    try {
        UpdateFoundRows(found, writer, putBack ? &changed : nullptr);
    } catch (...) {
        PutBack(writer, Columns, changed);
        throw;
    }
}

void TVRDSQLUpdate::UpdateFoundRows(TVRDTable& found, TVRDTable& writer, std::vector<TRowBefore>* changed) {
    const bool oneScan = Finder->KeyParameterConstant == nullptr;
    // The kept writer's fields stay while the kept tables stay as they were.
    std::vector<data::TField*>& fields = fields_;
    if (writerVersion_ == 0 || fieldsVersion_ != writerVersion_ || fieldsWriter_ != &writer) {
        fieldsVersion_ = 0;
        fields.clear();
        for (const std::string& column : Columns) fields.push_back(&writer.FieldByName(column));
        fieldsVersion_ = writerVersion_;
        fieldsWriter_ = &writer;
    }
    if (ChangesThroughCursor(writer, fields)) {
        ChangeThroughCursor(found, oneScan, writer, fields, changed);
        return;
    }
    const std::vector<TVRDRecordId>& rows = FoundRows(found, oneScan, keySeek_);
    TVRDLocalCursor& cursor = *writer.Cursor();
    std::vector<std::unique_ptr<TVRDVariant>>& values = values_;
    values.resize(Columns.size());
    for (const TVRDRecordId& id : rows) {
        const data::TBookmark row = BookmarkOf(id);
        writer.GotoBookmark(row);
        writer.Edit();
        TRowBefore before{row, {}};
        try {
            if (changed != nullptr)
                for (const data::TField* field : fields) before.Values.push_back(field->Value());
            cursor.CurrentBuffer = writer.GetActiveRecordBuffer();
            EvaluateValues(cursor, values);
            for (size_t i = 0; i < Columns.size(); ++i) AssignValueToField(values[i].get(), *fields[i]);
            writer.Post();
        } catch (...) {
            if (writer.State() == data::dsEdit) writer.Cancel();
            throw;
        }
        if (changed != nullptr) changed->push_back(std::move(before));
        ++RowsAffected;
    }
}

void TVRDSQLUpdate::EvaluateValues(TVRDLocalCursor& cursor, std::vector<std::unique_ptr<TVRDVariant>>& values) {
    // Every value is worked out from the row as it was before any column of
    // it changes (the cursor's current buffer): SET A = B, B = A swaps.
    if (RowValueForm) {
        RowValue->AssignCursor(&cursor, nullptr, nullptr);
        RowValue->EvaluateRow();
        const auto* node = dynamic_cast<const TVRDExprNodeSubquery*>(RowValue->Root.get());
        if (node == nullptr || !node->RowFound) RaiseValueIsNull();
    } else if (writerVersion_ != 0 && writerVersion_ == boundVersion_ && boundCursor_ == &cursor) {
        for (auto& value : Values) value->RebindToSameCursor(cursor);
    } else {
        boundVersion_ = 0;
        for (auto& value : Values) value->AssignCursor(&cursor, nullptr, nullptr);
        boundVersion_ = writerVersion_;
        boundCursor_ = &cursor;
    }
    for (size_t i = 0; i < Columns.size(); ++i) {
        const TVRDVariant* value = nullptr;
        if (RowValueForm)
            value = RowValue->GetRowValue(static_cast<int32_t>(i));
        else if (i < Values.size())
            value = Values[i]->GetValue(true);
        if (value == nullptr) {
            values[i].reset();
            continue;
        }
        if (values[i] == nullptr) values[i] = std::make_unique<TVRDVariant>();
        values[i]->Assign(*value, true);
    }
}

// Each row is locked, read by its id into a buffer of the statement's own
// and changed through the writer's cursor, as the dataset's Edit and Post
// would do it, but without the dataset's reads of the row to show it
// before the edit and again after the post, and without reading it once
// before the locks only to compare it with what the locks find. The fields still write the
// values (the dataset's checks of range and length hold), into that
// buffer; a value of a plain column's own kind is stored in place, as an
// INSERT's is. Inside a transaction the post does not compare the row with the
// stored one again: the edit read it under the transaction's lock on the
// table. A row gone since it was found fails as the dataset's GotoBookmark
// would. The rows are found here (FoundRows), into the statement's buffer:
// a search by a whole unique key inside a transaction that holds its lock on
// the table locks and reads its row for the edit within the search's own
// read of the table.
void TVRDSQLUpdate::ChangeThroughCursor(TVRDTable& found, bool oneScan, TVRDTable& writer,
                                        const std::vector<data::TField*>& fields, std::vector<TRowBefore>* changed) {
    TVRDLocalCursor& cursor = *writer.Cursor();
    uint8_t* const shown = cursor.CurrentBuffer;
    uint8_t* const oldShown = cursor.OldBuffer;
    // The statement's own buffers, kept from run to run. The image of the
    // row before the edit shares the row's BLOB references with buffer:
    // the table lets those go when the run ends, and no buffer is held by
    // the table between runs.
    uint8_t* buffer = editBuffer_.Zeroed(cursor.RecordBufferSize);
    uint8_t* old = editOld_.Zeroed(cursor.RecordBufferSize);
    TVRDTableData* table = cursor.TableData;
    // On every way out, as a scope guard would, without asking the runtime
    // twice per run how many exceptions are in flight.
    RunThenExit([&] { ChangeRowsThroughCursor(found, oneScan, writer, fields, changed, buffer, old); },
                [&] {
                    cursor.CurrentBuffer = shown;
                    cursor.OldBuffer = oldShown;
                    if (table != nullptr && table->GetFieldManager() != nullptr &&
                        table->GetFieldManager()->HasBlobFields())
                        table->ReleaseRecordBuffer(buffer);
                });
}

void TVRDSQLUpdate::ChangeRowsThroughCursor(TVRDTable& found, bool oneScan, TVRDTable& writer,
                                            const std::vector<data::TField*>& fields,
                                            std::vector<TRowBefore>* changed, uint8_t* buffer, uint8_t* old) {
    TVRDLocalCursor& cursor = *writer.Cursor();
    uint8_t* const oldShown = cursor.OldBuffer;
    const auto imageSize = static_cast<size_t>(cursor.RecordDataSize + TVRDDataSet::kBookmarkSize);
    const bool inTransaction = cursor.Session != nullptr && cursor.Session->InTransaction;
    std::vector<std::unique_ptr<TVRDVariant>>& values = values_;
    values.resize(Columns.size());
    // As an INSERT's row: a value of a plain column's own kind is stored in
    // place, what the field's write through the dataset comes to; worked
    // out once per run, on the stack.
    constexpr size_t kPlainFields = 16;
    std::array<int32_t, kPlainFields> plain;
    std::array<TPlainKind, kPlainFields> kinds;
    plain.fill(-1);
    kinds.fill(TPlainKind::None);
    for (size_t j = 0; j < fields.size() && j < kPlainFields; ++j) plain[j] = PlainColumn(cursor, *fields[j], kinds[j]);
    const auto writeValues = [&] {
        for (size_t i = 0; i < fields.size(); ++i) {
            const TVRDVariant* value = values[i].get();
            if (value != nullptr && i < kPlainFields && plain[i] >= 0 &&
                WriteInPlace(*value, *fields[i], kinds[i], *cursor.FieldDefs.GetFieldDef(plain[i]), plain[i], buffer))
                continue;
            AssignValueToField(value, *fields[i]);
        }
    };
    cursor.CurrentBuffer = buffer;
    // Edited: the first row is locked and read into buffer already.
    bool edited = false;
    const std::vector<TVRDRecordId>& rows = FoundRows(found, oneScan, keySeek_, &cursor, &edited);
    for (const TVRDRecordId& row : rows) {
        cursor.CurrentBuffer = buffer;
        if (!edited) {
            cursor.CurrentRecordId = row;
            cursor.BeforeFirst = false;
            cursor.AfterLast = false;
            cursor.ReadRecordForEdit();
        }
        edited = false;
        if (cursor.LastErrorCode == -6) data::DatabaseError("Record not found");
        CheckEngineError(cursor.LastErrorCode, cursor.LastErrorText);
        cursor.SetBufferRecordId(buffer, cursor.CurrentRecordId);
        std::memcpy(old, buffer, imageSize);
        TRowBefore before{changed != nullptr ? BookmarkOf(row) : data::TBookmark{}, {}};
        try {
            if (changed != nullptr)
                writer.UseFieldsOn(
                    buffer,
                    [&] {
                        for (const data::TField* field : fields) before.Values.push_back(field->Value());
                    },
                    false);
            cursor.CurrentBuffer = buffer;
            EvaluateValues(cursor, values);
            // The write goes to the fields through one reference, which the
            // function object holds in place: no allocation for each row.
            writer.UseFieldsOn(buffer, [&writeValues] { writeValues(); }, true);
            cursor.CurrentBuffer = buffer;
            cursor.OldBuffer = old;
            if (inTransaction)
                cursor.PostRecordReadUnderTransactionLock();
            else
                cursor.PostRecord(false);
            cursor.OldBuffer = oldShown;
            CheckEngineError(cursor.LastErrorCode, cursor.LastErrorText);
        } catch (...) {
            cursor.CurrentBuffer = buffer;
            cursor.OldBuffer = oldShown;
            cursor.CancelRecord(false);
            throw;
        }
        if (changed != nullptr) changed->push_back(std::move(before));
        ++RowsAffected;
    }
}

// ---------------------------------------------------------------- DELETE

void TVRDSQLDelete::Execute(TVRDBaseQuery* query, bool isTop, bool /*requestLive*/, bool& /*readOnlyResult*/,
                            TVRDAO* /*outerAO*/, TVRDCursor* /*outerCursor*/) {
    RowsAffected = 0;
    finderKept_ = false;
    ForgetOpenFinder();
    keySeek_.Forget();
    DeleteFound(query, RunFinder(*Finder, query, isTop));
    KeepFinderIfAble(*Finder, *FinderLexer, isTop);
}

bool TVRDSQLDelete::RunAgain(TVRDBaseQuery* query) {
    TVRDTable* found = ReopenFinder(query, *Finder, *FinderLexer);
    if (found == nullptr) return false;
    RowsAffected = 0;
    DeleteFound(query, *found);
    finderKept_ = true;
    return true;
}

void TVRDSQLDelete::DeleteFound(TVRDBaseQuery* query, TVRDTable& found) {
    TFoundRows rows(found, query, retries_, databaseLookup_, writerKey_);
    TVRDLocalCursor& findCursor = rows.FindCursor();
    TVRDLocalCursor& writeCursor = rows.WriteCursor();
    const bool inTransaction = InTransaction(findCursor);
    TWriteLocks locks(findCursor);
    if (!inTransaction) locks.Poll(retries_.WriteLockTries, retries_.WriteLockDelayMs);
    const std::vector<TVRDRecordId>& ids = FoundRows(rows.Found(), Finder->KeyParameterConstant == nullptr, keySeek_);
    if (!inTransaction) writeCursor.BeginAutoTransaction();
    try {
        DeleteRows(writeCursor, ids, RowsAffected);
        if (!inTransaction) writeCursor.CommitAutoTransaction();
    } catch (...) {
        if (!inTransaction) RollbackQuietly(writeCursor);
        rows.ReleaseKept();
        throw;
    }
}

// ---------------------------------------------------------------- running again

bool TVRDSQLInsert::RunAgain(TVRDBaseQuery* query) {
    if (!runsAgain_ || runValues_.size() != ValueRows.size()) return false;
    // The rows take the parameters' values where they are (the query's
    // list, or the tokens once written), without a copy into the tokens or
    // into the constants parsed from them (which keep the values of the
    // parse).
    for (const TParameterValue& value : parameterValues_) {
        const TVRDVariant* present = Lexer->ParamValueOf(value.MarkNo);
        if (present == nullptr || present->IsNull() || present->BaseType() != value.Type) return false;
        runValues_[value.Row][value.Column] = present;
    }
    runningAgain_ = true;
    bool readOnly = false;
    try {
        Execute(query, true, false, readOnly, nullptr, nullptr);
    } catch (...) {
        runningAgain_ = false;
        throw;
    }
    runningAgain_ = false;
    return true;
}

const TVRDVariant* TVRDSQLInsert::ValueAt(size_t r, size_t j) const {
    if (runningAgain_) {
        if (const TVRDVariant* value = runValues_[r][j]) return value;
    }
    return ValueRows[r][j]->GetValue(true);
}

void TVRDSQLDataChange::KeepFinderIfAble(TVRDSQLSelect& finder, const TVRDLexer& finderLexer, bool isTop) {
    finderKept_ = false;
    TVRDRelationalAO* root = finder.ResultAO.get();
    if (!isTop || root == nullptr || finder.KeyParameterConstant == nullptr || root->Distinct ||
        root->HasOrderFields())
        return;
    if (!TVRDSQLCursorCommand::IsOwnDiskKeyLookup(*root, finder.KeyParameterConstant)) return;
    // The key is the text's only parameter, and no subquery reads a table.
    const std::vector<TToken>* tokens = CommandTokens(*Lexer);
    if (tokens == nullptr) return;
    int32_t parameters = 0;
    for (const TToken& token : *tokens) {
        if (IsReservedWord(token, sqlword::kSelect)) return;
        if (token.TokenType == tktParameter) ++parameters;
    }
    const std::vector<TToken>* finderTokens = CommandTokens(finderLexer);
    const TToken* key = finderTokens != nullptr ? TokenAt(*finderTokens, finder.KeyParameterToken) : nullptr;
    if (parameters != 1 || key == nullptr || key->TokenType != tktParameter || !key->ParamValue ||
        key->ParamValue->IsNull())
        return;
    keptKeyType_ = key->ParamValue->BaseType();
    finderKept_ = true;
}

TVRDSQLDataChange::~TVRDSQLDataChange() { ForgetOpenFinder(); }

TVRDKeptBuffer::~TVRDKeptBuffer() {
    try {
        if (data_ != nullptr) MemoryManager().FreeAndNillMem(data_);
    } catch (...) {
        // A damaged block guard is reported by the memory manager; a
        // destructor cannot pass it on.
    }
}

uint8_t* TVRDKeptBuffer::Zeroed(int32_t size) {
    if (data_ == nullptr || size_ != size) {
        if (data_ != nullptr) MemoryManager().FreeAndNillMem(data_);
        size_ = 0;
        data_ = static_cast<uint8_t*>(MemoryManager().AllocMem(size));
        size_ = size;
        return data_;
    }
    std::memset(data_, 0, static_cast<size_t>(size));
    return data_;
}

void TVRDSQLDataChange::ForgetOpenFinder() noexcept { openFinder_.Forget(); }

void TVRDSQLDataChange::ReleaseFinder(TVRDSQLSelect* finder) {
    if (finder == nullptr) return;
    const bool keep = finderKept_;
    finderKept_ = false;
    TVRDTable* found = finder->GetResultDataSet();
    if (keep && found != nullptr && found->Cursor() != nullptr) {
        try {
            // Kept already, it needs no database looked up again.
            finderKept_ = openFinder_.KeepAgain(*found) ||
                          openFinder_.Keep(KeepingDatabase(finder->ExecQuery, retries_, databaseLookup_), *found);
        } catch (...) {
            ForgetOpenFinder();
        }
        if (finderKept_) return;
        try {
            finderKept_ = found->Cursor()->ReleaseTableKeepingDefinitions();
        } catch (...) {
            finderKept_ = false;
        }
        if (finderKept_) return;
    }
    ForgetOpenFinder();
    finder->ReleaseResult();
}

TVRDTable* TVRDSQLDataChange::ReopenFinder(TVRDBaseQuery* query, TVRDSQLSelect& finder,
                                           const TVRDLexer& finderLexer) {
    const bool kept = finderKept_;
    finderKept_ = false;
    TVRDRelationalAO* root = finder.ResultAO.get();
    TVRDTable* found = root != nullptr ? root->DataSet.get() : nullptr;
    TVRDLocalCursor* cursor = found != nullptr && found->Active() ? found->Cursor() : nullptr;
    const std::vector<TToken>* tokens = CommandTokens(finderLexer);
    const TToken* key = tokens != nullptr ? TokenAt(*tokens, finder.KeyParameterToken) : nullptr;
    // A table kept open for the transaction has the definitions it kept.
    const bool open = kept && openFinder_.Holds(cursor);
    if (!kept || query != finder.ExecQuery || finder.KeyParameterConstant == nullptr ||
        !TVRDSQLCursorCommand::ReopenForValue(cursor, key, keptKeyType_)) {
        ForgetOpenFinder();
        finder.ReleaseResult();
        return nullptr;
    }
    if (open) {
        openFinder_.Use();
        cursor->RewindKeptTable();
    }
    finder.BeginExecution();
    finder.KeyParameterConstant->Value.Assign(*key->ParamValue, true);
    // The filter of a table kept open since the last run is bound to this
    // cursor's fields already (they cannot change while it stays open):
    // only the buffer and the key's preparation for the new value are
    // redone, without looking its fields up by name again.
    if (open && root->Condition != nullptr && cursor->FilterExpression2 == root->Condition.get()) {
        root->Condition->RebindToSameCursor(*cursor);
    } else {
        found->SetFilterExpression(root->Condition.get());
    }
    // The read lock the finder's own run takes checks that the table's
    // pages are the ones another process left, waiting for a write lock of
    // another to go. Under the transaction's lock on the table no other
    // session can commit to it or hold that write lock: the read lock the
    // rows are found under shows the table as it is.
    if (open && cursor->HoldsTransactionLock()) return found;
    if (!finder.LockResultTables(*root)) throw EVRDException(20225, "Table is locked");
    finder.UnlockResultTables(*root);
    return found;
}

// ---------------------------------------------------------------- results

void TVRDSQLInsert::ReleaseResult() {
    if (Source != nullptr) Source->ReleaseResult();
}

void TVRDSQLUpdate::ReleaseResult() { ReleaseFinder(Finder.get()); }

void TVRDSQLDelete::ReleaseResult() { ReleaseFinder(Finder.get()); }

}  // namespace vrd
