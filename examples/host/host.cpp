// A host program of the lwizard kit: asks the user for a project, creates
// one with the wizard when the user asks for that, then opens the project
// with the project-file engine and prints its design library.
//
//     lwizard-host-example [--script FILE [--transcript FILE]]
//
// With --script an answer file plays the user (the headless interface of
// `lwizard new --script`); without, the user interface installed as the
// class library's backend is used (none here: the example is meant to be
// run with an answer file). Exit status 0 with a project, 1 after Cancel,
// 3 when the run failed.
#include "lwizard/entry.h"
#include "lwizard/spi/spiproject.h"
#include "port/ui/afxwin.h"
#include "port/ui/headless.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Switch this on once the kit has the project dialogs (lwizard/util/
// projdialogs.h): the open dialog then asks for the project, and its
// "&Create..." (control 60367) runs the wizard.
#define HOST_HAS_OPEN_DIALOG 0

#if HOST_HAS_OPEN_DIALOG
#include "lwizard/util/projdialogs.h"
#endif

namespace {

// The project file the user chose or created; empty after Cancel.
std::string AskForProject() {
#if HOST_HAS_OPEN_DIALOG
    CLwzProjOpenDialog dialog;
    INT_PTR nResult = dialog.DoModal();
    if (!dialog.HasProjPathName(static_cast<int>(nResult)))
        return {};
    return dialog.GetProjPathName().str();
#else
    // Until then the wizard runs directly, as "&Create..." would run it.
    std::vector<char> buffer(64 * 1024, '\0'); // room for any path
    if (createLibraryProject(nullptr, buffer.data()) != ID_WIZFINISH)
        return {};
    return buffer.data();
#endif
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
            std::fprintf(stderr, "usage: %s [--script FILE [--transcript FILE]]\n", argv[0]);
            return 2;
        }
    }
    std::unique_ptr<port::ui::HeadlessBackend> backend;
    if (!script.empty()) {
        std::string error;
        backend = port::ui::HeadlessBackend::FromScript(script, transcript, &error);
        if (!backend) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 3;
        }
        AfxSetBackend(backend.get());
    }

    std::string file = AskForProject();
    int status = backend ? backend->ExitStatus(file.empty() ? IDCANCEL : IDOK) : 0;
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
