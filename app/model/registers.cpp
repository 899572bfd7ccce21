// The registers' set-up, the saves that give a code, and the guests and
// clients of the hotel model.

#include "app/model/registers.h"

#include <QVariant>
#include <chrono>
#include <thread>

#include "app/admin/data_module.h"
#include "app/model/billing.h"
#include "app/model/guest_client_copy.h"
#include "app/model/hotel_model.h"
#include "app/model/model_fields.h"
#include "app/services/dialogs.h"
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

// Ties the rules for saving and deleting people to the events of their datasets, so that posting
// or deleting a row runs them. BeforePost handlers check and default the record, then stage a
// transaction through BeginCodedSave; the dataset writes its row into that transaction, and
// AfterPost commits it or OnPostError rolls it back and may stage again. Deletes ask their
// questions in BeforeDelete, stage the dependent statements and end in the handlers of
// BindDeleteEnd. The copy flags, notCopied_ and the model's pending audit lines carry state from
// one event to the next, so the order of the handlers matters.
Registers::Registers(HotelModel& model) : model_(model) {
    tbCli_ = model_.MakeTable("TBCli", "ACADCLIE");
    tbCateg_ = model_.MakeTable("TBCateg", "CATEGORIA");
    cadEmp_ = model_.MakeTable("CadEmp", "EMPRESA");
    config_ = model_.MakeTable("Config", "CONF");
    qryCateg_ = vrd::data::MakeComponent<vrd::TVRDQuery>(&model_);
    qryCateg_->SetName("QryCateg");
    qryCateg_->SetSessionName(model_.dm_.IBD().SessionName());
    qryCateg_->SetDatabaseName(kDatabaseName);
    qryCateg_->SetSQLText("Select * From CATEGORIA Order By CAT_CATEGORIA");
    dsTBApart_ = vrd::data::MakeComponent<vrd::data::TDataSource>(&model_);
    dsTBApart_->SetName("DsTBApart");
    dsTBApart_->SetDataSet(&model_.TBApart());
    BindGuests();
    BindClients();
    BindRooms();
    BindCategories();
    BindCompany();
    billing_ = std::make_unique<Billing>(model_);
}

// Defined here, where billing.h is included, because the header only forward-declares Billing and
// unique_ptr needs the complete type to delete it.
Registers::~Registers() = default;

// ---------------------------------------------------------------- saves that give a code

namespace {
// The write found the code taken: its key refused.
bool KeyTaken(const std::exception& e) {
    // The error is recognised by its message text, and either fragment is enough. Callers combine
    // the result with save.Given, so a typed code that collides is not replaced.
    const std::string text = e.what();
    return ContainsNoCase(text, "C_Unique") || ContainsNoCase(text, "C_PK$");
}
}  // namespace

// The handler keeps a reference to the CodedSave, so that object must stay at one address for as
// long as the table can post. Holding it through a unique_ptr member gives it that fixed address.
void Registers::BindCodedSave(CodedSave& save) {
    save.Table->OnPostError = [this, &save](vrd::data::TDataSet&, const vrd::data::EDatabaseError& err,
                                            vrd::data::TDataAction& action) {
        // The rollback also takes back the statements staged beside the row, so the audit lines
        // waiting for this save have to go with them.
        model_.Rollback();
        model_.pendingAudit_.clear();
        // Retries counts rewrites of the row after a refusal, apart from the attempts inside
        // StageCodedSave, which start at 1 on each call. With a limit of 3, the row could be
        // written four times: the first post and three retries.
        if (((save.Given && KeyTaken(err)) || IsConflict(err)) && save.Retries < kStageAttempts) {
            ++save.Retries;
            StageCodedSave(save);  // raises (rolled back) when it cannot
            // By now a new transaction is open and the field holds a newly drawn code if the model
            // gives it, so the repeated write uses both.
            action = vrd::data::TDataAction::daRetry;
            return;
        }
        // A code drawn here was not saved. Emptying the field makes BeginCodedSave draw again at
        // the next save; left in place, it would pass for a typed one. Given must be tested before
        // it is reset.
        if (save.Given) save.Table->FieldByName(save.CodeField).Clear();
        save.Given = false;
        action = vrd::data::TDataAction::daFail;
    };
}

