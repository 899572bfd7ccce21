// The in-memory engine end to end through the test cursor on an engine
// session bound to the engine's "MEMORY" storage: a table with a
// primary key, a secondary index, a not-null constraint and BLOB fields of
// every compression algorithm, driven through inserts, deletes and updates,
// navigated in storage and index order, numbered, searched by key, emptied,
// dropped and made again, and compared at each stage with a plain model.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/blob/compression.h"
#include "engine/core/table/constraint_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/sql/engine_start.h"
#include "engine/sql/session/local_session.h"
#include "engine/storage/memory/memory_engine.h"
#include "tests/support/engine_error.h"
#include "tests/support/scoped_scan_cursor_factory.h"
#include "tests/support/table_fixture.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

using test::NativeErrorOf;
using test::TestCursor;

enum : int32_t { kId = 0, kName = 1, kGroup = 2, kZip = 3, kBzip = 4, kPpm = 5 };
constexpr int32_t kBlobFields[] = {kZip, kBzip, kPpm};
constexpr int32_t kGroups = 400;

// Enough rows for trees several levels deep and a record array grown many
// times, small enough for the sanitizer build.
constexpr int32_t kRows = 50000;

struct Row {
    int32_t slot = -1;
    std::string name;
    int32_t group = 0;
    int32_t blobField = -1;  // which BLOB field holds the value, -1: none
    std::string blob;
};

// Text that compresses, different for every seed.
std::string BlobText(int32_t seed, size_t length) {
    std::string text;
    while (text.size() < length) text += "quarto " + std::to_string(seed % 311) + " hospede " + std::to_string(seed) + ";";
    text.resize(length);
    return text;
}

class MemoryEndToEnd : public ::testing::Test {
protected:
    MemoryEndToEnd() {
        Session.DatabaseName = "MEMORY";
        Session.SetConnected(true);
    }
    ~MemoryEndToEnd() override {
        cursor_.reset();
        Session.SetConnected(false);
    }

    TestCursor& CreateRooms() {
        TVRDFieldDefs fields;
        test::AddFields(fields, {{"ID", DataType::Integer},
                                 {"NAME", DataType::String, 40},
                                 {"GRP", DataType::Integer},
                                 {"NOTES_ZIP", DataType::Blob},
                                 {"NOTES_BZIP", DataType::Blob},
                                 {"NOTES_PPM", DataType::Blob}});
        const uint8_t algorithms[] = {kCompressionZlib, kCompressionBzip, kCompressionPPM};
        for (int32_t i = 0; i < 3; ++i) {
            TVRDFieldDef* def = fields.GetFieldDef(kBlobFields[i]);
            def->BlobCompressionAlgorithm = algorithms[i];
            def->BlobCompressionMode = 1;
            def->BlobBlockSize = 512;
        }
        TVRDIndexDefs indexes;
        test::AddIndexDef(indexes, "PK", "ID", true);
        test::AddIndexDef(indexes, "IGRP", "GRP", false);
        TVRDConstraintDefs constraints;
        TVRDConstraintDefPrimary* primary = constraints.AddPrimaryKey();
        primary->SetName("C_PK$ID");
        primary->SetTargetName("PK");
        primary->Columns.emplace_back().SetFieldName("ID");
        constraints.AddNotNull()->SetTargetName("NAME");

        cursor_ = std::make_unique<TestCursor>(&Session, "ROOMS");
        cursor_->CreateTable(fields, indexes, constraints);
        cursor_->OpenTable();
        return *cursor_;
    }


    TVRDMemoryTableData* Table() const { return static_cast<TVRDMemoryTableData*>(cursor_->TableData); }
    TVRDIndex* Index(const std::string& name) const {
        TVRDBaseIndexManager* indexes = Table()->GetIndexManager();
        return indexes->GetIndex(indexes->GetIndexDefs().FindIndexDef(name)->ObjectId);
    }

    void WriteBlob(int32_t fieldNo, const std::string& text) { test::WriteBlobText(*cursor_, fieldNo, text); }
    std::string ReadBlob(int32_t fieldNo) { return test::ReadBlobText(*cursor_, fieldNo); }

