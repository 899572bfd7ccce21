// The board's reload over the small hotel of the model tests: which rooms
// each reload rebuilds, the selected room, the clean-up of open stays that
// no room names (and of none that another desk closed meanwhile), and a
// failure while the board query opens.

#include "app/model/room_board.h"

#include <random>

#include "engine/sql/query/query.h"
#include "tests/app/model/model_fixture.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << "\"" << s.toStdString() << "\""; }
inline void PrintTo(const QStringList& s, std::ostream* os) { *os << "{" << s.join("|").toStdString() << "}"; }

namespace quarvel::test {
namespace {

// The main window as the board sees it: what it was asked.
class RecordingBoardWindow : public model::BoardWindow {
public:
    void WinDisable() override {
        enabled = false;
        calls << "disable";
    }
    void WinEnable() override {
        enabled = true;
        calls << "enable";
    }
    bool HasPanel(const QString& name) const override { return panels.contains(name); }
    void ScrollAptsFreeAll() override { calls << "free all"; }
    void CreateApts(bool rebuild) override { calls << (rebuild ? "create rebuild" : "create"); }
    bool RegMapOpen() const override { return regMap; }
    void CloseRegMap() override {
        regMap = false;
        calls << "close map";
    }
    bool MapPageShown() const override { return mapPage; }
    void CriaMapaGrid() override { calls << "map"; }
    bool DialogOpen() const override { return dialog; }
    void Focus() override { calls << "focus"; }
    void HideRefreshAction() override { calls << "hide refresh"; }
    QStringList panels;
    QStringList calls;
    bool enabled = true, regMap = false, mapPage = false, dialog = false;
};

class RoomBoardTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        model = std::make_unique<ModelDesk>(a);
    }
    model::RoomBoard& Board() { return model->model->Board(); }
    vrd::TVRDTable& M() { return Board().MQryTBRecep(); }
    void Reload() { a.dm->FechaAbre(Board().QryTBRecep()); }
    QString Changes() { return Board().LastChangeList().join(','); }
    using ModelTest::Rows;
    // The model's rows: room, picture, caption.
    QStringList Rows() {
        QStringList rows;
        for (M().First(); !M().Eof(); M().Next())
            rows << model->Get(M(), "APA_APARTAMENTO") + " " + model->Get(M(), "ImagePicture") + " " +
                        model->Get(M(), "HospedeCaption");
        return rows;
    }
    // An open stay of Ana in a room, from 09/01/2027 14:00 until
    // 12/01/2027 12:00, two adults.
    void OpenStay(Desk& d, const char* code, const char* room) {
        Exec(d,
             "INSERT INTO ENTRAHOSPEDE (ENT_CODENTRADA, ENT_CODAPARTAMENTO, ENT_CODHOSPEDE, ENT_DATAENTRADA, "
             "ENT_HORAENTRADA, ENT_PREVISAO, ENT_HORAPREVISAO, ENT_QTDADULTOS, ENT_QTDCRIANCAS, ENT_VALORDIARIA, "
             "ENT_VLRNORMAL, ENT_QTDEXTRA, ENT_VLREXTRA, ENT_SUBTOTAL, ENT_DESCACRESC, ENT_TOTALBAR, ENT_TOTALLIGACAO, "
             "ENT_TOTALDIARIA, ENT_TOTALGERAL, ENT_DESCACRESCGERAL, ENT_TOTALPAGO, ENT_QTDPAGANTES, ENT_FORMAPAGAMENTO, "
             "ENT_PENDENCIAS, ENT_CODFPAGTO) VALUES (:c, :r, '000001', '09/01/2027', '14:00', '12/01/2027', '12:00', 2, "
             "0, 100, 100, 0, 0, 300, 0, 0, 0, 300, 300, 0, 0, 2, 0, 300, '000001')",
             {{"c", code}, {"r", room}});
        Exec(d, "INSERT INTO BAR (BAR_CONTROLE, BAR_CODENTRADA, BAR_CODPRODUTO, BAR_DATA, BAR_QUANTIDADE, "
                "BAR_VALORUNITARIO, BAR_VALORTOTAL) VALUES (1, :c, '000001', '09/01/2027', 1, 12, 12)",
             {{"c", code}});
        Exec(d, "INSERT INTO LIGACAO (LIG_CONTROLE, LIG_CODENTRADA, LIG_MINFALADO, LIG_MINVALOR, LIG_TOTAL) VALUES (1, "
                ":c, 1, 3, 3)",
             {{"c", code}});
        ASSERT_EQ(One(d, "SELECT COUNT(*) FROM ENTRAHOSPEDE WHERE ENT_CODENTRADA = '" + QString(code) + "'"), "1");
        ASSERT_EQ(One(d, "SELECT COUNT(*) FROM BAR"), "1");
        ASSERT_EQ(One(d, "SELECT COUNT(*) FROM LIGACAO"), "1");
    }
    // Ana's open stay 000001 in room 102.
    void CheckInAna(Desk& d) {
        OpenStay(d, "000001", "000002");
        Exec(d, "UPDATE APARTAMENTO SET APA_SITUACAO = 'OCUPADO', APA_CODENTRADA = '000001' WHERE APA_CODAPARTAMENTO = "
                "'000002'");
    }
    std::unique_ptr<ModelDesk> model;
    RecordingBoardWindow window;
};

