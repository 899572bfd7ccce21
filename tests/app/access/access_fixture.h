#pragma once
// One desk's user access on a real engine database in a fresh home: the
// data module's database, a main menu like the application's, the cheapest
// hash costs, and a login window answered by script.

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/access/vrd_access_control.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "tests/app/admin/desk_fixture.h"

namespace quarvel::test {

// A login window that confirms the pairs it was given, one after the
// other, until the component closes it.
class ScriptedLoginWindow : public AccessWindow {
public:
    ScriptedLoginWindow(TACDefine& access, std::vector<std::pair<QString, QString>> tries, int& shows)
        : access_(access), tries_(std::move(tries)), shows_(shows) {}
    void ShowModal() override {
        ++shows_;
        for (const auto& [user, password] : tries_) {
            if (closed_) break;
            access_.ConfirmLogin(user, password);
        }
    }
    void Close() override { closed_ = true; }

private:
    TACDefine& access_;
    std::vector<std::pair<QString, QString>> tries_;
    int& shows_;
    bool closed_ = false;
};

class AccessDesk {
public:
    explicit AccessDesk(std::string session = "Default", bool open = true, bool keepHotelTables = false)
        : desk(std::move(session)) {
        desk.settings.WriteString("Security", "HashOpsLimit", "1");
        desk.settings.WriteString("Security", "HashMemLimit", "8192");
        if (open) desk.dm->DataModuleCreate();
        access = std::make_unique<TVRDAccessControl>(desk.services);
        access->Database = &desk.dm->IBD();
        // A new hotel database already holds the user access's tables, made
        // by the creation script. These tests start without them, so that
        // the component's own creation runs; LoginOnHotelDatabaseTest starts
        // from the script's tables.
        if (open && !keepHotelTables) DropUserAccessTables();
        security = &menu.Add("MenuSeguranca");
        cadUsers = &menu.Add("CadUsers", security);
        perfUsers = &menu.Add("PerfUsers", security);
        menu.Add("", security, false, true);
        trocSenha = &menu.Add("TrocSenha", security);
        logSis = &menu.Add("LogSis", security);
        arquivo = &menu.Add("MenuArquivo");
        hospedes = &menu.Add("Hospedes", arquivo);
        popup = &menu.Add("PopCopiar", nullptr, true);
        access->Menu = &menu;
        access->UsersForm.MenuItem = cadUsers;
        access->UsersProfile.MenuItem = perfUsers;
        access->ChangePasswordForm.MenuItem = trocSenha;
        access->LogControl.MenuItem = logSis;
        access->OnCustomLoginForm = [this](TACDefine& a, std::unique_ptr<AccessWindow>& form) {
            std::vector<std::pair<QString, QString>> tries;
            if (!logins.empty()) {
                tries = std::move(logins.front());
                logins.pop_front();
            }
            form = std::make_unique<ScriptedLoginWindow>(a, std::move(tries), loginShows);
        };
    }

    // The user access's tables as the hotel's creation script makes them.
    static const std::vector<QString>& UserAccessTables() {
        static const std::vector<QString> names{"ACLOG", "ACMSG", "ACPERMS", "ACPERMSEX", "ACUSERS"};
        return names;
    }
    void DropUserAccessTables() {
        std::vector<std::string> names;
        desk.dm->IBD().GetTableNames(names);
        for (const std::string& n : names)
            if (std::find(UserAccessTables().begin(), UserAccessTables().end(),
                          QString::fromStdString(n).toUpper()) != UserAccessTables().end())
                access->ExecuteSQL(QStringLiteral("DROP TABLE ") + QString::fromStdString(n));
    }

    // The answer to the first start's password question.
    void ExpectAdminPassword(const QString& password, bool ok = true) {
        vrd::test::DialogAnswer a;
        a.Kind = vrd::test::DialogKind::NewPassword;
        a.Ok = ok;
        a.Text = password;
        desk.dialogs.Expect(a);
    }
    // The tries of the next login window.
    void NextLogin(std::vector<std::pair<QString, QString>> tries) { logins.push_back(std::move(tries)); }

    // The first column of every row of a query, as text.
    std::vector<QString> Column(const QString& sql) {
        std::vector<QString> values;
        auto q = access->OpenQuery(sql);
        for (; !q->Eof(); q->Next())
            values.push_back(q->Fields(0).IsNull() ? QStringLiteral("<null>") : FromEngine(q->Fields(0).AsString()));
        return values;
    }
    size_t Count(const QString& table) { return Column("SELECT * FROM " + table).size(); }

    Desk desk;
    MenuModel menu;
    MenuItem* security = nullptr;
    MenuItem* cadUsers = nullptr;
    MenuItem* perfUsers = nullptr;
    MenuItem* trocSenha = nullptr;
    MenuItem* logSis = nullptr;
    MenuItem* arquivo = nullptr;
    MenuItem* hospedes = nullptr;
    MenuItem* popup = nullptr;
    std::deque<std::vector<std::pair<QString, QString>>> logins;
    int loginShows = 0;
    std::unique_ptr<TVRDAccessControl> access;
};

// A test over one desk whose database is open.
class AccessTest : public ::testing::Test {
protected:
    vrd::test::AppEnvironment env;
    AccessDesk d;
    TVRDAccessControl& access = *d.access;
};

}  // namespace quarvel::test
