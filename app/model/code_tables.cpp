/*
 * Runs the small code-and-name tables of the hotel model from one list of descriptions instead of
 * a class for each. The constructor turns each description into a table, pairs the two in bound_,
 * and then hangs the same set of event handlers on every pair. A save passes through BeforePost,
 * which may supply the code, then through the error handler if the post fails, and ends in
 * AfterPost with the audit line and the commit. A delete first asks the user where the record is
 * in use, keeps its audit line in pendingLine_ while the record can still be read, and writes it
 * after the commit. The list must outlive the tables and bound_ must not change once the handlers
 * are set, since they hold references into both.
 */
#include "app/model/code_tables.h"

#include <stdexcept>

#include "app/admin/data_module.h"
#include "app/model/hotel_model.h"
#include "app/model/model_fields.h"
#include "app/services/dialogs.h"
#include "app/services/services.h"
#include "app/services/translation.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/rtl/errors.h"

namespace quarvel::model {

using namespace fields;

namespace {
constexpr Phrase kRecordCode = kRecordCodeWords;
}  // namespace

const std::vector<CodeTableMember>& CodeTableMembers() {
    using N = NextCode;
    using R = CodeRule;
    // Built once, on the first call, and constant from then on, so pointers to its elements stay
    // valid. The values are positional, and the trailing ones may be left out to take their
    // defaults. TBPrazo has empty phrases and is therefore not audited; a new audited row needs
    // all three.
    static const std::vector<CodeTableMember> members = {
        {"TBGrpProd", "ACADGPRD", "CODIGO", "DESCRICAO",
         Pt("Gravações foram efetuadas no cadastro de \"Grupo de Produtos\" no código de registro: "),
         Pt("Foi excluído o cadastro do \"Grupo de Produtos\": "), kRecordCode, N::Padded, R::None},
        {"TBPraca", "ACADPRAC", "CODIGO", "NOME",
         Pt("Gravações foram efetuadas no cadastro de \"Praças de Clientes\" no código de registro: "),
         Pt("Foi excluído o cadastro da \"Praça de Clientes\": "), kRecordCode, N::Padded, R::None},
        {"TBCFOP", "ACADCFOP", "CODIGO", "DESCRICAO",
         Pt("Gravações foram efetuadas no cadastro de \"Códigos Fiscais\" no código de registro: "),
         Pt("Foi excluído o cadastro do "), kRecordCode, N::Typed, R::None, true, true,
         Pt("Código de Operação Fiscal").Utf8},
        {"TBSitTrib", "ACADSITT", "CODIGO", "DESCRICAO",
         Pt("Gravações foram efetuadas no cadastro de \"Situação Tributária\" no código de registro: "),
         Pt("Foi excluído o cadastro da \"Situação Tributária\": "), kRecordCode, N::Padded, R::None},
        {"TBFPagto", "ACADFPGT", "CODIGO", "NOME",
         Pt("Gravações foram efetuadas no cadastro de \"Formas de Pagamento\" no código de registro: "),
         Pt("Foi excluído o cadastro da \"Forma de Pagamento\": "), kRecordCode, N::Padded, R::PaymentForm},
        {"TBPrazo", "ACADPRZO", "FPAGTO", "DIAS", Phrase{""}, Phrase{""}, Phrase{""}, N::FromForm, R::PaymentTerms,
         false},
        {"TBHist", "ACADHIST", "CODIGO", "DESCRICAO",
         Pt("Gravações foram efetuadas no cadastro de \"Históricos\" no código de registro: "),
         Pt("Foi excluído o cadastro do \"Histórico\": "), kRecordCode, N::Padded, R::None},
        {"TBObs", "ACADOBSR", "CODIGO", "DESCRICAO",
         Pt("Gravações foram efetuadas no cadastro de \"Observações\" no código de registro: "),
         Pt("Foi excluído o cadastro da \"Observação\": "), kRecordCode, N::Padded, R::None},
        {"TBBancos", "ACADBANC", "CODIGO", "NOME",
         Pt("Gravações foram efetuadas no cadastro de \"Bancos\" no código de registro: "),
         Pt("Foi excluído o cadastro do \"Banco\": "), kRecordCode, N::Padded, R::None},
        {"TBOpBanc", "ACADOPBC", "CODIGO", "DESCRICAO",
         Pt("Gravações foram efetuadas no cadastro de \"Operações Bancárias\" no código de registro: "),
         Pt("Foi excluído o cadastro da \"Operação Bancária\": "), kRecordCode, N::Padded, R::None},
        {"TBTipMoed", "TPMOEDAS", "CODIGO", "NOME",
         Pt("Gravações foram efetuadas no cadastro de \"Tipos de Moedas\" no código de registro: "),
         Pt("Foi excluído o cadastro do \"Tipo de Moeda\": "), kRecordCode, N::Padded, R::None},
        {"TBPlanCont", "PLANOCTA", "CODIGO", "NOME",
         Pt("Gravações foram efetuadas no cadastro de \"Plano de Contas\" no código de registro: "),
         Pt("Foi excluído o cadastro de \"Plano de Contas\": "), kRecordCode, N::Padded, R::None},
        {"TBTipAtiv", "ACADATIV", "CODIGO", "DESCRICAO",
         Pt("Gravações foram efetuadas no cadastro de \"Tipos de Atividades\" no código de registro: "),
         Pt("Foi excluído o cadastro do \"Tipo de Atividade\": "), kRecordCode, N::Padded, R::None},
        {"TBCtrCust", "ACADCUST", "CODIGO", "NOME",
         Pt("Gravações foram efetuadas no cadastro de \"Centros de Custo\" no código de registro: "),
         Pt("Foi excluído o cadastro do \"Centro de Custo\": "), kRecordCode, N::Padded, R::None},
        {"TBVended", "ACADVEND", "CODIGO", "NOME",
         Pt("Gravações foram efetuadas no cadastro de \"Vendedores\" no código de registro: "),
         Pt("Foi excluído o cadastro do(a) \"Vendedor(a)\": "), kRecordCode, N::Padded, R::None},
        {"TBFornec", "ACADFORN", "CODIGO", "NOME",
         Pt("Gravações foram efetuadas no cadastro de \"Fornecedores\" no código de registro: "),
         Pt("Foi excluído o cadastro do(a) \"Fornecedor(a)\": "), kRecordCode, N::Padded, R::None},
        {"TBTransp", "ACADTRAN", "CODIGO", "NOME",
         Pt("Gravações foram efetuadas no cadastro de \"Transportadores\" no código de registro: "),
         Pt("Foi excluído o cadastro da \"Transportadora\": "), kRecordCode, N::Padded, R::None},
        {"TBCtaCorr", "ACADCTAC", "BANCO", "CTA_CORR",
         Pt("Gravações foram efetuadas no cadastro de \"Contas Correntes\" no código de Banco: "),
         Pt("Foi excluído o cadastro da \"Conta Corrente\": "), Pt(", referente ao código de Banco: "), N::Typed,
         R::None, true, false},
        {"TBConv", "ACADCONV", "CODIGO", "DESCRICAO",
         Pt("Gravações foram efetuadas no cadastro de \"Convênios\" no código de registro: "),
         Pt("Foi excluído o cadastro do \"Convênio\": "), kRecordCode, N::Padded, R::None, true, false},
        {"TBTblPreco", "TBLPRECO", "CODIGO", "NOME",
         Pt("Gravações foram efetuadas no cadastro de \"Listas de Preços\" no código de registro: "),
         Pt("Foi excluído o cadastro da \"Lista de Preços\": "), kRecordCode, N::Padded, R::None},
        {"TBUnidMed", "UNIDMED", "CODIGO", "SIGLA",
         Pt("Gravações foram efetuadas no cadastro de \"Unidades de Medida\" no código de registro: "),
         Pt("Foi excluído o cadastro de \"Unidades de Medida\": "), kRecordCode, N::Engine, R::Unit},
    };
    return members;
}

CodeTables::CodeTables(HotelModel& model, TDM& dm, Services& services) : model_(model), dm_(dm), services_(services) {
    const std::vector<CodeTableMember>& members = CodeTableMembers();
    bound_.reserve(members.size());
    for (const CodeTableMember& m : members) {
        vrd::TVRDTable* t = nullptr;
        // The payment forms already have a table in the model. It is taken over here, so that both
        // sides work on the same record and the same edit state.
        if (m.rule == CodeRule::PaymentForm) {
            t = &model.TBFPagto();
        } else {
            t = vrd::data::MakeComponent<vrd::TVRDTable>(&model);
            t->SetName(m.dataSet);
            t->SetSessionName(dm.IBD().SessionName());
            t->SetDatabaseName(kDatabaseName);
            t->SetTableName(m.table);
        }
        bound_.push_back({&m, t});
    }
    dsTBFPagto_ = vrd::data::MakeComponent<vrd::data::TDataSource>(&model);
    dsTBFPagto_->SetName("DsTBFPagto");
    dsTBFPagto_->SetDataSet(&model.TBFPagto());
    // A surcharge percentage and an adjustment index never stay together.
    dsTBFPagto_->OnUpdateData = [this](vrd::data::TDataSource&) {
        vrd::TVRDTable& f = model_.TBFPagto();
        // Outside an edit there is nothing to correct, and the fields are not to be written.
        if (!Editing(f)) return;
        if (f.FieldByName("INDICE_R").AsFloat() > 0) f.FieldByName("INDICE_M").SetAsFloat(0);
    };
    // Done in a second loop, once bound_ is complete: the handlers keep a reference to their
    // element, which would dangle if a later push_back moved the vector's storage.
    for (Bound& b : bound_) Bind(b);
}

vrd::TVRDTable& CodeTables::Table(const char* dataSet) {
    for (Bound& b : bound_)
        if (vrd::data::SameName(b.member->dataSet, dataSet)) return *b.table;
    // An unknown name raises instead of giving a null table, as the method returns a reference.
    throw std::invalid_argument(std::string("no code table ") + dataSet);
}

QString CodeTables::Tr(Phrase p) const { return services_.Tr(p); }

// The handlers share two pieces of state. codeGiven and retries belong to one table and span a
// single post; pendingLine_ is common to all the tables and spans a single delete.
void CodeTables::Bind(Bound& b) {
    vrd::TVRDTable& t = *b.table;
    t.BeforePost = [this, &b](vrd::data::TDataSet&) { BeforePost(b); };
    t.AfterPost = [this, &b](vrd::data::TDataSet&) {
        b.codeGiven = false;
        // The line is built after the post, so it shows the code that was really stored, even if a
        // retry changed it. Here it is added before the commit; AfterDelete does it the other way
        // round.
        if (b.member->audited && model_.LoggedIn()) model_.AddAuditLine(SaveLine(*b.member, *b.table));
        dm_.RedeGravaDados();
    };
    // A code given here that another desk took meanwhile: the next one.
    t.OnPostError = [this, &b](vrd::data::TDataSet&, const vrd::data::EDatabaseError& e, vrd::data::TDataAction& action) {
        const std::string text = e.what();
        TField& code = b.table->FieldByName(b.member->codeColumn);
        // Only a code given by BeforePost may be replaced, and only for a unique or primary key
        // failure, which is recognised by its constraint name in the message. Suppose two desks
        // both got 0007: the second post fails, asks Maximo again and is retried with the new
        // code. After kCodeRetries attempts the failure stands.
        if (b.codeGiven && b.retries < kCodeRetries && (ContainsNoCase(text, "C_Unique") || ContainsNoCase(text, "C_PK"))) {
            ++b.retries;
            code.SetAsString(ToEngine(dm_.Maximo(FromEngine(b.member->codeColumn), FromEngine(b.member->table))));
            action = vrd::data::TDataAction::daRetry;
            return;
        }
        // The given code is taken out again, because BeforePost keeps a code it finds: left in the
        // field, it would pass for a typed one at the next post and not be replaced. A code the
        // user typed stays for correction.
        if (b.codeGiven) code.Clear();
        b.codeGiven = false;
        action = vrd::data::TDataAction::daFail;
    };
    t.BeforeDelete = [this, &b](vrd::data::TDataSet&) {
        // Cleared first, so that a delete abandoned at the question leaves no line of an earlier
        // one behind.
        pendingLine_.clear();
        if (!AskBeforeDelete(*b.member, *b.table)) throw vrd::rtl::EAbort("");
        // Built now because the record's name and code can't be read once it is deleted.
        if (b.member->audited && model_.LoggedIn()) pendingLine_ = DeleteLine(*b.member, *b.table);
    };
    t.AfterDelete = [this](vrd::data::TDataSet&) {
        QString line;
        // Taken out before the commit, so pendingLine_ is empty even if the commit raises; in that
        // case the line is not written.
        line.swap(pendingLine_);
        dm_.RedeGravaDados();
        if (!line.isEmpty()) model_.AddAuditLine(line);
    };
    t.OnDeleteError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        // The record is still there, so the line that reports its deletion is dropped.
        pendingLine_.clear();
        action = vrd::data::TDataAction::daFail;
    };
}

