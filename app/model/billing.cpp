// Charges and billing accounts of the hotel model (see billing.h).

#include "app/model/billing.h"

#include <QVariant>

#include "app/admin/data_module.h"
#include "app/model/hotel_model.h"
#include "app/model/model_fields.h"
#include "app/services/dialogs.h"
#include "app/services/option_dialogs.h"
#include "app/services/services.h"
#include "app/services/sql_values.h"
#include "app/services/text.h"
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

// ---------------------------------------------------------------- check digits and installments

namespace {

// Drops punctuation and blanks, so that "123.456.789-09" becomes "12345678909" and the length
// checks of the callers count digits only.
QString DigitsOf(const QString& text) {
    QString digits;
    for (const QChar c : text)
        if (c.isDigit()) digits += c;
    return digits;
}

// The modulus-11 check digit of the digits under the weights.
int CheckDigit(const QString& digits, const std::vector<int>& weights) {
    // Digits and weights are paired by position from the left, and only as many digits are read as
    // there are weights, so the callers check the length first. For 123456789 under the weights 10
    // down to 2 the sum is 210, the rest 1 and the digit 0. With that 0 appended and weights from
    // 11 down, the sum is 255, the rest 2 and the digit 9.
    int sum = 0;
    for (size_t i = 0; i < weights.size(); ++i) sum += digits[static_cast<int>(i)].digitValue() * weights[i];
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
}

// Such numbers satisfy the arithmetic and have to be refused separately: 11111111111 gives the
// sums 54 and 65, both with rest 10, so both check digits come out as 1. The text must not be
// empty, which the length test ahead of each call ensures.
bool OneDigitRepeated(const QString& digits) { return digits.count(digits.front()) == digits.size(); }

}  // namespace

bool ValidCPF(const QString& number) {
    const QString d = DigitsOf(number);
    if (d.size() != 11 || OneDigitRepeated(d)) return false;
    // The first check digit covers the nine leading digits; the second covers ten, the first check
    // digit among them.
    return CheckDigit(d, {10, 9, 8, 7, 6, 5, 4, 3, 2}) == d[9].digitValue() &&
           CheckDigit(d, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}) == d[10].digitValue();
}

bool ValidCNPJ(const QString& number) {
    const QString d = DigitsOf(number);
    if (d.size() != 14 || OneDigitRepeated(d)) return false;
    // The weights run from 2 to 9 starting at the right and then begin again at 2. For
    // 11222333000181 the sums are 102 and 120, the rests 3 and 10, and the check digits 8 and 1.
    return CheckDigit(d, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) == d[12].digitValue() &&
           CheckDigit(d, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) == d[13].digitValue();
}

// The kind decides which rule applies; a kind other than these two makes the number invalid
// whatever its digits are.
bool CheckDigitSlipLibrary::DoValidaCNPJCPF(const QString& kind, const QString& number) {
    if (kind == QLatin1String("pFisica")) return ValidCPF(number);
    if (kind == QLatin1String("pJuridica")) return ValidCNPJ(number);
    return false;
}

// Gives no value when either argument is missing or the count is zero, which also keeps the
// division below from dividing by zero.
std::optional<Money> InstallmentValue(std::optional<Money> value, std::optional<int> installments) {
    if (!value || !installments || *installments == 0) return std::nullopt;
    // Whole cents of value / installments, halves away from zero.
    const Money cent = kMoneyScale / 100;
    const Money divisor = static_cast<Money>(*installments) * cent;
    // Dividing by count times cent gives whole cents in one step, and the rest decides the
    // rounding. For 200.00 in 3 parts that is 6666 cents with 2 cents left; twice 2 reaches 3, so
    // the part becomes 66.67. For 100.00 in 3 only 1 cent is left, and the part stays 33.33.
    Money cents = *value / divisor;
    const Money rest = *value % divisor;
    const Money twice = 2 * (rest < 0 ? -rest : rest);
    // Integer division cuts towards zero, so the correction moves away from zero, in the direction
    // given by the signs of the two operands.
    if (twice >= (divisor < 0 ? -divisor : divisor)) cents += ((*value < 0) != (divisor < 0)) ? -1 : 1;
    return cents * cent;
}

Money InstallmentAmount(Money value, int installments, int k) {
    if (installments <= 0) return 0;
    // The count is positive here, so InstallmentValue always returns a value that can be
    // dereferenced.
    const Money part = *InstallmentValue(value, installments);
    // k counts from 1. The last installment takes what the rounded parts leave, so the sum is
    // exactly the value: 100.00 in 3 is 33.33, 33.33 and 33.34, while 200.00 is 66.67, 66.67 and
    // 66.66.
    return k < installments ? part : value - part * (installments - 1);
}

