// Desks sharing one database: the presence count, commit and notify, the
// poller's passes, the close request and the worker jobs.

#include <QRegularExpression>

#include "tests/app/admin/network_fixture.h"

namespace quarvel::test {
namespace {

// ---------------------------------------------------------------- the count

struct CountCase {
    const char* name;
    // Presence rows before the count: identifier ("" null) and minutes
    // before now of LastUpdate (-1 null).
    std::vector<std::pair<const char*, int>> rows;
    int expected;
    // ComputerID|minutes old of the rows left, sorted.
    QStringList left;
};

TEST_F(NetworkTest, CountRenewsThisDeskAndCountsTheOthersThatAreAlive) {
    const CountCase cases[] = {
        {"no own row: inserted", {}, 1, {"0A0A0A0A|0"}},
        {"own row: renewed", {{kIdA, 5}}, 1, {"0A0A0A0A|0"}},
        {"rows without identifier or time deleted", {{"", 3}, {"0C0C0C0C", -1}}, 1, {"0A0A0A0A|0"}},
        {"two rows of one identifier count once", {{"0C0C0C0C", 1}, {"0C0C0C0C", 2}}, 2,
         {"0A0A0A0A|0", "0C0C0C0C|1", "0C0C0C0C|2"}},
        {"three identifiers", {{"0C0C0C0C", 1}, {"0D0D0D0D", 2}}, 3, {"0A0A0A0A|0", "0C0C0C0C|1", "0D0D0D0D|2"}},
        {"a row 16 minutes old is a stopped desk", {{"0C0C0C0C", 16}, {"0D0D0D0D", 14}}, 2,
         {"0A0A0A0A|0", "0D0D0D0D|14"}},
    };
    const QDateTime ten(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        Exec(a, "DELETE FROM REDEUSERS");
        for (const auto& [id, old] : c.rows) {
            std::vector<SqlParam> params{{"id", *id != 0 ? QVariant(QString(id)) : QVariant()}};
            QDateTime when = QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC).addSecs(-60LL * old);
            params.push_back({"t", old >= 0 ? QVariant(when) : QVariant()});
            params.push_back({"c", QDateTime(QDate(2026, 12, 13), QTime(8, 0), Qt::UTC)});
            Exec(a, "INSERT INTO REDEUSERS (ComputerID, LastUpdate, LastConnect) VALUES (:id, :t, :c)", params);
        }
        EXPECT_EQ(Net(a).GetDBConnectionsCount(), c.expected);
        EXPECT_EQ(Net(a).NumConexoes(), c.expected);
        QStringList left;
        for (const QString& row : Rows(a, "SELECT ComputerID, ToString(LastUpdate, 'dd/mm/yyyy hh:nn') FROM REDEUSERS "
                                          "ORDER BY ComputerID, LastUpdate DESC")) {
            const QStringList parts = row.split('|');
            QDateTime t = QDateTime::fromString(parts[1], "dd/MM/yyyy hh:mm");
            t.setTimeSpec(Qt::UTC);
            left << parts[0] + "|" + QString::number(t.secsTo(ten) / 60);
        }
        EXPECT_EQ(left, c.left);
    }
    // Times are bound cut to the minute; LastConnect is the insertion's.
    Exec(a, "DELETE FROM REDEUSERS");
    now = vrd::rtl::EncodeDateTime(2026, 12, 14, 10, 7, 42, 500);
    Net(a).GetDBConnectionsCount();
    Advance(3);
    Net(a).GetDBConnectionsCount();
    EXPECT_EQ(Rows(a, "SELECT ComputerID, ToString(LastUpdate, 'dd/mm/yyyy hh:nn:ss'), "
                      "ToString(LastConnect, 'dd/mm/yyyy hh:nn:ss') FROM REDEUSERS"),
              QStringList{"0A0A0A0A|14/12/2026 10:10:00|14/12/2026 10:07:00"});
}

TEST_F(NetworkTest, CountWithoutDatabaseOrPresenceTable) {
    Exec(a, "INSERT INTO REDEUSERS (ComputerID, LastUpdate) VALUES ('0C0C0C0C', :t)",
         {{"t", QDateTime(QDate(2026, 12, 14), QTime(9, 58), Qt::UTC)}});
    ASSERT_EQ(Net(a).GetDBConnectionsCount(), 2);
    // Not connected: the last count, and no statement.
    a.dm->IBD().Close();
    const int statements = Net(a).Statements();
    EXPECT_EQ(Net(a).GetDBConnectionsCount(), 2);
    EXPECT_EQ(Net(a).Statements(), statements);
    a.dm->IBD().Open();
    // Every statement failing: 1 while connected.
    Exec(a, "DROP TABLE REDEUSERS");
    EXPECT_EQ(Net(a).GetDBConnectionsCount(), 1);
}

TEST_F(NetworkTest, ACountAskedWhileAnotherRunsReturnsTheLastResultAndRunsNothing) {
    ASSERT_EQ(Net(a).GetDBConnectionsCount(), 1);
    Net(b).GetDBConnectionsCount();
    int inner = -1, innerThread = -1, innerStatements = -1;
    Net(a).CountHook = [&] {
        const int before = Net(a).Statements();
        inner = Net(a).GetDBConnectionsCount();
        std::thread other([&] { innerThread = Net(a).GetDBConnectionsCount(); });
        other.join();
        innerStatements = Net(a).Statements() - before;
    };
    EXPECT_EQ(Net(a).GetDBConnectionsCount(), 2);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(innerThread, 1);
    EXPECT_EQ(innerStatements, 0);
    Net(a).CountHook = nullptr;
    EXPECT_EQ(Net(a).GetDBConnectionsCount(), 2);
}

// ---------------------------------------------------------------- two desks

TEST_F(NetworkTest, ASaveOnOneDeskRefreshesTheOtherDesksTableAndBoard) {
    vrd::TVRDTable& catA = Categories(a);
    vrd::TVRDTable& catB = Categories(b);
    OpenBoard(b, "BOARDB");
    NoticesOn(a, windowA);
    NoticesOn(b, windowB);
    Net(b).GetDBConnectionsCount();

    PostCategory(catA, "000001", "Luxo");
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    EXPECT_EQ(Notices(a), QStringList{"0B0B0B0B|0A0A0A0A"});
    EXPECT_EQ(refreshes[&catB], 0);

    Pass(b);
    EXPECT_EQ(Notices(a), QStringList{});
    EXPECT_EQ(Names(catB), QStringList{"Luxo"});
    EXPECT_EQ(refreshes[&catB], 1);
    EXPECT_EQ(windowB.timerStarts, 1);
    EXPECT_FALSE(windowB.refreshActionVisible);
    // A pass without notices changes nothing; the timer is not started
    // again while it runs.
    Pass(b);
    EXPECT_EQ(refreshes[&catB], 1);
    PostCategory(catA, "000002", "Simples");
    Pass(b);
    EXPECT_EQ(refreshes[&catB], 2);
    EXPECT_EQ(windowB.timerStarts, 1);

    // With a dialog open the board waits for the user.
    windowB.timerActive = false;
    windowB.dialogOpen = true;
    PostCategory(catA, "000003", "Master");
    Pass(b);
    EXPECT_EQ(Names(catB), (QStringList{"Luxo", "Simples", "Master"}));
    EXPECT_TRUE(windowB.refreshActionVisible);
    EXPECT_EQ(windowB.timerStarts, 1);

    // Two presence rows of B: two notices for one save.
    Exec(a, "INSERT INTO REDEUSERS (ComputerID, LastUpdate) VALUES (:id, :t)",
         {{"id", kIdB}, {"t", QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC)}});
    catA.First();
    catA.Edit();
    catA.FieldByName("CAT_CATEGORIA").SetAsString("Luxo superior");
    catA.Post();
    EXPECT_EQ(Notices(a), (QStringList{"0B0B0B0B|0A0A0A0A", "0B0B0B0B|0A0A0A0A"}));
    Pass(b);
    EXPECT_EQ(Notices(a), QStringList{});
    EXPECT_TRUE(Names(catB).contains("Luxo superior"));
}

