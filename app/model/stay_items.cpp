/*
 * Keeps the items attached to a stay or a reservation, additions and discounts in ACREDESC and
 * payments in PAGPEND, and carries their sums into the record they belong to. The editing context
 * chooses the record, and RecordKey turns it into the code that links, audits and sums the items.
 * The Calc methods leave their sums open in the shared queries Qry1 and Qry2, and the Process
 * methods read them from there at once, so nothing else may use those queries in between. The bill
 * queries stand apart: they take the code of the stay on display and add words for the printed
 * bill.
 */
#include "app/model/stay_items.h"

#include <QVariant>

#include "app/admin/data_module.h"
#include "app/model/hotel_model.h"
#include "app/model/model_fields.h"
#include "app/model/value_editor.h"
#include "app/services/dialogs.h"
#include "app/services/services.h"
#include "app/services/sql_values.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/errors.h"

namespace quarvel::model {

using namespace fields;

namespace {

// The audit sentences, each translated whole: [deleted][payments][context
// entrada, fechamento, reserva].
constexpr Phrase kAuditLines[2][2][3] = {
    {{Pt("Gravações foram efetuadas no cadastro de \"Acréscimos e Descontos\" no código de entrada: "),
      Pt("Gravações foram efetuadas no cadastro de \"Acréscimos e Descontos\" no código de fechamento: "),
      Pt("Gravações foram efetuadas no cadastro de \"Acréscimos e Descontos\" no código de reserva: ")},
     {Pt("Gravações foram efetuadas no cadastro de \"Pagamentos e Pendências\" no código de entrada: "),
      Pt("Gravações foram efetuadas no cadastro de \"Pagamentos e Pendências\" no código de fechamento: "),
      Pt("Gravações foram efetuadas no cadastro de \"Pagamentos e Pendências\" no código de reserva: ")}},
    {{Pt("Exclusão efetuada no cadastro de \"Acréscimos e Descontos\" no código de entrada: "),
      Pt("Exclusão efetuada no cadastro de \"Acréscimos e Descontos\" no código de fechamento: "),
      Pt("Exclusão efetuada no cadastro de \"Acréscimos e Descontos\" no código de reserva: ")},
     {Pt("Exclusão efetuada no cadastro de \"Pagamentos e Pendências\" no código de entrada: "),
      Pt("Exclusão efetuada no cadastro de \"Pagamentos e Pendências\" no código de fechamento: "),
      Pt("Exclusão efetuada no cadastro de \"Pagamentos e Pendências\" no código de reserva: ")}},
};

// Money of a field: its value not above 0 (or none) is no value.
bool Positive(const TField& f) { return !f.IsNull() && MoneyFromFloat(f.AsFloat()) > 0; }

// A null flag counts as false. The bill also uses this for TIPO, where true means an addition.
bool Paid(const TField& f) { return !f.IsNull() && f.AsBoolean(); }

// What decides is whether CODCOBR is null, not its value.
QString RegistroText(const TField& codCobr, const QString& comum, const QString& bancario) {
    return codCobr.IsNull() ? comum : bancario;
}

}  // namespace

// The tables and queries must exist before the Bind methods, which hang handlers on them;
// BindAcreDesc also sets the delete handlers of tbPagPend_.
StayItems::StayItems(HotelModel& model, TDM& dm, Services& services) : model_(model), dm_(dm), services_(services) {
    tbAcreDesc_ = model.MakeTable("TBAcreDesc", "ACREDESC");
    tbPagPend_ = model.MakeTable("TBPagPend", "PAGPEND");
    dsTBAcreDesc_ = vrd::data::MakeComponent<vrd::data::TDataSource>(&model);
    dsTBAcreDesc_->SetName("DsTBAcreDesc");
    dsTBAcreDesc_->SetDataSet(tbAcreDesc_);
    dsTBPagPend_ = vrd::data::MakeComponent<vrd::data::TDataSource>(&model);
    dsTBPagPend_->SetName("DsTBPagPend");
    dsTBPagPend_->SetDataSet(tbPagPend_);
    auto query = [&](const char* name) {
        auto* q = vrd::data::MakeComponent<vrd::TVRDQuery>(&model);
        q->SetName(name);
        // The bill queries run in the session of the main database, by its name.
        q->SetSessionName(dm.IBD().SessionName());
        q->SetDatabaseName(kDatabaseName);
        return q;
    };
    qryAcreDesc_ = query("QryAcreDesc");
    qryPagPend_ = query("QryPagPend");
    qryPagAdiant_ = query("QryPagAdiant");
    BindAcreDesc();
    BindPagPend();
    BindBillQueries();
}

QString StayItems::Tr(Phrase p) const { return services_.Tr(p); }

void StayItems::Info(const QString& text) { services_.Dlg().ShowMessageDlg(text, kMsgInformacao, kButtonsOK); }

// ---------------------------------------------------------------- the record of the items

QString StayItems::ContextoEdicao() {
    // The last context is passed in and the answer stored back, so methods that have just called
    // this can read contexto_ without asking again.
    contexto_ = model_.ContextoEdicao(contexto_);
    return contexto_;
}

// An empty result means that there is no record to attach items to. A stay or reservation still
// being inserted without a code answers with a draft key, so its items can be saved and summed
// before the record itself. A closed stay has no such draft.
QString StayItems::RecordKey(const QString& context) const {
    auto code = [](vrd::TVRDTable& t, const char* field) {
        return t.Active() && !t.IsEmpty() ? Text(t.FieldByName(field)) : QString();
    };
    if (context == QLatin1String(kContextFechamento)) return code(model_.TBFechEntr(), "ENT_CODENTRADA");
    if (context == QLatin1String(kContextEntrada)) {
        vrd::TVRDTable& e = model_.TBEntr();
        const QString key = code(e, "ENT_CODENTRADA");
        return key.isEmpty() && e.State() == vrd::data::dsInsert ? model_.DraftKey() : key;
    }
    if (context == QLatin1String(kContextReserva)) {
        vrd::TVRDTable& r = model_.TBRes();
        const QString key = code(r, "RES_CODRESERVA");
        return key.isEmpty() && r.State() == vrd::data::dsInsert ? model_.ResDraftKey() : key;
    }
    return QString();
}

// An open QryTBFechEntr wins, even if its code is empty; the reception query is asked only when
// the first is missing or closed. Its column is looked for with FindField because the query may
// lack it, which then gives an empty code.
QString StayItems::ActiveStayCode() const {
    if (dm_.QryTBFechEntr != nullptr && dm_.QryTBFechEntr->Active())
        return Text(dm_.QryTBFechEntr->FieldByName("ENT_CODENTRADA"));
    if (dm_.MQryTBRecep != nullptr && dm_.MQryTBRecep->Active())
        if (TField* f = dm_.MQryTBRecep->FindField("APA_CODENTRADA")) return Text(*f);
    return QString();
}

void StayItems::SetLink(vrd::data::TDataSet& item) {
    const QString context = ContextoEdicao();
    const QString key = RecordKey(context);
    // Without a key the item keeps the link it has, rather than losing it.
    if (key.isEmpty()) return;
    // Only the column of the current context is written: key 15 in a reservation sets CODRESERVA
    // to 15 and leaves CODENTRADA alone.
    const char* column = context == QLatin1String(kContextReserva) ? "CODRESERVA" : "CODENTRADA";
    TField& link = item.FieldByName(column);
    if (Text(link) != key) link.SetAsString(ToEngine(key));
}

// Builds the sentence from the item's current row, so for a delete it has to be called before the
// row goes. A payment deleted in a reservation takes kAuditLines[1][1][2].
QString StayItems::AuditLine(vrd::data::TDataSet& item, bool deleted) {
    const QString context = ContextoEdicao();
    // Any context other than reservation or closing is worded as an entry.
    const int which = context == QLatin1String(kContextReserva) ? 2 : context == QLatin1String(kContextFechamento) ? 1 : 0;
    // The two lists are told apart by the address of the table, so callers must pass the table
    // itself.
    const bool payments = &item == tbPagPend_;
    const char* column = which == 2 ? "CODRESERVA" : "CODENTRADA";
    return Tr(kAuditLines[deleted ? 1 : 0][payments ? 1 : 0][which]) + Text(item.FieldByName(column)) +
           model_.UserPart(true);
}

void StayItems::AfterItemPost(vrd::data::TDataSet& item) {
    if (model_.LoggedIn()) model_.AddAuditLine(AuditLine(item, false));
    dm_.RedeGravaDados();
    // The notice is taken out of the member before the dialog opens, so it is shown once and
    // cannot reappear after a later save.
    QString moved;
    moved.swap(movedNotice_);
    if (!moved.isEmpty()) Info(moved);
}

// ---------------------------------------------------------------- additions and discounts

void StayItems::BindAcreDesc() {
    vrd::TVRDTable& a = *tbAcreDesc_;
    MakeFields(a);
    a.OnNewRecord = [](vrd::data::TDataSet& ds) { ds.FieldByName("DATAHORA").SetAsDateTime(vrd::rtl::Now()); };
    a.BeforePost = [this](vrd::data::TDataSet& ds) {
        TField& value = ds.FieldByName("VALOR");
        // A value such as 0 or -5 is emptied first, so that the check of required fields finds it
        // missing and refuses the save. Discounts are stored as positive values too; TIPO alone
        // tells them from additions.
        if (!Positive(value)) {
            value.Clear();
            StopAtEmptyRequired(ds, "CODACREDESC");
        }
        SetLink(ds);
    };
    a.AfterPost = [this](vrd::data::TDataSet& ds) { AfterItemPost(ds); };
    // A delete's line is written once the delete holds.
    auto beforeDelete = [this](vrd::data::TDataSet& ds) {
        // The text is built while the row can still be read. With nobody logged in it is empty,
        // which afterDelete takes as nothing to write.
        pendingLine_ = model_.LoggedIn() ? AuditLine(ds, true) : QString();
    };
    auto afterDelete = [this](vrd::data::TDataSet&) {
        // Emptied before the data is written out, so that a failure there cannot leave the line
        // behind for another delete.
        QString line;
        line.swap(pendingLine_);
        dm_.RedeGravaDados();
        if (!line.isEmpty()) model_.AddAuditLine(line);
    };
    auto deleteError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        // The delete did not happen, so its line is dropped; daFail lets the error go on to the
        // caller.
        pendingLine_.clear();
        action = vrd::data::TDataAction::daFail;
    };
    // Both tables share these handlers and the single pendingLine_. This works because AuditLine
    // looks at which table it was given.
    a.BeforeDelete = beforeDelete;
    a.AfterDelete = afterDelete;
    a.OnDeleteError = deleteError;
    tbPagPend_->BeforeDelete = beforeDelete;
    tbPagPend_->AfterDelete = afterDelete;
    tbPagPend_->OnDeleteError = deleteError;
}

