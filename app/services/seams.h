#pragma once
// What the shared services need of the layers above them, declared here and
// implemented there: the main window (while it exists), the screen, and
// the database administration's record-loop progress, downloads and URL
// probe. The program wires them into the desk's services.

#include <QString>
#include <functional>

namespace vrd::data {
class TDataSet;
}

namespace quarvel {

class TranslationGrid;

// The main window, while it exists.
class MainWindowSeam {
public:
    virtual ~MainWindowSeam() = default;
    // The close-now flag: the program is closing at once.
    virtual bool CloseNowFlag() const = 0;
    // The record-loop progress of the status bar's first panel (0 to 100).
    virtual void SetRecordLoopProgress(int percent) = 0;
    // Disables the main window and its reception board (before a repair)
    // and enables them again.
    virtual void WinDisable() = 0;
    virtual void WinEnable() = 0;
    // The language buttons of the title bar: the language button's flag
    // picture, and whether the restore button shows.
    virtual void ShowLanguageFlag(int flag) {}
    virtual void SetRestoreLanguageVisible(bool visible) {}
    // The features that only serve in Brazil (the charges menu and its
    // button) shown or hidden.
    virtual void SetBrazilOnlyVisible(bool visible) {}
    // The reception board reloaded (its refresh button).
    virtual void RefreshBoard() {}
};

// The screen: the busy cursor and the handling of pending window events
// during a long task. Nothing without windows.
class Screen {
public:
    virtual ~Screen() = default;
    virtual void SetBusyCursor(bool busy) {}
    virtual void ProcessPendingEvents() {}
};

// The progress of a record loop (the data module's ProcessDataSet).
class RecordLoopProgress {
public:
    virtual ~RecordLoopProgress() = default;
    // n of m records done; n -1 closes the progress at once; flag marks a
    // sequence of steps ("Carregando Informações...").
    virtual void ProcessDataSet(vrd::data::TDataSet* dataSet, int n, bool flag, int m) = 0;
    // The same over the translation editor's grid: the wait window is
    // neither opened nor closed, and its label names the grid's row.
    virtual void ProcessTranslationGrid(const TranslationGrid& grid, int n, bool flag, int m) = 0;
};

// One file fetched from the publisher's server into path.
class FileDownload {
public:
    virtual ~FileDownload() = default;
    // True when the file arrived whole.
    virtual bool Download(const QString& url, const QString& path) = 0;
};

// Whether a web address answers.
class UrlProbe {
public:
    virtual ~UrlProbe() = default;
    virtual bool TestaURL(const QString& url) = 0;
};

// The one way the program ends on its own (a database that cannot be
// opened, a failure the program cannot go on from). The request is kept;
// the program's main loop, or the start-up, sees it and leaves.
class ProgramEnd {
public:
    void Request(int exitCode) {
        requested_ = true;
        exitCode_ = exitCode;
        if (OnRequest) OnRequest(exitCode);
    }
    bool Requested() const { return requested_; }
    int ExitCode() const { return exitCode_; }
    // Set by the program: leaves a running event loop.
    std::function<void(int exitCode)> OnRequest;

private:
    bool requested_ = false;
    int exitCode_ = 0;
};

}  // namespace quarvel
