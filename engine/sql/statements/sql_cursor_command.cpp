#include "engine/sql/statements/sql_cursor_command.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

#include "engine/core/base/exact_type_cast.h"
#include "engine/core/base/exception.h"
#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/table/session.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/operators/join_ao.h"
#include "engine/sql/operators/relational_ao.h"
#include "engine/sql/operators/table_ao.h"
#include "engine/sql/operators/table_expr_ao.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "platform/rtl/collation.h"

namespace vrd {

namespace {

constexpr std::string_view kMemoryDatabase = "MEMORY";

// SilentMode of a component for a scope.
class TSilentScope {
public:
    explicit TSilentScope(TVRDDatabase* database) : database_(database) {
        if (database_ == nullptr) return;
        saved_ = database_->SilentMode;
        database_->SilentMode = true;
    }
    ~TSilentScope() {
        if (database_ != nullptr) database_->SilentMode = saved_;
    }
    TSilentScope(const TSilentScope&) = delete;
    TSilentScope& operator=(const TSilentScope&) = delete;

private:
    TVRDDatabase* database_;
    bool saved_ = false;
};

// Whether the result leaf's rows hold no BLOB value: their record buffers
// then own nothing but their bytes.
bool RowsAreBytes(const TVRDRelationalAO& root) {
    const TVRDLocalCursor* cursor = root.DataSet != nullptr ? root.DataSet->Cursor() : nullptr;
    if (cursor == nullptr) return false;
    for (int32_t i = 0; i < cursor->FieldDefs.GetCount(); ++i)
        if (IsBlobDataType(cursor->FieldDefs.GetFieldDef(i)->DataType)) return false;
    return true;
}

// Whether root is a table leaf of the query's own database on disk, whose
// storage keeps the version of the definitions a kept cursor is checked
// against.
bool IsOwnDiskTable(TVRDRelationalAO& root) {
    const auto* leaf = dynamic_cast<const TVRDAOTable*>(&root);
    TVRDLocalCursor* cursor = root.DataSet != nullptr ? root.DataSet->Cursor() : nullptr;
    return leaf != nullptr && leaf->Database == nullptr && cursor != nullptr && cursor->DiskTable() != nullptr;
}

// n when text is an integer (-1 counts as none), else nothing.
bool ReadColumnNumber(const std::string& text, int32_t& n) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    return ec == std::errc() && ptr == end && n != -1;
}

}  // namespace

void TVRDPlanLog::Watch(const std::string& tableName, TVRDTable& dataSet) {
    auto e = std::make_shared<Entry>();
    e->TableName = tableName;
    entries_.push_back(e);
    if (dataSet.Active()) e->DataSet = &dataSet;
    dataSet.AfterOpen = [e](data::TDataSet& d) { e->DataSet = static_cast<TVRDTable*>(&d); };
    dataSet.BeforeClose = [e](data::TDataSet& d) {
        const TVRDLocalCursor* cursor = static_cast<TVRDTable&>(d).Cursor();
        if (e->Plan.empty() && cursor != nullptr) e->Plan = cursor->LastSearchPlan;
        e->DataSet = nullptr;
    };
}

std::vector<std::string> TVRDPlanLog::Lines() const {
    std::vector<std::string> lines;
    for (const auto& e : entries_) {
        std::string plan = e->Plan;
        if (plan.empty() && e->DataSet != nullptr && e->DataSet->Cursor() != nullptr)
            plan = e->DataSet->Cursor()->LastSearchPlan;
        lines.push_back(e->TableName + "\t" + (plan.empty() ? std::string("scan storage") : plan));
    }
    return lines;
}

TVRDDatabase* TransactionDatabase(TVRDBaseQuery* query) {
    TVRDDatabase* own = QueryDatabaseComponent(query);
    if (own == nullptr || own->Temporary() || !own->InTransaction()) return nullptr;
    return own;
}

TVRDDatabase* TransactionDatabase(TVRDBaseQuery* query, TVRDQueryDatabaseLookup& lookup) {
    TVRDDatabase* own = lookup.Find(query);
    if (own == nullptr || own->Temporary() || !own->InTransaction()) return nullptr;
    return own;
}

