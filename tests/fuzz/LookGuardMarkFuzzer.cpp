// Crash-guard marks and quarantine entries are files any process of the user may have left:
// the sweep and the quarantine list read them.
#include "FuzzInput.h"
#include "stage/LookGuard.h"

#include <fstream>
#include <unistd.h>

using namespace murel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("murel-fuzz-lookguard-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "marks");
    std::filesystem::create_directories(folder / "quarantine");
    for (const char* entry : {"marks/fuzz.json", "quarantine/fuzz.json"})
        std::ofstream(folder / entry, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    LookGuard guard(folder, 4242, "boot", [](std::int32_t pid) { return pid % 2 == 0; });
    const auto swept = guard.sweep();
    for (const std::string& look : swept)
        if (!guard.isQuarantined(look))
            fuzz::broken("a swept item is not quarantined");
    (void)guard.quarantined();
    guard.endAll();
    return 0;
}