    // The row's values into the cursor's buffer; BLOB fields it does not use
    // are emptied (a replaced value's block goes once the update is accepted).
    void Fill(int32_t id, const Row& row, const Row* before) {
        cursor_->SetInt(kId, id);
        cursor_->SetText(kName, row.name);
        cursor_->SetInt(kGroup, row.group);
        for (int32_t field : kBlobFields) {
            if (field == row.blobField) {
                if (before == nullptr || before->blobField != field || before->blob != row.blob) WriteBlob(field, row.blob);
            } else if (before != nullptr && before->blobField == field) {
                WriteBlob(field, "");
            }
        }
    }

    // Stores a new row through the cursor and enters it in the model with
    // the slot it was given.
    void Insert(std::map<int32_t, Row>& model, int32_t id, Row row) {
        cursor_->BeginInsert();
        Fill(id, row, nullptr);
        cursor_->PostRecord();
        row.slot = cursor_->CurrentRecordId.Number;
        model[id] = row;
    }

    // The constraint manager's verdict on the cursor's buffer (its native
    // error, 0 when none).
    int32_t Violation(bool forInsert) {
        return NativeErrorOf([&] {
            Table()->GetConstraintManager()->CheckConstraints(Session.SessionId, cursor_->CurrentBuffer, true, true,
                                                              cursor_->CurrentRecordId, forInsert,
                                                              cursor_->OldBuffer);
        });
    }

    // Positions the cursor on the record whose primary key is id.
    bool SeekId(int32_t id) {
        TVRDRecordId found;
        if (!Lookup(Index("PK"), kId, id, &found, nullptr)) return false;
        cursor_->CurrentRecordId = found;
        cursor_->BeforeFirst = cursor_->AfterLast = false;
        return cursor_->GetRecord(kNavCurrent) == kNavFound;
    }

    // Walks the entries of one integer key value; the first one's record id,
    // or every one's.
    bool Lookup(TVRDIndex* index, int32_t fieldNo, int32_t value, TVRDRecordId* first, std::vector<int32_t>* all) {
        const std::vector<TVRDRecordId> ids = test::IndexEntriesOf(index, *cursor_, fieldNo, value);
        if (!ids.empty() && first != nullptr) *first = ids.front();
        if (all != nullptr) {
            for (const TVRDRecordId& id : ids) all->push_back(id.Number);
        }
        return !ids.empty();
    }

    // Record slots in the order of the index (storage order for "").
    std::vector<int32_t> Walk(const std::string& index) {
        cursor_->SetIndexName(index);
        cursor_->ResetRecordBitmap();
        cursor_->GotoBegin();
        std::vector<int32_t> slots;
        while (cursor_->GetRecord(kNavNext) == kNavFound) slots.push_back(cursor_->CurrentRecordId.Number);
        return slots;
    }

