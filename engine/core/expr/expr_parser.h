#pragma once
// The expression parser: recursive descent over a lexer's tokens with
// back-tracking. Each rule starts at the current token and either yields a
// node (leaving the lexer after it) or yields nothing and puts the lexer
// back where it started; a rule that recognises its leading keyword and
// then meets a malformed rest raises. Alternatives are tried in a fixed
// order, and the order decides what a text means:
//
//   condition       := and-cond { OR and-cond }             (nests left)
//   and-cond        := not-cond { AND not-cond }            (one AND node)
//   not-cond        := [NOT] truth-test
//   truth-test      := bool-primary [IS [NOT] TRUE|FALSE|UNKNOWN]
//   bool-primary    := predicate | "(" condition ")" | comparison-operand
//   predicate       := TRUE | FALSE | logical parameter
//                    | operand comp-op (ALL|ANY|SOME) subquery
//                    | operand comp-op operand
//                    | operand [NOT] LIKE operand [ESCAPE char]
//                    | operand IS [NOT] NULL
//                    | operand [NOT] BETWEEN operand AND operand
//                    | operand [NOT] IN "(" (subquery | value {, value}) ")"
//                    | EXISTS "("... subquery ")"...
//   operand         := "(" subquery ")" | value | NULL | null parameter
//   value           := numeric | date-arith | date-expr | string-expr
//                    | TRUE | FALSE | NULL | MIMETOBIN "(" literal ")"
//   numeric         := term { (+|-) term }     (fails before "||")
//   term            := signed-factor { (*|/) signed-factor }
//   signed-factor   := {+|-} factor
//   factor          := primary | POS | EXTRACT | LENGTH | LASTAUTOINC
//                    | ROWNUM | ABS ... SQRT   (a non-numeric constant fails)
//   primary         := number | text | DATE/TIME/TIMESTAMP literal | field
//                    | COUNT(*) | aggregate | subquery | COALESCE | CASE
//                    | "(" value ")" | CAST | NULL
//   string-expr     := string-operand { (|| | +) string-operand }
//   string-operand  := primary | UPPER ... SUBSTRING, TOSTRING | date-expr
//   date-expr       := SYSDATE | NOW | CURRENT_... | TODATE(...) | date param
//   date-arith      := date-expr (+|-) value | string-expr - date-expr
//
// Where this grammar is wider than the original one it mends plain
// failures, keeping the tree of every text the original accepted whole:
// several signs may follow one another ("5 - -3"); a parenthesised
// condition or subquery followed by an arithmetic operator is read as a
// value ("(2 + 3) * 4"); NULL stands wherever a text operand, a numeric
// factor or a function argument does ("'a' || NULL", "LENGTH(NULL)"). An
// operator symbol is never taken for a field name, and LIKE 'A_%' stays a
// pattern (only a plain prefix becomes a prefix comparison).
//
// Parse time stays polynomial: a rule that failed at a token is remembered
// and not run there again, and the rules that several alternatives start
// with (primary, date expression) keep a copy of what they built at a token
// and hand out copies of it.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/expr/expression.h"

namespace vrd {

// Reserved-word numbers the parser tests (their positions in
// ReservedWords, which never change). ABS ... SQRT are consecutive, in the
// order of their operator codes, and so are the rounding modes.
namespace word {
enum : int32_t {
    kAll = 3, kAnd = 6, kAny = 7, kAs = 9, kAvg = 14, kBetween = 16, kCase = 23, kCast = 24, kCoalesce = 32,
    kCount = 44, kCurrentDate = 48, kCurrentTime = 49, kCurrentTimestamp = 50, kDate = 53, kDay = 54,
    kDistinct = 68, kElse = 72, kEnd = 73, kEscape = 75, kExists = 80, kExtract = 82, kFalse = 83, kFor = 87,
    kFrom = 90, kHour = 99, kIn = 102, kIs = 114, kLike = 123, kLower = 125, kMax = 127, kMemory = 128,
    kMin = 129, kMinute = 131, kMonth = 133, kNot = 140, kNull = 141, kOr = 150, kPosition = 157,
    kSecond = 177, kSelect = 179, kSome = 185, kSubstring = 191, kSum = 192, kThen = 196, kTime = 197,
    kTimestamp = 198, kTrim = 207, kTrue = 208, kUnknown = 211, kUpper = 213, kWhen = 222, kYear = 228,
    kLastAutoinc = 234, kLTrim = 239, kRTrim = 240, kPos = 241, kLength = 242, kSysdate = 243, kNow = 244,
    kToDate = 245, kToString = 246, kMimeToBin = 263, kRownum = 264, kAbs = 267, kSqrt = 282, kHalfEven = 283,
    kRndUp = 291,
};
}  // namespace word

class TVRDExprParser {
public:
    explicit TVRDExprParser(TVRDExpression& expression) : e_(expression) {}

    // Each starts at the lexer's current token.
    TVRDExprNodePtr ParseCondition();
    TVRDExprNodePtr ParseValue();
    TVRDExprNodePtr ParseSubquery();

    // The nodes of the trees built without text.
    TVRDExprNodePtr MakeComparison(uint8_t op, TVRDExprNodePtr left, TVRDExprNodePtr right);

private:
    enum Rule : uint32_t {
        kRuleCondition,
        kRuleValue,
        kRuleNumeric,
        kRulePrimary,
        kRuleFactor,
        kRuleStringExpression,
        kRuleStringOperand,
        kRuleDateExpression,
        kRuleOperand,
        kRuleSubquery,
    };
    struct MemoEntry {
        int32_t end = 0;
        TVRDExprNodePtr node;  // nullptr: the rule failed here
    };
    // Holds one level of nesting for a scope.
    class Nesting {
    public:
        explicit Nesting(TVRDExprParser& p);
        ~Nesting() { --p_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        TVRDExprParser& p_;
    };