TEST_F(RoomBoardTest, FirstReloadRebuildsEveryRoomAndAnUnchangedOneNone) {
    Reload();
    EXPECT_EQ(Changes(), "000001,000002");
    EXPECT_EQ(Board().RebuildCount(), 2);
    // Bruno's reservation of 101 starts on the 12th: a later reservation.
    EXPECT_EQ(Rows(), QStringList({"101 0 LIVRE", "102 0 LIVRE"}));
    M().First();
    EXPECT_EQ(model->Get(M(), "ImageResVisible"), "True");
    EXPECT_TRUE(Board().DsTBRecep().Enabled());
    // The main window now exists and holds both panels.
    Board().SetWindow(&window);
    window.panels = {"Panel000001", "Panel000002"};
    Reload();
    EXPECT_EQ(Changes(), "");
    EXPECT_EQ(Board().RebuildCount(), 2);
    EXPECT_EQ(window.calls, QStringList({"disable", "hide refresh", "create", "enable", "focus"}));
    EXPECT_TRUE(window.enabled);
    // With the map shown and a dialog open: the map is rebuilt, no focus.
    window.calls.clear();
    window.mapPage = window.dialog = window.regMap = true;
    Reload();
    EXPECT_EQ(window.calls, QStringList({"disable", "hide refresh", "close map", "create", "enable", "map"}));
}

TEST_F(RoomBoardTest, ReloadRebuildsOnlyTheRoomsThatChanged) {
    Board().SetWindow(&window);
    window.panels = {"Panel000001", "Panel000002"};
    Reload();
    ASSERT_EQ(Changes(), "000001,000002");
    // A panel exists for every room: none was freed.
    EXPECT_FALSE(window.calls.contains("free all"));

    CheckInAna(a);
    Reload();
    EXPECT_EQ(Changes(), "000002");
    EXPECT_EQ(Rows(), QStringList({"101 0 LIVRE", "102 1 Ana"}));

    // A new reservation of 101 that has not ended: 101 only.
    Exec(a, "INSERT INTO RESERVAS (RES_CODRESERVA, RES_CODAPARTAMENTO, RES_CODHOSPEDE, RES_DATAENTRADA, RES_DATASAIDA, "
            "RES_HORAENTRADA, RES_HORAPREVISAO, RES_CODFPAGTO, Ativa, Usada) VALUES ('000002', '000001', '000001', '20/01/2027', "
            "'21/01/2027', '14:00:00', '12:00:00', '000001', True, False)");
    Reload();
    EXPECT_EQ(Changes(), "000001");

    // A new room: its row, and every panel freed (it has none).
    window.calls.clear();
    Exec(a, "INSERT INTO APARTAMENTO (APA_CODAPARTAMENTO, APA_CODCATEGORIA, APA_APARTAMENTO, APA_SITUACAO, "
            "APA_CODENTRADA) VALUES ('000003', '000001', '100', 'LIVRE', '')");
    Reload();
    EXPECT_EQ(Changes(), "000003");
    EXPECT_TRUE(window.calls.contains("free all"));
    EXPECT_EQ(Rows(), QStringList({"100 0 LIVRE", "101 0 LIVRE", "102 1 Ana"}));

    // A removed room loses its row.
    Exec(a, "DELETE FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = '000003'");
    Reload();
    EXPECT_EQ(Changes(), "000003");
    EXPECT_EQ(Rows(), QStringList({"101 0 LIVRE", "102 1 Ana"}));
}

