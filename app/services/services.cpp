#include "app/services/services.h"

#include <QFile>
#include <QFileInfo>

namespace quarvel {

Services::Services(Settings& settings, Dialogs& dialogs, Screen& screen)
    : settings_(settings), dialogs_(dialogs), screen_(screen), lang_([this] { return PegaFecharAgora(); }) {
    VistaOuPosterior = IsVistaOrLater();
}

QString Services::FailureText(const std::exception& e) {
    if (const auto* own = dynamic_cast<const AppError*>(&e)) return own->Text(lang_);
    return FromEngine(e.what());
}

bool Services::ExcluirArquivoExtraido(const QString& fileName, bool systemFolder) {
    const QString path = (systemFolder ? PegaPastaSistema() : AplicationDataPath()) + fileName;
    if (QFileInfo::exists(path)) QFile::remove(path);
    return !QFileInfo::exists(path);
}

void Services::MSGNotFileExists(const QString& path) {
    dialogs_.ShowMessageDlg(Tr(Pt("O arquivo ")) + path + Tr(Pt(" não existe!")), kMsgInformacao, kButtonsOK);
}

void Services::ApplicationEventsException(const std::exception& e) {
    dialogs_.ShowMessageDlg(FailureText(e), kMsgProblema, kButtonsOK);
}

}  // namespace quarvel
