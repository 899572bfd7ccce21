// Values written and read whole: one table of values of every column type
// (its ends, one past them, null, empty, accented text, bytes 0x00 and
// 0xFF, a megabyte) goes into a column through INSERT ... VALUES,
// INSERT ... SELECT, UPDATE and a table dataset, and comes back the same
// through SQL and through the table dataset, or is refused by all four
// alike with nothing stored; on "MEMORY" and in a database file, read again
// after the file is reopened, which then checks clean.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/mime64.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/local_session.h"
#include "engine/storage/disk/database_check.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/file/disk_page_manager.h"
#include "platform/data/field.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/variant.h"
#include "tests/engine/sql/session/hotel_database_fixture.h"

namespace vrd::test {
namespace {

using rtl::TVariant;

std::string Hex(const std::string& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += kDigits[static_cast<uint8_t>(c) >> 4];
        out += kDigits[static_cast<uint8_t>(c) & 15];
    }
    return out;
}

// A long value as its length and a digest, so that a failure stays short.
std::string Digest(const std::string& shown) {
    if (shown.size() <= 80) return shown;
    uint64_t h = 1469598103934665603ULL;
    for (const char c : shown) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ULL;
    return "<" + std::to_string(shown.size()) + " chars, " + std::to_string(h) + ">";
}

// A field's value as the tests compare it: "null"; text as UTF-8; BLOB,
// GRAPHIC, BYTES and VARBYTES as hexadecimal; numbers in the plain form;
// dates and times in ISO form with milliseconds.
std::string Shown(const data::TField& f) {
    if (f.IsNull()) return "null";
    const rtl::TFormatSettings plain = rtl::TFormatSettings::Invariant();
    std::string s;
    switch (f.DataType()) {
        case rtl::ftSmallint:
        case rtl::ftWord:
        case rtl::ftInteger:
        case rtl::ftAutoInc:
        case rtl::ftLargeint:
            s = rtl::IntToStr(f.AsLargeInt());
            break;
        case rtl::ftFloat:
        case rtl::ftCurrency:
        case rtl::ftBCD:
            s = rtl::FloatToStr(f.AsFloat(), plain);
            break;
        case rtl::ftBoolean:
            s = f.AsBoolean() ? "True" : "False";
            break;
        case rtl::ftDate:
            s = rtl::FormatDateTime("yyyy-mm-dd", f.AsDateTime(), plain);
            break;
        case rtl::ftTime:
            s = rtl::FormatDateTime("hh:nn:ss.zzz", f.AsDateTime(), plain);
            break;
        case rtl::ftDateTime:
        case rtl::ftTimeStamp:
            s = rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", f.AsDateTime(), plain);
            break;
        case rtl::ftBytes:
        case rtl::ftVarBytes: {
            const TVariant v = f.Value();
            s = Hex(std::string(v.AsBytes().begin(), v.AsBytes().end()));
            break;
        }
        case rtl::ftWideString:
            s = rtl::WideToUtf8(f.AsWideString());
            break;
        case rtl::ftBlob:
        case rtl::ftGraphic:
            s = f.WideText() ? rtl::WideToUtf8(f.AsWideString()) : Hex(f.BlobBytes());
            break;
        case rtl::ftMemo:
        case rtl::ftFmtMemo:
            s = rtl::AnsiToUtf8(f.BlobBytes());
            break;
        default:
            s = rtl::AnsiToUtf8(f.AsString());
            break;
    }
    return Digest(s);
}

// One value: as SQL text (UTF-8), as a program hands it to a field, and
// what reads back; or, with an empty shown, a part of the refusal all four
// writes must give.
struct Value {
    std::string sql;
    TVariant given;
    std::string shown;
    std::string refusal;
};

struct Column {
    std::string type;
    std::vector<Value> values;
};

Value Ok(std::string sql, TVariant given, std::string shown) {
    return {std::move(sql), std::move(given), Digest(shown), ""};
}
Value Refused(std::string sql, TVariant given, std::string refusal) {
    return {std::move(sql), std::move(given), "", std::move(refusal)};
}
Value Null() {
    return Ok("NULL", TVariant::Null(), "null");
}

std::string RangeRefusal(const std::string& low, const std::string& high) {
    return "is not a valid value for field 'C'. The allowed range is " + low + " to " + high;
}

// An integer type's ends, one past each, and null.
Column Integers(const std::string& type, int64_t low, int64_t high) {
    const std::string lo = std::to_string(low), hi = std::to_string(high);
    return {type,
            {Ok(lo, TVariant::Int64(low), lo), Ok(hi, TVariant::Int64(high), hi),
             Refused(std::to_string(low - 1), TVariant::Int64(low - 1), RangeRefusal(lo, hi)),
             Refused(std::to_string(high + 1), TVariant::Int64(high + 1), RangeRefusal(lo, hi)), Null()}};
}

TVariant Bytes(const std::string& b) {
    return TVariant::Bytes(std::vector<uint8_t>(b.begin(), b.end()));
}

// Bytes as SQL writes them: MIMETOBIN of their MIME text.
std::string BinarySql(const std::string& b) {
    return "MIMETOBIN('" + Mime64Encode(b) + "')";
}

std::string Megabyte(bool binary) {
    std::string s(1 << 20, '\0');
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = binary ? static_cast<char>((i * 7919) % 256) : static_cast<char>('a' + (i * 31) % 26);
    if (!binary) s[100] = '\xE7';  // an accent in the middle of the text
    return s;
}

std::vector<Column> ValueTable() {
    const std::string accented = "Ação é";  // 6 characters
    const std::string ansi = rtl::Utf8ToAnsi(accented);
    const std::string binary("\x00\xff\x00\xff", 4);
    const std::string longText = Megabyte(false);
    const std::string longBinary = Megabyte(true);
    const std::string text = "'" + accented + "'";
    const auto textValue = [&](const std::string& type) {
        return Column{type,
                      {Ok(text, TVariant::String(ansi), accented), Ok("'ab'", TVariant::String("ab"), "ab"), Null(),
                       Ok("''", TVariant::String(""), "null")}};
    };
    const auto wideValue = [&](const std::string& type) {
        return Column{type,
                      {Ok(text, TVariant::OleStr(rtl::Utf8ToWide(accented)), accented),
                       Ok("'ab'", TVariant::OleStr(u"ab"), "ab"), Null()}};
    };
    std::vector<Column> table = {
        Integers("SHORTINT", -128, 127),
        Integers("BYTE", 0, 255),
        Integers("SMALLINT", -32768, 32767),
        Integers("WORD", 0, 65535),
        Integers("INTEGER", -2147483648LL, 2147483647LL),
        Integers("CARDINAL", 0, 4294967295LL),
        {"LARGEINT",
         {Ok("9223372036854775807", TVariant::Int64(INT64_MAX), "9223372036854775807"),
          Ok("-9223372036854775807 - 1", TVariant::Int64(INT64_MIN), "-9223372036854775808"),
          Refused("1E19", TVariant::Double(1e19), "is not a valid value for field 'C'"), Null()}},
        {"SINGLE",
         {Ok("1.5", TVariant::Double(1.5), "1.5"), Ok("-2.5E30", TVariant::Double(-2.5e30), "-2.4999999620608E30"),
          Refused("3.5E38", TVariant::Double(3.5e38), "is not a valid value for field 'C'"),
          Refused("-3.5E38", TVariant::Double(-3.5e38), "is not a valid value for field 'C'"), Null()}},
        {"FLOAT",
         {Ok("1.7976931348623157E308", TVariant::Double(1.7976931348623157e308), "1.79769313486232E308"),
          Ok("-1.7976931348623157E308", TVariant::Double(-1.7976931348623157e308), "-1.79769313486232E308"),
          Ok("'1,5'", TVariant::Double(1.5), "1.5"), Ok("'1.5'", TVariant::Double(1.5), "1.5"), Null()}},
        {"EXTENDED", {Ok("-2.5E300", TVariant::Double(-2.5e300), "-2.5E300"), Null()}},
        {"CURRENCY",
         {Ok("1234.5678", TVariant::Currency(1234.5678), "1234.5678"),
          Ok("'1.234,56'", TVariant::Currency(1234.56), "1234.56"),
          Ok("-922337203685477", TVariant::Int64(-922337203685477LL), "-922337203685477"), Null()}},
        {"LOGICAL",
         {Ok("TRUE", TVariant::Boolean(true), "True"), Ok("FALSE", TVariant::Boolean(false), "False"), Null()}},
        {"DATE",
         {Ok("'0001-01-01'", TVariant::Date(rtl::EncodeDate(1, 1, 1)), "0001-01-01"),
          Ok("'9999-12-31'", TVariant::Date(rtl::EncodeDate(9999, 12, 31)), "9999-12-31"),
          Refused("'9999-12-32'", TVariant::String("9999-12-32"), "'9999-12-32'"), Null()}},
        {"TIME",
         {Ok("'00:00:00'", TVariant::Date(0), "00:00:00.000"),
          Ok("'23:59:59'", TVariant::Date(rtl::EncodeTime(23, 59, 59, 0)), "23:59:59.000"),
          Refused("'24:00:01'", TVariant::String("24:00:01"), "'24:00:01'"), Null()}},
        {"DATETIME",
         {Ok("'0001-01-01 00:00:00'", TVariant::Date(rtl::EncodeDate(1, 1, 1)), "0001-01-01 00:00:00.000"),
          Ok("'9999-12-31 23:59:59'", TVariant::Date(rtl::EncodeDateTime(9999, 12, 31, 23, 59, 59, 0)),
             "9999-12-31 23:59:59.000"),
          Null()}},
        {"TIMESTAMP",
         {Ok("'2024-02-29 10:20:30'", TVariant::Date(rtl::EncodeDateTime(2024, 2, 29, 10, 20, 30, 0)),
             "2024-02-29 10:20:30.000"),
          Null()}},
        textValue("CHAR(6)"),
        textValue("VARCHAR(6)"),
        wideValue("WIDECHAR(6)"),
        wideValue("WIDESTRING(6)"),
        {"GUID",
         {Ok("'{8D1E5B0C-1F0A-4C3B-9E2D-7A6B5C4D3E2F}'", TVariant::String("{8D1E5B0C-1F0A-4C3B-9E2D-7A6B5C4D3E2F}"),
             "{8D1E5B0C-1F0A-4C3B-9E2D-7A6B5C4D3E2F}"),
          Null()}},
        {"BYTES(4)",
         {Ok(BinarySql(binary), Bytes(binary), "00ff00ff"), Ok("'ab'", Bytes("ab"), "61620000"),
          Refused(BinarySql(binary + "a"), Bytes(binary + "a"), "Value of field 'C' is too long. Maximum length = 4"),
          Null()}},
        {"VARBYTES(4)",
         {Ok(BinarySql(binary), Bytes(binary), "00ff00ff"), Ok("'abc'", Bytes("abc"), "616263"),
          Ok(BinarySql("\xff"), Bytes("\xff"), "ff"),
          Refused(BinarySql(binary + "a"), Bytes(binary + "a"), "Value of field 'C' is too long. Maximum length = 4"),
          Null()}},
    };
    // The megabyte goes through one type of each storage form (GRAPHIC and
    // FORMATTEDMEMO store as BLOB and MEMO do).
    for (const bool graphic : {false, true}) {
        Column column{graphic ? "GRAPHIC" : "BLOB",
                      {Ok(BinarySql(binary), Bytes(binary), "00ff00ff"), Ok(BinarySql("x"), Bytes("x"), "78"),
                       Ok("'blobdata'", TVariant::String("blobdata"), Hex("blobdata")), Null()}};
        if (!graphic) column.values.push_back(Ok(BinarySql(longBinary), Bytes(longBinary), Hex(longBinary)));
        table.push_back(std::move(column));
    }
    for (const bool formatted : {false, true}) {
        Column column{formatted ? "FORMATTEDMEMO" : "MEMO", {Ok(text, TVariant::String(ansi), accented), Null()}};
        if (!formatted)
            column.values.push_back(
                Ok("'" + rtl::AnsiToUtf8(longText) + "'", TVariant::String(longText), rtl::AnsiToUtf8(longText)));
        table.push_back(std::move(column));
    }
    table.push_back(
        {"WIDEMEMO",
         {Ok(text, TVariant::OleStr(rtl::Utf8ToWide(accented)), accented),
          Ok("'abcd'", TVariant::String("abcd"), "abcd"),
          Ok("'" + rtl::AnsiToUtf8(longText) + "'", TVariant::String(longText), rtl::AnsiToUtf8(longText)), Null()}});
    return table;
}

class ValueWriteTest : public HotelDatabaseTest {
protected:
    void SetUp() override {
        HotelDatabaseTest::SetUp();
        // The file is checked whole at the end: its commits need not sync.
        if (auto* disk = dynamic_cast<TVRDDiskDatabaseData*>(database_->EngineSession()->GetStorage()))
            disk->DiskPageManager()->SetDurableCommits(false);
        Exec("CREATE TABLE ONE (ID INTEGER)");
        Exec("INSERT INTO ONE VALUES (1)");
    }
    void TearDown() override {
        HotelDatabaseTest::TearDown();
        if (InMemory()) return;
        const TVRDDatabaseCheck check = CheckDatabaseFile(dir_.File("hotel.vdb"), TVRDPassword());
        std::string problems;
        for (const std::string& p : check.Problems) problems += p + "\n";
        EXPECT_TRUE(check.Sound()) << problems;
    }

