#pragma once
// TVRDQuery: the dataset that runs SQL text. Open runs the text and shows
// the result of its last statement as any dataset shows its cursor (live
// rows can be edited when RequestLive is on and the statement allows it);
// ExecSQL runs statements without a result, after which RowsAffected tells
// how many rows changed. TVRDQueryDataLink ties the query to a master data
// source whose current record gives same-named parameters their values.
//
// Lifecycle:
//   closed, unprepared --Open / ExecSQL--> prepared (a processor made,
//   parameters handed over, every statement run) --> open over the result
//   cursor (Open), or back to closed and unprepared (ExecSQL).
// Releasing the last database-use flag unprepares: the processor goes, and
// with it the statement, its operator tree and its result. So every Open
// parses and runs the text again, and a result lives exactly as long as
// the query is open over it.
//
// Prepare holds database-use flag 1 (as no run does), so the query stays
// prepared across its runs until Unprepare, a change of text, database or
// session, or the closing of its database component: the processor and
// the text's tokens are kept, and each Open or ExecSQL parses from them
// with the present parameter values (sql_processor.h). Between two runs
// the query holds no table open: closing it, or the end of ExecSQL, frees
// the statement's result.
//
// Invariants:
//  1. The processor exists only while prepared, and the query is prepared
//     only while it holds a database-use flag.
//  2. The result cursor belongs to the processor's statement: the query
//     holds it as ExternalCursor and never frees it.
//  3. RowsAffected is -1 before any run; after an ExecSQL (or a run without
//     a result) it is the statements' row count.
//
// Parameter marks are found by the framework's ParseSQL, which finds them
// exactly where the engine's lexer binds them; a colon inside a quoted
// text or name is therefore never a mark, with no rewriting of the text.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/expr/sql_services.h"
#include "engine/core/pages/record_manager.h"
#include "engine/storage/disk/disk_table.h"
#include "engine/sql/dataset/dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/params.h"

namespace vrd {

class TVRDQuery;
class TVRDSQLProcessor;

class TVRDQueryDataLink : public data::TDetailDataLink {
public:
    explicit TVRDQueryDataLink(TVRDQuery& query) : query_(query) {}
    data::TDataSet* GetDetailDataSet() override;

protected:
    void ActiveChanged() override;
    void RecordChanged(data::TField* field) override;
    void CheckBrowseMode() override;

private:
    TVRDQuery& query_;
};

class TVRDQuery : public TVRDDataSet, public TVRDBaseQuery {
public:
    explicit TVRDQuery(data::TComponent* owner);
    ~TVRDQuery() override;

    // ---- published properties

    // The SQL text, one string per line.
    const std::vector<std::string>& SQL() const { return sql_; }
    // When the lines differ from the present ones: disconnect, take them,
    // and rebuild the parameters (QueryChanged).
    void SetSQL(std::vector<std::string> lines);
    // The text split at line breaks ("\r\n", "\n" or "\r") into SQL.
    void SetSQLText(std::string_view text);
    // The lines joined with line breaks.
    std::string SQLText() const;
    data::TParams& Params() { return params_; }
    // The values of the given list, by name.
    void SetParams(const data::TParams& params) { params_.AssignValues(params); }
    bool ParamCheck = true;
    bool RequestLive = false;
    // "Circular datalinks are not allowed" for a source already linked to
    // this query.
    void SetDataSource(data::TDataSource* source);
    data::TDataSource* GetDataSource() override { return dataLink_.DataSource(); }

    // Rows counted by the statements of the last run; -1 before any run.
    int32_t RowsAffected() const;
    bool Prepared() const { return prepared_; }
    // The processor while prepared (its last statement holds the result).
    TVRDSQLProcessor* Processor() const { return processor_.get(); }
    // The text with every parameter mark replaced by "?".
    const std::string& Text() const { return parsedText_; }

    // ---- operations

    // Runs the statements without opening a result; the query must be closed.
    void ExecSQL();
    // Keeps the query prepared across its runs (Open, ExecSQL) until
    // Unprepare: 30142 "No SQL statement available" for a text too short
    // to hold a statement.
    void Prepare();
    void Unprepare();
    void UnPrepare() { Unprepare(); }
    // With an active master: closes and opens again (controls disabled).
    void RefreshParams();
    // Parameters not bound take the master's same-named fields.
    void SetParamsFromCursor();
    // The master's fields named like parameters, and the query's fields of
    // those names.
    void GetDetailLinkFields(std::vector<data::TField*>& masterFields, std::vector<data::TField*>& detailFields);
    // LockResultTables of every query statement: tries and the pause.
    void SetLockRetry(int32_t tries, int32_t delayMs) {
        lockTries_ = tries;
        lockDelayMs_ = delayMs;
    }

    // ---- provider support
    void PSExecute() override { ExecSQL(); }
    data::TParams* PSGetParams() override { return &params_; }
    void PSSetParams(const data::TParams& params) override;
    void PSSetCommandText(const std::string& text) override;
    std::string PSGetTableName() override;
    std::unique_ptr<data::TIndexDef> PSGetDefaultOrder() override;

