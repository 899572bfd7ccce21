#pragma once
// The two node classes that reach beyond one row: aggregates (evaluated per
// group by a grouping operator) and subqueries (a SELECT run by the SQL
// layer). The parser builds both; their evaluation is not built yet and
// raises "Not implemented yet" (30058).

#include <cstdint>

#include "engine/core/expr/expr_node.h"

namespace vrd {

class TVRDBaseQuery;
class TVRDLexer;

// Operator codes 34..39: SUM, AVG, MIN, MAX, COUNT, COUNT(*).
class TVRDExprNodeAggregated : public TVRDExprNode {
public:
    TVRDExprNodeAggregated(uint8_t op, TVRDExprNodePtr argument, bool distinct);

    // Recorded as written.
    uint8_t Distinct = 0;
    int32_t RowCount = 0;

    TVRDVariant& GetValue() override;
    bool IsAggregated() override { return true; }
    bool IsCountAll() override { return Operator == kOpAggCountAll; }
    TVRDExprNodePtr Clone() const override;
};

// A SELECT inside an expression. The node remembers where the SELECT stands
// in the statement's tokens; when it is made, the SQL layer parses the
// statement once (through the registered statement factory, 30901 without
// one), which moves the lexer past it.
class TVRDExprNodeSubquery : public TVRDExprNode {
public:
    // Creates the node at the lexer's current token (the SELECT).
    TVRDExprNodeSubquery(bool oneFieldCheck, TVRDLexer& lexer, TVRDBaseQuery* query, bool oneRowCheck);

    uint8_t OneFieldCheck = 0;
    uint8_t OneRowCheck = 0;
    TVRDBaseQuery* Query = nullptr;
    TVRDLexer* Lexer = nullptr;
    int32_t CommandNo = 0;
    int32_t TokenNo = 0;

    TVRDVariant& GetValue() override;
    // EXISTS, IN and ANY / ALL ask the subquery's rows.
    bool HasRows();
    bool Contains(const TVRDVariant& value);
    bool CompareQuantified(uint8_t op, uint8_t kind, const TVRDVariant& value);
    DataType GetDataType() override;
    TVRDExprNodePtr Clone() const override;

private:
    TVRDExprNodeSubquery() : TVRDExprNode(kOpNone) {}
};

}  // namespace vrd
