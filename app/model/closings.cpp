// Check-out, the release of a room and of a reservation, the cancel of a
// stay, the guest card, the cascade deletes of stays and reservations, and
// the period record of the hotel model.

#include <QDate>
#include <QTime>
#include <QVariant>
#include <chrono>
#include <thread>

#include "app/admin/data_module.h"
#include "app/model/hotel_model.h"
#include "app/model/model_fields.h"
#include "app/model/period.h"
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

// ---------------------------------------------------------------- audit after the commit

void HotelModel::AuditLater(const QString& text) {
    // Without a logged-in user nothing is collected. The user part is added now, when the line is
    // queued, and not at the flush.
    if (audit_ == nullptr || !audit_->LoggedIn()) return;
    pendingAudit_.push_back(text + UserPart(true));
}

// For a line that already names its user, as the one CascadeStay builds; AuditLater would append
// the user a second time.
void HotelModel::AuditLaterRaw(const QString& text) {
    if (audit_ == nullptr || !audit_->LoggedIn()) return;
    pendingAudit_.push_back(text);
}

void HotelModel::FlushAudit() {
    std::vector<QString> lines;
    // The swap empties pendingAudit_ before the first line is written, so a line can't be written
    // again by a later flush. It also comes before the null test, so that lines don't pile up when
    // there is no audit.
    lines.swap(pendingAudit_);
    if (audit_ == nullptr) return;
    for (const QString& line : lines) audit_->AddLogEntry(line, 1);
}

// The operation's commit (RedeGravaDados), then its audit lines.
void HotelModel::Committed() {
    // The commit comes first: if it raises, FlushAudit isn't reached and the log says nothing
    // about work that was not stored.
    dm_.RedeGravaDados();
    FlushAudit();
}

// Runs the stage in a transaction and, on success, returns with that transaction still open; the
// caller ends it, mostly through Committed. After a conflict the stage runs again from its start,
// so it must not rely on anything an earlier run wrote to the database.
void HotelModel::Staged(const std::function<void()>& stage) {
    // Inside an operation's transaction a conflict rolls back what the
    // operation did before: staging only this part again would lose it,
    // so the operation that opened the transaction decides.
    const bool joined = dm_.IBD().InTransaction();
    for (int attempt = 1;; ++attempt) {
        try {
            // True on the first pass unless the caller opened the transaction, and on later passes
            // because the rollback below has ended the previous one.
            if (!dm_.IBD().InTransaction()) dm_.IBD().StartTransaction();
            stage();
            return;
        } catch (const std::exception& failure) {
            // The rollback comes before the decision, so both a retry and the caller that gets the
            // exception start without half of the stage's statements.
            Rollback();
            if (joined || !IsConflict(failure) || attempt >= kStageAttempts) {
                // The queued lines describe work that has just been rolled back; left in place,
                // they would be logged by the next operation that commits.
                pendingAudit_.clear();
                throw;
            }
        }
        // The wait grows with the attempts and then stays level: one kStageWaitMs after the first
        // failure, two after the second, five from the fifth on.
        std::this_thread::sleep_for(std::chrono::milliseconds(kStageWaitMs * std::min(attempt, 5)));
    }
}

// ---------------------------------------------------------------- the record an action means

namespace {
// Gives an empty text when the board query is missing, is closed or lacks the field, so the Action
// methods need no checks of their own.
QString BoardText(TDM& dm, const char* field) {
    if (dm.MQryTBRecep == nullptr || !dm.MQryTBRecep->Active()) return QString();
    vrd::data::TField* f = dm.MQryTBRecep->FindField(field);
    return f == nullptr ? QString() : Text(*f);
}
}  // namespace

// The three Action methods choose their source in the same way: the board's current row while the
// main form is active, otherwise the current record of tbEntr_. MainFormActive is a callback that
// may be unset, hence the test before the call. The answer can change as soon as the focus or the
// row does, so callers read it once and keep it.
QString HotelModel::ActionRoom() const {
    if (MainFormActive && MainFormActive()) return BoardText(dm_, "APA_CODAPARTAMENTO");
    return Text(tbEntr_->FieldByName("ENT_CODAPARTAMENTO"));
}

