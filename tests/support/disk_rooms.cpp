/*
 * Builds the ROOMS table of the disk tests and moves rooms in and out of it through a TestCursor.
 * DiskRoomsDefs fixes the structure, and the kRoom constants used by the other functions are
 * positions in the field list it makes. A row travels as a DiskRoom: PlainRoom makes it, FillRoom
 * puts it in the cursor's buffer, PostLocked stores it under the write lock, and LocateRoom with
 * ReadRoom brings it back. MakeRoomsFile runs that path from an empty file to a filled one.
 */
#include "tests/support/disk_rooms.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/core/base/exception.h"
#include "engine/core/blob/compression.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/table_data.h"
#include "engine/storage/disk/table_locks_file.h"
#include "tests/support/table_fixture.h"

namespace vrd::test {

// The order of the fields must match DiskRoomsField, because cursors address fields by those
// positions. The constraints refer to their indexes by name, so a renamed index needs its
// SetTargetName changed too.
void DiskRoomsDefs(TVRDFieldDefs& fields, TVRDIndexDefs& indexes, TVRDConstraintDefs& constraints) {
    AddFields(fields, {{"ID", DataType::Integer},
                       {"CODE", DataType::Integer},
                       {"GRP", DataType::Integer},
                       {"NAME", DataType::String, 40},
                       {"NOTES_ZIP", DataType::Blob},
                       {"NOTES_BZIP", DataType::Blob},
                       {"NOTES_PPM", DataType::Blob},
                       {"SEQ", DataType::AutoInc}});
    // Runs parallel to kRoomBlobFields: entry i is the algorithm of the BLOB field at entry i.
    const uint8_t algorithms[] = {kCompressionZlib, kCompressionBzip, kCompressionPPM};
    for (int32_t i = 0; i < 3; ++i) {
        TVRDFieldDef* def = fields.GetFieldDef(kRoomBlobFields[i]);
        def->BlobCompressionAlgorithm = algorithms[i];
        def->BlobCompressionMode = 1;
        def->BlobBlockSize = 512;
    }
    AddIndexDef(indexes, "PK", "ID", true);
    AddIndexDef(indexes, "UCODE", "CODE", false);
    // Position 1 is UCODE, the second index added above; adding another index before it would make
    // the wrong one unique.
    indexes.GetIndexDef(1)->Unique = true;
    AddIndexDef(indexes, "IGRP", "GRP", false);
    TVRDConstraintDefPrimary* primary = constraints.AddPrimaryKey();
    primary->SetName("C_PK$ID");
    primary->SetTargetName("PK");
    primary->Columns.emplace_back().SetFieldName("ID");
    TVRDConstraintDefUnique* unique = constraints.AddUnique();
    unique->SetName("C_U$CODE");
    unique->SetTargetName("UCODE");
    unique->Columns.emplace_back().SetFieldName("CODE");
    constraints.AddNotNull()->SetTargetName("NAME");
}

// Temporary indexes are left out, so a process that has made some still gets the same text as one
// that has not.
std::string DefinitionNames(const TVRDTableData& table) {
    std::string names;
    const TVRDFieldDefs& fields = table.GetFieldManager()->GetFieldDefs();
    for (int32_t i = 0; i < fields.GetCount(); ++i) names += (i > 0 ? "," : "") + fields.GetFieldDef(i)->Name();
    names += ";";
    const TVRDIndexDefs& indexes = table.GetIndexManager()->GetIndexDefs();
    // The loop counter cannot tell where commas go, since skipped temporary indexes may come
    // before the first name written.
    bool first = true;
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
        if (indexes.GetIndexDef(i)->Temporary) continue;
        names += (first ? "" : ",") + indexes.GetIndexDef(i)->Name();
        first = false;
    }
    return names;
}

// Any negative code means "same as the ID": PlainRoom(27) gives code 27, group 7 and name "Quarto
// 27".
DiskRoom PlainRoom(int64_t id, int64_t code) {
    DiskRoom room;
    room.Id = id;
    room.Code = code < 0 ? id : code;
    room.Group = id % 10;
    room.Name = "Quarto " + std::to_string(id);
    return room;
}

// Repeats one short phrase and cuts it at exactly length bytes, possibly in the middle of a word.
// Seeds 1 and 312 share the remainder 1 and differ only in the second number, so a very short text
// can be the same for both.
std::string RoomBlobText(int64_t seed, size_t length) {
    std::string text;
    while (text.size() < length) text += "quarto " + std::to_string(seed % 311) + " hospede " + std::to_string(seed) + ";";
    text.resize(length);
    return text;
}

