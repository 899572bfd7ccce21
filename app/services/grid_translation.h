#pragma once
// The machine translation of the translation editor's grid: Translate
// Line and Translate All fill the empty cells of the languages shown from
// the source column, one cell at a time, through a Translator.
//
// A cell keeps the phrase's menu accelerator where the answer allows, its
// leading and trailing blank, and the "< " and " >" of back and forward
// buttons (TraduzCelula). While a loop runs the editor's controls are off
// but Cancel, which clears the stop flag: the current cell finishes, the
// loop stops before the next. A failed request asks whether to go on (a
// time-out, an unreachable service, an aborted transfer) or retries at
// once (a reset by the peer); No ends the command silently.

#include <QString>
#include <functional>

namespace quarvel {

class RegLangTable;
class Services;
class Translator;

class GridTranslation {
public:
    GridTranslation(Services& services, RegLangTable& table, Translator& translator);

    // HabilitaJanelaTraducao: the editor's controls on or off (bound by the
    // window; Cancel shows while they are off).
    std::function<void(bool enable)> EnableWindow;
    // A cell written: the grid shows it.
    std::function<void(int row, int field)> FocusCell;

    // Translates phrase from the source field's language into the target
    // field of the row.
    void TraduzCelula(int row, const QString& phrase, int sourceField, int targetField);
    // The current row.
    void TraduzLinhaClick();
    // Every row not yet translated, from the first.
    void TraduzTudoClick();

private:
    // False when the command is to end (a failure not retried).
    bool TraduzLinha(int row);
    void Enable(bool enable);

    Services& services_;
    RegLangTable& table_;
    Translator& translator_;
};

}  // namespace quarvel
