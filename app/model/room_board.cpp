#include "app/model/room_board.h"

#include <QDate>
#include <QVariant>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "app/admin/data_module.h"
#include "app/model/hotel_model.h"
#include "app/model/model_fields.h"
#include "app/services/services.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/variant.h"

namespace quarvel::model {

using namespace fields;
using board::Booking;
using board::BoardRow;
using vrd::data::TDataSet;

namespace {

// Up to this many rooms to rebuild (a check-in, a reservation), their
// stand-in reservations are read room by room through the keys; more, and
// one statement reads them all.
constexpr size_t kFewRooms = 4;

// The fields of the model, in their order.
struct ModelField {
    const char* name;
    vrd::DataType type;
    int size;
};
constexpr ModelField kModelFields[] = {
    {"APA_APARTAMENTO", vrd::DataType::String, 30},   {"CAT_CATEGORIA", vrd::DataType::String, 30},
    {"APA_SITUACAO", vrd::DataType::String, 10},      {"HospedeCaption", vrd::DataType::String, 30},
    {"CAT_CODCATEGORIA", vrd::DataType::String, 6},   {"APA_CODAPARTAMENTO", vrd::DataType::String, 6},
    {"APA_MANUTENCAO", vrd::DataType::Integer, 0},    {"APA_CODENTRADA", vrd::DataType::String, 6},
    {"ENT_CODRESERVA", vrd::DataType::String, 6},     {"ImageDateVisible", vrd::DataType::Logical, 0},
    {"ImageTimeVisible", vrd::DataType::Logical, 0},  {"ImageResVisible", vrd::DataType::Logical, 0},
    {"ImageBlockVisible", vrd::DataType::Logical, 0}, {"ImageHospVisible", vrd::DataType::Logical, 0},
    {"ImageHospsVisible", vrd::DataType::Logical, 0}, {"ImageHint", vrd::DataType::String, 650},
    {"DBCategHint", vrd::DataType::String, 650},      {"HospedeHint", vrd::DataType::String, 650},
    {"ImageDateHint", vrd::DataType::String, 650},    {"ImageTimeHint", vrd::DataType::String, 650},
    {"ImageBlockHint", vrd::DataType::String, 650},   {"ImageHospHint", vrd::DataType::String, 650},
    {"ImageHosps.Hint", vrd::DataType::String, 650},  {"ImageResHint", vrd::DataType::String, 650},
    {"ImagePicture", vrd::DataType::Integer, 0},      {"ImageBlockPicture", vrd::DataType::Integer, 0},
};

// The model's fields in the order of kModelFields, found once per reload.
std::vector<vrd::data::TField*> FindModelFields(vrd::TVRDTable& m) {
    std::vector<vrd::data::TField*> fields;
    for (const ModelField& f : kModelFields) fields.push_back(&m.FieldByName(f.name));
    return fields;
}

// The BoardRow members in the order of kModelFields.
template <typename Row, typename Visit>
void EachMember(Row& r, Visit&& visit) {
    visit(r.Apartamento);
    visit(r.Categoria);
    visit(r.Situacao);
    visit(r.HospedeCaption);
    visit(r.CodCategoria);
    visit(r.CodApartamento);
    visit(r.Manutencao);
    visit(r.CodEntrada);
    visit(r.CodReserva);
    visit(r.ImageDateVisible);
    visit(r.ImageTimeVisible);
    visit(r.ImageResVisible);
    visit(r.ImageBlockVisible);
    visit(r.ImageHospVisible);
    visit(r.ImageHospsVisible);
    visit(r.ImageHint);
    visit(r.DBCategHint);
    visit(r.HospedeHint);
    visit(r.ImageDateHint);
    visit(r.ImageTimeHint);
    visit(r.ImageBlockHint);
    visit(r.ImageHospHint);
    visit(r.ImageHospsHint);
    visit(r.ImageResHint);
    visit(r.ImagePicture);
    visit(r.ImageBlockPicture);
}

std::atomic<int> tableNumber{0};

using vrd::rtl::TVariant;
using Values = std::vector<TVariant>;

// A field's value on the current row; a null one is told by the field's
// null flag alone, which costs a fraction of building the value.
TVariant ValueOf(const vrd::data::TField& f) { return f.IsNull() ? TVariant::Null() : f.Value(); }

// The values of those fields on the current row.
Values ValuesOf(const std::vector<vrd::data::TField*>& fields) {
    Values values;
    values.reserve(fields.size());
    for (const vrd::data::TField* f : fields) values.push_back(ValueOf(*f));
    return values;
}

std::vector<vrd::data::TField*> FieldsOf(TDataSet& ds) {
    std::vector<vrd::data::TField*> fields;
    for (int i = 0; i < ds.FieldCount(); ++i) fields.push_back(&ds.Fields(i));
    return fields;
}

// A value read from a field, as the field's own accessors give it
// (AsInteger, AsFloat and AsDateTime all start from the field's value), so
// that a row read once need not be read again field by field.
int32_t AsInteger(const TVariant& v) {
    if (v.IsEmptyOrNull()) return 0;
    const int64_t n = v.VarType() == vrd::rtl::varString ? vrd::rtl::StrToInt64(v.AsString()) : vrd::rtl::VarToInt64(v);
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) throw vrd::rtl::ERangeError();
    return static_cast<int32_t>(n);
}
double AsFloat(const TVariant& v) {
    if (v.IsEmptyOrNull()) return 0;
    if (v.VarType() == vrd::rtl::varString) return static_cast<double>(vrd::rtl::StrToFloat(v.AsString()));
    return vrd::rtl::VarToDouble(v);
}
double AsDateTime(const TVariant& v) {
    if (v.IsEmptyOrNull()) return 0;
    if (v.VarType() == vrd::rtl::varString) return vrd::rtl::StrToDateTime(v.AsString());
    return vrd::rtl::VarToDateTime(v);
}

// Whether a field's text (AsString) is its value's text: so for every type
// but dates, times, bytes and currency, which the field words itself.
bool PlainText(vrd::rtl::TFieldType type) {
    using namespace vrd::rtl;
    return type != ftDate && type != ftTime && type != ftBytes && type != ftVarBytes && type != ftCurrency;
}

// Where a row of values holds a field's value.
struct Column {
    int at = -1;  // none: the field is missing
    // The field's position among `fields`; false when the field exists but
    // is not among them.
    bool Find(vrd::data::TField* f, const std::vector<vrd::data::TField*>& fields) {
        at = -1;
        if (f == nullptr) return true;
        const auto it = std::find(fields.begin(), fields.end(), f);
        if (it == fields.end()) return false;
        at = static_cast<int>(it - fields.begin());
        return true;
    }
    const TVariant* Of(const Values& values) const { return at < 0 ? nullptr : &values[static_cast<size_t>(at)]; }
};

// Every field of the current row.
RoomBoard::Row ReadValues(const std::vector<vrd::data::TField*>& fields, vrd::data::TField* key) {
    RoomBoard::Row row;
    row.values = ValuesOf(fields);
    if (key != nullptr) {
        row.code = Text(*key);
        row.key = row.code.toUpper();
    }
    return row;
}

// The names, types and sizes of fields, in their order; empty when one is
// a blob, whose value is not held in its record's bytes.
std::string LayoutOf(const std::vector<vrd::data::TField*>& fields) {
    std::string layout;
    for (const vrd::data::TField* f : fields) {
        if (f->IsBlob()) return std::string();
        layout += f->FieldName();
        layout += '\0';
        layout += std::to_string(static_cast<int>(f->DataType())) + ':' + std::to_string(f->Size()) + ';';
    }
    return layout;
}

// The current record's bytes: its null flags and its fields as stored,
// from which every field's value is read. Two records of datasets of one
// layout with equal bytes hold the same values.
std::string_view RecordView(vrd::TVRDDataSet& ds) {
    const uint8_t* record = ds.GetActiveRecordBuffer();
    if (record == nullptr || ds.Cursor() == nullptr) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(record), static_cast<size_t>(ds.Cursor()->RecordDataSize));
}

