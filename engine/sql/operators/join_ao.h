#pragma once
// TVRDAOJoin: joins a left and a right input (CROSS, INNER, LEFT, RIGHT or
// FULL), with join-column pairs (listed, USING or NATURAL), an ON condition,
// both or neither. Its columns are every column of the left input followed
// by every column of the right one.
//
// With join-column pairs both inputs are sorted ascending, case-sensitively,
// by their join columns and the join runs as a merge: for every outer row
// the inner input is read again from the start of the current run of equal
// keys. Without pairs the whole inner input is one run (nested loops).
//
// Lookups (index nested loops): when the inner input is a table with an
// index of its own whose leading columns are its join columns, and the
// outer input has at most a quarter of its rows once both are open, the
// outer input is read as it stands (not sorted) and each outer row looks
// its key up in that index, reading the run of equal keys from there; the
// inner table's own condition is tested on each row of the run (the
// table's cursor no longer filters). A few outer rows against a large
// indexed table then cost a lookup each, not a sort of one side and a walk
// of the other.
// The rows are those of the merge. Lookups are used only where the outer
// key converts to the inner column's type without change (when in doubt
// the merge is kept), never for FULL, which needs every inner row.
//
// Kept between runs: a statement run again on the same tree (KeepInputs)
// keeps a join that chose lookups over two table leaves, its result table
// and its lookup state (the inner index and the key layout). Before each
// refill the inputs are reopened with their own conditions on their cursors
// as Open leaves them, and the join asks the sizes again
// (KeepsChosenLookups): only while they still put the same input inside
// and make lookups pay are the rows paired again by the kept lookups; else
// the statement is built anew and plans afresh. A merge is never kept: it
// orders its inputs, possibly by an index made for the join, which a table
// kept between runs does not keep.
//
// Hashing: an INNER join read row by row by an operator that needs no
// order of its rows (a grouping that hashes, or such a join above it), with
// integer join columns and a table leaf on one side (the smaller of two
// leaves), reads that table once into memory, keyed by its join values,
// and then reads the other input once as it stands (a join below it
// streams too), pairing each row with the kept rows of its key. The kept
// table's columns read the kept values meanwhile. Neither input is sorted
// and no result table is written.
//
// Row rules (those of a plain outer join):
//  - A null key never matches; the keys of a pair whose keys are both null
//    do not match either, so each of the two rows appears alone.
//  - The ON condition decides while pairing: an outer row whose pairs all
//    fail it is delivered once with nulls for the other input. The join's
//    own Condition (WHERE conjuncts pushed down) filters the joined rows
//    when they are written.
//  - FULL also delivers every inner row that matched no outer row, once,
//    with nulls for the outer input.
//  - INNER and FULL put the input with strictly fewer records outside.
//
// Rows are produced one per InternalNext; each call first carries out the
// move the previous row left pending, so that the inputs stand on the row
// being delivered while it is written.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/operators/integer_key_rows.h"
#include "engine/sql/operators/relational_ao.h"
#include "platform/data/dataset_types.h"

namespace vrd {

class TVRDExpression;
class TVRDFields;

// The join kinds, in the numbering the statement passes.
enum TVRDAOJoinType : uint8_t { JoinCross = 0, JoinInner = 1, JoinLeft = 2, JoinRight = 3, JoinFull = 4 };

class TVRDAOJoin final : public TVRDRelationalAO {
public:
    // The field lists hold a table name and a field name per item; either
    // may be absent. Raises 10330, 10331, 10332 or 10334 for field lists that
    // do not form pairs of one column from each input.
    TVRDAOJoin(std::unique_ptr<TVRDRelationalAO> left, std::unique_ptr<TVRDExpression> onCondition,
               const TVRDFields* rightFields, const TVRDFields* leftFields, bool natural, uint8_t kind,
               std::unique_ptr<TVRDRelationalAO> right);
    ~TVRDAOJoin() override;

    void Open(bool isTop, TVRDCursor* outerCursor, TVRDAO* outerAO) override;
    void InternalFirst() override;
    void InternalNext() override;
    bool InternalEof() override;
    // The result's count once materialised; before that the product of the
    // inputs' counts for CROSS (rtl::EIntOverflow beyond 32 bits), else 0.
    int64_t InternalRecordCount() override;
    // A join that hashes: the kept table read into memory, then the other
    // input read once (by its own visit where it has one), each row paired
    // with the kept rows of its key.
    bool VisitRows(const std::function<void()>& row) override;

