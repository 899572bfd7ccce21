// The rooms and their categories, the company row and the configuration
// row of the hotel model.

#include <QVariant>

#include "app/admin/data_module.h"
#include "app/model/hotel_model.h"
#include "app/model/model_fields.h"
#include "app/model/registers.h"
#include "app/services/dialogs.h"
#include "app/services/services.h"
#include "app/services/text.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/rtl/errors.h"

namespace quarvel::model {

using namespace fields;

// ---------------------------------------------------------------- rooms

void Registers::BindRooms() {
    // The handlers below run later, at each save or delete of the table, so what they use is held
    // in members (roomSave_, deletedRoom_) and not in locals of this method.
    vrd::TVRDTable& r = model_.TBApart();
    MakeFields(r);
    // NomeCateg is not a column of the rooms. It is looked up in tbCateg_: a room with
    // APA_CODCATEGORIA 3 shows the CAT_CATEGORIA of the row whose CAT_CODCATEGORIA is 3. Without a
    // matching row it stays empty.
    TField& category = r.AddField("NomeCateg", vrd::rtl::ftString, 30, vrd::data::fkLookup);
    category.KeyFields = "APA_CODCATEGORIA";
    category.LookupDataSet = tbCateg_;
    category.LookupKeyFields = "CAT_CODCATEGORIA";
    category.LookupResultField = "CAT_CATEGORIA";
    dsTBApart_->OnUpdateData = [this](vrd::data::TDataSource&) { DsTBApartUpdateData(); };
    roomSave_ = std::make_unique<CodedSave>();
    roomSave_->Table = &r;
    roomSave_->CodeField = "APA_CODAPARTAMENTO";
    // Asked for when a save needs it, not at binding time, so the answer reflects the rows in
    // APARTAMENTO at that moment.
    roomSave_->Next = [this] {
        return model_.dm_.Maximo(QStringLiteral("APA_CODAPARTAMENTO"), QStringLiteral("APARTAMENTO"));
    };
    BindCodedSave(*roomSave_);
    // The order matters: a room without a situation gets kLivre before the required fields are
    // checked, and the coded save begins last, so a row refused by the check has not begun one.
    r.BeforePost = [this](vrd::data::TDataSet& ds) {
        if (Text(ds.FieldByName("APA_SITUACAO")).isEmpty()) ds.FieldByName("APA_SITUACAO").SetAsString(kLivre);
        StopAtEmptyRequired(ds, "APA_CODAPARTAMENTO");
        BeginCodedSave(*roomSave_);
    };
    // The code is read from the row after the post, so the audit sentence names the code the row
    // was really stored under.
    r.AfterPost = [this](vrd::data::TDataSet& ds) {
        model_.AuditLater(model_.Tr(Pt("Gravações foram efetuadas no cadastro de \"Quartos\" no código de registro: ")) +
                          Text(ds.FieldByName("APA_CODAPARTAMENTO")));
        model_.Committed();
    };
    r.BeforeDelete = [this](vrd::data::TDataSet&) { RoomBeforeDelete(); };
    BindDeleteEnd(r);
    // Once the row is gone the table's cursor stands on another room, so the code comes from
    // deletedRoom_, which RoomBeforeDelete filled while the row was still current.
    r.AfterDelete = [this](vrd::data::TDataSet&) {
        model_.Committed();
        RoomDeleted(deletedRoom_);
    };
}

// At the start of every save of a room: its category must exist.
void Registers::DsTBApartUpdateData() {
    // The code is searched in tbCateg_ itself and not in NomeCateg, so a code typed by hand is
    // checked too. A room that is not being edited or inserted has nothing to save and passes.
    vrd::TVRDTable& r = model_.TBApart();
    if (!Editing(r)) return;
    // Locate needs an open table, and nothing here guarantees that a screen has opened the
    // categories before.
    if (!tbCateg_->Active()) tbCateg_->Open();
    if (tbCateg_->Locate("CAT_CODCATEGORIA", vrd::rtl::TVariant::String(r.FieldByName("APA_CODCATEGORIA").AsString()),
                         vrd::data::loCaseInsensitive))
        return;
    model_.Info(model_.Tr(Pt("Por favor, selecione uma categoria.")));
    // When a category was picked, the field already holds it and the save goes on. Otherwise
    // SelCateg has cancelled the edit, and EAbort stops the save without a second message.
    if (!SelCateg()) throw vrd::rtl::EAbort("");
}

// Returns true with the chosen code written into the room, still unposted, and false when nothing
// was chosen, after dropping the pending edit. A caller in the middle of a save must stop on
// false, because the row is no longer being edited.
bool Registers::SelCateg() {
    vrd::TVRDTable& r = model_.TBApart();
    // Pick is a callback that may be unset; that counts as choosing nothing.
    const std::optional<QString> code = model_.Pick ? model_.Pick(PickKind::Category) : std::nullopt;
    if (code) {
        // A field can be written only while its row is in edit or insert, so a call from browsing
        // opens the edit first.
        if (!Editing(r)) r.Edit();
        r.FieldByName("APA_CODCATEGORIA").SetAsString(ToEngine(*code));
        return true;
    }
    // Cancel drops all pending changes of the room, not just its category; a room being inserted
    // disappears.
    if (Editing(r)) r.Cancel();
    return false;
}

// Decides whether the current room may go. A guest still inside refuses the delete outright;
// closed stays or reservations ask the user to delete them too; a room with neither goes on
// unasked. An exception thrown here stops the delete before the table is touched.
void Registers::RoomBeforeDelete() {
    vrd::TVRDTable& r = model_.TBApart();
    const QString code = Text(r.FieldByName("APA_CODAPARTAMENTO"));
    const QString name = Text(r.FieldByName("APA_APARTAMENTO"));
    vrd::TVRDQuery& q = model_.dm_.Qry0();
    // A stay with no ENT_HORASAIDA is still open. The join with HOSPEDE is there to name the guest
    // in the refusal.
    model_.dm_.ProcessaSQL(q,
                           QStringLiteral("Select HOS_HOSPEDE From ENTRAHOSPEDE, HOSPEDE WHERE ENT_CodApartamento = :c "
                                          "And ENT_CodHospede = HOS_CODHOSPEDE And ENT_HORASAIDA IS NULL"),
                           false, {{QStringLiteral("c"), code}});
    if (q.Active() && !q.Eof()) {
        // The name is copied before Close, since the query's row is not available afterwards. Qry0
        // is shared with other checks, so it is closed on both paths.
        const QString guest = Text(q.Fields(0));
        q.Close();
        model_.Info(model_.Tr(Pt("Atualmente o quarto/apartamento ")) + name + model_.Tr(Pt(" está ocupado pelo hóspede ")) +
                    guest + model_.Tr(Pt(", por este motivo, não pode ter seu cadastro excluído no momento!")));
        throw vrd::rtl::EAbort("");
    }
    q.Close();
    const int reservations = Count(QStringLiteral("Select COUNT(*) From RESERVAS WHERE RES_CODAPARTAMENTO = :c"), code);
    const int closed = Count(
        QStringLiteral("Select COUNT(*) From ENTRAHOSPEDE WHERE ENT_CODAPARTAMENTO = :c And ENT_HORASAIDA IS NOT NULL"), code);
    bool cascade = false;
    // Either count is enough to ask: 2 closed stays and 0 reservations still need the user's
    // consent. No answer is tested after Confirm, so this code relies on a refusal leaving by
    // exception; reaching the next line means yes.
    if (reservations > 0 || closed > 0) {
        Confirm(ClosedAndReserved(closed, reservations) +
                model_.Tr(Pt(" reserva(s) relacionado(s) ao quarto/apartamento ")) + name +
                model_.Tr(Pt(". Não é possível excluir o cadastro deste quarto/apartamento sem também excluir o(s) "
                             "registro(s) de fechamento(s) de hospedagem(ns) e reserva(s) relacionado(s) a ele! Você "
                             "deseja excluir todos os registros de fechamentos e reservas relacionados?")));
        cascade = true;
    }
    // Staged is called even when nothing depends on the room, with an empty step in that case. The
    // lambda refers to locals of this method, so it must not be kept beyond this call.
    model_.Staged([&] {
        if (cascade) model_.StageCascade(HotelModel::Cascade::RoomStays, code);
    });
    model_.AuditLater(model_.Tr(Pt("Foi excluído o quarto/apartamento: ")) + name +
                      model_.Tr(Pt(", referente ao código de registro: ")) + code);
    // Set last, after the checks that can throw, so a refused delete leaves no new code for
    // AfterDelete to use.
    deletedRoom_ = code;
}

// The deleted room's panel leaves the board (and the selection with it).
void Registers::RoomDeleted(const QString& code) {
    // Without a board, or with an empty code, there is no panel to remove.
    if (Board == nullptr || code.isEmpty()) return;
    // Panels are found by name, built from the room's code: code 12 gives Panel12. Whatever
    // creates the panels has to use the same form.
    const QString panel = QStringLiteral("Panel") + code;
    if (!Board->HasPanel(panel)) return;
    // The selection is cleared before the panel is freed, so that it does not go on referring to a
    // panel that no longer exists.
    if (Board->IsSelectedPanel(panel)) Board->ClearSelectedPanel();
    Board->FreePanel(panel);
}

// ---------------------------------------------------------------- categories

void Registers::BindCategories() {
    // This is the same table the rooms use for NomeCateg and for the check at the start of their
    // save.
    vrd::TVRDTable& c = *tbCateg_;
    MakeFields(c);
    categorySave_ = std::make_unique<CodedSave>();
    categorySave_->Table = &c;
    categorySave_->CodeField = "CAT_CODCATEGORIA";
    categorySave_->Next = [this] {
        return model_.dm_.Maximo(QStringLiteral("CAT_CODCATEGORIA"), QStringLiteral("CATEGORIA"));
    };
    BindCodedSave(*categorySave_);
    // The required fields come first here too, so that a refused category does not begin a coded
    // save.
    c.BeforePost = [this](vrd::data::TDataSet& ds) {
        StopAtEmptyRequired(ds, "CAT_CODCATEGORIA");
        BeginCodedSave(*categorySave_);
    };
    c.AfterPost = [this](vrd::data::TDataSet& ds) {
        model_.AuditLater(
            model_.Tr(Pt("Gravações foram efetuadas no cadastro de \"Categorias de Quartos\" no código de registro: ")) +
            Text(ds.FieldByName("CAT_CODCATEGORIA")));
        model_.Committed();
    };
    c.BeforeDelete = [this](vrd::data::TDataSet&) { CategoryBeforeDelete(); };
    BindDeleteEnd(c);
}

// Stricter than the delete of a room: an open stay, a closed stay or a reservation in one of the
// category's rooms refuses it, with no offer to delete them. Only when all of these are absent can
// the user agree to delete the rooms along with the category.
void Registers::CategoryBeforeDelete() {
    vrd::TVRDTable& c = *tbCateg_;
    const QString code = Text(c.FieldByName("CAT_CODCATEGORIA"));
    const QString name = Text(c.FieldByName("CAT_CATEGORIA"));
    vrd::TVRDQuery& q = model_.dm_.Qry0();
    // The category is reached through the room, as a stay holds just the room's code. The column
    // order matters: field 0 is read below as the room and field 1 as the guest.
    model_.dm_.ProcessaSQL(q,
                           QStringLiteral("Select APA_APARTAMENTO, HOS_HOSPEDE From ENTRAHOSPEDE, HOSPEDE, APARTAMENTO "
                                          "WHERE ENT_CodApartamento = APA_CODAPARTAMENTO And ENT_CodHospede = "
                                          "HOS_CODHOSPEDE And APA_CODCATEGORIA = :c And ENT_HORASAIDA IS NULL"),
                           false, {{QStringLiteral("c"), code}});
    if (q.Active() && !q.Eof()) {
        const QString room = Text(q.Fields(0)), guest = Text(q.Fields(1));
        q.Close();
        model_.Info(model_.Tr(Pt("Atualmente o quarto/apartamento ")) + Quoted(room) +
                    model_.Tr(Pt(" associado à categoria ")) + Quoted(name) + model_.Tr(Pt(", está ocupado pelo hóspede ")) +
                    Quoted(guest) +
                    model_.Tr(Pt(", por este motivo, esta categoria não pode ter seu cadastro excluído no momento!")));
        throw vrd::rtl::EAbort("");
    }
    q.Close();
    const int reservations = Count(QStringLiteral("Select COUNT(*) From RESERVAS, APARTAMENTO WHERE RES_CODAPARTAMENTO = "
                                                  "APA_CODAPARTAMENTO And APA_CODCATEGORIA = :c"),
                                   code);
    const int closed = Count(QStringLiteral("Select COUNT(*) From ENTRAHOSPEDE, APARTAMENTO WHERE ENT_CodApartamento = "
                                            "APA_CODAPARTAMENTO And APA_CODCATEGORIA = :c And ENT_HORASAIDA IS NOT NULL"),
                             code);
    // One related record is enough: 0 closed stays and 1 reservation refuse the delete.
    if (reservations > 0 || closed > 0) {
        model_.Info(ClosedAndReserved(closed, reservations) + model_.Tr(Pt(" reserva(s) com quarto(s)/apartamento(s) relacionado(s) à categoria ")) + name +
                    model_.Tr(Pt(", por este motivo, esta categoria não pode ter seu cadastro excluído no momento!")));
        throw vrd::rtl::EAbort("");
    }
    // Rooms counted here have no stays or reservations according to the checks above, so the
    // cascade concerns the rooms alone.
    const int rooms = Count(QStringLiteral("Select COUNT(*) From APARTAMENTO WHERE APA_CODCATEGORIA = :c"), code);
    bool cascade = false;
    if (rooms > 0) {
        // As with a room, a refusal must leave by exception, because the cascade is chosen right
        // after without testing an answer.
        Confirm(model_.Tr(Pt("Atualmente existe(m) ")) + QString::number(rooms) +
                model_.Tr(Pt(" registro(s) de quarto(s)/apartamento(s) relacionado(s) à categoria ")) + Quoted(name) +
                model_.Tr(Pt(". Não é possível excluir o cadastro desta categoria sem também excluir o(s) registro(s) "
                             "de quarto(s)/apartamento(s) relacionado(s) a ela! Você deseja excluir todos os registros "
                             "de quartos/apartamentos relacionados?")));
        cascade = true;
    }
    model_.Staged([&] {
        if (cascade) model_.StageCascade(HotelModel::Cascade::CategoryRooms, code);
    });
    model_.AuditLater(model_.Tr(Pt("Foi excluída a categoria de quarto/apartamento: ")) + Quoted(name) +
                      model_.Tr(Pt(", referente ao código de registro: ")) + code);
}

// ---------------------------------------------------------------- company and configuration

void Registers::BindCompany() {
    vrd::TVRDTable& e = *cadEmp_;
    MakeFields(e);
    // The body of a message the mail screens compose: kept with the row
    // shown, never stored.
    e.AddField("MailMessage", vrd::rtl::ftString, 5000, vrd::data::fkCalculated);
    e.AfterPost = [this](vrd::data::TDataSet&) {
        model_.AuditLater(model_.Tr(Pt("Gravações foram efetuadas no ítem \"Empresa\" no menu \"Cadastros\"")));
        model_.Committed();
    };
    // A delete is committed without an audit line, unlike a save.
    e.AfterDelete = [this](vrd::data::TDataSet&) { model_.Committed(); };
    vrd::TVRDTable& c = *config_;
    c.BeforePost = [this](vrd::data::TDataSet& ds) {
        TField& code = ds.FieldByName("CON_CONTROLE");
        // A configuration row that already has its code keeps it; only a null one is filled. toInt
        // gives 0 when the result is not a number.
        if (code.IsNull())
            code.SetAsInteger(model_.dm_.Maximo(QStringLiteral("CON_CONTROLE"), QStringLiteral("CONF")).toInt());
    };
    // With no audit, or nobody logged in, the line is skipped but Committed still runs.
    c.AfterPost = [this](vrd::data::TDataSet&) {
        // Written in Portuguese whatever the language.
        if (model_.audit_ != nullptr && model_.audit_->LoggedIn())
            model_.AuditLaterRaw(QString::fromUtf8("Gravações foram efetuadas na tabela \"Configuração\" pelo usuário: ") +
                                 model_.audit_->UserName() + QString::fromUtf8(" nome: ") + model_.audit_->UserLogin());
        model_.Committed();
    };
    c.AfterDelete = [this](vrd::data::TDataSet&) { model_.Committed(); };
}

}  // namespace quarvel::model