// A value as the text a field shows ("" for null).
QString VarText(const TVariant& v) {
    if (v.IsEmptyOrNull()) return QString();
    return FromEngine(v.VarType() == vrd::rtl::varString ? v.AsString() : vrd::rtl::VarToStr(v));
}

// The first row of each key, by key.
std::map<QString, const RoomBoard::Row*> FirstRows(const std::vector<RoomBoard::Row>& rows) {
    std::map<QString, const RoomBoard::Row*> first;
    for (const RoomBoard::Row& r : rows) first.emplace(r.key, &r);
    return first;
}

const RoomBoard::Row* FindRow(const std::map<QString, const RoomBoard::Row*>& rows, const QString& key) {
    const auto it = rows.find(key);
    return it == rows.end() ? nullptr : it->second;
}

// The change list: each room code once, compared without case, in the
// order first added.
class ChangeList {
public:
    explicit ChangeList(QStringList& changes) : changes_(changes) {
        for (const QString& c : changes_) seen_.insert(c);
    }
    void Add(const QString& code) {
        if (seen_.insert(code).second) changes_ << code;
    }

private:
    struct NoCase {
        bool operator()(const QString& a, const QString& b) const { return a.compare(b, Qt::CaseInsensitive) < 0; }
    };
    QStringList& changes_;
    std::set<QString, NoCase> seen_;
};

// The rooms whose rows differ between a load and the previous one: a row
// whose room the previous load lacks, or whose first row of that room
// differs (the n-th row of a room is compared with the n-th left of it in
// the previous load); then a room whose rows are all gone.
void Compare(const std::vector<RoomBoard::Row>& now, const std::vector<RoomBoard::Row>& previous, ChangeList& changes) {
    // Rows that come with the previous load's keys in its order (as a
    // reload mostly finds them): the n-th row of a room is then the n-th of
    // that room in both, every previous row is matched, and each row is
    // compared with the row in its place.
    if (now.size() == previous.size() &&
        std::equal(now.begin(), now.end(), previous.begin(),
                   [](const RoomBoard::Row& a, const RoomBoard::Row& b) { return a.key == b.key; })) {
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i].values != previous[i].values) changes.Add(now[i].code);
        return;
    }
    // The previous rows of each key, in their order; those left unmatched.
    std::map<QString, std::deque<size_t>> byKey;
    for (size_t i = 0; i < previous.size(); ++i) byKey[previous[i].key].push_back(i);
    std::vector<bool> matched(previous.size(), false);
    std::set<QString> keys;
    for (const RoomBoard::Row& row : now) {
        keys.insert(row.key);
        const auto it = byKey.find(row.key);
        if (it == byKey.end() || it->second.empty()) {
            changes.Add(row.code);
            continue;
        }
        const size_t i = it->second.front();
        it->second.pop_front();
        matched[i] = true;
        if (previous[i].values != row.values) changes.Add(row.code);
    }
    for (size_t i = 0; i < previous.size(); ++i)
        if (!matched[i] && keys.count(previous[i].key) == 0) changes.Add(previous[i].code);
}

// The columns of a stay (ENT_) or a reservation (RES_), found once per
// dataset.
class BookingFields {
public:
    BookingFields(TDataSet& ds, bool stay) {
        const char* const names[kCount] = {
            stay ? "CODENTRADA" : "CODRESERVA", "CODAPARTAMENTO", "CODHOSPEDE", nullptr, "DATAENTRADA",
            "HORAENTRADA", stay ? "PREVISAO" : "DATASAIDA", "HORAPREVISAO", "QTDADULTOS", "QTDCRIANCAS",
            "QTDPAGANTES", "VALORDIARIA", "QTDDIARIA", "TOTALDIARIA", "PORHORA", "QTDHORAS", "TOTALHORAS",
            "PORMINUTO", "QTDMINUTOS", "TOTALMINUTOS", stay ? "TOTALLIGACAO" : nullptr, stay ? "TOTALBAR" : nullptr,
            "SUBTOTAL", "TOTALEXTRAS", "PAGPEND", "PAGADIANT", stay ? "DESCACRESCGERAL" : "DESCACRESC",
            "TOTALGERAL", "PENDENCIAS", stay ? "TOTALPAGO" : "ADIANTAMENTO"};
        for (size_t i = 0; i < kCount; ++i)
            if (names[i] != nullptr) fields_[i] = ds.FindField(std::string(stay ? "ENT_" : "RES_") + names[i]);
        fields_[kGuest] = ds.FindField("HOS_HOSPEDE");
    }
    // The columns' positions among `fields` (the fields a row of values is
    // read from), so that a booking is built from the row's values; false
    // when a column is not among them or its text is not its value's.
    bool Place(const std::vector<vrd::data::TField*>& fields) {
        bool placed = true;
        for (size_t i = 0; i < kCount; ++i) placed = columns_[i].Find(fields_[i], fields) && placed;
        for (size_t i : {kCode, kRoom, kGuestCode, kGuest})
            if (fields_[i] != nullptr && !PlainText(fields_[i]->DataType())) placed = false;
        return placed;
    }
    // From the fields of the dataset's current row.
    Booking Read() const {
        Values row(kCount);
        for (size_t i = 0; i < kCount; ++i)
            if (fields_[i] != nullptr) row[i] = ValueOf(*fields_[i]);
        return Make([&](size_t i) { return fields_[i] == nullptr ? nullptr : &row[i]; },
                    [&](size_t i) { return fields_[i] == nullptr || fields_[i]->IsNull() ? QString() : Text(*fields_[i]); });
    }
    // From a row of values read from the fields given to Place.
    Booking Read(const Values& row) const {
        auto value = [&](size_t i) { return columns_[i].Of(row); };
        return Make(value, [&](size_t i) {
            const TVariant* v = value(i);
            return v == nullptr || v->IsEmptyOrNull() ? QString() : FromEngine(vrd::rtl::VarToStr(*v));
        });
    }

private:
    enum : size_t {
        kCode, kRoom, kGuestCode, kGuest, kStartDay, kStartTime, kEndDay, kEndTime, kAdults, kChildren, kPaying,
        kDaily, kDays, kTotalDaily, kPerHour, kHours, kTotalHours, kPerMinute, kMinutes, kTotalMinutes, kCalls,
        kBar, kSubTotal, kExtras, kPending, kAdvances, kNet, kTotal, kDue, kPaid, kCount
    };
    // The booking from each column's value (null: a missing column) and the
    // text columns' texts, as the fields' accessors give them.
    template <typename ValueOf, typename TextOf>
    static Booking Make(ValueOf valueOf, TextOf text) {
        auto integer = [&](size_t i) {
            const TVariant* v = valueOf(i);
            return v == nullptr ? 0 : AsInteger(*v);
        };
        auto real = [&](size_t i) {
            const TVariant* v = valueOf(i);
            return v == nullptr ? 0.0 : AsFloat(*v);
        };
        auto day = [&](size_t i) {
            const TVariant* v = valueOf(i);
            return v == nullptr || v->IsEmptyOrNull() ? 0 : DayOf(AsDateTime(*v));
        };
        auto ms = [&](size_t i) {
            const TVariant* v = valueOf(i);
            return v == nullptr || v->IsEmptyOrNull() ? 0 : MsOfDay(AsDateTime(*v));
        };
        Booking b;
        b.Code = text(kCode);
        b.Room = text(kRoom);
        b.GuestCode = text(kGuestCode);
        b.Guest = text(kGuest);
        b.StartDay = day(kStartDay);
        b.StartMs = ms(kStartTime);
        b.EndDay = day(kEndDay);
        b.EndMs = ms(kEndTime);
        b.Adults = integer(kAdults);
        b.Children = integer(kChildren);
        b.Paying = integer(kPaying);
        b.Daily = real(kDaily);
        b.Days = integer(kDays);
        b.TotalDaily = real(kTotalDaily);
        b.PerHour = real(kPerHour);
        b.Hours = integer(kHours);
        b.TotalHours = real(kTotalHours);
        b.PerMinute = real(kPerMinute);
        b.Minutes = integer(kMinutes);
        b.TotalMinutes = real(kTotalMinutes);
        b.Calls = real(kCalls);
        b.Bar = real(kBar);
        b.SubTotal = real(kSubTotal);
        b.Extras = real(kExtras);
        b.Pending = real(kPending);
        b.Advances = real(kAdvances);
        b.Net = real(kNet);
        b.Total = real(kTotal);
        b.Due = real(kDue);
        b.Paid = real(kPaid);
        return b;
    }
    std::array<vrd::data::TField*, kCount> fields_{};
    std::array<Column, kCount> columns_{};
};

