// Prepared joins of two tables by lookups, run again and again with a new
// parameter value: a run keeps the built tree for the next (its two tables
// asleep between runs, its result table emptied and filled again) while the
// tables' definitions and the sizes that chose the lookups stay. Between
// runs this process and another one (vrdtool sql) on the same multi-user
// file change rows of both tables, restructure them (columns added, dropped
// and renamed, the index a lookup goes through or the outer table is read by
// dropped and made again, a table dropped and made anew), shrink the
// looked-up table below the size that pays for lookups and grow it back,
// inside transactions of this process too (committed or rolled back, or
// only reading while the other process commits). SQLite runs every change
// and every query alike: each run must give its rows. A run over a tree
// that a change made stale shows the old columns, misses or repeats rows,
// or gives rows where the statement must fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/query/query.h"
#include "tests/engine/sql/query/shared_file_fixture.h"
#include "tests/engine/sql/query/sqlite_reference.h"

namespace vrd::test {
namespace {

// Guests 1 to kGuests, stays of 20 rooms whose guest is missing one time in
// ten (a number beyond the guests, or null): a room's stays are about a
// tenth of the guests, so the guests are looked up by their key.
constexpr int kGuests = 200;
constexpr int kRooms = 20;
constexpr int kStays = 400;

class PreparedJoinSharingTest : public SharedFileTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        OpenSharedFile();
        ASSERT_FALSE(HasFatalFailure());
        const char* seed = std::getenv("VRD_PREPARED_JOIN_SEED");
        seed_ = seed != nullptr && *seed != '\0' ? std::strtoull(seed, nullptr, 10) : std::random_device{}();
        random_.seed(seed_);
        MakeStays();
        MakeGuests(Who::Here);
    }

    enum class Who { Here, Other };
    int Draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

    // Runs ours on the shared file, by this process or by the other, and
    // theirs on SQLite.
    void Run(Who who, const std::string& ours, const std::string& theirs) {
        SCOPED_TRACE(ours);
        if (who == Who::Other) {
            Other(ours);
        } else {
            TVRDQuery q(nullptr);
            q.SetDatabaseName("SHARED");
            q.SetSQLText(ours);
            q.ExecSQL();
        }
        sqlite_.Exec(theirs);
    }
    void Both(Who who, const std::string& text) { Run(who, text, text); }

    // A guest's name: letters, or now and then null.
    std::string Name() {
        if (Draw(0, 9) == 0) return "NULL";
        std::string letters(static_cast<size_t>(Draw(1, 20)), 'a');
        for (char& c : letters) c = static_cast<char>('a' + Draw(0, 25));
        return "'" + letters + "'";
    }
    void AddGuests(Who who, int from, int to) {
        std::string values;
        for (int cod = from; cod <= to; ++cod)
            values += (values.empty() ? "" : ", ") +
                      ("(" + std::to_string(cod) + ", " + Name() + ", " + std::to_string(Draw(0, 1000)) + ")");
        // Under the name's present name: it may be renamed.
        if (!values.empty()) Both(who, "INSERT INTO HOSPEDE (COD, " + nome_ + ", SALDO) VALUES " + values);
    }
    // The guests' table made (anew), indexed on its key, and filled.
    void MakeGuests(Who who) {
        Both(who, "CREATE TABLE HOSPEDE (COD INTEGER, NOME VARCHAR(20), SALDO INTEGER)");
        Both(who, "CREATE UNIQUE INDEX UX_COD ON HOSPEDE (COD)");
        guestIndex_ = true;
        nome_ = "NOME";
        guestColumns_ = 0;
        AddGuests(who, 1, kGuests);
    }
    // The stays' table made (anew) by this process, indexed by room, and
    // filled.
    void MakeStays() {
        Both(Who::Here,
             "CREATE TABLE ESTADIA (COD INTEGER, HOSP INTEGER, APART INTEGER, VALOR INTEGER, PRIMARY KEY (COD))");
        Both(Who::Here, "CREATE INDEX IX_APART ON ESTADIA (APART)");
        stayIndex_ = true;
        lastStay_ = 0;
        AddStays(Who::Here, kStays);
    }
    void AddStays(Who who, int count) {
        std::string values;
        for (int i = 0; i < count; ++i) {
            const int missing = Draw(0, 19);
            const std::string hosp = missing == 0   ? std::string("NULL")
                                     : missing == 1 ? std::to_string(kGuests + Draw(1, 50))
                                                    : std::to_string(Draw(1, kGuests));
            values += (values.empty() ? "" : ", ") +
                      ("(" + std::to_string(++lastStay_) + ", " + hosp + ", " + std::to_string(Draw(1, kRooms)) + ", " +
                       std::to_string(Draw(0, 500)) + ")");
        }
        Both(who, "INSERT INTO ESTADIA (COD, HOSP, APART, VALOR) VALUES " + values);
    }

