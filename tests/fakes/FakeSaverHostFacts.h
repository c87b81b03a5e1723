/*
 * Answers questions about the saver's host and session from fields the test sets.
 */
#pragma once

#include "platform/SaverHostFacts.h"

#include <cerrno>
#include <set>
#include <string>

namespace murel::testing {

// The host and session around a saver view, as the test sets them.
class FakeSaverHostFacts final : public SaverHostFacts {
public:
    // A notify state counts as set only when its exact name is in states.
    bool notifyState(std::string_view name) override { return states.contains(std::string(name)); }
    bool systemSettingsRunning() override { return settingsRunning; }
    // True only for a present host with a path while thumbnailHost is set; a missing host always
    // gives false.
    bool hostShowsThumbnails(const std::optional<SaverHost>& host) override { return host && host->path && thumbnailHost; }
    bool hostIsSettingsPaneOnly(const std::optional<SaverHost>& host) override { return host && paneOnly; }
    int signalProcess(std::int32_t pid) override
    {
        ++signals;
        // Every call is counted; ESRCH, the errno for no such process, is returned once hostAlive
        // is false.
        return hostAlive ? 0 : ESRCH;
    }

    std::set<std::string> states;
    bool settingsRunning = false;
    bool thumbnailHost = false;
    bool paneOnly = false;
    bool hostAlive = true;
    int signals = 0;
};

}  // namespace murel::testing
