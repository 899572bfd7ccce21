#include "engine/sql/statements/sql_cursor_command.h"

#include "engine/core/base/exception.h"

namespace vrd {

void TVRDSQLCursorCommand::Execute(TVRDBaseQuery* /*query*/, bool /*isTop*/, bool /*requestLive*/,
                                   bool& /*readOnlyResult*/, TVRDAO* /*outerAO*/, TVRDCursor* /*outerCursor*/) {
    throw EVRDException(kErrSqlServiceMissing, {"query execution"});
}

bool TVRDSQLCursorCommand::ParseOrderBy() {
    if (!IsWord(sqlword::kOrder)) return false;
    NextToken();
    if (!IsWord(sqlword::kBy)) RaiseExpected(30188, "BY", Token);
    NextToken();
    for (;;) {
        constexpr TTokenKinds kEntryKinds{tktString,       tktQuotedString, tktBracketedString,
                                          tktInt,          tktReservedWord, tktParameter};
        if (!kEntryKinds.Has(Token.TokenType)) RaiseAt(30187, sqlmsg::kFieldNameExpected, Token);
        TVRDSortSpecification sortSpec;
        sortSpec.FieldName = TokenName();
        NextToken();
        if (Token.TokenType == tktDot) {
            NextToken();
            if (!kNameKinds.Has(Token.TokenType)) RaiseAt(30186, sqlmsg::kUnexpectedToken, Token);
            sortSpec.TableName = std::move(sortSpec.FieldName);
            sortSpec.FieldName = TokenName();
            NextToken();
        }
        if (IsWord(sqlword::kAsc)) {
            NextToken();
        } else if (IsWord(sqlword::kDesc)) {
            sortSpec.Descending = true;
            NextToken();
        }
        SortSpecs.push_back(std::move(sortSpec));
        if (Token.TokenType != tktComma) return true;
        ExpectNextToken({tktString, tktQuotedString, tktBracketedString, tktInt, tktReservedWord}, 30189,
                        sqlmsg::kUnexpectedToken);
    }
}

}  // namespace vrd
