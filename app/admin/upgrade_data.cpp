// The upgrade steps that move data: out of older columns into the tables
// and columns that replaced them, and the units of measure every file gets.
//
// None of them runs half. A step that makes a table drops it again when a
// copy into it is refused; a step that adds a column copies inside a
// transaction and, when that is rolled back, drops the column again; the
// column a step's test looks at changes last. Either way the next start
// finds the step due and runs it whole, with no row lost or doubled.

#include <QDate>
#include <QStringList>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/admin/data_module.h"
#include "app/admin/upgrade.h"
#include "app/services/services.h"
#include "engine/sql/query/query.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"

namespace quarvel {

namespace {

QString Text(const vrd::data::TField& field) { return FromEngine(field.AsString()); }

QString Text(vrd::TVRDQuery& q, const char* name) { return Text(q.FieldByName(name)); }

// A field's value to bind again: null stays null.
QVariant Number(vrd::TVRDQuery& q, const char* name) {
    const vrd::data::TField& f = q.FieldByName(name);
    return f.IsNull() ? QVariant() : QVariant(f.AsFloat());
}

QVariant DateOf(vrd::TVRDQuery& q, const char* name) {
    const vrd::data::TField& f = q.FieldByName(name);
    // Null goes back as an empty variant before any decoding, so that a missing date is bound as
    // null and not as the date a zero value would decode to.
    if (f.IsNull()) return {};
    uint16_t y = 0, m = 0, d = 0;
    vrd::rtl::DecodeDate(f.AsDateTime(), y, m, d);
    return QDate(y, m, d);
}

// A quantity read as an integer, halves to even.
qlonglong Whole(double value) { return static_cast<qlonglong>(std::nearbyint(value)); }

// Used on paths that already have their result, failures among them: an exception from Close must
// not replace that result or keep the caller from undoing its work.
void CloseQuietly(vrd::TVRDQuery& q) {
    try {
        q.Close();
    } catch (...) {
    }
}

// Every row of a query opened on q, each as the texts of its fields;
// false when the query was refused.
bool ReadRows(UpgradeRun& run, vrd::TVRDQuery& q, const QString& sql, std::vector<QStringList>& rows,
              const std::vector<SqlParam>& params = {}) {
    // Emptied before the query runs, so that a refused query cannot leave rows of an earlier call
    // behind.
    rows.clear();
    if (!run.RunOn(q, sql, false, params)) return false;
    try {
        // The rows are copied out and q is closed before returning. Callers can therefore use q
        // again, or change the very table they selected from, while they walk the list.
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList row;
            for (int i = 0; i < q.FieldCount(); ++i) row << Text(q.Fields(i));
            rows.push_back(row);
        }
    } catch (...) {
        // Rows read before the exception stay in the list, so a caller must look at the result
        // before it uses them.
        CloseQuietly(q);
        return false;
    }
    CloseQuietly(q);
    return true;
}

// Calls row at every row of a query opened on q, with progress; false
// when the query was refused or row returned false.
bool ForEachRow(UpgradeRun& run, vrd::TVRDQuery& q, const QString& sql, const std::function<bool()>& row) {
    // Unlike ReadRows, this keeps q open while row runs, and row reads its fields from the current
    // record. So row must not open another statement on q; work inside it needs a different query.
    if (!run.RunOn(q, sql, false)) return false;
    bool done = true;
    try {
        const int count = static_cast<int>(q.RecordCount());
        for (q.First(); done && !q.Eof(); q.Next()) {
            // A false result ends the loop at the next test of the condition, and an exception is
            // turned into false below. Callers thus see one kind of failure and can undo their
            // work in one place.
            done = row();
            run.Progress(static_cast<int>(q.RecNo()), count);
        }
    } catch (...) {
        done = false;
    }
    CloseQuietly(q);
    return done;
}

// A table made and filled by statements: the first makes it; when a copy
// is refused the table goes again.
bool MakeAndFill(UpgradeRun& run, const char* table, const std::vector<QString>& statements) {
    // The index of the last statement, used as the progress total: five statements give 4, and the
    // window runs from 0 of 4 to 4 of 4.
    const int count = static_cast<int>(statements.size()) - 1;
    for (int i = 0; i <= count; ++i) {
        run.Progress(i, count);
        if (run.Run(statements[i])) continue;
        // If the CREATE itself was refused there is nothing to take back. From the second
        // statement on, the table exists and perhaps holds some copies; left in place it would
        // make the step look finished at the next start.
        if (i > 0) run.Run(QStringLiteral("DROP TABLE ") + QLatin1String(table));
        // Brings the progress to its end, since the loop is left early.
        run.Progress(count, count);
        return false;
    }
    return true;
}

// Columns added by one statement, then data copied in a transaction; a
// refused copy rolls back and drops the columns again.
bool AddAndCopy(UpgradeRun& run, const QString& add, const QString& dropAgain, const std::function<bool()>& copy) {
    // The column is added before the transaction opens, and a refusal here needs no undo because
    // nothing was added.
    if (!run.Run(add)) return false;
    if (run.InTransaction(copy)) return true;
    // The rollback takes back the copied data but not the column, which was added outside the
    // transaction. The steps built on this method are due while that column is missing, so leaving
    // it would mark them as finished. The drop must name every column that add made.
    run.Run(dropAgain);
    return false;
}

// This step has no table or column to look for, so it looks for rows instead: one stay with an
// empty forecast date or hour makes it due. A refused query counts as not due.
bool ForecastDue(UpgradeRun& run) {
    vrd::TVRDQuery& q = run.Dm().Qry0();
    const bool found =
        run.RunOn(q, QStringLiteral("Select * From ENTRAHOSPEDE Where ENT_PREVISAO = '' Or ENT_HORAPREVISAO = ''"), false) &&
        !q.IsEmpty();
    // Closed before the result is returned, as FixForecasts updates the same table next.
    CloseQuietly(q);
    return found;
}

bool FixForecasts(UpgradeRun& run) {
    return run.InTransaction([&run] {
        // The two updates work in order on the same rows. A stay with both departure date and hour
        // gets them as its forecast. One with a departure date but an empty hour matches both: the
        // first writes the date and an empty hour, then the second finds the forecast still
        // incomplete and replaces both parts with the entry's. A stay with neither matches only
        // the second.
        return run.Run(QStringLiteral(
            "Update ENTRAHOSPEDE Set ENT_PREVISAO = ENT_DATASAIDA, ENT_HORAPREVISAO = ENT_HORASAIDA Where "
            "(ENT_PREVISAO = '' OR ENT_HORAPREVISAO = '') And (ENT_DATASAIDA <> '' Or ENT_HORASAIDA <> ''); "
            "Update ENTRAHOSPEDE Set ENT_PREVISAO = ENT_DATAENTRADA, ENT_HORAPREVISAO = ENT_HORAENTRADA Where "
            "(ENT_PREVISAO = '' OR ENT_HORAPREVISAO = '') And (ENT_DATASAIDA = '' Or ENT_HORASAIDA = '')"));
    });
}

// Additions and discounts of reservations and stays become rows of their
// own, dated at the entry.
bool MoveAdditionsAndDiscounts(UpgradeRun& run) {
    // The opening of two inserts, which each add the amount, the type and the condition. Date and
    // hour are joined as text and read back as one moment; the space at the end of 'dd/mm/yyyy '
    // is what separates them, as the mask of Todate expects.
    const QString reservation = QStringLiteral(
        "INSERT INTO ACREDESC (CODRESERVA, DATAHORA, VALOR, TIPO) (SELECT RES_CODRESERVA, "
        "Todate(Cast(ToString(RES_DATAENTRADA,'dd/mm/yyyy ') + RES_HORAENTRADA As STRING),'dd/mm/yyyy hh:nn:ss') As "
        "ENTRADA, ");
    const QString stay = QStringLiteral(
        "INSERT INTO ACREDESC (CODENTRADA, DATAHORA, VALOR, TIPO) (SELECT ENT_CODENTRADA, "
        "Todate(Cast(ToString(ENT_DATAENTRADA,'dd/mm/yyyy ') + ENT_HORAENTRADA As STRING),'dd/mm/yyyy hh:nn:ss') As "
        "ENTRADA, ");
    // The sign of the old amount moves into TIPO and VALOR keeps its size: +15 becomes 15 with
    // True, -15 becomes 15 with False, and 0 makes no row. The old columns are left as they are,
    // so the existence of ACREDESC is all that keeps the amounts from being copied a second time.
    return MakeAndFill(
        run, "ACREDESC",
        {QStringLiteral("CREATE TABLE ACREDESC (CODACREDESC AUTOINC, CODENTRADA VARCHAR(6), CODRESERVA VARCHAR(6), "
                        "DESCRICAO VARCHAR(30), DATAHORA DATETIME NOT NULL, VALOR FLOAT NOT NULL, TIPO LOGICAL NOT "
                        "NULL);"),
         reservation + QStringLiteral("ABS(RES_DESCACRESC) As ACRESCIMO, COALESCE (True) As Tipo FROM RESERVAS Where "
                                      "RES_DESCACRESC > 0);"),
         reservation + QStringLiteral("ABS(RES_DESCACRESC) As DESCONTO, COALESCE (False) As Tipo FROM RESERVAS Where "
                                      "RES_DESCACRESC < 0);"),
         stay + QStringLiteral("ABS(ENT_DESCACRESCGERAL) As ACRESCIMO, COALESCE (True) As Tipo FROM ENTRAHOSPEDE "
                               "Where ENT_DESCACRESCGERAL > 0);"),
         stay + QStringLiteral("ABS(ENT_DESCACRESCGERAL) As DESCONTO, COALESCE (False) As Tipo FROM ENTRAHOSPEDE "
                               "Where ENT_DESCACRESCGERAL < 0);")});
}

// Bank-slip charges of reservations and stays become pending payments:
// paid ones with the amount paid, open ones with the amount due.
bool MovePendingPayments(UpgradeRun& run) {
    // Builds the insert for one link column and one payment state; a charge counts as paid when
    // DataPagamento is filled. Example: a slip of 100 paid with 95 gives 95 with PAGO True, while
    // the same slip unpaid gives 100 with PAGO False. The condition on ValorBoleto holds in both
    // cases, so a slip of zero makes no row even if something was paid.
    auto copy = [](const char* column, const char* link, bool paid) {
        return QStringLiteral("INSERT INTO PAGPEND (") + QLatin1String(column) +
               QStringLiteral(", CODCOBR, PAGO, DATAHORA, VALOR) (SELECT ") + QLatin1String(link) +
               QStringLiteral(", ChaveBoleto, ") +
               (paid ? QStringLiteral("COALESCE (True) As Pago, DataVencimento, ValorPago")
                     : QStringLiteral("COALESCE (False) As Pago, DataVencimento, ValorBoleto")) +
               QStringLiteral(" FROM COBRANCAS Where ") +
               (paid ? QStringLiteral("DataPagamento <> Null") : QStringLiteral("DataPagamento = Null")) +
               QStringLiteral(" And ") + QLatin1String(link) + QStringLiteral(" <> Null And ValorBoleto > 0);");
    };
    // The four copies cover reservation and stay, paid and open. A charge falls into one payment
    // state, but one linked to both a reservation and a stay gets a row for each.
    return MakeAndFill(
        run, "PAGPEND",
        {QStringLiteral("CREATE TABLE PAGPEND (CODPAGPEND AUTOINC, CODENTRADA VARCHAR(6), CODRESERVA VARCHAR(6), "
                        "CODCOBR INTEGER, DESCRICAO VARCHAR(30), PAGO LOGICAL, CODFPAGTO VARCHAR(6), DATAHORA DATETIME, "
                        "VALOR FLOAT NOT NULL);"),
         copy("CODRESERVA", "BOL_CODRESERVA", true), copy("CODRESERVA", "BOL_CODRESERVA", false),
         copy("CODENTRADA", "BOL_CODENTRADA", true), copy("CODENTRADA", "BOL_CODENTRADA", false)});
}

// Links the stays (or reservations) of every room of the category to its
// package.
bool LinkRooms(UpgradeRun& run, const QString& category, const QVariant& package, const char* table,
               const char* roomColumn, const char* packageColumn) {
    std::vector<QStringList> rooms;
    // Finds only rooms that occur in the given table. The list is read on Qry3 because the caller
    // still holds Qry0 open on the categories.
    if (!ReadRows(run, run.Dm().Qry3(),
                  QStringLiteral("SELECT DISTINCT(APA_CODAPARTAMENTO) FROM ") + QLatin1String(table) +
                      QStringLiteral(", APARTAMENTO, CATEGORIA WHERE APA_CODAPARTAMENTO = ") +
                      QLatin1String(roomColumn) +
                      QStringLiteral(" AND APA_CODCATEGORIA = CAT_CODCATEGORIA AND CAT_CODCATEGORIA = :categoria"),
                  rooms, {{QStringLiteral("categoria"), category}}))
        return false;
    // One update per room covers all rows of that room. A room names one category in
    // APA_CODCATEGORIA, so the packages of different categories do not overwrite each other's
    // links.
    for (const QStringList& room : rooms) {
        if (!run.Run(QStringLiteral("UPDATE ") + QLatin1String(table) + QStringLiteral(" SET ") +
                         QLatin1String(packageColumn) + QStringLiteral(" = :pacote WHERE ") +
                         QLatin1String(roomColumn) + QStringLiteral(" = :quarto"),
                     {{QStringLiteral("pacote"), package}, {QStringLiteral("quarto"), room.value(0)}}))
            return false;
    }
    // Also reached when no room was found: a category without stays or reservations is no failure.
    return true;
}

// One package per category from its rates, the stays and reservations of
// its rooms linked to it.
bool PackagesFromCategories(UpgradeRun& run) {
    TDM& dm = run.Dm();
    // Stays open for the whole walk, which is why the work inside uses other queries: Qry1 for the
    // insert, Qry2 to read the package code back, and Qry3 inside LinkRooms.
    vrd::TVRDQuery& categories = dm.Qry0();
    const QString name = dm.Svc().Tr(Pt("Preço padrão"));
    return ForEachRow(run, categories, QStringLiteral("Select * From CATEGORIA"), [&] {
        const QString category = Text(categories, "CAT_CODCATEGORIA");
        // The daily rates and persons refuse nulls in a package.
        auto required = [&](const char* column) {
            // A null daily rate becomes 0, as its target is NOT NULL and the insert would be
            // refused. The hour and minute rates go through Number alone and stay null, which
            // their columns accept.
            const QVariant v = Number(categories, column);
            return v.isNull() ? QVariant(0.0) : v;
        };
        const vrd::data::TField& persons = categories.FieldByName("CAT_ATEPESSOAS");
        std::vector<QStringList> package;
        // The new package's code comes from an AUTOINC column, so it is read back by category.
        // PACOTES was created empty by this same step and gets one row per category, so the answer
        // must be exactly one row; with none or several the code would be uncertain, and the step
        // fails instead of linking rooms to the wrong package.
        if (!run.RunOn(dm.Qry1(),
                       QStringLiteral("Insert Into PACOTES (PCT_CODCATEGORIA, PCT_NOME, PCT_VALORDIARIA1, PCT_PORHORA1, "
                                      "PCT_PORMINUTO1, PCT_ATEPESSOAS, PCT_VALORDIARIA2, PCT_PORHORA2, PCT_PORMINUTO2) "
                                      "VALUES (:categoria, :nome, :diaria1, :hora1, :minuto1, :pessoas, :diaria2, "
                                      ":hora2, :minuto2)"),
                       true,
                       {{QStringLiteral("categoria"), category},
                        {QStringLiteral("nome"), name},
                        {QStringLiteral("diaria1"), required("CAT_VALORDIARIA1")},
                        {QStringLiteral("hora1"), Number(categories, "CAT_PORHORA1")},
                        {QStringLiteral("minuto1"), Number(categories, "CAT_PORMINUTO1")},
                        {QStringLiteral("pessoas"), persons.IsNull() ? 0 : persons.AsInteger()},
                        {QStringLiteral("diaria2"), required("CAT_VALORDIARIA2")},
                        {QStringLiteral("hora2"), Number(categories, "CAT_PORHORA2")},
                        {QStringLiteral("minuto2"), Number(categories, "CAT_PORMINUTO2")}}) ||
            !ReadRows(run, dm.Qry2(), QStringLiteral("SELECT PCT_CODPACOTE FROM PACOTES WHERE PCT_CODCATEGORIA = :categoria"),
                      package, {{QStringLiteral("categoria"), category}}) ||
            package.size() != 1)
            return false;
        const QVariant code = package.front().value(0).toInt();
        // Both tables must be linked. A false result ends the walk over the categories and makes
        // MovePackages undo everything.
        return LinkRooms(run, category, code, "ENTRAHOSPEDE", "ENT_CODAPARTAMENTO", "ENT_CODPACOTE") &&
               LinkRooms(run, category, code, "RESERVAS", "RES_CODAPARTAMENTO", "RES_CODPACOTE");
    });
}

// The rates of the categories become one default package per category. The
// rate columns go only once every package is made and every stay and
// reservation linked; otherwise the package table and links go again.
bool MovePackages(UpgradeRun& run) {
    // This step has no transaction around it; it keeps account of what it has made and drops it
    // again. If the CREATE is refused, nothing has been made yet.
    if (!run.Run(QStringLiteral(
            "CREATE TABLE PACOTES (PCT_CODPACOTE AUTOINC, PCT_CODCATEGORIA VARCHAR(6) NOT NULL, PCT_NOME VARCHAR(30) "
            "NOT NULL, PCT_VALORDIARIA1 FLOAT NOT NULL, PCT_PORHORA1 FLOAT, PCT_PORMINUTO1 FLOAT, PCT_ATEPESSOAS "
            "INTEGER NOT NULL, PCT_VALORDIARIA2 FLOAT NOT NULL, PCT_PORHORA2 FLOAT, PCT_PORMINUTO2 FLOAT, "
            "PCT_HORADIARIA TIME, PCT_COBRVLREXTRA INTEGER DEFAULT 0 NOT NULL, PCT_VALOREXTRA FLOAT)")))
        return false;
    // Together with reservations this records how far the step got. If the column on stays is
    // refused, the one on reservations is not tried, and both flags are false.
    const bool stays = run.Run(QStringLiteral("ALTER TABLE ENTRAHOSPEDE ADD (ENT_CODPACOTE INTEGER)"));
    const bool reservations = stays && run.Run(QStringLiteral("ALTER TABLE RESERVAS ADD (RES_CODPACOTE INTEGER)"));
    // The rate columns are the source of the packages and cannot be restored once dropped, so
    // their removal has to stay last, after every copy and link has succeeded.
    if (reservations && PackagesFromCategories(run) &&
        run.Run(QStringLiteral("ALTER TABLE CATEGORIA DROP (CAT_ATEPESSOAS, CAT_VALORDIARIA1, CAT_VALORDIARIA2, "
                               "CAT_PORHORA1, CAT_PORMINUTO1, CAT_PORHORA2, CAT_PORMINUTO2)")))
        return true;
    // Undoes in reverse order, and only what was made. If RESERVAS refused its column, stays is
    // true and reservations false: ENT_CODPACOTE and PACOTES go, and RESERVAS is left alone.
    // Dropping PACOTES matters most, as a later start would otherwise take the step as done.
    if (reservations) run.Run(QStringLiteral("ALTER TABLE RESERVAS DROP (RES_CODPACOTE)"));
    if (stays) run.Run(QStringLiteral("ALTER TABLE ENTRAHOSPEDE DROP (ENT_CODPACOTE)"));
    run.Run(QStringLiteral("DROP TABLE PACOTES"));
    return false;
}

template <const char* kTable>
bool MissingTable(UpgradeRun& run) {
    // Asks the list read at the start of the run, not the database, so the answer stays the same
    // after the step has created its table.
    return !run.HasTable(kTable);
}

// Arrays with static storage, not string literals, because a literal cannot be a template argument
// and MissingTable takes the name as one.
constexpr char kAcredesc[] = "ACREDESC";
constexpr char kPagpend[] = "PAGPEND";
constexpr char kPacotes[] = "PACOTES";
constexpr char kUnidmed[] = "UNIDMED";

// The units of measure: the plain unit always, in the interface's
// language; the other eight under a Portuguese interface.
bool MakeUnits(UpgradeRun& run) {
    TDM& dm = run.Dm();
    // No transaction here either: dropping UNIDMED takes back the table and its rows together.
    if (!run.Run(QStringLiteral("CREATE TABLE UNIDMED (CODIGO AUTOINC, DESCRICAO VARCHAR(30), SIGLA VARCHAR(3) NOT NULL);")))
        return false;
    // The plain unit must stay first in the list. The codes are given by AUTOINC in the order of
    // insertion, and the column steps set the unit of existing products to code 1.
    std::vector<std::pair<QString, QString>> units = {{dm.Svc().Tr(Pt("Unidade")), QStringLiteral("UN")}};
    // A Portuguese interface thus gets nine rows and any other language one.
    if (run.Portuguese()) {
        const std::pair<const char*, const char*> more[] = {
            {"Peça", "PC"},          {"Kilograma", "KG"},      {"Caixa", "CX"},        {"Litro", "LT"},
            {"Metro Linear", "MT"}, {"Metro Quadrado", "M2"}, {"Metro Cúbico", "M3"}, {"Par", "PR"}};
        for (const auto& [description, abbreviation] : more)
            units.emplace_back(QString::fromUtf8(description), QString::fromLatin1(abbreviation));
    }
    for (const auto& [description, abbreviation] : units) {
        if (run.Run(QStringLiteral("INSERT INTO UNIDMED (DESCRICAO, SIGLA) Values (:descricao, :sigla)"),
                    {{QStringLiteral("descricao"), description}, {QStringLiteral("sigla"), abbreviation}}))
            continue;
        // One refused insert removes the whole table. A partly filled one would exist at the next
        // start, and its remaining units would never be added.
        run.Run(QStringLiteral("DROP TABLE UNIDMED"));
        return false;
    }
    return true;
}

// Whether the table has the column now (a probe read afresh).
bool HasColumn(UpgradeRun& run, const char* table, const char* key, const char* column) {
    // Forgotten before the read because the text built here can equal the last probe, as it does
    // for ACADCLIE, and the old list would then answer. Forgotten again afterwards because the
    // caller goes on to alter the table.
    run.ForgetProbe();
    const bool present = run.Column(QStringLiteral("Select * From ") + QLatin1String(table) +
                                        QStringLiteral(" Where ") + QLatin1String(key) + QStringLiteral(" = Null"),
                                    column)
                             .Present;
    run.ForgetProbe();
    return present;
}

}  // namespace

