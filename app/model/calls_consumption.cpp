// Calls and consumption lines of a stay, the change of a consumption line
// from the stock side, and the bill queries.

#include "app/model/calls_consumption.h"

#include <QVariant>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/admin/data_module.h"
#include "app/model/hotel_model.h"
#include "app/model/model_fields.h"
#include "app/model/registers.h"
#include "app/model/stock.h"
#include "app/services/dialogs.h"
#include "app/services/services.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "platform/data/data_source.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/errors.h"

namespace quarvel::model {

using namespace fields;

namespace {

// The same value goes to LockTable in LockFor and to UnlockTable in Unlock. The two calls must
// agree, or the lock taken is not the one let go.
constexpr int32_t kWriteLock = 4;

// Round to a whole number, halves to even.
double RoundEven(double value) { return std::nearbyint(value); }

// Asked of the stock movement table to settle who moves the stock. While that table is closed,
// saving or deleting a line moves the stock itself; while it is open, the line leaves the stock
// alone.
bool IsClosed(const vrd::data::TDataSet& ds) { return !ds.Active(); }

// A filter on one text column, the value quoted.
std::string TextFilter(const char* column, const QString& value) {
    QString quoted = value;
    // An apostrophe is doubled so that it stays inside the quoted literal: a value A'B gives the
    // filter text 'A''B'. Undoubled, it would end the literal early and break the filter.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return std::string(column) + " = '" + ToEngine(quoted) + "'";
}

}  // namespace

// Halves go to the even number, so 0.5 rounds to 0 and is refused, while 0.6 rounds to 1 and is
// accepted. Only the test rounds; the minutes themselves are kept as typed.
bool MinutesAccepted(double minutes) { return RoundEven(minutes) >= 1; }

// Rounds to whole cents, halves away from zero, unlike RoundEven above. 2.5 units at 1.25 make
// 3.125, that is 312.5 cents, which becomes 313 cents or 3.13.
Money LineTotal(double count, double price) {
    // Both exact to four places; their product exact in a long double.
    const long double product =
        static_cast<long double>(MoneyFromFloat(count)) * static_cast<long double>(MoneyFromFloat(price));
    // Each factor carries the money scale once, so their product carries it twice and is divided
    // by its square before turning into cents.
    const long double scale = static_cast<long double>(kMoneyScale);
    const long double cents = product / (scale * scale) * 100.0L;
    const long long whole = std::llroundl(cents);
    // Whole cents go back to the money scale, so the last two of the four places are zero in every
    // line total.
    return static_cast<Money>(whole) * (kMoneyScale / 100);
}

// A quantity that rounds below one is saved as 1, negatives and 0.5 included. Anything else keeps
// its fraction: 0.6 rounds to 1 and so stays 0.6.
double SavedQuantity(double quantity) { return RoundEven(quantity) < 1 ? 1 : quantity; }

// A unit price that rounds below one counts as not given: 0 and 0.5 give way to the product's
// price, 0.6 stays.
bool TakesProductPrice(double unitPrice) { return RoundEven(unitPrice) < 1; }

// ---------------------------------------------------------------- set-up

CallsConsumption::CallsConsumption(HotelModel& model, TDM& dm, Services& services)
    : model_(model), dm_(dm), services_(services) {
    // The tables come first because the data sources and both Bind methods use them. The model
    // owns the components made here; this class only keeps pointers to them.
    tbLig_ = model_.MakeTable("TBLig", "LIGACAO");
    tbBar_ = model_.MakeTable("TBBar", "BAR");
    dsTBLig_ = vrd::data::MakeComponent<vrd::data::TDataSource>(&model_);
    dsTBLig_->SetName("DsTBLig");
    dsTBLig_->SetDataSet(tbLig_);
    dsTBBar_ = vrd::data::MakeComponent<vrd::data::TDataSource>(&model_);
    dsTBBar_->SetName("DsTBBar");
    dsTBBar_->SetDataSet(tbBar_);
    MakeQueries();
    BindCalls();
    BindConsumption();
    Stock& stock = model_.Products();
    // The stock side reaches the consumption table and OperBar only through these two members,
    // which the destructor must empty again.
    stock.TBBar = tbBar_;
    stock.OperBar = [this](bool del) { OperBar(del); };
}

CallsConsumption::~CallsConsumption() {
    // The stock rules outlive this object by a moment; the datasets (owned
    // by the model) more: nothing may call back into it.
    Stock& stock = model_.Products();
    stock.TBBar = nullptr;
    stock.OperBar = nullptr;
    // The handlers are lambdas holding this object's address. One newly assigned in BindCalls or
    // BindConsumption must also be emptied here, or the table would call into a destroyed object.
    for (vrd::TVRDTable* t : {tbLig_, tbBar_}) {
        t->OnNewRecord = nullptr;
        t->OnCalcFields = nullptr;
        t->BeforeOpen = nullptr;
        t->BeforeEdit = nullptr;
        t->AfterEdit = nullptr;
        t->AfterInsert = nullptr;
        t->BeforePost = nullptr;
        t->AfterPost = nullptr;
        t->BeforeCancel = nullptr;
        t->AfterCancel = nullptr;
        t->BeforeDelete = nullptr;
        t->AfterDelete = nullptr;
        t->AfterClose = nullptr;
        t->OnPostError = nullptr;
        t->OnDeleteError = nullptr;
        for (int i = 0; i < t->FieldCount(); ++i) t->Fields(i).OnChange = nullptr;
    }
    dsTBLig_->OnUpdateData = nullptr;
    dsTBBar_->OnUpdateData = nullptr;
}

void CallsConsumption::MakeQueries() {
    auto make = [&](const char* name) {
        auto* q = vrd::data::MakeComponent<vrd::TVRDQuery>(&model_);
        q->SetName(name);
        q->SetSessionName(dm_.IBD().SessionName());
        q->SetDatabaseName(kDatabaseName);
        return q;
    };
    qryLig_ = make("QryLig");
    qryBar_ = make("QryBar");
    qryNotCobr_ = make("QryNotCobr");
    qryEntr_ = make("QryEntr");
    // ReadProduct runs inside field change and calculation events, so it has a query of its own
    // and does not disturb a read under way in the shared one.
    work_ = make("QryLinesWork");
}

QString CallsConsumption::Tr(Phrase p) const { return services_.Tr(p); }

void CallsConsumption::Info(const QString& text) { services_.Dlg().ShowMessageDlg(text, kMsgInformacao, kButtonsOK); }

// Exactly one of the two stay tables being open settles the stay. With both open or both closed
// they decide nothing, and the current row of the reception board is used; without a board row the
// result is empty.
QString CallsConsumption::LineStay() const {
    const bool fech = model_.TBFechEntr().Active(), entr = model_.TBEntr().Active();
    if (fech && !entr) return Text(model_.TBFechEntr().FieldByName("ENT_CODENTRADA"));
    if (entr && !fech) return Text(model_.TBEntr().FieldByName("ENT_CODENTRADA"));
    if (dm_.MQryTBRecep == nullptr || !dm_.MQryTBRecep->Active() || dm_.MQryTBRecep->IsEmpty()) return QString();
    vrd::data::TField* f = dm_.MQryTBRecep->FindField("APA_CODENTRADA");
    return f == nullptr ? QString() : Text(*f);
}

// ---------------------------------------------------------------- one save of a line

// A new line (or one of no stay) takes the active stay; an edited line
// keeps its own, whatever is open meanwhile. None: refused at the
// required stay.
void CallsConsumption::TakeStay(vrd::data::TDataSet& ds, const char* field) {
    TField& stay = ds.FieldByName(field);
    // Only an edited line that already has a stay is left alone. A new line is given the active
    // stay even when its field was filled before.
    if (ds.State() == vrd::data::dsEdit && !Text(stay).isEmpty()) return;
    const QString code = LineStay();
    // An empty field rather than an empty text lets the required-field check that the callers run
    // next stop the save.
    if (code.isEmpty())
        stay.Clear();
    else
        stay.SetAsString(ToEngine(code));
}

// Opens the table a second time, through a handle of its own, to hold the write lock apart from
// the dataset being saved. Returns false when the lock is not had after LockTries attempts; the
// handle then goes with the local pointer.
bool CallsConsumption::LockFor(const char* table) {
    auto t = std::make_unique<vrd::TVRDTable>(nullptr);
    t->SetSessionName(dm_.IBD().SessionName());
    t->SetDatabaseName(kDatabaseName);
    t->SetTableName(table);
    t->Open();
    if (!t->Cursor()->LockTable(kWriteLock, LockTries, LockDelayMs, true)) return false;
    // The handle must outlive this call, since the lock is held through it until Unlock, which
    // comes after the row is written.
    locked_ = std::move(t);
    return true;
}

// Does nothing when no lock is held, so every ending of a save may call it, also for edited lines
// that never took one.
void CallsConsumption::Unlock() {
    if (!locked_) return;
    try {
        locked_->Cursor()->UnlockTable(kWriteLock, true);
        locked_->Close();
    } catch (...) {
    }
    // Reached even when unlocking or closing failed, so the next save never finds an old handle
    // here.
    locked_.reset();
}

// Runs from BeforePost and prepares the row's write: lock and control number for a new line, then
// the transaction and the caller's stage. It returns with lock and transaction still open. The
// dataset then writes the row, and Finish or SaveFailed ends what was begun here.
void CallsConsumption::Save(vrd::data::TDataSet& ds, const char* controlField, const char* table,
                            const std::function<void()>& stage) {
    TField& control = ds.FieldByName(controlField);
    const bool give = control.IsNull() || controlGiven_;
    // Noted before the loop starts a transaction. When the caller already has one open, this save
    // neither commits it nor retries, and a failure goes straight to the caller.
    ownTransaction_ = !dm_.IBD().InTransaction();
    for (int attempt = 1;; ++attempt) {
        try {
            // The lock is taken before the transaction begins, and only when a number must be
            // given. An edited line keeps its number and does not block the table.
            if (give && !LockFor(table))
                throw AppError({Pt("A tabela está bloqueada por outro usuário: "), QString::fromLatin1(table)});
            if (!dm_.IBD().InTransaction()) dm_.IBD().StartTransaction();
            if (give) {
                // Read under the lock: no other desk adds a line until the
                // commit lets it go.
                control.SetAsInteger(dm_.Maximo(QString::fromLatin1(controlField), QString::fromLatin1(table)).toInt());
                controlGiven_ = true;
            }
            // The stage works inside the transaction that also covers the row, so both are kept or
            // undone together. It runs again on each retry, so it must leave nothing behind
            // outside that transaction.
            stage();
            return;
        } catch (const std::exception& failure) {
            // The changes go back before the lock is let go, so another desk cannot take a number
            // while this one's work is still pending.
            model_.Abandon();
            Unlock();
            // A number given in the failed attempt is dropped, since another desk may use it once
            // the lock is gone; the next attempt reads a new one.
            if (controlGiven_) control.Clear();
            controlGiven_ = false;
            if (!ownTransaction_ || !IsConflict(failure) || attempt >= kStageAttempts) throw;
        }
        // The wait grows with the attempts and stops growing at five times kStageWaitMs: once
        // after the first failure, twice after the second.
        std::this_thread::sleep_for(std::chrono::milliseconds(kStageWaitMs * std::min(attempt, 5)));
    }
}

// The row's write failed: everything goes back, a control number given
// here is cleared, the lock let go.
void CallsConsumption::SaveFailed(vrd::data::TDataSet& ds, const char* controlField) {
    model_.Abandon();
    Unlock();
    // Emptying the number makes the next post of the same line ask for a new one under the lock. A
    // number the line had before this save stays.
    if (controlGiven_) ds.FieldByName(controlField).Clear();
    controlGiven_ = false;
}

// After the row: the commit when this save opened the transaction, then
// its audit lines; the lock let go.
void CallsConsumption::Finish() {
    // The flags are copied and reset first, so a failing commit leaves no state of this save
    // behind for the next one.
    const bool own = ownTransaction_;
    ownTransaction_ = false;
    controlGiven_ = false;
    try {
        // The commit must come before the unlock: the next desk reads the highest number under the
        // lock and has to see this row, or both would get the same one.
        if (own) model_.Committed();
    } catch (...) {
        // A failed commit still frees the table for the other desks before the error goes on to
        // whoever posted.
        Unlock();
        throw;
    }
    Unlock();
}

// ---------------------------------------------------------------- calls

void CallsConsumption::BindCalls() {
    vrd::TVRDTable& l = *tbLig_;
    // The fields must exist before the labels and change handlers below can be set on them.
    MakeFields(l);
    l.FieldByName("LIG_MINFALADO").SetDisplayLabel(ToEngine(Tr(Pt("Minutos Gastos"))));
    l.FieldByName("LIG_MINVALOR").SetDisplayLabel(ToEngine(Tr(Pt("Valor por Minuto"))));
    l.FieldByName("LIG_TOTAL").SetDisplayLabel(ToEngine(Tr(Pt("Total a Cobrar"))));
    l.OnNewRecord = [](vrd::data::TDataSet& ds) {
        // Date and time come from one reading of the clock, so a line begun at midnight cannot
        // pair the old day with the new time.
        const double now = vrd::rtl::Now();
        SetDay(ds.FieldByName("LIG_DATALIGACAO"), DayOf(now));
        SetMs(ds.FieldByName("LIG_HORALIGACAO"), MsOfDay(now));
    };
    for (const char* name : {"LIG_MINFALADO", "LIG_MINVALOR"})
        l.FieldByName(name).OnChange = [this](TField&) { TBLigLIG_MINFALADOChange(); };
    dsTBLig_->OnUpdateData = [this](vrd::data::TDataSource&) { DsTBLigUpdateData(); };
    // A save passes through three events: BeforePost prepares it, then AfterPost finishes it or
    // OnPostError takes it back. Leaving one out would keep the lock or the transaction open.
    l.BeforePost = [this](vrd::data::TDataSet&) { TBLigBeforePost(); };
    l.AfterPost = [this](vrd::data::TDataSet&) { TBLigAfterPost(); };
    l.OnPostError = [this](vrd::data::TDataSet& ds, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        SaveFailed(ds, "LIG_CONTROLE");
        action = vrd::data::TDataAction::daFail;
    };
    l.BeforeDelete = [this](vrd::data::TDataSet& ds) {
        ownTransaction_ = !dm_.IBD().InTransaction();
        // The audit text is made before the delete, while the row's stay code can still be read.
        model_.AuditLater(Tr(Pt("Exclusão efetuada no cadastro de \"Ligações Telefônicas\" no código de entrada: ")) +
                          Text(ds.FieldByName("LIG_CODENTRADA")));
        model_.Staged([] {});
    };
    l.AfterDelete = [this](vrd::data::TDataSet&) { Finish(); };
    l.OnDeleteError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        // A delete takes no table lock and gives no number, so there is less to take back than in
        // SaveFailed.
        model_.Abandon();
        ownTransaction_ = false;
        action = vrd::data::TDataAction::daFail;
    };
}