QString HotelModel::ActionStay() const {
    if (MainFormActive && MainFormActive()) return BoardText(dm_, "APA_CODENTRADA");
    return Text(tbEntr_->FieldByName("ENT_CODENTRADA"));
}

QString HotelModel::ActionReservation() const {
    if (MainFormActive && MainFormActive()) return BoardText(dm_, "ENT_CODRESERVA");
    return Text(tbEntr_->FieldByName("ENT_CODRESERVA"));
}

// ---------------------------------------------------------------- check-out

void HotelModel::BindClosings() {
    vrd::TVRDTable& f = *tbFechEntr_;
    AddLookups(f, "ENT_", false);
    f.FieldByName("ENT_DATASAIDA").SetRequired(true);
    f.FieldByName("ENT_HORASAIDA").SetRequired(true);
    f.FieldByName("ENT_CODAPARTAMENTO").SetReadOnly(true);
    // The post runs as one chain: BeforePost opens the transaction and frees the room, the table
    // writes the stay, and AfterPost commits both and then writes the audit line. OnPostError
    // undoes the whole chain, so a room is not left free by a check-out that failed.
    f.BeforePost = [this](vrd::data::TDataSet&) { TBFechEntrBeforePost(); };
    f.AfterPost = [this](vrd::data::TDataSet& ds) {
        AuditLater(Tr(Pt("Gravações foram efetuadas no \"Fechamento de Hospedagem\" no código de entrada: ")) +
                   Text(ds.FieldByName("ENT_CODENTRADA")));
        Committed();
    };
    // The rollback also takes back the room update made in BeforePost.
    f.OnPostError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        Rollback();
        pendingAudit_.clear();
        action = vrd::data::TDataAction::daFail;
    };
    // The audit line is built while the record can still be read. If Staged fails, it clears the
    // line and its exception leaves this handler.
    f.BeforeDelete = [this](vrd::data::TDataSet& ds) {
        AuditLater(Tr(Pt("Exclusão efetuada no \"Fechamento de Hospedagem\" no código de entrada: ")) +
                   Text(ds.FieldByName("ENT_CODENTRADA")));
        // The empty stage only opens the transaction, so that the delete runs inside it and
        // AfterDelete has something to commit.
        Staged([] {});
    };
    f.AfterDelete = [this](vrd::data::TDataSet&) { Committed(); };
    // A failed delete needs the same three steps as a failed post: rollback, no audit lines,
    // daFail.
    f.OnDeleteError = f.OnPostError;
}

// A check-out (the closed-stays list not open) frees the stay's room in the
// closing's transaction, only while the room still names this stay: a
// closed stay saved again later never frees a room another guest took.
void HotelModel::TBFechEntrBeforePost() {
    vrd::TVRDTable& f = *tbFechEntr_;
    // Done before Staged, so that a record stopped here has not opened a transaction yet.
    StopAtEmptyRequired(f, "");
    const QString room = Text(f.FieldByName("ENT_CODAPARTAMENTO"));
    const QString stay = Text(f.FieldByName("ENT_CODENTRADA"));
    // The open list tells the two uses of this table apart: with qryTBFechEntr_ open, a closed
    // stay is being saved again and the room is left alone.
    const bool checkOut = !qryTBFechEntr_->Active();
    // Staged is called even when no room is to be freed, because the post itself needs the open
    // transaction. The condition on APA_CODENTRADA does the guarding: if stay 12 has left room 5
    // and the room now names stay 15, the update for stay 12 matches no row.
    Staged([&] {
        if (checkOut)
            Exec(QStringLiteral("UPDATE APARTAMENTO SET APA_SITUACAO = :l, APA_CODENTRADA = '' WHERE APA_CODAPARTAMENTO "
                                "= :r AND APA_CODENTRADA = :c"),
                 {{QStringLiteral("l"), QString::fromLatin1(kLivre)}, {QStringLiteral("r"), room}, {QStringLiteral("c"), stay}});
    });
}

