/*
 * Runs a fixed series of numbered changes on a ROOMS table and works out, from the change number
 * alone, which rows the table must hold afterwards. StepOf describes a change;
 * TableCrashModelAfter applies such steps to a model in memory, while TableCrashRun::Change
 * applies them to the database. The file is set up first, then the changes run in order from 1,
 * since each step builds on the rows left by those before it. CheckTableCrashFile later opens the
 * file again and compares its rows with the model.
 */
#include "tests/support/table_crash.h"

#include <algorithm>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/storage/disk/database_check.h"

namespace vrd::test {
namespace {

// The rows as one comparable text each; an emptied BLOB value counts as
// none.
std::string RowText(const DiskRoom& r) {
    const bool blob = r.BlobField >= 0 && !r.Blob.empty();
    // The BLOB's field number is part of the text, so a value that turns up in another BLOB field
    // counts as a difference.
    return std::to_string(r.Id) + "|" + std::to_string(r.Code) + "|" + std::to_string(r.Group) + "|" + r.Name + "|" +
           (blob ? std::to_string(r.BlobField) + ":" + r.Blob : std::string("-"));
}

std::string ModelText(const TableCrashModel& model) {
    std::string text;
    for (const auto& [id, row] : model) text += RowText(row) + "\n";
    return text;
}

DiskRoom WithBlob(DiskRoom room, int64_t seed, size_t length) {
    // The seed picks the field as well as the content, and must not be negative: seed 7 takes
    // entry 1.
    room.BlobField = kRoomBlobFields[seed % 3];
    room.Blob = RoomBlobText(seed, length);
    return room;
}

// What change n does: rows put (inserted or replaced) and ids deleted; a
// rolled-back change leaves the rows as they were.
struct Step {
    // Puts are applied before deletes, in the model and in the database alike.
    std::vector<DiskRoom> puts;
    std::vector<int64_t> deletes;
    // Steps without a transaction hold exactly one put or one delete.
    bool transaction = false;
    // Set only together with transaction, because Change calls Rollback without looking at that
    // flag.
    bool rollback = false;
};

// Bytes that no BLOB compression shrinks, different for every seed.
std::string NoisyBlob(int64_t seed, size_t length) {
    std::string bytes(length, '\0');
    // The + 1 gives seed 0 a non-zero state; the xor and shift steps below would stay at zero for
    // ever.
    uint64_t x = uint64_t(seed) * 0x9E3779B97F4A7C15ull + 1;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = char(x >> 56);
    }
    return bytes;
}

// Rows first..first + count - 1, each with a BLOB value of three pages.
void AddLongRows(Step& step, int64_t first, int32_t count) {
    for (int64_t id = first; id < first + count; ++id) {
        DiskRoom room = PlainRoom(id);
        room.BlobField = kRoomNotesZip;
        // Seeded by the id, so the model and the run build the same bytes independently of each
        // other.
        room.Blob = NoisyBlob(id, 20000);
        step.puts.push_back(room);
    }
}

// The long transactions: about 400 pages added (and, in the last, 200
// freed) each.
Step LongStepOf(int32_t n) {
    Step step;
    step.transaction = true;
    // Counts the long changes from 1. They depend on each other: the third and fourth delete rows
    // that the first and third added.
    switch (n - kTableCrashShortChanges) {
        case 1:
            AddLongRows(step, 1000, 120);
            break;
        case 2:
            // Rows 2000 to 2119 are written and then undone, so no later step may count on them.
            AddLongRows(step, 2000, 120);
            step.rollback = true;
            break;
        case 3:
            for (int64_t id = 1000; id < 1060; ++id) step.deletes.push_back(id);
            AddLongRows(step, 3000, 100);
            break;
        // Removes the rest of the first long change's rows and half of the third's, leaving 3050
        // to 3099. A fifth long change would land here too and fail in Change, as these rows would
        // be gone.
        default:
            for (int64_t id = 1060; id < 1120; ++id) step.deletes.push_back(id);
            for (int64_t id = 3000; id < 3050; ++id) step.deletes.push_back(id);
            break;
    }
    return step;
}

Step StepOf(int32_t n, const TableCrashModel& before) {
    if (n > kTableCrashShortChanges) return LongStepOf(n);
    Step step;
    // Gives an id from 1 to kTableCrashRows, the range of the starting rows. The row must still be
    // in before, as at() throws for a missing one; keep this in mind when changing the row count
    // or the delete rule in case 3.
    const int64_t existing = n % kTableCrashRows + 1;
    switch (n % 4) {
        case 1:
            step.puts.push_back(WithBlob(PlainRoom(100 + n), n, 300));
            break;
        // Change 6, for example, sets Group to 1006 and gives the row a new BLOB from seed 7.
        case 2: {
            DiskRoom room = before.at(existing);
            room.Group = 1000 + n;
            step.puts.push_back(WithBlob(room, n + 1, 200));
            break;
        }
        case 3:
            step.deletes.push_back(n * 7 % kTableCrashRows + 1);
            break;
        // Mixes an insert, an update and a delete in one transaction. Change 4 inserts row 204,
        // updates one starting row and deletes row 101, which change 1 inserted; n - 3 always
        // points at such an insert.
        default: {
            step.transaction = true;
            step.puts.push_back(WithBlob(PlainRoom(200 + n), n, 150));
            // Copied without WithBlob, so the update keeps whatever BLOB the row had.
            DiskRoom room = before.at(existing);
            room.Group = 2000 + n;
            step.puts.push_back(room);
            step.deletes.push_back(100 + n - 3);
            break;
        }
    }
    return step;
}

}  // namespace

