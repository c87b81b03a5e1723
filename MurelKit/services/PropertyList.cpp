#include "services/PropertyList.h"
#include "services/PropertyListXMLBounds.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <plist/plist.h>

namespace murel::PropertyList {

namespace {

struct NodeDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
struct MemoryDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
using Memory = std::unique_ptr<char, MemoryDeleter>;
using Iterator = std::unique_ptr<void, MemoryDeleter>;

std::uint64_t bigEndian(std::string_view bytes, std::size_t offset, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < size; ++index)
        value = value << 8 | static_cast<std::uint8_t>(bytes[offset + index]);
    return value;
}

// One object of a binary list, as its marker and count describe it.
struct Object {
    std::size_t start = 0;  // where its references or its text and data begin
    std::uint64_t references = 0;  // references that follow (a dictionary's keys, then its values)
    std::uint64_t bytes = 0;  // the text or data it expands to
    std::string_view text;  // a string's encoded characters
    std::size_t unitSize = 1;
};

bool holdsNul(std::string_view text, std::size_t unitSize)
{
    if (unitSize == 1)
        return text.find('\0') != std::string_view::npos;
    for (std::size_t at = 0; at + unitSize <= text.size(); at += unitSize)
        if (text.substr(at, unitSize).find_first_not_of('\0') == std::string_view::npos)
            return true;
    return false;
}

// Absent when the object does not fit before end.
std::optional<Object> objectAt(std::string_view bytes, std::size_t offset, std::size_t end, std::size_t referenceSize)
{
    auto marker = static_cast<std::uint8_t>(bytes[offset]);
    int type = marker >> 4;
    constexpr int dataType = 0x4, asciiType = 0x5, utf16Type = 0x6, utf8Type = 0x7, arrayType = 0xA, setType = 0xC, dictionaryType = 0xD;
    bool container = type == arrayType || type == setType || type == dictionaryType;
    bool text = type == dataType || type == asciiType || type == utf16Type || type == utf8Type;
    if (!container && !text)
        return Object {};
    std::uint64_t count = marker & 0x0F;
    std::size_t start = offset + 1;
    if (count == 0x0F) {
        // The count follows as an integer object.
        if (start >= end || static_cast<std::uint8_t>(bytes[start]) >> 4 != 0x1)
            return std::nullopt;
        std::size_t size = std::size_t(1) << (static_cast<std::uint8_t>(bytes[start]) & 0x0F);
        if (size > 8 || end - start - 1 < size)
            return std::nullopt;
        count = bigEndian(bytes, start + 1, size);
        start += 1 + size;
    }
    if (text) {
        std::size_t unitSize = type == utf16Type ? 2 : 1;
        if (count > (end - start) / unitSize)
            return std::nullopt;
        std::string_view payload = type == dataType ? std::string_view() : bytes.substr(start, count * unitSize);
        // A UTF-16 unit becomes up to three bytes of UTF-8.
        std::uint64_t expanded = type == utf16Type ? count * 3 : count;
        return Object {start, 0, expanded, payload, unitSize};
    }
    std::uint64_t room = (end - start) / referenceSize;
    if (count > room || (type == dictionaryType && count > room / 2))
        return std::nullopt;
    return Object {start, type == dictionaryType ? count * 2 : count, 0, {}, 1};
}

// libplist parses a binary list's object afresh each time it is referenced, and nests by
// recursion: a small file could stand for billions of values or gigabytes of text, or run the
// stack out. So the object graph is walked first, without recursion and each object once: it
// must be acyclic, at most maximumDepth deep along every path (a shared object nests as deep as
// the deepest place it is referenced from), and stand for at most maximumValues values and
// maximumExpandedBytes of text and data, each counted wherever it is referenced. A string
// holding U+0000 is refused here too: libplist asserts on such a key, and no getter reads a key
// by length.
bool binaryWithinBounds(std::string_view bytes)
{
    constexpr std::size_t headerSize = 8;
    constexpr std::size_t trailerSize = 32;
    if (bytes.size() < headerSize + trailerSize)
        return false;
    std::size_t trailer = bytes.size() - trailerSize;
    std::size_t offsetSize = static_cast<std::uint8_t>(bytes[trailer + 6]);
    std::size_t referenceSize = static_cast<std::uint8_t>(bytes[trailer + 7]);
    std::uint64_t objects = bigEndian(bytes, trailer + 8, 8);
    std::uint64_t top = bigEndian(bytes, trailer + 16, 8);
    std::uint64_t table = bigEndian(bytes, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8 || objects == 0 || top >= objects || table < headerSize
        || table > trailer || objects > (trailer - table) / offsetSize || objects > maximumValues)
        return false;

    enum : std::uint8_t { unseen, open, done };
    std::vector<std::uint8_t> state(objects, unseen);
    // What each finished object expands to; a parent adds its children's wherever they appear.
    struct Expansion {
        std::uint64_t values = 1;
        std::uint64_t bytes = 0;
    };
    std::vector<Expansion> expansions(objects);
    // How many levels each finished object spans, itself included; the walk keeps it at most
    // maximumDepth + 1, so it fits.
    std::vector<std::uint16_t> heights(objects, 0);
    struct Frame {
        std::uint64_t object;
        Object description;
        std::uint64_t next = 0;
        Expansion expansion;
        std::uint16_t height = 1;
    };
    std::vector<Frame> path;
    // Every object counts at least once in the whole list's expansion, so the objects entered
    // bound the strings scanned for U+0000 before any total is known.
    std::uint64_t enteredBytes = 0;
    auto enter = [&](std::uint64_t object) {
        std::uint64_t offset = bigEndian(bytes, table + object * offsetSize, offsetSize);
        if (state[object] == open || offset < headerSize || offset >= table || path.size() >= static_cast<std::size_t>(maximumDepth) + 1)
            return false;
        std::optional<Object> description = objectAt(bytes, offset, table, referenceSize);
        if (!description)
            return false;
        enteredBytes += description->bytes;
        if (enteredBytes > maximumExpandedBytes || holdsNul(description->text, description->unitSize))
            return false;
        state[object] = open;
        path.push_back({object, *description, 0, {1, description->bytes}});
        return true;
    };
    // Sums stop just past their bound, so they cannot wrap.
    auto add = [](Expansion& into, const Expansion& child) {
        into.values = std::min<std::uint64_t>(into.values + child.values, maximumValues + 1);
        into.bytes = std::min<std::uint64_t>(into.bytes + child.bytes, maximumExpandedBytes + 1);
        return into.values <= maximumValues && into.bytes <= maximumExpandedBytes;
    };
    // The object on top of the path holds a finished child of childHeight levels: the list is
    // too deep when that reaches past maximumDepth below the top object.
    auto holds = [&](std::uint16_t childHeight) {
        Frame& frame = path.back();
        frame.height = std::max<std::uint16_t>(frame.height, childHeight + 1);
        return path.size() - 1 + frame.height <= static_cast<std::size_t>(maximumDepth) + 1;
    };
    if (!enter(top))
        return false;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next < frame.description.references) {
            std::uint64_t child = bigEndian(bytes, frame.description.start + frame.next * referenceSize, referenceSize);
            ++frame.next;
            if (child >= objects)
                return false;
            if (state[child] == done) {
                if (!add(frame.expansion, expansions[child]) || !holds(heights[child]))
                    return false;
            } else if (!enter(child)) {
                return false;
            }
            continue;
        }
        Frame finished = frame;
        path.pop_back();
        if (finished.expansion.values > maximumValues || finished.expansion.bytes > maximumExpandedBytes)
            return false;
        state[finished.object] = done;
        expansions[finished.object] = finished.expansion;
        heights[finished.object] = finished.height;
        if (!path.empty() && (!add(path.back().expansion, finished.expansion) || !holds(finished.height)))
            return false;
    }
    return true;
}

