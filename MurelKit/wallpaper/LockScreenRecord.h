#pragma once

#include "platform/DefaultsValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace murel {

// What the desktop's places held before frames replaced them: each place's exact stored value,
// or that it was unset. Kept in the user defaults under key, one entry per place:
// {"value": <string>} or {"unset": true}.
struct LockScreenRecord {
    static constexpr const char* key = "lockScreen.pictures.v2";

    std::map<std::string, std::optional<std::string>> values;

    // Absent when stored is no dictionary or holds an entry of neither form: a record that does
    // not read.
    static std::optional<LockScreenRecord> from(const DefaultsValue& stored);
    DefaultsValue encoded() const;

    bool operator==(const LockScreenRecord&) const = default;
};

// The record of earlier versions, one picture per display: the display id in decimal to the
// path of the picture it showed, empty for none.
struct PerDisplayPictures {
    static constexpr const char* key = "lockScreen.originals.v1";

    std::map<std::uint32_t, std::string> paths;

    // Keys that are no display id are skipped; absent when stored is no dictionary or holds a
    // value that is no string: a record that does not read.
    static std::optional<PerDisplayPictures> from(const DefaultsValue& stored);
};

}  // namespace murel
