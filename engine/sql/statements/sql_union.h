#pragma once
// TVRDSQLUnion: a query as the processor runs it and as a subquery or a
// derived table holds it: SELECTs combined by set operations, with an
// optional ORDER BY over the whole.
//
//   query       := term {(UNION | EXCEPT | MINUS) options term}
//   term        := primary {INTERSECT options primary}
//   options     := [ALL] [CORRESPONDING [BY "(" names [")"]]]
//   primary     := "(" query [")"] | SELECT ...
//   (then)         [ORDER BY entry {, entry}]
//
// INTERSECT binds tighter than UNION and EXCEPT; operators of one level
// group to the left. An ORDER BY written after the last SELECT of a set
// operation is read by that SELECT and then moved to the whole query, so it
// sorts the combined rows. A set operation refuses a SELECT with INTO
// (20272); a single SELECT's INTO target becomes the query's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/expr/sql_services.h"
#include "engine/sql/statements/sql_cursor_command.h"
#include "engine/sql/statements/sql_select.h"

namespace vrd {

enum class TVRDQueryExprKind : uint8_t { Select = 0, Union = 1, Except = 2, Intersect = 3 };

// A node of the query tree: one SELECT, or a set operation of two nodes.
struct TVRDQueryExprNode {
    TVRDQueryExprKind Kind = TVRDQueryExprKind::Select;
    std::unique_ptr<TVRDQueryExprNode> Left;
    std::unique_ptr<TVRDQueryExprNode> Right;
    bool All = false;  // duplicate rows stay
    bool Corresponding = false;
    std::vector<std::string> CorrespondingColumns;  // CORRESPONDING BY (...); empty: none
    std::unique_ptr<TVRDSQLSelect> Select;          // Kind Select
};

class TVRDSQLUnion : public TVRDSQLCursorCommand, public TVRDBaseSQLUnion {
public:
    TVRDSQLUnion(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query);
    ~TVRDSQLUnion() override;

    std::unique_ptr<TVRDQueryExprNode> Root;

    void Parse() override;
    // Every SELECT of the tree can be live.
    bool CanBeLive() override;
    // A single SELECT's tree, or a set operation over both operands' trees;
    // the query's ORDER BY applied to the root.
    std::unique_ptr<TVRDRelationalAO> BuildAO(TVRDBaseQuery* query, bool requestLive, TVRDAO* outerAO,
                                              TVRDCursor* outerCursor, bool allowRemainder) override;
    void BeginExecution() override;

    // ---- as a subquery of an expression
    TVRDAO* BuildOperatorTree(TVRDAO* outerAO) override;
    bool AllConditionsPlaced() override;
    void Run(TVRDBaseQuery* query, TVRDCursor* outerCursor, TVRDAO* outerAO) override;
    TVRDBaseResultSet* GetResultSet() override;

protected:
    // A query of one SELECT: that SELECT's lookup parameters.
    const std::vector<TVRDParameterConstant>* LookupParameters() override;

private:
    std::unique_ptr<TVRDQueryExprNode> ParseQueryExpression();
    std::unique_ptr<TVRDQueryExprNode> ParseTerm();
    std::unique_ptr<TVRDQueryExprNode> ParsePrimary();
    // A set operation of kind over left, from its keyword: its options,
    // then its right operand (a term, or with term false a primary).
    std::unique_ptr<TVRDQueryExprNode> ParseSetOperation(TVRDQueryExprKind kind,
                                                         std::unique_ptr<TVRDQueryExprNode> left, bool term);
    std::unique_ptr<TVRDRelationalAO> BuildNode(TVRDQueryExprNode& node, bool requestLive, TVRDAO* outerAO,
                                                TVRDCursor* outerCursor, bool allowRemainder);

    // The rows of the last run, as a subquery reads them.
    std::unique_ptr<TVRDBaseResultSet> resultSet_;
};

// The statement factory of subqueries: a TVRDSQLUnion parsed from the
// lexer's current token (SELECT), leaving the lexer after it. The engine's
// start-up registers it (RegisterSQLUnionFactory).
std::unique_ptr<TVRDBaseSQLUnion> MakeSQLUnion(TVRDLexer& lexer, TVRDBaseQuery* query);

}  // namespace vrd
