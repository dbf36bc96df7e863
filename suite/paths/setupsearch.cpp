// Setup-file search over the user's, the site's and the installation's
// setup trees.
#include "platform/qsf.h"
#include "suite/paths/installroot.h"

#include "port/os.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The one search handle of the process: its address is the handle value.
int g_searchToken = 0;

std::vector<std::string> searchTrees() {
    std::vector<std::string> trees;
    if (std::string s; port::GetEnv("TVX_SETUP_PATH", &s)) {
        size_t i = 0;
        while (i <= s.size()) {
            size_t j = s.find(':', i);
            if (j == std::string::npos)
                j = s.size();
            if (j > i)
                trees.push_back(s.substr(i, j - i));
            i = j + 1;
        }
        return trees;
    }
    trees.push_back(".");
    if (std::string home; port::GetEnv("HOME", &home))
        trees.push_back(home);
    if (std::string site; port::GetEnv("TVX_SITE", &site))
        trees.push_back(site);
    std::string root = tvxpaths::installRoot();
    trees.push_back(root == "/" ? std::string("/share") : root + "/share");
    return trees;
}

// The relative path in normal form ("a/./b/" gives "a/b"); false when it is
// empty, absolute or leaves its tree.
bool relativeInside(const char* relPath, std::string& out) {
    std::string rel = port::path::ConvertToSlash(relPath);
    if (rel.empty() || rel[0] == '/' || port::path::HasDotDot(rel))
        return false;
    out = port::path::LexicallyNormal(rel);
    return !out.empty() && out != ".";
}

} // namespace

extern "C" int qsfInitialize(qsfHandle* handle) {
    if (!handle)
        return QSF_E_BADARG;
    *handle = &g_searchToken;
    return QSF_OK;
}

extern "C" int qsfSearch(qsfHandle handle, const char* relPath, char* buffer, size_t size) {
    if (buffer && size)
        buffer[0] = '\0';
    if (handle != &g_searchToken || !relPath || !buffer || !size)
        return QSF_E_BADARG;
    std::string rel;
    if (!relativeInside(relPath, rel))
        return QSF_E_BADPATH;
    for (const std::string& tree : searchTrees()) {
        std::string dir = port::path::ConvertToSlash(tree);
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        std::string candidate = (dir == "/" ? std::string() : dir) + "/" + rel;
        // Only a regular file is a setup file: a directory, FIFO or device
        // of that name is passed over.
        if (!port::IsRegularFile(candidate))
            continue;
        if (port::path::LexicallyNormal(dir) == ".")
            candidate = "./" + rel;
        if (candidate.size() + 1 > size)
            return QSF_E_TOOLONG;
        std::memcpy(buffer, candidate.c_str(), candidate.size() + 1);
        return QSF_OK;
    }
    return QSF_E_NOTFOUND;
}

extern "C" const char* qsfGetErrorMsg(int code) {
    switch (code) {
    case QSF_OK:
        return "no error";
    case QSF_E_BADARG:
        return "invalid argument to the setup-file search";
    case QSF_E_BADPATH:
        return "the setup file must be given relative to a setup tree";
    case QSF_E_NOTFOUND:
        return "the file is in none of the setup trees";
    case QSF_E_TOOLONG:
        return "the path of the setup file is too long";
    case QSF_E_NOMEM:
        return "out of memory";
    default:
        return "unknown setup-file search error";
    }
}
