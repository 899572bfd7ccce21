// Field values read back every way the program reads them (null-ness, the
// native buffer, Value, AsString, AsInteger, AsLargeInt, AsFloat,
// AsBoolean, AsDateTime, AsWideString, OldValue), from a table dataset and
// from query results: the whole table, a projection in another order, a
// join on the key as the room board runs it, a live result of the table's
// own cursor. Fields whose column the record holds in their own native form
// read it straight from the record buffer (direct reads); every read must
// give what the dataset's GetFieldData path gives for the same row (values,
// nulls, widths, trailing blanks, conversions and errors alike), and the
// values written, in every state a dataset reads its fields in (browse,
// edit, insert, old values, key editing, calculation, filter, validation,
// empty and closed).
//
// The columns are of every type that reads directly and, beside them, of
// the types whose reading converts (BYTE, CARDINAL, SINGLE, SHORTINT, DATE,
// a wide string), which must keep their own path.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "platform/data/field.h"
#include "platform/rtl/variant.h"
#include "tests/engine/sql/session/hotel_database_fixture.h"

namespace vrd::test {
namespace {

// The datasets with the direct reads switched on or off at will.
template <typename Base>
class Probe : public Base {
public:
    Probe() : Base(nullptr) {}
    void Direct(bool on) {
        if (on)
            this->SetDirectReads();
        else
            this->ClearDirectReads();
    }
    int DirectFields() const {
        int n = 0;
        for (int i = 0; i < this->FieldCount(); ++i) n += this->Fields(i).ReadsDirectly() ? 1 : 0;
        return n;
    }
};
using ProbeQuery = Probe<TVRDQuery>;
using ProbeTable = Probe<TVRDTable>;

std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Every read of the field as text, a failure as its message.
std::string Reads(const data::TField& f) {
    std::string out;
    const auto add = [&](const char* what, const std::function<std::string()>& read) {
        out += what;
        try {
            out += "=" + read();
        } catch (const std::exception& e) {
            out += "!" + std::string(e.what());
        }
        out += " ";
    };
    add("null", [&] { return std::string(f.IsNull() ? "1" : "0"); });
    add("native", [&] {
        std::vector<uint8_t> buffer(static_cast<size_t>(f.DataSize()) + 2, 0xAB);
        if (!f.GetData(buffer.data())) return std::string("none");
        std::string hex;
        char two[4];
        for (size_t i = 0; i < static_cast<size_t>(f.DataSize()); ++i) {
            std::snprintf(two, sizeof two, "%02x", buffer[i]);
            hex += two;
        }
        // Nothing written past the native size.
        return hex + (buffer[buffer.size() - 2] == 0xAB && buffer.back() == 0xAB ? "" : " overrun");
    });
    add("value", [&] {
        const rtl::TVariant v = f.Value();
        return std::to_string(static_cast<int>(v.VarType())) + ":" + rtl::VarToStr(v);
    });
    add("string", [&] { return "[" + f.AsString() + "]"; });
    add("integer", [&] { return std::to_string(f.AsInteger()); });
    add("large", [&] { return std::to_string(f.AsLargeInt()); });
    add("float", [&] { return Number(f.AsFloat()); });
    add("boolean", [&] { return std::string(f.AsBoolean() ? "T" : "F"); });
    add("date", [&] { return Number(f.AsDateTime()); });
    add("wide", [&] {
        const std::u16string w = f.AsWideString();
        std::string units;
        for (char16_t c : w) units += std::to_string(static_cast<int>(c)) + ".";
        return units;
    });
    add("old", [&] { return rtl::VarToStr(f.OldValue()); });
    return out;
}

// The reads of every field of the dataset's present state, with the direct
// reads on; they must equal the reads without them.
// (dataOnly: the calculated fields are left out, as where the buffer has
// no calculated area.)
template <typename D>
std::string CompareReads(D& ds, const std::string& where, bool dataOnly = false) {
    const auto all = [&] {
        std::string out;
        for (int i = 0; i < ds.FieldCount(); ++i)
            if (!dataOnly || !ds.Fields(i).Calculated())
                out += ds.Fields(i).FieldName() + ": " + Reads(ds.Fields(i)) + "\n";
        return out;
    };
    const std::string direct = all();
    ds.Direct(false);
    const std::string general = all();
    ds.Direct(true);
    EXPECT_EQ(direct, general) << where;
    return direct;
}

struct Row {
    int32_t id;
    std::optional<int32_t> sm, wo, in, by;
    std::optional<int64_t> la, ca;
    std::optional<double> fl, mo, sg;
    std::optional<bool> bo;
    std::optional<std::string> vc, ch;
    std::optional<int32_t> dt;  // days after 1 January 2000
};

class FieldReadTest : public HotelDatabaseTest {
protected:
    void SetUp() override {
        HotelDatabaseTest::SetUp();
        Exec("CREATE TABLE TIPOS (ID INTEGER, SM SMALLINT, WO WORD, NU INTEGER, LA LARGEINT, FL FLOAT, MO MONEY, "
             "BO BOOLEAN, VC VARCHAR(12), CH CHAR(6), BY BYTE, CA CARDINAL, SG SINGLE, SH SHORTINT, DT DATE, "
             "WS WIDESTRING(8), PRIMARY KEY (ID))");
        std::mt19937 rng(53);
        const auto maybe = [&](auto value) -> std::optional<decltype(value)> {
            if (rng() % 5 == 0) return std::nullopt;
            return value;
        };
        const std::vector<std::string> texts = {"",       "a",           "Ana",           "  lead",
                                                "trail  ", "São José",   "exactly12chr", "longer than twelve",
                                                "x y z",  "\xe9\xe7\xe3", "  ",           "0"};
        const std::vector<int64_t> edges = {0, 1, -1, 32767, -32768, INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN};
        for (int32_t id = 1; id <= 120; ++id) {
            Row r;
            r.id = id;
            const int64_t edge = edges[rng() % edges.size()];
            r.sm = maybe(static_cast<int32_t>(static_cast<int16_t>(rng() % 2 == 0 ? edge : rng())));
            r.wo = maybe(static_cast<int32_t>(rng() % 65536));
            r.in = maybe(static_cast<int32_t>(rng() % 2 == 0 ? edge : rng()));
            r.la = maybe(rng() % 2 == 0 ? edge : (static_cast<int64_t>(rng()) << 31) - static_cast<int64_t>(rng()));
            r.fl = maybe(static_cast<double>(static_cast<int32_t>(rng())) / 64.0);
            r.mo = maybe(static_cast<double>(rng() % 2000000) / 100.0 - 10000.0);
            r.bo = maybe(rng() % 2 == 0);
            r.vc = maybe(texts[rng() % texts.size()]);
            r.ch = maybe(texts[rng() % texts.size()]);
            r.by = maybe(static_cast<int32_t>(rng() % 256));
            r.ca = maybe(static_cast<int64_t>(rng()));
            r.sg = maybe(static_cast<double>(rng() % 1000) / 8.0);
            r.dt = maybe(static_cast<int32_t>(rng() % 10000));
            rows_.push_back(r);
        }
        ProbeTable t;
        t.SetDatabaseName(DatabaseName());
        t.SetTableName("TIPOS");
        t.Open();
        for (const Row& r : rows_) {
            t.Append();
            const auto set = [&](const char* name, const auto& value, auto write) {
                data::TField& f = t.FieldByName(name);
                if (value)
                    write(f, *value);
                else
                    f.Clear();
            };
            t.FieldByName("ID").SetAsInteger(r.id);
            set("SM", r.sm, [](data::TField& f, int32_t v) { f.SetAsInteger(v); });
            set("WO", r.wo, [](data::TField& f, int32_t v) { f.SetAsInteger(v); });
            set("NU", r.in, [](data::TField& f, int32_t v) { f.SetAsInteger(v); });
            set("LA", r.la, [](data::TField& f, int64_t v) { f.SetAsLargeInt(v); });
            set("FL", r.fl, [](data::TField& f, double v) { f.SetAsFloat(v); });
            set("MO", r.mo, [](data::TField& f, double v) { f.SetAsFloat(v); });
            set("BO", r.bo, [](data::TField& f, bool v) { f.SetAsBoolean(v); });
            set("VC", r.vc, [](data::TField& f, const std::string& v) { f.SetAsString(v); });
            set("CH", r.ch, [](data::TField& f, const std::string& v) { f.SetAsString(v); });
            set("BY", r.by, [](data::TField& f, int32_t v) { f.SetAsInteger(v); });
            set("CA", r.ca, [](data::TField& f, int64_t v) { f.SetAsLargeInt(v); });
            set("SG", r.sg, [](data::TField& f, double v) { f.SetAsFloat(v); });
            set("SH", r.sm, [](data::TField& f, int32_t v) { f.SetAsInteger(static_cast<int8_t>(v)); });
            set("DT", r.dt, [](data::TField& f, int32_t v) { f.SetAsDateTime(36526.0 + v); });
            set("WS", r.vc, [](data::TField& f, const std::string& v) { f.SetAsString(v.substr(0, 8)); });
            t.Post();
        }
        t.Close();
    }

