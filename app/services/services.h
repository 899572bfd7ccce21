#pragma once
// The shared services of one desk: what the central form of the program
// offered every layer (translation, dialogs, settings, folders, the failure
// sink), as small parts owned by the desk's context. No part is global: two
// desks in one process each have their own.

#include <QString>
#include <exception>

#include "app/services/dialogs.h"
#include "app/services/display_formats.h"
#include "app/services/lang_setup.h"
#include "app/services/option_dialogs.h"
#include "app/services/paths.h"
#include "app/services/seams.h"
#include "app/services/settings.h"
#include "app/services/translation.h"

namespace quarvel {

class Services {
public:
    Services(Settings& settings, Dialogs& dialogs, Screen& screen);
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    Settings& Config() { return settings_; }
    Dialogs& Dlg() { return dialogs_; }
    Screen& Scr() { return screen_; }
    TranslationLookup& Lang() { return lang_; }
    // The language in force: set-up, apply, restore.
    LangSetup& Languages() { return langSetup_; }
    ProgramEnd& End() { return end_; }
    // The display formats of money and dates.
    DisplayFormats& Formats() { return formats_; }
    QString FormataMoeda(double value) const { return formats_.FormataMoeda(value); }
    // The option lists and the option and date-range questions.
    OptionDialogs& Options() { return options_; }

    // Translation.
    QString Tr(Phrase phrase) { return lang_.Tr(phrase); }
    QString CadastraLang(const QString& phrase, int list, bool translate) {
        return lang_.CadastraLang(phrase, list, translate);
    }
    // False while no main window exists.
    bool PegaFecharAgora() const { return mainWindow_ != nullptr && mainWindow_->CloseNowFlag(); }

    // Folders and version.
    bool VistaOuPosterior = true;
    QString AplicationDataPath() const { return paths::AplicationDataPath(); }
    QString IniFileBase() const { return paths::IniFileBase(); }
    QString PegaPastaTemp() const { return paths::PegaPastaTemp(); }
    QString PegaPastaProgramas() const { return paths::PegaPastaProgramas(); }
    QString PegaPastaSistema() const { return paths::PegaPastaSistema(); }
    QChar GetWindowsDrive() const { return paths::GetWindowsDrive(); }
    bool IsVistaOrLater() const { return paths::IsVistaOrLater(); }
    QString GetVersion() const { return version_.isEmpty() ? paths::GetVersion() : version_; }
    // Tests: the version another build of the program would have.
    void SetVersion(const QString& version) { version_ = version; }
    QString NomeVersaoWindows() { return Tr(Pt("Desconhecido")); }
    static QString Palavra(const QString& text, int n) { return paths::Palavra(text, n); }

    // Deletes a file the program wrote out (from the system folder, or from
    // the data folder); true when it is gone afterwards.
    bool ExcluirArquivoExtraido(const QString& fileName, bool systemFolder);

    // "O arquivo " + path + " não existe!" (information, OK).
    void MSGNotFileExists(const QString& path);

    // The failure sink: a failure no caller took, shown translated as a
    // problem (kind 1) with OK, an engine failure in words of what happened
    // and what to do (failure_words.h) with its own text on standard error;
    // the window it came from stays as it was.
    void ApplicationEventsException(const std::exception& e);
    // The text a failure is shown with (WordsForFailure's Shown).
    QString FailureText(const std::exception& e);

    // The layers above, while they exist.
    MainWindowSeam* MainWindow() const { return mainWindow_; }
    void SetMainWindow(MainWindowSeam* window) { mainWindow_ = window; }
    RecordLoopProgress* Progress() const { return progress_; }
    void SetProgress(RecordLoopProgress* progress) { progress_ = progress; }
    FileDownload* Download() const { return download_; }
    void SetDownload(FileDownload* download) { download_ = download; }
    UrlProbe* Probe() const { return probe_; }
    void SetProbe(UrlProbe* probe) { probe_ = probe; }

private:
    Settings& settings_;
    Dialogs& dialogs_;
    Screen& screen_;
    QString version_;
    TranslationLookup lang_;
    ProgramEnd end_;
    DisplayFormats formats_{settings_};
    OptionDialogs options_{*this};
    LangSetup langSetup_{*this};
    MainWindowSeam* mainWindow_ = nullptr;
    RecordLoopProgress* progress_ = nullptr;
    FileDownload* download_ = nullptr;
    UrlProbe* probe_ = nullptr;
};

}  // namespace quarvel
