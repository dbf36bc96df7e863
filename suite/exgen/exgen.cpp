// exgen: writes the expand configuration of a design's configuration view.
//
//   exgen -lib LIB -cell DESIGN -config VIEW -design SCHVIEW -exptype TYPE
//         -liblist "LIB1, LIB2, ..." -logfile LOG
//
// Names arrive in the Verilog name space (plain or escaped identifiers); a
// name that Verilog cannot hold (a blank, a non-ASCII letter) arrives as the
// name itself, which no Verilog identifier can be mistaken for. The
// library is looked up in the library-mapping file tvx.lib of the working
// directory, then in the installation's mapping file (tvxsetup/tvx.lib of the
// setup trees) for a library the project does not map itself. The file
// written is <library directory>/<design>/<view>/expand.cfg, where design and
// view are the lower-case library-system directory names. Every step and
// every problem goes to LOG; a missing directory of LOG is made.
//
// Both may be at names another user made first: LOG is written only as this
// user's own file (never through a link; someone else's file at the name is
// left alone and a private file beside it is used, said on standard error),
// and expand.cfg through a lock file renamed over it, which replaces a link
// instead of following it and leaves the old file whole when writing fails.
//
// Exit status: 0 written; 1 the mapping file, the library or the directories
// failed (reason in LOG); 2 wrong usage (reason in LOG when -logfile was
// given and could be opened, else on standard error).
#include "platform/nmp.h"
#include "platform/qla.h"
#include "platform/qsf.h"
#include "port/file.h"
#include "port/os.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage: exgen -lib LIB -cell DESIGN -config VIEW -design SCHVIEW -exptype TYPE "
    "-liblist \"LIB, ...\" -logfile LOG";

// The log: a file once -logfile is known and opened, standard error before
// that or when it cannot be written.
class Log {
public:
    // A log directory that does not exist yet is made: the wizard names the
    // project's "temp" directory, which an installation with another
    // temp_dir never creates. Someone else may have made that directory and
    // put a link or a file of theirs at the log's name: the log is only ever
    // this user's own file, else a private one beside it (said on standard
    // error).
    bool Open(const std::string& path, std::string* reason) {
        MakeParents(port::path::ConvertToSlash(path));
        if (std::error_code ec = port::OpenOwnFile(path, O_WRONLY | O_TRUNC, &m_fd, &m_used)) {
            *reason = ec.message();
            m_fd = -1;
            return false;
        }
        return true;
    }
    void Line(const std::string& text) {
        std::string line = text + "\n";
        if (m_fd >= 0) {
            if (!port::Env::Current()->WriteFile(m_fd, line.data(), line.size()))
                return;
            // The rest goes to standard error.
            (void)port::Env::Current()->CloseFile(m_fd); // already failed
            m_fd = -1;
            m_failed = true;
        }
        std::fputs(("exgen: " + line).c_str(), stderr);
    }
    void Error(const std::string& text) { Line("ERROR: " + text); }
    void Warning(const std::string& text) { Line("WARNING: " + text); }
    void Close() {
        bool failed = m_failed;
        if (m_fd >= 0 && port::Env::Current()->CloseFile(m_fd))
            failed = true;
        m_fd = -1;
        if (failed)
            std::fprintf(stderr, "exgen: the log file %s could not be written completely\n",
                         m_used.c_str());
    }

private:
    // Every missing directory above the file; failures show when the file
    // itself cannot be opened.
    static void MakeParents(const std::string& path) {
        std::string parent = port::path::ParentPath(path);
        if (parent.empty() || port::IsDirectory(parent))
            return;
        for (std::size_t i = 1; i < parent.size(); ++i)
            if (parent[i] == '/')
                (void)port::CreateDirectory(std::string_view(parent).substr(0, i)); // may exist
        (void)port::CreateDirectory(parent);
    }

    int m_fd = -1;
    std::string m_used; // the name of the file written
    bool m_failed = false;
};

Log g_log;

struct Options {
    std::optional<std::string> lib, cell, config, design, exptype, liblist, logfile;
};

