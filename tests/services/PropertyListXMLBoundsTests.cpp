#include "services/PropertyListXMLBounds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace murel {
namespace {

// The scan before the library follows each kind of markup to its end; a search that ran on past
// it (to a quote or a terminator further on) would look at the rest of the input from every
// piece of markup, and the scan would grow with the square of the size.
TEST(PropertyListXMLBounds, LooksAtEachByteAFewTimesWhateverMarkupRepeats)
{
    struct Shape {
        const char* name;
        std::string before;
        std::string unit;  // repeated up to the size
        std::string after;
    };
    const Shape shapes[] = {
        {"processing instructions", "", "<?a?>", "<array/>"},
        {"processing instructions with quotes", "", "<?a \"?>\"?>", "<array/>"},
        {"quotes in one processing instruction", "<?a", " \"a\"", "?><array/>"},
        {"DOCTYPEs", "", "<!DOCTYPE a []>", "<array/>"},
        {"DOCTYPEs with quotes", "", "<!DOCTYPE a \">\" [\"]>\"]>", "<array/>"},
        {"quotes in one internal subset", "<!DOCTYPE a [", "\"a\"", "]><array/>"},
        {"comments", "", "<!---->", "<array/>"},
        {"quoted attributes", "<plist><true", " a=\">\"", "/></plist>"},
        {"comments and CDATA in a string", "<plist><string>", "<!---->x<![CDATA[y]]>", "</string></plist>"},
        {"references and comments in a string", "<plist><string>", "&amp;<!---->", "</string></plist>"},
        {"strings in an array", "<plist><array>", "<string>a</string>", "</array></plist>"},
        {"keys and values in a dictionary", "<plist><dict>", "<key>a</key><string>b</string>", "</dict></plist>"},
    };
    for (std::size_t size : {std::size_t {16 * 1024}, std::size_t {1024 * 1024}})
        for (const Shape& shape : shapes) {
            std::string xml = shape.before;
            while (xml.size() + shape.unit.size() + shape.after.size() <= size)
                xml += shape.unit;
            xml += shape.after;
            std::uint64_t examined = 0;
            EXPECT_TRUE(PropertyList::xmlWithinBounds(xml, examined)) << shape.name;
            EXPECT_LE(examined, 4 * xml.size()) << shape.name << ", " << xml.size() << " bytes";
        }
}

}  // namespace
}  // namespace murel
