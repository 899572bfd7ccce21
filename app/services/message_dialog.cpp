/*
 * Supplies a message dialog with its buttons, captions, Escape answer and countdown text. A set of
 * buttons is an int with one bit per entry of MessageButtons, and EscapeAnswer tests those same
 * bits.
 */
#include "app/services/message_dialog.h"

#include "app/services/dialogs.h"
#include "app/services/translation.h"

namespace quarvel {

const std::array<MessageButton, 11>& MessageButtons() {
    // The position is the bit number, so bit 3 is Cancel; reordering the entries would put them
    // out of step with the bits EscapeAnswer tests.
    static const std::array<MessageButton, 11> kButtons = {{
        {"Yes", Pt("&Sim"), kAnswerYes},
        {"No", Pt("&Não"), kAnswerNo},
        {"OK", Pt("&OK"), kAnswerOK},
        {"Cancel", Pt("&Cancelar"), kAnswerCancel},
        {"Abort", Pt("&Abortar"), kAnswerAbort},
        {"Retry", Pt("&Repetir"), kAnswerRetry},
        {"Ignore", Pt("&Ignorar"), kAnswerIgnore},
        {"All", Pt("&Todos"), kAnswerAll},
        {"NoToAll", Pt("Não &para Todos"), kAnswerNoToAll},
        {"YesToAll", Pt("Sim para To&dos"), kAnswerYesToAll},
        {"Help", Pt("A&juda"), 0},
    }};
    return kButtons;
}

std::optional<Phrase> KindCaption(int kind) {
    switch (kind) {
        case kMsgAtencao:
            return Pt("Atenção");
        case kMsgProblema:
            return Pt("Problema encontrado!");
        case kMsgInformacao:
            return Pt("Informação");
        case kMsgConfirme:
            return Pt("Confirme");
        default:
            return std::nullopt;
    }
}

int EscapeAnswer(int buttons) {
    if (buttons & (1 << 3)) return kAnswerCancel;
    if (buttons & (1 << 1)) return kAnswerNo;
    if (buttons & (1 << 2)) return kAnswerOK;
    // Reached with Yes alone, for example: buttons is 1, none of the three bits is set, and Cancel
    // is answered though the set has no such button.
    return kAnswerCancel;
}

QString CountdownText(TranslationLookup* lang, int counter, const QString& text) {
    auto look = [lang](Phrase p) { return lang != nullptr ? lang->LookupTranslation(p.Base()) : p.Base(); };
    return look(Pt("Esta mensagem se fechará automaticamente em ")) + QString::number(counter) +
           look(Pt(" segundo(s).")) + QChar(13) + text;
}

}  // namespace quarvel
