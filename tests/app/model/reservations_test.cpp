// The reservation rules over a real database: checks and their messages,
// the conflicts with other reservations and open stays, defaults, the save
// in one transaction under a draft key, and two desks booking one room.

#include <atomic>
#include <iostream>
#include <thread>

#include "tests/app/model/model_fixture.h"

namespace quarvel::test {
namespace {

// Tests append a reservation through TBRes, post it, and compare the record, the stored rows and
// the dialogs. A message is expected before the post that shows it, and a refused record stays
// open until Cancel, so a test cancels or corrects it before it appends another. Expected codes
// build on the one reservation present at the start: the first code drawn after it is 000002. The
// last test removes that row and lets two desks post from separate threads.
class ReservationsTest : public ModelTest {
protected:
    static vrd::TVRDTable& R(ModelDesk& d) { return d.model->TBRes(); }
    // A new active reservation of the guest in the room, with the package
    // and payment form, from start to end ("dd/mm/yyyy hh:mm").
    static void NewReservation(ModelDesk& d, const char* room, const char* guest, const QString& start,
                               const QString& end) {
        vrd::TVRDTable& r = R(d);
        if (!r.Active()) r.Open();
        r.Append();
        r.FieldByName("Ativa").SetAsBoolean(true);
        r.FieldByName("Usada").SetAsBoolean(false);
        // A new record with its room already holds a default package and a default end, as the
        // test of the defaults shows. The values typed after the room replace them.
        d.Set(r, "RES_CODAPARTAMENTO", room);
        d.Set(r, "RES_CODHOSPEDE", guest);
        d.Set(r, "RES_CODPACOTE", "1");
        d.Set(r, "RES_CODFPAGTO", "000001");
        // The text is split at its blank: "20/01/2027 14:00" gives the date "20/01/2027" and the
        // time "14:00". A text without a blank would leave the time empty.
        d.Set(r, "RES_DATAENTRADA", start.section(' ', 0, 0));
        d.Set(r, "RES_HORAENTRADA", start.section(' ', 1, 1));
        d.Set(r, "RES_DATASAIDA", end.section(' ', 0, 0));
        d.Set(r, "RES_HORAPREVISAO", end.section(' ', 1, 1));
    }
    // An open stay of Bruno in 102, from 10/01/2027 14:00 to 12/01/2027 12:00.
    void OpenStayIn102() {
        Exec(a, "INSERT INTO ENTRAHOSPEDE (ENT_CODENTRADA, ENT_CODAPARTAMENTO, ENT_CODHOSPEDE, ENT_DATAENTRADA, "
                "ENT_HORAENTRADA, ENT_PREVISAO, ENT_HORAPREVISAO, ENT_VALORDIARIA, ENT_VLRNORMAL, ENT_QTDEXTRA, "
                "ENT_VLREXTRA, ENT_SUBTOTAL, ENT_DESCACRESC, ENT_TOTALBAR, ENT_TOTALLIGACAO, ENT_TOTALDIARIA, "
                "ENT_TOTALGERAL, ENT_DESCACRESCGERAL, ENT_TOTALPAGO, ENT_QTDPAGANTES, ENT_FORMAPAGAMENTO, ENT_PENDENCIAS, "
                "ENT_CODFPAGTO) VALUES ('000009', '000002', '000002', '10/01/2027', '14:00:00', '12/01/2027', "
                "'12:00:00', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 0, '000001')");
        // Stay and room must name each other: the stay 000009 holds the room's key 000002, and the
        // room holds 000009 with the status OCUPADO.
        Exec(a, "UPDATE APARTAMENTO SET APA_SITUACAO = 'OCUPADO', APA_CODENTRADA = '000009' WHERE APA_CODAPARTAMENTO = "
                "'000002'");
    }
};

TEST_F(ReservationsTest, EachCheckShowsItsMessageAndAsksItsPicker) {
    struct Case {
        const char* name;
        const char* room;
        const char* guest;
        const char* package;
        const char* payment;
        std::vector<const char*> messages;
        std::vector<model::PickKind> picks;
        const char* stop;  // the required field the save stops at
    };
    // A missing room brings two messages, since a package is matched through the category of the
    // room and no package can fit without one. The last case has no field to stop at, because the
    // package may stay empty.
    const Case cases[] = {
        {"no such room", "009999", "000001", "1", "000001",
         {"Por favor, selecione um apartamento.", "Por favor, selecione um pacote de preços."},
         {model::PickKind::Room, model::PickKind::Package}, "RES_CODAPARTAMENTO"},
        {"no such guest", "000002", "009999", "1", "000001", {"Por favor, selecione um hóspede."},
         {model::PickKind::Guest}, "RES_CODHOSPEDE"},
        {"no such payment form", "000002", "000001", "1", "009999", {"Por favor, selecione uma forma de pagamento."},
         {model::PickKind::PaymentForm}, "RES_CODFPAGTO"},
        {"a room whose category has no package", "000003", "000001", "1", "000001",
         {"Por favor, selecione um pacote de preços."}, {model::PickKind::Package}, nullptr},
    };
    // Room 201 gets a category of its own for which no package is added, so package 1 can't be
    // valid there although the room itself exists.
    Exec(a, "INSERT INTO CATEGORIA (CAT_CODCATEGORIA, CAT_CATEGORIA) VALUES ('000002', 'Simples')");
    Exec(a, "INSERT INTO APARTAMENTO (APA_CODAPARTAMENTO, APA_CODCATEGORIA, APA_APARTAMENTO, APA_SITUACAO) VALUES "
            "('000003', '000002', '201', 'LIVRE')");
    ModelDesk d(a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.picks.clear();
        NewReservation(d, c.room, c.guest, "20/01/2027 14:00", "22/01/2027 12:00");
        // NewReservation has already typed a valid package and payment form, so the values of the
        // case go in after it.
        d.Set(R(d), "RES_CODPACOTE", c.package);
        d.Set(R(d), "RES_CODFPAGTO", c.payment);
        for (const char* m : c.messages) a.dialogs.ExpectMessage(m);
        if (c.stop != nullptr) {
            // The failed check empties the field, and the required-field rule then stops the write
            // with -8. A try block is used instead of EXPECT_THROW because both the error code and
            // the field named in the text are checked.
            try {
                R(d).Post();
                ADD_FAILURE() << "the post went through";
            } catch (const vrd::EVRDEngineError& e) {
                EXPECT_EQ(e.ErrorCode, -8);
                EXPECT_NE(std::string(e.what()).find(c.stop), std::string::npos) << e.what();
            }
            EXPECT_TRUE(R(d).FieldByName(c.stop).IsNull());
            R(d).Cancel();
        } else {
            // The package is not required: saved without one.
            R(d).Post();
            EXPECT_EQ(d.Get(R(d), "RES_CODPACOTE"), "");
        }
        // Messages and pickers are compared within the loop, so a difference is reported under the
        // name of its own case.
        a.dialogs.Verify();
        EXPECT_EQ(d.picks, c.picks);
    }
    // The reservation present at the start and the one saved without a package.
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM RESERVAS"), "2");
}

TEST_F(ReservationsTest, ConflictsWithOtherReservationsAndOpenStays) {
    // Bruno's reservation of 101: 12/01/2027 14:00 to 14/01/2027 12:00.
    const char* kReserved =
        "Impossível realizar esta operação pois existe um registro de reserva deste apartamento programado para o "
        "período de 14:00 de 12/01/2027 até 12:00 de 14/01/2027!";
    const char* kOccupied =
        "Impossível realizar esta operação pois este apartamento esta ocupado no período de 14:00 de 10/01/2027 até "
        "12:00 de 12/01/2027!";
    OpenStayIn102();
    struct Case {
        const char* name;
        const char* room;
        const char* start;
        const char* end;
        bool active, used;
        const char* message;  // nullptr: saved
    };
    // The limits are not symmetric. Against another reservation, a start equal to its end (14/01
    // 12:00) is accepted, but an end equal to its start (12/01 14:00) is refused. Against an open
    // stay, a start equal to the expected end (12/01 12:00) is refused, and one minute later is
    // accepted. The inactive and the used case repeat the period of the refused inner one, so only
    // the flags make the difference.
    const Case cases[] = {
        {"starting at the other's end", "000001", "14/01/2027 12:00", "15/01/2027 12:00", true, false, nullptr},
        {"ending at the other's start", "000001", "11/01/2027 12:00", "12/01/2027 14:00", true, false, kReserved},
        {"inside the other", "000001", "13/01/2027 10:00", "13/01/2027 18:00", true, false, kReserved},
        {"inactive", "000001", "13/01/2027 10:00", "13/01/2027 18:00", false, false, nullptr},
        {"used", "000001", "13/01/2027 10:00", "13/01/2027 18:00", true, true, nullptr},
        {"starting at an open stay's expected end", "000002", "12/01/2027 12:00", "13/01/2027 12:00", true, false,
         kOccupied},
        {"starting a minute after it", "000002", "12/01/2027 12:01", "13/01/2027 12:00", true, false, nullptr},
    };
    ModelDesk d(a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewReservation(d, c.room, "000001", c.start, c.end);
        // NewReservation sets the record active and unused, so the flags of the case have to
        // follow it.
        R(d).FieldByName("Ativa").SetAsBoolean(c.active);
        R(d).FieldByName("Usada").SetAsBoolean(c.used);
        if (c.message == nullptr) {
            R(d).Post();
            // The code is read before Delete, while the record is still current. Deleting the row
            // also frees its code, which is why each refused case below draws 000002 again.
            const QString code = d.Get(R(d), "RES_CODRESERVA");
            EXPECT_EQ(One(a, "SELECT COUNT(*) FROM RESERVAS WHERE RES_CODRESERVA = '" + code + "'"), "1");
            R(d).Delete();  // out of the way of the next case
        } else {
            a.dialogs.ExpectMessage(c.message);
            // A conflict found at the check empties the room, so the post ends in the engine's
            // error for a required field, not in EAbort.
            EXPECT_THROW(R(d).Post(), vrd::EVRDEngineError);
            a.dialogs.Verify();
            EXPECT_TRUE(R(d).FieldByName("RES_CODAPARTAMENTO").IsNull());
            // The code drawn for the check stays on the refused record.
            EXPECT_EQ(d.Get(R(d), "RES_CODRESERVA"), "000002");
            R(d).Cancel();
        }
    }
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM RESERVAS"), "1");
}

// Another active reservation of the room does not hide its open stays:
// the room is occupied for the period whatever else is booked in it.
TEST_F(ReservationsTest, OpenStaysAreCheckedBesideTheRoomsOtherReservations) {
    OpenStayIn102();
    ModelDesk d(a);
    // Part of the message is enough for ExpectMessage. This part names the open stay, so a message
    // about the other reservation would not match.
    const char* kOccupied = "este apartamento esta ocupado no período de 14:00 de 10/01/2027";
    // Another reservation of 102, ended months ago or starting after this
    // one: the open stay refuses the reservation all the same.
    for (const char* other : {"01/09/2026", "20/01/2027"}) {
        SCOPED_TRACE(other);
        // The row of the previous pass goes first, because both passes insert the code 000005.
        Exec(a, "DELETE FROM RESERVAS WHERE RES_CODAPARTAMENTO = '000002'");
        Exec(a, QString("INSERT INTO RESERVAS (RES_CODRESERVA, RES_CODAPARTAMENTO, RES_CODHOSPEDE, RES_DATAENTRADA, "
                        "RES_DATASAIDA, RES_HORAENTRADA, RES_HORAPREVISAO, RES_CODFPAGTO, RES_CODPACOTE, Ativa, Usada) "
                        "VALUES ('000005', '000002', '000002', '%1', '%1', '14:00:00', '18:00:00', '000001', 1, True, "
                        "False)")
                    .arg(other));
        // 11/01 12:00 to 13/01 12:00 overlaps the stay, which runs to 12/01 12:00, but neither of
        // the other reservations. The refusal can only come from the stay.
        NewReservation(d, "000002", "000001", "11/01/2027 12:00", "13/01/2027 12:00");
        a.dialogs.ExpectMessage(kOccupied);
        EXPECT_THROW(R(d).Post(), vrd::EVRDEngineError);
        a.dialogs.Verify();
        R(d).Cancel();
    }
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM RESERVAS WHERE RES_CODAPARTAMENTO = '000002'"), "1");
    // After the stay's expected end the room is free.
    NewReservation(d, "000002", "000001", "12/01/2027 12:01", "13/01/2027 12:00");
    R(d).Post();
    // The code follows the highest one stored, 000005, and does not fill the gap at 000002.
    EXPECT_EQ(d.Get(R(d), "RES_CODRESERVA"), "000006");
}

// A refused reservation keeps the code its check drew; the next save
// takes the code free at its write (another desk may have taken the kept
// one), and the items under the draft key follow it.
TEST_F(ReservationsTest, ARefusedReservationKeepsItsCodeUntilItIsSaved) {
    OpenStayIn102();
    ModelDesk d(a);
    NewReservation(d, "000002", "000001", "11/01/2027 12:00", "13/01/2027 12:00");
    // The record has no code yet, so its payment is stored under the draft key. The row must
    // survive the refused post and move to the final code at the save.
    Exec(a, "INSERT INTO PAGPEND (CODRESERVA, VALOR, PAGO) VALUES (:d, 5, True)", {{"d", d.model->ResDraftKey()}});
    a.dialogs.ExpectMessage("este apartamento esta ocupado");
    EXPECT_THROW(R(d).Post(), vrd::EVRDEngineError);
    a.dialogs.Verify();
    EXPECT_EQ(d.Get(R(d), "RES_CODRESERVA"), "000002");
    // This plays the other desk that takes 000002 while the refused record still shows it. It lies
    // in room 101 in March, so it can't cause a conflict of its own.
    Exec(a, "INSERT INTO RESERVAS (RES_CODRESERVA, RES_CODAPARTAMENTO, RES_CODHOSPEDE, RES_DATAENTRADA, RES_DATASAIDA, "
            "RES_HORAENTRADA, RES_HORAPREVISAO, RES_CODFPAGTO, RES_CODPACOTE, Ativa, Usada) VALUES ('000002', '000001', "
            "'000001', '01/03/2027', '02/03/2027', '14:00:00', '12:00:00', '000001', 1, True, False)");
    // The refusal emptied the room, so it is typed again. The new dates lie after the stay's
    // expected end, 12/01.
    d.Set(R(d), "RES_CODAPARTAMENTO", "000002");
    d.Set(R(d), "RES_DATAENTRADA", "20/01/2027");
    d.Set(R(d), "RES_DATASAIDA", "22/01/2027");
    R(d).Post();
    // Keeping the drawn 000002 would collide with the row just inserted. The save takes 000003,
    // and the payment must carry that code, not the one shown before.
    EXPECT_EQ(d.Get(R(d), "RES_CODRESERVA"), "000003");
    EXPECT_EQ(One(a, "SELECT CODRESERVA FROM PAGPEND"), "000003");

    // Cancelled after a refusal, its draft items are let go all the same.
    NewReservation(d, "000002", "000001", "11/01/2027 12:00", "13/01/2027 12:00");
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODRESERVA, ACO_CODHOSPEDE) VALUES (:d, '000002')",
         {{"d", d.model->ResDraftKey()}});
    a.dialogs.ExpectMessage("este apartamento esta ocupado");
    EXPECT_THROW(R(d).Post(), vrd::EVRDEngineError);
    a.dialogs.Verify();
    EXPECT_EQ(d.Get(R(d), "RES_CODRESERVA"), "000004");
    // The record already shows 000004, but its companion is still stored under the draft key.
    // Cancel has to clear by that key, or the row would stay behind with no reservation.
    R(d).Cancel();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACOMPANHANTES"), "0");
}

