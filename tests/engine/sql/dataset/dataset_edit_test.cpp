// Field values of the engine dataset (native forms, null, key editing, wide
// strings, calculated and lookup fields) and its edits with the cursor's
// refusals.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/day_numbers.h"
#include "engine/core/table/field_manager.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/session/engine_error.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/sql/dataset/guests_fixture.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::MessageOf;
using test::NativeErrorOf;
using test::TestDataSet;

// Sets field values on a guests dataset, posts them and checks what comes back, through the fields
// and in the raw record bytes. Several tests close and reopen the dataset before reading, so that
// values come from stored records and not from the buffer just edited. Writes need an insert, edit
// or key-editing state, and refusals are told apart by number: negative for the engine's errors
// here, positive for the dataset's own. A failed post leaves the edit open, to be corrected and
// posted again or cancelled. The constant is the index of STAMP in the cursor's record.
constexpr int32_t kStampField = 5;

// The engine error a call raises: code and message; code 0 when none.
template <typename F>
int32_t EngineErrorOf(F&& f, std::string* message = nullptr) {
    try {
        // Only an engine error is turned into a code. Any other exception passes through and fails
        // the calling test, and without an error the message is left as it was.
        f();
    } catch (const EVRDEngineError& e) {
        if (message != nullptr) *message = e.what();
        return e.ErrorCode;
    }
    return 0;
}

class DataSetEditTest : public test::GuestsTest {
protected:
    // A new guest, left in insert for the caller to fill and post.
    static void NewGuest(TestDataSet& ds, int32_t id) {
        ds.Append();
        ds.FieldByName("ID").SetAsInteger(id);
        // CODE carries a unique index, so it is derived from the id to stay distinct: guest 2 gets
        // 102. Tests that want a collision overwrite it afterwards.
        ds.FieldByName("CODE").SetAsInteger(100 + id);
        ds.FieldByName("NAME").SetAsString("Hospede " + std::to_string(id));
    }
    // Walks from the first record and leaves the dataset standing on the match, so a caller can
    // edit or delete it at once. FAIL returns only from this helper; the calling test goes on
    // after recording the failure.
    static void Seek(TestDataSet& ds, int32_t id) {
        for (ds.First(); !ds.Eof(); ds.Next())
            if (CurrentId(ds) == id) return;
        FAIL() << "no guest " << id;
    }
};

TEST_F(DataSetEditTest, ATimeReadsAsMillisecondsSinceMidnight) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    NewGuest(ds, 1);
    // 13:30 is 48600 seconds after midnight, hence the native 48600000 checked below.
    const rtl::TDateTime halfPastOne = rtl::EncodeTime(13, 30, 0, 0);
    ds.FieldByName("CHECKIN").SetAsDateTime(halfPastOne);
    ds.FieldByName("ARRIVAL").SetAsDateTime(rtl::EncodeDate(1899, 12, 1));
    ds.Post();
    ds.Close();
    ds.Open();
    int32_t native = 0;
    ASSERT_TRUE(ds.FieldByName("CHECKIN").GetData(&native));
    EXPECT_EQ(native, 48600000);
    EXPECT_DOUBLE_EQ(ds.FieldByName("CHECKIN").AsDateTime(), halfPastOne);
    ASSERT_TRUE(ds.FieldByName("ARRIVAL").GetData(&native));
    EXPECT_EQ(native, DateToDayNumber(rtl::EncodeDate(1899, 12, 1)));
    // Day 693594 is 30 December 1899, the zero of TDateTime. 1 December lies 29 days earlier, so a
    // date before the zero must give a smaller day number, 693565, and not a negative one.
    EXPECT_EQ(native, 693594 - 29);
    EXPECT_DOUBLE_EQ(ds.FieldByName("ARRIVAL").AsDateTime(), rtl::EncodeDate(1899, 12, 1));
}

