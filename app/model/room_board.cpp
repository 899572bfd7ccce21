#include "app/model/room_board.h"

#include <QDate>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/admin/data_module.h"
#include "app/model/hotel_model.h"
#include "app/model/model_fields.h"
#include "app/services/services.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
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

std::atomic<int> tableNumber{0};

using vrd::rtl::TVariant;
using Values = std::vector<TVariant>;

// The values of those fields on the current row.
Values ValuesOf(const std::vector<vrd::data::TField*>& fields) {
    Values values;
    values.reserve(fields.size());
    for (const vrd::data::TField* f : fields) values.push_back(f->Value());
    return values;
}

std::vector<vrd::data::TField*> FieldsOf(TDataSet& ds) {
    std::vector<vrd::data::TField*> fields;
    for (int i = 0; i < ds.FieldCount(); ++i) fields.push_back(&ds.Fields(i));
    return fields;
}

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

// A value as the text a field shows ("" for null).
QString VarText(const TVariant& v) {
    if (v.IsEmptyOrNull()) return QString();
    return FromEngine(v.VarType() == vrd::rtl::varString ? v.AsString() : vrd::rtl::VarToStr(v));
}

const RoomBoard::Row* FindRow(const std::vector<RoomBoard::Row>& rows, const QString& key) {
    for (const RoomBoard::Row& r : rows)
        if (r.key == key) return &r;
    return nullptr;
}

void AddChange(QStringList& changes, const QString& code) {
    for (const QString& c : changes)
        if (c.compare(code, Qt::CaseInsensitive) == 0) return;
    changes << code;
}

// The rooms whose rows differ between a load and the previous one: a row
// whose room the previous load lacks, or whose first row of that room
// differs; then a room whose rows are all gone.
void Compare(const std::vector<RoomBoard::Row>& now, std::vector<RoomBoard::Row> previous, QStringList& changes) {
    for (const RoomBoard::Row& row : now) {
        auto it = std::find_if(previous.begin(), previous.end(), [&](const RoomBoard::Row& p) { return p.key == row.key; });
        if (it == previous.end()) {
            AddChange(changes, row.code);
            continue;
        }
        if (it->values != row.values) AddChange(changes, row.code);
        previous.erase(it);
    }
    for (const RoomBoard::Row& row : previous)
        if (FindRow(now, row.key) == nullptr) AddChange(changes, row.code);
}

// The columns of a stay (ENT_) or a reservation (RES_), found once per
// dataset.
struct BookingFields {
    BookingFields(TDataSet& ds, bool stay) {
        auto f = [&](const char* name) { return ds.FindField(std::string(stay ? "ENT_" : "RES_") + name); };
        code = f(stay ? "CODENTRADA" : "CODRESERVA");
        room = f("CODAPARTAMENTO");
        guestCode = f("CODHOSPEDE");
        guest = ds.FindField("HOS_HOSPEDE");
        startDay = f("DATAENTRADA");
        startTime = f("HORAENTRADA");
        endDay = f(stay ? "PREVISAO" : "DATASAIDA");
        endTime = f("HORAPREVISAO");
        adults = f("QTDADULTOS");
        children = f("QTDCRIANCAS");
        paying = f("QTDPAGANTES");
        daily = f("VALORDIARIA");
        days = f("QTDDIARIA");
        totalDaily = f("TOTALDIARIA");
        perHour = f("PORHORA");
        hours = f("QTDHORAS");
        totalHours = f("TOTALHORAS");
        perMinute = f("PORMINUTO");
        minutes = f("QTDMINUTOS");
        totalMinutes = f("TOTALMINUTOS");
        calls = stay ? f("TOTALLIGACAO") : nullptr;
        bar = stay ? f("TOTALBAR") : nullptr;
        subTotal = f("SUBTOTAL");
        extras = f("TOTALEXTRAS");
        pending = f("PAGPEND");
        advances = f("PAGADIANT");
        net = f(stay ? "DESCACRESCGERAL" : "DESCACRESC");
        total = f("TOTALGERAL");
        due = f("PENDENCIAS");
        paid = f(stay ? "TOTALPAGO" : "ADIANTAMENTO");
    }
    Booking Read() const {
        Booking b;
        auto text = [](vrd::data::TField* f) { return f == nullptr || f->IsNull() ? QString() : Text(*f); };
        auto integer = [](vrd::data::TField* f) { return f == nullptr || f->IsNull() ? 0 : f->AsInteger(); };
        auto real = [](vrd::data::TField* f) { return f == nullptr || f->IsNull() ? 0.0 : f->AsFloat(); };
        auto day = [](vrd::data::TField* f) { return f == nullptr ? 0 : GetDay(*f); };
        auto ms = [](vrd::data::TField* f) { return f == nullptr ? 0 : GetMs(*f); };
        b.Code = text(code);
        b.Room = text(room);
        b.GuestCode = text(guestCode);
        b.Guest = text(guest);
        b.StartDay = day(startDay);
        b.StartMs = ms(startTime);
        b.EndDay = day(endDay);
        b.EndMs = ms(endTime);
        b.Adults = integer(adults);
        b.Children = integer(children);
        b.Paying = integer(paying);
        b.Daily = real(daily);
        b.Days = integer(days);
        b.TotalDaily = real(totalDaily);
        b.PerHour = real(perHour);
        b.Hours = integer(hours);
        b.TotalHours = real(totalHours);
        b.PerMinute = real(perMinute);
        b.Minutes = integer(minutes);
        b.TotalMinutes = real(totalMinutes);
        b.Calls = real(calls);
        b.Bar = real(bar);
        b.SubTotal = real(subTotal);
        b.Extras = real(extras);
        b.Pending = real(pending);
        b.Advances = real(advances);
        b.Net = real(net);
        b.Total = real(total);
        b.Due = real(due);
        b.Paid = real(paid);
        return b;
    }
    vrd::data::TField *code, *room, *guestCode, *guest, *startDay, *startTime, *endDay, *endTime, *adults, *children,
        *paying, *daily, *days, *totalDaily, *perHour, *hours, *totalHours, *perMinute, *minutes, *totalMinutes, *calls,
        *bar, *subTotal, *extras, *pending, *advances, *net, *total, *due, *paid;
};

