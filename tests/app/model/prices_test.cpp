// The costing sheet, the product sub-records and the price-list rows.

#include "app/model/costing.h"

#include "app/model/code_tables.h"
#include "app/model/stock.h"
#include "tests/app/model/model_fixture.h"

namespace quarvel::test {
namespace {

using model::Scaled;

// Checks the cost sheet as plain functions on a CostSheet, then the same sheet through the fields
// of a catalogue row, and then the rows that hang on a product. The plain tests call the functions
// in the order the values build up: acquisition cost, sale cost, margin. The database tests start
// from one saved product with the code 0000000000001, and the tax, purchase-warranty and component
// rows take that code without its being typed. Values typed into fields or read from them use the
// decimal comma.
Scaled X(double v) { return model::ScaledFromFloat(v); }

// The sheet's cases on cost 100.00, as plain functions.
TEST(CostingTest, TheSheetOnACostOfOneHundred) {
    // IPI, freight and the ICMS credit join in one factor on cost plus interest: 10 + 5 - 12 = 3%,
    // hence 102 x 1.03. The amounts shown beside them are taken from the bare cost, so the IPI is
    // 10 and not 10.2.
    model::CostSheet s;
    s.Cost = X(100);
    s.InterestPct = X(2);
    s.IpiPct = X(10);
    s.FreightPct = X(5);
    s.IcmsCreditPct = X(12);
    model::AcquisitionValues(s);
    model::CalcCustAquis(s);
    EXPECT_EQ(s.InterestValue, X(2));
    EXPECT_EQ(s.IpiValue, X(10));
    EXPECT_EQ(s.IcmsCreditValue, X(12));
    EXPECT_EQ(s.AcquisitionCost, X(105.06));  // 102 x 1.03

    // The three rates add up, 18 + 3 + 5 = 26%, and the value is again a share of the bare cost
    // 100, not of the acquisition cost 105.06.
    s.IcmsPct = X(18);
    s.TaxesPct = X(3);
    s.CommissionPct = X(5);
    model::SaleCostValues(s);
    model::CalcCustVend(s);
    EXPECT_EQ(s.SaleCostPct, X(26));
    EXPECT_EQ(s.SaleCostValue, X(26));

    // The margin is a share of the cost too. The sale price is the sum of the three parts: 26 +
    // 105.06 + 30 = 161.06. The gross percentage is read only after a second call with the same
    // margin, when that sale price is already in the sheet.
    s.MarginPct = X(30);
    model::MarginChanged(s);
    EXPECT_EQ(s.MarginValue, X(30));
    EXPECT_EQ(s.Sale, X(161.06));
    model::MarginChanged(s);
    ASSERT_TRUE(s.GrossPct.has_value());
    EXPECT_EQ(*s.GrossPct, X(57.90196078));  // (161.06 / 102 - 1) x 100, not cut to two places

    // Cost plus interest 0: the sale price 0 and no gross percentage.
    model::CostSheet z;
    // The gross percentage divides by cost plus interest, which is 0 in a fresh sheet. The price
    // 15 set here must therefore go to 0, and the percentage must be absent rather than 0.
    z.Sale = X(15);
    model::CalcCustVend(z);
    EXPECT_EQ(z.Sale, 0);
    EXPECT_FALSE(z.GrossPct.has_value());
}

// The sheet computes without rounding; only the sale price it stores is
// in cents.
TEST(CostingTest, NothingIsRoundedBeforeTheSalePrice) {
    // Rounding each part first, 12.35 + 1.24 + 1.85, would also end at 15.44. The final price
    // alone can't show an early rounding, so the IPI, the acquisition cost and the margin are each
    // checked unrounded.
    model::CostSheet s;
    s.Cost = X(12.35);
    s.IpiPct = X(10);
    model::AcquisitionValues(s);
    model::CalcCustAquis(s);
    EXPECT_EQ(s.IpiValue, X(1.235));
    EXPECT_EQ(s.AcquisitionCost, X(13.585));
    s.MarginPct = X(15);
    model::MarginChanged(s);
    EXPECT_EQ(s.MarginValue, X(1.8525));
    EXPECT_EQ(s.SaleCostValue + s.AcquisitionCost + s.MarginValue, X(15.4375));
    EXPECT_EQ(s.Sale, X(15.44));

    // No interest is set, so the base is the cost alone: (25 / 17 - 1) x 100. The expected value
    // is rounded up at the eighth decimal place.
    model::CostSheet g;
    g.Cost = X(17);
    g.Sale = X(25);
    model::CalcPrecVend(g);
    ASSERT_TRUE(g.GrossPct.has_value());
    EXPECT_EQ(*g.GrossPct, X(47.05882353));  // 47.0588235294...
}

// A half cent moves away from zero on both sides, so -0.005 becomes -0.01 and not 0. PercentOf
// itself does not round: 12.5 x 0.33 / 100 keeps all five places.
TEST(CostingTest, ValuesRoundHalfAwayFromZeroToCents) {
    EXPECT_EQ(model::ToCents(X(0.005)), X(0.01));
    EXPECT_EQ(model::ToCents(X(-0.005)), X(-0.01));
    EXPECT_EQ(model::ToCents(X(0.0049)), 0);
    EXPECT_EQ(model::PercentOf(X(12.5), X(0.33)), X(0.04125));
}

// Water leaves the product saved and the catalogue in browse state, so a test has to call Edit
// before it types. The price-list test relies on the sale price 10 given here.
class PricesTest : public ModelTest {
protected:
    static model::Stock& S(ModelDesk& d) { return d.model->Products(); }
    // The water in the catalogue (TBProd closed), the catalogue open on it.
    static vrd::TVRDTable& Water(ModelDesk& d) {
        vrd::TVRDTable& c = S(d).TBCadProd();
        c.Open();
        c.Append();
        d.Set(c, "NOME", "Água mineral");
        d.Set(c, "PRECO_CUST", "1");
        d.Set(c, "PRECO_VEND", "10");
        c.Post();
        S(d).QryCadProd().Open();
        return c;
    }
};

// The sheet through the catalogue row's fields as percentages are typed.
TEST_F(PricesTest, TypedPercentagesFillTheCatalogueRow) {
    ModelDesk d(a);
    vrd::TVRDTable& c = Water(d);
    c.Edit();
    d.Set(c, "PRECO_CUST", "100");
    // PERCLLIQUI comes last because its sale price adds up cost figures that the other percentages
    // fill in first. On a cost of 100 each percentage and its amount are the same number.
    for (const auto& [field, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"PERC_JAQUIS", "2"}, {"PERC_IPI", "10"}, {"PERC_FRETE", "5"}, {"PERC_CICM", "12"},
             {"PERC_ICM", "18"}, {"PERC_IMP", "3"}, {"PERCCOMISS", "5"}, {"PERCLLIQUI", "30"}})
        d.Set(c, field, value);
    EXPECT_EQ(d.Get(c, "VLR_J_AQUIS"), "2");
    EXPECT_EQ(d.Get(c, "CUSTOAQUIS"), "105,06");
    EXPECT_EQ(d.Get(c, "CUSTOVENDA"), "26");
    EXPECT_EQ(d.Get(c, "VLRCUSTAQU"), "26");
    EXPECT_EQ(d.Get(c, "VLR_L_LIQ"), "30");
    EXPECT_EQ(d.Get(c, "PRECO_VEND"), "161,06");
    d.Set(c, "PERCLLIQUI", "30");
    EXPECT_EQ(d.Get(c, "PERCLBRUTO"), "57,90196078");
    c.Post();

