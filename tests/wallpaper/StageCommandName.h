#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace murel::testing {

// A command the wallpaper sent its page, by what it does: the page tells a freeze, a hold and a
// wake apart by their fields.
inline std::string stageCommandName(const nlohmann::json& command)
{
    std::string type = command.at("type").get<std::string>();
    if (type == "pause" && command.contains("lock"))
        return "freeze";
    if (type == "pause" && command.contains("easeMs"))
        return "hold";
    if (type == "resume" && command.contains("easeMs"))
        return "wake";
    return type;
}

}  // namespace murel::testing