    int32_t Exec(const std::string& utf8) {
        TVRDQuery q(nullptr);
        q.SetDatabaseName(DatabaseName());
        q.SetSQLText(rtl::Utf8ToAnsi(utf8));
        q.ExecSQL();
        return q.RowsAffected();
    }
    // The first field of each row of a query, ";"-separated.
    std::string Column0(const std::string& utf8) {
        TVRDQuery q(nullptr);
        q.SetDatabaseName(DatabaseName());
        q.SetSQLText(rtl::Utf8ToAnsi(utf8));
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) out += (out.empty() ? "" : ";") + Shown(q.Fields(0));
        return out;
    }
    // The message of what f raises, "" when it runs.
    static std::string Failure(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return rtl::AnsiToUtf8(e.what());
        }
        return "";
    }
    // Column C of every row of a table through a table dataset, by ID.
    std::map<int32_t, std::string> DatasetRows(const std::string& table) {
        TVRDTable t(nullptr);
        t.SetDatabaseName(DatabaseName());
        t.SetTableName(table);
        t.Open();
        std::map<int32_t, std::string> rows;
        for (t.First(); !t.Eof(); t.Next()) rows[t.FieldByName("ID").AsInteger()] = Shown(t.FieldByName("C"));
        t.Close();
        return rows;
    }
    std::map<int32_t, std::string> SqlRows(const std::string& table) {
        TVRDQuery q(nullptr);
        q.SetDatabaseName(DatabaseName());
        q.SetSQLText("SELECT ID, C FROM " + table);
        q.Open();
        std::map<int32_t, std::string> rows;
        for (q.First(); !q.Eof(); q.Next()) rows[q.Fields(0).AsInteger()] = Shown(q.Fields(1));
        return rows;
    }
    void DatasetWrite(const std::string& table, int32_t id, const TVariant& value) {
        TVRDTable t(nullptr);
        t.SetDatabaseName(DatabaseName());
        t.SetTableName(table);
        t.Open();
        t.Append();
        try {
            t.FieldByName("ID").SetAsInteger(id);
            t.FieldByName("C").SetValue(value);
            t.Post();
        } catch (...) {
            t.Cancel();
            t.Close();
            throw;
        }
        t.Close();
    }
};