// ---------------------------------------------------------------- set-up

namespace {
constexpr int kNumberWidth = 5;
// The account table's write lock is waited for this long (the other
// desk's save holds it only while it writes).
constexpr int kLockTries = 3000;
// With 3000 tries, 10 ms apart, the wait comes to about 30 seconds.
constexpr int kLockDelayMs = 10;
constexpr int32_t kTransactionLock = 3;

QString Padded(const QString& text, int width) { return TDM::RetZero(text.trimmed(), width); }

// A number text as an integer (none when it is not one).
std::optional<qlonglong> NumberOf(const QString& text) {
    bool ok = false;
    // The whole text has to be a number: an empty text or one like "12a" gives none, not a partial
    // value.
    const qlonglong n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qlonglong>(n) : std::nullopt;
}
qlonglong NumberOr0(const TField& f) { return NumberOf(Text(f)).value_or(0); }
}  // namespace

Billing::Billing(HotelModel& model) : model_(model) {
    // The two tables come first because the data sources, the lookup field and the handlers set up
    // below all refer to them.
    tbContCobr_ = model_.MakeTable("TBContCobr", "CONTACOBR");
    tbCobr_ = model_.MakeTable("TBCobr", "COBRANCAS");
    work_ = vrd::data::MakeComponent<vrd::TVRDQuery>(&model_);
    work_->SetName("QryBillingWork");
    work_->SetSessionName(model_.dm_.IBD().SessionName());
    work_->SetDatabaseName(kDatabaseName);
    dsTBCobr_ = vrd::data::MakeComponent<vrd::data::TDataSource>(&model_);
    dsTBCobr_->SetName("DsTBCobr");
    dsTBCobr_->SetDataSet(tbCobr_);
    dsTBContCobr_ = vrd::data::MakeComponent<vrd::data::TDataSource>(&model_);
    dsTBContCobr_->SetName("DsTBContCobr");
    dsTBContCobr_->SetDataSet(tbContCobr_);
    BindAccounts();
    BindCharges();
}

Billing::~Billing() = default;

// Passing null goes back to the built-in check digit rules, so library_ does not become null
// through this call.
void Billing::SetLibrary(BankSlipLibrary* library) { library_ = library != nullptr ? library : &checkDigits_; }

// A query of the billing rules that raises when it fails (inside a save).
void Billing::OpenWork(const QString& sql, const QString& param, const QVariant& value) {
    work_->Close();
    work_->ParamCheck = true;
    work_->SetSQLText(ToEngine(sql));
    BindParam(work_->Params().ParamByName(ToEngine(param)), value);
    work_->Open();
}

// ---------------------------------------------------------------- charges

void Billing::BindCharges() {
    vrd::TVRDTable& c = *tbCobr_;
    MakeFields(c);
    // The lookup finds the row of tbContCobr_ with the charge's ChaveContaCorrente and shows its
    // ContaCorrenteCedente. This is why BeforeOpen below opens the account table ahead of the
    // charges.
    TField& account = c.AddField("ContaCorrente", vrd::rtl::ftString, 20, vrd::data::fkLookup);
    account.KeyFields = "ChaveContaCorrente";
    account.LookupDataSet = tbContCobr_;
    account.LookupKeyFields = "ChaveContaCorrente";
    account.LookupResultField = "ContaCorrenteCedente";
    c.AddField("ValorParc", vrd::rtl::ftCurrency, 0, vrd::data::fkCalculated);
    c.BeforeOpen = [this](vrd::data::TDataSet&) {
        if (!tbContCobr_->Active()) tbContCobr_->Open();
    };
    c.OnCalcFields = [](vrd::data::TDataSet& ds) {
        const TField& value = ds.FieldByName("ValorBoleto");
        const TField& count = ds.FieldByName("NumRegCobr");
        const std::optional<Money> part =
            InstallmentValue(Opt(value, GetMoney(value)), Opt(count, count.IsNull() ? 0 : count.AsInteger()));
        TField& parc = ds.FieldByName("ValorParc");
        // A missing value, or a missing or zero count, leaves the installment empty instead of
        // showing an amount of 0.
        if (part)
            parc.SetAsFloat(MoneyToFloat(*part));
        else
            parc.Clear();
    };
    // Runs on each assignment to the field, also on those made by code such as SelHospCobrExecute,
    // so a picked guest fills the address fields in the same way as a typed name.
    c.FieldByName("NomeSacado").OnChange = [this](TField&) { NomeSacadoChange(); };
    dsTBCobr_->OnUpdateData = [this](vrd::data::TDataSource&) { DsTBCobrUpdateData(); };
    c.BeforePost = [this](vrd::data::TDataSet&) { TBCobrBeforePost(); };
    // A post that fails after TBCobrBeforePost has begun its transaction must undo it here, along
    // with a number handed out for the charge.
    c.OnPostError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        ChargeSaveFailed();
        action = vrd::data::TDataAction::daFail;
    };
    c.AfterPost = [this](vrd::data::TDataSet&) { TBCobrAfterPost(); };
    // TBCobrBeforeDelete stages the deletion of the payments. AfterDelete then commits it together
    // with the charge, and OnDeleteError abandons both.
    c.BeforeDelete = [this](vrd::data::TDataSet&) { TBCobrBeforeDelete(); };
    c.AfterDelete = [this](vrd::data::TDataSet&) { model_.Committed(); };
    c.OnDeleteError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        model_.Abandon();
        action = vrd::data::TDataAction::daFail;
    };
}

