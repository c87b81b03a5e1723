#include "services/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace murel {
namespace {

// A binary property list whose objects are given as encoded bytes; references are 4 bytes wide
// and the first object is the top one.
std::string binaryPropertyList(const std::vector<std::string>& objects)
{
    auto bigEndian = [](std::uint64_t value, int size) {
        std::string bytes;
        for (int index = size - 1; index >= 0; --index)
            bytes += static_cast<char>((value >> (index * 8)) & 0xFF);
        return bytes;
    };
    std::string data = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(data.size());
        data += object;
    }
    std::uint64_t tableOffset = data.size();
    for (std::uint64_t offset : offsets)
        data += bigEndian(offset, 4);
    data += std::string(6, '\0');
    data += static_cast<char>(4);  // offset size
    data += static_cast<char>(4);  // reference size
    data += bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(tableOffset, 8);
    return data;
}

std::string reference(std::uint32_t index)
{
    return {static_cast<char>(index >> 24), static_cast<char>(index >> 16), static_cast<char>(index >> 8), static_cast<char>(index)};
}

// An array of count (below 15) references.
std::string array(const std::vector<std::uint32_t>& references)
{
    std::string object(1, static_cast<char>(0xA0 | references.size()));
    for (std::uint32_t index : references)
        object += reference(index);
    return object;
}

TEST(PropertyList, SharedReferencesCannotMultiplyIntoMillionsOfValues)
{
    // Each array holds the next one twice: a few hundred bytes that stand for 2^21 values.
    std::vector<std::string> objects;
    constexpr std::uint32_t levels = 21;
    for (std::uint32_t index = 0; index < levels; ++index)
        objects.push_back(array({index + 1, index + 1}));
    objects.push_back(std::string(1, static_cast<char>(0x08)));  // false
    EXPECT_FALSE(PropertyList::read(binaryPropertyList(objects)));
}

TEST(PropertyList, NestingIsBoundedInEitherForm)
{
    auto binaryNested = [](std::uint32_t levels) {
        std::vector<std::string> objects;
        for (std::uint32_t index = 0; index < levels; ++index)
            objects.push_back(array({index + 1}));
        objects.push_back(std::string(1, static_cast<char>(0x08)));
        return binaryPropertyList(objects);
    };
    auto xmlNested = [](int levels) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
        for (int index = 0; index < levels; ++index)
            xml += "<array>";
        xml += "<!-- <array> --><string>x</string><array/>";
        for (int index = 0; index < levels; ++index)
            xml += "</array>";
        return xml + "</plist>";
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool readable;
    };
    const Case cases[] = {
        {"binary, 200 levels", binaryNested(200), true},
        {"binary, 200000 levels", binaryNested(200'000), false},
        {"XML, 200 levels", xmlNested(200), true},
        {"XML, 200000 levels", xmlNested(200'000), false},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(PropertyList::read(testCase.bytes).has_value(), testCase.readable) << testCase.name;
}

}  // namespace
}  // namespace murel
