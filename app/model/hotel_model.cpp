/*
 * Wires the tables of stays, reservations, closings, packages and companions to their events and
 * does the work of those events. A change to a trigger field runs Recalculate, which reads the
 * row, has the charges calculated and writes back what differs. A stay is saved in a fixed order:
 * before the post Stage opens a transaction and claims the room, and a failed write rolls back and
 * may stage again. Lines entered before a stay has its code hang on a draft key until StageStay
 * moves them. Qry0, Qry1 and StrucSQL are shared, so a result must be read before the next use.
 */
#include "app/model/hotel_model.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/admin/data_module.h"
#include "app/admin/desk_network.h"
#include "app/model/model_fields.h"
#include "app/model/calls_consumption.h"
#include "app/model/room_board.h"
#include "app/model/code_tables.h"
#include "app/model/stock.h"
#include "app/model/registers.h"
#include "app/model/stay_items.h"
#include "app/model/value_editor.h"
#include "app/services/dialogs.h"
#include "app/services/paths.h"
#include "app/services/services.h"
#include "app/services/sql_values.h"
#include "app/services/text.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/engine_error.h"
#include "platform/data/data_source.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/random.h"

namespace quarvel::model {

using namespace fields;

namespace {

// The fields a variant's calculation reads and writes.
struct Names {
    const char* prefix;
    const char* endDate;
    const char* endTime;
    const char* net;
    const char* paid;
    const char* code;
    const char* package;
};
// A closing shares its names with a stay except for the end: a stay ends at the expected
// ENT_PREVISAO, a closing at the actual ENT_DATASAIDA. For a reservation the paid amount is
// RES_ADIANTAMENTO. These texts go straight to FieldByName, so they must match the columns.
const Names& NamesOf(ChargeVariant v) {
    static const Names stay{"ENT_", "ENT_PREVISAO", "ENT_HORAPREVISAO", "ENT_DESCACRESCGERAL",
                            "ENT_TOTALPAGO", "ENT_CODENTRADA", "ENT_CODPACOTE"};
    static const Names res{"RES_", "RES_DATASAIDA", "RES_HORAPREVISAO", "RES_DESCACRESC",
                           "RES_ADIANTAMENTO", "RES_CODRESERVA", "RES_CODPACOTE"};
    static const Names closing{"ENT_", "ENT_DATASAIDA", "ENT_HORASAIDA", "ENT_DESCACRESCGERAL",
                               "ENT_TOTALPAGO", "ENT_CODENTRADA", "ENT_CODPACOTE"};
    return v == ChargeVariant::Stay ? stay : v == ChargeVariant::Reservation ? res : closing;
}

}  // namespace

// ---------------------------------------------------------------- set-up

HotelModel::HotelModel(TDM& dm, Services& services)
    : vrd::data::TComponent(&dm), dm_(dm), services_(services) {
    SetName("HotelModel");
    // Two tables stand on ENTRAHOSPEDE, each with its own cursor and edit state: tbEntr_ for the
    // stay and tbFechEntr_ for its closing. ContextoEdicao tells which one is at work by which one
    // is open.
    tbEntr_ = MakeTable("TBEntr", "ENTRAHOSPEDE");
    tbFechEntr_ = MakeTable("TBFechEntr", "ENTRAHOSPEDE");
    tbRes_ = MakeTable("TBRes", "RESERVAS");
    tbPacotes_ = MakeTable("TBPacotes", "PACOTES");
    tbAcomps_ = MakeTable("TBAcomps", "ACOMPANHANTES");
    tbApart_ = MakeTable("TBApart", "APARTAMENTO");
    tbHosp_ = MakeTable("TBHosp", "HOSPEDE");
    tbFPagto_ = MakeTable("TBFPagto", "ACADFPGT");
    qryApart_ = vrd::data::MakeComponent<vrd::TVRDQuery>(this);
    qryApart_->SetName("QryApart");
    work_ = vrd::data::MakeComponent<vrd::TVRDQuery>(this);
    work_->SetName("QryModelWork");
    for (vrd::TVRDQuery* q : {qryApart_, work_}) {
        q->SetSessionName(dm_.IBD().SessionName());
        q->SetDatabaseName(kDatabaseName);
    }
    qryApart_->SetSQLText("Select * From Apartamento, Categoria Where APA_CODCATEGORIA = CAT_CODCATEGORIA");
    qryTBFechEntr_ = vrd::data::MakeComponent<vrd::TVRDQuery>(this);
    qryTBFechEntr_->SetName("QryTBFechEntr");
    qryHosp_ = vrd::data::MakeComponent<vrd::TVRDQuery>(this);
    qryHosp_->SetName("QryHosp");
    for (vrd::TVRDQuery* q : {qryTBFechEntr_, qryHosp_}) {
        q->SetSessionName(dm_.IBD().SessionName());
        q->SetDatabaseName(kDatabaseName);
    }
    qryTBFechEntr_->SetSQLText(
        "Select * From ENTRAHOSPEDE, HOSPEDE, APARTAMENTO, CATEGORIA WHERE ENT_CodApartamento = APA_CodApartamento And "
        "ENT_CodHospede = HOS_CodHospede And APA_CODCATEGORIA = CAT_CODCATEGORIA And ENT_HORASAIDA IS NOT NULL Order By "
        "HOS_HOSPEDE, ENT_CODENTRADA");
    dsTBEntr_ = vrd::data::MakeComponent<vrd::data::TDataSource>(this);
    dsTBEntr_->SetName("DsTBEntr");
    dsTBEntr_->SetDataSet(tbEntr_);
    dsTbRes_ = vrd::data::MakeComponent<vrd::data::TDataSource>(this);
    dsTbRes_->SetName("DsTbRes");
    dsTbRes_->SetDataSet(tbRes_);
    // BindStay also makes the fields of tbRes_ and tbFechEntr_ and attaches the triggers of their
    // calculations, so it does part of the set-up of the reservations and closings bound after it.
    BindStay();
    BindReservations();
    BindClosings();
    BindPackages();
    BindCompanions();
    BindPeriod();
    board_ = vrd::data::MakeComponent<RoomBoard>(this, dm_, services_, *this);
    codes_ = std::make_unique<CodeTables>(*this, dm_, services_);
    stock_ = std::make_unique<Stock>(*this, dm_, services_);
    registers_ = std::make_unique<Registers>(*this);
    lines_ = std::make_unique<CallsConsumption>(*this, dm_, services_);
    items_ = std::make_unique<StayItems>(*this, dm_, services_);
    // Built after items_, which it takes by reference. Until this line editors_ is null, and
    // Recalculate tests for that before it asks whether a total was typed.
    editors_ = std::make_unique<ValueEditors>(*this, *items_, dm_);
    // The model lives as long as the data module that owns it.
    dm_.QryTBFechEntr = qryTBFechEntr_;
}

HotelModel::~HotelModel() = default;

// The table is owned by the model and joined to the session of dm_.IBD(), the database whose
// transactions Stage opens and Rollback ends.
vrd::TVRDTable* HotelModel::MakeTable(const char* name, const char* table) {
    auto* t = vrd::data::MakeComponent<vrd::TVRDTable>(this);
    t->SetName(name);
    t->SetSessionName(dm_.IBD().SessionName());
    t->SetDatabaseName(kDatabaseName);
    t->SetTableName(table);
    return t;
}

QString HotelModel::Tr(Phrase phrase) const { return services_.Tr(phrase); }

void HotelModel::Info(const QString& text) { services_.Dlg().ShowMessageDlg(text, kMsgInformacao, kButtonsOK); }

// Empty when nobody is logged in, so a caller can append the result without a test of its own.
// With translated false the two labels stay in their Portuguese base text, for lines that are kept
// in that language.
QString HotelModel::UserPart(bool translated) const {
    if (!LoggedIn()) return QString();
    static constexpr Phrase kUser = Pt(" pelo usuário: ");
    static constexpr Phrase kLogin = Pt(" nome: ");
    if (!translated) return kUser.Base() + audit_->UserName() + kLogin.Base() + audit_->UserLogin();
    return Tr(kUser) + audit_->UserName() + Tr(kLogin) + audit_->UserLogin();
}

void HotelModel::AddAuditLine(const QString& line) {
    if (LoggedIn()) audit_->AddLogEntry(line, 1);
}

void HotelModel::Audit(const QString& text) { AddAuditLine(text + UserPart(true)); }

// A statement inside an operation: a failure raises.
void HotelModel::Exec(const QString& sql, const std::vector<std::pair<QString, QVariant>>& params) {
    // The hook runs ahead of the statement, so an exception thrown from it keeps the statement
    // from running. Exec neither opens nor ends a transaction; a caller that needs the number of
    // changed rows reads it from work_ before the next Exec, as StageStay does.
    if (BeforeStatement) BeforeStatement(sql);
    work_->Close();
    work_->ParamCheck = !params.empty();
    work_->SetSQLText(ToEngine(sql));
    for (const auto& [name, value] : params) BindParam(work_->Params().ParamByName(ToEngine(name)), value);
    work_->ExecSQL();
}

// Clears away lines left under draft keys, the ones that begin with "~", by desks that ended
// without saving or cancelling. A desk at work keeps its own drafts in the same tables, so the
// deletes run only when REDEUSERS is empty and the engine reports no connection of another
// process.
void HotelModel::RemoveDraftRowsWhenAlone() {
    vrd::TVRDQuery& q = dm_.Qry0();
    // Counted without a presence row of its own, which would make this
    // desk one of two before its identifier is set.
    if (!dm_.RunSQL(q, QStringLiteral("SELECT COUNT(*) FROM REDEUSERS"), false)) return;
    // A read that failed or brought no row counts as not alone, so in doubt nothing is deleted.
    const bool alone = q.Active() && !q.Eof() && q.Fields(0).AsInteger() == 0;
    q.Close();
    // A desk whose presence row went stale still has drafts open: the
    // engine's connections of other processes tell it is there.
    if (!alone || dm_.IBD().OtherProcessConnections() > 0) return;
    dm_.ProcessaSQL(dm_.StrucSQL(), QStringLiteral("DELETE FROM ACOMPANHANTES WHERE ACO_CODENTRADA LIKE '~%'"), true);
    dm_.ProcessaSQL(dm_.StrucSQL(), QStringLiteral("DELETE FROM ACREDESC WHERE CODENTRADA LIKE '~%'"), true);
    dm_.ProcessaSQL(dm_.StrucSQL(), QStringLiteral("DELETE FROM PAGPEND WHERE CODENTRADA LIKE '~%'"), true);
    dm_.ProcessaSQL(dm_.StrucSQL(), QStringLiteral("DELETE FROM ACOMPANHANTES WHERE ACO_CODRESERVA LIKE '~%'"), true);
    dm_.ProcessaSQL(dm_.StrucSQL(), QStringLiteral("DELETE FROM ACREDESC WHERE CODRESERVA LIKE '~%'"), true);
    dm_.ProcessaSQL(dm_.StrucSQL(), QStringLiteral("DELETE FROM PAGPEND WHERE CODRESERVA LIKE '~%'"), true);
}

// ---------------------------------------------------------------- packages filter and context

void HotelModel::FiltrarPacote(const QString& room) {
    vrd::TVRDQuery& q = dm_.Qry0();
    dm_.ProcessaSQL(q, QStringLiteral("Select APA_CODCATEGORIA From Apartamento Where APA_CODAPARTAMENTO = :room"),
                    false, {{QStringLiteral("room"), room}});
    QString category;
    bool found = false;
    if (q.Active() && !q.Eof() && !q.Fields(0).IsNull()) {
        category = Text(q.Fields(0));
        found = true;
    }
    q.Close();
    // A room that is not found, or has no category, leaves the filter in force as it was.
    if (!found) return;
    QString quoted = category;
    // The category goes into the filter as text and not as a parameter, so a quote inside it has
    // to be doubled: A'B becomes 'A''B'. Otherwise it would end the literal early.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    const std::string filter = ToEngine(QStringLiteral("PCT_CODCATEGORIA = '") + quoted + QStringLiteral("'"));
    // Each scroll and each recalculation comes through here. Without this early return First()
    // would move the table off its current package, which PackageFor falls back on when the row
    // names none.
    if (tbPacotes_->Filter() == filter && tbPacotes_->Filtered()) return;
    tbPacotes_->SetFilter(filter);
    tbPacotes_->SetFiltered(true);
    if (tbPacotes_->Active()) tbPacotes_->First();
}

// Told by what is open: the closing without the stay, the stay without the closing, or the
// reservations without either. With both stay tables open, or none of the three, the value handed
// in comes back unchanged.
QString HotelModel::ContextoEdicao(const QString& current) const {
    const bool fech = tbFechEntr_->Active(), entr = tbEntr_->Active(), res = tbRes_->Active();
    if (fech && !entr) return QStringLiteral("fechamento");
    if (entr && !fech) return QStringLiteral("entrada");
    if (res && !entr && !fech) return QStringLiteral("reserva");
    return current;
}

// ---------------------------------------------------------------- charges

vrd::TVRDTable& HotelModel::TableOf(ChargeVariant variant) {
    return variant == ChargeVariant::Stay ? *tbEntr_ : variant == ChargeVariant::Reservation ? *tbRes_ : *tbFechEntr_;
}

// Reads the package that the charges are based on: the one the row names, or, when it names none,
// the one on which the packages table stands within the category of the room. The call moves that
// table's filter and cursor, and a category without packages gives nullopt.
std::optional<RatePackage> HotelModel::PackageFor(ChargeVariant variant) {
    vrd::TVRDTable& t = TableOf(variant);
    const Names& n = NamesOf(variant);
    FiltrarPacote(Text(t.FieldByName(std::string(n.prefix) + "CODAPARTAMENTO")));
    vrd::TVRDTable& p = *tbPacotes_;
    if (!p.Active()) p.Open();
    const TField& own = t.FieldByName(n.package);
    if (!own.IsNull())
        p.Locate("PCT_CODPACOTE", vrd::rtl::TVariant::Integer(own.AsInteger()), 0);
    if (p.IsEmpty()) return std::nullopt;
    RatePackage r;
    r.Code = p.FieldByName("PCT_CODPACOTE").AsInteger();
    r.IncludedPersons = p.FieldByName("PCT_ATEPESSOAS").AsInteger();
    r.Daily1 = GetMoney(p.FieldByName("PCT_VALORDIARIA1"));
    r.Daily2 = GetMoney(p.FieldByName("PCT_VALORDIARIA2"));
    r.DueTimeMs = GetMs(p.FieldByName("PCT_HORADIARIA"));
    r.ExtraMode = p.FieldByName("PCT_COBRVLREXTRA").AsInteger();
    r.ExtraValue = GetMoney(p.FieldByName("PCT_VALOREXTRA"));
    return r;
}

void HotelModel::TBEntrENT_TOTALGERALChange(TField* field) { Recalculate(ChargeVariant::Stay, field); }
void HotelModel::TBResRES_TOTALGERALChange(TField* field) { Recalculate(ChargeVariant::Reservation, field); }
void HotelModel::TBFechEntrENT_TOTALGERALChange(TField* field) { Recalculate(ChargeVariant::Closing, field); }

// The one way into the calculation, for the trigger fields of the three variants and for
// EntrProcessaDados. The assignments made during a run set off OnChange again; those nested calls
// stop at the counter and only note in changedMeanwhile_ that something moved. A row that is not
// being edited is left alone.
void HotelModel::Recalculate(ChargeVariant variant, TField* field) {
    if (calculating_ > 0) {
        changedMeanwhile_ = true;
        return;
    }
    vrd::TVRDTable& t = TableOf(variant);
    if (!Editing(t)) return;
    ++calculating_;
    // Lowers the counter on each way out. An exception that left it raised would make the model
    // ignore later changes for good.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{calculating_};
    // A total typed into its editor goes to its lines first.
    if (field != nullptr && editors_ != nullptr && editors_->TypedDirectly(variant, field->FieldName())) {
        const std::string& name = field->FieldName();
        const Names& n = NamesOf(variant);
        // Of the trigger fields only these three are totals of lines: the net adjustment, kept in
        // ACREDESC, and the pending payments and advances, kept in PAGPEND. Writing the lines
        // first keeps them in step with the total the user typed.
        if (name == n.net || name == std::string(n.prefix) + "PAGPEND" || name == std::string(n.prefix) + "PAGADIANT")
            DirectEntry(variant, name, GetMoney(*field));
    }
    // Runs until a run assigns nothing (bounded: the outputs are a fixed
    // point of the calculation).
    for (int i = 0; i < 4; ++i) {
        // Cleared before each run, so that it speaks of this run alone. A change that settles at
        // once takes two passes: one that assigns, and one that finds nothing to assign and ends
        // the loop.
        changedMeanwhile_ = false;
        if (!RunCharges(variant) && !changedMeanwhile_) break;
    }
}

// One run: true when it assigned anything.
bool HotelModel::RunCharges(ChargeVariant variant) {
    vrd::TVRDTable& t = TableOf(variant);
    const Names& n = NamesOf(variant);
    const std::string pre = n.prefix;
    auto F = [&](const std::string& name) -> TField& { return t.FieldByName(name); };
    bool assigned = false;

    // Defaults of a stay or a reservation (ResProcessaDados), before the
    // packages follow the room: the due time is that of the package
    // current until now, none on a new record (its packages are emptied),
    // so that an expected check-out left empty is the check-in plus one
    // minute, not the due time of a package nobody chose yet.
    if (variant != ChargeVariant::Closing) {
        const bool stay = variant == ChargeVariant::Stay;
        StayDefaults d;
        d.StartDay = Opt(F(pre + "DATAENTRADA"), GetDay(F(pre + "DATAENTRADA")));
        d.StartMs = Opt(F(pre + "HORAENTRADA"), GetMs(F(pre + "HORAENTRADA")));
        d.EndDay = Opt(F(n.endDate), GetDay(F(n.endDate)));
        d.EndMs = Opt(F(n.endTime), GetMs(F(n.endTime)));
        d.Adults = Opt(F(pre + "QTDADULTOS"), F(pre + "QTDADULTOS").AsInteger());
        d.Children = Opt(F(pre + "QTDCRIANCAS"), F(pre + "QTDCRIANCAS").AsInteger());
        d.Paying = Opt(F(pre + "QTDPAGANTES"), F(pre + "QTDPAGANTES").AsInteger());
        d.NormalPersons = Opt(F(pre + "QTDNORMAL"), F(pre + "QTDNORMAL").AsInteger());
        d.ExtraPersons = Opt(F(pre + "QTDEXTRA"), F(pre + "QTDEXTRA").AsFloat());
        if (stay) {
            d.NormalValue = Opt(F("ENT_VLRNORMAL"), GetMoney(F("ENT_VLRNORMAL")));
            d.Discount = Opt(F("ENT_DESCACRESC"), GetMoney(F("ENT_DESCACRESC")));
        }
        d.ExtraValue = Opt(F(pre + "VLREXTRA"), GetMoney(F(pre + "VLREXTRA")));
        d.PaymentMode = Opt(F(pre + "FORMAPAGAMENTO"), F(pre + "FORMAPAGAMENTO").AsInteger());
        const double now = vrd::rtl::Now();
        std::optional<int32_t> due;
        vrd::TVRDTable& p = *tbPacotes_;
        if (p.Active() && !p.IsEmpty()) due = GetMs(p.FieldByName("PCT_HORADIARIA"));
        const StayDefaults out = stay ? ApplyStayDefaults(d, DayOf(now), MsOfDay(now), due)
                                      : ApplyReservationDefaults(d, DayOf(now), MsOfDay(now), due);
        if (!(out == d)) {
            assigned = true;
            // The results are dereferenced without a test, so ApplyStayDefaults and
            // ApplyReservationDefaults must fill the members written here for the row at hand. The
            // comparison above keeps a complete row from being written again.
            SetDay(F(pre + "DATAENTRADA"), *out.StartDay);
            SetMs(F(pre + "HORAENTRADA"), *out.StartMs);
            SetDay(F(n.endDate), *out.EndDay);
            SetMs(F(n.endTime), *out.EndMs);
            SetInt(F(pre + "QTDADULTOS"), *out.Adults);
            SetInt(F(pre + "QTDCRIANCAS"), *out.Children);
            SetInt(F(pre + "QTDPAGANTES"), *out.Paying);
            if (stay) SetMoney(F("ENT_DESCACRESC"), *out.Discount);
            SetInt(F(pre + "FORMAPAGAMENTO"), *out.PaymentMode);
            // From here on a field is filled only when it is empty, or, for the extra value,
            // negative. The person counts and the normal value are outputs of the calculation too,
            // and further down this run sets them again from its result.
            if (F(pre + "QTDNORMAL").IsNull()) SetInt(F(pre + "QTDNORMAL"), *out.NormalPersons);
            if (F(pre + "QTDEXTRA").IsNull()) SetFloat(F(pre + "QTDEXTRA"), *out.ExtraPersons);
            if (stay && F("ENT_VLRNORMAL").IsNull()) SetMoney(F("ENT_VLRNORMAL"), *out.NormalValue);
            if (F(pre + "VLREXTRA").IsNull() || GetMoney(F(pre + "VLREXTRA")) < 0) SetMoney(F(pre + "VLREXTRA"), 0);
        }
    }
    const std::optional<RatePackage> package = PackageFor(variant);
    // A reservation or closing without a package of its own, or with another code, takes the one
    // that was used for the charges. A stay is left as it is: its package is asked of the user in
    // DsTBEntrUpdateData.
    if (package && variant != ChargeVariant::Stay && (F(n.package).IsNull() || F(n.package).AsInteger() != package->Code)) {
        assigned = true;
        F(n.package).SetAsInteger(package->Code);
    }

    ChargeInputs in;
    in.Type = F(pre + "TIPOCALCULO").AsInteger();
    in.StartDay = GetDay(F(pre + "DATAENTRADA"));
    in.StartMs = GetMs(F(pre + "HORAENTRADA"));
    in.EndDay = GetDay(F(n.endDate));
    in.EndMs = GetMs(F(n.endTime));
    in.Paying = F(pre + "QTDPAGANTES").AsInteger();
    in.Days = F(pre + "QTDDIARIA").AsInteger();
    in.ExtraValue = GetMoney(F(pre + "VLREXTRA"));
    // The columns of bar and telephone totals are read only from ENTRAHOSPEDE rows; a reservation
    // keeps the initial values of its inputs.
    if (variant != ChargeVariant::Reservation) {
        in.Bar = GetMoney(F("ENT_TOTALBAR"));
        in.Calls = GetMoney(F("ENT_TOTALLIGACAO"));
    }
    in.Net = GetMoney(F(n.net));
    in.Pending = GetMoney(F(pre + "PAGPEND"));
    in.Advances = GetMoney(F(pre + "PAGADIANT"));
    in.Paid = GetMoney(F(n.paid));
    const Charges c = Calculate(variant, in, package);

    // Assign what differs, in the calculation's order.
    auto money = [&](const std::string& name, Money v) {
        // The field is compared as Money, not as a raw float, so noise below the money unit is no
        // difference. The test is what lets a run end with nothing assigned; writing each time
        // would keep Recalculate looping up to its bound. A null field is written even when the
        // value is 0.
        TField& f = F(name);
        if (f.IsNull() || GetMoney(f) != v) {
            assigned = true;
            f.SetAsFloat(MoneyToFloat(v));
        }
    };
    auto integer = [&](const std::string& name, int32_t v) {
        TField& f = F(name);
        if (f.IsNull() || f.AsFloat() != v) {
            assigned = true;
            f.SetAsInteger(v);
        }
    };
    auto real = [&](const std::string& name, double v) {
        TField& f = F(name);
        if (f.IsNull() || f.AsFloat() != v) {
            assigned = true;
            f.SetAsFloat(v);
        }
    };
    integer(pre + "QTDNORMAL", c.NormalPersons);
    money(pre + "VLRNORMAL", c.NormalValue);
    real(pre + "QTDEXTRA", c.ExtraPersons);
    money(pre + "VLREXTRA", c.ExtraValue);
    money(pre + "TOTALEXTRAS", c.TotalExtras);
    money(pre + "VALORDIARIA", c.DailyValue);
    if (GetDay(F(n.endDate)) != c.EndDay) {
        assigned = true;
        SetDay(F(n.endDate), c.EndDay);
    }
    integer(pre + "QTDDIARIA", c.Days);
    money(pre + "TOTALDIARIA", c.TotalDays);
    real(pre + "PORHORA", c.PerHour);
    integer(pre + "QTDHORAS", c.Hours);
    money(pre + "TOTALHORAS", c.TotalHours);
    real(pre + "PORMINUTO", c.PerMinute);
    integer(pre + "QTDMINUTOS", c.Minutes);
    money(pre + "TOTALMINUTOS", c.TotalMinutes);
    money(pre + "SUBTOTAL", c.Subtotal);
    money(pre + "TOTALGERAL", c.Total);
    // The range of the amount due moves with the total. Both bounds are in place before the value
    // is assigned, so the new amount is not held against the range of the previous one.
    TField& due = F(pre + "PENDENCIAS");
    due.MaxValue = MoneyToFloat(c.DueMax);
    if (due.IsNull() || GetMoney(due) != c.Due) {
        due.MinValue = MoneyToFloat(c.DueMin);
        assigned = true;
        due.SetAsFloat(MoneyToFloat(c.Due));
    }
    if (F(n.paid).IsNull() || GetMoney(F(n.paid)) != c.Paid) {
        assigned = true;
        F(n.paid).SetAsFloat(MoneyToFloat(c.Paid));
    }
    return assigned;
}

// The way back from the result: the user types the amount due, and the paid amount is worked out
// from it and the grand total. The paid field is a trigger, so writing it starts Recalculate,
// which brings the other fields in line. During a calculation this does nothing, because
// RunCharges itself writes PENDENCIAS.
void HotelModel::PendenciasChange(ChargeVariant variant) {
    if (calculating_ > 0) return;
    vrd::TVRDTable& t = TableOf(variant);
    if (!Editing(t)) return;
    const Names& n = NamesOf(variant);
    const std::string pre = n.prefix;
    const Money paid = PaidForDue(GetMoney(t.FieldByName(pre + "TOTALGERAL")), GetMoney(t.FieldByName(pre + "PENDENCIAS")));
    TField& p = t.FieldByName(n.paid);
    if (p.IsNull() || GetMoney(p) != paid) p.SetAsFloat(MoneyToFloat(paid));
}

// Stores a typed total as lines of ACREDESC or PAGPEND. A typed 0 deletes; otherwise a single
// existing line is updated with the value and the present time, and with any other number of lines
// a new one is inserted.
void HotelModel::DirectEntry(ChargeVariant variant, const std::string& field, Money value) {
    vrd::TVRDTable& t = TableOf(variant);
    const bool res = variant == ChargeVariant::Reservation;
    const QString link = res ? QStringLiteral("CODRESERVA") : QStringLiteral("CODENTRADA");
    QString key = Text(t.FieldByName(NamesOf(variant).code));
    // A new stay or reservation has no code yet, so its lines are written under the draft key. For
    // a stay, StageStay puts the code in its place within the save.
    if (key.isEmpty() && variant == ChargeVariant::Stay) key = draftKey_;
    if (key.isEmpty() && variant == ChargeVariant::Reservation) key = resDraftKey_;
    const QVariant k = key;
    const QVariant now = DateTimeOf(vrd::rtl::Now());
    vrd::TVRDQuery& q = dm_.Qry0();
    // The code of the first row the select finds, and how many it finds.
    auto firstCode = [&](const QString& sql, int& rows, const QVariant& pago = QVariant()) {
        std::vector<SqlParam> params = {{QStringLiteral("k"), k}};
        if (pago.isValid()) params.push_back({QStringLiteral("p"), pago});
        dm_.ProcessaSQL(q, sql, false, params);
        rows = 0;
        QVariant code;
        if (q.Active())
            for (q.First(); !q.Eof(); q.Next()) {
                // Only the first code is kept, but the walk goes on to the end: the callers need
                // to know whether there is exactly one line.
                if (rows++ == 0) code = q.Fields(0).AsInteger();
            }
        q.Close();
        return code;
    };
    vrd::TVRDQuery& s = dm_.StrucSQL();
    const bool isNet = field == NamesOf(variant).net;
    int rows = 0;
    if (isNet) {
        const QString select = QStringLiteral("SELECT CODACREDESC FROM ACREDESC Where ") + link + QStringLiteral(" = :k");
        const bool positive = value > 0;
        // ACREDESC holds the amount without its sign and the direction in TIPO: a net of -20 is
        // stored as VALOR 20 with TIPO False, a net of 20 as VALOR 20 with TIPO True.
        const QVariant m = MoneyToFloat(value < 0 ? -value : value);
        if (res) {
            const QVariant code = firstCode(select, rows);
            if (value == 0) {
                dm_.ProcessaSQL(s, QStringLiteral("DELETE FROM ACREDESC Where CODRESERVA = :k AND CODACREDESC = :c"), true,
                                {{QStringLiteral("k"), k}, {QStringLiteral("c"), code}});
                return;
            }
        }
        if (value == 0) {
            dm_.ProcessaSQL(s, QStringLiteral("DELETE FROM ACREDESC Where ") + link + QStringLiteral(" = :k"), true,
                            {{QStringLiteral("k"), k}});
            return;
        }
        const QVariant code = firstCode(select, rows);
        if (rows == 1)
            dm_.ProcessaSQL(s,
                            QStringLiteral("UPDATE ACREDESC SET VALOR = :m, TIPO = :b, DATAHORA = :now Where ") + link +
                                QStringLiteral(" = :k AND CODACREDESC = :c"),
                            true,
                            {{QStringLiteral("m"), m}, {QStringLiteral("b"), positive}, {QStringLiteral("now"), now},
                             {QStringLiteral("k"), k}, {QStringLiteral("c"), code}});
        else
            dm_.ProcessaSQL(s,
                            QStringLiteral("Insert Into ACREDESC (VALOR, TIPO, DATAHORA, ") + link +
                                QStringLiteral(") Values (:m, :b, :now, :k)"),
                            true,
                            {{QStringLiteral("m"), m}, {QStringLiteral("b"), positive}, {QStringLiteral("now"), now},
                             {QStringLiteral("k"), k}});
        return;
    }
    // Pending payments (PAGO False) and advances (PAGO True).
    const bool advances = field.find("PAGADIANT") != std::string::npos;
    const QVariant pago = advances;
    const QVariant v = MoneyToFloat(value);
    if (value == 0) {
        dm_.ProcessaSQL(s, QStringLiteral("DELETE FROM PAGPEND Where ") + link + QStringLiteral(" = :k And PAGO = :p"),
                        true, {{QStringLiteral("k"), k}, {QStringLiteral("p"), pago}});
        return;
    }
    // Pending payments and advances share this table, so PAGO is part of the condition. Without it
    // an advance would be counted as a line of the pending total, and could be overwritten by it.
    const QVariant code =
        firstCode(QStringLiteral("SELECT CODPAGPEND FROM PAGPEND Where ") + link + QStringLiteral(" = :k AND PAGO = :p"),
                  rows, pago);
    if (rows == 1)
        dm_.ProcessaSQL(s,
                        QStringLiteral("UPDATE PAGPEND SET VALOR = :v, DATAHORA = :now Where ") + link +
                            QStringLiteral(" = :k And PAGO = :p And CODPAGPEND = :c"),
                        true,
                        {{QStringLiteral("v"), v}, {QStringLiteral("now"), now}, {QStringLiteral("k"), k},
                         {QStringLiteral("p"), pago}, {QStringLiteral("c"), code}});
    else
        dm_.ProcessaSQL(s,
                        QStringLiteral("Insert Into PAGPEND (VALOR, PAGO, DATAHORA, ") + link +
                            QStringLiteral(") Values (:v, :p, :now, :k)"),
                        true,
                        {{QStringLiteral("v"), v}, {QStringLiteral("p"), pago}, {QStringLiteral("now"), now},
                         {QStringLiteral("k"), k}});
}

// ---------------------------------------------------------------- stay events

void HotelModel::BindStay() {
    vrd::TVRDTable& e = *tbEntr_;
    // The handlers below are attached to field objects, so the fields have to be made first.
    MakeFields(e);
    AddLookups(e, "ENT_", true);
    // The inputs that set off the calculation when they change. Some of them, such as
    // ENT_PREVISAO, ENT_VLREXTRA and ENT_TOTALPAGO, are written by the calculation as well, which
    // is why Recalculate has to stop nested calls. ENT_PENDENCIAS is not among them; it has a
    // handler that works the other way round.
    static const char* const kStayTriggers[] = {
        "ENT_CODAPARTAMENTO", "ENT_QTDPAGANTES",     "ENT_DATAENTRADA", "ENT_HORAENTRADA", "ENT_PREVISAO",
        "ENT_HORAPREVISAO",   "ENT_VLREXTRA",        "ENT_TOTALBAR",    "ENT_TOTALLIGACAO", "ENT_DESCACRESCGERAL",
        "ENT_TOTALPAGO",      "ENT_TIPOCALCULO",     "ENT_CODPACOTE",   "ENT_PAGPEND",     "ENT_PAGADIANT"};
    for (const char* name : kStayTriggers)
        e.FieldByName(name).OnChange = [this](TField& f) { TBEntrENT_TOTALGERALChange(&f); };
    e.FieldByName("ENT_PENDENCIAS").OnChange = [this](TField&) { PendenciasChange(ChargeVariant::Stay); };
    e.OnNewRecord = [this](vrd::data::TDataSet&) { TBEntrNewRecord(); };
    e.AfterScroll = [this](vrd::data::TDataSet& ds) {
        FiltrarPacote(Text(ds.FieldByName("ENT_CODAPARTAMENTO")));
    };
    dsTBEntr_->OnUpdateData = [this](vrd::data::TDataSource&) { DsTBEntrUpdateData(); };
    e.BeforePost = [this](vrd::data::TDataSet&) { TBEntrBeforePost(); };
    e.AfterPost = [this](vrd::data::TDataSet&) { TBEntrAfterPost(); };
    // The write failed: everything goes back. A code given here that
    // another desk took meanwhile, or a conflict with another desk's save,
    // stages again (a new code) and writes again, a few times at most.
    e.OnPostError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError& err, vrd::data::TDataAction& action) {
        // This undoes the claim of the room and the move of the draft lines along with the row
        // itself. A retry therefore has to stage all of it again, not just fetch another code.
        Rollback();
        const std::string text = err.what();
        // The two names are searched for in the text of the engine's message to recognise a broken
        // unique or primary key. It counts as a taken code only when the code was given here: a
        // code the stay already had would fail again in the same way.
        const bool takenCode = codeGiven_ && (ContainsNoCase(text, "C_Unique") || ContainsNoCase(text, "C_PK$"));
        if ((takenCode || IsConflict(err)) && codeRetries_ < kStageAttempts) {
            ++codeRetries_;
            Stage();  // raises (rolled back) when the room went meanwhile
            action = vrd::data::TDataAction::daRetry;
            return;
        }
        // A code given by this save is taken back, so that the next attempt of the user finds the
        // field empty and asks for a new one. A code the row had before stays.
        if (codeGiven_) tbEntr_->FieldByName("ENT_CODENTRADA").Clear();
        codeGiven_ = false;
        action = vrd::data::TDataAction::daFail;
    };
    e.BeforeCancel = [this](vrd::data::TDataSet&) { TBEntrBeforeCancel(); };
    e.BeforeDelete = [this](vrd::data::TDataSet&) { TBEntrBeforeDelete(); };
    e.AfterDelete = [this](vrd::data::TDataSet&) { Committed(); };
    e.OnDeleteError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        Rollback();
        pendingAudit_.clear();
        action = vrd::data::TDataAction::daFail;
    };
    e.AfterCancel = [this](vrd::data::TDataSet&) { TBResAfterCancel(); };

    // Reservations and closings: their calculations.
    static const char* const kResTriggers[] = {
        "RES_CODAPARTAMENTO", "RES_DATAENTRADA", "RES_HORAENTRADA", "RES_DATASAIDA",  "RES_HORAPREVISAO",
        "RES_DESCACRESC",     "RES_ADIANTAMENTO", "RES_QTDPAGANTES", "RES_VLREXTRA",  "RES_TIPOCALCULO",
        "RES_CODPACOTE",      "RES_PAGPEND",     "RES_PAGADIANT"};
    // The room and the moment of arrival are missing here, unlike in the lists of the stay and the
    // reservation: on a closing a change to them starts no calculation.
    static const char* const kFechTriggers[] = {
        "ENT_HORASAIDA",    "ENT_DATASAIDA",       "ENT_TOTALPAGO",   "ENT_QTDPAGANTES", "ENT_VLREXTRA",
        "ENT_TOTALBAR",     "ENT_TOTALLIGACAO",    "ENT_DESCACRESCGERAL", "ENT_TIPOCALCULO", "ENT_CODPACOTE",
        "ENT_PAGPEND",      "ENT_PAGADIANT"};
    MakeFields(*tbRes_);
    MakeFields(*tbFechEntr_);
    for (const char* name : kResTriggers)
        tbRes_->FieldByName(name).OnChange = [this](TField& f) { TBResRES_TOTALGERALChange(&f); };
    tbRes_->FieldByName("RES_PENDENCIAS").OnChange = [this](TField&) { PendenciasChange(ChargeVariant::Reservation); };
    for (const char* name : kFechTriggers)
        tbFechEntr_->FieldByName(name).OnChange = [this](TField& f) { TBFechEntrENT_TOTALGERALChange(&f); };
    tbFechEntr_->FieldByName("ENT_PENDENCIAS").OnChange = [this](TField&) { PendenciasChange(ChargeVariant::Closing); };
}

