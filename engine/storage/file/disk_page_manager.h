#pragma once
// TVRDDiskPageManager: the page manager of a disk database. This is its
// file-level half: the main header, cipher block and lock block of the file
// held in memory, their offsets behind any foreign data, the byte-range
// locks of the database file, growing and cutting the file by whole pages,
// the password check of encrypted files, and the plain page access the
// free-space maps use. Page encryption of data pages and the session page
// cache join it with the rest of the disk engine.
//
// Encrypted files: the main header, the lock block and the free-space map
// pages are always stored plain, so that every process can read them
// without the password. The cipher block holds the page cipher id and 256
// random check bytes stored enciphered with the password, next to the CRC-32
// of the plain bytes: a password is right when deciphering gives that CRC.
//
// Design note: the database lock.
//  1. The database lock byte (lock block + 4) serialises between processes
//     every read-modify-write of the main header and the free-space maps,
//     and whole commits.
//  2. Within the process the lock is re-entrant: LockDatabase counts, and
//     only the first call takes the byte, only the last UnlockDatabase
//     releases it. The free space manager therefore runs inside a commit
//     that already holds it.
//  3. Every wait is a poll (RetryOperation): tries of 20 ms, 4,500 of them
//     (about 90 s) before "Database is locked". Tests may shorten both.
//  4. A lock request that fails for any reason but another holder raises an
//     engine error (TVRDDatabaseFile); it is never taken for a lock held.
//
// Design note: the rollback journal.
//  Pages are overwritten in place, and a write can stop half way (a process
//  killed inside it, a power loss that keeps some sectors): the old content
//  of every page a commit overwrites is kept first in a journal beside the
//  file (rollback_journal.h), so that a commit that dies is undone whole. A
//  commit, under the database lock, in this order; what each sync keeps:
//  1. The journal: the images of the pages that hold committed data and
//     that the commit will overwrite (pages added in the transaction were
//     free and need none), the header and the file's size as they are.
//     Sync of the journal: from here on the old content can come back.
//  2. The header marked "being written" (state 1). Sync: no page is
//     overwritten before the mark that tells others to undo is on disk.
//  3. The pages, the freed pages' versions, the maps, a cut of the tail.
//     Sync: every page is on disk before the header says it is done.
//  4. The header marked consistent (state 2), its counter raised. Sync:
//     the commit is durable once this returns. When this sync fails the
//     commit is undone as any failed one; when the undo fails too, the
//     consistent header may stand in the file with every page before it,
//     and the caller hears kErrCommitMayStand (the commit may have been
//     applied) rather than a failure that says nothing changed.
//  5. The journal's header zeroed, without a sync: the journal of a
//     finished commit is never used (a state-2 header ignores any journal),
//     and one that a power loss brings back is written over, and synced,
//     by the next commit's step 1 before its step 2 marks the header.
//  A taker of the database lock that reads a header marked as being
//  written, while no commit of its own runs, knows its committer dead (a
//  live one would hold the lock) and, when it may write, puts the journal
//  back: the file's size, the images, a sync, the header as it was before
//  the commit (consistent), a sync, the journal zeroed. Interrupted at any
//  point, that runs again the next time. A journal counts only when its
//  checksums hold and its header matches the file's (its counter, at most
//  one below, and the commit's salt: a number each commit draws and writes
//  in the header's first reserved bytes and in the journal's copy of it,
//  so that the journal of another commit, of this file or of a copy of it,
//  never counts); without one (a file marked by an older writer, a journal
//  damaged) nothing is undone and the file keeps asking for a repair, as
//  before. A commit that fails in this process is undone the same way at
//  once. Without byte-range locks only an exclusive open undoes anything.
//  A dead committer's locks die with it, so a live process may reach its
//  half-written pages before anyone takes the database lock: every fresh
//  read of a table's state first settles a marked header (see
//  SettleUnfinishedCommit), and a mark that stays (no journal counts) makes
//  reads fail as commits do, until a repair.
//
// Design note: the reserve.
//  Each call of the free space maps takes the database lock, reads the
//  header and writes a map page and the header: for one page at a time
//  that cost as much as writing the page itself. New page numbers are
//  therefore taken ahead, several per call, into a reserve that
//  AllocatePage hands out first, in the order the maps gave them (an empty
//  reserve makes AllocatePage take one number, as it always did):
//  1. A caller that knows how many pages it is about to add (a large BLOB
//     value) reserves them at once (ReservePages). One that adds pages one
//     by one as it fills them (records, small BLOB values) asks ahead
//     (ReserveAhead): each time the reserve is found empty it takes twice
//     as many numbers as the time before (1, 2, 4, ... up to
//     kReserveLimit), so a transaction that adds one or two pages takes
//     what it uses, and a long insert takes them in batches.
//  2. Every commit and every rollback gives the numbers still reserved back
//     to the maps, all in one call (FreePages), and the batch size starts
//     again from 1: between transactions no page is reserved. So the pages
//     in use after a commit are the ones single allocations would have
//     left.
//  3. A reserved page is marked used in the maps like any page a session
//     added: a process that dies with numbers reserved leaves them as
//     leaks (counted by a check, freed by a repair), never as damage.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/pages/page_manager.h"
#include "engine/storage/file/database_file.h"
#include "engine/storage/file/file_format.h"
#include "engine/storage/file/rollback_journal.h"
#include "engine/storage/file/table_pages_cache.h"
#include "engine/storage/cipher/page_cipher.h"

