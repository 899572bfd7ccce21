#pragma once
// Charges (bank slips, booklets, receipts: TBCobr on COBRANCAS) and the
// billing accounts that issue them (TBContCobr on CONTACOBR), and the
// interface of the bank-slip library the account checks use.
//
// The bank reference number ("Nosso Número") of a charge comes from its
// account's range. Every charge save is one transaction that first takes
// the write lock of the account table (held until the commit or the
// rollback), then reads the account afresh, gives a new charge the next
// number, checks the number against the account's other charges, writes
// the charge and moves the account's last number (ProximoNossoNumero).
// No other desk's charge save can come between the read and the commit,
// so two desks never issue one number twice, and an automatically
// numbered charge is never refused as a duplicate because of another
// desk. The questions that need no data (payer, account, range) come
// before the lock; the duplicate refusal is shown after the rollback, the
// limit notice after the commit, so no desk waits on a dialog.
//
// The account posts made by a charge's save (before and after its row is
// written) belong to the charge's transaction: their audit lines wait for
// its commit, and they send no notice of their own.
//
// Payer and account come from pickers (PickKind::PayerGuest gives a guest
// code, PickKind::BillingAccount an account key); their windows come with
// the screens.

#include <QString>
#include <memory>
#include <optional>

#include "app/model/charges.h"

namespace vrd {
class TVRDTable;
class TVRDQuery;
namespace data {
class TDataSet;
class TDataSource;
}  // namespace data
}  // namespace vrd

namespace quarvel::model {

class HotelModel;

// The bank-slip library as the account rules use it.
class BankSlipLibrary {
public:
    virtual ~BankSlipLibrary() = default;
    // Whether the library could be loaded for use.
    virtual bool LoadACBrDLL() = 0;
    // The billing kind name of a bank number ("" when none is known).
    virtual QString GetTipoCobranca(const QString& bank) = 0;
    // kind "pFisica" checks a CPF, "pJuridica" a CNPJ: whether the number
    // is valid (punctuation is ignored).
    virtual bool DoValidaCNPJCPF(const QString& kind, const QString& number) = 0;
};

// The library's first form: always loaded, no billing kinds, the public
// modulus-11 check digits of CPF and CNPJ.
class CheckDigitSlipLibrary : public BankSlipLibrary {
public:
    bool LoadACBrDLL() override { return true; }
    QString GetTipoCobranca(const QString&) override { return QString(); }
    bool DoValidaCNPJCPF(const QString& kind, const QString& number) override;
};

// The check digits of a CPF (11 digits) and a CNPJ (14 digits); a number
// of one repeated digit is not valid.
bool ValidCPF(const QString& number);
bool ValidCNPJ(const QString& number);

// ValorParc: the charge's value over its installments, to cents (halves
// away from zero); none when either is missing or there are no
// installments.
std::optional<Money> InstallmentValue(std::optional<Money> value, std::optional<int> installments);
// The k-th of n installments (k from 1): ValorParc for each but the last,
// which takes the remainder, so that the installments add up to the value
// (100.00 in 3: 33.33, 33.33, 33.34).
Money InstallmentAmount(Money value, int installments, int k);

class Billing {
public:
    explicit Billing(HotelModel& model);
    ~Billing();
    Billing(const Billing&) = delete;
    Billing& operator=(const Billing&) = delete;

    vrd::TVRDTable& TBCobr() { return *tbCobr_; }
    vrd::TVRDTable& TBContCobr() { return *tbContCobr_; }
    vrd::data::TDataSource& DsTBCobr() { return *dsTBCobr_; }
    vrd::data::TDataSource& DsTBContCobr() { return *dsTBContCobr_; }

    // The bank-slip library (the check-digit form until another is set;
    // null restores it).
    BankSlipLibrary& Library() { return *library_; }
    void SetLibrary(BankSlipLibrary* library);
    // The reservations query of the reservations list, while it exists: a
    // charge saved meanwhile is linked to its reservation.
    vrd::data::TDataSet* QryRes = nullptr;

    // The payer picker: a chosen guest's name becomes the payer (which
    // fills the empty payer fields); no choice empties the payer's name.
    void SelHospCobrExecute();
    // The account picker: true with the charge on the chosen account; no
    // choice cancels the charge's edit (false).
    bool SelContCobrExecute();
    // The account row in edit takes the greatest number of its charges
    // ("00001" when it has none), written only when it differs.
    void AtualizaUltimoNossoNumero();

private:
    void BindCharges();
    void BindAccounts();
    void NomeSacadoChange();
    void DsTBCobrUpdateData();
    void TBCobrBeforePost();
    void TBCobrAfterPost();
    void TBCobrBeforeDelete();
    void DsTBContCobrUpdateData();
    void TBContCobrBeforePost();
    // Steps of the charge's save.
    bool OnChargeAccount();
    void CheckRange();
    void TakeNumber();
    bool NumberTaken();
    void LinkToContext();
    void LockAccounts();
    void ReloadAccount();
    // The failed save rolled back: a number given by it cleared, the
    // account shown as stored.
    void ChargeSaveFailed();
    std::optional<QString> GuestNamed(const QString& name, vrd::TVRDQuery& q);
    void OpenWork(const QString& sql, const QString& param, const QVariant& value);

    HotelModel& model_;
    vrd::TVRDTable* tbCobr_ = nullptr;
    vrd::TVRDTable* tbContCobr_ = nullptr;
    vrd::data::TDataSource* dsTBCobr_ = nullptr;
    vrd::data::TDataSource* dsTBContCobr_ = nullptr;
    vrd::TVRDQuery* work_ = nullptr;
    CheckDigitSlipLibrary checkDigits_;
    BankSlipLibrary* library_ = &checkDigits_;
    // A charge's save is under way (its account posts are part of it).
    bool chargeSaving_ = false;
    // The number the save gave (cleared again when the save fails).
    bool numberGiven_ = false;
    // The range's end was reached: told after the commit.
    bool limitReached_ = false;
};

}  // namespace quarvel::model