// A read lock on a stored table, held over a run of reads: each key lookup
// or row of the run then finds the lock already there instead of taking and
// freeing it on its own, and the table's cached pages stay trusted
// meanwhile. When the lock cannot be had at once, the reads take it one by
// one as always.
class HeldReadLock {
public:
    HeldReadLock(TDM& dm, const char* table) : table_(std::make_unique<vrd::TVRDTable>(nullptr)) {
        try {
            table_->SetSessionName(dm.IBD().SessionName());
            table_->SetDatabaseName(kDatabaseName);
            table_->SetTableName(table);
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

namespace {

// Brings the copy to `rows` (a selection in the copy's field order) by
// writing only what differs, when that leaves the order a refill leaves:
// the rows without a key first, as they are, then the selection in its
// order. Rows gone are deleted, changed ones edited in place, new ones
// appended. False, with nothing written, when the order would differ or a
// key is doubled.
bool WriteDifferences(vrd::TVRDTable& copy, const std::vector<vrd::data::TField*>& own, const std::vector<Values>& old,
                      const std::vector<RoomBoard::CopyRow>& rows, size_t keyAt) {
    auto keyOf = [](const TVariant& k) -> std::optional<std::string> {
        if (k.VarType() != vrd::rtl::varString) return std::nullopt;
        return k.AsString();
    };
    std::map<std::string, size_t> wanted, present;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::optional<std::string> k = keyOf(rows[i].row.values[keyAt]);
        if (!k || !wanted.emplace(*k, i).second) return false;
    }
    // The keys in the order a refill leaves and in the order writing the
    // differences leaves (a keyless row as nullopt).
    std::vector<std::optional<std::string>> refilled, written;
    for (size_t i = 0; i < old.size(); ++i) {
        const TVariant& k = old[i][keyAt];
        if (k.IsNull()) {
            refilled.push_back(std::nullopt);
            written.push_back(std::nullopt);
            continue;
        }
        const std::optional<std::string> key = keyOf(k);
        if (!key || !present.emplace(*key, i).second) return false;
        if (wanted.count(*key) != 0) written.push_back(key);
    }
    for (const RoomBoard::CopyRow& r : rows) {
        const std::string k = r.row.values[keyAt].AsString();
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
    for (const Values& o : old) {
        // The walk meets the rows read before, in their order.
        if (copy.Eof() || own[keyAt]->Value() != o[keyAt])
            throw std::runtime_error("the in-memory copy moved under the reload");
        if (o[keyAt].IsNull()) {
            copy.Next();
            continue;
        }
        const auto it = wanted.find(o[keyAt].AsString());
        if (it == wanted.end()) {
            copy.Delete();
            continue;
        }
        if (o != rows[it->second].row.values) {
            copy.Edit();
            write(rows[it->second].row.values);
            copy.Post();
        }
        copy.Next();
    }
    for (const RoomBoard::CopyRow& r : rows) {
        if (present.count(r.row.values[keyAt].AsString()) != 0) continue;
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
// as it is, and its rows are what the reload reads.
void RoomBoard::Refill(const CopyPlan& plan, std::vector<CopyRow>& rows, std::vector<std::string>& names) {
    rows.clear();
    names.clear();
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
        const BookingFields fields(*copy, plan.stay);
        for (copy->First(); !copy->Eof(); copy->Next()) rows.push_back({ReadValues(own, room), fields.Read()});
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
        return;
    }
    copy->Open();
    const std::vector<vrd::data::TField*> own = FieldsOf(*copy);
    nameFields(own);
    vrd::data::TField* key = copy->FindField(plan.key);
    std::vector<Values> old;
    for (copy->First(); !copy->Eof(); copy->Next()) old.push_back(ValuesOf(own));

    // The source held read-locked while its rows are read, so that the
    // selection's cursor does not take the lock and read its pages again
    // for every row.
    std::optional<HeldReadLock> lock(std::in_place, dm_, plan.source);
    dm_.ProcessaSQL(q, plan.select, false);
    if (!q.Active()) {
        lock.reset();
        copy->Close();
        readCopy();
        return;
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
    if (same) {
        vrd::data::TField* room = q.FindField(plan.room);
        const BookingFields fields(q, plan.stay);
        // Just opened, the selection stands on its first row (going there
        // again would walk the table again).
        for (; !q.Eof(); q.Next()) rows.push_back({ReadValues(from, room), fields.Read()});
    }
    q.Close();
    lock.reset();
    bool written = false;
    if (same) {
        try {
            written = WriteDifferences(*copy, own, old, rows, static_cast<size_t>(key->Index()));
        } catch (const std::exception&) {
            // Whatever was written, the refill makes the copy whole.
            if (Editing(*copy)) copy->Cancel();
        }
    }
    if (!written) refill();
}

RoomBoard::RoomBoard(vrd::data::TComponent* owner, TDM& dm, Services& services, HotelModel& model)
    : vrd::data::TComponent(owner), dm_(dm), services_(services), model_(model) {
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

void RoomBoard::CleanUp() {
    vrd::TVRDQuery& q = dm_.Qry2();
    dm_.ProcessaSQL(q,
                    QStringLiteral("Select ENT_CODENTRADA From MEMORY OCUPADO Where ENT_HORASAIDA IS NULL And ENT_CODENTRADA "
                                   "Not In (Select APA_CODENTRADA From APARTAMENTO Where APA_CODENTRADA IS NOT NULL)"),
                    false);
    QStringList orphans;
    if (q.Active())
        for (q.First(); !q.Eof(); q.Next()) orphans << Text(q.Fields(0));
    q.Close();
    for (const QString& code : orphans) model_.ExcluirFechRelacSQL(HotelModel::Cascade::OrphanStay, code);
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
    Refill(kStays, stays, stayFields);
    if (AfterStaysCopied) AfterStaysCopied();
    Refill(kReservations, reservations, reservationFields);

    // Before the board query opens.
    CleanUp();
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
    Compare(resNow, resPrevious_, changes_);
    resPrevious_ = std::move(resNow);
    if (!loaded_) {
        for (const Row& r : boardNow) AddChange(changes_, r.code);
    } else {
        Compare(boardNow, boardPrevious_, changes_);
    }
    const QString selected = mQryTBRecep_->IsEmpty() ? QString() : Text(mQryTBRecep_->FieldByName("APA_CODAPARTAMENTO"));
    boardPrevious_ = boardNow;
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
        const Row* row = FindRow(boardNow, code.toUpper());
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
    {
        const HeldReadLock guestsLock(dm_, "HOSPEDE"), reservationsLock(dm_, "RESERVAS");
        ReadStays(inputs, stays);
        ReadLaterSources(inputs, now);
    }
    const board::Wording w = board::Wording::Of(services_);
    int done = 0;
    size_t next = 0;
    vrd::TVRDTable& m = *mQryTBRecep_;
    // Each room's model row by its upper-cased code, found in one pass (the
    // first in the model's order, as a case-insensitive lookup finds it).
    std::map<QString, vrd::data::TBookmark> modelRows;
    if (!changes_.isEmpty()) {
        vrd::data::TField& codeField = m.FieldByName("APA_CODAPARTAMENTO");
        for (m.First(); !m.Eof(); m.Next()) modelRows.emplace(Text(codeField).toUpper(), m.GetBookmark());
    }
    for (const QString& code : changes_) {
        ++done;
        const Row* row = FindRow(boardNow, code.toUpper());
        const auto place = modelRows.find(code.toUpper());
        const bool found = place != modelRows.end();
        if (found) m.GotoBookmark(place->second);
        if (found && row == nullptr) {
            m.Delete();
        } else if (row != nullptr) {
            board::RoomInputs& in = inputs[next++];
            BoardRow previous;
            if (found) {
                previous = ReadRow();
                m.Edit();
            } else {
                m.Append();
            }
            if (mainWindow_ && window_ != nullptr && !window_->HasPanel(QStringLiteral("Panel") + in.Room.Code))
                window_->ScrollAptsFreeAll();
            WriteRow(board::DecideRoom(in, previous, w));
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
void RoomBoard::ReadStays(std::vector<board::RoomInputs>& rooms, const std::vector<CopyRow>& stays) {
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
    LookUpGuests(names);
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
// keeps no name.
void RoomBoard::LookUpGuests(std::map<QString, std::optional<QString>>& names) {
    if (names.empty()) return;
    auto guests = std::make_unique<vrd::TVRDTable>(nullptr);
    guests->SetSessionName(dm_.IBD().SessionName());
    guests->SetDatabaseName(kDatabaseName);
    guests->SetTableName("HOSPEDE");
    guests->SetIndexFieldNames("HOS_CODHOSPEDE");
    guests->Open();
    vrd::data::TField& name = guests->FieldByName("HOS_HOSPEDE");
    for (auto& [code, guest] : names)
        if (guests->FindKey({vrd::rtl::TVariant::String(ToEngine(code))})) guest = Text(name);
    guests->Close();
}

// The reservations of the rooms to rebuild: the one covering now, the first
// running one by exit date and, where the decision may set that one aside
// (a reservation shown as current, or an occupied room), the room's next
// reservation (entry not before today, active, unused); each with its
// guest's name.
void RoomBoard::ReadLaterSources(std::vector<board::RoomInputs>& rooms, int64_t now) {
    Sources& s = *sources_;
    // The running reservations of each room, and the rooms whose later one
    // may be set aside.
    QStringList standIns;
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
        if (first == nullptr) continue;
        in.FirstLater = *first;
        if (in.Current || in.Room.Situation == QLatin1String(kOcupado)) standIns << in.Room.Code;
    }
    // The stand-ins, of those rooms alone when they are few.
    if (!standIns.isEmpty()) {
        const QDate today = DateOf(DayOf(vrd::rtl::Now()));
        auto read = [&](const QString& room) {
            vrd::TVRDQuery& q = dm_.Qry1();
            std::vector<SqlParam> params{{QStringLiteral("today"), today}};
            if (!room.isEmpty()) params.push_back({QStringLiteral("r"), room});
            dm_.ProcessaSQL(q,
                            QStringLiteral("SELECT * FROM RESERVAS WHERE ") +
                                (room.isEmpty() ? QString() : QStringLiteral("RES_CODAPARTAMENTO = :r And ")) +
                                QStringLiteral("RES_DATAENTRADA >= :today And Ativa = True And Usada = False ORDER BY "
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
            if (!in.FirstLater || !standIns.contains(in.Room.Code)) continue;
            for (const Booking& b : s.others[in.Room.Code])
                if (b.Code != in.FirstLater->Code) {
                    in.OtherLater = b;
                    break;
                }
        }
    }
    // The guests of the reservations the decision reads, looked up by
    // their key (a join with HOSPEDE reads every guest of the file).
    std::map<QString, std::optional<QString>> names;
    for (const board::RoomInputs& in : rooms)
        for (const std::optional<Booking>* b : {&in.Current, &in.FirstLater, &in.OtherLater})
            if (b->has_value()) names.emplace((*b)->GuestCode, std::nullopt);
    LookUpGuests(names);
    for (board::RoomInputs& in : rooms)
        for (std::optional<Booking>* b : {&in.Current, &in.FirstLater, &in.OtherLater})
            if (b->has_value()) (*b)->Guest = names[(*b)->GuestCode].value_or(QString());
}

BoardRow RoomBoard::ReadRow() const {
    vrd::TVRDTable& m = *mQryTBRecep_;
    auto s = [&](const char* n) { return Text(m.FieldByName(n)); };
    auto b = [&](const char* n) { return m.FieldByName(n).AsBoolean(); };
    auto i = [&](const char* n) { return m.FieldByName(n).IsNull() ? 0 : m.FieldByName(n).AsInteger(); };
    BoardRow r;
    r.Apartamento = s("APA_APARTAMENTO");
    r.Categoria = s("CAT_CATEGORIA");
    r.Situacao = s("APA_SITUACAO");
    r.HospedeCaption = s("HospedeCaption");
    r.CodCategoria = s("CAT_CODCATEGORIA");
    r.CodApartamento = s("APA_CODAPARTAMENTO");
    r.Manutencao = i("APA_MANUTENCAO");
    r.CodEntrada = s("APA_CODENTRADA");
    r.CodReserva = s("ENT_CODRESERVA");
    r.ImageDateVisible = b("ImageDateVisible");
    r.ImageTimeVisible = b("ImageTimeVisible");
    r.ImageResVisible = b("ImageResVisible");
    r.ImageBlockVisible = b("ImageBlockVisible");
    r.ImageHospVisible = b("ImageHospVisible");
    r.ImageHospsVisible = b("ImageHospsVisible");
    r.ImageHint = s("ImageHint");
    r.DBCategHint = s("DBCategHint");
    r.HospedeHint = s("HospedeHint");
    r.ImageDateHint = s("ImageDateHint");
    r.ImageTimeHint = s("ImageTimeHint");
    r.ImageBlockHint = s("ImageBlockHint");
    r.ImageHospHint = s("ImageHospHint");
    r.ImageHospsHint = s("ImageHosps.Hint");
    r.ImageResHint = s("ImageResHint");
    r.ImagePicture = i("ImagePicture");
    r.ImageBlockPicture = i("ImageBlockPicture");
    return r;
}

void RoomBoard::WriteRow(const BoardRow& r) {
    vrd::TVRDTable& m = *mQryTBRecep_;
    auto s = [&](const char* n, const QString& v) {
        vrd::data::TField& f = m.FieldByName(n);
        f.SetAsString(ToEngine(v.left(f.Size())));
    };
    auto b = [&](const char* n, bool v) { m.FieldByName(n).SetAsBoolean(v); };
    auto i = [&](const char* n, int v) { m.FieldByName(n).SetAsInteger(v); };
    s("APA_APARTAMENTO", r.Apartamento);
    s("CAT_CATEGORIA", r.Categoria);
    s("APA_SITUACAO", r.Situacao);
    s("HospedeCaption", r.HospedeCaption);
    s("CAT_CODCATEGORIA", r.CodCategoria);
    s("APA_CODAPARTAMENTO", r.CodApartamento);
    i("APA_MANUTENCAO", r.Manutencao);
    s("APA_CODENTRADA", r.CodEntrada);
    s("ENT_CODRESERVA", r.CodReserva);
    b("ImageDateVisible", r.ImageDateVisible);
    b("ImageTimeVisible", r.ImageTimeVisible);
    b("ImageResVisible", r.ImageResVisible);
    b("ImageBlockVisible", r.ImageBlockVisible);
    b("ImageHospVisible", r.ImageHospVisible);
    b("ImageHospsVisible", r.ImageHospsVisible);
    s("ImageHint", r.ImageHint);
    s("DBCategHint", r.DBCategHint);
    s("HospedeHint", r.HospedeHint);
    s("ImageDateHint", r.ImageDateHint);
    s("ImageTimeHint", r.ImageTimeHint);
    s("ImageBlockHint", r.ImageBlockHint);
    s("ImageHospHint", r.ImageHospHint);
    s("ImageHosps.Hint", r.ImageHospsHint);
    s("ImageResHint", r.ImageResHint);
    i("ImagePicture", r.ImagePicture);
    i("ImageBlockPicture", r.ImageBlockPicture);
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
