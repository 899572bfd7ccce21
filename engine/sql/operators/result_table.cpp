// Materialising an operator's rows into its result table: the table is made
// in "TEMP" (or is the target of SELECT ... INTO ... IMMEDIATE), filled from
// the operator's row logic with TOP and DISTINCT applied on the way, sorted
// by an index for ORDER BY, and then the columns read from it.
//
// Invariants:
//  1. The result table holds one field per column that is not hidden, in
//     column order, named by the column's Name; its projection shows the
//     visible columns under their display names. A statement's own result
//     that only shows its visible columns (no ORDER BY, DISTINCT or table
//     of the statement's to write) holds the visible columns and those a
//     caller unhid by name after the select list alone: a column the
//     operator unhid for itself and shows nowhere (a join's key) is not
//     written for every row.
//  2. After RebindToResultTable every column the table holds reads its
//     field in the table's numbering; the others have no source left (their
//     inputs are freed) and refuse to be read (10309).
//  3. A temporary result table is deleted when the operator is freed,
//     whether or not Open succeeded.
//  4. With KeepInputs, an operator whose columns allow it keeps its inputs
//     and each column's source past materialising; Refill empties the
//     result table and writes the inputs' rows into it again, and the
//     columns read the result table again afterwards (invariant 2).

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/unique_name.h"
#include "engine/core/expr/expression.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/core/table/btree_record_key.h"
#include "engine/core/table/database_data.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/table_data.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/core/base/scope_guard.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/defs/def_conversions.h"
#include "engine/sql/operators/relational_ao.h"
#include "engine/sql/session/engine_error.h"
#include "engine/storage/temp/temp_engine.h"
#include "platform/data/defs.h"
#include "platform/rtl/collation.h"

namespace vrd {

using rtl::AnsiUpperCase;

namespace {

constexpr std::string_view kHiddenField =
    "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d";

// A result field takes the column's values as they are: an auto-increment
// type becomes the plain type of the same base type, so that the engine
// does not number the rows anew.
DataType ResultDataType(DataType type) {
    switch (type) {
        case DataType::AutoInc:
        case DataType::AutoIncInteger:
            return DataType::Integer;
        case DataType::AutoIncShortInt:
            return DataType::ShortInt;
        case DataType::AutoIncSmallInt:
            return DataType::SmallInt;
        case DataType::AutoIncLargeInt:
            return DataType::LargeInt;
        case DataType::AutoIncByte:
            return DataType::Byte;
        case DataType::AutoIncWord:
            return DataType::Word;
        case DataType::AutoIncCardinal:
            return DataType::Cardinal;
        default:
            return type;
    }
}

// The rows written so far by their DISTINCT columns, told apart exactly as
// the result table's unique index would tell them: that index's full keys
// (the whole values, nulls equal and first) under its own comparison. The
// set is ordered by that comparison, so each row costs a search among the
// distinct rows and no index is kept on disk.
class TDistinctRows {
public:
    TDistinctRows(std::string_view fieldList, TVRDTableData* tableData) : keys_(Less{&keyRef_}) {
        TStringList names;
        SplitFieldList(fieldList, names);
        TVRDIndexDef index;
        index.Unique = true;
        index.SetColumns(names, TStringList(names.size(), "ASC"), TStringList(names.size(), "CASE"));
        keyRef_.Setup(index, tableData);
        key_.resize(static_cast<size_t>(keyRef_.FullKeySize));
    }
    TDistinctRows(const TDistinctRows&) = delete;
    TDistinctRows& operator=(const TDistinctRows&) = delete;

    // Whether the record buffer's values are new; a new row is kept (its
    // first rowSize bytes) when rowSize is not 0.
    bool Add(const uint8_t* row, size_t rowSize) {
        keyRef_.BuildFullKey(row, key_.data());
        const auto [at, added] = keys_.try_emplace(key_);
        if (added && rowSize != 0) at->second.assign(row, row + rowSize);
        return added;
    }

