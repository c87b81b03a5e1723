#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

namespace murel::testing {

// The display number an X server started with -displayfd writes once it takes clients; empty
// when it wrote none within limit.
std::string readDisplayNumber(int descriptor, std::chrono::seconds limit);

// An X server of the test process's own: Xvfb on a display number it picks itself among the
// free ones, so that parallel test processes never collide.
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts the server and waits until it takes clients; throws when it cannot.
    void start(int width = 1280, int height = 800);
    void stop();

    // ":<number>", for DISPLAY.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace murel::testing
