// A table with a field of every engine data type, a primary key, a
// secondary index, a NOT NULL field and a compressed BLOB, created through
// TVRDTable in a disk file and in "MEMORY", filled through append and post,
// and read back (in both index orders, and after a reopen) against a model
// that derives every value from the record's key and its append number.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/base/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "platform/data/component.h"
#include "platform/rtl/variant.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using test::MessageOf;

// Groups the engine types by how a test value is made, written and read. Expected, Write and Read
// each switch on it, so a new kind needs a branch in all three. Without one in Write the field
// would stay unset.
enum class Kind { Text, Int, Auto, Real, Bool, Date, Time, Stamp, Bytes, VarBytes, Blob };

// One field of the table under test. The size is 0 for the types that are defined here without a
// length.
struct Column {
    DataType type;
    int32_t size;
    Kind kind;
};

// Used for the sizes of the BYTES and VARBYTES columns and for the buffers in Expected, Write and
// Read, so that they always agree.
constexpr int32_t kBytesSize = 8;

// Every other record's VARBYTES value takes the field's full size, the
// others from 1 byte up.
int32_t VarBytesLength(int32_t k) { return k % 2 == 0 ? kBytesSize : 1 + k % kBytesSize; }

const std::vector<Column>& Columns() {
    using D = DataType;
    // Built on the first call and kept, so the returned reference stays valid. Everything that
    // walks the columns uses this order, which is also the order in which the fields are defined.
    static const std::vector<Column> columns = {
        {D::Char, 10, Kind::Text},          {D::String, 20, Kind::Text},
        {D::WideChar, 10, Kind::Text},      {D::WideString, 20, Kind::Text},
        {D::ShortInt, 0, Kind::Int},        {D::SmallInt, 0, Kind::Int},
        {D::Integer, 0, Kind::Int},         {D::LargeInt, 0, Kind::Int},
        {D::Byte, 0, Kind::Int},            {D::Word, 0, Kind::Int},
        {D::Cardinal, 0, Kind::Int},        {D::AutoInc, 0, Kind::Auto},
        {D::AutoIncShortInt, 0, Kind::Auto}, {D::AutoIncSmallInt, 0, Kind::Auto},
        {D::AutoIncInteger, 0, Kind::Auto}, {D::AutoIncLargeInt, 0, Kind::Auto},
        {D::AutoIncByte, 0, Kind::Auto},    {D::AutoIncWord, 0, Kind::Auto},
        {D::AutoIncCardinal, 0, Kind::Auto}, {D::Single, 0, Kind::Real},
        {D::Float, 0, Kind::Real},          {D::Extended, 0, Kind::Real},
        {D::Logical, 0, Kind::Bool},        {D::Currency, 0, Kind::Real},
        {D::Date, 0, Kind::Date},           {D::Time, 0, Kind::Time},
        {D::DateTime, 0, Kind::Stamp},      {D::TimeStamp, 0, Kind::Stamp},
        {D::Bytes, kBytesSize, Kind::Bytes}, {D::VarBytes, kBytesSize, Kind::VarBytes},
        {D::Blob, 0, Kind::Blob},           {D::Graphic, 0, Kind::Blob},
        {D::Memo, 0, Kind::Blob},           {D::FormattedMemo, 0, Kind::Blob},
        {D::WideMemo, 0, Kind::Blob},       {D::Guid, 0, Kind::Text},
    };
    return columns;
}

// The tests also spell some of these names out, such as F_INTEGER, F_STRING and F_BLOB, so a
// change here has to be made there too.
std::string NameOf(const Column& c) { return "F_" + DataTypeToName(c.type); }