// When a guest is found, q is left open on the row so that the caller can read the other columns,
// and the caller has to close it. Otherwise q is already closed on return.
std::optional<QString> Billing::GuestNamed(const QString& name, vrd::TVRDQuery& q) {
    model_.dm_.ProcessaSQL(q,
                           QStringLiteral("Select HOS_HOSPEDE, HOS_ENDERECO, HOS_BAIRRO, HOS_CIDADE, HOS_ESTADO, HOS_CEP, "
                                          "HOS_CPF, HOS_INTERNET From HOSPEDE Where UPPER(HOS_HOSPEDE) = UPPER(:n)"),
                           false, {{QStringLiteral("n"), name}});
    if (!q.Active() || q.Eof()) {
        q.Close();
        return std::nullopt;
    }
    return Text(q.Fields(0));
}

// A payer named as a guest takes the guest's data into the empty fields.
void Billing::NomeSacadoChange() {
    vrd::TVRDTable& c = *tbCobr_;
    const QString name = Text(c.FieldByName("NomeSacado"));
    if (name.isEmpty()) return;
    vrd::TVRDQuery& q = model_.dm_.Qry0();
    if (!GuestNamed(name, q)) return;
    static const char* const kPairs[][2] = {
        {"EnderecoSacado", "HOS_ENDERECO"}, {"BairroSacado", "HOS_BAIRRO"}, {"CidadeSacado", "HOS_CIDADE"},
        {"EstadoSacado", "HOS_ESTADO"},     {"CEPSacado", "HOS_CEP"},       {"CNPJCPFSacado", "HOS_CPF"},
        {"EnderecoEmailSacado", "HOS_INTERNET"},
    };
    for (const auto& [payer, guest] : kPairs) {
        TField& f = c.FieldByName(payer);
        // A field that already holds text keeps it, so data typed by hand is not replaced when the
        // payer's name changes.
        if (!Text(f).isEmpty()) continue;
        const TField& from = q.FieldByName(guest);
        if (!Text(from).isEmpty()) f.SetAsString(from.AsString());
    }
    q.Close();
}

void Billing::SelHospCobrExecute() {
    vrd::TVRDTable& c = *tbCobr_;
    const std::optional<QString> code = model_.Pick ? model_.Pick(PickKind::PayerGuest) : std::nullopt;
    // The record goes into edit mode even when nothing was picked, because the name is then
    // cleared below.
    if (!Editing(c)) c.Edit();
    QString name;
    if (code) {
        vrd::TVRDQuery& q = model_.dm_.Qry0();
        model_.dm_.ProcessaSQL(q, QStringLiteral("Select HOS_HOSPEDE From HOSPEDE Where HOS_CODHOSPEDE = :c"), false,
                               {{QStringLiteral("c"), *code}});
        if (q.Active() && !q.Eof()) name = Text(q.Fields(0));
        // The query has to be finished before the name is set: that assignment fires
        // NomeSacadoChange, which runs its own statement on the same Qry0.
        q.Close();
    }
    if (name.isEmpty())
        c.FieldByName("NomeSacado").Clear();
    else
        c.FieldByName("NomeSacado").SetAsString(ToEngine(name));
}