    // Every row of an open dataset compared, the reads of all of them.
    template <typename D>
    std::string CompareAll(D& ds, const std::string& what) {
        std::string out;
        int rows = 0;
        for (ds.First(); !ds.Eof(); ds.Next(), ++rows) out += CompareReads(ds, what + " row " + std::to_string(rows));
        EXPECT_GT(rows, 0) << what;
        return out;
    }

    std::vector<Row> rows_;
};

TEST_P(FieldReadTest, EveryResultReadsDirectlyAsThroughTheDataset) {
    struct Case {
        const char* text;
        bool live;
        int directFields;  // the fields that read directly
    };
    const std::vector<Case> cases = {
        {"SELECT * FROM TIPOS", false, 10},
        {"SELECT * FROM TIPOS", true, 10},
        // Another order, names of the result's own and a computed column.
        {"SELECT CH, FL AS F2, ID, SG, VC, ID * 2 AS N1, BO, LA, SM, WO, MO, DT FROM TIPOS WHERE ID > 10", false, 10},
        {"SELECT VC, ID FROM TIPOS WHERE ID = 7", false, 2},
        {"SELECT VC, ID FROM TIPOS WHERE ID = 7", true, 2},
        // The room board's shape: a key lookup per outer row, the result in
        // a table of the statement's own.
        {"SELECT A.ID, B.VC, B.LA, B.SM, A.CH, B.CA FROM TIPOS A JOIN TIPOS B ON B.ID = 121 - A.ID "
         "WHERE A.ID < 60",
         false, 5},
        {"SELECT VC, COUNT(*) AS N, MAX(FL) AS MAIOR FROM TIPOS GROUP BY VC", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ProbeQuery q;
        q.SetDatabaseName(DatabaseName());
        q.RequestLive = c.live;
        q.SetSQLText(c.text);
        q.Open();
        if (c.directFields >= 0) {
            EXPECT_EQ(q.DirectFields(), c.directFields);
        } else {
            EXPECT_GT(q.DirectFields(), 0);
        }
        CompareAll(q, c.text);
        // Read backwards too, and again after a second open of the same
        // prepared query.
        for (q.Last(); !q.Bof(); q.Prior()) CompareReads(q, std::string(c.text) + " backwards");
        q.Close();
        q.Open();
        CompareAll(q, std::string(c.text) + " reopened");
        q.Close();
        // Closed: no field left to read.
        EXPECT_EQ(q.FieldCount(), 0);
    }
}

TEST_P(FieldReadTest, ReadsTheValuesWritten) {
    ProbeQuery q;
    q.SetDatabaseName(DatabaseName());
    q.SetSQLText("SELECT ID, SM, WO, NU, LA, FL, MO, BO, VC FROM TIPOS ORDER BY ID");
    q.Open();
    ASSERT_EQ(q.DirectFields(), 9);
    size_t at = 0;
    for (q.First(); !q.Eof(); q.Next(), ++at) {
        ASSERT_LT(at, rows_.size());
        const Row& r = rows_[at];
        SCOPED_TRACE("row " + std::to_string(r.id));
        EXPECT_EQ(q.Fields(0).AsInteger(), r.id);
        const auto integer = [&](int i, const auto& v) {
            EXPECT_EQ(q.Fields(i).IsNull(), !v.has_value()) << q.Fields(i).FieldName();
            EXPECT_EQ(q.Fields(i).AsLargeInt(), v.value_or(0)) << q.Fields(i).FieldName();
            EXPECT_EQ(q.Fields(i).AsFloat(), static_cast<double>(v.value_or(0))) << q.Fields(i).FieldName();
        };
        integer(1, r.sm);
        integer(2, r.wo);
        integer(3, r.in);
        integer(4, r.la);
        for (int i : {5, 6}) {
            const std::optional<double>& v = i == 5 ? r.fl : r.mo;
            EXPECT_EQ(q.Fields(i).IsNull(), !v.has_value()) << q.Fields(i).FieldName();
            EXPECT_EQ(q.Fields(i).AsFloat(), v.value_or(0)) << q.Fields(i).FieldName();
        }
        EXPECT_EQ(q.Fields(7).IsNull(), !r.bo.has_value());
        EXPECT_EQ(q.Fields(7).AsBoolean(), r.bo.value_or(false));
        // A text keeps its blanks, and a longer one is cut at the width.
        const std::string text = r.vc.value_or("").substr(0, 12);
        EXPECT_EQ(q.Fields(8).AsString(), text);
        if (!text.empty()) {
            EXPECT_FALSE(q.Fields(8).IsNull());
        }
        if (!r.vc) {
            EXPECT_TRUE(q.Fields(8).IsNull());
        }
    }
    EXPECT_EQ(at, rows_.size());
}

TEST_P(FieldReadTest, EveryStateReadsDirectlyAsThroughTheDataset) {
    ProbeTable t;
    t.SetDatabaseName(DatabaseName());
    t.SetTableName("TIPOS");
    // The data fields read in a calculation and in a filter as well.
    data::TField& calc = t.AddField("CALC", rtl::ftString, 40, data::fkCalculated);
    for (const char* name : {"ID", "SM", "WO", "NU", "LA", "FL", "MO", "BO", "VC", "CH", "BY", "CA", "SG", "SH", "DT",
                             "WS"}) {
        const rtl::TFieldType type = [&] {
            const std::string n = name;
            if (n == "SM" || n == "SH") return rtl::ftSmallint;
            if (n == "WO" || n == "BY") return rtl::ftWord;
            if (n == "LA" || n == "CA") return rtl::ftLargeint;
            if (n == "FL" || n == "SG") return rtl::ftFloat;
            if (n == "MO") return rtl::ftCurrency;
            if (n == "BO") return rtl::ftBoolean;
            if (n == "VC") return rtl::ftString;
            if (n == "CH") return rtl::ftFixedChar;
            if (n == "DT") return rtl::ftDate;
            if (n == "WS") return rtl::ftWideString;
            return rtl::ftInteger;
        }();
        const std::string n = name;
        const int32_t size = n == "VC" ? 12 : n == "CH" ? 6 : n == "WS" ? 8 : 0;
        t.AddField(name, type, size);
    }
    std::string calculated;
    t.OnCalcFields = [&](data::TDataSet& d) {
        auto& self = static_cast<ProbeTable&>(d);
        calculated += CompareReads(self, "calculating");
        d.FieldByName("CALC").SetAsString(d.FieldByName("VC").AsString() + "/" + d.FieldByName("NU").AsString());
    };
    t.Open();
    EXPECT_EQ(t.DirectFields(), 10);
    CompareAll(t, "browse");
    EXPECT_FALSE(calculated.empty());
    EXPECT_FALSE(calc.IsNull());

    // A filter reads the record it judges.
    std::string filtered;
    t.SetOnFilterRecord([&](data::TDataSet& d, bool& accept) {
        filtered += CompareReads(static_cast<ProbeTable&>(d), "filter");
        accept = d.FieldByName("ID").AsInteger() % 3 == 0;
    });
    t.SetFiltered(true);
    CompareAll(t, "filtered");
    t.SetFiltered(false);
    EXPECT_FALSE(filtered.empty());

    // Edit: the new values, the old ones beside them, then cancelled.
    t.First();
    t.Next();
    t.Edit();
    t.FieldByName("NU").SetAsInteger(-5);
    t.FieldByName("VC").SetAsString("novo  ");
    t.FieldByName("FL").Clear();
    t.FieldByName("SM").Clear();
    const std::string editing = CompareReads(t, "edit");
    EXPECT_NE(editing.find("NU: null=0 native=fbffffff"), std::string::npos) << editing;
    EXPECT_NE(editing.find("string=[novo  ]"), std::string::npos) << editing;
    t.Cancel();
    CompareReads(t, "cancelled");

    // Validation reads the value being written, not the record's.
    std::string validated;
    t.FieldByName("VC").OnValidate = [&](data::TField& f) { validated = Reads(f); };
    t.Edit();
    t.FieldByName("VC").SetAsString("validado");
    EXPECT_NE(validated.find("string=[validado]"), std::string::npos) << validated;
    t.Cancel();
    t.FieldByName("VC").OnValidate = nullptr;

    // Insert: a new record, all null but what is set.
    t.Append();
    t.FieldByName("ID").SetAsInteger(500);
    t.FieldByName("LA").SetAsLargeInt(INT64_MIN);
    CompareReads(t, "insert");
    t.Post();
    CompareReads(t, "posted");
    ASSERT_TRUE(t.Locate("ID", rtl::TVariant::Integer(500), 0));
    EXPECT_EQ(t.FieldByName("LA").AsLargeInt(), INT64_MIN);
    EXPECT_TRUE(t.FieldByName("VC").IsNull());

    // Key editing reads the key buffer.
    t.SetIndexName("");
    t.SetKey();
    t.FieldByName("ID").SetAsInteger(77);
    const std::string key = CompareReads(t, "set key", true);
    EXPECT_NE(key.find("ID: null=0 native=4d000000"), std::string::npos) << key;
    t.Cancel();

    // Nothing shown: an empty range of the table, then closed.
    t.SetFilter("ID < 0");
    t.SetFiltered(true);
    EXPECT_TRUE(t.IsEmpty());
    const std::string empty = CompareReads(t, "empty");
    EXPECT_NE(empty.find("VC: null=1 native=none"), std::string::npos) << empty;
    t.SetFiltered(false);
    t.Close();
    for (int i = 0; i < t.FieldCount(); ++i) EXPECT_FALSE(t.Fields(i).ReadsDirectly());
    const std::string closed = CompareReads(t, "closed");
    EXPECT_NE(closed.find("NU: null=1"), std::string::npos) << closed;
}

INSTANTIATE_TEST_SUITE_P(Storages, FieldReadTest, testing::Values("DISK", "MEMORY"));

}  // namespace
}  // namespace vrd::test
