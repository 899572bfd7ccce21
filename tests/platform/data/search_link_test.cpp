// Filters and searches, data sources and links, master and detail.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/data_source.h"
#include "tests/platform/data/fake_dataset.h"

namespace vrd::data::test {
namespace {

using rtl::TVariant;
using V = std::vector<std::string>;

// Returns the dataset closed, so a test can set filters or handlers before Open. The log is
// attached only after the rows are added and is kept as a plain pointer, so it must outlive the
// dataset; it may be null when a test needs no record of the calls.
std::unique_ptr<FakeDataSet> Guests(V* log) {
    auto d = std::make_unique<FakeDataSet>(
        nullptr, std::vector<FakeColumn>{{"ID", rtl::ftInteger}, {"NOME", rtl::ftString, 20}, {"CIDADE", rtl::ftString, 20}});
    d->AddRow({TVariant::Integer(1), TVariant::String("Ana"), TVariant::String("Recife")});
    d->AddRow({TVariant::Integer(2), TVariant::String("Bruno"), TVariant::String("Natal")});
    d->AddRow({TVariant::Integer(3), TVariant::String("Abel"), TVariant::String("Natal")});
    d->Log = log;
    return d;
}

int Id(TDataSet& d) { return d.FieldByName("ID").AsInteger(); }

// The dataset is never opened: each setter must reach its override, and the getters return the new
// settings, while it is closed. The two filter options combine to 3 in the log.
TEST(Filters, SettersReachTheDataSetsOverrides) {
    V log;
    auto d = Guests(&log);
    d->SetFilter("CIDADE = 'Natal'");
    d->SetFilterOptions(foCaseInsensitive | foNoPartialCompare);
    d->SetFiltered(true);
    d->SetOnFilterRecord([](TDataSet&, bool&) {});
    d->SetOnFilterRecord(nullptr);
    EXPECT_EQ(log, (V{"SetFilterText(CIDADE = 'Natal')", "SetFilterOptions(3)", "SetFiltered(true)",
                      "SetOnFilterRecord(handler)", "SetOnFilterRecord(none)"}));
    EXPECT_EQ(d->Filter(), "CIDADE = 'Natal'");
    EXPECT_EQ(d->FilterOptions(), foCaseInsensitive | foNoPartialCompare);
    EXPECT_TRUE(d->Filtered());
}

TEST(Filters, OnFilterRecordJudgesRecordsAndItsFailuresGoToTheHandler) {
    auto d = Guests(nullptr);
    std::vector<std::string> handled;
    // While this guard lives, errors raised by the filter handler arrive here and do not leave
    // Open or Next.
    ScopedExceptionHandler guard([&](const std::exception& e) { handled.push_back(e.what()); });
    d->SetOnFilterRecord([](TDataSet& ds, bool& accept) {
        // Throws before accept is assigned, so the value passed in decides. Row 1 is rejected for
        // its city, row 2 stays although it was not judged, and row 3 matches.
        if (ds.FieldByName("ID").AsInteger() == 2) DatabaseError("judging failed");
        accept = ds.FieldByName("CIDADE").AsString() == "Natal";
    });
    d->SetFiltered(true);
    d->Open();
    std::vector<int> ids;
    for (; !d->Eof(); d->Next()) ids.push_back(Id(*d));
    // Row 2's handler failed before deciding: the record keeps "accepted".
    EXPECT_EQ(ids, (std::vector<int>{2, 3}));
    // Only the first message is checked, not how many there are, so the test does not depend on
    // how often a record is judged.
    EXPECT_FALSE(handled.empty());
    EXPECT_EQ(handled[0], "judging failed");
}

TEST(Searches, FindCallsFindRecordWithRestartAndDirection) {
    V log;
    auto d = Guests(&log);
    d->Open();
    // Drops what Open may have logged, so that only the four searches are compared.
    log.clear();
    d->FindFirst();
    d->FindNext();
    d->FindLast();
    d->FindPrior();
    EXPECT_EQ(log, (V{"FindRecord(restart, forward)", "FindRecord(continue, forward)",
                      "FindRecord(restart, backward)", "FindRecord(continue, backward)"}));
    // With no filter set, the four calls visit records 1, 2, 3 and then 2 again.
    EXPECT_EQ(Id(*d), 2);
    EXPECT_TRUE(d->Found());
}

TEST(Searches, LocateAndLookupPassKeysAndOptionsThrough) {
    auto d = Guests(nullptr);
    d->Open();
    // Neither key matches as written: "NATAL" needs the case option, and "ab" needs both options
    // to match the start of "Abel". Bruno is also in Natal but fails on the name, so record 3 is
    // the one found.
    const TVariant keys = rtl::VarArrayOf({TVariant::String("NATAL"), TVariant::String("ab")});
    EXPECT_TRUE(d->Locate("CIDADE;NOME", keys, loCaseInsensitive | loPartialKey));
    EXPECT_EQ(d->LocateFields, "CIDADE;NOME");
    EXPECT_EQ(d->LocateValues, keys);
    EXPECT_EQ(d->LocateOptions, loCaseInsensitive | loPartialKey);
    EXPECT_EQ(Id(*d), 3);
    EXPECT_FALSE(d->Locate("CIDADE;NOME", keys, 0));  // exact and with case: none
    // A Locate that finds nothing leaves the current record where it was.
    EXPECT_EQ(Id(*d), 3);

    d->First();
    const TVariant found = d->Lookup("CIDADE;NOME", rtl::VarArrayOf({TVariant::String("Natal"), TVariant::String("Bruno")}),
                                     "ID;NOME");
    // Several result fields come back as an array in the order they were asked for, here ID and
    // then NOME.
    EXPECT_EQ(found, rtl::VarArrayOf({TVariant::Integer(2), TVariant::String("Bruno")}));
    EXPECT_EQ(d->LocateOptions, 0);
    EXPECT_EQ(Id(*d), 1);  // the position did not change
    // Lookup found record 2 while record 1 stayed current. If the cursor had been left on the
    // found row, this Next would move on to 3.
    d->Next();
    EXPECT_EQ(Id(*d), 2);  // and the cursor followed the shown record again
    EXPECT_TRUE(d->Lookup("NOME", TVariant::String("Zeca"), "ID").IsNull());
    EXPECT_EQ(Id(*d), 2);
}

TEST(Links, DataSourceAndLinkNotices) {
    V log;
    auto d = Guests(nullptr);
    // Writes one word for each notice, so the order of all calls can be compared as a single list.
    // A null field in RecordChanged means the record as a whole changed.
    struct Recorder : TDataLink {
        V* log;
        void ActiveChanged() override { log->push_back(Active() ? "active" : "inactive"); }
        void EditingChanged() override { log->push_back(Editing() ? "editing" : "browsing"); }
        void RecordChanged(TField* f) override { log->push_back(f ? "field " + f->FieldName() : "record"); }
        void DataSetChanged() override { log->push_back("dataset"); }
        void DataSetScrolled(int) override { log->push_back("scrolled"); }
        void CheckBrowseMode() override { log->push_back("checkbrowse"); }
        void UpdateData() override { log->push_back("updatedata"); }
    } link;
    // Must be set before the link is attached, because every override writes through this pointer
    // and it has no initial value.
    link.log = &log;
    TDataSource source(nullptr);
    link.SetDataSource(&source);
    source.SetDataSet(d.get());
    d->Open();
    d->Next();
    d->Edit();
    d->FieldByName("NOME").SetAsString("x");
    d->Post();
    d->Close();
    // Next and Edit both ask the links to settle first (checkbrowse) before the scroll or the
    // change of state is announced. Post sends updatedata while still editing, so a link can hand
    // over pending input before browsing is reported.
    EXPECT_EQ(log, (V{"active", "checkbrowse", "scrolled", "checkbrowse", "editing", "record", "field NOME",
                      "updatedata", "checkbrowse", "browsing", "dataset", "inactive"}));
    // Taking the dataset away from the source is enough to detach the link, which reads its
    // dataset through that source.
    source.SetDataSet(nullptr);
    EXPECT_EQ(link.DataSet(), nullptr);
}

TEST(Links, MasterLinkFollowsScrollsNotFieldChangesAndClosingDisables) {
    auto master = Guests(nullptr);
    FakeDataSet detail(nullptr, {{"HOSPEDE", rtl::ftInteger}});
    TDataSource source(nullptr);
    source.SetDataSet(master.get());
    V heard;
    // Adds the master's ID at the moment of the notice, which shows whether the detail hears of a
    // move before or after the master has its new record.
    detail.MasterLink.OnMasterChange = [&] { heard.push_back("change " + std::to_string(Id(*master))); };
    detail.MasterLink.OnMasterDisable = [&] { heard.push_back("disable"); };
    detail.MasterLink.SetFieldNames("ID");
    detail.MasterLink.SetDataSource(&source);
    master->Open();
    master->Next();
    master->Edit();
    master->FieldByName("ID").SetAsInteger(20);  // a field change: no change notice
    master->Post();
    master->Close();
    // Making the master current (Edit) counts as a record change.
    EXPECT_EQ(heard, (V{"disable", "change 1", "change 2", "change 2", "change 20", "disable"}));
    // Once the master is closed the field names no longer resolve to fields, so the list is empty
    // although "ID" is still set.
    ASSERT_EQ(detail.MasterLink.Fields().size(), 0u);
}

TEST(Links, CircularLinksAreRefused) {
    auto a = Guests(nullptr);
    auto b = Guests(nullptr);
    TDataSource sa(nullptr), sb(nullptr);
    sa.SetDataSet(a.get());
    sb.SetDataSet(b.get());
    // b follows a; a may not then follow b, nor b itself.
    b->MasterLink.SetDataSource(&sa);
    // Turns the outcome into text, so that a link wrongly accepted shows up as "no error" in the
    // comparison and does not pass silently.
    const auto refusal = [](auto&& f) {
        try {
            f();
        } catch (const EDatabaseError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(refusal([&] { a->MasterLink.SetDataSource(&sb); }), "Circular datalinks are not allowed");
    EXPECT_EQ(refusal([&] { b->MasterLink.SetDataSource(&sb); }), "Circular datalinks are not allowed");
    // Pointing a's data source at b would close the same ring from the other side.
    TDataSource viaA(nullptr);
    // Accepted, because viaA has no dataset yet and so leads nowhere. The ring a, viaA, b, sa, a
    // would only close when b is assigned to viaA, which is why that step has to be checked as
    // well.
    a->MasterLink.SetDataSource(&viaA);
    EXPECT_EQ(refusal([&] { viaA.SetDataSet(b.get()); }), "Circular datalinks are not allowed");
    EXPECT_TRUE(a->IsLinkedTo(&sb));  // sb's dataset b follows a
    // The question is whether the source's dataset follows this one. sa leads to a, whose link
    // ends at viaA, and the refused assignment left no dataset there to lead on to b.
    EXPECT_FALSE(b->IsLinkedTo(&sa));
}

}  // namespace
}  // namespace vrd::data::test
