#pragma once
// Reading a database file from outside, read-only, without a cursor: the
// table list as it is stored, and a check of the whole file.
//
// The check reads every structure the file holds and reports, one line per
// problem (fields separated by a tab):
//
//   recoverable                   a commit did not finish, and the journal
//                                 beside the file undoes it: the next open
//                                 that may write does (nothing else is
//                                 checked, and nothing else is reported)
//   needs_repair                  a commit did not finish (or the file is
//                                 of an older format), and nothing undoes it
//   crc PAGENO                    an enciphered page that a structure
//                                 reaches fails its CRC
//   map PAGENO                    a page in use is marked free (or a map
//                                 page is)
//   table NAME unreadable CODE    the table's files or definitions cannot
//                                 be read (CODE: the engine's native error)
//   system CODE                   the system directory, sessions file or
//                                 table list cannot be read
//   table NAME count STORED FOUND the record page index does not add up to
//                                 the stored record count
//   table NAME records STORED WALKED
//                                 a walk over the records does not meet
//                                 the stored count
//   table NAME page PAGENO        the record or BLOB page index names a
//                                 page that is not one of the table's
//                                 record pages (or not a BLOB page)
//   table NAME index INDEXNAME    the index's tree is damaged, or its keys
//                                 disagree with the records
//   table NAME blob PAGE:ID       a BLOB reference that names no value, or
//                                 a value one of whose pages cannot be read
//
// Pages marked used that no structure reaches are leaks: counted, not
// damage, whatever they hold (a torn or unwritten page of a transaction
// that died included), and not read.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/cipher/page_cipher.h"

namespace vrd {

struct TVRDTableListRow {
    int32_t ObjectId = -1;
    int32_t MetadataStart = -1;
    int32_t MostUpdatedStart = -1;
    int32_t LocksStart = -1;
    std::string Name;
};

struct TVRDDatabaseCheck {
    std::vector<std::string> Problems;
    int64_t Leaked = 0;
    bool Sound() const { return Problems.empty(); }
};

// Every entry of the table list, in list order.
std::vector<TVRDTableListRow> ReadTableList(const std::string& fileName, const TVRDPassword& password);

TVRDDatabaseCheck CheckDatabaseFile(const std::string& fileName, const TVRDPassword& password);

}  // namespace vrd
