#include "lwizard/util/libutil.h"

#include "lwizard/util/libutilimpl.h"
#include "port/os.h"
#include "port/ui/msgbox.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace {

constexpr UINT kCopyingLibraryFiles = 60219; // "Copying library files:"

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Device and inode of a directory: how a directory reached again through a
// symbolic link is recognised.
struct DirId {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator==(const DirId&) const = default;
};

// Lists dir depth first. `open` holds the directories on the current path
// (dir's ancestors in this walk); a directory that is one of them is a link
// back into the walk and is not entered again, while a link to a directory
// elsewhere is followed.
void ListFiles(const std::string& dir, std::vector<DirId>& open, CStringList& files) {
    port::FileStat st;
    if (port::Stat(dir, &st))
        return; // a directory that cannot be reached adds nothing
    const DirId id{st.device, st.inode};
    if (std::find(open.begin(), open.end(), id) != open.end())
        return;
    std::vector<port::DirEntry> entries;
    if (port::ListDirectory(dir + "/*", &entries))
        return; // a directory that cannot be listed adds nothing
    open.push_back(id);
    for (const port::DirEntry& e : entries) {
        if (e.name.empty())
            continue;
        if (e.isDirectory) {
            if (e.name != "." && e.name != "..")
                ListFiles(dir + "/" + e.name, open, files);
        } else if (CString(e.name).CompareNoCase("VRCSROOT") != 0 &&
                   CString(e.name).CompareNoCase("VRCSROOT.lock") != 0 &&
                   CString(e.name).CompareNoCase("VRCSROOT.base") != 0 &&
                   CString(e.name).CompareNoCase("VRCSROOT.base.lock") != 0) {
            // The vault's bookkeeping (the marker, the base record and their
            // lock files) is never listed.
            files.AddTail(CString(dir + "/" + e.name));
        }
    }
    open.pop_back();
}

// Copies file to dest through a temporary file beside dest that is renamed
// over it: dest holds either its old contents or the whole new file, and a
// failed copy leaves nothing behind. The copy gets the source's permission
// bits.
std::error_code CopyFileReplacing(const std::string& file, const std::string& dest) {
    // A target that may not be written (read-only after a check-in) is not
    // replaced by the rename either.
    if (port::FileExists(dest) && port::Env::Current()->Access(dest, W_OK))
        return port::ErrnoCode(EACCES);
    std::string temp = port::path::ParentPath(dest);
    if (!temp.empty() && temp.back() != '/')
        temp += '/';
    temp += "." + port::path::FileName(dest) + ".lwz" + std::to_string(port::GetCurrentProcessId());
    // A leftover of an interrupted copy is replaced, not written through.
    (void)port::DeleteFile(temp);
    std::error_code ec = port::CopyFile(file, temp);
    if (!ec)
        ec = port::RenameFile(temp, dest);
    if (ec)
        (void)port::DeleteFile(temp); // may not exist; the copy's error counts
    return ec;
}

// The part of path before its last separator (empty when it has none).
std::string DirectoryPart(const std::string& path) {
    std::size_t i = path.find_last_of("/\\");
    return i == std::string::npos ? std::string() : path.substr(0, i);
}

} // namespace

// Every prefix that ends in a separator, then the whole path; each failure
// is ignored because most prefixes exist already.
void LwzCreateDirectoryLevels(const CString& path) {
    const std::string& p = path.str();
    for (std::size_t i = 0; i < p.size(); ++i)
        if (IsSeparator(p[i]))
            (void)port::CreateDirectory(std::string_view(p).substr(0, i + 1)); // may exist
    (void)port::CreateDirectory(p); // the caller checks the result
}

int LwzCreateRecursiveDirectory(CString path) {
    // Most calls name a directory whose parents exist (or the directory
    // itself); one mkdir settles those. The level-by-level walk ends in the
    // same state and is only needed when a parent is missing.
    std::error_code ec = port::CreateDirectory(path.str());
    if (ec && !(ec == std::errc::file_exists && port::IsDirectory(path.str()))) {
        LwzCreateDirectoryLevels(path);
        if (!port::IsDirectory(path.str())) {
            CString text;
            text.Format("Error: Failed to create directory \"%s\"", path.GetString());
            AfxMessageBox(text, MB_OK);
            return FALSE;
        }
    }
    return TRUE;
}

void LwzGetRecursiveFiles(CString dir, CStringList& files) {
    std::vector<DirId> open;
    ListFiles(dir.str(), open, files);
}

int LwzCopyLibrary(CString from, CString to) {
    return LwzCopyLibrary(from, to, nullptr);
}

int LwzCopyLibrary(CString from, CString to, LwzCopyProgress showProgress) {
    CStringList files;
    LwzGetRecursiveFiles(from, files);

    CString progressText;
    if (!progressText.LoadString(kCopyingLibraryFiles))
        progressText = "Copying library files:";

    // Each destination directory is made once, however many files it gets.
    std::unordered_set<std::string> madeDirs;
    const std::string& prefix = from.str();
    for (POSITION pos = files.GetHeadPosition(); pos;) {
        const CString& file = files.GetNext(pos);
        if (file.str().compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string rel = file.str().substr(prefix.size());
        if (rel.empty())
            continue;
        std::string dest = to.str() + "/" + rel;
        std::string destDir = DirectoryPart(dest);
        if (!madeDirs.contains(destDir)) {
            // The result is not used: a failure has been shown, and the copy
            // below then fails.
            if (LwzCreateRecursiveDirectory(CString(destDir)))
                madeDirs.insert(destDir);
        }
        if (showProgress)
            showProgress(progressText + ": " + CString(rel));
        if (CopyFileReplacing(file.str(), dest))
            return FALSE;
    }
    return TRUE;
}

BOOL LwzIsDirectory(const char* path) {
    return path && port::IsDirectory(port::path::ExpandTypedPath(path));
}

BOOL LwzIsManageableDirectory(CString dir) {
    std::vector<port::DirEntry> entries;
    if (port::ListDirectory(port::path::ExpandTypedPath(dir.str()) + "/*.tag", &entries))
        return FALSE;
    for (const port::DirEntry& e : entries)
        if (!e.isDirectory && !e.name.empty() && CString(e.name).CompareNoCase("tvxinfo.tag") == 0)
            return TRUE;
    return FALSE;
}
