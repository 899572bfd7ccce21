#pragma once
// TVRDSQLCursorCommand: the base of the statements that produce rows (a
// SELECT, and a query of SELECTs combined by set operations). It keeps what
// they share: the ORDER BY entries and the INTO target, parsed once and used
// by every execution, and it runs a query:
//
//   Execute: execution reset of every owned expression -> BuildAO (the
//            kind's operator tree, ORDER BY applied to its root) -> INTO
//            target told to the root -> LockResultTables (open every table,
//            read locks, retried) -> root Open (materialises the result) ->
//            UnlockResultTables -> read-only decision -> INTO copy.
//
// Invariants:
//  1. ResultAO is the tree of the last Execute; it is freed by the next
//     Execute or with the statement, also after a failed Execute. The result
//     cursor and the result dataset belong to it.
//  2. Table locks are held only between LockResultTables and the end of the
//     root's Open, however the Open ends.
//  3. A result is editable only when asked for (requestLive) and the root is
//     a table leaf, or when the rows went into an INTO table.
//  4. A kept result (KeepsResult) is a table leaf (read-only, or the live
//     result of a query that asked for one) whose condition
//     is a lookup by the statement's parameters and nothing else (one
//     column equal to a parameter, or that and the next column BETWEEN two
//     parameters: LookupParameters), or a copy of
//     such a leaf's rows (a derived table of plain columns over it, which
//     kept the leaf: TVRDRelationalAO::KeepInputs), or the read-only
//     result of a join of two table leaves by lookups, one of them such a
//     leaf (the join kept both: TVRDAOJoin, "Kept between runs"). Between
//     runs, and for a copy or a join as soon as it is filled, each leaf's
//     cursor holds no table (the table may sleep, holding no lock) but
//     keeps its definitions. RunKept opens every leaf's table again only
//     while its definitions are the ones the cursor holds, otherwise the
//     tree goes; a copy or a join is emptied and filled again under the
//     statement's read locks, in the same result table, a join only while
//     the sizes of its inputs still choose the same lookups.
//     Inside a transaction that holds its lock on the leaf's table (it
//     changed the table), the table stays open from one run to the next
//     until the transaction ends (TVRDTableKeptForTransaction): that lock
//     keeps other processes from committing to the table or changing its
//     definitions, so the next run neither opens the table nor checks it
//     afresh. A transaction that only read the table holds nothing of it
//     between two runs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/data_types.h"
#include "engine/sql/statements/sql_command.h"

namespace vrd {

class TVRDDatabase;
class TVRDExprNodeConst;
class TVRDLocalCursor;
struct TToken;
class TVRDExpression;
class TVRDRelationalAO;
class TVRDTable;

// The scan each table leaf's first search chose, in tree order, as
// `vrdtool sql --plan` shows it. A leaf's plan is taken when its dataset
// closes (the leaves of a materialised tree go during Open) or, for a leaf
// still open, when asked.
class TVRDPlanLog {
public:
    // A new entry for a leaf's dataset; the dataset's open and close events
    // keep it current.
    void Watch(const std::string& tableName, TVRDTable& dataSet);
    // "TABLE<TAB>scan ..." per leaf; "scan storage" for a leaf that planned
    // no search.
    std::vector<std::string> Lines() const;
    void Clear() { entries_.clear(); }

private:
    struct Entry {
        std::string TableName;
        std::string Plan;
        TVRDTable* DataSet = nullptr;  // while open
    };
    // Shared with the datasets' events, which may outlive the log.
    std::vector<std::shared_ptr<Entry>> entries_;
};

// A parameter of a statement's lookup condition: its token number in the
// command and the constant of the condition its value goes into.
struct TVRDParameterConstant {
    int32_t TokenNo = -1;
    TVRDExprNodeConst* Constant = nullptr;
};

// One ORDER BY entry.
struct TVRDSortSpecification {
    std::string TableName;  // the qualifier, or empty
    std::string FieldName;  // a column name, or a column number written as digits
    bool Descending = false;
};

// The query's own database component while it is in a transaction, or
// nullptr: a statement may keep its table open there until the transaction
// ends (TVRDDatabase::KeepTable).
TVRDDatabase* TransactionDatabase(TVRDBaseQuery* query);
// The same, the component found through lookup.
TVRDDatabase* TransactionDatabase(TVRDBaseQuery* query, TVRDQueryDatabaseLookup& lookup);

// A kept statement's table left open from one run to the next for the rest
// of a transaction: the database keeps it (TVRDDatabase::KeepTable) and lets
// it go to sleep, its definitions kept, when the transaction ends or
// whenever it lets its kept tables go. A run that uses the open table marks
// it (Use); the database letting it go meanwhile leaves it to the end of
// that run, whose Keep keeps it anew or says no (the caller then lets it go
// to sleep itself).
class TVRDTableKeptForTransaction {
public:
    TVRDTableKeptForTransaction() = default;
    ~TVRDTableKeptForTransaction() { Forget(); }
    TVRDTableKeptForTransaction(const TVRDTableKeptForTransaction&) = delete;
    TVRDTableKeptForTransaction& operator=(const TVRDTableKeptForTransaction&) = delete;

