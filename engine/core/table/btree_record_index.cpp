#include "engine/core/table/btree_record_index.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "engine/core/btree/btree_bulk_load.h"
#include "engine/core/btree/btree_page.h"
#include "engine/core/btree/btree_path_walk.h"
#include "engine/core/table/btree_record_key.h"
#include "engine/core/table/cursor.h"
#include "engine/core/table/cursor_factory.h"
#include "engine/core/base/exact_type_cast.h"
#include "engine/core/base/exception.h"
#include "engine/core/base/raw_values.h"
#include "engine/core/pages/page_manager.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/core/table/session.h"
#include "engine/core/table/table_data.h"
#include "platform/rtl/collation_primaries.h"

namespace vrd {

namespace {

// The session an index operation of a cursor runs in: the internal session
// -2 without a cursor.
int32_t SessionOf(const TVRDCursor* cursor) {
    return cursor != nullptr && cursor->Session != nullptr ? cursor->Session->SessionId : -2;
}

// A key (or full key) buffer of the key reference, zero-filled, freed on
// every exit. Keys of common sizes live in the object itself: one tree
// operation would otherwise spend about as much on the heap as on its
// search.
class KeyBuffer {
public:
    KeyBuffer(TVRDBTreeKeyRef& keyRef, bool full) {
        const int32_t size = full ? keyRef.FullKeySize : keyRef.KeySize;
        if (size > 0 && size <= kInlineSize) {
            std::memset(inline_.data(), 0, static_cast<size_t>(size));
            p_ = inline_.data();
        } else {
            // Sizes out of reach (and 0, which the memory manager refuses)
            // take the memory manager's block.
            p_ = full ? keyRef.AllocFullKey() : keyRef.AllocKey();
            heap_ = true;
        }
    }
    ~KeyBuffer() {
        if (heap_) TVRDBTreeKeyRef::FreeKey(p_);
    }
    KeyBuffer(const KeyBuffer&) = delete;
    KeyBuffer& operator=(const KeyBuffer&) = delete;
    uint8_t* get() const { return p_; }

private:
    static constexpr int32_t kInlineSize = 128;
    std::array<uint8_t, kInlineSize> inline_;
    uint8_t* p_ = nullptr;
    bool heap_ = false;
};

// Narrows the key reference to the first n columns (and string prefixes, for
// a partial search) for one operation.
class KeyScope {
public:
    KeyScope(TVRDRecordKeyRef& keyRef, int32_t columns) : keyRef_(keyRef), saved_(keyRef.ColumnCountInUse) {
        keyRef_.ColumnCountInUse = std::clamp(columns, 0, keyRef_.GetColumnCount());
    }
    ~KeyScope() {
        keyRef_.ColumnCountInUse = saved_;
        if (partialBuffer_ != nullptr) keyRef_.SetPartialLengths(partialBuffer_, false);
    }
    KeyScope(const KeyScope&) = delete;
    KeyScope& operator=(const KeyScope&) = delete;
    void SetPartial(const uint8_t* recordBuffer, bool partial) {
        keyRef_.SetPartialLengths(recordBuffer, partial);
        partialBuffer_ = recordBuffer;
    }

private:
    TVRDRecordKeyRef& keyRef_;
    int32_t saved_;
    const uint8_t* partialBuffer_ = nullptr;
};

// Steps of a range walk that compare each entry with the end's key before
// the end is searched as a path (see TVRDBTreeSearchPosition).
constexpr int32_t kKeyComparedSteps = 16;

// Whether a column in use under the key's current scope is cut: its ties do
// not tell the order of the entries.
bool HasCutColumn(const TVRDRecordKeyRef& keyRef) {
    for (int32_t i = 0; i < keyRef.ColumnCountInUse; ++i) {
        if (keyRef.Columns[static_cast<size_t>(i)].Cut()) return true;
    }
    return false;
}

// Whether an entry whose key compared with the bound's gave order lies
// within a bound of that kind.
bool WithinBound(uint8_t kind, int32_t order) {
    switch (kind) {
        case kCmpLess: return order < 0;
        case kCmpLessOrEqual: return order <= 0;
        case kCmpGreater: return order > 0;
        case kCmpGreaterOrEqual: return order >= 0;
        default: return order == 0;
    }
}

// No record beyond the end walked: after the last (forward) or before the
// first record.
void FellOffTheEnd(TVRDNavigationRequest& request, bool forward) {
    request.Result = forward ? kNavAfterLast : kNavBeforeFirst;
    request.AfterLast = forward;
    request.BeforeFirst = !forward;
}

void WriteRecordId(const TVRDRecordId& id, uint8_t (&bytes)[TVRDRecordId::kSize]) { id.WriteTo(bytes); }

}  // namespace

struct TVRDBTreeRecordIndex::KeptRoot {
    TVRDPageManager* Manager = nullptr;
    int32_t PageNo = -1;
    // The mark of the last lookup; the copy, when there is one, was taken
    // under it.
    TVRDKeptCopyMark Mark;
    bool HasCopy = false;
    std::vector<uint8_t> Bytes;
    // The page view over Bytes (not owned by it): what the descent reads.
    std::unique_ptr<TVRDPage> Page;
    // Copies of pages below the root by page number, all taken under Mark
    // (only while the root's copy is kept). Their buffers and page views
    // are made once and used again for the copies taken under later marks.
    struct Copy {
        std::vector<uint8_t> Bytes;
        std::unique_ptr<TVRDPage> Page;
    };
    std::unordered_map<int32_t, Copy*> Below;
    std::vector<std::unique_ptr<Copy>> Copies;
    size_t Used = 0;
    // Copies taken by the lookup under way.
    size_t Taken = 0;
    // The copy of the leaf in which the last lookup through the copies
    // found its entry (none when it found none there, or when the copies
    // went at its end): what that lookup read of the leaf, under the lock
    // it was read under.
    const TVRDPage* FoundLeaf = nullptr;
    void DropCopies() {
        HasCopy = false;
        Page.reset();
        Below.clear();
        Used = 0;
        FoundLeaf = nullptr;
    }
};

namespace {

// The pages below a kept root one index keeps at most (half a megabyte of
// 8 KB pages): room for the leaves of a few tens of thousands of integer
// keys, so that a join's seeks into a table of that size open no page
// while nothing changes, and no more memory for a larger tree (its pages
// past the bound are opened as before).
constexpr size_t kMaxKeptPages = 64;

}  // namespace

TVRDBTreeRecordIndex::TVRDBTreeRecordIndex(TVRDBaseIndexManager* indexManager) : TVRDIndex(indexManager) {}

TVRDBTreeRecordIndex::~TVRDBTreeRecordIndex() = default;

TVRDPageManager* TVRDBTreeRecordIndex::PageManager() const {
    return GetIndexManager()->GetIndexPageManager(*GetDefinition());
}

int32_t TVRDBTreeRecordIndex::Root() const { return GetDefinition() != nullptr ? GetDefinition()->RootPageNo : -1; }

void TVRDBTreeRecordIndex::SetupKeyRef(const TVRDIndexDef& definition) {
    auto keyRef = std::make_unique<TVRDRecordKeyRef>();
    keyRef->Setup(definition, GetIndexManager()->GetTableData());
    keyRef->ValueSize = TVRDRecordId::kSize;
    keyRef_ = std::move(keyRef);
}

// ---------------------------------------------------------------- life

void TVRDBTreeRecordIndex::CreateIndex(TVRDCursor* cursor, TVRDIndexDef& definition) {
    TVRDIndex::CreateIndex(cursor, definition);
    SetupKeyRef(definition);
    const int32_t sessionId = SessionOf(cursor);
    {
        TVRDBTreePage root(PageManager(), keyRef_.get());
        root.AllocatePage(sessionId);
        root.InitRootLeaf();
        root.SetModified();
        definition.RootPageNo = root.GetPageNo();
        Definition()->RootPageNo = root.GetPageNo();
    }
    if (cursor == nullptr) return;

    // One entry per stored record, read through a cursor of the layer above
    // opened directly on this table.
    TVRDTableData* tableData = GetIndexManager()->GetTableData();
    std::unique_ptr<TVRDCursor> scan = CreateScanCursor(cursor->Session, cursor->TableName, tableData);
    // The scan cursor reads into its current buffer; one is given to it
    // unless opening it made one already, and only that one is freed here.
    struct BufferGuard {
        TVRDCursor& cursor;
        bool owned = false;
        ~BufferGuard() {
            if (owned && cursor.CurrentBuffer != nullptr) cursor.FreeRecordBuffer(cursor.CurrentBuffer);
        }
    } guard{*scan};
    if (scan->CurrentBuffer == nullptr) {
        scan->CurrentBuffer = scan->AllocRecordBuffer();
        guard.owned = true;
    }
    if (std::any_of(keyRef_->Columns.begin(), keyRef_->Columns.end(), [](const TVRDKeyColumn& c) { return c.Cut(); })) {
        // Cut columns need the records to settle ties: entry by entry. A
        // column kept whole at the truncated layout compares as its values.
        while (scan->GetRecord(kNavNext) == kNavFound) InsertEntry(scan.get());
        return;
    }
    LoadSorted(SessionOf(cursor), *scan);
}

namespace {

// The most columns a key may have for the sort of an index build to compare
// numbers instead of keys.
constexpr size_t kMaxIntegerKeyColumns = 4;

// Whether every column of the key is a whole column of an integer type
// (dates and times are day and millisecond numbers), all of them in use:
// such keys order as the numbers they hold, column by column.
bool IsIntegerKey(const TVRDBTreeKeyRef& keyRef) {
    const int32_t count = keyRef.GetColumnCount();
    if (count < 1 || static_cast<size_t>(count) > kMaxIntegerKeyColumns || keyRef.ColumnCountInUse < count)
        return false;
    for (const TVRDKeyColumn& c : keyRef.Columns) {
        if (c.Reserve != 0) return false;
        switch (static_cast<BaseType>(c.DataType)) {
            case BaseType::ShortInt:
            case BaseType::SmallInt:
            case BaseType::Integer:
            case BaseType::Date:
            case BaseType::Time:
            case BaseType::LargeInt:
            case BaseType::Byte:
            case BaseType::Word:
            case BaseType::Cardinal: break;
            default: return false;
        }
    }
    return true;
}

int64_t KeyInteger(const uint8_t* value, BaseType type) {
    switch (type) {
        case BaseType::ShortInt: return LoadRaw<int8_t>(value);
        case BaseType::SmallInt: return LoadRaw<int16_t>(value);
        case BaseType::LargeInt: return LoadRaw<int64_t>(value);
        case BaseType::Byte: return LoadRaw<uint8_t>(value);
        case BaseType::Word: return LoadRaw<uint16_t>(value);
        case BaseType::Cardinal: return LoadRaw<uint32_t>(value);
        default: return LoadRaw<int32_t>(value);
    }
}

// Sorts items (each naming its entry) as before orders them and writes
// their entries back into order. Records stored in key order (an index over
// a growing number) need no sort; any other order is found out at its first
// step back.
template <typename Item, typename Before>
void SortItemsInto(std::vector<Item>& items, const Before& before, std::vector<const uint8_t*>& order) {
    if (!std::is_sorted(items.begin(), items.end(), before)) std::sort(items.begin(), items.end(), before);
    order.clear();
    for (const Item& item : items) order.push_back(item.entry);
}

// Whether a column's values fit in 32 bits, so that with a null it takes
// 33: every integer type but LARGEINT.
bool IsNarrowInteger(BaseType type) { return type != BaseType::LargeInt; }

// A narrow column's place in the order as one number: 0 for a null, the
// value shifted to start at 1 otherwise (a CARDINAL's highest comes to
// 2^32 + 2^31), turned round below kLast when the column is descending (a
// null then comes last).
uint64_t NarrowRank(const TVRDKeyColumn& c, const uint8_t* entry) {
    constexpr uint64_t kLast = uint64_t{1} << 34;
    const uint8_t* column = entry + c.KeyOffset;
    const uint64_t rank =
        column[0] == 0x01 ? 0 : static_cast<uint64_t>(KeyInteger(column + 1, static_cast<BaseType>(c.DataType)) +
                                                      int64_t{INT32_MAX} + 2);
    return c.Descending ? kLast - rank : rank;
}

// SortByIntegerKey for keys of one or two narrow columns: each entry's
// columns are two numbers compared as they are (the first, then the
// second), in an item a third of the general one's size.
void SortByNarrowIntegerKey(const TVRDBTreeKeyRef& keyRef, size_t keySize, std::vector<const uint8_t*>& order) {
    struct Item {
        uint64_t first, second;
        const uint8_t* entry;
    };
    const bool two = keyRef.Columns.size() == 2;
    std::vector<Item> items;
    items.reserve(order.size());
    for (const uint8_t* entry : order)
        items.push_back({NarrowRank(keyRef.Columns[0], entry), two ? NarrowRank(keyRef.Columns[1], entry) : 0, entry});
    const auto before = [&](const Item& a, const Item& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second != b.second) return a.second < b.second;
        return keyRef.CompareLeafValues(a.entry + keySize, b.entry + keySize) < 0;
    };
    SortItemsInto(items, before, order);
}

// Sorts the entries of a key of integer columns in the order the key
// reference gives them: column by column, a null before every value (after
// it when the column is descending), values ascending (descending); equal
// keys by record id ascending.
void SortByIntegerKey(const TVRDBTreeKeyRef& keyRef, size_t keySize, std::vector<const uint8_t*>& order) {
    const size_t count = keyRef.Columns.size();
    if (count <= 2 && std::all_of(keyRef.Columns.begin(), keyRef.Columns.end(), [](const TVRDKeyColumn& c) {
            return IsNarrowInteger(static_cast<BaseType>(c.DataType));
        })) {
        SortByNarrowIntegerKey(keyRef, keySize, order);
        return;
    }
    struct Item {
        std::array<int64_t, kMaxIntegerKeyColumns> values;
        // Bit i: column i is not null.
        uint32_t present;
        const uint8_t* entry;
    };
    std::vector<Item> items;
    items.reserve(order.size());
    for (const uint8_t* entry : order) {
        Item item{{}, 0, entry};
        for (size_t i = 0; i < count; ++i) {
            const TVRDKeyColumn& c = keyRef.Columns[i];
            const uint8_t* column = entry + c.KeyOffset;
            if (column[0] == 0x01) continue;
            item.present |= 1u << i;
            item.values[i] = KeyInteger(column + 1, static_cast<BaseType>(c.DataType));
        }
        items.push_back(item);
    }
    uint32_t descending = 0;
    for (size_t i = 0; i < count; ++i)
        if (keyRef.Columns[i].Descending) descending |= 1u << i;
    const auto before = [&](const Item& a, const Item& b) {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t bit = 1u << i;
            const bool aValue = (a.present & bit) != 0, bValue = (b.present & bit) != 0;
            int r;
            if (!aValue || !bValue)
                r = aValue == bValue ? 0 : (aValue ? 1 : -1);
            else
                r = a.values[i] == b.values[i] ? 0 : (a.values[i] < b.values[i] ? -1 : 1);
            if ((descending & bit) != 0) r = -r;
            if (r != 0) return r < 0;
        }
        return keyRef.CompareLeafValues(a.entry + keySize, b.entry + keySize) < 0;
    };
    SortItemsInto(items, before, order);
}