    // The kept rows in the order of their values.
    template <typename Visit>
    void VisitInOrder(Visit visit) const {
        for (const auto& [key, row] : keys_) visit(row);
    }

private:
    struct Less {
        TVRDRecordKeyRef* keyRef;
        bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
            return keyRef->CompareFullKeys(a.data(), b.data()) < 0;
        }
    };
    TVRDRecordKeyRef keyRef_;
    std::vector<uint8_t> key_;
    std::map<std::vector<uint8_t>, std::vector<uint8_t>, Less> keys_;
};

// Adds op to the operators a planned copy passes, once.
void NoteOp(std::vector<const TVRDRelationalAO*>& ops, const TVRDRelationalAO* op) {
    if (std::find(ops.begin(), ops.end(), op) == ops.end()) ops.push_back(op);
}

}  // namespace

void TVRDRelationalAO::Materialize() {
    if (Materialised) return;
    TStringList names, displayNames;
    CreateResultTable(names, displayNames);
    FillResultTable();
    RebindToResultTable(names, displayNames);
}

void TVRDRelationalAO::CreateResultTable(TStringList& names, TStringList& displayNames) {
    TVRDTable& table = *DataSet;
    table.FieldDefs().Clear();
    table.IndexDefs().Clear();
    table.AdvFieldDefs().Clear();
    table.AdvIndexDefs().Clear();
    // What reads the top operator's result once it is written is its
    // projection (the visible columns) and whoever unhid a column by name
    // to read it. ORDER BY and DISTINCT read the table's fields by name,
    // and the rows of SELECT ... INTO are copied whole into their table
    // (the name is still set here).
    const bool shownOnly = IsTop && !VisibleColumns.empty() && ResultTableName.empty() && !Distinct &&
                           !HasOrderFields() && TopCount < 0;
    if (!VisibleColumns.empty()) {
        if (!(IsTop && ResultImmediate)) {
            ResultTableName.clear();
            ResultDatabaseName.clear();
        }
        for (int32_t n : VisibleColumns) {
            const TVRDFieldLink& c = Field(n);
            if (c.Hidden) throw EVRDException(10312, kHiddenField, {TableName, c.Name, c.DisplayName, n});
            if (!c.DisplayName.empty()) {
                names.push_back(c.Name);
                displayNames.push_back(c.DisplayName);
            }
        }
    }
    std::vector<bool> shown(Fields.size(), !shownOnly);
    for (int32_t n : VisibleColumns) shown.at(static_cast<size_t>(n)) = true;
    for (int32_t n : askedColumns_)
        if (static_cast<size_t>(n) < shown.size()) shown[static_cast<size_t>(n)] = true;
    storedColumns_.clear();
    for (size_t n = 0; n < Fields.size(); ++n) {
        const TVRDFieldLink& c = Fields[n];
        if (c.Hidden || !shown[n]) continue;
        storedColumns_.push_back(static_cast<int32_t>(n));
        TVRDAdvFieldDef* def = table.AdvFieldDefs().Add();
        def->Name = c.Name;
        def->DataType = ResultDataType(c.DataType);
        def->Size = static_cast<int32_t>(c.Size);
        // A text of no width ('' AS X, the largest of empty texts) gets the
        // smallest the engine stores.
        if (def->Size < 1 && IsStringDataType(def->DataType) && def->DataType != DataType::Guid) def->Size = 1;
        def->BlobCompressionAlgorithm = c.BlobCompressionAlgorithm;
        def->BlobCompressionMode = c.BlobCompressionMode;
        if (c.BlobBlockSize != 0) def->BlobBlockSize = static_cast<int32_t>(c.BlobBlockSize);
        if (VisibleColumns.empty()) {
            names.push_back(c.Name);
            displayNames.push_back("");
        }
    }
    if (TopCount >= 0 && HasOrderFields()) table.SetIndexName(MakeOrderIndex(true));
    if (!ResultTableName.empty()) {
        table.SetTemporary(false);
        table.SetDatabaseName(ResultDatabaseName);
        if (ResultInMemory) table.SetInMemory(true);
        table.SetTableName(ResultTableName);
    } else {
        table.SetInMemory(false);
        table.SetTemporary(true);
        table.SetDisableTempFiles(DisableTempFiles);
        do {
            table.SetTableName(GenerateUniqueName("TEMPORARY_TABLE_"));
        } while (table.Exists());
    }
    if (Distinct && !DistinctInMemory()) {
        TVRDAdvIndexDef* index = table.AdvIndexDefs().Add();
        index->Name = GenerateUniqueName("TEMPORARY_INDEX_");
        index->Fields = DistinctFieldList;
        index->Options = data::ixUnique;
    }
    table.CreateTable();
    resultTableCreated_ = table.Temporary();
    table.Open();
}

