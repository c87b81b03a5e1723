#include "wallpaper/LockScreenWallpaper.h"

#include "platform/InstalledPort.h"
#include "support/MurelKit.h"
#include "support/Uuid.h"
#include "support/XdgFolders.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <utility>

namespace murel {

namespace {

bool isOurPictureName(const std::string& name)
{
    static const std::regex pattern("[0-9]+-[0-9A-Fa-f]{8}\\.png");
    return std::regex_match(name, pattern);
}

// What LockScreenFolder::writeAtomically writes a picture through.
bool isOurTemporaryName(const std::string& name)
{
    static const std::regex pattern("\\.[0-9]+-[0-9A-Fa-f]{8}\\.png\\.tmp");
    return std::regex_match(name, pattern);
}

std::filesystem::path resolved(const std::filesystem::path& path)
{
    std::error_code error;
    auto result = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : result;
}

// The folders frames were written in, innermost first, each removed once empty: this X screen's,
// the shared one, and Murel's data folder, made for them and holding nothing of the user's (one
// the user linked stays).
void removeEmptyFolders(const LockScreenFolder& folder, const LockScreenFolder& root)
{
    folder.removeIfEmpty();
    if (root.path() != folder.path())
        root.removeIfEmpty();
    if (root.base().filename() == "murel")
        LockScreenFolder(root.base().parent_path(), root.base().filename()).removeIfEmpty();
}

// The shared folder: directory, inside the data folder that holds it.
LockScreenFolder sharedFolder(const std::filesystem::path& directory)
{
    std::filesystem::path folder = directory.lexically_normal();
    if (!folder.has_filename())
        folder = folder.parent_path();
    return LockScreenFolder(folder.parent_path(), folder.filename());
}

std::vector<std::string> ourPictureNames(const LockScreenFolder& folder)
{
    std::vector<std::string> names = folder.names();
    std::erase_if(names, [](const std::string& name) { return !isOurPictureName(name); });
    return names;
}

}  // namespace

LockScreenWallpaper::LockScreenWallpaper(std::filesystem::path directory, std::shared_ptr<DefaultsSuite> defaults,
    std::shared_ptr<DesktopPictures> desktop, Scheduler& scheduler, const std::string& session)
    : folder_(session.empty() ? sharedFolder(directory) : sharedFolder(directory).child(session))
    , root_(sharedFolder(directory))
    , recordFile_(root_)
    , desktop_(desktop)
    , earlier_(std::move(defaults), std::move(desktop))
    , scheduler_(scheduler)
    , log_(MurelKit::logger("LockScreen"))
{
    runInBackground = [this](std::function<void()> work) { fileQueue().post(std::move(work)); };
}

LockScreenWallpaper::~LockScreenWallpaper() { finishFileWork(); }

std::shared_ptr<LockScreenWallpaper> LockScreenWallpaper::shared(std::shared_ptr<DefaultsSuite> defaults, const std::string& displayName)
{
    return std::make_shared<LockScreenWallpaper>(defaultDirectory(), std::move(defaults), requiredPort(installedDesktopPictures(), "desktop pictures"),
        mainScheduler(), sessionFolderName(displayName));
}

std::string LockScreenWallpaper::sessionFolderName(const std::string& displayName)
{
    // Each screen of an X server runs a wallpaper of its own, so each has a folder; ":0" and
    // ":0.0" are one screen, whose folder keeps the name earlier versions gave the X server's.
    std::string screen = displayName;
    auto colon = screen.rfind(':');
    auto dot = colon == std::string::npos ? std::string::npos : screen.find('.', colon);
    if (dot != std::string::npos && dot + 1 < screen.size() && screen.find_first_not_of('0', dot + 1) == std::string::npos)
        screen.erase(dot);
    for (char& c : screen)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != ':' && c != '_' && c != '-')
            c = '_';
    return std::string(sessionFolderPrefix) + screen;
}

std::filesystem::path LockScreenWallpaper::defaultDirectory() { return XdgFolders::dataHome() / "murel" / "LockScreen"; }

SerialQueue& LockScreenWallpaper::fileQueue()
{
    if (!fileQueue_)
        fileQueue_ = std::make_unique<SerialQueue>();
    return *fileQueue_;
}

