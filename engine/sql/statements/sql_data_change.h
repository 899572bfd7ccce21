#pragma once
// The statements that change rows: INSERT, UPDATE and DELETE.
//
//   INSERT INTO [MEMORY] table [. table] [PASSWORD 'text']
//          [(column {, column})]
//          VALUES (value {, value}) {, (value {, value})}
//        | [(] SELECT ... [)]
//   UPDATE table [alias] SET column = value {, column = value} [WHERE ...]
//        | UPDATE table [alias] SET (column {, column}) = (SELECT ...) [WHERE ...]
//   DELETE FROM ... (whatever a SELECT accepts after its select list)
//
// UPDATE and DELETE find their rows with a SELECT of every column of the
// target, parsed once into Finder from a token list of the statement's own
// (FinderLexer): UPDATE writes "select * from" and its table in front of
// its WHERE; DELETE puts "select *" in the place of its DELETE, so DELETE
// FROM T WHERE ... reads select * FROM T WHERE .... The finder keeps its
// token list for as long as it lives. A column of SET may be qualified
// with the table's name (T.A), not with its alias.
//
// Every value, the row-value subquery and the finder are parsed here, so
// the statement runs any number of times without reading its text again.
//
// Nothing may follow a complete statement: "End of SQL command expected"
// (20260) names the first token left, as after a query. A token the grammar
// did not read would otherwise be dropped without a word, and the statement
// would change other rows than its text names (DELETE FROM T WHERE A = 1 B
// would delete every row with A = 1).
//
// Running (sql_data_change_run.cpp). Every row is written through a table
// dataset, so it meets the same defaults, constraints, index upkeep and
// record locks as a row an application posts:
//
//   INSERT VALUES   append + post per row; no table lock of its own
//   INSERT SELECT   the query's rows copied into a temporary table first
//                   (so INSERT INTO T SELECT * FROM T reads T as it was),
//                   then appended under table lock 4 (and 3 when free) in
//                   the cursor's automatic transaction
//   UPDATE, DELETE  the finder runs live over the table; the bookmarks of
//                   its rows are taken first, then each row is changed
//                   through a second dataset W, under table lock 4 (polled,
//                   the database lock left for each pause) and 3 when free,
//                   in W's automatic transaction
//
// Inside a transaction of the session none of them takes a table lock or
// an automatic transaction: the transaction's own locks apply. There the
// dataset an INSERT ... VALUES appends through, and the dataset W of UPDATE
// and DELETE, of a table of the query's own database stays open for the
// transaction's next statement that writes to the same table, which then
// opens nothing (TVRDDatabase::KeepTable: freed before the transaction
// ends, and after a failed statement).
//
// UPDATE tries the whole statement again (up to UpdateAttempts times, from
// the first found row) only after failures another session causes: the
// engine errors -4, -6, -12 and -13 (record changed or deleted by another
// user, record or table locked). Any other failure, and any failure inside
// a transaction, rolls back and passes on at once: trying again cannot
// mend it, and on a "MEMORY" table, whose automatic transaction undoes
// nothing, each try would change the rows before the failing one again.
// "Table is locked" (20223) from the wait for lock 4 has waited long
// enough and ends the statement at once. RowsAffected counts the rows of
// the attempt that committed.
//
// Taking every bookmark before the first change keeps a row that a change
// moves ahead in the finder's order (SET A = A + 10 over an index on A)
// from being found and changed again.
//
// UPDATE and DELETE change the table only when the finder's result is the
// table itself: a finder over several tables or with grouping, DISTINCT,
// TOP or INTO is refused before any row changes (30914), as is any finder
// whose result comes out as a copy.
//
// Running again without parsing (RunAgain: a prepared query runs the same
// one-command text with new parameter values; the processor binds them
// into the tokens and asks the statement first, parsing anew when it says
// no; an INSERT reads them where the query's parameter list holds them,
// and the tokens take them only before a parse or another statement's
// run). A statement says yes only when every value that parsing took from a
// parameter is a constant it can give the new value to, and the value's
// base type is the one it parsed with (another type, or NULL, may take
// another grammar path): the text holds no SELECT (a subquery reads tables
// that parsing anew would find again), and
//   INSERT VALUES   every parameter is a value of its own (":p" between
//                   "(" or "," and "," or ")");
//   UPDATE, DELETE  the only parameter is the finder's key, a WHERE that
//                   is "column = :p" alone, over a disk table of the
//                   query's own database. The finder's operator tree is
//                   kept between runs with its table closed (it holds no
//                   lock meanwhile) and its definitions kept; the next run
//                   opens the table again, checks that its definitions are
//                   still the ones kept (this or another process may have
//                   changed them: the tree goes and the text is parsed
//                   anew), gives the key its new value, takes the read
//                   lock as the finder's own run does and finds the rows
//                   afresh. A failed run, or a finder that cannot be kept,
//                   frees the tree.
// Inside a transaction the kept finder's table stays open from one run to
// the next, as the dataset W does (TVRDDatabase::KeepTable: it goes to
// sleep as above when the transaction ends, or whenever the kept tables
// go). The open table and W keep other processes from changing the
// table's definitions meanwhile, and this session changes none inside a
// transaction, so the next run has the definitions it kept without opening
// the table and reading them again; it still takes the read lock that
// shows other processes' committed rows.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/base/data_types.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/statements/sql_command.h"
#include "engine/sql/statements/sql_cursor_command.h"
#include "platform/data/dataset_types.h"
#include "platform/rtl/variant.h"