// Sorts the entries of a key of one text (its layout) in the order before
// gives them. Each text's primary weights are written out once, two bytes a
// weight with the high byte first and the weights of the characters the
// comparison passes over left out: where two texts' weights differ they
// order the texts as the key comparison does (it compares the weights after
// the shared start, and those of the shared start are the same on both
// sides), and one memcmp finds it. A null, a text with a character that
// expands, and two texts of the same weights are left to before, which
// also settles ties by record id.
template <typename Before>
void SortByAnsiKey(const TVRDAnsiKeyLayout& layout, std::vector<const uint8_t*>& order, const Before& before) {
    struct Item {
        uint32_t at = 0;
        uint32_t size = 0;
        // Not null, and every character has a weight of its own.
        bool weighed = false;
        const uint8_t* entry = nullptr;
    };
    const std::array<uint16_t, 256>& primaries = rtl::AnsiPrimaries();
    std::vector<uint8_t> weights;
    std::vector<Item> items;
    items.reserve(order.size());
    for (const uint8_t* entry : order) {
        Item item;
        item.entry = entry;
        item.at = static_cast<uint32_t>(weights.size());
        if (entry[layout.Offset] != 0x01) {
            item.weighed = true;
            for (const char c : AnsiKeyText(layout, entry)) {
                const uint16_t w = primaries[static_cast<uint8_t>(c)];
                if (w == 0) continue;
                if (w == rtl::kNoQuickPrimary) {
                    item.weighed = false;
                    break;
                }
                weights.push_back(static_cast<uint8_t>(w >> 8));
                weights.push_back(static_cast<uint8_t>(w & 0xFF));
            }
        }
        if (!item.weighed) weights.resize(item.at);
        item.size = static_cast<uint32_t>(weights.size()) - item.at;
        items.push_back(item);
    }
    const uint8_t* const all = weights.data();
    const bool descending = layout.Descending;
    const auto itemBefore = [&](const Item& a, const Item& b) {
        if (a.weighed && b.weighed) {
            int r = std::memcmp(all + a.at, all + b.at, std::min(a.size, b.size));
            if (r == 0 && a.size != b.size) r = a.size < b.size ? -1 : 1;
            if (r != 0) return descending ? r > 0 : r < 0;
        }
        return before(a.entry, b.entry);
    };
    SortItemsInto(items, itemBefore, order);
}

