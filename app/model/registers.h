#pragma once
// The registers of the hotel model: guests and clients, rooms and their
// categories, the company and configuration rows, charges and billing
// accounts. The rules are bound to the events of the datasets (owned by
// the hotel model, so that the screens find them by name).
//
// Guests and clients: one person under one code in both tables. A save
// of either, while the other table's dataset is closed, writes the copy
// (guest_client_copy.h) in the save's own transaction; while it is open,
// the save copies nothing and tells no other desk (it still commits). A
// new person takes the next code over both tables, so that a client
// saved without its guest copy never hands out a guest's code again.
//
// Saves that give a code: the code is read and the statements beside the
// row are written inside the save's transaction; a code another desk took
// meanwhile (the key refused at the write) is replaced by the next one and
// the save staged again, a few times at most. A typed code is never
// replaced. Deletes: the questions come first, then one transaction holds
// the cascade, the copies and the row; its commit (RedeGravaDados) is in
// AfterDelete, and the audit lines follow the commit.
//
// Charges and billing accounts: billing.h.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/sql_values.h"

namespace vrd {
class TVRDTable;
class TVRDQuery;
namespace data {
class TDataSet;
class TDataSource;
class TField;
}  // namespace data
}  // namespace vrd

namespace quarvel::model {

class HotelModel;
class Billing;
enum class CopyTo;

// The panels of the reception board, as the room rules need them: the
// main window answers (with the hooks of the board's reload, whose
// HasPanel is this one).
class BoardPanels {
public:
    virtual ~BoardPanels() = default;
    // Whether the board holds a panel of that name ("Panel" + room code).
    virtual bool HasPanel(const QString& name) const = 0;
    virtual bool IsSelectedPanel(const QString& name) const = 0;
    virtual void ClearSelectedPanel() = 0;
    virtual void FreePanel(const QString& name) = 0;
};

class Registers {
public:
    explicit Registers(HotelModel& model);
    ~Registers();
    Registers(const Registers&) = delete;
    Registers& operator=(const Registers&) = delete;

    vrd::TVRDTable& TBCli() { return *tbCli_; }
    vrd::TVRDTable& TBCateg() { return *tbCateg_; }
    vrd::TVRDQuery& QryCateg() { return *qryCateg_; }
    vrd::TVRDTable& CadEmp() { return *cadEmp_; }
    vrd::TVRDTable& Config() { return *config_; }
    vrd::data::TDataSource& DsTBApart() { return *dsTBApart_; }
    // Charges and billing accounts.
    Billing& Charges() { return *billing_; }

    // The main window's board, while it exists (null: none).
    BoardPanels* Board = nullptr;

    // "Já existe um hóspede cadastrado ...": true on Yes.
    bool ConfirmaHospedeDuplicado(const QString& name);
    // The category picker for the room being edited: the choice goes into
    // APA_CODCATEGORIA (true); no choice cancels the room's edit (false).
    bool SelCateg();

private:
    // A save whose code the model gives (see the head of this file).
    struct CodedSave {
        vrd::TVRDTable* Table = nullptr;
        const char* CodeField = nullptr;
        std::function<QString()> Next;
        // The statements written beside the row (none: empty).
        std::function<void()> Stage;
        bool Given = false;
        int Retries = 0;
    };
    void BindGuests();
    void BindClients();
    void BindRooms();
    void BindCategories();
    void BindCompany();

    // Coded saves.
    void BindCodedSave(CodedSave& save);
    void BeginCodedSave(CodedSave& save);
    void StageCodedSave(CodedSave& save);
    void CommitWithoutNotice();
    void BindDeleteEnd(vrd::TVRDTable& table);

    // Guests and clients.
    QString NextPersonCode();
    bool NameTaken(const QString& sql, const QString& name);
    void GuestBeforePost();
    void ClientBeforePost();
    void GuestBeforeDelete();
    void ClientBeforeDelete();
    // The room of an open stay of the guest, if any.
    std::optional<QString> OccupiedRoom(const QString& guest);
    // The guest delete's question (when anything hangs on the guest):
    // true when its cascade is to run; No abandons (EAbort). With
    // staysAndReservationsGo the client's cascade already takes the closed
    // stays and reservations: only the companion entries count.
    bool AskGuestCascade(const QString& code, const QString& name, bool staysAndReservationsGo);
    QString GuestDeletedLine(const QString& code, const QString& name);
    QString StayingText(const QString& name, const QString& room);

    // Rooms and categories.
    void DsTBApartUpdateData();
    void RoomBeforeDelete();
    void RoomDeleted(const QString& code);
    void CategoryBeforeDelete();

    int Count(const QString& sql, const QString& key);
    // Asks (Yes, No); anything but Yes abandons the operation (EAbort).
    void Confirm(const QString& question);
    // "Atualmente existe(m) N registro(s) de fechamento(s) ... e M".
    QString ClosedAndReserved(int closed, int reservations);
    // A statement of a copy inside the save's transaction: the rows it changed.
    int64_t RunCopy(const QString& sql, const std::vector<SqlParam>& params);
    // The copy of the save under way, remembering what it left out; and
    // the one message naming those fields after the save.
    void CopyOf(CopyTo to, const vrd::data::TDataSet& source);
    void SayWhatWasNotCopied();
    QString Quoted(const QString& text) const { return QStringLiteral("'") + text + QStringLiteral("'"); }

    HotelModel& model_;
    vrd::TVRDTable* tbCli_ = nullptr;
    vrd::TVRDTable* tbCateg_ = nullptr;
    vrd::TVRDQuery* qryCateg_ = nullptr;
    vrd::TVRDTable* cadEmp_ = nullptr;
    vrd::TVRDTable* config_ = nullptr;
    vrd::data::TDataSource* dsTBApart_ = nullptr;
    std::unique_ptr<CodedSave> guestSave_, clientSave_, roomSave_, categorySave_;
    // The save under way copies into the other table.
    bool guestCopied_ = false, clientCopied_ = false;
    QStringList notCopied_;
    // The room a delete removes (its panel goes after the commit).
    QString deletedRoom_;
    std::unique_ptr<Billing> billing_;
};

}  // namespace quarvel::model
