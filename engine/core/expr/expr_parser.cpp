// The parser's token moves, errors and memo, and the conditions: OR, AND,
// NOT, truth tests, Boolean primaries and predicates. Values and functions
// are in expr_parser_values.cpp.

#include "engine/core/expr/expr_parser.h"

#include "engine/core/base/exception.h"
#include "engine/core/expr/expr_logic.h"
#include "engine/core/expr/expr_query.h"
#include "platform/rtl/codepage.h"

namespace vrd {

namespace {

using B = vrd::BaseType;

// Null text is excluded, so callers that go on to read characters get a real string. A null text
// constant is handled by the null rules in BuildComparison instead.
bool IsStringValue(const TVRDVariant& v) { return !v.IsNull() && IsStringBaseType(v.BaseType()); }

// The constant class itself (the only class a constant has).
TVRDExprNodeConst* AsConst(TVRDExprNode* node) { return dynamic_cast<TVRDExprNodeConst*>(node); }
TVRDExprNodeField* AsField(TVRDExprNode* node) { return dynamic_cast<TVRDExprNodeField*>(node); }

// Drops the last character of a text value, keeping its kind.
void DropLastCharacter(TVRDVariant& value) {
    // The type is read before Clear and handed back to it, so the shortened constant keeps its
    // string type. pop_back needs at least one character: callers have already found a trailing
    // "*", or a pattern of two or more characters.
    const B type = value.BaseType();
    if (value.IsWideString()) {
        std::u16string text = value.GetAsWideString();
        text.pop_back();
        value.Clear(type);
        value.SetAsWideString(text);
    } else {
        std::string text = value.GetAsString();
        text.pop_back();
        value.Clear(type);
        value.SetAsString(text);
    }
}

// The value's last character is "*".
bool EndsWithStar(const TVRDVariant& value) {
    // Tested first so that a null or a number is never converted to text just to look at its last
    // character.
    if (!IsStringValue(value)) return false;
    if (value.IsWideString()) {
        const std::u16string text = value.GetAsWideString();
        return !text.empty() && text.back() == u'*';
    }
    const std::string text = value.GetAsString();
    return !text.empty() && text.back() == '*';
}

}  // namespace

// ---------------------------------------------------------------- tokens and errors

TVRDExprParser::Nesting::Nesting(TVRDExprParser& p) : p_(p) {
    // The limit is tested before the count goes up. A constructor that throws gets no destructor
    // call, so raising depth_ first would leave it one too high.
    if (p_.depth_ >= kMaxExpressionNesting) p_.TooDeep();
    ++p_.depth_;
}

int32_t TVRDExprParser::Pos() const { return e_.Lexer->GetCurrentTokenNo(); }

// Backtracking rests on this: a rule saves Pos(), tries a reading, and comes back here when it
// fails. The token is reloaded into e_.CurrentToken along with the move, so the lexer and the
// current token stay in step.
void TVRDExprParser::GoTo(int32_t tokenNo) { e_.Lexer->GoToToken(tokenNo, e_.CurrentToken); }

void TVRDExprParser::Advance() { e_.Lexer->GetNextToken(e_.CurrentToken); }

bool TVRDExprParser::IsKeyword() const {
    return Tok().TokenType == tktReservedWord && Tok().ReservedWordNo != kNoReservedWord;
}

// Operators and punctuation arrive as tktString tokens and are told apart by their text alone.
bool TVRDExprParser::IsSymbol(std::string_view text) const {
    return Tok().TokenType == tktString && Tok().Text == text;
}

// Only looks at the token and does not pass it. 0 is kOpNone, so it can stand for "no comparison
// here" without clashing with a real operator.
uint8_t TVRDExprParser::ComparisonOperator() const {
    if (Tok().TokenType != tktString) return 0;
    const std::string& t = Tok().Text;
    if (t == "=") return kOpEqual;
    if (t == "<>") return kOpNotEqual;
    if (t == ">") return kOpGreater;
    if (t == "<") return kOpLess;
    if (t == ">=") return kOpGreaterOrEqual;
    if (t == "<=") return kOpLessOrEqual;
    return 0;
}

// Asked after something in parentheses has been read, to learn whether it was a whole operand or
// just the first part of a longer value. The token is not passed.
bool TVRDExprParser::ContinuesValue() const {
    return IsSymbol("+") || IsSymbol("-") || IsSymbol("*") || IsSymbol("/") || IsSymbol("||");
}

// The message quotes the current token, so call this while the offending token is still current,
// before any Advance or GoTo.
void TVRDExprParser::Expected(int32_t code, std::string_view expected) const {
    throw EVRDException(code, "Token '%s' expected, but '%s' found at line %d, column %d",
                        {std::string(expected), Tok().Text, Tok().Line, Tok().Column});
}

void TVRDExprParser::ArgumentExpected(int32_t code, std::string_view function) const {
    throw EVRDException(code, "Argument expected for function '%s' at line %d, column %d",
                        {std::string(function), Tok().Line, Tok().Column});
}

void TVRDExprParser::TooDeep() const { throw EVRDException(kErrExpressionTooDeep, {Tok().Line, Tok().Column}); }

// A chain of operators built in a loop deepens the tree without deepening the parser's recursion,
// so Nesting alone would not notice it. Adding the chain length to the current depth holds both to
// the same limit.
void TVRDExprParser::CheckChain(int32_t chainLength) const {
    if (depth_ + chainLength > kMaxExpressionNesting) TooDeep();
}

// ---------------------------------------------------------------- entry points

TVRDExprNodePtr TVRDExprParser::ParseCondition() { return OrCondition(); }

TVRDExprNodePtr TVRDExprParser::ParseValue() { return ValueExpression(); }

// Neither restriction is set, so the subquery may give several columns and several rows. The
// result is null, with the position unchanged, when the parentheses do not lead to SELECT.
TVRDExprNodePtr TVRDExprParser::ParseSubquery() { return SubqueryInParentheses(false, false); }

TVRDExprNodePtr TVRDExprParser::MakeComparison(uint8_t op, TVRDExprNodePtr left, TVRDExprNodePtr right) {
    return std::make_unique<TVRDExprNodeComparison>(op, std::move(left), std::move(right));
}

// ---------------------------------------------------------------- conditions

TVRDExprNodePtr TVRDExprParser::OrCondition() {
    // BooleanPrimary may read the same parentheses first as a value and then as a condition.
    // Without the memo, nested parentheses would be parsed again at each level.
    return Memo(kRuleCondition, [&]() -> TVRDExprNodePtr {
        Nesting nesting(*this);
        TVRDExprNodePtr left = AndCondition();
        // Null means that no condition starts here, and the caller may try another reading. Once
        // an OR has been passed, a missing right side is an error instead.
        if (!left) return nullptr;
        int32_t chain = 0;
        while (IsWord(word::kOr)) {
            Advance();
            TVRDExprNodePtr right = AndCondition();
            if (!right) {
                throw EVRDException(30070, "Boolean expression expected, but '%s' found at line %d, column %d",
                                    {Tok().Text, Tok().Line, Tok().Column});
            }
            // Each OR wraps the tree built so far: "a OR b OR c" becomes (a OR b) OR c, two levels
            // deep. The check comes before the next level is added.
            CheckChain(++chain);
            auto node = std::make_unique<TVRDExprNodeBoolean>(kOpOr);
            node->AddOperand(std::move(left));
            node->AddOperand(std::move(right));
            left = std::move(node);
        }
        return left;
    });
}

// AND binds tighter than OR because OrCondition calls this for each of its sides. Unlike OR, a
// chain becomes one flat node: "a AND b AND c" has three operands at one level, so no chain check
// is needed. A single condition is returned without a wrapper.
TVRDExprNodePtr TVRDExprParser::AndCondition() {
    TVRDExprNodePtr first = NotCondition();
    if (!first || !IsWord(word::kAnd)) return first;
    auto node = std::make_unique<TVRDExprNodeBoolean>(kOpAnd);
    node->AddOperand(std::move(first));
    while (IsWord(word::kAnd)) {
        Advance();
        TVRDExprNodePtr next = NotCondition();
        if (!next) {
            throw EVRDException(30069, "Boolean expression expected, but '%s' found at line %d, column %d",
                                {Tok().Text, Tok().Line, Tok().Column});
        }
        node->AddOperand(std::move(next));
    }
    return node;
}

// NOT covers one truth test and no more: "NOT a = 1 AND b = 2" is (NOT a = 1) AND b = 2. If
// nothing usable follows, the position goes back to the NOT itself.
TVRDExprNodePtr TVRDExprParser::NotCondition() {
    if (!IsWord(word::kNot)) return TruthTest();
    const int32_t start = Pos();
    Advance();
    TVRDExprNodePtr test = TruthTest();
    if (!test) {
        GoTo(start);
        return nullptr;
    }
    auto node = std::make_unique<TVRDExprNodeBoolean>(kOpNot);
    node->AddOperand(std::move(test));
    return node;
}

// IS NULL after an operand has already been taken by IsNullAfter inside BooleanPrimary. An IS
// still standing here must lead to TRUE, FALSE or UNKNOWN, and anything else raises 30067.
TVRDExprNodePtr TVRDExprParser::TruthTest() {
    TVRDExprNodePtr primary = BooleanPrimary();
    if (!primary || !IsWord(word::kIs)) return primary;
    Advance();
    bool negated = false;
    if (IsWord(word::kNot)) {
        negated = true;
        Advance();
    }
    // Moves primary into the new node, so just one branch below may use it, either through wrap or
    // by moving it directly.
    auto wrap = [&](uint8_t op) {
        auto node = std::make_unique<TVRDExprNodeBoolean>(op);
        node->AddOperand(std::move(primary));
        return node;
    };
    TVRDExprNodePtr result;
    if (IsWord(word::kTrue)) {
        result = negated ? wrap(kOpNot) : std::move(primary);
    } else if (IsWord(word::kFalse)) {
        result = negated ? std::move(primary) : wrap(kOpNot);
    } else if (IsWord(word::kUnknown)) {
        // Unknown is the null truth value, so the test becomes a plain null test on the condition.
        result = wrap(negated ? kOpIsNotNull : kOpIsNull);
    } else {
        Expected(30067, "TRUE, FALSE or UNKNOWN");
    }
    // Passes TRUE, FALSE or UNKNOWN. It is reached only when one of them matched, since Expected
    // throws.
    Advance();
    return result;
}

TVRDExprNodePtr TVRDExprParser::BooleanPrimary() {
    const int32_t start = Pos();
    if (TVRDExprNodePtr literal = TruthLiteral()) return literal;
    // Every predicate but EXISTS starts with a comparison operand: it is
    // parsed once, and serves as the Boolean value itself when no predicate
    // goes on after it.
    TVRDExprNodePtr operand = ComparisonOperand();
    // Kept because the reading as a parenthesised condition moves the lexer. If the operand wins
    // after all, parsing resumes here without reading it again.
    const int32_t operandEnd = Pos();
    if (operand) {
        // The operand is passed by reference and given up only when a predicate is built. After a
        // null result it is still here for the fallbacks below.
        if (TVRDExprNodePtr predicate = PredicateAfter(operand)) return predicate;
    } else if (TVRDExprNodePtr exists = Exists()) {
        return exists;
    }
    GoTo(start);
    if (IsLeftParen()) {
        Advance();
        if (TVRDExprNodePtr inner = OrCondition()) {
            Advance();  // taken as the closing parenthesis, whatever it is
            // "(2 + 3) * 4": a value goes on after the parentheses, so the
            // whole is read as the value.
            if (!operand || !ContinuesValue()) return inner;
        }
    }
    // No predicate followed and the parentheses gave no better reading, so the value itself serves
    // as the condition, as with a bare LOGICAL column.
    if (operand) {
        GoTo(operandEnd);
        return operand;
    }
    GoTo(start);
    return nullptr;
}

// Accepts the words TRUE and FALSE and parameters of type LOGICAL. Only the parameter's type is
// tested, so a null LOGICAL parameter is taken here too and stays a constant.
TVRDExprNodePtr TVRDExprParser::TruthLiteral() {
    const TToken& t = Tok();
    auto constant = std::make_unique<TVRDExprNodeConst>();
    if (IsWord(word::kTrue) || IsWord(word::kFalse)) {
        constant->Value.Clear(B::Logical);
        constant->Value.SetAsBoolean(IsWord(word::kTrue));
    } else if (t.TokenType == tktParameter && t.ParamValue && t.ParamValue->BaseType() == B::Logical) {
        constant->Value.Assign(*t.ParamValue, true);
    } else {
        return nullptr;
    }
    Advance();
    return constant;
}

// Each continuation starts at the token after left and must leave left untouched when it returns
// null, because the next one needs it. For "a NOT IN (1)", LikeAfter passes NOT, finds IN and
// gives up; the position returns to NOT, BetweenAfter does the same, and InAfter then succeeds.
TVRDExprNodePtr TVRDExprParser::PredicateAfter(TVRDExprNodePtr& left) {
    const int32_t after = Pos();
    using Continuation = TVRDExprNodePtr (TVRDExprParser::*)(TVRDExprNodePtr&);
    for (Continuation next : {&TVRDExprParser::QuantifiedOrComparison, &TVRDExprParser::LikeAfter,
                              &TVRDExprParser::IsNullAfter, &TVRDExprParser::BetweenAfter, &TVRDExprParser::InAfter}) {
        if (TVRDExprNodePtr node = (this->*next)(left)) return node;
        GoTo(after);
    }
    return nullptr;
}

TVRDExprNodePtr TVRDExprParser::QuantifiedOrComparison(TVRDExprNodePtr& left) {
    const uint8_t op = ComparisonOperator();
    if (op == 0) return nullptr;
    Advance();
    // ANY and SOME are the same quantifier. The subquery must give one field but may give many
    // rows, unlike the scalar subquery in ComparisonOperand.
    if (IsWord(word::kAll) || IsWord(word::kAny) || IsWord(word::kSome)) {
        const int32_t at = Pos();
        const uint8_t quantifier = IsWord(word::kAll) ? TVRDExprNodeComparison::kQuantifierAll
                                                      : TVRDExprNodeComparison::kQuantifierAny;
        Advance();
        if (TVRDExprNodePtr subquery = SubqueryInParentheses(true, false)) {
            auto node = std::make_unique<TVRDExprNodeComparison>(op, std::move(left), std::move(subquery));
            node->Quantifier = quantifier;
            // These settings come straight from the parser's environment, while BuildComparison
            // works out partial comparison and null mode from the operands.
            node->PartialCompare = e_.PartialCompare;
            node->CaseInsensitive = e_.CaseInsensitive;
            node->SqlNullMode = e_.SqlNullMode;
            return node;
        }
        // No subquery follows, so the word is not a quantifier. It is read again as the start of
        // an ordinary operand.
        GoTo(at);
    }
    TVRDExprNodePtr right = ComparisonOperand();
    if (!right) return nullptr;
    return BuildComparison(op, std::move(left), std::move(right));
}

TVRDExprNodePtr TVRDExprParser::BuildComparison(uint8_t op, TVRDExprNodePtr left, TVRDExprNodePtr right) {
    // A constant text ending in "*" is a prefix (filters with partial
    // compare only).
    bool partial = false;
    // With partial compare on, Name = 'Ab*' becomes a comparison with 'Ab' and PartialCompare 1.
    // Both sides are searched and the constant is changed in place, before the null tests below
    // look at it.
    if (e_.PartialCompare != 0) {
        for (TVRDExprNode* side : {left.get(), right.get()}) {
            TVRDExprNodeConst* constant = AsConst(side);
            if (constant != nullptr && EndsWithStar(constant->Value)) {
                DropLastCharacter(constant->Value);
                partial = true;
            }
        }
    }
    TVRDExprNodeField* leftField = AsField(left.get());
    TVRDExprNodeField* rightField = AsField(right.get());
    TVRDExprNodeConst* leftConst = AsConst(left.get());
    TVRDExprNodeConst* rightConst = AsConst(right.get());
    // A field compared with a null text or date parameter: IS [NOT] NULL.
    if (op == kOpEqual || op == kOpNotEqual) {
        // Points at the owning pointer of the field's side, so that the field can be moved into
        // the null test. The constant is freed on return. Other operators, such as ">", and null
        // numbers stay ordinary comparisons.
        TVRDExprNodePtr* field = leftField != nullptr && rightConst != nullptr   ? &left
                                 : rightField != nullptr && leftConst != nullptr ? &right
                                                                                 : nullptr;
        if (field != nullptr) {
            const TVRDVariant& v = (field == &left ? rightConst : leftConst)->Value;
            if (v.IsNull() && (IsStringBaseType(v.BaseType()) || IsDateTimeBaseType(v.BaseType()))) {
                auto node = std::make_unique<TVRDExprNodeBoolean>(op == kOpEqual ? kOpIsNull : kOpIsNotNull);
                node->AddOperand(std::move(*field));
                return node;
            }
        }
    }
    // True for a null of any type and for text and date or time values; false for a non-null
    // number or LOGICAL.
    auto ordering = [](const TVRDVariant& v) {
        return v.IsNull() || IsStringBaseType(v.BaseType()) || IsDateTimeBaseType(v.BaseType());
    };
    // Derived from the shape of the comparison, not from e_.SqlNullMode. Name = 'Ab' gives 0 by
    // the first test, Price = 5 keeps 1, and UPPER(Name) = 'Ab' gives 0 by the second, since the
    // function node has no value yet.
    uint8_t nullMode = 1;
    if ((leftField != nullptr && rightConst != nullptr && ordering(rightConst->Value)) ||
        (rightField != nullptr && leftConst != nullptr && ordering(leftConst->Value))) {
        nullMode = 0;
    } else if ((IsStringValue(right->Value) && left->Value.IsNull()) ||
               (IsStringValue(left->Value) && right->Value.IsNull())) {
        // A node that is no constant holds no value while parsing.
        nullMode = 0;
    }
    // left and right are empty after this line, so everything that reads them, the null mode
    // included, has to come before it.
    auto node = std::make_unique<TVRDExprNodeComparison>(op, std::move(left), std::move(right));
    node->PartialCompare = partial ? 1 : 0;
    node->CaseInsensitive = e_.CaseInsensitive;
    node->SqlNullMode = nullMode;
    return node;
}

// Reads [NOT] LIKE with an optional ESCAPE. The result is either a LIKE node or, for a plain
// prefix pattern, a partial comparison.
TVRDExprNodePtr TVRDExprParser::LikeAfter(TVRDExprNodePtr& left) {
    bool negated = false;
    if (IsWord(word::kNot)) {
        negated = true;
        Advance();
    }
    if (!IsWord(word::kLike)) return nullptr;
    Advance();
    TVRDExprNodePtr pattern = ComparisonOperand();
    if (!pattern) return nullptr;
    if (IsWord(word::kEscape)) {
        Advance();
        const TToken& t = Tok();
        // The escape character may come from a parameter or stand in the text. The length test
        // counts bytes after conversion to ANSI, so a character that takes more than one byte is
        // refused.
        const std::string escape = t.TokenType == tktParameter && t.ParamValue
                                       ? rtl::WideToAnsi(t.ParamValue->GetAsWideString())
                                       : t.Text;
        if (escape.size() != 1) {
            throw EVRDException(20294,
                                "Invalid escape character length (should be a single character) at line %d, column %d",
                                {t.Line, t.Column});
        }
        Advance();
        // Returns before the prefix test on purpose: in 'A!%' ESCAPE '!' the last "%" is a literal
        // character, and dropping it would change the meaning.
        auto node = std::make_unique<TVRDExprNodeBoolean>(negated ? kOpNotLike : kOpLike);
        node->AddOperand(std::move(left));
        node->AddOperand(std::move(pattern));
        node->EscapeText = escape;
        node->CaseInsensitive = e_.CaseInsensitive;
        return node;
    }
    // 'Ab%' is a prefix: a partial comparison, which an index can serve. A
    // pattern with "_" is not one ('A_%' must not match only "A_...").
    if (TVRDExprNodeConst* constant = AsConst(pattern.get()); constant != nullptr && IsStringValue(constant->Value)) {
        const std::u16string text = constant->Value.GetAsWideString();
        // The first "%" must also be the last character. 'Ab%' has length 3 and "%" at 2, so it
        // passes and becomes 'Ab'. 'A%b%' finds "%" at 1 instead of 3 and stays a LIKE, as does
        // '%' alone, which is too short.
        if (text.size() >= 2 && text.find(u'%') == text.size() - 1 && text.find(u'_') == std::u16string::npos) {
            DropLastCharacter(constant->Value);
            // NOT LIKE 'Ab%' becomes "not equal" under the same partial comparison. The constant
            // was shortened first, while pattern still owned it.
            auto node = std::make_unique<TVRDExprNodeComparison>(negated ? kOpNotEqual : kOpEqual, std::move(left),
                                                                 std::move(pattern));
            node->PartialCompare = 1;
            node->CaseInsensitive = e_.CaseInsensitive;
            node->SqlNullMode = 0;
            return node;
        }
    }
    auto node = std::make_unique<TVRDExprNodeBoolean>(negated ? kOpNotLike : kOpLike);
    node->AddOperand(std::move(left));
    node->AddOperand(std::move(pattern));
    node->CaseInsensitive = e_.CaseInsensitive;
    return node;
}

TVRDExprNodePtr TVRDExprParser::IsNullAfter(TVRDExprNodePtr& left) {
    if (!IsWord(word::kIs)) return nullptr;
    Advance();
    bool negated = false;
    if (IsWord(word::kNot)) {
        negated = true;
        Advance();
    }
    // For "a IS TRUE" this gives up after passing IS. PredicateAfter goes back, and TruthTest
    // reads the IS again.
    if (!IsWord(word::kNull)) return nullptr;
    Advance();
    auto node = std::make_unique<TVRDExprNodeBoolean>(negated ? kOpIsNotNull : kOpIsNull);
    node->AddOperand(std::move(left));
    return node;
}

TVRDExprNodePtr TVRDExprParser::BetweenAfter(TVRDExprNodePtr& left) {
    bool negated = false;
    if (IsWord(word::kNot)) {
        negated = true;
        Advance();
    }
    if (!IsWord(word::kBetween)) return nullptr;
    Advance();
    TVRDExprNodePtr low = ComparisonOperand();
    // This AND belongs to BETWEEN and is passed here, before AndCondition can see it. In "a
    // BETWEEN 1 AND 5 AND b = 2" only the second AND joins conditions.
    if (!low || !IsWord(word::kAnd)) return nullptr;
    Advance();
    TVRDExprNodePtr high = ComparisonOperand();
    if (!high) return nullptr;
    auto node = std::make_unique<TVRDExprNodeBoolean>(negated ? kOpNotBetween : kOpBetween);
    // The order is fixed: tested value, lower bound, upper bound.
    node->AddOperand(std::move(left));
    node->AddOperand(std::move(low));
    node->AddOperand(std::move(high));
    return node;
}

TVRDExprNodePtr TVRDExprParser::InAfter(TVRDExprNodePtr& left) {
    bool negated = false;
    if (IsWord(word::kNot)) {
        negated = true;
        Advance();
    }
    if (!IsWord(word::kIn)) return nullptr;
    Advance();
    if (!IsLeftParen()) return nullptr;
    Advance();
    std::vector<TVRDExprNodePtr> items;
    if (IsWord(word::kSelect)) {
        // A subquery becomes the single item of the list, limited to one field but not to one row.
        // Building it moves the lexer past the SELECT, so the current token has to be fetched
        // again before the parenthesis is tested.
        items.push_back(std::make_unique<TVRDExprNodeSubquery>(true, *e_.Lexer, e_.Query, false));
        e_.Lexer->GetCurrentToken(e_.CurrentToken);
        if (IsRightParen()) Advance();
    } else {
        // "IN ()" runs this loop zero times and gives a node with the tested value alone. An item
        // that cannot be read ends the attempt; the items gathered so far are freed and left is
        // still untouched.
        while (!IsRightParen()) {
            TVRDExprNodePtr item = ValueExpression();
            if (!item) return nullptr;
            items.push_back(std::move(item));
            if (IsComma()) Advance();
        }
        Advance();
    }
    auto node = std::make_unique<TVRDExprNodeBoolean>(negated ? kOpNotIn : kOpIn);
    // Operand 0 is the tested value, and the list items follow from operand 1 in the order
    // written.
    node->AddOperand(std::move(left));
    for (auto& item : items) node->AddOperand(std::move(item));
    return node;
}

TVRDExprNodePtr TVRDExprParser::Exists() {
    if (!IsWord(word::kExists)) return nullptr;
    const int32_t start = Pos();
    Advance();
    // Extra parentheses are allowed, as in EXISTS ((SELECT ...)). They are counted here so that
    // the same number can be required after the subquery.
    int32_t parentheses = 0;
    while (IsLeftParen()) {
        ++parentheses;
        Advance();
    }
    if (!IsWord(word::kSelect)) {
        GoTo(start);
        return nullptr;
    }
    // EXISTS puts no limit on columns or rows, so both flags are false.
    auto subquery = std::make_unique<TVRDExprNodeSubquery>(false, *e_.Lexer, e_.Query, false);
    e_.Lexer->GetCurrentToken(e_.CurrentToken);
    for (int32_t i = 0; i < parentheses; ++i) {
        // By now SELECT has been read, so a missing parenthesis is an error and not a reason to
        // try another reading.
        if (!IsRightParen())
            throw EVRDException(30492, "Missing symbol ')' at line %d, column %d", {Tok().Line, Tok().Column});
        Advance();
    }
    auto node = std::make_unique<TVRDExprNodeBoolean>(kOpExists);
    node->AddOperand(std::move(subquery));
    return node;
}

TVRDExprNodePtr TVRDExprParser::ComparisonOperand() {
    return Memo(kRuleOperand, [&]() -> TVRDExprNodePtr {
        const int32_t start = Pos();
        // A scalar subquery, unless a value goes on after it: then it is
        // part of that value ("(SELECT ...) + 1").
        if (TVRDExprNodePtr subquery = SubqueryInParentheses(true, true)) {
            if (!ContinuesValue()) return subquery;
            // The subquery just built is dropped, and ValueExpression reads it again as the first
            // part of the longer value.
            GoTo(start);
        }
        // NULL and null parameters are values as well (so that "NULL + 1"
        // goes on); the value comes first and gives them the same node.
        if (TVRDExprNodePtr value = ValueExpression()) return value;
        return NullLiteral();
    });
}

TVRDExprNodePtr TVRDExprParser::SubqueryInParentheses(bool oneField, bool oneRow) {
    if (!IsLeftParen()) return nullptr;
    const int32_t start = Pos();
    // The rule goes in the upper 32 bits and the token number in the lower 32, so different rules
    // can hold entries for the same token.
    const uint64_t key = (static_cast<uint64_t>(kRuleSubquery) << 32) | static_cast<uint32_t>(start);
    // Only failures are stored under this rule here, so finding an entry at all means that no
    // subquery starts at this token.
    if (memo_.count(key) != 0) return nullptr;
    int32_t parentheses = 0;
    while (IsLeftParen()) {
        ++parentheses;
        Advance();
    }
    if (!IsWord(word::kSelect)) {
        // Every "(" of the run leads to the same token: none of them starts
        // a subquery (a long run is scanned once, not once per level).
        for (int32_t i = 0; i < parentheses; ++i)
            memo_[(static_cast<uint64_t>(kRuleSubquery) << 32) | static_cast<uint32_t>(start + i)] = MemoEntry{};
        GoTo(start);
        return nullptr;
    }
    // Called with the lexer at SELECT, not at the parenthesis. The caller's flags decide whether
    // one field and one row are demanded.
    auto subquery = std::make_unique<TVRDExprNodeSubquery>(oneField, *e_.Lexer, e_.Query, oneRow);
    // The statement moved the lexer past the SELECT; one token is passed
    // for each parenthesis counted, whatever it is.
    e_.Lexer->GetCurrentToken(e_.CurrentToken);
    for (int32_t i = 0; i < parentheses; ++i) Advance();
    return subquery;
}

}  // namespace vrd
