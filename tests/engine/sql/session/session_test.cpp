/*
 * Checks how sessions are named, looked up and activated, how a session makes and frees the
 * database components it hands out through OpenDatabase, and what starting and stopping the engine
 * sets up and clears. The SessionTest cases work on the session list and default session their
 * fixture provides, and add sessions either held by unique_ptr without an owner or owned by a
 * TComponent standing in for a form. Refusals are compared by message text through MessageOf. The
 * last case uses no fixture, because it calls StartEngine and StopEngine itself.
 */
#include "engine/sql/session/session_list.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/base/exception.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/sql/session/database.h"
#include "engine/sql/statements/sql_union.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using SessionTest = test::EngineTest;

using test::MessageOf;

TEST_F(SessionTest, LookupsByName) {
    TVRDSession* standard = Sessions().FindSession("");
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->SessionName(), "Default");
    EXPECT_TRUE(standard->IsDefault());
    EXPECT_EQ(Sessions().FindSession("dEFAULT"), standard);
    EXPECT_EQ(Sessions().FindSession("Other"), nullptr);
    // A miss is null from FindSession but raises in GetSession. The exception is caught by hand
    // here because its NativeError is checked as well as its text.
    try {
        Sessions().GetSession("Other");
        FAIL() << "nothing raised";
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, 20002);
        EXPECT_EQ(std::string(e.what()), "Invalid session name 'Other' - Native error: 20002");
    }
}

TEST_F(SessionTest, NamesAreUniqueWithoutRegardToCase) {
    // A session without an owner still counts in the session list: the lookup further down finds
    // it by name.
    auto second = std::make_unique<TVRDSession>(nullptr);
    // The message quotes the name as it was passed in, not as the existing session spells it.
    for (const char* name : {"Default", "DEFAULT"}) {
        EXPECT_EQ(MessageOf([&] { second->SetSessionName(name); }), "Duplicate session name '" + std::string(name) + "'");
    }
    second->SetSessionName("Second");
    EXPECT_EQ(Sessions().FindSession("second"), second.get());
    EXPECT_FALSE(second->IsDefault());
}

TEST_F(SessionTest, ActivatingASessionActivatesTheDefaultFirst) {
    auto second = std::make_unique<TVRDSession>(nullptr);
    second->SetSessionName("Second");
    // Were the default session active already, the check after the activation would prove nothing.
    ASSERT_FALSE(DefaultSession()->Active());
    second->SetActive(true);
    EXPECT_TRUE(second->Active());
    EXPECT_TRUE(DefaultSession()->Active());
    // The name is locked while the session is active.
    EXPECT_EQ(MessageOf([&] { second->SetSessionName("Third"); }),
              "Cannot perform this operation on an active session");
}

