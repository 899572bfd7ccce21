// Moving records between datasets (CopyRecords): every value, the log lines
// of what cannot be copied, progress and its stop, fields matched by their
// identity, a damaged source; and the file identity that refuses a copy of
// a table into itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/dataset/table_copy.h"
#include "tests/engine/sql/dataset/guests_fixture.h"
#include "tests/engine/sql/dataset/table_helpers.h"
#include "tests/platform/data/fake_dataset.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using data::test::FakeColumn;
using data::test::FakeDataSet;
using test::NativeErrorOf;

// A table whose record count reads a fixed number, as a damaged table's
// may in a repair copy.
class MiscountedTable : public TVRDTable {
public:
    using TVRDTable::TVRDTable;
    // The progress test sets this before the copy: to the real number of records, or to 0 or 3
    // while the table holds 40.
    int64_t Count = 0;

protected:
    // Moving through the rows does not go by this number, so the copy still meets each record
    // while its step and percentages are worked out from Count.
    int64_t GetRecordCount() override { return Count; }
};

// Rows 1..n of one integer column ID and a string NAME; moving onto a
// "bad" row fails, and so does positioning on it by number.
class DamagedSource : public FakeDataSet {
public:
    // Row numbers in bad count from 1 and equal the ID of the row, because the rows are added in
    // ID order.
    DamagedSource(data::TComponent* owner, int rows, std::set<int> bad)
        : FakeDataSet(owner, {{"ID", rtl::ftInteger}, {"NAME", rtl::ftString, 20}}), bad_(std::move(bad)) {
        for (int id = 1; id <= rows; ++id)
            AddRow({rtl::TVariant::Integer(id), rtl::TVariant::String("Hospede " + std::to_string(id))});
    }
    // A bad target is refused before anything moves, so the source stays where it was. Otherwise
    // First and MoveBy walk to row n, and the flag lets that walk cross bad rows: with row 3 bad,
    // SetRecNo(4) has to pass over it.
    void SetRecNo(int64_t n) override {
        if (bad_.contains(static_cast<int>(n))) data::DatabaseError("Cannot read record");
        positioning_ = true;
        // The destructor clears the flag on every way out, also when First or MoveBy throws. A
        // flag left set would let later ordinary moves read bad rows without an error.
        const struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{positioning_};
        First();
        // n counts from 1 and First already stands on row 1, so n - 1 steps remain.
        MoveBy(static_cast<int>(n - 1));
    }

protected:
    // The base class reads first, because the row number is taken from the bookmark in the buffer
    // it has filled. The error is raised for a forward read onto a bad row outside SetRecNo; other
    // read modes pass through unchanged.
    data::TGetResult GetRecord(uint8_t* buffer, data::TGetMode mode, bool doCheck) override {
        const data::TGetResult got = FakeDataSet::GetRecord(buffer, mode, doCheck);
        if (got == data::grOK && mode == data::gmNext && !positioning_) {
            int32_t row = 0;
            GetBookmarkData(buffer, reinterpret_cast<uint8_t*>(&row));
            if (bad_.contains(row)) data::DatabaseError("Cannot read record");
        }
        return got;
    }

private:
    std::set<int> bad_;
    bool positioning_ = false;
};

class CopyRecordsTest : public test::GuestsTest {
protected:
    // COPIES gets the same definitions as GUESTS, so a copied record must also satisfy its primary
    // index, its unique CODE and its NAME that may not be null. The base SetUp has to run first,
    // since it opens memory_.
    void SetUp() override {
        GuestsTest::SetUp();
        test::CreateGuests(*memory_, "COPIES");
    }

    // The form owns the component, so the reference holds until TearDown resets the form. The
    // table is returned closed, which the PrepareRepair test relies on.
    template <typename T = TVRDTable>
    T& MakeTable(const std::string& name) {
        auto* t = data::MakeComponent<T>(form_.get());
        t->SetDatabaseName("MEMORY");
        t->SetTableName(name);
        return *t;
    }
    template <typename T>
    T& MakeOpen(const std::string& name) {
        T& t = MakeTable<T>(name);
        t.Open();
        return t;
    }

