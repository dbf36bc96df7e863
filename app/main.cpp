// The host program `lwizard`: runs the library-project wizard of
// liblwizard.so, which it links as any host does, and the project-file tool.
#include "app/cpm.h"
#include "app/dm.h"
#include "lwizard/entry.h"
#include "lwizard/lwzids.h"
#include "lwizard/lwznewprojsheet.h"
#include "lwizard/projdialogs.h"
#include "port/os.h"
#include "port/ui/afxwin.h"
#include "port/ui/interface.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// UsageError writes this to standard error after its message, while the full help goes to standard
// output. The pieces are joined into one string, so each line must bring its own line feed.
const char kUsage[] =
    "usage: lwizard new [--non-dm] [--ui tty|qt|headless] [--script FILE [--transcript FILE]]\n"
    "       lwizard open|import|export [--ui tty|qt|headless] [--script FILE [--transcript "
    "FILE]]\n"
    "       lwizard cpm show|get|set|check ...\n"
    "       lwizard dm checkin|checkout|cancel|status|history ...\n"
    "       lwizard --help | --version\n";

// The text is written with fputs, not as a format, so a percent sign in it would need no doubling.
// It spells out the numbers of ExitStatus, so the two have to change together.
const char kHelp[] =
    "lwizard creates library projects.\n"
    "\n"
    "lwizard new [options]\n"
    "    Runs the New Build Area wizard. After Finish the path of the project\n"
    "    file is printed (when the wizard stored one) and the exit status is 0;\n"
    "    after Cancel the exit status is 1; after Finish with a creation that\n"
    "    failed no path is printed and the exit status is 4; after Finish with\n"
    "    a project that was created but steps failed (listed in the final box)\n"
    "    the path is printed and the exit status is 5.\n"
    "    --non-dm            build the wizard with the fixed pages of a project\n"
    "                        that is not data managed (name and location,\n"
    "                        libraries, summary) instead of the project type page\n"
    "    --script FILE       play the user from the answer file FILE, with no\n"
    "                        display (the headless user interface): one action\n"
    "                        a line (page, type, click, select, cell, next, back,\n"
    "                        finish, cancel, help, f1, answer, choose); select\n"
    "                        indexes count from 0, cell rows and columns from 1\n"
    "    --transcript FILE   write what the wizard showed to FILE (with --script)\n"
    "    --ui headless       the headless user interface (needs --script)\n"
    "    --ui tty            the terminal user interface; the default when no\n"
    "                        script is given, standard input and output are a\n"
    "                        terminal and there is no display\n"
    "    --ui qt             the desktop user interface; the default when no\n"
    "                        script is given and a display is there (DISPLAY\n"
    "                        or WAYLAND_DISPLAY)\n"
    "\n"
    "lwizard open | import | export [options]\n"
    "    Runs the project dialog a host asks for project files with and prints\n"
    "    the path chosen (export: the path, a tab and `full` or `plain`, as the\n"
    "    \"Full Settings\" box was left); exit status 0, or 1 after Cancel. The\n"
    "    open dialog's \"&Create...\" runs the non-DM wizard and prints the\n"
    "    project it created. Options as for `new` (without --non-dm).\n"
    "\n"
    "lwizard cpm show FILE | get FILE PROGRAM DIRECTIVE |\n"
    "            set FILE PROGRAM DIRECTIVE [VALUE ...] | check FILE\n"
    "    Shows and changes project files.\n"
    "\n"
    "lwizard dm checkin [--lib FILE] [-m TEXT] [--force] PATH... |\n"
    "           checkout [--lib FILE] [--lock] PATH... | cancel [--lib FILE] PATH... |\n"
    "           cleanup [--lib FILE] [--mine] [PATH...] |\n"
    "           status [--lib FILE] PATH... | history [--lib FILE] PATH\n"
    "    Design management of files through libgdm.so: check in (a directory\n"
    "    means every file below it; --force sends a reference area's copy the\n"
    "    vault changed since), fetch (with --lock: check out with lock), give\n"
    "    the caller's locks up, recover a work area after an interrupted\n"
    "    operation (--mine: also the caller's locks another work area took),\n"
    "    show status and history. --lib names the library mapping file\n"
    "    (default ./tvx.lib). Exit status 0 success, 1 the operation had\n"
    "    problems, 2 wrong usage.\n"
    "\n"
    "lwizard --version | -V\n"
    "    Prints the version.\n"
    "\n"
    "Every option that takes a value also takes it as --option=VALUE.\n"
    "\n"
    "Exit status of `new`: 0 after Finish, 1 after Cancel, 2 wrong usage,\n"
    "3 the run failed (a script that did not match what the wizard showed),\n"
    "4 after Finish when the creation failed (\"New project creation failed.\"),\n"
    "5 after Finish when the project was created, but steps failed (listed in\n"
    "the final box).\n"
    "130 after Ctrl-C in the terminal user interface.\n"
    "\n"
    "Keys of the terminal user interface:\n"
    "    Tab, Shift+Tab      the next, the previous control\n"
    "    Enter               the default button (Next, Finish, OK)\n"
    "    Space               presses a button, ticks a check box\n"
    "    Esc                 closes the dialog (Cancel); in the wizard it asks first\n"
    "                        once something was typed or chosen\n"
    "    Alt+letter          the control whose label has the underlined letter;\n"
    "                        a plain letter does the same outside text fields\n"
    "    F1                  help on the page\n"
    "    arrows, Home, End, Page Up, Page Down\n"
    "                        move in a field, list or grid; Up and Down choose\n"
    "                        in a radio group\n"
    "    Shift+arrows        extend a list's selection; Ctrl+Space toggles an item\n"
    "    Delete, Backspace   delete in a field; Ctrl-U clears the field\n"
    "    Insert              edits a grid's cell (typing replaces it); Enter\n"
    "                        stores it, Esc leaves it as it was\n"
    "    Ctrl-C              ends the wizard at once (exit status 130)\n"
    "    mouse               clicks and the wheel, where the terminal reports them\n"
    "\n"
    "Environment:\n"
    "    DISPLAY, WAYLAND_DISPLAY   a display: the desktop user interface\n"
    "    VANTREX_INST_DIR   the installation tree (default: the prefix lwizard\n"
    "                       is installed in)\n"
    "    TVX_SITE, TVX_SETUP_PATH, HOME\n"
    "                       where site and user project files are found\n"
    "    TEMP, TMPDIR       the directory of the DM message log\n"
    "    LWZ_GDM_LIBRARY    the design-management library to load instead of\n"
    "                       libgdm.so\n"
    "    GDM_VAULT_URL      the vault of a new DM project\n"
    "    GDM_VAULT_TIMEOUT  seconds to wait for a vault (default 30)\n"
    "    SVN_SSH            the ssh command of an svn+ssh:// vault (default ssh)\n"
    "    XDG_DATA_HOME      where local vaults are made (default ~/.local/share)\n"
    "    GDM_MAIL_HOSTNAME, GDM_MAIL_PORTNUM, GDM_MAIL_TIMEOUT\n"
    "                       the mail server of the team mail, its port (25) and\n"
    "                       the seconds to wait on it (30)\n"
    "\n"
    "The manual pages lwizard(1) and lwizard-script(5) tell more.\n";

