// Desks: contexts that share one database file as two processes would.

#include "app/shell/app_context.h"

#include <gtest/gtest.h>

#include "app/services/guard.h"
#include "engine/sql/engine_start.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/engine_dialogs.h"
#include "platform/data/field.h"
#include "platform/rtl/errors.h"
#include "tests/support/app/app_environment.h"
#include "tests/support/app/scripted_dialogs.h"

namespace quarvel {
namespace {

// Bundles scripted dialogs, settings, a screen and a context into one desk, so a test can run
// several side by side in a single process. The tests drive desks through their data modules to
// show what is shared, such as the database file, and what stays apart, such as sessions and
// translations. Others check that guarded errors and the engine's own questions end up in the
// dialogs of the living desk. A desk must be started before its database is used.
struct TestDesk {
    explicit TestDesk(const vrd::test::AppEnvironment& env, std::string session = kProgramSession)
        : settings(env.SettingsFile(), 0600), context(settings, dialogs, screen, std::move(session)) {}
    // Members are built in this order and destroyed in reverse, so the context, which is handed
    // the other three, comes last and goes first.
    vrd::test::ScriptedDialogs dialogs;
    IniFile settings;
    Screen screen;
    AppContext context;
    TDM& DM() { return *context.DM(); }
};

QString Count(TDM& dm, const QString& table) {
    dm.ProcessaSQL(dm.Qry1(), "SELECT COUNT(*) FROM " + table, false);
    // A failed SELECT leaves the query inactive; the marker makes the comparison fail with a
    // readable value instead of reading a field from a closed query.
    if (!dm.Qry1().Active()) return "<closed>";
    const QString v = FromEngine(dm.Qry1().Fields(0).AsString());
    dm.Qry1().Close();
    return v;
}

TEST(ContextTest, TwoDesksShareOneFile) {
    vrd::test::AppEnvironment env;
    TestDesk a(env);
    a.context.Start();
    // The second desk needs a session name of its own, or both would ask the engine for the same
    // session.
    TestDesk b(env, "DeskB");
    b.context.Start();
    ASSERT_TRUE(a.context.DatabaseConnected());
    ASSERT_TRUE(b.context.DatabaseConnected());
    EXPECT_EQ(a.DM().DatabasePath(), b.DM().DatabasePath());
    EXPECT_NE(a.DM().IBD().EngineSession(), b.DM().IBD().EngineSession());
    a.DM().ProcessaSQL(a.DM().Qry0(), "CREATE TABLE RESERVA (CODIGO VARCHAR(6))", true);
    a.DM().ProcessaSQL(a.DM().Qry0(), "INSERT INTO RESERVA VALUES (:c)", true, {{"c", "000001"}});
    EXPECT_EQ(Count(b.DM(), "RESERVA"), "1");
    // Maximo gives the next free code, not the highest one in use: with 000001 stored by the first
    // desk, this inserts 000002, and the first desk is then offered 000003.
    b.DM().ProcessaSQL(b.DM().Qry0(), "INSERT INTO RESERVA VALUES (:c)", true, {{"c", b.DM().Maximo("CODIGO", "RESERVA")}});
    EXPECT_EQ(a.DM().Maximo("CODIGO", "RESERVA"), "000003");
    // Each desk keeps its own translation state (a desk's start translates
    // its model's labels, so only the change counts).
    const auto before = b.context.Svc().Lang().ListLangDicionario[28].Items;
    a.context.Svc().Tr(Pt("Tradução"));
    EXPECT_EQ(b.context.Svc().Lang().ListLangDicionario[28].Items, before);
    EXPECT_NE(a.context.Svc().Lang().ListLangDicionario[28].Items, before);
}

TEST(ContextTest, ADeskMadeAgainAfterTheEngineRestartsFindsItsDatabase) {
    vrd::test::AppEnvironment env;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            TestDesk desk(env);
            desk.context.Start();
            ASSERT_TRUE(desk.context.DatabaseConnected());
            // The table is made once and each round adds one row, so the counts run 1, 2, 3; a
            // fresh or different file in a later round would break the sequence.
            if (round == 0) desk.DM().ProcessaSQL(desk.DM().Qry0(), "CREATE TABLE T (A INTEGER)", true);
            desk.DM().ProcessaSQL(desk.DM().Qry0(), "INSERT INTO T VALUES (1)", true);
            EXPECT_EQ(Count(desk.DM(), "T"), QString::number(round + 1));
        }
        // The inner block has already destroyed the desk, so no context is still connected when
        // the engine restarts.
        env.RestartEngine();
    }
}

