// Whole-table work of TVRDTable: CopyTable into the same file, another
// file (encrypted or not) and the in-memory storage, its refusals and log
// lines, a repair copy that goes on past records it cannot post, the wait
// window; ImportTable from any dataset; RestructureTable keeping values by
// field identity, stopped, and refused in a transaction.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/expr/expression.h"
#include "engine/core/values/variant.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/engine_dialogs.h"
#include "engine/sql/session/session_list.h"
#include "platform/data/component.h"
#include "tests/engine/sql/dataset/memory_tables.h"
#include "tests/engine/sql/dataset/table_helpers.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/platform/data/fake_dataset.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using test::NativeErrorOf;

// The wait window's calls, one text each.
class RecordingDialogs : public TVRDEngineDialogs {
public:
    // Kept in call order, so a test can compare the whole sequence with one expected list, or
    // clear it between two copies.
    std::vector<std::string> Calls;
    int AbortAt = -1;  // the progress call (counted from 0) that answers stop
    // Runs on over the life of the object: clearing Calls does not reset it, so AbortAt has to be
    // set relative to the current value.
    int ProgressCalls = 0;
    void WaitStart(std::string_view message) override { Calls.push_back("start " + std::string(message)); }
    bool WaitProgress(int32_t percent) override {
        Calls.push_back("progress " + std::to_string(percent));
        // The count is compared before it is raised, so AbortAt 0 stops at the first call. The
        // default of -1 matches no call, since counting starts at 0.
        return ProgressCalls++ != AbortAt;
    }
    void WaitFinish() override { Calls.push_back("finish"); }
    void ProcessPendingEvents() override { Calls.push_back("events"); }
};

// Source tables live either in the in-memory storage or in files under dir_. The helpers leave
// databases open and tables closed, and the tests rely on both.
class TableTransferTest : public test::MemoryTablesTest {
protected:
    // A new database file, open under its component name.
    TVRDDatabase& MakeFile(const std::string& name, const std::string& password = "", uint8_t cipher = 0) {
        auto* db = data::MakeComponent<TVRDDatabase>(form_.get());
        db->SetDatabaseName(name);
        // The file carries the component's name, so a test can reach the same database by
        // component name or, as CopyTable's target, by path.
        db->SetDatabaseFileName(dir_.File(name + ".vrd"));
        // Password and cipher are set before CreateDatabase so that the new file is made with
        // them; Open then goes through the same component and needs no further setup.
        db->Password = password;
        db->CipherId = cipher;
        db->CreateDatabase();
        db->Open();
        return *db;
    }
    static TVRDAdvIndexDef& AddIndex(TVRDTable& t, const std::string& name, const std::string& fields,
                                     uint8_t options) {
        TVRDAdvIndexDef& def = *t.AdvIndexDefs().Add();
        def.Name = name;
        def.Fields = fields;
        def.Options = options;
        return def;
    }

    // GUESTS: ID Integer (primary index PK), NAME String 20 not null,
    // ROOM Integer default 1, NOTE String 10; guests 1..count.
    TVRDTable& CreateGuests(const std::string& databaseName = "MEMORY", int32_t count = 0,
                            const std::string& name = "GUESTS") {
        TVRDTable& t = MakeTable(name, databaseName);
        test::AddAdvField(t, "ID", DataType::Integer);
        test::AddAdvField(t, "NAME", DataType::String, 20).Required = true;
        test::AddAdvField(t, "ROOM", DataType::Integer).DefaultValue->SetAsString("1");
        test::AddAdvField(t, "NOTE", DataType::String, 10);
        AddIndex(t, "PK", "ID", data::ixPrimary | data::ixUnique);
        t.CreateTable();
        t.Open();
        // With count 0 the loop does not run and the table exists without rows. IDs run without
        // gaps from 1, which the expected row texts depend on.
        for (int32_t id = 1; id <= count; ++id) {
            t.Append();
            t.FieldByName("ID").SetAsInteger(id);
            t.FieldByName("NAME").SetAsString("Hospede " + std::to_string(id));
            // Rooms start at 101, so a stored value cannot be mistaken for the column's default of
            // 1.
            t.FieldByName("ROOM").SetAsInteger(100 + id);
            // Guests with an odd ID keep a null NOTE, so every copy of two or more rows has to
            // carry both nulls and values.
            if (id % 2 == 0) t.FieldByName("NOTE").SetAsString("par");
            t.Post();
        }
        // Handed back closed: several tests check afterwards that the operation left the table
        // closed.
        t.Close();
        return t;
    }