TEST_F(NetworkTest, ADeskAloneCommitsSendsNothingAndWaitsTheLongInterval) {
    vrd::TVRDTable& catA = Categories(a);
    NoticesOn(a, windowA);
    a.dm->IBD().StartTransaction();
    PostCategory(catA, "000001", "Luxo");
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    EXPECT_EQ(Rows(b, "SELECT CAT_CATEGORIA FROM CATEGORIA"), QStringList{"Luxo"});
    EXPECT_EQ(Notices(a), QStringList{});
    Pass(a);
    Pass(a);
    EXPECT_EQ(Net(a).NoticeReads(), 0);
    EXPECT_EQ(Net(a).PassInterval(), Hours().Long);
    // Another desk appears: the short interval, for good.
    Net(b).GetDBConnectionsCount();
    Pass(a);
    EXPECT_EQ(Net(a).NoticeReads(), 1);
    EXPECT_EQ(Net(a).PassInterval(), Hours().Short);
    Exec(a, "DELETE FROM REDEUSERS WHERE ComputerID = :id", {{"id", kIdB}});
    Pass(a);
    EXPECT_EQ(Net(a).NoticeReads(), 1);
    EXPECT_EQ(Net(a).PassInterval(), Hours().Short);
}

// One pass acts on one notice; the close request ends the walk and the
// poller. "FF000000" sorts after "FecharAgora", so only the extra delete
// would remove it.
TEST_F(NetworkTest, NoticesReadInOnePass) {
    struct Case {
        const char* name;
        QStringList notices;  // for B
        QStringList left;     // Slot|Msg after the pass
        bool closeNow;
        int refreshes;
        bool pollerGoesOn;
    };
    const Case cases[] = {
        {"change, change, close", {"0A0A0A0A", "0C0C0C0C", kFecharAgora, "FF000000"}, {"0A0A0A0A|x", "0B0B0B0B|FF000000"},
         true, 0, false},
        {"two changes", {"0A0A0A0A", "0C0C0C0C", "0C0C0C0C", "FF000000"}, {"0A0A0A0A|x"}, false, 1, true},
    };
    vrd::TVRDTable& catB = Categories(b);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windowB.closeNow = false;
        refreshes.clear();
        Exec(a, "DELETE FROM REDEMSG");
        Net(a).GetDBConnectionsCount();
        NoticesOn(b, windowB);
        for (const QString& m : c.notices)
            Exec(a, "INSERT INTO REDEMSG (Slot, Msg) VALUES (:s, :m)", {{"s", kIdB}, {"m", m}});
        Exec(a, "INSERT INTO REDEMSG (Slot, Msg) VALUES (:s, 'x')", {{"s", kIdA}});
        ASSERT_TRUE(Net(b).PollNow());
        RunQueued();
        EXPECT_EQ(Notices(a), c.left);
        EXPECT_EQ(windowB.closeNow.load(), c.closeNow);
        EXPECT_EQ(refreshes[&catB], c.refreshes);
        EXPECT_EQ(b.dm->AvisaRede(), c.pollerGoesOn);
        if (!c.pollerGoesOn) {
            EXPECT_TRUE(WaitFor([&] { return !Net(b).PollerAlive(); }));
        }
        b.dm->SetAvisaRede(false);
        Net(b).JoinWorkers();
    }
}

