#pragma once
// The settings window of the display formats (CoinSimbolDateFormatWin):
// 159 x 103, centred on the main form.
//
//   date      "Formato" and a list of the 33 date formats ("FormatCombo",
//             the one in force selected, else the first), "Exemplo" and
//             today's date in the chosen format ("Example").
//   currency  "Símbolo" and an editable list of the 28 symbols
//             ("SymbolCombo", starting with the symbol in force),
//             "Posição" with "Esquerda" and "Direita" ("PositionCombo").
//
// OK ("OK") stores, applies and has the reception board rebuilt
// (DisplayFormats::StoreDateFormat, StoreCurrency); closing the window
// otherwise changes nothing. True when OK was pressed.

class QWidget;

namespace quarvel {

class Services;

bool CoinSimbolDateFormatWin(Services& services, bool currency, QWidget* parent = nullptr);

}  // namespace quarvel
