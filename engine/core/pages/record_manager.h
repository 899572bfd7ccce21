#pragma once
// The record manager interface every storage engine implements, and the two
// small types that cross it: the record id and the navigation request.

#include <atomic>
#include <cstdint>
#include <cstring>

#include "engine/core/base/state_changes.h"

namespace vrd {

// A record's id: a signed 32-bit number then an unsigned 16-bit number, 6
// bytes in record buffers and index leaves. What the numbers mean is the
// engine's (the disk engine: page number and slot).
struct TVRDRecordId {
    static constexpr int32_t kSize = 6;

    int32_t Number = 0;
    uint16_t SubNumber = 0;

    static TVRDRecordId ReadFrom(const uint8_t* p) {
        TVRDRecordId id;
        std::memcpy(&id.Number, p, 4);
        std::memcpy(&id.SubNumber, p + 4, 2);
        return id;
    }
    void WriteTo(uint8_t* p) const {
        std::memcpy(p, &Number, 4);
        std::memcpy(p + 4, &SubNumber, 2);
    }
    friend bool operator==(const TVRDRecordId&, const TVRDRecordId&) = default;
};

// Order of two record ids as index leaves keep equal keys: the 32-bit number
// (signed), then the 16-bit number (unsigned). -1, 0 or 1.
inline int32_t CompareRecordIdValues(const TVRDRecordId& a, const TVRDRecordId& b) {
    if (a.Number != b.Number) return a.Number < b.Number ? -1 : 1;
    if (a.SubNumber != b.SubNumber) return a.SubNumber < b.SubNumber ? -1 : 1;
    return 0;
}

// Navigation kinds and results of GetRecord.
enum : uint8_t { kNavCurrent = 0, kNavNext = 1, kNavPrior = 2 };
enum : uint8_t { kNavFound = 0, kNavBeforeFirst = 1, kNavAfterLast = 2, kNavNoRecord = 3 };

// The request with which a record manager is asked for a record; filled by
// the caller and updated by the record manager.
//  - An empty table gives kNavAfterLast whatever the kind.
//  - kNavCurrent with either flag set gives kNavNoRecord.
//  - With neither flag set, kNavCurrent reads the record of RecordId
//    (kNavNoRecord when it is gone); kNavNext and kNavPrior move from it to
//    the next or prior stored record (kNavAfterLast / kNavBeforeFirst when
//    there is none).
//  - BeforeFirst set: kNavNext gives the first record, kNavPrior
//    kNavBeforeFirst. AfterLast set: kNavPrior gives the last record,
//    kNavNext kNavAfterLast. Both flags are cleared when a record is found.
//  - Any other kind gives kNavNoRecord.
struct TVRDNavigationRequest {
    uint8_t Kind = kNavCurrent;
    int32_t IndexId = -1;  // -1 storage order; record managers ignore it
    TVRDRecordId RecordId;
    uint8_t* Buffer = nullptr;  // receives the record found
    bool BeforeFirst = false;
    bool AfterLast = false;
    uint8_t Result = kNavFound;
};

// What a walk in storage order calls for each record it reads (the record
// is in the request's buffer): true stops the walk at that record. A plain
// reference to a callable that outlives the call, so that a walk costs no
// allocation.
class TVRDRecordVisitor {
public:
    template <class F>
    TVRDRecordVisitor(F& f)  // NOLINT(google-explicit-constructor): passed as a lambda
        : object_(&f), call_([](void* o, const TVRDRecordId& id) { return (*static_cast<F*>(o))(id); }) {}
    // With wants, which an engine may ask of a record's stored bytes before
    // it copies the record out: a record it does not want is counted as
    // read, but neither copied into the buffer nor visited.
    template <class F, class W>
    TVRDRecordVisitor(F& f, W& wants)
        : object_(&f),
          call_([](void* o, const TVRDRecordId& id) { return (*static_cast<F*>(o))(id); }),
          wantsObject_(&wants),
          wants_([](void* o, const uint8_t* stored) { return (*static_cast<W*>(o))(stored); }) {}
    bool operator()(const TVRDRecordId& id) const { return call_(object_, id); }
    bool Wants(const uint8_t* storedRecord) const { return wants_ == nullptr || wants_(wantsObject_, storedRecord); }

private:
    void* object_;
    bool (*call_)(void*, const TVRDRecordId&);
    void* wantsObject_ = nullptr;
    bool (*wants_)(void*, const uint8_t*) = nullptr;
};

class TVRDBaseRecordManager {
public:
    virtual ~TVRDBaseRecordManager() = default;

