/*
 * Keeps one wallpaper host per display by taking a non-blocking exclusive flock on a per-display
 * file under a runtime folder. acquire builds the file name from displayKey, opens or creates the
 * file, and records one of three results: acquired (it writes its own process id), held (it reads
 * the holder's id), or an error string. Only an acquired lock keeps its descriptor open. The
 * destructor closes that descriptor, which releases the lock. The move constructor leaves -1
 * behind, so only one object ever closes it.
 */
#include "DisplayLock.h"

#include <glib.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace murel::wallpaper_host {

// The moved-from object gets -1, so its destructor closes nothing and the lock stays with the new
// owner.
DisplayLock::DisplayLock(DisplayLock&& other) noexcept
    : outcome_(other.outcome_)
    , descriptor_(std::exchange(other.descriptor_, -1))
    , file_(std::move(other.file_))
    , holder_(other.holder_)
    , error_(std::move(other.error_))
{
}

DisplayLock::~DisplayLock()
{
    if (descriptor_ >= 0)
        close(descriptor_);
}

// The screen suffix is dropped, so every screen of one display shares one lock. For example,
// ":0.1" finds the colon at 0 and the dot at 2, giving ":0". Any character outside letters,
// digits, ':', '.' and '-' becomes '_', so "/x:0" gives "_x:0".
std::string DisplayLock::displayKey(std::string_view displayName)
{
    std::string_view name = displayName;
    if (size_t colon = name.rfind(':'); colon != std::string_view::npos) {
        if (size_t dot = name.find('.', colon); dot != std::string_view::npos)
            name = name.substr(0, dot);
    }
    std::string key;
    for (char character : name) {
        bool plain = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9')
            || character == ':' || character == '.' || character == '-';
        key += plain ? character : '_';
    }
    return key;
}

std::filesystem::path DisplayLock::defaultFolder() { return std::filesystem::path(g_get_user_runtime_dir()) / "murel"; }

DisplayLock DisplayLock::acquire(std::string_view displayName, const std::filesystem::path& folder)
{
    DisplayLock lock;
    lock.file_ = folder / ("wallpaper-" + displayKey(displayName) + ".lock");
    std::error_code made;
    // Errors here are ignored. A folder that still cannot be made makes open fail, and open's
    // error is reported instead.
    std::filesystem::create_directories(folder, made);
    // Close-on-exec: a web process that inherited it would keep the display locked after we die.
    lock.descriptor_ = open(lock.file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock.descriptor_ < 0) {
        lock.error_ = std::strerror(errno);
        return lock;
    }
    // LOCK_NB makes a second instance fail at once instead of waiting. EWOULDBLOCK means another
    // process holds the lock.
    if (flock(lock.descriptor_, LOCK_EX | LOCK_NB) != 0) {
        int reason = errno;
        if (reason == EWOULDBLOCK) {
            lock.outcome_ = Outcome::held;
            char text[32] = {};
            // The holder's id is read from offset 0. from_chars stops at the newline, so "1234\n"
            // gives 1234. An empty, unreadable or non-positive value leaves holder_ unset.
            ssize_t length = pread(lock.descriptor_, text, sizeof text - 1, 0);
            long pid = 0;
            if (length > 0 && std::from_chars(text, text + length, pid).ec == std::errc() && pid > 0)
                lock.holder_ = pid;
        } else {
            lock.error_ = std::strerror(reason);
        }
        // A lock that is not acquired keeps no descriptor.
        close(std::exchange(lock.descriptor_, -1));
        return lock;
    }
    std::string pid = std::to_string(getpid()) + "\n";
    // The id is only for the message of a second wallpaper; the lock holds without it.
    if (ftruncate(lock.descriptor_, 0) == 0)
        (void)!pwrite(lock.descriptor_, pid.data(), pid.size(), 0);
    lock.outcome_ = Outcome::acquired;
    return lock;
}

}  // namespace murel::wallpaper_host