// The four ways a value is written; each row's ID is 10 times the value's
// number plus the way's.
enum Way { kValues = 1, kSelect, kUpdate, kDataset };
const char* const kWayNames[] = {"", "INSERT VALUES", "INSERT SELECT", "UPDATE", "table dataset"};

TEST_P(ValueWriteTest, EveryTypeRoundTripsThroughEveryWriteOrIsRefusedByAll) {
    const std::vector<Column> table = ValueTable();
    // Table name -> ID -> what must read back.
    std::map<std::string, std::map<int32_t, std::string>> expected;
    for (size_t t = 0; t < table.size(); ++t) {
        const Column& column = table[t];
        const std::string name = "V" + std::to_string(t);
        SCOPED_TRACE(column.type);
        Exec("CREATE TABLE " + name + " (ID INTEGER, C " + column.type + ")");
        std::map<int32_t, std::string>& rows = expected[name];
        for (size_t v = 0; v < column.values.size(); ++v) {
            const Value& value = column.values[v];
            SCOPED_TRACE(value.sql.substr(0, 60));
            const auto id = [&](Way way) { return static_cast<int32_t>(v * 10 + way); };
            const std::string ids = std::to_string(id(kUpdate));
            Exec("INSERT INTO " + name + " (ID) VALUES (" + ids + ")");
            const std::string failures[] = {
                "",
                Failure([&] {
                    Exec("INSERT INTO " + name + " (ID, C) VALUES (" + std::to_string(id(kValues)) + ", " + value.sql +
                         ")");
                }),
                Failure([&] {
                    Exec("INSERT INTO " + name + " (ID, C) SELECT " + std::to_string(id(kSelect)) + ", " + value.sql +
                         " FROM ONE");
                }),
                Failure([&] { Exec("UPDATE " + name + " SET C = " + value.sql + " WHERE ID = " + ids); }),
                Failure([&] { DatasetWrite(name, id(kDataset), value.given); }),
            };
            for (const Way way : {kValues, kSelect, kUpdate, kDataset}) {
                SCOPED_TRACE(kWayNames[way]);
                if (value.refusal.empty()) {
                    EXPECT_EQ(failures[way], "");
                    rows[id(way)] = value.shown;
                } else {
                    EXPECT_NE(failures[way].find(value.refusal), std::string::npos) << failures[way];
                    if (way == kUpdate) rows[id(way)] = "null";
                }
            }
        }
        EXPECT_EQ(SqlRows(name), rows);
        EXPECT_EQ(DatasetRows(name), rows);
        // A copy of the table's rows into a table of the same type keeps
        // every value.
        Exec("CREATE TABLE W" + name + " (ID INTEGER, C " + column.type + ")");
        Exec("INSERT INTO W" + name + " SELECT ID, C FROM " + name);
        EXPECT_EQ(DatasetRows("W" + name), rows);
        expected["W" + name] = rows;
    }
    if (InMemory()) return;
    database_->Close();
    database_->Open();
    for (const auto& [name, rows] : expected) {
        SCOPED_TRACE(name + " after reopening");
        EXPECT_EQ(SqlRows(name), rows);
        EXPECT_EQ(DatasetRows(name), rows);
    }
}

