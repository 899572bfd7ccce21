#pragma once
// The lines a stay collects: phone calls (TBLig on LIGACAO, minutes times
// the value per minute) and consumption lines (TBBar on BAR, quantity times
// unit price, each with its automatic stock exit), the change of a line
// from the stock side (OperBar), and the bill queries of one stay.
//
// The stay of a new line: the closing's when only TBFechEntr is open, the
// open stay's when only TBEntr is, else the stay of the room selected on
// the board (APA_CODENTRADA of the current row of MQryTBRecep).
//
// Control numbers: a line without one takes the greatest of its table plus
// one while this desk holds the table's write lock, from before the read
// until the commit, so that no other desk reads the same greatest number
// meanwhile (a consumption line's stock exit is found by its control
// number, and BAR's key would not refuse a twin).
//
// A consumption line and its stock exit are one transaction: the lock,
// the control number, the exit made, changed or removed (OperEstoq, only
// while the stock dataset is closed: the stock screen moves the stock
// itself), then the line's row; the commit (RedeGravaDados) and the audit
// line follow in AfterPost. A failure rolls everything back and the line
// stays in edit with what was typed; a conflict with another desk's save
// stages again after a short wait. A line saved inside another operation's
// transaction (the stock side's) joins it and leaves the commit to it.
//
// OperBar (the stock side, while TBBar is closed): the line of the current
// stock movement takes the change the stock side noted in the model's
// QtdAnterior, or is deleted; the stay is re-totalled and closed without
// posting, so the stored ENT_TOTALBAR follows at the stay's next charge
// calculation.
//
// Values never go into SQL text: they are bound parameters.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/model/charges.h"
#include "app/services/text.h"

namespace vrd {
class TVRDTable;
class TVRDQuery;
namespace data {
class TDataSet;
class TDataSource;
class TField;
}  // namespace data
}  // namespace vrd

namespace quarvel {

class Services;
class TDM;

namespace model {

class HotelModel;

// ---- the line rules as plain functions
// Minutes are accepted when they round (halves to even) to 1 or more.
bool MinutesAccepted(double minutes);
// A value per minute is accepted above 0.
inline bool RateAccepted(double perMinute) { return perMinute > 0; }
// Minutes times the value per minute, or quantity times unit price, to
// whole cents (halves away from zero).
Money LineTotal(double count, double price);
// The quantity saved: one that rounds (halves to even) below 1 is 1.
double SavedQuantity(double quantity);
// A unit price that rounds (halves to even) below 1, that is 0.50 or
// less, is replaced by the product's sale price.
bool TakesProductPrice(double unitPrice);

class CallsConsumption {
public:
    CallsConsumption(HotelModel& model, TDM& dm, Services& services);
    ~CallsConsumption();
    CallsConsumption(const CallsConsumption&) = delete;
    CallsConsumption& operator=(const CallsConsumption&) = delete;

    vrd::TVRDTable& TBLig() { return *tbLig_; }
    vrd::TVRDTable& TBBar() { return *tbBar_; }
    vrd::data::TDataSource& DsTBLig() { return *dsTBLig_; }
    vrd::data::TDataSource& DsTBBar() { return *dsTBBar_; }
    // The bill queries of the active stay.
    vrd::TVRDQuery& QryLig() { return *qryLig_; }
    vrd::TVRDQuery& QryBar() { return *qryBar_; }
    vrd::TVRDQuery& QryNotCobr() { return *qryNotCobr_; }
    // The current stays of occupied rooms (SelApartOcupSQL sets its text).
    vrd::TVRDQuery& QryEntr() { return *qryEntr_; }

    // The stay a new line belongs to (see the head of this file).
    QString LineStay() const;

    // ---- actions
    // The product picker; a choice goes into BAR_CODPRODUTO, none cancels
    // the line's edit.
    void SelProdEntrExecute();
    // The model's CodProdAnterior takes the active stay: the closed-stays
    // list's current stay while it is open, else the board row's.
    void SelCodActiveTableExecute();
    // The active stay's calls, consumption lines (with their products) and
    // the stay with its guest and room (advances shown negative); the
    // company row read again for the report's header.
    void NotLigSQLExecute();
    void NotBarSQLExecute();
    void NotCobrSQLExecute();
    // QryEntr closed, its text the current stays of occupied rooms (the
    // caller appends its conditions and opens it).
    void SelApartOcupSQLExecute();

    // The change of a line from the stock side (bound to the stock rules).
    void OperBar(bool del);

    // The waits for a table's write lock.
    int LockTries = 6000;
    int LockDelayMs = 15;

private:
    void BindCalls();
    void BindConsumption();
    void MakeQueries();
    QString Tr(Phrase p) const;
    void Info(const QString& text);

    // Calls.
    void TBLigLIG_MINFALADOChange();
    void DsTBLigUpdateData();
    void TBLigBeforePost();
    void TBLigAfterPost();

    // Consumption lines.
    void TBBarBAR_CODPRODUTOChange();
    void TBBarCalcFields();
    void DsTBBarUpdateData();
    void TBBarBeforeEdit();
    void TBBarBeforePost();
    void TBBarAfterPost();
    struct ProductRow {
        double price = 0, stock = 0;
    };
    std::optional<ProductRow> ReadProduct(const QString& code);
    void TakeStay(vrd::data::TDataSet& ds, const char* field);

    // One save of a line: the table's write lock (when a control number is
    // given), the transaction, the stage; a conflict rolls back, lets the
    // lock go and stages again after a short wait.
    void Save(vrd::data::TDataSet& ds, const char* controlField, const char* table, const std::function<void()>& stage);
    void SaveFailed(vrd::data::TDataSet& ds, const char* controlField);
    void Finish();
    bool LockFor(const char* table);
    void Unlock();
    void ReadActive(vrd::TVRDQuery& query, const QString& sql);

    HotelModel& model_;
    TDM& dm_;
    Services& services_;
    vrd::TVRDTable* tbLig_ = nullptr;
    vrd::TVRDTable* tbBar_ = nullptr;
    vrd::data::TDataSource* dsTBLig_ = nullptr;
    vrd::data::TDataSource* dsTBBar_ = nullptr;
    vrd::TVRDQuery* qryLig_ = nullptr;
    vrd::TVRDQuery* qryBar_ = nullptr;
    vrd::TVRDQuery* qryNotCobr_ = nullptr;
    vrd::TVRDQuery* qryEntr_ = nullptr;
    vrd::TVRDQuery* work_ = nullptr;
    // The table whose write lock this desk holds (null: none).
    std::unique_ptr<vrd::TVRDTable> locked_;

    // The save under way: it opened the transaction it commits, and gave
    // the control number.
    bool ownTransaction_ = false;
    bool controlGiven_ = false;
    // The product of the line whose edit began (the stock exit it had).
    QString productBefore_;
    enum class LineMode { None, Insert, Edit };
    LineMode lineMode_ = LineMode::None;
};

}  // namespace model
}  // namespace quarvel