// A read lock on a stored table, held over a run of reads: each key lookup
// or row of the run then finds the lock already there instead of taking and
// freeing it on its own, and the table's cached pages stay trusted
// meanwhile. When the lock cannot be had at once, the reads take it one by
// one as always.
class HeldReadLock {
public:
    // index: the fields of the index the table is opened on (none: its
    // natural order).
    HeldReadLock(TDM& dm, const char* table, const char* index = nullptr)
        : table_(std::make_unique<vrd::TVRDTable>(nullptr)) {
        try {
            table_->SetSessionName(dm.IBD().SessionName());
            table_->SetDatabaseName(kDatabaseName);
            table_->SetTableName(table);
            if (index != nullptr) table_->SetIndexFieldNames(index);
            table_->Open();
            locked_ = table_->Cursor() != nullptr && table_->Cursor()->LockTable(kReadLock, 1, 0, true);
        } catch (const std::exception&) {
            locked_ = false;
        }
    }
    ~HeldReadLock() {
        try {
            if (locked_) table_->Cursor()->UnlockTable(kReadLock, true);
            table_->Close();
        } catch (...) {
        }
    }
    HeldReadLock(const HeldReadLock&) = delete;
    HeldReadLock& operator=(const HeldReadLock&) = delete;
    // The table, open while the lock is held; null otherwise.
    vrd::TVRDTable* Table() const { return locked_ ? table_.get() : nullptr; }

private:
    static constexpr int32_t kReadLock = 1;
    std::unique_ptr<vrd::TVRDTable> table_;
    bool locked_ = false;
};

int64_t NowMoment() {
    const double n = vrd::rtl::Now();
    return Moment(DayOf(n), MsOfDay(n));
}

}  // namespace

// What the rebuilt rooms are decided from, read once per reload for the
// rooms of the change list.
struct RoomBoard::Sources {
    // The running reservations of the copy, by room code, in the copy's
    // order.
    std::map<QString, std::vector<Booking>> running;
    // The reservations of a room that may stand in for the later one
    // (entry not before today, active, unused).
    std::map<QString, std::vector<Booking>> others;
};

// An in-memory copy of the board: the rows it holds, what refills it whole,
// its key and the room of a row.
struct RoomBoard::CopyPlan {
    const char* table;   // in the memory database
    const char* source;  // the stored table it copies
    QString select;     // the rows it holds after a reload, in their order
    QString refill;     // the statements that empty it and insert them
    const char* key;
    const char* room;
    bool stay;
};

// The rows an in-memory copy was last brought to: the selection's rows,
// each with its record's bytes, and the copy's records in its order, each
// with the selected row it holds (-1: a row without a key, kept as it
// was); with the layouts of the selection and the copy.
struct RoomBoard::Loaded {
    std::string layout, copyLayout;
    std::vector<std::string> bytes;
    std::vector<CopyRow> rows;
    std::vector<std::string> copy;
    std::vector<int64_t> holds;

    void Forget() {
        layout.clear();
        copyLayout.clear();
        bytes.clear();
        rows.clear();
        copy.clear();
        holds.clear();
    }
};

namespace {

// Hands out the rows of a previous load by their bytes, each once: the row
// after the last one handed out first (a selection mostly comes in the
// same order), else any row with those bytes.
class LoadedRows {
public:
    explicit LoadedRows(const std::vector<std::string>& bytes) : bytes_(bytes), taken_(bytes.size(), false) {}
    // The row's index, or -1 when none has those bytes.
    int64_t Take(const std::string& bytes) {
        if (next_ < bytes_.size() && !taken_[next_] && bytes_[next_] == bytes) return TakeAt(next_);
        if (!indexed_) {
            for (size_t i = 0; i < bytes_.size(); ++i) byBytes_.emplace(bytes_[i], i);
            indexed_ = true;
        }
        const auto [from, to] = byBytes_.equal_range(bytes);
        for (auto it = from; it != to; ++it)
            if (!taken_[it->second]) return TakeAt(it->second);
        return -1;
    }

private:
    int64_t TakeAt(size_t i) {
        taken_[i] = true;
        next_ = i + 1;
        return static_cast<int64_t>(i);
    }
    const std::vector<std::string>& bytes_;
    std::vector<bool> taken_;
    size_t next_ = 0;
    bool indexed_ = false;
    std::unordered_multimap<std::string_view, size_t> byBytes_;
};

}  // namespace

