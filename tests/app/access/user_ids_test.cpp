// Two desks adding users at the same moment never take the same id.

#include <atomic>
#include <set>
#include <thread>

#include "tests/app/access/access_fixture.h"

namespace quarvel::test {
namespace {

using vrd::test::AppEnvironment;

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
        std::atomic<int> ready{0};
        std::vector<int> idsA, idsB;
        auto run = [&](AccessDesk& desk, std::vector<int>& out, const char* prefix) {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            for (int i = 0; i < kPerDesk; ++i) {
                const QString login = QString("%1%2_%3").arg(prefix).arg(round).arg(i);
                out.push_back(desk.access->InsertUser(login, "", login, "", 0, false));
            }
        };
        std::thread ta([&] { run(a, idsA, "a"); });
        std::thread tb([&] { run(b, idsB, "b"); });
        ta.join();
        tb.join();
        ids.insert(ids.end(), idsA.begin(), idsA.end());
        ids.insert(ids.end(), idsB.begin(), idsB.end());
    }
    const std::set<int> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size()) << "an id was returned twice";
    std::vector<QString> stored = a.Column("SELECT IdUser FROM ACUsers");
    const std::set<QString> storedDistinct(stored.begin(), stored.end());
    EXPECT_EQ(stored.size(), static_cast<size_t>(2 * kRounds * kPerDesk));
    EXPECT_EQ(storedDistinct.size(), stored.size()) << "two rows share an id";
    EXPECT_EQ(*distinct.rbegin(), 2 * kRounds * kPerDesk);
}

}  // namespace
}  // namespace quarvel::test