    // One change of the rows or of the definitions, by who; Rows only
    // changes rows (what a transaction of this process may do).
    enum class Kind { Rows, Any };
    std::string Change(Who who, Kind kind) {
        const auto range = [&](int last, int width) {
            const int from = Draw(1, last);
            return " BETWEEN " + std::to_string(from) + " AND " + std::to_string(from + width);
        };
        switch (Draw(0, kind == Kind::Rows ? 5 : 12)) {
            case 0:
                AddStays(who, Draw(1, 30));
                return "stays added";
            case 1:
                Both(who, "DELETE FROM ESTADIA WHERE COD" + range(lastStay_, 40));
                return "stays deleted";
            case 2:
                Both(who, "UPDATE ESTADIA SET APART = " + std::to_string(Draw(1, kRooms)) + " WHERE COD" +
                              range(lastStay_, 40));
                return "stays moved";
            case 3:
                Both(who, "UPDATE ESTADIA SET HOSP = HOSP + " + std::to_string(Draw(-3, 3)) + " WHERE COD" +
                              range(lastStay_, 60));
                return "stays of other guests";
            case 4:
                Both(who, "DELETE FROM HOSPEDE WHERE COD" + range(kGuests, 30));
                return "guests deleted";
            case 5:
                Both(who, "UPDATE HOSPEDE SET SALDO = SALDO + 300 WHERE COD" + range(kGuests, 80));
                return "guests changed";
            case 6:
                // The new column shows in SELECT *.
                if (guestColumns_ == 0) {
                    Run(who, "ALTER TABLE HOSPEDE ADD (X INTEGER)", "ALTER TABLE HOSPEDE ADD COLUMN X INTEGER");
                    Both(who, "UPDATE HOSPEDE SET X = COD * 2 WHERE COD" + range(kGuests, 100));
                    guestColumns_ = 1;
                    return "guests' column added";
                }
                Both(who, "ALTER TABLE HOSPEDE DROP COLUMN X");
                guestColumns_ = 0;
                return "guests' column dropped";
            case 7:
                // The looked-up index gone: the join merges until it is back.
                if (guestIndex_) {
                    Run(who, "DROP INDEX HOSPEDE.UX_COD", "DROP INDEX UX_COD");
                } else {
                    Both(who, "CREATE UNIQUE INDEX UX_COD ON HOSPEDE (COD)");
                }
                guestIndex_ = !guestIndex_;
                return "guests' index dropped or made";
            case 8:
                // The outer table read without its index, then with it.
                if (stayIndex_) {
                    Run(who, "DROP INDEX ESTADIA.IX_APART", "DROP INDEX IX_APART");
                } else {
                    Both(who, "CREATE INDEX IX_APART ON ESTADIA (APART)");
                }
                stayIndex_ = !stayIndex_;
                return "stays' index dropped or made";
            case 9: {
                // The joins that show the name must fail while it is renamed.
                const std::string to = nome_ == "NOME" ? "NOVO" : "NOME";
                Both(who, "ALTER TABLE HOSPEDE RENAME COLUMN " + nome_ + " TO " + to);
                nome_ = to;
                return "guests' name renamed";
            }
            case 10:
                // Too few guests for lookups to pay, then all of them again.
                if (!shrunk_) {
                    Both(who, "DELETE FROM HOSPEDE WHERE COD > 30");
                } else {
                    AddGuests(who, 31, kGuests);
                }
                shrunk_ = !shrunk_;
                return "guests shrunk or grown";
            case 11:
                Both(who, "DROP TABLE HOSPEDE");
                MakeGuests(who);
                shrunk_ = false;
                return "guests' table made anew";
            default:
                return "nothing";
        }
    }

    // The rows of a prepared query run with :a = room, sorted.
    static Outcome Ours(TVRDQuery& q, int room) {
        Outcome out;
        try {
            q.Params()[0].SetAsInteger(room);
            q.Open();
            ReadRows(q, out);
        } catch (const std::exception& e) {
            out.failed = true;
            out.error = e.what();
        }
        std::sort(out.rows.begin(), out.rows.end());
        return out;
    }

    std::mt19937_64 random_;
    uint64_t seed_ = 0;
    Sqlite sqlite_;
    int lastStay_ = 0;
    bool guestIndex_ = true;
    bool stayIndex_ = true;
    bool shrunk_ = false;
    int guestColumns_ = 0;
    std::string nome_ = "NOME";
};

