/*
 * Moves table rows from one data set to another and builds the larger table operations on that:
 * copy to the same or another database, import from a data set, restructure, and the per-table
 * copy of a database rebuild. CopyTable, ImportTable and RestructureTable each create a target
 * table, run DoBeforeLongWork, hand the rows to CopyRecords, and run DoAfterLongWork through a
 * scope guard. Messages gather in the caller's log, and continueWork carries a stop request from
 * the progress callback back to the record loop. The waitShown_ flag ties the three long-work
 * methods together, so only a window that was started is updated or finished. Much of the clean-up
 * depends on the reverse order in which scope guards run.
 */
#include "engine/sql/dataset/table_copy.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>

#include "engine/core/base/ascii_case.h"
#include "engine/core/base/exception.h"
#include "engine/core/base/exception_message.h"
#include "engine/core/base/unique_name.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/core/base/scope_guard.h"
#include "engine/sql/dataset/field_copy.h"
#include "engine/sql/session/engine_dialogs.h"
#include "engine/sql/session/local_session.h"
#include "engine/sql/session/session_list.h"
#include "platform/files/file.h"

namespace vrd {

using namespace data;

namespace {

constexpr std::string_view kMemoryName = "MEMORY";
constexpr std::string_view kLineBreak = "\r\n";
// Upper limit for the number of records between two progress reports, so a large table still
// reports, and can be stopped, at short intervals.
constexpr int32_t kMaxProgressStep = 30;
// Native error code that RestructureTable looks for when creating the new table fails; it is then
// reported with the same code as the transaction check at the start of that method.
constexpr int32_t kCodeInTransaction = 20182;

std::string OwnerTableName(const TDataSet* owner) {
    const auto* table = dynamic_cast<const TVRDTable*>(owner);
    return table != nullptr ? table->TableName() : std::string("unknown");
}

// Swallows every exception of the step. Used for clean-up and repositioning, where a second
// failure must not replace the error being handled or stop the work.
void Ignoring(const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
    }
}

// Compares as text only: the path is made absolute and "." and ".." are folded, but links are not
// resolved, so the file need not exist. If no absolute path can be made, the given text comes back
// unchanged.
std::string NormalPath(std::string_view path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    return error ? std::string(path) : absolute.lexically_normal().string();
}

// The field of target that receives source field sourceField, or null.
TField* TargetFieldOf(TDataSet& source, TDataSet& target, const TField& sourceField, bool matchByFieldId) {
    // Following the identity needs engine tables on both sides; otherwise the name decides.
    auto* sourceTable = dynamic_cast<TVRDTable*>(&source);
    if (matchByFieldId && sourceTable != nullptr && dynamic_cast<TVRDTable*>(&target) != nullptr) {
        const TVRDAdvFieldDef* stored = sourceTable->AdvFieldDefs().Find(sourceField.FieldName());
        // A field the table has not stored yet has no identity to follow.
        if (stored != nullptr && stored->FieldId >= 0) {
            // The position in the edited definitions is taken as the position in the target, which
            // holds only when the target was created from these same definitions. If a field with
            // id 3 is renamed from "Qty" to "Amount" and stands at index 2, its values go to
            // target field 2 although the names differ.
            const TVRDAdvFieldDefs& wanted = sourceTable->RestructureFieldDefs();
            for (int32_t i = 0; i < wanted.Count(); ++i) {
                if (wanted.Items(i)->FieldId != stored->FieldId) continue;
                if (i < target.FieldCount()) return &target.Fields(i);
                break;
            }
        }
    }
    // Also reached when the id is no longer among the edited definitions: a target field of the
    // same name still receives the values, and without one the result is null and the caller skips
    // the field.
    return target.FindField(sourceField.FieldName());
}

}  // namespace

// ---------------------------------------------------------------- records