// The occupant's own reservation comes first by exit date: the hint names
// the next of the room's reservations by entry date, then time, then code.
TEST_F(RoomBoardTest, OccupantsOwnLaterReservationGivesWayToTheNextByEntry) {
    CheckInAna(a);
    for (const char* values : {"'000010', '000001', '20/01/2027', '21/01/2027', '14:00:00'",
                               "'000011', '000001', '25/01/2027', '26/01/2027', '14:00:00'",
                               "'000012', '000002', '25/01/2027', '27/01/2027', '13:00:00'"})
        Exec(a, QString("INSERT INTO RESERVAS (RES_CODRESERVA, RES_CODHOSPEDE, RES_DATAENTRADA, RES_DATASAIDA, "
                        "RES_HORAENTRADA, RES_CODAPARTAMENTO, RES_HORAPREVISAO, RES_CODFPAGTO, Ativa, Usada) VALUES (") +
                    values + ", '000002', '12:00:00', '000001', True, False)");
    Reload();
    ASSERT_TRUE(M().Locate("APA_CODAPARTAMENTO", vrd::rtl::TVariant::String("000002"), 0));
    EXPECT_EQ(model->Get(M(), "ImageResVisible"), "True");
    const QString hint = model->Get(M(), "ImageResHint");
    EXPECT_TRUE(hint.contains("Bruno Lima")) << hint.toStdString();
    EXPECT_TRUE(hint.contains("13:00")) << hint.toStdString();
}

TEST_F(RoomBoardTest, SelectedRoomIsKeptOrTheFirstWhenGone) {
    Reload();
    ASSERT_TRUE(M().Locate("APA_CODAPARTAMENTO", vrd::rtl::TVariant::String("000002"), 0));
    CheckInAna(a);
    Reload();
    EXPECT_EQ(model->Get(M(), "APA_APARTAMENTO"), "102");
    EXPECT_EQ(model->Get(M(), "HospedeCaption"), "Ana");
    Exec(a, "DELETE FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = '000002'");
    Reload();
    EXPECT_EQ(model->Get(M(), "APA_APARTAMENTO"), "101");
    EXPECT_EQ(Rows(), QStringList({"101 0 LIVRE"}));
}

TEST_F(RoomBoardTest, ReservationOfARoomOffTheBoardGivesNoRow) {
    Reload();
    // Room 200's category does not exist: the board query leaves it out.
    Exec(a, "INSERT INTO APARTAMENTO (APA_CODAPARTAMENTO, APA_CODCATEGORIA, APA_APARTAMENTO, APA_SITUACAO, "
            "APA_CODENTRADA) VALUES ('000009', '000099', '200', 'LIVRE', '')");
    Exec(a, "INSERT INTO RESERVAS (RES_CODRESERVA, RES_CODAPARTAMENTO, RES_CODHOSPEDE, RES_DATAENTRADA, RES_DATASAIDA, "
            "RES_HORAENTRADA, RES_HORAPREVISAO, RES_CODFPAGTO, Ativa, Usada) VALUES ('000002', '000009', '000001', '10/01/2027', "
            "'11/01/2027', '12:00:00', '12:00:00', '000001', True, False)");
    Reload();
    EXPECT_EQ(Changes(), "000009");
    EXPECT_EQ(Rows(), QStringList({"101 0 LIVRE", "102 0 LIVRE"}));
}

TEST_F(RoomBoardTest, OpenStayNoRoomNamesIsDeletedWithItsLines) {
    OpenStay(a, "000007", "000001");
    Reload();
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ENTRAHOSPEDE"), "0");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM BAR"), "0");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM LIGACAO"), "0");
}

TEST_F(RoomBoardTest, StayClosedAtAnotherDeskAfterTheCopyStaysWithItsLines) {
    CheckInAna(a);
    // Between the copy of the open stays and the clean-up, desk B checks
    // Ana out: the copy still shows her stay open, and no room names it.
    Board().AfterStaysCopied = [&] {
        Exec(b, "UPDATE ENTRAHOSPEDE SET ENT_DATASAIDA = '10/01/2027', ENT_HORASAIDA = '14:00' WHERE ENT_CODENTRADA = "
                "'000001'");
        Exec(b, "UPDATE APARTAMENTO SET APA_SITUACAO = 'LIVRE', APA_CODENTRADA = '' WHERE APA_CODAPARTAMENTO = "
                "'000002'");
        b.dm->RedeGravaDados();
    };
    Reload();
    Board().AfterStaysCopied = nullptr;
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM ENTRAHOSPEDE WHERE ENT_HORASAIDA IS NOT NULL"), "1");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM BAR"), "1");
    EXPECT_EQ(Rows(), QStringList({"101 0 LIVRE", "102 0 LIVRE"}));
}

