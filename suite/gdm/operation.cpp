// Item handles, the process-wide state, paths and the operation context.
#include "suite/gdm/operation.h"

#include "platform/gdm.h"
#include "platform/nmp.h"
#include "platform/qla.h"
#include "port/os.h"
#include "suite/gdm/base.h"
#include "suite/gdm/svn.h"
#include "suite/gdm/vault.h"
#include <algorithm>
#include <apr_md5.h>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <strings.h>
#include <svn_config.h>
#include <svn_delta.h>
#include <svn_dirent_uri.h>
#include <svn_hash.h>
#include <svn_path.h>
#include <svn_pools.h>
#include <svn_props.h>
#include <svn_ra.h>
#include <svn_repos.h>
#include <svn_string.h>
#include <svn_subst.h>
#include <svn_time.h>
#include <vector>

namespace gdm::detail {

Spec* AsSpec(gdmSpec s) {
    return static_cast<Spec*>(s);
}

// Built on the first call and kept for the life of the process; a reference is handed out, so a
// change made by one caller is seen by the others.
State& Global() {
    static State state;
    return state;
}

// With no handler installed the message is dropped. The handler gets a pointer into text that
// holds only for the duration of the call, so it must copy what it wants to keep.
void Say(unsigned severity, int bare, Spec* spec, const char* source, const std::string& text) {
    if (gdmStatusHandler handler = Global().handler)
        handler(severity, bare, spec, source, text.c_str());
}

void Info(Spec* spec, const std::string& text) {
    Say(GDM_INFO, 1, spec, "gdm", text);
}

void Warn(Spec* spec, const std::string& text) {
    Say(GDM_WARNING, 0, spec, "gdm", text);
}

void Error(Spec* spec, const std::string& text) {
    Say(GDM_ERROR, 0, spec, "gdm", text);
}

void SvnError(Spec* spec, svn_error_t* err) {
    Say(GDM_ERROR, 0, spec, "svn", ErrorText(err));
}

void SvnWarning(Spec* spec, svn_error_t* err) {
    Say(GDM_WARNING, 0, spec, "svn", ErrorText(err));
}

bool IsBelowOrAt(const std::string& path, const std::string& dir) {
    if (dir == "/")
        return true;
    // The character after the prefix must be a "/", or "/a/bc" would count as below "/a/b". The
    // root is handled before this because it already ends in its separator.
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                           path[dir.size()] == '/');
}

std::string RelativeTo(const std::string& path, const std::string& dir) {
    if (path == dir)
        return {};
    // The offset skips dir and the separator: "/a/b/c" relative to "/a/b" is cut at 5, giving "c".
    // For "/" the directory is the separator, so only one character goes.
    return path.substr(dir == "/" ? 1 : dir.size() + 1);
}

std::string NormalPath(const std::string& path) {
    return path.empty() ? "." : port::path::LexicallyNormal(port::AsIs(path));
}

std::string CurrentDirectory() {
    std::string cwd;
    // A failure must return before NormalPath, which turns an empty path into ".";
    // Operation::Begin takes "" as the sign to stop.
    if (port::GetCurrentDirectory(&cwd))
        return {};
    return NormalPath(cwd);
}

std::string Absolute(const std::string& path, const std::string& cwd) {
    // The tilde is expanded first, since "~/x" would otherwise be taken as relative and joined to
    // cwd.
    std::string p = port::path::ExpandTilde(path);
    if (!port::path::IsAbsolute(p))
        p = port::path::Join(cwd, p);
    return NormalPath(p);
}

bool IsMarkerName(const std::string& name) {
    return gdm::IsBookkeepingName(name);
}

Kind LocalKind(const std::string& path) {
    // A scratch pool for each call keeps a walk over many files from piling up memory in the
    // global pool.
    apr_pool_t* pool = svn_pool_create(gdm::GlobalPool());
    svn_node_kind_t kind = svn_node_none;
    svn_boolean_t special = FALSE;
    svn_error_t* err = svn_io_check_special_path(path.c_str(), &kind, &special, pool);
    // err can still be read after this, because Subversion errors live in a pool of their own.
    svn_pool_destroy(pool);
    if (err) {
        // A name Subversion cannot take (not UTF-8) is still listed, to be
        // left out by name.
        svn_error_clear(err);
        port::FileStat st;
        if (port::Env::Current()->Stat(path, &st))
            return Kind::None;
        return st.isDirectory ? Kind::Directory : st.isRegular ? Kind::File : Kind::Other;
    }
    // Tested before kind, as Subversion reports a symbolic link as a file with the special flag
    // set.
    if (special)
        return Kind::Link;
    switch (kind) {
    case svn_node_none:
        return Kind::None;
    case svn_node_file:
        return Kind::File;
    case svn_node_dir:
        return Kind::Directory;
    default:
        return Kind::Other;
    }
}

bool IsDir(const std::string& path) {
    port::FileStat st;
    return !port::Env::Current()->Stat(path, &st) && st.isDirectory;
}

bool Exists(const std::string& path) {
    // LocalKind does not follow a final link, so a link whose target is gone still exists here.
    return LocalKind(path) != Kind::None;
}

std::string AwkwardName(const std::string& rel) {
    for (std::size_t i = 0; i < rel.size();) {
        // Plain char may be signed; without the cast a byte such as 0xC3 would be negative and
        // pass for a control character below.
        unsigned char c = static_cast<unsigned char>(rel[i]);
        if (c == '\n')
            return "it holds a line feed";
        if (c == '\r')
            return "it holds a carriage return";
        if (c == '\t')
            return "it holds a tab";
        // Line feed, carriage return and tab also lie below 0x20, so they are tested earlier to
        // get their own wording.
        if (c < 0x20 || c == 0x7f)
            return "it holds a control character";
        std::size_t n = port::Utf8SequenceLength(rel, i);
        if (n == 0)
            return "it is not UTF-8";
        // Steps over the whole sequence, two bytes for "é", so that the next test starts on a
        // character boundary.
        i += n;
    }
    return {};
}

