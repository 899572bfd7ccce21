// Charges and billing accounts over a real database: the next bank
// reference number inside the account's range, its checks, the payer from
// the guest register, the link to the stay or reservation at hand, the
// installment value, deletes, the account's padding and holder number, and
// two desks issuing charges on one account at once.

#include <atomic>
#include <thread>

#include "app/admin/data_module.h"
#include "app/model/billing.h"
#include "app/model/registers.h"
#include "app/services/services.h"
#include "engine/sql/session/database.h"
#include "platform/rtl/errors.h"
#include "tests/app/model/model_fixture.h"

namespace quarvel::test {
namespace {

// The tests work on desk a's database, and ModelDesk d(a) puts the model on it. Account and
// StoredCharge write with plain SQL, past the model's checks and its audit lines; NewCharge goes
// through the dataset, and its caller posts.
class BillingTest : public ModelTest {
protected:
    void SetUp() override {
        // The base class has to run first, since guest 000001 must exist for the UPDATE. The
        // values are the ones expected later in charges whose payer is Ana.
        ModelTest::SetUp();
        Exec(a, "UPDATE HOSPEDE SET HOS_ENDERECO = 'Rua A, 1', HOS_BAIRRO = 'Centro', HOS_CIDADE = 'Recife', "
                "HOS_ESTADO = 'PE', HOS_CEP = '50000-000', HOS_CPF = '111.444.777-35', HOS_INTERNET = "
                "'ana@example.com' WHERE HOS_CODHOSPEDE = '000001'");
    }
    // An account (key 1) over the range, its last number given.
    void Account(const char* first, const char* last, const char* next) {
        // ProximoNossoNumero holds the last number given and not the next one: at 00041 the
        // following charge gets 00042. The values are already padded to their full widths, because
        // the model does not see this insert.
        Exec(a, QString("INSERT INTO CONTACOBR (Banco, AgenciaCedente, ContaCorrenteCedente, CodigoCedente, NomeCedente, "
                        "CNPJCPFCedente, InicioNossoNumero, FimNossoNumero, ProximoNossoNumero, "
                        "IdentificacaoCedenteBolet) VALUES ('001', '00005', '000000009', '000006', 'Hotel', "
                        "'11.222.333/0001-81', '%1', '%2', '%3', 'Hotel')")
                    .arg(first, last, next));
    }
    void StoredCharge(const char* number) {
        Exec(a, QString("INSERT INTO COBRANCAS (ChaveContaCorrente, NomeSacado, CNPJCPFSacado, EnderecoSacado, "
                        "BairroSacado, CidadeSacado, EstadoSacado, CEPSacado, DataVencimento, ValorBoleto, NossoNumero, "
                        "ValorPago, NumRegCobr, Periodo) VALUES (1, 'Ana Souza', '1', 'R', 'B', 'C', 'PE', '1', "
                        "'10/02/2027', 50, '%1', 0, 1, '0')")
                    .arg(number));
    }
    static model::Billing& B(ModelDesk& d) { return d.model->Regs().Charges(); }
    static vrd::TVRDTable& C(ModelDesk& d) { return B(d).TBCobr(); }
    static vrd::TVRDTable& K(ModelDesk& d) { return B(d).TBContCobr(); }
    // A new charge of 300.00 in 3 installments to Ana on account 1.
    static void NewCharge(ModelDesk& d, const QString& number = {}) {
        // The record is left in insert state, with no number unless one is passed and nothing of
        // the payer but the name, so Post has the rest to fill in.
        if (!C(d).Active()) C(d).Open();
        C(d).Append();
        d.Set(C(d), "NomeSacado", "Ana Souza");
        C(d).FieldByName("ChaveContaCorrente").SetAsInteger(1);
        C(d).FieldByName("ValorBoleto").SetAsFloat(300);
        C(d).FieldByName("NumRegCobr").SetAsInteger(3);
        if (!number.isEmpty()) d.Set(C(d), "NossoNumero", number);
    }
    // This reads the stored row, while K(d) shows the desk's own dataset; tests check both so that
    // a dataset left behind the file is noticed.
    QString Last() { return One(a, "SELECT ProximoNossoNumero FROM CONTACOBR WHERE ChaveContaCorrente = 1"); }
    QString Numbers() {
        return Rows(a, "SELECT NossoNumero FROM COBRANCAS ORDER BY NossoNumero").join(",");
    }
};

// With 00041 as the last number the charge gets 00042, and the account moves to the same value in
// the dataset and in the file. The 300 in 3 installments make 100 each.
TEST_F(BillingTest, ANewChargeTakesTheNextNumberAndTheAccountFollows) {
    Account("00001", "99999", "00041");
    ModelDesk d(a);
    NewCharge(d);
    C(d).Post();
    EXPECT_EQ(d.Get(C(d), "NossoNumero"), "00042");
    EXPECT_EQ(d.Get(K(d), "ProximoNossoNumero"), "00042");
    EXPECT_EQ(Last(), "00042");
    EXPECT_EQ(d.Get(C(d), "ValorParc"), "100");
    // The payer's data from the guest, the defaults.
    EXPECT_EQ(Rows(a, "SELECT EnderecoSacado, BairroSacado, CidadeSacado, EstadoSacado, CEPSacado, CNPJCPFSacado, "
                      "EnderecoEmailSacado, Periodo, ValorPago, DataVencimento FROM COBRANCAS"),
              QStringList{"Rua A, 1|Centro|Recife|PE|50000-000|111.444.777-35|ana@example.com|0|0|10/01/2027"});
    // The account's line from each of its posts, then the charge's.
    const QString account = "1 Gravações foram efetuadas em \"Conta Emissora de Cobrança\" no código de registro: 1 pelo "
                            "usuário: Recepção nome: rec";
    EXPECT_EQ(d.audit.lines,
              (QStringList{account, account,
                           "1 Gravações foram efetuadas no ítem \"Emissão de Boletos, Carnês ou Recibos\" no menu "
                           "\"Movimentação/Cobranças\" pelo usuário: Recepção nome: rec"}));
    // A post has to end any transaction it opened, or later work of the desk would go on inside
    // it.
    EXPECT_FALSE(a.dm->IBD().InTransaction());
}

// The same bad number ends differently by state. In an edited charge the post is refused and the
// field emptied; in a new one the message is shown and the post goes on with the next number of
// the account.
TEST_F(BillingTest, ATypedNumberMustLieInTheRange) {
    Account("00010", "00500", "00041");
    StoredCharge("00041");
    ModelDesk d(a);
    C(d).Open();
    const QString range = "O número inserido no campo \"Nosso Número\" não pode ser menor que '00010', nem maior que "
                          "'00500'!";
    // An existing charge: the number is emptied and the save refused.
    C(d).First();
    C(d).Edit();
    d.Set(C(d), "NossoNumero", "7");
    a.dialogs.ExpectMessage(range);
    EXPECT_THROW(C(d).Post(), vrd::data::EDatabaseError);
    a.dialogs.Verify();
    EXPECT_EQ(d.Get(C(d), "NossoNumero"), "");
    EXPECT_EQ(C(d).State(), vrd::data::dsEdit);
    C(d).Cancel();
    EXPECT_EQ(Numbers(), "00041");
    // A new charge: told, then numbered.
    NewCharge(d, "7");
    a.dialogs.ExpectMessage(range);
    C(d).Post();
    a.dialogs.Verify();
    EXPECT_EQ(d.Get(C(d), "NossoNumero"), "00042");
    // Above the range's end, as above; the end itself is taken as typed.
    NewCharge(d, "501");
    a.dialogs.ExpectMessage(range);
    C(d).Post();
    a.dialogs.Verify();
    EXPECT_EQ(d.Get(C(d), "NossoNumero"), "00043");
    // The end belongs to the range. The typed 500 is stored as 00500, and the account jumps to it
    // from 00043 instead of moving on by one.
    NewCharge(d, "500");
    C(d).Post();
    EXPECT_EQ(d.Get(C(d), "NossoNumero"), "00500");
    EXPECT_EQ(Numbers(), "00041,00042,00043,00500");
    EXPECT_EQ(Last(), "00500");
}

TEST_F(BillingTest, ANumberOfAnotherChargeIsRefused) {
    Account("00001", "99999", "00041");
    StoredCharge("00030");
    ModelDesk d(a);
    // The typed 30 meets the stored 00030, so it is padded before the search for a duplicate.
    NewCharge(d, "30");
    a.dialogs.ExpectMessage("O número inserido no campo \"Nosso Número\" está registrado em outra cobrança!");
    EXPECT_THROW(C(d).Post(), vrd::data::EDatabaseError);
    a.dialogs.Verify();
    // The refusal leaves the record open for another number. The account must stay at 00041 in the
    // file and in the dataset, or a refused charge would use up a number.
    EXPECT_EQ(C(d).State(), vrd::data::dsInsert);
    EXPECT_EQ(d.Get(C(d), "NossoNumero"), "");
    EXPECT_EQ(Numbers(), "00030");
    EXPECT_EQ(Last(), "00041");
    EXPECT_EQ(d.Get(K(d), "ProximoNossoNumero"), "00041");
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    EXPECT_TRUE(d.audit.lines.isEmpty());
    // Editing a charge keeps its own number.
    C(d).Cancel();
    C(d).First();
    C(d).Edit();
    // Only the period changes here; the search for a duplicate must not find the charge itself.
    d.Set(C(d), "Periodo", "1");
    C(d).Post();
    EXPECT_EQ(Numbers(), "00030");
}

TEST_F(BillingTest, TheRangesEndIsToldOnceItIsPassed) {
    Account("00001", "00050", "00050");
    StoredCharge("00050");
    ModelDesk d(a);
    // The last number 00050 equals the end and is not past it, so 00051 is given without a
    // message.
    NewCharge(d);
    C(d).Post();
    EXPECT_EQ(d.Get(C(d), "NossoNumero"), "00051");
    EXPECT_EQ(Last(), "00051");
    // Now 00051 is greater than 00050, so the message appears; the charge is still numbered 00052
    // and saved.
    NewCharge(d);
    a.dialogs.ExpectMessage("O limite de emissão de boletos definido no campo \"Final da Numeração\" dessa conta foi "
                            "alcançado!");
    C(d).Post();
    a.dialogs.Verify();
    EXPECT_EQ(d.Get(C(d), "NossoNumero"), "00052");
    EXPECT_EQ(Last(), "00052");
    EXPECT_EQ(d.Get(K(d), "ProximoNossoNumero"), "00052");
}

TEST_F(BillingTest, APayerAndAnAccountAreChosenWhenMissing) {
    Account("00001", "99999", "00041");
    ModelDesk d(a);
    NewCharge(d);
    // A payer who is no guest: the picker's guest; filled fields stay.
    d.Set(C(d), "NomeSacado", "Ninguém");
    d.Set(C(d), "EnderecoSacado", "Rua B, 2");
    d.Set(C(d), "CEPSacado", "51000-000");
    // Post calls Pick when it finds no guest of the payer's name. The code returned fills the name
    // and the empty fields from guest 000001, while the typed address and postcode stay: Rua B, 2
    // beside the guest's Centro.
    d.model->Pick = [](model::PickKind kind) -> std::optional<QString> {
        EXPECT_EQ(kind, model::PickKind::PayerGuest);
        return QString("000001");
    };
    a.dialogs.ExpectMessage("Por favor, selecione um hóspede.");
    C(d).Post();
    a.dialogs.Verify();
    EXPECT_EQ(Rows(a, "SELECT NomeSacado, EnderecoSacado, BairroSacado, CEPSacado, CNPJCPFSacado FROM COBRANCAS"),
              QStringList{"Ana Souza|Rua B, 2|Centro|51000-000|111.444.777-35"});
    // No account chosen: the charge is given up.
    NewCharge(d);
    // Account 9 does not exist, so the account has to be picked. Declining raises EAbort and drops
    // the new record, which is why the dataset is back in dsBrowse and the count stays at 1.
    C(d).FieldByName("ChaveContaCorrente").SetAsInteger(9);
    d.model->Pick = [](model::PickKind kind) -> std::optional<QString> {
        EXPECT_EQ(kind, model::PickKind::BillingAccount);
        return std::nullopt;
    };
    a.dialogs.ExpectMessage("Por favor, selecione uma conta corrente.");
    EXPECT_THROW(C(d).Post(), vrd::rtl::EAbort);
    a.dialogs.Verify();
    EXPECT_EQ(C(d).State(), vrd::data::dsBrowse);
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM COBRANCAS"), "1");
    // No payer chosen: the name is emptied and the save refused.
    NewCharge(d);
    d.Set(C(d), "NomeSacado", "Ninguém");
    // Declining the payer is handled otherwise than declining the account: the post fails with a
    // database error, the name is emptied, and no number is taken, so the account keeps the 00042
    // of the first charge.
    d.model->Pick = [](model::PickKind) -> std::optional<QString> { return std::nullopt; };
    a.dialogs.ExpectMessage("Por favor, selecione um hóspede.");
    EXPECT_THROW(C(d).Post(), vrd::data::EDatabaseError);
    a.dialogs.Verify();
    EXPECT_EQ(d.Get(C(d), "NomeSacado"), "");
    EXPECT_EQ(d.Get(C(d), "NossoNumero"), "");
    EXPECT_EQ(Last(), "00042");
}

// The stay or reservation the desk works on is the charge's link.
TEST_F(BillingTest, AChargeIsLinkedToTheRecordAtHand) {
    Account("00001", "99999", "00041");
    const QString stay = "INSERT INTO ENTRAHOSPEDE (ENT_CODENTRADA, ENT_CODAPARTAMENTO, ENT_CODHOSPEDE, ENT_DATAENTRADA, "
                         "ENT_HORAENTRADA, ENT_VALORDIARIA, ENT_VLRNORMAL, ENT_QTDEXTRA, ENT_VLREXTRA, ENT_SUBTOTAL, "
                         "ENT_DESCACRESC, ENT_TOTALBAR, ENT_TOTALLIGACAO, ENT_TOTALDIARIA, ENT_TOTALGERAL, "
                         "ENT_DESCACRESCGERAL, ENT_TOTALPAGO, ENT_QTDPAGANTES, ENT_FORMAPAGAMENTO, ENT_PENDENCIAS, "
                         "ENT_CODFPAGTO, ENT_DATASAIDA, ENT_HORASAIDA) VALUES (:c, :r, '000001', '01/01/2027', '10:00:00', "
                         "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 0, '000001', :o, :t)";
    // Stay 000005 has an exit and serves the closing case. Stay 000007 has none and is the current
    // stay of room 000001, which the board leads to.
    Exec(a, stay, {{"c", "000005"}, {"r", "000002"}, {"o", "03/01/2027"}, {"t", "11:00:00"}});
    Exec(a, stay, {{"c", "000007"}, {"r", "000001"}, {"o", QVariant()}, {"t", QVariant()}});
    ASSERT_EQ(One(a, "SELECT COUNT(*) FROM ENTRAHOSPEDE"), "2");
    Exec(a, "UPDATE APARTAMENTO SET APA_CODENTRADA = '000007' WHERE APA_CODAPARTAMENTO = '000001'");
    ModelDesk d(a);
    vrd::TVRDQuery reservations(nullptr), board(nullptr);
    for (vrd::TVRDQuery* q : {&reservations, &board}) {
        q->SetSessionName(a.dm->IBD().SessionName());
        q->SetDatabaseName(kDatabaseName);
    }
    reservations.SetSQLText("SELECT RES_CODRESERVA FROM RESERVAS");
    // The order makes room 000001 the first row, so the opened board stands on the room whose
    // APA_CODENTRADA is 000007.
    board.SetSQLText("SELECT APA_CODAPARTAMENTO, APA_CODENTRADA FROM APARTAMENTO ORDER BY APA_CODAPARTAMENTO");
    vrd::data::TDataSet* const boardBefore = a.dm->MQryTBRecep;
    struct Case {
        const char* context;
        std::function<void()> open;
        const char* stay;
        const char* reservation;
    };
    const std::vector<Case> cases = {
        {"closing",
         [&] {
             d.model->TBFechEntr().Open();
             ASSERT_TRUE(d.model->TBFechEntr().Locate("ENT_CODENTRADA", vrd::rtl::TVariant::String("000005"), 0));
         },
         "000005", ""},
        {"stay",
         [&] {
             d.E().Open();
             ASSERT_TRUE(d.E().Locate("ENT_CODENTRADA", vrd::rtl::TVariant::String("000007"), 0));
         },
         "000007", ""},
        {"reservation", [&] { d.model->TBRes().Open(); }, "", "000001"},
        {"reservation query",
         [&] {
             reservations.Open();
             B(d).QryRes = &reservations;
         },
         "", "000001"},
        {"board only",
         [&] {
             board.Open();
             a.dm->MQryTBRecep = &board;
         },
         "000007", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        // The sources are closed first so that just the one opened by the case can give the link.
        // QryRes still points at the reservation query during the board case, but that query is
        // closed and gives nothing.
        for (vrd::TVRDTable* t : {&d.model->TBFechEntr(), &d.E(), &d.model->TBRes()}) t->Close();
        reservations.Close();
        board.Close();
        c.open();
        NewCharge(d);
        C(d).Post();
        EXPECT_EQ(d.Get(C(d), "BOL_CODENTRADA"), c.stay);
        EXPECT_EQ(d.Get(C(d), "BOL_CODRESERVA"), c.reservation);
    }
    // Both pointers lead to queries local to this test, and the data module of desk a outlives
    // them, so they are put back before the queries go.
    a.dm->MQryTBRecep = boardBefore;
    B(d).QryRes = nullptr;
}

// Each part but the last is the value over the count, rounded, and the last takes what is left.
// 99.99 in 7 gives 14.28 six times, which is 85.68, and leaves 14.31. Rounding up makes the last
// part the smaller: 200 in 3 gives 66.67 twice and then 66.66.
TEST(InstallmentsTest, TheLastInstallmentTakesTheRemainder) {
    struct Case {
        double value;
        int installments;
        double part, last;
    };
    const Case cases[] = {
        {100, 3, 33.33, 33.34}, {200, 3, 66.67, 66.66}, {300, 3, 100, 100}, {0.05, 2, 0.03, 0.02},
        {99.99, 7, 14.28, 14.31}, {10, 1, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const model::Money value = model::MoneyFromFloat(c.value);
        model::Money sum = 0;
        for (int k = 1; k <= c.installments; ++k) {
            const model::Money amount = model::InstallmentAmount(value, c.installments, k);
            EXPECT_EQ(amount, model::MoneyFromFloat(k < c.installments ? c.part : c.last));
            sum += amount;
        }
        EXPECT_EQ(sum, value);
    }
}

TEST_F(BillingTest, TheInstallmentValueIsTheValueOverTheInstallments) {
    struct Case {
        std::optional<double> value;
        std::optional<int> installments;
        std::optional<double> part;
    };
    // Without a value, without a count or with a count of zero there is no result, so a caller has
    // to test for one before using it. Half a cent goes up: 0.05 in 2 is 0.025 and becomes 0.03.
    const Case cases[] = {
        {300, 3, 100},   {100, 3, 33.33},           {200, 3, 66.67},        {0.05, 2, 0.03},
        {300, 0, std::nullopt}, {std::nullopt, 3, std::nullopt}, {300, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto money = c.value ? std::optional<model::Money>(model::MoneyFromFloat(*c.value)) : std::nullopt;
        const auto part = model::InstallmentValue(money, c.installments);
        ASSERT_EQ(part.has_value(), c.part.has_value());
        if (part) {
            EXPECT_EQ(*part, model::MoneyFromFloat(*c.part));
        }
    }
    // The dataset's calculated field.
    Account("00001", "99999", "00041");
    ModelDesk d(a);
    NewCharge(d);
    EXPECT_EQ(d.Get(C(d), "ValorParc"), "100");
    // The field follows its sources before any post: a count of 0 turns 100 into null at once.
    C(d).FieldByName("NumRegCobr").SetAsInteger(0);
    EXPECT_TRUE(C(d).FieldByName("ValorParc").IsNull());
    C(d).Cancel();
}

TEST_F(BillingTest, ADeleteAsksAboutItsLinksAndTakesItsPayments) {
    Account("00001", "99999", "00041");
    ModelDesk d(a);
    NewCharge(d);
    // No stay 000005 is stored here; a filled code is enough for the question to be asked.
    d.Set(C(d), "BOL_CODENTRADA", "000005");
    d.Set(C(d), "BOL_CODRESERVA", "000001");
    d.Set(C(d), "DataVencimento", "20/01/2027");
    C(d).Post();
    const QString key = d.Get(C(d), "ChaveBoleto");
    // One payment belongs to this charge by its key and the other to charge 99, so the delete can
    // be shown to take the first only.
    Exec(a, "INSERT INTO PAGPEND (CODENTRADA, CODCOBR, VALOR) VALUES ('000005', " + key + ", 100)");
    Exec(a, "INSERT INTO PAGPEND (CODENTRADA, CODCOBR, VALOR) VALUES ('000005', 99, 40)");
    d.audit.lines.clear();
    const QString stay = "Esta cobrança está associada à um registro de hospedagem!";
    const QString reservation = "Esta cobrança está associada à um registro de reserva de hospedagem!";
    // No to either question keeps everything.
    a.dialogs.ExpectMessage(stay, kAnswerNo);
    EXPECT_THROW(C(d).Delete(), vrd::rtl::EAbort);
    a.dialogs.ExpectMessage(stay, kAnswerYes);
    a.dialogs.ExpectMessage(reservation, kAnswerNo);
    EXPECT_THROW(C(d).Delete(), vrd::rtl::EAbort);
    a.dialogs.Verify();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM PAGPEND"), "2");
    a.dialogs.ExpectMessage(stay, kAnswerYes);
    a.dialogs.ExpectMessage(reservation, kAnswerYes);
    C(d).Delete();
    a.dialogs.Verify();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM COBRANCAS"), "0");
    EXPECT_EQ(Rows(a, "SELECT CODCOBR FROM PAGPEND"), QStringList{"99"});
    EXPECT_EQ(d.audit.lines, QStringList{"1 Foi excluído o cadastro da \"Emissão de Cobrança\": " + key +
                                         " no valor de: R$300,00 com vencimento em: 20/01/2027, pertencente à: Ana "
                                         "Souza pelo usuário: Recepção nome: rec"});
    EXPECT_FALSE(a.dm->IBD().InTransaction());
}

TEST_F(BillingTest, AnAccountIsPaddedAndItsDeleteKeepsItsCharges) {
    ModelDesk d(a);
    K(d).Open();
    K(d).Append();
    struct Field {
        const char* name;
        const char* typed;
        const char* stored;
    };
    // The widths are 3 for the bank, 9 for the account, 5 for the branch and the three numbers,
    // and 6 for CodigoCedente. The x in CNPJCPFCedente is accepted because no issuer is set.
    const Field fields[] = {
        {"Banco", "1", "001"},           {"ContaCorrenteCedente", "9", "000000009"}, {"AgenciaCedente", "5", "00005"},
        {"CodigoCedente", "6", "000006"}, {"InicioNossoNumero", "5", "00005"},       {"FimNossoNumero", "5", "00005"},
        {"ProximoNossoNumero", "5", "00005"}, {"NomeCedente", "Hotel Mar", "Hotel Mar"},
        {"CNPJCPFCedente", "x", "x"},    {"IdentificacaoCedenteBolet", "Hotel", "Hotel"},
    };
    for (const Field& f : fields) d.Set(K(d), f.name, f.typed);
    K(d).Post();
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(One(a, QString("SELECT %1 FROM CONTACOBR").arg(f.name)), f.stored);
    }
    // Without an issuer nothing asks the library.
    EXPECT_EQ(One(a, "SELECT TipoCobranca FROM CONTACOBR"), "");
    StoredCharge("00005");
    d.audit.lines.clear();
    K(d).Delete();
    EXPECT_EQ(d.audit.lines, QStringList{"1 Foi excluído o cadastro da \"Conta Emissora de Cobrança\": 000000009 "
                                         "Banco: 001 Agência: 00005, pertencente à: Hotel Mar pelo usuário: Recepção "
                                         "nome: rec"});
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM CONTACOBR"), "0");
    // The charge keeps key 1 although its account is gone, so code that follows the key must
    // expect to find no account.
    EXPECT_EQ(One(a, "SELECT ChaveContaCorrente FROM COBRANCAS"), "1");
}

TEST_F(BillingTest, CheckDigitsOfCpfAndCnpj) {
    struct Case {
        const char* number;
        bool cpf, cnpj;
    };
    // 111.111.111-11 and the CNPJ of zeros have check digits that fit the arithmetic, yet are
    // refused. For 111444777 the weighted sum 162 leaves 8 over 11, so the first digit is 11 - 8 =
    // 3; the second sum, 204, leaves 6 and gives 5.
    const Case cases[] = {
        {"111.444.777-35", true, false},     {"11144477735", true, false},       {"111.444.777-36", false, false},
        {"111.111.111-11", false, false},    {"1114447773", false, false},       {"11.222.333/0001-81", false, true},
        {"11222333000181", false, true},     {"11.222.333/0001-82", false, false}, {"00.000.000/0000-00", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(model::ValidCPF(c.number), c.cpf);
        EXPECT_EQ(model::ValidCNPJ(c.number), c.cnpj);
    }
}

// The holder's number is checked when the account issues through the
// bank-slip library.
TEST_F(BillingTest, TheHoldersNumberIsValidatedForTheLibrary) {
    Account("00001", "99999", "00041");
    ModelDesk d(a);
    K(d).Open();
    struct Case {
        const char* kind;  // "" leaves TipoInscricaoF empty
        const char* number;
        const char* message;  // "" for none
    };
    // An empty TipoInscricaoF counts as True, the CPF kind, and is stored so by the post; False
    // means a CNPJ.
    const Case cases[] = {
        {"", "111.444.777-35", ""},
        {"", "111.444.777-36", "O CPF digitado é inválido!"},
        {"F", "11.222.333/0001-81", ""},
        {"F", "11.222.333/0001-82", "O CNPJ digitado é inválido!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        K(d).Edit();
        K(d).FieldByName("Emissor").SetAsInteger(1);
        if (QString(c.kind).isEmpty())
            K(d).FieldByName("TipoInscricaoF").Clear();
        else
            K(d).FieldByName("TipoInscricaoF").SetAsBoolean(false);
        d.Set(K(d), "CNPJCPFCedente", c.number);
        if (QString(c.message).isEmpty()) {
            K(d).Post();
            EXPECT_EQ(One(a, "SELECT CNPJCPFCedente FROM CONTACOBR"), c.number);
            EXPECT_EQ(One(a, "SELECT TipoInscricaoF FROM CONTACOBR"), QString(c.kind).isEmpty() ? "True" : "False");
        } else {
            a.dialogs.ExpectMessage(c.message);
            EXPECT_THROW(K(d).Post(), vrd::data::EDatabaseError);
            a.dialogs.Verify();
            EXPECT_EQ(d.Get(K(d), "CNPJCPFCedente"), "");
            // After a refusal the record is still being edited; Cancel lets the next case begin
            // from the stored row.
            K(d).Cancel();
        }
    }
    // Without an issuer no number is checked.
    K(d).Edit();
    K(d).FieldByName("Emissor").Clear();
    d.Set(K(d), "CNPJCPFCedente", "123");
    K(d).Post();
    EXPECT_EQ(One(a, "SELECT CNPJCPFCedente FROM CONTACOBR"), "123");
}

// Two desks issue a charge each on one account at once: two numbers, and
// the account holds the greater.
TEST_F(BillingTest, TwoDesksIssuingChargesOnOneAccountGetDistinctNumbers) {
    Account("00001", "99999", "00041");
    ModelDesk da(a), db(b);
    QStringList seen;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        NewCharge(da);
        NewCharge(db);
        // Both records are filled beforehand, so only the two posts run against each other. An
        // empty text stands for a post without failure.
        const auto failure = PostAtOnce(C(da), C(db));
        ASSERT_EQ(failure[0], "");
        ASSERT_EQ(failure[1], "");
        const QString na = da.Get(C(da), "NossoNumero"), nb = db.Get(C(db), "NossoNumero");
        ASSERT_NE(na, nb);
        seen << na << nb;
        // Both numbers have five digits, so the greater text is the greater number.
        EXPECT_EQ(Last(), std::max(na, nb));
    }
    EXPECT_EQ(One(a, "SELECT COUNT(DISTINCT NossoNumero) FROM COBRANCAS"), "100");
    // 50 rounds of 2 charges are 100 numbers, and 00042 to 00141 is exactly 100 places, so
    // distinct numbers within these ends leave no gap.
    EXPECT_EQ(One(a, "SELECT MIN(NossoNumero) + '|' + MAX(NossoNumero) FROM COBRANCAS"), "00042|00141");
    EXPECT_EQ(Last(), "00141");
}

}  // namespace
}  // namespace quarvel::test
