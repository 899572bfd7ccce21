// The table dataset: opening by name, indexes by name and by fields, key
// search, ranges, master/detail, existence and the engine services.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/expr/expression.h"
#include "engine/core/sqltext/lexer.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "platform/data/data_source.h"
#include "tests/engine/sql/dataset/guests_fixture.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using test::MessageOf;
using test::NativeErrorOf;

rtl::TVariant I(int32_t v) { return rtl::TVariant::Integer(v); }

// STAYS: ROOM Integer, NIGHT Integer, GUEST String 20; primary index PK
// over ROOM;NIGHT, index BYGUEST over GUEST. ROOMS: ROOM Integer (primary
// index PK), FLOOR Integer.
class TableTest : public test::GuestsTest {
protected:
    void SetUp() override {
        GuestsTest::SetUp();
        {
            TVRDFieldDefs fields;
            TVRDIndexDefs indexes;
            TVRDConstraintDefs constraints;
            test::AddFields(fields, {{"ROOM", DataType::Integer},
                                     {"NIGHT", DataType::Integer},
                                     {"GUEST", DataType::String, 20}});
            auto pk = std::make_unique<TVRDIndexDef>();
            pk->SetName("PK");
            pk->SetColumns({"ROOM", "NIGHT"}, {"", ""}, {"", ""});
            pk->Primary = true;
            pk->Unique = true;
            indexes.InternalAdd(std::move(pk));
            test::AddIndexDef(indexes, "BYGUEST", "GUEST", false);
            test::CreateTable(*memory_, "STAYS", fields, indexes, constraints);
        }
        {
            TVRDFieldDefs fields;
            TVRDIndexDefs indexes;
            TVRDConstraintDefs constraints;
            test::AddFields(fields, {{"ROOM", DataType::Integer}, {"FLOOR", DataType::Integer}});
            test::AddIndexDef(indexes, "PK", "ROOM", true);
            test::CreateTable(*memory_, "ROOMS", fields, indexes, constraints);
        }
    }

    TVRDTable& MakeTable(const std::string& table, const std::string& databaseName = "MEMORY") {
        auto* t = data::MakeComponent<TVRDTable>(form_.get());
        t->SetDatabaseName(databaseName);
        t->SetTableName(table);
        return *t;
    }

    // Stays in storage order: (3,1,"Carla") (1,2,"Bruno") (2,1,"Ana")
    // (1,1,"Dora") (2,2,"Edu") (1,3,"Flavia").
    void FillStays() {
        TVRDTable& t = MakeTable("STAYS");
        t.Open();
        const std::vector<std::tuple<int, int, std::string>> rows = {
            {3, 1, "Carla"}, {1, 2, "Bruno"}, {2, 1, "Ana"}, {1, 1, "Dora"}, {2, 2, "Edu"}, {1, 3, "Flavia"}};
        for (const auto& [room, night, guest] : rows) {
            t.Append();
            t.FieldByName("ROOM").SetAsInteger(room);
            t.FieldByName("NIGHT").SetAsInteger(night);
            t.FieldByName("GUEST").SetAsString(guest);
            t.Post();
        }
        t.Close();
        TVRDTable& rooms = MakeTable("ROOMS");
        rooms.Open();
        for (int room = 1; room <= 4; ++room) {
            rooms.Append();
            rooms.FieldByName("ROOM").SetAsInteger(room);
            rooms.FieldByName("FLOOR").SetAsInteger(room / 2);
            rooms.Post();
        }
        rooms.Close();
    }

    // The guests from the current record to the end.
    static std::string Guests(TVRDTable& t) {
        std::string out;
        while (!t.Eof()) {
            if (!out.empty()) out += ",";
            out += t.FieldByName("GUEST").AsString();
            t.Next();
        }
        return out;
    }
    static std::string AllGuests(TVRDTable& t) {
        t.First();
        return Guests(t);
    }
};

