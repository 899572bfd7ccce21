#pragma once
// The language in force: set up at start, applied on request, restored to
// English, and the fallback to Portuguese when the dictionary cannot be
// used. The settings keep the choice (section "Config"): "Lang", the list
// number as text (empty or absent: 18), and "NewLang", the dictionary's
// generation ("81"; 80 or less, or none, discards the file on disk and the
// stored language).
//
// The target language is a value of this logic (Target); the translation
// editor's target combo box shows it. What needs widgets (capturing every
// window, the editor's controls) comes through LangControls, which the
// windows layer supplies; without it only the logic runs.

#include <QString>
#include <functional>

#include "app/services/lang_grid.h"
#include "app/services/text.h"

namespace quarvel {

class Services;

// The display labels of the data module's datasets, for the capture.
class DisplayLabels {
public:
    virtual ~DisplayLabels() = default;
    // Calls visit with each non-empty display label; its answer becomes the
    // label.
    virtual void VisitDisplayLabels(const std::function<QString(const QString&)>& visit) = 0;
};

// The texts a component outside the widgets keeps (the user-access
// component's texts and notice templates): it registers with the capture
// and receives, when the window it belongs to is captured, the two
// translations and the six user-access values.
struct UserAccessValues {
    QString NameLine, LoginLine, PasswordLine, EmailLine, ProfileLine, Greeting;
    // The application title, translated with the base list.
    QString Title;
};

class CapturedTexts {
public:
    virtual ~CapturedTexts() = default;
    virtual void CaptureTexts(const std::function<QString(const QString&)>& base,
                              const std::function<QString(const QString&)>& source,
                              const UserAccessValues& values) = 0;
};

// What the set-up needs of the windows layer.
class LangControls {
public:
    virtual ~LangControls() = default;
    // Creates the translation editor's reusable controls (search edit,
    // buttons, "Todos", the grid, the file dialogs, the two language combo
    // boxes with their flags).
    virtual void CreateControls() {}
    // Captures every window on the screen, in the screen's order.
    virtual void CaptureWindows() {}
    // The set-up's state changed (target, Save, Apply, Restore).
    virtual void StateChanged() {}
};

class LangSetup {
public:
    explicit LangSetup(Services& services);

    void SetControls(LangControls* controls) { controls_ = controls; }
    LangControls* Controls() const { return controls_; }
    void SetModule(DisplayLabels* module) { module_ = module; }
    DisplayLabels* Module() const { return module_; }

    // "lang.lng" in the data folder.
    QString DictionaryPath() const;

    // The set-up, once, before anything is translated. A stored "Lang" that
    // is not a list number raises; any failure to use the dictionary puts
    // Portuguese in force (VoltaIdiomaBase) without a message.
    void IniciaLang();
    // Puts the target language in force.
    void BtnLangAplicarClick();
    // Puts English (list 18) in force, whatever the target shows.
    void BtnLangRestaurarClick();
    // Puts the base language in force after a failed load.
    void VoltaIdiomaBase();
    // Shows or hides what serves only in Brazil by the language in force:
    // the charges menu and its button, the option "Emitir Boleto, Carnê ou
    // Recibo" of the print choices.
    void NotBrLang();

    // The capture of everything: the title registered, every window, the
    // data module's labels from the language in force, the working pair
    // refilled.
    void CapturaTextosTudo();
    // The data module's display labels through CadastraLang with list.
    void CapturaTextosModulo(DisplayLabels* module, int list);

    // Save: the editor's grid written into the lists (once the grid is in
    // use), the dictionary written to its path, then Save off, Apply on.
    void GravaDicionario();

    // The editor's grid table. It follows the dictionary from its first use
    // on (the editor's first opening): filled from the lists, grown with
    // them, rebuilt when a file is loaded.
    RegLangTable& Grid();

    // The target language (the target combo box's item).
    int Target() const { return target_; }
    void SetTarget(int list);
    bool SaveEnabled() const { return saveEnabled_; }
    void SetSaveEnabled(bool enabled);
    bool ApplyEnabled() const { return applyEnabled_; }
    bool RestoreEnabled() const { return restoreEnabled_; }
    // The editor's long loops switch Restore off while they run.
    void SetRestoreEnabled(bool enabled) {
        restoreEnabled_ = enabled;
        Changed();
    }

private:
    void Changed();

    Services& services_;
    LangControls* controls_ = nullptr;
    DisplayLabels* module_ = nullptr;
    int target_ = 18;
    bool saveEnabled_ = false;
    bool applyEnabled_ = true;
    bool restoreEnabled_ = false;
    RegLangTable grid_;
    bool gridTied_ = false;
};

}  // namespace quarvel
