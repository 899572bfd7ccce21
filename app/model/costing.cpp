/*
 * Works out a cost sheet in integers scaled by kScale, widening products to 128 bits before they
 * are divided. MarginChanged drives the whole chain: margin value, then CalcCustVend, then the
 * sale price. The chain reads InterestValue as stored, so AcquisitionValues has to run first when
 * the cost or the interest percentage changes.
 */
#include "app/model/costing.h"

#include <cmath>

namespace quarvel::model {

namespace {
// n / d rounded half away from zero.
Scaled DivRound(__int128 n, __int128 d) {
    // The sign moves to the numerator, so that the half test below compares with a positive d.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    // Division truncates toward zero and r keeps the sign of n: -7 / 2 gives q = -3, r = -1, and 2
    // * 1 >= 2 moves q on to -4.
    const __int128 q = n / d, r = n % d;
    if (2 * (r < 0 ? -r : r) >= d) return static_cast<Scaled>(n < 0 ? q - 1 : q + 1);
    return static_cast<Scaled>(q);
}
}  // namespace

Scaled ScaledFromFloat(double value) {
    // NaN and infinity have no rounded integer, so they count as 0.
    if (!std::isfinite(value)) return 0;
    return static_cast<Scaled>(std::llroundl(static_cast<long double>(value) * kScale));
}
double ScaledToFloat(Scaled value) { return static_cast<double>(value) / kScale; }
Scaled PercentOf(Scaled percent, Scaled value) {
    return DivRound(static_cast<__int128>(percent) * value, static_cast<__int128>(100) * kScale);
}
// 12.345 is 1234500000; divided by 1000000 it rounds to 1235, and multiplied back it is 12.35.
Scaled ToCents(Scaled value) { return DivRound(value, kScale / 100) * (kScale / 100); }
Scaled SalePrice(const CostSheet& s) { return ToCents(s.SaleCostValue + s.AcquisitionCost + s.MarginValue); }

void AcquisitionValues(CostSheet& s) {
    s.InterestValue = PercentOf(s.InterestPct, s.Cost);
    s.IpiValue = PercentOf(s.IpiPct, s.Cost);
    s.FreightValue = PercentOf(s.FreightPct, s.Cost);
    s.IcmsCreditValue = PercentOf(s.IcmsCreditPct, s.Cost);
}

void SaleCostValues(CostSheet& s) {
    s.IcmsValue = PercentOf(s.IcmsPct, s.Cost);
    s.TaxesValue = PercentOf(s.TaxesPct, s.Cost);
    s.CommissionValue = PercentOf(s.CommissionPct, s.Cost);
}

// The percentages apply to cost plus interest, not to the value columns.
void CalcCustAquis(CostSheet& s) {
    const Scaled b = s.Cost + s.InterestValue;
    s.AcquisitionCost = b + PercentOf(s.IpiPct, b) + PercentOf(s.FreightPct, b) - PercentOf(s.IcmsCreditPct, b);
}

void CalcCustVend(CostSheet& s) {
    CalcCustAquis(s);
    s.SaleCostPct = s.TaxesPct + s.IcmsPct + s.CommissionPct;
    s.SaleCostValue = PercentOf(s.SaleCostPct, s.Cost);
    CalcPrecVend(s);
}

void CalcPrecVend(CostSheet& s) {
    const Scaled base = s.Cost + s.InterestValue;
    if (base == 0) {
        // Nothing to compare the sale price with.
        s.Sale = base;
        s.GrossPct.reset();
        return;
    }
    s.GrossPct = DivRound(static_cast<__int128>(s.Sale) * 100 * kScale, base) - 100 * kScale;
}

void MarginChanged(CostSheet& s) {
    s.MarginValue = PercentOf(s.MarginPct, s.Cost);
    CalcCustVend(s);
    s.Sale = SalePrice(s);
}

}  // namespace quarvel::model
