/*
 * Drives a table's indexes and constraints through cursors and checks index order, record numbers,
 * error messages and page writes. The random test keeps a map from record slot to row beside the
 * table: each insert or update is judged by the map, compared with the table's own constraint
 * check, and then either posted and copied to the map or cancelled. Fill writes a Row into the
 * cursor's buffer, Violation checks that buffer, and Walk reads an index back as a list of slots.
 * The tests begin an insert or edit before Fill, and clear the cursor's edge flags before they
 * read a record by its id. The later tests cover temporary indexes, page release and the binding
 * of constraint definitions.
 */
#include "engine/core/table/index_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <tuple>

#include "engine/core/table/btree_record_index.h"
#include "engine/core/table/constraint_manager.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/table/table_data.h"
#include "tests/support/engine_error.h"
#include "tests/support/table_fixture.h"

namespace vrd {
namespace {

using test::ErrorOf;
using test::TableFixture;
using test::TestCursor;
using test::TestExpression;
using test::TestSession;

// Fields: ID, A, B (unique), D (a long text, cut in its index), E (no index).
enum { kId = 0, kA = 1, kB = 2, kD = 3, kE = 4 };

// The column order must match the kId to kE enum, because Fill and the filters address fields by
// number. The table starts without indexes, so each test adds just those it needs.
std::unique_ptr<TestCursor> CreateGuests(TableFixture& f, const std::string& name = "GUESTS") {
    return f.CreateTable(name, {{"ID", DataType::Integer},
                                {"A", DataType::Integer},
                                {"B", DataType::String, 10},
                                {"D", DataType::String, 40},
                                {"E", DataType::Integer}});
}

// Both extra lists are sized to the column list. The definitions are reloaded after each addition,
// so a caller can go straight on to SetIndexName.
void AddIndex(TestCursor& c, const std::string& name, const TStringList& fields, bool primary, bool unique) {
    TVRDIndexDef def;
    def.SetName(name);
    def.SetColumns(fields, TStringList(fields.size()), TStringList(fields.size()));
    def.Primary = primary;
    def.Unique = unique;
    c.AddIndex(def);
    c.ReloadIndexDefs();
}

// Model::Order picks its sort rule by these three names, so an index added here needs a rule
// there. The primary and the unique index also bring constraints with them, whose names C_PK$ID
// and C_Unique$B appear in the messages of Model::Expected.
void AddGuestIndexes(TestCursor& c) {
    AddIndex(c, "PK", {"ID"}, true, false);
    AddIndex(c, "UB", {"B"}, false, true);
    AddIndex(c, "IAD", {"A", "D"}, false, false);
}

// One record's values held outside the table, where an empty optional stands for a null field. The
// tests build it by position as id, a, b, d, e, so reordering the members would silently move
// their values.
struct Row {
    std::optional<int32_t> id;
    std::optional<int32_t> a;
    std::optional<std::string> b;
    std::optional<std::string> d;
    std::optional<int32_t> e;
};

// Every field is written, nulls included, so nothing from an earlier record or an earlier Fill
// survives in the buffer. Tests rely on this when they fill the same insert buffer several times.
void Fill(TestCursor& c, const Row& r) {
    auto setInt = [&](int32_t field, const std::optional<int32_t>& v) {
        if (v) c.SetInt(field, *v); else c.SetNull(field);
    };
    auto setText = [&](int32_t field, const std::optional<std::string>& v) {
        if (v) c.SetText(field, *v); else c.SetNull(field);
    };
    setInt(kId, r.id);
    setInt(kA, r.a);
    setText(kB, r.b);
    setText(kD, r.d);
    setInt(kE, r.e);
}

TVRDBaseConstraintManager& Constraints(TestCursor& c) { return *c.TableData->GetConstraintManager(); }

// The whole message CheckConstraints raises for the cursor's buffer, or "".
std::string Violation(TestCursor& c, bool forInsert) {
    const std::string e = ErrorOf([&] {
        // The fourth argument asks for an exception instead of a false result, so the message text
        // can be compared.
        Constraints(c).CheckConstraints(c.Session->SessionId, c.CurrentBuffer, true, true, c.CurrentRecordId,
                                        forInsert, c.OldBuffer);
    });
    // ErrorOf answers "no error" when nothing is thrown. Mapping that to an empty string lets the
    // result be compared directly with Model::Expected.
    return e == "no error" ? "" : e;
}

// Record ids in the cursor's index order.
std::vector<int32_t> Walk(TestCursor& c, const std::string& index) {
    // This switches the cursor to the given index and leaves it past the last record. A caller
    // that wants to read or edit afterwards has to position it again and clear the edge flags.
    c.SetIndexName(index);
    c.ResetRecordBitmap();
    c.GotoBegin();
    std::vector<int32_t> slots;
    while (c.GetRecord(kNavNext) == kNavFound) slots.push_back(c.CurrentRecordId.Number);
    return slots;
}

// Nulls first, then values; equal keys by record id.
template <typename T>
int CompareOpt(const std::optional<T>& x, const std::optional<T>& y) {
    // With a null on either side the values are not touched: (null, 5) gives -1, (5, null) gives 1
    // and (null, null) gives 0, which leaves the decision to the next column or the slot.
    if (!x || !y) return x ? 1 : (y ? -1 : 0);
    return *x < *y ? -1 : (*y < *x ? 1 : 0);
}

// The reference for the random test: it derives order and constraint results from plain rows by
// sorting and full scans, so it shares no logic with the indexes under test.
struct Model {
    std::map<int32_t, Row> rows;  // slot -> row

