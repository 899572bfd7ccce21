/*
 * Checks the engine's wait window and its replaceable dialogs. The window model reads a clock the
 * tests set by hand, so each delay is reached without sleeping. The dialog tests go through the
 * shared EngineDialogs() object, so a replacement has to be undone before the next test.
 */
#include "engine/sql/session/engine_dialogs.h"

#include <gtest/gtest.h>

namespace vrd {
namespace {

class WaitWindowTest : public testing::Test {
protected:
    int64_t now = 0;
    // The lambda reads now at each call, so assigning now moves the window's clock.
    TVRDWaitWindowModel window{[this] { return now; }};
};

TEST_F(WaitWindowTest, WorkHalfDoneWithinTheDelayNeverShowsIt) {
    window.Start("Copying");
    now = 400;
    // Already past half before the delay ends, so the reports at 600 and 5000 leave it hidden.
    EXPECT_TRUE(window.Progress(51));
    now = 600;
    EXPECT_TRUE(window.Progress(52));
    now = 5000;
    EXPECT_TRUE(window.Progress(90));
    EXPECT_FALSE(window.Shown());
}

TEST_F(WaitWindowTest, SlowWorkShowsItAfterTheDelayOnly) {
    window.Start("Copying");
    now = 499;
    window.Progress(50);
    EXPECT_FALSE(window.Shown());
    now = 500;
    // Both bounds are exact: 499 is too early, 500 is enough, and 50 does not yet count as past
    // half.
    window.Progress(50);
    EXPECT_TRUE(window.Shown());
    EXPECT_EQ(window.Message(), "Copying");
    window.Finish();
    EXPECT_FALSE(window.Shown());
    EXPECT_TRUE(window.Finished());
}

TEST_F(WaitWindowTest, AbortAnswersFalseAtTheNextProgress) {
    window.Start("Copying");
    EXPECT_TRUE(window.Progress(10));
    window.Abort();
    EXPECT_FALSE(window.Progress(11));
}

TEST_F(WaitWindowTest, RestoreShowsItAgainAfterTheDelayUnderTheSameRule) {
    window.Start("Copying");
    now = 600;
    window.Progress(10);
    ASSERT_TRUE(window.Shown());
    window.BackgroundMode();
    EXPECT_FALSE(window.Shown());
    EXPECT_TRUE(window.Minimised());
    now = 2000;
    window.Progress(20);
    EXPECT_FALSE(window.Shown());

    window.Restore();
    EXPECT_FALSE(window.Minimised());
    // The delay runs again from Restore at 2000: 400 later is too early, 500 later shows it.
    now = 2400;
    window.Progress(30);
    EXPECT_FALSE(window.Shown());
    now = 2500;
    window.Progress(30);
    EXPECT_TRUE(window.Shown());

    // Past the limit at the restore's tick: it stays hidden.
    window.BackgroundMode();
    window.Restore();
    now = 3100;
    window.Progress(70);
    EXPECT_FALSE(window.Shown());
}

TEST(EngineDialogsTest, TheDefaultAsksNothingAndAnswersNo) {
    TVRDEngineDialogs& dialogs = EngineDialogs();
    EXPECT_FALSE(dialogs.AskRepair());
    std::string password = "kept";
    EXPECT_FALSE(dialogs.PromptPassword("", password));
    // A refused prompt leaves the caller's password as it was.
    EXPECT_EQ(password, "kept");
    dialogs.WaitStart("Working");
    EXPECT_TRUE(dialogs.WaitProgress(10));
    dialogs.WaitFinish();
}

TEST(EngineDialogsTest, AScopedReplacementIsUndone) {
    struct Yes : TVRDEngineDialogs {
        bool AskRepair() override { return true; }
    } yes;
    {
        // Declared after yes, so the replacement ends while yes still exists.
        ScopedEngineDialogs scoped(yes);
        EXPECT_TRUE(EngineDialogs().AskRepair());
    }
    EXPECT_FALSE(EngineDialogs().AskRepair());
}

}  // namespace
}  // namespace vrd