    // A null is written as a dash, which keeps a missing default or limit apart from an empty
    // string.
    static std::string Value(const TVRDVariant& v) { return v.IsNull() ? "-" : v.GetAsString(); }
    // The stored definitions of a table, one line per field and index.
    static std::vector<std::string> Definitions(TVRDTable& t) {
        // The open state is remembered and put back at the end, because callers pass both closed
        // tables and open ones whose record position still matters.
        const bool wasOpen = t.Active();
        if (!wasOpen) t.Open();
        // Clearing the updated mark makes Update read the index definitions again; otherwise a
        // list loaded before the last change could be compared.
        t.IndexDefs().SetUpdated(false);
        t.IndexDefs().Update();
        std::vector<std::string> lines;
        const TVRDAdvFieldDefs& fields = t.AdvFieldDefs();
        for (int32_t i = 0; i < fields.Count(); ++i) {
            const TVRDAdvFieldDef& f = *fields.Items(i);
            // Every property goes into the text, so comparing two vectors compares whole
            // definitions and a mismatch names the field. NAME of GUESTS, for example, gives its
            // type number, 20, required, and dashes for default, min and max.
            lines.push_back(f.Name + " " + std::to_string(int(f.DataType)) + " " + std::to_string(f.Size) +
                            (f.Required ? " required" : "") + " default " + Value(*f.DefaultValue) + " min " +
                            Value(*f.MinValue) + " max " + Value(*f.MaxValue) + " autoinc " +
                            std::to_string(f.AutoincIncrement) + "/" + std::to_string(f.AutoincInitialValue) +
                            " blob " + std::to_string(f.BlobCompressionAlgorithm) + "/" +
                            std::to_string(f.BlobCompressionMode) + "/" + std::to_string(f.BlobBlockSize));
        }
        const TVRDAdvIndexDefs& indexes = t.AdvIndexDefs();
        for (int32_t i = 0; i < indexes.Count(); ++i) {
            const TVRDAdvIndexDef& x = *indexes.Items(i);
            // Temporary indexes are left out, since the comparison is about what is stored with
            // the table.
            if (x.Temporary) continue;
            lines.push_back("index " + x.Name + " " + x.Fields + " desc " + x.DescFields + " nocase " +
                            x.CaseInsFields + " options " + std::to_string(x.Options) + " sizes " + x.MaxIndexedSizes);
        }
        if (!wasOpen) t.Close();
        return lines;
    }
    bool Exists(TVRDDatabase& db, const std::string& table) { return db.TableExists(table); }
    std::vector<std::string> TableNames(TVRDDatabase& db) {
        std::vector<std::string> names;
        db.GetTableNames(names);
        return names;
    }

    test::TempDir dir_;
};

// ---------------------------------------------------------------- copy

TEST_F(TableTransferTest, AnEmptyTableCopiesItsDefinitionsAndNoRows) {
    TVRDTable& source = CreateGuests();
    std::string log;
    bool goOn = true;
    // The flags left out take their defaults; with no target given, the copy goes into the
    // source's own database, here the in-memory storage.
    EXPECT_TRUE(source.CopyTable("EMPTY", log, goOn));
    EXPECT_EQ(log, "");
    EXPECT_FALSE(source.Active()) << "a closed table stays closed";
    TVRDTable& copy = MakeTable("EMPTY");
    EXPECT_EQ(Definitions(copy), Definitions(source));
    EXPECT_TRUE(test::RowTexts(copy).empty());
    // The copy must not leave a flag set on the source component, or later operations on it would
    // run under that state.
    EXPECT_EQ(source.DatabaseFlags(), 0);
}

