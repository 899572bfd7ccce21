// The upgrade of a file made by an older version: the version test, the
// steps built so far over the older fixture, and a second start that finds
// nothing due.

#include <QFile>
#include <QStringList>
#include <map>
#include <tuple>

#include "app/admin/schema.h"
#include "app/admin/upgrade.h"
#include "app/services/paths.h"
#include "engine/sql/dataset/table.h"
#include "platform/rtl/collation.h"
#include "tests/app/admin/desk_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"

namespace quarvel::test {
namespace {

// The statements of the older-database script, comments left out.
std::vector<QString> OlderDatabaseScript() {
    // Comments have to stand on lines of their own, and a statement ends where a line ends with a
    // semicolon. Two statements on one line would come out as one entry, and text after the
    // semicolon would join the statement to the next.
    QFile file(QString::fromUtf8(VRD_SOURCE_DIR) + "/tests/fixtures/older_database.sql");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<QString> statements;
    QString current;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.trimmed().startsWith("--") || line.trimmed().isEmpty()) continue;
        current += line + ' ';
        if (line.trimmed().endsWith(';')) {
            statements.push_back(current.trimmed());
            current.clear();
        }
    }
    // Text left here means that the last statement of the script has no closing semicolon and was
    // not collected.
    EXPECT_TRUE(current.trimmed().isEmpty());
    return statements;
}

// The file under test is Quarvel.VRD in the data folder of env. MakeOlderFile writes it, Start
// runs the upgrade on it, and UpgradeLog names the steps that ran, in order, with " failed" added
// to a refused one. An empty log is the proof that nothing was due.
class UpgradeTest : public ::testing::Test {
protected:
    vrd::test::AppEnvironment env;