// A new stay starts without a room, so the packages get a placeholder filter, which FiltrarPacote
// replaces once a room is chosen. The fresh draft key lets companions, adjustments and payments be
// stored before the stay has a code.
void HotelModel::TBEntrNewRecord() {
    tbPacotes_->SetFilter("PCT_CODCATEGORIA = ''");
    tbPacotes_->SetFiltered(true);
    draftKey_ = NewDraftKey();
}

// "~" and five random characters: a text no code takes.
QString HotelModel::NewDraftKey() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString key = QStringLiteral("~");
    // The array ends in a zero byte, which the minus 1 leaves out: 26 letters and 10 digits make
    // 36 choices for each place, about 60 million keys in all.
    for (int i = 0; i < 5; ++i) key += QLatin1Char(kChars[vrd::rtl::Random(static_cast<int32_t>(sizeof kChars - 1))]);
    return key;
}

// The lookups of a stay's, closing's or reservation's guest, room (room
// true) and package, for the screens.
void HotelModel::AddLookups(vrd::TVRDTable& t, const char* prefix, bool room) {
    struct Lookup {
        const char* name;
        const char* key;
        vrd::data::TDataSet* source;
        const char* sourceKey;
        const char* result;
        int size;
    };
    const Lookup lookups[] = {{"Hospede", "CODHOSPEDE", tbHosp_, "HOS_CODHOSPEDE", "HOS_HOSPEDE", 40},
                              {"Apartamento", "CODAPARTAMENTO", tbApart_, "APA_CODAPARTAMENTO", "APA_APARTAMENTO", 30},
                              {"Pacote", "CODPACOTE", tbPacotes_, "PCT_CODPACOTE", "PCT_NOME", 30}};
    for (const Lookup& l : lookups) {
        if (!room && l.source == tbApart_) continue;
        TField& f = t.AddField(l.name, vrd::rtl::ftString, l.size, vrd::data::fkLookup);
        // The prefix picks the table's own column: with "ENT_" the guest's lookup goes by
        // ENT_CODHOSPEDE, finds the row with that HOS_CODHOSPEDE and shows its HOS_HOSPEDE.
        f.KeyFields = std::string(prefix) + l.key;
        f.LookupDataSet = l.source;
        f.LookupKeyFields = l.sourceKey;
        f.LookupResultField = l.result;
    }
}