namespace vrd {

class TVRDDatabaseFreeSpaceManager;
class TVRDTableData;

// The 76-byte main header as fields.
struct TVRDDatabaseHeader {
    char Signature[db_format::kSignatureSize] = {};
    int16_t HeaderSize = 0;
    double FormatVersion = 0;
    uint16_t PageSize = 0;
    uint16_t PagesPerExtent = 0;
    int32_t TotalPageCount = 0;
    int32_t LastUsedPage = 0;
    int32_t ChangeCounter = 0;
    uint8_t CommitState = 0;
    uint8_t Encrypted = 0;
    uint8_t Reserved[db_format::header::kReservedSize] = {};

    void Encode(unsigned char* bytes) const;
    void Decode(const unsigned char* bytes);
};

// The 280-byte cipher block as fields.
struct TVRDCipherBlock {
    int16_t BlockSize = 0;
    uint8_t CipherId = 0;
    uint8_t Reserved1 = 0;
    uint8_t CheckData[db_format::kCheckDataSize] = {};
    uint32_t Crc = 0;
    uint8_t Reserved2[16] = {};

    void Encode(unsigned char* bytes) const;
    void Decode(const unsigned char* bytes);
};

// A map page (PFS or EAM) in a private buffer: map pages never go through
// the page cache, so that every process reads them fresh under the database
// lock.
struct TVRDMapPage {
    int32_t PageNo = -1;
    std::vector<unsigned char> Buffer;  // page size bytes, header included
    bool Modified = false;
    // Every data byte before this one is 0xFF (no free page or extent
    // there), so searches start at it. A page read or made anew starts at
    // 0; every change of a data byte goes through NoteChange.
    int32_t FullBytes = 0;

    unsigned char* Data() { return Buffer.data() + db_format::kPageHeaderSize; }
    uint16_t PageType() const { return db_format::Get<uint16_t>(Buffer.data(), db_format::page::kType); }
    void NoteChange(int32_t index) {
        if (index < FullBytes && Data()[index] != 0xFF) FullBytes = index;
    }
    // The first data byte below dataSize that is not 0xFF (dataSize when
    // none), remembered for the next search.
    int32_t FirstNotFull(int32_t dataSize) {
        int32_t i = FullBytes;
        while (i < dataSize && Data()[i] == 0xFF) ++i;
        FullBytes = i;
        return i;
    }
};

class TVRDDiskPageManager : public TVRDPageManager {
public:
    // The poll of every retried lock.
    static constexpr int32_t kLockRetryCount = 4500;
    static constexpr int32_t kLockRetryDelayMs = 20;
    // The largest batch the reserve takes by itself (eight extents of
    // eight pages).
    static constexpr int32_t kReserveLimit = 64;
    // The changed pages a session keeps in memory before the pages it
    // added are written ahead of its commit (see the page manager's "Early
    // writes"): 2 MB of 8 KB pages. A long insert then reuses warm buffers
    // instead of touching fresh memory for every page it makes.
    static constexpr int32_t kEarlyWriteLimit = 256;