void CallsConsumption::TBLigLIG_MINFALADOChange() {
    vrd::TVRDTable& l = *tbLig_;
    // Changes that come from moving between rows must not write a total; only a row in edit or
    // insert gets one.
    if (!Editing(l)) return;
    SetMoney(l.FieldByName("LIG_TOTAL"),
             LineTotal(l.FieldByName("LIG_MINFALADO").AsFloat(), l.FieldByName("LIG_MINVALOR").AsFloat()));
}

// Both values are checked in one pass, so two messages may follow each other. A refused value is
// emptied and the save is not stopped here.
void CallsConsumption::DsTBLigUpdateData() {
    vrd::TVRDTable& l = *tbLig_;
    if (!Editing(l)) return;
    TField& minutes = l.FieldByName("LIG_MINFALADO");
    if (!MinutesAccepted(minutes.AsFloat())) {
        Info(Tr(Pt("O número de minutos gastos não pode ser menor ou igual a zero!")));
        minutes.Clear();
    }
    TField& rate = l.FieldByName("LIG_MINVALOR");
    if (!RateAccepted(rate.AsFloat())) {
        Info(Tr(Pt("O valor cobrado por minuto não pode ser menor ou igual a zero!")));
        rate.Clear();
    }
}

void CallsConsumption::TBLigBeforePost() {
    vrd::TVRDTable& l = *tbLig_;
    // The stay is settled before the required fields are checked, because the check must see it.
    // The control number of a new line is still empty then; Save gives it later, under the lock.
    TakeStay(l, "LIG_CODENTRADA");
    StopAtEmptyRequired(l, "LIG_CONTROLE");
    controlGiven_ = false;
    // A call moves no stock, so its stage is empty and only the number, the transaction and the
    // row remain.
    Save(l, "LIG_CONTROLE", "LIGACAO", [] {});
}