// One value has two forms: the field hands out a double counting milliseconds from day 0, while
// the record holds two 32-bit integers, day and milliseconds. For -1.25 they agree: 693592.75 days
// is day 693593 less 21600000 ms.
TEST_F(DataSetEditTest, ADateTimeIsMillisecondsNativelyAndAStampInTheRecord) {
    // Before 1899 with a time, the very day, and after.
    const rtl::TDateTime values[] = {-700.75, -1.25, 0.5, rtl::EncodeDateTime(2026, 12, 13, 8, 15, 30, 250)};
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    int32_t id = 0;
    for (const rtl::TDateTime v : values) {
        NewGuest(ds, ++id);
        ds.FieldByName("STAMP").SetAsDateTime(v);
        ds.Post();
    }
    ds.Close();
    ds.Open();
    id = 0;
    for (const rtl::TDateTime v : values) {
        Seek(ds, ++id);
        double native = 0;
        ASSERT_TRUE(ds.FieldByName("STAMP").GetData(&native));
        // Exact to the millisecond, the engine's resolution.
        EXPECT_NEAR(native, (v + 693594) * 86400000.0, 0.5) << v;
        // The tolerance is half a millisecond expressed in days, the same margin as the native
        // check above.
        EXPECT_NEAR(ds.FieldByName("STAMP").AsDateTime(), v, 0.5 / 86400000.0);
        // The engine's own form: day number, then milliseconds.
        uint8_t raw[8];
        // The qualified name calls TVRDCursor's version without virtual dispatch, so raw gets the
        // record's eight bytes and not the double that the field returns.
        ASSERT_TRUE(ds.Cursor()->TVRDCursor::GetFieldData(kStampField, raw, ds.ActiveBuffer()));
        int32_t day = 0, ms = 0;
        std::memcpy(&day, raw, 4);
        std::memcpy(&ms, raw + 4, 4);
        const TVRDDateTimeStamp expected = DateTimeToStamp(v);
        EXPECT_EQ(day, expected.Day) << v;
        EXPECT_EQ(ms, expected.MSecs) << v;
    }
    // -1.25 is 29 December 1899, 06:00: the time keeps the sign.
    EXPECT_EQ(DateTimeToStamp(-1.25), (TVRDDateTimeStamp{693593, -21600000}));
}

// The last argument of DataConvert gives the direction: true turns the time stamp into the native
// form, false turns it back. 29 December 1899, 06:00 is -1.25 as a TDateTime, so it must give the
// same day and negative milliseconds as the test above. The dataset is never opened; the
// calculated field only supplies the type.
TEST_F(DataSetEditTest, ATimeStampConvertsOnlyThroughDataConvert) {
    TestDataSet& ds = MakeDataSet();
    data::TField& stamp = ds.AddField("TS", rtl::ftTimeStamp, 0, data::fkCalculated);
    const data::TSQLTimeStamp in{1899, 12, 29, 6, 0, 0, 0};
    uint8_t native[8];
    ds.DataConvert(stamp, &in, native, true);
    int32_t day = 0, ms = 0;
    std::memcpy(&day, native, 4);
    std::memcpy(&ms, native + 4, 4);
    EXPECT_EQ(day, 693593);
    EXPECT_EQ(ms, -21600000);
    data::TSQLTimeStamp out;
    ds.DataConvert(stamp, native, &out, false);
    EXPECT_EQ(out, in);
}

TEST_F(DataSetEditTest, ANullFieldSetsItsNullBitAndReadsAsNoData) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    NewGuest(ds, 1);
    ds.FieldByName("ARRIVAL").SetAsDateTime(rtl::EncodeDate(2026, 1, 2));
    ds.Post();
    // The date is posted before it is cleared, so the null bit is seen going from unset to set on
    // a record that had a value. Bit 3 belongs to ARRIVAL.
    ds.Edit();
    data::TField& arrival = ds.FieldByName("ARRIVAL");
    EXPECT_FALSE(IsFieldNull(ds.ActiveBuffer(), 3));
    arrival.Clear();
    EXPECT_TRUE(IsFieldNull(ds.ActiveBuffer(), 3));
    // With no buffer, GetData only answers whether the field has a value.
    EXPECT_FALSE(arrival.GetData(nullptr));
    int32_t native = 7;
    EXPECT_FALSE(ds.GetFieldData(arrival, &native));
    ds.Post();
    ds.Close();
    ds.Open();
    EXPECT_TRUE(ds.FieldByName("ARRIVAL").IsNull());
}