bool SameDatabaseFile(std::string_view a, std::string_view b) {
    files::FileIdentity first;
    files::FileIdentity second;
    files::FileSystem& fileSystem = files::CurrentFileSystem();
    // File identity decides only when both files can be identified, so two spellings of one file
    // count as equal. If either lookup fails, for instance because the file does not exist yet,
    // the normalized paths are compared instead.
    if (fileSystem.Identify(std::string(a), &first, nullptr) && fileSystem.Identify(std::string(b), &second, nullptr))
        return first == second;
    return NormalPath(a) == NormalPath(b);
}


int32_t CopyProgressPercent(int64_t counter, int64_t recordCount, int32_t progressLow, int32_t progressHigh) {
    // The range may run downwards, so the bounds for the clamp are sorted first; std::clamp
    // requires low not above high.
    const int32_t lowest = std::min(progressLow, progressHigh);
    const int32_t highest = std::max(progressLow, progressHigh);
    // A count of 0 (or a damaged one) says nothing of the share done: the
    // end of the range is the best answer.
    if (recordCount <= 0) return progressHigh;
    // The counter is the number of the next record, so counter - 1 records are done. With 200
    // records, counter 51 and the range 0 to 99, the share is 50 / 200 = 0.25 and 24.75 rounds to
    // 25.
    const double share = static_cast<double>(counter - 1) / static_cast<double>(recordCount);
    const double percent = progressLow + share * (progressHigh - progressLow);
    // The counter can pass the record count when that count changes during the copy; the clamp
    // keeps the answer inside the range.
    const double clamped = std::clamp(std::round(percent), static_cast<double>(lowest), static_cast<double>(highest));
    return static_cast<int32_t>(clamped);
}

