/*
 * Keeps a LockScreenRecord as a JSON file whose entries have the same shape as the defaults
 * record. read tells apart a missing file, which leaves the reading's default state, an unreadable
 * one with the reason in the user's words, and a read one. write replaces the file atomically with
 * owner-only permissions, remove deletes only a file that reads, and Lock takes the folder's lock,
 * creating the folder first.
 */
#include "wallpaper/LockScreenRecordFile.h"

#include "support/AtomicFile.h"
#include "support/ErrorWords.h"
#include "wallpaper/LockScreenFolder.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace murel {

namespace {

using Json = nlohmann::json;

// The same two entry forms as the defaults record.
constexpr const char* valueKey = "value";
constexpr const char* unsetKey = "unset";
// A record holds three short values; anything far larger is not one.
constexpr off_t largestRecord = 1024 * 1024;

std::optional<LockScreenRecord> decode(const std::string& text)
{
    // Parsing without exceptions marks bad JSON as discarded instead of throwing.
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    LockScreenRecord record;
    for (const auto& [place, entry] : json.items()) {
        if (!entry.is_object())
            return std::nullopt;
        auto value = entry.find(valueKey);
        auto unset = entry.find(unsetKey);
        if (value != entry.end() && value->is_string())
            record.values.emplace(place, value->get<std::string>());
        else if (unset != entry.end() && *unset == true)
            record.values.emplace(place, std::nullopt);
        else
            return std::nullopt;
    }
    return record;
}

std::string encode(const LockScreenRecord& record)
{
    Json json = Json::object();
    for (const auto& [place, value] : record.values)
        json[place] = value ? Json {{valueKey, *value}} : Json {{unsetKey, true}};
    // Indented by two spaces, ending with a newline.
    return json.dump(2) + "\n";
}

}  // namespace

LockScreenRecordFile::Reading LockScreenRecordFile::read() const
{
    Reading reading;
    // Sets the state and the reason, and returns the reading for an early exit.
    auto unreadable = [&](std::string why) {
        reading.state = Reading::State::unreadable;
        reading.why = path().string() + " " + std::move(why);
        return reading;
    };
    // Never waits on a named pipe, never follows a link someone put there.
    FileDescriptor file(::open(path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    // A missing file is no error: the reading stays in its default state.
    if (!file) {
        if (errno == ENOENT)
            return reading;
        // With O_NOFOLLOW, ELOOP means the file itself is a link.
        if (errno == ELOOP)
            return unreadable("is a symbolic link, not a regular file");
        return unreadable("cannot be read: " + ErrorWords::of(errno));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return unreadable("cannot be read: " + ErrorWords::of(errno));
    // fstat checks what was opened, not the path again.
    if (!S_ISREG(status.st_mode))
        return unreadable("is " + ErrorWords::fileKind(status.st_mode) + ", not a regular file");
    // Checked up front and again while reading, since the file can grow after fstat.
    if (status.st_size > largestRecord)
        return unreadable("is too large to be the record");
    std::string text;
    for (;;) {
        char buffer[4096];
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        // A read interrupted by a signal is retried.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return unreadable("cannot be read: " + ErrorWords::of(errno));
        if (count == 0)
            break;
        text.append(buffer, size_t(count));
        if (text.size() > size_t(largestRecord))
            return unreadable("is too large to be the record");
    }
    std::optional<LockScreenRecord> record = decode(text);
    if (!record)
        return unreadable("is damaged");
    reading.state = Reading::State::read;
    reading.record = std::move(*record);
    return reading;
}

void LockScreenRecordFile::write(const LockScreenRecord& record) const
{
    try {
        // AtomicFile's system_error code is turned into words naming the folder.
        AtomicFile::write(path(), encode(record), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    } catch (const std::system_error& error) {
        throw std::runtime_error(whyNotWrittenIn(folder_.path(), error.code().value()));
    }
}

void LockScreenRecordFile::remove() const
{
    // Only a file that reads as a record is deleted; an unreadable one stays with what it holds.
    if (read().state == Reading::State::read)
        ::unlink(path().c_str());
}

bool LockScreenRecordFile::exists() const
{
    struct stat status {};
    // lstat counts a link or a file of any kind as existing.
    return ::lstat(path().c_str(), &status) == 0;
}

// Loops until the lock is held on the folder that is at the path now.
LockScreenRecordFile::Lock::Lock(const LockScreenFolder& folder)
{
    // The folder goes once empty, so a lock taken on one removed meanwhile excludes no one: it
    // is taken again on the folder now at the path.
    do {
        folder.create();
        descriptor_ = folder.waitToHold();
    } while (!folder.isHeldBy(descriptor_));
}

}  // namespace murel