// Every data type but the auto-increment variants (one auto-increment field
// per table), with defaults, limits, compressed BLOBs and four kinds of index.
TEST_F(TableTransferTest, EveryTypeIndexesConstraintsAndCompressedBlobsCopyIntoAnotherFile) {
    TVRDDatabase& hotel = MakeFile("HOTEL", "senha", 2);
    TVRDTable& source = MakeTable("ALLTYPES", "HOTEL");
    test::AddAdvField(source, "ID", DataType::AutoInc);
    test::AddAdvField(source, "C", DataType::Char, 5);
    test::AddAdvField(source, "S", DataType::String, 20).Required = true;
    test::AddAdvField(source, "WC", DataType::WideChar, 4);
    test::AddAdvField(source, "WS", DataType::WideString, 12);
    test::AddAdvField(source, "SI", DataType::ShortInt);
    test::AddAdvField(source, "SM", DataType::SmallInt);
    TVRDAdvFieldDef& limited = test::AddAdvField(source, "I", DataType::Integer);
    limited.MinValue->SetAsString("0");
    limited.MaxValue->SetAsString("1000");
    test::AddAdvField(source, "L", DataType::LargeInt);
    test::AddAdvField(source, "B", DataType::Byte);
    test::AddAdvField(source, "W", DataType::Word).DefaultValue->SetAsString("7");
    test::AddAdvField(source, "CA", DataType::Cardinal);
    test::AddAdvField(source, "F", DataType::Single);
    test::AddAdvField(source, "FL", DataType::Float);
    test::AddAdvField(source, "E", DataType::Extended);
    test::AddAdvField(source, "LG", DataType::Logical);
    test::AddAdvField(source, "CU", DataType::Currency);
    test::AddAdvField(source, "D", DataType::Date);
    test::AddAdvField(source, "T", DataType::Time);
    test::AddAdvField(source, "DT", DataType::DateTime);
    test::AddAdvField(source, "TS", DataType::TimeStamp);
    test::AddAdvField(source, "BY", DataType::Bytes, 4);
    test::AddAdvField(source, "VB", DataType::VarBytes, 8);
    const std::vector<std::pair<std::string, DataType>> blobs = {{"BL", DataType::Blob},
                                                                 {"GR", DataType::Graphic},
                                                                 {"ME", DataType::Memo},
                                                                 {"FM", DataType::FormattedMemo},
                                                                 {"WM", DataType::WideMemo}};
    for (size_t i = 0; i < blobs.size(); ++i) {
        TVRDAdvFieldDef& blob = test::AddAdvField(source, blobs[i].first, blobs[i].second);
        // The five BLOB columns get algorithms 1, 2, 3, 1, 2 and modes 1 to 5, so a copy that
        // mixed up the settings of two columns would show in Definitions.
        blob.BlobCompressionAlgorithm = uint8_t(i % 3 + 1);
        blob.BlobCompressionMode = uint8_t(i + 1);
        blob.BlobBlockSize = 1024;
    }
    test::AddAdvField(source, "G", DataType::Guid);
    AddIndex(source, "PK", "ID", data::ixPrimary | data::ixUnique);
    AddIndex(source, "UI", "I", data::ixUnique);
    AddIndex(source, "BYS", "S;L", 0).DescFields = "L";
    AddIndex(source, "BYWS", "WS", data::ixCaseInsensitive).CaseInsFields = "WS";
    source.CreateTable();

    source.Open();
    for (int r = 1; r <= 6; ++r) {
        source.Append();
        // Looks the field up by name and hands it to the given assignment, so each value below
        // fits on one line whatever setter its type needs.
        const auto set = [&](const char* name, auto&& assign) { assign(source.FieldByName(name)); };
        set("S", [&](data::TField& f) { f.SetAsString("Texto " + std::to_string(r)); });
        set("I", [&](data::TField& f) { f.SetAsInteger(r * 10); });
        // Several values need the full unsigned range: W goes up to 60006, above a signed 16-bit
        // maximum, and CA starts at 4000000001, above a signed 32-bit one. A copy through a
        // narrower signed type would change them.
        if (r != 3) {  // record 3 keeps the rest null (W its default)
            // Byte arrays with bytes a length could be taken for; VB takes
            // its full 8 bytes in every other record.
            set("BY", [&](data::TField& f) { f.SetValue(rtl::TVariant::Bytes({0xff, uint8_t(r), 0x00, 0xfe})); });
            // Record 1 gets 1 byte, record 5 gets 5, and records 2, 4 and 6 get 8. The fill byte
            // is 0xf0 plus the record number, so record 2 holds 0xf2.
            std::vector<uint8_t> bytes(r % 2 == 0 ? 8 : r, uint8_t(0xf0 + r));
            // Replaces only the first byte, so record 2 ends as 0xff followed by seven times 0xf2,
            // the value checked further down.
            bytes.front() = 0xff;
            set("VB", [&](data::TField& f) { f.SetValue(rtl::TVariant::Bytes(bytes)); });
            set("C", [&](data::TField& f) { f.SetAsString("ab" + std::to_string(r)); });
            set("WC", [&](data::TField& f) { f.SetAsWideString(u"\u00e7\u00e3"); });
            set("WS", [&](data::TField& f) { f.SetAsWideString(u"A\u00e7\u00e3o " + std::u16string(1, u'0' + r)); });
            set("SI", [&](data::TField& f) { f.SetAsInteger(-r); });
            set("SM", [&](data::TField& f) { f.SetAsInteger(r * 100); });
            set("L", [&](data::TField& f) { f.SetAsLargeInt(1000000000000LL + r); });
            set("B", [&](data::TField& f) { f.SetAsInteger(r); });
            set("W", [&](data::TField& f) { f.SetAsInteger(60000 + r); });
            set("CA", [&](data::TField& f) { f.SetAsLargeInt(4000000000LL + r); });
            set("F", [&](data::TField& f) { f.SetAsFloat(1.5 * r); });
            set("FL", [&](data::TField& f) { f.SetAsFloat(r / 3.0); });
            set("E", [&](data::TField& f) { f.SetAsFloat(r / 7.0); });
            set("LG", [&](data::TField& f) { f.SetAsBoolean(r % 2 == 0); });
            set("CU", [&](data::TField& f) { f.SetAsCurrency(12.34 * r); });
            set("D", [&](data::TField& f) { f.SetAsDateTime(46000 + r); });
            set("T", [&](data::TField& f) { f.SetAsDateTime(0.5 + r / 100.0); });
            set("DT", [&](data::TField& f) { f.SetAsDateTime(46000.25 + r); });
            set("TS", [&](data::TField& f) { f.SetAsDateTime(46000.75 + r); });
            // From 2100 characters in record 1 to 2600 in record 6, each longer than the 1024 set
            // as block size. The column name is appended below, so no two of these BLOB columns
            // hold the same text in one record.
            const std::string text(2000 + 100 * r, char('a' + r));
            for (const char* blob : {"BL", "GR", "ME", "FM"})
                set(blob, [&](data::TField& f) { f.SetAsString(text + blob); });
            set("WM", [&](data::TField& f) { f.SetAsWideString(std::u16string(700, u'\u00e9')); });
            set("G", [&](data::TField& f) { f.SetAsString("{0F8FAD5B-D9CB-469F-A165-7086772895" + std::to_string(10 + r) + "}"); });
        }
        source.Post();
    }
    // The table is placed on its third record before its rows are listed; the check for six rows
    // shows that RowTexts does not depend on the current position.
    source.First();
    source.MoveBy(2);
    const std::vector<std::string> rows = test::RowTexts(source);
    ASSERT_EQ(rows.size(), 6u);
    source.First();
    source.MoveBy(1);
    ASSERT_EQ(source.FieldByName("VB").AsString(), std::string(1, '\xff') + std::string(7, '\xf2'))
        << "a full VARBYTES value reads back whole";

    struct Case {
        std::string name, password;
        uint8_t cipher;
    };
    for (const Case& c : {Case{"PLAIN", "", 0}, Case{"SECRET", "outra senha", 5}}) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.File(c.name + ".vrd");
        TVRDDatabase& target = MakeFile(c.name, c.password, c.cipher);
        // Closed so that CopyTable has to open the file itself, from the path and password it is
        // given.
        target.Close();
        // Counted before the copy: opening a file by path may need a database component of its
        // own, and the count afterwards shows that none stays in the session.
        const int32_t components = DefaultSession()->DatabaseCount();
        // Puts the source on its fourth record. The copy has to read all six rows and then return
        // here, which the check for Texto 4 proves.
        source.First();
        source.MoveBy(3);
        std::string log;
        bool goOn = true;
        EXPECT_TRUE(source.CopyTable("COPIED", log, goOn, file, c.password));
        EXPECT_EQ(log, "");
        EXPECT_TRUE(source.Active()) << "an open table stays open";
        EXPECT_EQ(source.FieldByName("S").AsString(), "Texto 4") << "at the same record";
        EXPECT_EQ(DefaultSession()->DatabaseCount(), components) << "no component left behind";

        // Opened again through the original component, so the copy is read back from the file with
        // that component's own password and cipher.
        target.Open();
        TVRDTable& copy = MakeTable("COPIED", c.name);
        EXPECT_EQ(test::RowTexts(copy), rows);
        EXPECT_EQ(Definitions(copy), Definitions(source));
        // The constraints came along: the limit and NOT NULL refuse.
        copy.Open();
        copy.Append();
        // 5000 lies above the maximum of 1000. S is filled and 5000 is not yet in the unique
        // index, so the limit is what makes Post fail.
        copy.FieldByName("I").SetAsInteger(5000);
        copy.FieldByName("S").SetAsString("x");
        EXPECT_ANY_THROW(copy.Post());
        // Drops the record that could not be posted, so that closing the table does not have to
        // deal with a pending append.
        copy.Cancel();
        copy.Close();
        target.Close();
    }
    EXPECT_TRUE(hotel.Connected());

    // Imported into the in-memory storage, and restructured in place (VB
    // renamed, so that its values follow by field identity): the same rows.
    TVRDTable& imported = MakeTable("IMPORTED");
    std::string log;
    // The source is still open and stands on its fourth record; getting all rows shows that the
    // import does not start at the current position.
    EXPECT_TRUE(imported.ImportTable(source, log));
    EXPECT_EQ(log, "");
    EXPECT_EQ(test::RowTexts(imported), rows);
    source.Close();
    // Loads the stored definitions on the closed table before RestructureFieldDefs is edited. Each
    // restructure in these tests does this first, so that the lookup by name finds its entry.
    source.FieldDefs().Update();
    source.RestructureFieldDefs().Find("VB")->Name = "VBYTES";
    EXPECT_TRUE(source.RestructureTable(log));
    EXPECT_EQ(log, "");
    // Row texts hold values and not column names, so the renamed column leaves them equal if its
    // values followed.
    EXPECT_EQ(test::RowTexts(source), rows);
    source.Open();
    source.First();
    source.MoveBy(1);
    EXPECT_EQ(source.FieldByName("VBYTES").AsString(), std::string(1, '\xff') + std::string(7, '\xf2'));
}