bool Billing::SelContCobrExecute() {
    vrd::TVRDTable& c = *tbCobr_;
    const std::optional<QString> key = model_.Pick ? model_.Pick(PickKind::BillingAccount) : std::nullopt;
    if (key) {
        if (!Editing(c)) c.Edit();
        c.FieldByName("ChaveContaCorrente").SetAsInteger(key->toInt());
        if (!tbContCobr_->Active()) tbContCobr_->Open();
        // Success needs the account to be found in the table as well as picked; a key without a
        // row falls through to the cancel below.
        if (tbContCobr_->Locate("ChaveContaCorrente", vrd::rtl::TVariant::Integer(key->toInt()), 0)) return true;
    }
    // Without an account the pending edits of the charge are thrown away. DsTBCobrUpdateData then
    // turns the false result into an abort of the save.
    if (Editing(c)) c.Cancel();
    return false;
}

// Whether TBContCobr stands on the charge's account (moved there when it
// exists).
bool Billing::OnChargeAccount() {
    const TField& key = tbCobr_->FieldByName("ChaveContaCorrente");
    if (key.IsNull()) return false;
    if (!tbContCobr_->Active()) tbContCobr_->Open();
    // When the table already stands on the right row the search is skipped, so the cursor does not
    // move.
    if (!tbContCobr_->IsEmpty() && tbContCobr_->FieldByName("ChaveContaCorrente").AsInteger() == key.AsInteger())
        return true;
    return tbContCobr_->Locate("ChaveContaCorrente", vrd::rtl::TVariant::Integer(key.AsInteger()), 0);
}

// The checks at every save: a guest as payer, an account.
void Billing::DsTBCobrUpdateData() {
    vrd::TVRDTable& c = *tbCobr_;
    if (!Editing(c)) return;
    vrd::TVRDQuery& q = model_.dm_.Qry0();
    const bool guest = GuestNamed(Text(c.FieldByName("NomeSacado")), q).has_value();
    // Closed before the dialogs, since SelHospCobrExecute works with the same shared query.
    q.Close();
    if (!guest) {
        model_.Info(model_.Tr(Pt("Por favor, selecione um hóspede.")));
        // The outcome of this pick is not tested, and the method goes on to the account check.
        // Only a missing account stops the save at this point.
        SelHospCobrExecute();
    }
    if (!OnChargeAccount()) {
        model_.Info(model_.Tr(Pt("Por favor, selecione uma conta corrente.")));
        // EAbort is the silent exception: it stops the save without a further message, as the user
        // has just closed the selection.
        if (!SelContCobrExecute()) throw vrd::rtl::EAbort("");
    }
}

void Billing::TBCobrBeforePost() {
    vrd::TVRDTable& c = *tbCobr_;
    const int32_t today = DayOf(vrd::rtl::Now());
    // 1 and 2: the defaults.
    if (c.FieldByName("DataDoc").IsNull() && model_.services_.Options().OpcaoSelecionada == 1)
        c.FieldByName("DataDoc").SetAsDateTime(today);
    if (Text(c.FieldByName("Periodo")).isEmpty()) c.FieldByName("Periodo").SetAsString("0");
    if (c.FieldByName("NumRegCobr").IsNull()) c.FieldByName("NumRegCobr").SetAsInteger(1);
    if (c.FieldByName("DataVencimento").IsNull()) c.FieldByName("DataVencimento").SetAsDateTime(today);
    if (c.FieldByName("ValorPago").IsNull()) c.FieldByName("ValorPago").SetAsFloat(0);
    // 3: a value not above 0 is refused (as a missing value).
    TField& value = c.FieldByName("ValorBoleto");
    if (!value.IsNull() && GetMoney(value) <= 0) value.Clear();
    // Both flags belong to a single save. numberGiven_ tells ChargeSaveFailed that the number came
    // from TakeNumber and not from the user; limitReached_ carries the warning over to
    // TBCobrAfterPost.
    numberGiven_ = false;
    limitReached_ = false;
    const bool onAccount = OnChargeAccount();
    // 4.1: a typed number must lie in the account's range.
    if (onAccount) {
        // The range is checked against a fresh account row, and before the table lock is taken, so
        // that the message of CheckRange does not keep other desks waiting.
        ReloadAccount();
        CheckRange();
    }
    try {
        // While this is set, the post handlers of the account table neither commit nor abandon by
        // themselves, because the account is then only a part of the charge's save.
        chargeSaving_ = true;
        if (!model_.dm_.IBD().InTransaction()) model_.dm_.IBD().StartTransaction();
        if (onAccount) {
            // The order matters: the row is read again only once the lock is held, since another
            // desk may have moved ProximoNossoNumero after the first reload. Two desks could
            // otherwise draw the same number.
            LockAccounts();
            ReloadAccount();
            // Only a new charge draws a number and moves the account on. An edited charge keeps
            // its own, but it is still compared with the others below.
            if (c.State() == vrd::data::dsInsert) TakeNumber();
            if (NumberTaken()) {
                // The save is abandoned before the message is shown, so that it does not stay
                // pending while the user reads.
                ChargeSaveFailed();
                model_.Info(model_.Tr(Pt("O número inserido no campo \"Nosso Número\" está registrado em outra "
                                         "cobrança!")));
                c.FieldByName("NossoNumero").Clear();
                return;  // the required number refuses the post
            }
        }
        LinkToContext();
    } catch (...) {
        // Failures on the way, such as a lock that was not obtained, end here: the save is undone
        // and the exception travels on to stop the post.
        ChargeSaveFailed();
        throw;
    }
}

