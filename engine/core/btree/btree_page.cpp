// The B-tree page view: layout, search inside a page, and the structural
// changes (insert with split, delete with merge, root growth and collapse).
// The tree invariants are listed in btree_page.h.

#include "engine/core/btree/btree_page.h"

#include <cstddef>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/pages/page_manager.h"

namespace vrd {

namespace btree {

void CheckKeyFitsPage(int32_t keySize, int32_t pageDataSize) {
    const int64_t nodeEntry = int64_t{keySize} + kNodeValueSize;
    if (keySize <= 0 || keySize > 65535 || 3 * nodeEntry > int64_t{pageDataSize} - kHeaderSize) {
        throw EVRDException(kErrIndexKeyTooLarge, {keySize, pageDataSize});
    }
}

}  // namespace btree

namespace {

// How a key of one whole integer (its number, or null) compares with the
// column of an entry of that layout, as CompareKeys orders them.
int32_t CompareIntegerColumn(const TVRDIntegerKeyLayout& integer, bool keyNull, int64_t keyNumber,
                             const uint8_t* column) {
    const bool entryNull = integer.Flagged && column[0] == 0x01;
    int32_t r;
    if (keyNull || entryNull) {
        r = keyNull == entryNull ? 0 : (keyNull ? -1 : 1);
    } else {
        const int64_t n = LoadKeyInteger(column + (integer.Flagged ? 1 : 0), integer.Width);
        r = keyNumber < n ? -1 : (n < keyNumber ? 1 : 0);
    }
    return integer.Descending ? -r : r;
}

}  // namespace

void TVRDBTreeChainGuard::Step(int32_t pageNo) {
    for (size_t i = 0; i < firstCount_; ++i)
        if (first_[i] == pageNo) throw EVRDException(kErrIndexPageDamaged, {pageNo});
    if (firstCount_ < first_.size()) {
        first_[firstCount_++] = pageNo;
        return;
    }
    if (!met_.insert(pageNo).second) throw EVRDException(kErrIndexPageDamaged, {pageNo});
}

namespace {

// A copy of a key, so that it survives changes to the page it came from.
std::vector<uint8_t> CopyKey(const uint8_t* key, int32_t size) { return std::vector<uint8_t>(key, key + size); }

}  // namespace

TVRDBTreePage::TVRDBTreePage(TVRDPageManager* manager, TVRDBTreeKeyRef* keyRef)
    : TVRDPageController(nullptr), manager_(manager), keyRef_(keyRef) {}

TVRDBTreePage::TVRDBTreePage(TVRDPageManager* manager, TVRDBTreeKeyRef* keyRef, TVRDPage* page)
    : TVRDPageController(page), manager_(manager), keyRef_(keyRef) {}

TVRDBTreePage::~TVRDBTreePage() noexcept(false) {
    if (page_ == nullptr || !ownsPage_) return;
    try {
        ClosePage();
    } catch (...) {
        // An error already on its way out is the one to report. (Asked only
        // when the release failed: the question costs more than the release.)
        if (std::uncaught_exceptions() == 0) throw;
    }
}

void TVRDBTreePage::OpenPage(int32_t sessionId, int32_t pageNo) {
    ClosePage();
    page_ = manager_->GetPage(sessionId, pageNo, true, btree::kIndexPageType);
    ownsPage_ = true;
    CheckLayout();
}

void TVRDBTreePage::CheckLayout() {
    // Every entry is found by arithmetic on these fields: a page whose key
    // size is not its tree's, or whose entries would run past the buffer,
    // is refused before any of them is read. (The buffer, not the data
    // area: between an insert and its split a page holds one entry more.)
    const int64_t capacity = int64_t{page_->GetBufferSize()} - page_->GetHeaderSize();
    const bool sound = GetKeySize() > 0 && (keyRef_->KeySize <= 0 || GetKeySize() == keyRef_->KeySize) &&
                       int64_t{GetHeaderSize()} + int64_t{GetEntryCount()} * GetEntrySize() <= capacity;
    if (sound) return;
    const int32_t pageNo = page_->GetPageNo();
    ClosePage();
    throw EVRDException(kErrIndexPageDamaged, {pageNo});
}

void TVRDBTreePage::AllocatePage(int32_t sessionId) {
    ClosePage();
    page_ = manager_->AddPage(sessionId, btree::kIndexPageType);
    ownsPage_ = true;
    InitPage();
}

void TVRDBTreePage::ClosePage() {
    if (page_ == nullptr) return;
    TVRDPage* page = page_;
    page_ = nullptr;
    if (ownsPage_) {
        ownsPage_ = false;
        manager_->ReleasePage(page);
    }
}

int32_t TVRDBTreePage::GetChildPageNo(int32_t i) const {
    int32_t v;
    std::memcpy(&v, EntryValue(i), 4);
    return v;
}

void TVRDBTreePage::InitPage() {
    uint8_t* d = Data();
    std::memset(d, 0, btree::kHeaderSize);
    SetPrevPage(-1);
    SetNextPage(-1);
}

void TVRDBTreePage::InitRootLeaf() {
    btree::CheckKeyFitsPage(keyRef_->KeySize, GetPageDataSize());
    InitPage();
    SetRoot(true);
    SetLeaf(true);
    SetOriginFlag(1);
    SetExtension(false);
    SetVarAreaSize(0);
    SetKeySize(keyRef_->KeySize);
}

void TVRDBTreePage::CopyEntriesFrom(const TVRDBTreePage& source, int32_t first, int32_t count) {
    const int32_t header = source.GetHeaderSize();
    const int32_t e = source.GetEntrySize();
    std::memcpy(Data(), source.Data(), header);
    std::memcpy(Data() + header, source.EntryKey(first), static_cast<size_t>(count) * e);
    SetEntryCount(count);
}

void TVRDBTreePage::AppendEntriesFrom(const TVRDBTreePage& source, int32_t first, int32_t count) {
    const int32_t n = GetEntryCount();
    std::memcpy(EntryKey(n), source.EntryKey(first), static_cast<size_t>(count) * GetEntrySize());
    SetEntryCount(n + count);
}

void TVRDBTreePage::PrependEntriesFrom(const TVRDBTreePage& source, int32_t first, int32_t count) {
    const int32_t n = GetEntryCount();
    const size_t e = static_cast<size_t>(GetEntrySize());
    std::memmove(EntryKey(0) + count * e, EntryKey(0), n * e);
    std::memcpy(EntryKey(0), source.EntryKey(first), count * e);
    SetEntryCount(n + count);
}

void TVRDBTreePage::SetEntryKey(int32_t i, const uint8_t* key) { std::memcpy(EntryKey(i), key, GetKeySize()); }

void TVRDBTreePage::SetEntryValue(int32_t i, const uint8_t* value) {
    std::memcpy(EntryValue(i), value, GetValueSize());
}

namespace {

// The search of a sorted page shared by every kind of key: compareAt(i) is
// the sign of the searched key against entry i, settle(i, r) settles a tie
// (r == 0) against the record id searched for, if any.
template <typename Compare, typename Settle>
int32_t SearchEntries(int32_t n, int32_t lowBound, int32_t tieMode, int32_t& resultKind, Compare compareAt,
                      Settle settle) {
    // Keys mostly come in ascending order (counters, dates): one past the
    // last entry is tried first, and then the search is one comparison.
    if (lowBound <= n - 1 && compareAt(n - 1) > 0) {
        resultKind = 2;
        return n;
    }
    int32_t lo = lowBound;
    int32_t hi = n - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        int32_t r = compareAt(mid);
        if (r == 0) r = settle(mid);
        if (r < 0) {
            hi = mid - 1;
        } else if (r > 0) {
            lo = mid + 1;
        } else {
            resultKind = 1;
            int32_t pos = mid;
            if (tieMode == 0) {
                while (pos - 1 >= lowBound && compareAt(pos - 1) == 0) --pos;
            } else if (tieMode == 1) {
                while (pos + 1 <= n - 1 && compareAt(pos + 1) == 0) ++pos;
            }
            return pos;
        }
    }
    resultKind = 2;
    return lo;
}

// A key of one whole integer that is not null, searched among entries of
// one layout: the layout's choices are made once for the whole search
// instead of at every comparison (every primary key search by value).
template <uint8_t Width, bool Flagged, bool Descending>
int32_t SearchIntegerEntries(const uint8_t* column0, ptrdiff_t entrySize, int64_t keyNumber, int32_t n,
                             int32_t lowBound, int32_t tieMode, int32_t& resultKind) {
    auto compareAt = [=](int32_t i) {
        const uint8_t* column = column0 + i * entrySize;
        int32_t r;
        if (Flagged && column[0] == 0x01) {
            r = 1;  // nulls come first
        } else {
            const int64_t v = LoadKeyInteger(column + (Flagged ? 1 : 0), Width);
            r = keyNumber < v ? -1 : (v < keyNumber ? 1 : 0);
        }
        return Descending ? -r : r;
    };
    return SearchEntries(n, lowBound, tieMode, resultKind, compareAt, [](int32_t) { return 0; });
}

using IntegerSearch = int32_t (*)(const uint8_t*, ptrdiff_t, int64_t, int32_t, int32_t, int32_t, int32_t&);

IntegerSearch IntegerSearchFor(const TVRDIntegerKeyLayout& layout) {
    static constexpr IntegerSearch kSearches[2][2][2] = {
        {{SearchIntegerEntries<4, false, false>, SearchIntegerEntries<4, false, true>},
         {SearchIntegerEntries<4, true, false>, SearchIntegerEntries<4, true, true>}},
        {{SearchIntegerEntries<8, false, false>, SearchIntegerEntries<8, false, true>},
         {SearchIntegerEntries<8, true, false>, SearchIntegerEntries<8, true, true>}}};
    return kSearches[layout.Width == 8 ? 1 : 0][layout.Flagged ? 1 : 0][layout.Descending ? 1 : 0];
}

}  // namespace

