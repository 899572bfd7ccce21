#pragma once
// Arithmetic, the math functions, CAST, CASE and COALESCE.
//
// The arithmetic itself (type promotion, nulls, overflow, division) is that
// of TVRDVariant; the functions read their operand as a real and store a
// FLOAT, or an INTEGER where the table in expr_arith.cpp says so. No NaN or
// infinity ever becomes a value: a function without a real result raises
// the platform's "Invalid floating point operation", a pole (LOG(0)) its
// "Floating point division by zero", a result beyond FLOAT its "Floating
// point overflow", and a real that does not fit the INTEGER it is turned
// into its integer overflow.

#include <cstdint>
#include <vector>

#include "engine/core/expr/expr_node.h"

namespace vrd {

// Codes 21 sum (two or more signed terms), 22 negation, 23 product, 24
// quotient, 50..65 ABS ... SQRT (one operand; POWER two; ROUND one to
// three, the third the reserved-word number of the rounding mode).
class TVRDExprNodeArithmetic : public TVRDExprNode {
public:
    explicit TVRDExprNodeArithmetic(uint8_t op) : TVRDExprNode(op) {}

    TVRDVariant& GetValue() override;
    DataType GetDataType() override;
    TVRDExprNodePtr Clone() const override;

private:
    void MathFunction();
    void Round();
};

// Code 46: operand 0 the value, operand 1 (when given) the size.
class TVRDExprNodeCast : public TVRDExprNode {
public:
    TVRDExprNodeCast(vrd::DataType targetType, TVRDExprNodePtr value, TVRDExprNodePtr sizeExpression);

    vrd::DataType TargetType;
    TVRDExprNode* SizeExpression = nullptr;  // owned through Operands

    TVRDVariant& GetValue() override;
    DataType GetDataType() override { return TargetType; }
    // The size expression's value; else for a text target the display width
    // of the operand's type, 30466 for a type without one.
    int32_t GetDataSize() override;
    TVRDExprNodePtr Clone() const override;
};

// CASE (simple and searched) and COALESCE. Operands owns every part: for
// CASE input, WHEN 1, THEN 1, ..., ELSE; for COALESCE the arguments.
class TVRDExprNodeCase : public TVRDExprNode {
public:
    TVRDExprNodeCase() : TVRDExprNode(kOpNone) {}

    TVRDExprNode* InputExpression = nullptr;
    std::vector<TVRDExprNode*> WhenList;
    std::vector<TVRDExprNode*> ThenList;
    TVRDExprNode* ElseExpression = nullptr;
    uint8_t IsCoalesce = 0;
    std::vector<TVRDExprNode*> Arguments;

    // Builders: each appends the part to Operands and to its list.
    void SetInput(TVRDExprNodePtr input);
    void AddWhenThen(TVRDExprNodePtr when, TVRDExprNodePtr then);
    void SetElse(TVRDExprNodePtr otherwise);
    void AddArgument(TVRDExprNodePtr argument);

    TVRDVariant& GetValue() override;
    DataType GetDataType() override;
    // Brings every result to the node's type first (wrapping those of
    // another type in a CAST), then the largest result size.
    int32_t GetDataSize() override;
    TVRDExprNodePtr Clone() const override;

private:
    void SetNoMatch();
    // Replaces the operand node in Operands by a CAST of it to type; the
    // wrapper.
    TVRDExprNode* WrapInCast(TVRDExprNode* node, DataType type);
};

// Wraps operand i of a node in a CAST to type without size, in place.
TVRDExprNode* WrapOperandInCast(TVRDExprNode& node, size_t i, DataType type);

}  // namespace vrd