namespace {

// Brings the copy to `rows` (a selection in the copy's field order) by
// writing only what differs, when that leaves the order a refill leaves:
// the rows without a key first, as they are, then the selection in its
// order. Rows gone are deleted, new ones appended, and the others edited
// in place unless they hold the row already: the copy's row that still
// holds the last load's row p (oldHolds, as read before) and the selected
// row that is p again (wasRow), or a copy's row not known from the last
// load (-1) whose values, read before (oldValues), are the row's. `oldKeys`
// are the copy's keys as read before. False, with nothing written, when
// the order would differ or a key is doubled.
bool WriteDifferences(vrd::TVRDTable& copy, const std::vector<vrd::data::TField*>& own, const Values& oldKeys,
                      const std::vector<int64_t>& oldHolds, const std::vector<Values>& oldValues,
                      const std::vector<RoomBoard::CopyRow>& rows, const std::vector<int64_t>& wasRow, size_t keyAt) {
    // The keys are read where the rows hold them.
    auto keyOf = [](const TVariant& k) -> std::optional<std::string_view> {
        if (k.VarType() != vrd::rtl::varString) return std::nullopt;
        return std::string_view(k.AsString());
    };
    std::unordered_map<std::string_view, size_t> wanted, present;
    wanted.reserve(rows.size());
    present.reserve(oldKeys.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::optional<std::string_view> k = keyOf(rows[i].row.values[keyAt]);
        if (!k || !wanted.emplace(*k, i).second) return false;
    }
    // The keys in the order a refill leaves and in the order writing the
    // differences leaves (a keyless row as nullopt).
    std::vector<std::optional<std::string_view>> refilled, written;
    refilled.reserve(oldKeys.size() + rows.size());
    written.reserve(oldKeys.size() + rows.size());
    for (size_t i = 0; i < oldKeys.size(); ++i) {
        const TVariant& k = oldKeys[i];
        if (k.IsNull()) {
            refilled.push_back(std::nullopt);
            written.push_back(std::nullopt);
            continue;
        }
        const std::optional<std::string_view> key = keyOf(k);
        if (!key || !present.emplace(*key, i).second) return false;
        if (wanted.count(*key) != 0) written.push_back(key);
    }
    for (const RoomBoard::CopyRow& r : rows) {
        const std::string_view k = r.row.values[keyAt].AsString();
        refilled.push_back(k);
        if (present.count(k) == 0) written.push_back(k);
    }
    if (refilled != written) return false;
    auto write = [&](const Values& values) {
        for (size_t j = 0; j < own.size(); ++j) {
            if (values[j].IsNull())
                own[j]->Clear();
            else
                own[j]->SetValue(values[j]);
        }
    };
    copy.First();
    for (size_t i = 0; i < oldKeys.size(); ++i) {
        const TVariant& k = oldKeys[i];
        // The walk meets the rows read before, in their order.
        if (copy.Eof() || own[keyAt]->Value() != k) throw std::runtime_error("the in-memory copy moved under the reload");
        if (k.IsNull()) {
            copy.Next();
            continue;
        }
        const auto it = wanted.find(std::string_view(k.AsString()));
        if (it == wanted.end()) {
            copy.Delete();
            continue;
        }
        const bool held = oldHolds[i] < 0 ? oldValues[i] == rows[it->second].row.values
                                          : oldHolds[i] == wasRow[it->second];
        if (!held) {
            copy.Edit();
            write(rows[it->second].row.values);
            copy.Post();
        }
        copy.Next();
    }
    for (const RoomBoard::CopyRow& r : rows) {
        if (present.count(std::string_view(r.row.values[keyAt].AsString())) != 0) continue;
        copy.Append();
        write(r.row.values);
        copy.Post();
    }
    return true;
}

}  // namespace

// Refills an in-memory copy with the rows of its selection, in their order,
// and gives them back with their bookings. Only the differences are
// written when that leaves the order a refill leaves, the field
// definitions of the copy and its source match and no key is doubled;
// otherwise the refill statements run. A failing selection leaves the copy
// as it is, and its rows are what the reload reads. True when the rows
// given back are all the copy holds (no row without a key stayed in it).
// A selected row whose bytes equal those of a row of the last load is that
// row again; `loaded` then holds this load.
bool RoomBoard::Refill(const CopyPlan& plan, Loaded& loaded, std::vector<CopyRow>& rows, std::vector<std::string>& names) {
    rows.clear();
    names.clear();
    // Until this load is whole, no load is kept: a reload that fails half
    // way must not leave rows that its bytes no longer describe.
    Loaded before = std::move(loaded);
    loaded.Forget();
    auto nameFields = [&](const std::vector<vrd::data::TField*>& fields) {
        names.clear();
        for (const vrd::data::TField* f : fields) names.push_back(f->FieldName());
    };
    vrd::TVRDQuery& q = dm_.Qry3();
    q.Close();
    auto copy = std::make_unique<vrd::TVRDTable>(nullptr);
    copy->SetSessionName(dm_.IBD().SessionName());
    copy->SetInMemory(true);
    copy->SetTableName(plan.table);
    auto readCopy = [&] {
        rows.clear();
        copy->Open();
        const std::vector<vrd::data::TField*> own = FieldsOf(*copy);
        nameFields(own);
        vrd::data::TField* room = copy->FindField(plan.room);
        BookingFields fields(*copy, plan.stay);
        const bool placed = fields.Place(own);
        for (copy->First(); !copy->Eof(); copy->Next()) {
            Row row = ReadValues(own, room);
            Booking booking = placed ? fields.Read(row.values) : fields.Read();
            rows.push_back({std::move(row), std::move(booking)});
        }
        copy->Close();
    };
    auto refill = [&] {
        copy->Close();
        dm_.ProcessaSQL(q, plan.refill, true);
        q.Close();
        readCopy();
    };
    if (!copy->Exists()) {
        refill();
        return true;
    }
    copy->Open();
    const std::vector<vrd::data::TField*> own = FieldsOf(*copy);
    nameFields(own);
    vrd::data::TField* key = copy->FindField(plan.key);
    // The copy's keys, and which of its rows still hold a row of the last
    // load: those whose record's bytes are as the last reload left them;
    // the others' values. Without a key or with a blob, the copy is
    // refilled whole below.
    const std::string copyLayout = LayoutOf(own);
    const bool copyKnown = !copyLayout.empty() && copyLayout == before.copyLayout;
    Values oldKeys;
    std::vector<int64_t> oldHolds;
    std::vector<Values> oldValues;
    if (key != nullptr && !copyLayout.empty())
        for (copy->First(); !copy->Eof(); copy->Next()) {
            const size_t i = oldKeys.size();
            oldKeys.push_back(ValueOf(*key));
            oldHolds.push_back(copyKnown && i < before.copy.size() && RecordView(*copy) == before.copy[i] ? before.holds[i]
                                                                                                         : -1);
            oldValues.push_back(oldHolds.back() < 0 ? ValuesOf(own) : Values());
        }

    // The source held read-locked while its rows are read, so that the
    // selection's cursor does not take the lock and read its pages again
    // for every row.
    std::optional<HeldReadLock> lock(std::in_place, dm_, plan.source);
    dm_.ProcessaSQL(q, plan.select, false);
    if (!q.Active()) {
        lock.reset();
        copy->Close();
        readCopy();
        return true;
    }
    // The selection's fields in the copy's order, when they are the same.
    std::vector<vrd::data::TField*> from;
    bool same = key != nullptr;
    for (vrd::data::TField* f : own) {
        vrd::data::TField* source = q.FindField(f->FieldName());
        if (source == nullptr || source->DataType() != f->DataType() || source->Size() != f->Size() || f->IsBlob())
            same = false;
        from.push_back(source);
    }
    const std::string layout = LayoutOf(FieldsOf(q));
    // Each selected row's record bytes, and the row of the last load it is
    // again (-1: read).
    std::vector<std::string> bytes;
    std::vector<int64_t> wasRow;
    if (same) {
        vrd::data::TField* room = q.FindField(plan.room);
        BookingFields fields(q, plan.stay);
        const bool placed = fields.Place(from);
        // A row of the last load stands for a record of the same bytes when
        // everything it holds was read from the same fields.
        const bool again = placed && copyKnown && !layout.empty() && layout == before.layout &&
                           (room == nullptr || std::find(from.begin(), from.end(), room) != from.end());
        LoadedRows previous(before.bytes);
        // Just opened, the selection stands on its first row (going there
        // again would walk the table again).
        for (; !q.Eof(); q.Next()) {
            std::string b(RecordView(q));
            const int64_t p = again ? previous.Take(b) : -1;
            if (p >= 0) {
                rows.push_back(std::move(before.rows[static_cast<size_t>(p)]));
            } else {
                Row row = ReadValues(from, room);
                Booking booking = placed ? fields.Read(row.values) : fields.Read();
                rows.push_back({std::move(row), std::move(booking)});
            }
            bytes.push_back(std::move(b));
            wasRow.push_back(p);
        }
    }
    q.Close();
    lock.reset();
    bool written = false;
    const size_t keyAt = key == nullptr ? 0 : static_cast<size_t>(key->Index());
    if (same) {
        try {
            written = WriteDifferences(*copy, own, oldKeys, oldHolds, oldValues, rows, wasRow, keyAt);
        } catch (const std::exception&) {
            // Whatever was written, the refill makes the copy whole.
            if (Editing(*copy)) copy->Cancel();
        }
    }
    if (!written) {
        refill();
        return true;
    }
    // This load, with the copy's records as it leaves them: the rows without
    // a key it kept first, then the selection's rows in their order.
    const size_t keyless = static_cast<size_t>(
        std::count_if(oldKeys.begin(), oldKeys.end(), [](const TVariant& k) { return k.IsNull(); }));
    if (!layout.empty()) {
        bool known = true;
        for (copy->First(); known && !copy->Eof(); copy->Next()) {
            const size_t j = loaded.copy.size();
            known = j < keyless ? ValueOf(*key).IsNull()
                                : j - keyless < rows.size() && ValueOf(*key) == rows[j - keyless].row.values[keyAt];
            loaded.copy.emplace_back(RecordView(*copy));
            loaded.holds.push_back(j < keyless ? -1 : static_cast<int64_t>(j - keyless));
        }
        if (known && loaded.copy.size() == keyless + rows.size()) {
            loaded.layout = layout;
            loaded.copyLayout = copyLayout;
            loaded.bytes = std::move(bytes);
            loaded.rows = rows;
        } else {
            loaded.Forget();
        }
    }
    return keyless == 0;
}

