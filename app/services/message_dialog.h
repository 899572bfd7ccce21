#pragma once
// The rules of the shared message dialog, apart from its window: the
// buttons (named after their kind, captioned through LookupTranslation,
// each with its answer), the captions of the kinds, the answer of Escape,
// and the countdown line of a dialog that closes itself.
//
// A dialog with seconds > 0 closes itself after seconds + 1 "seconds"
// answering No (7), with or without a No button; its first tick comes one
// second after the call, and each tick rebuilds the text as
//   "Esta mensagem se fechará automaticamente em " N " segundo(s)." CR text
// from the text handed in, so lines never pile up. The countdown belongs
// to its own dialog: a dialog opened from inside another leaves the outer
// one's counter and timers alone.

#include <QString>
#include <array>
#include <optional>

#include "app/services/text.h"

namespace quarvel {

class TranslationLookup;

struct MessageButton {
    const char* Name;  // the button's object name
    Phrase Caption;
    int Answer;        // 0: the button does not close the dialog (Help)
};

// Indexed by the bit of the button set.
const std::array<MessageButton, 11>& MessageButtons();
// "Atenção", "Problema encontrado!", "Informação", "Confirme" for kinds 0 to
// 3; none for kind 4 (the window keeps the application's title).
std::optional<Phrase> KindCaption(int kind);
// The answer of Escape and of the close box: Cancel when the set has it,
// else No, else OK, else Cancel.
int EscapeAnswer(int buttons);
// lang may be null (the base language).
QString CountdownText(TranslationLookup* lang, int counter, const QString& text);

}  // namespace quarvel
