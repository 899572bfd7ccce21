/*
 * Keeps the process-wide dialogs pointer, which scoped objects swap and put back, and decides from
 * the clock, the percentage and a few flags when the wait window shows.
 */
#include "engine/sql/session/engine_dialogs.h"

#include "engine/sql/session/database.h"

namespace vrd {

namespace {

TVRDEngineDialogs& DefaultDialogs() {
    static TVRDEngineDialogs dialogs;
    return dialogs;
}

TVRDEngineDialogs* current = nullptr;

}  // namespace

TVRDEngineDialogs& EngineDialogs() { return current != nullptr ? *current : DefaultDialogs(); }

// Scopes must end in reverse order of creation, since each puts back the pointer it found.
ScopedEngineDialogs::ScopedEngineDialogs(TVRDEngineDialogs& dialogs) : previous_(current) { current = &dialogs; }

ScopedEngineDialogs::~ScopedEngineDialogs() { current = previous_; }

bool AskDatabasePassword(TVRDDatabase& database, std::string_view nameText) {
    std::string typed;
    if (!EngineDialogs().PromptPassword(nameText, typed)) return false;
    database.Password = typed;
    return true;
}

void TVRDWaitWindowModel::Start(std::string_view message) {
    message_ = std::string(message);
    aborted_ = false;
    shown_ = false;
    finished_ = false;
    timerStart_ = clock_();
    timerOn_ = true;
}

// Fires once per Start: started at 1000, a tick at 1499 does nothing, while one at 1500 stops the
// timer and shows the window at 50 percent but not at 51.
void TVRDWaitWindowModel::Tick() {
    if (!timerOn_ || clock_() - timerStart_ < kShowDelayMs) return;
    timerOn_ = false;
    if (!finished_ && position_ <= kShowLimit && !minimised_) shown_ = true;
}

bool TVRDWaitWindowModel::Progress(int32_t percent) {
    position_ = percent;
    Tick();
    return !aborted_;
}

void TVRDWaitWindowModel::BackgroundMode() {
    shown_ = false;
    timerOn_ = false;
    minimised_ = true;
}

// Start leaves position_ alone, so a bar still past kShowLimit when the delay ends stays hidden.
void TVRDWaitWindowModel::Restore() {
    minimised_ = false;
    Start(std::string(message_));
}

void TVRDWaitWindowModel::Finish() {
    shown_ = false;
    timerOn_ = false;
    minimised_ = false;
    finished_ = true;
}

}  // namespace vrd