// ---------------------------------------------------------------- pending payments and advances

bool StayItems::ShowsAdvances() const { return ContainsNoCase(tbPagPend_->Filter(), "PAGO = True"); }

void StayItems::BindPagPend() {
    vrd::TVRDTable& p = *tbPagPend_;
    MakeFields(p);
    // Eight characters is exactly the length of "Bancário", the longer of the two Portuguese
    // words.
    p.AddField("Registro", vrd::rtl::ftString, 8, vrd::data::fkCalculated);
    // The name of the payment form is looked up by code in TBFPagto and is not stored in PAGPEND.
    TField& form = p.AddField("FormaPagDesc", vrd::rtl::ftString, 30, vrd::data::fkLookup);
    form.KeyFields = "CODFPAGTO";
    form.LookupDataSet = &model_.TBFPagto();
    form.LookupKeyFields = "CODIGO";
    form.LookupResultField = "NOME";
    p.OnCalcFields = [this](vrd::data::TDataSet& ds) {
        ds.FieldByName("Registro")
            .SetAsString(ToEngine(RegistroText(ds.FieldByName("CODCOBR"), Tr(Pt("Comum")), Tr(Pt("Bancário")))));
    };
    p.OnNewRecord = [this](vrd::data::TDataSet& ds) {
        ds.FieldByName("DATAHORA").SetAsDateTime(vrd::rtl::Now());
        // A new row joins the list on show: with the filter of the advances it starts as paid,
        // otherwise as pending. Without this it would drop out of the filtered list when saved.
        ds.FieldByName("PAGO").SetAsBoolean(ShowsAdvances());
    };
    movedNotice_.clear();
    dsTBPagPend_->OnUpdateData = [this](vrd::data::TDataSource&) {
        vrd::TVRDTable& t = *tbPagPend_;
        // Pending rows need no payment form, so only paid ones are checked.
        if (!Editing(t) || !Paid(t.FieldByName("PAGO"))) return;
        vrd::TVRDQuery& q = dm_.Qry0();
        dm_.ProcessaSQL(q, QStringLiteral("SELECT CODIGO FROM ACADFPGT WHERE CODIGO = :c"), false,
                        {{QStringLiteral("c"), Text(t.FieldByName("CODFPAGTO"))}});
        // The result is worked out before Close, while the query still has its row. A null code is
        // not known, whatever the search returned.
        const bool known = q.Active() && !q.Eof() && !t.FieldByName("CODFPAGTO").IsNull();
        q.Close();
        if (known) return;
        // The save is not stopped here. If the user picks nothing, SelFPagtoPagPend empties the
        // field, and BeforePost then aborts the paid row.
        if (services_.Dlg().ShowMessageDlg(Tr(Pt("Por favor, selecione uma forma de pagamento.")), kMsgInformacao,
                                           kButtonsOK) == kAnswerOK)
            SelFPagtoPagPend();
    };
    p.BeforePost = [this](vrd::data::TDataSet& ds) {
        // A notice left by an earlier attempt must not be shown after this save.
        movedNotice_.clear();
        TField& value = ds.FieldByName("VALOR");
        // A refused value says nothing else: the save stops here.
        if (!Positive(value)) {
            value.Clear();
            StopAtEmptyRequired(ds, "CODPAGPEND");
        }
        const bool paid = Paid(ds.FieldByName("PAGO"));
        // Silent, since the user was already asked for a payment form at the start of the save.
        if (paid && Text(ds.FieldByName("CODFPAGTO")).isEmpty()) throw vrd::rtl::EAbort("");
        // Told once the save holds.
        if (ShowsAdvances() && !paid)
            movedNotice_ = Tr(Pt("Este registro foi transferido para listagem de pendências!"));
        else if (!ShowsAdvances() && !tbPagPend_->Filter().empty() && paid)
            movedNotice_ = Tr(Pt("Este registro foi transferido para listagem de adiantamentos!"));
        SetLink(ds);
    };
    p.AfterPost = [this](vrd::data::TDataSet& ds) { AfterItemPost(ds); };
    // The row was not moved, so the prepared notice is dropped before the error goes on.
    p.OnPostError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        movedNotice_.clear();
        action = vrd::data::TDataAction::daFail;
    };
}