    TVRDDiskPageManager();
    ~TVRDDiskPageManager() override;
    TVRDDiskPageManager(const TVRDDiskPageManager&) = delete;
    TVRDDiskPageManager& operator=(const TVRDDiskPageManager&) = delete;

    void SetDefaultHeader();

    // Creates the file with a fresh header, cipher block, lock block and
    // NextObjectID, and no page. A non-empty password text encrypts the
    // file with the password's page cipher id (0 to 7).
    void CreateDatabaseFile(const std::string& fileName, const TVRDPassword& password, uint16_t pagesPerExtent,
                            int32_t pageSize);
    // Opens a file: finds its header under the database lock, reads it,
    // checks the password of an encrypted file (the stored cipher id
    // replaces the caller's) and derives the offsets of the blocks and
    // pages. A writable open of a file this process may not write turns
    // read-only (readOnly and multiUser tell the caller).
    void OpenDatabaseFile(const std::string& fileName, const TVRDPassword& password, bool& multiUser, bool exclusive,
                          bool& needsRepair, bool& readOnly);
    // Opens a file read-only to look at it from outside, as OpenDatabaseFile
    // does, except that an encrypted file's password is checked only when
    // one is given: the header, the blocks and the maps are plain, only the
    // enciphered pages need it. lockHeader false reads the header without
    // the database lock (what is on disk, waiting for nobody).
    void OpenForInspection(const std::string& fileName, const TVRDPassword& password, bool lockHeader,
                           bool& needsRepair);
    void CloseDatabaseFile();
    // Whether the file can only be read by this process: it carries the
    // read-only attribute (multiUser then becomes false), or it cannot be
    // opened for writing, or a byte cannot be written back in place.
    bool IsFileReadOnly(const std::string& fileName, bool& multiUser);

    // Reads the header; under the database lock, a commit found marked as
    // being written by a committer that died is undone first when its
    // journal allows (see "Design note: the rollback journal").
    void ReadHeader();
    // Before a session takes anything of a table from the file afresh (its
    // stored state, then its pages): when the header on disk is marked as
    // being written, the database lock is taken, which waits for a live
    // committer to end and, for one that died, undoes its commit from the
    // journal (ReadHeader). A committer that died leaves its pages half
    // written, and its locks go with it: without this a survivor could read
    // that mix, trust it under the table's change counter, and commit over
    // it after the undo. A mark that stays (no journal counts for it, or
    // this handle cannot write it back) raises kErrInterruptedCommit: what
    // the pages hold is part of a commit. Nothing happens for an inspection
    // from outside, which reports the mark itself.
    void SettleUnfinishedCommit();
    // Whether the header held is marked as being written and a journal
    // beside the file counts for that commit: the next open that may write
    // undoes it.
    bool JournalUndoesMark();
    void WriteHeader(bool checkExternalChange);
    TVRDDatabaseHeader& GetHeader() { return header_; }
    void ReadCipherBlock();
    void WriteCipherBlock();
    void ReadLockBlockSize();
    void WriteLockBlock();
    bool IsEncrypted() const { return header_.Encrypted != 0; }
    // The file was opened exclusively (no other handle may share it).
    bool IsExclusive() const { return exclusive_; }
    const TVRDCipherBlock& GetCipherBlock() const { return cipherBlock_; }
    int16_t GetLockBlockSize() const { return lockBlockSize_; }
    const TVRDPassword& GetPassword() const { return password_; }

    int64_t GetPageOffset(int32_t pageNo) const;
    void ReadFromPage(void* buffer, int32_t pageNo, int32_t count, int32_t offset);
    void WriteToPage(const void* buffer, int32_t pageNo, int32_t count, int32_t offset);
    int32_t ReadPageVersion(int32_t pageNo);
    void WritePageVersion(int32_t pageNo, int32_t version);
    // Whether the page on disk is stamped freed or was never written (its
    // header all zeros, or beyond the end of the file): what a page the
    // maps call free must be before it is handed out.
    bool IsPageFreeOnDisk(int32_t pageNo);

