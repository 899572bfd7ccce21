/*
 * Gives expression code its access to the SQL layer through two registered factories, and settles
 * which operator a field name binds to. Name binding rests on a per-thread stack that holds
 * enclosing operators and the sources of query levels being built. Scope objects push an entry
 * when constructed and pop the last one when destroyed, so they must end in reverse order of
 * creation, on the thread that made them. Lookups read the stack from the innermost entry
 * outwards. The factories are shared by all threads and must be registered before a create call,
 * which raises otherwise.
 */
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

// The exchange stores the new factory and fetches the old one in a single atomic step, so a caller
// can keep the result and register it again later.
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

namespace {

// One entry per enclosing operator or per level being built, innermost last;
// engine objects stay on the thread that made them.
struct ScopeEntry {
    std::vector<TVRDAO*> sources;  // one enclosing operator (null: not known yet), or a level's sources
    TVRDCursor* cursor = nullptr;
    // True for a level's entry. Find and Unknown skip such entries, while Answers counts their
    // sources as well.
    bool level = false;
};
thread_local std::vector<ScopeEntry> scopes;

bool AnswersInPass(TVRDAO* ao, TVRDQualifierPass pass, std::string_view fieldName, std::string_view tableName,
                   bool skipHidden) {
    // Passes no list to fill and leaves unhide off, so the question only counts matches.
    return ao != nullptr && ao->FindFieldsInPass(pass, fieldName, tableName, skipHidden, false, nullptr, false) > 0;
}

// The sources under an operator that may each hold the name: the two sides
// of a join apart, anything else as one.
int32_t CountSources(TVRDAO* ao, std::string_view fieldName) {
    if (ao == nullptr) return 0;
    // Recursion splits nested joins down to their operands: for (a JOIN b) JOIN c with the name in
    // a and c, the sum is 1 + 0 + 1 = 2. A join that merges the column is asked as one operator
    // instead and adds at most 1.
    if (ao->GetKind() == TVRDAOKind::Join && !ao->MergesColumn(fieldName))
        return CountSources(ao->GetJoinOperand(false), fieldName) + CountSources(ao->GetJoinOperand(true), fieldName);
    return AnswersInPass(ao, TVRDQualifierPass::AliasOrPlainName, fieldName, "", false) ? 1 : 0;
}

}  // namespace

TVRDQualifierPass QualifierPassFor(std::initializer_list<TVRDAO*> given, std::string_view fieldName,
                                   std::string_view tableName, bool skipHidden) {
    // Without a qualifier there is no alias or table name to tell apart, so the first pass is
    // enough.
    if (tableName.empty()) return TVRDQualifierPass::AliasOrPlainName;
    for (TVRDAO* scope : given)
        if (AnswersInPass(scope, TVRDQualifierPass::AliasOrPlainName, fieldName, tableName, skipHidden))
            return TVRDQualifierPass::AliasOrPlainName;
    if (TVRDOuterScope::Answers(fieldName, tableName, skipHidden)) return TVRDQualifierPass::AliasOrPlainName;
    return TVRDQualifierPass::AliasedTableName;
}

TVRDOuterScope::TVRDOuterScope(TVRDAO* scope, TVRDCursor* cursor) { scopes.push_back({{scope}, cursor, false}); }

TVRDOuterScope::~TVRDOuterScope() { scopes.pop_back(); }

bool TVRDOuterScope::Unknown() {
    // The level test has to come first: a level may be stacked with no sources, where front()
    // would be undefined, whereas an operator entry holds exactly one.
    return std::any_of(scopes.begin(), scopes.end(),
                       [](const ScopeEntry& e) { return !e.level && e.sources.front() == nullptr; });
}

bool TVRDOuterScope::Answers(std::string_view fieldName, std::string_view tableName, bool skipHidden) {
    for (auto entry = scopes.rbegin(); entry != scopes.rend(); ++entry)
        for (TVRDAO* ao : entry->sources)
            if (AnswersInPass(ao, TVRDQualifierPass::AliasOrPlainName, fieldName, tableName, skipHidden)) return true;
    return false;
}

