// The costing sheet of the catalogue row, the product sub-records and the
// price-list rows.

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
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/rtl/errors.h"

namespace quarvel::model {

using namespace fields;

namespace {
// A null field reads as 0, so the costing takes an empty percentage or price as nothing to add.
Scaled Get(vrd::TVRDTable& t, const char* field) {
    const TField& f = t.FieldByName(field);
    return f.IsNull() ? 0 : ScaledFromFloat(f.AsFloat());
}
// Assigns only when the stored value differs, so a result that comes out the same does not touch
// the field again. A null field is assigned even when the value is 0.
void Put(vrd::TVRDTable& t, const char* field, Scaled value) {
    TField& f = t.FieldByName(field);
    const double v = ScaledToFloat(value);
    if (f.IsNull() || f.AsFloat() != v) f.SetAsFloat(v);
}
}  // namespace

// ---------------------------------------------------------------- costing sheet

CostSheet Stock::ReadSheet() {
    vrd::TVRDTable& c = *tbCadProd_;
    CostSheet s;
    s.Cost = Get(c, "PRECO_CUST");
    s.Sale = Get(c, "PRECO_VEND");
    s.InterestPct = Get(c, "PERC_JAQUIS");
    s.IpiPct = Get(c, "PERC_IPI");
    s.FreightPct = Get(c, "PERC_FRETE");
    s.IcmsCreditPct = Get(c, "PERC_CICM");
    s.IcmsPct = Get(c, "PERC_ICM");
    s.TaxesPct = Get(c, "PERC_IMP");
    s.CommissionPct = Get(c, "PERCCOMISS");
    s.MarginPct = Get(c, "PERCLLIQUI");
    s.InterestValue = Get(c, "VLR_J_AQUIS");
    s.AcquisitionCost = Get(c, "CUSTOAQUIS");
    // CUSTOVENDA is read as the sale cost's percentage and VLRCUSTAQU as its value. WriteSheet
    // uses the same pairing, so the two methods must change together.
    s.SaleCostPct = Get(c, "CUSTOVENDA");
    s.SaleCostValue = Get(c, "VLRCUSTAQU");
    s.MarginValue = Get(c, "VLR_L_LIQ");
    return s;
}

// Only results go back to the row: the percentages and their amounts, which ReadSheet also loads,
// are not written here.
void Stock::WriteSheet(const CostSheet& s) {
    vrd::TVRDTable& c = *tbCadProd_;
    Put(c, "CUSTOAQUIS", s.AcquisitionCost);
    Put(c, "CUSTOVENDA", s.SaleCostPct);
    Put(c, "VLRCUSTAQU", s.SaleCostValue);
    Put(c, "PRECO_VEND", s.Sale);
    // A sheet without a gross percentage empties the field instead of writing 0, so that no result
    // stays distinct from a result of 0 percent.
    if (s.GrossPct)
        Put(c, "PERCLBRUTO", *s.GrossPct);
    else if (!c.FieldByName("PERCLBRUTO").IsNull())
        c.FieldByName("PERCLBRUTO").Clear();
}

void Stock::BindCosting() {
    struct Percentage {
        const char* percent;
        const char* value;
        int step;  // 0 acquisition, 1 sale cost, 2 margin
    };
    // Static because each handler below keeps a reference to its entry and runs long after this
    // method has returned.
    static const Percentage kPercentages[] = {
        {"PERC_JAQUIS", "VLR_J_AQUIS", 0}, {"PERC_IPI", "VLR_IPI", 0},        {"PERC_FRETE", "VLR_FRETE", 0},
        {"PERC_CICM", "VLRCRE_ICMS", 0},   {"PERC_ICM", "VLR_ICMS", 1},       {"PERC_IMP", "VLR_IMPOSTO", 1},
        {"PERCCOMISS", "VLR_COMISS", 1},   {"PERCLLIQUI", "VLR_L_LIQ", 2}};
    for (const Percentage& p : kPercentages)
        tbCadProd_->FieldByName(p.percent).OnChange = [this, &p](TField&) {
            vrd::TVRDTable& c = *tbCadProd_;
            // The assignments below change fields of the same row, and costing_ keeps them from
            // starting another calculation inside this one. Outside edit and insert nothing is
            // worked out, as the row could not take the results.
            if (costing_ || !Editing(c)) return;
            costing_ = true;
            struct Leave {
                bool& flag;
                // Clears the flag on every way out, the early return and an exception included; a
                // flag left set would silence all the percentage handlers from then on.
                ~Leave() { flag = false; }
            } leave{costing_};
            // The amount is taken from the cost price in all three steps, the margin included: 5
            // percent with a cost of 200 gives 10. It is written first because ReadSheet loads
            // some of these amounts from the row.
            Put(c, p.value, PercentOf(Get(c, p.percent), Get(c, "PRECO_CUST")));
            // An acquisition percentage renews only the acquisition cost; the sale cost and the
            // sale price keep their values until one of their own calculations runs.
            if (p.step == 0) {
                CalcCustAquisExecute();
                return;
            }
            CalcCustVendExecute();
            // Only a change of the margin sets the sale price here. The sheet is read afresh
            // because CalcCustVendExecute has just written its results to the row.
            if (p.step == 2) Put(c, "PRECO_VEND", SalePrice(ReadSheet()));
        };
}

// Writes the one field instead of calling WriteSheet, which would also put back the sale figures
// and empty PERCLBRUTO when the sheet has no gross percentage.
void Stock::CalcCustAquisExecute() {
    CostSheet s = ReadSheet();
    CalcCustAquis(s);
    Put(*tbCadProd_, "CUSTOAQUIS", s.AcquisitionCost);
}

void Stock::CalcCustVendExecute() {
    // ReadSheet does not load PERCLBRUTO, so the stored gross percentage is replaced by whatever
    // the sheet holds after the calculation.
    CostSheet s = ReadSheet();
    CalcCustVend(s);
    WriteSheet(s);
}

void Stock::CalcPrecVendExecute() {
    CostSheet s = ReadSheet();
    CalcPrecVend(s);
    WriteSheet(s);
}

// ---------------------------------------------------------------- sub-records

QString Stock::CurrentProduct() {
    // The sub-records belong to the product on which this query stands, not to the row of
    // tbCadProd_. A closed or empty query gives an empty code.
    vrd::TVRDQuery& q = *qryCadProd_;
    return q.Active() && !q.IsEmpty() ? Text(q.FieldByName("CODIGO")) : QString();
}

// The picker's code goes into the field; no choice cancels the row's edit.
bool Stock::PickInto(int kind, vrd::TVRDTable& table, const char* field) {
    // With no picker set the result is the same as a picker closed without a choice.
    const std::optional<QString> code = model_.Pick ? model_.Pick(static_cast<PickKind>(kind)) : std::nullopt;
    if (!code) {
        // Cancel takes the table out of its edit or insert, and that state is how ask in
        // BindSubRecords learns that nothing was chosen.
        table.Cancel();
        return false;
    }
    table.FieldByName(field).SetAsString(ToEngine(*code));
    return true;
}

void Stock::SelSitTribExecute() { PickInto(static_cast<int>(PickKind::TaxSituation), *tbSitTrib_, "COD_STRIB"); }
void Stock::SelCliGrntVendExecute() { PickInto(static_cast<int>(PickKind::Client), *tbGrntVend_, "COD_CLIENTE"); }
void Stock::SelFornGrntComprExecute() { PickInto(static_cast<int>(PickKind::Supplier), *tbGrntCompr_, "COD_FORNEC"); }

void Stock::BindSubRecords() {
    auto source = [this](const char* name, vrd::TVRDTable* t) {
        auto* ds = vrd::data::MakeComponent<vrd::data::TDataSource>(&model_);
        ds->SetName(name);
        ds->SetDataSet(t);
        return ds;
    };
    // The fields are made before anything else is bound, because the price-list part below
    // attaches a handler to the COD_PRODUTO field itself.
    for (vrd::TVRDTable* t : {tbSitTrib_, tbForn_, tbComposic_, tbGrntVend_, tbGrntCompr_, tbPrecoTbl_}) {
        MakeFields(*t);
        t->AfterPost = [this](vrd::data::TDataSet&) { dm_.RedeGravaDados(); };
        t->AfterDelete = [this](vrd::data::TDataSet&) { dm_.RedeGravaDados(); };
    }
    // Whether a code names a row of the table (letter case ignored).
    auto known = [this](const char* table, const TField& f) {
        // The table name is joined into the statement because SQL takes no parameter for it; the
        // callers pass fixed names. The code itself goes in as a parameter.
        StockSql sql(*work_);
        vrd::TVRDQuery& q = sql.Open(QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table) +
                                         QStringLiteral(" WHERE UPPER(CODIGO) = UPPER(:c)"),
                                     {{QStringLiteral("c"), Text(f)}});
        const bool found = !q.Eof() && q.Fields(0).AsInteger() > 0;
        q.Close();
        return found;
    };
    // An unknown code asks for one; no choice cancels the edit and the save.
    auto ask = [this, known](vrd::TVRDTable* t, const char* field, const char* table, Phrase message,
                             void (Stock::*select)()) {
        // Runs as the row's data is gathered for a save. A code that is already known goes through
        // without a question.
        if (!Editing(*t) || known(table, t->FieldByName(field))) return;
        Info(Tr(message));
        (this->*select)();
        // PickInto has cancelled the row, so there is nothing left to save; EAbort ends the save
        // under way without an error message of its own.
        if (!Editing(*t)) throw vrd::rtl::EAbort("");
    };

