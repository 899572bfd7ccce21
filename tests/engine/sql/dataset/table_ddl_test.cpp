// Table DDL through TVRDTable: creating from framework or advanced
// definitions (normalised, validated, index column lengths fixed), deleting,
// emptying and renaming tables, renaming fields, adding and deleting
// indexes, and the refusals inside a transaction.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "engine/core/base/exception.h"
#include "engine/core/expr/expression.h"
#include "engine/core/values/variant.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "platform/data/component.h"
#include "tests/engine/sql/dataset/memory_tables.h"
#include "tests/engine/sql/dataset/table_helpers.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::MessageOf;
using test::NativeErrorOf;

// The tests share this fixture: CreateGuests defines and creates a table through a component,
// AddGuest fills it while it is open, Names reads it back in a chosen order, and Exists asks the
// database itself rather than the component. DatabaseFlags() is compared with 0 after many
// operations, after refusals too, because an operation that takes hold of the database for its own
// time has to let go however it ends.
class TableDdlTest : public test::MemoryTablesTest {
protected:
    // GUESTS: ID Integer (primary index PK), NAME String 20 (index BYNAME),
    // made through the framework's definitions.
    TVRDTable& CreateGuests(const std::string& name = "GUESTS") {
        // The component comes back closed, with its definitions still in it. A test that wants
        // records has to call Open itself.
        TVRDTable& t = MakeTable(name);
        t.FieldDefs().Add("ID", rtl::ftInteger);
        t.FieldDefs().Add("NAME", rtl::ftString, 20);
        t.IndexDefs().Add("PK", "ID", data::ixPrimary | data::ixUnique);
        t.IndexDefs().Add("BYNAME", "NAME", 0);
        t.CreateTable();
        return t;
    }
    // The dataset must be open. Each call appends one record and posts it, so the order of the
    // calls is the storage order.
    static void AddGuest(TVRDTable& t, int32_t id, const std::string& name) {
        t.Append();
        t.FieldByName("ID").SetAsInteger(id);
        t.FieldByName("NAME").SetAsString(name);
        t.Post();
    }
    // The NAME values in the order of index (empty: storage order).
    static std::string Names(TVRDTable& t, const std::string& index = "") {
        // The index stays selected after the call and the loop leaves the dataset at its end. A
        // later call without an index goes back to storage order, since the empty name is set as
        // well.
        t.SetIndexName(index);
        std::string names;
        for (t.First(); !t.Eof(); t.Next()) names += t.FieldByName("NAME").AsString() + ";";
        return names;
    }
    // The question goes to memory_, so the answer does not depend on the state of a TVRDTable or
    // on the name it holds.
    bool Exists(const std::string& name) { return memory_->TableExists(name); }
};

// The three records are chosen so that the orders differ: storage gives Bruno, Carla, Ana; ID
// gives Carla, Bruno, Ana; NAME gives Ana, Bruno, Carla. An index that was ignored would therefore
// show.
TEST_F(TableDdlTest, CreateTableFromFrameworkDefinitions) {
    TVRDTable& t = CreateGuests();
    EXPECT_EQ(t.DatabaseFlags(), 0) << "the component is handed back";
    ASSERT_TRUE(Exists("GUESTS"));
    t.Open();
    AddGuest(t, 2, "Bruno");
    AddGuest(t, 1, "Carla");
    AddGuest(t, 3, "Ana");
    EXPECT_EQ(Names(t, "PK"), "Carla;Bruno;Ana;");
    EXPECT_EQ(Names(t, "BYNAME"), "Ana;Bruno;Carla;");
    // The primary index refuses a second ID 1.
    t.Append();
    t.FieldByName("ID").SetAsInteger(1);
    t.FieldByName("NAME").SetAsString("Dora");
    EXPECT_NE(MessageOf([&] { t.Post(); }), "no error");
    // The refused record is still pending after the failed Post, and Cancel drops it.
    t.Cancel();
}