    // Guests from..from+count-1: CODE 100 + ID, NAME "Hospede ID", a date,
    // a time, a stamp and a wide note on every other one.
    static void Fill(TVRDTable& t, int32_t from, int32_t count) {
        for (int32_t id = from; id < from + count; ++id) {
            t.Append();
            t.FieldByName("ID").SetAsInteger(id);
            t.FieldByName("CODE").SetAsInteger(100 + id);
            t.FieldByName("NAME").SetAsString("Hospede " + std::to_string(id));
            t.FieldByName("ARRIVAL").SetAsDateTime(46000.0 + id);
            // The id moves the time by thousandths of a day, so the value stays below 1.0 for the
            // ids used here: id 250, the largest, gives 0.5.
            t.FieldByName("CHECKIN").SetAsDateTime(0.25 + id / 1000.0);
            t.FieldByName("STAMP").SetAsDateTime(46000.5 + id);
            // Odd ids leave NOTE null, so a copy has to carry nulls as well as text. Guest 12 gets
            // the digit 2, from 12 % 10, and the accented letter shows whether wide text survives.
            if (id % 2 == 0) t.FieldByName("NOTE").SetAsWideString(u"n\u00e3o " + std::u16string(1, char16_t(u'0' + id % 10)));
            t.Post();
        }
    }
};

TEST_F(CopyRecordsTest, EveryRecordAndValueArrivesAndTheSourceKeepsItsPlace) {
    TVRDTable& source = MakeOpen<TVRDTable>("GUESTS");
    Fill(source, 1, 12);
    source.First();
    // Four steps from the first record reach ID 5, a place that is neither end of the table, so a
    // copy that left the source at either end would be noticed.
    source.MoveBy(4);
    TVRDTable& target = MakeOpen<TVRDTable>("COPIES");

    std::string log;
    bool goOn = true;
    // After goOn come the flag to ignore errors, the flag to match fields by their id, the
    // progress handler and the two ends of the percent range.
    EXPECT_TRUE(CopyRecords(&source, source, target, log, goOn, false, false, nullptr, 0, 100));
    EXPECT_EQ(log, "");
    EXPECT_TRUE(goOn);
    EXPECT_EQ(source.FieldByName("ID").AsInteger(), 5) << "the source goes back to its record";
    const std::vector<std::string> copied = test::RowTexts(target);
    EXPECT_EQ(copied.size(), 12u);
    EXPECT_EQ(copied, test::RowTexts(source));
    target.First();
    target.Next();
    // The second record is looked at because guest 1 has no note.
    EXPECT_EQ(target.FieldByName("NOTE").AsWideString(), u"n\u00e3o 2");
}

TEST_F(CopyRecordsTest, ProgressComesEveryStepCappedAt30AndStaysInItsRange) {
    struct Case {
        int32_t records, low, high;
        int64_t count;  // what RecordCount reads (-1: the truth)
        // Expected number of progress calls, which shows the step: with 250 records and a step of
        // 3 the calls are 1 + 249 div 3 = 84.
        size_t calls;
    };
    const std::vector<Case> cases = {
        {250, 0, 100, -1, 84},  // step 250 div 100 + 1 = 3: after records 1, 4, 7, ... 250
        {250, 50, 50, -1, 250},  // an empty range reports every record
        {100, 0, 1, -1, 4},      // step 101, capped at 30: after records 1, 31, 61, 91
        {40, 10, 20, 0, 40},     // a count of 0 never divides
        {40, 10, 20, 3, 40},     // a count below the records never leaves the range
        {40, 90, 80, -1, 40},    // a reversed range stays within its ends too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records, " + std::to_string(c.low) + ".." + std::to_string(c.high) +
                     ", count " + std::to_string(c.count));
        {
            TVRDTable& fill = MakeOpen<TVRDTable>("GUESTS");
            Fill(fill, 1, c.records);
            fill.Close();
        }
        MiscountedTable& source = MakeOpen<MiscountedTable>("GUESTS");
        // The override does not ask the table, so the true count must be supplied too when the
        // case asks for it with -1.
        source.Count = c.count >= 0 ? c.count : c.records;
        TVRDTable& target = MakeOpen<TVRDTable>("COPIES");
        std::vector<int32_t> seen;
        // The handler leaves its bool alone, so the copy runs to the end and the number of calls
        // depends on the step alone.
        const auto progress = [&](data::TDataSet& from, int32_t percent, bool&) {
            EXPECT_EQ(&from, &source);
            seen.push_back(percent);
        };
        std::string log;
        bool goOn = true;
        EXPECT_TRUE(CopyRecords(&source, source, target, log, goOn, false, false, progress, c.low, c.high));
        EXPECT_EQ(test::RowTexts(target).size(), static_cast<size_t>(c.records));
        EXPECT_EQ(seen.size(), c.calls);
        for (size_t i = 0; i < seen.size(); ++i) {
            // The lower bound is the smaller end, not c.low, because the reversed case runs from
            // 90 down to 80.
            EXPECT_GE(seen[i], std::min(c.low, c.high)) << i;
            EXPECT_LE(seen[i], std::max(c.low, c.high)) << i;
            // Rising percentages are expected just for ranges that do not run backwards; from 90
            // to 80 they may fall.
            if (i > 0 && c.low <= c.high) {
                EXPECT_GE(seen[i], seen[i - 1]) << i;
            }
        }
        source.Close();
        target.Close();
        // Each case fills GUESTS from ID 1 again, so rows left in either table would break the
        // primary index and the unique CODE in the next case.
        for (TVRDTable* t : std::vector<TVRDTable*>{&source, &target}) {
            t->Open();
            while (!t->IsEmpty()) t->Delete();
            t->Close();
        }
    }
}

