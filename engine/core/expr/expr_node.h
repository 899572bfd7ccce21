#pragma once
// The expression tree: every node is a TVRDExprNode. Its class says what
// kind of expression it is (constant, field reference, comparison, ...) and
// its operator code which operation of that kind (the codes below). A node
// owns its operands and its value; the value it returns from GetValue stays
// valid until the node is evaluated again or freed.
//
// Invariants:
//  1. Operands owns the children in the parser's order; lists that name
//     some of them again (the CASE lists, a CAST's size expression) never
//     own them, and follow when a child is replaced in place.
//  2. A tree is bound (AssignCursor, AssignAO, AssignRecordBuffer, each
//     followed by Prepare) before it is evaluated, and may be bound again at
//     any time; binding a field never changes what the tree means.
//  3. A tree is evaluated by one thread at a time: node values are
//     overwritten by every evaluation.
//  4. Clone gives an independent copy with the same meaning and bindings
//     (the parser copies sub-trees it has already built instead of parsing
//     them again).
//
// The families live in their own files: comparisons and Boolean logic
// (expr_logic.h), arithmetic, CAST, CASE and COALESCE (expr_arith.h),
// string, date, system and BLOB functions (expr_functions.h), aggregates
// and subqueries (expr_query.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/data_types.h"
#include "engine/core/values/variant.h"

namespace vrd {

class TVRDAO;
enum class TVRDQualifierPass : uint8_t;
class TVRDCursor;
class TVRDExpression;
class TVRDIndexDef;
class TVRDScanSearchCondition;
class TVRDScanSearchConditionArray;

// Operator codes. 0: constants, field references, CASE, COALESCE and
// subqueries; 19 and 20 are not used.
enum : uint8_t {
    kOpNone = 0,
    kOpEqual = 1,
    kOpNotEqual = 2,
    kOpGreater = 3,
    kOpLess = 4,
    kOpGreaterOrEqual = 5,
    kOpLessOrEqual = 6,
    kOpNot = 7,
    kOpAnd = 8,
    kOpOr = 9,
    kOpIn = 10,
    kOpNotIn = 11,
    kOpExists = 12,
    kOpBetween = 13,
    kOpNotBetween = 14,
    kOpLike = 15,
    kOpNotLike = 16,
    kOpIsNull = 17,
    kOpIsNotNull = 18,
    kOpSum = 21,
    kOpNegate = 22,
    kOpMultiply = 23,
    kOpDivide = 24,
    kOpConcat = 25,
    kOpUpper = 26,
    kOpLower = 27,
    kOpTrim = 28,
    kOpLTrim = 29,
    kOpRTrim = 30,
    kOpLength = 31,
    kOpPos = 32,
    kOpSubstring = 33,
    kOpAggSum = 34,
    kOpAggAvg = 35,
    kOpAggMin = 36,
    kOpAggMax = 37,
    kOpAggCount = 38,
    kOpAggCountAll = 39,
    kOpCurrentTimestamp = 40,
    kOpCurrentDate = 41,
    kOpCurrentTime = 42,
    kOpToDate = 43,
    kOpToString = 44,
    kOpExtract = 45,
    kOpCast = 46,
    kOpLastAutoinc = 47,
    kOpMimeToBin = 48,
    kOpRownum = 49,
    kOpAbs = 50,
    kOpAcos = 51,
    kOpAsin = 52,
    kOpAtan = 53,
    kOpCeil = 54,
    kOpCos = 55,
    kOpExp = 56,
    kOpFloor = 57,
    kOpLog = 58,
    kOpPower = 59,
    kOpRand = 60,
    kOpRound = 61,
    kOpSign = 62,
    kOpSin = 63,
    kOpSqr = 64,
    kOpSqrt = 65,
};

// The text of an operator in messages; "unknown" for a code without one.
std::string OperatorName(uint8_t op);

// A value read as a condition (TVRDExprNode::Truth).
enum : int { kTruthFalse = 0, kTruthTrue = 1, kTruthNull = 2 };

class TVRDExprNode;
class TVRDExprNodeConst;
class TVRDExprNodeField;
using TVRDExprNodePtr = std::unique_ptr<TVRDExprNode>;

class TVRDExprNode {
public:
    explicit TVRDExprNode(uint8_t op) : Operator(op) {}
    virtual ~TVRDExprNode();
    TVRDExprNode(const TVRDExprNode&) = delete;
    TVRDExprNode& operator=(const TVRDExprNode&) = delete;

