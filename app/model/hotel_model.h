#pragma once
// The hotel model of one desk: the datasets of stays, closings,
// reservations, rate packages, companions, rooms, guests and payment forms
// over the data module's database, and the rules bound to their events.
// Every handler is a thin binding over the plain functions of charges.h.
//
// Charges: a change of a price-relevant field runs the record's
// calculation once (defaults, package, every output); the handler assigns
// only the fields whose value differs, in the calculation's order. A field
// change made meanwhile runs no second calculation inside the first; the
// run is repeated afterwards until nothing changes, so a run right after a
// run assigns nothing.
//
// The package a record is priced from is its own (ENT_CODPACOTE or
// RES_CODPACOTE among the packages of its room's category); only a record
// without one, or with one of another category, takes the current row of
// TBPacotes, and a reservation or closing then takes that package's code.
//
// Saving a stay is one transaction: after the checks (OnUpdateData of
// DsTBEntr) the post opens it, claims the room (an update that takes effect
// only while the room is free or already this stay's), moves the items
// written under the stay's draft key to its code, marks its reservation
// used, frees its former room, writes the row and commits with
// RedeGravaDados. A failure rolls everything back and the record stays in
// insert or edit with what was typed; a room another desk took meanwhile
// gives the occupied message. A new code another desk took between Maximo
// and the write is replaced by the next, at most three times; a typed code
// is never replaced.
//
// Draft key: while a stay is being inserted, "~" and five random
// characters stand where its items (companions, additions and discounts,
// payments) name the stay; a cancel unlinks them and deletes what then
// belongs to nothing, and the start of a desk alone on the database
// deletes rows a stopped desk left under a draft key.
//
// Values never go into SQL text: they are bound parameters.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QVariant>
#include <memory>

#include "app/model/charges.h"
#include "app/services/text.h"
#include "platform/data/component.h"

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

class CodeTables;
class Stock;
class Registers;
class CallsConsumption;
class StayItems;
class ValueEditors;

// Where audit lines go: the user access of the desk.
class AuditLog {
public:
    virtual ~AuditLog() = default;
    // A user is logged in: lines are written only then.
    virtual bool LoggedIn() const = 0;
    virtual QString UserName() const = 0;
    virtual QString UserLogin() const = 0;
    virtual void AddLogEntry(const QString& text, int level) = 0;
};

// The pickers of a stay's or reservation's room, guest, package and
// payment form, of a room's category, of a charge's payer (a guest, from
// the record browser), of a charge's billing account, of a tax situation,
// a client and a supplier: the code chosen (the account's key), or nothing.
// Their windows come with the screens.
enum class PickKind {
    Room, Guest, Package, PaymentForm, Category, PayerGuest, BillingAccount, TaxSituation, Client, Supplier, Product
};
using Picker = std::function<std::optional<QString>(PickKind kind)>;

class RoomBoard;

class HotelModel : public vrd::data::TComponent {
public:
    // Needs the data module's database open.
    HotelModel(TDM& dm, Services& services);
    ~HotelModel() override;

    TDM& DM() { return dm_; }
    void SetAudit(AuditLog* audit) { audit_ = audit; }
    // A user is logged in; the user part of an audit line (" pelo usuário: "
    // name " nome: " login), its fixed words translated or, for the lines
    // kept in Portuguese, not; a line written at once (level 1).
    bool LoggedIn() const { return audit_ != nullptr && audit_->LoggedIn(); }
    QString UserPart(bool translated) const;
    void AddAuditLine(const QString& line);

    // The code tables (registers.h); products, stock, costing, sub-records
    // and price lists (stock.h).
    CodeTables& Codes() { return *codes_; }
    Stock& Products() { return *stock_; }
    // Calls and consumption lines, and the bill queries (calls_consumption.h).
    CallsConsumption& Lines() { return *lines_; }
    // The quantity of a consumption line or stock movement noted when its
    // edit began (a decimal; 0 when no change is pending).
    double QtdAnterior = 0;
    Picker Pick;
    // Additions, discounts, pending payments and advances (stay_items.h);
    // the value editors of their totals (value_editor.h), which tell
    // whether a total typed goes to its row.
    StayItems& Items() { return *items_; }
    ValueEditors& Editors() { return *editors_; }

