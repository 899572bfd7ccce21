// Guests and clients: one person under one code in both tables, the copy
// in the save's transaction, the duplicate-name question, the deletes and
// their cascade, over a real database.

#include <atomic>
#include <thread>

#include "app/admin/data_module.h"
#include "app/admin/schema.h"
#include "app/model/guest_client_copy.h"
#include "app/model/registers.h"
#include "engine/sql/session/database.h"
#include "platform/rtl/errors.h"
#include "tests/app/model/model_fixture.h"

namespace quarvel::test {
namespace {

class GuestsClientsTest : public ModelTest {
protected:
    static vrd::TVRDTable& H(ModelDesk& d) { return d.model->TBHosp(); }
    static vrd::TVRDTable& C(ModelDesk& d) { return d.model->Regs().TBCli(); }
    // Both desks present, notices on: a commit-and-notify of desk a leaves
    // a notice for b.
    void BothPresent() {
        NoticesOn(a, windowA);
        NoticesOn(b, windowB);
        Net(a).GetDBConnectionsCount();
        Net(b).GetDBConnectionsCount();
        ASSERT_EQ(Net(a).GetDBConnectionsCount(), 2);
    }
    QStringList NoticesForB() { return Rows(a, "SELECT Slot FROM REDEMSG WHERE Slot = '0B0B0B0B'"); }
};

// Every paired column of the guest, with its client's value.
struct PairCase {
    const char* guest;
    const char* client;
    const char* value;
};
const PairCase kPairs[] = {
    {"HOS_HOSPEDE", "NOME", "O'Brien Souza"},
    {"HOS_ENDERECO", "ENDERECO", "Rua das Flores, 10"},
    {"HOS_BAIRRO", "BAIRRO", "Centro"},
    {"HOS_CIDADE", "CIDADE", "Campinas"},
    {"HOS_ESTADO", "UF", "SP"},
    {"HOS_CEP", "CEP", "13010-000"},
    {"HOS_PAIS", "PAIS", "Brasil"},
    {"HOS_TELEFONE", "FONE", "(19) 3232-0000"},
    {"HOS_CELULAR", "CELULAR", "(19) 99999-0000"},
    {"HOS_IDENTIDADE", "CI", "12.345.678"},
    {"HOS_CPF", "CPF", "111.444.777-35"},
    {"HOS_CGC", "CGC", "11.222.333/0001-81"},
    {"HOS_INSCRICAO", "INSCRICAO", "123.456"},
    {"HOS_SEXO", "SEXO", "F"},
    {"HOS_NATURALIDADE", "NATURAL", "Santos"},
    {"HOS_EMPRESA", "EMPRESA", "Acme"},
    {"HOS_ENDERECOEMPR", "END_EMPR", "Av. Brasil, 1"},
    {"HOS_BAIRROEMPR", "BAIRRO_EMPR", "Jardim"},
    {"HOS_CIDADEEMPR", "CIDA_EMPR", "Sorocaba"},
    {"HOS_ESTADOEMPR", "UF_EMPR", "SP"},
    {"HOS_CEPEMPR", "CEP_EMPR", "18000-000"},
    {"HOS_PAISEMPR", "PAIS_EMPR", "Brasil"},
    {"HOS_TELEFONEEMPR", "FONE_EMPR", "(15) 3000-0000"},
    {"HOS_FAXEMPR", "FAX", "(15) 3000-0001"},
    {"HOS_DATANASCIMENTO", "DATA_NASC", "02/03/1980"},
    {"HOS_DATACADASTRO", "DATA_FICHA", "05/01/2027"},
    {"HOS_OUTROS", "OBS_GERAL", "Prefere andar alto"},
    {"HOS_PESJUR", "PESJUR", "True"},
    {"HOS_INTERNET", "EMAIL", "ob@example.com"},
    {"HOS_TIPOATIV", "TIPO_ATIV", "000007"},
};

TEST_F(GuestsClientsTest, TheCopyCarriesEveryPairedColumnBothWays) {
    ASSERT_EQ(model::kGuestClientPairs.size(), std::size(kPairs) + 1);
    ModelDesk d(a);
    // A guest with every paired column: a client with the same values.
    H(d).Append();
    for (const PairCase& p : kPairs) d.Set(H(d), p.guest, p.value);
    d.Set(H(d), "HOS_SALARIO", "2500");
    H(d).Post();
    EXPECT_EQ(d.Get(H(d), "HOS_CODHOSPEDE"), "000003");
    vrd::TVRDQuery& q = a.dm->Qry2();
    a.dm->ProcessaSQL(q, "SELECT * FROM ACADCLIE WHERE CODIGO = '000003'", false);
    ASSERT_FALSE(q.Eof());
    for (const PairCase& p : kPairs) EXPECT_EQ(FromEngine(q.FieldByName(p.client).AsString()), p.value) << p.client;
    EXPECT_EQ(FromEngine(q.FieldByName("ICM_IPI").AsString()), "N");
    q.Close();
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    // An update reaches the client row too.
    H(d).Edit();
    d.Set(H(d), "HOS_NATURALIDADE", "Bauru");
    H(d).Post();
    a.dm->ProcessaSQL(q, "SELECT * FROM ACADCLIE", false);
    EXPECT_EQ(FromEngine(q.FieldByName("NATURAL").AsString()), "Bauru");
    q.Close();

    // A client saved with the guests closed: the guest takes its values and
    // keeps its salary.
    H(d).Close();
    C(d).Open();
    ASSERT_TRUE(C(d).Locate("CODIGO", vrd::rtl::TVariant::String("000003"), 0));
    C(d).Edit();
    d.Set(C(d), "CIDADE", "Jundiaí");
    d.Set(C(d), "BAIRRO_EMPR", "Vila Nova");
    C(d).Post();
    EXPECT_EQ(One(a, "SELECT HOS_CIDADE + '|' + HOS_BAIRROEMPR + '|' + HOS_HOSPEDE FROM HOSPEDE WHERE HOS_CODHOSPEDE = "
                     "'000003'"),
              "Jundiaí|Vila Nova|O'Brien Souza");
    EXPECT_EQ(One(a, "SELECT HOS_SALARIO FROM HOSPEDE WHERE HOS_CODHOSPEDE = '000003'"), "2500");

    // A new client: a guest of salary 0 under the next code of both tables.
    C(d).Append();
    d.Set(C(d), "NOME", "Eva Lima");
    d.Set(C(d), "ENDERECO", "Rua B, 2");
    C(d).Post();
    EXPECT_EQ(d.Get(C(d), "CODIGO"), "000004");
    EXPECT_EQ(d.Get(C(d), "ICM_IPI"), "N");
    EXPECT_EQ(One(a, "SELECT HOS_HOSPEDE + '|' + HOS_ENDERECO FROM HOSPEDE WHERE HOS_CODHOSPEDE = '000004'"),
              "Eva Lima|Rua B, 2");
    EXPECT_EQ(One(a, "SELECT HOS_SALARIO FROM HOSPEDE WHERE HOS_CODHOSPEDE = '000004'"), "0");
}

// Every paired text column whose two widths differ, both ways: a value
// too long for the other copy leaves that copy's column as it was (never
// cut: "Minas" is no "Mi"), the save says so once, and a later save of the
// other copy, which did not touch that field, does not write it back.
TEST_F(GuestsClientsTest, AValueTooLongForTheOtherCopyIsNeverCutNorWrittenBack) {
    struct Wide {
        const char* guest;
        const char* client;
        int guestWidth, clientWidth;
    };
    auto width = [](const char* table, const char* column) {
        for (const auto& c : schema::FindTable(table)->Columns)
            if (c.Name == column) return c.Type == schema::ColumnType::Varchar ? c.Size : 0;
        return 0;
    };
    std::vector<Wide> wide;
    for (size_t i = 1; i < model::kGuestClientPairs.size(); ++i) {
        const auto& p = model::kGuestClientPairs[i];
        const Wide w{p.Guest, p.Client, width("HOSPEDE", p.Guest), width("ACADCLIE", p.Client)};
        if (w.guestWidth > 0 && w.clientWidth > 0 && w.guestWidth != w.clientWidth) wide.push_back(w);
    }
    ASSERT_GE(wide.size(), 10u);
    auto longText = [](int n) { return QString("Minas Gerais 12.345.678-9 SSP-MG ").repeated(10).left(n).trimmed(); };
    const QString kNotCopied = "Estes dados não cabem no outro cadastro desta pessoa e lá ficaram como estavam: ";

    ModelDesk d(a);
    H(d).Open();
    H(d).Append();
    d.Set(H(d), "HOS_HOSPEDE", "Ana");
    for (const Wide& w : wide) d.Set(H(d), w.guest, "M");
    H(d).Post();
    const QString code = d.Get(H(d), "HOS_CODHOSPEDE");
    auto column = [&](const char* table, const char* key, const char* name) {
        const QString quoted = name == QString("NATURAL") ? "\"NATURAL\"" : name;
        return One(a, QString("SELECT %1 FROM %2 WHERE %3 = '%4'").arg(quoted, table, key, code));
    };

    for (const bool guestWider : {true, false}) {
        SCOPED_TRACE(guestWider ? "guest to client" : "client to guest");
        vrd::TVRDTable& source = guestWider ? H(d) : C(d);
        vrd::TVRDTable& other = guestWider ? C(d) : H(d);
        other.Close();
        source.Open();
        const vrd::rtl::TVariant key = vrd::rtl::TVariant::String(ToEngine(code));
        ASSERT_TRUE(source.Locate(guestWider ? "HOS_CODHOSPEDE" : "CODIGO", key, 0));
        source.Edit();
        int tooLong = 0;
        for (const Wide& w : wide)
            if ((w.guestWidth > w.clientWidth) == guestWider) {
                d.Set(source, guestWider ? w.guest : w.client, longText(guestWider ? w.guestWidth : w.clientWidth));
                ++tooLong;
            }
        ASSERT_GT(tooLong, 0);
        a.dialogs.ExpectMessage(kNotCopied);
        source.Post();
        a.dialogs.Verify();
        for (const Wide& w : wide) {
            if ((w.guestWidth > w.clientWidth) != guestWider) continue;
            SCOPED_TRACE(w.guest);
            const QString typed = longText(guestWider ? w.guestWidth : w.clientWidth);
            EXPECT_EQ(column("HOSPEDE", "HOS_CODHOSPEDE", w.guest), guestWider ? typed : QString("M"));
            EXPECT_EQ(column("ACADCLIE", "CODIGO", w.client), guestWider ? QString("M") : typed);
        }
        // The other copy saved with another field changed: nothing goes
        // back over the long values.
        source.Close();
        other.Open();
        ASSERT_TRUE(other.Locate(guestWider ? "CODIGO" : "HOS_CODHOSPEDE", key, 0));
        other.Edit();
        d.Set(other, guestWider ? "BAIRRO" : "HOS_BAIRRO", guestWider ? "Centro" : "Jardim");
        other.Post();
        for (const Wide& w : wide) {
            if ((w.guestWidth > w.clientWidth) != guestWider) continue;
            SCOPED_TRACE(w.guest);
            const QString typed = longText(guestWider ? w.guestWidth : w.clientWidth);
            EXPECT_EQ(column(guestWider ? "HOSPEDE" : "ACADCLIE", guestWider ? "HOS_CODHOSPEDE" : "CODIGO",
                             guestWider ? w.guest : w.client),
                      typed);
        }
        EXPECT_EQ(column("HOSPEDE", "HOS_CODHOSPEDE", "HOS_BAIRRO"), guestWider ? "Centro" : "Jardim");
        other.Close();
    }
}

// A save while the other dataset is open copies nothing and tells no one;
// the next code still counts both tables, so the client saved without its
// guest never gives its code to a guest.
TEST_F(GuestsClientsTest, ASaveWhileTheOtherDatasetIsOpenCopiesNothingAndSendsNoNotice) {
    BothPresent();
    ModelDesk d(a);
    C(d).Open();
    H(d).Append();
    d.Set(H(d), "HOS_HOSPEDE", "Fábio Reis");
    H(d).Post();
    EXPECT_EQ(d.Get(H(d), "HOS_CODHOSPEDE"), "000003");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACADCLIE"), "0");
    EXPECT_EQ(NoticesForB(), QStringList{});
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    // The client table alone would hand out 000001 now.
    C(d).Append();
    d.Set(C(d), "NOME", "Gil Prado");
    C(d).Post();
    EXPECT_EQ(d.Get(C(d), "CODIGO"), "000004");
    EXPECT_EQ(NoticesForB(), QStringList{});
    EXPECT_EQ(One(a, "SELECT HOS_HOSPEDE FROM HOSPEDE WHERE HOS_CODHOSPEDE = '000003'"), "Fábio Reis");
    // With the clients closed the guest's save copies and notifies.
    C(d).Close();
    H(d).Append();
    d.Set(H(d), "HOS_HOSPEDE", "Hugo Dias");
    H(d).Post();
    EXPECT_EQ(d.Get(H(d), "HOS_CODHOSPEDE"), "000005");
    EXPECT_EQ(One(a, "SELECT NOME FROM ACADCLIE WHERE CODIGO = '000005'"), "Hugo Dias");
    EXPECT_EQ(NoticesForB(), QStringList{"0B0B0B0B"});
}

TEST_F(GuestsClientsTest, ANewRecordIsACompanyOnlyInTheCompanyView) {
    ModelDesk d(a);
    struct Case {
        const char* filter;
        bool company;
    };
    for (const Case& c : {Case{"HOS_PESJUR = True", true}, Case{"HOS_PESJUR = False", false}, Case{"", false}}) {
        SCOPED_TRACE(c.filter);
        H(d).Close();
        H(d).SetFilter(c.filter);
        H(d).SetFiltered(std::string(c.filter).size() > 0);
        H(d).Open();
        H(d).Append();
        EXPECT_EQ(H(d).FieldByName("HOS_PESJUR").AsBoolean(), c.company);
        EXPECT_EQ(d.Get(H(d), "HOS_DATACADASTRO"), "10/01/2027");
        H(d).Cancel();
    }
    C(d).SetFilter("PESJUR = True");
    C(d).SetFiltered(true);
    C(d).Open();
    C(d).Append();
    EXPECT_TRUE(C(d).FieldByName("PESJUR").AsBoolean());
    C(d).Cancel();
}

TEST_F(GuestsClientsTest, ASecondPersonOfTheSameNameIsAskedAboutOnInsertOnly) {
    ModelDesk d(a);
    const QString question = "Já existe um hóspede cadastrado no sistema com o nome 'ANA SOUZA', você deseja criar um "
                             "novo cadastro com este mesmo nome?";
    // No: the name is emptied and the required name refuses the save.
    H(d).Append();
    d.Set(H(d), "HOS_HOSPEDE", "ANA SOUZA");
    a.dialogs.ExpectMessage(question, kAnswerNo);
    try {
        H(d).Post();
        ADD_FAILURE() << "posted";
    } catch (const vrd::EVRDEngineError& e) {
        EXPECT_EQ(e.ErrorCode, -8);
        EXPECT_NE(std::string(e.what()).find("HOS_HOSPEDE"), std::string::npos) << e.what();
    }
    a.dialogs.Verify();
    EXPECT_EQ(H(d).State(), vrd::data::dsInsert);
    EXPECT_EQ(d.Get(H(d), "HOS_CODHOSPEDE"), "");
    // Yes: saved under a code of its own, with its client.
    d.Set(H(d), "HOS_HOSPEDE", "ANA SOUZA");
    a.dialogs.ExpectMessage(question, kAnswerYes);
    H(d).Post();
    a.dialogs.Verify();
    EXPECT_EQ(d.Get(H(d), "HOS_CODHOSPEDE"), "000003");
    // Editing never asks.
    ASSERT_TRUE(H(d).Locate("HOS_CODHOSPEDE", vrd::rtl::TVariant::String("000001"), 0));
    H(d).Edit();
    d.Set(H(d), "HOS_CIDADE", "Natal");
    H(d).Post();
    // A client of the same name, in the client table, asks the same.
    H(d).Close();
    C(d).Open();
    C(d).Append();
    d.Set(C(d), "NOME", "ana souza");
    a.dialogs.ExpectMessage("com o nome 'ana souza', você deseja", kAnswerNo);
    EXPECT_THROW(C(d).Post(), vrd::EVRDEngineError);
    a.dialogs.Verify();
    C(d).Cancel();
    EXPECT_EQ(Rows(a, "SELECT CODIGO FROM ACADCLIE ORDER BY CODIGO"), (QStringList{"000001", "000003"}));
}

// A copy that fails takes the guest's save with it: nothing is written and
// the record stays in insert with what was typed.
TEST_F(GuestsClientsTest, AFailedCopyLeavesBothTablesAsTheyWere) {
    ModelDesk d(a);
    d.model->BeforeStatement = [](const QString& sql) {
        if (sql.contains("ACADCLIE")) throw vrd::rtl::Exception("disk full");
    };
    H(d).Append();
    d.Set(H(d), "HOS_HOSPEDE", "Caio Lopes");
    EXPECT_THROW(H(d).Post(), std::exception);
    EXPECT_EQ(H(d).State(), vrd::data::dsInsert);
    EXPECT_EQ(d.Get(H(d), "HOS_HOSPEDE"), "Caio Lopes");
    EXPECT_EQ(d.Get(H(d), "HOS_CODHOSPEDE"), "");
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM HOSPEDE"), "2");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACADCLIE"), "0");
    d.model->BeforeStatement = nullptr;
    H(d).Post();
    EXPECT_EQ(One(a, "SELECT NOME FROM ACADCLIE WHERE CODIGO = '000003'"), "Caio Lopes");
}

