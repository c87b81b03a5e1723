#pragma once

#include "platform/Pointer.h"

#include <map>

namespace murel::testing {

// A pointer the test moves and clicks; either monitor can be refused.
class FakePointer final : public Pointer {
public:
    std::optional<MonitorToken> addGlobalMonitor(Handler handler) override { return add(refusesGlobal, false, std::move(handler)); }
    std::optional<MonitorToken> addLocalMonitor(Handler handler) override { return add(refusesLocal, true, std::move(handler)); }
    void removeMonitor(MonitorToken token) override { monitors.erase(token); }
    Point location() const override { return position; }

    // An event meant for another program reaches the global monitors, one for this program
    // the local ones, as the system delivers them.
    void move(Point to, bool toThisProgram = false)
    {
        position = to;
        deliver(false, toThisProgram);
    }
    void click(Point at, bool toThisProgram = false)
    {
        position = at;
        deliver(true, toThisProgram);
    }
    void deliver(bool isDown, bool toThisProgram)
    {
        auto current = monitors;
        for (auto& [token, monitor] : current)
            if (monitor.local == toThisProgram)
                monitor.handler(isDown);
    }

    Point position;
    bool refusesGlobal = false;
    bool refusesLocal = false;
    struct Monitor {
        bool local;
        Handler handler;
    };
    std::map<MonitorToken, Monitor> monitors;

private:
    std::optional<MonitorToken> add(bool refused, bool local, Handler handler)
    {
        if (refused)
            return std::nullopt;
        monitors.emplace(++lastToken_, Monitor {local, std::move(handler)});
        return lastToken_;
    }
    MonitorToken lastToken_ = 0;
};

}  // namespace murel::testing
