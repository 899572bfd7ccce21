#pragma once
// TVRDAOTableExpr: the derived table. It passes its input's rows and
// columns through and exists to give a query a level of its own (its own
// select list, DISTINCT, ORDER BY or TOP) and a materialised copy: over a
// FROM subquery, over a single table read without a live cursor, and
// between a level that computes expressions and the grouping operator.
//
// Over a table leaf whose ORDER BY no existing index serves, the derived
// table takes that ORDER BY over and sorts its own copy, so the base table
// gets no temporary index.
//
// Invariants:
//  1. Every column passes one column of the input through (AddChildColumn);
//     a column added only to sort by is in the result table but not among
//     the visible columns.
//  2. A TOP start row is applied here only: the input is at most limited to
//     the rows up to the last one wanted.

#include <cstdint>
#include <memory>

#include "engine/sql/operators/relational_ao.h"

namespace vrd {

class TVRDAOTableExpr : public TVRDRelationalAO {
public:
    // One column per visible column of an input with a select list (hidden
    // ones skipped), else one per input column.
    explicit TVRDAOTableExpr(std::unique_ptr<TVRDRelationalAO> input);

    void InternalFirst() override { Left->First(); }
    void InternalNext() override { Left->Next(); }
    bool InternalEof() override { return Left->Eof(); }
    int64_t InternalRecordCount() override { return Left->RecordCount(); }

    void Open(bool isTop, TVRDCursor* outerCursor, TVRDAO* outerAO) override;
    void SetTopRowCount(int64_t firstRow, int64_t rowCount) override;

    // ORDER BY names that are no column here but an input column shown
    // under a display name become that display name.
    void MapOrderNames();
    // A column, in the result table but not shown, for each ORDER BY name
    // still not among the columns; a hidden column of that name goes into
    // the result table too.
    void AddOrderColumns();
};

}  // namespace vrd