void Billing::CheckRange() {
    TField& number = tbCobr_->FieldByName("NossoNumero");
    const QString typed = Text(number).trimmed();
    // An empty number is no error, as TakeNumber fills it in for a new charge.
    if (typed.isEmpty()) return;
    const QString first = Text(tbContCobr_->FieldByName("InicioNossoNumero"));
    const QString last = Text(tbContCobr_->FieldByName("FimNossoNumero"));
    const std::optional<qlonglong> n = NumberOf(typed);
    // Both ends belong to the range, and the comparison is by number, so leading zeros in the
    // typed text make no difference. A limit that is empty or not numeric counts as 0.
    if (n && *n >= NumberOf(first).value_or(0) && *n <= NumberOf(last).value_or(0)) {
        const QString padded = Padded(typed, kNumberWidth);
        if (padded != Text(number)) number.SetAsString(ToEngine(padded));
        return;
    }
    model_.Info(model_.Tr(Pt("O número inserido no campo \"Nosso Número\" não pode ser menor que ")) + "'" + first + "'" +
                model_.Tr(Pt(", nem maior que ")) + "'" + last + "'!");
    // A refused number is cleared, not put back to its earlier value, and this method does not
    // stop the save itself.
    number.Clear();
}

// Inside the save's transaction, under the account table's lock: a new
// charge's number, and the account moved on.
void Billing::TakeNumber() {
    TField& number = tbCobr_->FieldByName("NossoNumero");
    vrd::TVRDTable& a = *tbContCobr_;
    if (Text(number).trimmed().isEmpty()) {
        // ProximoNossoNumero holds the last number used, not the next free one, so 1 is added:
        // 00041 in the account gives the charge 00042. An empty counter counts as 0 and gives
        // number 1.
        number.SetAsString(ToEngine(Padded(QString::number(NumberOr0(a.FieldByName("ProximoNossoNumero")) + 1), kNumberWidth)));
        numberGiven_ = true;
    } else {
        number.SetAsString(ToEngine(Padded(Text(number), kNumberWidth)));
    }
    // A typed number below the counter leaves the account alone. With the counter at 00041, a
    // charge typed as 00012 changes nothing there.
    if (NumberOr0(number) < NumberOr0(a.FieldByName("ProximoNossoNumero"))) return;
    a.Edit();
    // The charge being saved is not yet in the table at this point, so the greatest stored number
    // does not include it. TBCobrAfterPost repeats the update once it is.
    AtualizaUltimoNossoNumero();
    if (NumberOr0(a.FieldByName("FimNossoNumero")) < NumberOr0(a.FieldByName("ProximoNossoNumero"))) {
        // Only noted here; the user is told after the commit, in TBCobrAfterPost.
        limitReached_ = true;
        a.FieldByName("ProximoNossoNumero").SetAsString(a.FieldByName("FimNossoNumero").AsString());
    }
    a.Post();
}

