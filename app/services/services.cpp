/*
 * Handles failures, missing files and the deletion of extracted files for one desk. A failure goes
 * through WordsForFailure with lang_, which yields the words for the dialog and a detail for
 * standard error; FailureText takes the words alone.
 */
#include "app/services/services.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "app/services/failure_words.h"

namespace quarvel {

// The lambda reads mainWindow_, which is initialised after lang_, so it may be called only once
// construction has ended.
Services::Services(Settings& settings, Dialogs& dialogs, Screen& screen)
    : settings_(settings), dialogs_(dialogs), screen_(screen), lang_([this] { return PegaFecharAgora(); }) {
    VistaOuPosterior = IsVistaOrLater();
}

QString Services::FailureText(const std::exception& e) { return WordsForFailure(e, lang_).Shown; }

// The result comes from the last look at the disk, not from remove, so a file that was absent from
// the start counts as deleted.
bool Services::ExcluirArquivoExtraido(const QString& fileName, bool systemFolder) {
    const QString path = (systemFolder ? PegaPastaSistema() : AplicationDataPath()) + fileName;
    if (QFileInfo::exists(path)) QFile::remove(path);
    return !QFileInfo::exists(path);
}

void Services::MSGNotFileExists(const QString& path) {
    dialogs_.ShowMessageDlg(Tr(Pt("O arquivo ")) + path + Tr(Pt(" não existe!")), kMsgInformacao, kButtonsOK);
}

void Services::ApplicationEventsException(const std::exception& e) {
    const FailureWords words = WordsForFailure(e, lang_);
    // The engine's own text goes to the program's log (its standard error)
    // for support; the screen has the words.
    if (!words.Detail.isEmpty()) std::fprintf(stderr, "quarvel: %s\n", words.Detail.toLocal8Bit().constData());
    dialogs_.ShowMessageDlg(words.Shown, kMsgProblema, kButtonsOK);
}

}  // namespace quarvel
