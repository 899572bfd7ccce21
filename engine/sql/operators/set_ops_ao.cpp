// Set operations: pairing the inputs' fields and merging their sorted rows.

#include "engine/sql/operators/set_ops_ao.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "engine/core/base/exception.h"
#include "engine/core/expr/select_list.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "platform/data/dataset.h"
#include "platform/rtl/collation.h"

namespace vrd {

using rtl::AnsiUpperCase;

namespace {

constexpr std::string_view kEmptyFieldList = "Empty field list, item count = %d";

// The fields a dataset shows, in its own numbering.
const TVRDFieldDefs& ShownFields(TVRDRelationalAO& input) {
    TVRDLocalCursor* cursor = input.DataSet != nullptr ? input.DataSet->Cursor() : nullptr;
    if (cursor == nullptr) throw EVRDException(10308, "Nil pointer occured");
    return cursor->VisibleFieldDefs;
}

// The name of a shown field in the table behind it: what the input's ORDER
// BY sorts by. A shown name may be another field's name in the table (the
// alias r.c AS c beside a field c of another source).
std::string TableFieldName(TVRDRelationalAO& input, const TVRDFieldDef& shown) {
    const TVRDFieldDefs& defs = input.DataSet->Cursor()->FieldDefs;
    if (shown.TableFieldNo < 0 || shown.TableFieldNo >= defs.GetCount()) return shown.Name();
    return defs.GetFieldDef(shown.TableFieldNo)->Name();
}

int32_t FieldNamed(const TVRDFieldDefs& defs, const std::string& upperName) {
    for (int32_t i = 0; i < defs.GetCount(); ++i)
        if (AnsiUpperCase(defs.GetFieldDef(i)->Name()) == upperName) return i;
    return -1;
}

// The engine indexes none of these, and sorting inputs needs an index.
bool TakesNoIndex(DataType type) {
    switch (type) {
        case DataType::Bytes:
        case DataType::VarBytes:
        case DataType::Blob:
        case DataType::Graphic:
        case DataType::Guid:
            return true;
        default:
            return false;
    }
}

bool IsTextBlob(DataType type) {
    return type == DataType::Memo || type == DataType::FormattedMemo || type == DataType::WideMemo;
}

// A BLOB or GRAPHIC pair has no order, so it is no part of the key that
// tells rows apart; a MEMO or WIDEMEMO pair is compared by its text.
bool IsKeyable(DataType type) {
    return !IsBlobDataType(type) || IsTextBlob(type);
}

void AppendName(std::string& list, const std::string& name) {
    list += (list.empty() ? "" : ";") + name;
}

}  // namespace

TVRDAOUnion::TVRDAOUnion(std::unique_ptr<TVRDRelationalAO> left, const TVRDFields* correspondingBy, bool distinct,
                         bool corresponding, TVRDCursor* outerCursor, TVRDAO* outerAO, uint8_t kind,
                         std::unique_ptr<TVRDRelationalAO> right)
    : TVRDRelationalAO(std::move(left), std::move(right), "", ""), UnionKind(kind) {
    Materialised = false;
    if (kind != kUnion && kind != kIntersect && kind != kExcept)
        throw EVRDException(10336, "Invalid union type = %d", {static_cast<int32_t>(kind)});
    if (Left == nullptr || Right == nullptr) throw EVRDException(10308, "Nil pointer occured");
    // Both inputs are read here, before the statement locks its tables: they
    // are read under the read locks of their tables, as a statement reads
    // its own, so that a disk table's records are not locked and checked
    // for freshness one by one, and both inputs see the tables as one
    // moment left them. Without the locks (another process holds them)
    // every read locks for itself, as it would anyway.
    const bool locked = OpenTables() && LockTables();
    if (!locked) UnlockTables();
    try {
        Left->Open(false, outerCursor, outerAO);
        Right->Open(false, outerCursor, outerAO);
    } catch (...) {
        if (locked) UnlockTables();
        throw;
    }
    if (locked && !UnlockTables()) throw EVRDException(20227, "Cannot unlock table");

    std::string leftList, rightList, leftOrder, rightOrder;
    PairFields(correspondingBy, corresponding, distinct, leftList, rightList, leftOrder, rightOrder);
    if (LeftUnionFields.size() != RightUnionFields.size()) {
        throw EVRDException(
            10338, "Error - different list lengths. L1 = %d, L2 = %d",
            {static_cast<int64_t>(LeftUnionFields.size()), static_cast<int64_t>(RightUnionFields.size())});
    }
    if (LeftUnionFields.empty()) throw EVRDException(10339, kEmptyFieldList, {0});

    leftOrder_ = leftOrder;
    rightOrder_ = rightOrder;
    // A text BLOB pair has no index to sort by: the rows are matched in
    // memory (invariant 5), and nothing is sorted or made unique by index.
    bool textBlobKey = false;
    for (size_t k = 0; k < keyed_.size(); ++k)
        textBlobKey = textBlobKey || (keyed_[k] && (IsTextBlob(Fields[k].DataType) ||
                                                    IsTextBlob(ShownFields(*Right).GetFieldDef(RightUnionFields[k])->DataType)));
    matchesValues_ = textBlobKey && (UnionKind != kUnion || distinct);
    if (matchesValues_) {
        valueDistinct_ = distinct;
        return;
    }
    // UNION without ALL may read its inputs as they come and leave the
    // repeats to the result table's rows in memory; Open decides.
    unsortedCandidate_ = UnionKind == kUnion && distinct &&
                         std::all_of(keyed_.begin(), keyed_.end(), [](bool keyed) { return keyed; });
    if (UnionKind != kUnion || (distinct && !unsortedCandidate_)) SortInputs();
    if (distinct) SetDistinct(leftList);
}

void TVRDAOUnion::SortInputs() {
    Left->SetOrderBy(leftOrder_, "", "");
    Right->SetOrderBy(rightOrder_, "", "");
}

void TVRDAOUnion::PairFields(const TVRDFields* correspondingBy, bool corresponding, bool distinct,
                             std::string& leftList, std::string& rightList, std::string& leftOrder,
                             std::string& rightOrder) {
    const TVRDFieldDefs& leftDefs = ShownFields(*Left);
    const TVRDFieldDefs& rightDefs = ShownFields(*Right);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    if (correspondingBy != nullptr) {
        if (correspondingBy->Empty()) throw EVRDException(10337, kEmptyFieldList, {0});
        for (const TVRDSelectListItem& item : *correspondingBy) {
            const std::string name = AnsiUpperCase(item.FieldName);
            const int32_t l = FieldNamed(leftDefs, name);
            const int32_t r = FieldNamed(rightDefs, name);
            if (l >= 0 && r >= 0) pairs.emplace_back(l, r);
        }
    } else {
        for (int32_t i = 0; i < leftDefs.GetCount(); ++i) {
            const int32_t r = corresponding ? FieldNamed(rightDefs, AnsiUpperCase(leftDefs.GetFieldDef(i)->Name()))
                                            : (i < rightDefs.GetCount() ? i : -1);
            if (r >= 0) pairs.emplace_back(i, r);
        }
    }
    // UNION without ALL keeps such a pair, outside its key.
    const bool keepUnindexable = UnionKind == kUnion && distinct;
    for (const auto& [l, r] : pairs) {
        const TVRDFieldDef& leftDef = *leftDefs.GetFieldDef(l);
        const TVRDFieldDef& rightDef = *rightDefs.GetFieldDef(r);
        if (!keepUnindexable && (TakesNoIndex(leftDef.DataType) || TakesNoIndex(rightDef.DataType))) continue;
        AddPairColumn(l, r);
        const bool keyed = IsKeyable(leftDef.DataType) && IsKeyable(rightDef.DataType);
        keyed_.push_back(keyed);
        if (!keyed || IsTextBlob(leftDef.DataType) || IsTextBlob(rightDef.DataType)) continue;
        AppendName(leftList, leftDef.Name());
        AppendName(rightList, rightDef.Name());
        AppendName(leftOrder, TableFieldName(*Left, leftDef));
        AppendName(rightOrder, TableFieldName(*Right, rightDef));
    }
}

void TVRDAOUnion::AddPairColumn(int32_t leftNo, int32_t rightNo) {
    const TVRDFieldDef& leftDef = *ShownFields(*Left).GetFieldDef(leftNo);
    const TVRDFieldDef& rightDef = *ShownFields(*Right).GetFieldDef(rightNo);
    TVRDFieldLink c;
    c.Name = leftDef.Name();
    c.DisplayName = c.Name;
    c.DataType = leftDef.DataType;
    c.Size = static_cast<uint32_t>(std::max(leftDef.Size, rightDef.Size));
    c.BlobCompressionAlgorithm = leftDef.BlobCompressionAlgorithm;
    c.BlobCompressionMode = leftDef.BlobCompressionMode;
    c.BlobBlockSize = static_cast<uint32_t>(leftDef.BlobBlockSize);
    c.SourceDataSet = Left->DataSet.get();
    c.SourceFieldNo = leftNo;
    Fields.push_back(std::move(c));
    LeftUnionFields.push_back(leftNo);
    RightUnionFields.push_back(rightNo);
}

void TVRDAOUnion::Open(bool isTop, TVRDCursor* outerCursor, TVRDAO* outerAO) {
    if (unsortedCandidate_ && !OpenedBefore()) {
        // The repeats are told apart in memory, and the rows written in the
        // order of their values, only into a temporary table of the
        // operator's own and with every row kept to the end (no TOP or start
        // row here); otherwise the inputs are merged sorted as before.
        const bool ownTable = ResultTableName.empty() || !(isTop && ResultImmediate);
        readUnsorted_ = ownTable && TopCount < 0 && FirstRow < 0;
        DistinctInKeyOrder = readUnsorted_;
        if (!readUnsorted_) SortInputs();
        unsortedCandidate_ = false;
    }
    // An input read in an order of its own (ORDER BY with TOP inside it)
    // must be read in the order of the pairs instead.
    for (TVRDRelationalAO* input : {Left.get(), Right.get()})
        if (input != nullptr && input->HasOrderFields() && input->DataSet->Active()) input->DataSet->SetIndexName("");
    TVRDRelationalAO::Open(isTop, outerCursor, outerAO);
}

int32_t TVRDAOUnion::FindFieldsInPass(TVRDQualifierPass pass, std::string_view fieldName, std::string_view tableName,
                                      bool skipHidden, bool keepHidden, std::vector<int32_t>* found, bool unhide) {
    if (fieldName != "*")
        return TVRDRelationalAO::FindFieldsInPass(pass, fieldName, tableName, skipHidden, keepHidden, found, unhide);
    // The columns come from no input operator: "*" takes them all.
    if (!AnswersTo(pass, tableName)) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < FieldCount(); ++i) {
        ++count;
        if (found != nullptr) found->push_back(i);
        if (unhide && !keepHidden) Field(i).Hidden = false;
    }
    return count;
}

