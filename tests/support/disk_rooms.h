#pragma once
// The disk table of the disk engine's tests and of the engine helper, and
// the locks the dataset layer takes around a change in multi-user mode.
//
//   ROOMS: ID (primary key, index PK), CODE (unique index UCODE), GRP (index
//          IGRP), NAME (not null), and three BLOB fields compressed with
//          ZLIB, BZIP and PPM at a low level, SEQ (auto-increment).
//
// A change through PostLocked / DeleteLocked takes the table's write lock
// (3 inside a transaction) with the dataset layer's poll, does the change
// and lets the lock go outside a transaction, as the local cursor does.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/meta/meta_defs.h"
#include "tests/support/test_cursor.h"

namespace vrd::test {

enum DiskRoomsField : int32_t {
    kRoomId = 0,
    kRoomCode = 1,
    kRoomGroup = 2,
    kRoomName = 3,
    kRoomNotesZip = 4,
    kRoomNotesBzip = 5,
    kRoomNotesPpm = 6,
    kRoomSeq = 7,
};
inline constexpr int32_t kRoomBlobFields[] = {kRoomNotesZip, kRoomNotesBzip, kRoomNotesPpm};

void DiskRoomsDefs(TVRDFieldDefs& fields, TVRDIndexDefs& indexes, TVRDConstraintDefs& constraints);

struct DiskRoom {
    int64_t Id = 0;
    int64_t Code = 0;
    int64_t Group = 0;
    std::string Name;
    int32_t BlobField = -1;  // the BLOB field holding Blob, -1: none
    std::string Blob;
};

// A room without BLOB: CODE (default ID), group ID mod 10, name "Quarto ID".
DiskRoom PlainRoom(int64_t id, int64_t code = -1);

// Text that compresses, different for every seed.
std::string RoomBlobText(int64_t seed, size_t length);

// The write lock's poll of the dataset layer, shortened by tests.
struct PostPoll {
    int32_t Tries = 2250;
    int32_t DelayMs = 40;
};

// Post and delete with the dataset layer's locks: 99995 when the write lock
// cannot be had.
void PostLocked(TestCursor& cursor, const PostPoll& poll = {});
void DeleteLocked(TestCursor& cursor, const PostPoll& poll = {});

// Fills the cursor's buffer with the room (BLOB fields it does not use are
// emptied when editing) and posts it with the locks.
void InsertRoom(TestCursor& cursor, const DiskRoom& room, const PostPoll& poll = {});
void FillRoom(TestCursor& cursor, const DiskRoom& room);
DiskRoom ReadRoom(TestCursor& cursor);
// Positions the cursor on the room by a scan (Locate); false when absent.
bool LocateRoom(TestCursor& cursor, int64_t id);

// The names of the table's fields and stored indexes in their order, as
// "F1,F2,...;I1,I2,...": what two processes compare to tell that they loaded
// the same definitions.
std::string DefinitionNames(const TVRDTableData& table);

// A file under password (cipher 0), the other settings by default.
DiskSettings RoomsFileSettings(const std::string& file, const std::string& password);

// Creates the file under password: first the tables of emptyTables, with
// ROOMS's definitions and no rows, then ROOMS with rooms plain rows, every
// third carrying a compressed BLOB value of blobBase + ID bytes.
void MakeRoomsFile(const std::string& file, const std::string& password, int64_t rooms, size_t blobBase,
                   const std::vector<std::string>& emptyTables = {});

}  // namespace vrd::test