TEST_F(NetworkTest, CloseRequestIsObeyedOnlyWithoutADialog) {
    for (const bool dialog : {false, true}) {
        SCOPED_TRACE(dialog ? "dialog open" : "no dialog");
        windowB.closeNow = false;
        windowB.dialogOpen = dialog;
        NoticesOn(a, windowA);
        NoticesOn(b, windowB);
        Net(b).GetDBConnectionsCount();
        Net(a).EnviaRedeMSG("", kFecharAgora);
        EXPECT_EQ(Notices(a), QStringList{"0B0B0B0B|FecharAgora"});
        Pass(b);
        EXPECT_EQ(Notices(a), QStringList{});
        EXPECT_EQ(windowB.closeNow.load(), !dialog);
        EXPECT_TRUE(WaitFor([&] { return !Net(b).PollerAlive(); }));
        EXPECT_FALSE(b.dm->AvisaRede());
        // The desk keeps running; its notices are off.
        EXPECT_TRUE(b.dm->IBD().Connected());
        a.dm->SetAvisaRede(false);
        Net(a).JoinWorkers();
    }
}

// A desk stays counted while it runs, whatever its poller does: after a
// close request dropped behind a dialog the poller ends, and its timer of
// its own renews the presence. A renewal due while the desk's transaction
// is open waits for the next tick (it would share the transaction's fate).
TEST_F(NetworkTest, ThePresenceTimerKeepsADeskCountedAfterItsPollerEnded) {
    windowB.dialogOpen = true;
    NoticesOn(a, windowA);
    NoticesOn(b, windowB);
    Net(b).GetDBConnectionsCount();
    Net(a).EnviaRedeMSG("", kFecharAgora);
    Pass(b);
    ASSERT_TRUE(WaitFor([&] { return !Net(b).PollerAlive(); }));
    auto lastUpdateOfB = [&] {
        const QStringList rows =
            Rows(a, "SELECT ToString(LastUpdate, 'hh:nn') FROM REDEUSERS WHERE ComputerID = '0B0B0B0B'");
        return rows.size() == 1 ? rows.front() : QString();
    };
    // The timer's tick, on the event loop.
    DeskNetwork::Intervals intervals = Net(b).CurrentIntervals();
    intervals.Presence = Ms(1);
    Net(b).SetIntervals(intervals);
    Net(b).StartPresenceTimer();
    Advance(10);
    EXPECT_TRUE(WaitFor([&] { return lastUpdateOfB() == "10:10"; }));
    intervals.Presence = Ms(3600000);
    Net(b).SetIntervals(intervals);
    Advance(6);
    EXPECT_EQ(Net(a).GetDBConnectionsCount(), 2);

    b.dm->IBD().StartTransaction();
    Advance(10);
    Net(b).RenewPresence();
    EXPECT_EQ(lastUpdateOfB(), "10:10");
    b.dm->IBD().Rollback();
    Net(b).RenewPresence();
    EXPECT_EQ(lastUpdateOfB(), "10:26");
    a.dm->SetAvisaRede(false);
    Net(a).JoinWorkers();
}