UpgradeStep ForecastFixStep() { return {"forecast fix", ForecastDue, FixForecasts}; }

// Each of these is due while the table it creates is missing from the list, which is why each
// drops that table when it fails.
std::vector<UpgradeStep> FirstHalfMoveSteps() {
    return {{"create ACREDESC", MissingTable<kAcredesc>, MoveAdditionsAndDiscounts},
            {"create PAGPEND", MissingTable<kPagpend>, MovePendingPayments},
            {"create PACOTES", MissingTable<kPacotes>, MovePackages}};
}

UpgradeStep UnitsStep() { return {"create UNIDMED", MissingTable<kUnidmed>, MakeUnits}; }

GapFillHook& GuestClientGapFill() {
    // A single object, made on the first call and returned by reference, so that functions
    // assigned from elsewhere are the ones WidenCountries finds later.
    static GapFillHook hook;
    return hook;
}

// Every package gets the due time and extra value of the configuration;
// its settings columns go only when that worked.
bool MovePackageSettings(UpgradeRun& run) {
    TDM& dm = run.Dm();
    std::vector<QStringList> packages;
    if (!ReadRows(run, dm.Qry0(), QStringLiteral("Select PCT_CODPACOTE From PACOTES"), packages)) return false;
    // Without packages there is nothing to fill in, but the settings columns of CONF are still
    // dropped below.
    if (!packages.empty()) {
        vrd::TVRDQuery& conf = dm.Qry1();
        if (!run.RunOn(conf, QStringLiteral("Select CON_HORADIARIA, CON_CCEXTRA, CON_VALORCEXTRA From CONF"), false))
            return false;
        bool done = true;
        // An empty CONF has no settings to hand on; done stays true and the packages keep the
        // values they have.
        if (!conf.IsEmpty()) {
            // The three values are taken out before conf is closed, as its fields cannot be read
            // afterwards.
            const QString dueTime = Text(conf, "CON_HORADIARIA").trimmed();
            const QVariant extra = Number(conf, "CON_VALORCEXTRA");
            // Only the exact text NAO turns the charge off; any other content, an empty text
            // included, gives 1.
            const bool charge = Text(conf, "CON_CCEXTRA") != QStringLiteral("NAO");
            CloseQuietly(conf);
            done = run.InTransaction([&] {
                // An empty hour is bound as null, so ToDate is not given an empty text to read.
                // Both updates have no condition and set every package alike; the transaction
                // keeps the time and value from being stored without the matching charge flag.
                return run.Run(QStringLiteral("UPDATE PACOTES SET PCT_HORADIARIA = ToDate(:hora,'HH24:NN'), "
                                              "PCT_VALOREXTRA = :extra"),
                               {{QStringLiteral("hora"), dueTime.isEmpty() ? QVariant() : QVariant(dueTime)},
                                {QStringLiteral("extra"), extra}}) &&
                       run.Run(charge ? QStringLiteral("UPDATE PACOTES SET PCT_COBRVLREXTRA = 1")
                                      : QStringLiteral("UPDATE PACOTES SET PCT_COBRVLREXTRA = 0"));
            });
        }
        // Needed for the path where CONF was empty and the close above was skipped; the table must
        // not be open when its columns are dropped.
        CloseQuietly(conf);
        if (!done) return false;
    }
    // CON_VALORCEXTRA is both a source and the column the step's test looks for, so this comes
    // last. If it is refused, the packages already hold the settings, and the next start writes
    // them again from the unchanged CONF.
    return run.Run(QStringLiteral("ALTER TABLE CONF DROP (CON_VALORMINUTO, CON_CCEXTRA, CON_VALORCEXTRA, CON_HORADIARIA, "
                                  "CON_DATAINICIAL, CON_DATAFINAL, CON_HORAINICIAL, CON_HORAFINAL)"));
}