TEST_F(GuestsClientsTest, AGuestInARoomIsNotDeleted) {
    ModelDesk d(a);
    d.NewStay("000001", "000001");
    d.E().Post();
    ASSERT_TRUE(H(d).Locate("HOS_CODHOSPEDE", vrd::rtl::TVariant::String("000001"), 0));
    a.dialogs.ExpectMessage(
        "Atualmente o hóspede Ana Souza está hospedado no quarto/apartamento 101, por este motivo, não pode ter seu "
        "cadastro excluído no momento!");
    EXPECT_THROW(H(d).Delete(), vrd::rtl::EAbort);
    a.dialogs.Verify();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM HOSPEDE WHERE HOS_CODHOSPEDE = '000001'"), "1");
    // So is its client.
    H(d).Close();
    C(d).Open();
    Exec(a, "INSERT INTO ACADCLIE (CODIGO, NOME) VALUES ('000001', 'Ana Souza')");
    C(d).Refresh();
    ASSERT_TRUE(C(d).Locate("CODIGO", vrd::rtl::TVariant::String("000001"), 0));
    a.dialogs.ExpectMessage("Atualmente o hóspede Ana Souza está hospedado no quarto/apartamento 101");
    EXPECT_THROW(C(d).Delete(), vrd::rtl::EAbort);
    a.dialogs.Verify();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACADCLIE"), "1");
}