// A moment of a message: "hh:mm de " and the date in the configured format.
QString HotelModel::MomentText(int64_t ms) const {
    const QDate date = DateOf(static_cast<int32_t>(ms / kMsPerDay));
    // Whole minutes of the day, seconds dropped. For 08:05 the rest of the day is 29100000 ms,
    // which is 485 minutes: 485 / 60 gives 8 and 485 % 60 gives 5, each padded to two digits.
    const int64_t minutes = (ms % kMsPerDay) / kMsPerMinute;
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0')) +
           Tr(Pt(" de ")) + date.toString(services_.Formats().DateFormat);
}

void HotelModel::EntrProcessaDados() { Recalculate(ChargeVariant::Stay, nullptr); }

// Checks the stay when its data is gathered for the post: room, guest, package, payment form, then
// the reservations of others. A check that fails does not end the method. It tells the user and
// goes on to the next one, after opening a picker or, for an occupied room, clearing the field.
void HotelModel::DsTBEntrUpdateData() {
    vrd::TVRDTable& e = *tbEntr_;
    if (!Editing(e)) return;
    const bool inserting = e.State() == vrd::data::dsInsert;
    vrd::TVRDQuery& q = dm_.Qry0();
    // Room, guest and code are read once, before any picker opens. A room or guest picked below
    // does not change these copies, nor roomFound and guestFound, so the reservation check is
    // skipped in a call where either had to be picked.
    const QString room = Text(e.FieldByName("ENT_CODAPARTAMENTO"));
    const QString guest = Text(e.FieldByName("ENT_CODHOSPEDE"));
    const QString code = Text(e.FieldByName("ENT_CODENTRADA"));

    // 1. The room.
    dm_.ProcessaSQL(q, QStringLiteral("SELECT APA_SITUACAO, APA_CODENTRADA FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = :r"),
                    false, {{QStringLiteral("r"), room}});
    const bool roomFound = q.Active() && !q.Eof() && !room.isEmpty();
    QString situation, occupant;
    if (roomFound) {
        situation = Text(q.Fields(0));
        occupant = Text(q.Fields(1));
    }
    q.Close();
    if (!roomFound) {
        Info(Tr(Pt("Por favor, selecione um apartamento.")));
        SelApartEntr();
    } else if (situation == QLatin1String(kOcupado) && (inserting || code != occupant)) {
        // An occupied room is accepted only for the stay that occupies it, and a new stay can
        // never be that one. The field is emptied here without a picker, and step 5 ends at the
        // empty field.
        ShowOccupied(occupant);
        e.FieldByName("ENT_CODAPARTAMENTO").Clear();
    }

    // 2. The guest.
    dm_.ProcessaSQL(q, QStringLiteral("SELECT HOS_HOSPEDE FROM HOSPEDE WHERE HOS_CODHOSPEDE = :g"), false,
                    {{QStringLiteral("g"), guest}});
    const bool guestFound = q.Active() && !q.Eof() && !guest.isEmpty();
    q.Close();
    if (!guestFound) {
        Info(Tr(Pt("Por favor, selecione um hóspede.")));
        SelHospEntr();
    }

    // 3. The package, among those of the room's category.
    {
        // The room is read from the row again, since step 1 may have picked another or cleared it.
        FiltrarPacote(Text(e.FieldByName("ENT_CODAPARTAMENTO")));
        if (!tbPacotes_->Active()) tbPacotes_->Open();
        const TField& p = e.FieldByName("ENT_CODPACOTE");
        // The search runs within the filtered packages, so a package left over from a room of
        // another category is not found and has to be chosen again.
        if (p.IsNull() || !tbPacotes_->Locate("PCT_CODPACOTE", vrd::rtl::TVariant::Integer(p.AsInteger()), 0)) {
            Info(Tr(Pt("Por favor, selecione um pacote de preços.")));
            SelPacoteEntr();
        }
    }

    // 4. The payment form, while its table is open.
    if (tbFPagto_->Active() &&
        !tbFPagto_->Locate("CODIGO", vrd::rtl::TVariant::String(e.FieldByName("ENT_CODFPAGTO").AsString()), 0)) {
        Info(Tr(Pt("Por favor, selecione uma forma de pagamento.")));
        SelFPagtoEntr();
    }

    // 5. Reservations of other guests, for a new stay.
    if (!inserting || !roomFound || !guestFound || e.FieldByName("ENT_CODAPARTAMENTO").IsNull()) return;
    // Day and time are joined into one count of milliseconds, so that two periods can be compared
    // across midnight as plain numbers.
    const int64_t start = Moment(GetDay(e.FieldByName("ENT_DATAENTRADA")), GetMs(e.FieldByName("ENT_HORAENTRADA")));
    const int64_t end = Moment(GetDay(e.FieldByName("ENT_PREVISAO")), GetMs(e.FieldByName("ENT_HORAPREVISAO")));
    struct Hit {
        QString guest;
        int64_t from, to;
    };
    // The hits are gathered first and reported after the query is closed, because the guest names
    // in the messages are read with the same Qry0.
    std::vector<Hit> hits;
    // The select narrows by day alone: active, unused reservations of other guests that begin on
    // or before the day of the expected check-out. Whether the periods really meet, to the time of
    // day, is left to StayHitsReservation.
    dm_.ProcessaSQL(q,
                    QStringLiteral("SELECT RES_CODHOSPEDE, RES_DATAENTRADA, RES_HORAENTRADA, RES_DATASAIDA, "
                                   "RES_HORAPREVISAO FROM RESERVAS WHERE RES_CODAPARTAMENTO = :r AND RES_CODHOSPEDE <> :g "
                                   "AND RES_DATAENTRADA <= :d And Ativa = True And Usada = False"),
                    false,
                    {{QStringLiteral("r"), room},
                     {QStringLiteral("g"), guest},
                     {QStringLiteral("d"), DateOf(GetDay(e.FieldByName("ENT_PREVISAO")))}});
    if (q.Active())
        for (q.First(); !q.Eof(); q.Next()) {
            const int64_t rs = Moment(GetDay(q.Fields(1)), GetMs(q.Fields(2)));
            const int64_t re = Moment(GetDay(q.Fields(3)), GetMs(q.Fields(4)));
            if (StayHitsReservation(start, end, rs, re)) hits.push_back({Text(q.Fields(0)), rs, re});
        }
    q.Close();
    if (hits.empty()) return;
    dm_.ProcessaSQL(q, QStringLiteral("SELECT APA_APARTAMENTO FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = :r"), false,
                    {{QStringLiteral("r"), room}});
    const QString roomName = q.Active() && !q.Eof() ? Text(q.Fields(0)) : room;
    q.Close();
    auto moment = [&](int64_t ms) { return MomentText(ms); };
    for (const Hit& h : hits) {
        dm_.ProcessaSQL(q, QStringLiteral("SELECT HOS_HOSPEDE FROM HOSPEDE WHERE HOS_CODHOSPEDE = :g"), false,
                        {{QStringLiteral("g"), h.guest}});
        const QString name = q.Active() && !q.Eof() ? Text(q.Fields(0)) : QString();
        q.Close();
        Info(Tr(Pt("É impossível realizar esta operação pois o apartamento ")) + roomName + Tr(Pt(" está reservado para ")) +
             name + Tr(Pt(" no período de ")) + moment(h.from) + Tr(Pt(" até ")) + moment(h.to) + QStringLiteral("!"));
        e.FieldByName("ENT_CODHOSPEDE").Clear();
    }
}

