#include "fakes/ChildProcess.h"

#include "fakes/WaitUntil.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace murel::testing {

namespace {

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

std::vector<std::string> environmentFor(const ChildProcess::Options& options)
{
    std::map<std::string, std::string> variables;
    if (options.base == ChildProcess::Environment::Inherited) {
        for (char** entry = environ; *entry; ++entry) {
            std::string text = *entry;
            auto equals = text.find('=');
            if (equals != std::string::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : options.environment)
        variables[name] = value;
    std::vector<std::string> text;
    for (const auto& [name, value] : variables)
        text.push_back(name + "=" + value);
    return text;
}

// The state letter and process group of a /proc stat line: "pid (name) state ppid pgrp ...",
// where the name may hold spaces and parentheses.
std::optional<std::pair<char, pid_t>> stateAndGroup(const std::filesystem::path& statFile)
{
    std::ifstream stat(statFile);
    std::string text;
    size_t close = std::string::npos;
    if (!std::getline(stat, text) || (close = text.rfind(')')) == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    char state = 0;
    pid_t parent = 0, group = 0;
    if (!(fields >> state >> parent >> group))
        return std::nullopt;
    return std::pair {state, group};
}

// Whether a thread of a process of the group still runs. A killed process's leader turns zombie
// before its last thread has let go of its files (and the locks on them), so every thread counts.
bool groupHasLiveMember(pid_t group)
{
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        auto leader = stateAndGroup(process.path() / "stat");
        if (!leader || leader->second != group)
            continue;
        for (const auto& thread : std::filesystem::directory_iterator(process.path() / "task", error)) {
            auto state = stateAndGroup(thread.path() / "stat");
            if (state && state->first != 'Z' && state->first != 'X')
                return true;
        }
    }
    return false;
}

}  // namespace

int exitCodeOf(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus); }

ChildProcess::~ChildProcess()
{
    stop(options_.stopSignal);
    if (output_ >= 0)
        close(output_);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)), output_(std::exchange(other.output_, -1)),
      options_(std::move(other.options_))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        stop(options_.stopSignal);
        if (output_ >= 0)
            close(output_);
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
        output_ = std::exchange(other.output_, -1);
        options_ = std::move(other.options_);
    }
    return *this;
}

void ChildProcess::start(std::vector<std::string> arguments, Options options)
{
    stop(options_.stopSignal);
    if (output_ >= 0)
        close(std::exchange(output_, -1));
    status_.reset();
    options_ = std::move(options);
    if (!options_.pause)
        options_.pause = sleeping(std::chrono::milliseconds(20));

    // Everything the child needs is made before fork: between fork and exec a threaded parent's
    // child may only make async-signal-safe calls.
    auto argv = pointers(arguments);
    std::vector<std::string> variables = environmentFor(options_);
    auto envp = pointers(variables);
    std::string outputPath = options_.outputFile.string();
    int pipeEnds[2] = {-1, -1};
    if (options_.pipeOutput && pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for a child process");
    int keepOpen = options_.keepOpen;

    pid_t pid = fork();
    if (pid < 0) {
        if (options_.pipeOutput) {
            close(pipeEnds[0]);
            close(pipeEnds[1]);
        }
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setpgid(0, 0);
        if (pipeEnds[1] >= 0) {
            int discard = open("/dev/null", O_WRONLY);
            dup2(pipeEnds[1], STDOUT_FILENO);
            dup2(discard, STDERR_FILENO);
        } else if (!outputPath.empty()) {
            int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
        }
        if (keepOpen > STDERR_FILENO) {
            close_range(STDERR_FILENO + 1, keepOpen - 1, 0);
            close_range(keepOpen + 1, ~0U, 0);
        } else {
            close_range(STDERR_FILENO + 1, ~0U, 0);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Also here, so that a stop right after the start finds the group.
    setpgid(pid, pid);
    pid_ = pid;
    if (options_.pipeOutput) {
        close(pipeEnds[1]);
        output_ = pipeEnds[0];
    }
}

std::optional<std::string> ChildProcess::readLine(Duration limit)
{
    if (output_ < 0)
        return std::nullopt;
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry {output_, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0)
            continue;
        char character = 0;
        ssize_t count = read(output_, &character, 1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt;
        if (character == '\n')
            return line;
        line += character;
    }
    return std::nullopt;
}

void ChildProcess::signal(int number) const
{
    if (pid_ > 0)
        kill(pid_, number);
}

std::optional<int> ChildProcess::wait(Duration timeout) { return reap(timeout, options_.pause); }

std::optional<int> ChildProcess::reap(Duration timeout, const std::function<void()>& pause)
{
    if (pid_ <= 0 || status_)
        return status_;
    auto reaped = [&] {
        int status = 0;
        pid_t result = waitpid(pid_, &status, WNOHANG);
        if (result == pid_)
            status_ = status;
        // Not a child of this process (any more): nothing will come.
        return result == pid_ || (result < 0 && errno == ECHILD);
    };
    waitUntil(reaped, timeout, pause);
    return status_;
}

std::optional<int> ChildProcess::stop(int signal, Duration timeout)
{
    if (pid_ <= 0)
        return std::nullopt;
    if (signal != 0 && !status_)
        kill(pid_, signal);
    reap(timeout, sleeping(std::chrono::milliseconds(20)));
    pid_t group = std::exchange(pid_, -1);
    // Whatever it started goes with it: a session bus, the buses and services that bus started,
    // web processes.
    kill(-group, SIGKILL);
    bool inTime = status_.has_value();
    if (!inTime) {
        int status = 0;
        while (waitpid(group, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // A killed grandchild holds its locks until the kernel has torn it down; the next program of
    // the same test must not find them taken.
    waitUntil([&] { return !groupHasLiveMember(group); }, Duration(10), sleeping());
    return inTime ? std::optional<int>(exitCodeOf(*status_)) : std::nullopt;
}

std::optional<int> runToEnd(std::vector<std::string> arguments, ChildProcess::Options options, Duration timeout)
{
    options.stopSignal = SIGKILL;
    ChildProcess process(std::move(arguments), std::move(options));
    auto status = process.wait(timeout);
    return status ? std::optional<int>(exitCodeOf(*status)) : std::nullopt;
}

}  // namespace murel::testing
