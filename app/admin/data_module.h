#pragma once
// TDM, the data module core: the hotel database component of one desk, its
// work queries, how the database file is found, created and opened, the
// SQL runner that never raises, next codes, and the progress of record
// loops.
//
// Opening (AbreBancoDados), in order:
//   1. the component takes the database password (setting
//      "Config"/"DBPassword", else the project's default);
//   2. "Quarvel.Ini" of the data folder names the file ("SERVIDOR"/
//      "Servidor") when it exists; otherwise the path already held, else
//      "Config"/"DBPath" when it names a file, else "Quarvel.VRD" in the
//      data folder, is written there, and a missing file is created (8112-
//      byte pages, 8 pages per extent, cipher 0, 500 connections);
//   3. a file that is missing now brings the "não esta acessível" question
//      (Yes: the database choice);
//   4. an existing file: the first backup when "Backups" is empty,
//      "Config"/"DBPath" rewritten when it differs, the component opened.
//      A file without a free connection goes to the failure sink; any
//      other open failure to DecryptError. Neither is raised further. A
//      file opened only for reading (write-protected, a read-only disk)
//      is closed again after a message that names it.
//
// ProcessaSQL reports nothing: a failure is swallowed after its reaction (a
// lock failure that asks for a repair rebuilds the file, or, while another
// desk holds it, connects again and tells the failure; a missing network
// table switches the notices off). Values never go into SQL text: they are
// bound parameters; table and column names from elsewhere must match
// [A-Za-z0-9_]+.
//
// A connected database without any table receives the hotel schema
// (schema.h) in one run; one that holds any table never does.
//
// Every save and delete ends with RedeGravaDados: the desk's transaction is
// committed and the other desks are told (desk_network.h). A change notice
// from another desk comes back as RedeAtualizaDados on the user-interface
// thread: open tables in browse state are refreshed, open queries in
// browse state closed and opened again (FechaAbre), except the work and
// network queries and those the record browser registers; then the board
// learns of it (its one-shot timer, or the refresh action while a dialog
// is open).
//

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/services/seams.h"
#include "app/services/sql_values.h"
#include "platform/data/component.h"

namespace vrd {
class TVRDDatabase;
class TVRDQuery;
namespace data {
class TDataSet;
}
}  // namespace vrd

namespace quarvel {

class DatabaseAdmin;
class DeskNetwork;
class Services;
namespace schema {
struct Table;
}

class TDM : public vrd::data::TComponent, public RecordLoopProgress {
public:
    // New databases: the page size, pages per extent, cipher and
    // connections a hotel file is made with.
    static constexpr int32_t kPageSize = 8112;
    static constexpr int32_t kPagesPerExtent = 8;
    static constexpr uint8_t kCipherId = 0;
    static constexpr int32_t kMaxConnections = 500;

    // sessionName: the desk's engine session ("Default" for the program).
    TDM(Services& services, std::string sessionName);
    // DataModuleDestroy: closes the database.
    ~TDM() override;

    // DataModuleCreate: DefineNomeBanco, then ConfigDB.
    void DataModuleCreate();
    void DefineNomeBanco();
    // ConfigDBExecute: AbreBancoDados, then, on a database without any
    // table, the creation script (CriaDataBase) in one ExecSQL. A failure
    // of the script drops the tables it made and is raised to the caller.
    // Then, at every start, the clean-up: stale presence rows go
    // (DeskNetwork::RemoveStalePresence) and the in-memory tables of the
    // board and the map are made again, empty (schema::BoardTableScripts);
    // StrucSQL is back on the hotel database afterwards whatever failed.
    // Before the clean-up, the upgrade steps (upgrade.h) of a file from
    // another version, and the second half on a new file. When a step is
    // due the file is opened alone for the steps and shared again after;
    // while another program holds it the user is asked to close it there
    // and try again, and No ends the program without the clean-up.
    void ConfigDB();
    // The steps the last ConfigDB ran (UpgradeRun::Log).
    const std::vector<std::string>& UpgradeLog() const { return upgradeLog_; }
    void AbreBancoDados();

    void ProcessaSQL(vrd::TVRDQuery& query, const QString& sql, bool execute, const std::vector<SqlParam>& params = {});
    // ProcessaSQL that tells whether the statement ran: false when it was
    // refused (after the same reaction) or the database is not connected.
    bool RunSQL(vrd::TVRDQuery& query, const QString& sql, bool execute, const std::vector<SqlParam>& params = {});
    void ProcessaFieldsList(vrd::TVRDQuery& query, const QString& sql);
    static QString RetZero(const QString& text, int length);
    QString Maximo(const QString& field, const QString& table);
    static double PercentChange(double a, double b) { return (b / a - 1) * 100; }
    void ProcessDataSet(vrd::data::TDataSet* dataSet, int n, bool flag, int m) override;
    void ProcessTranslationGrid(const TranslationGrid& grid, int n, bool flag, int m) override;

