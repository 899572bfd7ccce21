/*
 * Builds the desk's database component and work queries, finds and opens the hotel file, brings
 * its tables up to date and runs SQL on it. DataModuleCreate names the database on the components,
 * then ConfigDB opens the file, creates or upgrades the schema and cleans up. Later statements go
 * through RunSQL, whose failures reach ReactToFailure; a repair started there runs ConfigDB again.
 * The database component and the work queries are shared, so running a statement on a query
 * discards the result it held before.
 */
#include "app/admin/data_module.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "app/admin/database_admin.h"
#include "app/admin/desk_network.h"
#include "app/admin/network_window.h"
#include "app/admin/schema.h"
#include "app/admin/upgrade.h"
#include "app/services/failure_words.h"
#include "app/services/services.h"
#include "app/services/sql_values.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/files/file.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/errors.h"

namespace quarvel {

namespace {

const QString kConfig = QStringLiteral("Config");

// Asks the engine's file system, with the name in the engine's form; an empty path counts as a
// missing file.
bool FileExists(const QString& path) {
    return !path.isEmpty() && vrd::files::CurrentFileSystem().FileExists(ToEngineFileName(path));
}

}  // namespace

TDM::TDM(Services& services, std::string sessionName)
    : vrd::data::TComponent(nullptr), services_(services), sessionName_(std::move(sessionName)) {
    SetName("DM");
    // Each component is made with this module as owner: DefineNomeBanco finds them by walking
    // Components(), and RefreshedAfterChange uses the owner to tell them from queries made
    // elsewhere.
    ibd_ = vrd::data::MakeComponent<vrd::TVRDDatabase>(this);
    ibd_->SetName("IBD");
    for (int i = 0; i < 4; ++i) {
        qry_[i] = vrd::data::MakeComponent<vrd::TVRDQuery>(this);
        // The name matters beyond display: RefreshedAfterChange compares it with its list of work
        // queries, so a query renamed here would be closed and reopened by the refresh after a
        // change.
        qry_[i]->SetName("Qry" + std::to_string(i));
    }
    strucSql_ = vrd::data::MakeComponent<vrd::TVRDQuery>(this);
    strucSql_->SetName("StrucSQL");
    criaDataBase_ = vrd::data::MakeComponent<vrd::TVRDQuery>(this);
    criaDataBase_->SetName("CriaDataBase");
    redeUsers_ = vrd::data::MakeComponent<vrd::TVRDQuery>(this);
    redeUsers_->SetName("RedeUsers");
    redeMsg_ = vrd::data::MakeComponent<vrd::TVRDQuery>(this);
    redeMsg_->SetName("RedeMSG");
    ibd_->SetSessionName(sessionName_);
    ibd_->MultiUser = true;
    ibd_->Exclusive = false;
    ibd_->SilentMode = true;
    ibd_->MaxConnections = kMaxConnections;
    for (vrd::TVRDQuery* q : {qry_[0], qry_[1], qry_[2], qry_[3], strucSql_, criaDataBase_, redeUsers_, redeMsg_}) {
        q->SetSessionName(sessionName_);
        q->ParamCheck = false;
        q->RequestLive = true;
    }
    // Both helpers receive this module by reference, so they are made after the components they
    // may ask it for.
    admin_ = std::make_unique<DatabaseAdmin>(*this, services_);
    rede_ = std::make_unique<DeskNetwork>(*this, services_);
}

TDM::~TDM() {
    // The workers end before the database they reach closes.
    rede_.reset();
    try {
        if (ibd_->Connected()) ibd_->Close();
    } catch (...) {
        // The handler may itself throw, and nothing may leave a destructor.
        try {
            vrd::data::HandleCurrentException();
        } catch (...) {
        }
    }
}

void TDM::DataModuleCreate() {
    // The queries need the database name before ConfigDB runs its first statement on them.
    DefineNomeBanco();
    ConfigDB();
}

void TDM::DefineNomeBanco() {
    for (int i = 0; i < ComponentCount(); ++i) {
        vrd::data::TComponent* c = Components(i);
        if (auto* db = dynamic_cast<vrd::TVRDDatabase*>(c))
            db->SetDatabaseName(kDatabaseName);
        else if (auto* ds = dynamic_cast<vrd::TVRDDataSet*>(c))
            ds->SetDatabaseName(kDatabaseName);
    }
}

void TDM::ConfigDB() {
    AbreBancoDados();
    // AbreBancoDados reports an open failure to the user instead of raising it, so a closed
    // database is the sign that there is nothing to configure.
    if (!ibd_->Connected()) return;
    UpgradeRun run(*this);
    // The steps change tables other desks may have open: they run on the
    // file alone, and only when something is due.
    bool alone = false;
    // The assignment keeps the outcome for the code below, which goes back to shared mode only
    // when the file was really taken alone. The lambda refers to a local, so run must not outlive
    // this function.
    run.BeforeFirstDue = [&] { return alone = ReopenAlone(); };
    // A new file runs the second half after its script; another file runs
    // both halves unless its version row holds this program's version.
    bool upgrade = true;
    if (!run.TableListEmpty()) {
        upgrade = NeedsUpgrade(run, services_.GetVersion());
        if (upgrade) RunSteps(run, FirstHalfSteps());
    } else {
        CreateSchemaWhenEmpty();
    }
    if (upgrade) RunSteps(run, SecondHalfSteps());
    // Copied before the early returns below, so UpgradeLog also tells what ran when the upgrade
    // was stopped.
    upgradeLog_ = run.Log();
    if (alone) {
        try {
            // Without the shared connection the clean-up has no database to work on, so the
            // failure is reported and the configuration ends here.
            Reopen(false);
        } catch (const std::exception& e) {
            services_.ApplicationEventsException(e);
            return;
        }
    }
    if (run.Stopped()) {
        // The answer was No: the program ends and the file stays as it was.
        try {
            ibd_->Close();
        } catch (...) {
        }
        services_.End().Request(1);
        return;
    }
    CleanUpAtStart();
}

// The mode is set between Close and Open so that the new opening takes it. When Open throws, the
// database stays closed with the new mode still set; ReopenAlone answers that with a second call
// in shared mode.
void TDM::Reopen(bool exclusive) {
    ibd_->Close();
    ibd_->Exclusive = exclusive;
    ibd_->Open();
}

bool TDM::ReopenAlone() {
    for (;;) {
        try {
            Reopen(true);
            return true;
        } catch (const std::exception&) {
            // Another program holds the file: it stays shared meanwhile.
            try {
                // A failure here is dropped because the question follows either way, and a Yes
                // starts again with a fresh attempt.
                Reopen(false);
            } catch (...) {
            }
        }
        const QString question =
            services_.Tr(Pt("Este banco de dados foi criado por uma versão anterior do programa e precisa ser "
                            "atualizado. Feche o programa ")) +
            QLatin1Char('\'') + services_.Tr(Pt("Perdanova")) + QLatin1Char('\'') +
            services_.Tr(Pt(" em todos os outros computadores da rede e responda Sim para tentar novamente."));
        // Any answer but Yes returns false, which reaches the upgrade run through BeforeFirstDue.
        if (services_.Dlg().ShowMessageDlg(question, kMsgConfirme, kButtonsYesNo) != kAnswerYes) return false;
    }
}

void TDM::CleanUpAtStart() {
    // Each close has its own try, so one that fails does not leave the remaining queries open.
    for (vrd::TVRDQuery* q : {strucSql_, qry_[0], qry_[1]}) {
        try {
            q->Close();
        } catch (...) {
        }
    }
    rede_->RemoveStalePresence();
    rede_->StartPresenceTimer();
    RecreateBoardTables();
}

void TDM::RecreateBoardTables() {
    // Runs on return and on a throw. Without it, later statements on StrucSQL would look for their
    // tables in memory instead of in the hotel file. The query is closed before its mode is
    // switched.
    struct BackToTheFile {
        vrd::TVRDQuery& q;
        ~BackToTheFile() {
            try {
                q.Close();
                q.SetInMemory(false);
                q.SetDatabaseName(kDatabaseName);
            } catch (...) {
            }
        }
    } back{*strucSql_};
    strucSql_->Close();
    strucSql_->SetInMemory(true);
    // ProcessaSQL swallows a failure, so one script that fails does not keep the next from
    // running.
    for (const std::string& script : schema::BoardTableScripts())
        ProcessaSQL(*strucSql_, QString::fromStdString(script), true);
}

std::vector<const schema::Table*> TDM::CreationTables() const {
    return schema::ScriptTables();
}

// A database that holds any table never receives the script, whatever it
// lacks: it is someone's data. The script runs directly, not through
// ProcessaSQL, so that its failure reaches the caller.
void TDM::CreateSchemaWhenEmpty() {
    std::vector<std::string> before;
    ibd_->GetTableNames(before);
    if (!before.empty()) return;
    const std::vector<const schema::Table*> tables = CreationTables();
    criaDataBase_->Close();
    criaDataBase_->SetSQLText(ToEngine(QString::fromStdString(schema::CreationScript(tables))));
    try {
        RunQuery(*criaDataBase_, true);
    } catch (...) {
        // Half a schema would stay for good, since the next start sees
        // tables and runs no script.
        DropTablesMadeSince(before, tables);
        throw;
    }
}

// Drops a table only when the script names it, it exists now and it was not there before. If a
// script for A, B and C fails at C, then A and B are dropped and C is skipped because it is not in
// the new list. Names are compared in upper case on both sides.
void TDM::DropTablesMadeSince(const std::vector<std::string>& before, const std::vector<const schema::Table*>& made) {
    std::vector<std::string> now;
    ibd_->GetTableNames(now);
    auto holds = [](const std::vector<std::string>& names, std::string_view name) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return vrd::rtl::AnsiUpperCase(n) == vrd::rtl::AnsiUpperCase(name);
        });
    };
    for (const schema::Table* table : made) {
        if (!holds(now, table->Name) || holds(before, table->Name)) continue;
        try {
            criaDataBase_->Close();
            // A table name cannot be a bound parameter; this one comes from the program's own
            // schema list.
            criaDataBase_->SetSQLText("DROP TABLE " + std::string(table->Name));
            criaDataBase_->ExecSQL();
        } catch (...) {
            // The first failure is the one the caller must see.
        }
    }
    try {
        criaDataBase_->Close();
    } catch (...) {
    }
}