TEST_F(DataSetEditTest, OutsideEditAFieldCannotBeWritten) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    AddGuests(ds, 1, 1);
    int32_t value = 5;
    // The value goes straight to the dataset and not through a field's setter, so 10007 is the
    // dataset's own refusal. AddGuests has left it browsing.
    EXPECT_EQ(NativeErrorOf([&] { ds.SetFieldData(ds.FieldByName("CODE"), &value); }), 10007);
}

TEST_F(DataSetEditTest, KeyEditingAcceptsOnlyColumnsOfTheCurrentIndex) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    ds.SwitchToIndex("UCODE");
    ds.FieldByName("NAME").SetDisplayLabel("Nome do hospede");
    // The key buffer is chosen before the state changes, because in dsSetKey field reads and
    // writes go to that buffer. The table is empty, so the 105 read back below cannot come from a
    // record.
    ds.SetKeyBuffer(ds.KeyBuffers(TVRDDataSet::kiLookup));
    ds.SetState(data::dsSetKey);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { ds.FieldByName("NAME").SetAsString("X"); }, &message), 20019);
    // The text names the field by its display label, not by its column name.
    EXPECT_EQ(message.rfind("Field Nome do hospede is not in the current index", 0), 0u) << message;
    EXPECT_NO_THROW(ds.FieldByName("CODE").SetAsInteger(105));
    EXPECT_EQ(ds.FieldByName("CODE").AsInteger(), 105) << "read from the key buffer";
    // Key editing was entered by setting the state directly, so it is left the same way.
    ds.SetState(data::dsBrowse);
}

TEST_F(DataSetEditTest, AWideStringOfSizeIsKeptWholeAndALongerOneCutBeforeAPair) {
    // One character, but two UTF-16 units, and Size counts units. ABCDEFG and the pair make 9
    // units: a cut at 8 would leave half a pair, so 7 are kept. With ABCDEF the pair ends exactly
    // at unit 8 and stays whole.
    const std::u16string pair = u"\U0001F600";
    struct Case {
        std::u16string written;
        std::u16string stored;
    };
    const Case cases[] = {
        {u"", u""},
        {u"ABCDEFGH", u"ABCDEFGH"},                   // exactly Size
        {u"ABCDEFGHI", u"ABCDEFGH"},                  // cut to Size
        {u"ABCDEFG" + pair, u"ABCDEFG"},              // the pair would straddle the cut
        {u"ABCDEF" + pair + u"Z", u"ABCDEF" + pair},  // the pair fits
    };
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    ASSERT_EQ(ds.FieldByName("NOTE").Size(), 8);
    int32_t id = 0;
    for (const Case& c : cases) {
        NewGuest(ds, ++id);
        ds.FieldByName("NOTE").SetAsWideString(c.written);
        ds.Post();
    }
    ds.Close();
    ds.Open();
    id = 0;
    for (const Case& c : cases) {
        Seek(ds, ++id);
        EXPECT_EQ(ds.FieldByName("NOTE").AsWideString(), c.stored) << id;
    }
}

