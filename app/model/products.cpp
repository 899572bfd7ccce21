// The two product tables kept in step, and a product's delete.

#include <QVariant>

#include "app/admin/data_module.h"
#include "app/model/hotel_model.h"
#include "app/model/model_fields.h"
#include "app/model/code_tables.h"
#include "app/model/stock.h"
#include "app/model/stock_sql.h"
#include "app/services/dialogs.h"
#include "app/services/services.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "platform/data/field.h"
#include "platform/rtl/errors.h"

namespace quarvel::model {

using namespace fields;

namespace {
bool IsOpen(const vrd::data::TDataSet& ds) { return ds.Active(); }
// An empty field goes to the twin as SQL null, so an unknown stock does not turn into a stock of
// 0. IntOrNull does the same for the unit.
QVariant FloatOrNull(const TField& f) { return f.IsNull() ? QVariant() : QVariant(f.AsFloat()); }
QVariant IntOrNull(const TField& f) { return f.IsNull() ? QVariant() : QVariant(f.AsInteger()); }
// Recognizes a key already in use by the constraint names in the error's text. The post handlers
// combine it with productCodeGiven_, so that only a code the save itself chose is replaced.
bool TakenKey(const std::string& text) { return ContainsNoCase(text, "C_Unique") || ContainsNoCase(text, "C_PK"); }
// Narrower than IsConflict: of its codes only -4 counts, the case that reading the row again can
// settle. Other errors at the start of an edit fail at once.
bool ChangedSinceShown(const vrd::data::EDatabaseError& e) {
    const auto* engine = dynamic_cast<const vrd::EVRDEngineError*>(&e);
    return engine != nullptr && engine->ErrorCode == -4;
}
}  // namespace

// A product row keeps its stock out of its own saves: the stock moves only
// by the movements' updates, which another desk may make while this one
// shows or edits the row. An existing row's stock field cannot be typed, so
// its save writes back the stock it locked at the edit's start; a new row
// starts with the stock it is given. A row whose stock another desk moved
// since it was shown is read again when its edit begins.
void Stock::GuardStock(vrd::TVRDTable& table, const char* stock) {
    // The handlers below hold a reference to this field, so MakeFields must have run before
    // GuardStock, and the field must not be made anew afterwards.
    TField& field = table.FieldByName(stock);
    // Both product tables share this counter, so each edit starts it from 0.
    table.BeforeEdit = [this](vrd::data::TDataSet&) { staleEdits_ = 0; };
    table.OnEditError = [this](vrd::data::TDataSet& ds, const vrd::data::EDatabaseError& e,
                               vrd::data::TDataAction& action) {
        // The count goes up before the test: errors 1 to 59 read the row again and retry, the 60th
        // lets the edit fail.
        if (ChangedSinceShown(e) && ++staleEdits_ < kStageAttempts) {
            // The retry needs the fresh row; with the old values it would meet the same difference
            // again.
            ds.Refresh();
            action = vrd::data::TDataAction::daRetry;
            return;
        }
        action = vrd::data::TDataAction::daFail;
    };
    // The lock on the field is lifted before an insert and after a cancel here; after a successful
    // save the AfterPost handlers in BindProducts lift it. A new path out of an edit must lift it
    // too.
    table.AfterEdit = [&field](vrd::data::TDataSet&) { field.SetReadOnly(true); };
    table.BeforeInsert = [&field](vrd::data::TDataSet&) { field.SetReadOnly(false); };
    table.AfterCancel = [&field](vrd::data::TDataSet&) { field.SetReadOnly(false); };
}

QString Stock::ProductSaveLine(const QString& code) {
    return Tr(Pt("Gravações foram efetuadas no cadastro de \"Produtos\" no código de registro: ")) + code;
}

void Stock::BindProducts() {
    vrd::TVRDTable& p = *tbProd_;
    MakeFields(p);
    p.BeforePost = [this](vrd::data::TDataSet&) { TBProdBeforePost(); };
    GuardStock(p, "PRO_ESTOQATUAL");
    p.AfterPost = [this](vrd::data::TDataSet& ds) {
        tbProd_->FieldByName("PRO_ESTOQATUAL").SetReadOnly(false);
        const QString line = ProductSaveLine(Text(ds.FieldByName("PRO_CODPRODUTO")));
        productCodeGiven_ = false;
        // True when TBProdBeforePost wrote the catalogue twin in a transaction, which now has to
        // be completed; the audit line is handed over before Committed is called.
        if (productStaged_) {
            productStaged_ = false;
            model_.AuditLater(line);
            model_.Committed();
        } else {
            // The catalogue is open: its own save copies; nothing is
            // committed or told here.
            model_.AddAuditLine(line + model_.UserPart(true));
        }
    };
    p.OnPostError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError& e, vrd::data::TDataAction& action) {
        // Only a save that staged its twin has something to give up. With the catalogue open
        // TBProdBeforePost returns before staging.
        if (productStaged_) model_.Abandon();
        productStaged_ = false;
        TField& code = tbProd_->FieldByName("PRO_CODPRODUTO");
        // A code typed by the user that is already taken is no reason to retry: it fails and stays
        // in the field for correction. A code given by the save, or a conflict with another desk,
        // is tried again.
        if ((productCodeGiven_ && TakenKey(e.what())) || IsConflict(e)) {
            if (++retries_ < kStageAttempts) {
                // An empty code makes TBProdBeforePost take the next number. The call also stages
                // the twin again, since Abandon has given up the first attempt.
                if (productCodeGiven_) code.Clear();
                TBProdBeforePost();
                action = vrd::data::TDataAction::daRetry;
                return;
            }
        }
        // The row goes back to having no code, so that the user's next save draws a new number
        // instead of repeating the one that failed.
        if (productCodeGiven_) code.Clear();
        productCodeGiven_ = false;
        action = vrd::data::TDataAction::daFail;
    };
    // The related rows are staged before the product's own row goes. AfterDelete then completes
    // them together, while a failed delete abandons the staged part as well.
    p.BeforeDelete = [this](vrd::data::TDataSet&) { ProductDelete(false); };
    p.AfterDelete = [this](vrd::data::TDataSet&) { model_.Committed(); };
    p.OnDeleteError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        model_.Abandon();
        action = vrd::data::TDataAction::daFail;
    };

    vrd::TVRDTable& c = *tbCadProd_;
    MakeFields(c);
    c.FieldByName("CODIGO").SetDisplayLabel(ToEngine(Tr(Pt("Código de Barras"))));
    c.FieldByName("SALDO_INI").SetDisplayLabel(ToEngine(Tr(Pt("Estoque Inicial"))));
    c.FieldByName("SALDO_ATU").SetDisplayLabel(ToEngine(Tr(Pt("Estoque Atual"))));
    GuardStock(c, "SALDO_ATU");
    c.BeforePost = [this](vrd::data::TDataSet&) { TBCadProdBeforePost(); };
    c.AfterPost = [this](vrd::data::TDataSet&) {
        tbCadProd_->FieldByName("SALDO_ATU").SetReadOnly(false);
        productCodeGiven_ = false;
        // With TBProd open only the twin's stock was set: committed, told
        // to nobody.
        if (productStaged_)
            model_.Committed();
        else if (dm_.IBD().InTransaction())
            dm_.IBD().Commit();
        productStaged_ = false;
    };
    c.OnPostError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError& e, vrd::data::TDataAction& action) {
        // Unconditional, unlike in the handler for tbProd_, because TBCadProdBeforePost calls
        // Staged on every save, whether or not the twin is copied.
        model_.Abandon();
        productStaged_ = false;
        if ((productCodeGiven_ && TakenKey(e.what())) || IsConflict(e)) {
            if (++retries_ < kStageAttempts) {
                // Only CODIGO is emptied here, as productCodeGiven_ speaks of that field in this
                // table and of PRO_CODPRODUTO in the other.
                if (productCodeGiven_) tbCadProd_->FieldByName("CODIGO").Clear();
                TBCadProdBeforePost();
                action = vrd::data::TDataAction::daRetry;
                return;
            }
        }
        if (productCodeGiven_) tbCadProd_->FieldByName("CODIGO").Clear();
        productCodeGiven_ = false;
        action = vrd::data::TDataAction::daFail;
    };
    c.BeforeDelete = [this](vrd::data::TDataSet&) { ProductDelete(true); };
    c.AfterDelete = [this](vrd::data::TDataSet&) { model_.Committed(); };
    // The handler uses nothing but model_, so both tables can share it.
    c.OnDeleteError = p.OnDeleteError;
}