// Whether the model gives the code is decided once, before staging. A retry finds the field
// already filled, so testing for emptiness again would mistake a drawn code for a typed one. Call
// this last in BeforePost, after the checks that can stop the save, so that a refused record opens
// no transaction.
void Registers::BeginCodedSave(CodedSave& save) {
    save.Retries = 0;
    save.Given = Text(save.Table->FieldByName(save.CodeField)).isEmpty();
    StageCodedSave(save);
}

// Opens the save's transaction: the next code when the record has none,
// then the statements beside the row. A conflict with another desk's save,
// or a code taken meanwhile, rolls back and stages again after a short
// wait; anything else rolls back, clears a code given here and passes on.
void Registers::StageCodedSave(CodedSave& save) {
    TField& code = save.Table->FieldByName(save.CodeField);
    // The loop has no bound of its own: it ends by the return after a successful stage or by the
    // rethrow once another attempt is ruled out.
    for (int attempt = 1;; ++attempt) {
        try {
            if (!model_.dm_.IBD().InTransaction()) model_.dm_.IBD().StartTransaction();
            // Next is asked again on each pass, inside the transaction, so a retry sees codes
            // saved meanwhile. The code is set before Stage runs because Stage uses this same
            // record as the source of the copy.
            if (save.Given) code.SetAsString(ToEngine(save.Next()));
            if (save.Stage) save.Stage();
            return;
        } catch (const std::exception& failure) {
            model_.Rollback();
            // An EAbort is a deliberate stop and is not tried again. A typed code gets another
            // attempt only on a conflict, while a drawn one also gets it when its key is taken.
            const bool again = dynamic_cast<const vrd::rtl::EAbort*>(&failure) == nullptr &&
                               ((save.Given && KeyTaken(failure)) || IsConflict(failure)) && attempt < kStageAttempts;
            if (!again) {
                if (save.Given) code.Clear();
                save.Given = false;
                model_.pendingAudit_.clear();
                // Rethrows the original exception with its own type, so an EAbort is still an
                // EAbort for the caller.
                throw;
            }
        }
        // The wait grows with the attempts and levels off: one, two, three times kStageWaitMs,
        // then five times from the fifth attempt on. It comes after the rollback, so no
        // transaction is held open while this thread sleeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(kStageWaitMs * std::min(attempt, 5)));
    }
}

// The save's transaction committed without a notice to the other desks,
// then its audit lines.
void Registers::CommitWithoutNotice() {
    // With no connection or no open transaction the commit is skipped, but the audit lines are
    // still flushed. If the commit throws, the flush is not reached and no line is written for an
    // unsaved row.
    vrd::TVRDDatabase& db = model_.dm_.IBD();
    if (db.Connected() && db.InTransaction()) db.Commit(true);
    model_.FlushAudit();
}

// A delete's transaction: committed and told after the row went, rolled
// back when it did not.
void Registers::BindDeleteEnd(vrd::TVRDTable& table) {
    table.AfterDelete = [this](vrd::data::TDataSet&) { model_.Committed(); };
    table.OnDeleteError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        model_.Rollback();
        model_.pendingAudit_.clear();
        // Unlike a save, a failed delete is not retried: the cascade and the copy's delete went
        // with the rollback, and repeating the row's delete alone would leave them out.
        action = vrd::data::TDataAction::daFail;
    };
}

void Registers::Confirm(const QString& question) {
    // In the guest and client deletes this leaves BeforeDelete before model_.Staged is reached, so
    // a refusal has no statements to undo.
    if (model_.services_.Dlg().ShowMessageDlg(question, kMsgConfirme, kButtonsYesNo) != kAnswerYes)
        throw vrd::rtl::EAbort("");
}

// The text ends on the bare number of reservations; the caller must append the words that say what
// it counts.
QString Registers::ClosedAndReserved(int closed, int reservations) {
    return model_.Tr(Pt("Atualmente existe(m) ")) + QString::number(closed) +
           model_.Tr(Pt(" registro(s) de fechamento(s) de hospedagem(ns) e ")) + QString::number(reservations);
}

int64_t Registers::RunCopy(const QString& sql, const std::vector<SqlParam>& params) {
    std::vector<std::pair<QString, QVariant>> values;
    for (const SqlParam& p : params) values.emplace_back(p.Name, p.Value);
    model_.Exec(sql, values);
    // The count is read from work_, so it is right only while Exec runs its statements there and
    // nothing else uses work_ in between.
    return model_.work_->RowsAffected();
}

