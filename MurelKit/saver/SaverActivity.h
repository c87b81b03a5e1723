#pragma once

#include "platform/DistributedNotificationCenter.h"
#include "support/Date.h"
#include "support/Observable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murel {

// Follows the system's screen saver runs through their start and stop notifications, and holds
// the two rules that decide whether a saver view plays as a light thumbnail. Main thread only.
class SaverActivity {
public:
    static constexpr const char* startName = "com.apple.screensaver.didstart";
    static constexpr const char* stopName = "com.apple.screensaver.didstop";
    // A light thumbnail keeps playing through a stop this soon after a run ended.
    static constexpr double thumbnailGraceSeconds = 2;

    // Registers for both names on center (nothing is observed without a centre).
    SaverActivity(std::shared_ptr<DistributedNotificationCenter> center, std::string startName, std::string stopName);
    SaverActivity(const SaverActivity&) = delete;
    SaverActivity& operator=(const SaverActivity&) = delete;

    // The process's one activity on the installed centre, made on first use and never released.
    static SaverActivity& shared();

    bool isRunning() const { return isRunning_; }
    const std::optional<Date>& lastRunEnded() const { return lastRunEnded_; }
    // Called after every change of isRunning.
    std::function<void()> onChange;
    // Wall clock of lastRunEnded; tests replace it.
    std::function<Date()> now = Date::now;

    // What decides whether a view plays as a light thumbnail, each by name.
    struct Situation {
        bool isPreview = false;
        bool hostShowsThumbnails = false;
        bool saverRunning = false;
        bool shieldShowing = false;
        bool settingsOpen = false;
    };
    static bool runsLight(const Situation& situation);
    static bool keepsThumbnailOnStop(bool runsLight, bool settingsOpen, std::optional<double> sinceRunEnded);

private:
    void receive(bool running);

    bool isRunning_ = false;
    std::optional<Date> lastRunEnded_;
    std::vector<Subscription> observers_;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace murel
