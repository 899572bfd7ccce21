#include "app/services/services.h"

namespace quarvel {

Services::Services(Settings& settings, Dialogs& dialogs, Screen& screen)
    : settings_(settings), dialogs_(dialogs), screen_(screen), lang_([this] { return PegaFecharAgora(); }) {
    VistaOuPosterior = IsVistaOrLater();
}

QString Services::FailureText(const std::exception& e) {
    if (const auto* own = dynamic_cast<const AppError*>(&e)) return own->Text(lang_);
    return FromEngine(e.what());
}

void Services::MSGNotFileExists(const QString& path) {
    dialogs_.ShowMessageDlg(Tr(Pt("O arquivo ")) + path + Tr(Pt(" não existe!")), kMsgInformacao, kButtonsOK);
}

void Services::ApplicationEventsException(const std::exception& e) {
    dialogs_.ShowMessageDlg(FailureText(e), kMsgProblema, kButtonsOK);
}

}  // namespace quarvel
