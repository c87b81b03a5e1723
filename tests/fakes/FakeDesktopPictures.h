#pragma once

#include "platform/DesktopPictures.h"

#include <set>
#include <stdexcept>
#include <utility>

namespace murel::testing {

// Desktop pictures in memory, with file URIs for values. Shared: the places "picture", "dark" and
// "lock", the same for every display; per display: one place "display <id>" each.
class FakeDesktopPictures final : public DesktopPictures {
public:
    enum class Kind { shared, perDisplay };
    explicit FakeDesktopPictures(Kind kind = Kind::shared) : kind_(kind) {}

    std::vector<std::string> places() const override
    {
        if (kind_ == Kind::shared)
            return {"picture", "dark", "lock"};
        std::vector<std::string> result;
        for (const auto& [place, value] : stored)
            result.push_back(place);
        return result;
    }
    std::vector<std::string> placesFor(std::uint32_t displayID) const override
    {
        if (unavailable)
            throw std::runtime_error("no desktop pictures");
        if (kind_ == Kind::shared)
            return places();
        return {"display " + std::to_string(displayID)};
    }
    std::optional<std::string> value(const std::string& place) const override
    {
        auto found = stored.find(place);
        return found == stored.end() ? std::nullopt : std::optional(found->second);
    }
    void setValue(const std::string& place, const std::optional<std::string>& value) override
    {
        if (failingPlaces.contains(place))
            throw std::runtime_error("no desktop");
        writes.emplace_back(place, value);
        if (value)
            stored[place] = *value;
        else
            stored.erase(place);
    }
    std::string valueNaming(const std::filesystem::path& file) const override { return file.empty() ? "" : "file://" + file.string(); }
    std::optional<std::filesystem::path> fileNamedBy(const std::string& value) const override
    {
        if (!value.starts_with("file://"))
            return std::nullopt;
        return std::filesystem::path(value.substr(7));
    }
    std::map<std::string, std::optional<std::string>> earlierRecord() const override
    {
        if (earlierUnreadable)
            throw std::runtime_error(*earlierUnreadable);
        return earlier;
    }
    void forgetEarlierRecord() override
    {
        if (!earlierUnreadable)
            earlier.clear();
    }

    // The places' values; an unset place is missing.
    std::map<std::string, std::string> stored;
    std::vector<std::pair<std::string, std::optional<std::string>>> writes;
    std::set<std::string> failingPlaces;
    bool unavailable = false;
    std::map<std::string, std::optional<std::string>> earlier;
    // Why the earlier record is there but cannot be read; while set, it is kept.
    std::optional<std::string> earlierUnreadable;

private:
    Kind kind_;
};

}  // namespace murel::testing