DiskSettings TableCrashSettings(const std::string& path) {
    DiskSettings s;
    s.FileName = path;
    s.Password = {"senha", 0};
    return s;
}

// With 0 changes this gives the starting rows, where every fourth id has a BLOB: row 4 asks for
// length 104. Each call replays all steps from the start.
TableCrashModel TableCrashModelAfter(int32_t changes) {
    TableCrashModel model;
    for (int64_t id = 1; id <= kTableCrashRows; ++id)
        model[id] = id % 4 == 0 ? WithBlob(PlainRoom(id), id, 100 + size_t(id)) : PlainRoom(id);
    for (int32_t n = 1; n <= changes; ++n) {
        const Step step = StepOf(n, model);
        if (step.rollback) continue;
        for (const DiskRoom& room : step.puts) model[room.Id] = room;
        for (int64_t id : step.deletes) model.erase(id);
    }
    return model;
}

void SetUpTableCrashFile(const std::string& path) {
    TestSession creator;
    creator.Settings() = TableCrashSettings(path);
    creator.CreateDatabase();
    TestSession session;
    session.ConnectFile(TableCrashSettings(path));
    {
        TVRDFieldDefs fields;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        DiskRoomsDefs(fields, indexes, constraints);
        TestCursor(&session, "ROOMS").CreateTable(fields, indexes, constraints);
        // Lives in this block so that the cursor is gone before the session disconnects.
        TestCursor cursor(&session, "ROOMS");
        cursor.OpenTable();
        session.StartTransaction();
        for (const auto& [id, room] : TableCrashModelAfter(0)) InsertRoom(cursor, room);
        session.Commit(true);
    }
    session.Disconnect();
}

TableCrashRun::TableCrashRun(const std::string& path) : session_(std::make_unique<TestSession>()) {
    session_->ConnectFile(TableCrashSettings(path));
    cursor_ = std::make_unique<TestCursor>(session_.get(), "ROOMS");
    cursor_->OpenTable();
}

TableCrashRun::~TableCrashRun() {
    try {
        // The cursor goes first because it was built on the session. An exception that left the
        // destructor would end the process.
        cursor_.reset();
        session_->Disconnect();
    } catch (...) {
        // A crashed run's file may refuse the close: nothing is left to say.
    }
}

// Needs changes 1 to n - 1 to be in the table already, since the step is worked out from the model
// and not from the file.
void TableCrashRun::Change(int32_t n) {
    // The rows before the change, to know what an update keeps.
    const Step step = StepOf(n, TableCrashModelAfter(n - 1));
    if (step.transaction) session_->StartTransaction();
    try {
        for (const DiskRoom& room : step.puts) {
            // The step does not say whether a put is new, so the table decides: a row that is
            // found is edited in place, otherwise it is inserted.
            if (LocateRoom(*cursor_, room.Id)) {
                cursor_->EditRecord();
                FillRoom(*cursor_, room);
                PostLocked(*cursor_);
            } else {
                InsertRoom(*cursor_, room);
            }
        }
        for (int64_t id : step.deletes) {
            // A missing row means the table has drifted from the model, so it fails here instead
            // of passing as deleted.
            if (!LocateRoom(*cursor_, id)) throw EVRDException(99998, "Record was not deleted");
            DeleteLocked(*cursor_);
        }
    } catch (...) {
        if (step.transaction) session_->Rollback();
        throw;
    }
    // All puts and deletes have been carried out by now, so a rollback step has real work to undo.
    if (step.rollback)
        session_->Rollback();
    else if (step.transaction)
        session_->Commit(false);
}

