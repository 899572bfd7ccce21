// The code tables: one register over 21 members, its next codes, its save
// and delete lines, and the rules of payment forms, terms and units.

#include "app/model/code_tables.h"

#include <atomic>
#include <thread>

#include "app/services/translation.h"
#include "tests/app/model/model_fixture.h"

namespace quarvel::test {
namespace {

using model::CodeTableMembers;

// Takes the code tables by name from the desk's register and runs each through append, fill, post
// and delete, reading the results back by SQL and from the desk's audit lines. The register's
// order matters: the expected cases follow it entry by entry, and terms depend on the payment form
// that is current when they are posted. Deletes that would orphan stays or products go through a
// question, whose answer is queued before the call. The last test uses two desks on two
// connections, which compete for the same next code.
class CodeTablesTest : public ModelTest {
protected:
    // Asking again for the same name gives a dataset still open and on the same row. The delete
    // loop relies on this when it removes the rows that the first loop left current.
    vrd::TVRDTable& T(ModelDesk& d, const char* name) { return d.model->Codes().Table(name); }
    // A new row of the member with its required and typed fields.
    static void Fill(ModelDesk& d, vrd::TVRDTable& t, const QString& dataSet) {
        // This code is typed, not numbered by the model. There is no return here, because the row
        // needs its description as well, set at the end.
        if (dataSet == "TBCFOP") d.Set(t, "CODIGO", "5102");
        // An account takes its code from the bank typed here, so 001 is also what its audit lines
        // quote. It has no name to fill, hence the return.
        if (dataSet == "TBCtaCorr") {
            d.Set(t, "BANCO", "001");
            d.Set(t, "AGENCIA", "1234");
            d.Set(t, "CTA_CORR", "56789-0");
            return;
        }
        // A term needs just its days; its payment form is supplied by the model at the post.
        if (dataSet == "TBPrazo") {
            d.Set(t, "DIAS", "30");
            return;
        }
        if (dataSet == "TBUnidMed") {
            d.Set(t, "SIGLA", "KG");
            d.Set(t, "DESCRICAO", "Quilograma");
            return;
        }
        // The tables call their text column either NOME or DESCRICAO. FindField gives null for a
        // missing column, so the choice needs no list of tables.
        const char* name = t.FindField("NOME") != nullptr ? "NOME" : "DESCRICAO";
        d.Set(t, name, "Primeiro");
    }
};

// Every member, empty, gets its first row and loses it again; each line
// is the register's own.
TEST_F(CodeTablesTest, EveryMemberNumbersItsFirstRowAndWritesItsLines) {
    // The fixture already holds a payment form. It has to go, or the first new one would not get
    // 000001 and the table would not be empty after the delete.
    Exec(a, "DELETE FROM ACADFPGT");
    ModelDesk d(a);
    // One expected entry of the register. A null saveName or deleted means that the member writes
    // no line for that action, as with the terms.
    struct Case {
        const char* dataSet;
        const char* code;      // the code the first row gets ("unit": the engine's)
        const char* saveName;  // inside the save line's quotes
        const char* deleted;   // the delete line up to the code
    };
    // The units table is not emptied, and its number comes from the engine, so the expected code
    // is worked out from the greatest one present: with 7 as the maximum, 8 is expected.
    const QString unit = QString::number(One(a, "SELECT MAX(CODIGO) FROM UNIDMED").toInt() + 1);
    // Keep these in the register's order, since the loop pairs them by index. TBFPagto comes just
    // before TBPrazo, so a payment form is current when the term is saved. The codes also show
    // each column's width: 01, 001, 000001 and 00000001.
    const Case cases[] = {
        {"TBGrpProd", "000001", "Grupo de Produtos", "Foi excluído o cadastro do \"Grupo de Produtos\": Primeiro"},
        {"TBPraca", "000001", "Praças de Clientes", "Foi excluído o cadastro da \"Praça de Clientes\": Primeiro"},
        {"TBCFOP", "5102", "Códigos Fiscais", "Foi excluído o cadastro do \"Código de Operação Fiscal\": Primeiro"},
        {"TBSitTrib", "01", "Situação Tributária", "Foi excluído o cadastro da \"Situação Tributária\": Primeiro"},
        {"TBFPagto", "000001", "Formas de Pagamento", "Foi excluído o cadastro da \"Forma de Pagamento\": Primeiro"},
        {"TBPrazo", "000001", nullptr, nullptr},
        {"TBHist", "000001", "Históricos", "Foi excluído o cadastro do \"Histórico\": Primeiro"},
        {"TBObs", "000001", "Observações", "Foi excluído o cadastro da \"Observação\": Primeiro"},
        {"TBBancos", "001", "Bancos", "Foi excluído o cadastro do \"Banco\": Primeiro"},
        {"TBOpBanc", "000001", "Operações Bancárias", "Foi excluído o cadastro da \"Operação Bancária\": Primeiro"},
        {"TBTipMoed", "000001", "Tipos de Moedas", "Foi excluído o cadastro do \"Tipo de Moeda\": Primeiro"},
        {"TBPlanCont", "00000001", "Plano de Contas", "Foi excluído o cadastro de \"Plano de Contas\": Primeiro"},
        {"TBTipAtiv", "000001", "Tipos de Atividades", "Foi excluído o cadastro do \"Tipo de Atividade\": Primeiro"},
        {"TBCtrCust", "000001", "Centros de Custo", "Foi excluído o cadastro do \"Centro de Custo\": Primeiro"},
        {"TBVended", "000001", "Vendedores", "Foi excluído o cadastro do(a) \"Vendedor(a)\": Primeiro"},
        {"TBFornec", "000001", "Fornecedores", "Foi excluído o cadastro do(a) \"Fornecedor(a)\": Primeiro"},
        {"TBTransp", "000001", "Transportadores", "Foi excluído o cadastro da \"Transportadora\": Primeiro"},
        {"TBCtaCorr", "001", "Contas Correntes", "Foi excluído o cadastro da \"Conta Corrente\": 56789-0"},
        {"TBConv", "000001", "Convênios", "Foi excluído o cadastro do \"Convênio\": Primeiro"},
        {"TBTblPreco", "01", "Listas de Preços", "Foi excluído o cadastro da \"Lista de Preços\": Primeiro"},
        {"TBUnidMed", "unit", "Unidades de Medida", "Foi excluído o cadastro de \"Unidades de Medida\": KG"},
    };
    // Fails as soon as the register gains or loses a member without a matching case here; the name
    // check inside the loop catches a changed order.
    ASSERT_EQ(std::size(cases), CodeTableMembers().size());
    const QString user = " pelo usuário: Recepção nome: rec";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.dataSet);
        ASSERT_STREQ(CodeTableMembers()[i].dataSet, c.dataSet);
        vrd::TVRDTable& t = T(d, c.dataSet);
        t.Open();
        t.Append();
        Fill(d, t, c.dataSet);
        // Cleared after the fields are filled and right before the post, so the comparison sees
        // what the post alone logged.
        d.audit.lines.clear();
        t.Post();
        const char* column = CodeTableMembers()[i].codeColumn;
        const QString code = QString(c.code) == "unit" ? unit : QString(c.code);
        EXPECT_EQ(d.Get(t, column), code);
        // The column goes into %1 and the table into %2. The unit's code is compared as a bare
        // number; other codes are put in quotes, so their leading zeros count: '000001' is not the
        // same text as '1'.
        EXPECT_EQ(One(a, QString("SELECT COUNT(*) FROM %2 WHERE %1 = :c").arg(column, CodeTableMembers()[i].table)
                             .replace(":c", column == QString("CODIGO") && code == unit ? code : "'" + code + "'")),
                  "1");
        // Account lines say "código de Banco" where the others say "código de registro".
        const bool bank = QString(c.dataSet) == "TBCtaCorr";
        if (c.saveName == nullptr) {
            EXPECT_TRUE(d.audit.lines.isEmpty());
            continue;
        }
        // For TBBancos this gives: 1 Gravações foram efetuadas no cadastro de "Bancos" no código
        // de registro: 001 pelo usuário: Recepção nome: rec. The whole list is compared, so a
        // second line would fail as well.
        EXPECT_EQ(d.audit.lines, QStringList{QString("1 Gravações foram efetuadas no cadastro de \"%1\" no código de %2: ")
                                                     .arg(c.saveName, bank ? "Banco" : "registro") +
                                             code + user});
    }
    // Deleted the other way round (the terms before their payment form).
    for (size_t i = std::size(cases); i-- > 0;) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.dataSet);
        vrd::TVRDTable& t = T(d, c.dataSet);
        // Read before the delete, because afterwards the dataset no longer stands on this row and
        // the expected line still needs its code.
        const QString code = d.Get(t, CodeTableMembers()[i].codeColumn);
        d.audit.lines.clear();
        t.Delete();
        EXPECT_EQ(One(a, QString("SELECT COUNT(*) FROM %1").arg(CodeTableMembers()[i].table)),
                  QString(c.dataSet) == "TBUnidMed" ? One(a, "SELECT COUNT(*) FROM UNIDMED") : "0");
        if (c.deleted == nullptr) {
            EXPECT_TRUE(d.audit.lines.isEmpty());
            continue;
        }
        const bool bank = QString(c.dataSet) == "TBCtaCorr";
        // The delete line names the row by its text and then gives the code. For an account the
        // text is the account number: "Conta Corrente": 56789-0, referente ao código de Banco:
        // 001.
        EXPECT_EQ(d.audit.lines, QStringList{"1 " + QString(c.deleted) + ", referente ao código de " +
                                             (bank ? "Banco: " : "registro: ") + code + user});
    }
}

