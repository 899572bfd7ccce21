// The reservation rules of the hotel model: defaults (in the charge
// calculation), the checks and conflicts on save, the save in one
// transaction under a draft key, the cancel of a new reservation.

#include <QDate>
#include <QVariant>
#include <chrono>
#include <thread>

#include "app/admin/data_module.h"
#include "app/model/hotel_model.h"
#include "app/model/model_fields.h"
#include "app/services/services.h"
#include "app/services/text.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "platform/data/data_source.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/errors.h"

namespace quarvel::model {

using namespace fields;

void HotelModel::BindReservations() {
    vrd::TVRDTable& r = *tbRes_;
    AddLookups(r, "RES_", true);
    r.OnNewRecord = [this](vrd::data::TDataSet&) { TBResNewRecord(); };
    r.AfterScroll = [this](vrd::data::TDataSet& ds) { FiltrarPacote(Text(ds.FieldByName("RES_CODAPARTAMENTO"))); };
    dsTbRes_->OnUpdateData = [this](vrd::data::TDataSource&) { DsTbResUpdateData(); };
    r.BeforePost = [this](vrd::data::TDataSet&) { TBResBeforePost(); };
    r.AfterPost = [this](vrd::data::TDataSet&) { TBResAfterPost(); };
    // The write failed: everything goes back. A code given here that
    // another desk took meanwhile, or a conflict with another desk's save,
    // stages again and writes again, a few times at most.
    r.OnPostError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError& err, vrd::data::TDataAction& action) {
        Rollback();
        const std::string text = err.what();
        const bool takenCode = resCodeGiven_ && (ContainsNoCase(text, "C_Unique") || ContainsNoCase(text, "C_PK$"));
        if ((takenCode || IsConflict(err)) && resCodeRetries_ < kStageAttempts) {
            ++resCodeRetries_;
            StageReservation();  // raises (rolled back) on a conflict found meanwhile
            action = vrd::data::TDataAction::daRetry;
            return;
        }
        resCodeDrawn_ = resCodeDrawn_ || resCodeGiven_;
        resCodeGiven_ = false;
        action = vrd::data::TDataAction::daFail;
    };
    r.BeforeCancel = [this](vrd::data::TDataSet&) { TBResBeforeCancel(); };
    r.AfterCancel = [this](vrd::data::TDataSet&) { TBResAfterCancel(); };
    r.BeforeDelete = [this](vrd::data::TDataSet&) { TBResBeforeDelete(); };
    r.AfterDelete = [this](vrd::data::TDataSet&) { Committed(); };
    r.OnDeleteError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        Rollback();
        pendingAudit_.clear();
        action = vrd::data::TDataAction::daFail;
    };
}

void HotelModel::ResProcessaDados() { Recalculate(ChargeVariant::Reservation, nullptr); }

void HotelModel::TBResNewRecord() {
    tbPacotes_->SetFilter("PCT_CODCATEGORIA = ''");
    tbPacotes_->SetFiltered(true);
    resDraftKey_ = NewDraftKey();
    resCodeDrawn_ = false;
}

void HotelModel::DsTbResUpdateData() {
    vrd::TVRDTable& r = *tbRes_;
    if (!Editing(r)) return;
    vrd::TVRDQuery& q = dm_.Qry0();
    auto found = [&](const QString& sql, const QString& code) {
        dm_.ProcessaSQL(q, sql, false, {{QStringLiteral("c"), code}});
        const bool yes = q.Active() && !q.Eof() && !code.isEmpty();
        q.Close();
        return yes;
    };
    // 1. The room.
    if (!found(QStringLiteral("SELECT APA_CODAPARTAMENTO FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = :c"),
               Text(r.FieldByName("RES_CODAPARTAMENTO")))) {
        Info(Tr(Pt("Por favor, selecione um apartamento.")));
        SelApartRes();
    }
    // 2. The guest.
    if (!found(QStringLiteral("SELECT HOS_CODHOSPEDE FROM HOSPEDE WHERE HOS_CODHOSPEDE = :c"),
               Text(r.FieldByName("RES_CODHOSPEDE")))) {
        Info(Tr(Pt("Por favor, selecione um hóspede.")));
        SelHospRes();
    }
    // 3. The package, among those of the room's category.
    FiltrarPacote(Text(r.FieldByName("RES_CODAPARTAMENTO")));
    if (!tbPacotes_->Active()) tbPacotes_->Open();
    const TField& p = r.FieldByName("RES_CODPACOTE");
    if (p.IsNull() || !tbPacotes_->Locate("PCT_CODPACOTE", vrd::rtl::TVariant::Integer(p.AsInteger()), 0)) {
        Info(Tr(Pt("Por favor, selecione um pacote de preços.")));
        SelPacoteRes();
    }
    // 4. The payment form.
    if (!tbFPagto_->Active()) tbFPagto_->Open();
    if (!tbFPagto_->Locate("CODIGO", vrd::rtl::TVariant::String(r.FieldByName("RES_CODFPAGTO").AsString()), 0)) {
        Info(Tr(Pt("Por favor, selecione uma forma de pagamento.")));
        SelFPagtoRes();
    }
    // 5. Other reservations of the room and its open stays. A reservation
    // to be checked without a code takes the one its write would take,
    // kept even when the save is refused. Each conflict shows its
    // message; the room is cleared, so the save stops at the required
    // room.
    if (ReservationIsChecked() && (Text(r.FieldByName("RES_CODRESERVA")).isEmpty() || resCodeDrawn_)) {
        r.FieldByName("RES_CODRESERVA")
            .SetAsString(ToEngine(dm_.Maximo(QStringLiteral("RES_CODRESERVA"), QStringLiteral("RESERVAS"))));
        resCodeDrawn_ = true;
    }
    for (const QString& message : ReservationConflicts()) {
        Info(message);
        r.FieldByName("RES_CODAPARTAMENTO").Clear();
    }
}

