#pragma once
// TVRDBaseExpression: what the storage framework needs of a parsed condition
// or value. The expression class itself (TVRDExpression, engine/core/expr)
// reads cursors and table storages, so it sits above this folder and
// implements this interface; the framework only binds, tests, reads and
// analyses through it.
//
// A field's parsed default value is one as well: the definitions keep it as
// a TVRDDefaultExpression, and the field manager reads its value through
// this interface.
//
// Only the top level of a condition is analysed: the root, or the operands
// of a root AND node. Nodes travel as opaque TVRDExprNode pointers; the
// framework never looks inside one.

#include <cstdint>

#include "engine/core/meta/meta_defs.h"

namespace vrd {

class TVRDAO;
class TVRDCursor;
class TVRDExprNode;
class TVRDScanSearchCondition;
class TVRDScanSearchConditionArray;
class TVRDVariant;

// A condition's test of one field's null flag (TVRDBaseExpression::GetNullTest).
struct TVRDNullTest {
    int32_t FieldNo = -1;  // the field's number, which is its null flag's
    int32_t Offset = 0;    // where its bytes start in the record buffer
    // A text is also null when its first character is 0: 1 byte (CHAR,
    // STRING) or 2 (wide texts); 0 for any other type (its null flag alone).
    int32_t CharBytes = 0;
    bool Null = true;  // the condition needs the field null; false: not null
};

// A condition's comparison of one integer field with a constant
// (TVRDBaseExpression::GetIntegerTest): its answer for each place the
// field's value can take beside the constant.
struct TVRDIntegerTest {
    int32_t FieldNo = -1;  // the field's number, which is its null flag's
    int32_t Offset = 0;    // where its bytes start in the record buffer
    int32_t Bytes = 0;     // 4 or 8: a signed integer in the machine's order
    int64_t Constant = 0;
    // Whether the comparison is true when the field is below, equal to or
    // above the constant, and when it is null.
    bool Below = false;
    bool Equal = false;
    bool Above = false;
    bool WhenNull = false;
};

class TVRDBaseExpression : public TVRDDefaultExpression {
public:
    // Field references read from this record buffer: the inner ones (outer
    // false) or those of an outer query (outer true).
    virtual void AssignRecordBuffer(uint8_t* recordBuffer, bool outer) = 0;
    // Field references bound to the cursor's fields (or to the operator's
    // result fields, or to the second cursor; see the field reference).
    virtual void AssignCursor(TVRDCursor* cursor, TVRDAO* ao, TVRDCursor* secondCursor) = 0;
    // The condition holds for the bound record (null is not true).
    virtual bool IsTrue() = 0;
    // Whether the condition is false for a record in recordBuffer whose
    // field fails the test, found before anything else is evaluated (its
    // root, or the first operand of its root AND, is a null test of a field
    // read from that buffer): a scan may pass over such a record without
    // reading it out. A record that passes still needs IsTrue.
    virtual bool GetNullTest(const uint8_t* /*recordBuffer*/, TVRDNullTest& /*test*/) { return false; }
    // The same for a first test that compares an integer field read from
    // recordBuffer with a constant, as the comparison itself reads the two:
    // a record whose stored field fails it fails the condition.
    virtual bool GetIntegerTest(const uint8_t* /*recordBuffer*/, TVRDIntegerTest& /*test*/) { return false; }
    // Nothing is left to test (every node was taken over by an index range).
    virtual bool IsEmpty() const = 0;
    // The expression's value for the bound record, owned by the expression
    // and valid until it is evaluated again; nullptr without a tree. A null
    // result reads as the LOGICAL False unless allowNull.
    virtual TVRDVariant* GetValue(bool allowNull) = 0;

    // Offers every comparison and null-test node every index definition; a
    // node that can serve an index's first column adds a key condition to the
    // array (AddCondition, built from an expression, itself covered).
    virtual void BindExpressionConditions(const TVRDIndexDefs& indexDefs, TVRDScanSearchConditionArray& array,
                                          int32_t sessionId) = 0;
    // Lets one node add its value as the condition's next key column (raising
    // its key field count and entering itself in the covered lists); whether
    // one did.
    virtual bool ExtendConditionKey(TVRDScanSearchCondition& condition, const TVRDIndexDef& indexDef) = 0;
    // Lets the first node that bounds the condition's next key column on one
    // side (lower or upper in the index's order: a comparison or BETWEEN
    // with constants, on a column whose keys order as its values do) add
    // that value as the next key column and make its kind the condition's;
    // the node that did, or null, and whether that node bounds both sides
    // (BETWEEN). Nothing is entered in the covered lists: ExtendKey decides
    // what the bounds serve.
    virtual TVRDExprNode* AddColumnBound(TVRDScanSearchCondition&, const TVRDIndexDef&, bool /*lower*/,
                                         bool& /*bothSides*/) {
        return nullptr;
    }
    // Takes a node out of the conditions still to test: the whole condition
    // when it is the root, else out of the root's operands when it is there.
    // The node is not freed.
    virtual void DetachCoveredNode(TVRDExprNode* node) = 0;
    // Puts a node back: as the root when there is none, else appended to the
    // root's operands.
    virtual void ReattachCoveredNode(TVRDExprNode* node) = 0;
};

}  // namespace vrd