// Two lower-case digits per byte, leading zero included: the bytes ff 00 7f give "ff007f". The
// buffer holds the two digits and the terminator.
std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// Comparing numbers as texts with a fixed count of decimals hides differences beyond that count.
// Fixed(7.25, 4) gives "7.2500".
std::string Fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// The value a record of key k, appended as the seq-th, holds in column c
// (texts as written; the others in the canonical form Read gives).
std::string Expected(const Column& c, int32_t k, int32_t seq) {
    switch (c.kind) {
        case Kind::Text:
            if (c.type == DataType::Guid) {
                char guid[40];
                // The key fills the last four digits of the final group, so key 7 ends in 0007.
                // The text keeps its 38 characters for keys up to 9999 and fits the buffer with
                // its terminator.
                std::snprintf(guid, sizeof guid, "{6F9619FF-8B86-D011-B42D-00C04FC9%04d}", k);
                return guid;
            }
            // The secondary index orders by F_STRING the other way round.
            if (c.type == DataType::String) return "Hospede " + std::to_string(100 - k);
            // At most four letters and the key. With keys up to 12 that is six characters, well
            // within the columns of size 10.
            return DataTypeToName(c.type).substr(0, 4) + std::to_string(k);
        case Kind::Int:
            // The integer fields hold three times the key, so the primary key of record 7 is 21.
            // The highest key, 12, gives 36, which fits even the one-byte types.
            return std::to_string(k * 3);
        case Kind::Auto:
            // The number depends on when the record was appended and not on its key, which is why
            // a model row carries both.
            return std::to_string(seq);
        case Kind::Real:
            // A quarter has an exact binary form, so even the Single field holds the value without
            // rounding.
            return Fixed(k + 0.25, 4);
        case Kind::Bool:
            return k % 2 == 0 ? "T" : "F";
        case Kind::Date:
            return Fixed(45000 + k, 6);
        case Kind::Time:
            // Milliseconds since midnight. Key 7 gives 7 * 3600000 + 7 * 1000 = 25207000, that is
            // 07:00:07. The remainder by 24 keeps the hour within a day.
            return std::to_string((k % 24) * 3600000 + k * 1000);
        case Kind::Stamp:
            // The half is noon, so a field that lost its time part would show as a whole number.
            return Fixed(45000 + k + 0.5, 6);
        case Kind::Bytes: {
            uint8_t bytes[kBytesSize];
            // The bytes count up from the key: key 7 gives 07 08 09 up to 0e.
            for (int32_t j = 0; j < kBytesSize; ++j) bytes[j] = static_cast<uint8_t>(k + j);
            return Hex(bytes, kBytesSize);
        }
        case Kind::VarBytes: {
            const int32_t length = VarBytesLength(k);
            std::vector<uint8_t> bytes(static_cast<size_t>(length));
            // Starts at 0x80 plus the key, so these bytes differ from those of the BYTES column.
            // Key 5 has length 6 and gives 85 86 87 88 89 8a.
            for (int32_t j = 0; j < length; ++j) bytes[static_cast<size_t>(j)] = static_cast<uint8_t>(0x80 + k + j);
            return Hex(bytes.data(), bytes.size());
        }
        case Kind::Blob: {
            std::string text;
            // The length grows with the key, and the loop overshoots it before the text is cut.
            // Key 7 asks for 600 + 287 = 887 bytes and ends with 886, the next even number down.
            // The type name in the text tells one BLOB column from another.
            const size_t length = 600 + static_cast<size_t>(k) * 41;
            while (text.size() < length) text += "quarto " + std::to_string(k) + " " + DataTypeToName(c.type) + ";";
            text.resize(length & ~size_t{1});  // whole UTF-16 units for the wide memo
            return text;
        }
    }
    return {};
}

void Write(data::TField& field, const Column& c, int32_t k) {
    switch (c.kind) {
        case Kind::Text:
        case Kind::Blob:
            // The append number is passed as 0 because the texts and BLOBs do not use it.
            field.SetAsString(Expected(c, k, 0));
            break;
        case Kind::Int:
            // The widest integer setter serves every integer type here, whatever its own width.
            field.SetAsLargeInt(k * 3);
            break;
        case Kind::Auto:
            break;  // the engine numbers the records
        case Kind::Real:
            field.SetAsFloat(k + 0.25);
            break;
        case Kind::Bool:
            field.SetAsBoolean(k % 2 == 0);
            break;
        case Kind::Date:
            field.SetAsDateTime(45000 + k);
            break;
        case Kind::Time:
            // A time is a fraction of a day, so the milliseconds are divided by the 86400000 of a
            // day. Read multiplies by the same number.
            field.SetAsDateTime(((k % 24) * 3600000 + k * 1000) / 86400000.0);
            break;
        case Kind::Stamp:
            field.SetAsDateTime(45000 + k + 0.5);
            break;
        case Kind::Bytes: {
            uint8_t bytes[kBytesSize];
            for (int32_t j = 0; j < kBytesSize; ++j) bytes[j] = static_cast<uint8_t>(k + j);
            // BYTES has no length in front: the field takes exactly its full size from the buffer.
            field.SetData(bytes);
            break;
        }
        case Kind::VarBytes: {
            const auto length = static_cast<uint16_t>(VarBytesLength(k));
            // The field's form of a VARBYTES value is a 16-bit length followed by the bytes. The
            // buffer is sized for the longest value and zeroed, so the part after a shorter value
            // is defined as well.
            uint8_t buffer[2 + kBytesSize] = {};
            std::memcpy(buffer, &length, 2);
            for (int32_t j = 0; j < length; ++j) buffer[2 + j] = static_cast<uint8_t>(0x80 + k + j);
            field.SetData(buffer);
            break;
        }
    }
}