// Reads the command line; every problem is added to errors.
Options ParseOptions(int argc, char** argv, std::vector<std::string>* errors) {
    Options o;
    struct Slot {
        const char* name;
        std::optional<std::string> Options::*member;
    };
    static const Slot kSlots[] = {
        {"-lib", &Options::lib},         {"-cell", &Options::cell},
        {"-config", &Options::config},   {"-design", &Options::design},
        {"-exptype", &Options::exptype}, {"-liblist", &Options::liblist},
        {"-logfile", &Options::logfile},
    };
    for (int i = 1; i < argc; ++i) {
        const Slot* slot = nullptr;
        for (const Slot& s : kSlots)
            if (std::strcmp(argv[i], s.name) == 0)
                slot = &s;
        if (!slot) {
            errors->push_back(std::string("unknown option or stray argument \"") + argv[i] + "\"");
            continue;
        }
        if (i + 1 >= argc) {
            errors->push_back(std::string("option ") + slot->name + " needs a value");
            break;
        }
        std::optional<std::string>& value = o.*(slot->member);
        if (value)
            errors->push_back(std::string("option ") + slot->name + " is given twice");
        value = argv[++i];
    }
    for (const Slot& s : kSlots)
        if (!(o.*(s.member)))
            errors->push_back(std::string("option ") + s.name + " is missing");
    return o;
}

// A Verilog name converted into another name space; nullopt when it is not
// a Verilog name (nor a plain name that Verilog cannot hold) or the other
// space cannot hold it.
std::optional<std::string> FromVerilog(const std::string& name, const char* space) {
    std::string out(NMP_MAPNAME_BUFSIZE, '\0');
    if (nmpMapName("Verilog", space, name.c_str(), out.size(), out.data()) != 0) {
        // Only a name that Verilog has no spelling for comes as it is.
        std::string verilog(NMP_MAPNAME_BUFSIZE, '\0');
        if (name.empty() || name[0] == '\\' ||
            nmpMapName("Ident", "Verilog", name.c_str(), verilog.size(), verilog.data()) == 0 ||
            nmpMapName("Ident", space, name.c_str(), out.size(), out.data()) != 0)
            return std::nullopt;
    }
    out.resize(std::strlen(out.c_str()));
    return out;
}

// The directory name the wizard gives a design or view: its library-system
// spelling in lower case.
std::optional<std::string> DirectoryName(const std::string& verilogName) {
    std::optional<std::string> n = FromVerilog(verilogName, "LibraryNT");
    if (n)
        for (char& c : *n)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n;
}

// Splits a list of Verilog identifiers joined by ", ". An escaped identifier
// ("\" up to and including the next blank) may itself hold commas.
bool SplitLibraryList(const std::string& list, std::vector<std::string>* items) {
    std::size_t i = 0;
    const std::size_t n = list.size();
    while (i < n && list[i] == ' ')
        ++i;
    if (i == n)
        return true; // an empty list
    for (;;) {
        std::size_t start = i;
        if (list[i] == '\\') {
            std::size_t blank = list.find(' ', i);
            i = blank == std::string::npos ? n : blank + 1;
        } else {
            std::size_t comma = list.find(',', i);
            i = comma == std::string::npos ? n : comma;
        }
        std::string item = list.substr(start, i - start);
        while (!item.empty() && item.back() == ' ' && item.front() != '\\')
            item.pop_back();
        if (item.empty())
            return false;
        items->push_back(item);
        while (i < n && list[i] == ' ')
            ++i;
        if (i == n)
            return true;
        if (list[i] != ',')
            return false;
        ++i;
        while (i < n && list[i] == ' ')
            ++i;
        if (i == n)
            return false; // a trailing comma
    }
}

