// A host program of the lwizard kit: asks the user for a project with the
// open dialog, whose "&Create..." makes one with the wizard, then opens the
// project with the project-file engine and prints its design library.
//
//     lwizard-host-example --script FILE [--transcript FILE]
//
// An answer file plays the user (the headless interface of `lwizard new
// --script`); a host with a screen installs its user interface as the class
// library's backend in the same place, as `lwizard` does. Exit status 0
// with a project, 1 after Cancel, 2 wrong usage, 3 when the run failed.
#include "lwizard/projdialogs.h"
#include "lwizard/spi/spiproject.h"
#include "port/ui/afxwin.h"
#include "port/ui/headless.h"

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
    std::string script, transcript;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
            script = argv[++i];
        } else if (std::strcmp(argv[i], "--transcript") == 0 && i + 1 < argc) {
            transcript = argv[++i];
        } else {
            script.clear();
            break;
        }
    }
    if (script.empty()) {
        std::fprintf(stderr, "usage: %s --script FILE [--transcript FILE]\n", argv[0]);
        return 2;
    }
    std::string error;
    std::unique_ptr<port::ui::HeadlessBackend> backend =
        port::ui::HeadlessBackend::FromScript(script, transcript, &error);
    if (!backend) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 3;
    }
    AfxSetBackend(backend.get());

    std::string file = AskForProject();
    // A script that did not fit what was shown makes the run fail.
    int status = backend->ExitStatus(file.empty() ? IDCANCEL : IDOK);
    AfxSetBackend(nullptr);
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
