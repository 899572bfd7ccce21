// The disk page manager's commits and page transfers beside SQLite 3, both
// on a file of this machine's disk (a temporary folder, POSIX file layer):
//   - milliseconds per commit of 1 and of 10 changed pages (8,192-byte
//     pages of a 400-page file, a shared multi-user open): each commit takes
//     its pages (validated), changes a few bytes of each and commits.
//     Durable commits (a sync after the header marked "being written", after
//     the pages, after the header marked consistent) beside SQLite's
//     synchronous=FULL in WAL and in rollback-journal mode; commits with the
//     durable switch off beside synchronous=OFF in both modes. SQLite
//     (8,192-byte pages, prepared statements) updates 1 or 10 rows of a
//     20,000-row table that lie on different leaf pages, one transaction per
//     commit. All six take turns on their own files, a tenth of their
//     commits at a time. SQLite's durable commit is atomic; ours detects an
//     unfinished commit and flags the file for repair;
//   - ReadPage (from the operating system's cache) and WritePage (to it) in
//     MB/s, unencrypted and with page cipher 0: ReadPage over WritePage has
//     a goal of at most 1.25; what the cipher costs each is shown beside.
// Every measurement runs three times on a fresh file; the last benchmark
// prints the medians of the three runs and the ratios. A commit's figure
// in a run is the median of its commits; the mean is shown too, since a
// median leaves out SQLite's WAL checkpoints (one every 1,000 pages).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/run_figures.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/file_format.h"
#include "platform/files/posix_file_system.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using bench::Figures;
using bench::Median;
using bench::MedianOf;

constexpr int kRuns = 3;
constexpr int32_t kSession = 1;
constexpr int32_t kPageSize = 8192;
constexpr int32_t kFilePages = 400;
// Commits timed per run: durable ones wait for the disk.
constexpr int kDurableCommits = 200;
constexpr int kFastCommits = 2000;
// Pages read or written per run of the transfer benchmarks (64 MB), over a
// file of kTransferPages pages.
constexpr int32_t kTransferPages = 1024;
constexpr int kTransferPasses = 8;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The pages of commit k: 1 page, or 10 spread over the file.
std::vector<int32_t> PagesOfCommit(const std::vector<int32_t>& pageNos, int k, int pages) {
    std::vector<int32_t> chosen;
    const size_t stride = pageNos.size() / static_cast<size_t>(pages);
    for (int i = 0; i < pages; ++i) chosen.push_back(pageNos[(static_cast<size_t>(k) + i * stride) % pageNos.size()]);
    return chosen;
}

// ---------------------------------------------------------------- ours

// A database file of count committed pages, opened shared (multi-user).
class OurFile {
public:
    OurFile(int32_t count, const TVRDPassword& password) : scope_(files::PosixFileSystem::Instance()) {
        const std::string path = dir_.File("bench.vrd");
        {
            TVRDDiskPageManager creator;
            creator.CreateDatabaseFile(path, password, 8, kPageSize);
            creator.CloseDatabaseFile();
        }
        bool multiUser = true, needsRepair = false, readOnly = false;
        pm_.OpenDatabaseFile(path, password, multiUser, false, needsRepair, readOnly);
        pm_.SetDurableCommits(false);
        for (int32_t i = 0; i < count; ++i) {
            TVRDPage* page = pm_.AddPage(kSession, db_format::kTableRecordPage);
            std::fill(page->GetPageData(), page->GetPageData() + page->GetPageDataSize(), uint8_t(i));
            pageNos_.push_back(page->GetPageNo());
            pm_.ReleasePage(page);
        }
        pm_.ApplyChanges(kSession);
    }
    ~OurFile() { pm_.CloseDatabaseFile(); }

    TVRDDiskPageManager& Pm() { return pm_; }
    const std::vector<int32_t>& PageNos() const { return pageNos_; }

    void Commit(const std::vector<int32_t>& pageNos, int k) {
        for (int32_t pageNo : pageNos) {
            TVRDPage* page = pm_.GetPage(kSession, pageNo, true, db_format::kTableRecordPage);
            page->GetPageData()[k % 64] = uint8_t(k);
            page->SetModified(true);
            pm_.ReleasePage(page);
        }
        pm_.ApplyChanges(kSession);
    }

private:
    test::TempDir dir_;
    files::ScopedFileSystem scope_;
    TVRDDiskPageManager pm_;
    std::vector<int32_t> pageNos_;
};

std::string CommitName(int pages, const char* mode) {
    return "commit of " + std::to_string(pages) + (pages == 1 ? " page, " : " pages, ") + mode;
}

