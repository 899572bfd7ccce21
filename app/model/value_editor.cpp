/*
 * Ties the editors of item-made totals to their record fields and recomputes those totals from the
 * rows. A fixed table maps each editor name to a kind, context and field; the registry finds the
 * live editor for a kind and context, and Type puts a typed value into its field. CalcEdit runs
 * the sums one after another on shared work queries, writes each total that differs and sets the
 * editor's read-only state from the row count. A counter held during that run makes TypedDirectly
 * answer false, so computed totals are not taken for typed ones.
 */
#include "app/model/value_editor.h"

#include <algorithm>
#include <stdexcept>

#include "app/admin/data_module.h"
#include "app/model/hotel_model.h"
#include "app/model/model_fields.h"
#include "app/model/stay_items.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "platform/data/field.h"

namespace quarvel::model {

using namespace fields;

namespace {
constexpr char kAcreDesc[] = "CalcAcreDesc";
constexpr char kPagPend[] = "CalcPagPend";
constexpr char kPagAdiant[] = "CalcPagAdiant";
}  // namespace

const std::vector<EditorPlace>& EditorPlaces() {
    // Built once and never changed, so the pointers PlaceOf hands out stay valid. A stay and a
    // closing share field names, so a field alone does not identify an editor: the context is
    // needed too.
    static const std::vector<EditorPlace> places = {
        {"EditValor73", kAcreDesc, kContextEntrada, "ENT_DESCACRESCGERAL"},
        {"EditValor34", kAcreDesc, kContextFechamento, "ENT_DESCACRESCGERAL"},
        {"EditValor85", kAcreDesc, kContextReserva, "RES_DESCACRESC"},
        {"EditValor130", kPagPend, kContextEntrada, "ENT_PAGPEND"},
        {"EditValor132", kPagPend, kContextFechamento, "ENT_PAGPEND"},
        {"EditValor128", kPagPend, kContextReserva, "RES_PAGPEND"},
        {"EditValor131", kPagAdiant, kContextEntrada, "ENT_PAGADIANT"},
        {"EditValor133", kPagAdiant, kContextFechamento, "ENT_PAGADIANT"},
        {"EditValor129", kPagAdiant, kContextReserva, "RES_PAGADIANT"},
    };
    return places;
}

const EditorPlace* PlaceOf(const QString& name) {
    for (const EditorPlace& p : EditorPlaces())
        if (name == QLatin1String(p.name)) return &p;
    return nullptr;
}

ValueEditor::ValueEditor(const QString& name) : name_(name), place_(PlaceOf(name)) {
    // Refusing an unknown name here lets Kind, Context and Field use place_ without a null check.
    if (place_ == nullptr) throw std::invalid_argument("no value editor " + name.toStdString());
}

// ---------------------------------------------------------------- the registry

ValueEditors::ValueEditors(HotelModel& model, StayItems& items, TDM& dm) : model_(model), items_(items), dm_(dm) {}

void ValueEditors::Register(ValueEditor& editor) {
    // Replacing in place keeps one entry per name. The registry holds plain pointers it does not
    // own, so an editor must be unregistered before it is destroyed.
    for (ValueEditor*& e : editors_)
        if (e->Name() == editor.Name()) {
            e = &editor;
            return;
        }
    editors_.push_back(&editor);
}

void ValueEditors::Unregister(ValueEditor& editor) {
    // Compares addresses, not names: an editor that was already replaced can go away without
    // removing its successor.
    editors_.erase(std::remove(editors_.begin(), editors_.end(), &editor), editors_.end());
}

ValueEditor* ValueEditors::ByName(const QString& name) const {
    for (ValueEditor* e : editors_)
        if (e->Name() == name) return e;
    return nullptr;
}

ValueEditor* ValueEditors::Find(const QString& kind, const QString& context) const {
    for (ValueEditor* e : editors_)
        if (e->Kind() == kind && e->Context() == context) return e;
    return nullptr;
}

vrd::TVRDTable* ValueEditors::RecordOf(const QString& context) const {
    if (context == QLatin1String(kContextEntrada)) return &model_.TBEntr();
    if (context == QLatin1String(kContextFechamento)) return &model_.TBFechEntr();
    if (context == QLatin1String(kContextReserva)) return &model_.TBRes();
    return nullptr;
}

// For a stay, ENT_PAGPEND leads to CalcPagPend in "entrada"; the answer is true only if that
// editor is registered and not read-only. With no window showing the editor it is false.
bool ValueEditors::TypedDirectly(ChargeVariant variant, const std::string& field) const {
    if (fromRows_ > 0) return false;
    const char* context = variant == ChargeVariant::Stay ? kContextEntrada : variant == ChargeVariant::Closing ? kContextFechamento : kContextReserva;
    for (const EditorPlace& p : EditorPlaces())
        if (field == p.field && QLatin1String(context) == QLatin1String(p.context)) {
            const ValueEditor* e = Find(QString::fromLatin1(p.kind), QString::fromLatin1(context));
            return e != nullptr && !e->ReadOnly();
        }
    return false;
}

bool ValueEditors::Type(ValueEditor& editor, Money value) {
    if (editor.ReadOnly()) return false;
    vrd::TVRDTable* t = RecordOf(editor.Context());
    if (t == nullptr || !t->Active() || (t->IsEmpty() && t->State() != vrd::data::dsInsert)) return false;
    TField& f = t->FieldByName(editor.Field());
    // An equal value counts as taken without putting the record into edit, so leaving an untouched
    // editor does not modify it. A null field is not equal to 0, so a typed 0 is written over it.
    if (!f.IsNull() && GetMoney(f) == value) return true;
    if (t->State() == vrd::data::dsBrowse) t->Edit();
    f.SetAsFloat(MoneyToFloat(value));
    return true;
}

// ---------------------------------------------------------------- read-only state

void ValueEditors::EditValorFontColor(ValueEditor& editor) {
    editor.SetColour(editor.ReadOnly() ? EditorColour::InactiveCaption : EditorColour::WindowText);
}

void ValueEditors::CalcEditMod(const QString& kind, const QString& context) {
    // Reads the counts of the queries as they stand, so it must run before the next sum reuses
    // Qry1. One addition and one discount make 2 rows and lock the net total; a single addition
    // leaves it open to typing.
    int rows = StayItems::CountOf(dm_.Qry1());
    if (kind == QLatin1String(kAcreDesc)) rows += StayItems::CountOf(dm_.Qry2());
    ValueEditor* editor = Find(kind, context);
    if (editor == nullptr) return;
    editor->SetReadOnly(rows > 1);
    EditValorFontColor(*editor);
}

// ---------------------------------------------------------------- CalcEdit

void ValueEditors::CalcEdit() {
    const QString context = items_.ContextoEdicao();
    vrd::TVRDTable* t = RecordOf(context);
    if (t == nullptr || !t->Active() || t->IsEmpty()) return;
    const bool reservation = context == QLatin1String(kContextReserva);
    if (Text(t->FieldByName(reservation ? "RES_CODRESERVA" : "ENT_CODENTRADA")).isEmpty()) return;
    // Lives until the function returns, by any path or exception, and so covers the balancing at
    // the end as well.
    const FromRows fromRows(*this);
    // Each total written only when it differs, the record into edit first.
    auto write = [&](const char* field, Money value) {
        TField& f = t->FieldByName(field);
        if (!f.IsNull() && GetMoney(f) == value) return;
        if (t->State() == vrd::data::dsBrowse) t->Edit();
        f.SetAsFloat(MoneyToFloat(value));
    };
    // The field that holds this kind of total in the current context, looked up in the editor
    // table.
    auto field = [&](const char* kind) {
        for (const EditorPlace& p : EditorPlaces())
            if (QLatin1String(kind) == QLatin1String(p.kind) && context == QLatin1String(p.context)) return p.field;
        return "";
    };
    // A sum that did not run leaves its total as it is.
    auto take = [&](const char* target, vrd::TVRDQuery& q, const char* column) {
        if (const std::optional<Money> sum = StayItems::SumOf(q, column)) write(target, *sum);
    };

    if (!reservation) {
        // Only stays and closings have consumption and call totals. Each sum is taken straight
        // after its query has run, because Qry1 serves again for the item sums below.
        model_.CalcBar();
        take("ENT_TOTALBAR", dm_.Qry0(), "TotalBar");
        dm_.Qry0().Close();
        model_.CalcLig();
        take("ENT_TOTALLIGACAO", dm_.Qry1(), "TotalTelefone");
    }

    items_.CalcAcreDesc();
    {
        // Both sums must have run: additions of 50 and discounts of 20 write 30, while one missing
        // sum leaves the net total alone instead of writing half of it.
        const std::optional<Money> additions = StayItems::SumOf(dm_.Qry1(), "TotalAcre");
        const std::optional<Money> discounts = StayItems::SumOf(dm_.Qry2(), "TotalDesc");
        if (additions && discounts) write(field(kAcreDesc), *additions - *discounts);
    }
    CalcEditMod(QString::fromLatin1(kAcreDesc), context);

    items_.CalcPagPend();
    take(field(kPagPend), dm_.Qry1(), "TotalPagPend");
    CalcEditMod(QString::fromLatin1(kPagPend), context);

    items_.CalcPagAdiant();
    take(field(kPagAdiant), dm_.Qry1(), "TotalPagAdiant");
    CalcEditMod(QString::fromLatin1(kPagAdiant), context);
    // Closed only now, since the last CalcEditMod still counts the rows of Qry1.
    dm_.Qry1().Close();
    dm_.Qry2().Close();
    if (reservation) return;

    // The amount due and the amount paid agree with the total.
    auto money = [&](const char* name) { return GetMoney(t->FieldByName(name)); };
    const char* total = "ENT_TOTALGERAL";
    const char* due = "ENT_PENDENCIAS";
    const char* paid = "ENT_TOTALPAGO";
    // The amount paid is trusted first: with a total of 100, 30 paid and 50 due, the amount due
    // becomes 70. Each check reads the fields afresh and so sees what the writes before it did,
    // including the item totals above.
    if (money(due) != money(total) - money(paid)) write(due, money(total) - money(paid));
    if (money(paid) != money(total) - money(due)) write(paid, money(total) - money(due));
    if (money(due) == 0 && money(total) != money(paid)) write(paid, money(total));
    if (money(paid) == 0 && money(total) != money(due)) write(due, money(total));
}

}  // namespace quarvel::model