// Uses Qry1, so that it can be called from code that works with Qry0. The message is shown even
// when the stay is not found, with the name and the date left empty.
void HotelModel::ShowOccupied(const QString& stayCode) {
    vrd::TVRDQuery& q = dm_.Qry1();
    dm_.ProcessaSQL(q,
                    QStringLiteral("SELECT HOS_HOSPEDE, ENT_PREVISAO FROM ENTRAHOSPEDE, HOSPEDE WHERE ENT_CODENTRADA = :c "
                                   "AND ENT_CODHOSPEDE = HOS_CODHOSPEDE"),
                    false, {{QStringLiteral("c"), stayCode}});
    QString name, expected;
    if (q.Active() && !q.Eof()) {
        name = Text(q.Fields(0));
        if (!q.Fields(1).IsNull())
            expected = DateOf(GetDay(q.Fields(1))).toString(services_.Formats().DateFormat);
    }
    q.Close();
    Info(Tr(Pt("O apartamento selecionado está ocupado por ")) + name + Tr(Pt(", e sua data de saída está prevista para ")) +
         expected + Tr(Pt(". Por favor, selecione um apartamento vazio.")));
}

// Called while another failure is being handled, so an exception of its own is swallowed: it would
// hide the first one. Without a connection or an open transaction it does nothing, and so it can
// be called twice in a row, as happens when StageStay rolls back and then Stage does.
void HotelModel::Rollback() {
    try {
        if (dm_.IBD().Connected() && dm_.IBD().InTransaction()) dm_.IBD().Rollback();
    } catch (...) {
    }
}