// Ana is only a companion (of Bruno's reservation and of a stay): the
// question counts them, with no closed stays and no reservations; No keeps
// everything; Yes cascades and the client copy goes too, with or without
// a login.
TEST_F(GuestsClientsTest, DeletingACompanionAsksThenCascadesWithItsClient) {
    for (const bool loggedIn : {true, false}) {
        SCOPED_TRACE(loggedIn);
        Exec(a, "DELETE FROM ACOMPANHANTES");
        Exec(a, "DELETE FROM HOSPEDE WHERE HOS_CODHOSPEDE = '000001'");
        Exec(a, "INSERT INTO HOSPEDE (HOS_CODHOSPEDE, HOS_HOSPEDE, HOS_SALARIO) VALUES ('000001', 'Ana Souza', 0)");
        Exec(a, "INSERT INTO ACADCLIE (CODIGO, NOME) VALUES ('000001', 'Ana Souza')");
        Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODRESERVA, ACO_CODHOSPEDE) VALUES ('000001', '000001')");
        Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODENTRADA, ACO_CODHOSPEDE) VALUES ('000009', '000001')");
        ModelDesk d(a);
        d.audit.loggedIn = loggedIn;
        ASSERT_TRUE(H(d).Locate("HOS_CODHOSPEDE", vrd::rtl::TVariant::String("000001"), 0));
        const QString question =
            "Atualmente existe(m) 1 registro(s) como acompanhante em hospedagem(ns), 1 registro(s) como acompanhante em "
            "reserva(s), 0 registro(s) de fechamento(s) de hospedagem(ns) e 0 registro(s) de reserva(s) relacionado(s) "
            "ao hóspede Ana Souza. Não é possível excluir o cadastro deste hóspede sem também excluir o(s) regitro(s) de "
            "fechamento(s) de hospedagem(ns) e reserva(s) relacionado(s) a ele! Você deseja excluir todos os registros "
            "de fechamentos e reservas relacionados?";
        a.dialogs.ExpectMessage(question, kAnswerNo);
        EXPECT_THROW(H(d).Delete(), vrd::rtl::EAbort);
        a.dialogs.Verify();
        EXPECT_EQ(One(a, "SELECT COUNT(*) FROM HOSPEDE"), "2");
        a.dialogs.ExpectMessage(question, kAnswerYes);
        H(d).Delete();
        a.dialogs.Verify();
        EXPECT_FALSE(a.dm->IBD().InTransaction());
        EXPECT_EQ(Rows(a, "SELECT HOS_CODHOSPEDE FROM HOSPEDE"), QStringList{"000002"});
        EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACADCLIE"), "0");
        // The companion of the reservation goes; Bruno's reservation stays.
        EXPECT_EQ(Rows(a, "SELECT ACO_CODENTRADA FROM ACOMPANHANTES"), QStringList{"000009"});
        EXPECT_EQ(One(a, "SELECT COUNT(*) FROM RESERVAS"), "1");
        if (loggedIn)
            EXPECT_EQ(d.audit.lines,
                      (QStringList{"1 Foram excluídos todos os registros de reservas relacionados ao hóspede com código "
                                   "de registro: 000001 pelo usuário: Recepção nome: rec",
                                   "1 Foi excluído o cadastro do(a) hóspede: Ana Souza, referente ao código de registro: "
                                   "000001 pelo usuário: Recepção nome: rec"}));
        else
            EXPECT_EQ(d.audit.lines, QStringList{});
    }
}

