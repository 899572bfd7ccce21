/*
 * Runs a query's text and keeps what the next run can use again. Open takes one of three paths: it
 * runs the kept statement again, parses anew from the kept tokens, or tokenises the text through
 * StartRun; the last two share the loop of ParseNextCommand and RunCommand. The flag kept_ ties
 * the runs together: it is cleared before any work and set when Open has finished its commands, so
 * an exception leaves the next run to start from the text. Questions about the result go to the
 * last statement when it is a cursor command and are answered false otherwise.
 */
#include "engine/sql/processor/sql_processor.h"

#include <atomic>

#include "engine/core/base/exception.h"
#include "engine/core/table/cursor.h"
#include "engine/sql/processor/statement_dispatch.h"
#include "engine/sql/statements/sql_command.h"
#include "engine/sql/statements/sql_cursor_command.h"
#include "engine/sql/statements/sql_data_change.h"

namespace vrd {

namespace {
// Shared by all processors, and atomic so that runs on different threads draw different numbers.
// RunCommand increments before it reads, so the first number is 1 and 0 stays free for "no
// statement has run".
std::atomic<uint64_t> lastResultRun{0};
}  // namespace

TVRDSQLProcessor::TVRDSQLProcessor(TVRDBaseQuery* query) : Query(query) {}

TVRDSQLProcessor::~TVRDSQLProcessor() {
    // The statement refers to the lexer's tokens: it goes first.
    command_.reset();
    lexer_.reset();
}

void TVRDSQLProcessor::StartRun() {
    kept_ = false;
    resultRun_ = 0;
    RowsAffected = 0;
    command_.reset();
    lexer_.reset();
    // The lexer gets the address of the member params_, the same list Open later hands to
    // FindParamValues, so the query fills it in place.
    lexer_ = std::make_unique<TVRDLexer>(sqlText_, false, &params_);
}

bool TVRDSQLProcessor::ParseNextCommand() {
    // A caller that only parses, or a parse that throws, leaves the flag false, and the next Open
    // tokenises anew.
    kept_ = false;
    if (lexer_ == nullptr || lexer_->CommandCount() == 0) throw EVRDException(30145, "Blank SQL command");
    // Returns before command_ is reset: after the last command its statement, and with it the
    // result, stays in place for Open to read.
    if (!lexer_->NextCommand()) return false;
    // The parse reads the values from the tokens.
    lexer_->WriteParamValues();
    // Freed before the next one is made, so a parse that throws leaves no statement behind,
    // neither the old nor a partial one.
    command_.reset();
    TToken first;
    if (!lexer_->GetCurrentToken(first)) throw EVRDException(30146, "Blank SQL command");
    command_ = ParseStatement(*lexer_, Query);
    return true;
}

void TVRDSQLProcessor::RunCommand() {
    resultRun_ = ++lastResultRun;
    if (auto* query = command_->AsCursorCommand()) {
        // These settings must be in place before Execute, which runs the statement with them.
        query->DirectKeyResult = true;
        query->KeepResultLock = HoldResultLock;
        if (LockTries >= 0) query->SetLockRetry(LockTries, LockDelayMs);
    }
    command_->Execute(Query, true, RequestLive, ReadOnlyResult, nullptr, nullptr);
    // Adds up over the commands of a run: an INSERT of 3 rows followed by an UPDATE of 5 gives 8.
    RowsAffected += command_->RowsAffected;
}

void TVRDSQLProcessor::ReleaseResult() {
    resultRowKept_ = false;
    resultRow_.clear();
    if (command_ != nullptr) command_->ReleaseResult();
}

bool TVRDSQLProcessor::KeepsResult() const {
    const auto* query = command_ != nullptr ? command_->AsCursorCommand() : nullptr;
    // With two or more commands the earlier ones must take effect again in each run, so the last
    // one's result cannot be used alone.
    return query != nullptr && lexer_ != nullptr && lexer_->CommandCount() == 1 && query->KeepsResult();
}

bool TVRDSQLProcessor::ResultIsOneKeyRow() const {
    const auto* query = command_ != nullptr ? command_->AsCursorCommand() : nullptr;
    return query != nullptr && query->ResultIsOneKeyRow();
}

bool TVRDSQLProcessor::ResultIsLiveOneKey() const {
    const auto* query = command_ != nullptr ? command_->AsCursorCommand() : nullptr;
    return query != nullptr && query->ResultIsLiveOneKey();
}

bool TVRDSQLProcessor::ResultIsLiveBytes() const {
    const auto* query = command_ != nullptr ? command_->AsCursorCommand() : nullptr;
    return query != nullptr && query->ResultIsLiveBytes();
}

void TVRDSQLProcessor::KeepResultRow(const uint8_t* buffer, size_t size) {
    // A null buffer counts as size 0. The rows are then empty but marked as kept, which tells the
    // reader that the result is known to have no row; KeptResultRow returns null only when nothing
    // is known.
    resultRow_.assign(buffer, buffer + (buffer != nullptr ? size : 0));
    resultRowKept_ = true;
}

bool TVRDSQLProcessor::ResultMayHoldManyRows() const {
    const auto* query = command_ != nullptr ? command_->AsCursorCommand() : nullptr;
    return query != nullptr && query->ResultMayHoldManyRows();
}

void TVRDSQLProcessor::AddResultRow(const uint8_t* buffer, size_t size) {
    // KeepResultRow must come first, as only it sets the flag. No row count is stored: readers
    // divide the size, so 300 bytes at 100 per record are 3 rows. Appending may move the bytes, so
    // a pointer into them does not outlast this call.
    resultRow_.insert(resultRow_.end(), buffer, buffer + size);
}

void TVRDSQLProcessor::ForgetResultRows() {
    resultRowKept_ = false;
    resultRow_.clear();
}

void TVRDSQLProcessor::ReleaseResultLock() {
    if (auto* query = command_ != nullptr ? command_->AsCursorCommand() : nullptr) query->ReleaseResultLock();
}

bool TVRDSQLProcessor::HoldsResultLock() const {
    const auto* query = command_ != nullptr ? command_->AsCursorCommand() : nullptr;
    return query != nullptr && query->HoldsResultLock();
}

// Leaves resultRun_ as it is, which is how the query recognises that its field definitions still
// fit. The caller must have a lexer whose parameter values were bound; on false, Open parses the
// same tokens anew.
bool TVRDSQLProcessor::RunKeptCommand() {
    auto* change = command_ != nullptr ? command_->AsDataChange() : nullptr;
    // Only a statement that reads the parameters' values where the list
    // holds them runs with the tokens as the last run left them.
    if (change == nullptr || !change->ReadsParamValuesInPlace()) lexer_->WriteParamValues();
    if (change != nullptr) {
        if (lexer_->CommandCount() != 1) return false;
        RowsAffected = 0;
        if (!change->RunAgain(Query)) return false;
        RowsAffected += change->RowsAffected;
        return true;
    }
    auto* query = command_ != nullptr ? command_->AsCursorCommand() : nullptr;
    if (query == nullptr || lexer_->CommandCount() != 1 || !query->KeepsResult()) return false;
    query->DirectKeyResult = true;
    query->KeepResultLock = HoldResultLock;
    if (LockTries >= 0) query->SetLockRetry(LockTries, LockDelayMs);
    RowsAffected = 0;
    if (!query->RunKept(Query, RequestLive, ReadOnlyResult)) return false;
    RowsAffected += query->RowsAffected;
    return true;
}

TVRDCursor* TVRDSQLProcessor::Open() {
    resultRowKept_ = false;
    resultRow_.clear();
    const bool rebound = kept_ && lexer_ != nullptr && lexer_->FindParamValues(&params_);
    // Cleared only after its value went into rebound; an exception from here on leaves it false.
    kept_ = false;
    if (rebound && !RunKeptCommand()) {
        // StartRun is not called on this path because it would discard the tokens, so its other
        // resets are made here.
        RowsAffected = 0;
        resultRun_ = 0;
        command_.reset();
        lexer_->WriteParamValues();
        lexer_->Rewind();
        while (ParseNextCommand()) RunCommand();
    } else if (!rebound) {
        StartRun();
        while (ParseNextCommand()) RunCommand();
    }
    kept_ = true;
    if (command_ == nullptr) return nullptr;
    TVRDCursor* cursor = command_->GetResultCursor();
    if (cursor != nullptr) cursor->GotoBegin();
    return cursor;
}

}  // namespace vrd
