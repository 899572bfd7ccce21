// The stay's dataset rules over a real database: defaults, checks and their
// messages, the save in one transaction, the room claimed once, the draft
// key, and the audit lines.

#include <iostream>

#include "tests/app/model/model_fixture.h"

namespace quarvel::test {
namespace {

using model::ChargeVariant;

class StayRulesTest : public ModelTest {};

TEST_F(StayRulesTest, ACheckInRefusedByAReservationThenSavedWhole) {
    ModelDesk d(a);
    // The clock stands at 14:00 on 10/01/2027. The hours and minutes expected later in this test
    // are counted from there.
    d.NewStay("000001", "000001");
    d.Set(d.E(), "ENT_QTDADULTOS", "3");
    d.Set(d.E(), "ENT_QTDPAGANTES", "3");
    d.Set(d.E(), "ENT_PREVISAO", "12/01/2027");
    d.Set(d.E(), "ENT_HORAPREVISAO", "14:00");
    // The stay would end at 14:00 on 12/01, the very minute Bruno's reservation begins. Ends that
    // merely touch already count as a clash, while leaving at 12:00 that day is accepted below.
    a.dialogs.ExpectMessage(
        "É impossível realizar esta operação pois o apartamento 101 está reservado para Bruno Lima no período de "
        "14:00 de 12/01/2027 até 12:00 de 14/01/2027!");
    // The check does not throw by itself. It shows its message and clears the guest, and the
    // required field left empty is what stops the save, hence EDatabaseError rather than EAbort.
    EXPECT_THROW(d.E().Post(), vrd::data::EDatabaseError);
    a.dialogs.Verify();
    EXPECT_EQ(d.E().State(), vrd::data::dsInsert);
    EXPECT_TRUE(d.E().FieldByName("ENT_CODHOSPEDE").IsNull());
    // The guest is the field given up. The other typed values survive, so the second attempt needs
    // just the guest and an earlier time.
    EXPECT_EQ(d.Get(d.E(), "ENT_QTDPAGANTES"), "3");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ENTRAHOSPEDE"), "0");
    EXPECT_EQ(One(a, "SELECT APA_SITUACAO FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = '000001'"), "LIVRE");
    EXPECT_TRUE(d.audit.lines.isEmpty());

    // Ana again, leaving at 12:00: saved.
    d.Set(d.E(), "ENT_CODHOSPEDE", "000001");
    d.Set(d.E(), "ENT_HORAPREVISAO", "12:00");
    d.E().Post();
    EXPECT_EQ(d.E().State(), vrd::data::dsBrowse);
    // From 14:00 on 10/01 to 12:00 on 12/01 there are 46 hours, or 2760 minutes. Two days at 130
    // give 260, and the extra 30 makes 290. The other totals are 46 x 5,42 = 249,32 and 2760 x
    // 0,09 = 248,4, which agree with 130 split by the hour and by the minute and rounded to cents.
    EXPECT_EQ(Rows(a, "SELECT ENT_CODENTRADA, ENT_QTDDIARIA, ENT_VALORDIARIA, ENT_TOTALDIARIA, ENT_VLREXTRA, "
                      "ENT_QTDHORAS, ENT_TOTALHORAS, ENT_QTDMINUTOS, ENT_TOTALMINUTOS, ENT_TOTALGERAL, ENT_PENDENCIAS "
                      "FROM ENTRAHOSPEDE"),
              QStringList{"000001|2|130|260|30|46|249,32|2760|248,4|290|290"});
    // Room and stay are written together: the room names the stay that holds it, and both facts
    // are read in one string.
    EXPECT_EQ(One(a, "SELECT APA_SITUACAO + '|' + APA_CODENTRADA FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = '000001'"),
              "OCUPADO|000001");
    // One line for two attempts, as the refused save must leave none.
    EXPECT_EQ(d.audit.lines,
              QStringList{"1 Gravações foram efetuadas no cadastro de \"Entradas\" no código de registro: 000001 pelo "
                          "usuário: Recepção nome: rec"});
    EXPECT_FALSE(a.dm->IBD().InTransaction());

    // Another desk checking Bruno into 101: the occupied message, and the
    // room cleared so the save stops.
    ModelDesk other(b);
    other.NewStay("000001", "000002");
    b.dialogs.ExpectMessage(
        "O apartamento selecionado está ocupado por Ana Souza, e sua data de saída está prevista para 12/01/2027. Por "
        "favor, selecione um apartamento vazio.");
    EXPECT_THROW(other.E().Post(), vrd::data::EDatabaseError);
    b.dialogs.Verify();
    // Here the room is cleared and not the guest, because the room is what has to change. In the
    // reservation's refusal above it was the guest.
    EXPECT_TRUE(other.E().FieldByName("ENT_CODAPARTAMENTO").IsNull());
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ENTRAHOSPEDE"), "1");
}

TEST_F(StayRulesTest, EachCheckShowsItsMessageAndClearsOrPicks) {
    struct Case {
        const char* name;
        const char* room;
        const char* guest;
        const char* package;
        const char* payment;
        const char* message;
        model::PickKind pick;
        // The field the check empties. For the required ones the error text must name it, which is
        // how the test knows that the save stopped for the right reason.
        const char* cleared;
    };
    // The package case has to stay last. It is the one that saves, and from then on room 000002 is
    // occupied, so a case placed after it would meet the occupied message instead of its own.
    const Case cases[] = {
        {"no such room", "009999", "000001", "1", "000001", "Por favor, selecione um apartamento.",
         model::PickKind::Room, "ENT_CODAPARTAMENTO"},
        {"no such guest", "000002", "009999", "1", "000001", "Por favor, selecione um hóspede.",
         model::PickKind::Guest, "ENT_CODHOSPEDE"},
        {"no such payment form", "000002", "000001", "1", "009999", "Por favor, selecione uma forma de pagamento.",
         model::PickKind::PaymentForm, "ENT_CODFPAGTO"},
        {"no such package", "000002", "000001", "77", "000001", "Por favor, selecione um pacote de preços.",
         model::PickKind::Package, "ENT_CODPACOTE"},
    };
    ModelDesk d(a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The picks pile up over the desk's life, and one desk serves all the cases, so they are
        // emptied before each one.
        d.picks.clear();
        // A room not found offers no packages either.
        const bool noRoom = std::string(c.cleared) == "ENT_CODAPARTAMENTO";
        d.E().Append();
        d.Set(d.E(), "ENT_CODAPARTAMENTO", c.room);
        d.Set(d.E(), "ENT_CODHOSPEDE", c.guest);
        d.Set(d.E(), "ENT_CODPACOTE", c.package);
        d.Set(d.E(), "ENT_CODFPAGTO", c.payment);
        a.dialogs.ExpectMessage(c.message);
        if (noRoom) a.dialogs.ExpectMessage("Por favor, selecione um pacote de preços.");
        if (std::string(c.cleared) == "ENT_CODPACOTE") {
            // The picker gives nothing back, the package stays empty and the save still succeeds,
            // since an empty package is allowed.
            EXPECT_NO_THROW(d.E().Post());  // the package is not required
            EXPECT_EQ(d.E().State(), vrd::data::dsBrowse);
        } else {
            // Caught by hand instead of with EXPECT_THROW, because the text of the error has to be
            // looked into as well.
            try {
                d.E().Post();
                ADD_FAILURE() << "the post went through";
            } catch (const vrd::data::EDatabaseError& e) {
                EXPECT_NE(std::string(e.what()).find(c.cleared), std::string::npos) << e.what();
            }
            // The refused record is still in insert. Without the Cancel, the next case would not
            // begin from a clean Append.
            d.E().Cancel();
        }
        a.dialogs.Verify();
        // The order counts: the room is asked for first and the package second.
        const std::vector<model::PickKind> picks =
            noRoom ? std::vector<model::PickKind>{c.pick, model::PickKind::Package} : std::vector<model::PickKind>{c.pick};
        EXPECT_EQ(d.picks, picks);
    }
    // Only the stay without package went in, and it holds its room.
    EXPECT_EQ(Rows(a, "SELECT ENT_CODENTRADA, ENT_CODPACOTE FROM ENTRAHOSPEDE"), QStringList{"000001|"});
    EXPECT_EQ(One(a, "SELECT APA_CODENTRADA FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = '000002'"), "000001");
}

TEST_F(StayRulesTest, DefaultsOfANewStay) {
    ModelDesk d(a);
    struct Case {
        const char* name;
        double clock;
        const char* room;
        const char* expected;  // ENT_PREVISAO ENT_HORAPREVISAO
    };
    // At 23:59 one more minute would fall on the next day, and the default then moves to that
    // day's due time. In the other two cases the minute stays within the day and is simply added,
    // even at 14:00, when the due time has already passed.
    const Case cases[] = {
        {"14:00 with the due time 12:00: one minute after the check-in", vrd::rtl::EncodeDateTime(2027, 1, 10, 14, 0, 0, 0),
         "000001", "10/01/2027 14:01:00"},
        {"23:59: the next day at the due time", vrd::rtl::EncodeDateTime(2027, 1, 10, 23, 59, 0, 0), "000001",
         "11/01/2027 12:00:00"},
        {"09:00: one minute later, no package chosen yet", vrd::rtl::EncodeDateTime(2027, 1, 10, 9, 0, 0, 0),
         "000001", "10/01/2027 09:01:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is set before the Append, as the expected date and time are worked out from
        // it.
        now = c.clock;
        d.E().Append();
        d.Set(d.E(), "ENT_CODAPARTAMENTO", c.room);
        EXPECT_EQ(d.Get(d.E(), "ENT_PREVISAO") + " " + d.Get(d.E(), "ENT_HORAPREVISAO"), c.expected);
        // Four values joined into one string: 1 adult, 0 children, 1 paying guest and payment form
        // 3.
        EXPECT_EQ(d.Get(d.E(), "ENT_QTDADULTOS") + d.Get(d.E(), "ENT_QTDCRIANCAS") + d.Get(d.E(), "ENT_QTDPAGANTES") +
                      d.Get(d.E(), "ENT_FORMAPAGAMENTO"),
                  "1013");
        EXPECT_EQ(d.Get(d.E(), "ENT_VALORDIARIA"), "100");
        // A stay expected to last one minute still counts as one day, and so does the one that
        // runs to 12:00 the next day.
        EXPECT_EQ(d.Get(d.E(), "ENT_QTDDIARIA"), "1");
        d.E().Cancel();
    }
    // With the room's package current, an expected time emptied takes
    // its due time.
    now = vrd::rtl::EncodeDateTime(2027, 1, 10, 9, 0, 0, 0);
    d.E().Append();
    d.Set(d.E(), "ENT_CODAPARTAMENTO", "000001");
    d.E().FieldByName("ENT_HORAPREVISAO").Clear();
    // Emptying the field does not leave it empty. It takes 12:00, the package's due time, and not
    // the 09:01 that the Append had proposed; the date is untouched.
    EXPECT_EQ(d.Get(d.E(), "ENT_PREVISAO") + " " + d.Get(d.E(), "ENT_HORAPREVISAO"), "10/01/2027 12:00:00");
    d.E().Cancel();
}

TEST_F(StayRulesTest, TheAmountDueAndThePaidKeepEachOther) {
    ModelDesk d(a);
    d.NewStay("000001", "000001");
    d.Set(d.E(), "ENT_PREVISAO", "12/01/2027");
    d.Set(d.E(), "ENT_HORAPREVISAO", "14:00");
    d.Set(d.E(), "ENT_TOTALLIGACAO", "12,5");
    d.Set(d.E(), "ENT_TOTALBAR", "30");
    d.Set(d.E(), "ENT_DESCACRESCGERAL", "30");
    d.Set(d.E(), "ENT_PAGPEND", "40");
    d.Set(d.E(), "ENT_PAGADIANT", "100");
    // The stay runs exactly 48 hours, from 14:00 on 10/01 to 14:00 on 12/01, yet counts three
    // days: it passes the 12:00 due time of the last day. Leaving at 12:00 gave two in the first
    // test.
    EXPECT_EQ(d.Get(d.E(), "ENT_QTDDIARIA"), "3");
    // Three days at 100 make 300. Calls 12,5, bar 30, additions 30 and pending 40 are added and
    // the advance of 100 is taken off: 412,5 - 100 = 312,5.
    EXPECT_EQ(d.Get(d.E(), "ENT_TOTALGERAL"), "312,5");
    EXPECT_EQ(d.Get(d.E(), "ENT_PENDENCIAS"), "312,5");
    d.Set(d.E(), "ENT_PENDENCIAS", "12,5");
    // Either field is worked out from the other and the total: a due of 12,5 means 312,5 - 12,5 =
    // 300 paid. Setting one must not start an endless exchange between the two.
    EXPECT_EQ(d.Get(d.E(), "ENT_TOTALPAGO"), "300");
    EXPECT_EQ(d.Get(d.E(), "ENT_PENDENCIAS"), "12,5");
    d.Set(d.E(), "ENT_TOTALPAGO", "-5");
    // A negative payment is brought up to 0, and the due goes back to the whole total.
    EXPECT_EQ(d.Get(d.E(), "ENT_TOTALPAGO"), "0");
    EXPECT_EQ(d.Get(d.E(), "ENT_PENDENCIAS"), "312,5");
    // A due above the total is refused by the field's range.
    EXPECT_THROW(d.Set(d.E(), "ENT_PENDENCIAS", "400"), vrd::data::EDatabaseError);
    // The refused 400 leaves the former due in place.
    EXPECT_EQ(d.Get(d.E(), "ENT_PENDENCIAS"), "312,5");
    d.E().Cancel();
}

TEST_F(StayRulesTest, ARoomChangeFreesTheFormerRoomAndAReservationIsUsedOnlyWhenItMatches) {
    ModelDesk d(a);
    vrd::TVRDTable& res = d.model->TBRes();
    res.Open();
    // Bruno's reservation is made the current row before the stay names it, so the link is dropped
    // for the guest and room that differ and not for want of a reservation.
    ASSERT_TRUE(res.Locate("RES_CODRESERVA", vrd::rtl::TVariant::String("000001"), 0));
    // Ana's stay names Bruno's reservation: the link goes.
    d.NewStay("000002", "000001");
    d.Set(d.E(), "ENT_CODRESERVA", "000001");
    d.E().Post();
    EXPECT_EQ(One(a, "SELECT ENT_CODRESERVA FROM ENTRAHOSPEDE WHERE ENT_CODENTRADA = '000001'"), "");
    EXPECT_EQ(One(a, "SELECT Usada FROM RESERVAS"), "False");
    // Ana moves to 101: 102 is free again, with an empty stay.
    d.E().Edit();
    d.Set(d.E(), "ENT_CODAPARTAMENTO", "000001");
    d.E().Post();
    EXPECT_EQ(Rows(a, "SELECT APA_APARTAMENTO, APA_SITUACAO, APA_CODENTRADA FROM APARTAMENTO ORDER BY APA_APARTAMENTO"),
              (QStringList{"101|OCUPADO|000001", "102|LIVRE|"}));
    // Rows prints a null and an empty string alike. This count tells them apart: the freed room
    // must hold an empty string, not a null.
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM APARTAMENTO WHERE APA_CODENTRADA = ''"), "1");
    // Bruno's reservation moved to 102: taken over there, the link stays
    // (guest and room match) and the reservation is used.
    a.dm->RunSQL(a.dm->Qry2(), "UPDATE RESERVAS SET RES_CODAPARTAMENTO = '000002'", true);
    // The SQL above changed the table behind the open dataset. Without the Refresh the reservation
    // would still be seen in room 101, and the Locate puts the cursor back on it.
    res.Refresh();
    ASSERT_TRUE(res.Locate("RES_CODRESERVA", vrd::rtl::TVariant::String("000001"), 0));
    d.NewStay("000002", "000002");
    d.Set(d.E(), "ENT_CODRESERVA", "000001");
    d.E().Post();
    EXPECT_EQ(One(a, "SELECT ENT_CODRESERVA FROM ENTRAHOSPEDE WHERE ENT_CODENTRADA = '000002'"), "000001");
    EXPECT_EQ(One(a, "SELECT Usada FROM RESERVAS"), "True");
}

TEST_F(StayRulesTest, ACancelRemovesTheItemsUnderTheDraftKey) {
    ModelDesk d(a);
    d.NewStay("000001", "000001");
    // Read while the stay is still in insert, since the Cancel further down ends the record the
    // key belongs to.
    const QString draft = d.model->DraftKey();
    ASSERT_EQ(draft.size(), 6);
    // The leading "~" keeps a draft key apart from saved codes, which are six digits such as
    // 000001.
    ASSERT_EQ(draft[0], '~');
    const std::vector<SqlParam> p = {{"d", draft}};
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODENTRADA, ACO_CODHOSPEDE) VALUES (:d, '000002')", p);
    // This companion belongs to a reservation as well. The cancel must take just the draft key off
    // it and keep the row, whereas the companion above, tied to the draft alone, is deleted.
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODENTRADA, ACO_CODRESERVA, ACO_CODHOSPEDE) VALUES (:d, '000001', '000002')", p);
    Exec(a, "INSERT INTO ACREDESC (CODENTRADA, DATAHORA, VALOR, TIPO) VALUES (:d, '10/01/2027 14:00', 10, True)", p);
    Exec(a, "INSERT INTO PAGPEND (CODENTRADA, VALOR, PAGO) VALUES (:d, 5, False)", p);
    // Another stay's rows stay.
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODENTRADA, ACO_CODHOSPEDE) VALUES ('000009', '000002')");
    d.E().Cancel();
    EXPECT_EQ(Rows(a, "SELECT ACO_CODENTRADA, ACO_CODRESERVA FROM ACOMPANHANTES ORDER BY ACO_CODENTRADA"),
              (QStringList{"|000001", "000009|"}));
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACREDESC"), "0");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM PAGPEND"), "0");

    // Saved, the items under the draft key move to the stay's code.
    d.NewStay("000001", "000001");
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODENTRADA, ACO_CODHOSPEDE) VALUES (:d, '000002')",
         {{"d", d.model->DraftKey()}});
    d.E().Post();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACOMPANHANTES WHERE ACO_CODENTRADA = '000001'"), "1");
}

