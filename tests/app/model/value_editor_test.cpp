// The value editors of a stay's totals as the model drives them: their
// read-only state from the row counts, a value typed going to its row, and
// CalcEdit's totals and balance, over a real database.

#include "app/model/value_editor.h"

#include "app/model/stay_items.h"
#include "tests/app/model/model_fixture.h"

namespace quarvel::test {
namespace {

using model::EditorColour;
using model::ValueEditor;

// The tests share one pattern: Item and Payment insert rows by SQL, outside the open stay record,
// so a test has to call CalcEdit before the totals and the editors' states can be checked against
// them.
class ValueEditorTest : public ModelTest {
protected:
    // A discount is stored as a positive VALOR with TIPO false. CalcEdit subtracts it: an addition
    // of 50 and a discount of 20 give 30.
    void Item(bool addition, int value) {
        Exec(a, "INSERT INTO ACREDESC (CODENTRADA, DATAHORA, VALOR, TIPO) VALUES ('000001', '11/01/2027 10:00', :v, :t)",
             {{"v", value}, {"t", addition}});
    }
    // PAGO decides which total the row feeds: true adds it to the advances (ENT_PAGADIANT), false
    // to the pending payments (ENT_PAGPEND).
    void Payment(bool paid, int value) {
        Exec(a, "INSERT INTO PAGPEND (CODENTRADA, PAGO, CODFPAGTO, VALOR) VALUES ('000001', :p, '000001', :v)",
             {{"p", paid}, {"v", value}});
    }
    // The stay's editors, registered while the test runs.
    struct Editors {
        explicit Editors(model::HotelModel& m) : model(m) {
            for (ValueEditor* e : {&net, &pending, &advances}) model.Editors().Register(*e);
        }
        // The registry hands back the address of the editor it was given, so the editors must
        // leave it before they are destroyed. This body runs before the members go. Declare an
        // Editors object after its ModelDesk, so that it is destroyed while the model still
        // exists.
        ~Editors() {
            for (ValueEditor* e : {&net, &pending, &advances}) model.Editors().Unregister(*e);
        }
        model::HotelModel& model;
        ValueEditor net{"EditValor73"};
        ValueEditor pending{"EditValor130"};
        ValueEditor advances{"EditValor131"};
    };
    // Folds read-only state and colour into one text, so that a table row can state both. A colour
    // other than InactiveCaption counts as plain.
    static QString State(const ValueEditor& e) {
        return QString(e.ReadOnly() ? "read-only" : "editable") +
               (e.Colour() == EditorColour::InactiveCaption ? " muted" : " plain");
    }
};

TEST_F(ValueEditorTest, TheNineEditorsAreKnownByNameKindAndContext) {
    ModelDesk d(a);
    EXPECT_EQ(model::EditorPlaces().size(), 9u);
    ValueEditor closing("EditValor133");
    EXPECT_EQ(closing.Kind(), "CalcPagAdiant");
    EXPECT_EQ(closing.Context(), "fechamento");
    EXPECT_STREQ(closing.Field(), "ENT_PAGADIANT");
    // The constructor refuses an unknown name, so an editor needs a name from EditorPlaces.
    EXPECT_THROW(ValueEditor("EditValor1"), std::invalid_argument);
    model::ValueEditors& editors = d.model->Editors();
    editors.Register(closing);
    EXPECT_EQ(editors.Find("CalcPagAdiant", "fechamento"), &closing);
    // The kind alone does not find an editor. Its context must match too, and a place with no
    // registered editor gives null.
    EXPECT_EQ(editors.Find("CalcPagAdiant", "entrada"), nullptr);
    // A second editor of a name takes the place of the first.
    ValueEditor again("EditValor133");
    editors.Register(again);
    EXPECT_EQ(editors.ByName("EditValor133"), &again);
    // Unregister must compare the editor and not just its name: closing was displaced by again, so
    // removing closing has to leave again in place.
    editors.Unregister(closing);
    EXPECT_EQ(editors.ByName("EditValor133"), &again);
    editors.Unregister(again);
    EXPECT_EQ(editors.ByName("EditValor133"), nullptr);
}

// The lock follows the number of rows behind a total, not its value. With two rows a typed total
// could not be assigned to one of them; with one row or none the editor stays editable.
TEST_F(ValueEditorTest, ATotalOfMoreThanOneRowIsReadOnlyAndMuted) {
    struct Case {
        const char* what;
        std::vector<std::pair<bool, int>> items;     // addition?, value
        std::vector<std::pair<bool, int>> payments;  // paid?, value
        const char* net;
        const char* pending;
        const char* advances;
        const char* totals;  // net|pending|advances
    };
    // Case one has two rows for net, 50 - 20 = 30, so net is locked. Case three has two paid rows,
    // 60 + 40 = 100, which lock the advances, while the single unpaid 5 leaves pending editable
    // although it lies in the same table.
    const Case cases[] = {
        {"an addition and a discount", {{true, 50}, {false, 20}}, {}, "read-only muted", "editable plain",
         "editable plain", "30|0|0"},
        {"an addition alone", {{true, 50}}, {{false, 40}}, "editable plain", "editable plain", "editable plain",
         "50|40|0"},
        {"two advances", {}, {{true, 60}, {true, 40}, {false, 5}}, "editable plain", "editable plain", "read-only muted",
         "0|5|100"},
    };
    ModelDesk d(a);
    d.AnaIn();
    // Item and Payment write the code 000001 into their rows, so the open stay must carry it or
    // the sums would miss them.
    ASSERT_EQ(d.Get(d.E(), "ENT_CODENTRADA"), "000001");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database and one open stay, so rows left by the previous case would
        // be counted in this one.
        Exec(a, "DELETE FROM ACREDESC");
        Exec(a, "DELETE FROM PAGPEND");
        Editors e(*d.model);
        for (const auto& [addition, value] : c.items) Item(addition, value);
        for (const auto& [paid, value] : c.payments) Payment(paid, value);
        // Must follow the inserts: it reads the row counts and sums that the checks below compare.
        d.model->Editors().CalcEdit();
        EXPECT_EQ(State(e.net), c.net);
        EXPECT_EQ(State(e.pending), c.pending);
        EXPECT_EQ(State(e.advances), c.advances);
        EXPECT_EQ(d.Get(d.E(), "ENT_DESCACRESCGERAL") + "|" + d.Get(d.E(), "ENT_PAGPEND") + "|" +
                      d.Get(d.E(), "ENT_PAGADIANT"),
                  c.totals);
        d.E().Post();
        // The totals written from their rows never went back into them.
        EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACREDESC"), QString::number(c.items.size()));
        EXPECT_EQ(One(a, "SELECT COUNT(*) FROM PAGPEND"), QString::number(c.payments.size()));
        // Read-only: typing is refused.
        if (e.net.ReadOnly()) {
            // Type takes money scaled by kMoneyScale, so this is an amount of 10. The first case
            // alone locks net, which is why the total expected below can be the literal 30.
            EXPECT_FALSE(d.model->Editors().Type(e.net, 10 * model::kMoneyScale));
            EXPECT_EQ(d.Get(d.E(), "ENT_DESCACRESCGERAL"), "30");
        }
    }
}

TEST_F(ValueEditorTest, TypingIntoTheEditorOfOnePendingPaymentUpdatesThatRow) {
    ModelDesk d(a);
    Editors e(*d.model);
    d.AnaIn();
    ASSERT_EQ(d.Get(d.E(), "ENT_CODENTRADA"), "000001");
    Payment(false, 40);
    Payment(true, 100);
    d.model->Editors().CalcEdit();
    // PAGPEND holds two rows for the stay, but one is paid and one is not. Each total therefore
    // has a single row, and the pending editor stays open.
    ASSERT_FALSE(e.pending.ReadOnly());
    EXPECT_EQ(d.Get(d.E(), "ENT_TOTALGERAL"), "140");  // 200 + 40 - 100
    // The record's totals follow at once, before Post: pending goes from 40 to 45 and the grand
    // total becomes 200 + 45 - 100 = 145.
    EXPECT_TRUE(d.model->Editors().Type(e.pending, 45 * model::kMoneyScale));
    EXPECT_EQ(d.Get(d.E(), "ENT_PAGPEND"), "45");
    EXPECT_EQ(d.Get(d.E(), "ENT_TOTALGERAL"), "145");
    d.E().Post();
    // The advance of 100 must come through unchanged: typing into the pending editor concerns the
    // row with PAGO false.
    EXPECT_EQ(Rows(a, "SELECT PAGO, VALOR FROM PAGPEND ORDER BY VALOR"), (QStringList{"False|45", "True|100"}));
    // Typed 0: the row goes.
    EXPECT_TRUE(d.model->Editors().Type(e.pending, 0));
    d.E().Post();
    EXPECT_EQ(Rows(a, "SELECT PAGO, VALOR FROM PAGPEND"), QStringList{"True|100"});
    // With the pending row gone the total is 200 + 0 - 100 = 100.
    EXPECT_EQ(One(a, "SELECT ENT_TOTALGERAL FROM ENTRAHOSPEDE"), "100");
}

TEST_F(ValueEditorTest, CalcEditBalancesAStaleAmountDue) {
    ModelDesk d(a);
    d.AnaIn("000002", "13/01/2027");  // 102: 101 is Bruno's from 12/01
    d.E().Edit();
    d.Set(d.E(), "ENT_TOTALPAGO", "100");
    d.E().Post();
    ASSERT_EQ(Rows(a, "SELECT ENT_TOTALGERAL, ENT_TOTALPAGO, ENT_PENDENCIAS FROM ENTRAHOSPEDE"),
              QStringList{"300|100|200"});
    // Makes the stored balance wrong behind the open table. Closing and reopening below reads the
    // 0 into the record, which the assertion confirms before CalcEdit runs.
    Exec(a, "UPDATE ENTRAHOSPEDE SET ENT_PENDENCIAS = 0");
    d.E().Close();
    d.E().Open();
    ASSERT_EQ(d.Get(d.E(), "ENT_PENDENCIAS"), "0");
    d.model->Editors().CalcEdit();
    // The balance is worked out again from total and paid amount, 300 - 100 = 200. The paid amount
    // itself stays as it was.
    EXPECT_EQ(d.Get(d.E(), "ENT_PENDENCIAS"), "200");
    EXPECT_EQ(d.Get(d.E(), "ENT_TOTALPAGO"), "100");
    d.E().Post();
    EXPECT_EQ(Rows(a, "SELECT ENT_TOTALGERAL, ENT_TOTALPAGO, ENT_PENDENCIAS FROM ENTRAHOSPEDE"),
              QStringList{"300|100|200"});
}

TEST_F(ValueEditorTest, CalcEditTakesConsumptionAndCallsOfAStayButNotOfAReservation) {
    ModelDesk d(a);
    d.AnaIn();
    ASSERT_EQ(d.Get(d.E(), "ENT_CODENTRADA"), "000001");
    Exec(a, "INSERT INTO BAR (BAR_CONTROLE, BAR_CODENTRADA, BAR_CODPRODUTO, BAR_DATA, BAR_QUANTIDADE, BAR_VALORUNITARIO, "
            "BAR_VALORTOTAL) VALUES (1, '000001', '000001', '11/01/2027', 3, 10, 30)");
    Exec(a, "INSERT INTO LIGACAO (LIG_CONTROLE, LIG_CODENTRADA, LIG_MINFALADO, LIG_MINVALOR, LIG_TOTAL) VALUES (1, "
            "'000001', 10, 1.25, 12.5)");
    d.model->Editors().CalcEdit();
    EXPECT_EQ(d.Get(d.E(), "ENT_TOTALBAR"), "30");
    EXPECT_EQ(d.Get(d.E(), "ENT_TOTALLIGACAO"), "12,5");
    // The stay's 200 plus 30 from the bar (3 x 10) and 12,5 for calls (10 x 1.25).
    EXPECT_EQ(d.Get(d.E(), "ENT_TOTALGERAL"), "242,5");
    d.E().Post();
    // Nothing changed: CalcEdit again leaves the stay browsing.
    d.model->Editors().CalcEdit();
    // The Post above ended the edit. CalcEdit must compare before it writes, or a mere
    // recalculation would put the stay back into editing.
    EXPECT_EQ(d.E().State(), vrd::data::dsBrowse);

    // A reservation: its items only.
    d.E().Close();
    vrd::TVRDTable& res = d.model->TBRes();
    res.Open();
    ASSERT_TRUE(res.Locate("RES_CODRESERVA", vrd::rtl::TVariant::String("000001"), 0));
    // The row is tied to CODRESERVA and not to a stay, so its 50 must arrive in RES_PAGADIANT.
    Exec(a, "INSERT INTO PAGPEND (CODRESERVA, PAGO, CODFPAGTO, VALOR) VALUES ('000001', True, '000001', 50)");
    // Clears the log of what opening, locating and inserting ran, so that the search below sees
    // the statements of CalcEdit.
    a.dm->statements.clear();
    d.model->Editors().CalcEdit();
    EXPECT_EQ(d.Get(res, "RES_PAGADIANT"), "50");
    for (const std::string& sql : a.dm->statements) {
        EXPECT_EQ(sql.find("From Bar"), std::string::npos) << sql;
        EXPECT_EQ(sql.find("From Ligacao"), std::string::npos) << sql;
    }
    res.Cancel();

    // A record without a code has no sums: nothing runs.
    res.Close();
    d.E().Open();
    d.NewStay("000002", "000002");
    // Cleared after NewStay, because opening the table and preparing the record may run statements
    // of their own.
    a.dm->statements.clear();
    d.model->Editors().CalcEdit();
    EXPECT_TRUE(a.dm->statements.empty());
    d.E().Cancel();
}

}  // namespace
}  // namespace quarvel::test