bool LockScreenWallpaper::mayShowOurPicture() const
{
    if (hasRecord() || !ourPictureNames().empty() || !earlierFrameNames().empty())
        return true;
    for (const LockScreenFolder& idle : idleFolders())
        if (!murel::ourPictureNames(idle).empty())
            return true;
    return aPlaceShowsOurFile();
}

bool LockScreenWallpaper::aPlaceShowsOurFile() const
{
    try {
        for (const std::string& place : desktop_->places())
            if (showsOurFile(desktop_->value(place)))
                return true;
    } catch (const std::exception&) {
    }
    return false;
}

std::vector<std::uint32_t> LockScreenWallpaper::framedDisplays(const std::vector<std::uint32_t>& displays) const
{
    std::vector<std::uint32_t> framed;
    std::set<std::string> taken;
    for (std::uint32_t id : displays) {
        Places places;
        try {
            places = desktop_->placesFor(id);
        } catch (const std::exception&) {
            // Its show says why nothing can be set.
            framed.push_back(id);
            continue;
        }
        if (std::any_of(places.begin(), places.end(), [&](const std::string& place) { return !taken.contains(place); }))
            framed.push_back(id);
        taken.insert(places.begin(), places.end());
    }
    return framed;
}

void LockScreenWallpaper::show(Bytes png, std::uint32_t displayID, std::function<void(ShowResult)> done)
{
    if (folder_.isSymbolicLink()) {
        log_.error("lock screen folder is a symbolic link, not writing");
        if (done)
            scheduler_.post([done] { done(ShowResult::failed); });
        return;
    }
    holdFolder();
    std::string name = std::to_string(displayID) + "-" + Uuid::v4().substr(0, 8) + ".png";
    writing_.insert(name);
    // The work holds nothing of this object but a weak reference: what it posts to must be there
    // when it posts, and the destructor waits for it.
    runInBackground([folder = folder_, log = log_, &scheduler = scheduler_, weak = weak_from_this(), png = std::move(png), name, displayID,
                        restoresAtStart = restores_, done] {
        try {
            folder.create();
            folder.writeAtomically(name, png);
        } catch (const std::exception& error) {
            log.error("could not set lock screen picture: {}", error.what());
            scheduler.post([weak, name, done] {
                if (auto self = weak.lock())
                    self->writing_.erase(name);
                if (done)
                    done(ShowResult::failed);
            });
            return;
        }
        scheduler.post([weak, name, displayID, restoresAtStart, done] {
            if (auto self = weak.lock())
                self->finishShow(name, displayID, restoresAtStart, done);
        });
    });
}

void LockScreenWallpaper::finishShow(const std::string& name, std::uint32_t displayID, int restoresAtStart, const std::function<void(ShowResult)>& done)
{
    bool wasWriting = writing_.erase(name) > 0;
    auto finish = [&](ShowResult result) {
        if (done)
            scheduler_.post([done, result] { done(result); });
    };
    // finishFileWork took the frame away already.
    if (!wasWriting)
        return finish(ShowResult::failed);
    if (restores_ != restoresAtStart) {
        // A restore overtook this picture: it must reach neither a place nor the record.
        discard(name);
        return finish(ShowResult::failed);
    }
    Places places;
    bool shown = false;
    try {
        places = desktop_->placesFor(displayID);
    } catch (const std::exception& error) {
        log_.error("could not set lock screen picture: {}", error.what());
        discard(name);
        return finish(ShowResult::failed);
    }
    {
        // Another X server's wallpaper may record or restore meanwhile: the record must name the
        // user's values whenever a place shows a frame.
        std::optional<LockScreenRecordFile::Lock> lock;
        try {
            lock.emplace(recordFile_.lock());
        } catch (const std::exception& error) {
            logRecordFailure(error.what());
        }
        // Under the lock, where another X server's restore removes the frames of a wallpaper it
        // took for gone: a key must never name a file that is not there.
        holdFolder();
        if (lock && !folder_.contains(name)) {
            log_.error("could not set lock screen picture: the frame was removed before it was shown");
            return finish(ShowResult::failed);
        }
        if (!lock || !record(places)) {
            // Without the record no restore could ever bring the user's pictures back.
            discard(name);
            return finish(ShowResult::originalNotRecorded);
        }
        shown = putFrameInPlace(places, name);
    }
    // A place that refused the frame leaves it to the others, or to none: pruned either way.
    prune(shown, done);
}

