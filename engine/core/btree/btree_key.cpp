#include "engine/core/btree/btree_key.h"

#include <algorithm>
#include <cstring>

#include "engine/core/base/memory_manager.h"
#include "engine/core/pages/record_manager.h"

namespace vrd {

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
