#pragma once

#include "platform/Scheduler.h"
#include "platform/WebEngine.h"
#include "stage/LookGuard.h"
#include "stage/StageCommand.h"
#include "stage/StageEvent.h"
#include "support/Logger.h"
#include "support/Observable.h"
#include "support/RawValue.h"
#include "support/Task.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murel {

class StageRelay;

// One stage: a web view running the stage page from the stage directory with every network
// access blocked. It numbers and posts commands (queueing them until the page is ready),
// acts on the page's events, guards plays of imported items and reloads the page after a
// crash of its content process, unless the page keeps crashing. Main thread only.
class StageController {
public:
    // The play of an imported item that a crash-guard mark brackets.
    struct GuardedPlay {
        std::int64_t seq = 0;
        std::string lookID;
        // Absent when it could not be written or was ended by a pause.
        std::optional<LookGuard::Mark> mark;
        // When the page last reported the play's palette (or the play resumed).
        std::optional<MonotonicInstant> mountedAt;
        bool drewFrames = false;
        bool endedByPause = false;

        bool operator==(const GuardedPlay&) const = default;
    };

    // Blocks every load except the stage scheme and blob URLs.
    static constexpr std::string_view networkBlockRules =
        "[{\"trigger\":{\"url-filter\":\".*\"},\"action\":{\"type\":\"block\"}},\n"
        " {\"trigger\":{\"url-filter\":\"^murel-stage:\"},\"action\":{\"type\":\"ignore-previous-rules\"}},\n"
        " {\"trigger\":{\"url-filter\":\"^blob:\"},\"action\":{\"type\":\"ignore-previous-rules\"}}]";
    static constexpr std::string_view pageURL = "murel-stage://stage/index.html";
    static constexpr std::string_view ruleListIdentifier = "murel-stage-offline";
    static constexpr std::string_view messageHandlerName = "murel";
    static constexpr Duration pageLoadTimeout = Duration(60);
    static constexpr Duration crashWindow = Duration(60);

    // The controller's own failures, told to the owner apart from the page's reports.
    enum class Failure {
        // The page kept crashing or failing to load: it is not reloaded any more.
        crashedRepeatedly,
        // The rule list did not compile: the page was never loaded.
        offlineRules,
    };

    struct Options {
        // Asks the engine to draw faster than 60 frames a second where it can.
        bool unlockHighRefresh = false;
        // Keeps the page running while its window counts as hidden.
        bool ignoresWindowOcclusion = false;
        // Guards plays of imported items; none for a stage that plays none.
        std::optional<LookGuard> lookGuard {};
    };

    // Makes no web view and starts nothing.
    StageController(std::filesystem::path stageDirectory, Options options, WebEngine& engine = webEngine());
    ~StageController();
    StageController(const StageController&) = delete;
    StageController& operator=(const StageController&) = delete;

    // The stage's web view, made (and its rules compiled, then its page loaded) on the first
    // call after construction or tearDown. The caller shows and sizes it.
    std::shared_ptr<WebView> makeWebView();
    // Posts the command when the page is ready, else queues it (transient ones are dropped).
    void send(StageCommand command);
    // Drops the web view and every queued or remembered command; the controller can be used again.
    void tearDown();
    // The program is about to end. The signal that ends it may end the web content first (one
    // sent to the whole process group, as Ctrl-C, a logout or a service stop send): from now on
    // that is no crash, so it is told at info level and the page is not loaded again.
    void prepareForQuit() { quitting_ = true; }

    // Observed state: each signal tells of real changes only.
    bool isReady() const { return isReady_.get(); }
    ChangeSignal& isReadyChanged() { return isReady_.signal(); }
    double fps() const { return fps_.get(); }
    ChangeSignal& fpsChanged() { return fps_.signal(); }
    const std::vector<std::string>& palette() const { return palette_.get(); }
    ChangeSignal& paletteChanged() { return palette_.signal(); }
    const std::optional<std::string>& lastError() const { return lastError_.get(); }
    ChangeSignal& lastErrorChanged() { return lastError_.signal(); }
    bool highRefreshUnlocked() const { return highRefreshUnlocked_.get(); }
    ChangeSignal& highRefreshUnlockedChanged() { return highRefreshUnlocked_.signal(); }

