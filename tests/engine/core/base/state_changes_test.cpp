#include "engine/core/base/state_changes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vrd {
namespace {

// A counted value's every assignment and step moves its owner's mark,
// whether or not the value ends up different (a value set back to what it
// was is a change the mark must not hide); reads leave it alone.
TEST(StateChanges, EveryWriteOfACountedValueMovesTheMarkAndNoReadDoes) {
    struct Case {
        const char* name;
        std::function<void(TVRDCountedValue<int64_t>&)> step;
        bool moves;
    };
    const Case cases[] = {
        {"assignment", [](auto& v) { v = 7; }, true},
        {"assignment of the same value", [](auto& v) { v = static_cast<int64_t>(v); }, true},
        {"increment", [](auto& v) { ++v; }, true},
        {"decrement", [](auto& v) { --v; }, true},
        {"addition", [](auto& v) { v += 3; }, true},
        {"addition of zero", [](auto& v) { v += 0; }, true},
        {"subtraction", [](auto& v) { v -= 2; }, true},
        {"read", [](auto& v) { EXPECT_GE(static_cast<int64_t>(v) + 1, 1); }, false},
        {"comparison", [](auto& v) { EXPECT_FALSE(v == -1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVRDStateChanges changes;
        TVRDCountedValue<int64_t> value(changes);
        const TVRDStateChanges::Mark before = changes.Get();
        c.step(value);
        EXPECT_EQ(changes.Get() != before, c.moves);
    }
}

TEST(StateChanges, CountedValuesKeepTheirValues) {
    TVRDStateChanges changes;
    TVRDCountedValue<int32_t> value(changes);
    EXPECT_EQ(value, 0);
    value = 5;
    ++value;
    value += 10;
    --value;
    value -= 4;
    EXPECT_EQ(value, 11);
    EXPECT_EQ(changes.Get().Changes, 5u);
}

// A mark kept from an owner freed since never matches one made later, even
// at the same address and after as many changes.
TEST(StateChanges, NoTwoOwnersShareAMark) {
    TVRDStateChanges::Mark kept;
    {
        auto first = std::make_unique<TVRDStateChanges>();
        first->Note();
        kept = first->Get();
    }
    // The allocator mostly hands the freed block out again.
    for (int i = 0; i < 64; ++i) {
        auto later = std::make_unique<TVRDStateChanges>();
        later->Note();
        EXPECT_NE(later->Get(), kept);
        EXPECT_NE(later->Get(), TVRDStateChanges::Mark{}) << "an empty mark matches no owner";
    }
}

}  // namespace
}  // namespace vrd