// Every consumption line becomes an automatic exit of its product's stock,
// and every product's movement summary is made again from its movements.
bool MoveStockOfConsumption(UpgradeRun& run) {
    TDM& dm = run.Dm();
    return AddAndCopy(run, QStringLiteral("ALTER TABLE ESTQPROD ADD (BAR_CONTROLE INTEGER);"),
                      QStringLiteral("ALTER TABLE ESTQPROD DROP (BAR_CONTROLE)"), [&] {
        // Open during the first walk and closed by ForEachRow at its end, so the second half can
        // use Qry1 again for its sums.
        vrd::TVRDQuery& lines = dm.Qry1();
        bool first = true;
        qlonglong next = 0;
        const bool moved = ForEachRow(
            run, lines,
            QStringLiteral("Select CODIGO, SALDO_ATU, BAR_DATA, BAR_QUANTIDADE, BAR_CONTROLE From BAR, ACADPROD Where "
                           "CODPRODUTO = BAR_CODPRODUTO"),
            [&] {
                // Done once, at the first consumption line, so a file without any skips it. Null
                // balances have to become 0 before the first subtraction, because null minus a
                // quantity stays null and the exits would be lost.
                if (first) {
                    first = false;
                    if (!run.Run(QStringLiteral("UPDATE ACADPROD SET SALDO_ATU = 0 Where SALDO_ATU = NULL")))
                        return false;
                    // Numbered after the greatest movement, one by one.
                    next = dm.Maximo(QStringLiteral("CONTROLE"), QStringLiteral("ESTQPROD")).toLongLong();
                }
                // Comes from the join with ACADPROD, so a consumption line whose product is not in
                // that register makes no movement.
                const QString product = Text(lines, "CODIGO");
                const double quantity = lines.FieldByName("BAR_QUANTIDADE").AsFloat();
                // Each line does two things that belong together: it adds an exit that points back
                // to the line through BAR_CONTROLE, and it lowers the product's balance. The exit
                // keeps the quantity as it is, while the balance goes down by a whole number with
                // halves to even: 2.5 takes off 2, and 3.5 takes off 4.
                return run.Run(QStringLiteral("Insert Into ESTQPROD (PRODUTO, CONTROLE, DATA, TIPO, ORIGEM, "
                                              "QUANTIDADE, BAR_CONTROLE) VALUES (:produto, :controle, :data, 'Saida', "
                                              "'Automática', :quantidade, :bar)"),
                               {{QStringLiteral("produto"), product},
                                {QStringLiteral("controle"), next++},
                                {QStringLiteral("data"), DateOf(lines, "BAR_DATA")},
                                {QStringLiteral("quantidade"), quantity},
                                {QStringLiteral("bar"), lines.FieldByName("BAR_CONTROLE").AsInteger()}}) &&
                       run.Run(QStringLiteral("UPDATE ACADPROD SET SALDO_ATU = (SALDO_ATU - :quantidade) Where "
                                              "CODIGO = :produto"),
                               {{QStringLiteral("quantidade"), Whole(quantity)}, {QStringLiteral("produto"), product}});
            });
        // Leaving with false makes InTransaction roll back the exits and balances, after which
        // AddAndCopy drops BAR_CONTROLE.
        if (!moved) return false;

        std::vector<QStringList> products;
        // Read after the exits were inserted, so products known only from consumption lines are in
        // the list too.
        if (!ReadRows(run, dm.Qry0(), QStringLiteral("Select Distinct PRODUTO From ESTQPROD"), products)) return false;
        int n = 0;
        for (const QStringList& row : products) {
            const QString product = row.value(0);
            const std::vector<SqlParam> which = {{QStringLiteral("produto"), product}};
            vrd::TVRDQuery& q = dm.Qry1();
            // Keeps two cases apart: a refused query gives nullopt and ends the step, while a
            // product without movements of that kind has a null sum, which counts as 0.
            auto sum = [&](const QString& sql) -> std::optional<qlonglong> {
                if (!run.RunOn(q, sql, false, which)) return std::nullopt;
                const vrd::data::TField& f = q.Fields(0);
                const qlonglong value = f.IsNull() ? 0 : Whole(f.AsFloat());
                CloseQuietly(q);
                return value;
            };
            const std::optional<qlonglong> in = sum(QStringLiteral(
                "Select SUM(QUANTIDADE) As Entrada From ESTQPROD Where Tipo = 'Entrada' And PRODUTO = :produto"));
            // Every type other than 'Entrada' counts as an exit, so the automatic ones added above
            // are included.
            const std::optional<qlonglong> out = sum(QStringLiteral(
                "Select SUM(QUANTIDADE) As Saida From ESTQPROD Where Tipo <> 'Entrada' And PRODUTO = :produto"));
            if (!in || !out) return false;
            if (!run.RunOn(q, QStringLiteral("Select MAX(DATA) As Data From ESTQPROD Where PRODUTO = :produto"), false,
                           which))
                return false;
            // Null when no movement of the product carries a date.
            const QVariant last = DateOf(q, "Data");
            CloseQuietly(q);
            std::vector<QStringList> summary;
            // Decides between insert and update below: a product that already has a summary keeps
            // its row, and only its totals are replaced.
            if (!ReadRows(run, q, QStringLiteral("Select PRODUTO From MVTOPROD Where PRODUTO = :produto"), summary,
                          which))
                return false;
            // The balance is worked out from the movements, not taken from ACADPROD: entries of 10
            // and exits of 4 give 10, 4 and 6. The positions in this list matter, as the update
            // below picks its values by index.
            const std::vector<SqlParam> values = {{QStringLiteral("produto"), product},
                                                  {QStringLiteral("data"), last},
                                                  {QStringLiteral("entrada"), *in},
                                                  {QStringLiteral("saida"), *out},
                                                  {QStringLiteral("saldo"), *in - *out}};
            // The update has no :data, so its list leaves out values[1] and passes the other four
            // in the order they appear in its text. When a statement changes, its list has to
            // change with it.
            if (!run.Run(summary.empty()
                             ? QStringLiteral("INSERT INTO MVTOPROD (PRODUTO, DATA, ENTRADA, SAIDA, SALDO) Values "
                                              "(:produto, :data, :entrada, :saida, :saldo)")
                             : QStringLiteral("UPDATE MVTOPROD SET ENTRADA = :entrada, SAIDA = :saida, SALDO = :saldo "
                                              "Where PRODUTO = :produto"),
                         summary.empty() ? values
                                         : std::vector<SqlParam>{values[2], values[3], values[4], values[0]}))
                return false;
            run.Progress(++n, static_cast<int>(products.size()));
        }
        return true;
    });
}

