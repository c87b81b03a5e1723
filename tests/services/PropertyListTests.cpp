/*
 * Tests PropertyList::read on binary and XML property lists: each must either read whole or be
 * refused as a whole, never half-read. Binary lists are built byte by byte. binaryPropertyList
 * adds the header, offset table and trailer around objects encoded by array, asciiString,
 * utf16String, data and longArray, and these point at one another through reference indices. Other
 * lists are loaded from fixture files. The cases cover NUL in strings and keys, sharing that
 * expands into huge values, nesting depth against PropertyList::maximumDepth, XML markup the
 * library skips, runs of character references, and each kind of binary object. The deep cases read
 * through readOnSmallStack.
 */
#include "services/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <string>
#include <vector>

namespace murel {
namespace {

// A binary property list whose objects are given as encoded bytes; references are 4 bytes wide
// and the first object is the top one.
std::string binaryPropertyList(const std::vector<std::string>& objects)
{
    // Writes the low size bytes of value, most significant first, so bigEndian(0x0102, 4) gives 00
    // 00 01 02; any higher bytes are dropped.
    auto bigEndian = [](std::uint64_t value, int size) {
        std::string bytes;
        for (int index = size - 1; index >= 0; --index)
            bytes += static_cast<char>((value >> (index * 8)) & 0xFF);
        return bytes;
    };
    // Each offset is taken before its object is appended, so offsets count from the start of the
    // file, header included: the first object sits at offset 8.
    std::string data = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(data.size());
        data += object;
    }
    // The offset table follows the last object directly, one 4-byte entry per object, in object
    // order.
    std::uint64_t tableOffset = data.size();
    for (std::uint64_t offset : offsets)
        data += bigEndian(offset, 4);
    // The 32-byte trailer is six unused bytes, the offset and reference widths, then three 8-byte
    // big-endian fields: the object count, the top object (always 0 here) and where the offset
    // table starts.
    data += std::string(6, '\0');
    data += static_cast<char>(4);  // offset size
    data += static_cast<char>(4);  // reference size
    data += bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(tableOffset, 8);
    return data;
}

// Four bytes, most significant first, to match the reference width the trailer declares;
// reference(258) is 00 00 01 02.
std::string reference(std::uint32_t index)
{
    return {static_cast<char>(index >> 24), static_cast<char>(index >> 16), static_cast<char>(index >> 8), static_cast<char>(index)};
}

// An array of count (below 15) references.
std::string array(const std::vector<std::uint32_t>& references)
{
    // The count goes in the low four bits of the 0xA0 marker, so a larger count would spill into
    // the marker itself.
    std::string object(1, static_cast<char>(0xA0 | references.size()));
    for (std::uint32_t index : references)
        object += reference(index);
    return object;
}

// A string object of count (below 15) bytes or UTF-16 units.
std::string asciiString(const std::string& text) { return std::string(1, static_cast<char>(0x50 | text.size())) + text; }
// Each UTF-16 unit is written high byte first; the count in the 0x60 marker is in units, so a
// surrogate pair counts as 2.
std::string utf16String(const std::u16string& text)
{
    std::string object(1, static_cast<char>(0x60 | text.size()));
    for (char16_t unit : text)
        object += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
    return object;
}

// A data object of any size.
std::string data(std::size_t size)
{
    // The 0x4F marker says the length follows as an integer object; 0x12 marks a 4-byte integer.
    // So data(3) is 4F 12 00 00 00 03 followed by "xxx".
    std::string object = "\x4F\x12";
    object += {static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8), static_cast<char>(size)};
    return object + std::string(size, 'x');
}

std::string repeated(const std::string& text, int count)
{
    std::string all;
    for (int index = 0; index < count; ++index)
        all += text;
    return all;
}

