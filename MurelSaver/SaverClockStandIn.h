/*
 * Implements SaverClock by keeping settings and the hidden, glass-failed and overlay flags in
 * fields and handing them back unchanged; palette, backdrop and glass-link calls do nothing.
 */
#pragma once

// Stand-in: keeps the clock's state and draws nothing, until the clock overlay is wired in.

#include "saver/SaverClock.h"

namespace murel {

class SaverClockStandIn final : public SaverClock {
public:
    const ClockSettings& settings() const override { return settings_; }
    void setSettings(ClockSettings settings) override { settings_ = std::move(settings); }
    void setPalette(std::vector<std::string>) override {}
    void setBackdrop(RGB) override {}
    bool isHidden() const override { return hidden_; }
    void setHidden(bool hidden) override { hidden_ = hidden; }
    bool glassFailed() const override { return glassFailed_; }
    void setGlassFailed(bool failed) override { glassFailed_ = failed; }
    // The double argument is dropped; hasOverlay reports true from here until removeOverlay.
    void showOverlay(double) override { shown_ = true; }
    void removeOverlay() override { shown_ = false; }
    bool hasOverlay() const override { return shown_; }
    // The command sink is discarded, so no StageCommand is ever sent.
    void linkGlass(std::function<void(StageCommand)>) override {}
    void cancelGlassLink() override {}

private:
    ClockSettings settings_;
    bool hidden_ = false;
    bool glassFailed_ = false;
    bool shown_ = false;
};

}  // namespace murel