bool TVRDTableKeptForTransaction::KeepAgain(const TVRDTable& dataSet) {
    if (state_ == nullptr || state_->Keeping == nullptr || state_->Cursor != dataSet.Cursor() ||
        !state_->Keeping->InTransaction())
        return false;
    state_->Running = false;
    return true;
}

bool TVRDTableKeptForTransaction::Keep(TVRDDatabase* keeping, TVRDTable& dataSet) {
    if (KeepAgain(dataSet)) return true;
    TVRDLocalCursor* cursor = dataSet.Cursor();
    // The database let it go during the run: kept anew below.
    if (state_ != nullptr) Forget();
    if (keeping == nullptr || !keeping->InTransaction() || dataSet.Database() != keeping || cursor == nullptr ||
        cursor->DiskTable() == nullptr)
        return false;
    auto state = std::make_shared<TState>();
    state->Keeping = keeping;
    state->Key = "K:" + std::to_string(reinterpret_cast<uintptr_t>(this));
    state->Cursor = cursor;
    keeping->KeepTable(state->Key, &dataSet, [state] {
        state->Keeping = nullptr;
        TVRDLocalCursor* sleeping = state->Cursor;
        if (state->Running || sleeping == nullptr) return;
        state->Cursor = nullptr;
        // A table that cannot sleep loses its definitions: the next run
        // finds none kept and the statement is parsed anew.
        try {
            sleeping->ReleaseTableKeepingDefinitions();
        } catch (...) {
        }
    });
    state_ = std::move(state);
    return true;
}

bool TVRDTableKeptForTransaction::Holds(const TVRDLocalCursor* cursor) const {
    return state_ != nullptr && state_->Keeping != nullptr && cursor != nullptr && state_->Cursor == cursor &&
           cursor->TableData != nullptr;
}

void TVRDTableKeptForTransaction::Forget() noexcept {
    if (state_ == nullptr) return;
    if (state_->Keeping != nullptr) state_->Keeping->ForgetKeptTable(state_->Key);
    state_.reset();
}

void BeginExecutionOf(TVRDExpression* expression) {
    if (expression != nullptr) expression->BeginExecution();
}

TVRDSQLCursorCommand::TVRDSQLCursorCommand(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query)
    : TVRDSQLCommand(key, lexer, query) {}

TVRDSQLCursorCommand::~TVRDSQLCursorCommand() = default;

void TVRDSQLCursorCommand::Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult,
                                   TVRDAO* outerAO, TVRDCursor* outerCursor) {
    RowsAffected = 0;
    resultLockHeld_ = false;
    oneKeyRow_ = false;
    manyRows_ = false;
    liveOneKey_ = false;
    liveBytes_ = false;
    keepable_ = false;
    FreeResultTree();
    PlanLog->Clear();
    if (!IntoTableName.empty()) CheckIntoTableIsNew(query);
    BeginExecution();
    ResultAO = BuildAO(query, requestLive, outerAO, outerCursor, false);
    TVRDRelationalAO& root = *ResultAO;
    const bool into = !IntoTableName.empty();
    if (into && !root.IsTableLeaf) {
        if (!InMemory && IntoDatabaseName.empty() && query != nullptr) IntoDatabaseName = query->GetDatabaseName();
        const bool inMemory = InMemory || (query != nullptr && query->GetInMemory());
        root.SetResultTable(inMemory, IntoImmediate, IntoDatabaseName, IntoTableName);
    }
    root.KeepInputs = MayKeepCopy(root, isTop, requestLive, into);
    if (!LockResultTables(root)) throw EVRDException(20225, "Table is locked");
    try {
        root.Open(isTop, outerCursor, outerAO);
    } catch (...) {
        // The Open's own failure passes on, not one of the release.
        root.UnlockTables();
        throw;
    }
    if (KeepResultLock && isTop && root.IsTableLeaf && !into) {
        resultLockHeld_ = true;
        // A table leaf that is not live is the row of one key (a copy of
        // the rows stands for any other).
        oneKeyRow_ = !requestLive && DirectKeyResult && RowsAreBytes(root);
        // The build made the leaf the result for a key of one row, or for
        // a key many rows may share only under this held lock.
        manyRows_ = oneKeyRow_ && !SelectsOneKey(root);
        liveOneKey_ = requestLive && DirectKeyResult && SelectsOneKey(root);
        liveBytes_ = requestLive && DirectKeyResult && RowsAreBytes(root);
    } else {
        UnlockResultTables(root);
    }
    if (isTop) {
        const bool readOnly = !requestLive || (!root.IsTableLeaf && !into);
        readOnlyResult = readOnly;
        if (root.DataSet != nullptr) root.DataSet->SetReadOnly(readOnly);
    }
    if (into && (root.IsTableLeaf || root.ResultTableName.empty())) CopyIntoTable(query);
    keepable_ = CanKeep(root, isTop, requestLive, into);
    if (root.InputsKept() && !(keepable_ && ReleaseCopiedTable(root))) {
        keepable_ = false;
        root.DropInputs();
    }
}

