// The TOP operator, and its bounded heap over a table leaf.

#include "engine/sql/operators/top_ao.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "engine/core/base/data_types.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/values/variant.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/operators/table_ao.h"
#include "platform/rtl/collation.h"

namespace vrd {

namespace {

// Beyond this many rows to keep, a temporary index of the table costs less
// memory than the heap and about the same time.
constexpr int64_t kMaxHeapRows = 50000;

}  // namespace

TVRDAOSQLTopRowCount::TVRDAOSQLTopRowCount(std::unique_ptr<TVRDRelationalAO> input)
    : TVRDRelationalAO(std::move(input), nullptr, "", "") {
    Materialised = false;
    if (Left->SelectListSet && !Left->VisibleColumns.empty()) {
        for (int32_t column : Left->VisibleColumns) AddChildColumn(column, true);
    } else {
        for (int32_t i = 0; i < Left->FieldCount(); ++i) AddChildColumn(i, true);
    }
}

TVRDAOSQLTopRowCount::~TVRDAOSQLTopRowCount() = default;

void TVRDAOSQLTopRowCount::SetTopRowCount(int64_t firstRow, int64_t rowCount) {
    TVRDRelationalAO::SetTopRowCount(firstRow, rowCount);
    if (TopCount < 0) return;
    // Rows 1 to m + n - 1 below, the first m - 1 of them skipped here.
    const int64_t first = FirstRow < 1 ? 1 : FirstRow;
    const int64_t last = TopCount > std::numeric_limits<int64_t>::max() - first ? std::numeric_limits<int64_t>::max()
                                                                                : first - 1 + TopCount;
    Left->SetTopRowCount(1, last);
}

bool TVRDAOSQLTopRowCount::TakeLeafOrder() {
    auto* leaf = dynamic_cast<TVRDAOTable*>(Left.get());
    if (leaf == nullptr || leaf->Distinct || !leaf->HasOrderFields() || TopCount <= 0) return false;
    const int64_t first = FirstRow < 1 ? 1 : FirstRow;
    if (TopCount > kMaxHeapRows || first - 1 > kMaxHeapRows - TopCount) return false;
    // Every ORDER BY name must be a column of the leaf of a type an index
    // could sort by; otherwise the index path reports what is wrong.
    std::vector<OrderColumn> order;
    const TStringList& names = *leaf->OrderFields;
    for (size_t k = 0; k < names.size(); ++k) {
        OrderColumn c;
        for (int32_t i = 0; i < leaf->FieldCount() && c.column < 0; ++i)
            if (rtl::AnsiUpperCase(leaf->Field(i).Name) == names[k]) c.column = i;
        if (c.column < 0 || IsBlobDataType(leaf->Field(c.column).DataType)) return false;
        c.descending = (*leaf->OrderDirections)[k] == "DESC";
        c.caseInsensitive = (*leaf->OrderCase)[k] == "NO_CASE";
        order.push_back(c);
    }
    TStringList fields, directions, cases;
    if (!leaf->TakeOrderLists(fields, directions, cases)) return false;
    order_ = std::move(order);
    wanted_ = first - 1 + TopCount;
    return true;
}

int32_t TVRDAOSQLTopRowCount::StoredFieldOf(int32_t column) const {
    const int32_t field = RecordFieldOfLeafColumn(*Left, column);
    if (field < 0) return -1;
    // A link of another type is converted on the way.
    const TVRDFieldDef* def = Left->DataSet->Cursor()->FieldDefs.GetFieldDef(field);
    return DataTypeToBaseType(Left->Field(column).DataType) == def->BaseType ? field : -1;
}

void TVRDAOSQLTopRowCount::Open(bool isTop, TVRDCursor* outerCursor, TVRDAO* outerAO) {
    picking_ = !OpenedBefore() && TakeLeafOrder();
    TVRDRelationalAO::Open(isTop, outerCursor, outerAO);
}

void TVRDAOSQLTopRowCount::AfterInputsOpened() {
    if (picking_) PickRows();
}

void TVRDAOSQLTopRowCount::PickRows() {
    struct Row {
        std::unique_ptr<TVRDVariant[]> values;
        int64_t seq = 0;
        data::TBookmark mark;
    };
    const size_t columns = order_.size();
    // a before b in the order: column by column, then the reading order.
    const auto before = [this, columns](const Row* a, const Row* b) {
        for (size_t k = 0; k < columns; ++k) {
            const OrderColumn& c = order_[k];
            const uint8_t r = a->values[k].Compare(b->values[k], false, c.caseInsensitive, false);
            if (r == 0) continue;
            return (r == 1) != c.descending;
        }
        return a->seq < b->seq;
    };
    std::vector<std::unique_ptr<Row>> rows;
    // A heap whose front is the last of the rows kept.
    std::vector<Row*> heap;
    Row current;
    current.values = std::make_unique<TVRDVariant[]>(columns);
    int64_t seq = 0;
    TVRDTable& table = *Left->DataSet;
    TVRDLocalCursor* cursor = table.Cursor();
    std::vector<int32_t> fields(columns, -1);
    std::vector<const TVRDFieldDef*> stored(columns, nullptr);
    bool inPlace = true;
    for (size_t k = 0; k < columns; ++k) {
        fields[k] = StoredFieldOf(order_[k].column);
        if (fields[k] >= 0) stored[k] = cursor->FieldDefs.GetFieldDef(fields[k]);
        inPlace = inPlace && stored[k] != nullptr;
    }
    // The first order column's value as a stored integer, when it is one.
    const TVRDFieldDef* first = stored.front();
    const bool quick = first != nullptr && ((first->BaseType == BaseType::SmallInt && first->MemorySize == 2) ||
                                            (first->BaseType == BaseType::Integer && first->MemorySize == 4) ||
                                            (first->BaseType == BaseType::LargeInt && first->MemorySize == 8));
    // The next row read, in record (its order values read from it in place
    // where they can be) and mark (its bookmark, asked only of a row kept).
    const auto offer = [&](const uint8_t* record, const auto& mark) {
        current.seq = seq++;
        if (quick && record != nullptr && static_cast<int64_t>(heap.size()) >= wanted_ &&
            !IsFieldNull(record, fields.front()) && !heap.front()->values[0].IsNull()) {
            // A row whose first value lies after the last row kept is none
            // of the rows kept: it is passed over without its values made.
            const uint8_t* at = record + first->MemoryOffset;
            int64_t v = 0;
            if (first->MemorySize == 2) {
                int16_t n;
                std::memcpy(&n, at, sizeof n);
                v = n;
            } else if (first->MemorySize == 4) {
                int32_t n;
                std::memcpy(&n, at, sizeof n);
                v = n;
            } else {
                std::memcpy(&v, at, sizeof v);
            }
            const int64_t last = IntegerValueOf(heap.front()->values[0]);
            if (order_.front().descending ? v < last : v > last) return;
        }
        for (size_t k = 0; k < columns; ++k) {
            TVRDVariant& value = current.values[k];
            const TVRDFieldDef* def = stored[k];
            if (def == nullptr || record == nullptr) {
                Left->GetFieldValue(value, order_[k].column, true);
            } else if (IsFieldNull(record, fields[k])) {
                value.Clear(def->BaseType);
                value.SetNull();
            } else {
                // The value the leaf's cursor gives, taken from the record
                // buffer in place: a value of the same type keeps its block.
                if (value.BaseType() != def->BaseType || value.DataReferenced()) value.Clear(def->BaseType);
                value.SetData(record + def->MemoryOffset, def->MemorySize, true, def->BaseType);
            }
        }
        Row* slot = nullptr;
        if (static_cast<int64_t>(heap.size()) < wanted_) {
            rows.push_back(std::make_unique<Row>());
            slot = rows.back().get();
            slot->values = std::make_unique<TVRDVariant[]>(columns);
        } else if (before(&current, heap.front())) {
            std::pop_heap(heap.begin(), heap.end(), before);
            slot = heap.back();
            heap.pop_back();
        } else {
            return;
        }
        for (size_t k = 0; k < columns; ++k) slot->values[k].Assign(current.values[k], true);
        slot->seq = current.seq;
        slot->mark = mark();
        heap.push_back(slot);
        std::push_heap(heap.begin(), heap.end(), before);
    };
    // A leaf that reads its whole table in storage order (no condition,
    // filter, range or index) is read by the table's own walk over its
    // records, which moves neither the leaf's dataset nor its cursor: the
    // same rows in the same order, without a dataset step per row.
    const bool walk = inPlace && Left->Condition == nullptr && !table.Filtered() && cursor != nullptr &&
                      !cursor->IsFiltering() && cursor->CurrentIndexId == -1;
    const bool walked = walk && cursor->VisitRecordsInStorageOrder([&](const uint8_t* record, const TVRDRecordId& id) {
        offer(record, [&id] {
            data::TBookmark mark(static_cast<size_t>(TVRDDataSet::kBookmarkSize), 0);
            id.WriteTo(mark.data());
            return mark;
        });
        return false;
    });
    if (!walked) {
        for (Left->First(); !Left->Eof(); Left->Next())
            offer(table.GetActiveRecordBuffer(), [&table] { return table.GetBookmark(); });
    }
    std::sort_heap(heap.begin(), heap.end(), before);
    picked_.clear();
    picked_.reserve(heap.size());
    for (Row* row : heap) picked_.push_back(std::move(row->mark));
}

void TVRDAOSQLTopRowCount::InternalFirst() {
    if (!picking_) {
        Left->First();
        return;
    }
    at_ = 0;
    if (!picked_.empty()) Left->DataSet->GotoBookmark(picked_.front());
}

void TVRDAOSQLTopRowCount::InternalNext() {
    if (!picking_) {
        Left->Next();
        return;
    }
    if (at_ < picked_.size()) ++at_;
    if (at_ < picked_.size()) Left->DataSet->GotoBookmark(picked_[at_]);
}

bool TVRDAOSQLTopRowCount::InternalEof() { return picking_ ? at_ >= picked_.size() : Left->Eof(); }

int64_t TVRDAOSQLTopRowCount::InternalRecordCount() {
    return picking_ ? static_cast<int64_t>(picked_.size()) : Left->RecordCount();
}

}  // namespace vrd
