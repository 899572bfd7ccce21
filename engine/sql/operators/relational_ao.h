#pragma once
// TVRDRelationalAO: the common base of the relational operators a SELECT
// runs as. A query is a tree of operators, evaluated eagerly and bottom-up:
// a table leaf (TVRDAOTable) reads its table through its own table dataset;
// every other operator opens its inputs, runs its row logic over them once
// and writes each row into a result table of its own in "TEMP", from which
// it answers afterwards.
//
// Columns (field links). Every column takes its value from exactly one
// source, tested in this order: its expression (owned), an input operator
// (SourceAO, column SourceFieldNo there), a table dataset (SourceDataSet,
// field SourceFieldNo in the table's numbering). Columns are numbered from
// 0 and keep their numbers; Open rebinds the written columns to the result
// table.
//
// Invariants:
//  1. An operator owns its inputs (at most two), its columns and their
//     expressions, its condition and its dataset. Freeing an operator frees
//     the whole subtree and deletes every temporary result table it made,
//     also after a failed Open; the destructor never raises.
//  2. VisibleColumns lists the columns of the visible result in result
//     order; empty means every column that is not hidden, in column order.
//  3. While LeftNull (RightNull) is set, every column whose source is the
//     left (right) input reads null, computed ones included: the null side
//     of an outer join row.
//  4. Qualified names resolve in two passes (TVRDQualifierPass): FindFields
//     answers in the first pass when anything matches there, else in the
//     second.
//
// The row path: First / Next / Eof / RecordCount read the dataset once the
// operator is materialised (a table leaf always is), else the Internal...
// operations of the operator's kind.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/data_types.h"
#include "engine/core/base/state_changes.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/core/values/variant.h"

namespace vrd {

class TVRDCursor;
class TVRDExpression;
class TVRDLocalCursor;
class TVRDFields;
class TVRDRelationalAO;
class TVRDTable;
struct TVRDSelectListItem;

struct TVRDFieldLink {
    TVRDFieldLink();
    ~TVRDFieldLink();
    TVRDFieldLink(TVRDFieldLink&&) noexcept;
    TVRDFieldLink& operator=(TVRDFieldLink&&) noexcept;
    // The type, size, precision and BLOB settings of another column, for a
    // column that passes it through.
    void TakeTypeOf(const TVRDFieldLink& other);

    // Unique within a join's columns (MakeUniqueFieldNames).
    std::string Name;
    // The name the result shows; empty until the select list sets it.
    std::string DisplayName;
    vrd::DataType DataType = vrd::DataType::None;
    uint32_t Precision = 0;
    uint32_t Size = 0;
    uint8_t BlobCompressionAlgorithm = 0;
    uint8_t BlobCompressionMode = 0;
    uint32_t BlobBlockSize = 0;
    // The input that supplies the value (the operator itself for an
    // expression column); none for a dataset column.
    TVRDRelationalAO* SourceAO = nullptr;
    // The table dataset that supplies the value, not owned.
    TVRDTable* SourceDataSet = nullptr;
    bool Hidden = false;
    int32_t SourceFieldNo = -1;
    bool IsExpression = false;
    bool IsAggregate = false;
    std::unique_ptr<TVRDExpression> Expression;
};

class TVRDRelationalAO : public TVRDAO {
public:
    // Makes the operator's dataset (a new table dataset, which takes the
    // session of an input's dataset, the right input's winning) and owns
    // the inputs.
    TVRDRelationalAO(std::unique_ptr<TVRDRelationalAO> left, std::unique_ptr<TVRDRelationalAO> right,
                     std::string alias, std::string tableName);
    // A leaf: no inputs, over the table dataset given.
    TVRDRelationalAO(std::unique_ptr<TVRDTable> dataSet, std::string alias, std::string tableName);
    TVRDRelationalAO(const TVRDRelationalAO&) = delete;
    TVRDRelationalAO& operator=(const TVRDRelationalAO&) = delete;
    // Releases a held table lock, closes the dataset and deletes it when it
    // is a temporary result table (a failure of the delete is ignored).
    ~TVRDRelationalAO() override;

