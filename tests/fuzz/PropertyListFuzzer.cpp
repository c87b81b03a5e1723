// Property lists from anywhere, through the reader and the screen saver report's reading of the
// wallpaper store and the Spaces preferences.
#include "FuzzInput.h"
#include "services/PropertyList.h"
#include "services/ScreenSaverReport.h"
#include "support/Unicode.h"

using namespace murel;

namespace {

// Up to three keys of the list's "Displays" dictionary, so the display and Space lines are
// reached; "1" when there are none.
std::vector<std::string> connectedOf(const DefaultsValue::Dictionary& index)
{
    std::vector<std::string> connected;
    if (auto displays = index.find("Displays"); displays != index.end())
        if (const DefaultsValue::Dictionary* entries = displays->second.dictionaryValue())
            for (const auto& [identifier, entry] : *entries) {
                connected.push_back(identifier);
                if (connected.size() == 3)
                    break;
            }
    if (connected.empty())
        connected.push_back("1");
    return connected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = fuzz::textOf(data, size);
    std::optional<DefaultsValue> value = PropertyList::read(bytes);
    const DefaultsValue::Dictionary* index = value ? value->dictionaryValue() : nullptr;
    if (!index) {
        if (ScreenSaverReport::storeFact(bytes, {"1"}, {}) != "unreadable")
            fuzz::broken("a list that is no dictionary was described");
        return 0;
    }
    // The same list stands for the store's index and for the Spaces preferences.
    std::string fact = ScreenSaverReport::factText(ScreenSaverReport::storeFact(bytes, connectedOf(*index), *index));
    if (fact.empty() || !Unicode::isValidUTF8(fact) || Unicode::utf16Length(fact) > ScreenSaverReport::maximumValueLength)
        fuzz::broken("the store fact is no short text");
    return 0;
}