void HotelModel::SelEntrFech() {
    if (!tbFechEntr_->Active()) tbFechEntr_->Open();
    dm_.FechaAbre(*qryTBFechEntr_);
    // Puts the list on the stay that tbFechEntr_ stands on, so that both show the same record
    // after the list has been opened.
    qryTBFechEntr_->Locate("ENT_CODENTRADA", vrd::rtl::TVariant::String(tbFechEntr_->FieldByName("ENT_CODENTRADA").AsString()),
                           0);
}

namespace {
// Runs one statement on StrucSQL itself: a failure is raised.
void RunStruc(TDM& dm, const QString& sql, const QString& value) {
    // StrucSQL belongs to the data module and is shared, so it is closed and fully set up again
    // for each statement. The SQL must name its one parameter :v.
    vrd::TVRDQuery& s = dm.StrucSQL();
    s.Close();
    s.ParamCheck = true;
    s.SetSQLText(ToEngine(sql));
    BindParam(s.Params().ParamByName("v"), value);
    s.ExecSQL();
}
}  // namespace

void HotelModel::LibApart() {
    // Frees the room whatever stay it names, unlike the check-out, which compares APA_CODENTRADA
    // first. No transaction is opened or committed here.
    RunStruc(dm_,
             QStringLiteral("UPDATE Apartamento SET APA_Situacao = '") + QString::fromLatin1(kLivre) +
                 QStringLiteral("' , APA_CodEntrada = '' WHERE APA_CodApartamento = :v"),
             ActionRoom());
}

void HotelModel::LibRes() {
    // Makes the reservation available again by taking back its used mark; the reservation itself
    // stays. As in LibApart, the transaction is left to the caller.
    RunStruc(dm_, QStringLiteral("UPDATE RESERVAS SET Usada = False WHERE RES_CODRESERVA = :v"), ActionReservation());
}

void HotelModel::CancelEntr() {
    // The key is kept in CodProdAnterior before the cascade starts, so the deletes work on one
    // fixed stay even if the board moves. The result of the cascade can be ignored here, because
    // ExcluirFechRelacSQL reports errors itself.
    CodProdAnterior = ActionStay();
    ExcluirFechRelacSQL(Cascade::Stay, CodProdAnterior);
}

void HotelModel::FichHospSQL() {
    vrd::TVRDQuery& q = *qryHosp_;
    // With the closed list open, the card shows just the selected stay. The two tables are not
    // joined by a column: each is fixed by its own key, which leaves one guest beside one stay.
    if (qryTBFechEntr_->Active()) {
        dm_.ProcessaSQL(q,
                        QStringLiteral("Select * From EntraHospede, Hospede Where HOS_CodHospede = :h And ENT_CODENTRADA = :c"),
                        false,
                        {{QStringLiteral("h"), Text(qryTBFechEntr_->FieldByName("ENT_CODHOSPEDE"))},
                         {QStringLiteral("c"), Text(qryTBFechEntr_->FieldByName("ENT_CODENTRADA"))}});
        return;
    }
    // Otherwise the card covers the guest of tbHosp_ with every stay, latest entry first. The same
    // code is bound twice, as :h for the guest and :g for the stays: a guest with three stays
    // gives three rows, one without stays gives none.
    const QString guest = Text(tbHosp_->FieldByName("HOS_CODHOSPEDE"));
    dm_.ProcessaSQL(q,
                    QStringLiteral("Select * From Hospede, EntraHospede Where HOS_CodHospede = :h And ENT_CODHOSPEDE = :g "
                                   "Order By ENT_DATAENTRADA DESC"),
                    false, {{QStringLiteral("h"), guest}, {QStringLiteral("g"), guest}});
}

// ---------------------------------------------------------------- cascades

namespace {
// The delete of the companions (0), additions and discounts (1) or
// payments (2) that belong to nothing.
QString Unlinked(int which) {
    // The caller must pass 0, 1 or 2, as the number is used directly as an index. A row that still
    // has a stay or a reservation is not matched, so the links have to be set to Null before this
    // delete can take effect.
    static const char* const kTables[] = {"ACOMPANHANTES WHERE ACO_CODENTRADA IS NULL AND ACO_CODRESERVA IS NULL",
                                          "ACREDESC WHERE CODENTRADA IS NULL AND CODRESERVA IS NULL",
                                          "PAGPEND WHERE CODENTRADA IS NULL AND CODRESERVA IS NULL"};
    return QStringLiteral("DELETE FROM ") + QString::fromLatin1(kTables[which]);
}
}  // namespace

