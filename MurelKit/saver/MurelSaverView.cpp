/*
 * Runs the screen saver's web stage inside a host surface. Start requests come from joining a
 * window, from startAnimation and from host sizes, and SaverSizing decides when one may go ahead.
 * startStage builds the stage, clock host and glass link, applies settings and starts a heartbeat.
 * Every stop goes through stopStage, which tears all of that down. Callbacks are guarded by
 * liveness_, and each run gets a number so that change notices from an older run are ignored.
 */
#include "saver/MurelSaverView.h"

#include "stage/SelectionPlay.h"
#include "support/MainThread.h"
#include "support/Numbers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace murel {

namespace {

// Turns signalProcess results into log text. 0 means the process exists, and ESRCH means it does
// not.
std::string errnoName(int error)
{
    switch (error) {
    case 0:
        return "0";
    case EPERM:
        return "EPERM";
    case ESRCH:
        return "ESRCH";
    default:
        return "errno " + std::to_string(error);
    }
}

}  // namespace

MurelSaverView::MurelSaverView(Rect frame, bool isPreview, SaverModule& module, SaverSurface& surface,
    SaverHostFacts& facts, SaverClockHostMaker makeClockHost, SaverMachine machine)
    : isPreview_(isPreview)
    , module_(module)
    , surface_(surface)
    , facts_(facts)
    , machine_(std::move(machine))
    , makeClockHost_(std::move(makeClockHost))
    , clock_(std::make_shared<ClockModel>(screensaverClockSettings()))
{
    MainThread::require();
    // Without a notification center, no system stop or lock notices are observed.
    if (auto* center = module_.center()) {
        auto stops = [this](const char* name) { return liveness_.guarded([this, name] { screensaverStops(name); }); };
        auto locks = [this](const char* name) { return liveness_.guarded([this, name] { lockScreenChanged(name); }); };
        registrations_.push_back(center->observe(willStopName, stops(willStopName)));
        registrations_.push_back(center->observe(didStopName, stops(didStopName)));
        registrations_.push_back(center->observe(lockShownName, locks(lockShownName)));
        registrations_.push_back(center->observe(lockHiddenName, locks(lockHiddenName)));
    }
    module_.saverActivity();
}

MurelSaverView::~MurelSaverView()
{
    // Registrations are cleared first so that no notice arrives while the view is being destroyed.
    registrations_.clear();
    if (glassLink_)
        glassLink_->cancel();
}

void MurelSaverView::viewDidMoveToWindow()
{
    MainThread::require();
    // Joining a window asks for a start; leaving it stops the stage.
    if (surface_.hasWindow())
        startRequest();
    else
        stopStage("left its window");
}

void MurelSaverView::startAnimation()
{
    MainThread::require();
    startRequest();
}

void MurelSaverView::startRequest()
{
    // sizing_ learns that a start is wanted before startStage consults it. If no stage could start
    // and no size is known, a fallback timer starts the stage later without one.
    sizing_.wantStart();
    startStage();
    if (surface_.hasWindow() && !stage_ && !sizing_.size)
        armSizeFallback();
}

void MurelSaverView::stopAnimation()
{
    MainThread::require();
    // A light stage may keep playing as a thumbnail, depending on whether the settings are running
    // and how long ago the last run ended.
    if (stage_ && SaverActivity::keepsThumbnailOnStop(runsLight_, facts_.systemSettingsRunning(), secondsSinceRunEnded())) {
        module_.saverLog().info("the thumbnail plays on after the run");
        return;
    }
    stopStage("stopAnimation");
}

std::optional<double> MurelSaverView::secondsSinceRunEnded()
{
    auto ended = module_.saverActivity().lastRunEnded();
    if (!ended)
        return std::nullopt;
    // The wall-clock seconds since the last run ended, or nullopt when no end is recorded.
    return machine_.wallNow().secondsSinceReferenceDate - ended->secondsSinceReferenceDate;
}

