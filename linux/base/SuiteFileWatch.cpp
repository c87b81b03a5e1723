#include "linux/base/SuiteFileWatch.h"

#include "support/MurelKit.h"

#include <glib-unix.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace murel::Linux {

namespace {

// Whether path is folder or one of the folders on the way to it.
bool leadsTo(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    auto [mismatch, rest] = std::mismatch(path.begin(), path.end(), folder.begin(), folder.end());
    return mismatch == path.end();
}

void destroySource(GLibOwned<GSource>& source)
{
    if (source) {
        g_source_destroy(source.get());
        source.reset();
    }
}

// Absolute, no "." or "..", no separator at the end.
std::filesystem::path normalFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    std::filesystem::path normal = (error ? folder : absolute).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

bool isFolder(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool isLink(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_symlink(path, error);
}

constexpr std::uint32_t ownMoveOrRemoval = IN_MOVE_SELF | IN_DELETE_SELF;

}  // namespace

std::filesystem::path SuiteFileWatch::nearestFolder(const std::filesystem::path& folder)
{
    std::filesystem::path nearest = folder;
    while (!isFolder(nearest) && nearest.has_relative_path())
        nearest = nearest.parent_path();
    return nearest;
}

SuiteFileWatch::SuiteFileWatch(const std::filesystem::path& folder, std::string fileName, Report changed)
    : folder_(normalFolder(folder))
    , fileName_(std::move(fileName))
    , changed_(std::make_shared<Report>(std::move(changed)))
    , context_(g_main_context_ref_thread_default())
    , inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (!inotify_) {
        MurelKit::logger("Defaults").error("cannot watch {} for edits: {}", folder_.string(), std::strerror(errno));
        return;
    }
    events_.reset(g_unix_fd_source_new(inotify_.get(), G_IO_IN));
    g_source_set_callback(
        events_.get(),
        G_SOURCE_FUNC(+[](int, GIOCondition, gpointer data) -> gboolean {
            static_cast<SuiteFileWatch*>(data)->readEvents();
            return G_SOURCE_CONTINUE;
        }),
        this, nullptr);
    g_source_attach(events_.get(), context_.get());
    arm();
}

SuiteFileWatch::~SuiteFileWatch()
{
    *alive_ = false;
    stop();
}

void SuiteFileWatch::stop()
{
    destroySource(quiet_);
    destroySource(rearm_);
    destroySource(events_);
    watches_.clear();
    watchesNearest_ = false;
    // Closing it ends every watch at once.
    inotify_.reset();
    changed_ = nullptr;
}

void SuiteFileWatch::arm()
{
    // A folder made between finding the nearest one and watching it would go unseen, and one
    // removed meanwhile cannot be watched: look again once the watch is on.
    for (auto steps = std::distance(folder_.begin(), folder_.end()); steps >= 0; --steps) {
        std::filesystem::path nearest = nearestFolder(folder_);
        if (watchesNearest_ && nearest == watchedFolder_)
            return;
        disarm();
        watchedFolder_ = nearest;
        // The watched folder last: where it is a folder above again (through a link), its own
        // part is the one kept. The root cannot be moved or removed.
        for (std::filesystem::path above = watchedFolder_.parent_path(); above.has_relative_path(); above = above.parent_path())
            watch(above, Role::onTheWay);
        // A link on the way that is removed or replaced changes the path as much as a folder
        // moved: its own inode tells.
        for (std::filesystem::path onTheWay = watchedFolder_; onTheWay.has_relative_path(); onTheWay = onTheWay.parent_path())
            if (isLink(onTheWay))
                watch(onTheWay, Role::linkOnTheWay);
        int error = watch(watchedFolder_, watchedFolder_ == folder_ ? Role::holdsTheFile : Role::awaitsTheNext);
        watchesNearest_ = error == 0;
        if (error != 0 && error != ENOENT && error != ENOTDIR) {
            MurelKit::logger("Defaults").error("cannot watch {} for edits: {}", watchedFolder_.string(), std::strerror(error));
            return;
        }
    }
}