// The stock of the stock register becomes the bar product's stock.
bool MoveBarStock(UpgradeRun& run) {
    return AddAndCopy(run, QStringLiteral("ALTER TABLE PRODUTO ADD (PRO_ESTOQATUAL FLOAT);"),
                      QStringLiteral("ALTER TABLE PRODUTO DROP (PRO_ESTOQATUAL)"), [&] {
        vrd::TVRDQuery& q = run.Dm().Qry0();
        // Products with a null balance are skipped, so their new stock column stays null and is
        // not shown as 0. SALDO_ATU must already have the consumption lines taken off, which the
        // stock step earlier in the same run does.
        return ForEachRow(run, q, QStringLiteral("Select CODPRODUTO, SALDO_ATU From ACADPROD Where SALDO_ATU <> NULL"), [&] {
            return run.Run(QStringLiteral("UPDATE PRODUTO SET PRO_ESTOQATUAL = :saldo Where PRO_CODPRODUTO = :produto"),
                           {{QStringLiteral("saldo"), q.FieldByName("SALDO_ATU").AsFloat()},
                            {QStringLiteral("produto"), Text(q, "CODPRODUTO")}});
        });
    });
}

// Copies guests' values into their clients, one statement per guest.
bool CopyPerGuest(UpgradeRun& run, const QString& select, const QString& update, const QStringList& names) {
    std::vector<QStringList> rows;
    // The whole selection is read before the first update, so a statement may change the table
    // that was selected from.
    if (!ReadRows(run, run.Dm().Qry0(), select, rows)) return false;
    int n = 0;
    for (const QStringList& row : rows) {
        std::vector<SqlParam> params;
        // Pairs the i-th selected field with the i-th name, so names must follow the order of the
        // select, not that of the update. For the e-mails, field 0 is bound as codigo and field 1
        // as email.
        for (int i = 0; i < names.size(); ++i) params.push_back({names[i], row.value(i)});
        if (!run.Run(update, params)) return false;
        run.Progress(++n, static_cast<int>(rows.size()));
    }
    return true;
}

