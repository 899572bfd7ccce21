// The SQL runner, next codes and the progress of record loops.

#include "engine/sql/query/query.h"
#include "platform/data/field.h"
#include "platform/rtl/errors.h"
#include "tests/app/admin/desk_fixture.h"

namespace quarvel::test {
namespace {

// Exercises the SQL runner, the next-code query, the field lister and the progress display on a
// connected data module. SqlTest starts a desk for each test, and ProgressTest adds a main window
// and two queries that select the wording. Engine failures that are hard to provoke are fed in as
// message texts through failWith, with this constant and the next one. Most tests then look at the
// state left behind, because ProcessaSQL does not throw when a statement fails.
const char* kLockFailure =
    "Cannot set table lock. Try to repair database or to increase number of allowed connections - Native error: 10229";
const char* kPresenceFailure = "Error on opening table \"REDEUSERS\" - Native error: 10026";

class SqlTest : public ::testing::Test {
protected:
    // The order of these members matters: the desk is built inside the environment, dm refers into
    // the desk, and destruction runs the other way round.
    vrd::test::AppEnvironment env;
    Desk desk;
    TestDM& dm = *desk.dm;

    void SetUp() override {
        dm.DataModuleCreate();
        ASSERT_TRUE(dm.IBD().Connected());
    }
    // Gives the first field of the first row as text. ProcessaSQL hides failures, so a closed
    // query is the sign of one; the early return avoids reading fields from it. ASSERT cannot be
    // used in a function that returns a value, hence EXPECT and a marker text. Qry1 is left
    // closed.
    QString One(const QString& sql) {
        dm.ProcessaSQL(dm.Qry1(), sql, false);
        EXPECT_TRUE(dm.Qry1().Active()) << sql.toStdString();
        if (!dm.Qry1().Active()) return "<closed>";
        const QString v = FromEngine(dm.Qry1().Fields(0).AsString());
        dm.Qry1().Close();
        return v;
    }
};

TEST_F(SqlTest, RunsStatementsAndSwallowsFailures) {
    FakeNetworkWindow window;
    dm.Rede().SetWindow(&window);
    dm.SetAvisaRede(true);
    dm.ProcessaSQL(dm.Qry0(), "CREATE TABLE VISITANTE (CODIGO VARCHAR(6), NOME VARCHAR(40))", true);
    EXPECT_FALSE(dm.Qry0().Active());
    dm.ProcessaSQL(dm.Qry0(), "INSERT INTO VISITANTE (CODIGO, NOME) VALUES ('000001', 'Ana')", true);
    dm.ProcessaSQL(dm.Qry0(), "SELECT NOME FROM VISITANTE", false);
    ASSERT_TRUE(dm.Qry0().Active());
    EXPECT_EQ(dm.Qry0().RecordCount(), 1);
    // A failing statement reports nothing and leaves the query closed.
    EXPECT_NO_THROW(dm.ProcessaSQL(dm.Qry0(), "SELEC NOME FROM VISITANTE", false));
    EXPECT_FALSE(dm.Qry0().Active());
    EXPECT_NO_THROW(dm.ProcessaSQL(dm.Qry0(), "INSERT INTO NENHUMA VALUES (1)", true));
    EXPECT_EQ(One("SELECT COUNT(*) FROM VISITANTE"), "1");
    // Ordinary failures leave the network notices on, unlike the failure on REDEUSERS tested
    // further down.
    EXPECT_TRUE(dm.AvisaRede());
    dm.SetAvisaRede(false);
    // The window is a local and dies before the fixture's desk, so the workers are joined and the
    // pointer is cleared while it still exists.
    dm.Rede().JoinWorkers();
    dm.Rede().SetWindow(nullptr);
}

TEST_F(SqlTest, ValuesAreBoundAsTyped) {
    dm.ProcessaSQL(dm.Qry0(), "CREATE TABLE VISITANTE (CODIGO VARCHAR(6), NOME VARCHAR(40), IDADE INTEGER)", true);
    // The quote, the semicolon and the comment marker would end or change the statement if the
    // value were pasted into it. As a bound value it has to come back unchanged and also match in
    // a WHERE.
    const QString name = "D'Ávila ; DROP TABLE VISITANTE --";
    dm.ProcessaSQL(dm.Qry0(), "INSERT INTO VISITANTE (CODIGO, NOME, IDADE) VALUES (:c, :n, :i)", true,
                   {{"c", "000001"}, {"n", name}, {"i", 42}});
    dm.ProcessaSQL(dm.Qry1(), "SELECT NOME, IDADE FROM VISITANTE WHERE NOME = :n", false, {{"n", name}});
    ASSERT_TRUE(dm.Qry1().Active());
    ASSERT_EQ(dm.Qry1().RecordCount(), 1);
    EXPECT_EQ(FromEngine(dm.Qry1().Fields(0).AsString()), name);
    EXPECT_EQ(dm.Qry1().Fields(1).AsInteger(), 42);
    dm.Qry1().Close();
    // The work queries go back to taking colons literally.
    dm.ProcessaSQL(dm.Qry1(), "SELECT COUNT(*) FROM VISITANTE WHERE NOME <> 'x:y'", false);
    EXPECT_TRUE(dm.Qry1().Active());
}

TEST_F(SqlTest, NothingRunsOnAClosedDatabase) {
    dm.ProcessaSQL(dm.Qry0(), "CREATE TABLE T (A INTEGER)", true);
    dm.IBD().Close();
    // Read after closing, so any run from here on would show as a difference.
    const int runs = dm.runs;
    dm.ProcessaSQL(dm.Qry0(), "INSERT INTO T VALUES (1)", true);
    EXPECT_EQ(dm.runs, runs);
    // The text is still placed in the query, although it is not run and the database is not
    // reopened.
    EXPECT_EQ(dm.Qry0().SQLText(), "INSERT INTO T VALUES (1)");
    EXPECT_FALSE(dm.IBD().Connected());
}

TEST_F(SqlTest, MissingPresenceTableSwitchesTheNoticesOff) {
    FakeNetworkWindow window;
    dm.Rede().SetWindow(&window);
    dm.SetAvisaRede(true);
    ASSERT_TRUE(dm.AvisaRede());
    // Set only after the start has succeeded, so that the failure hits the statement below and not
    // the opening of the database.
    dm.failWith = kPresenceFailure;
    dm.ProcessaSQL(dm.Qry0(), "SELECT * FROM REDEUSERS", false);
    EXPECT_FALSE(dm.AvisaRede());
    EXPECT_TRUE(dm.IBD().Connected());
    dm.Rede().JoinWorkers();
    dm.Rede().SetWindow(nullptr);
}

TEST_F(SqlTest, LockFailureRebuildsTheFileAndOpensItAgain) {
    FakeMainWindow window;
    desk.services.SetMainWindow(&window);
    dm.ProcessaSQL(dm.Qry0(), "CREATE TABLE T (A INTEGER)", true);
    dm.ProcessaSQL(dm.Qry0(), "INSERT INTO T VALUES (7)", true);
    // Both texts arrive in one message, so the lock failure has to be recognised even when other
    // text follows it.
    dm.failWith = std::string(kLockFailure) + " / " + kPresenceFailure;
    dm.ProcessaSQL(dm.Qry0(), "UPDATE T SET A = 8", true);
    EXPECT_TRUE(dm.IBD().Connected());
    EXPECT_FALSE(dm.AvisaRede());
    // The main window is disabled exactly once for the rebuild and is enabled again afterwards.
    EXPECT_EQ(window.disabled, 1);
    EXPECT_TRUE(window.enabled);
    // The failed statement is not run again.
    EXPECT_EQ(One("SELECT A FROM T"), "7");
    // The rebuild must not leave its temporary file beside the database.
    EXPECT_FALSE(QFile::exists(env.DataFolder() + "Quarvel.VRD.tmp"));
    // The fixture's services outlive this local window, so they must not keep a pointer to it.
    desk.services.SetMainWindow(nullptr);
}

// While another desk holds the file the rebuild cannot take it: the desk
// connects again and shows the failure once.
TEST_F(SqlTest, RefusedRepairLeavesTheDatabaseConnected) {
    FakeMainWindow window;
    desk.services.SetMainWindow(&window);
    // Starts in the same environment and so on the same file, and stays connected until the test
    // ends.
    Desk other("DeskB");
    other.dm->DataModuleCreate();
    ASSERT_TRUE(other.dm->IBD().Connected());
    dm.ProcessaSQL(dm.Qry0(), "CREATE TABLE T (A INTEGER)", true);
    desk.dialogs.ExpectMessage("");
    dm.failWith = kLockFailure;
    dm.ProcessaSQL(dm.Qry0(), "INSERT INTO T VALUES (1)", true);
    EXPECT_TRUE(dm.IBD().Connected());
    EXPECT_FALSE(dm.AvisaRede());
    EXPECT_EQ(desk.dialogs.Lines("message 1/4").size(), 1u);
    EXPECT_EQ(window.disabled, 1);
    EXPECT_TRUE(window.enabled);
    desk.services.SetMainWindow(nullptr);
    dm.ProcessaSQL(dm.Qry0(), "INSERT INTO T VALUES (2)", true);
    // The refused INSERT of 1 was not repeated and the INSERT of 2 went through, so one row is
    // left. The desk is thus usable after the refusal.
    EXPECT_EQ(One("SELECT COUNT(*) FROM T"), "1");
    EXPECT_FALSE(QFile::exists(env.DataFolder() + "Quarvel.VRD.tmp"));
}

TEST_F(SqlTest, NextCodeIsTheGreatestPlusOneAtTheColumnsWidth) {
    dm.ProcessaSQL(dm.Qry0(), "CREATE TABLE APTO (CODIGO VARCHAR(6), NOME VARCHAR(10))", true);
    dm.ProcessaSQL(dm.Qry0(), "CREATE TABLE CAT (COD VARCHAR(3))", true);
    // An empty table gives 1, filled with zeros to the six characters of the column.
    EXPECT_EQ(dm.Maximo("CODIGO", "APTO"), "000001");
    dm.ProcessaSQL(dm.Qry0(), "INSERT INTO APTO (CODIGO) VALUES ('000009')", true);
    dm.ProcessaSQL(dm.Qry0(), "INSERT INTO APTO (CODIGO) VALUES ('000003')", true);
    // The greatest code counts, not the latest: 000009 was stored before 000003, and 9 + 1 gives
    // 000010.
    EXPECT_EQ(dm.Maximo("CODIGO", "APTO"), "000010");
    dm.ProcessaSQL(dm.Qry0(), "INSERT INTO CAT VALUES ('099')", true);
    EXPECT_EQ(dm.Maximo("COD", "CAT"), "100");
    EXPECT_FALSE(dm.Qry0().Active());
    // As text, '9A' sorts after '000009' and becomes the greatest code, but it cannot be read as a
    // number.
    dm.ProcessaSQL(dm.Qry0(), "INSERT INTO APTO (CODIGO) VALUES ('9A')", true);
    EXPECT_THROW(dm.Maximo("CODIGO", "APTO"), vrd::rtl::EConvertError);
    // Column and table names cannot be bound like values, so anything but a plain name must be
    // refused, even a harmless alias as in "APTO A".
    EXPECT_THROW(dm.Maximo("CODIGO) FROM APTO; DROP TABLE APTO --", "APTO"), AppError);
    EXPECT_THROW(dm.Maximo("CODIGO", "APTO A"), AppError);
}

TEST(CodesTest, ZeroFillAndPercentChange) {
    // The width is a minimum: a longer text is returned whole, and an empty one becomes all zeros.
    EXPECT_EQ(TDM::RetZero("1234", 3), "1234");
    EXPECT_EQ(TDM::RetZero("12", 6), "000012");
    EXPECT_EQ(TDM::RetZero("", 2), "00");
    // The change is measured against the first value: (75 - 50) / 50 gives 50 percent, and (60 -
    // 80) / 80 gives -25.
    EXPECT_DOUBLE_EQ(TDM::PercentChange(50, 75), 50);
    EXPECT_DOUBLE_EQ(TDM::PercentChange(80, 60), -25);
}

// The two queries are never opened. The data module only needs their addresses, to tell a
// stay-closing deletion from other loops by the data set passed in.
class ProgressTest : public SqlTest {
protected:
    vrd::test::ScriptedWaitWindow& wait = desk.dialogs.Wait();
    FakeMainWindow window;
    vrd::TVRDQuery closing{nullptr};
    vrd::TVRDQuery rooms{nullptr};
    void SetUp() override {
        SqlTest::SetUp();
        desk.services.SetMainWindow(&window);
        dm.QryTBFechEntr = &closing;
        dm.TBApartUp = &rooms;
    }
    // Members of this class are destroyed before those of SqlTest, so the services must drop the
    // window pointer while the window still exists.
    void TearDown() override { desk.services.SetMainWindow(nullptr); }
};

TEST_F(ProgressTest, StepsOfASequenceCloseTheWindowAtTheLast) {
    // Step n of 5 stands at n * 20 percent, and the wait window is open for 0 to 4 and closed once
    // n reaches the total.
    for (int n = 0; n <= 5; ++n) {
        dm.ProcessDataSet(nullptr, n, true, 5);
        EXPECT_EQ(wait.IsOpen(), n < 5);
        EXPECT_EQ(wait.Caption(), "Carregando Informações...");
        EXPECT_EQ(wait.Label(), QString("Processando registro Nº: %1 de 5").arg(n));
        EXPECT_EQ(wait.Position(), n * 20);
    }
    EXPECT_EQ(wait.Shows(), 1);
    // Six calls leave seven entries, because the last step reports 100 and then sets the bar back
    // to 0.
    EXPECT_EQ(window.progress, (std::vector<int>{0, 20, 40, 60, 80, 100, 0}));
}

TEST_F(ProgressTest, PercentageIsTruncatedAndMinusOneCloses) {
    dm.ProcessDataSet(&rooms, 2, false, 3);
    // 2 of 3 is 66.67 percent and is cut to 66, not rounded to 67.
    EXPECT_EQ(wait.Position(), 66);
    EXPECT_EQ(wait.Caption(), "Carregando Informações...");
    dm.ProcessDataSet(nullptr, 199, false, 200);
    // 199 of 200 is 99.5 percent. Cutting keeps it at 99, so the bar does not look full while a
    // record remains.
    EXPECT_EQ(wait.Position(), 99);
    EXPECT_TRUE(wait.IsOpen());
    dm.ProcessDataSet(nullptr, -1, false, 200);
    EXPECT_FALSE(wait.IsOpen());
    EXPECT_EQ(window.progress.back(), 0);
    // Closing what is not open opens nothing.
    dm.ProcessDataSet(nullptr, -1, false, 200);
    EXPECT_EQ(wait.Shows(), 1);
}

TEST_F(ProgressTest, DeletingStayClosingsCountsDown) {
    dm.ProcessDataSet(&closing, 3, false, 10);
    // Without the sequence flag the number counts what is left: 3 of 10 remaining means that
    // record 7 is being deleted.
    EXPECT_EQ(wait.Caption(), "Excluindo registro Nº: 7 de 10");
    EXPECT_EQ(wait.Label(), "Registros restantes: 3");
    // With the flag set the same query gets the ordinary wording, and 4 is taken as the current
    // record.
    dm.ProcessDataSet(&closing, 4, true, 10);
    EXPECT_EQ(wait.Caption(), "Carregando Informações...");
    EXPECT_EQ(wait.Label(), "Processando registro Nº: 4 de 10");
}

TEST_F(ProgressTest, TranslationGridNeitherOpensNorClosesTheWindow) {
    struct Grid : TranslationGrid {
        bool CurrentTranslated() const override { return false; }
        int RecNo() const override { return 1; }
        int RecordCount() const override { return 3; }
    } grid;
    dm.ProcessTranslationGrid(grid, 1, false, 3);
    EXPECT_FALSE(wait.IsOpen());
    EXPECT_EQ(wait.Shows(), 0);
    // Opened by hand, because the grid calls only update a window that is already showing.
    wait.Show(false);
    dm.ProcessTranslationGrid(grid, 1, false, 3);
    EXPECT_EQ(wait.Label(), "Tradução - Linha Nº: 1 de 3");
    dm.ProcessTranslationGrid(grid, 2, true, 3);
    EXPECT_EQ(wait.Label(), "Tradução - Processando registro Nº: 2 de 3");
    // Reaching 3 of 3 would close the window in ProcessDataSet; here whoever opened it must close
    // it.
    dm.ProcessTranslationGrid(grid, 3, true, 3);
    EXPECT_TRUE(wait.IsOpen());
}

}  // namespace
}  // namespace quarvel::test

namespace quarvel::test {
namespace {

// A probe on a query that ran another statement before reads the probed
// table's columns, not the last statement's.
TEST_F(SqlTest, FieldsListProbesTheTableItNames) {
    struct Probe {
        const char* sql;
        std::vector<QString> names;
    };
    // A comparison with Null is never true in SQL, so two of the probes return no rows; their
    // column names are all that matters.
    const Probe probes[] = {
        {"Select NumVers From VERSAO", {"NumVers"}},
        {"Select * From REDEUSERS Where ComputerID = Null", {"ComputerID", "LastUpdate", "LastConnect"}},
        {"Select * From REDEMSG Where Slot = Null", {"Slot", "Msg"}},
    };
    // Leaves Programa as the last column Qry1 knew, so a list taken from the old statement would
    // differ from the first probe's NumVers.
    One("Select Programa From VERSAO");
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.sql);
        dm.ProcessaFieldsList(dm.Qry1(), p.sql);
        EXPECT_EQ(dm.FieldsList(), p.names);
    }
}

}  // namespace
}  // namespace quarvel::test
