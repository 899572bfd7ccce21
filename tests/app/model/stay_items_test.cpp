// Additions, discounts, pending payments and advances of a stay: the item
// rules, the sums into the stay's fields and the bill queries, over a real
// database.

#include "app/model/stay_items.h"

#include "app/model/value_editor.h"
#include "app/services/lang_dictionary.h"
#include "app/services/stored_items.h"
#include "tests/app/model/model_fixture.h"

namespace quarvel::test {
namespace {

class StayItemsTest : public ModelTest {
protected:
    static model::StayItems& Items(ModelDesk& d) { return d.model->Items(); }
    static vrd::TVRDTable& AD(ModelDesk& d) { return Items(d).TBAcreDesc(); }
    static vrd::TVRDTable& PP(ModelDesk& d) { return Items(d).TBPagPend(); }
    // An addition (true) or discount saved through the items list.
    static void AddItem(ModelDesk& d, bool addition, const char* value) {
        if (!AD(d).Active()) AD(d).Open();
        AD(d).Append();
        AD(d).FieldByName("TIPO").SetAsBoolean(addition);
        d.Set(AD(d), "VALOR", value);
        AD(d).Post();
    }
    // A payment (paid: an advance in "Dinheiro") saved through its list.
    static void AddPayment(ModelDesk& d, bool paid, const char* value) {
        if (!PP(d).Active()) PP(d).Open();
        PP(d).Append();
        PP(d).FieldByName("PAGO").SetAsBoolean(paid);
        if (paid) d.Set(PP(d), "CODFPAGTO", "000001");
        d.Set(PP(d), "VALOR", value);
        PP(d).Post();
    }
    // Every value of every row of the dataset, "|" between the fields named.
    static QStringList Shown(vrd::data::TDataSet& ds, std::initializer_list<const char*> fields) {
        QStringList rows;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            QStringList values;
            for (const char* f : fields) values << FromEngine(ds.FieldByName(f).AsString());
            rows << values.join('|');
        }
        return rows;
    }
};

TEST_F(StayItemsTest, AValueNotAboveZeroIsClearedAndTheSaveStops) {
    ModelDesk d(a);
    d.AnaIn();
    ASSERT_EQ(d.Get(d.E(), "ENT_CODENTRADA"), "000001");
    AD(d).Open();
    PP(d).Open();
    struct Case {
        vrd::TVRDTable* table;
        const char* value;
    };
    for (const Case& c : {Case{&AD(d), "0"}, Case{&AD(d), "-5"}, Case{&PP(d), "0"}, Case{&PP(d), "-0,01"}}) {
        SCOPED_TRACE(c.table->Name() + " " + c.value);
        c.table->Append();
        if (c.table == &AD(d)) c.table->FieldByName("TIPO").SetAsBoolean(true);
        d.Set(*c.table, "VALOR", c.value);
        try {
            c.table->Post();
            ADD_FAILURE() << "posted";
        } catch (const vrd::EVRDEngineError& e) {
            EXPECT_EQ(e.ErrorCode, -8);
            EXPECT_NE(std::string(e.what()).find("VALOR"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(c.table->FieldByName("VALOR").IsNull());
        c.table->Cancel();
    }
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACREDESC"), "0");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM PAGPEND"), "0");
    EXPECT_EQ(d.audit.lines.size(), 1);  // the stay's own
}

TEST_F(StayItemsTest, AnAdvanceAsksForItsPaymentFormAndIsDroppedSilentlyWithoutOne) {
    ModelDesk d(a);
    d.AnaIn();
    ASSERT_EQ(d.Get(d.E(), "ENT_CODENTRADA"), "000001");
    PP(d).Open();
    // No form chosen: asked, the picker gives none, nothing written and
    // nothing more said.
    PP(d).Append();
    PP(d).FieldByName("PAGO").SetAsBoolean(true);
    d.Set(PP(d), "VALOR", "100");
    a.dialogs.ExpectMessage("Por favor, selecione uma forma de pagamento.");
    EXPECT_THROW(PP(d).Post(), vrd::rtl::EAbort);
    EXPECT_EQ(d.picks, std::vector<model::PickKind>{model::PickKind::PaymentForm});
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM PAGPEND"), "0");

    // An unknown form asks again; "Dinheiro" chosen: saved with it.
    d.Set(PP(d), "CODFPAGTO", "000099");
    d.model->Pick = [](model::PickKind) -> std::optional<QString> { return QStringLiteral("000001"); };
    a.dialogs.ExpectMessage("Por favor, selecione uma forma de pagamento.");
    PP(d).Post();
    a.dialogs.Verify();
    EXPECT_EQ(Rows(a, "SELECT CODENTRADA, PAGO, CODFPAGTO, VALOR FROM PAGPEND"), QStringList{"000001|True|000001|100"});

    // A pending payment needs no form.
    AddPayment(d, false, "40");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM PAGPEND WHERE CODFPAGTO IS NULL"), "1");
}

TEST_F(StayItemsTest, APaymentSavedInTheOtherListIsToldWhereItWent) {
    ModelDesk d(a);
    d.AnaIn();
    ASSERT_EQ(d.Get(d.E(), "ENT_CODENTRADA"), "000001");
    vrd::TVRDTable& p = PP(d);
    p.Open();
    struct Case {
        const char* filter;
        bool newIsPaid;
        bool paid;
        const char* told;  // "" for nothing
    };
    const Case cases[] = {
        {"PAGO <> True", false, true, "Este registro foi transferido para listagem de adiantamentos!"},
        {"pago = TRUE", true, false, "Este registro foi transferido para listagem de pendências!"},
        {"PAGO = True", true, true, ""},
        {"PAGO <> True", false, false, ""},
        // A list not filtered shows both kinds.
        {"", false, true, ""},
    };
    int rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + (c.paid ? " paid" : " pending"));
        p.SetFilter(c.filter);
        p.SetFiltered(*c.filter != 0);
        p.Append();
        EXPECT_EQ(p.FieldByName("PAGO").AsBoolean(), c.newIsPaid);
        p.FieldByName("PAGO").SetAsBoolean(c.paid);
        d.Set(p, "CODFPAGTO", "000001");
        d.Set(p, "VALOR", "10");
        if (*c.told != 0) a.dialogs.ExpectMessage(QString::fromUtf8(c.told));
        p.Post();
        a.dialogs.Verify();
        EXPECT_EQ(One(a, "SELECT COUNT(*) FROM PAGPEND"), QString::number(++rows));
    }
}

