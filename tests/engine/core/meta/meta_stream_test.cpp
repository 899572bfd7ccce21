// The metadata stream form, byte for byte: a golden stream written by hand
// from the layout, damaged streams, and the names the form cannot hold.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/core/base/streams.h"
#include "engine/core/values/variant.h"

namespace vrd {
namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian bytes, appended item by item as the layout lists them.
struct ByteWriter {
    // The methods return the writer itself, so a record is one chained expression whose calls run
    // in stream order.
    Bytes b;
    ByteWriter& u8(int v) {
        // Only the low eight bits are kept, so a value must be below 256 to survive.
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    ByteWriter& i32(int32_t v) {
        // The cast to unsigned comes before the shift, so negative numbers give their two's
        // complement bytes: -5 becomes FB FF FF FF, and 65536 becomes 00 00 01 00.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    ByteWriter& i64(int64_t v) {
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
        return *this;
    }
    ByteWriter& chars(std::string_view s) {
        // Neither a length nor a terminator is added; the caller writes those where the layout has
        // them.
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // The start shared by fields, indexes and constraints: a one-byte length, the characters, then
    // the id. "F01" with id 1 takes 1 + 3 + 4 = 8 bytes.
    ByteWriter& head(std::string_view name, int32_t id) { return u8(static_cast<int>(name.size())).chars(name).i32(id); }
};

// Copies the whole buffer from its start whatever the stream position is, so callers need not
// rewind after saving.
Bytes StreamBytes(TVRDMemoryStream& stream) {
    const auto* p = static_cast<const uint8_t*>(stream.Memory());
    return Bytes(p, p + stream.GetSize());
}

std::unique_ptr<TVRDMemoryStream> StreamOf(const Bytes& bytes) {
    auto stream = std::make_unique<TVRDMemoryStream>();
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the position behind the last byte, so without this step a load would find
    // nothing to read.
    stream->Seek(0, 0);
    return stream;
}

// Values are compared through their saved form, which covers type, null flag and data at once.
Bytes ValueBytes(const TVRDVariant& value) {
    TVRDMemoryStream stream;
    value.SaveToStream(stream);
    return StreamBytes(stream);
}

// ---------------------------------------------------------------- golden fixture

struct FieldSpec {
    const char* name;
    // Stored as its own byte beside the base type; AUTO and F07 share base type 7 and differ only
    // here.
    DataType type;
    // The declared length, written to the stream as given; 0 for the types that are listed without
    // one.
    int32_t size;
};

// One field of every base type 1..24 (in base-type order), then an
// auto-increment field with settings of its own.
const FieldSpec kFields[] = {
    {"F01", DataType::Char, 10},       {"F02", DataType::WideChar, 5},   {"F03", DataType::String, 30},
    {"F04", DataType::WideString, 12}, {"F05", DataType::ShortInt, 0},   {"F06", DataType::SmallInt, 0},
    {"F07", DataType::Integer, 0},     {"F08", DataType::LargeInt, 0},   {"F09", DataType::Byte, 0},
    {"F10", DataType::Word, 0},        {"F11", DataType::Cardinal, 0},   {"F12", DataType::Single, 0},
    {"F13", DataType::Float, 0},       {"F14", DataType::Extended, 0},   {"F15", DataType::Date, 0},
    {"F16", DataType::Time, 0},        {"F17", DataType::DateTime, 0},   {"F18", DataType::Blob, 0},
    {"F19", DataType::Memo, 0},        {"F20", DataType::WideMemo, 0},   {"F21", DataType::Logical, 0},
    {"F22", DataType::Currency, 0},    {"F23", DataType::Bytes, 16},     {"F24", DataType::VarBytes, 100},
    {"AUTO", DataType::AutoInc, 0},
};

// Builds in memory what GoldenBytes spells out by hand, so a change to either needs the matching
// change in the other. The indexes must be finished before the constraints, because two
// constraints are derived from them. A fatal assertion leaves only this function, not the calling
// test.
void BuildDefinitions(TVRDFieldDefs& fields, TVRDIndexDefs& indexes, TVRDConstraintDefs& constraints) {
    int32_t id = 1;
    for (const auto& field : kFields) {
        TVRDFieldDef* f = fields.AddFieldDef();
        f->SetName(field.name);
        f->ObjectId = id++;
        f->SetDataType(field.type, field.size);
    }
    // Positions count from 0 while ids count from 1: position 2 is F03 with id 3, and position 6
    // is F07 with id 7.
    fields.GetFieldDef(2)->DefaultValue->SetAsString("abc");
    fields.GetFieldDef(6)->DefaultValue->SetAsInteger(42);
    TVRDFieldDef* blob = fields.GetFieldDef(17);
    blob->BlobCompressionAlgorithm = 1;
    blob->BlobCompressionMode = 6;
    blob->BlobBlockSize = 65536;
    // The memo sets no block size and the wide memo below sets no mode, so the golden stream also
    // pins the defaults, 102400 and 0.
    fields.GetFieldDef(18)->BlobCompressionAlgorithm = 2;
    fields.GetFieldDef(18)->BlobCompressionMode = 9;
    TVRDFieldDef* wideMemo = fields.GetFieldDef(19);
    wideMemo->BlobCompressionAlgorithm = 3;
    wideMemo->BlobBlockSize = 4096;
    TVRDFieldDef* autoinc = fields.GetFieldDef(24);
    // These settings differ from their defaults (1, 0, 0, INT64_MAX, false) and from each other,
    // so a value that is missing or swapped with another changes the bytes.
    autoinc->AutoincIncrement = 5;
    autoinc->AutoincInitialValue = 100;
    autoinc->AutoincMinValue = 10;
    autoinc->AutoincMaxValue = 1000000;
    autoinc->AutoincCycled = true;
    // Offsets are not part of the stream. They are worked out here and again after loading, so
    // that ExpectSameFields can compare them.
    fields.CalculateOffsets();

    TVRDIndexDef* pk = indexes.AddIndexDef();
    pk->SetName("PK_F07");
    pk->ObjectId = 30;
    pk->Primary = true;
    pk->Unique = true;
    pk->RootPageNo = 5;
    pk->SetColumns({"F07"}, {""}, {""});
    // The temporary index sits between two permanent ones, so the writer has to skip it and still
    // reach the one behind it.
    TVRDIndexDef* temp = indexes.AddIndexDef();
    temp->SetName("TMP");
    temp->Temporary = true;
    temp->SessionId = 3;
    temp->SetColumns({"F05"}, {""}, {""});
    TVRDIndexDef* ix = indexes.AddIndexDef();
    ix->SetName("IX_NAME");
    ix->ObjectId = 31;
    ix->Unique = true;
    ix->RootPageNo = 9;
    ix->SetColumns({"F03", "F01"}, {"DESC", "ASC"}, {"NO_CASE", "CASE"});
    // The second column keeps the default of 20, so both a set and an untouched size appear in the
    // stream.
    ix->GetColumn(0)->MaxIndexedSize = 40;

    TVRDConstraintDef* nn = constraints.AddNotNull();
    nn->SetName("NN_F03");
    nn->ObjectId = 40;
    nn->SetTargetName("F03");
    nn->TargetId = 3;
    TVRDConstraintDefCheck* ck = constraints.AddCheck();
    ck->SetName("CK_F07");
    ck->ObjectId = 41;
    ck->SetTargetName("F07");
    ck->TargetId = 7;
    ck->MinValue->SetAsInteger(1);
    // Gives the maximum a type but no value. It is saved as type 7 with the null flag, unlike an
    // untouched default value, which is saved as type 0.
    ck->MaxValue->SetDataType(BaseType::Integer);
    // The conversion supplies the constraint's name, its columns, and the index's name and id as
    // target. It is given no field list, so the test fills in the field ids, along with the
    // constraint's own id.
    TVRDConstraintDef* unique = IndexDefToConstraintDef(*ix, constraints);
    ASSERT_NE(unique, nullptr);
    unique->ObjectId = 42;
    auto* uniqueCols = static_cast<TVRDConstraintDefUnique*>(unique);
    uniqueCols->Columns[0].FieldId = 3;
    uniqueCols->Columns[1].FieldId = 1;
    TVRDConstraintDef* primary = IndexDefToConstraintDef(*pk, constraints);
    ASSERT_NE(primary, nullptr);
    primary->ObjectId = 43;
    static_cast<TVRDConstraintDefUnique*>(primary)->Columns[0].FieldId = 7;
    // Runs last so that the two constraints made from indexes get the table name too.
    for (int32_t i = 0; i < constraints.GetCount(); ++i) constraints.GetConstraintDef(i)->SetTableName("CUSTOMERS");
}

// The three lists as the layout says they are written.
Bytes GoldenBytes() {
    ByteWriter w;
    // Field list.
    w.i32(25);
    // The base type equals the field's place in the list, except for the last one: the
    // auto-increment field is stored as base type 7.
    const int kBase[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 7};
    int32_t id = 1;
    for (int i = 0; i < 25; ++i) {
        const FieldSpec& field = kFields[i];
        w.head(field.name, id++).u8(kBase[i]).u8(static_cast<int>(field.type)).i32(field.size);
        // Only base types 18, 19 and 20 carry these three extra items: algorithm, mode and block
        // size. A reader therefore needs the base type to know how long the record is.
        if (kBase[i] == 18) w.u8(1).u8(6).i32(65536);
        if (kBase[i] == 19) w.u8(2).u8(9).i32(102400);
        if (kBase[i] == 20) w.u8(3).u8(0).i32(4096);
        if (i == 24)
            w.i64(5).i64(100).i64(10).i64(1000000).u8(255);
        else
            w.i64(1).i64(0).i64(0).i64(INT64_MAX).u8(0);
        // A value is its type, a null flag, a four-byte size and the data. A null value ends after
        // the flag, with no size. For "abc" the size is 4 because the terminator is counted.
        if (i == 2)
            w.u8(3).u8(0).i32(4).chars("abc").u8(0);  // STRING "abc" with its terminator
        else if (i == 6)
            w.u8(7).u8(0).i32(4).i32(42);  // INTEGER 42
        else
            w.u8(0).u8(255);  // no default: a null value
    }
    // Index list: the temporary index is left out.
    w.i32(2);
    // The second flag is Unique and the third Primary, with 255 for true: 255, 255 here and 255, 0
    // for IX_NAME. The column count comes next, then the root page.
    w.head("PK_F07", 30).u8(0).u8(255).u8(255).i32(1).i32(5);
    w.u8(3).chars("F07").u8(0).u8(0).i32(20);
    w.head("IX_NAME", 31).u8(0).u8(255).u8(0).i32(2).i32(9);
    w.u8(3).chars("F03").u8(255).u8(255).i32(40);
    w.u8(3).chars("F01").u8(0).u8(0).i32(20);
    // Constraint list.
    w.i32(4);
    // The leading byte is the kind, which decides how the rest is read. The last of the three
    // numbers is the target id, here field 3.
    w.u8(3).head("NN_F03", 40).i32(0).i32(0).i32(3);
    // Auxiliary, table and target name, in that order. Each has a count that includes the length
    // byte, then the length, then the characters: "CUSTOMERS" is 10, 9 and nine characters, and an
    // empty name is 1, 0.
    w.u8(1).u8(0).u8(10).u8(9).chars("CUSTOMERS").u8(4).u8(3).chars("F03");
    w.u8(4).head("CK_F07", 41).i32(0).i32(0).i32(7);
    w.u8(1).u8(0).u8(10).u8(9).chars("CUSTOMERS").u8(4).u8(3).chars("F07");
    w.u8(7).u8(0).i32(4).i32(1);  // minimum INTEGER 1
    w.u8(7).u8(255);              // no maximum
    // Name, target id 31 and target name IX_NAME all come from the index. Key constraints use
    // four-byte name counts where the other kinds use one byte.
    w.u8(2).head("C_Unique$F03$F01", 42).i32(0).i32(0).i32(31);
    w.i32(1).u8(0).i32(10).u8(9).chars("CUSTOMERS").i32(8).u8(7).chars("IX_NAME");
    // The column count, then for each column its field id and its name in the same four-byte form.
    w.i32(2).i32(3).i32(4).u8(3).chars("F03").i32(1).i32(4).u8(3).chars("F01");
    w.u8(0).head("C_PK$F07", 43).i32(0).i32(0).i32(30);
    w.i32(1).u8(0).i32(10).u8(9).chars("CUSTOMERS").i32(7).u8(6).chars("PK_F07");
    w.i32(1).i32(7).i32(4).u8(3).chars("F07");
    return w.b;
}

// The lists follow one another with nothing between them; each begins with its own count. LoadAll
// has to read them in this same order.
Bytes SaveAll(const TVRDFieldDefs& fields, const TVRDIndexDefs& indexes, const TVRDConstraintDefs& constraints) {
    TVRDMemoryStream stream;
    fields.SaveToStream(stream);
    indexes.SaveToStream(stream);
    constraints.SaveToStream(stream);
    return StreamBytes(stream);
}

void LoadAll(const Bytes& bytes, TVRDFieldDefs& fields, TVRDIndexDefs& indexes, TVRDConstraintDefs& constraints) {
    auto stream = StreamOf(bytes);
    fields.LoadFromStream(*stream);
    indexes.LoadFromStream(*stream);
    constraints.LoadFromStream(*stream);
}

void ExpectSameFields(const TVRDFieldDefs& a, const TVRDFieldDefs& b) {
    ASSERT_EQ(a.GetCount(), b.GetCount());
    for (int32_t i = 0; i < a.GetCount(); ++i) {
        const TVRDFieldDef& x = *a.GetFieldDef(i);
        const TVRDFieldDef& y = *b.GetFieldDef(i);
        // Adds the field name to any failure below, which would otherwise not say which of the 25
        // fields differs.
        SCOPED_TRACE(x.Name());
        EXPECT_EQ(x.Name(), y.Name());
        EXPECT_EQ(x.ObjectId, y.ObjectId);
        EXPECT_EQ(x.BaseType, y.BaseType);
        EXPECT_EQ(x.DataType, y.DataType);
        EXPECT_EQ(x.Size, y.Size);
        EXPECT_EQ(x.MemorySize, y.MemorySize);
        EXPECT_EQ(x.StoredSize, y.StoredSize);
        EXPECT_EQ(x.MemoryOffset, y.MemoryOffset);
        EXPECT_EQ(x.StoredOffset, y.StoredOffset);
        EXPECT_EQ(ValueBytes(*x.DefaultValue), ValueBytes(*y.DefaultValue));
        EXPECT_EQ(x.BlobCompressionAlgorithm, y.BlobCompressionAlgorithm);
        EXPECT_EQ(x.BlobCompressionMode, y.BlobCompressionMode);
        EXPECT_EQ(x.BlobBlockSize, y.BlobBlockSize);
        EXPECT_EQ(x.AutoincIncrement, y.AutoincIncrement);
        EXPECT_EQ(x.AutoincInitialValue, y.AutoincInitialValue);
        EXPECT_EQ(x.AutoincMinValue, y.AutoincMinValue);
        EXPECT_EQ(x.AutoincMaxValue, y.AutoincMaxValue);
        EXPECT_EQ(x.AutoincCycled, y.AutoincCycled);
    }
}

TEST(MetadataStream, GoldenStreamIsWrittenByteForByteAndReadBackEqual) {
    TVRDFieldDefs fields;
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    BuildDefinitions(fields, indexes, constraints);
    const Bytes golden = GoldenBytes();
    // Fatal on purpose: if the written bytes are wrong, comparing what is read back would tell
    // little.
    ASSERT_EQ(SaveAll(fields, indexes, constraints), golden);

    TVRDFieldDefs fields2;
    TVRDIndexDefs indexes2;
    TVRDConstraintDefs constraints2;
    LoadAll(golden, fields2, indexes2, constraints2);
    // Loading does not bring the offsets, so they must be computed before the comparison.
    fields2.CalculateOffsets();
    ExpectSameFields(fields, fields2);

    ASSERT_EQ(indexes2.GetCount(), 2);
    const TVRDIndexDef& ix = *indexes2.GetIndexDef(1);
    EXPECT_EQ(ix.Name(), "IX_NAME");
    EXPECT_EQ(ix.ObjectId, 31);
    EXPECT_TRUE(ix.Unique);
    EXPECT_FALSE(ix.Primary);
    EXPECT_FALSE(ix.Temporary);
    EXPECT_EQ(ix.RootPageNo, 9);
    ASSERT_EQ(ix.GetColumnCount(), 2);
    EXPECT_EQ(ix.GetColumn(0)->FieldName(), "F03");
    EXPECT_TRUE(ix.GetColumn(0)->Descending);
    EXPECT_TRUE(ix.GetColumn(0)->CaseInsensitive);
    EXPECT_EQ(ix.GetColumn(0)->MaxIndexedSize, 40);
    EXPECT_FALSE(ix.GetColumn(1)->Descending);
    EXPECT_EQ(ix.GetColumn(1)->MaxIndexedSize, 20);
    EXPECT_TRUE(indexes2.GetIndexDef(0)->Primary);

    ASSERT_EQ(constraints2.GetCount(), 4);
    // The kind bytes of the golden stream, in the order the constraints were added: not null,
    // check, unique, primary key.
    const uint8_t kinds[] = {3, 4, 2, 0};
    for (int i = 0; i < 4; ++i) {
        const TVRDConstraintDef& x = *constraints.GetConstraintDef(i);
        const TVRDConstraintDef& y = *constraints2.GetConstraintDef(i);
        EXPECT_EQ(y.Kind, kinds[i]);
        EXPECT_EQ(y.Name(), x.Name());
        EXPECT_EQ(y.ObjectId, x.ObjectId);
        EXPECT_EQ(y.TargetName(), x.TargetName());
        EXPECT_EQ(y.TargetId, x.TargetId);
        EXPECT_EQ(y.TableName(), "CUSTOMERS");
        EXPECT_EQ(y.AuxName(), "");
    }
    const auto& check = static_cast<const TVRDConstraintDefCheck&>(*constraints2.GetConstraintDef(1));
    EXPECT_EQ(check.MinValue->GetAsInteger(), 1);
    EXPECT_TRUE(check.MaxValue->IsNull());
    const auto& unique = static_cast<const TVRDConstraintDefUnique&>(*constraints2.GetConstraintDef(2));
    ASSERT_EQ(unique.Columns.size(), 2u);
    EXPECT_EQ(unique.Columns[1].FieldName(), "F01");
    EXPECT_EQ(unique.Columns[1].FieldId, 1);

    // What was read writes the same bytes again.
    EXPECT_EQ(SaveAll(fields2, indexes2, constraints2), golden);
}

TEST(MetadataStream, EveryCutShortStreamFailsWithAnEngineError) {
    const Bytes golden = GoldenBytes();
    // Starts at 0, the empty stream, and stops one byte short of the full length. Each cut gets
    // new lists, so items kept by one failed load cannot affect the next.
    for (size_t cut = 0; cut < golden.size(); ++cut) {
        Bytes part(golden.begin(), golden.begin() + static_cast<ptrdiff_t>(cut));
        TVRDFieldDefs fields;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        EXPECT_THROW(LoadAll(part, fields, indexes, constraints), EVRDException) << "cut at " << cut;
    }
}

// The native code of the failure reading bytes as one list, or 0.
template <typename List>
int32_t LoadError(const Bytes& bytes, std::string* message = nullptr) {
    List list;
    auto stream = StreamOf(bytes);
    try {
        list.LoadFromStream(*stream);
    } catch (const EVRDException& e) {
        // Filled only on failure; a load that succeeds leaves the caller's string as it was.
        if (message) *message = e.what();
        return e.NativeError;
    }
    return 0;
}

TEST(MetadataStream, ImpossibleCountsAndLengthsFailWithTheirReadCode) {
    // Count 1, but the bytes cannot hold even one field.
    EXPECT_EQ(LoadError<TVRDFieldDefs>(ByteWriter().i32(1).head("A", 1).b), 10159);  // too short for one field
    std::string message;
    EXPECT_EQ(LoadError<TVRDFieldDefs>(ByteWriter().i32(0x7FFFFFFF).b, &message), 10159);
    // Position 4 shows that the load stopped right after the count, before reading any item.
    EXPECT_NE(message.find("Cannot read from stream. Position = 4, Stream size = 4"), std::string::npos) << message;
    EXPECT_EQ(LoadError<TVRDIndexDefs>(ByteWriter().i32(-1).b), 10159);
    EXPECT_EQ(LoadError<TVRDConstraintDefs>(ByteWriter().i32(1000).b), 10159);

    ByteWriter field;
    field.i32(1).head("A", 1).u8(3).u8(2).i32(-5);
    // Without the padding the record would be too short and could fail for that reason. The 40
    // bytes cover the 33 of auto-increment settings and the 2 of a null default, leaving the size
    // of -5 as the fault.
    field.b.resize(field.b.size() + 40, 0);
    EXPECT_EQ(LoadError<TVRDFieldDefs>(field.b), 10189);  // negative size

    ByteWriter index;
    // Claims 100000 columns with a single byte left after the root page.
    index.i32(1).head("I", 1).u8(0).u8(0).u8(0).i32(100000).i32(-1).u8(0);
    EXPECT_EQ(LoadError<TVRDIndexDefs>(index.b), 10352);

    ByteWriter names;  // a four-byte name count beyond any name
    names.i32(1).u8(2).head("U", 1).i32(0).i32(0).i32(0).i32(1000).u8(0);
    names.b.resize(names.b.size() + 20, 0);
    EXPECT_EQ(LoadError<TVRDConstraintDefs>(names.b), 30305);

    ByteWriter columns;
    // Three empty names in the four-byte form lead up to the column count, so the load gets as far
    // as the 50 columns, for which only four bytes remain.
    columns.i32(1).u8(0).head("P", 1).i32(0).i32(0).i32(0).i32(1).u8(0).i32(1).u8(0).i32(1).u8(0);
    columns.i32(50).i32(0);
    EXPECT_EQ(LoadError<TVRDConstraintDefs>(columns.b), 30309);

    ByteWriter zeroCount;  // a one-byte name count of 0 cannot hold the length byte
    // The two names after the bad one are proper empty names (1, 0), so the error can only come
    // from the first.
    zeroCount.i32(1).u8(3).head("N", 1).i32(0).i32(0).i32(0).u8(0).u8(1).u8(0).u8(1).u8(0);
    EXPECT_EQ(LoadError<TVRDConstraintDefs>(zeroCount.b), 10252);

    ByteWriter longLength;  // the length byte claims more characters than counted
    longLength.i32(1).u8(3).head("N", 1).i32(0).i32(0).i32(0).u8(2).u8(5).chars("x").u8(1).u8(0).u8(1).u8(0);
    EXPECT_EQ(LoadError<TVRDConstraintDefs>(longLength.b), 10253);

    ByteWriter kind;
    // Kind 1 is not among the kinds used by the golden stream (0, 2, 3 and 4); the rest of the
    // record is well formed in the one-byte name layout.
    kind.i32(1).u8(1).head("K", 1).i32(0).i32(0).i32(0).u8(1).u8(0).u8(1).u8(0).u8(1).u8(0);
    EXPECT_EQ(LoadError<TVRDConstraintDefs>(kind.b, &message), 30316);
    EXPECT_EQ(message, "Unknown Constraint Type: '1' - Native error: 30316");
}

TEST(MetadataStream, AFailedLoadKeepsTheItemsReadSoFar) {
    // Three fields of which the third is cut inside its maximum value: the
    // first two (8 + 6 + 33 + 2 bytes each) fit.
    Bytes golden = GoldenBytes();
    // The 44 bytes of the third field are 8 + 6, then 24 for three auto-increment numbers, then 6
    // of the 8 bytes of the maximum.
    Bytes cut(golden.begin(), golden.begin() + 4 + 49 + 49 + 44);
    // Lowers the count from 25 to 3. The 142 bytes that follow could not hold 25 fields, and the
    // aim is a failure inside a field, not at the count.
    cut[0] = 3;
    TVRDFieldDefs partial;
    auto stream = StreamOf(cut);
    try {
        partial.LoadFromStream(*stream);
        FAIL() << "no error";
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, 30410);
    }
    // The third field counts as well: it is already in the list, with its name read, when its
    // maximum value fails.
    ASSERT_EQ(partial.GetCount(), 3);
    EXPECT_EQ(partial.GetFieldDef(1)->Name(), "F02");
    EXPECT_EQ(partial.GetFieldDef(2)->Name(), "F03");
}

TEST(MetadataStream, NamesTheFormCannotHoldAreRefusedWhenGiven) {
    // The one-byte count includes the length byte, so 254 characters give 255, the largest count
    // that fits; 255 characters would need 256.
    const std::string n254(254, 'N');
    const std::string n255(255, 'N');
    TVRDConstraintDefs constraints;
    TVRDConstraintDefNotNull* nn = constraints.AddNotNull();
    nn->SetTableName(n254);
    EXPECT_EQ(nn->TableName(), n254);
    try {
        nn->SetTargetName(n255);
        FAIL() << "a 255-character name was taken";
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, kErrConstraintNameTooLong.Code);
    }
    EXPECT_THROW(constraints.AddCheck()->SetAuxName(std::string(300, 'x')), EVRDException);
    // The four-byte form of a key constraint holds 255 characters.
    TVRDConstraintDefUnique* unique = constraints.AddUnique();
    // Here a name that is too long is cut to 255 without an error, unlike the refusals above.
    unique->SetTargetName(std::string(300, 'x'));
    EXPECT_EQ(unique->TargetName().size(), 255u);

