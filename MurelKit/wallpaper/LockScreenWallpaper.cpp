#include "wallpaper/LockScreenWallpaper.h"

#include "platform/DesktopPictures.h"
#include "support/MurelKit.h"
#include "support/Uuid.h"
#include "support/XdgFolders.h"

#include <algorithm>
#include <regex>
#include <thread>

namespace murel {

namespace {

bool isOurPictureName(const std::string& name)
{
    static const std::regex pattern("[0-9]+-[0-9A-Fa-f]{8}\\.png");
    return std::regex_match(name, pattern);
}

std::filesystem::path resolved(const std::filesystem::path& path)
{
    std::error_code error;
    auto result = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : result;
}

std::optional<std::uint32_t> displayNumber(const std::string& text)
{
    if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned long long value = std::stoull(text);
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool fileExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

LockScreenWallpaper::Desktop LockScreenWallpaper::Desktop::system()
{
    return {
        [](std::uint32_t id) { return desktopPictures().url(id); },
        [](const std::filesystem::path& file, std::uint32_t id) { desktopPictures().set(file, id); },
        [] { return desktopPictures().referenced(); },
    };
}

LockScreenWallpaper::LockScreenWallpaper(std::filesystem::path directory, std::shared_ptr<DefaultsSuite> defaults, Desktop desktop, Scheduler& scheduler)
    : folder_(std::move(directory))
    , defaults_(std::move(defaults))
    , desktop_(std::move(desktop))
    , scheduler_(scheduler)
    , log_(MurelKit::logger("LockScreen"))
{
    runInBackground = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

std::shared_ptr<LockScreenWallpaper> LockScreenWallpaper::shared(std::shared_ptr<DefaultsSuite> defaults)
{
    return std::make_shared<LockScreenWallpaper>(defaultDirectory(), std::move(defaults), Desktop::system());
}

std::filesystem::path LockScreenWallpaper::defaultDirectory() { return XdgFolders::dataHome() / "murel" / "LockScreen"; }

bool LockScreenWallpaper::mayShowOurPicture() const
{
    if (!ourPictureNames().empty())
        return true;
    auto referenced = referencedNames();
    return referenced && !referenced->empty();
}

void LockScreenWallpaper::show(Bytes png, std::uint32_t displayID, std::function<void(ShowResult)> done)
{
    if (folder_.isSymbolicLink()) {
        log_.error("lock screen folder is a symbolic link, not writing");
        if (done)
            scheduler_.post([done] { done(ShowResult::failed); });
        return;
    }
    std::string name = std::to_string(displayID) + "-" + Uuid::v4().substr(0, 8) + ".png";
    int restoresAtStart = restores_;
    runInBackground([self = shared_from_this(), png = std::move(png), name, displayID, restoresAtStart, done] {
        try {
            self->folder_.create();
            self->folder_.writeAtomically(name, png);
        } catch (const std::exception& error) {
            self->log_.error("could not set lock screen picture: {}", error.what());
            if (done)
                self->scheduler_.post([done] { done(ShowResult::failed); });
            return;
        }
        self->scheduler_.post([self, name, displayID, restoresAtStart, done] { self->finishShow(name, displayID, restoresAtStart, done); });
    });
}

void LockScreenWallpaper::finishShow(const std::string& name, std::uint32_t displayID, int restoresAtStart, std::function<void(ShowResult)> done)
{
    auto finish = [&](ShowResult result) {
        if (done)
            scheduler_.post([done, result] { done(result); });
    };
    if (restores_ != restoresAtStart) {
        // A restore overtook this picture: it must reach neither the desktop nor the record.
        discard(name);
        return finish(ShowResult::failed);
    }
    if (!recordOriginal(displayID)) {
        // Without the record no restore could ever bring the user's picture back.
        discard(name);
        return finish(ShowResult::originalNotRecorded);
    }
    try {
        desktop_.set(folder_.path() / name, displayID);
    } catch (const std::exception& error) {
        log_.error("could not set lock screen picture: {}", error.what());
        return finish(ShowResult::failed);
    }
    runInBackground([self = shared_from_this(), displayID, name, done] {
        self->prune(displayID, name);
        if (done)
            self->scheduler_.post([done] { done(ShowResult::shown); });
    });
}

void LockScreenWallpaper::discard(const std::string& name)
{
    folder_.remove(name);
    folder_.removeIfEmpty();
}

bool LockScreenWallpaper::recordOriginal(std::uint32_t displayID)
{
    auto current = desktop_.url(displayID);
    // A display that shows no picture is recorded too (an empty path): a restore then gives it no
    // picture back instead of an older entry's.
    if (!current || (!current->empty() && liesInFolder(*current)))
        return true;
    DefaultsValue::Dictionary record;
    for (const auto& [key, path] : storedOriginals())
        record.emplace(key, path);
    record.insert_or_assign(std::to_string(displayID), current->string());
    if (defaults_->trySet(originalsKey, std::move(record))) {
        recordFailureLogged_ = false;
        return true;
    }
    if (!recordFailureLogged_) {
        recordFailureLogged_ = true;
        log_.error("could not record the desktop picture of display {}, leaving it in place and trying again later", displayID);
    }
    return false;
}

void LockScreenWallpaper::prune(std::uint32_t displayID, const std::string& keeping) const
{
    std::set<std::string> referenced = referencedNames().value_or(std::set<std::string> {});
    std::string prefix = std::to_string(displayID) + "-";
    for (const std::string& name : ourPictureNames()) {
        if (name.starts_with(prefix) && name != keeping && !referenced.contains(name))
            folder_.remove(name);
    }
}

void LockScreenWallpaper::restore()
{
    ++restores_;
    std::map<std::string, std::string> record = storedOriginals();
    setRecordedPicturesBack(record);
    if (folder_.isSymbolicLink()) {
        log_.error("lock screen folder is a symbolic link, not deleting");
        return;
    }
    repairOtherWorkspaces(record);
}

void LockScreenWallpaper::setRecordedPicturesBack(const std::map<std::string, std::string>& record)
{
    for (const auto& [key, path] : record) {
        auto id = displayNumber(key);
        if (!id)
            continue;
        auto current = desktop_.url(*id);
        // A picture the user chose meanwhile stays; a recorded one that is gone is not set.
        if (!current || !liesInFolder(*current) || (!path.empty() && !fileExists(path)))
            continue;
        try {
            desktop_.set(path, *id);
        } catch (const std::exception& error) {
            log_.error("could not restore desktop picture: {}", error.what());
        }
    }
}

void LockScreenWallpaper::repairOtherWorkspaces(const std::map<std::string, std::string>& record)
{
    std::vector<std::string> ours = ourPictureNames();
    auto referenced = referencedNames();
    std::set<std::string> keep = referenced ? *referenced : std::set<std::string>(ours.begin(), ours.end());

    std::map<std::string, std::string> usable;
    for (const auto& [key, path] : record) {
        if (fileExists(path))
            usable.emplace(key, path);
    }
    std::optional<std::string> fallback;
    if (!usable.empty())
        fallback = usable.begin()->second;
    auto source = [&](const std::string& name) -> std::optional<std::string> {
        auto hyphen = name.find_first_not_of('-');
        std::string first = hyphen == std::string::npos ? "" : name.substr(hyphen, name.find('-', hyphen) - hyphen);
        if (auto found = usable.find(first); found != usable.end())
            return found->second;
        return fallback;
    };

    std::set<std::string> all(keep);
    all.insert(ours.begin(), ours.end());
    for (const std::string& name : all) {
        if (keep.contains(name) && !source(name))
            continue;
        folder_.remove(name);
    }
    folder_.removeIfEmpty();
    if (keep.empty())
        return;

    try {
        folder_.create();
    } catch (const std::exception&) {
    }
    if (folder_.isSymbolicLink())
        return;
    long copies = 0;
    for (const std::string& name : keep) {
        auto from = source(name);
        if (!from)
            continue;
        try {
            folder_.copyIn(*from, name);
            ++copies;
        } catch (const std::exception& error) {
            log_.error("could not restore a picture another workspace shows: {}", error.what());
        }
    }
    log_.info("restored {} of {} pictures other workspaces still show", copies, static_cast<long>(keep.size()));
}

std::map<std::string, std::string> LockScreenWallpaper::storedOriginals() const
{
    auto value = defaults_->object(originalsKey);
    const DefaultsValue::Dictionary* dictionary = value ? value->dictionaryValue() : nullptr;
    if (!dictionary)
        return {};
    std::map<std::string, std::string> record;
    for (const auto& [key, entry] : *dictionary) {
        const std::string* path = entry.stringValue();
        if (!path)
            return {};
        record.emplace(key, *path);
    }
    return record;
}

std::vector<std::string> LockScreenWallpaper::ourPictureNames() const
{
    std::vector<std::string> names = folder_.names();
    std::erase_if(names, [](const std::string& name) { return !isOurPictureName(name); });
    return names;
}

std::optional<std::set<std::string>> LockScreenWallpaper::referencedNames() const
{
    auto paths = desktop_.referenced ? desktop_.referenced() : std::nullopt;
    if (!paths)
        return std::nullopt;
    std::set<std::string> names;
    for (const std::string& path : *paths) {
        std::filesystem::path file(path);
        if (liesInFolder(file))
            names.insert(file.filename().string());
    }
    return names;
}

bool LockScreenWallpaper::liesInFolder(const std::filesystem::path& file) const
{
    return resolved(file.parent_path()) == resolved(folder_.path());
}

}  // namespace murel