size_t TVRDSQLCursorCommand::CopiedLeaves(TVRDRelationalAO& root, TVRDRelationalAO* (&leaves)[2]) {
    // Asked twice by every run of a kept copy.
    if (root.IsTableLeaf || root.Left == nullptr || !root.Left->IsTableLeaf) return 0;
    leaves[0] = root.Left.get();
    if (root.Right == nullptr) return ExactTypeFirstCast<TVRDAOTableExpr>(&root) != nullptr ? 1 : 0;
    if (!root.Right->IsTableLeaf || ExactTypeFirstCast<TVRDAOJoin>(&root) == nullptr) return 0;
    leaves[1] = root.Right.get();
    return 2;
}

bool TVRDSQLCursorCommand::MayKeepCopy(TVRDRelationalAO& root, bool isTop, bool requestLive, bool into) {
    if (!isTop || requestLive || into || !DirectKeyResult || !SortSpecs.empty()) return false;
    const std::vector<TVRDParameterConstant>* parameters = LookupParameters();
    TVRDRelationalAO* leaves[2] = {};
    const size_t count = CopiedLeaves(root, leaves);
    if (parameters == nullptr || count == 0) return false;
    if (count == 1)
        return !leaves[0]->Distinct && !leaves[0]->HasOrderFields() && IsOwnDiskLookup(*leaves[0], *parameters);
    // A join: both tables of the query's own database on disk, one of them
    // the lookup; the join itself decides whether its rows repeat
    // (TVRDAOJoin::RowsRepeatOverInputs).
    bool lookup = false;
    for (TVRDRelationalAO* leaf : leaves) {
        if (!IsOwnDiskTable(*leaf)) return false;
        lookup = lookup || IsOwnDiskLookup(*leaf, *parameters);
    }
    return lookup;
}

bool TVRDSQLCursorCommand::ReleaseCopiedTable(TVRDRelationalAO& root) {
    // The rows are in the result table: the tables are let go at once, as
    // the copy without kept inputs lets them go, holding neither a lock nor
    // a table open while the result is read or kept (but for a copy's table
    // a transaction holds its lock on).
    TVRDRelationalAO* leaves[2] = {};
    const size_t count = CopiedLeaves(root, leaves);
    try {
        if (count == 0 || leaves[0]->TablesLocked || (count == 2 && leaves[1]->TablesLocked)) return false;
        if (count == 1 && KeepOpenForTransaction(*leaves[0])) return true;
        bool kept = true;
        for (size_t i = 0; i < count; ++i)
            kept = leaves[i]->DataSet->Cursor()->ReleaseTableKeepingDefinitions() && kept;
        return kept;
    } catch (...) {
        return false;
    }
}

bool TVRDSQLCursorCommand::KeepOpenForTransaction(TVRDRelationalAO& leaf) {
    TVRDLocalCursor* cursor = leaf.DataSet->Cursor();
    // Only under the transaction's own lock on the table: a table the
    // transaction only read may be changed, even restructured, by another
    // process between two runs, which a table held open would forbid.
    if (cursor != nullptr && cursor->Session != nullptr && cursor->Session->InTransaction &&
        cursor->HoldsTransactionLock() &&
        keptOpen_.Keep(TransactionDatabase(ExecQuery), *leaf.DataSet))
        return true;
    keptOpen_.Forget();
    return false;
}