void MurelSaverView::startStage()
{
    // Does nothing while a stage exists or while there is no window, so repeated start requests
    // are harmless.
    if (stage_ || !surface_.hasWindow())
        return;
    if (!sizing_.canStart(SaverSizing::HasWindow::yes, SaverSizing::IsHiddenInstance {hostIsSettingsPaneOnly()}))
        return;
    auto knownHost = host();
    if (knownHost)
        logHostLiveness(*knownHost);

    if (auto frame = sizing_.frameForStart(surface_.screenSize()))
        surface_.setFrameSize(*frame);
    double width = referenceWidth();
    // runsLight_ must be set before qualitySettings runs on the next lines, because it caps the
    // tier and the fps. highRefresh_ is fixed into the stage's options and is later compared in
    // applySettings.
    runsLight_ = shouldRunLight();
    startedAt_ = mainScheduler().now();
    highRefresh_ = qualitySettings(effectiveWallpaperSettings()).effectiveMaxFps() > 60;

    auto stage = std::make_shared<StageController>(module_.saverStageDirectory(),
        StageController::Options {.unlockHighRefresh = highRefresh_, .ignoresWindowOcclusion = true, .lookGuard = module_.saverLookGuard()});
    surface_.addWebView(stage->makeWebView()->nativeView());
    stage->onEvent = liveness_.guarded([this](const StageEvent& event) { handleStageEvent(event); });
    stage->onFailure = liveness_.guarded([this](StageController::Failure failure, const std::string& description) {
        MainThread::require();
        module_.saverLog().error("stage error {}: {}", rawValue(failure), privately(description));
    });
    // stage_ is set only after both callbacks are attached.
    stage_ = stage;

    // The clock starts hidden while the lock screen is showing.
    clock_->setIsHidden(facts_.notifyState(lockShowingState));
    if (makeClockHost_)
        clockHost_ = makeClockHost_(clock_, width);
    // A weak pointer keeps the glass link from holding the stage alive after stopStage releases
    // it.
    std::weak_ptr<StageController> weakStage = stage;
    glassLink_ = std::make_unique<ClockGlassLink>(clock_, [weakStage](const StageCommand& command) {
        if (auto target = weakStage.lock())
            target->send(command);
    });
    library_ = module_.readLibrary();

    // Clearing applied_ makes applySettings send the full play and quality commands for this new
    // stage.
    applied_.reset();
    applySettings();
    // A new run number, so observations left from an earlier run see a different number and end.
    ++observedRun_;
    if (stage_)
        observeSettings(observedRun_);
    if (!stage_)
        return;
    scheduleHeartbeat();
    keepWindowVisible();

    Size bounds = surface_.boundsSize();
    auto hostPath = knownHost && knownHost->path ? *knownHost->path : std::string("?");
    module_.saverLog().info("started {}x{} light={} host={} lock={} shield={} running={} settings={}", Numbers::wholePart(bounds.width),
        Numbers::wholePart(bounds.height), runsLight_, hostPath, clock_->isHidden(), facts_.notifyState(shieldShowingState),
        module_.saverActivity().isRunning(), facts_.systemSettingsRunning());
}

void MurelSaverView::logHostLiveness(const SaverHost& knownHost)
{
    if (!module_.takeHostLivenessLog())
        return;
    module_.saverLog().info("look guard: kill(host {}, 0)={}", knownHost.pid, errnoName(facts_.signalProcess(knownHost.pid)));
}

// The width is taken from the known host size first, then the screen, then the view's bounds.
double MurelSaverView::referenceWidth()
{
    if (sizing_.size)
        return sizing_.size->width;
    if (auto screen = surface_.screenSize())
        return screen->width;
    return surface_.boundsSize().width;
}

void MurelSaverView::stopStage(const std::string& reason)
{
    // sizing_ is told and the fallback cancelled even when no stage exists.
    sizing_.stopped();
    fallbackTask_.reset();
    if (!stage_)
        return;
    module_.saverLog().info("stopped: {}", reason);
    heartbeat_.reset();
    clockReturn_.reset();
    detachedSince_.reset();
    // Moving the stage out leaves stage_ null while tearDown runs, so anything that checks stage_
    // meanwhile finds it gone.
    auto stage = std::move(stage_);
    stage->tearDown();
    clockHost_.reset();
    glassLink_->cancel();
    glassLink_.reset();
    library_.reset();
    applied_.reset();
}

