#pragma once
// The text capture of windows: every text of a live window passed through
// the translation (CadastraLang), so that a window made before a language
// was put in force shows it, and so that the texts of a window met in
// Portuguese are registered in the dictionary.
//
// Two translations are used: *base* (from the base list, Portuguese) and
// *source* (from the window's source list: the language in force, or the
// base list for a lookup dialog). The widget kinds and what each takes are
// the table kCaptureRules in text_capture.cpp.
//
// The main window is recognised by its object name (kMainWindowName); the
// others by properties: kLookupDialogProperty marks a lookup dialog and
// kTranslationEditorProperty the translation editor (whose caption rules
// are skipped); kTargetLanguageProperty marks the editor's target-language
// combo box.

#include <QString>
#include <functional>
#include <vector>

#include "app/services/lang_setup.h"

class QFont;
class QWidget;

namespace quarvel {

class Services;

inline constexpr const char* kLookupDialogProperty = "quarvelLookupDialog";
inline constexpr const char* kMainWindowName = "HOTELJanelaMenuPrincipal";
inline constexpr const char* kTranslationEditorProperty = "quarvelTranslationEditor";
inline constexpr const char* kTargetLanguageProperty = "quarvelTargetLanguage";

class TextCapture {
public:
    explicit TextCapture(Services& services);

    // AjustaFonte: "Arial", 10.
    static void AjustaFonte(QFont& font);

    // CapturaTextosJanela for one window.
    void CapturaTextosJanela(QWidget* window);
    // Every top-level window, in the application's order.
    void CaptureAllWindows();

    // Components outside the widgets whose texts the capture also passes:
    // each belongs to one window and is passed when that window is
    // captured (once per capture of every window, not once per window).
    void Register(CapturedTexts* texts, const QWidget* window) { owners_.push_back({texts, window}); }
    void Unregister(CapturedTexts* texts);

    // The application title after the last capture ("Perdanova" translated).
    const QString& Title() const { return title_; }

    // The 34 report labels that only make sense in Brazil (company tax
    // numbers), emptied unless the source is Portuguese.
    static const std::vector<QString>& BrazilOnlyLabels();

private:
    Services& services_;
    struct Owner {
        CapturedTexts* Texts;
        const QWidget* Window;
    };
    std::vector<Owner> owners_;
    QString title_;
};

}  // namespace quarvel