    // At the end of a run: keeps dataSet's table open in keeping until the
    // transaction ends (one kept already for the same cursor ends its run).
    // False when keeping is none or not in a transaction, or the table is
    // not a disk table of keeping.
    bool Keep(TVRDDatabase* keeping, TVRDTable& dataSet);
    // Keep's answer when it keeps dataSet's table already, for the same
    // cursor, and the database still keeps it in its transaction: the run
    // ends and true, without the caller finding the database to keep it in
    // (a kept statement's every run); false when Keep must be asked.
    bool KeepAgain(const TVRDTable& dataSet);
    // Whether cursor's table is kept open now.
    bool Holds(const TVRDLocalCursor* cursor) const;
    // A run uses the table Holds answered for.
    void Use() {
        if (state_ != nullptr) state_->Running = true;
    }
    // Before the cursor goes: the database keeps the table no more (the
    // cursor's owner closes it).
    void Forget() noexcept;

private:
    // The database that keeps the table and the key it keeps it under (none
    // once the database let it go), its cursor, and whether a run uses it.
    struct TState {
        TVRDDatabase* Keeping = nullptr;
        std::string Key;
        TVRDLocalCursor* Cursor = nullptr;
        bool Running = false;
    };
    std::shared_ptr<TState> state_;
};

class TVRDSQLCursorCommand : public TVRDSQLCommand {
public:
    // The tries and the pause of LockResultTables unless set otherwise.
    static constexpr int32_t kDefaultLockTries = 900;
    static constexpr int32_t kDefaultLockDelayMs = 100;

    TVRDSQLCursorCommand(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query);
    ~TVRDSQLCursorCommand() override;
    TVRDSQLCursorCommand* AsCursorCommand() override { return this; }

    // The database (a database component's name) to hold the INTO table,
    // or empty; the INTO table, or empty; IMMEDIATE after INTO MEMORY. The
    // MEMORY flag of INTO is InMemory.
    std::string IntoDatabaseName;
    std::string IntoTableName;
    bool IntoImmediate = false;
    std::vector<TVRDSortSpecification> SortSpecs;
    // The query given to the last BuildAO.
    TVRDBaseQuery* ExecQuery = nullptr;
    // The root of the operator tree of the last Execute.
    std::unique_ptr<TVRDRelationalAO> ResultAO;
    // Set by the processor for the statement whose result a query shows: a
    // read-only result of at most one row (a lookup by every column of a
    // unique index) is then the table's own cursor filtered to that row,
    // not a copy in a result table; so is the lookup of a key many rows may
    // share, when its rows are read at once under the statement's lock
    // (ReadsLookupRowsDirectly). Subqueries and the engine's own
    // statements always read a copy.
    bool DirectKeyResult = false;
    // Set by the processor for the statement whose result a query opens:
    // when that result is a table's own cursor, the read lock Execute took
    // stays held afterwards, so that the query's first read of the row is
    // fresh by the same lock (one lock per statement, not one more per
    // read), until ReleaseResultLock or the release of the result.
    bool KeepResultLock = false;