TEST_F(ReservationsTest, DefaultsAndThePriceOfANewReservation) {
    struct Case {
        const char* name;
        double clock;
        const char* expected;  // RES_DATASAIDA RES_HORAPREVISAO
    };
    // The default end is one minute after the clock, whether the due time 12:00 has passed (14:00
    // gives 14:01) or not (09:00 gives 09:01). At 23:59 that minute would cross midnight, and the
    // end becomes the next day at 12:00.
    const Case cases[] = {
        {"14:00 with the due time 12:00: one minute later", vrd::rtl::EncodeDateTime(2027, 1, 10, 14, 0, 0, 0),
         "10/01/2027 14:01:00"},
        {"23:59: the next day at the due time", vrd::rtl::EncodeDateTime(2027, 1, 10, 23, 59, 0, 0),
         "11/01/2027 12:00:00"},
        {"09:00: one minute later, no package chosen yet", vrd::rtl::EncodeDateTime(2027, 1, 10, 9, 0, 0, 0),
         "10/01/2027 09:01:00"},
    };
    ModelDesk d(a);
    R(d).Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is set before Append because the defaults of the new record are taken from it.
        now = c.clock;
        R(d).Append();
        d.Set(R(d), "RES_CODAPARTAMENTO", "000002");
        EXPECT_EQ(d.Get(R(d), "RES_DATASAIDA") + " " + d.Get(R(d), "RES_HORAPREVISAO"), c.expected);
        // The seven values are joined in the order read: 1 adult, 0 children, 1 payer, 2 normal, 0
        // extra, extra price 0, payment kind 3. A difference shows as a changed digit at that
        // place.
        EXPECT_EQ(d.Get(R(d), "RES_QTDADULTOS") + d.Get(R(d), "RES_QTDCRIANCAS") + d.Get(R(d), "RES_QTDPAGANTES") +
                      d.Get(R(d), "RES_QTDNORMAL") + d.Get(R(d), "RES_QTDEXTRA") + d.Get(R(d), "RES_VLREXTRA") +
                      d.Get(R(d), "RES_FORMAPAGAMENTO"),
                  QString("1012003"));  // QTDNORMAL: the two persons the package includes
        // No default for the net of additions.
        EXPECT_TRUE(R(d).FieldByName("RES_DESCACRESC").IsNull());
        EXPECT_EQ(d.Get(R(d), "RES_VALORDIARIA"), "100");
        EXPECT_EQ(d.Get(R(d), "RES_CODPACOTE"), "1");
        R(d).Cancel();
    }
    // Saved: the code at the write, and the audit line.
    now = vrd::rtl::EncodeDateTime(2027, 1, 10, 14, 0, 0, 0);
    NewReservation(d, "000002", "000002", "20/01/2027 14:00", "22/01/2027 12:00");
    // Two adults and two payers stay within the two persons the package includes, so no extra
    // charge enters the total: 2 days x 100 = 200. The period of 46 hours counts as two days.
    d.Set(R(d), "RES_QTDADULTOS", "2");
    d.Set(R(d), "RES_QTDPAGANTES", "2");
    EXPECT_EQ(d.Get(R(d), "RES_CODRESERVA"), "");
    R(d).Post();
    EXPECT_EQ(Rows(a, "SELECT RES_CODRESERVA, RES_QTDDIARIA, RES_TOTALGERAL FROM RESERVAS WHERE RES_CODAPARTAMENTO = "
                      "'000002'"),
              QStringList{"000002|2|200"});
    EXPECT_EQ(d.audit.lines, QStringList{"1 Gravações foram efetuadas no ítem \"Reservas\" no menu \"Movimentação\" no "
                                         "código de registro: 000002 pelo usuário: Recepção nome: rec"});
    // The save runs in a transaction of its own, which must be closed once Post returns.
    EXPECT_FALSE(a.dm->IBD().InTransaction());
}

