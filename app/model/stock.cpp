// Stock movements, their summary rows and the movement of a consumption
// line (OperEstoq).

#include "app/model/stock.h"

#include <QDate>
#include <QVariant>

#include "app/admin/data_module.h"
#include "app/model/hotel_model.h"
#include "app/model/model_fields.h"
#include "app/model/stock_sql.h"
#include "app/services/dialogs.h"
#include "app/services/services.h"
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
// The stored text of the one kind that adds to the stock. CountOf compares TIPO with it exactly,
// so any other text, an empty one included, counts as an exit.
constexpr char kEntrada[] = "Entrada";

// A null dataset counts as closed, so the rules that ask about TBBar also work before one has been
// given.
bool IsClosed(const vrd::data::TDataSet* ds) { return ds == nullptr || !ds->Active(); }
}  // namespace

// The Bind calls stand last because they hang fields and handlers on tables that must exist by
// then; BindMovements, for one, also uses the catalogue as a lookup source. The work query takes
// the session of dm.IBD(), the database whose transaction state the handlers test, so that its
// updates belong to that transaction.
Stock::Stock(HotelModel& model, TDM& dm, Services& services) : model_(model), dm_(dm), services_(services) {
    tbProd_ = MakeTable("TBProd", "PRODUTO");
    tbCadProd_ = MakeTable("TBCadProd", "ACADPROD");
    tbStoqProd_ = MakeTable("TBStoqProd", "ESTQPROD");
    tbMvToProd_ = MakeTable("TBMvToProd", "MVTOPROD");
    tbSitTrib_ = MakeTable("TBCadProdSitTrib", "APRDTRIB");
    tbForn_ = MakeTable("TBCadProdForn", "APRDFORN");
    tbComposic_ = MakeTable("TBComposic", "APRDCOMP");
    tbGrntVend_ = MakeTable("TBGrntVend", "VENDGRNT");
    tbGrntCompr_ = MakeTable("TBGrntCompr", "COMPGRNT");
    tbPrecoTbl_ = MakeTable("TBPrecoTbl", "PRECOTBL");
    qryCadProd_ = vrd::data::MakeComponent<vrd::TVRDQuery>(&model);
    qryCadProd_->SetName("QryCadProd");
    qryCadProd_->SetSessionName(dm.IBD().SessionName());
    qryCadProd_->SetDatabaseName(kDatabaseName);
    qryCadProd_->SetSQLText("Select * From ACADPROD");
    work_ = vrd::data::MakeComponent<vrd::TVRDQuery>(&model);
    work_->SetName("QryStockWork");
    work_->SetSessionName(dm.IBD().SessionName());
    work_->SetDatabaseName(kDatabaseName);
    BindProducts();
    BindMovements();
    BindCosting();
    BindSubRecords();
}

// The model's tables and the stock's share one owner and one way of being made.
vrd::TVRDTable* Stock::MakeTable(const char* name, const char* table) { return model_.MakeTable(name, table); }

QString Stock::Tr(Phrase p) const { return services_.Tr(p); }

void Stock::Info(const QString& text) { services_.Dlg().ShowMessageDlg(text, kMsgInformacao, kButtonsOK); }

// ---------------------------------------------------------------- movements