TEST_F(StayItemsTest, ItemsFollowTheRecordBeingEditedAndTheirAuditLinesAreTranslatedWhole) {
    ModelDesk d(a);
    d.AnaIn();
    ASSERT_EQ(d.Get(d.E(), "ENT_CODENTRADA"), "000001");
    d.audit.lines.clear();
    AddItem(d, true, "50");
    AD(d).Delete();
    // A new stay: its items carry the draft key until it is saved.
    d.NewStay("000002", "000002");
    const QString draft = d.model->DraftKey();
    AddPayment(d, false, "15");
    EXPECT_EQ(One(a, "SELECT CODENTRADA FROM PAGPEND"), draft);
    d.E().Post();
    EXPECT_EQ(One(a, "SELECT CODENTRADA FROM PAGPEND"), "000002");
    // A reservation being edited (no stay dataset open).
    d.E().Close();
    d.model->TBRes().Open();
    ASSERT_TRUE(d.model->TBRes().Locate("RES_CODRESERVA", vrd::rtl::TVariant::String("000001"), 0));
    AddItem(d, false, "5");
    EXPECT_EQ(Rows(a, "SELECT CODENTRADA, CODRESERVA, VALOR FROM ACREDESC"), QStringList{"|000001|5"});
    const QString user = " pelo usuário: Recepção nome: rec";
    const QStringList lines = {
        "1 Gravações foram efetuadas no cadastro de \"Acréscimos e Descontos\" no código de entrada: 000001" + user,
        "1 Exclusão efetuada no cadastro de \"Acréscimos e Descontos\" no código de entrada: 000001" + user,
        "1 Gravações foram efetuadas no cadastro de \"Pagamentos e Pendências\" no código de entrada: " + draft + user,
    };
    ASSERT_EQ(d.audit.lines.size(), 5);  // and the new stay's own line
    EXPECT_EQ(d.audit.lines[0], lines[0]);
    EXPECT_EQ(d.audit.lines[1], lines[1]);
    EXPECT_EQ(d.audit.lines[2], lines[2]);
    EXPECT_EQ(d.audit.lines.back(),
              "1 Gravações foram efetuadas no cadastro de \"Acréscimos e Descontos\" no código de reserva: 000001" + user);

    // In English (the shipped dictionary), each sentence is one phrase.
    d.audit.lines.clear();
    TranslationLookup& lang = a.services.Lang();
    LoadDictionary(lang, StoredItemContent(kStoredDictionary), "lang.lng");
    lang.LangAtiva = true;
    lang.LangDestino = 18;
    AD(d).Delete();
    // (The lookup keeps a phrase's outer blanks around its translation.)
    ASSERT_EQ(d.audit.lines.size(), 1);
    EXPECT_TRUE(d.audit.lines[0].startsWith(
        "1 Deleted in the \"Additions and Discounts\" register under the reservation code:  000001  by the user:"))
        << d.audit.lines[0].toStdString();
    // Without a login, no line; the delete holds all the same.
    d.audit.loggedIn = false;
    AddItem(d, true, "7");
    AD(d).Delete();
    EXPECT_EQ(d.audit.lines.size(), 1);
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACREDESC"), "0");
}

