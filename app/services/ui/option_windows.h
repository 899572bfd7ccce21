#pragma once
// The windows of the option dialog, the masked input box and the combo
// choice, laid out by the rules of option_lists.h and input_rules.h. Each
// is built, shown modally and freed within one call; widgets carry object
// names for tests: "RadioGroup" with "Option0"..., "Edit", "ComboBox",
// "Prompt", and the buttons "OK" and "Cancel".

#include <QString>
#include <QStringList>

#include "app/services/input_rules.h"

class QObject;
class QWidget;

namespace quarvel {

class TranslationLookup;

// The average character of a widget's font (TamanhoMedioCaractere).
AverageChar MeasureAverageChar(const QWidget& widget);

bool RunGroupBoxDialog(const QString& caption, const QStringList& options, int& index, TranslationLookup* lang,
                       QWidget* parent);
bool RunInputMaskWin(const QString& caption, const QString& prompt, const QString& mask, QString& text,
                     bool password, TranslationLookup* lang, QWidget* parent);
bool RunInputCombo(const QString& caption, const QString& prompt, const QStringList& items, QString& result,
                   QObject* control, TranslationLookup* lang, QWidget* parent);

}  // namespace quarvel