// Inside the post's transaction: the room claimed, the items moved to the
// code, the reservation used, the former room freed.
void HotelModel::StageStay(const QString& code) {
    vrd::TVRDTable& e = *tbEntr_;
    const QString room = Text(e.FieldByName("ENT_CODAPARTAMENTO"));
    // Test and claim in one statement: the room is taken only if it is not occupied or is already
    // held by this code. A separate read before the write would leave a gap in which another desk
    // could claim the room.
    Exec(QStringLiteral("UPDATE APARTAMENTO SET APA_SITUACAO = :o1, APA_CODENTRADA = :c1 WHERE APA_CODAPARTAMENTO = :r "
                        "AND (APA_SITUACAO <> :o2 OR APA_CODENTRADA = :c2)"),
         {{QStringLiteral("o1"), QString::fromLatin1(kOcupado)},
          {QStringLiteral("c1"), code},
          {QStringLiteral("r"), room},
          {QStringLiteral("o2"), QString::fromLatin1(kOcupado)},
          {QStringLiteral("c2"), code}});
    if (work_->RowsAffected() != 1) {
        // No row changed, so the claim failed. The transaction ends before the occupant is read
        // and the message shown, so that nothing stays locked while the user reads it.
        Rollback();
        vrd::TVRDQuery& q = dm_.Qry0();
        dm_.ProcessaSQL(q, QStringLiteral("SELECT APA_CODENTRADA FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = :r"), false,
                        {{QStringLiteral("r"), room}});
        const QString occupant = q.Active() && !q.Eof() ? Text(q.Fields(0)) : QString();
        q.Close();
        ShowOccupied(occupant);
        // EAbort stops the save without a message of its own; the user has already been told who
        // holds the room.
        throw vrd::rtl::EAbort("");
    }
    // Only a new stay has lines under a draft key. They move inside the save's transaction, so a
    // rollback puts them back under the key; draftKey_ itself is kept until the post has
    // succeeded, and a retry can move them again.
    if (e.State() == vrd::data::dsInsert && !draftKey_.isEmpty()) {
        const std::vector<std::pair<QString, QVariant>> p = {{QStringLiteral("c"), code}, {QStringLiteral("d"), draftKey_}};
        Exec(QStringLiteral("UPDATE ACOMPANHANTES SET ACO_CODENTRADA = :c WHERE ACO_CODENTRADA = :d"), p);
        Exec(QStringLiteral("UPDATE ACREDESC SET CODENTRADA = :c WHERE CODENTRADA = :d"), p);
        Exec(QStringLiteral("UPDATE PAGPEND SET CODENTRADA = :c WHERE CODENTRADA = :d"), p);
    }
    const QString reservation = Text(e.FieldByName("ENT_CODRESERVA"));
    if (!reservation.isEmpty())
        Exec(QStringLiteral("UPDATE RESERVAS SET Usada = True WHERE RES_CODRESERVA = :c"), {{QStringLiteral("c"), reservation}});
    // Frees the room that the stay has left. When a stay moves from room 3 to room 5, the claim
    // above has marked 5, and this statement finds 3 still carrying the same code. For a stay that
    // keeps its room it matches nothing.
    Exec(QStringLiteral("UPDATE APARTAMENTO SET APA_SITUACAO = :l, APA_CODENTRADA = '' WHERE APA_CODENTRADA = :c AND "
                        "APA_CODAPARTAMENTO <> :r"),
         {{QStringLiteral("l"), QString::fromLatin1(kLivre)}, {QStringLiteral("c"), code}, {QStringLiteral("r"), room}});
}