// The values follow low + (high - low) * (record - 1) / count: record 3 of 4 gives 100 * 2 / 4 =
// 50, and record 3 of 3 gives 66.7, rounded to 67.
TEST_F(CopyRecordsTest, PercentagesAtTheEdges) {
    EXPECT_EQ(CopyProgressPercent(1, 4, 0, 100), 0);
    EXPECT_EQ(CopyProgressPercent(3, 4, 0, 100), 50);
    EXPECT_EQ(CopyProgressPercent(5, 4, 0, 100), 100);
    EXPECT_EQ(CopyProgressPercent(2, 3, 0, 100), 33);
    EXPECT_EQ(CopyProgressPercent(3, 3, 0, 100), 67) << "rounded to the nearest";
    // A count of zero or below gives the high end, with no division by it.
    EXPECT_EQ(CopyProgressPercent(9, 0, 10, 20), 20);
    EXPECT_EQ(CopyProgressPercent(9, -5, 10, 20), 20);
    // Record 900 of a claimed 3 would come out far above the range, so the result is held at the
    // high end.
    EXPECT_EQ(CopyProgressPercent(900, 3, 10, 20), 20);
    // Multiplying this record number by the width of the range would overflow 64 bits; the answer
    // must still be the high end.
    EXPECT_EQ(CopyProgressPercent(INT64_MAX, 1, 0, 100), 100);
}

TEST_F(CopyRecordsTest, AStopFromTheProgressHandlerEndsTheCopy) {
    TVRDTable& source = MakeOpen<TVRDTable>("GUESTS");
    Fill(source, 1, 5);
    TVRDTable& target = MakeOpen<TVRDTable>("COPIES");
    std::string log = "before\r\n";
    bool goOn = true;
    int calls = 0;
    const auto stop = [&](data::TDataSet&, int32_t, bool& continueWork) {
        ++calls;
        continueWork = false;
    };
    // Errors are ignored here, yet the stop still ends the copy and makes the result false. The
    // empty range 0..0 reports after each record, so the handler gets its chance right after the
    // first one.
    EXPECT_FALSE(CopyRecords(&source, source, target, log, goOn, true, false, stop, 0, 0));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(goOn);
    // The text already in the log stays in front: the copy appends to the caller's string and does
    // not clear it.
    EXPECT_EQ(log, "before\r\nTerminated by User.\r\n");
    // Record 1 was posted before the handler was called, and it stays in the target after the
    // stop.
    EXPECT_EQ(test::RowTexts(target).size(), 1u);
}