// MB/s of ReadPage or WritePage over every page of the file, several passes.
double TransferMBps(OurFile& file, bool write) {
    TVRDDiskPageManager& pm = file.Pm();
    std::vector<std::unique_ptr<TVRDPage>> pages;
    for (int32_t pageNo : file.PageNos()) {
        auto& page = pages.emplace_back(std::make_unique<TVRDPage>(&pm));
        page->SetPageNo(pageNo);
        page->AllocBuffer();
        // Warms the operating system's cache and fills the buffer.
        if (!pm.ReadPage(page.get())) return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kTransferPasses; ++pass) {
        for (auto& page : pages) {
            if (write) {
                pm.WritePage(page.get());
            } else if (!pm.ReadPage(page.get())) {
                return 0;
            }
        }
    }
    const double seconds = Seconds(start);
    benchmark::DoNotOptimize(pages.front()->GetPageData()[0]);
    return static_cast<double>(kPageSize) * static_cast<double>(pages.size()) * kTransferPasses / 1e6 / seconds;
}

void BM_OursPageTransfers(benchmark::State& state) {
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            for (const bool encrypted : {false, true}) {
                const std::string cipher = encrypted ? "cipher 0" : "unencrypted";
                OurFile file(kTransferPages, encrypted ? TVRDPassword{"bench", 0} : TVRDPassword{});
                Figures()["ReadPage MB/s, " + cipher].push_back(TransferMBps(file, false));
                Figures()["WritePage MB/s, " + cipher].push_back(TransferMBps(file, true));
            }
        }
    }
}
BENCHMARK(BM_OursPageTransfers)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---------------------------------------------------------------- SQLite

constexpr int64_t kSqliteRows = 20000;
constexpr int kRowBytes = 100;

// A table of kSqliteRows rows of 100 bytes (about 80 a leaf page): rows
// 2,000 apart never share a leaf.
class SqliteFile {
public:
    SqliteFile(const char* journal, const char* synchronous) {
        sqlite3_open(dir_.File("bench.db").c_str(), &db_);
        Exec("PRAGMA page_size=8192");
        Exec(std::string("PRAGMA journal_mode=") + journal);
        Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB NOT NULL)");
        const std::vector<uint8_t> row(kRowBytes, 1);
        Exec("BEGIN");
        sqlite3_stmt* insert = Prepare("INSERT INTO t(id, data) VALUES (?1, ?2)");
        for (int64_t id = 0; id < kSqliteRows; ++id) {
            sqlite3_bind_int64(insert, 1, id);
            sqlite3_bind_blob(insert, 2, row.data(), kRowBytes, SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) ok_ = false;
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
        Exec(std::string("PRAGMA synchronous=") + synchronous);
        begin_ = Prepare("BEGIN");
        commit_ = Prepare("COMMIT");
        update_ = Prepare("UPDATE t SET data = ?1 WHERE id = ?2");
    }
    ~SqliteFile() {
        sqlite3_finalize(begin_);
        sqlite3_finalize(commit_);
        sqlite3_finalize(update_);
        sqlite3_close(db_);
    }

    // One transaction that changes the leaf pages of the given rows.
    void Commit(int pages, int k) {
        row_[static_cast<size_t>(k % kRowBytes)] = uint8_t(k);
        Step(begin_);
        for (int i = 0; i < pages; ++i) {
            const int64_t id = (k + int64_t{i} * (kSqliteRows / 10)) % kSqliteRows;
            sqlite3_bind_blob(update_, 1, row_.data(), kRowBytes, SQLITE_STATIC);
            sqlite3_bind_int64(update_, 2, id);
            Step(update_);
        }
        Step(commit_);
    }
    bool Ok() const { return ok_; }

private:
    void Exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ok_ = false;
    }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) ok_ = false;
        return statement;
    }
    void Step(sqlite3_stmt* statement) {
        if (sqlite3_step(statement) != SQLITE_DONE) ok_ = false;
        sqlite3_reset(statement);
    }

    test::TempDir dir_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    std::vector<uint8_t> row_ = std::vector<uint8_t>(kRowBytes, 2);
    bool ok_ = true;
};

// ---------------------------------------------------------------- commits

// One engine and mode committing on its own file.
struct Contender {
    Contender(std::string n, bool d, std::function<void(int)> c)
        : name(std::move(n)), durable(d), commit(std::move(c)) {}
    std::string name;
    bool durable;
    std::function<void(int)> commit;
    int done = 0;
    std::vector<double> ms;
};

