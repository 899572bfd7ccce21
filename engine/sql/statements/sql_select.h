#pragma once
// TVRDSQLSelect: one SELECT of a query, as parsed: its select list, FROM
// list (tables, joins and derived tables), WHERE, GROUP BY, HAVING, TOP,
// DISTINCT, INTO and its own ORDER BY. The processor always wraps a SELECT
// in a TVRDSQLUnion; INSERT, UPDATE and DELETE make one directly to find
// their rows.
//
// The clauses are read in one fixed order:
//
//   SELECT [ALL | DISTINCT] [TOP n [, m]] select-list
//     [INTO [MEMORY [IMMEDIATE]] name [. name]]
//     FROM table-reference {, table-reference}
//     [WHERE condition] [GROUP BY field {, field}] [HAVING condition]
//     [ORDER BY entry {, entry}]
//
//   select-list      := * | item {, item}
//   item             := * | value [[AS] alias]
//   table-reference  := primary {join}
//   primary          := SELECT ... (a derived table without parentheses)
//                     | [MEMORY] name [. name] [alias] [PASSWORD 'text']
//                     | "(" table-reference [")"] [alias]
//   join             := [CROSS | [NATURAL] [INNER | LEFT | RIGHT | FULL] [OUTER]]
//                       JOIN primary [ON condition | USING "(" names [")"]]
//
// A clause out of this order is not recognised where it stands and is left
// for the caller (the processor then reports it as an unexpected token).
// The right side of a join is a primary with its own joins, so joins without
// ON or USING group to the right (A CROSS JOIN B CROSS JOIN C joins A with
// the join of B and C), while ON or USING closes the right side (A JOIN B ON
// ... JOIN C ON ... joins the join of A and B with C).
//
// Select-list aliases are resolved in WHERE, HAVING and ON while parsing
// (not with a lone "*"). A plain field named again (same qualifier and
// name) becomes a duplicate expression item with its own alias: SELECT A, A
// gives A and A_1, and SELECT T.A, T.A, T.A gives A, A_1 and A_2.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/expr/select_list.h"
#include "engine/sql/statements/sql_cursor_command.h"

namespace vrd {

class TVRDAOTable;
class TVRDDatabase;
class TVRDExprNodeConst;
class TVRDExpression;
class TVRDLevelScope;
class TVRDRelationalAO;
class TVRDSQLUnion;

enum class TVRDTableReferenceKind : uint8_t { Table = 0, Join = 1, Derived = 2 };
enum class TVRDJoinType : uint8_t { Cross = 0, Inner = 1, Left = 2, Right = 3, Full = 4 };

// One FROM entry, or one side of a join. It owns everything it points to.
struct TVRDTableReference {
    TVRDTableReference();
    ~TVRDTableReference();
    TVRDTableReference(const TVRDTableReference&) = delete;
    TVRDTableReference& operator=(const TVRDTableReference&) = delete;

    TVRDTableReferenceKind Kind = TVRDTableReferenceKind::Table;
    // A table: the database file written before its name (or empty), its
    // name, alias and the file's password. A join keeps the names its left
    // side had when the join was read.
    std::string DatabaseName;
    std::string TableName;
    std::string Alias;
    std::string Password;
    // MEMORY was written before the name, or the query is in memory.
    bool InMemory = false;
    // A join: NATURAL, the join type, its two sides, USING's column names
    // (empty: none) and the ON condition (none when not written).
    bool Natural = false;
    TVRDJoinType JoinType = TVRDJoinType::Cross;
    std::unique_ptr<TVRDTableReference> Left;
    std::unique_ptr<TVRDTableReference> Right;
    std::vector<std::string> UsingFields;
    std::unique_ptr<TVRDExpression> OnCondition;
    // A derived table: its query.
    std::unique_ptr<TVRDSQLUnion> Subquery;
    // A table: the database component made for it when the tree is built
    // (used only when a database file is named); it lives as long as the
    // reference.
    std::unique_ptr<TVRDDatabase> Database;
};

class TVRDSQLSelect : public TVRDSQLCursorCommand {
public:
    TVRDSQLSelect(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query);
    ~TVRDSQLSelect() override;

