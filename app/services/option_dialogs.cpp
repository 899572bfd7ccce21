/*
 * Puts the option and date-range questions to the dialog service and leaves the answers in the
 * object's public fields, which a caller reads after a true result.
 */
#include "app/services/option_dialogs.h"

#include "app/services/services.h"

namespace quarvel {

bool OptionDialogs::GroupBoxDialog(const QString& key, int slot) {
    TranslationLookup& lang = services_.Lang();
    const BuiltOptions built = ListGroupBox.Build(
        key, [&lang](const QString& phrase) { return lang.CadastraLang(phrase, lang.LangBase, lang.LangAtiva); });
    int index = 0;
    // Returning before the assignment keeps the slot's previous index on cancel.
    if (!services_.Dlg().GroupBoxDialog(built.Caption, built.Options, index)) return false;
    if (built.Options.isEmpty()) index = -1;
    (slot == 1 ? OpcaoSelecionada : OpcaoSelecionada2) = index;
    return true;
}

bool OptionDialogs::PegaIntervaloDatas() {
    QDateTime start;
    if (!services_.Dlg().IntervaloDatasWin(true, false, QDateTime(), start)) start = QDateTime();
    DataInicialIntervalo = start;
    if (!DataInicialIntervalo.isValid()) return false;
    QDateTime end;
    // A cancelled end date leaves this field invalid while the start just chosen stays.
    if (!services_.Dlg().IntervaloDatasWin(false, false, DataInicialIntervalo, end)) end = QDateTime();
    DataFinalIntervalo = end;
    return DataFinalIntervalo.isValid();
}

}  // namespace quarvel