void MurelSaverView::hostSizeChanged(Size size)
{
    MainThread::require();
    // Unusable sizes are logged and ignored.
    if (!SaverSizing::isUsableHostSize(size)) {
        module_.saverLog().error("refused host size {}x{}", Numbers::format(size.width), Numbers::format(size.height));
        return;
    }
    bool isDisplay = SaverSizing::isDisplaySize(size, surface_.displaySizes());
    sizing_.noteHostSize(size, isDisplay);
    Size playSize = size;
    // A size that matches no display is replaced by the screen size; a 300x200 host on a 1920x1080
    // screen plays at 1920x1080.
    if (!isDisplay)
        if (auto screen = surface_.screenSize())
            playSize = *screen;
    // hostSized tells whether this size should act; if it should not, nothing changes.
    if (playSize.width <= 0 || playSize.height <= 0 || !sizing_.hostSized(playSize))
        return;
    fallbackTask_.reset();
    std::string suffix;
    if (!isDisplay)
        suffix = ", not a display's, plays at " + std::to_string(Numbers::wholePart(playSize.width)) + "x" + std::to_string(Numbers::wholePart(playSize.height));
    module_.saverLog().info("host size {}x{}{}", Numbers::wholePart(size.width), Numbers::wholePart(size.height), suffix);
    surface_.setFrameSize(playSize);
    if (!stage_) {
        startStage();
        return;
    }
    if (clockHost_)
        clockHost_->setReferenceWidth(playSize.width);
    // sendQuality needs the applied wallpaper, so quality is resent only after a first apply.
    if (applied_)
        sendQuality();
}

void MurelSaverView::armSizeFallback()
{
    // The timer clears fallbackTask_ and tells sizing_ it ran out, then starts the stage unless a
    // stage or a size has arrived meanwhile.
    fallbackTask_ = Task::after(mainScheduler(), sizeFallback, liveness_.guarded([this] {
        fallbackTask_.reset();
        sizing_.fallbackRanOut();
        if (stage_ || sizing_.size)
            return;
        module_.saverLog().info("no size from the host after 1 s, pane only={}", hostIsSettingsPaneOnly());
        startStage();
    }));
}

bool MurelSaverView::shouldRunLight()
{
    bool thumbnails = facts_.hostShowsThumbnails(host());
    // The other inputs cannot change the answer then, and asking whether the settings are open
    // means looking through every process.
    if (isPreview_ || !thumbnails)
        return SaverActivity::runsLight({.isPreview = isPreview_, .hostShowsThumbnails = thumbnails});
    return SaverActivity::runsLight({
        .isPreview = isPreview_,
        .hostShowsThumbnails = thumbnails,
        .saverRunning = module_.saverActivity().isRunning(),
        .shieldShowing = facts_.notifyState(shieldShowingState),
        .settingsOpen = facts_.systemSettingsRunning(),
    });
}

bool MurelSaverView::hostIsSettingsPaneOnly()
{
    auto knownHost = host();
    return knownHost && facts_.hostIsSettingsPaneOnly(knownHost);
}

void MurelSaverView::keepWindowVisible()
{
    if (!surface_.hasWindow() || surface_.windowIsVisible() || !stage_ || !stage_->webView())
        return;
    if (surface_.markWindowVisible()) {
        module_.saverLog().info("remote window reports itself visible");
        surface_.refreshWebViewVisibility();
    } else {
        module_.saverLog().error("remote window {} stays hidden", surface_.windowClassName());
    }
}

ClockSettings MurelSaverView::screensaverClockSettings() { return module_.saverStore().screensaver().clock; }

WallpaperSettings MurelSaverView::effectiveWallpaperSettings()
{
    WallpaperSettings wallpaper = module_.saverStore().wallpaper();
    const ScreensaverSettings& own = module_.saverStore().screensaver();
    // The screensaver's own shader and speed replace the wallpaper's only when it does not follow
    // the wallpaper.
    if (!own.followsWallpaper) {
        if (own.shaderID)
            wallpaper.shaderID = *own.shaderID;
        if (own.speed)
            wallpaper.speed = *own.speed;
    }
    return wallpaper;
}

