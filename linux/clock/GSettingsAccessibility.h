#pragma once

#include "platform/AccessibilityPreferences.h"

#include <gio/gio.h>

#include <memory>

namespace murel::Linux {

// Accessibility preferences from GNOME's settings: reduce motion is "enable-animations" off in
// org.gnome.desktop.interface, increased contrast is "high-contrast" in
// org.gnome.desktop.a11y.interface. A schema that is not installed leaves its value off.
// The desktop has no preference to reduce transparency; it stays off.
class GSettingsAccessibility final : public AccessibilityPreferences {
public:
    GSettingsAccessibility();
    // Schemas looked up in source (nullptr: none installed), values kept in backend (nullptr:
    // the desktop's own).
    GSettingsAccessibility(GSettingsSchemaSource* source, GSettingsBackend* backend);
    ~GSettingsAccessibility() override;

    Values current() const override;
    void setChangeHandler(std::function<void()> handler) override;

private:
    struct Sources;
    std::unique_ptr<Sources> sources_;
};

}  // namespace murel::Linux
