#pragma once
// The small types the dataset framework's classes share: states, record
// reading modes and results, data events, field kinds, options.

#include <cstdint>
#include <vector>

namespace vrd::data {

enum class TDataSetState : uint8_t {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsInternalCalc,
};
using enum TDataSetState;

// The states in which field values may be written.
inline bool IsWriteState(TDataSetState s) {
    return s == dsEdit || s == dsInsert || s == dsSetKey || s == dsCalcFields || s == dsFilter || s == dsNewValue ||
           s == dsInternalCalc;
}

// Which record GetRecord reads, relative to the cursor.
enum class TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
using enum TGetMode;

enum class TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
using enum TGetResult;

// The flag a record buffer carries beside its bookmark.
enum class TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
using enum TBookmarkFlag;

// A record's bookmark: the bytes the dataset gives it.
using TBookmark = std::vector<uint8_t>;

// What a dataset tells its data sources and their links.
enum class TDataEvent : uint8_t {
    deFieldChange,      // a field of the current record changed (info: the field)
    deRecordChange,     // the current record changed as a whole
    deDataSetChange,    // the records shown changed
    deDataSetScroll,    // the dataset moved to another record
    deLayoutChange,     // the fields changed
    deUpdateRecord,     // a post begins: controls hand their edits over
    deUpdateState,      // the state changed
    deCheckBrowseMode,  // pending edits are about to be posted or dropped
    dePropertyChange,   // a setting of the dataset changed
};
using enum TDataEvent;

enum class TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };
using enum TFieldKind;

enum class TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
using enum TBlobStreamMode;

using TLocateOptions = uint8_t;
constexpr TLocateOptions loCaseInsensitive = 1;
constexpr TLocateOptions loPartialKey = 2;

using TFilterOptions = uint8_t;
constexpr TFilterOptions foCaseInsensitive = 1;
constexpr TFilterOptions foNoPartialCompare = 2;

// Resync: the cursor stands exactly on the record to show (rmExact); the
// record should be shown in the middle of a grid (rmCenter: no grid here,
// so it only says that the caller moved the cursor).
using TResyncMode = uint8_t;
constexpr TResyncMode rmExact = 1;
constexpr TResyncMode rmCenter = 2;

// The answer of an error event: give up (the failure passes on), stop
// silently, or try again.
enum class TDataAction : uint8_t { daFail, daAbort, daRetry };
using enum TDataAction;

enum class TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
using enum TUpdateKind;

enum class TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
using enum TUpdateAction;

}  // namespace vrd::data