    tbSitTrib_->OnNewRecord = [this](vrd::data::TDataSet& ds) {
        ds.FieldByName("COD_PROD").SetAsString(ToEngine(CurrentProduct()));
    };
    dsSitTrib_ = source("DsTBCadProdSitTrib", tbSitTrib_);
    dsSitTrib_->OnUpdateData = [this, ask](vrd::data::TDataSource&) {
        ask(tbSitTrib_, "COD_STRIB", "ACADSITT", Pt("Por favor, selecione o código da situação tributável."),
            &Stock::SelSitTribExecute);
    };

    tbForn_->BeforePost = [this](vrd::data::TDataSet& ds) {
        // The product is filled in at the save and only when empty, so a code already in the row
        // is kept.
        if (Text(ds.FieldByName("COD_PROD")).isEmpty()) ds.FieldByName("COD_PROD").SetAsString(ToEngine(CurrentProduct()));
    };
    tbComposic_->BeforePost = [this](vrd::data::TDataSet& ds) {
        if (Text(ds.FieldByName("CODIGO")).isEmpty()) ds.FieldByName("CODIGO").SetAsString(ToEngine(CurrentProduct()));
        // NOM_PROD is a copy of the component's name, looked up again at each save from the code
        // in PRODUTO. A code that ACADPROD does not have gives an empty name and does not stop the
        // save.
        StockSql sql(*work_);
        vrd::TVRDQuery& q = sql.Open(QStringLiteral("SELECT NOME FROM ACADPROD WHERE CODIGO = :c"),
                                     {{QStringLiteral("c"), Text(ds.FieldByName("PRODUTO"))}});
        const QString name = q.Eof() ? QString() : Text(q.Fields(0));
        q.Close();
        ds.FieldByName("NOM_PROD").SetAsString(ToEngine(name));
    };

