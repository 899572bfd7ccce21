// Rate packages and companions: coupled prices, the category filter, the
// delete refusals and the audit lines; the direct entry of totals, the
// closing's extra, and the totals of the closings report.

#include "tests/app/model/model_fixture.h"

namespace quarvel::test {
namespace {

// Adds nothing to ModelTest but a suite name. Its SetUp inserts the same small hotel before each
// test, so the literal codes and counts below start from one package, one reservation and no stay.
class PackagesTest : public ModelTest {};

// One new record goes through all the rows of the table, so each expected rate depends on what the
// earlier rows left behind as well as on the field just typed.
TEST_F(PackagesTest, CoupledPricesKeepWhatWasTypedAtCents) {
    ModelDesk d(a);
    vrd::TVRDTable& p = d.model->TBPacotes();
    // Must be set before Append, which takes the new package's category from it.
    d.model->CodProdAnterior = "000001";
    // The daily price is compared as text, with a decimal comma; the two rates are compared as
    // doubles because they keep more places than cents.
    struct Case {
        const char* group;
        const char* field;
        const char* typed;
        const char* daily;  // read back
        double perHour, perMinute;
    };
    // Row order matters. A typed daily price sets both rates, but a typed rate sets only the daily
    // price: 4,17 an hour gives 4.17 * 24 = 100,08 while the minute rate stays at 100/1440 from
    // the first row. Likewise 0,0903 a minute gives 0.0903 * 1440 = 130.032, kept as 130,03, and
    // the hour rate stays at 130/24.
    const Case cases[] = {
        {"1", "PCT_VALORDIARIA1", "100", "100", 100.0 / 24, 100.0 / 1440},
        {"1", "PCT_PORHORA1", "4,17", "100,08", 4.17, 100.0 / 1440},
        // A rate typed with more places gives a daily price in whole cents.
        {"1", "PCT_PORHORA1", "4,1667", "100", 4.1667, 100.0 / 1440},
        {"2", "PCT_VALORDIARIA2", "130", "130", 130.0 / 24, 130.0 / 1440},
        {"2", "PCT_PORMINUTO2", "0,0903", "130,03", 130.0 / 24, 0.0903},
    };
    p.Append();
    EXPECT_EQ(d.Get(p, "PCT_CODCATEGORIA"), "000001");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        d.Set(p, c.field, c.typed);
        // The group digit picks the price set, so "1" reads PCT_VALORDIARIA1 and its two rates.
        EXPECT_EQ(d.Get(p, (std::string("PCT_VALORDIARIA") + c.group).c_str()), c.daily);
        EXPECT_DOUBLE_EQ(p.FieldByName(std::string("PCT_PORHORA") + c.group).AsFloat(), c.perHour);
        EXPECT_DOUBLE_EQ(p.FieldByName(std::string("PCT_PORMINUTO") + c.group).AsFloat(), c.perMinute);
    }
    // The per-minute rate of a daily 100 typed back moves nothing.
    d.Set(p, "PCT_VALORDIARIA1", "100");
    // Set as a float to keep the full fraction. As text of four places it would be 0,0694, and
    // 0.0694 * 1440 gives 99,94 instead of 100.
    p.FieldByName("PCT_PORMINUTO1").SetAsFloat(100.0 / 1440);
    EXPECT_EQ(d.Get(p, "PCT_VALORDIARIA1"), "100");
    d.Set(p, "PCT_NOME", "Casal");
    p.Post();
    // The test never fills PCT_ATEPESSOAS, so the 1 is what a new package gets by itself.
    EXPECT_EQ(One(a, "SELECT PCT_ATEPESSOAS FROM PACOTES WHERE PCT_NOME = 'Casal'"), "1");
    // The leading 1 is the log level that MemoryAudit puts before the text. The package's code is
    // 2 because the fixture's "Padrão" already holds 1.
    EXPECT_EQ(d.audit.lines,
              QStringList{"1 Gravações foram efetuadas no cadastro de \"Pacotes de Preços\" no código de registro: 2, "
                          "nome: \"Casal\", relacionado ao código de categoria de quartos/apartamentos: 000001 pelo "
                          "usuário: Recepção nome: rec"});
}

// FiltrarPacote takes a room's code, not a category's. Rooms 000001 and 000002 share category
// 000001, and the new room 000003 is the only one in category 000002.
TEST_F(PackagesTest, TheFilterFollowsTheRoomsCategory) {
    Exec(a, "INSERT INTO CATEGORIA (CAT_CODCATEGORIA, CAT_CATEGORIA) VALUES ('000002', 'Simples')");
    Exec(a, "INSERT INTO APARTAMENTO (APA_CODAPARTAMENTO, APA_CODCATEGORIA, APA_APARTAMENTO, APA_SITUACAO) VALUES "
            "('000003', '000002', '201', 'LIVRE')");
    Exec(a, "INSERT INTO PACOTES (PCT_CODCATEGORIA, PCT_NOME, PCT_VALORDIARIA1, PCT_ATEPESSOAS, PCT_VALORDIARIA2) "
            "VALUES ('000001', 'Casal', 90, 2, 90)");
    Exec(a, "INSERT INTO PACOTES (PCT_CODCATEGORIA, PCT_NOME, PCT_VALORDIARIA1, PCT_ATEPESSOAS, PCT_VALORDIARIA2) "
            "VALUES ('000002', 'Solteiro', 50, 1, 50)");
    ModelDesk d(a);
    vrd::TVRDTable& p = d.model->TBPacotes();
    p.Refresh();
    d.model->FiltrarPacote("000001");
    // Kept to show at the end that the filter text itself changed with the category, not just the
    // current record.
    const std::string luxo = p.Filter();
    // A category's packages in name order: "Casal" (stored after) first.
    QStringList names;
    for (p.First(); !p.Eof(); p.Next()) names << d.Get(p, "PCT_NOME");
    EXPECT_EQ(names, (QStringList{"Casal", "Padrão"}));
    // Also after a package added by another desk, and opened again.
    Exec(b, "INSERT INTO PACOTES (PCT_CODCATEGORIA, PCT_NOME, PCT_VALORDIARIA1, PCT_ATEPESSOAS, PCT_VALORDIARIA2) "
            "VALUES ('000001', 'Bangalô', 90, 2, 90)");
    // The first pass refreshes the open table and the second closes and opens it. Filter and name
    // order must survive both, with the row that desk b added in its place.
    for (int reopen = 0; reopen < 2; ++reopen) {
        if (reopen == 1) {
            p.Close();
            p.Open();
        } else {
            p.Refresh();
        }
        names.clear();
        for (p.First(); !p.Eof(); p.Next()) names << d.Get(p, "PCT_NOME");
        EXPECT_EQ(names, (QStringList{"Bangalô", "Casal", "Padrão"})) << reopen;
    }
    Exec(b, "DELETE FROM PACOTES WHERE PCT_NOME = 'Bangalô'");
    p.Refresh();
    // "Padrão" is second in name order, after "Casal", so a needless jump to the first record
    // would show in the next check.
    ASSERT_TRUE(p.Locate("PCT_NOME", vrd::rtl::TVariant::String(ToEngine("Padrão")), 0));
    d.model->FiltrarPacote("000002");  // the same category: the package stays
    EXPECT_EQ(d.Get(p, "PCT_NOME"), "Padrão");
    d.model->FiltrarPacote("000003");  // another: the first of it
    EXPECT_EQ(d.Get(p, "PCT_NOME"), "Solteiro");
    d.model->FiltrarPacote("009999");  // no such room: the filter stays
    EXPECT_EQ(d.Get(p, "PCT_NOME"), "Solteiro");
    EXPECT_NE(p.Filter(), luxo);
}

TEST_F(PackagesTest, APackageInUseIsNotDeleted) {
    ModelDesk d(a);
    vrd::TVRDTable& p = d.model->TBPacotes();
    // Bruno's reservation uses package 1 as well. Without this the refusal for closed stays would
    // count 1 reservation instead of 0, and the last delete would not find the package unused.
    Exec(a, "UPDATE RESERVAS SET RES_CODPACOTE = 0");
    // In use by an open stay.
    d.NewStay("000002", "000001");
    d.E().Post();
    // PCT_CODPACOTE is a number, unlike the text codes of rooms and guests, so the key is an
    // Integer variant.
    ASSERT_TRUE(p.Locate("PCT_CODPACOTE", vrd::rtl::TVariant::Integer(1), 0));
    a.dialogs.ExpectMessage(
        "Atualmente o quarto/apartamento ocupado \"102\" esta utilizando o pacote de preços \"Padrão\", por este "
        "motivo, este pacote de preços não pode ter seu cadastro excluído no momento!");
    EXPECT_THROW(p.Delete(), vrd::rtl::EAbort);
    a.dialogs.Verify();
    // Used by a closed stay only.
    Exec(a, "UPDATE ENTRAHOSPEDE SET ENT_HORASAIDA = '15:00:00'");
    // Giving the stay a departure time is enough to make it count as closed, so the refusal
    // changes from naming room 102 to counting records.
    a.dialogs.ExpectMessage(
        "Atualmente existe(m) 1 registro(s) de fechamento(s) de hospedagem(ns) e 0 reserva(s) com "
        "quarto(s)/apartamento(s) relacionado(s) o pacote de preços \"Padrão\", por este motivo, este pacote de preços "
        "não pode ter seu cadastro excluído no momento!");
    EXPECT_THROW(p.Delete(), vrd::rtl::EAbort);
    a.dialogs.Verify();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM PACOTES"), "1");
    // Unused: it goes, with its line.
    Exec(a, "DELETE FROM ENTRAHOSPEDE");
    // Drops what was logged so far, so that the comparison below sees the delete's line alone.
    d.audit.lines.clear();
    p.Delete();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM PACOTES"), "0");
    EXPECT_EQ(d.audit.lines,
              QStringList{"1 Foi excluído o pacote de preços: \"Padrão\", referente ao código de registro: 1, "
                          "relacionado ao código de categoria de quartos/apartamentos: 000001 pelo usuário: Recepção "
                          "nome: rec"});
}

// The lines quote both the stay's and the reservation's code, and the one that is not filled
// appears as empty quotes.
TEST_F(PackagesTest, CompanionLines) {
    ModelDesk d(a);
    vrd::TVRDTable& c = d.model->TBAcomps();
    c.Open();
    c.Append();
    d.Set(c, "ACO_CODENTRADA", "000001");
    d.Set(c, "ACO_CODHOSPEDE", "000002");
    c.Post();
    c.Delete();
    // From here the save must still go through but add no line: the list stays at two while the
    // table ends with one row.
    d.audit.loggedIn = false;
    c.Append();
    d.Set(c, "ACO_CODHOSPEDE", "000002");
    c.Post();
    EXPECT_EQ(d.audit.lines,
              (QStringList{"1 Gravações foram efetuadas no cadastro de \"Acompanhantes\" com código de registro de "
                           "entrada: \"000001\", código de registro de reserva: \"\" e código de registro de hóspede: "
                           "\"000002\" pelo usuário: Recepção nome: rec",
                           "1 Foi excluído o cadastro de \"Acompanhantes\" com código de registro de entrada: "
                           "\"000001\", código de registro de reserva: \"\" e código de registro de hóspede: "
                           "\"000002\" pelo usuário: Recepção nome: rec"}));
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACOMPANHANTES"), "1");
}

// Each call states the total wanted, not an amount to add, and the charge rows are made to agree
// with it.
TEST_F(PackagesTest, DirectEntryOfTotals) {
    ModelDesk d(a);
    d.NewStay("000002", "000001");
    d.E().Post();
    d.E().Edit();
    using model::ChargeVariant;
    auto money = [](double v) { return model::MoneyFromFloat(v); };
    // The sign goes into TIPO and VALOR stays positive: -20 is stored as 20 with False. The 15
    // that follows replaces that row as 15 with True, and no second row appears.
    d.model->DirectEntry(ChargeVariant::Stay, "ENT_DESCACRESCGERAL", money(-20));
    EXPECT_EQ(Rows(a, "SELECT VALOR, TIPO, CODENTRADA FROM ACREDESC"), QStringList{"20|False|000001"});
    d.model->DirectEntry(ChargeVariant::Stay, "ENT_DESCACRESCGERAL", money(15));
    EXPECT_EQ(Rows(a, "SELECT VALOR, TIPO FROM ACREDESC"), QStringList{"15|True"});
    Exec(a, "INSERT INTO ACREDESC (CODENTRADA, DATAHORA, VALOR, TIPO) VALUES ('000001', '10/01/2027 14:00', 1, True)");
    // A second row was inserted above by hand, so this shows that zero on a stay removes all of
    // its rows, not just one.
    d.model->DirectEntry(ChargeVariant::Stay, "ENT_DESCACRESCGERAL", 0);
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACREDESC"), "0");
    d.model->DirectEntry(ChargeVariant::Stay, "ENT_PAGPEND", money(40));
    d.model->DirectEntry(ChargeVariant::Stay, "ENT_PAGADIANT", money(100));
    // PAGPEND holds pending and advance payments, told apart by PAGO. The 45 replaces the pending
    // 40 and leaves the advance of 100 alone, as does the zero further down.
    d.model->DirectEntry(ChargeVariant::Stay, "ENT_PAGPEND", money(45));
    EXPECT_EQ(Rows(a, "SELECT VALOR, PAGO FROM PAGPEND ORDER BY VALOR"), (QStringList{"45|False", "100|True"}));
    d.model->DirectEntry(ChargeVariant::Stay, "ENT_PAGPEND", 0);
    EXPECT_EQ(Rows(a, "SELECT VALOR, PAGO FROM PAGPEND"), QStringList{"100|True"});
    d.E().Cancel();

    // A reservation's zero deletes only the row found.
    vrd::TVRDTable& res = d.model->TBRes();
    res.Open();
    ASSERT_TRUE(res.Locate("RES_CODRESERVA", vrd::rtl::TVariant::String("000001"), 0));
    // Two equal rows are needed to tell this case from the stay's: one must be left after the
    // zero.
    for (int i = 0; i < 2; ++i)
        Exec(a, "INSERT INTO ACREDESC (CODRESERVA, DATAHORA, VALOR, TIPO) VALUES ('000001', '10/01/2027 14:00', 1, True)");
    d.model->DirectEntry(ChargeVariant::Reservation, "RES_DESCACRESC", 0);
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACREDESC WHERE CODRESERVA = '000001'"), "1");
}

// The same typed extra is dropped while the stay is open and kept at its closing, until the number
// of paying guests changes.
TEST_F(PackagesTest, TheClosingKeepsATypedExtraWhenThePackageDoesNotCharge) {
    Exec(a, "UPDATE PACOTES SET PCT_COBRVLREXTRA = 0");
    ModelDesk d(a);
    d.NewStay("000002", "000001");
    d.Set(d.E(), "ENT_QTDPAGANTES", "3");
    d.Set(d.E(), "ENT_VLREXTRA", "20");
    EXPECT_EQ(d.Get(d.E(), "ENT_VLREXTRA"), "0");  // a stay resets it
    d.E().Post();
    vrd::TVRDTable& f = d.model->TBFechEntr();
    f.Open();
    f.Edit();
    d.Set(f, "ENT_DATASAIDA", "11/01/2027");
    d.Set(f, "ENT_HORASAIDA", "10:00");
    d.Set(f, "ENT_VLREXTRA", "20");
    EXPECT_EQ(d.Get(f, "ENT_VLREXTRA"), "20");
    EXPECT_EQ(d.Get(f, "ENT_TOTALEXTRAS"), "20");
    EXPECT_EQ(d.Get(f, "ENT_QTDDIARIA"), "1");
    // One daily at 130, the second price because three pay and PCT_ATEPESSOAS is 2, plus the typed
    // extra of 20.
    EXPECT_EQ(d.Get(f, "ENT_SUBTOTAL"), "150");
    // Changing the paying guests works the extra out again, and with a package that does not
    // charge it the typed 20 gives way to 0.
    d.Set(f, "ENT_QTDPAGANTES", "1");
    EXPECT_EQ(d.Get(f, "ENT_VLREXTRA"), "0");
    EXPECT_EQ(d.Get(f, "ENT_TOTALEXTRAS"), "0");
    // The argument is only the answer for when the open datasets do not decide. With the closing
    // alone open the result is "fechamento", and with the stay alone open it is "entrada".
    EXPECT_EQ(d.model->ContextoEdicao("x"), "x");  // both stay datasets open
    d.E().Close();
    EXPECT_EQ(d.model->ContextoEdicao("x"), "fechamento");
    f.Cancel();
}

TEST_F(PackagesTest, LinesAndTheClosingsReportTotals) {
    ModelDesk d(a);
    d.NewStay("000002", "000001");
    d.E().Post();
    Exec(a, "INSERT INTO BAR (BAR_CONTROLE, BAR_CODENTRADA, BAR_CODPRODUTO, BAR_DATA, BAR_QUANTIDADE, "
            "BAR_VALORUNITARIO, BAR_VALORTOTAL) VALUES (1, '000001', '000001', '10/01/2027', 2, 15, 30)");
    Exec(a, "INSERT INTO LIGACAO (LIG_CONTROLE, LIG_CODENTRADA, LIG_MINFALADO, LIG_MINVALOR, LIG_TOTAL) VALUES (1, "
            "'000001', 5, 2.5, 12.5)");
    EXPECT_EQ(d.model->ContextoEdicao(""), "entrada");
    // The bar and call rows were inserted by SQL, behind the model's back, so the stay's totals
    // have to be worked out from them: 30 + 12,5 plus one daily of 100 gives 142,5.
    d.model->CalcBarProcess();
    d.model->CalcLigProcess();
    EXPECT_EQ(d.Get(d.E(), "ENT_TOTALBAR"), "30");
    EXPECT_EQ(d.Get(d.E(), "ENT_TOTALLIGACAO"), "12,5");
    EXPECT_EQ(d.Get(d.E(), "ENT_TOTALGERAL"), "142,5");
    d.E().Post();
    Exec(a, "UPDATE ENTRAHOSPEDE SET ENT_DATASAIDA = '11/01/2027'");

    struct Case {
        int option;
        const char* condition;  // nullptr: nothing opened
    };
    const Case cases[] = {{-1, " And ENT_PENDENCIAS = 0"},  {0, " And ENT_PENDENCIAS = 0"},
                          {1, " And ENT_PENDENCIAS = 0"},   {4, " And ENT_PENDENCIAS = 0"},
                          {5, " And ENT_PENDENCIAS = 0"},   {2, " And ENT_PENDENCIAS <> 0"},
                          {3, " And ENT_PENDENCIAS <> 0"},  {6, " And ENT_PENDENCIAS <> 0"},
                          {7, " And ENT_PENDENCIAS <> 0"},  {8, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // An empty optional means that the option has no report, which is different from a report
        // that finds nothing.
        const std::optional<QString> condition = model::HotelModel::AmountDueCondition(c.option);
        EXPECT_EQ(condition.has_value(), c.condition != nullptr);
        if (c.condition) {
            EXPECT_EQ(*condition, c.condition);
        }
        // Qry1 is shared and would still be open from the previous option, so without this the
        // check for option 8 would see the result of option 7.
        a.dm->Qry1().Close();
        d.model->TotBarSQL(vrd::rtl::EncodeDate(2027, 1, 1), vrd::rtl::EncodeDate(2027, 1, 31), c.option);
        EXPECT_EQ(a.dm->Qry1().Active(), c.condition != nullptr);
        if (!a.dm->Qry1().Active()) continue;
        // The stay still owes its total: only the "<> 0" options find it.
        const bool owes = std::string(c.condition).find("<>") != std::string::npos;
        // An option that matches no stay must still open the query and read as 0.
        EXPECT_EQ(a.dm->Qry1().Fields(0).AsFloat(), owes ? 30 : 0);
    }
    // Option 2 is one of those that look for stays still owing, so it finds this one and its calls
    // of 12.5.
    d.model->TotLigSQL(vrd::rtl::EncodeDate(2027, 1, 1), vrd::rtl::EncodeDate(2027, 1, 31), 2);
    ASSERT_TRUE(a.dm->Qry1().Active());
    EXPECT_EQ(a.dm->Qry1().Fields(0).AsFloat(), 12.5);
    a.dm->Qry1().Close();
}

}  // namespace
}  // namespace quarvel::test
