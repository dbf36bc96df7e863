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
    std::string out = port::path::LexicallyNormal(path);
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