RoomBoard::RoomBoard(vrd::data::TComponent* owner, TDM& dm, Services& services, HotelModel& model)
    : vrd::data::TComponent(owner),
      dm_(dm),
      services_(services),
      model_(model),
      loadedStays_(std::make_unique<Loaded>()),
      loadedReservations_(std::make_unique<Loaded>()) {
    SetName("RoomBoard");
    qryTBRecep_ = vrd::data::MakeComponent<vrd::TVRDQuery>(this);
    qryTBRecep_->SetName("QryTBRecep");
    qryTBRecep_->SetSessionName(dm_.IBD().SessionName());
    qryTBRecep_->SetDatabaseName(kDatabaseName);
    // The rooms with their categories; the reload joins each room with the
    // open stays it names from the rows of MEMORY OCUPADO it has just
    // copied, as "Left Outer Join MEMORY Ocupado On (Ent_CodEntrada Is
    // Null Or Ent_CodEntrada = Apa_CodEntrada)" would, without comparing
    // every room with every stay.
    qryTBRecep_->SetSQLText(
        "Select * From Apartamento, Categoria Where APA_CODCATEGORIA = CAT_CODCATEGORIA Order By APA_APARTAMENTO");
    tableName_ = "TBRECEP" + std::to_string(++tableNumber);
    mQryTBRecep_ = vrd::data::MakeComponent<vrd::TVRDTable>(this);
    mQryTBRecep_->SetName("MQryTBRecep");
    mQryTBRecep_->SetSessionName(dm_.IBD().SessionName());
    mQryTBRecep_->SetInMemory(true);
    mQryTBRecep_->SetTableName(tableName_);
    dsTBRecep_ = vrd::data::MakeComponent<vrd::data::TDataSource>(this);
    dsTBRecep_->SetName("DsTBRecep");
    dsTBRecep_->SetDataSet(mQryTBRecep_);
    dsTBRecep_->SetEnabled(false);
    dm_.MQryTBRecep = mQryTBRecep_;
    dm_.QryTBRecep = qryTBRecep_;
    dm_.BoardReload = [this] { FechaAbre(); };
    dm_.BoardWinDisable = [this] { WinDisable(); };
    services_.Formats().OnBoardReload = [this] { LimpaInfoQuartos(); };
}

// The board lives as long as the data module that owns it (the data
// module's own members are gone by now: they are not touched).
RoomBoard::~RoomBoard() {
    services_.Formats().OnBoardReload = nullptr;
    delete sources_;
    try {
        mQryTBRecep_->Close();
        if (mQryTBRecep_->Exists()) mQryTBRecep_->DeleteTable();
    } catch (...) {
    }
}

void RoomBoard::WinDisable() {
    mainWindow_ = window_ != nullptr;
    dsTBRecep_->SetEnabled(false);
    if (mainWindow_) window_->WinDisable();
    qryTBRecep_->Close();
}

void RoomBoard::LimpaInfoQuartos() {
    boardPrevious_.clear();
    // A reload from nothing: every row is read again too.
    loadedStays_->Forget();
    loadedReservations_->Forget();
    loaded_ = false;
    FechaAbre();
}

void RoomBoard::FechaAbre() {
    // Whatever happens, the board and the window come back (the finishing
    // step enables them when the reload gets there).
    finished_ = false;
    struct Enable {
        RoomBoard& b;
        ~Enable() {
            if (b.finished_) return;
            b.dsTBRecep_->SetEnabled(true);
            if (b.mainWindow_ && b.window_ != nullptr) b.window_->WinEnable();
        }
    } enable{*this};
    try {
        Reload();
    } catch (const std::exception& e) {
        for (vrd::TVRDQuery* q : {qryTBRecep_, &dm_.Qry0(), &dm_.Qry1(), &dm_.Qry2(), &dm_.Qry3()}) {
            try {
                q->Close();
            } catch (...) {
            }
        }
        if (mQryTBRecep_->Active() && Editing(*mQryTBRecep_)) mQryTBRecep_->Cancel();
        changes_.clear();
        services_.ApplicationEventsException(e);
    }
}