    // Cents appear only in the sale price.
    c.Edit();
    // The row still holds the percentages saved above, so those not wanted are typed back to 0.
    // Otherwise the old 2% interest, for one, would raise the base above 12,35.
    for (const auto& [field, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"PRECO_CUST", "12,35"}, {"PERC_JAQUIS", "0"}, {"PERC_FRETE", "0"}, {"PERC_CICM", "0"},
             {"PERC_ICM", "0"}, {"PERC_IMP", "0"}, {"PERCCOMISS", "0"}, {"PERC_IPI", "10"}, {"PERCLLIQUI", "15"}})
        d.Set(c, field, value);
    EXPECT_EQ(d.Get(c, "VLR_IPI"), "1,235");
    EXPECT_EQ(d.Get(c, "CUSTOAQUIS"), "13,585");
    EXPECT_EQ(d.Get(c, "VLR_L_LIQ"), "1,8525");
    EXPECT_EQ(d.Get(c, "PRECO_VEND"), "15,44");
    c.Post();

    c.Edit();
    // With cost and interest both 0, typing one more percentage has to bring the saved price 15,44
    // down to 0 and empty PERCLBRUTO, as in the plain sheet. Cancel then drops the edit.
    d.Set(c, "PRECO_CUST", "0");
    d.Set(c, "PERC_JAQUIS", "0");
    d.Set(c, "PERC_ICM", "17");
    EXPECT_EQ(d.Get(c, "PRECO_VEND"), "0");
    EXPECT_TRUE(c.FieldByName("PERCLBRUTO").IsNull());
    c.Cancel();
}

