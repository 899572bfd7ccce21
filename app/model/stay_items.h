#pragma once
// The money items of a stay, closing or reservation: additions and
// discounts (TBAcreDesc on ACREDESC, TIPO True an addition) and payments
// (TBPagPend on PAGPEND: PAGO False a pending amount the guest still owes,
// True an advance already paid), the three record fields summed from them,
// and the bill queries of a stay's items.
//
// An item belongs to the record the dialogs edit (ContextoEdicao):
// "fechamento" the closing's CODENTRADA, "entrada" the stay's, "reserva"
// the reservation's CODRESERVA; a record being inserted names its items by
// its draft key (hotel_model.h). One list shows pending payments and
// advances, switched by the filter of TBPagPend: a filter holding
// "PAGO = True" (any case) shows advances.
//
// Saving an item: a value not above 0 is cleared and the save stops at the
// required field before anything else is said or written; an advance
// asks for its payment form on save and is abandoned silently without
// one; a paid item saved in the pending list (or the reverse) is told,
// once it is saved, that it moved to the other list. Each save and delete
// ends with RedeGravaDados and writes its audit line (the whole sentence
// translated as one phrase; a delete's line once the delete holds).
//
// The sums (CalcAcreDesc, CalcPagPend, CalcPagAdiant) leave their totals
// and row counts ("Registros") in the data module's Qry1 (and Qry2, the
// discounts); the Process actions write them into the record's field and
// set its editor's read-only state (value_editor.h). The pending and
// advances ones switch TBPagPend's filter to their kind and clear it
// after; an open item list that its filter leaves empty gives 0.
//
// Values never go into SQL text: they are bound parameters.

#include <QString>
#include <optional>

#include "app/model/charges.h"
#include "app/services/text.h"

namespace vrd {
class TVRDTable;
class TVRDQuery;
namespace data {
class TDataSet;
class TDataSource;
}  // namespace data
}  // namespace vrd

namespace quarvel {

class Services;
class TDM;

namespace model {

class HotelModel;

class StayItems {
public:
    StayItems(HotelModel& model, TDM& dm, Services& services);

    vrd::TVRDTable& TBAcreDesc() { return *tbAcreDesc_; }
    vrd::TVRDTable& TBPagPend() { return *tbPagPend_; }
    vrd::data::TDataSource& DsTBPagPend() { return *dsTBPagPend_; }
    // The bill queries of the active stay (NotAcreDescSQL, ...).
    vrd::TVRDQuery& QryAcreDesc() { return *qryAcreDesc_; }
    vrd::TVRDQuery& QryPagPend() { return *qryPagPend_; }
    vrd::TVRDQuery& QryPagAdiant() { return *qryPagAdiant_; }

    // "fechamento", "entrada" or "reserva" from the open datasets; kept as
    // it was when they tell none.
    QString ContextoEdicao();
    // The key the items of the context's record carry: its code, its draft
    // key while it is inserted, else empty.
    QString RecordKey(const QString& context) const;
    // The stay of the bill queries: the closed-stays list's current row
    // while it is open, else the board's selected room's stay.
    QString ActiveStayCode() const;

    // The payment-form picker: the advance takes the form chosen, or none.
    void SelFPagtoPagPend();

    // ---- sums (into Qry1, and Qry2 for the discounts)
    void CalcAcreDesc();
    void CalcPagPend();
    void CalcPagAdiant();
    // ---- the record's field from the sums
    void CalcAcreDescProcess();
    void CalcPagPendProcess();
    void CalcPagAdiantProcess();

    // ---- bill queries
    void NotAcreDescSQL();
    void NotPagPendSQL();
    void NotPagAdiantSQL();

    // The sum a sum left in a work query (0 for no rows; none when the
    // query holds no such sum) and its row count (0 when none).
    static std::optional<Money> SumOf(vrd::TVRDQuery& q, const char* column);
    static int CountOf(vrd::TVRDQuery& q);

private:
    void BindAcreDesc();
    void BindPagPend();
    void BindBillQueries();
    QString Tr(Phrase p) const;
    void Info(const QString& text);
    // Whether the filter of TBPagPend shows advances.
    bool ShowsAdvances() const;
    // The item's link from the context.
    void SetLink(vrd::data::TDataSet& item);
    QString AuditLine(vrd::data::TDataSet& item, bool deleted);
    void AfterItemPost(vrd::data::TDataSet& item);
    // Runs the bill query with the active stay, its display fields made
    // again for the columns it returns.
    void OpenBillQuery(vrd::TVRDQuery& q, const QString& sql);
    // Sums one kind of payment (advances: PAGO True).
    void CalcPayments(bool advances);
    // Writes a sum into the record's field, the item list empty or not.
    void ProcessPayments(bool advances);

    HotelModel& model_;
    TDM& dm_;
    Services& services_;
    vrd::TVRDTable* tbAcreDesc_ = nullptr;
    vrd::TVRDTable* tbPagPend_ = nullptr;
    vrd::data::TDataSource* dsTBAcreDesc_ = nullptr;
    vrd::data::TDataSource* dsTBPagPend_ = nullptr;
    vrd::TVRDQuery* qryAcreDesc_ = nullptr;
    vrd::TVRDQuery* qryPagPend_ = nullptr;
    vrd::TVRDQuery* qryPagAdiant_ = nullptr;
    QString contexto_;
    // The delete's audit line, written once the delete holds.
    QString pendingLine_;
    // The list a saved payment moved to, told after its save.
    QString movedNotice_;
};

}  // namespace model
}  // namespace quarvel