// Expansion types are "pcb_" and a word of letters, digits and "_".
bool IsExpansionType(const std::string& t) {
    if (t.rfind("pcb_", 0) != 0 || t.size() == 4)
        return false;
    for (char c : t)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

int OnMappingProblem(int code, const char* item, const char* file, int line) {
    std::string where = std::string(file ? file : "?") + ":" + std::to_string(line);
    std::string text =
        where + ": " + qlaGetErrorMsg(code) + (item && *item ? std::string(" (") + item + ")" : "");
    if (qlaIsTolerable(code)) {
        g_log.Warning(text);
        return 0;
    }
    g_log.Error(text);
    return code;
}

// Makes dir unless it is a directory already; one level only.
bool EnsureDirectory(const std::string& dir) {
    if (port::IsDirectory(dir))
        return true;
    std::error_code ec = port::CreateDirectory(dir);
    if (ec && !port::IsDirectory(dir)) {
        g_log.Error("cannot create directory " + dir + ": " + ec.message());
        return false;
    }
    g_log.Line("created directory " + dir);
    return true;
}

// Writes the file through a lock file beside it that is renamed over it
// (CFile's atomic save): a link at the name is replaced, never written
// through, and the old file stays whole when the write fails.
bool WriteTextFile(const std::string& path, const std::string& text) {
    auto reason = [](const CFileException& e) {
        return e.m_lOsError > 0 ? std::string(std::strerror(static_cast<int>(e.m_lOsError)))
                                : std::string("failed");
    };
    CFile f;
    CFileException e;
    if (!f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::modeAtomicSave, &e)) {
        g_log.Error("cannot write " + path + ": " + reason(e));
        return false;
    }
    try {
        f.Write(text.data(), static_cast<UINT>(text.size()));
    } catch (CFileException* ex) {
        g_log.Error("cannot write " + path + ": " + reason(*ex));
        ex->Delete();
        f.Abort(); // the lock file goes; the old file stays
        return false;
    }
    if (!f.Commit(&e)) {
        g_log.Error("cannot write " + path + ": " + reason(e));
        return false;
    }
    return true;
}

std::string Pad(const char* key) {
    std::string k = key;
    k.resize(16, ' ');
    return k;
}