void CallsConsumption::TBLigAfterPost() {
    // The audit line has to be queued before Finish, which writes the queued lines after its
    // commit.
    model_.AuditLater(Tr(Pt("Gravações foram efetuadas no cadastro de \"Ligações Telefônicas\" no código de entrada: ")) +
                      Text(tbLig_->FieldByName("LIG_CODENTRADA")));
    Finish();
}

// ---------------------------------------------------------------- consumption lines

void CallsConsumption::BindConsumption() {
    vrd::TVRDTable& b = *tbBar_;
    MakeFields(b);
    // Shown while the product list is open.
    vrd::TVRDTable& products = model_.Products().TBProd();
    struct Lookup {
        const char* name;
        vrd::rtl::TFieldType type;
        int size;
        const char* result;
    };
    // Both lookup fields find the product by its code in the product table. While that table is
    // closed they stay empty, and TBBarCalcFields then reads the stock from the file.
    for (const Lookup& l : {Lookup{"Produto", vrd::rtl::ftString, 50, "PRO_PRODUTO"},
                            Lookup{"EstoqAtual", vrd::rtl::ftFloat, 0, "PRO_ESTOQATUAL"}}) {
        TField& f = b.AddField(l.name, l.type, l.size, vrd::data::fkLookup);
        f.KeyFields = "BAR_CODPRODUTO";
        f.LookupDataSet = &products;
        f.LookupKeyFields = "PRO_CODPRODUTO";
        f.LookupResultField = l.result;
    }
    b.AddField("PrevEstoq", vrd::rtl::ftFloat, 0, vrd::data::fkCalculated)
        .SetDisplayLabel(ToEngine(Tr(Pt("Previsão de Estoque"))));
    b.OnCalcFields = [this](vrd::data::TDataSet&) { TBBarCalcFields(); };
    b.FieldByName("BAR_CODPRODUTO").OnChange = [this](TField&) { TBBarBAR_CODPRODUTOChange(); };
    for (const char* name : {"BAR_QUANTIDADE", "BAR_VALORUNITARIO"})
        b.FieldByName(name).OnChange = [this](TField&) {
            vrd::TVRDTable& bar = *tbBar_;
            // A line without a product keeps its total as it is, even when quantity or price
            // changes.
            if (!Editing(bar) || Text(bar.FieldByName("BAR_CODPRODUTO")).isEmpty()) return;
            SetMoney(bar.FieldByName("BAR_VALORTOTAL"), LineTotal(bar.FieldByName("BAR_QUANTIDADE").AsFloat(),
                                                                  bar.FieldByName("BAR_VALORUNITARIO").AsFloat()));
        };
    dsTBBar_->OnUpdateData = [this](vrd::data::TDataSource&) { DsTBBarUpdateData(); };
    b.BeforeEdit = [this](vrd::data::TDataSet&) { TBBarBeforeEdit(); };
    b.AfterEdit = [this](vrd::data::TDataSet&) { lineMode_ = LineMode::Edit; };
    b.AfterInsert = [this](vrd::data::TDataSet&) {
        // A new line has no earlier product; a code left from a previous edit must not count as a
        // change of product.
        productBefore_.clear();
        lineMode_ = LineMode::Insert;
    };
    b.BeforeCancel = [this](vrd::data::TDataSet&) {
        // The quantity noted by BeforeEdit is shared with the stock side through the model. After
        // a cancelled edit it must not be taken for a wanted change.
        model_.QtdAnterior = 0;
        lineMode_ = LineMode::None;
    };
    b.AfterCancel = [this](vrd::data::TDataSet&) { lineMode_ = LineMode::None; };
    // The handler is copied from AfterCancel, so this line has to follow the one that sets it.
    // Closing the table ends the preview too.
    b.AfterClose = b.AfterCancel;
    b.BeforePost = [this](vrd::data::TDataSet&) { TBBarBeforePost(); };
    b.AfterPost = [this](vrd::data::TDataSet&) { TBBarAfterPost(); };
    b.OnPostError = [this](vrd::data::TDataSet& ds, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        SaveFailed(ds, "BAR_CONTROLE");
        // TBBarBeforePost has already switched the preview off. The row is still open after a
        // failed write, so the mode is taken again from the dataset's state.
        lineMode_ = ds.State() == vrd::data::dsInsert ? LineMode::Insert : LineMode::Edit;
        action = vrd::data::TDataAction::daFail;
    };
    // The line's exit goes with it, whoever is logged in; the audit line
    // only while someone is.
    b.BeforeDelete = [this](vrd::data::TDataSet& ds) {
        ownTransaction_ = !dm_.IBD().InTransaction();
        const bool stock = IsClosed(model_.Products().TBStoqProd());
        // The stock exit is removed before the row itself, inside the same transaction, so a
        // failed delete brings both back.
        model_.Staged([&] {
            if (stock) model_.Products().OperEstoq(QStringLiteral("Excluir"));
        });
        model_.AuditLater(Tr(Pt("Exclusão efetuada no cadastro de \"Consumo\" no código de entrada: ")) +
                          Text(ds.FieldByName("BAR_CODENTRADA")));
    };
    b.AfterDelete = [this](vrd::data::TDataSet&) { Finish(); };
    b.OnDeleteError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        model_.Abandon();
        ownTransaction_ = false;
        action = vrd::data::TDataAction::daFail;
    };
}