bool TVRDRelationalAO::DistinctInMemory() const {
    // The name is cleared before the table is made unless the rows go to a
    // table of the statement's own (SELECT ... INTO ... IMMEDIATE).
    return Distinct && DataSet != nullptr && ResultTableName.empty() &&
           std::none_of(Fields.begin(), Fields.end(),
                        [](const TVRDFieldLink& c) { return !c.Hidden && IsBlobDataType(c.DataType); });
}

bool TVRDRelationalAO::WritesRowsPastDataSet() const {
    // Nothing needs the dataset's insert state: no DISTINCT refused by a
    // unique index (its repeats are refused through the dataset's pending
    // record), a temporary table of the operator's own that nothing reads
    // while it fills, and no BLOB column (its bytes go through the dataset's
    // streams).
    if ((Distinct && !DistinctInMemory()) || DataSet == nullptr || DataSet->Cursor() == nullptr ||
        !DataSet->Temporary() || !resultTableCreated_)
        return false;
    return std::none_of(Fields.begin(), Fields.end(),
                        [](const TVRDFieldLink& c) { return !c.Hidden && IsBlobDataType(c.DataType); });
}

void TVRDRelationalAO::FillResultTable() {
    std::vector<std::unique_ptr<TVRDVariant>> previous;
    if (Distinct) {
        for (int32_t k = 0; k < DistinctCount; ++k) previous.push_back(std::make_unique<TVRDVariant>());
    } else {
        DistinctCount = 0;
    }
    // Where it may, each row is made in a record buffer of the result
    // table's cursor and stored by the cursor: the dataset's insert and
    // post (state changes, events, the posted row read back) would cost
    // several times the store itself. The dataset is put on the first row
    // afterwards.
    TVRDLocalCursor* const direct = WritesRowsPastDataSet() ? DataSet->Cursor() : nullptr;
    uint8_t* const shown = direct != nullptr ? direct->CurrentBuffer : nullptr;
    uint8_t* row = direct != nullptr ? direct->AllocRecordBuffer() : nullptr;
    const TVRDScopeExit freeRow([&] {
        if (direct == nullptr) return;
        direct->CurrentBuffer = shown;
        direct->FreeRecordBuffer(row);
    });
    // Without a unique index, the rows' keys tell the repeats apart.
    std::optional<TDistinctRows> seen;
    if (direct != nullptr && Distinct) seen.emplace(DistinctFieldList, direct->TableData);
    // A table made without the unique index is always written this way.
    if (Distinct && !seen.has_value() && DistinctInMemory()) throw EVRDException(10308, "Nil pointer occured");
    const bool keyOrder = seen.has_value() && DistinctInKeyOrder && TopCount < 0 && FirstRow < 0;
    const auto rowSize = static_cast<size_t>(direct != nullptr ? direct->RecordBufferSize : 0);
    // The table is the operator's own, under a name made for it: no other
    // cursor reaches it while it fills, so a row goes straight into its
    // storage when nothing of the post applies to it (no index, no AUTOINC
    // or BLOB field, no filter). Otherwise, or when that store fails (the
    // post then says why), the cursor's post stores it.
    TVRDTemporaryTableData* privately = nullptr;
    if (direct != nullptr && direct->TableData->StorageKind() == TVRDTableData::Storage::Temporary) {
        auto* table = static_cast<TVRDTemporaryTableData*>(direct->TableData);
        if (table->TakesPrivateAppends(direct)) privately = table;
    }
    const auto store = [&] {
        direct->CurrentBuffer = row;
        if (privately != nullptr && privately->AppendPrivately(direct)) return;
        direct->PostRecord(true);
        CheckEngineError(direct->LastErrorCode, direct->LastErrorText);
    };
    // Each column's source is found once for the fill, at its first row
    // (the operator's First may still choose its inputs), rather than again
    // for every row it writes; a Refill takes the plan of the first fill
    // (see TKeptCopies).
    std::vector<TResultCopy> ownCopies;
    std::vector<const TVRDRelationalAO*> ownOps;
    const std::vector<TResultCopy>* copies = &ownCopies;
    const std::vector<const TVRDRelationalAO*>* copyOps = &ownOps;
    bool copiesPlanned = false;
    int64_t counter = 0;
    int64_t written = 0;
    for (First(); !Eof(); Next()) {
        ++counter;
        if (TopCount >= 0 && written >= TopCount) break;
        if (FirstRow >= 0 && counter < FirstRow) continue;
        if (Condition != nullptr && !Condition->IsTrue()) continue;
        if (Distinct) {
            // Adjacent repeats never reach the unique index.
            bool differs = false;
            for (int32_t k = 0; k < DistinctCount; ++k) {
                GetFieldValue(WorkValue, DistinctColumns[static_cast<size_t>(k)], true);
                if (written > 0 && WorkValue.Compare(*previous[static_cast<size_t>(k)], false, false, false) != 0)
                    differs = true;
                previous[static_cast<size_t>(k)]->Assign(WorkValue, true);
            }
            WorkValue.SetNull();
            if (!differs && written > 0) continue;
        }
        if (direct != nullptr) {
            // The result table's fields have no defaults (CreateResultTable).
            direct->InitRecord(row, false);
            direct->CurrentBuffer = row;
            if (!copiesPlanned) {
                const bool reuse = InputsKept() && KeptCopiesHold(*direct);
                if (!reuse) {
                    PlanResultCopies(*direct, ownCopies, ownOps);
                    if (KeepInputs) keptCopies_ = TKeptCopies{direct, std::move(ownCopies), std::move(ownOps)};
                }
                if (reuse || KeepInputs) {
                    copies = &keptCopies_->Copies;
                    copyOps = &keptCopies_->Ops;
                }
                copiesPlanned = true;
            }
            if (ResultCopiesHold(*copyOps)) {
                for (const TResultCopy& copy : *copies) {
                    if (copy.Source == nullptr) {
                        CopyColumnToResult(copy.Column, copy.ResultFieldNo, direct);
                        continue;
                    }
                    // An empty source has no record: the field stays null.
                    if (copy.Source->Bof() && copy.Source->Eof()) continue;
                    uint8_t* const from = copy.Source->GetActiveRecordBuffer();
                    copy.From->CurrentBuffer = from;
                    if (IsFieldNull(from, copy.FromFieldNo)) {
                        SetFieldNull(row, copy.ResultFieldNo, true);
                        continue;
                    }
                    SetFieldNull(row, copy.ResultFieldNo, false);
                    std::memcpy(row + copy.ToOffset, from + copy.FromOffset, static_cast<size_t>(copy.Size));
                }
            } else {
                int32_t resultFieldNo = 0;
                for (int32_t n : storedColumns_) CopyColumnToResult(n, resultFieldNo++, direct);
            }
            if (seen.has_value()) {
                if (!seen->Add(row, keyOrder ? rowSize : 0)) continue;
                if (keyOrder) {
                    ++written;
                    continue;
                }
            }
            store();
            ++written;
            continue;
        }
        DataSet->Append();
        int32_t resultFieldNo = 0;
        for (int32_t n : storedColumns_) CopyColumnToResult(n, resultFieldNo++);
        if (Distinct) {
            TVRDLocalCursor* cursor = DataSet->Cursor();
            cursor->CurrentBuffer = DataSet->GetActiveRecordBuffer();
            // A repeat that is not adjacent is refused by the unique index.
            if (!cursor->CheckConstraints(true)) {
                DataSet->Cancel();
                continue;
            }
        }
        DataSet->Post();
        ++written;
    }
    if (keyOrder) {
        seen->VisitInOrder([&](const std::vector<uint8_t>& kept) {
            std::memcpy(row, kept.data(), rowSize);
            store();
        });
    }
    if (privately != nullptr) privately->FinishPrivateAppends(direct);
    if (TopCount >= 0) TopCount = -1;
    if (direct != nullptr) {
        direct->CurrentBuffer = shown;
        DataSet->First();
    }
}

