// The table leaf of a query tree.

#include "engine/sql/operators/table_ao.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/base/data_types.h"
#include "engine/core/base/exception.h"
#include "engine/core/base/scope_guard.h"
#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/select_list.h"
#include "engine/core/table/search_plan.h"
#include "engine/core/values/stored_bytes.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"
#include "platform/rtl/collation.h"

namespace vrd {

using rtl::AnsiUpperCase;

namespace {
bool HasRowNumber(const TVRDExprNode& node) {
    if (node.Operator == kOpRownum) return true;
    for (const TVRDExprNodePtr& operand : node.Operands)
        if (operand && HasRowNumber(*operand)) return true;
    return false;
}
}  // namespace

// A nested statement numbers its own rows.
bool TVRDAOTable::NumbersRows(const TVRDExpression& condition) {
    return condition.Root && HasRowNumber(*condition.Root);
}

TVRDAOTable::TVRDAOTable(std::string tableName, std::unique_ptr<TVRDTable> dataSet, TVRDDatabase* database,
                         std::string alias)
    : TVRDRelationalAO(std::move(dataSet), std::move(alias), std::move(tableName)), Database(database) {
    IsTableLeaf = true;
    DisableTempFiles = database != nullptr && database->DisableTempFiles;
    try {
        // The rows are read through First once the condition is set.
        DataSet->OpenWithoutFirstRow();
    } catch (const rtl::Exception& e) {
        throw EVRDException(10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                            {TableName, DataSet->InMemory() ? 1 : 0, e.Message()});
    }
    // The columns are the table's, in the table's order (the numbering the
    // leaf reads values in), whatever the dataset shows.
    const TVRDFieldDefs& defs = DataSet->Cursor()->FieldDefs;
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        const TVRDFieldDef& def = *defs.GetFieldDef(i);
        TVRDFieldLink c;
        c.Name = def.Name();
        c.DataType = def.DataType;
        c.Size = def.DataType == DataType::Guid ? 0 : static_cast<uint32_t>(def.Size);
        c.BlobCompressionAlgorithm =
            def.BlobCompressionAlgorithm >= 1 && def.BlobCompressionAlgorithm <= 3 ? def.BlobCompressionAlgorithm : 0;
        c.BlobCompressionMode = def.BlobCompressionMode;
        c.BlobBlockSize = static_cast<uint32_t>(def.BlobBlockSize);
        c.SourceDataSet = DataSet.get();
        c.SourceFieldNo = i;
        c.Hidden = true;
        Fields.push_back(std::move(c));
    }
}

void TVRDAOTable::Open(bool isTop, TVRDCursor* outerCursor, TVRDAO* outerAO) {
    if (HasOrderFields()) ApplyOrderIndex(!Distinct);
    if (Distinct) {
        SetDistinctOrder();
        FreeOrderLists();
    }
    DataSet->SetFilterExpression(Condition.get());
    // The cursor binds the condition to itself; a correlated one also reads
    // the outer row.
    if (Condition != nullptr && (outerCursor != nullptr || outerAO != nullptr))
        Condition->AssignCursor(DataSet->Cursor(), outerAO, outerCursor);
    if (Condition != nullptr && NumbersRows(*Condition)) {
        // The cursor tests its filter whenever it looks for a row, and may
        // look at a row more than once; ROWNUM must count each row once,
        // in order. One pass from the first row decides every row (the
        // cursor keeps the answers while the table does not change), with
        // the numbering started afresh for it.
        Condition->BeginExecution();
        (void)DataSet->RecordCount();
    }
    TVRDRelationalAO::Open(isTop, outerCursor, outerAO);
}

bool TVRDAOTable::ProjectionOf(const TVRDFields& items, const std::string& tableName, const std::string& alias,
                               bool strict, TStringList& names, TStringList& aliases) {
    names.clear();
    aliases.clear();
    for (const TVRDSelectListItem& item : items) {
        if (!item.TableName.empty() && AnsiUpperCase(item.TableName) != AnsiUpperCase(tableName) &&
            AnsiUpperCase(item.TableName) != AnsiUpperCase(alias)) {
            if (!strict) return false;
            throw EVRDException(30327,
                                "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s",
                                {AnsiUpperCase(tableName), AnsiUpperCase(alias), AnsiUpperCase(item.TableName)});
        }
        if (item.AllFields) return false;
        names.push_back(item.FieldName);
        aliases.push_back(item.Alias);
    }
    return !names.empty();
}

void TVRDAOTable::SetSelectList(TVRDFields& items, bool distinct) {
    TStringList names, aliases;
    const bool projected = ProjectionOf(items, TableName, TableAlias, true, names, aliases);
    TVRDRelationalAO::SetSelectList(items, distinct);
    projectionAsked_ = projected;
    if (!projected) {
        if (DataSet->ProjectedAtOpen()) ShowAllFields();
    } else if (!DataSet->ShowsProjectionAtOpen(names, aliases)) {
        DataSet->SetProjection(names, aliases);
    }
}

void TVRDAOTable::DropUnaskedProjection() {
    if (!projectionAsked_ && DataSet->ProjectedAtOpen()) ShowAllFields();
}

void TVRDAOTable::ShowDisplayNames() {
    const TVRDFieldDefs& shown = DataSet->Cursor()->VisibleFieldDefs;
    bool same = shown.GetCount() == static_cast<int32_t>(VisibleColumns.size());
    for (size_t i = 0; i < VisibleColumns.size() && same; ++i)
        same = shown.GetFieldDef(static_cast<int32_t>(i))->Name() == Field(VisibleColumns[i]).DisplayName;
    if (same) return;
    TStringList names, results;
    for (const int32_t column : VisibleColumns) {
        names.push_back(Field(column).Name);
        results.push_back(Field(column).DisplayName);
    }
    DataSet->SetProjection(names, results);
}

