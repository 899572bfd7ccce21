/*
 * Turns record ids and key paths into bit positions through the table data, and the positions
 * found back into ids or paths. Single bits are written through SetPosition, record numbers come
 * from RankAt, and steps by key path end in GetNextPosition. Building is left to the caller, which
 * sets the bits, the built flag and the version through the class's setters. Counting and moving
 * answer from whatever bits are present, so IsBuilt and IsOutdated have to be asked beforehand.
 */
#include "engine/core/table/record_bitmap.h"

#include "engine/core/base/exception.h"
#include "engine/core/pages/key_path.h"
#include "engine/core/table/table_data.h"

namespace vrd {

TVRDRecordBitmap::TVRDRecordBitmap(TVRDTableData* tableData) : tableData_(tableData) {
    if (tableData == nullptr) throw EVRDException(10425, "Nil pointer occured");
}

// Leaves the index order and the version as they were, so an index-ordered bitmap stays so until
// Renew or SetIndexOrdered.
void TVRDRecordBitmap::Reset() {
    built_ = false;
    walkStarted_ = false;
    hasAnswer_ = false;
    bits_.SetSize(0);
}

void TVRDRecordBitmap::Renew(TVRDTableData* tableData) {
    if (tableData == nullptr) throw EVRDException(10425, "Nil pointer occured");
    Reset();
    tableData_ = tableData;
    indexOrdered_ = false;
    version_ = -1;
    answerId_ = TVRDRecordId();
    answerPosition_ = -1;
    answerVersion_ = -1;
}

void TVRDRecordBitmap::RememberAnswer(const TVRDRecordId& recordId, int64_t position) {
    // A negative position stores no usable answer, and RecallPosition then returns false.
    hasAnswer_ = position >= 0;
    answerId_ = recordId;
    answerPosition_ = position;
    answerVersion_ = version_;
}

bool TVRDRecordBitmap::RecallPosition(const TVRDRecordId& recordId, int64_t& position) const {
    // The version compared is the bitmap's own, not the record manager's counter: an answer stored
    // at version 7 is refused once SetVersion makes it 8.
    if (!hasAnswer_ || !built_ || !indexOrdered_ || answerVersion_ != version_ || !(answerId_ == recordId))
        return false;
    position = answerPosition_;
    return true;
}

bool TVRDRecordBitmap::IsOutdated() const { return version_ != tableData_->GetRecordManager()->GetChangeCounter(); }

void TVRDRecordBitmap::SetPosition(int64_t position, bool value) {
    if (position < 0) return;  // the table gave no position for it
    // Clearing a bit past the end grows the set too: position 9 at size 5 makes the size 10.
    if (position >= bits_.Size()) bits_.SetSize(position + 1);
    bits_.Set(position, value);
}

// Counts the set bits up to and including the position. With bits 2, 5 and 7 set, position 5 gives
// 2 and so does 6, so a rank alone does not prove that the record qualifies.
int64_t TVRDRecordBitmap::RankAt(int64_t position) const {
    if (position < 0 || position >= bits_.Size()) return -1;
    return bits_.CountUpTo(position);
}

void TVRDRecordBitmap::IncludeRecord(const TVRDRecordId& recordId) {
    if (indexOrdered_) {
        Reset();
        return;
    }
    SetPosition(tableData_->RecordIdToNo(recordId), true);
}

void TVRDRecordBitmap::ExcludeRecord(const TVRDRecordId& recordId) {
    if (indexOrdered_) {
        Reset();
        return;
    }
    SetPosition(tableData_->RecordIdToNo(recordId), false);
}

void TVRDRecordBitmap::IncludeRecordByPath(int32_t indexId, const TVRDKeyPath& path) {
    SetPosition(tableData_->GetPathPosition(indexId, path), true);
}

void TVRDRecordBitmap::ExcludeRecordByPath(int32_t indexId, const TVRDKeyPath& path) {
    SetPosition(tableData_->GetPathPosition(indexId, path), false);
}

bool TVRDRecordBitmap::IsIncludedByPath(int32_t indexId, const TVRDKeyPath& path) {
    const int64_t p = tableData_->GetPathPosition(indexId, path);
    return p >= 0 && p < bits_.Size() && bits_.Get(p);
}

int64_t TVRDRecordBitmap::GetRecNo(const TVRDRecordId& recordId) { return RankAt(tableData_->RecordIdToNo(recordId)); }

int64_t TVRDRecordBitmap::GetRecNoByPath(int32_t indexId, const TVRDKeyPath& path) {
    return RankAt(tableData_->GetPathPosition(indexId, path));
}

void TVRDRecordBitmap::GetRecordIdByRecNo(TVRDRecordId& recordId, int64_t n) {
    // Callers count from 1 and the bit search from 0, so n = 1 asks for set bit 0.
    tableData_->RecordNoToId(recordId, bits_.FindNthSetBit(n - 1));
}

void TVRDRecordBitmap::SetPathByRecNo(int32_t indexId, TVRDKeyPath& path, int64_t n) {
    tableData_->SetPathPosition(indexId, path, bits_.FindNthSetBit(n - 1));
}

bool TVRDRecordBitmap::GetNextRecord(bool fromEdge, bool forward, TVRDRecordId& recordId,
                                     const TVRDRecordId& current) {
    // From the edge the current id is never converted, so it need not name a record.
    const int64_t from = fromEdge ? 0 : tableData_->RecordIdToNo(current);
    int64_t position;
    if (!bits_.FindNextSetBit(fromEdge, forward, from, position)) return false;
    tableData_->RecordNoToId(recordId, position);
    return true;
}

bool TVRDRecordBitmap::GetNextRecordByPath(bool fromEdge, bool forward, int32_t indexId, TVRDKeyPath& path,
                                           const TVRDKeyPath& current) {
    const int64_t from = fromEdge ? 0 : tableData_->GetPathPosition(indexId, current);
    int64_t position;
    return GetNextPosition(fromEdge, forward, indexId, from, path, position);
}

bool TVRDRecordBitmap::GetNextPosition(bool fromEdge, bool forward, int32_t indexId, int64_t from, TVRDKeyPath& path,
                                       int64_t& position) {
    if (!bits_.FindNextSetBit(fromEdge, forward, from, position)) return false;
    // The path is written only after a bit was found; at the end of the walk it keeps its former
    // value.
    tableData_->SetPathPosition(indexId, path, position);
    return true;
}

}  // namespace vrd
