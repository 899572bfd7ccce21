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
//                      (subqueries); made by the statement factory
//   TVRDAO             a relational operator: its result fields and the
//                      values of its current row (field binding)
//   TVRDBaseTable      a table dataset opened read-only (LASTAUTOINC);
//                      made by the table dataset factory

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/data_types.h"

namespace vrd {

class TVRDLexer;
class TVRDVariant;

class TVRDBaseQuery {
public:
    virtual ~TVRDBaseQuery() = default;
    virtual std::string GetDatabaseName() const = 0;
    virtual std::string GetSessionName() const = 0;
    virtual bool GetInMemory() const = 0;
};

// A SELECT statement with set operations. Made by the factory from the
// lexer's current token (the SELECT of a subquery), it has parsed the whole
// statement and left the lexer on the first token after it; a parse error
// raises and leaves no statement.
class TVRDBaseSQLUnion {
public:
    virtual ~TVRDBaseSQLUnion() = default;
};

class TVRDAO {
public:
    virtual ~TVRDAO() = default;
    // Appends to fieldNos (when given) the numbers of the result fields whose
    // name (or "*") and qualifier match; the number of matches.
    virtual int32_t FindFields(std::string_view fieldName, std::string_view tableName, bool skipHidden,
                               bool keepHidden, std::vector<int32_t>* fieldNos, bool unhide) = 0;
    virtual std::string GetFieldName(int32_t fieldNo) = 0;
    virtual DataType GetFieldDataType(int32_t fieldNo) = 0;
    virtual int32_t GetFieldSize(int32_t fieldNo) = 0;
    virtual int32_t GetFieldPrecision(int32_t fieldNo) = 0;
    // Result field fieldNo of the current row (null on the null side of an
    // outer join).
    virtual void GetFieldValue(TVRDVariant& value, int32_t fieldNo) = 0;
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