    // Removes every record; the record count becomes 0.
    virtual void EmptyTable(int32_t sessionId) = 0;
    // Stores the record and gives its new id; False when it cannot be stored.
    virtual bool InsertRecord(int32_t sessionId, const uint8_t* recordBuffer, TVRDRecordId& recordId) = 0;
    virtual bool UpdateRecord(int32_t sessionId, const uint8_t* recordBuffer, const TVRDRecordId& recordId) = 0;
    virtual bool DeleteRecord(int32_t sessionId, const TVRDRecordId& recordId) = 0;
    virtual void GetRecord(int32_t sessionId, TVRDNavigationRequest& request) = 0;
    // Steps of GetRecord with the request's kind (kNavNext or kNavPrior),
    // each from the record the one before found, until visit answers true
    // or a step finds nothing: the request is then as that last GetRecord
    // left it, and every record found was counted as read. visit must not
    // change the table. An engine may walk its storage faster, but finds,
    // reads and counts the same records; one that asks the visitor's Wants
    // leaves the buffer holding the last record it visited.
    virtual void VisitRecords(int32_t sessionId, TVRDNavigationRequest& request, TVRDRecordVisitor visit) {
        for (;;) {
            GetRecord(sessionId, request);
            if (request.Result != kNavFound || visit(request.RecordId)) return;
        }
    }
    // Storage order of two ids: -1, 0 or 1.
    virtual int32_t CompareRecordIds(const TVRDRecordId& a, const TVRDRecordId& b) = 0;
    // A walk in storage order steps from the record left to the record next
    // and will not come back to left's place: a paged engine may let the
    // page left behind go first from its cache. Only a hint; this default
    // ignores it.
    virtual void WalkLeaves(int32_t sessionId, const TVRDRecordId& left, const TVRDRecordId& next) {
        (void)sessionId;
        (void)left;
        (void)next;
    }
    // The record's approximate 1-based position in storage order.
    virtual int64_t GetApproximateRecNo(int32_t sessionId, const TVRDRecordId& recordId) = 0;

    // Records GetRecord has copied into a buffer since the manager was made
    // (always counted: the search planner's tests check what a scan reads).
    int64_t GetRecordReadCount() const { return recordReads_.load(std::memory_order_relaxed); }

    int64_t GetRecordCount() const { return recordCount_; }
    // Raised by every insert, update and delete; stamps bitmaps and
    // temporary indexes so that outdated ones are seen.
    int32_t GetChangeCounter() const { return changeCounter_; }
    // Moves with every change of the record count or the change counter,
    // whoever makes it (a disk table keeps both in its stored state).
    TVRDStateChanges::Mark GetStateMark() const { return stateChanges_.Get(); }
    // Bytes of one record as the record manager hands it out.
    int32_t GetRecordSize() const { return recordSize_; }

protected:
    // GetRecord calls it for every record it copies out.
    void CountRecordRead() { recordReads_.fetch_add(1, std::memory_order_relaxed); }

    // Counted values: no engine can change either without moving the mark.
    TVRDStateChanges stateChanges_;
    TVRDCountedValue<int64_t> recordCount_{stateChanges_};
    TVRDCountedValue<int32_t> changeCounter_{stateChanges_};
    int32_t recordSize_ = 0;

private:
    std::atomic<int64_t> recordReads_{0};
};

}  // namespace vrd
