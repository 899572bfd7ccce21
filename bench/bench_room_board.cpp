// The reception board's reload over a hotel of two years: 200 rooms in 10
// categories, 240 closed stays per room (48,000), 150 rooms occupied by an
// open stay, 600 running reservations, under the clock 12/01/2027 15:45.
// The rows go in by multi-row inserts; the figures are the first reload
// (every room rebuilt) and a reload after one check-in (one room rebuilt).

#include <benchmark/benchmark.h>

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/admin/data_module.h"
#include "app/model/hotel_model.h"
#include "app/model/room_board.h"
#include "app/services/services.h"
#include "engine/sql/engine_start.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "platform/rtl/date_time.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using quarvel::TDM;

constexpr int kRooms = 200;
constexpr int kCategories = 10;
constexpr int kClosedPerRoom = 240;
constexpr int kOccupied = 150;
constexpr int kReservationsPerRoom = 3;
constexpr int kGuests = 2000;
// Rows per INSERT statement.
constexpr int kChunk = 400;

QString Code(int n) { return TDM::RetZero(QString::number(n), 6); }
// A day counted from 12/01/2025, as yyyy-mm-dd.
QString Day(int offset) { return QDate(2025, 1, 12).addDays(offset).toString(QStringLiteral("yyyy-MM-dd")); }

// One desk over a fresh home and hotel file, with the hotel model.
struct Hotel {
    vrd::test::TempDir dir;
    vrd::test::ScopedEnv config{"XDG_CONFIG_HOME", dir.File("config")};
    vrd::test::ScopedEnv data{"XDG_DATA_HOME", dir.File("data")};
    vrd::test::ScopedEnv temp{"TMPDIR", dir.Path().string()};
    vrd::rtl::ScopedClock clock{vrd::rtl::EncodeDateTime(2027, 1, 12, 15, 45, 0, 0)};
    vrd::ScopedEngine engine;
    quarvel::MemorySettings settings;
    quarvel::ConsoleDialogs dialogs{[](const QString&) {}};
    quarvel::Screen screen;
    quarvel::Services services{settings, dialogs, screen};
    TDM dm{services, "Default"};
    quarvel::model::HotelModel* model = nullptr;  // owned by the data module
    bool ready = false;

