#pragma once
// TVRDRecordBitmap: the set of records that pass a cursor's range and
// filters, kept so that counting, numbering and moving between them needs no
// new scan.
//
// Positions are record numbers in storage order (RecordIdToNo), or, when the
// bitmap follows an index (index-ordered), key path numbers in that index
// (GetPathPosition). Both are 64-bit: key path numbers run up to (entries
// per page + 1) to the power of the depth, so the bits are kept sparsely
// (TVRDSparseBits) and never as a dense array over that range.
//
// The bitmap is built when its bits hold the complete set of qualifying
// records, and outdated as soon as the record manager's change counter
// differs from its version.

#include <cstdint>

#include "engine/core/pages/record_manager.h"
#include "engine/core/base/sparse_bits.h"

namespace vrd {

class TVRDKeyPath;
class TVRDTableData;

class TVRDRecordBitmap {
public:
    // "Nil pointer occured" (10425) without a table data.
    explicit TVRDRecordBitmap(TVRDTableData* tableData);

    TVRDTableData* GetTableData() const { return tableData_; }
    bool IsBuilt() const { return built_; }
    void SetBuilt(bool built) { built_ = built; }
    bool IsIndexOrdered() const { return indexOrdered_; }
    void SetIndexOrdered(bool indexOrdered) { indexOrdered_ = indexOrdered; }
    int32_t GetVersion() const { return version_; }
    void SetVersion(int32_t version) { version_ = version; }

    int64_t GetSize() const { return bits_.Size(); }
    void SetSize(int64_t n) { bits_.SetSize(n); }
    // Not built, size 0.
    void Reset();
    // As a new bitmap of tableData, in this one's memory: a kept lookup's
    // cursor gives up its table after every run and takes it again at the
    // next.
    void Renew(TVRDTableData* tableData);
    bool IsOutdated() const;
    int64_t GetCount() const { return bits_.Count(); }

    // On an index-ordered bitmap a record id gives no position: these only
    // reset it, so that the next count rebuilds it.
    void IncludeRecord(const TVRDRecordId& recordId);
    void ExcludeRecord(const TVRDRecordId& recordId);
    void IncludeRecordByPath(int32_t indexId, const TVRDKeyPath& path);
    void ExcludeRecordByPath(int32_t indexId, const TVRDKeyPath& path);
    bool IsIncludedByPath(int32_t indexId, const TVRDKeyPath& path);

    // The number of qualifying records up to and including this one (its
    // 1-based number when it qualifies); -1 beyond the size.
    int64_t GetRecNo(const TVRDRecordId& recordId);
    int64_t GetRecNoByPath(int32_t indexId, const TVRDKeyPath& path);
    // The n-th qualifying record (n from 1).
    void GetRecordIdByRecNo(TVRDRecordId& recordId, int64_t n);
    void SetPathByRecNo(int32_t indexId, TVRDKeyPath& path, int64_t n);

    bool GetNextRecord(bool fromEdge, bool forward, TVRDRecordId& recordId, const TVRDRecordId& current);
    bool GetNextRecordByPath(bool fromEdge, bool forward, int32_t indexId, TVRDKeyPath& path,
                             const TVRDKeyPath& current);
    // The same from a position (ignored from the edge); the position found.
    bool GetNextPosition(bool fromEdge, bool forward, int32_t indexId, int64_t from, TVRDKeyPath& path,
                         int64_t& position);
    void SetAll() { bits_.SetAll(); }

    // A walk in storage order found its first record from the edge while
    // the bitmap was not built: a next step of that walk reads every
    // qualifying record into the bitmap at once (TVRDTableData::
    // ScanStorageOrder), so that a reader of one record stops early and a
    // reader of all reads the table once. Reset forgets it.
    bool IsWalkStarted() const { return walkStarted_; }
    void SetWalkStarted(bool started) { walkStarted_ = started; }

    // The last record a search answered from this index-ordered bitmap and
    // its position: the next step from that record starts there instead of
    // searching the index for the record's place. Kept only while the
    // bitmap stays built at the same version.
    void RememberAnswer(const TVRDRecordId& recordId, int64_t position);
    bool RecallPosition(const TVRDRecordId& recordId, int64_t& position) const;

    const TVRDSparseBits& GetBits() const { return bits_; }

private:
    void SetPosition(int64_t position, bool value);
    int64_t RankAt(int64_t position) const;

    TVRDSparseBits bits_;
    TVRDTableData* tableData_;
    bool built_ = false;
    bool indexOrdered_ = false;
    bool walkStarted_ = false;
    int32_t version_ = -1;
    bool hasAnswer_ = false;
    TVRDRecordId answerId_;
    int64_t answerPosition_ = -1;
    int32_t answerVersion_ = -1;
};

}  // namespace vrd
