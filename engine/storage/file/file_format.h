#pragma once
// The bytes of a disk database file: the single definition of where
// everything is. All integers are little-endian; offsets are in bytes.
//
// The file may begin with foreign data; H is the offset of the main
// header's first byte (TVRDDatabaseFile::FindHeader finds it). The blocks
// after the header are located through their size fields when a file is
// opened; a file written by this engine always has these values:
//
//   offset     size                     content
//   H          76                       main header
//   H + 76     280                      cipher block
//   H + 356    20                       lock block
//   H + 376    4                        int32 NextObjectID (last object id given)
//   H + 380    page count x page size   pages 0, 1, 2, ...
//
// Main header (76 bytes):
//
//   offset  size  field                     value written
//   0       16    signature                 "VERDANILDATABASE", no terminator
//   16      2     int16 header size         76
//   18      8     format version (double)   7.5 = 00 00 00 00 00 00 1E 40
//   26      2     uint16 page size          chosen at creation
//   28      2     uint16 pages per extent   chosen at creation
//   30      4     int32 total page count    0 at creation
//   34      4     int32 last used page      -1 at creation
//   38      4     int32 change counter      +1 after every completed commit
//   42      1     commit state              2 consistent, 1 commit being written
//   43      1     encrypted flag            0xFF with a password, else 0
//   44      32    reserved                  zero
//
// Cipher block (280 bytes):
//
//   offset  size  field
//   0       2     int16 block size, 280
//   2       1     page cipher id (0 in an unencrypted file)
//   3       1     reserved, 0
//   4       256   check bytes, enciphered with the password
//   260     4     uint32 CRC-32 of the plain check bytes
//   264     16    reserved, zero
//
// Lock block (20 bytes): int16 block size (20) and 18 zero bytes, never read
// for content: its bytes are targets of byte-range locks.
//
//   file byte                     lock
//   lock block + 3 (H + 359)      all-tables lock
//   lock block + 4 (H + 360)      database lock (header, maps, commits)
//   NextObjectID + 0 (H + 376)    object id lock
//
// Page header (40 bytes), then page size - 40 bytes of data:
//
//   offset  size  field
//   0       4     signature "VRDP"
//   4       4     int32 version: write counter; 0x7FFFFFFF marks a freed page
//   8       2     uint16 page type (PageType)
//   10      4     int32 next page of the page's internal file, or -1
//   14      4     uint32 CRC-32 of the plain data (enciphered pages only)
//   18      2     reserved, 0
//   20      1     page cipher id of the data (enciphered pages only)
//   21      1     reserved, 0
//   22      4     int32 owner object id, -1 when none
//   26      4     int32 reserved, -1
//   30      2     int16 reserved, 0
//   32      8     reserved, zero
//
// Free-space maps, with D = page size - 40, E = pages per extent:
//   P = 8 x D pages per PFS page, X = 4 x D extents per EAM page, Q = X x E.
//   PFS page k is page k x P: one bit per page (1 = used), LSB first.
//   EAM page k is page k x Q, or k x Q + 1 when k x Q is a multiple of P:
//   two bits per extent (3 = full, 1 = has free pages, 0 = nothing recorded).
//   Page 0 is the first PFS page, page 1 the first EAM page, page 2 the
//   start of the system directory. A new map page has data byte 0 = 1.
//
// Internal files: a chain of pages linked by the next-page field; the start
// page's data begins with a 10-byte header:
//
//   data offset  size  transacted file (4, 6, 8, 9)  direct file (5, 7)
//   0            1     10                            10
//   1            4     int32 stored size             int32 content size
//   5            4     int32 uncompressed size       0
//   9            1     compression algorithm         0
//
// Table list entry (272 bytes): name length (1), name (255), int32 object
// id (256), start pages of the metadata (260), most-updated (264) and locks
// (268) files. System directory entry (5 bytes): kind (1 = table list,
// 2 = sessions file), int32 start page.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace vrd::db_format {

static_assert(std::endian::native == std::endian::little, "the file format is read and written in place");

// --- Main header ------------------------------------------------------------
constexpr char kSignature[] = "VERDANILDATABASE";
constexpr int32_t kSignatureSize = 16;
constexpr int32_t kMainHeaderSize = 76;
constexpr double kFormatVersion = 7.5;
// Files of a format version below this are of the old format.
constexpr double kOldFormatBelow = 2.99;
constexpr uint8_t kCommitWriting = 1;
constexpr uint8_t kCommitConsistent = 2;
constexpr uint8_t kEncryptedFlag = 0xFF;