int32_t TVRDBTreePage::SearchPage(bool resolve, int32_t sessionId, int32_t tieMode, int32_t& resultKind,
                                  int32_t lowBound, const uint8_t* recordId, const uint8_t* key) {
    const int32_t n = GetEntryCount();
    if (n == 0) {
        resultKind = 5;
        return 0;
    }
    // The layout holds still during a search: the entries are found by
    // arithmetic instead of rereading the header for each one.
    const uint8_t* const entries = EntryKey(0);
    const ptrdiff_t entrySize = GetEntrySize();
    const ptrdiff_t keySize = GetKeySize();
    TVRDBTreeKeyRef* const keyRef = keyRef_;
    // A key of one whole integer (most primary keys, the page indexes) is
    // compared in place, its own value loaded once, as CompareKeys would
    // order it; any other key by CompareKeys.
    TVRDIntegerKeyLayout integer;
    const bool inPlace = keyRef->IntegerKey(integer);
    const uint8_t* const keyValue = key + integer.Offset + (integer.Flagged ? 1 : 0);
    const bool keyNull = inPlace && integer.Flagged && key[integer.Offset] == 0x01;
    const int64_t keyNumber = !inPlace || keyNull ? 0 : LoadKeyInteger(keyValue, integer.Width);
    if (inPlace && !keyNull && recordId == nullptr)
        return IntegerSearchFor(integer)(entries + integer.Offset, entrySize, keyNumber, n, lowBound, tieMode,
                                         resultKind);
    auto compareAt = [&](int32_t i) {
        const uint8_t* entry = entries + i * entrySize;
        if (!inPlace) return keyRef->CompareKeys(key, entry, entry + keySize, nullptr, sessionId, resolve);
        return CompareIntegerColumn(integer, keyNull, keyNumber, entry + integer.Offset);
    };
    auto settle = [&](int32_t i) { return recordId != nullptr ? CompareRecordIdAt(sessionId, i, recordId, key) : 0; };
    if (inPlace) return SearchEntries(n, lowBound, tieMode, resultKind, compareAt, settle);
    // A key of two whole integers (an index on a number and a date, a
    // range on the second with the first fixed) is compared in place too,
    // its values loaded once.
    TVRDIntegerPairKeyLayout pair;
    if (keyRef->IntegerPairKey(pair)) {
        const TVRDIntegerPairSearchKey searched(pair, key);
        auto comparePair = [&](int32_t i) { return searched.CompareTo(entries + i * entrySize); };
        return SearchEntries(n, lowBound, tieMode, resultKind, comparePair, settle);
    }
    // A key of one whole text (names, codes) reads the searched value once
    // instead of at every comparison.
    TVRDAnsiKeyLayout text;
    if (keyRef->AnsiKey(text)) {
        const TVRDAnsiSearchKey searched(text, key);
        auto compareText = [&](int32_t i) { return searched.CompareTo(entries + i * entrySize); };
        return SearchEntries(n, lowBound, tieMode, resultKind, compareText, settle);
    }
    return SearchEntries(n, lowBound, tieMode, resultKind, compareAt, settle);
}