// Another charge of the account has the number.
bool Billing::NumberTaken() {
    vrd::TVRDTable& c = *tbCobr_;
    const QString number = Text(c.FieldByName("NossoNumero"));
    if (number.isEmpty()) return false;
    const TField& own = c.FieldByName("ChaveBoleto");
    // A number has to be unique within its account only, so two accounts may both have a 00010.
    QString sql = QStringLiteral("Select ChaveBoleto From COBRANCAS Where ChaveContaCorrente = :k And NossoNumero = :n");
    // A stored charge leaves itself out of the search, or each edit would find its own number
    // taken. A charge without a key yet has no row to leave out.
    if (!own.IsNull()) sql += QStringLiteral(" And ChaveBoleto <> :own");
    work_->Close();
    work_->ParamCheck = true;
    work_->SetSQLText(ToEngine(sql));
    BindParam(work_->Params().ParamByName("k"), c.FieldByName("ChaveContaCorrente").AsInteger());
    BindParam(work_->Params().ParamByName("n"), number);
    if (!own.IsNull()) BindParam(work_->Params().ParamByName("own"), own.AsInteger());
    work_->Open();
    const bool taken = !work_->Eof();
    work_->Close();
    return taken;
}

// The stay or reservation the desk is working on.
void Billing::LinkToContext() {
    vrd::TVRDTable& c = *tbCobr_;
    // A source without a record leaves the link a source before it gave.
    auto take = [&c](vrd::data::TDataSet* from, const char* source, const char* link) {
        // A source that is absent, closed or empty is passed over, and so is an empty code, so
        // links already in the charge are not wiped.
        if (from == nullptr || !from->Active() || from->IsEmpty()) return;
        const QString code = Text(from->FieldByName(source));
        if (!code.isEmpty()) c.FieldByName(link).SetAsString(ToEngine(code));
    };
    // Later calls win: a stay from TBEntr replaces one from TBFechEntr, and a reservation from
    // QryRes replaces one from TBRes. Stay and reservation are separate fields, so a charge can
    // carry both.
    take(&model_.TBFechEntr(), "ENT_CODENTRADA", "BOL_CODENTRADA");
    take(&model_.TBEntr(), "ENT_CODENTRADA", "BOL_CODENTRADA");
    take(&model_.TBRes(), "RES_CODRESERVA", "BOL_CODRESERVA");
    take(QryRes, "RES_CODRESERVA", "BOL_CODRESERVA");
    // An open source counts here even when it has no rows. The reception query is asked only when
    // none of the four is open.
    const bool noneOpen = !model_.TBFechEntr().Active() && !model_.TBEntr().Active() && !model_.TBRes().Active() &&
                          (QryRes == nullptr || !QryRes->Active());
    if (noneOpen) take(model_.dm_.MQryTBRecep, "APA_CODENTRADA", "BOL_CODENTRADA");
}

// The write lock of the account table for the rest of the transaction.
void Billing::LockAccounts() {
    vrd::TVRDLocalCursor* cursor = tbContCobr_->Cursor();
    // A missing cursor is treated like a table that stays locked. The exception passes through
    // TBCobrBeforePost, which undoes the save.
    if (cursor == nullptr || !cursor->LockTable(kTransactionLock, kLockTries, kLockDelayMs, true))
        throw AppError({Pt("A tabela está bloqueada por outro usuário: "), QStringLiteral("CONTACOBR")});
}

// The account row as stored now.
void Billing::ReloadAccount() {
    vrd::TVRDTable& a = *tbContCobr_;
    if (!a.Active()) return;
    // A pending edit, for example one left by a failure in TakeNumber, is dropped first so that it
    // cannot reach the table with the refresh.
    if (Editing(a)) a.Cancel();
    const TField& key = tbCobr_->FieldByName("ChaveContaCorrente");
    a.Refresh();
    // The row is looked up again by the charge's key, so that the following steps work on that
    // account wherever the refresh left the cursor.
    if (!key.IsNull()) a.Locate("ChaveContaCorrente", vrd::rtl::TVariant::Integer(key.AsInteger()), 0);
}

void Billing::ChargeSaveFailed() {
    chargeSaving_ = false;
    limitReached_ = false;
    // Abandoning comes before ReloadAccount below, so that the row is read as it stands without
    // this save.
    model_.Abandon();
    // Only a number that TakeNumber made up is removed; a number typed by the user is not cleared
    // here.
    if (numberGiven_) tbCobr_->FieldByName("NossoNumero").Clear();
    numberGiven_ = false;
    try {
        ReloadAccount();
    } catch (...) {
        // The account is shown as it was; the save's failure is the one to tell.
    }
}