    // ---- tokens
    int32_t Pos() const;
    void GoTo(int32_t tokenNo);
    void Advance();
    const TToken& Tok() const { return e_.CurrentToken; }
    bool AtEnd() const { return Tok().TokenType == tktNone; }
    bool IsWord(int32_t word) const { return IsReservedWord(Tok(), word); }
    bool IsKeyword() const;
    bool IsSymbol(std::string_view text) const;
    bool IsLeftParen() const { return Tok().TokenType == tktLeftParenthesis; }
    bool IsRightParen() const { return Tok().TokenType == tktRightParenthesis; }
    bool IsComma() const { return Tok().TokenType == tktComma; }
    // The comparison operator of the current token, or 0.
    uint8_t ComparisonOperator() const;
    // Whether the current token can continue a value after a closing
    // parenthesis (+ - * / ||).
    bool ContinuesValue() const;

    // ---- errors (line and column of the current token)
    [[noreturn]] void Expected(int32_t code, std::string_view expected) const;
    [[noreturn]] void ArgumentExpected(int32_t code, std::string_view function) const;
    [[noreturn]] void TooDeep() const;
    // Raises 30902 when chainLength more levels would pass the limit.
    void CheckChain(int32_t chainLength) const;

    // ---- memo
    template <typename F>
    TVRDExprNodePtr Memo(Rule rule, F&& parse);

    // ---- conditions
    TVRDExprNodePtr OrCondition();
    TVRDExprNodePtr AndCondition();
    TVRDExprNodePtr NotCondition();
    TVRDExprNodePtr TruthTest();
    TVRDExprNodePtr BooleanPrimary();
    TVRDExprNodePtr TruthLiteral();
    // The predicates that go on after a parsed left operand; nothing (and
    // the lexer back after the operand) when none applies.
    TVRDExprNodePtr PredicateAfter(TVRDExprNodePtr& left);
    TVRDExprNodePtr QuantifiedOrComparison(TVRDExprNodePtr& left);
    TVRDExprNodePtr LikeAfter(TVRDExprNodePtr& left);
    TVRDExprNodePtr IsNullAfter(TVRDExprNodePtr& left);
    TVRDExprNodePtr BetweenAfter(TVRDExprNodePtr& left);
    TVRDExprNodePtr InAfter(TVRDExprNodePtr& left);
    TVRDExprNodePtr Exists();
    TVRDExprNodePtr ComparisonOperand();
    TVRDExprNodePtr BuildComparison(uint8_t op, TVRDExprNodePtr left, TVRDExprNodePtr right);

    // ---- values (expr_parser_values.cpp)
    TVRDExprNodePtr ValueExpression();
    TVRDExprNodePtr ValueAlternatives();
    TVRDExprNodePtr NumericExpression();
    TVRDExprNodePtr Term();
    TVRDExprNodePtr SignedFactor();
    TVRDExprNodePtr Factor();
    TVRDExprNodePtr Primary();
    TVRDExprNodePtr PrimaryAlternatives();
    TVRDExprNodePtr NumericLiteral();
    TVRDExprNodePtr StringLiteral();
    TVRDExprNodePtr DateLiteral();
    TVRDExprNodePtr FieldReference();
    TVRDExprNodePtr CountAll();
    TVRDExprNodePtr Aggregate();
    TVRDExprNodePtr ParenthesisedValue();
    TVRDExprNodePtr NullLiteral();
    TVRDExprNodePtr SubqueryInParentheses(bool oneField, bool oneRow);
    TVRDExprNodePtr Coalesce();
    TVRDExprNodePtr Case();
    TVRDExprNodePtr SimpleCase();
    TVRDExprNodePtr SearchedCase();
    TVRDExprNodePtr Cast();
    TVRDExprNodePtr MimeToBin();
    TVRDExprNodePtr StringExpression();
    TVRDExprNodePtr StringOperand();
    TVRDExprNodePtr StringFunction();
    TVRDExprNodePtr DateExpression();
    TVRDExprNodePtr DateArithmetic(TVRDExprNodePtr& stringExpression, int32_t& stringEnd);
    TVRDExprNodePtr FactorFunction();
    TVRDExprNodePtr Position();
    TVRDExprNodePtr Extract();
    TVRDExprNodePtr Length();
    TVRDExprNodePtr LastAutoinc();
    TVRDExprNodePtr MathFunction();
    TVRDExprNodePtr Power();
    TVRDExprNodePtr Round();
    // A numeric or string expression as a function's argument (one level of
    // nesting).
    TVRDExprNodePtr NumericArgument();
    TVRDExprNodePtr StringArgument();

    TVRDExpression& e_;
    std::unordered_map<uint64_t, MemoEntry> memo_;
    int32_t depth_ = 0;
};

template <typename F>
inline TVRDExprNodePtr TVRDExprParser::Memo(Rule rule, F&& parse) {
    const int32_t start = Pos();
    const uint64_t key = (static_cast<uint64_t>(rule) << 32) | static_cast<uint32_t>(start);
    if (auto it = memo_.find(key); it != memo_.end()) {
        if (!it->second.node) return nullptr;
        GoTo(it->second.end);
        return it->second.node->Clone();
    }
    TVRDExprNodePtr node = parse();
    if (!node) {
        GoTo(start);
        memo_[key] = MemoEntry{};
        return nullptr;
    }
    // Only the rules that several alternatives start with keep what they
    // built; the others remember only where they failed.
    if (rule == kRulePrimary || rule == kRuleDateExpression) memo_[key] = MemoEntry{Pos(), node->Clone()};
    return node;
}

}  // namespace vrd