void RoomBoard::MakeModelTable() {
    vrd::TVRDTable& t = *mQryTBRecep_;
    if (t.Exists()) t.DeleteTable();
    t.AdvFieldDefs().Clear();
    t.AdvIndexDefs().Clear();
    for (const ModelField& f : kModelFields) {
        vrd::TVRDAdvFieldDef& def = *t.AdvFieldDefs().Add();
        def.Name = f.name;
        def.DataType = f.type;
        def.Size = f.size;
    }
    vrd::TVRDAdvIndexDef& index = *t.AdvIndexDefs().Add();
    index.Name = "Apartamentos";
    index.Fields = "APA_APARTAMENTO";
    t.CreateTable();
    t.Open();
    t.SetIndexName("Apartamentos");
    for (int i = 0; i < t.FieldCount(); ++i) t.Fields(i).SetVisible(false);
    auto show = [&](const char* name, Phrase label) {
        vrd::data::TField& f = t.FieldByName(name);
        f.SetVisible(true);
        f.SetDisplayLabel(ToEngine(services_.Tr(label)));
    };
    show("APA_APARTAMENTO", Pt("Apartamento"));
    show("CAT_CATEGORIA", Pt("Categoria"));
    show("APA_SITUACAO", Pt("Situação"));
    t.FieldByName("HospedeCaption").SetDisplayLabel(ToEngine(services_.Tr(Pt("Hospedagem"))));
}

// The open stays of the copy that no room names, each deleted with its
// lines by the cascade (which deletes it only when it is still open and
// named by no room at the delete). When `stays` are the whole copy, the
// stays are those rows and the rooms' stay codes are read once; otherwise
// (or when a stay of the copy has no code) one statement asks the copy.
void RoomBoard::CleanUp(const std::vector<CopyRow>& stays, const std::vector<std::string>& names, bool whole) {
    auto position = [&](const char* name) -> int {
        for (size_t i = 0; i < names.size(); ++i)
            if (vrd::data::SameName(names[i], name)) return static_cast<int>(i);
        return -1;
    };
    const int code = position("ENT_CODENTRADA"), out = position("ENT_HORASAIDA");
    bool direct = whole && code >= 0 && out >= 0;
    for (size_t i = 0; direct && i < stays.size(); ++i)
        direct = stays[i].row.values[static_cast<size_t>(code)].VarType() == vrd::rtl::varString;
    vrd::TVRDQuery& q = dm_.Qry2();
    QStringList orphans;
    if (direct) {
        std::vector<const CopyRow*> open;
        for (const CopyRow& r : stays)
            if (r.row.values[static_cast<size_t>(out)].IsNull()) open.push_back(&r);
        if (open.empty()) return;
        std::set<std::string> named;
        {
            // The rooms are read row by row from the table itself: one read
            // lock for all of them. It is gone before any cascade below.
            const HeldReadLock roomsLock(dm_, "APARTAMENTO");
            dm_.ProcessaSQL(q, QStringLiteral("Select APA_CODENTRADA From APARTAMENTO Where APA_CODENTRADA IS NOT NULL"),
                            false);
            if (!q.Active()) return;
            for (; !q.Eof(); q.Next()) {
                const TVariant v = q.Fields(0).Value();
                if (v.VarType() != vrd::rtl::varString) {
                    direct = false;
                    break;
                }
                named.insert(v.AsString());
            }
            q.Close();
        }
        if (direct)
            for (const CopyRow* r : open)
                if (named.count(r->row.values[static_cast<size_t>(code)].AsString()) == 0) orphans << r->booking.Code;
    }
    if (!direct) {
        dm_.ProcessaSQL(q,
                        QStringLiteral("Select ENT_CODENTRADA From MEMORY OCUPADO Where ENT_HORASAIDA IS NULL And "
                                       "ENT_CODENTRADA Not In (Select APA_CODENTRADA From APARTAMENTO Where "
                                       "APA_CODENTRADA IS NOT NULL)"),
                        false);
        if (q.Active())
            for (q.First(); !q.Eof(); q.Next()) orphans << Text(q.Fields(0));
        q.Close();
    }
    for (const QString& orphan : orphans) model_.ExcluirFechRelacSQL(HotelModel::Cascade::OrphanStay, orphan);
}

