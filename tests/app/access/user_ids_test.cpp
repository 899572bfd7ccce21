// Two desks adding users at the same moment never take the same id.

#include <atomic>
#include <sstream>
#include <set>
#include <thread>

#include "tests/app/access/access_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"

namespace quarvel::test {
namespace {

using vrd::test::AppEnvironment;

// Two desks in one process share the table, each adding from its own thread. Uniqueness is checked
// twice, in the ids the calls returned and in the stored rows, because one could be right while
// the other is wrong.
TEST(UserIdsTest, TwoDesksAddingUsersAtOnceTakeDifferentIds) {
    AppEnvironment env;
    AccessDesk a("DeskA");
    AccessDesk b("DeskB");
    // The table, without an administrator.
    a.access->ExecuteSQL("CREATE TABLE ACUsers ( IdUser Integer, Nome varchar(30), Login varchar(15), "
                         "Senha varchar(255), Email varchar(100), Privilegiado Integer, Tipo char(1), Perfil Integer )");
    // Rounds of simultaneous inserts; each round starts both desks at one
    // barrier so that the reads of the greatest id meet.
    constexpr int kRounds = 4;
    constexpr int kPerDesk = 12;
    std::vector<int> ids;
    for (int round = 0; round < kRounds; ++round) {
        // The counter is made anew for each round, so the wait below begins at zero every time.
        std::atomic<int> ready{0};
        std::vector<int> idsA, idsB;
        auto run = [&](AccessDesk& desk, std::vector<int>& out, const char* prefix) {
            // Each thread counts itself in and spins until the other has too. Without this the
            // first thread could finish its twelve inserts before the second had started.
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            for (int i = 0; i < kPerDesk; ++i) {
                // Prefix, round and index keep the logins apart: the fourth insert of desk a in
                // round 0 is "a0_3". Only the ids can then collide.
                const QString login = QString("%1%2_%3").arg(prefix).arg(round).arg(i);
                out.push_back(desk.access->InsertUser(login, "", login, "", 0, false));
            }
        };
        std::thread ta([&] { run(a, idsA, "a"); });
        std::thread tb([&] { run(b, idsB, "b"); });
        // Both joins must come before the vectors are read, since the threads fill them without a
        // lock.
        ta.join();
        tb.join();
        ids.insert(ids.end(), idsA.begin(), idsA.end());
        ids.insert(ids.end(), idsB.begin(), idsB.end());
    }
    const std::set<int> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size()) << "an id was returned twice";
    std::vector<QString> stored = a.Column("SELECT IdUser FROM ACUsers");
    const std::set<QString> storedDistinct(stored.begin(), stored.end());
    // Two desks, four rounds and twelve inserts make 96 rows.
    EXPECT_EQ(stored.size(), static_cast<size_t>(2 * kRounds * kPerDesk));
    EXPECT_EQ(storedDistinct.size(), stored.size()) << "two rows share an id";
    // With 96 distinct ids counted from 1, a greatest id of 96 means that no number was skipped.
    EXPECT_EQ(*distinct.rbegin(), 2 * kRounds * kPerDesk);
}

TEST(UserIdsTest, TwoProcessesAddingUsersAtOnceTakeDifferentIds) {
    AppEnvironment env;
    AccessDesk here;
    here.access->ExecuteSQL("CREATE TABLE ACUsers ( IdUser Integer, Nome varchar(30), Login varchar(15), "
                            "Senha varchar(255), Email varchar(100), Privilegiado Integer, Tipo char(1), "
                            "Perfil Integer )");
    // Two more desks, each a process of its own on the same file, and this
    // one: three writers at once.
    vrd::test::ChildProcess first(ACCESS_HELPER_PATH);
    vrd::test::ChildProcess second(ACCESS_HELPER_PATH);
    constexpr int kPerDesk = 15;
    std::vector<int> ids;
    // A reply is the word "ids" followed by numbers. The loop ends at the first thing that is not
    // a number, so a short reply shows up only in the total below.
    auto read = [&ids](const std::string& reply) {
        std::istringstream in(reply);
        std::string word;
        in >> word;
        EXPECT_EQ(word, "ids") << reply;
        for (int id = 0; in >> id;) ids.push_back(id);
    };
    for (int round = 0; round < 2; ++round) {
        const std::string r = std::to_string(round);
        // Both commands go out before the local inserts and the replies are read after them, so
        // the three writers overlap. Waiting for the first reply here would make them take turns.
        ASSERT_TRUE(first.Send("insert " + std::to_string(kPerDesk) + " p" + r + "_"));
        ASSERT_TRUE(second.Send("insert " + std::to_string(kPerDesk) + " q" + r + "_"));
        for (int i = 0; i < kPerDesk; ++i)
            ids.push_back(here.access->InsertUser(QString("h%1_%2").arg(round).arg(i), "", "h", "", 0, false));
        read(first.Reply(60000));
        read(second.Reply(60000));
    }
    const std::set<int> distinct(ids.begin(), ids.end());
    // Two rounds, three writers and 15 inserts make 90 ids.
    EXPECT_EQ(ids.size(), static_cast<size_t>(2 * 3 * kPerDesk));
    EXPECT_EQ(distinct.size(), ids.size()) << "an id was taken twice";
    const std::vector<QString> stored = here.Column("SELECT IdUser FROM ACUsers");
    EXPECT_EQ(std::set<QString>(stored.begin(), stored.end()).size(), stored.size());
}

}  // namespace
}  // namespace quarvel::test