// Reads the named fixture whole, in binary mode, from the source tree's property-list fixtures
// directory.
std::string fixture(const char* name)
{
    std::ifstream file(std::filesystem::path(MUREL_SOURCE_DIRECTORY) / "tests/services/fixtures/property-lists" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// An array of count references to one object.
std::string longArray(std::uint32_t count, std::uint32_t index)
{
    // Uses the same long-count form as data: 0xAF, then a 4-byte integer holding count, then count
    // references that all point at index.
    std::string object = "\xAF\x12" + reference(count);
    for (std::uint32_t element = 0; element < count; ++element)
        object += reference(index);
    return object;
}

// Reads on a thread with a 256 KiB stack, far less than a main thread's 8 MiB: every list the
// reader takes must nest shallowly enough for it.
std::optional<DefaultsValue> readOnSmallStack(const std::string& bytes)
{
    // Carries the input and the result through pthread's single void* argument; it lives on this
    // stack, and the join below keeps it alive until the thread is done.
    struct Read {
        const std::string& bytes;
        std::optional<DefaultsValue> value;
    } read {bytes, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto body = [](void* argument) -> void* {
        auto* read = static_cast<Read*>(argument);
        read->value = PropertyList::read(read->bytes);
        return nullptr;
    };
    // The attributes are destroyed whether or not the thread started. A failed start is recorded
    // as a test failure, because the returned nullopt alone would look like a refused list.
    bool started = pthread_create(&thread, &attributes, body, &read) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        ADD_FAILURE() << "no thread to read on";
        return std::nullopt;
    }
    // Joining before the move guarantees the thread has finished writing value.
    pthread_join(thread, nullptr);
    return std::move(read.value);
}

// Each form that can put a NUL into a string or a dictionary key must make the whole read fail, in
// XML and in both binary string encodings.
TEST(PropertyList, NulInAStringOrKeyMakesTheListUnreadable)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // In the binary ASCII key case, 0xD1 is a dictionary of one pair whose key is object 1 and
    // whose value is object 2.
    const Case unreadable[] = {
        {"XML string", fixture("nul-in-xml-string.plist")},
        {"binary UTF-16 string", fixture("nul-in-binary-utf16-string.bplist")},
        {"binary ASCII string", binaryPropertyList({asciiString("a\0b"s)})},
        {"binary UTF-16 key", fixture("nul-in-binary-utf16-key.bplist")},
        {"binary ASCII key", binaryPropertyList({"\xD1"s + reference(1) + reference(2), asciiString("a\0b"s), asciiString("x")})},
    };
    // The final check shows that a refused key is refused because of the NUL: U+00E9 alone reads
    // back as the UTF-8 bytes C3 A9.
    for (const Case& testCase : unreadable)
        EXPECT_EQ(PropertyList::read(testCase.bytes), std::nullopt) << testCase.name;
    // The same UTF-16 key without a NUL reads.
    EXPECT_EQ(PropertyList::read(binaryPropertyList({"\xD1"s + reference(1) + reference(2), utf16String(u"\u00E9"), asciiString("x")})),
        DefaultsValue(DefaultsValue::Dictionary {{"\xC3\xA9", DefaultsValue("x"s)}}));
}

// Many references to one object must be counted as the full value they expand into, not as the few
// bytes of input.
TEST(PropertyList, SharedReferencesCannotMultiplyIntoGigabytes)
{
    // An array of count references to one data object of size bytes.
    auto shared = [](std::uint32_t count, std::size_t size) {
        // Object 0 is an array with count references to object 1, a data object of size bytes.
        // Eight references make 8.8 MB, which is refused; seven make 7.7 MB, which reads. The
        // bound on expanded data therefore lies between the two.
        return binaryPropertyList({array(std::vector<std::uint32_t>(count, 1)), data(size)});
    };
    // An array of 999 references to an array of 999 references to one small object: 999,001 values.
    auto million = [](const std::string& object) {
        // There are 999 × 999 = 998,001 leaves plus 999 inner arrays and the top array, 999,001
        // values in all. Both the integer and the empty-string forms are refused, so the count of
        // values is bounded as well as their bytes.
        return binaryPropertyList({longArray(999, 1), longArray(999, 2), object});
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool readable;
    };
    const Case cases[] = {
        {"5 KB for 2 GB", fixture("shared-references-5KB-expands-to-2GB.bplist"), false},
        {"14 KB for 20 GB", fixture("shared-references-14KB-expands-to-20GB.bplist"), false},
        {"8 times 1.1 MB", shared(8, 1'100'000), false},
        {"7 times 1.1 MB", shared(7, 1'100'000), true},
        {"999,001 integers", million(std::string("\x10\x05", 2)), false},
        {"999,001 empty strings", million("\x50"), false},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(PropertyList::read(testCase.bytes).has_value(), testCase.readable) << testCase.name;
}

TEST(PropertyList, SharedReferencesCannotMultiplyIntoMillionsOfValues)
{
    // Each array holds the next one twice: a few hundred bytes that stand for 2^21 values.
    std::vector<std::string> objects;
    // Object i refers twice to object i + 1, so each level doubles the expansion: 21 levels give
    // 2^21 = 2,097,152 false values.
    constexpr std::uint32_t levels = 21;
    for (std::uint32_t index = 0; index < levels; ++index)
        objects.push_back(array({index + 1, index + 1}));
    objects.push_back(std::string(1, static_cast<char>(0x08)));  // false
    EXPECT_FALSE(PropertyList::read(binaryPropertyList(objects)));
}

// Sharing that stays within the bounds must still yield every copy, not a shortened value.
TEST(PropertyList, ArraysAndDictionariesOfOneSharedValueReadWhole)
{
    using namespace std::string_literals;
    std::optional<DefaultsValue> array = PropertyList::read(fixture("binary-array-of-99999-references-to-one-integer.bplist"));
    ASSERT_TRUE(array && array->arrayValue());
    EXPECT_EQ(*array->arrayValue(), DefaultsValue::Array(99'999, DefaultsValue(1)));

    // 40,000 keys, each its own object, all holding the last object.
    constexpr std::uint32_t keys = 40'000;
    // 0xDF with 0x12 is a dictionary whose 4-byte pair count follows. References to all keys come
    // first (objects 1 to 40,000), then references to all values.
    std::vector<std::string> objects {"\xDF\x12"s + reference(keys)};
    for (std::uint32_t key = 0; key < keys; ++key)
        objects.front() += reference(key + 1);
    // Each pass adds one value reference, always object 40,001, and the key object for index key +
    // 1. Object key + 1 therefore holds std::to_string(key), and every key is at most five bytes
    // long.
    for (std::uint32_t key = 0; key < keys; ++key) {
        objects.front() += reference(keys + 1);
        objects.push_back(asciiString(std::to_string(key)));
    }
    // This object lands at index keys + 1 = 40,001, the one every value reference names.
    objects.push_back(asciiString("v"));
    std::optional<DefaultsValue> dictionary = PropertyList::read(binaryPropertyList(objects));
    ASSERT_TRUE(dictionary && dictionary->dictionaryValue());
    EXPECT_EQ(dictionary->dictionaryValue()->size(), keys);
    EXPECT_EQ(dictionary->dictionaryValue()->at("39999"), DefaultsValue("v"s));
}

TEST(PropertyList, NestingIsBoundedInEitherFormAndThroughSharedChildren)
{
    // Object i is a one-element array holding object i + 1, and the last object is false, so
    // levels arrays enclose the leaf.
    auto binaryNested = [](std::uint32_t levels) {
        std::vector<std::string> objects;
        for (std::uint32_t index = 0; index < levels; ++index)
            objects.push_back(array({index + 1}));
        objects.push_back(std::string(1, static_cast<char>(0x08)));
        return binaryPropertyList(objects);
    };
    // The innermost level holds a comment that contains an array opener, a string and an empty
    // array. The comment's opener must not count as nesting.
    auto xmlNested = [](int levels) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
        for (int index = 0; index < levels; ++index)
            xml += "<array>";
        xml += "<!-- <array> --><string>x</string><array/>";
        for (int index = 0; index < levels; ++index)
            xml += "</array>";
        return xml + "</plist>";
    };
    // A top array holding chains of nested arrays, each ending in the one before it (the first
    // in false), so most of the nesting is reached through children already walked.
    auto sharedChains = [](const std::vector<std::uint32_t>& lengths) {
        // Example {3, 4}: leaf is 8. The first chain is objects 1 to 3, ending in 8; the second is
        // objects 4 to 7, ending in 1. The top array is array({1, 4}). The deepest path is top, 4,
        // 5, 6, 7, 1, 2, 3, then false: one array plus the sum of the lengths.
        std::vector<std::uint32_t> heads;
        std::vector<std::string> objects(1);
        std::uint32_t leaf = 1;
        for (std::uint32_t length : lengths)
            leaf += length;
        for (std::uint32_t length : lengths) {
            std::uint32_t end = heads.empty() ? leaf : heads.back();
            heads.push_back(static_cast<std::uint32_t>(objects.size()));
            for (std::uint32_t link = 1; link < length; ++link)
                objects.push_back(array({static_cast<std::uint32_t>(objects.size()) + 1}));
            objects.push_back(array({end}));
        }
        objects.front() = array(heads);
        objects.push_back(std::string(1, static_cast<char>(0x08)));
        return binaryPropertyList(objects);
    };
    // Tying the cases to the reader's constant keeps "at the limit" and "a level past it" correct
    // if the limit changes.
    constexpr auto limit = static_cast<std::uint32_t>(PropertyList::maximumDepth);
    struct Case {
        const char* name;
        std::string bytes;
        bool readable;
    };
    const Case cases[] = {
        {"binary, at the limit", binaryNested(limit), true},
        {"binary, a level past it", binaryNested(limit + 1), false},
        {"binary, 200000 levels", binaryNested(200'000), false},
        {"XML, at the limit", xmlNested(limit), true},
        {"XML, a level past it", xmlNested(limit + 1), false},
        {"XML, 200000 levels", xmlNested(200'000), false},
        {"shared chains, at the limit", sharedChains({limit / 2 - 1, limit / 2}), true},
        {"shared chains, a level past it", sharedChains({limit / 2, limit / 2}), false},
        {"27 shared chains, 6750 levels", fixture("binary-shared-chains-6750-arrays-deep.bplist"), false},
    };
    // On a small stack, so a list that reaches the library deeper than the limit shows.
    for (const Case& testCase : cases)
        EXPECT_EQ(readOnSmallStack(testCase.bytes).has_value(), testCase.readable) << testCase.name;
}

// libplist skips a DOCTYPE's internal subset to the first "]>" and text in double quotes inside
// tags, processing instructions and DOCTYPEs; markup that looks like a comment there is none.
TEST(PropertyList, NestingHiddenInMarkupTheReaderSkipsIsStillBounded)
{
    struct Case {
        const char* name;
        std::string before;
        // The 20,000 levels are far past the depth limit, so every case must be refused, however
        // the hidden opener is read.
        std::string opening;  // repeated 20,000 times, each closed after the last
        std::string after;
    };
    const Case cases[] = {
        {"a comment opener in an internal subset", "<!DOCTYPE plist [<!-- ]><plist>", "<array>", ""},
        {"a comment opener in a quoted attribute", "<plist><array a=\"<!--\">", "<array>", "<array b=\"-->\"/></array>"},
        {"a comment opener in a processing instruction", "<?x \"<!--\"?><plist>", "<array>", "<?y \"-->\"?>"},
        {"a CDATA opener in a DOCTYPE", "<!DOCTYPE plist \"<![CDATA[\"><plist>", "<array>", "<!-- ]]> -->"},
        {"end tags in quoted attributes", "<plist>", "<array a=\"</array>\">", ""},
    };
    for (const Case& testCase : cases) {
        // In each case the hidden opener sits in markup the library skips. The 20,000 openings
        // then close in order, and the after text supplies any matching closer.
        std::string xml = testCase.before + repeated(testCase.opening, 20'000) + repeated("</array>", 20'000) + testCase.after + "</plist>";
        EXPECT_EQ(readOnSmallStack(xml), std::nullopt) << testCase.name;
    }
    EXPECT_EQ(readOnSmallStack(fixture("xml-doctype-internal-subset-hides-20000-nested-arrays.plist")), std::nullopt);
}

TEST(PropertyList, MarkupTheReaderSkipsLeavesTheValueWhole)
{
    using namespace std::string_literals;
    // Builds the expected array of strings, moving each text into its value.
    auto strings = [](std::vector<std::string> texts) {
        DefaultsValue::Array values;
        for (std::string& text : texts)
            values.emplace_back(std::move(text));
        return DefaultsValue(std::move(values));
    };
    struct Case {
        const char* name;
        std::string xml;
        DefaultsValue value;
    };
    // In the string case the comment is dropped and the CDATA text kept verbatim, so "x", "y" and
    // "<z>" join as "xy<z>".
    const Case cases[] = {
        {"a comment opener in an internal subset", "<!DOCTYPE plist [<!-- ]><plist><array><string>a</string></array></plist>", strings({"a"})},
        {"quoted markup in a processing instruction and an attribute",
            "<?x \"?>\"?><plist version=\"1.0\"><array a=\"<!--\"><string>b</string></array></plist>", strings({"b"})},
        {"a comment and CDATA in a string", "<plist><array><string>x<!-- <array> -->y<![CDATA[<z>]]></string></array></plist>",
            strings({"xy<z>"})},
        // The reader takes nothing after the top value, however deep it would nest.
        {"unclosed arrays after the top value", "<plist><array></array></plist>" + repeated("<array>", 20'000),
            strings({})},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(readOnSmallStack(testCase.xml), testCase.value) << testCase.name;
}

// libplist moves the rest of a run of text down for each character reference it replaces in a
// string or key, so a long run of them is refused; the same references in short runs read.
TEST(PropertyList, LongRunsOfCharacterReferencesAreRefused)
{
    // 20,000 × "&amp;" is 100,000 bytes of references in a single run.
    const std::string references = repeated("&amp;", 20'000);
    struct Case {
        const char* name;
        std::string xml;
        bool readable;
    };
    // Runs of 1,000 split by comments read, while one run of 20,000 is refused, so the bound on
    // one run lies between the two.
    const Case cases[] = {
        {"in a string", "<plist><string>" + references + "</string></plist>", false},
        {"in a key", "<plist><dict><key>" + references + "</key><true/></dict></plist>", false},
        {"split by comments", "<plist><string>" + repeated(repeated("&amp;", 1'000) + "<!---->", 20) + "</string></plist>", true},
        {"one to a string", "<plist><array>" + repeated("<string>&amp;</string>", 20'000) + "</array></plist>", true},
        {"in a CDATA section, which has none", "<plist><string><![CDATA[" + references + "]]></string></plist>", true},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(PropertyList::read(testCase.xml).has_value(), testCase.readable) << testCase.name;
}

// Each kind of binary object, with the edges where a reader could go its own way: unpaired
// surrogates, integers wider than eight bytes, dates before 2001 with a fraction, sets, a key
// given twice, and the objects no value here can hold.
TEST(PropertyList, BinaryObjectsOfEveryKind)
{
    using namespace std::string_literals;
    // Turns a list of byte values into an encoded object.
    auto bytes = [](std::initializer_list<int> values) {
        std::string object;
        for (int value : values)
            object += static_cast<char>(value);
        return object;
    };
    // Writes the marker, then the double's bits most significant byte first. memcpy takes the
    // host's representation of the double.
    auto real = [](std::uint8_t marker, double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        std::string object(1, static_cast<char>(marker));
        for (int shift = 56; shift >= 0; shift -= 8)
            object += static_cast<char>(bits >> shift);
        return object;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<DefaultsValue> value;
    };
    // Worked values: 13 FF…FE is the 8-byte integer -2. In the 16-byte integer only the low eight
    // bytes, 00…01 00, count, giving 256. 3F C0 00 00 is the 4-byte real 1.5. 0x81 01 02 is a
    // 2-byte reference, 258. In "a key given twice" the later value, true, is kept. 0x13 declares
    // eight bytes, but only one follows before the offset table.
    const Case cases[] = {
        {"UTF-16 pair", binaryPropertyList({utf16String(u"a\U0001F600")}), DefaultsValue("a\xF0\x9F\x98\x80"s)},
        {"UTF-16 unpaired surrogates", binaryPropertyList({utf16String(u"\xDC00x\xD800\xD800\xDC00y")}), DefaultsValue("xy"s)},
        {"UTF-16 lead kept past another unit", binaryPropertyList({utf16String(u"\xD83D" u"b\xDE00")}), DefaultsValue("b\xF0\x9F\x98\x80"s)},
        {"empty UTF-16 string", binaryPropertyList({"\x60"s}), std::nullopt},
        {"8-byte integer", binaryPropertyList({bytes({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE})}), DefaultsValue(-2)},
        {"16-byte integer", binaryPropertyList({bytes({0x14, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 1, 0})}), DefaultsValue(256)},
        {"32-byte integer", binaryPropertyList({"\x15"s + std::string(32, '\1')}), std::nullopt},
        {"4-byte real", binaryPropertyList({bytes({0x22, 0x3F, 0xC0, 0, 0})}), DefaultsValue(1.5)},
        {"date", binaryPropertyList({real(0x33, 1.25)}), DefaultsValue(1.25)},
        {"date before 2001", binaryPropertyList({real(0x33, -1.5)}), DefaultsValue(-0.5)},
        {"2-byte keyed-archive reference", binaryPropertyList({bytes({0x81, 1, 2})}), DefaultsValue(258)},
        {"5-byte keyed-archive reference", binaryPropertyList({bytes({0x84, 1, 0, 0, 0, 0})}), std::nullopt},
        {"set", binaryPropertyList({"\xC2"s + reference(1) + reference(1), "\x09"s}),
            DefaultsValue(DefaultsValue::Array {DefaultsValue(true), DefaultsValue(true)})},
        {"a key given twice", binaryPropertyList({"\xD2"s + reference(1) + reference(1) + reference(2) + reference(3), asciiString("k"), "\x08"s, "\x09"s}),
            DefaultsValue(DefaultsValue::Dictionary {{"k", DefaultsValue(true)}})},
        {"an integer key", binaryPropertyList({"\xD1"s + reference(1) + reference(1), "\x10\x01"s}), std::nullopt},
        {"null", binaryPropertyList({"\xA1"s + reference(1), "\x00"s}), std::nullopt},
        {"UTF-8 string", binaryPropertyList({"\x71x"s}), std::nullopt},
        {"integer past the objects", binaryPropertyList({"\x13\x01"s}), std::nullopt},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(PropertyList::read(testCase.bytes), testCase.value) << testCase.name;
}

}  // namespace
}  // namespace murel