// Inside the delete's transaction: the stay's charges, companions, items
// and payments, its room freed and its reservation given back.
void HotelModel::TBEntrBeforeDelete() {
    // The stay, room and reservation are read before Staged, so a repeated attempt uses the same
    // keys.
    const QVariant k = Text(tbEntr_->FieldByName("ENT_CODENTRADA"));
    const QString room = ActionRoom();
    const QString reservation = ActionReservation();
    Staged([&] {
        const std::vector<std::pair<QString, QVariant>> p = {{QStringLiteral("k"), k}};
        // A charge shared with a reservation only loses its stay; a charge of this stay alone is
        // deleted by the next statement. In COBRANCAS a missing link is an empty text, while the
        // three tables that follow use Null, so the two kinds of test are not interchangeable.
        Exec(QStringLiteral("Update COBRANCAS SET BOL_CODENTRADA = '' WHERE BOL_CODENTRADA = :k AND BOL_CODRESERVA <> ''"), p);
        Exec(QStringLiteral("Delete From COBRANCAS WHERE BOL_CODENTRADA = :k AND BOL_CODRESERVA = ''"), p);
        // A companion who also belongs to a reservation survives: only the stay link is cut, and
        // Unlinked(0) removes those with no link left.
        Exec(QStringLiteral("UPDATE ACOMPANHANTES SET ACO_CODENTRADA = Null Where ACO_CODENTRADA = :k"), p);
        Exec(Unlinked(0), {});
        // Both links are cut here, so Unlinked(1) removes all additions and discounts of the stay,
        // even those that also name a reservation; the payments below go the same way. CascadeStay
        // cuts only the stay link and keeps such rows.
        Exec(QStringLiteral("UPDATE ACREDESC SET CODENTRADA = Null, CODRESERVA = NULL Where CODENTRADA = :k"), p);
        Exec(Unlinked(1), {});
        Exec(QStringLiteral("UPDATE PAGPEND SET CODENTRADA = Null, CODRESERVA = NULL Where CODENTRADA = :k"), p);
        Exec(Unlinked(2), {});
        Exec(QStringLiteral("UPDATE Apartamento SET APA_Situacao = :l, APA_CodEntrada = '' WHERE APA_CodApartamento = :r"),
             {{QStringLiteral("l"), QString::fromLatin1(kLivre)}, {QStringLiteral("r"), room}});
        Exec(QStringLiteral("UPDATE RESERVAS SET Usada = False WHERE RES_CODRESERVA = :c"),
             {{QStringLiteral("c"), reservation}});
    });
    // Queued after Staged has succeeded, so there is one line however many attempts were needed.
    // It waits in pendingAudit_ until the commit of the delete.
    AuditLater(Tr(Pt("Exclusão efetuada no cadastro de \"Entradas\" no código de registro: ")) + k.toString());
}

// The mirror of TBEntrBeforeDelete, seen from the reservation. Only the reservation link is cut in
// each table, so charges, companions, additions and payments that also belong to a stay remain
// with that stay.
void HotelModel::TBResBeforeDelete() {
    const QVariant k = Text(tbRes_->FieldByName("RES_CODRESERVA"));
    Staged([&] {
        const std::vector<std::pair<QString, QVariant>> p = {{QStringLiteral("k"), k}};
        Exec(QStringLiteral("Update COBRANCAS SET BOL_CODRESERVA = '' WHERE BOL_CODRESERVA = :k AND BOL_CODENTRADA <> ''"), p);
        Exec(QStringLiteral("Delete From COBRANCAS WHERE BOL_CODRESERVA = :k AND BOL_CODENTRADA = ''"), p);
        Exec(QStringLiteral("UPDATE ACOMPANHANTES SET ACO_CODRESERVA = Null Where ACO_CODRESERVA = :k"), p);
        Exec(Unlinked(0), {});
        Exec(QStringLiteral("UPDATE ACREDESC SET CODRESERVA = Null Where CODRESERVA = :k"), p);
        Exec(Unlinked(1), {});
        Exec(QStringLiteral("UPDATE PAGPEND SET CODRESERVA = Null Where CODRESERVA = :k"), p);
        Exec(Unlinked(2), {});
    });
    AuditLater(Tr(Pt("Exclusão efetuada no ítem \"Reservas\" no menu \"Movimentação\" no código de registro: ")) +
               k.toString());
}

