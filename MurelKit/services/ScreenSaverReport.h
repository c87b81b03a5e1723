#pragma once

#include "platform/DefaultsValue.h"
#include "platform/MountTable.h"
#include "services/AppBundle.h"
#include "services/ScreenSaverAgent.h"
#include "wallpaper/DisplayInfo.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Facts for when the screen saver does not show what the user expects: what the system's
// wallpaper store chose, how many Spaces there are, where the program lies and which copies of
// the screen saver the registry knows. Linux has neither the store nor Spaces nor the registry:
// there the store reads as "unreadable", "Spaces" is left out and so is the extension fact.
namespace murel::ScreenSaverReport {

inline constexpr size_t maximumValueLength = 300;
inline constexpr const char* screenSaverProvider = "com.apple.wallpaper.choice.screen-saver";
inline constexpr const char* spacesDomain = "com.apple.spaces";

// The displays' identifiers as text (their ids in decimal), in the list's order.
std::vector<std::string> connectedDisplays(const std::vector<DisplayInfo>& displays);

// What facts reads.
struct Sources {
    // The store's index file; "Library/Application Support/com.apple.wallpaper/Store/Index.plist" under home.
    std::filesystem::path storeIndex;
    // The Spaces preferences domain; empty when it is missing.
    DefaultsValue::Dictionary spaces;
    std::filesystem::path homeFolder;
    std::shared_ptr<const MountTable> mounts;
    ScreenSaverAgent::Machine machine;

    // From the installed machine, user defaults, mount table and tool runner.
    static Sources installed();
};

std::map<std::string, std::string> facts(const std::vector<std::string>& connected, const AppBundle& bundle, const Sources& sources);

// The parts, for the host and the tests.
// The "Screen saver store" fact from the index file's bytes: "unreadable" unless they hold a
// property-list dictionary.
std::string storeFact(std::string_view indexBytes, const std::vector<std::string>& connected, const DefaultsValue::Dictionary& spaces);
// A fact's value as the report gives it: valid UTF-8, shortened to maximumValueLength units.
std::string factText(std::string_view value);
std::string storeDescription(const DefaultsValue::Dictionary& index, const std::vector<std::string>& connected, const DefaultsValue::Dictionary& spaces);
std::optional<std::string> entryDescription(const DefaultsValue* entry);
std::string appLocation(const std::filesystem::path& bundlePath, const std::filesystem::path& home, const MountTable* mounts);
std::string extensionCopies(std::string_view pluginkitText, const std::filesystem::path& home);

}  // namespace murel::ScreenSaverReport
