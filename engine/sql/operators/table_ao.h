#pragma once
// TVRDAOTable: the leaf of a query tree, one table of a FROM list. It never
// copies rows: it reads the table through the table dataset the statement
// prepared for it, hands its condition to that dataset's cursor as a filter
// (the cursor answers it through an index where it can), and gets its
// ORDER BY from an index of the table: an existing one that fits, or a
// temporary one made on the table. A derived table over the leaf can take
// the ORDER BY over instead (TakeOrderLists) and sort its own copy.
//
// Every column starts hidden; the select list, ORDER BY and the statement's
// lookups unhide the ones they name.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/sql/operators/relational_ao.h"

namespace vrd {

class TVRDDatabase;

class TVRDAOTable : public TVRDRelationalAO {
public:
    // Takes the dataset over and opens it: "Error on opening table ..."
    // (10303) when it cannot, before any row is read.
    TVRDAOTable(std::string tableName, std::unique_ptr<TVRDTable> dataSet, TVRDDatabase* database,
                std::string alias);

    void Open(bool isTop, TVRDCursor* outerCursor, TVRDAO* outerAO) override;
    // A list without "*" projects the dataset onto the named fields, shown
    // under their aliases.
    void SetSelectList(TVRDFields& items, bool distinct) override;
    // The fields and result names SetSelectList projects the dataset onto;
    // false when it shows every field (an empty list or "*"), or when an
    // item names another table and strict is off (on, that is 30327).
    static bool ProjectionOf(const TVRDFields& items, const std::string& tableName, const std::string& alias,
                             bool strict, TStringList& names, TStringList& aliases);
    // A dataset opened with a projection (TVRDDataSet::SetProjectionAtOpen)
    // that SetSelectList did not ask for shows every field again.
    void DropUnaskedProjection();
    // The dataset shows the select list's columns under the names a copy of
    // them would have (as the query writes them), not the table's.
    void ShowDisplayNames();
    // Hands the ORDER BY lists over (the leaf keeps none) when no existing
    // index serves them and the dataset has no current index.
    bool TakeOrderLists(TStringList& fields, TStringList& directions, TStringList& cases);

    // Every row by the table's own walk in storage order (see the .cpp),
    // each record copied into the dataset's current record before row runs.
    bool VisitRows(const std::function<void()>& row) override;
    // The records of the rows, from the table's own walk over its records
    // in storage order under one hold of its locks, each record handed to
    // row (the record's bytes, RecordBytes long) if it passes the leaf's
    // condition, tested on it in place. Only where the dataset stands on
    // its first row (First) and its cursor reads in storage order anyway:
    // no index, range, scan key, other filter or calculated field, the
    // condition (if any) searched by a scan of the storage, no BLOB column.
    // False, nothing read, otherwise or when the table cannot be read now.
    bool WalkRecords(const std::function<void(const uint8_t* record)>& row);
    size_t RecordBytes() const;

    // ROWNUM appears in the condition: the rows are numbered as the open
    // reads them, in the order it found.
    bool NumbersRowsInCondition() const { return Condition != nullptr && NumbersRows(*Condition); }
    static bool NumbersRows(const TVRDExpression& condition);

    // The database component of the table; may be absent.
    TVRDDatabase* Database = nullptr;

private:
    // The dataset reads in ORDER BY order followed by the remaining
    // DISTINCT fields, so that equal DISTINCT values are adjacent.
    void SetDistinctOrder();
    // Shows every field of the table (after a projection at the open).
    void ShowAllFields();

    bool projectionAsked_ = false;
};

// The table field behind a column of a table leaf (the leaf's numbering)
// when the column is a plain field whose value the record holds; -1 for an
// expression, another operator's column, a BLOB (its value lives outside
// the record) or stored bytes (a layout of their own).
int32_t RecordFieldOfLeafColumn(TVRDRelationalAO& leaf, int32_t column);

}  // namespace vrd
