// The upgrade of a file made by an older version: the version test, the
// steps built so far over the older fixture, and a second start that finds
// nothing due.

#include <QFile>
#include <QStringList>

#include "app/admin/schema.h"
#include "app/admin/upgrade.h"
#include "app/services/paths.h"
#include "engine/sql/dataset/table.h"
#include "tests/app/admin/desk_fixture.h"

namespace quarvel::test {
namespace {

// The statements of the older-database script, comments left out.
std::vector<QString> OlderDatabaseScript() {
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
    EXPECT_TRUE(current.trimmed().isEmpty());
    return statements;
}

class UpgradeTest : public ::testing::Test {
protected:
    vrd::test::AppEnvironment env;

    // A start of the program on the file of the data folder.
    static std::unique_ptr<Desk> Start() {
        auto desk = std::make_unique<Desk>();
        desk->dm->DataModuleCreate();
        EXPECT_TRUE(desk->dm->IBD().Connected());
        return desk;
    }
    // A new file turned into an older one, with extra statements after.
    static void MakeOlderFile(const std::vector<QString>& after = {}) {
        auto desk = Start();
        EXPECT_TRUE(desk->dm->UpgradeLog().empty());
        std::vector<QString> statements = OlderDatabaseScript();
        statements.insert(statements.end(), after.begin(), after.end());
        for (const QString& sql : statements) EXPECT_TRUE(desk->dm->RunSQL(desk->dm->Qry2(), sql, true)) << sql.toStdString();
    }
    static QStringList Rows(Desk& d, const QString& sql) { return RowsOf(*d.dm, d.dm->Qry2(), sql); }
    static bool HasTable(Desk& d, const char* name) {
        std::vector<std::string> names;
        d.dm->IBD().GetTableNames(names);
        return std::find(names.begin(), names.end(), name) != names.end();
    }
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

TEST_F(UpgradeTest, TheOlderFixtureGetsItsTablesOnceAndKeepsItsRows) {
    MakeOlderFile();
    {
        auto desk = Start();
        EXPECT_EQ(desk->dm->UpgradeLog(),
                  (Log{"drop MULTFPGT", "drop BOLETOS", "drop CONTASCOBR", "create VERSAO", "create ACADATIV",
                       "add ENTRAHOSPEDE.ENT_CODRESERVA", "drop ENTRAHOSPEDE.ENT_CHAVEBOLETO",
                       "add ENTRAHOSPEDE.ENT_PAGPEND", "add ENTRAHOSPEDE.ENT_PAGADIANT", "add COBRANCAS.Banco",
                       "add COBRANCAS.AgenciaSacado", "add COBRANCAS.ContaCorrenteSacado", "add COBRANCAS.DataDoc",
                       "add RESERVAS.Ativa", "add RESERVAS.Usada", "widen ACUSERS.SENHA"}));
        // Every column of those tables as a new file has it.
        for (const char* table : {"ENTRAHOSPEDE", "COBRANCAS", "RESERVAS"}) {
            SCOPED_TRACE(table);
            const schema::Table& target = *schema::FindTable(table);
            for (const schema::Column& column : target.Columns) {
                // The package links come with the packages' own step.
                if (column.Name.ends_with("_CODPACOTE")) continue;
                EXPECT_NE(SizeOf(table, std::string(column.Name).c_str()), -1) << column.Name;
            }
        }
        EXPECT_EQ(SizeOf("ENTRAHOSPEDE", "ENT_CHAVEBOLETO"), -1);
        for (const char* gone : {"MULTFPGT", "BOLETOS", "CONTASCOBR"}) EXPECT_FALSE(HasTable(*desk, gone)) << gone;
        for (const char* made : {"VERSAO", "ACADATIV"}) EXPECT_TRUE(HasTable(*desk, made)) << made;
        EXPECT_EQ(Rows(*desk, "SELECT NumVers, Programa FROM VERSAO"), QStringList{"0|Perdanova"});
        EXPECT_EQ(SizeOf("ACUSERS", "SENHA"), 255);
        EXPECT_EQ(Rows(*desk, "SELECT LOGIN, SENHA FROM ACUSERS ORDER BY IDUSER"),
                  (QStringList{"gerente|senha-antiga-de-trinta-letras", "recepcao|outra"}));
    }
    // The version row still differs from the program's: both halves are
    // tested again and find nothing due.
    auto again = Start();
    EXPECT_EQ(again->dm->UpgradeLog(), Log{});
    EXPECT_EQ(Rows(*again, "SELECT NumVers, Programa FROM VERSAO"), QStringList{"0|Perdanova"});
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
    ASSERT_GT(fine, 0);
    EXPECT_EQ(t.FieldDefs()[fine - 1].Name, "DataProt");
    EXPECT_EQ(t.FieldDefs()[fine + 1].Name, "Observacoes");
    EXPECT_TRUE(HasTable(*desk, "CONTACOBR"));
}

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
        QFile::remove(env.DataFolder() + "Quarvel.VRD");
        QFile::remove(env.DataFolder() + "Quarvel.Ini");
        MakeOlderFile(c.versao);
        auto desk = Start();
        EXPECT_EQ(HasTable(*desk, "BOLETOS"), !c.upgraded);
        EXPECT_EQ(SizeOf("ACUSERS", "SENHA"), c.upgraded ? 255 : 30);
        // An empty program name is filled whenever VERSAO is there.
        if (c.versao.size() > 1) {
            EXPECT_EQ(Rows(*desk, "SELECT Programa FROM VERSAO"), QStringList{"Perdanova"});
        }
    }
}


// A step of two statements whose second is refused takes back its first:
// the next start runs it whole.
TEST_F(UpgradeTest, AStepWhoseLaterStatementIsRefusedIsDueAgain) {
    MakeOlderFile({"ALTER TABLE HOSPEDE DROP (HOS_PESJUR);",
                   "INSERT INTO HOSPEDE (HOS_CODHOSPEDE, HOS_HOSPEDE, HOS_SALARIO) VALUES ('000001', 'Ana', 0);"});
    {
        auto desk = std::make_unique<Desk>();
        desk->dm->failOn = "UPDATE HOSPEDE SET HOS_PESJUR";
        desk->dm->DataModuleCreate();
        const Log& log = desk->dm->UpgradeLog();
        EXPECT_NE(std::find(log.begin(), log.end(), "add HOSPEDE.HOS_PESJUR failed"), log.end());
        EXPECT_EQ(SizeOf("HOSPEDE", "HOS_PESJUR"), -1);
    }
    auto desk = Start();
    const Log& log = desk->dm->UpgradeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "add HOSPEDE.HOS_PESJUR"), log.end());
    EXPECT_EQ(Rows(*desk, "SELECT HOS_CODHOSPEDE, HOS_PESJUR FROM HOSPEDE"), QStringList{"000001|False"});
}

}  // namespace
}  // namespace quarvel::test
