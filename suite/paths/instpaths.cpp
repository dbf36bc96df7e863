// Installation root and items inside the installation.
#include "platform/tvxpaths.h"
#include "suite/paths/pathutil.h"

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
    std::string lib = tvxpaths::slashes(info.dli_fname);
    if (!lib.empty() && lib[0] != '/') {
        std::string cwd;
        if (port::GetCurrentDirectory(&cwd))
            return {};
        lib = cwd + "/" + lib;
    }
    std::string dir = tvxpaths::parentOf(lib);
    std::string base = tvxpaths::baseOf(dir);
    if (base.find("-linux-") != std::string::npos &&
        tvxpaths::baseOf(tvxpaths::parentOf(dir)).rfind("lib", 0) == 0)
        dir = tvxpaths::parentOf(dir);
    return tvxpaths::parentOf(dir);
}

} // namespace

namespace tvxpaths {

std::string installRoot() {
    if (std::string env; port::GetEnv("VANTREX_INST_DIR", &env)) {
        std::string root = normalize(env);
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
    std::string item = tvxpaths::slashes(path);
    if (item.empty() || item[0] != '/' || tvxpaths::hasDotDot(item))
        return nullptr;
    std::string full = tvxpaths::installRoot();
    if (full == "/")
        full.clear();
    full += item;
    if (!tvxpaths::exists(full))
        return nullptr;
    return strdup(full.c_str());
}
