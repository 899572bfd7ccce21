// Several writers on one file, each killed at a call of its own while the
// others go on (multi_writer.h): two to four helper processes commit
// transactions over W (rows with MEMO values of several pages) and C (one
// counter row per writer), and each dies at a random write, size change or
// sync, inside its commits, inside a recovery of another's, or between
// them. After every round each writer's rows and counter are what its
// acknowledged commits made them (a writer that died with its commit sent
// may show that commit whole or not at all), COUNT(*) agrees with the rows,
// no survivor failed but for a lock wait, and the file checks sound.
//
// Size: 3 rounds of each kind (plain, encrypted) in CI; 1,000 under
// VRD_LONG_TESTS (scripts/multi-writer-loop.sh runs that on a Release
// build). VRD_WRITER_SEED and VRD_WRITER_ROUNDS pick the seed and the
// rounds of a run by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/disk/database_check.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/multi_writer.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_size.h"

namespace vrd {
namespace {

using test::ChildProcess;

// A reply long enough for a lock wait of the engine's full poll.
constexpr int kReplyMs = 180000;

// What one writer's rows and counter must be: row id -> version.
struct WriterState {
    std::map<int64_t, int64_t> Rows;
    int64_t Count = 0;
    bool operator==(const WriterState&) const = default;
};

std::string Text(const WriterState& s) {
    std::string out = "n=" + std::to_string(s.Count);
    for (const auto& [id, ver] : s.Rows) out += " " + std::to_string(id) + "@" + std::to_string(ver);
    return out;
}

// One writer across the rounds: its state as acknowledged, and where its
// new row ids go on.
struct Writer {
    int32_t Id = 0;
    WriterState State;
    int64_t NextRow = 0;
};

// How one writer's round ended.
struct RoundEnd {
    WriterState Before;  // as acknowledged
    WriterState After;   // with the transaction whose commit was sent
    bool CommitSent = false;
    bool Died = false;
    std::string Failure;  // a survivor's error other than a lock wait
};

bool IsLockWait(const std::string& reply) {
    // "Database is locked" and the table and record lock waits that ran out.
    for (const char* code : {"20213", "20230", "20236", "20209", "20210", "20232", "30401"})
        if (reply == std::string("error ") + code) return true;
    return false;
}

class MultiWriterKill : public test::EngineTest {
protected:
    void Run(const std::string& password, uint32_t seed, int64_t rounds) {
        test::TempDir dir;
        const std::string file = dir.File("writers.vdb");
        std::vector<std::string> create{"create", file};
        if (!password.empty()) create.insert(create.end(), {"--password", password});
        ASSERT_EQ(test::RunTool(VRDTOOL_PATH, create).exitCode, 0);
        const test::ToolResult schema = test::RunTool(VRDTOOL_PATH, Sql(file, password), test::kMultiWriterSchema);
        ASSERT_EQ(schema.exitCode, 0) << schema.err;
        std::vector<Writer> writers(4);
        std::string counters;
        for (int32_t w = 0; w < 4; ++w) {
            writers[size_t(w)].Id = w + 1;
            counters += "INSERT INTO C VALUES (" + std::to_string(w + 1) + ", 0);\n";
        }
        ASSERT_EQ(test::RunTool(VRDTOOL_PATH, Sql(file, password), counters).exitCode, 0);

        std::mt19937 rng(seed);
        for (int64_t round = 0; round < rounds; ++round) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
            const int32_t count = 2 + int32_t(rng() % 3);
            std::vector<RoundEnd> ends(static_cast<size_t>(count));
            std::vector<uint32_t> seeds(static_cast<size_t>(count));
            std::vector<int64_t> kills(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i) {
                seeds[size_t(i)] = rng();
                kills[size_t(i)] = 1 + int64_t(rng() % 400);
            }
            std::vector<std::thread> threads;
            for (int32_t i = 0; i < count; ++i)
                threads.emplace_back([&, i] {
                    RunWriter(file, password, writers[size_t(i)], kills[size_t(i)], seeds[size_t(i)],
                              ends[size_t(i)]);
                });
            for (std::thread& t : threads) t.join();
            for (int32_t i = 0; i < count; ++i)
                ASSERT_EQ(ends[size_t(i)].Failure, "") << "writer " << writers[size_t(i)].Id;

            // The file as a desk opening it now finds it (the open undoes a
            // commit that died).
            ChildProcess reader(ENGINE_HELPER_PATH, {"writer"});
            ASSERT_EQ(reader.Call("open " + file + " " + password, kReplyMs), "ok");
            const std::string rows = reader.Call("rows", kReplyMs);
            const std::string stored = reader.Call("counters", kReplyMs);
            const std::string total = reader.Call("count", kReplyMs);
            ASSERT_EQ(rows.rfind("ok", 0), 0u) << rows;
            ASSERT_EQ(stored.rfind("ok", 0), 0u) << stored;
            std::map<int32_t, WriterState> found;
            int64_t rowCount = 0;
            std::istringstream list(rows.substr(2));
            std::string item;
            while (std::getline(list >> std::ws, item, ',')) {
                int64_t id = 0, wr = 0, ver = 0, good = 0;
                char colon = 0;
                std::istringstream fields(item);
                fields >> id >> colon >> wr >> colon >> ver >> colon >> good;
                ASSERT_EQ(good, 1) << "row " << id << " version " << ver << " holds another value";
                found[int32_t(wr)].Rows[id] = ver;
                ++rowCount;
            }
            std::istringstream numbers(stored.substr(2));
            while (std::getline(numbers >> std::ws, item, ',')) {
                int64_t wr = 0, n = 0;
                char colon = 0;
                std::istringstream fields(item);
                fields >> wr >> colon >> n;
                found[int32_t(wr)].Count = n;
            }
            EXPECT_EQ(total, "ok " + std::to_string(rowCount));
            for (int32_t i = 0; i < count; ++i) {
                Writer& writer = writers[size_t(i)];
                const RoundEnd& end = ends[size_t(i)];
                const WriterState& now = found[writer.Id];
                if (now == end.Before) {
                    writer.State = end.Before;
                } else if (end.CommitSent && now == end.After) {
                    writer.State = end.After;
                } else {
                    ADD_FAILURE() << "writer " << writer.Id << (end.Died ? " (killed)" : "") << "\n file:   "
                                  << Text(now) << "\n before: " << Text(end.Before)
                                  << (end.CommitSent ? "\n after:  " + Text(end.After) : "");
                    return;
                }
            }
            reader.Call("close");
            const TVRDDatabaseCheck check = CheckDatabaseFile(file, TVRDPassword{password, 0});
            ASSERT_TRUE(check.Sound()) << check.Problems.front();
            if (HasFailure()) return;
        }
    }

private:
    static std::vector<std::string> Sql(const std::string& file, const std::string& password) {
        std::vector<std::string> args{"sql", file};
        if (!password.empty()) args.insert(args.end(), {"--password", password});
        return args;
    }