void MurelSaverView::applySettings()
{
    if (!stage_)
        return;
    WallpaperSettings wallpaper = effectiveWallpaperSettings();
    ClockSettings clockSettings = screensaverClockSettings();
    // highRefresh_ is fixed in the StageController's options when the stage is made, so crossing
    // 60 fps needs a full restart.
    if (applied_ && (qualitySettings(wallpaper).effectiveMaxFps() > 60) != highRefresh_) {
        stopStage("fps limit crossed 60");
        startRequest();
        return;
    }
    // On the first apply, play with a 0 ms transition and send quality. Afterwards, only a changed
    // shader or changed quality is sent.
    auto previous = std::exchange(applied_, std::make_pair(wallpaper, clockSettings));
    if (!previous) {
        stage_->send(playCommand(wallpaper.shaderID, 0));
        stage_->send(StageCommand::quality(qualitySettings(wallpaper)));
    } else {
        if (previous->first.shaderID != wallpaper.shaderID)
            stage_->send(playCommand(wallpaper.shaderID, std::nullopt));
        QualitySettings quality = qualitySettings(wallpaper);
        if (qualitySettings(previous->first) != quality)
            stage_->send(StageCommand::quality(quality));
    }
    // Clock settings are set only when they differ.
    if (clock_->settings() != clockSettings)
        clock_->setSettings(clockSettings);
}

void MurelSaverView::observeSettings(std::int64_t generation)
{
    SettingsStore& store = module_.saverStore();
    // Each run keeps a single observation: the handler posts the apply to the main queue and then
    // re-arms itself for the same run.
    settingsObservation_ = trackNextChange({&store.wallpaperSignal(), &store.screensaverSignal()},
        liveness_.guarded([this, generation] {
            mainScheduler().post(liveness_.guarded([this, generation] {
                if (generation != observedRun_)
                    return;
                applySettings();
                // applySettings may stop and restart the stage, and the restart moves observedRun_
                // forward and sets up the new run's observation, so the number is checked again
                // before re-arming.
                if (generation == observedRun_ && stage_)
                    observeSettings(generation);
            }));
        }));
}

StageCommand MurelSaverView::playCommand(const std::string& shaderID, std::optional<std::int64_t> transitionMs)
{
    auto readLibrary = [this] { return module_.readLibrary(); };
    // library_ is the cached library, and readLibrary lets resolve read a fresh one.
    return SelectionPlay::resolve(shaderID, module_.saverCatalog(), library_, readLibrary, &module_.saverLookGuard(), transitionMs).command;
}

QualitySettings MurelSaverView::qualitySettings(const WallpaperSettings& wallpaper)
{
    QualitySettings quality;
    quality.tier = wallpaper.tier;
    quality.maxFps = wallpaper.maxFps;
    // On battery, unless its battery mode is full, the tier drops and fps is capped: 120 becomes
    // min(120, lightMaxFps). A light run then overrides both.
    if (machine_.onBattery() && wallpaper.batteryMode != BatteryMode::full) {
        quality.tier = QualityTier::battery;
        quality.maxFps = std::min<std::int64_t>(wallpaper.maxFps, lightMaxFps);
    }
    if (runsLight_) {
        quality.tier = QualityTier::battery;
        quality.maxFps = lightMaxFps;
    }
    // Falls back to 60 when the display's rate is unknown.
    quality.displayMaxFps = surface_.displayMaxFps().value_or(60);
    quality.reducedMotion = machine_.reducedMotion();
    quality.speed = wallpaper.speed;
    quality.cursorEffects = false;
    return quality;
}

void MurelSaverView::sendQuality()
{
    if (stage_ && applied_)
        stage_->send(StageCommand::quality(qualitySettings(applied_->first)));
}