void RoomBoard::Reload() {
    WinDisable();
    static const CopyPlan kStays{
        "OCUPADO",
        "ENTRAHOSPEDE",
        QStringLiteral("Select * From ENTRAHOSPEDE Where ENT_HORASAIDA IS NULL"),
        QStringLiteral("DELETE FROM MEMORY OCUPADO Where ENT_CODENTRADA Is Not Null; Insert Into MEMORY OCUPADO (Select * "
                       "From ENTRAHOSPEDE Where ENT_HORASAIDA IS NULL); "),
        "ENT_CODENTRADA", "ENT_CODAPARTAMENTO", true};
    static const CopyPlan kReservations{
        "RESERVADO",
        "RESERVAS",
        QStringLiteral("Select * From RESERVAS Where Todate(Cast(ToString(RES_DATASAIDA,'dd/mm/yyyy ') + RES_HORAPREVISAO "
                       "As STRING),'dd/mm/yyyy hh:nn') >= Now And Ativa = True And Usada = False"),
        QStringLiteral("DELETE FROM MEMORY RESERVADO Where RES_CODRESERVA Is Not Null; Insert Into MEMORY RESERVADO (Select "
                       "* From RESERVAS Where Todate(Cast(ToString(RES_DATASAIDA,'dd/mm/yyyy ') + RES_HORAPREVISAO As "
                       "STRING),'dd/mm/yyyy hh:nn') >= Now And Ativa = True And Usada = False);"),
        "RES_CODRESERVA", "RES_CODAPARTAMENTO", false};
    std::vector<CopyRow> stays, reservations;
    std::vector<std::string> stayFields, reservationFields;
    const bool staysWhole = Refill(kStays, *loadedStays_, stays, stayFields);
    if (AfterStaysCopied) AfterStaysCopied();
    Refill(kReservations, *loadedReservations_, reservations, reservationFields);

    // Before the board query opens.
    CleanUp(stays, stayFields, staysWhole);
    std::vector<Row> resNow;
    std::map<QString, std::vector<Booking>> running;
    for (CopyRow& r : reservations) {
        resNow.push_back(std::move(r.row));
        running[r.booking.Room].push_back(std::move(r.booking));
    }
    if (!mQryTBRecep_->Active()) MakeModelTable();

    // The board query.
    if (BeforeQueryOpen) BeforeQueryOpen();
    qryTBRecep_->Open();
    // The board's rows: each room's columns, then those of the open stays
    // it names (and of any stay without a code) in the copy's order, or
    // nulls when it names none.
    std::vector<Row> boardNow;
    // The room values the decision reads, by column position.
    std::vector<int> at;
    {
        std::vector<std::string> names;
        const std::vector<vrd::data::TField*> fields = FieldsOf(*qryTBRecep_);
        for (const vrd::data::TField* f : fields) names.push_back(f->FieldName());
        names.insert(names.end(), stayFields.begin(), stayFields.end());
        auto position = [&](const char* name) -> int {
            for (size_t i = 0; i < names.size(); ++i)
                if (vrd::data::SameName(names[i], name)) return static_cast<int>(i);
            return -1;
        };
        for (const char* name : {"APA_CODAPARTAMENTO", "APA_APARTAMENTO", "CAT_CODCATEGORIA", "CAT_CATEGORIA",
                                 "APA_SITUACAO", "APA_MANUTENCAO", "APA_CODENTRADA", "ENT_CODRESERVA"})
            at.push_back(position(name));
        const int named = position("APA_CODENTRADA");
        const int stayCode = position("ENT_CODENTRADA") - static_cast<int>(fields.size());
        std::multimap<std::string, size_t> byCode;
        std::vector<size_t> uncoded;
        if (stayCode >= 0)
            for (size_t i = 0; i < stays.size(); ++i) {
                const TVariant& code = stays[i].row.values[static_cast<size_t>(stayCode)];
                if (code.IsNull())
                    uncoded.push_back(i);
                else if (code.VarType() == vrd::rtl::varString)
                    byCode.emplace(code.AsString(), i);
            }
        vrd::data::TField* key = qryTBRecep_->FindField("APA_CODAPARTAMENTO");
        for (; !qryTBRecep_->Eof(); qryTBRecep_->Next()) {
            Row room = ReadValues(fields, key);
            std::vector<size_t> joined = uncoded;
            if (named >= 0 && room.values[static_cast<size_t>(named)].VarType() == vrd::rtl::varString) {
                const auto [from, to] = byCode.equal_range(room.values[static_cast<size_t>(named)].AsString());
                for (auto it = from; it != to; ++it) joined.push_back(it->second);
                std::sort(joined.begin(), joined.end());
            }
            if (joined.empty()) {
                room.values.resize(names.size(), TVariant::Null());
                boardNow.push_back(std::move(room));
            }
            for (size_t i : joined) {
                Row r = room;
                const Values& stay = stays[i].row.values;
                r.values.insert(r.values.end(), stay.begin(), stay.end());
                boardNow.push_back(std::move(r));
            }
        }
    }
    qryTBRecep_->Close();

    // The change list.
    {
        ChangeList changes(changes_);
        Compare(resNow, resPrevious_, changes);
        if (!loaded_) {
            for (const Row& r : boardNow) changes.Add(r.code);
        } else {
            Compare(boardNow, boardPrevious_, changes);
        }
    }
    resPrevious_ = std::move(resNow);
    const QString selected = mQryTBRecep_->IsEmpty() ? QString() : Text(mQryTBRecep_->FieldByName("APA_CODAPARTAMENTO"));
    boardPrevious_ = std::move(boardNow);
    const std::vector<Row>& board = boardPrevious_;
    const std::map<QString, const Row*> boardRows = FirstRows(board);
    loaded_ = true;

    // Each room of the list.
    Sources sources;
    sources.running = std::move(running);
    sources_ = &sources;
    struct Forget {
        Sources*& s;
        ~Forget() { s = nullptr; }
    } forget{sources_};
    auto value = [&](const Row& r, int i) -> QString {
        if (at[static_cast<size_t>(i)] < 0) return QString();
        return VarText(r.values[static_cast<size_t>(at[static_cast<size_t>(i)])]);
    };
    const int64_t now = NowMoment();
    // The rooms to rebuild with their room values, and what their decision
    // reads: read for those rooms alone when they are few, else set-wise.
    std::vector<board::RoomInputs> inputs;
    for (const QString& code : changes_) {
        const Row* row = FindRow(boardRows, code.toUpper());
        if (row == nullptr) continue;
        board::RoomInputs in;
        in.Room.Code = value(*row, 0);
        in.Room.Name = value(*row, 1);
        in.Room.CategoryCode = value(*row, 2);
        in.Room.Category = value(*row, 3);
        in.Room.Situation = value(*row, 4);
        in.Room.Cleaning = value(*row, 5).toInt();
        in.Room.StayCode = value(*row, 6);
        in.Room.StayReservation = value(*row, 7);
        in.Now = now;
        inputs.push_back(std::move(in));
    }
    const board::Wording w = board::Wording::Of(services_);
    {
        // The guests are looked up through the table their lock holds open.
        const HeldReadLock guestsLock(dm_, "HOSPEDE", "HOS_CODHOSPEDE");
        ReadStays(inputs, stays, guestsLock.Table());
        ReadLaterSources(inputs, now, w, guestsLock.Table());
    }
    int done = 0;
    size_t next = 0;
    vrd::TVRDTable& m = *mQryTBRecep_;
    // Each room's model row by its upper-cased code, found in one pass (the
    // first in the model's order, as a case-insensitive lookup finds it).
    std::map<QString, vrd::data::TBookmark> modelRows;
    std::vector<vrd::data::TField*> modelFields;
    if (!changes_.isEmpty()) {
        modelFields = FindModelFields(m);
        vrd::data::TField& codeField = m.FieldByName("APA_CODAPARTAMENTO");
        for (m.First(); !m.Eof(); m.Next()) modelRows.emplace(Text(codeField).toUpper(), m.GetBookmark());
    }
    for (const QString& code : changes_) {
        ++done;
        const Row* row = FindRow(boardRows, code.toUpper());
        const auto place = modelRows.find(code.toUpper());
        const bool found = place != modelRows.end();
        if (found) m.GotoBookmark(place->second);
        if (found && row == nullptr) {
            m.Delete();
        } else if (row != nullptr) {
            board::RoomInputs& in = inputs[next++];
            BoardRow previous;
            if (found) {
                previous = ReadRow(modelFields);
                m.Edit();
            } else {
                m.Append();
            }
            if (mainWindow_ && window_ != nullptr && !window_->HasPanel(QStringLiteral("Panel") + in.Room.Code))
                window_->ScrollAptsFreeAll();
            WriteRow(modelFields, board::DecideRoom(in, previous, w));
            m.Post();
            ++rebuilt_;
        }
        if (mainWindow_) dm_.ProcessDataSet(nullptr, done, true, static_cast<int>(changes_.size()));
    }
    lastChanges_ = changes_;
    changes_.clear();
    if (!mQryTBRecep_->IsEmpty() &&
        !mQryTBRecep_->Locate("APA_CODAPARTAMENTO", vrd::rtl::TVariant::String(ToEngine(selected)),
                              vrd::data::loCaseInsensitive))
        mQryTBRecep_->First();
    Finish();
}

// The open stays of the occupied rooms to rebuild, from the copy, each with
// its guest's name. A stay whose guest the register lacks counts as
// missing, as the copy joined with the guests leaves it out.
void RoomBoard::ReadStays(std::vector<board::RoomInputs>& rooms, const std::vector<CopyRow>& stays,
                          vrd::TVRDTable* guests) {
    std::map<QString, const Booking*> byCode;
    std::map<QString, std::optional<QString>> names;
    for (const board::RoomInputs& in : rooms)
        if (in.Room.Situation == QLatin1String(kOcupado)) byCode.emplace(in.Room.StayCode, nullptr);
    if (byCode.empty()) return;
    for (const CopyRow& r : stays) {
        auto it = byCode.find(r.booking.Code);
        if (it == byCode.end() || it->second != nullptr) continue;
        it->second = &r.booking;
        names.emplace(r.booking.GuestCode, std::nullopt);
    }
    LookUpGuests(names, guests);
    for (board::RoomInputs& in : rooms) {
        if (in.Room.Situation != QLatin1String(kOcupado)) continue;
        const Booking* stay = byCode[in.Room.StayCode];
        if (stay == nullptr) continue;
        const std::optional<QString>& name = names[stay->GuestCode];
        if (!name) continue;
        in.Stay = *stay;
        in.Stay->Guest = *name;
    }
}