// Every contender's commits are timed in turns of a tenth of its count: a
// sync's cost on this shared machine changes from one minute to the next,
// and turns give each contender the same conditions.
void BM_Commits(benchmark::State& state) {
    constexpr int kTurns = 10;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            for (const int pages : {1, 10}) {
                OurFile durable(kFilePages, {}), fast(kFilePages, {});
                durable.Pm().SetDurableCommits(true);
                std::vector<std::unique_ptr<SqliteFile>> sqlite;
                std::vector<Contender> contenders;
                for (OurFile* file : {&durable, &fast}) {
                    contenders.emplace_back(
                        CommitName(pages, file == &durable ? "ours durable" : "ours no sync"), file == &durable,
                        [file, pages](int k) { file->Commit(PagesOfCommit(file->PageNos(), k, pages), k); });
                }
                for (const char* synchronous : {"FULL", "OFF"}) {
                    for (const char* journal : {"WAL", "DELETE"}) {
                        SqliteFile* file =
                            sqlite.emplace_back(std::make_unique<SqliteFile>(journal, synchronous)).get();
                        contenders.emplace_back(
                            CommitName(pages, (std::string("sqlite ") + synchronous + ", " + journal).c_str()),
                            std::string(synchronous) == "FULL", [file, pages](int k) { file->Commit(pages, k); });
                    }
                }
                for (int turn = 0; turn < kTurns; ++turn) {
                    for (Contender& c : contenders) {
                        const int count = (c.durable ? kDurableCommits : kFastCommits) / kTurns;
                        for (int i = 0; i < count; ++i, ++c.done) {
                            const auto start = std::chrono::steady_clock::now();
                            c.commit(c.done);
                            c.ms.push_back(Seconds(start) * 1000);
                        }
                    }
                }
                for (Contender& c : contenders) {
                    double sum = 0;
                    for (double m : c.ms) sum += m;
                    Figures()[c.name + " mean"].push_back(sum / static_cast<double>(c.ms.size()));
                    Figures()[c.name].push_back(Median(std::move(c.ms)));
                }
                for (const auto& file : sqlite)
                    if (!file->Ok()) state.SkipWithError("a SQLite statement failed");
            }
        }
    }
}
BENCHMARK(BM_Commits)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Ratios(benchmark::State& state) {
    for (auto _ : state) {
    }
    std::printf("\nmedians of %d runs; ratio = ours / SQLite (at or below 1.00: goal met)\n", kRuns);
    std::printf("%-9s %-8s %9s %-13s %9s %7s %12s\n", "commit", "ours", "ms", "SQLite", "ms", "ratio", "mean ratio");
    for (const int pages : {1, 10}) {
        const std::string what = std::to_string(pages) + (pages == 1 ? " page" : " pages");
        for (const char* mode : {"durable", "no sync"}) {
            const double ours = MedianOf(CommitName(pages, (std::string("ours ") + mode).c_str()));
            const char* synchronous = std::string(mode) == "durable" ? "FULL" : "OFF";
            for (const char* journal : {"WAL", "DELETE"}) {
                const std::string peer = std::string(synchronous) + ", " + journal;
                const std::string peerName = CommitName(pages, ("sqlite " + peer).c_str());
                const double sqlite = MedianOf(peerName);
                if (ours < 0 || sqlite <= 0) continue;
                const double oursMean = MedianOf(CommitName(pages, (std::string("ours ") + mode).c_str()) + " mean");
                const double sqliteMean = MedianOf(peerName + " mean");
                std::printf("%-9s %-8s %9.3f %-13s %9.3f %7.2f %12.2f\n", what.c_str(), mode, ours, peer.c_str(),
                            sqlite, ours / sqlite, oursMean / sqliteMean);
            }
        }
    }
    std::printf(
        "SQLite's durable commit is atomic; ours detects an unfinished commit and flags the file for repair.\n"
        "SQLite's figures include its SQL statements; ours drive the page manager directly.\n");
    // The goal: a page written costs at most a quarter more than a page
    // read (the write enciphers a copy once, the read deciphers in place).
    std::printf("\n%-12s %12s %12s %28s\n", "MB/s", "ReadPage", "WritePage", "ReadPage / WritePage (goal)");
    double read[2] = {-1, -1}, write[2] = {-1, -1};
    int row = 0;
    for (const char* cipher : {"unencrypted", "cipher 0"}) {
        read[row] = MedianOf(std::string("ReadPage MB/s, ") + cipher);
        write[row] = MedianOf(std::string("WritePage MB/s, ") + cipher);
        if (read[row] > 0 && write[row] > 0)
            std::printf("%-12s %12.0f %12.0f %21.2f (<= 1.25)\n", cipher, read[row], write[row],
                        read[row] / write[row]);
        ++row;
    }
    if (read[1] > 0 && write[1] > 0)
        std::printf("%-12s %11.2fx %11.2fx\n", "cipher cost", read[0] / read[1], write[0] / write[1]);
}
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
}  // namespace vrd
