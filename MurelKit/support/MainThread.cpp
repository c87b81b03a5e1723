/*
 * Runs work on the main scheduler's thread: at once when already there, otherwise posted to it;
 * require aborts off that thread.
 */
#include "support/MainThread.h"

#include "platform/Scheduler.h"

#include <cstdlib>

namespace murel::MainThread {

void run(std::function<void()> work)
{
    Scheduler& scheduler = mainScheduler();
    if (scheduler.isMainThread())
        work();
    else
        scheduler.post(std::move(work));
}

void require()
{
    if (!mainScheduler().isMainThread())
        std::abort();
}

}  // namespace murel::MainThread