void TVRDRelationalAO::PlanResultCopies(const TVRDLocalCursor& row, std::vector<TResultCopy>& copies,
                                        std::vector<const TVRDRelationalAO*>& ops) {
    NoteOp(ops, this);
    copies.reserve(storedColumns_.size());
    int32_t resultFieldNo = 0;
    for (int32_t n : storedColumns_) {
        TResultCopy& copy = copies.emplace_back();
        copy.Column = n;
        copy.ResultFieldNo = resultFieldNo++;
        if (!Field(n).Hidden) PlanColumnCopy(row, copy, ops);
    }
}

void TVRDRelationalAO::PlanColumnCopy(const TVRDLocalCursor& target, TResultCopy& copy,
                                      std::vector<const TVRDRelationalAO*>& ops) {
    copy.Source = nullptr;
    if (Field(copy.Column).IsExpression) return;
    // The walk of FindDataSetSource on a row where no operator on the
    // way holds values or stands at a null side; each operator passed is
    // checked again for that on every row. A set operation binds its
    // columns to one input or the other as it reads them (while it reads
    // its inputs' fields in their datasets' numbering): a column through
    // one is found again on every row. The operators passed are noted
    // as they are passed and taken out again when the column takes the
    // general way (NoteOp only appends: they are the last ones noted),
    // rather than gathered in a list of the column's own.
    const size_t opsBefore = ops.size();
    const auto generalWay = [&ops, opsBefore] { ops.resize(opsBefore); };
    const TVRDRelationalAO* op = this;
    int32_t fieldNo = copy.Column;
    TVRDTable* source = nullptr;
    int32_t sourceFieldNo = -1;
    while (op != nullptr && fieldNo >= 0 && fieldNo < op->FieldCount()) {
        if (op->ReadsDataSetNumbering()) {
            source = nullptr;
            break;
        }
        NoteOp(ops, op);
        const TVRDFieldLink& c = op->Fields[static_cast<size_t>(fieldNo)];
        if (c.IsExpression) break;
        if (c.SourceDataSet != nullptr) {
            source = c.SourceDataSet;
            sourceFieldNo = c.SourceFieldNo;
            break;
        }
        if (c.SourceAO == nullptr || c.SourceAO == op) break;
        fieldNo = c.SourceFieldNo;
        op = c.SourceAO;
    }
    TVRDLocalCursor* from = source != nullptr ? source->Cursor() : nullptr;
    if (from == nullptr) {
        generalWay();
        return;
    }
    // As CopyFieldToCursor finds the fields (in the table's numbering:
    // this is no set operation); a field it would convert or whose
    // number it would refuse takes the general way.
    if (sourceFieldNo < 0 || sourceFieldNo >= from->FieldDefs.GetCount() || copy.ResultFieldNo < 0 ||
        copy.ResultFieldNo >= target.FieldDefs.GetCount()) {
        generalWay();
        return;
    }
    const TVRDFieldDef* fromDef = from->FieldDefs.GetFieldDef(sourceFieldNo);
    const TVRDFieldDef* toDef = target.FieldDefs.GetFieldDef(copy.ResultFieldNo);
    if (fromDef == nullptr || toDef == nullptr || fromDef->BaseType != toDef->BaseType ||
        IsBlobBaseType(fromDef->BaseType) || fromDef->MemorySize != toDef->MemorySize) {
        generalWay();
        return;
    }
    copy.Source = source;
    copy.From = from;
    copy.FromFieldNo = sourceFieldNo;
    copy.FromOffset = fromDef->MemoryOffset;
    copy.ToOffset = toDef->MemoryOffset;
    copy.Size = fromDef->MemorySize;
}

