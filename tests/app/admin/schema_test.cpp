// The hotel schema: the creation script the table descriptors give, and how
// a desk creates it on a new database and never on one that holds a table.

#include <QDir>
#include <QString>
#include <set>

#include "app/admin/schema.h"
#include "app/services/paths.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "platform/data/field.h"
#include "tests/app/admin/desk_fixture.h"

namespace quarvel::test {
namespace {

using schema::CreateTableStatement;
using schema::FindTable;

// Statements as the hotel's own texts write them (the upgrade steps recreate
// these tables with the same words).
TEST(SchemaScriptTest, StatementsHaveTheScriptsForm) {
    struct Case {
        const char* table;
        const char* statement;
    };
    // Between them the four cover AUTOINC, a DEFAULT placed before NOT NULL, a named primary key,
    // an index, and tables with no key. The text is compared whole, so a change in spacing or
    // clause order fails.
    const Case cases[] = {
        {"PACOTES",
         "CREATE TABLE PACOTES (PCT_CODPACOTE AUTOINC, PCT_CODCATEGORIA VARCHAR(6) NOT NULL, PCT_NOME VARCHAR(30) NOT "
         "NULL, PCT_VALORDIARIA1 FLOAT NOT NULL, PCT_PORHORA1 FLOAT, PCT_PORMINUTO1 FLOAT, PCT_ATEPESSOAS INTEGER NOT "
         "NULL, PCT_VALORDIARIA2 FLOAT NOT NULL, PCT_PORHORA2 FLOAT, PCT_PORMINUTO2 FLOAT, PCT_HORADIARIA TIME, "
         "PCT_COBRVLREXTRA INTEGER DEFAULT 0 NOT NULL, PCT_VALOREXTRA FLOAT)"},
        {"ACADATIV",
         "CREATE TABLE ACADATIV (CODIGO VARCHAR(6) NOT NULL, DESCRICAO VARCHAR(30), PRIMARY KEY RDB$PRIMARY28 "
         "(CODIGO), INDEX DESCRICAO (DESCRICAO))"},
        {"PAGPEND",
         "CREATE TABLE PAGPEND (CODPAGPEND AUTOINC, CODENTRADA VARCHAR(6), CODRESERVA VARCHAR(6), CODCOBR INTEGER, "
         "DESCRICAO VARCHAR(30), PAGO LOGICAL, CODFPAGTO VARCHAR(6), DATAHORA DATETIME, VALOR FLOAT NOT NULL)"},
        {"REDEUSERS", "CREATE TABLE REDEUSERS (ComputerID VARCHAR(50), LastUpdate DATETIME, LastConnect DATETIME)"},
    };
    for (const Case& c : cases) {
        const schema::Table* table = FindTable(c.table);
        ASSERT_NE(table, nullptr) << c.table;
        EXPECT_EQ(CreateTableStatement(*table), c.statement);
    }
}

TEST(SchemaScriptTest, AcadclieQuotesNaturalAndNamesItsThreeIndexes) {
    const std::string s = CreateTableStatement(*FindTable("ACADCLIE"));
    EXPECT_TRUE(s.starts_with("CREATE TABLE ACADCLIE (CODIGO VARCHAR(6) NOT NULL, NOME VARCHAR(50), ")) << s;
    EXPECT_NE(s.find(", EST_CIVIL VARCHAR(10), 'NATURAL' VARCHAR(20), FILIACAO VARCHAR(60), "), std::string::npos) << s;
    EXPECT_NE(s.find(", PESJUR LOGICAL DEFAULT False, "), std::string::npos) << s;
    EXPECT_TRUE(s.ends_with(", PRIMARY KEY RDB$PRIMARY31 (CODIGO), INDEX CGC (CGC), INDEX CPF (CPF), INDEX NOME1 (NOME))"))
        << s;
    // Only NATURAL is quoted: HOS_NATURALIDADE and every other name stay bare.
    EXPECT_EQ(s.find('\'', s.find("'NATURAL'") + 9), std::string::npos) << s;
    // COBRANCAS shows the other index form: NOCASE follows the column inside the parentheses, and
    // an index may bear its column's name.
    EXPECT_NE(CreateTableStatement(*FindTable("COBRANCAS"))
                  .find(", INDEX ChaveContaCorrente (ChaveContaCorrente NOCASE), INDEX NossoNumero (NossoNumero NOCASE))"),
              std::string::npos);
}

TEST(SchemaScriptTest, ScriptHoldsTheEightyOneTablesInItsOrderAndTheVersionRow) {
    const auto tables = schema::ScriptTables();
    ASSERT_EQ(tables.size(), 81u);
    // A set drops repeats, so 81 names from 81 pointers means that no table is listed twice.
    std::set<std::string_view> names;
    for (const schema::Table* t : tables) {
        ASSERT_NE(t, nullptr);
        names.insert(t->Name);
    }
    EXPECT_EQ(names.size(), 81u);
    const size_t groups =
        schema::FrontOfficeTables().size() + schema::RegisterTables().size() + schema::OtherTables().size();
    EXPECT_EQ(groups, 81u) << "every described table is in the script";

    const auto statements = schema::CreationStatements(tables);
    // One statement for each of the 81 tables plus the INSERT for the version row. VERSAO is
    // therefore created at index 80, right before the INSERT at 81 that needs it.
    ASSERT_EQ(statements.size(), 82u);
    EXPECT_TRUE(statements.front().starts_with("CREATE TABLE ACADATIV ("));
    // Not alphabetical at the end: the user-access tables follow TPMOEDAS.
    auto at = [&](std::string_view name) {
        // The " (" that ends the prefix stops a name from matching a longer one that begins with
        // it.
        for (size_t i = 0; i < statements.size(); ++i)
            if (statements[i].starts_with("CREATE TABLE " + std::string(name) + " (")) return i;
        // A name that is not found gives 82, one past the last index, which cannot satisfy the
        // position checks below.
        return statements.size();
    };
    EXPECT_EQ(at("ACLOG"), at("TPMOEDAS") + 1);
    EXPECT_EQ(at("ACUSERS") + 1, at("VENDDEVO"));
    EXPECT_EQ(at("VERSAO"), 80u);
    EXPECT_EQ(statements[81], "INSERT INTO VERSAO (NumVers, Programa) VALUES ('0', 'Perdanova')");

    // In the single-text form a semicolon and a line break separate the statements, and nothing
    // follows the last one.
    const std::string script = schema::CreationScript(tables);
    EXPECT_TRUE(script.ends_with("CREATE TABLE VERSAO (NumVers VARCHAR(7), Programa VARCHAR(30));\n"
                                 "INSERT INTO VERSAO (NumVers, Programa) VALUES ('0', 'Perdanova')"));
    // TBLTEMP is VENDDEVO's column list itself, under its own key.
    EXPECT_EQ(FindTable("TBLTEMP")->Columns.data(), FindTable("VENDDEVO")->Columns.data());
    EXPECT_EQ(FindTable("TBLTEMP")->Columns.size(), 63u);
    EXPECT_EQ(FindTable("TBLTEMP")->PrimaryKey->Name, "RDB$PRIMARY75");
    EXPECT_TRUE(FindTable("TBLTEMP")->Indexes.empty());
}

// ---------------------------------------------------------------- creation

// A data module whose script has a table the engine refuses in its middle.
class BrokenScriptDM : public TDM {
public:
    using TDM::TDM;
    // Counts runs of the creation query only, so tests can tell whether the script was tried at
    // all.
    int scriptRuns = 0;

protected:
    // Inserting at index 40 puts 40 good tables before the refused one and 41 after it, so a
    // failure comes when part of the work is done. The list points at a member of this object and
    // must not outlive it.
    std::vector<const schema::Table*> CreationTables() const override {
        auto tables = schema::ScriptTables();
        tables.insert(tables.begin() + 40, &broken_);
        return tables;
    }
    // The query is recognised by its address. Counting comes before the base call, so a run that
    // throws is counted as well; the failing-script test relies on that to see 1.
    void RunQuery(vrd::TVRDQuery& query, bool execute) override {
        if (&query == &CriaDataBase()) ++scriptRuns;
        TDM::RunQuery(query, execute);
    }

private:
    // Two columns of one name.
    static constexpr schema::Column kTwice[] = {{"A", schema::ColumnType::Integer},
                                                {"A", schema::ColumnType::Integer}};
    schema::Table broken_{"QUEBRADA", kTwice, std::nullopt, {}};
};

// The helpers take a TDM reference, so they serve a desk's own data module and a BrokenScriptDM
// alike.
class CreationTest : public ::testing::Test {
protected:
    vrd::test::AppEnvironment env;