void Stock::BindMovements() {
    vrd::TVRDTable& m = *tbStoqProd_;
    MakeFields(m);
    // The product's name is looked up in the catalogue by PRODUTO = CODIGO and the shown kind is
    // calculated; neither is a column to be saved.
    TField& name = m.AddField("NomProd", vrd::rtl::ftString, 50, vrd::data::fkLookup);
    name.KeyFields = "PRODUTO";
    name.LookupDataSet = tbCadProd_;
    name.LookupKeyFields = "CODIGO";
    name.LookupResultField = "NOME";
    m.AddField("TipoMov", vrd::rtl::ftString, 15, vrd::data::fkCalculated);
    m.OnCalcFields = [this](vrd::data::TDataSet& ds) { TipoMovCalc(ds); };

    // A new movement takes the product the catalogue stands on, which is why OperEstoq positions
    // the catalogue before it appends. With the catalogue closed or empty, PRODUTO stays unset.
    m.OnNewRecord = [this](vrd::data::TDataSet& ds) {
        if (tbCadProd_->Active() && !tbCadProd_->IsEmpty())
            ds.FieldByName("PRODUTO").SetAsString(tbCadProd_->FieldByName("CODIGO").AsString());
        SetDay(ds.FieldByName("DATA"), DayOf(vrd::rtl::Now()));
        ds.FieldByName("ORIGEM").SetAsString("Manual");
        ds.FieldByName("TIPO").SetAsString(kEntrada);
        ds.FieldByName("QUANTIDADE").SetAsFloat(1);
    };
    // An insert has no earlier count: with before_ empty, StageMove counts the whole quantity
    // instead of a difference.
    m.BeforeInsert = [this](vrd::data::TDataSet&) {
        kindComboEnabled_ = true;
        before_.reset();
    };
    m.AfterEdit = [this](vrd::data::TDataSet&) { kindComboEnabled_ = false; };
    m.AfterCancel = [this](vrd::data::TDataSet&) {
        kindComboEnabled_ = false;
        before_.reset();
        model_.QtdAnterior = 0;
    };
    // The question is asked only while TBBar is closed. OperEstoq needs it open, so a change that
    // comes from the consumption line itself does not ask. The abort leaves before anything is
    // noted.
    m.BeforeEdit = [this](vrd::data::TDataSet& ds) {
        if (IsClosed(TBBar) && !ds.FieldByName("BAR_CONTROLE").IsNull() &&
            services_.Dlg().ShowMessageDlg(Tr(Pt("Atenção, este registro de estoque está associado ao consumo de "
                                                 "hospedagem! Tem certeza que deseja alterá-lo?")),
                                           kMsgConfirme, kButtonsYesNo) == kAnswerNo)
            throw vrd::rtl::EAbort("");
        // Must be read before the user types, since the save moves only the difference: an entry
        // noted as 3 and saved as 5 adds 2.
        before_ = CountOf(ds);
        model_.QtdAnterior = ds.FieldByName("QUANTIDADE").AsFloat();
    };
    m.BeforePost = [this](vrd::data::TDataSet& ds) {
        TField& q = ds.FieldByName("QUANTIDADE");
        // An empty, zero or negative quantity becomes 1 here, ahead of the staging, so the
        // balances count the same figure the row stores.
        if (q.IsNull() || q.AsFloat() <= 0) q.SetAsFloat(1);
        // Noted before Staged is called, as afterwards a transaction opened by this save could not
        // be told from one its caller already had. The commit and the retries both depend on it.
        ownTransaction_ = !dm_.IBD().InTransaction();
        controlGiven_ = false;
        retries_ = 0;
        model_.Staged([this] { StageMovementPost(); });
    };
    m.AfterPost = [this](vrd::data::TDataSet& ds) {
        // The consumption line that owns the movement follows its change.
        const double change = ds.FieldByName("QUANTIDADE").AsFloat() - (before_ ? before_->quantity : 0);
        // QtdAnterior changes meaning here: it held the old quantity and now carries the
        // difference, 2 for an edit from 3 to 5. While TBBar is open the change is not sent back
        // to it. The hook runs before MovementCommitted, so its work comes ahead of the commit.
        if (before_ && change != 0 && IsClosed(TBBar) && !ds.FieldByName("BAR_CONTROLE").IsNull() && OperBar) {
            model_.QtdAnterior = change;
            OperBar(false);
        }
        before_.reset();
        model_.QtdAnterior = 0;
        MovementCommitted();
    };
    m.OnPostError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError& e, vrd::data::TDataAction& action) {
        model_.Abandon();
        // Only a transaction opened here is tried again; in a caller's transaction the caller's
        // earlier work would have to be repeated too. The balances are staged anew before the
        // retry because abandoning took back the first ones.
        if (ownTransaction_ && IsConflict(e) && retries_ < kStageAttempts) {
            ++retries_;
            model_.Staged([this] { StageMovementPost(); });
            action = vrd::data::TDataAction::daRetry;
            return;
        }
        // A number given by this save is taken off the row when the save fails, so the next one
        // asks for a fresh number. A number the row had before stays.
        if (controlGiven_) tbStoqProd_->FieldByName("CONTROLE").Clear();
        controlGiven_ = false;
        action = vrd::data::TDataAction::daFail;
    };
    m.BeforeDelete = [this](vrd::data::TDataSet& ds) {
        const bool owned = !ds.FieldByName("BAR_CONTROLE").IsNull() && IsClosed(TBBar);
        if (owned && services_.Dlg().ShowMessageDlg(Tr(Pt("Atenção, este registro de estoque está associado ao consumo "
                                                          "de hospedagem! Tem certeza que deseja excluí-lo?")),
                                                    kMsgConfirme, kButtonsYesNo) == kAnswerNo)
            throw vrd::rtl::EAbort("");
        ownTransaction_ = !dm_.IBD().InTransaction();
        // Count and control number are read while the row still exists. With no count after it,
        // the whole movement is taken back: deleting an entry of 4 changes balance and entries by
        // -4.
        const Count gone = CountOf(ds);
        const QString control = Text(ds.FieldByName("CONTROLE"));
        model_.Staged([&] { StageMove(gone, std::nullopt, control); });
        // Called before the row goes, while the movement is still the current record for the hook
        // to read.
        if (owned && OperBar) OperBar(true);
    };
    m.AfterDelete = [this](vrd::data::TDataSet&) { MovementCommitted(); };
    m.OnDeleteError = [this](vrd::data::TDataSet& ds, const vrd::data::EDatabaseError& e,
                             vrd::data::TDataAction& action) {
        model_.Abandon();
        // As for a failed post: the row is still there, so its count is read again and the
        // balances staged once more before the delete is repeated.
        if (ownTransaction_ && IsConflict(e) && retries_ < kStageAttempts) {
            ++retries_;
            const Count gone = CountOf(ds);
            const QString control = Text(ds.FieldByName("CONTROLE"));
            model_.Staged([&] { StageMove(gone, std::nullopt, control); });
            action = vrd::data::TDataAction::daRetry;
            return;
        }
        action = vrd::data::TDataAction::daFail;
    };

    // A summary row saved by hand: one left at zero goes.
    vrd::TVRDTable& s = *tbMvToProd_;
    MakeFields(s);
    s.AfterPost = [this](vrd::data::TDataSet&) {
        // The empty product code widens the delete to the zero rows of all products, not just the
        // row saved.
        StockSql(*work_).DeleteEmptySummaries(QString());
        dm_.RedeGravaDados();
    };
    s.AfterDelete = [this](vrd::data::TDataSet&) { dm_.RedeGravaDados(); };
}

