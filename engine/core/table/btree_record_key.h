#pragma once
// TVRDRecordKeyRef: the key reference of record indexes, which builds keys
// from record buffers and compares them.
//
// Key of a record index: the index columns in definition order, each
//
//   offset   size          meaning
//   0        1             null flag: 0x01 when the field is null, else 0x00
//   1        n             the first n bytes of the field's memory image
//   1 + n    reserve       0, 2 when the column is truncated (both bytes 0)
//
// A column whose MaxIndexedSize L is below the field's memory size F is
// truncated: n = L and the reserve is 2 (L + 3 bytes); otherwise n = F and
// there is no reserve (F + 1 bytes). The full key has every column F + 1
// bytes long; it lives only in memory, to settle truncated columns.
//
// Comparison invariants:
//  1. A null sorts before every value and two nulls are equal; a descending
//     column negates its result, so its nulls come last.
//  2. A truncated column whose stored bytes compare equal gives 0 at once
//     without the resolve flag (node separators), and later columns are not
//     looked at: the separators only bound the subtrees.
//  3. With the resolve flag (leaves) it is settled: the first reserve byte of
//     key1 is set for a second comparison, which differs only when key1's
//     value runs on to the cut (a shorter value ends before the reserve, so
//     two equal short values stay equal and the next column decides). Then
//     both full keys are built, side 1 from record id 1 or else from the
//     record buffer of the last BuildKey, side 2 from record id 2, and their
//     comparison is the result.
//  4. Partial lengths (a search on leading characters) limit the compared
//     characters of string columns; in keys they are capped at the stored
//     bytes plus one, in full keys they are not.
//  5. Cut values are trusted only where they decide: two values cut from
//     longer ones can compare one way on their leading characters and the
//     other way in full (accents and case count only between texts whose
//     letters are equal, so "aB" > "ab" cut from "abc", while "aB" < "abc").
//     A nonzero comparison of a truncated text column stands when both
//     values end before the cut, when it looks only at characters inside the
//     cut, when their letters (primary weights) differ inside the cut, or
//     when a value that ends before the cut has fewer letters than the other
//     and the same ones; otherwise, and always for a fixed-size value cut
//     shorter than its type (its leading bytes have no order), the column is
//     undecided: 0 at once without the resolve flag, the full keys with it.
//     So the separators a node search finds equal to a key stay one run
//     (the values whose letters begin with the key's cut letters), as long
//     as every character of the cut weighs one letter; characters that
//     expand (æ, œ, ß) or weigh none (combining marks) inside the cut can
//     still split that run.
//  6. Values are never read beyond their column, whatever a damaged page
//     holds: texts stop at the column's end, and a cut fixed-size value is
//     never read as a number.

#include <cstdint>
#include <vector>

#include "engine/core/btree/btree_key.h"
#include "engine/core/pages/record_manager.h"

namespace vrd {

class TVRDIndexDef;
class TVRDTableData;

class TVRDRecordKeyRef : public TVRDBTreeKeyRef {
public:
    TVRDRecordKeyRef();

    // Sizes the column array and resets every partial length to -1.
    void SetColumnCount(int32_t n) override;
    int32_t CompareKeys(const uint8_t* key1, const uint8_t* key2, const uint8_t* recordId2, const uint8_t* recordId1,
                        int32_t sessionId, bool resolve) override;
    int32_t CompareFullKeys(const uint8_t* full1, const uint8_t* full2) override;
    // One whole column of 32- or 64-bit integers in use (INTEGER, DATE,
    // TIME, LARGEINT), as CompareKeys settles it in place.
    bool IntegerKey(TVRDIntegerKeyLayout& layout) const override;
    // One whole column of CHAR, VARCHAR or BYTES in use, as CompareKeys
    // settles it by CompareAnsi.
    bool AnsiKey(TVRDAnsiKeyLayout& layout) const override;
    // Two whole columns of 32- or 64-bit integers in use, as CompareKeys
    // settles them in place.
    bool IntegerPairKey(TVRDIntegerPairKeyLayout& layout) const override;

    // Builds the columns from an index definition over the table's fields.
    // Errors: 20044 no table storage or field manager, 20045 no field
    // definitions, 20043 a column naming no field, 20295 a BLOB field.
    void Setup(const TVRDIndexDef& indexDef, TVRDTableData* tableData);
    // Writes the key of a record buffer (all KeySize bytes) and remembers the
    // buffer as the search record buffer: it must stay alive while keys
    // built from it are compared with the resolve flag.
    void BuildKey(const uint8_t* recordBuffer, uint8_t* key);
    void BuildFullKey(const uint8_t* recordBuffer, uint8_t* fullKey) const;
    // Whether the two records hold the same bytes in every key column (or
    // null in both): their full keys are then the same bytes too.
    bool SameColumnBytes(const uint8_t* record1, const uint8_t* record2) const;
    // Reads the record through the table's record manager and writes its
    // full key; a record that cannot be read raises 20170.
    void BuildFullKeyOfRecord(const uint8_t* recordId, uint8_t* fullKey, int32_t sessionId) const;
    // With partial set, each string column whose field is not null in the
    // record buffer compares only as many characters as that value has; every
    // other column, and every column when partial is false, the whole value.
    void SetPartialLengths(const uint8_t* recordBuffer, bool partial);

    const uint8_t* GetSearchRecordBuffer() const { return searchRecordBuffer_; }
    TVRDTableData* GetTableData() const { return tableData_; }
    int32_t GetPartialLength(int32_t column) const { return partialLengths_.at(static_cast<size_t>(column)); }

private:
    // CompareKeys from column first on, truncated columns included.
    int32_t CompareKeysFrom(int32_t first, const uint8_t* key1, const uint8_t* key2, const uint8_t* recordId2,
                            const uint8_t* recordId1, int32_t sessionId, bool resolve);
    // Sign of one column's values; size is the bytes the values take.
    int32_t CompareColumn(const TVRDKeyColumn& c, const uint8_t* value1, const uint8_t* value2, bool null1, bool null2,
                          int32_t length, int32_t size) const;
    // Whether the nonzero comparison of a truncated text column's stored
    // values (both not null) is also the order of the whole values.
    bool CutOrderHolds(const TVRDKeyColumn& c, const uint8_t* value1, const uint8_t* value2, int32_t length) const;
    // The truncated column of key1 and key2 compared equal: whether key1's
    // value runs on to the cut (the comparison with its first reserve byte
    // set is no longer equal).
    bool ReachesCut(const TVRDKeyColumn& c, const uint8_t* key1, const uint8_t* key2, bool null1, bool null2,
                    int32_t length) const;
    // The comparison of the two full keys: side 1 from record id 1 or else
    // the search record buffer, side 2 from record id 2.
    int32_t CompareFullKeysOfRecords(const uint8_t* recordId2, const uint8_t* recordId1, int32_t sessionId);
    void WriteColumns(const uint8_t* recordBuffer, uint8_t* out, bool full) const;

    const uint8_t* searchRecordBuffer_ = nullptr;
    TVRDTableData* tableData_ = nullptr;
    std::vector<int32_t> partialLengths_;
    // Whether an entry of partialLengths_ is other than -1 (whole).
    bool anyPartialLength_ = false;
    // Buffers the settling of cut columns reuses from one comparison to the
    // next.
    struct Scratch {
        std::vector<uint8_t> marked;
        std::vector<uint8_t> full1;
        std::vector<uint8_t> full2;
        std::vector<uint8_t> record;
    };
    mutable Scratch scratch_;
};

}  // namespace vrd
