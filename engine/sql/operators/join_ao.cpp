// The join operator: its columns and join-column pairs, and the merge (or
// nested loops) that produces its rows.

#include "engine/sql/operators/join_ao.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "engine/core/base/data_types.h"
#include "engine/core/base/exception.h"
#include "engine/core/base/scope_guard.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/select_list.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/core/values/value_convert.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/operators/table_ao.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/errors.h"

namespace vrd {

using rtl::AnsiUpperCase;

namespace {

constexpr std::string_view kDifferentLengths = "Error - different list lengths. L1 = %d, L2 = %d";

int32_t ListCount(const TVRDFields* fields) {
    return fields == nullptr ? 0 : fields->Count();
}

void AppendName(std::string& list, const std::string& name) {
    list += (list.empty() ? "" : ";") + name;
}

// The values an integer type holds; false for other types.
bool IntegerRange(BaseType type, int64_t& low, int64_t& high) {
    switch (type) {
        case BaseType::ShortInt: low = INT8_MIN, high = INT8_MAX; return true;
        case BaseType::SmallInt: low = INT16_MIN, high = INT16_MAX; return true;
        case BaseType::Integer: low = INT32_MIN, high = INT32_MAX; return true;
        case BaseType::LargeInt: low = INT64_MIN, high = INT64_MAX; return true;
        case BaseType::Byte: low = 0, high = UINT8_MAX; return true;
        case BaseType::Word: low = 0, high = UINT16_MAX; return true;
        case BaseType::Cardinal: low = 0, high = UINT32_MAX; return true;
        default: return false;
    }
}

// Whether every value of the outer column goes into the inner field
// unchanged, so that a key built from it finds exactly its place in the
// index: the same type (texts no longer than the field), or an integer
// type whose values the field's type all holds.
bool ConvertsExactly(DataType outerType, uint32_t outerSize, const TVRDFieldDef& inner) {
    const BaseType from = DataTypeToBaseType(outerType);
    const BaseType to = inner.BaseType;
    int64_t fromLow = 0, fromHigh = 0, toLow = 0, toHigh = 0;
    if (IntegerRange(from, fromLow, fromHigh) && IntegerRange(to, toLow, toHigh))
        return toLow <= fromLow && fromHigh <= toHigh;
    if (from != to) return false;
    switch (to) {
        case BaseType::String:
        case BaseType::WideString:
        case BaseType::Char:
        case BaseType::WideChar:
            return outerSize > 0 && static_cast<int64_t>(outerSize) <= inner.Size;
        case BaseType::Single:
        case BaseType::Float:
        case BaseType::Extended:
        case BaseType::Date:
        case BaseType::Time:
        case BaseType::DateTime:
        case BaseType::Logical:
        case BaseType::Currency:
            return true;
        default:
            return false;
    }
}

bool IsIntegerType(DataType type) { return IsIntegerBaseType(DataTypeToBaseType(type)); }

// A table leaf read whole as it stands: no ROWNUM, DISTINCT or TOP.
bool IsPlainLeaf(TVRDRelationalAO* input) {
    auto* leaf = dynamic_cast<TVRDAOTable*>(input);
    return leaf != nullptr && !leaf->NumbersRowsInCondition() && !leaf->Distinct && leaf->TopCount < 0 &&
           leaf->FirstRow < 0;
}

}  // namespace

TVRDAOJoin::TVRDAOJoin(std::unique_ptr<TVRDRelationalAO> left, std::unique_ptr<TVRDExpression> onCondition,
                       const TVRDFields* rightFields, const TVRDFields* leftFields, bool natural, uint8_t kind,
                       std::unique_ptr<TVRDRelationalAO> right)
    : TVRDRelationalAO(std::move(left), std::move(right), "", "") {
    if (kind > JoinFull) kind = JoinInner;
    // Field lists given but empty, and nothing else to pair by: every row
    // with every row.
    if (kind == JoinInner && onCondition == nullptr && !natural && leftFields != nullptr && rightFields != nullptr &&
        leftFields->Empty() && rightFields->Empty())
        kind = JoinCross;
    JoinKind = kind;
    OnCondition = std::move(onCondition);
    IsInner = kind == JoinInner;
    IsCross = kind == JoinCross;
    IsOuter = kind == JoinLeft || kind == JoinRight || kind == JoinFull;
    if (!IsCross && !natural && ListCount(leftFields) != ListCount(rightFields))
        throw EVRDException(10330, kDifferentLengths, {ListCount(leftFields), ListCount(rightFields)});
    HasJoinFields = ListCount(leftFields) > 0 && !natural;
    Natural = natural;
    BuildColumns(natural);
    if (!IsCross) {
        if (!natural) {
            FindJoinColumns(leftFields, LeftJoinColumns, 10331);
            FindJoinColumns(rightFields, RightJoinColumns, 10332);
        }
        CheckPairs();
    } else {
        LeftJoinColumns.clear();
        RightJoinColumns.clear();
        HasJoinFields = false;
    }
    MakeUniqueFieldNames();
    Materialised = false;
}

TVRDAOJoin::~TVRDAOJoin() = default;

bool TVRDAOJoin::MergesColumn(std::string_view fieldName) const {
    const std::string key = AnsiUpperCase(fieldName);
    for (const std::string& name : UsingColumns)
        if (AnsiUpperCase(name) == key) return true;
    if (!Natural) return false;
    for (int32_t column : LeftJoinColumns)
        if (AnsiUpperCase(Fields.at(static_cast<size_t>(column)).Name) == key) return true;
    return false;
}

TVRDJoinKind TVRDAOJoin::GetJoinKind() const {
    switch (JoinKind) {
        case JoinLeft:
            return TVRDJoinKind::Left;
        case JoinRight:
            return TVRDJoinKind::Right;
        case JoinFull:
            return TVRDJoinKind::Full;
        default:
            return TVRDJoinKind::Inner;
    }
}

// ---------------------------------------------------------------- building

void TVRDAOJoin::BuildColumns(bool natural) {
    auto add = [&](TVRDRelationalAO* input, int32_t i) {
        const TVRDFieldLink& from = input->Field(i);
        TVRDFieldLink c;
        c.SourceAO = input;
        c.SourceFieldNo = i;
        c.Name = from.Name;
        c.Hidden = from.Hidden;
        c.TakeTypeOf(from);
        Fields.push_back(std::move(c));
    };
    const int32_t leftCount = Left->FieldCount();
    for (int32_t i = 0; i < leftCount; ++i) add(Left.get(), i);
    for (int32_t j = 0; j < Right->FieldCount(); ++j) {
        add(Right.get(), j);
        if (!natural) continue;
        const std::string name = AnsiUpperCase(Right->Field(j).Name);
        for (int32_t i = 0; i < leftCount; ++i) {
            if (AnsiUpperCase(Left->Field(i).Name) != name) continue;
            LeftJoinColumns.push_back(i);
            RightJoinColumns.push_back(leftCount + j);
            Field(i).Hidden = false;
            Field(leftCount + j).Hidden = false;
            const std::string inputName = Right->Field(j).Name;
            Left->FindFields(inputName, "", false, false, nullptr, true);
            Right->FindFields(inputName, "", false, false, nullptr, true);
            break;
        }
    }
    if (natural) HasJoinFields = !LeftJoinColumns.empty();
}

void TVRDAOJoin::FindJoinColumns(const TVRDFields* fields, std::vector<int32_t>& columns, int32_t code) {
    if (fields == nullptr) return;
    for (int32_t i = 0; i < fields->Count(); ++i) {
        const TVRDSelectListItem& item = (*fields)[i];
        std::vector<int32_t> found;
        const int32_t n = FindFields(item.FieldName, item.TableName, false, false, &found, true);
        if (n != 1)
            throw EVRDException(code,
                                "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, "
                                "FieldExists = %d",
                                {item.TableName, item.FieldName, i, n});
        columns.push_back(found.front());
    }
}

void TVRDAOJoin::CheckPairs() {
    if (LeftJoinColumns.size() != RightJoinColumns.size())
        throw EVRDException(
            10332, kDifferentLengths,
            {static_cast<int32_t>(LeftJoinColumns.size()), static_cast<int32_t>(RightJoinColumns.size())});
    std::string leftNames, rightNames;
    for (size_t k = 0; k < LeftJoinColumns.size(); ++k) {
        int32_t& l = LeftJoinColumns[k];
        int32_t& r = RightJoinColumns[k];
        if (Field(l).SourceAO == Field(r).SourceAO)
            throw EVRDException(10334,
                                "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, "
                                "No2 = %d.",
                                {Field(l).Name, Field(r).Name, l, r});
        // Written the other way round (b.x = a.x): each member to its side.
        if (Field(l).SourceAO == Right.get()) std::swap(l, r);
        AppendName(leftNames, Left->Field(Field(l).SourceFieldNo).Name);
        AppendName(rightNames, Right->Field(Field(r).SourceFieldNo).Name);
    }
    if (LeftJoinColumns.empty()) return;
    Left->SetOrderBy(leftNames, "", "");
    Right->SetOrderBy(rightNames, "", "");
}

void TVRDAOJoin::PushDistinctToInputs() {
    // Thinning an input out by its shown columns alone is sound only where
    // the join reads nothing else of it: no condition, no key, no ON, no
    // computed column.
    if (Condition != nullptr || OnCondition != nullptr || HasJoinFields || HasExpressionColumns) return;
    for (TVRDRelationalAO* input : {Left.get(), Right.get()}) {
        if (input == nullptr || input->IsTableLeaf) continue;
        std::string names;
        for (const TVRDFieldLink& c : Fields)
            if (!c.Hidden && c.SourceAO == input) AppendName(names, input->Field(c.SourceFieldNo).Name);
        if (!names.empty()) input->SetDistinct(names);
    }
}

// ---------------------------------------------------------------- opening

void TVRDAOJoin::Open(bool isTop, TVRDCursor* outerCursor, TVRDAO* outerAO) {
    if (OnCondition != nullptr && !OpenedBefore()) {
        OnCondition->AssignAO(this, outerAO, outerCursor);
        KeepReadFieldsReadable(OnCondition.get());
    }
    if (!OpenedBefore()) {
        hash_ = StreamsRows && ChooseHashing();
        if (!hash_) DeferOrdersForLookup();
    }
    TVRDRelationalAO::Open(isTop, outerCursor, outerAO);
}

void TVRDAOJoin::AfterInputsOpened() {
    if (hash_) return;
    PutSmallerOutside();
    if (deferredOrder_.empty()) return;
    lookup_ = ChooseLookup();
    // Every input whose order waited gets it now, but the outer input of
    // lookups, which is read as it stands.
    for (TVRDRelationalAO* input : deferredOrder_)
        if (!(lookup_ && input == Outer())) ApplyJoinOrder(input);
    deferredOrder_.clear();
}

void TVRDAOJoin::PutSmallerOutside() {
    if ((JoinKind != JoinInner && JoinKind != JoinFull) || Left == nullptr || Right == nullptr) return;
    // The columns keep their numbers and sources; only the sides change.
    if (Right->RecordCount() < Left->RecordCount()) {
        std::swap(Left, Right);
        std::swap(LeftJoinColumns, RightJoinColumns);
    }
}

bool TVRDAOJoin::RowsRepeatOverInputs() const {
    // The pairs of the kept lookups are found again from the inputs' rows
    // alone, each leaf read as it stands (a leaf that numbers its rows
    // numbered them once, at its open); an ON condition of an outer join
    // would be bound to this tree's columns as well, and is not kept.
    return lookup_ && !hash_ && HasJoinFields && OnCondition == nullptr && IsPlainLeaf(Left.get()) &&
           IsPlainLeaf(Right.get());
}

bool TVRDAOJoin::KeepsChosenLookups() {
    if (!RowsRepeatOverInputs()) return false;
    TVRDRelationalAO* const inner = Inner();
    PutSmallerOutside();
    if (Inner() != inner || !LookupPays()) return false;
    TakeInnerConditionOff();
    return true;
}

// ---------------------------------------------------------------- rows

int64_t TVRDAOJoin::InternalRecordCount() {
    if (Materialised) return DataSet->RecordCount();
    if (!IsCross) return 0;
    int64_t product = 0;
    if (__builtin_mul_overflow(Left->RecordCount(), Right->RecordCount(), &product) || product > INT32_MAX ||
        product < INT32_MIN)
        throw rtl::EIntOverflow();
    return product;
}

uint8_t TVRDAOJoin::CompareJoinKeys() {
    LeftNull = false;
    RightNull = false;
    CompareResult = 0;
    for (size_t k = 0; k < LeftJoinColumns.size(); ++k) {
        const int32_t l = LeftJoinColumns[k];
        const int32_t r = RightJoinColumns[k];
        if (Left->DataSet->Bof() && Left->DataSet->Eof())
            leftKey_.SetNull();
        else
            GetFieldValue(leftKey_, l, false);
        if (Right->DataSet->Bof() && Right->DataSet->Eof())
            rightKey_.SetNull();
        else
            GetFieldValue(rightKey_, r, false);
        uint8_t result = 0;
        try {
            result = leftKey_.Compare(rightKey_, true, false, false);
        } catch (const rtl::Exception& e) {
            throw EVRDException(10328, "Cannot compare values for fields: %s, %s. Error: %s",
                                {Field(l).Name, Field(r).Name, e.Message()});
        }
        if (result != 0) {
            CompareResult = result;
            break;
        }
    }
    return CompareResult;
}

TVRDAOJoin::KeyOrder TVRDAOJoin::CompareKeys() {
    const uint8_t result = CompareJoinKeys();
    if (result == 0) return KeyOrder::Equal;
    // A null key is behind everything: its row can never match, and a pair
    // of nulls moves the outer input first.
    const bool leftBehind = result == 1 || result == 3 || result == 5;
    const bool outerIsLeft = JoinKind != JoinRight;
    if (result == 5) return KeyOrder::OuterBehind;
    return leftBehind == outerIsLeft ? KeyOrder::OuterBehind : KeyOrder::InnerBehind;
}

bool TVRDAOJoin::OnConditionHolds() {
    if (OnCondition == nullptr) return true;
    LeftNull = false;
    RightNull = false;
    return OnCondition->IsTrue();
}

bool TVRDAOJoin::InRunAtCurrentRow() {
    if (runLength_ >= 0) return runPos_ < runLength_;
    if (Inner()->Eof()) return false;
    return !HasJoinFields || CompareJoinKeys() == 0;
}

// A matching pair: both sides shown, the inner moving on within its run next.
void TVRDAOJoin::DeliverPair() {
    ++MatchCount;
    LeftNull = false;
    RightNull = false;
    pending_ = Pending::MoveInnerInRun;
}

void TVRDAOJoin::DeliverOuterAlone() {
    LeftNull = false;
    RightNull = false;
    (Outer() == Left.get() ? RightNull : LeftNull) = true;
}

void TVRDAOJoin::DeliverInnerAlone() {
    LeftNull = false;
    RightNull = false;
    (Outer() == Left.get() ? LeftNull : RightNull) = true;
}

void TVRDAOJoin::NextOuterInRun() {
    Outer()->Next();
    MatchCount = 0;
    runPos_ = 0;
    if (!DeliversLoneInner() && Outer()->Eof()) {
        // Nothing after this run can be delivered.
        JoinEof = true;
        return;
    }
    Inner()->DataSet->GotoBookmark(RunStart);
    const bool sameKey = !Outer()->Eof() && (!HasJoinFields || CompareJoinKeys() == 0);
    phase_ = sameKey ? Phase::Pairing : Phase::Draining;
}

void TVRDAOJoin::CarryOutPending() {
    const Pending pending = pending_;
    pending_ = Pending::None;
    switch (pending) {
        case Pending::None:
            break;
        case Pending::MoveOuter:
            Outer()->Next();
            break;
        case Pending::MoveInner:
            Inner()->Next();
            break;
        case Pending::MoveInnerInRun:
            Inner()->Next();
            ++runPos_;
            break;
        case Pending::NextOuterInRun:
            NextOuterInRun();
            break;
    }
}

void TVRDAOJoin::Step() {
    LeftNull = false;
    RightNull = false;
    CarryOutPending();
    while (!JoinEof) {
        switch (phase_) {
            case Phase::Outside: {
                const bool outerEnd = Outer()->Eof();
                const bool innerEnd = Inner()->Eof();
                if (outerEnd && innerEnd) {
                    JoinEof = true;
                    return;
                }
                if (outerEnd) {
                    if (!DeliversLoneInner()) {
                        JoinEof = true;
                        return;
                    }
                    DeliverInnerAlone();
                    pending_ = Pending::MoveInner;
                    return;
                }
                if (innerEnd) {
                    if (!DeliversLoneOuter()) {
                        JoinEof = true;
                        return;
                    }
                    DeliverOuterAlone();
                    pending_ = Pending::MoveOuter;
                    return;
                }
                const KeyOrder order = HasJoinFields ? CompareKeys() : KeyOrder::Equal;
                if (order == KeyOrder::OuterBehind) {
                    if (DeliversLoneOuter()) {
                        DeliverOuterAlone();
                        pending_ = Pending::MoveOuter;
                        return;
                    }
                    Outer()->Next();
                    continue;
                }
                if (order == KeyOrder::InnerBehind) {
                    if (DeliversLoneInner()) {
                        DeliverInnerAlone();
                        pending_ = Pending::MoveInner;
                        return;
                    }
                    Inner()->Next();
                    continue;
                }
                // A run of equal keys starts at this inner row.
                RunStart = Inner()->DataSet->GetBookmark();
                runLength_ = -1;
                runPos_ = 0;
                runMatched_.clear();
                MatchCount = 0;
                phase_ = Phase::Pairing;
                continue;
            }
            case Phase::Pairing: {
                if (InRunAtCurrentRow()) {
                    if (DeliversLoneInner() && runMatched_.size() <= static_cast<size_t>(runPos_))
                        runMatched_.push_back(false);
                    if (OnConditionHolds()) {
                        if (DeliversLoneInner()) runMatched_[static_cast<size_t>(runPos_)] = true;
                        DeliverPair();
                        return;
                    }
                    Inner()->Next();
                    ++runPos_;
                    continue;
                }
                if (runLength_ < 0) runLength_ = runPos_;
                if (MatchCount == 0 && DeliversLoneOuter()) {
                    DeliverOuterAlone();
                    pending_ = Pending::NextOuterInRun;
                    return;
                }
                NextOuterInRun();
                continue;
            }
            case Phase::Draining: {
                // The inner input walks the run once more: FULL delivers the
                // rows no outer row matched, every kind ends after the run.
                while (runPos_ < runLength_) {
                    const bool unmatched = DeliversLoneInner() && !runMatched_[static_cast<size_t>(runPos_)];
                    if (unmatched) {
                        DeliverInnerAlone();
                        pending_ = Pending::MoveInnerInRun;
                        return;
                    }
                    Inner()->Next();
                    ++runPos_;
                }
                phase_ = Phase::Outside;
                continue;
            }
        }
    }
}

// ---------------------------------------------------------------- lookups

std::string TVRDAOJoin::JoinOrderNames(TVRDRelationalAO* input) const {
    const std::vector<int32_t>& columns = input == Left.get() ? LeftJoinColumns : RightJoinColumns;
    std::string names;
    for (int32_t column : columns)
        AppendName(names, input->Field(Fields.at(static_cast<size_t>(column)).SourceFieldNo).Name);
    return names;
}

bool TVRDAOJoin::LookupCandidate(TVRDRelationalAO* input) {
    // A condition of its own is tested on each looked-up row instead of by
    // the cursor; one with ROWNUM numbers the rows of a whole read.
    auto* leaf = dynamic_cast<TVRDAOTable*>(input);
    if (leaf == nullptr || leaf->NumbersRowsInCondition() || leaf->Distinct || leaf->TopCount > 0 ||
        leaf->DataSet == nullptr || !leaf->DataSet->Active() || leaf->DataSet->Cursor() == nullptr)
        return false;
    const bool isLeft = input == Left.get();
    const std::vector<int32_t>& own = isLeft ? LeftJoinColumns : RightJoinColumns;
    const std::vector<int32_t>& other = isLeft ? RightJoinColumns : LeftJoinColumns;
    const TVRDLocalCursor& cursor = *leaf->DataSet->Cursor();
    TStringList names;
    for (size_t k = 0; k < own.size(); ++k) {
        const TVRDFieldLink& column = Field(own[k]);
        if (column.SourceAO != input) return false;
        const int32_t fieldNo = input->Field(column.SourceFieldNo).SourceFieldNo;
        const TVRDFieldDef* def = cursor.FieldDefs.GetFieldDef(fieldNo);
        const TVRDFieldLink& outerColumn = Field(other[k]);
        if (def == nullptr || !ConvertsExactly(outerColumn.DataType, outerColumn.Size, *def)) return false;
        names.push_back(AnsiUpperCase(def->Name()));
    }
    // An index of the table's own: one made for this join would cost the
    // whole table, as a merge does.
    return leaf->DataSet->HasIndexForFields(names, TStringList(names.size(), "ASC"),
                                            TStringList(names.size(), "CASE"));
}

bool TVRDAOJoin::MayDeferOrder(TVRDRelationalAO* input) {
    if (!input->HasOrderFields() || input->Distinct || input->TopCount > 0) return false;
    // A join below writes its rows unordered and is ordered afterwards
    // only if this join merges.
    if (input->GetKind() == TVRDAOKind::Join) return true;
    auto* leaf = dynamic_cast<TVRDAOTable*>(input);
    return leaf != nullptr && !leaf->NumbersRowsInCondition();
}

void TVRDAOJoin::DeferOrdersForLookup() {
    deferredOrder_.clear();
    lookupCandidates_.clear();
    lookup_ = false;
    singleRowRuns_ = false;
    equalSeek_ = false;
    integerSeek_ = false;
    innerCondition_ = nullptr;
    if (!HasJoinFields || JoinKind == JoinFull || JoinKind == JoinCross || Left == nullptr || Right == nullptr)
        return;
    // Which input may be the inner one: RIGHT looks up the left input,
    // LEFT the right one, INNER either (the larger one ends up inside).
    if (JoinKind != JoinLeft && LookupCandidate(Left.get())) lookupCandidates_.push_back(Left.get());
    if (JoinKind != JoinRight && LookupCandidate(Right.get())) lookupCandidates_.push_back(Right.get());
    if (lookupCandidates_.empty()) return;
    // The order of the inputs waits until the sizes are known: the outer
    // input of lookups needs none, and sorting it could cost its whole
    // table.
    for (TVRDRelationalAO* input : {Left.get(), Right.get()}) {
        if (!MayDeferOrder(input)) continue;
        input->SetOrderBy("", "", "");
        deferredOrder_.push_back(input);
    }
    if (deferredOrder_.empty()) lookupCandidates_.clear();
}

void TVRDAOJoin::ApplyJoinOrder(TVRDRelationalAO* input) {
    input->SetOrderBy(JoinOrderNames(input), "", "");
    input->ApplyOrderIndex(true);
}

bool TVRDAOJoin::ChooseLookup() {
    TVRDRelationalAO* inner = Inner();
    const bool candidate =
        std::find(lookupCandidates_.begin(), lookupCandidates_.end(), inner) != lookupCandidates_.end();
    if (!candidate) return false;
    // A lookup costs several times a step of a merge (a key search of the
    // index, about 17,000 instructions on a disk table, against about
    // 7,500 per row merged with a sort of the outer side included): it
    // pays where the inner table is several times the outer input.
    if (!LookupPays()) return false;
    ApplyJoinOrder(inner);
    std::erase(deferredOrder_, inner);
    if (!PrepareLookup()) return false;
    TakeInnerConditionOff();
    return true;
}

bool TVRDAOJoin::LookupPays() { return Outer()->RecordCount() * kLookupRatio <= Inner()->RecordCount(); }

void TVRDAOJoin::TakeInnerConditionOff() {
    // The cursor would test it while seeking, and a filtered cursor cannot
    // be put on a key. Each looked-up row is tested instead
    // (InnerRowQualifies).
    TVRDRelationalAO* inner = Inner();
    innerCondition_ = inner->Condition.get();
    if (innerCondition_ != nullptr) {
        inner->DataSet->SetFilterExpression(nullptr);
        inner->DataSet->Cursor()->ResetRecordBitmap();
    }
}

bool TVRDAOJoin::InnerRowQualifies() {
    if (innerCondition_ == nullptr) return true;
    innerCondition_->AssignRecordBuffer(Inner()->DataSet->GetActiveRecordBuffer(), false);
    return innerCondition_->IsTrue();
}

bool TVRDAOJoin::PrepareLookup() {
    TVRDRelationalAO* inner = Inner();
    TVRDLocalCursor* cursor = inner->DataSet->Cursor();
    // The leaf's own condition is the one filter it may have (taken off
    // once the lookups are chosen).
    if (cursor == nullptr || !cursor->HasIndex() || cursor->HasRange() || cursor->HasScanKeyFields() ||
        cursor->FilterExpression1 != nullptr || cursor->FilterCallback != nullptr ||
        (cursor->FilterExpression2 != nullptr && cursor->FilterExpression2 != inner->Condition.get()))
        return false;
    const auto* index = dynamic_cast<const TVRDIndexDef*>(cursor->IndexDefs.FindByObjectId(cursor->CurrentIndexId));
    const std::vector<int32_t>& innerColumns = inner == Left.get() ? LeftJoinColumns : RightJoinColumns;
    const std::vector<int32_t>& outerColumns = inner == Left.get() ? RightJoinColumns : LeftJoinColumns;
    if (index == nullptr || index->GetColumnCount() < static_cast<int32_t>(innerColumns.size())) return false;
    std::vector<int32_t> fields;
    bool integers = true;
    for (size_t k = 0; k < innerColumns.size(); ++k) {
        // The index's k-th column must be the inner member of pair k,
        // ascending and, for a text, with case, indexed whole.
        const int32_t fieldNo = inner->Field(Field(innerColumns[k]).SourceFieldNo).SourceFieldNo;
        const TVRDFieldDef* def = cursor->FieldDefs.GetFieldDef(fieldNo);
        const TVRDIndexColumn& column = *index->GetColumn(static_cast<int32_t>(k));
        if (def == nullptr || AnsiUpperCase(column.FieldName()) != AnsiUpperCase(def->Name())) return false;
        if (column.Descending || (column.CaseInsensitive && IsStringBaseType(def->BaseType))) return false;
        if (column.MaxIndexedSize > 0 && IsStringBaseType(def->BaseType) && column.MaxIndexedSize < def->Size)
            return false;
        int64_t low = 0, high = 0;
        integers = integers && IntegerRange(def->BaseType, low, high);
        fields.push_back(fieldNo);
    }
    seekFields_ = std::move(fields);
    seekOuterColumns_ = outerColumns;
    seekKey_.assign(static_cast<size_t>(cursor->KeyBufferSize), 0);
    seekKeyKept_ = false;
    // A unique index whose every column is joined holds at most one row per
    // key (a key with a null part is never looked up).
    singleRowRuns_ = (index->Unique || index->Primary) &&
                     index->GetColumnCount() == static_cast<int32_t>(innerColumns.size());
    // The outer keys convert to the inner integer types without change
    // (LookupCandidate), so the index's equality is the pairs' equality.
    equalSeek_ = singleRowRuns_ && integers;
    integerSeek_ = integers;
    return true;
}

bool TVRDAOJoin::SeekInner() {
    TVRDTable& table = *Inner()->DataSet;
    TVRDLocalCursor* cursor = table.Cursor();
    if (!seekCopiesPlanned_) {
        // Each integer key part's source is found once for the fill, at
        // its first seek, rather than again for every outer row.
        seekCopies_.assign(seekFields_.size(), TResultCopy{});
        seekCopyOps_.clear();
        for (size_t k = 0; k < seekFields_.size(); ++k) {
            seekCopies_[k].Column = seekOuterColumns_[k];
            seekCopies_[k].ResultFieldNo = seekFields_[k];
            if (integerSeek_) PlanColumnCopy(*cursor, seekCopies_[k], seekCopyOps_);
        }
        seekCopiesPlanned_ = true;
    }
    const bool planned = ResultCopiesHold(seekCopyOps_);
    // A planned copy writes its key part whole (its null mark and every
    // byte), and nothing else of the buffer changes between seeks: while
    // every part came that way the buffer needs no clearing, which would
    // cost more than the copies.
    if (!seekKeyKept_) cursor->InitKeyBuffer(seekKey_.data());
    seekKeyKept_ = true;
    // A null key part matches nothing.
    for (size_t k = 0; k < seekFields_.size(); ++k) {
        const TResultCopy& copy = seekCopies_[k];
        if (planned && copy.Source != nullptr && !(copy.Source->Bof() && copy.Source->Eof())) {
            const uint8_t* const record = copy.Source->GetActiveRecordBuffer();
            if (IsFieldNull(record, copy.FromFieldNo)) return false;
            SetFieldNull(seekKey_.data(), copy.ResultFieldNo, false);
            std::memcpy(seekKey_.data() + copy.ToOffset, record + copy.FromOffset, static_cast<size_t>(copy.Size));
            continue;
        }
        seekKeyKept_ = false;
        // An integer read from a table's record is copied from that record
        // into the key as the result table copies it, without a value made
        // and converted on the way.
        int32_t sourceFieldNo = -1;
        TVRDTable* source = integerSeek_ ? FindDataSetSource(seekOuterColumns_[k], sourceFieldNo) : nullptr;
        TVRDLocalCursor* from = source != nullptr ? source->Cursor() : nullptr;
        if (from != nullptr && !(source->Bof() && source->Eof())) {
            uint8_t* const record = source->GetActiveRecordBuffer();
            if (IsFieldNull(record, sourceFieldNo)) return false;
            uint8_t* const shown = cursor->CurrentBuffer;
            const TVRDScopeExit back([&] { cursor->CurrentBuffer = shown; });
            from->CurrentBuffer = record;
            cursor->CurrentBuffer = seekKey_.data();
            from->CopyFieldToCursor(sourceFieldNo, false, cursor, seekFields_[k]);
            continue;
        }
        GetFieldValue(seekValue_, seekOuterColumns_[k], false);
        if (seekValue_.IsNull()) return false;
        cursor->SetFieldValue(seekValue_, seekFields_[k], seekKey_.data(), true);
    }
    cursor->SearchKeyBuffer = seekKey_.data();
    cursor->SearchKeyFieldCount = static_cast<int32_t>(seekFields_.size());
    bool found = false;
    {
        const TVRDScopeExit forget([cursor] {
            cursor->SearchKeyBuffer = nullptr;
            cursor->SearchKeyFieldCount = 0;
        });
        // The first entry at or after the key starts the run of equal
        // keys, if there is one; the dataset shows it, read by the same
        // call of the table as the search.
        found = table.FindKeyAndShow(equalSeek_ ? kCmpEqual : kCmpGreaterOrEqual);
    }
    return found;
}

void TVRDAOJoin::StepLookup() {
    LeftNull = false;
    RightNull = false;
    const Pending pending = pending_;
    pending_ = Pending::None;
    if (pending == Pending::MoveInnerInRun) Inner()->Next();
    if (pending == Pending::MoveOuter) {
        Outer()->Next();
        phase_ = Phase::Outside;
    }
    while (true) {
        if (phase_ == Phase::Outside) {
            if (Outer()->Eof()) {
                JoinEof = true;
                return;
            }
            MatchCount = 0;
            runOpen_ = SeekInner();
            phase_ = Phase::Pairing;
        }
        if (runOpen_ && !Inner()->Eof() && (equalSeek_ || CompareJoinKeys() == 0)) {
            if (InnerRowQualifies() && OnConditionHolds()) {
                DeliverPair();
                // The run's only row: the next outer row comes next,
                // without reading the row after it.
                if (singleRowRuns_) pending_ = Pending::MoveOuter;
                return;
            }
            if (singleRowRuns_)
                runOpen_ = false;
            else
                Inner()->Next();
            continue;
        }
        if (MatchCount == 0 && DeliversLoneOuter()) {
            DeliverOuterAlone();
            pending_ = Pending::MoveOuter;
            return;
        }
        Outer()->Next();
        phase_ = Phase::Outside;
    }
}

// ---------------------------------------------------------------- hashing

bool TVRDAOJoin::ChooseHashing() {
    build_ = nullptr;
    probe_ = nullptr;
    if (JoinKind != JoinInner || !HasJoinFields || LeftJoinColumns.empty() ||
        LeftJoinColumns.size() != RightJoinColumns.size() || Left == nullptr || Right == nullptr)
        return false;
    for (size_t k = 0; k < LeftJoinColumns.size(); ++k)
        if (!IsIntegerType(Field(LeftJoinColumns[k]).DataType) || !IsIntegerType(Field(RightJoinColumns[k]).DataType))
            return false;
    // The kept table: a plain leaf without BLOB columns (its values are
    // copied), the smaller one when both sides are leaves.
    auto keepable = [](TVRDRelationalAO* input) {
        if (!IsPlainLeaf(input)) return false;
        for (const TVRDFieldLink& c : input->Fields)
            if (IsBlobBaseType(DataTypeToBaseType(c.DataType))) return false;
        return true;
    };
    // The other input is read once as it stands.
    auto readable = [](TVRDRelationalAO* input) {
        if (input->IsTableLeaf) return IsPlainLeaf(input);
        return input->GetKind() == TVRDAOKind::Join && !input->Materialised && !input->Distinct &&
               input->TopCount < 0 && input->FirstRow < 0;
    };
    TVRDRelationalAO* keep = nullptr;
    if (keepable(Right.get()) && readable(Left.get())) keep = Right.get();
    if (keepable(Left.get()) && readable(Right.get()) &&
        (keep == nullptr || Left->DataSet->RecordCount() < Right->DataSet->RecordCount()))
        keep = Left.get();
    if (keep == nullptr) return false;
    build_ = keep;
    probe_ = keep == Left.get() ? Right.get() : Left.get();
    buildColumns_ = keep == Left.get() ? LeftJoinColumns : RightJoinColumns;
    probeColumns_ = keep == Left.get() ? RightJoinColumns : LeftJoinColumns;
    for (TVRDRelationalAO* input : {Left.get(), Right.get()}) input->SetOrderBy("", "", "");
    if (!probe_->IsTableLeaf) probe_->StreamsRows = true;
    return true;
}

bool TVRDAOJoin::HashKey(const std::vector<int32_t>& columns, std::vector<int64_t>& key) {
    key.resize(columns.size());
    for (size_t k = 0; k < columns.size(); ++k) {
        GetFieldValue(hashValue_, columns[k], true);
        if (hashValue_.IsNull()) return false;
        // Every integer type as a LARGEINT: keys of different integer types
        // meet when their values are equal.
        key[k] = IntegerValueOf(hashValue_);
    }
    return true;
}

// The kept table read by a step of its dataset per row, each row's values
// copied, costs a record read under the table's locks, a chain of field
// reads and a value per column for every row. Where the table leaf can walk
// its records (TVRDAOTable::WalkRecords), the key comes from each record's
// bytes and the kept row is those bytes: pairing one copies them into the
// table's current record, from which the columns read as they read any row
// of the table, so nothing else in the tree learns of the walk.
bool TVRDAOJoin::BuildFromRecords() {
    auto* leaf = dynamic_cast<TVRDAOTable*>(build_);
    if (leaf == nullptr) return false;
    const TVRDLocalCursor* cursor = leaf->DataSet->Cursor();
    struct KeyField {
        int32_t field;
        int32_t offset;
        BaseType type;
    };
    std::vector<KeyField> keys;
    for (int32_t column : buildColumns_) {
        const TVRDFieldLink& c = Field(column);
        if (c.SourceAO != build_ || c.IsExpression) return false;
        const int32_t field = RecordFieldOfLeafColumn(*build_, c.SourceFieldNo);
        if (field < 0) return false;
        const TVRDFieldDef* def = cursor->FieldDefs.GetFieldDef(field);
        if (!IsIntegerBaseType(def->BaseType)) return false;
        keys.push_back({field, def->MemoryOffset, def->BaseType});
    }
    const size_t size = leaf->RecordBytes();
    std::vector<int64_t> key(keys.size());
    const bool read = leaf->WalkRecords([&](const uint8_t* record) {
        // A null key part never pairs.
        for (size_t k = 0; k < keys.size(); ++k) {
            if (IsFieldNull(record, keys[k].field)) return;
            key[k] = ReadStoredInteger(record + keys[k].offset, keys[k].type);
        }
        buildRecords_.insert(buildRecords_.end(), record, record + size);
        keyRows_.Add(key.data());
    });
    if (!read) {
        buildRecords_.clear();
        keyRows_.Reset(buildColumns_.size());
        return false;
    }
    buildRecordSize_ = size;
    buildByRecord_ = true;
    return true;
}

void TVRDAOJoin::BuildHashTable() {
    build_->HeldValues.clear();
    buildValues_.clear();
    keyRows_.Reset(buildColumns_.size());
    buildRecords_.clear();
    buildByRecord_ = false;
    // The table's own condition filters its cursor.
    build_->First();
    if (build_->Eof()) return;
    if (!BuildFromRecords()) {
        const size_t columns = static_cast<size_t>(build_->FieldCount());
        std::vector<int64_t> key;
        // A null key part never pairs.
        for (; !build_->Eof(); build_->Next()) {
            if (!HashKey(buildColumns_, key)) continue;
            for (size_t i = 0; i < columns; ++i)
                build_->GetFieldValue(buildValues_.emplace_back(), static_cast<int32_t>(i), true);
            keyRows_.Add(key.data());
        }
        build_->HeldValues.assign(columns, nullptr);
    }
    keyRows_.Link();
}

void TVRDAOJoin::PlaceKeptRow(uint32_t row) {
    if (buildByRecord_) {
        std::memcpy(build_->DataSet->GetActiveRecordBuffer(), &buildRecords_[size_t{row} * buildRecordSize_],
                    buildRecordSize_);
        return;
    }
    const size_t columns = build_->HeldValues.size();
    const size_t first = size_t{row} * columns;
    for (size_t i = 0; i < columns; ++i) build_->HeldValues[i] = &buildValues_[first + i];
}

void TVRDAOJoin::StepHash() {
    LeftNull = false;
    RightNull = false;
    // A join below streams its rows with its own condition still to test.
    TVRDExpression* probeCondition = probe_->IsTableLeaf ? nullptr : probe_->Condition.get();
    while (true) {
        if (pairing_) {
            while (matchRow_ != TVRDIntegerKeyRows::kNone) {
                const uint32_t kept = matchRow_;
                matchRow_ = keyRows_.Next(kept, probeKey_.data());
                PlaceKeptRow(kept);
                if (OnConditionHolds()) return;
            }
            pairing_ = false;
            probe_->Next();
        }
        if (probe_->Eof()) {
            JoinEof = true;
            return;
        }
        if ((probeCondition == nullptr || probeCondition->IsTrue()) && HashKey(probeColumns_, probeKey_)) {
            matchRow_ = keyRows_.Find(probeKey_.data());
            if (matchRow_ != TVRDIntegerKeyRows::kNone) {
                pairing_ = true;
                continue;
            }
        }
        probe_->Next();
    }
}

bool TVRDAOJoin::VisitRows(const std::function<void()>& row) {
    if (!hash_) return false;
    JoinEof = false;
    pairing_ = false;
    LeftNull = false;
    RightNull = false;
    BuildHashTable();
    if (!keyRows_.Empty()) {
        // A join below streams its rows with its own condition still to test.
        TVRDExpression* probeCondition = probe_->IsTableLeaf ? nullptr : probe_->Condition.get();
        auto pair = [&] {
            if (probeCondition != nullptr && !probeCondition->IsTrue()) return;
            if (!HashKey(probeColumns_, probeKey_)) return;
            for (uint32_t kept = keyRows_.Find(probeKey_.data()); kept != TVRDIntegerKeyRows::kNone;
                 kept = keyRows_.Next(kept, probeKey_.data())) {
                PlaceKeptRow(kept);
                if (OnConditionHolds()) row();
            }
        };
        if (!probe_->VisitRows(pair))
            for (probe_->First(); !probe_->Eof(); probe_->Next()) pair();
    }
    JoinEof = true;
    return true;
}

void TVRDAOJoin::InternalFirst() {
    if (hash_) {
        JoinEof = false;
        pairing_ = false;
        BuildHashTable();
        if (keyRows_.Empty()) {
            JoinEof = true;
            return;
        }
        probe_->First();
        StepHash();
        return;
    }
    // Lookups put the inner input on a row by a seek for each outer row:
    // reading its first row here would be a search and a read thrown away.
    if (!lookup_ || Outer() == Left.get()) Left->First();
    if (!lookup_ || Outer() == Right.get()) Right->First();
    JoinEof = false;
    phase_ = Phase::Outside;
    pending_ = Pending::None;
    RunStart.clear();
    runLength_ = -1;
    runPos_ = 0;
    runMatched_.clear();
    MatchCount = 0;
    runOpen_ = false;
    seekCopiesPlanned_ = false;
    seekKeyKept_ = false;
    if (lookup_)
        StepLookup();
    else
        Step();
}

void TVRDAOJoin::InternalNext() {
    if (JoinEof) return;
    if (hash_)
        StepHash();
    else if (lookup_)
        StepLookup();
    else
        Step();
}

bool TVRDAOJoin::InternalEof() {
    if (hash_) return JoinEof;
    return JoinEof || (Left->Eof() && Right->Eof());
}

}  // namespace vrd
