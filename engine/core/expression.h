#pragma once
// TVRDExpression as the storage framework uses it: a parsed condition or
// value that is bound to a record buffer (or to a cursor's fields) and then
// evaluated. The expression parser and evaluator implement it; the
// framework only binds, tests and reads.
//
// A field's parsed default value is one as well: the definitions keep it as
// a TVRDDefaultExpression, and the field manager reads its value through
// this interface.

#include <cstdint>

#include "engine/core/meta_defs.h"

namespace vrd {

class TVRDCursor;
class TVRDVariant;

class TVRDExpression : public TVRDDefaultExpression {
public:
    // Field references read from this record buffer.
    virtual void AssignRecordBuffer(uint8_t* recordBuffer) = 0;
    // Field references bound to this cursor's fields.
    virtual void AssignCursor(TVRDCursor* cursor) = 0;
    // The condition holds for the bound record (null is not true).
    virtual bool IsTrue() = 0;
    // Nothing is left to test (every node was taken over by an index range).
    virtual bool IsEmpty() const = 0;
    // The expression's value for the bound record; null allowed.
    virtual void GetValue(TVRDVariant& value) = 0;
};

}  // namespace vrd
