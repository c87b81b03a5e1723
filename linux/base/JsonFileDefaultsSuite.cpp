#include "linux/base/JsonFileDefaultsSuite.h"

#include "linux/base/SuiteFileWatch.h"
#include "murel/BuildConfig.h"
#include "support/AtomicFile.h"
#include "support/Base64.h"
#include "support/FileDescriptor.h"
#include "support/FileNames.h"
#include "support/JSONValue.h"
#include "support/MurelKit.h"
#include "support/XdgFolders.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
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

// Writing walks the tree recursively, so a hostile file must not nest without bound.
bool limitDepth(int depth, Json::parse_event_t, Json&)
{
    if (depth > JSONValue::maximumDepth)
        throw std::runtime_error("nested too deep");
    return true;
}

std::optional<Json> parseText(std::string_view text)
{
    // The library stops reading at a NUL byte and would ignore whatever follows it.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    try {
        return Json::parse(text, limitDepth);
    } catch (const std::exception&) {
        return std::nullopt;
    }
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
    if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
        why = "is not valid JSON (a NUL byte at " + linePosition(text, nul) + ")";
        return std::nullopt;
    }
    try {
        Json json = Json::parse(text, limitDepth);
        if (json.is_object())
            return json;
        why = "is not a JSON object";
    } catch (const Json::parse_error& error) {
        why = "is not valid JSON (" + linePosition(text, error.byte > 0 ? error.byte - 1 : 0) + ")";
    } catch (const std::exception&) {
        why = "nests too deep to be read";
    }
    return std::nullopt;
}