// The reload writes only what changed into the in-memory copies; after
// each reload they still hold what emptying them and inserting the open
// stays and running reservations gives, row for row and in that order.
TEST_F(RoomBoardTest, CopiesHoldTheOpenStaysAndRunningReservationsInTheirOrder) {
    auto reserve = [&](const char* code, const char* room, const char* to) {
        Exec(a,
             QString("INSERT INTO RESERVAS (RES_CODRESERVA, RES_CODAPARTAMENTO, RES_CODHOSPEDE, RES_DATAENTRADA, "
                     "RES_DATASAIDA, RES_HORAENTRADA, RES_HORAPREVISAO, RES_CODFPAGTO, Ativa, Usada) VALUES ('%1', '%2', "
                     "'000001', '11/01/2027', '%3', '14:00:00', '12:00:00', '000001', True, False)")
                 .arg(code, room, to));
    };
    auto copiesAsSelected = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(Rows(a, "SELECT * FROM MEMORY OCUPADO"), Rows(a, "SELECT * FROM ENTRAHOSPEDE WHERE ENT_HORASAIDA IS NULL"));
        EXPECT_EQ(Rows(a, "SELECT * FROM MEMORY RESERVADO"),
                  Rows(a, "SELECT * FROM RESERVAS WHERE Todate(Cast(ToString(RES_DATASAIDA,'dd/mm/yyyy ') + "
                          "RES_HORAPREVISAO As STRING),'dd/mm/yyyy hh:nn') >= Now And Ativa = True And Usada = False"));
    };
    Reload();
    copiesAsSelected("first reload");
    ASSERT_EQ(Rows(a, "SELECT RES_CODRESERVA FROM MEMORY RESERVADO"), QStringList({"000001"}));

    // Added out of the key order; one of them already ended (not copied).
    reserve("000009", "000002", "20/01/2027");
    reserve("000004", "000001", "22/01/2027");
    reserve("000006", "000002", "09/01/2027");
    CheckInAna(a);
    Reload();
    copiesAsSelected("rows added");
    EXPECT_EQ(Rows(a, "SELECT RES_CODRESERVA FROM MEMORY RESERVADO"), QStringList({"000001", "000009", "000004"}));

    // A value of a row in the middle, and a reservation used.
    Exec(a, "UPDATE RESERVAS SET RES_QTDADULTOS = 3 WHERE RES_CODRESERVA = '000009'");
    Exec(a, "UPDATE RESERVAS SET Usada = True WHERE RES_CODRESERVA = '000001'");
    Exec(a, "UPDATE ENTRAHOSPEDE SET ENT_QTDADULTOS = 1 WHERE ENT_CODENTRADA = '000001'");
    Reload();
    copiesAsSelected("rows changed and gone");
    EXPECT_EQ(Changes(), "000002,000001");
    EXPECT_EQ(One(a, "SELECT RES_QTDADULTOS FROM MEMORY RESERVADO WHERE RES_CODRESERVA = '000009'"), "3");

    // The copy's own order changed by someone else: the kept rows no longer
    // come in the selection's order, and the copy is refilled whole.
    Exec(a, "DELETE FROM MEMORY RESERVADO WHERE RES_CODRESERVA = '000009'");
    Exec(a, "INSERT INTO MEMORY RESERVADO (RES_CODRESERVA, RES_CODAPARTAMENTO, RES_CODHOSPEDE, RES_CODFPAGTO) VALUES "
            "('000009', '000002', '000002', '000001')");
    Reload();
    copiesAsSelected("copy reordered");

    // Values of the copies changed by someone else, their order kept: the
    // rows are written again, and the board does not move.
    Exec(a, "UPDATE MEMORY RESERVADO SET RES_QTDADULTOS = 9 WHERE RES_CODRESERVA = '000009'");
    Exec(a, "UPDATE MEMORY OCUPADO SET ENT_QTDADULTOS = 9 WHERE ENT_CODENTRADA = '000001'");
    Reload();
    copiesAsSelected("copy values changed");
    EXPECT_EQ(Changes(), "");

    // A value of Ana's stay alone: her room only, as its board row joins it.
    Exec(a, "UPDATE ENTRAHOSPEDE SET ENT_QTDCRIANCAS = 2 WHERE ENT_CODENTRADA = '000001'");
    Reload();
    copiesAsSelected("stay changed");
    EXPECT_EQ(Changes(), "000002");
    EXPECT_EQ(Rows(), QStringList({"101 0 LIVRE", "102 1 Ana"}));

    // Ana checked out: the copy of the open stays is empty again.
    Exec(a, "UPDATE ENTRAHOSPEDE SET ENT_DATASAIDA = '10/01/2027', ENT_HORASAIDA = '14:00' WHERE ENT_CODENTRADA = "
            "'000001'");
    Exec(a, "UPDATE APARTAMENTO SET APA_SITUACAO = 'LIVRE', APA_CODENTRADA = '' WHERE APA_CODAPARTAMENTO = '000002'");
    Reload();
    copiesAsSelected("stay closed");
    EXPECT_EQ(One(a, "SELECT COUNT(*) FROM MEMORY OCUPADO"), "0");
    EXPECT_EQ(Changes(), "000002");
}

