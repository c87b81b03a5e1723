// StageController between its owner and the page: the command queue and its patching, the
// page's events, guarded plays of imported items and recovery from content-process crashes.
#include "stage/StageController.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace murel {

namespace {

constexpr std::string_view receivePrefix = "window.murelStage && window.murelStage.receive(";

bool isPlay(const StageCommand& command) { return command.is<StageCommand::Play>() || command.is<StageCommand::PlayItem>(); }

bool isTransport(const StageCommand& command)
{
    return command.is<StageCommand::Pause>() || command.is<StageCommand::Resume>() || command.is<StageCommand::Freeze>()
        || command.is<StageCommand::Hold>() || command.is<StageCommand::Wake>();
}

// The play number the page echoes in "play", when it is an integer.
std::optional<std::int64_t> playNumber(const JSONValue& body)
{
    const JSONValue* play = body.member("play");
    return play ? play->integerValue() : std::nullopt;
}

// Failures that end a guarded play: the page stopped it in order (a lost context also quarantines).
bool endsGuardedPlay(StageFailure failure)
{
    switch (failure) {
    case StageFailure::load:
    case StageFailure::compile:
    case StageFailure::slow:
    case StageFailure::lost:
        return true;
    case StageFailure::webgl:
    case StageFailure::glass:
    case StageFailure::other:
        return false;
    }
    return false;
}

}  // namespace

void StageController::send(StageCommand command)
{
    keepLatest(command);
    if (auto* speed = command.as<StageCommand::Speed>()) {
        patchSpeed(speed->speed);
        // A speed lives on in the quality commands; on its own it is never queued.
        if ((isReady() || flushingQueue_) && webView_)
            post(command);
        return;
    }
    if ((isReady() || flushingQueue_) && webView_)
        post(command);
    else if (!command.isTransient())
        pending_.push_back(std::move(command));
}

void StageController::keepLatest(const StageCommand& command)
{
    if (isPlay(command)) {
        lastPlay_ = command;
        playsSent_ += 1;
        startGuardedPlay(command);
    } else if (command.is<StageCommand::Quality>()) {
        lastQuality_ = command;
    } else if (command.is<StageCommand::Glass>()) {
        lastGlass_ = command;
    } else if (const auto* move = command.as<StageCommand::GlassMove>()) {
        patchGlassPosition(move->x, move->y);
    } else if (command.is<StageCommand::ClockArea>()) {
        lastArea_ = command;
        // Only the newest area can wait.
        std::erase_if(pending_, [](const StageCommand& queued) { return queued.is<StageCommand::ClockArea>(); });
    } else if (isTransport(command)) {
        lastTransport_ = command;
        followTransport(command);
    }
}

void StageController::patchSpeed(double speed)
{
    const auto* quality = lastQuality_ ? lastQuality_->as<StageCommand::Quality>() : nullptr;
    if (!quality)
        return;
    QualitySettings settings = quality->settings;
    settings.speed = speed;
    StageCommand patched = StageCommand::quality(settings);
    lastQuality_ = patched;
    for (StageCommand& queued : pending_) {
        if (queued.is<StageCommand::Quality>())
            queued = patched;
    }
}

void StageController::patchGlassPosition(double x, double y)
{
    const auto* glass = lastGlass_ ? lastGlass_->as<StageCommand::Glass>() : nullptr;
    if (!glass || !glass->glass)
        return;
    ClockGlass moved = *glass->glass;
    moved.x = x;
    moved.y = y;
    StageCommand patched = StageCommand::glass(moved, 0);
    lastGlass_ = patched;
    for (StageCommand& queued : pending_) {
        if (queued.is<StageCommand::Glass>())
            queued = patched;
    }
}

void StageController::post(const StageCommand& command)
{
    nlohmann::json object = command.jsonObject();
    if (isPlay(command))
        object["seq"] = playsSent_;
    auto text = checkedDump(object);
    if (!text) {
        auto type = object.is_object() ? object.find("type") : object.end();
        std::string typeName = type != object.end() && type->is_string() ? type->get<std::string>() : "unknown";
        log_.error("could not serialize stage command {}: {}", typeName, privately(command));
        return;
    }
    webView_->evaluateJavaScript(std::string(receivePrefix) + *text + ")", [log = log_](std::optional<std::string> errorDescription) {
        if (errorDescription)
            log.error("stage command failed: {}", *errorDescription);
    });
}