// Callers of the program see these numbers. They must not be negative, because ParseNewOptions
// uses -1 for "go on and run". The `cpm` and `dm` commands return their own status through main
// without passing through this list.
enum ExitStatus {
    kExitFinish = 0,
    kExitCancel = 1,
    kExitUsage = 2,
    kExitFailed = 3,
    kExitNotCreated = 4,  // Finish, but the creation failed
    kExitStepsFailed = 5, // Finish, the project was created, but steps failed
};

void PrintVersion() {
    std::printf("lwizard %s\n", LWZ_VERSION);
}

// fmt is used as a printf format with arg as its one argument, so it may hold at most one %s. Text
// from the user belongs in arg, where a percent sign does no harm. The return value lets a caller
// report and leave in one statement.
int UsageError(const char* fmt, const char* arg = "") {
    std::fprintf(stderr, "lwizard: ");
    std::fprintf(stderr, fmt, arg);
    std::fprintf(stderr, "\n%s", kUsage);
    return kExitUsage;
}

// The two flags record that an option was given, which the strings cannot tell: "--script=" leaves
// script empty but sets bScript. There is no such flag for ui, so "--ui=" has the same effect as
// leaving the option out.
struct NewOptions {
    bool bNonDM = false;
    std::string ui;
    std::string script;
    std::string transcript;
    bool bScript = false;
    bool bTranscript = false;
};