TEST_F(CopyRecordsTest, ARecordThatCannotBePostedIsLoggedByNumberAndSkippedWithIgnoreErrors) {
    TVRDTable& source = MakeOpen<TVRDTable>("GUESTS");
    Fill(source, 1, 4);
    TVRDTable& target = MakeOpen<TVRDTable>("COPIES");
    // CODE 103 is taken in the target: guest 3 breaks its unique index.
    target.Append();
    target.FieldByName("ID").SetAsInteger(99);
    target.FieldByName("CODE").SetAsInteger(103);
    target.FieldByName("NAME").SetAsString("Ocupado");
    target.Post();

    std::string log;
    bool goOn = true;
    // The result is false as soon as one record failed, even though the other three arrived.
    EXPECT_FALSE(CopyRecords(&source, source, target, log, goOn, true, false, nullptr, 0, 100));
    const std::string head = "Error copying table \"GUESTS\". Record #3 was not imported due to error: ";
    // Searching backwards from position 0 can match just at the start, so this checks the
    // beginning of the log. The error text after it is left open.
    ASSERT_EQ(log.rfind(head, 0), 0u) << log;
    EXPECT_TRUE(log.ends_with("\r\n\r\n")) << log;
    EXPECT_EQ(target.State(), data::dsBrowse);
    std::vector<int32_t> ids;
    for (target.First(); !target.Eof(); target.Next()) ids.push_back(target.FieldByName("ID").AsInteger());
    // Guest 99 was posted before the others, so the ids are sorted to keep the check free of the
    // order in which the table shows them.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 4, 99})) << "the copy went on after record 3";

    // Without ignoring errors the failure passes on, after the same line,
    // and the target is not left inserting.
    for (target.First(); !target.Eof();) target.Delete();
    // CODE 102 now belongs to guest 99, so guest 2 is the one that fails. Guest 1 is already
    // posted by then and guests 3 and 4 are not reached, which leaves the two rows counted at the
    // end.
    target.Append();
    target.FieldByName("ID").SetAsInteger(99);
    target.FieldByName("CODE").SetAsInteger(102);
    target.FieldByName("NAME").SetAsString("Ocupado");
    target.Post();
    log.clear();
    // With no table as the first argument the log line says "unknown", although the source itself
    // is a named table.
    EXPECT_ANY_THROW(CopyRecords(nullptr, source, target, log, goOn, false, false, nullptr, 0, 100));
    EXPECT_EQ(log.rfind("Error copying table \"unknown\". Record #2 was not imported", 0), 0u) << log;
    EXPECT_EQ(target.State(), data::dsBrowse);
    EXPECT_EQ(test::RowTexts(target).size(), 2u);
}

TEST_F(CopyRecordsTest, AValueThatCannotBeConvertedIsStoredNullAndLogged) {
    TVRDFieldDefs fields;
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    // NAME is an integer column here, so a text such as "Hospede 1" has no value it could convert
    // to. The table has no indexes, so the second copy cannot fail on a repeated ID instead.
    test::AddFields(fields, {{"ID", DataType::Integer}, {"NAME", DataType::Integer}});
    test::CreateTable(*memory_, "NUMBERS", fields, indexes, constraints);
    TVRDTable& source = MakeOpen<TVRDTable>("GUESTS");
    Fill(source, 1, 2);
    TVRDTable& target = MakeOpen<TVRDTable>("NUMBERS");

    std::string log;
    bool goOn = true;
    EXPECT_FALSE(CopyRecords(&source, source, target, log, goOn, true, false, nullptr, 0, 100));
    EXPECT_EQ(test::RowTexts(target), (std::vector<std::string>{"1|<null>", "2|<null>"}));
    const std::string head = "Error copying table \"GUESTS\". Record #1, field 'NAME' was copied with Null value due to error: ";
    ASSERT_EQ(log.rfind(head, 0), 0u) << log;
    EXPECT_NE(log.find("Record #2, field 'NAME'"), std::string::npos) << log;

    log.clear();
    EXPECT_ANY_THROW(CopyRecords(&source, source, target, log, goOn, false, false, nullptr, 0, 100));
    EXPECT_EQ(log.rfind(head, 0), 0u) << log;
    // The failed conversion happened while the target was inserting; the copy must take it back to
    // browsing before the error passes on.
    EXPECT_EQ(target.State(), data::dsBrowse);
    EXPECT_EQ(test::RowTexts(target).size(), 2u) << "nothing more was posted";
}