    // A start of the program on the file of the data folder, in an
    // interface language when one is given.
    static std::unique_ptr<Desk> Start(const QString& lang = {}) {
        // The language goes in before DataModuleCreate, since that call makes the units of measure
        // according to it. Without one the setting is not written at all.
        auto desk = std::make_unique<Desk>();
        if (!lang.isEmpty()) desk->settings.WriteString("Config", "Lang", lang);
        desk->dm->DataModuleCreate();
        EXPECT_TRUE(desk->dm->IBD().Connected());
        return desk;
    }
    // Per table, per column: type, size and null constraint.
    using Schema = std::map<std::string, std::map<std::string, std::tuple<int, int, bool>>>;
    // Names are folded to upper case and kept in maps, so two schemas compare equal whatever the
    // case of their names or the order of their columns and tables.
    static Schema SchemaOfFile(Desk& d) {
        std::vector<std::string> names;
        d.dm->IBD().GetTableNames(names);
        Schema schema;
        for (const std::string& name : names) {
            vrd::TVRDTable t(nullptr);
            t.SetDatabaseName(kDatabaseName);
            t.SetTableName(name);
            t.FieldDefs().Update();
            auto& columns = schema[vrd::rtl::AnsiUpperCase(name)];
            for (int i = 0; i < t.FieldDefs().Count(); ++i) {
                const vrd::data::TFieldDef& def = t.FieldDefs()[i];
                columns[vrd::rtl::AnsiUpperCase(def.Name)] = {static_cast<int>(def.DataType), def.Size, def.Required};
            }
        }
        return schema;
    }
    // A new file turned into an older one, with extra statements after;
    // newFile, when given, receives the new file's schema.
    static void MakeOlderFile(const std::vector<QString>& after = {}, Schema* newFile = nullptr) {
        // The desk is local to this function and ends with it, so it no longer works on the file
        // when the following start opens it.
        auto desk = Start();
        EXPECT_EQ(desk->dm->UpgradeLog(), std::vector<std::string>{"create UNIDMED"});
        // The schema is read before the script runs, because the script turns this very file into
        // the older one.
        if (newFile != nullptr) *newFile = SchemaOfFile(*desk);
        std::vector<QString> statements = OlderDatabaseScript();
        statements.insert(statements.end(), after.begin(), after.end());
        for (const QString& sql : statements) EXPECT_TRUE(desk->dm->RunSQL(desk->dm->Qry2(), sql, true)) << sql.toStdString();
    }
    // A row comes back as its columns joined with a bar, a null one leaving nothing between two
    // bars, as in 000001||20.
    static QStringList Rows(Desk& d, const QString& sql) { return RowsOf(*d.dm, d.dm->Qry2(), sql); }
    static bool HasTable(Desk& d, const char* name) {
        std::vector<std::string> names;
        d.dm->IBD().GetTableNames(names);
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    // The result is -1 for a column that is not there, so the tests use it to prove absence as
    // well as size.
    static int SizeOf(const char* table, const char* column) {
        vrd::TVRDTable t(nullptr);
        t.SetDatabaseName(kDatabaseName);
        t.SetTableName(table);
        t.FieldDefs().Update();
        const int i = t.FieldDefs().IndexOf(column);
        return i < 0 ? -1 : t.FieldDefs()[i].Size;
    }
};

using Log = std::vector<std::string>;

// The desk of the first start lives in an inner block, so it is gone before the second one starts
// on the upgraded file.
TEST_F(UpgradeTest, TheOlderFixtureBecomesANewDatabaseAndKeepsItsRows) {
    Schema newFile;
    MakeOlderFile({}, &newFile);
    {
        // Language 28 is the Portuguese interface, which the nine units of UNIDMED expected below
        // depend on.
        auto desk = Start("28");
        // The whole log is compared, so a new step, a missing one or a changed order fails here,
        // and this list has to be kept in line with the steps.
        EXPECT_EQ(desk->dm->UpgradeLog(),
                  (Log{"forecast fix", "drop MULTFPGT", "drop BOLETOS", "drop CONTASCOBR", "create VERSAO",
                       "create ACADATIV", "create ACREDESC", "create PAGPEND", "create PACOTES", "create UNIDMED",
                       "add ENTRAHOSPEDE.ENT_CODRESERVA", "drop ENTRAHOSPEDE.ENT_CHAVEBOLETO",
                       "add ENTRAHOSPEDE.ENT_PAGPEND", "add ENTRAHOSPEDE.ENT_PAGADIANT", "add COBRANCAS.Banco",
                       "add COBRANCAS.AgenciaSacado", "add COBRANCAS.ContaCorrenteSacado", "add COBRANCAS.DataDoc",
                       "add RESERVAS.Ativa", "add RESERVAS.Usada", "package settings from CONF",
                       "stock of consumption lines", "widen ACADFORN.BAIRRO", "activity types",
                       "widen HOSPEDE.HOS_PAIS", "widen ACUSERS.SENHA"}));
        // Every table and column as a new file has it, by name: type, size
        // and null constraint; the obsolete ones gone.
        const Schema upgraded = SchemaOfFile(*desk);
        // Equality is checked from the new file's side, and then the upgraded file is searched for
        // tables the new one lacks; the first loop alone would miss a leftover table. A leftover
        // column is already caught by the comparison of the column maps.
        for (const auto& [table, columns] : newFile) {
            SCOPED_TRACE(table);
            ASSERT_TRUE(upgraded.count(table));
            EXPECT_EQ(upgraded.at(table), columns);
        }
        for (const auto& [table, columns] : upgraded) EXPECT_TRUE(newFile.count(table)) << table;
        EXPECT_EQ(SizeOf("ACUSERS", "SENHA"), 255);

        struct Outcome {
            const char* what;
            const char* sql;
            QStringList rows;
        };
        // The package's rates agree with the daily ones of 100 and 130: over 24 hours they give
        // 4,17 and 5,42, over 1440 minutes 0,07 and 0,09. In MVTOPROD nothing came in and 3 went
        // out, which makes the balance -3. An empty first text continues the outcome above it.
        const Outcome outcomes[] = {
            {"the category's rates become its standard package, with the configuration's settings",
             "SELECT PCT_CODPACOTE, PCT_CODCATEGORIA, PCT_NOME, PCT_ATEPESSOAS, PCT_VALORDIARIA1, PCT_VALORDIARIA2, "
             "PCT_PORHORA1, PCT_PORHORA2, PCT_PORMINUTO1, PCT_PORMINUTO2, PCT_HORADIARIA, PCT_VALOREXTRA, "
             "PCT_COBRVLREXTRA FROM PACOTES",
             {"1|000001|Preço padrão|2|100|130|4,17|5,42|0,07|0,09|12:00:00|15|1"}},
            {"the stays and reservations of its room get the package",
             "SELECT ENT_CODENTRADA, ENT_CODPACOTE FROM ENTRAHOSPEDE ORDER BY ENT_CODENTRADA",
             {"000001|1", "000002|1"}},
            {"", "SELECT RES_CODRESERVA, RES_CODPACOTE FROM RESERVAS", {"000001|1"}},
            {"a discount and an addition become rows dated at the entry",
             "SELECT CODENTRADA, CODRESERVA, VALOR, TIPO, DATAHORA FROM ACREDESC ORDER BY VALOR",
             {"|000001|15|True|01/02/2020 14:00:00", "000001||20|False|05/01/2020 14:00:00"}},
            {"a paid and an open bank slip become pending payments",
             "SELECT CODENTRADA, CODRESERVA, CODCOBR, PAGO, VALOR FROM PAGPEND ORDER BY VALOR",
             {"000001||1|True|80", "|000001|2|False|120"}},
            {"a stay without a forecast takes its exit",
             "SELECT ENT_CODENTRADA, ENT_PREVISAO, ENT_HORAPREVISAO FROM ENTRAHOSPEDE ORDER BY ENT_CODENTRADA",
             {"000001|08/01/2020|12:00:00", "000002|07/01/2020|11:00:00"}},
            {"a consumption line becomes an automatic exit of its product",
             "SELECT PRODUTO, CONTROLE, DATA, TIPO, ORIGEM, QUANTIDADE, BAR_CONTROLE FROM ESTQPROD",
             {"7890000000017|1|06/01/2020|Saida|Automática|3|1"}},
            {"", "SELECT SALDO_ATU FROM ACADPROD", {"7"}},
            {"", "SELECT PRODUTO, DATA, ENTRADA, SAIDA, SALDO FROM MVTOPROD", {"7890000000017|06/01/2020|0|3|-3"}},
            {"an activity text becomes a registered activity in both copies",
             "SELECT CODIGO, DESCRICAO FROM ACADATIV", {"000001|Hotelaria"}},
            {"", "SELECT HOS_TIPOATIV, HOS_PAIS FROM HOSPEDE", {"000001|Brasil"}},
            {"", "SELECT TIPO_ATIV, PAIS FROM ACADCLIE", {"000001|Brasil"}},
            {"the units of a Portuguese interface", "SELECT COUNT(*) FROM UNIDMED", {"9"}},
            {"the version row", "SELECT NumVers, Programa FROM VERSAO", {"0|Perdanova"}},
            {"the users keep their passwords", "SELECT LOGIN, SENHA FROM ACUSERS ORDER BY IDUSER",
             {"gerente|senha-antiga-de-trinta-letras", "recepcao|outra"}},
        };
        for (const Outcome& o : outcomes)
            EXPECT_EQ(Rows(*desk, o.sql).join('\n').toStdString(), o.rows.join('\n').toStdString())
                << o.what << "\n" << o.sql;
        for (const char* gone : {"MULTFPGT", "BOLETOS", "CONTASCOBR"}) EXPECT_FALSE(HasTable(*desk, gone)) << gone;
    }
    // The version row still differs from the program's: both halves are
    // tested again, find nothing due and write nothing but the version
    // row's name, the presence clean-up and the in-memory tables.
    auto again = Start("28");
    EXPECT_EQ(again->dm->UpgradeLog(), Log{});
    // The list holds what the data module sent to the database. A statement has to be a Select or
    // one of the five listed writes, so a step that repeats work without entering it in the log is
    // caught as well.
    for (const std::string& sql : again->dm->statements) {
        const QString text = QString::fromStdString(sql).trimmed();
        const bool read = text.startsWith("Select", Qt::CaseInsensitive);
        const bool allowed = text == "Update VERSAO Set Programa = 'Perdanova' Where Programa = ''" ||
                             text.startsWith("Delete From REDEUSERS Where") ||
                             text.startsWith("DROP TABLE IF EXISTS OCUPADO;") ||
                             text.startsWith("DROP TABLE IF EXISTS RESERVADO;") ||
                             text.startsWith("DROP TABLE IF EXISTS MAPCHART;");
        EXPECT_TRUE(read || allowed) << sql;
    }
    EXPECT_EQ(Rows(*again, "SELECT NumVers, Programa FROM VERSAO"), QStringList{"0|Perdanova"});
    // The second start must not move the discount and the addition again, which would make four
    // rows of two.
    EXPECT_EQ(Rows(*again, "SELECT COUNT(*) FROM ACREDESC"), QStringList{"2"});
}

TEST_F(UpgradeTest, MissingBillingTablesComeFromTheGenerator) {
    MakeOlderFile({"DROP TABLE COBRANCAS;", "DROP TABLE CONTACOBR;"});
    auto desk = Start();
    const Log& log = desk->dm->UpgradeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "create COBRANCAS"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "create CONTACOBR"), log.end());
    vrd::TVRDTable t(nullptr);
    t.SetDatabaseName(kDatabaseName);
    t.SetTableName("COBRANCAS");
    t.FieldDefs().Update();
    const int fine = t.FieldDefs().IndexOf("PercMulta");
    // IndexOf gives -1 for a missing column, and both neighbours are read below; the check keeps
    // fine - 1 from going under zero.
    ASSERT_GT(fine, 0);
    EXPECT_EQ(t.FieldDefs()[fine - 1].Name, "DataProt");
    EXPECT_EQ(t.FieldDefs()[fine + 1].Name, "Observacoes");
    EXPECT_TRUE(HasTable(*desk, "CONTACOBR"));
}