// The product chosen or typed gives its sale price (read from the file:
// the product list need not be open, nor on it).
void CallsConsumption::TBBarBAR_CODPRODUTOChange() {
    vrd::TVRDTable& b = *tbBar_;
    if (!Editing(b)) return;
    const std::optional<ProductRow> p = ReadProduct(Text(b.FieldByName("BAR_CODPRODUTO")));
    // Setting the price fires that field's own change handler, which works out the line total. An
    // unknown product leaves the price as it was.
    if (p) b.FieldByName("BAR_VALORUNITARIO").SetAsFloat(p->price);
}

// Gives nothing for an empty code or a product that is not in the file. The fields are read by
// position, so price and stock must keep their order in the SELECT.
std::optional<CallsConsumption::ProductRow> CallsConsumption::ReadProduct(const QString& code) {
    if (code.isEmpty()) return std::nullopt;
    vrd::TVRDQuery& q = *work_;
    dm_.ProcessaSQL(q, QStringLiteral("SELECT PRO_PRECOVENDA, PRO_ESTOQATUAL FROM PRODUTO WHERE PRO_CODPRODUTO = :c"),
                    false, {{QStringLiteral("c"), code}});
    std::optional<ProductRow> row;
    if (q.Active() && !q.Eof()) row = ProductRow{q.Fields(0).AsFloat(), q.Fields(1).AsFloat()};
    // Closed before returning, because the same query serves every call.
    q.Close();
    return row;
}