QString TDM::DefaultDatabasePassword() { return QStringLiteral("Quarvel#Perdanova-2026"); }

QString TDM::DatabasePassword() {
    const QString set = services_.Config().ReadString(kConfig, QStringLiteral("DBPassword"));
    return set.isEmpty() ? DefaultDatabasePassword() : set;
}

void TDM::AbreBancoDados() {
    ibd_->Password = ToEngine(DatabasePassword());
    const QString iniPath = services_.IniFileBase();
    IniFile ini(iniPath);
    // A copy left beside the program by an older installation.
    const QString stray = services_.PegaPastaProgramas() + QLatin1String(kDatabaseName) + QStringLiteral(".Ini");
    // When the data folder is also the program folder, both paths lead to the ini in use, which
    // must stay; canonical paths see through links and different spellings. If the ini in use does
    // not exist, its canonical path is empty, so the stray copy counts as another file and is
    // removed.
    if (QFileInfo::exists(stray) && QFileInfo(stray).canonicalFilePath() != QFileInfo(iniPath).canonicalFilePath())
        QFile::remove(stray);

    if (ini.Exists()) {
        // An existing ini file wins over a path set earlier with SetDatabasePath; the held path
        // counts only when there is no ini file.
        path_ = ini.ReadString(QStringLiteral("SERVIDOR"), QStringLiteral("Servidor"));
    } else {
        if (path_.isEmpty()) {
            const QString last = services_.Config().ReadString(kConfig, QStringLiteral("DBPath"));
            if (FileExists(last)) path_ = last;
        }
        if (path_.isEmpty()) path_ = QFileInfo(iniPath).absolutePath() + QStringLiteral("/Quarvel.VRD");
        ini.WriteString(QStringLiteral("SERVIDOR"), QStringLiteral("Servidor"), path_);
        // A new file is made only here, where no ini file existed. When an ini file names a file
        // that is missing, creating an empty one would hide that the real one is out of reach, so
        // the question below is asked instead.
        if (!FileExists(path_)) {
            ibd_->SetDatabaseFileName(ToEngineFileName(path_));
            ibd_->PageSize = kPageSize;
            ibd_->PagesPerExtent = kPagesPerExtent;
            ibd_->CipherId = kCipherId;
            ibd_->MaxConnections = kMaxConnections;
            ibd_->CreateDatabase();
        }
    }

    // Needed even after the branch above, which sets the name only when it creates a file.
    ibd_->SetDatabaseFileName(ToEngineFileName(path_));
    if (!FileExists(path_)) {
        const int answer = services_.Dlg().ShowMessageDlg(
            services_.Tr(Pt("Atenção, o banco de dados ")) + QLatin1Char('\'') + path_ + QLatin1Char('\'') +
                services_.Tr(Pt(" não esta acessível, por favor, habilite o acesso a este arquivo! Deseja configurar o "
                                "acesso?")),
            kMsgInformacao, kButtonsYesNo);
        if (answer == kAnswerYes) SelBDOPC(true);
    }
    // Looked up again because the user's choice may have changed path_ or made the file reachable.
    if (!FileExists(path_)) return;

    const QDir backups(services_.AplicationDataPath() + QStringLiteral("Backups"));
    // Hidden and system entries count as content, so a folder holding only those does not bring a
    // first backup. The backup is taken before the file is opened below.
    if (!backups.exists() || backups.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        SaveBackUp();
    if (services_.Config().ReadString(kConfig, QStringLiteral("DBPath")) != path_)
        services_.Config().WriteString(kConfig, QStringLiteral("DBPath"), path_);
    try {
        ibd_->Open();
    } catch (const std::exception& e) {
        // The engine's code is looked for in the message text. This case is only reported, while
        // DecryptError leads to the repair options and the end of the program.
        if (ContainsText(e.what(), "Native error: 20094"))
            services_.ApplicationEventsException(e);
        else
            DecryptError(e);
    }
    // A file the engine could only open for reading would let nothing be
    // saved, not even a login: the user learns why and where, and it is
    // not used.
    if (ibd_->Connected() && ibd_->ReadOnly()) {
        services_.Dlg().ShowMessageDlg(NotWritableWords(path_, services_.Lang()), kMsgProblema, kButtonsOK);
        try {
            // Once closed, Connected() is false, and ConfigDB stops before it tries to upgrade or
            // clean up the file.
            ibd_->Close();
        } catch (const std::exception& e) {
            services_.ApplicationEventsException(e);
        }
    }
}

void TDM::SetAvisaRede(bool on) { rede_->SetAvisaRede(on); }

bool TDM::AvisaRede() const { return rede_->AvisaRede(); }

void TDM::RedeGravaDados() { rede_->RedeGravaDados(); }

void TDM::FechaAbre(vrd::data::TDataSet& dataSet) {
    // The board query is left to the board's own reload; while no reload is set, it is closed and
    // opened like any other dataset.
    if (&dataSet == QryTBRecep && BoardReload) {
        BoardReload();
        return;
    }
    dataSet.Close();
    dataSet.Open();
}

// The tests go from the narrowest to the widest. A registered query is left alone whoever owns it;
// a query with another owner is refreshed whatever its name, even "Qry0"; one owned by this module
// is refreshed unless its name, in any letter case, is in the list. QryTBRecep is listed because
// the board is told separately at the end of RedeAtualizaDados.
bool TDM::RefreshedAfterChange(const vrd::data::TDataSet& query) const {
    if (keptFromRefresh_.count(&query) != 0) return false;
    if (query.Owner() != this) return true;
    static const char* const kWork[] = {"Qry0",      "Qry1",       "Qry2",    "Qry3",     "CriaDataBase",
                                        "StrucSQL",  "QryTBRecep", "RedeMSG", "RedeUsers"};
    return std::none_of(std::begin(kWork), std::end(kWork),
                        [&](const char* name) { return vrd::rtl::AnsiUpperCase(query.Name()) == vrd::rtl::AnsiUpperCase(name); });
}

void TDM::RedeAtualizaDados() {
    // A reopened query leaves the list and joins it again: walk a copy.
    std::vector<vrd::TVRDDataSet*> attached;
    for (int32_t i = 0; i < ibd_->GetDataSetCount(); ++i)
        if (auto* ds = dynamic_cast<vrd::TVRDDataSet*>(ibd_->GetDataSet(i))) attached.push_back(ds);
    for (vrd::TVRDDataSet* ds : attached) {
        // A dataset in an edit or insert state is skipped, since refreshing it would cost the user
        // what is being typed.
        if (!ds->Active() || ds->State() != vrd::data::dsBrowse) continue;
        if (dynamic_cast<vrd::TVRDQuery*>(ds) != nullptr) {
            if (RefreshedAfterChange(*ds)) FechaAbre(*ds);
        } else if (dynamic_cast<vrd::TVRDTable*>(ds) != nullptr) {
            ds->Refresh();
        }
    }
    // The board is told only while its model is open and a network window exists. A timer already
    // running is left alone, so several notices in quick succession lead to one board refresh.
    if (MQryTBRecep == nullptr || !MQryTBRecep->Active()) return;
    NetworkWindow* window = rede_->Window();
    if (window == nullptr) return;
    // While a dialog is open the board waits for the user.
    if (window->DialogOpen())
        window->ShowBoardRefreshAction();
    else if (!window->BoardTimerActive())
        window->StartBoardTimer();
}

void TDM::SaveBackUp() { admin_->SaveBackUp(); }

void TDM::DecryptError(const std::exception&) { admin_->DecryptError(); }

void TDM::SelBDOPC(bool flag) { admin_->SelBDOPC(flag); }

// The creation script and RunSQL both pass through here, so an override sees the failures of both.
void TDM::RunQuery(vrd::TVRDQuery& query, bool execute) {
    if (execute)
        query.ExecSQL();
    else
        query.Open();
}

// Drops the answer of RunSQL. A caller that opens a query must check Active() afterwards, as
// Maximo does, to learn whether there is a result.
void TDM::ProcessaSQL(vrd::TVRDQuery& query, const QString& sql, bool execute, const std::vector<SqlParam>& params) {
    RunSQL(query, sql, execute, params);
}

bool TDM::RunSQL(vrd::TVRDQuery& query, const QString& sql, bool execute, const std::vector<SqlParam>& params) {
    bool ran = false;
    query.Close();
    query.SetSQL({});
    // Set anew for each statement, so a query that last ran with parameters does not keep the
    // check on for a text without them.
    query.ParamCheck = !params.empty();
    query.SetSQLText(ToEngine(sql));
    services_.Scr().SetBusyCursor(true);
    // Restores the cursor on each way out, after the reaction to a failure has also finished.
    struct Restore {
        Screen& screen;
        ~Restore() { screen.SetBusyCursor(false); }
    } restore{services_.Scr()};
    if (ibd_->Connected()) {
        try {
            for (const SqlParam& p : params) BindParam(query.Params().ParamByName(ToEngine(p.Name)), p.Value);
            RunQuery(query, execute);
            ran = true;
        } catch (const std::exception& e) {
            // The reaction can rebuild the file and run the whole start-up configuration inside
            // this call. The failed statement is not run again: ran stays false and the caller
            // decides what to do.
            ReactToFailure(e);
        } catch (...) {
        }
    }
    try {
        // After an executed statement the query is left closed, so an active query after RunSQL
        // means a result that was asked for.
        if (execute && query.Active()) query.Close();
    } catch (...) {
    }
    return ran;
}

// Failures are told apart by the engine's message text, so a change in that wording would silently
// end the reaction. The two tests are independent, and one message may set off both.
void TDM::ReactToFailure(const std::exception& e) {
    const std::string message = e.what();
    if (ContainsText(message, "Try to repair database")) RepairAfterLockFailure();
    if (ContainsText(message, "Error on opening table \"REDEUSERS\"")) SetAvisaRede(false);
}

// Rebuilds the file with the notices off and the main window disabled, then goes through the
// configuration of a normal start. When closing or repairing fails, it tries to connect again and
// returns without configuring.
void TDM::RepairAfterLockFailure() {
    SetAvisaRede(false);
    if (MainWindowSeam* window = services_.MainWindow()) window->WinDisable();
    // The window comes back however the rebuild ends (the start-up
    // configuration that reloads the board does it once it exists).
    struct Enable {
        Services& services;
        ~Enable() {
            // The window is asked for again instead of kept from above, because it may have
            // appeared or gone during the rebuild.
            if (MainWindowSeam* window = services.MainWindow()) window->WinEnable();
        }
    } enable{services_};
    try {
        ibd_->Close();
        std::string log;
        ibd_->RepairDatabase(log);
    } catch (const std::exception& e) {
        // Another desk holds the file: the rebuild cannot take it. Connect
        // again as before and tell what happened.
        try {
            if (!ibd_->Connected()) ibd_->Open();
        } catch (const std::exception& again) {
            services_.ApplicationEventsException(again);
        }
        services_.ApplicationEventsException(e);
        return;
    }
    // Opens the rebuilt file with the checks of a normal start, before InicialConfig works on it.
    ConfigDB();
    InicialConfig();
}

void TDM::InicialConfig() {
    if (OnInicialConfig) return OnInicialConfig();
    admin_->CheckDatabaseOwner();
}

// Collects the column names from the query's field definitions without opening it here. Unlike
// RunSQL, a failure reaches the caller; the old list is emptied first, so the columns of an
// earlier statement are not mistaken for the new ones.
void TDM::ProcessaFieldsList(vrd::TVRDQuery& query, const QString& sql) {
    query.Close();
    query.SetSQLText(ToEngine(sql));
    fieldsList_.clear();
    // A new text does not by itself drop the definitions of the query's
    // last statement: without this a probe would read another table's
    // columns.
    query.FieldDefs().SetUpdated(false);
    query.FieldDefs().Update();
    for (int i = 0; i < query.FieldDefs().Count(); ++i)
        fieldsList_.push_back(FromEngine(query.FieldDefs()[i].Name));
}

// RetZero("7", 4) gives "0007". A text already as long or longer comes back uncut, so "12345" with
// length 4 stays "12345".
QString TDM::RetZero(const QString& text, int length) {
    return text.size() >= length ? text : QString(length - text.size(), QLatin1Char('0')) + text;
}

QString TDM::Maximo(const QString& field, const QString& table) {
    // Both names are joined into the SQL text, so they are checked before the text is built.
    CheckSqlName(field);
    CheckSqlName(table);
    vrd::TVRDQuery& q = Qry0();
    ProcessaSQL(q, QStringLiteral("SELECT MAX(") + field + QStringLiteral(") FROM ") + table, false);
    // Qry0 is shared, so it is closed on each way out, the throws included. The guard acts only
    // after the return value is built, which matters because result belongs to the open query.
    struct CloseQuery {
        vrd::TVRDQuery& q;
        ~CloseQuery() {
            try {
                q.Close();
            } catch (...) {
            }
        }
    } closeQuery{q};
    // ProcessaSQL raises nothing, so a refused statement shows here as a query that is not active.
    if (!q.Active() || q.FieldCount() < 1)
        throw AppError({Pt("Não foi possível obter o próximo código da tabela "), table});
    vrd::data::TField& result = q.Fields(0);
    // The field's size sets the width of the code. With a size of 6, an empty table gives "000001"
    // and a maximum of "000041" gives "000042". On a text column MAX compares character by
    // character, so the leading zeros are what rank "000010" above "000009".
    const int width = result.Size();
    if (result.IsNull() || FromEngine(result.AsString()).trimmed().isEmpty())
        return RetZero(QStringLiteral("1"), width);
    const QString text = FromEngine(result.AsString()).trimmed();
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok) throw vrd::rtl::EConvertError("'" + result.AsString() + "' is not a valid integer value");
    return RetZero(QString::number(value + 1), width);
}

