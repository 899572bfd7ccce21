#pragma once
// Small helpers of the hotel model's rules (not for the screens): field
// values as money, days and times of day, the table's fields made before
// it opens, the state tests, the conflict with another desk's save, and
// the stop at a required field left empty.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>
#include <string>

#include "app/model/charges.h"
#include "app/services/text.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/session/engine_error.h"
#include "platform/data/field.h"

namespace quarvel::model::fields {

using vrd::data::TField;

inline constexpr char kOcupado[] = "OCUPADO";
inline constexpr char kLivre[] = "LIVRE";

inline QString Text(const TField& f) { return FromEngine(f.AsString()); }
inline QDate DateOf(int32_t day) { return QDate(1899, 12, 30).addDays(day); }
inline QDateTime DateTimeOf(double value) {
    QDateTime t(DateOf(DayOf(value)), QTime::fromMSecsSinceStartOfDay(MsOfDay(value) % static_cast<int>(kMsPerDay)));
    t.setTimeSpec(Qt::UTC);
    return t;
}
inline Money GetMoney(const TField& f) { return f.IsNull() ? 0 : MoneyFromFloat(f.AsFloat()); }
inline void SetMoney(TField& f, Money v) {
    if (f.IsNull() || MoneyFromFloat(f.AsFloat()) != v) f.SetAsFloat(MoneyToFloat(v));
}
inline void SetFloat(TField& f, double v) {
    if (f.IsNull() || f.AsFloat() != v) f.SetAsFloat(v);
}
inline void SetInt(TField& f, int32_t v) {
    if (f.IsNull() || f.AsFloat() != v) f.SetAsInteger(v);
}
inline int32_t GetDay(const TField& f) { return f.IsNull() ? 0 : DayOf(f.AsDateTime()); }
inline int32_t GetMs(const TField& f) { return f.IsNull() ? 0 : MsOfDay(f.AsDateTime()); }
inline void SetDay(TField& f, int32_t day) {
    if (f.IsNull() || GetDay(f) != day) f.SetAsDateTime(day);
}
inline void SetMs(TField& f, int32_t ms) {
    if (f.IsNull() || GetMs(f) != ms) f.SetAsDateTime(static_cast<double>(ms) / kMsPerDay);
}
// The table's columns as fields made once, so that handlers and lookups
// can be bound to them before it opens.
inline void MakeFields(vrd::TVRDTable& t) {
    t.InitFieldDefs();
    for (int i = 0; i < t.FieldDefs().Count(); ++i) {
        const auto& def = t.FieldDefs()[i];
        t.AddField(def.Name, def.DataType, def.Size).SetRequired(def.Required);
    }
}
template <typename T>
inline std::optional<T> Opt(const TField& f, T value) {
    return f.IsNull() ? std::nullopt : std::optional<T>(value);
}
inline bool Editing(const vrd::data::TDataSet& ds) {
    return ds.State() == vrd::data::dsEdit || ds.State() == vrd::data::dsInsert;
}
inline bool ContainsNoCase(const std::string& text, const char* part) {
    return QString::fromStdString(text).contains(QLatin1String(part), Qt::CaseInsensitive);
}
// Another desk's save holds what this one writes: a record it changed or
// locked, or a table lock.
inline bool IsConflict(const std::exception& e) {
    if (const auto* engine = dynamic_cast<const vrd::EVRDEngineError*>(&e)) {
        const int32_t code = engine->ErrorCode;
        if (code == -4 || code == -5 || code == -12 || code == -13) return true;
    }
    return ContainsNoCase(e.what(), "lock");
}
inline constexpr int kStageAttempts = 60;
inline constexpr int kStageWaitMs = 20;


// A required field left empty stops a save before anything is written:
// the engine's required-field error (-8) naming that field. except: a
// field the save fills itself (the code).
inline void StopAtEmptyRequired(vrd::data::TDataSet& ds, const char* except) {
    for (int i = 0; i < ds.FieldCount(); ++i) {
        const TField& f = ds.Fields(i);
        if (f.Required() && f.FieldKind() == vrd::data::fkData && f.IsNull() && f.FieldName() != except)
            vrd::RaiseEngineError(-8, "Field '" + f.DisplayName() + "' must have a value");
    }
}

}  // namespace quarvel::model::fields