TEST_F(CodeTablesTest, ATypedCodeIsKeptAndTheNextCodeFollowsTheGreatest) {
    ModelDesk d(a);
    vrd::TVRDTable& g = T(d, "TBGrpProd");
    g.Open();
    g.Append();
    // A code typed by the user is stored as it is. The next row gets 000042, one past the
    // greatest, and not 000001, although that one is free.
    d.Set(g, "CODIGO", "000041");
    d.Set(g, "DESCRICAO", "Bebidas");
    g.Post();
    g.Append();
    d.Set(g, "DESCRICAO", "Frios");
    g.Post();
    EXPECT_EQ(Rows(a, "SELECT CODIGO, DESCRICAO FROM ACADGPRD ORDER BY CODIGO"),
              (QStringList{"000041|Bebidas", "000042|Frios"}));
}

// Without a login: no lines, the commit-and-notify still runs (the desk's
// transaction is committed).
TEST_F(CodeTablesTest, WithoutALoginNoLinesButTheCommitRuns) {
    ModelDesk d(a);
    d.audit.loggedIn = false;
    vrd::TVRDTable& b = T(d, "TBBancos");
    b.Open();
    // The transaction is opened by the test, so finding it closed after the post shows that the
    // model's own save step committed it. The delete gets a fresh transaction for the same reason.
    a.dm->IBD().StartTransaction();
    b.Append();
    d.Set(b, "NOME", "Banco do Brasil");
    b.Post();
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    a.dm->IBD().StartTransaction();
    b.Delete();
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    // Neither the save nor the delete logs anything without a login, though both commits ran.
    EXPECT_TRUE(d.audit.lines.isEmpty());
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACADBANC"), "0");
}