TEST_F(DataSetEditTest, CalculatedAndLookupFieldsComputePerRecord) {
    {
        TVRDFieldDefs fields;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        test::AddFields(fields, {{"NO", DataType::Integer}, {"DESCR", DataType::String, 20}});
        test::CreateTable(*memory_, "ROOMS", fields, indexes, constraints);
    }
    TestDataSet& rooms = MakeDataSet("MEMORY", "ROOMS");
    rooms.Open();
    for (int32_t no = 1; no <= 3; ++no) {
        rooms.Append();
        rooms.FieldByName("NO").SetAsInteger(no);
        rooms.FieldByName("DESCR").SetAsString("Suite " + std::to_string(no * 10));
        rooms.Post();
    }

    TestDataSet& ds = MakeDataSet();
    ds.Open();
    AddGuests(ds, 1, 3);
    ds.Close();
    ds.AddField("ID", rtl::ftInteger);
    ds.AddField("NAME", rtl::ftString, 20);
    ds.AddField("LABEL", rtl::ftWideString, 20, data::fkCalculated);
    data::TField& room = ds.AddField("ROOM", rtl::ftString, 20, data::fkLookup);
    // The lookup takes the guest's ID, finds the room whose NO equals it and shows its DESCR:
    // guest 2 gives room 2, "Suite 20".
    room.LookupDataSet = &rooms;
    room.KeyFields = "ID";
    room.LookupKeyFields = "NO";
    room.LookupResultField = "DESCR";
    ds.OnCalcFields = [](data::TDataSet& d) {
        d.FieldByName("LABEL").SetAsWideString(u"H\u00f3spede " + d.FieldByName("ID").AsWideString());
    };
    ds.Open();
    std::vector<std::u16string> labels;
    std::vector<std::string> rooms_seen;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        labels.push_back(ds.FieldByName("LABEL").AsWideString());
        rooms_seen.push_back(ds.FieldByName("ROOM").AsString());
    }
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"H\u00f3spede 1", u"H\u00f3spede 2", u"H\u00f3spede 3"}));
    EXPECT_EQ(rooms_seen, (std::vector<std::string>{"Suite 10", "Suite 20", "Suite 30"}));
    // An edit recalculates from the new values.
    ds.First();
    ds.Edit();
    // The new ID is not posted, yet both the calculated label and the lookup must follow it.
    // Cancel then has to bring back the label of guest 1.
    ds.FieldByName("ID").SetAsInteger(2);
    EXPECT_EQ(ds.FieldByName("LABEL").AsWideString(), u"H\u00f3spede 2");
    EXPECT_EQ(ds.FieldByName("ROOM").AsString(), "Suite 20");
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("LABEL").AsWideString(), u"H\u00f3spede 1");
}

TEST_F(DataSetEditTest, WideStringHoldersDoNotGrowOverManyOpens) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    AddGuests(ds, 1, 3);
    ds.Close();
    ds.AddField("ID", rtl::ftInteger);
    ds.AddField("LABEL", rtl::ftWideString, 20, data::fkCalculated);
    ds.OnCalcFields = [](data::TDataSet& d) {
        d.FieldByName("LABEL").SetAsWideString(u"Quarto " + d.FieldByName("ID").AsWideString());
    };
    // Keeps the highest count seen while open. The lower bound checked at the end shows that
    // holders were really in use; otherwise a count stuck at 0 would pass.
    int32_t most = 0;
    for (int i = 0; i < 1000; ++i) {
        ds.Open();
        ds.Next();
        ds.Next();
        ASSERT_EQ(ds.FieldByName("LABEL").AsWideString(), u"Quarto 3");
        most = std::max(most, ds.CalcTextHolderCount());
        ds.Close();
        // Each close must release every holder, so that nothing adds up over the 1000 opens.
        ASSERT_EQ(ds.CalcTextHolderCount(), 0) << "open " << i;
    }
    // One per record buffer at most.
    EXPECT_GE(most, 1);
    EXPECT_LE(most, 3);
}

TEST_F(DataSetEditTest, ADuplicateOfAUniqueIndexIsRefusedWithTheConstraintsText) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    AddGuests(ds, 1, 1);
    NewGuest(ds, 2);
    // Guest 1 already has code 101, so the post breaks the unique index. The insert survives with
    // its other values, which is why changing CODE alone is enough for the second post.
    ds.FieldByName("CODE").SetAsInteger(101);
    std::string message;
    EXPECT_EQ(EngineErrorOf([&] { ds.Post(); }, &message), -8);
    // The engine's message whole, its native code included.
    EXPECT_EQ(
        message.rfind("Verdanil Engine Error # -8 Constraint unique 'C_Unique$CODE' violated. Duplicate found.", 0), 0u)
        << message;
    EXPECT_EQ(ds.State(), data::dsInsert) << "a failed post keeps the insert";
    ds.FieldByName("CODE").SetAsInteger(102);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 2);
}