// Prepares the row and then stages the save. The order counts: whatever can stop the save for lack
// of data comes before Stage, which opens the transaction and starts to write to other tables.
void HotelModel::TBEntrBeforePost() {
    vrd::TVRDTable& e = *tbEntr_;
    // These assignments go through OnChange like typed values, so the charges may be worked out
    // once more here, while the row can still take the result.
    for (const char* name : {"ENT_TOTALBAR", "ENT_TOTALLIGACAO", "ENT_DESCACRESCGERAL", "ENT_PENDENCIAS"}) {
        TField& f = e.FieldByName(name);
        if (f.IsNull()) f.SetAsFloat(0);
    }
    TField& codeField = e.FieldByName("ENT_CODENTRADA");
    const bool noCode = Text(codeField).isEmpty();
    if (noCode) {
        const QString reservation = Text(e.FieldByName("ENT_CODRESERVA"));
        if (!reservation.isEmpty()) {
            // The link to the reservation survives only while tbRes_ stands on that very
            // reservation and the guest and room are still the reserved ones. Once it is dropped,
            // StageStay does not mark the reservation as used. A stay that has its code already is
            // not tested again.
            const bool keep = tbRes_->Active() && !tbRes_->IsEmpty() &&
                              Text(tbRes_->FieldByName("RES_CODRESERVA")) == reservation &&
                              Text(tbRes_->FieldByName("RES_CODHOSPEDE")) == Text(e.FieldByName("ENT_CODHOSPEDE")) &&
                              Text(tbRes_->FieldByName("RES_CODAPARTAMENTO")) == Text(e.FieldByName("ENT_CODAPARTAMENTO"));
            if (!keep) e.FieldByName("ENT_CODRESERVA").SetAsString("");
        }
    }
    // A required field left empty stops the save before anything is
    // written, naming that field (the code is given below).
    StopAtEmptyRequired(e, "ENT_CODENTRADA");
    codeRetries_ = 0;
    // Marks the code as one given by this save. Stage and OnPostError replace or clear the code
    // only under this mark, so the code of an existing stay is never changed.
    codeGiven_ = noCode;
    Stage();
}

// Opens the save's transaction and stages it: the next code when the stay
// has none of its own, then StageStay. While another desk's save holds
// what this one writes (a record or lock conflict), everything goes back
// and the stage runs again after a short wait, so that its outcome (the
// room free, or occupied) decides. Any other failure rolls back, clears a
// code given here, and passes on.
void HotelModel::Stage() {
    vrd::TVRDTable& e = *tbEntr_;
    TField& codeField = e.FieldByName("ENT_CODENTRADA");
    for (int attempt = 1;; ++attempt) {
        try {
            // The transaction is still open when Stage returns, because the post that follows
            // writes the row itself within it. A transaction already open is used as it stands.
            if (!dm_.IBD().InTransaction()) dm_.IBD().StartTransaction();
            // Asked for again on each attempt: after a conflict the other desk may have saved
            // under the code read the time before.
            if (codeGiven_)
                codeField.SetAsString(
                    ToEngine(dm_.Maximo(QStringLiteral("ENT_CODENTRADA"), QStringLiteral("ENTRAHOSPEDE"))));
            StageStay(Text(codeField));
            return;
        } catch (const std::exception& failure) {
            Rollback();
            if (!IsConflict(failure) || attempt >= kStageAttempts) {
                // The save ends here, so a code given by it must not stay in the row, where the
                // next attempt would take it for the stay's own.
                if (codeGiven_) codeField.Clear();
                codeGiven_ = false;
                throw;
            }
        }
        // Reached only after a conflict, with the transaction already rolled back, so the wait
        // holds nothing another desk needs. It grows from one to five times kStageWaitMs and stays
        // there: attempt 2 waits twice as long as attempt 1, attempt 7 as long as attempt 5.
        std::this_thread::sleep_for(std::chrono::milliseconds(kStageWaitMs * std::min(attempt, 5)));
    }
}

// The row is written, so the code is now the stay's own and the draft lines have moved. Clearing
// both marks keeps a later cancel or error from treating them as provisional.
void HotelModel::TBEntrAfterPost() {
    vrd::TVRDTable& e = *tbEntr_;
    codeGiven_ = false;
    draftKey_.clear();
    dm_.RedeGravaDados();
    Audit(Tr(Pt("Gravações foram efetuadas no cadastro de \"Entradas\" no código de registro: ")) +
          Text(e.FieldByName("ENT_CODENTRADA")));
    // The room query is read again to show the new occupation, but only if it is open; a closed
    // one is not opened for this.
    if (qryApart_->Active()) dm_.FechaAbre(*qryApart_);
}

// Only a new stay without a code can have lines under its draft key. They are not deleted here but
// lose their link; the deletes follow in TBResAfterCancel, once the cancel has gone through.
void HotelModel::TBEntrBeforeCancel() {
    vrd::TVRDTable& e = *tbEntr_;
    if (e.State() != vrd::data::dsInsert || draftKey_.isEmpty() || !Text(e.FieldByName("ENT_CODENTRADA")).isEmpty())
        return;
    const std::vector<SqlParam> p = {{QStringLiteral("d"), draftKey_}};
    vrd::TVRDQuery& s = dm_.StrucSQL();
    dm_.ProcessaSQL(s, QStringLiteral("UPDATE ACOMPANHANTES SET ACO_CODENTRADA = Null Where ACO_CODENTRADA = :d"), true, p);
    dm_.ProcessaSQL(s, QStringLiteral("UPDATE ACREDESC SET CODENTRADA = Null Where CODENTRADA = :d"), true, p);
    dm_.ProcessaSQL(s, QStringLiteral("UPDATE PAGPEND SET CODENTRADA = Null Where CODENTRADA = :d"), true, p);
    draftKey_.clear();
}

// Deletes the lines that belong to neither a stay nor a reservation, among them those just
// unlinked by TBEntrBeforeCancel. Both columns are tested, because a line of a reservation has no
// stay code and must survive the cancel of a stay.
void HotelModel::TBResAfterCancel() {
    vrd::TVRDQuery& s = dm_.StrucSQL();
    dm_.ProcessaSQL(s, QStringLiteral("DELETE FROM ACOMPANHANTES WHERE ACO_CODENTRADA IS NULL AND ACO_CODRESERVA IS NULL"), true);
    dm_.ProcessaSQL(s, QStringLiteral("DELETE FROM ACREDESC WHERE CODENTRADA IS NULL AND CODRESERVA IS NULL"), true);
    dm_.ProcessaSQL(s, QStringLiteral("DELETE FROM PAGPEND WHERE CODENTRADA IS NULL AND CODRESERVA IS NULL"), true);
}

// ---------------------------------------------------------------- pickers