// The stock after the line, while it is edited (a changed line gives back
// what it took before).
void CallsConsumption::TBBarCalcFields() {
    vrd::TVRDTable& b = *tbBar_;
    // Outside an edit or insert the forecast stays blank, so browsing the lines does not read the
    // product file.
    if (lineMode_ == LineMode::None) return;
    const QString product = Text(b.FieldByName("BAR_CODPRODUTO"));
    if (product.isEmpty()) return;
    const TField& shown = b.FieldByName("EstoqAtual");
    double stock = 0;
    if (!shown.IsNull()) {
        stock = shown.AsFloat();
    } else {
        const std::optional<ProductRow> p = ReadProduct(product);
        if (!p) return;
        stock = p->stock;
    }
    double value = stock - b.FieldByName("BAR_QUANTIDADE").AsFloat();
    // The stored stock already lacks the line's old quantity. With 10 in stock and a line changed
    // from 3 to 5, the forecast is 10 - 5 + 3 = 8; a new line of 5 gives 5.
    if (lineMode_ == LineMode::Edit) value += model_.QtdAnterior;
    b.FieldByName("PrevEstoq").SetAsFloat(value);
}

void CallsConsumption::DsTBBarUpdateData() {
    vrd::TVRDTable& b = *tbBar_;
    if (!Editing(b)) return;
    vrd::TVRDQuery& q = dm_.Qry1();
    const QString code = Text(b.FieldByName("BAR_CODPRODUTO"));
    dm_.ProcessaSQL(q, QStringLiteral("SELECT PRO_CODPRODUTO FROM PRODUTO WHERE PRO_CODPRODUTO = :c"), false,
                    {{QStringLiteral("c"), code}});
    const bool found = !code.isEmpty() && q.Active() && !q.Eof();
    // The query is shared, so it is closed before the message and the product choice, which may
    // use it themselves.
    q.Close();
    if (found) return;
    Info(Tr(Pt("Por favor, selecione um produto.")));
    SelProdEntrExecute();
}

