// The column list of CREATE TABLE and ALTER TABLE ... ADD / MODIFY: column
// definitions with their types and options, and the index clauses.

#include <charconv>

#include "engine/core/base/exception.h"
#include "engine/core/blob/compression.h"
#include "engine/core/expr/expression.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/core/values/variant.h"
#include "engine/sql/statements/ddl_table.h"
#include "platform/rtl/codepage.h"

namespace vrd {

namespace {

// Reserved words are admitted because PRIMARY, UNIQUE, INDEX and IF open an element, and because a
// reserved word other than those is taken as a column name.
constexpr TTokenKinds kElementKinds{tktString, tktQuotedString, tktBracketedString, tktReservedWord};
constexpr TTokenKinds kAfterOptionKinds{tktString,       tktQuotedString,     tktBracketedString,
                                        tktReservedWord, tktRightParenthesis, tktComma};
constexpr std::string_view kListSymbolExpected = "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr std::string_view kIndexKeywordExpected = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
constexpr std::string_view kDefaultParseError = "Error parsing parameter '%s' at line %d, column %d";

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The width that AUTOINC (type) chooses; None for a type that has no
// auto-increment form.
DataType AutoincOf(DataType type) {
    switch (type) {
        case DataType::ShortInt: return DataType::AutoIncShortInt;
        case DataType::SmallInt: return DataType::AutoIncSmallInt;
        case DataType::Integer: return DataType::AutoInc;
        case DataType::LargeInt: return DataType::AutoIncLargeInt;
        case DataType::Byte: return DataType::AutoIncByte;
        case DataType::Word: return DataType::AutoIncWord;
        case DataType::Cardinal: return DataType::AutoIncCardinal;
        default: return IsAutoincDataType(type) ? type : DataType::None;
    }
}

bool IsDefaultWord(const std::string& upper) {
    return upper == "NOW" || upper == "CURRENT_TIMESTAMP" || upper == "CURRENT_TIME" || upper == "CURRENT_DATE" ||
           upper == "SYSDATE";
}

// The text in double quotes, its own double quotes doubled so that the text
// reads back as itself.
std::string DoubleQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        // With a"b the loop writes a, then the quote twice, then b, so the result is "a""b" with
        // its outer quotes.
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

}  // namespace

void TVRDDDLTableManipulation::ParseColumnList() {
    if (Token.TokenType != tktLeftParenthesis) RaiseExpected(30226, "(", Token);
    // Each pass starts on the "(" or on the comma that the element before it left current, and
    // ExpectNextToken steps over it. An element parser therefore has to finish on the token after
    // its own text, not on its last one.
    while (Token.TokenType != tktNone && Token.TokenType != tktRightParenthesis) {
        ExpectNextToken(kElementKinds, 30227, sqlmsg::kFieldNameExpected);
        if (IsWord(sqlword::kPrimary))
            ParsePrimaryKeyClause();
        else if (IsWord(sqlword::kUnique) || IsWord(sqlword::kIndex))
            ParseIndexClause();
        else
            ParseColumnDef();
    }
}

void TVRDDDLTableManipulation::ParsePrimaryKeyClause() {
    TSQLIndexClause clause;
    clause.Primary = true;
    NextToken();
    if (IsWord(sqlword::kKey)) NextToken();
    if (Token.TokenType != tktLeftParenthesis && Token.TokenType != tktNone) {
        clause.Name = Token.Text;
        NextToken();
    }
    ParseIndexColumns(clause);
    IndexClauses.push_back(std::move(clause));
}

void TVRDDDLTableManipulation::ParseIndexClause() {
    TSQLIndexClause clause;
    if (IsWord(sqlword::kUnique)) {
        clause.Unique = true;
        ExpectNextToken({tktReservedWord}, 30267, kIndexKeywordExpected);
        if (!IsWord(sqlword::kIndex)) RaiseAt(30268, kIndexKeywordExpected, Token);
    }
    // Accepting "(" here is what makes the name optional: INDEX (A) leaves Name empty, while INDEX
    // X (A) stores X and moves on to the "(".
    ExpectNextToken({tktLeftParenthesis, tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30269,
                    "index name expected, but '%s' found at line %d, column %d");
    if (Token.TokenType != tktLeftParenthesis) {
        clause.Name = Token.Text;
        NextToken();
    }
    ParseIndexColumns(clause);
    IndexClauses.push_back(std::move(clause));
}

void TVRDDDLTableManipulation::ParseIndexColumns(TSQLIndexClause& clause) {
    if (Token.TokenType != tktLeftParenthesis) RaiseExpected(30226, "(", Token);
    for (;;) {
        ExpectNextToken(kElementKinds, 30274, sqlmsg::kFieldNameExpected);
        TSQLIndexColumn column;
        column.Name = Token.Text;
        // Reads flags until a token that is none of them, so the last of a pair wins: (A DESC ASC,
        // B NOCASE) gives A ascending and B case-insensitive.
        for (;;) {
            if (!NextToken()) RaisePositionAt(30161, sqlmsg::kUnexpectedEnd, Token);
            if (IsWord(sqlword::kDesc))
                column.Descending = true;
            else if (IsWord(sqlword::kAsc))
                column.Descending = false;
            else if (IsWord(sqlword::kNoCase))
                column.CaseInsensitive = true;
            else if (IsWord(sqlword::kCase))
                column.CaseInsensitive = false;
            else
                break;
        }
        clause.Columns.push_back(std::move(column));
        if (Token.TokenType == tktRightParenthesis) {
            // Steps past the index's own ")". Left current, it would end the loop in
            // ParseColumnList as if the whole column list were closed.
            NextToken();
            return;
        }
        if (Token.TokenType != tktComma) RaiseAt(30229, kListSymbolExpected, Token);
    }
}

void TVRDDDLTableManipulation::ParseColumnDef() {
    TSQLFieldDef& def = *ColumnDefs.Add();
    if (IsWord(sqlword::kIf)) {
        ExpectAnyNextToken();
        if (!IsWord(sqlword::kNot)) RaiseExpected(30488, "NOT", Token);
        ExpectAnyNextToken();
        if (!IsWord(sqlword::kExists)) RaiseExpected(30489, "EXISTS", Token);
        ExpectNextToken(kElementKinds, 30227, sqlmsg::kFieldNameExpected);
        def.IfNotExists = true;
    }
    def.Name = Token.Text;
    ExpectNextToken({tktString, tktBracketedString, tktReservedWord}, 30228,
                    "Field type expected, but '%s' found at line %d, column %d");
    ParseDataType(def);
    while (Token.TokenType != tktNone && Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis) {
        // A true result means the option's last token is still current and must be stepped over;
        // after false that step would lose a token. In A INTEGER DEFAULT 5 NOT NULL the default
        // returns false with NOT current, and the next pass reads NOT NULL.
        if (ParseColumnOption(def)) ExpectNextToken(kAfterOptionKinds, 30229, kListSymbolExpected);
    }
}

void TVRDDDLTableManipulation::ParseDataType(TSQLFieldDef& def) {
    def.DataType = DataTypeByName(Token.Text);
    if (def.DataType == DataType::None) RaiseAt(30232, "Unknown field type '%s' at line %d, column %d", Token);
    def.DataTypeGiven = true;
    if (IsStringOrBytesDataType(def.DataType)) {
        ExpectNextToken({tktLeftParenthesis}, 30233, "'(' symbol expected, but '%s' found at line %d, column %d");
        ExpectNextToken({tktInt}, 30235, "Decimal constant expected, but '%s' found at line %d, column %d");
        uint32_t size = 0;
        const char* end = Token.Text.data() + Token.Text.size();
        // A size beyond 32 bits is no size at all: refuse it rather than cut it.
        const auto [ptr, ec] = std::from_chars(Token.Text.data(), end, size);
        // The variable is unsigned, so 2147483648 would convert without an error; the INT32_MAX
        // test refuses it, and 2147483647 is the largest size accepted. Zero passes.
        if (ec != std::errc() || ptr != end || size > INT32_MAX)
            RaiseAt(30235, "Decimal constant expected, but '%s' found at line %d, column %d", Token);
        def.Size = size;
        def.SizeGiven = true;
        ExpectNextToken({tktRightParenthesis}, 30236, kListSymbolExpected);
        NextToken();
        return;
    }
    NextToken();
    // Only auto-increment types may open a "(" here. For INTEGER(5) the "(" goes to
    // ParseColumnOption, which passes over it as no option, and the 5 then raises 30229.
    if (IsAutoincDataType(def.DataType) && Token.TokenType == tktLeftParenthesis) ParseAutoincOptions(def);
}

int64_t TVRDDDLTableManipulation::ReadNextInteger(int32_t endCode) {
    if (!NextToken()) RaisePositionAt(endCode, sqlmsg::kUnexpectedEnd, Token);
    if (Token.TokenType != tktInt) RaiseAt(30292, sqlmsg::kIntegerExpected, Token);
    int64_t value = 0;
    const char* end = Token.Text.data() + Token.Text.size();
    // The whole token has to convert: from_chars reports a value above 9223372036854775807 as out
    // of range, and a character left over fails the ptr test. Both raise 30291.
    const auto [ptr, ec] = std::from_chars(Token.Text.data(), end, value);
    if (ec != std::errc() || ptr != end) RaiseAt(30291, sqlmsg::kIntegerExpected, Token);
    return value;
}

// Starts on the "(" and ends on the token after the ")". For AUTOINC (LARGEINT, INCREMENT 5,
// INITIALVALUE 100) the type becomes AutoIncLargeInt, then 5 and 100 are stored. The Given flags
// record which options were written, so that a stored value can be told from one left unset.
void TVRDDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& def) {
    // A width is chosen once, and only for plain AUTOINC (INTEGER keeps the
    // type AUTOINC, so the type alone cannot tell).
    bool widthChosen = def.DataType != DataType::AutoInc;
    for (;;) {
        if (!NextToken()) RaisePositionAt(30290, sqlmsg::kUnexpectedEnd, Token);
        // Commas are skipped wherever they stand, so options may be parted by a comma, by several
        // or by none.
        if (Token.TokenType == tktComma) continue;
        if (Token.TokenType == tktRightParenthesis) {
            NextToken();
            return;
        }
        if (IsWord(sqlword::kIncrement)) {
            def.Increment = ReadNextInteger(30290);
            def.IncrementGiven = true;
        } else if (IsWord(sqlword::kInitialValue) || IsWord(sqlword::kStartValue)) {
            def.InitialValue = ReadNextInteger(30290);
            def.InitialValueGiven = true;
        } else if (IsWord(sqlword::kMinValue)) {
            def.AutoincMin = ReadNextInteger(30290);
            def.AutoincMinGiven = true;
        } else if (IsWord(sqlword::kMaxValue)) {
            def.AutoincMax = ReadNextInteger(30290);
            def.AutoincMaxGiven = true;
        } else if (IsWord(sqlword::kNoMinValue)) {
            // NOMINVALUE stores 0 as the lower limit, not the lowest 64-bit value, while
            // NOMAXVALUE below stores the highest one.
            def.AutoincMin = 0;
            def.AutoincMinGiven = true;
        } else if (IsWord(sqlword::kNoMaxValue)) {
            def.AutoincMax = INT64_MAX;
            def.AutoincMaxGiven = true;
        } else if (IsWord(sqlword::kCycled) || IsWord(sqlword::kNoCycled)) {
            def.Cycled = IsWord(sqlword::kCycled);
            def.CycledGiven = true;
        } else if (const DataType named = DataTypeByName(Token.Text);
                   named != DataType::None && !widthChosen) {
            // Set even when the type does not change: AUTOINC (INTEGER) stays AutoInc, and a
            // second type name then fails the condition above and raises 30294.
            widthChosen = true;
            def.DataType = AutoincOf(named);
            if (def.DataType == DataType::None)
                RaiseAt(30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d", Token);
        } else {
            RaiseAt(30294, sqlmsg::kUnexpectedToken, Token);
        }
    }
}

bool TVRDDDLTableManipulation::ParseColumnOption(TSQLFieldDef& def) {
    if (IsWord(sqlword::kNot)) {
        ExpectAnyNextToken();
        // Which token NOT must meet is told by two codes: 30237 for a word
        // that is not reserved at all, 2011 for another reserved word.
        if (!IsAnyWord()) RaisePositionAt(30237, sqlmsg::kUnexpectedEnd, Token);
        if (!IsWord(sqlword::kNull))
            RaiseAt(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d", Token);
        def.Required = true;
        def.RequiredGiven = true;
    } else if (IsWord(sqlword::kNull)) {
        def.Required = false;
        def.RequiredGiven = true;
    } else if (IsWord(sqlword::kBlobBlockSize)) {
        const int64_t n = ReadNextInteger(30161);
        // The range is checked on the 64-bit value before the cast, which would otherwise turn a
        // larger number into a different size unnoticed. Both ends, 0 and 2147483647, are
        // accepted.
        if (n < 0 || n > INT32_MAX) RaiseAt(30291, sqlmsg::kIntegerExpected, Token);
        def.BlobBlockSize = static_cast<int32_t>(n);
        def.BlobBlockSizeGiven = true;
    } else if (IsWord(sqlword::kBlobCompressionMode)) {
        const int64_t n = ReadNextInteger(30161);
        if (n < 0 || n > UINT8_MAX) RaiseAt(30291, sqlmsg::kIntegerExpected, Token);
        def.BlobMode = static_cast<uint8_t>(n);
        def.BlobModeGiven = true;
    } else if (IsWord(sqlword::kBlobCompressionAlgorithm)) {
        ExpectAnyNextToken();
        def.BlobAlgorithm = GetCompressionAlgorithmByName(Token.Text);
        def.BlobAlgorithmGiven = true;
    } else if (IsWord(sqlword::kDefault)) {
        return ParseDefault(def);
    } else if (IsWord(sqlword::kMinValue) || IsWord(sqlword::kMaxValue)) {
        // Taken before the next read, because ExpectAnyNextToken replaces Token and the keyword
        // can no longer be tested after it.
        const bool min = IsWord(sqlword::kMinValue);
        ExpectAnyNextToken();
        TVRDVariant& value = min ? *def.MinValue : *def.MaxValue;
        value.SetAsString(Token.Text);
        value.ConvertTo(BaseType::LargeInt);
        (min ? def.MinValueGiven : def.MaxValueGiven) = true;
        NextToken();
        return false;
    } else if (IsWord(sqlword::kNoMinValue)) {
        def.MinValue->Clear();
        def.MinValueGiven = true;
    } else if (IsWord(sqlword::kNoMaxValue)) {
        def.MaxValue->Clear();
        def.MaxValueGiven = true;
    } else if (IsWord(sqlword::kPrimary) || IsWord(sqlword::kUnique)) {
        // Becomes a nameless one-column clause, ascending and case-sensitive, in the same list as
        // the table-level clauses. def.Name is already set, as ParseColumnDef stores it before the
        // options are read.
        TSQLIndexClause clause;
        clause.Primary = IsWord(sqlword::kPrimary);
        clause.Unique = !clause.Primary;
        clause.Columns.push_back(TSQLIndexColumn{def.Name, false, false});
        IndexClauses.push_back(std::move(clause));
        if (IsWord(sqlword::kPrimary)) {
            TToken next;
            // Only looks ahead, since KEY is optional. In ID INTEGER PRIMARY, NAME ... the comma
            // is seen but not taken, so the caller can step onto it.
            if (Lexer->LookNextToken(next) && IsReservedWord(next, sqlword::kKey)) NextToken();
        }
    }
    return true;
}

// There are three paths: a default word is kept in upper case, a quoted text is kept in double
// quotes, and the rest is NULL or an expression. The first two and NULL leave their token current
// and return true; an expression has moved the lexer past itself and returns false.
bool TVRDDDLTableManipulation::ParseDefault(TSQLFieldDef& def) {
    ExpectAnyNextToken();
    const TToken first = Token;
    TVRDVariant& value = *def.DefaultValue;
    const std::string upper = UpperAscii(first.Text);
    // A later DEFAULT replaces an earlier one of another kind.
    value.Clear();
    // A parameter is left out of the word test, so one whose text is NOW is evaluated as an
    // expression. A quoted 'now' matches and is kept as the word NOW.
    if (first.TokenType != tktParameter && IsDefaultWord(upper)) {
        value.SetAsString(upper);
    } else if (first.TokenType == tktQuotedString) {
        value.SetAsWideString(rtl::AnsiToWide(DoubleQuoted(first.Text)));
    } else {
        // This test is made only for NULL and expressions: DEFAULT 5 DEFAULT 6 raises 30299, while
        // DEFAULT 5 DEFAULT 'x' ends with the text x, since the quoted path skips it.
        if (def.DefaultGiven) throw EVRDException(30299, "default value for column '%s' declared twice", {def.Name});
        def.DefaultGiven = true;
        if (IsWord(sqlword::kNull)) {
            value.Clear();
            return true;
        }
        TVRDExpression expression;
        const int32_t start = Lexer->GetCurrentTokenNo();
        expression.ParseValueExpression(Query, Lexer);
        // One token was read when the number went up by exactly one. DEFAULT 5 is kept as LARGEINT
        // 5, but 5 + 1 takes three tokens, so its result is kept as the wide text 6.
        const bool oneToken = Lexer->GetCurrentTokenNo() == start + 1;
        // The expression moved the lexer, not Token; without this reload the caller's loop would
        // test the token the default began with.
        CurrentToken();
        if (expression.IsEmpty()) RaiseAt(30297, kDefaultParseError, Token);
        try {
            const TVRDVariant* result = expression.GetValue(true);
            if (result == nullptr || result->IsNull()) {
                value.Clear();
            } else if ((first.TokenType == tktInt || first.TokenType == tktFloat) && oneToken) {
                // A number written as such keeps its kind: a whole number
                // as LARGEINT, any other as FLOAT.
                value.Assign(*result, true);
                value.ConvertTo(first.TokenType == tktInt ? BaseType::LargeInt : BaseType::Float);
            } else {
                value.SetAsWideString(result->GetAsWideString());
            }
        } catch (const rtl::Exception&) {
            // An rtl::Exception from evaluating or converting the value is reported at the
            // default's first token, as Token already stands after the expression.
            RaiseAt(30297, kDefaultParseError, first);
        }
        return false;
    }
    def.DefaultGiven = true;
    const TDefaultExpressionHook hook = GetDefaultExpressionHook();
    // Reached by the default words and the quoted texts only. With no hook set the text is
    // accepted unchecked.
    if (hook.TryParseValueText != nullptr && hook.TryParseValueText(value.GetAsString()) == nullptr)
        RaiseAt(30297, kDefaultParseError, first);
    return true;
}

}  // namespace vrd
