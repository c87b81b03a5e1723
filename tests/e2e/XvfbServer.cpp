/*
 * Starts Xvfb as a child process and learns which display it took from a pipe whose write end is
 * passed with -displayfd. start forks, sends the child's output to /dev/null and execs Xvfb. The
 * parent then reads the pipe through readDisplayNumber until a newline arrives or 15 seconds pass.
 * An empty answer stops the child and throws. stop sends SIGTERM, reaps the child and sets pid_ to
 * -1, so a second call, such as the destructor's, does nothing.
 */
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>

namespace murel::testing {

std::string readDisplayNumber(int descriptor, std::chrono::seconds limit)
{
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Reads on until the text ends in a newline.
    while (number.empty() || number.back() != '\n') {
        // Recomputed every round, so the limit covers all the reads together.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd readable {descriptor, POLLIN, 0};
        // The deadline passing, a poll timeout or a poll error ends the wait.
        if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0)
            break;
        char buffer[16];
        ssize_t count = read(descriptor, buffer, sizeof buffer);
        // End of file means every write end is closed; that, or a read error, ends the wait.
        if (count <= 0)
            break;
        number.append(buffer, static_cast<size_t>(count));
    }
    // Trims trailing newlines and spaces, so "7\n" becomes "7".
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    return number;
}

void XvfbServer::start(int width, int height)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("no pipe for Xvfb");
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The pipe is made without close-on-exec, so the write end survives exec and Xvfb can write to
    // it.
    std::string displayFD = std::to_string(pipeEnds[1]);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot start Xvfb");
    if (pid_ == 0) {
        // The server ends with the test process, even one that crashed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(pipeEnds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // -displayfd: Xvfb takes the first free display and writes its number once it listens.
        execlp("Xvfb", "Xvfb", "-displayfd", displayFD.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset", nullptr);
        // Reached only if exec fails. The write end closes with the child, so the parent reads end
        // of file and gets an empty number.
        _exit(127);
    }
    // The parent's copy of the write end must close; otherwise the read never sees end of file
    // when the child dies.
    close(pipeEnds[1]);

    std::string number = readDisplayNumber(pipeEnds[0], std::chrono::seconds(15));
    close(pipeEnds[0]);
    if (number.empty()) {
        // Stops the child before throwing.
        stop();
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    display_ = ":" + number;
}

void XvfbServer::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Retries a wait interrupted by a signal until the child is reaped.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace murel::testing