// Parses the options of `new`. Returns -1 when the wizard is to run, else
// the exit status: kExitUsage after telling the user what is wrong, 0 after
// --help.
int ParseNewOptions(int argc, char** argv, NewOptions* opts) {
    // argv starts after the command word here, so the first option is at index 0. The index also
    // moves inside value() when an option takes the next word.
    for (int i = 0; i < argc; ++i) {
        // "--option=VALUE" is "--option VALUE".
        std::string name = argv[i];
        const char* inlineValue = nullptr;
        // Only words that start with two dashes are split, and at the first equals sign:
        // "--script=a=b" gives the name "--script" and the value "a=b". A word such as "-V=x"
        // stays whole and ends as an unknown option.
        if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            // The value points into argv and not into name, so it stays valid when name is cut on
            // the next line.
            inlineValue = argv[i] + eq + 1;
            name.resize(eq);
        }
        // Taken after the cut, so that the comparisons below see the bare option name.
        const char* arg = name.c_str();
        // An inline value wins; otherwise the next word is consumed and the loop goes on after it.
        // That word is taken whatever it looks like: "--script --ui" makes "--ui" the script file.
        // The result is false when no word is left.
        auto value = [&](std::string* out, bool* seen) {
            if (inlineValue != nullptr)
                *out = inlineValue;
            else if (i + 1 < argc)
                *out = argv[++i];
            else
                return false;
            if (seen != nullptr)
                *seen = true;
            return true;
        };
        // This test has to come before the branches below. They compare the bare name, so
        // "--non-dm=no" would otherwise switch the option on. The short forms need no entry, since
        // they are not split.
        if (inlineValue != nullptr &&
            (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "--version") == 0 ||
             std::strcmp(arg, "--non-dm") == 0)) {
            return UsageError("option '%s' takes no value", arg);
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            // Help takes effect at once: options after it are not looked at, while a wrong option
            // before it has already ended the parse with an error.
            std::fputs(kHelp, stdout);
            return 0;
        } else if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
            PrintVersion();
            return 0;
        } else if (std::strcmp(arg, "--non-dm") == 0) {
            opts->bNonDM = true;
        } else if (std::strcmp(arg, "--ui") == 0) {
            if (!value(&opts->ui, nullptr))
                return UsageError("--ui needs tty, qt or headless");
        } else if (std::strcmp(arg, "--script") == 0) {
            if (!value(&opts->script, &opts->bScript))
                return UsageError("--script needs a file");
        } else if (std::strcmp(arg, "--transcript") == 0) {
            if (!value(&opts->transcript, &opts->bTranscript))
                return UsageError("--transcript needs a file");
        } else {
            // The word is shown as the user typed it, including any "=VALUE" that was cut from
            // name. The index still points at it because value() was not called on this path.
            return UsageError("unknown option '%s' of 'new'", argv[i]);
        }
    }
    // The checks on combinations wait until all options are read, so "--transcript T --script S"
    // is as good as the other order.
    if (opts->bTranscript && !opts->bScript)
        return UsageError("--transcript goes with --script");
    if (!opts->ui.empty() && opts->ui != "headless" && opts->ui != "tty" && opts->ui != "qt")
        return UsageError("unknown user interface '%s' (tty, qt or headless)", opts->ui.c_str());
    // A script goes with "--ui headless" or with no --ui at all. The reverse case, "--ui headless"
    // without a script, passes this function and goes on to StartUi.
    if ((opts->ui == "tty" || opts->ui == "qt") && opts->bScript)
        return UsageError("--script runs the headless user interface, not '%s'", opts->ui.c_str());
    // Any value from 0 up would be taken for an exit status by the callers, so the signal to run
    // has to be negative.
    return -1;
}

// The directory that holds this program (bin/ of the build tree or of the
// installation prefix).
std::string OwnDirectory() {
    // A program at /opt/x/bin/lwizard gives "/opt/x/bin". If its path cannot be found out, the
    // current directory stands in.
    std::string program = port::LoadedFrom(nullptr);
    return program.empty() ? std::string(".") : port::path::ParentPath(program);
}

// The wizard finds the tools of the installation (exgen) on PATH; our own
// bin directory goes first.
void PutOwnDirectoryOnPath(const std::string& binDir) {
    // With "/opt/x/bin" and a PATH of "/usr/bin:/bin" the result is "/opt/x/bin:/usr/bin:/bin".
    // The change holds for the whole process, so callers make it before the wizard or a dialog
    // runs.
    std::string path = binDir;
    std::string old;
    // The colon is added together with the old value. Without an old PATH a colon at the end would
    // leave an empty entry, which a PATH search takes as the current directory.
    if (port::GetEnv("PATH", &old))
        path += ":" + old;
    // A failure only means the tools are looked up on the PATH as it was.
    (void)port::SetEnv("PATH", path.c_str());
}

