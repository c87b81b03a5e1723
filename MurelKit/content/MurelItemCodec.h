#pragma once

#include "content/MurelItem.h"
#include "content/MurelItemError.h"
#include "support/Bytes.h"

#include <cstdint>
#include <string_view>

// Reads items from item files and import links, checks them against the hard limits and
// prepares an imported item for the library. Stateless; safe on any thread. Every operation
// throws MurelItemError.
namespace murel::MurelItemCodec {

inline constexpr std::int64_t version = 1;
inline constexpr std::int64_t maxFrag = 65'536;          // UTF-16 units of the shader source
inline constexpr std::int64_t maxSettings = 65'536;      // UTF-16 units of the settings without pictures
inline constexpr std::int64_t maxImage = 2'097'152;      // UTF-16 units of one picture's data URL
inline constexpr std::int64_t maxName = 100;             // UTF-16 units
inline constexpr std::int64_t maxID = 100;               // UTF-16 units
inline constexpr std::int64_t maxTextures = 8;           // "sampler2D" in the source
inline constexpr std::int64_t maxImages = 8;             // pictures in the settings
inline constexpr std::int64_t maxLine = 4'096;           // UTF-16 units of one source line
inline constexpr std::int64_t maxBlankRun = 1'024;       // spaces and tabs in a row
inline constexpr std::int64_t maxPacked = 262'144;       // bytes of a link's compressed payload
inline constexpr std::int64_t maxDecompressed = 16'777'216;  // bytes of an item file or inflated payload
// Values (containers included) in an item file or inflated payload. Settings of maxSettings
// characters hold at most about 33,000; more than this is no item and is not read further.
inline constexpr std::int64_t maxValues = 200'000;
// The Base64 length of maxPacked bytes: the longest payload text a link may carry.
inline constexpr std::int64_t maxPayloadText = 4 * ((maxPacked + 2) / 3);

// The item as read from the bytes of an item file; no rule is applied. Throws unreadable, also
// for a file of more than maxValues values.
MurelItem decodeFileData(std::string_view data);
MurelItem decodeFileData(const Bytes& data);

// The item carried by a link payload: URL-safe (or standard) Base64 of raw DEFLATE of the
// item's JSON. No rule is applied. Throws unreadable.
MurelItem decodeBase64url(std::string_view payload);

// The item carried by a "murel://import?d=<payload>" link. No rule is applied. Throws
// unreadable.
MurelItem decodeImportURL(std::string_view url);

// Returns when the item keeps every rule; otherwise throws unsupportedVersion or invalid with
// the first broken rule.
void validate(const MurelItem& item);

// The item with control, line and paragraph separators and bidirectional controls removed
// from its name and without its thumbnail, once it passes validate (thumbnail included).
MurelItem prepareImport(MurelItem item);

// Checks one picture data URL by the picture rules (size, then declared and actual format);
// throws invalid(imageTooLarge) or invalid(imageFormat). Used before a picture is stored.
void validatePicture(std::string_view picture);

}  // namespace murel::MurelItemCodec
