// Randomised differential test of the B-tree against a sorted model, as one
// table over page sizes and key layouts. Each configuration builds a tree of
// the keys a record index makes (cut text and fixed-size columns, nulls,
// descending and case-insensitive columns, wide texts) and runs inserts,
// updates, deletes of single entries and of whole runs of neighbouring
// entries (one by one, or leaf by leaf as an index's delete batch takes
// them), so that subtrees empty and merge at several levels; now and then
// a delete first names a row's key with a record id no row has, which must
// find nothing. After every few hundred operations it checks the tree's
// integrity, walks it against the model, finds entries by key and record
// id, and runs searches of every comparison kind in both directions on a
// random leading part of the columns. At the end everything is deleted:
// the root keeps its page number and is the only page left.
//
// The model orders rows by their whole values (the engine's text order,
// nulls first, descending columns reversed) and then by record id: the order
// the tree must keep whatever its keys cut from the values.
//
// The sizes are chosen per configuration from the fan-out, so that small
// pages and long keys grow trees of several levels while the whole table
// stays within a few seconds under the sanitizers. VRD_LONG_TESTS=1 runs
// more seeds, four times the entries and four grow-and-shrink cycles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <unordered_set>
#include <variant>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/btree/btree_page.h"
#include "engine/core/table/btree_record_key.h"
#include "platform/rtl/collation.h"
#include "tests/support/record_table.h"
#include "tests/support/test_btree.h"
#include "tests/support/test_page_store.h"
#include "tests/support/test_size.h"