// The picker's code goes into the field; nothing chosen clears it.
void HotelModel::PickInto(PickKind kind, vrd::TVRDTable& table, const char* field) {
    // Having no picker installed counts the same as a picker closed without a choice.
    const std::optional<QString> code = Pick ? Pick(kind) : std::nullopt;
    TField& f = table.FieldByName(field);
    bool ok = code.has_value();
    if (ok && f.DataType() == vrd::rtl::ftInteger) {
        // For an integer field a code that does not read as a number is treated like no choice,
        // and the field is cleared below.
        const int value = code->toInt(&ok);
        if (ok) f.SetAsInteger(value);
    } else if (ok) {
        f.SetAsString(ToEngine(*code));
    }
    if (!ok) f.Clear();
}

void HotelModel::SelApartEntr() { PickInto(PickKind::Room, *tbEntr_, "ENT_CODAPARTAMENTO"); }
void HotelModel::SelHospEntr() { PickInto(PickKind::Guest, *tbEntr_, "ENT_CODHOSPEDE"); }
void HotelModel::SelPacoteEntr() { PickInto(PickKind::Package, *tbEntr_, "ENT_CODPACOTE"); }
void HotelModel::SelFPagtoEntr() { PickInto(PickKind::PaymentForm, *tbEntr_, "ENT_CODFPAGTO"); }
void HotelModel::SelApartRes() { PickInto(PickKind::Room, *tbRes_, "RES_CODAPARTAMENTO"); }
void HotelModel::SelHospRes() { PickInto(PickKind::Guest, *tbRes_, "RES_CODHOSPEDE"); }
void HotelModel::SelPacoteRes() { PickInto(PickKind::Package, *tbRes_, "RES_CODPACOTE"); }
void HotelModel::SelFPagtoRes() { PickInto(PickKind::PaymentForm, *tbRes_, "RES_CODFPAGTO"); }

// ---------------------------------------------------------------- reserved room

void HotelModel::ApartReservSQL() {
    // Leaves its answer in Qry1: the reservation that covers this moment for the room on which the
    // reception list stands. A first pass over the reservations held in memory finds those whose
    // period contains now; a second select then puts the chosen one into the same query.
    vrd::TVRDQuery& q = dm_.Qry1();
    q.Close();
    // Without an open reception list there is no room to ask about, and Qry1 stays closed.
    if (dm_.MQryTBRecep == nullptr || !dm_.MQryTBRecep->Active()) return;
    const QString room = Text(dm_.MQryTBRecep->FieldByName("APA_CODAPARTAMENTO"));
    // The clock is read once, so day and time belong to the same instant. Two readings around
    // midnight could pair the old day with the new time.
    const int64_t now = [] {
        const double n = vrd::rtl::Now();
        return Moment(DayOf(n), MsOfDay(n));
    }();
    dm_.ProcessaSQL(q,
                    QStringLiteral("SELECT RES_CODRESERVA, RES_DATAENTRADA, RES_HORAENTRADA, RES_DATASAIDA, RES_HORAPREVISAO "
                                   "FROM MEMORY RESERVADO WHERE RES_CODAPARTAMENTO = :r"),
                    false, {{QStringLiteral("r"), room}});
    std::vector<QString> covering;
    std::vector<int64_t> ends;
    if (q.Active())
        for (q.First(); !q.Eof(); q.Next()) {
            const int64_t from = Moment(GetDay(q.Fields(1)), GetMs(q.Fields(2)));
            const int64_t to = Moment(GetDay(q.Fields(3)), GetMs(q.Fields(4)));
            // Compared to the second, as the moments are written.
            if (now / 1000 >= from / 1000 && now / 1000 <= to / 1000) {
                covering.push_back(Text(q.Fields(0)));
                ends.push_back(to);
            }
        }
    q.Close();
    if (covering.size() <= 1) {
        // With no reservation covering the moment the select runs all the same, with an empty
        // code, so Qry1 goes through the same path whether one was found or none.
        const QString code = covering.empty() ? QString() : covering.front();
        dm_.ProcessaSQL(q,
                        QStringLiteral("SELECT * FROM MEMORY RESERVADO WHERE RES_CODRESERVA = :c AND "
                                       "RES_CODAPARTAMENTO = :r"),
                        false, {{QStringLiteral("c"), code}, {QStringLiteral("r"), room}});
        return;
    }
    // Several reservations cover the moment, as when one guest leaves as the next arrives. The
    // first whose end is not past to the millisecond wins: at 12:00:00.400 one that ended at
    // 12:00:00.000 still counted above, by whole seconds, but is passed over here. The row comes
    // from RESERVAS, not from the copy in memory.
    for (size_t i = 0; i < covering.size(); ++i)
        if (ends[i] >= now) {
            dm_.ProcessaSQL(q, QStringLiteral("SELECT * FROM RESERVAS WHERE RES_CODRESERVA = :c"), false,
                            {{QStringLiteral("c"), covering[i]}});
            return;
        }
}

// ---------------------------------------------------------------- lines and report totals

// The stay dataset being edited: the closing's or the open stay's.
vrd::TVRDTable* HotelModel::EditedStay() const {
    // An empty text is handed in as the fallback, so an undecided context, or a reservation,
    // matches neither name and gives nullptr.
    const QString context = ContextoEdicao(QString());
    if (context == QLatin1String("fechamento")) return tbFechEntr_;
    if (context == QLatin1String("entrada")) return tbEntr_;
    return nullptr;
}

// Leaves the sum open in Qry0 for the caller, while CalcLig uses Qry1, so both sums can stand at
// the same time. When no stay or closing is at work, nothing is run and the query keeps what it
// had.
void HotelModel::CalcBar() {
    if (vrd::TVRDTable* t = EditedStay())
        dm_.ProcessaSQL(dm_.Qry0(), QStringLiteral("Select Sum(BAR_ValorTotal) As TotalBar From Bar Where Bar_CodEntrada = :c"),
                        false, {{QStringLiteral("c"), Text(t->FieldByName("ENT_CODENTRADA"))}});
}

void HotelModel::CalcLig() {
    if (vrd::TVRDTable* t = EditedStay())
        dm_.ProcessaSQL(dm_.Qry1(),
                        QStringLiteral("Select Sum(LIG_Total) As TotalTelefone From Ligacao Where LIG_CodEntrada = :c"),
                        false, {{QStringLiteral("c"), Text(t->FieldByName("ENT_CODENTRADA"))}});
}

namespace {
// The sum a line action read goes into the stay's total (browsing: edited).
void TakeSum(vrd::TVRDTable* t, vrd::TVRDQuery& q, const char* column, const char* field) {
    if (t == nullptr) return;
    // The total is a trigger field, and Recalculate ignores a row that is not being edited. Going
    // into edit first lets the new sum reach the grand total.
    if (t->State() == vrd::data::dsBrowse) t->Edit();
    const bool rows = q.Active() && !q.Eof() && q.FieldCount() > 0 && !q.Fields(0).IsNull();
    // The query is shared, so the column's name is checked: a result left there by another
    // statement counts as 0. A sum over no rows is null and counts as 0 too, which brings the
    // total back to 0 once the last line is gone.
    const Money sum = rows && vrd::data::SameName(q.Fields(0).FieldName(), column) ? MoneyFromFloat(q.Fields(0).AsFloat()) : 0;
    SetMoney(t->FieldByName(field), sum);
    q.Close();
}
}  // namespace

void HotelModel::CalcBarProcess() {
    CalcBar();
    TakeSum(EditedStay(), dm_.Qry0(), "TotalBar", "ENT_TOTALBAR");
}

void HotelModel::CalcLigProcess() {
    CalcLig();
    TakeSum(EditedStay(), dm_.Qry1(), "TotalTelefone", "ENT_TOTALLIGACAO");
}

// Options up to 1, and 4 and 5, ask for closings with nothing due; 2, 3, 6 and 7 for those with an
// amount due other than 0. From 8 on there is no condition, and SelTotFormPagto then runs no
// statement.
std::optional<QString> HotelModel::AmountDueCondition(int option) {
    if (option <= 1 || option == 4 || option == 5) return QStringLiteral(" And ENT_PENDENCIAS = 0");
    if (option == 2 || option == 3 || option == 6 || option == 7) return QStringLiteral(" And ENT_PENDENCIAS <> 0");
    return std::nullopt;
}

namespace {
// The text ends inside its WHERE clause, so that SelTotFormPagto can append the condition of the
// chosen option. It leaves :first and :last open, to be bound there from reportRange_.
QString ClosingsBetween(const char* select) {
    return QString::fromLatin1(select) +
           QStringLiteral(" From EntraHospede, Hospede, Apartamento Where ENT_CodApartamento = APA_CodApartamento And "
                          "ENT_CodHospede = HOS_CodHospede And ENT_DataSaida Between :first And :last");
}
}  // namespace

void HotelModel::TotLigSQL(double first, double last, int option) {
    TextoSQL = ClosingsBetween("Select SUM(ENT_TOTALLIGACAO) as TotalLigacao");
    reportRange_ = {first, last};
    SelTotFormPagto(option);
}

void HotelModel::TotBarSQL(double first, double last, int option) {
    TextoSQL = ClosingsBetween("Select SUM(ENT_TOTALBAR) as TotalBar");
    reportRange_ = {first, last};
    SelTotFormPagto(option);
}

// Works on what TotLigSQL or TotBarSQL left in TextoSQL and reportRange_, so those have to be set
// first. TextoSQL itself is not extended by the condition, and a second call with another option
// starts from the same text. The result is left in Qry1.
void HotelModel::SelTotFormPagto(int option) {
    const std::optional<QString> condition = AmountDueCondition(option);
    if (!condition) return;
    std::vector<SqlParam> params;
    // The dates are bound only when the text names them, so a TextoSQL without a period can pass
    // through here too. DayOf drops the time of day, and both end days belong to the range.
    if (TextoSQL.contains(QLatin1String(":first")))
        params = {{QStringLiteral("first"), DateOf(DayOf(reportRange_.first))},
                  {QStringLiteral("last"), DateOf(DayOf(reportRange_.second))}};
    dm_.ProcessaSQL(dm_.Qry1(), TextoSQL + *condition, false, params);
}

// ---------------------------------------------------------------- packages and companions

