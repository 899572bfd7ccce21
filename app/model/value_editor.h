#pragma once
// The value editors of the totals that are made of item rows, as the hotel
// model sees them. Each is known by its name, its kind ("CalcAcreDesc" net
// additions/discounts, "CalcPagPend" pending payments, "CalcPagAdiant"
// advances) and its context ("entrada" a stay, "fechamento" a closing,
// "reserva" a reservation), and bound to one field of that record:
//
//   kind            entrada              fechamento           reserva
//   CalcAcreDesc    EditValor73          EditValor34          EditValor85
//                   ENT_DESCACRESCGERAL  ENT_DESCACRESCGERAL  RES_DESCACRESC
//   CalcPagPend     EditValor130         EditValor132         EditValor128
//                   ENT_PAGPEND          ENT_PAGPEND          RES_PAGPEND
//   CalcPagAdiant   EditValor131         EditValor133         EditValor129
//                   ENT_PAGADIANT        ENT_PAGADIANT        RES_PAGADIANT
//
// The windows register theirs (app/model/ui/calc_edit.h; the scenario
// runner registers plain ones). A total made of at most one row may be
// typed: the charge calculation then writes the typed value into that row
// (HotelModel::DirectEntry). A total of more rows is read-only, shown in a
// muted colour, and changes only through its rows.
//
// CalcEdit, run before a record dialog opens on a record that has a code:
// the consumption and calls totals of a stay or closing from their lines,
// then the net, pending and advances totals from the items, each written
// only when it differs (the record put into edit when browsing), the
// editors' read-only state from the row counts, and, for a stay or a
// closing, the amount due and the amount paid balanced against the total.
// A total written from its rows never goes back into them: the direct
// entry waits while one is written, whatever an editor's state was.

#include <QString>
#include <string>
#include <vector>

#include "app/model/charges.h"

namespace vrd {
class TVRDTable;
}

namespace quarvel {

class TDM;

namespace model {

class HotelModel;
class StayItems;

// The words of the record the dialogs edit (ContextoEdicao).
inline constexpr char kContextEntrada[] = "entrada";
inline constexpr char kContextFechamento[] = "fechamento";
inline constexpr char kContextReserva[] = "reserva";

// The font colour of an editor: the window text, or the muted colour of an
// inactive window caption while it is read-only.
enum class EditorColour { WindowText, InactiveCaption };

struct EditorPlace {
    const char* name;
    const char* kind;
    const char* context;
    const char* field;
};
// The nine editors of the table above.
const std::vector<EditorPlace>& EditorPlaces();
// The place of an editor's name (null for another name).
const EditorPlace* PlaceOf(const QString& name);

class ValueEditor {
public:
    // name: one of EditorPlaces (std::invalid_argument otherwise).
    explicit ValueEditor(const QString& name);
    virtual ~ValueEditor() = default;
    ValueEditor(const ValueEditor&) = delete;
    ValueEditor& operator=(const ValueEditor&) = delete;

    const QString& Name() const { return name_; }
    QString Kind() const { return QString::fromLatin1(place_->kind); }
    QString Context() const { return QString::fromLatin1(place_->context); }
    const char* Field() const { return place_->field; }

    bool ReadOnly() const { return readOnly_; }
    EditorColour Colour() const { return colour_; }
    // The windows show the change.
    virtual void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    virtual void SetColour(EditorColour colour) { colour_ = colour; }

private:
    QString name_;
    const EditorPlace* place_;
    bool readOnly_ = false;
    EditorColour colour_ = EditorColour::WindowText;
};

class ValueEditors {
public:
    ValueEditors(HotelModel& model, StayItems& items, TDM& dm);

    // One editor per name: a new one of a name replaces the one before.
    void Register(ValueEditor& editor);
    // Forgets the editor (when it is the one registered under its name).
    void Unregister(ValueEditor& editor);
    ValueEditor* ByName(const QString& name) const;
    ValueEditor* Find(const QString& kind, const QString& context) const;

    // Whether a change of the field of the variant's record was typed into
    // an editable editor and goes to its row.
    bool TypedDirectly(ChargeVariant variant, const std::string& field) const;
    // A value typed into the editor: its field takes it (the record into
    // edit when browsing). False, and nothing changed, while the editor is
    // read-only or its record is closed or empty.
    bool Type(ValueEditor& editor, Money value);
    // The record dataset of a context (null for another word).
    vrd::TVRDTable* RecordOf(const QString& context) const;

    // The editor of kind and context becomes read-only when the sums just
    // run (Registros of Qry1, plus those of Qry2 for "CalcAcreDesc") count
    // more than one row, and its colour follows.
    void CalcEditMod(const QString& kind, const QString& context);
    static void EditValorFontColor(ValueEditor& editor);
    // The totals of the record named by the context (ContextoEdicao);
    // nothing for a record without a code.
    void CalcEdit();

    // While one lives, totals are written from their rows: no direct entry.
    class FromRows {
    public:
        explicit FromRows(ValueEditors& editors) : editors_(editors) { ++editors_.fromRows_; }
        ~FromRows() { --editors_.fromRows_; }
        FromRows(const FromRows&) = delete;
        FromRows& operator=(const FromRows&) = delete;

    private:
        ValueEditors& editors_;
    };

private:
    HotelModel& model_;
    StayItems& items_;
    TDM& dm_;
    std::vector<ValueEditor*> editors_;
    int fromRows_ = 0;
};

}  // namespace model
}  // namespace quarvel