// The two sets of definitions share no field or index name, so whatever ends up in the table tells
// which set was used.
TEST_F(TableDdlTest, AdvancedDefinitionsWinOverFrameworkOnes) {
    TVRDTable& t = MakeTable("ROOMS");
    t.FieldDefs().Add("OLD", rtl::ftInteger);
    t.IndexDefs().Add("OLDPK", "OLD", data::ixPrimary);
    test::AddAdvField(t, "ROOM", DataType::Integer);
    test::AddAdvField(t, "NAME", DataType::String, 10);
    TVRDAdvIndexDef& pk = *t.AdvIndexDefs().Add();
    pk.Name = "PK";
    pk.Fields = "ROOM";
    pk.Options = data::ixPrimary | data::ixUnique;
    t.CreateTable();

    // A second component without definitions of its own opens the table, so what it shows comes
    // from the stored structure and not from the lists in t.
    TVRDTable& r = MakeTable("ROOMS");
    r.Open();
    // An assertion that stops the test, because the next lines reach for fields 0 and 1.
    ASSERT_EQ(r.FieldCount(), 2);
    EXPECT_EQ(r.Fields(0).FieldName(), "ROOM");
    EXPECT_EQ(r.Fields(1).FieldName(), "NAME");
    EXPECT_EQ(r.Fields(1).Size(), 10);
    const TVRDIndexDefs& indexes = r.Cursor()->GetIndexDefs();
    EXPECT_NE(indexes.FindIndexDef("PK"), nullptr);
    EXPECT_EQ(indexes.FindIndexDef("OLDPK"), nullptr);
    // The framework definitions now follow the advanced ones.
    EXPECT_EQ(t.FieldDefs().Count(), 2);
    EXPECT_EQ(t.IndexDefs().Count(), 1);
}

TEST_F(TableDdlTest, DefinitionsAreNormalisedBeforeTheyAreStored) {
    TVRDTable& t = MakeTable("T");
    TVRDAdvFieldDef& id = test::AddAdvField(t, "ID", DataType::Integer, 12);  // a size that means nothing
    // Limits and default are given as texts on an Integer field. The stored default has to come
    // back as the integer 7, not as the text.
    id.DefaultValue->SetAsString("7");
    id.MinValue->SetAsString("");
    id.MaxValue->SetAsString("99");
    TVRDAdvFieldDef& note = test::AddAdvField(t, "NOTE", DataType::String, 30);
    note.DefaultValue->SetAsString("");
    note.MinValue->SetAsString("");
    test::AddAdvField(t, "CODE", DataType::Guid);
    test::AddAdvField(t, "TAG", DataType::String, 30);
    // The sizes are texts, one per index. BYNOTE's 8 on a String is kept; the 5 on an Integer, the
    // 0 on a String and the 4 on a Guid are all replaced by 20.
    for (const auto& [name, fields, sizes] : {std::tuple{"BYID", "ID", "5"}, std::tuple{"BYNOTE", "NOTE", "8"},
                                              std::tuple{"BYTAG", "TAG", "0"}, std::tuple{"BYCODE", "CODE", "4"}}) {
        TVRDAdvIndexDef& index = *t.AdvIndexDefs().Add();
        index.Name = name;
        index.Fields = fields;
        index.MaxIndexedSizes = sizes;
    }
    t.CreateTable();

    TVRDTable& r = MakeTable("T");
    r.Open();
    // These are the definitions the cursor has for the opened table. The ones in t are not looked
    // at.
    const TVRDFieldDefs& fields = r.Cursor()->FieldDefs;
    EXPECT_EQ(fields.FindFieldDef("ID")->Size, 0);
    EXPECT_EQ(fields.FindFieldDef("ID")->DefaultValue->BaseType(), BaseType::Integer);
    EXPECT_EQ(fields.FindFieldDef("ID")->DefaultValue->GetAsInteger(), 7);
    EXPECT_TRUE(fields.FindFieldDef("NOTE")->DefaultValue->IsNull()) << "empty text is no default";
    // 38 is the length of a GUID text with its braces: 32 hex digits, 4 hyphens and 2 braces. CODE
    // was defined without a size.
    EXPECT_EQ(fields.FindFieldDef("CODE")->Size, 38);
    // One CHECK: the maximum of ID; NOTE's empty minimum is none.
    int checks = 0;
    for (int32_t i = 0; i < r.Cursor()->ConstraintDefs.GetCount(); ++i) {
        // The list can hold other kinds of constraint, and the cast below is valid only once Kind
        // has been checked, so the others are skipped first.
        const TVRDConstraintDef& c = *r.Cursor()->ConstraintDefs.GetConstraintDef(i);
        if (c.Kind != ckCheck) continue;
        ++checks;
        const auto& check = static_cast<const TVRDConstraintDefCheck&>(c);
        EXPECT_TRUE(check.MinValue->IsNull());
        EXPECT_EQ(check.MaxValue->GetAsInteger(), 99);
    }
    EXPECT_EQ(checks, 1);
    // Only texts keep a length of their own, and only a positive one.
    const TVRDIndexDefs& indexes = r.Cursor()->GetIndexDefs();
    EXPECT_EQ(indexes.FindIndexDef("BYID")->GetColumn(0)->MaxIndexedSize, 20);
    EXPECT_EQ(indexes.FindIndexDef("BYNOTE")->GetColumn(0)->MaxIndexedSize, 8);
    EXPECT_EQ(indexes.FindIndexDef("BYTAG")->GetColumn(0)->MaxIndexedSize, 20);
    EXPECT_EQ(indexes.FindIndexDef("BYCODE")->GetColumn(0)->MaxIndexedSize, 20);
    // A new record takes ID's default.
    r.Append();
    // The default is in the field right after Append, before any Post. The Cancel that follows
    // leaves the table empty.
    EXPECT_EQ(r.FieldByName("ID").AsInteger(), 7);
    r.Cancel();
}

