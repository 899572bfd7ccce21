/*
 * Parses and runs CREATE INDEX and DROP INDEX. Each Parse only fills the command's own fields,
 * reading forward from the current token. Each Execute takes the table from OpenStatementTable,
 * opens it, makes one index call and closes it, so Parse has to have run first. The database and
 * table objects live only for that one run.
 */
#include "engine/sql/statements/ddl_index.h"

#include <memory>
#include <string>

#include "engine/core/base/exception.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"

namespace vrd {

namespace {
constexpr TTokenKinds kIndexNameKinds{tktString, tktQuotedString, tktBracketedString, tktReservedWord};
constexpr std::string_view kIndexKeywordExpected = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
constexpr std::string_view kOnKeywordExpected = "'ON' keyword expected, but '%s' found at line %d, column %d";
}  // namespace

// Entered on the word after CREATE: with UNIQUE the next word has to be INDEX, and without it the
// current token is taken as INDEX.
void TVRDDDLCreateIndex::Parse() {
    if (IsWord(sqlword::kUnique)) {
        Unique = true;
        ExpectNextToken({tktReservedWord}, 30267, kIndexKeywordExpected);
        if (!IsWord(sqlword::kIndex)) RaiseAt(30268, kIndexKeywordExpected, Token);
    }
    // A reserved word counts as a name, so CREATE INDEX ON T (A) takes ON as the name and then
    // fails at T with 30270.
    ExpectNextToken(kIndexNameKinds, 30269, "index name expected, but '%s' found at line %d, column %d");
    IndexName = Token.Text;
    ExpectNextToken({tktReservedWord}, 30270, kOnKeywordExpected);
    if (!IsWord(sqlword::kOn)) RaiseAt(30271, kOnKeywordExpected, Token);
    NextToken();
    std::string alias;
    ParseTableName(DatabaseName, TableName, InMemory, Password, alias);
    if (Token.TokenType != tktLeftParenthesis)
        RaiseAt(30273, "'(' symbol expected, but '%s' found at line %d, column %d", Token);
    while (Token.TokenType != tktRightParenthesis) {
        ExpectNextToken(kIndexNameKinds, 30274, sqlmsg::kFieldNameExpected);
        // A PASSWORD entry adds no column, may stand anywhere in the list and replaces the
        // password set so far: (A, PASSWORD 'x', B) indexes A and B.
        if (IsWord(sqlword::kPassword)) {
            ExpectNextToken({tktQuotedString, tktParameter}, 30275, sqlmsg::kPasswordExpected);
            Password = TokenName();
            ExpectNextToken({tktComma, tktRightParenthesis}, 30276,
                            "')' or ',' symbol expected, but '%s' found at line %d, column %d");
            continue;
        }
        TSQLIndexColumn column;
        column.Name = Token.Text;
        for (;;) {
            if (!NextToken()) RaisePositionAt(30161, sqlmsg::kUnexpectedEnd, Token);
            if (Token.TokenType == tktComma || Token.TokenType == tktRightParenthesis) break;
            if (IsWord(sqlword::kAsc) || IsWord(sqlword::kDesc))
                column.Descending = IsWord(sqlword::kDesc);
            else if (IsWord(sqlword::kCase) || IsWord(sqlword::kNoCase))
                column.CaseInsensitive = IsWord(sqlword::kNoCase);
        }
        Columns.push_back(std::move(column));
    }
}

void TVRDDDLCreateIndex::Execute(TVRDBaseQuery* query, bool /*isTop*/, bool /*requestLive*/,
                                 bool& /*readOnlyResult*/, TVRDAO* /*outerAO*/, TVRDCursor* /*outerCursor*/) {
    std::string names;
    std::string descending;
    std::string caseInsensitive;
    // For A DESC, B NOCASE the three lists become A;B and A and B: the first holds every column,
    // the other two only those with the flag.
    auto append = [](std::string& list, const std::string& name) { list += (list.empty() ? "" : ";") + name; };
    for (const TSQLIndexColumn& column : Columns) {
        append(names, column.Name);
        if (column.Descending) append(descending, column.Name);
        if (column.CaseInsensitive) append(caseInsensitive, column.Name);
    }
    // Declared before the table so that it is destroyed after it, also when an exception skips
    // Close.
    std::unique_ptr<TVRDDatabase> database;
    std::unique_ptr<TVRDTable> table;
    OpenStatementTable(query, DatabaseName, database, table, InMemory, Password, TableName);
    table->Open();
    table->AddIndex(IndexName, names, Unique ? data::ixUnique : data::TIndexOptions{0}, descending, caseInsensitive);
    table->Close();
}

void TVRDDDLDropIndex::Parse() {
    if (!NextToken()) RaisePositionAt(30278, sqlmsg::kUnexpectedEnd, Token);
    // Where the index name stands when no table is written before it.
    TToken nameToken = Token;
    if (IsWord(sqlword::kMemory)) Lexer->LookNextToken(nameToken);
    std::string first;
    std::string second;
    std::string alias;
    // The parts arrive as database and table: T.I gives first T and second I, which the else
    // branch takes as table and index. With F.T.I the parse stops at the second dot with F and T,
    // and the index name is read here.
    ParseTableName(first, second, InMemory, Password, alias);
    if (Token.TokenType == tktDot) {
        if (!NextToken()) RaisePositionAt(30281, sqlmsg::kUnexpectedEnd, Token);
        DatabaseName = std::move(first);
        TableName = std::move(second);
        IndexName = TokenName();
        NextToken();
        if (IsWord(sqlword::kPassword)) {
            NextToken();
            if (Token.TokenType != tktQuotedString && Token.TokenType != tktParameter)
                RaiseAt(30282, sqlmsg::kPasswordExpected, Token);
            Password = TokenName();
            NextToken();
        }
    } else {
        TableName = std::move(first);
        IndexName = std::move(second);
    }
    if (TableName.empty()) {
        // A lone name arrives in second, which leaves the table empty. Token has moved on by then,
        // so the saved token gives the position, and the name as read replaces its text.
        nameToken.Text = IndexName;
        RaiseAt(30498, sqlmsg::kTableNameExpected, nameToken);
    }
}

void TVRDDDLDropIndex::Execute(TVRDBaseQuery* query, bool /*isTop*/, bool /*requestLive*/, bool& /*readOnlyResult*/,
                               TVRDAO* /*outerAO*/, TVRDCursor* /*outerCursor*/) {
    std::unique_ptr<TVRDDatabase> database;
    std::unique_ptr<TVRDTable> table;
    OpenStatementTable(query, DatabaseName, database, table, InMemory, Password, TableName);
    table->Open();
    table->DeleteIndex(IndexName);
    table->Close();
}

}  // namespace vrd