// A value that holds no others; absent for a kind the values here cannot hold.
std::optional<DefaultsValue> scalar(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return DefaultsValue(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return DefaultsValue(static_cast<std::int64_t>(value));
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return DefaultsValue(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return DefaultsValue(value);
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return DefaultsValue(static_cast<double>(seconds) + microseconds / 1e6);
    }
    case PLIST_STRING: {
        // By pointer and length: libplist's copying getter asserts on a string holding U+0000,
        // which makes the list unreadable.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (text && std::memchr(text, 0, length))
            return std::nullopt;
        return DefaultsValue(text ? std::string(text, length) : std::string());
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
        return DefaultsValue(bytes ? Bytes(bytes, bytes + length) : Bytes());
    }
    default:
        return std::nullopt;
    }
}

// An array or dictionary being read, walked with the library's iterator: asking for an array
// element by index walks the children from the first each time, quadratic over a large array.
class Container {
public:
    explicit Container(plist_t node)
        : node_(node)
        , isDictionary_(plist_get_node_type(node) == PLIST_DICT)
    {
        void* iterator = nullptr;
        if (isDictionary_)
            plist_dict_new_iter(node, &iterator);
        else
            plist_array_new_iter(node, &iterator);
        iterator_.reset(iterator);
        if (!isDictionary_)
            array_.reserve(plist_array_get_size(node));
    }