TEST_F(StayRulesTest, ACodeTakenBetweenMaximoAndTheWriteGoesToTheNext) {
    ModelDesk d(a);
    d.NewStay("000001", "000001");
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODENTRADA, ACO_CODHOSPEDE) VALUES (:d, '000002')",
         {{"d", d.model->DraftKey()}});
    // Another desk saves a stay of the code just given, before the write.
    int taken = 0;
    // The former handler is copied into the lambda before the new one replaces it, and runs first.
    // By the time the other desk writes, the record already carries its code, and that same code
    // is used for the rival stay.
    d.E().BeforePost = [&, before = d.E().BeforePost](vrd::data::TDataSet& ds) {
        before(ds);
        // The rival stay is inserted once, however often the handler may run.
        if (taken++ > 0) return;
        Exec(b, "INSERT INTO ENTRAHOSPEDE (ENT_CODENTRADA, ENT_CODAPARTAMENTO, ENT_CODHOSPEDE, ENT_DATAENTRADA, "
                "ENT_HORAENTRADA, ENT_VALORDIARIA, ENT_VLRNORMAL, ENT_QTDEXTRA, ENT_VLREXTRA, ENT_SUBTOTAL, "
                "ENT_DESCACRESC, ENT_TOTALBAR, ENT_TOTALLIGACAO, ENT_TOTALDIARIA, ENT_TOTALGERAL, ENT_DESCACRESCGERAL, "
                "ENT_TOTALPAGO, ENT_QTDPAGANTES, ENT_FORMAPAGAMENTO, ENT_PENDENCIAS, ENT_CODFPAGTO, ENT_HORASAIDA) "
                "VALUES (:c, '000002', '000002', '01/01/2027', '10:00:00', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 0, "
                "'000001', '11:00:00')",
             {{"c", FromEngine(ds.FieldByName("ENT_CODENTRADA").AsString())}});
    };
    d.E().Post();
    // The handler ran a single time. The change from 000001 to 000002 is therefore made at the
    // write itself, not by going through the whole save again.
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(Rows(a, "SELECT ENT_CODENTRADA, ENT_CODHOSPEDE FROM ENTRAHOSPEDE ORDER BY ENT_CODENTRADA"),
              (QStringList{"000001|000002", "000002|000001"}));
    // The companion follows the code finally stored, not the one first given. The same holds for
    // the room below.
    EXPECT_EQ(One(a, "SELECT ACO_CODENTRADA FROM ACOMPANHANTES"), "000002");
    EXPECT_EQ(One(a, "SELECT APA_CODENTRADA FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = '000001'"), "000002");
}