namespace {

// The write lock of a change (3 inside a transaction), polled as the
// dataset layer polls it; false when it cannot be had.
bool TakeWriteLock(TestCursor& cursor, uint8_t type, const PostPoll& poll) {
    // There is no sleep after the last try: 3 tries with a delay of 40 ms wait 80 ms at most
    // between them. With no tries at all the lock counts as refused.
    for (int32_t attempt = 0; attempt < poll.Tries; ++attempt) {
        if (cursor.LockTable(type)) return true;
        if (attempt + 1 < poll.Tries) std::this_thread::sleep_for(std::chrono::milliseconds(poll.DelayMs));
    }
    return false;
}

// Runs change under the table's write lock and throws code with text when the lock cannot be had,
// in which case change is not run. The transaction state is read once, before the change, so the
// type unlocked is the type that was locked.
template <typename Change>
void WithWriteLock(TestCursor& cursor, const PostPoll& poll, int32_t code, const char* text, Change change) {
    const bool inTransaction = cursor.Session->InTransaction;
    const uint8_t type = inTransaction ? kTableLockTransaction : kTableLockWrite;
    if (!TakeWriteLock(cursor, type, poll)) throw EVRDException(code, text);
    try {
        change();
    } catch (...) {
        if (!inTransaction) {
            // A failing unlock is swallowed here so that the caller sees the exception of the
            // change itself. Inside a transaction the lock is kept even after a failure.
            try {
                cursor.UnlockTable(type);
            } catch (...) {
            }
        }
        throw;
    }
    // Inside a transaction the lock stays until the commit or rollback.
    if (!inTransaction) cursor.UnlockTable(type);
}

}  // namespace

void PostLocked(TestCursor& cursor, const PostPoll& poll) {
    WithWriteLock(cursor, poll, 99999, "Record was not stored", [&] { cursor.PostRecord(); });
}

void DeleteLocked(TestCursor& cursor, const PostPoll& poll) {
    WithWriteLock(cursor, poll, 99998, "Record was not deleted", [&] { cursor.DeleteRecord(); });
}

// Works on a buffer already put in insert or edit state by the caller, and does not post. SEQ is
// left alone.
void FillRoom(TestCursor& cursor, const DiskRoom& room) {
    cursor.SetInt(kRoomId, room.Id);
    cursor.SetInt(kRoomCode, room.Code);
    cursor.SetInt(kRoomGroup, room.Group);
    // An empty name goes in as null, which runs into the not-null constraint on NAME.
    if (room.Name.empty()) {
        cursor.SetNull(kRoomName);
    } else {
        cursor.SetText(kRoomName, room.Name);
    }
    // With BlobField at -1 no field matches, so each BLOB field that holds a value is emptied.
    // Fields already null stay null and get no empty value written.
    for (int32_t field : kRoomBlobFields) {
        if (field == room.BlobField) {
            WriteBlobText(cursor, field, room.Blob);
        } else if (!cursor.IsNull(field)) {
            WriteBlobText(cursor, field, "");
        }
    }
}

void InsertRoom(TestCursor& cursor, const DiskRoom& room, const PostPoll& poll) {
    cursor.BeginInsert();
    FillRoom(cursor, room);
    PostLocked(cursor, poll);
}

// Reads the row the cursor stands on. A DiskRoom has space for one BLOB, so if several fields hold
// values the last one wins.
DiskRoom ReadRoom(TestCursor& cursor) {
    DiskRoom room;
    room.Id = cursor.GetInt(kRoomId);
    room.Code = cursor.GetInt(kRoomCode);
    room.Group = cursor.GetInt(kRoomGroup);
    room.Name = cursor.GetText(kRoomName);
    for (int32_t field : kRoomBlobFields) {
        if (cursor.IsNull(field)) continue;
        room.BlobField = field;
        room.Blob = ReadBlobText(cursor, field);
    }
    // The values read stay cached with the buffer until it is freed.
    cursor.TableData->FreeRecordBlobCache(cursor.CurrentBuffer);
    return room;
}

// The condition reads the ID straight from the record buffer as a 32-bit integer, so it depends on
// ID staying an Integer field. An id outside that range matches no row.
bool LocateRoom(TestCursor& cursor, int64_t id) {
    const int32_t offset = cursor.FieldDefs.GetFieldDef(kRoomId)->MemoryOffset;
    TestExpression condition([id, offset](const uint8_t* buffer) {
        if (IsFieldNull(buffer, kRoomId)) return false;
        int32_t value = 0;
        std::memcpy(&value, buffer + offset, 4);
        return value == id;
    });
    return cursor.Locate(&condition);
}

DiskSettings RoomsFileSettings(const std::string& file, const std::string& password) {
    DiskSettings s;
    s.FileName = file;
    s.Password = {password, 0};
    return s;
}

void MakeRoomsFile(const std::string& file, const std::string& password, int64_t rooms, size_t blobBase,
                   const std::vector<std::string>& emptyTables) {
    TestSession creator;
    creator.Settings() = RoomsFileSettings(file, password);
    creator.CreateDatabase();
    // The creating session only makes the file; tables and rows go in through a second session
    // connected to it.
    TestSession session;
    session.ConnectFile(RoomsFileSettings(file, password));
    {
        TVRDFieldDefs fields;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        DiskRoomsDefs(fields, indexes, constraints);
        for (const std::string& table : emptyTables)
            TestCursor(&session, table).CreateTable(fields, indexes, constraints);
        TestCursor(&session, "ROOMS").CreateTable(fields, indexes, constraints);
        TestCursor cursor(&session, "ROOMS");
        cursor.OpenTable();
        // IDs start at 1, so rooms = 9 gives BLOB values to rows 3, 6 and 9, of blobBase + 3, + 6
        // and + 9 bytes.
        for (int64_t id = 1; id <= rooms; ++id) {
            DiskRoom room = PlainRoom(id);
            if (id % 3 == 0) {
                room.BlobField = kRoomBlobFields[id % 3];
                room.Blob = RoomBlobText(id, blobBase + size_t(id));
            }
            InsertRoom(cursor, room);
        }
    }
    session.Disconnect();
}

}  // namespace vrd::test