    bool LockDatabase();
    bool UnlockDatabase();
    bool LockAllTables();
    bool UnlockAllTables();
    // Whether another handle holds the all-tables lock now (a structure
    // change runs); true when the probe fails.
    bool IsAllTablesLockedByOther();
    // The file's change counter as the header on disk holds it now, read
    // without any lock: every finished commit raised it. False when the
    // header cannot be read, or shows a commit being written (whose pages
    // may be half written), or the handle is not kept open.
    bool ReadStoredChangeCounter(int32_t& counter);
    bool LockNextObjectID();
    bool UnlockNextObjectID();
    bool LockPageByte(int32_t pageNo, int32_t offset);
    bool UnlockPageByte(int32_t pageNo, int32_t offset);
    bool IsPageByteLocked(int32_t pageNo, int32_t offset);
    bool IsPageRegionLocked(int32_t pageNo, int32_t offset, int32_t count);
    // The same on bytes whose place in the file (GetPageOffset plus the
    // offset in the page) the caller worked out once: the table lock bytes
    // every statement takes, drops and probes skip the page arithmetic.
    bool LockFileByte(int64_t at) { return file_->LockByte(1, at); }
    bool UnlockFileByte(int64_t at) { return file_->UnlockByte(1, at); }
    bool IsFileRegionLocked(int64_t at, int32_t count) { return file_->IsRegionLocked(count, at); }

    int32_t GetNextObjectID();
    // The last object id given, as stored, read under the object id lock
    // without advancing it.
    int32_t ReadStoredNextObjectID();
    void InitNextObjectID();

    void AddPages(int32_t n);
    void RemovePages(int32_t n);
    void TruncateFile();

    // The page manager's slots. The total page count is the one in the file,
    // read under the database lock (waited for with the lock poll).
    int32_t GetTotalPageCount() override;
    // Multi-user mode: a cached page is trusted only when it was checked
    // under the version the table pages cache gives for the session's
    // current table (see table_pages_cache.h); single-user mode trusts it.
    bool IsPageVersionValid(int32_t sessionId, TVRDPage* page) override;
    // A kept copy stands while nothing changed in this process and, in
    // multi-user mode, while the session trusts its cached pages of the
    // table it works on under the same stamp: what IsPageVersionValid asks
    // of a cached page.
    bool GetKeptCopyMark(int32_t sessionId, TVRDKeptCopyMark& mark) override;
    // Records that the session checked the page under that version.
    void SetPageVersionValid(int32_t sessionId, TVRDPage* page) override;
    // Records, for those of the pages the shared cache holds, that the
    // session checked them under the table's present version (nothing when
    // it has none): the caller knows them to be as stored, just checked
    // against the file or just written by the session's commit under the
    // table's lock.
    void MarkChecked(int32_t sessionId, const TVRDTableData* table, std::span<const int32_t> pageNos);
    // A new page number (the reserve's first, else from the maps) and a
    // fresh zero-filled buffer.
    void AllocatePage(TVRDPage* page) override;
    // Makes the reserve hold page numbers for at least count new pages,
    // taken from the maps in one call (see "Design note: the reserve").
    void ReservePages(int32_t count);
    // For a caller about to add a page that more are likely to follow: an
    // empty reserve takes the next batch.
    void ReserveAhead();
    // Gives every reserved page number back to the maps.
    void ReleaseReservedPages();
    int32_t ReservedPageCount() const { return static_cast<int32_t>(reserved_.size()); }
    // Gives a page number back: marks the page freed in the file for other
    // processes, then frees it in the maps.
    void FreePageNo(int32_t pageNo) override;
    // Marks every page freed in the file, then frees them all in the maps
    // under one hold of the database lock, each map page written once.
    void FreePageNos(std::span<const int32_t> pageNos) override;
    // Reads the page; in an encrypted file deciphers its data area (map
    // pages excepted) and checks its CRC unless type checks are skipped.
    bool ReadPage(TVRDPage* page) override;
    // Raises the page's version and writes it; in an encrypted file the
    // data area of an enciphered page (map pages excepted) is stored
    // enciphered with its CRC, and the buffer is left plain.
    void WritePage(TVRDPage* page) override;
    // WritePage for each page, and ReadPage: a run of consecutive pages
    // (up to kMaxPagesPerCall) goes in one call to the file.
    void WritePages(std::span<TVRDPage* const> pages, size_t& written) override;
    void ReadPages(std::span<TVRDPage* const> pages, std::vector<bool>& read) override;
    static constexpr size_t kMaxPagesPerCall = 64;
    // Map pages are the free space manager's alone.
    void RemovePage(int32_t sessionId, int32_t pageNo) override;
    TVRDPage* GetPage(int32_t sessionId, int32_t pageNo, bool validate, int32_t pageType) override;
    // Commits the session's pages under the database lock, with the commit
    // state 1 in the file while they are written and the old content in
    // the journal (see "Design note: the rollback journal"); the reserve
    // goes back. A commit that fails is undone.
    void ApplyChanges(int32_t sessionId) override;
    // Drops the session's changes; the reserve goes back.
    void CancelChanges(int32_t sessionId) override;
    int32_t ReadStoredPageVersion(int32_t pageNo) override { return ReadPageVersion(pageNo); }