// After the target and password, the first flag turns an exception into a log line and a False
// answer, and the second allows an existing target to be replaced.
TEST_F(TableTransferTest, AnExistingTargetIsRefusedLoggedOrReplaced) {
    TVRDTable& source = CreateGuests("MEMORY", 3);
    CreateGuests("MEMORY", 1, "TAKEN");
    // Text already in the log shows that messages are appended and earlier ones kept.
    std::string log = "antes\r\n";
    bool goOn = true;
    EXPECT_FALSE(source.CopyTable("TAKEN", log, goOn, "", "", true));
    EXPECT_EQ(log, "antes\r\nTable 'MEMORY.TAKEN' already exists\r\n");
    EXPECT_EQ(test::RowTexts(MakeTable("TAKEN")).size(), 1u) << "left as it was";

    std::string message;
    // Without the logging flag the same refusal is raised. In the in-memory storage it has the
    // code 10515; a file gives another one.
    EXPECT_EQ(NativeErrorOf([&] { source.CopyTable("TAKEN", log, goOn, "MEMORY"); }, &message), 10515);
    EXPECT_EQ(message, "Table 'MEMORY.TAKEN' already exists - Native error: 10515");

    log.clear();
    // The lower-case name finds TAKEN, so table names match without regard to case. Its single row
    // gives way to the source's three.
    EXPECT_TRUE(source.CopyTable("taken", log, goOn, "", "", false, true));
    EXPECT_EQ(log, "");
    EXPECT_EQ(test::RowTexts(MakeTable("TAKEN")), test::RowTexts(source));

    // On a file the code is 30448 and the message names the file.
    TVRDDatabase& hotel = MakeFile("HOTEL");
    TVRDTable& onFile = CreateGuests("HOTEL", 2);
    CreateGuests("HOTEL", 0, "OTHER");
    EXPECT_EQ(NativeErrorOf([&] { onFile.CopyTable("OTHER", log, goOn); }, &message), 30448);
    EXPECT_EQ(message, "Table '" + hotel.DatabaseFileName() + ".OTHER' already exists - Native error: 30448");
}

