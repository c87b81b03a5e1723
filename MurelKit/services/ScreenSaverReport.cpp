/*
 * Builds a short text report of how screen savers and wallpapers are set up. facts reads the
 * wallpaper store's index list, the Spaces display configuration, the mount table and pluginkit
 * output, and turns them into one entry each for the store, the app's location, the number of
 * Spaces and the registered extension copies. storeDescription walks the index entries for all
 * Spaces, the system, each connected display, each display's current Space and then the remaining
 * Spaces. A missing key or a value of the wrong type only drops a line, and every value passes
 * through factText last.
 */
#include "services/ScreenSaverReport.h"

#include "platform/DefaultsSuite.h"
#include "platform/HostMachine.h"
#include "services/InstallLocation.h"
#include "services/PropertyList.h"
#include "services/ServiceText.h"
#include "support/FileText.h"
#include "support/URL.h"
#include "support/Unicode.h"

#include <algorithm>
#include <set>

namespace murel::ScreenSaverReport {

namespace {

using Dictionary = DefaultsValue::Dictionary;
using Array = DefaultsValue::Array;

// A null value or a non-dictionary gives null, so lookups chain: member(member(x, "Content"),
// "Choices") is null when either level is missing.
const DefaultsValue* member(const DefaultsValue* value, std::string_view key)
{
    const Dictionary* dictionary = value ? value->dictionaryValue() : nullptr;
    if (!dictionary)
        return nullptr;
    auto found = dictionary->find(key);
    return found == dictionary->end() ? nullptr : &found->second;
}

// The same lookup on a dictionary already at hand.
const DefaultsValue* member(const Dictionary& dictionary, std::string_view key)
{
    auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &found->second;
}

// Null unless the value is present and is a string.
const std::string* text(const DefaultsValue* value) { return value ? value->stringValue() : nullptr; }

// The value's "Content", its "Choices" as a list of dictionaries, the first of them.
const Dictionary* firstChoice(const DefaultsValue* value)
{
    const DefaultsValue* choices = member(member(value, "Content"), "Choices");
    const Array* list = choices ? choices->arrayValue() : nullptr;
    if (!list || list->empty())
        return nullptr;
    // One element that is not a dictionary refuses the whole list, and an empty list gives null.
    for (const DefaultsValue& element : *list)
        if (!element.dictionaryValue())
            return nullptr;
    return list->front().dictionaryValue();
}

// The URL's last path component, percent-decoded as a file name is, without its extension;
// absent when an escape is malformed.
std::optional<std::string> lastPathComponentWithoutExtension(std::string_view url)
{
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    if (size_t scheme = path.find("://"); scheme != std::string_view::npos) {
        path.remove_prefix(scheme + 3);
        path.remove_prefix(std::min(path.find('/'), path.size()));
    }
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    std::string_view encoded = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    // Decoded after the split, so an escaped "/" stays inside the name.
    std::optional<std::string> name = percentDecoded(encoded);
    if (!name)
        return std::nullopt;
    // dot > 0 keeps a name such as ".hidden" whole instead of emptying it.
    if (size_t dot = name->rfind('.'); dot != std::string::npos && dot > 0)
        name->erase(dot);
    return Unicode::repairedUTF8(*name);
}

// Configuration holds the bytes of an embedded property list. It must read as a dictionary whose
// "module" dictionary has a "relative" string. A name that comes out empty, or as "/" from an
// escaped slash, is absent, and the caller shows "unreadable screen saver".
std::optional<std::string> screenSaverName(const Dictionary& choice)
{
    const DefaultsValue* configuration = member(choice, "Configuration");
    const Bytes* data = configuration ? configuration->dataValue() : nullptr;
    if (!data)
        return std::nullopt;
    std::optional<DefaultsValue> parsed = PropertyList::read(*data);
    if (!parsed || !parsed->dictionaryValue())
        return std::nullopt;
    const std::string* relative = text(member(member(&*parsed, "module"), "relative"));
    if (!relative)
        return std::nullopt;
    std::optional<std::string> name = lastPathComponentWithoutExtension(*relative);
    if (!name || name->empty() || *name == "/")
        return std::nullopt;
    return name;
}

// The screen saver provider is described by its module's name. Other providers are cut to the part
// after the last dot, so "a.b.Photos" gives "Photos". A missing provider reads as "unknown".
std::string choiceDescription(const Dictionary& choice)
{
    const std::string* provider = text(member(choice, "Provider"));
    std::string name = provider ? *provider : "unknown";
    if (name == screenSaverProvider)
        return screenSaverName(choice).value_or("unreadable screen saver");
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// Keeps records whose "Display Identifier" is "Main" or one of connected. member gives null for a
// non-dictionary record, so every record kept is a dictionary and the pushed pointer is never
// null.
std::vector<const Dictionary*> relevantMonitors(const Dictionary& spaces, const std::vector<std::string>& connected)
{
    std::vector<const Dictionary*> records;
    const DefaultsValue* monitors = member(member(member(spaces, "SpacesDisplayConfiguration"), "Management Data"), "Monitors");
    const Array* list = monitors ? monitors->arrayValue() : nullptr;
    if (!list)
        return records;
    for (const DefaultsValue& record : *list) {
        const std::string* identifier = text(member(&record, "Display Identifier"));
        if (identifier && (*identifier == "Main" || std::find(connected.begin(), connected.end(), *identifier) != connected.end()))
            records.push_back(record.dictionaryValue());
    }
    return records;
}

// The display's own identifier is tried across all records before "Main", so its own record wins
// wherever it sits in the list. A record without a string "uuid" under "Current Space" is passed
// over.
std::optional<std::string> currentSpace(const std::vector<const Dictionary*>& monitors, const std::string& display)
{
    for (const std::string& identifier : {display, std::string("Main")})
        for (const Dictionary* record : monitors) {
            const std::string* recordIdentifier = text(member(*record, "Display Identifier"));
            const std::string* uuid = text(member(member(*record, "Current Space"), "uuid"));
            if (recordIdentifier && *recordIdentifier == identifier && uuid)
                return *uuid;
        }
    return std::nullopt;
}

// The file's bytes; empty when it cannot be read or is larger than limit.
std::string readFile(const std::filesystem::path& file, size_t limit)
{
    // Asking for one byte past limit shows whether the file is larger. Such a file gives empty
    // text rather than a list cut off at limit.
    auto bytes = FileText::prefix(file, limit + 1);
    return bytes && bytes->size() <= limit ? std::move(*bytes) : std::string();
}

// The home prefix becomes "~" only at a path-component boundary. With home "/home/u",
// "/home/u/Apps/A.app" becomes "~/Apps/A.app", while "/home/uv/A.app" and home itself stay
// unchanged.
std::string homeAbbreviated(const std::string& path, const std::filesystem::path& home)
{
    std::string prefix = home.string();
    if (prefix.empty() || path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0 || path[prefix.size()] != '/')
        return path;
    return "~" + path.substr(prefix.size());
}

}  // namespace

// The order kept here is the order the "display N" labels number from 1.
std::vector<std::string> connectedDisplays(const std::vector<DisplayInfo>& displays)
{
    std::vector<std::string> identifiers;
    for (const DisplayInfo& display : displays)
        identifiers.push_back(std::to_string(display.id));
    return identifiers;
}

// The first Idle choice is used when there is one, otherwise the first Linked choice with "linked
// " before it. Anything else, or an entry that is not a dictionary, gives nothing.
std::optional<std::string> entryDescription(const DefaultsValue* entry)
{
    if (!entry || !entry->dictionaryValue())
        return std::nullopt;
    if (const Dictionary* idle = firstChoice(member(entry, "Idle")))
        return choiceDescription(*idle);
    if (const Dictionary* linked = firstChoice(member(entry, "Linked")))
        return "linked " + choiceDescription(*linked);
    return std::nullopt;
}

// Lines come out in a fixed order: all Spaces, system, each display numbered by its position in
// connected, each display's current Space, then a tally of the other Spaces.
std::string storeDescription(const Dictionary& index, const std::vector<std::string>& connected, const Dictionary& spaces)
{
    std::vector<std::string> lines;
    if (std::optional<std::string> all = entryDescription(member(index, "AllSpacesAndDisplays")))
        lines.push_back("all Spaces: " + *all);
    if (std::optional<std::string> system = entryDescription(member(index, "SystemDefault")))
        lines.push_back("system: " + *system);
    const DefaultsValue* displays = member(index, "Displays");
    for (size_t number = 1; number <= connected.size(); ++number)
        if (std::optional<std::string> description = entryDescription(member(displays, connected[number - 1])))
            lines.push_back("display " + std::to_string(number) + ": " + *description);

    std::vector<const Dictionary*> monitors = relevantMonitors(spaces, connected);
    const DefaultsValue* spaceRecords = member(index, "Spaces");
    std::set<std::string> currentSpaces;
    for (size_t number = 1; number <= connected.size(); ++number) {
        const std::string& display = connected[number - 1];
        std::optional<std::string> space = currentSpace(monitors, display);
        if (!space)
            continue;
        // A current Space is recorded even when the index has no record for it, so it never shows
        // up again in the other-Spaces tally.
        currentSpaces.insert(*space);
        const DefaultsValue* record = member(spaceRecords, *space);
        if (!record || !record->dictionaryValue())
            continue;
        // An entry of another type counts as missing.
        const DefaultsValue* entry = member(member(record, "Displays"), display);
        // Falls back to the Space's "Default" entry when there is no usable entry for this
        // display.
        if (!entry || !entry->dictionaryValue())
            entry = member(record, "Default");
        std::optional<std::string> description = entryDescription(entry);
        if (!description)
            continue;
        // With one display the label drops the number, e.g. "current Space: …" rather than
        // "current Space on display 1: …".
        std::string label = connected.size() == 1 ? "current Space" : "current Space on display " + std::to_string(number);
        lines.push_back(label + ": " + *description);
    }

    // Only the per-display entries of the other Spaces are counted, not their "Default", so a
    // Space with entries for two displays adds two. The map orders descriptions by name, and the
    // stable sort by count keeps ties in that order: {"Arabesque": 2, "Drift": 3} gives "3 Drift,
    // 2 Arabesque".
    std::map<std::string, size_t> counts;
    if (const Dictionary* records = spaceRecords ? spaceRecords->dictionaryValue() : nullptr)
        for (const auto& [uuid, record] : *records) {
            if (currentSpaces.contains(uuid))
                continue;
            for (const std::string& display : connected)
                if (std::optional<std::string> description = entryDescription(member(member(&record, "Displays"), display)))
                    ++counts[*description];
        }
    if (!counts.empty()) {
        std::vector<std::pair<std::string, size_t>> ordered(counts.begin(), counts.end());
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto& left, const auto& right) { return left.second > right.second; });
        std::string line = "other Spaces: ";
        for (size_t index = 0; index < ordered.size(); ++index)
            line += (index ? ", " : "") + std::to_string(ordered[index].second) + " " + ordered[index].first;
        lines.push_back(line);
    }