    // The weekday backup (DatabaseAdmin::SaveBackUp).
    virtual void SaveBackUp();
    // An open failure other than a full file: the repair options, then the
    // program ends (DatabaseAdmin::DecryptError).
    virtual void DecryptError(const std::exception& e);
    // The database choice (DatabaseAdmin::SelBDOPC).
    virtual void SelBDOPC(bool flag);
    // The room board's WinDisable, before the database closes (nothing
    // until the board exists).
    virtual void WinDisable() {
        if (BoardWinDisable) BoardWinDisable();
    }
    // Backups, the choice of file, repair (database_admin.h).
    DatabaseAdmin& Admin() { return *admin_; }
    // Network notices on or off (DeskNetwork::SetAvisaRede).
    void SetAvisaRede(bool on);
    bool AvisaRede() const;
    // The start-up configuration, run again after a repair and a switch of
    // file: the program's whole routine (OnInicialConfig) while it is set,
    // else the owner check of the open file
    // (DatabaseAdmin::CheckDatabaseOwner).
    virtual void InicialConfig();
    std::function<void()> OnInicialConfig;

    Services& Svc() { return services_; }
    vrd::TVRDDatabase& IBD() { return *ibd_; }
    vrd::TVRDQuery& Qry0() { return *qry_[0]; }
    vrd::TVRDQuery& Qry1() { return *qry_[1]; }
    vrd::TVRDQuery& Qry2() { return *qry_[2]; }
    vrd::TVRDQuery& Qry3() { return *qry_[3]; }
    vrd::TVRDQuery& StrucSQL() { return *strucSql_; }
    vrd::TVRDQuery& CriaDataBase() { return *criaDataBase_; }
    vrd::TVRDQuery& RedeUsers() { return *redeUsers_; }
    vrd::TVRDQuery& RedeMSG() { return *redeMsg_; }

    // The presence, the notices and the worker jobs of this desk.
    DeskNetwork& Rede() { return *rede_; }
    // Commits and tells the other desks; run after every save and delete.
    // A failure of the commit is raised.
    void RedeGravaDados();
    // After another desk's change (user-interface thread).
    void RedeAtualizaDados();
    // Closes and opens a dataset again.
    virtual void FechaAbre(vrd::data::TDataSet& dataSet);
    // Queries the refresh after a change leaves alone (the record
    // browser's, while its window lives).
    void KeepFromRefresh(const vrd::data::TDataSet* query) { keptFromRefresh_.insert(query); }
    void ForgetKeptFromRefresh(const vrd::data::TDataSet* query) { keptFromRefresh_.erase(query); }
    // The path of the database file in use.
    const QString& DatabasePath() const { return path_; }
    // The file the next open takes (empty: the ini file or the settings).
    void SetDatabasePath(const QString& path) { path_ = path; }
    const std::vector<QString>& FieldsList() const { return fieldsList_; }
    // The database password: "Config"/"DBPassword", else the default.
    QString DatabasePassword();
    static QString DefaultDatabasePassword();

    // Datasets of the hotel model that the progress names (none until the
    // model exists; tests give stand-ins).
    vrd::data::TDataSet* TBApartUp = nullptr;
    vrd::data::TDataSet* QryTBFechEntr = nullptr;
    // The room-board model (MQryTBRecep); the refresh after a change tells
    // the board only while it is open.
    vrd::data::TDataSet* MQryTBRecep = nullptr;
    // The board query: FechaAbre with it runs the board's reload instead
    // (both set by the board while it exists).
    vrd::data::TDataSet* QryTBRecep = nullptr;
    std::function<void()> BoardReload;
    std::function<void()> BoardWinDisable;
    // A user is logged in (set by the login, cleared by the start-up's
    // login): the application's access and audit lines are written only
    // while it holds.
    bool UsuarioLogado = false;

protected:
    // The tables the creation script makes, in its order; tests give a
    // broken one here.
    virtual std::vector<const schema::Table*> CreationTables() const;
    // Runs the query (ExecSQL or Open); tests inject failures here.
    virtual void RunQuery(vrd::TVRDQuery& query, bool execute);

private:
    // The progress of a record loop over a dataset, or over the translation
    // editor's grid.
    void ShowLoopProgress(vrd::data::TDataSet* dataSet, const TranslationGrid* grid, int n, bool flag, int m);
    void ReactToFailure(const std::exception& e);
    void RepairAfterLockFailure();
    void CreateSchemaWhenEmpty();
    void CleanUpAtStart();
    // The file opened again, alone or shared.
    void Reopen(bool exclusive);
    // Opens the file alone; while another program holds it, asks to close
    // that program and try again. False when the answer is No (the file is
    // open shared then).
    bool ReopenAlone();
    void RecreateBoardTables();
    bool RefreshedAfterChange(const vrd::data::TDataSet& query) const;
    void DropTablesMadeSince(const std::vector<std::string>& before, const std::vector<const schema::Table*>& made);

    Services& services_;
    std::string sessionName_;
    vrd::TVRDDatabase* ibd_ = nullptr;
    vrd::TVRDQuery* qry_[4] = {};
    vrd::TVRDQuery* strucSql_ = nullptr;
    vrd::TVRDQuery* criaDataBase_ = nullptr;
    vrd::TVRDQuery* redeUsers_ = nullptr;
    vrd::TVRDQuery* redeMsg_ = nullptr;
    QString path_;
    std::vector<QString> fieldsList_;
    std::vector<std::string> upgradeLog_;
    std::set<const vrd::data::TDataSet*> keptFromRefresh_;
    std::unique_ptr<DatabaseAdmin> admin_;
    // Last: its workers end before the components they reach.
    std::unique_ptr<DeskNetwork> rede_;
};

}  // namespace quarvel
