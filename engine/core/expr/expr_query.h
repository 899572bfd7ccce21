#pragma once
// The two node classes that reach beyond one row.
//
// Aggregates are fed by a grouping operator: per group it resets them
// (InitAggregate), lets them read each row of the group (Accumulate), then
// reads their value. They bind to nothing but a grouping operator, so that
// conditions holding them stay with it.
//
// Subqueries are SELECTs run by the SQL layer. The node remembers where the
// SELECT stands in the statement's tokens and has the statement factory
// parse it again for every run, binding test and type query. What does not
// change between those parses (where the SELECT ends, whether it is
// correlated, an uncorrelated one's type and size) is learnt once per
// position and kept with the tokens (TSubqueryFacts), so that a level is
// not planned again for every question of the levels around it. A subquery
// that needs nothing from outside (uncorrelated) runs once per execution of
// the outer statement and answers later evaluations from its kept result; a
// correlated one runs for every evaluation.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/sql_services.h"

namespace vrd {

class TVRDBaseQuery;
class TVRDLexer;

// Operator codes 34..39: SUM, AVG, MIN, MAX, COUNT, COUNT(*).
class TVRDExprNodeAggregated : public TVRDExprNode {
public:
    TVRDExprNodeAggregated(uint8_t op, TVRDExprNodePtr argument, bool distinct);

    // COUNT, SUM and AVG with DISTINCT take each distinct non-null value of
    // a group once (equal by TVRDVariant::Compare, case-sensitive); MIN and
    // MAX do not look at it.
    uint8_t Distinct = 0;
    // Rows counted (COUNT, COUNT(*)) or values averaged (AVG).
    int32_t RowCount = 0;
    // The running sum of AVG.
    TVRDVariant Sum;

    TVRDVariant& GetValue() override;
    bool IsAggregated() override { return true; }
    bool IsCountAll() override { return Operator == kOpAggCountAll; }
    void InitAggregate() override;
    void Accumulate() override;
    // For a caller that reads the row's argument itself: Input() takes it,
    // then AccumulateInput() adds it as Accumulate() adds its operand's value
    // (COUNT(*) has no argument and only counts).
    TVRDVariant& Input() { return work_; }
    void AccumulateInput();
    void SetAggregateCount(int64_t count) override;
    DataType GetDataType() override;
    int32_t GetDataSize() override;
    bool CanBindTo(TVRDAO* ao, TVRDAO* outerAO, bool lookupFlag, TVRDCursor* cursor) override;
    bool UsesOnlyFields(const std::vector<std::string>&) override { return true; }
    TVRDExprNodePtr Clone() const override;

private:
    // Whether value (not null) was already taken in this group; remembers
    // it when not.
    bool SeenBefore(const TVRDVariant& value);

    struct Less {
        bool operator()(const std::unique_ptr<TVRDVariant>& a, const std::unique_ptr<TVRDVariant>& b) const {
            return a->Compare(*b, false, false, false) == 1;
        }
    };
    std::set<std::unique_ptr<TVRDVariant>, Less> seen_;
    TVRDVariant work_;
};

// A SELECT inside an expression.
class TVRDExprNodeSubquery : public TVRDExprNode {
public:
    // Creates the node at the lexer's current token (the SELECT): the SQL
    // layer parses the statement once (30901 without a statement factory),
    // which moves the lexer past it, and is asked whether it needs outer
    // fields (Correlated).
    TVRDExprNodeSubquery(bool oneFieldCheck, TVRDLexer& lexer, TVRDBaseQuery* query, bool oneRowCheck);
    ~TVRDExprNodeSubquery() override;

    uint8_t OneFieldCheck = 0;
    uint8_t OneRowCheck = 0;
    TVRDVariant ScalarValue;
    std::vector<std::unique_ptr<TVRDVariant>> RowValues;
    // The last EvaluateRow found a row (its values are null otherwise, as
    // they are for a row of nulls).
    bool RowFound = false;
    TVRDBaseQuery* Query = nullptr;
    TVRDLexer* Lexer = nullptr;
    TVRDAO* OuterAO = nullptr;
    TVRDCursor* OuterCursor = nullptr;
    // The operator whose condition holds the subquery, when the subquery
    // sees the outer row only through OuterCursor (a table leaf's filter):
    // where its qualified names look first.
    TVRDAO* CursorScope = nullptr;
    uint8_t* OuterRecordBuffer = nullptr;
    // The statement of the current run (correlated) or of this execution
    // (uncorrelated); nullptr when none.
    std::unique_ptr<TVRDBaseSQLUnion> Statement;
    int32_t CommandNo = 0;
    int32_t TokenNo = 0;
    // The remembered answer of the last IN lookup (uncorrelated only).
    TVRDVariant LastSearchValue;
    uint8_t LastResult = 0;
    uint8_t LastResultValid = 0;
    uint8_t Correlated = 0;

    TVRDVariant& GetValue() override;
    void EvaluateRow() override;
    TVRDVariant* GetRowValue(int32_t index) override;
    void AssignAO(TVRDAO* ao, TVRDAO* secondAO, TVRDCursor* cursor) override;
    void AssignCursor(TVRDCursor* cursor, TVRDAO* ao, TVRDCursor* secondCursor) override;
    void AssignRecordBuffer(uint8_t* recordBuffer, bool outer) override;
    DataType GetDataType() override;
    int32_t GetDataSize() override;
    bool CanBindTo(TVRDAO* ao, TVRDAO* outerAO, bool lookupFlag, TVRDCursor* cursor) override;
    // Drops an uncorrelated result and the remembered IN answer.
    void ResetForExecution() override;
    TVRDExprNodePtr Clone() const override;

    // EXISTS, IN and ANY / ALL (quantifier 1 ALL, 2 ANY; op a comparison
    // code as written, value op column).
    bool HasRows();
    bool Contains(const TVRDVariant& value);
    bool CompareQuantified(uint8_t op, uint8_t kind, const TVRDVariant& value);

private:
    TVRDExprNodeSubquery() : TVRDExprNode(kOpNone) {}
    // The type and size learnt at this place hold for every parse of it.
    bool KeepsTypeFacts();
    // Runs the statement when needed, checks the result's shape and calls
    // action on it; the outer cursor's buffer is restored and a correlated
    // statement freed however it ends.
    template <typename Action>
    void RunAnd(Action action);
    // A statement parsed at the subquery with its operator tree built over
    // outerAO, the lexer put back afterwards; action gets the statement and
    // its tree.
    template <typename Action>
    auto WithOperatorTree(TVRDAO* outerAO, Action action);
};

}  // namespace vrd
