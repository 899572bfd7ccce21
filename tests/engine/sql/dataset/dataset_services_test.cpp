// The engine dataset's services for the query engine: field values of the
// active record as engine variants (BLOB values through the BLOB streams),
// field copies between datasets, the projection, and their refusals
// without a cursor.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/values/variant.h"
#include "engine/sql/cursor/local_cursor.h"
#include "tests/engine/sql/dataset/guests_fixture.h"
#include "tests/engine/sql/dataset/rooms_table.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::NativeErrorOf;
using test::TestDataSet;

class DataSetServicesTest : public test::GuestsTest {
protected:
    TestDataSet& OpenRooms() {
        test::CreateRoomsTable(*memory_);
        TestDataSet& ds = MakeDataSet("MEMORY", "ROOMS");
        ds.Open();
        return ds;
    }
    // The bytes a value holds (a BLOB value's byte past its data left out).
    static std::string Text(const TVRDVariant& v) {
        return v.IsNull() ? "<null>"
                          : std::string(static_cast<const char*>(v.Data()), static_cast<size_t>(v.DataBytes()));
    }
};

TEST_F(DataSetServicesTest, EachServiceNeedsACursor) {
    TestDataSet& ds = MakeDataSet();
    TVRDVariant value;
    const std::vector<std::pair<int32_t, std::function<void()>>> cases = {
        {10315, [&] { ds.GetFieldValue(value, 0, true); }},
        {10316, [&] { ds.SetFieldValue(value, 0, true); }},
        {10500, [&] { ds.CopyFieldTo(0, true, &ds, 0); }},
        {10300, [&] { ds.SetFilterExpression(nullptr); }},
        {10320, [&] { ds.SetProjection({"ID"}, {""}); }},
        {10326, [&] { ds.HasScanKeyFields(); }},
        {10381, [&] { ds.HasCurrentIndex(); }},
    };
    for (const auto& [code, call] : cases) EXPECT_EQ(NativeErrorOf(call), code);

    TestDataSet& open = MakeDataSet();
    open.Open();
    EXPECT_EQ(NativeErrorOf([&] { open.CopyFieldTo(0, true, nullptr, 0); }), 10503);
    EXPECT_EQ(NativeErrorOf([&] { open.CopyFieldTo(0, true, &ds, 0); }), 10504);
    EXPECT_FALSE(open.HasCurrentIndex());
    open.SwitchToIndex("UCODE");
    EXPECT_TRUE(open.HasCurrentIndex());
    EXPECT_FALSE(open.HasScanKeyFields());
}

TEST_F(DataSetServicesTest, FieldValuesInBothNumberingsAndWholeBlobs) {
    TestDataSet& ds = OpenRooms();
    ds.Append();
    TVRDVariant id(BaseType::Integer);
    int32_t seven = 7;
    id.SetData(&seven, sizeof seven, true, BaseType::Integer);
    ds.SetFieldValue(id, test::kRoomId, true);
    ds.FieldByName("CODE").SetAsInteger(70);
    ds.FieldByName("NAME").SetAsString("Quarto 7");
    const std::string notes(5000, 'n');
    // A BLOB value carries one byte past its data, as a text converted to
    // BLOB does.
    TVRDVariant blob(BaseType::Blob);
    blob.SetData(notes.c_str(), static_cast<int32_t>(notes.size()) + 1, true, BaseType::Blob);
    ds.SetFieldValue(blob, test::kRoomNotesZip, true);
    TVRDVariant null(BaseType::Blob);
    null.SetNull();
    ds.SetFieldValue(null, test::kRoomNotesBzip, true);
    ds.Post();

    TVRDVariant value;
    ds.GetFieldValue(value, test::kRoomId, true);
    int32_t read = 0;
    ASSERT_FALSE(value.IsNull());
    std::memcpy(&read, value.Data(), sizeof read);
    EXPECT_EQ(read, 7);
    ds.GetFieldValue(value, test::kRoomName, false);
    EXPECT_EQ(std::string(static_cast<const char*>(value.Data())), "Quarto 7");
    ds.GetFieldValue(value, test::kRoomNotesZip, true);
    EXPECT_EQ(value.BaseType(), BaseType::Blob);
    EXPECT_EQ(Text(value), notes);
    ds.GetFieldValue(value, test::kRoomNotesBzip, true);
    EXPECT_TRUE(value.IsNull()) << "an empty BLOB reads as null";
    ds.GetFieldValue(value, test::kRoomGroup, true);
    EXPECT_TRUE(value.IsNull());

    // A number out of range gets the cursor's refusal of that numbering.
    EXPECT_EQ(NativeErrorOf([&] { ds.GetFieldValue(value, 99, true); }), 20191);
    EXPECT_EQ(NativeErrorOf([&] { ds.GetFieldValue(value, -1, false); }), 10317);
    EXPECT_EQ(NativeErrorOf([&] { ds.SetFieldValue(id, 99, true); }), 20192);
    EXPECT_EQ(NativeErrorOf([&] { ds.SetFieldValue(id, 99, false); }), 20193);
}