std::string Read(const data::TField& field, const Column& c) {
    // A text no Expected value can equal, so a value that was lost on the way shows up as a
    // mismatch.
    if (field.IsNull()) return "<null>";
    switch (c.kind) {
        case Kind::Text:
        case Kind::Blob:
            return field.AsString();
        case Kind::Int:
        case Kind::Auto:
            return std::to_string(field.AsLargeInt());
        case Kind::Real:
            return Fixed(field.AsFloat(), 4);
        case Kind::Bool:
            return field.AsBoolean() ? "T" : "F";
        case Kind::Date:
        case Kind::Stamp:
            return Fixed(field.AsDateTime(), 6);
        case Kind::Time:
            // Rounded and not cut, because the day fraction is not exact in binary and the product
            // may land just below the whole millisecond.
            return std::to_string(std::llround(field.AsDateTime() * 86400000.0));
        case Kind::Bytes: {
            uint8_t bytes[kBytesSize] = {};
            field.GetData(bytes);
            return Hex(bytes, kBytesSize);
        }
        case Kind::VarBytes: {
            uint8_t buffer[2 + kBytesSize] = {};
            field.GetData(buffer);
            uint16_t length = 0;
            std::memcpy(&length, buffer, 2);
            // The stored length is limited to the buffer. A wrong length then gives a failed
            // comparison instead of a read past the end.
            return Hex(buffer + 2, std::min<size_t>(length, kBytesSize));
        }
    }
    return {};
}

// What the model knows of a record: the key, from which nearly all values follow, and the append
// number, counted from 1, which the autoincrement fields must hold.
struct Row {
    int32_t key;
    int32_t seq;
};

// Every test runs once per storage. form_ owns the datasets and, on disk, the database component
// too; for "MEMORY" the database comes from the default session. That difference is why SetUp and
// TearDown have two paths.
class TableModelTest : public test::EngineTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        form_ = std::make_unique<data::TComponent>(nullptr);
        if (Disk()) {
            database_ = data::MakeComponent<TVRDDatabase>(form_.get());
            // MakeTable refers to the database by this name, so the two have to match.
            database_->SetDatabaseName("HOTEL");
            database_->SetDatabaseFileName(dir_.File("hotel.vdb"));
            database_->PageSize = 8112;
            database_->SilentMode = true;
            database_->CreateDatabase();
            database_->Open();
        } else {
            // Held for the whole test, so that the table outlives the datasets.
            database_ = DefaultSession()->OpenDatabase("MEMORY");
        }
    }
    void TearDown() override {
        // The datasets go first, before the database they use is given back. On disk database_ is
        // destroyed here as well, so the next line must not touch it in that case.
        form_.reset();
        if (!Disk()) DefaultSession()->CloseDatabase(database_);
        EngineTest::TearDown();
    }

    bool Disk() const { return std::string(GetParam()) == "disk"; }
    // Each call makes a new component for the same stored table, owned by form_. A test that needs
    // another table changes the name afterwards.
    TVRDTable& MakeTable() {
        auto* t = data::MakeComponent<TVRDTable>(form_.get());
        t->SetDatabaseName(Disk() ? "HOTEL" : "MEMORY");
        t->SetTableName("EVERYTHING");
        return *t;
    }

    // The records in the table's order of index, against rows in that order.
    static void ExpectRows(TVRDTable& t, const std::string& index, const std::vector<Row>& rows) {
        SCOPED_TRACE("order of " + index);
        t.SetIndexName(index);
        t.First();
        for (const Row& row : rows) {
            // Leaves this function only, so the calling test goes on with its next check. It
            // covers records that are missing, and the check after the loop covers records too
            // many.
            ASSERT_FALSE(t.Eof()) << "missing key " << row.key;
            for (const Column& c : Columns())
                EXPECT_EQ(Read(t.FieldByName(NameOf(c)), c), Expected(c, row.key, row.seq))
                    << NameOf(c) << " of key " << row.key;
            t.Next();
        }
        EXPECT_TRUE(t.Eof()) << "more records than the model";
    }

    // Declared before form_ and so destroyed after it: the components that use the file in it are
    // gone by then.
    test::TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    // Not owned by the fixture. It belongs to form_ on disk and to the session in memory.
    TVRDDatabase* database_ = nullptr;
};

