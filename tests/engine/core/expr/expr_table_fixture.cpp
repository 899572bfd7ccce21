/*
 * Builds the three-row table the expression tests read and evaluates filter texts over its current
 * record. The constructor connects the session, creates and opens the table, then posts the rows
 * one by one and returns to the first. GoToRow chooses the record that Eval sees, since Eval binds
 * its filter to the shared cursor. Eval reports values and errors alike as text, so tests compare
 * plain strings.
 */
#include "tests/engine/core/expr/expr_table_fixture.h"

#include "engine/core/base/exception.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/core/expr/expr_text.h"
#include "engine/core/table/table_data.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/date_time.h"
#include "tests/support/table_fixture.h"

namespace vrd::test {

namespace {

void SetValue(TestCursor& c, int32_t field, const TVRDVariant& v) { c.SetFieldValue(v, field, c.CurrentBuffer, true); }

// The stream must be marked as modified before UpdateBlob hands it over with the cursor and the
// field. The BLOB becomes part of the record being inserted, so this runs between BeginInsert and
// PostRecord.
void WriteBlob(TestCursor& c, int32_t field, const std::string& bytes) {
    std::unique_ptr<TVRDStream> stream = c.OpenBlob(field, TVRDLocalBLOBStream::kOpenWrite);
    stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    static_cast<TVRDLocalBLOBStream*>(stream.get())->Modified = true;
    c.TableData->UpdateBlob(&c, field, stream.get());
}

// Takes the raw bytes of the UTF-16 units, two for each, in the machine's byte order, since
// WriteBlob deals in bytes.
std::string Utf16Bytes(const std::u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

}  // namespace

// The 500 lines come to 4890 characters: 7 fixed ones in each line, plus 1390 digits for the
// numbers 0 to 499.
std::string ExprTable::LongNotes() {
    std::string text;
    for (int i = 0; i < 500; ++i) text += "linha " + std::to_string(i) + "\n";
    return text;
}

ExprTable::ExprTable() {
    Session.Connect(&Database);
    TVRDFieldDefs fields;
    AddFields(fields, {{"ID", DataType::Integer},
                       {"X", DataType::Integer},
                       {"Y", DataType::Integer},
                       {"S", DataType::String, 20},
                       {"NAME", DataType::String, 20},
                       {"B", DataType::Logical},
                       {"F", DataType::Float},
                       {"D", DataType::Date},
                       {"NOTES", DataType::Memo},
                       {"WNOTES", DataType::WideMemo},
                       {"WNAME", DataType::WideString, 10}});
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    Cursor = std::make_unique<TestCursor>(&Session, "EXPR");
    Cursor->CreateTable(fields, indexes, constraints);
    Cursor->OpenTable();
    TestCursor& c = *Cursor;
    TVRDVariant v;
    // Row 0
    c.BeginInsert();
    c.SetInt(kId, 1);
    c.SetText(kName, "Abc");
    // One variant serves all fields, so Clear gives it the next type before each value is set.
    // Fields that are not set in a row stay null.
    v.Clear(BaseType::Float);
    v.SetAsDouble(2.5);
    SetValue(c, kF, v);
    v.Clear(BaseType::Date);
    v.SetAsDate(rtl::EncodeDate(2005, 1, 31));
    SetValue(c, kD, v);
    v.Clear(BaseType::WideString);
    v.SetAsWideString(u"\u03A9mega");
    SetValue(c, kWName, v);
    WriteBlob(c, kNotes, LongNotes());
    WriteBlob(c, kWNotes, Utf16Bytes(u"\u03A9mega \u00E7"));
    c.PostRecord();
    // Row 1
    c.BeginInsert();
    c.SetInt(kId, 2);
    c.SetInt(kX, 4);
    c.SetText(kS, "b");
    c.SetText(kName, "abc");
    v.Clear(BaseType::Logical);
    v.SetAsBoolean(true);
    SetValue(c, kB, v);
    v.Clear(BaseType::Float);
    v.SetAsDouble(-1);
    SetValue(c, kF, v);
    c.PostRecord();
    // Row 2
    c.BeginInsert();
    c.SetInt(kId, 3);
    c.SetInt(kY, 7);
    c.SetText(kS, "Abd");
    c.SetText(kName, "Xyz");
    v.Clear(BaseType::Logical);
    v.SetAsBoolean(false);
    SetValue(c, kB, v);
    v.Clear(BaseType::Float);
    v.SetAsDouble(0);
    SetValue(c, kF, v);
    v.Clear(BaseType::Date);
    v.SetAsDate(rtl::EncodeDate(2024, 2, 29));
    SetValue(c, kD, v);
    WriteBlob(c, kNotes, "short");
    c.PostRecord();
    GoToRow(0);
}

ExprTable::~ExprTable() {
    // The cursor was built on the session's address, so it has to go before the session
    // disconnects.
    Cursor.reset();
    Session.Disconnect();
}

void ExprTable::GoToRow(int32_t n) {
    // The start position lies before the first record, so reaching row n takes n + 1 steps: one
    // for row 0, three for row 2.
    Cursor->GotoBegin();
    for (int32_t i = 0; i <= n; ++i)
        if (Cursor->GetRecord(kNavNext) != kNavFound) throw std::runtime_error("no such row");
}

std::string ExprTable::Eval(const std::string& text) {
    try {
        TVRDExpression e;
        e.PrepareFilter(Cursor.get(), text, false, false);
        const TVRDVariant* v = e.GetValue(true);
        const std::string type = BaseTypeToName(v->BaseType());
        if (v->IsNull()) return type + " \\N";
        // Wide values are converted from UTF-16 and the rest from the ANSI code page, so expected
        // texts can be written in UTF-8 either way.
        if (v->IsWideString() || v->BaseType() == BaseType::WideMemo) return type + " " + rtl::WideToUtf8(v->GetAsWideString());
        return type + " " + rtl::AnsiToUtf8(ExprValueText(*v));
    } catch (const EVRDException& e) {
        return "E" + std::to_string(e.NativeError);
    } catch (const rtl::Exception& e) {
        return e.Message();
    }
}

}  // namespace vrd::test
