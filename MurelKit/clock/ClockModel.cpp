/*
 * Keeps the clock's state in observables and decides the light again after each write that can
 * affect it: settings, palette or backdrop. decideLight passes the previous decisions back to
 * ClockColors. signal maps each Property to its observable's signal, so callers watch one property
 * at a time.
 */
#include "clock/ClockModel.h"

#include "clock/ClockColors.h"

namespace murel {

ClockModel::ClockModel(ClockSettings settings) : settings_(std::move(settings)) { decideLight(); }

void ClockModel::setSettings(ClockSettings settings)
{
    bool tintChanged = settings.tint != settings_.get().tint || settings.customColor != settings_.get().customColor;
    settings_.set(std::move(settings));
    // A new tint or custom colour clears the old choice before decideLight, so that choice does
    // not carry over to the new tint.
    if (tintChanged)
        chosenLight_.set(std::nullopt);
    decideLight();
}

void ClockModel::setPalette(std::vector<std::string> palette)
{
    palette_.set(std::move(palette));
    decideLight();
}

void ClockModel::setBackdrop(std::optional<RGB> backdrop)
{
    backdrop_.set(backdrop);
    decideLight();
}

void ClockModel::decideLight()
{
    // The backdrop reported by the stage wins, and the palette's estimate is used only when it is
    // absent.
    RGB background = backdrop_.get().value_or(ClockColors::estimate(palette_.get()));
    prefersLight_.set(ClockColors::prefersLight(background.luminance(), prefersLight_.get()));
    RGB tint = settings_.get().tintColor(palette_.get());
    chosenLight_.set(ClockColors::chosenIsLight(tint, background, chosenLight_.get()));
}

ChangeSignal& ClockModel::signal(Property property)
{
    switch (property) {
    case Property::settings: return settings_.signal();
    case Property::palette: return palette_.signal();
    case Property::backdrop: return backdrop_.signal();
    case Property::prefersLight: return prefersLight_.signal();
    case Property::chosenLight: return chosenLight_.signal();
    case Property::isHidden: return isHidden_.signal();
    case Property::glassFailed: return glassFailed_.signal();
    case Property::glass: return glass_.signal();
    case Property::area: return area_.signal();
    case Property::change: return change_.signal();
    }
    // Reached only for a value outside the enum's cases.
    return change_.signal();
}

}  // namespace murel