Stock::Count Stock::CountOf(vrd::data::TDataSet& ds) {
    return {Text(ds.FieldByName("PRODUTO")), Text(ds.FieldByName("TIPO")) == QLatin1String(kEntrada),
            ds.FieldByName("QUANTIDADE").AsFloat()};
}

// Inside the post's transaction: the control number of a new movement,
// then the balances.
void Stock::StageMovementPost() {
    vrd::TVRDTable& m = *tbStoqProd_;
    // Taken from the values about to be saved, after BeforePost has corrected the quantity.
    const Count after = CountOf(m);
    StageMove(before_, after, Text(m.FieldByName("CONTROLE")));
    TField& control = m.FieldByName("CONTROLE");
    // A number given in an earlier attempt is asked for again, since another desk may have used it
    // meanwhile. An edited movement keeps its own.
    if (control.IsNull() || controlGiven_) {
        control.SetAsInteger(dm_.Maximo(QStringLiteral("CONTROLE"), QStringLiteral("ESTQPROD")).toInt());
        controlGiven_ = true;
    }
}

void Stock::StageMove(const std::optional<Count>& before, const std::optional<Count>& after,
                      const QString& excludedControl) {
    StockSql sql(*work_);
    // Per product: the balance, entries and exits to add.
    struct Change {
        double balance = 0, entries = 0, exits = 0;
    };
    // The old count is subtracted and the new one added. An entry of 3 edited to an exit of 2
    // gives entries -3, exits +2 and balance -5. If the product changed, both products get an
    // entry, and the map's sorted order makes two desks update the same pair in the same sequence.
    std::map<QString, Change> changes;
    auto add = [&](const Count& c, double sign) {
        Change& ch = changes[c.product];
        const double q = sign * c.quantity;
        ch.balance += c.entry ? q : -q;
        (c.entry ? ch.entries : ch.exits) += q;
    };
    if (before) add(*before, -1);
    if (after) add(*after, +1);
    vrd::TVRDTable& m = *tbStoqProd_;
    for (const auto& [product, ch] : changes) {
        // The catalogue row first: a second desk moving this product waits
        // here until this transaction ends.
        sql.AddToBalance(product, ch.balance);
        // Only the product the movement now belongs to shows its day, kind and origin in the
        // summary. A product it left, or one whose movement is deleted, keeps the mark it has;
        // today's date serves only if its row must be inserted.
        const bool last = after && after->product == product;
        SummaryMark mark;
        if (last) {
            mark.day = GetDay(m.FieldByName("DATA"));
            mark.kind = Text(m.FieldByName("TIPO"));
            mark.origin = Text(m.FieldByName("ORIGEM"));
        } else {
            mark.day = DayOf(vrd::rtl::Now());
        }
        if (!sql.AddToSummary(product, ch.entries, ch.exits, last ? &mark : nullptr)) {
            // None to change: built from the product's other movements and
            // this one as it now counts.
            SummaryTotals t = sql.MovementTotals(product, excludedControl);
            // The totals leave this movement out, so its new quantity is added here: others at 10
            // in and 4 out plus an exit of 2 make 10 and 6. After a delete nothing is added.
            if (last) (after->entry ? t.entries : t.exits) += after->quantity;
            sql.InsertSummary(product, t, mark);
        }
        sql.DeleteEmptySummaries(product);
    }
}