TEST_F(TableDdlTest, AGuidFieldOfTheFrameworkGetsRoomForItsText) {
    TVRDTable& t = MakeTable("T");
    t.FieldDefs().Add("ID", rtl::ftInteger);
    t.FieldDefs().Add("CODE", rtl::ftGuid, 0);
    t.CreateTable();
    // The size is corrected in the component's own definitions too: 0 was asked for, 38 is there
    // after CreateTable.
    EXPECT_EQ(t.FieldDefs()[1].Size, 38);
    TVRDTable& r = MakeTable("T");
    r.Open();
    r.Append();
    // This text is exactly 38 characters long, so a field any narrower could not return it whole.
    r.FieldByName("CODE").SetAsString("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    r.Post();
    EXPECT_EQ(r.FieldByName("CODE").AsString(), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
}

TEST_F(TableDdlTest, InvalidDefinitionsAreRefusedBeforeAnythingIsMade) {
    // A case fills the definitions of a fresh table named BAD and gives the native error code and
    // a piece of the message that CreateTable must raise.
    struct Case {
        const char* what;
        std::function<void(TVRDTable&)> define;
        int32_t code;
        const char* inMessage;
    };
    const Case cases[] = {
        {"string of size 0", [](TVRDTable& t) { test::AddAdvField(t, "NAME", DataType::String, 0); }, 30453,
         "Cannot create table 'BAD' with field: NAME STRING(0)"},
        {"framework string of size 0", [](TVRDTable& t) { t.FieldDefs().Add("NAME", rtl::ftString, 0); }, 30453,
         "NAME STRING(0)"},
        {"bytes of negative size", [](TVRDTable& t) { test::AddAdvField(t, "RAW", DataType::VarBytes, -1); }, 30453,
         "RAW VARBYTES(-1)"},
        {"compressed BLOB without mode",
         [](TVRDTable& t) { test::AddAdvField(t, "PHOTO", DataType::Blob).BlobCompressionAlgorithm = 1; }, 20257,
         "Invalid BlobCompressionMode (must be in 1..9 range) for blob field 'PHOTO'. Cannot create table 'BAD'"},
        {"compressed memo of mode 10",
         [](TVRDTable& t) {
             // Mode 10 is the first value above the allowed 1 to 9. The case before covers the
             // other side by choosing an algorithm and leaving the mode as it was.
             TVRDAdvFieldDef& notes = test::AddAdvField(t, "NOTES", DataType::Memo);
             notes.BlobCompressionAlgorithm = 2;
             notes.BlobCompressionMode = 10;
         },
         20257, "blob field 'NOTES'"},
        {"unnamed second field",
         [](TVRDTable& t) {
             test::AddAdvField(t, "ID", DataType::Integer);
             // The nameless field is the second one, yet the message says FieldNo=1, because the
             // count there starts at 0.
             test::AddAdvField(t, "", DataType::Integer);
         },
         30499, "Missing field name. FieldNo=1, table 'BAD'"},
        {"index over an unknown field",
         [](TVRDTable& t) {
             test::AddAdvField(t, "ID", DataType::Integer);
             // The field itself is valid, so the unknown column in the index is the only reason
             // for the refusal.
             TVRDAdvIndexDef& index = *t.AdvIndexDefs().Add();
             index.Name = "X";
             index.Fields = "NOPE";
         },
         20050, "NOPE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVRDTable& t = MakeTable("BAD");
        c.define(t);
        std::string message;
        // One run yields both the code and the message; calling CreateTable twice would test a
        // component that had already failed once.
        EXPECT_EQ(NativeErrorOf([&] { t.CreateTable(); }, &message), c.code);
        EXPECT_NE(message.find(c.inMessage), std::string::npos) << message;
        // A refusal must come before anything is stored, so the name is still free and the
        // component has let go of the database.
        EXPECT_FALSE(Exists("BAD"));
        EXPECT_EQ(t.DatabaseFlags(), 0);
        // Every case has a component of its own, so definitions do not pile up from one case to
        // the next. The reference is dead after this line.
        delete &t;
    }
}

TEST_F(TableDdlTest, CreateTableNeedsAClosedTableWithAName) {
    // A name made only of blanks counts as missing. The field definition is valid, so the name is
    // the only obstacle.
    TVRDTable& blank = MakeTable("  ");
    blank.FieldDefs().Add("ID", rtl::ftInteger);
    EXPECT_EQ(MessageOf([&] { blank.CreateTable(); }), "Missing TableName property");
    EXPECT_EQ(blank.DatabaseFlags(), 0);
    TVRDTable& t = CreateGuests();
    t.Open();
    EXPECT_EQ(MessageOf([&] { t.CreateTable(); }), "Cannot perform this operation on an open dataset");
    EXPECT_EQ(MessageOf([&] { t.EmptyTable(); }), "Cannot perform this operation on an open dataset");
    EXPECT_EQ(MessageOf([&] { t.RenameTable("OTHER"); }), "Cannot perform this operation on an open dataset");
    // The three refusals must not close the dataset as a side effect.
    EXPECT_TRUE(t.Active());
}

TEST_F(TableDdlTest, CreateTableReplacesATableOfTheSameName) {
    TVRDTable& t = CreateGuests();
    t.Open();
    AddGuest(t, 1, "Ana");
    // Closed first, so that this dataset does not hold GUESTS while the other component replaces
    // it.
    t.Close();
    TVRDTable& again = MakeTable("GUESTS");
    again.FieldDefs().Add("ROOM", rtl::ftInteger);
    again.CreateTable();
    again.Open();
    // The new table has one field instead of two and no record, so nothing of the old GUESTS was
    // carried over.
    EXPECT_EQ(again.RecordCount(), 0);
    EXPECT_EQ(again.FieldCount(), 1);
}

TEST_F(TableDdlTest, DeleteTableClosesTheTableAndDeletesIt) {
    TVRDTable& t = CreateGuests();
    t.Open();
    AddGuest(t, 1, "Ana");
    // Called on an open dataset on purpose: DeleteTable closes it by itself, where CreateTable,
    // EmptyTable and RenameTable refuse.
    t.DeleteTable();
    EXPECT_FALSE(t.Active());
    EXPECT_FALSE(Exists("GUESTS"));
    EXPECT_EQ(t.DatabaseFlags(), 0);
    EXPECT_EQ(NativeErrorOf([&] { t.DeleteTable(); }), 20132) << "gone already";
    EXPECT_EQ(t.DatabaseFlags(), 0);
}

// The component that deletes is closed here, so the hold that causes the refusal is the reader's.
// The reader must come out of it still open.
TEST_F(TableDdlTest, DeleteTableLeavesATableAnotherDataSetHasOpen) {
    TVRDTable& t = CreateGuests();
    TVRDTable& reader = MakeTable("GUESTS");
    reader.Open();
    EXPECT_EQ(NativeErrorOf([&] { t.DeleteTable(); }), 20017);
    EXPECT_TRUE(Exists("GUESTS"));
    EXPECT_TRUE(reader.Active());
}

// ID is never set by the test. Ana and Bruno use up two numbers, so without the restart Carla
// would get 3 instead of 1.
TEST_F(TableDdlTest, EmptyTableDeletesEveryRecordAndRestartsAutoincrement) {
    TVRDTable& t = MakeTable("BOOKINGS");
    t.FieldDefs().Add("ID", rtl::ftAutoInc);
    t.FieldDefs().Add("NAME", rtl::ftString, 20);
    t.CreateTable();
    t.Open();
    for (const char* name : {"Ana", "Bruno"}) {
        t.Append();
        t.FieldByName("NAME").SetAsString(name);
        t.Post();
    }
    // EmptyTable refuses an open dataset, so it has to be closed before the call.
    t.Close();
    t.EmptyTable();
    EXPECT_EQ(t.DatabaseFlags(), 0);
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0);
    t.Append();
    t.FieldByName("NAME").SetAsString("Carla");
    t.Post();
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), 1);
}