void Registers::CopyOf(CopyTo to, const vrd::data::TDataSet& source) {
    // A save can be staged several times, and each pass builds the list anew. Without this, a
    // retry would name the same field twice.
    notCopied_.clear();
    for (const TField* field : CopyPerson(to, source, [this](const QString& sql, const std::vector<SqlParam>& params) {
             return RunCopy(sql, params);
         }))
        notCopied_ << FromEngine(field->DisplayLabel());
}

void Registers::SayWhatWasNotCopied() {
    // Called after the commit, so the message does not keep a transaction open while it waits for
    // the user.
    if (notCopied_.isEmpty()) return;
    const QString fields = notCopied_.join(QStringLiteral(", "));
    notCopied_.clear();
    static constexpr Phrase kNotCopied =
        Pt("Estes dados não cabem no outro cadastro desta pessoa e lá ficaram como estavam: ");
    model_.Info(model_.Tr(kNotCopied) + fields);
}

int Registers::Count(const QString& sql, const QString& key) {
    vrd::TVRDQuery& q = model_.dm_.Qry1();
    model_.dm_.ProcessaSQL(q, sql, false, {{QStringLiteral("c"), key}});
    // No open result, no row and a null value all count as 0. The key is bound as :c, so a
    // statement passed to this method must use that parameter name.
    const int n = q.Active() && !q.Eof() && !q.Fields(0).IsNull() ? q.Fields(0).AsInteger() : 0;
    q.Close();
    return n;
}

// ---------------------------------------------------------------- guests and clients

QString Registers::NextPersonCode() {
    const QString guest = model_.dm_.Maximo(QStringLiteral("HOS_CODHOSPEDE"), QStringLiteral("HOSPEDE"));
    const QString client = model_.dm_.Maximo(QStringLiteral("CODIGO"), QStringLiteral("ACADCLIE"));
    // The codes are compared as numbers, because as text "99" would rank above "100". The chosen
    // text is returned unchanged; on a tie it is the guest's, and text that is not a number
    // compares as 0.
    return guest.toLongLong() >= client.toLongLong() ? guest : client;
}

bool Registers::ConfirmaHospedeDuplicado(const QString& name) {
    const QString text = model_.Tr(Pt("Já existe um hóspede cadastrado no sistema com o nome ")) + Quoted(name) +
                         model_.Tr(Pt(", você deseja criar um novo cadastro com este mesmo nome?"));
    return model_.services_.Dlg().ShowMessageDlg(text, kMsgConfirme, kButtonsYesNo) == kAnswerYes;
}

bool Registers::NameTaken(const QString& sql, const QString& name) {
    vrd::TVRDQuery& q = model_.dm_.Qry0();
    model_.dm_.ProcessaSQL(q, sql, false, {{QStringLiteral("n"), name}});
    // One row is enough, whatever it holds. The name is bound as :n, and ignoring case is left to
    // the UPPER calls in the caller's statement.
    const bool found = q.Active() && !q.Eof();
    q.Close();
    return found;
}

namespace {
void Today(TField& f) {
    // Replaces a zero or negative date as well as a null one; a date already entered stays.
    if (f.IsNull() || f.AsDateTime() <= 0) f.SetAsDateTime(DayOf(vrd::rtl::Now()));
}
}  // namespace

void Registers::BindGuests() {
    vrd::TVRDTable& h = model_.TBHosp();
    MakeFields(h);
    h.OnNewRecord = [](vrd::data::TDataSet& ds) {
        ds.FieldByName("HOS_DATACADASTRO").SetAsDateTime(DayOf(vrd::rtl::Now()));
        // The new record follows the list being shown, by exact comparison of the filter text: a
        // filter with an added condition or different spacing gives False.
        ds.FieldByName("HOS_PESJUR").SetAsBoolean(ds.Filter() == "HOS_PESJUR = True");
    };
    guestSave_ = std::make_unique<CodedSave>();
    guestSave_->Table = &h;
    guestSave_->CodeField = "HOS_CODHOSPEDE";
    guestSave_->Next = [this] { return NextPersonCode(); };
    // The flag is read when the stage runs, not when it is bound, so GuestBeforePost has to set it
    // before BeginCodedSave.
    guestSave_->Stage = [this, &h] {
        if (guestCopied_) CopyOf(CopyTo::Client, h);
    };
    BindCodedSave(*guestSave_);
    h.BeforePost = [this](vrd::data::TDataSet&) { GuestBeforePost(); };
    h.AfterPost = [this](vrd::data::TDataSet& ds) {
        // The line is queued before the commit because the flush that writes it comes right after,
        // as in CommitWithoutNotice.
        model_.AuditLater(model_.Tr(Pt("Gravações foram efetuadas no cadastro de \"Hóspedes\" no código de registro: ")) +
                          Text(ds.FieldByName("HOS_CODHOSPEDE")));
        if (guestCopied_)
            model_.Committed();
        else
            CommitWithoutNotice();
        SayWhatWasNotCopied();
    };
    h.BeforeDelete = [this](vrd::data::TDataSet&) { GuestBeforeDelete(); };
    BindDeleteEnd(h);
}

