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

std::string normalize(const std::string& path) {
    std::string in = slashes(path);
    bool absolute = !in.empty() && in[0] == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= in.size()) {
        size_t j = in.find('/', i);
        if (j == std::string::npos)
            j = in.size();
        std::string part = in.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
            continue;
        }
        if (part == ".." && absolute)
            continue; // nothing above the root
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k)
            out += '/';
        out += parts[k];
    }
    if (out.empty())
        out = absolute ? "/" : (in.empty() ? "" : ".");
    return out;
}

bool hasDotDot(const std::string& path) {
    std::string in = "/" + slashes(path) + "/";
    return in.find("/../") != std::string::npos;
}

std::string parentOf(const std::string& path) {
    std::string p = normalize(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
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
    return !port::Stat(path, &st) && !st.isDirectory;
}

} // namespace tvxpaths