    std::vector<int32_t> Order(const std::string& index) const {
        std::vector<int32_t> slots;
        for (const auto& [slot, row] : rows) slots.push_back(slot);
        auto compare = [&](int32_t s, int32_t t) {
            const Row& x = rows.at(s);
            const Row& y = rows.at(t);
            int r = 0;
            if (index == "PK") r = CompareOpt(x.id, y.id);
            if (index == "UB") r = CompareOpt(x.b, y.b);
            if (index == "IAD") {
                r = CompareOpt(x.a, y.a);
                // D decides only between rows with equal A. The whole text is compared here, so
                // the index must settle rows whose cut keys are equal in the same way.
                if (r == 0) r = CompareOpt(x.d, y.d);
            }
            // std::sort does not keep equal elements in place, so the slot must break ties. A has
            // just 12 different values besides null, and without this rule the expected order of
            // IAD would not be unique.
            return r != 0 ? r < 0 : s < t;
        };
        std::sort(slots.begin(), slots.end(), compare);
        return slots;
    }
    // The message the constraints must give for row (slot -1 for an insert).
    std::string Expected(const Row& r, int32_t slot) const {
        // The order of the three checks is part of the expectation. A row that repeats both an ID
        // and a B must be reported for the primary key, and a null ID is reported before any
        // duplicate is looked for.
        if (!r.id) return "Constraint 'C_PK$ID' violated. Value in field 'ID' cannot be null - Native error: 30330";
        for (const auto& [s, other] : rows)
            if (s != slot && other.id == r.id)
                return "Primary Key constraint 'C_PK$ID' violated. Duplicate found. - Native error: 30319";
        // Two empty optionals compare equal, so a second row with a null B counts as a duplicate,
        // just as the unique constraint treats it.
        for (const auto& [s, other] : rows)
            if (s != slot && other.b == r.b)
                return "Constraint unique 'C_Unique$B' violated. Duplicate found. - Native error: 30320";
        return "";
    }
};

// The value ranges are narrow on purpose of collisions: 600 IDs and 900 B texts make refused rows
// common, while 12 A values and 40 D texts give IAD many equal keys. E is never null and lies in
// no index.
Row RandomRow(std::mt19937& rng) {
    // The draw runs from 0 to 99 and the value is kept when it reaches percentNull, so maybe(10)
    // leaves the field null for the ten draws 0 to 9.
    auto maybe = [&](int percentNull) { return static_cast<int>(rng() % 100) >= percentNull; };
    Row r;
    if (maybe(3)) r.id = static_cast<int32_t>(rng() % 600);
    if (maybe(10)) r.a = static_cast<int32_t>(rng() % 12);
    if (maybe(10)) {
        char b[8];
        std::snprintf(b, sizeof b, "K%03u", static_cast<unsigned>(rng() % 900));
        r.b = b;
    }
    if (maybe(10)) {
        // A shared head longer than the indexed part: equal cut keys are
        // settled by the full values.
        char d[48];
        // The shared head has 29 characters and the number adds 3, so the text of 32 fits both the
        // field's 40 and this buffer with its terminator.
        std::snprintf(d, sizeof d, "A-LONG-SHARED-PREFIX-OF-TEXT-%03u", static_cast<unsigned>(rng() % 40));
        r.d = d;
    }
    r.e = static_cast<int32_t>(rng() % 1000);
    return r;
}

TEST(IndexManager, IndexesFollowARandomModelThroughInsertsUpdatesAndDeletes) {
    TableFixture f;
    auto c = CreateGuests(f);
    AddGuestIndexes(*c);
    Model model;
    // A fixed seed makes a failure come back at the same step. An added or removed rng call shifts
    // every later choice.
    std::mt19937 rng(20261212);
    int refused = 0;
    for (int step = 0; step < 2500; ++step) {
        // Below 50 rows each step inserts, which also keeps the modulus further down from being
        // zero. Above that, 0 to 4 insert, 5 to 7 update, and 8 and 9 delete.
        const int op = model.rows.size() < 50 ? 0 : static_cast<int>(rng() % 10);
        if (op < 5) {
            const Row r = RandomRow(rng);
            c->BeginInsert();
            Fill(*c, r);
            const std::string expected = model.Expected(r, -1);
            // The check runs before the post, so PostRecord is reached only with a row that model
            // and table both accept.
            ASSERT_EQ(Violation(*c, true), expected) << "insert at step " << step;
            if (!expected.empty()) {
                ++refused;
                c->CancelRecord();
                continue;
            }
            c->PostRecord();
            // The table chooses the slot, so the model can learn it only from the cursor after the
            // post.
            model.rows[c->CurrentRecordId.Number] = r;
        } else {
            auto it = model.rows.begin();
            std::advance(it, static_cast<long>(rng() % model.rows.size()));
            // kNavCurrent reads the record that CurrentRecordId names. The edge flags are cleared
            // because an earlier Walk may have left the cursor past the last record.
            c->CurrentRecordId = TVRDRecordId{it->first, 0};
            c->BeforeFirst = c->AfterLast = false;
            ASSERT_EQ(c->GetRecord(kNavCurrent), kNavFound);
            if (op < 8) {
                Row r = RandomRow(rng);
                if (rng() % 2) r.id = it->second.id;  // keys kept in part
                if (rng() % 2) r.b = it->second.b;
                c->EditRecord();
                Fill(*c, r);
                // The row's own slot is left out of the duplicate search. Without that, an update
                // that keeps its ID, about every second one, would be expected to fail against
                // itself.
                const std::string expected = model.Expected(r, it->first);
                ASSERT_EQ(Violation(*c, false), expected) << "update at step " << step;
                if (!expected.empty()) {
                    ++refused;
                    c->CancelRecord();
                    continue;
                }
                c->PostRecord();
                it->second = r;
            } else {
                c->DeleteRecord();
                model.rows.erase(it);
            }
        }
        // This comes up at steps 499, 999 and so on to 2499, unless the step was refused and left
        // the loop body early.
        if (step % 500 == 499) {
            for (const char* index : {"PK", "UB", "IAD"}) ASSERT_EQ(Walk(*c, index), model.Order(index)) << index;
        }
    }
    // These two bounds guard the test itself: with hardly any refusals or few rows left, the
    // comparisons above would show little.
    EXPECT_GT(refused, 20);
    EXPECT_GT(model.rows.size(), 150u);

    // Record numbers by index, both ways, and backward navigation.
    for (const char* index : {"PK", "UB", "IAD"}) {
        const std::vector<int32_t> order = model.Order(index);
        c->SetIndexName(index);
        c->ResetRecordBitmap();
        // Record numbers start at 1, so position k has number k + 1: the slot at order[37] must
        // report 38, and going to number 38 must lead back to that slot. Steps of 37 keep the cost
        // down while still reaching across the index.
        for (size_t k = 0; k < order.size(); k += 37) {
            c->CurrentRecordId = TVRDRecordId{order[k], 0};
            c->BeforeFirst = c->AfterLast = false;
            ASSERT_EQ(c->GetRecNo(), static_cast<int64_t>(k + 1)) << index;
            c->SetRecNo(static_cast<int64_t>(k + 1));
            ASSERT_EQ(c->CurrentRecordId.Number, order[k]) << index;
        }
        std::vector<int32_t> backward;
        c->GotoEnd();
        while (c->GetRecord(kNavPrior) == kNavFound) backward.push_back(c->CurrentRecordId.Number);
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, order) << index;
    }