TEST_F(TableDdlTest, RenameTableKeepsTheDataUnderTheNewName) {
    TVRDTable& t = CreateGuests();
    t.Open();
    AddGuest(t, 1, "Ana");
    t.Close();
    t.RenameTable("HOSPEDES");
    // A successful rename also changes the component's own TableName, which is why the Open below
    // finds the table without being told the new name.
    EXPECT_EQ(t.TableName(), "HOSPEDES");
    EXPECT_FALSE(Exists("GUESTS"));
    t.Open();
    EXPECT_EQ(Names(t), "Ana;");
    t.Close();
    // A name taken already is refused and changes nothing.
    CreateGuests("OTHER");
    EXPECT_EQ(NativeErrorOf([&] { t.RenameTable("OTHER"); }), 30451);
    // After a refused rename the component must keep the old name, or its next Open would go to
    // the other table.
    EXPECT_EQ(t.TableName(), "HOSPEDES");
    EXPECT_TRUE(Exists("HOSPEDES"));
    EXPECT_EQ(t.DatabaseFlags(), 0);
}

TEST_F(TableDdlTest, RenameFieldRenamesTheIndexColumnsToo) {
    TVRDTable& t = CreateGuests();
    t.Open();
    AddGuest(t, 1, "Bruno");
    AddGuest(t, 2, "Ana");
    t.Close();
    // The table is closed here and the rename must leave it closed, with Exclusive as it was. The
    // same two checks follow the failed rename at the end.
    t.RenameField("NAME", "GUEST");
    EXPECT_FALSE(t.Active());
    EXPECT_FALSE(t.Exclusive()) << "restored";
    t.Open();
    EXPECT_EQ(t.FindField("NAME"), nullptr);
    // The index is chosen by its column, so this works only if BYNAME's column was renamed along
    // with the field. Ana was entered second; finding her first shows that the index orders the
    // records.
    t.SetIndexFieldNames("GUEST");
    t.First();
    EXPECT_EQ(t.FieldByName("GUEST").AsString(), "Ana");
    t.Close();
    EXPECT_NE(NativeErrorOf([&] { t.RenameField("NOPE", "X"); }), 0);
    EXPECT_FALSE(t.Active());
    EXPECT_FALSE(t.Exclusive());
}