// Closing the picker without a choice empties the payment form instead of keeping the old one.
// Outside an edit it does nothing.
void StayItems::SelFPagtoPagPend() {
    vrd::TVRDTable& p = *tbPagPend_;
    if (!Editing(p)) return;
    const std::optional<QString> code = model_.Pick ? model_.Pick(PickKind::PaymentForm) : std::nullopt;
    TField& form = p.FieldByName("CODFPAGTO");
    if (code && !code->isEmpty())
        form.SetAsString(ToEngine(*code));
    else
        form.Clear();
}

// ---------------------------------------------------------------- sums

std::optional<Money> StayItems::SumOf(vrd::TVRDQuery& q, const char* column) {
    // The column name proves that the shared query still holds the sum asked for. If Qry1 holds
    // TotalPagPend and TotalAcre is wanted, the answer is no value, rather than the amount of
    // another sum.
    if (!q.Active() || q.FieldCount() == 0 || !vrd::data::SameName(q.Fields(0).FieldName(), column)) return std::nullopt;
    // SQL gives a null Sum over no rows; that is a real total of 0, unlike the missing value
    // above.
    if (q.Eof() || q.Fields(0).IsNull()) return Money{0};
    return MoneyFromFloat(q.Fields(0).AsFloat());
}

int StayItems::CountOf(vrd::TVRDQuery& q) {
    // Unlike SumOf, a closed query here simply counts 0. The column is found by name, as it comes
    // second in the sums below.
    if (!q.Active() || q.Eof()) return 0;
    TField* f = q.FindField("Registros");
    return f == nullptr || f->IsNull() ? 0 : f->AsInteger();
}