    // Everything the model says about the table, checked through the cursor.
    void ExpectAgrees(const std::map<int32_t, Row>& model, bool readAllBlobs) {
        ASSERT_EQ(cursor_->GetRecordCount(), static_cast<int64_t>(model.size()));
        std::vector<int32_t> byId;
        std::vector<std::pair<int32_t, int32_t>> byGroup;
        std::vector<int32_t> bySlot;
        for (const auto& [id, row] : model) {
            byId.push_back(row.slot);
            byGroup.emplace_back(row.group, row.slot);
            bySlot.push_back(row.slot);
        }
        std::sort(byGroup.begin(), byGroup.end());
        std::sort(bySlot.begin(), bySlot.end());
        std::vector<int32_t> groupOrder;
        for (const auto& entry : byGroup) groupOrder.push_back(entry.second);
        ASSERT_EQ(Walk("PK"), byId);
        ASSERT_EQ(Walk("IGRP"), groupOrder);
        ASSERT_EQ(Walk(""), bySlot);

        // Every record's values, read in storage order.
        std::map<int32_t, int32_t> idOfSlot;
        for (const auto& [id, row] : model) idOfSlot[row.slot] = id;
        cursor_->GotoBegin();
        int64_t number = 0;
        while (cursor_->GetRecord(kNavNext) == kNavFound) {
            ++number;
            const int32_t id = static_cast<int32_t>(cursor_->GetInt(kId));
            ASSERT_EQ(idOfSlot.at(cursor_->CurrentRecordId.Number), id);
            const Row& row = model.at(id);
            ASSERT_EQ(cursor_->GetText(kName), row.name) << id;
            ASSERT_EQ(cursor_->GetInt(kGroup), row.group) << id;
            for (int32_t field : kBlobFields) {
                ASSERT_EQ(cursor_->IsNull(field), field != row.blobField) << id << " field " << field;
            }
            if (row.blobField != -1 && (readAllBlobs || number % 50 == 0 || row.blobField == kPpm)) {
                ASSERT_EQ(ReadBlob(row.blobField), row.blob) << id;
            }
        }
        size_t blobs = 0;
        for (const auto& [id, row] : model) blobs += row.blobField != -1 ? 1 : 0;
        const TVRDMemoryBlobRegistry& registry = Table()->Blobs();
        EXPECT_EQ(registry.Count() - registry.PendingCount(), static_cast<int64_t>(blobs))
            << "one block per stored value";

        // Record numbers both ways, in storage and in key order.
        const std::pair<std::string, const std::vector<int32_t>*> orders[] = {
            {"", &bySlot}, {"PK", &byId}, {"IGRP", &groupOrder}};
        for (const auto& [index, order] : orders) {
            cursor_->SetIndexName(index);
            cursor_->ResetRecordBitmap();
            for (size_t k = 0; k < order->size(); k += 997) {
                cursor_->CurrentRecordId = TVRDRecordId{(*order)[k], 0};
                cursor_->BeforeFirst = cursor_->AfterLast = false;
                ASSERT_EQ(cursor_->GetRecNo(), static_cast<int64_t>(k + 1)) << index;
                cursor_->SetRecNo(static_cast<int64_t>(k + 1));
                ASSERT_EQ(cursor_->CurrentRecordId.Number, (*order)[k]) << index;
            }
        }
        cursor_->SetIndexName("");

        // Key lookups: present and absent primary keys, whole groups.
        std::mt19937 rng(77);
        for (int i = 0; i < 300; ++i) {
            const int32_t id = static_cast<int32_t>(rng() % (3 * kRows + 10));
            auto it = model.find(id);
            ASSERT_EQ(SeekId(id), it != model.end()) << id;
            if (it != model.end()) {
                ASSERT_EQ(cursor_->CurrentRecordId.Number, it->second.slot);
                ASSERT_EQ(cursor_->GetText(kName), it->second.name);
            }
        }
        for (int32_t group : {0, 7, 133, kGroups - 1}) {
            std::vector<int32_t> expected;
            for (const auto& [g, slot] : byGroup)
                if (g == group) expected.push_back(slot);
            std::vector<int32_t> found;
            Lookup(Index("IGRP"), kGroup, group, nullptr, &found);
            ASSERT_EQ(found, expected) << "group " << group;
        }
    }

    ScopedEngine engine_;
    // Index builds read the table through a test cursor here; the engine's
    // own factory comes back at the end.
    test::ScopedScanCursorFactory scanCursors_;
    TVRDLocalSession Session;

private:
    std::unique_ptr<TestCursor> cursor_;

protected:
    TestCursor& Cursor() { return *cursor_; }
    void DropCursor() { cursor_.reset(); }
};

// The value a row of that id is given; some rows hold a BLOB in one of the
// three fields.
Row MakeRow(int32_t id, int32_t version) {
    Row row;
    row.name = "hospede " + std::to_string(id) + (version > 0 ? " v" + std::to_string(version) : "");
    row.group = (id * 31 + version) % kGroups;
    const int32_t pick = (id + version) % 40;
    if (pick < 4) {
        row.blobField = kZip;
    } else if (pick == 4) {
        row.blobField = kBzip;
    } else if ((id + version) % 1000 == 5) {
        row.blobField = kPpm;
    }
    if (row.blobField != -1) row.blob = BlobText(id + version, 40 + static_cast<size_t>((id * 7 + version) % 600));
    return row;
}

