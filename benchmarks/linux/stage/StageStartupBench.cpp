// Start-up time and memory of one stage on the real engine (WebKitGTK under an Xvfb of its
// own), each next to a bare WebKitGTK view that loads the same page from a file: the ratio
// stage / bare is the figure.

#include "ProcessTree.h"
#include "XvfbServer.h"
#include "linux/services/LinuxPlatform.h"
#include "linux/stage/WebKitEngine.h"
#include "platform/WebEngine.h"
#include "stage/StageController.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

using namespace murel;
using Clock = std::chrono::steady_clock;

constexpr int viewWidth = 960;
constexpr int viewHeight = 540;

const std::filesystem::path stageDirectory = MUREL_STAGE_DIRECTORY;

// Runs the default GLib main context until done() holds or `seconds` pass, then checks done() once
// more so a last event before the deadline still counts. With a done that is always false it is a
// timed pump: 0.2 s between start-ups, 2 s of play before memory is read.
bool runUntil(const std::function<bool()>& done, double seconds = 30)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    // A 5 ms timeout that does nothing wakes the blocking g_main_context_iteration, so the
    // deadline is checked at least every 5 ms even when no other event arrives.
    guint tick = g_timeout_add(5, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
    while (!done() && Clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    // The tick is removed so it stops waking the loop once this wait is over.
    g_source_remove(tick);
    return done();
}

double millisecondsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The view becomes the window's child, so close() destroys only the window and the view goes with
// it.
GtkWidget* showInWindow(GtkWidget* view)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), viewWidth, viewHeight);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    return window;
}

// Resident memory in MiB of one process, from /proc.
double residentMiB(pid_t pid)
{
    // The VmRSS line holds kilobytes, e.g. "VmRSS:  204800 kB"; stod reads 204800 after the
    // six-character key, giving 200 MiB. A process that has exited or has no such line gives 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Resident memory of this process's helpers of one kind ("WebKitWebProcess", ...).
double childrenResidentMiB(const std::string& name)
{
    double total = 0;
    // A helper that exits between being listed and being read adds 0.
    for (pid_t pid : murel::testing::descendantsNamed(getpid(), name))
        total += residentMiB(pid);
    return total;
}

// One stage of the kit: StageController on the WebKitGTK backend.
struct KitStage {
    GtkWidget* window = nullptr;
    std::unique_ptr<StageController> stage;
    double readyMs = 0;
    double paletteMs = 0;

    bool open()
    {
        // The clock starts before the controller is built, so readyMs covers construction, view
        // creation, showing the window and the page load; paletteMs is measured from the same
        // start.
        auto start = Clock::now();
        stage = std::make_unique<StageController>(stageDirectory, StageController::Options {.ignoresWindowOcclusion = true});
        auto view = stage->makeWebView();
        window = showInWindow(GTK_WIDGET(view->nativeView().handle));
        // False after the 30 s default deadline, which startUp and memory report as a skipped run.
        if (!runUntil([&] { return stage->isReady(); }))
            return false;
        readyMs = millisecondsSince(start);
        stage->send(StageCommand::play("sculpt-forms"));
        if (!runUntil([&] { return stage->paletteIsForLatestPlay(); }))
            return false;
        paletteMs = millisecondsSince(start);
        return true;
    }

    void close()
    {
        stage->tearDown();
        stage.reset();
        gtk_widget_destroy(window);
    }
};

// The same page in a plain WebKitGTK view from a file, with a plain message handler.
struct BareView {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool ready = false;
    bool palette = false;
    double readyMs = 0;
    double paletteMs = 0;

    // Flags are set by a substring search of the message as JSON and only ever go from false to
    // true, so a later message of another type does not clear them; a value with no JSON reads as
    // empty text.
    static void message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
    {
        auto* bare = static_cast<BareView*>(data);
        char* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
        std::string text = json ? json : "";
        g_free(json);
        bare->ready |= text.find("\"type\":\"ready\"") != std::string::npos;
        bare->palette |= text.find("\"type\":\"palette\"") != std::string::npos;
    }

    bool open()
    {
        auto start = Clock::now();
        WebKitUserContentManager* messages = webkit_user_content_manager_new();
        // The signal's detail must match the handler name registered on the next line for messages
        // to arrive here.
        g_signal_connect(messages, "script-message-received::murel", G_CALLBACK(message), this);
        webkit_user_content_manager_register_script_message_handler(messages, "murel");
        view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(messages));
        // The view keeps its own reference to the manager, so this one can be dropped.
        g_object_unref(messages);
        WebKitSettings* settings = webkit_web_view_get_settings(view);
        webkit_settings_set_enable_webgl(settings, TRUE);
        // The page's modules load from files only with this.
        webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
        window = showInWindow(GTK_WIDGET(view));
        std::string uri = "file://" + (stageDirectory / "index.html").string();
        webkit_web_view_load_uri(view, uri.c_str());
        if (!runUntil([&] { return ready; }))
            return false;
        readyMs = millisecondsSince(start);
        // No completion callback is given; the page's answer comes back through the "murel"
        // handler, which sets palette.
        const char* play = "window.murelStage.receive({type: 'play', shaderId: 'sculpt-forms', seq: 1})";
        webkit_web_view_evaluate_javascript(view, play, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!runUntil([&] { return palette; }))
            return false;
        paletteMs = millisecondsSince(start);
        return true;
    }

    void close()
    {
        // Messages must not reach this BareView once it goes out of scope at the end of the loop
        // body.
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view), this);
        gtk_widget_destroy(window);
    }
};

