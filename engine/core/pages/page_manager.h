#pragma once
// TVRDPageManager: hands pages to sessions and keeps each session's changes
// apart from what every other session sees until it commits.
//
// Where pages live (invariants):
//  1. A page object is in at most one list: the shared cache (clean pages, or
//     a page in use by one session), or one session's modified list (changed
//     and not committed). A stale page (below) is in no list.
//  2. No list holds two page objects of one page number.
//  3. A page in use (use count above 0) belongs to its session id; another
//     session's GetPage of it fails (20090) instead of waiting.
//  4. Every GetPage/AddPage is matched by exactly one ReleasePage; a release
//     without a take raises (20701) instead of corrupting the count.
//  5. Nothing frees a page object that is in use: freeing one raises (20702),
//     unless it is another session's copy, which is made stale instead.
//
// Movements of a page (the function behind each):
//   storage --GetPage--> shared cache (clean, in use)
//   storage --ReadAhead--> shared cache (clean, unused; only what GetPage
//     would have cached, and never over a page any list holds)
//   shared cache --ReleasePage (modified)--> session's modified list
//   session's modified list --ApplyChanges--> written; shared cache or freed
//   session's modified list --CancelChanges--> freed (changes dropped)
//   shared cache --ReleasePage when over the limit--> freed (oldest unused)
//   AddPage --> session's modified list (number allocated in storage at once)
//   session's modified list --ReleasePage over the early-write limit-->
//     an added page written; shared cache (clean)
//
// Commit replaces: when a session commits page n, any other copy of n in the
// shared cache is the old content. An unused one is freed; one still in use by
// another session is marked stale, leaves the cache, and is freed when that
// session releases it. A stale copy released modified carries changes made
// on old content: they are dropped and the release raises (20703).
//
// Numbers of added pages are allocated in storage at once and given back on
// rollback; numbers of removed pages are freed in storage only on commit.
//
// Early writes: a page a session added in its transaction belongs to no
// committed structure: only that session's uncommitted changes lead to it,
// and a rollback gives its number back. So it may reach storage before the
// commit without changing what anyone else sees. With an early-write limit
// set (0, the default, means never), a session whose modified list holds
// more pages than the limit has its least recently released added pages
// written, a batch of an eighth of the limit at a time in page-number
// order. A page written early stays in the shared cache as a clean page
// while the cache keeps room for a commit's worth (the limit) of pages;
// after that it is let go and its buffer serves the next new page: a long
// insert keeps a bounded number of pages in memory instead of every page it
// made.
//  1. A page that was in storage before the transaction is never written
//     early (it leaves the order of candidates when met): only a commit may
//     replace committed content.
//  2. A cached copy of a page written early is reached only through that
//     session's uncommitted changes, as the page itself was; the session
//     may change it again, like any cached page. A rollback drops such
//     copies along with the numbers, and a commit finds them current.
//  3. An early write that fails leaves the page in the list (the commit
//     writes it, and reports a failure then) and stops early writes for the
//     rest of the transaction: the release that asked for it does not fail.
//
// Cost: every step above takes constant time whatever the size of the cache
// or of a session's list (hash tables by page number, a chain of unused
// cached pages in order of use for the trim, a count per session of the
// cached pages it holds for the commit's check). A commit sorts the
// session's changed pages once, to write them in page-number order.
//
// Sequential reads: a walk over a table reads its pages ahead, and a table
// larger than the cache would push out, page by page, everything cached,
// its own pages included, before its next walk comes back to them: every
// walk would read every page again, and the pages other tables need would
// go with them. So the pages read ahead are counted apart while cached,
// and have a share of the cache (ReadAheadShare):
//  1. A page read ahead goes to the most recently used end when its walk
//     first releases it while the pages read ahead fit in their share;
//     beyond it, to the least recently used end, the next to go. A long
//     walk thus keeps its first pages (up to the share) cached and lets
//     the rest pass through the room of one read-ahead; its next walk
//     finds the first ones again, and the pages outside the share are left
//     to the other pages.
//  2. Once released, a page read ahead moves in the order of use as any
//     page: one its walk finds again is the most recently used, and one
//     no walk uses ages out like any other; the trim takes the least
//     recently used page whatever brought it.
//
// Passed pages: a walk that reads a table's records in storage order from a
// set of record ids (a filter's bitmap) meets each page once and leaves it
// for good; interleaved with other reads (the lookups of a join's outer side)
// it would push out, page by page, the pages those reads need again. So a
// page the walk has left, used by no one since, is made the least recently
// used (MarkPassed) when other pages were used after it: it stays cached while
// there is room and goes first when there is not. A walk with the cache to
// itself keeps the plain order of use. A later use moves it as any page.
//
// Buffers: a page let go (trimmed from the cache, replaced by a commit,
// written when the cache is full or early, or dropped by a rollback) leaves
// its buffer to the manager, which keeps it for the next page that needs one
// while the cached pages and the kept buffers together stay within the cache
// limit (and keeps at least a few): a read that misses the cache then costs
// no heap block, and a cache refilled after a long insert wrote its pages
// early takes warm memory instead of fresh. A kept buffer
// holds old bytes; a page taking it is filled (a read) or zeroed before
// use. Under AddressSanitizer a kept buffer is poisoned, so a stale pointer
// into a page let go is still reported.
//
// The page manager takes no lock: its callers hold their database's lock.

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "engine/core/base/arrays.h"
#include "engine/core/pages/page.h"