TEST_F(StayItemsTest, TheStaysNetPendingAndAdvancesComeFromItsItems) {
    ModelDesk d(a);
    d.AnaIn();
    ASSERT_EQ(d.Get(d.E(), "ENT_CODENTRADA"), "000001");
    model::StayItems& items = Items(d);
    auto field = [&](const char* name) { return d.Get(d.E(), name); };
    auto commit = [&] {
        if (d.E().State() != vrd::data::dsBrowse) d.E().Post();
    };

    // One discount of 20 alone: -20.
    AddItem(d, false, "20");
    items.CalcAcreDescProcess();
    EXPECT_EQ(field("ENT_DESCACRESCGERAL"), "-20");
    commit();
    // With an addition of 50: 30, and the total follows (two days at 100,
    // + 30).
    AddItem(d, true, "50");
    items.CalcAcreDescProcess();
    EXPECT_EQ(field("ENT_DESCACRESCGERAL"), "30");
    EXPECT_EQ(field("ENT_TOTALGERAL"), "230");
    commit();
    // Two rows: no direct entry wrote a third.
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACREDESC"), "2");

    AddPayment(d, false, "40");
    AddPayment(d, false, "5");
    AddPayment(d, true, "100");
    PP(d).SetFilter("PAGO = True");
    PP(d).SetFiltered(true);
    items.CalcPagPendProcess();
    EXPECT_EQ(field("ENT_PAGPEND"), "45");
    // The filter of the list is switched and then cleared, not restored.
    EXPECT_EQ(PP(d).Filter(), "");
    items.CalcPagAdiantProcess();
    EXPECT_EQ(field("ENT_PAGADIANT"), "100");
    EXPECT_EQ(field("ENT_TOTALGERAL"), "175");
    commit();
    EXPECT_EQ(Rows(a, "SELECT ENT_DESCACRESCGERAL, ENT_PAGPEND, ENT_PAGADIANT, ENT_TOTALGERAL FROM ENTRAHOSPEDE"),
              QStringList{"30|45|100|175"});

    // The list as the screen filtered it holds none: 0, whatever the rows.
    AD(d).SetFilter("VALOR > 1000");
    AD(d).SetFiltered(true);
    items.CalcAcreDescProcess();
    EXPECT_EQ(field("ENT_DESCACRESCGERAL"), "0");
    d.E().Cancel();
    AD(d).SetFiltered(false);
    // No advances left in the list of the paid kind: 0.
    PP(d).First();
    while (!PP(d).Eof()) {
        if (PP(d).FieldByName("PAGO").AsBoolean())
            PP(d).Delete();
        else
            PP(d).Next();
    }
    items.CalcPagAdiantProcess();
    EXPECT_EQ(field("ENT_PAGADIANT"), "0");
    d.E().Cancel();
}

