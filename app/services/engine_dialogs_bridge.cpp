/*
 * Passes the engine's questions, notices and progress to the shared dialogs, converting texts both
 * ways; a long task runs WaitStart, then WaitProgress until it returns false or the work ends,
 * then WaitFinish.
 */
#include "app/services/engine_dialogs_bridge.h"

namespace quarvel {

bool EngineDialogsBridge::AskRepair() {
    return services_.Dlg().ShowMessageDlg(Lookup(vrd::kRepairQuestion), kMsgConfirme, kButtonsYesNo) == kAnswerYes;
}

void EngineDialogsBridge::ShowOldFormatNotice() {
    services_.Dlg().ShowMessageDlg(Lookup(vrd::kOldFormatNotice), kMsgInformacao, kButtonsOK);
}

void EngineDialogsBridge::ShowRebuildLog(const std::string& log) {
    services_.Dlg().ShowMessageDlg(FromEngine(log), kMsgAtencao, kButtonsOK);
}

bool EngineDialogsBridge::PromptPassword(std::string_view nameText, std::string& password) {
    QString label = Lookup(vrd::kPasswordLabel);
    if (!nameText.empty()) label = FromEngine(nameText) + QLatin1Char('\n') + label;
    QString typed;
    // password is written only after OK; a cancelled prompt leaves it untouched.
    if (!services_.Dlg().InputMaskWin(Lookup(vrd::kPasswordCaption), label, QString(), typed, true)) return false;
    password = ToEngine(typed);
    return true;
}

void EngineDialogsBridge::WaitStart(std::string_view message) {
    WaitWindow& wait = services_.Dlg().WaitWin();
    if (!wait.IsOpen()) wait.Show(true);
    wait.SetCaption(Lookup(vrd::kWaitCaption));
    wait.SetLabel(message.empty() ? Lookup(vrd::kWaitDefaultText) : FromEngine(message));
    wait.SetProgress(0);
}

bool EngineDialogsBridge::WaitProgress(int32_t percent) {
    WaitWindow& wait = services_.Dlg().WaitWin();
    if (wait.IsOpen()) wait.SetProgress(percent);
    // Events run before the request is read, so a click on Cancel made meanwhile stops the task at
    // this very step.
    services_.Scr().ProcessPendingEvents();
    return !wait.CancelRequested();
}

void EngineDialogsBridge::WaitFinish() {
    WaitWindow& wait = services_.Dlg().WaitWin();
    // Close also sets the cancel request, which stays set until the next show.
    if (wait.IsOpen()) wait.Close();
}

}  // namespace quarvel