namespace vrd {

namespace data {
class TDataSet;
class TField;
}  // namespace data

class TVRDDatabase;
class TVRDExprNode;
class TVRDExprNodeConst;
class TVRDExpression;
class TVRDSQLSelect;
class TVRDTable;
class TVRDTableData;

// How long the row-changing statements wait and how often UPDATE tries
// again. The defaults are the engine's; a caller may shorten them for one
// statement.
struct TVRDDataChangeRetries {
    static constexpr int32_t kWriteLockTries = 1125;
    static constexpr int32_t kWriteLockDelayMs = 80;
    static constexpr int32_t kUpdateAttempts = 15;
    static constexpr int32_t kUpdateRetryDelayMs = 100;

    // Table lock type 4: INSERT ... SELECT asks the storage for it with
    // these tries and pause; UPDATE and DELETE poll single tries.
    int32_t WriteLockTries = kWriteLockTries;
    int32_t WriteLockDelayMs = kWriteLockDelayMs;
    // UPDATE's attempts and the pause after a failed one.
    int32_t UpdateAttempts = kUpdateAttempts;
    int32_t UpdateRetryDelayMs = kUpdateRetryDelayMs;
    // When set, the record-level waits of the dataset that writes the rows
    // (its cursor's lock retries); else the cursor's defaults.
    std::optional<TVRDCursorLockRetries> CursorRetries;
};

namespace sqlmsg {
inline constexpr std::string_view kFieldCountMismatch =
    "Number of field names does not equal the number of field values: %d <> %d. Found at line %d, column %d";
}  // namespace sqlmsg

// Line and column of a token the statement refers to when it runs.
struct TVRDTextPosition {
    int32_t Line = 0;
    int32_t Column = 0;
};

// Creates rows (a closed temporary table) with the columns of source and
// copies every row of source into it. Anything the copy could not make or
// copy fails the whole copy with "Error importing table. Cannot copy data
// due to error: %s" (10403) and the copy's log, so that INSERT ... SELECT
// never inserts fewer rows than its query gave while it reports success.
// The log names rows' table shownAs (the table the rows are for).
void CopyRowsForInsert(data::TDataSet& source, TVRDTable& rows, const std::string& shownAs);

// A record buffer of a statement's own that lasts from run to run: made
// when a run first asks for it and again only when the size asked changes,
// so that a statement run again by key allocates no buffer per run. Every
// run is given it zeroed, as a new one would be.
class TVRDKeptBuffer {
public:
    TVRDKeptBuffer() = default;
    ~TVRDKeptBuffer();
    TVRDKeptBuffer(const TVRDKeptBuffer&) = delete;
    TVRDKeptBuffer& operator=(const TVRDKeptBuffer&) = delete;