bool LockScreenWallpaper::record(const Places& places)
{
    Stored stored = storedRecord();
    LockScreenRecord& record = stored.record;
    // Records of earlier versions move into the file.
    bool changed = !stored.earlier.read.empty();
    try {
        for (const std::string& place : places) {
            std::optional<std::string> value = desktop_->value(place);
            // A place that shows a frame, of any X server's wallpaper, keeps the value recorded
            // before it; any other value is the user's, recorded anew before a frame covers it.
            if (showsAnyFrame(value))
                continue;
            if (stored.file.state == LockScreenRecordFile::Reading::State::unreadable) {
                logRecordFailure(stored.file.why);
                return false;
            }
            auto [entry, added] = record.values.try_emplace(place, value);
            if (added || entry->second != value) {
                entry->second = std::move(value);
                changed = true;
            }
        }
    } catch (const std::exception& error) {
        log_.error("could not set lock screen picture: {}", error.what());
        return false;
    }
    // A record that does not read is never written over. An earlier one that does not read is
    // left where it is: the file's values win over its own once it reads again.
    if (!changed || stored.file.state == LockScreenRecordFile::Reading::State::unreadable)
        return true;
    try {
        keep(record, stored.earlier);
    } catch (const std::exception& error) {
        logRecordFailure(error.what());
        return false;
    }
    recordFailureLogged_ = false;
    return true;
}

void LockScreenWallpaper::logRecordFailure(const std::string& why)
{
    if (std::exchange(recordFailureLogged_, true))
        return;
    log_.error("cannot record your own desktop pictures, so the lock-screen picture stays off until Murel can: {}", why);
}

bool LockScreenWallpaper::putFrameInPlace(const Places& places, const std::string& name)
{
    std::string value;
    try {
        value = desktop_->valueNaming(folder_.path() / name);
    } catch (const std::exception& error) {
        log_.error("could not set lock screen picture: {}", error.what());
        return false;
    }
    // A place that refuses (a locked key) keeps the others from nothing.
    bool all = true;
    for (const std::string& place : places) {
        try {
            desktop_->setValue(place, value);
        } catch (const std::exception& error) {
            log_.error("could not set lock screen picture: {}", error.what());
            all = false;
        }
    }
    return all;
}

void LockScreenWallpaper::prune(bool shown, const std::function<void(ShowResult)>& done)
{
    // Frames a place still shows stay, and so do those of shows still in progress.
    std::set<std::string> keep = shownNames(knownPlaces(storedRecord().record));
    keep.insert(writing_.begin(), writing_.end());
    runInBackground([folder = folder_, root = root_, &scheduler = scheduler_, keep = std::move(keep), done, result = shown ? ShowResult::shown : ShowResult::failed] {
        for (const std::string& name : murel::ourPictureNames(folder))
            if (!keep.contains(name))
                folder.remove(name);
        removeEmptyFolders(folder, root);
        if (done)
            scheduler.post([done, result] { done(result); });
    });
}

void LockScreenWallpaper::discard(const std::string& name)
{
    folder_.remove(name);
    removeEmptyFolders(folder_, root_);
}