TEST_F(CopyRecordsTest, FieldsFollowTheirIdentityWhenMatchedByFieldId) {
    // The target has NAME renamed to NOME and placed first, and a new
    // column EXTRA; the source's restructure definitions say so.
    TVRDFieldDefs fields;
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    test::AddFields(fields, {{"NOME", DataType::String, 20}, {"ID", DataType::Integer}, {"EXTRA", DataType::Integer}});
    test::CreateTable(*memory_, "RENAMED", fields, indexes, constraints);
    TVRDTable& source = MakeOpen<TVRDTable>("GUESTS");
    Fill(source, 1, 3);
    TVRDAdvFieldDefs& wanted = source.RestructureFieldDefs();
    // Find's result is used without a check, so the name must be a field of the source.
    const auto idOf = [&](const char* name) { return source.AdvFieldDefs().Find(name)->FieldId; };
    wanted.Clear();
    // NOME carries the id of NAME, and that id, not the name, links the two columns. EXTRA has -1,
    // which belongs to no source field, so it arrives null.
    for (const auto& [name, id] :
         std::vector<std::pair<std::string, int32_t>>{{"NOME", idOf("NAME")}, {"ID", idOf("ID")}, {"EXTRA", -1}}) {
        TVRDAdvFieldDef* def = wanted.Add();
        def->Name = name;
        def->FieldId = id;
    }
    // A negative id for NAME would look the same as the mark for a new column, and the matching
    // below would prove nothing.
    ASSERT_GE(idOf("NAME"), 0);
    TVRDTable& target = MakeOpen<TVRDTable>("RENAMED");

    std::string log;
    bool goOn = true;
    // The source also has fields the target lacks, such as CODE and ARRIVAL. They are left out
    // without a log line and without turning the result false.
    EXPECT_TRUE(CopyRecords(&source, source, target, log, goOn, false, true, nullptr, 0, 99));
    EXPECT_EQ(log, "");
    EXPECT_EQ(test::RowTexts(target), (std::vector<std::string>{"Hospede 1|1|<null>", "Hospede 2|2|<null>", "Hospede 3|3|<null>"}));

    // Matched by name, the renamed column stays empty.
    TVRDTable& byName = MakeOpen<TVRDTable>("RENAMED");
    // This second component works on the same stored table, so the rows of the first copy are
    // removed before the next one.
    for (byName.First(); !byName.Eof();) byName.Delete();
    EXPECT_TRUE(CopyRecords(&source, source, byName, log, goOn, false, false, nullptr, 0, 99));
    EXPECT_EQ(test::RowTexts(byName), (std::vector<std::string>{"<null>|1|<null>", "<null>|2|<null>", "<null>|3|<null>"}));
}

TEST_F(CopyRecordsTest, ASourceFieldWithoutFieldObjectIsRefusedOrLogged) {
    FakeDataSet source(nullptr, {{"ID", rtl::ftInteger}, {"CODE", rtl::ftInteger}, {"NAME", rtl::ftString, 20}});
    // Field objects are made for ID and NAME but not for CODE, which leaves CODE with a column
    // definition alone.
    source.AddField("ID", rtl::ftInteger);
    source.AddField("NAME", rtl::ftString, 20);
    source.AddRow({rtl::TVariant::Integer(1), rtl::TVariant::Integer(101), rtl::TVariant::String("Ana")});
    source.AddRow({rtl::TVariant::Integer(2), rtl::TVariant::Integer(102), rtl::TVariant::String("Bia")});
    source.Open();
    TVRDFieldDefs fields;
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    test::AddFields(fields, {{"ID", DataType::Integer}, {"CODE", DataType::Integer}, {"NAME", DataType::String, 20}});
    test::CreateTable(*memory_, "PEOPLE", fields, indexes, constraints);
    TVRDTable& target = MakeOpen<TVRDTable>("PEOPLE");

    std::string log;
    bool goOn = true;
    // The first argument is a table other than the source, and the log then says "unknown" as it
    // does for a null one. The line is written before the error leaves the call.
    EXPECT_EQ(NativeErrorOf([&] { CopyRecords(&target, source, target, log, goOn, false, false, nullptr, 0, 100); }),
              10499);
    EXPECT_EQ(log, "Error copying table \"unknown\". Data type of field 'CODE' is not supported\r\n");
    // The missing field object stops the copy before any record is posted.
    EXPECT_TRUE(target.IsEmpty());

    log.clear();
    EXPECT_FALSE(CopyRecords(&target, source, target, log, goOn, true, false, nullptr, 0, 100));
    // With errors ignored, CODE is left null and the other values of each record still arrive.
    EXPECT_EQ(test::RowTexts(target), (std::vector<std::string>{"1|<null>|Ana", "2|<null>|Bia"}));
    EXPECT_EQ(log, "Error copying table \"unknown\". Data type of field 'CODE' is not supported\r\n"
                   "Error copying table \"unknown\". Data type of field 'CODE' is not supported\r\n");
}