    Hotel() {
        dm.DataModuleCreate();
        if (!dm.IBD().Connected()) return;
        model = new quarvel::model::HotelModel(dm, services);
        vrd::data::TComponent::Announce(model);
        ready = Fill();
    }
    quarvel::model::RoomBoard& Board() { return model->Board(); }
    bool Run(const QString& sql) { return dm.RunSQL(dm.Qry3(), sql, true); }
    // head + the rows, kChunk at a time.
    bool Insert(const QString& head, const QStringList& rows) {
        for (qsizetype i = 0; i < rows.size(); i += kChunk)
            if (!Run(head + QStringLiteral(" VALUES ") + rows.mid(i, kChunk).join(QStringLiteral(", ")))) return false;
        return true;
    }
    static QString StayHead() {
        return QStringLiteral(
            "INSERT INTO ENTRAHOSPEDE (ENT_CODENTRADA, ENT_CODAPARTAMENTO, ENT_CODHOSPEDE, ENT_DATAENTRADA, "
            "ENT_HORAENTRADA, ENT_PREVISAO, ENT_HORAPREVISAO, ENT_DATASAIDA, ENT_HORASAIDA, ENT_QTDADULTOS, "
            "ENT_QTDCRIANCAS, ENT_VALORDIARIA, ENT_VLRNORMAL, ENT_QTDEXTRA, ENT_VLREXTRA, ENT_SUBTOTAL, ENT_DESCACRESC, "
            "ENT_TOTALBAR, ENT_TOTALLIGACAO, ENT_TOTALDIARIA, ENT_TOTALGERAL, ENT_DESCACRESCGERAL, ENT_TOTALPAGO, "
            "ENT_QTDPAGANTES, ENT_FORMAPAGAMENTO, ENT_PENDENCIAS, ENT_CODFPAGTO)");
    }
    // A stay's values; no exit day: open.
    static QString Stay(const QString& code, int room, int guest, const QString& entry, const QString& expected,
                        const QString& exit) {
        const QString out = exit.isEmpty() ? QStringLiteral("NULL, NULL") : "'" + exit + "', '11:00'";
        return "('" + code + "', '" + Code(room) + "', '" + Code(guest) + "', '" + entry + "', '14:00', '" + expected +
               "', '12:00', " + out + ", 2, 0, 100, 100, 0, 0, 300, 0, 0, 0, 300, 300, 0, 0, 2, 0, 0, '000001')";
    }
    bool Fill() {
        dm.IBD().StartTransaction();
        QStringList rows;
        for (int c = 1; c <= kCategories; ++c) rows << "('" + Code(c) + "', 'Categoria " + QString::number(c) + "')";
        if (!Insert(QStringLiteral("INSERT INTO CATEGORIA (CAT_CODCATEGORIA, CAT_CATEGORIA)"), rows)) return false;
        rows.clear();
        for (int g = 1; g <= kGuests; ++g) rows << "('" + Code(g) + "', 'Hóspede " + QString::number(g) + "', 0)";
        if (!Insert(QStringLiteral("INSERT INTO HOSPEDE (HOS_CODHOSPEDE, HOS_HOSPEDE, HOS_SALARIO)"), rows)) return false;
        if (!Run(QStringLiteral("INSERT INTO ACADFPGT (CODIGO, NOME) VALUES ('000001', 'Dinheiro')"))) return false;
        // Rooms 101..120, 201..220, ... 1001..1020; the first 150 occupied
        // by the open stays 048001..048150.
        rows.clear();
        for (int r = 1; r <= kRooms; ++r) {
            const QString name = QString::number(100 * ((r - 1) / 20 + 1) + (r - 1) % 20 + 1);
            const bool occupied = r <= kOccupied;
            rows << "('" + Code(r) + "', '" + Code((r - 1) % kCategories + 1) + "', '" + name + "', '" +
                        (occupied ? QStringLiteral("OCUPADO") : QStringLiteral("LIVRE")) + "', '" +
                        (occupied ? Code(kRooms * kClosedPerRoom + r) : QString()) + "', " + QString::number(r % 7 == 0) +
                        ")";
        }
        if (!Insert(QStringLiteral("INSERT INTO APARTAMENTO (APA_CODAPARTAMENTO, APA_CODCATEGORIA, APA_APARTAMENTO, "
                                   "APA_SITUACAO, APA_CODENTRADA, APA_MANUTENCAO)"),
                    rows))
            return false;
        // Two years of closed stays: three days each, back to back.
        rows.clear();
        int code = 0;
        for (int r = 1; r <= kRooms; ++r)
            for (int j = 0; j < kClosedPerRoom; ++j) {
                ++code;
                rows << Stay(Code(code), r, code % kGuests + 1, Day(3 * j), Day(3 * j + 3), Day(3 * j + 3));
            }
        // The open stays: from 10/01, expected on the 12th (some past, some
        // later today) or the 14th.
        for (int r = 1; r <= kOccupied; ++r)
            rows << Stay(Code(kRooms * kClosedPerRoom + r), r, r, Day(728), Day(r % 3 == 0 ? 732 : 730), QString());
        if (!Insert(StayHead(), rows)) return false;
        // Three running reservations per room: the free rooms' first covers
        // now, the others start after the 14th.
        rows.clear();
        code = 0;
        for (int r = 1; r <= kRooms; ++r)
            for (int j = 0; j < kReservationsPerRoom; ++j) {
                ++code;
                const int entry = r > kOccupied && j == 0 ? 729 : 733 + 4 * j + r % 3;
                rows << "('" + Code(code) + "', '" + Code(r) + "', '" + Code(kGuests - code % 1000) + "', '" + Day(entry) +
                            "', '" + Day(entry + 2) + "', '14:00:00', '12:00:00', '000001', True, False)";
            }
        if (!Insert(QStringLiteral("INSERT INTO RESERVAS (RES_CODRESERVA, RES_CODAPARTAMENTO, RES_CODHOSPEDE, "
                                   "RES_DATAENTRADA, RES_DATASAIDA, RES_HORAENTRADA, RES_HORAPREVISAO, RES_CODFPAGTO, "
                                   "Ativa, Usada)"),
                    rows))
            return false;
        dm.IBD().Commit(true);
        return true;
    }
    // The last free room checked in (stay 900000), or out again.
    bool CheckIn() {
        return Run(StayHead() + " VALUES " +
                   Stay(QStringLiteral("900000"), kRooms, 1, Day(730), Day(732), QString())) &&
               Run("UPDATE APARTAMENTO SET APA_SITUACAO = 'OCUPADO', APA_CODENTRADA = '900000' WHERE "
                   "APA_CODAPARTAMENTO = '" +
                   Code(kRooms) + "'");
    }
    bool CheckOut() {
        return Run(QStringLiteral("DELETE FROM ENTRAHOSPEDE WHERE ENT_CODENTRADA = '900000'")) &&
               Run("UPDATE APARTAMENTO SET APA_SITUACAO = 'LIVRE', APA_CODENTRADA = '' WHERE APA_CODAPARTAMENTO = '" +
                   Code(kRooms) + "'");
    }
};

// Made once, and closed at exit before the engine's own statics go.
Hotel& TheHotel() {
    static Hotel hotel;
    return hotel;
}

void BM_FirstReload(benchmark::State& state) {
    Hotel& h = TheHotel();
    if (!h.ready) {
        state.SkipWithError("the hotel was not filled");
        return;
    }
    for (auto _ : state) {
        // The previous load emptied: every room is rebuilt.
        h.Board().LimpaInfoQuartos();
        if (h.Board().LastChangeList().size() != kRooms) {
            state.SkipWithError("not every room was rebuilt");
            break;
        }
    }
}
BENCHMARK(BM_FirstReload)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);

void BM_ReloadAfterOneCheckIn(benchmark::State& state) {
    Hotel& h = TheHotel();
    if (!h.ready) {
        state.SkipWithError("the hotel was not filled");
        return;
    }
    h.dm.FechaAbre(h.Board().QryTBRecep());
    for (auto _ : state) {
        state.PauseTiming();
        const bool in = h.CheckIn();
        state.ResumeTiming();
        h.dm.FechaAbre(h.Board().QryTBRecep());
        state.PauseTiming();
        const bool one = h.Board().LastChangeList() == QStringList{Code(kRooms)};
        const bool out = h.CheckOut();
        h.dm.FechaAbre(h.Board().QryTBRecep());
        state.ResumeTiming();
        if (!in || !out || !one) {
            state.SkipWithError("the check-in did not rebuild exactly its room");
            break;
        }
    }
}
BENCHMARK(BM_ReloadAfterOneCheckIn)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);

}  // namespace