TEST_F(StayRulesTest, AFailedWriteLeavesNothingAndKeepsWhatWasTyped) {
    // A closed stay of code 000009.
    Exec(a, "INSERT INTO ENTRAHOSPEDE (ENT_CODENTRADA, ENT_CODAPARTAMENTO, ENT_CODHOSPEDE, ENT_DATAENTRADA, "
            "ENT_HORAENTRADA, ENT_VALORDIARIA, ENT_VLRNORMAL, ENT_QTDEXTRA, ENT_VLREXTRA, ENT_SUBTOTAL, ENT_DESCACRESC, "
            "ENT_TOTALBAR, ENT_TOTALLIGACAO, ENT_TOTALDIARIA, ENT_TOTALGERAL, ENT_DESCACRESCGERAL, ENT_TOTALPAGO, "
            "ENT_QTDPAGANTES, ENT_FORMAPAGAMENTO, ENT_PENDENCIAS, ENT_CODFPAGTO, ENT_HORASAIDA) VALUES ('000009', "
            "'000002', '000002', '01/01/2027', '10:00:00', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 0, '000001', "
            "'11:00:00')");
    ModelDesk d(a);
    d.NewStay("000001", "000001");
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODENTRADA, ACO_CODHOSPEDE) VALUES (:d, '000002')",
         {{"d", d.model->DraftKey()}});
    // A typed code is never replaced: its write fails, and the room claimed
    // and the companion moved go back.
    d.Set(d.E(), "ENT_CODENTRADA", "000009");
    // The code is already taken by the closed stay, so the insert fails after other writes of the
    // save have been made. The checks below look for traces of each: the transaction, the stay,
    // the room and the companion.
    EXPECT_THROW(d.E().Post(), vrd::data::EDatabaseError);
    EXPECT_EQ(d.E().State(), vrd::data::dsInsert);
    EXPECT_EQ(d.Get(d.E(), "ENT_CODENTRADA"), "000009");
    EXPECT_EQ(d.Get(d.E(), "ENT_CODAPARTAMENTO"), "000001");
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ENTRAHOSPEDE"), "1");
    EXPECT_EQ(One(a, "SELECT APA_SITUACAO FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = '000001'"), "LIVRE");
    // The companion is back under the draft key, and the record still in insert has that same key.
    // The next save can thus find it and move it.
    EXPECT_EQ(One(a, "SELECT ACO_CODENTRADA FROM ACOMPANHANTES"), d.model->DraftKey());
    // The code cleared, the next one is given.
    d.E().FieldByName("ENT_CODENTRADA").Clear();
    d.E().Post();
    // The next code follows the highest one stored, 000009, and does not fill the gap from 000001.
    EXPECT_EQ(One(a, "SELECT ACO_CODENTRADA FROM ACOMPANHANTES"), "000010");
}

