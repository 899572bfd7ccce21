#include "engine/core/expr/expr_query.h"

#include <cstring>
#include <limits>
#include <optional>

#include "engine/core/base/exception.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/sqltext/lexer.h"
#include "engine/core/table/cursor.h"
#include "platform/rtl/errors.h"

namespace vrd {

namespace {

using B = vrd::BaseType;

bool IsIntegerBase(B type) { return type >= B::ShortInt && type <= B::Cardinal; }

// sum += value for a LARGEINT sum and an INTEGER or LARGEINT value, both not
// null, in place; false for any other pair, which TVRDVariant::Add takes.
// The same result and the same overflow error as Add gives them.
bool AddWholeNumber(TVRDVariant& sum, const TVRDVariant& value) {
    if (sum.BaseType() != B::LargeInt || sum.Size() != 8 || sum.DataReferenced() || sum.IsNull() || value.IsNull())
        return false;
    int64_t addend;
    if (value.BaseType() == B::Integer && value.Size() == 4) {
        int32_t v;
        std::memcpy(&v, value.Data(), sizeof v);
        addend = v;
    } else if (value.BaseType() == B::LargeInt && value.Size() == 8) {
        std::memcpy(&addend, value.Data(), sizeof addend);
    } else {
        return false;
    }
    int64_t total;
    std::memcpy(&total, sum.Data(), sizeof total);
    if (__builtin_add_overflow(total, addend, &total)) throw rtl::EIntOverflow();
    std::memcpy(sum.Data(), &total, sizeof total);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- aggregates

TVRDExprNodeAggregated::TVRDExprNodeAggregated(uint8_t op, TVRDExprNodePtr argument, bool distinct)
    : TVRDExprNode(op), Distinct(distinct ? 1 : 0) {
    if (argument) AddOperand(std::move(argument));
}

void TVRDExprNodeAggregated::InitAggregate() {
    RowCount = 0;
    // An empty group's null carries the aggregate's type where the bound
    // argument tells it.
    if (Value.BaseType() == B::None) {
        try {
            Value.Clear(DataTypeToBaseType(GetDataType()));
        } catch (const EVRDException&) {
        }
    }
    Value.SetNull();
    Sum.SetNull();
    seen_.clear();
}

bool TVRDExprNodeAggregated::SeenBefore(const TVRDVariant& value) {
    auto copy = std::make_unique<TVRDVariant>();
    copy->Assign(value, true);
    return !seen_.insert(std::move(copy)).second;
}

void TVRDExprNodeAggregated::Accumulate() {
    if (OperandCount() > 0) work_.Assign(Operand(0)->GetValue(), true);
    AccumulateInput();
}

void TVRDExprNodeAggregated::AccumulateInput() {
    switch (Operator) {
        case kOpAggSum:
            if (work_.IsNull()) return;
            if (!work_.IsNumeric()) throw EVRDException(30132, "Not numeric argument in numeric operator '%s'", {"SUM"});
            if (Distinct != 0 && SeenBefore(work_)) return;
            if (Value.IsNull()) {
                Value.Assign(work_, true);
                // Integer sums run in LARGEINT, the type SUM declares for
                // them, so that no group of INTEGER values overflows early.
                if (IsIntegerBase(Value.BaseType())) Value.ConvertTo(B::LargeInt);
            } else if (!AddWholeNumber(Value, work_)) {
                Value.Add(work_);
            }
            return;
        case kOpAggAvg:
            if (work_.IsNull()) return;
            if (!work_.IsNumeric()) throw EVRDException(30133, "Not numeric argument in numeric operator '%s'", {"AVG"});
            if (Distinct != 0 && SeenBefore(work_)) return;
            if (Sum.IsNull()) {
                Sum.Assign(work_, true);
                if (Sum.BaseType() != B::Float) Sum.ConvertTo(B::Float);
            } else {
                Sum.Add(work_);
            }
            ++RowCount;
            return;
        case kOpAggMin:
        case kOpAggMax: {
            if (Value.IsNull()) {
                Value.Assign(work_, true);
                return;
            }
            if (work_.IsNull()) return;
            const uint8_t c = work_.Compare(Value, true, true, false);
            if (c == (Operator == kOpAggMin ? 1 : 2)) Value.Assign(work_, true);
            return;
        }
        case kOpAggCount:
            if (work_.IsNull()) return;
            if (Distinct != 0 && SeenBefore(work_)) return;
            ++RowCount;
            return;
        case kOpAggCountAll: ++RowCount; return;
        default: throw EVRDException(30134, "Unknown operator: '%s'", {OperatorName(Operator)});
    }
}

void TVRDExprNodeAggregated::SetAggregateCount(int64_t count) {
    if (count < 0 || count > std::numeric_limits<int32_t>::max()) throw rtl::EIntOverflow();
    RowCount = static_cast<int32_t>(count);
}

TVRDVariant& TVRDExprNodeAggregated::GetValue() {
    switch (Operator) {
        case kOpAggAvg:
            if (Sum.IsNull()) {
                if (Value.BaseType() != B::Float) Value.Clear(B::Float);
                Value.SetNull();
            } else {
                Value.Assign(Sum, true);
                TVRDVariant count;
                SetFloat(count, static_cast<double>(RowCount));
                Value.Divide(count);
            }
            return Value;
        case kOpAggCount:
        case kOpAggCountAll: SetInteger(Value, RowCount); return Value;
        default: return Value;
    }
}

DataType TVRDExprNodeAggregated::GetDataType() {
    switch (Operator) {
        case kOpAggCount:
        case kOpAggCountAll: return DataType::Integer;
        case kOpAggAvg: return DataType::Float;
        default: break;
    }
    if (OperandCount() == 0) return DataType::None;
    const DataType argument = Operand(0)->GetDataType();
    if (Operator != kOpAggSum) return argument;
    switch (argument) {
        case DataType::Single:
        case DataType::Float:
        case DataType::Extended:
        case DataType::Currency: return argument;
        default: return DataType::LargeInt;
    }
}

int32_t TVRDExprNodeAggregated::GetDataSize() {
    if ((Operator == kOpAggMin || Operator == kOpAggMax) && OperandCount() > 0) return Operand(0)->GetDataSize();
    return TVRDExprNode::GetDataSize();
}

bool TVRDExprNodeAggregated::CanBindTo(TVRDAO* ao, TVRDAO* outerAO, bool lookupFlag, TVRDCursor* cursor) {
    if (ao == nullptr || ao->GetKind() != TVRDAOKind::GroupBy) return false;
    return TVRDExprNode::CanBindTo(ao, outerAO, lookupFlag, cursor);
}

TVRDExprNodePtr TVRDExprNodeAggregated::Clone() const {
    auto copy = std::make_unique<TVRDExprNodeAggregated>(Operator, nullptr, Distinct != 0);
    CopyBaseInto(*copy);
    copy->RowCount = RowCount;
    copy->Sum.Assign(Sum, true);
    return copy;
}

// ---------------------------------------------------------------- subqueries

TVRDExprNodeSubquery::TVRDExprNodeSubquery(bool oneFieldCheck, TVRDLexer& lexer, TVRDBaseQuery* query,
                                           bool oneRowCheck)
    : TVRDExprNode(kOpNone),
      OneFieldCheck(oneFieldCheck ? 1 : 0),
      OneRowCheck(oneRowCheck ? 1 : 0),
      Query(query),
      Lexer(&lexer),
      CommandNo(lexer.CurrentCommandNo()),
      TokenNo(lexer.GetCurrentTokenNo()) {
    // A statement parsed again makes this node again: what the first node
    // here learnt holds for it too.
    TSubqueryFacts& facts = lexer.SubqueryFacts(CommandNo, TokenNo);
    if (facts.EndTokenNo >= 0) {
        lexer.SetCurrentTokenNo(facts.EndTokenNo);
        Correlated = facts.Correlated ? 1 : 0;
        return;
    }
    // Parsed once to find where the statement ends; it is parsed again
    // whenever it runs.
    CreateSQLUnion(lexer, query).reset();
    const int32_t end = lexer.GetCurrentTokenNo();
    // A statement that cannot plan here (an operator the SQL layer does not
    // have, a table it cannot open while the text is only being parsed) is
    // taken as correlated: run at every evaluation, which is right for any
    // subquery, and a real failure is then reported by the run. The outer
    // query is not known here, so a qualified name that only the subquery's
    // own aliased table would take (its second pass) makes it correlated too.
    try {
        const TVRDOuterScope notKnownYet(nullptr);
        Correlated = CanBindTo(nullptr, nullptr, false, nullptr) ? 0 : 1;
    } catch (const EVRDException&) {
        Correlated = 1;
    }
    // The binding test above parsed the levels inside this one, which
    // learnt their own facts; the map may have grown since.
    TSubqueryFacts& learnt = lexer.SubqueryFacts(CommandNo, TokenNo);
    learnt.EndTokenNo = end;
    learnt.Correlated = Correlated != 0;
    const TSQLCommand& command = lexer.Command(CommandNo);
    for (int32_t k = TokenNo; k < end && k < command.TokenCount(); ++k)
        if (command.Tokens[static_cast<size_t>(k)].TokenType == tktParameter) learnt.HasParameters = true;
}

TVRDExprNodeSubquery::~TVRDExprNodeSubquery() = default;

template <typename Action>
auto TVRDExprNodeSubquery::WithOperatorTree(TVRDAO* outerAO, Action action) {
    // Every statement is parsed from the subquery's own tokens; the lexer
    // is left where it stood, with the subquery command's position too.
    struct LexerPosition {
        TVRDLexer& lexer;
        int32_t command;
        int32_t token;
        int32_t subqueryCommand;
        int32_t subqueryToken;
        ~LexerPosition() {
            if (lexer.SetCurrentCommandNo(subqueryCommand)) lexer.SetCurrentTokenNo(subqueryToken);
            if (lexer.SetCurrentCommandNo(command)) lexer.SetCurrentTokenNo(token);
        }
    } keep{*Lexer, Lexer->CurrentCommandNo(), Lexer->GetCurrentTokenNo(), CommandNo,
           CommandNo >= 0 && CommandNo < Lexer->CommandCount() ? Lexer->Command(CommandNo).CurrentTokenNo : 0};
    Lexer->SetCurrentCommandNo(CommandNo);
    Lexer->SetCurrentTokenNo(TokenNo);
    std::unique_ptr<TVRDBaseSQLUnion> statement = CreateSQLUnion(*Lexer, Query);
    TVRDAO* tree = statement->BuildOperatorTree(outerAO);
    return action(*statement, tree);
}

template <typename Action>
void TVRDExprNodeSubquery::RunAnd(Action action) {
    uint8_t* const savedBuffer = OuterCursor != nullptr ? OuterCursor->CurrentBuffer : nullptr;
    bool failed = true;
    struct After {
        TVRDExprNodeSubquery& node;
        uint8_t* savedBuffer;
        bool& failed;
        ~After() {
            if (node.OuterCursor != nullptr) node.OuterCursor->CurrentBuffer = savedBuffer;
            // A correlated result serves one evaluation; an uncorrelated one
            // whose run or checks failed is not kept either.
            if (node.Correlated != 0 || failed) node.Statement.reset();
        }
    } after{*this, savedBuffer, failed};
    const bool fresh = Correlated != 0 || !Statement;
    if (fresh) {
        Statement.reset();
        LastResultValid = 0;
        {
            struct LexerPosition {
                TVRDLexer& lexer;
                int32_t command;
                int32_t token;
                ~LexerPosition() {
                    if (lexer.SetCurrentCommandNo(command)) lexer.SetCurrentTokenNo(token);
                }
            } keep{*Lexer, Lexer->CurrentCommandNo(), Lexer->GetCurrentTokenNo()};
            Lexer->SetCurrentCommandNo(CommandNo);
            Lexer->SetCurrentTokenNo(TokenNo);
            Statement = CreateSQLUnion(*Lexer, Query);
        }
        if (OuterCursor != nullptr && OuterRecordBuffer != nullptr) OuterCursor->CurrentBuffer = OuterRecordBuffer;
        TVRDAO* const scope = OuterAO != nullptr ? OuterAO : CursorScope;
        std::optional<TVRDOuterScope> outer;
        if (scope != nullptr) outer.emplace(scope, OuterCursor);
        Statement->Run(Query, OuterCursor, OuterAO);
    }
    TVRDBaseResultSet* result = Statement->GetResultSet();
    if (result == nullptr) throw EVRDException(kErrSqlServiceMissing, {"query result"});
    if (fresh) {
        if (OneFieldCheck != 0 && result->GetFieldCount() != 1) {
            throw EVRDException(20246, "Subquery must have only one result field, but subquery's FieldCount=%d",
                                {result->GetFieldCount()});
        }
        if (OneRowCheck != 0) {
            result->First();
            if (result->Eof()) throw EVRDException(20249, "Subquery must have one row, but it contains 0 rows");
            result->Next();
            if (!result->Eof()) throw EVRDException(20247, "Subquery must have only one row");
        }
    }
    action(*result);
    failed = false;
}

TVRDVariant& TVRDExprNodeSubquery::GetValue() {
    RunAnd([this](TVRDBaseResultSet& result) {
        result.First();
        if (result.Eof())
            ScalarValue.SetNull();
        else
            result.GetFieldValue(ScalarValue, 0);
    });
    return ScalarValue;
}

void TVRDExprNodeSubquery::EvaluateRow() {
    RowFound = false;
    RunAnd([this](TVRDBaseResultSet& result) {
        const int32_t count = result.GetFieldCount();
        RowValues.resize(static_cast<size_t>(std::max(count, 0)));
        for (auto& v : RowValues)
            if (!v) v = std::make_unique<TVRDVariant>();
        result.First();
        RowFound = !result.Eof();
        for (int32_t i = 0; i < count; ++i) {
            TVRDVariant& v = *RowValues[static_cast<size_t>(i)];
            if (result.Eof())
                v.SetNull();
            else
                result.GetFieldValue(v, i);
        }
    });
}

TVRDVariant* TVRDExprNodeSubquery::GetRowValue(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= RowValues.size()) return nullptr;
    return RowValues[static_cast<size_t>(index)].get();
}

bool TVRDExprNodeSubquery::HasRows() {
    bool any = false;
    RunAnd([&](TVRDBaseResultSet& result) { any = result.GetRecordCount() > 0; });
    return any;
}

bool TVRDExprNodeSubquery::Contains(const TVRDVariant& value) {
    bool found = false;
    RunAnd([&](TVRDBaseResultSet& result) {
        if (Correlated == 0 && LastResultValid != 0 && value.Compare(LastSearchValue, false, false, false) == 0) {
            found = LastResult != 0;
            return;
        }
        found = result.Locate(result.GetFieldName(0), value);
        if (Correlated == 0) {
            LastSearchValue.Assign(value, true);
            LastResult = found ? 1 : 0;
            LastResultValid = 1;
        }
    });
    return found;
}

bool TVRDExprNodeSubquery::CompareQuantified(uint8_t op, uint8_t kind, const TVRDVariant& value) {
    // value op column, asked as column op' value.
    auto mirrored = [](uint8_t o) -> uint8_t {
        switch (o) {
            case kOpGreater: return kOpLess;
            case kOpLess: return kOpGreater;
            case kOpGreaterOrEqual: return kOpLessOrEqual;
            case kOpLessOrEqual: return kOpGreaterOrEqual;
            default: return o;
        }
    };
    auto negated = [](uint8_t o) -> uint8_t {
        switch (o) {
            case kOpEqual: return kOpNotEqual;
            case kOpNotEqual: return kOpEqual;
            case kOpGreater: return kOpLessOrEqual;
            case kOpLess: return kOpGreaterOrEqual;
            case kOpGreaterOrEqual: return kOpLess;
            case kOpLessOrEqual: return kOpGreater;
            default: return o;
        }
    };
    const bool all = kind == 1;
    uint8_t asked = mirrored(op);
    if (all) asked = negated(asked);
    bool answer = false;
    RunAnd([&](TVRDBaseResultSet& result) {
        result.First();
        if (result.Eof()) {
            answer = false;
            return;
        }
        const bool found = result.FindFirstByCondition(result.GetFieldName(0), asked, value);
        answer = all ? !found : found;
    });
    return answer;
}

void TVRDExprNodeSubquery::AssignAO(TVRDAO* ao, TVRDAO*, TVRDCursor*) { OuterAO = ao; }

void TVRDExprNodeSubquery::AssignCursor(TVRDCursor* cursor, TVRDAO*, TVRDCursor*) {
    OuterCursor = cursor;
    AssignRecordBuffer(cursor != nullptr ? cursor->CurrentBuffer : nullptr, false);
}

void TVRDExprNodeSubquery::AssignRecordBuffer(uint8_t* recordBuffer, bool) { OuterRecordBuffer = recordBuffer; }

// The type and size of an uncorrelated subquery's column come from its own
// sources alone: learnt once, unless a parameter's value takes part. A
// correlated one may bind an outer column of the scope it is asked in.
bool TVRDExprNodeSubquery::KeepsTypeFacts() {
    if (Correlated != 0) return false;
    const TSubqueryFacts& facts = Lexer->SubqueryFacts(CommandNo, TokenNo);
    return facts.EndTokenNo >= 0 && !facts.HasParameters;
}

DataType TVRDExprNodeSubquery::GetDataType() {
    TSubqueryFacts* facts = KeepsTypeFacts() ? &Lexer->SubqueryFacts(CommandNo, TokenNo) : nullptr;
    if (facts != nullptr && facts->TypeKnown) return facts->Type;
    const DataType type = WithOperatorTree(nullptr, [](TVRDBaseSQLUnion&, TVRDAO* tree) {
        return tree->GetFieldDataType(tree->GetVisibleFieldNo(0));
    });
    if (KeepsTypeFacts()) {
        facts = &Lexer->SubqueryFacts(CommandNo, TokenNo);
        facts->Type = type;
        facts->TypeKnown = true;
    }
    return type;
}

int32_t TVRDExprNodeSubquery::GetDataSize() {
    TSubqueryFacts* facts = KeepsTypeFacts() ? &Lexer->SubqueryFacts(CommandNo, TokenNo) : nullptr;
    if (facts != nullptr && facts->SizeKnown) return facts->Size;
    const int32_t size = WithOperatorTree(
        nullptr, [](TVRDBaseSQLUnion&, TVRDAO* tree) { return tree->GetFieldSize(tree->GetVisibleFieldNo(0)); });
    if (KeepsTypeFacts()) {
        facts = &Lexer->SubqueryFacts(CommandNo, TokenNo);
        facts->Size = size;
        facts->SizeKnown = true;
    }
    return size;
}

bool TVRDExprNodeSubquery::CanBindTo(TVRDAO* ao, TVRDAO*, bool, TVRDCursor*) {
    // A subquery that binds with no outer query at all binds under any:
    // its names find their columns inside it first.
    if (Correlated == 0 && Lexer->SubqueryFacts(CommandNo, TokenNo).EndTokenNo >= 0) {
        if (ao != nullptr) CursorScope = ao;
        return true;
    }
    // A subquery inside this one may name ao's columns too.
    std::optional<TVRDOuterScope> outer;
    if (ao != nullptr) outer.emplace(ao);
    const bool placed =
        WithOperatorTree(ao, [](TVRDBaseSQLUnion& statement, TVRDAO*) { return statement.AllConditionsPlaced(); });
    // A condition goes to the operator that last answered yes.
    if (placed && ao != nullptr) CursorScope = ao;
    return placed;
}

void TVRDExprNodeSubquery::ResetForExecution() {
    Statement.reset();
    LastResultValid = 0;
}

TVRDExprNodePtr TVRDExprNodeSubquery::Clone() const {
    auto copy = std::unique_ptr<TVRDExprNodeSubquery>(new TVRDExprNodeSubquery());
    CopyBaseInto(*copy);
    copy->OneFieldCheck = OneFieldCheck;
    copy->OneRowCheck = OneRowCheck;
    copy->Query = Query;
    copy->Lexer = Lexer;
    copy->OuterAO = OuterAO;
    copy->OuterCursor = OuterCursor;
    copy->OuterRecordBuffer = OuterRecordBuffer;
    copy->CommandNo = CommandNo;
    copy->TokenNo = TokenNo;
    copy->Correlated = Correlated;
    return copy;
}

}  // namespace vrd