TEST_F(ReservationsTest, ItemsUnderTheDraftKeyFollowTheReservation) {
    ModelDesk d(a);
    NewReservation(d, "000002", "000001", "20/01/2027 14:00", "22/01/2027 12:00");
    const QString draft = d.model->ResDraftKey();
    // The key has the six characters of a reservation code, so it fits the same columns. The test
    // stops here if it does not, since the inserts below depend on it.
    ASSERT_EQ(draft.size(), 6);
    const std::vector<SqlParam> p = {{"d", draft}};
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODRESERVA, ACO_CODHOSPEDE) VALUES (:d, '000002')", p);
    Exec(a, "INSERT INTO ACREDESC (CODRESERVA, DATAHORA, VALOR, TIPO) VALUES (:d, '10/01/2027 14:00', 10, True)", p);
    Exec(a, "INSERT INTO PAGPEND (CODRESERVA, VALOR, PAGO) VALUES (:d, 5, True)", p);
    // Cancel has to empty all three item tables. The counts are joined as text, so "000" means
    // none left in any of them.
    R(d).Cancel();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACOMPANHANTES") + One(a, "SELECT COUNT(*) FROM ACREDESC") +
                  One(a, "SELECT COUNT(*) FROM PAGPEND"),
              "000");
    NewReservation(d, "000002", "000001", "20/01/2027 14:00", "22/01/2027 12:00");
    // The key is asked for again and not taken from the variable above, which belongs to the
    // cancelled record.
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODRESERVA, ACO_CODHOSPEDE) VALUES (:d, '000002')",
         {{"d", d.model->ResDraftKey()}});
    Exec(a, "INSERT INTO PAGPEND (CODRESERVA, VALOR, PAGO) VALUES (:d, 5, True)", {{"d", d.model->ResDraftKey()}});
    R(d).Post();
    EXPECT_EQ(One(a, "SELECT ACO_CODRESERVA FROM ACOMPANHANTES") + One(a, "SELECT CODRESERVA FROM PAGPEND"),
              "000002000002");
    // Once the items carry the real code the key is empty, so nothing more can be filed under it.
    EXPECT_EQ(d.model->ResDraftKey(), "");
}

