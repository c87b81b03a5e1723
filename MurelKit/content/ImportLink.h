#pragma once

#include "support/URL.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murel {

// A link as the import reads it: a URL of clean text and the items of its query. Query names
// and values are percent-decoded; "+" stays "+".
struct ImportLink {
    struct QueryItem {
        std::string name;
        std::optional<std::string> value;  // absent when the item has no "="

        bool operator==(const QueryItem&) const = default;
    };

    URL url;
    std::vector<QueryItem> queryItems;

    // Absent when the text is no URL: no scheme, a blank, a control or non-ASCII character, a
    // bad port or a "%" that is not followed by two hexadecimal digits.
    static std::optional<ImportLink> parse(std::string_view text);

    // The value of the first query item with exactly this name; absent when there is none or
    // that item has no value.
    std::optional<std::string> firstQueryValue(std::string_view name) const;

    bool operator==(const ImportLink&) const = default;
};

}  // namespace murel