// Two copies of the program on one computer are two desks: each goes by
// the computer's identifier and its own process number.
TEST_F(NetworkTest, EachRunningCopyHasAPresenceOfItsOwn) {
    Desk c{"DeskC"};
    const QString id = c.dm->Rede().IdComputador();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9]+$").match(id).hasMatch()) << id.toStdString();
    EXPECT_TRUE(id.endsWith("-" + QString::number(QCoreApplication::applicationPid()))) << id.toStdString();
}

TEST_F(NetworkTest, WithoutAMainWindowNothingIsSentAndNoPollerStarts) {
    vrd::TVRDTable& catA = Categories(a);
    Net(b).GetDBConnectionsCount();
    a.dm->SetAvisaRede(true);
    EXPECT_FALSE(a.dm->AvisaRede());
    EXPECT_EQ(Net(a).PollersStarted(), 0);
    PostCategory(catA, "000001", "Luxo");
    Net(a).EnviaRedeMSG("", kFecharAgora);
    EXPECT_EQ(Notices(a), QStringList{});
    // A window that is closing sends nothing either.
    NoticesOn(a, windowA);
    windowA.closeNow = true;
    PostCategory(catA, "000002", "Simples");
    EXPECT_EQ(Notices(a), QStringList{});
}

TEST_F(NetworkTest, SwitchingNoticesOffEndsThePollerAndOnTwiceStartsOne) {
    NoticesOn(a, windowA);
    // On again while the poller waits keeps that one.
    a.dm->SetAvisaRede(true);
    EXPECT_EQ(Net(a).PollersStarted(), 1);
    // Off wakes the poller from its hours-long wait.
    a.dm->SetAvisaRede(false);
    EXPECT_TRUE(WaitFor([&] { return !Net(a).PollerAlive(); }));
    Net(a).JoinWorkers();
    // On twice before either thread runs: two threads, one poller.
    a.dm->SetAvisaRede(true);
    a.dm->SetAvisaRede(true);
    EXPECT_TRUE(WaitFor([&] { return Net(a).PollerAlive(); }));
    a.dm->SetAvisaRede(false);
    Net(a).JoinWorkers();
    EXPECT_EQ(Net(a).PollersStarted(), 2);
}

// Real waits of a few milliseconds: the desks find each other's changes
// without being driven.
TEST_F(NetworkTest, PollersWithShortIntervalsPassChangesOn) {
    const DeskNetwork::Intervals quick{Ms(3), Ms(5), Ms(2)};
    vrd::TVRDTable& catA = Categories(a);
    vrd::TVRDTable& catB = Categories(b);
    NoticesOn(a, windowA, quick);
    NoticesOn(b, windowB, quick);
    ASSERT_TRUE(WaitFor([&] { return Net(a).PassInterval() == quick.Short && Net(b).PassInterval() == quick.Short; }));
    for (int i = 1; i <= 5; ++i) {
        const std::string code = "00000" + std::to_string(i);
        PostCategory(catA, code.c_str(), ("Categoria A" + std::to_string(i)).c_str());
        PostCategory(catB, ("10000" + std::to_string(i)).c_str(), ("Categoria B" + std::to_string(i)).c_str());
    }
    EXPECT_TRUE(WaitFor([&] { return catA.RecordCount() == 10 && catB.RecordCount() == 10; }));
    EXPECT_TRUE(WaitFor([&] { return Notices(a).isEmpty(); }));
    EXPECT_EQ(Net(a).PollersStarted(), 1);
    EXPECT_EQ(Net(b).PollersStarted(), 1);
}