// A surcharge above zero and an adjustment index exclude each other, and the surcharge wins: 5
// with 1,2 is stored as 5|0. A surcharge of 0, or none at all, leaves the index at 1,2.
TEST_F(CodeTablesTest, ASurchargeClearsTheAdjustmentIndex) {
    ModelDesk d(a);
    vrd::TVRDTable& f = d.model->TBFPagto();
    struct Case {
        const char* surcharge;
        const char* index;
        const char* stored;
    } cases[] = {{"5", "1,2", "5|0"}, {"0", "1,2", "0|1,2"}, {"", "1,2", "|1,2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surcharge);
        f.Append();
        d.Set(f, "NOME", "Cartão");
        // For the empty case the field is not set at all, so the row is posted without a surcharge
        // and reads back as blank, not as 0.
        if (*c.surcharge != 0) d.Set(f, "INDICE_R", c.surcharge);
        d.Set(f, "INDICE_M", c.index);
        f.Post();
        // The row is found by the code it was given at the post, since earlier rounds have left
        // rows of their own in the table.
        EXPECT_EQ(One(a, "SELECT INDICE_R, INDICE_M FROM ACADFPGT WHERE CODIGO = '" + d.Get(f, "CODIGO") + "'"), c.stored);
    }
}

TEST_F(CodeTablesTest, APaymentFormInUseAsksBeforeItGoesAndTermsTakeTheirForm) {
    ModelDesk d(a);
    vrd::TVRDTable& f = d.model->TBFPagto();
    vrd::TVRDTable& terms = T(d, "TBPrazo");
    terms.Open();
    // The term will belong to the payment form that is current here, so the cursor's place is part
    // of the setup.
    ASSERT_TRUE(f.Locate("CODIGO", vrd::rtl::TVariant::String("000001"), 0));
    terms.Append();
    // A wrong form is typed on purpose. The post replaces it with the current form, and the row is
    // stored as 000001|30.
    d.Set(terms, "FPAGTO", "999999");
    d.Set(terms, "DIAS", "30");
    terms.Post();
    EXPECT_EQ(Rows(a, "SELECT FPAGTO, DIAS FROM ACADPRZO"), QStringList{"000001|30"});

    // Used by no stay: no question.
    f.Append();
    d.Set(f, "NOME", "Cheque");
    f.Post();
    ASSERT_EQ(d.Get(f, "CODIGO"), "000002");
    // No answer is queued for this delete: a form that no stay uses goes without a question.
    f.Delete();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACADFPGT"), "1");

    // Used by two stays: the count; No keeps it, Yes deletes it and the
    // stays keep the code.
    for (const char* code : {"000001", "000002"})
        ASSERT_TRUE(a.dm->RunSQL(
            a.dm->Qry2(),
            "INSERT INTO ENTRAHOSPEDE (ENT_CODENTRADA, ENT_CODAPARTAMENTO, ENT_CODHOSPEDE, ENT_DATAENTRADA, "
            "ENT_HORAENTRADA, ENT_VALORDIARIA, ENT_VLRNORMAL, ENT_QTDEXTRA, ENT_VLREXTRA, ENT_SUBTOTAL, ENT_DESCACRESC, "
            "ENT_TOTALBAR, ENT_TOTALLIGACAO, ENT_TOTALDIARIA, ENT_TOTALGERAL, ENT_DESCACRESCGERAL, ENT_TOTALPAGO, "
            "ENT_QTDPAGANTES, ENT_FORMAPAGAMENTO, ENT_PENDENCIAS, ENT_CODFPAGTO) VALUES (:c, '000001', '000001', "
            "'10/01/2027', '14:00:00', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, '000001')",
            true, {{"c", code}}));
    // The append and delete of Cheque moved the cursor, so the form in use has to be found again
    // before it is deleted.
    ASSERT_TRUE(f.Locate("CODIGO", vrd::rtl::TVariant::String("000001"), 0));
    const QString question =
        "Atualmente a forma de pagamento 'Dinheiro' está associada à 2 registro(s) de entrada(s), se for excluída, "
        "este(s) registro(s) ficará(ão) com sua forma de pagamento indefinida! Tem certeza que deseja excluir a forma "
        "de pagamento 'Dinheiro'?";
    // The expected text holds the form's name twice and the count of stays, here 2, so a wrong
    // count fails just as a wrong wording does.
    a.dialogs.ExpectMessage(question, kAnswerNo);
    d.audit.lines.clear();
    // Answering No aborts the delete with EAbort. The row must still be there, and nothing may be
    // logged for a delete that did not take place.
    EXPECT_THROW(f.Delete(), vrd::rtl::EAbort);
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACADFPGT"), "1");
    EXPECT_TRUE(d.audit.lines.isEmpty());
    a.dialogs.ExpectMessage(question, kAnswerYes);
    f.Delete();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACADFPGT"), "0");
    // The cascade does not touch the stays: both go on naming 000001, a form that no longer
    // exists. The question warned about exactly that.
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ENTRAHOSPEDE WHERE ENT_CODFPAGTO = '000001'"), "2");
    EXPECT_EQ(d.audit.lines.size(), 1);
}

TEST_F(CodeTablesTest, AUnitInUseAsksWithTheProductCount) {
    ModelDesk d(a);
    vrd::TVRDTable& u = T(d, "TBUnidMed");
    u.Open();
    u.Append();
    d.Set(u, "SIGLA", "CX");
    d.Set(u, "DESCRICAO", "Caixa");
    u.Post();
    // The engine numbers the units, so the code is read back and not assumed. The products below
    // are tied to it.
    const QString code = d.Get(u, "CODIGO");
    // Three products use the unit, which is the number the question has to quote.
    for (const char* p : {"000001", "000002", "000003"})
        Exec(a, "INSERT INTO PRODUTO (PRO_CODPRODUTO, PRO_PRODUTO, PRO_PRECOCUSTO, PRO_PRECOVENDA, PRO_CODUNIDMED) "
                "VALUES (:p, 'Suco', 1, 2, :u)",
             {{"p", p}, {"u", code.toInt()}});
    // The question names the unit by its symbol, CX, at the start and by its description, Caixa,
    // at the end.
    const QString question =
        "Atualmente a unidade de medida 'CX' está associada à 3 registro(s) de produto(s), se for excluída, este(s) "
        "produto(s) ficará(ão) com sua unidade de medida indefinida! Tem certeza que deseja excluir a unidade de "
        "medida 'Caixa'?";
    a.dialogs.ExpectMessage(question, kAnswerNo);
    // The row survives the No, so the same dataset can be asked to delete it once more and be
    // answered with Yes.
    EXPECT_THROW(u.Delete(), vrd::rtl::EAbort);
    a.dialogs.ExpectMessage(question, kAnswerYes);
    u.Delete();
    // The products keep the code of the deleted unit and are neither removed nor blanked.
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM PRODUTO WHERE PRO_CODUNIDMED = " + code), "3");
}

// In English, the save lines of bank accounts and agreements stay in
// Portuguese; their delete lines, and the other lines, follow.
TEST_F(CodeTablesTest, SomeSaveLinesStayInPortugueseInEveryLanguage) {
    ModelDesk d(a);
    TranslationLookup& lang = a.services.Lang();
    // The save phrases of accounts and agreements are left out here, but the user and login
    // phrases that end their lines are present.
    const std::pair<const char*, const char*> english[] = {
        // The lookup puts a phrase's outer blanks back around its translation.
        {" pelo usuário: ", "by the user:"},
        {" nome: ", "login:"},
        {"Foi excluído o cadastro da \"Conta Corrente\": ", "Deleted the \"Bank Account\":"},
        {", referente ao código de Banco: ", ", of the bank code:"},
        {"Gravações foram efetuadas no cadastro de \"Bancos\" no código de registro: ", "Saved the \"Banks\" code:"},
    };
    // A phrase and its translation share an index in the two lists. If the English list is
    // shorter, it is first filled with blanks to the same length; otherwise the pairs appended
    // below would land at different positions and not match.
    QStringList& en18 = lang.ListLangDicionario[TranslationLookup::kDefaultList].Items;
    while (en18.size() < lang.ListLangDicionario[TranslationLookup::kBaseList].Items.size()) en18 << QString();
    for (const auto& [pt, en] : english) {
        // Both lists grow by one in the same step, which keeps each pair on one index.
        lang.ListLangDicionario[TranslationLookup::kBaseList].Items << QString::fromUtf8(pt);
        lang.ListLangDicionario[TranslationLookup::kDefaultList].Items << QString::fromUtf8(en);
    }
    // Switched on after the lists are filled, and before the first post, so that every line logged
    // below is built with the translation active.
    lang.LangAtiva = true;
    lang.LangDestino = TranslationLookup::kDefaultList;

    vrd::TVRDTable& acc = T(d, "TBCtaCorr");
    acc.Open();
    acc.Append();
    Fill(d, acc, "TBCtaCorr");
    acc.Post();
    vrd::TVRDTable& conv = T(d, "TBConv");
    conv.Open();
    conv.Append();
    Fill(d, conv, "TBConv");
    conv.Post();
    vrd::TVRDTable& bank = T(d, "TBBancos");
    bank.Open();
    bank.Append();
    Fill(d, bank, "TBBancos");
    bank.Post();
    // The audit lines are not cleared between the steps, so the expected list follows the order of
    // the calls: account saved, agreement saved, bank saved, account deleted.
    acc.Delete();
    // The first two lines keep even "pelo usuário" and "nome" in Portuguese, although both have
    // translations in the list. So those lines skip the lookup as a whole and do not stay
    // Portuguese just for want of a phrase.
    EXPECT_EQ(d.audit.lines.join('\n').toStdString(),
              (QStringList{"1 Gravações foram efetuadas no cadastro de \"Contas Correntes\" no código de Banco: 001 pelo "
                           "usuário: Recepção nome: rec",
                           "1 Gravações foram efetuadas no cadastro de \"Convênios\" no código de registro: 000001 pelo "
                           "usuário: Recepção nome: rec",
                           "1 Saved the \"Banks\" code: 001 by the user: Recepção login: rec",
                           "1 Deleted the \"Bank Account\": 56789-0, of the bank code: 001 by the user: Recepção login: "
                           "rec"})
                  .join('\n')
                  .toStdString());
}

}  // namespace
}  // namespace quarvel::test

