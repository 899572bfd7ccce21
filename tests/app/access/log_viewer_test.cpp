// The audit log viewer's logic: its statements, its range, its filter and
// its delete, on a real database with a fixed clock.

#include "app/access/log_viewer.h"

#include <algorithm>

#include "platform/rtl/date_text.h"
#include "tests/app/access/access_fixture.h"

namespace quarvel::test {
namespace {

using vrd::rtl::EncodeDateTime;

// Checks the log viewer at two levels: the SQL text and bound parameters its builders return, then
// a viewer opened over log rows in a database. Line writes each row under a clock fixed at that
// row's moment, and Shown flattens the viewer's rows into strings that can be compared whole. A
// clock must be set before the viewer is made and shown, because its range ends at the opening
// moment. The last test swaps in an access whose DELETE statements throw.
QString ParamText(const SqlStatement& s) {
    QStringList parts;
    for (const SqlParam& p : s.Params) parts << p.Name + "=" + p.Value.toString();
    return parts.join(", ");
}

TEST(LogStatementsTest, BuildersBindTheRangeAndTheirLevelRule) {
    LogChoice c;
    c.Lower = EncodeDateTime(2026, 1, 1, 11, 51, 5, 0);
    // The 450 ms have to vanish: stamps hold whole seconds in 14 digits, so 09:03:07.450 binds as
    // 20261214090307. The fixed width with leading zeros lets stamps compared as text sort in time
    // order.
    c.Upper = EncodeDateTime(2026, 12, 14, 9, 3, 7, 450);
    c.Level = 2;
    struct Case {
        const char* what;
        int user;
        bool filter;  // the filter query, else the delete
        // Only the filter query takes this flag; LogDeleteStatement has no such argument, so the
        // value in the delete rows is not read.
        bool levelAndUser;
        QString where;
        QString params;
    };
    // User 0 stands for everyone and adds no IdUser condition. The level works in opposite
    // directions: of levels 0 to 3, Level 2 makes the filter show 2 and 3, while the delete takes
    // 0, 1 and 2.
    const Case cases[] = {
        {"first query: the range alone", 0, true, false,
         " WHERE L.Data >= :Lower AND L.Data <= :Upper ORDER BY L.Data DESC",
         "Lower=20260101115105, Upper=20261214090307"},
        {"filter for every user: at least the level", 0, true, true,
         " WHERE L.Data >= :Lower AND L.Data <= :Upper AND L.Nivel >= :Nivel ORDER BY L.Data DESC",
         "Lower=20260101115105, Upper=20261214090307, Nivel=2"},
        {"filter for one user", 7, true, true,
         " WHERE L.Data >= :Lower AND L.Data <= :Upper AND L.Nivel >= :Nivel AND L.IdUser = :IdUser ORDER BY L.Data "
         "DESC",
         "Lower=20260101115105, Upper=20261214090307, Nivel=2, IdUser=7"},
        {"delete for every user: at most the level", 0, false, true,
         " WHERE Data >= :Lower AND Data <= :Upper AND Nivel <= :Nivel",
         "Lower=20260101115105, Upper=20261214090307, Nivel=2"},
        {"delete for one user", 7, false, true,
         " WHERE Data >= :Lower AND Data <= :Upper AND Nivel <= :Nivel AND IdUser = :IdUser",
         "Lower=20260101115105, Upper=20261214090307, Nivel=2, IdUser=7"},
    };
    for (const Case& k : cases) {
        LogChoice choice = c;
        choice.UserId = k.user;
        // The choice carries Level 2 in the first case as well, so the missing Nivel there comes
        // from the flag and not from an unset level.
        const SqlStatement s = k.filter ? LogFilterQuery("ACLog", "ACUsers", choice, k.levelAndUser)
                                        : LogDeleteStatement("ACLog", choice);
        // Only the end of the statement is compared, so the column list and the joins in front can
        // change without touching these cases.
        EXPECT_TRUE(s.Sql.endsWith(k.where)) << k.what << ": " << s.Sql.toStdString();
        EXPECT_EQ(ParamText(s), k.params) << k.what;
        // No value ever becomes part of the text.
        EXPECT_FALSE(s.Sql.contains("2026")) << k.what;
    }
    // A table name cannot be bound as a parameter and must go into the text itself, so a name like
    // this one is refused with an exception before any statement is returned.
    EXPECT_THROW(LogDeleteStatement("ACLog; DROP TABLE X", c), AppError);

    // The range begins on 1 January of the given moment's year, at 11:51:05 and not at midnight,
    // and ends at the moment itself.
    const LogChoice initial = InitialLogChoice(EncodeDateTime(2027, 3, 4, 8, 0, 0, 0));
    EXPECT_EQ(LogStampOf(initial.Lower), "20270101115105");
    EXPECT_EQ(LogStampOf(initial.Upper), "20270304080000");
}

class LogViewerTest : public AccessTest {
protected:
    void SetUp() override {
        access.CreateLogTable();
        access.ExecuteSQL("CREATE TABLE ACUsers ( IdUser Integer, Nome varchar(30), Login varchar(15), "
                          "Senha varchar(255), Email varchar(100), Privilegiado Integer, Tipo char(1), Perfil Integer )");
        struct Row {
            int id;
            const char* name;
            const char* tipo;
        };
        // The third row is a profile (Tipo P), present so that the user list has something to
        // leave out.
        for (const Row& r : {Row{1, "Ana", "U"}, Row{2, "Bruno", "U"}, Row{3, "Recepção", "P"}})
            access.ExecuteSQL("INSERT INTO ACUsers (IdUser, Nome, Login, Tipo) VALUES (:i, :n, :l, :t)",
                              {{"i", r.id}, {"n", QString::fromUtf8(r.name)}, {"l", QString::fromUtf8(r.name)},
                               {"t", r.tipo}});
    }
    // A line as the writer stores it, at a given moment.
    void Line(int user, const char* text, int level, vrd::rtl::TDateTime when) {
        // AddLogEntry takes no moment and stamps the row from the clock, so the clock is replaced
        // for the length of this call.
        vrd::rtl::ScopedClock clock(when);
        // The active user stays changed after the call; a test that cares who acts next has to set
        // it again.
        access.ActiveUser.IdUser = user;
        access.AddLogEntry(text, level);
    }
    // The rows the viewer's query shows: "msg|Nome|nivel".
    static std::vector<QString> Shown(TViewLog& viewer) {
        std::vector<QString> rows;
        vrd::data::TDataSet* q = viewer.Query();
        // This moves the cursor of the viewer's own query; First rewinds it, so Shown can be
        // called repeatedly.
        for (q->First(); !q->Eof(); q->Next())
            rows.push_back(FromEngine(q->FieldByName("msg").AsString()) + "|" +
                           (q->FieldByName("Nome").IsNull() ? QString() : FromEngine(q->FieldByName("Nome").AsString())) +
                           "|" + QString::number(q->FieldByName("nivel").AsInteger()));
        return rows;
    }
    const vrd::rtl::TDateTime opened = EncodeDateTime(2026, 6, 10, 15, 30, 0, 0);
};

TEST_F(LogViewerTest, OpensOnThisYearUpToItsOpeningAndALaterLineWaitsForTheUpperDate) {
    Line(1, "ano passado", 0, EncodeDateTime(2025, 12, 31, 23, 0, 0, 0));
    // One second before the lower bound, so it must stay hidden; the next row lies exactly on the
    // bound and must show.
    Line(1, "antes do limite", 0, EncodeDateTime(2026, 1, 1, 11, 51, 4, 0));
    Line(1, "no limite", 3, EncodeDateTime(2026, 1, 1, 11, 51, 5, 0));
    Line(2, "baixo", 0, EncodeDateTime(2026, 3, 1, 8, 0, 0, 0));
    Line(2, "na abertura", 2, opened);
    // A user since deleted: the line shows with an empty name.
    Line(9, "de um usuário excluído", 1, EncodeDateTime(2026, 5, 1, 8, 0, 0, 0));
    vrd::rtl::ScopedClock clock(opened);
    TViewLog viewer(access);
    viewer.Show();
    EXPECT_EQ(viewer.UserNames(), (QStringList{"Todos", "Ana", "Bruno"})) << "users only, by name";
    EXPECT_EQ(viewer.UserIds(), (std::vector<int>{0, 1, 2}));
    // Newest first. The row stamped at the opening itself is included, so both ends of the range
    // are inclusive.
    EXPECT_EQ(Shown(viewer), (std::vector<QString>{"na abertura|Bruno|2", "de um usuário excluído||1", "baixo|Bruno|0",
                                                   "no limite|Ana|3"}));
    EXPECT_FALSE(viewer.FilterEnabled());

    // Written after the opening: hidden by the filter too, until the upper
    // date moves on (the picker keeps its time of day).
    Line(1, "depois", 1, opened + 1.0 / 24);
    viewer.ApplyFilter();
    EXPECT_EQ(Shown(viewer).size(), 4u);
    // One whole day more gives 11 June 15:30, which now covers the row of 10 June 16:30.
    viewer.Choice.Upper += 1;
    // Choice is a plain field, so writing to it tells the viewer nothing; this call is what
    // enables the filter.
    viewer.ChoiceChanged();
    EXPECT_TRUE(viewer.FilterEnabled());
    viewer.ApplyFilter();
    EXPECT_FALSE(viewer.FilterEnabled());
    EXPECT_EQ(Shown(viewer).front(), "depois|Ana|1");

    // One user, at least "Normal".
    viewer.ChooseUser(2);
    viewer.Choice.Level = 1;
    viewer.ApplyFilter();
    // Of Bruno's two rows, "baixo" has level 0 and drops out, while "na abertura" has level 2 and
    // stays.
    EXPECT_EQ(Shown(viewer), (std::vector<QString>{"na abertura|Bruno|2"}));
    // An empty result.
    viewer.Choice.Level = 3;
    viewer.ApplyFilter();
    EXPECT_TRUE(viewer.Query()->IsEmpty());
}

TEST_F(LogViewerTest, DeleteTakesTheChoicesOnScreenKeepsHigherLevelsAndWritesItsLine) {
    for (int level = 0; level <= 3; ++level) {
        // The level doubles as the seconds, which gives each of a user's four rows its own stamp.
        Line(1, "ana", level, EncodeDateTime(2026, 2, 1, 10, 0, level, 0));
        Line(2, "bruno", level, EncodeDateTime(2026, 2, 1, 10, 1, level, 0));
    }
    vrd::rtl::ScopedClock clock(opened);
    access.ActiveUser.IdUser = 1;
    TViewLog viewer(access);
    viewer.Show();
    // Chosen, not applied: "Alto" for Bruno.
    viewer.ChooseUser(2);
    viewer.Choice.Level = 2;
    // ApplyFilter is left out on purpose: the delete has to follow the choices on screen, not the
    // query last run.
    viewer.ChoiceChanged();
    d.desk.dialogs.ExpectMessage("Confirma excluir todos os registros de log selecionados ?", kAnswerNo);
    EXPECT_FALSE(viewer.Delete());
    EXPECT_EQ(d.Count("ACLog"), 8u);
    d.desk.dialogs.ExpectMessage("Confirma excluir todos os registros de log selecionados ?", kAnswerYes);
    EXPECT_TRUE(viewer.Delete());
    d.desk.dialogs.Verify();
    EXPECT_FALSE(viewer.FilterEnabled());

    std::vector<QString> bruno = d.Column("SELECT Nivel FROM ACLog WHERE IdUser = 2");
    EXPECT_EQ(bruno, (std::vector<QString>{"3"})) << "\"Critico\" stays; Baixo to Alto of the range go";
    EXPECT_EQ(d.Column("SELECT Nivel FROM ACLog WHERE IdUser = 1 AND MSG = 'ana'").size(), 4u);
    // Ana's own level 2 row would match too, so the message condition leaves just the line about
    // the deletion.
    const std::vector<QString> line = d.Column("SELECT MSG FROM ACLog WHERE Nivel = 2 AND IdUser = 1 AND MSG <> 'ana'");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0], "Efetuada exclusao de log do sistema : Usuario = \"Bruno\" | Data = 01/01/2026 11:51:05 a "
                       "10/06/2026 15:30:00 | Nível <= Alto");
    // The grid shows the first query again (no filter was applied).
    EXPECT_EQ(Shown(viewer).size(), 6u);
}

