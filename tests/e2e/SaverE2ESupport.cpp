#include "SaverE2ESupport.h"

#include "E2ESupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace murel::testing {

namespace {

std::vector<std::string> nobodyPrefix()
{
    return {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
}

pid_t spawn(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment, bool asNobody,
    const std::filesystem::path& errorFile)
{
    if (asNobody) {
        auto prefix = nobodyPrefix();
        arguments.insert(arguments.begin(), prefix.begin(), prefix.end());
    }
    std::vector<std::string> variables;
    if (const char* display = std::getenv("DISPLAY"); display && !environment.contains("DISPLAY"))
        variables.push_back(std::string("DISPLAY=") + display);
    variables.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        int output = open(errorFile.empty() ? "/dev/null" : errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(output, 1);
        dup2(output, 2);
        setpgid(0, 0);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

}  // namespace

SaverHome::SaverHome(bool nobody) : forNobody(nobody)
{
    for (const char* sub : {".config", ".local/share", ".cache"})
        std::filesystem::create_directories(folder.path() / sub);
    handOver();
}

void SaverHome::handOver() const
{
    if (!forNobody)
        return;
    passwd* user = getpwnam("nobody");
    if (!user)
        throw std::runtime_error("no user nobody");
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all, std::filesystem::perm_options::add);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        lchown(entry.path().c_str(), user->pw_uid, user->pw_gid);
    lchown(folder.path().c_str(), user->pw_uid, user->pw_gid);
}

std::map<std::string, std::string> SaverHome::environment() const
{
    return {
        {"HOME", folder.path().string()},
        {"XDG_CONFIG_HOME", configHome().string()},
        {"XDG_DATA_HOME", dataHome().string()},
        {"XDG_CACHE_HOME", (folder.path() / ".cache").string()},
        {"XDG_RUNTIME_DIR", (folder.path() / ".cache").string()},
        {"MUREL_LOG_STDERR", "info"},
        {"NO_AT_BRIDGE", "1"},
        {"GDK_BACKEND", "x11"},
        // No session bus: without an address GLib would launch one bound to the display, and
        // it would outlive the test.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-session-bus").string()},
    };
}

size_t SaverHome::markCount() const
{
    std::error_code error;
    auto marks = dataHome() / "murel/Library/LookGuard/marks";
    size_t count = 0;
    for (auto iterator = std::filesystem::directory_iterator(marks, error); !error && iterator != std::filesystem::directory_iterator(); ++iterator)
        ++count;
    return count;
}

SaverChildProcess::SaverChildProcess(std::vector<std::string> arguments, std::map<std::string, std::string> environment, bool asNobody,
    std::filesystem::path errorFile)
    : pid_(spawn(std::move(arguments), environment, asNobody, errorFile))
{
}

SaverChildProcess::~SaverChildProcess()
{
    if (!reaped_ && pid_ > 0) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> SaverChildProcess::wait(Duration timeout)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            return status;
        }
        runFor(Duration(0.05));
    }
    return std::nullopt;
}

void SaverChildProcess::signal(int number) const { kill(pid_, number); }

int runAsCommand(std::vector<std::string> arguments, std::map<std::string, std::string> environment, bool asNobody)
{
    SaverChildProcess process(std::move(arguments), std::move(environment), asNobody, {});
    auto status = process.wait(Duration(20));
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

InstalledPrograms::InstalledPrograms()
{
    // mkdtemp made the folder for its owner only.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read
            | std::filesystem::perms::group_exec | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    auto build = std::filesystem::path(MUREL_PROGRAM_DIRECTORY).parent_path();
    auto log = folder_.path() / "install.log";
    SaverChildProcess install({"cmake", "--install", build.string(), "--prefix", prefix().string()}, {}, false, log);
    auto status = install.wait(Duration(60));
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        throw std::runtime_error("cmake --install failed: " + readText(log));
}

std::string readText(const std::filesystem::path& file)
{
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

bool waitForText(const std::filesystem::path& file, const std::string& text, Duration timeout)
{
    return runUntil([&] { return readText(file).find(text) != std::string::npos; }, timeout);
}

namespace {

pid_t parentOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    int parent = 0;
    char state;
    if (close == std::string::npos || std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2)
        return 0;
    return parent;
}

bool descendsFrom(pid_t pid, pid_t ancestor)
{
    for (pid_t walk = parentOf(pid); walk > 1; walk = parentOf(walk))
        if (walk == ancestor)
            return true;
    return false;
}

}  // namespace

std::vector<pid_t> processesOf(const std::filesystem::path& program, pid_t ancestor)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkError;
        auto exe = std::filesystem::read_symlink(entry.path() / "exe", linkError);
        if (!linkError && exe == program && descendsFrom(std::stoi(name), ancestor))
            found.push_back(std::stoi(name));
    }
    return found;
}

std::optional<std::string> environmentOf(pid_t pid, const std::string& name)
{
    std::ifstream stream("/proc/" + std::to_string(pid) + "/environ");
    std::string variable;
    while (std::getline(stream, variable, '\0'))
        if (variable.starts_with(name + "="))
            return variable.substr(name.size() + 1);
    return std::nullopt;
}

bool WindowPicture::holds(unsigned rgb, int tolerance) const
{
    auto near = [tolerance](unsigned a, unsigned b, int shift) { return std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) <= tolerance; };
    for (unsigned pixel : pixels)
        if (near(pixel, rgb, 16) && near(pixel, rgb, 8) && near(pixel, rgb, 0))
            return true;
    return false;
}

WindowPicture pictureOf(unsigned long window)
{
    WindowPicture picture;
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* gdkWindow = gdk_x11_window_foreign_new_for_display(display, window);
    if (!gdkWindow)
        return picture;
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdkWindow, 0, 0, gdk_window_get_width(gdkWindow), gdk_window_get_height(gdkWindow));
    g_object_unref(gdkWindow);
    if (!pixbuf)
        return picture;
    std::set<unsigned> colours;
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            unsigned rgb = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
            picture.pixels.push_back(rgb);
            colours.insert(rgb);
        }
    picture.distinctColours = colours.size();
    g_object_unref(pixbuf);
    return picture;
}

unsigned long rootWindowID() { return DefaultRootWindow(GDK_DISPLAY_XDISPLAY(gdk_display_get_default())); }

std::vector<unsigned long> childWindows(unsigned long window)
{
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    std::vector<unsigned long> result;
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    if (XQueryTree(x, window, &root, &parent, &children, &count)) {
        result.assign(children, children + count);
        XFree(children);
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return result;
}

std::optional<pid_t> windowPID(unsigned long window)
{
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<pid_t> pid;
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data && count == 1 && format == 32)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return pid;
}

}  // namespace murel::testing
