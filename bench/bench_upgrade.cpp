// The first start of the program on an older hotel file of many stays: the
// upgrade steps that move its rows into the current schema. The file is the
// older fixture (tests/fixtures/older_database.sql) with N more stays in
// room 101: every tenth with a discount, every fifth with a bank slip, every
// second with a consumption line, every hundredth without a forecast.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>
#include <QStringList>

#include "app/admin/data_module.h"
#include "app/services/services.h"
#include "engine/sql/engine_start.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "tests/support/build_paths.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using quarvel::SqlParam;
using quarvel::TDM;

// One program's services, its notices dropped.
struct Program {
    // Members are built in this order and destroyed in reverse: services takes settings, dialogs
    // and screen, and dm takes services, so each must stand after what it is built from.
    quarvel::MemorySettings settings;
    quarvel::ConsoleDialogs dialogs{[](const QString&) {}};
    quarvel::Screen screen;
    quarvel::Services services{settings, dialogs, screen};
    TDM dm{services, "Default"};
};

// Joins lines until one ends with a semicolon, so a statement must close at the end of a line to
// be split off; text after the last such line is dropped. A file that can't be opened gives an
// empty list, not an error.
std::vector<QString> FixtureStatements() {
    QFile file(QString::fromUtf8(VRD_SOURCE_DIR) + QStringLiteral("/tests/fixtures/older_database.sql"));
    std::vector<QString> statements;
    if (!file.open(QIODevice::ReadOnly)) return statements;
    QString current;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QStringLiteral("--")) || line.trimmed().isEmpty()) continue;
        // The space stands for the line break lost in the split; without it the last word of a
        // line would run into the next.
        current += line + QLatin1Char(' ');
        if (line.trimmed().endsWith(QLatin1Char(';'))) {
            statements.push_back(current.trimmed());
            current.clear();
        }
    }
    return statements;
}

// Builds the file with a Program of its own, which is gone on return, so the measured start opens
// the file anew. The first statement that fails ends the work with false.
bool MakeOlderFile(int stays) {
    Program p;
    p.dm.DataModuleCreate();
    TDM& dm = p.dm;
    for (const QString& sql : FixtureStatements())
        if (!dm.RunSQL(dm.Qry3(), sql, true)) return false;
    dm.IBD().StartTransaction();
    for (int i = 0; i < stays; ++i) {
        // Numbers start at 3 for i = 0. The same code is bound in the slip and consumption inserts
        // below, which ties those rows to their stay.
        const QString code = TDM::RetZero(QString::number(i + 3), 6);
        const bool forecast = i % 100 != 0;
        // An empty QVariant stands for the missing forecast. Since 100 is a multiple of 10, 5 and
        // 2, a stay without a forecast, such as i = 0 or 100, also has the discount, the slip and
        // the consumption line.
        const std::vector<SqlParam> stay = {
            {QStringLiteral("c"), code},
            {QStringLiteral("previsao"), forecast ? QVariant(QStringLiteral("2020-01-08")) : QVariant()},
            {QStringLiteral("desconto"), i % 10 == 0 ? -5.0 : 0.0}};
        if (!dm.RunSQL(dm.Qry3(),
                       QStringLiteral(
                           "INSERT INTO ENTRAHOSPEDE (ENT_CODENTRADA, ENT_CODAPARTAMENTO, ENT_CODHOSPEDE, "
                           "ENT_DATAENTRADA, ENT_HORAENTRADA, ENT_PREVISAO, ENT_HORAPREVISAO, ENT_DATASAIDA, "
                           "ENT_HORASAIDA, ENT_VALORDIARIA, ENT_VLRNORMAL, ENT_QTDEXTRA, ENT_VLREXTRA, ENT_SUBTOTAL, "
                           "ENT_DESCACRESC, ENT_TOTALBAR, ENT_TOTALLIGACAO, ENT_TOTALDIARIA, ENT_TOTALGERAL, "
                           "ENT_DESCACRESCGERAL, ENT_TOTALPAGO, ENT_QTDPAGANTES, ENT_FORMAPAGAMENTO, ENT_PENDENCIAS, "
                           "ENT_CODFPAGTO) VALUES (:c, '000101', '000001', '2020-01-05', '14:00', :previsao, '12:00', "
                           "'2020-01-07', '11:00', 100, 100, 0, 0, 100, 0, 0, 0, 200, 200, :desconto, 0, 1, 0, 0, "
                           "'000001')"),
                       true, stay))
            return false;
        if (i % 5 == 0 &&
            !dm.RunSQL(dm.Qry3(),
                       QStringLiteral("INSERT INTO COBRANCAS (NomeSacado, CNPJCPFSacado, EnderecoSacado, BairroSacado, "
                                      "CidadeSacado, EstadoSacado, CEPSacado, DataVencimento, ValorBoleto, NossoNumero, "
                                      "ValorPago, NumRegCobr, Periodo, BOL_CODENTRADA) VALUES ('Ana', '0', 'Rua', "
                                      "'Centro', 'Recife', 'PE', '0', '2020-01-10', 80, :c, 0, 1, '01/2020', :c)"),
                       true, {{QStringLiteral("c"), code}}))
            return false;
        // i is even here, so BAR_CONTROLE takes 2, 4, 6 and so on, without a repeat.
        if (i % 2 == 0 &&
            !dm.RunSQL(dm.Qry3(),
                       QStringLiteral("INSERT INTO BAR (BAR_CONTROLE, BAR_CODENTRADA, BAR_CODPRODUTO, BAR_DATA, "
                                      "BAR_QUANTIDADE, BAR_VALORUNITARIO) VALUES (:n, :c, '000001', '2020-01-06', 1, 3)"),
                       true, {{QStringLiteral("n"), i + 2}, {QStringLiteral("c"), code}}))
            return false;
    }
    dm.IBD().Commit(true);
    return true;
}

void BM_UpgradeOfAnOlderFile(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // The folder comes first because the variables after it point into it, and they are set
        // before the engine and either Program start. Leaving the scope undoes this in reverse,
        // the folder last.
        vrd::test::TempDir dir;
        vrd::test::ScopedEnv config("XDG_CONFIG_HOME", dir.File("config"));
        vrd::test::ScopedEnv data("XDG_DATA_HOME", dir.File("data"));
        vrd::test::ScopedEnv temp("TMPDIR", dir.Path().string());
        vrd::ScopedEngine engine;
        if (!MakeOlderFile(static_cast<int>(state.range(0)))) {
            state.SkipWithError("the older file was not made");
            break;
        }
        state.ResumeTiming();
        Program p;
        p.dm.DataModuleCreate();
        // A start that logs fewer than 10 upgrade entries is reported as an error, so that a start
        // with little to upgrade can't pass for a fast one.
        if (p.dm.UpgradeLog().size() < 10) state.SkipWithError("the file was not upgraded");
    }
}
BENCHMARK(BM_UpgradeOfAnOlderFile)->Arg(50000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