    tbGrntVend_->OnNewRecord = [this](vrd::data::TDataSet& ds) {
        ds.FieldByName("COD_PRODUTO").SetAsString(ToEngine(CurrentProduct()));
    };
    tbGrntVend_->BeforePost = [this](vrd::data::TDataSet& ds) {
        TField& control = ds.FieldByName("CONTROLE");
        // Only a row without a number takes one, so saving an edited guarantee keeps the number it
        // had.
        if (control.IsNull())
            control.SetAsInteger(dm_.Maximo(QStringLiteral("CONTROLE"), QStringLiteral("VENDGRNT")).toInt());
    };
    dsGrntVend_ = source("DsTBGrntVend", tbGrntVend_);
    dsGrntVend_->OnUpdateData = [this, ask](vrd::data::TDataSource&) {
        ask(tbGrntVend_, "COD_CLIENTE", "ACADCLIE", Pt("Por favor, selecione o código do cliente."),
            &Stock::SelCliGrntVendExecute);
    };

    tbGrntCompr_->OnNewRecord = [this](vrd::data::TDataSet& ds) {
        ds.FieldByName("PRODUTO").SetAsString(ToEngine(CurrentProduct()));
    };
    dsGrntCompr_ = source("DsTBGrntCompr", tbGrntCompr_);
    dsGrntCompr_->OnUpdateData = [this, ask](vrd::data::TDataSource&) {
        ask(tbGrntCompr_, "COD_FORNEC", "ACADFORN", Pt("Por favor, selecione o código do fornecedor."),
            &Stock::SelFornGrntComprExecute);
    };