// Every row of a query: its fields joined by ",", rows by ";".
class ValueStepsTest : public ValueWriteTest {
protected:
    std::string Rows(const std::string& utf8) {
        TVRDQuery q(nullptr);
        q.SetDatabaseName(DatabaseName());
        q.SetSQLText(rtl::Utf8ToAnsi(utf8));
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) {
            if (!out.empty()) out += ";";
            for (int i = 0; i < q.FieldCount(); ++i) out += (i > 0 ? "," : "") + Shown(q.Fields(i));
        }
        return out;
    }
};

// A statement, a part of its refusal ("" when it must run), and a query
// with the rows it must give afterwards. The steps run in order, each on
// what the ones before left; a refused statement has changed nothing.
struct Step {
    const char* statement;
    const char* refusal;
    const char* query;
    const char* rows;
};

TEST_P(ValueStepsTest, ValuesOfTheHotelTablesGoInAndComeOutWhole) {
    Exec("CREATE TABLE T (ID INTEGER, I INTEGER, C CARDINAL, B BYTE, S SHORTINT, F FLOAT)");
    Exec("INSERT INTO T (ID, B) VALUES (0, 1)");
    Exec("INSERT INTO T (ID, B) VALUES (1, 255)");
    Exec(
        "CREATE TABLE W (ID INTEGER, M MEMO, WM WIDEMEMO, WS WIDESTRING(10), BL BLOB, G GRAPHIC, BT BYTES(4), "
        "VB VARBYTES(8))");
    Exec("INSERT INTO W (ID, M, WS) VALUES (1, 'nota é', 'wide ç')");
    Exec("CREATE TABLE U (ID INTEGER)");
    Exec("INSERT INTO U VALUES (1)");
    Exec("CREATE TABLE U1 (N INTEGER)");
    Exec("INSERT INTO U1 VALUES (1)");
    Exec("CREATE TABLE U2 (N DOUBLE)");
    Exec("INSERT INTO U2 VALUES (2.75)");
    Exec("CREATE TABLE S3 (N INTEGER)");
    Exec("INSERT INTO S3 VALUES (1), (2), (300)");
    Exec("CREATE TABLE R (ID INTEGER, L LARGEINT, M CURRENCY)");
    const Step steps[] = {
        // The refusal carries its native code; a LARGEINT's range is shown
        // in whole numbers, a CURRENCY's as it keeps it. Nothing refused is
        // stored, so the column reads as before.
        {"INSERT INTO R (ID, L) VALUES (1, 9.3E18)",
         "9,3E18 is not a valid value for field 'L'. The allowed range is -9223372036854775808 to 9223372036854775807 "
         "- Native error: 30915",
         "SELECT COUNT(*) FROM R", "0"},
        {"INSERT INTO R (ID, M) VALUES (1, 1E300)",
         "1E300 is not a valid value for field 'M'. The allowed range is -922337203685477,5807 to "
         "922337203685477,5807 - Native error: 30915",
         "SELECT COUNT(*), MAX(M) FROM R", "0,null"},
        {"INSERT INTO R (ID, M) SELECT ID, -1E15 FROM U", "is not a valid value for field 'M'", "SELECT COUNT(*) FROM R",
         "0"},
        {"INSERT INTO R (ID, M) VALUES (2, 922337203685477)", "", "SELECT M FROM R", "922337203685477"},
        {"UPDATE R SET M = M * 10", "is not a valid value for field 'M'", "SELECT M FROM R", "922337203685477"},
        {"INSERT INTO T (ID, I) VALUES (2, 3000000000)", "- Native error: 30915", "SELECT COUNT(*) FROM T", "2"},
        // Integers beyond their column's type.
        {"INSERT INTO T (ID, I) VALUES (2, 3000000000)",
         "3000000000 is not a valid value for field 'I'. The allowed range is -2147483648 to 2147483647",
         "SELECT COUNT(*) FROM T", "2"},
        {"INSERT INTO T (ID, C) VALUES (2, 5000000000)",
         "5000000000 is not a valid value for field 'C'. The allowed range is 0 to 4294967295",
         "SELECT COUNT(*) FROM T", "2"},
        {"INSERT INTO T (ID, B) VALUES (2, 300)",
         "300 is not a valid value for field 'B'. The allowed range is 0 to 255", "SELECT COUNT(*) FROM T", "2"},
        {"INSERT INTO T (ID, S) VALUES (2, 200)",
         "200 is not a valid value for field 'S'. The allowed range is -128 to 127", "SELECT COUNT(*) FROM T", "2"},
        // The first row changed, the second refused: the first is put back.
        {"UPDATE T SET B = B + 1", "256 is not a valid value for field 'B'. The allowed range is 0 to 255",
         "SELECT B FROM T ORDER BY ID", "1;255"},
        // A statement of several rows is all or nothing.
        {"INSERT INTO T (ID, B) VALUES (2, 1), (3, 256)", "256 is not a valid value", "SELECT COUNT(*) FROM T", "2"},
        {"INSERT INTO T (ID, B) SELECT N, N FROM S3", "300 is not a valid value", "SELECT COUNT(*) FROM T", "2"},
        // Wide text in a WIDEMEMO.
        {"INSERT INTO W (ID, WM) VALUES (2, 'abcd')", "", "SELECT ID, WM FROM W WHERE WM = 'abcd'", "2,abcd"},
        {"UPDATE W SET WM = WS WHERE ID = 1", "", "SELECT WM FROM W WHERE ID = 1", "wide ç"},
        // Every byte of a BLOB.
        {"INSERT INTO W (ID, BL, G) VALUES (3, 'blobdata', 'x')", "", "SELECT BL, G FROM W WHERE ID = 3",
         "626c6f6264617461,78"},
        {"INSERT INTO W (ID, BL) VALUES (4, MIMETOBIN('YWJj')), (5, MIMETOBIN('YQ=='))", "",
         "SELECT BL FROM W WHERE ID IN (4, 5)", "616263;61"},
        // BYTES padded, VARBYTES as given, too long refused.
        {"INSERT INTO W (ID, BT, VB) VALUES (6, 'ab', 'abc')", "", "SELECT BT, VB FROM W WHERE ID = 6",
         "61620000,616263"},
        {"INSERT INTO W (ID, VB) VALUES (7, 'abcdefghijk')",
         "Value of field 'VB' is too long. Maximum length = 8 bytes", "SELECT COUNT(*) FROM W", "6"},
        // MEMO beside computed columns, joined and copied.
        {"", "", "SELECT ID + 1, M FROM W WHERE ID = 1", "2,nota é"},
        {"", "", "SELECT 'x' AS C, M FROM W WHERE ID = 1", "x,nota é"},
        {"", "", "SELECT W.M FROM W JOIN U ON U.ID = W.ID", "nota é"},
        {"INSERT INTO W (ID, M) SELECT ID + 10, M FROM W WHERE ID = 1", "", "SELECT M FROM W WHERE ID = 11", "nota é"},
        // Empty texts and MEMO in results.
        {"", "", "SELECT '' AS OBS, ID FROM U", "null,1"},
        {"", "", "SELECT UPPER(M) FROM W WHERE ID = 1", "NOTA É"},
        {"", "", "SELECT MAX('') FROM U", "null"},
        {"", "", "SELECT MIMETOBIN('YWJj') FROM U", "616263"},
        {"", "", "SELECT '' AS E FROM U UNION SELECT 'a' FROM U", "null;a"},
        // Columns that cannot be indexed stay out of the key of a union.
        {"", "", "SELECT ID, M FROM W WHERE ID = 1 UNION SELECT ID, M FROM W WHERE ID = 1", "1,nota é"},
        {"", "", "SELECT M FROM W WHERE ID = 11 UNION ALL SELECT WM FROM W WHERE ID = 2", "nota é;abcd"},
        // The left operand types a union's column; a value of the right one
        // is converted as CAST converts it.
        {"", "", "SELECT N FROM U1 UNION ALL SELECT N FROM U2", "1;2"},
        // Numbers as text, in the plain and the regional form.
        {"INSERT INTO T (ID, F) VALUES (5, '1.5'), (6, '1,5'), (7, '1.234,5')", "",
         "SELECT F FROM T WHERE ID > 4 ORDER BY ID", "1.5;1.5;1234.5"},
        {"", "", "SELECT CAST('1,5' AS DOUBLE), CAST('1.5' AS DOUBLE), CAST(CAST(1.5 AS VARCHAR(10)) AS DOUBLE) FROM U",
         "1.5,1.5,1.5"},
        // A table copied into itself, MEMO and all.
        {"INSERT INTO W SELECT * FROM W", "", "SELECT COUNT(*), COUNT(M) FROM W", "14,4"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.statement) + " / " + step.query);
        if (*step.statement != '\0') {
            const std::string failure = Failure([&] { Exec(step.statement); });
            if (*step.refusal == '\0')
                EXPECT_EQ(failure, "");
            else
                EXPECT_NE(failure.find(step.refusal), std::string::npos) << failure;
        }
        EXPECT_EQ(Rows(step.query), step.rows);
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, ValueWriteTest, testing::Values("MEMORY", "DISK"));
INSTANTIATE_TEST_SUITE_P(Storage, ValueStepsTest, testing::Values("MEMORY", "DISK"));

}  // namespace
}  // namespace vrd::test