TEST_F(TableTest, IndexByNameAndByFieldsOrderTheRecordsAndClearEachOther) {
    FillStays();
    TVRDTable& t = MakeTable("STAYS");
    t.Open();
    EXPECT_EQ(AllGuests(t), "Carla,Bruno,Ana,Dora,Edu,Flavia");

    t.SetIndexFieldNames("ROOM;NIGHT");
    EXPECT_EQ(t.IndexName(), "");
    EXPECT_EQ(t.Cursor()->IndexName, "PK");
    EXPECT_EQ(t.IndexFieldCount(), 2);
    EXPECT_EQ(AllGuests(t), "Dora,Bruno,Flavia,Ana,Edu,Carla");

    t.SetIndexName("BYGUEST");
    EXPECT_EQ(t.IndexFieldNames(), "");
    EXPECT_EQ(AllGuests(t), "Ana,Bruno,Carla,Dora,Edu,Flavia");

    // The leading column alone finds the two-column index too.
    t.SetIndexFieldNames("ROOM");
    EXPECT_EQ(t.IndexName(), "");
    EXPECT_EQ(t.Cursor()->IndexName, "PK");

    // No index over the list: the list is named, the order stays.
    EXPECT_EQ(MessageOf([&] { t.SetIndexFieldNames("GUEST;ROOM"); }), "No index for fields 'GUEST;ROOM'");
    EXPECT_EQ(t.IndexFieldNames(), "ROOM");
    EXPECT_EQ(AllGuests(t), "Dora,Bruno,Flavia,Ana,Edu,Carla");

    // Back to storage order.
    t.SetIndexName("");
    EXPECT_EQ(t.IndexFieldCount(), 0);
    EXPECT_EQ(AllGuests(t), "Carla,Bruno,Ana,Dora,Edu,Flavia");

    // An index chosen before the open is used by it.
    TVRDTable& byGuest = MakeTable("STAYS");
    byGuest.SetIndexFieldNames("GUEST");
    byGuest.Open();
    EXPECT_EQ(AllGuests(byGuest), "Ana,Bruno,Carla,Dora,Edu,Flavia");
}

TEST_F(TableTest, FindKeySearchesTheCurrentIndexOnTheColumnsGiven) {
    FillStays();
    TVRDTable& t = MakeTable("STAYS");
    t.Open();
    EXPECT_EQ(MessageOf([&] { t.FindKey({I(1)}); }), "No index currently active");

    t.SetIndexName("PK");
    const struct {
        std::vector<rtl::TVariant> key;
        bool found;
        std::string guest;  // the record shown afterwards
    } cases[] = {
        {{I(2), I(2)}, true, "Edu"},
        // Fewer values than columns: the first record of the leading column.
        {{I(1)}, true, "Dora"},
        {{I(3)}, true, "Carla"},
        // Not found: no move.
        {{I(2), I(9)}, false, "Carla"},
        {{I(7)}, false, "Carla"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.guest);
        EXPECT_EQ(t.FindKey(c.key), c.found);
        EXPECT_EQ(t.FieldByName("GUEST").AsString(), c.guest);
        EXPECT_EQ(t.State(), data::dsBrowse);
    }
    // More values than columns.
    EXPECT_EQ(MessageOf([&] {
                  t.FindKey({I(1), I(1), I(1)});
              }),
              "Field index out of range");

    // SetKey / GotoKey, and a cancelled key edit that keeps the key before it.
    t.SetKey();
    EXPECT_EQ(t.State(), data::dsSetKey);
    t.FieldByName("ROOM").SetAsInteger(1);
    t.FieldByName("NIGHT").SetAsInteger(3);
    EXPECT_TRUE(t.GotoKey());
    EXPECT_EQ(t.FieldByName("GUEST").AsString(), "Flavia");
    t.EditKey();
    t.FieldByName("NIGHT").SetAsInteger(1);
    t.Cancel();
    EXPECT_EQ(t.State(), data::dsBrowse);
    t.First();
    EXPECT_TRUE(t.GotoKey());
    EXPECT_EQ(t.FieldByName("GUEST").AsString(), "Flavia");
}