    // The buffer of size bytes, zeroed.
    uint8_t* Zeroed(int32_t size);

private:
    uint8_t* data_ = nullptr;
    int32_t size_ = 0;
};

// The search for the rows of a finder whose WHERE is one comparison of a
// column with a value, as worked out on a run: the index, the column and
// the value node, kept while the cursor, its table's definitions and its
// filter are the ones it was worked out for (the finder's tree stays the
// same from run to run of a kept statement; a new tree forgets it).
struct TVRDKeySeek {
    const TVRDLocalCursor* Cursor = nullptr;
    const TVRDTableData* Table = nullptr;
    uint64_t Definitions = 0;
    int32_t SessionId = 0;
    const void* Filter = nullptr;
    TVRDFilterKeySeek Plan;
    TVRDKeptBuffer Key;
    // The ids of the rows the last search found.
    std::vector<TVRDRecordId> Ids;

    void Forget() { Cursor = nullptr; }
};

// The name a statement's writer of a table is kept under for the
// transaction, made again only for another table (or the other storage).
struct TVRDKeptWriterKey {
    bool InMemory = false;
    std::string TableName;
    std::string Key;
};

class TVRDSQLDataChange : public TVRDSQLCommand {
public:
    using TVRDSQLCommand::TVRDSQLCommand;
    ~TVRDSQLDataChange() override;
    TVRDSQLDataChange* AsDataChange() override { return this; }

    void SetRetries(const TVRDDataChangeRetries& retries) { retries_ = retries; }
    const TVRDDataChangeRetries& Retries() const { return retries_; }

    // Runs the statement again, as the processor's top statement, with the
    // present values of the parameters its tokens hold, without parsing it
    // again (see the design note); false, nothing run, when it cannot.
    virtual bool RunAgain(TVRDBaseQuery* query) {
        (void)query;
        return false;
    }
    // Whether RunAgain reads the parameters' values through the lexer's
    // ParamValueOf, so that the processor need not write them into the
    // tokens first.
    virtual bool ReadsParamValuesInPlace() const { return false; }

protected:
    // 20260 when lexer's current command has a current token left.
    static void ExpectCommandEnd(TVRDLexer& lexer);

    // ---- the finder of UPDATE and DELETE kept between runs
    // After a run that ended well: whether finder's tree can serve the next
    // run, remembering the key parameter's type.
    void KeepFinderIfAble(TVRDSQLSelect& finder, const TVRDLexer& finderLexer, bool isTop);
    // ReleaseResult of UPDATE and DELETE: the kept finder's table closed,
    // its tree kept; any other finder's result freed.
    void ReleaseFinder(TVRDSQLSelect* finder);
    // The kept finder's dataset, its table open again and filtered with the
    // key's present value, under the read lock's freshness check; none,
    // with the tree freed, when the tree cannot serve this run.
    TVRDTable* ReopenFinder(TVRDBaseQuery* query, TVRDSQLSelect& finder, const TVRDLexer& finderLexer);

    // Before the finder's tree goes: a table of it kept open for the
    // transaction is no longer kept by the database.
    void ForgetOpenFinder() noexcept;

    TVRDDataChangeRetries retries_;
    // The finder's tree was kept for the next run (KeepFinderIfAble).
    bool finderKept_ = false;
    // The query's database component, found again only when names changed.
    TVRDQueryDatabaseLookup databaseLookup_;
    // The kept finder's search by key (UPDATE and DELETE).
    TVRDKeySeek keySeek_;
    // The name the writer of the finder's table is kept under for the
    // transaction.
    TVRDKeptWriterKey writerKey_;

private:
    BaseType keptKeyType_ = BaseType::None;
    // The kept finder's table while it stays open for the transaction.
    TVRDTableKeptForTransaction openFinder_;
};

class TVRDSQLInsert : public TVRDSQLDataChange {
public:
    TVRDSQLInsert(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query);
    ~TVRDSQLInsert() override;

    std::string TableName;
    std::string DatabaseName;
    std::string Password;
    std::vector<std::string> Columns;  // empty when none was written
    // One list of values per parenthesised row of VALUES.
    std::vector<std::vector<std::unique_ptr<TVRDExpression>>> ValueRows;
    std::unique_ptr<TVRDSQLSelect> Source;  // INSERT ... SELECT
    // Where each row of VALUES opens, and where the SELECT starts: the
    // positions of a count that does not fit the table (20259).
    std::vector<TVRDTextPosition> RowStarts;
    TVRDTextPosition SourceStart;