TEST_F(PricesTest, SubRecordsTakeTheProductAndAskForUnknownCodes) {
    ModelDesk d(a);
    Water(d);
    Exec(a, "INSERT INTO ACADSITT (CODIGO, DESCRICAO) VALUES ('01', 'Tributada')");
    Exec(a, "INSERT INTO ACADFORN (CODIGO, NOME) VALUES ('000001', 'Fonte Azul')");

    // A tax row with an unknown situation asks; the lookup's choice is
    // saved, a cancelled lookup discards the row.
    vrd::TVRDTable& t = S(d).TBCadProdSitTrib();
    t.Open();
    t.Append();
    EXPECT_EQ(d.Get(t, "COD_PROD"), "0000000000001");
    d.Set(t, "UF", "SP");
    d.Set(t, "COD_STRIB", "77");
    a.dialogs.ExpectMessage("Por favor, selecione o código da situação tributável.");
    d.picks.clear();
    // The message must be expected before the post that shows it. No code is chosen here, so Post
    // ends in EAbort, the table is back in browse state and nothing reaches APRDTRIB.
    EXPECT_THROW(t.Post(), vrd::rtl::EAbort);
    EXPECT_EQ(t.State(), vrd::data::dsBrowse);
    EXPECT_EQ(d.picks, std::vector<model::PickKind>{model::PickKind::TaxSituation});
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM APRDTRIB"), "0");
    d.model->Pick = [](model::PickKind) { return std::optional<QString>("01"); };
    t.Append();
    d.Set(t, "UF", "RJ");
    d.Set(t, "COD_STRIB", "77");
    a.dialogs.ExpectMessage("Por favor, selecione o código da situação tributável.");
    t.Post();
    EXPECT_EQ(Rows(a, "SELECT COD_PROD, UF, COD_STRIB FROM APRDTRIB"), QStringList{"0000000000001|RJ|01"});

    // A sale warranty without a client asks for one.
    vrd::TVRDTable& w = S(d).TBGrntVend();
    w.Open();
    w.Append();
    d.Set(w, "NRO_SERIE", "A1");
    // Pick is replaced again because the one above answers every question with '01', the question
    // for a client included.
    d.model->Pick = [](model::PickKind) { return std::nullopt; };
    a.dialogs.ExpectMessage("Por favor, selecione o código do cliente.");
    EXPECT_THROW(w.Post(), vrd::rtl::EAbort);
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM VENDGRNT"), "0");

    // A purchase warranty of a known supplier is saved without a question.
    vrd::TVRDTable& g = S(d).TBGrntCompr();
    g.Open();
    g.Append();
    d.Set(g, "NRO_NOTA", "123");
    d.Set(g, "SER_NOTA", "1");
    d.Set(g, "COD_FORNEC", "000001");
    d.Set(g, "NRO_SERIE", "B2");
    // Pick still chooses nothing, so a question here would not supply a code. The row is saved
    // because supplier 000001 exists.
    g.Post();
    EXPECT_EQ(Rows(a, "SELECT PRODUTO, COD_FORNEC FROM COMPGRNT"), QStringList{"0000000000001|000001"});

    // A component row takes the component's name.
    Exec(a, "INSERT INTO ACADPROD (CODIGO, CODPRODUTO, NOME) VALUES ('0000000000002', '000002', 'Gelo')");
    // Gelo was inserted by SQL, which leaves the open catalogue on the water. CODIGO is therefore
    // the water's code, and PRODUTO is the component's.
    vrd::TVRDTable& k = S(d).TBComposic();
    k.Open();
    k.Append();
    d.Set(k, "PRODUTO", "0000000000002");
    d.Set(k, "QUANTIDADE", "2");
    k.Post();
    EXPECT_EQ(Rows(a, "SELECT CODIGO, PRODUTO, NOM_PROD FROM APRDCOMP"), QStringList{"0000000000001|0000000000002|Gelo"});
}

TEST_F(PricesTest, APriceListHoldsAProductOnce) {
    ModelDesk d(a);
    vrd::TVRDTable& c = Water(d);
    vrd::TVRDTable& lists = d.model->Codes().Table("TBTblPreco");
    lists.Open();
    lists.Append();
    d.Set(lists, "NOME", "Balcão");
    lists.Post();
    ASSERT_EQ(d.Get(lists, "CODIGO"), "01");
    vrd::TVRDTable& r = S(d).TBPrecoTbl();
    r.Open();
    r.Append();
    EXPECT_EQ(d.Get(r, "CODIGO"), "01");
    // Typing the product code copies the name and the current sale price into the row, so the
    // price can later differ from the catalogue's.
    d.Set(r, "COD_PRODUTO", d.Get(c, "CODIGO"));
    EXPECT_EQ(d.Get(r, "NOME_PROD"), "Água mineral");
    EXPECT_EQ(d.Get(r, "VALOR_UNI"), "10");
    r.Post();

    r.Append();
    d.Set(r, "COD_PRODUTO", "0000000000001");
    a.dialogs.ExpectMessage(
        "O produto 'Água mineral' com o código '0000000000001' ja foi cadastrado anteriormente na tabela Balcão!");
    // The refused row stays in insert state with its product code emptied, ready for another code.
    // It has to be cancelled before the saved row can be edited.
    EXPECT_ANY_THROW(r.Post());
    EXPECT_EQ(r.State(), vrd::data::dsInsert);
    EXPECT_EQ(d.Get(r, "COD_PRODUTO"), "");
    r.Cancel();

    // Editing the price of the row saves without the message.
    ASSERT_TRUE(r.Locate("COD_PRODUTO", vrd::rtl::TVariant::String("0000000000001"), 0));
    // The check for a duplicate must not count the row being edited, or no price in a list could
    // ever be changed.
    r.Edit();
    d.Set(r, "VALOR_UNI", "9,5");
    r.Post();
    EXPECT_EQ(Rows(a, "SELECT CODIGO, COD_PRODUTO, VALOR_UNI FROM PRECOTBL"), QStringList{"01|0000000000001|9,5"});
}

}  // namespace
}  // namespace quarvel::test
