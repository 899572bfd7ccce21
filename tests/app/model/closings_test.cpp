// Check-out, the release of rooms and reservations, the guest card and the
// cascade deletes of stays and reservations, over a real database.

#include "tests/app/model/model_fixture.h"

namespace quarvel::test {
namespace {

// Posts stays, closings and deletes through a ModelDesk's datasets, then reads the tables back
// with plain SQL, so the checks see what reached the database and not what a dataset still holds.
// State is built in order: a stay is posted through d.E(), perhaps tied to reservation 000001, and
// a closing is posted through F(d) on the same ENTRAHOSPEDE row. Room, reservation, charges and
// audit lines are compared afterwards. The tests count on the fixture for rooms 000001 and 000002,
// guests 000001 and 000002 and one reservation, and they move its clock, now, when a later moment
// matters.
class ClosingsTest : public ModelTest {
protected:
    // Ana's stay 000001 in 101, saved through the model, to 12/01 12:00.
    void AnaIn101(ModelDesk& d, const char* reservation = nullptr) {
        // The first argument is the room's code and the second the guest's. The stay's own code is
        // not passed in; it is read back after the post, and the later steps rely on it being
        // 000001.
        d.NewStay("000001", "000001");
        d.Set(d.E(), "ENT_PREVISAO", "12/01/2027");
        d.Set(d.E(), "ENT_HORAPREVISAO", "12:00");
        // Null leaves the reservation field untouched, which is not the same as writing an empty
        // text into it.
        if (reservation != nullptr) d.Set(d.E(), "ENT_CODRESERVA", reservation);
        d.E().Post();
        // A failing ASSERT leaves this helper but not the test that called it, so the test's later
        // checks can fail as a consequence of this one.
        ASSERT_EQ(d.Get(d.E(), "ENT_CODENTRADA"), "000001");
    }
    // Bruno's stay 000001 in 101, taken over from his reservation 000001.
    static void BrunoTakesHisReservation(ModelDesk& d) {
        vrd::TVRDTable& res = d.model->TBRes();
        res.Open();
        // The reservation's dataset is placed on 000001 before the stay is begun, so it is the
        // current reservation while the stay is filled in and posted.
        ASSERT_TRUE(res.Locate("RES_CODRESERVA", vrd::rtl::TVariant::String("000001"), 0));
        d.NewStay("000001", "000002");
        d.Set(d.E(), "ENT_PREVISAO", "14/01/2027");
        d.Set(d.E(), "ENT_CODRESERVA", "000001");
        d.E().Post();
        ASSERT_EQ(d.Get(d.E(), "ENT_CODRESERVA"), "000001");
    }
    // The closing has its own dataset, but its exit date and hour land in ENTRAHOSPEDE, the table
    // the stays are read from. That is why the tests check a closing by querying the stay's row.
    static vrd::TVRDTable& F(ModelDesk& d) { return d.model->TBFechEntr(); }
    // The closing of the stay: out at the date and time, posted.
    void CheckOut(ModelDesk& d, const char* stay, const char* date, const char* time) {
        // Opened on first use, so a test can call this several times. The dataset then stays open
        // while more stays are added, and Locate must still find them: the guest card test closes
        // 000003, which was posted after this table was opened.
        if (!F(d).Active()) F(d).Open();
        ASSERT_TRUE(F(d).Locate("ENT_CODENTRADA", vrd::rtl::TVariant::String(stay), 0));
        F(d).Edit();
        d.Set(F(d), "ENT_DATASAIDA", date);
        d.Set(F(d), "ENT_HORASAIDA", time);
        F(d).Post();
    }
    // The room's state and stay, and whether the stay is the empty text.
    QString Room(const char* code) {
        // Gives three parts, state|stay|count. LIVRE||1 is a free room whose stay is the empty
        // text; since NULL does not match = '' in SQL, a room with a NULL stay would end in 0.
        // OCUPADO|000001|0 is a room held by stay 000001.
        const QString where = QString(" FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = '%1'").arg(code);
        return One(a, "SELECT APA_SITUACAO + '|' + APA_CODENTRADA" + where) + "|" +
               One(a, "SELECT COUNT(*)" + where + " AND APA_CODENTRADA = ''");
    }
    // Every row of the tables a cascade touches.
    QStringList Everything() {
        // Yields one string per table, its rows joined by semicolons, so two snapshots can be
        // compared whole and a difference points to its table. The ORDER BY clauses keep a mere
        // change of row order from counting as a difference. Columns outside these SELECTs are not
        // compared.
        QStringList all;
        for (const char* sql :
             {"SELECT ENT_CODENTRADA, ENT_CODRESERVA FROM ENTRAHOSPEDE ORDER BY ENT_CODENTRADA",
              "SELECT RES_CODRESERVA, Usada FROM RESERVAS ORDER BY RES_CODRESERVA",
              "SELECT APA_CODAPARTAMENTO, APA_SITUACAO, APA_CODENTRADA FROM APARTAMENTO ORDER BY APA_CODAPARTAMENTO",
              "SELECT ChaveBoleto, BOL_CODENTRADA, BOL_CODRESERVA FROM COBRANCAS ORDER BY ChaveBoleto",
              "SELECT ACO_CODENTRADA, ACO_CODRESERVA, ACO_CODHOSPEDE FROM ACOMPANHANTES ORDER BY ACO_CODHOSPEDE",
              "SELECT CODACREDESC, CODENTRADA, CODRESERVA FROM ACREDESC ORDER BY CODACREDESC",
              "SELECT CODPAGPEND, CODENTRADA, CODRESERVA FROM PAGPEND ORDER BY CODPAGPEND",
              "SELECT BAR_CONTROLE FROM BAR", "SELECT LIG_CONTROLE FROM LIGACAO"})
            all << Rows(a, sql).join(';');
        return all;
    }
    // Either code may be passed as an empty text, for a charge that belongs to the stay alone or
    // to the reservation alone. The cascades treat those differently from a charge that names
    // both.
    void Charge(const char* stay, const char* reservation) {
        Exec(a, "INSERT INTO COBRANCAS (NomeSacado, CNPJCPFSacado, EnderecoSacado, BairroSacado, CidadeSacado, "
                "EstadoSacado, CEPSacado, DataVencimento, ValorBoleto, NossoNumero, ValorPago, NumRegCobr, Periodo, "
                "BOL_CODENTRADA, BOL_CODRESERVA) VALUES ('Bruno Lima', '0', 'Rua', 'Centro', 'Cidade', 'SP', '0', "
                "'20/01/2027', 100, '1', 0, 1, '01/2027', :s, :r)",
             {{"s", stay}, {"r", reservation}});
    }
    // Gives the stay one bar line, 2 x 5 = 10, and one phone call, 3 minutes x 1 = 3, so a cascade
    // has dependent rows to remove in both tables.
    void Lines(const char* stay) {
        Exec(a, "INSERT INTO BAR (BAR_CONTROLE, BAR_CODENTRADA, BAR_CODPRODUTO, BAR_DATA, BAR_QUANTIDADE, "
                "BAR_VALORUNITARIO, BAR_VALORTOTAL) VALUES (1, :s, '000001', '10/01/2027', 2, 5, 10)",
             {{"s", stay}});
        Exec(a, "INSERT INTO LIGACAO (LIG_CONTROLE, LIG_CODENTRADA, LIG_MINFALADO, LIG_MINVALOR, LIG_TOTAL) VALUES (1, "
                ":s, 3, 1, 3)",
             {{"s", stay}});
    }
};

TEST_F(ClosingsTest, ACheckOutFreesTheRoomOnlyWhileTheRoomIsTheStays) {
    ModelDesk d(a);
    AnaIn101(d);
    // Saving the stay may already have logged something. Clearing here lets the exact comparison
    // below cover the closing alone.
    d.audit.lines.clear();
    now = vrd::rtl::EncodeDateTime(2027, 1, 12, 15, 0, 0, 0);
    CheckOut(d, "000001", "12/01/2027", "15:00");
    // The room named stay 000001 until now, so the closing frees it: the state turns to LIVRE and
    // the stay is blanked to an empty text rather than NULL.
    EXPECT_EQ(Room("000001"), "LIVRE||1");
    // Three daily rates, no extra and a total of 300, so 100 a day. The exit at 15:00 on the 12th
    // is past the expected 12:00, and the third daily rate is counted although only two nights lie
    // between the 10th and the 12th.
    EXPECT_EQ(Rows(a, "SELECT ENT_QTDDIARIA, ENT_VLREXTRA, ENT_TOTALGERAL, ENT_HORASAIDA FROM ENTRAHOSPEDE"),
              QStringList{"3|0|300|15:00:00"});
    EXPECT_EQ(d.audit.lines, QStringList{"1 Gravações foram efetuadas no \"Fechamento de Hospedagem\" no código de "
                                         "entrada: 000001 pelo usuário: Recepção nome: rec"});
    EXPECT_FALSE(a.dm->IBD().InTransaction());

    // Bruno is in 101 now (stay 000002). A correction of Ana's closing from
    // the open closed-stays list leaves the room alone; so does one saved
    // with the list closed, since the room no longer names her stay.
    Exec(a, "UPDATE APARTAMENTO SET APA_SITUACAO = 'OCUPADO', APA_CODENTRADA = '000002' WHERE APA_CODAPARTAMENTO = "
            "'000001'");
    // Opens the list of closed stays, which now holds Ana's. The next closing is posted while this
    // list is active, the one after it with the list closed, so both ways of saving a correction
    // are covered.
    d.model->SelEntrFech();
    ASSERT_TRUE(d.model->QryTBFechEntr().Active());
    EXPECT_EQ(d.Get(d.model->QryTBFechEntr(), "ENT_CODENTRADA"), "000001");
    CheckOut(d, "000001", "12/01/2027", "16:00");
    // Stay 000002 exists here only as a code in the room's row. Had the correction freed the room
    // by its number alone, this would read LIVRE||1 and Bruno would have lost his room.
    EXPECT_EQ(Room("000001"), "OCUPADO|000002|0");
    d.model->QryTBFechEntr().Close();
    CheckOut(d, "000001", "12/01/2027", "17:00");
    EXPECT_EQ(Room("000001"), "OCUPADO|000002|0");
    // Each correction uses a new hour, 16:00 and then 17:00. Reading 17:00:00 shows that the last
    // post was stored, so the untouched room is not merely the result of a post that did nothing.
    EXPECT_EQ(One(a, "SELECT ENT_HORASAIDA FROM ENTRAHOSPEDE"), "17:00:00");
}

TEST_F(ClosingsTest, ACheckOutNeedsItsDateAndTime) {
    ModelDesk d(a);
    AnaIn101(d);
    F(d).Open();
    ASSERT_TRUE(F(d).Locate("ENT_CODENTRADA", vrd::rtl::TVariant::String("000001"), 0));
    F(d).Edit();
    // Only the date is set and the hour is left out, which is enough for the engine to refuse the
    // post.
    d.Set(F(d), "ENT_DATASAIDA", "12/01/2027");
    try {
        F(d).Post();
        // Reached only if the post goes through. The try block is used in place of EXPECT_THROW
        // because the error's code and the column named in its text are checked too.
        ADD_FAILURE() << "posted";
    } catch (const vrd::EVRDEngineError& e) {
        EXPECT_EQ(e.ErrorCode, -8);
        EXPECT_NE(std::string(e.what()).find("ENT_HORASAIDA"), std::string::npos) << e.what();
    }
    // The refused post leaves the row in edit, so the edit is dropped before the room is read. The
    // room must still be held by stay 000001, since a failed closing may not free it.
    F(d).Cancel();
    EXPECT_EQ(Room("000001"), "OCUPADO|000001|0");
}

// LibApart frees a different room depending on whether the main form is active: the board's
// current row gives it while it is, the current stay while it is not. Two occupied rooms are set
// up so that each call can be seen to free the right one and leave the other.
TEST_F(ClosingsTest, FreeingARoomOrAReservationFromTheBoardOrTheStay) {
    ModelDesk d(a);
    AnaIn101(d);
    Exec(a, "UPDATE APARTAMENTO SET APA_SITUACAO = 'OCUPADO', APA_CODENTRADA = '000007' WHERE APA_CODAPARTAMENTO = "
            "'000002'");
    // The reservation is marked as used beforehand, so that LibRes has something to undo.
    Exec(a, "UPDATE RESERVAS SET Usada = True");
    Exec(a, "CREATE TABLE MEMORY BOARD67 (APA_CODAPARTAMENTO VARCHAR(6), APA_CODENTRADA VARCHAR(6), ENT_CODRESERVA "
            "VARCHAR(6))");
    Exec(a, "INSERT INTO MEMORY BOARD67 VALUES ('000002', '000007', '000001')");
    vrd::TVRDTable board(nullptr);
    board.SetInMemory(true);
    // The in-memory table was created through this connection, so the dataset that stands for the
    // board is opened in the same session to reach it.
    board.SetSessionName(a.dm->IBD().SessionName());
    board.SetTableName("BOARD67");
    board.Open();
    // This is a plain pointer to a local dataset. It has to be put back to nullptr before board
    // goes out of scope, or the data module would be left pointing at a destroyed object.
    a.dm->MQryTBRecep = &board;
    bool mainActive = true;
    // The lambda captures mainActive by reference, so changing the local further down changes the
    // model's answer without setting the callback again.
    d.model->MainFormActive = [&] { return mainActive; };
    d.model->LibApart();  // the board's room: 102
    EXPECT_EQ(Room("000002"), "LIVRE||1");
    // The current stay's room must be left alone while the board decides; it is freed by the
    // second LibApart.
    EXPECT_EQ(Room("000001"), "OCUPADO|000001|0");
    d.model->LibRes();  // the board's reservation
    EXPECT_EQ(One(a, "SELECT Usada FROM RESERVAS"), "False");
    mainActive = false;
    d.model->LibApart();  // the stay's room: 101
    EXPECT_EQ(Room("000001"), "LIVRE||1");
    a.dm->MQryTBRecep = nullptr;
    Exec(a, "DROP TABLE MEMORY BOARD67");
}

TEST_F(ClosingsTest, TheGuestCardAndTheClosedStaysList) {
    ModelDesk d(a);
    AnaIn101(d);
    CheckOut(d, "000001", "12/01/2027", "15:00");
    // The clock moves past Ana's first stay, so her second one begins later and "newest first" has
    // a definite meaning.
    now = vrd::rtl::EncodeDateTime(2027, 1, 20, 14, 0, 0, 0);
    d.NewStay("000002", "000001");  // Ana again, 000002
    d.E().Post();
    // Room 000001 can be taken again because the check-out above released it.
    d.NewStay("000001", "000002");  // Bruno, 000003
    d.E().Post();
    CheckOut(d, "000003", "21/01/2027", "10:00");
    // The list by guest name: Ana's closed stay first.
    d.model->SelEntrFech();
    vrd::TVRDQuery& list = d.model->QryTBFechEntr();
    // The list opens on Bruno's stay, the one closed last, although Ana's sorts before it. First()
    // is therefore needed to reach hers, and the card below follows whichever row the list stands
    // on.
    EXPECT_EQ(d.Get(list, "ENT_CODENTRADA"), "000003");
    list.First();
    EXPECT_EQ(d.Get(list, "HOS_HOSPEDE"), "Ana Souza");
    // From the list: that one stay.
    d.model->FichHospSQL();
    vrd::TVRDQuery& card = d.model->QryHosp();
    QStringList codes;
    for (card.First(); !card.Eof(); card.Next()) codes << d.Get(card, "ENT_CODENTRADA");
    // Ana also has the open stay 000002. It is absent here because an active list narrows the card
    // to its current stay.
    EXPECT_EQ(codes, QStringList{"000001"});
    // Without it: all of the guest's stays, newest first.
    list.Close();
    // With the list closed, the guest comes from the current row of TBHosp, so that table has to
    // stand on Ana before the card is built.
    d.model->TBHosp().Locate("HOS_CODHOSPEDE", vrd::rtl::TVariant::String("000001"), 0);
    d.model->FichHospSQL();
    codes.clear();
    for (card.First(); !card.Eof(); card.Next()) codes << d.Get(card, "ENT_CODENTRADA");
    // Both of Ana's stays appear, the open one included, and Bruno's 000003 does not.
    EXPECT_EQ(codes, (QStringList{"000002", "000001"}));
}

TEST_F(ClosingsTest, DeletingAStayTakenOverFromAReservation) {
    ModelDesk d(a);
    BrunoTakesHisReservation(d);
    ASSERT_EQ(One(a, "SELECT Usada FROM RESERVAS"), "True");
    // This charge names both the stay and the reservation. It outlives the stay and merely loses
    // the stay's code, ending as |000001, while the next charge, with no reservation, is deleted.
    Charge("000001", "000001");
    Charge("000001", "");
    // Companion R hangs on the reservation alone and must survive; S hangs on the stay and must
    // go.
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODENTRADA, ACO_CODRESERVA, ACO_CODHOSPEDE) VALUES (NULL, '000001', 'R')");
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODENTRADA, ACO_CODHOSPEDE) VALUES ('000001', 'S')");
    // Unlike the charge, this adjustment and the pending payment after it are deleted with the
    // stay even though they also name the reservation.
    Exec(a, "INSERT INTO ACREDESC (CODENTRADA, CODRESERVA, DATAHORA, VALOR, TIPO) VALUES ('000001', '000001', "
            "'10/01/2027 14:00', 10, True)");
    Exec(a, "INSERT INTO PAGPEND (CODENTRADA, CODRESERVA, VALOR, PAGO) VALUES ('000001', '000001', 5, True)");
    d.audit.lines.clear();
    d.E().Delete();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ENTRAHOSPEDE"), "0");
    EXPECT_EQ(Rows(a, "SELECT BOL_CODENTRADA, BOL_CODRESERVA FROM COBRANCAS"), QStringList{"|000001"});
    EXPECT_EQ(Rows(a, "SELECT ACO_CODHOSPEDE, ACO_CODRESERVA FROM ACOMPANHANTES"), QStringList{"R|000001"});
    // The two counts are joined as text, not added: "00" means that each table is empty.
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACREDESC") + One(a, "SELECT COUNT(*) FROM PAGPEND"), "00");
    EXPECT_EQ(Room("000001"), "LIVRE||1");
    // The take-over had set this to True. Deleting the stay gives the reservation back, so it can
    // be used again.
    EXPECT_EQ(One(a, "SELECT Usada FROM RESERVAS"), "False");
    EXPECT_EQ(d.audit.lines, QStringList{"1 Exclusão efetuada no cadastro de \"Entradas\" no código de registro: 000001 "
                                         "pelo usuário: Recepção nome: rec"});
    EXPECT_FALSE(a.dm->IBD().InTransaction());
}