// A client deleted with the guests closed takes its guest, by the guest's
// rules: Bruno's reservation is asked about once, and both rows go with
// the guest's audit line.
TEST_F(GuestsClientsTest, DeletingAClientTakesItsGuestCopy) {
    ModelDesk d(a);
    H(d).Close();
    Exec(a, "INSERT INTO ACADCLIE (CODIGO, NOME) VALUES ('000002', 'Bruno Lima')");
    C(d).Open();
    ASSERT_TRUE(C(d).Locate("CODIGO", vrd::rtl::TVariant::String("000002"), 0));
    a.dialogs.ExpectMessage(
        "Atualmente existe(m) 0 registro(s) de fechamento(s) de hospedagem(ns) e 1 registro(s) de reserva(s) "
        "relacionado(s) ao hóspede Bruno Lima. Não é possível excluir o cadastro deste hóspede sem também excluir o(s) "
        "registro(s) de fechamento(s)",
        kAnswerYes);
    C(d).Delete();
    a.dialogs.Verify();
    EXPECT_EQ(Rows(a, "SELECT HOS_CODHOSPEDE FROM HOSPEDE"), QStringList{"000001"});
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACADCLIE"), "0");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM RESERVAS"), "0");
    EXPECT_EQ(d.audit.lines.size(), 2);
    EXPECT_TRUE(d.audit.lines.last().startsWith("1 Foi excluído o cadastro do(a) hóspede: Bruno Lima")) << d.audit.lines.last().toStdString();
}

