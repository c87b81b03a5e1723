/*
 * Keeps crash evidence on disk so that a look whose process died while showing it can be set
 * aside. begin writes a mark file holding the look, this pid and the boot session, and end or
 * endAll remove it again. sweep turns each mark whose process is dead, or from another boot, into
 * a quarantine file named by a hash of the look. It then reports the quarantined looks;
 * isQuarantined and quarantined both run it. release deletes a quarantine file. Failures to read,
 * write or delete are swallowed and become a skipped entry, an absent mark or false.
 */
#include "stage/LookGuard.h"

#include "support/JSONValue.h"
#include "content/SharedFolders.h"
#include "support/Ascii.h"
#include "support/AtomicFile.h"
#include "support/Sha256.h"
#include "support/Uuid.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unicode/unistr.h>
#include <unistd.h>
#include <vector>

namespace murel {

namespace {

constexpr const char* marksName = "marks";
constexpr const char* quarantineName = "quarantine";
// Entries are a few dozen bytes; anything this large is not ours.
constexpr off_t entrySizeLimit = 4096;

// One mark or quarantine file.
struct Entry {
    // Quarantine entries carry only the look; pid and boot appear only in marks.
    std::string look;
    std::optional<std::int32_t> pid;
    std::optional<std::string> boot;
};

// Accepts only a finite whole number in int32 range. Example: 12.0 gives 12, while 12.5 and 3e9
// give nothing.
std::optional<std::int32_t> int32Of(const JSONValue& value)
{
    const double* number = value.numberValue();
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number)
        return std::nullopt;
    if (*number < std::numeric_limits<std::int32_t>::min() || *number > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*number);
}

// An absent pid or boot leaves that field empty, but a present and malformed one rejects the whole
// entry. So a pid of "7", as a string, makes the entry unreadable.
std::optional<Entry> decodeEntry(std::string_view text)
{
    auto json = JSONValue::parse(text);
    if (!json || !json->objectValue())
        return std::nullopt;
    const JSONValue* look = json->member("look");
    if (!look || !look->stringValue())
        return std::nullopt;
    Entry entry {*look->stringValue(), std::nullopt, std::nullopt};
    if (const JSONValue* pid = json->member("pid")) {
        entry.pid = int32Of(*pid);
        if (!entry.pid)
            return std::nullopt;
    }
    if (const JSONValue* boot = json->member("boot")) {
        if (!boot->stringValue())
            return std::nullopt;
        entry.boot = *boot->stringValue();
    }
    return entry;
}

std::optional<std::string> encodeEntry(const Entry& entry)
{
    // pid and boot are omitted when unset, so decodeEntry reads back the same Entry.
    nlohmann::json object = {{"look", entry.look}};
    if (entry.pid)
        object["pid"] = *entry.pid;
    if (entry.boot)
        object["boot"] = *entry.boot;
    return checkedDump(object);
}

// Reads a small regular file without following a link and without blocking on a pipe.
std::optional<std::string> readEntryFile(const std::filesystem::path& file)
{
    // O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps a FIFO named like an
    // entry from blocking the open. The fstat check below then rejects anything that is not a
    // regular file.
    int descriptor = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<std::string> contents;
    // The buffer is exactly the limit in size, so a file that grew since fstat still shows up. A
    // completely filled buffer means at least 4096 bytes, and those contents are dropped.
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size < entrySizeLimit) {
        std::string buffer(static_cast<size_t>(entrySizeLimit), '\0');
        size_t filled = 0;
        while (filled < buffer.size()) {
            ssize_t count = read(descriptor, buffer.data() + filled, buffer.size() - filled);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                // A read error pushes filled past the size so that the check below discards
                // everything.
                filled = buffer.size() + 1;
                break;
            }
            if (count == 0)
                break;
            filled += static_cast<size_t>(count);
        }
        // Example: a 60-byte file stops when read returns 0, and 60 < 4096 keeps it.
        if (filled < buffer.size()) {
            buffer.resize(filled);
            contents = std::move(buffer);
        }
    }
    close(descriptor);
    return contents;
}

