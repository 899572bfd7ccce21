#pragma once
// The translation editor's reusable controls, made once by the language
// set-up and owned by a hidden holder (the central form), so that their
// state lives between openings of the editor: the two language combo boxes
// with their flags, the search edit, the buttons Apply, Save, Cancel,
// Restore, Translate All, Translate Line and search, the check box "Todos"
// and the grid. (The dictionary's open and save dialogs are the shared
// dialogs' file choices.) They show the set-up's state: the target
// combo box its target, the buttons their enabled states; Apply and Restore
// run the set-up's commands. The windows capture goes through TextCapture.
// Qt's own texts follow the language in force (QtCatalogue), from the
// set-up's start and at every change.

#include <QIcon>
#include <memory>

#include "app/services/lang_setup.h"
#include "app/services/ui/qt_catalogue.h"
#include "app/services/ui/text_capture.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;

namespace quarvel {

class Services;

// The flag picture of list n (ListaBandeiras); empty when the program
// carries none.
QIcon LanguageFlag(int list);

class LangWidgets : public LangControls {
public:
    explicit LangWidgets(Services& services);
    ~LangWidgets() override;

    void CreateControls() override;
    void CaptureWindows() override { capture_.CaptureAllWindows(); }
    void StateChanged() override;

    TextCapture& Capture() { return capture_; }
    const QtCatalogue& QtTexts() const { return qtTexts_; }
    // Null until the set-up made them.
    QWidget* Holder() const { return holder_.get(); }
    QComboBox* SourceCombo() const { return source_; }
    QComboBox* TargetCombo() const { return target_; }
    QPushButton* ApplyButton() const { return apply_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* RestoreButton() const { return restore_; }
    QPushButton* TranslateAllButton() const { return translateAll_; }
    QPushButton* TranslateLineButton() const { return translateLine_; }
    QPushButton* SearchButton() const { return search_; }
    QCheckBox* AllCheck() const { return all_; }
    QLineEdit* SearchEdit() const { return searchEdit_; }
    QTableView* Grid() const { return grid_; }

private:
    QComboBox* MakeCombo(const char* name);
    QPushButton* MakeButton(const char* name, const QString& text, const QString& hint);

    Services& services_;
    TextCapture capture_;
    QtCatalogue qtTexts_;
    std::unique_ptr<QWidget> holder_;
    QComboBox* source_ = nullptr;
    QComboBox* target_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPushButton* translateAll_ = nullptr;
    QPushButton* translateLine_ = nullptr;
    QPushButton* search_ = nullptr;
    QCheckBox* all_ = nullptr;
    QLineEdit* searchEdit_ = nullptr;
    QTableView* grid_ = nullptr;
};

}  // namespace quarvel