// BOLETOS and the size of SENHA are the markers: a run of the steps drops the first and widens the
// second from 30 to 255. A version equal to the program's, or a VERSAO without a row, leaves both
// as they were.
TEST_F(UpgradeTest, TheVersionRowDecidesWhetherStepsRun) {
    struct Case {
        const char* name;
        std::vector<QString> versao;  // statements after the older script
        bool upgraded;
    };
    const QString program = paths::GetVersion();
    const Case cases[] = {
        {"no VERSAO table", {}, true},
        {"version 0", {"CREATE TABLE VERSAO (NumVers VARCHAR(20), Programa VARCHAR(30));",
                       "INSERT INTO VERSAO (NumVers, Programa) VALUES ('0', '');"},
         true},
        {"this program's version", {"CREATE TABLE VERSAO (NumVers VARCHAR(20), Programa VARCHAR(30));",
                                    "INSERT INTO VERSAO (NumVers, Programa) VALUES ('" + program + "', '');"},
         false},
        {"a VERSAO without a row", {"CREATE TABLE VERSAO (NumVers VARCHAR(20), Programa VARCHAR(30));"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a file of its own: with the previous one still there, MakeOlderFile
        // would not start from a new file and its expected log would not hold.
        QFile::remove(env.DataFolder() + "Quarvel.VRD");
        QFile::remove(env.DataFolder() + "Quarvel.Ini");
        MakeOlderFile(c.versao);
        auto desk = Start();
        EXPECT_EQ(HasTable(*desk, "BOLETOS"), !c.upgraded);
        EXPECT_EQ(SizeOf("ACUSERS", "SENHA"), c.upgraded ? 255 : 30);
        // An empty program name is filled whenever VERSAO is there.
        if (c.versao.size() > 1) {
            // Only the cases with an INSERT after the CREATE have a row to look at. In the one
            // with this program's version the name is filled although no upgrade step runs.
            EXPECT_EQ(Rows(*desk, "SELECT Programa FROM VERSAO"), QStringList{"Perdanova"});
        }
    }
}


// A step of two statements whose second is refused takes back its first:
// the next start runs it whole.
TEST_F(UpgradeTest, AStepWhoseLaterStatementIsRefusedIsDueAgain) {
    // HOSPEDE loses a column here that the upgrade has to put back, and gets a guest whose value
    // the step's second statement must fill in.
    MakeOlderFile({"ALTER TABLE HOSPEDE DROP (HOS_PESJUR);",
                   "INSERT INTO HOSPEDE (HOS_CODHOSPEDE, HOS_HOSPEDE, HOS_SALARIO) VALUES ('000009', 'Ana', 0);"});
    {
        auto desk = std::make_unique<Desk>();
        // Start cannot be used, because failOn has to be set between the making of the desk and
        // DataModuleCreate, where the steps run.
        desk->dm->failOn = "UPDATE HOSPEDE SET HOS_PESJUR";
        desk->dm->DataModuleCreate();
        const Log& log = desk->dm->UpgradeLog();
        EXPECT_NE(std::find(log.begin(), log.end(), "add HOSPEDE.HOS_PESJUR failed"), log.end());
        // The column was added by the statement before the refused one, so its absence shows that
        // the addition was taken back.
        EXPECT_EQ(SizeOf("HOSPEDE", "HOS_PESJUR"), -1);
    }
    auto desk = Start();
    const Log& log = desk->dm->UpgradeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "add HOSPEDE.HOS_PESJUR"), log.end());
    EXPECT_EQ(Rows(*desk, "SELECT HOS_CODHOSPEDE, HOS_PESJUR FROM HOSPEDE WHERE HOS_CODHOSPEDE = '000009'"),
              QStringList{"000009|False"});
}