// The size of the buffer createLibraryProject writes the project file path
// into: room for any path the system can open.
constexpr size_t kPathBufferSize = 64 * 1024;

// Chooses, loads and installs the user interface the options ask for, as
// any host does with the kit's call. Null when there is none, after telling
// the user why; *status is then the exit status.
std::unique_ptr<port::ui::UserInterface> StartUi(const NewOptions& opts, int* status) {
    port::ui::UiOptions ui;
    // ParseNewOptions lets through the three names or an empty string, so the last case means that
    // no interface was asked for and the choice is left to the kit.
    ui.kind = opts.ui == "tty"        ? port::ui::UiKind::Terminal
              : opts.ui == "qt"       ? port::ui::UiKind::Desktop
              : opts.ui == "headless" ? port::ui::UiKind::Headless
                                      : port::ui::UiKind::Automatic;
    ui.script = opts.script;
    ui.transcript = opts.transcript;
    std::string error;
    port::ui::UiFailure why = port::ui::UiFailure::None;
    std::unique_ptr<port::ui::UserInterface> started =
        port::ui::UserInterface::Start(ui, &error, &why);
    if (started)
        return started;
    // A script that cannot be used is a failed run, status 3, and its message is printed as it
    // comes. Every other reason gets the program's name in front and counts as wrong usage, status
    // 2.
    if (why == port::ui::UiFailure::BadScript) {
        std::fprintf(stderr, "%s\n", error.c_str());
        *status = kExitFailed;
    } else {
        std::fprintf(stderr, "lwizard: %s\n", error.c_str());
        *status = kExitUsage;
    }
    // Both failure branches have set *status by now. On success it is left alone, so a caller may
    // read it only after a null return.
    return nullptr;
}

// Uninstalls the user interface and gives the terminal back. The interface
// has the last word: a run whose script did not fit what was shown failed
// (kExitFailed), whatever the window returned; otherwise 0.
int StopUi(port::ui::UserInterface& ui, int nResult) {
    // Any other value from Finish is turned into 0, so a caller must still work out Cancel or
    // Finish from its own result. The comparison needs kExitFailed to be the number that Finish
    // uses for a failed run.
    return ui.Finish(nResult) == kExitFailed ? kExitFailed : 0;
}

// The order matters: options first, so that wrong usage or --help starts no interface; then PATH
// and the interface, which the wizard needs; then the wizard; and the interface is ended before
// anything is printed.
int RunNew(int argc, char** argv) {
    NewOptions opts;
    // Not an error test alone: --help and --version come back as 0 and also end the command here.
    if (int status = ParseNewOptions(argc, argv, &opts); status >= 0)
        return status;
    std::string binDir = OwnDirectory();
    PutOwnDirectoryOnPath(binDir);
    int failed = 0;
    std::unique_ptr<port::ui::UserInterface> ui = StartUi(opts, &failed);
    if (!ui)
        return failed;

    // createLibraryProject is given no size, so the buffer has to be large enough beforehand. It
    // is filled with zeros, so an empty string after the run means that no path was stored.
    std::vector<char> buffer(kPathBufferSize, '\0');
    int nResult;
    if (opts.bNonDM) {
        // A host building the sheet itself, as the project-open dialog does.
        CLwzNewProjSheet sheet(IDS_LWZ_PROJECTWIZARD, 0, nullptr, 0);
        nResult = static_cast<int>(sheet.DoModal());
        // The sheet keeps the path in a member, so it is copied to bring both ways to the same
        // buffer. After Cancel the buffer stays empty.
        if (nResult == ID_WIZFINISH)
            std::snprintf(buffer.data(), buffer.size(), "%s",
                          static_cast<LPCTSTR>(sheet.m_strProjectFile));
    } else {
        // This call writes the path into the buffer itself. Its result is compared with the same
        // codes as that of DoModal() above.
        nResult = createLibraryProject(nullptr, buffer.data());
    }
    // Taken straight after the wizard, before the interface is ended. Below, 1 means that the
    // creation failed and gives status 4, 2 means that steps failed and gives status 5, and any
    // other value after Finish gives 0.
    const int nOutcome = LwzLastCreationOutcome();

    // The interface is ended before the path is printed, because a terminal interface holds the
    // screen until then. A script that did not fit overrides even a wizard that finished.
    int status = StopUi(*ui, nResult);
    if (status == kExitFailed)
        return kExitFailed;
    if (nResult == IDCANCEL)
        return kExitCancel;
    // Neither Cancel nor Finish: the wizard ended in some other way, which counts as a failed run.
    if (nResult != ID_WIZFINISH)
        return kExitFailed;
    // This return comes before the printing, so a path that may already be in the buffer is not
    // offered for a project that was not created.
    if (nOutcome == 1)
        return kExitNotCreated;
    if (buffer[0] != '\0')
        std::printf("%s\n", buffer.data());
    // Status 5 still goes with a printed path, since the project exists although some of its steps
    // failed.
    return nOutcome == 2 ? kExitStepsFailed : kExitFinish;
}