void LockScreenWallpaper::restore()
{
    ++restores_;
    const bool folderIsLink = folder_.isSymbolicLink();
    std::optional<LockScreenRecordFile::Lock> lock;
    if (!folderIsLink) {
        try {
            lock.emplace(recordFile_.lock());
        } catch (const std::exception& error) {
            // The values come back at a later restore; until then the frames stay. Where no
            // place shows one, nothing waits to come back.
            if (aPlaceShowsOurFile())
                log_.error("cannot put your own desktop pictures back yet: {}", error.what());
            return;
        }
    }
    Stored stored = storedRecord();
    if (stored.file.state == LockScreenRecordFile::Reading::State::unreadable) {
        // Resetting the places now would lose the user's values for good.
        if (aPlaceShowsOurFile())
            log_.error("cannot put your own desktop pictures back until their record can be read: {}", stored.file.why);
        if (!folderIsLink)
            emptyFolder();
        return;
    }
    const LockScreenRecord& record = stored.record;
    bool heldBack = false;
    for (const std::string& place : knownPlaces(record)) {
        auto recorded = record.values.find(place);
        try {
            // A place the user changed meanwhile keeps the user's value.
            if (!showsOurFile(desktop_->value(place)))
                continue;
            // Its value may be in an earlier record that does not read now: kept for a later
            // restore. Without any record the place's own default is the best there is.
            if (recorded == record.values.end() && stored.earlier.unreadable) {
                heldBack = true;
                continue;
            }
            desktop_->setValue(place, recorded == record.values.end() ? std::nullopt : recorded->second);
        } catch (const std::exception& error) {
            log_.error("could not restore desktop picture: {}", error.what());
        }
    }
    if (heldBack)
        log_.error("cannot put your own desktop pictures back until their record can be read: {}", *stored.earlier.unreadable);
    // Places that still show a frame, one a put-back failed for or one of another X server's
    // wallpaper, keep their records for the restore that puts them back.
    LockScreenRecord stillNeeded;
    for (const auto& [place, value] : record.values) {
        try {
            if (showsAnyFrame(desktop_->value(place)))
                stillNeeded.values.emplace(place, value);
        } catch (const std::exception&) {
            stillNeeded.values.emplace(place, value);
        }
    }
    try {
        if (stillNeeded.values.empty())
            removeRecords(stored.earlier);
        else if (stillNeeded != record || !stored.earlier.read.empty())
            keep(stillNeeded, stored.earlier);
    } catch (const std::exception& error) {
        log_.error("cannot update the record of your own desktop pictures: {}", error.what());
    }

    if (folderIsLink) {
        log_.error("lock screen folder is a symbolic link, not deleting");
        return;
    }
    emptyFolder();
}

// Every frame goes but those a place still shows, which a failed put-back left there.
void LockScreenWallpaper::emptyFolder()
{
    // Only this X server's own frames: another's may be on its way to a place.
    const Places places = knownPlaces(storedRecord().record);
    std::set<std::string> shown = shownNames(places);
    for (const std::string& name : ourPictureNames())
        if (!shown.contains(name))
            folder_.remove(name);
    removeEmptyFolders(folder_, root_);
    if (folder_.path() == root_.path())
        return;
    // Frames of earlier versions, which kept them all in the shared folder, and of wallpapers of
    // other X servers that were killed.
    std::set<std::string> shownEarlier = shownNames(places, root_);
    for (const std::string& name : earlierFrameNames())
        if (!shownEarlier.contains(name))
            root_.remove(name);
    for (const LockScreenFolder& idle : idleFolders()) {
        std::set<std::string> shownThere = shownNames(places, idle);
        for (const std::string& name : murel::ourPictureNames(idle))
            if (!shownThere.contains(name))
                idle.remove(name);
        for (const std::string& name : idle.names())
            if (isOurTemporaryName(name))
                idle.remove(name);
        idle.removeIfEmpty();
    }
    removeEmptyFolders(folder_, root_);
    if (!folder_.isHeldBy(folderHold_))
        folderHold_.reset();
}

void LockScreenWallpaper::holdFolder()
{
    if (folder_.path() == root_.path() || folder_.isHeldBy(folderHold_))
        return;
    try {
        folder_.create();
    } catch (const std::exception&) {
        // The write that follows says why.
        return;
    }
    folderHold_ = folder_.hold();
}

std::vector<LockScreenFolder> LockScreenWallpaper::idleFolders() const
{
    std::vector<LockScreenFolder> idle;
    if (folder_.path() == root_.path())
        return idle;
    for (const std::string& name : root_.names()) {
        LockScreenFolder folder = root_.child(name);
        if (name != folder_.path().filename() && name.starts_with(sessionFolderPrefix) && !folder.isSymbolicLink() && !folder.isHeld() &&
            std::filesystem::is_directory(folder.path()))
            idle.push_back(folder);
    }
    return idle;
}

