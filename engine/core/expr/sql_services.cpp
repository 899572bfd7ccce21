#include "engine/core/expr/sql_services.h"

#include <algorithm>
#include <atomic>
#include <vector>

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
    if (TVRDOuterScope::Answers(fieldName, tableName, skipHidden)) return TVRDQualifierPass::AliasOrPlainName;
    return TVRDQualifierPass::AliasedTableName;
}

namespace {
// Innermost last; engine objects stay on the thread that made them.
thread_local std::vector<TVRDAO*> outerScopes;
}  // namespace

TVRDOuterScope::TVRDOuterScope(TVRDAO* scope) { outerScopes.push_back(scope); }

TVRDOuterScope::~TVRDOuterScope() { outerScopes.pop_back(); }

bool TVRDOuterScope::Unknown() {
    return std::find(outerScopes.begin(), outerScopes.end(), nullptr) != outerScopes.end();
}

bool TVRDOuterScope::Answers(std::string_view fieldName, std::string_view tableName, bool skipHidden) {
    for (auto scope = outerScopes.rbegin(); scope != outerScopes.rend(); ++scope)
        if (*scope != nullptr && (*scope)->FindFieldsInPass(TVRDQualifierPass::AliasOrPlainName, fieldName,
                                                            tableName, skipHidden, false, nullptr, false) > 0)
            return true;
    return false;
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
