// A model of a ROOMS table (disk_rooms.h) kept beside the table while rows
// are inserted, refused, updated, deleted, emptied and the table dropped,
// all through the local cursor and the buffers a dataset would give it, on
// each of the three engines: "MEMORY", "TEMP" and a disk file. After each
// stage every walk (storage order, primary key, group index), every value,
// every BLOB value and the key lookups agree with the model. "TEMP" holds
// the engine's result tables: its edits and deletes are refused (-9, -10)
// and its posts check no constraint.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/pages/record_manager.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/local_session.h"
#include "platform/data/component.h"
#include "tests/engine/sql/cursor/cursor_rooms.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using test::CursorRooms;
using test::DiskRoom;

constexpr int32_t kRows = 2000;
constexpr int32_t kGroups = 40;

// The room of that id in one version; some rooms hold a BLOB in one of the
// three fields.
DiskRoom MakeRoom(int64_t id, int32_t version) {
    DiskRoom room;
    room.Id = id;
    // Versions run from 0 to 9 here, so no two ids share a code: id 7 at version 3 gives 73. The
    // group shifts with the version, from 217 % 40 = 17 at version 0 to 18 at version 1, so an
    // update also moves the row in the group index.
    room.Code = id * 10 + version;
    room.Group = (id * 31 + version) % kGroups;
    room.Name = "hospede " + std::to_string(id) + (version > 0 ? " v" + std::to_string(version) : "");
    // Three picks in twenty get a BLOB. The first load has odd ids at version 0, so only pick 1
    // occurs there (ids 1, 21, 41); later versions reach the other two fields, as id 21 at version
    // 1 gives pick 2.
    const int64_t pick = (id + version) % 20;
    if (pick < 3) room.BlobField = test::kRoomBlobFields[pick];
    if (room.BlobField != -1)
        room.Blob = test::RoomBlobText(id + version, 40 + static_cast<size_t>((id * 7 + version) % 900));
    return room;
}

