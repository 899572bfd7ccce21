#pragma once
// Qt's own texts in the language in force: the words Qt's dialogs draw
// themselves (the file dialog's "Look in", "File name", "Save", "Choose";
// "Yes", "No" and "Cancel" of its message and input boxes) come from Qt's
// catalogue "qtbase_<language>" in Qt's translations folder (the Debian
// package qt6-translations-l10n). One catalogue is installed on the
// application at a time and swapped when the language in force changes.
// Brazilian Portuguese takes "pt_BR". A language Qt has no catalogue for
// leaves Qt's English.

#include <QString>
#include <memory>

class QTranslator;

namespace quarvel {

class QtCatalogue {
public:
    QtCatalogue();
    ~QtCatalogue();
    QtCatalogue(const QtCatalogue&) = delete;
    QtCatalogue& operator=(const QtCatalogue&) = delete;

    // Installs the catalogue of the language list (TranslationLookup's
    // list number) in place of the one in use; true when one was found.
    bool Use(int list);
    // The list whose catalogue is installed; -1 when none.
    int InUse() const { return list_; }
    // The catalogue's file name for a list ("qtbase_pt_BR"); empty for a
    // list out of range.
    static QString FileFor(int list);

private:
    std::unique_ptr<QTranslator> translator_;
    int list_ = -1;
};

}  // namespace quarvel