bool InAdminDirectory(const std::string& path) {
    for (std::size_t at = 0; (at = path.find(kAdminDirectory, at)) != std::string::npos; ++at) {
        const std::size_t end = at + std::strlen(kAdminDirectory);
        // Only a whole path component counts: "a/.svn/x" matches, "a/.svnold" and "x.svn" do not.
        // After a miss the search resumes one character on.
        if ((at == 0 || path[at - 1] == '/') && (end == path.size() || path[end] == '/'))
            return true;
    }
    return false;
}
namespace {

// Every regular file and symbolic link below dir (working-copy
// administrative directories and the vault's bookkeeping left out), in name
// order. No link below dir is followed: a link is listed as itself.
void ListFiles(const std::string& dir, std::vector<std::string>* out) {
    std::vector<port::DirEntry> entries;
    // A directory that cannot be read adds nothing and is not reported.
    if (port::Env::Current()->ReadDirectory(dir, &entries))
        return;
    // Names are ordered within their directory, which is not the order of full paths: "a/x" comes
    // out before "a.txt", though "." sorts before "/".
    std::sort(entries.begin(), entries.end(),
              [](const port::DirEntry& a, const port::DirEntry& b) { return a.name < b.name; });
    for (const port::DirEntry& e : entries) {
        if (e.name == "." || e.name == ".." || e.name == kAdminDirectory)
            continue;
        std::string path = port::path::Join(dir, e.name);
        Kind kind = LocalKind(path);
        // Links have a kind of their own, so a link back to a parent cannot make this recursion
        // endless. The bookkeeping test applies to files and links only; a directory with such a
        // name is still entered.
        if (kind == Kind::Directory)
            ListFiles(path, out);
        else if ((kind == Kind::File || kind == Kind::Link) && !IsMarkerName(e.name))
            out->push_back(path);
    }
}

} // namespace

std::vector<std::string> FilesBelow(const std::string& dir) {
    std::vector<std::string> out;
    ListFiles(dir, &out);
    return out;
}

std::vector<Spec*> SpecsOf(gdmSpec list) {
    std::vector<Spec*> out;
    // Starts at the handle given, so a null list yields an empty vector.
    for (Spec* s = AsSpec(list); s; s = s->next)
        out.push_back(s);
    return out;
}

apr_array_header_t* PathArray(const std::vector<std::string>& paths, apr_pool_t* pool) {
    apr_array_header_t* a =
        apr_array_make(pool, static_cast<int>(paths.size()), sizeof(const char*));
    // Each string is copied into pool, so the array stays valid after paths is gone.
    for (const std::string& p : paths)
        APR_ARRAY_PUSH(a, const char*) = apr_pstrdup(pool, p.c_str());
    return a;
}

int UpdateToRevisions(Operation& op,
                      const std::map<svn_revnum_t, std::vector<std::string>>& byRevision,
                      apr_pool_t* pool, std::set<std::string>* refused) {
    int failed = 0;
    // One client call takes a single revision, hence a call for each group. A refused group does
    // not stop the ones after it.
    for (const auto& [rev, paths] : byRevision) {
        svn_opt_revision_t at;
        at.kind = svn_opt_revision_number;
        at.value.number = rev;
        // Depth empty, not sticky, limits the update to the named paths. The three TRUE flags let
        // unversioned files stand in the way, treat them as local modifications of incoming
        // additions, and create missing parent directories.
        if (svn_error_t* e =
                svn_client_update4(nullptr, PathArray(paths, pool), &at, svn_depth_empty, FALSE,
                                   FALSE, TRUE, TRUE, TRUE, op.ctx(), pool)) {
            SvnWarning(nullptr, e);
            // The error covers the call as a whole, so every path of the group is listed.
            if (refused)
                refused->insert(paths.begin(), paths.end());
            ++failed;
        }
    }
    return failed;
}

svn_opt_revision_t Head() {
    svn_opt_revision_t r;
    // The value part stays unset, since Subversion reads it only for number and date kinds.
    r.kind = svn_opt_revision_head;
    return r;
}

// Commit callback whose baton must point to an svn_revnum_t that outlives the commit. Give that
// variable a starting value: it is written only when the callback runs.
svn_error_t* StoreRevision(const svn_commit_info_t* info, void* baton, apr_pool_t*) {
    *static_cast<svn_revnum_t*>(baton) = info->revision;
    return SVN_NO_ERROR;
}

bool IsNotInVault(const svn_error_t* err) {
    // Subversion's layers report a missing node with different codes, so one of the three is
    // enough.
    return gdm::HasError(err, SVN_ERR_RA_ILLEGAL_URL) || gdm::HasError(err, SVN_ERR_FS_NOT_FOUND) ||
           gdm::HasError(err, SVN_ERR_ENTRY_NOT_FOUND);
}

// A false result has already been reported against spec, so the caller need only stop.
bool Probe(const std::string& url, Spec* spec) {
    std::string why;
    if (gdm::ProbeVault(url, gdm::VaultTimeoutSeconds(), &why))
        return true;
    Error(spec, why);
    return false;
}

bool ProbeForWrite(const std::string& url, Spec* spec) {
    // Probing first means that the wait for write locks is not begun on a vault that does not
    // answer. Whichever step fails reports its own reason, once.
    if (!Probe(url, spec))
        return false;
    std::string why;
    if (gdm::WaitForLocalVault(url, gdm::VaultTimeoutSeconds(), &why))
        return true;
    Error(spec, why);
    return false;
}

} // namespace gdm::detail