void HotelModel::BindPackages() {
    vrd::TVRDTable& p = *tbPacotes_;
    // A new package takes its category from CodProdAnterior, so whoever appends one must have put
    // the category's code there beforehand.
    p.OnNewRecord = [this](vrd::data::TDataSet& ds) {
        ds.FieldByName("PCT_CODCATEGORIA").SetAsString(ToEngine(CodProdAnterior));
    };
    p.BeforePost = [](vrd::data::TDataSet& ds) {
        TField& ate = ds.FieldByName("PCT_ATEPESSOAS");
        // A package covers at least one person; an empty, zero or negative count becomes 1.
        if (ate.AsInteger() <= 0) ate.SetAsInteger(1);
        for (const char* name : {"PCT_VALORDIARIA1", "PCT_VALORDIARIA2"})
            if (ds.FieldByName(name).IsNull()) ds.FieldByName(name).SetAsFloat(0);
    };
    p.AfterPost = [this](vrd::data::TDataSet& ds) {
        Audit(Tr(Pt("Gravações foram efetuadas no cadastro de \"Pacotes de Preços\" no código de registro: ")) +
              Text(ds.FieldByName("PCT_CODPACOTE")) + Tr(Pt(", nome: ")) + QStringLiteral("\"") +
              Text(ds.FieldByName("PCT_NOME")) + QStringLiteral("\"") +
              Tr(Pt(", relacionado ao código de categoria de quartos/apartamentos: ")) +
              Text(ds.FieldByName("PCT_CODCATEGORIA")));
        dm_.RedeGravaDados();
    };
    p.BeforeDelete = [this](vrd::data::TDataSet&) { TBPacotesBeforeDelete(); };
    p.AfterDelete = [this](vrd::data::TDataSet&) { dm_.RedeGravaDados(); };
    MakeFields(p);
    // The packages of a category show in name order: an index of the open
    // table's own, gone again when it closes.
    p.AfterOpen = [](vrd::data::TDataSet& ds) {
        auto& t = static_cast<vrd::TVRDTable&>(ds);
        // The order is set each time the table opens, because the index behind it lasts only until
        // the close. First() then shows the top of the new order and not the row the open had
        // landed on.
        t.SetOrderFields({"PCT_NOME"}, {"ASC"}, {"CASE"});
        t.First();
    };
    p.AfterClose = [](vrd::data::TDataSet& ds) { static_cast<vrd::TVRDTable&>(ds).SetIndexName(""); };
    p.FieldByName("PCT_HORADIARIA").SetDisplayLabel(ToEngine(Tr(Pt("Horário de Vencimento da Diária"))));
    p.FieldByName("PCT_VALOREXTRA").SetDisplayLabel(ToEngine(Tr(Pt("Valor Extra por Excedente"))));
    // The price columns come in two groups told apart by the last digit. Each handler captures its
    // group by value and so keeps the number of its own turn of the loop.
    for (int group = 1; group <= 2; ++group) {
        const std::string n = std::to_string(group);
        p.FieldByName("PCT_VALORDIARIA" + n).OnChange = [this, group](TField&) { PackagePriceChange(group, 0); };
        p.FieldByName("PCT_PORHORA" + n).OnChange = [this, group](TField&) { PackagePriceChange(group, 1); };
        p.FieldByName("PCT_PORMINUTO" + n).OnChange = [this, group](TField&) { PackagePriceChange(group, 2); };
    }
}

// which: 0 the daily price changed, 1 the hourly, 2 the per-minute.
void HotelModel::PackagePriceChange(int group, int which) {
    // Keeps the daily, hourly and per-minute prices in step. Each assignment here calls this
    // handler again for the field it wrote, and the comparison at cents ends that round. A daily
    // price of 100 sets the hourly one to 4.1666...; its handler finds 24 times that equal to 100
    // and writes nothing.
    vrd::TVRDTable& p = *tbPacotes_;
    if (!Editing(p)) return;
    const std::string n = std::to_string(group);
    TField& daily = p.FieldByName("PCT_VALORDIARIA" + n);
    TField& hourly = p.FieldByName("PCT_PORHORA" + n);
    TField& minute = p.FieldByName("PCT_PORMINUTO" + n);
    // The daily price is money, in whole cents even when it comes from a
    // typed rate; the rates are the plain quotients.
    const double d = MoneyToFloat(GetMoney(daily));
    if (which == 0) {
        if (hourly.IsNull() || DifferAtCents(hourly.AsFloat(), d / 24)) hourly.SetAsFloat(d / 24);
        if (minute.IsNull() || DifferAtCents(minute.AsFloat(), d / 1440)) minute.SetAsFloat(d / 1440);
    } else if (which == 1) {
        // Only the daily price is written from here; its own change then adjusts the other rate.
        // An hourly price typed as 5 gives a daily price of 120, and from that 120 / 1440 = 0.0833
        // for the minute.
        const double h = hourly.AsFloat() * 24;
        if (DifferAtCents(d, h)) daily.SetAsFloat(MoneyToFloat(RoundCents(h)));
    } else {
        const double m = minute.AsFloat() * 1440;
        if (DifferAtCents(d, m)) daily.SetAsFloat(MoneyToFloat(RoundCents(m)));
    }
}

// Refuses the delete in two steps: first when a room is occupied under this package, naming the
// room, then when a reservation or closing refers to it, giving their numbers. In both cases the
// message is shown first, and EAbort then stops the delete without a second one.
void HotelModel::TBPacotesBeforeDelete() {
    vrd::TVRDTable& p = *tbPacotes_;
    const QVariant code = p.FieldByName("PCT_CODPACOTE").AsInteger();
    const QString name = QStringLiteral("\"") + Text(p.FieldByName("PCT_NOME")) + QStringLiteral("\"");
    vrd::TVRDQuery& q0 = dm_.Qry0();
    vrd::TVRDQuery& q1 = dm_.Qry1();
    dm_.ProcessaSQL(q0,
                    QStringLiteral("Select APA_APARTAMENTO From ENTRAHOSPEDE, HOSPEDE, APARTAMENTO WHERE ENT_CodApartamento = "
                                   "APA_CODAPARTAMENTO And ENT_CodHospede = HOS_CODHOSPEDE And ENT_CODPACOTE = :p And "
                                   "ENT_HORASAIDA IS NULL"),
                    false, {{QStringLiteral("p"), code}});
    // The room's name is read before the query is closed, and the query is closed before the
    // dialog opens, so that no result stays open while the user reads.
    if (q0.Active() && !q0.Eof()) {
        const QString room = Text(q0.Fields(0));
        q0.Close();
        Info(Tr(Pt("Atualmente o quarto/apartamento ocupado ")) + QStringLiteral("\"") + room + QStringLiteral("\"") +
             Tr(Pt(" esta utilizando o pacote de preços ")) + name +
             Tr(Pt(", por este motivo, este pacote de preços não pode ter seu cadastro excluído no momento!")));
        throw vrd::rtl::EAbort("");
    }
    q0.Close();
    // Counts by walking the rows and closes the query before it returns, so no result is left open
    // behind the numbers.
    auto count = [&](vrd::TVRDQuery& q, const QString& sql) {
        dm_.ProcessaSQL(q, sql, false, {{QStringLiteral("p"), code}});
        int n = 0;
        if (q.Active())
            for (q.First(); !q.Eof(); q.Next()) ++n;
        q.Close();
        return n;
    };
    const int reservations = count(q0, QStringLiteral("Select RES_CODRESERVA From RESERVAS WHERE RES_CODPACOTE = :p"));
    // Stays still open were turned away by the check above, so the ones counted here are reported
    // as closings.
    const int stays = count(q1, QStringLiteral("Select ENT_CODENTRADA From ENTRAHOSPEDE WHERE ENT_CODPACOTE = :p"));
    if (reservations > 0 || stays > 0) {
        Info(Tr(Pt("Atualmente existe(m) ")) + QString::number(stays) +
             Tr(Pt(" registro(s) de fechamento(s) de hospedagem(ns) e ")) + QString::number(reservations) +
             Tr(Pt(" reserva(s) com quarto(s)/apartamento(s) relacionado(s) o pacote de preços ")) + name +
             Tr(Pt(", por este motivo, este pacote de preços não pode ter seu cadastro excluído no momento!")));
        throw vrd::rtl::EAbort("");
    }
    Audit(Tr(Pt("Foi excluído o pacote de preços: ")) + name + Tr(Pt(", referente ao código de registro: ")) +
          Text(p.FieldByName("PCT_CODPACOTE")) + Tr(Pt(", relacionado ao código de categoria de quartos/apartamentos: ")) +
          Text(p.FieldByName("PCT_CODCATEGORIA")));
}

void HotelModel::BindCompanions() {
    vrd::TVRDTable& a = *tbAcomps_;
    // Builds the audit line for both the save and the delete, which differ only in their opening
    // words. The handlers hold a copy of this function, since they run long after BindCompanions
    // has returned.
    auto line = [this](vrd::data::TDataSet& ds, Phrase start) {
        auto quoted = [&](const char* field) {
            return QStringLiteral("\"") + Text(ds.FieldByName(field)) + QStringLiteral("\"");
        };
        return Tr(start) + quoted("ACO_CODENTRADA") + Tr(Pt(", código de registro de reserva: ")) + quoted("ACO_CODRESERVA") +
               Tr(Pt(" e código de registro de hóspede: ")) + quoted("ACO_CODHOSPEDE");
    };
    a.AfterPost = [this, line](vrd::data::TDataSet& ds) {
        Audit(line(ds, Pt("Gravações foram efetuadas no cadastro de \"Acompanhantes\" com código de registro de entrada: ")));
        dm_.RedeGravaDados();
    };
    // The line names the row by its three codes, so it is put together before the delete, while
    // the dataset still stands on that row.
    a.BeforeDelete = [this, line](vrd::data::TDataSet& ds) {
        Audit(line(ds, Pt("Foi excluído o cadastro de \"Acompanhantes\" com código de registro de entrada: ")));
    };
    a.AfterDelete = [this](vrd::data::TDataSet&) { dm_.RedeGravaDados(); };
}

}  // namespace quarvel::model