// The JSON that data holds when reading it back gives the very same bytes; absent otherwise.
std::optional<Json> jsonHeldBy(const Bytes& bytes)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.empty() || (text.front() != '{' && text.front() != '['))
        return std::nullopt;
    std::optional<Json> json = parseText(text);
    try {
        if (json && json->dump() == text)
            return json;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

Json encode(const DefaultsValue& value)
{
    switch (value.kind()) {
    case DefaultsValue::Kind::boolean: return {{booleanTag, *value.boolValue()}};
    case DefaultsValue::Kind::integer: return {{integerTag, *value.integerValue()}};
    case DefaultsValue::Kind::number: return {{doubleTag, encodeDouble(*value.doubleValue())}};
    case DefaultsValue::Kind::string: return {{stringTag, *value.stringValue()}};
    case DefaultsValue::Kind::data: {
        const Bytes& bytes = *value.dataValue();
        if (std::optional<Json> json = jsonHeldBy(bytes))
            return {{jsonTag, std::move(*json)}};
        return {{dataTag, Base64::encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))}};
    }
    case DefaultsValue::Kind::array: {
        Json elements = Json::array();
        for (const DefaultsValue& element : *value.arrayValue())
            elements.push_back(encode(element));
        return {{arrayTag, std::move(elements)}};
    }
    case DefaultsValue::Kind::dictionary: {
        Json members = Json::object();
        for (const auto& [key, element] : *value.dictionaryValue())
            members[key] = encode(element);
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

FileState stateOf(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), static_cast<std::int64_t>(status.st_size),
        static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

// What one reading of a suite file found.
struct Contents {
    enum class State { missing, read, damaged };
    State state = State::missing;
    Json members = Json::object();  // empty unless read
    std::string damage;  // why, when damaged
    FileState file;  // of the file read, when there was one
};

// The suite file as it is now. A file that is not a JSON object is damaged: it reads as empty
// and is the caller's to report. Throws when the file is there but could not be read: a write
// must not replace keys it never saw.
Contents readContents(const std::filesystem::path& file)
{
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor) {
        if (errno == ENOENT)
            return {};
        throw std::system_error(errno, std::generic_category(), "cannot read " + file.string());
    }
    std::string text;
    struct stat status {};
    bool readable = fstat(descriptor.get(), &status) == 0 && S_ISREG(status.st_mode);
    while (readable) {
        char buffer[16384];
        ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            readable = count == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
    }
    descriptor.reset();
    if (!readable)
        throw std::runtime_error("cannot read " + file.string());
    Contents contents;
    contents.file = stateOf(status);
    if (std::optional<Json> json = parseSuiteText(text, contents.damage)) {
        contents.state = Contents::State::read;
        contents.members = std::move(*json);
    } else {
        contents.state = Contents::State::damaged;
    }
    return contents;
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

std::optional<FileState> currentState(const std::filesystem::path& file)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return std::nullopt;
    return stateOf(status);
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
    // The damaged file last reported, so that each damaged version is logged once.
    std::optional<FileState> reportedDamage;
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
    Contents contents;
    try {
        contents = readContents(file());
    } catch (const std::exception& error) {
        log().error("cannot read defaults suite: {}", error.what());
        return std::nullopt;
    }
    if (contents.state == Contents::State::damaged) {
        std::lock_guard guard(memory_->lock);
        if (memory_->reportedDamage != contents.file)
            log().error("settings file {} {}; using the last good settings or the defaults until it is fixed", file().string(), contents.damage);
        memory_->reportedDamage = contents.file;
    }
    auto found = contents.members.find(key);
    if (found == contents.members.end())
        return std::nullopt;
    return decode(*found);
}

std::optional<std::string> JsonFileDefaultsSuite::unreadable(std::string_view key) const
{
    Contents contents;
    try {
        contents = readContents(file());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto found = contents.members.find(key);
    if (found == contents.members.end() || decode(*found))
        return std::nullopt;
    return whyNotAValue(*found);
}

void JsonFileDefaultsSuite::set(std::string_view key, DefaultsValue value) { trySet(key, std::move(value)); }

bool JsonFileDefaultsSuite::trySet(std::string_view key, DefaultsValue value)
{
    Json encoded = encode(value);
    return modify([&](Json& contents) {
        contents[std::string(key)] = std::move(encoded);
        return true;
    });
}

void JsonFileDefaultsSuite::remove(std::string_view key)
{
    modify([&](Json& contents) { return contents.erase(std::string(key)) > 0; });
}

bool JsonFileDefaultsSuite::modify(const std::function<bool(Json&)>& change)
{
    try {
        std::filesystem::create_directories(folder_);
        SuiteLock lock(lockFile(folder_, name_));
        Contents contents = readContents(file());
        if (contents.state == Contents::State::damaged)
            moveAside();
        if (!change(contents.members))
            return true;
        AtomicFile::write(file(), contents.members.dump(2) + "\n", std::filesystem::perms(0600));
        std::optional<FileState> written = currentState(file());
        std::lock_guard guard(memory_->lock);
        // Keys someone else changed meanwhile were carried into this write unseen by the
        // watchers: the write must still count as news to them.
        bool knewReplaced = contents.state == Contents::State::missing || memory_->known == contents.file;
        memory_->known = knewReplaced ? written : std::nullopt;
        return true;
    } catch (const std::exception& error) {
        log().error("cannot write defaults suite {}: {}", file().string(), error.what());
        return false;
    }
}

void JsonFileDefaultsSuite::moveAside() const
{
    // The values in it are the user's: keep them under a name that says why they are not used.
    std::filesystem::path aside = asideName(file());
    std::filesystem::rename(file(), aside);
    log().notice("defaults suite {} could not be read; moved it to {} and started it afresh", file().string(), aside.string());
}

void JsonFileDefaultsSuite::removePersistentDomain(std::string_view name)
{
    if (!isValidName(name)) {
        log().error("refused to remove the defaults suite named {}", name);
        return;
    }
    try {
        SuiteLock lock(lockFile(folder_, name));
        std::error_code error;
        std::filesystem::remove(suiteFile(folder_, name), error);
        if (error)
            log().error("cannot remove defaults suite {}: {}", suiteFile(folder_, name).string(), error.message());
        else
            lock.removeFile();
    } catch (const std::exception& error) {
        // Only a folder that plainly does not exist holds no suite to remove.
        std::error_code statusError;
        if (std::filesystem::exists(folder_, statusError) || statusError)
            log().error("cannot remove defaults suite {}: {}", suiteFile(folder_, name).string(), error.what());
    }
}

Subscription JsonFileDefaultsSuite::watchChanges(std::function<void()> changed)
{
    auto watch = std::make_shared<SuiteFileWatch>(folder_, file().filename().string(),
        [memory = memory_, file = file(), changed = std::move(changed)] {
            {
                std::lock_guard guard(memory->lock);
                std::optional<FileState> current = currentState(file);
                if (memory->known && memory->known == current)
                    return;
                memory->known = current;
            }
            changed();
        });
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
        throw std::logic_error("the app bundle identifier cannot name a defaults suite");
    return suite;
}

}  // namespace murel::Linux