int SuiteFileWatch::watch(const std::filesystem::path& folder, Role role)
{
    std::uint32_t mask = IN_MASK_ADD | ownMoveOrRemoval | (role == Role::linkOnTheWay ? IN_DONT_FOLLOW : IN_ONLYDIR);
    switch (role) {
    case Role::holdsTheFile:
        // Editors save by renaming a new file over the old one; every write restarts the wait.
        mask |= IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
        break;
    case Role::awaitsTheNext:
        mask |= IN_CREATE | IN_MOVED_TO;
        break;
    case Role::onTheWay:
    case Role::linkOnTheWay:
        // Moving a folder above takes the watched one along unseen by it; what else happens in
        // it is none of this watch's business.
        break;
    }
    int descriptor = inotify_add_watch(inotify_.get(), folder.c_str(), mask);
    if (descriptor < 0)
        return errno;
    watches_[descriptor] = role;
    return 0;
}

void SuiteFileWatch::disarm()
{
    watchesNearest_ = false;
    for (const auto& [descriptor, role] : std::exchange(watches_, {}))
        inotify_rm_watch(inotify_.get(), descriptor);
}

void SuiteFileWatch::readEvents()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t length = read(inotify_.get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            return;
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            handle(event->wd, event->mask, event->len ? std::string(event->name) : std::string());
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

void SuiteFileWatch::handle(int watchDescriptor, std::uint32_t mask, const std::string& name)
{
    // Events were lost: what the path leads to now is unknown.
    if (mask & IN_Q_OVERFLOW) {
        rearmSoon();
        return;
    }
    auto found = watches_.find(watchDescriptor);
    // A folder no longer watched.
    if (found == watches_.end())
        return;
    // A folder on the way went or was moved (the folder itself included): watch afresh from the
    // nearest one there now.
    if (mask & (ownMoveOrRemoval | IN_UNMOUNT | IN_IGNORED)) {
        rearmSoon();
        return;
    }
    switch (found->second) {
    case Role::holdsTheFile:
        if (name == fileName_)
            reportWhenQuiet();
        break;
    case Role::awaitsTheNext:
        if (!name.empty() && leadsTo(watchedFolder_ / name, folder_))
            rearmSoon();
        break;
    case Role::onTheWay:
    case Role::linkOnTheWay:
        break;
    }
}

void SuiteFileWatch::rearmSoon()
{
    if (rearm_)
        return;
    // Once every event read with this one is handled: a move or a removal comes as several.
    rearm_.reset(g_idle_source_new());
    g_source_set_callback(
        rearm_.get(),
        [](gpointer data) -> gboolean {
            auto* watch = static_cast<SuiteFileWatch*>(data);
            watch->rearm_.reset();
            // Afresh: a folder made again at the same path is another folder.
            watch->disarm();
            watch->arm();
            // The file may have been written before the new watch began.
            watch->reportWhenQuiet();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(rearm_.get(), context_.get());
}

void SuiteFileWatch::reportWhenQuiet()
{
    // Every event restarts the wait: a writer is done once the file has been quiet a while.
    destroySource(quiet_);
    quiet_.reset(g_timeout_source_new(quietMilliseconds));
    g_source_set_callback(
        quiet_.get(),
        [](gpointer data) -> gboolean {
            auto* watch = static_cast<SuiteFileWatch*>(data);
            watch->quiet_.reset();
            // Held here: the report may end this watch.
            std::shared_ptr<bool> alive = watch->alive_;
            if (std::shared_ptr<Report> changed = watch->changed_; changed && !(*changed)() && *alive && watch->changed_ && !watch->quiet_)
                watch->reportWhenQuiet();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(quiet_.get(), context_.get());
}

}  // namespace murel::Linux