// No choice, or no picker set, cancels the whole line and not just its product field.
void CallsConsumption::SelProdEntrExecute() {
    vrd::TVRDTable& b = *tbBar_;
    const std::optional<QString> code = model_.Pick ? model_.Pick(PickKind::Product) : std::nullopt;
    if (!code) {
        b.Cancel();
        return;
    }
    vrd::TVRDTable& p = model_.Products().TBProd();
    // Moves an open product list to the chosen product, so that it shows the same one as the line.
    if (p.Active()) p.Locate("PRO_CODPRODUTO", vrd::rtl::TVariant::String(ToEngine(*code)), 0);
    // The line may no longer be in edit after the choice, and the code can only be set while it
    // is.
    if (!Editing(b)) b.Edit();
    b.FieldByName("BAR_CODPRODUTO").SetAsString(ToEngine(*code));
}

void CallsConsumption::TBBarBeforeEdit() {
    vrd::TVRDTable& b = *tbBar_;
    // Kept here as well as in the model, because the model's copy is also overwritten by
    // SelCodActiveTableExecute. The comparison in TBBarBeforePost needs the product as it was when
    // the edit began.
    productBefore_ = Text(b.FieldByName("BAR_CODPRODUTO"));
    model_.CodProdAnterior = productBefore_;
    model_.QtdAnterior = b.FieldByName("BAR_QUANTIDADE").AsFloat();
}

