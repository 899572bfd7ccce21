#include "engine/core/expr/expr_query.h"

#include "engine/core/base/exception.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/sqltext/lexer.h"

namespace vrd {

namespace {

[[noreturn]] void NotBuilt() { throw EVRDException(30058, "Not implemented yet"); }

}  // namespace

// ---------------------------------------------------------------- aggregates

TVRDExprNodeAggregated::TVRDExprNodeAggregated(uint8_t op, TVRDExprNodePtr argument, bool distinct)
    : TVRDExprNode(op), Distinct(distinct ? 1 : 0) {
    if (argument) AddOperand(std::move(argument));
}

TVRDVariant& TVRDExprNodeAggregated::GetValue() { NotBuilt(); }

TVRDExprNodePtr TVRDExprNodeAggregated::Clone() const {
    auto copy = std::make_unique<TVRDExprNodeAggregated>(Operator, nullptr, Distinct != 0);
    CopyBaseInto(*copy);
    copy->RowCount = RowCount;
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
    // Parsed once to find where the statement ends; it is parsed again
    // whenever it runs.
    CreateSQLUnion(lexer, query).reset();
}

TVRDVariant& TVRDExprNodeSubquery::GetValue() { NotBuilt(); }
bool TVRDExprNodeSubquery::HasRows() { NotBuilt(); }
bool TVRDExprNodeSubquery::Contains(const TVRDVariant&) { NotBuilt(); }
bool TVRDExprNodeSubquery::CompareQuantified(uint8_t, uint8_t, const TVRDVariant&) { NotBuilt(); }
DataType TVRDExprNodeSubquery::GetDataType() { NotBuilt(); }

TVRDExprNodePtr TVRDExprNodeSubquery::Clone() const {
    auto copy = std::unique_ptr<TVRDExprNodeSubquery>(new TVRDExprNodeSubquery());
    CopyBaseInto(*copy);
    copy->OneFieldCheck = OneFieldCheck;
    copy->OneRowCheck = OneRowCheck;
    copy->Query = Query;
    copy->Lexer = Lexer;
    copy->CommandNo = CommandNo;
    copy->TokenNo = TokenNo;
    return copy;
}

}  // namespace vrd