// The guest's e-mail becomes its client's.
bool MoveClientEmail(UpgradeRun& run) {
    return AddAndCopy(run, QStringLiteral("ALTER TABLE ACADCLIE ADD (EMAIL VARCHAR(50))"),
                      QStringLiteral("ALTER TABLE ACADCLIE DROP (EMAIL)"), [&] {
        // Guests without an e-mail are not selected, and the new column stays null for their
        // clients.
        return CopyPerGuest(run,
                            QStringLiteral("Select HOS_CODHOSPEDE, HOS_INTERNET From HOSPEDE Where HOS_INTERNET <> ''"),
                            QStringLiteral("UPDATE ACADCLIE SET EMAIL = :email Where CODIGO = :codigo"),
                            {QStringLiteral("codigo"), QStringLiteral("email")});
    });
}

// The guest's company address becomes its client's.
bool MoveCompanyAddress(UpgradeRun& run) {
    CloseQuietly(run.Dm().StrucSQL());
    return AddAndCopy(run, QStringLiteral("ALTER TABLE ACADCLIE ADD (END_EMPR VARCHAR(40), BAIRRO_EMPR VARCHAR(30))"),
                      QStringLiteral("ALTER TABLE ACADCLIE DROP (END_EMPR, BAIRRO_EMPR)"), [&] {
        vrd::TVRDQuery& q = run.Dm().Qry0();
        // The selection takes guests with either of the two fields filled, so the other may be
        // null; it is then written as null and not as an empty text.
        auto text = [&](const char* name) {
            const vrd::data::TField& f = q.FieldByName(name);
            return f.IsNull() ? QVariant() : QVariant(Text(f));
        };
        return ForEachRow(run, q,
                          QStringLiteral("Select HOS_CODHOSPEDE, HOS_ENDERECOEMPR, HOS_BAIRROEMPR From HOSPEDE Where "
                                         "HOS_ENDERECOEMPR Is Not Null Or HOS_BAIRROEMPR Is Not Null"),
                          [&] {
                              return run.Run(QStringLiteral("UPDATE ACADCLIE SET END_EMPR = :endereco, BAIRRO_EMPR = "
                                                            ":bairro Where CODIGO = :codigo"),
                                             {{QStringLiteral("endereco"), text("HOS_ENDERECOEMPR")},
                                              {QStringLiteral("bairro"), text("HOS_BAIRROEMPR")},
                                              {QStringLiteral("codigo"), Text(q, "HOS_CODHOSPEDE")}});
                          });
    });
}

