#pragma once

#include "fakes/TemporaryFolder.h"
#include "linux/stage/WebKitEngine.h"
#include "platform/Scheduler.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace murel::testing {

// The process's engine, made once the X server of the test process runs.
Linux::WebKitEngine& e2eEngine();
// The sample stage page of this repository.
std::filesystem::path sampleStageDirectory();

// Runs the GLib main loop until done() holds; false when timeout passes first.
bool runUntil(const std::function<bool()>& done, Duration timeout = Duration(20));
// Runs the GLib main loop for a while.
void runFor(Duration duration);

// Calls an async function body in the page's main frame (outside the kit) and gives its
// result as JSON, or "error: <message>".
std::string callInPage(::WebKitWebView* webView, const std::string& body);

// Kills every web content process of this test process, as a crash would.
void killWebProcesses();

// Whether a log line with this message was written since the mark.
struct LogMark {
    LogMark();
    bool contains(const std::string& message) const;
    size_t start;
};

// A loopback TCP port that counts the connections made to it, for proving that nothing is.
class ConnectionCounter {
public:
    ConnectionCounter();
    ~ConnectionCounter();
    int port() const { return port_; }
    // Accepts and counts what is waiting.
    int connections();

private:
    int socket_ = -1;
    int port_ = 0;
    int count_ = 0;
};

}  // namespace murel::testing
