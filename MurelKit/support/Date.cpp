/*
 * Reads the system clock, with fractions of a second, and converts the seconds since 1970 into a
 * Date.
 */
#include "support/Date.h"

#include <chrono>

namespace murel {

Date Date::now()
{
    auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return fromUnixTime(std::chrono::duration<double>(sinceEpoch).count());
}

}  // namespace murel
