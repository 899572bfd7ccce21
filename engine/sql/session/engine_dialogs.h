#pragma once
// The engine's own dialogs, behind one replaceable interface: the engine
// never draws a window. The application installs an implementation that
// shows real windows (texts in English, as below); the default one, in
// force until then and in every headless program, shows nothing, answers
// No and Cancel, and never aborts its wait window.
//
// A database component with SilentMode on never calls the interface.
//
// TVRDWaitWindowModel holds the rules of the progress window without any
// widget, so that an implementation only draws what the model says.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vrd {

class TVRDDatabase;

// Texts of the dialogs.
inline constexpr std::string_view kRepairQuestion =
    "Database file was not correctly closed last time. Do you want to repair it?";
inline constexpr std::string_view kOldFormatNotice =
    "Database file you are opening is of old format. It will be converted to the current Verdanil Database "
    "format now. It is recommended to make a backup of the database before continuing.";
inline constexpr std::string_view kPasswordCaption = "Database authentication";
inline constexpr std::string_view kPasswordLabel = "Password:";
inline constexpr std::string_view kWaitCaption = "Please Wait...";
inline constexpr std::string_view kWaitDefaultText = "Wait...";
inline constexpr std::string_view kWaitAbortButton = "Abort";
inline constexpr std::string_view kWaitBackgroundButton = "Background Mode";

class TVRDEngineDialogs {
public:
    virtual ~TVRDEngineDialogs() = default;

    // kRepairQuestion with Yes and No; true for Yes.
    virtual bool AskRepair() { return false; }
    // kOldFormatNotice with OK.
    virtual void ShowOldFormatNotice() {}
    // The log of a rebuild, as a warning with OK.
    virtual void ShowRebuildLog(const std::string& log) {}
    // The password prompt (kPasswordCaption, kPasswordLabel, the name text
    // above the field, OK and Cancel), its field empty. OK puts the typed
    // text into password and answers true; Cancel answers false.
    virtual bool PromptPassword(std::string_view nameText, std::string& password) { return false; }

    // The progress window of one long operation: started with a message,
    // told the percentage done (the answer is whether to go on), finished.
    virtual void WaitStart(std::string_view message) {}
    // Shows the started window now, whatever its timer says.
    virtual void WaitShow() {}
    virtual bool WaitProgress(int32_t percent) { return true; }
    virtual void WaitFinish() {}

    // Lets the application handle the events that wait.
    virtual void ProcessPendingEvents() {}
};

// The process-wide instance: the default one unless replaced.
TVRDEngineDialogs& EngineDialogs();

// Installs dialogs for the process until it goes out of scope, then puts
// the previous ones back.
class ScopedEngineDialogs {
public:
    explicit ScopedEngineDialogs(TVRDEngineDialogs& dialogs);
    ~ScopedEngineDialogs();
    ScopedEngineDialogs(const ScopedEngineDialogs&) = delete;
    ScopedEngineDialogs& operator=(const ScopedEngineDialogs&) = delete;

private:
    TVRDEngineDialogs* previous_;
};

// The password prompt for a database component (its name text is empty):
// OK stores the typed text as the component's Password and answers true;
// Cancel leaves Password as it was and answers false.
bool AskDatabasePassword(TVRDDatabase& database, std::string_view nameText = {});

// The rules of the progress window. Time comes from the clock given (in
// milliseconds), so tests drive it.
//
//   Start(message)    the message shown, not aborted, not finished, hidden;
//                     the show timer runs from now
//   Progress(p)       the bar at p; when the timer has run kShowDelayMs it
//                     stops, and the window shows if the work is not
//                     finished and the bar is at kShowLimit or less, so work
//                     half done within the delay never shows it. Answers
//                     whether to go on (not aborted).
//   Abort()           the next Progress answers false
//   BackgroundMode()  hidden, the application minimised
//   Restore()         the application back; Start again with the current
//                     message, so the window comes back after the delay
//                     under the same rule
//   Finish()          hidden and finished; the application restored
class TVRDWaitWindowModel {
public:
    static constexpr int64_t kShowDelayMs = 500;
    static constexpr int32_t kShowLimit = 50;

    using Clock = std::function<int64_t()>;
    explicit TVRDWaitWindowModel(Clock clock) : clock_(std::move(clock)) {}

    void Start(std::string_view message);
    bool Progress(int32_t percent);
    // The timer's tick: shows the window when its time has come.
    void Tick();
    void Abort() { aborted_ = true; }
    void BackgroundMode();
    void Restore();
    void Finish();

    bool Shown() const { return shown_; }
    bool Aborted() const { return aborted_; }
    bool Finished() const { return finished_; }
    bool Minimised() const { return minimised_; }
    int32_t Position() const { return position_; }
    const std::string& Message() const { return message_; }

private:
    Clock clock_;
    std::string message_{kWaitDefaultText};
    int32_t position_ = 0;
    int64_t timerStart_ = 0;
    bool timerOn_ = false;
    bool shown_ = false;
    bool aborted_ = false;
    bool finished_ = false;
    bool minimised_ = false;
};

}  // namespace vrd