    vrd::TVRDTable& TBEntr() { return *tbEntr_; }
    vrd::TVRDTable& TBFechEntr() { return *tbFechEntr_; }
    vrd::TVRDTable& TBRes() { return *tbRes_; }
    vrd::TVRDTable& TBPacotes() { return *tbPacotes_; }
    vrd::TVRDTable& TBAcomps() { return *tbAcomps_; }
    vrd::TVRDTable& TBApart() { return *tbApart_; }
    vrd::TVRDTable& TBHosp() { return *tbHosp_; }
    vrd::TVRDTable& TBFPagto() { return *tbFPagto_; }
    vrd::TVRDQuery& QryApart() { return *qryApart_; }
    // The closed stays, by guest name and code.
    vrd::TVRDQuery& QryTBFechEntr() { return *qryTBFechEntr_; }
    // The guest card: one closed stay, or every stay of the guest.
    vrd::TVRDQuery& QryHosp() { return *qryHosp_; }
    vrd::data::TDataSource& DsTBEntr() { return *dsTBEntr_; }
    vrd::data::TDataSource& DsTbRes() { return *dsTbRes_; }
    // Guests and clients, rooms and categories, company and configuration,
    // charges and billing accounts (registers.h).
    Registers& Regs() { return *registers_; }

    // Whether the main window is the active form (an action started from
    // the reception board, whose current row then names the room, the stay
    // and the reservation); the context's hook, no until the board exists.
    std::function<bool()> MainFormActive;
    // Called before every statement of an operation (tests make one fail).
    std::function<void(const QString& sql)> BeforeStatement;

    // ---- actions
    // Restricts TBPacotes to the packages of the room's category; an
    // unchanged filter keeps the current package.
    void FiltrarPacote(const QString& room);
    // "fechamento", "entrada" or "reserva" from the open datasets, else
    // current as it was.
    QString ContextoEdicao(const QString& current) const;
    // The stay's defaults (EntrProcessaDados).
    void EntrProcessaDados();
    // The reservation of the board's current room that covers now, left in
    // the data module's Qry1 (none when it holds no row).
    void ApartReservSQL();
    void SelApartEntr();
    void SelHospEntr();
    void SelPacoteEntr();
    void SelFPagtoEntr();
    // Sums of consumption and calls of the record being edited.
    void CalcBar();
    void CalcLig();
    void CalcBarProcess();
    void CalcLigProcess();
    // The closings report's totals between two dates, then SelTotFormPagto.
    void TotLigSQL(double first, double last, int option);
    void TotBarSQL(double first, double last, int option);
    // Opens TextoSQL into Qry1 with the amount-due condition of the option.
    void SelTotFormPagto(int option);
    // The condition SelTotFormPagto appends (nothing for other options).
    static std::optional<QString> AmountDueCondition(int option);
    QString TextoSQL;
    // The category of the room the package picker was opened from.
    QString CodProdAnterior;

    // The direct entry of a total typed into its value editor.
    void DirectEntry(ChargeVariant variant, const std::string& field, Money value);

    // The draft key of the stay being inserted ("" when none).
    const QString& DraftKey() const { return draftKey_; }
    // The draft key of the reservation being inserted ("" when none).
    const QString& ResDraftKey() const { return resDraftKey_; }

    // ---- reservations
    // The reservation's defaults, then its price (ResProcessaDados runs as
    // the first step of every reservation calculation).
    void ResProcessaDados();
    void SelApartRes();
    void SelHospRes();
    void SelPacoteRes();
    void SelFPagtoRes();