    // A filtering cursor on an index keeps an index-ordered bitmap.
    c->SetIndexName("IAD");
    c->SetFilterObject(std::make_unique<TestExpression>(
        [](const uint8_t* buffer) { return !IsFieldNull(buffer, kA) && buffer != nullptr; }));
    std::vector<int32_t> expected;
    for (int32_t slot : model.Order("IAD"))
        if (model.rows.at(slot).a) expected.push_back(slot);
    // The count has to cover only the rows the filter lets through, which are those with a value
    // in A.
    EXPECT_EQ(c->GetRecordCount(), static_cast<int64_t>(expected.size()));
    ASSERT_TRUE(c->RecordBitmap->IsIndexOrdered());
    c->GotoBegin();
    std::vector<int32_t> filtered;
    while (c->GetRecord(kNavNext) == kNavFound) {
        filtered.push_back(c->CurrentRecordId.Number);
        // Under a filter the record number counts included records only. The 50th slot found must
        // report 50, whatever its place in the whole index.
        if (filtered.size() % 50 == 0) {
            EXPECT_EQ(c->GetRecNo(), static_cast<int64_t>(filtered.size()));
        }
    }
    EXPECT_EQ(filtered, expected);
}

TEST(IndexManager, NavigationGoesOnFromTheKeyOfARecordThatIsGone) {
    TableFixture f;
    auto c = CreateGuests(f);
    // No unique index on B exists here, so the three rows below may all leave B null.
    AddIndex(*c, "IA", {"A"}, false, false);
    for (int32_t a : {10, 20, 30}) {
        c->BeginInsert();
        Fill(*c, Row{a, a, std::nullopt, std::nullopt, 0});
        c->PostRecord();
    }
    // A second cursor deletes the record the first one stands on, so the first gets no notice
    // through its own calls.
    auto other = f.Open("GUESTS");
    c->SetIndexName("IA");
    c->GotoBegin();
    ASSERT_EQ(c->GetRecord(kNavNext), kNavFound);
    ASSERT_EQ(c->GetRecord(kNavNext), kNavFound);
    ASSERT_EQ(c->GetInt(kA), 20);
    other->CurrentRecordId = c->CurrentRecordId;
    other->BeforeFirst = false;
    ASSERT_EQ(other->GetRecord(kNavCurrent), kNavFound);
    other->DeleteRecord();
    // The record with A = 20 is gone, so the next step cannot start from the record itself. It has
    // to land on 30, neither starting over at 10 nor ending early.
    ASSERT_EQ(c->GetRecord(kNavNext), kNavFound);
    EXPECT_EQ(c->GetInt(kA), 30);
    ASSERT_EQ(c->GetRecord(kNavNext), kNavAfterLast);
    EXPECT_TRUE(c->AfterLast);
}

TEST(IndexManager, AnUpdateThatKeepsEveryKeyWritesNoIndexPage) {
    TableFixture f;
    auto c = CreateGuests(f);
    AddGuestIndexes(*c);
    for (int32_t i = 0; i < 300; ++i) {
        c->BeginInsert();
        // B is built from i because UB refuses repeated values, while A repeats the values 0 to 6.
        Fill(*c, Row{i, i % 7, "K" + std::to_string(i), "D", i});
        c->PostRecord();
    }
    test::TestPageStore& pages = f.Table("GUESTS")->Pages();
    const TVRDIndexDef* pk = static_cast<const TVRDIndexDef*>(
        c->TableData->GetIndexManager()->GetIndexDefs().FindIndexDef("PK"));
    const int32_t changeCount = pk->ChangeCount;
    // The counters are read after all inserts, so a difference later on comes from the edits
    // alone.
    const int64_t writes = pages.WriteCount;
    c->CurrentRecordId = TVRDRecordId{42, 0};
    c->BeforeFirst = false;
    ASSERT_EQ(c->GetRecord(kNavCurrent), kNavFound);
    c->EditRecord();
    // E belongs to none of the three indexes, so every key stays as it was.
    c->SetInt(kE, 99999);
    c->PostRecord();
    EXPECT_EQ(pages.WriteCount, writes);
    // The index's change count still advances by one although no page is written. The temporary
    // index test compares this count with the table's change counter to tell whether an index is
    // current.
    EXPECT_EQ(pk->ChangeCount, changeCount + 1);
    // Changing one key writes that index's pages.
    c->EditRecord();
    // The other rows have A between 0 and 6, so 100 moves slot 42 to the very end of IAD.
    c->SetInt(kA, 100);
    c->PostRecord();
    EXPECT_GT(pages.WriteCount, writes);
    EXPECT_EQ(Walk(*c, "IAD").back(), 42);
}

TEST(IndexManager, TemporaryIndexesBelongToTheirSessionAndAreRebuiltWhenOutdated) {
    TableFixture f;
    auto c1 = CreateGuests(f);
    for (int32_t i = 0; i < 50; ++i) {
        c1->BeginInsert();
        // A runs from 50 down to 1, the reverse of the insert order, so reading in slot order
        // cannot pass for index order.
        Fill(*c1, Row{i, 50 - i, std::nullopt, std::nullopt, 0});
        c1->PostRecord();
    }
    TestSession second(&f.Database);
    second.Connect(&f.Database);
    second.SessionId = 1;  // the base storage numbers every session 0
    auto c2 = f.Open("GUESTS", &second);
    test::TestTableData& table = *f.Table("GUESTS");
    // Taken before any temporary index exists, so that the later comparison shows their pages
    // going to the separate temporary store.
    const int32_t tablePages = table.Pages().AllocatedCount();

    // Both cursors ask for the same order but in different sessions, and each must get an index of
    // its own under its own name.
    c1->SetOrderFields({"A"}, {""}, {""}, 0);
    c2->SetOrderFields({"A"}, {""}, {""}, 0);
    ASSERT_NE(c1->IndexName, c2->IndexName);
    EXPECT_EQ(c1->IndexName.rfind("TEMPORARY_INDEX_", 0), 0u);
    TVRDBaseIndexManager& indexes = *table.GetIndexManager();
    const auto* def1 = static_cast<const TVRDIndexDef*>(indexes.GetIndexDefs().FindIndexDef(c1->IndexName));
    ASSERT_NE(def1, nullptr);
    EXPECT_TRUE(def1->Temporary);
    EXPECT_EQ(def1->SessionId, f.Session.SessionId);
    EXPECT_EQ(table.Pages().AllocatedCount(), tablePages);
    EXPECT_GT(table.TemporaryPages().AllocatedCount(), 0);
    // Another session's temporary index is never found.
    EXPECT_EQ(indexes.FindIndex({"A"}, {""}, table.GetFieldManager()->GetFieldDefs(), 999, {""}), -1);

    // A rolled-back insert outdates the index; the rollback rebuilds it.
    f.Session.StartTransaction();
    c1->BeginInsert();
    // A = -5 would sort first. After the rollback the walk must again start at 1 and give 50 rows,
    // so a leftover key would show in both checks.
    Fill(*c1, Row{1000, -5, std::nullopt, std::nullopt, 0});
    c1->PostRecord();
    f.Session.Rollback();
    // The definition is looked up by name again instead of through the pointer from before the
    // rollback, which may not outlast the rebuild.
    def1 = static_cast<const TVRDIndexDef*>(indexes.GetIndexDefs().FindIndexDef(c1->IndexName));
    EXPECT_EQ(def1->ChangeCount, table.GetRecordManager()->GetChangeCounter());
    std::vector<int64_t> as;
    c1->GotoBegin();
    while (c1->GetRecord(kNavNext) == kNavFound) as.push_back(c1->GetInt(kA));
    ASSERT_EQ(as.size(), 50u);
    EXPECT_TRUE(std::is_sorted(as.begin(), as.end()));
    EXPECT_EQ(as.front(), 1);

    // An index that missed changes is rebuilt on refresh, whatever session made it.
    const int32_t counter = table.GetRecordManager()->GetChangeCounter();
    auto* def2 = static_cast<TVRDIndexDef*>(indexes.GetIndexDefs().FindIndexDef(c2->IndexName));
    // Setting the count back by one makes the second session's index look as if it had missed a
    // change.
    def2->ChangeCount = counter - 1;
    bool rebuilt = false;
    indexes.RefreshTemporaryIndexes(c1.get(), rebuilt);
    // The pages are applied under the session that ran the refresh, the first one, although the
    // index belongs to the second.
    table.TemporaryPages().ApplyChanges(f.Session.SessionId);
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(def2->ChangeCount, counter);
    // Nothing has changed since the last refresh, so the flag, still true from that call, must be
    // set back to false.
    indexes.RefreshTemporaryIndexes(c1.get(), rebuilt);
    EXPECT_FALSE(rebuilt);
    // The cursor was opened in the second session, so it is released before that session
    // disconnects.
    c2.reset();
    second.Disconnect();
}

TEST(IndexManager, BuildingAnIndexOverExistingRowsAndDeletingIt) {
    TableFixture f;
    auto c = CreateGuests(f);
    for (int32_t i = 0; i < 200; ++i) {
        c->BeginInsert();
        // 37 and 200 have no common factor, so A takes each value from 0 to 199 once in scattered
        // order: 0, 37, 74 and so on, with i = 6 giving 222 % 200 = 22.
        Fill(*c, Row{i, (i * 37) % 200, std::nullopt, std::nullopt, 0});
        c->PostRecord();
    }
    AddIndex(*c, "IA", {"A"}, false, false);
    std::vector<int64_t> as;
    c->SetIndexName("IA");
    c->GotoBegin();
    while (c->GetRecord(kNavNext) == kNavFound) as.push_back(c->GetInt(kA));
    ASSERT_EQ(as.size(), 200u);
    // As each value occurs once, the record at position i of the index must hold exactly i.
    for (int64_t i = 0; i < 200; ++i) EXPECT_EQ(as[static_cast<size_t>(i)], i);
    TVRDBaseIndexManager& indexes = *c->TableData->GetIndexManager();
    // The id is kept from before the deletion, because the last check looks the index up by it.
    const int32_t id = c->CurrentIndexId;
    indexes.DeleteIndex(c->Session->SessionId, id);
    f.Table("GUESTS")->Pages().ApplyChanges(c->Session->SessionId);
    // IA was the only index, so no allocated page may remain once the deletion has been applied.
    EXPECT_EQ(f.Table("GUESTS")->Pages().AllocatedCount(), 0);
    EXPECT_EQ(ErrorOf([&] { indexes.GetIndex(id); }), "Index not found - Native error: 20018");
}

// ---------------------------------------------------------------- constraints

struct ConstraintFixture {
    ConstraintFixture() : c(CreateGuests(f, "T")) {}
    void Set(TVRDConstraintDefs& defs) { f.Table("T")->SetConstraintDefs(defs); }
    // With raise false a violation comes back as the result false instead of an exception. The
    // check always runs as for an insert.
    bool Check(bool raise) {
        return Constraints(*c).CheckConstraints(c->Session->SessionId, c->CurrentBuffer, true, raise,
                                                c->CurrentRecordId, true, c->OldBuffer);
    }
    // The fixture has to be declared before the cursor: the constructor creates c from f, and
    // reverse destruction lets the cursor go first.
    TableFixture f;
    std::unique_ptr<TestCursor> c;
};

TEST(ConstraintManager, PrimaryKeysRefuseDuplicatesAndAllNullKeys) {
    ConstraintFixture t;
    AddIndex(*t.c, "PK2", {"ID", "A"}, true, false);
    AddIndex(*t.c, "UB", {"B"}, false, true);
    t.c->BeginInsert();
    // ID is set and A is null. A primary key is refused as null only when all its columns are
    // null, so this row passes.
    Fill(*t.c, Row{1, std::nullopt, std::nullopt, std::nullopt, 0});
    EXPECT_EQ(Violation(*t.c, true), "");  // one column of two set
    t.c->PostRecord();
    t.c->BeginInsert();
    Fill(*t.c, Row{std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0});
    EXPECT_EQ(Violation(*t.c, true),
              "Constraint 'C_PK$ID$A' violated. Value in field 'ID,A' cannot be null - Native error: 30330");
    // The key (1, null) equals that of the posted row, so a null column matches another null. B is
    // set to "X" to keep the unique constraint out of this case.
    Fill(*t.c, Row{1, std::nullopt, "X", std::nullopt, 0});
    EXPECT_EQ(Violation(*t.c, true),
              "Primary Key constraint 'C_PK$ID$A' violated. Duplicate found. - Native error: 30319");
    // Two all-null unique keys collide.
    Fill(*t.c, Row{2, 2, std::nullopt, std::nullopt, 0});
    EXPECT_EQ(Violation(*t.c, true), "Constraint unique 'C_Unique$B' violated. Duplicate found. - Native error: 30320");
    EXPECT_FALSE(t.Check(false));
}

TEST(ConstraintManager, NotNullAndRangeChecks) {
    ConstraintFixture t;
    TVRDConstraintDefs defs;
    TVRDConstraintDefNotNull* nn = defs.AddNotNull();
    nn->SetName("NN_A");
    nn->SetTargetName("A");
    TVRDConstraintDefCheck* check = defs.AddCheck();
    check->SetName("RANGE_E");
    check->SetTargetName("E");
    check->MinValue->SetAsInteger(1);
    check->MaxValue->SetAsInteger(100);
    t.Set(defs);

    // Each failing case breaks one constraint only. With bounds 1 and 100, the value 100 still
    // passes while 0 and 101 do not, and a null E is not compared at all.
    struct Case {
        std::optional<int32_t> a, e;
        const char* error;
    } cases[] = {
        {1, std::nullopt, ""},
        {1, 5, ""},
        {1, 100, ""},
        {std::nullopt, 5, "Constraint 'NN_A' violated. Value in field 'A' cannot be null - Native error: 30026"},
        {1, 0, "Constraint 'RANGE_E' violated. Value in field 'E' cannot be lower than '1' - Native error: 30029"},
        {1, 101,
         "Constraint 'RANGE_E' violated. Value in field 'E' cannot be greater than '100' - Native error: 30030"},
    };
    for (const Case& k : cases) {
        t.c->BeginInsert();
        Fill(*t.c, Row{1, k.a, std::nullopt, std::nullopt, k.e});
        EXPECT_EQ(Violation(*t.c, true), k.error);
        // Without raising, the answer says the same.
        EXPECT_EQ(t.Check(false), std::string(k.error).empty());
    }
}

// A bound that cannot be read in the field's type cannot be met: every
// value of the field is refused with the check's message, never let through.
TEST(ConstraintManager, ABoundThatCannotBeReadInTheFieldsTypeRefusesEveryValue) {
    struct Case {
        const char* min;
        const char* max;
        const char* error;
    } cases[] = {
        {"abc", nullptr,
         "Constraint 'RANGE_E' violated. Value in field 'E' cannot be lower than 'abc' - Native error: 30029"},
        {nullptr, "1O0",
         "Constraint 'RANGE_E' violated. Value in field 'E' cannot be greater than '1O0' - Native error: 30030"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.error);
        // Each case gets a new table, so the bound of one case cannot affect the next.
        ConstraintFixture t;
        TVRDConstraintDefs defs;
        TVRDConstraintDefCheck* check = defs.AddCheck();
        check->SetName("RANGE_E");
        check->SetTargetName("E");
        if (k.min != nullptr) check->MinValue->SetAsString(k.min);
        if (k.max != nullptr) check->MaxValue->SetAsString(k.max);
        t.Set(defs);
        // The values would expose a lenient reading. "abc" taken as 0 would let 0 and 100 through,
        // and "1O0", which has a letter O in the middle, taken as 1 would let -5 and 0 through.
        for (int32_t e : {-5, 0, 100}) {
            t.c->BeginInsert();
            Fill(*t.c, Row{1, 1, std::nullopt, std::nullopt, e});
            EXPECT_EQ(Violation(*t.c, true), k.error);
            EXPECT_FALSE(t.Check(false));
        }
        // A null value is not compared, and passes.
        t.c->BeginInsert();
        Fill(*t.c, Row{1, 1, std::nullopt, std::nullopt, std::nullopt});
        EXPECT_EQ(Violation(*t.c, true), "");
    }
}

TEST(ConstraintManager, UnnamedConstraintsGetGeneratedNamesAndBindingErrors) {
    ConstraintFixture t;
    TVRDConstraintDefs defs;
    // Two unnamed constraints of the same kind on one field would get the same generated name, so
    // the second must keep the prefix and still differ from the first.
    defs.AddNotNull()->SetTargetName("A");
    defs.AddNotNull()->SetTargetName("A");
    defs.AddCheck()->SetTargetName("E");
    t.Set(defs);
    // The names are read from the manager's own definitions, not from the list passed in.
    TVRDConstraintDefs& bound = Constraints(*t.c).GetConstraintDefs();
    EXPECT_EQ(bound.GetConstraintDef(0)->Name(), "$C_NotNull$T$A");
    EXPECT_EQ(bound.GetConstraintDef(1)->Name().rfind("$C_NotNull$T$A", 0), 0u);
    EXPECT_NE(bound.GetConstraintDef(1)->Name(), "$C_NotNull$T$A");
    EXPECT_EQ(bound.GetConstraintDef(2)->Name(), "$C_Check$T$E");

    TVRDConstraintDefs missing;
    missing.AddNotNull()->SetTargetName("NOPE");
    EXPECT_EQ(ErrorOf([&] { t.Set(missing); }), "Field 'NOPE' not found - Native error: 30027");
    TVRDConstraintDefs noIndex;
    TVRDConstraintDefUnique* u = noIndex.AddUnique();
    // The target name of a unique constraint is an index, not a field, which is why the error
    // speaks of a missing index.
    u->SetTargetName("NOINDEX");
    EXPECT_EQ(ErrorOf([&] { t.Set(noIndex); }), "Index 'NOINDEX' not found - Native error: 30326");
}

TEST(ConstraintManager, DeletingAnIndexDeletesItsConstraint) {
    ConstraintFixture t;
    AddIndex(*t.c, "UB", {"B"}, false, true);
    // Adding the unique index alone creates this one constraint, since the test defines none
    // itself.
    ASSERT_EQ(Constraints(*t.c).GetConstraintDefs().GetCount(), 1);
    t.c->DeleteIndex("UB");
    t.f.Table("T")->Pages().ApplyChanges(t.c->Session->SessionId);
    EXPECT_EQ(Constraints(*t.c).GetConstraintDefs().GetCount(), 0);
}

}  // namespace
}  // namespace vrd
