#pragma once
// A MEMORY table for the expression tests, read through the test cursor:
//
//   no  field    type        row 0        row 1     row 2
//   0   ID       INTEGER     1            2         3
//   1   X        INTEGER     null         4         null
//   2   Y        INTEGER     null         null      7
//   3   S        STRING(20)  null         'b'       'Abd'
//   4   NAME     STRING(20)  'Abc'        'abc'     'Xyz'
//   5   B        LOGICAL     null         True      False
//   6   F        FLOAT       2.5          -1        0
//   7   D        DATE        2005-01-31   null      2024-02-29
//   8   NOTES    MEMO        (long text)  null      'short'
//   9   WNOTES   WIDEMEMO    'Ωmega ç'    null      null
//   10  WNAME    WIDESTRING  'Ωmega'      null      null
//
// The cursor stands on row 0 after construction.

#include <memory>
#include <string>

#include "engine/core/expr/expression.h"
#include "engine/storage/memory/memory_engine.h"
#include "tests/support/test_cursor.h"

namespace vrd::test {

enum : int32_t { kId, kX, kY, kS, kName, kB, kF, kD, kNotes, kWNotes, kWName };

class ExprTable {
public:
    ExprTable();
    ~ExprTable();

    // The text of row 0's NOTES: longer than any record buffer holds.
    static std::string LongNotes();

    // Makes row n (0-based, in storage order) the cursor's current record.
    void GoToRow(int32_t n);
    // The value of a filter text over the current record: "TYPE VALUE",
    // "TYPE \N", or the error as ValueOf gives it.
    std::string Eval(const std::string& text);

    TVRDMemoryDatabaseData Database;
    TestSession Session{&Database};
    std::unique_ptr<TestCursor> Cursor;
};

}  // namespace vrd::test