    void BeginFileAccess();
    void EndFileAccess();

    // Calls operation up to tries times, pausing milliseconds after each
    // false; true as soon as one call gives true.
    static bool RetryOperation(int32_t tries, int32_t milliseconds, const std::function<bool()>& operation);
    // RetryOperation with this manager's lock poll.
    bool RetryLock(const std::function<bool()>& operation);
    // Tests shorten the poll.
    void SetLockRetry(int32_t tries, int32_t milliseconds) {
        lockRetryCount_ = tries;
        lockRetryDelayMs_ = milliseconds;
    }
    // Whether a commit syncs the file after each of its steps (on unless
    // turned off; only tests and benchmarks turn it off).
    void SetDurableCommits(bool durable) { durableCommits_ = durable; }
    bool GetDurableCommits() const { return durableCommits_; }

    // Map pages: read plain (they are never enciphered), written with the
    // version raised as every page write raises it.
    bool ReadMapPage(TVRDMapPage& page);
    void NewMapPage(TVRDMapPage& page, int32_t pageNo, uint16_t pageType);
    void WriteMapPage(TVRDMapPage& page);

    // The rollback journal beside the file (see "Design note: the rollback
    // journal").
    std::string JournalPath() const;

    TVRDDatabaseFile& DatabaseFile() { return *file_; }
    TVRDDiskTablePagesCacheManager& TablePagesCache() { return tablePagesCache_; }
    TVRDDatabaseFreeSpaceManager* FreeSpaceManager() { return freeSpace_.get(); }
    int32_t DatabaseLockDepth() const { return databaseLockDepth_; }
    int64_t HeaderOffset() const { return headerOffset_; }
    int64_t CipherBlockOffset() const { return cipherBlockOffset_; }
    int64_t LockBlockOffset() const { return lockBlockOffset_; }
    int64_t NextObjectIDOffset() const { return nextObjectIdOffset_; }
    int64_t PagesOffset() const { return pagesOffset_; }

