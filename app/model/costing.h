#pragma once
// The costing sheet of a catalogue product, as plain functions over exact
// decimals: a value is a count of hundred-millionths, a product of two
// values is rounded half away from zero to that scale. Nothing on the way
// is rounded to cents (cost 12.35 with 10 % IPI and a 15 % margin is
// 15.4375, a gross percentage 47.0588...): only the sale price the sheet
// stores for sale is, at the end, half away from zero.
//
//   acquisition   VLR_J_AQUIS, VLR_IPI, VLR_FRETE, VLRCRE_ICMS = percentage
//                 x cost / 100; with B = cost + interest value,
//                 CUSTOAQUIS = B + B x IPI% / 100 + B x freight% / 100
//                 - B x ICMS credit% / 100.
//   sale cost     VLR_ICMS, VLR_IMPOSTO, VLR_COMISS = percentage x cost
//                 / 100; CUSTOVENDA = taxes% + ICMS% + commission%;
//                 VLRCUSTAQU = CUSTOVENDA x cost / 100.
//   gross         PERCLBRUTO = (sale / (cost + interest value) - 1) x 100;
//                 with cost plus interest 0 the sale price becomes that 0
//                 and the percentage is empty.
//   margin        VLR_L_LIQ = margin% x cost / 100; the sale price =
//                 VLRCUSTAQU + CUSTOAQUIS + VLR_L_LIQ, to cents.

#include <cstdint>
#include <optional>

namespace quarvel::model {

// Hundred-millionths: room for the products of the sheet's percentages
// and prices up to 90 billion.
using Scaled = int64_t;
inline constexpr Scaled kScale = 100000000;

Scaled ScaledFromFloat(double value);
double ScaledToFloat(Scaled value);
// a x b / 100 at the scale.
Scaled PercentOf(Scaled percent, Scaled value);
// Rounded half away from zero to cents.
Scaled ToCents(Scaled value);


struct CostSheet {
    // Typed.
    Scaled Cost = 0, Sale = 0;
    Scaled InterestPct = 0, IpiPct = 0, FreightPct = 0, IcmsCreditPct = 0;
    Scaled IcmsPct = 0, TaxesPct = 0, CommissionPct = 0, MarginPct = 0;
    // Computed.
    Scaled InterestValue = 0, IpiValue = 0, FreightValue = 0, IcmsCreditValue = 0;
    Scaled AcquisitionCost = 0;
    Scaled IcmsValue = 0, TaxesValue = 0, CommissionValue = 0;
    Scaled SaleCostPct = 0, SaleCostValue = 0;
    Scaled MarginValue = 0;
    std::optional<Scaled> GrossPct;
};

// The sale price the sheet stores: its components added, to cents.
Scaled SalePrice(const CostSheet& s);

// The value of one of the four acquisition percentages (its OnChange), and
// of the three sale-cost ones.
void AcquisitionValues(CostSheet& s);
void SaleCostValues(CostSheet& s);
// CalcCustAquis, CalcCustVend (which runs CalcCustAquis and then
// CalcPrecVend) and CalcPrecVend.
void CalcCustAquis(CostSheet& s);
void CalcCustVend(CostSheet& s);
void CalcPrecVend(CostSheet& s);
// The margin typed: its value, CalcCustVend, then the sale price.
void MarginChanged(CostSheet& s);

}  // namespace quarvel::model
