#pragma once
// Conversion of one value between base types: every typed read and write of
// a TVRDVariant, every comparison or arithmetic between different types and
// every CAST goes through ConvertValue.
//
// The matrix (rows: source; "-" no conversion, 30052; every failure while
// converting is 30051):
//
//   from \ to        text(1-4)   integer(5-11)  real(12-14)  DATE  TIME  DATETIME  BLOB  LOGICAL  CURRENCY
//   CHAR, STRING     copy/wide   parse          parse "."    iso+  iso+  iso+      text  "1"/TRUE parse ","
//   WIDECHAR, WSTR   ansi/copy   parse          parse "."    reg   reg   reg       utf16 "1"/TRUE parse ","
//   integers         decimal     low bytes      value        day   ms    (day,0)   -     <> 0     value
//   reals            FloatToStr  trunc, bytes   value        trunc trunc (d, ms)   -     <> 0     value
//   DATE             date text   day            day          copy  d%ms  (d,0)     -     <> empty day
//   TIME             time text   ms             ms           ms    copy  (empty,t) -     <> 0     ms
//   DATETIME         d+t text    day            d + t/day    d     t     copy      -     <> (empty,0) rounded
//   LOGICAL          True/False  1/0            1/0          -     -     -         -     copy     -
//   CURRENCY         CurrToStr   trunc          amount       -     -     -         -     <> 0     copy
//   MEMO             size bytes  parse 32-bit   parse "."    reg   reg   reg       text  "1"/TRUE parse ","
//   WIDEMEMO         ansi/copy   parse 32-bit   parse "."    reg   reg   reg       utf16 "1"/TRUE parse ","
//   BLOB, BYTES, VARBYTES, and every target MEMO, WIDEMEMO, BYTES, VARBYTES: -
//
// "iso+": the fixed forms (yyyy-mm-dd [hh:nn:ss]) first, then the regional
// parsing; "reg": the regional parsing only. Text to a real or a CURRENCY
// reads both number forms, so that a number written as text in either
// comes back: the plain one with a decimal point ("1.5", "-2E3") and the
// regional one ("1,5", "1.234,5", "1.234.567"); a lone point is the plain
// form's ("1.234" is 1.234). The text
// forms of numbers and dates are those of platform/rtl (number_text.h,
// date_text.h) under the thread's regional settings.
//
// A DATETIME with the empty day number and a time part shows as the time
// alone: there is no date to show.

#include <cstdint>
#include <string>

#include "engine/core/base/data_types.h"

namespace vrd {

// Converts the value at source (of fromType) into a new engine memory block
// of toType and returns it; resultSize receives its byte size (for text
// including the terminator). Text sources are read up to their terminator
// (and, when sourceSize is above 0, never past sourceSize bytes); MEMO and
// WIDEMEMO sources hold sourceSize bytes (-1 when unknown, which cannot
// convert). The source is never changed.
void* ConvertValue(const void* source, int32_t sourceSize, BaseType fromType, int32_t& resultSize, BaseType toType);
void* ConvertBuffer(const void* source, int32_t sourceSize, BaseType fromType, BaseType toType);
// The bytes ConvertValue puts in its block (size the block's), with the same
// errors, for a caller that writes them somewhere of its own.
std::string ConvertValueBytes(const void* source, int32_t sourceSize, BaseType fromType, BaseType toType);

// Whether ConvertValue has a rule for the pair (a MEMO or WIDEMEMO source
// also needs a size above 0).
bool HasConversion(BaseType fromType, BaseType toType);

// The integer stored at p in the form of an integer base type (SHORTINT to
// CARDINAL, LARGEINT).
int64_t ReadStoredInteger(const void* p, BaseType from);

}  // namespace vrd