// ---------------------------------------------------------------- rows

uint8_t TVRDAOUnion::CompareRows() {
    for (size_t k = 0; k < LeftUnionFields.size(); ++k) {
        if (k < keyed_.size() && !keyed_[k]) continue;
        Left->DataSet->GetFieldValue(leftValue_, LeftUnionFields[k], false);
        Right->DataSet->GetFieldValue(rightValue_, RightUnionFields[k], false);
        uint8_t result = 0;
        try {
            result = leftValue_.Compare(rightValue_, false, false, false);
        } catch (const rtl::Exception& e) {
            throw EVRDException(10335, "Cannot compare values for fields: %s, %s. Error: %s",
                                {ShownFields(*Left).GetFieldDef(LeftUnionFields[k])->Name(),
                                 ShownFields(*Right).GetFieldDef(RightUnionFields[k])->Name(), e.Message()});
        }
        if (result != 0) return CompareResult = result;
    }
    return CompareResult = 0;
}

void TVRDAOUnion::Bind(TVRDRelationalAO& side, const std::vector<int32_t>& fieldNos) {
    for (size_t k = 0; k < Fields.size() && k < fieldNos.size(); ++k) {
        Fields[k].SourceDataSet = side.DataSet.get();
        Fields[k].SourceFieldNo = fieldNos[k];
    }
}