// The schema upgrade's gap fill: each missing copy made from its row.
TEST_F(GuestsClientsTest, TheGapFillMakesTheMissingCopies) {
    Exec(a, "UPDATE HOSPEDE SET HOS_CIDADE = 'Recife' WHERE HOS_CODHOSPEDE = '000002'");
    Exec(a, "INSERT INTO ACADCLIE (CODIGO, NOME, CIDADE) VALUES ('000003', 'Caio', 'Olinda')");
    model::FillGapOfGuest(*a.dm, "000002");
    model::FillGapOfClient(*a.dm, "000003");
    EXPECT_EQ(Rows(a, "SELECT CODIGO, NOME, CIDADE, ICM_IPI FROM ACADCLIE ORDER BY CODIGO"),
              (QStringList{"000002|Bruno Lima|Recife|N", "000003|Caio|Olinda|"}));
    EXPECT_EQ(One(a, "SELECT HOS_HOSPEDE + '|' + HOS_CIDADE FROM HOSPEDE WHERE HOS_CODHOSPEDE = '000003'"), "Caio|Olinda");
    EXPECT_FALSE(a.dm->IBD().InTransaction());
}

// Two desks insert a guest each at once: two codes, two client copies.
TEST_F(GuestsClientsTest, TwoDesksInsertingAGuestEachGetTwoCodesAndTwoCopies) {
    ModelDesk da(a), db(b);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        H(da).Append();
        da.Set(H(da), "HOS_HOSPEDE", QString("Desk A %1").arg(round));
        H(db).Append();
        db.Set(H(db), "HOS_HOSPEDE", QString("Desk B %1").arg(round));
        const auto failure = PostAtOnce(H(da), H(db));
        ASSERT_EQ(failure[0], "");
        ASSERT_EQ(failure[1], "");
        EXPECT_NE(da.Get(H(da), "HOS_CODHOSPEDE"), db.Get(H(db), "HOS_CODHOSPEDE"));
    }
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM HOSPEDE"), "42");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACADCLIE"), "40");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM HOSPEDE, ACADCLIE WHERE HOS_CODHOSPEDE = CODIGO AND HOS_HOSPEDE = NOME"), "40");
}

}  // namespace
}  // namespace quarvel::test
