/*
 * Keeps one wallpaper per X display with a flock on a per-display file. displayKey drops the
 * screen number and replaces unusual characters, and acquire builds the file path from that key,
 * then opens or creates the file and tries a non-blocking exclusive lock. When the lock is won, it
 * writes its own process id into the file. When another process holds it, it reads that id back,
 * and any other failure records errno's text. The descriptor stays open in the returned object
 * only when acquired.
 */
#include "DisplayLock.h"

#include "support/Ascii.h"

#include <glib.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace murel::wallpaper_program {

std::string DisplayLock::displayKey(std::string_view displayName)
{
    std::string_view name = displayName;
    // Only a dot after the last colon is cut: "host.example:1.0" becomes "host.example:1", and a
    // name without a colon is kept whole.
    if (size_t colon = name.rfind(':'); colon != std::string_view::npos) {
        if (size_t dot = name.find('.', colon); dot != std::string_view::npos)
            name = name.substr(0, dot);
    }
    std::string key;
    // Anything but ASCII letters, digits, ':', '.' and '-' becomes '_', so the key adds no path
    // separator: "a/b:0" gives "a_b:0".
    for (char character : name) {
        bool plain = Ascii::isLetter(character) || Ascii::isDigit(character) || character == ':' || character == '.' || character == '-';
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
    // The error from making the folder is not checked here. If the folder is missing, the open
    // below fails and records the cause.
    std::filesystem::create_directories(folder, made);
    // Close-on-exec: a web process that inherited it would keep the display locked after we die.
    lock.descriptor_.reset(open(lock.file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.descriptor_) {
        lock.error_ = std::strerror(errno);
        return lock;
    }
    if (flock(lock.descriptor_.get(), LOCK_EX | LOCK_NB) != 0) {
        int reason = errno;
        // EWOULDBLOCK means another process holds the lock. Up to 31 bytes are read from offset 0,
        // and the id is kept only when it parses as a positive number; from_chars stops at the
        // newline.
        if (reason == EWOULDBLOCK) {
            lock.outcome_ = Outcome::held;
            char text[32] = {};
            ssize_t length = pread(lock.descriptor_.get(), text, sizeof text - 1, 0);
            long pid = 0;
            if (length > 0 && std::from_chars(text, text + length, pid).ec == std::errc() && pid > 0)
                lock.holder_ = pid;
        } else {
            lock.error_ = std::strerror(reason);
        }
        // Closed when the lock was not won, so a returned failure holds no file open.
        lock.descriptor_.reset();
        return lock;
    }
    std::string pid = std::to_string(getpid()) + "\n";
    // The id is only for the message of a second wallpaper; the lock holds without it.
    if (ftruncate(lock.descriptor_.get(), 0) == 0)
        (void)!pwrite(lock.descriptor_.get(), pid.data(), pid.size(), 0);
    lock.outcome_ = Outcome::acquired;
    return lock;
}

}  // namespace murel::wallpaper_program