int Run(int argc, char** argv) {
    std::vector<std::string> errors;
    Options o = ParseOptions(argc, argv, &errors);

    if (o.logfile) {
        std::string reason;
        if (!g_log.Open(*o.logfile, &reason)) {
            std::fprintf(stderr, "exgen: cannot write the log file %s: %s\n", o.logfile->c_str(),
                         reason.c_str());
            return kExitFailed;
        }
    }
    std::string commandLine = "exgen";
    for (int i = 1; i < argc; ++i)
        commandLine += std::string(" ") + argv[i];
    g_log.Line("exgen: " + commandLine);

    // Names back from the Verilog name space.
    std::optional<std::string> lib, design, config, schematic, designDir, configDir;
    std::vector<std::string> libs;
    if (errors.empty()) {
        lib = FromVerilog(*o.lib, "LibraryUnix");
        design = FromVerilog(*o.cell, "Vantrex");
        config = FromVerilog(*o.config, "Vantrex");
        schematic = FromVerilog(*o.design, "Vantrex");
        designDir = DirectoryName(*o.cell);
        configDir = DirectoryName(*o.config);
        if (!lib)
            errors.push_back("-lib \"" + *o.lib + "\" is not a library name");
        if (!design || !designDir)
            errors.push_back("-cell \"" + *o.cell + "\" is not a design name");
        if (!config || !configDir)
            errors.push_back("-config \"" + *o.config + "\" is not a view name");
        if (!schematic)
            errors.push_back("-design \"" + *o.design + "\" is not a view name");
        if (!IsExpansionType(*o.exptype))
            errors.push_back("-exptype \"" + *o.exptype +
                             "\" is not an expansion type (pcb_ followed by a word)");
        std::vector<std::string> items;
        if (!SplitLibraryList(*o.liblist, &items)) {
            errors.push_back("-liblist \"" + *o.liblist +
                             "\" is not a list of library names joined by \", \"");
        } else {
            for (const std::string& item : items) {
                std::optional<std::string> name = FromVerilog(item, "LibraryUnix");
                if (name)
                    libs.push_back(*name);
                else
                    errors.push_back("-liblist item \"" + item + "\" is not a library name");
            }
        }
    }
    if (!errors.empty()) {
        for (const std::string& e : errors)
            g_log.Error(e);
        g_log.Line(kUsage);
        g_log.Line("exgen: failed");
        g_log.Close();
        return kExitUsage;
    }

    // The library's directory from the working directory's mapping file.
    std::string cwd;
    (void)port::GetCurrentDirectory(&cwd); // on failure the relative name below still works
    std::string mappingFile = cwd.empty() ? "tvx.lib" : port::path::Join(cwd, "tvx.lib");
    qlaHandle handle = nullptr;
    int rc = qlaInitialize(mappingFile.c_str(), OnMappingProblem, &handle);
    if (rc != 0) {
        g_log.Error("cannot read the library-mapping file " + mappingFile + ": " +
                    qlaGetErrorMsg(rc));
        g_log.Line("exgen: failed");
        g_log.Close();
        return kExitFailed;
    }
    // A library the project does not map itself may be mapped by the
    // installation, as the wizard's own look-ups assume: that mapping file
    // (tvxsetup/tvx.lib of the setup trees) is asked second.
    qlaHandle setupHandle = nullptr;
    std::string setupFile;
    {
        qsfHandle search = nullptr;
        std::vector<char> found(4096);
        if (qsfInitialize(&search) == 0 &&
            qsfSearch(search, "tvxsetup/tvx.lib", found.data(), found.size()) == 0) {
            setupFile = found.data();
            if (qlaInitialize(setupFile.c_str(), nullptr, &setupHandle) != 0)
                setupHandle = nullptr;
        }
    }
    auto lookUpIn = [](qlaHandle h, const std::string& name, std::string* dir) {
        std::vector<char> buf(4096);
        int r = qlaGetPath(h, 0, name.c_str(), nullptr, nullptr, QLA_MODE_DEFINED, buf.data(),
                           buf.size());
        if (r == QLA_E_TOOLONG) {
            buf.resize(65536);
            r = qlaGetPath(h, 0, name.c_str(), nullptr, nullptr, QLA_MODE_DEFINED, buf.data(),
                           buf.size());
        }
        if (r == 0)
            *dir = buf.data();
        return r;
    };
    auto lookUp = [&](const std::string& name, std::string* dir) {
        int r = lookUpIn(handle, name, dir);
        if (r != 0 && setupHandle != nullptr && lookUpIn(setupHandle, name, dir) == 0)
            return 0;
        return r;
    };
    std::string where = mappingFile + (setupFile.empty() ? "" : " or " + setupFile);
    std::string libDir;
    rc = lookUp(*lib, &libDir);
    bool ok = true;
    if (rc != 0) {
        g_log.Error("library " + *lib + " is not defined in " + where + " (" + qlaGetErrorMsg(rc) +
                    ")");
        ok = false;
    } else {
        g_log.Line("library " + *lib + " is " + libDir);
    }
    for (const std::string& l : libs) {
        std::string dir;
        if (lookUp(l, &dir) != 0)
            g_log.Warning("library " + l + " of the library list is not defined in " + where);
    }
    qlaReleaseHandle(handle);
    if (setupHandle != nullptr)
        qlaReleaseHandle(setupHandle);

    std::string cfgDir, cfgFile;
    if (ok && !port::IsDirectory(libDir)) {
        g_log.Error("the directory " + libDir + " of library " + *lib + " does not exist");
        ok = false;
    }
    if (ok) {
        std::string d = port::path::Join(libDir, *designDir);
        cfgDir = port::path::Join(d, *configDir);
        ok = EnsureDirectory(d) && EnsureDirectory(cfgDir);
    }
    if (ok) {
        std::string text;
        text += "# Expand configuration of design " + *design + " in library " + *lib +
                ", configuration view " + *config + ".\n";
        text += "# Written by exgen. One setting per line: a key, blanks, the value.\n";
        text += Pad("library") + *lib + "\n";
        text += Pad("design") + *design + "\n";
        text += Pad("schematic_view") + *schematic + "\n";
        text += Pad("config_view") + *config + "\n";
        text += Pad("expansion_type") + *o.exptype + "\n";
        text += "# Libraries searched for the design's parts, in this order.\n";
        for (const std::string& l : libs)
            text += Pad("search_library") + l + "\n";
        cfgFile = port::path::Join(cfgDir, "expand.cfg");
        ok = WriteTextFile(cfgFile, text);
    }
    if (ok)
        g_log.Line("wrote " + cfgFile);
    g_log.Line(ok ? "exgen: done" : "exgen: failed");
    g_log.Close();
    return ok ? kExitOk : kExitFailed;
}

} // namespace

int main(int argc, char** argv) {
    return Run(argc, argv);
}
