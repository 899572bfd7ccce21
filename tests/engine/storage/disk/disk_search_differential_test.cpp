// Search planning against a plain walk (search_differential.h) on a disk
// table in a database file: record ids with the disk engine's pages and
// slots, index trees on disk pages, records read through the page cache.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/expr/expression.h"
#include "tests/engine/core/table/search_differential.h"
#include "tests/engine/storage/disk/disk_sessions.h"

namespace vrd {
namespace {

namespace sd = test::search_differential;

class DiskSearchDifferential : public test::DiskSessionsTest {
protected:
    DiskSearchDifferential() : DiskSessionsTest(test::Backing::Posix) {}
    ~DiskSearchDifferential() override { run_.reset(); }

    std::unique_ptr<sd::Run> run_;
};

TEST_F(DiskSearchDifferential, AgreesWithAWalkThatTestsEveryRecord) {
    CreateDatabase();
    run_ = std::make_unique<sd::Run>(Connect());
    run_->Check(2402, sd::RandomFilterCount());
    EXPECT_EQ(run_->Plans(), sd::AllScanKinds());
}

TEST_F(DiskSearchDifferential, SettlesTiesOnTheCutOfATextKeyByTheWholeValues) {
    CreateDatabase();
    run_ = std::make_unique<sd::Run>(Connect(), sd::CutTieTexts());
    run_->CheckFilters(sd::CutTieFilters());
}

TEST_F(DiskSearchDifferential, FindsTextKeysOfWholeValuesAcrossIndexPages) {
    CreateDatabase();
    run_ = std::make_unique<sd::Run>(Connect(), sd::WholeTextRows(150));
    run_->CheckFilters(sd::WholeTextFilters());
}

// The table of the null-test scans: every type whose IS [NOT] NULL a scan
// may answer from the stored bytes, over many record pages.
enum : int32_t { kNId, kNI, kNG, kNF, kND, kNT, kNCh, kNW };
const char* const kNullFields[] = {"ID", "I", "G", "F", "D", "T", "CH", "W"};

// A filtered walk in storage order over thousands of records, with pages
// emptied and filled again, finds exactly the records whose field is null
// (or not) as the values were written (null, a value, a text whose first
// character is 0 with its null flag clear), and the same as a walk that
// tests every record through the whole condition; either way, from either
// edge, and when counting.
TEST_F(DiskSearchDifferential, NullTestsOfAStorageWalkAgreeWithTheValuesWritten) {
    CreateDatabase();
    test::TestSession& session = Connect();
    TVRDFieldDefs fields;
    test::AddFields(fields, {{"ID", DataType::Integer},
                             {"I", DataType::Integer},
                             {"G", DataType::LargeInt},
                             {"F", DataType::Float},
                             {"D", DataType::Date},
                             {"T", DataType::String, 12},
                             {"CH", DataType::Char, 4},
                             {"W", DataType::WideString, 10}});
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    test::TestCursor cursor(&session, "NULLS");
    cursor.CreateTable(fields, indexes, constraints);
    cursor.OpenTable();
    // Where each field's bytes start in a record buffer.
    std::vector<int32_t> offsets;
    for (const char* name : kNullFields) {
        TVRDExpression e;
        e.PrepareFilter(&cursor, std::string(name) + " IS NULL", false, false);
        offsets.push_back(e.Root->Operand(0)->AsFieldNode()->Offset);
    }
    // The null answer of each field of each ID written.
    std::map<int64_t, std::vector<bool>> nulls;
    std::mt19937 random(68);
    auto insert = [&](int64_t id) {
        cursor.BeginInsert();
        cursor.SetInt(kNId, id);
        std::vector<bool> null(std::size(kNullFields), false);
        for (int32_t f = kNI; f <= kNW; ++f) {
            const uint32_t pick = random() % 6;
            if (pick == 0) {
                cursor.SetNull(f);
                null[static_cast<size_t>(f)] = true;
                continue;
            }
            if (f == kNT || f == kNCh)
                cursor.SetText(f, pick == 1 ? "x" : "casa");
            else if (f == kNW)
                cursor.SetText(f, pick == 1 ? "y" : "largo");
            else
                cursor.SetInt(f, static_cast<int64_t>(random() % 1000));
            // A text whose first character is 0 is null as a value though
            // its flag is clear; one whose second is 0 is not.
            if (f >= kNT && pick == 2) {
                uint8_t* bytes = cursor.CurrentBuffer + offsets[static_cast<size_t>(f)];
                bytes[0] = 0;
                if (f == kNW) bytes[1] = 0;
                null[static_cast<size_t>(f)] = true;
            } else if (f >= kNT && pick == 3) {
                cursor.CurrentBuffer[offsets[static_cast<size_t>(f)] + (f == kNW ? 2 : 1)] = 0;
            }
            ASSERT_FALSE(cursor.IsNull(f));
        }
        cursor.PostRecord();
        nulls[id] = null;
    };
    session.StartTransaction();
    for (int64_t id = 0; id < 3000; ++id) insert(id);
    session.Commit(true);
    // Whole pages emptied, records gone here and there, then new ones.
    session.StartTransaction();
    std::vector<TVRDRecordId> gone;
    cursor.GotoBegin();
    while (cursor.GetRecord(kNavNext) == kNavFound) {
        const int64_t id = cursor.GetInt(kNId);
        if ((id >= 700 && id < 1500) || id % 97 == 0) gone.push_back(cursor.CurrentRecordId);
    }
    for (const TVRDRecordId& rid : gone) {
        cursor.CurrentRecordId = rid;
        cursor.BeforeFirst = false;
        cursor.AfterLast = false;
        ASSERT_EQ(cursor.GetRecord(kNavCurrent), kNavFound);
        nulls.erase(cursor.GetInt(kNId));
        cursor.DeleteRecord();
    }
    session.Commit(true);
    session.StartTransaction();
    for (int64_t id = 3000; id < 3600; ++id) insert(id);
    session.Commit(true);

    for (int32_t f = kNI; f <= kNW; ++f) {
        for (std::string filter : {"@ IS NULL", "@ IS NOT NULL", "@ IS NULL AND ID >= 2000",
                                   "@ IS NOT NULL AND ID >= 2000", "ID >= 2000 AND @ IS NULL"}) {
            const bool wantNull = filter.find("NOT") == std::string::npos;
            const bool idBound = filter.find("2000") != std::string::npos;
            filter.replace(filter.find('@'), 1, kNullFields[f]);
            std::set<int64_t> written;
            for (const auto& [id, null] : nulls)
                if (null[static_cast<size_t>(f)] == wantNull && (!idBound || id >= 2000)) written.insert(id);
            // Every record read and tested through the whole condition.
            cursor.CancelFilter();
            TVRDExpression condition;
            condition.PrepareFilter(&cursor, filter, false, false);
            std::vector<int64_t> tested;
            cursor.GotoBegin();
            while (cursor.GetRecord(kNavNext) == kNavFound) {
                condition.AssignRecordBuffer(cursor.CurrentBuffer, false);
                if (condition.IsTrue()) tested.push_back(cursor.GetInt(kNId));
            }
            ASSERT_EQ(std::set<int64_t>(tested.begin(), tested.end()), written) << filter;
            cursor.SetFilter(filter);
            std::vector<int64_t> forward;
            cursor.GotoBegin();
            while (cursor.GetRecord(kNavNext) == kNavFound) forward.push_back(cursor.GetInt(kNId));
            EXPECT_EQ(forward, tested) << filter << " (" << cursor.LastSearchPlan << ")";
            EXPECT_EQ(cursor.LastSearchPlan.rfind("scan storage", 0), 0u) << cursor.LastSearchPlan;
            std::vector<int64_t> backward;
            cursor.GotoEnd();
            while (cursor.GetRecord(kNavPrior) == kNavFound) backward.insert(backward.begin(), cursor.GetInt(kNId));
            EXPECT_EQ(backward, tested) << filter << " backward";
            cursor.ResetRecordBitmap();
            EXPECT_EQ(cursor.GetRecordCount(), static_cast<int64_t>(tested.size())) << filter << " counted";
        }
    }
    cursor.CancelFilter();
}

}  // namespace
}  // namespace vrd