// Runs one test body on the engine named by the parameter. SetUp prepares either a database file
// or an engine session, and the helpers reach it through Session(), so they need not know which it
// is. The test keeps the model map and passes it to the helpers, which work on the table through
// rooms_.
class LocalCursorModel : public test::EngineTest, public testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        form_ = std::make_unique<data::TComponent>(nullptr);
        if (GetParam() == "disk") {
            // One component makes the file with this page size and is deleted; a second, which
            // sets no page size, then opens it.
            TVRDDatabase* creator = Component("CREATOR");
            creator->PageSize = 8112;
            creator->CreateDatabase();
            delete creator;
            database_ = Component("MODEL");
            database_->Open();
        } else {
            engine_.DatabaseName = GetParam();
            engine_.SetConnected(true);
        }
        CreateRooms();
    }
    void TearDown() override {
        // The cursor goes first: closing it frees its record buffers through the table, which
        // needs the session that form_ or engine_ still holds.
        rooms_.reset();
        form_.reset();
        engine_.SetConnected(false);
        test::EngineTest::TearDown();
    }
    TVRDDatabase* Component(const std::string& name) {
        auto* database = data::MakeComponent<TVRDDatabase>(form_.get());
        database->SetDatabaseName(name);
        database->SetDatabaseFileName(dir_.File("model.vdb"));
        database->SilentMode = true;
        return database;
    }
    // database_ is set only for "disk"; while it is null the session is engine_.
    TVRDBaseSession* Session() { return database_ != nullptr ? database_->EngineSession() : &engine_; }
    bool Temporary() const { return GetParam() == "TEMP"; }
    void CreateRooms() {
        rooms_ = std::make_unique<CursorRooms>(Session(), "ROOMS");
        rooms_->Create();
        rooms_->Open();
    }
    TVRDLocalCursor& Cursor() { return *rooms_->Cursor; }

    void Insert(std::map<int64_t, DiskRoom>& model, const DiskRoom& room) {
        // The model changes only once the table has accepted the row. ASSERT leaves just this
        // function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(rooms_->Insert(room), 0) << room.Id << " " << Cursor().LastErrorText;
        model[room.Id] = room;
    }
    // The room's values into the buffer of an edit; BLOB fields it does not
    // use are emptied.
    void Fill(const DiskRoom& room, const DiskRoom& before) {
        // Call this after Edit(), which copies the old image before these setters change the
        // current buffer.
        rooms_->SetInt(test::kRoomId, room.Id);
        rooms_->SetInt(test::kRoomCode, room.Code);
        rooms_->SetInt(test::kRoomGroup, room.Group);
        rooms_->SetText(test::kRoomName, room.Name);
        for (int32_t field : test::kRoomBlobFields) {
            if (field == room.BlobField) {
                // An unchanged BLOB is not rewritten, so the edit must carry the stored value
                // over. When id 21 goes from version 0 to 1, its BLOB moves from the second field
                // to the third: the second is emptied and the third written.
                if (before.BlobField != field || before.Blob != room.Blob) rooms_->WriteBlob(field, room.Blob, false);
            } else if (before.BlobField == field) {
                rooms_->WriteBlob(field, "", false);
            }
        }
    }
    bool Locate(int64_t id) {
        if (!Cursor().Locate("ID", rtl::TVariant::Integer(static_cast<int32_t>(id)), false, false)) return false;
        return Cursor().GetRecord(kNavCurrent) == kNavFound;
    }
    std::vector<int64_t> Walk(const std::string& index, std::vector<TVRDRecordId>* recordIds = nullptr) {
        // An empty name walks in storage order. The index stays selected after the walk, so
        // ExpectAgrees sets it back.
        Cursor().SetIndexName(index);
        Cursor().ResetRecordBitmap();
        Cursor().GotoBegin();
        std::vector<int64_t> ids;
        while (Cursor().GetRecord(kNavNext) == kNavFound) {
            ids.push_back(rooms_->GetInt(test::kRoomId));
            if (recordIds != nullptr) recordIds->push_back(Cursor().CurrentRecordId);
        }
        return ids;
    }

    // Everything the model says about the table, checked through the cursor.
    void ExpectAgrees(const std::map<int64_t, DiskRoom>& model) {
        ASSERT_EQ(Cursor().GetRecordCount(), static_cast<int64_t>(model.size()));
        std::vector<TVRDRecordId> recordIds;
        const std::vector<int64_t> stored = Walk("", &recordIds);
        ASSERT_EQ(stored.size(), model.size());
        std::map<int64_t, TVRDRecordId> recordOf;
        for (size_t i = 0; i < stored.size(); ++i) {
            // Equal sizes, no id twice and each id known to the model make rows and model one to
            // one, so the at() lookups below find their entries.
            ASSERT_TRUE(recordOf.emplace(stored[i], recordIds[i]).second) << "twice: " << stored[i];
            ASSERT_TRUE(model.count(stored[i]) == 1) << "not in the model: " << stored[i];
            if (i > 0) {
                ASSERT_LT(CompareRecordIdValues(recordIds[i - 1], recordIds[i]), 0);
            }
        }
        std::vector<int64_t> byId;
        std::vector<std::pair<int64_t, TVRDRecordId>> byGroup;
        for (const auto& [id, room] : model) {
            byId.push_back(id);
            byGroup.emplace_back(room.Group, recordOf.at(id));
        }
        // Rows of one group are expected in record id order, the tie-break of the group index.
        std::sort(byGroup.begin(), byGroup.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : CompareRecordIdValues(a.second, b.second) < 0;
        });
        std::vector<int64_t> groupOrder;
        std::map<std::pair<int32_t, uint16_t>, int64_t> idOfRecord;
        for (const auto& [id, recordId] : recordOf) idOfRecord[{recordId.Number, recordId.SubNumber}] = id;
        for (const auto& [group, recordId] : byGroup) groupOrder.push_back(idOfRecord.at({recordId.Number, recordId.SubNumber}));
        ASSERT_EQ(Walk("PK"), byId);
        ASSERT_EQ(Walk("IGRP"), groupOrder);
        Cursor().SetIndexName("");

        Cursor().GotoBegin();
        int64_t number = 0;
        while (Cursor().GetRecord(kNavNext) == kNavFound) {
            ++number;
            const DiskRoom& room = model.at(rooms_->GetInt(test::kRoomId));
            ASSERT_EQ(rooms_->GetInt(test::kRoomCode), room.Code) << room.Id;
            ASSERT_EQ(rooms_->GetInt(test::kRoomGroup), room.Group) << room.Id;
            ASSERT_EQ(rooms_->GetText(test::kRoomName), room.Name) << room.Id;
            for (int32_t field : test::kRoomBlobFields) {
                // The field in use is read for every room that has one; on every seventh row all
                // three are read, and the unused ones must be empty.
                if (field == room.BlobField || number % 7 == 0) {
                    ASSERT_EQ(rooms_->ReadBlob(field), field == room.BlobField ? room.Blob : "") << room.Id;
                }
            }
        }
        std::mt19937 rng(77);
        for (int i = 0; i < 60; ++i) {
            // The first load holds odd ids from 1 to 3999 and this draws 0 to 4009, so absent ids
            // are tried too and must not be found.
            const int64_t id = static_cast<int64_t>(rng() % (2 * kRows + 10));
            const auto it = model.find(id);
            ASSERT_EQ(Locate(id), it != model.end()) << id;
            if (it != model.end()) {
                ASSERT_EQ(rooms_->GetText(test::kRoomName), it->second.Name);
            }
        }
    }

    test::TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
    // "MEMORY" and "TEMP": an engine session bound to the engine's storage.
    TVRDLocalSession engine_;
    std::unique_ptr<CursorRooms> rooms_;
};

