#include "services/PropertyList.h"

#include "services/PropertyListBinary.h"
#include "services/PropertyListContainer.h"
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
        , value_(plist_get_node_type(node) == PLIST_DICT, plist_get_node_type(node) == PLIST_DICT ? 0 : plist_array_get_size(node))
    {
        void* iterator = nullptr;
        if (value_.isDictionary())
            plist_dict_new_iter(node, &iterator);
        else
            plist_array_new_iter(node, &iterator);
        iterator_.reset(iterator);
    }

    // The next child (a dictionary's keeps its key for add), or null after the last.
    plist_t next()
    {
        plist_t child = nullptr;
        if (!value_.isDictionary()) {
            plist_array_next_item(node_, iterator_.get(), &child);
            return child;
        }
        char* rawKey = nullptr;
        plist_dict_next_item(node_, iterator_.get(), &rawKey, &child);
        Memory key(rawKey);
        value_.setKey(key ? key.get() : "");
        return child;
    }

    // Takes the value of the child next gave last.
    void add(DefaultsValue value) { value_.add(std::move(value)); }
    DefaultsValue take() { return value_.take(); }

private:
    plist_t node_;
    ContainerValue value_;
    Iterator iterator_;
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
    if (bytes.starts_with("bplist00"))
        return readBinary(bytes);
    if (!xmlWithinBounds(bytes))
        return std::nullopt;
    return readThroughLibrary(bytes);
}

std::optional<DefaultsValue> readThroughLibrary(std::string_view bytes)
{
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