    TVRDAOKind GetKind() const override { return TVRDAOKind::Join; }
    TVRDAO* GetJoinOperand(bool right) const override { return right ? Right.get() : Left.get(); }
    TVRDJoinKind GetJoinKind() const override;
    // A column of USING or a pair of NATURAL shows once for both sides.
    bool MergesColumn(std::string_view fieldName) const override;

    // Before a refill of the kept tree, its inputs reopened under the
    // statement's lock with their own conditions on their cursors: whether
    // Open would choose the same lookups now (the same input inside, the
    // outer one still small enough beside it). If so the inner input's
    // condition leaves its cursor again, as ChooseLookup takes it off; if
    // not, the sides may have changed and the tree must not be filled again.
    bool KeepsChosenLookups();

    // Compares the keys of the inputs' current rows, pair by pair (raw
    // comparison, nulls as 3, 4 and 5); the first pair that is not equal
    // decides. 10328 when two values cannot be compared.
    uint8_t CompareJoinKeys();

    bool IsCross = false;
    bool IsOuter = false;
    bool IsInner = false;
    uint8_t JoinKind = JoinCross;
    // Own column numbers of the left and right members of the pairs.
    std::vector<int32_t> LeftJoinColumns;
    std::vector<int32_t> RightJoinColumns;
    std::unique_ptr<TVRDExpression> OnCondition;
    uint8_t CompareResult = 0;
    bool JoinEof = false;
    bool HasJoinFields = false;
    bool Natural = false;
    // The names of USING (...), as written.
    std::vector<std::string> UsingColumns;

protected:
    // INNER and FULL: the input with fewer records goes outside.
    void AfterInputsOpened() override;
    // Without a condition of its own, DISTINCT also thins out the inputs
    // that are not table leaves.
    void PushDistinctToInputs() override;
    // Lookups over two table leaves without an ON condition of the join's
    // own (see "Kept between runs").
    bool RowsRepeatOverInputs() const override;

private:
    // Where the row machine stands.
    enum class Phase : uint8_t { Outside, Pairing, Draining };
    // What the next call does first: the move the delivered row left.
    enum class Pending : uint8_t { None, MoveOuter, MoveInner, MoveInnerInRun, NextOuterInRun };
    // How the current keys stand from the outer input's view.
    enum class KeyOrder : uint8_t { Equal, OuterBehind, InnerBehind };

    void BuildColumns(bool natural);
    void FindJoinColumns(const TVRDFields* fields, std::vector<int32_t>& columns, int32_t code);
    void CheckPairs();
    TVRDRelationalAO* Outer() const { return JoinKind == JoinRight ? Right.get() : Left.get(); }
    TVRDRelationalAO* Inner() const { return JoinKind == JoinRight ? Left.get() : Right.get(); }
    bool DeliversLoneOuter() const { return IsOuter; }
    bool DeliversLoneInner() const { return JoinKind == JoinFull; }
    KeyOrder CompareKeys();
    bool InRunAtCurrentRow();
    bool OnConditionHolds();
    // The outer row alone (nulls for the inner input) and the reverse.
    void DeliverPair();
    void DeliverOuterAlone();
    void DeliverInnerAlone();
    void CarryOutPending();
    void NextOuterInRun();
    // ---- lookups
    // The ";"-separated names of the input's join columns, pair by pair.
    std::string JoinOrderNames(TVRDRelationalAO* input) const;
    // Before opening: a table leaf (its condition without ROWNUM), with an
    // index of its own over its join columns, the other side's keys
    // converting exactly.
    bool LookupCandidate(TVRDRelationalAO* input);
    // A table leaf, or a join, whose order may be given after it is opened.
    static bool MayDeferOrder(TVRDRelationalAO* input);
    // Takes the join order off the inputs while one of them may be looked
    // up; AfterInputsOpened gives it back where needed.
    void DeferOrdersForLookup();
    void ApplyJoinOrder(TVRDRelationalAO* input);
    // INNER and FULL: the input with strictly fewer records goes outside.
    void PutSmallerOutside();
    // Once open, with the sides set: whether the outer input is small
    // enough beside the inner candidate; orders the inner input then and
    // takes its condition off its cursor.
    bool ChooseLookup();
    // The outer input is small enough beside the inner one for lookups.
    bool LookupPays();
    // The inner table's own condition leaves its cursor for InnerRowQualifies.
    void TakeInnerConditionOff();
    // The inner table's own condition holds for its current row.
    bool InnerRowQualifies();
    // The inner input's current index serves the pairs: the key layout.
    bool PrepareLookup();
    // Puts the inner input on the first entry at or after the outer row's
    // key (on the entry of the key itself with equalSeek_); false when the
    // key has a null or no entry is there.
    bool SeekInner();
    // Moves on to the next row to deliver by lookups, or sets JoinEof.
    void StepLookup();
    // Moves on to the next row to deliver, or sets JoinEof.
    void Step();
    // ---- hashing
    // Before opening, for a join whose rows stream: whether it may hash;
    // chooses the kept table and the input read against it.
    bool ChooseHashing();
    // The key of the current row of the input whose join columns are given
    // (own column numbers); false when a part is null.
    bool HashKey(const std::vector<int32_t>& columns, std::vector<int64_t>& key);
    // Reads the kept table into memory.
    void BuildHashTable();
    // BuildHashTable by the table's own walk over its records in storage
    // order, each qualifying record kept whole (see the .cpp); false, with
    // nothing kept, where that does not apply or the table cannot be read
    // now. The kept table stands on its first row.
    bool BuildFromRecords();
    // Makes the kept row given the kept table's current row.
    void PlaceKeptRow(uint32_t row);
    // Moves on to the next pair, or sets JoinEof.
    void StepHash();

