#pragma once
// TVRDSQLProcessor: runs the SQL text of a query, one command at a time.
//
// A run (Open or ExecSQL) tokenises the whole text anew with the present
// parameter values, then for each command (the text split at ";"): frees the
// previous statement, makes the statement the command's first keyword names
// (statement_dispatch.h; its constructor parses the command) and executes
// it, adding its row count. A command is parsed only after the one before
// it has run, so a text may create a table and fill it in later commands.
//
// The tokens outlive the run: a later run of the same text (a prepared
// query runs again with new parameter values) binds the present values into
// them (TVRDLexer::FindParamValues, then WriteParamValues: a kept INSERT
// that reads the values where the parameter list holds them runs without
// the second step) and parses from them, without tokenising
// the text again. Each run parses and plans its statements anew, so a table
// another process changed meanwhile, its structure included, is read as it
// stands; except a one-command text whose statement kept its result
// (TVRDSQLCursorCommand::KeepsResult: a lookup of one key by its only
// parameter), which runs again on its kept tree while the table's
// definitions and the parameter's type are the ones it was built with, and
// a one-command INSERT, UPDATE or DELETE that can run again from its parsed
// form (TVRDSQLDataChange::RunAgain); each is parsed anew otherwise. After
// a failed run, or when a mark has no value, the text is tokenised anew.
//
// Invariants:
//  1. At most one statement exists: the one being run, or after a run the
//     last one, whose result (and result cursor) stays valid until the next
//     run or the processor's end.
//  2. A failure in any command, parsing or running, ends the run with its
//     exception; the effects of the commands before it remain, and no
//     half-made statement is kept.
//  3. Tokens are used again only after a run that ended without failure.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/sqltext/lexer.h"
#include "engine/core/sqltext/sql_params.h"

namespace vrd {

class TVRDBaseQuery;
class TVRDCursor;
class TVRDSQLCommand;

class TVRDSQLProcessor {
public:
    explicit TVRDSQLProcessor(TVRDBaseQuery* query);
    ~TVRDSQLProcessor();
    TVRDSQLProcessor(const TVRDSQLProcessor&) = delete;
    TVRDSQLProcessor& operator=(const TVRDSQLProcessor&) = delete;

    TVRDBaseQuery* Query;
    // Written by a query statement's Execute: the result may not be edited.
    bool ReadOnlyResult = false;
    // The query's RequestLive, passed to every Execute.
    bool RequestLive = false;
    // Set by a query that opens the result: a result that is a table's own
    // cursor keeps its statement's read lock until ReleaseResultLock (see
    // TVRDSQLCursorCommand::KeepResultLock).
    bool HoldResultLock = false;
    // The sum of the row counts of the statements of the last run.
    int64_t RowsAffected = 0;
    // When not negative, the table-lock tries and pause of every query
    // statement (else the statement's defaults).
    int32_t LockTries = -1;
    int32_t LockDelayMs = -1;

    // Stores the text; nothing is parsed yet.
    void SetSQLText(std::string text) {
        sqlText_ = std::move(text);
        kept_ = false;
    }
    const std::string& GetSQLText() const { return sqlText_; }
    // The parameter values the lexer binds; the query fills them before a run.
    TVRDSQLParams& Params() { return params_; }

    // Runs the whole text; the result cursor of the last statement, moved to
    // its beginning, or none.
    TVRDCursor* Open();
    // The same run, without a result.
    void ExecSQL() { Open(); }

    // The steps of a run, for callers that only parse. StartRun frees the
    // previous statement and lexer, clears RowsAffected and tokenises the
    // text; ParseNextCommand makes the next command's statement (false
    // after the last command): "Blank SQL command" (30145) when the text
    // holds no command, 30146 when a command holds no token.
    void StartRun();
    bool ParseNextCommand();

    TVRDLexer* GetLexer() const { return lexer_.get(); }
    // Whether the next run parses from the tokens of the last one
    // (invariant 3), provided every mark has a value.
    bool TokensKept() const { return kept_; }
    // Frees what the last run left open (the result and the tables its
    // statement read), keeping the statement parsed.
    void ReleaseResult();
    // Releases the read lock HoldResultLock kept for the last statement.
    void ReleaseResultLock();
    bool HoldsResultLock() const;
    // Whether the last statement's result is the row of one key of a table
    // (the table's own cursor filtered to a unique key, see
    // TVRDSQLCursorCommand::DirectKeyResult): its first read, under the
    // statement's lock, then finds the whole result.
    bool ResultIsOneKeyRow() const;
    // Whether the last statement's result is live and holds at most one row
    // (TVRDSQLCursorCommand::ResultIsLiveOneKey), its first read still to
    // come under the statement's lock.
    bool ResultIsLiveOneKey() const;
    // Whether the last statement's result is live and its rows are bytes
    // (TVRDSQLCursorCommand::ResultIsLiveBytes), its first read still to
    // come under the statement's lock.
    bool ResultIsLiveBytes() const;
    // The bytes of that first read's record buffer (empty: no row), kept by
    // the query so that moving over the result reads it from there, as from
    // a copy; dropped with the result and by the next run.
    void KeepResultRow(const uint8_t* buffer, size_t size);
    // Whether that first read finds the rows of a key many rows may share
    // (TVRDSQLCursorCommand::ResultMayHoldManyRows): the query reads on
    // under the same lock and adds each row after the first.
    bool ResultMayHoldManyRows() const;
    void AddResultRow(const uint8_t* buffer, size_t size);
    // Drops the rows kept: the reads go to the table.
    void ForgetResultRows();
    // The kept rows one after the other, each a record buffer of the
    // result's size.
    const std::vector<uint8_t>* KeptResultRow() const { return resultRowKept_ ? &resultRow_ : nullptr; }
    // The statement being run, or after a run the last one; none before.
    TVRDSQLCommand* GetCommand() const { return command_.get(); }
    // A number that stays the same only while the runs reuse the last
    // statement's kept result: every statement run anew draws a new one
    // (numbers are never reused, whatever the processor), and it is 0 while
    // no statement has run. The query keeps its field definitions across
    // runs of one number (TVRDQuery::KeepsDefinitionsAtClose).
    uint64_t ResultRun() const { return resultRun_; }
    // Whether the last statement's result is kept for the next run (see
    // TVRDSQLCursorCommand::KeepsResult).
    bool KeepsResult() const;

private:
    void RunCommand();
    // Runs the kept statement again (see above); false when there is none
    // or it no longer answers, the run not begun.
    bool RunKeptCommand();

    std::vector<uint8_t> resultRow_;
    bool resultRowKept_ = false;
    std::string sqlText_;
    TVRDSQLParams params_;
    std::unique_ptr<TVRDLexer> lexer_;
    std::unique_ptr<TVRDSQLCommand> command_;
    bool kept_ = false;
    uint64_t resultRun_ = 0;
};

}  // namespace vrd
