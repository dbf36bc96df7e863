/*
 * Reads folders and resolves typed paths on top of the port layer's directory and path functions.
 * ResolvePath ends in NormalizeFolder, so both return paths in the same form.
 */
#include "port/ui/tty/browse.h"

#include "port/os.h"
#include "port/ui/filedlg.h"

#include <fcntl.h>

namespace port::ui::tty {

FolderListing ListFolder(const std::string& dir, const std::string& patterns, bool wantFiles) {
    FolderListing out;
    std::vector<port::DirEntry> entries;
    std::string base = dir == "/" ? "" : dir;
    // A non-zero result means failure, returned with both lists empty.
    if (port::ListDirectory(base + "/*", &entries)) {
        out.ok = false;
        return out;
    }
    for (const auto& e : entries) {
        if (e.name.empty() || e.name[0] == '.')
            continue;
        if (e.isDirectory)
            out.folders.push_back(e.name);
        else if (wantFiles && (patterns.empty() || CFileDialog::MatchesPattern(patterns, e.name)))
            out.files.push_back(e.name);
    }
    return out;
}

std::string NormalizeFolder(const std::string& path) {
    std::string out = port::path::LexicallyNormal(path);
    return out.empty() ? "." : out;
}

std::string ResolvePath(const std::string& folder, const std::string& typed) {
    if (typed.find_first_not_of(" \t") == std::string::npos)
        return "";
    std::string t = port::path::ExpandTilde(port::path::ConvertToSlash(typed));
    // From "/a/b", "../c" gives "/a/c"; an absolute path ignores the folder.
    return NormalizeFolder(port::path::IsAbsolute(t) ? t : port::path::Join(folder, t));
}

} // namespace port::ui::tty
