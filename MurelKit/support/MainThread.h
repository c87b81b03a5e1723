#pragma once

#include <functional>

namespace murel::MainThread {

// Runs work at once when called on the main thread, otherwise queues it on the main queue.
void run(std::function<void()> work);

// Ends the process when called off the main thread, in every build: main-thread state touched
// from another thread is a fault no caller could recover from.
void require();

}  // namespace murel::MainThread