    // The version a page is written with after one read with version:
    // raised by one, written versions staying from 0 to 0x7FFFFFFC.
    static int32_t NextPageVersion(int32_t version);

private:
    void CheckFileOpen(int32_t code) const;
    // From the opened handle: finds and reads the header, the cipher block
    // (checking the password when asked) and the lock block, and places
    // the pages. Whether the file needs repair.
    bool ReadFileLayout(bool checkPassword, bool lockHeader);
    // The header's page count and last used page against the file's size
    // (taken with the header): 20920 when the count lies beyond twice the
    // pages present and kPageCountSlack more, or the two disagree.
    void CheckPageCount(int64_t fileSize);
    static constexpr int64_t kPageCountSlack = 4096;
    TVRDDatabaseFreeSpaceManager& OpenFreeSpace();
    TVRDRollbackJournal& Journal();
    // Whether this handle may undo a commit it finds marked as being
    // written: it can write, and the database lock it holds shuts out every
    // live committer.
    bool CanRollBack() const;
    // The pages holding committed data that the session's commit will
    // overwrite, in page order: its changed pages that were in the file
    // before the transaction, its freed pages and the map pages freeing
    // may change or cut.
    std::vector<int32_t> CommitOverwrites(int32_t sessionId);
    // Writes (and syncs, with durable commits) the journal of the session's
    // commit, the header still as read before it.
    void WriteCommitJournal(int32_t sessionId);
    // Whether a journal was written by a commit of this file, as the header
    // now stands.
    bool JournalBelongsHere(const TVRDRollbackJournal::Contents& contents) const;
    // Puts back what the journal holds: the file's size, its pages, then
    // its header; false (nothing written) when no journal counts.
    // interrupted: a commit found marked, whose journal must match the
    // header; otherwise this process's own commit that failed.
    bool RollBackFromJournal(bool interrupted);
    // ReleaseReservedPages at the end of a transaction, its failure dropped.
    void GiveBackReserve() noexcept;
    // The keyed page cipher of the id under the file's password, kept while
    // the file is open; nullptr when it cannot be made (the calls by id
    // then report the failure as they always did).
    const TCipher* PageCipher(uint8_t cipherId);

    std::unique_ptr<TVRDDatabaseFreeSpaceManager> freeSpace_;
    std::unique_ptr<TVRDRollbackJournal> journal_;
    // This process's commit is running: the marked header is its own.
    bool committing_ = false;
    // Opened by OpenForInspection.
    bool inspecting_ = false;
    std::unique_ptr<TVRDDatabaseFile> file_;
    TVRDDiskTablePagesCacheManager tablePagesCache_;
    TVRDDatabaseHeader header_;
    TVRDCipherBlock cipherBlock_;
    TVRDPassword password_;
    int16_t lockBlockSize_ = db_format::kLockBlockSize;
    int32_t databaseLockDepth_ = 0;
    bool exclusive_ = false;
    int64_t headerOffset_ = 0;
    int64_t cipherBlockOffset_ = db_format::kCipherBlockOffset;
    int64_t lockBlockOffset_ = db_format::kLockBlockOffset;
    int64_t nextObjectIdOffset_ = db_format::kNextObjectIdOffset;
    int64_t pagesOffset_ = db_format::kPagesOffset;
    int32_t lockRetryCount_ = kLockRetryCount;
    int32_t lockRetryDelayMs_ = kLockRetryDelayMs;
    bool durableCommits_ = true;
    // The enciphered copies of the pages being written in one call, the
    // spans of that call and the copies' data areas still to encipher.
    std::vector<uint8_t> writeScratch_;
    std::vector<files::File::WriteSpan> writeSpans_;
    std::vector<uint8_t*> toEncipher_;
    // The offsets of a run of stored pages a commit reads into its
    // journal, and the places in the journal they are read into.
    std::vector<int64_t> journalOffsets_;
    std::vector<files::File::ReadSpan> journalSpans_;
    // What the commit will write over each page of the run (see
    // TVRDRollbackJournal::SealChangedImages).
    std::vector<const unsigned char*> journalAfter_;
    // Raises the page's version and makes the bytes to write: the buffer
    // itself, or a copy with its CRC in scratch slot slot, still to be
    // enciphered.
    uint8_t* PreparePageWrite(TVRDPage* page, size_t slot);
    // The rest of ReadPage once the bytes are in the buffer (got of them,
    // read false when the read failed).
    bool FinishPageRead(TVRDPage* page, bool read, int64_t got);
    // PageCipher's cipher and its id; dropped whenever the password is
    // set or the file closed.
    std::shared_ptr<const TCipher> pageCipher_;
    uint8_t pageCipherId_ = 0;
    // Page numbers taken from the maps and not yet handed out, in the
    // order the maps gave them; the size of the next batch.
    std::deque<int32_t> reserved_;
    int32_t reserveBatch_ = 1;
};

}  // namespace vrd
