// Property lists from anywhere, through the reader and the screen saver report's reading of the
// wallpaper store and the Spaces preferences.
#include "FuzzInput.h"
#include "services/PropertyList.h"
#include "services/ScreenSaverReport.h"
#include "support/Unicode.h"

#include <pthread.h>

using namespace murel;

namespace {

// Runs work on a thread with a 256 KiB stack: a reader off the main thread may have no more,
// and a list that reaches the library too deeply overflows it.
void onSmallStack(void* (*work)(void*), void* argument)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, work, argument) != 0)
        fuzz::broken("no thread to read on");
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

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

void* readAndDescribe(void* argument)
{
    const std::string_view bytes = *static_cast<const std::string_view*>(argument);
    std::optional<DefaultsValue> value = PropertyList::read(bytes);
    const DefaultsValue::Dictionary* index = value ? value->dictionaryValue() : nullptr;
    if (!index) {
        if (ScreenSaverReport::storeFact(bytes, {"1"}, {}) != "unreadable")
            fuzz::broken("a list that is no dictionary was described");
        return nullptr;
    }
    // The same list stands for the store's index and for the Spaces preferences.
    std::string fact = ScreenSaverReport::factText(ScreenSaverReport::storeFact(bytes, connectedOf(*index), *index));
    if (fact.empty() || !Unicode::isValidUTF8(fact) || Unicode::utf16Length(fact) > ScreenSaverReport::maximumValueLength)
        fuzz::broken("the store fact is no short text");
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes = fuzz::textOf(data, size);
    onSmallStack(readAndDescribe, &bytes);
    return 0;
}