// The refresh after a change: open tables in browse state are refreshed,
// open queries in browse state opened again, except the work and network
// queries and those kept from it; datasets being edited are left alone.
TEST_F(NetworkTest, RefreshAfterAChangeWalksTheDatasetsOfTheDatabase) {
    TDM& dm = *b.dm;
    auto query = [&](const char* name) {
        auto* q = vrd::data::MakeComponent<vrd::TVRDQuery>(name[0] == '-' ? nullptr : static_cast<vrd::data::TComponent*>(&dm));
        q->SetName(name[0] == '-' ? name + 1 : name);
        q->SetSessionName(dm.IBD().SessionName());
        q->SetDatabaseName(kDatabaseName);
        q->RequestLive = true;
        q->SetSQLText("SELECT * FROM CATEGORIA");
        q->AfterOpen = [this](vrd::data::TDataSet& ds) { ++opens[&ds]; };
        q->Open();
        return q;
    };
    vrd::TVRDTable& table = Categories(b);
    vrd::TVRDQuery* categories = query("QryCateg");
    std::unique_ptr<vrd::TVRDQuery> elsewhere(query("-QryOutra"));
    vrd::TVRDQuery* browser = query("QryBusca");
    vrd::TVRDQuery* editing = query("QryEdita");
    std::vector<vrd::TVRDQuery*> work;
    for (vrd::TVRDQuery* q : {&dm.Qry0(), &dm.Qry1(), &dm.Qry2(), &dm.Qry3(), &dm.StrucSQL(), &dm.CriaDataBase(),
                              &dm.RedeUsers(), &dm.RedeMSG()}) {
        q->SetSQLText("SELECT * FROM CATEGORIA");
        q->AfterOpen = [this](vrd::data::TDataSet& ds) { ++opens[&ds]; };
        q->Open();
        work.push_back(q);
    }
    vrd::TVRDQuery* board = query("QryTBRecep");
    dm.KeepFromRefresh(browser);
    Exec(a, "INSERT INTO CATEGORIA (CAT_CODCATEGORIA, CAT_CATEGORIA) VALUES ('000001', 'Luxo')");
    editing->Append();
    vrd::TVRDTable& editedTable = Categories(b);
    editedTable.Append();

    dm.RedeAtualizaDados();
    EXPECT_EQ(refreshes[&table], 1);
    EXPECT_EQ(refreshes[&editedTable], 0);
    EXPECT_EQ(editedTable.State(), vrd::data::dsInsert);
    EXPECT_EQ(opens[categories], 2);
    EXPECT_EQ(categories->RecordCount(), 1);
    EXPECT_EQ(opens[elsewhere.get()], 2);
    EXPECT_EQ(opens[browser], 1);
    EXPECT_EQ(opens[editing], 1);
    EXPECT_EQ(editing->State(), vrd::data::dsInsert);
    EXPECT_EQ(opens[board], 1);
    for (vrd::TVRDQuery* q : work) EXPECT_EQ(opens[q], 1) << q->Name();
    // Let go, the browser's query is opened again like any other.
    dm.ForgetKeptFromRefresh(browser);
    editing->Cancel();
    editedTable.Cancel();
    dm.RedeAtualizaDados();
    EXPECT_EQ(opens[browser], 2);
    EXPECT_EQ(opens[editing], 2);
    EXPECT_EQ(refreshes[&editedTable], 1);
    for (vrd::TVRDQuery* q : work) q->Close();
}

// ---------------------------------------------------------------- jobs

TEST_F(NetworkTest, JobsSelectedBackToBackEachRunOnce) {
    std::atomic<int> alerts{0}, tabs{0};
    Net(a).UpdateAlertJob = [&] { ++alerts; };
    Net(a).BrowserTabsJob = [&] { ++tabs; };
    Net(a).ThreadXSelect(4);
    Net(a).ThreadXSelect(7);
    Net(a).ThreadXSelect(4);
    Net(a).ThreadXSelect(0);
    Net(a).ThreadXSelect(99);
    // Without a main window job 1 finds notices off and ends.
    Net(a).ThreadXSelect(1);
    Net(a).JoinWorkers();
    EXPECT_EQ(alerts, 2);
    EXPECT_EQ(tabs, 1);
    EXPECT_EQ(Net(a).ThreadXJob(), 1);
    EXPECT_FALSE(Net(a).PollerAlive());
    // It never became a poller: nothing was opened for it.
    EXPECT_EQ(Net(a).PollersStarted(), 0);
}

}  // namespace
}  // namespace quarvel::test
