#pragma once

#include "platform/Scheduler.h"

#include <chrono>
#include <thread>
#include <utility>

namespace murel::testing {

// A pause between polls that only sleeps.
inline auto sleeping(std::chrono::milliseconds interval = std::chrono::milliseconds(50))
{
    return [interval] { std::this_thread::sleep_for(interval); };
}

// Polls done in real time, calling pause between polls (a test that owns a main loop runs it
// there), until done holds or timeout passes; whether it came to hold.
template<typename Done, typename Pause>
bool waitUntil(Done&& done, Duration timeout, Pause&& pause)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pause();
    }
    return true;
}

template<typename Done>
bool waitUntil(Done&& done, Duration timeout = Duration(30))
{
    return waitUntil(std::forward<Done>(done), timeout, sleeping());
}

}  // namespace murel::testing