TEST_F(TableTransferTest, ACopyIntoItselfIsRefusedUnderEverySpellingOfItsFile) {
    TVRDDatabase& hotel = MakeFile("HOTEL");
    TVRDTable& source = CreateGuests("HOTEL", 4);
    const std::string file = hotel.DatabaseFileName();
    const std::string link = dir_.File("atalho.vrd");
    // The link has another path but leads to the same file, so comparing path texts alone would
    // miss that source and target are one.
    std::filesystem::create_symlink(file, link);
    const std::string relative = std::filesystem::relative(file, std::filesystem::current_path()).string();
    // The empty string stands for the source's own database. All four spellings must be recognised
    // as the source's file.
    for (const std::string& target : {file, link, relative, std::string()}) {
        SCOPED_TRACE(target);
        // The message repeats the target as the caller wrote it, and falls back on the database's
        // file name when none was given. The table name appears in upper case although it was
        // passed as guests.
        const std::string named = target.empty() ? file : target;
        std::string message;
        std::string log;
        bool goOn = true;
        // Replacing is allowed here on purpose: the refusal must come before the existing target
        // is removed, because that target is the source itself.
        EXPECT_EQ(NativeErrorOf([&] { source.CopyTable("guests", log, goOn, target, "", false, true); }, &message),
                  30447);
        EXPECT_EQ(message, "Cannot copy table '" + named + ".GUESTS' into it self - Native error: 30447");
        // The log went through the raising call above as well, so finding exactly one line in it
        // shows that the raised refusal logged nothing.
        EXPECT_FALSE(source.CopyTable("Guests", log, goOn, target, "", true, true));
        EXPECT_EQ(log, "Cannot copy table '" + named + ".GUESTS' into it self\r\n");
    }
    EXPECT_EQ(test::RowTexts(source).size(), 4u) << "the source keeps every row";
    EXPECT_FALSE(source.Active());
    // The in-memory storage is its own file too.
    TVRDTable& inMemory = CreateGuests("MEMORY", 1);
    std::string log;
    bool goOn = true;
    // The storage name is given in lower case and still matches MEMORY.
    EXPECT_EQ(NativeErrorOf([&] { inMemory.CopyTable("GUESTS", log, goOn, "memory"); }), 30447);
}