    std::vector<TVRDExprNodePtr> Operands;
    uint8_t Operator;
    TVRDVariant Value;
    // Read by comparisons and LIKE; other kinds carry 1 and ignore it.
    uint8_t CaseInsensitive = 1;
    // Compare strings on the right-hand value's length only (comparisons).
    uint8_t PartialCompare = 0;

    TVRDExprNode* AddOperand(TVRDExprNodePtr operand);
    TVRDExprNode* Operand(size_t i) const { return Operands[i].get(); }
    size_t OperandCount() const { return Operands.size(); }

    // ---- virtual operations, in slot order
    virtual void Prepare();
    virtual TVRDVariant& GetValue() = 0;
    // The value read as a condition: kTruthNull for null, else whether it is
    // true. Conditions (comparisons, Boolean logic) answer without writing
    // their value, which a filter tested on every record never reads; every
    // other node evaluates its value and reads that.
    virtual int Truth();
    // Whether Truth answers without writing the value (conditions).
    virtual bool IsCondition() const { return false; }
    virtual void EvaluateRow() {}
    virtual TVRDVariant* GetRowValue(int32_t /*index*/) { return nullptr; }
    // Aggregates: whether an operand is one, and the hooks a grouping
    // operator calls once per group and once per row.
    virtual bool IsAggregated();
    virtual bool IsCountAll() { return false; }
    virtual void InitAggregate();
    virtual void Accumulate();
    virtual void SetAggregateCount(int64_t /*count*/) {}
    virtual void AssignAO(TVRDAO* ao, TVRDAO* secondAO, TVRDCursor* cursor);
    virtual void AssignCursor(TVRDCursor* cursor, TVRDAO* ao, TVRDCursor* secondCursor);
    virtual void AssignRecordBuffer(uint8_t* recordBuffer, bool outer);
    // The common type of the operands; 0 raises "Cannot determine expression
    // type" (30283).
    virtual DataType GetDataType();
    virtual int32_t GetDataSize();
    virtual int32_t GetPrecision() { return 0; }

    // ---- condition analysis (expr_analysis.cpp)
    // Whether the sub-tree can be evaluated by the operator (fields found
    // among its result fields, or the outer operator's, or the cursor's);
    // binds the field references' outer and lookup marks on the way.
    virtual bool CanBindTo(TVRDAO* ao, TVRDAO* outerAO, bool lookupFlag, TVRDCursor* cursor);
    // Whether this node can give key column column of the index, after a
    // key whose kind so far is kind (-1: none yet).
    virtual bool CanUseIndex(int32_t /*column*/, int32_t /*kind*/, int32_t /*sessionId*/,
                             const TVRDIndexDef& /*indexDef*/) {
        return false;
    }
    // Adds a key condition on the index's first column built from this node.
    virtual void BuildSearchConditions(TVRDScanSearchConditionArray& /*array*/, const TVRDIndexDef& /*indexDef*/,
                                       TVRDExpression* /*expression*/) {}
    // Adds this node's value as the condition's next key column.
    virtual void AddSearchCondition(TVRDScanSearchCondition& /*condition*/, const TVRDIndexDef& /*indexDef*/,
                                    TVRDExpression* /*expression*/) {}
    // field = field with the fields in different operators of a join.
    virtual bool IsJoinEquality(TVRDAO* /*ao*/, TVRDAO* /*secondAO*/) { return false; }
    // Whether every field reference names one of the (upper-case) names.
    virtual bool UsesOnlyFields(const std::vector<std::string>& names);