namespace vrd {
namespace {

constexpr int32_t kDiskPageHeader = 40;  // the disk file's page header

struct PageConfig {
    const char* Name;
    uint16_t PageSize;
    uint16_t HeaderSize;
};

// The small pages are those of the in-memory stores (no header); the large
// ones carry the disk file's header, 8,112 bytes being the application's.
const PageConfig kPages[] = {
    {"Page64", 64, 0},
    {"Page128", 128, 0},
    {"Page512Disk", 512, kDiskPageHeader},
    {"Page4096Disk", 4096, kDiskPageHeader},
    {"Page8112Disk", 8112, kDiskPageHeader},
};

struct Column {
    test::FieldSpec Field;
    int32_t MaxIndexedSize = kDefaultMaxIndexedSize;
    bool Descending = false;
    bool CaseInsensitive = false;
};

struct Layout {
    const char* Name;
    // The columns for a page whose B-tree area is dataSize bytes: the long
    // text layouts size their keys from it.
    std::vector<Column> (*Columns)(int32_t dataSize);
};

// The key size at which a node entry fits exactly `perNode` times.
int32_t KeySizeFor(int32_t dataSize, int32_t perNode) {
    return (dataSize - btree::kHeaderSize) / perNode - btree::kNodeValueSize;
}

const Layout kLayouts[] = {
    {"Integer", [](int32_t) { return std::vector<Column>{{{"N", DataType::Integer}}}; }},
    {"MixedDescendingWithNulls",
     [](int32_t) {
         return std::vector<Column>{{{"A", DataType::SmallInt}, kDefaultMaxIndexedSize, true},
                                    {{"B", DataType::String, 3}},
                                    {{"C", DataType::ShortInt}, kDefaultMaxIndexedSize, true}};
     }},
    {"CaseInsensitiveTextCutAtDefault",
     [](int32_t) {
         return std::vector<Column>{{{"NAME", DataType::String, 40}, kDefaultMaxIndexedSize, false, true},
                                    {{"N", DataType::Integer}}};
     }},
    {"TextCutShortAndWideText",
     [](int32_t) {
         return std::vector<Column>{{{"T", DataType::String, 12}, 3}, {{"W", DataType::WideString, 6}, 2}};
     }},
    {"LongCutTextAtThreePerNode",
     [](int32_t dataSize) {
         // A cut column takes its cut + 3 bytes.
         const int32_t cut = KeySizeFor(dataSize, 3) - 3;
         return std::vector<Column>{{{"T", DataType::String, cut + 30}, cut}};
     }},
    {"LongUncutDescendingText",
     [](int32_t dataSize) {
         // A whole string column of size s takes s + 2 bytes.
         const int32_t size = KeySizeFor(dataSize, 5) - 2;
         return std::vector<Column>{{{"T", DataType::String, size}, size + 1, true}};
     }},
    // One whole text column in use is searched with its value read once:
    // ignoring case and with nulls (a leading part of two columns).
    {"CaseInsensitiveWholeTextThenInteger",
     [](int32_t) {
         return std::vector<Column>{{{"NAME", DataType::String, 10}, 11, false, true}, {{"N", DataType::Integer}}};
     }},
    {"LargeIntCutToThreeBytes",
     [](int32_t) {
         return std::vector<Column>{{{"BIG", DataType::LargeInt}, 3}, {{"S", DataType::ShortInt}}};
     }},
    // One whole integer column in use is searched on its values in place:
    // descending with nulls (a leading part of one column), and eight bytes
    // wide with values beyond 32 bits.
    {"DescendingIntegerThenText",
     [](int32_t) {
         return std::vector<Column>{{{"N", DataType::Integer}, kDefaultMaxIndexedSize, true},
                                    {{"T", DataType::String, 4}}};
     }},
    {"WholeLargeInt", [](int32_t) { return std::vector<Column>{{{"BIG", DataType::LargeInt}}}; }},
    // Two whole integer columns in use are searched on their values in
    // place too: heavy repeats of the first, so that the second decides,
    // with nulls in both, either one descending, four and eight bytes wide,
    // and as the leading part of a longer key.
    {"IntegerThenDescendingLargeInt",
     [](int32_t) {
         return std::vector<Column>{{{"N", DataType::Integer}},
                                    {{"BIG", DataType::LargeInt}, kDefaultMaxIndexedSize, true}};
     }},
    {"DescendingIntegerThenIntegerThenText",
     [](int32_t) {
         return std::vector<Column>{{{"N", DataType::Integer}, kDefaultMaxIndexedSize, true},
                                    {{"M", DataType::Integer}},
                                    {{"T", DataType::String, 4}}};
     }},
};

using Value = std::variant<int64_t, std::string, std::u16string>;
using Values = std::vector<std::optional<Value>>;

struct Row {
    Values values;
    std::vector<uint8_t> record;
    TVRDRecordId id;
};

int Sign(int r) { return (r > 0) - (r < 0); }

// The model's order of one column's whole values.
int CompareColumnValues(const Column& c, const std::optional<Value>& a, const std::optional<Value>& b) {
    int r;
    if (!a || !b) {
        r = int{a.has_value()} - int{b.has_value()};  // a null sorts first
    } else if (const auto* x = std::get_if<int64_t>(&*a)) {
        const int64_t y = std::get<int64_t>(*b);
        r = (*x > y) - (*x < y);
    } else if (const auto* s = std::get_if<std::string>(&*a)) {
        r = Sign(rtl::CompareStringAnsi(*s, std::get<std::string>(*b), c.CaseInsensitive));
    } else {
        r = Sign(rtl::CompareStringWide(std::get<std::u16string>(*a), std::get<std::u16string>(*b), c.CaseInsensitive));
    }
    return c.Descending ? -r : r;
}

class Configuration {
public:
    Configuration(const PageConfig& page, const Layout& layout, uint32_t seed, int32_t scale)
        : columns_(layout.Columns(page.PageSize - page.HeaderSize)),
          table_(FieldsOf(columns_)),
          store_(page.PageSize, page.HeaderSize),
          rng_(seed),
          scale_(scale) {
        std::vector<test::ColumnSpec> specs;
        for (const Column& c : columns_) specs.push_back({c.Field.Name, c.MaxIndexedSize, c.Descending, c.CaseInsensitive});
        index_ = test::MakeIndex(specs);
        keyRef_.Setup(*index_, table_.table.get());
        for (const Column& c : columns_) heads_.push_back(MakeHeads(c));
    }