TEST_F(DataSetEditTest, AMissingNotNullValueIsRefusedByTheEngine) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    // The framework's own check of required fields is off for the field,
    // so that the engine's constraint speaks.
    ds.FieldByName("NAME").SetRequired(false);
    ds.Append();
    ds.FieldByName("ID").SetAsInteger(1);
    ds.FieldByName("CODE").SetAsInteger(101);
    std::string message;
    // The code is -8 as for a duplicate; only the text tells which constraint was broken.
    EXPECT_EQ(EngineErrorOf([&] { ds.Post(); }, &message), -8);
    EXPECT_NE(message.find("Constraint '$C_NotNull$GUESTS$NAME' violated. Value in field 'NAME' cannot be null"),
              std::string::npos)
        << message;
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 0);
}

TEST_F(DataSetEditTest, APostAfterAnotherDataSetChangedTheRecordFailsAndCanBeRedone) {
    TestDataSet& one = MakeDataSet();
    TestDataSet& two = MakeDataSet();
    one.Open();
    AddGuests(one, 1, 2);
    two.Open();
    Seek(one, 2);
    Seek(two, 2);
    one.Edit();
    // Both edits are open at once without an error: the conflict is found only when the later one
    // posts.
    two.Edit();
    two.FieldByName("NAME").SetAsString("Segundo");
    two.Post();

    one.FieldByName("NAME").SetAsString("Primeiro");
    std::string message;
    EXPECT_EQ(EngineErrorOf([&] { one.Post(); }, &message), -4);
    EXPECT_EQ(message, "Verdanil Engine Error # -4 Error updating record - record was modified by other process");
    EXPECT_EQ(one.State(), data::dsEdit);
    ASSERT_NE(one.OldValueBuffer(), nullptr);
    // The old value is the one read before the edit, neither the text typed here nor the one the
    // other dataset stored.
    EXPECT_EQ(one.FieldByName("NAME").OldValue().AsString(), "Hospede 2");
    one.Cancel();
    EXPECT_EQ(one.OldValueBuffer(), nullptr);
    // Cancelling shows the record as now stored, so the next edit starts from the other dataset's
    // version and its post is accepted.
    EXPECT_EQ(one.FieldByName("NAME").AsString(), "Segundo");
    one.Edit();
    one.FieldByName("NAME").SetAsString("Primeiro");
    one.Post();
    // The second dataset still holds its own text until it is refreshed.
    two.Refresh();
    EXPECT_EQ(two.FieldByName("NAME").AsString(), "Primeiro");
}

TEST_F(DataSetEditTest, DeletingRemovesTheRecordShown) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    AddGuests(ds, 1, 3);
    Seek(ds, 2);
    ds.Delete();
    std::vector<int32_t> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(CurrentId(ds));
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 3}));
}

TEST_F(DataSetEditTest, AddRecordAndDeleteRefuseClosedBrowsingAndReadOnlyDataSets) {
    TestDataSet& ds = MakeDataSet();
    // Eight bytes cannot hold a guest record, so this relies on the closed dataset refusing before
    // it reads the buffer.
    uint8_t buffer[8] = {};
    EXPECT_EQ(NativeErrorOf([&] { ds.InternalAddRecord(buffer, true); }), 10075);
    EXPECT_EQ(NativeErrorOf([&] { ds.InternalDelete(); }), 10068);
    ds.Open();
    AddGuests(ds, 1, 1);
    EXPECT_EQ(NativeErrorOf([&] { ds.InternalAddRecord(ds.ActiveBuffer(), true); }), 10076);
    // The insert begins before the dataset turns read-only, so the state check passes and the
    // read-only refusal, 10077 and not 10076, is reached.
    ds.Append();
    ds.SetReadOnly(true);
    EXPECT_EQ(NativeErrorOf([&] { ds.InternalAddRecord(ds.ActiveBuffer(), true); }), 10077);
    ds.Cancel();
    EXPECT_EQ(NativeErrorOf([&] { ds.InternalDelete(); }), 10069);
    EXPECT_EQ(MessageOf([&] { ds.Edit(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(DataSetEditTest, AddRecordInsertsTheBufferGiven) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    NewGuest(ds, 7);
    ds.InternalAddRecord(ds.ActiveBuffer(), true);
    // The direct add has already stored the record, so cancelling drops only the pending insert.
    // One record must remain: two would mean the insert was posted as well, none that the add was
    // undone.
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 1);
    ds.First();
    EXPECT_EQ(CurrentId(ds), 7);
}

}  // namespace
}  // namespace vrd