// The stays whose column holds the key (closed ones only unless openStays),
// each with its lines, charges and links, then the stays themselves.
void HotelModel::CascadeStay(const QString& column, const QString& key, bool openStays, const QString& condition) {
    // The same filter serves the select here and the final delete, so the stays that lose their
    // lines are the ones that are deleted. The column and the condition go into the SQL as plain
    // text and must be fixed strings, as in StageCascade; only the key is bound.
    const QString closedOnly = (openStays ? QString() : QStringLiteral(" And ENT_HORASAIDA IS NOT NULL")) + condition;
    struct Stay {
        QString code, guest, room, reservation, inDate, inTime, outDate, outTime;
    };
    std::vector<Stay> stays;
    vrd::TVRDQuery& q = dm_.Qry0();
    q.Close();
    q.ParamCheck = true;
    // The columns are read by position further down, so their order must match the members of
    // Stay.
    q.SetSQLText(ToEngine(QStringLiteral("Select ENT_CODENTRADA, ENT_CODHOSPEDE, ENT_CODAPARTAMENTO, ENT_CODRESERVA, "
                                         "ENT_DATAENTRADA, ENT_HORAENTRADA, ENT_DATASAIDA, ENT_HORASAIDA From ENTRAHOSPEDE "
                                         "WHERE ") +
                          column + QStringLiteral(" = :v") + closedOnly));
    BindParam(q.Params().ParamByName("v"), key);
    q.Open();
    const QString format = services_.Formats().DateFormat;
    // An open stay has no departure, so its date and time become empty texts in the audit line
    // instead of a converted null.
    auto date = [&](const TField& f) { return f.IsNull() ? QString() : DateOf(GetDay(f)).toString(format); };
    auto time = [&](const TField& f) {
        return f.IsNull() ? QString() : QTime::fromMSecsSinceStartOfDay(GetMs(f)).toString(QStringLiteral("HH:mm:ss"));
    };
    // All rows are copied and the query is closed before anything is deleted, so the loop below
    // doesn't depend on the shared Qry0 staying open.
    for (q.First(); !q.Eof(); q.Next())
        stays.push_back({Text(q.Fields(0)), Text(q.Fields(1)), Text(q.Fields(2)), Text(q.Fields(3)), date(q.Fields(4)),
                         time(q.Fields(5)), date(q.Fields(6)), time(q.Fields(7))});
    q.Close();
    for (const Stay& s : stays) {
        const std::vector<std::pair<QString, QVariant>> p = {{QStringLiteral("s"), s.code}};
        // Consumption and calls have no second owner, so they are deleted outright. Charges,
        // companions, additions and payments may also belong to a reservation and are only
        // detached where they do.
        Exec(QStringLiteral("Delete From BAR WHERE BAR_CODENTRADA = :s"), p);
        Exec(QStringLiteral("Delete From LIGACAO WHERE LIG_CODENTRADA = :s"), p);
        Exec(QStringLiteral("Update COBRANCAS SET BOL_CODENTRADA = '' WHERE BOL_CODENTRADA = :s AND BOL_CODRESERVA <> ''"), p);
        Exec(QStringLiteral("Delete From COBRANCAS WHERE BOL_CODENTRADA = :s AND BOL_CODRESERVA = ''"), p);
        // The rows detached here and in the next two statements are removed by the sweep at the
        // end of StageCascade, once for all stays.
        Exec(QStringLiteral("UPDATE ACOMPANHANTES SET ACO_CODENTRADA = Null Where ACO_CODENTRADA = :s"), p);
        Exec(QStringLiteral("UPDATE ACREDESC SET CODENTRADA = Null Where CODENTRADA = :s"), p);
        Exec(QStringLiteral("UPDATE PAGPEND SET CODENTRADA = Null Where CODENTRADA = :s"), p);
        Exec(QStringLiteral("UPDATE RESERVAS SET Usada = False WHERE RES_CODRESERVA = :r"),
             {{QStringLiteral("r"), s.reservation}});
        // Tested here although AuditLaterRaw tests it too: the text is put together before that
        // call and already uses audit_ for the user's name and login.
        if (audit_ != nullptr && audit_->LoggedIn())
            AuditLaterRaw(Tr(Pt("Foram excluídos todos os dados relacionados à hospedagem referente ao código de registro: ")) +
                          s.code + Tr(Pt(", pertencente ao hóspede com código de registro: ")) + s.guest +
                          Tr(Pt(", que hospedou-se no quarto/apartamento com código de registro: ")) + s.room +
                          Tr(Pt(" no dia ")) + s.inDate + Tr(Pt(" as ")) + s.inTime + Tr(Pt(" e saiu em ")) + s.outDate +
                          Tr(Pt(" as ")) + s.outTime + Tr(Pt(". Quem realizou a operação foi o usuário: ")) +
                          audit_->UserName() + Tr(Pt(" nome: ")) + audit_->UserLogin());
    }
    // The stays go last and in one statement, after their lines are gone.
    Exec(QStringLiteral("Delete From ENTRAHOSPEDE WHERE ") + column + QStringLiteral(" = :v") + closedOnly,
         {{QStringLiteral("v"), key}});
}