TEST_P(TableModelTest, EveryFieldTypeAgreesWithTheModel) {
    TVRDTable& t = MakeTable();
    for (const Column& c : Columns()) {
        TVRDAdvFieldDef& def = *t.AdvFieldDefs().Add();
        def.Name = NameOf(c);
        def.DataType = c.type;
        def.Size = c.size;
        // Only F_STRING is NOT NULL. The reopened table is checked for exactly this further down.
        def.Required = c.type == DataType::String;
        if (c.type == DataType::Blob) {
            // One BLOB column is stored compressed while the other BLOB kinds are not, so both
            // ways of storing are read back against the model.
            def.BlobCompressionAlgorithm = 1;
            def.BlobCompressionMode = 5;
        }
    }
    TVRDAdvIndexDef& pk = *t.AdvIndexDefs().Add();
    pk.Name = "PK";
    pk.Fields = "F_INTEGER";
    pk.Options = data::ixPrimary | data::ixUnique;
    TVRDAdvIndexDef& byName = *t.AdvIndexDefs().Add();
    byName.Name = "BYNAME";
    byName.Fields = "F_STRING";
    t.CreateTable();

    t.Open();
    ASSERT_EQ(t.FieldCount(), static_cast<int>(Columns().size()));
    std::vector<Row> model;
    int32_t seq = 0;
    // The keys 1 to 12 in mixed order, so append number and key rarely agree: key 7 is number 1
    // and key 1 is number 5. Sorting by either index also has real work to do.
    for (const int32_t key : {7, 2, 11, 5, 1, 9, 4, 12, 3, 8, 6, 10}) {
        t.Append();
        for (const Column& c : Columns()) Write(t.FieldByName(NameOf(c)), c, key);
        t.Post();
        // Added only once Post has returned, so the model never holds a record the table refused.
        model.push_back({key, ++seq});
    }
    // The NOT NULL field and the primary key refuse, and the model stays.
    t.Append();
    // The value 297 is not used by another record, so the missing F_STRING is left as the reason
    // for the refusal.
    t.FieldByName("F_INTEGER").SetAsLargeInt(99 * 3);
    EXPECT_NE(MessageOf([&] { t.Post(); }), "no error") << "F_STRING is NOT NULL";
    t.Cancel();
    t.Append();
    // A complete record this time, so that the repeated primary key, 15, is what stands in its
    // way.
    for (const Column& c : Columns()) Write(t.FieldByName(NameOf(c)), c, 5);
    EXPECT_NE(MessageOf([&] { t.Post(); }), "no error") << "key 5 exists";
    t.Cancel();

    std::vector<Row> byKey = model;
    std::sort(byKey.begin(), byKey.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    // F_STRING runs from "Hospede 99" for key 1 down to "Hospede 88" for key 12. All the numbers
    // have two digits, so text order is exactly the reverse of key order. A key of 0 would give
    // 100 and break this.
    std::vector<Row> byNameOrder(byKey.rbegin(), byKey.rend());
    ExpectRows(t, "PK", byKey);
    ExpectRows(t, "BYNAME", byNameOrder);
    t.Close();

    if (Disk()) {
        // Closing the database makes the second reading start from the file. In memory the
        // database stays open, since the table lives only as long as it is held.
        database_->Close();
        database_->Open();
    }
    TVRDTable& again = MakeTable();
    again.Open();
    for (const Column& c : Columns()) {
        SCOPED_TRACE(NameOf(c));
        // The new component was given no definitions, so type and NOT NULL come from the stored
        // table.
        const data::TField& field = again.FieldByName(NameOf(c));
        EXPECT_EQ(field.DataType(), DataTypeToFieldType(c.type));
        EXPECT_EQ(field.Required(), c.type == DataType::String);
    }
    ExpectRows(again, "PK", byKey);
    ExpectRows(again, "BYNAME", byNameOrder);
    EXPECT_EQ(again.Cursor()->FieldDefs.FindFieldDef("F_BLOB")->BlobCompressionAlgorithm, 1);
}

// Values at the edges of the engine types whose width differs from their
// field's: each reads back as written, and nothing is written beyond the
// field's own buffer (sanitizers).
TEST_P(TableModelTest, ValuesWhoseEngineWidthDiffersFromTheFieldsReadBack) {
    TVRDTable& t = MakeTable();
    // The two autoincrement fields are never written below, and each must come back as 1 for the
    // first record.
    for (const auto& [name, type, size] :
         {std::tuple{"S8", DataType::ShortInt, 0}, std::tuple{"U8", DataType::Byte, 0},
          std::tuple{"U32", DataType::Cardinal, 0}, std::tuple{"AUTO_U32", DataType::AutoIncCardinal, 0},
          std::tuple{"AUTO_S8", DataType::AutoIncShortInt, 0}, std::tuple{"RAW", DataType::Bytes, 4}}) {
        TVRDAdvFieldDef& def = *t.AdvFieldDefs().Add();
        def.Name = name;
        def.DataType = type;
        def.Size = size;
    }
    t.CreateTable();
    t.Open();
    t.Append();
    t.FieldByName("S8").SetAsInteger(-5);
    t.FieldByName("U8").SetAsInteger(255);
    // Above 2147483647, the highest signed 32-bit value, so it has to go through the 64-bit
    // accessors. Read as signed 32-bit it would turn negative.
    t.FieldByName("U32").SetAsLargeInt(4000000000LL);
    // Includes a zero in the middle and bytes with the high bit set, which handling as text or as
    // signed values could change.
    const uint8_t raw[4] = {0xff, 0x00, 0x7f, 0x80};
    t.FieldByName("RAW").SetData(raw);
    t.Post();
    t.Close();
    // After the reopen the values come from the stored record and no longer from the buffer they
    // were written to.
    t.Open();
    EXPECT_EQ(t.FieldByName("S8").AsInteger(), -5);
    EXPECT_EQ(t.FieldByName("U8").AsInteger(), 255);
    EXPECT_EQ(t.FieldByName("U32").AsLargeInt(), 4000000000LL);
    EXPECT_EQ(t.FieldByName("AUTO_U32").AsLargeInt(), 1);
    EXPECT_EQ(t.FieldByName("AUTO_S8").AsInteger(), 1);
    uint8_t read[4] = {};
    ASSERT_TRUE(t.FieldByName("RAW").GetData(read));
    EXPECT_EQ(Hex(read, 4), "ff007f80");
}

// Byte arrays of every length up to their field's size, and the bytes
// that could be taken for a VARBYTES length (0xFF, zeros), come back as
// written: through append and post and after a reopen, and when the
// engine's form of the value is carried to another record through
// GetFieldValue / SetFieldValue.
TEST_P(TableModelTest, ByteArraysUpToTheirFullSizeRoundTrip) {
    constexpr int32_t kSize = 4;
    // One value of the table. Its position in the list becomes the record's ID, which is how
    // expectCase matches records and cases.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // the VARBYTES value; BYTES gets them padded with zeros
    };
    // The last case begins with 02 00. Taken for a little-endian length it would mean two bytes,
    // aa bb, so a mix-up of length and content would change the value.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {0x7f}},
        {"one short of full", {0x01, 0x02, 0x03}},
        {"full", {0x10, 0x20, 0x30, 0x40}},
        {"full of 0xFF", {0xff, 0xff, 0xff, 0xff}},
        {"full, zeros then 0xFF", {0x00, 0x00, 0x00, 0xff}},
        {"full, starting with a length", {0x02, 0x00, 0xaa, 0xbb}},
    };
    // The form BYTES gives back: the single byte 7f becomes 7f 00 00 00.
    const auto padded = [&](const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> b = bytes;
        b.resize(kSize, 0);
        return b;
    };
    // Creates a table with this layout and returns it open. Both tables made with it have the same
    // fields in the same order, and the copy loop below relies on that by using field positions.
    const auto makeTable = [&](const char* name) -> TVRDTable& {
        TVRDTable& t = MakeTable();
        t.SetTableName(name);
        for (const auto& [field, type, size] :
             {std::tuple{"ID", DataType::Integer, 0}, std::tuple{"VB", DataType::VarBytes, kSize},
              std::tuple{"B", DataType::Bytes, kSize}, std::tuple{"VB1", DataType::VarBytes, 1}}) {
            TVRDAdvFieldDef& def = *t.AdvFieldDefs().Add();
            def.Name = field;
            def.DataType = type;
            def.Size = size;
        }
        TVRDAdvIndexDef& pk = *t.AdvIndexDefs().Add();
        pk.Name = "PK";
        pk.Fields = "ID";
        pk.Options = data::ixPrimary | data::ixUnique;
        t.CreateTable();
        t.Open();
        return t;
    };
    const auto readVarBytes = [](const data::TField& field) {
        // Filled with 0xcc so that bytes GetData did not write cannot pass for zeros.
        std::vector<uint8_t> buffer(2 + static_cast<size_t>(field.Size()), 0xcc);
        EXPECT_TRUE(field.GetData(buffer.data()));
        uint16_t length = 0;
        std::memcpy(&length, buffer.data(), 2);
        EXPECT_LE(length, field.Size());
        // The length is limited to the field's size, so a wrong one fails the check above without
        // reading past the buffer.
        return std::vector<uint8_t>(buffer.begin() + 2, buffer.begin() + 2 + std::min<int>(length, field.Size()));
    };
    const auto readBytes = [](const data::TField& field) {
        std::vector<uint8_t> buffer(static_cast<size_t>(field.Size()));
        EXPECT_TRUE(field.GetData(buffer.data()));
        return buffer;
    };
    const auto expectCase = [&](TVRDTable& t, size_t i) {
        SCOPED_TRACE(cases[i].name);
        // Stops the comparison if the record is not the expected one, since every further mismatch
        // would only repeat that.
        ASSERT_EQ(t.FieldByName("ID").AsInteger(), static_cast<int>(i));
        EXPECT_EQ(readVarBytes(t.FieldByName("VB")), cases[i].bytes);
        // Built from a range and not from a C string, because some cases contain zero bytes and
        // would be cut there.
        EXPECT_EQ(t.FieldByName("VB").AsString(), std::string(cases[i].bytes.begin(), cases[i].bytes.end()));
        EXPECT_EQ(readBytes(t.FieldByName("B")), padded(cases[i].bytes));
        // VB1 has room for one byte, so it holds the first byte of the case, or nothing for the
        // empty one.
        const std::vector<uint8_t> one(cases[i].bytes.begin(), cases[i].bytes.begin() + std::min<size_t>(1, cases[i].bytes.size()));
        EXPECT_EQ(readVarBytes(t.FieldByName("VB1")), one);
    };

    TVRDTable& t = makeTable("BYTES_TABLE");
    for (size_t i = 0; i < cases.size(); ++i) {
        t.Append();
        t.FieldByName("ID").SetAsInteger(static_cast<int>(i));
        // Length first, then the bytes, then zeros up to the full size. Three bytes 01 02 03 have
        // the length 3 in front and one zero behind.
        std::vector<uint8_t> native(2 + kSize, 0);
        const auto length = static_cast<uint16_t>(cases[i].bytes.size());
        std::memcpy(native.data(), &length, 2);
        std::copy(cases[i].bytes.begin(), cases[i].bytes.end(), native.begin() + 2);
        t.FieldByName("VB").SetData(native.data());
        t.FieldByName("B").SetData(padded(cases[i].bytes).data());
        // Through the framework's own conversion: what the field's 1 byte
        // holds; more is refused rather than cut.
        const std::vector<uint8_t> one(cases[i].bytes.begin(),
                                       cases[i].bytes.begin() + std::min<size_t>(1, cases[i].bytes.size()));
        if (cases[i].bytes.size() > 1) {
            EXPECT_THROW(t.FieldByName("VB1").SetValue(rtl::TVariant::Bytes(cases[i].bytes)), EVRDException);
        }
        // The refused value leaves the record in its append state, so the fitting one can still be
        // set and posted.
        t.FieldByName("VB1").SetValue(rtl::TVariant::Bytes(one));
        t.Post();
        // Checked straight after Post as well as after the reopen, so a failure shows whether
        // writing or reading again is at fault.
        expectCase(t, i);
    }
    t.Close();
    if (Disk()) {
        database_->Close();
        database_->Open();
    }
    TVRDTable& again = MakeTable();
    again.SetTableName("BYTES_TABLE");
    again.Open();
    TVRDTable& copy = makeTable("BYTES_COPY");
    // FieldNo counts from 1 and GetFieldValue from 0: VB is the second field, so its position here
    // is 1.
    const int32_t vb = again.FieldByName("VB").FieldNo() - 1;
    again.First();
    // Both advance together. No index is chosen, and the ID check in expectCase confirms that the
    // records come in the order they were appended.
    for (size_t i = 0; i < cases.size(); ++i, again.Next()) {
        ASSERT_FALSE(again.Eof());
        expectCase(again, i);
        SCOPED_TRACE(cases[i].name);
        // The engine's value is the bytes themselves, whatever the record's
        // layout of them; an engine value has no empty form and reads as
        // null.
        TVRDVariant value;
        again.GetFieldValue(value, vb, true);
        if (cases[i].bytes.empty()) {
            EXPECT_TRUE(value.IsNull());
        } else {
            const auto* bytes = static_cast<const uint8_t*>(value.Data());
            // The size is that of the value and not of the field: the one-byte case must give 1,
            // not 4.
            EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + value.Size()), cases[i].bytes);
        }
        copy.Append();
        // All four fields, ID, VB, B and VB1, go over by position, through the same value object
        // each time.
        for (int32_t f = 0; f < 4; ++f) {
            again.GetFieldValue(value, f, true);
            copy.SetFieldValue(value, f, true);
        }
        copy.Post();
    }
    copy.First();
    for (size_t i = 0; i < cases.size(); ++i, copy.Next()) {
        // The empty value was carried over as null, and expectCase would fail on it because
        // GetData is expected to deliver something. So only the two nulls are checked for this
        // record.
        if (cases[i].bytes.empty()) {
            EXPECT_TRUE(copy.FieldByName("VB").IsNull());
            EXPECT_TRUE(copy.FieldByName("VB1").IsNull());
            continue;
        }
        expectCase(copy, i);
    }
}