bool TVRDOuterScope::Find(std::string_view fieldName, std::string_view tableName, TVRDAO*& scope,
                          TVRDCursor*& cursor) {
    // No operators are given, so the stack alone decides the pass, level sources included. If a
    // level's plain t1 answers to t1.b, the first pass is fixed, and an enclosing t1 AS x is then
    // not matched by its table name, even though the loop below skips the level itself.
    const TVRDQualifierPass pass = QualifierPassFor({}, fieldName, tableName, false);
    if (pass == TVRDQualifierPass::AliasedTableName && Unknown()) return false;
    for (auto entry = scopes.rbegin(); entry != scopes.rend(); ++entry) {
        if (entry->level || !AnswersInPass(entry->sources.front(), pass, fieldName, tableName, false)) continue;
        // The outputs are set only on a match; when the result is false they keep the caller's
        // values.
        scope = entry->sources.front();
        cursor = entry->cursor;
        return true;
    }
    return false;
}

bool TVRDOuterScope::Encloses(std::string_view fieldName, std::string_view tableName) {
    TVRDAO* scope = nullptr;
    TVRDCursor* cursor = nullptr;
    return Find(fieldName, tableName, scope, cursor);
}

TVRDLevelScope::TVRDLevelScope(std::vector<TVRDAO*> sources) { scopes.push_back({std::move(sources), nullptr, true}); }

TVRDLevelScope::~TVRDLevelScope() { scopes.pop_back(); }

// Operator entries stacked above the level are passed over, and with no level on the stack the
// call does nothing.
void TVRDLevelScope::Add(TVRDAO* source) {
    // Only the innermost level grows: a later FROM entry is built after
    // every subquery of the earlier ones has finished.
    for (auto entry = scopes.rbegin(); entry != scopes.rend(); ++entry) {
        if (!entry->level) continue;
        entry->sources.push_back(source);
        return;
    }
}

int32_t TVRDLevelScope::SourcesWith(std::string_view fieldName) {
    for (auto entry = scopes.rbegin(); entry != scopes.rend(); ++entry) {
        if (!entry->level) continue;
        int32_t count = 0;
        for (TVRDAO* ao : entry->sources) count += CountSources(ao, fieldName);
        // Returning inside the loop keeps the count to the innermost level, so a name found again
        // in an outer level does not make it ambiguous.
        return count;
    }
    return 0;
}

bool TVRDLevelScope::Has(std::string_view fieldName, std::string_view tableName) {
    for (auto entry = scopes.rbegin(); entry != scopes.rend(); ++entry) {
        if (!entry->level) continue;
        return std::any_of(entry->sources.begin(), entry->sources.end(), [&](TVRDAO* ao) {
            // FindFields is asked directly, not through a pass, and the search stops at the first
            // source that matches; null sources are skipped.
            return ao != nullptr && ao->FindFields(fieldName, tableName, false, false, nullptr, false) > 0;
        });
    }
    return false;
}

void TVRDLevelScope::CheckUnambiguous(std::string_view fieldName) {
    // A level of one source that is no join counts a name at most once.
    for (auto entry = scopes.rbegin(); entry != scopes.rend(); ++entry) {
        if (!entry->level) continue;
        if (entry->sources.size() == 1 &&
            (entry->sources.front() == nullptr || entry->sources.front()->GetKind() != TVRDAOKind::Join))
            return;
        break;
    }
    // Two sources that both have the name count 2 and raise. An empty level, or no level at all,
    // counts 0 and passes.
    if (SourcesWith(fieldName) > 1) throw EVRDException(10404, "Ambiguous field reference to '%s'", {fieldName});
}

std::unique_ptr<TVRDBaseSQLUnion> CreateSQLUnion(TVRDLexer& lexer, TVRDBaseQuery* query) {
    // Loaded once into a local, so the null test and the call use the same pointer even if another
    // thread unregisters the factory in between.
    const TVRDSQLUnionFactory factory = sqlUnionFactory.load();
    if (factory == nullptr) throw EVRDException(kErrSqlServiceMissing, {"subquery"});
    return factory(lexer, query);
}

std::unique_ptr<TVRDBaseTable> CreateTableDataset() {
    // A single load serves both the test and the call, as in CreateSQLUnion.
    const TVRDTableDatasetFactory factory = tableDatasetFactory.load();
    if (factory == nullptr) throw EVRDException(kErrSqlServiceMissing, {"table dataset"});
    return factory();
}

}  // namespace vrd