TEST_F(StayRulesTest, TwoDesksTakingOneRoomSaveOneStay) {
    ModelDesk da(a);
    ModelDesk db(b);
    da.NewStay("000002", "000001");
    db.NewStay("000002", "000002");
    // B's checks pass while 102 is free; A saves before B's write.
    auto checks = db.model->DsTBEntr().OnUpdateData;
    // The hook runs desk B's checks and then lets desk A save, which puts A's save exactly between
    // B's checks and B's write, with no threads needed.
    db.model->DsTBEntr().OnUpdateData = [&](vrd::data::TDataSource& s) {
        checks(s);
        da.E().Post();
    };
    b.dialogs.ExpectMessage("O apartamento selecionado está ocupado por Ana Souza");
    // EAbort marks a refusal at the write. Had the checks found the room occupied, they would have
    // cleared it and the save would have ended in EDatabaseError.
    EXPECT_THROW(db.E().Post(), vrd::rtl::EAbort);
    b.dialogs.Verify();
    // B keeps what it typed, in insert.
    EXPECT_EQ(db.E().State(), vrd::data::dsInsert);
    EXPECT_EQ(db.Get(db.E(), "ENT_CODAPARTAMENTO"), "000002");
    // The code given for the failed write is taken back, so the next save asks for a new one and
    // gets 000002.
    EXPECT_EQ(db.Get(db.E(), "ENT_CODENTRADA"), "");
    EXPECT_FALSE(b.dm->IBD().InTransaction());
    EXPECT_EQ(Rows(a, "SELECT ENT_CODENTRADA, ENT_CODHOSPEDE FROM ENTRAHOSPEDE"), QStringList{"000001|000001"});
    EXPECT_EQ(One(a, "SELECT APA_CODENTRADA FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = '000002'"), "000001");

    // Into the other free room B saves, with the next code.
    db.model->DsTBEntr().OnUpdateData = checks;
    db.Set(db.E(), "ENT_CODAPARTAMENTO", "000001");
    db.Set(db.E(), "ENT_HORAPREVISAO", "11:00");
    // Leaving on 11/01 keeps clear of Bruno's reservation of room 101, which begins on 12/01.
    db.Set(db.E(), "ENT_PREVISAO", "11/01/2027");
    db.E().Post();
    EXPECT_EQ(Rows(a, "SELECT ENT_CODENTRADA, ENT_CODAPARTAMENTO FROM ENTRAHOSPEDE ORDER BY ENT_CODENTRADA"),
              (QStringList{"000001|000002", "000002|000001"}));
}

