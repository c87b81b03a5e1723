#include "linux/saver/SaverHostWindow.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

TEST(SaverHostWindow, WindowIDsAsDaemonsWriteThem)
{
    struct Case {
        const char* text;
        std::optional<unsigned long> id;
    };
    const Case cases[] = {
        {"6291464", 6291464ul}, {"0x600008", 0x600008ul}, {"0X600008", 0x600008ul}, {"", std::nullopt}, {"0x", std::nullopt},
        {"0", std::nullopt}, {"12abc", std::nullopt}, {"-5", std::nullopt}, {" 12", std::nullopt}, {"0x1g", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        // Numbers no X id can be: Xlib would cut them to some other window's id.
        {"0x1fffffff", 0x1ffffffful}, {"0x20000000", std::nullopt}, {"0x100400001", std::nullopt}, {"4299161601", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Linux::SaverHostWindow::parseWindowID(c.text), c.id);
    }
}

}  // namespace
}  // namespace murel
