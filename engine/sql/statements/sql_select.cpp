#include "engine/sql/statements/sql_select.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/ascii_case.h"
#include "engine/core/base/exception.h"
#include "engine/core/expr/expr_logic.h"
#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/values/variant.h"
#include "engine/sql/session/database.h"
#include "engine/sql/statements/sql_union.h"

namespace vrd {

namespace {

bool IsStar(const TToken& token) { return token.TokenType == tktString && token.Text == "*"; }

// A parameter's table name may carry its database: "file"."table", the
// file's double quotes doubled inside it.
void SplitQuotedDatabase(const std::string& value, std::string& databaseName, std::string& tableName) {
    databaseName.clear();
    size_t i = 1;
    while (i < value.size()) {
        if (value[i] == '"') {
            if (i + 1 < value.size() && value[i + 1] == '"') {
                databaseName += '"';
                i += 2;
                continue;
            }
            break;
        }
        databaseName += value[i++];
    }
    // Past the closing quote and the dot after it.
    tableName = i + 2 <= value.size() ? value.substr(i + 2) : std::string();
}

using TTokens = std::vector<TToken>;

// A column named at token n, "name" or "qualifier.name", as the value
// parser reads a field reference: a name is a word that is no keyword and
// no operator; after a dot any token is the column's name. n moves to the
// column's last token.
bool ReadColumnName(const TTokens& tokens, int32_t& n, std::string& tableName, std::string& fieldName) {
    const TToken* name = TokenAt(tokens, n);
    if (name == nullptr || name->ReservedWordNo != kNoReservedWord) return false;
    if (name->TokenType != tktString && name->TokenType != tktBracketedString && name->TokenType != tktReservedWord)
        return false;
    if (name->TokenType == tktString &&
        (name->Text.empty() || name->Text.find_first_not_of("+-*/=<>|") == std::string::npos))
        return false;
    const TToken* dot = TokenAt(tokens, n + 1);
    if (dot != nullptr && dot->TokenType == tktDot) {
        const TToken* column = TokenAt(tokens, n + 2);
        if (column == nullptr) return false;
        tableName = name->Text;
        fieldName = column->Text;
        n += 2;
        return true;
    }
    tableName.clear();
    fieldName = name->Text;
    return true;
}

bool EndsSelectItem(const TToken* token) {
    return token == nullptr || token->TokenType == tktComma || IsReservedWord(*token, sqlword::kFrom) ||
           IsReservedWord(*token, sqlword::kAs) || IsReservedWord(*token, sqlword::kInto);
}

// A select item that is a plain column followed by what ends an item (a
// comma, AS, INTO, FROM or the end): its names and the number of the token
// after it. The value parser makes the same field reference from such
// tokens, at many times the cost of reading them here.
bool PlainColumnAt(const TVRDLexer& lexer, std::string& tableName, std::string& fieldName, int32_t& after) {
    const TTokens* tokens = CommandTokens(lexer);
    int32_t n = lexer.GetCurrentTokenNo();
    if (tokens == nullptr || !ReadColumnName(*tokens, n, tableName, fieldName)) return false;
    if (!EndsSelectItem(TokenAt(*tokens, n + 1))) return false;
    after = n + 1;
    return true;
}

bool EndsKeyComparison(const TToken* token) {
    return token == nullptr || token->TokenType == tktRightParenthesis || IsReservedWord(*token, sqlword::kOrder) ||
           IsReservedWord(*token, sqlword::kGroup);
}

// A parameter token holding a number, or a text when text is set.
bool IsParameterOf(const TToken* token, bool text) {
    if (token == nullptr || token->TokenType != tktParameter || !token->ParamValue || token->ParamValue->IsNull())
        return false;
    const BaseType type = token->ParamValue->BaseType();
    return IsNumericBaseType(type) || (text && IsStringBaseType(type));
}

// A condition that is one column compared for equality with a parameter
// holding a number or a text, "name = :p", followed by the end of the
// command, an ORDER BY, a GROUP BY or the parenthesis that closes a
// subquery: the condition of a point lookup. The tree the condition parser
// makes of it (the comparison of the field and a constant of the
// parameter's value, in SQL null mode for a number and in order mode for a
// text, compared with the case sensitivity of the condition given), and the
// number of the token after it; nothing for any other condition, which the
// parser reads.
TVRDExprNodePtr KeyComparisonAt(const TVRDLexer& lexer, uint8_t caseInsensitive, int32_t& after) {
    const TTokens* tokens = CommandTokens(lexer);
    int32_t n = lexer.GetCurrentTokenNo();
    std::string tableName;
    std::string fieldName;
    if (tokens == nullptr || !ReadColumnName(*tokens, n, tableName, fieldName)) return nullptr;
    const TToken* op = TokenAt(*tokens, n + 1);
    const TToken* value = TokenAt(*tokens, n + 2);
    if (op == nullptr || op->TokenType != tktString || op->Text != "=" || !IsParameterOf(value, true)) return nullptr;
    const bool text = IsStringBaseType(value->ParamValue->BaseType());
    if (!EndsKeyComparison(TokenAt(*tokens, n + 3))) return nullptr;
    auto comparison = std::make_unique<TVRDExprNodeComparison>(
        kOpEqual, std::make_unique<TVRDExprNodeField>(nullptr, std::move(tableName), std::move(fieldName)),
        ParameterConstant(*value));
    comparison->CaseInsensitive = caseInsensitive;
    comparison->PartialCompare = 0;
    comparison->SqlNullMode = text ? 0 : 1;
    after = n + 3;
    return comparison;
}

// The parameter tokens of a condition written "name = :p AND name BETWEEN
// :q AND :r" with number values (or a text for :p), followed by what ends a key comparison:
// an equality on an index's first column and a range on its next, whose
// tree (checked by RangeLookupOf) is the condition parser's.
bool RangeLookupTokensAt(const TVRDLexer& lexer, int32_t (&parameters)[3]) {
    const TTokens* tokens = CommandTokens(lexer);
    int32_t n = lexer.GetCurrentTokenNo();
    std::string tableName;
    std::string fieldName;
    if (tokens == nullptr || !ReadColumnName(*tokens, n, tableName, fieldName)) return false;
    const TToken* op = TokenAt(*tokens, n + 1);
    if (op == nullptr || op->TokenType != tktString || op->Text != "=" || !IsParameterOf(TokenAt(*tokens, n + 2), true))
        return false;
    parameters[0] = n + 2;
    const TToken* conjunction = TokenAt(*tokens, n + 3);
    if (conjunction == nullptr || !IsReservedWord(*conjunction, sqlword::kAnd)) return false;
    n += 4;
    if (!ReadColumnName(*tokens, n, tableName, fieldName)) return false;
    const TToken* between = TokenAt(*tokens, n + 1);
    const TToken* low = TokenAt(*tokens, n + 2);
    const TToken* conjunction2 = TokenAt(*tokens, n + 3);
    const TToken* high = TokenAt(*tokens, n + 4);
    if (between == nullptr || !IsReservedWord(*between, sqlword::kBetween) || !IsParameterOf(low, false) ||
        conjunction2 == nullptr || !IsReservedWord(*conjunction2, sqlword::kAnd) || !IsParameterOf(high, false) ||
        !EndsKeyComparison(TokenAt(*tokens, n + 5)))
        return false;
    parameters[1] = n + 2;
    parameters[2] = n + 4;
    return true;
}

bool IsFieldNode(const TVRDExprNode* node) {
    return node != nullptr && dynamic_cast<const TVRDExprNodeField*>(node) != nullptr;
}

// The parameters of a range lookup whose tokens RangeLookupTokensAt read,
// from the tree the condition parser made of them: an AND of the equality
// and the BETWEEN, each of a field and constants. Empty for another tree.
std::vector<TVRDParameterConstant> RangeLookupOf(const TVRDExprNode* root, const int32_t (&parameters)[3]) {
    if (root == nullptr || root->Operator != kOpAnd || root->OperandCount() != 2) return {};
    const TVRDExprNode* equal = root->Operand(0);
    const TVRDExprNode* range = root->Operand(1);
    if (equal == nullptr || equal->Operator != kOpEqual || equal->OperandCount() != 2 || range == nullptr ||
        range->Operator != kOpBetween || range->OperandCount() != 3 || !IsFieldNode(equal->Operand(0)) ||
        !IsFieldNode(range->Operand(0)))
        return {};
    TVRDExprNodeConst* constants[3] = {equal->Operand(1)->AsConstNode(), range->Operand(1)->AsConstNode(),
                                       range->Operand(2)->AsConstNode()};
    std::vector<TVRDParameterConstant> found;
    for (size_t i = 0; i < 3; ++i) {
        if (constants[i] == nullptr) return {};
        found.push_back({parameters[i], constants[i]});
    }
    return found;
}

}  // namespace

TVRDTableReference::TVRDTableReference() = default;
TVRDTableReference::~TVRDTableReference() = default;

TVRDSQLSelect::TVRDSQLSelect(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query)
    : TVRDSQLCursorCommand(key, lexer, query) {}

TVRDSQLSelect::~TVRDSQLSelect() = default;

bool TVRDSQLSelect::QueryInMemory() const { return Query != nullptr && Query->GetInMemory(); }

void TVRDSQLSelect::Parse() {
    NextToken();  // past SELECT
    if (IsWord(sqlword::kAll)) {
        NextToken();
    } else if (IsWord(sqlword::kDistinct)) {
        Distinct = true;
        NextToken();
    }
    if (IsWord(sqlword::kTop)) ParseTop();
    ParseSelectList();
    if (IsWord(sqlword::kInto)) ParseInto();
    ParseFrom();
    if (IsWord(sqlword::kWhere)) {
        NextToken();
        WhereCondition = ParseSelectCondition(true);
        LookupParameters = lastLookup_;
        if (lastKeyConstant_ != nullptr && IsNumericBaseType(lastKeyConstant_->Value.BaseType())) {
            KeyParameterToken = lastKeyToken_;
            KeyParameterConstant = lastKeyConstant_;
        }
    }
    if (IsWord(sqlword::kGroup)) {
        NextToken();
        if (!IsWord(sqlword::kBy)) RaiseExpected(30185, "BY", Token);
        NextToken();
        ParseFieldList(GroupByFields);
    }
    if (IsWord(sqlword::kHaving)) {
        NextToken();
        HavingCondition = ParseSelectCondition(false);
    }
    ParseOrderBy();
}

// ---- TOP

int32_t TVRDSQLSelect::ReadTopNumber(int32_t code) {
    if (Token.TokenType == tktParameter && Token.ParamValue) return Token.ParamValue->GetAsInteger();
    int32_t n = 0;
    if (Token.TokenType == tktInt) {
        const char* first = Token.Text.data();
        const char* last = first + Token.Text.size();
        const auto [end, error] = std::from_chars(first, last, n);
        if (error == std::errc() && end == last) return n;
    }
    RaiseAt(code, sqlmsg::kIntegerExpected, Token);
}

void TVRDSQLSelect::ParseTop() {
    NextToken();
    TopRowCount = ReadTopNumber(30158);
    NextToken();
    if (Token.TokenType == tktComma) {
        NextToken();
        TopFirstRow = ReadTopNumber(30159);
        NextToken();
    }
}

// ---- select list

void TVRDSQLSelect::ParseSelectList() {
    if (IsStar(Token)) {
        TToken next;
        if (!Lexer->LookNextToken(next) || next.TokenType != tktComma) {
            SelectAll = true;
            NextToken();
            return;
        }
    }
    for (;;) {
        ParseSelectItem();
        if (Token.TokenType != tktComma) return;
        NextToken();
    }
}

void TVRDSQLSelect::ParseSelectItem() {
    TVRDSelectListItem item;
    std::unique_ptr<TVRDExpression> expression;
    std::string tableName;
    std::string fieldName;
    int32_t after = 0;
    if (IsStar(Token)) {
        // "*" beside other items: every column, where it stands.
        item.FieldName = "*";
        item.AllFields = true;
        NextToken();
    } else if (PlainColumnAt(*Lexer, tableName, fieldName, after) && !RepeatsColumn(tableName, fieldName)) {
        // A repeated column is an expression of its own (below).
        item.AllFields = fieldName == "*";
        item.TableName = std::move(tableName);
        item.FieldName = std::move(fieldName);
        Lexer->SetCurrentTokenNo(after);
        CurrentToken();
    } else {
        expression = std::make_unique<TVRDExpression>();
        expression->InMemory = QueryInMemory() ? 1 : 0;
        expression->ParseValueExpression(Query, Lexer);
        CurrentToken();
        if (expression->IsEmpty()) RaiseAt(30160, sqlmsg::kExpressionExpected, Token);
    }

    std::string alias;
    constexpr TTokenKinds kAliasKinds{tktString, tktQuotedString, tktBracketedString};
    if (IsWord(sqlword::kAs)) {
        NextToken();
        if (!kAliasKinds.Has(Token.TokenType)) RaiseAt(30162, sqlmsg::kPseudonymExpected, Token);
        alias = Token.Text;
        NextToken();
    } else if (kAliasKinds.Has(Token.TokenType)) {
        alias = Token.Text;
        NextToken();
    }

    if (expression && !expression->IsField()) {
        item.IsExpression = true;
        item.Expression = std::move(expression);
    } else if (expression) {
        expression->GetFieldReference(tableName, fieldName);
        if (RepeatsColumn(tableName, fieldName)) {
            item.IsExpression = true;
            item.Duplicate = true;
            item.Expression = std::move(expression);
            if (alias.empty()) alias = MakeUniqueAlias(fieldName);
        } else {
            item.AllFields = fieldName == "*";
            item.TableName = std::move(tableName);
            item.FieldName = std::move(fieldName);
        }
    }
    item.Alias = std::move(alias);
    SelectList.Add(std::move(item));
}

bool TVRDSQLSelect::RepeatsColumn(const std::string& tableName, const std::string& fieldName) const {
    if (fieldName == "*") return false;
    for (const TVRDSelectListItem& earlier : SelectList) {
        // An unqualified name is the qualified one of its name, or
        // ambiguous (refused when the query runs).
        const bool sameTable =
            SameTextAscii(earlier.TableName, tableName) || earlier.TableName.empty() || tableName.empty();
        if (!earlier.IsExpression && sameTable && SameTextAscii(earlier.FieldName, fieldName)) return true;
    }
    return false;
}

std::string TVRDSQLSelect::MakeUniqueAlias(const std::string& fieldName) const {
    // The earlier items that show the name already (h.id, c.id) take its
    // first numbers when the result tells its names apart (id, id_1): a
    // repeat of h.id after them is id_2, not a second id_1.
    int32_t showing = 0;
    for (const TVRDSelectListItem& item : SelectList)
        if (SameTextAscii(item.Alias.empty() ? item.FieldName : item.Alias, fieldName)) ++showing;
    for (int32_t n = std::max(showing, 1);; ++n) {
        const std::string candidate = fieldName + "_" + std::to_string(n);
        bool taken = false;
        for (const TVRDSelectListItem& item : SelectList) {
            if (SameTextAscii(item.FieldName, candidate) || SameTextAscii(item.Alias, candidate)) {
                taken = true;
                break;
            }
        }
        if (!taken) return candidate;
    }
}

// ---- INTO

void TVRDSQLSelect::ParseInto() {
    ExpectNextToken(kNameKinds, 30165, sqlmsg::kTableNameExpected);
    if (IsWord(sqlword::kMemory)) {
        InMemory = true;
        NextToken();
        if (IsWord(sqlword::kImmediate)) {
            IntoImmediate = true;
            NextToken();
        }
    }
    std::string name = TokenName();
    NextToken();
    if (Token.TokenType == tktDot) {
        NextToken();
        if (!TTokenKinds{tktString, tktQuotedString, tktBracketedString, tktParameter}.Has(Token.TokenType))
            RaiseAt(30166, sqlmsg::kTableNameExpected, Token);
        IntoDatabaseName = std::move(name);
        IntoTableName = TokenName();
        NextToken();
    } else {
        IntoTableName = std::move(name);
    }
}

// ---- FROM

void TVRDSQLSelect::ParseFrom() {
    if (!IsWord(sqlword::kFrom)) RaiseExpected(30184, "FROM", Token);
    constexpr TTokenKinds kEntryKinds{tktString, tktQuotedString, tktBracketedString, tktReservedWord,
                                      tktParameter, tktLeftParenthesis};
    int32_t code = 30180;
    for (;;) {
        ExpectNextToken(kEntryKinds, code, sqlmsg::kTableNameExpected);
        auto& reference = FromList.emplace_back(std::make_unique<TVRDTableReference>());
        if (!ParseTablePrimary(*reference)) RaiseAt(code, sqlmsg::kTableNameExpected, Token);
        if (Token.TokenType != tktComma) return;
        code = 30181;
    }
}

bool TVRDSQLSelect::ParseTablePrimary(TVRDTableReference& reference) {
    TVRDParseNesting nesting(Token);
    if (kNameKinds.Has(Token.TokenType)) {
        if (IsWord(sqlword::kSelect)) {
            reference.Kind = TVRDTableReferenceKind::Derived;
            reference.Subquery = TVRDSQLCommand::Create<TVRDSQLUnion>(*Lexer, Query);
            CurrentToken();
        } else {
            ParseTable(reference);
        }
    } else if (Token.TokenType == tktLeftParenthesis) {
        NextToken();
        if (!ParseTablePrimary(reference)) RaiseAt(30179, sqlmsg::kFieldNameExpected, Token);
        if (Token.TokenType == tktRightParenthesis) NextToken();
        std::string alias;
        ParseAlias(alias);
        reference.Alias = std::move(alias);
    } else {
        return false;
    }
    ParseJoins(reference);
    return true;
}

void TVRDSQLSelect::ParseTable(TVRDTableReference& reference) {
    reference.Kind = TVRDTableReferenceKind::Table;
    if (IsWord(sqlword::kMemory)) {
        reference.InMemory = true;
        NextToken();
    } else {
        reference.InMemory = QueryInMemory();
    }
    reference.TableName = TokenName();
    if (Token.TokenType == tktParameter && !reference.TableName.empty() && reference.TableName[0] == '"') {
        const std::string value = std::move(reference.TableName);
        SplitQuotedDatabase(value, reference.DatabaseName, reference.TableName);
    }
    if (!NextToken()) return;
    if (Token.TokenType == tktDot) {
        reference.DatabaseName = std::move(reference.TableName);
        NextToken();
        reference.TableName = TokenName();
        NextToken();
    }
    ParseAlias(reference.Alias);
    if (IsWord(sqlword::kPassword)) {
        NextToken();
        if (Token.TokenType != tktQuotedString && Token.TokenType != tktParameter)
            RaiseAt(30178, sqlmsg::kPasswordExpected, Token);
        reference.Password = TokenName();
        NextToken();
    }
}

bool TVRDSQLSelect::ParseJoins(TVRDTableReference& reference) {
    auto isJoinKeyword = [this] {
        return IsWord(sqlword::kCross) || IsWord(sqlword::kNatural) || IsWord(sqlword::kInner) ||
               IsWord(sqlword::kLeft) || IsWord(sqlword::kRight) || IsWord(sqlword::kFull) ||
               IsWord(sqlword::kOuter) || IsWord(sqlword::kJoin);
    };
    // After a join keyword another reserved word (at last JOIN) must follow.
    auto keywordFollows = [this](int32_t code) {
        NextToken();
        if (!IsAnyWord()) RaiseAt(code, sqlmsg::kUnexpectedToken, Token);
    };
    bool joined = false;
    while (isJoinKeyword()) {
        TVRDJoinType type = TVRDJoinType::Inner;
        bool natural = false;
        bool keyword = false;
        if (IsWord(sqlword::kCross)) {
            type = TVRDJoinType::Cross;
            keyword = true;
            keywordFollows(30168);
        } else {
            if (IsWord(sqlword::kNatural)) {
                natural = true;
                keyword = true;
                keywordFollows(30169);
            }
            static constexpr struct {
                int32_t word;
                TVRDJoinType type;
                int32_t code;
            } kTypes[] = {{sqlword::kInner, TVRDJoinType::Inner, 30170},
                          {sqlword::kLeft, TVRDJoinType::Left, 30171},
                          {sqlword::kRight, TVRDJoinType::Right, 30172},
                          {sqlword::kFull, TVRDJoinType::Full, 30173}};
            for (const auto& t : kTypes) {
                if (!IsWord(t.word)) continue;
                type = t.type;
                keyword = true;
                keywordFollows(t.code);
                break;
            }
            if (keyword && IsWord(sqlword::kOuter)) keywordFollows(30174);
        }
        if (!IsWord(sqlword::kJoin)) {
            if (keyword) RaiseExpected(30175, "JOIN", Token);
            break;
        }
        NextToken();
        auto right = std::make_unique<TVRDTableReference>();
        if (!ParseTablePrimary(*right)) RaiseAt(30176, sqlmsg::kTableNameExpected, Token);

        std::vector<std::string> usingFields;
        std::unique_ptr<TVRDExpression> onCondition;
        if (IsWord(sqlword::kOn)) {
            NextToken();
            onCondition = ParseSelectCondition(true);
        } else if (IsWord(sqlword::kUsing)) {
            NextToken();
            if (Token.TokenType != tktLeftParenthesis) RaiseExpected(30167, "(", Token);
            NextToken();
            ParseNameList(usingFields);
            if (Token.TokenType == tktRightParenthesis) NextToken();
        }

        // What the reference held becomes the join's left side; the join
        // keeps the names.
        auto left = std::make_unique<TVRDTableReference>();
        left->Kind = reference.Kind;
        left->DatabaseName = reference.DatabaseName;
        left->TableName = reference.TableName;
        left->Alias = reference.Alias;
        left->Password = reference.Password;
        left->InMemory = reference.InMemory;
        left->Natural = reference.Natural;
        left->JoinType = reference.JoinType;
        left->Left = std::move(reference.Left);
        left->Right = std::move(reference.Right);
        left->UsingFields = std::move(reference.UsingFields);
        left->OnCondition = std::move(reference.OnCondition);
        left->Subquery = std::move(reference.Subquery);

        reference.Kind = TVRDTableReferenceKind::Join;
        reference.Left = std::move(left);
        reference.Right = std::move(right);
        reference.JoinType = type;
        reference.Natural = natural;
        reference.UsingFields = std::move(usingFields);
        reference.OnCondition = std::move(onCondition);
        joined = true;
    }
    return joined;
}

std::unique_ptr<TVRDExpression> TVRDSQLSelect::ParseSelectCondition(bool inMemoryDefault) {
    auto condition = std::make_unique<TVRDExpression>();
    if (inMemoryDefault) condition->InMemory = QueryInMemory() ? 1 : 0;
    int32_t after = 0;
    lastKeyToken_ = -1;
    lastKeyConstant_ = nullptr;
    lastLookup_.clear();
    if (TVRDExprNodePtr comparison = KeyComparisonAt(*Lexer, condition->CaseInsensitive, after)) {
        // The parameter is the comparison's last token.
        lastKeyToken_ = after - 1;
        lastKeyConstant_ = comparison->Operand(1)->AsConstNode();
        lastLookup_.push_back({lastKeyToken_, lastKeyConstant_});
        condition->Query = Query;
        condition->Lexer = Lexer;
        condition->Root = std::move(comparison);
        Lexer->SetCurrentTokenNo(after);
        Lexer->GetCurrentToken(condition->CurrentToken);
        CurrentToken();
        return condition;
    }
    int32_t rangeParameters[3] = {-1, -1, -1};
    const bool range = RangeLookupTokensAt(*Lexer, rangeParameters);
    condition->ParseCondition(Query, Lexer);
    CurrentToken();
    if (range) lastLookup_ = RangeLookupOf(condition->Root.get(), rangeParameters);
    // Select-list aliases are resolved once the sources are known (a source
    // column wins over an alias of its name).
    return condition;
}

}  // namespace vrd