// Copies the records from the first to the last through Insert, field copies and Post on the
// target, which must already be open. With ignoreErrors a failed field becomes Null and a failed
// record is dropped, both are logged and the result is false; without it the first such error is
// thrown after the pending insert is cancelled. A stop by the user also gives false, and the
// records posted until then stay unless the caller rolls them back.
bool CopyRecords(TDataSet* owner, TDataSet& source, TDataSet& target, std::string& log, bool& continueWork,
                 bool ignoreErrors, bool matchByFieldId, const TVRDTable::TCopyProgressEvent& progress,
                 int32_t progressLow, int32_t progressHigh) {
    bool result = true;
    source.CheckBrowseMode();
    int64_t counter = 1;
    const int64_t range = static_cast<int64_t>(progressHigh) - progressLow;
    // Aims at about one report per percent point. 1000 records over a range of 100 give 1000 / 100
    // + 1 = 11; 10000 records give 101, which the next line cuts to 30. An empty range would
    // divide by zero and is handled apart, and a downward range ends up at 1.
    const int64_t step = range == 0 ? 1 : std::max<int64_t>(1, source.RecordCount() / range + 1);
    const int64_t every = std::min<int64_t>(step, kMaxProgressStep);
    const std::string ownerName = OwnerTableName(owner);
    const auto* sourceTable = dynamic_cast<const TVRDTable*>(&source);
    const std::string sourceName = sourceTable != nullptr ? sourceTable->TableName() : std::string("unknown");

    Ignoring([&] { source.Refresh(); });
    TBookmark bookmark = source.GetBookmark();
    // Puts the source back on the record it stood on, on normal return and on exceptions alike.
    // The record may be unreachable by then, so a failure here is ignored.
    const TVRDScopeExit back([&] { Ignoring([&] { source.GotoBookmark(bookmark); }); });
    source.First();

    TFieldDefs& defs = source.FieldDefs();
    while (!source.Eof()) {
        target.Insert();
        try {
            // With as many field objects as definitions, both lists are taken to run in the same
            // order and are paired by index; otherwise each field is looked up by name, and a
            // definition without a field object is reported as unsupported.
            const bool byPlace = source.FieldCount() == defs.Count();
            for (int j = 0; j < defs.Count(); ++j) {
                TField* sourceField = byPlace ? &source.Fields(j) : source.FindField(defs[j].Name);
                if (sourceField == nullptr) {
                    const std::string text = rtl::Format(
                        "Error copying table \"%s\". Data type of field '%s' is not supported", {sourceName, defs[j].Name});
                    log += text;
                    log += kLineBreak;
                    if (!ignoreErrors) throw EVRDException(10499, text);
                    result = false;
                    continue;
                }
                TField* targetField = TargetFieldOf(source, target, *sourceField, matchByFieldId);
                // A source field without a counterpart is left out silently: it is neither logged
                // nor counted as an error, since the target may have fewer fields.
                if (targetField == nullptr) continue;
                try {
                    CopyFieldValue(*sourceField, *targetField);
                } catch (...) {
                    log += rtl::Format(
                        "Error copying table \"%s\". Record #%d, field '%s' was copied with Null value due to error: "
                        "%s\r\n",
                        {ownerName, counter, sourceField->FieldName(), CurrentExceptionMessage()});
                    // Clears whatever a half-done copy left in the field, so the record can still
                    // be posted with Null there. When errors are not ignored, the rethrow goes to
                    // the outer handler, which cancels the insert.
                    Ignoring([&] { targetField->Clear(); });
                    if (!ignoreErrors) throw;
                    result = false;
                }
            }
        } catch (...) {
            // The target must leave insert state before the exception goes on, or the half-filled
            // record would still be pending when the caller closes the table or rolls back.
            Ignoring([&] { target.Cancel(); });
            throw;
        }
        try {
            target.Post();
        } catch (...) {
            log += rtl::Format("Error copying table \"%s\". Record #%d was not imported due to error: %s\r\n",
                               {ownerName, counter, CurrentExceptionMessage()});
            log += kLineBreak;
            // Drops the refused record, so the next round of the loop can begin a new insert.
            Ignoring([&] { target.Cancel(); });
            if (!ignoreErrors) throw;
            result = false;
        }

        // Advanced before Next, so from here on the counter is the number of the record to be
        // read, which the recovery below uses as its record number.
        ++counter;
        try {
            source.Next();
        } catch (...) {
            // A record the source cannot read: go on at the next one that
            // it can position on, by number.
            bool moved = false;
            while (counter < source.RecordCount()) {
                try {
                    source.SetRecNo(counter);
                    moved = true;
                    break;
                } catch (...) {
                    log += "Record #" + std::to_string(counter) + " corrupted and skipped.";
                    log += kLineBreak;
                    ++counter;
                }
            }
            // No further record could be positioned on, so the copy ends with what it has.
            if (!moved) break;
        }

        // The counter is already one ahead, so the first report comes after the first record,
        // where counter is 2. With a step of 11 the next ones come at counter 13 and 24.
        if ((counter - 2) % every == 0) {
            const int32_t percent = CopyProgressPercent(counter, source.RecordCount(), progressLow, progressHigh);
            if (progress) {
                progress(source, percent, continueWork);
                // A stop request is looked at only here, after a report, so up to a full step of
                // records is still copied before it takes effect.
                if (!continueWork) {
                    log += "Terminated by User.";
                    log += kLineBreak;
                    result = false;
                    break;
                }
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------- wait window and events

namespace {

// Caption of the wait window, and whether pending events are processed right after it is shown.
struct TLongWorkTexts {
    std::string_view Text;
    bool LetEventsRun;
};

}  // namespace

// Temporary tables never show the window, and a silent database suppresses it. A table without a
// database component may show it.
bool TVRDTable::MayShowWaitWindow() {
    if (Temporary()) return false;
    return Database() == nullptr || !Database()->SilentMode;
}

// A handler set for the kind of work replaces the wait window altogether; waitShown_ then stays as
// it was, and the default progress and the finish leave the dialogs alone.
void TVRDTable::DoBeforeLongWork(TLongWork work) {
    const TDataSetNotifyEvent& event =
        work == TLongWork::Copy ? BeforeCopy : work == TLongWork::Import ? BeforeImport : BeforeRestructure;
    if (event) {
        event(*this);
        return;
    }
    if (!MayShowWaitWindow()) return;
    const TLongWorkTexts texts = work == TLongWork::Copy     ? TLongWorkTexts{"Copy Table...", true}
                                 : work == TLongWork::Import ? TLongWorkTexts{"Import Table...", false}
                                                             : TLongWorkTexts{"Restructure Table...", false};
    TVRDEngineDialogs& dialogs = EngineDialogs();
    dialogs.WaitStart(texts.Text);
    // Set only after WaitStart has returned, so a start that throws leaves nothing to finish.
    waitShown_ = true;
    if (texts.LetEventsRun) dialogs.ProcessPendingEvents();
}

// Returns the user's handler for this kind of work, or a default one that drives the wait window.
// The default captures this table, so it must not be kept longer than the table lives.
TVRDTable::TCopyProgressEvent TVRDTable::LongWorkProgress(TLongWork work) {
    const TCopyProgressEvent& event = work == TLongWork::Copy     ? OnCopyProgress
                                      : work == TLongWork::Import ? OnImportProgress
                                                                  : OnRestructureProgress;
    if (event) return event;
    return [this](TDataSet&, int32_t percent, bool& continueWork) {
        // Tested at each call and not when the handler is made, so it does nothing whenever no
        // window is up.
        if (!waitShown_) return;
        TVRDEngineDialogs& dialogs = EngineDialogs();
        const bool goOn = dialogs.WaitProgress(percent);
        dialogs.ProcessPendingEvents();
        // Only ever turns the flag off; writing goOn straight into it could undo a stop requested
        // earlier.
        if (!goOn) continueWork = false;
    };
}

void TVRDTable::DoAfterLongWork(TLongWork work) {
    const TDataSetNotifyEvent& event =
        work == TLongWork::Copy ? AfterCopy : work == TLongWork::Import ? AfterImport : AfterRestructure;
    if (event) {
        event(*this);
        return;
    }
    if (!waitShown_) return;
    // Cleared before the call, so the window is not finished twice even if WaitFinish throws.
    waitShown_ = false;
    EngineDialogs().WaitFinish();
}

// ---------------------------------------------------------------- copy

std::string TVRDTable::OwnDatabaseFileText() {
    // Text for messages about the table's own database: the memory name first, then the file name,
    // and the database name when no file name is known.
    if (InMemory()) return std::string(kMemoryName);
    if (Database() != nullptr && !Database()->DatabaseFileName().empty()) return Database()->DatabaseFileName();
    return DatabaseName();
}

// An empty target means the table's own database. The memory name matches only an in-memory table,
// and a temporary table or one without a database component matches no named file.
bool TVRDTable::IsOwnDatabaseFile(std::string_view targetFile) {
    if (targetFile.empty()) return true;
    if (InMemory()) return SameTextAscii(targetFile, kMemoryName);
    if (SameTextAscii(targetFile, kMemoryName) || Temporary() || Database() == nullptr) return false;
    const std::string& own = Database()->DatabaseFileName();
    return !own.empty() && SameDatabaseFile(own, targetFile);
}

// Copies this table under a new name into its own database, into memory, or into another database
// file opened just for the copy. With ignoreErrors, refusals are logged and give false; otherwise
// they throw. True means that the target was created and the record copy ran; record errors and a
// stop by the user show in the log and in continueWork, not in the result.
bool TVRDTable::CopyTable(std::string_view newTableName, std::string& log, bool& continueWork,
                          std::string_view targetFile, std::string_view targetPassword, bool ignoreErrors,
                          bool overwrite, bool copyIndexes, int32_t progressLow, int32_t progressHigh) {
    // The open state and position on entry are remembered because the table is closed and reopened
    // here; the guard below brings them back.
    const bool wasOpen = Active();
    TBookmark bookmark;
    if (wasOpen) {
        bookmark = GetBookmark();
        Close();
    }
    Open();

    std::unique_ptr<TVRDDatabase> targetDatabase;
    std::unique_ptr<TVRDTable> target;
    const TVRDScopeExit finish([&] {
        // The target goes before the component it uses.
        target.reset();
        // The two inner guards run in reverse order after DoAfterLongWork: first this table gets
        // its position back or is closed, then the temporary database component is freed.
        const TVRDScopeExit freeDatabase([&] { targetDatabase.reset(); });
        const TVRDScopeExit restore([&] {
            if (wasOpen)
                GotoBookmark(bookmark);
            else
                Close();
        });
        DoAfterLongWork(TLongWork::Copy);
    });

    const bool toMemory = SameTextAscii(targetFile, kMemoryName) || (targetFile.empty() && InMemory());
    const std::string targetText = targetFile.empty() ? OwnDatabaseFileText()
                                   : toMemory         ? std::string(kMemoryName)
                                                      : std::string(targetFile);
    // One way out for expected refusals: throws with the code, or logs the text and returns false
    // for the caller to pass on.
    auto refuse = [&](int32_t code, const std::string& text) {
        if (!ignoreErrors) throw EVRDException(code, text);
        log += text;
        log += kLineBreak;
        return false;
    };

    // Checked before the target is opened: a second component on the very
    // file this table reads is never needed to refuse it.
    if (IsOwnDatabaseFile(targetFile) && SameTextAscii(newTableName, TableName()))
        return refuse(30447, rtl::Format("Cannot copy table '%s.%s' into it self", {targetText, TableName()}));

    std::string targetDatabaseName;
    if (targetFile.empty()) {
        targetDatabaseName = DatabaseName();
    } else if (toMemory) {
        targetDatabaseName = std::string(kMemoryName);
    } else {
        // Another file needs a database component of its own. It gets a generated name so that it
        // does not collide in the session, and the target table finds it by that name, so it has
        // to outlive the target.
        targetDatabase = std::make_unique<TVRDDatabase>(nullptr);
        targetDatabase->SetDatabaseName(GenerateUniqueName("TempDb"));
        if (!SessionName().empty()) targetDatabase->SetSessionName(SessionName());
        targetDatabase->SetDatabaseFileName(targetFile);
        targetDatabase->Password = std::string(targetPassword);
        if (Database() != nullptr) {
            // Taken over from the source's database, so a silent source does not bring up dialogs
            // through the target.
            targetDatabase->SilentMode = Database()->SilentMode;
            targetDatabase->MultiUser = Database()->MultiUser;
        }
        try {
            targetDatabase->Open();
        } catch (...) {
            if (!ignoreErrors) throw;
            log += CurrentExceptionMessage();
            log += kLineBreak;
            return false;
        }
        targetDatabaseName = targetDatabase->DatabaseName();
    }

    // CopyRecords reads through field objects, so a definition without one would lose its data.
    // This is thrown even with ignoreErrors, and before the target table is touched.
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        if (FindField(FieldDefs()[i].Name) == nullptr)
            throw EVRDException(20297, "Cannot copy table \"%s\". Field object for field \"%s\" is not created.",
                                {TableName(), FieldDefs()[i].Name});
    }

    DoBeforeLongWork(TLongWork::Copy);

    target = std::make_unique<TVRDTable>(nullptr);
    target->SetSessionName(SessionName());
    target->SetDatabaseName(targetDatabaseName);
    if (targetFile.empty()) {
        // Only a copy inside the own database inherits these two properties; for a named target
        // the database name alone decides where the table goes.
        if (InMemory()) target->SetInMemory(true);
        if (Temporary()) target->SetTemporary(true);
    }
    target->SetTableName(newTableName);
    // The editable definitions are used, so changes made to them shape the copy. The records are
    // matched by field name below, not by field id.
    target->AdvFieldDefs().Assign(RestructureFieldDefs());
    if (copyIndexes) target->AdvIndexDefs().Assign(RestructureIndexDefs(), true);

    if (target->Exists()) {
        if (!overwrite)
            return refuse(toMemory ? 10515 : 30448,
                          rtl::Format("Table '%s.%s' already exists", {targetText, std::string(newTableName)}));
        // The existing table is gone from here on, even if creating the new one fails.
        target->DeleteTable();
    }
    try {
        target->CreateTable();
    } catch (...) {
        return refuse(30450, rtl::Format("Create table '%s.%s' error: '%s'",
                                         {targetText, std::string(newTableName), CurrentExceptionMessage()}));
    }

    target->Open();
    {
        // Closes the target before the outer guard destroys it, also when CopyRecords throws.
        const TVRDScopeExit closeTarget([&] { target->Close(); });
        CopyRecords(this, *this, *target, log, continueWork, ignoreErrors, false, LongWorkProgress(TLongWork::Copy),
                    progressLow, progressHigh);
    }
    return true;
}

// ---------------------------------------------------------------- import

bool TVRDTable::ImportTable(TDataSet& source, std::string& log, const TIndexDefs* indexDefs) {
    // Replaces this table's definitions with those of the source, creates the table and fills it.
    // The table must be closed on entry. Failures to create the table or to copy records go to the
    // log rather than being thrown, and the result is true only if nothing was added to the log,
    // so even one skipped index gives false.
    SetFiltered(false);
    const std::string logOnEntry = log;
    CheckInactive();

    IndexDefs().Clear();
    AdvIndexDefs().Clear();
    FieldDefs().Clear();
    AdvFieldDefs().Clear();
    // An engine source hands over its full definitions, and indexDefs is not used then. Any other
    // data set offers only the general field definitions, and its indexes must come through the
    // parameter.
    if (auto* engineSource = dynamic_cast<TVRDDataSet*>(&source)) {
        AdvFieldDefs().Assign(engineSource->AdvFieldDefs());
        AdvIndexDefs().Assign(engineSource->AdvIndexDefs(), true);
    } else {
        FieldDefs().Assign(source.FieldDefs());
        if (indexDefs != nullptr) {
            for (int i = 0; i < indexDefs->Count(); ++i) {
                const TIndexDef& def = (*indexDefs)[i];
                // An index without a field list has nothing this table could be built on, so it is
                // reported and left out while the import goes on.
                if (def.Fields.empty()) {
                    log += rtl::Format("Cannot import index '%s'. Index type is not supported, index skipped",
                                       {def.Name});
                    log += kLineBreak;
                    continue;
                }
                TIndexDef& copy = IndexDefs().Add(def.Name, def.Fields, def.Options);
                copy.DescFields = def.DescFields;
            }
        }
        for (int i = 0; i < IndexDefs().Count(); ++i) {
            // Only the first unnamed index is given this name; the break keeps a second one from
            // getting the same.
            if (!IndexDefs()[i].Name.empty()) continue;
            IndexDefs()[i].Name = "idxPrimaryKey";
            break;
        }
    }

    try {
        CreateTable();
    } catch (...) {
        log += rtl::Format("Error importing table. Cannot create table due to error: %s\r\n", {CurrentExceptionMessage()});
        return false;
    }

    Open();
    {
        const TVRDScopeExit closeTable([this] { Close(); });
        TVRDLocalCursor* cursor = Cursor();
        // The lock is taken on the cursor of the open table, so the guards must run in this order:
        // DoAfterLongWork, unlock, close. Declaring them differently would unlock through a cursor
        // whose table is already closed.
        cursor->LockDatabaseData();
        const TVRDScopeExit unlock([cursor] { cursor->UnlockDatabaseData(); });
        DoBeforeLongWork(TLongWork::Import);
        const TVRDScopeExit after([this] { DoAfterLongWork(TLongWork::Import); });
        std::string copyLog;
        bool continueWork = true;
        // Errors are always ignored here, so one bad record does not end the import. They collect
        // in a log of their own, which is added to the caller's log under one heading.
        CopyRecords(this, source, *this, copyLog, continueWork, true, false, LongWorkProgress(TLongWork::Import), 0,
                    100);
        if (!copyLog.empty())
            log += rtl::Format("Error importing table. Cannot copy data due to error: %s\r\n", {copyLog});
    }
    return log == logOnEntry;
}

// ---------------------------------------------------------------- restructure

bool TVRDTable::RestructureTable(std::string& log) {
    // Rebuilds the table with the edited definitions: the old table is renamed, a new one is
    // created under the original name, the rows are copied in a transaction, and the old table is
    // dropped. If the copy fails or is stopped, the new table is dropped and the old one gets its
    // name back.
    CheckInactive();
    bool continueWork = true;
    const std::string name = TableName();
    // Refused before anything changes: the rename below would refuse a
    // transaction with a code of its own.
    TVRDDatabase* database = OpenDatabase();
    const TVRDScopeExit giveBack([&] { CloseDatabase(database); });
    if (database->InTransaction())
        throw EVRDException(20180, "Cannot perform '%s' operation on a database in transaction",
                            {std::string("RestructureTable")});
    // From the rename to the last step no other process opens a table: one
    // that opened this table between the steps would find it made anew and
    // still empty, or half filled.
    const auto definitions = std::make_unique<TVRDLocalCursor>(database->EngineSession(), name);
    definitions->HoldTableDefinitions();
    // Declared after the guard that gives the database back, so the definitions are released while
    // the database is still held.
    const TVRDScopeExit releaseDefinitions([&] { definitions->ReleaseTableDefinitions(); });

    auto newTable = std::make_unique<TVRDTable>(nullptr);
    newTable->SetSessionName(SessionName());
    newTable->SetDatabaseName(DatabaseName());
    if (InMemory()) newTable->SetInMemory(true);
    if (Temporary()) newTable->SetTemporary(true);
    newTable->SetTableName(name);
    newTable->AdvFieldDefs().Assign(RestructureFieldDefs());
    newTable->AdvIndexDefs().Assign(RestructureIndexDefs(), false);
    // The edited definitions, kept apart from what the rename and the open
    // read again.
    TVRDAdvFieldDefs wanted;
    wanted.Assign(RestructureFieldDefs());

    // This component now stands for the old table under a generated name, which leaves the
    // original name free for newTable.
    RenameTable(GenerateUniqueName("OLD_" + name + "_"));

    // The old table back under its name, any table of that name dropped
    // first.
    auto undoRename = [&] {
        // The name is already right when the rename has been undone, so calling this again does
        // nothing. Otherwise both tables are closed first, and the new one must go before the name
        // can be reused.
        if (SameTextAscii(TableName(), name)) return;
        newTable->Close();
        Close();
        if (newTable->Exists()) newTable->DeleteTable();
        RenameTable(name);
    };

    try {
        newTable->CreateTable();
    } catch (...) {
        log += rtl::Format("Error restructuring table. Cannot create table due to error: %s\r\n", {CurrentExceptionMessage()});
        // Kept so that the original error can still be examined by type once the old table is
        // back; rethrowing it inside the local try is how its code is read. Errors other than the
        // transaction one end there, and the method returns false with the reason in the log.
        const std::exception_ptr failure = std::current_exception();
        undoRename();
        try {
            std::rethrow_exception(failure);
        } catch (const EVRDException& e) {
            if (e.NativeError == kCodeInTransaction)
                throw EVRDException(20180, "Cannot perform '%s' operation on a database in transaction",
                                    {std::string("RestructureTable")});
        } catch (...) {
        }
        return false;
    }

    bool result = false;
    try {
        newTable->Open();
        Open();
        // Opening reads the definitions again, so the edited ones are put back. CopyRecords needs
        // them to follow renamed fields by id.
        RestructureFieldDefs().Assign(wanted);

        DoBeforeLongWork(TLongWork::Restructure);
        {
            const TVRDScopeExit after([this] { DoAfterLongWork(TLongWork::Restructure); });
            const bool filtered = Filtered();
            // Rows hidden by a filter must go over too, because the old table is deleted
            // afterwards. The guard turns the filter back to what it was.
            SetFiltered(false);
            const TVRDScopeExit refilter([&] { SetFiltered(filtered); });
            // The rows go over in one transaction: one commit at the end
            // instead of a commit, and its syncs, per row.
            database->StartTransaction();
            try {
                // Errors are not ignored: a failed field or record throws, the transaction is
                // rolled back and the outer handler restores the old table. A stop by the user
                // gives false without an exception.
                result = CopyRecords(this, *this, *newTable, log, continueWork, false, true,
                                     LongWorkProgress(TLongWork::Restructure), 0, 99);
            } catch (...) {
                Ignoring([&] { database->Rollback(); });
                throw;
            }
            if (result)
                database->Commit();
            else
                database->Rollback();
        }
        newTable->Close();
        Close();

        if (result) {
            try {
                // This component still names the old table, so that is the one deleted.
                DeleteTable();
            } catch (...) {
                log += rtl::Format("Error restructuring table. Cannot delete table due to error: %s\r\n",
                                   {CurrentExceptionMessage()});
                result = false;
            }
            // Done even when the deletion failed: the new table is complete and committed, and
            // false then means that the old table remains under its generated name.
            SetTableName(name);
        } else {
            newTable->DeleteTable();
            RenameTable(name);
        }
    } catch (...) {
        // Covers failures at any step after the new table was created. An error while undoing is
        // ignored so that the first one reaches the caller.
        Ignoring(undoRename);
        throw;
    }
    return result;
}

// ---------------------------------------------------------------- repair

void TVRDTable::PrepareRepair() {
    // Opens the table once with the repair flag set and closes it again. The cursor is declared
    // after the guard and is therefore destroyed before the flags are cleared, and the guard
    // clears them also when the name check or the open throws.
    SetDatabaseFlag(kFlagRepair, true);
    repair_ = true;
    const TVRDScopeExit release([this] {
        repair_ = false;
        SetDatabaseFlag(kFlagRepair, false);
    });
    CheckTableName();
    std::unique_ptr<TVRDLocalCursor> cursor(OpenEngineCursor());
    cursor->CloseTable();
}

// ---------------------------------------------------------------- rebuild

void CopyTableForRebuild(const TVRDRebuildTableCopy& copy, std::string& log, bool& continueWork) {
    // A table component of its own is used, so the caller's source keeps its handlers and state.
    TVRDTable table(nullptr);
    table.SetSessionName(copy.Source.SessionName());
    table.SetDatabaseName(copy.Source.DatabaseName());
    table.SetTableName(copy.TableName);
    // Has to come before the first normal open, which a damaged table might not survive.
    if (copy.AcceptErrors) table.PrepareRepair();
    // A table that cannot be opened fails here, before the target is touched. It is closed again
    // so that CopyTable finds it closed and leaves it closed.
    table.Open();
    table.Close();
    // The rebuild shows its own progress; the copy shows no window.
    table.BeforeCopy = [](TDataSet&) {};
    table.AfterCopy = [](TDataSet&) {};
    // Set even when the caller gave no callback, since without a handler the default one for the
    // wait window would be chosen. Holding copy by reference is enough because the table ends with
    // this function.
    table.OnCopyProgress = [&copy](TDataSet&, int32_t percent, bool& goOn) {
        if (copy.Progress) copy.Progress(percent, goOn);
    };
    // An existing target table is not overwritten and the indexes go along. The result is not
    // passed on; the caller learns the outcome from the log, continueWork and, unless errors are
    // accepted, exceptions.
    table.CopyTable(copy.TableName, log, continueWork, copy.TargetFile, copy.TargetPassword, copy.AcceptErrors,
                    false, true, copy.ProgressLow, copy.ProgressHigh);
}

}  // namespace vrd