    // A change of database, session or the in-memory flag unprepares the
    // query first (its statement was made for the other database).
    void SetDatabaseName(std::string_view name);
    void SetSessionName(std::string_view name);
    void SetInMemory(bool value);

    // ---- the query as statements see it
    std::string GetDatabaseName() const override { return DatabaseName(); }
    std::string GetSessionName() const override { return SessionName(); }
    bool GetInMemory() const override { return InMemory(); }
    bool NamesAre(std::string_view sessionName, std::string_view databaseName) const override {
        return SessionName() == sessionName && DatabaseName() == databaseName;
    }

    // ---- dataset operations
    void DisconnectDataSet() override;
    bool IsQueryDataSet() const override { return true; }
    void SetDatabaseFlag(int32_t flag, bool value) override;
    TVRDLocalCursor* CreateEngineCursor() override;
    // Forgets the result cursor; a query kept prepared also frees the
    // statement's result, so that no table stays open between runs.
    void DestroyEngineCursor() override;

protected:
    // A read-only result runs the statements again; a live one refreshes
    // as every dataset does.
    void InternalRefresh() override;
    // The result cursor is shared with the statement's result: its field
    // definitions are read as they stand (the select list's projection
    // kept), never reset.
    void InternalInitFieldDefs() override;
    // A result the processor keeps for the next run (the same tree, its
    // cursor and the table's definitions checked again by that run) shows
    // the same columns: the close keeps the field definitions for it.
    bool KeepsDefinitionsAtClose() override;
    // The first read of a result that is a table's own cursor runs under
    // the read lock of the statement that made it, and ends that lock.
    data::TGetResult GetRecord(uint8_t* buffer, data::TGetMode mode, bool doCheck) override;
    // A result whose rows the first read kept counts them, as a copy would.
    int64_t GetRecordCount() override;
    // A change through the query forgets the row of a live result of one
    // key (liveKeyRowKnown_): the cursor may stand on another row after it.
    void InternalInsert() override;
    void InternalPost() override;
    void InternalAddRecord(uint8_t* buffer, bool append) override;
    void InternalDelete() override;

private:
    // Rebuilds parameters and the parsed text after a change of SQL.
    void QueryChanged();
    void SetPrepare(bool value);
    // The result cursor of the last statement (open) or nothing.
    TVRDLocalCursor* ExecuteStatements(bool open);
    TVRDLocalCursor* RunProcessor(bool open);
    void PassParams();

    std::vector<std::string> sql_;
    data::TParams params_;
    std::string parsedText_;
    std::unique_ptr<TVRDSQLProcessor> processor_;
    bool prepared_ = false;
    int32_t savedRowsAffected_ = -1;
    bool noResult_ = false;
    TVRDQueryDataLink dataLink_{*this};
    int32_t lockTries_ = -1;
    int32_t lockDelayMs_ = -1;
    // The record that the first read of a live result of at most one row
    // found, under the statement's lock, while no change went through the
    // query since: the key has no other row before or after it, so moving
    // on from it ends the result without reading the table again (and
    // taking its lock).
    bool liveKeyRowKnown_ = false;
    TVRDRecordId liveKeyRecord_;
    // What the first read of a live result found under the statement's lock
    // (the record buffer, empty for none), with the mark of the table then:
    // while the table shows no change since, a read from the result's start
    // finds the same, and takes it from here without the table's lock.
    bool liveFirstKnown_ = false;
    std::vector<uint8_t> liveFirstRow_;
    TVRDDiskTableData::StateMark liveFirstMark_;
    // The first read of a live result found its only row (liveOnlyRecord_):
    // under the same lock the next read found none. While the table shows
    // no change since liveFirstMark_, moving on from that row ends the
    // result without the table's lock.
    bool liveOnlyKnown_ = false;
    TVRDRecordId liveOnlyRecord_;
    // Moves the cursor onto row, a copy of a record buffer of the result,
    // shown in buffer.
    data::TGetResult ShowRow(uint8_t* buffer, const uint8_t* row, size_t size);
    // Under the lock of the first read of a result of a key many rows may
    // share, which found a row: reads every row after it into the
    // processor's kept rows, leaving the cursor on the first.
    void ReadOnIntoKeptRows();
    // The kept row last shown (where the next move most likely starts).
    size_t keptRowAt_ = 0;
    // Keeps what the first read of a live result found (found: the row in
    // buffer) with the table's mark, under the statement's lock.
    void MarkLiveFirst(const uint8_t* buffer, bool found);
    // Under the lock of the first read, which found a row: reads on to
    // learn whether it is the result's only row, leaving the cursor on it.
    // A read that fails leaves it unknown.
    void LookPastFirst() noexcept;
    void ForgetLiveRows();
    // The processor's result run and the cursor whose definitions the last
    // close kept (0: none).
    uint64_t keptDefinitionsRun_ = 0;
    const TVRDLocalCursor* keptDefinitionsCursor_ = nullptr;
};

}  // namespace vrd
