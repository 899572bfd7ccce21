#pragma once
// The link dialog "Link de Acesso": the address in a memo, to read or copy,
// and the buttons Copiar, OK and Cancelar. Copiar puts the address on the
// clipboard; both Copiar and OK answer true.

#include "app/services/web.h"

class QWidget;

namespace quarvel {

class TranslationLookup;

class QtLinkWindow : public LinkWindow {
public:
    // parent: the window it is centred on (none: the main form shown, else
    // the screen).
    explicit QtLinkWindow(TranslationLookup& lang, QWidget* parent = nullptr) : lang_(lang), parent_(parent) {}
    bool LinkAcessoWin(const QString& link) override;

private:
    TranslationLookup& lang_;
    QWidget* parent_;
};

}  // namespace quarvel