void Billing::AtualizaUltimoNossoNumero() {
    vrd::TVRDTable& a = *tbContCobr_;
    // Compared as text, "9" would rank above "00010". Bringing the numbers to one width keeps text
    // order and numeric order the same, so the maximum is really the highest number.
    OpenWork(QStringLiteral("SELECT MAX(NossoNumero) FROM COBRANCAS Where ChaveContaCorrente = :k"), QStringLiteral("k"),
             a.FieldByName("ChaveContaCorrente").AsInteger());
    // Stands in when the account has no charges or only empty numbers, so the counter always gets
    // a value.
    QString last = QStringLiteral("00001");
    if (!work_->Eof() && !work_->Fields(0).IsNull() && !Text(work_->Fields(0)).trimmed().isEmpty())
        last = Padded(Text(work_->Fields(0)), kNumberWidth);
    work_->Close();
    TField& f = a.FieldByName("ProximoNossoNumero");
    // An unchanged counter is not written again.
    if (Text(f) != last) f.SetAsString(ToEngine(last));
}

void Billing::TBCobrAfterPost() {
    try {
        // The posted charge now counts in the maximum, so the counter takes in its number.
        // chargeSaving_ is still set, so posting the account here does not commit on its own.
        if (OnChargeAccount()) {
            tbContCobr_->Edit();
            AtualizaUltimoNossoNumero();
            tbContCobr_->Post();
        }
    } catch (...) {
        // The charge goes with the account's failure: nothing of the save stays.
        ChargeSaveFailed();
        // The charge had already been posted when the account failed, so the table is read again
        // to stop showing a row that was abandoned.
        try {
            tbCobr_->Refresh();
        } catch (...) {
            // The account's failure is the one to tell.
        }
        throw;
    }
    model_.AuditLater(model_.Tr(Pt("Gravações foram efetuadas no ítem \"Emissão de Boletos, Carnês ou Recibos\" no menu "
                                   "\"Movimentação/Cobranças\"")));
    chargeSaving_ = false;
    numberGiven_ = false;
    // A single commit covers the charge and its account, so neither is stored without the other.
    model_.Committed();
    // The warning waits until the commit is done, so the dialog does not hold up the save.
    if (limitReached_) {
        limitReached_ = false;
        model_.Info(model_.Tr(Pt("O limite de emissão de boletos definido no campo \"Final da Numeração\" dessa conta foi "
                                 "alcançado!")));
    }
}

void Billing::TBCobrBeforeDelete() {
    vrd::TVRDTable& c = *tbCobr_;
    // A charge linked to both a stay and a reservation is asked about twice, and both answers must
    // be yes.
    const bool stay = !Text(c.FieldByName("BOL_CODENTRADA")).isEmpty();
    const bool reservation = !Text(c.FieldByName("BOL_CODRESERVA")).isEmpty();
    auto ask = [this](const QString& question) {
        // The abort is raised before the payments are touched, so a refusal leaves everything as
        // it was.
        if (model_.services_.Dlg().ShowMessageDlg(question, kMsgConfirme, kButtonsYesNo) != kAnswerYes)
            throw vrd::rtl::EAbort("");
    };
    if (stay)
        ask(model_.Tr(Pt("Esta cobrança está associada à um registro de hospedagem! Tem certeza que deseja excluí-la?")));
    if (reservation)
        ask(model_.Tr(Pt("Esta cobrança está associada à um registro de reserva de hospedagem! Tem certeza que deseja "
                         "excluí-la?")));
    const int key = c.FieldByName("ChaveBoleto").AsInteger();
    // The payments made through this charge go with it, linked or not.
    model_.Staged([&] {
        model_.Exec(QStringLiteral("Delete From PAGPEND WHERE CODCOBR = :k"), {{QStringLiteral("k"), key}});
    });
    // The audit text is put together now, while the fields of the charge can still be read; after
    // the deletion the cursor is on another record or on none.
    const TField& due = c.FieldByName("DataVencimento");
    model_.AuditLater(model_.Tr(Pt("Foi excluído o cadastro da \"Emissão de Cobrança\": ")) + QString::number(key) +
                      model_.Tr(Pt(" no valor de: ")) +
                      model_.services_.FormataMoeda(MoneyToFloat(GetMoney(c.FieldByName("ValorBoleto")))) +
                      model_.Tr(Pt(" com vencimento em: ")) +
                      (due.IsNull() ? QString() : DateOf(GetDay(due)).toString(model_.services_.Formats().DateFormat)) +
                      model_.Tr(Pt(", pertencente à: ")) + Text(c.FieldByName("NomeSacado")));
}

// ---------------------------------------------------------------- billing accounts

