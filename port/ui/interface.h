// The user interface a host shows the wizard in, chosen and installed with
// one call, the way the `lwizard` program does it:
//
//     std::string error;
//     auto ui = port::ui::UserInterface::Start({}, &error);
//     if (!ui) { fprintf(stderr, "%s\n", error.c_str()); return 2; }
//     ... DoModal() the wizard or a project dialog ...
//     int status = ui->Finish(result);   // gives the terminal back
//
// Automatic choice (UiKind::Automatic): with an answer file, the headless
// interface that plays it; else the desktop (Qt) interface when a display is
// there (DISPLAY or WAYLAND_DISPLAY), the terminal interface when standard
// input and output are a terminal (also when the desktop cannot start),
// else none. The terminal and desktop interfaces are libport_tty.so and
// libport_qt.so, loaded from the directory libport.so was loaded from,
// else from the system's library path.
#pragma once

#include <memory>
#include <string>

namespace port::ui {

class Backend;

enum class UiKind {
    Automatic, // as above
    Terminal,  // the terminal interface, or an error
    Desktop,   // the desktop interface, or an error
    Headless,  // the headless interface; needs a script
};

struct UiOptions {
    UiKind kind = UiKind::Automatic;
    std::string script;     // an answer file: the user is played from it
    std::string transcript; // with a script: what the wizard showed goes here
    // The program name the desktop interface gives its application.
    std::string programName = "lwizard";
};

// Why Start returned no interface.
enum class UiFailure {
    None,
    Unavailable, // no interface fits what is there (no display, no terminal)
    CannotStart, // the asked-for interface could not be loaded or started
    BadScript,   // the answer file cannot be read
};

class UserInterface {
public:
    // Chooses the interface `options` ask for, starts it and installs it as
    // the class library's backend (AfxSetBackend). Null when there is none,
    // with the reason in *error (a sentence for the user) and *failure.
    static std::unique_ptr<UserInterface> Start(const UiOptions& options, std::string* error,
                                                UiFailure* failure = nullptr);
    // Uninstalls the backend and gives the terminal or the display back
    // (what Finish does, if it was not called).
    ~UserInterface();
    UserInterface(const UserInterface&) = delete;
    UserInterface& operator=(const UserInterface&) = delete;

    // The interface that was started (never Automatic).
    UiKind kind() const { return kind_; }
    Backend* backend() const { return backend_; }

    // Ends the interface as ~UserInterface does and says how the run went
    // after the window ended with `modalResult`: 3 when an answer file did
    // not fit what the wizard showed, else 0.
    int Finish(int modalResult);

private:
    UserInterface() = default;
    UiKind kind_ = UiKind::Headless;
    Backend* backend_ = nullptr;
    void* library_ = nullptr; // dlopen handle of a loaded interface
    void (*destroy_)(Backend*) = nullptr;
    std::unique_ptr<Backend> owned_; // the headless interface
    bool finished_ = false;
};

} // namespace port::ui
