/*
 * Keeps records in memory in a map sorted by record id, so that moving to the next or prior record
 * is a step in id order. InsertRecord and Put fill the map, and GetRecord finds its way from the
 * position carried in the request, so no current position is held here. The table data methods
 * only turn record ids and key paths into numbers and back.
 */
#include "tests/support/stub_table.h"

#include <cstring>
#include <iterator>

namespace vrd::test {

StubRecordManager::StubRecordManager(int32_t recordSize) { recordSize_ = recordSize; }

// nextNumber_ keeps counting: after inserts numbered 1 to 3 and an emptying, the next insert gets
// 4.
void StubRecordManager::EmptyTable(int32_t) {
    records_.clear();
    recordCount_ = 0;
}

bool StubRecordManager::InsertRecord(int32_t, const uint8_t* recordBuffer, TVRDRecordId& recordId) {
    recordId = TVRDRecordId{nextNumber_++, 0};
    Put(recordId, recordBuffer);
    return true;
}

// recordBuffer must hold recordSize_ bytes. The count is taken from the map because storing under
// an id already present replaces that record and adds none.
void StubRecordManager::Put(const TVRDRecordId& recordId, const uint8_t* recordBuffer) {
    records_[recordId].assign(recordBuffer, recordBuffer + recordSize_);
    recordCount_ = static_cast<int64_t>(records_.size());
    ++changeCounter_;
}

bool StubRecordManager::UpdateRecord(int32_t, const uint8_t* recordBuffer, const TVRDRecordId& recordId) {
    auto it = records_.find(recordId);
    if (it == records_.end()) return false;
    it->second.assign(recordBuffer, recordBuffer + recordSize_);
    ++changeCounter_;
    return true;
}

bool StubRecordManager::DeleteRecord(int32_t, const TVRDRecordId& recordId) {
    if (records_.erase(recordId) == 0) return false;
    recordCount_ = static_cast<int64_t>(records_.size());
    ++changeCounter_;
    return true;
}

// A null Buffer asks for the position only. Both end flags must be cleared, or a following
// kNavNext with BeforeFirst still set would start again at the first record.
void StubRecordManager::Deliver(TVRDNavigationRequest& request,
                                std::map<TVRDRecordId, std::vector<uint8_t>, RecordIdLess>::iterator it) {
    request.RecordId = it->first;
    if (request.Buffer != nullptr) std::memcpy(request.Buffer, it->second.data(), it->second.size());
    request.BeforeFirst = false;
    request.AfterLast = false;
    request.Result = kNavFound;
}

void StubRecordManager::GetRecord(int32_t, TVRDNavigationRequest& request) {
    ++GetRecordReads;
    // An empty table answers kNavAfterLast whatever the Kind, even for a step back.
    if (records_.empty()) {
        request.Result = kNavAfterLast;
        return;
    }
    switch (request.Kind) {
        case kNavCurrent: {
            auto it = records_.find(request.RecordId);
            if (request.BeforeFirst || request.AfterLast || it == records_.end()) {
                request.Result = kNavNoRecord;
            } else {
                Deliver(request, it);
            }
            return;
        }
        case kNavNext: {
            if (request.AfterLast) {
                request.Result = kNavAfterLast;
                return;
            }
            // upper_bound needs no record at the request's id, so a walk goes on after a delete:
            // with 1 and 3 left, a step from 2 finds 3.
            auto it = request.BeforeFirst ? records_.begin() : records_.upper_bound(request.RecordId);
            if (it == records_.end()) {
                request.Result = kNavAfterLast;
            } else {
                Deliver(request, it);
            }
            return;
        }
        case kNavPrior: {
            if (request.BeforeFirst) {
                request.Result = kNavBeforeFirst;
                return;
            }
            // lower_bound gives the first id not below the request's, and the record before it is
            // the prior one: from 2, with 1 and 3 left, it gives 3 and then 1. The test against
            // begin() must come before std::prev.
            auto it = request.AfterLast ? records_.end() : records_.lower_bound(request.RecordId);
            if (it == records_.begin()) {
                request.Result = kNavBeforeFirst;
            } else {
                Deliver(request, std::prev(it));
            }
            return;
        }
        default:
            request.Result = kNavNoRecord;
    }
}

int32_t StubRecordManager::CompareRecordIds(const TVRDRecordId& a, const TVRDRecordId& b) {
    return CompareRecordIdValues(a, b);
}

// One-based position by counting map entries: with ids 1, 3 and 5, id 3 gives 2, and the absent id
// 4 gives 3.
int64_t StubRecordManager::GetApproximateRecNo(int32_t, const TVRDRecordId& recordId) {
    return static_cast<int64_t>(std::distance(records_.begin(), records_.lower_bound(recordId))) + 1;
}

int64_t StubTableData::RecordIdToNo(const TVRDRecordId& recordId) {
    // Widened to 64 bits before the shift so that large numbers keep their high bits. Number 2
    // with SubNumber 3 gives 131075, which RecordNoToId splits into 2 and 3 again.
    return (int64_t{recordId.Number} << 16) | recordId.SubNumber;
}

void StubTableData::RecordNoToId(TVRDRecordId& recordId, int64_t recordNo) {
    recordId.Number = static_cast<int32_t>(recordNo >> 16);
    recordId.SubNumber = static_cast<uint16_t>(recordNo & 0xFFFF);
}

int64_t StubTableData::GetPathPosition(int32_t, const TVRDKeyPath& path) { return path.EncodeNumber(pathRadix_); }

void StubTableData::SetPathPosition(int32_t, TVRDKeyPath& path, int64_t position) {
    path.DecodeNumber(position, pathRadix_);
}

}  // namespace vrd::test