TEST(ContextTest, FailuresOfHandlersReachTheDesksSink) {
    vrd::test::AppEnvironment env;
    TestDesk desk(env);
    desk.dialogs.ExpectMessage("Não foi possível obter o próximo código da tabela X");
    desk.dialogs.ExpectMessage("Deu errado");
    // RunGuarded is given no desk, yet the text arrives in this one's dialogs; the error's parts
    // are joined into a single message.
    RunGuarded([] { throw AppError({Pt("Não foi possível obter o próximo código da tabela "), QString("X")}); });
    RunGuarded([] { throw std::runtime_error("Deu errado"); });
    // EAbort is the silent exception: it is swallowed without a message, which is why three
    // failures leave two lines.
    RunGuarded([] { throw vrd::rtl::EAbort("silent"); });
    EXPECT_EQ(desk.dialogs.Lines("message 1/4").size(), 2u);
}

TEST(ContextTest, EngineDialogsGoThroughTheDesksDialogs) {
    vrd::test::AppEnvironment env;
    TestDesk desk(env);
    desk.dialogs.ExpectMessage("Do you want to repair it?", kAnswerYes);
    vrd::test::DialogAnswer password;
    password.Kind = vrd::test::DialogKind::InputMask;
    password.Match = "Database authentication";
    password.Text = "senha é";
    desk.dialogs.Expect(password);
    // Same prompt, but dismissed; answers are used up in order, so the second password request
    // gets this one.
    vrd::test::DialogAnswer cancelled = password;
    cancelled.Ok = false;
    desk.dialogs.Expect(cancelled);
    EXPECT_TRUE(vrd::EngineDialogs().AskRepair());
    std::string typed;
    EXPECT_TRUE(vrd::EngineDialogs().PromptPassword("", typed));
    // The typed text comes back in the engine's encoding, so the accented expectation has to be
    // converted before comparing.
    EXPECT_EQ(typed, ToEngine("senha é"));
    EXPECT_FALSE(vrd::EngineDialogs().PromptPassword("", typed));
    vrd::TVRDEngineDialogs& engine = vrd::EngineDialogs();
    engine.WaitStart("Repairing");
    EXPECT_TRUE(engine.WaitProgress(40));
    // A cancel request is seen at the next progress call: 40 returned true, 50 returns false but
    // is still shown, and the wait must still be finished to close it.
    desk.dialogs.Wait().RequestCancel();
    EXPECT_FALSE(engine.WaitProgress(50));
    engine.WaitFinish();
    EXPECT_EQ(desk.dialogs.Lines("wait"),
              (std::vector<std::string>{"wait show cancel", "wait caption: Please Wait...", "wait label: Repairing",
                                        "wait progress: 0", "wait progress: 40", "wait progress: 50", "wait close"}));
}

TEST(ContextTest, WithoutADeskTheEngineDialogsAnswerNo) {
    vrd::test::AppEnvironment env;
    { TestDesk desk(env); }
    // The desk died at the end of its block, so the question falls back to a refusal instead of
    // reaching destroyed dialogs.
    EXPECT_FALSE(vrd::EngineDialogs().AskRepair());
}

}  // namespace
}  // namespace quarvel