void StayItems::CalcAcreDesc() {
    const QString context = ContextoEdicao();
    const QString key = RecordKey(context);
    // Closed before the key is tested, so that without a record no sums of a previous one remain;
    // SumOf then returns no value.
    dm_.Qry1().Close();
    dm_.Qry2().Close();
    if (key.isEmpty()) return;
    const QString column = context == QLatin1String(kContextReserva) ? QStringLiteral("CODRESERVA") : QStringLiteral("CODENTRADA");
    const std::vector<SqlParam> p = {{QStringLiteral("c"), key}};
    // The column name is one of two fixed words and can be joined to the text; the key goes in as
    // a parameter.
    dm_.ProcessaSQL(dm_.Qry1(),
                    QStringLiteral("Select Sum(VALOR) As TotalAcre, Count(*) As Registros From ACREDESC Where ") + column +
                        QStringLiteral(" = :c And TIPO = True"),
                    false, p);
    dm_.ProcessaSQL(dm_.Qry2(),
                    QStringLiteral("Select Sum(VALOR) As TotalDesc, Count(*) As Registros From ACREDESC Where ") + column +
                        QStringLiteral(" = :c And TIPO = False"),
                    false, p);
}

void StayItems::CalcPayments(bool advances) {
    const QString context = ContextoEdicao();
    const QString key = RecordKey(context);
    // Qry2 is left alone, since payments need a single sum. The two kinds use different column
    // names, which lets SumOf tell them apart.
    dm_.Qry1().Close();
    if (key.isEmpty()) return;
    const QString column = context == QLatin1String(kContextReserva) ? QStringLiteral("CODRESERVA") : QStringLiteral("CODENTRADA");
    dm_.ProcessaSQL(dm_.Qry1(),
                    (advances ? QStringLiteral("Select Sum(VALOR) As TotalPagAdiant, Count(*) As Registros From PAGPEND Where ")
                              : QStringLiteral("Select Sum(VALOR) As TotalPagPend, Count(*) As Registros From PAGPEND Where ")) +
                        column + (advances ? QStringLiteral(" = :c And Pago = True") : QStringLiteral(" = :c And Pago <> True")),
                    false, {{QStringLiteral("c"), key}});
}