TEST_F(TableTest, AKeyBeingEditedHoldsNoCalculatedValue) {
    FillStays();
    TVRDTable& t = MakeTable("STAYS");
    t.AddField("ROOM", rtl::ftInteger);
    t.AddField("NIGHT", rtl::ftInteger);
    t.AddField("GUEST", rtl::ftString, 20);
    data::TField& label = t.AddField("LABEL", rtl::ftString, 40, data::fkCalculated);
    t.OnCalcFields = [](data::TDataSet& d) {
        d.FieldByName("LABEL").SetAsString("Quarto " + d.FieldByName("ROOM").AsString());
    };
    t.Open();
    // The key buffer has room for the index's columns only: a calculated
    // field reads as null in it and takes no value, with an index and
    // without one.
    for (const char* index : {"PK", ""}) {
        SCOPED_TRACE(index);
        t.SetIndexName(index);
        t.First();
        const std::string shown = "Quarto " + t.FieldByName("ROOM").AsString();
        EXPECT_EQ(label.AsString(), shown);
        t.SetKey();
        EXPECT_TRUE(label.IsNull());
        EXPECT_EQ(label.AsString(), "");
        EXPECT_EQ(NativeErrorOf([&] { label.SetAsString("x"); }), 20019);
        t.Cancel();
        EXPECT_EQ(label.AsString(), shown);
    }
}

TEST_F(TableTest, ARangeLimitsTheRecordsUntilItIsCancelled) {
    FillStays();
    TVRDTable& t = MakeTable("STAYS");
    t.SetIndexName("PK");
    t.Open();
    t.SetRangeStart();
    t.FieldByName("ROOM").SetAsInteger(1);
    t.FieldByName("NIGHT").SetAsInteger(2);
    t.SetRangeEnd();
    t.FieldByName("ROOM").SetAsInteger(2);
    t.FieldByName("NIGHT").SetAsInteger(1);
    t.ApplyRange();
    EXPECT_EQ(Guests(t), "Bruno,Flavia,Ana");
    t.First();
    t.Next();
    EXPECT_EQ(t.FieldByName("GUEST").AsString(), "Flavia");

    // Applying the same range again changes nothing (no move to the first).
    t.ApplyRange();
    EXPECT_EQ(t.FieldByName("GUEST").AsString(), "Flavia");

    t.CancelRange();
    EXPECT_EQ(t.FieldByName("GUEST").AsString(), "Flavia");
    EXPECT_EQ(AllGuests(t), "Dora,Bruno,Flavia,Ana,Edu,Carla");

    // Columns left null in a range key are null in it (the lowest value):
    // the start takes all of room 2, the end none of room 3.
    t.SetRangeStart();
    t.FieldByName("ROOM").SetAsInteger(2);
    t.SetRangeEnd();
    t.FieldByName("ROOM").SetAsInteger(3);
    t.ApplyRange();
    EXPECT_EQ(Guests(t), "Ana,Edu");
    t.EditRangeEnd();
    t.FieldByName("NIGHT").SetAsInteger(99);
    t.ApplyRange();
    EXPECT_EQ(Guests(t), "Ana,Edu,Carla");
    // Switching the index drops the range.
    t.SetIndexName("BYGUEST");
    EXPECT_EQ(AllGuests(t), "Ana,Bruno,Carla,Dora,Edu,Flavia");
}