void TVRDAOUnion::BindToLeft() {
    Bind(*Left, LeftUnionFields);
}

void TVRDAOUnion::BindToRight() {
    Bind(*Right, RightUnionFields);
}

// ---------------------------------------------------------------- rows matched in memory

std::vector<TVRDAOUnion::TValueRow> TVRDAOUnion::ReadValueRows(TVRDRelationalAO& input, bool left,
                                                               const std::vector<int32_t>& fieldNos) {
    std::vector<TValueRow> rows;
    for (input.First(); !input.Eof(); input.Next()) {
        TValueRow& row = rows.emplace_back();
        row.Left = left;
        row.Bookmark = input.DataSet->GetBookmark();
        for (size_t k = 0; k < fieldNos.size(); ++k) {
            if (!keyed_[k]) continue;
            // The value may stand in the record buffer the next row fills.
            input.DataSet->GetFieldValue(leftValue_, fieldNos[k], false);
            row.Values.push_back(std::make_unique<TVRDVariant>());
            TVRDVariant& value = *row.Values.back();
            value.Assign(leftValue_, true);
            // Compared as the result column holds it (a FLOAT 2.5 beside an
            // INTEGER column is the 3 it becomes there), as the result
            // table's unique index compares; a text keeps its text.
            const BaseType shown = DataTypeToBaseType(Fields[k].DataType);
            if (!value.IsNull() && value.BaseType() != shown && shown != BaseType::Memo &&
                shown != BaseType::WideMemo && shown != BaseType::None) {
                try {
                    value.ConvertTo(shown);
                } catch (const rtl::Exception&) {
                    value.Assign(leftValue_, true);
                }
            }
        }
    }
    return rows;
}

