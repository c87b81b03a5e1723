// Import links as they arrive from outside: the link itself, and the item its payload carries.
#include "FuzzInput.h"
#include "content/ImportLink.h"
#include "content/MurelItemCodec.h"

using namespace murel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::textOf(data, size);
    if (auto link = ImportLink::parse(text)) {
        for (const auto& item : link->queryItems)
            if (link->firstQueryValue(item.name) && !item.value && link->firstQueryValue(item.name) == item.value)
                fuzz::broken("a query item without a value has one");
    }
    try {
        MurelItem item = MurelItemCodec::decodeImportURL(text);
        (void)MurelItemCodec::prepareImport(std::move(item));
    } catch (const MurelItemError&) {
    }
    return 0;
}
