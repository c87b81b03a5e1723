#include "support/MainThread.h"

#include "platform/Scheduler.h"

namespace murel::MainThread {

void run(std::function<void()> work)
{
    Scheduler& scheduler = mainScheduler();
    if (scheduler.isMainThread())
        work();
    else
        scheduler.post(std::move(work));
}

}  // namespace murel::MainThread
