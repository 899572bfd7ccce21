#pragma once
// What expressions need of the SQL layer, declared here so that the core can
// call it before that layer exists. The SQL layer's query, statement,
// relational operators and table dataset derive from these classes, and its
// one engine start-up call registers the two factories below; nothing
// registers itself by a static initialiser. A missing service raises "SQL
// layer service not available: %s" (30901) naming it.
//
//   TVRDBaseQuery      the query component: database, session, in-memory
//   TVRDBaseSQLUnion   a SELECT with set operations, parsed from a lexer
//                      (subqueries); made by the statement factory; it
//                      builds its operator tree, runs, and hands out its
//                      result as a TVRDBaseResultSet
//   TVRDAO             a relational operator: its result fields and the
//                      values of its current row (field binding), its kind
//                      (grouping and join operators are asked by kind, never
//                      by class), and the conditions moved into it
//   TVRDBaseTable      a table dataset opened read-only (LASTAUTOINC);
//                      made by the table dataset factory

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/data_types.h"

namespace vrd {

class TVRDAO;
class TVRDCursor;
class TVRDExpression;
class TVRDLexer;
class TVRDVariant;

class TVRDBaseQuery {
public:
    virtual ~TVRDBaseQuery() = default;
    virtual std::string GetDatabaseName() const = 0;
    virtual std::string GetSessionName() const = 0;
    virtual bool GetInMemory() const = 0;
    // Whether the query's session and database names are these, without a
    // copy of either where the query holds them (asked on every run of a
    // kept statement).
    virtual bool NamesAre(std::string_view sessionName, std::string_view databaseName) const {
        return GetSessionName() == sessionName && GetDatabaseName() == databaseName;
    }
};

// The rows a statement produced, as a subquery reads them. The statement
// owns it; it lives until the statement is freed or run again.
class TVRDBaseResultSet {
public:
    virtual ~TVRDBaseResultSet() = default;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() = 0;
    virtual int32_t GetFieldCount() = 0;
    virtual int64_t GetRecordCount() = 0;
    virtual std::string GetFieldName(int32_t fieldNo) = 0;
    // Field fieldNo of the current row (BLOB fields whole).
    virtual void GetFieldValue(TVRDVariant& value, int32_t fieldNo) = 0;
    // Moves to the first row whose field equals value (no options); whether
    // one was found.
    virtual bool Locate(std::string_view fieldName, const TVRDVariant& value) = 0;
    // Whether a row satisfies "field op value" (comparison codes 1..6); the
    // result's engine cursor answers it.
    virtual bool FindFirstByCondition(std::string_view fieldName, uint8_t comparison, const TVRDVariant& value) = 0;
};

// A SELECT statement with set operations. Made by the factory from the
// lexer's current token (the SELECT of a subquery), it has parsed the whole
// statement and left the lexer on the first token after it; a parse error
// raises and leaves no statement. The operations below raise 30901 until
// the statement class implements them.
class TVRDBaseSQLUnion {
public:
    virtual ~TVRDBaseSQLUnion() = default;
    // Builds the relational operator tree with outerAO as the context of
    // outer field references; the statement owns the tree.
    virtual TVRDAO* BuildOperatorTree(TVRDAO* outerAO);
    // After BuildOperatorTree: whether every SELECT placed all its WHERE and
    // HAVING conditions into its operators (nothing needs a field that the
    // outer context does not give).
    virtual bool AllConditionsPlaced();
    // Builds, locks and opens the result with the outer cursor and operator
    // as the context of outer field references.
    virtual void Run(TVRDBaseQuery* query, TVRDCursor* outerCursor, TVRDAO* outerAO);
    // The result of the last run; nullptr before one.
    virtual TVRDBaseResultSet* GetResultSet();
};

// How a qualifier names a table: in the first pass a table leaf answers to
// its alias, or to its table name when it has no alias; only when no
// operator in reach answers so, the second pass lets an aliased leaf answer
// to its table name too. So a correlated `t1.b` inside a subquery over
// `t1 AS x` means the outer t1, while `SELECT t1.b FROM t1 AS x` still works.
enum class TVRDQualifierPass : uint8_t { AliasOrPlainName = 1, AliasedTableName = 2 };

// The kinds the expression code asks an operator for.
enum class TVRDAOKind : uint8_t { Other = 0, Join = 1, GroupBy = 2 };
// Join kinds: 1 inner, 2 LEFT, 3 RIGHT, 4 FULL outer.
enum class TVRDJoinKind : uint8_t { Inner = 1, Left = 2, Right = 3, Full = 4 };

class TVRDAO {
public:
    virtual ~TVRDAO() = default;
    virtual TVRDAOKind GetKind() const { return TVRDAOKind::Other; }
    // A join's operands (nullptr when absent, and for any other kind).
    virtual TVRDAO* GetJoinOperand(bool right) const { return nullptr; }
    virtual TVRDJoinKind GetJoinKind() const { return TVRDJoinKind::Inner; }
    // A join that shows one column for the name of both sides (USING,
    // NATURAL); false for any other operator.
    virtual bool MergesColumn(std::string_view /*fieldName*/) const { return false; }
    bool IsOuterJoin() const { return GetKind() == TVRDAOKind::Join && GetJoinKind() != TVRDJoinKind::Inner; }
    // AND-s the condition into the operator's own one (or keeps it as its
    // condition when it has none).
    virtual void AddCondition(std::unique_ptr<TVRDExpression> condition) = 0;
    // The field number of visible result column column.
    virtual int32_t GetVisibleFieldNo(int32_t column) = 0;
    // Appends to fieldNos (when given) the numbers of the result fields whose
    // name (or "*") and qualifier match; the number of matches.
    virtual int32_t FindFields(std::string_view fieldName, std::string_view tableName, bool skipHidden,
                               bool keepHidden, std::vector<int32_t>* fieldNos, bool unhide) = 0;
    // FindFields in one qualifier pass. An operator without table leaves
    // answers the first pass as FindFields does and nothing in the second.
    virtual int32_t FindFieldsInPass(TVRDQualifierPass pass, std::string_view fieldName, std::string_view tableName,
                                     bool skipHidden, bool keepHidden, std::vector<int32_t>* fieldNos, bool unhide) {
        return pass == TVRDQualifierPass::AliasOrPlainName
                   ? FindFields(fieldName, tableName, skipHidden, keepHidden, fieldNos, unhide)
                   : 0;
    }
    virtual std::string GetFieldName(int32_t fieldNo) = 0;
    virtual DataType GetFieldDataType(int32_t fieldNo) = 0;
    virtual int32_t GetFieldSize(int32_t fieldNo) = 0;
    virtual int32_t GetFieldPrecision(int32_t fieldNo) = 0;
    // Result field fieldNo of the current row (null on the null side of an
    // outer join).
    virtual void GetFieldValue(TVRDVariant& value, int32_t fieldNo) = 0;
};

// The pass in which a field name binds among the operators in reach
// (innermost first; absent ones are skipped): the first pass when any of
// them answers to it there, or when the name is unqualified; else the
// second. Nothing is unhidden by the question.
// The operators of the enclosing queries count too (see TVRDOuterScope).
TVRDQualifierPass QualifierPassFor(std::initializer_list<TVRDAO*> scopes, std::string_view fieldName,
                                   std::string_view tableName, bool skipHidden);

// The operator of the enclosing query while a subquery is built and run on
// this thread, for the duration of the object (nested ones stack). A
// subquery may see its outer row only through a cursor; its qualified names
// still bind in the first pass to the outer operator that names the table,
// before the second pass lets the subquery's own aliased leaf answer to its
// table name. A null scope is one not known yet, while the subquery is asked
// whether it is correlated: no qualified name binds in the second pass then,
// since the outer query may name the table plainly; such a subquery counts
// as correlated and binds for real each time it runs.
//
// A query level being built stacks its FROM sources too (TVRDLevelScope):
// they decide the qualifier pass of every name of the level (a leaf that
// some condition is tried on must not take `s.d` in the second pass while
// the level's plain `s` answers in the first), and an unqualified name that
// two of them have is ambiguous. They never make a name bindable from
// outside: only enclosing operators do.
class TVRDOuterScope {
public:
    // cursor: the enclosing operator's table cursor whose current row the
    // subquery reads (none when it reads the operator's columns).
    explicit TVRDOuterScope(TVRDAO* scope, TVRDCursor* cursor = nullptr);
    ~TVRDOuterScope();
    TVRDOuterScope(const TVRDOuterScope&) = delete;
    TVRDOuterScope& operator=(const TVRDOuterScope&) = delete;

