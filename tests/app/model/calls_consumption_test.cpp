// Calls and consumption lines of Ana's stay in 101: their checks, totals
// and audit lines, the stock exit of each consumption line, the change of
// a line from the stock side, the stay a line belongs to, the bill
// queries, and two desks adding lines at once.

#include "app/model/calls_consumption.h"

#include <atomic>
#include <thread>

#include "app/model/registers.h"
#include "app/model/room_board.h"
#include "app/model/stock.h"
#include "tests/app/model/model_fixture.h"

namespace quarvel::test {
namespace {

class LinesTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Ana's open stay 000001 in 101 since 10/01/2027 14:00.
        Exec(a,
             "INSERT INTO ENTRAHOSPEDE (ENT_CODENTRADA, ENT_CODAPARTAMENTO, ENT_CODHOSPEDE, ENT_DATAENTRADA, "
             "ENT_HORAENTRADA, ENT_PREVISAO, ENT_HORAPREVISAO, ENT_QTDADULTOS, ENT_QTDCRIANCAS, ENT_VALORDIARIA, "
             "ENT_VLRNORMAL, ENT_QTDEXTRA, ENT_VLREXTRA, ENT_SUBTOTAL, ENT_DESCACRESC, ENT_TOTALBAR, ENT_TOTALLIGACAO, "
             "ENT_TOTALDIARIA, ENT_TOTALGERAL, ENT_DESCACRESCGERAL, ENT_TOTALPAGO, ENT_QTDPAGANTES, ENT_FORMAPAGAMENTO, "
             "ENT_PENDENCIAS, ENT_CODFPAGTO, ENT_CODPACOTE, ENT_PAGADIANT) VALUES ('000001', '000001', '000001', "
             "'10/01/2027', '14:00', '12/01/2027', '12:00', 2, 0, 100, 100, 0, 0, 200, 0, 0, 0, 200, 200, 0, 0, 2, 0, "
             "200, '000001', 1, 100)");
        Exec(a, "UPDATE APARTAMENTO SET APA_SITUACAO = 'OCUPADO', APA_CODENTRADA = '000001' WHERE APA_CODAPARTAMENTO = "
                "'000001'");
    }

    static model::CallsConsumption& L(ModelDesk& d) { return d.model->Lines(); }
    static model::Stock& S(ModelDesk& d) { return d.model->Products(); }

    // "Água mineral" (code 000001, sale 10.00) and "Suco" (000002, sale
    // 6.00), saved as hotel products with the catalogue closed, with 24 and
    // 10 in stock; the stock screen closed again.
    static void Products(ModelDesk& d) {
        vrd::TVRDTable& p = S(d).TBProd();
        p.Open();
        for (auto [name, price] : {std::pair{"Água mineral", "10"}, std::pair{"Suco", "6"}}) {
            p.Append();
            d.Set(p, "PRO_PRODUTO", name);
            d.Set(p, "PRO_PRECOCUSTO", "1");
            d.Set(p, "PRO_PRECOVENDA", price);
            d.Set(p, "PRO_CODUNIDMED", "1");
            p.Post();
        }
        p.Close();
        vrd::TVRDTable& c = S(d).TBCadProd();
        vrd::TVRDTable& m = S(d).TBStoqProd();
        c.Open();
        m.Open();
        for (auto [code, quantity] : {std::pair{"0000000000001", "24"}, std::pair{"0000000000002", "10"}}) {
            ASSERT_TRUE(c.Locate("CODIGO", vrd::rtl::TVariant::String(code), 0));
            m.Append();
            d.Set(m, "TIPO", "Entrada");
            d.Set(m, "QUANTIDADE", quantity);
            m.Post();
        }
        m.Close();
        c.Close();
    }
    // The stay screen on Ana's stay.
    static void OnStay(ModelDesk& d) {
        d.E().Refresh();
        ASSERT_TRUE(d.E().Locate("ENT_CODENTRADA", vrd::rtl::TVariant::String("000001"), 0));
    }
    // A consumption line typed on the stay's screen and saved.
    static void Line(ModelDesk& d, const char* product, const char* quantity, const char* price) {
        vrd::TVRDTable& b = L(d).TBBar();
        if (!b.Active()) b.Open();
        b.Append();
        d.Set(b, "BAR_CODPRODUTO", product);
        d.Set(b, "BAR_QUANTIDADE", quantity);
        if (price != nullptr) d.Set(b, "BAR_VALORUNITARIO", price);
        b.Post();
    }
    // The catalogue balance and the hotel product's stock of each product.
    QString Stock() {
        return Rows(a, "SELECT SALDO_ATU FROM ACADPROD ORDER BY CODIGO").join(',') + " " +
               Rows(a, "SELECT PRO_ESTOQATUAL FROM PRODUTO ORDER BY PRO_CODPRODUTO").join(',');
    }
    // The automatic exits: line, product, quantity.
    QStringList Exits() {
        return Rows(a, "SELECT BAR_CONTROLE, PRODUTO, QUANTIDADE FROM ESTQPROD WHERE TIPO = 'Saida' ORDER BY "
                       "BAR_CONTROLE");
    }
    QStringList Lines() {
        return Rows(a, "SELECT BAR_CONTROLE, BAR_CODENTRADA, BAR_CODPRODUTO, BAR_QUANTIDADE, BAR_VALORUNITARIO, "
                       "BAR_VALORTOTAL FROM BAR ORDER BY BAR_CONTROLE");
    }
};

