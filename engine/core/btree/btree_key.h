#pragma once
// Key references: how a B-tree's keys are laid out and how two keys compare.
//
// TVRDBTreeKeyRef is the abstract description every tree works with;
// TVRDPageKeyRef is the one of the page indexes (one signed 32-bit key); the
// record indexes' TVRDRecordKeyRef builds its keys from record buffers.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/core/values/variant.h"

namespace vrd {

// One index column's place in the key and in the full key.
struct TVRDKeyColumn {
    int32_t KeyOffset = 0;
    int32_t FullOffset = 0;
    int32_t RecordOffset = 0;  // the field's offset in a record buffer
    uint32_t FieldNo = 0;      // also its bit in the record's null bitmap
    int32_t KeyLength = 0;     // flag byte included
    int32_t FullLength = 0;    // the field's memory size + 1
    int32_t Reserve = 0;       // 2 when the column is truncated
    // Kept at the truncated layout, but no value of the field is longer than
    // the bytes the key keeps (a text of at most as many characters as are
    // indexed): its keys compare as the whole values do.
    bool WholeValue = false;
    uint8_t DataType = 0;      // the field's base data type
    bool Descending = false;
    bool CaseInsensitive = false;
    // The comparison of two values of the column's type, chosen when the key
    // reference is set up; nullptr: the general comparison of values.
    TVRDTypedCompare Compare = nullptr;