// Sorts entries (each a key of keySize bytes and its record id) in the
// tree's order: by key, equal keys by record id. Keys of integer columns
// and of one text sort by what they hold, written out once; any other key
// by the key comparison.
void SortInTreeOrder(TVRDRecordKeyRef& keyRef, size_t keySize, int32_t sessionId, std::vector<const uint8_t*>& order) {
    const auto before = [&keyRef, keySize, sessionId](const uint8_t* a, const uint8_t* b) {
        const int32_t r = keyRef.CompareKeys(a, b, b + keySize, a + keySize, sessionId, false);
        if (r != 0) return r < 0;
        return keyRef.CompareLeafValues(a + keySize, b + keySize) < 0;
    };
    TVRDAnsiKeyLayout ansi;
    if (IsIntegerKey(keyRef)) {
        SortByIntegerKey(keyRef, keySize, order);
    } else if (keyRef.AnsiKey(ansi)) {
        SortByAnsiKey(ansi, order, before);
    } else if (!std::is_sorted(order.begin(), order.end(), before)) {
        // Records stored in key order (an index over a growing number) need
        // no sort; any other order is found out at its first step back.
        std::sort(order.begin(), order.end(), before);
    }
}

}  // namespace

void TVRDBTreeRecordIndex::LoadSorted(int32_t sessionId, TVRDCursor& scan) {
    // Every entry (key and record id) side by side, sorted once in the
    // tree's order, and the tree built from them. Keys without cut columns
    // order themselves. A table too large to hold its entries in memory
    // goes on entry by entry once the limit is reached.
    constexpr size_t kMaxBytes = size_t{64} << 20;
    const size_t keySize = static_cast<size_t>(keyRef_->KeySize);
    const size_t entrySize = keySize + TVRDRecordId::kSize;
    std::vector<uint8_t> entries;
    auto append = [&](const uint8_t* record, const TVRDRecordId& id) {
        const size_t at = entries.size();
        entries.resize(at + entrySize);
        keyRef_->BuildKey(record, entries.data() + at);
        id.WriteTo(entries.data() + at + keySize);
    };
    // The records in one walk of the table where it offers one (no cursor
    // read per record); a table past the limit, or one that cannot be
    // walked now, is read through the scan cursor as below.
    bool walked = false;
    if (scan.TableData != nullptr) {
        bool full = false;
        walked = scan.TableData->VisitRecordsInStorageOrder(&scan, [&](const uint8_t* record, const TVRDRecordId& id) {
            if (entries.size() + entrySize > kMaxBytes) {
                full = true;
                return true;
            }
            append(record, id);
            return false;
        });
        if (full) {
            walked = false;
            std::vector<uint8_t>().swap(entries);
        }
    }
    bool whole = true;
    while (!walked && scan.GetRecord(kNavNext) == kNavFound) {
        if (entries.size() + entrySize > kMaxBytes) {
            whole = false;
            break;
        }
        append(scan.CurrentBuffer, scan.CurrentRecordId);
    }
    std::vector<const uint8_t*> order;
    order.reserve(entries.size() / entrySize);
    for (size_t at = 0; at < entries.size(); at += entrySize) order.push_back(entries.data() + at);
    TVRDRecordKeyRef* keyRef = keyRef_.get();
    SortInTreeOrder(*keyRef, keySize, sessionId, order);
    BulkLoadTree(PageManager(), keyRef, sessionId, Root(), order);
    if (whole) return;
    // The record that did not fit, and the rest.
    do {
        InsertEntry(&scan);
    } while (scan.GetRecord(kNavNext) == kNavFound);
}

void TVRDBTreeRecordIndex::DropIndex(int32_t sessionId) {
    if (Root() == -1) throw EVRDException(20119, "Invalid page number");
    TVRDBTreePage root(PageManager(), keyRef_.get());
    root.OpenPage(sessionId, Root());
    root.FreePages(sessionId, false);
}

void TVRDBTreeRecordIndex::EmptyIndex(int32_t sessionId) {
    if (Root() == -1) throw EVRDException(20120, "Invalid page number");
    TVRDBTreePage root(PageManager(), keyRef_.get());
    root.OpenPage(sessionId, Root());
    root.FreePages(sessionId, true);
    root.InitRootLeaf();
    root.SetModified();
}

void TVRDBTreeRecordIndex::OpenIndex(const TVRDIndexDef& definition) {
    TVRDIndex::OpenIndex(definition);
    SetupKeyRef(definition);
}

void TVRDBTreeRecordIndex::RebuildIndex(TVRDCursor* cursor) {
    DropIndex(SessionOf(cursor));
    TVRDIndexDef definition;
    definition.Assign(*GetDefinition());
    CreateIndex(cursor, definition);
}

// ---------------------------------------------------------------- paths

bool TVRDBTreeRecordIndex::EdgePath(int32_t sessionId, TVRDKeyPath& path, bool first) {
    if (Root() == -1) throw EVRDException(first ? 20121 : 20122, "Invalid page number");
    path.Clear();
    TVRDBTreePage root(PageManager(), keyRef_.get());
    root.OpenPage(sessionId, Root());
    return first ? root.GetFirstEntry(sessionId, path) : root.GetLastEntry(sessionId, path);
}

bool TVRDBTreeRecordIndex::GetFirstPath(int32_t sessionId, TVRDKeyPath& path) { return EdgePath(sessionId, path, true); }

bool TVRDBTreeRecordIndex::GetLastPath(int32_t sessionId, TVRDKeyPath& path) { return EdgePath(sessionId, path, false); }

bool TVRDBTreeRecordIndex::NextPath(int32_t sessionId, TVRDKeyPath& path) {
    return StepKeyPath(PageManager(), keyRef_.get(), sessionId, path, true, {20069, 20070});
}

bool TVRDBTreeRecordIndex::PriorPath(int32_t sessionId, TVRDKeyPath& path) {
    return StepKeyPath(PageManager(), keyRef_.get(), sessionId, path, false, {20069, 20071});
}

bool TVRDBTreeRecordIndex::MovePath(int32_t sessionId, TVRDKeyPath& path, bool first, bool last, bool next) {
    if (first) return GetFirstPath(sessionId, path);
    if (last) return GetLastPath(sessionId, path);
    return next ? NextPath(sessionId, path) : PriorPath(sessionId, path);
}

int32_t TVRDBTreeRecordIndex::OpenLeafAt(int32_t sessionId, const TVRDKeyPath& path, TVRDBTreePage& leaf) {
    if (path.GetLevelCount() <= 0) throw EVRDException(20068, "Index error: invalid position");
    leaf.OpenPage(sessionId, path.Leaf().PageNo);
    if (!leaf.IsLeaf() || path.Leaf().Slot < 0 || path.Leaf().Slot >= leaf.GetEntryCount())
        throw EVRDException(20068, "Index error: invalid position");
    return path.Leaf().Slot;
}

void TVRDBTreeRecordIndex::ReadRecordIdAt(int32_t sessionId, const TVRDKeyPath& path, TVRDRecordId& recordId) {
    TVRDBTreePage leaf(PageManager(), keyRef_.get());
    const int32_t slot = OpenLeafAt(sessionId, path, leaf);
    recordId = TVRDRecordId::ReadFrom(leaf.EntryValue(slot));
}