bool TVRDRelationalAO::KeptCopiesHold(const TVRDLocalCursor& row) const {
    if (!keptCopies_.has_value() || keptCopies_->Row != &row) return false;
    for (const TResultCopy& copy : keptCopies_->Copies) {
        if (copy.Source == nullptr) continue;
        if (copy.Source->Cursor() != copy.From || copy.FromFieldNo >= copy.From->FieldDefs.GetCount() ||
            copy.ResultFieldNo >= row.FieldDefs.GetCount())
            return false;
        const TVRDFieldDef* fromDef = copy.From->FieldDefs.GetFieldDef(copy.FromFieldNo);
        const TVRDFieldDef* toDef = row.FieldDefs.GetFieldDef(copy.ResultFieldNo);
        if (fromDef == nullptr || toDef == nullptr || fromDef->BaseType != toDef->BaseType ||
            fromDef->MemoryOffset != copy.FromOffset || toDef->MemoryOffset != copy.ToOffset ||
            fromDef->MemorySize != copy.Size || toDef->MemorySize != copy.Size)
            return false;
    }
    return true;
}

bool TVRDRelationalAO::ResultCopiesHold(const std::vector<const TVRDRelationalAO*>& ops) {
    return std::all_of(ops.begin(), ops.end(), [](const TVRDRelationalAO* op) {
        return op->HeldValues.empty() && !op->LeftNull && !op->RightNull;
    });
}