// The records are there before the indexes and were entered as Bruno, Ana, Carla, which is neither
// ascending nor descending. Each new index has to be built from existing records to give the
// expected order.
TEST_F(TableDdlTest, AddIndexOnAClosedAndOnAnOpenTable) {
    TVRDTable& t = CreateGuests();
    t.Open();
    AddGuest(t, 1, "Bruno");
    AddGuest(t, 2, "Ana");
    AddGuest(t, 3, "Carla");
    t.Close();
    // Closed: a temporary cursor builds it from every record.
    t.AddIndex("BYNAMEDESC", "NAME", data::ixDescending);
    EXPECT_EQ(t.DatabaseFlags(), 0);
    t.Open();
    EXPECT_EQ(Names(t, "BYNAMEDESC"), "Carla;Bruno;Ana;");
    // Open: the dataset's own cursor, the dataset stays open.
    t.AddIndex("BYNAMECI", "NAME", 0, "", "NAME");
    // Stops the test if the dataset was closed, since the lines below use its cursor.
    ASSERT_TRUE(t.Active());
    EXPECT_EQ(Names(t, "BYNAMECI"), "Ana;Bruno;Carla;");
    EXPECT_TRUE(t.Cursor()->GetIndexDefs().FindIndexDef("BYNAMECI")->GetColumn(0)->CaseInsensitive);
    // The column lists choose per column; options only when the list is empty.
    t.AddIndex("MIXED", "NAME;ID", data::ixDescending, "ID");
    const TVRDIndexDef& mixed = *t.Cursor()->GetIndexDefs().FindIndexDef("MIXED");
    // ixDescending alone would turn both columns round. Because the descending list names ID, the
    // list decides: NAME stays ascending and ID is descending.
    EXPECT_FALSE(mixed.GetColumn(0)->Descending);
    EXPECT_TRUE(mixed.GetColumn(1)->Descending);
    EXPECT_EQ(mixed.GetColumn(0)->MaxIndexedSize, 20);
    // Names left BYNAMECI selected, so the dataset goes back to storage order before the
    // definitions are read again.
    t.SetIndexName("");
    t.IndexDefs().Update();
    EXPECT_GE(t.IndexDefs().IndexOf("MIXED"), 0) << "the index definitions were read again";
}

