#include "engine/core/btree/btree_key.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/core/base/memory_manager.h"
#include "engine/core/pages/record_manager.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/collation_primaries.h"

namespace vrd {
namespace {

// A stored text of one byte a character, as the key comparison reads it:
// up to its terminator, at most size bytes and length characters (-1: all).
std::string_view AnsiValue(const uint8_t* value, int32_t size, int32_t length) {
    size_t limit = SIZE_MAX;
    if (size > 0) limit = static_cast<size_t>(size);
    if (length >= 0) limit = std::min(limit, static_cast<size_t>(length));
    const char* text = reinterpret_cast<const char*>(value);
    return std::string_view(text, limit == SIZE_MAX ? std::strlen(text) : strnlen(text, limit));
}

// Settles the order of a searched text and an entry's stored value without
// measuring the value first, reading both in step: equal, or where they
// first differ two characters of different single primary weights, which
// decide as the full comparison's walk after the shared start does. false
// leaves the answer to the full comparison (the entry ends first or goes on
// past the text, a character without a weight of its own, an expansion, or
// the same letter in another case or accent). text is at most limit bytes
// and holds no terminator.
bool SettleInStep(std::string_view text, const uint8_t* entry, size_t limit, int32_t& r) {
    const size_t n = text.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, text.data() + i, 8);
        std::memcpy(&y, entry + i, 8);
        if (x == y) continue;
        const uint64_t diff = x ^ y;
        if constexpr (std::endian::native == std::endian::little)
            i += static_cast<size_t>(std::countr_zero(diff)) / 8;
        else
            i += static_cast<size_t>(std::countl_zero(diff)) / 8;
        break;
    }
    while (i < n && static_cast<uint8_t>(text[i]) == entry[i]) ++i;
    if (i == n) {
        // The entry holds the whole text: equal when its value ends there.
        if (n != limit && entry[n] != 0) return false;
        r = 0;
        return true;
    }
    // The bytes before i are the text's, none a terminator: the entry's
    // value reaches past i unless it ends right there.
    if (entry[i] == 0) return false;
    const std::array<uint16_t, 256>& primaries = rtl::AnsiPrimaries();
    const uint16_t a = primaries[static_cast<uint8_t>(text[i])];
    const uint16_t b = primaries[entry[i]];
    if (a == b || a == 0 || b == 0 || a == rtl::kNoQuickPrimary || b == rtl::kNoQuickPrimary) return false;
    r = a < b ? -1 : 1;
    return true;
}

}  // namespace

std::string_view AnsiKeyText(const TVRDAnsiKeyLayout& layout, const uint8_t* key) {
    return AnsiValue(key + layout.Offset + 1, layout.Size, layout.Length);
}

TVRDAnsiSearchKey::TVRDAnsiSearchKey(const TVRDAnsiKeyLayout& layout, const uint8_t* key)
    : layout_(layout), null_(key[layout.Offset] == 0x01) {
    if (!null_) text_ = AnsiKeyText(layout, key);
}

int32_t TVRDAnsiSearchKey::CompareTo(const uint8_t* entryKey) const {
    const uint8_t* column = entryKey + layout_.Offset;
    const bool entryNull = column[0] == 0x01;
    int32_t r;
    if (null_ || entryNull) {
        r = null_ == entryNull ? 0 : (null_ ? -1 : 1);
    } else {
        // The most bytes the entry's value takes, as AnsiValue reads it.
        size_t limit = layout_.Size > 0 ? static_cast<size_t>(layout_.Size) : SIZE_MAX;
        if (layout_.Length >= 0) limit = std::min(limit, static_cast<size_t>(layout_.Length));
        if (limit == SIZE_MAX || !SettleInStep(text_, column + 1, limit, r))
            r = rtl::CompareStringAnsiQuick(text_, AnsiValue(column + 1, layout_.Size, layout_.Length),
                                            layout_.CaseInsensitive);
    }
    return layout_.Descending ? -r : r;
}

void TVRDBTreeKeyRef::SetColumnCount(int32_t n) {
    Columns.resize(static_cast<size_t>(n < 0 ? 0 : n));
    ColumnCountInUse = GetColumnCount();
}

uint8_t* TVRDBTreeKeyRef::AllocKey() const { return static_cast<uint8_t*>(MemoryManager().AllocMem(KeySize)); }

uint8_t* TVRDBTreeKeyRef::AllocFullKey() const {
    return static_cast<uint8_t*>(MemoryManager().AllocMem(FullKeySize));
}

void TVRDBTreeKeyRef::FreeKey(uint8_t*& key) {
    if (key != nullptr) MemoryManager().FreeAndNillMem(key);
}

int32_t TVRDBTreeKeyRef::CompareLeafValues(const uint8_t* a, const uint8_t* b) const {
    if (ValueSize == TVRDRecordId::kSize) {
        return CompareRecordIdValues(TVRDRecordId::ReadFrom(a), TVRDRecordId::ReadFrom(b));
    }
    const int r = std::memcmp(a, b, ValueSize);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool TVRDBTreeKeyRef::HasTruncatedColumns() const {
    for (const TVRDKeyColumn& c : Columns) {
        if (c.Reserve > 0) return true;
    }
    return false;
}

bool TVRDBTreeKeyRef::MayTieWithoutEquality() const {
    const auto inUse = static_cast<size_t>(std::clamp(ColumnCountInUse, 0, GetColumnCount()));
    for (size_t i = 0; i < inUse; ++i) {
        if (Columns[i].Cut()) return true;
    }
    return false;
}

TVRDPageKeyRef::TVRDPageKeyRef() {
    TVRDBTreeKeyRef::SetColumnCount(1);
    TVRDKeyColumn& c = Columns[0];
    c.KeyLength = 4;
    c.FullLength = 4;
    c.DataType = 7;  // 32-bit integer
    KeySize = 4;
    FullKeySize = 4;
    ValueSize = 2;
    // A page index looks for a data page with room in its last leaf (and
    // its first) alone: a last leaf left with one entry by every split would
    // hide the pages just before it from that search, and the tree holds one
    // entry per data page, too few for its fill to weigh.
    KeepFullPagesOnAppend = false;
}

namespace {
int32_t CompareInt32At(const uint8_t* a, const uint8_t* b) {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : (x > y ? 1 : 0);
}
}  // namespace

int32_t TVRDPageKeyRef::CompareKeys(const uint8_t* key1, const uint8_t* key2, const uint8_t*, const uint8_t*, int32_t,
                                    bool) {
    return CompareInt32At(key1, key2);
}

bool TVRDPageKeyRef::IntegerKey(TVRDIntegerKeyLayout& layout) const {
    layout = TVRDIntegerKeyLayout{0, false, 4, false};
    return true;
}

int32_t TVRDPageKeyRef::CompareFullKeys(const uint8_t* full1, const uint8_t* full2) {
    return CompareInt32At(full1, full2);
}

}  // namespace vrd