// A move refused half way leaves neither its table nor its columns; the
// next start runs it whole, with no row lost or doubled.
TEST_F(UpgradeTest, AMoveThatIsRefusedLeavesNothingAndTheNextStartCompletesIt) {
    // The text in failOn picks a statement late in its step, so there is earlier work to take
    // back. A null table or an empty pair means that the case has no such thing to look for, and
    // the checks skip it.
    struct Case {
        const char* failOn;
        const char* step;
        const char* table;            // made by the step, gone after the refusal
        std::pair<const char*, const char*> column;  // added by the step, gone after the refusal
        const char* count;
        QStringList rows;
    };
    const Case cases[] = {
        {"INSERT INTO ACREDESC (CODENTRADA", "create ACREDESC", "ACREDESC", {}, "SELECT COUNT(*) FROM ACREDESC", {"2"}},
        {"INSERT INTO PAGPEND (CODENTRADA", "create PAGPEND", "PAGPEND", {}, "SELECT COUNT(*) FROM PAGPEND", {"2"}},
        {"UPDATE RESERVAS SET RES_CODPACOTE", "create PACOTES", "PACOTES", {"ENTRAHOSPEDE", "ENT_CODPACOTE"},
         "SELECT COUNT(*) FROM RESERVAS WHERE RES_CODPACOTE = 1", {"1"}},
        {"UPDATE ACADPROD SET SALDO_ATU = (", "stock of consumption lines", nullptr, {"ESTQPROD", "BAR_CONTROLE"},
         "SELECT SALDO_ATU FROM ACADPROD", {"7"}},
        {"UPDATE ACADCLIE SET TIPO_ATIV", "activity types", nullptr, {"HOSPEDE", "HOS_TIPOATIV"},
         "SELECT CODIGO FROM ACADATIV", {"000001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        QFile::remove(env.DataFolder() + "Quarvel.VRD");
        QFile::remove(env.DataFolder() + "Quarvel.Ini");
        MakeOlderFile();
        {
            auto desk = std::make_unique<Desk>();
            desk->dm->failOn = c.failOn;
            desk->dm->DataModuleCreate();
            const Log& log = desk->dm->UpgradeLog();
            EXPECT_NE(std::find(log.begin(), log.end(), std::string(c.step) + " failed"), log.end());
            if (c.table != nullptr) {
                EXPECT_FALSE(HasTable(*desk, c.table));
            }
            if (c.column.first != nullptr) {
                EXPECT_EQ(SizeOf(c.column.first, c.column.second), -1);
            }
            // The rates stay in the category until every package is made.
            if (std::string(c.step) == "create PACOTES") {
                // If the refused step had dropped the rates, the next start would have nothing to
                // make the packages from.
                EXPECT_NE(SizeOf("CATEGORIA", "CAT_VALORDIARIA1"), -1);
            }
        }
        {
            auto desk = Start();
            const Log& log = desk->dm->UpgradeLog();
            EXPECT_NE(std::find(log.begin(), log.end(), c.step), log.end());
            EXPECT_EQ(Rows(*desk, c.count), c.rows);
        }
        auto again = Start();
        // A third start with an empty log and the same rows shows that the completed step is not
        // due again and doubles nothing.
        EXPECT_EQ(again->dm->UpgradeLog(), Log{});
        EXPECT_EQ(Rows(*again, c.count), c.rows);
    }
}

// The units of measure of a new file: nine under a Portuguese interface,
// the plain unit alone under any other; a second start finds nothing due.
TEST_F(UpgradeTest, ANewFileGetsTheUnitsOfItsInterfaceLanguage) {
    const QStringList portuguese = {"1|Unidade|UN",      "2|Peça|PC",           "3|Kilograma|KG",
                                    "4|Caixa|CX",        "5|Litro|LT",          "6|Metro Linear|MT",
                                    "7|Metro Quadrado|M2", "8|Metro Cúbico|M3", "9|Par|PR"};
    const std::pair<QString, QStringList> cases[] = {
        {"28", portuguese}, {"18", {"1|Unidade|UN"}}, {"", {"1|Unidade|UN"}}};
    for (const auto& [lang, units] : cases) {
        SCOPED_TRACE(lang.toStdString());
        QFile::remove(env.DataFolder() + "Quarvel.VRD");
        QFile::remove(env.DataFolder() + "Quarvel.Ini");
        {
            auto desk = Start(lang);
            EXPECT_EQ(desk->dm->UpgradeLog(), Log{"create UNIDMED"});
            EXPECT_EQ(Rows(*desk, "SELECT CODIGO, DESCRICAO, SIGLA FROM UNIDMED ORDER BY CODIGO"), units);
        }
        auto again = Start(lang);
        EXPECT_EQ(again->dm->UpgradeLog(), Log{});
    }
}

// The guests without a client and the clients without a guest go to the
// hotel model's hook, which posts them so that their other copy is made.
TEST_F(UpgradeTest, GuestsAndClientsWithoutTheirOtherCopyGoToTheGapFillHook) {
    // The rows are inserted with plain SQL, so no post of the model makes their other copy and the
    // gap is there when the upgrade starts.
    MakeOlderFile({"INSERT INTO HOSPEDE (HOS_CODHOSPEDE, HOS_HOSPEDE, HOS_SALARIO) VALUES ('000002', 'Bia', 0);",
                   "INSERT INTO ACADCLIE (CODIGO, NOME) VALUES ('000003', 'Caio');"});
    QStringList guests, clients;
    // The hooks are shared beyond this test and capture its local lists by reference. The
    // destructor clears them when the test ends, also after a failure, and since reset is declared
    // after the lists it runs while they still exist.
    struct Reset {
        ~Reset() { GuestClientGapFill() = {}; }
    } reset;
    GuestClientGapFill().PostGuest = [&](TDM&, const QString& code) { guests << code; };
    GuestClientGapFill().PostClient = [&](TDM&, const QString& code) { clients << code; };
    auto desk = Start();
    // Each list holds only the added code, so guest 000001, who has both copies, is not handed
    // over.
    EXPECT_EQ(guests, QStringList{"000002"});
    EXPECT_EQ(clients, QStringList{"000003"});
}

// Dialogs that let the test act before a question is answered.
class ActingDialogs : public vrd::test::ScriptedDialogs {
public:
    std::function<void()> BeforeAnswer;
    // The callback runs after the question is put and before its answer goes back, which is the
    // moment when the other program lets the file go. The answer itself still comes from the
    // script of the base class.
    int ShowMessageDlg(const QString& text, int kind, int buttons, int seconds = 0) override {
        if (BeforeAnswer) BeforeAnswer();
        return ScriptedDialogs::ShowMessageDlg(text, kind, buttons, seconds);
    }
};

// While another program holds the file, the upgrade asks to close it
// there: No ends the program and leaves the file as it was; Yes, once it
// was closed, upgrades.
TEST_F(UpgradeTest, AFileHeldElsewhereIsUpgradedOnlyOnceItIsFree) {
    MakeOlderFile();
    const QString path = env.DataFolder() + "Quarvel.VRD";
    const std::string attach =
        "attach " + path.toStdString() + " multi " + TDM::DefaultDatabasePassword().toStdString();
    const QString question =
        "Este banco de dados foi criado por uma versão anterior do programa e precisa ser atualizado. Feche o "
        "programa 'Perdanova' em todos os outros computadores da rede e responda Sim para tentar novamente.";
    auto bytes = [&] {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    // No comes first because it leaves the older file untouched, and the Yes pass then has it to
    // upgrade.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        vrd::test::ChildProcess helper(ENGINE_HELPER_PATH);
        ASSERT_EQ(helper.Call(attach).substr(0, 2), "ok");
        // The bytes are taken once the helper holds the file, so anything its attaching writes is
        // not counted against the upgrade.
        const QByteArray before = bytes();
        ActingDialogs dialogs;
        MemorySettings settings;
        Screen screen;
        Services services{settings, dialogs, screen};
        {
            // The data module ends with the inner block, before the bytes are compared, so a write
            // at its closing would be noticed too.
            TestDM dm(services, "Default");
            // The helper lets go only while the question is open, so the attempt before it met a
            // held file and the one after it a free one.
            if (yes) dialogs.BeforeAnswer = [&] { EXPECT_EQ(helper.Call("detach"), "ok"); };
            dialogs.ExpectMessage(question, yes ? kAnswerYes : kAnswerNo);
            dm.DataModuleCreate();
            dialogs.Verify();
            EXPECT_EQ(services.End().Requested(), !yes);
            if (yes) {
                EXPECT_TRUE(dm.IBD().Connected());
                EXPECT_FALSE(dm.UpgradeLog().empty());
                EXPECT_FALSE(dm.IBD().TableExists("BOLETOS"));
            } else {
                EXPECT_FALSE(dm.IBD().Connected());
            }
        }
        if (!yes) {
            EXPECT_TRUE(bytes() == before);
        }
    }
}

}  // namespace
}  // namespace quarvel::test
