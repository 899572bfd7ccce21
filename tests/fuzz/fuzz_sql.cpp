// Fuzz target: any text run as SQL against "MEMORY", where before each
// input a table V holds a column of every value type with a few rows (ends
// of ranges, accented text, bytes 0x00 and 0xFF, nulls) and nothing else
// exists. A query's rows are read whole, every field through the dataset.
// Engine, framework and runtime errors are expected answers; a crash, a
// sanitizer report, a hang or any other exception is a finding.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/values/variant.h"
#include "engine/sql/engine_start.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "platform/data/field.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/random.h"

namespace {

using namespace vrd;

const char* const kSetUp[] = {
    "CREATE TABLE V (ID INTEGER, SI SHORTINT, BB BYTE, SM SMALLINT, WO WORD, IT INTEGER, CA CARDINAL, "
    "LI LARGEINT, SG SINGLE, FL FLOAT, EX EXTENDED, CU CURRENCY, LO LOGICAL, DA DATE, TI TIME, DT DATETIME, "
    "TS TIMESTAMP, CH CHAR(6), ST VARCHAR(6), WC WIDECHAR(6), WS WIDESTRING(6), GU GUID, BT BYTES(4), "
    "VB VARBYTES(4), BL BLOB, GR GRAPHIC, ME MEMO, FM FORMATTEDMEMO, WM WIDEMEMO)",
    "INSERT INTO V VALUES (1, -128, 0, -32768, 0, -2147483648, 0, -9223372036854775807 - 1, -3.4E38, "
    "-1.7976931348623157E308, -2.5E300, -1234.5678, FALSE, '0001-01-01', '00:00:00', '0001-01-01 00:00:00', "
    "'2024-02-29 10:20:30', 'a\xE7\xE3o', '', '\xC9', 'x', '{8D1E5B0C-1F0A-4C3B-9E2D-7A6B5C4D3E2F}', "
    "MIMETOBIN('AP8A/w=='), MIMETOBIN('/w=='), MIMETOBIN('AP8A/w=='), 'g', 'nota \xE9', '', 'wide')",
    "INSERT INTO V VALUES (2, 127, 255, 32767, 65535, 2147483647, 4294967295, 9223372036854775807, 3.4E38, "
    "1.7976931348623157E308, 1.5, '1.234,56', TRUE, '9999-12-31', '23:59:59', '9999-12-31 23:59:59', "
    "'1999-12-31 23:59:59', 'abcdef', 'abcdef', 'abcdef', 'abcdef', NULL, 'ab', 'abcd', 'blobdata', NULL, "
    "'memo', 'formatted', '\xE7')",
    "INSERT INTO V (ID) VALUES (3)",
};

struct Memory {
    Memory() {
        StartEngine();
        database = DefaultSession()->OpenDatabase("MEMORY");
        // The engine stops before the process's static objects go.
        std::atexit([] {
            try {
                StopEngine();
            } catch (...) {
            }
        });
    }
    TVRDDatabase* database = nullptr;
};

void Run(const std::string& text, bool readRows) {
    TVRDQuery q(nullptr);
    q.SetDatabaseName("MEMORY");
    q.SetSQLText(text);
    if (!readRows) {
        q.ExecSQL();
        return;
    }
    q.Open();
    TVRDVariant value;
    for (q.First(); !q.Eof(); q.Next()) {
        for (int i = 0; i < q.FieldCount(); ++i) {
            q.GetFieldValue(value, i, false);
            (void)q.Fields(i).Value();
        }
    }
    q.Close();
}

// Back to the one table V, whatever the input left.
void Reset(Memory& memory) {
    try {
        Run("ROLLBACK", false);
    } catch (const rtl::Exception&) {
    }
    std::vector<std::string> tables;
    memory.database->GetTableNames(tables);
    for (const std::string& table : tables) Run("DROP TABLE " + table, false);
    for (const char* statement : kSetUp) Run(statement, false);
}

bool IsQuery(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t' || text[i] == '(')) ++i;
    std::string word;
    while (i < text.size() && word.size() < 6) word += static_cast<char>(text[i++] & ~0x20);
    return word == "SELECT";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Memory* memory = new Memory;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A few commands at most: a long run of INSERT ... SELECT doubling the
    // table is slow, not wrong.
    if (std::count(text.begin(), text.end(), ';') > 3) return 0;
    Reset(*memory);
    rtl::SetRandSeed(1);
    try {
        Run(text, IsQuery(text));
    } catch (const rtl::Exception&) {
        // Engine, framework and runtime errors are answers.
    }
    // Whatever the input did, the table reads whole.
    try {
        Run("SELECT * FROM V", true);
    } catch (const rtl::Exception&) {
    }
    return 0;
}