namespace header {
constexpr int32_t kSignature = 0;
constexpr int32_t kHeaderSize = 16;
constexpr int32_t kFormatVersion = 18;
constexpr int32_t kPageSize = 26;
constexpr int32_t kPagesPerExtent = 28;
constexpr int32_t kTotalPageCount = 30;
constexpr int32_t kLastUsedPage = 34;
constexpr int32_t kChangeCounter = 38;
constexpr int32_t kCommitState = 42;
constexpr int32_t kEncrypted = 43;
constexpr int32_t kReserved = 44;
constexpr int32_t kReservedSize = 32;
}  // namespace header

// --- Blocks after the header ---------------------------------------------------
constexpr int32_t kCipherBlockSize = 280;
constexpr int32_t kCheckDataSize = 256;
namespace cipher_block {
constexpr int32_t kBlockSize = 0;
constexpr int32_t kCipherId = 2;
constexpr int32_t kCheckData = 4;
constexpr int32_t kCrc = 260;
}  // namespace cipher_block

constexpr int32_t kLockBlockSize = 20;
constexpr int32_t kAllTablesLockInBlock = 3;
constexpr int32_t kDatabaseLockInBlock = 4;
constexpr int32_t kNextObjectIdSize = 4;

// The offsets relative to H in a file this engine writes.
constexpr int64_t kCipherBlockOffset = kMainHeaderSize;                       // 76
constexpr int64_t kLockBlockOffset = kCipherBlockOffset + kCipherBlockSize;   // 356
constexpr int64_t kNextObjectIdOffset = kLockBlockOffset + kLockBlockSize;    // 376
constexpr int64_t kPagesOffset = kNextObjectIdOffset + kNextObjectIdSize;     // 380

// --- Pages -----------------------------------------------------------------------
constexpr int32_t kPageHeaderSize = 40;
constexpr char kPageSignature[] = "VRDP";
namespace page {
constexpr int32_t kSignature = 0;
constexpr int32_t kVersion = 4;
constexpr int32_t kType = 8;
constexpr int32_t kNextPage = 10;
constexpr int32_t kCrc = 14;
constexpr int32_t kCipherId = 20;
constexpr int32_t kOwner = 22;
}  // namespace page
// The version of a freed page (and of a page whose read failed).
constexpr int32_t kFreedPageVersion = 0x7FFFFFFF;
// Written versions stay from 0 to 0x7FFFFFFC: reaching this one wraps to 0.
constexpr int32_t kVersionWrapsAt = 0x7FFFFFFD;
// A new page's version is random from 0 up to (not including) this.
constexpr int32_t kNewPageVersionLimit = 1073741823;

enum PageType : uint16_t {
    kUnknownPage = 0,
    kEmptyPage = 1,
    kEamPage = 2,
    kPfsPage = 3,
    kFileSystemDirectoryPage = 4,
    kActiveSessionListPage = 5,
    kTableListPage = 6,
    kTableLocksPage = 7,
    kTableMetaDataPage = 8,
    kTableMostUpdatedPage = 9,
    kTableRecordPage = 10,
    kTableBlobPage = 11,
    kTableIndexPage = 12,
};
constexpr int32_t kLastPageType = kTableIndexPage;

// The name of a page type ("PFS Page"); a code above 12 raises "Unknown Page
// Type: (%d)" (30382).
std::string GetPageTypeName(int32_t pageType);

// --- Free-space maps -------------------------------------------------------------
constexpr int32_t kPfsPagesPerDataByte = 8;  // P = 8 x data size
constexpr int32_t kEamExtentsPerDataByte = 4;  // X = 4 x data size
constexpr uint8_t kExtentFull = 3;
constexpr uint8_t kExtentHasFree = 1;
constexpr uint8_t kExtentUnknown = 0;
constexpr int32_t kFirstPfsPage = 0;
constexpr int32_t kFirstEamPage = 1;
constexpr int32_t kSystemDirectoryStartPage = 2;

// --- Internal files ----------------------------------------------------------------
constexpr int32_t kInternalFileHeaderSize = 10;
constexpr int32_t kSystemDirectoryEntrySize = 5;
constexpr uint8_t kDirectoryTableList = 1;
constexpr uint8_t kDirectorySessions = 2;
constexpr int32_t kTableListEntrySize = 272;

// --- Little-endian access ------------------------------------------------------------
template <typename T>
inline T Get(const void* base, int64_t offset) {
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(base) + offset, sizeof v);
    return v;
}
template <typename T>
inline void Put(void* base, int64_t offset, T v) {
    std::memcpy(static_cast<unsigned char*>(base) + offset, &v, sizeof v);
}

}  // namespace vrd::db_format