void TVRDRelationalAO::RebindToResultTable(const TStringList& names, const TStringList& displayNames) {
    if (HasOrderFields() && TopCount == -1 && !Distinct) {
        // ORDER BY may name a column by its alias.
        for (std::string& orderName : *OrderFields) {
            bool isName = false;
            for (const std::string& name : names) isName = isName || AnsiUpperCase(name) == orderName;
            if (isName) continue;
            for (size_t j = 0; j < displayNames.size(); ++j) {
                if (AnsiUpperCase(displayNames[j]) == orderName) {
                    orderName = AnsiUpperCase(names[j]);
                    break;
                }
            }
        }
        DataSet->SetIndexName(MakeOrderIndex(false));
    }
    DataSet->SetProjection(names, displayNames);
    if (IsTop && !VisibleColumns.empty()) {
        for (int32_t n : VisibleColumns) {
            const TVRDFieldLink& c = Field(n);
            if (c.Hidden) throw EVRDException(10314, kHiddenField, {TableName, c.Name, c.DisplayName, n});
        }
    }
    const bool keep = KeepInputs && CanRefill();
    keptSources_.clear();
    if (!keep) keptCopies_.reset();
    if (keep)
        for (const TVRDFieldLink& c : Fields) keptSources_.push_back({c.SourceAO, c.SourceDataSet, c.SourceFieldNo});
    RecordOrigins();
    for (TVRDFieldLink& c : Fields) {
        c.Expression.reset();
        c.IsExpression = false;
        c.IsAggregate = false;
    }
    ReadKeptSources(false);
    Materialised = true;
    AfterMaterialized();
    if (keep) {
        keptRecordBufferSize_ = DataSet->Cursor()->RecordBufferSize;
        return;
    }
    Left.reset();
    Right.reset();
}

bool TVRDRelationalAO::CanRefill() const {
    // The rows are written again exactly as the first time: no row logic of
    // the operator's own but the one that repeats over the inputs, no start
    // row, no unique or order index to keep.
    if (IsTableLeaf || StreamsRows || Left == nullptr || !RowsRepeatOverInputs() || Condition != nullptr ||
        FirstRow >= 0 || Left->TopCount >= 0 || (Right != nullptr && Right->TopCount >= 0) || Distinct ||
        HasOrderFields() || Fields.empty() || DataSet == nullptr || DataSet->Cursor() == nullptr ||
        !DataSet->Temporary() || !resultTableCreated_)
        return false;
    for (const TVRDFieldLink& c : Fields) {
        if (c.Expression != nullptr || c.IsExpression || c.IsAggregate || c.SourceAO == nullptr ||
            (c.SourceAO != Left.get() && c.SourceAO != Right.get()))
            return false;
        // A BLOB value's bytes live in the result table's own stream.
        if (!c.Hidden && IsBlobDataType(c.DataType)) return false;
    }
    return true;
}

