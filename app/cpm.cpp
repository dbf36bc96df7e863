#include "app/cpm.h"

#include "lwizard/spi/spiproject.h"
#include "port/file.h"
#include "port/os.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

const char kUsage[] = "usage: lwizard cpm show FILE\n"
                      "       lwizard cpm get FILE PROGRAM DIRECTIVE\n"
                      "       lwizard cpm set FILE PROGRAM DIRECTIVE [VALUE ...]\n"
                      "       lwizard cpm check FILE\n";

int Usage(const char* problem) {
    if (problem)
        std::fprintf(stderr, "lwizard cpm: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

int Fail() {
    CString msg;
    CSpiProject::GetLastErrorMsg(msg);
    std::fprintf(stderr, "%s\n", msg.GetString());
    return 1;
}

// A name or value as the project file writes it: quoted when it is empty or
// holds a blank (in double quotes when it holds a single quote).
std::string Quoted(const CString& text, bool always) {
    const std::string& s = text.str();
    if (!always && !s.empty() && s.find_first_of(" \t'\"") == std::string::npos)
        return s;
    const char q =
        (s.find('\'') != std::string::npos && s.find('"') == std::string::npos) ? '"' : '\'';
    return q + s + q;
}

// `set` changes a project file, never one of the levels every project reads:
// the installation's file (refused as the engine refuses to open it), the
// site file and the user file, recognised by their identity however FILE is
// spelled. 0 when FILE may be set; otherwise the exit status, with the reason
// on standard error and nothing written.
int RefuseLevel(const char* file) {
    if (CSpiProject::CheckProjectPath(file) != 0)
        return Fail();
    struct Level {
        int (*find)(CString&);
        const char* what;
    } levels[] = {{SpiGetSiteFilePath, "site"}, {SpiGetUserFilePath, "user"}};
    for (const Level& level : levels) {
        CString path;
        if (level.find(path) == 0 && port::SameFile(file, path.str()))
            return Usage(("\"" + std::string(file) + "\" is the " + level.what +
                          " file, which every project reads; set changes a project file")
                             .c_str());
    }
    return 0;
}

int Show(CSpiProject& project) {
    std::string out;
    CString program, where, name, value;
    CStringList keywords;
    project.RewindPrograms();
    while (project.GetNextProgramName(program) == 0) {
        out += program.str();
        out += '\n';
        project.RewindDirectives();
        while (project.GetNextDirectiveName(name) == 0) {
            out += "  ";
            out += Quoted(name, name.IsEmpty());
            project.RewindValues();
            while (project.GetNextValue(value) == 0) {
                out += ' ';
                out += Quoted(value, true);
            }
            project.GetLevelFileName(where, project.GetDirectiveLevel());
            out += "  (from ";
            out += where.str();
            out += ')';
            for (int level = 0; level < SPI_LEVELS; ++level) {
                if (project.GetDirectiveControls(level, keywords) != 0)
                    continue;
                project.GetLevelFileName(where, level);
                out += "  [";
                out += where.str();
                out += ':';
                for (POSITION pos = keywords.GetHeadPosition(); pos;) {
                    out += ' ';
                    out += keywords.GetNext(pos).str();
                }
                out += ']';
            }
            out += '\n';
        }
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

int Get(CSpiProject& project, const char* program, const char* directive) {
    if (project.SelectProgram(program) != 0 || project.SelectDirective(directive) != 0)
        return Fail();
    CString value;
    project.RewindValues();
    while (project.GetNextValue(value) == 0)
        std::printf("%s\n", value.GetString());
    return 0;
}

int Set(CSpiProject& project, const char* program, const char* directive, int count,
        char** values) {
    if (project.SelectProgram(program) != 0)
        project.AddProgram(program);
    project.SelectOrAddDirective(directive);
    // A refusal has shown its box (on standard error without a window
    // system); nothing is saved then.
    if (count == 1) {
        if (project.SetValue(values[0]) != 0)
            return 1;
    } else {
        if (project.ClearValues() != 0)
            return 1;
        for (int i = 0; i < count; ++i)
            if (project.AddValue(values[i]) != 0)
                return 1;
    }
    return project.Save(FALSE) == 0 ? 0 : Fail();
}

} // namespace

static int Run(int argc, char** argv) {
    if (argc < 2)
        return Usage(nullptr);
    const std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    int want = command == "show" || command == "check" ? 3
               : command == "get"                      ? 5
               : command == "set"                      ? 5
                                                       : -1;
    if (want < 0)
        return Usage(("unknown command \"" + command + "\"").c_str());
    if (argc < want || (command != "set" && argc > want))
        return Usage("wrong number of arguments");

    CSpiProject project;
    if (command == "set") {
        if (const int refused = RefuseLevel(argv[2]))
            return refused;
        // The lock is held from before the read to the rename, so that a
        // change made meanwhile by another writer is not overwritten.
        if (project.LockProjectFile(argv[2]) != 0)
            return Fail();
    }
    if (project.OpenProject(argv[2]) != 0)
        return Fail();
    if (command == "check")
        return 0;
    if (command == "show")
        return Show(project);
    if (command == "get")
        return Get(project, argv[3], argv[4]);
    return Set(project, argv[3], argv[4], argc - 5, argv + 5);
}

int LwzCpmMain(int argc, char** argv) {
    // Nothing a hostile file provokes leaves the command as an exception.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lwizard cpm: %s\n", e.what());
    } catch (CException* e) {
        e->Delete();
        std::fprintf(stderr, "lwizard cpm: the operation failed\n");
    } catch (...) {
        std::fprintf(stderr, "lwizard cpm: the operation failed\n");
    }
    return 1;
}