void CallsConsumption::TBBarBeforePost() {
    vrd::TVRDTable& b = *tbBar_;
    // Noted at the start, since the steps below and the stage must agree on whether this is a
    // changed or a new line.
    const bool edited = b.State() == vrd::data::dsEdit;
    TField& day = b.FieldByName("BAR_DATA");
    if (GetDay(day) <= 0) SetDay(day, DayOf(vrd::rtl::Now()));
    TField& quantity = b.FieldByName("BAR_QUANTIDADE");
    const double q = SavedQuantity(quantity.AsFloat());
    // Written only when it differs, so an accepted quantity does not fire its change handler
    // again.
    if (quantity.IsNull() || quantity.AsFloat() != q) quantity.SetAsFloat(q);
    TField& price = b.FieldByName("BAR_VALORUNITARIO");
    if (TakesProductPrice(price.AsFloat())) {
        const std::optional<ProductRow> p = ReadProduct(Text(b.FieldByName("BAR_CODPRODUTO")));
        // A product that is not in the file gives the price 0. Setting the price also brings the
        // line total up to date, after the quantity has been settled above.
        price.SetAsFloat(p ? p->price : 0);
    }
    TakeStay(b, "BAR_CODENTRADA");
    StopAtEmptyRequired(b, "BAR_CONTROLE");
    // The stock side's change is in the quantity now: not fed back.
    if (edited) model_.QtdAnterior = 0;
    controlGiven_ = false;
    // Decided once before the save, so every retry treats the stock the same way.
    const bool moveStock = IsClosed(model_.Products().TBStoqProd());
    const bool productChanged = edited && Text(b.FieldByName("BAR_CODPRODUTO")) != productBefore_;
    Save(b, "BAR_CONTROLE", "BAR", [&] {
        if (!moveStock) return;
        Stock& stock = model_.Products();
        // With another product the old exit is removed and a new one made; with the same product
        // it is updated. Both steps share the save's transaction, so a conflict between them
        // undoes the first.
        if (productChanged) {
            stock.OperEstoq(QStringLiteral("Excluir"));
            stock.OperEstoq(QStringLiteral("Inserir"));
        } else {
            stock.OperEstoq(edited ? QStringLiteral("Atualizar") : QStringLiteral("Inserir"));
        }
    });
    // Saved, the line shows no preview.
    lineMode_ = LineMode::None;
}

void CallsConsumption::TBBarAfterPost() {
    model_.AuditLater(Tr(Pt("Gravações foram efetuadas no cadastro de \"Consumo\" no código de entrada: ")) +
                      Text(tbBar_->FieldByName("BAR_CODENTRADA")));
    productBefore_.clear();
    lineMode_ = LineMode::None;
    Finish();
}

// ---------------------------------------------------------------- from the stock side

void CallsConsumption::OperBar(bool del) {
    // Carries a change made on the stock side into its consumption line: narrows the table to that
    // line, changes or deletes it, then recalculates the stay. The movement table is open
    // meanwhile, so the line's own events leave the stock alone; otherwise the change would run
    // back and forth.
    Stock& stock = model_.Products();
    vrd::TVRDTable& movement = stock.TBStoqProd();
    // A movement that belongs to no consumption line has nothing to carry over.
    if (movement.FieldByName("BAR_CONTROLE").IsNull()) return;
    // The change the stock side wants, before the line's edit notes its
    // own quantity.
    const double change = model_.QtdAnterior;
    const int32_t control = movement.FieldByName("BAR_CONTROLE").AsInteger();
    vrd::TVRDTable& b = *tbBar_;
    vrd::TVRDTable& e = model_.TBEntr();
    const std::string filter = b.Filter();
    const bool filtered = b.Filtered();
    const bool stayWasOpen = e.Active();
    // Its destructor puts the tables back on every way out, the early return and exceptions
    // included. The consumption table is always left closed, with its old filter.
    struct Restore {
        vrd::TVRDTable& b;
        vrd::TVRDTable& e;
        std::string filter;
        bool filtered, stayWasOpen;
        ~Restore() {
            // An exception leaving a destructor while another is under way would end the program,
            // so failures here are swallowed.
            try {
                if (Editing(b)) b.Cancel();
                b.Close();
                b.SetFilter(filter);
                b.SetFiltered(filtered);
                if (Editing(e)) e.Cancel();
                if (!stayWasOpen) e.Close();
            } catch (...) {
            }
        }
    } restore{b, e, filter, filtered, stayWasOpen};
    b.SetFilter("BAR_CONTROLE = " + std::to_string(control));
    b.SetFiltered(true);
    if (!b.Active()) b.Open();
    b.First();
    if (b.IsEmpty()) return;
    // Read before the line is changed or deleted, because the stay is still needed afterwards for
    // the filter and the total.
    const QString stay = Text(b.FieldByName("BAR_CODENTRADA"));
    // A stay being edited on its screen is left as it is.
    const bool total = !Editing(e);
    if (total) {
        if (!e.Active()) e.Open();
        e.Locate("ENT_CODENTRADA", vrd::rtl::TVariant::String(ToEngine(stay)), 0);
    }
    if (del) {
        b.Delete();
    } else {
        b.Edit();
        TField& quantity = b.FieldByName("BAR_QUANTIDADE");
        // The change is a difference, not the new quantity: a line of 3 with a change of 2 becomes
        // 5, with -1 it becomes 2.
        quantity.SetAsFloat(quantity.AsFloat() + change);
        b.Post();
    }
    // The filter widens from the one line to all lines of the stay before the total is worked out.
    b.SetFilter(TextFilter("BAR_CODENTRADA", stay));
    // The search may have found nothing and left the table on another row. The comparison keeps
    // that other stay from being recalculated.
    if (total && Text(e.FieldByName("ENT_CODENTRADA")) == stay) model_.CalcBarProcess();
}

