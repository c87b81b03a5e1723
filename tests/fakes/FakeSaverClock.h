/*
 * Fakes the saver's clock: each setter stores its value in a public field and each getter reads it
 * back, so a test can inspect what the saver view wrote and drive the glass link itself.
 */
#pragma once

#include "saver/SaverClock.h"

#include <optional>

namespace murel::testing {

// A clock that draws nothing: it keeps what the saver view writes and the glass sink it got.
class FakeSaverClock final : public SaverClock {
public:
    const ClockSettings& settings() const override { return settings_; }
    void setSettings(ClockSettings settings) override
    {
        settings_ = std::move(settings);
        // Every write is counted, including one that leaves the settings unchanged.
        ++settingsWrites;
    }
    void setPalette(std::vector<std::string> colors) override { palette = std::move(colors); }
    void setBackdrop(RGB color) override { backdrop = color; }
    bool isHidden() const override { return hidden; }
    void setHidden(bool value) override { hidden = value; }
    bool glassFailed() const override { return failed; }
    void setGlassFailed(bool value) override { failed = value; }
    void showOverlay(double referenceWidth) override { overlayWidth = referenceWidth; }
    // The overlay exists exactly while overlayWidth holds a value, so removing it also drops the
    // width.
    void removeOverlay() override { overlayWidth.reset(); }
    bool hasOverlay() const override { return overlayWidth.has_value(); }
    void linkGlass(std::function<void(StageCommand)> sink) override { send = std::move(sink); }
    // Clearing send lets a test see that the link was cancelled.
    void cancelGlassLink() override { send = nullptr; }

    int settingsWrites = 0;
    std::vector<std::string> palette;
    std::optional<RGB> backdrop;
    bool hidden = false;
    bool failed = false;
    std::optional<double> overlayWidth;
    // The sink given to linkGlass; a test calls it to deliver StageCommands as the glass would.
    std::function<void(StageCommand)> send;

private:
    ClockSettings settings_;
};

}  // namespace murel::testing