void TVRDAOUnion::MatchValueRows() {
    // Compared pair by pair as CompareRows compares the inputs' rows: -1,
    // 0 or 1 for lower, equal, higher.
    std::vector<std::string> leftNames, rightNames;
    for (size_t k = 0; k < keyed_.size(); ++k) {
        if (!keyed_[k]) continue;
        leftNames.push_back(ShownFields(*Left).GetFieldDef(LeftUnionFields[k])->Name());
        rightNames.push_back(ShownFields(*Right).GetFieldDef(RightUnionFields[k])->Name());
    }
    const auto compare = [&](const TValueRow& a, const TValueRow& b) {
        for (size_t k = 0; k < a.Values.size(); ++k) {
            uint8_t result = 0;
            try {
                result = a.Values[k]->Compare(*b.Values[k], false, false, false);
            } catch (const rtl::Exception& e) {
                throw EVRDException(10335, "Cannot compare values for fields: %s, %s. Error: %s",
                                    {leftNames[k], rightNames[k], e.Message()});
            }
            if (result != 0) return result == 1 ? -1 : 1;
        }
        return 0;
    };
    const auto less = [&](const TValueRow& a, const TValueRow& b) { return compare(a, b) < 0; };
    std::vector<TValueRow> left = ReadValueRows(*Left, true, LeftUnionFields);
    std::vector<TValueRow> right = ReadValueRows(*Right, false, RightUnionFields);
    std::stable_sort(left.begin(), left.end(), less);
    std::stable_sort(right.begin(), right.end(), less);
    valueRows_.clear();
    const auto keep = [&](TValueRow& row) {
        if (valueDistinct_ && !valueRows_.empty() && compare(valueRows_.back(), row) == 0) return;
        valueRows_.push_back(std::move(row));
    };
    if (UnionKind == kUnion) {
        // Left rows first among equals: a repeat shows the left input's row.
        std::vector<TValueRow> both;
        both.reserve(left.size() + right.size());
        std::merge(std::make_move_iterator(left.begin()), std::make_move_iterator(left.end()),
                   std::make_move_iterator(right.begin()), std::make_move_iterator(right.end()),
                   std::back_inserter(both), less);
        for (TValueRow& row : both) keep(row);
        return;
    }
    size_t r = 0;
    for (TValueRow& row : left) {
        while (r < right.size() && compare(right[r], row) < 0) ++r;
        const bool matched = r < right.size() && compare(right[r], row) == 0;
        if (matched == (UnionKind == kIntersect)) keep(row);
    }
}