void StageController::handleMessageBody(const JSONValue& body)
{
    auto event = StageEvent::from(body);
    if (!event)
        return;
    // Owners drop or rebuild the stage from inside observers: after each notification the
    // controller may be gone.
    std::weak_ptr<char> alive = liveness_.token();
    if (const auto* stats = event->as<StageEvent::Stats>()) {
        fps_.set(stats->fps);
        if (alive.expired())
            return;
        checkHealth(stats->fps);
    } else if (const auto* palette = event->as<StageEvent::Palette>()) {
        auto play = playNumber(body);
        paletteForPlay_ = play;
        if (play && guarded_ && guarded_->seq == *play)
            guarded_->mountedAt = now();
        palette_.set(palette->colors);
        if (alive.expired())
            return;
    } else if (const auto* error = event->as<StageEvent::Error>()) {
        auto play = playNumber(body);
        if (play && guarded_ && guarded_->seq == *play) {
            if (error->failure() == StageFailure::lost && lookGuard_)
                lookGuard_->quarantine(guarded_->lookID);
            if (endsGuardedPlay(error->failure()))
                endGuardedPlay();
        }
        log_.error("stage error {}: {}", error->code, privately(error->message));
        lastError_.set(error->code + ": " + error->message);
        if (alive.expired())
            return;
    } else if (event->is<StageEvent::Ready>()) {
        // The queue goes out before observers hear of readiness, so that what they send then
        // follows the older commands instead of being overtaken (and replaced) by them.
        failedLoads_ = 0;
        auto queued = std::exchange(pending_, {});
        flushingQueue_ = true;
        for (StageCommand& command : queued)
            send(std::move(command));
        flushingQueue_ = false;
        isReady_.set(true);
        if (alive.expired() || !isReady())
            return;
    }
    emit(*event);
}

void StageController::handleWebContentTermination()
{
    if (quitting_) {
        log_.info("web content process ended with the program");
        isReady_.set(false);
        return;
    }
    log_.error("web content process terminated");
    recoverFromLostPage(false);
}

void StageController::handlePageLoadFailure(const std::string& description)
{
    // Only the stage page's own load counts: a ready page has nothing left to load.
    if (isReady())
        return;
    // The path tells a user which stage is missing or damaged; it is not private.
    log_.error("stage page {} did not load: {}", (stageDirectory_ / "index.html").string(), description);
    recoverFromLostPage(true);
}

void StageController::recoverFromLostPage(bool pageLoadFailed)
{
    if (!webView_ || !rulesInstalled_)
        return;
    bool wasReady = isReady();
    std::weak_ptr<char> alive = liveness_.token();
    isReady_.set(false);
    if (alive.expired() || !webView_)
        return;  // an observer dropped or tore down the stage
    MonotonicInstant current = now();
    std::erase_if(crashDates_, [&](MonotonicInstant date) { return current - date >= crashWindow; });
    if (crashDates_.size() >= 3 || (pageLoadFailed && failedLoads_ >= 3)) {
        log_.error("stage crashed repeatedly, not reloading");
        // A play waits in the queue until the page is ready, so a page that does not load never
        // ran the item: only a dying web process puts it under suspicion.
        if (guarded_ && lookGuard_ && !pageLoadFailed)
            lookGuard_->quarantine(guarded_->lookID);
        endGuardedPlay();
        lastError_.set("stage crashed repeatedly");
        if (alive.expired())
            return;
        fail(Failure::crashedRepeatedly, "stage crashed repeatedly");
        return;
    }
    crashDates_.push_back(current);
    if (pageLoadFailed)
        failedLoads_ += 1;
    if (wasReady) {
        pending_.clear();
        for (const auto* slot : {&lastQuality_, &lastGlass_, &lastArea_, &lastPlay_, &lastTransport_}) {
            if (*slot)
                pending_.push_back(**slot);
        }
    }
    loadPage();
}

void StageController::startGuardedPlay(const StageCommand& command)
{
    if (!lookGuard_)
        return;
    endGuardedPlay();
    const auto* item = command.as<StageCommand::PlayItem>();
    if (!item || !item->itemID)
        return;
    guarded_ = GuardedPlay {playsSent_, *item->itemID, lookGuard_->begin(*item->itemID), std::nullopt, false, false};
}

void StageController::endGuardedPlay()
{
    if (guarded_ && guarded_->mark && lookGuard_)
        lookGuard_->end(*guarded_->mark);
    guarded_.reset();
}

void StageController::followTransport(const StageCommand& command)
{
    if (!guarded_ || !lookGuard_)
        return;
    if (command.is<StageCommand::Pause>() || command.is<StageCommand::Freeze>() || command.is<StageCommand::Hold>()) {
        if (guarded_->drewFrames && !guarded_->endedByPause) {
            if (guarded_->mark)
                lookGuard_->end(*guarded_->mark);
            guarded_->mark.reset();
            guarded_->endedByPause = true;
        }
        return;
    }
    // resume or wake
    if (guarded_->endedByPause) {
        guarded_->mark = lookGuard_->begin(guarded_->lookID);
        guarded_->mountedAt = now();
        guarded_->endedByPause = false;
    } else if (!guarded_->drewFrames && guarded_->mountedAt) {
        // Time spent paused does not count towards the healthy time.
        guarded_->mountedAt = now();
    }
}

void StageController::checkHealth(double fps)
{
    if (fps < 1 || !guarded_ || !guarded_->mountedAt || paletteForPlay_ != guarded_->seq)
        return;
    guarded_->drewFrames = true;
    if (now() - *guarded_->mountedAt >= healthyAfter)
        endGuardedPlay();
}

}  // namespace murel