// The entries a folder of the guard holds: regular files (not links) named "*.json" below the
// size limit. Everything else is never read and never deleted.
std::vector<std::filesystem::path> entryFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    std::filesystem::directory_iterator iterator(folder, error);
    if (error)
        return files;
    // An error while advancing ends the listing, keeping the files found so far.
    for (; iterator != std::filesystem::directory_iterator(); iterator.increment(error)) {
        if (error)
            break;
        const std::filesystem::path& path = iterator->path();
        if (path.extension() != ".json")
            continue;
        struct stat status {};
        // lstat judges a link by itself, not by its target. readEntryFile repeats the checks on
        // the file it actually opens.
        if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size >= entrySizeLimit)
            continue;
        files.push_back(path);
    }
    return files;
}

std::optional<Entry> readEntry(const std::filesystem::path& file)
{
    auto text = readEntryFile(file);
    if (!text)
        return std::nullopt;
    return decodeEntry(*text);
}

void removeIgnoringErrors(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// A decimal 32-bit number with an optional sign, nothing else.
std::optional<std::int32_t> parsePid(std::string_view text)
{
    // Example: "-42" gives -42 and "+7" gives 7, while "", "-" and "4a" give nothing.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char character : text) {
        if (!Ascii::isDigit(character))
            return std::nullopt;
        value = value * 10 + (character - '0');
        // 2147483648 passes here only so that the negative minimum can be reached. The range check
        // after the sign rejects it when it is positive, and stopping early keeps a long digit run
        // from overflowing int64.
        if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator)
{
    // Example: "a..b." split on '.' gives "a" and "b". Empty pieces from doubled or trailing
    // separators are dropped.
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        size_t end = text.find(separator);
        std::string_view piece = text.substr(0, end);
        if (!piece.empty())
            pieces.push_back(piece);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return pieces;
}

std::string replacingInvalidUTF8(std::string_view bytes)
{
    std::string text;
    // ICU replaces each ill-formed sequence with U+FFFD while converting, so the result is valid
    // UTF-8.
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(text);
    return text;
}

}  // namespace

// isAlive is the liveness test that sweep applies to the pid of each mark.
LookGuard::LookGuard(std::filesystem::path directory, std::int32_t pid, std::string bootSession, IsAlive isAlive)
    : directory_(std::move(directory))
    , pid_(pid)
    , bootSession_(std::move(bootSession))
    , isAlive_(std::move(isAlive))
{
}

LookGuard LookGuard::shared()
{
    return LookGuard(SharedFolders::base() / SharedFolders::lookGuardPath, static_cast<std::int32_t>(getpid()),
        systemBootSession(), processIsAlive);
}