bool TVRDSQLCursorCommand::CanKeep(TVRDRelationalAO& root, bool isTop, bool requestLive, bool into) {
    // A read-only table leaf at the top is the direct result of a lookup of
    // one key; a lookup of a key of many rows is a copy of them whose
    // operator kept its input (the leaf) to fill the copy again. A live
    // result is always the leaf itself, whatever number of rows it shows.
    if (!isTop || into || !DirectKeyResult || !SortSpecs.empty() || root.Distinct || root.HasOrderFields() ||
        (requestLive && !root.IsTableLeaf))
        return false;
    const std::vector<TVRDParameterConstant>* parameters = LookupParameters();
    if (parameters == nullptr) return false;
    const bool lookup = root.IsTableLeaf ? IsOwnDiskLookup(root, *parameters)
                                         : root.InputsKept() && MayKeepCopy(root, isTop, requestLive, into);
    if (!lookup) return false;
    // The lookup's parameters are the statement's only ones: no other value
    // (a table name, a password) can differ at the next run.
    const std::vector<TToken>* tokens = CommandTokens(*Lexer);
    if (tokens == nullptr) return false;
    for (size_t i = 0; i < tokens->size(); ++i) {
        if ((*tokens)[i].TokenType != tktParameter) continue;
        if (std::none_of(parameters->begin(), parameters->end(),
                         [i](const TVRDParameterConstant& p) { return p.TokenNo == static_cast<int32_t>(i); }))
            return false;
    }
    keptTypes_.clear();
    for (const TVRDParameterConstant& p : *parameters) {
        const TToken* parameter = TokenAt(*tokens, p.TokenNo);
        if (parameter == nullptr || parameter->TokenType != tktParameter || !parameter->ParamValue ||
            parameter->ParamValue->IsNull())
            return false;
        keptTypes_.push_back(parameter->ParamValue->BaseType());
    }
    keptLive_ = requestLive;
    return true;
}

bool TVRDSQLCursorCommand::IsOwnDiskLookup(TVRDRelationalAO& root,
                                           const std::vector<TVRDParameterConstant>& parameters) {
    if (parameters.size() == 1) return IsOwnDiskKeyLookup(root, parameters.front().Constant);
    if (parameters.size() != 3 || !IsOwnDiskKeyLookup(root, nullptr, true)) return false;
    // The range lookup: an AND of the equality and the BETWEEN.
    const TVRDExprNode* condition = root.Condition->Root.get();
    if (condition->Operator != kOpAnd || condition->OperandCount() != 2) return false;
    const TVRDExprNode* equal = condition->Operand(0);
    const TVRDExprNode* range = condition->Operand(1);
    return equal != nullptr && equal->Operator == kOpEqual && equal->OperandCount() == 2 &&
           equal->Operand(1) == parameters[0].Constant && range != nullptr && range->Operator == kOpBetween &&
           range->OperandCount() == 3 && range->Operand(1) == parameters[1].Constant &&
           range->Operand(2) == parameters[2].Constant;
}

bool TVRDSQLCursorCommand::ReadsLookupRowsDirectly(TVRDRelationalAO& leaf) const {
    if (!KeepResultLock || !DirectKeyResult || !SortSpecs.empty() || leaf.HasOrderFields() || !RowsAreBytes(leaf) ||
        !IsOwnDiskKeyLookup(leaf, nullptr, true))
        return false;
    const TVRDExprNode* condition = leaf.Condition->Root.get();
    if (condition->Operator != kOpEqual || condition->OperandCount() != 2) return false;
    TVRDExprNode* column = condition->Operand(0);
    TVRDExprNode* value = condition->Operand(1);
    return column != nullptr && column->AsFieldNode() != nullptr && value != nullptr &&
           value->AsConstNode() != nullptr;
}

bool TVRDSQLCursorCommand::IsOwnDiskKeyLookup(TVRDRelationalAO& root, const TVRDExprNodeConst* constant,
                                              bool anyCondition) {
    if (!IsOwnDiskTable(root)) return false;
    const TVRDExprNode* condition = root.Condition != nullptr ? root.Condition->Root.get() : nullptr;
    if (anyCondition) return condition != nullptr;
    return constant != nullptr && condition != nullptr && condition->Operator == kOpEqual &&
           condition->OperandCount() == 2 && condition->Operand(1) == constant;
}