TEST_F(CopyRecordsTest, RecordsASourceCannotReadAreSkippedAndLogged) {
    struct Case {
        std::set<int> bad;
        std::vector<int32_t> copied;
        std::string log;
    };
    // With rows 3 and 4 bad, moving onto row 3 fails and so does positioning on row 4, which gives
    // two log lines before the copy resumes at row 5.
    const std::vector<Case> cases = {
        {{3}, {1, 2, 4, 5, 6}, "Record #3 corrupted and skipped.\r\n"},
        {{3, 4}, {1, 2, 5, 6}, "Record #3 corrupted and skipped.\r\nRecord #4 corrupted and skipped.\r\n"},
        // Nothing left to position on: the copy ends instead of looping.
        {{6}, {1, 2, 3, 4, 5}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        DamagedSource source(nullptr, 6, c.bad);
        source.Open();
        TVRDFieldDefs fields;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        test::AddFields(fields, {{"ID", DataType::Integer}, {"NAME", DataType::String, 20}});
        // The tables stay in the memory storage for the whole test, so each case needs its own
        // name: the first bad row and the number of bad rows give SAVED31, SAVED32 and SAVED61.
        const std::string name = "SAVED" + std::to_string(*c.bad.begin()) + std::to_string(c.bad.size());
        test::CreateTable(*memory_, name, fields, indexes, constraints);
        TVRDTable& target = MakeOpen<TVRDTable>(name);
        std::string log;
        bool goOn = true;
        // Skipped unreadable records do not make the result false, unlike a record that cannot be
        // posted; the log is where they show.
        EXPECT_TRUE(CopyRecords(&target, source, target, log, goOn, true, false, nullptr, 0, 100));
        EXPECT_EQ(log, c.log);
        std::vector<int32_t> ids;
        for (target.First(); !target.Eof(); target.Next()) ids.push_back(target.FieldByName("ID").AsInteger());
        EXPECT_EQ(ids, c.copied);
    }
}

TEST_F(CopyRecordsTest, PrepareRepairOpensTheTableOnceAndHoldsNothingAfterwards) {
    TVRDTable& table = MakeTable("GUESTS");
    table.PrepareRepair();
    // The flags and the database pointer are back to their empty state, so the table can be opened
    // in the ordinary way right after.
    EXPECT_EQ(table.DatabaseFlags(), 0);
    EXPECT_EQ(table.Database(), nullptr);
    table.Open();
    EXPECT_TRUE(table.IsEmpty());
    table.Close();

    TVRDTable& missing = MakeTable("NOWHERE");
    // A table that does not exist fails with its own engine error, and the failure path must let
    // the database go just as the success path does.
    EXPECT_EQ(NativeErrorOf([&] { missing.PrepareRepair(); }), 10028);
    EXPECT_EQ(missing.DatabaseFlags(), 0);
    EXPECT_EQ(missing.Database(), nullptr);
}

TEST(SameDatabaseFile, OneFileUnderEverySpelling) {
    test::TempDir dir;
    const std::string file = dir.File("hotel.vrd");
    const std::string other = dir.File("other.vrd");
    for (const std::string& path : {file, other}) std::ofstream(path) << "x";
    const std::string link = dir.File("link.vrd");
    std::filesystem::create_symlink(file, link);
    // The path is taken relative to the working directory of the process, because that is where a
    // relative name is looked up.
    const std::string relative =
        std::filesystem::relative(file, std::filesystem::current_path()).string();
    const std::string dotted = dir.File("sub/../hotel.vrd");
    // The directory has to exist before the comparisons: the system resolves "sub/.." by entering
    // sub, so without it the dotted path would lead to no file.
    std::filesystem::create_directory(dir.File("sub"));

    EXPECT_TRUE(SameDatabaseFile(file, file));
    EXPECT_TRUE(SameDatabaseFile(file, link));
    EXPECT_TRUE(SameDatabaseFile(relative, file));
    EXPECT_TRUE(SameDatabaseFile(dotted, link));
    EXPECT_FALSE(SameDatabaseFile(file, other));
    // One file exists and the other does not, so they cannot be the same one.
    EXPECT_FALSE(SameDatabaseFile(file, dir.File("missing.vrd")));
    EXPECT_TRUE(SameDatabaseFile(dir.File("missing.vrd"), dir.File("sub/../missing.vrd")))
        << "files that cannot be looked at compare by absolute path";
}

}  // namespace
}  // namespace vrd