// Prices default to 0, a new product takes the next code; while the
// catalogue is closed its twin takes name, unit and prices, in the save's
// transaction.
void Stock::TBProdBeforePost() {
    vrd::TVRDTable& p = *tbProd_;
    for (const char* name : {"PRO_PRECOCUSTO", "PRO_PRECOVENDA"})
        if (p.FieldByName(name).IsNull()) p.FieldByName(name).SetAsFloat(0);
    if (!productStaged_) retries_ = 0;
    TField& code = p.FieldByName("PRO_CODPRODUTO");
    // The code must be settled before the twin is written, as the twin is found by it. The flag
    // remembers that the number was drawn here and may be replaced if another desk takes it first.
    if (Text(code).isEmpty()) {
        code.SetAsString(ToEngine(dm_.Maximo(QStringLiteral("PRO_CODPRODUTO"), QStringLiteral("PRODUTO"))));
        productCodeGiven_ = true;
    }
    // Leaves productStaged_ false, which sends AfterPost down the branch that commits nothing.
    if (IsOpen(*tbCadProd_)) return;
    productStaged_ = true;
    model_.Staged([&] {
        StockSql sql(*work_);
        const QString product = Text(code);
        const std::vector<SqlParam> values = {{QStringLiteral("n"), Text(p.FieldByName("PRO_PRODUTO"))},
                                              {QStringLiteral("u"), IntOrNull(p.FieldByName("PRO_CODUNIDMED"))},
                                              {QStringLiteral("pc"), p.FieldByName("PRO_PRECOCUSTO").AsFloat()},
                                              {QStringLiteral("pv"), p.FieldByName("PRO_PRECOVENDA").AsFloat()},
                                              {QStringLiteral("c"), product}};
        // Update first, insert only if no row was changed. The comparison ignores letter case, so
        // a code stored as "ab1" is found for "AB1" and no second twin is made. SALDO_ATU is in
        // neither statement, so this save sets no stock in the catalogue.
        sql.Exec(QStringLiteral("UPDATE ACADPROD SET NOME = :n, CODUNIDMED = :u, PRECO_CUST = :pc, PRECO_VEND = :pv "
                                "WHERE UPPER(CODPRODUTO) = UPPER(:c)"),
                 values);
        if (sql.RowsAffected() > 0) return;
        std::vector<SqlParam> insert = values;
        // The catalogue row has a key of its own, CODIGO, besides the link in CODPRODUTO. It is
        // drawn only when a row is really inserted, and added to a copy because the update has no
        // :k.
        insert.push_back({QStringLiteral("k"), dm_.Maximo(QStringLiteral("CODIGO"), QStringLiteral("ACADPROD"))});
        sql.Exec(QStringLiteral("INSERT INTO ACADPROD (CODIGO, CODPRODUTO, NOME, CODUNIDMED, PRECO_CUST, PRECO_VEND) "
                                "VALUES (:k, :c, :n, :u, :pc, :pv)"),
                 insert);
    });
}

