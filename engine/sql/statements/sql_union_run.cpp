// Building and running a query of SELECTs, and its result as a subquery
// reads it.

#include <memory>
#include <string>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/expr/expression.h"
#include "engine/core/values/variant.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/operators/relational_ao.h"
#include "engine/sql/operators/set_ops_ao.h"
#include "engine/sql/statements/sql_union.h"

namespace vrd {

namespace {

// Visits the SELECTs from left to right, and both && and the return value stop the walk at the
// first false. A visitor that has to reach every SELECT must therefore return true. The visitor is
// passed by value down each branch, so anything it gathers has to live outside it, behind a
// reference.
template <typename Visit>
bool EverySelect(TVRDQueryExprNode& node, Visit visit) {
    if (node.Kind == TVRDQueryExprKind::Select) return visit(*node.Select);
    return EverySelect(*node.Left, visit) && EverySelect(*node.Right, visit);
}

// The result dataset of a statement as a subquery reads it: its visible
// fields, in the dataset's order.
class TStatementResultSet : public TVRDBaseResultSet {
public:
    explicit TStatementResultSet(TVRDSQLCursorCommand& statement) : statement_(statement) {}

    void First() override { DataSet().First(); }
    void Next() override { DataSet().Next(); }
    bool Eof() override { return DataSet().Eof(); }
    int32_t GetFieldCount() override { return DataSet().FieldCount(); }
    int64_t GetRecordCount() override { return DataSet().RecordCount(); }
    std::string GetFieldName(int32_t fieldNo) override { return DataSet().Fields(fieldNo).FieldName(); }
    void GetFieldValue(TVRDVariant& value, int32_t fieldNo) override { DataSet().GetFieldValue(value, fieldNo, false); }
    bool Locate(std::string_view fieldName, const TVRDVariant& value) override {
        return DataSet().Locate(fieldName, value.GetAsVariant(), {});
    }
    // This search goes to the cursor under the dataset, so a dataset without one raises the same
    // error as a missing result.
    bool FindFirstByCondition(std::string_view fieldName, uint8_t comparison, const TVRDVariant& value) override {
        TVRDLocalCursor* cursor = DataSet().Cursor();
        if (cursor == nullptr) throw EVRDException(kErrSqlServiceMissing, {"query result"});
        return cursor->FindFirstByCondition(fieldName, comparison, value);
    }

private:
    // Asks the statement for its dataset on every call and keeps no pointer, so the wrapper
    // follows the statement when a later run gives it another dataset. Reading without a result
    // raises an error instead of touching a null table.
    TVRDTable& DataSet() {
        TVRDTable* table = statement_.GetResultDataSet();
        if (table == nullptr) throw EVRDException(kErrSqlServiceMissing, {"query result"});
        return *table;
    }
    // Borrowed, so the statement must outlive this object. GetResultSet ensures that by keeping
    // the wrapper inside the statement itself.
    TVRDSQLCursorCommand& statement_;
};

}  // namespace

// One SELECT that cannot be live settles the answer for the whole query, and those to its right
// are then not asked.
bool TVRDSQLUnion::CanBeLive() {
    return EverySelect(*Root, [](TVRDSQLSelect& select) { return select.CanBeLive(); });
}

void TVRDSQLUnion::BeginExecution() {
    EverySelect(*Root, [](TVRDSQLSelect& select) {
        select.BeginExecution();
        return true;
    });
}

std::unique_ptr<TVRDRelationalAO> TVRDSQLUnion::BuildAO(TVRDBaseQuery* query, bool requestLive, TVRDAO* outerAO,
                                                        TVRDCursor* outerCursor, bool allowRemainder) {
    // Has to be set before BuildNode runs, which hands ExecQuery to every SELECT it builds.
    ExecQuery = query;
    std::unique_ptr<TVRDRelationalAO> root = BuildNode(*Root, requestLive, outerAO, outerCursor, allowRemainder);
    // The query's own ORDER BY goes on the finished root, so it orders the combined rows and not
    // those of one input.
    ApplyOrderBy(*root);
    return root;
}

std::unique_ptr<TVRDRelationalAO> TVRDSQLUnion::BuildNode(TVRDQueryExprNode& node, bool requestLive, TVRDAO* outerAO,
                                                          TVRDCursor* outerCursor, bool allowRemainder) {
    if (node.Kind == TVRDQueryExprKind::Select) {
        node.Select->PlanLog = PlanLog;
        // Only a query of one SELECT shows that SELECT's rows.
        node.Select->DirectKeyResult = DirectKeyResult && &node == Root.get();
        // Its rows read under the query's held lock, unless the query's own
        // ORDER BY, applied after the build, orders them.
        node.Select->KeepResultLock = KeepResultLock && &node == Root.get() && SortSpecs.empty();
        return node.Select->BuildAO(ExecQuery, requestLive, outerAO, outerCursor, allowRemainder);
    }
    // Every kind but UNION ALL sorts both inputs.
    const bool sorts = node.Kind != TVRDQueryExprKind::Union || !node.All;
    // Set before the inputs are built, since BuildNode builds a SELECT at once. Only direct SELECT
    // inputs are marked here; a nested set operation marks its own when the recursion reaches it.
    // In A UNION ALL (B EXCEPT C), A gets false while B and C get true.
    for (TVRDQueryExprNode* input : {node.Left.get(), node.Right.get()})
        if (input->Kind == TVRDQueryExprKind::Select) input->Select->SortedBySetOperation = sorts;
    // Both inputs are requested live whatever the caller asked for; requestLive counts only when
    // the root is a single SELECT.
    std::unique_ptr<TVRDRelationalAO> left = BuildNode(*node.Left, true, outerAO, outerCursor, allowRemainder);
    std::unique_ptr<TVRDRelationalAO> right = BuildNode(*node.Right, true, outerAO, outerCursor, allowRemainder);
    TVRDFields by;
    for (const std::string& name : node.CorrespondingColumns) by.AddField("", name);
    const uint8_t kind = node.Kind == TVRDQueryExprKind::Union       ? TVRDAOUnion::kUnion
                         : node.Kind == TVRDQueryExprKind::Intersect ? TVRDAOUnion::kIntersect
                                                                     : TVRDAOUnion::kExcept;
    // A null column list means that none was named, which is kept apart from Corresponding itself
    // being set. The left input goes in first and the right one last, an order that EXCEPT depends
    // on.
    return std::make_unique<TVRDAOUnion>(std::move(left), node.CorrespondingColumns.empty() ? nullptr : &by, !node.All,
                                         node.Corresponding, outerCursor, outerAO, kind, std::move(right));
}

// Gives the parameters only for a query of one SELECT without its own ORDER BY, DISTINCT or row
// limit, and null otherwise. A TopRowCount of 0 counts as a limit; only a negative one means none.
// The pointer leads into the SELECT and lasts no longer than it.
const std::vector<TVRDParameterConstant>* TVRDSQLUnion::LookupParameters() {
    if (Root == nullptr || Root->Kind != TVRDQueryExprKind::Select || Root->Select == nullptr) return nullptr;
    const TVRDSQLSelect& select = *Root->Select;
    if (!select.SortSpecs.empty() || select.Distinct || select.TopRowCount >= 0) return nullptr;
    return &Root->Select->LookupParameters;
}

// Releases the earlier result tree before building the next one. ResultAO owns the new tree, and
// the caller gets a borrowed pointer.
TVRDAO* TVRDSQLUnion::BuildOperatorTree(TVRDAO* outerAO) {
    FreeResultTree();
    ResultAO = BuildAO(Query, false, outerAO, nullptr, true);
    return ResultAO.get();
}

// A condition that is null and one that is present but empty count alike, so a single non-empty
// WHERE or HAVING anywhere in the query makes this false.
bool TVRDSQLUnion::AllConditionsPlaced() {
    return EverySelect(*Root, [](TVRDSQLSelect& select) {
        return (select.WhereCondition == nullptr || select.WhereCondition->IsEmpty()) &&
               (select.HavingCondition == nullptr || select.HavingCondition->IsEmpty());
    });
}

void TVRDSQLUnion::Run(TVRDBaseQuery* query, TVRDCursor* outerCursor, TVRDAO* outerAO) {
    bool readOnly = true;
    // Execute takes the outer operator before the outer cursor, the reverse of this method's own
    // parameters. What readOnly holds afterwards is not used.
    Execute(query, false, false, readOnly, outerAO, outerCursor);
}

TVRDBaseResultSet* TVRDSQLUnion::GetResultSet() {
    if (ResultAO == nullptr) return nullptr;
    // Made on first use and then reused for later runs, which works because the wrapper looks up
    // the dataset on each call.
    if (!resultSet_) resultSet_ = std::make_unique<TStatementResultSet>(*this);
    return resultSet_.get();
}

}  // namespace vrd