bool TVRDBTreeRecordIndex::IsPointLookup(int32_t sessionId, const TVRDScanSearchCondition* start,
                                         const TVRDScanSearchCondition* end, bool forward, const uint8_t* startKey,
                                         const uint8_t* endKey) {
    if (start->PartialKey) return false;
    if (end == nullptr) {
        // An equality alone is its own end: its range is the entries equal
        // to its key.
        if (start->ComparisonKind != kCmpEqual) return false;
    } else {
        if (end->KeyFieldCount != start->KeyFieldCount) return false;
        const uint8_t from = forward ? kCmpGreaterOrEqual : kCmpLessOrEqual;
        const uint8_t to = forward ? kCmpLessOrEqual : kCmpGreaterOrEqual;
        if (start->ComparisonKind != from || end->ComparisonKind != to) return false;
    }
    // A cut column can tie without telling the order (the records would
    // have to be read): such keys keep the walk to the bound.
    if (HasCutColumn(*keyRef_)) return false;
    if (end == nullptr) return true;
    // Equal in the tree's order: every entry from the start on is within
    // the end exactly while it compares equal to it.
    return keyRef_->CompareKeys(startKey, endKey, nullptr, nullptr, sessionId, false) == 0;
}

bool TVRDBTreeRecordIndex::RunsToTheEdge(const TVRDScanSearchCondition* start, const TVRDScanSearchCondition* end,
                                         bool forward) const {
    if (end != nullptr || start->PartialKey) return false;
    const uint8_t kind = start->ComparisonKind;
    if (forward ? kind != kCmpGreater && kind != kCmpGreaterOrEqual : kind != kCmpLess && kind != kCmpLessOrEqual)
        return false;
    // Every entry after the first within the start is within it exactly
    // while the tree orders by the compared key (as for a point lookup).
    if (HasCutColumn(*keyRef_)) return false;
    return true;
}

bool TVRDBTreeRecordIndex::EndComparesByKey(const TVRDScanSearchCondition* start, const TVRDScanSearchCondition* end,
                                            bool forward) const {
    // The entries within an end bound that closes the walk's direction are
    // those before the last one within it, in the tree's order, exactly
    // when the tree orders by the compared key: no partial key, no cut
    // column (as for a point lookup).
    if (end == nullptr || start->PartialKey) return false;
    const uint8_t kind = end->ComparisonKind;
    if (forward ? kind != kCmpLess && kind != kCmpLessOrEqual : kind != kCmpGreater && kind != kCmpGreaterOrEqual)
        return false;
    if (HasCutColumn(*keyRef_)) return false;
    return true;
}

std::unique_ptr<TVRDKeyPath> TVRDBTreeRecordIndex::CreateKeyPath() { return std::make_unique<TVRDKeyPath>(); }

void TVRDBTreeRecordIndex::FreeKeyPath(std::unique_ptr<TVRDKeyPath>& keyPath) { keyPath.reset(); }

bool TVRDBTreeRecordIndex::FindByCondition(int32_t sessionId, bool forward, TVRDKeyPath& path, int32_t kind,
                                           const uint8_t* key, TVRDBTreeFoundEntry* found) {
    path.Clear();
    TVRDBTreePage root(PageManager(), keyRef_.get());
    root.OpenPage(sessionId, Root());
    return root.FindByCondition(sessionId, forward, path, kind, key, found);
}

bool TVRDBTreeRecordIndex::FindByConditionFromKeptRoot(int32_t sessionId, TVRDKeyPath& path, int32_t kind,
                                                       const uint8_t* key, TVRDBTreeFoundEntry* found) {
    TVRDPageManager* manager = PageManager();
    const int32_t rootNo = Root();
    TVRDKeptCopyMark mark;
    if (rootNo == -1 || !manager->GetKeptCopyMark(sessionId, mark))
        return FindByCondition(sessionId, true, path, kind, key, found);
    if (!keptRoot_) keptRoot_ = std::make_unique<KeptRoot>();
    KeptRoot& kept = *keptRoot_;
    kept.FoundLeaf = nullptr;
    const bool same = kept.Manager == manager && kept.PageNo == rootNo && kept.Mark == mark;
    path.Clear();
    if (same && kept.HasCopy) {
        TVRDBTreePage root(manager, keyRef_.get(), kept.Page.get());
        if (root.IsLeaf()) {
            const bool result = root.FindByCondition(sessionId, true, path, kind, key, found);
            if (result) kept.FoundLeaf = kept.Page.get();
            return result;
        }
        kept.Taken = 0;
        const bool result = FindByConditionInKeptNode(sessionId, root, path, kind, key, found);
        // Opening a page may itself be a change the mark counts (a page
        // read into the cache, another dropped from it): the copies are
        // kept only when it is not.
        TVRDKeptCopyMark after;
        if (kept.Taken != 0 && !(manager->GetKeptCopyMark(sessionId, after) && after == mark)) {
            kept.Manager = nullptr;
            kept.DropCopies();
        }
        return result;
    }
    if (!same) {
        kept.Manager = manager;
        kept.PageNo = rootNo;
        kept.Mark = mark;
        kept.DropCopies();
        return FindByCondition(sessionId, true, path, kind, key, found);
    }
    // The second lookup under the mark: the root it opens is copied, unless
    // the session changed it (its changed copy is not what the mark stands
    // for; see "Kept copies" in page_manager.h).
    if (manager->HoldsChangedCopy(sessionId, rootNo)) return FindByCondition(sessionId, true, path, kind, key, found);
    bool result;
    {
        TVRDBTreePage root(manager, keyRef_.get());
        root.OpenPage(sessionId, rootNo);
        const TVRDPage* page = root.GetPage();
        kept.Bytes.assign(page->GetBuffer(), page->GetBuffer() + page->GetBufferSize());
        result = root.FindByCondition(sessionId, true, path, kind, key, found);
    }
    // Only a copy under which nothing changed while it was taken is kept.
    TVRDKeptCopyMark after;
    if (manager->GetKeptCopyMark(sessionId, after) && after == mark) {
        kept.Page = std::make_unique<TVRDPage>(manager);
        kept.Page->SetPageNo(rootNo);
        kept.Page->SetBuffer(kept.Bytes.data(), static_cast<int32_t>(kept.Bytes.size()), false);
        kept.HasCopy = true;
    } else {
        kept.Manager = nullptr;
    }
    return result;
}

bool TVRDBTreeRecordIndex::FindByConditionInKeptNode(int32_t sessionId, TVRDBTreePage& node, TVRDKeyPath& path,
                                                     int32_t kind, const uint8_t* key, TVRDBTreeFoundEntry* found) {
    // What TVRDBTreeNodeController::FindByCondition does going forward,
    // with the children's copies in place of their pages.
    int32_t first, last;
    if (!node.GetChildRange(sessionId, kind, key, first, last)) return false;
    KeptRoot& kept = *keptRoot_;
    const int32_t n = node.GetEntryCount();
    for (int32_t i = first; i <= last; ++i) {
        path.Push(node.GetPage()->GetPageNo(), i, n);
        const int32_t childNo = node.GetChildPageNo(i);
        bool result;
        if (const auto copy = kept.Below.find(childNo); copy != kept.Below.end()) {
            TVRDBTreePage child(node.GetPageManager(), keyRef_.get(), copy->second->Page.get());
            if (child.IsLeaf()) {
                result = child.FindByCondition(sessionId, true, path, kind, key, found);
                if (result) kept.FoundLeaf = copy->second->Page.get();
            } else {
                result = FindByConditionInKeptNode(sessionId, child, path, kind, key, found);
            }
        } else {
            TVRDBTreePage child(node.GetPageManager(), keyRef_.get());
            child.OpenPage(sessionId, childNo);
            if (kept.Used < kMaxKeptPages && !node.GetPageManager()->HoldsChangedCopy(sessionId, childNo)) {
                if (kept.Used == kept.Copies.size()) kept.Copies.push_back(std::make_unique<KeptRoot::Copy>());
                KeptRoot::Copy& copy = *kept.Copies[kept.Used];
                if (!copy.Page || copy.Page->GetPageManager() != node.GetPageManager())
                    copy.Page = std::make_unique<TVRDPage>(node.GetPageManager());
                const TVRDPage* page = child.GetPage();
                copy.Bytes.assign(page->GetBuffer(), page->GetBuffer() + page->GetBufferSize());
                copy.Page->SetPageNo(childNo);
                copy.Page->SetBuffer(copy.Bytes.data(), static_cast<int32_t>(copy.Bytes.size()), false);
                kept.Below.emplace(childNo, &copy);
                ++kept.Used;
                ++kept.Taken;
            }
            result = child.IsLeaf() ? child.FindByCondition(sessionId, true, path, kind, key, found)
                                    : FindByConditionInKeptNode(sessionId, child, path, kind, key, found);
        }
        if (result) return true;
        path.Pop();
    }
    return false;
}