// The codes; then, while TBProd is closed, the twin takes name, unit and
// prices (its save line written). The stock goes to the twin only with a
// new row: an existing row's save leaves the stock of both to the
// movements.
void Stock::TBCadProdBeforePost() {
    vrd::TVRDTable& c = *tbCadProd_;
    if (!productStaged_) retries_ = 0;
    // CODPRODUTO ties this row to its twin in PRODUTO, so an empty one is filled before the
    // statements below search by it.
    TField& link = c.FieldByName("CODPRODUTO");
    if (Text(link).isEmpty())
        link.SetAsString(ToEngine(dm_.Maximo(QStringLiteral("CODPRODUTO"), QStringLiteral("ACADPROD"))));
    TField& code = c.FieldByName("CODIGO");
    if (Text(code).isEmpty()) {
        code.SetAsString(ToEngine(dm_.Maximo(QStringLiteral("CODIGO"), QStringLiteral("ACADPROD"))));
        productCodeGiven_ = true;
    }
    // While TBProd is closed nobody else fills the twin in PRODUTO, so this save has to do it.
    const bool copy = !IsOpen(*tbProd_);
    const bool isNew = c.State() == vrd::data::dsInsert;
    // AfterPost reads this to choose between Committed and a plain commit of the database.
    productStaged_ = copy;
    model_.Staged([&] {
        StockSql sql(*work_);
        const QVariant product = Text(link);
        const QVariant stock = FloatOrNull(c.FieldByName("SALDO_ATU"));
        if (!copy) {
            // With TBProd open the twin takes nothing but the opening stock of a new row; for an
            // existing row this save writes nothing to PRODUTO.
            if (isNew)
                sql.Exec(QStringLiteral("UPDATE PRODUTO SET PRO_ESTOQATUAL = :s WHERE UPPER(PRO_CODPRODUTO) = UPPER(:c)"),
                         {{QStringLiteral("s"), stock}, {QStringLiteral("c"), product}});
            return;
        }
        // The order counts: the update of an existing row picks its parameters by position and
        // leaves out index 4, the stock. A new entry has to go after these or the indexes below
        // must change.
        const std::vector<SqlParam> values = {
            {QStringLiteral("n"), Text(c.FieldByName("NOME"))},
            {QStringLiteral("u"), IntOrNull(c.FieldByName("CODUNIDMED"))},
            {QStringLiteral("pc"), c.FieldByName("PRECO_CUST").AsFloat()},
            {QStringLiteral("pv"), c.FieldByName("PRECO_VEND").AsFloat()},
            {QStringLiteral("s"), stock},
            {QStringLiteral("c"), product}};
        // The stock column and its parameter come and go together, so the list passed always fits
        // the placeholders in the text.
        sql.Exec(QStringLiteral("UPDATE PRODUTO SET PRO_PRODUTO = :n, PRO_CODUNIDMED = :u, PRO_PRECOCUSTO = :pc, "
                                "PRO_PRECOVENDA = :pv") +
                     (isNew ? QStringLiteral(", PRO_ESTOQATUAL = :s") : QString()) +
                     QStringLiteral(" WHERE UPPER(PRO_CODPRODUTO) = UPPER(:c)"),
                 isNew ? values : std::vector<SqlParam>{values[0], values[1], values[2], values[3], values[5]});
        // A missing twin is created whole, with the stock, even when the catalogue row itself is
        // an old one; there is no stock in PRODUTO yet that could be overwritten.
        if (sql.RowsAffected() == 0)
            sql.Exec(QStringLiteral("INSERT INTO PRODUTO (PRO_CODPRODUTO, PRO_PRODUTO, PRO_CODUNIDMED, PRO_PRECOCUSTO, "
                                    "PRO_PRECOVENDA, PRO_ESTOQATUAL) VALUES (:c, :n, :u, :pc, :pv, :s)"),
                     values);
        model_.AuditLater(ProductSaveLine(product.toString()));
    });
}