// Supplies the code for two kinds of table: FromForm takes it from the current payment form,
// Padded from Maximo when the field is empty. For the other kinds the field is left as it stands.
void CodeTables::BeforePost(Bound& b) {
    const CodeTableMember& m = *b.member;
    vrd::TVRDTable& t = *b.table;
    // Each post starts with a fresh count, so the retries of an earlier record don't use up those
    // of this one.
    b.retries = 0;
    b.codeGiven = false;
    if (m.next == NextCode::FromForm) {
        vrd::TVRDTable& forms = model_.TBFPagto();
        // With the payment forms closed or empty there is no current form, and the column keeps
        // its value.
        if (forms.Active() && !forms.IsEmpty())
            t.FieldByName(m.codeColumn).SetAsString(forms.FieldByName("CODIGO").AsString());
        return;
    }
    if (m.next != NextCode::Padded) return;
    TField& code = t.FieldByName(m.codeColumn);
    // An existing record keeps its code when it is edited, and so does a new one for which the
    // user typed a code.
    if (!Text(code).isEmpty()) return;
    code.SetAsString(ToEngine(dm_.Maximo(FromEngine(m.codeColumn), FromEngine(m.table))));
    // Marks the code as given here, which allows the error handler to replace it or take it back.
    b.codeGiven = true;
}

