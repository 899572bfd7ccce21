// Products kept in step with their catalogue twins, their deletes, and
// the stock movements that move the catalogue balance and the summary row.

#include "app/model/stock.h"

#include <atomic>
#include <thread>

#include "app/model/code_tables.h"
#include "tests/app/model/model_fixture.h"

namespace quarvel::test {
namespace {

class StockTest : public ModelTest {
protected:
    static model::Stock& S(ModelDesk& d) { return d.model->Products(); }
    // "Água mineral" (cost 1.00, sale 10.00, unit 1), saved as a hotel
    // product with the catalogue closed.
    static void Water(ModelDesk& d) {
        vrd::TVRDTable& p = S(d).TBProd();
        if (!p.Active()) p.Open();
        p.Append();
        d.Set(p, "PRO_PRODUTO", "Água mineral");
        d.Set(p, "PRO_PRECOCUSTO", "1");
        d.Set(p, "PRO_PRECOVENDA", "10");
        d.Set(p, "PRO_CODUNIDMED", "1");
        p.Post();
    }
    // The catalogue balance, the twin's stock and the summary row
    // (entries/exits/balance) of the water.
    QString Stock() {
        return One(a, "SELECT SALDO_ATU FROM ACADPROD WHERE CODIGO = '0000000000001'") + " " +
               One(a, "SELECT PRO_ESTOQATUAL FROM PRODUTO WHERE PRO_CODPRODUTO = '000001'") + " " +
               Rows(a, "SELECT ENTRADA, SAIDA, SALDO FROM MVTOPROD WHERE PRODUTO = '0000000000001'").join(';');
    }
    // A manual movement of the water typed on the stock screen.
    static void Move(ModelDesk& d, const char* kind, const char* quantity) {
        vrd::TVRDTable& c = S(d).TBCadProd();
        if (!c.Active()) c.Open();
        ASSERT_TRUE(c.Locate("CODIGO", vrd::rtl::TVariant::String("0000000000001"), 0));
        vrd::TVRDTable& m = S(d).TBStoqProd();
        if (!m.Active()) m.Open();
        m.Append();
        d.Set(m, "TIPO", kind);
        d.Set(m, "QUANTIDADE", quantity);
        m.Post();
    }
};

TEST_F(StockTest, AHotelProductSavedWithTheCatalogueClosedKeepsItsTwin) {
    ModelDesk d(a);
    Water(d);
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    EXPECT_EQ(Rows(a, "SELECT CODIGO, CODPRODUTO, NOME, PRECO_CUST, PRECO_VEND, CODUNIDMED FROM ACADPROD"),
              QStringList{"0000000000001|000001|Água mineral|1|10|1"});
    EXPECT_EQ(d.audit.lines, QStringList{"1 Gravações foram efetuadas no cadastro de \"Produtos\" no código de "
                                         "registro: 000001 pelo usuário: Recepção nome: rec"});
    vrd::TVRDTable& p = S(d).TBProd();
    p.Edit();
    d.Set(p, "PRO_PRECOVENDA", "12,5");
    p.Post();
    EXPECT_EQ(Rows(a, "SELECT CODIGO, PRECO_VEND FROM ACADPROD"), QStringList{"0000000000001|12,5"});

    // The catalogue open: the hotel product's save copies nothing.
    S(d).TBCadProd().Open();
    p.Edit();
    d.Set(p, "PRO_PRODUTO", "Água com gás");
    p.Post();
    EXPECT_EQ(One(a, "SELECT NOME FROM ACADPROD"), "Água mineral");
}

TEST_F(StockTest, ACatalogueSaveCopiesToItsTwinOrOnlyItsStock) {
    ModelDesk d(a);
    Water(d);
    S(d).TBProd().Close();
    Exec(a, "UPDATE ACADPROD SET SALDO_ATU = 7");
    Exec(a, "UPDATE PRODUTO SET PRO_ESTOQATUAL = 7");
    vrd::TVRDTable& c = S(d).TBCadProd();
    c.Open();
    // TBProd closed: name, unit and prices go to the twin, whose save line
    // is written.
    d.audit.lines.clear();
    c.Edit();
    d.Set(c, "NOME", "Água");
    c.Post();
    EXPECT_EQ(Rows(a, "SELECT PRO_PRODUTO, PRO_ESTOQATUAL FROM PRODUTO"), QStringList{"Água|7"});
    EXPECT_EQ(d.audit.lines.size(), 1);
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    // TBProd open: nothing is copied; the stock of an existing row is the
    // movements' alone, and cannot be typed.
    S(d).TBProd().Open();
    c.Edit();
    d.Set(c, "NOME", "Água sem gás");
    EXPECT_THROW(d.Set(c, "SALDO_ATU", "5"), vrd::data::EDatabaseError);
    c.Post();
    EXPECT_EQ(Rows(a, "SELECT NOME, SALDO_ATU FROM ACADPROD"), QStringList{"Água sem gás|7"});
    EXPECT_EQ(Rows(a, "SELECT PRO_PRODUTO, PRO_ESTOQATUAL FROM PRODUTO"), QStringList{"Água|7"});
    EXPECT_FALSE(a.dm->IBD().InTransaction());

    // A new catalogue row after a barcode takes the next 13 digits, and
    // its twin its link code.
    S(d).TBProd().Close();
    Exec(a, "INSERT INTO ACADPROD (CODIGO, CODPRODUTO, NOME) VALUES ('7891000100103', '000002', 'Suco')");
    c.Append();
    d.Set(c, "NOME", "Refrigerante");
    d.Set(c, "PRECO_CUST", "2");
    d.Set(c, "PRECO_VEND", "6");
    d.Set(c, "SALDO_ATU", "12");
    c.Post();
    EXPECT_EQ(d.Get(c, "CODIGO"), "7891000100104");
    EXPECT_EQ(d.Get(c, "CODPRODUTO"), "000003");
    EXPECT_EQ(One(a, "SELECT PRO_PRODUTO, PRO_ESTOQATUAL FROM PRODUTO WHERE PRO_CODPRODUTO = '000003'"),
              "Refrigerante|12")
        << "a new row starts with its stock";
}

TEST_F(StockTest, AProductWithLinesOrMovementsAsksAndGoesWithAllThatHangsOnIt) {
    ModelDesk d(a);
    Water(d);
    Move(d, "Entrada", "24");
    Exec(a, "INSERT INTO BAR (BAR_CONTROLE, BAR_CODENTRADA, BAR_CODPRODUTO, BAR_DATA, BAR_QUANTIDADE, "
            "BAR_VALORUNITARIO) VALUES (1, '000001', '000001', '10/01/2027', 2, 10)");
    Exec(a, "INSERT INTO APRDTRIB (COD_PROD, UF, COD_STRIB) VALUES ('0000000000001', 'SP', '01')");
    S(d).TBCadProd().Close();
    S(d).TBStoqProd().Close();
    vrd::TVRDTable& p = S(d).TBProd();
    const QString question =
        "Atualmente existe(m) 1 registro(s) de consumo e 1 registro(s) de movimento(s) de estoque relacionado(s) ao "
        "produto 'Água mineral'. Não é possível excluir o cadastro deste produto sem também excluir o(s) registro(s) "
        "de consumo e movimentos de estoque relacionado(s) a ele! Você deseja excluir todos os registros de consumo e "
        "movimentos estoque relacionados a este produto?";
    auto all = [&] {
        QStringList n;
        for (const char* t : {"PRODUTO", "ACADPROD", "BAR", "ESTQPROD", "MVTOPROD", "APRDTRIB"})
            n << One(a, QString("SELECT COUNT(*) FROM %1").arg(t));
        return n.join(',');
    };
    a.dialogs.ExpectMessage(question, kAnswerNo);
    EXPECT_THROW(p.Delete(), vrd::rtl::EAbort);
    EXPECT_EQ(all(), "1,1,1,1,1,1");
    a.dialogs.ExpectMessage(question, kAnswerYes);
    d.audit.lines.clear();
    p.Delete();
    EXPECT_EQ(all(), "0,0,0,0,0,0");
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    EXPECT_EQ(d.audit.lines.size(), 3);  // the lines, the movements, the product
    EXPECT_EQ(d.audit.lines.last(), "1 Foi excluído o produto: Água mineral, referente ao código de registro: 000001 "
                                    "pelo usuário: Recepção nome: rec");

    // Without lines and movements, from the catalogue: no question.
    Water(d);
    p.Close();
    vrd::TVRDTable& c = S(d).TBCadProd();
    c.Open();
    c.Delete();
    EXPECT_EQ(all(), "0,0,0,0,0,0");
}

TEST_F(StockTest, MovementsMoveTheBalanceTheTwinAndTheSummaryByTheirQuantity) {
    ModelDesk d(a);
    Water(d);
    Move(d, "Entrada", "24");
    EXPECT_EQ(Stock(), "24 24 24|0|24");
    Move(d, "Estorno", "2");
    EXPECT_EQ(Stock(), "22 22 24|2|22");
    EXPECT_EQ(d.Get(S(d).TBCadProd(), "SALDO_ATU"), "22");
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    EXPECT_EQ(Rows(a, "SELECT CONTROLE, TIPO, ORIGEM FROM ESTQPROD ORDER BY CONTROLE"),
              (QStringList{"1|Entrada|Manual", "2|Estorno|Manual"}));

    // A quantity of 0 is saved as 1.
    Move(d, "Saida", "0");
    EXPECT_EQ(Stock(), "21 21 24|3|21");

    // Decimals: an entry edited from 1.5 to 2.5 raises the balance by 1.
    Move(d, "Entrada", "1,5");
    EXPECT_EQ(Stock(), "22,5 22,5 25,5|3|22,5");
    vrd::TVRDTable& m = S(d).TBStoqProd();
    m.Edit();
    EXPECT_EQ(S(d).KindComboEnabled(), false);
    d.Set(m, "QUANTIDADE", "2,5");
    m.Post();
    EXPECT_EQ(Stock(), "23,5 23,5 26,5|3|23,5");
    EXPECT_EQ(d.model->QtdAnterior, 0);

    // Deleted one by one: back to nothing, and the summary row at zero goes.
    m.First();
    while (!m.IsEmpty()) m.Delete();
    EXPECT_EQ(Stock(), "0 0 ");
}

TEST_F(StockTest, TheShownKindAndTheKindCombo) {
    ModelDesk d(a);
    Water(d);
    Move(d, "Entrada", "1");
    vrd::TVRDTable& m = S(d).TBStoqProd();
    const std::pair<const char*, const char*> kinds[] = {
        {"Entrada", "Entrada"}, {"Saida", "Saída"}, {"Estorno", "Estorno"}, {"Transferencia", "Transferência"},
        {"Doação", ""}};
    for (const auto& [stored, shown] : kinds) {
        Exec(a, "UPDATE ESTQPROD SET TIPO = :t", {{"t", stored}});
        m.Refresh();
        EXPECT_EQ(d.Get(m, "TipoMov"), QString::fromUtf8(shown)) << stored;
    }
    m.Append();
    EXPECT_TRUE(S(d).KindComboEnabled());
    EXPECT_EQ(S(d).KindComboColour(), model::Stock::KindColour::Window);
    m.Cancel();
    EXPECT_EQ(S(d).KindComboColour(), model::Stock::KindColour::InfoBackground);
}

// The movement of a consumption line: its exit made, changed and removed.
TEST_F(StockTest, OperEstoqMovesTheStockOfTheCurrentConsumptionLine) {
    ModelDesk d(a);
    Water(d);
    Exec(a, "INSERT INTO BAR (BAR_CONTROLE, BAR_CODENTRADA, BAR_CODPRODUTO, BAR_DATA, BAR_QUANTIDADE, "
            "BAR_VALORUNITARIO) VALUES (7, '000001', '000001', '10/01/2027', 3, 10)");
    auto* bar = vrd::data::MakeComponent<vrd::TVRDTable>(a.dm.get());
    bar->SetName("TBBar");
    bar->SetSessionName(a.dm->IBD().SessionName());
    bar->SetDatabaseName(kDatabaseName);
    bar->SetTableName("BAR");
    bar->Open();
    S(d).TBBar = bar;
    int operBar = 0;
    S(d).OperBar = [&](bool) { ++operBar; };

    S(d).OperEstoq("Inserir");
    EXPECT_EQ(Rows(a, "SELECT PRODUTO, TIPO, ORIGEM, QUANTIDADE, BAR_CONTROLE, DATA FROM ESTQPROD"),
              QStringList{"0000000000001|Saida|Automática|3|7|10/01/2027"});
    EXPECT_EQ(Stock(), "-3 -3 0|3|-3");
    EXPECT_FALSE(S(d).TBStoqProd().Active());
    bar->Edit();
    d.Set(*bar, "BAR_QUANTIDADE", "5");
    S(d).OperEstoq("Atualizar");
    EXPECT_EQ(Stock(), "-5 -5 0|5|-5");
    S(d).OperEstoq("Mostrar");
    EXPECT_EQ(Stock(), "-5 -5 0|5|-5");
    S(d).OperEstoq("Excluir");
    EXPECT_EQ(Stock(), "0 0 ");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ESTQPROD"), "0");
    EXPECT_EQ(operBar, 0);
    bar->Cancel();
}

// A summary row missing at a delete is built from the other movements.
TEST_F(StockTest, AMissingSummaryRowIsRebuiltFromTheRemainingMovements) {
    ModelDesk d(a);
    Water(d);
    Move(d, "Entrada", "10");
    Move(d, "Saida", "4");
    Move(d, "Entrada", "5");
    Exec(a, "DELETE FROM MVTOPROD");
    S(d).TBStoqProd().Delete();  // the entry of 5
    EXPECT_EQ(Stock(), "6 6 10|4|6");
}

// A movement of a consumption line changed from the stock side asks
// first; No leaves it.
TEST_F(StockTest, AnAutomaticMovementAsksBeforeItIsChangedFromTheStockScreen) {
    ModelDesk d(a);
    Water(d);
    Move(d, "Saida", "3");
    Exec(a, "UPDATE ESTQPROD SET BAR_CONTROLE = 7, ORIGEM = 'Automática'");
    vrd::TVRDTable& m = S(d).TBStoqProd();
    m.Refresh();
    std::vector<double> changes;
    S(d).OperBar = [&](bool del) { changes.push_back(del ? -1 : d.model->QtdAnterior); };
    a.dialogs.ExpectMessage("Tem certeza que deseja alterá-lo?", kAnswerNo);
    EXPECT_THROW(m.Edit(), vrd::rtl::EAbort);
    a.dialogs.ExpectMessage("Tem certeza que deseja alterá-lo?", kAnswerYes);
    m.Edit();
    d.Set(m, "QUANTIDADE", "4");
    m.Post();
    EXPECT_EQ(changes, std::vector<double>{1});
    EXPECT_EQ(Stock(), "-4 -4 0|4|-4");
    a.dialogs.ExpectMessage("Tem certeza que deseja excluí-lo?", kAnswerYes);
    m.Delete();
    EXPECT_EQ(changes, (std::vector<double>{1, -1}));
    EXPECT_EQ(Stock(), "0 0 ");
}

// Two desks move one product at once, each on a thread: desk A enters 10
// while desk B takes out 3, fifty times.
TEST_F(StockTest, TwoDesksMovingOneProductLoseNoMovement) {
    ModelDesk da(a), db(b);
    Water(da);
    for (ModelDesk* d : {&da, &db}) {
        S(*d).TBCadProd().Open();
        ASSERT_TRUE(S(*d).TBCadProd().Locate("CODIGO", vrd::rtl::TVariant::String("0000000000001"), 0));
        S(*d).TBStoqProd().Open();
    }
    for (int round = 1; round <= 50; ++round) {
        SCOPED_TRACE(round);
        for (auto [d, kind, q] : {std::tuple{&da, "Entrada", "10"}, std::tuple{&db, "Saida", "3"}}) {
            vrd::TVRDTable& m = S(*d).TBStoqProd();
            m.Append();
            d->Set(m, "TIPO", kind);
            d->Set(m, "QUANTIDADE", q);
        }
        const auto failure = PostAtOnce(S(da).TBStoqProd(), S(db).TBStoqProd());
        ASSERT_EQ(failure[0], "");
        ASSERT_EQ(failure[1], "");
        const QString balance = QString::number(7 * round);
        ASSERT_EQ(Stock(), balance + " " + balance + " " + QString::number(10 * round) + "|" +
                               QString::number(3 * round) + "|" + balance);
    }
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ESTQPROD"), "100");
}

// A desk shows the water's catalogue row (and, on another run, its hotel
// product) while a second desk enters stock; the first then saves a name
// change. Its row is read again as the edit begins, the stock cannot be
// typed, and the save keeps the other desk's movement in both tables.
TEST_F(StockTest, ASaveOfAProductShownBeforeAnotherDesksMovementKeepsThatMovement) {
    ModelDesk da(a), db(b);
    Water(da);
    Move(db, "Entrada", "24");
    struct Case {
        const char* table;
        const char* name;
        const char* stock;
    };
    for (const Case& k : {Case{"ACADPROD", "NOME", "SALDO_ATU"}, Case{"PRODUTO", "PRO_PRODUTO", "PRO_ESTOQATUAL"}}) {
        SCOPED_TRACE(k.table);
        const bool catalogue = QLatin1String(k.table) == QLatin1String("ACADPROD");
        vrd::TVRDTable& shown = catalogue ? S(da).TBCadProd() : S(da).TBProd();
        vrd::TVRDTable& other = catalogue ? S(da).TBProd() : S(da).TBCadProd();
        other.Close();
        if (!shown.Active()) shown.Open();
        shown.First();
        const QString before = One(a, "SELECT SALDO_ATU FROM ACADPROD");
        EXPECT_EQ(da.Get(shown, k.stock), before);
        Move(db, "Saida", "3");
        shown.Edit();
        EXPECT_EQ(da.Get(shown, k.stock), QString::number(before.toInt() - 3)) << "read again";
        EXPECT_THROW(da.Set(shown, k.stock, "100"), vrd::data::EDatabaseError);
        da.Set(shown, k.name, catalogue ? "Água" : "Água com gás");
        shown.Post();
        const QString after = QString::number(before.toInt() - 3);
        EXPECT_EQ(Stock().section(' ', 0, 1), after + " " + after);
        EXPECT_EQ(Rows(a, "SELECT NOME FROM ACADPROD"), QStringList{catalogue ? "Água" : "Água com gás"});
        EXPECT_EQ(Rows(a, "SELECT PRO_PRODUTO FROM PRODUTO"), QStringList{catalogue ? "Água" : "Água com gás"});
        // The other desk moves again after the save: nothing of the first
        // desk's edit stands in its way.
        Move(db, "Saida", "1");
        EXPECT_EQ(Stock().section(' ', 0, 1), QString::number(after.toInt() - 1) + " " + QString::number(after.toInt() - 1));
    }
}

}  // namespace
}  // namespace quarvel::test