TEST_F(SessionTest, AFailedStartLeavesTheSessionInactive) {
    auto second = std::make_unique<TVRDSession>(nullptr);
    second->SetSessionName("Second");
    int calls = 0;
    // The handler runs within SetActive and receives the session being started; what it throws
    // reaches the caller with its type unchanged.
    second->OnStartup = [&](TVRDSession& session) {
        ++calls;
        EXPECT_EQ(&session, second.get());
        throw std::runtime_error("refused");
    };
    EXPECT_THROW(second->SetActive(true), std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(second->Active());

    second->OnStartup = nullptr;
    auto unnamed = std::make_unique<TVRDSession>(nullptr);
    EXPECT_EQ(MessageOf([&] { unnamed->SetActive(true); }), "Session name missing");
    EXPECT_FALSE(unnamed->Active());
}

TEST_F(SessionTest, AutomaticNamesTakeTheLowestFreeNumber) {
    // One owner per session, since AutoSessionName allows just one session on a form or
    // data-module.
    data::TComponent formA(nullptr), formB(nullptr), formC(nullptr);
    auto* a = data::MakeComponent<TVRDSession>(&formA);
    a->SetName("Sess");
    a->SetAutoSessionName(true);
    EXPECT_EQ(a->SessionName(), "Sess_1");
    EXPECT_EQ(MessageOf([&] { a->SetSessionName("Other"); }),
              "Cannot modify SessionName while AutoSessionName is enabled");

    // The component name may repeat under another owner, but the session name may not: Sess_1 is
    // held by a, so b gets Sess_2.
    auto* b = data::MakeComponent<TVRDSession>(&formB);
    b->SetName("Sess");
    b->SetAutoSessionName(true);
    EXPECT_EQ(b->SessionName(), "Sess_2");

    // Renaming the component renames the session, and its database
    // components follow.
    auto* database = data::MakeComponent<TVRDDatabase>(&formA);
    EXPECT_EQ(database->SessionName(), "Sess_1");
    EXPECT_EQ(database->Session(), a);
    a->SetName("Main");
    EXPECT_EQ(a->SessionName(), "Main_1");
    EXPECT_EQ(database->SessionName(), "Main_1");

    // The rename to Main_1 freed Sess_1 while b still holds Sess_2, so c fills the gap at 1 and
    // does not go on to 3.
    a->SetAutoSessionName(false);
    auto* c = data::MakeComponent<TVRDSession>(&formC);
    c->SetName("Sess");
    c->SetAutoSessionName(true);
    EXPECT_EQ(c->SessionName(), "Sess_1");

    EXPECT_EQ(MessageOf([&] { data::MakeComponent<TVRDSession>(&formC); }),
              "Cannot add a session to the form or data-module while session 'Sess' has AutoSessionName enabled");
    // With AutoSessionName off on a, formA accepts a second session; it is then the switch back on
    // that is refused. Together with the check before it, this covers the rule from both sides.
    data::MakeComponent<TVRDSession>(&formA);
    EXPECT_EQ(MessageOf([&] { a->SetAutoSessionName(true); }),
              "Cannot enable AutoSessionName property with more than one session on a form or data-module");
}

TEST_F(SessionTest, TemporaryComponentsOfOpenDatabase) {
    TVRDSession* session = DefaultSession();
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        session->KeepConnections = keep;
        TVRDDatabase* memory = session->OpenDatabase("MEMORY");
        ASSERT_NE(memory, nullptr);
        EXPECT_TRUE(memory->Temporary());
        EXPECT_TRUE(memory->Connected());
        EXPECT_TRUE(memory->SilentMode);
        EXPECT_EQ(session->DatabaseCount(), 1);
        // A second dataset finds the same component.
        EXPECT_EQ(session->OpenDatabase("memory"), memory);
        // Each OpenDatabase counts one reference, so it takes two CloseDatabase calls to let the
        // component go.
        EXPECT_EQ(memory->RefCount(), 2);
        session->CloseDatabase(memory);
        EXPECT_EQ(session->DatabaseCount(), 1);
        session->CloseDatabase(memory);
        // Without KeepConnections the last close has freed the component, so memory must not be
        // read any more; with it, the component stays connected at no references.
        if (keep) {
            ASSERT_EQ(session->DatabaseCount(), 1);
            EXPECT_TRUE(memory->Connected());
            // Ending the session frees it.
            session->SetActive(false);
        }
        EXPECT_EQ(session->DatabaseCount(), 0);
    }
    // The storage outlives the components that were opened on it.
    EXPECT_NE(DatabaseDataList().Find("MEMORY"), nullptr);
}

TEST_F(SessionTest, AFailedOpenDatabaseLeavesNoComponent) {
    TVRDSession* session = DefaultSession();
    // Counted beforehand, so the check holds however many storages the engine keeps open itself.
    const int32_t storages = DatabaseDataList().Count();
    // A temporary component of another name is a disk database without file.
    EXPECT_ANY_THROW(session->OpenDatabase("NOWHERE"));
    EXPECT_EQ(session->DatabaseCount(), 0);
    EXPECT_EQ(DatabaseDataList().Count(), storages);
}

TEST(EngineStartTest, StartStopStartLeavesNothingBehind) {
    StartEngine();
    EXPECT_TRUE(EngineStarted());
    ASSERT_NE(DatabaseDataList().Find("MEMORY"), nullptr);
    ASSERT_NE(DatabaseDataList().Find("TEMP"), nullptr);
    EXPECT_TRUE(GetDefaultExpressionHook().IsDefaultValueExpression != nullptr);
    // Registering returns the factory that was set before. Passing the same one reads it without
    // changing it, and passing nullptr after the stop shows that it was cleared.
    EXPECT_EQ(RegisterSQLUnionFactory(&MakeSQLUnion), &MakeSQLUnion);
    // Left open on purpose of the check: StopEngine has to cope with an active session and its
    // connected database.
    auto* extra = new TVRDSession(nullptr);
    extra->SetSessionName("Extra");
    TVRDDatabase* memory = extra->OpenDatabase("MEMORY");
    EXPECT_TRUE(memory->Connected());
    StopEngine();
    EXPECT_FALSE(EngineStarted());
    EXPECT_EQ(DatabaseDataList().Count(), 0);
    EXPECT_TRUE(GetDefaultExpressionHook().IsDefaultValueExpression == nullptr);
    EXPECT_EQ(RegisterSQLUnionFactory(nullptr), nullptr);
    EXPECT_THROW(Sessions(), EVRDException);

    // A second start must begin afresh: Extra is gone from the list and MEMORY holds no tables.
    StartEngine();
    EXPECT_EQ(Sessions().Count(), 1);
    EXPECT_EQ(DefaultSession()->SessionName(), "Default");
    EXPECT_EQ(DatabaseDataList().Find("MEMORY")->GetTableDataCount(), 0);
    StopEngine();
}

}  // namespace
}  // namespace vrd
