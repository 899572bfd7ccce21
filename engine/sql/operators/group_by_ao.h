#pragma once
// TVRDAOGroupBy: GROUP BY, the aggregates of the select list and HAVING.
//
// The input arrives sorted by the group columns. The operator walks it with
// two cursors: the input itself and a second, read-only cursor over the same
// table that stands one row ahead; a group ends where the row ahead has
// other group values. So a group is never buffered: its rows are fed to the
// aggregate accumulators one by one, and when the group is complete the
// input stands on its last row, from which the plain group columns read.
// Each group becomes one row of the result table; the HAVING condition (the
// operator's Condition) is evaluated on it after accumulation.
//
// Columns: the input's columns mirrored one to one (same numbers), hidden
// until the select list names them, then the select list's expression
// columns (aggregates and expressions over group columns) behind them.
//
// Without a GROUP BY list every input row belongs to one group, which exists
// also over an empty input.
//
// Hashed grouping: when every group column is an integer and every
// aggregate is one whose result does not depend on the order of the rows
// (COUNT and COUNT(*) of anything; SUM and AVG of an integer column of at
// most 32 bits, whose LARGEINT sum cannot overflow; MIN and MAX of an
// integer column; none with DISTINCT), and the input is a table leaf or a
// join, the input is read once as it stands: a table in its own order, a
// join row by row without writing its result table. Each row finds its
// group by its key values and adds to that group's running counts, sums and
// extremes; the groups then come out in order of their values (the null
// group first), as the sorted walk gives them, with the same values and
// types. A HAVING condition and the select list may then read nothing but
// group columns outside their aggregates, and no subquery.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/relational_ao.h"

namespace vrd {

class TVRDExprNode;
class TVRDExprNodeAggregated;
class TVRDExpression;
class TVRDFieldDef;

class TVRDAOGroupBy : public TVRDRelationalAO {
public:
    // Looks up every GROUP BY item among the input's columns, or as the
    // alias of a select item that is not an aggregate ("Invalid field for
    // 'GROUP BY.' ...", 20245, when neither finds it), and asks the input
    // for the order of the group columns. groupBy may be null or empty.
    TVRDAOGroupBy(std::unique_ptr<TVRDRelationalAO> input, const TVRDFields& selectList,
                  const TVRDFields* groupBy);
    ~TVRDAOGroupBy() override;

    TVRDAOKind GetKind() const override { return TVRDAOKind::GroupBy; }

    // Remembers the outer row of a correlated subquery: the input leaf's
    // condition is bound to it again whenever it moves to another cursor.
    void Open(bool isTop, TVRDCursor* outerCursor, TVRDAO* outerAO) override;

    // The base select list (DISTINCT over the group rows); then every shown
    // expression may use only group columns outside its aggregates (20269),
    // and every plain field must be a group column (10341, 10342).
    void SetSelectList(TVRDFields& items, bool distinct) override;

    void InternalFirst() override;
    void InternalNext() override;
    bool InternalEof() override { return GroupEof; }
    int64_t InternalRecordCount() override;

    bool NoGroupList = true;
    std::vector<int32_t> GroupColumns;
    // ";"-separated names of the group columns.
    std::string GroupFieldList;

protected:
    // Makes the second cursor once the input is open and sorted.
    void AfterInputsOpened() override;
    void AfterMaterialized() override;

private:
    // 0 equal, 1 the input's key is lower, 2 higher (10340 when two values
    // cannot be compared). The row ahead past the end differs.
    uint8_t CompareGroupKeys();
    void InitAggregates();
    void AccumulateRow();
    // Feeds rows to the accumulators while the row ahead is in the same
    // group; the input stays on the group's last row.
    void CollectGroup();
    // Both cursors one row on.
    void Advance();
    // The input leaf's condition as the filter of the cursor about to move.
    void RefreshFilter(TVRDTable& table);
    // Every shown aggregate column is COUNT(*) (and there is one).
    bool AllCountAll();
    void SetCountAll(int64_t count);
    void AccumulateAll();
    // AccumulateAll over a whole table read by the table's own walk over its
    // records (see the .cpp); false, with nothing accumulated, where it does
    // not apply or the table cannot be read now.
    bool AccumulateByWalk();
    // Whether the walk keeps the aggregate's state itself (see the .cpp).
    static bool Tallies(const TVRDExprNodeAggregated& node, const TVRDFieldDef* def);
    // The table field an aggregate's argument reads, when the argument is a
    // plain column of the input table leaf held in the record; else -1.
    int32_t StoredArgumentField(const TVRDExprNode* argument) const;
    // Outside its aggregates the expression reads only group columns of
    // this operator.
    bool ReadsOnlyGroupColumns(const TVRDExprNode* node) const;

    // ---- hashed grouping
    // One aggregate's running state in one group: rows or values counted,
    // the sum or the extreme so far and the extreme's type.
    struct Accumulator {
        int64_t count = 0;
        int64_t value = 0;
        BaseType type = BaseType::None;
    };
    // Where a column of the input table stands in its record buffer, for
    // reading an integer without a value (field -1: read as a value).
    struct StoredField {
        int32_t field = -1;
        int32_t offset = 0;
        int32_t size = 0;
        BaseType type = BaseType::None;
    };
    // Adds a value (not null) of the given type to an aggregate's state.
    static void Fold(Accumulator& acc, uint8_t op, int64_t v, BaseType type);
    // Sets an empty aggregate to what its state holds.
    static void Hand(TVRDExprNodeAggregated& node, const Accumulator& acc);
    // The table field behind an input column of a table leaf.
    StoredField StoredFieldOf(int32_t inputColumn) const;
    // Whether the grouping may hash (see above); collects the aggregates.
    bool ChooseHashing();
    // Whether the expression's aggregates may be hashed; adds them.
    bool TakeHashedAggregates(const TVRDExpression* expression);
    // Reads the whole input into the groups and puts them in order.
    void HashInput();
    // The current input row (its record buffer when the input is a table)
    // added to the group.
    void AccumulateHashed(size_t group, const uint8_t* record);
    // The group at position_ of the order: its values held for the group
    // columns, its aggregates' states set.
    void LoadGroup();

    bool hashed_ = false;
    std::vector<TVRDExprNodeAggregated*> hashedAggregates_;
    // The input column of each group column.
    std::vector<int32_t> keyColumns_;
    // Over a table: each group column's and each aggregate argument's field.
    std::vector<StoredField> keyFields_;
    std::vector<StoredField> argumentFields_;
    // Per group: its key values as read (one per group column) and its
    // integer keys with their null marks; its accumulators.
    std::vector<std::unique_ptr<TVRDVariant>> groupValues_;
    std::vector<int64_t> groupKeys_;
    std::vector<uint8_t> groupNulls_;
    std::vector<Accumulator> accumulators_;
    std::vector<uint32_t> groupOrder_;
    size_t position_ = 0;

    std::unique_ptr<TVRDTable> GroupDataSet;
    bool Starting = false;
    bool GroupEof = false;
    TVRDVariant aheadValue_;
    TVRDCursor* outerCursor_ = nullptr;
    TVRDAO* outerAO_ = nullptr;
};

}  // namespace vrd