bool TVRDBTreeRecordIndex::FindRecordPath(int32_t sessionId, const TVRDRecordId& recordId, TVRDKeyPath& keyPath,
                                          const uint8_t* recordBuffer) {
    if (Root() == -1) throw EVRDException(20124, "Invalid page number");
    keyPath.Clear();
    KeyBuffer key(*keyRef_, false);
    keyRef_->BuildKey(recordBuffer, key.get());
    uint8_t id[TVRDRecordId::kSize];
    WriteRecordId(recordId, id);
    TVRDBTreePage root(PageManager(), keyRef_.get());
    root.OpenPage(sessionId, Root());
    return root.FindEntry(sessionId, key.get(), keyPath, id);
}

int32_t TVRDBTreeRecordIndex::CompareKeyPaths(const TVRDKeyPath* a, const TVRDKeyPath* b) {
    if (a == nullptr) throw EVRDException(10384, "Nil pointer occured");
    if (b == nullptr) throw EVRDException(10385, "Nil pointer occured");
    if (a->GetLevelCount() != b->GetLevelCount()) throw EVRDException(20051, "Invalid index key path");
    // Top down: while the slots agree both paths stand in the same page; the
    // first level where they part decides.
    for (int32_t l = 0; l < a->GetLevelCount(); ++l) {
        const TVRDKeyPath::Level& x = a->GetLevel(l);
        const TVRDKeyPath::Level& y = b->GetLevel(l);
        if (x.PageNo != y.PageNo) throw EVRDException(20052, "Invalid index key path");
        if (x.Slot != y.Slot) return x.Slot < y.Slot ? -1 : 1;
    }
    return 0;
}

void TVRDBTreeRecordIndex::GetRecordIdByPath(int32_t sessionId, const TVRDKeyPath& keyPath, TVRDRecordId& recordId) {
    const int32_t levels = keyPath.GetLevelCount();
    if (levels <= 0 || Root() == -1) throw EVRDException(20068, "Index error: invalid position");
    int32_t pageNo = Root();
    for (int32_t l = 0; l < levels; ++l) {
        TVRDBTreePage page(PageManager(), keyRef_.get());
        page.OpenPage(sessionId, pageNo);
        const int32_t slot = keyPath.GetLevel(l).Slot;
        // A path decoded from a number carries only slots: each is checked
        // against the page it names.
        const bool last = l == levels - 1;
        if (slot < 0 || slot >= page.GetEntryCount() || page.IsLeaf() != last)
            throw EVRDException(20068, "Index error: invalid position");
        if (last) {
            recordId = TVRDRecordId::ReadFrom(page.EntryValue(slot));
            return;
        }
        pageNo = page.GetChildPageNo(slot);
    }
}

int32_t TVRDBTreeRecordIndex::GetEntriesPerPage() {
    return PageManager()->GetPageDataSize() / (keyRef_->KeySize + 4);
}

// ---------------------------------------------------------------- navigation

void TVRDBTreeRecordIndex::FinishFound(int32_t sessionId, TVRDNavigationRequest& request, int32_t changeCounter,
                                       TVRDIndexPositionCache* cache, const TVRDKeyPath& path) {
    request.Result = kNavFound;
    request.BeforeFirst = false;
    request.AfterLast = false;
    ReadRecordIdAt(sessionId, path, request.RecordId);
    const uint8_t kind = request.Kind;
    request.Kind = kNavCurrent;
    try {
        GetIndexManager()->GetTableData()->GetRecordManager()->GetRecord(sessionId, request);
    } catch (...) {
        request.Kind = kind;
        throw;
    }
    request.Kind = kind;
    if (cache != nullptr) cache->Store(GetDefinition()->ObjectId, request.RecordId, changeCounter, path);
}

void TVRDBTreeRecordIndex::GetRecord(int32_t sessionId, TVRDNavigationRequest& request, int32_t changeCounter,
                                     TVRDIndexPositionCache* cache) {
    if (request.Kind == kNavCurrent) throw EVRDException(20053, "Invalid 'get record' mode for index: grmCurrent");
    if (Root() == -1) throw EVRDException(20123, "Invalid page number");
    TVRDKeyPath path;
    bool found;
    bool moved;
    if (request.BeforeFirst) {
        found = moved = GetFirstPath(sessionId, path);
    } else if (request.AfterLast) {
        found = moved = GetLastPath(sessionId, path);
    } else {
        if (cache != nullptr && cache->Matches(GetDefinition()->ObjectId, request.RecordId, changeCounter)) {
            path.Assign(cache->KeyPath);
            found = true;
        } else {
            found = FindRecordPath(sessionId, request.RecordId, path, request.Buffer);
        }
        moved = false;
        if (found && request.Kind == kNavNext)
            moved = NextPath(sessionId, path);
        else if (found && request.Kind == kNavPrior)
            moved = PriorPath(sessionId, path);
        else
            found = false;  // no other kind moves
    }
    if (!found) {
        request.Result = kNavNoRecord;
    } else if (moved) {
        FinishFound(sessionId, request, changeCounter, cache, path);
    } else {
        FellOffTheEnd(request, request.Kind == kNavNext);
    }
}

void TVRDBTreeRecordIndex::GetRecordNearKey(int32_t sessionId, TVRDNavigationRequest& request, int32_t changeCounter,
                                            TVRDIndexPositionCache* cache) {
    if (Root() == -1) throw EVRDException(20293, "Invalid page number");
    // The buffer still holds the record that is gone.
    KeyBuffer key(*keyRef_, false);
    keyRef_->BuildKey(request.Buffer, key.get());
    const bool next = request.Kind == kNavNext;
    TVRDKeyPath path;
    if (FindByCondition(sessionId, next, path, next ? btree::kGreater : btree::kLess, key.get())) {
        FinishFound(sessionId, request, changeCounter, cache, path);
    } else {
        FellOffTheEnd(request, next);
    }
}

// ---------------------------------------------------------------- record numbers

int64_t TVRDBTreeRecordIndex::GetRecNo(int32_t sessionId, const TVRDRecordId& recordId,
                                       const uint8_t* recordBuffer) {
    TVRDKeyPath path;
    if (!FindRecordPath(sessionId, recordId, path, recordBuffer)) return -1;
    int64_t number = path.Leaf().Slot + 1;
    int32_t pageNo;
    {
        TVRDBTreePage leaf(PageManager(), keyRef_.get());
        leaf.OpenPage(sessionId, path.Leaf().PageNo);
        pageNo = leaf.GetPrevPage();
    }
    TVRDBTreeChainGuard chain;
    chain.Step(path.Leaf().PageNo);
    while (pageNo != -1) {
        chain.Step(pageNo);
        TVRDBTreePage leaf(PageManager(), keyRef_.get());
        leaf.OpenPage(sessionId, pageNo);
        number += leaf.GetEntryCount();
        pageNo = leaf.GetPrevPage();
    }
    return number;
}

void TVRDBTreeRecordIndex::GetRecordByRecNo(int32_t sessionId, TVRDRecordId& recordId, int64_t position) {
    TVRDKeyPath path;
    if (!GetFirstPath(sessionId, path)) throw EVRDException(20074, "Cannot retrieve record from empty index");
    int64_t before = 0;
    int32_t pageNo = path.Leaf().PageNo;
    TVRDBTreeChainGuard chain;
    while (pageNo != -1 && position >= 1) {
        chain.Step(pageNo);
        TVRDBTreePage leaf(PageManager(), keyRef_.get());
        leaf.OpenPage(sessionId, pageNo);
        const int32_t n = leaf.GetEntryCount();
        if (before + n >= position) {
            recordId = TVRDRecordId::ReadFrom(leaf.EntryValue(static_cast<int32_t>(position - before - 1)));
            return;
        }
        before += n;
        pageNo = leaf.GetNextPage();
    }
    throw EVRDException(20075, "Cannot set RecNo greater than RecordCount");
}