TEST_F(TableTransferTest, EveryFieldDefinitionNeedsAFieldObject) {
    TVRDTable& source = CreateGuests("MEMORY", 2);
    source.FieldDefs().Update();
    // Only ID and NAME get field objects. ROOM and NOTE have none, and the error names ROOM, the
    // first one missing in definition order.
    source.AddField("ID", rtl::ftInteger);
    source.AddField("NAME", rtl::ftString, 20);
    std::string message;
    std::string log;
    bool goOn = true;
    EXPECT_EQ(NativeErrorOf([&] { source.CopyTable("PART", log, goOn); }, &message), 20297);
    EXPECT_EQ(message,
              "Cannot copy table \"GUESTS\". Field object for field \"ROOM\" is not created. - Native error: 20297");
    // The refusal leaves no half-made target behind.
    EXPECT_FALSE(memory_->TableExists("PART"));
    EXPECT_FALSE(source.Active());
}

TEST_F(TableTransferTest, ARepairCopyLogsTheRecordsItCannotPostAndGoesOn) {
    TVRDTable& source = CreateGuests("MEMORY", 5);
    TVRDDatabase& fresh = MakeFile("FRESH");
    const std::string freshFile = fresh.DatabaseFileName();
    source.PrepareRepair();
    // Another writer takes ID 3 in the copy after its first record: the
    // copy's record 3 can then not be posted.
    std::vector<int32_t> percents;
    // The handler runs between two records of the copy. Its first call comes after record 1 is in
    // the target, early enough to take ID 3 before the copy reaches it.
    source.OnCopyProgress = [&](data::TDataSet&, int32_t percent, bool&) {
        percents.push_back(percent);
        // The extra record is added once only; a second attempt would itself break the primary key
        // and throw inside the handler.
        if (percents.size() != 1) return;
        TVRDTable& other = MakeTable("GUESTS", "FRESH");
        other.Open();
        other.Append();
        other.FieldByName("ID").SetAsInteger(3);
        other.FieldByName("NAME").SetAsString("Intruso");
        other.Post();
        other.Close();
    };
    std::string log;
    bool goOn = true;
    // The third flag asks for a repair copy, and 20 and 40 bound the percentages reported. The
    // answer is True although one record is lost; only the log tells.
    EXPECT_TRUE(source.CopyTable("GUESTS", log, goOn, freshFile, "", true, false, true, 20, 40));
    const std::string head = "Error copying table \"GUESTS\". Record #3 was not imported due to error: ";
    // Searching backwards from position 0 can match only at the start, so this tests that the log
    // begins with the head.
    EXPECT_EQ(log.rfind(head, 0), 0u) << log;
    EXPECT_TRUE(log.ends_with("\r\n\r\n")) << log;
    // The search starts behind the first message, so any hit would be a second failed record.
    EXPECT_EQ(log.find("Record #", head.size()), std::string::npos) << "one record failed: " << log;
    // One call for each source record: the one that failed is counted too.
    ASSERT_EQ(percents.size(), 5u);
    for (int32_t p : percents) {
        EXPECT_GE(p, 20);
        EXPECT_LE(p, 40);
    }
    std::vector<std::string> names;
    // Keeps ID and NAME. Searching from position 2 skips the bar after a one-digit ID and finds
    // the next, so 1|Hospede 1|101 and so on becomes 1|Hospede 1.
    for (const std::string& row : test::RowTexts(MakeTable("GUESTS", "FRESH"))) names.push_back(row.substr(0, row.find('|', 2)));
    // The foreign record was posted right after record 1, so the order of rows is not the order of
    // IDs.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1|Hospede 1", "2|Hospede 2", "3|Intruso", "4|Hospede 4", "5|Hospede 5"}));
}