int32_t TVRDBTreePage::CompareKeyAt(bool resolve, int32_t sessionId, const uint8_t* key, int32_t i) {
    const uint8_t* entry = EntryKey(i);
    TVRDIntegerKeyLayout integer;
    if (!keyRef_->IntegerKey(integer))
        return keyRef_->CompareKeys(key, entry, entry + GetKeySize(), nullptr, sessionId, resolve);
    const bool keyNull = integer.Flagged && key[integer.Offset] == 0x01;
    const int64_t keyNumber =
        keyNull ? 0 : LoadKeyInteger(key + integer.Offset + (integer.Flagged ? 1 : 0), integer.Width);
    return CompareIntegerColumn(integer, keyNull, keyNumber, entry + integer.Offset);
}

void TVRDBTreePage::InsertAt(int32_t position, const uint8_t* key, const uint8_t* value) {
    const int32_t n = GetEntryCount();
    const int32_t e = GetEntrySize();
    if (GetHeaderSize() + (n + 1) * e > GetPageDataSize() && page_->GetBufferSize() < GetPageSize() + e) {
        SetBufferSize(GetPageSize() + e);
    }
    uint8_t* at = EntryKey(position);
    std::memmove(at + e, at, static_cast<size_t>(n - position) * e);
    std::memset(at, 0, e);
    if (key != nullptr) std::memcpy(at, key, GetKeySize());
    if (value != nullptr) std::memcpy(at + GetKeySize(), value, GetValueSize());
    SetEntryCount(n + 1);
}

