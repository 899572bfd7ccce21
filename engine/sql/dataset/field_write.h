#pragma once
// AssignValueToField: the one way an engine value is written into a field
// of a dataset, for INSERT ... VALUES, INSERT ... SELECT and UPDATE alike.
// The value is converted by the engine's own rules (those of CAST: text to
// a number in the plain or the regional form, text to a date in the fixed
// forms too) into the form the field's setters take, and then written
// through them, so that what the field and the dataset below it check (the
// column's integer range, the length of a bytes value, wide text in a
// WIDEMEMO) is what a program writing through a table dataset meets too.
//
//   field type                       written as
//   integer types                    64-bit integer; the column's range refuses
//   FLOAT, BCD                       real
//   CURRENCY                         currency amount
//   LOGICAL                          truth value
//   DATE, TIME, DATETIME, TIMESTAMP  date-time; the empty text clears
//   STRING, FIXEDCHAR, GUID          single-byte text
//   WIDESTRING                       wide text
//   BYTES, VARBYTES                  bytes: a bytes or BLOB value whole, a
//                                    text its single-byte characters
//   BLOB fields                      a BLOB value, or a MEMO (WIDEMEMO) value
//                                    into a single-byte (wide) field, byte for
//                                    byte; anything else as text, wide in a
//                                    WIDEMEMO, single-byte elsewhere
//
// No value at all raises "Value is Null" (30359); a null value clears. A
// value that does not convert to the field's type is refused naming the
// value, the field and the type (kErrValueNotForField); the field's own
// refusals (range, length) name them already and pass unchanged.

#include <cstdint>

namespace vrd {

namespace data {
class TField;
}
class TVRDVariant;

void AssignValueToField(const TVRDVariant* value, data::TField& field);
// A whole number beyond an integer field's range (its own limits, else its
// type's) is refused naming the value and the range: kErrValueOutOfRange.
void CheckIntegerRange(int64_t number, const data::TField& field);

}  // namespace vrd