void Registers::GuestBeforePost() {
    vrd::TVRDTable& h = model_.TBHosp();
    TField& name = h.FieldByName("HOS_HOSPEDE");
    // Only a new record is checked, since an edited one would find its own row. Answering No
    // empties the name and leaves the required-field check below to deal with it.
    if (h.State() == vrd::data::dsInsert && !Text(name).isEmpty() &&
        NameTaken(QStringLiteral("Select Distinct(HOS_HOSPEDE) From HOSPEDE Where UPPER(HOS_HOSPEDE) = UPPER(:n)"),
                  Text(name)) &&
        !ConfirmaHospedeDuplicado(Text(name)))
        name.Clear();
    Today(h.FieldByName("HOS_DATACADASTRO"));
    if (h.FieldByName("HOS_SALARIO").IsNull()) h.FieldByName("HOS_SALARIO").SetAsFloat(0);
    // The code field is named because it may rightly be empty at this point: StageCodedSave fills
    // it later.
    StopAtEmptyRequired(h, "HOS_CODHOSPEDE");
    // Settled once per save, so that the stage, its retries and AfterPost agree on whether there
    // is a copy and which commit to use.
    guestCopied_ = !tbCli_->Active();
    // CopyOf clears the list only when a copy is made. A save without one would otherwise report
    // the fields left over from an earlier save.
    notCopied_.clear();
    BeginCodedSave(*guestSave_);
}

void Registers::BindClients() {
    vrd::TVRDTable& c = *tbCli_;
    MakeFields(c);
    // ClientBeforePost empties NOME when the user declines a duplicate name, and it is this flag
    // that makes the empty field stop the save.
    c.FieldByName("NOME").SetRequired(true);
    c.OnNewRecord = [](vrd::data::TDataSet& ds) {
        ds.FieldByName("DATA_FICHA").SetAsDateTime(DayOf(vrd::rtl::Now()));
        ds.FieldByName("PESJUR").SetAsBoolean(ds.Filter() == "PESJUR = True");
    };
    clientSave_ = std::make_unique<CodedSave>();
    clientSave_->Table = &c;
    clientSave_->CodeField = "CODIGO";
    clientSave_->Next = [this] { return NextPersonCode(); };
    clientSave_->Stage = [this, &c] {
        if (clientCopied_) CopyOf(CopyTo::Guest, c);
    };
    BindCodedSave(*clientSave_);
    c.BeforePost = [this](vrd::data::TDataSet&) { ClientBeforePost(); };
    // A client save writes no audit line.
    c.AfterPost = [this](vrd::data::TDataSet&) {
        if (clientCopied_)
            model_.Committed();
        else
            CommitWithoutNotice();
        SayWhatWasNotCopied();
    };
    c.BeforeDelete = [this](vrd::data::TDataSet&) { ClientBeforeDelete(); };
    BindDeleteEnd(c);
}

void Registers::ClientBeforePost() {
    vrd::TVRDTable& c = *tbCli_;
    TField& name = c.FieldByName("NOME");
    if (c.State() == vrd::data::dsInsert && !Text(name).isEmpty() &&
        NameTaken(QStringLiteral("Select Distinct(NOME) From ACADCLIE Where UPPER(NOME) = UPPER(:n)"), Text(name)) &&
        !ConfirmaHospedeDuplicado(Text(name)))
        name.Clear();
    Today(c.FieldByName("DATA_FICHA"));
    if (Text(c.FieldByName("ICM_IPI")).isEmpty()) c.FieldByName("ICM_IPI").SetAsString("N");
    StopAtEmptyRequired(c, "CODIGO");
    notCopied_.clear();
    // Mirrors the guest's rule: an open guest dataset means no copy and a commit without notice.
    // It must be set before BeginCodedSave, whose stage reads it.
    clientCopied_ = !model_.TBHosp().Active();
    BeginCodedSave(*clientSave_);
}