TEST_F(ClosingsTest, DeletingAReservationKeepsTheChargesOfAStay) {
    ModelDesk d(a);
    // The mirror of the stay's delete: a charge that also names a stay is kept and loses its
    // reservation, while one with the reservation alone goes. Stay 000004 is just a code here and
    // has no row of its own.
    Charge("000004", "000001");
    Charge("", "000001");
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODRESERVA, ACO_CODHOSPEDE) VALUES ('000001', 'R')");
    Exec(a, "INSERT INTO ACREDESC (CODENTRADA, CODRESERVA, DATAHORA, VALOR, TIPO) VALUES ('000004', '000001', "
            "'10/01/2027 14:00', 10, True)");
    vrd::TVRDTable& res = d.model->TBRes();
    res.Open();
    // Deletes the row the table opens on. It is the only reservation, as the zero count afterwards
    // confirms.
    res.Delete();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM RESERVAS"), "0");
    EXPECT_EQ(Rows(a, "SELECT BOL_CODENTRADA, BOL_CODRESERVA FROM COBRANCAS"), QStringList{"000004|"});
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ACOMPANHANTES"), "0");
    // The adjustment follows the same rule as the charge: it names a stay, so it is kept with its
    // reservation blanked.
    EXPECT_EQ(Rows(a, "SELECT CODENTRADA, CODRESERVA FROM ACREDESC"), QStringList{"000004|"});
    EXPECT_EQ(d.audit.lines, QStringList{"1 Exclusão efetuada no ítem \"Reservas\" no menu \"Movimentação\" no código "
                                         "de registro: 000001 pelo usuário: Recepção nome: rec"});
}

