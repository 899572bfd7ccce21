#pragma once
// The drop-down panels of the toolbar buttons, and the finders that tell a
// command which record grid it works on.
//
// CriarMenuButton floats a panel in a popup window of its own beside its
// button (the rectangle of MenuButtonRect), shows it and gives the button
// the focus; a click elsewhere closes the popup.
//
// The finders: a record-browser window registers itself under its number
// and says when it is the one in use; a lookup dialog is marked as one.
// PegaGridAtivo is the grid of the browser in use, else the first grid of
// the lookup dialog PegaIndiceForm finds (the active one, else the last one
// marked). Where nothing fits, or the window holds no grid with a dataset,
// the finders raise a worded error instead of handing back a wrong grid.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>

namespace vrd::data {
class TDataSet;
}

namespace quarvel {

void CriarMenuButton(QWidget& button, QWidget& panel, const QString& direction, int count);

// A grid of records: the record browsers' and lookup dialogs' grids derive
// from it.
class RecordGrid {
public:
    virtual ~RecordGrid() = default;
    // The dataset shown (null while none).
    virtual vrd::data::TDataSet* GridDataSet() const = 0;
};

// The kind of form a lookup dialog is.
inline constexpr const char* kLookupDialog = "TwwLookupDlg";

// Marks window as a form of that kind; a later mark comes later in the
// forms' order.
void MarkForm(QWidget& window, const char* kind);

class GridFinders {
public:
    // A record-browser window under its number (from 1).
    void RegisterBrowser(int number, QWidget& window);
    void UnregisterBrowser(int number);
    // The browser in use (0 or less: none).
    void SetBrowserInUse(int number) { inUse_ = number; }
    int BrowserInUse() const { return inUse_; }

    // The visible form of that kind that is active, else the last one
    // marked; null when none.
    static QWidget* PegaIndiceForm(const char* kind);
    // The form's first record grid; null when it has none.
    static RecordGrid* PegaIndiceGrid(QWidget* form);
    RecordGrid& PegaGridAtivo() const;
    vrd::data::TDataSet& PegaDataSetGrid() const;

private:
    int inUse_ = 0;
    std::map<int, QPointer<QWidget>> browsers_;
};

}  // namespace quarvel
