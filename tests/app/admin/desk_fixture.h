#pragma once
// One desk's services and data module over a fresh home (test environment),
// its dialogs answered by script.

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "app/admin/data_module.h"
#include "app/admin/desk_network.h"
#include "app/services/services.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "tests/support/app/app_environment.h"
#include "tests/support/app/headless_window.h"
#include "tests/support/app/scripted_dialogs.h"

namespace quarvel::test {

// The main window as the data module sees it.
class FakeMainWindow : public MainWindowSeam {
public:
    bool CloseNowFlag() const override { return closeNow; }
    void SetRecordLoopProgress(int percent) override { progress.push_back(percent); }
    void WinDisable() override {
        ++disabled;
        enabled = false;
    }
    void WinEnable() override { enabled = true; }
    void RefreshBoard() override { ++refreshed; }
    bool enabled = true;
    int refreshed = 0;
    bool closeNow = false;
    std::vector<int> progress;
    int disabled = 0;
};

// The main window as the network notices see it: the dialog seam is a flag.
using FakeNetworkWindow = vrd::test::HeadlessWindow;

// A data module whose query runs can be made to fail with a given text.
class TestDM : public TDM {
public:
    using TDM::TDM;
    // The next run fails with this message (once).
    std::string failWith;
    // Every run of a text holding this fails.
    std::string failOn;
    int runs = 0;
    // The text of every run, in order.
    std::vector<std::string> statements;

protected:
    void RunQuery(vrd::TVRDQuery& query, bool execute) override {
        ++runs;
        statements.push_back(query.SQLText());
        if (!failOn.empty() && query.SQLText().find(failOn) != std::string::npos)
            throw std::runtime_error("refused: " + failOn);
        if (!failWith.empty()) {
            const std::string text = std::move(failWith);
            failWith.clear();
            throw std::runtime_error(text);
        }
        TDM::RunQuery(query, execute);
    }
};

// A database file under the program's default password.
inline void CreateHotelFile(const QString& path) {
    vrd::TVRDDatabase db(nullptr);
    db.SetDatabaseName("MAKER");
    db.SetDatabaseFileName(ToEngineFileName(path));
    db.Password = ToEngine(TDM::DefaultDatabasePassword());
    db.PageSize = TDM::kPageSize;
    db.CreateDatabase();
}

// Every row of a SELECT run on the query, its values joined by "|";
// {"<failed>"} when it did not open.
inline QStringList RowsOf(TDM& dm, vrd::TVRDQuery& q, const QString& sql) {
    dm.ProcessaSQL(q, sql, false);
    QStringList rows;
    if (!q.Active()) return {"<failed>"};
    for (q.First(); !q.Eof(); q.Next()) {
        QStringList values;
        for (int i = 0; i < q.FieldCount(); ++i) values << FromEngine(q.Fields(i).AsString());
        rows << values.join('|');
    }
    q.Close();
    return rows;
}

class Desk {
public:
    explicit Desk(std::string session = "Default") : session_(std::move(session)) {
        if (session_ != "Default") {
            own_ = std::make_unique<vrd::TVRDSession>(nullptr);
            own_->SetSessionName(session_);
        }
        dm = std::make_unique<TestDM>(services, session_);
    }
    ~Desk() {
        dm.reset();
        own_.reset();
    }
    vrd::test::ScriptedDialogs dialogs;
    MemorySettings settings;
    Screen screen;
    Services services{settings, dialogs, screen};

private:
    std::string session_;
    std::unique_ptr<vrd::TVRDSession> own_;

public:
    std::unique_ptr<TestDM> dm;
};

}  // namespace quarvel::test