// Whether the reservation's period is checked against the room's other
// reservations and open stays: dated, with room and guest, active, not
// used, and ending after it starts.
bool HotelModel::ReservationIsChecked() {
    vrd::TVRDTable& r = *tbRes_;
    auto F = [&](const char* name) -> TField& { return r.FieldByName(name); };
    if (F("RES_DATAENTRADA").IsNull() || F("RES_DATASAIDA").IsNull() || Text(F("RES_CODAPARTAMENTO")).isEmpty() ||
        Text(F("RES_CODHOSPEDE")).isEmpty() || !F("Ativa").AsBoolean() || F("Usada").AsBoolean())
        return false;
    return Moment(GetDay(F("RES_DATAENTRADA")), GetMs(F("RES_HORAENTRADA"))) <
           Moment(GetDay(F("RES_DATASAIDA")), GetMs(F("RES_HORAPREVISAO")));
}

std::vector<QString> HotelModel::ReservationConflicts() {
    if (!ReservationIsChecked()) return {};
    vrd::TVRDTable& r = *tbRes_;
    auto F = [&](const char* name) -> TField& { return r.FieldByName(name); };
    const QString room = Text(F("RES_CODAPARTAMENTO"));
    const int64_t start = Moment(GetDay(F("RES_DATAENTRADA")), GetMs(F("RES_HORAENTRADA")));
    const int64_t end = Moment(GetDay(F("RES_DATASAIDA")), GetMs(F("RES_HORAPREVISAO")));
    // Rows starting up to the day after this one's end; the record itself
    // left out (a new one has no code yet).
    const QVariant last = DateOf(GetDay(F("RES_DATASAIDA")) + 1);
    std::vector<QString> messages;
    vrd::TVRDQuery& q = dm_.Qry1();
    dm_.ProcessaSQL(q,
                    QStringLiteral("SELECT RES_DATAENTRADA, RES_HORAENTRADA, RES_DATASAIDA, RES_HORAPREVISAO FROM RESERVAS "
                                   "WHERE Ativa = True AND Usada = False AND RES_CODAPARTAMENTO = :r AND RES_CODRESERVA <> "
                                   ":c AND RES_DATAENTRADA <= :l"),
                    false,
                    {{QStringLiteral("r"), room},
                     {QStringLiteral("c"), Text(F("RES_CODRESERVA"))},
                     {QStringLiteral("l"), last}});
    if (q.Active())
        for (q.First(); !q.Eof(); q.Next()) {
            const int64_t from = Moment(GetDay(q.Fields(0)), GetMs(q.Fields(1)));
            const int64_t to = Moment(GetDay(q.Fields(2)), GetMs(q.Fields(3)));
            if (StayHitsReservation(start, end, from, to))
                messages.push_back(
                    Tr(Pt("Impossível realizar esta operação pois existe um registro de reserva deste apartamento "
                          "programado para o período de ")) +
                    MomentText(from) + Tr(Pt(" até ")) + MomentText(to) + QStringLiteral("!"));
        }
    q.Close();
    // The open stays always: another reservation of the room must not
    // hide a guest who is in it.
    vrd::TVRDQuery& s = dm_.Qry0();
    dm_.ProcessaSQL(s,
                    QStringLiteral("SELECT ENT_DATAENTRADA, ENT_HORAENTRADA, ENT_PREVISAO, ENT_HORAPREVISAO FROM "
                                   "ENTRAHOSPEDE WHERE ENT_CODAPARTAMENTO = :r AND ENT_HORASAIDA IS NULL AND "
                                   "ENT_DATAENTRADA <= :l"),
                    false, {{QStringLiteral("r"), room}, {QStringLiteral("l"), last}});
    if (s.Active())
        for (s.First(); !s.Eof(); s.Next()) {
            const int64_t from = Moment(GetDay(s.Fields(0)), GetMs(s.Fields(1)));
            const int64_t expected = Moment(GetDay(s.Fields(2)), GetMs(s.Fields(3)));
            if (ReservationHitsStay(start, expected))
                messages.push_back(
                    Tr(Pt("Impossível realizar esta operação pois este apartamento esta ocupado no período de ")) +
                    MomentText(from) + Tr(Pt(" até ")) + MomentText(expected) + QStringLiteral("!"));
        }
    s.Close();
    return messages;
}