void TVRDBTreeRecordIndex::RemoveDuplicates(int32_t sessionId, TVRDRecordBitmap* bitmap, int32_t keyFieldCount) {
    if (bitmap == nullptr) throw EVRDException(20076, "Pointer is nil");
    KeyScope scope(*keyRef_, keyFieldCount);
    const int32_t indexId = GetDefinition()->ObjectId;
    KeyBuffer keptKey(*keyRef_, false);
    uint8_t keptId[TVRDRecordId::kSize] = {};
    bool haveKept = false;
    KeyBuffer entryKey(*keyRef_, false);
    uint8_t entryId[TVRDRecordId::kSize];
    TVRDKeyPath path;
    bool more = GetFirstPath(sessionId, path);
    while (more) {
        if (bitmap->IsIncludedByPath(indexId, path)) {
            {
                TVRDBTreePage leaf(PageManager(), keyRef_.get());
                leaf.OpenPage(sessionId, path.Leaf().PageNo);
                std::memcpy(entryKey.get(), leaf.EntryKey(path.Leaf().Slot), static_cast<size_t>(keyRef_->KeySize));
                std::memcpy(entryId, leaf.EntryValue(path.Leaf().Slot), TVRDRecordId::kSize);
            }
            const bool same =
                haveKept && keyRef_->CompareKeys(entryKey.get(), keptKey.get(), keptId, entryId, sessionId, true) == 0;
            if (same) {
                bitmap->ExcludeRecordByPath(indexId, path);
            } else {
                std::memcpy(keptKey.get(), entryKey.get(), static_cast<size_t>(keyRef_->KeySize));
                std::memcpy(keptId, entryId, TVRDRecordId::kSize);
                haveKept = true;
            }
        }
        more = NextPath(sessionId, path);
    }
}

// ---------------------------------------------------------------- range walks

bool TVRDBTreeRecordIndex::FindFirstInRange(int32_t sessionId, const TVRDScanSearchCondition& start,
                                            TVRDRecordId& recordId) {
    {
        KeyScope scope(*keyRef_, start.KeyFieldCount);
        // A start that runs to the tree's edge (RunsToTheEdge) has no end to
        // check: the walk's first entry is the one its descent ends on. An
        // equal key starts where "at or after" does, and that entry either
        // holds the key or no entry does (whole keys compare exactly).
        const bool equal = start.ComparisonKind == kCmpEqual;
        if ((equal || start.ComparisonKind == kCmpGreaterOrEqual) && !start.PartialKey && !HasCutColumn(*keyRef_)) {
            scope.SetPartial(start.KeyBuffer, false);
            KeyBuffer key(*keyRef_, false);
            keyRef_->BuildKey(start.KeyBuffer, key.get());
            KeyBuffer foundKey(*keyRef_, false);
            uint8_t foundValue[TVRDRecordId::kSize] = {};
            TVRDBTreeFoundEntry found{foundKey.get(), foundValue};
            TVRDKeyPath path;
            if (!FindByConditionFromKeptRoot(sessionId, path, kCmpGreaterOrEqual, key.get(), &found)) return false;
            if (equal && keyRef_->CompareKeys(key.get(), foundKey.get(), nullptr, nullptr, sessionId, false) != 0)
                return false;
            recordId = TVRDRecordId::ReadFrom(foundValue);
            return true;
        }
    }
    return TVRDIndex::FindFirstInRange(sessionId, start, recordId);
}

std::unique_ptr<TVRDSearchPosition> TVRDBTreeRecordIndex::CreateSearchPosition() {
    return std::make_unique<TVRDBTreeSearchPosition>();
}

void TVRDBTreeRecordIndex::FreeSearchPosition(std::unique_ptr<TVRDSearchPosition>& position) { position.reset(); }

bool TVRDBTreeRecordIndex::GetNextRecordInRange(int32_t sessionId, bool fromEdge, TVRDSearchPosition* basePosition,
                                                TVRDRecordId& recordId, const uint8_t* recordBuffer,
                                                const TVRDScanSearchCondition* endCondition,
                                                const TVRDScanSearchCondition* startCondition, bool forward) {
    // Every lookup through the index asks for its next record here.
    auto* position = ExactTypeFirstCast<TVRDBTreeSearchPosition>(basePosition);
    if (position == nullptr) throw EVRDException(20077, "Pointer is nil");
    if (fromEdge && position->Started) throw EVRDException(20078, "Index error: invalid params");

    bool step = !fromEdge;
    // The entry the start's descent ends on, while the path still points at
    // it (from an edge nothing moves it before it is read).
    std::optional<KeyBuffer> foundKey;
    uint8_t foundValue[TVRDRecordId::kSize] = {};
    bool haveFound = false;
    if (!position->Started || fromEdge) {
        TVRDKeyPath& current = position->CurrentPath;
        // Built once: the bound of an equality without an end is the same key
        // under the same scope, and a point lookup compares it with the end's.
        KeyBuffer startKey(*keyRef_, false);
        if (startCondition != nullptr) {
            {
                KeyScope scope(*keyRef_, startCondition->KeyFieldCount);
                scope.SetPartial(startCondition->KeyBuffer, startCondition->PartialKey);
                keyRef_->BuildKey(startCondition->KeyBuffer, startKey.get());
                TVRDBTreeFoundEntry found;
                if (fromEdge) {
                    foundKey.emplace(*keyRef_, false);
                    found = {foundKey->get(), foundValue};
                }
                // A forward descent (each lookup by a key of a non-unique
                // index) searches the root in the copy a point lookup keeps.
                TVRDBTreeFoundEntry* const wanted = fromEdge ? &found : nullptr;
                const bool descended =
                    forward && !HasCutColumn(*keyRef_)
                        ? FindByConditionFromKeptRoot(sessionId, current, startCondition->ComparisonKind,
                                                      startKey.get(), wanted)
                        : FindByCondition(sessionId, forward, current, startCondition->ComparisonKind, startKey.get(),
                                          wanted);
                if (!descended) return false;
                haveFound = fromEdge;
            }
            // The current record is looked up in the tree's own order, every
            // column and then the record id: under the condition's narrowed
            // key the lookup would order by a prefix and the record id.
            if (!fromEdge) {
                TVRDKeyPath recordPath;
                if (!FindRecordPath(sessionId, recordId, recordPath, recordBuffer)) return false;
                const int32_t order = CompareKeyPaths(&recordPath, &current);
                if (forward ? order >= 0 : order <= 0) {
                    current.Assign(recordPath);
                } else {
                    // Step back once so that the step below lands on the
                    // first qualifying entry; at the tree's edge there is no
                    // entry to step back to, and no step is taken.
                    TVRDKeyPath back;
                    back.Assign(current);
                    if (forward ? PriorPath(sessionId, back) : NextPath(sessionId, back))
                        current.Assign(back);
                    else
                        step = false;
                }
            }
        } else if (fromEdge) {
            if (!(forward ? GetFirstPath(sessionId, current) : GetLastPath(sessionId, current))) return false;
        } else if (!FindRecordPath(sessionId, recordId, current, recordBuffer)) {
            return false;
        }

        if (!position->Started && startCondition != nullptr) {
            const TVRDScanSearchCondition* bound = endCondition != nullptr ? endCondition : startCondition;
            KeyScope scope(*keyRef_, bound->KeyFieldCount);
            scope.SetPartial(bound->KeyBuffer, startCondition->PartialKey);
            KeyBuffer endKey(*keyRef_, false);
            if (endCondition != nullptr) keyRef_->BuildKey(bound->KeyBuffer, endKey.get());
            const uint8_t* key = endCondition != nullptr ? endKey.get() : startKey.get();
            if (RunsToTheEdge(startCondition, endCondition, forward)) {
                // Nothing bounds the walk but the tree's edge.
            } else if (IsPointLookup(sessionId, startCondition, endCondition, forward, startKey.get(), key)) {
                position->BoundKey.assign(key, key + keyRef_->KeySize);
                position->BoundKeyColumns = bound->KeyFieldCount;
                position->BoundKind = forward ? kCmpLessOrEqual : kCmpGreaterOrEqual;
            } else if (EndComparesByKey(startCondition, endCondition, forward)) {
                position->BoundKey.assign(key, key + keyRef_->KeySize);
                position->BoundKeyColumns = bound->KeyFieldCount;
                position->BoundKind = endCondition->ComparisonKind;
                position->KeySteps = kKeyComparedSteps;
            } else {
                // The descent settles ties on a cut column by the whole values
                // of the record buffer the last key was built from; the
                // current record's lookup above built its own, so the bound's
                // key is built again from the bound's values.
                if (endCondition == nullptr && !fromEdge) keyRef_->BuildKey(bound->KeyBuffer, startKey.get());
                auto boundPath = std::make_unique<TVRDKeyPath>();
                if (!FindByCondition(sessionId, !forward, *boundPath, bound->ComparisonKind, key)) return false;
                position->BoundPath = std::move(boundPath);
            }
        }
    }

    if (step && !(forward ? NextPath(sessionId, position->CurrentPath) : PriorPath(sessionId, position->CurrentPath)))
        return false;
    if (position->KeySteps == 0) {
        // A long walk: its end found once, as a path, from here on.
        auto boundPath = std::make_unique<TVRDKeyPath>();
        {
            KeyScope scope(*keyRef_, position->BoundKeyColumns);
            scope.SetPartial(nullptr, false);
            if (!FindByCondition(sessionId, !forward, *boundPath, position->BoundKind, position->BoundKey.data()))
                return false;
        }
        position->BoundPath = std::move(boundPath);
        position->BoundKey.clear();
        position->KeySteps = -1;
        haveFound = false;
    } else if (position->KeySteps > 0) {
        --position->KeySteps;
    }
    if (position->BoundPath) {
        const int32_t order = CompareKeyPaths(&position->CurrentPath, position->BoundPath.get());
        if (forward ? order > 0 : order < 0) return false;
    }
    if (haveFound) {
        // The descent read the entry: no second opening of its leaf.
        if (!position->BoundKey.empty()) {
            KeyScope scope(*keyRef_, position->BoundKeyColumns);
            const int32_t order =
                keyRef_->CompareKeys(foundKey->get(), position->BoundKey.data(), nullptr, nullptr, sessionId, false);
            if (!WithinBound(position->BoundKind, order)) return false;
        }
        recordId = TVRDRecordId::ReadFrom(foundValue);
    } else if (!position->BoundKey.empty()) {
        // One opening of the leaf both tells whether the entry is still the
        // key looked up and gives its record.
        TVRDBTreePage leaf(PageManager(), keyRef_.get());
        const int32_t slot = OpenLeafAt(sessionId, position->CurrentPath, leaf);
        KeyScope scope(*keyRef_, position->BoundKeyColumns);
        const int32_t order =
            keyRef_->CompareKeys(leaf.EntryKey(slot), position->BoundKey.data(), nullptr, nullptr, sessionId, false);
        if (!WithinBound(position->BoundKind, order)) return false;
        recordId = TVRDRecordId::ReadFrom(leaf.EntryValue(slot));
    } else {
        ReadRecordIdAt(sessionId, position->CurrentPath, recordId);
    }
    if (!position->Started) {
        position->Forward = forward;
        position->Started = true;
    }
    return true;
}