TEST_F(StayRulesTest, NoAuditLineWithoutALogin) {
    ModelDesk d(a);
    d.audit.loggedIn = false;
    d.NewStay("000002", "000001");
    d.E().Post();
    EXPECT_TRUE(d.audit.lines.isEmpty());
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ENTRAHOSPEDE"), "1");
}

TEST_F(StayRulesTest, TheReservedRoomCheckOfTheBoard) {
    ModelDesk d(a);
    Exec(a, "DELETE FROM MEMORY RESERVADO");
    Exec(a, "CREATE TABLE MEMORY BOARD66 (APA_CODAPARTAMENTO VARCHAR(6))");
    Exec(a, "INSERT INTO MEMORY BOARD66 (APA_CODAPARTAMENTO) VALUES ('000001')");
    vrd::TVRDTable board(nullptr);
    board.SetInMemory(true);
    // The dataset joins the desk's own session, the one in which the in-memory table was created.
    board.SetSessionName(a.dm->IBD().SessionName());
    board.SetTableName("BOARD66");
    board.Open();
    a.dm->MQryTBRecep = &board;
    // The guest is fixed at 000009, while the stored reservation 000001 belongs to guest 000002.
    // Since both rows share a code, the guest tells which table the answer came from.
    auto reserve = [&](const char* code, const char* from, const char* to) {
        Exec(a, QString("INSERT INTO MEMORY RESERVADO (RES_CODRESERVA, RES_CODAPARTAMENTO, RES_CODHOSPEDE, "
                        "RES_DATAENTRADA, RES_DATASAIDA, RES_HORAENTRADA, RES_HORAPREVISAO, RES_CODFPAGTO) VALUES ('%1', "
                        "'000001', '000009', '%2', '%3', '10:00:00', '12:00:00', '000001')")
                    .arg(code, from, to));
    };
    vrd::TVRDQuery& q = a.dm->Qry1();
    // One covering reservation: its in-memory row.
    reserve("000001", "10/01/2027", "12/01/2027");
    // This one starts on 12/01 and does not cover the clock's 10/01 14:00, so one covering
    // reservation remains.
    reserve("000008", "12/01/2027", "13/01/2027");
    d.model->ApartReservSQL();
    ASSERT_TRUE(q.Active());
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("RES_CODRESERVA").AsString(), "000001");
    EXPECT_EQ(q.FieldByName("RES_CODHOSPEDE").AsString(), "000009");
    // Two: the stored row of the first whose end is not past.
    reserve("000007", "09/01/2027", "11/01/2027");
    d.model->ApartReservSQL();
    ASSERT_TRUE(q.Active());
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("RES_CODRESERVA").AsString(), "000001");
    // Guest 000002 shows that the row now comes from the stored table. With 000001 and 000007 both
    // covering the present moment, the in-memory rows no longer decide.
    EXPECT_EQ(q.FieldByName("RES_CODHOSPEDE").AsString(), "000002");
    q.Close();
    // The desk's pointer is withdrawn before the local dataset it refers to goes away.
    a.dm->MQryTBRecep = nullptr;
    Exec(a, "DROP TABLE MEMORY BOARD66");
}

}  // namespace
}  // namespace quarvel::test