// ---------------------------------------------------------------- plain rules

TEST(LineRulesTest, MinutesQuantitiesPricesAndTotals) {
    // Halves go to the even neighbour.
    EXPECT_FALSE(model::MinutesAccepted(0.5));
    EXPECT_TRUE(model::MinutesAccepted(1.5));
    EXPECT_TRUE(model::MinutesAccepted(0.6));
    EXPECT_FALSE(model::MinutesAccepted(-3));
    EXPECT_EQ(model::SavedQuantity(0.5), 1);
    EXPECT_EQ(model::SavedQuantity(0.4), 1);
    EXPECT_EQ(model::SavedQuantity(0.6), 0.6);
    EXPECT_EQ(model::SavedQuantity(2.5), 2.5);
    EXPECT_TRUE(model::TakesProductPrice(0.5));
    EXPECT_TRUE(model::TakesProductPrice(0.4));
    EXPECT_FALSE(model::TakesProductPrice(0.6));
    // Cents, halves away from zero, on the exact decimal product.
    EXPECT_EQ(model::LineTotal(10, 1.25), model::MoneyFromFloat(12.5));
    EXPECT_EQ(model::LineTotal(1.5, 0.33), model::MoneyFromFloat(0.5));
    EXPECT_EQ(model::LineTotal(3, 0.1), model::MoneyFromFloat(0.3));
    EXPECT_EQ(model::LineTotal(0.7, 0.7), model::MoneyFromFloat(0.49));
}

// ---------------------------------------------------------------- calls