// Neighbourhoods of 30 characters. The suppliers' column, which the test
// looks at, changes last, so that a refusal leaves the step due.
bool WidenNeighbourhood(UpgradeRun& run) {
    CloseQuietly(run.Dm().Qry0());
    // Widening a column that already has the width changes nothing, so a start after a refusal can
    // repeat all three. The second statement needs BAIRRO_EMPR, which the company address step
    // adds earlier in the order.
    return run.Run(QStringLiteral("ALTER TABLE HOSPEDE MODIFY (HOS_BAIRRO VARCHAR(30), HOS_BAIRROEMPR VARCHAR(30));")) &&
           run.Run(QStringLiteral(
               "ALTER TABLE ACADCLIE MODIFY (BAIRRO VARCHAR(30), BAIRRO_EMPR VARCHAR(30), COBR_BAIRR VARCHAR(30));")) &&
           run.Run(QStringLiteral("ALTER TABLE ACADFORN MODIFY (BAIRRO VARCHAR(30));"));
}

// The guests' activity texts become codes of the activity register, in
// both copies of each guest.
bool MoveActivityTypes(UpgradeRun& run) {
    TDM& dm = run.Dm();
    return AddAndCopy(run, QStringLiteral("ALTER TABLE HOSPEDE ADD (HOS_TIPOATIV VARCHAR(6))"),
                      QStringLiteral("ALTER TABLE HOSPEDE DROP (HOS_TIPOATIV)"), [&] {
        std::vector<QStringList> guests;
        // Read into a list because the loop updates HOSPEDE, the table selected from, and needs
        // Qry1 for the activity lookups.
        if (!ReadRows(run, dm.Qry0(),
                      QStringLiteral("Select HOS_CODHOSPEDE, HOS_TIPOEMPR From HOSPEDE Where HOS_TIPOEMPR <> ''"),
                      guests))
            return false;
        int n = 0;
        for (const QStringList& guest : guests) {
            const QString activity = guest.value(1);
            std::vector<QStringList> found;
            // Looked up again for each guest, not held in memory. The first guest with an unknown
            // activity adds it to the register, and later guests with the same text find it there,
            // so no description is added twice.
            if (!ReadRows(run, dm.Qry1(), QStringLiteral("Select CODIGO From ACADATIV Where DESCRICAO = :descricao"),
                          found, {{QStringLiteral("descricao"), activity}}))
                return false;
            QString code;
            if (!found.empty()) {
                // If the register holds the same description more than once, the first row
                // returned is used.
                code = found.front().value(0);
            } else {
                std::vector<QStringList> greatest;
                if (!ReadRows(run, dm.Qry1(), QStringLiteral("SELECT MAX(CODIGO) FROM ACADATIV"), greatest)) return false;
                const QString last = greatest.empty() ? QString() : greatest.front().value(0).trimmed();
                // Codes are texts, so MAX compares them as text, and that agrees with their
                // numeric order only while they have the same length: "9" would sort after
                // "000010". Hence the fixed width of 6. After "000041" the number is 42, stored as
                // "000042"; an empty register starts at "000001".
                code = last.isEmpty() ? QStringLiteral("000001") : TDM::RetZero(QString::number(last.toLongLong() + 1), 6);
                if (!run.Run(QStringLiteral("INSERT INTO ACADATIV (CODIGO, DESCRICAO) Values (:codigo, :descricao)"),
                             {{QStringLiteral("codigo"), code}, {QStringLiteral("descricao"), activity}}))
                    return false;
            }
            const std::vector<SqlParam> params = {{QStringLiteral("tipo"), code},
                                                  {QStringLiteral("codigo"), guest.value(0)}};
            // The guest always gets the code, but the client only if it has no activity yet, so
            // one entered on the client itself is kept. The two copies can then differ.
            if (!run.Run(QStringLiteral("UPDATE HOSPEDE SET HOS_TIPOATIV = :tipo Where HOS_CODHOSPEDE = :codigo"),
                         params) ||
                !run.Run(QStringLiteral(
                             "UPDATE ACADCLIE SET TIPO_ATIV = :tipo Where CODIGO = :codigo And (TIPO_ATIV = '' Or TIPO_ATIV Is "
                             "Null)"),
                         params))
                return false;
            run.Progress(++n, static_cast<int>(guests.size()));
        }
        // The opposite direction, for guests whose own text was empty: they take over the activity
        // of the client with the same code. It has to follow the loop, since its condition leaves
        // alone the guests that already received a code there.
        return CopyPerGuest(run, QStringLiteral("Select CODIGO, TIPO_ATIV From ACADCLIE Where TIPO_ATIV <> ''"),
                            QStringLiteral("UPDATE HOSPEDE SET HOS_TIPOATIV = :tipo Where HOS_CODHOSPEDE = :codigo And "
                                           "(HOS_TIPOATIV = '' Or HOS_TIPOATIV Is Null)"),
                            {QStringLiteral("codigo"), QStringLiteral("tipo")});
    });
}