    ~Configuration() {
        // A run stopped by a failed check leaves its pages uncommitted; the
        // failure is the one to report, not the store's complaint about them.
        try {
            tree_.reset();
            store_.CancelChanges(1);
        } catch (...) {
        }
    }
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    int32_t KeySize() const { return keyRef_.KeySize; }
    int32_t DataSize() const { return store_.GetPageDataSize(); }

    void Run();

private:
    static std::vector<test::FieldSpec> FieldsOf(const std::vector<Column>& columns) {
        std::vector<test::FieldSpec> fields;
        for (const Column& c : columns) fields.push_back(c.Field);
        return fields;
    }
    static bool IsText(DataType type) { return type == DataType::String || type == DataType::WideString; }
    // Characters of one letter each: letters in both cases, accented and
    // plain, so that cut texts meet equal letters on both sides of the cut.
    static constexpr char kLetters[] = "aAbBc\xE1\xC7\xE7";

    // A few texts as long as the column's stored part: many values start
    // with one of them, so that they agree on every stored byte.
    std::vector<std::string> MakeHeads(const Column& c);
    std::string RandomText(size_t column);
    std::optional<Value> RandomValue(size_t column);
    Values RandomValues();
    std::vector<uint8_t> RecordOf(const Values& values) const;
    std::vector<uint8_t> KeyOf(const std::vector<uint8_t>& record);

    int CompareRows(const Values& a, const Values& b, size_t columnCount) const;
    std::vector<const Row*> Sorted() const;

    void Insert();
    void Update();
    void DeleteEntryOf(const Row& row);
    void DeleteAt(size_t liveIndex);
    void DeleteRun();
    void Check();
    void CheckSearches(const std::vector<const Row*>& sorted);

