#pragma once

#include "platform/DefaultsSuite.h"
#include "platform/UserProcesses.h"
#include "platform/Scheduler.h"
#include "platform/ToolRunner.h"
#include "services/AppBundle.h"
#include "support/Date.h"
#include "support/Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Restarts the system's wallpaper agent when it is older than the screen saver's registration,
// at most once per registration. Linux has no plug-in registry tool, so there every attempt
// finds no registration and the call ends after its attempts.
namespace murel::ScreenSaverAgent {

struct Registration {
    std::string uuid;
    std::string version;
    Date date;

    bool operator==(const Registration&) const = default;
};

inline constexpr const char* restartedForKey = "screenSaverAgent.restartedFor.v1";
inline constexpr int attempts = 75;
inline constexpr const char* agentName = "WallpaperAgent";

// The system tools run; tests replace the paths.
struct Tools {
    std::string pluginkit = "/usr/bin/pluginkit";
    std::string pgrep = "/usr/bin/pgrep";
};

// What the refresh reaches the machine through.
struct Machine {
    std::shared_ptr<const ToolRunner> runner;
    std::shared_ptr<const UserProcesses> processes;
    Tools tools;
    ToolRunner::Limits limits {Duration(5), 1024 * 1024};

    // The installed runner and process table with the real tool paths.
    static Machine installed();
};

// The extension identifiers looked up: "<app id>.saver" and "<app id>.debug.saver".
std::string extensionIdentifier();
std::string developmentExtensionIdentifier();

// A tool's output decoded as UTF-8 (invalid sequences replaced); absent when it cannot start.
std::optional<std::string> runTool(const Machine& machine, const std::string& executable, const std::vector<std::string>& arguments);

// The one registration in pluginkit's text that belongs to the bundle at bundlePath.
std::optional<Registration> registration(std::string_view text, std::string_view bundlePath);
// "yyyy-MM-dd HH:mm:ss Z" (zone as +hhmm or -hhmm).
std::optional<Date> registrationDate(std::string_view text);

// The wallpaper agent of this user, when pgrep finds one with a known start time.
struct Agent {
    int processID = 0;
    std::int64_t startTime = 0;  // seconds since 1970
};
std::optional<Agent> findAgent(const Machine& machine);

// Starts the attempts: the first at once, each further one a second after the one before, on
// scheduler. The tools run synchronously within an attempt, so a host passes a queue off the
// main thread (a `SerialQueue` that outlives the task). Cancelling the task ends them; done
// runs once when they end by themselves.
Task refreshIfStale(const AppBundle& bundle, std::shared_ptr<DefaultsSuite> defaults, Machine machine, Scheduler& scheduler,
    std::function<void()> done = {});

}  // namespace murel::ScreenSaverAgent