// Random check-ins, check-outs, reservations made, moved, used or
// dropped, cleaning flags and guests sharing a name, over six rooms: after
// each round, the board reloaded at desk A (only the changed rooms
// rebuilt) holds, field for field, what desk B's board rebuilt whole
// holds (under a fixed clock: time passing alone rebuilds no room).
TEST_F(RoomBoardTest, ReloadedBoardHoldsWhatABoardRebuiltWholeHolds) {
    ModelDesk other(b);
    model::RoomBoard& whole = other.model->Board();
    // Every change must hold, or the rounds test less than they seem to.
    auto run = [&](const QString& sql, const std::vector<SqlParam>& params = {}) {
        ASSERT_TRUE(a.dm->RunSQL(a.dm->Qry2(), sql, true, params)) << sql.toStdString();
    };
    for (const char* sql : {
             "INSERT INTO APARTAMENTO (APA_CODAPARTAMENTO, APA_CODCATEGORIA, APA_APARTAMENTO, APA_SITUACAO, "
             "APA_CODENTRADA) VALUES ('000003', '000001', '103', 'LIVRE', '')",
             "INSERT INTO APARTAMENTO (APA_CODAPARTAMENTO, APA_CODCATEGORIA, APA_APARTAMENTO, APA_SITUACAO, "
             "APA_CODENTRADA) VALUES ('000004', '000001', '104', 'LIVRE', '')",
             "INSERT INTO APARTAMENTO (APA_CODAPARTAMENTO, APA_CODCATEGORIA, APA_APARTAMENTO, APA_SITUACAO, "
             "APA_CODENTRADA) VALUES ('000005', '000001', '105', 'LIVRE', '')",
             "INSERT INTO APARTAMENTO (APA_CODAPARTAMENTO, APA_CODCATEGORIA, APA_APARTAMENTO, APA_SITUACAO, "
             "APA_CODENTRADA) VALUES ('000006', '000001', '106', 'LIVRE', '')",
             // A second Ana Souza: a reservation of hers in a room the first
             // occupies is set aside as the occupant's own.
             "INSERT INTO HOSPEDE (HOS_CODHOSPEDE, HOS_HOSPEDE, HOS_SALARIO) VALUES ('000003', 'Ana Souza', 0)",
             "INSERT INTO HOSPEDE (HOS_CODHOSPEDE, HOS_HOSPEDE, HOS_SALARIO) VALUES ('000004', 'Carla Dias', 0)",
         })
        run(sql);
    std::mt19937 random(68);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto code = [](int n) { return QString::number(n).rightJustified(6, '0'); };
    // 08/01/2027 to 14/01/2027 (the clock is 10/01/2027 14:00), at one of a
    // few hours.
    auto day = [&] { return QString::number(8 + pick(7)).rightJustified(2, '0') + "/01/2027"; };
    auto hour = [&] { return QStringList{"08:00", "12:00", "14:00", "18:30"}[pick(4)]; };
    int stays = 0, reservations = 1;
    QStringList expected;
    for (int round = 0; round < 40; ++round) {
        for (int change = pick(3); change >= 0; --change) {
            const QString room = code(1 + pick(6)), guest = code(1 + pick(4));
            switch (pick(7)) {
            case 0: {  // a check-in of a free room
                if (One(a, "SELECT APA_SITUACAO FROM APARTAMENTO WHERE APA_CODAPARTAMENTO = '" + room + "'") != "LIVRE")
                    break;
                const QString stay = code(++stays);
                run("INSERT INTO ENTRAHOSPEDE (ENT_CODENTRADA, ENT_CODAPARTAMENTO, ENT_CODHOSPEDE, ENT_DATAENTRADA, "
                    "ENT_HORAENTRADA, ENT_PREVISAO, ENT_HORAPREVISAO, ENT_QTDADULTOS, ENT_QTDCRIANCAS, ENT_VALORDIARIA, "
                    "ENT_VLRNORMAL, ENT_QTDEXTRA, ENT_VLREXTRA, ENT_SUBTOTAL, ENT_DESCACRESC, ENT_TOTALBAR, "
                    "ENT_TOTALLIGACAO, ENT_TOTALDIARIA, ENT_TOTALGERAL, ENT_DESCACRESCGERAL, ENT_TOTALPAGO, "
                    "ENT_QTDPAGANTES, ENT_FORMAPAGAMENTO, ENT_PENDENCIAS, ENT_CODFPAGTO) VALUES ('" +
                    stay + "', '" + room + "', '" + guest + "', '09/01/2027', '14:00', '" + day() + "', '" + hour() +
                    "', " + QString::number(pick(4)) + ", " + QString::number(pick(2)) +
                    ", 100, 100, 0, 0, 300, 0, 0, 0, 300, 300, 0, 0, 1, 0, 300, '000001')");
                run("UPDATE APARTAMENTO SET APA_SITUACAO = 'OCUPADO', APA_CODENTRADA = :c WHERE "
                        "APA_CODAPARTAMENTO = :r",
                     {{"c", stay}, {"r", room}});
                break;
            }
            case 1:  // a check-out
                run("UPDATE ENTRAHOSPEDE SET ENT_DATASAIDA = '10/01/2027', ENT_HORASAIDA = '13:00' WHERE "
                        "ENT_HORASAIDA IS NULL AND ENT_CODAPARTAMENTO = :r",
                     {{"r", room}});
                run("UPDATE APARTAMENTO SET APA_SITUACAO = 'LIVRE', APA_CODENTRADA = '' WHERE APA_CODAPARTAMENTO = :r",
                     {{"r", room}});
                break;
            case 2:
            case 3: {  // a reservation, ending soon or later
                const QString from = day();
                run(
                     "INSERT INTO RESERVAS (RES_CODRESERVA, RES_CODAPARTAMENTO, RES_CODHOSPEDE, RES_DATAENTRADA, "
                     "RES_DATASAIDA, RES_HORAENTRADA, RES_HORAPREVISAO, RES_QTDADULTOS, RES_CODFPAGTO, Ativa, Usada) "
                     "VALUES (:c, :r, :g, :f, :t, :h, :e, :n, '000001', True, False)",
                     {{"c", code(++reservations)}, {"r", room}, {"g", guest}, {"f", from},
                      {"t", pick(2) == 0 ? from : QString("2") + QString::number(pick(8)) + "/01/2027"},
                      {"h", hour() + ":00"}, {"e", hour() + ":00"}, {"n", 1 + pick(3)}});
                break;
            }
            case 4: {  // a reservation moved, used or dropped
                const QString which = code(1 + pick(reservations));
                switch (pick(4)) {
                case 0:
                    run("UPDATE RESERVAS SET RES_DATAENTRADA = :f WHERE RES_CODRESERVA = :c",
                         {{"f", day()}, {"c", which}});
                    break;
                case 1:
                    run("UPDATE RESERVAS SET Usada = True WHERE RES_CODRESERVA = :c", {{"c", which}});
                    break;
                case 2:
                    run("UPDATE RESERVAS SET RES_CODAPARTAMENTO = :r WHERE RES_CODRESERVA = :c",
                         {{"r", room}, {"c", which}});
                    break;
                default:
                    run("DELETE FROM RESERVAS WHERE RES_CODRESERVA = :c", {{"c", which}});
                }
                break;
            }
            case 5:  // the cleaning indicator
                run("UPDATE APARTAMENTO SET APA_MANUTENCAO = :m WHERE APA_CODAPARTAMENTO = :r",
                     {{"m", pick(3)}, {"r", room}});
                break;
            default:  // the stay's guests
                run("UPDATE ENTRAHOSPEDE SET ENT_QTDADULTOS = :n WHERE ENT_HORASAIDA IS NULL AND "
                        "ENT_CODAPARTAMENTO = :r",
                     {{"n", pick(4)}, {"r", room}});
            }
        }
        if (HasFatalFailure()) return;
        Reload();
        whole.LimpaInfoQuartos();
        // Every field, but a hint or picture of an icon only while the icon
        // shows: a rebuilt row keeps those of its last rebuild otherwise.
        auto rowsOf = [&](vrd::TVRDTable& m) {
            static const std::map<QString, QString> shownBy = {
                {"ImageDateHint", "ImageDateVisible"},   {"ImageTimeHint", "ImageTimeVisible"},
                {"ImageBlockHint", "ImageBlockVisible"}, {"ImageBlockPicture", "ImageBlockVisible"},
                {"ImageHospHint", "ImageHospVisible"},   {"ImageHosps.Hint", "ImageHospsVisible"},
                {"ImageResHint", "ImageResVisible"}};
            QStringList rows;
            for (m.First(); !m.Eof(); m.Next()) {
                QStringList values;
                for (int i = 0; i < m.FieldCount(); ++i) {
                    const QString name = FromEngine(m.Fields(i).FieldName());
                    const auto icon = shownBy.find(name);
                    if (icon == shownBy.end() || m.FieldByName(ToEngine(icon->second)).AsBoolean())
                        values << name + "=" + FromEngine(m.Fields(i).AsString());
                }
                rows << values.join('|');
            }
            return rows;
        };
        const QStringList reloaded = rowsOf(M()), rebuilt = rowsOf(whole.MQryTBRecep());
        ASSERT_EQ(reloaded.size(), rebuilt.size()) << "round " << round;
        for (qsizetype i = 0; i < reloaded.size(); ++i)
            ASSERT_EQ(reloaded[i].toStdString(), rebuilt[i].toStdString()) << "round " << round;
        expected = reloaded;
    }
    // The rounds met what they are meant to meet.
    EXPECT_EQ(expected.size(), 6);
    EXPECT_GT(One(a, "SELECT COUNT(*) FROM ENTRAHOSPEDE").toInt(), 3);
    EXPECT_GT(One(a, "SELECT COUNT(*) FROM MEMORY RESERVADO").toInt(), 3);
}