    TVRDIndexDef index;
    index.SetColumns({"A"}, {""}, {""});
    try {
        // The first name is acceptable and only the second is too long, so this also shows that a
        // refused call does not leave half of the new columns behind.
        index.SetColumns({"B", n255 + "X"}, {"", ""}, {"", ""});
        FAIL() << "a 256-character column name was taken";
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, kErrIndexColumnNameTooLong.Code);
    }
    EXPECT_EQ(index.GetColumnCount(), 1);  // unchanged
    EXPECT_EQ(index.GetColumn(0)->FieldName(), "A");
    // An index column name is stored behind a plain length byte with no count, so 255 characters
    // still fit.
    index.SetColumns({n255}, {""}, {""});
    EXPECT_EQ(index.GetColumn(0)->FieldName(), n255);

    // Definition names are cut, never refused.
    TVRDFieldDef field;
    field.SetName(std::string(400, 'F'));
    EXPECT_EQ(field.Name().size(), 255u);
}

TEST(MetadataStream, IndexListWritesOnlyPermanentIndexes) {
    TVRDIndexDefs indexes;
    for (const char* name : {"A", "TEMP", "B"}) {
        TVRDIndexDef* def = indexes.AddIndexDef();
        def->SetName(name);
        // The conversion to a string makes this compare characters; two plain pointers would be
        // compared by address.
        def->Temporary = std::string(name) == "TEMP";
    }
    TVRDMemoryStream stream;
    indexes.SaveToStream(stream);
    Bytes bytes = StreamBytes(stream);
    ASSERT_GE(bytes.size(), 4u);
    // The low byte of the count, which must already leave out the temporary index.
    EXPECT_EQ(bytes[0], 2);
    TVRDIndexDefs loaded;
    auto in = StreamOf(bytes);
    loaded.LoadFromStream(*in);
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(loaded.GetIndexDef(1)->Name(), "B");
    EXPECT_FALSE(loaded.GetIndexDef(0)->Temporary);
}

}  // namespace
}  // namespace vrd