namespace {
// An orphan stay that turned out closed or named by a room at its delete.
struct StayKept : std::exception {
    const char* what() const noexcept override { return "stay kept"; }
};
}  // namespace

// Gives true only when the whole cascade has been staged and committed. StayKept has to be caught
// before std::exception, its base class; in the other order a kept stay would be shown to the user
// as an error.
bool HotelModel::ExcluirFechRelacSQL(Cascade what, const QString& key) {
    try {
        Staged([&] { StageCascade(what, key); });
        Committed();
        return true;
    } catch (const StayKept&) {
        Abandon();
        return false;
    } catch (const std::exception& e) {
        // Also covers a failure in Committed, which comes after Staged has returned and so is
        // outside its own rollback.
        Abandon();
        services_.ApplicationEventsException(e);
        return false;
    }
}

void HotelModel::Abandon() {
    Rollback();
    pendingAudit_.clear();
}

void HotelModel::StageCascade(Cascade what, const QString& key) {
    const std::vector<std::pair<QString, QVariant>> v = {{QStringLiteral("v"), key}};
    switch (what) {
        case Cascade::Stay:
        case Cascade::ClosedStay:
            // Both cases delete by the stay's own code; the last argument lets Cascade::Stay take
            // an open stay too, while Cascade::ClosedStay leaves it.
            CascadeStay(QStringLiteral("ENT_CODENTRADA"), key, what == Cascade::Stay);
            break;
        case Cascade::OrphanStay: {
            // The lines go only with the stay: a stay closed or
            // named by a room meanwhile stays whole (rolled back).
            const QString orphan = QStringLiteral(
                " And ENT_HORASAIDA IS NULL And ENT_CODENTRADA Not In (Select APA_CODENTRADA From APARTAMENTO "
                "Where APA_CODENTRADA IS NOT NULL)");
            CascadeStay(QStringLiteral("ENT_CODENTRADA"), key, true, orphan);
            vrd::TVRDQuery& q = *work_;
            q.Close();
            q.ParamCheck = true;
            q.SetSQLText("Select COUNT(*) From ENTRAHOSPEDE WHERE ENT_CODENTRADA = :v");
            BindParam(q.Params().ParamByName("v"), key);
            q.Open();
            // A row still present means that the filter no longer fitted when the stay was to be
            // deleted. Its lines may be gone by then, and the exception brings them back through
            // the rollback. A stay that no longer exists counts 0 and passes as done.
            const bool kept = q.Fields(0).AsInteger() != 0;
            q.Close();
            if (kept) throw StayKept();
            break;
        }
        case Cascade::GuestStays:
            // Only closed stays of the guest are deleted. The reservations go whatever their
            // state, and the guest's companion rows then lose their reservation link, so that the
            // final sweep takes those without a stay.
            CascadeStay(QStringLiteral("ENT_CODHOSPEDE"), key, false);
            Exec(QStringLiteral("Delete From RESERVAS WHERE RES_CODHOSPEDE = :v"), v);
            Exec(QStringLiteral("UPDATE ACOMPANHANTES SET ACO_CODRESERVA = Null Where ACO_CODHOSPEDE = :v"), v);
            AuditLater(Tr(Pt("Foram excluídos todos os registros de reservas relacionados ao hóspede com código de "
                             "registro: ")) +
                       key);
            break;
        case Cascade::RoomStays:
            CascadeStay(QStringLiteral("ENT_CODAPARTAMENTO"), key, false);
            // Must run before the reservations are deleted, since the subquery finds the
            // companions through them.
            Exec(QStringLiteral("DELETE FROM ACOMPANHANTES WHERE ACO_CODRESERVA IN (Select RES_CODRESERVA From "
                                "RESERVAS WHERE RES_CODAPARTAMENTO = :v)"),
                 v);
            Exec(QStringLiteral("Delete From RESERVAS WHERE RES_CODAPARTAMENTO = :v"), v);
            AuditLater(Tr(Pt("Foram excluídos todos os registros de reservas relacionados ao quarto/apartamento com "
                             "código de registro: ")) +
                       key);
            break;
        case Cascade::CategoryRooms:
            Exec(QStringLiteral("Delete From APARTAMENTO WHERE APA_CODCATEGORIA = :v"), v);
            Exec(QStringLiteral("Delete From PACOTES WHERE PCT_CODCATEGORIA = :v"), v);
            AuditLater(Tr(Pt("Foram excluídos todos os registros de quartos/apartamentos relacionados à categoria "
                             "com código de registro: ")) +
                       key);
            break;
        case Cascade::ProductConsumption:
            Exec(QStringLiteral("Delete From BAR WHERE BAR_CODPRODUTO = :v"), v);
            AuditLater(Tr(Pt("Foram excluídos todos os registros de consumo relacionados ao produto com código de "
                             "registro: ")) +
                       key);
            break;
        case Cascade::ProductStock:
            Exec(QStringLiteral("Delete From ESTQPROD WHERE PRODUTO = :v"), v);
            AuditLater(Tr(Pt("Foram excluídos todos os registros de movimento do estoque relacionados ao produto "
                             "com código de registro: ")) +
                       key);
            break;
        // The one case without an audit line.
        case Cascade::ProductMoves:
            Exec(QStringLiteral("Delete From MVTOPROD WHERE PRODUTO = :v"), v);
            break;
    }
    // These five cases have cut links, so the rows left with neither stay nor reservation are
    // removed now. The sweep isn't limited to the key: it takes whatever unlinked rows the three
    // tables hold.
    if (what == Cascade::Stay || what == Cascade::OrphanStay || what == Cascade::ClosedStay ||
        what == Cascade::GuestStays || what == Cascade::RoomStays) {
        for (int which = 0; which < 3; ++which) Exec(Unlinked(which), {});
    }
}

