// The parser's value expressions: numeric, date and string expressions,
// primaries, CASE, COALESCE, CAST and the functions.

#include <cstdlib>

#include "engine/core/base/day_numbers.h"
#include "engine/core/base/exception.h"
#include "engine/core/expr/expr_arith.h"
#include "engine/core/expr/expr_functions.h"
#include "engine/core/expr/expr_parser.h"
#include "engine/core/expr/expr_query.h"

namespace vrd {

namespace {

using B = vrd::BaseType;

TVRDExprNodePtr Constant(const TVRDVariant& value) {
    auto node = std::make_unique<TVRDExprNodeConst>();
    node->Value.Assign(value, true);
    return node;
}

TVRDExprNodePtr IntegerConstant(int32_t v) {
    auto node = std::make_unique<TVRDExprNodeConst>();
    SetInteger(node->Value, v);
    return node;
}

TVRDExprNodePtr Arithmetic(uint8_t op, TVRDExprNodePtr a, TVRDExprNodePtr b = nullptr) {
    auto node = std::make_unique<TVRDExprNodeArithmetic>(op);
    node->AddOperand(std::move(a));
    if (b) node->AddOperand(std::move(b));
    return node;
}

bool IsParamOf(const TToken& t, bool (*kind)(B)) {
    return t.TokenType == tktParameter && t.ParamValue && kind(t.ParamValue->BaseType());
}

bool IsStringOrBlobType(B t) { return IsStringBaseType(t) || IsBlobBaseType(t); }

// An operator of the lexer (+ - * / = < > <> <= >= ||).
bool IsOperatorText(const std::string& text) {
    return !text.empty() && text.find_first_not_of("+-*/=<>|") == std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------- value expression

TVRDExprNodePtr TVRDExprParser::ValueExpression() {
    return Memo(kRuleValue, [&]() -> TVRDExprNodePtr {
        Nesting nesting(*this);
        return ValueAlternatives();
    });
}

TVRDExprNodePtr TVRDExprParser::ValueAlternatives() {
    const int32_t start = Pos();
    if (TVRDExprNodePtr numeric = NumericExpression()) return numeric;
    // The string expression that date arithmetic starts with is the fourth
    // alternative as well: it is parsed once.
    TVRDExprNodePtr text;
    int32_t textEnd = -1;
    if (TVRDExprNodePtr arithmetic = DateArithmetic(text, textEnd)) return arithmetic;
    GoTo(start);
    if (TVRDExprNodePtr date = DateExpression()) return date;
    if (text) {
        GoTo(textEnd);
        return text;
    }
    if (TVRDExprNodePtr literal = TruthLiteral()) return literal;
    if (TVRDExprNodePtr null = NullLiteral()) return null;
    return MimeToBin();
}

TVRDExprNodePtr TVRDExprParser::DateArithmetic(TVRDExprNodePtr& text, int32_t& textEnd) {
    const int32_t start = Pos();
    if (TVRDExprNodePtr date = DateExpression()) {
        if (IsSymbol("-") || IsSymbol("+")) {
            const bool minus = IsSymbol("-");
            Advance();
            if (TVRDExprNodePtr value = ValueExpression()) {
                return Arithmetic(kOpSum, std::move(date), Arithmetic(minus ? kOpNegate : kOpSum, std::move(value)));
            }
        }
        GoTo(start);
    }
    text = StringExpression();
    textEnd = Pos();
    if (text && IsSymbol("-")) {
        Advance();
        if (TVRDExprNodePtr date = DateExpression())
            return Arithmetic(kOpSum, std::move(text), Arithmetic(kOpNegate, std::move(date)));
    }
    GoTo(start);
    return nullptr;
}

TVRDExprNodePtr TVRDExprParser::NullLiteral() {
    const TToken& t = Tok();
    auto node = std::make_unique<TVRDExprNodeConst>();
    if (IsWord(word::kNull)) {
        node->Value.Clear(B::Integer);
    } else if (t.TokenType == tktParameter && t.ParamValue && t.ParamValue->IsNull()) {
        const B type = t.ParamValue->BaseType();
        node->Value.Clear(type == B::None ? B::Integer : type);
    } else {
        return nullptr;
    }
    Advance();
    return node;
}

TVRDExprNodePtr TVRDExprParser::MimeToBin() {
    if (!IsWord(word::kMimeToBin)) return nullptr;
    Advance();
    if (!IsLeftParen()) Expected(30479, "(");
    Advance();
    if (Tok().TokenType != tktQuotedString) {
        throw EVRDException(30480, "String argument expected for function '%s', but '%s' found at line %d, column %d",
                            {"MimeToBin()", Tok().Text, Tok().Line, Tok().Column});
    }
    auto text = std::make_unique<TVRDExprNodeConst>();
    text->Value.Clear(B::String);
    text->Value.SetAsString(Tok().Text);
    Advance();
    if (!IsRightParen()) Expected(30481, ")");
    Advance();
    auto node = std::make_unique<TVRDExprNodeBlob>();
    node->AddOperand(std::move(text));
    return node;
}

// ---------------------------------------------------------------- numeric expression

TVRDExprNodePtr TVRDExprParser::NumericArgument() {
    Nesting nesting(*this);
    return NumericExpression();
}

TVRDExprNodePtr TVRDExprParser::NumericExpression() {
    return Memo(kRuleNumeric, [&]() -> TVRDExprNodePtr {
        TVRDExprNodePtr result = Term();
        if (!result) return nullptr;
        if (IsSymbol("+") || IsSymbol("-")) {
            // The sign is taken by the next term's signed factor: a - b is
            // the sum of a and the negation of b.
            auto sum = std::make_unique<TVRDExprNodeArithmetic>(kOpSum);
            sum->AddOperand(std::move(result));
            while (IsSymbol("+") || IsSymbol("-")) {
                TVRDExprNodePtr term = Term();
                if (!term) return nullptr;
                sum->AddOperand(std::move(term));
            }
            result = std::move(sum);
        }
        // Followed by "||", the text is a string expression.
        if (IsSymbol("||")) return nullptr;
        return result;
    });
}

TVRDExprNodePtr TVRDExprParser::Term() {
    const int32_t start = Pos();
    TVRDExprNodePtr node = SignedFactor();
    if (!node) return nullptr;
    int32_t chain = 0;
    while (IsSymbol("*") || IsSymbol("/")) {
        const uint8_t op = IsSymbol("*") ? kOpMultiply : kOpDivide;
        Advance();
        TVRDExprNodePtr factor = SignedFactor();
        if (!factor) {
            GoTo(start);
            return nullptr;
        }
        CheckChain(++chain);
        node = Arithmetic(op, std::move(node), std::move(factor));
    }
    return node;
}

TVRDExprNodePtr TVRDExprParser::SignedFactor() {
    const int32_t start = Pos();
    // Any number of signs, each applying to what follows it ("5 - -3").
    std::vector<bool> minus;
    int32_t negations = 0;
    while (IsSymbol("+") || IsSymbol("-")) {
        minus.push_back(IsSymbol("-"));
        if (minus.back()) CheckChain(++negations);
        Advance();
    }
    TVRDExprNodePtr factor = Factor();
    if (!factor) {
        GoTo(start);
        return nullptr;
    }
    for (auto it = minus.rbegin(); it != minus.rend(); ++it)
        if (*it) factor = Arithmetic(kOpNegate, std::move(factor));
    return factor;
}

TVRDExprNodePtr TVRDExprParser::Factor() {
    return Memo(kRuleFactor, [&]() -> TVRDExprNodePtr {
        if (TVRDExprNodePtr primary = Primary()) {
            auto* constant = dynamic_cast<TVRDExprNodeConst*>(primary.get());
            if (constant != nullptr && !IsNumericBaseType(constant->Value.BaseType())) return nullptr;
            return primary;
        }
        return FactorFunction();
    });
}

// ---------------------------------------------------------------- primaries

TVRDExprNodePtr TVRDExprParser::Primary() {
    return Memo(kRulePrimary, [&]() { return PrimaryAlternatives(); });
}

TVRDExprNodePtr TVRDExprParser::PrimaryAlternatives() {
    using Alternative = TVRDExprNodePtr (TVRDExprParser::*)();
    for (Alternative alternative :
         {&TVRDExprParser::NumericLiteral, &TVRDExprParser::StringLiteral, &TVRDExprParser::DateLiteral,
          &TVRDExprParser::FieldReference, &TVRDExprParser::CountAll, &TVRDExprParser::Aggregate}) {
        if (TVRDExprNodePtr node = (this->*alternative)()) return node;
    }
    if (TVRDExprNodePtr subquery = SubqueryInParentheses(true, false)) return subquery;
    for (Alternative alternative : {&TVRDExprParser::Coalesce, &TVRDExprParser::Case,
                                    &TVRDExprParser::ParenthesisedValue, &TVRDExprParser::Cast,
                                    &TVRDExprParser::NullLiteral}) {
        if (TVRDExprNodePtr node = (this->*alternative)()) return node;
    }
    return nullptr;
}

TVRDExprNodePtr TVRDExprParser::NumericLiteral() {
    const TToken& t = Tok();
    auto node = std::make_unique<TVRDExprNodeConst>();
    if (t.TokenType == tktInt) {
        TVRDVariant text(B::String);
        text.SetAsString(t.Text);
        text.ConvertTo(B::LargeInt);
        const int64_t v = text.GetAsLargeInt();
        if (std::llabs(v) < 2147483647)
            SetInteger(node->Value, static_cast<int32_t>(v));
        else
            SetLargeInt(node->Value, v);
    } else if (t.TokenType == tktFloat) {
        node->Value.Clear(B::String);
        node->Value.SetAsString(t.Text);
        node->Value.ConvertTo(B::Float);
    } else if (IsParamOf(t, IsNumericBaseType)) {
        node->Value.Assign(*t.ParamValue, true);
    } else {
        return nullptr;
    }
    Advance();
    return node;
}

TVRDExprNodePtr TVRDExprParser::StringLiteral() {
    const TToken& t = Tok();
    auto node = std::make_unique<TVRDExprNodeConst>();
    if (t.TokenType == tktQuotedString) {
        node->Value.Clear(B::String);
        node->Value.SetAsString(t.Text);
    } else if (IsParamOf(t, IsStringOrBlobType)) {
        node->Value.Assign(*t.ParamValue, true);
    } else {
        return nullptr;
    }
    Advance();
    return node;
}

TVRDExprNodePtr TVRDExprParser::DateLiteral() {
    const bool date = IsWord(word::kDate), time = IsWord(word::kTime), stamp = IsWord(word::kTimestamp);
    if (!date && !time && !stamp) return nullptr;
    Advance();
    if (Tok().TokenType != tktQuotedString) {
        if (date)
            throw EVRDException(20283, "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d",
                                {Tok().Text, Tok().Line, Tok().Column});
        if (time)
            throw EVRDException(20285, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d",
                                {Tok().Text, Tok().Line, Tok().Column});
        throw EVRDException(20287, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d",
                            {Tok().Text, Tok().Line, Tok().Column});
    }
    auto node = std::make_unique<TVRDExprNodeConst>();
    TDateTime when = 0;
    if (date) {
        if (!TryParseIsoDate(Tok().Text, when)) Expected(20284, "YYYY-MM-DD");
        node->Value.Clear(B::Date);
        node->Value.SetAsDate(when);
    } else if (time) {
        if (!TryParseIsoTime(Tok().Text, when)) Expected(20286, "HH:MM:SS");
        node->Value.Clear(B::Time);
        node->Value.SetAsTime(when);
    } else {
        if (!TryParseIsoDateTime(Tok().Text, when)) Expected(20288, "YYYY-MM-DD");
        node->Value.Clear(B::DateTime);
        node->Value.SetAsDateTime(when);
    }
    Advance();
    return node;
}

TVRDExprNodePtr TVRDExprParser::FieldReference() {
    const TToken& t = Tok();
    if (t.TokenType != tktString && t.TokenType != tktBracketedString && t.TokenType != tktReservedWord) return nullptr;
    // Keywords are names only in brackets or back-quotes, and an operator
    // is no name at all.
    if (t.ReservedWordNo != kNoReservedWord) return nullptr;
    if (t.TokenType == tktString && IsOperatorText(t.Text)) return nullptr;
    const int32_t start = Pos();
    std::string tableName;
    std::string fieldName = t.Text;
    Advance();
    if (Tok().TokenType == tktDot) {
        Advance();
        if (AtEnd()) {
            GoTo(start);
            return nullptr;
        }
        tableName = std::move(fieldName);
        fieldName = Tok().Text;
        Advance();
    }
    if (IsLeftParen()) {
        GoTo(start);
        return nullptr;
    }
    return std::make_unique<TVRDExprNodeField>(e_.Cursor, std::move(tableName), std::move(fieldName));
}

TVRDExprNodePtr TVRDExprParser::CountAll() {
    if (!IsWord(word::kCount)) return nullptr;
    const int32_t start = Pos();
    Advance();
    if (IsLeftParen()) {
        Advance();
        if (IsSymbol("*")) {
            Advance();
            if (!IsRightParen()) Expected(30073, ")");
            Advance();
            return std::make_unique<TVRDExprNodeAggregated>(kOpAggCountAll, nullptr, false);
        }
    }
    GoTo(start);
    return nullptr;
}

TVRDExprNodePtr TVRDExprParser::Aggregate() {
    uint8_t op;
    if (IsWord(word::kCount))
        op = kOpAggCount;
    else if (IsWord(word::kAvg))
        op = kOpAggAvg;
    else if (IsWord(word::kMax))
        op = kOpAggMax;
    else if (IsWord(word::kMin))
        op = kOpAggMin;
    else if (IsWord(word::kSum))
        op = kOpAggSum;
    else
        return nullptr;
    const int32_t line = Tok().Line;
    const int32_t column = Tok().Column;
    Advance();
    bool distinct = false;
    if (IsWord(word::kDistinct)) {
        distinct = true;
        Advance();
    }
    if (!IsLeftParen()) Expected(30074, "(");
    Advance();
    // COUNT(DISTINCT x) as well as COUNT DISTINCT (x).
    if (!distinct && IsWord(word::kDistinct)) {
        distinct = true;
        Advance();
    }
    TVRDExprNodePtr argument = ValueExpression();
    if (!argument) ArgumentExpected(30102, OperatorName(op));
    if (!IsRightParen()) Expected(30075, ")");
    if (argument->IsAggregated()) throw EVRDException(kErrNestedAggregate, {OperatorName(op), line, column});
    Advance();
    return std::make_unique<TVRDExprNodeAggregated>(op, std::move(argument), distinct);
}

TVRDExprNodePtr TVRDExprParser::ParenthesisedValue() {
    if (!IsLeftParen()) return nullptr;
    const int32_t start = Pos();
    Advance();
    TVRDExprNodePtr value = ValueExpression();
    if (!value || !IsRightParen()) {
        GoTo(start);
        return nullptr;
    }
    Advance();
    return value;
}

// ---------------------------------------------------------------- COALESCE, CASE, CAST

TVRDExprNodePtr TVRDExprParser::Coalesce() {
    if (!IsWord(word::kCoalesce)) return nullptr;
    Advance();
    if (!IsLeftParen()) Expected(20275, "(");
    Advance();
    auto node = std::make_unique<TVRDExprNodeCase>();
    node->IsCoalesce = 1;
    while (!IsRightParen()) {
        TVRDExprNodePtr argument = ValueExpression();
        if (!argument) throw EVRDException(kErrCoalesceListBroken, {",' or ')", Tok().Text, Tok().Line, Tok().Column});
        node->AddArgument(std::move(argument));
        if (IsComma()) {
            Advance();
        } else if (!IsRightParen()) {
            throw EVRDException(kErrCoalesceListBroken, {",' or ')", Tok().Text, Tok().Line, Tok().Column});
        }
    }
    if (node->Arguments.empty())
        throw EVRDException(20276, "COALESCE arguments are missing at line %d, column %d", {Tok().Line, Tok().Column});
    Advance();
    return node;
}

TVRDExprNodePtr TVRDExprParser::Case() {
    if (!IsWord(word::kCase)) return nullptr;
    Advance();
    return IsWord(word::kWhen) ? SearchedCase() : SimpleCase();
}

TVRDExprNodePtr TVRDExprParser::SimpleCase() {
    auto node = std::make_unique<TVRDExprNodeCase>();
    TVRDExprNodePtr input = ValueExpression();
    if (!input) {
        throw EVRDException(30467, "Input expression for CASE function expected, but '%s' found at line %d, column %d",
                            {Tok().Text, Tok().Line, Tok().Column});
    }
    node->SetInput(std::move(input));
    if (!IsWord(word::kWhen)) Expected(30468, "WHEN");
    auto whenExpression = [&]() {
        TVRDExprNodePtr value = ValueExpression();
        if (!value) {
            throw EVRDException(30469, "When Expression for CASE function expected, but '%s' found at line %d, column %d",
                                {Tok().Text, Tok().Line, Tok().Column});
        }
        return value;
    };
    while (IsWord(word::kWhen)) {
        Advance();
        TVRDExprNodePtr when = whenExpression();
        if (!IsWord(word::kThen)) Expected(30470, "THEN");
        Advance();
        node->AddWhenThen(std::move(when), whenExpression());
    }
    if (IsWord(word::kElse)) {
        Advance();
        TVRDExprNodePtr otherwise = ValueExpression();
        if (!otherwise) {
            throw EVRDException(30471,
                                "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d",
                                {Tok().Text, Tok().Line, Tok().Column});
        }
        node->SetElse(std::move(otherwise));
    }
    if (!IsWord(word::kEnd)) Expected(30472, "END");
    Advance();
    return node;
}

TVRDExprNodePtr TVRDExprParser::SearchedCase() {
    auto node = std::make_unique<TVRDExprNodeCase>();
    if (!IsWord(word::kWhen)) Expected(30473, "WHEN");
    while (IsWord(word::kWhen)) {
        Advance();
        TVRDExprNodePtr condition = OrCondition();
        if (!condition) {
            throw EVRDException(30474, "Search Condition for CASE function expected, but '%s' found at line %d, column %d",
                                {Tok().Text, Tok().Line, Tok().Column});
        }
        if (!IsWord(word::kThen)) Expected(30475, "THEN");
        Advance();
        TVRDExprNodePtr result = ValueExpression();
        if (!result) {
            throw EVRDException(30476, "When Expression for CASE function expected, but '%s' found at line %d, column %d",
                                {Tok().Text, Tok().Line, Tok().Column});
        }
        node->AddWhenThen(std::move(condition), std::move(result));
    }
    if (IsWord(word::kElse)) {
        Advance();
        TVRDExprNodePtr otherwise = ValueExpression();
        if (!otherwise) {
            throw EVRDException(30477,
                                "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d",
                                {Tok().Text, Tok().Line, Tok().Column});
        }
        node->SetElse(std::move(otherwise));
    }
    if (!IsWord(word::kEnd)) Expected(30478, "END");
    Advance();
    return node;
}

TVRDExprNodePtr TVRDExprParser::Cast() {
    if (!IsWord(word::kCast)) return nullptr;
    const int32_t start = Pos();
    Advance();
    if (!IsLeftParen()) {
        GoTo(start);
        return nullptr;
    }
    Advance();
    TVRDExprNodePtr argument = NullLiteral();
    if (argument) {
        Advance();  // the token after NULL, whatever it is
    } else {
        argument = ValueExpression();
        if (!argument) {
            GoTo(start);
            return nullptr;
        }
    }
    if (IsComma() || IsWord(word::kAs)) Advance();
    const DataType type = DataTypeByName(Tok().Text);
    if (!CanCastToDataType(type))
        throw EVRDException(30077, "Cannot convert an expression to specified type: '%s'", {DataTypeToName(type)});
    Advance();
    TVRDExprNodePtr size;
    if (IsLeftParen()) {
        Advance();
        size = NumericArgument();
        Advance();  // taken as the size's closing parenthesis
        if (!IsRightParen()) Expected(30465, ")");
    } else if (!IsRightParen()) {
        Expected(30076, ")");
    }
    Advance();
    return std::make_unique<TVRDExprNodeCast>(type, std::move(argument), std::move(size));
}

// ---------------------------------------------------------------- string expressions

TVRDExprNodePtr TVRDExprParser::StringArgument() {
    Nesting nesting(*this);
    return StringExpression();
}

TVRDExprNodePtr TVRDExprParser::StringExpression() {
    return Memo(kRuleStringExpression, [&]() -> TVRDExprNodePtr {
        TVRDExprNodePtr first = StringOperand();
        if (!first || !(IsSymbol("||") || IsSymbol("+"))) return first;
        auto node = std::make_unique<TVRDExprNodeStringFunction>(kOpConcat);
        node->AddOperand(std::move(first));
        while (IsSymbol("||") || IsSymbol("+")) {
            Advance();
            // An operand that does not parse is left out.
            if (TVRDExprNodePtr operand = StringOperand()) node->AddOperand(std::move(operand));
        }
        return node;
    });
}

TVRDExprNodePtr TVRDExprParser::StringOperand() {
    return Memo(kRuleStringOperand, [&]() -> TVRDExprNodePtr {
        if (TVRDExprNodePtr primary = Primary()) return primary;
        if (TVRDExprNodePtr function = StringFunction()) return function;
        return DateExpression();
    });
}

TVRDExprNodePtr TVRDExprParser::StringFunction() {
    if (IsWord(word::kSubstring)) {
        Advance();
        if (!IsLeftParen()) Expected(30098, "(");
        Advance();
        TVRDExprNodePtr text = StringArgument();
        if (!text) ArgumentExpected(30099, "SUBSTRING");
        if (!IsComma() && !IsWord(word::kFrom)) Expected(30100, ",' or 'from");
        Advance();
        TVRDExprNodePtr first = NumericArgument();
        if (!first) ArgumentExpected(30101, "SUBSTRING");
        auto node = std::make_unique<TVRDExprNodeStringFunction>(kOpSubstring);
        node->AddOperand(std::move(text));
        node->AddOperand(std::move(first));
        if (IsComma() || IsWord(word::kFor)) {
            Advance();
            TVRDExprNodePtr length = NumericArgument();
            if (!length) ArgumentExpected(30101, "SUBSTRING");
            node->AddOperand(std::move(length));
        } else if (!IsRightParen()) {
            Expected(30103, ")' or ',' or 'FOR");
        }
        if (!IsRightParen()) Expected(30104, ")");
        Advance();
        return node;
    }
    if (IsWord(word::kToString)) {
        Advance();
        if (!IsLeftParen()) Expected(30093, "(");
        Advance();
        TVRDExprNodePtr value = ValueExpression();
        if (!value) ArgumentExpected(30094, "TOSTRING");
        if (!IsComma() && !IsWord(word::kFrom)) Expected(30095, ",");
        Advance();
        if (Tok().TokenType != tktQuotedString) {
            throw EVRDException(30096, "Const DateFormat string expected, but '%s' found at line %d, column %d",
                                {Tok().Text, Tok().Line, Tok().Column});
        }
        auto node = std::make_unique<TVRDExprNodeDateFunction>(kOpToString);
        node->SetFormat(Tok().Text);
        node->AddOperand(std::move(value));
        Advance();
        if (!IsRightParen()) Expected(30097, ")");
        Advance();
        return node;
    }
    uint8_t op;
    if (IsWord(word::kUpper))
        op = kOpUpper;
    else if (IsWord(word::kLower))
        op = kOpLower;
    else if (IsWord(word::kTrim))
        op = kOpTrim;
    else if (IsWord(word::kLTrim))
        op = kOpLTrim;
    else if (IsWord(word::kRTrim))
        op = kOpRTrim;
    else
        return nullptr;
    Advance();
    if (!IsLeftParen()) Expected(30090, "(");
    Advance();
    TVRDExprNodePtr text = StringArgument();
    if (!IsRightParen()) Expected(30091, ")");
    Advance();
    if (!text) {
        throw EVRDException(30092, "String argument expected for function '%s', but '%s' found at line %d, column %d",
                            {OperatorName(op), Tok().Text, Tok().Line, Tok().Column});
    }
    auto node = std::make_unique<TVRDExprNodeStringFunction>(op);
    node->AddOperand(std::move(text));
    return node;
}

// ---------------------------------------------------------------- date expressions

TVRDExprNodePtr TVRDExprParser::DateExpression() {
    return Memo(kRuleDateExpression, [&]() -> TVRDExprNodePtr {
        uint8_t op = 0;
        if (IsWord(word::kSysdate) || IsWord(word::kNow) || IsWord(word::kCurrentTimestamp))
            op = kOpCurrentTimestamp;
        else if (IsWord(word::kCurrentTime))
            op = kOpCurrentTime;
        else if (IsWord(word::kCurrentDate))
            op = kOpCurrentDate;
        if (op != 0) {
            Advance();
            return std::make_unique<TVRDExprNodeDateFunction>(op);
        }
        if (IsWord(word::kToDate)) {
            Advance();
            if (!IsLeftParen()) Expected(30105, "(");
            Advance();
            TVRDExprNodePtr text = StringArgument();
            if (!text) ArgumentExpected(30107, "ToDate");
            if (!IsComma()) Expected(30108, ",");
            Advance();
            if (Tok().TokenType != tktQuotedString) {
                throw EVRDException(30109, "Const DateFormat string expected, but '%s' found at line %d, column %d",
                                    {Tok().Text, Tok().Line, Tok().Column});
            }
            auto node = std::make_unique<TVRDExprNodeDateFunction>(kOpToDate);
            node->SetFormat(Tok().Text);
            node->AddOperand(std::move(text));
            Advance();
            if (!IsRightParen()) Expected(30106, ")");
            Advance();
            return node;
        }
        if (IsParamOf(Tok(), IsDateTimeBaseType)) {
            TVRDExprNodePtr node = Constant(*Tok().ParamValue);
            Advance();
            return node;
        }
        return nullptr;
    });
}

// ---------------------------------------------------------------- functions of a factor

TVRDExprNodePtr TVRDExprParser::FactorFunction() {
    if (IsWord(word::kPos) || IsWord(word::kPosition)) return Position();
    if (IsWord(word::kExtract)) return Extract();
    if (IsWord(word::kLength)) return Length();
    if (IsWord(word::kLastAutoinc)) return LastAutoinc();
    if (IsWord(word::kRownum)) {
        Advance();
        return std::make_unique<TVRDExprNodeSystem>(kOpRownum);
    }
    if (Tok().TokenType == tktReservedWord && Tok().ReservedWordNo >= word::kAbs &&
        Tok().ReservedWordNo <= word::kSqrt) {
        const uint8_t op = static_cast<uint8_t>(kOpAbs + Tok().ReservedWordNo - word::kAbs);
        if (op == kOpPower) return Power();
        if (op == kOpRound) return Round();
        return MathFunction();
    }
    return nullptr;
}

TVRDExprNodePtr TVRDExprParser::Position() {
    Advance();
    if (!IsLeftParen()) Expected(30078, "(");
    Advance();
    TVRDExprNodePtr searched = StringArgument();
    if (!searched) ArgumentExpected(30079, "POS");
    if (!IsComma() && !IsWord(word::kIn)) Expected(30080, ",' or 'IN");
    Advance();
    TVRDExprNodePtr text = StringArgument();
    if (!text) ArgumentExpected(30081, "POS");
    if (!IsRightParen()) Expected(30082, ")");
    Advance();
    auto node = std::make_unique<TVRDExprNodeStringFunction>(kOpPos);
    node->AddOperand(std::move(searched));
    node->AddOperand(std::move(text));
    return node;
}

TVRDExprNodePtr TVRDExprParser::Extract() {
    static constexpr std::string_view kParts = "YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";
    Advance();
    if (!IsLeftParen()) Expected(20277, "(");
    Advance();
    if (!IsKeyword()) Expected(20278, kParts);
    uint8_t part;
    switch (Tok().ReservedWordNo) {
        case word::kYear: part = TVRDExprNodeDateFunction::kYear; break;
        case word::kMonth: part = TVRDExprNodeDateFunction::kMonth; break;
        case word::kDay: part = TVRDExprNodeDateFunction::kDay; break;
        case word::kHour: part = TVRDExprNodeDateFunction::kHour; break;
        case word::kMinute: part = TVRDExprNodeDateFunction::kMinute; break;
        case word::kSecond: part = TVRDExprNodeDateFunction::kSecond; break;
        default: Expected(20279, kParts);
    }
    Advance();
    if (!IsWord(word::kFrom)) Expected(20280, "FROM");
    Advance();
    TVRDExprNodePtr value = Primary();
    if (!value) ArgumentExpected(20281, "EXTRACT (... FROM ...)");
    if (!IsRightParen()) Expected(20282, ")");
    Advance();
    auto node = std::make_unique<TVRDExprNodeDateFunction>(kOpExtract);
    node->DatePart = part;
    node->AddOperand(std::move(value));
    return node;
}

TVRDExprNodePtr TVRDExprParser::Length() {
    Advance();
    if (!IsLeftParen()) Expected(30083, "(");
    Advance();
    TVRDExprNodePtr text = StringArgument();
    if (!text) ArgumentExpected(30085, "LENGTH");
    if (!IsRightParen()) Expected(30084, ")");
    Advance();
    auto node = std::make_unique<TVRDExprNodeStringFunction>(kOpLength);
    node->AddOperand(std::move(text));
    return node;
}

TVRDExprNodePtr TVRDExprParser::LastAutoinc() {
    Advance();
    if (!IsLeftParen()) Expected(30086, "(");
    Advance();
    auto node = std::make_unique<TVRDExprNodeSystem>(kOpLastAutoinc);
    node->TableName = Tok().Text;
    Advance();
    bool memory = false;
    if (IsWord(word::kMemory)) {
        memory = true;
        Advance();
    }
    if (!IsComma()) Expected(30334, ",");
    Advance();
    node->FieldName = Tok().Text;
    Advance();
    if (!IsRightParen()) Expected(30089, ")");
    Advance();
    node->InMemory = memory || e_.InMemory != 0 ? 1 : 0;
    node->OpenTable(e_.SessionName, e_.DatabaseName);
    return node;
}

TVRDExprNodePtr TVRDExprParser::MathFunction() {
    const uint8_t op = static_cast<uint8_t>(kOpAbs + Tok().ReservedWordNo - word::kAbs);
    const std::string name(ReservedWords[static_cast<size_t>(Tok().ReservedWordNo)]);
    Advance();
    if (!IsLeftParen()) Expected(20261, "(");
    Advance();
    TVRDExprNodePtr argument = NumericArgument();
    if (!argument) ArgumentExpected(20262, name);
    if (!IsRightParen()) Expected(20263, ")");
    Advance();
    return Arithmetic(op, std::move(argument));
}

TVRDExprNodePtr TVRDExprParser::Power() {
    Advance();
    if (!IsLeftParen()) Expected(20264, "(");
    Advance();
    TVRDExprNodePtr base = NumericArgument();
    if (!base) ArgumentExpected(20265, "POWER");
    if (!IsComma())
        throw EVRDException(20267, "comma (\",\") expected but not found at line %d, column %d",
                            {Tok().Line, Tok().Column});
    Advance();
    TVRDExprNodePtr exponent = NumericArgument();
    if (!exponent) ArgumentExpected(20268, "POWER");
    if (!IsRightParen()) Expected(20266, ")");
    Advance();
    return Arithmetic(kOpPower, std::move(base), std::move(exponent));
}

TVRDExprNodePtr TVRDExprParser::Round() {
    Advance();
    if (!IsLeftParen()) Expected(30502, "(");
    Advance();
    auto node = std::make_unique<TVRDExprNodeArithmetic>(kOpRound);
    TVRDExprNodePtr value = NumericArgument();
    if (!value) ArgumentExpected(30503, "ROUND");
    node->AddOperand(std::move(value));
    if (IsComma()) {
        Advance();
        TVRDExprNodePtr digits = NumericArgument();
        if (!digits) ArgumentExpected(30504, "ROUND");
        node->AddOperand(std::move(digits));
        if (IsComma()) {
            Advance();
            // Only the nine rounding-mode keywords, HALFEVEN ... RNDUP.
            const int32_t mode = IsKeyword() ? Tok().ReservedWordNo : -1;
            if (mode < word::kHalfEven || mode > word::kRndUp) ArgumentExpected(30505, "ROUND");
            node->AddOperand(IntegerConstant(mode));
            Advance();
        }
    }
    if (!IsRightParen()) Expected(30506, ")");
    Advance();
    return node;
}

}  // namespace vrd