    // Builds the tree, locks its tables, materialises the result and
    // decides whether it may be edited; copies it into the INTO table.
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;
    // The cursor of ResultAO's dataset (the result table, or a root leaf's
    // table); none before an Execute.
    TVRDCursor* GetResultCursor() override;
    // Frees the result, except a result that can be kept (invariant 4),
    // whose table is only closed.
    void ReleaseResult() override;
    // Whether ReleaseResult keeps the tree of the last Execute.
    bool KeepsResult() const { return keepable_ && ResultAO != nullptr; }
    // Runs a kept result again with the parameter's present value, as
    // Execute would run the statement parsed anew: the table opened again,
    // the read lock taken, the row looked up afresh. False, with the tree
    // freed, when the tree no longer answers the statement (the table's
    // definitions changed, or the parameter's type or nullness, or the
    // table cannot be opened): the caller then parses and runs anew.
    bool RunKept(TVRDBaseQuery* query, bool requestLive, bool& readOnlyResult);
    // Releases the read lock KeepResultLock kept, if any (20227 when the
    // release fails).
    void ReleaseResultLock();
    bool HoldsResultLock() const { return resultLockHeld_; }
    // Whether the last run's result is the row of one key of a table whose
    // rows hold no BLOB value, with the read lock held for its first read:
    // that read finds all the result, and a copy of its buffer stands for
    // the row.
    bool ResultIsOneKeyRow() const { return resultLockHeld_ && oneKeyRow_; }
    // With ResultIsOneKeyRow: the result is the rows of a key many rows may
    // share (a lookup by an index that is not unique), all read at that
    // first read, under the same lock, and kept as a copy of them would be.
    bool ResultMayHoldManyRows() const { return ResultIsOneKeyRow() && manyRows_; }
    // Whether a read-only table leaf at the top can stand for a copy of the
    // rows of its lookup: its condition is one column equal to a constant,
    // its rows are bytes and the statement's lock stays held for the first
    // read (KeepResultLock), which then reads every row of the key under it.
    bool ReadsLookupRowsDirectly(TVRDRelationalAO& leaf) const;
    // Whether the last run's result is live and fixes every column of a
    // unique index by equality, with the read lock held for its first read:
    // the table holds at most one row of it at any time.
    bool ResultIsLiveOneKey() const { return resultLockHeld_ && liveOneKey_; }
    // Whether the last run's result is live, on a table whose rows hold no
    // BLOB value, with the read lock held for its first read: a copy of a
    // record buffer then stands for the row while the table is unchanged.
    bool ResultIsLiveBytes() const { return resultLockHeld_ && liveBytes_; }
    // Whether the condition of the table leaf fixes every column of one of
    // the table's unique indexes (or its primary key) by equality.
    static bool SelectsOneKey(TVRDRelationalAO& leaf);
    // ResultAO's dataset; none before an Execute.
    TVRDTable* GetResultDataSet();
    // Frees ResultAO, letting go first of a table it kept open.
    void FreeResultTree();

    // Whether the query can give a live (editable) result.
    virtual bool CanBeLive() = 0;
    // Builds the operator tree and returns its root. outerAO and outerCursor
    // are the outer row of a correlated subquery; with allowRemainder a
    // condition part no operator takes stays in the statement instead of
    // being refused.
    virtual std::unique_ptr<TVRDRelationalAO> BuildAO(TVRDBaseQuery* query, bool requestLive, TVRDAO* outerAO,
                                                      TVRDCursor* outerCursor, bool allowRemainder) = 0;
    // Calls the execution reset of every expression the statement owns
    // (ROWNUM numbers again from 1, an uncorrelated subquery runs again).
    virtual void BeginExecution() = 0;

    // The plans of the leaves of the last Execute (shared with the SELECTs
    // and derived tables that build them).
    std::shared_ptr<TVRDPlanLog> PlanLog = std::make_shared<TVRDPlanLog>();

    // LockResultTables: tries and the pause between two.
    void SetLockRetry(int32_t tries, int32_t delayMs) {
        lockTries_ = tries;
        lockDelayMs_ = delayMs;
    }

    // Opens every table of the tree and takes the read locks, retried;
    // false when a table failed to open or every try failed.
    bool LockResultTables(TVRDRelationalAO& root);
    void UnlockResultTables(TVRDRelationalAO& root);