    Phase phase_ = Phase::Outside;
    Pending pending_ = Pending::None;
    // The first inner row of the current run; its length once known (-1
    // while the first outer row of the run is still finding its end).
    data::TBookmark RunStart;
    int64_t runLength_ = -1;
    // The inner row's place in the run.
    int64_t runPos_ = 0;
    // FULL: which inner rows of the run matched some outer row.
    std::vector<bool> runMatched_;
    // Matches found for the current outer row.
    int32_t MatchCount = 0;
    TVRDVariant leftKey_;
    TVRDVariant rightKey_;
    // Lookups: chosen; the inputs that may be looked up and those whose
    // order waits (both until the inputs are open); the inner table's field
    // of each pair (in the index's column order) and the outer column that
    // gives its key; the key buffer; whether the inner input stands in the
    // current outer row's run.
    static constexpr int64_t kLookupRatio = 4;
    bool lookup_ = false;
    std::vector<TVRDRelationalAO*> lookupCandidates_;
    std::vector<TVRDRelationalAO*> deferredOrder_;
    std::vector<int32_t> seekFields_;
    std::vector<int32_t> seekOuterColumns_;
    std::vector<uint8_t> seekKey_;
    TVRDVariant seekValue_;
    bool runOpen_ = false;
    // The inner index is unique over the join columns: a run is one row.
    bool singleRowRuns_ = false;
    // Runs of one row over whole integer columns: the search asks for the
    // key itself, and the row it finds pairs without comparing the keys
    // again (equal index keys of integers are equal values).
    bool equalSeek_ = false;
    // Every inner key column is an integer (its key bytes are its value's).
    bool integerSeek_ = false;
    // The inner table's own condition, tested per looked-up row.
    TVRDExpression* innerCondition_ = nullptr;
    // The copies of the outer key parts into the key buffer, planned at
    // the first seek of each read from the first row (PlanColumnCopy), and
    // the operators they pass, which a row must find as planned for them
    // to hold; a part without a source planned is converted as before.
    bool seekCopiesPlanned_ = false;
    std::vector<TResultCopy> seekCopies_;
    std::vector<const TVRDRelationalAO*> seekCopyOps_;
    // The key buffer holds a cleared key but for parts each last written
    // whole by a planned copy, so the next seek need not clear it again.
    bool seekKeyKept_ = false;
    // Hashing: chosen; the kept table and the input read against it with
    // their join columns (own numbers); the kept rows (every column of the
    // table, row after row) and the rows of each key; the kept rows of the
    // current row's key and the next one to pair.
    bool hash_ = false;
    TVRDRelationalAO* build_ = nullptr;
    TVRDRelationalAO* probe_ = nullptr;
    std::vector<int32_t> buildColumns_;
    std::vector<int32_t> probeColumns_;
    std::deque<TVRDVariant> buildValues_;
    // Kept by BuildFromRecords: the records' bytes one after another, each
    // buildRecordSize_ long, copied in turn into the kept table's current
    // record to pair it; its columns then read as any row of it.
    bool buildByRecord_ = false;
    size_t buildRecordSize_ = 0;
    std::vector<uint8_t> buildRecords_;
    TVRDIntegerKeyRows keyRows_;
    // Stepping: the probe row's key pairs with kept rows, matchRow_ the
    // next of them to pair (kNone when none is left).
    bool pairing_ = false;
    uint32_t matchRow_ = TVRDIntegerKeyRows::kNone;
    std::vector<int64_t> probeKey_;
    TVRDVariant hashValue_;
};

}  // namespace vrd