void TVRDBTreePage::RemoveAt(int32_t position) {
    const int32_t n = GetEntryCount();
    if (n == 0) throw EVRDException(20025, "Index error: page is empty");
    const int32_t e = GetEntrySize();
    uint8_t* at = EntryKey(position);
    std::memmove(at, at + e, static_cast<size_t>(n - position - 1) * e);
    SetEntryCount(n - 1);
}

void TVRDBTreePage::RemoveAll(const int32_t* positions, size_t count) {
    if (count == 0) return;
    const int32_t n = GetEntryCount();
    if (static_cast<size_t>(n) < count) throw EVRDException(20025, "Index error: page is empty");
    const size_t e = static_cast<size_t>(GetEntrySize());
    uint8_t* const first = EntryKey(0);
    // Each stretch of entries between two removed ones moves down once.
    size_t to = static_cast<size_t>(positions[0]);
    for (size_t k = 0; k < count; ++k) {
        const size_t from = static_cast<size_t>(positions[k]) + 1;
        const size_t end = k + 1 < count ? static_cast<size_t>(positions[k + 1]) : static_cast<size_t>(n);
        if (end > from) std::memmove(first + to * e, first + from * e, (end - from) * e);
        to += end - from;
    }
    SetEntryCount(n - static_cast<int32_t>(count));
}