    // A store with nothing describable reports "empty", which is distinct from "unreadable".
    if (lines.empty())
        return "empty";
    std::string description;
    for (size_t index = 0; index < lines.size(); ++index)
        description += (index ? "; " : "") + lines[index];
    return description;
}

// The path is mapped back through the mount holding the bundle when a mount table is given. The
// home abbreviation applies to that original path, and " (translocated)" marks that it differs
// from where the bundle is.
std::string appLocation(const std::filesystem::path& bundlePath, const std::filesystem::path& home, const MountTable* mounts)
{
    std::string path = bundlePath.string();
    std::optional<InstallLocation::Mount> mount = mounts ? InstallLocation::mount(bundlePath, *mounts) : std::nullopt;
    std::string original = InstallLocation::originalPath(path, mount);
    std::string location = homeAbbreviated(original, home);
    if (original != path)
        location += " (translocated)";
    return location;
}

// Each line with at least four tab-separated fields becomes "version in path". The version lies
// between the last "(" and the last ")" of field 0, and the path is cut before
// "/Contents/PlugIns/" so the containing app is shown. Lines without a bracketed version are
// skipped.
std::string extensionCopies(std::string_view pluginkitText, const std::filesystem::path& home)
{
    std::vector<std::string> copies;
    for (std::string_view line : ServiceText::splitDroppingEmpty(pluginkitText, '\n')) {
        std::vector<std::string_view> fields = ServiceText::splitDroppingEmpty(line, '\t');
        if (fields.size() < 4)
            continue;
        size_t open = fields[0].rfind('(');
        size_t close = fields[0].rfind(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close <= open)
            continue;
        std::string version(fields[0].substr(open + 1, close - open - 1));
        std::string path(fields[3].substr(0, fields[3].find("/Contents/PlugIns/")));
        copies.push_back(version + " in " + homeAbbreviated(path, home));
    }
    if (copies.empty())
        return "not registered";
    std::string joined;
    for (size_t index = 0; index < copies.size(); ++index)
        joined += (index ? "; " : "") + copies[index];
    return joined;
}