    // ---- price-list rows
    vrd::TVRDTable& rows = *tbPrecoTbl_;
    rows.OnNewRecord = [this](vrd::data::TDataSet& ds) {
        // A new row joins the price list on which the code table stands; with that table closed or
        // empty the list stays open for the user to fill.
        vrd::TVRDTable& lists = model_.Codes().Table("TBTblPreco");
        if (lists.Active() && !lists.IsEmpty()) ds.FieldByName("CODIGO").SetAsString(lists.FieldByName("CODIGO").AsString());
    };
    rows.BeforeEdit = [this](vrd::data::TDataSet& ds) {
        // Keeps the key from before the edit. Without it, a row saved with only its price changed
        // would find itself in PRECOTBL and be reported as already there.
        editedPriceRow_ = {Text(ds.FieldByName("CODIGO")), Text(ds.FieldByName("COD_PRODUTO"))};
    };
    rows.FieldByName("COD_PRODUTO").OnValidate = [this](TField& f) {
        vrd::TVRDTable& c = *tbCadProd_;
        // Name and price come from the current catalogue row, so without one the fields are left
        // alone. The price is copied at this moment; a later change of PRECO_VEND does not reach
        // the row through this handler.
        if (!c.Active() || c.IsEmpty()) return;
        vrd::data::TDataSet& ds = f.DataSet();
        if (!Text(f).isEmpty()) ds.FieldByName("NOME_PROD").SetAsString(c.FieldByName("NOME").AsString());
        ds.FieldByName("VALOR_UNI").SetAsFloat(c.FieldByName("PRECO_VEND").AsFloat());
    };
    dsPrecoTbl_ = source("DsDBPrecoTbl", tbPrecoTbl_);
    dsPrecoTbl_->OnUpdateData = [this](vrd::data::TDataSource&) {
        vrd::TVRDTable& r = *tbPrecoTbl_;
        if (!Editing(r)) return;
        const QString list = Text(r.FieldByName("CODIGO")), product = Text(r.FieldByName("COD_PRODUTO"));
        // The row being saved is not another row.
        if (r.State() == vrd::data::dsEdit && editedPriceRow_ == std::make_pair(list, product)) return;
        StockSql sql(*work_);
        vrd::TVRDQuery& q =
            sql.Open(QStringLiteral("SELECT COUNT(*) FROM PRECOTBL WHERE CODIGO = :l AND COD_PRODUTO = :p"),
                     {{QStringLiteral("l"), list}, {QStringLiteral("p"), product}});
        const bool taken = !q.Eof() && q.Fields(0).AsInteger() > 0;
        q.Close();
        if (!taken) return;
        vrd::TVRDTable& c = *tbCadProd_;
        vrd::TVRDTable& lists = model_.Codes().Table("TBTblPreco");
        auto quoted = [](const QString& v) { return QStringLiteral("'") + v + QStringLiteral("'"); };
        Info(Tr(Pt("O produto ")) + quoted(Text(c.FieldByName("NOME"))) + Tr(Pt(" com o código ")) +
             quoted(Text(c.FieldByName("CODIGO"))) + Tr(Pt(" ja foi cadastrado anteriormente na tabela ")) +
             Text(lists.FieldByName("NOME")) + QStringLiteral("!"));
        // Taking the product out of the row breaks up the duplicate pair of list and product; the
        // list stays as chosen.
        r.FieldByName("COD_PRODUTO").Clear();
    };
}

}  // namespace quarvel::model