bool TVRDSQLCursorCommand::ReopenForValue(TVRDLocalCursor* cursor, const TToken* parameter, BaseType keptType) {
    // A value of another type (or none) may take another grammar path or
    // plan: the statement is parsed anew for it.
    if (cursor == nullptr || parameter == nullptr || !parameter->ParamValue || parameter->ParamValue->IsNull() ||
        parameter->ParamValue->BaseType() != keptType)
        return false;
    try {
        // The read lock of the run follows at once (LockResultTables).
        return cursor->ReopenKeptTable(true);
    } catch (...) {
        return false;
    }
}

void TVRDSQLCursorCommand::DropKept() {
    keepable_ = false;
    resultLockHeld_ = false;
    oneKeyRow_ = false;
    manyRows_ = false;
    liveOneKey_ = false;
    liveBytes_ = false;
    FreeResultTree();
}

void TVRDSQLCursorCommand::FreeResultTree() {
    keptOpen_.Forget();
    ResultAO.reset();
}

void TVRDSQLCursorCommand::ReleaseResult() {
    const bool held = resultLockHeld_;
    resultLockHeld_ = false;
    if (KeepsResult()) {
        try {
            if (!ResultAO->IsTableLeaf) {
                // A kept copy let its table go when it was filled; its rows
                // go now.
                ResultAO->EmptyKeptResult();
                return;
            }
            if (held) UnlockResultTables(*ResultAO);
            if (KeepOpenForTransaction(*ResultAO)) return;
            if (ResultAO->DataSet->Cursor()->ReleaseTableKeepingDefinitions()) return;
        } catch (...) {
            // Kept no longer (below).
        }
    }
    // The leaf lets go of a lock it still holds as it goes; a table that
    // could not stay asleep for the kept cursor is not kept either.
    DropKept();
}

bool TVRDSQLCursorCommand::RunKept(TVRDBaseQuery* query, bool requestLive, bool& readOnlyResult) {
    if (!KeepsResult() || query != ExecQuery || requestLive != keptLive_) {
        DropKept();
        return false;
    }
    TVRDRelationalAO& root = *ResultAO;
    TVRDRelationalAO* leaves[2] = {&root, nullptr};
    const size_t count = root.IsTableLeaf ? 1 : CopiedLeaves(root, leaves);
    TVRDLocalCursor* cursors[2] = {};
    for (size_t i = 0; i < count; ++i)
        cursors[i] =
            leaves[i]->DataSet != nullptr && leaves[i]->DataSet->Active() ? leaves[i]->DataSet->Cursor() : nullptr;
    const std::vector<TVRDParameterConstant>* parameters = LookupParameters();
    const std::vector<TToken>* tokens = CommandTokens(*Lexer);
    // A value of another type (or none) may take another grammar path or
    // plan: the statement is parsed anew for it.
    bool same = count > 0 && parameters != nullptr && tokens != nullptr && !parameters->empty() &&
                parameters->size() == keptTypes_.size();
    for (size_t i = 0; same && i < parameters->size(); ++i) {
        const TToken* parameter = TokenAt(*tokens, (*parameters)[i].TokenNo);
        same = (*parameters)[i].Constant != nullptr && parameter != nullptr && parameter->ParamValue &&
               !parameter->ParamValue->IsNull() && parameter->ParamValue->BaseType() == keptTypes_[i];
    }
    // A table kept open for the transaction is the one the cursor holds the
    // definitions of (ReopenKeptTable checks their version only).
    const bool open = count == 1 && keptOpen_.Holds(cursors[0]);
    // The leaf stands for a copy of many rows only while its first read
    // finds them all under the statement's lock: without that lock the
    // statement is built anew (as a copy).
    if (root.IsTableLeaf && manyRows_ && !KeepResultLock) same = false;
    if (!same || !ReopenKeptTables(cursors, count)) {
        DropKept();
        return false;
    }
    if (open) {
        keptOpen_.Use();
        cursors[0]->RewindKeptTable();
    }
    RowsAffected = 0;
    resultLockHeld_ = false;
    oneKeyRow_ = false;
    try {
        BeginExecution();
        for (const TVRDParameterConstant& p : *parameters)
            p.Constant->Value.Assign(*TokenAt(*tokens, p.TokenNo)->ParamValue, true);
        for (size_t i = 0; i < count; ++i) {
            TVRDRelationalAO& leaf = *leaves[i];
            TVRDLocalCursor& cursor = *cursors[i];
            // The leaf's search runs again with the new values in the same
            // condition: the index it chose stays while the conditions keep
            // their shape.
            cursor.KeepsScanPlan = true;
            // The condition the cursor ran last time is bound to its fields
            // already: the reopen above keeps the cursor only while the
            // table's definitions are the ones it copied. Only the buffer
            // and the preparation for the new values are redone, without
            // looking the fields up by name again. A join's inner leaf
            // finds its condition taken off, and gets it back as its open
            // set it.
            if (leaf.Condition != nullptr && cursor.FilterExpression2 == leaf.Condition.get())
                leaf.Condition->RebindToSameCursor(cursor);
            else
                leaf.DataSet->SetFilterExpression(leaf.Condition.get());
        }
        if (!LockResultTables(root)) throw EVRDException(20225, "Table is locked");
        if (!root.IsTableLeaf) {
            // The copy made again under the statement's lock, from the table
            // as the lock shows it; a join whose inputs' sizes now choose
            // other sides or no lookups is planned anew.
            auto* join = ExactTypeFirstCast<TVRDAOJoin>(&root);
            try {
                if (join != nullptr && !join->KeepsChosenLookups()) {
                    root.UnlockTables();
                    DropKept();
                    return false;
                }
                root.Refill();
            } catch (...) {
                root.UnlockTables();
                throw;
            }
            UnlockResultTables(root);
            if (!ReleaseCopiedTable(root)) {
                keepable_ = false;
                root.DropInputs();
            }
        } else if (KeepResultLock) {
            resultLockHeld_ = true;
            // A live result is read through the table's cursor, row by row.
            oneKeyRow_ = !keptLive_ && RowsAreBytes(root);
        } else {
            UnlockResultTables(root);
        }
    } catch (...) {
        // Nothing of a failed run is kept: the leaves let go of their tables
        // and of a lock they still hold as they go.
        DropKept();
        throw;
    }
    readOnlyResult = !keptLive_;
    return true;
}