void StayItems::CalcPagPend() { CalcPayments(false); }
void StayItems::CalcPagAdiant() { CalcPayments(true); }

namespace {
// The record's total becomes value (into edit when browsing, only when it
// differs).
void WriteTotal(vrd::TVRDTable& t, const char* field, Money value) {
    TField& f = t.FieldByName(field);
    // A null total is written even when the value is 0. Skipping an equal one keeps a browsed
    // record from going into edit for nothing.
    if (!f.IsNull() && GetMoney(f) == value) return;
    // A record already in edit or insert stays as it is. The change is not posted here, so saving
    // it is left to whoever holds the record.
    if (t.State() == vrd::data::dsBrowse) t.Edit();
    f.SetAsFloat(MoneyToFloat(value));
}
// The field of a kind in a context's record.
const char* FieldOf(const QString& kind, const QString& context) {
    // The pair of kind and context is searched in the table of editor places; a pair not listed
    // there gives null.
    for (const EditorPlace& p : EditorPlaces())
        if (kind == QLatin1String(p.kind) && context == QLatin1String(p.context)) return p.field;
    return nullptr;
}
}  // namespace

// Writes additions minus discounts into the current record: 50.00 and 20.00 give 30.00, and a lone
// discount of 20.00 gives -20.00, since the missing additions sum to 0.
void StayItems::CalcAcreDescProcess() {
    CalcAcreDesc();
    // CalcAcreDesc has just refreshed contexto_, so the sums and the record written below belong
    // to the same context.
    const QString context = contexto_;
    ValueEditors& editors = model_.Editors();
    vrd::TVRDTable* t = editors.RecordOf(context);
    if (t == nullptr || !t->Active() || t->IsEmpty()) return;
    const char* field = FieldOf(QStringLiteral("CalcAcreDesc"), context);
    // The present total is the starting point, and it stays when the sums cannot be read.
    Money net = GetMoney(t->FieldByName(field));
    // The list as the screen filtered it: empty, no items.
    if (tbAcreDesc_->Active() && tbAcreDesc_->IsEmpty()) {
        net = 0;
    } else {
        const std::optional<Money> additions = SumOf(dm_.Qry1(), "TotalAcre");
        const std::optional<Money> discounts = SumOf(dm_.Qry2(), "TotalDesc");
        if (additions) net = *additions;
        if (discounts) net -= *discounts;
    }
    editors.CalcEditMod(QStringLiteral("CalcAcreDesc"), context);
    // This guard lasts to the end of the method, so the total is written while it is in force.
    ValueEditors::FromRows fromRows(editors);
    WriteTotal(*t, field, net);
}