void Billing::BindAccounts() {
    vrd::TVRDTable& a = *tbContCobr_;
    MakeFields(a);
    dsTBContCobr_->OnUpdateData = [this](vrd::data::TDataSource&) { DsTBContCobrUpdateData(); };
    a.BeforePost = [this](vrd::data::TDataSet&) { TBContCobrBeforePost(); };
    a.AfterPost = [this](vrd::data::TDataSet& ds) {
        model_.AuditLater(model_.Tr(Pt("Gravações foram efetuadas em \"Conta Emissora de Cobrança\" no código de registro: ")) +
                          Text(ds.FieldByName("ChaveContaCorrente")));
        // Inside a charge's save the charge's commit tells.
        if (!chargeSaving_) model_.Committed();
    };
    a.OnPostError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        // During a charge's save the failure is left to the handlers of the charge, which undo
        // both tables together.
        if (!chargeSaving_) model_.Abandon();
        action = vrd::data::TDataAction::daFail;
    };
    a.BeforeDelete = [this](vrd::data::TDataSet& ds) {
        // Describes the account before it is deleted, as its fields are no longer available
        // afterwards.
        model_.AuditLater(model_.Tr(Pt("Foi excluído o cadastro da \"Conta Emissora de Cobrança\": ")) +
                          Text(ds.FieldByName("ContaCorrenteCedente")) + model_.Tr(Pt(" Banco: ")) +
                          Text(ds.FieldByName("Banco")) + model_.Tr(Pt(" Agência: ")) +
                          Text(ds.FieldByName("AgenciaCedente")) + model_.Tr(Pt(", pertencente à: ")) +
                          Text(ds.FieldByName("NomeCedente")));
    };
    a.AfterDelete = [this](vrd::data::TDataSet&) { model_.Committed(); };
    a.OnDeleteError = [this](vrd::data::TDataSet&, const vrd::data::EDatabaseError&, vrd::data::TDataAction& action) {
        model_.Abandon();
        action = vrd::data::TDataAction::daFail;
    };
}

// The holder's CPF or CNPJ, when the account issues through the library.
void Billing::DsTBContCobrUpdateData() {
    vrd::TVRDTable& a = *tbContCobr_;
    // The number goes unchecked when the account has no issuer or the library does not load.
    if (!Editing(a) || a.FieldByName("Emissor").IsNull() || !library_->LoadACBrDLL()) return;
    TField& person = a.FieldByName("TipoInscricaoF");
    // Without a stated kind the holder is taken for a person, and the number is then checked as a
    // CPF.
    if (person.IsNull()) person.SetAsBoolean(true);
    TField& number = a.FieldByName("CNPJCPFCedente");
    if (Text(number).isEmpty()) return;
    const bool cpf = person.AsBoolean();
    if (library_->DoValidaCNPJCPF(cpf ? QStringLiteral("pFisica") : QStringLiteral("pJuridica"), Text(number))) return;
    model_.Info(cpf ? model_.Tr(Pt("O CPF digitado é inválido!")) : model_.Tr(Pt("O CNPJ digitado é inválido!")));
    // An invalid number is removed after the message, while the save itself is not stopped here.
    number.Clear();
}

void Billing::TBContCobrBeforePost() {
    vrd::TVRDTable& a = *tbContCobr_;
    static const std::pair<const char*, int> kWidths[] = {
        {"Banco", 3},          {"ContaCorrenteCedente", 9}, {"AgenciaCedente", 5},     {"CodigoCedente", 6},
        {"InicioNossoNumero", 5}, {"FimNossoNumero", 5},    {"ProximoNossoNumero", 5},
    };
    for (const auto& [name, width] : kWidths) {
        TField& f = a.FieldByName(name);
        const QString text = Text(f);
        if (text.isEmpty()) continue;
        // The fixed widths also keep the numbers of the range and the counter comparable as text.
        // This runs for each post of the account, including those made during a charge's save.
        const QString padded = TDM::RetZero(text, width);
        if (padded != text) f.SetAsString(ToEngine(padded));
    }
    // Read after the loop, so the library is asked with the bank code in its stored width of 3.
    const QString bank = Text(a.FieldByName("Banco"));
    // Without a bank or an issuer, TipoCobranca keeps what it holds. With both, it follows the
    // library and is cleared when the library gives no kind for the bank.
    if (!bank.isEmpty() && !a.FieldByName("Emissor").IsNull()) {
        const QString kind = library_->GetTipoCobranca(bank);
        if (kind.isEmpty())
            a.FieldByName("TipoCobranca").Clear();
        else
            a.FieldByName("TipoCobranca").SetAsString(ToEngine(kind));
    }
}

}  // namespace quarvel::model