    // Names come in whatever order the engine gives. Tests that expect many tables compare sets or
    // sizes, and only lists of one or no name are compared directly.
    static std::vector<std::string> Tables(TDM& dm) {
        std::vector<std::string> names;
        dm.IBD().GetTableNames(names);
        return names;
    }
    // Borrows Qry1 and closes it before and after, so a result the caller still has open there is
    // lost. The table name is joined into the SQL as it stands and must be a plain name.
    static int64_t Count(TDM& dm, const std::string& table) {
        vrd::TVRDQuery& q = dm.Qry1();
        q.Close();
        q.SetSQLText("SELECT COUNT(*) FROM " + table);
        q.Open();
        const int64_t n = q.Fields(0).AsInteger();
        q.Close();
        return n;
    }
};

// The script's 81 tables and the units of measure the upgrade's second half
// adds: 82, empty but for the version row and the plain unit.
TEST_F(CreationTest, NewDatabaseGetsTheEightyTwoTablesEmptyButVersaoAndUnidmed) {
    Desk desk;
    desk.dm->DataModuleCreate();
    ASSERT_TRUE(desk.dm->IBD().Connected());
    std::set<std::string> got;
    for (const std::string& n : Tables(*desk.dm)) got.insert(n);
    std::set<std::string> want;
    for (const schema::Table* t : schema::ScriptTables()) want.insert(std::string(t->Name));
    // UNIDMED is not in the script, so it has to be added by hand to bring the expected 81 names
    // to 82.
    want.insert("UNIDMED");
    EXPECT_EQ(want.size(), 82u);
    EXPECT_EQ(got, want);
    for (const std::string& name : want)
        EXPECT_EQ(Count(*desk.dm, name), name == "VERSAO" || name == "UNIDMED" ? 1 : 0) << name;
    vrd::TVRDQuery& q = desk.dm->Qry1();
    q.SetSQLText("SELECT NumVers, Programa FROM VERSAO");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsString(), "0");
    EXPECT_EQ(q.Fields(1).AsString(), "Perdanova");
    q.Close();
    // The creation query must not be left holding an open result once the start is over.
    EXPECT_FALSE(desk.dm->CriaDataBase().Active());
}

TEST_F(CreationTest, ADatabaseWithAnyTableNeverReceivesTheScript) {
    {
        Desk first;
        first.dm->DataModuleCreate();
        // Takes the first desk's 82 tables down to 81. ACMSG is one of the script's own tables, so
        // a script run would be noticed.
        first.dm->ProcessaSQL(first.dm->Qry0(), "DROP TABLE ACMSG", true);
    }
    // A second start: the missing table stays missing, no script ran.
    Desk second;
    // Only the services of the second desk are used; its own data module is not started. This
    // class supplies the run counter, and its script would fail if it ran.
    BrokenScriptDM dm(second.services, "Default");
    dm.DataModuleCreate();
    ASSERT_TRUE(dm.IBD().Connected());
    EXPECT_EQ(dm.scriptRuns, 0);
    EXPECT_EQ(Tables(dm).size(), 81u);
}

TEST_F(CreationTest, OneUnrelatedTableKeepsTheDatabaseAsItIs) {
    const QString path = env.DataFolder() + "Quarvel.VRD";
    QDir().mkpath(env.DataFolder());
    CreateHotelFile(path);
    {
        vrd::TVRDDatabase db(nullptr);
        // A connection name of its own keeps this database apart from the one the desks register
        // as "Quarvel"; the query below finds it by that name.
        db.SetDatabaseName("OTHER");
        db.SetDatabaseFileName(ToEngineFileName(path));
        // The file is opened with the default password, the one a desk without a stored password
        // can be expected to use afterwards.
        db.Password = ToEngine(TDM::DefaultDatabasePassword());
        db.Open();
        vrd::TVRDQuery q(nullptr);
        q.SetDatabaseName("OTHER");
        q.SetSQLText("CREATE TABLE CLIENTES (NOME VARCHAR(10)); INSERT INTO CLIENTES VALUES ('Ana')");
        q.ExecSQL();
        // Closed before the desk starts, so that the desk is alone on the file.
        db.Close();
    }
    Desk desk;
    desk.settings.WriteString("Config", "DBPath", path);
    desk.dm->DataModuleCreate();
    ASSERT_TRUE(desk.dm->IBD().Connected());
    // Not even UNIDMED is added: a single foreign table is enough to keep the start from changing
    // the list.
    EXPECT_EQ(Tables(*desk.dm), std::vector<std::string>{"CLIENTES"});
    EXPECT_EQ(Count(*desk.dm, "CLIENTES"), 1);
}

TEST_F(CreationTest, AScriptThatFailsPartWayRaisesAndLeavesNoTable) {
    {
        Desk desk;
        BrokenScriptDM dm(desk.services, "Default");
        // The two steps of the start are called one by one, the name first, so that the exception
        // can be caught right around ConfigDB.
        dm.DefineNomeBanco();
        EXPECT_THROW(dm.ConfigDB(), std::exception);
        EXPECT_EQ(dm.scriptRuns, 1);
        ASSERT_TRUE(dm.IBD().Connected());
        // The 40 tables ahead of the refused one must be gone too. The connection itself stays
        // open, which is what allows the list to be read.
        EXPECT_EQ(Tables(dm), std::vector<std::string>{});
    }
    // The next start creates the whole schema.
    Desk desk;
    // The failed attempt left a database file without tables, and this start with the normal
    // script must treat it like a new one.
    desk.dm->DataModuleCreate();
    EXPECT_EQ(Tables(*desk.dm).size(), 82u);
}

// Tables without a key take the same row twice; their AUTOINC column numbers
// the rows.
TEST_F(CreationTest, TablesWithoutKeysAcceptDuplicateRows) {
    Desk desk;
    desk.dm->DataModuleCreate();
    ASSERT_TRUE(desk.dm->IBD().Connected());
    // The second entry names the AUTOINC column whose numbering is checked, or is null where there
    // is none to check.
    const std::pair<const char*, const char*> keyless[] = {
        {"PACOTES", "PCT_CODPACOTE"}, {"ACREDESC", "CODACREDESC"}, {"PAGPEND", "CODPAGPEND"},
        {"ACOMPANHANTES", nullptr},   {"EMPRESA", nullptr},        {"VERSAO", nullptr},
        {"REDEUSERS", nullptr},       {"REDEMSG", nullptr},        {"ACUSERS", nullptr},
        {"ACPERMS", nullptr},         {"ACPERMSEX", nullptr},      {"ACLOG", nullptr},
        {"ACMSG", nullptr},
    };
    for (const auto& [name, autoinc] : keyless) {
        SCOPED_TRACE(name);
        const schema::Table& table = *FindTable(name);
        EXPECT_FALSE(table.PrimaryKey.has_value());
        EXPECT_TRUE(table.Indexes.empty());
        // Not every table starts empty: VERSAO already holds its version row, so it goes from 1 to
        // 3.
        const int64_t before = Count(*desk.dm, name);
        vrd::TVRDTable t(nullptr);
        t.SetDatabaseName(kDatabaseName);
        t.SetTableName(name);
        t.Open();
        // Both passes store the same values, so a hidden unique rule would make the second Post
        // fail.
        for (int copy = 0; copy < 2; ++copy) {
            t.Append();
            for (const schema::Column& c : table.Columns) {
                // Left unset so that the engine assigns the number, which is checked after the
                // loop.
                if (c.Type == schema::ColumnType::Autoinc) continue;
                vrd::data::TField& f = t.FieldByName(c.Name);
                switch (c.Type) {
                    case schema::ColumnType::Varchar: f.SetAsString("1"); break;
                    case schema::ColumnType::Logical: f.SetAsBoolean(true); break;
                    case schema::ColumnType::Memo: f.SetAsString("nota"); break;
                    // Blob columns stay null in both rows.
                    case schema::ColumnType::Blob: break;
                    case schema::ColumnType::Date:
                    case schema::ColumnType::DateTime: f.SetAsDateTime(46000.5); break;
                    case schema::ColumnType::Time: f.SetAsDateTime(0.5); break;
                    default: f.SetAsInteger(1);
                }
            }
            t.Post();
        }
        EXPECT_EQ(Count(*desk.dm, name), before + 2);
        if (autoinc != nullptr) {
            // After the appends the cursor is on the last row, so the walk has to go back to the
            // start first.
            t.First();
            std::set<int> numbers;
            for (; !t.Eof(); t.Next()) numbers.insert(t.FieldByName(autoinc).AsInteger());
            // These tables were empty before, so the two rows must be numbered 1 and 2. A repeated
            // number would shrink the set and fail.
            EXPECT_EQ(numbers, (std::set<int>{1, 2}));
        }
        t.Close();
    }
}

}  // namespace
}  // namespace quarvel::test
