#pragma once
// TVRDAOSQLTopRowCount: the TOP n[, m] of a SELECT, a pass-through operator
// over the finished query (sorted by its own ORDER BY) that copies only the
// rows m to m + n - 1 of its input into its result table.
//
// The start row counts at this level only: the input is asked for its
// first m + n - 1 rows (which a join or derived table without DISTINCT and
// ORDER BY of its own uses to stop early), never for a start row of its
// own, so that each wanted row is delivered exactly once whatever the input
// is.
//
// Over a table leaf sorted by an ORDER BY that no index of the table
// serves, the operator takes the order over and reads the leaf once,
// keeping the m + n - 1 first rows of that order in a bounded heap, instead
// of a temporary index of the whole table. The order is the index's: each
// column ascending or descending, nulls first when ascending, texts by the
// collation, case ignored where asked; rows equal in every column in the
// order the leaf reads them.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sql/operators/relational_ao.h"
#include "platform/data/dataset_types.h"

namespace vrd {

class TVRDAOSQLTopRowCount : public TVRDRelationalAO {
public:
    // One column per visible column of the input (every column when it has
    // no select list), hidden ones skipped.
    explicit TVRDAOSQLTopRowCount(std::unique_ptr<TVRDRelationalAO> input);
    ~TVRDAOSQLTopRowCount() override;

    // TOP rowCount from firstRow (1 when negative); the input is limited to
    // the rows up to the last wanted one.
    void SetTopRowCount(int64_t firstRow, int64_t rowCount) override;
    void Open(bool isTop, TVRDCursor* outerCursor, TVRDAO* outerAO) override;

    void InternalFirst() override;
    void InternalNext() override;
    bool InternalEof() override;
    int64_t InternalRecordCount() override;

protected:
    void AfterInputsOpened() override;

private:
    // One ORDER BY column of the leaf: its column number there.
    struct OrderColumn {
        int32_t column = -1;
        bool descending = false;
        bool caseInsensitive = false;
    };
    // Takes the leaf's ORDER BY over when the heap can give its first rows.
    bool TakeLeafOrder();
    // Reads the leaf once and keeps the first rows of the order.
    void PickRows();
    // The leaf's table field behind one of its columns when its value can
    // be read in place from the leaf's record buffer, else -1.
    int32_t StoredFieldOf(int32_t column) const;

    std::vector<OrderColumn> order_;
    int64_t wanted_ = 0;
    bool picking_ = false;
    // The rows kept, in order, while picking.
    std::vector<data::TBookmark> picked_;
    size_t at_ = 0;
};

}  // namespace vrd