TEST_F(ClosingsTest, CancellingAnOpenStay) {
    ModelDesk d(a);
    BrunoTakesHisReservation(d);
    Lines("000001");
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODENTRADA, ACO_CODHOSPEDE) VALUES ('000001', 'S')");
    d.audit.lines.clear();
    d.model->CancelEntr();
    EXPECT_EQ(d.model->CodProdAnterior, "000001");
    // Four counts joined as text, in the order stays, bar lines, calls, companions. One leftover
    // bar line would give 0100.
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ENTRAHOSPEDE") + One(a, "SELECT COUNT(*) FROM BAR") +
                  One(a, "SELECT COUNT(*) FROM LIGACAO") + One(a, "SELECT COUNT(*) FROM ACOMPANHANTES"),
              "0000");
    EXPECT_EQ(One(a, "SELECT Usada FROM RESERVAS"), "False");
    // The stay was still open, so the exit date and hour are empty and the sentence reads "saiu em
    // as ." with the blanks standing next to each other.
    const QString line =
        "1 Foram excluídos todos os dados relacionados à hospedagem referente ao código de registro: 000001, pertencente "
        "ao hóspede com código de registro: 000002, que hospedou-se no quarto/apartamento com código de registro: 000001 "
        "no dia 10/01/2027 as 14:00:00 e saiu em  as . Quem realizou a operação foi o usuário: Recepção nome: rec";
    EXPECT_EQ(d.audit.lines, QStringList{line});
    // The log keeps its first 250 characters.
    EXPECT_TRUE(line.mid(2).left(250).endsWith("no dia 10/01/2027 as 14:00:0")) << line.mid(2).left(250).toStdString();
    EXPECT_FALSE(a.dm->IBD().InTransaction());
}

