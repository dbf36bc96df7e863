// Installation root and items inside the installation.
#include "platform/tvxpaths.h"
#include "suite/paths/installroot.h"

#include "port/os.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The prefix above the directory this library was loaded from: lib/ in the
// build tree and in an FHS installation, lib/<multiarch>/ on some systems.
std::string prefixOfThisLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&tvxGetInstallRoot), &info) == 0 || !info.dli_fname ||
        !*info.dli_fname)
        return {};
    std::string lib = port::path::ConvertToSlash(info.dli_fname);
    if (!lib.empty() && lib[0] != '/') {
        std::string cwd;
        if (port::GetCurrentDirectory(&cwd))
            return {};
        lib = cwd + "/" + lib;
    }
    // An absolute path in normal form: every parent is absolute too.
    namespace path = port::path;
    std::string dir = path::ParentPath(path::LexicallyNormal(lib));
    if (path::FileName(dir).find("-linux-") != std::string::npos &&
        path::FileName(path::ParentPath(dir)).rfind("lib", 0) == 0)
        dir = path::ParentPath(dir);
    return path::ParentPath(dir);
}

} // namespace

namespace tvxpaths {

std::string installRoot() {
    if (std::string env; port::GetEnv("VANTREX_INST_DIR", &env)) {
        // A relative setting is taken from the directory it was read in, so
        // that the paths made from it stay right when the wizard changes
        // directory later.
        env = port::path::ConvertToSlash(env);
        if (env[0] != '/') {
            std::string cwd;
            if (!port::GetCurrentDirectory(&cwd))
                env = cwd + "/" + env;
        }
        std::string root = port::path::LexicallyNormal(env);
        return root.empty() ? std::string(".") : root;
    }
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
