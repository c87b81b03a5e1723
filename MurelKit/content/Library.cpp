/*
 * Keeps items as JSON files in one folder, each named by the SHA-256 hex digest of its id. load
 * decodes and validates every file and orders them newest-modified first. items_ and files_ are
 * parallel vectors: entry i of files_ is the file that entry i of items_ came from. add,
 * setThumbnail and remove require the main thread. They write to disk first and only then replace
 * the vectors, so a throw leaves memory as it was.
 */
#include "content/Library.h"

#include "content/MurelItemCodec.h"
#include "content/SharedFolders.h"
#include "support/Ascii.h"
#include "support/AtomicFile.h"
#include "support/MainThread.h"
#include "support/MurelKit.h"
#include "support/Sha256.h"
#include "support/Uuid.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>

namespace murel {

namespace {

void writeItem(const std::filesystem::path& path, const MurelItem& item)
{
    const auto text = item.toJSON().serialized();
    if (!text)
        throw std::invalid_argument("the item cannot be written as JSON");
    AtomicFile::write(path, *text);
}

// Anything there counts as taken. A place that cannot be looked at is an error, not a taken
// name: every fresh id would be "taken" too, and the search for one would never end.
bool isTaken(const std::filesystem::path& path)
{
    std::error_code error;
    // not_found is tested before error, so an absent path gives false whatever error holds;
    // symlink_status makes a dangling link count as taken.
    if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found)
        return false;
    if (error)
        throw std::filesystem::filesystem_error("cannot look at the library file", path, error);
    return true;
}

}  // namespace

std::unique_ptr<Library> Library::shared()
{
    return std::make_unique<Library>(SharedFolders::base() / SharedFolders::libraryItemsPath);
}

Library::Library(std::filesystem::path directory) : Library(std::make_unique<LibraryFolder>(std::move(directory))) {}

Library::Library(std::unique_ptr<LibraryFolder> folder) : folder_(std::move(folder)), log_(MurelKit::logger("Library"))
{
    MainThread::require();
    load();
}

// Any id becomes 64 hex characters plus ".json", whatever characters it holds.
std::string Library::fileName(std::string_view id) { return Sha256::hexDigest(id) + ".json"; }

void Library::load()
{
    struct Loaded {
        MurelItem item;
        std::filesystem::path file;
        double date;
    };
    const LibraryFolder::Listing listing = folder_->list();
    folderState_ = listing.state;

    std::vector<Loaded> loaded;
    for (const std::string& name : listing.names) {
        // Only .json names are read; other entries are passed over without a log line.
        if (std::filesystem::path(name).extension() != ".json")
            continue;
        LibraryFolder::File file = folder_->read(name);
        if (file.outcome == LibraryFolder::File::Outcome::special) {
            log_.error("skipping oversized or special library file {}", name);
            continue;
        }
        if (file.outcome == LibraryFolder::File::Outcome::unreadable) {
            log_.error("skipping unreadable library file {}", name);
            continue;
        }
        MurelItem item;
        try {
            item = MurelItemCodec::decodeFileData(file.contents);
        } catch (const MurelItemError&) {
            log_.error("skipping unreadable library file {}", name);
            continue;
        }
        try {
            MurelItemCodec::validate(item);
        } catch (const MurelItemError& error) {
            log_.error("skipping invalid library file {}: {}", name, error.errorDescription());
            continue;
        }
        // A file without a date counts as the distant past.
        const double date = file.modified ? file.modified->secondsSinceReferenceDate : -std::numeric_limits<double>::infinity();
        // The path kept is the file actually read, which remove relies on when that name is not
        // fileName(item.id).
        loaded.push_back({std::move(item), directory() / name, date});
    }
    // Newest first. The sort is stable, so files of equal date keep the listing's order, and
    // undated ones, at minus infinity, go last.
    std::stable_sort(loaded.begin(), loaded.end(), [](const Loaded& a, const Loaded& b) { return a.date > b.date; });

    std::vector<MurelItem> items;
    std::vector<std::filesystem::path> files;
    items.reserve(loaded.size());
    files.reserve(loaded.size());
    for (Loaded& entry : loaded) {
        items.push_back(std::move(entry.item));
        files.push_back(std::move(entry.file));
    }
    // files_ is replaced before items_, so the two agree by index once items_ changes; publish
    // keeps the same order.
    files_ = std::move(files);
    items_.set(std::move(items));
}

const MurelItem* Library::item(std::string_view id) const
{
    // A linear search; when two files hold the same id, the first in order wins.
    for (const MurelItem& candidate : items_.get())
        if (candidate.id == id)
            return &candidate;
    return nullptr;
}