TEST_F(RoomBoardTest, FailureWhileTheBoardQueryOpensLeavesTheBoardAndWindowEnabled) {
    Reload();
    Board().SetWindow(&window);
    window.panels = {"Panel000001", "Panel000002"};
    Board().BeforeQueryOpen = [] { throw std::runtime_error("the board query failed"); };
    a.dialogs.ExpectMessage("the board query failed");
    Reload();
    a.dialogs.Verify();
    EXPECT_TRUE(Board().DsTBRecep().Enabled());
    EXPECT_TRUE(window.enabled);
    // The next reload works again.
    Board().BeforeQueryOpen = nullptr;
    CheckInAna(a);
    Reload();
    EXPECT_EQ(Changes(), "000002");
}

TEST_F(RoomBoardTest, LimpaInfoQuartosRebuildsEveryRoom) {
    Reload();
    a.services.Formats().LimpaInfoQuartos();
    EXPECT_EQ(Changes(), "000001,000002");
    EXPECT_EQ(Board().RebuildCount(), 4);
}

TEST_F(RoomBoardTest, ModelHasThePartsFieldsLabelsAndVisibility) {
    Reload();
    ASSERT_EQ(M().FieldCount(), 26);
    EXPECT_EQ(M().Fields(22).FieldName(), "ImageHosps.Hint");
    EXPECT_EQ(M().FieldByName("ImageHint").Size(), 650);
    EXPECT_EQ(M().FieldByName("APA_SITUACAO").Size(), 10);
    QStringList visible;
    for (int i = 0; i < M().FieldCount(); ++i)
        if (M().Fields(i).Visible()) visible << FromEngine(M().Fields(i).DisplayLabel());
    EXPECT_EQ(visible, QStringList({"Apartamento", "Categoria", "Situação"}));
}

}  // namespace
}  // namespace quarvel::test