TEST_F(ClosingsTest, OtherCascades) {
    ModelDesk d(a);
    // A category takes its rooms and packages.
    Exec(a, "INSERT INTO CATEGORIA (CAT_CODCATEGORIA, CAT_CATEGORIA) VALUES ('000002', 'Simples')");
    Exec(a, "INSERT INTO APARTAMENTO (APA_CODAPARTAMENTO, APA_CODCATEGORIA, APA_APARTAMENTO, APA_SITUACAO) VALUES "
            "('000003', '000002', '201', 'LIVRE')");
    Exec(a, "INSERT INTO PACOTES (PCT_CODCATEGORIA, PCT_NOME, PCT_VALORDIARIA1, PCT_ATEPESSOAS, PCT_VALORDIARIA2) "
            "VALUES ('000002', 'Solteiro', 50, 1, 50)");
    // Category 000001 owns the fixture's two rooms. Room 201 and the package Solteiro belong to
    // category 000002 and must be all that is left.
    EXPECT_TRUE(d.model->ExcluirFechRelacSQL(model::HotelModel::Cascade::CategoryRooms, "000001"));
    EXPECT_EQ(Rows(a, "SELECT APA_CODAPARTAMENTO FROM APARTAMENTO"), QStringList{"000003"});
    EXPECT_EQ(Rows(a, "SELECT PCT_NOME FROM PACOTES"), QStringList{"Solteiro"});
    // One line for the whole cascade, not one for each room or package removed.
    EXPECT_EQ(d.audit.lines.size(), 1);
    // A guest's closed stays and reservations; the open one stays.
    d.audit.loggedIn = false;
    Exec(a, "INSERT INTO ENTRAHOSPEDE (ENT_CODENTRADA, ENT_CODAPARTAMENTO, ENT_CODHOSPEDE, ENT_DATAENTRADA, "
            "ENT_HORAENTRADA, ENT_VALORDIARIA, ENT_VLRNORMAL, ENT_QTDEXTRA, ENT_VLREXTRA, ENT_SUBTOTAL, ENT_DESCACRESC, "
            "ENT_TOTALBAR, ENT_TOTALLIGACAO, ENT_TOTALDIARIA, ENT_TOTALGERAL, ENT_DESCACRESCGERAL, ENT_TOTALPAGO, "
            "ENT_QTDPAGANTES, ENT_FORMAPAGAMENTO, ENT_PENDENCIAS, ENT_CODFPAGTO, ENT_DATASAIDA, ENT_HORASAIDA) VALUES "
            "(:c, '000003', '000002', '01/01/2027', '10:00:00', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 0, '000001', "
            ":o, :t)",
         {{"c", "000008"}, {"o", "02/01/2027"}, {"t", "11:00:00"}});
    // The exit date and hour are left out of the columns, which makes 000009 an open stay. The
    // insert before it fills both, so 000008 counts as closed.
    Exec(a, "INSERT INTO ENTRAHOSPEDE (ENT_CODENTRADA, ENT_CODAPARTAMENTO, ENT_CODHOSPEDE, ENT_DATAENTRADA, "
            "ENT_HORAENTRADA, ENT_VALORDIARIA, ENT_VLRNORMAL, ENT_QTDEXTRA, ENT_VLREXTRA, ENT_SUBTOTAL, ENT_DESCACRESC, "
            "ENT_TOTALBAR, ENT_TOTALLIGACAO, ENT_TOTALDIARIA, ENT_TOTALGERAL, ENT_DESCACRESCGERAL, ENT_TOTALPAGO, "
            "ENT_QTDPAGANTES, ENT_FORMAPAGAMENTO, ENT_PENDENCIAS, ENT_CODFPAGTO) VALUES ('000009', '000003', '000002', "
            "'10/01/2027', '10:00:00', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 0, '000001')");
    Lines("000008");
    EXPECT_TRUE(d.model->ExcluirFechRelacSQL(model::HotelModel::Cascade::GuestStays, "000002"));
    EXPECT_EQ(Rows(a, "SELECT ENT_CODENTRADA FROM ENTRAHOSPEDE"), QStringList{"000009"});
    // The bar line hung on 000008 goes with that stay, and the guest's reservation goes as well.
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM RESERVAS") + One(a, "SELECT COUNT(*) FROM BAR"), "00");
    EXPECT_EQ(d.audit.lines.size(), 1);
}