namespace quarvel::test {
namespace {

TEST_F(StayRulesTest, ADeskAloneAtStartDeletesRowsLeftUnderADraftKey) {
    ModelDesk d(a);
    auto leave = [&] {
        Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODENTRADA, ACO_CODHOSPEDE) VALUES ('~ABCDE', '000002')");
        Exec(a, "INSERT INTO ACREDESC (CODENTRADA, DATAHORA, VALOR, TIPO) VALUES ('~ABCDE', '10/01/2027 14:00', 1, True)");
        Exec(a, "INSERT INTO PAGPEND (CODENTRADA, VALOR, PAGO) VALUES ('~ABCDE', 5, False)");
    };
    // A companion under a saved code. The clean-up must pass it by, as its key has no leading "~".
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODENTRADA, ACO_CODHOSPEDE) VALUES ('000001', '000002')");
    leave();
    d.model->RemoveDraftRowsWhenAlone();
    EXPECT_EQ(Rows(a, "SELECT ACO_CODENTRADA FROM ACOMPANHANTES"), QStringList{"000001"});
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACREDESC") + One(a, "SELECT COUNT(*) FROM PAGPEND"), "00");
    // Another desk present: its drafts may be in use.
    Net(b).GetDBConnectionsCount();
    leave();
    d.model->RemoveDraftRowsWhenAlone();
    // The saved companion and the draft one are both still there: with a second desk counted,
    // nothing is deleted.
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACOMPANHANTES"), "2");
}

}  // namespace
}  // namespace quarvel::test