TEST_F(StayItemsTest, TheBillQueriesOfTheActiveStay) {
    ModelDesk d(a);
    d.AnaIn();
    ASSERT_EQ(d.Get(d.E(), "ENT_CODENTRADA"), "000001");
    for (const char* sql : {
             "INSERT INTO ACREDESC (CODENTRADA, DATAHORA, VALOR, TIPO) VALUES ('000001', '11/01/2027 10:00', 50, True)",
             "INSERT INTO ACREDESC (CODENTRADA, DATAHORA, VALOR, TIPO) VALUES ('000001', '11/01/2027 10:00', 20, False)",
             "INSERT INTO ACREDESC (CODENTRADA, DATAHORA, VALOR, TIPO) VALUES ('000002', '11/01/2027 10:00', 9, True)",
             "INSERT INTO PAGPEND (CODENTRADA, PAGO, VALOR) VALUES ('000001', False, 40)",
             "INSERT INTO PAGPEND (CODENTRADA, CODCOBR, DESCRICAO, PAGO, VALOR) VALUES ('000001', 7, 'Boleto', False, 30)",
             "INSERT INTO PAGPEND (CODENTRADA, DESCRICAO, PAGO, CODFPAGTO, VALOR) VALUES ('000001', 'Sinal', True, "
             "'000001', 100)",
             "INSERT INTO PAGPEND (CODENTRADA, PAGO, CODFPAGTO, VALOR) VALUES ('000001', True, '000099', 10)",
         })
        Exec(a, sql);
    // The stay is closed and stands in the closed-stays list.
    Exec(a, "UPDATE ENTRAHOSPEDE SET ENT_DATASAIDA = '12/01/2027', ENT_HORASAIDA = '12:00'");
    d.model->QryTBFechEntr().Open();
    model::StayItems& items = Items(d);
    EXPECT_EQ(items.ActiveStayCode(), "000001");
    items.NotAcreDescSQL();
    EXPECT_EQ(Shown(items.QryAcreDesc(), {"TipoDesc", "VALOR"}), (QStringList{"Desconto|20", "Acréscimo|50"}));
    items.NotPagPendSQL();
    EXPECT_EQ(Shown(items.QryPagPend(), {"Registro", "DESCRICAO", "VALOR"}),
              (QStringList{"Comum|Inexistente|40", "Bancário|Boleto|30"}));
    items.NotPagAdiantSQL();
    EXPECT_EQ(Shown(items.QryPagAdiant(), {"Registro", "DESCRICAO", "NOME", "VALOR"}),
              (QStringList{"Comum|Sinal|Dinheiro|100", "Comum|Inexistente|Indefinido|10"}));
    // Shown, never written.
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM PAGPEND WHERE DESCRICAO IS NULL"), "2");
    // The list's own "Registro" and payment form.
    PP(d).Open();
    EXPECT_EQ(Shown(PP(d), {"Registro", "FormaPagDesc", "VALOR"}),
              (QStringList{"Comum||40", "Bancário||30", "Comum|Dinheiro|100", "Comum||10"}));
}

}  // namespace
}  // namespace quarvel::test