namespace quarvel::test {
namespace {

// A 100th tax situation does not fit its two characters ("10", the code
// cut to them, is taken): the engine refuses the post, nothing is written.
TEST_F(CodeTablesTest, ANextCodeWiderThanItsColumnIsRefusedAtThePost) {
    ModelDesk d(a);
    // Fills the codes 01 to 99, so the next one after the greatest is 100, three characters for a
    // column of two.
    for (int i = 1; i <= 99; ++i)
        Exec(a, "INSERT INTO ACADSITT (CODIGO, DESCRICAO) VALUES (:c, 'Outras')",
             {{"c", QString::number(i).rightJustified(2, '0')}});
    vrd::TVRDTable& s = T(d, "TBSitTrib");
    s.Open();
    s.Append();
    d.Set(s, "DESCRICAO", "Centésima");
    // Which exception comes is left open; what matters is that the code is not silently shortened
    // to 10 and that the table still has 99 rows.
    EXPECT_ANY_THROW(s.Post());
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACADSITT"), "99");
    // The refused row stays in insert with what was typed, so the user could still give it another
    // code. The test drops it with Cancel.
    EXPECT_EQ(s.State(), vrd::data::dsInsert);
    s.Cancel();
}

// Two desks save a new product group at once, each on a thread, twenty
// times: both read the same next code, and the one whose post finds it
// taken takes the next. Every row is saved, each with its own code.
TEST_F(CodeTablesTest, TwoDesksTakingTheNextCodeAtOnceGetDistinctCodes) {
    // Each desk sits on its own connection, so the two posts meet in the database and not inside
    // one shared dataset.
    ModelDesk da(a), db(b);
    ModelDesk* desks[] = {&da, &db};
    for (ModelDesk* d : desks) T(*d, "TBGrpProd").Open();
    constexpr int kRounds = 20;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        // Both rows are appended and filled before either thread starts, which leaves just the
        // posts to compete.
        for (int i = 0; i < 2; ++i) {
            vrd::TVRDTable& g = T(*desks[i], "TBGrpProd");
            g.Append();
            desks[i]->Set(g, "DESCRICAO", QString("Grupo %1%2").arg(round).arg(i == 0 ? 'A' : 'B'));
        }
        // A start gate: each thread counts itself in and waits until the count is 2, so that the
        // two posts begin as close together as possible. It is declared anew in each round and so
        // starts at 0.
        std::atomic<int> ready{0};
        // One slot per thread, written by that thread alone and read after both joins, so no lock
        // is needed.
        std::string failure[2];
        auto post = [&](int i) {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            // An exception leaving a thread's function would end the whole program through
            // std::terminate. It is kept as text and checked on the main thread.
            try {
                T(*desks[i], "TBGrpProd").Post();
            } catch (const std::exception& e) {
                failure[i] = e.what();
            }
        };
        // Each thread gets its own copy of the lambda, but the captures are references, so both
        // share the gate and the failure slots. The joins must come before these locals go out of
        // scope.
        std::thread ta(post, 0), tb(post, 1);
        ta.join();
        tb.join();
        ASSERT_EQ(failure[0], "");
        ASSERT_EQ(failure[1], "");
        const QString codeA = da.Get(T(da, "TBGrpProd"), "CODIGO"), codeB = db.Get(T(db, "TBGrpProd"), "CODIGO");
        EXPECT_NE(codeA, codeB);
        const QStringList rows = Rows(a, "SELECT CODIGO, DESCRICAO FROM ACADGPRD");
        // Checks code and text together: after a collision, the row stored under a desk's code
        // must be its own and not the other desk's.
        EXPECT_TRUE(rows.contains(codeA + QString("|Grupo %1A").arg(round))) << rows.join(", ").toStdString();
        EXPECT_TRUE(rows.contains(codeB + QString("|Grupo %1B").arg(round))) << rows.join(", ").toStdString();
    }
    // The codes run without a gap: each desk took the next one there was.
    QStringList expected;
    // Twenty rounds of two rows make 000001 to 000040. A desk that skipped a number when retrying
    // would leave a gap and push the last code past 40, even if every code were distinct.
    for (int i = 1; i <= 2 * kRounds; ++i) expected << QString::number(i).rightJustified(6, '0');
    EXPECT_EQ(Rows(a, "SELECT CODIGO FROM ACADGPRD ORDER BY CODIGO"), expected);
}

}  // namespace
}  // namespace quarvel::test
