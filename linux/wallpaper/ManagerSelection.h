#pragma once

#include <optional>
#include <string>
#include <string_view>

// As Xlib names it, so that this header need not bring in Xlib's macros.
typedef struct _XDisplay Display;

namespace murel::Linux {

// One program of a kind per X screen, held the way window and compositing managers hold theirs:
// the ICCCM manager selection "<prefix>_S<screen>", owned by a small window on this process's X
// connection. The server lets it go when that connection closes, however the process ended, and
// every client meets it whatever name it reached the display by.
class ManagerSelection {
public:
    enum class Outcome {
        acquired,
        held,    // another client owns it
        failed,  // the X server refused a request
    };

    // Takes the selection of GDK's default display and screen unless another client owns it; the
    // check and the take are one step for the server, so of two that start at once one gets it.
    static ManagerSelection claim(std::string_view prefix);
    ~ManagerSelection();
    ManagerSelection(ManagerSelection&& other) noexcept;
    ManagerSelection& operator=(ManagerSelection&&) = delete;

    Outcome outcome() const { return outcome_; }
    // The holder's process id, when held by a process of this machine that says which.
    std::optional<long> holder() const { return holder_; }
    // What the server refused, when failed.
    const std::string& error() const { return error_; }

private:
    ManagerSelection() = default;
    static ManagerSelection tryClaim(std::string_view prefix);
    // Held by a process of this machine that no longer runs.
    bool holderIsGone() const;

    Outcome outcome_ = Outcome::failed;
    Display* display_ = nullptr;
    unsigned long window_ = 0;  // the owner, while this process holds the selection
    std::optional<long> holder_;
    std::string error_;
};

}  // namespace murel::Linux
