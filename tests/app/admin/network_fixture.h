#pragma once
// Two desks over one database file in one process, each with its own engine
// session, computer identifier and main window (a fake), under a clock the
// test moves. The pollers wait hours between passes unless a test says
// otherwise, and a test drives them one pass at a time (PollNow), then lets
// the queued calls they made run.

#include <QCoreApplication>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "app/admin/desk_network.h"
#include "engine/sql/dataset/table.h"
#include "platform/rtl/date_time.h"
#include "tests/app/admin/desk_fixture.h"

namespace quarvel::test {

inline QCoreApplication& CoreApp() {
    static int argc = 1;
    static char name[] = "app_admin_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() != nullptr
                                       ? QCoreApplication::instance()
                                       : new QCoreApplication(argc, argv);
    return *app;
}

inline constexpr const char* kIdA = "0A0A0A0A";
inline constexpr const char* kIdB = "0B0B0B0B";

class NetworkTest : public ::testing::Test {
protected:
    using Ms = std::chrono::milliseconds;

    QCoreApplication& app = CoreApp();
    vrd::test::AppEnvironment env;
    // 14/12/2026 10:00, moved by Advance.
    std::atomic<double> now{vrd::rtl::EncodeDateTime(2026, 12, 14, 10, 0, 0, 0)};
    vrd::rtl::ScopedClock clock{[this] { return now.load(); }};
    FakeNetworkWindow windowA, windowB;
    Desk a{"DeskA"};
    Desk b{"DeskB"};
    std::map<const vrd::data::TDataSet*, int> refreshes, opens;

    void SetUp() override {
        a.dm->DataModuleCreate();
        b.dm->DataModuleCreate();
        ASSERT_TRUE(a.dm->IBD().Connected());
        ASSERT_TRUE(b.dm->IBD().Connected());
        Net(a).SetIdComputador(kIdA);
        Net(b).SetIdComputador(kIdB);
    }
    void TearDown() override {
        // Pollers end before the windows they read go.
        b.dm->SetAvisaRede(false);
        a.dm->SetAvisaRede(false);
        Net(b).JoinWorkers();
        Net(a).JoinWorkers();
    }

    static DeskNetwork& Net(Desk& d) { return d.dm->Rede(); }
    void Advance(int minutes) { now = now.load() + minutes / (24.0 * 60); }

    void Exec(Desk& d, const QString& sql, const std::vector<SqlParam>& params = {}) {
        d.dm->ProcessaSQL(d.dm->Qry2(), sql, true, params);
    }
    // Every row of a SELECT, its values joined by "|".
    static QStringList Rows(Desk& d, const QString& sql) { return RowsOf(*d.dm, d.dm->Qry2(), sql); }
    QStringList Notices(Desk& d) { return Rows(d, "SELECT Slot, Msg FROM REDEMSG ORDER BY Slot, Msg"); }

    // The main window exists, the intervals are set and notices are on.
    void NoticesOn(Desk& d, FakeNetworkWindow& w, DeskNetwork::Intervals intervals = Hours()) {
        Net(d).SetWindow(&w);
        Net(d).SetIntervals(intervals);
        d.dm->SetAvisaRede(true);
        WaitFor([&] { return Net(d).PollerAlive(); });
    }
    static DeskNetwork::Intervals Hours() {
        using std::chrono::hours;
        return {std::chrono::duration_cast<Ms>(hours(3)), std::chrono::duration_cast<Ms>(hours(2)),
                std::chrono::duration_cast<Ms>(hours(1))};
    }
    // One pass of the desk's poller, then the calls it queued.
    void Pass(Desk& d) {
        ASSERT_TRUE(Net(d).PollNow());
        RunQueued();
    }
    static void RunQueued() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Runs queued calls until done holds (at most ten seconds).
    template <class F>
    static bool WaitFor(F done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            RunQueued();
            std::this_thread::sleep_for(Ms(2));
        }
        return true;
    }

    // The register of categories on a desk: a table of the data module
    // whose saves and deletes end with RedeGravaDados.
    vrd::TVRDTable& Categories(Desk& d) {
        auto* t = vrd::data::MakeComponent<vrd::TVRDTable>(d.dm.get());
        t->SetName("TBCateg");
        t->SetSessionName(d.dm->IBD().SessionName());
        t->SetDatabaseName(kDatabaseName);
        t->SetTableName("CATEGORIA");
        TDM* dm = d.dm.get();
        t->AfterPost = [dm](vrd::data::TDataSet&) { dm->RedeGravaDados(); };
        t->AfterDelete = [dm](vrd::data::TDataSet&) { dm->RedeGravaDados(); };
        t->AfterRefresh = [this](vrd::data::TDataSet& ds) { ++refreshes[&ds]; };
        t->Open();
        return *t;
    }
    static void PostCategory(vrd::TVRDTable& t, const char* code, const char* name) {
        t.Append();
        t.FieldByName("CAT_CODCATEGORIA").SetAsString(code);
        t.FieldByName("CAT_CATEGORIA").SetAsString(name);
        t.Post();
    }
    static QStringList Names(vrd::data::TDataSet& t) {
        QStringList names;
        for (t.First(); !t.Eof(); t.Next()) names << FromEngine(t.FieldByName("CAT_CATEGORIA").AsString());
        return names;
    }
    // An open room-board model for the desk (a table of the in-memory
    // database, one per desk).
    void OpenBoard(Desk& d, const std::string& name) {
        Exec(d, QString::fromStdString("CREATE TABLE MEMORY " + name + " (N INTEGER)"));
        auto* t = vrd::data::MakeComponent<vrd::TVRDTable>(d.dm.get());
        t->SetName("MQryTBRecep");
        t->SetInMemory(true);
        t->SetTableName(name);
        t->Open();
        d.dm->MQryTBRecep = t;
    }
};

}  // namespace quarvel::test