// The names of those guests, by their key; a guest the register lacks
// keeps no name. Through `open` (HOSPEDE open on HOS_CODHOSPEDE) when
// given, else through a table of its own.
void RoomBoard::LookUpGuests(std::map<QString, std::optional<QString>>& names, vrd::TVRDTable* open) {
    if (names.empty()) return;
    std::unique_ptr<vrd::TVRDTable> own;
    vrd::TVRDTable* guests = open;
    if (guests == nullptr) {
        own = std::make_unique<vrd::TVRDTable>(nullptr);
        own->SetSessionName(dm_.IBD().SessionName());
        own->SetDatabaseName(kDatabaseName);
        own->SetTableName("HOSPEDE");
        own->SetIndexFieldNames("HOS_CODHOSPEDE");
        own->Open();
        guests = own.get();
    }
    vrd::data::TField& name = guests->FieldByName("HOS_HOSPEDE");
    for (auto& [code, guest] : names)
        if (guests->FindKey({vrd::rtl::TVariant::String(ToEngine(code))})) guest = Text(name);
    if (own) own->Close();
}

// The reservations of the rooms to rebuild: the one covering now, the first
// running one by exit date and, where the decision sets that one aside
// (board::SetsFirstLaterAside), the room's next reservation (entry not
// before today, active, unused); each with its guest's name.
void RoomBoard::ReadLaterSources(std::vector<board::RoomInputs>& rooms, int64_t now, const board::Wording& w,
                                 vrd::TVRDTable* guests) {
    Sources& s = *sources_;
    // The guests' names of the reservations of one kind.
    auto name = [&](std::initializer_list<std::optional<Booking> board::RoomInputs::*> kinds) {
        std::map<QString, std::optional<QString>> names;
        for (const board::RoomInputs& in : rooms)
            for (auto kind : kinds)
                if ((in.*kind).has_value()) names.emplace((in.*kind)->GuestCode, std::nullopt);
        LookUpGuests(names, guests);
        for (board::RoomInputs& in : rooms)
            for (auto kind : kinds)
                if ((in.*kind).has_value()) (in.*kind)->Guest = names[(in.*kind)->GuestCode].value_or(QString());
    };
    for (board::RoomInputs& in : rooms) {
        const std::vector<Booking>& list = s.running[in.Room.Code];
        if (in.Room.Situation == QLatin1String(kLivre))
            if (const auto i = board::CoveringReservation(list, now)) in.Current = list[*i];
        // The first running reservation by exit date (still running to the
        // minute).
        const Booking* first = nullptr;
        for (const Booking& b : list) {
            if (b.End() / kMsPerMinute * kMsPerMinute < now) continue;
            if (first == nullptr || b.EndDay < first->EndDay) first = &b;
        }
        if (first != nullptr) in.FirstLater = *first;
    }
    // Whether the first is set aside reads its guest's name.
    name({&board::RoomInputs::Current, &board::RoomInputs::FirstLater});
    QStringList standIns;
    for (const board::RoomInputs& in : rooms)
        if (board::SetsFirstLaterAside(in, w)) standIns << in.Room.Code;
    if (standIns.isEmpty()) return;
    // The stand-ins, of those rooms alone when they are few, read while the
    // reservations are held read-locked.
    const HeldReadLock reservationsLock(dm_, "RESERVAS");
    const QDate today = DateOf(DayOf(vrd::rtl::Now()));
    auto read = [&](const QString& room) {
        vrd::TVRDQuery& q = dm_.Qry1();
        std::vector<SqlParam> params{{QStringLiteral("today"), today}};
        if (!room.isEmpty()) params.push_back({QStringLiteral("r"), room});
        // The rows are chosen first and then put in order: the order is
        // then kept over those rows alone, not over the whole table.
        dm_.ProcessaSQL(q,
                        QStringLiteral("SELECT * FROM (SELECT * FROM RESERVAS WHERE ") +
                            (room.isEmpty() ? QString() : QStringLiteral("RES_CODAPARTAMENTO = :r And ")) +
                            QStringLiteral("RES_DATAENTRADA >= :today And Ativa = True And Usada = False) ORDER BY "
                                           "RES_DATAENTRADA, RES_HORAENTRADA, RES_CODRESERVA"),
                        false, params);
        if (q.Active()) {
            const BookingFields fields(q, false);
            for (; !q.Eof(); q.Next()) {
                Booking b = fields.Read();
                s.others[b.Room].push_back(std::move(b));
            }
        }
        q.Close();
    };
    if (standIns.size() <= static_cast<qsizetype>(kFewRooms)) {
        for (const QString& room : standIns) read(room);
    } else {
        read(QString());
    }
    for (board::RoomInputs& in : rooms) {
        if (!standIns.contains(in.Room.Code)) continue;
        for (const Booking& b : s.others[in.Room.Code])
            if (b.Code != in.FirstLater->Code) {
                in.OtherLater = b;
                break;
            }
    }
    name({&board::RoomInputs::OtherLater});
}

BoardRow RoomBoard::ReadRow(const ModelFieldList& fields) const {
    BoardRow r;
    size_t i = 0;
    EachMember(r, [&](auto& member) {
        const vrd::data::TField& f = *fields[i++];
        using T = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<T, QString>)
            member = Text(f);
        else if constexpr (std::is_same_v<T, bool>)
            member = f.AsBoolean();
        else
            member = f.IsNull() ? 0 : f.AsInteger();
    });
    return r;
}

void RoomBoard::WriteRow(const ModelFieldList& fields, const BoardRow& r) {
    size_t i = 0;
    EachMember(r, [&](const auto& member) {
        vrd::data::TField& f = *fields[i++];
        using T = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<T, QString>)
            f.SetAsString(ToEngine(member.left(f.Size())));
        else if constexpr (std::is_same_v<T, bool>)
            f.SetAsBoolean(member);
        else
            f.SetAsInteger(member);
    });
}

void RoomBoard::Finish() {
    finished_ = true;
    if (mainWindow_ && window_ != nullptr) window_->HideRefreshAction();
    dm_.Qry2().Close();
    dm_.Qry1().Close();
    dsTBRecep_->SetEnabled(true);
    if (!mainWindow_ || window_ == nullptr) return;
    if (window_->RegMapOpen()) window_->CloseRegMap();
    window_->CreateApts(false);
    window_->WinEnable();
    if (window_->MapPageShown()) window_->CriaMapaGrid();
    if (!window_->DialogOpen()) window_->Focus();
}

}  // namespace quarvel::model