    std::vector<Column> columns_;
    test::RecordTable table_;
    test::TestPageStore store_;
    std::unique_ptr<TVRDIndexDef> index_;
    TVRDRecordKeyRef keyRef_;
    std::unique_ptr<test::TestBTree> tree_;
    std::mt19937 rng_;
    int32_t scale_;
    std::vector<std::vector<std::string>> heads_;
    std::vector<Row> live_;
    int32_t maxDepth_ = 0;
};

std::vector<std::string> Configuration::MakeHeads(const Column& c) {
    std::vector<std::string> heads;
    if (!IsText(c.Field.Type)) return heads;
    const int32_t chars = c.Field.Size;
    const int32_t memory = table_.Field(c.Field.Name).MemorySize;
    const int32_t stored = c.MaxIndexedSize < memory ? c.MaxIndexedSize : memory;
    const int32_t storedChars = c.Field.Type == DataType::WideString ? stored / 2 : stored;
    const auto length = static_cast<size_t>(std::max(1, std::min(chars, storedChars)));
    for (int i = 0; i < 4; ++i) {
        std::string head;
        for (size_t k = 0; k < length; ++k) head += kLetters[rng_() % (sizeof kLetters - 1)];
        heads.push_back(head);
    }
    return heads;
}

std::string Configuration::RandomText(size_t column) {
    const auto size = static_cast<size_t>(columns_[column].Field.Size);
    const auto letter = [&] { return kLetters[rng_() % (sizeof kLetters - 1)]; };
    std::string text;
    const uint32_t shape = rng_() % 10;
    if (shape == 0) {
        for (uint32_t k = rng_() % 4; k > 0; --k) text += letter();
    } else {
        text = heads_[column][rng_() % heads_[column].size()];
        // Mostly a few letters past the head, sometimes the whole width.
        const size_t tail = shape < 7 ? rng_() % 4 : rng_() % (size + 1);
        if (rng_() % 4 == 0) text.resize(rng_() % (text.size() + 1));
        for (size_t k = 0; k < tail; ++k) text += letter();
        // Another case of one letter: equal for a case-insensitive column.
        if (!text.empty() && rng_() % 3 == 0) {
            char& ch = text[rng_() % text.size()];
            if (ch >= 'a' && ch <= 'c') ch = static_cast<char>(ch - 'a' + 'A');
        }
    }
    if (text.size() > size) text.resize(size);
    return text;
}

std::optional<Value> Configuration::RandomValue(size_t column) {
    if (rng_() % 8 == 0) return std::nullopt;
    switch (columns_[column].Field.Type) {
        case DataType::ShortInt:
            return int64_t{static_cast<int32_t>(rng_() % 7) - 3};
        case DataType::SmallInt:
            return int64_t{static_cast<int32_t>(rng_() % 11) - 5};
        case DataType::Integer:
            // Heavy duplicates, and now and then a key of its own.
            return rng_() % 2 == 0 ? int64_t{static_cast<int32_t>(rng_() % 41) - 20}
                                   : int64_t{static_cast<int32_t>(rng_() % 2000001) - 1000000};
        case DataType::LargeInt: {
            // Few low three-byte patterns under many high parts: the stored
            // bytes agree while the values differ. Half the high parts reach
            // beyond 32 bits, where the low four bytes agree too.
            static constexpr int64_t kLow[] = {0, 1, 0x7FFFFF, 0x800000, 0xFFFFFF};
            int64_t high = static_cast<int32_t>(rng_() % 9) - 4;
            if (rng_() % 2 == 0) high *= int64_t{1} << 8;
            return high * 0x1000000 + kLow[rng_() % std::size(kLow)];
        }
        case DataType::String:
            return RandomText(column);
        case DataType::WideString: {
            std::u16string wide;
            for (unsigned char ch : RandomText(column)) wide += static_cast<char16_t>(ch);
            return wide;
        }
        default:
            ADD_FAILURE() << "no values for this type";
            return std::nullopt;
    }
}

Values Configuration::RandomValues() {
    Values values;
    for (size_t i = 0; i < columns_.size(); ++i) values.push_back(RandomValue(i));
    return values;
}

std::vector<uint8_t> Configuration::RecordOf(const Values& values) const {
    std::vector<uint8_t> record = table_.NewRecord();
    for (size_t i = 0; i < columns_.size(); ++i) {
        const std::string& name = columns_[i].Field.Name;
        if (i >= values.size() || !values[i]) continue;
        const Value& v = *values[i];
        switch (columns_[i].Field.Type) {
            case DataType::ShortInt:
                table_.SetNumber(record, name, static_cast<int8_t>(std::get<int64_t>(v)));
                break;
            case DataType::SmallInt:
                table_.SetNumber(record, name, static_cast<int16_t>(std::get<int64_t>(v)));
                break;
            case DataType::Integer:
                table_.SetNumber(record, name, static_cast<int32_t>(std::get<int64_t>(v)));
                break;
            case DataType::LargeInt:
                table_.SetNumber(record, name, std::get<int64_t>(v));
                break;
            case DataType::String:
                table_.SetText(record, name, std::get<std::string>(v));
                break;
            default:
                table_.SetWide(record, name, std::get<std::u16string>(v));
                break;
        }
    }
    return record;
}

std::vector<uint8_t> Configuration::KeyOf(const std::vector<uint8_t>& record) {
    // Exactly the key size, so that a read past a column shows under the
    // address sanitizer. The record stays alive while the key is in use.
    std::vector<uint8_t> key(static_cast<size_t>(keyRef_.KeySize));
    keyRef_.BuildKey(record.data(), key.data());
    return key;
}

int Configuration::CompareRows(const Values& a, const Values& b, size_t columnCount) const {
    for (size_t i = 0; i < columnCount; ++i) {
        const int r = CompareColumnValues(columns_[i], a[i], b[i]);
        if (r != 0) return r;
    }
    return 0;
}

std::vector<const Row*> Configuration::Sorted() const {
    std::vector<const Row*> sorted;
    for (const Row& row : live_) sorted.push_back(&row);
    std::sort(sorted.begin(), sorted.end(), [&](const Row* a, const Row* b) {
        const int r = CompareRows(a->values, b->values, columns_.size());
        return r != 0 ? r < 0 : CompareRecordIdValues(a->id, b->id) < 0;
    });
    return sorted;
}

void Configuration::Insert() {
    Row row;
    row.values = RandomValues();
    row.record = RecordOf(row.values);
    row.id = table_.Store(row.record);
    tree_->Insert(KeyOf(row.record).data(), row.id);
    live_.push_back(std::move(row));
}

void Configuration::Update() {
    Row& row = live_[rng_() % live_.size()];
    // The old entry goes while the stored record still holds the old values:
    // its cut columns are settled by reading that record.
    ASSERT_TRUE(tree_->Delete(KeyOf(row.record).data(), row.id)) << "update of record " << row.id.Number;
    Values values = row.values;
    const size_t column = rng_() % values.size();
    values[column] = RandomValue(column);
    if (rng_() % 2 == 0) values = RandomValues();
    row.values = values;
    row.record = RecordOf(values);
    table_.records->Put(row.id, row.record.data());
    tree_->Insert(KeyOf(row.record).data(), row.id);
}

void Configuration::DeleteEntryOf(const Row& row) {
    const std::vector<uint8_t> key = KeyOf(row.record);
    if (rng_() % 4 == 0) {
        // The row's key with a record id next to its own that no row has:
        // the delete finds nothing and leaves the neighbours alone (the
        // next check walks the tree against the model).
        const TVRDRecordId absent{row.id.Number, static_cast<uint16_t>(row.id.SubNumber + 1)};
        const bool taken =
            std::any_of(live_.begin(), live_.end(), [&](const Row& other) { return other.id == absent; });
        if (!taken) {
            ASSERT_FALSE(tree_->Delete(key.data(), absent)) << "delete of an absent id beside " << row.id.Number;
        }
    }
    ASSERT_TRUE(tree_->Delete(key.data(), row.id)) << "delete of record " << row.id.Number;
    table_.records->DeleteRecord(0, row.id);
}

void Configuration::DeleteAt(size_t liveIndex) {
    ASSERT_NO_FATAL_FAILURE(DeleteEntryOf(live_[liveIndex]));
    std::swap(live_[liveIndex], live_.back());
    live_.pop_back();
}

void Configuration::DeleteRun() {
    // A run of neighbours in key order, deleted in an order of its own.
    std::vector<const Row*> run = Sorted();
    const size_t length = 1 + rng_() % std::max<size_t>(1, run.size() / 3);
    const size_t start = rng_() % (run.size() - std::min(length, run.size()) + 1);
    run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(start));
    run.resize(std::min(length, run.size()));
    const bool shuffled = rng_() % 2 == 0;
    if (shuffled) std::shuffle(run.begin(), run.end(), rng_);
    std::unordered_set<int32_t> gone;
    // Only keys that order without the records go in batches.
    if (!keyRef_.HasTruncatedColumns() && rng_() % 2 == 0) {
        // As a delete batch takes a run out: leaf by leaf, one search from
        // the root for each leaf's first entry (in key order) or for each
        // entry out of order; a row's key with a record id no row has, put
        // last, is not found and ends the batch.
        std::vector<test::TestBTree::Entry> entries;
        for (const Row* row : run) entries.push_back({KeyOf(row->record), row->id});
        const Row* last = run.back();
        const TVRDRecordId absent{last->id.Number, static_cast<uint16_t>(last->id.SubNumber + 1)};
        const bool taken =
            std::any_of(live_.begin(), live_.end(), [&](const Row& other) { return other.id == absent; });
        if (!taken) entries.push_back({KeyOf(last->record), absent});
        ASSERT_EQ(tree_->DeleteInRuns(entries), run.size()) << (shuffled ? "shuffled" : "in key order");
        for (const Row* row : run) {
            table_.records->DeleteRecord(0, row->id);
            gone.insert(row->id.Number);
        }
    } else {
        for (const Row* row : run) {
            ASSERT_NO_FATAL_FAILURE(DeleteEntryOf(*row));
            gone.insert(row->id.Number);
        }
    }
    live_.erase(std::remove_if(live_.begin(), live_.end(), [&](const Row& row) { return gone.count(row.id.Number) > 0; }),
                live_.end());
}

void Configuration::CheckSearches(const std::vector<const Row*>& sorted) {
    // Fewer probes of long keys: each compares values thousands of bytes long.
    const int probes = keyRef_.KeySize > 500 ? 2 : 4;
    for (int probe = 0; probe < probes; ++probe) {
        const size_t prefix = 1 + rng_() % columns_.size();
        // A live row's values (equal keys exist), perhaps with the last
        // column of the prefix changed, or values of no row.
        Values values = sorted.empty() || rng_() % 3 == 0 ? RandomValues() : sorted[rng_() % sorted.size()]->values;
        if (rng_() % 3 == 0) values[prefix - 1] = RandomValue(prefix - 1);
        const std::vector<uint8_t> record = RecordOf(values);
        const std::vector<uint8_t> key = KeyOf(record);
        keyRef_.ColumnCountInUse = static_cast<int32_t>(prefix);
        for (int32_t kind = btree::kEqual; kind <= btree::kGreaterOrEqual; ++kind) {
            const auto qualifies = [&](const Row* row) {
                const int r = CompareRows(row->values, values, prefix);
                switch (kind) {
                    case btree::kEqual: return r == 0;
                    case btree::kLess: return r < 0;
                    case btree::kGreater: return r > 0;
                    case btree::kLessOrEqual: return r <= 0;
                    default: return r >= 0;
                }
            };
            for (bool forward : {true, false}) {
                const Row* expected = nullptr;
                if (forward) {
                    const auto it = std::find_if(sorted.begin(), sorted.end(), qualifies);
                    if (it != sorted.end()) expected = *it;
                } else {
                    const auto it = std::find_if(sorted.rbegin(), sorted.rend(), qualifies);
                    if (it != sorted.rend()) expected = *it;
                }
                TVRDKeyPath path;
                const bool found = tree_->FindByCondition(forward, kind, key.data(), path);
                const int32_t got = found ? tree_->EntryAt(path).recordId.Number : -1;
                ASSERT_EQ(got, expected != nullptr ? expected->id.Number : -1)
                    << "kind " << kind << (forward ? " forward" : " backward") << " on " << prefix << " column(s)";
            }
        }
        keyRef_.ColumnCountInUse = keyRef_.GetColumnCount();
    }
}

void Configuration::Check() {
    tree_->CheckIntegrity();
    maxDepth_ = std::max(maxDepth_, tree_->Depth());
    const std::vector<const Row*> sorted = Sorted();
    const auto entries = tree_->Entries();
    ASSERT_EQ(entries.size(), sorted.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        ASSERT_EQ(entries[i].recordId.Number, sorted[i]->id.Number) << "entry " << i << " of " << entries.size();
    }
    for (int k = 0; k < 4 && !sorted.empty(); ++k) {
        const Row& row = *sorted[rng_() % sorted.size()];
        TVRDKeyPath path;
        ASSERT_TRUE(tree_->Find(KeyOf(row.record).data(), row.id, path)) << "record " << row.id.Number;
        ASSERT_EQ(tree_->EntryAt(path).recordId.Number, row.id.Number);
    }
    ASSERT_NO_FATAL_FAILURE(CheckSearches(sorted));
}

void Configuration::Run() {
    const int32_t dataSize = DataSize();
    const int32_t keySize = KeySize();
    if (3 * (keySize + btree::kNodeValueSize) > dataSize - btree::kHeaderSize) {
        // A key whose node entry does not fit three times is refused.
        try {
            test::TestBTree refused(&store_, &keyRef_);
            FAIL() << "a key of " << keySize << " bytes was taken on " << dataSize << "-byte pages";
        } catch (const EVRDException& e) {
            EXPECT_EQ(e.NativeError, kErrIndexKeyTooLarge.Code);
        }
        return;
    }
    tree_ = std::make_unique<test::TestBTree>(&store_, &keyRef_);
    tree_->SetCommitEachOperation(false);
    const int32_t root = tree_->GetRootPageNo();

    const int32_t leafFanOut = (dataSize - btree::kHeaderSize) / (keySize + keyRef_.ValueSize);
    const int32_t nodeFanOut = (dataSize - btree::kHeaderSize) / (keySize + btree::kNodeValueSize);
    // Enough entries for three levels where the fan-out allows, as many as
    // cheap keys afford, fewer of the long ones (each comparison of cut
    // values reads the records and compares them whole).
    const int32_t affordable = 100000 / keySize;
    const int32_t peak = std::clamp(std::min(3 * leafFanOut * nodeFanOut, affordable), 40, 1000) * scale_;
    const int32_t checkEvery = std::max(40, peak / 4);
    // Grow to the peak and shrink to a fifth (more than once in a long
    // run), grow again, shrink to nothing; the shrinking phases also delete
    // whole runs of neighbours.
    std::vector<int32_t> targets;
    for (int32_t cycle = 0; cycle < scale_; ++cycle) {
        targets.push_back(peak);
        targets.push_back(peak / 5);
    }
    targets.push_back(peak);
    targets.push_back(0);
    int32_t op = 0;
    for (size_t phase = 0; phase < targets.size(); ++phase) {
        const bool growing = phase % 2 == 0;
        const auto target = static_cast<size_t>(targets[phase]);
        while (growing ? live_.size() < target : live_.size() > target) {
            ++op;
            const double roll = std::uniform_real_distribution<>(0, 1)(rng_);
            const double insertShare = growing ? 0.7 : 0.2;
            if (live_.empty() || roll < insertShare) {
                Insert();
            } else if (roll < insertShare + 0.1) {
                ASSERT_NO_FATAL_FAILURE(Update()) << "operation " << op;
            } else if (!growing && rng_() % 12 == 0) {
                ASSERT_NO_FATAL_FAILURE(DeleteRun()) << "operation " << op;
            } else {
                ASSERT_NO_FATAL_FAILURE(DeleteAt(rng_() % live_.size())) << "operation " << op;
            }
            if (op % 64 == 0) tree_->Commit();
            if (op % checkEvery == 0) {
                ASSERT_NO_FATAL_FAILURE(Check()) << "after operation " << op;
            }
        }
    }
    // The last phase deleted everything.
    ASSERT_TRUE(live_.empty());
    tree_->Commit();
    ASSERT_NO_FATAL_FAILURE(Check());
    // Trees that outgrow two levels at this peak did so.
    if (peak > leafFanOut * nodeFanOut) {
        EXPECT_GE(maxDepth_, 3);
    }
    EXPECT_EQ(tree_->GetRootPageNo(), root);
    TVRDBTreePage rootPage(&store_, &keyRef_);
    rootPage.OpenPage(1, root);
    EXPECT_TRUE(rootPage.IsRoot());
    EXPECT_TRUE(rootPage.IsLeaf());
    EXPECT_EQ(rootPage.GetEntryCount(), 0);
    EXPECT_EQ(rootPage.GetPrevPage(), -1);
    EXPECT_EQ(rootPage.GetNextPage(), -1);
    rootPage.ClosePage();
    EXPECT_EQ(store_.AllocatedCount(), 1);
}

class BTreeDifferential : public ::testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(BTreeDifferential, AgreesWithTheSortedModel) {
    const PageConfig& page = kPages[std::get<0>(GetParam())];
    const Layout& layout = kLayouts[std::get<1>(GetParam())];
    const bool longRun = vrd::test::LongTests();
    const uint32_t seeds = longRun ? 12 : 3;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Configuration configuration(page, layout, seed * 7919 + std::get<0>(GetParam()) * 31 + std::get<1>(GetParam()),
                                    longRun ? 4 : 1);
        ASSERT_NO_FATAL_FAILURE(configuration.Run());
    }
}

INSTANTIATE_TEST_SUITE_P(PagesAndLayouts, BTreeDifferential,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kPages)),
                                            ::testing::Range<size_t>(0, std::size(kLayouts))),
                         [](const auto& info) {
                             return std::string(kPages[std::get<0>(info.param)].Name) + "_" +
                                    kLayouts[std::get<1>(info.param)].Name;
                         });

}  // namespace
}  // namespace vrd