TEST_P(LocalCursorModel, ModelHoldsThroughInsertsRefusalsUpdatesDeletesEmptyAndDrop) {
    std::map<int64_t, DiskRoom> model;
    std::vector<int64_t> ids(kRows);
    // Only odd ids, 1 to 3999, are loaded, which leaves the even ones free for refused and moved
    // rooms.
    for (int32_t i = 0; i < kRows; ++i) ids[static_cast<size_t>(i)] = 2 * i + 1;
    std::shuffle(ids.begin(), ids.end(), std::mt19937(2026));
    // One transaction: the disk engine syncs every commit.
    Session()->StartTransaction();
    for (int64_t id : ids) ASSERT_NO_FATAL_FAILURE(Insert(model, MakeRoom(id, 0)));
    Session()->Commit(false);
    if (!Temporary()) {
        EXPECT_EQ(Cursor().GetLastAutoincValue(test::kRoomSeq), kRows);
    }

    // The constraints refuse a missing name and repeated keys (a result
    // table checks none).
    DiskRoom missingName = MakeRoom(2, 0);
    missingName.Name.clear();
    DiskRoom repeatedId = MakeRoom(ids[5], 0);
    repeatedId.Code = 4;
    DiskRoom repeatedCode = MakeRoom(4, 0);
    repeatedCode.Code = model.at(ids[6]).Code;
    for (const DiskRoom* refused : {&missingName, &repeatedId, &repeatedCode}) {
        if (Temporary()) break;
        EXPECT_EQ(rooms_->Insert(*refused), -8) << refused->Id;
        EXPECT_FALSE(rooms_->RefusedText.empty());
    }
    if (Temporary()) {
        // With no key checked, a second row of this id goes in and the count becomes kRows + 1.
        // The model holds one room per id, so this engine returns before ExpectAgrees.
        ASSERT_EQ(rooms_->Insert(repeatedId), 0);
        ASSERT_TRUE(Locate(ids[5]));
        EXPECT_EQ(rooms_->Edit(), -9);
        EXPECT_EQ(rooms_->Delete(), -10);
        EXPECT_EQ(Cursor().GetRecordCount(), kRows + 1);
        rooms_->Close();
        TVRDLocalCursor(Session(), "ROOMS").EmptyTable();
        rooms_->Open();
        EXPECT_EQ(Cursor().GetRecordCount(), 0);
        return;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectAgrees(model));

    // Delete a tenth, found by key; update another tenth (names, groups,
    // BLOBs; some rooms move to a new even id).
    std::mt19937 rng(11);
    std::vector<int64_t> order(ids);
    std::shuffle(order.begin(), order.end(), rng);
    const size_t tenth = order.size() / 10;
    // A tenth is 200: entries 0 to 199 are deleted here and 200 to 399 updated below, so no update
    // looks for a deleted row.
    for (size_t i = 0; i < tenth; ++i) {
        ASSERT_TRUE(Locate(order[i]));
        ASSERT_EQ(rooms_->Delete(), 0);
        model.erase(order[i]);
    }
    for (size_t i = tenth; i < 2 * tenth; ++i) {
        const int64_t id = order[i];
        ASSERT_TRUE(Locate(id));
        const DiskRoom before = model.at(id);
        DiskRoom room = MakeRoom(id, 1 + static_cast<int32_t>(i % 3));
        // Every fifth room moves to the even id above its own, free because the loaded ids are
        // odd, so its primary key changes too. Its code stays that of the old id.
        if (i % 5 == 0) room.Id = id + 1;
        ASSERT_EQ(rooms_->Edit(), 0);
        Fill(room, before);
        ASSERT_EQ(rooms_->Post(), 0) << id << " " << Cursor().LastErrorText;
        model.erase(id);
        model[room.Id] = room;
    }
    // An update given up leaves the stored values.
    {
        const int64_t id = model.begin()->first;
        ASSERT_TRUE(Locate(id));
        ASSERT_EQ(rooms_->Edit(), 0);
        // The edit changes the buffer but the model is left alone, so the next check fails if
        // CancelRecord lets a new value through.
        Fill(MakeRoom(id, 9), model.at(id));
        Cursor().CancelRecord(false);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectAgrees(model));

    // Emptied, refilled, dropped and made again.
    rooms_->Close();
    // A separate cursor empties the table while rooms_ is closed; reopening allocates new record
    // buffers.
    TVRDLocalCursor(Session(), "ROOMS").EmptyTable();
    rooms_->Open();
    model.clear();
    ASSERT_NO_FATAL_FAILURE(ExpectAgrees(model));
    // These ids have no gaps, so version 4 reaches all three BLOB fields: ids 16, 17 and 18 give
    // picks 0, 1 and 2.
    for (int64_t id = 1; id <= 200; ++id) ASSERT_NO_FATAL_FAILURE(Insert(model, MakeRoom(id, 4)));
    ASSERT_NO_FATAL_FAILURE(ExpectAgrees(model));
    // Destroying rooms_ closes its cursor before the table is dropped.
    rooms_.reset();
    TVRDLocalCursor dropper(Session(), "ROOMS");
    dropper.DeleteTable(false);
    EXPECT_FALSE(Session()->TableExists("ROOMS"));
    CreateRooms();
    model.clear();
    // Inserted from 300 down to 251, so the primary key walk must return the reverse of the
    // insertion order.
    for (int64_t id = 300; id > 250; --id) ASSERT_NO_FATAL_FAILURE(Insert(model, MakeRoom(id, 0)));
    ASSERT_NO_FATAL_FAILURE(ExpectAgrees(model));
}

INSTANTIATE_TEST_SUITE_P(Engines, LocalCursorModel, testing::Values("MEMORY", "TEMP", "disk"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace vrd