void TVRDRelationalAO::ReadKeptSources(bool kept) {
    int32_t tableFieldNo = 0;
    size_t stored = 0;
    for (size_t i = 0; i < Fields.size(); ++i) {
        TVRDFieldLink& c = Fields[i];
        if (kept) {
            c.SourceAO = keptSources_[i].AO;
            c.SourceDataSet = keptSources_[i].DataSet;
            c.SourceFieldNo = keptSources_[i].FieldNo;
            continue;
        }
        c.SourceAO = nullptr;
        c.SourceDataSet = nullptr;
        c.SourceFieldNo = -1;
        if (stored == storedColumns_.size() || storedColumns_[stored] != static_cast<int32_t>(i)) continue;
        ++stored;
        c.SourceDataSet = DataSet.get();
        c.SourceFieldNo = tableFieldNo++;
    }
}

void TVRDRelationalAO::Refill() {
    if (!InputsKept() || !Materialised) throw EVRDException(10513, "Nil pointer occured");
    TVRDTable& table = *DataSet;
    TVRDLocalCursor* cursor = table.Cursor();
    if (cursor == nullptr || cursor->TableData == nullptr) throw EVRDException(10513, "Nil pointer occured");
    // The record size the table's own dataset reads with, whatever a
    // dataset over the result added to it.
    cursor->RecordBufferSize = keptRecordBufferSize_;
    EmptyKeptResult();
    const bool readOnly = table.ReadOnly();
    table.SetReadOnly(false);
    ReadKeptSources(true);
    Materialised = false;
    try {
        // The dataset's buffers held rows of the emptied table.
        table.First();
        FillResultTable();
    } catch (...) {
        Materialised = true;
        ReadKeptSources(false);
        table.SetReadOnly(readOnly);
        throw;
    }
    Materialised = true;
    ReadKeptSources(false);
    table.SetReadOnly(readOnly);
}

void TVRDRelationalAO::EmptyKeptResult() {
    TVRDLocalCursor* cursor = InputsKept() && DataSet != nullptr ? DataSet->Cursor() : nullptr;
    if (cursor == nullptr || cursor->TableData == nullptr) throw EVRDException(10513, "Nil pointer occured");
    {
        TVRDTableData* storage = cursor->TableData;
        TVRDDatabaseLock lock(storage->GetDatabaseData());
        const TVRDBaseRecordManager* records = storage->GetRecordManager();
        const TVRDBaseFieldManager* values = storage->GetFieldManager();
        const bool temporary = storage->StorageKind() == TVRDTableData::Storage::Temporary && records != nullptr &&
                               values != nullptr;
        if (!temporary || records->GetRecordCount() != 0 || records->GetStateMark() != emptiedRecords_ ||
            values->GetStateMark() != emptiedValues_) {
            emptiedRecords_ = {};
            emptiedValues_ = {};
            storage->EmptyTable(cursor);
            if (temporary) {
                emptiedRecords_ = records->GetStateMark();
                emptiedValues_ = values->GetStateMark();
            }
        }
    }
    cursor->ResetRecordBitmap();
    cursor->BeforeFirst = true;
    cursor->AfterLast = false;
}

void TVRDRelationalAO::DropInputs() {
    keptSources_.clear();
    keptCopies_.reset();
    Left.reset();
    Right.reset();
}

std::string TVRDRelationalAO::MakeOrderIndex(bool addDefinition) {
    std::string fields, descending, caseInsensitive;
    BuildIndexFieldLists(fields, descending, caseInsensitive);
    std::string name = GenerateUniqueName("TEMPORARY_INDEX_");
    if (addDefinition) {
        TVRDAdvIndexDef* index = DataSet->AdvIndexDefs().Add();
        index->Name = name;
        index->Fields = fields;
        index->DescFields = descending;
        index->CaseInsFields = caseInsensitive;
    } else {
        DataSet->AddIndex(name, fields, 0, descending, caseInsensitive);
    }
    return name;
}

void TVRDRelationalAO::DropResultTable() {
    if (!resultTableCreated_) return;
    resultTableCreated_ = false;
    DataSet->DeleteTable();
}

}  // namespace vrd