namespace vrd {

class TVRDStream;

// Kept copies: a reader that searches one page again and again (a tree's
// root, at every key lookup of a join) may keep a copy of its bytes and
// search the copy instead of taking the page, for as long as the mark it
// took the copy under stands. A mark is the session's, counts every change
// another session could see (a page added, removed or first released
// changed, a commit, a rollback, a cached copy dropped or read again) and,
// where other processes share the file, carries the stamp under which the
// session trusts its cached pages (see TVRDDiskTablePagesCacheManager). A
// session that holds a cached page or added or removed one gets no mark;
// no copy is taken of a page of its modified list (HoldsChangedCopy). While
// the mark is the same, taking a kept page would give the same bytes.
struct TVRDKeptCopyMark {
    uint64_t Changes = 0;
    int32_t SessionId = -1;
    int32_t Stamp = 0;
    bool operator==(const TVRDKeptCopyMark&) const = default;
};

class TVRDPageManager {
public:
    TVRDPageManager();
    // Frees every page; uncommitted pages are dropped without a word (the
    // close step reports them).
    virtual ~TVRDPageManager();
    TVRDPageManager(const TVRDPageManager&) = delete;
    TVRDPageManager& operator=(const TVRDPageManager&) = delete;

    // Slot 0 to 11.
    virtual int32_t GetTotalPageCount();
    virtual bool IsPageVersionValid(int32_t sessionId, TVRDPage* page);
    virtual void SetPageVersionValid(int32_t sessionId, TVRDPage* page);
    virtual void LoadFromStream(TVRDStream* stream);
    virtual void SaveToStream(TVRDStream* stream);
    // Gives the page a page number and a buffer.
    virtual void AllocatePage(TVRDPage* page) = 0;
    // Returns a page number to the storage's free space.
    virtual void FreePageNo(int32_t pageNo) = 0;
    // Returns the page numbers, in their order, as FreePageNo for each
    // would; a storage that can frees them in one pass. When it raises,
    // what was freed is not known. This default frees one at a time.
    virtual void FreePageNos(std::span<const int32_t> pageNos);
    // Fills (or points) the page's buffer from storage; False on failure.
    virtual bool ReadPage(TVRDPage* page) = 0;
    // Writes the page's buffer to storage.
    virtual void WritePage(TVRDPage* page) = 0;
    // Writes the pages (in page-number order) to storage; a storage that
    // can writes a run of consecutive pages in one call. When it raises,
    // written holds how many of the first pages reached storage, the others
    // did not. This default writes one page at a time.
    virtual void WritePages(std::span<TVRDPage* const> pages, size_t& written);
    // Fills the pages' buffers (in page-number order) from storage, as
    // ReadPage does; read[i] says whether pages[i] was read and found
    // whole. Never raises for a page it cannot read: that page's GetPage
    // reports it. This default reads one page at a time.
    virtual void ReadPages(std::span<TVRDPage* const> pages, std::vector<bool>& read);
    virtual void RemovePage(int32_t sessionId, int32_t pageNo);
    virtual TVRDPage* GetPage(int32_t sessionId, int32_t pageNo, bool validate, int32_t pageType);
    virtual void ApplyChanges(int32_t sessionId);