void TVRDBTreePage::Split(int32_t sessionId, TVRDKeyPath& path, int32_t insertedAt) {
    const int32_t keep = SplitPoint(insertedAt);
    if (IsRoot()) {
        SplitRoot(sessionId, keep);
    } else {
        SplitPage(sessionId, path, keep);
    }
}

int32_t TVRDBTreePage::SplitPoint(int32_t insertedAt) const {
    const int32_t n = GetEntryCount();
    // An entry after every other of the tree is most often one of a run of
    // growing keys (a counter, a load in key order), and the next ones
    // follow it: the page keeps every entry it held, full, and the new page
    // starts with the new entry alone. Halves there would leave every page
    // of such a run half empty for good, as no later insert lands before
    // the end. Anywhere else the halves leave room on both sides for the
    // inserts to come. The page held n - 1 entries before the insert, so
    // they fit, and an overfull page holds at least two, so both sides keep
    // entries either way.
    if (keyRef_->KeepFullPagesOnAppend && insertedAt == n - 1 && GetNextPage() == -1) return n - 1;
    return n / 2;
}

void TVRDBTreePage::SplitRoot(int32_t sessionId, int32_t keep) {
    TVRDBTreePage a(manager_, keyRef_);
    TVRDBTreePage b(manager_, keyRef_);
    a.AllocatePage(sessionId);
    b.AllocatePage(sessionId);
    const int32_t n = GetEntryCount();
    const int32_t h = keep;
    a.CopyEntriesFrom(*this, 0, h);
    b.CopyEntriesFrom(*this, h, n - h);
    a.SetRoot(false);
    b.SetRoot(false);
    a.SetNextPage(b.GetPageNo());
    b.SetPrevPage(a.GetPageNo());
    a.SetModified();
    b.SetModified();
    SetLeaf(false);
    SetEntryCount(0);
    TVRDKeyPath unused;  // a node of fewer than two entries appends
    InsertNodeEntry(sessionId, nullptr, a.GetPageNo(), unused);
    const std::vector<uint8_t> separator = CopyKey(b.EntryKey(0), GetKeySize());
    InsertNodeEntry(sessionId, separator.data(), b.GetPageNo(), unused);
    SetModified();
}

void TVRDBTreePage::SplitPage(int32_t sessionId, TVRDKeyPath& path, int32_t keep) {
    TVRDBTreePage c(manager_, keyRef_);
    c.AllocatePage(sessionId);
    const int32_t n = GetEntryCount();
    const int32_t h = keep;
    c.CopyEntriesFrom(*this, h, n - h);
    c.SetNextPage(GetNextPage());
    c.SetPrevPage(GetPageNo());
    if (GetNextPage() != -1) {
        TVRDBTreePage next(manager_, keyRef_);
        next.OpenPage(sessionId, GetNextPage());
        next.SetPrevPage(c.GetPageNo());
        next.SetModified();
    }
    SetNextPage(c.GetPageNo());
    SetEntryCount(h);
    SetModified();
    c.SetModified();
    const std::vector<uint8_t> separator = CopyKey(c.EntryKey(0), GetKeySize());
    const int32_t newPageNo = c.GetPageNo();
    c.ClosePage();
    path.GoUp();
    {
        TVRDBTreePage parent(manager_, keyRef_);
        parent.OpenPage(sessionId, path.Current().PageNo);
        parent.InsertNodeEntry(sessionId, separator.data(), newPageNo, path);
    }
    path.GoDown();
}