// The SQL must name its parameter :k and give the number in its first column. The result is 0 when
// the query is not open or has no row. Qry0 is shared, so it is closed again before returning.
int CodeTables::Count(const QString& sql, const QVariant& key) {
    vrd::TVRDQuery& q = dm_.Qry0();
    dm_.ProcessaSQL(q, sql, false, {{QStringLiteral("k"), key}});
    const int n = q.Active() && !q.Eof() ? q.Fields(0).AsInteger() : 0;
    q.Close();
    return n;
}

// Gives true when the delete may go on. Only payment forms and units of measure are looked up, and
// the user is asked only if they are in use: a form named by three stays brings up the question
// with the number 3, one named by none is deleted without a question. Nothing here changes the
// records that name it.
bool CodeTables::AskBeforeDelete(const CodeTableMember& m, vrd::TVRDTable& t) {
    auto quoted = [&](const char* field) { return QStringLiteral("'") + Text(t.FieldByName(field)) + QStringLiteral("'"); };
    QString question;
    if (m.rule == CodeRule::PaymentForm) {
        const int stays = Count(QStringLiteral("Select COUNT(*) From ENTRAHOSPEDE WHERE ENT_CODFPAGTO = :k"),
                                Text(t.FieldByName("CODIGO")));
        if (stays == 0) return true;
        question = Tr(Pt("Atualmente a forma de pagamento ")) + quoted("NOME") + Tr(Pt(" está associada à ")) +
                   QString::number(stays) +
                   Tr(Pt(" registro(s) de entrada(s), se for excluída, este(s) registro(s) ficará(ão) com sua forma de "
                         "pagamento indefinida! Tem certeza que deseja excluir a forma de pagamento ")) +
                   quoted("NOME") + QStringLiteral("?");
    } else if (m.rule == CodeRule::Unit) {
        const int products = Count(QStringLiteral("Select COUNT(*) From PRODUTO WHERE PRO_CODUNIDMED = :k"),
                                   t.FieldByName("CODIGO").AsInteger());
        // The unit's code is compared as a number, whereas the payment form's code above is bound
        // as text.
        if (products == 0) return true;
        question = Tr(Pt("Atualmente a unidade de medida ")) + quoted("SIGLA") + Tr(Pt(" está associada à ")) +
                   QString::number(products) +
                   Tr(Pt(" registro(s) de produto(s), se for excluída, este(s) produto(s) ficará(ão) com sua unidade de "
                         "medida indefinida! Tem certeza que deseja excluir a unidade de medida ")) +
                   quoted("DESCRICAO") + QStringLiteral("?");
    } else {
        return true;
    }
    // Only No abandons.
    return services_.Dlg().ShowMessageDlg(question, kMsgInformacao, kButtonsYesNo) != kAnswerNo;
}

