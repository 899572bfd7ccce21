#pragma once
// A running engine for one test: started in SetUp, stopped in TearDown,
// where the stop must succeed and leave no storage behind.

#include <gtest/gtest.h>

#include "engine/core/table/database_data.h"
#include "engine/sql/engine_start.h"

namespace vrd::test {

class EngineTest : public testing::Test {
protected:
    void SetUp() override { StartEngine(); }
    void TearDown() override {
        EXPECT_NO_THROW(StopEngine());
        EXPECT_EQ(DatabaseDataList().Count(), 0);
    }
};

}  // namespace vrd::test