TEST_F(ClosingsTest, AFailureInsideAStayDeleteLeavesEveryRowAsItWas) {
    ModelDesk d(a);
    BrunoTakesHisReservation(d);
    Charge("000001", "000001");
    Charge("000001", "");
    Exec(a, "INSERT INTO ACOMPANHANTES (ACO_CODENTRADA, ACO_CODHOSPEDE) VALUES ('000001', 'S')");
    Exec(a, "INSERT INTO ACREDESC (CODENTRADA, CODRESERVA, DATAHORA, VALOR, TIPO) VALUES ('000001', '000001', "
            "'10/01/2027 14:00', 10, True)");
    const QStringList before = Everything();
    // Shared with the callback by reference, so it can be reset to make the next cascade fail at
    // the same point.
    int statements = 0;
    d.model->BeforeStatement = [&](const QString&) {
        // Three statements have already run when the fourth fails, so there is real work to roll
        // back. The equality holds once per count, and the check for exactly 4 afterwards shows
        // that nothing more was tried after the failure.
        if (++statements == 4) throw std::runtime_error("disk full");
    };
    d.audit.lines.clear();
    EXPECT_THROW(d.E().Delete(), std::runtime_error);
    EXPECT_EQ(statements, 4);
    EXPECT_EQ(Everything(), before);
    EXPECT_FALSE(a.dm->IBD().InTransaction());
    // A delete that was rolled back must not leave an audit line claiming that it happened.
    EXPECT_TRUE(d.audit.lines.isEmpty());
    // The same for a cancel, whose failure reaches the failure sink.
    statements = 0;
    a.dialogs.ExpectMessage("disk full");
    // Called directly, the cascade does not let the exception out: it shows the message and
    // returns false. The dataset's Delete above passes the same exception on to its caller.
    EXPECT_FALSE(d.model->ExcluirFechRelacSQL(model::HotelModel::Cascade::Stay, "000001"));
    a.dialogs.Verify();
    EXPECT_EQ(Everything(), before);
    // Without the failure the delete goes through.
    d.model->BeforeStatement = nullptr;
    // The stay is still the current row after the failed attempts, so the same dataset can delete
    // it without being placed again.
    d.E().Delete();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ENTRAHOSPEDE"), "0");
}

}  // namespace
}  // namespace quarvel::test