void StayItems::ProcessPayments(bool advances) {
    const QString kind = advances ? QStringLiteral("CalcPagAdiant") : QStringLiteral("CalcPagPend");
    CalcPayments(advances);
    vrd::TVRDTable& p = *tbPagPend_;
    // Only the on/off state is remembered; the filter text is replaced on the next line.
    const bool filtered = p.Filtered();
    p.SetFilter(advances ? "PAGO = True" : "PAGO <> True");
    p.SetFiltered(true);
    // The screen's own filter is not brought back.
    struct Clear {
        vrd::TVRDTable& p;
        bool filtered;
        // Runs on the early return and on an exception as well, so the payments filter set above
        // does not outlive this method. With the text empty, ShowsAdvances is false until a screen
        // sets its filter again.
        ~Clear() {
            p.SetFilter("");
            p.SetFiltered(filtered);
        }
    } clear{p, filtered};
    const QString context = contexto_;
    ValueEditors& editors = model_.Editors();
    vrd::TVRDTable* t = editors.RecordOf(context);
    if (t == nullptr || !t->Active() || t->IsEmpty()) return;
    const char* field = FieldOf(kind, context);
    Money total = GetMoney(t->FieldByName(field));
    // The table is filtered by now, so empty means that no payment of this kind is in the list,
    // and the total becomes 0 whatever the query says.
    if (p.Active() && p.IsEmpty()) {
        total = 0;
    } else if (const std::optional<Money> sum = SumOf(dm_.Qry1(), advances ? "TotalPagAdiant" : "TotalPagPend")) {
        total = *sum;
    }
    editors.CalcEditMod(kind, context);
    ValueEditors::FromRows fromRows(editors);
    WriteTotal(*t, field, total);
}

