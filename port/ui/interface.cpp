/*
 * Settles which kind of interface to run, starts its backend and installs that with AfxSetBackend.
 * Start either builds the headless backend from the answer file or has LoadInterface open a shared
 * library whose create and destroy functions are looked up by name. The returned object keeps what
 * Finish needs to undo this: read the exit status, uninstall, then destroy. The destructor calls
 * Finish too, so dropping the object also ends the interface.
 */
#include "port/ui/interface.h"

#include "port/os.h"
#include "port/ui/afxwin.h"
#include "port/ui/backend.h"
#include "port/ui/headless.h"

#include <dlfcn.h>
#include <unistd.h>

namespace port::ui {
namespace {

bool HasDisplay() {
    std::string v;
    return port::GetEnv("DISPLAY", &v) || port::GetEnv("WAYLAND_DISPLAY", &v);
}

bool OnTerminal() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

// The directory libport.so itself was loaded from.
std::string OwnLibraryDirectory() {
    // dladdr names the object that holds an address, so any function compiled into this library
    // would do as the probe.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&HasDisplay), &info) == 0 || !info.dli_fname)
        return "";
    return port::path::ParentPath(info.dli_fname);
}

// libNAME.so beside libport.so, else from the system's library path.
void* LoadInterface(const char* name, std::string* error) {
    std::string file = std::string("lib") + name + ".so";
    std::string dir = OwnLibraryDirectory();
    void* h = nullptr;
    if (!dir.empty())
        h = dlopen((dir + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    // A name without a slash makes dlopen follow its normal search path. When both attempts fail,
    // the error text describes this second one.
    if (!h)
        h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
        *error = dlerror();
    return h;
}

} // namespace

std::unique_ptr<UserInterface> UserInterface::Start(const UiOptions& options, std::string* error,
                                                    UiFailure* failure) {
    UiFailure ignored;
    // Callers may pass no failure pointer; the local then takes the writes below.
    UiFailure& why = failure ? *failure : ignored;
    why = UiFailure::None;
    bool script = !options.script.empty();
    UiKind kind = options.kind;
    if (kind == UiKind::Automatic)
        kind = script         ? UiKind::Headless
               : HasDisplay() ? UiKind::Desktop
               : OnTerminal() ? UiKind::Terminal
                              : UiKind::Automatic;
    // Still Automatic means nothing fitted: no script, no display variable, and input or output
    // redirected.
    if (kind == UiKind::Automatic || (kind == UiKind::Headless && !script)) {
        *error = "no interactive user interface is available here; run an answer file with "
                 "--script FILE";
        why = UiFailure::Unavailable;
        return nullptr;
    }
    std::unique_ptr<UserInterface> ui(new UserInterface());
    if (kind == UiKind::Headless) {
        std::unique_ptr<HeadlessBackend> b =
            HeadlessBackend::FromScript(options.script, options.transcript, error);
        if (!b) {
            why = UiFailure::BadScript;
            return nullptr;
        }
        ui->kind_ = UiKind::Headless;
        // The plain pointer is taken before the move empties b. destroy_ stays null, as owned_
        // does the deleting.
        ui->backend_ = b.get();
        ui->owned_ = std::move(b);
        AfxSetBackend(ui->backend_);
        return ui;
    }
    // A backend of a loaded interface library becomes the class library's.
    auto installLoaded = [&](UiKind started, void* h, Backend* b, void (*destroy)(Backend*)) {
        ui->kind_ = started;
        ui->library_ = h;
        ui->backend_ = b;
        ui->destroy_ = destroy;
        AfxSetBackend(b);
        return std::move(ui);
    };
    std::string reason;
    if (kind == UiKind::Desktop) {
        if (void* h = LoadInterface("port_qt", &reason)) {
            auto create =
                reinterpret_cast<Backend* (*)(int, char**)>(dlsym(h, "lwzCreateQtBackend"));
            auto destroy = reinterpret_cast<void (*)(Backend*)>(dlsym(h, "lwzDestroyQtBackend"));
            // Qt keeps argv for the life of the application.
            static std::string name;
            static char* argv[2] = {nullptr, nullptr};
            name = options.programName;
            argv[0] = name.data();
            // Nothing is created unless both entry points were found, since Finish needs destroy
            // to end the backend.
            Backend* b = create && destroy ? create(1, argv) : nullptr;
            if (b)
                return installLoaded(UiKind::Desktop, h, b, destroy);
            reason = create && destroy ? "no display can be opened"
                                       : "libport_qt.so lacks its entry points";
        }
        // Without a usable display the terminal serves, unless the desktop
        // was asked for.
        if (options.kind == UiKind::Desktop || !OnTerminal()) {
            *error = "the desktop user interface cannot start: " + reason;
            why = UiFailure::CannotStart;
            return nullptr;
        }
    }
    // Reached when the terminal was asked for or chosen, and when an automatic desktop failed on a
    // terminal. A failure here replaces the desktop's reason.
    void* h = LoadInterface("port_tty", &reason);
    if (h) {
        auto create = reinterpret_cast<Backend* (*)()>(dlsym(h, "lwzCreateTtyBackend"));
        auto destroy = reinterpret_cast<void (*)(Backend*)>(dlsym(h, "lwzDestroyTtyBackend"));
        Backend* b = create && destroy ? create() : nullptr;
        if (b)
            return installLoaded(UiKind::Terminal, h, b, destroy);
        reason = create && destroy ? "standard input and output are not a terminal it can use"
                                   : "libport_tty.so lacks its entry points";
    }
    *error = "the terminal user interface cannot start: " + reason;
    why = UiFailure::CannotStart;
    return nullptr;
}

int UserInterface::Finish(int modalResult) {
    // A repeated call returns 0, not the earlier status. The destructor relies on this guard after
    // an explicit Finish.
    if (finished_)
        return 0;
    finished_ = true;
    int status = 0;
    // Read while the backend still exists; a status other than 3 becomes 0. owned_ is checked
    // because a failed Start can destroy an object whose kind_ is still the default Headless.
    if (kind_ == UiKind::Headless && owned_)
        status = static_cast<HeadlessBackend*>(owned_.get())->ExitStatus(modalResult) == 3 ? 3 : 0;
    // Uninstalled first, so that the class library no longer points at a backend being destroyed.
    AfxSetBackend(nullptr);
    if (destroy_ && backend_)
        destroy_(backend_); // the terminal is back before anything is printed
    destroy_ = nullptr;
    backend_ = nullptr;
    owned_.reset();
    // The loaded library stays: its code may still be referred to (Qt's
    // exit handlers).
    return status;
}

UserInterface::~UserInterface() {
    Finish(0);
}

} // namespace port::ui
