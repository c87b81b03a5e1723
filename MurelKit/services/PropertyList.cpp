#include "services/PropertyList.h"

#include <cstdlib>
#include <memory>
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

std::optional<DefaultsValue> convert(plist_t node, int depth)
{
    if (!node || depth > maximumDepth)
        return std::nullopt;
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
    case PLIST_STRING:
    case PLIST_KEY: {
        char* raw = nullptr;
        plist_get_string_val(node, &raw);
        Memory text(raw);
        return DefaultsValue(std::string(text ? text.get() : ""));
    }
    case PLIST_DATA: {
        char* raw = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        Memory data(raw);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.get());
        return DefaultsValue(data ? Bytes(bytes, bytes + length) : Bytes());
    }
    case PLIST_ARRAY: {
        DefaultsValue::Array array;
        uint32_t count = plist_array_get_size(node);
        for (uint32_t index = 0; index < count; ++index) {
            std::optional<DefaultsValue> element = convert(plist_array_get_item(node, index), depth + 1);
            if (!element)
                return std::nullopt;
            array.push_back(std::move(*element));
        }
        return DefaultsValue(std::move(array));
    }
    case PLIST_DICT: {
        DefaultsValue::Dictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        Memory iteratorMemory(static_cast<char*>(static_cast<void*>(iterator)));
        while (true) {
            char* rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &rawKey, &value);
            Memory key(rawKey);
            if (!value)
                break;
            std::optional<DefaultsValue> converted = convert(value, depth + 1);
            if (!converted)
                return std::nullopt;
            dictionary.insert_or_assign(std::string(key ? key.get() : ""), std::move(*converted));
        }
        return DefaultsValue(std::move(dictionary));
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

std::optional<DefaultsValue> read(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > maximumBytes)
        return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    std::unique_ptr<void, NodeDeleter> root(raw);
    return convert(raw, 0);
}

std::optional<DefaultsValue> read(const Bytes& bytes)
{
    return read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace murel::PropertyList
