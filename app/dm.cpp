/*
 * Turns a `dm` command line into one version-control operation and its exit status. LwzDmMain
 * checks the operation, its options, the number of paths and the mapping file first, and any
 * problem ends in Usage with status 2 before a Dm call is made. Run then initializes the Dm layer,
 * hands it the paths one by one through DmAddItem and starts the operation, which takes no paths
 * itself, so the items must be added in between. Status and history print their records as
 * tab-separated lines on standard output.
 */
#include "app/dm.h"

#include "lwizard/dm/dmapi.h"
#include "lwizard/util/libutil.h"
#include "port/os.h"
#include "port/ui/headless.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Output fields carry the answer files' escapes: a tab or a line break in a
// field would split its line.
using port::ui::EscapeText;

const char kUsage[] = "usage: lwizard dm checkin [--lib FILE] [-m TEXT] [--force] PATH...\n"
                      "       lwizard dm checkout [--lib FILE] [--lock] PATH...\n"
                      "       lwizard dm cancel [--lib FILE] PATH...\n"
                      "       lwizard dm cleanup [--lib FILE] [--mine] [PATH...]\n"
                      "       lwizard dm status [--lib FILE] PATH...\n"
                      "       lwizard dm history [--lib FILE] PATH\n";

// Returns 2 so that a caller can write `return Usage(...)`; Run returns 1 when the operation
// itself fails. An empty problem prints the usage text alone.
int Usage(const std::string& problem) {
    if (!problem.empty())
        std::fprintf(stderr, "lwizard dm: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

struct Options {
    std::string lib = "./tvx.lib";
    std::string comment;
    // Tells `-m ""` from no -m at all: the first passes an empty text to DmCheckIn, the second a
    // null pointer.
    bool bComment = false;
    bool bLock = false;
    bool bForce = false;
    bool bMine = false;
    std::vector<std::string> paths;
};

// The files a check-in of a typed `path` (each "\\" turned into "/") means:
// every file below a directory, in the wizard's listing order, each name as
// the directory holds it; anything else as given. False, after saying so,
// when a path below a directory is longer than the system allows: such a
// tree is not checked in at all.
bool AddCheckInItems(std::string path) {
    // A path that does not exist also goes this way, so it is left to the check-in to deal with.
    if (!port::IsDirectory(path)) {
        DmAddItem(nullptr, nullptr, nullptr, path.c_str());
        return true;
    }
    // "src//" becomes "src", while the size test keeps "/" from shrinking to nothing.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    CStringList files;
    CString tooLong;
    // The whole listing is made before the first DmAddItem below, so a directory that fails here
    // adds none of its files.
    if (!LwzGetRecursiveFiles(CString(path), files, &tooLong)) {
        std::fprintf(stderr,
                     "lwizard dm: a path below %s is longer than the system allows: %s...\n",
                     path.c_str(), tooLong.Left(160).GetString());
        return false;
    }
    for (POSITION pos = files.GetHeadPosition(); pos;)
        DmAddItem(nullptr, nullptr, nullptr, files.GetNext(pos));
    return true;
}

int Run(const std::string& command, const Options& opts) {
    DmInitialize(opts.lib.c_str());
    DmSetMessageOutput(&DmDefaultOutput);
    int ok = 0;
    if (command == "checkin") {
        // Items of earlier paths may already be added when a later path fails; returning before
        // DmCheckIn is what keeps them from being checked in.
        for (const std::string& p : opts.paths)
            if (!AddCheckInItems(port::path::ExpandTypedPath(p))) {
                std::puts("Nothing was checked in.");
                std::fflush(stdout);
                return 1;
            }
        ok = DmCheckIn(opts.bComment ? opts.comment.c_str() : nullptr,
                       opts.bForce ? DM_CHECKIN_FORCE : 0);
    } else {
        // Unlike a check-in, a directory is added here as one item and not expanded into its
        // files.
        for (const std::string& p : opts.paths)
            DmAddItem(nullptr, nullptr, nullptr, port::path::ExpandTypedPath(p).c_str());
        if (command == "checkout") {
            ok = DmCheckOut(opts.bLock ? DM_CHECKOUT_LOCK : DM_CHECKOUT_NOLOCK, 0);
        } else if (command == "cancel") {
            ok = DmCheckOut(DM_CHECKOUT_CANCEL, 0);
        } else if (command == "cleanup") {
            ok = DmCleanup(opts.bMine);
        } else if (command == "status") {
            std::vector<DmStatusRecord> records;
            // The code is held back until the records are printed, so whatever was filled in still
            // appears when the call reports a failure.
            int code = DmItemStatus(records);
            for (const DmStatusRecord& r : records)
                std::printf("%s\t%s\t%s\t%s\n", EscapeText(r.path).c_str(),
                            r.managed ? "managed" : "not managed",
                            r.lockOwner.empty() ? "not locked"
                                                : ("locked by " + EscapeText(r.lockOwner)).c_str(),
                            r.modified ? "modified" : "unmodified");
            ok = DmReportResult(code, "status");
        } else {
            // Only history gets here, because LwzDmMain refuses unknown names. An operation added
            // there needs its own branch above, or it would run as history.
            std::vector<DmHistoryRecord> records;
            int code = DmItemHistory(records);
            for (const DmHistoryRecord& r : records)
                std::printf("%ld\t%s\t%s\t%s\n", r.revision, EscapeText(r.author).c_str(),
                            EscapeText(r.date).c_str(), EscapeText(r.comment).c_str());
            ok = DmReportResult(code, "history");
        }
    }
    std::fflush(stdout);
    // The Dm results are nonzero for success, the reverse of an exit status.
    return ok ? 0 : 1;
}

} // namespace

int LwzDmMain(int argc, char** argv) {
    if (argc < 2)
        return Usage("no operation given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command != "checkin" && command != "checkout" && command != "cancel" &&
        command != "cleanup" && command != "status" && command != "history")
        return Usage("unknown operation '" + command + "'");
    Options opts;
    // Cleared by "--", after which an argument such as "-x" is taken as a path.
    bool bOptions = true;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (bOptions && arg == "--") {
            bOptions = false;
        } else if (bOptions && arg.rfind("--lib=", 0) == 0) {
            // Skips the six characters of "--lib=", so "--lib=a.lib" gives "a.lib".
            opts.lib = arg.substr(6);
        } else if (bOptions && arg == "--lib") {
            // The next argument is taken whatever it looks like: `--lib --force` names a file
            // "--force".
            if (++i >= argc)
                return Usage("--lib needs a file");
            opts.lib = argv[i];
        } else if (bOptions && arg == "-m" && command == "checkin") {
            if (++i >= argc)
                return Usage("-m needs a text");
            opts.comment = argv[i];
            opts.bComment = true;
        } else if (bOptions && arg == "--force" && command == "checkin") {
            opts.bForce = true;
        } else if (bOptions && arg == "--lock" && command == "checkout") {
            opts.bLock = true;
        } else if (bOptions && arg == "--mine" && command == "cleanup") {
            opts.bMine = true;
        } else if (bOptions && arg.size() > 1 && arg[0] == '-') {
            // Options of another operation end here too, such as --lock with status. A lone "-" is
            // a path.
            return Usage("unknown option '" + arg + "' of '" + command + "'");
        } else {
            opts.paths.push_back(arg);
        }
    }
    // A cleanup without paths is one of the current directory's work area.
    if (opts.paths.empty() && command != "cleanup")
        return Usage("'" + command + "' needs a path");
    if (opts.bMine && opts.paths.empty())
        return Usage("'cleanup --mine' needs a path");
    // No path was refused above, so this catches two or more.
    if (command == "history" && opts.paths.size() != 1)
        return Usage("'history' takes one path");
    // Why the mapping file cannot start a context, said before anything runs.
    port::FileStat st;
    std::error_code ec = port::Stat(opts.lib, &st);
    std::string why;
    if (!ec && !st.isRegular)
        why = "not a regular file";
    else if (ec || (ec = port::Env::Current()->Access(port::path::ConvertToSlash(opts.lib), R_OK)))
        why = ec.message();
    if (!why.empty())
        return Usage("cannot read the library mapping file '" + opts.lib + "': " + why);
    return Run(command, opts);
}
