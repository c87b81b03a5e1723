#pragma once

#include "support/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murel {

// One imported shader item, as stored in an item file or carried by an import link.
struct MurelItem {
    struct ShaderCode {
        std::optional<std::string> baseId;
        std::string name;
        std::string frag;

        bool operator==(const ShaderCode&) const = default;
    };

    std::int64_t v = 1;
    std::string id;
    std::string name;
    ShaderCode shader;
    JSONValue settings = JSONValue::Object {};
    std::optional<std::string> thumbnail;

    // Reads an item from its JSON value; absent on a missing required key or a wrong type.
    static std::optional<MurelItem> fromJSON(const JSONValue& json);
    // The same, taking the texts and settings over instead of copying them.
    static std::optional<MurelItem> fromJSON(JSONValue&& json);
    JSONValue toJSON() const;

    // SHA-256 of the source and the settings (sorted keys), as 64 lower-case hex digits.
    std::string contentHash() const;
    // Whether the item wants the pointer.
    bool isInteractive() const;

    bool operator==(const MurelItem&) const = default;
};

}  // namespace murel
