// Search planning against a plain walk (search_differential.h) on the test
// engine and on MEMORY; the disk engine's run is with the disk table tests.

#include "tests/engine/core/table/search_differential.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/storage/memory/memory_engine.h"
#include "tests/support/sql_fakes.h"
#include "tests/support/test_engine.h"

namespace vrd {
namespace {

namespace sd = test::search_differential;

// Typed on the database, so each test body runs once on the test engine and once on MEMORY, with a
// new database and session every time.
template <typename Database>
class SearchDifferential : public ::testing::Test {
protected:
    SearchDifferential() { session_.Connect(&database_); }
    ~SearchDifferential() override {
        // The run was built on this session, and members are destroyed only after this body has
        // finished, so it has to go by hand before the disconnect.
        run_.reset();
        session_.Disconnect();
    }

    test::ScopedScanCursorFactory scanCursors_{&test::CreateTestScanCursor};
    Database database_;
    test::TestSession session_{&database_};
    std::unique_ptr<sd::Run> run_;
};

using Engines = ::testing::Types<test::TestDatabaseData, TVRDMemoryDatabaseData>;
TYPED_TEST_SUITE(SearchDifferential, Engines);

TYPED_TEST(SearchDifferential, AgreesWithAWalkThatTestsEveryRecord) {
    this->run_ = std::make_unique<sd::Run>(this->session_);
    this->run_->Check(2401, sd::RandomFilterCount());
    // Agreement alone could come from a planner that never leaves the full walk, so the run must
    // also have met every kind of scan listed.
    EXPECT_EQ(this->run_->Plans(), sd::AllScanKinds());
}

TYPED_TEST(SearchDifferential, SettlesTiesOnTheCutOfATextKeyByTheWholeValues) {
    this->run_ = std::make_unique<sd::Run>(this->session_, sd::CutTieTexts());
    this->run_->CheckFilters(sd::CutTieFilters());
}

TYPED_TEST(SearchDifferential, FindsTextKeysOfWholeValuesAcrossIndexPages) {
    this->run_ = std::make_unique<sd::Run>(this->session_, sd::WholeTextRows(150));
    this->run_->CheckFilters(sd::WholeTextFilters());
}

}  // namespace
}  // namespace vrd
