/*
 * Path helpers that work on the text alone, except for exists and isFile, which ask the file
 * system; parentOf and baseOf normalize first, so they split a path at the same slash.
 */
#include "suite/paths/pathutil.h"

#include "port/os.h"

#include <vector>

namespace tvxpaths {

std::string slashes(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string normalize(const std::string& path) { return port::path::LexicallyNormal(path); }

bool hasDotDot(const std::string& path) {
    // The added slashes let one search also match at the ends: "a/.." becomes "/a/../", while
    // "a..b" stays unmatched.
    std::string in = "/" + slashes(path) + "/";
    return in.find("/../") != std::string::npos;
}

std::string parentOf(const std::string& path) {
    std::string p = normalize(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // Cutting at position 0 would return an empty string instead of the root.
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    std::string p = normalize(path);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool exists(const std::string& path) {
    return port::FileExists(path);
}

bool isFile(const std::string& path) {
    port::FileStat st;
    // Stat gives a true value on failure, so st is read only after success.
    return !port::Stat(path, &st) && !st.isDirectory;
}

} // namespace tvxpaths
