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

#include <memory>

#include "engine/sql/operators/relational_ao.h"

namespace vrd {

class TVRDAOSQLTopRowCount : public TVRDRelationalAO {
public:
    // One column per visible column of the input (every column when it has
    // no select list), hidden ones skipped.
    explicit TVRDAOSQLTopRowCount(std::unique_ptr<TVRDRelationalAO> input);

    // TOP rowCount from firstRow (1 when negative); the input is limited to
    // the rows up to the last wanted one.
    void SetTopRowCount(int64_t firstRow, int64_t rowCount) override;

    void InternalFirst() override { Left->First(); }
    void InternalNext() override { Left->Next(); }
    bool InternalEof() override { return Left->Eof(); }
    int64_t InternalRecordCount() override { return Left->RecordCount(); }
};

}  // namespace vrd