    // The version stored for a page, for the multi-user check of
    // TVRDPage::Refresh; kUnknownVersion when the storage holds no such page
    // (only multi-user engines are asked).
    virtual int32_t ReadStoredPageVersion(int32_t pageNo);

    // The close step of the page manager's owner: frees every page and then
    // reports uncommitted ones with "Cannot free non-commited pages"
    // (20097). Nothing is left for the destructor.
    void Close();

    TVRDPage* AddPage(int32_t sessionId, int32_t pageType);
    // Read-ahead: brings into the shared cache, in one storage call per run
    // of consecutive numbers, those of the pages that neither the cache nor
    // the session's changes hold, so that the GetPage calls about to come
    // for them find them there. A page is cached only when read whole and
    // of pageType, exactly as GetPage would cache it; any other is left to
    // its own GetPage to read and report. At most a quarter of the cache
    // limit is read at once. ofCurrentTable: the pages belong to the table
    // the session works in now (the pages of one value), so they count as
    // checked for it as GetPage's would; otherwise the first GetPage of a
    // multi-user engine checks each against storage (TVRDPage::Refresh).
    void ReadAhead(int32_t sessionId, std::span<const int32_t> pageNos, int32_t pageType, bool ofCurrentTable);
    void ReleasePage(TVRDPage* page);
    // A walk has left the page for good (see "Passed pages"): a cached copy,
    // clean, held by no one and behind pages used since, becomes the next to
    // go. Any other page, or one not cached, is left as it is.
    void MarkPassed(int32_t pageNo);
    virtual void CancelChanges(int32_t sessionId);
    // The mark under which the session may keep a copy of a page it reads
    // now, or trust one it kept (see "Kept copies"); false when it may not.
    // Engines that keep no copies answer false (this default).
    virtual bool GetKeptCopyMark(int32_t sessionId, TVRDKeptCopyMark& mark);

    // Min(1,000, available memory div 65,536).
    static int32_t ComputeCacheLimit(int64_t availableMemory);
    // The pages read ahead that stay cached on their first release (see
    // "Sequential reads"): three quarters of the cache limit.
    int32_t ReadAheadShare() const { return cacheLimit_ - cacheLimit_ / 4; }
    // The modified pages a session keeps before its added pages are written
    // early (see "Early writes"); 0 turns early writes off.
    void SetEarlyWriteLimit(int32_t pages) { earlyWriteLimit_ = pages; }
    int32_t GetEarlyWriteLimit() const { return earlyWriteLimit_; }
    // Pages written early since the manager was made.
    int64_t GetEarlyWriteCount() const { return earlyWriteCount_; }
    // Buffers of pages let go are kept for the next page that needs one:
    // as many as the shared cache has room for, and at least this many.
    static constexpr size_t kMinSpareBuffers = 16;
    // A kept buffer of the page size (its bytes are old), or nullptr.
    uint8_t* TakeSpareBuffer();
    size_t GetSpareBufferCount() const { return spareBuffers_.size(); }
    int32_t GetCacheLimit() const { return cacheLimit_; }
    const TVRDPageList& GetSharedCache() const { return sharedCache_; }

    int32_t GetPageSize() const { return pageSize_; }
    int32_t GetPageHeaderSize() const { return pageHeaderSize_; }
    int32_t GetPageDataSize() const { return pageDataSize_; }
    bool IsMultiUser() const { return multiUser_; }
    void SetMultiUser(bool multiUser) { multiUser_ = multiUser; }
    bool GetSkipTypeCheck() const { return skipTypeCheck_; }
    void SetSkipTypeCheck(bool skip) { skipTypeCheck_ = skip; }

