// Reading any text, and writing back what was read: the same value comes back, and writing it
// again gives the same text.
#include "FuzzInput.h"
#include "support/JSONValue.h"

#include <nlohmann/json.hpp>

using namespace murel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto value = JSONValue::parse(fuzz::textOf(data, size));
    if (!value)
        return 0;
    // Whatever was read is finite and valid UTF-8, so it can always be written.
    auto written = value->serialized();
    if (!written)
        fuzz::broken("a value read could not be written");
    auto reread = JSONValue::parse(*written);
    if (!reread || !(*reread == *value))
        fuzz::broken("the written text reads as another value");
    if (reread->serialized() != written)
        fuzz::broken("writing is not stable");
    auto converted = JSONValue::fromJSON(value->toJSON());
    if (!converted || !(*converted == *value))
        fuzz::broken("the nlohmann conversion changed the value");
    return 0;
}