bool TVRDSQLCursorCommand::ReopenKeptTables(TVRDLocalCursor* const (&cursors)[2], size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The read lock of the run follows at once (LockResultTables): the
        // last table's open takes it with the shared lock. The tables before
        // it take theirs there, so that no read lock is held while another
        // table is opened, as the first run builds its tree.
        try {
            if (cursors[i] == nullptr || !cursors[i]->ReopenKeptTable(i + 1 == count)) return false;
        } catch (...) {
            return false;
        }
    }
    return true;
}

void TVRDSQLCursorCommand::ReleaseResultLock() {
    if (!resultLockHeld_) return;
    resultLockHeld_ = false;
    if (ResultAO != nullptr) UnlockResultTables(*ResultAO);
}

void TVRDSQLCursorCommand::CopyIntoTable(TVRDBaseQuery* query) {
    TVRDTable& result = *ResultAO->DataSet;
    const bool inMemory = InMemory || (query != nullptr && query->GetInMemory());
    TVRDTable target(nullptr);
    target.SetDatabaseName(inMemory ? kMemoryDatabase
                                    : std::string_view(query != nullptr ? query->GetDatabaseName() : std::string()));
    if (query != nullptr) target.SetSessionName(query->GetSessionName());
    target.SetTableName(IntoTableName);
    const TSilentScope silent(QueryDatabaseComponent(query));
    result.AdvIndexDefs().Clear();
    std::string log;
    if (!target.ImportTable(result, log))
        throw EVRDException(10403, "Error importing table. Cannot copy data due to error: %s\r\n", {log});
}

void TVRDSQLCursorCommand::CheckIntoTableIsNew(TVRDBaseQuery* query) {
    const bool inMemory = InMemory || (query != nullptr && query->GetInMemory());
    TVRDTable target(nullptr);
    if (inMemory)
        target.SetDatabaseName(kMemoryDatabase);
    else if (!IntoDatabaseName.empty())
        target.SetDatabaseName(IntoDatabaseName);
    else if (query != nullptr)
        target.SetDatabaseName(query->GetDatabaseName());
    if (query != nullptr) target.SetSessionName(query->GetSessionName());
    target.SetTableName(IntoTableName);
    if (target.Exists()) throw EVRDException(30247, "Cannot create table. Table '%s' already exists", {IntoTableName});
}

TVRDCursor* TVRDSQLCursorCommand::GetResultCursor() {
    TVRDTable* result = GetResultDataSet();
    return result != nullptr ? result->Cursor() : nullptr;
}