TEST_F(TableTest, ADetailFollowsItsMasterAndANewDetailTakesTheMasterValues) {
    FillStays();
    TVRDTable& rooms = MakeTable("ROOMS");
    rooms.SetIndexName("PK");
    auto* roomsSource = data::MakeComponent<data::TDataSource>(form_.get());
    roomsSource->SetDataSet(&rooms);
    TVRDTable& stays = MakeTable("STAYS");
    stays.SetIndexFieldNames("ROOM;NIGHT");
    stays.SetMasterSource(roomsSource);
    stays.SetMasterFields("ROOM");
    EXPECT_EQ(stays.GetDataSource(), roomsSource);
    rooms.Open();
    stays.Open();

    EXPECT_EQ(AllGuests(stays), "Dora,Bruno,Flavia");
    const std::vector<std::string> expected = {"Dora,Bruno,Flavia", "Ana,Edu", "Carla", ""};
    for (size_t i = 1; i < expected.size(); ++i) {
        rooms.Next();
        EXPECT_EQ(AllGuests(stays), expected[i]) << "room " << i + 1;
    }
    rooms.First();
    EXPECT_EQ(AllGuests(stays), expected[0]);

    // A new detail record takes the master's room; it stays in the range.
    rooms.Last();
    stays.Append();
    EXPECT_EQ(stays.FieldByName("ROOM").AsInteger(), 4);
    stays.FieldByName("NIGHT").SetAsInteger(1);
    stays.FieldByName("GUEST").SetAsString("Gil");
    stays.Post();
    EXPECT_EQ(AllGuests(stays), "Gil");

    // Closing the master lets the detail show every record.
    rooms.Close();
    EXPECT_EQ(AllGuests(stays), "Dora,Bruno,Flavia,Ana,Edu,Carla,Gil");

    // A master that follows the detail would make a circle.
    auto* staysSource = data::MakeComponent<data::TDataSource>(form_.get());
    staysSource->SetDataSet(&stays);
    EXPECT_EQ(MessageOf([&] { rooms.SetMasterSource(staysSource); }), "Circular datalinks are not allowed");
    EXPECT_EQ(rooms.MasterSource(), nullptr);
}

TEST_F(TableTest, ANewRecordGetsTheDefaultsOfItsBlobAndMemoFields) {
    {
        TVRDFieldDefs fields;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        test::AddFields(fields, {{"ID", DataType::Integer},
                                 {"NOTE", DataType::Memo},
                                 {"SUM", DataType::Memo},
                                 {"PHOTO", DataType::Blob},
                                 {"EMPTY", DataType::Memo},
                                 {"FLOOR", DataType::Integer}});
        const std::pair<const char*, const char*> defaults[] = {
            {"NOTE", "Nada a declarar"}, {"SUM", "1 + 1"}, {"PHOTO", "GIF89a"}};
        for (const auto& [name, text] : defaults) {
            TVRDFieldDef& def = *fields.GetFieldDef(fields.IndexOf(name));
            def.DefaultValue->SetAsString(text);
            def.UpdateDefaultExpression();
        }
        fields.GetFieldDef(fields.IndexOf("FLOOR"))->DefaultValue->SetAsInteger(7);
        test::CreateTable(*memory_, "NOTES", fields, indexes, constraints);
    }
    TVRDTable& t = MakeTable("NOTES");
    t.Open();
    t.Append();
    // An expression default gives its value, a plain one its text.
    EXPECT_EQ(t.FieldByName("NOTE").AsString(), "Nada a declarar");
    EXPECT_EQ(t.FieldByName("SUM").AsString(), "2");
    EXPECT_EQ(t.FieldByName("PHOTO").AsString(), "GIF89a");
    EXPECT_TRUE(t.FieldByName("EMPTY").IsNull());
    t.FieldByName("ID").SetAsInteger(1);
    t.Post();
    t.Close();
    t.Open();
    EXPECT_EQ(t.FieldByName("NOTE").AsString(), "Nada a declarar");
    EXPECT_EQ(t.FieldByName("PHOTO").AsString(), "GIF89a");
    EXPECT_EQ(t.FieldByName("FLOOR").AsInteger(), 7);

    // OnNewRecord runs first, the defaults after it.
    t.OnNewRecord = [](data::TDataSet& d) { d.FieldByName("ID").SetAsInteger(2); };
    t.Insert();
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), 2);
    EXPECT_EQ(t.FieldByName("NOTE").AsString(), "Nada a declarar");
    t.Cancel();

    // A dataset showing some of the fields writes each default into its
    // own field, by number.
    TVRDTable& some = MakeTable("NOTES");
    some.AddField("ID", rtl::ftInteger);
    some.AddField("PHOTO", rtl::ftBlob);
    some.Open();
    some.Append();
    EXPECT_EQ(some.FieldByName("PHOTO").AsString(), "GIF89a");
    some.Cancel();
}

