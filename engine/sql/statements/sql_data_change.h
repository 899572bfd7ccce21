#pragma once
// The statements that change rows: INSERT, UPDATE and DELETE.
//
//   INSERT INTO [MEMORY] table [. table] [PASSWORD 'text']
//          [(column {, column})]
//          VALUES (value {, value}) {, (value {, value})}
//        | [(] SELECT ... [)]
//   UPDATE table [alias] SET column = value {, column = value} [WHERE ...]
//        | UPDATE table [alias] SET (column {, column}) = (SELECT ...) [WHERE ...]
//   DELETE FROM ... (whatever a SELECT accepts after its select list)
//
// UPDATE and DELETE find their rows with a SELECT of every column of the
// target, parsed once into Finder from a token list of the statement's own
// (FinderLexer): UPDATE writes "select * from" and its table in front of
// its WHERE; DELETE puts "select *" in the place of its DELETE, so DELETE
// FROM T WHERE ... reads select * FROM T WHERE .... The finder keeps its
// token list for as long as it lives. A column of SET may be qualified
// with the table's name (T.A), not with its alias.
//
// Every value, the row-value subquery and the finder are parsed here, so
// the statement runs any number of times without reading its text again.
//
// Nothing may follow a complete statement: "End of SQL command expected"
// (20260) names the first token left, as after a query. A token the grammar
// did not read would otherwise be dropped without a word, and the statement
// would change other rows than its text names (DELETE FROM T WHERE A = 1 B
// would delete every row with A = 1).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statements/sql_command.h"

namespace vrd {

class TVRDExpression;
class TVRDSQLSelect;

// The row-changing statements run through table datasets; until those
// exist, running one raises "SQL layer service not available" (30901).
class TVRDSQLDataChange : public TVRDSQLCommand {
public:
    using TVRDSQLCommand::TVRDSQLCommand;
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;

protected:
    virtual std::string_view ClassName() const = 0;
    // 20260 when lexer's current command has a current token left.
    static void ExpectCommandEnd(TVRDLexer& lexer);
};

class TVRDSQLInsert : public TVRDSQLDataChange {
public:
    TVRDSQLInsert(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query);
    ~TVRDSQLInsert() override;

    std::string TableName;
    std::string DatabaseName;
    std::string Password;
    std::vector<std::string> Columns;  // empty when none was written
    // One list of values per parenthesised row of VALUES.
    std::vector<std::vector<std::unique_ptr<TVRDExpression>>> ValueRows;
    std::unique_ptr<TVRDSQLSelect> Source;  // INSERT ... SELECT

    void Parse() override;

protected:
    std::string_view ClassName() const override { return "TVRDSQLInsert"; }

private:
    void ParseColumns();
    void ParseValues();
    void ParseSource();
};

class TVRDSQLUpdate : public TVRDSQLDataChange {
public:
    TVRDSQLUpdate(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query);
    ~TVRDSQLUpdate() override;

    std::string DatabaseName;
    std::string TableName;
    std::string Password;
    std::string Alias;
    std::vector<std::string> Columns;
    std::vector<std::unique_ptr<TVRDExpression>> Values;  // one per column (plain form)
    bool RowValueForm = false;
    std::unique_ptr<TVRDExpression> RowValue;  // SET (columns) = (subquery)
    std::unique_ptr<TVRDSQLSelect> Finder;
    std::unique_ptr<TVRDLexer> FinderLexer;

    void Parse() override;

protected:
    std::string_view ClassName() const override { return "TVRDSQLUpdate"; }

private:
    // A column of SET from the current token, leaving the token after it.
    std::string ParseColumnName();
    void BuildFinder(const TToken& start);
};

class TVRDSQLDelete : public TVRDSQLDataChange {
public:
    TVRDSQLDelete(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query);
    ~TVRDSQLDelete() override;

    std::unique_ptr<TVRDSQLSelect> Finder;
    std::unique_ptr<TVRDLexer> FinderLexer;

    void Parse() override;

protected:
    std::string_view ClassName() const override { return "TVRDSQLDelete"; }
};

}  // namespace vrd