    void Parse() override;
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;
    void ReleaseResult() override;
    bool RunAgain(TVRDBaseQuery* query) override;
    bool ReadsParamValuesInPlace() const override { return runsAgain_; }

private:
    // A value of VALUES that is a parameter alone: its token number in the
    // command, the constant parsed from it and the base type it had.
    struct TParameterValue {
        int32_t TokenNo = -1;
        TVRDExprNodeConst* Constant = nullptr;
        BaseType Type = BaseType::None;
        // Its place in ValueRows.
        size_t Row = 0;
        size_t Column = 0;
        // The lexer's mark of the token (TVRDLexer::ParamValueOf).
        int32_t MarkNo = -1;
    };
    std::vector<TParameterValue> parameterValues_;
    // While RunAgain runs the statement: for each value of ValueRows that
    // is a parameter alone, the parameter's present value, which the row
    // takes as it is instead of through a copy in the constant (nullptr
    // for any other value, and outside RunAgain).
    std::vector<std::vector<const TVRDVariant*>> runValues_;
    bool runningAgain_ = false;
    // Value j of row r of VALUES for this run.
    const TVRDVariant* ValueAt(size_t r, size_t j) const;
    // Every parameter of the text is one of parameterValues_, each with its
    // lexer mark, and the text holds no query.
    bool runsAgain_ = false;
    // The key of the target among the tables kept for a transaction, made
    // once for each way of opening it (InMemory or not).
    std::string keptKeys_[2];
    // The target fields of the values on the last table kept open for the
    // transaction, and whether the rows go in through its cursor: they
    // hold while that component's kept tables stay as they were (Version,
    // never 0 when they hold).
    struct TKeptTarget {
        uint64_t Version = 0;
        const TVRDTable* Table = nullptr;
        std::vector<data::TField*> Fields;
        bool SameFields = false;
        bool ThroughCursor = false;
        // The table has no BLOB fields: its rows are made in rowBuffer_.
        bool KeepsBuffer = false;
        // Through the cursor: for each of Fields, the engine column it
        // writes in place, or -1, and how (a TPlainKind of the run's code).
        std::vector<int32_t> PlainColumns;
        std::vector<uint8_t> PlainKinds;
    };
    TKeptTarget target_;
    // The record buffer the rows are made in, kept from one run to the next
    // for a table without BLOB fields (TKeptTarget::KeepsBuffer).
    std::vector<uint8_t> rowBuffer_;
    // Outside a transaction, the target of the last run kept with its table
    // let go (no lock held, no table open for other processes) but its
    // definitions, fields and buffers kept, for the query that ran it: the
    // next run opens the table again and writes through it while the
    // table's definitions are still the ones kept.
    std::unique_ptr<TVRDTable> keptTarget_;
    TVRDBaseQuery* keptQuery_ = nullptr;

    // Runs the statement on keptTarget_: false, nothing written and nothing
    // kept any more, when it cannot serve this run.
    bool RunKeptTarget(TVRDBaseQuery* query);
    // Keeps target, which the run just wrote through, as keptTarget_ when
    // it can sleep with its definitions; false otherwise (the caller closes
    // it).
    bool KeepTarget(TVRDBaseQuery* query, std::unique_ptr<TVRDTable>& target);
    void DropKeptTarget() noexcept;

    void ParseColumns();
    void ParseValues();
    void ParseSource();

    void InsertValues(TVRDTable& target);
    // The rows of VALUES appended to a table kept open in keeping for the
    // transaction; a failure lets every kept table go.
    void InsertKept(TVRDDatabase& keeping, TVRDTable& target);
    void InsertFromSource(TVRDBaseQuery* query, bool isTop, TVRDTable& target);
    // The rows of VALUES appended to the target, in order; the bookmark of
    // each posted row goes to posted when given.
    // keeping is the component the target is kept open in, or nullptr.
    void AppendValues(TVRDTable& target, std::vector<data::TBookmark>* posted, const TVRDDatabase* keeping = nullptr);
    // Fills target_ for target.
    void FindTargetFields(TVRDTable& target, const TVRDDatabase* keeping);
    // The same through the target's cursor, each row's values going to
    // fields.
    void AppendThroughCursor(TVRDTable& target, const std::vector<data::TField*>& fields,
                             std::vector<data::TBookmark>* posted);
    // The rows of the temporary table appended to the target, in order.
    void AppendRows(TVRDTable& rows, TVRDTable& target, std::vector<data::TBookmark>* posted);
    // The target field of value number i of a row of count values.
    data::TField& TargetField(TVRDTable& target, size_t i, size_t count, const TVRDTextPosition& at) const;
};

// A row an UPDATE changed and the values its columns had before.
struct TRowBefore {
    data::TBookmark Row;
    std::vector<rtl::TVariant> Values;
};

class TVRDSQLUpdate : public TVRDSQLDataChange {
public:
    TVRDSQLUpdate(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query);
    ~TVRDSQLUpdate() override;

