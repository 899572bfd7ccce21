#pragma once
// The project's own error codes: the failures the engine reports that its
// design gives no code for.
//
// The rule for a new code:
//  1. Where the design has a message for the case, raise its code with its
//     text, word for word; nothing goes in this table.
//  2. Otherwise take the next free code of the block the raise site belongs
//     to, blocks the design never uses:
//       207xx   engine core                       (next free: 20709)
//       209xx   storage engines                   (next free: 20924)
//       30901 to 30910  expressions and the SQL services the core calls
//       30911 upward    the SQL layer                     (next free: 30917)
//       99997 to 99999  test support only, never product code
//     (10160, 10161, 30378, 30380 and 30381 were chosen before the blocks
//     were set and stay as they are: stored logs and callers know them.)
//  3. One code, one message text. The application recognises a failure by
//     its code and text, so a code is never raised with a second text; a
//     test reads the sources and fails when one is.
//  4. Raise through the entry: throw EVRDException(kErrPageReleasedUntaken, {pageNo}).

#include <cstdint>
#include <string_view>

namespace vrd {

struct TVRDOwnError {
    int32_t Code;
    std::string_view Message;  // a Format pattern when the entry takes arguments
};

// Metadata: names that could not be written back.
inline constexpr TVRDOwnError kErrConstraintNameTooLong{
    10160, "Name '%s' is too long for a NOT NULL or CHECK constraint (at most %d characters)"};
inline constexpr TVRDOwnError kErrIndexColumnNameTooLong{
    10161, "Index column name '%s' is too long (at most %d characters)"};

// Pages and key paths.
inline constexpr TVRDOwnError kErrPageReleasedUntaken{20701, "Page released without being taken. Page No: %d"};
inline constexpr TVRDOwnError kErrPageFreedInUse{20702, "Cannot free page in use. Page No: %d"};
inline constexpr TVRDOwnError kErrPageChangedBySession{20703, "Page was changed by another session. Page No: %d"};
inline constexpr TVRDOwnError kErrIndexKeyTooLarge{
    20704, "Index key is too large for the page. Key size = %d, page data size = %d"};
inline constexpr TVRDOwnError kErrKeyPathTooDeep{20705, "Index key path is too deep. Maximum levels = %d"};
inline constexpr TVRDOwnError kErrKeyPathNumberInvalid{20706, "Invalid index key path number %d"};
inline constexpr TVRDOwnError kErrKeyPathNumberOverflow{
    20707, "Index key path number overflow. Levels = %d, radix = %d"};
inline constexpr TVRDOwnError kErrPageListedTwice{20708, "Page is already listed. Page No: %d"};
// A B-tree page whose stored layout cannot be its tree's (key size, entry
// count beyond the page, a level chain that runs in a circle).
inline constexpr TVRDOwnError kErrIndexPageDamaged{20718, "Invalid index page. Possible data corruption. Page No: %d"};

// The temporary engine.
inline constexpr TVRDOwnError kErrTemporaryPageWrite{
    20905, "Cannot write page to temporary file. Page No: %d, Bytes Written = %d"};
// A BLOB operation of the temporary engine named a field that holds no BLOB.
inline constexpr TVRDOwnError kErrNotBlobField{
    20906, "Invalid BLOB field number - FieldNo = %d, FieldCount = %d"};

// Commits.
inline constexpr TVRDOwnError kErrPreviousCommitUnfinished{
    20901, "Cannot commit changes. A previous commit did not finish. Try to repair database"};
// A read of a file whose last commit was interrupted and cannot be undone:
// its pages may hold part of that commit.
inline constexpr TVRDOwnError kErrInterruptedCommit{
    20908, "Cannot read database. A commit was interrupted and cannot be undone: its rollback journal is "
           "missing or damaged. Repair rebuilds the database from what its pages hold now, which may keep part "
           "of that commit"};

// A commit whose last header reached the file but whose sync failed, and
// that could not be undone either: it may stand.
inline constexpr TVRDOwnError kErrCommitMayStand{
    20909, "Cannot make the commit durable: the database file could not be synced after the commit's last header, "
           "and the commit could not be undone. The commit may have been applied"};

// A database file deleted, or replaced by another file under its name,
// while this process has it open: what is written to it would be lost.
inline constexpr TVRDOwnError kErrDatabaseFileGone{
    20923, "Database file '%s' was deleted or replaced while in use. Cannot save changes"};

// The rollback journal beside a database file (its name, the operating
// system's error).
inline constexpr TVRDOwnError kErrJournalOpen{
    20913, "Cannot open rollback journal: '%s' Error code: %d. ErrorMessage: %s"};
inline constexpr TVRDOwnError kErrJournalWrite{
    20914, "Cannot write rollback journal: '%s' Error code: %d. ErrorMessage: %s"};

// The database file's byte-range locks.
inline constexpr TVRDOwnError kErrFileLock{
    30378, "Cannot lock file: '%s' Position = %d, Count = %d, ErrorCode:%d. ErrorMessage: %s"};
inline constexpr TVRDOwnError kErrFileUnlock{
    30380, "Cannot unlock file: '%s' Position = %d, Count = %d, ErrorCode:%d. ErrorMessage: %s"};
inline constexpr TVRDOwnError kErrFileLockTest{
    30381, "Cannot test lock of file: '%s' Position = %d, Count = %d, ErrorCode:%d. ErrorMessage: %s"};

// Disk tables: record and BLOB pages.
inline constexpr TVRDOwnError kErrBlobDataInvalid{20902, "Invalid blob data. PageNo=%d"};
inline constexpr TVRDOwnError kErrDiskTableStreamRead{
    20903, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"};
inline constexpr TVRDOwnError kErrDiskTableStreamWrite{
    20904, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d"};
// The database file: a header counting pages the file does not hold.
inline constexpr TVRDOwnError kErrPageCountBeyondFile{
    20920, "Invalid database file. Header page count = %d, last used page = %d, pages in file = %d"};
// Disk tables: a page the record page index names that is not a record
// page of the table.
inline constexpr TVRDOwnError kErrRecordPageNotOwn{
    20922, "Record page is not the table's. Possible data corruption. Page No: %d"};
// Disk tables: a rename onto a name another table has.
inline constexpr TVRDOwnError kErrTableNameTaken{20907, "Cannot rename table '%s'. Table '%s' already exists"};

// Expressions and the SQL layer's services the core calls.
inline constexpr TVRDOwnError kErrSqlServiceMissing{30901, "SQL layer service not available: %s"};
inline constexpr TVRDOwnError kErrExpressionTooDeep{30902, "Expression is nested too deeply at line %d, column %d"};
// A COALESCE argument list that neither goes on nor ends.
inline constexpr TVRDOwnError kErrCoalesceListBroken{
    30903, "Token '%s' expected, but '%s' found at line %d, column %d"};
// An aggregate inside the argument of another (MAX(COUNT(*))): no group has
// a value of the inner one to aggregate.
inline constexpr TVRDOwnError kErrNestedAggregate{
    30904, "Aggregate function '%s' cannot contain another aggregate at line %d, column %d"};

// The SQL layer.
// A session or database component was used before the engine's start-up.
inline constexpr TVRDOwnError kErrEngineNotStarted{30911, "Engine is not started"};
// A byte-array value longer than its field keeps.
inline constexpr TVRDOwnError kErrValueTooLong{30912, "Value of field '%s' is too long. Maximum length = %d bytes"};
// A rebuilt database file could not be made durable or put in the old
// one's place (the step, the file, the operating system's error).
inline constexpr TVRDOwnError kErrDatabaseReplace{
    30913, "Cannot replace database file '%s' (%s '%s'). Error code: %d. ErrorMessage: %s"};
// An UPDATE or DELETE whose search gives rows that are not the table's own
// (several tables, grouping, a copy): changing them would change nothing.
inline constexpr TVRDOwnError kErrNotTableRows{
    30914, "Statement cannot change table '%s': its rows are not the result of the search"};
// A value that does not convert to the type of the field it is written to.
inline constexpr TVRDOwnError kErrValueNotForField{30920, "Value '%s' is not valid for field '%s' of type %s"};
// A number beyond the range of the field it is written to (the words of the
// dataset layer's own range check, which the application recognises).
inline constexpr TVRDOwnError kErrValueOutOfRange{
    30915, "%s is not a valid value for field '%s'. The allowed range is %s to %s"};
// INSERT INTO T (A, A) or UPDATE T SET A = 1, A = 2: which value the column
// takes would depend on the order of the writes.
inline constexpr TVRDOwnError kErrColumnNamedTwice{30916, "Column '%s' is named twice at line %d, column %d"};

// Every entry, for checks that walk the table.
inline constexpr TVRDOwnError kOwnErrors[] = {
    kErrConstraintNameTooLong, kErrIndexColumnNameTooLong, kErrPageReleasedUntaken, kErrPageFreedInUse,
    kErrPageChangedBySession,  kErrIndexKeyTooLarge,       kErrKeyPathTooDeep,      kErrKeyPathNumberInvalid,
    kErrKeyPathNumberOverflow, kErrPageListedTwice,        kErrTemporaryPageWrite,  kErrNotBlobField,
    kErrFileLock,              kErrFileUnlock,             kErrFileLockTest,        kErrBlobDataInvalid,
    kErrDiskTableStreamRead,   kErrDiskTableStreamWrite,   kErrSqlServiceMissing,   kErrExpressionTooDeep,
    kErrCoalesceListBroken,    kErrNestedAggregate,        kErrPreviousCommitUnfinished, kErrInterruptedCommit,
    kErrCommitMayStand,        kErrEngineNotStarted,
    kErrTableNameTaken,        kErrValueTooLong,           kErrDatabaseReplace,
    kErrNotTableRows,          kErrJournalOpen,            kErrJournalWrite,        kErrValueNotForField,
    kErrIndexPageDamaged,      kErrPageCountBeyondFile,    kErrRecordPageNotOwn,    kErrDatabaseFileGone,
    kErrValueOutOfRange,       kErrColumnNamedTwice,
};

}  // namespace vrd
