// murel-saver from process start to the first frame of its shader on screen, and its resident
// memory (with its web processes), next to a bare WebKitGTK view of the same page in a process of
// its own, side by side on one virtual display. The figures are medians, and the ratio is
// saver / bare view.
//
// The bare view is this same binary started with MUREL_BENCH_BARE_VIEW set.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int width = 960;
constexpr int height = 540;

std::filesystem::path programFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// The build tree: build/benchmarks/<this> and build/bin/murel-saver, build/share/murel/stage.
std::filesystem::path buildFolder() { return programFolder().parent_path(); }

// The bare view: the stage page from a file in a plain window, told to play once it is ready.
[[noreturn]] void runBareView()
{
    gtk_init(nullptr, nullptr);
    WebKitUserContentManager* messages = webkit_user_content_manager_new();
    static WebKitWebView* view = nullptr;
    g_signal_connect(messages, "script-message-received::murel", G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
        char* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
        if (json && std::string(json).find("\"type\":\"ready\"") != std::string::npos)
            webkit_web_view_evaluate_javascript(view, "window.murelStage.receive({type: 'play', shaderId: 'sculpt-forms', seq: 1})",
                -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        g_free(json);
    }), nullptr);
    webkit_user_content_manager_register_script_message_handler(messages, "murel");
    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(messages));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_webgl(settings, TRUE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    std::string uri = "file://" + (buildFolder() / "share/murel/stage/index.html").string();
    webkit_web_view_load_uri(view, uri.c_str());
    gtk_main();
    _exit(0);
}

[[maybe_unused]] const bool bareViewMode = [] {
    if (std::getenv("MUREL_BENCH_BARE_VIEW"))
        runBareView();
    return false;
}();

pid_t spawn(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& extra)
{
    pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : extra)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        setpgid(0, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// An X server for the whole run, and GDK on it for taking pictures.
struct Display {
    Display()
    {
        int pipeFDs[2];
        if (pipe(pipeFDs) != 0)
            std::abort();
        server = fork();
        if (server == 0) {
            close(pipeFDs[0]);
            std::string fd = std::to_string(pipeFDs[1]);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset", nullptr);
            _exit(127);
        }
        close(pipeFDs[1]);
        char number[16] = {};
        if (read(pipeFDs[0], number, sizeof number - 1) <= 0)
            std::abort();
        close(pipeFDs[0]);
        name = ":" + std::string(number, std::strlen(number) - (number[std::strlen(number) - 1] == '\n'));
        setenv("DISPLAY", name.c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        // No accessibility bus either: under dbus-run-session the bus that launches it, and so
        // its registry's greeting, write to our standard output.
        setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/murel-saver-bench-a11y", 1);
        setenv("GDK_BACKEND", "x11", 1);
        gtk_init(nullptr, nullptr);
    }
    ~Display()
    {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    pid_t server;
    std::string name;
};

Display& display()
{
    static Display instance;
    return instance;
}

// Whether the area shows the shader: a coloured pixel. Black, white and grey are what a window,
// a page or the clock show before the first frame of the shader (a window's grey background is
// within 2 of neutral).
bool showsTheShader()
{
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
    if (!pixbuf)
        return false;
    bool coloured = false;
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height && !coloured; y += 4)
        for (int x = 0; x < width && !coloured; x += 4) {
            const guchar* p = pixels + y * stride + x * channels;
            coloured = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 4;
        }
    g_object_unref(pixbuf);
    return coloured;
}

double residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6));
    return 0;
}

// The process and every descendant, from /proc.
double treeResidentMiB(pid_t root)
{
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        int parent = 0;
        char state;
        std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent);
        parents[std::stoi(name)] = parent;
    }
    double total = 0;
    for (const auto& [pid, parent] : parents) {
        for (pid_t walk = pid; walk > 1; walk = parents.count(walk) ? parents[walk] : 0)
            if (walk == root) {
                total += residentKiB(pid);
                break;
            }
    }
    return total / 1024;
}

struct Run {
    double firstFrameMs = -1;
    double residentMiB = 0;
};

Run measure(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment)
{
    Run run;
    auto start = Clock::now();
    pid_t pid = spawn(arguments, environment);
    while (Clock::now() - start < std::chrono::seconds(30)) {
        if (showsTheShader()) {
            run.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Memory once the play has settled.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    run.residentMiB = treeResidentMiB(pid);
    kill(-pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return run;
}

// A home of its own for each program, removed when the run ends. Both start from the same empty
// caches (the GL shader cache above all, which a warm home would spare one side), and each
// warms its own over the iterations as it would at home.
struct BenchHome {
    BenchHome()
    {
        char pattern[] = "/tmp/murel-saver-bench-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        folder = pattern;
    }
    ~BenchHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

    std::map<std::string, std::string> environment() const
    {
        return {{"HOME", folder.string()}, {"XDG_CONFIG_HOME", (folder / "config").string()}, {"XDG_DATA_HOME", (folder / "data").string()},
            {"XDG_CACHE_HOME", (folder / "cache").string()}, {"MUREL_LOG_STDERR", "off"}};
    }

    std::filesystem::path folder;
};

// The median, which one run slowed by the shared machine does not move.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void report(benchmark::State& state, const std::string& prefix, const std::vector<Run>& runs)
{
    std::vector<double> frames, memory;
    for (const Run& run : runs) {
        frames.push_back(run.firstFrameMs);
        memory.push_back(run.residentMiB);
    }
    state.counters[prefix + "first_frame_ms"] = median(frames);
    state.counters[prefix + "resident_mib"] = median(memory);
}

// Saver and bare view take turns in one run, so both see the same machine. Each figure is the
// median of the iterations.
void SaverStartUp(benchmark::State& state)
{
    display();
    BenchHome saverHome, bareHome;
    auto bareEnvironment = bareHome.environment();
    bareEnvironment["MUREL_BENCH_BARE_VIEW"] = "1";
    std::vector<Run> saver, bare;
    for (auto _ : state) {
        saver.push_back(measure({(buildFolder() / "bin/murel-saver").string()}, saverHome.environment()));
        bare.push_back(measure({programFolder().string() + "/murel_saver_bench"}, bareEnvironment));
    }
    report(state, "", saver);
    report(state, "bare_", bare);
    auto ratio = [&](const std::string& name) {
        double baseline = state.counters["bare_" + name];
        return baseline > 0 ? state.counters[name] / baseline : 0;
    };
    state.counters["first_frame_ratio"] = ratio("first_frame_ms");
    state.counters["resident_ratio"] = ratio("resident_mib");
}
BENCHMARK(SaverStartUp)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
