// The derived table.

#include "engine/sql/operators/table_expr_ao.h"

#include <utility>

#include "engine/sql/operators/table_ao.h"
#include "platform/rtl/collation.h"

namespace vrd {

using rtl::AnsiUpperCase;

TVRDAOTableExpr::TVRDAOTableExpr(std::unique_ptr<TVRDRelationalAO> input)
    : TVRDRelationalAO(std::move(input), nullptr, "", "") {
    Materialised = false;
    if (Left->SelectListSet && !Left->VisibleColumns.empty()) {
        for (int32_t column : Left->VisibleColumns) AddChildColumn(column, true);
    } else {
        for (int32_t n = 0; n < Left->FieldCount(); ++n) AddChildColumn(n, true);
    }
}

void TVRDAOTableExpr::Open(bool isTop, TVRDCursor* outerCursor, TVRDAO* outerAO) {
    if (auto* leaf = dynamic_cast<TVRDAOTable*>(Left.get()); leaf != nullptr) {
        TStringList fields, directions, cases;
        if (leaf->TakeOrderLists(fields, directions, cases)) {
            CreateOrderLists(true);
            *OrderFields = std::move(fields);
            *OrderDirections = std::move(directions);
            *OrderCase = std::move(cases);
            MapOrderNames();
            AddOrderColumns();
        }
    }
    TVRDRelationalAO::Open(isTop, outerCursor, outerAO);
}

void TVRDAOTableExpr::MapOrderNames() {
    if (!OrderFields.has_value()) return;
    for (std::string& name : *OrderFields) {
        // The leaf's lists name its table's fields: the column that reads
        // that field is the one to sort by, whatever other column shows the
        // name (SELECT num AS preco, preco AS num ... ORDER BY num sorts by
        // the field preco, shown as num).
        int32_t field = -1;
        for (int32_t i = 0; i < Left->FieldCount() && field < 0; ++i)
            if (AnsiUpperCase(Left->Field(i).Name) == AnsiUpperCase(name)) field = i;
        bool mapped = false;
        for (int32_t i = 0; i < FieldCount() && field >= 0 && !mapped; ++i) {
            const TVRDFieldLink& c = Field(i);
            if (c.SourceAO != Left.get() || c.SourceFieldNo != field || c.IsExpression) continue;
            name = AnsiUpperCase(c.Name);
            mapped = true;
        }
        if (mapped) continue;
        int32_t column = -1;
        if (FindField(name, column)) continue;
        int32_t inputColumn = -1;
        if (!Left->FindField(name, inputColumn)) continue;
        const std::string& shown = Left->Field(inputColumn).DisplayName;
        if (!shown.empty()) name = AnsiUpperCase(shown);
    }
}

void TVRDAOTableExpr::AddOrderColumns() {
    if (!OrderFields.has_value()) return;
    for (const std::string& name : *OrderFields) {
        int32_t column = -1;
        if (!FindField(name, column)) {
            int32_t inputColumn = -1;
            if (!Left->FindField(name, inputColumn)) continue;
            AddChildColumn(inputColumn, false);
            column = FieldCount() - 1;
        }
        // A hidden column stays out of the result table, which is sorted by
        // it: it goes in, but is shown only when the select list names it.
        Field(column).Hidden = false;
    }
}

void TVRDAOTableExpr::SetTopRowCount(int64_t firstRow, int64_t rowCount) {
    TVRDRelationalAO::SetTopRowCount(firstRow, rowCount);
    if (TopCount < 0 || Condition != nullptr) return;
    // The input stops after the last row wanted; the start row counts here.
    Left->SetTopRowCount(1, FirstRow - 1 + TopCount);
}

}  // namespace vrd
