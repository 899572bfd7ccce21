// The join operator: its columns and join-column pairs, and the merge (or
// nested loops) that produces its rows.

#include "engine/sql/operators/join_ao.h"

#include <cstdint>
#include <string>
#include <utility>

#include "engine/core/base/exception.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/select_list.h"
#include "engine/sql/dataset/table.h"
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
    TVRDRelationalAO::Open(isTop, outerCursor, outerAO);
}

void TVRDAOJoin::AfterInputsOpened() {
    if (JoinKind != JoinInner && JoinKind != JoinFull) return;
    if (Left == nullptr || Right == nullptr) return;
    // The columns keep their numbers and sources; only the sides change.
    if (Right->RecordCount() < Left->RecordCount()) {
        std::swap(Left, Right);
        std::swap(LeftJoinColumns, RightJoinColumns);
    }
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
                        ++MatchCount;
                        LeftNull = false;
                        RightNull = false;
                        pending_ = Pending::MoveInnerInRun;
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

void TVRDAOJoin::InternalFirst() {
    Left->First();
    Right->First();
    JoinEof = false;
    phase_ = Phase::Outside;
    pending_ = Pending::None;
    RunStart.clear();
    runLength_ = -1;
    runPos_ = 0;
    runMatched_.clear();
    MatchCount = 0;
    Step();
}

void TVRDAOJoin::InternalNext() {
    if (JoinEof) return;
    Step();
}

bool TVRDAOJoin::InternalEof() {
    return JoinEof || (Left->Eof() && Right->Eof());
}

}  // namespace vrd