    // ---- rows
    virtual void InternalFirst() {}
    virtual void InternalNext() {}
    virtual bool InternalEof() { return false; }
    virtual int64_t InternalRecordCount();
    virtual void First();
    virtual void Next();
    virtual bool Eof();
    virtual int64_t RecordCount();
    // Reads every row once, in the order First and Next give them, calling
    // row with the operator standing on each (its columns read that row),
    // instead of a step per row; the reader still tests the Condition of an
    // operator that streams. False, with nothing read, where the operator
    // cannot: the reader steps through the rows then. row must not move
    // the operator or change its tables.
    virtual bool VisitRows(const std::function<void()>& row) {
        (void)row;
        return false;
    }

    // ---- building the tree
    virtual void MakeUniqueFieldNames();
    // Opens the subtree and materialises the rows. outerCursor and outerAO
    // are the outer row of a correlated subquery (none for a statement).
    virtual void Open(bool isTop, TVRDCursor* outerCursor, TVRDAO* outerAO);
    // Nothing with DISTINCT or an ORDER BY list; else TOP rowCount from
    // firstRow (1 when negative).
    virtual void SetTopRowCount(int64_t firstRow, int64_t rowCount);
    // The select list (empty: every column, in order). Expression items
    // become columns of this operator; the item is rewritten to name the
    // column (a grouping operator only takes the expression over).
    virtual void SetSelectList(TVRDFields& items, bool distinct);
    // A column an expression reads passes through inputs that materialise
    // before it is read: each of them writes it into its result table,
    // shown or not (a table leaf reads any field of its table).
    void KeepReadable(int32_t fieldNo);
    // KeepReadable for every column of this operator the bound expression
    // reads.
    void KeepReadFieldsReadable(const TVRDExpression* expression);
    // Both qualifier passes: the second only when the first finds nothing.
    int32_t FindFields(std::string_view fieldName, std::string_view tableName, bool skipHidden, bool keepHidden,
                       std::vector<int32_t>* found, bool unhide) override;
    int32_t FindFieldsInPass(TVRDQualifierPass pass, std::string_view fieldName, std::string_view tableName,
                             bool skipHidden, bool keepHidden, std::vector<int32_t>* found, bool unhide) override;
    // Each a ";"-separated list.
    virtual void SetOrderBy(std::string_view fields, std::string_view descFields, std::string_view noCaseFields);

    // ---- the core's questions
    void AddCondition(std::unique_ptr<TVRDExpression> condition) override;
    int32_t GetVisibleFieldNo(int32_t column) override;
    std::string GetFieldName(int32_t fieldNo) override;
    DataType GetFieldDataType(int32_t fieldNo) override;
    int32_t GetFieldSize(int32_t fieldNo) override;
    int32_t GetFieldPrecision(int32_t fieldNo) override;
    // Hidden columns may be read (a bound field may name one).
    void GetFieldValue(TVRDVariant& value, int32_t fieldNo) override { GetFieldValue(value, fieldNo, true); }

    // ---- columns
    void GetFieldValue(TVRDVariant& value, int32_t fieldNo, bool allowHidden);
    // The name of column n at its source; with resultNames a column that
    // comes from no dataset answers with its own Name.
    std::string GetSourceFieldName(int32_t fieldNo, bool resultNames);
    std::string GetVisibleFieldDisplayName(int32_t column);
    // The first column whose Name or DisplayName is name (case ignored).
    bool FindField(std::string_view name, int32_t& fieldNo) const;
    // A column passing column childColumn of the left input through.
    void AddChildColumn(int32_t childColumn, bool skipHidden);
    // name, or the next free name after it (MakeUniqueName) when a column
    // has it already.
    std::string UniqueColumnName(const std::string& name) const;
    // The dataset and field behind column n, following the source operators
    // down; none at the null side of an outer join or without a dataset.
    TVRDTable* FindDataSetSource(int32_t fieldNo, int32_t& dataSetFieldNo);
    // Column n of the current row into field resultFieldNo of the result
    // table's pending record, or of the record buffer that row (the result
    // table's cursor) stands on.
    void CopyColumnToResult(int32_t fieldNo, int32_t resultFieldNo, TVRDLocalCursor* row = nullptr);