// Each call breaks one condition: no index name, no column, an unknown column, a name already
// taken. The code tells which one was met, and the table ends up closed and released.
TEST_F(TableDdlTest, AddIndexRefusals) {
    TVRDTable& t = CreateGuests();
    EXPECT_EQ(NativeErrorOf([&] { t.AddIndex("", "NAME", 0); }), 20046);
    EXPECT_EQ(NativeErrorOf([&] { t.AddIndex("X", "", 0); }), 20047);
    EXPECT_EQ(NativeErrorOf([&] { t.AddIndex("X", "NOPE", 0); }), 20050);
    EXPECT_EQ(NativeErrorOf([&] { t.AddIndex("PK", "NAME", 0); }), 20022);
    EXPECT_EQ(t.DatabaseFlags(), 0);
    EXPECT_FALSE(t.Active());
}

TEST_F(TableDdlTest, DeleteIndexOnAClosedAndOnAnOpenTable) {
    TVRDTable& t = CreateGuests();
    t.DeleteIndex("BYNAME");
    EXPECT_EQ(t.DatabaseFlags(), 0);
    // Reads the definitions from the table again, so that the -1 speaks for the stored structure
    // and not for a list kept in the component.
    t.IndexDefs().Update();
    EXPECT_EQ(t.IndexDefs().IndexOf("BYNAME"), -1);
    t.Open();
    t.DeleteIndex("PK");
    EXPECT_TRUE(t.Active());
    // BYNAME went while the table was closed and PK, though primary, while it was open, so no
    // index is left. A second attempt on PK is refused because the name no longer exists.
    EXPECT_EQ(t.Cursor()->GetIndexDefs().GetCount(), 0);
    EXPECT_EQ(NativeErrorOf([&] { t.DeleteIndex("PK"); }), 20021);
}