void StayItems::CalcPagPendProcess() { ProcessPayments(false); }
void StayItems::CalcPagAdiantProcess() { ProcessPayments(true); }

// ---------------------------------------------------------------- bill queries

void StayItems::BindBillQueries() {
    qryAcreDesc_->OnCalcFields = [this](vrd::data::TDataSet& ds) {
        ds.FieldByName("TipoDesc")
            .SetAsString(ToEngine(Paid(ds.FieldByName("TIPO")) ? Tr(Pt("Acréscimo")) : Tr(Pt("Desconto"))));
    };
    // An empty description or payment form shows a word in the bill (the
    // row as read, never written back).
    auto payments = [this](vrd::data::TDataSet& ds) {
        ds.FieldByName("Registro")
            .SetAsString(ToEngine(RegistroText(ds.FieldByName("CODCOBR"), Tr(Pt("Comum")), Tr(Pt("Bancário")))));
        TField& description = ds.FieldByName("DESCRICAO");
        if (Text(description).isEmpty()) description.SetAsString(ToEngine(Tr(Pt("Inexistente"))));
        // NOME is present in the query of the advances but not in that of the pending payments,
        // which share this handler; hence FindField and the null test.
        if (TField* name = ds.FindField("NOME"); name != nullptr && Text(*name).isEmpty())
            name->SetAsString(ToEngine(Tr(Pt("Indefinido"))));
    };
    qryPagPend_->OnCalcFields = payments;
    qryPagAdiant_->OnCalcFields = payments;
}

void StayItems::OpenBillQuery(vrd::TVRDQuery& q, const QString& sql) {
    q.Close();
    // Must be on before the text is set: the text is then scanned for :c, and the parameter exists
    // when the next line but one binds it.
    q.ParamCheck = true;
    q.SetSQLText(ToEngine(sql));
    BindParam(q.Params().ParamByName("c"), ActiveStayCode());
    // The fields once: the columns, then what the bill shows of them.
    if (q.FieldCount() == 0) {
        // Once a query has fields of its own, it shows just those. The columns of the table are
        // therefore added along with the calculated one, and all before Open. Later calls find the
        // fields in place and skip this.
        q.InitFieldDefs();
        for (int i = 0; i < q.FieldDefs().Count(); ++i) {
            const auto& def = q.FieldDefs()[i];
            q.AddField(def.Name, def.DataType, def.Size);
        }
        if (&q == qryAcreDesc_) {
            q.AddField("TipoDesc", vrd::rtl::ftString, 10, vrd::data::fkCalculated);
        } else {
            q.AddField("Registro", vrd::rtl::ftString, 8, vrd::data::fkCalculated);
        }
    }
    q.Open();
    // The company of the bill's heading.
    if (auto* empresa = dynamic_cast<vrd::data::TDataSet*>(dm_.FindComponent("Empresa"))) dm_.FechaAbre(*empresa);
}

// Ordering by TIPO keeps the discounts together and the additions together on the bill.
void StayItems::NotAcreDescSQL() {
    OpenBillQuery(*qryAcreDesc_, QStringLiteral("Select * From ACREDESC Where CODENTRADA = :c Order By TIPO"));
}

void StayItems::NotPagPendSQL() {
    OpenBillQuery(*qryPagPend_, QStringLiteral("Select * From PAGPEND Where CODENTRADA = :c And PAGO <> True"));
}

// The inner Select gives a null NOME when the payment form is not found, and the row still
// appears; the calculated fields then show "Indefinido".
void StayItems::NotPagAdiantSQL() {
    OpenBillQuery(*qryPagAdiant_,
                  QStringLiteral("Select PAGPEND.*, (Select NOME From ACADFPGT Where CODIGO = CODFPAGTO) As NOME From "
                                 "PAGPEND Where CODENTRADA = :c And PAGO = True"));
}

}  // namespace quarvel::model