// The operation's commit, when it opened the transaction; the catalogue
// row shown again with its balance.
void Stock::MovementCommitted() {
    // Inside a caller's transaction the commit is left to the caller.
    if (ownTransaction_) model_.Committed();
    ownTransaction_ = false;
    controlGiven_ = false;
    // Only tables that are merely browsing are refreshed; one with a row being edited or inserted
    // is left alone.
    for (vrd::TVRDTable* t : {tbCadProd_, tbProd_, tbMvToProd_})
        if (t->Active() && t->State() == vrd::data::dsBrowse) t->Refresh();
}

void Stock::TipoMovCalc(vrd::data::TDataSet& ds) {
    // TIPO is stored without accents, the phrase is translated for display. A kind outside this
    // list shows as empty text.
    static const std::pair<const char*, Phrase> kKinds[] = {{"Entrada", Pt("Entrada")},
                                                             {"Saida", Pt("Saída")},
                                                             {"Estorno", Pt("Estorno")},
                                                             {"Transferencia", Pt("Transferência")}};
    const QString kind = Text(ds.FieldByName("TIPO"));
    QString shown;
    for (const auto& [stored, phrase] : kKinds)
        if (kind == QLatin1String(stored)) shown = Tr(phrase);
    ds.FieldByName("TipoMov").SetAsString(ToEngine(shown));
}

// ---------------------------------------------------------------- the movement of a consumption line

void Stock::OperEstoq(const QString& operation) {
    if (TBBar == nullptr || !TBBar->Active()) return;
    vrd::data::TDataSet& bar = *TBBar;
    // Only the tables opened here are noted for closing; those a screen already had open stay
    // open.
    std::vector<vrd::TVRDTable*> opened;
    for (vrd::TVRDTable* t : {tbStoqProd_, tbMvToProd_, tbCadProd_})
        if (!t->Active()) {
            t->Open();
            opened.push_back(t);
        }
    // Closes on every way out, an abort from a handler included. Errors are swallowed because an
    // exception leaving a destructor would end the program.
    struct CloseOpened {
        std::vector<vrd::TVRDTable*>& tables;
        ~CloseOpened() {
            for (vrd::TVRDTable* t : tables) {
                try {
                    t->Close();
                } catch (...) {
                }
            }
        }
    } closeOpened{opened};
    tbCadProd_->Locate("CODPRODUTO", vrd::rtl::TVariant::String(bar.FieldByName("BAR_CODPRODUTO").AsString()),
                       vrd::data::loCaseInsensitive);
    const vrd::rtl::TVariant line = vrd::rtl::TVariant::Integer(bar.FieldByName("BAR_CONTROLE").AsInteger());
    vrd::TVRDTable& m = *tbStoqProd_;
    if (operation == QLatin1String("Excluir")) {
        if (m.Locate("BAR_CONTROLE", line, 0)) m.Delete();
    } else if (operation == QLatin1String("Atualizar")) {
        // A line without a movement changes nothing. Edit notes the old quantity and Post moves
        // the difference: an exit going from 3 to 5 lowers the balance by 2.
        if (m.Locate("BAR_CONTROLE", line, 0)) {
            m.Edit();
            m.FieldByName("QUANTIDADE").SetAsFloat(bar.FieldByName("BAR_QUANTIDADE").AsFloat());
            m.Post();
        }
    } else if (operation == QLatin1String("Inserir")) {
        // Append fills in the defaults of a manual entry first, so the assignments below must
        // follow it to replace them.
        m.Append();
        SetDay(m.FieldByName("DATA"), GetDay(bar.FieldByName("BAR_DATA")));
        m.FieldByName("TIPO").SetAsString("Saida");
        m.FieldByName("ORIGEM").SetAsString(ToEngine(QStringLiteral("Automática")));
        m.FieldByName("QUANTIDADE").SetAsFloat(bar.FieldByName("BAR_QUANTIDADE").AsFloat());
        m.FieldByName("BAR_CONTROLE").SetAsInteger(bar.FieldByName("BAR_CONTROLE").AsInteger());
        m.Post();
    }
}

void Stock::SelProdEstoqExecute() {
    vrd::TVRDQuery& q = *qryCadProd_;
    // Kept before the query is reopened, which loses the position; an empty list leaves no code
    // and no search.
    const std::string code = q.Active() && !q.IsEmpty() ? q.FieldByName("CODIGO").AsString() : std::string();
    dm_.FechaAbre(q);
    if (!code.empty()) q.Locate("CODIGO", vrd::rtl::TVariant::String(code), vrd::data::loCaseInsensitive);
}

}  // namespace quarvel::model