TEST_F(PreparedJoinSharingTest, KeptJoinsGiveSqlitesRowsWhateverChangedBetweenRuns) {
    SCOPED_TRACE("seed " + std::to_string(seed_) + " (replay with VRD_PREPARED_JOIN_SEED)");
    const std::vector<std::string> texts = {
        "SELECT E.COD, H.NOME, H.SALDO FROM ESTADIA E JOIN HOSPEDE H ON H.COD = E.HOSP WHERE E.APART = :a",
        // The looked-up table's own condition, tested on each row it gives.
        "SELECT E.VALOR, H.SALDO, E.COD FROM HOSPEDE H JOIN ESTADIA E ON E.HOSP = H.COD AND H.SALDO > 200 "
        "WHERE E.APART = :a",
        // Both sides the same table, looked up by its primary key.
        "SELECT A.COD, B.COD, B.APART FROM ESTADIA A JOIN ESTADIA B ON B.COD = A.HOSP WHERE A.APART = :a",
        "SELECT * FROM ESTADIA E JOIN HOSPEDE H ON H.COD = E.HOSP WHERE E.APART = :a",
    };
    std::vector<std::unique_ptr<TVRDQuery>> prepared;
    for (const std::string& text : texts) prepared.push_back(Prepared(text));
    int runs = 0, kept = 0, failures = 0;
    // Each prepared join with a room drawn, against SQLite.
    const auto runAll = [&](const std::string& after) {
        for (size_t t = 0; t < texts.size() && failures < 5; ++t) {
            TVRDQuery& q = *prepared[t];
            const uint64_t before = q.Processor()->ResultRun();
            const int room = Draw(1, kRooms + 1);
            std::string theirs = texts[t];
            theirs.replace(theirs.find(":a"), 2, std::to_string(room));
            const Outcome ours = Ours(q, room);
            const Outcome expected = sqlite_.Query(theirs);
            ++runs;
            if (!ours.failed && before != 0 && q.Processor()->ResultRun() == before) ++kept;
            if (ours.failed == expected.failed && ours.rows == expected.rows) continue;
            ++failures;
            ADD_FAILURE() << "after " << after << ": " << theirs << "\nengine "
                          << (ours.failed ? "failed: " + ours.error : std::to_string(ours.rows.size()) + " rows")
                          << ", SQLite "
                          << (expected.failed ? "failed: " + expected.error
                                              : std::to_string(expected.rows.size()) + " rows");
        }
    };
    runAll("preparing");
    for (int step = 0; step < 40 && failures < 5; ++step) {
        const int block = Draw(0, 9);
        if (block == 0) {
            // Changes of a transaction of this process, read by the runs
            // inside it, then committed or rolled back.
            const bool commit = Draw(0, 1) == 1;
            database_->StartTransaction();
            sqlite_.Exec("BEGIN");
            for (int n = Draw(1, 3); n > 0; --n) runAll("in a transaction: " + Change(Who::Here, Kind::Rows));
            if (commit) {
                database_->Commit();
                sqlite_.Exec("COMMIT");
            } else {
                database_->Rollback();
                sqlite_.Exec("ROLLBACK");
            }
            runAll(commit ? "the commit" : "the rollback");
        } else if (block == 1) {
            // A transaction that only reads, while the other process commits.
            database_->StartTransaction();
            for (int n = Draw(1, 3); n > 0; --n) runAll("in a reading transaction: " + Change(Who::Other, Kind::Rows));
            database_->Commit();
        } else {
            const Who who = Draw(0, 1) == 0 ? Who::Here : Who::Other;
            const std::string what = Change(who, Kind::Any);
            runAll(std::string(who == Who::Here ? "here: " : "other: ") + what);
        }
    }
    // With nothing changed between them every run keeps the tree of the
    // one before: no statement is built anew. Both tables are made anew
    // first: the changes above may have left a room with too many stays
    // for lookups to pay, or a table without the index a lookup goes
    // through (a merge of another statement over it, with an index made
    // for it, would change the table's definitions and end the kept trees
    // over it).
    Both(Who::Here, "DROP TABLE ESTADIA");
    MakeStays();
    Both(Who::Here, "DROP TABLE HOSPEDE");
    MakeGuests(Who::Here);
    for (size_t t = 0; t < texts.size(); ++t) {
        TVRDQuery& q = *prepared[t];
        uint64_t built = 0;
        for (int room = 1; room <= 4; ++room) {
            std::string theirs = texts[t];
            theirs.replace(theirs.find(":a"), 2, std::to_string(room));
            EXPECT_EQ(Ours(q, room).rows, sqlite_.Query(theirs).rows) << theirs;
            if (room > 1) {
                EXPECT_EQ(q.Processor()->ResultRun(), built) << "run again on the kept tree: " << texts[t];
            }
            built = q.Processor()->ResultRun();
        }
    }
    std::printf("[ prepared joins ] seed %llu: %d runs, %d of them on a kept tree\n",
                static_cast<unsigned long long>(seed_), runs, kept);
    // How many of the runs among the changes keep their trees depends on
    // the draw (a shrunk guests' table or a dropped index ends lookups until
    // it is undone); some must.
    EXPECT_GT(kept, 0) << "the runs keep their trees";
}

}  // namespace
}  // namespace vrd::test
