#include "app/cpm.h"

#include "lwizard/spi/spiproject.h"
#include "lwizard/spi/spistate.h"
#include "port/os.h"

#include <cstdio>
#include <cstring>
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

// The file a path names, absolute and in normal form, links followed.
std::string Canonical(const char* path) {
    std::string p = port::ResolveSymlink(path);
    if (!port::path::IsAbsolute(p)) {
        std::string cwd;
        if (!port::GetCurrentDirectory(&cwd))
            p = port::path::Join(cwd, p);
    }
    return port::path::LexicallyNormal(p);
}

// The user file opened as a project is read at two levels and written
// twice on save, the user level last, which would undo a change made at the
// project level.
bool IsUserFile(const char* file) {
    const CString& user = SpiGetState().userPath;
    return !user.IsEmpty() && Canonical(file) == Canonical(user);
}

int Show(CSpiProject& project) {
    std::string out;
    CString where, name, value;
    for (CSpiProgram* program : project.m_programs->m_list) {
        out += program->m_strName.str();
        out += '\n';
        project.m_pCurProgram = program;
        project.RewindDirectives();
        while (project.GetNextDirectiveName(name) == 0) {
            CSpiDirective* d = project.m_pCurDirective;
            out += "  ";
            out += Quoted(name, name.IsEmpty());
            project.RewindValues();
            while (project.GetNextValue(value) == 0) {
                out += ' ';
                out += Quoted(value, true);
            }
            project.GetLevelFileName(where, d->m_nLevel);
            out += "  (from ";
            out += where.str();
            out += ')';
            for (int level = 0; level < SPI_LEVELS; ++level) {
                if (!d->m_bHasControl[level])
                    continue;
                project.GetLevelFileName(where, level);
                out += "  [";
                out += where.str();
                out += ':';
                for (const CString& keyword : d->Controls(level).m_list) {
                    out += ' ';
                    out += keyword.str();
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

int LwzCpmMain(int argc, char** argv) {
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
    if (project.OpenProject(argv[2]) != 0)
        return Fail();
    if (command == "set" && IsUserFile(argv[2]))
        return Usage(("\"" + std::string(argv[2]) +
                      "\" is the user file, which every project reads; set changes a project file")
                         .c_str());
    if (command == "check")
        return 0;
    if (command == "show")
        return Show(project);
    if (command == "get")
        return Get(project, argv[3], argv[4]);
    return Set(project, argv[3], argv[4], argc - 5, argv + 5);
}
