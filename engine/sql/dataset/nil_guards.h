#pragma once
// The guards of the engine dataset: an operation that finds its cursor (or
// the buffer it was handed) missing raises EVRDException "Nil pointer
// occured" with a code of its own, so that a log names the operation. All
// the codes are in this one table.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vrd {

enum class TVRDNilGuard : uint8_t {
    InitKeyBuffer,
    AllocKeyBuffers,
    ResetRange,
    ClearCalcFieldsBuffer,
    ClearCalcFieldsCursor,
    GetRecord,
    GetRecordCount,
    SetRecNo,
    GetRecNo,
    InternalFirst,
    InternalLast,
    InternalSetToRecordCursor,
    InternalSetToRecordBuffer,
    GetBookmarkFlagBuffer,
    GetBookmarkFlagCursor,
    GetBookmarkDataBuffer,
    GetBookmarkDataTarget,
    GetBookmarkDataCursor,
    InternalGotoBookmarkBookmark,
    InternalGotoBookmarkCursor,
    SetBookmarkFlag,
    SetBookmarkDataCursor,
    SetBookmarkDataBuffer,
    CompareBookmarks,
    AllocRecordBuffer,
    FreeRecordBuffer,
    InternalInitRecord,
    GetRecordSize,
    GetFieldData,
    SetFieldData,
    InternalEditCursor,
    InternalEditBuffer,
    InternalCancel,
    InternalPost,
    InternalAddRecord,
    InternalDeleteCursor,
    InternalDeleteBuffer,
    Blob,  // OpenBlob and CloseBlob
    SetFilterData,
    SetFiltered,
    FindRecord,
    ApplyFilter,
    CancelFilter,
    SetOnFilterRecord,
    GetFieldValue,
    SetFieldValue,
    CopyFieldTo,
    CopyFieldToTarget,
    CopyFieldToTargetCursor,
    SetFilterExpression,
    SetProjection,
    HasScanKeyFields,
    HasCurrentIndex,
    // The table dataset's.
    SetLinkRanges,
    SetKeyBuffer,
    SetKeyFields,
    PostKeyBuffer,
    GotoKey,
    SetCursorRange,
    CreateTemporaryIndex,
    HasIndexForFields,
    IndexOrder,  // SetOrderFields and CopyIndexState
    Count,
};

inline constexpr std::array<int32_t, static_cast<std::size_t>(TVRDNilGuard::Count)> kNilGuardCodes = {
    10280,  // InitKeyBuffer
    10281,  // AllocKeyBuffers
    10287,  // ResetRange
    10039,  // ClearCalcFields, nil buffer
    10040,  // ClearCalcFields, no cursor
    10041,  // GetRecord
    10056,  // GetRecordCount
    10042,  // SetRecNo
    10043,  // GetRecNo
    10044,  // InternalFirst
    10045,  // InternalLast
    10046,  // InternalSetToRecord, no cursor
    10047,  // InternalSetToRecord, nil buffer
    10059,  // GetBookmarkFlag, nil buffer
    10060,  // GetBookmarkFlag, no cursor
    10034,  // GetBookmarkData, nil buffer
    10035,  // GetBookmarkData, nil target
    10036,  // GetBookmarkData, no cursor
    10037,  // InternalGotoBookmark, nil bookmark
    10038,  // InternalGotoBookmark, no cursor
    10057,  // SetBookmarkFlag
    10058,  // SetBookmarkData, no cursor
    10061,  // SetBookmarkData, nil buffer
    10063,  // CompareBookmarks
    10052,  // AllocRecordBuffer
    10053,  // FreeRecordBuffer
    10054,  // InternalInitRecord
    10055,  // GetRecordSize
    10050,  // GetFieldData
    10051,  // SetFieldData
    10065,  // InternalEdit, no cursor
    10067,  // InternalEdit, no active buffer
    10066,  // InternalCancel
    10048,  // InternalPost
    10078,  // InternalAddRecord
    10070,  // InternalDelete, no cursor
    10071,  // InternalDelete, no active buffer
    10108,  // OpenBlob and CloseBlob
    10266,  // SetFilterData
    10267,  // SetFiltered
    10268,  // FindRecord
    10269,  // ApplyFilter
    10270,  // CancelFilter
    10275,  // SetOnFilterRecord
    10315,  // GetFieldValue
    10316,  // SetFieldValue
    10500,  // CopyFieldTo, no cursor
    10503,  // CopyFieldTo, nil target
    10504,  // CopyFieldTo, target without cursor
    10300,  // SetFilterExpression
    10320,  // SetProjection
    10326,  // HasScanKeyFields
    10381,  // HasCurrentIndex
    10299,  // SetLinkRanges
    10286,  // SetKeyBuffer
    10289,  // SetKeyFields
    10288,  // PostKeyBuffer
    10290,  // GotoKey
    10296,  // SetCursorRange
    10311,  // CreateTemporaryIndex
    10514,  // HasIndexForFields
    10319,  // SetOrderFields and CopyIndexState
};

inline constexpr int32_t NilGuardCode(TVRDNilGuard guard) {
    return kNilGuardCodes[static_cast<std::size_t>(guard)];
}

// EVRDException "Nil pointer occured" with the guard's code.
[[noreturn]] void RaiseNilPointer(TVRDNilGuard guard);

// Raises for guard when pointer is null.
template <typename T>
inline void CheckNotNil(const T* pointer, TVRDNilGuard guard) {
    if (pointer == nullptr) RaiseNilPointer(guard);
}

}  // namespace vrd
