#pragma once

#include "content/MurelItem.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TemporaryFolder.h"
#include "stage/LookGuard.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace murel::testing {

// What playing an imported item needs: the item "look-1" for a library in items(), and a look
// guard that finds no earlier run alive.
class LookItemTest : public ::testing::Test {
protected:
    static MurelItem lookItem()
    {
        MurelItem item;
        item.id = "look-1";
        item.name = "Look";
        item.shader.name = "Look";
        item.shader.frag = "void main() {}";
        item.settings = JSONValue::Object {{"hue", 0.5}};
        return item;
    }
    std::filesystem::path items() const { return folder.path() / "Items"; }

    ScopedManualScheduler scheduler;
    TemporaryFolder folder;
    LookGuard guard {folder.path() / "LookGuard", 1, "boot", [](std::int32_t) { return false; }};
};

}  // namespace murel::testing