TEST_F(LinesTest, CallsAreCheckedTotalledAndAudited) {
    ModelDesk d(a);
    OnStay(d);
    vrd::TVRDTable& l = L(d).TBLig();
    l.Open();
    struct Case {
        const char* minutes;
        const char* rate;
        const char* refusal;  // the message, or null when saved
        const char* cleared;  // the field cleared
        const char* total;
    };
    const Case cases[] = {
        {"0,5", "1,25", "O número de minutos gastos não pode ser menor ou igual a zero!", "LIG_MINFALADO", nullptr},
        {"3", "0", "O valor cobrado por minuto não pode ser menor ou igual a zero!", "LIG_MINVALOR", nullptr},
        {"1,5", "2", nullptr, nullptr, "3"},
        {"10", "1,25", nullptr, nullptr, "12,5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes + std::string(" x ") + c.rate);
        l.Append();
        EXPECT_EQ(d.Get(l, "LIG_DATALIGACAO"), "10/01/2027");
        EXPECT_EQ(d.Get(l, "LIG_HORALIGACAO"), "14:00:00");
        d.Set(l, "LIG_MINFALADO", c.minutes);
        d.Set(l, "LIG_MINVALOR", c.rate);
        if (c.refusal != nullptr) {
            a.dialogs.ExpectMessage(c.refusal);
            EXPECT_THROW(l.Post(), std::exception);
            EXPECT_TRUE(l.FieldByName(c.cleared).IsNull());
            EXPECT_EQ(l.State(), vrd::data::dsInsert);
            l.Cancel();
            continue;
        }
        l.Post();
        EXPECT_EQ(d.Get(l, "LIG_TOTAL"), c.total);
        EXPECT_EQ(d.Get(l, "LIG_CODENTRADA"), "000001");
    }
    EXPECT_EQ(Rows(a, "SELECT LIG_CONTROLE, LIG_CODENTRADA, LIG_MINFALADO, LIG_TOTAL FROM LIGACAO ORDER BY LIG_CONTROLE"),
              (QStringList{"1|000001|1,5|3", "2|000001|10|12,5"}));
    l.Delete();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM LIGACAO"), "1");
    EXPECT_EQ(d.audit.lines,
              (QStringList{"1 Gravações foram efetuadas no cadastro de \"Ligações Telefônicas\" no código de entrada: "
                           "000001 pelo usuário: Recepção nome: rec",
                           "1 Gravações foram efetuadas no cadastro de \"Ligações Telefônicas\" no código de entrada: "
                           "000001 pelo usuário: Recepção nome: rec",
                           "1 Exclusão efetuada no cadastro de \"Ligações Telefônicas\" no código de entrada: 000001 "
                           "pelo usuário: Recepção nome: rec"}));
}

// ---------------------------------------------------------------- consumption

// Prices of 0.50 or less become the product's; quantities that round
// below 1 become 1; each line takes its exit.
TEST_F(LinesTest, ALinesPriceQuantityAndExit) {
    ModelDesk d(a);
    Products(d);
    OnStay(d);
    Line(d, "000001", "3", "0,40");
    Line(d, "000001", "2", "0,60");
    Line(d, "000002", "0,5", nullptr);
    Line(d, "000002", "0,6", "0,5");
    EXPECT_EQ(Lines(), (QStringList{"1|000001|000001|3|10|30", "2|000001|000001|2|0,6|1,2", "3|000001|000002|1|6|6",
                                    "4|000001|000002|0,6|6|3,6"}));
    EXPECT_EQ(Exits(), (QStringList{"1|0000000000001|3", "2|0000000000001|2", "3|0000000000002|1",
                                    "4|0000000000002|0,6"}));
    EXPECT_EQ(Stock(), "19,8,4 19,8,4");
    EXPECT_EQ(d.audit.lines.filter("\"Consumo\"").size(), 4);
}

// PrevEstoq while a line is typed: the stock less the line; an edited
// line gives back what it took.
TEST_F(LinesTest, ThePreviewOfTheStock) {
    ModelDesk d(a);
    Products(d);
    OnStay(d);
    vrd::TVRDTable& b = L(d).TBBar();
    b.Open();
    b.Append();
    d.Set(b, "BAR_CODPRODUTO", "000001");
    EXPECT_EQ(d.Get(b, "BAR_VALORUNITARIO"), "10");
    d.Set(b, "BAR_QUANTIDADE", "3");
    EXPECT_EQ(d.Get(b, "PrevEstoq"), "21");
    EXPECT_EQ(d.Get(b, "BAR_VALORTOTAL"), "30");
    b.Post();
    EXPECT_EQ(Stock(), "21,10 21,10");
    b.Edit();
    EXPECT_EQ(d.model->QtdAnterior, 3);
    d.Set(b, "BAR_QUANTIDADE", "5");
    EXPECT_EQ(d.Get(b, "PrevEstoq"), "19");
    b.Cancel();
    EXPECT_EQ(d.model->QtdAnterior, 0);
    EXPECT_EQ(d.Get(b, "PrevEstoq"), "");
    // With the product list open, its stock shows through the lookup.
    S(d).TBProd().Open();
    b.Edit();
    d.Set(b, "BAR_QUANTIDADE", "4");
    EXPECT_EQ(d.Get(b, "EstoqAtual"), "21");
    EXPECT_EQ(d.Get(b, "Produto"), "Água mineral");
    EXPECT_EQ(d.Get(b, "PrevEstoq"), "20");
    b.Post();
    EXPECT_EQ(d.model->QtdAnterior, 0);
    EXPECT_EQ(Exits(), QStringList{"1|0000000000001|4"});
    EXPECT_EQ(Stock(), "20,10 20,10");
}

// An edited line whose product changed: its old exit goes and a new one
// comes, the stock of both products moved back and forth.
TEST_F(LinesTest, AChangedProductMovesTheStockTwice) {
    ModelDesk d(a);
    Products(d);
    OnStay(d);
    Line(d, "000001", "3", nullptr);
    vrd::TVRDTable& b = L(d).TBBar();
    b.Edit();
    d.Set(b, "BAR_CODPRODUTO", "000002");
    EXPECT_EQ(d.Get(b, "BAR_VALORUNITARIO"), "6");
    b.Post();
    EXPECT_EQ(Lines(), QStringList{"1|000001|000002|3|6|18"});
    EXPECT_EQ(Exits(), QStringList{"1|0000000000002|3"});
    EXPECT_EQ(Stock(), "24,7 24,7");
    EXPECT_EQ(Rows(a, "SELECT PRODUTO, ENTRADA, SAIDA, SALDO FROM MVTOPROD ORDER BY PRODUTO"),
              (QStringList{"0000000000001|24|0|24", "0000000000002|10|3|7"}));
}

// A delete takes the exit with it even when nobody is logged in; only the
// audit line needs a login.
TEST_F(LinesTest, ADeleteRemovesItsExitWithOrWithoutALogin) {
    ModelDesk d(a);
    Products(d);
    OnStay(d);
    Line(d, "000001", "3", nullptr);
    Line(d, "000001", "2", nullptr);
    vrd::TVRDTable& b = L(d).TBBar();
    d.audit.lines.clear();
    d.audit.loggedIn = false;
    ASSERT_TRUE(b.Locate("BAR_CONTROLE", vrd::rtl::TVariant::Integer(1), 0));
    b.Delete();
    EXPECT_EQ(Exits(), QStringList{"2|0000000000001|2"});
    EXPECT_EQ(Stock(), "22,10 22,10");
    EXPECT_TRUE(d.audit.lines.isEmpty());
    d.audit.loggedIn = true;
    b.Delete();
    EXPECT_EQ(Exits(), QStringList{});
    EXPECT_EQ(Stock(), "24,10 24,10");
    EXPECT_EQ(d.audit.lines, QStringList{"1 Exclusão efetuada no cadastro de \"Consumo\" no código de entrada: 000001 "
                                         "pelo usuário: Recepção nome: rec"});
}

// A line whose stock exit is refused is not saved either: nothing stays
// of it, and it remains typed.
TEST_F(LinesTest, ALineAndItsExitAreSavedTogether) {
    ModelDesk d(a);
    Products(d);
    OnStay(d);
    // The summary row's update fails, after the balance moved.
    Exec(a, "DROP TABLE MVTOPROD");
    vrd::TVRDTable& b = L(d).TBBar();
    b.Open();
    b.Append();
    d.Set(b, "BAR_CODPRODUTO", "000001");
    d.Set(b, "BAR_QUANTIDADE", "3");
    EXPECT_THROW(b.Post(), std::exception);
    EXPECT_EQ(b.State(), vrd::data::dsInsert);
    EXPECT_EQ(d.Get(b, "BAR_QUANTIDADE"), "3");
    EXPECT_TRUE(b.FieldByName("BAR_CONTROLE").IsNull());
    EXPECT_EQ(Lines(), QStringList{});
    EXPECT_EQ(Exits(), QStringList{});
    EXPECT_EQ(Stock(), "24,10 24,10");
    b.Cancel();
}

// With no stay dataset open, a line belongs to the stay of the room
// selected on the board; with none there, it is refused.
TEST_F(LinesTest, ALineFromTheBoardBelongsToTheSelectedRoomsStay) {
    ModelDesk d(a);
    Products(d);
    d.E().Close();
    model::RoomBoard& board = d.model->Board();
    a.dm->FechaAbre(board.QryTBRecep());
    vrd::TVRDTable& m = board.MQryTBRecep();
    ASSERT_TRUE(m.Locate("APA_CODAPARTAMENTO", vrd::rtl::TVariant::String("000001"), 0));
    EXPECT_EQ(L(d).LineStay(), "000001");
    Line(d, "000001", "1", nullptr);
    EXPECT_EQ(Lines(), QStringList{"1|000001|000001|1|10|10"});
    vrd::TVRDTable& l = L(d).TBLig();
    l.Open();
    l.Append();
    d.Set(l, "LIG_MINFALADO", "2");
    d.Set(l, "LIG_MINVALOR", "1");
    l.Post();
    EXPECT_EQ(One(a, "SELECT LIG_CODENTRADA FROM LIGACAO"), "000001");
    // Room 102 is free: its lines name no stay and are refused.
    ASSERT_TRUE(m.Locate("APA_CODAPARTAMENTO", vrd::rtl::TVariant::String("000002"), 0));
    l.Append();
    d.Set(l, "LIG_MINFALADO", "2");
    d.Set(l, "LIG_MINVALOR", "1");
    EXPECT_THROW(l.Post(), std::exception);
    l.Cancel();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM LIGACAO"), "1");
}

// A product not found asks for one; no choice cancels the line.
TEST_F(LinesTest, ALineWithoutAProductAsksForOne) {
    ModelDesk d(a);
    Products(d);
    OnStay(d);
    std::vector<std::optional<QString>> choices = {QString("000002"), std::nullopt};
    d.model->Pick = [&](model::PickKind kind) -> std::optional<QString> {
        EXPECT_EQ(kind, model::PickKind::Product);
        std::optional<QString> c = choices.front();
        choices.erase(choices.begin());
        return c;
    };
    vrd::TVRDTable& b = L(d).TBBar();
    b.Open();
    b.Append();
    d.Set(b, "BAR_CODPRODUTO", "999999");
    d.Set(b, "BAR_QUANTIDADE", "2");
    a.dialogs.ExpectMessage("Por favor, selecione um produto.");
    b.Post();
    EXPECT_EQ(Lines(), QStringList{"1|000001|000002|2|6|12"});
    b.Append();
    d.Set(b, "BAR_QUANTIDADE", "2");
    a.dialogs.ExpectMessage("Por favor, selecione um produto.");
    b.Post();
    EXPECT_EQ(b.State(), vrd::data::dsBrowse);
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM BAR"), "1");
}

// ---------------------------------------------------------------- the stock side

// An automatic exit changed on the stock screen asks first; its line
// follows (3 to 4), and a delete after Yes takes the line. The stay is
// re-totalled, not saved.
TEST_F(LinesTest, TheStockSideChangesAndDeletesTheLine) {
    ModelDesk d(a);
    Products(d);
    OnStay(d);
    Line(d, "000001", "3", nullptr);
    L(d).TBBar().Close();
    d.E().Close();
    vrd::TVRDTable& m = S(d).TBStoqProd();
    m.Open();
    ASSERT_TRUE(m.Locate("BAR_CONTROLE", vrd::rtl::TVariant::Integer(1), 0));
    a.dialogs.ExpectMessage("Tem certeza que deseja alterá-lo?", kAnswerYes);
    m.Edit();
    d.Set(m, "QUANTIDADE", "4");
    m.Post();
    EXPECT_EQ(Lines(), QStringList{"1|000001|000001|4|10|40"});
    EXPECT_EQ(Exits(), QStringList{"1|0000000000001|4"});
    EXPECT_EQ(Stock(), "20,10 20,10");
    EXPECT_FALSE(L(d).TBBar().Active());
    EXPECT_FALSE(d.E().Active());
    EXPECT_EQ(One(a, "SELECT ENT_TOTALBAR FROM ENTRAHOSPEDE"), "0");
    a.dialogs.ExpectMessage("Tem certeza que deseja excluí-lo?", kAnswerYes);
    m.Delete();
    EXPECT_EQ(Lines(), QStringList{});
    EXPECT_EQ(Exits(), QStringList{});
    EXPECT_EQ(Stock(), "24,10 24,10");
    EXPECT_FALSE(L(d).TBBar().Active());
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    EXPECT_EQ(d.audit.lines.filter("\"Consumo\"").size(), 3);
}

// ---------------------------------------------------------------- bill queries

TEST_F(LinesTest, TheBillQueriesOfTheActiveStay) {
    ModelDesk d(a);
    Products(d);
    OnStay(d);
    Line(d, "000001", "3", nullptr);
    vrd::TVRDTable& l = L(d).TBLig();
    l.Open();
    l.Append();
    d.Set(l, "LIG_MINFALADO", "10");
    d.Set(l, "LIG_MINVALOR", "1,25");
    l.Post();
    Exec(a, "UPDATE ENTRAHOSPEDE SET ENT_HORASAIDA = '12:00', ENT_DATASAIDA = '12/01/2027'");
    d.model->QryTBFechEntr().Open();
    L(d).NotLigSQLExecute();
    L(d).NotBarSQLExecute();
    L(d).NotCobrSQLExecute();
    EXPECT_EQ(d.model->CodProdAnterior, "000001");
    EXPECT_EQ(L(d).QryLig().RecordCount(), 1);
    EXPECT_EQ(d.Get(L(d).QryLig(), "LIG_TOTAL"), "12,5");
    EXPECT_EQ(L(d).QryBar().RecordCount(), 1);
    EXPECT_EQ(d.Get(L(d).QryBar(), "PRO_PRODUTO"), "Água mineral");
    EXPECT_EQ(d.Get(L(d).QryNotCobr(), "PAGADIANT"), "-100");
    EXPECT_EQ(d.Get(L(d).QryNotCobr(), "HOS_HOSPEDE"), "Ana Souza");
    EXPECT_TRUE(d.model->Regs().CadEmp().Active());
    L(d).SelApartOcupSQLExecute();
    vrd::TVRDQuery& q = L(d).QryEntr();
    q.Open();
    EXPECT_EQ(q.RecordCount(), 1);
    q.Close();
}

// ---------------------------------------------------------------- two desks

// Two desks add a line each to one stay at once, fifty times: every line
// gets its own control number and its own exit, and deleting one line
// leaves the other's exit.
TEST_F(LinesTest, TwoDesksAddingLinesGetDistinctControlNumbers) {
    ModelDesk da(a), db(b);
    Products(da);
    for (ModelDesk* d : {&da, &db}) {
        OnStay(*d);
        L(*d).TBBar().Open();
    }
    for (int round = 1; round <= 50; ++round) {
        SCOPED_TRACE(round);
        for (auto [d, product] : {std::pair{&da, "000001"}, std::pair{&db, "000002"}}) {
            vrd::TVRDTable& bar = L(*d).TBBar();
            bar.Append();
            d->Set(bar, "BAR_CODPRODUTO", product);
            d->Set(bar, "BAR_QUANTIDADE", "1");
            d->Set(bar, "BAR_VALORUNITARIO", "1");
        }
        const auto failure = PostAtOnce(L(da).TBBar(), L(db).TBBar());
        ASSERT_EQ(failure[0], "");
        ASSERT_EQ(failure[1], "");
        const int a1 = L(da).TBBar().FieldByName("BAR_CONTROLE").AsInteger();
        const int b1 = L(db).TBBar().FieldByName("BAR_CONTROLE").AsInteger();
        ASSERT_NE(a1, b1);
        ASSERT_EQ(One(a, "SELECT COUNT(DISTINCT BAR_CONTROLE) FROM BAR"), QString::number(2 * round));
        ASSERT_EQ(One(a, "SELECT COUNT(DISTINCT BAR_CONTROLE) FROM ESTQPROD WHERE TIPO = 'Saida'"),
                  QString::number(2 * round));
    }
    // Each exit is its own line's.
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM BAR, ESTQPROD, ACADPROD WHERE ESTQPROD.BAR_CONTROLE = BAR.BAR_CONTROLE AND "
                     "PRODUTO = CODIGO AND CODPRODUTO = BAR_CODPRODUTO"),
              "100");
    EXPECT_EQ(Stock(), "-26,-40 -26,-40");
    vrd::TVRDTable& bar = L(da).TBBar();
    const int control = bar.FieldByName("BAR_CONTROLE").AsInteger();
    bar.Delete();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ESTQPROD WHERE TIPO = 'Saida'"), "99");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ESTQPROD WHERE BAR_CONTROLE = " + QString::number(control)), "0");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM BAR, ESTQPROD, ACADPROD WHERE ESTQPROD.BAR_CONTROLE = BAR.BAR_CONTROLE AND "
                     "PRODUTO = CODIGO AND CODPRODUTO = BAR_CODPRODUTO"),
              "99");
    EXPECT_EQ(Stock(), "-25,-40 -25,-40");
}

}  // namespace
}  // namespace quarvel::test
