#include "services/PropertyListBinary.h"

#include "services/PropertyList.h"
#include "services/PropertyListContainer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace murel::PropertyList {

namespace {

constexpr std::size_t headerSize = 8;
constexpr std::size_t trailerSize = 32;
constexpr int nullType = 0x0, integerType = 0x1, realType = 0x2, dateType = 0x3, dataType = 0x4, asciiType = 0x5, utf16Type = 0x6, utf8Type = 0x7,
              uidType = 0x8, arrayType = 0xA, setType = 0xC, dictionaryType = 0xD;

std::uint64_t bigEndian(std::string_view bytes, std::size_t offset, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < size; ++index)
        value = value << 8 | static_cast<std::uint8_t>(bytes[offset + index]);
    return value;
}

// What the trailer says of the list; absent when the objects it describes do not fit.
struct Layout {
    std::size_t offsetSize;
    std::size_t referenceSize;
    std::uint64_t objects;
    std::uint64_t top;
    std::size_t table;  // where the offset table starts, and the objects end
};

std::optional<Layout> layoutOf(std::string_view bytes)
{
    if (bytes.size() < headerSize + trailerSize)
        return std::nullopt;
    std::size_t trailer = bytes.size() - trailerSize;
    std::size_t offsetSize = static_cast<std::uint8_t>(bytes[trailer + 6]);
    std::size_t referenceSize = static_cast<std::uint8_t>(bytes[trailer + 7]);
    std::uint64_t objects = bigEndian(bytes, trailer + 8, 8);
    std::uint64_t top = bigEndian(bytes, trailer + 16, 8);
    std::uint64_t table = bigEndian(bytes, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8 || objects == 0 || top >= objects || table < headerSize
        || table > trailer || objects > (trailer - table) / offsetSize || objects > maximumValues)
        return std::nullopt;
    return Layout {offsetSize, referenceSize, objects, top, static_cast<std::size_t>(table)};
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

// An object is decoded afresh wherever it is referenced, so a small file could stand for
// billions of values or gigabytes of text. So the object graph is walked first, without recursion
// and each object once: it must be acyclic, at most maximumDepth deep along every path (a shared object nests as deep as
// the deepest place it is referenced from), and stand for at most maximumValues values and
// maximumExpandedBytes of text and data, each counted wherever it is referenced. A string
// holding U+0000 is refused here too.
bool withinBounds(std::string_view bytes, const Layout& layout)
{
    const std::size_t offsetSize = layout.offsetSize;
    const std::size_t referenceSize = layout.referenceSize;
    const std::uint64_t objects = layout.objects;
    const std::size_t table = layout.table;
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
    if (!enter(layout.top))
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

// Whole seconds, then the fraction's microseconds without their sign (-1.5 reads as -0.5), each
// truncated the way libplist hands a date out; out of range gives the most negative integer.
double dateSeconds(double value)
{
    auto truncated = [](double part) {
        return std::isnan(part) || part <= -2147483649.0 || part >= 2147483648.0 ? std::numeric_limits<std::int32_t>::min()
                                                                                : static_cast<std::int32_t>(part);
    };
    double whole = std::isnan(value) || std::fabs(value) >= 9223372036854775808.0 ? -9223372036854775808.0 : std::trunc(value);
    return truncated(value) + truncated(std::fabs((value - whole) * 1'000'000)) / 1e6;
}

// A big-endian unsigned integer of size bytes, of which only the last eight count.
std::uint64_t unsignedAt(std::string_view bytes, std::size_t offset, std::size_t size)
{
    return size > 8 ? bigEndian(bytes, offset + size - 8, 8) : bigEndian(bytes, offset, size);
}

// UTF-16 as libplist converts it: an unpaired surrogate is dropped, and a lead surrogate is
// remembered past other units until a trail surrogate or another lead comes.
std::string utf8OfUTF16(std::string_view units)
{
    std::string text;
    text.reserve(units.size() / 2 * 3);
    bool afterLead = false;
    std::uint32_t pending = 0;
    for (std::size_t at = 0; at + 2 <= units.size(); at += 2) {
        auto unit = static_cast<std::uint32_t>(bigEndian(units, at, 2));
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            afterLead = !afterLead;
            pending = 0x10000 + ((unit & 0x3FF) << 10);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (!afterLead)
                continue;
            afterLead = false;
            std::uint32_t point = pending | (unit & 0x3FF);
            text += static_cast<char>(0xF0 + ((point >> 18) & 0x7));
            text += static_cast<char>(0x80 + ((point >> 12) & 0x3F));
            text += static_cast<char>(0x80 + ((point >> 6) & 0x3F));
            text += static_cast<char>(0x80 + (point & 0x3F));
        } else if (unit >= 0x800) {
            text += static_cast<char>(0xE0 + ((unit >> 12) & 0xF));
            text += static_cast<char>(0x80 + ((unit >> 6) & 0x3F));
            text += static_cast<char>(0x80 + (unit & 0x3F));
        } else if (unit >= 0x80) {
            text += static_cast<char>(0xC0 + ((unit >> 6) & 0x1F));
            text += static_cast<char>(0x80 + (unit & 0x3F));
        } else {
            text += static_cast<char>(unit);
        }
    }
    return text;
}

std::size_t offsetOf(std::string_view bytes, const Layout& layout, std::uint64_t object)
{
    return bigEndian(bytes, layout.table + object * layout.offsetSize, layout.offsetSize);
}

// A string object's text; absent for any other object, and for an empty UTF-16 string, which
// libplist cannot read.
std::optional<std::string> textAt(std::string_view bytes, std::size_t offset, const Layout& layout)
{
    int type = static_cast<std::uint8_t>(bytes[offset]) >> 4;
    if (type != asciiType && type != utf16Type)
        return std::nullopt;
    std::optional<Object> description = objectAt(bytes, offset, layout.table, layout.referenceSize);
    if (!description || (type == utf16Type && description->text.empty()))
        return std::nullopt;
    return type == asciiType ? std::string(description->text) : utf8OfUTF16(description->text);
}

// A value that holds no others; absent for a kind the values here cannot hold and for one that
// does not fit before the offset table.
std::optional<DefaultsValue> scalarAt(std::string_view bytes, std::size_t offset, const Layout& layout)
{
    auto marker = static_cast<std::uint8_t>(bytes[offset]);
    int type = marker >> 4;
    unsigned low = marker & 0x0F;
    std::size_t start = offset + 1;
    std::size_t room = layout.table - start;
    switch (type) {
    case nullType:
        if (low == 0x8 || low == 0x9)
            return DefaultsValue(low == 0x9);
        return std::nullopt;
    case integerType: {
        std::size_t size = std::size_t(1) << low;
        if (size > room || size > 16)
            return std::nullopt;
        return DefaultsValue(static_cast<std::int64_t>(unsignedAt(bytes, start, size)));
    }
    case realType:
    case dateType: {
        std::size_t size = std::size_t(1) << low;
        if (size > room || (size != 4 && size != 8) || (type == dateType && size != 8))
            return std::nullopt;
        std::uint64_t bits = bigEndian(bytes, start, size);
        double value = 0;
        if (size == 4) {
            float single = 0;
            auto narrow = static_cast<std::uint32_t>(bits);
            std::memcpy(&single, &narrow, sizeof single);
            value = single;
        } else {
            std::memcpy(&value, &bits, sizeof value);
        }
        return DefaultsValue(type == dateType ? dateSeconds(value) : value);
    }
    case dataType: {
        std::optional<Object> description = objectAt(bytes, offset, layout.table, layout.referenceSize);
        if (!description)
            return std::nullopt;
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + description->start;
        return DefaultsValue(Bytes(data, data + description->bytes));
    }
    case asciiType:
    case utf16Type: {
        std::optional<std::string> text = textAt(bytes, offset, layout);
        return text ? std::optional<DefaultsValue>(DefaultsValue(std::move(*text))) : std::nullopt;
    }
    case uidType: {
        std::size_t size = low + 1;
        if (size > room)
            return std::nullopt;
        std::uint64_t value = unsignedAt(bytes, start, size);
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        return DefaultsValue(static_cast<std::int64_t>(value));
    }
    default:
        return std::nullopt;
    }
}

// An array or dictionary being decoded.
struct Container {
    Object description;
    ContainerValue value;
    std::uint64_t next = 0;  // the next element, or key and value

    std::uint64_t size() const { return value.isDictionary() ? description.references / 2 : description.references; }
};

// Decodes a list withinBounds accepted, without recursion: every object it reaches is known
// to fit, to be referenced within range and to nest shallowly.
std::optional<DefaultsValue> decode(std::string_view bytes, const Layout& layout)
{
    std::vector<Container> open;
    auto referenceAt = [&](const Container& container, std::uint64_t index) {
        return bigEndian(bytes, container.description.start + index * layout.referenceSize, layout.referenceSize);
    };
    std::uint64_t object = layout.top;
    while (true) {
        std::size_t offset = offsetOf(bytes, layout, object);
        int type = static_cast<std::uint8_t>(bytes[offset]) >> 4;
        std::optional<DefaultsValue> value;
        if (type == arrayType || type == setType || type == dictionaryType) {
            Object description = *objectAt(bytes, offset, layout.table, layout.referenceSize);
            open.push_back({ description, ContainerValue(type == dictionaryType, description.references) });
        } else if (!(value = scalarAt(bytes, offset, layout))) {
            return std::nullopt;
        }
        // Hand finished values up until a container has another child.
        while (true) {
            if (value) {
                if (open.empty())
                    return value;
                open.back().value.add(std::move(*value));
                value.reset();
            }
            Container& container = open.back();
            if (container.next < container.size()) {
                std::uint64_t index = container.next++;
                if (container.value.isDictionary()) {
                    std::optional<std::string> key = textAt(bytes, offsetOf(bytes, layout, referenceAt(container, index)), layout);
                    if (!key)
                        return std::nullopt;
                    container.value.setKey(std::move(*key));
                    index += container.size();
                }
                object = referenceAt(container, index);
                break;
            }
            value = container.value.take();
            open.pop_back();
        }
    }
}

}  // namespace

std::optional<DefaultsValue> readBinary(std::string_view bytes)
{
    std::optional<Layout> layout = layoutOf(bytes);
    if (!layout || !withinBounds(bytes, *layout))
        return std::nullopt;
    return decode(bytes, *layout);
}

}  // namespace murel::PropertyList
