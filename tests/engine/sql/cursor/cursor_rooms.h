#pragma once
// A local cursor on a ROOMS table (disk_rooms.h) with the two record buffers
// a dataset would give it: the current record and the image taken when an
// edit begins. The buffers are freed through the cursor (which lets the
// table storage drop their cached BLOB values) before the cursor closes.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/blob/local_blob_stream.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/values/variant.h"
#include "engine/sql/cursor/local_cursor.h"
#include "tests/support/disk_rooms.h"

namespace vrd::test {

class CursorRooms {
public:
    CursorRooms(TVRDBaseSession* session, const std::string& tableName) {
        Cursor = std::make_unique<TVRDLocalCursor>(session, tableName);
    }
    ~CursorRooms() { Close(); }
    CursorRooms(const CursorRooms&) = delete;
    CursorRooms& operator=(const CursorRooms&) = delete;

    void Create() {
        TVRDFieldDefs fields;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        DiskRoomsDefs(fields, indexes, constraints);
        Cursor->CreateTable(fields, indexes, constraints);
    }
    void Open() {
        Cursor->OpenTable();
        Cursor->CurrentBuffer = Cursor->AllocRecordBuffer();
        Cursor->OldBuffer = Cursor->AllocRecordBuffer();
    }
    void Close() {
        if (!Cursor || !Cursor->IsOpen()) return;
        Cursor->FreeBlobStreams(false);
        Cursor->FreeRecordBuffer(Cursor->CurrentBuffer);
        Cursor->FreeRecordBuffer(Cursor->OldBuffer);
        Cursor->CloseTable();
    }

    void SetInt(int32_t field, int64_t value) {
        TVRDVariant v(BaseType::LargeInt);
        v.SetAsLargeInt(value);
        Cursor->SetFieldValue(v, field, nullptr, true);
    }
    int64_t GetInt(int32_t field) {
        TVRDVariant v;
        Cursor->GetFieldValue(v, field, true);
        if (v.IsNull()) return -1;
        v.ConvertTo(BaseType::LargeInt);
        return v.GetAsLargeInt();
    }
    void SetText(int32_t field, const std::string& text) {
        TVRDVariant v(BaseType::String);
        v.SetAsString(text);
        Cursor->SetFieldValue(v, field, nullptr, true);
    }
    std::string GetText(int32_t field) {
        TVRDVariant v;
        Cursor->GetFieldValue(v, field, true);
        return v.IsNull() ? "<null>" : v.GetAsString();
    }
    void SetNull(int32_t field) { SetFieldNull(Cursor->CurrentBuffer, field, true); }

    // A new room as the dataset inserts one; the cursor's code.
    int32_t Insert(const DiskRoom& room) {
        Cursor->InitRecord(Cursor->CurrentBuffer, true);
        SetInt(kRoomId, room.Id);
        SetInt(kRoomCode, room.Code);
        SetInt(kRoomGroup, room.Group);
        if (!room.Name.empty()) SetText(kRoomName, room.Name);
        if (room.BlobField >= 0) WriteBlob(room.BlobField, room.Blob, true);
        Cursor->PostRecord(true);
        const int32_t code = Cursor->LastErrorCode;
        RefusedText = Cursor->LastErrorText;
        // A refused insert is given up, as the dataset's cancel does: its
        // BLOB values go.
        if (code != 0) Cursor->CancelRecord(true);
        return code;
    }
    // Positions on the room of that id; false when there is none.
    bool Seek(int64_t id) {
        Cursor->GotoBegin();
        while (Cursor->GetRecord(kNavNext) == kNavFound)
            if (GetInt(kRoomId) == id) return true;
        return false;
    }
    // EditRecord with the edit's image taken first, as the dataset does.
    int32_t Edit() {
        std::memcpy(Cursor->OldBuffer, Cursor->CurrentBuffer, static_cast<size_t>(Cursor->RecordBufferSize));
        Cursor->EditRecord();
        return Cursor->LastErrorCode;
    }
    int32_t Post() {
        Cursor->PostRecord(false);
        return Cursor->LastErrorCode;
    }
    int32_t Delete() {
        Cursor->DeleteRecord();
        return Cursor->LastErrorCode;
    }
    void WriteBlob(int32_t field, const std::string& text, bool inserting) {
        std::unique_ptr<TVRDStream> stream =
            Cursor->OpenBlob(inserting, !inserting, field, TVRDLocalBLOBStream::kOpenWrite, false);
        if (!text.empty()) stream->Write(text.data(), static_cast<int64_t>(text.size()));
        Cursor->CloseBlob(stream.get());
    }
    std::string ReadBlob(int32_t field) {
        std::unique_ptr<TVRDStream> stream =
            Cursor->OpenBlob(false, false, field, TVRDLocalBLOBStream::kOpenRead, true);
        if (stream == nullptr) return "<none>";
        std::string text(static_cast<size_t>(stream->GetSize()), '\0');
        if (!text.empty()) stream->Read(text.data(), static_cast<int64_t>(text.size()));
        return text;
    }

    std::unique_ptr<TVRDLocalCursor> Cursor;
    // The text of the last refused insert.
    std::string RefusedText;
};

}  // namespace vrd::test