std::string LookGuard::systemBootSession(const std::filesystem::path& bootIDFile)
{
    // At most 256 bytes are taken in one read. An unopenable or empty file gives an empty session,
    // which the boot comparisons below treat as unknown.
    int descriptor = open(bootIDFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    std::string buffer(256, '\0');
    ssize_t count;
    do {
        count = read(descriptor, buffer.data(), buffer.size());
    } while (count < 0 && errno == EINTR);
    close(descriptor);
    if (count <= 0)
        return {};
    buffer.resize(static_cast<size_t>(count));
    // find gives npos when there is no NUL, and min then keeps the whole buffer.
    buffer.resize(std::min(buffer.find('\0'), buffer.size()));
    while (!buffer.empty() && (buffer.back() == '\n' || buffer.back() == '\r'))
        buffer.pop_back();
    return replacingInvalidUTF8(buffer);
}

bool LookGuard::processIsAlive(std::int32_t pid)
{
    if (pid <= 0)
        return false;
    // Signal 0 only probes. Success, or EPERM (the process exists under another owner), means the
    // pid is in use. A pid of 0 or below would address process groups instead.
    return kill(pid, 0) == 0 || errno == EPERM;
}

// The first 32 hex digits, or 128 bits, of the SHA-256 of the look. It names the quarantine files
// and starts each mark's name.
std::string LookGuard::name(std::string_view look) { return Sha256::hexDigest(look).substr(0, 32); }

std::filesystem::path LookGuard::marksFolder() const { return directory_ / marksName; }
std::filesystem::path LookGuard::quarantineFolder() const { return directory_ / quarantineName; }

std::optional<LookGuard::Mark> LookGuard::begin(std::string_view look) const
{
    std::error_code error;
    std::filesystem::create_directories(marksFolder(), error);
    if (error)
        return std::nullopt;
    auto text = encodeEntry({std::string(look), pid_, bootSession_});
    if (!text)
        return std::nullopt;
    try {
        // Example: "<hash>.1234.ab12cd34.json". The pid piece lets endAll pick this process's
        // marks by name, and the random piece keeps two marks of one look from replacing each
        // other.
        std::string fileName = name(look) + "." + std::to_string(pid_) + "." + Uuid::v4().substr(0, 8) + ".json";
        Mark mark {marksFolder() / fileName};
        // Any exception from building the name or writing the file means no mark is returned.
        AtomicFile::write(mark.file, *text);
        return mark;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void LookGuard::end(const Mark& mark) const { removeIgnoringErrors(mark.file); }

void LookGuard::endAll() const
{
    for (const auto& file : entryFiles(marksFolder())) {
        std::string fileName = file.filename().string();
        auto pieces = nonEmptyPieces(fileName, '.');
        // Only names of exactly four pieces whose second piece is this pid, as begin makes them,
        // are considered.
        if (pieces.size() != 4 || parsePid(pieces[1]) != pid_)
            continue;
        auto entry = readEntry(file);
        if (!entry)
            continue;
        // Same id, other boot: the mark of an earlier process that is gone, left for the sweep.
        if (entry->boot && !entry->boot->empty() && !bootSession_.empty() && *entry->boot != bootSession_)
            continue;
        removeIgnoringErrors(file);
    }
}

std::set<std::string> LookGuard::sweep() const
{
    for (const auto& file : entryFiles(marksFolder())) {
        auto entry = readEntry(file);
        // An unreadable mark, or one without a pid, is never moved or removed here.
        if (!entry || !entry->pid)
            continue;
        // Boots differ only when both sides know theirs; an empty or absent boot leaves the
        // liveness test to decide alone.
        bool otherBoot = entry->boot && !entry->boot->empty() && !bootSession_.empty() && *entry->boot != bootSession_;
        // A pid of 0 or below counts as dead without asking isAlive. Example: a mark of pid 900
        // from this boot stays while 900 lives, but one from another boot is quarantined even if
        // 900 is in use again.
        bool dead = *entry->pid <= 0 || !isAlive_(*entry->pid);
        if (!otherBoot && !dead)
            continue;
        // The mark is the only evidence of the crash: it goes only once the quarantine holds.
        if (writeQuarantine(entry->look))
            removeIgnoringErrors(file);
    }
    std::set<std::string> looks;
    for (const auto& file : entryFiles(quarantineFolder())) {
        auto entry = readEntry(file);
        // A quarantine file counts only when its name matches the hash of the look it holds, so a
        // renamed file is ignored.
        if (entry && file.filename() == name(entry->look) + ".json")
            looks.insert(entry->look);
    }
    return looks;
}

// A failed write is dropped here.
void LookGuard::quarantine(std::string_view look) const { writeQuarantine(look); }

bool LookGuard::writeQuarantine(std::string_view look) const
{
    std::error_code ignored;
    std::filesystem::create_directories(quarantineFolder(), ignored);
    auto text = encodeEntry({std::string(look), std::nullopt, std::nullopt});
    if (!text)
        return false;
    try {
        // There is one file per look, so quarantining a look twice rewrites the same file.
        AtomicFile::write(quarantineFolder() / (name(look) + ".json"), *text);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Sweeps first, so the marks of dead processes become quarantine before the answer; every call
// reads the disk.
bool LookGuard::isQuarantined(std::string_view look) const { return sweep().contains(std::string(look)); }

std::set<std::string> LookGuard::quarantined() const { return sweep(); }

// Only the quarantine file goes. A mark still left for the look can bring it back at the next
// sweep.
void LookGuard::release(std::string_view look) const { removeIgnoringErrors(quarantineFolder() / (name(look) + ".json")); }

}  // namespace murel