namespace quarvel::test {
namespace {

// Two desks post at once, each on a thread of its own.
class StayRaceTest : public ModelTest {
protected:
    // A refusal can come at the write or at the checks, depending on timing. Both count as
    // occupied, and the failure text is kept for anything else, so an empty text means that
    // nothing unexpected happened.
    struct Outcome {
        bool saved = false;
        bool occupied = false;
        std::string failure;
    };
    // Both desks' posts start together; what each ended with.
    static std::pair<Outcome, Outcome> PostTogether(ModelDesk& x, ModelDesk& y) {
        // A starting gate: each thread adds one and waits until both have arrived. Otherwise the
        // first thread could finish its save before the second had begun.
        std::atomic<int> ready{0};
        auto post = [&ready](ModelDesk& d, Outcome& o) {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            try {
                d.E().Post();
                o.saved = true;
            } catch (const vrd::rtl::EAbort&) {
                o.occupied = true;  // at the write
            } catch (const std::exception& e) {
                o.failure = e.what();
                // At the checks: the room cleared, the save stopped.
                o.occupied = o.failure.find("-8 Field 'ENT_CODAPARTAMENTO' must have a value") != std::string::npos;
                if (o.occupied) o.failure.clear();
            }
        };
        std::pair<Outcome, Outcome> r;
        // std::thread copies its arguments, so std::ref is needed for each thread to work on the
        // real desk and its own half of the result. Both are joined before the result is read.
        std::thread tx(post, std::ref(x), std::ref(r.first));
        std::thread ty(post, std::ref(y), std::ref(r.second));
        tx.join();
        ty.join();
        return r;
    }
};

TEST_F(StayRaceTest, TwoDesksPostingIntoOneRoomSaveOneStayEveryRound) {
    ModelDesk da(a), db(b);
    std::vector<std::string> shownA, shownB;
    // Which desk loses is not known beforehand, so no message can be announced. Each desk's
    // messages go to a list of its own, so the two threads never append to the same one.
    a.dialogs.OnFailure = [&](const std::string& m) { shownA.push_back(m); };
    b.dialogs.OnFailure = [&](const std::string& m) { shownB.push_back(m); };
    int savedA = 0, savedB = 0, keptTyped = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        da.NewStay("000002", "000001");
        db.NewStay("000002", "000002");
        const auto [oa, ob] = PostTogether(da, db);
        EXPECT_EQ(oa.failure, "");
        EXPECT_EQ(ob.failure, "");
        // Different values mean that exactly one desk saved: both saving and both refused would
        // each fail here.
        EXPECT_NE(oa.saved, ob.saved);
        EXPECT_EQ(oa.occupied, !oa.saved);
        EXPECT_EQ(ob.occupied, !ob.saved);
        savedA += oa.saved;
        savedB += ob.saved;
        const QStringList stays = Rows(a, "SELECT ENT_CODENTRADA, ENT_CODAPARTAMENTO FROM ENTRAHOSPEDE");
        // An ASSERT, because the next check takes the first row.
        ASSERT_EQ(stays.size(), 1);
        EXPECT_EQ(One(a, "SELECT APA_CODENTRADA FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = '000002'"),
                  stays.front().section('|', 0, 0));
        // The loser stays in insert; refused at the write, it keeps the
        // room it typed (the checks clear it).
        ModelDesk& loser = oa.saved ? db : da;
        EXPECT_EQ(loser.E().State(), vrd::data::dsInsert);
        EXPECT_EQ(loser.Get(loser.E(), "ENT_CODENTRADA"), "");
        if (!loser.E().FieldByName("ENT_CODAPARTAMENTO").IsNull()) {
            EXPECT_EQ(loser.Get(loser.E(), "ENT_CODAPARTAMENTO"), "000002");
            // Counted for the printed line and not checked, since timing decides how many refusals
            // fall at the write.
            ++keptTyped;
        }
        loser.E().Cancel();
        Exec(a, "DELETE FROM ENTRAHOSPEDE");
        // The DELETE above removes the stay's row alone. The room is freed by hand, or both desks
        // would be refused in the next round.
        Exec(a, "UPDATE APARTAMENTO SET APA_SITUACAO = 'LIVRE', APA_CODENTRADA = ''");
        da.E().Refresh();
        db.E().Refresh();
    }
    EXPECT_EQ(savedA + savedB, 50);
    // The winner shows no message and the loser shows one, so 50 rounds give 50 over both lists.
    EXPECT_EQ(shownA.size() + shownB.size(), 50u);  // one occupied message a round
    std::cout << "refused at the write, keeping the room typed: " << keptTyped << " of 50\n";
    for (const auto& m : shownA) EXPECT_NE(m.find("ocupado por"), std::string::npos) << m;
    for (const auto& m : shownB) EXPECT_NE(m.find("ocupado por"), std::string::npos) << m;
}

TEST_F(StayRaceTest, TwoDesksPostingIntoTwoFreeRoomsSaveBothWithTwoCodes) {
    ModelDesk da(a), db(b);
    da.NewStay("000001", "000001");
    da.Set(da.E(), "ENT_HORAPREVISAO", "12:00");
    da.Set(da.E(), "ENT_PREVISAO", "11/01/2027");
    db.NewStay("000002", "000002");
    const auto [oa, ob] = PostTogether(da, db);
    EXPECT_TRUE(oa.saved) << oa.failure;
    EXPECT_TRUE(ob.saved) << ob.failure;
    // Both desks may work out the same next code at the same moment. Finding 000001 and 000002
    // shows that one of them moved on to a free one.
    EXPECT_EQ(Rows(a, "SELECT ENT_CODENTRADA FROM ENTRAHOSPEDE ORDER BY ENT_CODENTRADA"),
              (QStringList{"000001", "000002"}));
    // Which desk gets which code depends on timing, so the length is checked: two codes of six
    // characters and a comma make 13. A room left without its stay would give 7.
    EXPECT_EQ(Rows(a, "SELECT APA_CODENTRADA FROM APARTAMENTO ORDER BY APA_CODAPARTAMENTO").join(',').size(), 13);
}

}  // namespace
}  // namespace quarvel::test