TEST_F(TableDdlTest, StructureChangesAreRefusedInATransaction) {
    // The operation name serves twice: it labels the trace and it must appear, spelled the same,
    // in the error message.
    struct Case {
        const char* operation;
        int32_t code;
        std::function<void(TVRDTable&)> run;
    };
    const Case cases[] = {
        {"CreateTable", 20182,
         [](TVRDTable& t) {
             // It would replace GUESTS.
             t.AdvFieldDefs().Clear();
             t.AdvIndexDefs().Clear();
             t.IndexDefs().Clear();
             t.FieldDefs().Clear();
             // Advanced definitions would win over this one, so all the lists are emptied first.
             // Had the call gone through, GUESTS would be left with the single field ROOM.
             t.FieldDefs().Add("ROOM", rtl::ftInteger);
             t.CreateTable();
         }},
        {"DeleteTable", 20183, [](TVRDTable& t) { t.DeleteTable(); }},
        {"RenameTable", 20181, [](TVRDTable& t) { t.RenameTable("OTHER"); }},
        {"RenameField", 20179, [](TVRDTable& t) { t.RenameField("NAME", "GUEST"); }},
        {"AddIndex", 20175, [](TVRDTable& t) { t.AddIndex("X", "NAME", 0); }},
        {"DeleteIndex", 20177, [](TVRDTable& t) { t.DeleteIndex("BYNAME"); }},
    };
    // One component serves all the cases, so each refusal must leave it closed, not exclusive and
    // released, or the next case would start from a different state.
    TVRDTable& t = CreateGuests();
    t.Open();
    AddGuest(t, 1, "Ana");
    t.Close();
    memory_->StartTransaction();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        std::string message;
        EXPECT_EQ(NativeErrorOf([&] { c.run(t); }, &message), c.code);
        EXPECT_NE(message.find("Cannot perform '" + std::string(c.operation) +
                               "' operation on a database in transaction"),
                  std::string::npos)
            << message;
        EXPECT_FALSE(t.Active());
        EXPECT_FALSE(t.Exclusive());
        EXPECT_EQ(t.DatabaseFlags(), 0);
    }
    memory_->Rollback();
    // Nothing changed.
    EXPECT_EQ(t.TableName(), "GUESTS");
    EXPECT_FALSE(Exists("OTHER"));
    t.Open();
    // Stops the test if the field is gone, because Names looks it up by this name.
    ASSERT_NE(t.FindField("NAME"), nullptr);
    EXPECT_EQ(Names(t), "Ana;");
    const TVRDIndexDefs& indexes = t.Cursor()->GetIndexDefs();
    EXPECT_NE(indexes.FindIndexDef("BYNAME"), nullptr);
    EXPECT_EQ(indexes.FindIndexDef("X"), nullptr);
}

// Unlike the structure changes above, removing the records is allowed in a transaction. The count
// is taken after the commit, through a fresh Open.
TEST_F(TableDdlTest, EmptyTableWorksInATransaction) {
    TVRDTable& t = CreateGuests();
    t.Open();
    AddGuest(t, 1, "Ana");
    t.Close();
    memory_->StartTransaction();
    EXPECT_NO_THROW(t.EmptyTable());
    memory_->Commit();
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0);
}

}  // namespace
}  // namespace vrd
