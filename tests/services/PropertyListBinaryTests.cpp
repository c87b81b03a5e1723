// Binary lists are decoded here rather than by libplist, which reads every other list and has
// long read these: a list reads the same either way, or is unreadable either way.
#include "services/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace murel {
namespace {

using namespace std::string_literals;

// The value with its doubles as bits, so that NaN compares equal to itself.
std::string description(const std::optional<DefaultsValue>& value)
{
    if (!value)
        return "unreadable";
    if (const double* number = value->doubleValue()) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, number, sizeof bits);
        return "number " + std::to_string(bits);
    }
    if (const DefaultsValue::Array* array = value->arrayValue()) {
        std::string text = "[";
        for (const DefaultsValue& element : *array)
            text += description(element) + ",";
        return text + "]";
    }
    if (const DefaultsValue::Dictionary* dictionary = value->dictionaryValue()) {
        std::string text = "{";
        for (const auto& [key, element] : *dictionary)
            text += key + "=" + description(element) + ",";
        return text + "}";
    }
    if (const bool* truth = value->boolValue())
        return *truth ? "true" : "false";
    if (const std::int64_t* integer = value->integerValue())
        return "integer " + std::to_string(*integer);
    if (const std::string* text = value->stringValue())
        return "string " + testing::PrintToString(*text);
    const Bytes& data = *value->dataValue();
    return "data " + testing::PrintToString(std::string(data.begin(), data.end()));
}

// A small random binary list: objects of every kind, edges included (unpaired surrogates, wide
// integers, large keyed-archive references, empty UTF-16 strings, sets, repeated and non-text
// keys, shared and circular references). No string holds U+0000, which libplist cannot hand out
// whole, unless a few bytes were overwritten at random (sometimes they are).
class RandomList {
public:
    explicit RandomList(unsigned seed)
        : random_(seed)
    {
    }

    struct List {
        std::string bytes;
        bool overwritten = false;
    };

    List next()
    {
        int count = 1 + below(8);
        referenceSize_ = below(5) == 0 ? 2 : 1;
        int offsetSize = below(5) == 0 ? 2 : 1;
        std::vector<std::string> objects;
        for (int index = 0; index < count; ++index)
            objects.push_back(object(index, count));
        objects.push_back("\x51z");
        std::string list = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (const std::string& object : objects) {
            offsets.push_back(list.size());
            list += object;
        }
        std::uint64_t table = list.size();
        for (std::uint64_t offset : offsets)
            list += bigEndian(offset, offsetSize);
        list += std::string(6, '\0') + static_cast<char>(offsetSize) + static_cast<char>(referenceSize_);
        list += bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
        bool overwritten = below(4) == 0;
        if (overwritten)
            for (int changes = 1 + below(3); changes > 0; --changes)
                list[8 + below(static_cast<int>(list.size()) - 8)] = static_cast<char>(random_());
        return {list, overwritten};
    }

private:
    int below(int bound) { return static_cast<int>(random_() % static_cast<unsigned>(bound)); }

    static std::string bigEndian(std::uint64_t value, int size)
    {
        std::string bytes;
        for (int index = size - 1; index >= 0; --index)
            bytes += static_cast<char>(value >> (index * 8));
        return bytes;
    }

    std::string text(int length)
    {
        std::string bytes;
        for (int index = 0; index < length; ++index)
            bytes += static_cast<char>(below(8) == 0 ? 0x80 + below(128) : 'a' + below(26));
        return bytes;
    }

    // Mostly later objects, so most lists have no cycle; one past the last is out of range.
    std::string references(int index, int count, int number)
    {
        std::string bytes;
        for (int reference = 0; reference < number; ++reference)
            bytes += bigEndian(below(4) == 0 ? below(count) : (index + 1 + below(count)) % (count + 1), referenceSize_);
        return bytes;
    }

    std::string object(int index, int count)
    {
        std::string bytes;
        switch (below(15)) {
        case 0:
            return std::string(1, static_cast<char>(below(4) == 0 ? 0x00 : 0x08 + below(2)));
        case 1: {  // integers of 1 to 32 bytes
            int exponent = below(6);
            bytes = static_cast<char>(0x10 | exponent);
            for (int byte = 0; byte < (1 << exponent); ++byte)
                bytes += static_cast<char>(below(3) == 0 ? 0 : random_());
            return bytes;
        }
        case 2: {  // reals of 2 to 16 bytes
            int exponent = 1 + below(4);
            bytes = static_cast<char>(0x20 | exponent);
            for (int byte = 0; byte < (1 << exponent); ++byte)
                bytes += static_cast<char>(below(4) == 0 ? random_() : 0x40);
            return bytes;
        }
        case 3: {  // dates, before and after 2001, some far out of range
            double seconds = below(2000000) - 1000000 + below(1000) / 1000.0;
            if (below(10) == 0)
                seconds = below(2) == 0 ? 1e19 : -1e19;
            std::uint64_t bits = 0;
            std::memcpy(&bits, &seconds, sizeof bits);
            return (below(8) == 0 ? "\x32"s : "\x33"s) + bigEndian(bits, 8);
        }
        case 4: {
            int length = below(5);
            return static_cast<char>(0x40 | length) + text(length);
        }
        case 5:
        case 6: {
            int length = below(6);
            return static_cast<char>(0x50 | length) + text(length);
        }
        case 7: {  // UTF-16, surrogates paired or not
            int length = below(5);
            bytes = static_cast<char>(0x60 | length);
            for (int unit = 0; unit < length; ++unit) {
                const int starts[] = {0xD800, 0xDC00, 0x20, 0x80, 0x800, 0xE000};
                const int spans[] = {1024, 1024, 90, 0x700, 0xD000, 0x1FFF};
                int kind = below(6);
                bytes += bigEndian(starts[kind] + below(spans[kind]), 2);
            }
            return bytes;
        }
        case 8: {
            int length = below(3);
            return static_cast<char>(0x70 | length) + text(length);
        }
        case 9: {  // keyed-archive references of 1 to 10 bytes
            int size = 1 + below(10);
            bytes = static_cast<char>(0x80 | (size - 1));
            for (int byte = 0; byte < size; ++byte)
                bytes += static_cast<char>(below(3) == 0 ? random_() : 0);
            return bytes;
        }
        case 10:
        case 11: {
            int length = below(4);
            return static_cast<char>((below(4) == 0 ? 0xC0 : 0xA0) | length) + references(index, count, length);
        }
        case 12:
        case 13: {
            int length = below(4);
            return static_cast<char>(0xD0 | length) + references(index, count, 2 * length);
        }
        default: {  // a count that follows as an integer
            int length = 15 + below(3);
            return "\xAF\x10"s + static_cast<char>(length) + references(index, count, length);
        }
        }
    }

    std::mt19937 random_;
    int referenceSize_ = 1;
};

TEST(PropertyListBinary, ReadsAsLibplistDoes)
{
    RandomList lists(20261214);
    int readable = 0;
    for (int round = 0; round < 20'000; ++round) {
        RandomList::List list = lists.next();
        std::string expected = description(PropertyList::readThroughLibrary(list.bytes));
        std::string value = description(PropertyList::read(list.bytes));
        readable += value != "unreadable";
        // Overwritten bytes may also break the bounds, or put U+0000 in a string, which makes
        // a list unreadable here only.
        if (value != expected && !(list.overwritten && value == "unreadable"))
            ADD_FAILURE() << "round " << round << ": " << value << " where libplist reads " << expected;
    }
    // Enough of them read for the comparison to mean something.
    EXPECT_GT(readable, 5'000);
}

}  // namespace
}  // namespace murel
