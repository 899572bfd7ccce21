// What every start does after the schema is in place: stale presence rows
// go, and the in-memory tables of the board and the map are made again.

#include "tests/app/admin/network_fixture.h"

namespace quarvel::test {
namespace {

// Desk a of the base fixture is already running on the file. A test prepares rows through it,
// starts a further desk on the same file and reads through a what that start left.
class StartupTest : public NetworkTest {
protected:
    // Another desk of this process starts on the same file.
    static std::unique_ptr<Desk> Start(int presenceMinutes = 15) {
        // The presence limit is written before DataModuleCreate, because the clean-up runs inside
        // that call; a value written afterwards would come too late for it.
        auto desk = std::make_unique<Desk>("DeskC");
        desk->settings.WriteInteger("Config", "PresenceMinutes", presenceMinutes);
        desk->dm->DataModuleCreate();
        EXPECT_TRUE(desk->dm->IBD().Connected());
        return desk;
    }
    // An in-memory table is reached through the session of desk a alone and a stored one through
    // the database name as well, so both kinds are seen as desk a sees them.
    std::unique_ptr<vrd::TVRDTable> Table(const char* name, bool inMemory) {
        auto t = std::make_unique<vrd::TVRDTable>(nullptr);
        t->SetSessionName(a.dm->IBD().SessionName());
        if (inMemory)
            t->SetInMemory(true);
        else
            t->SetDatabaseName(kDatabaseName);
        t->SetTableName(name);
        return t;
    }
    // One row, every required column given a value of its type.
    static void AppendFilled(vrd::TVRDTable& t) {
        t.Append();
        for (int i = 0; i < t.FieldCount(); ++i) {
            vrd::data::TField& f = t.Fields(i);
            // The first column is filled even when it is not required, so a table without required
            // columns still gets a row that holds a value.
            if (!f.Required() && i > 0) continue;
            switch (f.DataType()) {
                case vrd::rtl::ftString: f.SetAsString("1"); break;
                case vrd::rtl::ftBoolean: f.SetAsBoolean(true); break;
                case vrd::rtl::ftDate:
                case vrd::rtl::ftTime:
                case vrd::rtl::ftDateTime: f.SetAsDateTime(vrd::rtl::EncodeDateTime(2026, 12, 14, 10, 0, 0, 0)); break;
                default: f.SetAsInteger(1);
            }
        }
        t.Post();
    }
};

TEST_F(StartupTest, AStartDeletesPresenceRowsOfOtherDaysAndOfStoppedDesks) {
    // Now is 14/12/2026 10:00.
    struct Row {
        const char* id;  // "" null
        const char* when;  // "" null
    };
    // At 15 minutes the row of 09:44 is 16 minutes old and goes. The row of 13/12 23:59 is only
    // 601 minutes old, inside a limit of 2000, and goes because of its day. The row without an ID
    // goes although its time is the present one, and so does the row without a time.
    const Row rows[] = {{"0C0C0C0C", "14/12/2026 10:00"}, {"0D0D0D0D", "14/12/2026 09:44"},
                        {"0E0E0E0E", "13/12/2026 23:59"}, {"0F0F0F0F", "15/12/2026 00:05"},
                        {"", "14/12/2026 10:00"},         {"01010101", ""}};
    struct Case {
        const char* name;
        int presenceMinutes;
        QStringList left;
    };
    const Case cases[] = {
        {"15 minutes: only the fresh row of today stays", 15, {"0C0C0C0C"}},
        {"longer than a day: rows of today stay, yesterday's and tomorrow's go", 2000, {"0C0C0C0C", "0D0D0D0D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec(a, "DELETE FROM REDEUSERS");
        for (const Row& r : rows) {
            QDateTime when = QDateTime::fromString(r.when, "dd/MM/yyyy hh:mm");
            // setTimeSpec relabels the clock reading without converting it, so 10:00 stays 10:00
            // whatever the time zone of the machine.
            when.setTimeSpec(Qt::UTC);
            Exec(a, "INSERT INTO REDEUSERS (ComputerID, LastUpdate, LastConnect) VALUES (:id, :t, :t)",
                 {{"id", *r.id != 0 ? QVariant(QString(r.id)) : QVariant()},
                  {"t", *r.when != 0 ? QVariant(when) : QVariant()}});
        }
        auto c1 = Start(c.presenceMinutes);
        EXPECT_EQ(Rows(a, "SELECT ComputerID FROM REDEUSERS ORDER BY ComputerID"), c.left);
    }
}

TEST_F(StartupTest, BoardTablesHaveTheStoredDefinitionsAndEveryStartEmptiesThem) {
    for (const auto& [memory, stored] : {std::pair{"OCUPADO", "ENTRAHOSPEDE"}, std::pair{"RESERVADO", "RESERVAS"}}) {
        SCOPED_TRACE(memory);
        auto m = Table(memory, true);
        auto s = Table(stored, false);
        for (auto* t : {m.get(), s.get()}) {
            t->FieldDefs().Update();
            t->IndexDefs().Update();
        }
        // Two empty lists would compare equal, so the stored table must first prove to have
        // columns; the same guard stands before the indexes.
        ASSERT_GT(s->FieldDefs().Count(), 10);
        ASSERT_EQ(m->FieldDefs().Count(), s->FieldDefs().Count());
        for (int i = 0; i < s->FieldDefs().Count(); ++i) {
            // Columns are paired by position, so a different order fails as well as a different
            // definition.
            const vrd::data::TFieldDef& x = m->FieldDefs()[i];
            const vrd::data::TFieldDef& y = s->FieldDefs()[i];
            SCOPED_TRACE(y.Name);
            EXPECT_EQ(x.Name, y.Name);
            EXPECT_EQ(x.DataType, y.DataType);
            EXPECT_EQ(x.Size, y.Size);
            EXPECT_EQ(x.Required, y.Required);
        }
        ASSERT_GT(s->IndexDefs().Count(), 0);
        ASSERT_EQ(m->IndexDefs().Count(), s->IndexDefs().Count());
        for (int i = 0; i < s->IndexDefs().Count(); ++i) {
            EXPECT_EQ(m->IndexDefs()[i].Name, s->IndexDefs()[i].Name);
            EXPECT_EQ(m->IndexDefs()[i].Fields, s->IndexDefs()[i].Fields);
            EXPECT_EQ(m->IndexDefs()[i].Options, s->IndexDefs()[i].Options);
        }
    }
    // The file holds none of them.
    std::vector<std::string> names;
    a.dm->IBD().GetTableNames(names);
    for (const char* name : {"OCUPADO", "RESERVADO", "MAPCHART"}) EXPECT_EQ(std::count(names.begin(), names.end(), name), 0);

    // Each table gets a row first, since an empty table after the start proves nothing unless it
    // held something before.
    for (const char* name : {"OCUPADO", "RESERVADO", "MAPCHART"}) {
        auto t = Table(name, true);
        t->Open();
        AppendFilled(*t);
        EXPECT_EQ(t->RecordCount(), 1);
        t->Close();
    }
    auto c = Start();
    for (const char* name : {"OCUPADO", "RESERVADO", "MAPCHART"}) {
        SCOPED_TRACE(name);
        auto t = Table(name, true);
        t->Open();
        EXPECT_EQ(t->RecordCount(), 0);
        t->Close();
    }
    // MAPCHART has no stored table to be compared with, so its column count stands in for the
    // comparison.
    auto map = Table("MAPCHART", true);
    map->FieldDefs().Update();
    EXPECT_EQ(map->FieldDefs().Count(), 10);
    // StrucSQL is back on the hotel file.
    EXPECT_EQ(c->dm->StrucSQL().DatabaseName(), kDatabaseName);
    EXPECT_FALSE(c->dm->StrucSQL().InMemory());
}

}  // namespace
}  // namespace quarvel::test