TEST_F(DataSetServicesTest, CopyFieldToWritesIntoTheTargetsActiveRecord) {
    test::CreateGuests(*memory_, "GUESTS2");
    TestDataSet& source = MakeDataSet();
    source.Open();
    AddGuests(source, 1, 3);
    source.First();
    source.Next();
    TestDataSet& target = MakeDataSet("MEMORY", "GUESTS2");
    target.Open();
    target.Append();
    target.FieldByName("ID").SetAsInteger(9);
    target.FieldByName("CODE").SetAsInteger(9);
    source.CopyFieldTo(2, true, &target, 2);
    target.Post();
    EXPECT_EQ(target.FieldByName("NAME").AsString(), "Hospede 2");
}

TEST_F(DataSetServicesTest, AProjectionReopensWithItsFieldsAndOwnsTheCursor) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    AddGuests(ds, 1, 3);
    TVRDLocalCursor* cursor = ds.Cursor();
    ds.SetProjection({"NAME", "ID"}, {"", "GUEST_ID"});
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.Cursor(), cursor) << "the same cursor, kept across the reopen";
    EXPECT_EQ(ds.ExternalCursor(), nullptr);
    EXPECT_FALSE(cursor->ProjectionKept);
    ASSERT_EQ(ds.FieldCount(), 2);
    EXPECT_EQ(ds.Fields(0).FieldName(), "NAME");
    EXPECT_EQ(ds.Fields(1).FieldName(), "GUEST_ID");
    std::vector<int32_t> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("GUEST_ID").AsInteger());
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
    TVRDVariant value;
    ds.First();
    ds.GetFieldValue(value, 0, false);
    EXPECT_EQ(std::string(static_cast<const char*>(value.Data())), "Hospede 1");
    ds.Close();  // frees the cursor (the sanitizers see a leak otherwise)
    EXPECT_EQ(ds.Cursor(), nullptr);
}

TEST_F(DataSetServicesTest, AProjectionWhoseReopenFailsEndsClosedWithTheCursorFreed) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    AddGuests(ds, 1, 3);
    // The dataset ends closed, holding nothing; the sanitizers report the
    // cursor if it was left behind. It opens again on a cursor of its own.
    const auto failsAndRecovers = [&](const std::string& message) {
        EXPECT_EQ(test::MessageOf([&] { ds.SetProjection({"ID", "NAME"}, {"", ""}); }), message);
        EXPECT_FALSE(ds.Active());
        EXPECT_EQ(ds.Cursor(), nullptr);
        EXPECT_EQ(ds.ExternalCursor(), nullptr);
        EXPECT_EQ(ds.DatabaseFlags(), 0);
        ds.BeforeOpen = nullptr;
        ds.Open();
        EXPECT_EQ(ds.RecordCount(), 3);
        ds.Close();
    };
    // The reopen fails before the cursor is taken back...
    ds.BeforeOpen = [](data::TDataSet&) { data::DatabaseError("Sem acesso"); };
    failsAndRecovers("Sem acesso");
    // ...and after it: a field object that the projection does not show.
    ds.AddField("ID", rtl::ftInteger);
    ds.AddField("CODE", rtl::ftInteger);
    ds.Open();
    failsAndRecovers("Field 'CODE' not found");
}

}  // namespace
}  // namespace vrd