    bool Distinct = false;
    int32_t TopRowCount = -1;  // -1: no TOP
    int32_t TopFirstRow = -1;  // -1: no second number
    // The select list is a lone "*": SelectList is empty.
    bool SelectAll = false;
    TVRDFields SelectList;
    std::vector<std::unique_ptr<TVRDTableReference>> FromList;
    std::unique_ptr<TVRDExpression> WhereCondition;  // none when not written
    TVRDFields GroupByFields;
    std::unique_ptr<TVRDExpression> HavingCondition;
    // Set while building when a derived table of the FROM list cannot give
    // a live result.
    bool NotLive = false;
    // Set by a set operation that sorts this query's rows: a filtered table
    // leaf is copied first, so that the sort covers the rows that qualify
    // and not the whole table.
    bool SortedBySetOperation = false;
    // A WHERE that is one comparison of a column with a number parameter
    // (the parser's fast path, which reads a text parameter too): the parameter's token number in the
    // command and the constant made from its value, which a result kept
    // across runs takes the next value into; -1 and none otherwise.
    int32_t KeyParameterToken = -1;
    TVRDExprNodeConst* KeyParameterConstant = nullptr;
    // The parameters of a WHERE that is such a comparison with a number or
    // a text, or "column = :p AND column BETWEEN :q AND :r" with numbers (a
    // number or a text for :p):
    // the lookup a query keeps across runs; empty otherwise. A data
    // change's finder is kept for a number key only (KeyParameterConstant).
    std::vector<TVRDParameterConstant> LookupParameters;

    void Parse() override;
    // No derived table refused a live result and every WHERE and HAVING
    // part went into an operator.
    bool CanBeLive() override;
    std::unique_ptr<TVRDRelationalAO> BuildAO(TVRDBaseQuery* query, bool requestLive, TVRDAO* outerAO,
                                              TVRDCursor* outerCursor, bool allowRemainder) override;
    // Select items, WHERE, HAVING, ON conditions and derived tables.
    void BeginExecution() override;

private:
    // While building: the leaf whose dataset opened with the select list's
    // projection.
    TVRDAOTable* projectedLeaf_ = nullptr;
    // What the last ParseSelectCondition's fast path made (see
    // KeyParameterToken).
    int32_t lastKeyToken_ = -1;
    TVRDExprNodeConst* lastKeyConstant_ = nullptr;
    // The lookup parameters of the last condition parsed (LookupParameters).
    std::vector<TVRDParameterConstant> lastLookup_;

    bool QueryInMemory() const;
    void ParseTop();
    int32_t ReadTopNumber(int32_t code);
    void ParseSelectList();
    void ParseSelectItem();
    // Whether a plain column of these names is one the list already has.
    bool RepeatsColumn(const std::string& tableName, const std::string& fieldName) const;
    // The alias for the n-th repeat of a plain field: FIELD_n for the
    // first n that no item of the list has as its name or alias.
    std::string MakeUniqueAlias(const std::string& fieldName) const;
    void ParseInto();
    void ParseFrom();
    // Fills reference from the current token (joins included); false,
    // reading nothing, when no table reference starts there.
    bool ParseTablePrimary(TVRDTableReference& reference);
    void ParseTable(TVRDTableReference& reference);
    bool ParseJoins(TVRDTableReference& reference);
    // A condition from the current token, aliases resolved; with
    // inMemoryDefault tables named inside it default to the query's
    // in-memory setting.
    std::unique_ptr<TVRDExpression> ParseSelectCondition(bool inMemoryDefault);

    // ---- building (sql_select_build.cpp)
    std::unique_ptr<TVRDRelationalAO> BuildReferenceAO(TVRDTableReference& reference, TVRDAO* outerAO,
                                                       TVRDCursor* outerCursor, bool allowRemainder);
    std::unique_ptr<TVRDRelationalAO> BuildJoinAO(TVRDTableReference& reference, TVRDAO* outerAO,
                                                  TVRDCursor* outerCursor, bool allowRemainder);
    // The FROM list as one operator: its entries joined one by one, three
    // or more in the order JoinOrder gives; each is added to level as soon
    // as it is built.
    std::unique_ptr<TVRDRelationalAO> BuildSource(TVRDLevelScope& level, TVRDAO* outerAO, TVRDCursor* outerCursor,
                                                  bool allowRemainder);
    // Whether a bare * may list the columns entry by entry (Q.*) and show
    // the same columns under the same names: every entry has a name of its
    // own, and no column name is in two entries.
    bool ColumnsListedByEntry(const std::vector<std::unique_ptr<TVRDRelationalAO>>& sources) const;
    // WHERE, HAVING or ON with the select-list aliases resolved where the
    // innermost level's sources have no column of the name.
    void ResolveAliases(TVRDExpression* condition);
    bool IsGrouping();
};

}  // namespace vrd
