// Installation root and items inside the installation.
#include "platform/tvxpaths.h"
#include "suite/paths/installroot.h"

#include "port/os.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The directory the program started in: the working directory when this
// library was loaded (before main for a program that links it).
const std::string& startDirectory() {
    static const std::string dir = [] {
        std::string cwd;
        if (port::GetCurrentDirectory(&cwd))
            cwd.clear(); // unknown: a relative setting then stays relative
        return cwd;
    }();
    return dir;
}

// The prefix above the directory this library was loaded from: lib/ in the
// build tree and in an FHS installation, lib/<multiarch>/ on some systems.
std::string prefixOfThisLibrary() {
    // An absolute path in normal form: every parent is absolute too.
    std::string lib = port::LoadedFrom(reinterpret_cast<const void*>(&tvxGetInstallRoot));
    if (lib.empty())
        return {};
    namespace path = port::path;
    std::string dir = path::ParentPath(lib);
    if (path::FileName(dir).find("-linux-") != std::string::npos &&
        path::FileName(path::ParentPath(dir)).rfind("lib", 0) == 0)
        dir = path::ParentPath(dir);
    return path::ParentPath(dir);
}

// A relative setting made absolute against dir; "." when nothing is left.
std::string resolvedSetting(std::string value, const std::string& dir) {
    value = port::path::ConvertToSlash(value);
    if (value[0] != '/' && !dir.empty())
        value = dir + "/" + value;
    std::string root = port::path::LexicallyNormal(value);
    return root.empty() ? std::string(".") : root;
}

// At load time a relative $VANTREX_INST_DIR is replaced by its absolute
// form in the environment itself, so that every later reader of the
// variable (the mapping files' $VANTREX_INST_DIR, child processes such as
// exgen, which start in the project directory) names the same installation
// as installRoot() does, whatever directory the process is in by then.
[[maybe_unused]] const bool settingMadeAbsolute = [] {
    const std::string& start = startDirectory(); // taken now, whatever the setting
    std::string env;
    if (!port::GetEnv("VANTREX_INST_DIR", &env) ||
        port::path::IsAbsolute(port::path::ConvertToSlash(env)) || start.empty())
        return false;
    // On failure installRoot() still resolves the value against the start
    // directory; only other readers would see it relative.
    return !port::SetEnv("VANTREX_INST_DIR", resolvedSetting(env, start).c_str());
}();

} // namespace

namespace tvxpaths {

std::string installRoot() {
    // A relative setting is taken from the directory the program started
    // in, never from the current one: the wizard changes directory during
    // Finish, and the paths made before and after must agree.
    if (std::string env; port::GetEnv("VANTREX_INST_DIR", &env))
        return resolvedSetting(env, startDirectory());
    std::string root = prefixOfThisLibrary();
    return root.empty() ? std::string(".") : root;
}

} // namespace tvxpaths

extern "C" char* tvxGetInstallRoot(void) {
    return strdup(tvxpaths::installRoot().c_str());
}

extern "C" char* tvxGetInstPath(const char* path) {
    if (!path)
        return nullptr;
    std::string item = port::path::ConvertToSlash(path);
    if (item.empty() || item[0] != '/' || port::path::HasDotDot(item))
        return nullptr;
    std::string full = tvxpaths::installRoot();
    if (full == "/")
        full.clear();
    full += item;
    if (!port::FileExists(full))
        return nullptr;
    return strdup(full.c_str());
}