// Without a host machine the home folder stays empty, and the store path is built from it all the
// same. Only the "SpacesDisplayConfiguration" key of the Spaces domain is copied, under the same
// key, which is where relevantMonitors looks.
Sources Sources::installed()
{
    Sources sources;
    if (std::shared_ptr<const HostMachine> machine = installedHostMachine())
        sources.homeFolder = machine->homeFolder();
    sources.storeIndex = sources.homeFolder / "Library/Application Support/com.apple.wallpaper/Store/Index.plist";
    if (std::shared_ptr<const UserDefaults> defaults = installedUserDefaults())
        if (std::shared_ptr<DefaultsSuite> suite = defaults->suite(spacesDomain))
            if (std::optional<DefaultsValue> value = suite->object("SpacesDisplayConfiguration"))
                sources.spaces.insert_or_assign("SpacesDisplayConfiguration", std::move(*value));
    sources.mounts = installedMountTable();
    sources.machine = ScreenSaverAgent::Machine::installed();
    return sources;
}

// The store file is capped at PropertyList::maximumBytes. "Spaces" sums the "Spaces" arrays of the
// relevant monitor records and is left out when there are none. The extension lookup uses the
// bundle's own identifier plus ".saver" and needs both that identifier and a pluginkit run.
std::map<std::string, std::string> facts(const std::vector<std::string>& connected, const AppBundle& bundle, const Sources& sources)
{
    std::map<std::string, std::string> facts;
    facts["Screen saver store"] = storeFact(readFile(sources.storeIndex, PropertyList::maximumBytes), connected, sources.spaces);
    facts["App location"] = appLocation(bundle.path, sources.homeFolder, sources.mounts.get());

    std::vector<const Dictionary*> monitors = relevantMonitors(sources.spaces, connected);
    if (!monitors.empty()) {
        size_t total = 0;
        for (const Dictionary* record : monitors) {
            const DefaultsValue* spaces = member(*record, "Spaces");
            total += spaces && spaces->arrayValue() ? spaces->arrayValue()->size() : 0;
        }
        facts["Spaces"] = std::to_string(total);
    }

    if (std::optional<std::string> identifier = bundle.identifier())
        if (std::optional<std::string> output =
                ScreenSaverAgent::runTool(sources.machine, sources.machine.tools.pluginkit, {"-m", "-A", "-v", "-i", *identifier + ".saver"}))
            facts["Screen saver extension"] = extensionCopies(*output, sources.homeFolder);

    for (auto& [key, value] : facts)
        value = factText(value);
    return facts;
}

// Anything that does not read as a dictionary, including empty text, reports "unreadable".
std::string storeFact(std::string_view indexBytes, const std::vector<std::string>& connected, const Dictionary& spaces)
{
    std::optional<DefaultsValue> index = PropertyList::read(indexBytes);
    const Dictionary* dictionary = index ? index->dictionaryValue() : nullptr;
    return dictionary ? storeDescription(*dictionary, connected, spaces) : "unreadable";
}

std::string factText(std::string_view value)
{
    // Names come from lists and tools that may hold any bytes; the report is text.
    return ServiceText::cutWithEllipsis(Unicode::repairedUTF8(value), maximumValueLength);
}

}  // namespace murel::ScreenSaverReport
