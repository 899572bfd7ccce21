#include "engine/core/expr/sql_services.h"

#include <atomic>

#include "engine/core/base/exception.h"

namespace vrd {

namespace {
std::atomic<TVRDSQLUnionFactory> sqlUnionFactory{nullptr};
std::atomic<TVRDTableDatasetFactory> tableDatasetFactory{nullptr};
}  // namespace

TVRDSQLUnionFactory RegisterSQLUnionFactory(TVRDSQLUnionFactory factory) { return sqlUnionFactory.exchange(factory); }

TVRDTableDatasetFactory RegisterTableDatasetFactory(TVRDTableDatasetFactory factory) {
    return tableDatasetFactory.exchange(factory);
}

TVRDAO* TVRDBaseSQLUnion::BuildOperatorTree(TVRDAO*) {
    throw EVRDException(kErrSqlServiceMissing, {"query operator tree"});
}

bool TVRDBaseSQLUnion::AllConditionsPlaced() { throw EVRDException(kErrSqlServiceMissing, {"query operator tree"}); }

void TVRDBaseSQLUnion::Run(TVRDBaseQuery*, TVRDCursor*, TVRDAO*) {
    throw EVRDException(kErrSqlServiceMissing, {"query execution"});
}

TVRDBaseResultSet* TVRDBaseSQLUnion::GetResultSet() { throw EVRDException(kErrSqlServiceMissing, {"query execution"}); }

TVRDQualifierPass QualifierPassFor(std::initializer_list<TVRDAO*> scopes, std::string_view fieldName,
                                   std::string_view tableName, bool skipHidden) {
    if (tableName.empty()) return TVRDQualifierPass::AliasOrPlainName;
    for (TVRDAO* scope : scopes)
        if (scope != nullptr && scope->FindFieldsInPass(TVRDQualifierPass::AliasOrPlainName, fieldName, tableName,
                                                        skipHidden, false, nullptr, false) > 0)
            return TVRDQualifierPass::AliasOrPlainName;
    return TVRDQualifierPass::AliasedTableName;
}

std::unique_ptr<TVRDBaseSQLUnion> CreateSQLUnion(TVRDLexer& lexer, TVRDBaseQuery* query) {
    const TVRDSQLUnionFactory factory = sqlUnionFactory.load();
    if (factory == nullptr) throw EVRDException(kErrSqlServiceMissing, {"subquery"});
    return factory(lexer, query);
}

std::unique_ptr<TVRDBaseTable> CreateTableDataset() {
    const TVRDTableDatasetFactory factory = tableDatasetFactory.load();
    if (factory == nullptr) throw EVRDException(kErrSqlServiceMissing, {"table dataset"});
    return factory();
}

}  // namespace vrd