    // ---- DISTINCT, ORDER BY and the result table
    void SetDistinct(std::string_view fieldList);
    void SetResultTable(bool inMemory, bool immediate, std::string_view databaseName, std::string_view tableName);
    // Finds or makes the ordering index on the dataset when it has no
    // current index; the ORDER BY lists are freed afterwards with freeLists,
    // also on failure.
    void ApplyOrderIndex(bool freeLists);
    // Set before Open by a statement that runs again on this tree: when
    // every column passes an input column through (no expression, condition,
    // TOP, DISTINCT or ORDER BY here, no BLOB column) and the operator's
    // rows repeat over its inputs (RowsRepeatOverInputs), materialising
    // keeps the inputs and where each column read its value (InputsKept),
    // so that Refill can write the rows again into the same result table.
    bool KeepInputs = false;
    bool InputsKept() const { return !keptSources_.empty(); }
    // Empties the result table and writes the rows of the kept inputs into
    // it again, as the first Open wrote them; the columns read the result
    // table afterwards, however it ends. The inputs' tables must be open
    // and their conditions set.
    void Refill();
    // Empties the result table of an operator that kept its inputs: a
    // statement kept between runs holds no rows meanwhile.
    void EmptyKeptResult();
    // Frees the kept inputs, as materialising does when nothing is kept.
    void DropInputs();
    // Each walks the tree, left input first, and stops at the first failure.
    bool OpenTables();
    bool LockTables();
    bool UnlockTables();

    // ---- state (read by the statement, the other operators and tests)
    int32_t FieldCount() const { return static_cast<int32_t>(Fields.size()); }
    TVRDFieldLink& Field(int32_t n) { return Fields.at(static_cast<size_t>(n)); }
    bool HasOrderFields() const { return OrderFields.has_value() && !OrderFields->empty(); }

    bool IsTop = false;
    bool IsTableLeaf = false;
    bool IsGrouping = false;
    // A derived table as its query's FROM sees it: its columns are the
    // subquery's result columns under their result names, found before any
    // name of the subquery's own sources, and its alias is the only
    // qualifier it answers to.
    bool ShowsResultNames = false;
    std::unique_ptr<TVRDExpression> Condition;
    int64_t TopCount = -1;
    int64_t FirstRow = -1;
    bool SelectListSet = false;
    std::string ResultTableName;
    bool ResultInMemory = false;
    bool ResultImmediate = false;
    std::string ResultDatabaseName;
    std::string TableName;
    std::string TableAlias;
    bool Materialised = true;
    // Read row by row by the operator above it (a grouping that hashes its
    // input, or a join that hashes under such a grouping): Open neither
    // writes a result table nor orders one, and the rows come from the
    // operator's own row logic, its Condition still to be tested by the
    // reader.
    bool StreamsRows = false;
    // While not empty, a column whose entry is set reads that value instead
    // of its source (a grouping's group values, its input no longer standing
    // on the group's rows; a table row a join keeps in memory); indexed by
    // column number.
    std::vector<const TVRDVariant*> HeldValues;
    std::unique_ptr<TVRDTable> DataSet;
    std::vector<int32_t> VisibleColumns;
    bool LeftNull = false;
    bool RightNull = false;
    bool Distinct = false;
    std::string DistinctFieldList;
    int32_t DistinctCount = 0;
    std::vector<int32_t> DistinctColumns;
    // Set before Open: the DISTINCT rows, told apart in memory, are written
    // in the order of their values rather than as they come (a UNION whose
    // inputs are read unsorted). Without effect where the result table
    // keeps a unique index instead (see FillResultTable).
    bool DistinctInKeyOrder = false;
    // ORDER BY names (upper-cased), "ASC" / "DESC", "CASE" / "NO_CASE".
    std::optional<TStringList> OrderFields;
    std::optional<TStringList> OrderDirections;
    std::optional<TStringList> OrderCase;
    bool HasExpressionColumns = false;
    bool TablesLocked = false;
    bool DisableTempFiles = false;
    TVRDVariant WorkValue;
    std::vector<TVRDFieldLink> Fields;
    std::unique_ptr<TVRDRelationalAO> Left;
    std::unique_ptr<TVRDRelationalAO> Right;

protected:
    // Whether a qualifier names this operator in the pass.
    bool AnswersTo(TVRDQualifierPass pass, std::string_view tableName) const;
    // Dataset fields read in the dataset's own numbering instead of the
    // table's (set-operation results).
    virtual bool ReadsDataSetNumbering() const { return false; }
    void CreateOrderLists(bool clear);
    void FreeOrderLists();
    // The ORDER BY lists from ";"-separated field, descending and
    // case-insensitive lists (into existing lists), and back.
    void ParseOrderLists(std::string_view fields, std::string_view descFields, std::string_view noCaseFields);
    void BuildIndexFieldLists(std::string& fields, std::string& descending, std::string& caseInsensitive) const;
    // Steps of Open between opening the inputs and materialising (a join
    // puts its smaller input outside, a grouping operator makes its second
    // cursor).
    virtual void AfterInputsOpened() {}
    // A join without condition hands DISTINCT down to its inputs.
    virtual void PushDistinctToInputs() {}
    // A table leaf's lock release; false when it failed.
    bool ReleaseTableLock();

