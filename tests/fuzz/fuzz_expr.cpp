// Fuzz target: any text through the expression parser, then evaluated
// against a cursor on a MEMORY table of a few fields of several types.
// Engine and runtime errors are expected answers; a crash, a sanitizer
// report, a hang or any other exception is a finding.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/base/exception.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/core/expr/expr_text.h"
#include "engine/core/expr/expression.h"
#include "engine/core/table/table_data.h"
#include "engine/storage/memory/memory_engine.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/random.h"
#include "tests/support/sql_fakes.h"
#include "tests/support/table_fixture.h"
#include "tests/support/test_cursor.h"

namespace {

using namespace vrd;

// GUESTS(ID INTEGER, NAME STRING(20), PRICE FLOAT, DAY DATE, OK LOGICAL,
// NOTES MEMO, WNAME WIDESTRING(10)): one full row, one of nulls.
struct Table {
    Table() {
        InstallDefaultExpressionHook();
        session.Connect(&database);
        TVRDFieldDefs fields;
        test::AddFields(fields, {{"ID", DataType::Integer},
                                 {"NAME", DataType::String, 20},
                                 {"PRICE", DataType::Float},
                                 {"DAY", DataType::Date},
                                 {"OK", DataType::Logical},
                                 {"NOTES", DataType::Memo},
                                 {"WNAME", DataType::WideString, 10}});
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        cursor = std::make_unique<test::TestCursor>(&session, "GUESTS");
        cursor->CreateTable(fields, indexes, constraints);
        cursor->OpenTable();
        test::TestCursor& c = *cursor;
        c.BeginInsert();
        c.SetInt(0, 7);
        c.SetText(1, "Ana Paula");
        TVRDVariant v(BaseType::Float);
        v.SetAsDouble(-12.5);
        c.SetFieldValue(v, 2, c.CurrentBuffer, true);
        v.Clear(BaseType::Date);
        v.SetAsDate(rtl::EncodeDate(2024, 2, 29));
        c.SetFieldValue(v, 3, c.CurrentBuffer, true);
        v.Clear(BaseType::Logical);
        v.SetAsBoolean(true);
        c.SetFieldValue(v, 4, c.CurrentBuffer, true);
        v.Clear(BaseType::WideString);
        v.SetAsWideString(u"\u03A9mega");
        c.SetFieldValue(v, 6, c.CurrentBuffer, true);
        std::unique_ptr<TVRDStream> notes = c.OpenBlob(5, TVRDLocalBLOBStream::kOpenWrite);
        notes->Write("linha 1\nlinha 2", 15);
        static_cast<TVRDLocalBLOBStream*>(notes.get())->Modified = true;
        c.TableData->UpdateBlob(&c, 5, notes.get());
        c.PostRecord();
        c.BeginInsert();
        c.PostRecord();
        test::FakeTableDataset::Tables()["GUESTS"] = {{{"ID", DataType::AutoInc}}, 41};
    }

    void GoToRow(int row) {
        cursor->GotoBegin();
        for (int i = 0; i <= row; ++i) cursor->GetRecord(kNavNext);
    }

    TVRDMemoryDatabaseData database;
    test::TestSession session{&database};
    std::unique_ptr<test::TestCursor> cursor;
    test::ScopedSQLUnionFactory unions{&test::FakeSQLUnion::Create};
    test::ScopedTableDatasetFactory tables{&test::FakeTableDataset::Create};
    rtl::ScopedClock clock{rtl::EncodeDateTime(2024, 5, 6, 7, 8, 9, 0)};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Table* table = new Table;
    // The first byte picks the entry point, the flags and the row; the rest
    // is the text.
    const uint8_t mode = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    table->GoToRow((mode >> 4) & 1);
    rtl::SetRandSeed(1);
    try {
        // The lexer outlives the tree: subqueries read their SELECT from it
        // whenever they run.
        TVRDLexer lexer(text, true, nullptr);
        TVRDExpression e;
        switch (mode & 3) {
            case 0: e.PrepareFilter(table->cursor.get(), text, (mode & 4) != 0, (mode & 8) != 0); break;
            case 1: {
                lexer.NextCommand();
                e.Cursor = table->cursor.get();
                e.ParseCondition(nullptr, &lexer);
                break;
            }
            case 2: {
                lexer.NextCommand();
                e.ParseValueExpression(nullptr, &lexer);
                if (e.Root) e.AssignCursor(table->cursor.get(), nullptr, nullptr);
                break;
            }
            default: {
                TVRDVariant v(BaseType::String);
                v.SetAsString(text);
                IsDefaultValueExpression(v);
                return 0;
            }
        }
        if (!e.Root) return 0;
        const std::string tree = ExprTreeText(e.Root.get());
        TVRDExpression copy(e.Root->Clone());
        if (ExprTreeText(copy.Root.get()) != tree) std::abort();  // a copy means the same
        try {
            e.GetValue(true);
            e.IsTrue();
            e.BeginExecution();
        } catch (const rtl::Exception&) {
        }
        try {
            e.GetDataType();
            e.GetDataSize();
        } catch (const rtl::Exception&) {
        }
    } catch (const rtl::Exception&) {
        // Engine and runtime errors are answers.
    }
    return 0;
}
