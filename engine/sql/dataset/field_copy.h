#pragma once
// CopyFieldValue: copies the value of one dataset field into another, as a
// table copy and INSERT ... SELECT move rows between datasets. The first
// rule that fits decides:
//
//   source              destination       copy
//   ftVarBytes          any               the bytes, only when they differ
//   ftLargeint          any               null clears; a 64-bit field takes
//                                         the 64-bit value, others assign
//   BLOB                BLOB              the bytes, without a leading
//                                         8-byte header (words 1 and 256,
//                                         int32 size - 8) when one matches
//   ftWideString        BLOB              UTF-16 units, 2 bytes each, no
//                                         terminator
//   BLOB                ftWideString      the bytes read as UTF-16 text
//   any                 ftLargeint        the value read as a 32-bit integer
//                                         (a null source clears: it stays
//                                         null rather than becoming 0)
//   any                 any               the framework's assignment
//
// BLOB values go through the fields' BLOB streams (read from the source,
// written to the destination).

namespace vrd {

namespace data {
class TField;
}

void CopyFieldValue(const data::TField& source, data::TField& destination);

}  // namespace vrd