    // ---- check-out
    // TBFechEntr opened when closed, the closed stays read again and
    // positioned on TBFechEntr's stay.
    void SelEntrFech();
    // Frees the room (the board's when the main window is active, else
    // TBEntr's); a failure is raised to the caller.
    void LibApart();
    // Gives the reservation back (not used); a failure is raised.
    void LibRes();
    // Deletes the stay (the board's or TBEntr's) with all that hangs on it.
    void CancelEntr();
    // Opens QryHosp: the closed stay of the list while it is open, else
    // every stay of TBHosp's guest, newest first.
    void FichHospSQL();

    // ---- cascades
    // The groups of records a cascade removes, one per kind of caller.
    enum class Cascade {
        Stay,             // a stay, open or closed (cancel)
        OrphanStay,       // an open stay no room names (the board's clean-up): kept
                          // when, at the delete, it is closed or a room names it
        ClosedStay,       // a closed stay (the closings list)
        GuestStays,       // the closed stays and reservations of a guest
        RoomStays,        // the closed stays and reservations of a room
        CategoryRooms,    // the rooms and rate packages of a category
        ProductConsumption,  // the consumption lines of a product
        ProductStock,        // the stock entries of a product
        ProductMoves,        // the stock movements of a product
    };
    // One transaction: everything goes, or (on a failure, which reaches
    // the failure sink) nothing. False when it failed.
    bool ExcluirFechRelacSQL(Cascade what, const QString& key);
    // The cascade's statements inside an operation's open transaction; its
    // audit lines wait for Committed.
    void StageCascade(Cascade what, const QString& key);

    // ---- one operation, one transaction (for the model's parts)
    // A change in one transaction: opened when none is, a conflict with
    // another desk's save rolled back and staged again after a short wait
    // (inside a transaction already open: rolled back and raised).
    void Staged(const std::function<void()>& stage);
    // Audit lines of the operation under way, written after its commit.
    void AuditLater(const QString& text);
    // The operation's commit (RedeGravaDados), then its audit lines.
    void Committed();
    // The operation failed: rolled back, its audit lines dropped.
    void Abandon();

    // The room-board model (room_board.h).
    RoomBoard& Board() { return *board_; }

    // ---- period record (MDateTime)
    vrd::TVRDTable& MDateTime() { return *mDateTime_; }
    vrd::data::TDataSource& DSMDateTime() { return *dsMDateTime_; }
    // Opens the record at the default period (now to the same minute
    // tomorrow), in edit; CloseMDateTime ends it.
    void OpenMDateTime();
    void CloseMDateTime();
    // Writes the record: false when the end was before the start (the end
    // then shows the start and nothing was written).
    bool PostMDateTime();
    // At start, while no desk is present on the database (the start's
    // clean-up left no presence row): deletes the rows a stopped desk left
    // under a draft key.
    void RemoveDraftRowsWhenAlone();

    // The charge handlers (bound to the trigger fields).
    void TBEntrENT_TOTALGERALChange(vrd::data::TField* field);
    void TBResRES_TOTALGERALChange(vrd::data::TField* field);
    void TBFechEntrENT_TOTALGERALChange(vrd::data::TField* field);
    // A typed amount due.
    void PendenciasChange(ChargeVariant variant);

private:
    friend class Registers;
    friend class Billing;
    friend class Stock;
    friend class CallsConsumption;
    friend class StayItems;
    struct Prefix;
    vrd::TVRDTable* MakeTable(const char* name, const char* table);
    void BindStay();
    void BindPackages();
    void BindCompanions();
    void Recalculate(ChargeVariant variant, vrd::data::TField* field);
    bool RunCharges(ChargeVariant variant);
    std::optional<RatePackage> PackageFor(ChargeVariant variant);
    vrd::TVRDTable& TableOf(ChargeVariant variant);

