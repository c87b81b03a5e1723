/*
 * Shared plumbing for the end-to-end tests. A global gtest environment starts an Xvfb display,
 * points GTK at it through environment variables, and installs the main queue with one WebKit
 * engine before any test runs; after the last test it takes these down in reverse order. Tests
 * drive the GLib main loop through runUntil and runFor, and callInPage uses runUntil to wait for a
 * page's answer. The remaining helpers watch for side effects: web processes to kill, log lines
 * written since a mark, and TCP connections made to a loopback port.
 */
#include "E2ESupport.h"

#include "ProcessTree.h"
#include "XvfbServer.h"
#include "fakes/WaitUntil.h"
#include "linux/services/LinuxPlatform.h"
#include "platform/WebEngine.h"
#include "support/Logger.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace murel::testing {

namespace {

// Starts the X server, GTK, the GLib main queue and the engine before the first test of the
// process, and ends them after the last.
class E2EEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The server must run and DISPLAY must name it before the engine and the platform are
        // made, because GDK reads DISPLAY and GDK_BACKEND when it opens its display.
        xvfb_.start();
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        // No accessibility bus: there is no session bus to find it on.
        setenv("NO_AT_BRIDGE", "1", 1);
        // With no Wayland display and GDK_BACKEND forced to x11, the only display GDK can pick is
        // the Xvfb server.
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        rules_ = std::make_unique<TemporaryFolder>();
        // The engine keeps its content rule lists in a temporary folder that must outlive it,
        // which is why TearDown resets rules_ only after engine_.
        engine_ = std::make_shared<Linux::WebKitEngine>(rules_->path() / "ContentRuleLists");
        // The tests bring their own files and settings: only the main queue and the engine.
        Linux::installPlatform({.programPorts = false, .engine = engine_});
    }

    void TearDown() override
    {
        // Runs in the reverse order of SetUp: the web engine installation is cleared before
        // engine_ is released, then the rules folder goes, then the X server stops.
        installWebEngine(nullptr);
        engine_.reset();
        rules_.reset();
        xvfb_.stop();
    }

    static Linux::WebKitEngine& engine()
    {
        // Throws before SetUp and after TearDown, when engine_ is empty. engine_ is static so that
        // the free function e2eEngine can reach it without the environment object.
        if (!engine_)
            throw std::logic_error("the end-to-end environment is not set up");
        return *engine_;
    }

private:
    XvfbServer xvfb_;
    std::unique_ptr<TemporaryFolder> rules_;
    static inline std::shared_ptr<Linux::WebKitEngine> engine_;
};

// Registering during static initialisation makes gtest run this environment around every test in
// the binary; gtest owns the object from here on.
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new E2EEnvironment);

}  // namespace

Linux::WebKitEngine& e2eEngine() { return E2EEnvironment::engine(); }

std::filesystem::path sampleStageDirectory() { return MUREL_STAGE_DIRECTORY; }

bool runUntil(const std::function<bool()>& done, Duration timeout)
{
    // Wakes the loop now and then, so that the deadline is seen even when nothing happens.
    guint tick = g_timeout_add(20, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
    // waitUntil checks done and, between checks, runs one blocking iteration of the default main
    // context. The 20 ms tick keeps that iteration from blocking past the deadline.
    bool met = waitUntil(done, timeout, [] { g_main_context_iteration(nullptr, TRUE); });
    // Removing the tick stops it from waking the loop for later callers.
    g_source_remove(tick);
    return met;
}

void runFor(Duration duration)
{
    // The condition never holds, so runUntil runs the loop for the whole duration; its false
    // result is ignored.
    runUntil([] { return false; }, duration);
}

std::string callInPage(::WebKitWebView* webView, const std::string& body)
{
    struct Call {
        bool done = false;
        std::string result;
    };
    // Shared with the callback, which may come after a caller that gave up waiting.
    auto* call = new std::shared_ptr<Call>(std::make_shared<Call>());
    std::shared_ptr<Call> waiting = *call;
    webkit_web_view_call_async_javascript_function(webView, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Call>> call(static_cast<std::shared_ptr<Call>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
                (*call)->result = std::string("error: ") + error->message;
                g_error_free(error);
            } else {
                char* json = jsc_value_to_json(value, 0);
                (*call)->result = json ? json : "undefined";
                g_free(json);
                g_object_unref(value);
            }
            (*call)->done = true;
        },
        call);
    // The loop has to run for the callback to be delivered. On a timeout the callback still writes
    // into the Call later, but nobody reads it.
    if (!runUntil([&] { return waiting->done; }))
        return "error: no answer";
    return waiting->result;
}

void killWebProcesses()
{
    // SIGKILL gives the processes no chance to clean up, just as a crash would not. Only
    // descendants of this test process are hit.
    for (pid_t pid : descendantsNamed(getpid(), "WebKitWebProcess"))
        kill(pid, SIGKILL);
}

// The mark is the number of log entries at construction, so every entry written later has an index
// of start or above.
LogMark::LogMark() : start(LogStore::shared().entries().size()) {}

bool LogMark::contains(const std::string& message) const
{
    auto entries = LogStore::shared().entries();
    // Only entries appended after the mark are scanned. If the store holds fewer than start
    // entries, nothing matches.
    for (size_t index = start; index < entries.size(); ++index) {
        if (entries[index].message == message)
            return true;
    }
    return false;
}

ConnectionCounter::ConnectionCounter()
{
    // The socket is non-blocking so that connections() can drain what is already queued without
    // waiting for more.
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The zeroed address leaves port 0, so bind lets the kernel pick a free loopback port, which
    // getsockname then reads back into address.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(socket_, 16) != 0
        || getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback port");
    port_ = ntohs(address.sin_port);
}

ConnectionCounter::~ConnectionCounter() { close(socket_); }

int ConnectionCounter::connections()
{
    // Because the socket is non-blocking, accept4 fails once the queue is empty, which ends the
    // loop. Each accepted connection is counted and closed at once.
    for (int accepted; (accepted = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        ++count_;
        close(accepted);
    }
    // count_ accumulates across calls, so the result is the total since construction.
    return count_;
}

}  // namespace murel::testing