    // ---- our own
    // Called at the start of every execution of the statement: ROWNUM
    // counters go back to 0 (rows numbered from 1 again) and uncorrelated
    // subqueries drop the result of the previous execution.
    virtual void ResetForExecution();
    virtual TVRDExprNodePtr Clone() const = 0;
    // The node as a field reference or as a constant, else nullptr: one
    // virtual call where a cast walks the class tree (the search planning
    // asks this of every comparison's operands at every search).
    virtual TVRDExprNodeField* AsFieldNode() { return nullptr; }
    virtual TVRDExprNodeConst* AsConstNode() { return nullptr; }

protected:
    // Copies the base members and clones the operands into copy.
    void CopyBaseInto(TVRDExprNode& copy) const;
};

// A value fixed at parse time.
class TVRDExprNodeConst : public TVRDExprNode {
public:
    TVRDExprNodeConst() : TVRDExprNode(kOpNone) {}
    TVRDVariant& GetValue() override { return Value; }
    DataType GetDataType() override;
    int32_t GetDataSize() override;
    bool CanBindTo(TVRDAO*, TVRDAO*, bool, TVRDCursor*) override { return true; }
    TVRDExprNodePtr Clone() const override;
    TVRDExprNodeConst* AsConstNode() override { return this; }
};

// A reference to a column of a table (through a cursor or a record buffer)
// or of a relational operator's result.
class TVRDExprNodeField final : public TVRDExprNode {
public:
    // Binds at once (AssignCursor) when cursor is given.
    TVRDExprNodeField(TVRDCursor* cursor, std::string tableName, std::string fieldName);

    TVRDCursor* Cursor = nullptr;
    TVRDAO* AO = nullptr;
    uint8_t* RecordBuffer = nullptr;
    int32_t FieldNo = -1;
    int32_t Offset = 0;
    vrd::DataType DataType = vrd::DataType::None;
    vrd::BaseType BaseType = vrd::BaseType::None;
    int32_t Size = 0;
    int32_t Precision = 0;
    std::string TableName;
    std::string FieldName;
    std::string AOFieldName;
    uint8_t IsOuter = 0;
    uint8_t LookupFlag = 0;

    TVRDVariant& GetValue() override;
    void AssignAO(TVRDAO* ao, TVRDAO* secondAO, TVRDCursor* cursor) override;
    void AssignCursor(TVRDCursor* cursor, TVRDAO* ao, TVRDCursor* secondCursor) override;
    void AssignRecordBuffer(uint8_t* recordBuffer, bool outer) override;
    vrd::DataType GetDataType() override;
    int32_t GetDataSize() override { return Size; }
    int32_t GetPrecision() override { return Precision; }
    bool CanBindTo(TVRDAO* ao, TVRDAO* outerAO, bool lookupFlag, TVRDCursor* cursor) override;
    bool UsesOnlyFields(const std::vector<std::string>& names) override;
    TVRDExprNodePtr Clone() const override;
    TVRDExprNodeField* AsFieldNode() override { return this; }
    // Bytes of the value in a record buffer (0 when bound to an operator).
    int32_t ValueSize() const { return valueSize_; }

private:
    TVRDExprNodeField() : TVRDExprNode(kOpNone) {}
    // The field's number in the cursor: table fields, then shown fields
    // (translated to their table field), under FieldName then AOFieldName;
    // -1 when none.
    int32_t FindInCursor(const TVRDCursor* cursor) const;
    bool FindInAO(TVRDAO* ao, TVRDQualifierPass pass);
    void BindToCursor(TVRDCursor* cursor, int32_t fieldNo);
    void ReadBlob();

    int32_t valueSize_ = 0;  // bytes of the value in a record buffer
};

// ---- helpers shared by the node families

// The value becomes a non-null value of the type (its old type dropped).
void SetInteger(TVRDVariant& value, int32_t v);
void SetLargeInt(TVRDVariant& value, int64_t v);
void SetFloat(TVRDVariant& value, double v);
void SetLogical(TVRDVariant& value, bool v);
// A non-null value read as a truth value (a LOGICAL directly, any other
// type through its conversion).
bool TruthOf(const TVRDVariant& value);
// The value read as a 32-bit integer: "Value is Null" (30016) for null, and
// the platform's integer overflow for a number outside the INTEGER range
// (never a silent wrap).
int32_t ReadInt32(const TVRDVariant& value);
// The common data type of two, as the node types fold them.
DataType CommonDataType(DataType left, DataType right);

}  // namespace vrd