void TVRDBTreePage::InsertNodeEntry(int32_t sessionId, const uint8_t* key, int32_t childPageNo, TVRDKeyPath& path) {
    if (IsLeaf()) throw EVRDException(20020, "Internal index error");
    const int32_t n = GetEntryCount();
    const int32_t position = n < 2 ? n : path.Current().Slot + 1;
    uint8_t value[btree::kNodeValueSize];
    std::memcpy(value, &childPageNo, sizeof value);
    InsertAt(position, key, value);
    if (IsOverfull()) {
        Split(sessionId, path, position);
    } else {
        SetModified();
    }
}

bool TVRDBTreePage::TryMerge(int32_t sessionId, TVRDKeyPath& path) {
    if (IsRoot()) return false;
    if (GetPrevPage() != -1) {
        TVRDBTreePage previous(manager_, keyRef_);
        previous.OpenPage(sessionId, GetPrevPage());
        if (TryMergeWith(sessionId, previous, path)) return true;
    }
    if (GetNextPage() != -1) {
        TVRDBTreePage next(manager_, keyRef_);
        next.OpenPage(sessionId, GetNextPage());
        if (TryMergeWith(sessionId, next, path)) return true;
    }
    return false;
}

bool TVRDBTreePage::TryMergeWith(int32_t sessionId, TVRDBTreePage& sibling, TVRDKeyPath& path) {
    const int32_t n = GetEntryCount();
    // An empty page always goes: its nothing fits even beside an exactly
    // full sibling, and an empty page left in a level would give searches
    // a subtree without a first key.
    const bool fits =
        n == 0 || (n + sibling.GetEntryCount()) * GetEntrySize() + GetHeaderSize() < sibling.GetPageDataSize();
    if (!fits) return false;
    if (sibling.GetPageNo() == GetPrevPage()) {
        MergeIntoPrevious(sessionId, sibling, path);
    } else {
        MergeIntoNext(sessionId, sibling, path);
    }
    manager_->RemovePage(sessionId, GetPageNo());
    return true;
}

void TVRDBTreePage::MergeIntoPrevious(int32_t sessionId, TVRDBTreePage& previous, TVRDKeyPath& path) {
    const int32_t nextNo = GetNextPage();
    if (nextNo != -1) {
        TVRDBTreePage next(manager_, keyRef_);
        next.OpenPage(sessionId, nextNo);
        next.SetPrevPage(GetPrevPage());
        next.SetModified();
    }
    path.GoUp();
    const int32_t n = GetEntryCount();
    if (!IsLeaf() && n > 0) {
        // Entry 0 becomes an inner entry of the previous page: its key must
        // be a true lower bound of its subtree.
        std::vector<uint8_t> first(static_cast<size_t>(GetKeySize()));
        if (GetFirstKey(sessionId, first.data())) {
            SetEntryKey(0, first.data());
            SetModified();
        }
    }
    previous.AppendEntriesFrom(*this, 0, n);
    previous.SetNextPage(nextNo);
    previous.SetModified();
    {
        TVRDBTreePage parent(manager_, keyRef_);
        parent.OpenPage(sessionId, path.Current().PageNo);
        parent.RemoveChildEntry(sessionId, path, true);
    }
    path.GoDown();
}