// Two desks reserve one room for one period at once, each on a thread.
TEST_F(ReservationsTest, TwoDesksBookingOneRoomSaveOneReservationEveryRound) {
    Exec(a, "DELETE FROM RESERVAS");
    ModelDesk da(a), db(b);
    std::vector<std::string> shownA, shownB;
    // Which desk loses a round is not known beforehand, so messages are collected instead of
    // expected. Each list is filled by one desk's thread and read after the joins, so it needs no
    // lock.
    a.dialogs.OnFailure = [&](const std::string& m) { shownA.push_back(m); };
    b.dialogs.OnFailure = [&](const std::string& m) { shownB.push_back(m); };
    int saved = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        NewReservation(da, "000002", "000001", "25/01/2027 14:00", "26/01/2027 12:00");
        NewReservation(db, "000002", "000002", "25/01/2027 14:00", "26/01/2027 12:00");
        std::atomic<int> ready{0};
        bool ok[2] = {false, false};
        std::string failure[2];
        auto post = [&](ModelDesk& d, int i) {
            // Each thread reports itself and spins until both have, so the two posts start as
            // close together as possible. The counter is made anew each round; an old value of 2
            // would let the first thread run ahead.
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            try {
                R(d).Post();
                ok[i] = true;
            } catch (const vrd::rtl::EAbort&) {
                // the conflict found at the write
            } catch (const vrd::EVRDEngineError& e) {
                // A desk can lose in two ways. If the other reservation is already stored, the
                // check empties the room and the post fails with -8. If both pass the check, the
                // conflict comes up at the write as EAbort. Any other error is kept and fails the
                // round after the join, since an exception leaving a thread would end the program.
                if (e.ErrorCode != -8) failure[i] = e.what();  // -8: the room cleared at the check
            } catch (const std::exception& e) {
                failure[i] = e.what();
            }
        };
        // std::thread copies its arguments, so the desks are passed by std::ref.
        std::thread ta(post, std::ref(da), 0), tb(post, std::ref(db), 1);
        ta.join();
        tb.join();
        EXPECT_EQ(failure[0], "");
        EXPECT_EQ(failure[1], "");
        // Different flags mean that exactly one desk saved; two saves and two refusals both fail
        // here.
        EXPECT_NE(ok[0], ok[1]);
        saved += ok[0] + ok[1];
        // The test stops at a wrong count, since it picks the loser below on the basis that one
        // desk has saved.
        ASSERT_EQ(One(a, "SELECT COUNT(*) FROM RESERVAS"), "1");
        ModelDesk& loser = ok[0] ? db : da;
        EXPECT_EQ(R(loser).State(), vrd::data::dsInsert);
        // The loser keeps the code its check drew, never written.
        EXPECT_NE(loser.Get(R(loser), "RES_CODRESERVA"), "");
        R(loser).Cancel();
        Exec(a, "DELETE FROM RESERVAS");
        // The winner's row was deleted by SQL, behind both tables, so each desk reads its table
        // again before the next round.
        R(da).Refresh();
        R(db).Refresh();
    }
    EXPECT_EQ(saved, 50);
    EXPECT_EQ(shownA.size() + shownB.size(), 50u);  // one conflict message a round
    for (const auto& m : shownA) EXPECT_NE(m.find("existe um registro de reserva"), std::string::npos) << m;
    for (const auto& m : shownB) EXPECT_NE(m.find("existe um registro de reserva"), std::string::npos) << m;
}

}  // namespace
}  // namespace quarvel::test