void TDM::ProcessDataSet(vrd::data::TDataSet* dataSet, int n, bool flag, int m) {
    ShowLoopProgress(dataSet, nullptr, n, flag, m);
}

void TDM::ProcessTranslationGrid(const TranslationGrid& grid, int n, bool flag, int m) {
    ShowLoopProgress(nullptr, &grid, n, flag, m);
}

void TDM::ShowLoopProgress(vrd::data::TDataSet* dataSet, const TranslationGrid* grid, int n, bool flag, int m) {
    // The share is cut, not rounded: 1 of 3 gives 33. A total of zero or less counts as 100, which
    // ends the progress at once. An n of -1 ends it whatever the share; with m at 50 it gives -2,
    // which is why the value is clamped before it is shown.
    const int p = m > 0 ? static_cast<int>(std::trunc(static_cast<double>(n) / m * 100)) : 100;
    const bool isRegLang = grid != nullptr;
    WaitWindow& wait = services_.Dlg().WaitWin();
    // A loop whose first call is already at 100, such as 1 of 1, does not open the window. For the
    // translation grid the window is neither opened nor closed here, only updated while it is
    // open.
    if (p < 100 && n != -1 && !isRegLang && !wait.IsOpen()) wait.Show(false);
    if (wait.IsOpen()) {
        wait.SetProgress(std::clamp(p, 0, 100));
        // The null test matters: TBApartUp is null until the model sets it, and a call without a
        // dataset would otherwise match it.
        if (flag || (dataSet != nullptr && dataSet == TBApartUp))
            wait.SetCaption(services_.Tr(Pt("Carregando Informações...")));
        if (n >= 0) {
            QString label = services_.Tr(Pt("Processando registro Nº: ")) + QString::number(n) +
                            services_.Tr(Pt(" de ")) + QString::number(m);
            if (isRegLang) label = services_.Tr(Pt("Tradução")) + services_.Tr(Pt(" - ")) + label;
            wait.SetLabel(label);
        }
        // This dataset counts down, with n as the records still to delete: n = 3 of m = 10 shows 7
        // of 10 in the caption and 3 remaining in the label, replacing the label set above.
        if (dataSet != nullptr && dataSet == QryTBFechEntr && !flag) {
            wait.SetCaption(services_.Tr(Pt("Excluindo registro Nº: ")) + QString::number(m - n) +
                            services_.Tr(Pt(" de ")) + QString::number(m));
            if (n >= 0) wait.SetLabel(services_.Tr(Pt("Registros restantes: ")) + QString::number(n));
        }
        // Replaces the label set above with the grid's own position and count instead of n and m.
        if (isRegLang && !flag)
            wait.SetLabel(services_.Tr(Pt("Tradução")) + services_.Tr(Pt(" - ")) + services_.Tr(Pt("Linha Nº: ")) +
                          QString::number(grid->RecNo()) + services_.Tr(Pt(" de ")) +
                          QString::number(grid->RecordCount()));
    }
    if (MainWindowSeam* window = services_.MainWindow()) window->SetRecordLoopProgress(std::clamp(p, 0, 100));
    // Lets the windows repaint during a long loop. Other event handlers can run here too, so the
    // calling loop must bear being interrupted at this point.
    services_.Scr().ProcessPendingEvents();
    if (p >= 100 || n == -1) {
        // Puts the display back for the next loop: the wait window closes, except for the grid,
        // and the main window's bar returns to zero.
        if (!isRegLang && wait.IsOpen()) wait.Close();
        if (MainWindowSeam* window = services_.MainWindow()) window->SetRecordLoopProgress(0);
    }
}

}  // namespace quarvel