    // Some enclosing scope is not known yet.
    static bool Unknown();
    // Some known enclosing scope, or some source of a level being built,
    // answers to the name in the first pass.
    static bool Answers(std::string_view fieldName, std::string_view tableName, bool skipHidden);
    // Some known enclosing operator (not a level's source) answers to the
    // name: in the first pass, else, when no scope is unknown, in the
    // second.
    static bool Encloses(std::string_view fieldName, std::string_view tableName);
    // The innermost enclosing operator that answers to the name as
    // Encloses asks, and its cursor; false when none does.
    static bool Find(std::string_view fieldName, std::string_view tableName, TVRDAO*& scope, TVRDCursor*& cursor);
};

// The FROM sources of the query level being built on this thread, for the
// duration of the object (a subquery's level stacks on its query's).
class TVRDLevelScope {
public:
    explicit TVRDLevelScope(std::vector<TVRDAO*> sources);
    ~TVRDLevelScope();
    TVRDLevelScope(const TVRDLevelScope&) = delete;
    TVRDLevelScope& operator=(const TVRDLevelScope&) = delete;

    // Adds a source built later (a further FROM entry).
    void Add(TVRDAO* source);
    // How many sources of the innermost level being built have a column of
    // the unqualified name: a join counts its two sides apart, except for a
    // column it merges (USING, NATURAL); any other operator counts once.
    // 0 when no level is being built.
    static int32_t SourcesWith(std::string_view fieldName);
    // Some source of the innermost level being built has a column of the
    // name under the qualifier (either pass); false when no level is.
    static bool Has(std::string_view fieldName, std::string_view tableName);
    // 10404 "Ambiguous field reference" when more than one source of the
    // innermost level has the unqualified name.
    static void CheckUnambiguous(std::string_view fieldName);
};

// A table dataset, set up through its properties and then opened.
class TVRDBaseTable {
public:
    virtual ~TVRDBaseTable() = default;
    virtual void SetSessionName(std::string_view name) = 0;
    virtual void SetDatabaseName(std::string_view name) = 0;
    virtual void SetTableName(std::string_view name) = 0;
    virtual void SetInMemory(bool inMemory) = 0;
    virtual void SetReadOnly(bool readOnly) = 0;
    // Errors of a missing table raise from Open.
    virtual void Open() = 0;
    virtual void Close() = 0;
    // The data type of the named field, or DataType::None when the table has
    // no such field.
    virtual DataType FindFieldDataType(std::string_view fieldName) = 0;
    virtual int64_t GetLastAutoincValue(std::string_view fieldName) = 0;
};

using TVRDSQLUnionFactory = std::unique_ptr<TVRDBaseSQLUnion> (*)(TVRDLexer& lexer, TVRDBaseQuery* query);
using TVRDTableDatasetFactory = std::unique_ptr<TVRDBaseTable> (*)();

// Process-wide; nullptr unregisters. Each returns the factory it replaces.
TVRDSQLUnionFactory RegisterSQLUnionFactory(TVRDSQLUnionFactory factory);
TVRDTableDatasetFactory RegisterTableDatasetFactory(TVRDTableDatasetFactory factory);

// 30901 without a registered factory.
std::unique_ptr<TVRDBaseSQLUnion> CreateSQLUnion(TVRDLexer& lexer, TVRDBaseQuery* query);
std::unique_ptr<TVRDBaseTable> CreateTableDataset();

}  // namespace vrd