// SelProdDel, then the twin and the tax rows, all in one transaction; the
// question's No leaves everything.
void Stock::ProductDelete(bool catalogue) {
    StockSql sql(*work_);
    QString code, link, name;
    // Collects both keys, since the tables do not use the same one: link is the product's code in
    // PRODUTO, code the catalogue's CODIGO.
    if (catalogue) {
        code = Text(tbCadProd_->FieldByName("CODIGO"));
        link = Text(tbCadProd_->FieldByName("CODPRODUTO"));
        name = Text(tbCadProd_->FieldByName("NOME"));
    } else {
        link = Text(tbProd_->FieldByName("PRO_CODPRODUTO"));
        name = Text(tbProd_->FieldByName("PRO_PRODUTO"));
        vrd::TVRDQuery& q =
            sql.Open(QStringLiteral("Select CODIGO, NOME From ACADPROD WHERE CODPRODUTO = :c"), {{QStringLiteral("c"), link}});
        // A twin's name replaces the product's own in the question. Without a twin the code stays
        // empty, and the steps for stock movements and tax rows further down are skipped or count
        // as 0.
        if (!q.Eof()) {
            code = Text(q.Fields(0));
            name = Text(q.Fields(1));
        }
        q.Close();
    }
    auto count = [&](const QString& select, const QString& key) {
        vrd::TVRDQuery& q = sql.Open(select, {{QStringLiteral("k"), key}});
        const int n = q.Eof() ? 0 : q.Fields(0).AsInteger();
        q.Close();
        return n;
    };
    // Consumption in BAR is counted by the product's code, stock movements in ESTQPROD by the
    // catalogue's. A product with neither is deleted without a question.
    const int lines = count(QStringLiteral("Select COUNT(*) From BAR WHERE BAR_CODPRODUTO = :k"), link);
    const int moves = code.isEmpty() ? 0 : count(QStringLiteral("Select COUNT(*) From ESTQPROD WHERE PRODUTO = :k"), code);
    if (lines > 0 || moves > 0) {
        const QString question =
            Tr(Pt("Atualmente existe(m) ")) + QString::number(lines) + Tr(Pt(" registro(s) de consumo e ")) +
            QString::number(moves) +
            Tr(Pt(" registro(s) de movimento(s) de estoque relacionado(s) ao produto ")) + QStringLiteral("'") + name +
            QStringLiteral("'") +
            Tr(Pt(". Não é possível excluir o cadastro deste produto sem também excluir o(s) registro(s) de consumo e "
                  "movimentos de estoque relacionado(s) a ele! Você deseja excluir todos os registros de consumo e "
                  "movimentos estoque relacionados a este produto?"));
        // The question comes before anything is staged, so any answer but Yes only has to stop the
        // delete; there is nothing to take back.
        if (services_.Dlg().ShowMessageDlg(question, kMsgConfirme, kButtonsYesNo) != kAnswerYes)
            throw vrd::rtl::EAbort("");
    }
    // The twin is deleted by statement only while its table is closed; with that table open its
    // row is left as it is.
    const bool twin = catalogue ? !IsOpen(*tbProd_) : !IsOpen(*tbCadProd_);
    model_.Staged([&] {
        // Dependent rows go before the twin: consumption by link, then stock and movements by
        // code.
        if (lines > 0 || moves > 0) {
            model_.StageCascade(HotelModel::Cascade::ProductConsumption, link);
            model_.StageCascade(HotelModel::Cascade::ProductStock, code);
            model_.StageCascade(HotelModel::Cascade::ProductMoves, code);
        }
        // The hotel product's delete line, written when it goes.
        QString productName = catalogue ? QString() : Text(tbProd_->FieldByName("PRO_PRODUTO"));
        // Deleting from TBProd always removes the hotel product. From the catalogue it counts only
        // when the twin is deleted here and was really found, so no line tells of a product that
        // never existed.
        bool productGoes = !catalogue;
        if (catalogue && twin) {
            vrd::TVRDQuery& q = sql.Open(QStringLiteral("Select PRO_PRODUTO From PRODUTO WHERE UPPER(PRO_CODPRODUTO) = "
                                                        "UPPER(:c)"),
                                         {{QStringLiteral("c"), link}});
            productGoes = !q.Eof();
            // The name is read before the statement that removes the row, as the audit line still
            // needs it.
            if (productGoes) productName = Text(q.Fields(0));
            q.Close();
            sql.Exec(QStringLiteral("DELETE FROM PRODUTO WHERE UPPER(PRO_CODPRODUTO) = UPPER(:c)"),
                     {{QStringLiteral("c"), link}});
        }
        if (!catalogue && twin && !code.isEmpty())
            sql.Exec(QStringLiteral("DELETE FROM ACADPROD WHERE CODIGO = :k"), {{QStringLiteral("k"), code}});
        // Tax rows hang on the catalogue row, so they go when that row goes, whether by the
        // table's own delete or as the twin. If the catalogue is open during a delete from TBProd,
        // they stay with it.
        if ((catalogue || twin) && !code.isEmpty())
            sql.Exec(QStringLiteral("DELETE FROM APRDTRIB WHERE COD_PROD = :k"), {{QStringLiteral("k"), code}});
        // Handed over within the staged work, so the line belongs to the same delete as the rows
        // it reports.
        if (productGoes)
            model_.AuditLater(Tr(Pt("Foi excluído o produto: ")) + productName +
                              Tr(kRecordCodeWords) + link);
    });
}

}  // namespace quarvel::model