TEST_F(TableTransferTest, ATargetFileThatCannotBeOpenedEndsTheCopyWithoutAComponent) {
    TVRDTable& source = CreateGuests("MEMORY", 2);
    const int32_t components = DefaultSession()->DatabaseCount();
    const std::string missing = dir_.File("nenhum.vrd");
    std::string log = "antes\r\n";
    bool goOn = true;
    EXPECT_FALSE(source.CopyTable("GUESTS", log, goOn, missing, "", true));
    EXPECT_EQ(log, "antes\r\nDatabase file '" + missing + "' does not exist\r\n");
    EXPECT_EQ(DefaultSession()->DatabaseCount(), components);
    // MessageOf answers with the text no error when nothing was thrown, so any other text means
    // the call raised.
    EXPECT_NE(test::MessageOf([&] { source.CopyTable("GUESTS", log, goOn, missing); }), "no error");
    EXPECT_EQ(DefaultSession()->DatabaseCount(), components);
    // Trying to open the missing file must not create it.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(TableTransferTest, TheWaitWindowShowsOnlyWithoutEventsForAComponentThatIsNotSilent) {
    MakeFile("HOTEL");
    TVRDTable& source = CreateGuests("HOTEL", 3);
    RecordingDialogs dialogs;
    // Puts the recorder in place of the engine's dialogs for the rest of the test. It is declared
    // after dialogs and so goes away before it.
    const ScopedEngineDialogs scoped(dialogs);
    std::string log;
    bool goOn = true;
    EXPECT_TRUE(source.CopyTable("COPY1", log, goOn));
    // Three records give 33, 67 and 100, rounded to the nearest percent. Pending events are
    // processed after the start and after each progress call.
    EXPECT_EQ(dialogs.Calls, (std::vector<std::string>{"start Copy Table...", "events", "progress 33", "events",
                                                       "progress 67", "events", "progress 100", "events", "finish"}));

    // Abort pressed at the second progress: the copy stops there.
    dialogs.Calls.clear();
    // The first copy used calls 0 to 2 and left the counter at 3, so 4 is the second progress call
    // of the next copy.
    dialogs.AbortAt = dialogs.ProgressCalls + 1;
    // A stopped copy still answers True; the stop shows in goOn and in the log.
    EXPECT_TRUE(source.CopyTable("COPY2", log, goOn));
    EXPECT_FALSE(goOn);
    EXPECT_EQ(log, "Terminated by User.\r\n");
    // Progress is reported after a record is written, so stopping at the second call leaves two
    // rows, and the partial table stays.
    EXPECT_EQ(test::RowTexts(MakeTable("COPY2", "HOTEL")).size(), 2u);
    EXPECT_EQ(dialogs.Calls.back(), "finish");

    // Events instead of the window; a silent component shows none.
    dialogs.Calls.clear();
    std::vector<std::string> events;
    source.BeforeCopy = [&](data::TDataSet&) { events.push_back("before"); };
    source.AfterCopy = [&](data::TDataSet&) { events.push_back("after"); };
    // The stopped copy left it at False, so it is set again before the next run.
    goOn = true;
    EXPECT_TRUE(source.CopyTable("COPY3", log, goOn));
    EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(dialogs.Calls, (std::vector<std::string>{})) << "progress without a window shows nothing";
    // With the handlers gone, silence is the only reason left for the window not to appear in the
    // last copy.
    source.BeforeCopy = nullptr;
    source.AfterCopy = nullptr;
    DefaultSession()->FindDatabase("HOTEL")->SilentMode = true;
    EXPECT_TRUE(source.CopyTable("COPY4", log, goOn));
    EXPECT_TRUE(dialogs.Calls.empty());
}

// ---------------------------------------------------------------- import

TEST_F(TableTransferTest, ImportFromAnyDatasetSkipsIndexesWithoutFields) {
    data::test::FakeDataSet source(nullptr, {{"ID", rtl::ftInteger}, {"NAME", rtl::ftString, 20}});
    source.AddRow({rtl::TVariant::Integer(1), rtl::TVariant::String("Ana")});
    source.AddRow({rtl::TVariant::Integer(2), rtl::TVariant::String("Bia")});
    source.Open();
    data::TIndexDefs indexes(nullptr);
    // The primary index has no name here; the import stores it as idxPrimaryKey, which is looked
    // up below.
    indexes.Add("", "ID", data::ixPrimary | data::ixUnique);
    // An index without fields cannot be built from columns, so it is the one expected to be
    // skipped.
    indexes.Add("EXPR", "", 0);
    indexes.Add("BYNAME", "NAME", data::ixDescending).DescFields = "NAME";

    TVRDTable& imported = MakeTable("IMPORTED");
    std::string log = "antes\r\n";
    // False here does not mean that the import failed: the rows and the other indexes are there,
    // and the answer reports the skipped index.
    EXPECT_FALSE(imported.ImportTable(source, log, &indexes));
    EXPECT_EQ(log, "antes\r\nCannot import index 'EXPR'. Index type is not supported, index skipped\r\n");
    EXPECT_FALSE(imported.Active());
    EXPECT_EQ(test::RowTexts(imported), (std::vector<std::string>{"1|Ana", "2|Bia"}));
    std::vector<std::string> names;
    // The cursor is needed to read the stored index definitions, so the table has to be open.
    imported.Open();
    const TVRDIndexDefs& stored = imported.Cursor()->GetIndexDefs();
    ASSERT_NE(stored.FindIndexDef("idxPrimaryKey"), nullptr);
    EXPECT_NE(stored.FindIndexDef("BYNAME"), nullptr);
    EXPECT_EQ(stored.FindIndexDef("EXPR"), nullptr);
    imported.Close();

    // Without a skipped index nothing is logged and the answer is True.
    TVRDTable& again = MakeTable("AGAIN");
    log.clear();
    // The same source is read a second time and again gives both rows, so the import does not
    // depend on where the earlier one left it.
    EXPECT_TRUE(again.ImportTable(source, log));
    EXPECT_EQ(log, "");
    EXPECT_EQ(test::RowTexts(again).size(), 2u);
}