    // Materialised by an earlier Open, its inputs freed.
    bool OpenedBefore() const;
    // Writes the rows into the result table and rebinds the columns to it;
    // nothing when materialised already.
    void Materialize();
    // The result table's definitions (a field per column that is not
    // hidden, or per shown column only where nothing else reads the
    // result), its name and its DISTINCT index; created and opened. names
    // and displayNames receive the projection the result shows.
    void CreateResultTable(TStringList& names, TStringList& displayNames);
    // The operator's rows into the result table, with TOP, the start row,
    // the condition and DISTINCT applied.
    void FillResultTable();
    // Whether FillResultTable may write the rows through the result table's
    // cursor, past its dataset (see there).
    bool WritesRowsPastDataSet() const;
    // The ORDER BY index, the projection, and every column read from the
    // result table; the inputs are freed.
    void RebindToResultTable(const TStringList& names, const TStringList& displayNames);
    // Whether the DISTINCT repeats are told apart in memory while the rows
    // are written, instead of by a unique index of the result table: a
    // temporary table of the operator's own with no BLOB column.
    bool DistinctInMemory() const;
    // An index over the ORDER BY lists, as a definition of the table to be
    // created or added to the filled one; its name.
    std::string MakeOrderIndex(bool addDefinition);
    // Called once the rows are written, before the inputs are freed.
    virtual void AfterMaterialized() {}
    // Whether the operator's own row logic, run again over its inputs as
    // they stand then, writes what a new Open of the same tree would write:
    // nothing of the first fill stays in it (see KeepInputs). An operator of
    // one input passes its rows through; one of two inputs answers itself.
    virtual bool RowsRepeatOverInputs() const { return Right == nullptr; }
    // Deletes the temporary result table (the dataset is closed).
    void DropResultTable();
    // How FillResultTable copies a stored column into the row it writes:
    // straight from a source dataset's record (Source set), or the general
    // way (CopyColumnToResult) where the field needs a conversion or has no
    // dataset behind it.
    struct TResultCopy {
        int32_t Column = -1;
        int32_t ResultFieldNo = -1;
        TVRDTable* Source = nullptr;
        TVRDLocalCursor* From = nullptr;
        int32_t FromFieldNo = -1;
        int32_t FromOffset = 0;
        int32_t ToOffset = 0;
        int32_t Size = 0;
    };
    // The copies of the stored columns into row, their sources found once
    // for the fill as FindDataSetSource finds them on a row where no
    // operator on the way holds values or stands at a null side; ops
    // receives those operators, which a row must find so for the copies to
    // hold (ResultCopiesHold).
    void PlanResultCopies(const TVRDLocalCursor& row, std::vector<TResultCopy>& copies,
                          std::vector<const TVRDRelationalAO*>& ops);
    static bool ResultCopiesHold(const std::vector<const TVRDRelationalAO*>& ops);
    // The copy of column copy.Column into field copy.ResultFieldNo of
    // target's buffers, planned as PlanResultCopies plans each one (the
    // operators passed added to ops); Source stays unset where the value
    // takes the general way. A join's lookups copy their keys so.
    void PlanColumnCopy(const TVRDLocalCursor& target, TResultCopy& copy, std::vector<const TVRDRelationalAO*>& ops);

private:
    int32_t FindOwnFields(TVRDQualifierPass pass, std::string_view fieldName, std::string_view tableName,
                          bool skipHidden, bool keepHidden, std::vector<int32_t>* found, bool unhide);
    int32_t FindAllFields(TVRDQualifierPass pass, std::string_view tableName, bool keepHidden,
                          std::vector<int32_t>* found, bool unhide);
    void CheckFieldNo(int32_t fieldNo, int32_t code) const;
    void AddExpressionColumn(TVRDSelectListItem& item);
    // Closes the dataset and deletes it when it is a temporary result table.
    void DropDataSet() noexcept;