TEST_F(TableTest, ProviderNamesKeysAndOrder) {
    TVRDTable& t = MakeTable("STAYS");
    EXPECT_EQ(t.PSGetTableName(), "STAYS");
    t.PSSetCommandText("");
    EXPECT_EQ(t.TableName(), "STAYS");
    t.PSSetCommandText("ROOMS");
    EXPECT_EQ(t.PSGetTableName(), "ROOMS");

    // Index definitions by kind, read for a closed table too.
    TVRDTable& stays = MakeTable("STAYS");
    EXPECT_EQ(stays.PSGetIndexDefs(0)->Count(), 2);
    const auto primary = stays.PSGetIndexDefs(data::ixPrimary);
    ASSERT_EQ(primary->Count(), 1);
    EXPECT_EQ((*primary)[0].Name, "PK");

    // Key fields: the first primary or unique index whose fields all have
    // field objects, else every field; nothing for a missing table.
    EXPECT_EQ(stays.PSGetKeyFields(), "ROOM;NIGHT") << "no field objects: any index";
    EXPECT_EQ(MakeTable("NOWHERE").PSGetKeyFields(), "");
    TVRDTable& guests = MakeTable("GUESTS");
    guests.AddField("CODE", rtl::ftInteger);
    guests.AddField("NAME", rtl::ftString, 20);
    EXPECT_EQ(guests.PSGetKeyFields(), "CODE") << "PK's ID has no field object, UCODE is unique";
    TVRDTable& names = MakeTable("STAYS");
    names.AddField("GUEST", rtl::ftString, 20);
    names.AddField("NIGHT", rtl::ftInteger);
    EXPECT_EQ(names.PSGetKeyFields(), "GUEST;NIGHT");

    // Default order: the current index, else the first primary, else the
    // first unique one, each only when its fields all have field objects.
    stays.Open();
    const auto orderOf = [](TVRDTable& table) {
        const std::unique_ptr<data::TIndexDef> def = table.PSGetDefaultOrder();
        return def == nullptr ? std::string("<none>") : def->Name + ":" + def->Fields;
    };
    EXPECT_EQ(orderOf(stays), "PK:ROOM;NIGHT");
    stays.SetIndexName("BYGUEST");
    EXPECT_EQ(orderOf(stays), "BYGUEST:GUEST");
    stays.SetIndexFieldNames("ROOM");
    EXPECT_EQ(orderOf(stays), "PK:ROOM;NIGHT");
    guests.SetIndexName("PK");
    guests.Open();
    EXPECT_EQ(orderOf(guests), "UCODE:CODE");
    TVRDTable& byGuest = MakeTable("STAYS");
    byGuest.AddField("ROOM", rtl::ftInteger);
    byGuest.AddField("NIGHT", rtl::ftInteger);
    byGuest.SetIndexName("BYGUEST");
    byGuest.Open();
    EXPECT_EQ(orderOf(byGuest), "PK:ROOM;NIGHT");
    names.Open();
    EXPECT_EQ(orderOf(names), "<none>");
}