    // The session's modified list, added and removed page numbers; nullptr
    // and empty when the session never used this manager.
    const TVRDPageList* FindModifiedList(int32_t sessionId) const;
    // Whether the session's own changed copy of the page waits in its
    // modified list (no other copy is what the session sees of it).
    bool HoldsChangedCopy(int32_t sessionId, int32_t pageNo) const;
    // Grows whenever a page may leave what it belonged to: a page removed,
    // a commit or a rollback begun, cached copies dropped or every page
    // freed. A page number remembered together with it still names the same
    // page of the same structure while it is unchanged.
    uint64_t GetLetGoEpoch() const { return letGoEpoch_; }
    std::vector<int32_t> GetAddedPageNos(int32_t sessionId) const;
    std::vector<int32_t> GetRemovedPageNos(int32_t sessionId) const;

protected:
    // Raises what ApplyChanges would refuse (pages still held, unmodified
    // or used pages in the modified list) without changing anything, so an
    // engine can check before it marks its file as being written.
    void CheckCanApplyChanges(int32_t sessionId) const;
    void SetPageSizes(uint16_t pageSize, uint16_t pageHeaderSize);
    void SetCacheLimit(int32_t limit) { cacheLimit_ = limit; }
    void SetTotalPageCount(int32_t count) { totalPageCount_ = count; }
    // Forgets the shared cache's copies of these page numbers (storage put
    // other content under them): unused copies are freed, copies in use
    // become stale as a commit's replaced pages do.
    void DropCachedPages(std::span<const int32_t> pageNos);
    // The part of a kept copy's mark every engine has (the changes counted,
    // the session); false while it holds a cached page or added or removed one.
    bool GetQuietMark(int32_t sessionId, TVRDKeptCopyMark& mark) const;

private:
    struct SessionEntry {
        explicit SessionEntry(int32_t id) : sessionId(id) {}
        int32_t sessionId;
        TVRDPageList modified;
        TVRDIntegerArray added{0, 100, 10};
        TVRDIntegerArray removed{0, 100, 10};
        // Pages of the shared cache this session holds (use count above 0).
        int32_t heldInCache = 0;
        // The numbers of added, kept only while early writes are on.
        std::unordered_set<int32_t> addedNos;
        // An early write failed in this transaction.
        bool earlyWritesStopped = false;
    };

    SessionEntry* FindSession(int32_t sessionId) const;
    // Every page taken and released asks: the session of the last call is
    // answered here without a call.
    SessionEntry& SessionOf(int32_t sessionId) {
        if (lastSession_ != nullptr && lastSession_->sessionId == sessionId) return *lastSession_;
        return FindOrAddSession(sessionId);
    }
    SessionEntry& FindOrAddSession(int32_t sessionId);
    static bool FindPageInList(const TVRDPageList* list, int32_t pageNo, TVRDPage*& page);
    static void RemovePageFromList(TVRDPageList* list, int32_t pageNo);
    // Takes the shared cache's copy of a page number out of the cache: freed
    // when unused, made stale when another session still holds it.
    void DropCachedCopy(int32_t pageNo);
    void TrimCache();
    // Writes and lets go the session's least recently released added pages
    // until its modified list is back within the early-write limit.
    void WriteAddedPagesEarly(SessionEntry& entry);
    // The end of a transaction: the session's record of added pages goes.
    static void ForgetAddedPages(SessionEntry& entry);
    // Frees a page object that is in no list, keeping its buffer when there
    // is room.
    void DisposePage(TVRDPage* page);
    void FreeSpareBuffers();
    int32_t NextStartVersion();
    // Frees every page object; true when a session had uncommitted pages.
    bool FreePages();

    int32_t cacheLimit_;
    uint64_t letGoEpoch_ = 0;
    int32_t earlyWriteLimit_ = 0;
    int64_t earlyWriteCount_ = 0;
    TVRDPageList sharedCache_;
    std::vector<std::unique_ptr<SessionEntry>> sessions_;
    // The entry found last: nearly every call is for the same session.
    mutable SessionEntry* lastSession_ = nullptr;
    std::vector<uint8_t*> spareBuffers_;
    // Scratch list of a commit's pages in page-number order.
    std::vector<TVRDPage*> commitOrder_;
    // Scratch list of the pages an early write takes at once.
    std::vector<TVRDPage*> earlyBatch_;
    uint16_t pageSize_ = 0;
    uint16_t pageHeaderSize_ = 0;
    uint16_t pageDataSize_ = 0;
    int32_t totalPageCount_ = 0;
    // Changes to any page's content seen so far (see "Kept copies").
    uint64_t contentChanges_ = 0;
    bool multiUser_ = false;
    bool skipTypeCheck_ = false;
};

}  // namespace vrd