    // Plays passed to send: the "seq" of the latest play.
    std::int64_t playsSent() const { return playsSent_; }
    // The play the latest palette belongs to.
    std::optional<std::int64_t> paletteForPlay() const { return paletteForPlay_; }
    bool paletteIsForLatestPlay() const { return paletteForPlay_ == playsSent_; }
    const std::shared_ptr<WebView>& webView() const { return webView_; }

    const std::vector<StageCommand>& pending() const { return pending_; }
    const std::optional<GuardedPlay>& guarded() const { return guarded_; }
    bool rulesInstalled() const { return rulesInstalled_; }
    const std::filesystem::path& stageDirectory() const { return stageDirectory_; }
    const std::optional<LookGuard>& lookGuard() const { return lookGuard_; }

    // The owner's handler: every event the page sent, after the controller acted on it.
    std::function<void(const StageEvent&)> onEvent;
    // The owner's handler of the controller's own failures, with a description for the log.
    std::function<void(Failure, const std::string& description)> onFailure;
    // Clock of crash and health times; an owner may replace it before the web view is made.
    std::function<MonotonicInstant()> now;
    // Drawing time after which a guarded play counts as healthy.
    Duration healthyAfter = Duration(10);
    // The rule list compiled for this stage.
    std::string offlineRules = std::string(networkBlockRules);

    // Whether the engine may perform a navigation: only the stage page, in the main frame.
    static NavigationPolicy navigationPolicy(const NavigationAction& action);
    // Whether a message comes from the main frame of the stage page.
    static bool acceptsMessage(const ScriptMessage& message);

private:
    friend class StageRelay;

    void rulesCompiled(const std::shared_ptr<WebView>& view, std::shared_ptr<ContentRuleList> list, std::optional<std::string> errorDescription);
    void loadPage();
    void keepLatest(const StageCommand& command);
    void patchSpeed(double speed);
    void patchGlassPosition(double x, double y);
    void post(const StageCommand& command);
    void handleMessageBody(const JSONValue& body);
    void handleWebContentTermination();
    void handlePageLoadFailure(const std::string& description);
    void recoverFromLostPage(bool pageLoadFailed);
    void emit(const StageEvent& event);
    void fail(Failure failure, const std::string& description);

    void startGuardedPlay(const StageCommand& command);
    void endGuardedPlay();
    void followTransport(const StageCommand& command);
    void checkHealth(double fps);

    std::filesystem::path stageDirectory_;
    bool unlockHighRefresh_;
    bool ignoresWindowOcclusion_;
    WebEngine& engine_;
    Logger log_;

    Observable<bool> isReady_ {false};
    Observable<double> fps_ {0};
    Observable<std::vector<std::string>> palette_;
    Observable<std::optional<std::string>> lastError_;
    Observable<bool> highRefreshUnlocked_ {false};
    std::int64_t playsSent_ = 0;
    std::optional<std::int64_t> paletteForPlay_;

    std::shared_ptr<WebView> webView_;
    std::shared_ptr<StageRelay> navigationRelay_;
    std::vector<StageCommand> pending_;
    // Set while the queue goes out on ready, before observers hear that the page is ready.
    bool flushingQueue_ = false;
    bool rulesInstalled_ = false;
    std::optional<StageCommand> lastQuality_;
    std::optional<StageCommand> lastPlay_;
    std::optional<StageCommand> lastTransport_;
    std::optional<StageCommand> lastGlass_;
    std::optional<StageCommand> lastArea_;
    std::vector<MonotonicInstant> crashDates_;
    bool quitting_ = false;
    // Page loads that failed since the page was last ready. A timed-out load takes a whole
    // window, so a page that hangs would never reach three crash dates in one.
    int failedLoads_ = 0;

    std::optional<LookGuard> lookGuard_;
    std::optional<GuardedPlay> guarded_;

    // Lets the relays and the compile completion hold this controller weakly.
    Liveness liveness_;
};

// The words the logs write the controller's failures as.
template<>
struct RawValues<StageController::Failure> {
    static constexpr std::pair<StageController::Failure, std::string_view> table[] = {
        {StageController::Failure::crashedRepeatedly, "crashed"},
        {StageController::Failure::offlineRules, "offline-rules"},
    };
};

}  // namespace murel
