// Search planning against a plain walk (search_differential.h) on a disk
// table in a database file: record ids with the disk engine's pages and
// slots, index trees on disk pages, records read through the page cache.

#include <gtest/gtest.h>

#include <memory>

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

}  // namespace
}  // namespace vrd