std::optional<QString> Registers::OccupiedRoom(const QString& guest) {
    vrd::TVRDQuery& q = model_.dm_.Qry0();
    model_.dm_.ProcessaSQL(q,
                           QStringLiteral("Select APA_APARTAMENTO From ENTRAHOSPEDE, APARTAMENTO Where ENT_CODAPARTAMENTO "
                                          "= APA_CODAPARTAMENTO And ENT_CODHOSPEDE = :c And ENT_HORASAIDA IS NULL"),
                           false, {{QStringLiteral("c"), guest}});
    // An empty optional means no open stay. A room whose name is empty still yields a value, so
    // callers must test the optional and not the text.
    std::optional<QString> room;
    if (q.Active() && !q.Eof()) room = Text(q.Fields(0));
    q.Close();
    return room;
}

namespace {
QString ClosedStaysOf() {
    // The opposite of OccupiedRoom's condition: these stays have a departure time. An open stay
    // has already stopped the delete before this count is made.
    return QStringLiteral("Select COUNT(*) From ENTRAHOSPEDE Where ENT_CODHOSPEDE = :c And ENT_HORASAIDA IS NOT NULL");
}
QString ReservationsOf() { return QStringLiteral("Select COUNT(*) From RESERVAS Where RES_CODHOSPEDE = :c"); }
// The stays (or reservations) in which the person is a companion.
QString CompanionOf(const char* link) {
    // A column name cannot be bound as a parameter, so it is joined into the statement; pass only
    // fixed names. DISTINCT counts stays, not entries: someone listed twice in stay 7 and once in
    // stay 9 counts 2. Without the last condition, empty links would add one more.
    const QString column = QLatin1String(link);
    return QStringLiteral("Select COUNT(DISTINCT ") + column + QStringLiteral(") From ACOMPANHANTES Where ACO_CODHOSPEDE = :c And ") +
           column + QStringLiteral(" IS NOT NULL And ") + column + QStringLiteral(" <> ''");
}
}  // namespace

bool Registers::AskGuestCascade(const QString& code, const QString& name, bool staysAndReservationsGo) {
    // Counts the client's cascade already covers are set to 0, so they neither raise the question
    // nor appear in it. With the flag set and two companion stays, the text shows 2, 0, 0 and 0.
    const int closed = staysAndReservationsGo ? 0 : Count(ClosedStaysOf(), code);
    const int reservations = staysAndReservationsGo ? 0 : Count(ReservationsOf(), code);
    const int companionStays = Count(CompanionOf("ACO_CODENTRADA"), code);
    const int companionReservations = Count(CompanionOf("ACO_CODRESERVA"), code);
    if (closed < 1 && reservations < 1 && companionStays < 1 && companionReservations < 1) return false;
    const QString text =
        model_.Tr(Pt("Atualmente existe(m) ")) + QString::number(companionStays) +
        model_.Tr(Pt(" registro(s) como acompanhante em hospedagem(ns), ")) + QString::number(companionReservations) +
        model_.Tr(Pt(" registro(s) como acompanhante em reserva(s), ")) + QString::number(closed) +
        model_.Tr(Pt(" registro(s) de fechamento(s) de hospedagem(ns) e ")) + QString::number(reservations) +
        model_.Tr(Pt(" registro(s) de reserva(s) relacionado(s) ao hóspede ")) + name +
        model_.Tr(Pt(". Não é possível excluir o cadastro deste hóspede sem também excluir o(s) regitro(s) de "
                     "fechamento(s) de hospedagem(ns) e reserva(s) relacionado(s) a ele! Você deseja excluir todos os "
                     "registros de fechamentos e reservas relacionados?"));
    // Confirm throws on any answer but Yes, so the return below is reached only with consent.
    Confirm(text);
    return true;
}

QString Registers::GuestDeletedLine(const QString& code, const QString& name) {
    return model_.Tr(Pt("Foi excluído o cadastro do(a) hóspede: ")) + name +
           model_.Tr(Pt(", referente ao código de registro: ")) + code;
}