TEST_F(TableTest, ProviderParametersBecomeARange) {
    FillStays();
    TVRDTable& t = MakeTable("STAYS");
    t.SetIndexName("PK");
    // Unnamed parameters go to the index fields in order; a closed table
    // is opened.
    data::TParams params;
    params.CreateParam(rtl::ftInteger, "").SetAsInteger(1);
    params.CreateParam(rtl::ftInteger, "").SetAsInteger(2);
    t.PSSetParams(params);
    ASSERT_TRUE(t.Active());
    EXPECT_EQ(AllGuests(t), "Bruno");

    // On an open table the range follows the new parameters.
    params[1].SetAsInteger(3);
    t.PSSetParams(params);
    EXPECT_EQ(AllGuests(t), "Flavia");

    // Named parameters go to their fields.
    t.SetIndexName("BYGUEST");
    data::TParams named;
    named.CreateParam(rtl::ftString, "GUEST").SetAsString("Edu");
    t.PSSetParams(named);
    EXPECT_EQ(AllGuests(t), "Edu");

    // No parameters: every record again.
    t.PSSetParams(data::TParams());
    EXPECT_EQ(AllGuests(t), "Ana,Bruno,Carla,Dora,Edu,Flavia");
}

TEST_F(TableTest, AConditionBoundToTheTableFiltersItsRecords) {
    FillStays();
    TVRDTable& t = MakeTable("STAYS");
    t.SetIndexName("PK");
    t.Open();
    // Parsed without a table: SetFilterExpression binds its fields.
    TVRDLexer lexer("ROOM = 1 AND NIGHT > 1", true, nullptr);
    lexer.NextCommand();
    TVRDExpression condition;
    condition.ParseCondition(nullptr, &lexer);
    t.SetFilterExpression(&condition);
    EXPECT_EQ(AllGuests(t), "Bruno,Flavia");
    // The dataset's own filter applies as well.
    t.SetFilter("GUEST = 'Flavia'");
    t.SetFiltered(true);
    EXPECT_EQ(AllGuests(t), "Flavia");
    t.SetFiltered(false);
    EXPECT_EQ(AllGuests(t), "Bruno,Flavia");
    t.SetFilterExpression(nullptr);
    t.Refresh();
    EXPECT_EQ(AllGuests(t), "Dora,Bruno,Flavia,Ana,Edu,Carla");
}

TEST_F(TableTest, ExistsAndTheTableNameCheck) {
    EXPECT_TRUE(MakeTable("STAYS").Exists());
    EXPECT_FALSE(MakeTable("NOWHERE").Exists());
    EXPECT_FALSE(MakeTable("STAYS", "").Exists());

    // A database whose file does not exist: False, not an error, no file made.
    test::TempDir dir;
    auto* ghost = data::MakeComponent<TVRDDatabase>(form_.get());
    ghost->SetDatabaseName("GHOST");
    ghost->SetDatabaseFileName(dir.File("ghost.vdb"));
    ghost->SilentMode = true;
    TVRDTable& lost = MakeTable("STAYS", "GHOST");
    EXPECT_FALSE(lost.Exists());
    EXPECT_FALSE(ghost->DatabaseFileExists());
    EXPECT_EQ(lost.Database(), nullptr);

    TVRDTable& blank = MakeTable("   ");
    EXPECT_EQ(MessageOf([&] { blank.Open(); }), "Missing TableName property");
    EXPECT_EQ(MessageOf([&] { blank.FieldDefs().Update(); }), "Missing TableName property");
    EXPECT_EQ(blank.Database(), nullptr);

    // Tables that the in-memory and temporary storages do not hold.
    TVRDTable& missing = MakeTable("NOWHERE");
    EXPECT_EQ(NativeErrorOf([&] { missing.Open(); }), 10028);
    EXPECT_FALSE(missing.Active());
    EXPECT_EQ(missing.Cursor(), nullptr);
    EXPECT_EQ(missing.Database(), nullptr);
    TVRDTable& temporary = MakeTable("NOWHERE", "HOTEL");
    temporary.SetTemporary(true);
    EXPECT_EQ(temporary.DatabaseName(), "TEMP");
    EXPECT_EQ(NativeErrorOf([&] { temporary.Open(); }), 10028);
    EXPECT_EQ(temporary.Cursor(), nullptr);

    // The name waits for the close.
    TVRDTable& open = MakeTable("STAYS");
    open.Open();
    EXPECT_EQ(MessageOf([&] { open.SetTableName("ROOMS"); }), "Cannot perform this operation on an open dataset");
    EXPECT_NO_THROW(open.SetTableName("STAYS"));
}

