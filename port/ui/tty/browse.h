// Looking at folders for the file dialogs and the directory chooser.
#pragma once

#include <string>
#include <vector>

namespace port::ui::tty {

struct FolderListing {
    std::vector<std::string> folders; // subfolders, sorted, hidden ones left out
    std::vector<std::string> files;   // files matching the patterns (wantFiles only)
    bool ok = true;                   // false: the folder could not be read
};

// Lists `dir`. Names beginning with "." are hidden and left out. `patterns`
// are ';'-separated wildcards ("*.cpm;*.lib"); empty matches every file.
FolderListing ListFolder(const std::string& dir, const std::string& patterns, bool wantFiles);

// `path` with "/" separators, no doubled or trailing "/" (except the root),
// and "." and ".." components resolved by name.
std::string NormalizeFolder(const std::string& path);

// What a typed path names, seen from `folder`: "~" expanded, relative paths
// taken from `folder`, normalised. Empty for an empty or blank text.
std::string ResolvePath(const std::string& folder, const std::string& typed);

} // namespace port::ui::tty