// Country columns of 40 characters in every register, the guests'
// countries copied into their clients, and the guests and clients that
// lack their other copy posted so that their save rules make it. The
// guests' column, which the test looks at, is widened last, and a column
// already added is not added again: a refusal leaves the step due and the
// next start completes it.
bool WidenCountries(UpgradeRun& run) {
    TDM& dm = run.Dm();
    // Closed first because a query left open from earlier work could still hold one of the tables
    // altered below.
    CloseQuietly(dm.Qry0());
    // Key serves only to build the probe in HasColumn. Column is the one tested, and Statement may
    // add more than that one.
    struct Add {
        const char* Table;
        const char* Key;
        const char* Column;
        const char* Statement;
    };
    // The first statement adds PAIS and PAIS_EMPR together, so finding PAIS is enough to know that
    // both are there.
    const Add adds[] = {
        {"ACADCLIE", "CODIGO", "PAIS", "ALTER TABLE ACADCLIE ADD (PAIS VARCHAR(40), PAIS_EMPR VARCHAR(40))"},
        {"ACADFORN", "CODIGO", "PAIS", "ALTER TABLE ACADFORN ADD (PAIS VARCHAR(40))"},
        {"ACADTRAN", "CODIGO", "PAIS", "ALTER TABLE ACADTRAN ADD (PAIS VARCHAR(40))"},
        {"ACADVEND", "CODIGO", "PAIS", "ALTER TABLE ACADVEND ADD (PAIS VARCHAR(40))"},
        {"EMPRESA", "EMP_CONTROLE", "EMP_PAIS", "ALTER TABLE EMPRESA ADD (EMP_PAIS VARCHAR(40))"},
    };
    int n = 0;
    for (const Add& add : adds) {
        // The five registers count as 0 to 4 of 6; the window reaches 6 of 6 only at the end of
        // the step or on a refusal here.
        run.Progress(n++, 6);
        // The columns stay when a later part fails, unlike in the steps built on AddAndCopy, so
        // each one has to be tested before it is added. Without the test, a repeated step would
        // stop at the first column that already exists.
        if (!HasColumn(run, add.Table, add.Key, add.Column) && !run.Run(QString::fromLatin1(add.Statement))) {
            run.Progress(6, 6);
            return false;
        }
    }
    const bool copied = run.InTransaction([&] {
        vrd::TVRDQuery& q = dm.Qry0();
        return ForEachRow(
            run, q,
            QStringLiteral(
                "Select HOS_CODHOSPEDE, HOS_PAIS, HOS_PAISEMPR From HOSPEDE Where HOS_PAIS Is Not Null Or HOS_PAISEMPR Is "
                "Not Null"),
            [&] {
                // Each pair names a guest's column and the client's column it goes to. The two are
                // written separately, so a guest with only one country filled leaves the client's
                // other one untouched.
                for (const auto& [from, to] : {std::pair{"HOS_PAIS", "PAIS"}, std::pair{"HOS_PAISEMPR", "PAIS_EMPR"}}) {
                    if (q.FieldByName(from).IsNull()) continue;
                    const QString target = QLatin1String(to);
                    // Clients that already hold the same country are not written again, which also
                    // makes the copy repeatable after a failure further down. The Is Null part
                    // takes in the clients whose column is still empty.
                    if (!run.Run(QStringLiteral("UPDATE ACADCLIE SET ") + target +
                                     QStringLiteral(" = :pais Where CODIGO = :codigo And (") + target +
                                     QStringLiteral(" <> :pais Or ") + target + QStringLiteral(" Is Null)"),
                                 {{QStringLiteral("pais"), Text(q, from)},
                                  {QStringLiteral("codigo"), Text(q, "HOS_CODHOSPEDE")}}))
                        return false;
                }
                return true;
            });
    });
    if (!copied) return false;

    // The copies are made by the save rules of the hotel model.
    GapFillHook& hook = GuestClientGapFill();
    // Post is a reference to the function held by the hook, not a copy of it, so a Gap is usable
    // only while the hook exists, which for a static object is the rest of the run.
    struct Gap {
        QString Select;
        std::function<void(TDM&, const QString&)>& Post;
    };
    const Gap gaps[] = {
        {QStringLiteral("Select HOS_CODHOSPEDE From HOSPEDE Where HOS_CODHOSPEDE Not In (Select CODIGO From ACADCLIE)"),
         hook.PostGuest},
        {QStringLiteral("Select CODIGO From ACADCLIE Where CODIGO Not In (Select HOS_CODHOSPEDE From HOSPEDE)"),
         hook.PostClient},
    };
    for (const Gap& gap : gaps) {
        std::vector<QStringList> codes;
        // The codes are read in full before the first post, because posting is meant to add rows
        // to the tables this select compares. The second select runs only after all guests were
        // posted, so it sees the clients made by then.
        if (!ReadRows(run, dm.Qry0(), gap.Select, codes)) return false;
        int done = 0;
        for (const QStringList& code : codes) {
            // With no function set, the codes are only counted through and the step goes on to its
            // last statement.
            if (gap.Post) {
                try {
                    gap.Post(dm, code.value(0));
                } catch (...) {
                    // An exception ends the step before the guests' column is widened, so it stays
                    // due. Records that got their other copy before the failure no longer match
                    // the select at the next start.
                    return false;
                }
            }
            run.Progress(++done, static_cast<int>(codes.size()));
        }
    }
    run.Progress(6, 6);
    // This is what marks the step as done: once HOS_PAIS holds 40 characters, the Narrower test no
    // longer finds it due. Anything added to this method that must be repeated after a failure
    // belongs above this line.
    return run.Run(QStringLiteral("ALTER TABLE HOSPEDE MODIFY (HOS_PAIS VARCHAR(40), HOS_PAISEMPR VARCHAR(40))"));
}

}  // namespace quarvel