    std::string DatabaseName;
    std::string TableName;
    std::string Password;
    std::string Alias;
    std::vector<std::string> Columns;
    std::vector<std::unique_ptr<TVRDExpression>> Values;  // one per column (plain form)
    bool RowValueForm = false;
    std::unique_ptr<TVRDExpression> RowValue;  // SET (columns) = (subquery)
    std::unique_ptr<TVRDSQLSelect> Finder;
    std::unique_ptr<TVRDLexer> FinderLexer;

    void Parse() override;
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;
    void ReleaseResult() override;
    bool RunAgain(TVRDBaseQuery* query) override;

private:
    // A column of SET from the current token, leaving the token after it.
    std::string ParseColumnName();
    void BuildFinder(const TToken& start);
    // Changes the rows found (the finder's live result), with the retries
    // the design note gives.
    void ChangeFound(TVRDBaseQuery* query, TVRDTable& found);
    // Every found row changed once through writer; RowsAffected counts them.
    // A failure leaves the rows as they were (see UpdateFoundRows).
    void UpdateRows(TVRDTable& found, TVRDTable& writer);
    // The rows changed, each with its values before going to changed when
    // given.
    void UpdateFoundRows(TVRDTable& found, TVRDTable& writer, std::vector<TRowBefore>* changed);
    // The same through the writer's cursor, for columns of fields; the rows
    // are found there (oneScan as for FoundRows).
    void ChangeThroughCursor(TVRDTable& found, bool oneScan, TVRDTable& writer,
                             const std::vector<data::TField*>& fields, std::vector<TRowBefore>* changed);
    // Its rows, edited in buffer with old the image before each edit; the
    // caller gives the cursor its own buffers back on every way out.
    void ChangeRowsThroughCursor(TVRDTable& found, bool oneScan, TVRDTable& writer,
                                 const std::vector<data::TField*>& fields, std::vector<TRowBefore>* changed,
                                 uint8_t* buffer, uint8_t* old);
    // The values of SET for the row in the cursor's current buffer, into
    // values (none where a value is missing).
    void EvaluateValues(TVRDLocalCursor& cursor, std::vector<std::unique_ptr<TVRDVariant>>& values);

    // The values of SET for one row, kept from run to run so that a value
    // of the same size takes the next row's in place.
    std::vector<std::unique_ptr<TVRDVariant>> values_;
    // The values of SET stay bound to the fields of the cursor they were
    // last bound to while that cursor is the writer kept open for the
    // transaction and the database's kept tables stay as they were
    // (KeptTablesVersion): a run again then gives them the row's buffer
    // only. writerVersion_ is the version of this run's kept writer, 0
    // when the writer is not one kept or the run is not a run again.
    bool runningAgain_ = false;
    uint64_t writerVersion_ = 0;
    uint64_t boundVersion_ = 0;
    const TVRDLocalCursor* boundCursor_ = nullptr;
    // The writer's fields of the columns of SET, looked up by name again
    // only when the writer is not the kept one they were found on.
    std::vector<data::TField*> fields_;
    uint64_t fieldsVersion_ = 0;
    const TVRDTable* fieldsWriter_ = nullptr;
    // The row as read for the edit and its image before the edit.
    TVRDKeptBuffer editBuffer_;
    TVRDKeptBuffer editOld_;
};

class TVRDSQLDelete : public TVRDSQLDataChange {
public:
    TVRDSQLDelete(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query);
    ~TVRDSQLDelete() override;

    std::unique_ptr<TVRDSQLSelect> Finder;
    std::unique_ptr<TVRDLexer> FinderLexer;

    void Parse() override;
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;
    void ReleaseResult() override;
    bool RunAgain(TVRDBaseQuery* query) override;

private:
    // Deletes the rows found (the finder's live result).
    void DeleteFound(TVRDBaseQuery* query, TVRDTable& found);
};

}  // namespace vrd