    // The next child (a dictionary's keeps its key for add), or null after the last.
    plist_t next()
    {
        plist_t child = nullptr;
        if (!isDictionary_) {
            plist_array_next_item(node_, iterator_.get(), &child);
            return child;
        }
        char* rawKey = nullptr;
        plist_dict_next_item(node_, iterator_.get(), &rawKey, &child);
        Memory key(rawKey);
        key_ = key ? key.get() : "";
        return child;
    }

    // Takes the value of the child next gave last.
    void add(DefaultsValue value)
    {
        if (isDictionary_)
            dictionary_.insert_or_assign(std::move(key_), std::move(value));
        else
            array_.push_back(std::move(value));
    }

    DefaultsValue take() { return isDictionary_ ? DefaultsValue(std::move(dictionary_)) : DefaultsValue(std::move(array_)); }

private:
    plist_t node_;
    bool isDictionary_;
    Iterator iterator_;
    std::string key_;
    DefaultsValue::Array array_;
    DefaultsValue::Dictionary dictionary_;
};

// Without recursion: the bounds keep a list shallow enough for the library's own recursion on a
// small thread's stack, and a frame per level here would take as much again or more.
std::optional<DefaultsValue> convert(plist_t root)
{
    std::vector<Container> open;
    plist_t node = root;
    while (true) {
        if (!node || open.size() > static_cast<std::size_t>(maximumDepth))
            return std::nullopt;
        std::optional<DefaultsValue> value;
        plist_type type = plist_get_node_type(node);
        if (type == PLIST_ARRAY || type == PLIST_DICT)
            open.emplace_back(node);
        else if (!(value = scalar(node)))
            return std::nullopt;
        // Hand finished values up until a container has another child.
        while (true) {
            if (value) {
                if (open.empty())
                    return value;
                open.back().add(std::move(*value));
            }
            node = open.back().next();
            if (node)
                break;
            value = open.back().take();
            open.pop_back();
        }
    }
}

}  // namespace

std::optional<DefaultsValue> read(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > maximumBytes)
        return std::nullopt;
    bool binary = bytes.starts_with("bplist00");
    if (binary ? !binaryWithinBounds(bytes) : !xmlWithinBounds(bytes))
        return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    std::unique_ptr<void, NodeDeleter> root(raw);
    return convert(raw);
}

std::optional<DefaultsValue> read(const Bytes& bytes)
{
    return read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace murel::PropertyList