void TVRDBTreePage::MergeIntoNext(int32_t sessionId, TVRDBTreePage& next, TVRDKeyPath& path) {
    const int32_t prevNo = GetPrevPage();
    if (prevNo != -1) {
        TVRDBTreePage previous(manager_, keyRef_);
        previous.OpenPage(sessionId, prevNo);
        previous.SetNextPage(GetNextPage());
        previous.SetModified();
    }
    path.GoUp();
    if (!next.IsLeaf() && next.GetEntryCount() > 0) {
        std::vector<uint8_t> first(static_cast<size_t>(GetKeySize()));
        if (next.GetFirstKey(sessionId, first.data())) next.SetEntryKey(0, first.data());
    }
    // The next page's range now starts with this page's first key: that key,
    // read from the entries themselves, is what the separator leading there
    // drops to. A node's entry-0 key would not do: it is never compared, so
    // nothing keeps it true when a merge into the node's first child lowers
    // the separator above the node.
    std::vector<uint8_t> first(static_cast<size_t>(GetKeySize()));
    const bool hasFirst = GetFirstKey(sessionId, first.data());
    next.PrependEntriesFrom(*this, 0, GetEntryCount());
    next.SetPrevPage(prevNo);
    next.SetModified();
    {
        TVRDBTreePage parent(manager_, keyRef_);
        parent.OpenPage(sessionId, path.Current().PageNo);
        parent.RemoveChildEntry(sessionId, path, false, hasFirst ? first.data() : nullptr);
    }
    path.GoDown();
}

void TVRDBTreePage::SetKeyAtLevel(int32_t sessionId, TVRDKeyPath& path, int32_t level, int32_t slot,
                                  const uint8_t* key) {
    TVRDBTreePage ancestor(manager_, keyRef_);
    ancestor.OpenPage(sessionId, path.GetLevel(level).PageNo);
    ancestor.SetEntryKey(slot, key);
    ancestor.SetModified();
}

void TVRDBTreePage::RemoveChildEntry(int32_t sessionId, TVRDKeyPath& path, bool mergedIntoPrevious,
                                     const uint8_t* movedFirstKey) {
    if (IsLeaf()) throw EVRDException(20024, "Internal index error");
    const int32_t level = path.GetCurrentLevel();
    const int32_t s = path.GetLevel(level).Slot;
    const int32_t n = GetEntryCount();
    if (mergedIntoPrevious) {
        // The child left this node's subtree for the one before it: the
        // subtree now starts at entry 1, and the separator that leads here
        // from the nearest ancestor says so.
        if (s == 0 && n >= 2) {
            const std::vector<uint8_t> key = CopyKey(EntryKey(1), GetKeySize());
            for (int32_t e = level - 1; e >= 0; --e) {
                if (path.GetLevel(e).Slot > 0) {
                    SetKeyAtLevel(sessionId, path, e, path.GetLevel(e).Slot, key.data());
                    break;
                }
            }
        }
    } else if (movedFirstKey != nullptr) {
        // The child's entries went to the start of the next page: the
        // separator leading to that page drops to the first of them. An
        // empty child moved nothing, and the separator stays as it is.
        const std::vector<uint8_t> key = CopyKey(movedFirstKey, GetKeySize());
        for (int32_t e = level; e >= 0; --e) {
            const TVRDKeyPath::Level& at = path.GetLevel(e);
            const int32_t count = e == level ? n : at.Count;
            if (at.Slot < count - 1) {
                if (e == level) {
                    SetEntryKey(s + 1, key.data());
                } else {
                    SetKeyAtLevel(sessionId, path, e, at.Slot + 1, key.data());
                }
                break;
            }
        }
    }
    RemoveAt(s);
    SetModified();
    if (IsUnderfull() && !TryMerge(sessionId, path) && IsRoot()) CollapseRoot(sessionId);
}

void TVRDBTreePage::CollapseRoot(int32_t sessionId) {
    // Repeated while the root is a node of one child, so that a tree emptied
    // by deletes ends as one root leaf however its levels shrank.
    while (!IsLeaf() && GetEntryCount() == 1) {
        TVRDBTreePage child(manager_, keyRef_);
        child.OpenPage(sessionId, GetChildPageNo(0));
        CopyEntriesFrom(child, 0, child.GetEntryCount());
        SetRoot(true);
        SetModified();
        manager_->RemovePage(sessionId, child.GetPageNo());
    }
}

}  // namespace vrd