// An access whose deletes the database refuses.
class RefusingDeletes : public TVRDAccessControl {
public:
    using TVRDAccessControl::TVRDAccessControl;
    // Everything but a DELETE passes through, so a line about the deletion could still be written;
    // its absence is then the viewer's doing.
    void ExecuteSQL(const QString& sql, const std::vector<SqlParam>& params) override {
        if (sql.startsWith("DELETE", Qt::CaseInsensitive)) throw AppError({QStringLiteral("table is locked")});
        TVRDAccessControl::ExecuteSQL(sql, params);
    }
};

TEST_F(LogViewerTest, ARefusedDeleteSaysSoAndWritesNoLineOfADeletion) {
    Line(1, "ana", 0, EncodeDateTime(2026, 2, 1, 10, 0, 0, 0));
    vrd::rtl::ScopedClock clock(opened);
    RefusingDeletes refusing(d.desk.services);
    refusing.Database = &d.desk.dm->IBD();
    refusing.ActiveUser.IdUser = 1;
    TViewLog viewer(refusing);
    viewer.Show();
    d.desk.dialogs.ExpectMessage("Confirma excluir", kAnswerYes);
    d.desk.dialogs.ExpectMessage("table is locked");
    EXPECT_FALSE(viewer.Delete());
    d.desk.dialogs.Verify();
    // The one row is the original: nothing was deleted and nothing was added.
    EXPECT_EQ(d.Count("ACLog"), 1u);
    EXPECT_TRUE(d.Column("SELECT MSG FROM ACLog WHERE Nivel = 2").empty());
}

}  // namespace
}  // namespace quarvel::test
