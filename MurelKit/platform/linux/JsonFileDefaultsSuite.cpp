#include "platform/linux/JsonFileDefaultsSuite.h"

#include "support/JSONValue.h"
#include "murel/BuildConfig.h"
#include "support/AtomicFile.h"
#include "support/Base64.h"
#include "support/FileNames.h"
#include "support/MurelKit.h"
#include "support/XdgFolders.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murel::Linux {

namespace {

using Json = nlohmann::json;

Logger log() { return MurelKit::logger("Defaults"); }

// Each value is an object of one member whose key names its kind, so that an integer, a
// double, a string and data read back as what they were.
constexpr const char* booleanTag = "boolean";
constexpr const char* integerTag = "integer";
constexpr const char* doubleTag = "double";
constexpr const char* stringTag = "string";
constexpr const char* dataTag = "data";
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

Json encode(const DefaultsValue& value)
{
    switch (value.kind()) {
    case DefaultsValue::Kind::boolean: return {{booleanTag, *value.boolValue()}};
    case DefaultsValue::Kind::integer: return {{integerTag, *value.integerValue()}};
    case DefaultsValue::Kind::number: return {{doubleTag, encodeDouble(*value.doubleValue())}};
    case DefaultsValue::Kind::string: return {{stringTag, *value.stringValue()}};
    case DefaultsValue::Kind::data: {
        const Bytes& bytes = *value.dataValue();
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

// The suite's members as stored; an empty object when the file is missing. A file that is not
// a JSON object is logged and read as empty (the next write replaces it). Absent when the file
// is there but could not be read: a write must not replace keys it never saw.
std::optional<Json> readContents(const std::filesystem::path& file)
{
    int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT)
            return Json::object();
        log().error("cannot read defaults suite {}: {}", file.string(), std::strerror(errno));
        return std::nullopt;
    }
    std::string text;
    struct stat status {};
    bool readable = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    while (readable) {
        char buffer[16384];
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            readable = count == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
    }
    ::close(descriptor);
    if (!readable) {
        log().error("cannot read defaults suite {}", file.string());
        return std::nullopt;
    }
    // Writing walks the tree recursively, so a hostile file must not nest without bound.
    auto limitDepth = [](int depth, Json::parse_event_t, Json&) {
        if (depth > JSONValue::maximumDepth)
            throw std::runtime_error("nested too deep");
        return true;
    };
    try {
        // The library stops reading at a NUL byte and would ignore whatever follows it.
        if (text.find('\0') == std::string::npos) {
            Json contents = Json::parse(text, limitDepth);
            if (contents.is_object())
                return contents;
        }
    } catch (const std::exception&) {
    }
    log().error("defaults suite {} is not a JSON object; reading it as empty", file.string());
    return Json::object();
}

// Holds an exclusive lock on a side file for one read-modify-write.
class SuiteLock {
public:
    explicit SuiteLock(const std::filesystem::path& lockFile)
    {
        descriptor_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor_ < 0)
            throw std::system_error(errno, std::generic_category(), "cannot open " + lockFile.string());
        while (flock(descriptor_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int error = errno;
                ::close(descriptor_);
                throw std::system_error(error, std::generic_category(), "cannot lock " + lockFile.string());
            }
        }
    }
    ~SuiteLock() { ::close(descriptor_); }  // closing releases the lock
    SuiteLock(const SuiteLock&) = delete;
    SuiteLock& operator=(const SuiteLock&) = delete;

private:
    int descriptor_ = -1;
};

std::filesystem::path suiteFile(const std::filesystem::path& folder, std::string_view name)
{
    return folder / (std::string(name) + ".json");
}

std::filesystem::path lockFile(const std::filesystem::path& folder, std::string_view name)
{
    return folder / (std::string(name) + ".json.lock");
}

// Runs change on the suite's stored members under its lock and writes the result atomically.
// Failures are logged; false tells a caller that wants to know that nothing was stored.
bool modify(const std::filesystem::path& folder, std::string_view name, const std::function<bool(Json&)>& change)
{
    try {
        std::filesystem::create_directories(folder);
        SuiteLock lock(lockFile(folder, name));
        std::optional<Json> contents = readContents(suiteFile(folder, name));
        if (!contents)
            throw std::runtime_error("its current keys could not be read");
        if (!change(*contents))
            return true;
        AtomicFile::write(suiteFile(folder, name), contents->dump(), std::filesystem::perms(0600));
        return true;
    } catch (const std::exception& error) {
        log().error("cannot write defaults suite {}: {}", suiteFile(folder, name).string(), error.what());
        return false;
    }
}

}  // namespace

JsonFileDefaultsSuite::JsonFileDefaultsSuite(std::string name, std::filesystem::path folder)
    : name_(std::move(name)), folder_(std::move(folder))
{
}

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
    Json contents = readContents(file()).value_or(Json::object());
    auto found = contents.find(key);
    if (found == contents.end())
        return std::nullopt;
    return decode(*found);
}

void JsonFileDefaultsSuite::set(std::string_view key, DefaultsValue value) { trySet(key, std::move(value)); }

bool JsonFileDefaultsSuite::trySet(std::string_view key, DefaultsValue value)
{
    Json encoded = encode(value);
    return modify(folder_, name_, [&](Json& contents) {
        contents[std::string(key)] = std::move(encoded);
        return true;
    });
}

void JsonFileDefaultsSuite::remove(std::string_view key)
{
    modify(folder_, name_, [&](Json& contents) { return contents.erase(std::string(key)) > 0; });
}

void JsonFileDefaultsSuite::removePersistentDomain(std::string_view name)
{
    if (!isValidName(name)) {
        log().error("refused to remove the defaults suite named {}", name);
        return;
    }
    // The lock file stays: removing it could let a writer that already opened it race one
    // that creates a new one.
    try {
        SuiteLock lock(lockFile(folder_, name));
        std::error_code error;
        std::filesystem::remove(suiteFile(folder_, name), error);
        if (error)
            log().error("cannot remove defaults suite {}: {}", suiteFile(folder_, name).string(), error.message());
    } catch (const std::exception& error) {
        // Only a folder that plainly does not exist holds no suite to remove.
        std::error_code statusError;
        if (std::filesystem::exists(folder_, statusError) || statusError)
            log().error("cannot remove defaults suite {}: {}", suiteFile(folder_, name).string(), error.what());
    }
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