QString CodeTables::SaveLine(const CodeTableMember& m, vrd::TVRDTable& t) {
    const QString code = Text(t.FieldByName(m.codeColumn));
    // Phrase and user part are chosen together: either both come through the translation side or
    // the line keeps the phrase's base text.
    if (!m.saveTranslated) return m.saveLine.Base() + code + model_.UserPart(false);
    return Tr(m.saveLine) + code + model_.UserPart(true);
}

QString CodeTables::DeleteLine(const CodeTableMember& m, vrd::TVRDTable& t) {
    QString opening;
    if (m.twiceTranslatedName != nullptr) {
        TranslationLookup& lang = services_.Lang();
        // The name is translated first, set in quotes into the untranslated opening, and then the
        // whole sentence is looked up. For TBCFOP without any translation this gives: Foi excluído
        // o cadastro do "Código de Operação Fiscal": . The lookup therefore works on a text that
        // already holds the translated name.
        opening = lang.CadastraLang(m.deleteOpening.Base() + QStringLiteral("\"") + Tr(Phrase{m.twiceTranslatedName}) +
                                        QStringLiteral("\": "),
                                    lang.LangBase, lang.LangAtiva);
    } else {
        opening = Tr(m.deleteOpening);
    }
    // Example from TBCtaCorr, in the base language: account 1234-5 of bank 001 gives: Foi excluído
    // o cadastro da "Conta Corrente": 1234-5, referente ao código de Banco: 001, followed by the
    // user part.
    return opening + Text(t.FieldByName(m.nameColumn)) + Tr(m.codeLabel) + Text(t.FieldByName(m.codeColumn)) +
           model_.UserPart(true);
}

}  // namespace quarvel::model