void TVRDBTreeRecordIndex::CollectRecordsInRange(int32_t sessionId, const TVRDScanSearchCondition* endCondition,
                                                 const TVRDScanSearchCondition* startCondition, bool forward,
                                                 const std::function<void(const TVRDRecordId&)>& take) {
    TVRDBTreeSearchPosition position;
    TVRDRecordId recordId;
    if (keptRoot_) keptRoot_->FoundLeaf = nullptr;
    // The first entry and each leaf's first come from the walk's own step,
    // which also sets the bound (a key, a path or the tree's edge).
    if (!GetNextRecordInRange(sessionId, true, &position, recordId, nullptr, endCondition, startCondition, forward))
        return;
    take(recordId);
    // The leaf of the first entry, when the descent found it in a kept
    // copy: the entries after it are read on in the same copy (a lookup by
    // a key of a non-unique index mostly ends in that leaf, on the entry
    // after its last match), as the descent read the leaf, instead of the
    // leaf being opened again.
    const TVRDPage* foundLeaf = keptRoot_ ? keptRoot_->FoundLeaf : nullptr;
    const int32_t step = forward ? 1 : -1;
    while (true) {
        {
            TVRDKeyPath::Level& at = position.CurrentPath.GetLevel(position.CurrentPath.GetLevelCount() - 1);
            const bool inCopy = foundLeaf != nullptr && foundLeaf->GetPageNo() == at.PageNo;
            TVRDBTreePage leaf(PageManager(), keyRef_.get(), inCopy ? const_cast<TVRDPage*>(foundLeaf) : nullptr);
            foundLeaf = nullptr;
            int32_t from = at.Slot;
            if (!inCopy)
                from = OpenLeafAt(sessionId, position.CurrentPath, leaf);
            else if (!leaf.IsLeaf() || from < 0 || from >= leaf.GetEntryCount())
                throw EVRDException(20068, "Index error: invalid position");
            const int32_t count = leaf.GetEntryCount();
            for (int32_t slot = from + step; slot >= 0 && slot < count; slot += step) {
                if (!position.BoundKey.empty()) {
                    KeyScope scope(*keyRef_, position.BoundKeyColumns);
                    const int32_t order = keyRef_->CompareKeys(leaf.EntryKey(slot), position.BoundKey.data(), nullptr,
                                                               nullptr, sessionId, false);
                    if (!WithinBound(position.BoundKind, order)) return;
                } else if (position.BoundPath) {
                    // The walk's entries so far lie within the bound: a bound
                    // in another leaf lies beyond this whole leaf.
                    const TVRDKeyPath::Level& bound = position.BoundPath->Leaf();
                    if (bound.PageNo == at.PageNo && (forward ? slot > bound.Slot : slot < bound.Slot)) return;
                }
                at.Slot = slot;
                take(TVRDRecordId::ReadFrom(leaf.EntryValue(slot)));
            }
        }
        if (!GetNextRecordInRange(sessionId, false, &position, recordId, nullptr, endCondition, startCondition,
                                  forward))
            return;
        take(recordId);
    }
}

int32_t TVRDBTreeRecordIndex::CompareFullKeysOf(const uint8_t* a, const uint8_t* b) {
    KeyBuffer fullA(*keyRef_, true);
    KeyBuffer fullB(*keyRef_, true);
    keyRef_->BuildFullKey(a, fullA.get());
    keyRef_->BuildFullKey(b, fullB.get());
    return keyRef_->CompareFullKeys(fullA.get(), fullB.get());
}

int32_t TVRDBTreeRecordIndex::CompareRecordKeys(const uint8_t* a, const uint8_t* b, int32_t keyFieldCount) {
    KeyScope scope(*keyRef_, keyFieldCount);
    return CompareFullKeysOf(a, b);
}

int32_t TVRDBTreeRecordIndex::GetBoundSide(const TVRDScanSearchCondition* condition) {
    if (condition == nullptr) return 0;
    switch (condition->ComparisonKind) {
        case kCmpGreater:
        case kCmpGreaterOrEqual:
            return -1;
        case kCmpLess:
        case kCmpLessOrEqual:
            return 1;
        default:
            return 0;
    }
}

int64_t TVRDBTreeRecordIndex::EstimateRecordCount(int32_t sessionId, const TVRDScanSearchCondition* a,
                                                  const TVRDScanSearchCondition* b, int64_t totalRecords) {
    if (Root() == -1) throw EVRDException(20125, "Invalid page number");
    const TVRDScanSearchCondition* lower;
    const TVRDScanSearchCondition* upper;
    if (a != nullptr && b != nullptr) {
        lower = GetBoundSide(a) == -1 ? a : b;
        upper = lower == a ? b : a;
    } else {
        // One condition bounds one side (the other is the tree's edge), or,
        // for an equality, both.
        const TVRDScanSearchCondition* only = a != nullptr ? a : b;
        if (only == nullptr) return totalRecords;
        const int32_t side = GetBoundSide(only);
        lower = side == 1 ? nullptr : only;
        upper = side == -1 ? nullptr : only;
    }
    KeyScope scope(*keyRef_, (lower != nullptr ? lower : upper)->KeyFieldCount);
    auto fraction = [&](const TVRDScanSearchCondition* c, bool forward, double& f) {
        TVRDKeyPath path;
        bool found;
        if (c == nullptr) {
            found = forward ? GetFirstPath(sessionId, path) : GetLastPath(sessionId, path);
        } else {
            KeyBuffer key(*keyRef_, false);
            keyRef_->BuildKey(c->KeyBuffer, key.get());
            found = FindByCondition(sessionId, forward, path, c->ComparisonKind, key.get());
        }
        if (found) f = path.GetPositionFraction();
        return found;
    };
    double lowerFraction = 0;
    double upperFraction = 0;
    if (!fraction(lower, true, lowerFraction) || !fraction(upper, false, upperFraction)) return 0;
    const double estimate = std::nearbyint((upperFraction - lowerFraction) * static_cast<double>(totalRecords));
    return std::clamp<int64_t>(static_cast<int64_t>(estimate), 0, std::max<int64_t>(totalRecords, 0));
}