TEST_F(MemoryEndToEnd, ModelHoldsThroughInsertsDeletesUpdatesEmptyAndDrop) {
    TestCursor& c = CreateRooms();
    std::map<int32_t, Row> model;  // id -> row

    // Ids in a shuffled order, so that the trees see inserts everywhere.
    std::vector<int32_t> ids(kRows);
    for (int32_t i = 0; i < kRows; ++i) ids[static_cast<size_t>(i)] = 3 * i + 1;
    std::shuffle(ids.begin(), ids.end(), std::mt19937(2026));
    for (int32_t id : ids) Insert(model, id, MakeRow(id, 0));
    ASSERT_EQ(model.size(), static_cast<size_t>(kRows));
    EXPECT_EQ(model.at(ids.back()).slot, kRows - 1) << "slots follow the inserts";

    // The constraints refuse a missing name and a repeated key.
    c.BeginInsert();
    c.SetInt(kId, 2);
    c.SetNull(kName);
    EXPECT_EQ(Violation(true), 30026);
    c.SetText(kName, "x");
    c.SetInt(kId, ids[5]);
    EXPECT_EQ(Violation(true), 30319);
    c.SetInt(kId, 2);
    EXPECT_EQ(Violation(true), 0);
    c.CancelRecord();

    // Delete 10%, found by key.
    std::mt19937 rng(11);
    std::vector<int32_t> order(ids);
    std::shuffle(order.begin(), order.end(), rng);
    const size_t tenth = order.size() / 10;
    for (size_t i = 0; i < tenth; ++i) {
        ASSERT_TRUE(SeekId(order[i]));
        c.DeleteRecord();
        model.erase(order[i]);
    }
    // Update another 10%: names, groups and BLOBs change, some rows move
    // to a new primary key (old ids are 1 mod 3, new ones 2 mod 3).
    for (size_t i = tenth; i < 2 * tenth; ++i) {
        const int32_t id = order[i];
        ASSERT_TRUE(SeekId(id));
        const Row before = model.at(id);
        Row row = MakeRow(id, 1 + static_cast<int32_t>(i % 3));
        row.slot = before.slot;
        const int32_t newId = i % 5 == 0 ? id + 1 : id;
        c.EditRecord();
        Fill(newId, row, &before);
        ASSERT_EQ(Violation(false), 0);
        c.PostRecord();
        ASSERT_EQ(c.CurrentRecordId.Number, before.slot);
        model.erase(id);
        model[newId] = row;
    }
    // An update given up: the stored values stay.
    {
        const int32_t id = model.begin()->first;
        ASSERT_TRUE(SeekId(id));
        c.EditRecord();
        Fill(id, MakeRow(id, 9), &model.at(id));
        c.CancelRecord();
    }
    ASSERT_EQ(model.size(), static_cast<size_t>(kRows) - tenth);
    ASSERT_NO_FATAL_FAILURE(ExpectAgrees(model, false));

    // Emptied: nothing is left, and numbering starts from slot 0 again.
    c.EmptyTable();
    model.clear();
    ASSERT_NO_FATAL_FAILURE(ExpectAgrees(model, true));
    for (int32_t id = 1; id <= 300; ++id) Insert(model, id, MakeRow(id, 4));
    EXPECT_EQ(model.at(1).slot, 0);
    ASSERT_NO_FATAL_FAILURE(ExpectAgrees(model, true));

    // Dropped (every block goes; the sanitizer build sees a leak) and made
    // again with the same definitions.
    c.CloseTable();
    DropCursor();
    TestCursor dropper(&Session, "ROOMS");
    dropper.DeleteTable(false);
    EXPECT_FALSE(Session.GetStorage()->TableExists("ROOMS"));
    CreateRooms();
    model.clear();
    ASSERT_NO_FATAL_FAILURE(ExpectAgrees(model, true));
    for (int32_t id = 500; id > 400; --id) Insert(model, id, MakeRow(id, 0));
    ASSERT_NO_FATAL_FAILURE(ExpectAgrees(model, true));
}

}  // namespace
}  // namespace vrd