TableCrashModel TableCrashRun::CommitNewWork(const TableCrashModel& before) {
    // Past the early-write limit again, into space the crash may have left
    // free, with deletes that free more.
    Step step;
    // Ids 5000 to 5099 lie above those of the long changes. They are inserted without a lookup, so
    // the table must not hold them yet.
    AddLongRows(step, 5000, 100);
    // Picked from the rows before the new work, so the new even ids stay: rows 1, 2 and 3 lose
    // only 2.
    for (const auto& [id, room] : before)
        if (id % 2 == 0) step.deletes.push_back(id);
    TableCrashModel after = before;
    for (const DiskRoom& room : step.puts) after[room.Id] = room;
    for (int64_t id : step.deletes) after.erase(id);
    session_->StartTransaction();
    try {
        for (const DiskRoom& room : step.puts) InsertRoom(*cursor_, room);
        for (int64_t id : step.deletes) {
            if (!LocateRoom(*cursor_, id)) throw EVRDException(99998, "Record was not deleted");
            DeleteLocked(*cursor_);
        }
    } catch (...) {
        session_->Rollback();
        throw;
    }
    session_->Commit(true);
    return after;
}

// Reads through the cursor from the start until a read finds nothing more; keying by id makes the
// result independent of the cursor's order.
TableCrashModel TableCrashRun::Rows() {
    TableCrashModel rows;
    cursor_->GotoBegin();
    while (cursor_->GetRecord(kNavNext) == kNavFound) {
        const DiskRoom room = ReadRoom(*cursor_);
        rows[room.Id] = room;
    }
    return rows;
}

// Returns an empty text when the file passes, otherwise what went wrong first. reported is the
// number of changes known to be complete, and flagged must point to a bool, as it is written
// without a test.
std::string CheckTableCrashFile(const std::string& path, int32_t reported, bool* flagged) {
    // Opened as a desk opens it, without a repair: the open undoes a
    // commit that died, from its journal.
    std::string now;
    try {
        // The run ends with this block, which disconnects it before CheckDatabaseFile looks at the
        // file.
        TableCrashRun run(path);
        now = ModelText(run.Rows());
    } catch (const EVRDException& e) {
        // The error takes the place of the rows, so it matches no model and shows up in the
        // message below unless the check reports something first.
        now = std::string("open: ") + e.what();
    }
    const TVRDDatabaseCheck report = CheckDatabaseFile(path, TableCrashSettings(path).Password);
    *flagged = std::find(report.Problems.begin(), report.Problems.end(), "needs_repair") != report.Problems.end();
    if (*flagged) return "flagged for repair after the open";
    if (!report.Sound()) return "check: " + report.Problems.front();
    // A change may have been committed just before the crash without being reported. With 5
    // reported, the rows after 5 or after 6 are both right, but no mix of them; after the last
    // change there is no next state to allow.
    const bool expected = now == ModelText(TableCrashModelAfter(reported)) ||
                          (reported < kTableCrashChanges && now == ModelText(TableCrashModelAfter(reported + 1)));
    if (!expected) return "rows after " + std::to_string(reported) + " reported changes:\n" + now;
    // Free space and the maps serve new work after the crash: a long
    // transaction commits, the file checks sound with it and shows it
    // once reopened.
    TableCrashModel after;
    try {
        TableCrashRun run(path);
        after = run.CommitNewWork(run.Rows());
        // Compared within the same session first, which tells wrong work apart from work lost by
        // closing and reopening.
        if (ModelText(run.Rows()) != ModelText(after)) return "rows after the new work differ";
    } catch (const EVRDException& e) {
        return std::string("new work: ") + e.what();
    }
    const TVRDDatabaseCheck again = CheckDatabaseFile(path, TableCrashSettings(path).Password);
    if (!again.Sound()) return "check after the new work: " + again.Problems.front();
    TableCrashRun reopened(path);
    if (ModelText(reopened.Rows()) != ModelText(after)) return "rows after the new work differ once reopened";
    return "";
}

}  // namespace vrd::test
