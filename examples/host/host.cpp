// A host program of the lwizard kit: asks the user for a project with the
// open dialog, whose "&Create..." makes one with the wizard, then opens the
// project with the project-file engine and prints its design library.
//
//     lwizard-host-example [--script FILE [--transcript FILE]]
//
// The user interface is the one `lwizard` would choose, through the kit's
// port::ui::UserInterface::Start: the desktop with a display, the terminal
// in a terminal, or, with --script, an answer file that plays the user.
// Exit status 0 with a project, 1 after Cancel, 2 wrong usage or no user
// interface, 3 when the run failed.
#include "lwizard/projdialogs.h"
#include "lwizard/spi/spiproject.h"
#include "port/ui/afxwin.h"
#include "port/ui/interface.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The project file the user chose in the open dialog, or created with its
// "&Create..." (control 60367), which runs the wizard; empty after Cancel.
std::string AskForProject() {
    CLwzProjOpenDialog dialog;
    int nResult = static_cast<int>(dialog.DoModal());
    if (!dialog.HasProjPathName(nResult))
        return {};
    return dialog.GetProjPathName().str();
}

} // namespace

int main(int argc, char** argv) {
    port::ui::UiOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
            options.script = argv[++i];
        } else if (std::strcmp(argv[i], "--transcript") == 0 && i + 1 < argc) {
            options.transcript = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--script FILE [--transcript FILE]]\n", argv[0]);
            return 2;
        }
    }
    if (!options.transcript.empty() && options.script.empty()) {
        std::fprintf(stderr, "usage: %s [--script FILE [--transcript FILE]]\n", argv[0]);
        return 2;
    }
    options.programName = "lwizard-host-example";
    std::string error;
    port::ui::UiFailure why = port::ui::UiFailure::None;
    std::unique_ptr<port::ui::UserInterface> ui =
        port::ui::UserInterface::Start(options, &error, &why);
    if (!ui) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return why == port::ui::UiFailure::BadScript ? 3 : 2;
    }

    std::string file = AskForProject();
    // A script that did not fit what was shown makes the run fail; the
    // terminal is given back before anything is printed.
    int status = ui->Finish(file.empty() ? IDCANCEL : IDOK);
    if (status == 3)
        return 3;
    if (file.empty())
        return 1;

    CSpiProject project;
    CString library;
    if (project.OpenProject(file.c_str()) != 0 || project.SelectProgram("Global") != 0 ||
        project.GetDirectiveValue("design_library", library) != 0) {
        CString msg;
        CSpiProject::GetLastErrorMsg(msg);
        std::fprintf(stderr, "%s: no design library: %s\n", file.c_str(), msg.GetString());
        return 3;
    }
    std::printf("%s\t%s\n", file.c_str(), library.GetString());
    return 0;
}