void TVRDAOTable::ShowAllFields() {
    TStringList names;
    for (const TVRDFieldLink& c : Fields) names.push_back(c.Name);
    DataSet->SetProjection(names, TStringList(names.size()));
}

bool TVRDAOTable::TakeOrderLists(TStringList& fields, TStringList& directions, TStringList& cases) {
    if (DataSet == nullptr) throw EVRDException(10513, "Nil pointer occured");
    if (!HasOrderFields() || DataSet->HasCurrentIndex() ||
        DataSet->HasIndexForFields(*OrderFields, *OrderDirections, *OrderCase))
        return false;
    fields = std::move(*OrderFields);
    directions = std::move(*OrderDirections);
    cases = std::move(*OrderCase);
    FreeOrderLists();
    return true;
}

void TVRDAOTable::SetDistinctOrder() {
    TStringList fields, directions, cases;
    if (OrderFields.has_value()) {
        fields = *OrderFields;
        directions = *OrderDirections;
        cases = *OrderCase;
    }
    TStringList distinctFields;
    ParseFieldNameList(distinctFields, DistinctFieldList);
    for (const std::string& name : distinctFields) {
        if (std::find(fields.begin(), fields.end(), name) != fields.end()) continue;
        fields.push_back(name);
        directions.push_back("ASC");
        cases.push_back("CASE");
    }
    DataSet->SetOrderFields(fields, directions, cases);
}

// A row read by a step of the dataset costs a record read under the
// table's locks and the dataset's moves. Where the cursor reads the table in
// storage order anyway, the table's own walk reads every record once under
// one hold of its locks (a read lock and a freshness check once, as a step
// takes them for itself), and the condition is tested on each record in
// place, as the scan of the storage tests it: the rows and their order are
// the steps'. Copied into the dataset's current record, a record reads as
// any row of the table, so nothing else in the tree learns of the walk; a
// BLOB value lives outside the record, so a table with one is stepped.
bool TVRDAOTable::WalkRecords(const std::function<void(const uint8_t* record)>& row) {
    if (DataSet == nullptr || NumbersRowsInCondition() || Distinct || TopCount >= 0 || FirstRow >= 0) return false;
    TVRDTable& table = *DataSet;
    TVRDLocalCursor* cursor = table.Cursor();
    if (cursor == nullptr || table.Filtered() || table.CalcFieldsSize() != 0 || cursor->HasIndex() ||
        cursor->HasRange() || cursor->HasScanKeyFields() || cursor->FilterExpression1 != nullptr ||
        cursor->FilterCallback != nullptr || table.GetActiveRecordBuffer() == nullptr || table.Eof() ||
        cursor->RecordDataSize <= 0)
        return false;
    for (const TVRDFieldLink& c : Fields)
        if (IsBlobBaseType(DataTypeToBaseType(c.DataType))) return false;
    TVRDBaseExpression* filter = cursor->FilterExpression2;
    if (filter != nullptr) {
        // The first row's search chose its plan: a walk of the storage tests
        // every record, as this walk does; an index would read fewer.
        std::string storage;
        SetScanPlanName(storage, TVRDScanKind::Storage, "");
        if (cursor->LastSearchPlan != storage) return false;
    }
    // The filter reads the record it is given, as the scan gives it each
    // record; it reads the cursor's record again afterwards.
    TVRDScopeExit rebind([&] {
        if (filter != nullptr) filter->AssignRecordBuffer(cursor->CurrentBuffer, false);
    });
    return cursor->VisitRecordsInStorageOrder([&](const uint8_t* record, const TVRDRecordId&) {
        if (filter != nullptr) {
            filter->AssignRecordBuffer(const_cast<uint8_t*>(record), false);
            if (!filter->IsTrue()) return false;
        }
        row(record);
        return false;
    });
}

size_t TVRDAOTable::RecordBytes() const {
    const TVRDLocalCursor* cursor = DataSet != nullptr ? DataSet->Cursor() : nullptr;
    return cursor != nullptr && cursor->RecordDataSize > 0 ? static_cast<size_t>(cursor->RecordDataSize) : 0;
}

bool TVRDAOTable::VisitRows(const std::function<void()>& row) {
    First();
    if (Eof()) return true;
    uint8_t* current = DataSet->GetActiveRecordBuffer();
    const size_t size = RecordBytes();
    return WalkRecords([&](const uint8_t* record) {
        std::memcpy(current, record, size);
        row();
    });
}

int32_t RecordFieldOfLeafColumn(TVRDRelationalAO& leaf, int32_t column) {
    if (leaf.DataSet == nullptr || column < 0 || column >= leaf.FieldCount()) return -1;
    const TVRDFieldLink& c = leaf.Field(column);
    const TVRDLocalCursor* cursor = leaf.DataSet->Cursor();
    if (c.IsExpression || c.SourceAO != nullptr || c.SourceDataSet != leaf.DataSet.get() || cursor == nullptr ||
        c.SourceFieldNo < 0 || c.SourceFieldNo >= cursor->FieldDefs.GetCount())
        return -1;
    const TVRDFieldDef* def = cursor->FieldDefs.GetFieldDef(c.SourceFieldNo);
    if (def == nullptr || IsBlobBaseType(def->BaseType) || IsStoredBytesType(def->BaseType)) return -1;
    return c.SourceFieldNo;
}

}  // namespace vrd