void Registers::GuestBeforeDelete() {
    vrd::TVRDTable& h = model_.TBHosp();
    // Code and name are taken now because the question, the staged statements and the audit line
    // all need them.
    const QString code = Text(h.FieldByName("HOS_CODHOSPEDE"));
    const QString name = Text(h.FieldByName("HOS_HOSPEDE"));
    if (const std::optional<QString> room = OccupiedRoom(code)) {
        model_.Info(StayingText(name, *room));
        throw vrd::rtl::EAbort("");
    }
    const bool cascade = AskGuestCascade(code, name, false);
    const bool copy = !tbCli_->Active();
    // The questions are already answered, so the transaction does not wait for the user. The
    // lambda holds locals by reference and must run before this method returns.
    model_.Staged([&] {
        if (cascade) model_.StageCascade(HotelModel::Cascade::GuestStays, code);
        if (copy)
            model_.Exec(QStringLiteral("DELETE FROM ACADCLIE WHERE UPPER(CODIGO) = UPPER(:c)"), {{QStringLiteral("c"), code}});
    });
    // Queued only once staging has succeeded. The line then waits for the row's own delete:
    // BindDeleteEnd drops it if that fails.
    model_.AuditLater(GuestDeletedLine(code, name));
}

void Registers::ClientBeforeDelete() {
    vrd::TVRDTable& c = *tbCli_;
    const QString code = Text(c.FieldByName("CODIGO"));
    const QString name = Text(c.FieldByName("NOME"));
    // A person has the same code in both tables, so the client's code finds the guest's stays
    // directly.
    if (const std::optional<QString> room = OccupiedRoom(code)) {
        model_.Info(StayingText(name, *room));
        throw vrd::rtl::EAbort("");
    }
    const int closed = Count(ClosedStaysOf(), code);
    const int reservations = Count(ReservationsOf(), code);
    bool cascade = false;
    if (closed > 0 || reservations > 0) {
        Confirm(ClosedAndReserved(closed, reservations) +
                model_.Tr(Pt(" registro(s) de reserva(s) relacionado(s) ao hóspede ")) + name +
                model_.Tr(Pt(". Não é possível excluir o cadastro deste hóspede sem também excluir o(s) registro(s) de "
                             "fechamento(s) de hospedagem(ns) e reserva(s) relacionado(s) a ele! Você deseja excluir "
                             "todos os registros de fechamentos e reservas relacionados?")));
        cascade = true;
    }
    // The guest copy goes by the guest's own rules (the guest dataset is
    // closed): its question, its cascade, its audit line.
    std::optional<QString> guestName;
    bool guestCascade = false;
    if (!model_.TBHosp().Active()) {
        vrd::TVRDQuery& q = model_.dm_.Qry0();
        model_.dm_.ProcessaSQL(q, QStringLiteral("Select HOS_HOSPEDE From HOSPEDE Where UPPER(HOS_CODHOSPEDE) = UPPER(:c)"),
                               false, {{QStringLiteral("c"), code}});
        // Whether guestName holds a value records that a guest copy exists, and decides its
        // question, its delete and its audit line below.
        if (q.Active() && !q.Eof()) guestName = Text(q.Fields(0));
        q.Close();
        // Passing cascade avoids asking twice about the same records. With 2 closed stays, 1
        // reservation and no companion entries, the first question sets cascade to true and this
        // call returns false without asking.
        if (guestName) guestCascade = AskGuestCascade(code, *guestName, cascade);
    }
    model_.Staged([&] {
        // Either consent is enough, and the same cascade serves both, so it is staged once. In the
        // example above it runs on cascade alone.
        if (cascade || guestCascade) model_.StageCascade(HotelModel::Cascade::GuestStays, code);
        if (guestName)
            model_.Exec(QStringLiteral("DELETE FROM HOSPEDE WHERE UPPER(HOS_CODHOSPEDE) = UPPER(:c)"),
                        {{QStringLiteral("c"), code}});
    });
    // Only the guest copy's removal is recorded here; a client without one queues no audit line.
    if (guestName) model_.AuditLater(GuestDeletedLine(code, *guestName));
}

QString Registers::StayingText(const QString& name, const QString& room) {
    return model_.Tr(Pt("Atualmente o hóspede ")) + name + model_.Tr(Pt(" está hospedado no quarto/apartamento ")) + room +
           model_.Tr(Pt(", por este motivo, não pode ter seu cadastro excluído no momento!"));
}

}  // namespace quarvel::model
