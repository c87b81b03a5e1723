#include "clock/ClockModel.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

using Property = ClockModel::Property;
using Tint = ClockSettings::Tint;

// Counts the notifications of every property.
struct Notifications {
    explicit Notifications(ClockModel& model)
    {
        for (Property property : {Property::settings, Property::palette, Property::backdrop, Property::prefersLight,
                 Property::chosenLight, Property::glass, Property::area, Property::change})
            subscriptions.push_back(model.signal(property).subscribe([this, property] { ++counts[property]; }));
    }
    std::map<Property, int> counts;
    std::vector<Subscription> subscriptions;
};

ClockSettings tinted(Tint tint, std::string customColor = "#FFFFFF")
{
    ClockSettings settings;
    settings.tint = tint;
    settings.customColor = std::move(customColor);
    return settings;
}

TEST(ClockModel, FreshModelDecidesAgainstBlack)
{
    ClockModel model(tinted(Tint::pink));
    EXPECT_TRUE(model.prefersLight());
    EXPECT_EQ(model.chosenLight(), true);
    EXPECT_EQ(model.change(), ClockChange::choice);
    EXPECT_FALSE(model.glass());
    EXPECT_FALSE(model.area());
}

TEST(ClockModel, WritesNotifyOnlyRealChangesButAlwaysDecide)
{
    ClockModel model(ClockSettings {});
    Notifications heard(model);
    model.setSettings(ClockSettings {});
    model.setPalette({});
    EXPECT_TRUE(heard.counts.empty());

    // A bright backdrop turns the automatic digits dark; writing it again changes nothing.
    model.setBackdrop(RGB {1, 1, 1});
    EXPECT_FALSE(model.prefersLight());
    EXPECT_EQ(heard.counts[Property::backdrop], 1);
    EXPECT_EQ(heard.counts[Property::prefersLight], 1);
    model.setBackdrop(RGB {1, 1, 1});
    EXPECT_EQ(heard.counts[Property::backdrop], 1);

    // Between the thresholds the previous decision holds; a dark palette alone does not count
    // while a backdrop is present.
    model.setBackdrop(RGB {0.5, 0.5, 0.5});  // luminance about 0.21
    EXPECT_FALSE(model.prefersLight());
    model.setPalette({"#000000"});
    EXPECT_FALSE(model.prefersLight());
    model.setBackdrop(std::nullopt);
    EXPECT_TRUE(model.prefersLight());
}

TEST(ClockModel, ChosenLightIsDecidedAfreshWhenTheTintChanges)
{
    // Digits and backdrop close in luminance: the history decides, until the tint changes.
    ClockModel model(tinted(Tint::custom, "#808080"));
    model.setBackdrop(RGB {1, 1, 1});
    model.setBackdrop(RGB {0.55, 0.55, 0.55});
    EXPECT_EQ(model.chosenLight(), false);
    Notifications heard(model);

    ClockSettings sized = model.settings();
    sized.size = 120;
    model.setSettings(sized);
    EXPECT_EQ(heard.counts[Property::chosenLight], 0);

    // A custom colour a little lighter than the backdrop: previously dark stays dark, but a
    // changed colour clears the history first.
    ClockSettings recoloured = sized;
    recoloured.customColor = "#8F8F8F";
    model.setSettings(recoloured);
    EXPECT_EQ(model.chosenLight(), true);
    EXPECT_EQ(heard.counts[Property::chosenLight], 2);  // cleared, then decided

    // From white to cyan over black clears and decides light again.
    ClockModel other(tinted(Tint::white));
    Notifications otherHeard(other);
    other.setSettings(tinted(Tint::cyan));
    EXPECT_EQ(other.chosenLight(), true);
    EXPECT_EQ(otherHeard.counts[Property::chosenLight], 2);
}

TEST(ClockModel, ViewWritesStoreOnlyDifferentValues)
{
    ClockModel model(ClockSettings {});
    Notifications heard(model);
    model.setArea(Rect {1, 2, 3, 4});
    model.setArea(Rect {1, 2, 3, 4});
    model.setChange(ClockChange::choice);
    model.setChange(ClockChange::tick);
    ClockGlass glass("M0.00 0.00 Z", 10, 10, 0, 0, 1, 1.5, 0.25, {1, 1, 1, 0}, 1, 450, 3);
    model.setGlass(glass);
    model.setGlass(glass);
    EXPECT_EQ(heard.counts[Property::area], 1);
    EXPECT_EQ(heard.counts[Property::change], 1);
    EXPECT_EQ(heard.counts[Property::glass], 1);
}

}  // namespace
}  // namespace murel