    // Whether two keys can tie, or order otherwise, where the values beyond
    // the kept bytes would decide.
    bool Cut() const { return Reserve > 0 && !WholeValue; }
};

// A key whose columns in use are one whole signed integer: where its value
// lies in the key, whether a flag byte (0x01: null, first in order) comes
// before it, its width in bytes (4 or 8) and its direction.
struct TVRDIntegerKeyLayout {
    int32_t Offset = 0;
    bool Flagged = false;
    uint8_t Width = 4;
    bool Descending = false;
};

// A key whose columns in use are one whole text of single-byte characters
// (CHAR, VARCHAR, BYTES): where its flag byte lies (0x01: null, first in
// order), the most bytes its value takes, how many characters of it compare
// (-1: all), case and direction.
struct TVRDAnsiKeyLayout {
    int32_t Offset = 0;
    int32_t Size = 0;
    int32_t Length = -1;
    bool CaseInsensitive = false;
    bool Descending = false;
};

// The text a key of a one-text layout holds (its flag byte says it is not
// null), as CompareKeys reads it: up to its terminator, at most the
// layout's size and length.
std::string_view AnsiKeyText(const TVRDAnsiKeyLayout& layout, const uint8_t* key);

// A searched key of a one-text layout with its value read once, compared
// with many entries (a page search) as CompareKeys compares the two keys.
class TVRDAnsiSearchKey {
public:
    TVRDAnsiSearchKey(const TVRDAnsiKeyLayout& layout, const uint8_t* key);
    // The sign of the searched key against the entry's key.
    int32_t CompareTo(const uint8_t* entryKey) const;

private:
    TVRDAnsiKeyLayout layout_;
    bool null_;
    std::string_view text_;
};

// A key whose columns in use are two whole signed integers, each after its
// flag byte: the first orders, the second settles its ties.
// A signed integer of 4 or 8 bytes as a key stores it.
inline int64_t LoadKeyInteger(const uint8_t* at, uint8_t width) {
    if (width == 8) {
        int64_t v;
        std::memcpy(&v, at, 8);
        return v;
    }
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

struct TVRDIntegerPairKeyLayout {
    TVRDIntegerKeyLayout First;
    TVRDIntegerKeyLayout Second;
};

// A searched key of a two-integer layout with its values read once,
// compared with many entries (a page search) as CompareKeys compares the
// two keys.
class TVRDIntegerPairSearchKey {
public:
    TVRDIntegerPairSearchKey(const TVRDIntegerPairKeyLayout& layout, const uint8_t* key)
        : first_(layout.First, key), second_(layout.Second, key) {}
    // The sign of the searched key against the entry's key.
    int32_t CompareTo(const uint8_t* entryKey) const {
        const int32_t r = first_.CompareTo(entryKey);
        return r != 0 ? r : second_.CompareTo(entryKey);
    }

private:
    class Column {
    public:
        Column(const TVRDIntegerKeyLayout& layout, const uint8_t* key)
            : offset_(layout.Offset), width_(layout.Width), sign_(layout.Descending ? -1 : 1),
              null_(key[layout.Offset] == 0x01), number_(null_ ? 0 : Load(key + layout.Offset + 1)) {}
        int32_t CompareTo(const uint8_t* entryKey) const {
            const uint8_t* column = entryKey + offset_;
            const bool entryNull = column[0] == 0x01;
            if (null_ || entryNull) return null_ == entryNull ? 0 : (null_ ? -sign_ : sign_);
            const int64_t n = Load(column + 1);
            return number_ < n ? -sign_ : (n < number_ ? sign_ : 0);
        }

    private:
        int64_t Load(const uint8_t* at) const { return LoadKeyInteger(at, width_); }
        int32_t offset_;
        uint8_t width_;
        int32_t sign_;
        bool null_;
        int64_t number_;
    };
    Column first_;
    Column second_;
};

class TVRDBTreeKeyRef {
public:
    virtual ~TVRDBTreeKeyRef() = default;

    // Slot 0: sizes the column array.
    virtual void SetColumnCount(int32_t n);
    // Slot 1: -1, 0 or 1. recordId2 is the record of key2 (an index leaf's
    // value), recordId1 the record of key1 when it is not the last record
    // whose key was built; both are only used to settle truncated columns
    // when resolve is set.
    virtual int32_t CompareKeys(const uint8_t* key1, const uint8_t* key2, const uint8_t* recordId2,
                                const uint8_t* recordId1, int32_t sessionId, bool resolve) = 0;
    // Slot 2.
    virtual int32_t CompareFullKeys(const uint8_t* full1, const uint8_t* full2) = 0;
    // True when CompareKeys orders keys as the one integer of the layout
    // does (nulls first), so that a page search may compare the values in
    // place; false by default.
    virtual bool IntegerKey(TVRDIntegerKeyLayout&) const { return false; }
    // True when CompareKeys orders keys as the one text of the layout does,
    // by rtl::CompareStringAnsiQuick, so that a page search may read the
    // searched value once; false by default.
    virtual bool AnsiKey(TVRDAnsiKeyLayout&) const { return false; }
    // True when CompareKeys orders keys as the two integers of the layout
    // do (the second where the first ties), so that a page search may
    // compare them in place; false by default.
    virtual bool IntegerPairKey(TVRDIntegerPairKeyLayout&) const { return false; }

    int32_t GetColumnCount() const { return static_cast<int32_t>(Columns.size()); }
    uint8_t* AllocKey() const;
    uint8_t* AllocFullKey() const;
    static void FreeKey(uint8_t*& key);

    // Order of two leaf values: record ids by their signed 32-bit number and
    // then their unsigned 16-bit number; other sizes as unsigned bytes.
    int32_t CompareLeafValues(const uint8_t* a, const uint8_t* b) const;
    // True when some column keeps only the leading bytes of its values. Key
    // size and full key size can be equal even then (a column cut to two
    // bytes below its full length takes as many key bytes as it would whole),
    // so the columns tell, not the sizes.
    bool HasTruncatedColumns() const;
    // True when a comparison without the resolve flag can answer 0 for two
    // keys that are not equal: a truncated column among those in use ends
    // the comparison when its stored bytes agree (or both are null), so the
    // cut-off bytes and the later columns are never looked at.
    bool MayTieWithoutEquality() const;

    int32_t KeySize = 0;
    int32_t FullKeySize = 0;
    uint16_t ValueSize = 0;
    // Whether a page split by an entry appended at the end of the tree
    // keeps all its other entries (see TVRDBTreePage::SplitPoint) rather
    // than half of them.
    bool KeepFullPagesOnAppend = true;
    int32_t ColumnCountInUse = 0;
    std::vector<TVRDKeyColumn> Columns;
};

// Keys of the page indexes: one signed 32-bit number, no flag byte.
class TVRDPageKeyRef : public TVRDBTreeKeyRef {
public:
    TVRDPageKeyRef();
    int32_t CompareKeys(const uint8_t* key1, const uint8_t* key2, const uint8_t* recordId2, const uint8_t* recordId1,
                        int32_t sessionId, bool resolve) override;
    int32_t CompareFullKeys(const uint8_t* full1, const uint8_t* full2) override;
    bool IntegerKey(TVRDIntegerKeyLayout& layout) const override;
};

}  // namespace vrd
