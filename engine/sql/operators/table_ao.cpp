// The table leaf of a query tree.

#include "engine/sql/operators/table_ao.h"

#include <algorithm>
#include <utility>

#include "engine/core/base/data_types.h"
#include "engine/core/base/exception.h"
#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/select_list.h"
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