    // The temporary result table exists in "TEMP" and must be deleted.
    bool resultTableCreated_ = false;
    // The columns the result table holds, in its field order (see
    // CreateResultTable).
    std::vector<int32_t> storedColumns_;
    // The columns a caller unhid by name once the select list was set (an
    // ORDER BY's column, a column someone reads beside the shown ones): the
    // result table holds them whether or not an order ends up using them.
    // The operator's own unhiding while it is built (a join's keys, the
    // group columns) comes before the select list and is not counted.
    std::vector<int32_t> askedColumns_;
    // Per column, where it read its value before the result table (kept
    // with the inputs), and the result cursor's record size as the fill
    // wrote it (a dataset over the result adds its calculated fields).
    struct TKeptSource {
        TVRDRelationalAO* AO = nullptr;
        TVRDTable* DataSet = nullptr;
        int32_t FieldNo = -1;
    };
    std::vector<TKeptSource> keptSources_;
    int32_t keptRecordBufferSize_ = 0;
    // The marks of the kept result table's records and last values as
    // EmptyKeptResult left them: while both still read so, nobody wrote to
    // the table since (a temporary table takes rows only by inserts, which
    // move them), and a run's Refill after the close's emptying finds it
    // empty already.
    TVRDStateChanges::Mark emptiedRecords_{};
    TVRDStateChanges::Mark emptiedValues_{};
    // Whether the columns allow a Refill (see KeepInputs).
    bool CanRefill() const;
    // The copies the first fill of an operator that keeps its inputs
    // planned, for its Refills: a Refill writes into the same result table
    // from the same field links (keptSources_), and the statement refills
    // only while the leaf's cursor keeps the definitions it copied, so the
    // plan stands as long as the inputs are kept. It goes with them
    // (DropInputs, a materialising that keeps none); a Refill still plans
    // anew when the result cursor or a source's cursor is not the one
    // planned, or a field's place or size differs (KeptCopiesHold).
    struct TKeptCopies {
        const TVRDLocalCursor* Row = nullptr;
        std::vector<TResultCopy> Copies;
        std::vector<const TVRDRelationalAO*> Ops;
    };
    std::optional<TKeptCopies> keptCopies_;
    bool KeptCopiesHold(const TVRDLocalCursor& row) const;
    // Every column reads its kept source (true) or the result table.
    void ReadKeptSources(bool kept);

    // What each column answered to by a qualified name while its inputs
    // lived: the table (or named derived table) it comes from, that
    // source's name and alias, and the column's names there. Recorded when
    // the rows are materialised, so that an operator whose inputs are gone
    // still finds a.id for a correlated subquery run over its rows (a join
    // nested under another is materialised before the outer one's rows are
    // read).
    struct TColumnOrigin {
        bool Known = false;
        std::string TableName;
        std::string TableAlias;
        std::string Name;
        std::string DisplayName;
    };
    std::vector<TColumnOrigin> origins_;
    void RecordOrigins();
    // The columns whose origin answers to tableName.fieldName in the pass.
    int32_t FindOriginFields(TVRDQualifierPass pass, std::string_view fieldName, std::string_view tableName,
                             bool skipHidden, bool show, std::vector<int32_t>& out);
};

// The integer a value of an integer base type holds, as a LARGEINT (not
// null); another type is converted.
int64_t IntegerValueOf(const TVRDVariant& value);

// Makes a name unique against the names before it (case ignored): the first
// clash appends "_1", each further one the next number to the candidate
// (X_1, X_12, X_123).
std::string MakeUniqueName(const std::string& name, const std::vector<std::string>& earlier);

}  // namespace vrd
