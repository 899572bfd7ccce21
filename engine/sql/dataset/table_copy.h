#pragma once
// CopyRecords: the record mover of the table copy, the import and the
// restructure (TVRDTable, table_copy.cpp), also usable between any two
// datasets.
//
// Every record of the source is appended to the target, field by field
// (CopyFieldValue). A field whose value cannot be copied is stored null; a
// record that cannot be posted is dropped; a record the source cannot move
// to is skipped. Each of these appends a line to the log; with ignoreErrors
// the copy goes on (the answer becomes False), without it the failure
// passes on.
//
// Target field of a source field: with matchByFieldId, when source and
// target are both tables, the target field at the place, among the source's
// RestructureFieldDefs, of the definition with the source field's FieldId
// (so a restructure keeps the values of renamed columns and leaves new
// columns to their defaults); otherwise, or when none matches, the target
// field of the same name.
//
// Progress: after the first record and then once every min(step, 30)
// records, step being RecordCount div (high - low) + 1, the progress event
// gets low + (counter - 1) * (high - low) / RecordCount, rounded and kept
// within low..high, also when the source's count reads 0 or less than its
// records (a damaged table in a repair copy). A handler that clears
// continueWork stops the copy ("Terminated by User.", answer False).

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"

namespace vrd {

// The log lines that name a table: the owner's TableName, or "unknown"
// when the owner is no table.
bool CopyRecords(data::TDataSet* owner, data::TDataSet& source, data::TDataSet& target, std::string& log,
                 bool& continueWork, bool ignoreErrors, bool matchByFieldId,
                 const TVRDTable::TCopyProgressEvent& progress, int32_t progressLow, int32_t progressHigh);

// The percentage of a copy at record counter of recordCount, rounded and
// kept within low..high; never divides by zero.
int32_t CopyProgressPercent(int64_t counter, int64_t recordCount, int32_t progressLow, int32_t progressHigh);

// Whether two paths name one database file, whatever their spelling
// (relative or absolute, through a symbolic link): the same device and
// inode; when either cannot be looked at, the same absolute normal path.
bool SameDatabaseFile(std::string_view a, std::string_view b);

// One table of a database rebuild (registered with the database component
// at the engine's start-up): a table dataset of the source component, its
// repair preparation when errors are accepted, an open and close, then
// CopyTable into the table of the same name of the new file, with the
// rebuild's progress and no wait window of its own.
void CopyTableForRebuild(const TVRDRebuildTableCopy& copy, std::string& log, bool& continueWork);

}  // namespace vrd