// Only a VARBYTES field too large for the full-length form refuses its
// full length (one byte less fits), naming the field; nothing is stored.
TEST_P(TableModelTest, AVarBytesValueTooLongForItsFieldIsRefused) {
    if (Disk()) GTEST_SKIP() << "a record of this size does not fit a page";
    // 65281, one more than the 65280 that the error message has to name as the limit. Both lengths
    // tried below still fit the 16-bit length.
    constexpr int32_t kSize = 0xFF01;
    TVRDTable& t = MakeTable();
    TVRDAdvFieldDef& def = *t.AdvFieldDefs().Add();
    def.Name = "HUGE";
    def.DataType = DataType::VarBytes;
    def.Size = kSize;
    t.CreateTable();
    t.Open();
    std::vector<uint8_t> native(2 + kSize, 0x5a);
    for (const uint16_t length : {static_cast<uint16_t>(kSize - 1), static_cast<uint16_t>(kSize)}) {
        // Only the length in front changes. The content is the same in both rounds, so the length
        // alone decides.
        std::memcpy(native.data(), &length, 2);
        t.Append();
        if (length == kSize) {
            std::string message;
            // The refusal comes from SetData, before any Post. The appended record is still
            // pending then and is dropped by Cancel.
            EXPECT_EQ(test::NativeErrorOf([&] { t.FieldByName("HUGE").SetData(native.data()); }, &message), 30912);
            EXPECT_NE(message.find("'HUGE'"), std::string::npos) << message;
            EXPECT_NE(message.find("65280"), std::string::npos) << message;
            t.Cancel();
        } else {
            t.FieldByName("HUGE").SetData(native.data());
            t.Post();
        }
    }
    // Only the shorter value was stored, and after the Cancel the dataset stands on that record
    // again.
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName("HUGE").AsString().size(), static_cast<size_t>(kSize - 1));
}

// Disk() compares with "disk" and treats anything else as memory, so a further storage needs more
// than another name in this list.
INSTANTIATE_TEST_SUITE_P(Storages, TableModelTest, testing::Values("disk", "memory"));

}  // namespace
}  // namespace vrd
