#include "engine/storage/file/disk_page_manager.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <random>

#include "engine/core/blob/compression.h"
#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/storage/cipher/cipher_util.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/file/page_crc.h"
#include "engine/storage/file/rollback_journal.h"
#include "platform/rtl/random.h"

namespace vrd {
namespace {

namespace hdr = db_format::header;
namespace cb = db_format::cipher_block;
using db_format::Get;
using db_format::Put;

// The commit's salt: the first four of the main header's reserved bytes
// (zero in a file no commit of this engine wrote), a number each commit
// draws anew and writes with its marked header, its consistent header and
// the copy of the header its journal keeps. A journal counts for a marked
// header only when the two salts agree: the journal of another commit of
// the file (one that a power loss or a copy brought back) or of a copy of
// the file made at the same change counter never does.
constexpr size_t kCommitSaltAt = 0;

uint32_t CommitSalt(const TVRDDatabaseHeader& header) { return Get<uint32_t>(header.Reserved, kCommitSaltAt); }

// Never 0, the salt of a header no commit of this engine marked. A random
// source costs a system call: each thread seeds its sequence (SplitMix64)
// once.
uint32_t NewCommitSalt() {
    thread_local uint64_t sequence = (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
    for (;;) {
        uint64_t z = (sequence += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        const auto salt = uint32_t((z ^ (z >> 31)) >> 32);
        if (salt != 0) return salt;
    }
}

}  // namespace

// --- Header and cipher block bytes ------------------------------------------------

void TVRDDatabaseHeader::Encode(unsigned char* b) const {
    std::memcpy(b + hdr::kSignature, Signature, db_format::kSignatureSize);
    Put(b, hdr::kHeaderSize, HeaderSize);
    Put(b, hdr::kFormatVersion, FormatVersion);
    Put(b, hdr::kPageSize, PageSize);
    Put(b, hdr::kPagesPerExtent, PagesPerExtent);
    Put(b, hdr::kTotalPageCount, TotalPageCount);
    Put(b, hdr::kLastUsedPage, LastUsedPage);
    Put(b, hdr::kChangeCounter, ChangeCounter);
    b[hdr::kCommitState] = CommitState;
    b[hdr::kEncrypted] = Encrypted;
    std::memcpy(b + hdr::kReserved, Reserved, sizeof Reserved);
}

void TVRDDatabaseHeader::Decode(const unsigned char* b) {
    std::memcpy(Signature, b + hdr::kSignature, db_format::kSignatureSize);
    HeaderSize = Get<int16_t>(b, hdr::kHeaderSize);
    FormatVersion = Get<double>(b, hdr::kFormatVersion);
    PageSize = Get<uint16_t>(b, hdr::kPageSize);
    PagesPerExtent = Get<uint16_t>(b, hdr::kPagesPerExtent);
    TotalPageCount = Get<int32_t>(b, hdr::kTotalPageCount);
    LastUsedPage = Get<int32_t>(b, hdr::kLastUsedPage);
    ChangeCounter = Get<int32_t>(b, hdr::kChangeCounter);
    CommitState = b[hdr::kCommitState];
    Encrypted = b[hdr::kEncrypted];
    std::memcpy(Reserved, b + hdr::kReserved, sizeof Reserved);
}

void TVRDCipherBlock::Encode(unsigned char* b) const {
    std::memset(b, 0, db_format::kCipherBlockSize);
    Put(b, cb::kBlockSize, BlockSize);
    b[cb::kCipherId] = CipherId;
    b[cb::kCipherId + 1] = Reserved1;
    std::memcpy(b + cb::kCheckData, CheckData, sizeof CheckData);
    Put(b, cb::kCrc, Crc);
    std::memcpy(b + cb::kCrc + 4, Reserved2, sizeof Reserved2);
}

void TVRDCipherBlock::Decode(const unsigned char* b) {
    BlockSize = Get<int16_t>(b, cb::kBlockSize);
    CipherId = b[cb::kCipherId];
    Reserved1 = b[cb::kCipherId + 1];
    std::memcpy(CheckData, b + cb::kCheckData, sizeof CheckData);
    Crc = Get<uint32_t>(b, cb::kCrc);
    std::memcpy(Reserved2, b + cb::kCrc + 4, sizeof Reserved2);
}

// --- Life cycle ---------------------------------------------------------------------

TVRDDiskPageManager::TVRDDiskPageManager() : file_(std::make_unique<TVRDDatabaseFile>()) {
    SetDefaultHeader();
    SetEarlyWriteLimit(kEarlyWriteLimit);
}

TVRDDiskPageManager::~TVRDDiskPageManager() {
    try {
        CloseDatabaseFile();
    } catch (...) {
    }
}

void TVRDDiskPageManager::SetDefaultHeader() {
    header_ = TVRDDatabaseHeader{};
    std::memcpy(header_.Signature, db_format::kSignature, db_format::kSignatureSize);
    header_.HeaderSize = db_format::kMainHeaderSize;
    header_.FormatVersion = db_format::kFormatVersion;
    header_.TotalPageCount = 0;
    header_.LastUsedPage = -1;
    header_.ChangeCounter = 0;
    header_.CommitState = db_format::kCommitConsistent;
    header_.Encrypted = 0;
    cipherBlock_ = TVRDCipherBlock{};
    cipherBlock_.BlockSize = db_format::kCipherBlockSize;
    lockBlockSize_ = db_format::kLockBlockSize;
    databaseLockDepth_ = 0;
    headerOffset_ = 0;
    cipherBlockOffset_ = db_format::kCipherBlockOffset;
    lockBlockOffset_ = db_format::kLockBlockOffset;
    nextObjectIdOffset_ = db_format::kNextObjectIdOffset;
    pagesOffset_ = db_format::kPagesOffset;
}

void TVRDDiskPageManager::CreateDatabaseFile(const std::string& fileName, const TVRDPassword& password,
                                             uint16_t pagesPerExtent, int32_t pageSize) {
    if (file_->IsOpen()) throw EVRDException(10461, "Error - database file %s is in use.", {file_->FileName()});
    bool encrypted = !password.Password.empty();
    // An id without a cipher would leave an "encrypted" file in the clear.
    if (pageSize <= db_format::kPageHeaderSize || pageSize > UINT16_MAX || pagesPerExtent == 0 ||
        (encrypted && password.CipherId >= kPageCipherCount))
        throw EVRDException(20237, "Invalid database format");
    SetDefaultHeader();
    SetPageSizes(static_cast<uint16_t>(pageSize), db_format::kPageHeaderSize);
    password_ = password;
    pageCipher_.reset();
    file_->CreateFile(fileName);
    header_.Encrypted = encrypted ? db_format::kEncryptedFlag : 0;
    header_.PageSize = static_cast<uint16_t>(pageSize);
    header_.PagesPerExtent = pagesPerExtent;
    if (encrypted) {
        cipherBlock_.CipherId = password.CipherId;
        // The check bytes come from the system's random source: the
        // platform's seedable generator would make them guessable.
        std::random_device source;
        std::uniform_int_distribution<int> byte(0, 254);
        for (auto& b : cipherBlock_.CheckData) b = static_cast<uint8_t>(byte(source));
        cipherBlock_.Crc = CalculateCRC32(0, cipherBlock_.CheckData, sizeof cipherBlock_.CheckData);
        EncryptPageData(cipherBlock_.CipherId, cipherBlock_.CheckData, sizeof cipherBlock_.CheckData,
                        password_.Password);
    }
    WriteHeader(true);
    WriteCipherBlock();
    WriteLockBlock();
    InitNextObjectID();
    freeSpace_ = std::make_unique<TVRDDatabaseFreeSpaceManager>(*this);
}

void TVRDDiskPageManager::OpenDatabaseFile(const std::string& fileName, const TVRDPassword& password,
                                           bool& multiUser, bool exclusive, bool& needsRepair, bool& readOnly) {
    if (file_->IsOpen()) throw EVRDException(10462, "Error - database file %s is in use.", {file_->FileName()});
    SetDefaultHeader();
    password_ = password;
    pageCipher_.reset();
    if (!readOnly) {
        bool attribute = false;
        files::OsError ignored;
        if (files::CurrentFileSystem().IsReadOnly(fileName, &attribute, &ignored))
            readOnly = IsFileReadOnly(fileName, multiUser);
    }
    SetMultiUser(multiUser);
    exclusive_ = exclusive;
    inspecting_ = false;
    uint8_t access = TVRDDatabaseFile::kAccessReadWrite;
    uint8_t share = TVRDDatabaseFile::kShareReadWrite;
    if (readOnly) {
        access = TVRDDatabaseFile::kAccessRead;
    } else if (exclusive) {
        share = TVRDDatabaseFile::kShareNone;
        SetMultiUser(false);
    }
    multiUser = IsMultiUser();
    file_->OpenFile(fileName, access, share);
    if (TransientFileHandles) file_->CloseFile();
    needsRepair = ReadFileLayout(true, true);
}

void TVRDDiskPageManager::OpenForInspection(const std::string& fileName, const TVRDPassword& password,
                                            bool lockHeader, bool& needsRepair) {
    if (file_->IsOpen()) throw EVRDException(10462, "Error - database file %s is in use.", {file_->FileName()});
    SetDefaultHeader();
    password_ = password;
    pageCipher_.reset();
    SetMultiUser(false);
    exclusive_ = false;
    inspecting_ = true;
    file_->OpenFile(fileName, TVRDDatabaseFile::kAccessRead, TVRDDatabaseFile::kShareReadWrite);
    if (TransientFileHandles) file_->CloseFile();
    needsRepair = ReadFileLayout(!password.Password.empty(), lockHeader);
}

bool TVRDDiskPageManager::ReadFileLayout(bool checkPassword, bool lockHeader) {
    bool needsRepair = false;
    BeginFileAccess();
    try {
        headerOffset_ = 0;
        int64_t fileSize = 0;
        if (lockHeader && !RetryLock([&] { return LockDatabase(); }))
            throw EVRDException(20230, "Database is locked");
        try {
            int64_t found = 0;
            headerOffset_ = file_->FindHeader(found) ? found : 0;
            ReadHeader();
            // Read under the lock: a cut in another process writes the
            // header before it shortens the file.
            fileSize = file_->GetSize();
            needsRepair = header_.CommitState != db_format::kCommitConsistent ||
                          header_.FormatVersion < db_format::kOldFormatBelow;
        } catch (...) {
            if (lockHeader) UnlockDatabase();
            throw;
        }
        if (lockHeader) UnlockDatabase();

        if (std::memcmp(header_.Signature, db_format::kSignature, db_format::kSignatureSize) != 0)
            throw EVRDException(10470, "Invalid file format. Found signature: '%s', expected: '%s'",
                                {PrintableBytes(std::string_view(header_.Signature, db_format::kSignatureSize)),
                                 std::string(db_format::kSignature)});
        // Sizes from the file are checked before they place anything.
        if (header_.PageSize <= db_format::kPageHeaderSize || header_.HeaderSize < db_format::kMainHeaderSize)
            throw EVRDException(20237, "Invalid database format");
        SetPageSizes(header_.PageSize, db_format::kPageHeaderSize);
        cipherBlockOffset_ = headerOffset_ + header_.HeaderSize;
        lockBlockOffset_ = cipherBlockOffset_ + db_format::kCipherBlockSize;
        ReadCipherBlock();
        if (header_.Encrypted != 0) {
            // An id without a cipher would read every page as plain.
            if (cipherBlock_.CipherId >= kPageCipherCount) throw EVRDException(20237, "Invalid database format");
            password_.CipherId = cipherBlock_.CipherId;
            if (checkPassword) {
                uint8_t check[db_format::kCheckDataSize];
                std::memcpy(check, cipherBlock_.CheckData, sizeof check);
                DecryptPageData(password_.CipherId, check, sizeof check, password_.Password);
                if (CalculateCRC32(0, check, sizeof check) != cipherBlock_.Crc)
                    throw EVRDException(30445, "Cannot open database - incorrect password");
            }
        }
        if (cipherBlock_.BlockSize != db_format::kCipherBlockSize) throw EVRDException(20237, "Invalid database format");
        ReadLockBlockSize();
        if (lockBlockSize_ <= db_format::kDatabaseLockInBlock) throw EVRDException(20237, "Invalid database format");
        nextObjectIdOffset_ = lockBlockOffset_ + lockBlockSize_;
        pagesOffset_ = nextObjectIdOffset_ + db_format::kNextObjectIdSize;
        CheckPageCount(fileSize);
        freeSpace_ = std::make_unique<TVRDDatabaseFreeSpaceManager>(*this);
    } catch (...) {
        EndFileAccess();
        throw;
    }
    EndFileAccess();
    return needsRepair;
}

void TVRDDiskPageManager::CheckPageCount(int64_t fileSize) {
    // The header may count pages the file lacks: a power loss can keep the
    // header of a growth whose new size never reached the disk, and a file
    // cut short reads as zeros past its end. Such a shortfall stays within
    // what the pages present can have grown by; a count far beyond it is
    // damage, and trusting it would send every walk over the pages (a
    // check, a repair) through pages that were never there.
    const int64_t inFile = fileSize > pagesOffset_ ? (fileSize - pagesOffset_) / GetPageSize() : 0;
    const int64_t most = 2 * inFile + kPageCountSlack;
    if (header_.TotalPageCount < 0 || header_.TotalPageCount > most || header_.LastUsedPage < -1 ||
        header_.LastUsedPage >= header_.TotalPageCount)
        throw EVRDException(kErrPageCountBeyondFile, {header_.TotalPageCount, header_.LastUsedPage, inFile});
}

bool TVRDDiskPageManager::IsFileReadOnly(const std::string& fileName, bool& multiUser) {
    auto& fs = files::CurrentFileSystem();
    files::OsError error;
    bool attribute = false;
    if (fs.IsReadOnly(fileName, &attribute, &error) && attribute) {
        multiUser = false;
        return true;
    }
    auto handle = fs.Open(fileName, files::Access::ReadWrite, multiUser ? files::Share::ReadWrite : files::Share::Write,
                          files::Disposition::OpenExisting, &error);
    if (!handle) return true;
    // Some file systems refuse writes only when one is made: the first
    // byte is written back as it is.
    unsigned char byte = 0;
    bool readOnly = handle->ReadAt(0, &byte, 1) == 1 && handle->WriteAt(0, &byte, 1) != 1;
    handle->Close();
    return readOnly;
}

void TVRDDiskPageManager::CloseDatabaseFile() {
    if (file_->IsOpen() && freeSpace_) GiveBackReserve();
    if (file_->IsOpen()) {
        try {
            file_->CloseFile();
        } catch (const EVRDException&) {
            // The handle is gone either way; the file counts as closed.
        }
    }
    freeSpace_.reset();
    journal_.reset();
    databaseLockDepth_ = 0;
    committing_ = false;
    pageCipher_.reset();
    // The password leaves no copy in memory once the file is closed.
    if (!password_.Password.empty()) SecureZero(password_.Password.data(), password_.Password.size());
    password_.Password.clear();
}

void TVRDDiskPageManager::BeginFileAccess() {
    if (TransientFileHandles) file_->AcquireHandle();
}

void TVRDDiskPageManager::EndFileAccess() {
    if (TransientFileHandles) file_->ReleaseHandle();
}

// --- Header and blocks ------------------------------------------------------------

void TVRDDiskPageManager::CheckFileOpen(int32_t code) const {
    if (!file_->IsOpen()) throw EVRDException(code, "Error - database file is not opened.");
}

void TVRDDiskPageManager::ReadHeader() {
    CheckFileOpen(10459);
    // A read that fails leaves the header held as it was: the maps write
    // it back after their work, and a zeroed one would take the file's
    // signature with it.
    unsigned char bytes[db_format::kMainHeaderSize] = {};
    file_->ReadBuffer(bytes, 10464, headerOffset_, sizeof bytes);
    header_.Decode(bytes);
    // Under the lock no other committer is alive: a commit marked as being
    // written is one that died, undone here when its journal allows.
    if (header_.CommitState == db_format::kCommitWriting && databaseLockDepth_ > 0 && !committing_ &&
        CanRollBack())
        RollBackFromJournal(true);
}

void TVRDDiskPageManager::SettleUnfinishedCommit() {
    // This process's own commit, or a caller under the lock, has the header
    // in hand already.
    if (TransientFileHandles || inspecting_ || !file_->IsOpen() || databaseLockDepth_ > 0) return;
    unsigned char state = db_format::kCommitConsistent;
    if (!file_->ReadBufferNoRaise(&state, headerOffset_ + hdr::kCommitState, 1) ||
        state == db_format::kCommitConsistent)
        return;
    if (!RetryLock([&] { return LockDatabase(); })) throw EVRDException(20230, "Database is locked");
    try {
        ReadHeader();
    } catch (...) {
        UnlockDatabase();
        throw;
    }
    UnlockDatabase();
    // Without byte-range locks a mark may be a live committer's.
    if (header_.CommitState != db_format::kCommitConsistent && (exclusive_ || !file_->LockingUnavailable()))
        throw EVRDException(kErrInterruptedCommit);
}

bool TVRDDiskPageManager::JournalUndoesMark() {
    if (header_.CommitState != db_format::kCommitWriting) return false;
    TVRDRollbackJournal::Contents contents;
    return Journal().Read(contents, nullptr) && JournalBelongsHere(contents);
}

void TVRDDiskPageManager::WriteHeader(bool checkExternalChange) {
    CheckFileOpen(10460);
    if (TransientFileHandles) {
        unsigned char stored[db_format::kMainHeaderSize] = {};
        file_->ReadBuffer(stored, 20195, headerOffset_, sizeof stored);
        TVRDDatabaseHeader onDisk;
        onDisk.Decode(stored);
        if (onDisk.ChangeCounter != header_.ChangeCounter && onDisk.CommitState == db_format::kCommitWriting &&
            checkExternalChange)
            throw EVRDException(20196, "Cannot write changes. Database file was modified by external application");
    }
    unsigned char bytes[db_format::kMainHeaderSize];
    header_.Encode(bytes);
    file_->WriteBuffer(bytes, 10462, headerOffset_, sizeof bytes);
}

void TVRDDiskPageManager::ReadCipherBlock() {
    CheckFileOpen(30436);
    unsigned char bytes[db_format::kCipherBlockSize] = {};
    file_->ReadBuffer(bytes, 30439, cipherBlockOffset_, sizeof bytes);
    cipherBlock_.Decode(bytes);
}

void TVRDDiskPageManager::WriteCipherBlock() {
    CheckFileOpen(30437);
    unsigned char bytes[db_format::kCipherBlockSize];
    cipherBlock_.Encode(bytes);
    file_->WriteBuffer(bytes, 30438, cipherBlockOffset_, sizeof bytes);
}

void TVRDDiskPageManager::ReadLockBlockSize() {
    CheckFileOpen(30441);
    unsigned char bytes[2] = {};
    file_->ReadBuffer(bytes, 30442, lockBlockOffset_, sizeof bytes);
    lockBlockSize_ = Get<int16_t>(bytes, 0);
}

void TVRDDiskPageManager::WriteLockBlock() {
    CheckFileOpen(30443);
    unsigned char bytes[db_format::kLockBlockSize] = {};
    Put(bytes, 0, lockBlockSize_);
    file_->WriteBuffer(bytes, 30444, lockBlockOffset_, sizeof bytes);
}

// --- Pages ---------------------------------------------------------------------------

int64_t TVRDDiskPageManager::GetPageOffset(int32_t pageNo) const {
    if (pageNo < 0) throw EVRDException(10471, "Invalid PageNo = %d", {pageNo});
    return pagesOffset_ + int64_t(pageNo) * GetPageSize();
}

void TVRDDiskPageManager::ReadFromPage(void* buffer, int32_t pageNo, int32_t count, int32_t offset) {
    if (offset < 0 || count < 0 || int64_t(offset) + count > GetPageSize())
        throw EVRDException(10476, "Error - invalid page offset = %d, page size = %d",
                            {int64_t(offset) + count, GetPageSize()});
    // Bytes past the end of the file read as zeros, not as what the buffer
    // held before.
    std::memset(buffer, 0, static_cast<size_t>(count));
    file_->ReadBuffer(buffer, 10474, GetPageOffset(pageNo) + offset, count);
}

void TVRDDiskPageManager::WriteToPage(const void* buffer, int32_t pageNo, int32_t count, int32_t offset) {
    if (offset < 0 || count < 0 || int64_t(offset) + count > GetPageSize())
        throw EVRDException(10477, "Error - invalid page offset = %d, page size = %d",
                            {int64_t(offset) + count, GetPageSize()});
    file_->WriteBuffer(buffer, 10475, GetPageOffset(pageNo) + offset, count);
}

int32_t TVRDDiskPageManager::ReadPageVersion(int32_t pageNo) {
    unsigned char bytes[4];
    Put(bytes, 0, db_format::kFreedPageVersion);
    // A failed read (or one past the end) reads as a freed page.
    if (!file_->ReadBufferNoRaise(bytes, GetPageOffset(pageNo) + db_format::page::kVersion, 4))
        return db_format::kFreedPageVersion;
    return Get<int32_t>(bytes, 0);
}

bool TVRDDiskPageManager::IsPageFreeOnDisk(int32_t pageNo) {
    // Bytes past the end of the file read as zeros: a page never written.
    unsigned char bytes[db_format::kPageHeaderSize] = {};
    file_->ReadBuffer(bytes, 10474, GetPageOffset(pageNo), sizeof bytes);
    if (Get<int32_t>(bytes, db_format::page::kVersion) == db_format::kFreedPageVersion) return true;
    return std::all_of(std::begin(bytes), std::end(bytes), [](unsigned char b) { return b == 0; });
}

void TVRDDiskPageManager::WritePageVersion(int32_t pageNo, int32_t version) {
    unsigned char bytes[4];
    Put(bytes, 0, version);
    file_->WriteBuffer(bytes, 10475, GetPageOffset(pageNo) + db_format::page::kVersion, 4);
}

bool TVRDDiskPageManager::ReadMapPage(TVRDMapPage& page) {
    page.Buffer.assign(static_cast<size_t>(GetPageSize()), 0);
    page.Modified = false;
    page.FullBytes = 0;
    if (!file_->ReadBufferNoRaise(page.Buffer.data(), GetPageOffset(page.PageNo), GetPageSize())) {
        Put(page.Buffer.data(), db_format::page::kVersion, db_format::kFreedPageVersion);
        return false;
    }
    return true;
}

void TVRDDiskPageManager::NewMapPage(TVRDMapPage& page, int32_t pageNo, uint16_t pageType) {
    page.PageNo = pageNo;
    page.Buffer.assign(static_cast<size_t>(GetPageSize()), 0);
    page.FullBytes = 0;
    unsigned char* b = page.Buffer.data();
    std::memcpy(b + db_format::page::kSignature, db_format::kPageSignature, 4);
    Put<int32_t>(b, db_format::page::kVersion, 0);
    Put<uint16_t>(b, db_format::page::kType, pageType);
    Put<int32_t>(b, db_format::page::kNextPage, -1);
    Put<int32_t>(b, db_format::page::kOwner, -1);
    Put<int32_t>(b, db_format::page::kOwner + 4, -1);
    page.Modified = true;
}

void TVRDDiskPageManager::WriteMapPage(TVRDMapPage& page) {
    unsigned char* b = page.Buffer.data();
    Put(b, db_format::page::kVersion, NextPageVersion(Get<int32_t>(b, db_format::page::kVersion)));
    file_->WriteBuffer(b, 10469, GetPageOffset(page.PageNo), GetPageSize());
    page.Modified = false;
}

int32_t TVRDDiskPageManager::NextPageVersion(int32_t version) {
    // A freed page (0x7FFFFFFF) written again must not overflow.
    int64_t next = int64_t(version) + 1;
    return next >= db_format::kVersionWrapsAt || next < 0 ? 0 : int32_t(next);
}

// --- Locks ------------------------------------------------------------------------------

bool TVRDDiskPageManager::RetryOperation(int32_t tries, int32_t milliseconds, const std::function<bool()>& operation) {
    for (int32_t i = 0; i < tries; ++i) {
        if (operation()) return true;
        if (milliseconds > 0) ::usleep(useconds_t(milliseconds) * 1000);
    }
    return false;
}

bool TVRDDiskPageManager::RetryLock(const std::function<bool()>& operation) {
    return RetryOperation(lockRetryCount_, lockRetryDelayMs_, operation);
}

bool TVRDDiskPageManager::LockDatabase() {
    if (databaseLockDepth_ == 0) {
        // Every commit and every change of the file's maps passes here: a
        // file deleted or replaced under this process takes no more writes
        // that would vanish with it.
        if (!file_->StillAtItsPath()) throw EVRDException(kErrDatabaseFileGone, {file_->FileName()});
        if (!file_->LockByte(1, lockBlockOffset_ + db_format::kDatabaseLockInBlock)) return false;
    }
    ++databaseLockDepth_;
    return true;
}

bool TVRDDiskPageManager::UnlockDatabase() {
    // An unlock without a lock must not drive the depth below zero, which
    // would make the next lock skip taking the byte.
    if (databaseLockDepth_ <= 0) return false;
    if (--databaseLockDepth_ > 0) return true;
    return file_->UnlockByte(1, lockBlockOffset_ + db_format::kDatabaseLockInBlock);
}

bool TVRDDiskPageManager::LockAllTables() {
    return file_->LockByte(1, lockBlockOffset_ + db_format::kAllTablesLockInBlock);
}

bool TVRDDiskPageManager::UnlockAllTables() {
    return file_->UnlockByte(1, lockBlockOffset_ + db_format::kAllTablesLockInBlock);
}

bool TVRDDiskPageManager::IsAllTablesLockedByOther() {
    return file_->IsByteLocked(lockBlockOffset_ + db_format::kAllTablesLockInBlock);
}

bool TVRDDiskPageManager::ReadStoredChangeCounter(int32_t& counter) {
    if (TransientFileHandles || file_ == nullptr || !file_->IsOpen()) return false;
    unsigned char bytes[hdr::kCommitState + 1 - hdr::kChangeCounter] = {};
    int64_t read = 0;
    if (!file_->ReadBufferNoRaise(bytes, headerOffset_ + hdr::kChangeCounter, sizeof bytes, &read) ||
        read != static_cast<int64_t>(sizeof bytes))
        return false;
    if (bytes[hdr::kCommitState - hdr::kChangeCounter] != db_format::kCommitConsistent) return false;
    counter = Get<int32_t>(bytes, 0);
    return true;
}

bool TVRDDiskPageManager::LockNextObjectID() { return file_->LockByte(1, nextObjectIdOffset_); }

bool TVRDDiskPageManager::UnlockNextObjectID() { return file_->UnlockByte(1, nextObjectIdOffset_); }

bool TVRDDiskPageManager::LockPageByte(int32_t pageNo, int32_t offset) {
    return file_->LockByte(1, GetPageOffset(pageNo) + offset);
}

bool TVRDDiskPageManager::UnlockPageByte(int32_t pageNo, int32_t offset) {
    return file_->UnlockByte(1, GetPageOffset(pageNo) + offset);
}

bool TVRDDiskPageManager::IsPageByteLocked(int32_t pageNo, int32_t offset) {
    return file_->IsByteLocked(GetPageOffset(pageNo) + offset);
}

bool TVRDDiskPageManager::IsPageRegionLocked(int32_t pageNo, int32_t offset, int32_t count) {
    return file_->IsRegionLocked(count, GetPageOffset(pageNo) + offset);
}

// --- Object ids ----------------------------------------------------------------------------

int32_t TVRDDiskPageManager::GetNextObjectID() {
    CheckFileOpen(30399);
    if (!RetryLock([&] { return LockNextObjectID(); }))
        throw EVRDException(30401, "Cannot get NextObjectID. File area is Locked.");
    int32_t result;
    try {
        unsigned char bytes[4] = {};
        file_->ReadBuffer(bytes, 30400, nextObjectIdOffset_, 4);
        result = Get<int32_t>(bytes, 0) + 1;
        if (file_->AccessMode() == TVRDDatabaseFile::kAccessReadWrite) {
            Put(bytes, 0, result);
            file_->WriteBuffer(bytes, 30404, nextObjectIdOffset_, 4);
        } else {
            // A reader cannot advance the counter: a random distance keeps
            // its ids apart from other readers'.
            result += rtl::Random(10000);
        }
    } catch (...) {
        UnlockNextObjectID();
        throw;
    }
    UnlockNextObjectID();
    return result;
}

int32_t TVRDDiskPageManager::ReadStoredNextObjectID() {
    CheckFileOpen(30399);
    if (!RetryLock([&] { return LockNextObjectID(); }))
        throw EVRDException(30401, "Cannot get NextObjectID. File area is Locked.");
    unsigned char bytes[4] = {};
    try {
        file_->ReadBuffer(bytes, 30400, nextObjectIdOffset_, 4);
    } catch (...) {
        UnlockNextObjectID();
        throw;
    }
    UnlockNextObjectID();
    return Get<int32_t>(bytes, 0);
}

void TVRDDiskPageManager::InitNextObjectID() {
    if (!RetryLock([&] { return LockNextObjectID(); })) return;
    try {
        if (file_->AccessMode() == TVRDDatabaseFile::kAccessReadWrite) {
            unsigned char zero[4] = {};
            file_->WriteBuffer(zero, 30406, nextObjectIdOffset_, 4);
        }
    } catch (...) {
        UnlockNextObjectID();
        throw;
    }
    UnlockNextObjectID();
}

// --- Page count -------------------------------------------------------------------------------

void TVRDDiskPageManager::AddPages(int32_t n) {
    if (n < 1) return;
    // The new pages get their disk space now, so that a full disk fails the
    // growth rather than a page write in the middle of a commit. The file
    // ends where the counted pages end: a tail left by a growth that failed
    // is taken over, not grown past.
    file_->Allocate(pagesOffset_ + (int64_t(header_.TotalPageCount) + n) * GetPageSize());
    header_.TotalPageCount += n;
}

void TVRDDiskPageManager::RemovePages(int32_t n) {
    if (n < 1 || header_.TotalPageCount - n < 0) return;
    // The header is written before the file is cut: a header counting pages
    // the file no longer has would send the next reader past its end, while
    // a file longer than its header says is harmless.
    header_.TotalPageCount -= n;
    try {
        WriteHeader(true);
    } catch (...) {
        header_.TotalPageCount += n;
        throw;
    }
    file_->SetSize(file_->GetSize() - int64_t(n) * GetPageSize());
}

void TVRDDiskPageManager::TruncateFile() {
    int32_t n = header_.TotalPageCount - 1 - header_.LastUsedPage;
    if (n > 0) RemovePages(n);
}

int32_t TVRDDiskPageManager::GetTotalPageCount() {
    // Waits as every other taker of the lock does: a reader of a large
    // value must not fail because another process is committing.
    if (!RetryLock([&] { return LockDatabase(); })) throw EVRDException(20236, "Database is locked");
    int32_t total;
    try {
        ReadHeader();
        total = header_.TotalPageCount;
    } catch (...) {
        UnlockDatabase();
        throw;
    }
    UnlockDatabase();
    return total;
}

TVRDDatabaseFreeSpaceManager& TVRDDiskPageManager::OpenFreeSpace() {
    if (!freeSpace_) throw EVRDException(10459, "Error - database file is not opened.");
    return *freeSpace_;
}

void TVRDDiskPageManager::FreePageNo(int32_t pageNo) {
    // A map page's header must not be marked freed either.
    OpenFreeSpace().CheckNotMapPage(pageNo);
    WritePageVersion(pageNo, db_format::kFreedPageVersion);
    freeSpace_->FreePage(pageNo);
}

void TVRDDiskPageManager::FreePageNos(std::span<const int32_t> pageNos) {
    TVRDDatabaseFreeSpaceManager& maps = OpenFreeSpace();
    for (const int32_t pageNo : pageNos) maps.CheckNotMapPage(pageNo);
    for (const int32_t pageNo : pageNos) WritePageVersion(pageNo, db_format::kFreedPageVersion);
    maps.FreePages(pageNos);
}

// --- Pages of the sessions --------------------------------------------------------------

void TVRDDiskPageManager::AllocatePage(TVRDPage* page) {
    if (reserved_.empty()) ReservePages(1);
    const int32_t pageNo = reserved_.front();
    reserved_.pop_front();
    page->SetPageNo(pageNo);
    try {
        page->AllocBuffer();
    } catch (...) {
        // Not handed out: the number waits for the next new page.
        reserved_.push_front(pageNo);
        throw;
    }
}

void TVRDDiskPageManager::ReservePages(int32_t count) {
    const int32_t missing = count - ReservedPageCount();
    if (missing <= 0) return;
    const std::vector<int32_t> pages = OpenFreeSpace().AllocatePages(missing);
    reserved_.insert(reserved_.end(), pages.begin(), pages.end());
}

void TVRDDiskPageManager::ReserveAhead() {
    if (!reserved_.empty()) return;
    const int32_t batch = reserveBatch_;
    ReservePages(batch);
    reserveBatch_ = std::min(batch * 2, kReserveLimit);
}

void TVRDDiskPageManager::ReleaseReservedPages() {
    reserveBatch_ = 1;
    if (reserved_.empty()) return;
    // The numbers leave the reserve before they are freed: one whose
    // freeing fails stays marked used (a leak a repair finds), never handed
    // out twice. They go back in one call of the maps (a map page and the
    // header written once, not once per number). No page header is stamped
    // freed: a reserved number was never handed out, so its page on disk is
    // still what the allocation found there, stamped freed or never
    // written, and no process keeps a copy of it.
    std::vector<int32_t> pages(reserved_.rbegin(), reserved_.rend());
    reserved_.clear();
    OpenFreeSpace().FreePages(pages);
}

void TVRDDiskPageManager::GiveBackReserve() noexcept {
    try {
        ReleaseReservedPages();
    } catch (...) {
        // The changes themselves were committed or dropped: the numbers
        // that could not go back are leaks, not damage.
    }
}

bool TVRDDiskPageManager::ReadPage(TVRDPage* page) {
    // The read fills the buffer, so a new one is not zero-filled first.
    if (page->GetBuffer() == nullptr || page->GetBufferSize() < GetPageSize()) page->AllocBuffer(false);
    int64_t got = 0;
    const bool read = file_->ReadBufferNoRaise(page->GetBuffer(), GetPageOffset(page->GetPageNo()), GetPageSize(), &got);
    return FinishPageRead(page, read, got);
}

bool TVRDDiskPageManager::FinishPageRead(TVRDPage* page, bool read, int64_t got) {
    const int32_t pageNo = page->GetPageNo();
    const bool enciphered = IsEncrypted() && !OpenFreeSpace().IsMapPage(pageNo);
    uint8_t* b = page->GetBuffer();
    const int64_t size = GetPageSize();
    // A page the file ends in (or past its end) reads as zeros beyond the
    // end, never as the bytes the buffer held before; a failed read leaves
    // zeros only.
    const int64_t kept = read ? std::clamp<int64_t>(got, 0, size) : 0;
    if (kept < size) std::memset(b + kept, 0, static_cast<size_t>(size - kept));
    page->SetLoaded(true);
    if (!read) {
        page->SetVersion(db_format::kFreedPageVersion);
        return false;
    }
    if (enciphered) {
        const uint8_t cipherId = b[db_format::page::kCipherId];
        if (const TCipher* cipher = PageCipher(cipherId))
            DecryptPageData(*cipher, page->GetPageData(), GetPageDataSize());
        else
            DecryptPageData(cipherId, page->GetPageData(), GetPageDataSize(), password_.Password);
        if (!GetSkipTypeCheck() && !PageCrcHolds(Get<uint32_t>(b, db_format::page::kCrc), page->GetPageData(),
                                                 GetPageDataSize(), pageNo))
            throw EVRDException(30446, "Decrypt page error. Check CRC failed. PageNo: %d", {pageNo});
    }
    return true;
}

void TVRDDiskPageManager::ReadPages(std::span<TVRDPage* const> pages, std::vector<bool>& read) {
    read.assign(pages.size(), false);
    const int64_t size = GetPageSize();
    std::vector<files::File::ReadSpan> spans;
    for (size_t first = 0; first < pages.size();) {
        // A run of consecutive pages, none of them a map page (those are the
        // free space manager's alone).
        const auto readable = [&](size_t i) {
            const int32_t pageNo = pages[i]->GetPageNo();
            return pageNo >= 0 && !OpenFreeSpace().IsMapPage(pageNo);
        };
        if (!readable(first)) {
            ++first;
            continue;
        }
        size_t end = first + 1;
        while (end < pages.size() && end - first < kMaxPagesPerCall &&
               pages[end]->GetPageNo() == pages[end - 1]->GetPageNo() + 1 && readable(end))
            ++end;
        spans.clear();
        for (size_t i = first; i < end; ++i) {
            TVRDPage* page = pages[i];
            if (page->GetBuffer() == nullptr || page->GetBufferSize() < size) page->AllocBuffer(false);
            spans.push_back({page->GetBuffer(), size});
        }
        int64_t got = 0;
        const bool ok = file_->ReadBuffersNoRaise(spans, GetPageOffset(pages[first]->GetPageNo()), &got);
        for (size_t i = first; i < end; ++i) {
            const int64_t before = static_cast<int64_t>(i - first) * size;
            try {
                read[i] = FinishPageRead(pages[i], ok, got - before);
            } catch (const EVRDException&) {
                // Left to the page's own GetPage, which raises it.
            }
        }
        first = end;
    }
}

void TVRDDiskPageManager::WritePage(TVRDPage* page) {
    TVRDPage* const one[] = {page};
    size_t written = 0;
    WritePages(one, written);
}

uint8_t* TVRDDiskPageManager::PreparePageWrite(TVRDPage* page, size_t slot) {
    const int32_t pageNo = page->GetPageNo();
    const bool encipher = IsEncrypted() && !OpenFreeSpace().IsMapPage(pageNo) && page->IsEnciphered();
    page->SetVersion(NextPageVersion(page->GetVersion()));
    uint8_t* b = page->GetBuffer();
    if (!encipher) return b;
    b[db_format::page::kCipherId] = password_.CipherId;
    Put<uint32_t>(b, db_format::page::kCrc,
                  PlacedPageCrc(PlainPageCrc(page->GetPageData(), GetPageDataSize()), pageNo));
    // The page is enciphered in a copy: the cached page stays plain.
    const auto size = static_cast<size_t>(GetPageSize());
    uint8_t* copy = writeScratch_.data() + slot * size;
    std::memcpy(copy, b, size);
    return copy;
}

void TVRDDiskPageManager::WritePages(std::span<TVRDPage* const> pages, size_t& written) {
    written = 0;
    const auto size = static_cast<size_t>(GetPageSize());
    const ptrdiff_t dataOffset = GetPageHeaderSize();
    for (size_t first = 0; first < pages.size();) {
        size_t end = first + 1;
        while (end < pages.size() && end - first < kMaxPagesPerCall &&
               pages[end]->GetPageNo() == pages[end - 1]->GetPageNo() + 1)
            ++end;
        // Every enciphered copy of a run stays where it is until the run is
        // written: the scratch is sized for the whole run first.
        if (IsEncrypted() && writeScratch_.size() < (end - first) * size) writeScratch_.resize((end - first) * size);
        writeSpans_.clear();
        toEncipher_.clear();
        for (size_t i = first; i < end; ++i) {
            uint8_t* bytes = PreparePageWrite(pages[i], i - first);
            if (bytes != pages[i]->GetBuffer()) toEncipher_.push_back(bytes + dataOffset);
            writeSpans_.push_back({bytes, static_cast<int64_t>(size)});
        }
        // The cipher runs once per page, on the copies of the whole run
        // together: a cipher that can works on several pages side by side.
        if (!toEncipher_.empty()) {
            if (const TCipher* cipher = PageCipher(password_.CipherId))
                EncryptPagesData(*cipher, toEncipher_, GetPageDataSize());
            else
                for (uint8_t* data : toEncipher_)
                    EncryptPageData(password_.CipherId, data, GetPageDataSize(), password_.Password);
        }
        file_->WriteBuffers(writeSpans_, 10469, GetPageOffset(pages[first]->GetPageNo()));
        written = end;
        first = end;
    }
}

const TCipher* TVRDDiskPageManager::PageCipher(uint8_t cipherId) {
    if (pageCipher_ && pageCipherId_ == cipherId) return pageCipher_.get();
    pageCipher_.reset();
    try {
        pageCipher_ = KeyedPageCipher(cipherId, password_.Password);
    } catch (...) {
        return nullptr;
    }
    pageCipherId_ = cipherId;
    return pageCipher_.get();
}

void TVRDDiskPageManager::RemovePage(int32_t sessionId, int32_t pageNo) {
    OpenFreeSpace().CheckNotMapPage(pageNo);
    TVRDPageManager::RemovePage(sessionId, pageNo);
}

bool TVRDDiskPageManager::IsPageVersionValid(int32_t sessionId, TVRDPage* page) {
    if (!IsMultiUser()) return true;
    int32_t current = 0, checked = 0;
    return tablePagesCache_.GetCurrentVersion(sessionId, current) && page->GetSessionVersion(sessionId, checked) &&
           checked == current;
}

bool TVRDDiskPageManager::GetKeptCopyMark(int32_t sessionId, TVRDKeptCopyMark& mark) {
    if (!GetQuietMark(sessionId, mark)) return false;
    return !IsMultiUser() || tablePagesCache_.GetCurrentVersion(sessionId, mark.Stamp);
}

void TVRDDiskPageManager::SetPageVersionValid(int32_t sessionId, TVRDPage* page) {
    int32_t current = 0;
    if (IsMultiUser() && tablePagesCache_.GetCurrentVersion(sessionId, current))
        page->SetSessionVersion(sessionId, current);
}

void TVRDDiskPageManager::MarkChecked(int32_t sessionId, const TVRDTableData* table,
                                      std::span<const int32_t> pageNos) {
    int32_t version = 0;
    if (!IsMultiUser() || !tablePagesCache_.GetTableVersion(sessionId, table, version)) return;
    for (const int32_t pageNo : pageNos)
        if (TVRDPage* page = GetSharedCache().Find(pageNo)) page->SetSessionVersion(sessionId, version);
}

TVRDPage* TVRDDiskPageManager::GetPage(int32_t sessionId, int32_t pageNo, bool validate, int32_t pageType) {
    OpenFreeSpace().CheckNotMapPage(pageNo);
    return TVRDPageManager::GetPage(sessionId, pageNo, validate, pageType);
}

void TVRDDiskPageManager::CancelChanges(int32_t sessionId) {
    TVRDPageManager::CancelChanges(sessionId);
    GiveBackReserve();
}

void TVRDDiskPageManager::ApplyChanges(int32_t sessionId) {
    const TVRDPageList* modified = FindModifiedList(sessionId);
    if (modified == nullptr ||
        (modified->Count() == 0 && GetAddedPageNos(sessionId).empty() && GetRemovedPageNos(sessionId).empty())) {
        GiveBackReserve();
        return;
    }
    // A commit the page layer would refuse must not leave the file in the
    // "being written" state, or the next open would ask for a repair.
    CheckCanApplyChanges(sessionId);
    if (!RetryLock([&] { return LockDatabase(); })) throw EVRDException(20213, "Database is locked");
    // Each step reaches the disk before the next one starts (see "Design
    // note: the rollback journal").
    auto sync = [&] {
        if (durableCommits_) file_->FlushFileBuffers();
    };
    bool journaled = false;
    bool lastHeaderWritten = false;
    try {
        // Undoes a commit that died, when its journal allows.
        unsigned char stateFound = db_format::kCommitConsistent;
        file_->ReadBufferNoRaise(&stateFound, headerOffset_ + hdr::kCommitState, 1);
        ReadHeader();
        if (stateFound != db_format::kCommitConsistent && header_.CommitState == db_format::kCommitConsistent) {
            // A dead committer's commit was just undone. A page the session
            // changed whose version differs from the one now on disk was
            // read while that commit's writes stood: the change is based on
            // them, and committing it would bring them back over the undo.
            // The commit fails instead; the caller's transaction runs again
            // on the pages as they are now.
            std::vector<int32_t> added = GetAddedPageNos(sessionId);
            std::sort(added.begin(), added.end());
            int32_t stale = -1;
            modified->ForEach([&](TVRDPage* page) {
                const int32_t pageNo = page->GetPageNo();
                if (stale >= 0 || pageNo < 0 || pageNo >= header_.TotalPageCount ||
                    std::binary_search(added.begin(), added.end(), pageNo))
                    return;
                if (page->GetVersion() != ReadPageVersion(pageNo)) stale = pageNo;
            });
            if (stale >= 0) throw EVRDException(kErrPageChangedBySession, {stale});
        }
        // A commit that never finished and left no journal to undo it left
        // its pages half written: writing over its mark would hide the
        // damage. Nothing is written, and the file keeps asking for a
        // repair.
        if (header_.CommitState != db_format::kCommitConsistent) throw EVRDException(kErrPreviousCommitUnfinished);
        committing_ = true;
        Put<uint32_t>(header_.Reserved, kCommitSaltAt, NewCommitSalt());
        WriteCommitJournal(sessionId);
        journaled = true;
        header_.CommitState = db_format::kCommitWriting;
        WriteHeader(true);
        sync();
        TVRDPageManager::ApplyChanges(sessionId);
        sync();
        ++header_.ChangeCounter;
        header_.CommitState = db_format::kCommitConsistent;
        WriteHeader(false);
        lastHeaderWritten = true;
        sync();
        committing_ = false;
    } catch (...) {
        committing_ = false;
        // What the failed commit wrote is put back at once, so that a
        // failure leaves the file as it was; when that fails too, the next
        // taker of the lock does it, unless the consistent header is in the
        // file already: then nothing undoes the commit, which may stand,
        // and the caller hears so instead of a plain failure.
        bool undone = !journaled;
        if (journaled) {
            try {
                undone = RollBackFromJournal(false);
            } catch (...) {
            }
        }
        UnlockDatabase();
        if (lastHeaderWritten && !undone) throw EVRDException(kErrCommitMayStand);
        throw;
    }
    // The commit is durable: a journal beside a consistent header is never
    // used, so a failure to zero it takes nothing back and reports nothing,
    // and the zeroing needs no sync of its own: the next commit's journal
    // is synced whole before any header marks that one as being written.
    try {
        journal_->Invalidate(false);
    } catch (const EVRDException&) {
    }
    GiveBackReserve();
    UnlockDatabase();
}

// --- The rollback journal -------------------------------------------------------------

TVRDRollbackJournal& TVRDDiskPageManager::Journal() {
    if (!journal_) journal_ = std::make_unique<TVRDRollbackJournal>(TVRDRollbackJournal::PathFor(file_->FileName()));
    return *journal_;
}

std::string TVRDDiskPageManager::JournalPath() const { return TVRDRollbackJournal::PathFor(file_->FileName()); }

bool TVRDDiskPageManager::CanRollBack() const {
    // Without byte-range locks, a marked header may belong to a committer
    // that is alive: only an exclusive open knows there is none.
    return !TransientFileHandles && file_->AccessMode() == TVRDDatabaseFile::kAccessReadWrite &&
           (exclusive_ || !file_->LockingUnavailable());
}

std::vector<int32_t> TVRDDiskPageManager::CommitOverwrites(int32_t sessionId) {
    const int32_t total = header_.TotalPageCount;
    // Sorted to be searched: a commit mostly adds none, or a few.
    std::vector<int32_t> added = GetAddedPageNos(sessionId);
    std::sort(added.begin(), added.end());
    auto wasAdded = [&](int32_t pageNo) { return std::binary_search(added.begin(), added.end(), pageNo); };
    const TVRDPageList* modified = FindModifiedList(sessionId);
    const std::vector<int32_t> removed = GetRemovedPageNos(sessionId);
    std::vector<int32_t> pages;
    pages.reserve((modified != nullptr ? size_t(modified->Count()) : 0) + 3 * removed.size());
    auto keep = [&](int64_t pageNo) {
        if (pageNo >= 0 && pageNo < total) pages.push_back(static_cast<int32_t>(pageNo));
    };
    // Pages added in the transaction were free before it: they hold nothing
    // committed.
    if (modified != nullptr)
        modified->ForEach([&](TVRDPage* page) {
            if (!wasAdded(page->GetPageNo())) keep(page->GetPageNo());
        });
    if (!removed.empty()) {
        TVRDDatabaseFreeSpaceManager& maps = OpenFreeSpace();
        int32_t lowest = total;
        for (const int32_t pageNo : removed) {
            // A freed page gets the freed version; its bits change in its
            // PFS and EAM pages.
            if (!wasAdded(pageNo)) keep(pageNo);
            keep(maps.PFSPageNo(pageNo / maps.PFSSpan()));
            keep(maps.EAMPageNo(pageNo / maps.EAMPageSpan()));
            lowest = std::min(lowest, pageNo);
        }
        // Freeing may cut the file's free tail, map pages with it: each map
        // page from the lowest freed page on comes back with the tail.
        for (int64_t k = lowest / maps.PFSSpan(); maps.PFSPageNo(k) < total; ++k) keep(maps.PFSPageNo(k));
        for (int64_t k = lowest / maps.EAMPageSpan(); maps.EAMPageNo(k) < total; ++k) keep(maps.EAMPageNo(k));
    }
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

void TVRDDiskPageManager::WriteCommitJournal(int32_t sessionId) {
    const std::vector<int32_t> pages = CommitOverwrites(sessionId);
    TVRDRollbackJournal& journal = Journal();
    journal.Start();
    const int64_t size = GetPageSize();
    const int64_t stride = TVRDRollbackJournal::ImageStride(static_cast<int32_t>(size));
    std::vector<int64_t>& offsets = journalOffsets_;
    std::vector<files::File::ReadSpan>& spans = journalSpans_;
    // What the commit writes over each page: a changed page of the session
    // is written as its buffer holds it, its version (in the page header)
    // raised, so only the blocks where the two differ need their old bytes
    // kept. A removed page (only its version is written), a map page (the
    // maps change it as the commit runs) and any enciphered page (its
    // stored bytes are not the buffer's) are kept whole.
    const TVRDPageList* modified = IsEncrypted() ? nullptr : FindModifiedList(sessionId);
    std::vector<int32_t> removed = modified != nullptr ? GetRemovedPageNos(sessionId) : std::vector<int32_t>{};
    std::sort(removed.begin(), removed.end());
    auto writtenOver = [&](int32_t pageNo) -> const unsigned char* {
        if (modified == nullptr || std::binary_search(removed.begin(), removed.end(), pageNo) ||
            OpenFreeSpace().IsMapPage(pageNo))
            return nullptr;
        const TVRDPage* page = modified->Find(pageNo);
        if (page == nullptr || page->GetBuffer() == nullptr || page->GetBufferSize() < size) return nullptr;
        return page->GetBuffer();
    };
    // A run read at once stays within what the journal holds without
    // growing its buffer.
    const size_t runLimit =
        std::clamp<size_t>(size_t(TVRDRollbackJournal::kPlaceLimit / stride), 1, kMaxPagesPerCall);
    for (size_t first = 0; first < pages.size();) {
        size_t end = first + 1;
        while (end < pages.size() && end - first < runLimit && pages[end] == pages[end - 1] + 1) ++end;
        // The pages as stored (enciphered ones as they are), read in one
        // call straight into their places in the journal: bytes past the
        // end of the file read as zeros. Only what the read left is
        // zeroed.
        offsets.clear();
        spans.clear();
        for (size_t i = first; i < end; ++i) offsets.push_back(GetPageOffset(pages[i]));
        unsigned char* image = journal.PlaceImages(offsets, static_cast<int32_t>(size));
        for (size_t i = first; i < end; ++i) spans.push_back({image + int64_t(i - first) * stride, size});
        const int64_t length = int64_t(end - first) * size;
        int64_t got = 0;
        if (!file_->ReadBuffersNoRaise(spans, offsets.front(), &got)) {
            // Read again page by page, tried again as every read that
            // raises is, and raising when it fails still: an image made of
            // what a failed read left would put its bytes back over
            // committed pages, should the commit die after its header. The
            // commit fails here, before it writes anything.
            for (size_t i = first; i < end; ++i) {
                void* data = spans[i - first].Data;
                std::memset(data, 0, static_cast<size_t>(size));
                file_->ReadBuffer(data, 10474, offsets[i - first], size);
            }
            got = length;
        }
        got = std::clamp<int64_t>(got, 0, length);
        for (const files::File::ReadSpan& span : spans) {
            const int64_t kept = std::min(got, size);
            std::memset(static_cast<unsigned char*>(span.Data) + kept, 0, static_cast<size_t>(size - kept));
            got -= kept;
        }
        journalAfter_.clear();
        for (size_t i = first; i < end; ++i) journalAfter_.push_back(writtenOver(pages[i]));
        journal.SealChangedImages(journalAfter_, db_format::kPageHeaderSize);
        first = end;
    }
    TVRDRollbackJournal::Contents contents;
    // The size the undo gives back is where the counted pages end, taken
    // from the header just read under the lock instead of asking the file:
    // a tail past it (left by a growth that failed) holds no page, and a
    // file shorter than its count reads as zeros there either way.
    contents.FileSize = pagesOffset_ + int64_t(header_.TotalPageCount) * GetPageSize();
    contents.HeaderOffset = headerOffset_;
    header_.Encode(contents.Header);
    journal.Finish(contents, durableCommits_);
}

bool TVRDDiskPageManager::JournalBelongsHere(const TVRDRollbackJournal::Contents& contents) const {
    TVRDDatabaseHeader before;
    before.Decode(contents.Header);
    // The commit keeps everything but the counts of pages, and raises the
    // counter at most once before its end (a cut that takes a map page).
    // Its salt, in the journal's copy of the header and in the marked
    // header alike, ties the journal to this commit of this file.
    const int32_t raised = static_cast<int32_t>((static_cast<uint32_t>(before.ChangeCounter) + 1) & 0x7FFFFFFFu);
    return contents.HeaderOffset == headerOffset_ && CommitSalt(before) == CommitSalt(header_) &&
           std::memcmp(before.Signature, header_.Signature, db_format::kSignatureSize) == 0 &&
           before.PageSize == header_.PageSize && before.PagesPerExtent == header_.PagesPerExtent &&
           before.Encrypted == header_.Encrypted && before.CommitState == db_format::kCommitConsistent &&
           (before.ChangeCounter == header_.ChangeCounter || raised == header_.ChangeCounter);
}

bool TVRDDiskPageManager::RollBackFromJournal(bool interrupted) {
    TVRDRollbackJournal& journal = Journal();
    TVRDRollbackJournal::Contents contents;
    if (!journal.Read(contents, nullptr)) return false;
    // Another commit's journal (of this file or of one that stood under its
    // name) must never be written over this one.
    if (interrupted && !JournalBelongsHere(contents)) return false;
    auto sync = [&] {
        if (durableCommits_) file_->FlushFileBuffers();
    };
    // A cut tail comes back first, then every image; the header that says
    // "consistent" only once they are on disk. A crash on the way leaves the
    // mark and the journal, and the next taker starts again.
    if (file_->GetSize() < contents.FileSize) file_->SetSize(contents.FileSize);
    std::vector<int32_t> pageNos;
    const int64_t pageSize = GetPageSize();
    journal.Read(contents, [&](int64_t offset, const unsigned char* bytes, int32_t length) {
        file_->WriteBuffer(bytes, 10475, offset, length);
        if (pageSize > 0 && offset >= pagesOffset_) pageNos.push_back(static_cast<int32_t>((offset - pagesOffset_) / pageSize));
    });
    sync();
    file_->WriteBuffer(contents.Header, 10462, headerOffset_, db_format::kMainHeaderSize);
    sync();
    header_.Decode(contents.Header);
    journal.Invalidate(durableCommits_);
    // What this process kept of those pages may be what the commit wrote.
    DropCachedPages(pageNos);
    if (freeSpace_) freeSpace_->ForgetKeptPages();
    return true;
}

}  // namespace vrd
