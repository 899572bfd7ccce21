#pragma once
// The engine's own dialogs (repair question, old-format notice, rebuild log,
// password prompt, progress window) shown through the desk's shared
// dialogs. The engine's English texts pass through LookupTranslation, as
// the platform packs' texts do. The progress window shows at once and its
// Cancel button stops the engine's work.

#include "app/services/services.h"
#include "engine/sql/session/engine_dialogs.h"

namespace quarvel {

class EngineDialogsBridge : public vrd::TVRDEngineDialogs {
public:
    explicit EngineDialogsBridge(Services& services) : services_(services) {}

    bool AskRepair() override;
    void ShowOldFormatNotice() override;
    void ShowRebuildLog(const std::string& log) override;
    bool PromptPassword(std::string_view nameText, std::string& password) override;
    void WaitStart(std::string_view message) override;
    bool WaitProgress(int32_t percent) override;
    void WaitFinish() override;
    void ProcessPendingEvents() override { services_.Scr().ProcessPendingEvents(); }

protected:
    QString Lookup(std::string_view english) { return services_.Lang().LookupTranslation(FromEngine(english)); }
    Services& services_;
};

}  // namespace quarvel