// From creating the view to "ready" (the benchmark's time) and to the first palette.
template<class View>
void startUp(benchmark::State& state)
{
    // Palette times are summed over iterations and averaged at the end, while each iteration's
    // reported time is readyMs alone.
    double palette = 0;
    for (auto _ : state) {
        View view;
        if (!view.open()) {
            state.SkipWithError("the page did not get ready");
            return;
        }
        state.SetIterationTime(view.readyMs / 1000);
        palette += view.paletteMs;
        view.close();
        // Pending events of the destroyed view are handled for 0.2 s before the next view opens.
        runUntil([] { return false; }, 0.2);
    }
    state.counters["first_palette_ms"] = palette / static_cast<double>(state.iterations());
}

// Resident memory with one view that has played for two seconds. Run each in a process of its
// own (the script does) so that neither inherits the other's.
template<class View>
void memory(benchmark::State& state)
{
    for (auto _ : state) {
        View view;
        if (!view.open()) {
            state.SkipWithError("the page did not get ready");
            return;
        }
        runUntil([] { return false; }, 2);
        state.counters["ui_process_MiB"] = residentMiB(getpid());
        // Each counter holds only the last iteration's reading; the benchmarks below run memory
        // once.
        state.counters["web_process_MiB"] = childrenResidentMiB("WebKitWebProcess");
        state.counters["network_process_MiB"] = childrenResidentMiB("WebKitNetworkProcess");
        view.close();
    }
}

// With manual time the reported figure is the time to ready, not the close and the pause that
// follow.
BENCHMARK_TEMPLATE(startUp, KitStage)->Name("StartUp/Stage")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_TEMPLATE(startUp, BareView)->Name("StartUp/BareView")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_TEMPLATE(memory, KitStage)->Name("Memory/Stage")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(memory, BareView)->Name("Memory/BareView")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Xvfb runs and DISPLAY points at it before gtk_init, so GTK connects to this server;
    // GDK_BACKEND forces X11 and NO_AT_BRIDGE keeps the accessibility bridge from starting.
    murel::testing::XvfbServer xvfb;
    xvfb.start();
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    gtk_init(&argc, &argv);
    // The folder is named by this process's ID, so runs side by side do not share it; it is
    // removed after the benchmarks finish.
    std::filesystem::path rules = std::filesystem::temp_directory_path() / ("murel-bench-rules-" + std::to_string(getpid()));
    auto platform = Linux::installPlatform({.programPorts = false, .engine = std::make_shared<Linux::WebKitEngine>(rules)});

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The installed engine is cleared before its rules folder is deleted.
    installWebEngine(nullptr);
    std::filesystem::remove_all(rules);
    return 0;
}
