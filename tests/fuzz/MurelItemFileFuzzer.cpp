// An item file as the library and the thumbnailer read it: decoding, the rules, and preparing
// it for import. Whatever import prepares must keep every rule.
#include "FuzzInput.h"
#include "content/MurelItemCodec.h"

using namespace murel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MurelItem item;
    try {
        item = MurelItemCodec::decodeFileData(fuzz::textOf(data, size));
    } catch (const MurelItemError&) {
        return 0;
    }
    (void)item.contentHash();
    (void)item.isInteractive();
    (void)item.toJSON().serialized();
    try {
        MurelItemCodec::validate(item);
    } catch (const MurelItemError&) {
    }
    MurelItem prepared;
    try {
        prepared = MurelItemCodec::prepareImport(item);
    } catch (const MurelItemError&) {
        return 0;
    }
    try {
        MurelItemCodec::validate(prepared);
    } catch (const MurelItemError&) {
        fuzz::broken("a prepared item breaks a rule");
    }
    if (prepared.thumbnail)
        fuzz::broken("a prepared item keeps its thumbnail");
    return 0;
}