void MurelSaverView::viewDidChangeBackingProperties()
{
    MainThread::require();
    // The scale counts as 0 without a window, and quality is resent only when the scale changes.
    double scale = surface_.hasWindow() ? surface_.backingScale() : 0;
    if (scale == backingScale_)
        return;
    backingScale_ = scale;
    sendQuality();
}

void MurelSaverView::scheduleHeartbeat()
{
    heartbeat_ = Task::after(mainScheduler(), heartbeatInterval, liveness_.guarded([this] {
        MainThread::require();
        // The next beat is scheduled before this tick, so a tick that stops the stage cancels it
        // through heartbeat_.reset() in stopStage.
        scheduleHeartbeat();
        heartbeatTick();
    }), heartbeatTolerance);
}

bool MurelSaverView::stopForGoneHost()
{
    auto knownHost = host();
    // Only ESRCH, meaning there is no such process, counts as gone; other results such as EPERM
    // keep the stage running.
    if (!knownHost || facts_.signalProcess(knownHost->pid) != ESRCH)
        return false;
    stopStage("host gone");
    return true;
}

void MurelSaverView::heartbeatTick()
{
    if (stopForGoneHost())
        return;
    keepWindowVisible();
    if (stage_) {
        bool light = shouldRunLight();
        // Going from light to full restarts the stage as the real screensaver when the shield
        // shows early in the run, or when the system settings are not running.
        if (runsLight_ && !light) {
            bool early = mainScheduler().now() - startedAt_ < lightRestartWindow;
            if ((early && facts_.notifyState(shieldShowingState)) || !facts_.systemSettingsRunning()) {
                stopStage("the screensaver itself, not the thumbnail");
                startRequest();
                return;
            }
        }
        // Going from full to light needs no restart, only a lower quality.
        if (applied_ && !runsLight_ && light) {
            runsLight_ = true;
            sendQuality();
        }
    }
    // The first tick without a screen records the time, and a tick at least noScreenLimit later
    // stops the stage. Light runs are exempt.
    if (surface_.windowHasScreen() || runsLight_) {
        detachedSince_.reset();
    } else if (!detachedSince_) {
        detachedSince_ = mainScheduler().now();
    } else if (mainScheduler().now() - *detachedSince_ >= noScreenLimit) {
        stopStage("no screen for 2 s");
    }
}

void MurelSaverView::handleStageEvent(const StageEvent& event)
{
    MainThread::require();
    if (auto* palette = event.as<StageEvent::Palette>()) {
        clock_->setPalette(palette->colors);
        // The first palette fades in the web view while its alpha is still 0.
        if (stage_ && stage_->webView() && surface_.webViewAlpha() == 0)
            surface_.fadeInWebView(paletteFadeIn);
    } else if (auto* backdrop = event.as<StageEvent::Backdrop>()) {
        clock_->setBackdrop(backdrop->color);
    } else if (auto* error = event.as<StageEvent::Error>()) {
        module_.saverLog().error("stage error {}: {}", error->code, privately(error->message));
        if (error->failure() == StageFailure::glass)
            clock_->setGlassFailed(true);
    } else if (event.is<StageEvent::GlassReady>()) {
        module_.saverLog().info("clock glass drawn");
        clock_->setGlassFailed(false);
    }
}

void MurelSaverView::screensaverStops(const std::string& name)
{
    MainThread::require();
    // A light stage, shown as a thumbnail, ignores the system's stop notices.
    if (stage_ && !runsLight_)
        stopStage("system " + name);
}

void MurelSaverView::lockScreenChanged(const std::string& name)
{
    MainThread::require();
    // Any pending return of the clock is cancelled. After "hidden", the clock comes back once
    // clockReturnDelay has passed, and only if a stage still runs and the lock is not showing
    // again.
    clockReturn_.reset();
    bool shown = name == lockShownName;
    module_.saverLog().info("lock screen {}", shown ? "shown" : "hidden");
    if (shown) {
        clock_->setIsHidden(true);
        return;
    }
    clockReturn_ = Task::after(mainScheduler(), clockReturnDelay, liveness_.guarded([this] {
        if (stage_ && !facts_.notifyState(lockShowingState))
            clock_->setIsHidden(false);
    }));
}

}  // namespace murel
