/*
 * Parses a query into a tree by recursive descent, with one method per precedence level. Each
 * method starts on the first token of its part and returns with the token after it current, which
 * the caller's loop then tests for another operator. Finished operands move into the node above
 * them, so Root ends up owning the whole tree. Parse then settles which sort order and INTO target
 * belong to the query itself.
 */
#include "engine/sql/statements/sql_union.h"

#include "engine/core/base/exception.h"

namespace vrd {

namespace {

bool AnySelectHasInto(const TVRDQueryExprNode& node) {
    if (node.Kind == TVRDQueryExprKind::Select) return !node.Select->IntoTableName.empty();
    return AnySelectHasInto(*node.Left) || AnySelectHasInto(*node.Right);
}

// Follows the right operands down: for A UNION B INTERSECT C that is C, the SELECT written last.
// The loop relies on every set operation having a right operand.
TVRDSQLSelect& LastSelect(TVRDQueryExprNode& node) {
    TVRDQueryExprNode* n = &node;
    while (n->Kind != TVRDQueryExprKind::Select) n = n->Right.get();
    return *n->Select;
}

}  // namespace

TVRDSQLUnion::TVRDSQLUnion(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query)
    : TVRDSQLCursorCommand(key, lexer, query) {}

TVRDSQLUnion::~TVRDSQLUnion() = default;

void TVRDSQLUnion::Parse() {
    Root = ParseQueryExpression();
    const bool ordered = ParseOrderBy();
    // A lone SELECT keeps its own sort order; only its INTO target is copied up.
    if (Root->Kind == TVRDQueryExprKind::Select) {
        const TVRDSQLSelect& select = *Root->Select;
        IntoTableName = select.IntoTableName;
        IntoDatabaseName = select.IntoDatabaseName;
        InMemory = select.InMemory;
        IntoImmediate = select.IntoImmediate;
        return;
    }
    // The last SELECT read the ORDER BY that follows it: it sorts the whole
    // query. (Left with a SELECT inside a set operation it would sort only
    // that operand's rows, which the operation then reorders.)
    if (!ordered) SortSpecs = std::move(LastSelect(*Root).SortSpecs);
    // Checked on the finished tree, so a SELECT nested in parentheses is found too.
    if (AnySelectHasInto(*Root)) {
        throw EVRDException(20272,
                            "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... "
                            "union select ...) instead");
    }
}

std::unique_ptr<TVRDQueryExprNode> TVRDSQLUnion::ParseQueryExpression() {
    std::unique_ptr<TVRDQueryExprNode> node = ParseTerm();
    // The tree so far becomes the left operand of the next operator: A UNION B EXCEPT C gives
    // Except(Union(A, B), C).
    for (;;) {
        if (IsWord(sqlword::kUnion)) {
            node = ParseSetOperation(TVRDQueryExprKind::Union, std::move(node), true);
        } else if (IsWord(sqlword::kExcept) || IsWord(sqlword::kMinus)) {
            node = ParseSetOperation(TVRDQueryExprKind::Except, std::move(node), true);
        } else {
            return node;
        }
    }
}

std::unique_ptr<TVRDQueryExprNode> TVRDSQLUnion::ParseTerm() {
    std::unique_ptr<TVRDQueryExprNode> node = ParsePrimary();
    while (IsWord(sqlword::kIntersect)) node = ParseSetOperation(TVRDQueryExprKind::Intersect, std::move(node), false);
    return node;
}

std::unique_ptr<TVRDQueryExprNode> TVRDSQLUnion::ParseSetOperation(TVRDQueryExprKind kind,
                                                                   std::unique_ptr<TVRDQueryExprNode> left,
                                                                   bool term) {
    auto node = std::make_unique<TVRDQueryExprNode>();
    node->Kind = kind;
    node->Left = std::move(left);
    NextToken();
    if (IsWord(sqlword::kAll)) {
        node->All = true;
        NextToken();
    }
    if (IsWord(sqlword::kCorresponding)) {
        node->Corresponding = true;
        NextToken();
        if (IsWord(sqlword::kBy)) {
            NextToken();
            if (Token.TokenType != tktLeftParenthesis) RaiseExpected(30193, "(", Token);
            NextToken();
            ParseNameList(node->CorrespondingColumns);
            if (Token.TokenType == tktRightParenthesis) NextToken();
        }
    }
    // A primary stops before a further INTERSECT, leaving it to the loop in ParseTerm, which
    // groups it to the left.
    node->Right = term ? ParseTerm() : ParsePrimary();
    return node;
}

std::unique_ptr<TVRDQueryExprNode> TVRDSQLUnion::ParsePrimary() {
    TVRDParseNesting nesting(Token);
    if (Token.TokenType == tktLeftParenthesis) {
        NextToken();
        std::unique_ptr<TVRDQueryExprNode> node = ParseQueryExpression();
        if (Token.TokenType == tktRightParenthesis) NextToken();
        // Parentheses add no node: (A UNION B) INTERSECT C simply gets the Union as its left
        // operand.
        return node;
    }
    if (!IsWord(sqlword::kSelect)) RaiseExpected(30194, "SELECT", Token);
    auto node = std::make_unique<TVRDQueryExprNode>();
    node->Select = TVRDSQLCommand::Create<TVRDSQLSelect>(*Lexer, Query);
    // The SELECT was read through the shared lexer, so this command's Token must be refreshed
    // before the callers test it for an operator.
    CurrentToken();
    return node;
}

std::unique_ptr<TVRDBaseSQLUnion> MakeSQLUnion(TVRDLexer& lexer, TVRDBaseQuery* query) {
    return TVRDSQLCommand::Create<TVRDSQLUnion>(lexer, query);
}

}  // namespace vrd