// ---------------------------------------------------------------- active stay and bill queries

void CallsConsumption::SelCodActiveTableExecute() {
    vrd::TVRDQuery& closed = model_.QryTBFechEntr();
    if (closed.Active()) {
        // An open query without rows gives an empty code and does not fall back to the board.
        model_.CodProdAnterior = closed.IsEmpty() ? QString() : Text(closed.FieldByName("ENT_CODENTRADA"));
        return;
    }
    QString stay;
    if (dm_.MQryTBRecep != nullptr && dm_.MQryTBRecep->Active() && !dm_.MQryTBRecep->IsEmpty())
        if (vrd::data::TField* f = dm_.MQryTBRecep->FindField("APA_CODENTRADA")) stay = Text(*f);
    // The model member carries a stay code here, but a product code after TBBarBeforeEdit.
    // ReadActive therefore uses it right after this call.
    model_.CodProdAnterior = stay;
}

// Shared by the bill queries: settles the active stay, then runs the SQL with it. Each text passed
// in must name its parameter :c.
void CallsConsumption::ReadActive(vrd::TVRDQuery& query, const QString& sql) {
    SelCodActiveTableExecute();
    query.Close();
    dm_.ProcessaSQL(query, sql, false, {{QStringLiteral("c"), model_.CodProdAnterior}});
    dm_.FechaAbre(model_.Regs().CadEmp());
}

void CallsConsumption::NotLigSQLExecute() {
    ReadActive(*qryLig_, QStringLiteral("Select * From Ligacao Where LIG_CODENTRADA = :c"));
}

void CallsConsumption::NotBarSQLExecute() {
    // The join leaves out a line whose product is no longer in the file.
    ReadActive(*qryBar_, QStringLiteral("Select * From Bar, Produto Where BAR_CODENTRADA = :c And BAR_CODPRODUTO = "
                                        "PRO_CODPRODUTO"));
}

void CallsConsumption::NotCobrSQLExecute() {
    // The advance comes with its sign turned, so 50 paid in advance reads as -50 and can be added
    // to the charges. A stay without its guest or room row gives no result.
    ReadActive(*qryNotCobr_,
               QStringLiteral("Select (ENT_PAGADIANT *-1) As PAGADIANT, * From EntraHospede, Hospede, Apartamento Where "
                              "ENT_CodApartamento = APA_CodApartamento And ENT_CodHospede = HOS_CodHospede And "
                              "ENT_CODENTRADA = :c"));
}

void CallsConsumption::SelApartOcupSQLExecute() {
    // Only sets the text and leaves the query closed; the user of it has to open it. The last
    // condition keeps just the stays that their room names as its current one.
    qryEntr_->Close();
    qryEntr_->SetSQLText(
        "Select (ENT_PAGADIANT *-1) As PAGADIANT, * From EntraHospede, Hospede, Apartamento Where ENT_CodApartamento = "
        "APA_CodApartamento And ENT_CodHospede = HOS_CodHospede And APA_CODENTRADA = ENT_CODENTRADA ");
}

}  // namespace quarvel::model
