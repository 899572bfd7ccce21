#pragma once
// The room-board model of one desk: the in-memory dataset MQryTBRecep, one
// row per room in room-name order (index "Apartamentos"), whose current row
// is the room selected on the board, and its reload.
//
// Reload (FechaAbre of the board query QryTBRecep), in order:
//   1. WinDisable: the main-window flag is whether the board window exists;
//      DsTBRecep and the main window are disabled, the query closed;
//   2. MEMORY OCUPADO refilled with every open stay, then MEMORY RESERVADO
//      with every active, unused reservation whose end has not passed: the
//      selection is read and only its differences with the copy are
//      written (rows gone deleted, changed ones edited in place, new ones
//      appended), as long as that leaves the rows in the order emptying
//      the copy and inserting the selection leaves; otherwise those
//      statements run. A failing selection leaves the copy as it is;
//   3. the clean-up: every open stay of the copy that no room names is
//      deleted with its lines (HotelModel::Cascade::OrphanStay), each in
//      one transaction that deletes it only when ENTRAHOSPEDE still holds
//      it open and no room names it at the delete (a stay checked out at
//      another desk after step 2 stays, with its lines);
//   4. the change list: the reservations just loaded against the previous
//      load by room (a room whose first reservation is new or differs in
//      any value, or whose reservations are all gone), then the board's
//      rows against its previous load by room code, each code once (a
//      board row: a room of the board query, rooms with their categories
//      in room-name order, joined with the copied open stays it names, as
//      the left join of the board query with MEMORY OCUPADO gives it); an
//      empty previous load puts every room on the list;
//   5. each room of the list, in its order: its model row edited, appended
//      or (gone from the board query) deleted; a room without a panel on
//      the board frees every panel first; the row's fields are decided by
//      board::DecideRoom from the stays, reservations and guest names of
//      the rooms on the list alone (the same values the per-room queries
//      would give): the stays and reservations come from the rows just
//      copied, the stand-in reservations are read for a few rooms through
//      the keys, for more by one statement, and only for a room whose
//      decision sets its first later reservation aside; guest names are
//      looked up by their key, only for the stays and reservations the
//      decision reads, through the guests' table held open and read-locked
//      (the reservations are held read-locked while stand-ins are read);
//   6. finishing: the selected room again (the first row when it is gone),
//      the refresh action hidden, DsTBRecep enabled and, while the board
//      window exists, the map table closed, the panels redrawn
//      (CreateApts), the window enabled, the map rebuilt when its page
//      shows and the focus given when no dialog is open.
// Whatever fails, DsTBRecep and the main window are enabled again and the
// failure reaches the failure sink.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/board_rules.h"
#include "platform/data/component.h"
#include "platform/rtl/variant.h"

namespace vrd {
class TVRDTable;
class TVRDQuery;
namespace data {
class TDataSet;
class TField;
class TDataSource;
}  // namespace data
}  // namespace vrd

namespace quarvel {

class Services;
class TDM;

namespace model {

class HotelModel;

// What the reload asks of the main window while it exists (the window
// answers; the board panels and the map come later).
class BoardWindow {
public:
    virtual ~BoardWindow() = default;
    virtual void WinDisable() = 0;
    virtual void WinEnable() = 0;
    // Whether the board holds a panel of this name ("Panel" + room code).
    virtual bool HasPanel(const QString& name) const = 0;
    virtual void ScrollAptsFreeAll() = 0;
    virtual void CreateApts(bool rebuild) = 0;
    // The map table RegMap.
    virtual bool RegMapOpen() const = 0;
    virtual void CloseRegMap() = 0;
    // Whether the notebook shows the page "Mapa".
    virtual bool MapPageShown() const = 0;
    virtual void CriaMapaGrid() = 0;
    virtual bool DialogOpen() const = 0;
    virtual void Focus() = 0;
    // Hides the board-refresh action (AtualizaInfApart).
    virtual void HideRefreshAction() = 0;
};

class RoomBoard : public vrd::data::TComponent {
public:
    RoomBoard(vrd::data::TComponent* owner, TDM& dm, Services& services, HotelModel& model);
    ~RoomBoard() override;

    vrd::TVRDQuery& QryTBRecep() { return *qryTBRecep_; }
    vrd::TVRDTable& MQryTBRecep() { return *mQryTBRecep_; }
    vrd::data::TDataSource& DsTBRecep() { return *dsTBRecep_; }

    // The main window's hooks (null: no main window).
    void SetWindow(BoardWindow* window) { window_ = window; }
    bool MainWindowFlag() const { return mainWindow_; }

    // The reload (TDM::FechaAbre with QryTBRecep).
    void FechaAbre();
    void WinDisable();
    // The previous load emptied, then a reload: every room is rebuilt.
    void LimpaInfoQuartos();

    // The rooms rebuilt by the last reload, in order, and in all.
    const QStringList& LastChangeList() const { return lastChanges_; }
    int64_t RebuildCount() const { return rebuilt_; }

    // Test hooks: after the copy of the open stays (step 2), and before
    // the board query opens.
    std::function<void()> AfterStaysCopied;
    std::function<void()> BeforeQueryOpen;

    struct Row {
        std::vector<vrd::rtl::TVariant> values;  // every field's value, in the field order
        QString code;                            // the room code
        QString key;                             // upper-cased room code
    };
    // A row of an in-memory copy (room code: the row's room) with the stay
    // or reservation it holds.
    struct CopyRow {
        Row row;
        board::Booking booking;
    };

private:
    void Reload();
    void Finish();
    void CleanUp(const std::vector<CopyRow>& stays, const std::vector<std::string>& names, bool whole);
    struct CopyPlan;
    struct Loaded;
    bool Refill(const CopyPlan& plan, Loaded& loaded, std::vector<CopyRow>& rows, std::vector<std::string>& names);
    void MakeModelTable();
    // guests: HOSPEDE open on HOS_CODHOSPEDE, or null.
    void ReadStays(std::vector<board::RoomInputs>& rooms, const std::vector<CopyRow>& stays, vrd::TVRDTable* guests);
    void ReadLaterSources(std::vector<board::RoomInputs>& rooms, int64_t now, const board::Wording& w,
                          vrd::TVRDTable* guests);
    void LookUpGuests(std::map<QString, std::optional<QString>>& names, vrd::TVRDTable* guests);
    // The model's fields in their order.
    using ModelFieldList = std::vector<vrd::data::TField*>;
    board::BoardRow ReadRow(const ModelFieldList& fields) const;
    void WriteRow(const ModelFieldList& fields, const board::BoardRow& r);

    TDM& dm_;
    Services& services_;
    HotelModel& model_;
    BoardWindow* window_ = nullptr;
    bool mainWindow_ = false;
    bool finished_ = false;
    vrd::TVRDQuery* qryTBRecep_ = nullptr;
    vrd::TVRDTable* mQryTBRecep_ = nullptr;
    vrd::data::TDataSource* dsTBRecep_ = nullptr;
    std::string tableName_;
    // The previous loads (TBRecepUp2, TBResUp2); empty until the first
    // reload.
    std::vector<Row> boardPrevious_, resPrevious_;
    bool loaded_ = false;
    // The change list (TBApartUp).
    QStringList changes_, lastChanges_;
    int64_t rebuilt_ = 0;
    struct Sources;
    Sources* sources_ = nullptr;
    // The rows each in-memory copy was last brought to, with their bytes,
    // so that a row whose bytes come again is not read value by value.
    std::unique_ptr<Loaded> loadedStays_, loadedReservations_;
};

}  // namespace model
}  // namespace quarvel