TEST_F(TableTransferTest, ImportFromAnEngineTableTakesItsAdvancedDefinitions) {
    TVRDTable& source = CreateGuests("MEMORY", 3);
    source.Open();
    TVRDTable& imported = MakeTable("IMPORTED");
    std::string log;
    EXPECT_TRUE(imported.ImportTable(source, log));
    EXPECT_EQ(log, "");
    // The definitions match down to defaults and indexes although no index list was passed: they
    // come from the source table itself.
    EXPECT_EQ(Definitions(imported), Definitions(source));
    EXPECT_EQ(test::RowTexts(imported), test::RowTexts(source));
    EXPECT_EQ(imported.DatabaseFlags(), 0);
}

// ---------------------------------------------------------------- restructure

TEST_F(TableTransferTest, ARestructureKeepsValuesByFieldIdentityAndFillsNewColumnsWithDefaults) {
    TVRDTable& t = CreateGuests("MEMORY", 3);
    t.FieldDefs().Update();
    TVRDAdvFieldDefs& wanted = t.RestructureFieldDefs();
    wanted.Delete("ROOM");                 // dropped
    // The entry is looked up by its old name and changed in place. Deleting it and adding NOME
    // would make a new field, and the values would not follow.
    wanted.Find("NAME")->Name = "NOME";   // renamed: its values follow
    // Added at the end, so FLOOR becomes the last column, after NOTE.
    TVRDAdvFieldDef& added = *wanted.Add();
    added.Name = "FLOOR";
    added.DataType = DataType::Integer;
    added.DefaultValue->SetAsString("2");
    std::string log;
    EXPECT_TRUE(t.RestructureTable(log));
    EXPECT_EQ(log, "");
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.TableName(), "GUESTS");
    // The columns are now ID, NOME, NOTE and FLOOR. Guest 2 keeps par as its note, and each row
    // gets the new column's default of 2.
    EXPECT_EQ(test::RowTexts(t), (std::vector<std::string>{"1|Hospede 1|<null>|2", "2|Hospede 2|par|2", "3|Hospede 3|<null>|2"}));
    t.Open();
    EXPECT_EQ(t.Fields(1).FieldName(), "NOME");
    t.Close();
    EXPECT_EQ(TableNames(*memory_), (std::vector<std::string>{"GUESTS"})) << "the old table is gone";
}

TEST_F(TableTransferTest, ARestructureStoppedByItsProgressHandlerLeavesTheOldTable) {
    // Forty records, so that the handler is called at least twice and the stop falls in the middle
    // of the work.
    TVRDTable& t = CreateGuests("MEMORY", 40);
    const std::vector<std::string> before = test::RowTexts(t);
    t.FieldDefs().Update();
    t.RestructureFieldDefs().Delete("NOTE");
    int calls = 0;
    t.OnRestructureProgress = [&](data::TDataSet&, int32_t, bool& continueWork) {
        if (++calls == 2) continueWork = false;
    };
    std::string log;
    // Unlike a stopped copy, a stopped restructure answers False, because nothing of it is kept.
    EXPECT_FALSE(t.RestructureTable(log));
    EXPECT_EQ(log, "Terminated by User.\r\n");
    EXPECT_EQ(t.TableName(), "GUESTS");
    EXPECT_FALSE(t.Active());
    // The rows still include NOTE, the column that was to be dropped.
    EXPECT_EQ(test::RowTexts(t), before);
    EXPECT_EQ(TableNames(*memory_), (std::vector<std::string>{"GUESTS"})) << "no new table, no renamed one";
}

TEST_F(TableTransferTest, ARestructureInATransactionIsRefusedAndTheNameStays) {
    TVRDDatabase& hotel = MakeFile("HOTEL");
    TVRDTable& t = CreateGuests("HOTEL", 2);
    const std::vector<std::string> before = test::RowTexts(t);
    t.FieldDefs().Update();
    t.RestructureFieldDefs().Delete("NOTE");
    // Started only after the definitions were loaded and edited, so RestructureTable is the one
    // operation that meets the transaction.
    hotel.StartTransaction();
    std::string log;
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { t.RestructureTable(log); }, &message), 20180);
    EXPECT_EQ(message,
              "Cannot perform 'RestructureTable' operation on a database in transaction - Native error: 20180");
    // Ends the transaction before the checks, which then show the old name, a single table and
    // unchanged rows.
    hotel.Rollback();
    EXPECT_EQ(t.TableName(), "GUESTS");
    EXPECT_EQ(TableNames(hotel), (std::vector<std::string>{"GUESTS"}));
    EXPECT_EQ(test::RowTexts(t), before);
}

}  // namespace
}  // namespace vrd
