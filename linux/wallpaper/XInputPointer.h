#pragma once

#include "platform/Pointer.h"

#include <map>

namespace murel::Linux {

// The pointer through XInput2 raw motion and button events on the root window, which reach us
// wherever the pointer is and whoever has it grabbed; the position comes from XQueryPointer.
// A pointer warped by a program (XWarpPointer) moves no device, so it gives no event.
// Raw events already include the pointer over this program's own windows, so the local
// monitor is refused rather than deliver everything twice.
class XInputPointer final : public Pointer {
public:
    XInputPointer();
    ~XInputPointer() override;
    XInputPointer(const XInputPointer&) = delete;
    XInputPointer& operator=(const XInputPointer&) = delete;

    std::optional<MonitorToken> addGlobalMonitor(Handler handler) override;
    std::optional<MonitorToken> addLocalMonitor(Handler) override { return std::nullopt; }
    void removeMonitor(MonitorToken token) override;
    Point location() const override;

private:
    struct Filter;
    void select(bool on);
    void deliver(bool isDown);

    int opcode_ = -1;
    bool filtering_ = false;
    std::map<MonitorToken, Handler> monitors_;
    MonitorToken lastToken_ = 0;
};

}  // namespace murel::Linux
