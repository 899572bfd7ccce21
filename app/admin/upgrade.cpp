/*
 * Brings an older database up to the tables and columns the program expects, through two ordered
 * lists of steps, each with a name, a Due test and an Apply action. RunSteps walks a list and
 * applies the due steps through UpgradeRun, which holds the table names, the last column probe and
 * the started and stopped flags. The due tests look at the file itself, not at a version number.
 * BeforeFirstDue is called just before the first due step, so a run with nothing due goes by
 * without it. NeedsUpgrade is a separate question, answered from VERSAO.
 */
#include "app/admin/upgrade.h"

#include <algorithm>

#include "app/admin/data_module.h"
#include "app/admin/schema.h"
#include "app/services/services.h"
#include "app/services/sql_values.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "platform/rtl/collation.h"

namespace quarvel {

namespace {

constexpr const char* kProgramTitle = "Perdanova";

bool Missing(UpgradeRun& run, std::string_view table) { return !run.HasTable(table); }

// A table made by one statement: nothing to undo when it is refused.
template <const char* kTable>
bool DropWhenPresent(UpgradeRun& run) {
    return run.Run(QStringLiteral("DROP TABLE ") + QLatin1String(kTable) + QStringLiteral(";"));
}

// Named arrays, because a string literal cannot be a template argument; each name gives its own
// Present and DropWhenPresent.
constexpr char kMultfpgt[] = "MULTFPGT";
constexpr char kBoletos[] = "BOLETOS";
constexpr char kContascobr[] = "CONTASCOBR";

template <const char* kTable>
bool Present(UpgradeRun& run) {
    return run.HasTable(kTable);
}

// VERSAO and its one row in one text; a row refused drops the table again,
// so that the next start makes both.
bool CreateVersao(UpgradeRun& run) {
    const QString script = QString::fromStdString(schema::CreationScript({schema::FindTable("VERSAO")}));
    if (run.Run(script)) return true;
    // The result is ignored: if the table itself was refused there is nothing to drop, and the
    // step counts as failed either way.
    run.Run(QStringLiteral("DROP TABLE VERSAO"));
    return false;
}

std::vector<UpgradeStep> FirstHalf() {
    std::vector<UpgradeStep> steps = {ForecastFixStep()};
    // Mind the near-equal names: CONTASCOBR is dropped while CONTACOBR is created. The order in
    // this list is the order of running.
    const std::vector<UpgradeStep> tables = {
    {"drop MULTFPGT", Present<kMultfpgt>, DropWhenPresent<kMultfpgt>},
    {"drop BOLETOS", Present<kBoletos>, DropWhenPresent<kBoletos>},
    {"drop CONTASCOBR", Present<kContascobr>, DropWhenPresent<kContascobr>},
    {"create COBRANCAS", [](UpgradeRun& run) { return Missing(run, "COBRANCAS"); },
     [](UpgradeRun& run) { return run.Run(QString::fromStdString(schema::CriaTBBoletos())); }},
    {"create CONTACOBR", [](UpgradeRun& run) { return Missing(run, "CONTACOBR"); },
     [](UpgradeRun& run) { return run.Run(QString::fromStdString(schema::CriaTBContasCobr())); }},
    {"create VERSAO", [](UpgradeRun& run) { return Missing(run, "VERSAO"); }, CreateVersao},
    {"create ACADATIV", [](UpgradeRun& run) { return Missing(run, "ACADATIV"); },
     [](UpgradeRun& run) {
         return run.Run(QStringLiteral("CREATE TABLE ACADATIV (CODIGO VARCHAR(6) NOT NULL, DESCRICAO VARCHAR(30), "
                                       "PRIMARY KEY RDB$PRIMARY28 (CODIGO), INDEX DESCRICAO (DESCRICAO))"));
     }},
    {"create ACOMPANHANTES", [](UpgradeRun& run) { return Missing(run, "ACOMPANHANTES"); },
     [](UpgradeRun& run) {
         return run.Run(QStringLiteral("CREATE TABLE ACOMPANHANTES (ACO_CODENTRADA VARCHAR(6), ACO_CODRESERVA "
                                       "VARCHAR(6), ACO_CODHOSPEDE VARCHAR(6) NOT NULL)"));
     }},
    {"create REDEMSG", [](UpgradeRun& run) { return Missing(run, "REDEMSG"); },
     [](UpgradeRun& run) { return run.Run(QStringLiteral("CREATE TABLE REDEMSG (Slot VARCHAR(50), Msg VARCHAR(50));")); }},
    {"create REDEUSERS", [](UpgradeRun& run) { return Missing(run, "REDEUSERS"); },
     [](UpgradeRun& run) {
         return run.Run(QStringLiteral(
             "CREATE TABLE REDEUSERS (ComputerID VARCHAR(50), LastUpdate DATETIME, LastConnect DATETIME);"));
     }},
    };
    steps.insert(steps.end(), tables.begin(), tables.end());
    const std::vector<UpgradeStep> moves = FirstHalfMoveSteps();
    steps.insert(steps.end(), moves.begin(), moves.end());
    return steps;
}

std::vector<UpgradeStep> SecondHalf() {
    std::vector<UpgradeStep> steps = {UnitsStep()};
    const std::vector<UpgradeStep> columns = ColumnSteps();
    steps.insert(steps.end(), columns.begin(), columns.end());
    steps.push_back(
    // Widened for salted hashes; older files held 30 characters.
    UpgradeStep{"widen ACUSERS.SENHA",
     [](UpgradeRun& run) {
         if (!run.HasTable("ACUSERS")) return false;
         // Only the field definitions of this query are used, never a row. A size of 30 makes the
         // step due; once widened to 255 it is no longer below the limit, so the step does not
         // repeat.
         const UpgradeRun::ProbedColumn senha =
             run.Column(QStringLiteral("Select * From ACUSERS Where IDUSER = Null"), "SENHA");
         return senha.Present && senha.Size < 255;
     },
     [](UpgradeRun& run) { return run.Run(QStringLiteral("ALTER TABLE ACUSERS MODIFY (SENHA VARCHAR(255))")); }});
    return steps;
}

}  // namespace

// The table names are read once here. Run does not add to them, so after a step creates or drops a
// table HasTable still answers from this list.
UpgradeRun::UpgradeRun(TDM& dm) : dm_(dm) { dm_.IBD().GetTableNames(tables_); }

bool UpgradeRun::HasTable(std::string_view name) const {
    const std::string upper = vrd::rtl::AnsiUpperCase(name);
    return std::any_of(tables_.begin(), tables_.end(),
                       [&](const std::string& t) { return vrd::rtl::AnsiUpperCase(t) == upper; });
}

bool UpgradeRun::Run(const QString& sql, const std::vector<SqlParam>& params) {
    return dm_.RunSQL(dm_.StrucSQL(), sql, true, params);
}

bool UpgradeRun::RunOn(vrd::TVRDQuery& query, const QString& sql, bool execute, const std::vector<SqlParam>& params) {
    // For a query that returns rows, success also means that it is open, so a caller may read from
    // it straight away.
    return dm_.RunSQL(query, sql, execute, params) && (execute || query.Active());
}

void UpgradeRun::Progress(int n, int m) { dm_.ProcessDataSet(nullptr, n, false, m); }

bool UpgradeRun::InTransaction(const std::function<bool()>& body) {
    vrd::TVRDDatabase& db = dm_.IBD();
    // Inside a transaction that is already open, the body joins it: nothing is committed or rolled
    // back here, and whoever started it must act on a false result. Otherwise this call owns the
    // transaction and ends it.
    const bool own = !db.InTransaction();
    try {
        if (own) db.StartTransaction();
        if (body()) {
            db.FlushBuffers();
            if (own) db.Commit(true);
            return true;
        }
    } catch (...) {
    }
    // Reached when the body returns false or anything above throws, the commit included. A failing
    // rollback is swallowed too, so the caller gets false and not an exception.
    try {
        if (own && db.InTransaction()) db.Rollback();
    } catch (...) {
    }
    return false;
}

bool UpgradeRun::Portuguese() const {
    return dm_.Svc().Config().ReadString(QStringLiteral("Config"), QStringLiteral("Lang")) ==
           QString::number(TranslationLookup::kBaseList);
}

UpgradeRun::ProbedColumn UpgradeRun::Column(const QString& probe, std::string_view column) {
    // Only the last probe is cached, by its exact text: asking for several columns with the same
    // text runs one query, while alternating two texts runs one each time. A probe that fails
    // leaves the list empty but its text remembered, so its columns read as absent without another
    // try until the probe changes or is forgotten.
    if (probe != probe_) {
        probe_ = probe;
        columns_.clear();
        vrd::TVRDQuery& q = dm_.Qry0();
        try {
            dm_.ProcessaFieldsList(q, probe);
            for (int i = 0; i < q.FieldDefs().Count(); ++i) {
                const vrd::data::TFieldDef& def = q.FieldDefs()[i];
                columns_.emplace_back(vrd::rtl::AnsiUpperCase(def.Name), ProbedColumn{true, def.Size, def.Required});
            }
        } catch (...) {
            columns_.clear();
        }
        // The definitions are already copied, so a failing close does not spoil the answer.
        try {
            q.Close();
        } catch (...) {
        }
    }
    const std::string upper = vrd::rtl::AnsiUpperCase(column);
    for (const auto& [name, probed] : columns_)
        if (name == upper) return probed;
    return {};
}

bool UpgradeRun::ReadyForDueStep() {
    // Tested before started_, because a refusal leaves both flags set; the other way round, the
    // next call would answer true.
    if (stopped_) return false;
    if (started_) return true;
    // Set before the hook runs, so the hook is called at most once per run.
    started_ = true;
    if (BeforeFirstDue && !BeforeFirstDue()) {
        stopped_ = true;
        return false;
    }
    // The file was opened again: every probe is read afresh.
    ForgetProbe();
    return true;
}

std::span<const UpgradeStep> FirstHalfSteps() {
    // Built on the first call and kept until the program ends, so the returned span stays valid.
    static const std::vector<UpgradeStep> steps = FirstHalf();
    return steps;
}

std::span<const UpgradeStep> SecondHalfSteps() {
    static const std::vector<UpgradeStep> steps = SecondHalf();
    return steps;
}

void RunSteps(UpgradeRun& run, std::span<const UpgradeStep> steps) {
    for (const UpgradeStep& step : steps) {
        if (run.Stopped()) return;
        // Due is asked just before the step's turn, so it can see what earlier steps changed.
        // Steps not due leave no note.
        if (!step.Due(run)) continue;
        if (!run.ReadyForDueStep()) return;
        // A failed step does not end the run: it is noted, as in "create VERSAO failed", and the
        // next one is tried. Only a refusal by BeforeFirstDue stops the list.
        const bool done = step.Apply(run);
        run.Note(std::string(step.Name) + (done ? "" : " failed"));
    }
}

bool NeedsUpgrade(UpgradeRun& run, const QString& programVersion) {
    // Without a version row, only a file that holds the hotel's stays is an
    // older hotel file: another file's tables are someone else's data.
    if (!run.HasTable("VERSAO")) return run.HasTable("ENTRAHOSPEDE");
    TDM& dm = run.Dm();
    dm.ProcessaSQL(dm.StrucSQL(),
                   QStringLiteral("Update VERSAO Set Programa = '") + QLatin1String(kProgramTitle) +
                       QStringLiteral("' Where Programa = ''"),
                   true);
    vrd::TVRDQuery& q = dm.Qry0();
    // Any difference counts, newer as well as older: a row with 2.0 also answers true to a program
    // at 1.9. One differing row is enough.
    dm.ProcessaSQL(q, QStringLiteral("Select NumVers From VERSAO Where NumVers <> :version"), false,
                   {{QStringLiteral("version"), programVersion}});
    bool differs = false;
    try {
        // A query that did not open counts as no difference. If only Close throws, the answer
        // already stored is kept.
        differs = q.Active() && !q.IsEmpty();
        q.Close();
    } catch (...) {
    }
    return differs;
}

}  // namespace quarvel
