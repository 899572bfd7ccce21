#pragma once
// The central form's option and date-range questions and what they leave
// behind: the option lists (ListGroupBox), the index chosen in the last
// confirmed option dialog of slot 1 (OpcaoSelecionada) and of any other
// slot (OpcaoSelecionada2), and the last date range. A cancelled question
// leaves them as they were, so callers act only on a true answer.

#include <QDateTime>
#include <QString>

#include "app/services/option_lists.h"

namespace quarvel {

class Services;

class OptionDialogs {
public:
    explicit OptionDialogs(Services& services) : services_(services) {}

    OptionLists ListGroupBox;
    int OpcaoSelecionada = 0;
    int OpcaoSelecionada2 = 0;
    // Invalid (the platform's 0) until chosen, and after a cancelled one.
    QDateTime DataInicialIntervalo;
    QDateTime DataFinalIntervalo;

    // The list of key as radio buttons: true on OK, with the index (-1 for
    // a list without options) in OpcaoSelecionada (slot 1) or
    // OpcaoSelecionada2.
    bool GroupBoxDialog(const QString& key, int slot = 1);
    // The start date, then the end date: true when both were chosen. A
    // cancelled start leaves DataFinalIntervalo as it was.
    bool PegaIntervaloDatas();

private:
    Services& services_;
};

}  // namespace quarvel