TVRDTable* TVRDSQLCursorCommand::GetResultDataSet() {
    return ResultAO != nullptr ? ResultAO->DataSet.get() : nullptr;
}

bool TVRDSQLCursorCommand::LockResultTables(TVRDRelationalAO& root) {
    if (!root.OpenTables()) return false;
    for (int32_t attempt = 0; attempt < lockTries_; ++attempt) {
        if (root.LockTables()) return true;
        if (!root.UnlockTables()) throw EVRDException(20226, "Cannot unlock table");
        if (attempt + 1 < lockTries_) std::this_thread::sleep_for(std::chrono::milliseconds(lockDelayMs_));
    }
    return false;
}

void TVRDSQLCursorCommand::UnlockResultTables(TVRDRelationalAO& root) {
    if (!root.UnlockTables()) throw EVRDException(20227, "Cannot unlock table");
}

void TVRDSQLCursorCommand::ApplyOrderBy(TVRDRelationalAO& root) {
    if (SortSpecs.empty()) return;
    std::string fields, descending;
    for (const TVRDSortSpecification& sort : SortSpecs) {
        std::string name = sort.FieldName;
        int32_t n = 0;
        if (sort.TableName.empty() && ReadColumnNumber(name, n)) name = root.GetVisibleFieldDisplayName(n - 1);
        std::vector<int32_t> found;
        // A result column's alias first: a source column of the same name
        // is only found when no result column shows the name.
        if (sort.TableName.empty()) {
            for (int32_t column : root.VisibleColumns) {
                if (rtl::AnsiUpperCase(root.Field(column).DisplayName) != rtl::AnsiUpperCase(name)) continue;
                found.push_back(column);
                break;
            }
        }
        // Else a source column: a name two sources of the query have is
        // ambiguous, as in the select list.
        if (found.empty() && sort.TableName.empty()) TVRDLevelScope::CheckUnambiguous(name);
        if (found.empty() &&
            (root.FindFields(name, sort.TableName, false, false, &found, !root.IsGrouping) == 0 || found.empty()))
            throw EVRDException(30195, "Column '%s' from ORDER BY clause not found", {name});
        const std::string source = root.GetSourceFieldName(found.front(), true);
        // A column already in the order adds nothing to it, whatever its
        // direction (the lists hold each name once).
        TStringList taken;
        ParseFieldNameList(taken, fields);
        if (std::find(taken.begin(), taken.end(), rtl::AnsiUpperCase(source)) != taken.end()) continue;
        fields += (fields.empty() ? "" : ";") + source;
        if (sort.Descending) descending += (descending.empty() ? "" : ";") + source;
    }
    root.SetOrderBy(fields, descending, "");
}

bool TVRDSQLCursorCommand::ParseOrderBy() {
    if (!IsWord(sqlword::kOrder)) return false;
    NextToken();
    if (!IsWord(sqlword::kBy)) RaiseExpected(30188, "BY", Token);
    NextToken();
    for (;;) {
        constexpr TTokenKinds kEntryKinds{tktString,       tktQuotedString, tktBracketedString,
                                          tktInt,          tktReservedWord, tktParameter};
        if (!kEntryKinds.Has(Token.TokenType)) RaiseAt(30187, sqlmsg::kFieldNameExpected, Token);
        TVRDSortSpecification sortSpec;
        sortSpec.FieldName = TokenName();
        NextToken();
        if (Token.TokenType == tktDot) {
            NextToken();
            if (!kNameKinds.Has(Token.TokenType)) RaiseAt(30186, sqlmsg::kUnexpectedToken, Token);
            sortSpec.TableName = std::move(sortSpec.FieldName);
            sortSpec.FieldName = TokenName();
            NextToken();
        }
        if (IsWord(sqlword::kAsc)) {
            NextToken();
        } else if (IsWord(sqlword::kDesc)) {
            sortSpec.Descending = true;
            NextToken();
        }
        SortSpecs.push_back(std::move(sortSpec));
        if (Token.TokenType != tktComma) return true;
        ExpectNextToken({tktString, tktQuotedString, tktBracketedString, tktInt, tktReservedWord}, 30189,
                        sqlmsg::kUnexpectedToken);
    }
}

}  // namespace vrd
