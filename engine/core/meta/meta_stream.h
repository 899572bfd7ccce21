#pragma once
// The stream form of the table metadata definitions, and the item readers and
// writers it is made of. This form lives inside database files and saved
// in-memory tables: it never changes.
//
// All integers little-endian, no padding. Boolean bytes: 0 false, any other
// value true; written as 255. Each item has a native code for a short read and
// one for a short write (read / write below).
//
// Common head of every definition
//   size  item                                          read / write
//   1     name length n (0..255)                        10166 / 10164
//   n     name characters                               10167 / 10165
//   4     int32 ObjectId                                10169 / 10168
//
// Field definition: head, then
//   1     BaseType                                      10187 / 10170
//   1     DataType                                      10188 / 10171
//   4     int32 Size                                    10189 / 10172
//   1     BlobCompressionAlgorithm  } only for base     10192 / 10175
//   1     BlobCompressionMode       } types 18, 19, 20  10193 / 10176
//   4     int32 BlobBlockSize       } (BLOB kinds)      10194 / 10177
//   8     int64 AutoincIncrement                        30407 / 30412
//   8     int64 AutoincInitialValue                     30408 / 30413
//   8     int64 AutoincMinValue                         30409 / 30414
//   8     int64 AutoincMaxValue                         30410 / 30415
//   1     Boolean AutoincCycled                         30411 / 30416
//   var   DefaultValue: 1 base type, 1 null flag (0 = a value follows),
//         then int32 size and size bytes                (the value's codes)
//
// Index definition: head, then
//   1     Reserved (0)                                  10349 / 10344
//   1     Boolean Unique                                10350 / 10345
//   1     Boolean Primary                               10351 / 10346
//   4     int32 column count c                          10352 / 10347
//   4     int32 RootPageNo                              10353 / 10348
//   c columns, each:
//   1     field name length m                           10358 / 10354
//   m     field name characters                         10359 / 10355
//   1     Boolean Descending                            10360 / 10356
//   1     Boolean CaseInsensitive                       10361 / 10357
//   4     int32 MaxIndexedSize                          20168 / 20169
//
// NOT NULL (kind 3) and CHECK (kind 4) constraint: head, then
//                                            not null read / write   check read / write
//   4     int32 AuxId                              10249 / 10240      10230 / 10227
//   4     int32 TableId                            10250 / 10241      10231 / 10228
//   4     int32 TargetId                           10251 / 10242      10232 / 10229
//   1+k   AuxName: count byte k = length + 1,      10252,10253 /      10233,10234 /
//         then k bytes: length byte, characters    10243,10244        10221,10222
//   1+k   TableName, the same                      10254,10255 /      10235,10236 /
//                                                  10245,10246        10223,10224
//   1+k   TargetName, the same                     10256,10257 /      10237,10238 /
//                                                  10247,10248        10225,10226
//   var   CHECK only: MinValue, then MaxValue in the DefaultValue form
//
// UNIQUE (kind 2) and PRIMARY KEY (kind 0) constraint: head, then
//   4     int32 AuxId                                   30303 / 30313
//   4     int32 TableId                                 30304 / 30314
//   4     int32 TargetId                                30317 / 30318
//   4+k   AuxName: int32 k = length + 1, then k bytes:  30305,30306 / 30315,30316
//         length byte and characters
//   4+k   TableName, the same                           30307,30308 / 30317,30318
//   4+k   TargetName, the same                          30321,30322 / 30323,30324
//   4     int32 column count c                          30309 / 30319
//   c columns, each:
//   4     int32 FieldId                                 30310 / 30320
//   4     int32 k = name length + 1                     30311 / 30321
//   k     length byte and characters of FieldName       30312 / 30322
//
// Lists
//   field list:      int32 count (10159 / 10158), the definitions
//   index list:      int32 count of the non-temporary definitions
//                    (10159 / 10343), those definitions in list order
//   constraint list: int32 count (10159 / 10158), then per constraint its
//                    Kind byte (10220 / 10219) and the definition
//
// Reading never trusts a count or length: one that the rest of the stream
// cannot hold raises the stream's short-read message with that item's read
// code before anything is allocated.

#include <cstdint>
#include <string>

namespace vrd {

namespace rtl {
class TStream;
}

namespace meta {

// Bytes between the stream's position and its end.
int64_t Remaining(rtl::TStream& stream);

// The short-read failure for an item that claims `needed` bytes the stream
// does not have (or a count or length that cannot be).
[[noreturn]] void RaiseImpossible(rtl::TStream& stream, int32_t code, int64_t needed);

void WriteBytes(rtl::TStream& stream, const void* data, int32_t count, int32_t code);
void ReadBytes(rtl::TStream& stream, void* data, int32_t count, int32_t code);

void WriteU8(rtl::TStream& stream, uint8_t value, int32_t code);
void WriteBool(rtl::TStream& stream, bool value, int32_t code);
void WriteI32(rtl::TStream& stream, int32_t value, int32_t code);
void WriteI64(rtl::TStream& stream, int64_t value, int32_t code);
uint8_t ReadU8(rtl::TStream& stream, int32_t code);
bool ReadBool(rtl::TStream& stream, int32_t code);
int32_t ReadI32(rtl::TStream& stream, int32_t code);
int64_t ReadI64(rtl::TStream& stream, int32_t code);

// One length byte, then the characters.
void WriteShortString(rtl::TStream& stream, const std::string& text, int32_t lengthCode, int32_t textCode);
std::string ReadShortString(rtl::TStream& stream, int32_t lengthCode, int32_t textCode);

// A count k = length + 1 (one byte, or four with wideCount), then k bytes: the
// length byte and the characters.
void WriteCountedString(rtl::TStream& stream, const std::string& text, bool wideCount, int32_t countCode,
                        int32_t textCode);
std::string ReadCountedString(rtl::TStream& stream, bool wideCount, int32_t countCode, int32_t textCode);

}  // namespace meta
}  // namespace vrd