// ---------------------------------------------------------------- uniqueness

bool TVRDBTreeRecordIndex::IsKeyUnique(int32_t sessionId, const uint8_t* recordBuffer) {
    if (Root() == -1) throw EVRDException(20126, "Invalid page number");
    if (!GetDefinition()->Unique && !GetDefinition()->Primary) return true;
    KeyBuffer key(*keyRef_, false);
    keyRef_->BuildKey(recordBuffer, key.get());
    TVRDKeyPath path;
    return !FindByCondition(sessionId, true, path, btree::kEqual, key.get());
}

bool TVRDBTreeRecordIndex::IsKeyUniqueForUpdate(int32_t sessionId, const uint8_t* oldBuffer,
                                                const uint8_t* newBuffer) {
    // A key whose columns hold the bytes they held is the row's own entry:
    // most updates leave every key column alone and are told so without a
    // comparison of the values.
    if (keyRef_->SameColumnBytes(oldBuffer, newBuffer) ||
        CompareRecordKeys(oldBuffer, newBuffer, keyRef_->GetColumnCount()) == 0)
        return true;
    return IsKeyUnique(sessionId, newBuffer);
}

// ---------------------------------------------------------------- upkeep

bool TVRDBTreeRecordIndex::ChangeEntry(int32_t sessionId, const uint8_t* recordBuffer, const TVRDRecordId& recordId,
                                       bool insert, bool refuseEqualKey) {
    KeyBuffer key(*keyRef_, false);
    keyRef_->BuildKey(recordBuffer, key.get());
    uint8_t id[TVRDRecordId::kSize];
    WriteRecordId(recordId, id);
    TVRDPageManager* pages = PageManager();
    // Inserts of a growing key (a counter) end on the same leaf one after
    // another. The leaf remembered is a page of this tree while nothing was
    // let go (no page removed, committed or rolled back since) and the
    // session still holds its own changed copy, which no other process's
    // commit can have replaced; whether it is still the tree's last leaf and
    // the key its last entry, the leaf itself tells.
    if (insert && lastLeaf_.PageNo != -1 && lastLeaf_.SessionId == sessionId && lastLeaf_.Root == Root() &&
        lastLeaf_.Epoch == pages->GetLetGoEpoch() && pages->HoldsChangedCopy(sessionId, lastLeaf_.PageNo)) {
        TVRDBTreePage leaf(pages, keyRef_.get());
        leaf.OpenPage(sessionId, lastLeaf_.PageNo);
        const int32_t appended = leaf.AppendToLastLeaf(sessionId, key.get(), id, refuseEqualKey);
        if (appended >= 0) return appended == 1;
    }
    TVRDKeyPath path;
    TVRDBTreePage root(pages, keyRef_.get());
    root.OpenPage(sessionId, Root());
    if (!insert) return root.DeleteEntry(sessionId, key.get(), path, id);
    const bool inserted = root.InsertEntry(sessionId, key.get(), path, id, refuseEqualKey);
    // The descent's last level: the leaf of an insert without a split (after
    // a split a node or the full leaf, which the check above turns away).
    if (inserted && path.GetLevelCount() > 0)
        lastLeaf_ = {path.Leaf().PageNo, Root(), sessionId, pages->GetLetGoEpoch()};
    return inserted;
}

void TVRDBTreeRecordIndex::InsertKey(int32_t sessionId, const uint8_t* recordBuffer, const TVRDRecordId& recordId,
                                     int32_t noRootCode) {
    if (Root() == -1) throw EVRDException(noRootCode, "Invalid page number");
    ChangeEntry(sessionId, recordBuffer, recordId, true);
}

void TVRDBTreeRecordIndex::DeleteKey(int32_t sessionId, const uint8_t* recordBuffer, const TVRDRecordId& recordId,
                                     int32_t absentCode) {
    if (Root() == -1 || !ChangeEntry(sessionId, recordBuffer, recordId, false))
        throw EVRDException(absentCode, "Index error: cannot delete entry. Entry not found");
}

void TVRDBTreeRecordIndex::InsertEntry(TVRDCursor* cursor) {
    InsertKey(SessionOf(cursor), cursor->CurrentBuffer, cursor->CurrentRecordId, 20127);
}

bool TVRDBTreeRecordIndex::InsertUniqueEntry(TVRDCursor* cursor) {
    // Without a tree the question has no answer here: the caller's own
    // check says what is wrong.
    if (Root() == -1) return false;
    const bool refuse = GetDefinition()->Unique || GetDefinition()->Primary;
    return ChangeEntry(SessionOf(cursor), cursor->CurrentBuffer, cursor->CurrentRecordId, true, refuse);
}

void TVRDBTreeRecordIndex::DeleteEntry(TVRDCursor* cursor) {
    DeleteKey(SessionOf(cursor), cursor->CurrentBuffer, cursor->CurrentRecordId, 20027);
}

bool TVRDBTreeRecordIndex::TakesDeleteBatches() const {
    // A cut column may settle a comparison by reading the records, which are
    // gone when the batch leaves.
    return Root() != -1 && !keyRef_->HasTruncatedColumns() && keyRef_->KeySize > 0 &&
           keyRef_->ValueSize == TVRDRecordId::kSize;
}

void TVRDBTreeRecordIndex::AddToDeleteBatch(TVRDCursor* cursor, std::vector<uint8_t>& batch) {
    const size_t keySize = static_cast<size_t>(keyRef_->KeySize);
    const size_t at = batch.size();
    batch.resize(at + keySize + TVRDRecordId::kSize);
    keyRef_->BuildKey(cursor->CurrentBuffer, batch.data() + at);
    cursor->CurrentRecordId.WriteTo(batch.data() + at + keySize);
}

void TVRDBTreeRecordIndex::DeleteBatch(int32_t sessionId, std::vector<uint8_t>& batch) {
    if (batch.empty()) return;
    if (Root() == -1) throw EVRDException(20027, "Index error: cannot delete entry. Entry not found");
    TVRDBTreeEntryRun run;
    run.Data = batch.data();
    run.KeySize = static_cast<size_t>(keyRef_->KeySize);
    run.EntrySize = run.KeySize + TVRDRecordId::kSize;
    run.Count = batch.size() / run.EntrySize;
    // Sorted as an index build sorts its entries; rows deleted in storage
    // order mostly come in key order already for a key that grows with the
    // rows (a counter), which one pass tells.
    std::vector<const uint8_t*> entries(run.Count);
    for (size_t i = 0; i < entries.size(); ++i) entries[i] = run.Data + i * run.EntrySize;
    SortInTreeOrder(*keyRef_, run.KeySize, sessionId, entries);
    std::vector<uint32_t> order(run.Count);
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>((entries[i] - run.Data) / run.EntrySize);
    run.Order = order.data();
    for (size_t first = 0; first < run.Count;) {
        TVRDKeyPath path;
        TVRDBTreePage root(PageManager(), keyRef_.get());
        root.OpenPage(sessionId, Root());
        const size_t taken = root.DeleteRun(sessionId, path, run, first);
        if (taken == 0) throw EVRDException(20027, "Index error: cannot delete entry. Entry not found");
        first += taken;
    }
}

bool TVRDBTreeRecordIndex::UpdateEntry(TVRDCursor* cursor, bool removePhase) {
    // An unchanged key touches no page; the bytes of its columns, the same
    // in both records, tell most updates without building the keys.
    if (keyRef_->SameColumnBytes(cursor->OldBuffer, cursor->CurrentBuffer) ||
        CompareFullKeysOf(cursor->OldBuffer, cursor->CurrentBuffer) == 0)
        return false;
    if (removePhase)
        DeleteKey(SessionOf(cursor), cursor->OldBuffer, cursor->CurrentRecordId, 20250);
    else
        InsertKey(SessionOf(cursor), cursor->CurrentBuffer, cursor->CurrentRecordId, 20127);
    return true;
}

}  // namespace vrd