bool Library::fileExists(std::string_view id) const { return isTaken(directory() / fileName(id)); }

std::string Library::freshID() const
{
    std::string id;
    // Retries while the id is held in memory or anything exists at its file name; isTaken throws
    // rather than loop when the folder cannot be looked at.
    do {
        id = Ascii::lowered(Uuid::v4());
    } while (item(id) || fileExists(id));
    return id;
}

void Library::publish(std::vector<MurelItem> items, std::vector<std::filesystem::path> files)
{
    files_ = std::move(files);
    items_.set(std::move(items));
}

MurelItem Library::add(MurelItem item)
{
    MainThread::require();
    if (const MurelItem* held = this->item(item.id)) {
        // An equal item is not written again; a different item under a held id gets a fresh id.
        if (*held == item)
            return *held;
        item.id = freshID();
    } else if (fileExists(item.id)) {
        // Another library (another process, or another shared()) stored this id since we
        // loaded: keep its file unless it holds this very item.
        const LibraryFolder::File file = folder_->read(fileName(item.id));
        bool same = false;
        // A file that cannot be read or decoded leaves same false, so the new item takes a fresh
        // id and that file stays.
        if (file.outcome == LibraryFolder::File::Outcome::read) {
            try {
                same = MurelItemCodec::decodeFileData(file.contents) == item;
            } catch (const MurelItemError&) {
            }
        }
        if (!same)
            item.id = freshID();
    }

    std::filesystem::create_directories(directory());
    const std::filesystem::path path = directory() / fileName(item.id);
    writeItem(path, item);

    // The new item goes first, matching load's newest-first order, with its path at the same
    // index.
    std::vector<MurelItem> items;
    items.reserve(items_.get().size() + 1);
    items.push_back(item);
    items.insert(items.end(), items_.get().begin(), items_.get().end());
    std::vector<std::filesystem::path> files;
    files.reserve(files_.size() + 1);
    files.push_back(path);
    files.insert(files.end(), files_.begin(), files_.end());
    publish(std::move(items), std::move(files));
    return item;
}

void Library::setThumbnail(std::string thumbnail, std::string_view itemID)
{
    MainThread::require();
    const auto& current = items_.get();
    const auto found = std::find_if(current.begin(), current.end(), [&](const MurelItem& candidate) { return candidate.id == itemID; });
    // An unknown id changes nothing.
    if (found == current.end())
        return;
    // A picture the checks would reject would make the item vanish at the next load.
    MurelItemCodec::validatePicture(thumbnail);
    const auto index = static_cast<size_t>(found - current.begin());

    MurelItem updated = *found;
    updated.thumbnail = std::move(thumbnail);
    const std::filesystem::path path = directory() / fileName(itemID);
    struct stat status {};
    // The old modification time is taken before the write replaces the file; with no file, dated
    // stays false and the new time stands.
    const bool dated = stat(path.c_str(), &status) == 0;
    writeItem(path, updated);
    if (dated) {
        // Keeps the item's place in the newest-first order; a failure here costs only that.
        const timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    std::vector<MurelItem> items = current;
    items[index] = std::move(updated);
    if (!items_.set(std::move(items)))
        items_.signal().notify();
}

void Library::remove(std::string_view id)
{
    MainThread::require();
    // The files the items came from go too, so an item read from a file of another name does
    // not come back at the next load.
    std::vector<std::filesystem::path> doomed {directory() / fileName(id)};
    const auto& current = items_.get();
    for (size_t index = 0; index < current.size(); ++index)
        if (current[index].id == id && std::find(doomed.begin(), doomed.end(), files_[index]) == doomed.end())
            doomed.push_back(files_[index]);
    for (const auto& path : doomed) {
        std::error_code error;
        // Absent paths and directories are passed over. The throwing remove makes any other
        // failure end the call before memory changes.
        const auto type = std::filesystem::symlink_status(path, error).type();
        if (type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::directory)
            continue;
        std::filesystem::remove(path);
    }

    std::vector<MurelItem> items;
    std::vector<std::filesystem::path> files;
    for (size_t index = 0; index < current.size(); ++index) {
        if (current[index].id == id)
            continue;
        items.push_back(current[index]);
        files.push_back(files_[index]);
    }
    // No item had this id: the vectors stay as they are, but the signal still fires.
    if (items.size() == current.size()) {
        items_.signal().notify();
        return;
    }
    publish(std::move(items), std::move(files));
}

}  // namespace murel