bool LockScreenWallpaper::isIdleFolder(const std::filesystem::path& resolvedFolder) const
{
    if (folder_.path() == root_.path() || resolvedFolder.parent_path() != resolved(root_.path()) || resolvedFolder == resolved(folder_.path()))
        return false;
    return !LockScreenFolder(resolvedFolder.parent_path(), resolvedFolder.filename()).isHeld();
}

std::vector<std::string> LockScreenWallpaper::earlierFrameNames() const
{
    return folder_.path() == root_.path() ? std::vector<std::string> {} : murel::ourPictureNames(root_);
}

void LockScreenWallpaper::finishFileWork()
{
    fileQueue_.reset();
    if (writing_.empty())
        return;
    for (const std::string& name : writing_)
        folder_.remove(name);
    writing_.clear();
    removeEmptyFolders(folder_, root_);
}

void LockScreenWallpaper::removeStaleTemporaries()
{
    if (folder_.isSymbolicLink())
        return;
    std::vector<std::string> names = folder_.names();
    bool removed = false;
    for (const std::string& name : names)
        if (isOurTemporaryName(name))
            removed = folder_.remove(name) || removed;
    if (removed)
        removeEmptyFolders(folder_, root_);
}

LockScreenWallpaper::Stored LockScreenWallpaper::storedRecord() const
{
    Stored stored {recordFile_.read(), {}, {}};
    if (stored.file.state == LockScreenRecordFile::Reading::State::unreadable)
        return stored;
    stored.earlier = earlier_.read();
    stored.record = stored.file.record;
    // The record file is newer than the records of earlier versions.
    for (const auto& [place, value] : stored.earlier.record.values)
        stored.record.values.try_emplace(place, value);
    return stored;
}

void LockScreenWallpaper::keep(const LockScreenRecord& record, const LockScreenEarlierRecords::Reading& earlier)
{
    recordFile_.write(record);
    earlier_.forget(earlier);
}

bool LockScreenWallpaper::hasRecord() const { return recordFile_.exists() || earlier_.read().any(); }

void LockScreenWallpaper::removeRecords(const LockScreenEarlierRecords::Reading& earlier)
{
    recordFile_.remove();
    earlier_.forget(earlier);
}

LockScreenWallpaper::Places LockScreenWallpaper::knownPlaces(const LockScreenRecord& record) const
{
    std::set<std::string> places;
    for (const auto& [place, value] : record.values)
        places.insert(place);
    for (const std::string& place : desktop_->places())
        places.insert(place);
    return {places.begin(), places.end()};
}

std::optional<std::filesystem::path> LockScreenWallpaper::frameFolderOf(const std::optional<std::string>& value) const
{
    auto file = value ? desktop_->fileNamedBy(*value) : std::nullopt;
    // Only files we made are frames: a picture of the user's in the folder is the user's choice.
    if (!file || !isOurPictureName(file->filename().string()))
        return std::nullopt;
    return resolved(file->parent_path());
}

bool LockScreenWallpaper::showsOurFile(const std::optional<std::string>& value) const
{
    auto folder = frameFolderOf(value);
    return folder && (*folder == resolved(folder_.path()) || *folder == resolved(root_.path()) || isIdleFolder(*folder));
}

bool LockScreenWallpaper::showsAnyFrame(const std::optional<std::string>& value) const
{
    auto folder = frameFolderOf(value);
    const auto root = resolved(root_.path());
    return folder && (*folder == root || folder->parent_path() == root);
}

// The names of the folder's files that the places show now.
std::set<std::string> LockScreenWallpaper::shownNames(const Places& places) const { return shownNames(places, folder_); }

std::set<std::string> LockScreenWallpaper::shownNames(const Places& places, const LockScreenFolder& folder) const
{
    std::set<std::string> names;
    const auto path = resolved(folder.path());
    for (const std::string& place : places) {
        try {
            auto value = desktop_->value(place);
            if (frameFolderOf(value) == path)
                names.insert(desktop_->fileNamedBy(*value)->filename().string());
        } catch (const std::exception&) {
        }
    }
    return names;
}

std::vector<std::string> LockScreenWallpaper::ourPictureNames() const { return murel::ourPictureNames(folder_); }

}  // namespace murel
