#include "port/ui/tty/browse.h"

#include "port/os.h"
#include "port/ui/filedlg.h"

#include <fcntl.h>

namespace port::ui::tty {

FolderListing ListFolder(const std::string& dir, const std::string& patterns, bool wantFiles) {
    FolderListing out;
    std::vector<port::DirEntry> entries;
    std::string base = dir == "/" ? "" : dir;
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
    std::string p = port::path::ConvertToSlash(path);
    bool absolute = !p.empty() && p[0] == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos)
            j = p.size();
        std::string part = p.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k)
        out += (k ? "/" : "") + parts[k];
    return out.empty() ? "." : out;
}

std::string ResolvePath(const std::string& folder, const std::string& typed) {
    if (typed.find_first_not_of(" \t") == std::string::npos)
        return "";
    std::string t = port::path::ExpandTilde(port::path::ConvertToSlash(typed));
    return NormalizeFolder(port::path::IsAbsolute(t) ? t : port::path::Join(folder, t));
}

bool ReadWholeFile(const std::string& path, std::string* text) {
    port::Env* env = port::Env::Current();
    int fd = -1;
    if (env->OpenFile(port::path::ConvertToSlash(path), O_RDONLY, 0, &fd))
        return false;
    text->clear();
    char buf[8192];
    for (;;) {
        std::size_t got = 0;
        if (env->ReadFile(fd, buf, sizeof buf, &got)) {
            env->CloseFile(fd); // the read already failed; nothing more to report
            return false;
        }
        if (got == 0)
            break;
        text->append(buf, got);
    }
    env->CloseFile(fd); // read-only descriptor: closing cannot lose data
    return true;
}

} // namespace port::ui::tty
