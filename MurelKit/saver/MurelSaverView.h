#pragma once

#include "content/Library.h"
#include "machine/SystemMonitor.h"
#include "platform/SaverHost.h"
#include "platform/SaverHostFacts.h"
#include "platform/SaverSurface.h"
#include "platform/Scheduler.h"
#include "clock/ClockGlassLink.h"
#include "clock/ClockModel.h"
#include "saver/SaverClockHost.h"
#include "saver/SaverModule.h"
#include "saver/SaverSizing.h"
#include "settings/WallpaperSettings.h"
#include "stage/QualitySettings.h"
#include "stage/StageController.h"
#include "support/Date.h"
#include "support/Observable.h"
#include "support/Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murel {

// What the saver view reads of the machine that no port of its own covers.
struct SaverMachine {
    std::function<bool()> onBattery = [] { return SystemMonitor::readPower().onBattery; };
    std::function<bool()> reducedMotion = [] { return false; };
    std::function<Date()> wallNow = Date::now;
};

// The view the screen saver shows: one stage filling it, the clock above it and the link that
// mirrors the clock's glass into the stage. It starts only once its host gave it a size or a
// second passed without one, plays light (battery tier at 30 fps) as a settings thumbnail,
// and keeps the stage in step with the settings, the lock screen and its host. Main thread only.
class MurelSaverView {
public:
    // The screen saver's own notifications on the distributed centre.
    static constexpr const char* willStopName = "com.apple.screensaver.willstop";
    static constexpr const char* didStopName = "com.apple.screensaver.didstop";
    static constexpr const char* lockShownName = "com.apple.screenLockUIIsShown";
    static constexpr const char* lockHiddenName = "com.apple.screenLockUIIsHidden";
    // Session states read through the host facts.
    static constexpr const char* lockShowingState = "com.apple.sessionagent.screenLockUIIsShowing";
    static constexpr const char* shieldShowingState = "com.apple.sessionagent.shieldWindowIsShowing";

    static constexpr Duration sizeFallback = Duration(1);
    static constexpr Duration heartbeatInterval = Duration(1);
    static constexpr Duration heartbeatTolerance = Duration(0.2);
    static constexpr Duration paletteFadeIn = Duration(0.8);
    static constexpr Duration clockReturnDelay = Duration(1);
    static constexpr Duration lightRestartWindow = Duration(3);
    static constexpr Duration noScreenLimit = Duration(2);
    static constexpr std::int64_t lightMaxFps = 30;

    MurelSaverView(Rect frame, bool isPreview, SaverModule& module, SaverSurface& surface, SaverHostFacts& facts,
        SaverClockHostMaker makeClockHost, SaverMachine machine = {});
    ~MurelSaverView();
    MurelSaverView(const MurelSaverView&) = delete;
    MurelSaverView& operator=(const MurelSaverView&) = delete;

    // Entries of the host.
    void viewDidMoveToWindow();
    void startAnimation();
    void stopAnimation();
    void viewDidChangeBackingProperties();
    void screensaverStops(const std::string& name);
    void lockScreenChanged(const std::string& name);

    void startStage();
    void stopStage(const std::string& reason);
    void hostSizeChanged(Size size);
    void armSizeFallback();
    bool shouldRunLight();
    bool hostIsSettingsPaneOnly();
    void keepWindowVisible();

    ClockSettings screensaverClockSettings();
    WallpaperSettings effectiveWallpaperSettings();
    void applySettings();
    void observeSettings(std::int64_t generation);
    StageCommand playCommand(const std::string& shaderID, std::optional<std::int64_t> transitionMs);
    QualitySettings qualitySettings(const WallpaperSettings& wallpaper);
    void heartbeatTick();
    void handleStageEvent(const StageEvent& event);

    // Tells who hosts the view; absent until the controller sets it.
    std::function<std::optional<SaverHost>()> host = [] { return std::nullopt; };

    bool isPreview() const { return isPreview_; }
    StageController* stage() const { return stage_.get(); }
    const SaverSizing& sizing() const { return sizing_; }
    bool runsLight() const { return runsLight_; }
    bool highRefresh() const { return highRefresh_; }
    std::int64_t observedRun() const { return observedRun_; }
    const std::optional<std::pair<WallpaperSettings, ClockSettings>>& applied() const { return applied_; }
    ClockModel& clock() { return *clock_; }
    bool hasClockHost() const { return clockHost_ != nullptr; }
    bool hasGlassLink() const { return glassLink_ != nullptr; }
    bool hasHeartbeat() const { return heartbeat_.has_value(); }
    bool isWaitingForSize() const { return fallbackTask_.has_value(); }

private:
    void startRequest();
    void sendQuality();
    void scheduleHeartbeat();
    bool stopForGoneHost();
    std::optional<double> secondsSinceRunEnded();
    void logHostLiveness(const SaverHost& host);
    double referenceWidth();

    bool isPreview_;
    SaverModule& module_;
    SaverSurface& surface_;
    SaverHostFacts& facts_;
    SaverMachine machine_;

    std::shared_ptr<StageController> stage_;
    SaverClockHostMaker makeClockHost_;
    std::unique_ptr<SaverClockHost> clockHost_;
    std::unique_ptr<ClockGlassLink> glassLink_;
    const std::shared_ptr<ClockModel> clock_;
    std::unique_ptr<Library> library_;
    std::optional<Task> heartbeat_;
    std::optional<Task> clockReturn_;
    std::optional<MonotonicInstant> detachedSince_;
    SaverSizing sizing_;
    std::optional<Task> fallbackTask_;
    double backingScale_ = 0;
    std::optional<std::pair<WallpaperSettings, ClockSettings>> applied_;
    bool runsLight_ = false;
    bool highRefresh_ = false;
    MonotonicInstant startedAt_ {};
    std::int64_t observedRun_ = 0;

    std::vector<Subscription> registrations_;
    Subscription settingsObservation_;
    Liveness liveness_;
};

}  // namespace murel
