#pragma once
// Products, stock movements, the costing sheet, the product sub-records
// and the price-list rows of the hotel model.
//
// Two product tables kept in step: PRODUTO (TBProd, the short list of the
// consumption lines, 6-character codes) and ACADPROD (TBCadProd, the stock
// catalogue, 13-character codes, CODPRODUTO the link). A save of one copies
// name, unit and prices to its twin in the save's transaction, only while
// the twin's dataset is closed (so the copy never bounces back); an
// appended twin takes the saved product's own link code, so the pair never
// parts. A catalogue save while TBProd is open only sets the twin's
// PRO_ESTOQATUAL. A product's delete, the cascades of its consumption
// lines, movements and summary rows (after the question), its twin and its
// tax rows form one transaction.
//
// Stock movements (TBStoqProd on ESTQPROD) and the summary row of each
// product (MVTOPROD: entries, exits, balance = entries - exits). A
// movement's save or delete is one transaction: the movement row, the
// catalogue balance SALDO_ATU, the twin's PRO_ESTOQATUAL and the summary
// row change together, each by an update of the form SET x = x + :d, so
// that two desks moving one product at once lose nothing. The change is
// what the movement now counts minus what it counted before the edit
// (kind and quantity noted at BeforeEdit): "Entrada" adds, every other
// kind takes away. Quantities stay decimals. A summary row missing when it
// is needed is built from the product's other movements; one left with
// zero entries and exits is deleted. A conflict with another desk's save
// rolls everything back and stages it again after a short wait.
//
// OperEstoq moves the stock of the current consumption line of TBBar (the
// consumption rules give the dataset; until then tests position one).
// OperBar, the change of a consumption line from the stock side, is a hook
// that does nothing until the consumption rules come.
//
// The costing sheet runs the plain functions of costing.h on the catalogue
// row being edited. Sub-records take the product of QryCadProd; the tax
// rows, sale and purchase warranties ask for a tax situation, client or
// supplier through the model's picker when theirs is unknown (no choice
// cancels the row's edit). A price-list row refuses a product its list
// already holds.
//
// Values never go into SQL text: they are bound parameters.

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "app/model/costing.h"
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

class Stock {
public:
    Stock(HotelModel& model, TDM& dm, Services& services);

    vrd::TVRDTable& TBProd() { return *tbProd_; }
    vrd::TVRDTable& TBCadProd() { return *tbCadProd_; }
    vrd::TVRDQuery& QryCadProd() { return *qryCadProd_; }
    vrd::TVRDTable& TBStoqProd() { return *tbStoqProd_; }
    vrd::TVRDTable& TBMvToProd() { return *tbMvToProd_; }
    vrd::TVRDTable& TBCadProdSitTrib() { return *tbSitTrib_; }
    vrd::TVRDTable& TBCadProdForn() { return *tbForn_; }
    vrd::TVRDTable& TBComposic() { return *tbComposic_; }
    vrd::TVRDTable& TBGrntVend() { return *tbGrntVend_; }
    vrd::TVRDTable& TBGrntCompr() { return *tbGrntCompr_; }
    vrd::TVRDTable& TBPrecoTbl() { return *tbPrecoTbl_; }

    // The consumption lines (TBBar), given by their rules; null: closed.
    vrd::data::TDataSet* TBBar = nullptr;
    // OperBar(delete): the consumption line of the current movement takes
    // the change noted in the model's QtdAnterior, or goes.
    std::function<void(bool del)> OperBar;

    // "Inserir", "Atualizar" or "Excluir" the movement of TBBar's current
    // line; any other text opens, positions and closes, changing nothing.
    void OperEstoq(const QString& operation);
    // QryCadProd read again, back on the product it stood on.
    void SelProdEstoqExecute();