// `lwizard open|import|export`: the project dialog as a host runs it.
int RunProjectDialog(const std::string& command, int argc, char** argv) {
    // The options are parsed by the same function as for `new`, so --script, --transcript and --ui
    // follow the same rules here.
    NewOptions opts;
    if (int status = ParseNewOptions(argc, argv, &opts); status >= 0)
        return status;
    // The shared parser accepts --non-dm, so it has to be refused here, before an interface is
    // started.
    if (opts.bNonDM)
        return UsageError("--non-dm goes with 'new' only");
    std::string binDir = OwnDirectory();
    PutOwnDirectoryOnPath(binDir);
    int failed = 0;
    std::unique_ptr<port::ui::UserInterface> ui = StartUi(opts, &failed);
    if (!ui)
        return failed;
    bool bChosen = false;
    std::string out;
    if (command == "open") {
        CLwzProjOpenDialog dlg;
        int nResult = static_cast<int>(dlg.DoModal());
        // The dialog itself is asked whether its result stands for a path. A comparison with IDOK,
        // as in the other two branches, would not allow for a project made through the dialog's
        // Create button.
        bChosen = dlg.HasProjPathName(nResult) != FALSE;
        // The path is copied out because the dialog goes out of scope at the end of this branch.
        // It is also read after Cancel, but bChosen keeps it from being printed then.
        out = dlg.GetProjPathName().str();
    } else if (command == "import") {
        CLwzProjImportDialog dlg;
        bChosen = dlg.DoModal() == IDOK;
        out = dlg.GetPathName().str();
    } else {
        // main passes in just three command words, so whatever is neither open nor import is
        // export. A new word added there needs its own branch here.
        CLwzProjExportDialog dlg;
        bChosen = dlg.DoModal() == IDOK;
        // The tab and the word are joined on even when the path is empty, as in "/p/a\tfull", so
        // the test for an empty string below does not hold back an export line.
        out = dlg.GetPathName().str() + "\t" + (dlg.m_bFullExport ? "full" : "plain");
    }
    // The interface is told plain OK or Cancel, worked out from bChosen, because the open dialog's
    // own result may be another code.
    if (StopUi(*ui, bChosen ? IDOK : IDCANCEL) == kExitFailed)
        return kExitFailed;
    // Looked at after the interface is ended, so a script that did not fit gives status 3 and not
    // the 1 of a Cancel.
    if (!bChosen)
        return kExitCancel;
    // A wizard that finished without storing a project offers an empty path.
    if (!out.empty())
        std::printf("%s\n", out.c_str());
    return kExitFinish;
}

} // namespace

// The first word alone picks the command. Each branch returns the status of its command unchanged,
// and that becomes the exit status of the process.
int main(int argc, char** argv) {
    if (argc < 2)
        return UsageError("no command given");
    const char* command = argv[1];
    // These words are matched in first place only; "lwizard new --help" goes to RunNew, and
    // ParseNewOptions prints the same text there.
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
        std::strcmp(command, "help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (std::strcmp(command, "--version") == 0 || std::strcmp(command, "-V") == 0) {
        PrintVersion();
        return 0;
    }
    // Two words are dropped, the program and the command, so that the option parser starts at the
    // first option.
    if (std::strcmp(command, "new") == 0)
        return RunNew(argc - 2, argv + 2);
    if (std::strcmp(command, "open") == 0 || std::strcmp(command, "import") == 0 ||
        std::strcmp(command, "export") == 0)
        return RunProjectDialog(command, argc - 2, argv + 2);
    // One word is dropped here, because this function and LwzDmMain take the command name as
    // argv[0]. "lwizard dm status a" has argc 4 and arrives as 3 words: "dm", "status", "a".
    if (std::strcmp(command, "cpm") == 0)
        return LwzCpmMain(argc - 1, argv + 1);
    if (std::strcmp(command, "dm") == 0)
        return LwzDmMain(argc - 1, argv + 1);
    // An option in first place, such as "--ui", also ends here, since options are read after the
    // command word.
    return UsageError("unknown command '%s'", command);
}