TEST_F(TableTest, FieldAndIndexDefinitionsOfAClosedTable) {
    TVRDTable& t = MakeTable("STAYS");
    t.FieldDefs().Update();
    ASSERT_EQ(t.FieldDefs().Count(), 3);
    EXPECT_EQ(t.FieldDefs()[2].Name, "GUEST");
    t.IndexDefs().Update();
    ASSERT_EQ(t.IndexDefs().Count(), 2);
    EXPECT_EQ(t.IndexDefs().FindIndexForFields("ROOM;NIGHT").Name, "PK");
    EXPECT_EQ(t.Database(), nullptr);
    EXPECT_EQ(t.DatabaseFlags(), 0);
}

TEST_F(TableTest, EngineServices) {
    FillStays();
    TVRDTable& closed = MakeTable("STAYS");
    const TStringList none = {""};
    const TStringList guest = {"GUEST"};
    const std::pair<int32_t, std::function<void()>> refusals[] = {
        {10311, [&] { closed.CreateTemporaryIndex(guest, none, none); }},
        {10514, [&] { closed.HasIndexForFields(guest, none, none); }},
        {10319, [&] { closed.SetOrderFields(guest, none, none); }},
        {10319, [&] { closed.CopyIndexState(closed); }},
    };
    for (const auto& [code, call] : refusals) EXPECT_EQ(NativeErrorOf(call), code);

    TVRDTable& a = MakeTable("STAYS");
    a.Open();
    EXPECT_EQ(MessageOf([&] { a.GetLastAutoincValue("NOPE"); }), "Field 'NOPE' not found");
    EXPECT_TRUE(a.HasIndexForFields(guest, none, none));
    a.SetOrderFields({"NIGHT"}, none, none);
    EXPECT_FALSE(a.IndexName().empty());
    EXPECT_EQ(a.FieldByName("NIGHT").AsInteger(), 1);

    TVRDTable& b = MakeTable("STAYS");
    b.Open();
    a.SetIndexName("BYGUEST");
    b.CopyIndexState(a);
    EXPECT_EQ(b.IndexName(), "BYGUEST");
    EXPECT_EQ(AllGuests(b), "Ana,Bruno,Carla,Dora,Edu,Flavia");
}

TEST_F(TableTest, LastAutoincReadsTheTableThroughTheRegisteredDataset) {
    {
        TVRDFieldDefs fields;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        test::AddFields(fields, {{"NAME", DataType::String, 10}, {"ID", DataType::AutoInc}});
        test::CreateTable(*memory_, "BOOKINGS", fields, indexes, constraints);
    }
    TVRDTable& t = MakeTable("BOOKINGS");
    t.Open();
    for (const char* name : {"Ana", "Bruno", "Carla"}) {
        t.Append();
        t.FieldByName("NAME").SetAsString(name);
        t.Post();
    }
    // ID is the second field: the value is read for that field, not the first.
    EXPECT_EQ(t.GetLastAutoincValue("ID"), 3);
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), 3);

    // The expression engine opens its own table dataset for LASTAUTOINC.
    const auto valueOf = [](const std::string& text) {
        TVRDLexer lexer(text, true, nullptr);
        lexer.NextCommand();
        TVRDExpression e;
        e.DatabaseName = "MEMORY";
        e.ParseCondition(nullptr, &lexer);
        return e.GetValue(true)->GetAsLargeInt();
    };
    EXPECT_EQ(valueOf("LASTAUTOINC(BOOKINGS, ID) + 1"), 4);
    EXPECT_EQ(NativeErrorOf([&] { valueOf("LASTAUTOINC(BOOKINGS, NOPE)"); }), 30337);
    EXPECT_NE(NativeErrorOf([&] { valueOf("LASTAUTOINC(NOWHERE, ID)"); }), 0);
}

}  // namespace
}  // namespace vrd
