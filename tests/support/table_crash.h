#pragma once
// The table-level crash workload shared by the crash tests and the engine
// helper: numbered changes of a ROOMS table (disk_rooms.h) in an encrypted
// file (cipher 0): autocommit inserts with BLOB values, updates that replace
// a BLOB value, deletes, and transactions of three changes, each reported
// once it is committed. The last changes are long transactions, each
// changing more than 256 pages (so that the pages it adds reach the file
// before its commit): a bulk insert with BLOB values that do not compress,
// the same rolled back, and deletes that free pages beside more inserts.
// After a crash the reopened file must check sound (leaks allowed), never
// flagged for repair, and hold exactly the rows after the reported changes,
// or after one more (the change in flight, whole); then it must take a long
// transaction of new work and check sound again with it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "tests/support/disk_rooms.h"
#include "tests/support/test_cursor.h"

namespace vrd::test {

constexpr int32_t kTableCrashShortChanges = 12;
constexpr int32_t kTableCrashChanges = 16;
constexpr int32_t kTableCrashRows = 20;

DiskSettings TableCrashSettings(const std::string& path);

// id -> the row, as the table must hold it after `changes` changes.
using TableCrashModel = std::map<int64_t, DiskRoom>;
TableCrashModel TableCrashModelAfter(int32_t changes);

// Creates the file with the table and its first rows.
void SetUpTableCrashFile(const std::string& path);

// A session and a cursor on the file's ROOMS table.
class TableCrashRun {
public:
    explicit TableCrashRun(const std::string& path);
    ~TableCrashRun();
    TableCrashRun(const TableCrashRun&) = delete;
    TableCrashRun& operator=(const TableCrashRun&) = delete;

    // Change n of the script, committed when it returns.
    void Change(int32_t n);
    // Every row, by id.
    TableCrashModel Rows();
    // The new work the check commits after a crash; the rows it leaves.
    TableCrashModel CommitNewWork(const TableCrashModel& before);

private:
    std::unique_ptr<TestSession> session_;
    std::unique_ptr<TestCursor> cursor_;
};

// Reopens the file after a crash as a desk does, without a repair (the
// open undoes a commit that died); empty when it checks sound (leaks
// allowed) and holds what the reported changes (or one more, whole) left,
// else what is wrong. A file still flagged for repair is wrong (*flagged
// tells it).
std::string CheckTableCrashFile(const std::string& path, int32_t reported, bool* flagged);

}  // namespace vrd::test