// ---------------------------------------------------------------- period record

namespace {
PeriodValues ReadPeriod(vrd::TVRDTable& t) {
    // The values are given by position, so the order here must stay that of PeriodValues: start
    // day, start time, end day, end time.
    return {GetDay(t.FieldByName("DataInicial")), GetMs(t.FieldByName("HoraInicial")), GetDay(t.FieldByName("DataFinal")),
            GetMs(t.FieldByName("HoraFinal"))};
}
void WritePeriod(vrd::TVRDTable& t, const PeriodValues& v) {
    SetDay(t.FieldByName("DataInicial"), v.StartDay);
    SetMs(t.FieldByName("HoraInicial"), v.StartMs);
    SetDay(t.FieldByName("DataFinal"), v.EndDay);
    SetMs(t.FieldByName("HoraFinal"), v.EndMs);
}
}  // namespace

void HotelModel::BindPeriod() {
    mDateTime_ = vrd::data::MakeComponent<vrd::TVRDTable>(this);
    mDateTime_->SetName("MDateTime");
    mDateTime_->SetSessionName(dm_.IBD().SessionName());
    mDateTime_->SetInMemory(true);
    // One table per desk of the process (the in-memory database is the
    // process's).
    QString session = QString::fromStdString(dm_.IBD().SessionName());
    // The session name becomes part of a table name that OpenMDateTime puts unquoted into its SQL,
    // so other characters are replaced: "Desk 1#2" gives MDATETIME_Desk_1_2.
    for (QChar& c : session)
        if (!c.isLetterOrNumber()) c = QLatin1Char('_');
    mDateTime_->SetTableName(ToEngine(QStringLiteral("MDATETIME_") + session));
    dsMDateTime_ = vrd::data::MakeComponent<vrd::data::TDataSource>(this);
    dsMDateTime_->SetName("DSMDateTime");
    dsMDateTime_->SetDataSet(mDateTime_);
    vrd::TVRDTable& t = *mDateTime_;
    struct Def {
        const char* name;
        vrd::rtl::TFieldType type;
        Phrase label;
    };
    // Names and types must agree with the columns of the CREATE TABLE in OpenMDateTime.
    const Def defs[] = {{"DataInicial", vrd::rtl::ftDate, Pt("Data Inicial")},
                        {"HoraInicial", vrd::rtl::ftTime, Pt("Hora Inicial")},
                        {"DataFinal", vrd::rtl::ftDate, Pt("Data Final")},
                        {"HoraFinal", vrd::rtl::ftTime, Pt("Hora Final")}};
    for (const Def& d : defs) {
        TField& f = t.AddField(d.name, d.type, 0);
        f.SetRequired(true);
        f.SetDisplayLabel(ToEngine(Tr(d.label)));
    }
    // MDateTimeAfterOpen: the default period, in edit.
    t.AfterOpen = [](vrd::data::TDataSet& ds) {
        auto& table = static_cast<vrd::TVRDTable&>(ds);
        // The clock is read once, so that day and time belong to the same moment; two reads around
        // midnight could pair the old day with the new time.
        const double now = vrd::rtl::Now();
        table.Edit();
        WritePeriod(table, PeriodAtOpen(DayOf(now), MsOfDay(now)));
    };
    // DSMDateTimeUpdateData: an end before the start shows the start and
    // stops the write without a word.
    dsMDateTime_->OnUpdateData = [this](vrd::data::TDataSource&) {
        // The corrected period is written to the record before the abort, so the user sees it and
        // can post again. PostMDateTime turns an EAbort into false.
        PeriodValues v = ReadPeriod(*mDateTime_);
        if (!PeriodEndMovedToStart(v)) return;
        WritePeriod(*mDateTime_, v);
        throw vrd::rtl::EAbort("");
    };
    // MDateTimeBeforePost.
    t.BeforePost = [](vrd::data::TDataSet& ds) {
        auto& table = static_cast<vrd::TVRDTable&>(ds);
        const double now = vrd::rtl::Now();
        WritePeriod(table, PeriodBeforePost(ReadPeriod(table), DayOf(now), MsOfDay(now)));
    };
}

void HotelModel::OpenMDateTime() {
    vrd::TVRDTable& t = *mDateTime_;
    // The order matters: the table is closed, created if this session has none yet, emptied, and
    // then opened. Emptying drops the period of the previous use, and the open fires AfterOpen,
    // which fills in the default one.
    t.Close();
    if (!t.Exists()) {
        const std::string name = t.TableName();
        dm_.ProcessaSQL(dm_.StrucSQL(),
                        QStringLiteral("CREATE TABLE MEMORY ") + FromEngine(name) +
                            QStringLiteral(" (DataInicial DATE, HoraInicial TIME, DataFinal DATE, HoraFinal TIME)"),
                        true);
    }
    t.EmptyTable();
    t.Open();
}

void HotelModel::CloseMDateTime() { mDateTime_->Close(); }

// Only the silent abort becomes false, meaning that the period was not accepted; other exceptions
// go on to the caller.
bool HotelModel::PostMDateTime() {
    try {
        mDateTime_->Post();
        return true;
    } catch (const vrd::rtl::EAbort&) {
        return false;
    }
}

}  // namespace quarvel::model