    // Runs transactions of one writer until it is killed, or ten of them
    // are done.
    static void RunWriter(const std::string& file, const std::string& password, Writer& writer, int64_t killAt,
                          uint32_t seed, RoundEnd& end) {
        end.Before = writer.State;
        ChildProcess helper(ENGINE_HELPER_PATH, {"writer"});
        auto call = [&](const std::string& request) { return helper.Call(request, kReplyMs); };
        std::string reply = call("open " + file + " " + password);
        if (reply == "ok") reply = call("killat " + std::to_string(killAt));
        std::mt19937 rng(seed);
        const std::string wr = std::to_string(writer.Id);
        for (int32_t t = 0; t < 10 && reply == "ok"; ++t) {
            WriterState after = writer.State;
            int64_t nextRow = writer.NextRow;
            std::vector<std::string> steps;
            auto pick = [&] {
                auto it = after.Rows.begin();
                std::advance(it, rng() % after.Rows.size());
                return it;
            };
            for (int32_t k = 0; k < 2; ++k) {
                const int64_t id = int64_t(writer.Id) * 1000000 + nextRow++;
                after.Rows[id] = 0;
                steps.push_back("memo " + std::to_string(id) + " 0 INSERT INTO W VALUES (" + std::to_string(id) +
                                ", " + wr + ", 0, :M)");
            }
            {
                auto it = pick();
                const int64_t ver = ++it->second;
                steps.push_back("memo " + std::to_string(it->first) + " " + std::to_string(ver) +
                                " UPDATE W SET VER = " + std::to_string(ver) + ", M = :M WHERE ID = " +
                                std::to_string(it->first));
            }
            if (after.Rows.size() > 6) {
                auto it = pick();
                steps.push_back("exec DELETE FROM W WHERE ID = " + std::to_string(it->first));
                after.Rows.erase(it);
            }
            steps.push_back("exec UPDATE C SET N = N + 1 WHERE WR = " + wr);
            ++after.Count;

            reply = call("begin");
            for (const std::string& step : steps) {
                if (reply != "ok" && reply != "ok 1") break;
                reply = call(step);
            }
            if (reply == "ok" || reply == "ok 1") {
                end.CommitSent = true;
                end.After = after;
                reply = call("commit");
                if (reply == "ok") {
                    writer.State = after;
                    writer.NextRow = nextRow;
                    end.Before = after;
                    end.CommitSent = false;
                    continue;
                }
            }
            if (reply == "eof") break;
            end.CommitSent = false;
            if (IsLockWait(reply)) {
                reply = call("rollback");
                continue;
            }
            end.Failure = "transaction " + std::to_string(t) + ": " + reply;
            return;
        }
        if (reply == "eof") {
            end.Died = true;
            // Ids the dead transaction may have committed are not used again.
            writer.NextRow += 2;
        } else if (reply != "ok" && end.Failure.empty()) {
            end.Failure = "open: " + reply;
        }
        // A commit acknowledged since the kill plan started can still be
        // the one the kill undid only if it was not acknowledged: nothing
        // more to record.
    }
};

struct Kind {
    const char* Name;
    const char* Password;
};

TEST_F(MultiWriterKill, EveryAcknowledgedCommitHoldsWhileOthersDie) {
    const int64_t rounds = test::EnvNumber("VRD_WRITER_ROUNDS", test::TestSize(3, 1000));
    for (const Kind kind : {Kind{"plain", ""}, Kind{"encrypted", "segredo"}}) {
        SCOPED_TRACE(kind.Name);
        const auto seed = uint32_t(test::EnvNumber("VRD_WRITER_SEED", std::random_device{}()));
        Run(kind.Password, seed, rounds);
        if (HasFailure()) return;
    }
}

// A writer dies between its two headers and its journal is deleted: the
// pages may hold part of its commit, and nothing can undo it. Every read,
// key lookups and scans alike, is refused as the commits are, with the
// message that says so and what a repair does; the repair says it too, and
// the rebuilt file reads again.
TEST_F(MultiWriterKill, AFileLeftMarkedWithoutItsJournalRefusesReadsUntilRepaired) {
    test::TempDir dir;
    const std::string file = dir.File("marked.vdb");
    ASSERT_EQ(test::RunTool(VRDTOOL_PATH, {"create", file}).exitCode, 0);
    std::string setUp = test::kMultiWriterSchema;
    setUp += "INSERT INTO C VALUES (1, 0);\n";
    ASSERT_EQ(test::RunTool(VRDTOOL_PATH, {"sql", file}, setUp).exitCode, 0);
    const std::string journal = file + "-journal";
    // The kill points from the first on, until one leaves the header marked.
    bool marked = false;
    for (int64_t killAt = 1; killAt < 200 && !marked; ++killAt) {
        {
            ChildProcess writer(ENGINE_HELPER_PATH, {"writer"});
            ASSERT_EQ(writer.Call("open " + file, kReplyMs), "ok");
            ASSERT_EQ(writer.Call("killat " + std::to_string(killAt)), "ok");
            std::string reply = writer.Call("begin");
            for (int64_t id = 1; id <= 3 && reply.rfind("ok", 0) == 0; ++id)
                reply = writer.Call("memo " + std::to_string(killAt * 10 + id) + " 0 INSERT INTO W VALUES (" +
                                    std::to_string(killAt * 10 + id) + ", 1, 0, :M)", kReplyMs);
            if (reply.rfind("ok", 0) == 0) reply = writer.Call("exec UPDATE C SET N = N + 1 WHERE WR = 1", kReplyMs);
            if (reply.rfind("ok", 0) == 0) reply = writer.Call("commit", kReplyMs);
            if (reply != "eof") continue;
        }
        const test::ToolResult header = test::RunTool(VRDTOOL_PATH, {"dbinfo", file});
        marked = header.out.find("commit_state 1") != std::string::npos;
    }
    ASSERT_TRUE(marked) << "no kill left the header marked";
    // With its journal the next open undoes the commit: no damage.
    EXPECT_EQ(CheckDatabaseFile(file, {}).Problems, std::vector<std::string>{"recoverable"});
    ASSERT_EQ(std::remove(journal.c_str()), 0);
    const TVRDDatabaseCheck check = CheckDatabaseFile(file, {});
    ASSERT_FALSE(check.Sound());
    EXPECT_EQ(check.Problems.front(), "needs_repair");

    const std::string refused =
        "Cannot read database. A commit was interrupted and cannot be undone: its rollback journal is missing or "
        "damaged. Repair rebuilds the database from what its pages hold now, which may keep part of that commit - "
        "Native error: 20908";
    for (const char* read : {"SELECT COUNT(*) FROM W", "SELECT N FROM C WHERE WR = 1", "SELECT * FROM W WHERE ID = 11"}) {
        SCOPED_TRACE(read);
        const test::ToolResult r = test::RunTool(VRDTOOL_PATH, {"sql", file, "-c", read});
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
    }
    const test::ToolResult repair = test::RunTool(VRDTOOL_PATH, {"repair", file});
    EXPECT_EQ(repair.exitCode, 0) << repair.err;
    EXPECT_EQ(repair.out.rfind("The last commit was interrupted and could not be undone", 0), 0u) << repair.out;
    EXPECT_NE(repair.out.find("replaced"), std::string::npos);
    const test::ToolResult after = test::RunTool(VRDTOOL_PATH, {"sql", file, "-c", "SELECT COUNT(*) FROM C"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
}

}  // namespace
}  // namespace vrd