    // Stay events.
    void TBEntrNewRecord();
    void DsTBEntrUpdateData();
    void TBEntrBeforePost();
    void TBEntrAfterPost();
    void TBEntrBeforeCancel();
    void TBResAfterCancel();
    void Stage();
    void StageStay(const QString& code);
    void Rollback();
    void ShowOccupied(const QString& stayCode);
    void PickInto(PickKind kind, vrd::TVRDTable& table, const char* field);
    QString NewDraftKey();
    QString MomentText(int64_t ms) const;
    void AddLookups(vrd::TVRDTable& t, const char* prefix, bool room);

    // Reservation events.
    void BindReservations();
    void TBResNewRecord();
    void DsTbResUpdateData();
    // The conflict messages of the reservation being edited (none when it
    // is not checked: dates or links missing, inactive, used, or its end
    // not after its start).
    bool ReservationIsChecked();
    std::vector<QString> ReservationConflicts();
    void TBResBeforePost();
    void TBResAfterPost();
    void TBResBeforeCancel();
    void StageReservation();

    // Check-out and cascades.
    void BindClosings();
    void TBEntrBeforeDelete();
    void TBResBeforeDelete();
    void TBFechEntrBeforePost();
    // condition: more of the WHERE of the stays read and deleted.
    void CascadeStay(const QString& column, const QString& key, bool openStays, const QString& condition = {});
    QString ActionRoom() const;
    QString ActionStay() const;
    QString ActionReservation() const;
    void AuditLaterRaw(const QString& text);
    void FlushAudit();

    // Period record.
    void BindPeriod();
    vrd::TVRDTable* EditedStay() const;

    // Packages and companions.
    void PackagePriceChange(int group, int which);
    void TBPacotesBeforeDelete();

    void Audit(const QString& text);
    void Info(const QString& text);
    QString Tr(Phrase phrase) const;
    void Exec(const QString& sql, const std::vector<std::pair<QString, QVariant>>& params);

    TDM& dm_;
    Services& services_;
    AuditLog* audit_ = nullptr;
    vrd::TVRDTable* tbEntr_ = nullptr;
    vrd::TVRDTable* tbFechEntr_ = nullptr;
    vrd::TVRDTable* tbRes_ = nullptr;
    vrd::TVRDTable* tbPacotes_ = nullptr;
    vrd::TVRDTable* tbAcomps_ = nullptr;
    vrd::TVRDTable* tbApart_ = nullptr;
    vrd::TVRDTable* tbHosp_ = nullptr;
    vrd::TVRDTable* tbFPagto_ = nullptr;
    vrd::TVRDQuery* qryApart_ = nullptr;
    vrd::TVRDQuery* qryTBFechEntr_ = nullptr;
    vrd::TVRDQuery* qryHosp_ = nullptr;
    vrd::TVRDTable* mDateTime_ = nullptr;
    vrd::data::TDataSource* dsMDateTime_ = nullptr;
    vrd::data::TDataSource* dsTbRes_ = nullptr;
    vrd::TVRDQuery* work_ = nullptr;
    vrd::data::TDataSource* dsTBEntr_ = nullptr;
    RoomBoard* board_ = nullptr;
    std::unique_ptr<CodeTables> codes_;
    std::unique_ptr<Stock> stock_;

    QString draftKey_;
    QString resDraftKey_;
    bool resCodeGiven_ = false;
    // The record's code was drawn here and not yet written: the save
    // draws it again inside its transaction, and a refused save keeps it.
    bool resCodeDrawn_ = false;
    int resCodeRetries_ = 0;
    std::vector<QString> pendingAudit_;
    // The code the post gave (cleared again when the post fails).
    bool codeGiven_ = false;
    int codeRetries_ = 0;
    int calculating_ = 0;
    bool changedMeanwhile_ = false;
    std::pair<double, double> reportRange_{0, 0};
    std::unique_ptr<Registers> registers_;
    std::unique_ptr<CallsConsumption> lines_;
    std::unique_ptr<StayItems> items_;
    std::unique_ptr<ValueEditors> editors_;
};

}  // namespace model
}  // namespace quarvel