    // The movement-kind combo of the stock screen: chosen only for a new
    // movement (the window colour), shown otherwise (the information
    // background).
    enum class KindColour { Window, InfoBackground };
    bool KindComboEnabled() const { return kindComboEnabled_; }
    KindColour KindComboColour() const {
        return kindComboEnabled_ ? KindColour::Window : KindColour::InfoBackground;
    }

    // ---- costing sheet (actions of the catalogue row being edited)
    void CalcCustAquisExecute();
    void CalcCustVendExecute();
    void CalcPrecVendExecute();

    // ---- sub-records' lookups
    void SelSitTribExecute();
    void SelCliGrntVendExecute();
    void SelFornGrntComprExecute();

private:
    vrd::TVRDTable* MakeTable(const char* name, const char* table);
    QString Tr(Phrase p) const;
    void Info(const QString& text);

    // Products (products.cpp).
    void BindProducts();
    void TBProdBeforePost();
    void TBCadProdBeforePost();
    void ProductDelete(bool catalogue);
    // The stock field of a product table: typed only in a new row; a row
    // another desk changed is read again when its edit begins.
    void GuardStock(vrd::TVRDTable& table, const char* stock);
    QString ProductSaveLine(const QString& code);

    // Movements (stock.cpp).
    void BindMovements();
    // What a movement counts: its product, whether it adds, its quantity.
    struct Count {
        QString product;
        bool entry = false;
        double quantity = 0;
    };
    static Count CountOf(vrd::data::TDataSet& ds);
    // Inside the transaction: the catalogue balance, the twin's stock and
    // the summary row move from before to after (either may be empty).
    void StageMove(const std::optional<Count>& before, const std::optional<Count>& after,
                   const QString& excludedControl);
    void StageMovementPost();
    void MovementCommitted();
    void TipoMovCalc(vrd::data::TDataSet& ds);

    // Costing and sub-records (prices.cpp).
    void BindCosting();
    void BindSubRecords();
    CostSheet ReadSheet();
    void WriteSheet(const CostSheet& s);
    bool PickInto(int kind, vrd::TVRDTable& table, const char* field);
    QString CurrentProduct();

    HotelModel& model_;
    TDM& dm_;
    Services& services_;
    vrd::TVRDTable* tbProd_ = nullptr;
    vrd::TVRDTable* tbCadProd_ = nullptr;
    vrd::TVRDQuery* qryCadProd_ = nullptr;
    // The stock rules' own statements.
    vrd::TVRDQuery* work_ = nullptr;
    vrd::TVRDTable* tbStoqProd_ = nullptr;
    vrd::TVRDTable* tbMvToProd_ = nullptr;
    vrd::TVRDTable* tbSitTrib_ = nullptr;
    vrd::TVRDTable* tbForn_ = nullptr;
    vrd::TVRDTable* tbComposic_ = nullptr;
    vrd::TVRDTable* tbGrntVend_ = nullptr;
    vrd::TVRDTable* tbGrntCompr_ = nullptr;
    vrd::TVRDTable* tbPrecoTbl_ = nullptr;
    vrd::data::TDataSource* dsSitTrib_ = nullptr;
    vrd::data::TDataSource* dsGrntVend_ = nullptr;
    vrd::data::TDataSource* dsGrntCompr_ = nullptr;
    vrd::data::TDataSource* dsPrecoTbl_ = nullptr;

    bool kindComboEnabled_ = false;
    // The movement as it counted when its edit began.
    std::optional<Count> before_;
    // Whether the operation under way opened the transaction it commits,
    // and whether the movement's control number was given here.
    bool ownTransaction_ = false;
    bool controlGiven_ = false;
    int retries_ = 0;
    // The product saved opened its own transaction (its twin copied).
    bool productStaged_ = false;
    bool productCodeGiven_ = false;
    // The times the edit under way found its row changed by another desk.
    int staleEdits_ = 0;
    bool costing_ = false;
    // The list and product of the price-list row whose edit began.
    std::pair<QString, QString> editedPriceRow_;
};

}  // namespace model
}  // namespace quarvel