    // Whether root is a table leaf of the query's own database on disk whose
    // whole condition is `column = constant`: a lookup whose tree can be kept
    // and run again, since the storage keeps the version of the definitions
    // a kept cursor is checked against.
    // With anyCondition, any condition of such a table leaf answers.
    static bool IsOwnDiskKeyLookup(TVRDRelationalAO& root, const TVRDExprNodeConst* constant,
                                   bool anyCondition = false);
    // The same for a condition made of equalities and BETWEENs of columns
    // joined by AND, whose constants are the parameters' in their order.
    static bool IsOwnDiskLookup(TVRDRelationalAO& root, const std::vector<TVRDParameterConstant>& parameters);
    // Opens the kept table of cursor again for the value of parameter, when
    // that value is a non-null one of keptType: false otherwise, or when the
    // table cannot be opened (the statement parsed anew meets that failure
    // again and reports it).
    static bool ReopenForValue(TVRDLocalCursor* cursor, const TToken* parameter, BaseType keptType);

protected:
    // The parameters of the statement's lookup condition, in the order of
    // the condition's constants; none by default.
    virtual const std::vector<TVRDParameterConstant>* LookupParameters() { return nullptr; }
    // ORDER BY entry {, entry} at the current token, appended to SortSpecs;
    // false, reading nothing, when the current token is not ORDER.
    bool ParseOrderBy();
    // The sort specifications as the root's ORDER BY: column numbers become
    // the visible columns' names (20243 beyond them), names are looked up
    // (30195 when no column answers) and unhidden.
    void ApplyOrderBy(TVRDRelationalAO& root);

private:
    // Copies the result into the INTO table (10403 when the import fails).
    void CopyIntoTable(TVRDBaseQuery* query);
    // SELECT ... INTO makes its table: one that exists already is refused
    // as CREATE TABLE refuses it (30247), never replaced, even when it is
    // the query's own source; who wants it replaced drops it first.
    void CheckIntoTableIsNew(TVRDBaseQuery* query);

    int32_t lockTries_ = kDefaultLockTries;
    int32_t lockDelayMs_ = kDefaultLockDelayMs;
    bool resultLockHeld_ = false;
    // The last Execute's tree may be kept (invariant 4); the base types of
    // the parameter values it was built with, in LookupParameters' order.
    bool keepable_ = false;
    std::vector<BaseType> keptTypes_;
    // Whether the kept tree is a live (editable) result: it runs again only
    // for a live one, and for a read-only one only when it is not.
    bool keptLive_ = false;
    bool oneKeyRow_ = false;
    // The tree's leaf is a direct result that may hold many rows
    // (ResultMayHoldManyRows), decided when the tree was built.
    bool manyRows_ = false;
    // The tree's leaf is live and selects one key (ResultIsLiveOneKey).
    bool liveOneKey_ = false;
    // The tree's leaf is live and its rows are bytes (ResultIsLiveBytes).
    bool liveBytes_ = false;
    // Whether the tree of the last Execute, with root, can be kept.
    bool CanKeep(TVRDRelationalAO& root, bool isTop, bool requestLive, bool into);
    // The table leaves a copy reads: the leaf of a derived table over one,
    // or the two of a join of table leaves; their number, 0 for another
    // root.
    static size_t CopiedLeaves(TVRDRelationalAO& root, TVRDRelationalAO* (&leaves)[2]);
    // Whether root may be a kept copy of a lookup or a kept join (invariant
    // 4): its operator then keeps the leaves when materialising.
    bool MayKeepCopy(TVRDRelationalAO& root, bool isTop, bool requestLive, bool into);
    // Closes the copied leaves' tables keeping their definitions (or keeps
    // a copy's one table open for the transaction); false when a table
    // cannot stay so.
    bool ReleaseCopiedTable(TVRDRelationalAO& root);
    // Opens the first count kept cursors' tables again (invariant 4);
    // false when one cannot be opened or its definitions changed (those
    // opened before it are closed with the tree).
    static bool ReopenKeptTables(TVRDLocalCursor* const (&cursors)[2], size_t count);
    // Keeps the leaf's table open until the transaction ends when the
    // transaction holds its lock on the table (invariant 4).
    bool KeepOpenForTransaction(TVRDRelationalAO& leaf);
    void DropKept();
    // The kept leaf's table while it stays open for the transaction. Freed
    // before ResultAO, whose cursor it names.
    TVRDTableKeptForTransaction keptOpen_;
};

// The execution reset of an expression that may be absent.
void BeginExecutionOf(TVRDExpression* expression);

}  // namespace vrd