void HotelModel::TBResBeforePost() {
    vrd::TVRDTable& r = *tbRes_;
    StopAtEmptyRequired(r, "RES_CODRESERVA");
    resCodeRetries_ = 0;
    resCodeGiven_ = Text(r.FieldByName("RES_CODRESERVA")).isEmpty() || resCodeDrawn_;
    StageReservation();
}

// Opens the save's transaction and stages it: the room's row held, so
// that no other reservation of the room is saved in between; the
// conflicts checked again; the next code when the reservation has none;
// the items under the draft key moved to it. A conflict found here shows
// its messages and stops the save, keeping what was typed.
void HotelModel::StageReservation() {
    vrd::TVRDTable& r = *tbRes_;
    TField& codeField = r.FieldByName("RES_CODRESERVA");
    for (int attempt = 1;; ++attempt) {
        try {
            if (!dm_.IBD().InTransaction()) dm_.IBD().StartTransaction();
            Exec(QStringLiteral("UPDATE APARTAMENTO SET APA_CODCATEGORIA = APA_CODCATEGORIA WHERE APA_CODAPARTAMENTO = :r"),
                 {{QStringLiteral("r"), Text(r.FieldByName("RES_CODAPARTAMENTO"))}});
            // The code first: a code kept from the check may meanwhile be
            // another desk's reservation, which the conflicts would then
            // take for this one's own row.
            if (resCodeGiven_)
                codeField.SetAsString(
                    ToEngine(dm_.Maximo(QStringLiteral("RES_CODRESERVA"), QStringLiteral("RESERVAS"))));
            const std::vector<QString> conflicts = ReservationConflicts();
            if (!conflicts.empty()) {
                Rollback();
                for (const QString& message : conflicts) Info(message);
                resCodeDrawn_ = resCodeDrawn_ || resCodeGiven_;
                resCodeGiven_ = false;
                throw vrd::rtl::EAbort("");
            }
            if (r.State() == vrd::data::dsInsert && !resDraftKey_.isEmpty()) {
                const std::vector<std::pair<QString, QVariant>> p = {{QStringLiteral("c"), Text(codeField)},
                                                                     {QStringLiteral("d"), resDraftKey_}};
                Exec(QStringLiteral("UPDATE ACOMPANHANTES SET ACO_CODRESERVA = :c WHERE ACO_CODRESERVA = :d"), p);
                Exec(QStringLiteral("UPDATE ACREDESC SET CODRESERVA = :c WHERE CODRESERVA = :d"), p);
                Exec(QStringLiteral("UPDATE PAGPEND SET CODRESERVA = :c WHERE CODRESERVA = :d"), p);
            }
            return;
        } catch (const vrd::rtl::EAbort&) {
            throw;
        } catch (const std::exception& failure) {
            Rollback();
            if (!IsConflict(failure) || attempt >= kStageAttempts) {
                resCodeDrawn_ = resCodeDrawn_ || resCodeGiven_;
                resCodeGiven_ = false;
                throw;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStageWaitMs * std::min(attempt, 5)));
    }
}

void HotelModel::TBResAfterPost() {
    resCodeGiven_ = false;
    resCodeDrawn_ = false;
    resDraftKey_.clear();
    dm_.RedeGravaDados();
    Audit(Tr(Pt("Gravações foram efetuadas no ítem \"Reservas\" no menu \"Movimentação\" no código de registro: ")) +
          Text(tbRes_->FieldByName("RES_CODRESERVA")));
}

void HotelModel::TBResBeforeCancel() {
    vrd::TVRDTable& r = *tbRes_;
    // The items typed meanwhile are under the draft key, whatever code the
    // record shows: a code kept from a refused save was never written.
    resCodeDrawn_ = false;
    if (r.State() != vrd::data::dsInsert || resDraftKey_.isEmpty()) return;
    const std::vector<SqlParam> p = {{QStringLiteral("d"), resDraftKey_}};
    vrd::TVRDQuery& s = dm_.StrucSQL();
    dm_.ProcessaSQL(s, QStringLiteral("UPDATE ACOMPANHANTES SET ACO_CODRESERVA = Null Where ACO_CODRESERVA = :d"), true, p);
    dm_.ProcessaSQL(s, QStringLiteral("UPDATE ACREDESC SET CODRESERVA = Null Where CODRESERVA = :d"), true, p);
    dm_.ProcessaSQL(s, QStringLiteral("UPDATE PAGPEND SET CODRESERVA = Null Where CODRESERVA = :d"), true, p);
    resDraftKey_.clear();
}

}  // namespace quarvel::model
