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

    // Entries that read as neither form are left out; a stored value that is no dictionary is
    // an empty record.
    static LockScreenRecord from(const DefaultsValue& stored);
    DefaultsValue encoded() const;

    bool operator==(const LockScreenRecord&) const = default;
};

// The record of earlier versions, one picture per display: the display id in decimal to the
// path of the picture it showed, empty for none.
struct PerDisplayPictures {
    static constexpr const char* key = "lockScreen.originals.v1";

    std::map<std::uint32_t, std::string> paths;

    // Keys that are no display id are skipped; a value that is no string empties the record.
    static PerDisplayPictures from(const DefaultsValue& stored);
};

}  // namespace murel
