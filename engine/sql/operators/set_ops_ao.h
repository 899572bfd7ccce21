#pragma once
// TVRDAOUnion: UNION, INTERSECT and EXCEPT (MINUS) of two query results,
// each with or without ALL and CORRESPONDING [BY].
//
// The operator pairs fields of its two inputs' datasets (in the datasets'
// own numbering, which shows a projected input's fields under their result
// names): by position, by equal name (CORRESPONDING) or by a list of names
// (CORRESPONDING BY). Each pair is one column, named after the left field;
// it reads from whichever input's row is current.
//
// Row logic, over inputs read sorted by every paired field (ascending, case
// sensitive) whenever the kind needs it:
//  - UNION ALL: every left row, then every right row (no sorting);
//  - UNION: every left row, then every right row, unsorted; the result
//    table's rows tell the repeats apart in memory, as its unique index
//    would, keep the first of each and come out in the order of their
//    values. Where that cannot be (a BLOB pair, TOP or a start row
//    on the operator, a result table of the statement's own), a merge of
//    both sorted inputs: right rows equal to the standing left row are
//    skipped, and the unique index of the result table refuses every other
//    repeat;
//  - INTERSECT: the left rows that have an equal right row;
//  - EXCEPT: the left rows that have no equal right row (all repeats of a
//    left row with a match are skipped).
// Without ALL the result keeps one row per combination of values.
//
// Invariants:
//  1. LeftUnionFields and RightUnionFields have one entry per column, in
//     column order; column k pairs field LeftUnionFields[k] of the left
//     dataset with field RightUnionFields[k] of the right one.
//  2. Until materialised, a column reads from the dataset of the side the
//     current row comes from (OnLeft), in the dataset's own numbering.
//  3. BYTES, VARBYTES, BLOB, GRAPHIC and GUID pairs take part only in UNION
//     without ALL.
//  4. Rows are sorted, compared and told apart by the keyed pairs only:
//     every pair but BLOB and GRAPHIC ones. Two rows equal in every keyed
//     pair are repeats; without a keyed pair none is.
//  5. A MEMO, FORMATTEDMEMO or WIDEMEMO pair is keyed by its text, as a
//     VARCHAR of the same text would be, though the engine indexes no such
//     field: when a kind that compares rows (all but UNION ALL) has one,
//     the rows of both inputs are read once, sorted by their values in
//     memory and matched there (ValueRows); the operator then visits each
//     row of the result on its input's dataset by bookmark. No unique index
//     removes repeats then: the match keeps one row per combination.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/variant.h"
#include "engine/sql/operators/relational_ao.h"
#include "platform/data/dataset.h"

namespace vrd {

class TVRDFields;

class TVRDAOUnion : public TVRDRelationalAO {
public:
    enum : uint8_t { kUnion = 0, kIntersect = 1, kExcept = 2 };

    // Opens both inputs once (their datasets show their fields) and pairs
    // their fields; correspondingBy (may be null) is the CORRESPONDING BY
    // list, distinct is set without ALL. "Invalid union type = %d" (10336),
    // "Empty field list, item count = %d" (10337 for an empty BY list, 10339
    // when nothing pairs), "Error - different list lengths" (10338).
    TVRDAOUnion(std::unique_ptr<TVRDRelationalAO> left, const TVRDFields* correspondingBy, bool distinct,
                bool corresponding, TVRDCursor* outerCursor, TVRDAO* outerAO, uint8_t kind,
                std::unique_ptr<TVRDRelationalAO> right);

    void InternalFirst() override;
    void InternalNext() override;
    bool InternalEof() override;

    void Open(bool isTop, TVRDCursor* outerCursor, TVRDAO* outerAO) override;
    // "*" names every column of the set operation.
    int32_t FindFieldsInPass(TVRDQualifierPass pass, std::string_view fieldName, std::string_view tableName,
                             bool skipHidden, bool keepHidden, std::vector<int32_t>* found, bool unhide) override;

    // The current rows of both inputs over the keyed pairs in order: 0
    // equal, 1 left lower, 2 left higher (nulls first, two nulls equal). "Cannot
    // compare values for fields: %s, %s. Error: %s" (10335).
    uint8_t CompareRows();
    void BindToLeft();
    void BindToRight();

    bool UnionEof = false;
    uint8_t UnionKind = kUnion;
    std::vector<int32_t> LeftUnionFields;
    std::vector<int32_t> RightUnionFields;
    uint8_t CompareResult = 0;
    bool Starting = false;
    bool OnLeft = true;

protected:
    // Input datasets are read in their own numbering until the rows are in
    // the result table, whose columns are then read as any operator's.
    bool ReadsDataSetNumbering() const override { return !Materialised; }

private:
    // A column for left dataset field leftNo paired with right field rightNo.
    void AddPairColumn(int32_t leftNo, int32_t rightNo);
    // The pairs of a kind and flags; the ";"-lists of their field names as
    // shown, and as the tables behind the inputs name them (for sorting).
    void PairFields(const TVRDFields* correspondingBy, bool corresponding, bool distinct, std::string& leftList,
                    std::string& rightList, std::string& leftOrder, std::string& rightOrder);
    void Bind(TVRDRelationalAO& side, const std::vector<int32_t>& fieldNos);
    // Both inputs read sorted by every keyed pair.
    void SortInputs();

    // The rows of the result worked out in memory (invariant 5): the side
    // of each and its bookmark in that side's dataset, in the order of
    // their values.
    struct TValueRow {
        bool Left = true;
        data::TBookmark Bookmark;
        std::vector<std::unique_ptr<TVRDVariant>> Values;  // of the keyed pairs, owned
    };
    std::vector<TValueRow> ReadValueRows(TVRDRelationalAO& input, bool left, const std::vector<int32_t>& fieldNos);
    void MatchValueRows();
    void GoToValueRow();

    // Per column: whether its pair is keyed (invariant 4).
    std::vector<bool> keyed_;
    // Whether the rows are matched in memory (invariant 5), whether that
    // match keeps one row per combination, the result's rows and the one
    // standing.
    bool matchesValues_ = false;
    bool valueDistinct_ = false;
    std::vector<TValueRow> valueRows_;
    size_t valueAt_ = 0;
    bool rightEmpty_ = false;
    // The inputs' ";"-lists of the keyed pairs, as their tables name them.
    std::string leftOrder_;
    std::string rightOrder_;
    // UNION without ALL of keyed pairs only, until Open decides.
    bool unsortedCandidate_ = false;
    // UNION without ALL reading its inputs as UNION ALL does: the result
    // table's rows tell the repeats apart in memory and come out in the
    // order of their values.
    bool readUnsorted_ = false;
    TVRDVariant leftValue_;
    TVRDVariant rightValue_;
};

}  // namespace vrd
