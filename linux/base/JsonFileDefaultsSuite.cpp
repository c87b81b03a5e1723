#include "linux/base/JsonFileDefaultsSuite.h"

#include "linux/base/SuiteFileWatch.h"
#include "murel/BuildConfig.h"
#include "support/AtomicFile.h"
#include "support/Base64.h"
#include "support/ErrorWords.h"
#include "support/FileDescriptor.h"
#include "support/FileNames.h"
#include "support/JSONValue.h"
#include "support/MurelKit.h"
#include "support/SettingsJSON.h"
#include "support/XdgFolders.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace murel::Linux {

namespace {

using Json = nlohmann::json;
using FileState = JsonFileDefaultsSuite::FileState;

Logger log() { return MurelKit::logger("Defaults"); }

// Each value is an object of one member whose key names its kind, so that an integer, a
// double, a string and data read back as what they were.
constexpr const char* booleanTag = "boolean";
constexpr const char* integerTag = "integer";
constexpr const char* doubleTag = "double";
constexpr const char* stringTag = "string";
constexpr const char* dataTag = "data";
// Data that holds JSON text (the settings) is kept as that JSON, for people to read and edit.
constexpr const char* jsonTag = "json";
constexpr const char* arrayTag = "array";
constexpr const char* dictionaryTag = "dictionary";

Json encodeDouble(double value)
{
    // JSON has no words for these; the platform's defaults keep them, so we do too.
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    return value;
}

std::optional<double> decodeDouble(const Json& json)
{
    if (json.is_number())
        return json.get<double>();
    if (!json.is_string())
        return std::nullopt;
    const auto& word = json.get_ref<const std::string&>();
    if (word == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    if (word == "inf")
        return std::numeric_limits<double>::infinity();
    if (word == "-inf")
        return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

// Writing walks the tree recursively, so a hostile file must not nest without bound. A stored
// value may nest as deep as any stored JSON, inside the file's two levels around it: its key's
// and its kind's.
constexpr int fileDepth = JSONValue::maximumDepth + 2;

std::optional<Json> parseText(std::string_view text, int maximumDepth)
{
    SettingsJSON::ParseFailure failure;
    return SettingsJSON::parse(text, failure, maximumDepth);
}

// Where offset lies in text, as a person counts in an editor.
std::string linePosition(std::string_view text, size_t offset)
{
    offset = std::min(offset, text.size());
    std::string_view before = text.substr(0, offset);
    size_t line = 1 + std::count(before.begin(), before.end(), '\n');
    size_t lineStart = before.rfind('\n');
    size_t column = offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A suite file's members; absent when the text is no JSON object, with why in words for the
// person who edits the file.
std::optional<Json> parseSuiteText(std::string_view text, std::string& why)
{
    SettingsJSON::ParseFailure failure;
    std::optional<Json> json = SettingsJSON::parse(text, failure, fileDepth);
    if (json && json->is_object())
        return json;
    if (json)
        why = "is not a JSON object";
    else if (failure.reason == SettingsJSON::ParseFailure::Reason::nulByte)
        why = "is not valid JSON (a NUL byte at " + linePosition(text, failure.offset) + ")";
    else if (failure.reason == SettingsJSON::ParseFailure::Reason::tooDeep)
        why = "nests too deep to be read";
    else
        why = "is not valid JSON (" + linePosition(text, failure.offset) + ")";
    return std::nullopt;
}

// The JSON that data holds when reading it back gives the very same bytes and it nests at most
// maximumDepth deep; absent otherwise.
std::optional<Json> jsonHeldBy(const Bytes& bytes, int maximumDepth)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.empty() || (text.front() != '{' && text.front() != '['))
        return std::nullopt;
    std::optional<Json> json = parseText(text, maximumDepth);
    try {
        if (json && json->dump() == text)
            return json;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The stored form of value, whose object lies inside `around` containers of the file. A file
// written must read back: what would nest deeper than the file may is refused, and data too
// deep to be kept as its JSON stays Base64.
Json encode(const DefaultsValue& value, int around)
{
    const int inside = around + 1;  // the containers around the value's content: its own object too
    switch (value.kind()) {
    case DefaultsValue::Kind::boolean: return {{booleanTag, *value.boolValue()}};
    case DefaultsValue::Kind::integer: return {{integerTag, *value.integerValue()}};
    case DefaultsValue::Kind::number: return {{doubleTag, encodeDouble(*value.doubleValue())}};
    case DefaultsValue::Kind::string: return {{stringTag, *value.stringValue()}};
    case DefaultsValue::Kind::data: {
        const Bytes& bytes = *value.dataValue();
        if (std::optional<Json> json = jsonHeldBy(bytes, fileDepth - inside))
            return {{jsonTag, std::move(*json)}};
        return {{dataTag, Base64::encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))}};
    }
    case DefaultsValue::Kind::array: {
        if (inside + 1 > fileDepth)
            throw std::length_error("a value nests too deep to be saved");
        Json elements = Json::array();
        for (const DefaultsValue& element : *value.arrayValue())
            elements.push_back(encode(element, inside + 1));
        return {{arrayTag, std::move(elements)}};
    }
    case DefaultsValue::Kind::dictionary: {
        if (inside + 1 > fileDepth)
            throw std::length_error("a value nests too deep to be saved");
        Json members = Json::object();
        for (const auto& [key, element] : *value.dictionaryValue())
            members[key] = encode(element, inside + 1);
        return {{dictionaryTag, std::move(members)}};
    }
    }
    return nullptr;
}

std::optional<DefaultsValue> decode(const Json& json)
{
    if (!json.is_object() || json.size() != 1)
        return std::nullopt;
    // Through the object's own iterator: a binding into items() would outlive its proxy.
    const auto only = json.begin();
    const std::string& tag = only.key();
    const Json& content = only.value();
    if (tag == booleanTag && content.is_boolean())
        return DefaultsValue(content.get<bool>());
    if (tag == integerTag && content.is_number_integer()) {
        if (content.is_number_unsigned() && content.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return DefaultsValue(content.get<std::int64_t>());
    }
    if (tag == doubleTag) {
        if (auto number = decodeDouble(content))
            return DefaultsValue(*number);
        return std::nullopt;
    }
    if (tag == stringTag && content.is_string())
        return DefaultsValue(content.get<std::string>());
    if (tag == dataTag && content.is_string()) {
        if (auto bytes = Base64::decode(content.get_ref<const std::string&>()))
            return DefaultsValue(std::move(*bytes));
        return std::nullopt;
    }
    if (tag == jsonTag) {
        // What a person wrote in an editor may hold what JSON text cannot (invalid UTF-8).
        try {
            return DefaultsValue(bytesOf(content.dump()));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (tag == arrayTag && content.is_array()) {
        DefaultsValue::Array elements;
        for (const Json& element : content) {
            auto decoded = decode(element);
            if (!decoded)
                return std::nullopt;
            elements.push_back(std::move(*decoded));
        }
        return DefaultsValue(std::move(elements));
    }
    if (tag == dictionaryTag && content.is_object()) {
        DefaultsValue::Dictionary members;
        for (const auto& [key, element] : content.items()) {
            auto decoded = decode(element);
            if (!decoded)
                return std::nullopt;
            members.emplace(key, std::move(*decoded));
        }
        return DefaultsValue(std::move(members));
    }
    return std::nullopt;
}

// Why json, which decode refused, is not a value: the words a person editing the file needs.
std::string whyNotAValue(const Json& json)
{
    static const std::map<std::string, std::string> holds {
        {booleanTag, "true or false"},
        {integerTag, "a whole number"},
        {doubleTag, "a number"},
        {stringTag, "text"},
        {dataTag, "base64 text"},
        {jsonTag, "text in UTF-8"},
        {arrayTag, "an array of values, each like {\"string\": \"...\"}"},
        {dictionaryTag, "an object of values, each like {\"string\": \"...\"}"},
    };
    if (json.is_object() && json.size() == 1) {
        if (auto kind = holds.find(json.begin().key()); kind != holds.end())
            return "\"" + kind->first + "\" does not hold " + kind->second;
    }
    return "expected {\"json\": {...}}, an object of one member that names the kind of the value";
}

// A refusal whose words are already the user's.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The suite file's bytes as they are now.
struct FileText {
    enum class State { missing, regular, unusable };
    State state = State::missing;
    std::string problem;  // why it is unusable: "is a named pipe, not a regular file"
    std::string text;
    std::optional<FileState> file;  // when there is something at the path
};

// Never waits: what is no regular file (a named pipe a reader would wait on, a device) is told
// from its status and never read.
FileText readFileText(const std::filesystem::path& file)
{
    FileText result;
    auto cannotRead = [&](int error) {
        result.state = FileText::State::unusable;
        result.problem = "cannot be read: " + ErrorWords::of(error);
        return result;
    };
    auto notAFile = [&](mode_t mode) {
        result.state = FileText::State::unusable;
        result.problem = "is " + ErrorWords::fileKind(mode) + ", not a regular file";
        return result;
    };
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return errno == ENOENT ? result : cannotRead(errno);
    result.file = FileState::of(status);
    if (!S_ISREG(status.st_mode))
        return notAFile(status.st_mode);
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!descriptor)
        return errno == ENOENT ? FileText {} : cannotRead(errno);
    // Checked again on the open file: the path may have been replaced since.
    if (fstat(descriptor.get(), &status) != 0)
        return cannotRead(errno);
    result.file = FileState::of(status);
    if (!S_ISREG(status.st_mode))
        return notAFile(status.st_mode);
    result.text.reserve(static_cast<size_t>(status.st_size));
    for (;;) {
        char buffer[16384];
        ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return cannotRead(errno);
        if (count == 0)
            break;
        result.text.append(buffer, static_cast<size_t>(count));
    }
    result.state = FileText::State::regular;
    return result;
}

// One stored entry as readers see it.
struct Entry {
    std::optional<DefaultsValue> value;  // absent when it cannot be read as any value
    std::string why;  // then why, for the person who wrote it
};
using Entries = std::map<std::string, Entry, std::less<>>;

// What one reading of a suite file found.
struct Reading {
    enum class State { missing, read, damaged, unusable };
    State state = State::missing;
    std::string why;  // when damaged or unusable
    std::optional<FileState> file;  // of what was at the path, when there was something
    std::shared_ptr<const Entries> entries;  // when read

    bool failed() const { return state == State::damaged || state == State::unusable; }
};

// The last text read and what it held, so that reading one key after another of a file that
// has not changed parses it once.
class ReadingCache {
public:
    Reading read(const std::filesystem::path& file)
    {
        FileText raw = readFileText(file);
        Reading reading;
        reading.file = raw.file;
        if (raw.state == FileText::State::missing)
            return reading;
        if (raw.state == FileText::State::unusable) {
            reading.state = Reading::State::unusable;
            reading.why = raw.problem;
            return reading;
        }
        std::shared_ptr<const Parsed> parsed;
        {
            std::lock_guard guard(lock_);
            if (parsed_ && text_ == raw.text)
                parsed = parsed_;
        }
        if (!parsed) {
            parsed = parse(raw.text);
            std::lock_guard guard(lock_);
            text_ = std::move(raw.text);
            parsed_ = parsed;
        }
        reading.state = parsed->damage.empty() ? Reading::State::read : Reading::State::damaged;
        reading.why = parsed->damage;
        reading.entries = parsed->entries;
        return reading;
    }

private:
    struct Parsed {
        std::string damage;  // why the text is no suite, or empty
        std::shared_ptr<const Entries> entries;
    };

    static std::shared_ptr<const Parsed> parse(std::string_view text)
    {
        auto parsed = std::make_shared<Parsed>();
        std::optional<Json> members = parseSuiteText(text, parsed->damage);
        if (!members)
            return parsed;
        auto entries = std::make_shared<Entries>();
        for (const auto& [key, member] : members->items()) {
            Entry entry {decode(member), {}};
            if (!entry.value)
                entry.why = whyNotAValue(member);
            entries->emplace(key, std::move(entry));
        }
        parsed->entries = std::move(entries);
        return parsed;
    }

    std::mutex lock_;
    std::string text_;
    std::shared_ptr<const Parsed> parsed_;
};

// Whether the file was changed less than the watch's quiet time ago: it may be half written.
bool changedJustNow(const FileState& file)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t age = (std::int64_t(now.tv_sec) - file.modifiedSeconds) * 1000 + (std::int64_t(now.tv_nsec) - file.modifiedNanoseconds) / 1000000;
    return age >= 0 && age < std::int64_t(SuiteFileWatch::quietMilliseconds);
}

// Why writing in folder failed, in the user's words.
std::string whyNotWritten(const std::system_error& error, const std::filesystem::path& folder)
{
    switch (error.code().value()) {
    case EROFS:
        return folder.string() + " is read-only";
    case EACCES:
    case EPERM:
        return "you have no permission to write in " + folder.string();
    case EDQUOT:
        return "your disk quota is used up";
    default:
        return ErrorWords::of(error.code().value());
    }
}

// Holds an exclusive lock on the suite's lock file. The lock file goes with its suite, so a
// lock taken on a file that was removed meanwhile excludes no one: it is taken again on the
// file now at the path.
class SuiteLock {
public:
    explicit SuiteLock(std::filesystem::path lockFile) : path_(std::move(lockFile))
    {
        while (!lockCurrentFile())
            descriptor_.reset();
    }

    // Removes the lock file; whoever waits for it takes a new one after this lock ends.
    void removeFile() const { ::unlink(path_.c_str()); }

private:
    bool lockCurrentFile()
    {
        descriptor_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!descriptor_)
            throw std::system_error(errno, std::generic_category(), "cannot open " + path_.string());
        while (flock(descriptor_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                int error = errno;
                descriptor_.reset();
                throw std::system_error(error, std::generic_category(), "cannot lock " + path_.string());
            }
        }
        struct stat held {};
        struct stat current {};
        return fstat(descriptor_.get(), &held) == 0 && ::stat(path_.c_str(), &current) == 0 && held.st_dev == current.st_dev && held.st_ino == current.st_ino;
    }

    std::filesystem::path path_;
    FileDescriptor descriptor_;  // closing it releases the lock
};

std::filesystem::path suiteFile(const std::filesystem::path& folder, std::string_view name)
{
    return folder / (std::string(name) + ".json");
}

std::filesystem::path lockFile(const std::filesystem::path& folder, std::string_view name)
{
    return folder / (std::string(name) + ".json.lock");
}

// A name beside file that says it could not be read and when, not taken yet.
std::filesystem::path asideName(const std::filesystem::path& file)
{
    std::time_t now = std::time(nullptr);
    std::tm parts {};
    gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    std::filesystem::path aside = file;
    aside += std::string(".unreadable-") + stamp;
    for (int number = 2; std::filesystem::symlink_status(aside).type() != std::filesystem::file_type::not_found; ++number) {
        aside = file;
        aside += std::string(".unreadable-") + stamp + "-" + std::to_string(number);
    }
    return aside;
}

}  // namespace

struct JsonFileDefaultsSuite::Memory {
    std::mutex lock;
    // The version of the file this handle wrote, or told its watchers of, last: a change
    // written over it by this handle is no news to them.
    std::optional<FileState> known;
    // The failed read last reported, so that each version that does not read is told once.
    std::optional<FileState> reportedFailure;
    // A failed read of a file changed just now was not told: it is judged once the file has
    // been quiet.
    bool failureUnjudged = false;
    ReadingCache cache;
};

JsonFileDefaultsSuite::JsonFileDefaultsSuite(std::string name, std::filesystem::path folder)
    : name_(std::move(name)), folder_(std::move(folder)), memory_(std::make_shared<Memory>())
{
}

JsonFileDefaultsSuite::~JsonFileDefaultsSuite() = default;

std::shared_ptr<JsonFileDefaultsSuite> JsonFileDefaultsSuite::open(std::string_view name, std::filesystem::path folder)
{
    if (!isValidName(name))
        return nullptr;
    return std::shared_ptr<JsonFileDefaultsSuite>(new JsonFileDefaultsSuite(std::string(name), std::move(folder)));
}

bool JsonFileDefaultsSuite::isValidName(std::string_view name)
{
    return FileNames::isSafe(name);
}

std::filesystem::path JsonFileDefaultsSuite::defaultFolder() { return XdgFolders::configHome() / "murel"; }

std::filesystem::path JsonFileDefaultsSuite::file() const { return suiteFile(folder_, name_); }

std::optional<DefaultsValue> JsonFileDefaultsSuite::object(std::string_view key) const
{
    // Files are replaced by rename, so a read without the lock still sees a whole file.
    Reading reading = memory_->cache.read(file());
    if (reading.failed()) {
        const FileState failed = reading.file.value_or(FileState {});
        std::lock_guard guard(memory_->lock);
        if (memory_->reportedFailure != failed) {
            // A save that truncates the file and then writes it may be caught between the two.
            if (reading.state == Reading::State::damaged && reading.file && changedJustNow(*reading.file)) {
                memory_->failureUnjudged = true;
            } else {
                log().error("settings file {} {}; using the last good settings or the defaults until it is fixed", file().string(), reading.why);
                memory_->reportedFailure = failed;
            }
        }
    }
    if (!reading.entries)
        return std::nullopt;
    auto found = reading.entries->find(key);
    if (found == reading.entries->end())
        return std::nullopt;
    return found->second.value;
}

std::optional<std::string> JsonFileDefaultsSuite::unreadable(std::string_view key) const
{
    Reading reading = memory_->cache.read(file());
    if (!reading.entries)
        return std::nullopt;
    auto found = reading.entries->find(key);
    if (found == reading.entries->end() || found->second.value)
        return std::nullopt;
    return found->second.why;
}

std::optional<std::string> JsonFileDefaultsSuite::whyUnreadable() const
{
    Reading reading = memory_->cache.read(file());
    return reading.failed() ? std::optional(reading.why) : std::nullopt;
}

void JsonFileDefaultsSuite::set(std::string_view key, DefaultsValue value) { trySet(key, std::move(value)); }

bool JsonFileDefaultsSuite::trySet(std::string_view key, DefaultsValue value)
{
    return modify([&](Json& contents) {
        // Its object lies in the file's.
        contents[std::string(key)] = encode(value, 1);
        return true;
    });
}

void JsonFileDefaultsSuite::remove(std::string_view key)
{
    modify([&](Json& contents) { return contents.erase(std::string(key)) > 0; });
}

void JsonFileDefaultsSuite::removeLeavingNothing(std::string_view key)
{
    modify([&](Json& contents) { return contents.erase(std::string(key)) > 0; }, Emptied::remove);
}

bool JsonFileDefaultsSuite::modify(const std::function<bool(Json&)>& change, Emptied emptied)
{
    try {
        try {
            std::filesystem::create_directories(folder_);
        } catch (const std::filesystem::filesystem_error& error) {
            throw Refusal("its folder " + folder_.string() + " cannot be made: " + whyNotWritten(error, SuiteFileWatch::nearestFolder(folder_)));
        }
        SuiteLock lock(lockFile(folder_, name_));
        FileText raw = readFileText(file());
        // Keys it could not read would be lost in the new file.
        if (raw.state == FileText::State::unusable)
            throw Refusal("it " + raw.problem);
        Json members = Json::object();
        if (raw.state == FileText::State::regular) {
            std::string why;
            if (std::optional<Json> json = parseSuiteText(raw.text, why))
                members = std::move(*json);
            else
                moveAside();
        }
        if (!change(members))
            return true;
        if (emptied == Emptied::remove && members.empty()) {
            if (::unlink(file().c_str()) != 0 && errno != ENOENT)
                throw std::system_error(errno, std::generic_category(), "cannot remove " + file().string());
            lock.removeFile();
            return true;
        }
        // The identity of what it wrote, not of what is at the path a moment later: an edit
        // landing in between is news.
        FileState written = AtomicFile::write(file(), members.dump(2) + "\n", std::filesystem::perms(0600));
        std::lock_guard guard(memory_->lock);
        // Keys someone else changed meanwhile were carried into this write unseen by the
        // watchers: the write must still count as news to them.
        bool knewReplaced = raw.state == FileText::State::missing || memory_->known == raw.file;
        memory_->known = knewReplaced ? std::optional(written) : std::nullopt;
        return true;
    } catch (const std::system_error& error) {
        log().error("cannot save the settings file {}: {}", file().string(), whyNotWritten(error, folder_));
    } catch (const std::exception& error) {
        log().error("cannot save the settings file {}: {}", file().string(), error.what());
    }
    return false;
}

void JsonFileDefaultsSuite::moveAside() const
{
    // The values in it are the user's: keep them under a name that says why they are not used.
    std::filesystem::path aside = asideName(file());
    std::filesystem::rename(file(), aside);
    log().notice("settings file {} could not be read; moved it to {} and started it afresh", file().string(), aside.string());
}

void JsonFileDefaultsSuite::removePersistentDomain(std::string_view name)
{
    if (!isValidName(name)) {
        log().error("refused to remove the settings file named {}", name);
        return;
    }
    try {
        SuiteLock lock(lockFile(folder_, name));
        std::error_code error;
        std::filesystem::remove(suiteFile(folder_, name), error);
        if (error)
            log().error("cannot remove the settings file {}: {}", suiteFile(folder_, name).string(), error.message());
        else
            lock.removeFile();
    } catch (const std::exception& error) {
        // Only a folder that plainly does not exist holds no suite to remove.
        std::error_code statusError;
        if (std::filesystem::exists(folder_, statusError) || statusError)
            log().error("cannot remove the settings file {}: {}", suiteFile(folder_, name).string(), error.what());
    }
}

Subscription JsonFileDefaultsSuite::watchChanges(std::function<void()> changed)
{
    // A read that fails is judged only when a second read, once the file has been quiet
    // again, finds the same version: a save caught half done is never taken for a damaged file.
    auto watch = std::make_shared<SuiteFileWatch>(folder_, file().filename().string(),
        [memory = memory_, file = file(), changed = std::move(changed), suspect = std::optional<FileState>()]() mutable {
            Reading reading = memory->cache.read(file);
            if (reading.failed() && suspect != reading.file.value_or(FileState {})) {
                suspect = reading.file.value_or(FileState {});
                return false;
            }
            suspect.reset();
            {
                std::lock_guard guard(memory->lock);
                if (memory->known && memory->known == reading.file)
                    return true;
                memory->known = reading.file;
            }
            changed();
            return true;
        });
    {
        std::lock_guard guard(memory_->lock);
        if (std::exchange(memory_->failureUnjudged, false))
            watch->reportWhenQuiet();
    }
    return Subscription([watch] { watch->stop(); });
}

JsonFileUserDefaults::JsonFileUserDefaults(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::shared_ptr<DefaultsSuite> JsonFileUserDefaults::suite(std::string_view name) const
{
    return JsonFileDefaultsSuite::open(name, folder_);
}

std::shared_ptr<DefaultsSuite> JsonFileUserDefaults::standard() const
{
    auto suite = JsonFileDefaultsSuite::open(build::appBundleIdentifier, folder_);
    if (!suite)
        throw std::logic_error("the app bundle identifier cannot name a settings file");
    return suite;
}

}  // namespace murel::Linux