void TVRDAOUnion::GoToValueRow() {
    if (valueAt_ >= valueRows_.size()) return;
    const TValueRow& row = valueRows_[valueAt_];
    TVRDRelationalAO& side = row.Left ? *Left : *Right;
    side.DataSet->GotoBookmark(row.Bookmark);
    OnLeft = row.Left;
    if (row.Left)
        BindToLeft();
    else
        BindToRight();
}

void TVRDAOUnion::InternalFirst() {
    if (matchesValues_) {
        MatchValueRows();
        valueAt_ = 0;
        GoToValueRow();
        return;
    }
    UnionEof = false;
    Starting = false;
    OnLeft = true;
    Left->First();
    Right->First();
    // Nothing can be in both when one side is empty.
    rightEmpty_ = Right->Eof();
    BindToLeft();
    if (UnionKind != kUnion || Left->Eof()) {
        Starting = true;
        InternalNext();
    }
}

void TVRDAOUnion::InternalNext() {
    if (InternalEof()) return;
    if (matchesValues_) {
        ++valueAt_;
        GoToValueRow();
        return;
    }
    switch (UnionKind) {
        case kUnion:
            if (!Distinct || readUnsorted_) {
                if (!Starting) (OnLeft ? Left : Right)->Next();
                if (OnLeft && Left->Eof() && !Right->Eof()) {
                    BindToRight();
                    OnLeft = false;
                }
                break;
            }
            if (!Starting) {
                TVRDRelationalAO& current = OnLeft ? *Left : *Right;
                if (!current.Eof()) current.Next();
            }
            if (Left->Eof() || Right->Eof()) {
                OnLeft = !Left->Eof();
            } else {
                uint8_t result = CompareRows();
                // Right rows equal to the standing left row are repeats.
                while (result == 0) {
                    Right->Next();
                    if (Right->Eof()) break;
                    result = CompareRows();
                }
                OnLeft = Right->Eof() || result == 1;
            }
            if (OnLeft)
                BindToLeft();
            else
                BindToRight();
            break;
        case kIntersect:
            if (!Starting) Left->Next();
            while (!InternalEof()) {
                const uint8_t result = CompareRows();
                if (result == 0) break;
                if (result == 1)
                    Left->Next();
                else if (Right->Eof())
                    UnionEof = true;
                else
                    Right->Next();
            }
            break;
        case kExcept:
            if (!Starting) Left->Next();
            while (!InternalEof()) {
                if (Right->Eof()) break;
                const uint8_t result = CompareRows();
                if (result == 1) break;
                if (result == 0)
                    Left->Next();
                else
                    Right->Next();
            }
            break;
        default:
            throw EVRDException(10336, "Invalid union type = %d", {static_cast<int32_t>(UnionKind)});
    }
    Starting = false;
}

bool TVRDAOUnion::InternalEof() {
    if (matchesValues_) return valueAt_ >= valueRows_.size();
    if (UnionEof) return true;
    switch (UnionKind) {
        case kIntersect:
            return rightEmpty_ || Left->Eof();
        case kExcept:
            return Left->Eof();
        default:
            return Left->Eof() && Right->Eof();
    }
}

}  // namespace vrd
