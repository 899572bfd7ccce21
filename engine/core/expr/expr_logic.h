#pragma once
// Comparisons and Boolean logic: the two node classes in which conditions
// end. Both give LOGICAL values, but treat null differently:
//
//   construct                       a null operand gives
//   comparison, SQL null mode       False (never null), <> included
//   comparison, ordering mode       null sorts first and equals null
//   NOT, AND, OR, IN list,          null, where no other operand decides
//   BETWEEN, LIKE                   (False AND null is False, True OR null
//                                   is True)
//   IS [NOT] NULL, EXISTS,          never null
//   IN subquery, ANY / ALL
//
// The parser chooses a comparison's null mode from its operands (ordering
// mode for a field against a text, date or null constant).

#include <string>

#include "engine/core/expr/expr_node.h"
#include "engine/core/table/expression.h"

namespace vrd {

// Operator codes 1..6; with a quantifier, operand 1 is a subquery.
class TVRDExprNodeComparison final : public TVRDExprNode {
public:
    enum : uint8_t { kQuantifierNone = 0, kQuantifierAll = 1, kQuantifierAny = 2 };

    TVRDExprNodeComparison(uint8_t op, TVRDExprNodePtr left, TVRDExprNodePtr right);

    // 1: SQL mode (compare raw), 0: ordering mode.
    uint8_t SqlNullMode = 1;
    uint8_t Quantifier = kQuantifierNone;

    // Converts a wide text constant compared with a byte-text field to
    // STRING once, so that the comparison runs on byte strings, and the
    // constant to the common type of the two. A field compared with a
    // constant of its own type is then read where it stands in the record
    // buffer, without going through the field's value.
    void Prepare() override;
    TVRDVariant& GetValue() override;
    int Truth() override;
    bool IsCondition() const override { return true; }
    TVRDExprNodePtr Clone() const override;

    // Index use (expr_analysis.cpp): field op constant, where the constant
    // may be an outer field.
    bool CanUseIndex(int32_t column, int32_t kind, int32_t sessionId, const TVRDIndexDef& indexDef) override;
    void BuildSearchConditions(TVRDScanSearchConditionArray& array, const TVRDIndexDef& indexDef,
                               TVRDExpression* expression) override;
    void AddSearchCondition(TVRDScanSearchCondition& condition, const TVRDIndexDef& indexDef,
                            TVRDExpression* expression) override;
    bool IsJoinEquality(TVRDAO* ao, TVRDAO* secondAO) override;

    // Whether comparison result c (0 equal, 1 less, 2 greater, 3..5 the raw
    // null results) satisfies op in the node's null mode.
    static bool Holds(uint8_t op, uint8_t c, bool sqlNullMode);
    // Whether the field compared in place, read from recordBuffer, is a
    // signed integer of 4 or 8 bytes beside a constant of its type; test
    // then gives the field, the constant and the node's answers.
    bool IntegerTest(const uint8_t* recordBuffer, TVRDIntegerTest& test) const;

private:
    // How a field is compared in place with a constant of its type (kInPlace
    // ... in expr_logic.cpp); 0: through the operands' values.
    uint8_t inPlaceKind_ = 0;
    bool inPlaceFieldLeft_ = false;
    TVRDExprNodeField* inPlaceField_ = nullptr;
    TVRDExprNodeConst* inPlaceConstant_ = nullptr;

    void ChooseInPlaceCompare(TVRDExprNodeField* field, TVRDExprNodeConst* constant);
    // The raw comparison result (0..5, as TVRDVariant::Compare gives it) of
    // the field read in place with the constant; false when this evaluation
    // cannot be done so (the binding, the operands or the constant's value
    // changed since Prepare), and the operands' values must be compared.
    bool CompareInPlace(uint8_t& c) const;
};

// Operator codes 7..18.
class TVRDExprNodeBoolean : public TVRDExprNode {
public:
    explicit TVRDExprNodeBoolean(uint8_t op) : TVRDExprNode(op) {}

    // The ESCAPE text of a LIKE node; empty when none.
    std::string EscapeText;

    TVRDVariant& GetValue() override;
    int Truth() override { return Evaluate(Operator); }
    bool IsCondition() const override { return true; }
    TVRDExprNodePtr Clone() const override;

    // Index use of IS NULL and IS NOT NULL (expr_analysis.cpp).
    bool CanUseIndex(int32_t column, int32_t kind, int32_t sessionId, const TVRDIndexDef& indexDef) override;
    void BuildSearchConditions(TVRDScanSearchConditionArray& array, const TVRDIndexDef& indexDef,
                               TVRDExpression* expression) override;
    void AddSearchCondition(TVRDScanSearchCondition& condition, const TVRDIndexDef& indexDef,
                            TVRDExpression* expression) override;

private:
    // The positive form's result: kTruthFalse, kTruthTrue or kTruthNull.
    int Evaluate(uint8_t op);
    int Like();
};

// Whether node is `field IS [NOT] NULL` of a field read from recordBuffer
// whose answer its null flag and the first character of a text give (as
// the node reads it); test then says which field, bytes and answer make
// the node true.
bool NullTestOf(TVRDExprNode& node, const uint8_t* recordBuffer, TVRDNullTest& test);

}  // namespace vrd
