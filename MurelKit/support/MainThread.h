#pragma once

#include <functional>

namespace murel::MainThread {

// Runs work at once when called on the main thread, otherwise queues it on the main queue.
void run(std::function<void()> work);

}  // namespace murel::MainThread
