/*
 * Helpers for the screen saver end-to-end tests. SaverHome builds a throwaway home with XDG
 * folders, optionally owned by the user nobody, together with the environment that points programs
 * at it. startChild and runAsCommand launch programs with only that environment plus PATH and
 * DISPLAY, optionally as nobody through setpriv. InstalledPrograms installs the build into a
 * prefix, the /proc helpers find a program's processes below an ancestor and read their
 * environment, and the X helpers inspect windows through GDK's default display, so they need GTK
 * open on the test display.
 */
#include "SaverE2ESupport.h"

#include "E2ESupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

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

namespace murel::testing {

SaverHome::SaverHome(bool nobody) : forNobody(nobody)
{
    for (const char* sub : {".config", ".local/share", ".cache"})
        std::filesystem::create_directories(folder.path() / sub);
    // handOver runs after the subfolders exist so that they are chowned along with the rest.
    handOver();
}

void SaverHome::handOver() const
{
    if (!forNobody)
        return;
    passwd* user = getpwnam("nobody");
    if (!user)
        throw std::runtime_error("no user nobody");
    // Every permission bit is added to the home folder itself, so either user can enter and write
    // it.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all, std::filesystem::perm_options::add);
    // lchown changes the entries themselves and never follows a symbolic link out of the home; the
    // home folder is chowned after its contents.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        lchown(entry.path().c_str(), user->pw_uid, user->pw_gid);
    lchown(folder.path().c_str(), user->pw_uid, user->pw_gid);
}

std::map<std::string, std::string> SaverHome::environment() const
{
    // XDG_RUNTIME_DIR reuses the cache folder, so every XDG location a child uses lies inside this
    // home.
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
    // A missing marks folder sets error, so the count comes out as 0 rather than throwing.
    for (auto iterator = std::filesystem::directory_iterator(marks, error); !error && iterator != std::filesystem::directory_iterator(); ++iterator)
        ++count;
    return count;
}

ChildProcess startChild(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment, RunAs runAs,
    const std::filesystem::path& outputFile)
{
    // setpriv switches to nobody's user and nogroup, drops supplementary groups, and then executes
    // the remaining arguments.
    if (runAs == RunAs::Nobody)
        arguments.insert(arguments.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    // The child starts from an empty environment: a fixed PATH, then this process's DISPLAY if it
    // is set, then the caller's variables, which override both.
    std::map<std::string, std::string> variables {{"PATH", "/usr/local/bin:/usr/bin:/bin"}};
    if (const char* display = std::getenv("DISPLAY"))
        variables["DISPLAY"] = display;
    for (const auto& [name, value] : environment)
        variables[name] = value;
    // With no output file, the child's output goes to /dev/null; SIGKILL is used to stop it, and
    // each pause runs the GLib main loop for 0.05 so main-context work keeps moving.
    return ChildProcess(std::move(arguments),
        {.environment = std::move(variables),
            .base = ChildProcess::Environment::Empty,
            .outputFile = outputFile.empty() ? std::filesystem::path("/dev/null") : outputFile,
            .stopSignal = SIGKILL,
            .pause = [] { runFor(Duration(0.05)); }});
}

int runAsCommand(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment, RunAs runAs)
{
    ChildProcess process = startChild(std::move(arguments), environment, runAs, {});
    auto status = process.wait(Duration(20));
    // Gives -1 when the child has not finished within the wait or was ended by a signal, and its
    // exit status otherwise.
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

InstalledPrograms::InstalledPrograms()
{
    // mkdtemp made the folder for its owner only.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read
            | std::filesystem::perms::group_exec | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    // The build folder is the parent of the program folder. The install output goes to a log in
    // the temporary folder so a failure can report it.
    auto build = std::filesystem::path(MUREL_PROGRAM_DIRECTORY).parent_path();
    auto log = folder_.path() / "install.log";
    ChildProcess install = startChild({"cmake", "--install", build.string(), "--prefix", prefix().string()}, {}, RunAs::ThisUser, log);
    auto status = install.wait(Duration(60));
    // A timeout, a signal or a nonzero status all throw, so no test runs against a partial
    // install.
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        throw std::runtime_error("cmake --install failed: " + readFile(log));
}

bool waitForText(const std::filesystem::path& file, const std::string& text, Duration timeout)
{
    return runUntil([&] { return readFile(file).find(text) != std::string::npos; }, timeout);
}

namespace {

pid_t parentOf(pid_t pid)
{
    // A stat line holds the pid, the name in parentheses, the state and then the parent. The name
    // may contain spaces or parentheses, so parsing starts after the last closing parenthesis.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    int parent = 0;
    char state;
    // 0 means the process is gone or its line could not be parsed; descendsFrom stops walking
    // there.
    if (close == std::string::npos || std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2)
        return 0;
    return parent;
}

bool descendsFrom(pid_t pid, pid_t ancestor)
{
    // The walk starts at the parent, so a process never counts as its own descendant. It ends at
    // pid 1, or at 0 when a link cannot be read.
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
        // Entries such as self that are not all digits are not processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkError;
        // Entries whose exe link cannot be read give linkError and are skipped.
        auto exe = std::filesystem::read_symlink(entry.path() / "exe", linkError);
        // The link target must equal program exactly, so program has to be the path the kernel
        // reports.
        if (!linkError && exe == program && descendsFrom(std::stoi(name), ancestor))
            found.push_back(std::stoi(name));
    }
    return found;
}

std::optional<std::string> environmentOf(pid_t pid, const std::string& name)
{
    std::ifstream stream("/proc/" + std::to_string(pid) + "/environ");
    std::string variable;
    // environ is a run of NUL-terminated name=value entries; matching on the name plus = keeps
    // PATH from matching PATHX.
    while (std::getline(stream, variable, '\0'))
        if (variable.starts_with(name + "="))
            return variable.substr(name.size() + 1);
    // A variable that is absent, or an environ that could not be read, gives nullopt.
    return std::nullopt;
}

bool WindowPicture::holds(unsigned rgb, int tolerance) const
{
    // Red, green and blue must each fall within tolerance. For example, rgb 0x102030 and pixel
    // 0x132231 differ by 3, 2 and 1, so a tolerance of 3 holds.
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
    // The X window id is wrapped in a foreign GdkWindow so GDK can read its contents; a window
    // that cannot be wrapped gives an empty picture.
    GdkWindow* gdkWindow = gdk_x11_window_foreign_new_for_display(display, window);
    if (!gdkWindow)
        return picture;
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdkWindow, 0, 0, gdk_window_get_width(gdkWindow), gdk_window_get_height(gdkWindow));
    g_object_unref(gdkWindow);
    if (!pixbuf)
        return picture;
    std::set<unsigned> colours;
    // Rows are stride bytes apart and pixels are channels bytes apart, so an alpha byte, if
    // present, is skipped; only the first three bytes form the colour.
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            unsigned rgb = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
            picture.pixels.push_back(rgb);
            colours.insert(rgb);
        }
    // distinctColours counts the different rgb values, for example 1 for a window of a single
    // colour.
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
    // The error trap swallows X errors such as BadWindow from a window destroyed in the meantime,
    // so the result is just empty.
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    if (XQueryTree(x, window, &root, &parent, &children, &count)) {
        result.assign(children, children + count);
        // XQueryTree allocates the child list, so it is copied out and then freed.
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
    // Reads at most one 32-bit CARDINAL. With format 32, Xlib hands the value back as a C long,
    // which is why it is read as unsigned long.
    if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data && count == 1 && format == 32)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    // data may be set even when the checks above failed, so it is freed whenever it is present.
    if (data)
        XFree(data);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return pid;
}

}  // namespace murel::testing
