// Message bodies the stage page posts, from text to event.
#include "FuzzInput.h"
#include "stage/StageEvent.h"

using namespace murel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto body = JSONValue::parse(fuzz::textOf(data, size));
    if (!body)
        return 0;
    auto event = StageEvent::from(*body);
    if (event && !(*event == *event))
        fuzz::broken("an event differs from itself");
    return 0;
}
