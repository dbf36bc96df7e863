// libgdm's entry points: item handles, the status handler, and the operations over
// Subversion (see gdm.h for the model).
#include "platform/gdm.h"

#include "suite/gdm/base.h"
#include "suite/gdm/svn.h"
#include "suite/gdm/vault.h"

#include "platform/nmp.h"
#include "platform/qla.h"
#include "port/os.h"

#include <apr_md5.h>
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

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using gdm::ErrorText;
using gdm::SvnSession;

// ---- item handles

// One part of an item handle: absent, or a non-empty text. A pointer of its
// own, so that a list of many file items stays small.
class Part {
public:
    Part() = default;
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;

    explicit operator bool() const { return m_text != nullptr; }
    std::string str() const { return m_text ? std::string(m_text.get()) : std::string(); }
    // The text stays owned by this part. gdmInspectSpec hands this pointer to its caller, so it
    // holds until the part is set again or the item handle is freed. Null when the part is absent.
    char* data() const { return m_text.get(); }
    // Null or empty: absent.
    void Set(const char* text) {
        if (!text || !*text) {
            m_text.reset();
            return;
        }
        // The count includes the closing null: "abc" takes 4 bytes.
        std::size_t n = std::strlen(text) + 1;
        m_text.reset(new char[n]);
        std::memcpy(m_text.get(), text, n);
    }

private:
    std::unique_ptr<char[]> m_text;
};

// What a gdmSpec points to. A list is a chain through next, and a single item is a list of one, so
// the operations take both the same way. The head stands for the whole list; tail is kept up to
// date there.
struct Spec {
    Part lib, cell, view, file;
    Spec* next = nullptr;
    Spec* tail = nullptr; // the head's last item handle, so that appending is cheap
    bool listed = false;  // part of a list other than as its head
};

// The handle is an untyped pointer and nothing is checked here: it must come from gdmCreateSpec.
// Null stays null.
Spec* AsSpec(gdmSpec s) {
    return static_cast<Spec*>(s);
}

// ---- process-wide state: the integration area and the status handler

struct State {
    // Set and cleared together with area by gdmSetTvxlibFile. With both empty, items that name a
    // library cannot be resolved, and there is no integration area to check in from.
    std::string tvxlib; // absolute path of the mapping file; "" = none
    std::string area;   // its directory
    gdmStatusHandler handler = nullptr;
};

// One state for the whole process, made on first use. A new mapping file or handler therefore
// counts for the calls that follow, whatever item handles they use.
State& Global() {
    static State state;
    return state;
}

// Without a handler the message is dropped. The text lives only as long as the call, so a handler
// that keeps it must copy it. A null spec marks a message about the operation as a whole.
void Say(unsigned severity, int bare, Spec* spec, const char* source, const std::string& text) {
    if (gdmStatusHandler handler = Global().handler)
        handler(severity, bare, spec, source, text.c_str());
}
// Of the message helpers here this is the one that passes 1 for bare; the warnings and errors pass
// 0.
void Info(Spec* spec, const std::string& text) {
    Say(GDM_INFO, 1, spec, "gdm", text);
}
void Warn(Spec* spec, const std::string& text) {
    Say(GDM_WARNING, 0, spec, "gdm", text);
}
void Error(Spec* spec, const std::string& text) {
    Say(GDM_ERROR, 0, spec, "gdm", text);
}
// Takes the error over: callers do not clear it afterwards. An error that still belongs to
// Subversion, such as the one in a notification, is duplicated before it is passed in.
void SvnError(Spec* spec, svn_error_t* err) {
    Say(GDM_ERROR, 0, spec, "svn", ErrorText(err));
}
void SvnWarning(Spec* spec, svn_error_t* err) {
    Say(GDM_WARNING, 0, spec, "svn", ErrorText(err));
}

// ---- paths

bool IsBelowOrAt(const std::string& path, const std::string& dir) {
    // The root already ends in a slash, so the test below would look one character too far: in
    // "/a" the character after "/" is "a".
    if (dir == "/")
        return true;
    // A plain text comparison, so both paths must be absolute and normalized. The slash after the
    // prefix keeps "/a/bc" from counting as below "/a/b".
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                           path[dir.size()] == '/');
}

// path relative to dir ("" for dir itself); path must lie below or at dir.
std::string RelativeTo(const std::string& path, const std::string& dir) {
    if (path == dir)
        return {};
    // Cuts the directory and the slash behind it: "/a/b/c" relative to "/a" drops 3 characters and
    // gives "b/c". For the root there is just the one slash to drop.
    return path.substr(dir == "/" ? 1 : dir.size() + 1);
}

// "." and empty components dropped and ".." resolved as text, with "/" the
// only separator: a "\" in a name is part of the name (callers turn a typed
// path's "\" into "/" before they hand it over).
std::string NormalPath(const std::string& path) {
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    for (std::size_t i = 0; i <= path.size();) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        std::string part = path.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
            continue;
        }
        if (part == ".." && absolute)
            continue;
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k)
        out += (k ? "/" : "") + parts[k];
    return out.empty() ? (absolute ? "/" : ".") : out;
}

std::string CurrentDirectory() {
    std::string cwd;
    if (port::GetCurrentDirectory(&cwd))
        return {};
    return NormalPath(cwd);
}

std::string Absolute(const std::string& path, const std::string& cwd) {
    std::string p = port::path::ExpandTilde(path);
    if (!port::path::IsAbsolute(p))
        p = port::path::Join(cwd, p);
    return NormalPath(p);
}

bool IsMarkerName(const std::string& name) {
    return gdm::IsBookkeepingName(name);
}

// What is at a path, a final symbolic link not followed. The port layer's
// path functions would read a "\" as a separator; names read from the disk
// go to the file system as they are.
enum class Kind { None, File, Link, Directory, Other };

Kind LocalKind(const std::string& path) {
    apr_pool_t* pool = svn_pool_create(gdm::GlobalPool());
    svn_node_kind_t kind = svn_node_none;
    svn_boolean_t special = FALSE;
    svn_error_t* err = svn_io_check_special_path(path.c_str(), &kind, &special, pool);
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

// A directory, or a link to one (only an item itself may be such a link).
bool IsDir(const std::string& path) {
    port::FileStat st;
    return !port::Env::Current()->Stat(path, &st) && st.isDirectory;
}

bool Exists(const std::string& path) {
    return LocalKind(path) != Kind::None;
}

// The length of the valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xe  ? 3
                    : (c >> 3) == 0x1e ? 4
                                       : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    std::uint32_t cp = n == 1 ? c : c & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d >> 6) != 0x2)
            return 0;
        cp = (cp << 6) | (d & 0x3f);
    }
    static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return n;
}

// Why Subversion cannot keep a name (a path relative to an area or a
// working copy), "" when it can: a vault's paths are UTF-8 without control
// characters.
std::string AwkwardName(const std::string& rel) {
    for (std::size_t i = 0; i < rel.size();) {
        unsigned char c = static_cast<unsigned char>(rel[i]);
        if (c == '\n')
            return "it holds a line feed";
        if (c == '\r')
            return "it holds a carriage return";
        if (c == '\t')
            return "it holds a tab";
        if (c < 0x20 || c == 0x7f)
            return "it holds a control character";
        std::size_t n = Utf8Length(rel, i);
        if (n == 0)
            return "it is not UTF-8";
        i += n;
    }
    return {};
}

// A name as a message shows it: "\", line feed, carriage return and tab as
// "\\", "\n", "\r", "\t"; other control characters and bytes that are not
// UTF-8 as "\xHH".
std::string EscapedName(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        std::size_t n = Utf8Length(name, i);
        if (c == '\\' || c == '\n' || c == '\r' || c == '\t') {
            out += '\\';
            out += c == '\\' ? '\\' : c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
        } else if (n == 0 || c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out.append(name, i, n);
            i += n;
            continue;
        }
        ++i;
    }
    return out;
}

constexpr const char* kAdminDirectory = ".svn";

// Whether path lies in a working copy's administrative directory.
bool InAdminDirectory(const std::string& path) {
    // The name must fill a whole path component: "/a/.svn/entries" matches, "/a/.svnignore" and
    // "/a/x.svn" do not. After a miss the search goes on one character further, as a later
    // component may still match.
    for (std::size_t at = 0; (at = path.find(kAdminDirectory, at)) != std::string::npos; ++at) {
        const std::size_t end = at + std::strlen(kAdminDirectory);
        if ((at == 0 || path[at - 1] == '/') && (end == path.size() || path[end] == '/'))
            return true;
    }
    return false;
}

// Every regular file and symbolic link below dir (working-copy
// administrative directories and the vault's bookkeeping left out), in name
// order. No link below dir is followed: a link is listed as itself.
void ListFiles(const std::string& dir, std::vector<std::string>* out) {
    std::vector<port::DirEntry> entries;
    if (port::Env::Current()->ReadDirectory(dir, &entries))
        return;
    std::sort(entries.begin(), entries.end(),
              [](const port::DirEntry& a, const port::DirEntry& b) { return a.name < b.name; });
    for (const port::DirEntry& e : entries) {
        if (e.name == "." || e.name == ".." || e.name == kAdminDirectory)
            continue;
        std::string path = port::path::Join(dir, e.name);
        Kind kind = LocalKind(path);
        if (kind == Kind::Directory)
            ListFiles(path, out);
        else if ((kind == Kind::File || kind == Kind::Link) && !IsMarkerName(e.name))
            out->push_back(path);
    }
}

std::vector<std::string> FilesBelow(const std::string& dir) {
    std::vector<std::string> out;
    ListFiles(dir, &out);
    return out;
}

// ---- one item of an operation

struct Item {
    Spec* spec = nullptr;
    std::string abs;     // local absolute path
    std::string display; // as reported: relative to the current directory when below it
    std::string wcRoot;  // root of its working copy; "" when in none
    Kind kind = Kind::None; // what was at abs when it was resolved
};

// An operation's context: the session, the current directory, the mapping
// file's library access, and the map from paths to the items they belong to.
class Operation {
public:
    // The mapping file is opened at the first item that names a library, so there may be no handle
    // to release.
    ~Operation() {
        if (m_qla)
            qlaReleaseHandle(m_qla);
    }

    // Opens the session and checks the area's vault marker. False: the
    // operation does nothing (the problem has been reported).
    bool Begin() {
        // Comes first because Resolve and Display both need the directory. It is read once, so the
        // whole operation works from the same place.
        m_cwd = CurrentDirectory();
        if (m_cwd.empty()) {
            Error(nullptr, "Cannot read the current directory");
            return false;
        }
        if (!Global().area.empty()) {
            std::string url, why;
            // The marker reader answers 0 for a vault found, 1 for no marker and 2 for a marker it
            // cannot use. Just 2 stops the operation: a missing marker is normal before the first
            // check-in, and items in a working copy do not need one.
            if (gdm::ReadVaultMarker(Global().area, &url, &why) == 2) {
                Error(nullptr, why);
                return false;
            }
        }
        if (svn_error_t* err = m_svn.Open()) {
            SvnError(nullptr, err);
            return false;
        }
        // The session gets one fixed handler that passes on to the operation's own onNotify, so
        // each phase can set or clear that without touching the session. The handler holds this,
        // so an Operation must not move after Begin.
        m_svn.onNotify = [this](const svn_wc_notify_t* n) { Notify(n); };
        return true;
    }

    SvnSession& svn() { return m_svn; }
    apr_pool_t* pool() { return m_svn.pool(); }
    svn_client_ctx_t* ctx() { return m_svn.ctx(); }
    const std::string& cwd() const { return m_cwd; }

    // The current directory itself is shown in full, since its relative name would be empty.
    std::string Display(const std::string& abs) const {
        if (IsBelowOrAt(abs, m_cwd) && abs != m_cwd)
            return RelativeTo(abs, m_cwd);
        return abs;
    }

    // Resolves an item handle to a local path; false (reported) when it cannot be.
    bool Resolve(Spec* spec, Item* item) {
        item->spec = spec;
        if (spec->lib) {
            std::string dir;
            if (!LibraryDirectory(spec, spec->lib.str(), &dir))
                return false;
            dir = port::path::LexicallyNormal(dir); // as the mapping file spells it
            for (const Part* part : {&spec->cell, &spec->view}) {
                if (!*part)
                    continue;
                char mapped[NMP_MAPNAME_BUFSIZE];
                if (nmpMapName("Ident", "Filesys", part->data(), sizeof mapped, mapped) != 0) {
                    Error(spec, "The name \"" + part->str() + "\" cannot be a file name");
                    return false;
                }
                dir = port::path::Join(dir, mapped);
            }
            if (spec->file)
                dir = port::path::Join(dir, spec->file.str());
            item->abs = NormalPath(dir);
        } else if (spec->file) {
            item->abs = Absolute(spec->file.str(), m_cwd);
        } else {
            Error(spec, "The item names neither a library nor a file");
            return false;
        }
        item->display = Display(item->abs);
        item->kind = LocalKind(item->abs);
        item->wcRoot = WcRootOf(item->abs, item->kind);
        m_byPath[item->abs] = spec;
        return true;
    }

    // The root of the working copy that path lies in, "" when none.
    std::string WcRootOf(const std::string& path) { return WcRootOf(path, LocalKind(path)); }
    // The same for a path whose kind is known.
    std::string WcRootOf(const std::string& path, Kind kind) {
        // A link item belongs to the working copy of the directory it is in.
        std::string dir = kind == Kind::Directory ? path : port::path::ParentPath(path);
        auto cached = m_wcRoots.find(dir); // a directory already looked at
        if (cached != m_wcRoots.end())
            return cached->second;
        while (!IsDir(dir) && dir != "/" && !dir.empty())
            dir = port::path::ParentPath(dir);
        cached = m_wcRoots.find(dir);
        if (cached != m_wcRoots.end())
            return cached->second;
        std::string root = FindWcRoot(dir);
        m_wcRoots[dir] = root;
        return root;
    }

    // Forgets the item at abs: no path is looked up below it.
    void Forget(const std::string& abs) { m_byPath.erase(abs); }

    // Forgets what WcRootOf found (a directory just became a working copy).
    void ForgetWcRoots() { m_wcRoots.clear(); }

    std::string FindWcRoot(const std::string& dir) {
        bool marked = false;
        for (std::string d = dir; !d.empty(); d = port::path::ParentPath(d)) {
            if (IsDir(port::path::Join(d, ".svn"))) {
                marked = true;
                break;
            }
            if (d == "/")
                break;
        }
        if (!marked)
            return {};
        const char* root = nullptr;
        if (svn_error_t* err = svn_client_get_wc_root(&root, dir.c_str(), ctx(), pool(), pool())) {
            svn_error_clear(err);
            return {};
        }
        return root;
    }

    // The item handle a path belongs to: its own item, else the nearest item above.
    Spec* SpecOf(const std::string& path) const {
        // Climbs from the path towards the root: with an item for "/w/d", a message about
        // "/w/d/e/f" goes to that item. Null when no item lies on the way, which makes it a
        // message of the whole operation.
        for (std::string p = path; !p.empty(); p = port::path::ParentPath(p)) {
            auto it = m_byPath.find(p);
            if (it != m_byPath.end())
                return it->second;
            if (p == "/")
                break;
        }
        return nullptr;
    }

    // What the client calls report, per file.
    std::function<void(const svn_wc_notify_t*)> onNotify;
    int failures = 0;
    bool report = true;
    bool force = false; // a check-in sends files refused as out of date

private:
    // Opens the mapping file on first use and keeps it for the operation's other items. After a
    // failed open the handle is null again, so the next library item tries anew and gets its own
    // message.
    bool LibraryDirectory(Spec* spec, const std::string& lib, std::string* dir) {
        if (Global().tvxlib.empty()) {
            Error(spec, "No library mapping file is set for library " + lib);
            return false;
        }
        if (!m_qla) {
            int rc = qlaInitialize(Global().tvxlib.c_str(), nullptr, &m_qla);
            if (rc != 0) {
                Error(spec, "Cannot read the library mapping file " + Global().tvxlib);
                m_qla = nullptr;
                return false;
            }
        }
        std::vector<char> buf(4096);
        int rc = qlaGetPath(m_qla, 0, lib.c_str(), nullptr, nullptr, QLA_MODE_DEFINED, buf.data(),
                            buf.size());
        // One retry with 65536 bytes instead of 4096. If that is still too short, it ends in the
        // error below like any other failed look-up.
        if (rc == QLA_E_TOOLONG) {
            buf.resize(1 << 16);
            rc = qlaGetPath(m_qla, 0, lib.c_str(), nullptr, nullptr, QLA_MODE_DEFINED, buf.data(),
                            buf.size());
        }
        if (rc != 0) {
            Error(spec, "Library " + lib + " is not defined in " + Global().tvxlib);
            return false;
        }
        *dir = buf.data();
        return true;
    }

    // Phases that want no messages set onNotify to null, so an empty handler is a normal case
    // here.
    void Notify(const svn_wc_notify_t* n) {
        if (onNotify)
            onNotify(n);
    }

    SvnSession m_svn;
    std::string m_cwd;
    qlaHandle m_qla = nullptr;
    // Keys are normalized absolute paths. The handles are borrowed from the caller's list, which
    // must outlive the operation.
    std::map<std::string, Spec*> m_byPath;
    std::map<std::string, std::string> m_wcRoots;
};

// Copies the chain's pointers into a vector; the items stay the caller's.
std::vector<Spec*> SpecsOf(gdmSpec list) {
    std::vector<Spec*> out;
    for (Spec* s = AsSpec(list); s; s = s->next)
        out.push_back(s);
    return out;
}

// Copies the strings into the pool, so the array stays good after the vector is gone and lives as
// long as the pool does.
apr_array_header_t* PathArray(const std::vector<std::string>& paths, apr_pool_t* pool) {
    apr_array_header_t* a =
        apr_array_make(pool, static_cast<int>(paths.size()), sizeof(const char*));
    for (const std::string& p : paths)
        APR_ARRAY_PUSH(a, const char*) = apr_pstrdup(pool, p.c_str());
    return a;
}

svn_opt_revision_t Head() {
    svn_opt_revision_t r;
    r.kind = svn_opt_revision_head;
    return r;
}

// Subversion calls this after a commit that made a revision. When there was nothing to commit the
// number keeps its start value, SVN_INVALID_REVNUM, and WcCheckIn tells the two cases apart by
// that.
svn_error_t* StoreRevision(const svn_commit_info_t* info, void* baton, apr_pool_t*) {
    *static_cast<svn_revnum_t*>(baton) = info->revision;
    return SVN_NO_ERROR;
}

// Asked before the real work, so that a vault that does not answer is reported within the timeout.
// The message goes to spec, or to the whole operation when that is null.
bool Probe(const std::string& url, Spec* spec) {
    std::string why;
    if (gdm::ProbeVault(url, gdm::VaultTimeoutSeconds(), &why))
        return true;
    Error(spec, why);
    return false;
}

// Probe, then, for a local vault the operation is about to write to, the
// wait until no other process holds its write locks.
bool ProbeForWrite(const std::string& url, Spec* spec) {
    if (!Probe(url, spec))
        return false;
    std::string why;
    if (gdm::WaitForLocalVault(url, gdm::VaultTimeoutSeconds(), &why))
        return true;
    Error(spec, why);
    return false;
}

// ---- the vault of an area

// Creates the local repository an area gets when nothing names a vault;
// *dir is where.
bool CreateLocalVault(const std::string& area, std::string* url, std::string* dir,
                      apr_pool_t* pool) {
    *dir = gdm::DefaultVaultDirectory(area);
    svn_repos_t* repos = nullptr;
    if (svn_error_t* err =
            svn_repos_create(&repos, dir->c_str(), nullptr, nullptr, nullptr, nullptr, pool)) {
        SvnError(nullptr, err);
        return false;
    }
    const char* u = nullptr;
    if (svn_error_t* err = svn_uri_get_file_url_from_dirent(&u, dir->c_str(), pool)) {
        SvnError(nullptr, err);
        svn_error_clear(svn_repos_delete(dir->c_str(), pool)); // the error above counts
        return false;
    }
    *url = u;
    return true;
}

// The area's vault for a check-in: VRCSROOT, else $GDM_VAULT_URL, else a new
// local repository; written into VRCSROOT when it was not there. The
// marker's lock file is taken before anything is made, so that two first
// check-ins make one vault, and a vault whose marker cannot be written is
// removed again.
bool VaultForCheckIn(std::string* url, apr_pool_t* pool) {
    const std::string& area = Global().area;
    std::string why;
    int rc = gdm::ReadVaultMarker(area, url, &why);
    if (rc == 0)
        return true;
    if (rc == 2) {
        Error(nullptr, why);
        return false;
    }
    std::string setting;
    if (port::GetEnv("GDM_VAULT_URL", &setting) && !gdm::IsVaultUrl(setting)) {
        Error(nullptr, "GDM_VAULT_URL is not a Subversion URL: " + setting);
        return false;
    }
    gdm::LockFile lock;
    std::string notice;
    const bool taken = lock.Take(port::path::Join(area, gdm::kVaultMarker), &why, &notice);
    if (!notice.empty())
        Warn(nullptr, notice);
    if (!taken) {
        Error(nullptr,
              "Cannot name the vault in " + port::path::Join(area, gdm::kVaultMarker) + ": " + why);
        return false;
    }
    // Another first check-in may have named one meanwhile.
    rc = gdm::ReadVaultMarker(area, url, &why);
    if (rc != 1) {
        if (rc == 2)
            Error(nullptr, why);
        return rc == 0;
    }
    std::string made;
    if (!setting.empty())
        *url = setting;
    else if (!CreateLocalVault(area, url, &made, pool))
        return false;
    if (!gdm::WriteVaultMarker(lock, *url, &why)) {
        Error(nullptr, why);
        if (!made.empty())
            svn_error_clear(svn_repos_delete(made.c_str(), pool)); // nothing names it
        return false;
    }
    if (!made.empty())
        Info(nullptr, "Created the vault " + *url);
    return true;
}

// Subversion's URL functions expect the canonical form; a trailing slash, for one, is dropped. The
// result lives in the pool until it is copied into the string.
std::string CanonicalUrl(const std::string& url, apr_pool_t* pool) {
    return svn_uri_canonicalize(url.c_str(), pool);
}

// ---- check-in straight into the vault (items in no working copy)

// A local file as gdm versions it: a regular file's bytes, or a symbolic
// link as Subversion keeps one (svn:special with the text "link TARGET"),
// never the file it points to.
struct LocalFile {
    bool link = false;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
};

svn_error_t* LookAtLocal(const std::string& abs, LocalFile* out, apr_pool_t* pool) {
    apr_finfo_t info;
    SVN_ERR(svn_io_stat(&info, abs.c_str(),
                        APR_FINFO_LINK | APR_FINFO_TYPE | APR_FINFO_SIZE | APR_FINFO_MTIME, pool));
    out->link = info.filetype == APR_LNK;
    out->size = static_cast<std::uint64_t>(info.size);
    out->mtimeNs = static_cast<std::int64_t>(info.mtime) * 1000;
    return SVN_NO_ERROR;
}

// The local file's contents as they go into the vault.
svn_error_t* OpenLocal(const std::string& abs, bool link, svn_stream_t** in, apr_pool_t* pool) {
    if (link)
        return svn_subst_read_specialfile(in, abs.c_str(), pool, pool);
    return svn_stream_open_readonly(in, abs.c_str(), pool, pool);
}

// The MD5 of what the vault would get of a local file (read as a stream).
svn_error_t* LocalMd5(const std::string& abs, bool link, std::string* md5, apr_pool_t* pool) {
    svn_stream_t* in = nullptr;
    SVN_ERR(OpenLocal(abs, link, &in, pool));
    svn_checksum_t* sum = nullptr;
    SVN_ERR(svn_stream_contents_checksum(&sum, in, svn_checksum_md5, pool, pool));
    *md5 = svn_checksum_to_cstring(sum, pool);
    return SVN_NO_ERROR;
}

// Whether a local file is what a vault file holds, compared as the vault's
// copy streams in (neither is held whole; the transfer stops at the first
// difference). *md5 is the local copy's when they are the same.
svn_error_t* SameAsVaultFile(svn_ra_session_t* ra, const std::string& rel, svn_revnum_t rev,
                             const std::string& abs, const LocalFile& local, bool vaultSpecial,
                             const svn_dirent_t* dirent, bool* same, std::string* md5,
                             apr_pool_t* pool) {
    *same = false;
    if (vaultSpecial != local.link ||
        (!local.link && dirent && static_cast<std::uint64_t>(dirent->size) != local.size))
        return SVN_NO_ERROR;
    svn_stream_t* in = nullptr;
    SVN_ERR(OpenLocal(abs, local.link, &in, pool));
    svn_checksum_t* sum = nullptr;
    in = svn_stream_checksummed2(in, &sum, nullptr, svn_checksum_md5, TRUE, pool);
    struct Baton {
        svn_stream_t* local;
        bool same = true;
        std::vector<char> buf;
    } baton{in, true, {}};
    svn_stream_t* sink = svn_stream_create(&baton, pool);
    svn_stream_set_write(sink, [](void* b, const char* data, apr_size_t* len) -> svn_error_t* {
        auto* bt = static_cast<Baton*>(b);
        bt->buf.resize(*len);
        apr_size_t got = *len;
        SVN_ERR(svn_stream_read_full(bt->local, bt->buf.data(), &got));
        if (got != *len || std::memcmp(bt->buf.data(), data, *len) != 0) {
            bt->same = false;
            return svn_error_create(SVN_ERR_CEASE_INVOCATION, nullptr, nullptr);
        }
        return SVN_NO_ERROR;
    });
    svn_error_t* err = svn_ra_get_file(ra, rel.c_str(), rev, sink, nullptr, nullptr, pool);
    if (err && !baton.same && err->apr_err == SVN_ERR_CEASE_INVOCATION) {
        svn_error_clear(err); // stopped at the first difference
        return svn_stream_close(in);
    }
    if (err) {
        svn_error_clear(svn_stream_close(in)); // the transfer's error counts
        return err;
    }
    char extra;
    apr_size_t one = 1;
    SVN_ERR(svn_stream_read_full(in, &extra, &one));
    SVN_ERR(svn_stream_close(in));
    *same = one == 0;
    if (*same)
        *md5 = svn_checksum_to_cstring(sum, pool);
    return SVN_NO_ERROR;
}

struct DirectFile {
    std::string rel; // below the integration area
    Spec* spec;
    bool sent = false; // part of the commit
    // Found while the check-in is planned.
    svn_revnum_t base = SVN_INVALID_REVNUM; // what a change is sent against
    bool vaultSpecial = false;              // the vault keeps it as a link
    LocalFile local;                        // the local copy as looked at
    std::string md5;                        // of what was sent
};

// There is no deletion among these: a check-in does not remove a path from the vault because it is
// gone locally.
enum class Action { AddDir, AddFile, ChangeFile };

// One path the commit editor is driven to. Paths point into the files'
// rel or into the directories looked up, which stay put while the editor
// runs.
struct Step {
    const char* rel;
    Action action;
    DirectFile* file; // null for a directory
};

struct Drive {
    std::vector<Step> steps; // in strcmp order of rel while the editor runs
    std::string area;
    // The revision all look-ups are made at and changed files are opened against. If someone
    // commits the same file in between, the vault refuses the commit as out of date.
    svn_revnum_t base = SVN_INVALID_REVNUM;
};

std::string AbsoluteIn(const std::string& area, const std::string& rel) {
    return area + "/" + rel;
}

svn_error_t* SendContents(const svn_delta_editor_t* editor, void* fileBaton, DirectFile* file,
                          const std::string& abs, apr_pool_t* pool) {
    svn_txdelta_window_handler_t handler;
    void* handlerBaton;
    SVN_ERR(editor->apply_textdelta(fileBaton, nullptr, pool, &handler, &handlerBaton));
    svn_stream_t* in = nullptr;
    SVN_ERR(OpenLocal(abs, file->local.link, &in, pool));
    unsigned char digest[APR_MD5_DIGESTSIZE];
    SVN_ERR(svn_txdelta_send_stream(in, handler, handlerBaton, digest, pool));
    SVN_ERR(svn_stream_close(in));
    svn_checksum_t checksum{digest, svn_checksum_md5};
    file->md5 = svn_checksum_to_cstring(&checksum, pool);
    return editor->close_file(fileBaton, file->md5.c_str(), pool);
}

svn_error_t* DriveOne(void** dirBaton, const svn_delta_editor_t* editor, void*, void* parentBaton,
                      void* baton, const char* relpath, apr_pool_t* pool) {
    auto* d = static_cast<Drive*>(baton);
    auto at = std::lower_bound(
        d->steps.begin(), d->steps.end(), relpath,
        [](const Step& step, const char* rel) { return std::strcmp(step.rel, rel) < 0; });
    if (at == d->steps.end() || std::strcmp(at->rel, relpath) != 0)
        return svn_error_createf(SVN_ERR_ASSERTION_FAIL, nullptr, "Unexpected path %s", relpath);
    const Step& step = *at;
    *dirBaton = nullptr;
    // The driver gives each call a pool of its own, kept while a directory
    // is open and destroyed when it closes: what the editor keeps for a
    // directory goes with it.
    if (step.action == Action::AddDir)
        return editor->add_directory(relpath, parentBaton, nullptr, SVN_INVALID_REVNUM, pool,
                                     dirBaton);
    apr_pool_t* filePool = svn_pool_create(pool);
    void* fileBaton = nullptr;
    DirectFile* file = step.file;
    svn_error_t* err;
    if (step.action == Action::AddFile) {
        err = editor->add_file(relpath, parentBaton, nullptr, SVN_INVALID_REVNUM, filePool,
                               &fileBaton);
        // A link has no content of its own to lock.
        if (!err && !file->local.link)
            err = editor->change_file_prop(fileBaton, SVN_PROP_NEEDS_LOCK,
                                           svn_string_create(SVN_PROP_NEEDS_LOCK_VALUE, filePool),
                                           filePool);
    } else {
        // Against the file's base: Subversion refuses it when the vault
        // changed it since.
        err = editor->open_file(relpath, parentBaton, file->base, filePool, &fileBaton);
        if (!err && !file->local.link && file->vaultSpecial)
            err = editor->change_file_prop(fileBaton, SVN_PROP_SPECIAL, nullptr, filePool);
    }
    if (!err && file->local.link && !file->vaultSpecial)
        err =
            editor->change_file_prop(fileBaton, SVN_PROP_SPECIAL,
                                     svn_string_create(SVN_PROP_SPECIAL_VALUE, filePool), filePool);
    if (!err)
        err = SendContents(editor, fileBaton, file, AbsoluteIn(d->area, file->rel), filePool);
    svn_pool_destroy(filePool);
    return err;
}

// What kinds of node the vault holds at one revision, read a directory at
// a time: a check-in asks once per directory however many of its files it
// looks at.
class VaultListing {
public:
    VaultListing(svn_ra_session_t* ra, svn_revnum_t rev, apr_pool_t* pool)
        : m_ra(ra), m_rev(rev), m_pool(pool) {}

    // The vault's entry at rel below the root (its kind only); null when the
    // vault holds nothing there.
    svn_error_t* Find(const std::string& rel, const svn_dirent_t** out) {
        *out = nullptr;
        if (rel.empty())
            return SVN_NO_ERROR;
        const std::size_t slash = rel.rfind('/');
        const std::string dir = slash == std::string::npos ? std::string() : rel.substr(0, slash);
        apr_hash_t* entries = nullptr;
        SVN_ERR(Entries(dir, &entries));
        if (entries)
            *out = static_cast<const svn_dirent_t*>(
                svn_hash_gets(entries, rel.c_str() + (slash == std::string::npos ? 0 : slash + 1)));
        return SVN_NO_ERROR;
    }

private:
    // The entries of the directory dir; null when it is no directory there.
    svn_error_t* Entries(const std::string& dir, apr_hash_t** out) {
        auto it = m_dirs.find(dir);
        if (it != m_dirs.end()) {
            *out = it->second;
            return SVN_NO_ERROR;
        }
        *out = nullptr;
        const svn_dirent_t* self = nullptr;
        if (!dir.empty())
            SVN_ERR(Find(dir, &self));
        if (dir.empty() || (self && self->kind == svn_node_dir))
            SVN_ERR(svn_ra_get_dir2(m_ra, out, nullptr, nullptr, dir.c_str(), m_rev,
                                    SVN_DIRENT_KIND, m_pool));
        m_dirs[dir] = *out;
        return SVN_NO_ERROR;
    }

    svn_ra_session_t* m_ra;
    svn_revnum_t m_rev;
    apr_pool_t* m_pool; // the listings live here
    std::map<std::string, apr_hash_t*> m_dirs;
};

// What the vault changed after a revision, from its log (one request for
// the whole area): a file none of whose paths changed since its base is in
// the vault as the area's base record describes it.
class VaultChanges {
public:
    // The changes after `since` up to `latest`, below the session's URL.
    svn_error_t* Read(svn_ra_session_t* ra, svn_revnum_t since, svn_revnum_t latest,
                      apr_pool_t* pool) {
        m_since = since;
        m_latest = latest;
        if (since >= latest)
            return SVN_NO_ERROR;
        const char* below = nullptr;
        const char* url = nullptr;
        SVN_ERR(svn_ra_get_session_url(ra, &url, pool));
        SVN_ERR(svn_ra_get_path_relative_to_root(ra, &below, url, pool));
        m_prefix = std::string("/") + below;
        if (m_prefix != "/")
            m_prefix += "/";
        apr_array_header_t* paths = apr_array_make(pool, 1, sizeof(const char*));
        APR_ARRAY_PUSH(paths, const char*) = "";
        apr_array_header_t* revprops = apr_array_make(pool, 0, sizeof(const char*));
        return svn_ra_get_log2(ra, paths, latest, since + 1, 0, TRUE, TRUE, FALSE, revprops,
                               Receive, this, pool);
    }

    // Whether the vault changed rel (or replaced, added or removed a
    // directory above it) after rev.
    bool ChangedAfter(const std::string& rel, svn_revnum_t rev) const {
        if (rev < m_since || rev > m_latest)
            return true; // outside what was asked: not known
        auto it = m_touched.find(rel);
        if (it != m_touched.end() && it->second > rev)
            return true;
        for (std::size_t at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1)) {
            auto dir = m_moved.find(rel.substr(0, at));
            if (dir != m_moved.end() && dir->second > rev)
                return true;
        }
        return false;
    }

private:
    static svn_error_t* Receive(void* baton, svn_log_entry_t* entry, apr_pool_t* pool) {
        auto* self = static_cast<VaultChanges*>(baton);
        if (!entry->changed_paths2)
            return SVN_NO_ERROR;
        for (apr_hash_index_t* hi = apr_hash_first(pool, entry->changed_paths2); hi;
             hi = apr_hash_next(hi)) {
            const std::string path = static_cast<const char*>(apr_hash_this_key(hi));
            const auto* change = static_cast<const svn_log_changed_path2_t*>(apr_hash_this_val(hi));
            if (path.compare(0, self->m_prefix.size(), self->m_prefix) != 0)
                continue;
            const std::string rel = path.substr(self->m_prefix.size());
            svn_revnum_t& touched = self->m_touched[rel];
            touched = std::max(touched, entry->revision);
            if (change->action != 'M') {
                svn_revnum_t& moved = self->m_moved[rel];
                moved = std::max(moved, entry->revision);
            }
        }
        return SVN_NO_ERROR;
    }

    svn_revnum_t m_since = 0, m_latest = 0;
    std::string m_prefix = "/";
    std::map<std::string, svn_revnum_t> m_touched, m_moved;
};

// Subversion's own text for a file the vault changed since a revision.
std::string OutOfDateText(const std::string& rel) {
    return ErrorText(svn_error_createf(SVN_ERR_FS_TXN_OUT_OF_DATE, nullptr,
                                       "File '/%s' is out of date", rel.c_str()));
}

// Whether the local copy is what the area had at its base: the size and
// time tell without reading, else the checksum (the record then learns the
// new time).
svn_error_t* UnchangedSinceBase(const DirectFile& f, const gdm::BaseEntry& base,
                                const std::string& abs, gdm::BaseRecord& record, bool* unchanged,
                                apr_pool_t* pool) {
    *unchanged =
        base.link == f.local.link && base.size == f.local.size && base.mtimeNs == f.local.mtimeNs;
    if (*unchanged || base.md5.empty() || base.link != f.local.link)
        return SVN_NO_ERROR;
    std::string md5;
    SVN_ERR(LocalMd5(abs, f.local.link, &md5, pool));
    *unchanged = md5 == base.md5;
    if (*unchanged)
        record.Set(f.rel, {base.revision, f.local.size, f.local.mtimeNs, f.local.link, md5});
    return SVN_NO_ERROR;
}

// Decides whether a file the vault holds goes into the check-in: *send
// false when it is not sent (unchanged, or refused and reported). f.base is
// the revision the area's copy stands on (invalid when refused). The base
// record learns what the area now knows of it. sameSinceBase: the vault
// is known not to have changed the file since its base, which then costs no
// request unless its base cannot tell whether the local copy changed.
svn_error_t* PlanChange(Operation& op, svn_ra_session_t* ra, svn_revnum_t latest, DirectFile& f,
                        bool sameSinceBase, gdm::BaseRecord& record, const std::string& area,
                        bool* send, apr_pool_t* pool) {
    *send = false;
    const std::string abs = AbsoluteIn(area, f.rel);
    svn_dirent_t* dirent = nullptr;
    svn_revnum_t changed = latest;
    auto lookUp = [&]() -> svn_error_t* {
        SVN_ERR(svn_ra_stat(ra, f.rel.c_str(), latest, &dirent, pool));
        changed = dirent ? dirent->created_rev : latest;
        return SVN_NO_ERROR;
    };
    const gdm::BaseEntry* known = record.Find(f.rel);
    if (sameSinceBase && known)
        changed = known->revision;
    else
        SVN_ERR(lookUp());
    SVN_ERR(LookAtLocal(abs, &f.local, pool));
    auto remember = [&](svn_revnum_t rev, const std::string& md5) {
        record.Set(f.rel, {rev, f.local.size, f.local.mtimeNs, f.local.link, md5});
    };
    const gdm::BaseEntry* base = record.Find(f.rel);
    if (base) {
        bool unchanged = false;
        SVN_ERR(UnchangedSinceBase(f, *base, abs, record, &unchanged, pool));
        if (unchanged) {
            f.base = base->revision;
            if (changed > base->revision)
                Info(f.spec, op.Display(abs) + " is unchanged here since revision " +
                                 std::to_string(base->revision) + "; the vault has revision " +
                                 std::to_string(changed) +
                                 ": fetch it to bring this copy up "
                                 "to date");
            return SVN_NO_ERROR;
        }
        // The vault's copy is still the one of the base, which the local
        // copy is known to differ from: sent without reading the vault's.
        if (changed <= base->revision && (!base->md5.empty() || base->link != f.local.link)) {
            f.vaultSpecial = base->link;
            f.base = base->revision;
            *send = true;
            return SVN_NO_ERROR;
        }
    }
    if (sameSinceBase && known)
        SVN_ERR(lookUp());
    if (dirent && dirent->has_props) {
        apr_hash_t* props = nullptr;
        SVN_ERR(svn_ra_get_file(ra, f.rel.c_str(), latest, nullptr, nullptr, &props, pool));
        f.vaultSpecial = props && svn_hash_gets(props, SVN_PROP_SPECIAL);
    }
    bool same = false;
    std::string md5;
    SVN_ERR(SameAsVaultFile(ra, f.rel, latest, abs, f.local, f.vaultSpecial, dirent, &same, &md5,
                            pool));
    if (same) {
        remember(changed, md5);
        f.base = latest;
        return SVN_NO_ERROR;
    }
    if (base && changed <= base->revision) {
        f.base = base->revision;
        *send = true;
        return SVN_NO_ERROR;
    }
    if (op.force) {
        f.base = latest;
        *send = true;
        Info(f.spec, "Sent by force: " + op.Display(abs) + " replaces the vault's revision " +
                         std::to_string(changed));
        return SVN_NO_ERROR;
    }
    std::string why =
        base ? " was changed in the vault (revision " + std::to_string(changed) +
                   ") since revision " + std::to_string(base->revision) +
                   ", the one this area last checked in or fetched, and here too"
             : " differs from the vault's latest copy (revision " + std::to_string(changed) +
                   ") and this area holds no record of the revision its copy came from";
    Warn(f.spec,
         "Not checked in: " + op.Display(abs) + why + ". " + OutOfDateText(f.rel) +
             "\nFetch it first" +
             (base ? std::string() : ", or check it in with force to send this copy anyway"));
    op.failures++;
    return SVN_NO_ERROR;
}

void DirectCheckIn(Operation& op, const std::string& vaultUrl, std::vector<DirectFile>& files,
                   const std::string& comment) {
    apr_pool_t* pool = op.pool();
    std::string url = CanonicalUrl(vaultUrl, pool);
    if (!ProbeForWrite(url, nullptr)) {
        op.failures++;
        return;
    }
    svn_ra_session_t* ra = nullptr;
    if (svn_error_t* err =
            svn_client_open_ra_session2(&ra, url.c_str(), nullptr, op.ctx(), pool, pool)) {
        SvnError(nullptr, err);
        op.failures++;
        return;
    }
    Drive drive;
    drive.area = Global().area;
    if (svn_error_t* err = svn_ra_get_latest_revnum(ra, &drive.base, pool)) {
        SvnError(nullptr, err);
        op.failures++;
        return;
    }
    gdm::BaseRecord record;
    std::string why, notice;
    if (!record.Load(drive.area, &why)) {
        Error(nullptr, why);
        op.failures++;
        return;
    }
    // The record keeps what was learnt, whatever becomes of the commit.
    struct SaveRecord {
        gdm::BaseRecord& record;
        Operation& op;
        ~SaveRecord() {
            std::string error, note;
            bool saved = record.Save(&error, &note);
            if (!note.empty())
                Warn(nullptr, note);
            if (!saved) {
                Warn(nullptr, error);
                op.failures++;
            }
        }
    } saveRecord{record, op};
    // What the vault holds at the directories, looked up top-down: below a
    // new directory everything is new. A directory this commit adds is
    // svn_node_unknown; its step names it by its key here.
    std::map<std::string, svn_node_kind_t> known{{"", svn_node_dir}};
    VaultListing listing(ra, drive.base, pool);
    apr_pool_t* iter = svn_pool_create(pool);
    std::function<svn_error_t*(const std::string&, svn_node_kind_t*)> kindOf =
        [&](const std::string& rel, svn_node_kind_t* kind) -> svn_error_t* {
        auto it = known.find(rel);
        if (it != known.end()) {
            *kind = it->second;
            return SVN_NO_ERROR;
        }
        svn_node_kind_t parent;
        SVN_ERR(kindOf(svn_relpath_dirname(rel.c_str(), iter), &parent));
        const svn_dirent_t* entry = nullptr;
        if (parent == svn_node_dir)
            SVN_ERR(listing.Find(rel, &entry));
        *kind = entry ? entry->kind : svn_node_none;
        known[rel] = *kind;
        return SVN_NO_ERROR;
    };
    // A file named twice is planned and sent once.
    std::sort(files.begin(), files.end(),
              [](const DirectFile& a, const DirectFile& b) { return a.rel < b.rel; });
    files.erase(
        std::unique(files.begin(), files.end(),
                    [](const DirectFile& a, const DirectFile& b) { return a.rel == b.rel; }),
        files.end());
    drive.steps.reserve(files.size());
    // What the vault changed since the oldest base of the files.
    VaultChanges changes;
    {
        svn_revnum_t oldest = drive.base;
        for (const DirectFile& f : files)
            if (const gdm::BaseEntry* base = record.Find(f.rel))
                oldest = std::min<svn_revnum_t>(oldest, base->revision);
        if (svn_error_t* err = changes.Read(ra, oldest, drive.base, iter)) {
            SvnError(nullptr, err);
            op.failures++;
            svn_pool_destroy(iter);
            return;
        }
    }
    bool bad = false;
    for (DirectFile& f : files) {
        svn_pool_clear(iter);
        // A file the vault has as the base record knows it: its directories
        // are there as they were, and the record tells what changed here.
        if (const gdm::BaseEntry* base = record.Find(f.rel);
            base && !changes.ChangedAfter(f.rel, base->revision)) {
            bool send = false;
            if (svn_error_t* e =
                    PlanChange(op, ra, drive.base, f, true, record, drive.area, &send, iter)) {
                SvnError(f.spec, e);
                bad = true;
                break;
            }
            if (send)
                drive.steps.push_back({f.rel.c_str(), Action::ChangeFile, &f});
            continue;
        }
        std::string dir = svn_relpath_dirname(f.rel.c_str(), iter);
        // Ancestors first, so that new directories are added in order.
        std::vector<std::string> chain;
        for (std::string d = dir; !d.empty(); d = svn_relpath_dirname(d.c_str(), iter))
            chain.push_back(d);
        svn_error_t* err = SVN_NO_ERROR;
        const std::size_t stepsBefore = drive.steps.size();
        for (auto it = chain.rbegin(); it != chain.rend() && !err; ++it) {
            svn_node_kind_t k;
            err = kindOf(*it, &k);
            if (err)
                break;
            if (k == svn_node_none) {
                auto added = known.find(*it); // kindOf has entered it
                added->second = svn_node_unknown;
                drive.steps.push_back({added->first.c_str(), Action::AddDir, nullptr});
            } else if (k != svn_node_dir && k != svn_node_unknown) {
                Error(f.spec, "The vault holds a file where " +
                                  op.Display(AbsoluteIn(drive.area, f.rel)) +
                                  " needs the directory " + *it);
                bad = true;
                break;
            }
        }
        // The file itself is not remembered: only directories are asked for again.
        svn_node_kind_t k = svn_node_none;
        const svn_dirent_t* entry = nullptr;
        if (!err && !bad) {
            svn_node_kind_t parent = svn_node_dir;
            if (!dir.empty())
                err = kindOf(dir, &parent);
            if (!err && parent == svn_node_dir)
                err = listing.Find(f.rel, &entry);
            if (entry)
                k = entry->kind;
        }
        if (err) {
            SvnError(f.spec, err);
            bad = true;
            break;
        }
        if (bad)
            break;
        if (k == svn_node_none) {
            const std::string abs = AbsoluteIn(drive.area, f.rel);
            svn_error_t* e = LookAtLocal(abs, &f.local, iter);
            // A file the area checked in before that is gone from the vault
            // was removed there since: not sent again unless forced.
            const gdm::BaseEntry* base = record.Find(f.rel);
            bool unchanged = false;
            if (!e && base && !op.force)
                e = UnchangedSinceBase(f, *base, abs, record, &unchanged, iter);
            if (e) {
                SvnError(f.spec, e);
                bad = true;
                break;
            }
            if (base && !op.force) {
                // Nor are the directories it would have brought back.
                while (drive.steps.size() > stepsBefore) {
                    known[drive.steps.back().rel] = svn_node_none;
                    drive.steps.pop_back();
                }
                if (unchanged) {
                    Info(f.spec, op.Display(abs) + " was removed from the vault since revision " +
                                     std::to_string(base->revision) + ": it is not sent again");
                } else {
                    Warn(f.spec, "Not checked in: " + op.Display(abs) +
                                     " was removed from the vault since revision " +
                                     std::to_string(base->revision) +
                                     ", the one this area last checked in or fetched, and "
                                     "changed here. " +
                                     OutOfDateText(f.rel) +
                                     "\nCheck it in with force to add this copy again");
                    op.failures++;
                }
                continue;
            }
            drive.steps.push_back({f.rel.c_str(), Action::AddFile, &f});
        } else if (k == svn_node_file) {
            bool send = false;
            if (svn_error_t* e =
                    PlanChange(op, ra, drive.base, f, false, record, drive.area, &send, iter)) {
                SvnError(f.spec, e);
                bad = true;
                break;
            }
            if (send)
                drive.steps.push_back({f.rel.c_str(), Action::ChangeFile, &f});
        } else {
            Error(f.spec, "The vault holds a directory where " +
                              op.Display(AbsoluteIn(drive.area, f.rel)) + " is a file");
            bad = true;
            break;
        }
    }
    svn_pool_destroy(iter);
    if (bad) {
        op.failures++;
        return;
    }
    auto before = [](const Step& a, const Step& b) { return std::strcmp(a.rel, b.rel) < 0; };
    std::sort(drive.steps.begin(), drive.steps.end(), before);
    bool anyFile = false;
    for (const Step& step : drive.steps)
        if (step.file) {
            step.file->sent = true;
            anyFile = true;
        }
    if (!anyFile) {
        if (op.failures == 0)
            Info(nullptr, "Nothing to check in: the vault holds every item as it is");
        return;
    }
    apr_hash_t* revprops = apr_hash_make(pool);
    svn_hash_sets(revprops, SVN_PROP_REVISION_LOG, svn_string_create(comment.c_str(), pool));
    const svn_delta_editor_t* editor = nullptr;
    void* editBaton = nullptr;
    svn_revnum_t committed = SVN_INVALID_REVNUM;
    svn_error_t* err = svn_ra_get_commit_editor3(ra, &editor, &editBaton, revprops, StoreRevision,
                                                 &committed, nullptr, FALSE, pool);
    if (!err) {
        apr_array_header_t* paths =
            apr_array_make(pool, static_cast<int>(drive.steps.size()), sizeof(const char*));
        for (const Step& step : drive.steps)
            APR_ARRAY_PUSH(paths, const char*) = step.rel;
        err = svn_delta_path_driver3(editor, editBaton, paths, TRUE, DriveOne, &drive, pool);
        if (err)
            svn_error_clear(editor->abort_edit(editBaton, pool)); // the drive's error counts
        else
            err = editor->close_edit(editBaton, pool);
    }
    if (err) {
        SvnError(nullptr, err);
        op.failures++;
        return;
    }
    drive.steps = {}; // they point into the files' paths, which go to the record
    for (DirectFile& f : files)
        if (f.sent) {
            if (op.report)
                Info(f.spec, "Checked in " + op.Display(AbsoluteIn(drive.area, f.rel)));
            record.Set(std::move(f.rel),
                       {committed, f.local.size, f.local.mtimeNs, f.local.link, std::move(f.md5)});
        }
    Info(nullptr, "Committed revision " + std::to_string(committed) + " to " + url);
}

// ---- check-in through a working copy

// The locks this working copy holds at path (and below it with
// svn_depth_infinity): the paths and their tokens.
struct LocalLocks {
    std::vector<std::string> paths;
    std::set<std::string> tokens;
};

// Works from the working copy alone, without asking the vault: st->lock is the lock recorded here.
// Results are added to out, so several calls can fill the same record, as WcCheckIn does.
svn_error_t* CollectLocalLocks(Operation& op, const std::string& path, svn_depth_t depth,
                               LocalLocks* out, apr_pool_t* pool) {
    svn_client_status_func_t collect = [](void* baton, const char* p, const svn_client_status_t* st,
                                          apr_pool_t*) -> svn_error_t* {
        if (st->lock) {
            auto* locks = static_cast<LocalLocks*>(baton);
            locks->paths.push_back(p);
            if (st->lock->token)
                locks->tokens.insert(st->lock->token);
        }
        return SVN_NO_ERROR;
    };
    svn_opt_revision_t working;
    working.kind = svn_opt_revision_working;
    return svn_client_status6(nullptr, op.ctx(), path.c_str(), &working, depth, TRUE, FALSE, TRUE,
                              TRUE, TRUE, FALSE, nullptr, collect, out, pool);
}

// Files of the list this working copy does not hold that the vault has:
// they become the working copy's own, kept as they are (a change where they
// differ from the vault's), at the revision the area's base record gives
// them, so that the commit replaces no revision the area has not seen. A
// file the record refuses stays out of the working copy and the commit:
// its path is added to *refused.
void TakeOverFromVault(Operation& op, const std::string& vaultUrl,
                       const std::vector<std::pair<std::string, Spec*>>& files,
                       std::set<std::string>* refused) {
    apr_pool_t* pool = op.pool();
    const std::string& area = Global().area;
    std::vector<std::pair<std::string, Spec*>> unversioned;
    apr_pool_t* iter = svn_pool_create(pool);
    for (const auto& [path, spec] : files) {
        svn_pool_clear(iter);
        svn_node_kind_t kind = svn_node_unknown;
        if (svn_error_t* err =
                svn_wc_read_kind2(&kind, op.ctx()->wc_ctx, path.c_str(), FALSE, FALSE, iter))
            svn_error_clear(err); // the commit reports it
        else if (kind == svn_node_none && IsBelowOrAt(path, area))
            unversioned.emplace_back(path, spec);
    }
    if (unversioned.empty()) {
        svn_pool_destroy(iter);
        return;
    }
    std::string url = CanonicalUrl(vaultUrl, pool);
    svn_ra_session_t* ra = nullptr;
    svn_revnum_t latest = SVN_INVALID_REVNUM;
    gdm::BaseRecord record;
    std::string why;
    svn_error_t* err = svn_client_open_ra_session2(&ra, url.c_str(), nullptr, op.ctx(), pool, pool);
    if (!err)
        err = svn_ra_get_latest_revnum(ra, &latest, pool);
    if (err || !record.Load(area, &why)) {
        // Nothing is taken over: what the vault has already is refused by
        // the commit instead of being replaced.
        if (err)
            SvnWarning(nullptr, err);
        else
            Warn(nullptr, why);
        svn_pool_destroy(iter);
        return;
    }
    std::map<svn_revnum_t, std::vector<std::string>> byRevision;
    for (const auto& [path, spec] : unversioned) {
        svn_pool_clear(iter);
        DirectFile f;
        f.rel = RelativeTo(path, area);
        f.spec = spec;
        svn_node_kind_t kind = svn_node_none;
        bool send = false;
        err = svn_ra_check_path(ra, f.rel.c_str(), latest, &kind, iter);
        if (!err && kind == svn_node_file)
            err = PlanChange(op, ra, latest, f, false, record, area, &send, iter);
        if (err) {
            SvnError(spec, err);
            op.failures++;
            refused->insert(path);
            continue;
        }
        if (kind != svn_node_file)
            continue; // new: added by the commit
        if (SVN_IS_VALID_REVNUM(f.base))
            byRevision[f.base].push_back(path);
        else
            refused->insert(path);
    }
    svn_pool_destroy(iter);
    std::string note;
    if (!record.Save(&why, &note))
        Warn(nullptr, why);
    if (!note.empty())
        Warn(nullptr, note);
    op.onNotify = nullptr;
    for (const auto& [rev, paths] : byRevision) {
        svn_opt_revision_t at;
        at.kind = svn_opt_revision_number;
        at.value.number = rev;
        if (svn_error_t* e =
                svn_client_update4(nullptr, PathArray(paths, pool), &at, svn_depth_empty, FALSE,
                                   FALSE, TRUE, TRUE, TRUE, op.ctx(), pool)) {
            SvnWarning(nullptr, e);
            refused->insert(paths.begin(), paths.end()); // never added over the vault's
            op.failures++;
        }
    }
}

// Whether a failed commit was refused because the vault changed a file
// since the working copy's copy of it.
bool IsOutOfDate(const svn_error_t* err) {
    return gdm::HasError(err, SVN_ERR_WC_NOT_UP_TO_DATE) ||
           gdm::HasError(err, SVN_ERR_FS_TXN_OUT_OF_DATE) ||
           gdm::HasError(err, SVN_ERR_RA_OUT_OF_DATE);
}

// The changed files among a commit's targets that the vault changed (or
// removed) since the revision this working copy's copy of them came from:
// each gets a WARNING with Subversion's out-of-date text and the hint to
// fetch it first.
std::set<std::string> RefuseOutOfDate(Operation& op, const std::vector<std::string>& targets) {
    std::set<std::string> stale;
    apr_pool_t* pool = op.pool();
    apr_pool_t* iter = svn_pool_create(pool);
    struct Vault {
        svn_ra_session_t* ra = nullptr;
        svn_revnum_t latest = SVN_INVALID_REVNUM;
    };
    std::map<std::string, Vault> vaults; // by repository root
    for (const std::string& path : targets) {
        svn_pool_clear(iter);
        svn_wc_status3_t* st = nullptr;
        svn_error_t* err = svn_wc_status3(&st, op.ctx()->wc_ctx, path.c_str(), iter, iter);
        if (err || !st->versioned || st->kind != svn_node_file || !st->repos_relpath ||
            !st->repos_root_url || st->node_status == svn_wc_status_added ||
            st->node_status == svn_wc_status_replaced ||
            (st->text_status != svn_wc_status_modified &&
             st->prop_status != svn_wc_status_modified)) {
            svn_error_clear(err); // the commit reports what is wrong with it
            continue;
        }
        Vault& v = vaults[st->repos_root_url];
        svn_dirent_t* dirent = nullptr;
        if (!v.ra && !(err = svn_client_open_ra_session2(&v.ra, st->repos_root_url, nullptr,
                                                         op.ctx(), pool, pool)))
            err = svn_ra_get_latest_revnum(v.ra, &v.latest, pool);
        if (!err && !SVN_IS_VALID_REVNUM(v.latest))
            continue; // the vault could not be asked: the commit's error stands
        if (!err)
            err = svn_ra_stat(v.ra, st->repos_relpath, v.latest, &dirent, iter);
        if (err) {
            svn_error_clear(err); // the commit reports it
            continue;
        }
        if (dirent && dirent->created_rev <= st->revision)
            continue;
        const std::string why =
            dirent ? " was changed in the vault (revision " + std::to_string(dirent->created_rev) +
                         ") since revision " + std::to_string(st->revision) +
                         ", the one the copy here came from, and here too"
                   : " was removed from the vault since revision " + std::to_string(st->revision) +
                         ", the one the copy here came from, and changed here";
        Warn(op.SpecOf(path), "Not checked in: " + op.Display(path) + why + ". " +
                                  OutOfDateText(st->repos_relpath) + "\nFetch it first");
        op.failures++;
        stale.insert(path);
    }
    svn_pool_destroy(iter);
    return stale;
}

// The client configuration for adding files: the user's, with
// svn:needs-lock an automatic property of every file (Subversion gives a
// link none), and the user's own automatic properties only when the user
// enabled them. The pattern is one the user's configuration does not use.
svn_error_t* ConfigWithNeedsLock(apr_hash_t* config, apr_hash_t** out, apr_pool_t* pool) {
    svn_config_t* cfg =
        config ? static_cast<svn_config_t*>(svn_hash_gets(config, SVN_CONFIG_CATEGORY_CONFIG))
               : nullptr;
    svn_config_t* adding = nullptr;
    if (cfg)
        SVN_ERR(svn_config_dup(&adding, cfg, pool));
    else
        SVN_ERR(svn_config_create2(&adding, FALSE, FALSE, pool));
    svn_boolean_t enabled = FALSE;
    SVN_ERR(svn_config_get_bool(adding, &enabled, SVN_CONFIG_SECTION_MISCELLANY,
                                SVN_CONFIG_OPTION_ENABLE_AUTO_PROPS, FALSE));
    std::set<std::string> patterns;
    svn_config_enumerate2(
        adding, SVN_CONFIG_SECTION_AUTO_PROPS,
        [](const char* name, const char*, void* baton, apr_pool_t*) -> svn_boolean_t {
            static_cast<std::set<std::string>*>(baton)->insert(name);
            return TRUE;
        },
        &patterns, pool);
    if (!enabled)
        for (const std::string& name : patterns)
            svn_config_set(adding, SVN_CONFIG_SECTION_AUTO_PROPS, name.c_str(), ""); // none
    std::string every = "*";
    while (patterns.count(every))
        every += "*";
    svn_config_set(adding, SVN_CONFIG_SECTION_AUTO_PROPS, every.c_str(),
                   (std::string(SVN_PROP_NEEDS_LOCK) + "=" + SVN_PROP_NEEDS_LOCK_VALUE).c_str());
    svn_config_set_bool(adding, SVN_CONFIG_SECTION_MISCELLANY, SVN_CONFIG_OPTION_ENABLE_AUTO_PROPS,
                        TRUE);
    *out = config ? apr_hash_copy(pool, config) : apr_hash_make(pool);
    svn_hash_sets(*out, SVN_CONFIG_CATEGORY_CONFIG, adding);
    return SVN_NO_ERROR;
}

// Whether every file and link below dir is one of the files to add, and
// every directory below it holds one somewhere: dir can then be added whole
// in one call. Memoized for every directory looked at.
bool WholeTreeListed(const std::string& dir, const std::set<std::string>& listed,
                     const std::set<std::string>& holders, std::map<std::string, bool>* memo) {
    auto known = memo->find(dir);
    if (known != memo->end())
        return known->second;
    bool whole = holders.count(dir) > 0;
    std::vector<port::DirEntry> entries;
    if (whole && port::Env::Current()->ReadDirectory(dir, &entries))
        whole = false;
    for (const port::DirEntry& e : entries) {
        if (e.name == "." || e.name == "..")
            continue;
        if (e.name == kAdminDirectory) {
            whole = false; // a working copy of its own
            continue;
        }
        const std::string path = port::path::Join(dir, e.name);
        if (listed.count(path))
            continue;
        const Kind kind = LocalKind(path);
        if (kind == Kind::Directory)
            whole = WholeTreeListed(path, listed, holders, memo) && whole;
        else if (kind == Kind::File || kind == Kind::Link)
            whole = false;
    }
    (*memo)[dir] = whole;
    return whole;
}

// Whether every file and link in dir is one of the files to add: dir can
// then be added with its files in one call.
bool AllFilesListed(const std::string& dir, const std::set<std::string>& listed) {
    std::vector<port::DirEntry> entries;
    if (port::Env::Current()->ReadDirectory(dir, &entries))
        return false;
    for (const port::DirEntry& e : entries) {
        if (e.name == "." || e.name == ".." || e.name == kAdminDirectory)
            continue;
        const std::string path = port::path::Join(dir, e.name);
        if (listed.count(path))
            continue;
        const Kind kind = LocalKind(path);
        if (kind == Kind::File || kind == Kind::Link)
            return false;
    }
    return true;
}

// A commit reads every directory it adds, and fails on an entry whose name
// Subversion cannot keep, though the entry itself is never added. So a new
// directory that holds such an entry (and each new directory it is in) is
// made in the vault first, in a commit of its own, and fetched into the
// working copy without its entries: its files then go in by themselves.
void MakeAwkwardHoldersFirst(Operation& op, const std::string& root,
                             const std::vector<std::pair<std::string, Spec*>>& files,
                             const std::string& comment) {
    apr_pool_t* pool = svn_pool_create(op.pool());
    std::map<std::string, bool> unversioned; // directory -> no node of the working copy
    auto isNew = [&](const std::string& dir) {
        auto known = unversioned.find(dir);
        if (known != unversioned.end())
            return known->second;
        svn_node_kind_t kind = svn_node_unknown;
        svn_error_t* err = svn_wc_read_kind2(&kind, op.ctx()->wc_ctx, dir.c_str(), FALSE, FALSE,
                                             pool);
        const bool none = !err && kind == svn_node_none;
        svn_error_clear(err);
        unversioned[dir] = none;
        return none;
    };
    auto holdsAwkward = [](const std::string& dir) {
        std::vector<port::DirEntry> entries;
        if (port::Env::Current()->ReadDirectory(dir, &entries))
            return false;
        for (const port::DirEntry& e : entries)
            if (e.name != "." && e.name != ".." && !AwkwardName(e.name).empty())
                return true;
        return false;
    };
    std::set<std::string> made; // new directories to make first, with their new parents
    std::set<std::string> looked;
    for (const auto& entry : files)
        for (std::string d = port::path::ParentPath(entry.first);
             IsBelowOrAt(d, root) && d != root && isNew(d) && looked.insert(d).second;
             d = port::path::ParentPath(d))
            if (holdsAwkward(d))
                for (std::string p = d; p != root && isNew(p); p = port::path::ParentPath(p))
                    made.insert(p);
    if (made.empty()) {
        svn_pool_destroy(pool);
        return;
    }
    const char* wcUrl = nullptr;
    if (svn_error_t* err = svn_client_url_from_path2(&wcUrl, root.c_str(), op.ctx(), pool, pool)) {
        svn_error_clear(err); // the commit says why
        svn_pool_destroy(pool);
        return;
    }
    std::vector<std::string> urls, deepest;
    for (const std::string& d : made) {
        const char* rel = svn_dirent_skip_ancestor(root.c_str(), d.c_str());
        const char* url = svn_path_url_add_component2(wcUrl, rel, pool);
        urls.push_back(url);
        auto next = made.upper_bound(d);
        if (next == made.end() || !IsBelowOrAt(*next, d))
            deepest.push_back(d);
    }
    op.svn().logMessage = comment;
    svn_revnum_t committed = SVN_INVALID_REVNUM;
    svn_error_t* err = svn_client_mkdir4(PathArray(urls, pool), TRUE, nullptr, StoreRevision,
                                         &committed, op.ctx(), pool);
    if (!err) {
        svn_opt_revision_t head = Head();
        err = svn_client_update4(nullptr, PathArray(deepest, pool), &head, svn_depth_empty, FALSE,
                                 TRUE, TRUE, TRUE, TRUE, op.ctx(), pool);
    }
    if (err)
        SvnError(nullptr, err); // the files in them fail below, which counts
    svn_pool_destroy(pool);
}

void WcCheckIn(Operation& op, const std::string& root,
               const std::vector<std::pair<std::string, Spec*>>& taken,
               const std::string& comment) {
    apr_pool_t* pool = op.pool();
    // A working copy made of a reference area (the integration area that
    // names the vault) keeps the area's files as the reference, as a
    // check-in straight from it does.
    std::string url, why;
    std::set<std::string> refused;
    if (!Global().area.empty() && IsBelowOrAt(root, Global().area) &&
        gdm::ReadVaultMarker(Global().area, &url, &why) == 0)
        TakeOverFromVault(op, url, taken, &refused);
    std::vector<std::pair<std::string, Spec*>> files;
    for (const auto& entry : taken)
        if (!refused.count(entry.first))
            files.push_back(entry);
    if (files.empty())
        return;
    std::set<std::string> addedDirs, addedFiles;
    std::vector<std::string> committedPaths;
    op.onNotify = [&](const svn_wc_notify_t* n) {
        switch (n->action) {
        case svn_wc_notify_add:
            (n->kind == svn_node_dir ? addedDirs : addedFiles).insert(n->path);
            break;
        case svn_wc_notify_commit_added:
        case svn_wc_notify_commit_modified:
        case svn_wc_notify_commit_replaced:
            if (n->kind != svn_node_dir)
                committedPaths.push_back(n->path);
            break;
        default:
            break;
        }
    };
    // New files get svn:needs-lock as they are added. A directory below
    // the root whose files are all listed is added with them in one call;
    // elsewhere (or when that fails) each file is added by itself.
    apr_hash_t* userConfig = op.ctx()->config;
    if (svn_error_t* err = ConfigWithNeedsLock(userConfig, &op.ctx()->config, pool)) {
        SvnError(nullptr, err);
        op.failures++;
        op.onNotify = nullptr;
        return;
    }
    MakeAwkwardHoldersFirst(op, root, files, comment);
    std::set<std::string> listed, holders; // holders: the directories of listed files
    std::map<std::string, std::vector<const std::pair<std::string, Spec*>*>> byDirectory;
    for (const auto& entry : files) {
        listed.insert(entry.first);
        byDirectory[port::path::ParentPath(entry.first)].push_back(&entry);
        for (std::string d = port::path::ParentPath(entry.first);
             IsBelowOrAt(d, root) && d != root && holders.insert(d).second;
             d = port::path::ParentPath(d)) {
        }
    }
    // The topmost directories below the root that are added whole (a
    // directory is looked at after those it is in).
    std::map<std::string, bool> whole;
    std::set<std::string> wholeTops, wholeAdded;
    auto inTop = [](const std::string& path, const std::set<std::string>& tops) {
        for (std::string d = path; !d.empty() && d != "/"; d = port::path::ParentPath(d))
            if (tops.count(d))
                return true;
        return false;
    };
    for (const std::string& d : holders)
        if (!inTop(d, wholeTops) && WholeTreeListed(d, listed, holders, &whole))
            wholeTops.insert(d);
    apr_pool_t* iter = svn_pool_create(pool);
    for (const std::string& d : wholeTops) {
        svn_pool_clear(iter);
        if (svn_error_t* err = svn_client_add5(d.c_str(), svn_depth_infinity, TRUE, TRUE, FALSE,
                                               TRUE, op.ctx(), iter))
            svn_error_clear(err); // its files are added below, which report it
        else
            wholeAdded.insert(d);
    }
    for (auto it = byDirectory.begin(); it != byDirectory.end();)
        it = inTop(it->first, wholeAdded) ? byDirectory.erase(it) : std::next(it);
    for (const auto& [dir, entries] : byDirectory) {
        svn_pool_clear(iter);
        if (dir != root && IsBelowOrAt(dir, root) && AllFilesListed(dir, listed)) {
            svn_error_t* err = svn_client_add5(dir.c_str(), svn_depth_files, TRUE, TRUE, FALSE,
                                               TRUE, op.ctx(), iter);
            if (!err)
                continue;
            svn_error_clear(err); // each file is added by itself, which reports it
            svn_pool_clear(iter);
        }
        for (const auto* entry : entries) {
            if (svn_error_t* err = svn_client_add5(entry->first.c_str(), svn_depth_empty, TRUE,
                                                   TRUE, FALSE, TRUE, op.ctx(), iter)) {
                SvnError(entry->second, err);
                op.failures++;
            }
        }
    }
    svn_pool_destroy(iter);
    op.ctx()->config = userConfig;
    // What was added goes in with its new directories, each named once at
    // the top: those this check-in added and those an earlier one added but
    // never committed (it failed or was killed), without which the commit
    // refuses their files. Below a directory added and not yet committed
    // nothing else is under version control.
    std::map<std::string, bool> scheduled; // directory -> added, not committed
    auto isScheduled = [&](const std::string& dir) {
        auto known = scheduled.find(dir);
        if (known != scheduled.end())
            return known->second;
        bool added = addedDirs.count(dir) > 0;
        if (!added) {
            svn_client_status_func_t look = [](void* baton, const char*,
                                               const svn_client_status_t* st,
                                               apr_pool_t*) -> svn_error_t* {
                if (st->node_status == svn_wc_status_added)
                    *static_cast<bool*>(baton) = true;
                return SVN_NO_ERROR;
            };
            svn_opt_revision_t working;
            working.kind = svn_opt_revision_working;
            apr_pool_t* scratch = svn_pool_create(pool);
            svn_error_clear(svn_client_status6(nullptr, op.ctx(), dir.c_str(), &working,
                                               svn_depth_empty, TRUE, FALSE, TRUE, TRUE, TRUE,
                                               FALSE, nullptr, look, &added, scratch));
            svn_pool_destroy(scratch);
        }
        scheduled[dir] = added;
        return added;
    };
    // The topmost added directory path is in, or path itself.
    auto topAdded = [&](const std::string& path) {
        std::string top = path;
        for (std::string d = port::path::ParentPath(path);
             IsBelowOrAt(d, root) && d != root && isScheduled(d); d = port::path::ParentPath(d))
            top = d;
        return top;
    };
    std::set<std::string> targetSet;
    for (const std::string& d : addedDirs)
        targetSet.insert(topAdded(d));
    for (const auto& [path, spec] : files)
        targetSet.insert(topAdded(path));
    std::vector<std::string> targets(targetSet.begin(), targetSet.end());
    op.svn().logMessage = comment;
    const char* wcUrl = nullptr;
    // A working copy without a URL fails in the commit, which says why.
    svn_error_clear(svn_client_url_from_path2(&wcUrl, root.c_str(), op.ctx(), pool, pool));
    if (wcUrl && !ProbeForWrite(wcUrl, nullptr)) {
        op.failures++;
        op.onNotify = nullptr;
        return;
    }
    svn_revnum_t committed = SVN_INVALID_REVNUM;
    auto commit = [&] {
        committedPaths.clear();
        return svn_client_commit6(PathArray(targets, pool), svn_depth_infinity, FALSE, FALSE, TRUE,
                                  FALSE, FALSE, nullptr, nullptr, StoreRevision, &committed,
                                  op.ctx(), pool);
    };
    svn_error_t* err = commit();
    // A file the vault changed since this copy of it fails the whole
    // commit: such files stay out (as they are, their locks kept) and the
    // rest goes in. Bounded: each round takes at least one file out.
    std::set<std::string> stale;
    for (int round = 0; err && IsOutOfDate(err) && round < 3; ++round) {
        std::set<std::string> found = RefuseOutOfDate(op, targets);
        if (found.empty())
            break;
        svn_error_clear(err);
        err = SVN_NO_ERROR;
        stale.insert(found.begin(), found.end());
        targets.erase(std::remove_if(targets.begin(), targets.end(),
                                     [&](const std::string& t) { return found.count(t) != 0; }),
                      targets.end());
        if (targets.empty())
            break;
        err = commit();
    }
    op.onNotify = nullptr;
    if (err) {
        SvnError(nullptr, err);
        op.failures++;
        return;
    }
    if (targets.empty())
        return; // every file was refused
    if (op.report)
        for (const std::string& p : committedPaths)
            Info(op.SpecOf(p), "Checked in " + op.Display(p));
    if (SVN_IS_VALID_REVNUM(committed))
        Info(nullptr, "Committed revision " + std::to_string(committed));
    else
        Info(nullptr, "Nothing to check in: no item was changed");
    // Locks on files that needed no commit are given up as well (the
    // commit gave up those of the files it sent; a file just added holds
    // none), asked a directory at a time where it holds several.
    const std::set<std::string> committedSet(committedPaths.begin(), committedPaths.end());
    std::map<std::string, std::set<std::string>> unsent;
    for (const auto& [path, spec] : files)
        if (!addedFiles.count(path) && !committedSet.count(path) && !stale.count(path))
            unsent[port::path::ParentPath(path)].insert(path);
    LocalLocks locked;
    for (const auto& [dir, paths] : unsent) {
        if (paths.size() == 1) {
            svn_error_clear(CollectLocalLocks(op, *paths.begin(), svn_depth_empty, &locked, pool));
            continue;
        }
        LocalLocks inDir;
        svn_error_clear(CollectLocalLocks(op, dir, svn_depth_files, &inDir, pool)); // none then
        for (const std::string& p : inDir.paths)
            if (paths.count(p))
                locked.paths.push_back(p);
    }
    if (!locked.paths.empty())
        if (svn_error_t* e =
                svn_client_unlock(PathArray(locked.paths, pool), FALSE, op.ctx(), pool))
            SvnWarning(nullptr, e);
}

int CheckIn(gdmSpec list, const char* comment, bool report, bool force) {
    Operation op;
    op.report = report;
    op.force = force;
    if (!op.Begin())
        return 1;
    std::string message;
    if (comment && *comment) {
        message = comment;
    } else {
        std::string user = op.svn().user();
        message = user.empty() ? "Checked in" : "Checked in by " + user;
    }
    const std::vector<Spec*> specs = SpecsOf(list);
    std::vector<DirectFile> direct;
    direct.reserve(specs.size());
    std::map<std::string, std::vector<std::pair<std::string, Spec*>>> byWc;
    std::vector<std::string> wcOrder;
    int bookkeeping = 0;
    std::set<std::string> awkward;
    for (Spec* spec : specs) {
        Item item;
        if (!op.Resolve(spec, &item)) {
            op.failures++;
            continue;
        }
        std::vector<std::string> paths;
        if (InAdminDirectory(item.abs)) {
            bookkeeping++; // the working copy's own: never an item of the vault
            continue;
        }
        // A file item that is a symbolic link is the link itself, whatever
        // it points to; a directory item may be a link to the tree it names.
        const Kind kind = item.kind;
        if (kind == Kind::Directory || (kind == Kind::Link && !spec->file && IsDir(item.abs))) {
            paths = FilesBelow(item.abs);
        } else if (kind == Kind::File || kind == Kind::Link) {
            if (IsMarkerName(port::path::FileName(item.abs))) {
                Info(spec, item.display + " marks the vault and is not checked in");
                continue;
            }
            paths.push_back(item.abs);
        } else {
            Error(spec, "Cannot check in " + item.display +
                            (kind == Kind::None ? ": no such file or directory"
                                                : ": it is no regular file, directory or link"));
            op.failures++;
            continue;
        }
        // Subversion keeps no name that is not UTF-8 or holds a control
        // character: such a file stays out, and the rest goes in.
        const std::string& top = !item.wcRoot.empty() ? item.wcRoot : Global().area;
        paths.erase(
            std::remove_if(paths.begin(), paths.end(),
                           [&](const std::string& p) {
                               std::string rel =
                                   !top.empty() && IsBelowOrAt(p, top) ? RelativeTo(p, top) : p;
                               std::string why = AwkwardName(rel);
                               if (why.empty())
                                   return false;
                               if (!awkward.insert(p).second)
                                   return true; // said once
                               Warn(spec, "Left out " + EscapedName(op.Display(p)) +
                                              ": Subversion cannot keep its name (" + why + ")");
                               op.failures++;
                               return true;
                           }),
            paths.end());
        if (!item.wcRoot.empty()) {
            if (!byWc.count(item.wcRoot))
                wcOrder.push_back(item.wcRoot);
            for (const std::string& p : paths)
                byWc[item.wcRoot].emplace_back(p, spec);
            continue;
        }
        const std::string& area = Global().area;
        if (area.empty() || !IsBelowOrAt(item.abs, area)) {
            Error(spec, item.display + " lies in no working copy and outside the integration area" +
                            (area.empty() ? std::string() : " " + area));
            op.failures++;
            continue;
        }
        op.Forget(item.abs); // reported through spec: no client call names it
        for (const std::string& p : paths) {
            direct.emplace_back();
            direct.back().rel = RelativeTo(p, area);
            direct.back().spec = spec;
        }
    }
    if (bookkeeping)
        Info(nullptr, "Left out " + std::to_string(bookkeeping) + " item" +
                          (bookkeeping == 1 ? "" : "s") + " in working-copy bookkeeping (" +
                          kAdminDirectory + ")");
    if (!direct.empty()) {
        std::string url;
        if (VaultForCheckIn(&url, op.pool()))
            DirectCheckIn(op, url, direct, message);
        else
            op.failures++;
    }
    for (const std::string& root : wcOrder)
        WcCheckIn(op, root, byWc[root], message);
    return op.failures == 0 ? 0 : 1;
}

// ---- fetching into a work area, with or without lock

struct RemoteLock {
    std::string owner, token, path, comment; // path: the locked node's URL
};

// Locks held on url and below it (depth infinity for a directory).
svn_error_t* RemoteState(Operation& op, const std::string& url, bool deep, svn_node_kind_t* kind,
                         std::vector<RemoteLock>* locks, apr_pool_t* pool) {
    struct Baton {
        svn_node_kind_t* kind;
        std::vector<RemoteLock>* locks;
        bool first = true;
    } baton{kind, locks};
    svn_client_info_receiver2_t receiver = [](void* b, const char*, const svn_client_info2_t* info,
                                              apr_pool_t*) -> svn_error_t* {
        auto* bt = static_cast<Baton*>(b);
        if (bt->first) {
            *bt->kind = info->kind;
            bt->first = false;
        }
        if (info->lock && info->lock->owner)
            bt->locks->push_back({info->lock->owner, info->lock->token ? info->lock->token : "",
                                  info->URL ? info->URL : "",
                                  info->lock->comment ? info->lock->comment : ""});
        return SVN_NO_ERROR;
    };
    svn_opt_revision_t head = Head();
    return svn_client_info4(url.c_str(), &head, &head, deep ? svn_depth_infinity : svn_depth_empty,
                            FALSE, FALSE, FALSE, nullptr, receiver, &baton, op.ctx(), pool);
}

// The comment of every lock gdm takes: who took it, on which host and into
// which work area. A lock that an interrupted check-out left in the vault
// without its token in the work area is recognised by it, and told apart
// from a lock the same user holds from another work area. Control
// characters of the path are written as \xNN (a lock comment must not hold
// them).
std::string LockComment(const std::string& user, const std::string& wcRoot) {
    std::string host;
    if (port::GetHostName(&host))
        host.clear(); // the work area's path alone then tells
    std::string where;
    for (unsigned char c : host + ":" + wcRoot) {
        if (c < 0x20 || c == 0x7f) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            where += esc;
        } else {
            where += static_cast<char>(c);
        }
    }
    return "Checked out by " + user + " into " + where;
}

// Whether a lock in the vault is the caller's own and this working copy
// holds no token for it: left behind by an interrupted operation. With
// `anyArea` false, only one taken into the work area at wcRoot counts.
bool IsLeftBehind(Operation& op, const RemoteLock& lock, const std::set<std::string>& tokens,
                  const std::string& wcRoot, bool anyArea) {
    if (lock.owner != op.svn().user() || tokens.count(lock.token))
        return false;
    return anyArea || lock.comment == LockComment(lock.owner, wcRoot);
}

// Every lock the vault holds at url and below it, in one request.
svn_error_t* VaultLocksBelow(Operation& op, const std::string& url, std::vector<RemoteLock>* out) {
    apr_pool_t* pool = svn_pool_create(op.pool());
    svn_ra_session_t* ra = nullptr;
    const char* root = nullptr;
    apr_hash_t* locks = nullptr;
    svn_error_t* err = svn_client_open_ra_session2(&ra, url.c_str(), nullptr, op.ctx(), pool, pool);
    if (!err)
        err = svn_ra_get_repos_root2(ra, &root, pool);
    if (!err)
        err = svn_ra_get_locks2(ra, &locks, "", svn_depth_infinity, pool);
    for (apr_hash_index_t* hi = err ? nullptr : apr_hash_first(pool, locks); hi;
         hi = apr_hash_next(hi)) {
        const auto* l = static_cast<const svn_lock_t*>(apr_hash_this_val(hi));
        if (!l->owner || !l->path)
            continue;
        out->push_back({l->owner, l->token ? l->token : "",
                        svn_path_url_add_component2(root, l->path + (*l->path == '/'), pool),
                        l->comment ? l->comment : ""});
    }
    svn_pool_destroy(pool);
    return err;
}

// Gives up locks in the vault by their tokens (the vault checks that they
// are the caller's), through one session at the repository's root. The
// URLs of the released nodes go to *released; each refusal is reported.
int ReleaseVaultLocks(Operation& op, const std::vector<RemoteLock>& locks,
                      std::vector<std::string>* released) {
    if (locks.empty())
        return 0;
    if (!ProbeForWrite(locks.front().path, nullptr))
        return 1;
    apr_pool_t* pool = svn_pool_create(op.pool());
    svn_ra_session_t* ra = nullptr;
    const char* root = nullptr;
    svn_error_t* err =
        svn_client_open_ra_session2(&ra, locks.front().path.c_str(), nullptr, op.ctx(), pool, pool);
    if (!err)
        err = svn_ra_get_repos_root2(ra, &root, pool);
    if (!err)
        err = svn_ra_reparent(ra, root, pool);
    if (err) {
        SvnError(nullptr, err);
        svn_pool_destroy(pool);
        return 1;
    }
    apr_hash_t* tokens = apr_hash_make(pool);
    for (const RemoteLock& l : locks)
        if (const char* rel = svn_uri_skip_ancestor(root, l.path.c_str(), pool))
            svn_hash_sets(tokens, rel, apr_pstrdup(pool, l.token.c_str()));
    struct Baton {
        std::string root;
        std::vector<std::string>* released;
        int failures = 0;
    } baton{root, released};
    svn_ra_lock_callback_t done = [](void* b, const char* path, svn_boolean_t, const svn_lock_t*,
                                     svn_error_t* ra_err, apr_pool_t* p) -> svn_error_t* {
        auto* bt = static_cast<Baton*>(b);
        if (ra_err) {
            SvnError(nullptr, svn_error_dup(ra_err));
            bt->failures++;
        } else {
            bt->released->push_back(svn_path_url_add_component2(bt->root.c_str(), path, p));
        }
        return SVN_NO_ERROR;
    };
    err = svn_ra_unlock(ra, tokens, FALSE, done, &baton, pool);
    svn_pool_destroy(pool);
    if (err) {
        SvnError(nullptr, err);
        return baton.failures + 1;
    }
    return baton.failures;
}

// Modified files below path that the vault has changed too.
std::vector<std::string> ChangedOnBothSides(Operation& op, const std::string& path,
                                            apr_pool_t* pool) {
    std::vector<std::string> both;
    if (!Exists(path))
        return both;
    svn_client_status_func_t collect = [](void* baton, const char* p, const svn_client_status_t* st,
                                          apr_pool_t*) -> svn_error_t* {
        bool local = st->node_status == svn_wc_status_modified ||
                     st->node_status == svn_wc_status_conflicted;
        if (local && st->repos_node_status != svn_wc_status_none &&
            st->repos_node_status != svn_wc_status_normal)
            static_cast<std::vector<std::string>*>(baton)->push_back(p);
        return SVN_NO_ERROR;
    };
    svn_opt_revision_t head = Head();
    svn_error_clear(svn_client_status6(nullptr, op.ctx(), path.c_str(), &head, svn_depth_infinity,
                                       FALSE, TRUE, TRUE, TRUE, TRUE, FALSE, nullptr, collect,
                                       &both, pool));
    return both;
}

// What the working copy holds at path and below it: its versioned files
// (links included, as the links they are; nothing below a link is
// visited), and the nodes that a local file or directory of another kind
// stands in the way of.
struct WcContents {
    std::vector<std::string> files, obstructed;
};

svn_error_t* CollectWcContents(Operation& op, const std::string& path, WcContents* out,
                               apr_pool_t* pool) {
    svn_client_status_func_t collect = [](void* baton, const char* p, const svn_client_status_t* st,
                                          apr_pool_t*) -> svn_error_t* {
        auto* contents = static_cast<WcContents*>(baton);
        if (st->node_status == svn_wc_status_obstructed)
            contents->obstructed.push_back(p);
        else if (st->versioned && st->kind == svn_node_file &&
                 st->node_status != svn_wc_status_added && st->node_status != svn_wc_status_missing)
            contents->files.push_back(p);
        return SVN_NO_ERROR;
    };
    svn_opt_revision_t working;
    working.kind = svn_opt_revision_working;
    return svn_client_status6(nullptr, op.ctx(), path.c_str(), &working, svn_depth_infinity, TRUE,
                              FALSE, TRUE, TRUE, TRUE, FALSE, nullptr, collect, out, pool);
}

// Whether the working-copy file at path differs from its base.
bool LocallyModified(Operation& op, const std::string& path) {
    svn_boolean_t modified = FALSE;
    // A pool for this one call, since Fetch asks about many files in a row.
    apr_pool_t* pool = svn_pool_create(op.pool());
    svn_error_t* err =
        svn_wc_text_modified_p2(&modified, op.ctx()->wc_ctx, path.c_str(), FALSE, pool);
    const bool unreadable = err != nullptr; // treated as changed
    svn_error_clear(err);
    svn_pool_destroy(pool);
    return unreadable || modified;
}

// Puts the separator between the parts: "a" and "b" with ", " give "a, b".
std::string Join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : sep) + p;
    return out;
}

// A fetch into a working copy made of a reference area: the area's files
// that its base record knows and the working copy does not hold yet are
// taken over at their recorded revision first, so that the fetch brings in
// what the vault changed since (or refuses where both sides changed)
// instead of keeping the area's older copy as a change over the vault's.
void AdoptAtRecordedBase(Operation& op, const std::string& root, const std::vector<Item>& items) {
    const std::string& area = Global().area;
    std::string url, why;
    if (area.empty() || !IsBelowOrAt(root, area) || gdm::ReadVaultMarker(area, &url, &why) != 0)
        return;
    gdm::BaseRecord record;
    if (!record.Load(area, &why)) {
        Warn(nullptr, why);
        return;
    }
    apr_pool_t* pool = op.pool();
    svn_ra_session_t* ra = nullptr;
    svn_revnum_t latest = SVN_INVALID_REVNUM;
    svn_error_t* err = svn_client_open_ra_session2(&ra, CanonicalUrl(url, pool).c_str(), nullptr,
                                                   op.ctx(), pool, pool);
    if (!err)
        err = svn_ra_get_latest_revnum(ra, &latest, pool);
    if (err) {
        SvnWarning(nullptr, err); // the fetch reports the vault
        return;
    }
    apr_pool_t* iter = svn_pool_create(pool);
    std::map<svn_revnum_t, std::vector<std::string>> byRevision;
    for (const Item& item : items) {
        if (!item.spec || item.wcRoot != root)
            continue;
        std::vector<std::string> files = LocalKind(item.abs) == Kind::Directory
                                             ? FilesBelow(item.abs)
                                             : std::vector<std::string>{item.abs};
        for (const std::string& f : files) {
            if (!IsBelowOrAt(f, area))
                continue;
            const gdm::BaseEntry* base = record.Find(RelativeTo(f, area));
            if (!base || !Exists(f))
                continue;
            svn_pool_clear(iter);
            svn_node_kind_t kind = svn_node_unknown;
            svn_dirent_t* dirent = nullptr;
            // Only where the vault changed the file since its base: else
            // the latest revision is the base.
            err = svn_wc_read_kind2(&kind, op.ctx()->wc_ctx, f.c_str(), FALSE, FALSE, iter);
            if (!err && kind == svn_node_none)
                err = svn_ra_stat(ra, RelativeTo(f, area).c_str(), latest, &dirent, iter);
            if (err)
                svn_error_clear(err); // the fetch reports it
            else if (kind == svn_node_none && dirent && dirent->kind == svn_node_file &&
                     dirent->created_rev > base->revision)
                byRevision[base->revision].push_back(f);
        }
    }
    svn_pool_destroy(iter);
    op.onNotify = nullptr;
    for (const auto& [rev, paths] : byRevision) {
        svn_opt_revision_t at;
        at.kind = svn_opt_revision_number;
        at.value.number = rev;
        if (svn_error_t* e =
                svn_client_update4(nullptr, PathArray(paths, pool), &at, svn_depth_empty, FALSE,
                                   FALSE, TRUE, TRUE, TRUE, op.ctx(), pool))
            SvnWarning(nullptr, e); // the fetch goes on as without a record
    }
}

// While one lives, Subversion's own wait for timestamps is left out (its
// switch for that, an environment variable, is set and then put back as it
// was); the caller waits itself.
class TimestampWaitHeldBack {
public:
    TimestampWaitHeldBack() {
        m_wasSet = port::Env::Current()->GetEnv(kSwitch, &m_value);
        (void)port::SetEnv(kSwitch, "yes"); // without it Subversion only waits longer
    }
    ~TimestampWaitHeldBack() { (void)port::SetEnv(kSwitch, m_wasSet ? m_value.c_str() : nullptr); }
    TimestampWaitHeldBack(const TimestampWaitHeldBack&) = delete;
    TimestampWaitHeldBack& operator=(const TimestampWaitHeldBack&) = delete;

private:
    static constexpr const char* kSwitch =
        "SVN_I_LOVE_CORRUPTED_WORKING_COPIES_SO_DISABLE_SLEEP_FOR_TIMESTAMPS";
    bool m_wasSet = false;
    std::string m_value;
};

// The vault's URL of an item that lies in no working copy yet, when it is
// fetched into the current directory: the integration area's vault, then
// the current directory's path in the area (when it lies in the area),
// then the item's path below the current directory. "" (reported) when
// the area names no usable vault.
std::string NewWorkAreaUrl(Operation& op, const Item& item, std::string* rootUrl) {
    apr_pool_t* pool = op.pool();
    std::string url, why;
    int rc = Global().area.empty() ? 1 : gdm::ReadVaultMarker(Global().area, &url, &why);
    if (rc != 0) {
        Error(item.spec, rc == 1 ? "No vault for " + item.display + ": " +
                                       (Global().area.empty()
                                            ? std::string("no library mapping file is set")
                                            : port::path::Join(Global().area, gdm::kVaultMarker) +
                                                  " does not exist")
                                 : why);
        return {};
    }
    url = CanonicalUrl(url, pool);
    if (!Probe(url, item.spec))
        return {};
    // A directory of the integration area itself mirrors its path in the
    // vault, as a check-in from there does.
    if (IsBelowOrAt(op.cwd(), Global().area) && op.cwd() != Global().area)
        url = svn_path_url_add_component2(url.c_str(), RelativeTo(op.cwd(), Global().area).c_str(),
                                          pool);
    *rootUrl = url;
    return svn_path_url_add_component2(url.c_str(), RelativeTo(item.abs, op.cwd()).c_str(), pool);
}

int Fetch(gdmSpec list, bool lock, bool report) {
    Operation op;
    op.report = report;
    if (!op.Begin())
        return 1;
    apr_pool_t* pool = op.pool();
    std::vector<Item> items;
    for (Spec* spec : SpecsOf(list)) {
        Item item;
        if (!op.Resolve(spec, &item)) {
            op.failures++;
            continue;
        }
        items.push_back(item);
    }
    // The first fetch into a directory that is not a working copy makes it
    // one, of the vault the integration area names, once an item is known
    // to be in the vault: a fetch that finds nothing leaves no working copy.
    std::string madeWorkArea; // the working copy this call made
    for (Item& item : items) {
        if (!item.wcRoot.empty())
            continue;
        if (!IsBelowOrAt(item.abs, op.cwd()) || item.abs == op.cwd()) {
            Error(item.spec, item.display +
                                 " lies outside the working copy: it is in no working copy and "
                                 "not below the current directory " +
                                 op.cwd());
            op.failures++;
            item.spec = nullptr;
            continue;
        }
        std::string rootUrl, url = NewWorkAreaUrl(op, item, &rootUrl);
        svn_node_kind_t kind = svn_node_none;
        std::vector<RemoteLock> ignored;
        if (!url.empty()) {
            if (svn_error_t* err = RemoteState(op, url, false, &kind, &ignored, pool)) {
                Error(item.spec, item.display + " is not in the vault");
                SvnError(item.spec, err);
                url.clear();
            }
        }
        if (url.empty()) {
            op.failures++;
            item.spec = nullptr;
            continue;
        }
        if (madeWorkArea.empty()) {
            svn_opt_revision_t head = Head();
            op.onNotify = nullptr;
            if (svn_error_t* err =
                    svn_client_checkout3(nullptr, rootUrl.c_str(), op.cwd().c_str(), &head, &head,
                                         svn_depth_empty, FALSE, TRUE, op.ctx(), pool)) {
                SvnError(item.spec, err);
                op.failures++;
                item.spec = nullptr;
                continue;
            }
            madeWorkArea = op.cwd();
            op.ForgetWcRoots();
            Info(nullptr, "Made " + op.cwd() + " a work area of " + rootUrl);
        }
        item.wcRoot = op.cwd();
    }
    bool fetchedIntoNew = false; // something landed in the working copy this call made

    std::vector<std::string> roots;
    for (const Item& item : items)
        if (item.spec && std::find(roots.begin(), roots.end(), item.wcRoot) == roots.end())
            roots.push_back(item.wcRoot);
    for (const std::string& root : roots) {
        const char* rootUrl = nullptr;
        if (svn_error_t* err =
                svn_client_url_from_path2(&rootUrl, root.c_str(), op.ctx(), pool, pool)) {
            SvnError(nullptr, err);
            op.failures++;
            continue;
        }
        if (!Probe(rootUrl, nullptr)) {
            op.failures++;
            continue;
        }
        AdoptAtRecordedBase(op, root, items);
        const std::string comment = LockComment(op.svn().user(), root);
        std::vector<std::string> paths;
        std::vector<const Item*> fetched;
        // The caller's own locks taken into this work area that it lost the
        // tokens of: taken over by this check-out.
        std::vector<RemoteLock> takeOver;
        for (const Item& item : items) {
            if (!item.spec || item.wcRoot != root)
                continue;
            std::string url =
                svn_path_url_add_component2(rootUrl, RelativeTo(item.abs, root).c_str(), pool);
            svn_node_kind_t kind = svn_node_unknown;
            std::vector<RemoteLock> locks;
            if (svn_error_t* err = RemoteState(op, url, lock, &kind, &locks, pool)) {
                Error(item.spec, item.display + " is not in the vault");
                SvnError(item.spec, err);
                op.failures++;
                continue;
            }
            if (lock) {
                LocalLocks mine;
                svn_error_clear(CollectLocalLocks(op, item.abs, svn_depth_infinity, &mine,
                                                  pool)); // not fetched yet: none
                std::vector<std::string> others;
                std::vector<RemoteLock> ours;
                std::set<std::string> owners;
                for (const RemoteLock& l : locks) {
                    if (l.owner == op.svn().user() && mine.tokens.count(l.token))
                        continue;
                    if (IsLeftBehind(op, l, mine.tokens, root, false)) {
                        ours.push_back(l);
                        continue;
                    }
                    owners.insert(l.owner);
                    std::string rel = l.path.size() > url.size() ? l.path.substr(url.size() + 1)
                                                                 : port::path::FileName(item.abs);
                    others.push_back(svn_path_uri_decode(rel.c_str(), pool));
                }
                if (!others.empty()) {
                    std::string who =
                        Join(std::vector<std::string>(owners.begin(), owners.end()), ", ");
                    if (kind == svn_node_file)
                        Info(item.spec, "Nothing from \"" + item.display +
                                            "\" will be checked out. It is locked by " + who + ".");
                    else
                        Info(item.spec, "Files in \"" + item.display +
                                            "\" are already checked out. Locked by " + who + ": " +
                                            Join(others, ", "));
                    op.failures++;
                    continue;
                }
                takeOver.insert(takeOver.end(), ours.begin(), ours.end());
            }
            std::vector<std::string> both = ChangedOnBothSides(op, item.abs, pool);
            if (!both.empty()) {
                for (std::string& b : both)
                    b = op.Display(b);
                Warn(item.spec, "Not fetched: " + item.display +
                                    " holds local changes to files the vault has changed "
                                    "since the last fetch: " +
                                    Join(both, ", "));
                op.failures++;
                continue;
            }
            paths.push_back(item.abs);
            fetched.push_back(&item);
        }
        if (paths.empty())
            continue;
        // Paths not fetched (nothing below them is locked), local files
        // that were in the way and are now the working copy's own, and
        // what the fetch wrote (reported once it is known to be on disk).
        std::vector<std::string> failed, adopted, added, updated;
        op.onNotify = [&](const svn_wc_notify_t* n) {
            Spec* spec = op.SpecOf(n->path);
            switch (n->action) {
            case svn_wc_notify_exists:
                if (n->kind == svn_node_file)
                    adopted.push_back(n->path);
                break;
            case svn_wc_notify_update_add:
                if (n->kind == svn_node_file)
                    added.push_back(n->path);
                break;
            case svn_wc_notify_update_update:
                if (n->content_state == svn_wc_notify_state_conflicted) {
                    Warn(spec, "Conflict in " + op.Display(n->path) +
                                   ": the vault's changes could not be merged");
                    failed.push_back(n->path);
                    op.failures++;
                } else if (n->kind == svn_node_file) {
                    updated.push_back(n->path);
                }
                break;
            case svn_wc_notify_tree_conflict:
            case svn_wc_notify_update_skip_obstruction:
            case svn_wc_notify_skip:
            case svn_wc_notify_skip_conflicted:
                Warn(spec, "Not fetched: " + op.Display(n->path) +
                               (n->action == svn_wc_notify_tree_conflict
                                    ? " (tree conflict)"
                                    : " (a local file or directory is in the way)"));
                failed.push_back(n->path);
                op.failures++;
                break;
            case svn_wc_notify_update_delete:
                if (op.report)
                    Info(spec, "Removed " + op.Display(n->path) + ": no longer in the vault");
                break;
            default:
                break;
            }
        };
        // Local files where the vault has files of the same name are taken
        // over, not replaced: one that differs stays as it is, as a local
        // change, and is reported.
        // After a fetch Subversion waits until the timestamps of the files
        // it wrote lie in the past, so that an edit in the same instant is
        // still seen as one. Given more than one path it cannot tell
        // whether the file system keeps sub-second times and waits for the
        // next whole second; the wait is taken here instead, once, on a
        // file just written, which tells.
        svn_opt_revision_t head = Head();
        svn_error_t* err;
        {
            TimestampWaitHeldBack heldBack;
            err = svn_client_update4(nullptr, PathArray(paths, pool), &head, svn_depth_infinity,
                                     TRUE, FALSE, TRUE, TRUE, TRUE, op.ctx(), pool);
        }
        for (const std::vector<std::string>* written : {&added, &updated, &adopted})
            if (!written->empty()) {
                svn_io_sleep_for_timestamps(written->front().c_str(), pool);
                break;
            }
        op.onNotify = nullptr;
        // A file counts as fetched only once it is on disk as the vault has
        // it: a fetch that failed part way (a full disk) may have announced
        // files it never wrote.
        auto reportWritten = [&](const std::vector<std::string>& files, const char* verb) {
            for (const std::string& f : files) {
                if (err && (!port::FileExists(f) || LocallyModified(op, f)))
                    continue;
                if (root == madeWorkArea)
                    fetchedIntoNew = true;
                if (op.report)
                    Info(op.SpecOf(f), verb + op.Display(f));
            }
        };
        reportWritten(added, "Fetched ");
        reportWritten(updated, "Updated ");
        if (err) {
            SvnError(nullptr, err);
            op.failures++;
            continue;
        }
        if (root == madeWorkArea)
            fetchedIntoNew = true;
        for (const std::string& a : adopted) {
            if (!LocallyModified(op, a))
                continue;
            Warn(op.SpecOf(a), "Not fetched: " + op.Display(a) +
                                   " was here already and differs from the vault's copy; it is "
                                   "kept as a local change");
            failed.push_back(a);
            op.failures++;
        }
        // What the working copy holds now; a node a local file or directory
        // of another kind stands in the way of was not fetched.
        std::map<const Item*, WcContents> contents;
        for (const Item* item : fetched) {
            WcContents& c = contents[item];
            if (svn_error_t* e = CollectWcContents(op, item->abs, &c, pool)) {
                SvnError(item->spec, e);
                op.failures++;
                failed.push_back(item->abs);
                continue;
            }
            for (const std::string& o : c.obstructed) {
                if (std::find(failed.begin(), failed.end(), o) != failed.end())
                    continue;
                Warn(item->spec, "Not fetched: " + op.Display(o) +
                                     " (a local file or directory is in the way)");
                failed.push_back(o);
                op.failures++;
            }
        }
        auto notFetched = [&](const std::string& path) {
            return std::any_of(failed.begin(), failed.end(),
                               [&](const std::string& f) { return IsBelowOrAt(path, f); });
        };
        // Files this working copy holds the locks of keep them, and stay
        // writable, whatever the caller's permission step before the fetch
        // did to them. With lock, every other fetched file is locked.
        std::vector<std::string> files;
        for (const Item* item : fetched) {
            LocalLocks mine;
            svn_error_clear(CollectLocalLocks(op, item->abs, svn_depth_infinity, &mine,
                                              pool)); // none then
            const std::set<std::string> held(mine.paths.begin(), mine.paths.end());
            for (const std::string& f : contents[item].files) {
                if (!held.count(f)) {
                    if (lock && !notFetched(f))
                        files.push_back(f);
                    continue;
                }
                if (lock)
                    Info(item->spec, op.Display(f) + " is checked out by you already");
                if (port::IsRegularFile(f) && !port::IsSymbolicLink(f))
                    if (std::error_code ec = port::SetWritable(f))
                        Warn(item->spec,
                             "Cannot make " + op.Display(f) + " writable: " + ec.message());
            }
        }
        // The caller's own locks whose tokens this work area lost are given
        // up first and taken again below, with tokens kept here.
        if (!takeOver.empty()) {
            std::vector<std::string> released;
            op.failures += ReleaseVaultLocks(op, takeOver, &released);
        }
        if (files.empty())
            continue;
        if (!ProbeForWrite(rootUrl, nullptr)) {
            op.failures++;
            continue;
        }
        op.onNotify = [&](const svn_wc_notify_t* n) {
            Spec* spec = op.SpecOf(n->path);
            if (n->action == svn_wc_notify_locked) {
                if (op.report)
                    Info(spec, "Checked out " + op.Display(n->path) + " with lock");
            } else if (n->action == svn_wc_notify_failed_lock) {
                if (n->err)
                    SvnError(spec, svn_error_dup(n->err));
                else
                    Error(spec, "Cannot lock " + op.Display(n->path));
                op.failures++;
            }
        };
        err = svn_client_lock(PathArray(files, pool), comment.c_str(), FALSE, op.ctx(), pool);
        op.onNotify = nullptr;
        if (err) {
            SvnError(nullptr, err);
            op.failures++;
        }
    }
    // A working copy this call made that received nothing is taken away
    // again: the directory stays as it was.
    if (!madeWorkArea.empty() && !fetchedIntoNew) {
        std::string admin = port::path::Join(madeWorkArea, kAdminDirectory);
        if (svn_error_t* err = svn_io_remove_dir2(admin.c_str(), TRUE, nullptr, nullptr, pool))
            SvnWarning(nullptr, err);
        else
            Info(nullptr, madeWorkArea + " is no work area: nothing was fetched into it");
    }
    return op.failures == 0 ? 0 : 1;
}

// ---- cancel and cleanup

// The items of a list grouped by working copy, in order of first mention;
// an item in no working copy is reported (`what` names the operation).
bool GroupByWorkArea(Operation& op, gdmSpec list, const char* what,
                     std::map<std::string, std::vector<Item>>* byWc,
                     std::vector<std::string>* roots) {
    for (Spec* spec : SpecsOf(list)) {
        Item item;
        if (!op.Resolve(spec, &item)) {
            op.failures++;
            continue;
        }
        if (item.wcRoot.empty()) {
            Error(spec, item.display + " lies in no working copy: nothing to " + what);
            op.failures++;
            continue;
        }
        if (!byWc->count(item.wcRoot))
            roots->push_back(item.wcRoot);
        (*byWc)[item.wcRoot].push_back(item);
    }
    return !roots->empty();
}

// The local path of a node of the vault in the working copy at root ("" when
// it lies outside it).
std::string LocalPathOf(const std::string& url, const std::string& root, const char* rootUrl,
                        apr_pool_t* pool) {
    const char* rel = svn_uri_skip_ancestor(rootUrl, url.c_str(), pool);
    if (!rel)
        return {};
    return *rel ? port::path::Join(root, rel) : root;
}

int Cancel(gdmSpec list, bool report) {
    Operation op;
    op.report = report;
    if (!op.Begin())
        return 1;
    apr_pool_t* pool = op.pool();
    std::map<std::string, std::vector<Item>> byWc;
    std::vector<std::string> roots;
    GroupByWorkArea(op, list, "cancel", &byWc, &roots);
    for (const std::string& root : roots) {
        const char* rootUrl = nullptr;
        if (svn_error_t* err =
                svn_client_url_from_path2(&rootUrl, root.c_str(), op.ctx(), pool, pool)) {
            SvnError(nullptr, err);
            op.failures++;
            continue;
        }
        // The locks given up: those this working copy holds, and the
        // caller's own that an interrupted check-out into it left without
        // their tokens. Only what was released is reverted.
        std::vector<std::string> locked, released;
        std::vector<RemoteLock> leftBehind;
        for (const Item& item : byWc[root]) {
            LocalLocks mine;
            if (svn_error_t* err =
                    CollectLocalLocks(op, item.abs, svn_depth_infinity, &mine, pool)) {
                SvnError(item.spec, err);
                op.failures++;
                continue;
            }
            std::size_t before = leftBehind.size();
            std::string url =
                svn_path_url_add_component2(rootUrl, RelativeTo(item.abs, root).c_str(), pool);
            std::vector<RemoteLock> locks;
            if (svn_error_t* err = VaultLocksBelow(op, url, &locks))
                svn_error_clear(err); // not in the vault: only local locks can be given up
            for (const RemoteLock& l : locks)
                if (IsLeftBehind(op, l, mine.tokens, root, false))
                    leftBehind.push_back(l);
            if (mine.paths.empty() && leftBehind.size() == before) {
                Warn(item.spec, item.display + " is not checked out by you: it is left as it is");
                op.failures++;
                continue;
            }
            locked.insert(locked.end(), mine.paths.begin(), mine.paths.end());
        }
        op.onNotify = [&](const svn_wc_notify_t* n) {
            Spec* spec = op.SpecOf(n->path);
            switch (n->action) {
            case svn_wc_notify_unlocked:
                released.push_back(n->path);
                if (op.report)
                    Info(spec, "Cancelled the check-out of " + op.Display(n->path));
                break;
            case svn_wc_notify_failed_unlock:
                if (n->err)
                    SvnError(spec, svn_error_dup(n->err));
                else
                    Error(spec, "Cannot unlock " + op.Display(n->path));
                op.failures++;
                break;
            case svn_wc_notify_revert:
                if (op.report)
                    Info(spec, "Reverted " + op.Display(n->path));
                break;
            case svn_wc_notify_failed_revert:
                Error(spec, "Cannot revert " + op.Display(n->path));
                op.failures++;
                break;
            default:
                break;
            }
        };
        if (!locked.empty() && !ProbeForWrite(rootUrl, nullptr)) {
            op.failures++;
            locked.clear();
        }
        if (!locked.empty())
            if (svn_error_t* err =
                    svn_client_unlock(PathArray(locked, pool), FALSE, op.ctx(), pool)) {
                SvnError(nullptr, err);
                op.failures++;
            }
        std::vector<std::string> urls;
        op.failures += ReleaseVaultLocks(op, leftBehind, &urls);
        for (const std::string& u : urls) {
            std::string path = LocalPathOf(u, root, rootUrl, pool);
            if (path.empty())
                continue;
            released.push_back(path);
            if (op.report)
                Info(op.SpecOf(path), "Cancelled the check-out of " + op.Display(path));
        }
        if (!released.empty())
            if (svn_error_t* err =
                    svn_client_revert4(PathArray(released, pool), svn_depth_empty, nullptr, FALSE,
                                       FALSE, TRUE, op.ctx(), pool)) {
                SvnError(nullptr, err);
                op.failures++;
            }
        op.onNotify = nullptr;
    }
    return op.failures == 0 ? 0 : 1;
}

int Cleanup(gdmSpec list, bool anyArea, bool report) {
    Operation op;
    op.report = report;
    if (!op.Begin())
        return 1;
    apr_pool_t* pool = op.pool();
    std::map<std::string, std::vector<Item>> byWc;
    std::vector<std::string> roots;
    if (list) {
        GroupByWorkArea(op, list, "clean up", &byWc, &roots);
    } else if (std::string root = op.WcRootOf(op.cwd()); !root.empty()) {
        roots.push_back(root);
        byWc[root]; // the whole work area
    } else {
        Error(nullptr, op.cwd() + " lies in no working copy: nothing to clean up");
        op.failures++;
    }
    for (const std::string& root : roots) {
        // What an interrupted operation left in the working copy is
        // finished or rolled back first.
        if (svn_error_t* err =
                svn_client_cleanup2(root.c_str(), TRUE, TRUE, TRUE, TRUE, FALSE, op.ctx(), pool)) {
            SvnError(nullptr, err);
            op.failures++;
            continue;
        } else {
            Info(nullptr, "Cleaned up the work area " + root);
        }
        const char* rootUrl = nullptr;
        if (svn_error_t* err =
                svn_client_url_from_path2(&rootUrl, root.c_str(), op.ctx(), pool, pool)) {
            SvnError(nullptr, err);
            op.failures++;
            continue;
        }
        if (!Probe(rootUrl, nullptr)) {
            op.failures++;
            continue;
        }
        std::vector<std::pair<std::string, Spec*>> targets;
        for (const Item& item : byWc[root])
            targets.emplace_back(item.abs, item.spec);
        if (targets.empty())
            targets.emplace_back(root, nullptr);
        std::vector<RemoteLock> leftBehind;
        for (const auto& [path, spec] : targets) {
            LocalLocks here;
            if (svn_error_t* err = CollectLocalLocks(op, path, svn_depth_infinity, &here, pool)) {
                SvnError(spec, err);
                op.failures++;
                continue;
            }
            std::string url =
                svn_path_url_add_component2(rootUrl, RelativeTo(path, root).c_str(), pool);
            std::vector<RemoteLock> locks;
            if (svn_error_t* err = VaultLocksBelow(op, url, &locks)) {
                Error(spec, op.Display(path) + " is not in the vault");
                SvnError(spec, err);
                op.failures++;
                continue;
            }
            for (const RemoteLock& l : locks)
                if (IsLeftBehind(op, l, here.tokens, root, anyArea))
                    leftBehind.push_back(l);
        }
        std::vector<std::string> urls;
        op.failures += ReleaseVaultLocks(op, leftBehind, &urls);
        for (const std::string& u : urls) {
            std::string path = LocalPathOf(u, root, rootUrl, pool);
            if (op.report)
                Info(path.empty() ? nullptr : op.SpecOf(path),
                     "Released the lock left behind on " +
                         (path.empty() ? std::string(svn_path_uri_decode(u.c_str(), pool))
                                       : op.Display(path)));
        }
        if (leftBehind.empty())
            Info(nullptr, "No lock of yours was left behind in " + root);
    }
    return op.failures == 0 ? 0 : 1;
}

// ---- delete

int Delete(gdmSpec list, const char* comment, bool report) {
    Operation op;
    op.report = report;
    if (!op.Begin())
        return 1;
    apr_pool_t* pool = op.pool();
    std::string message = comment && *comment ? comment : "Deleted by " + op.svn().user();
    std::map<std::string, std::vector<Item>> byWc;
    std::vector<std::string> roots;
    std::vector<Item> direct;
    for (Spec* spec : SpecsOf(list)) {
        Item item;
        if (!op.Resolve(spec, &item)) {
            op.failures++;
            continue;
        }
        // The same division as for a check-in: items in a working copy are deleted there and
        // committed, the others are deleted in the vault directly.
        if (!item.wcRoot.empty()) {
            if (!byWc.count(item.wcRoot))
                roots.push_back(item.wcRoot);
            byWc[item.wcRoot].push_back(item);
        } else if (!Global().area.empty() && IsBelowOrAt(item.abs, Global().area) &&
                   item.abs != Global().area) {
            // The area itself does not get here, since its path in the vault would be the vault's
            // root.
            direct.push_back(item);
        } else {
            Error(spec, item.display + " lies in no working copy and outside the integration area");
            op.failures++;
        }
    }
    apr_hash_t* revprops = apr_hash_make(pool);
    svn_hash_sets(revprops, SVN_PROP_REVISION_LOG, svn_string_create(message.c_str(), pool));
    if (!direct.empty()) {
        std::string url, why;
        // A delete needs a marker that exists; it does not set up a vault as a check-in does.
        int rc = gdm::ReadVaultMarker(Global().area, &url, &why);
        if (rc != 0) {
            Error(nullptr, rc == 1
                               ? "No vault: " + port::path::Join(Global().area, gdm::kVaultMarker) +
                                     " does not exist"
                               : why);
            op.failures++;
        } else if (Probe(CanonicalUrl(url, pool), nullptr)) {
            url = CanonicalUrl(url, pool);
            std::vector<std::string> urls;
            // Named by URL, the items are deleted in the vault itself, together in one commit. The
            // local files are not touched.
            for (const Item& item : direct)
                urls.push_back(svn_path_url_add_component2(
                    url.c_str(), RelativeTo(item.abs, Global().area).c_str(), pool));
            svn_revnum_t rev = SVN_INVALID_REVNUM;
            if (svn_error_t* err = svn_client_delete4(PathArray(urls, pool), FALSE, FALSE, revprops,
                                                      StoreRevision, &rev, op.ctx(), pool)) {
                SvnError(nullptr, err);
                op.failures++;
            } else {
                if (op.report)
                    for (const Item& item : direct)
                        Info(item.spec, "Deleted " + item.display + " from the vault");
                Info(nullptr, "Committed revision " + std::to_string(rev));
            }
        } else {
            op.failures++;
        }
    }
    for (const std::string& root : roots) {
        std::vector<std::string> paths;
        for (const Item& item : byWc[root])
            paths.push_back(item.abs);
        // Not forced, so Subversion refuses items with local changes or unversioned files in them.
        // It also removes the local files, and the vault changes with the commit that follows.
        if (svn_error_t* err = svn_client_delete4(PathArray(paths, pool), FALSE, FALSE, nullptr,
                                                  nullptr, nullptr, op.ctx(), pool)) {
            SvnError(nullptr, err);
            op.failures++;
            continue;
        }
        std::vector<std::string> committed;
        // Collects the paths during the commit; they are reported after it has succeeded.
        op.onNotify = [&](const svn_wc_notify_t* n) {
            if (n->action == svn_wc_notify_commit_deleted)
                committed.push_back(n->path);
        };
        op.svn().logMessage = message;
        svn_revnum_t rev = SVN_INVALID_REVNUM;
        // The depth is infinite because deleting a directory takes in what lies below it.
        svn_error_t* err =
            svn_client_commit6(PathArray(paths, pool), svn_depth_infinity, FALSE, FALSE, TRUE,
                               FALSE, FALSE, nullptr, nullptr, StoreRevision, &rev, op.ctx(), pool);
        op.onNotify = nullptr;
        if (err) {
            SvnError(nullptr, err);
            op.failures++;
            continue;
        }
        if (op.report)
            for (const std::string& p : committed)
                Info(op.SpecOf(p), "Deleted " + op.Display(p) + " from the vault");
        Info(nullptr, "Committed revision " + std::to_string(rev));
    }
    return op.failures == 0 ? 0 : 1;
}

// ---- status and history

struct StatusRecord {
    std::string path;
    // 1 when the vault has the item; a file merely scheduled for addition is not managed yet.
    int managed = 0;
    // The lock owners of the item and of what lies below it, each named once, joined by ", ".
    std::string owner;
    int modified = 0;
};

// The records a gdmGen… call made, handed out one by one by gdmNext….
template <typename Record> struct Generator {
    // Owns the texts that gdmNextStatus and gdmNextHistory hand out as pointers, so it is not
    // changed once the generator is with the caller.
    std::vector<Record> records;
    std::size_t next = 0;

    // The next record; null after the last.
    const Record* Next() { return next < records.size() ? &records[next++] : nullptr; }
};

using StatusGen = Generator<StatusRecord>;

struct HistoryRecord {
    long revision;
    std::string author, date, comment;
};

using HistoryGen = Generator<HistoryRecord>;

// The URL an item in no working copy has in its area's vault ("" when none).
std::string VaultUrlOf(const Item& item, apr_pool_t* pool) {
    // Gives no message when there is no area, no usable marker or the item lies outside; the
    // caller decides what an empty URL means.
    const std::string& area = Global().area;
    if (area.empty() || !IsBelowOrAt(item.abs, area))
        return {};
    std::string url, why;
    if (gdm::ReadVaultMarker(area, &url, &why) != 0)
        return {};
    url = CanonicalUrl(url, pool);
    std::string rel = RelativeTo(item.abs, area);
    return rel.empty() ? url : svn_path_url_add_component2(url.c_str(), rel.c_str(), pool);
}

// The URL an item has in the vault of the working copy it lies in ("" when
// the working copy names none).
std::string WcUrlOf(Operation& op, const Item& item) {
    const char* rootUrl = nullptr;
    if (svn_error_t* err = svn_client_url_from_path2(&rootUrl, item.wcRoot.c_str(), op.ctx(),
                                                     op.pool(), op.pool())) {
        svn_error_clear(err); // no URL: nothing to look up
        return {};
    }
    if (!rootUrl)
        return {};
    std::string rel = RelativeTo(item.abs, item.wcRoot);
    return rel.empty() ? rootUrl : svn_path_url_add_component2(rootUrl, rel.c_str(), op.pool());
}

StatusGen* GenStatus(gdmSpec list) {
    auto gen = std::make_unique<StatusGen>();
    Operation op;
    op.report = false;
    if (!op.Begin())
        return nullptr;
    apr_pool_t* pool = op.pool();
    for (Spec* spec : SpecsOf(list)) {
        StatusRecord rec;
        rec.path = spec->file ? spec->file.str() : spec->lib.str();
        Item item;
        if (!op.Resolve(spec, &item)) {
            gen->records.push_back(rec);
            continue;
        }
        rec.path = item.display;
        std::set<std::string> owners;
        // Whether the working copy keeps the item: one it does not (a
        // sparse work area, or a reference area made one by a fetch) is
        // looked up in the vault, as an item in no working copy is.
        bool kept = false;
        if (!item.wcRoot.empty() && Exists(item.abs)) {
            struct Baton {
                StatusRecord* rec;
                std::set<std::string>* owners;
                std::string top;
                bool* kept;
            } baton{&rec, &owners, item.abs, &kept};
            svn_client_status_func_t collect = [](void* b, const char* p,
                                                  const svn_client_status_t* st,
                                                  apr_pool_t*) -> svn_error_t* {
                auto* bt = static_cast<Baton*>(b);
                if (bt->top == p) {
                    bt->rec->managed = st->versioned && st->node_status != svn_wc_status_added;
                    *bt->kept = st->versioned;
                }
                switch (st->node_status) {
                case svn_wc_status_modified:
                case svn_wc_status_added:
                case svn_wc_status_deleted:
                case svn_wc_status_replaced:
                case svn_wc_status_conflicted:
                case svn_wc_status_missing:
                case svn_wc_status_obstructed:
                case svn_wc_status_incomplete:
                    if (st->kind != svn_node_dir || st->node_status != svn_wc_status_modified ||
                        st->prop_status != svn_wc_status_none)
                        bt->rec->modified = 1;
                    break;
                default:
                    break;
                }
                const svn_lock_t* l = st->repos_lock ? st->repos_lock : st->lock;
                if (l && l->owner)
                    bt->owners->insert(l->owner);
                return SVN_NO_ERROR;
            };
            svn_opt_revision_t head = Head();
            if (svn_error_t* err = svn_client_status6(
                    nullptr, op.ctx(), item.abs.c_str(), &head, svn_depth_infinity, TRUE, TRUE,
                    TRUE, TRUE, TRUE, FALSE, nullptr, collect, &baton, pool)) {
                if (err->apr_err == SVN_ERR_WC_PATH_NOT_FOUND ||
                    err->apr_err == SVN_ERR_WC_NOT_WORKING_COPY) {
                    svn_error_clear(err); // kept by no working copy: the vault tells
                } else {
                    SvnWarning(spec, err);
                    kept = true;
                }
            }
        }
        if (kept) {
            // as the working copy has it
        } else if (std::string url =
                       !item.wcRoot.empty() ? WcUrlOf(op, item) : VaultUrlOf(item, pool);
                   !url.empty() && Probe(url, spec)) {
            svn_node_kind_t kind = svn_node_none;
            std::vector<RemoteLock> locks;
            svn_error_t* err = RemoteState(op, url, true, &kind, &locks, pool);
            if (err && (gdm::HasError(err, SVN_ERR_RA_ILLEGAL_URL) ||
                        gdm::HasError(err, SVN_ERR_FS_NOT_FOUND) ||
                        gdm::HasError(err, SVN_ERR_ENTRY_NOT_FOUND))) {
                svn_error_clear(err); // not in the vault: not managed
            } else if (err) {
                // A vault that cannot tell (one that stops answering, say):
                // the status is not known, which is a problem.
                SvnError(spec, err);
            } else {
                rec.managed = 1;
                for (const RemoteLock& l : locks)
                    owners.insert(l.owner);
                const Kind local = LocalKind(item.abs);
                if (kind == svn_node_file && (local == Kind::File || local == Kind::Link)) {
                    // Compared as the vault's copy streams in: a big file is
                    // never held whole.
                    svn_ra_session_t* ra = nullptr;
                    svn_revnum_t latest = SVN_INVALID_REVNUM;
                    svn_dirent_t* dirent = nullptr;
                    apr_hash_t* props = nullptr;
                    LocalFile file;
                    bool same = false;
                    std::string md5;
                    if (!(err = svn_client_open_ra_session2(&ra, url.c_str(), nullptr, op.ctx(),
                                                            pool, pool)) &&
                        !(err = svn_ra_get_latest_revnum(ra, &latest, pool)) &&
                        !(err = svn_ra_stat(ra, "", latest, &dirent, pool)) &&
                        !(err = svn_ra_get_file(ra, "", latest, nullptr, nullptr, &props, pool)) &&
                        !(err = LookAtLocal(item.abs, &file, pool)) &&
                        !(err = SameAsVaultFile(ra, "", latest, item.abs, file,
                                                props && svn_hash_gets(props, SVN_PROP_SPECIAL),
                                                dirent, &same, &md5, pool)))
                        rec.modified = !same;
                    svn_error_clear(err); // unreadable: reported as unmodified
                }
            }
        }
        rec.owner = Join(std::vector<std::string>(owners.begin(), owners.end()), ", ");
        gen->records.push_back(rec);
    }
    return gen.release();
}

HistoryGen* GenHistory(gdmSpec list) {
    // Only the first item of the list is used.
    Spec* spec = AsSpec(list);
    if (!spec)
        return nullptr;
    auto gen = std::make_unique<HistoryGen>();
    Operation op;
    op.report = false;
    if (!op.Begin())
        return nullptr;
    apr_pool_t* pool = op.pool();
    Item item;
    if (!op.Resolve(spec, &item))
        return nullptr;
    // In a working copy the path itself is the target and Subversion finds the URL. Otherwise the
    // URL is worked out from the area, and it is probed below.
    std::string target = item.wcRoot.empty() ? VaultUrlOf(item, pool) : item.abs;
    if (target.empty()) {
        Error(spec, item.display + " is not in a vault");
        return nullptr;
    }
    if (svn_path_is_url(target.c_str()) && !Probe(target, spec))
        return nullptr;
    svn_opt_revision_t head = Head();
    svn_opt_revision_t first;
    first.kind = svn_opt_revision_number;
    first.value.number = 0;
    apr_array_header_t* ranges = apr_array_make(pool, 1, sizeof(svn_opt_revision_range_t*));
    auto* range =
        static_cast<svn_opt_revision_range_t*>(apr_pcalloc(pool, sizeof(svn_opt_revision_range_t)));
    // From the newest revision down to 0, so the records come newest first.
    range->start = head;
    range->end = first;
    APR_ARRAY_PUSH(ranges, svn_opt_revision_range_t*) = range;
    svn_log_entry_receiver_t receiver = [](void* b, svn_log_entry_t* e,
                                           apr_pool_t*) -> svn_error_t* {
        // An entry without a valid revision carries no data of its own and gets no record.
        if (!SVN_IS_VALID_REVNUM(e->revision))
            return SVN_NO_ERROR;
        // A property can be missing, for instance the author of an anonymous commit; it then
        // becomes an empty text.
        auto get = [e](const char* name) {
            const svn_string_t* v =
                e->revprops ? static_cast<const svn_string_t*>(svn_hash_gets(e->revprops, name))
                            : nullptr;
            return v ? std::string(v->data, v->len) : std::string();
        };
        static_cast<HistoryGen*>(b)->records.push_back(
            {static_cast<long>(e->revision), get(SVN_PROP_REVISION_AUTHOR),
             get(SVN_PROP_REVISION_DATE), get(SVN_PROP_REVISION_LOG)});
        return SVN_NO_ERROR;
    };
    // The limit 0 means no limit, and the history is followed across copies. On an error the
    // records gathered so far are dropped with gen.
    if (svn_error_t* err =
            svn_client_log5(PathArray({target}, pool), &head, ranges, 0, FALSE, FALSE, FALSE,
                            nullptr, receiver, gen.get(), op.ctx(), pool)) {
        SvnError(spec, err);
        return nullptr;
    }
    return gen.release();
}

// The entry points are called from C, so no exception may leave them. One is turned into an
// internal-error message and the value the entry point returns on failure.
template <typename F> auto Guarded(F f, decltype(f()) onFailure) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        Say(GDM_INTERNAL, 0, nullptr, "gdm", std::string("Internal error: ") + e.what());
    } catch (...) {
        Say(GDM_INTERNAL, 0, nullptr, "gdm", "Internal error");
    }
    return onFailure;
}

} // namespace

// Gives a generator to the caller (dropped when there is nowhere to put
// it); 0 when there is one.
template <typename Record> int HandOut(Generator<Record>* g, void** out) {
    if (out)
        *out = g;
    else
        delete g;
    // A null generator is stored as well, so after a failure the caller finds null and not an old
    // pointer.
    return g ? 0 : 1;
}

// ---- entry points

extern "C" {

// Returns 1 for success and 0 for failure, the other way round from the operations below. Null
// clears the setting and counts as success.
GDM_API int gdmSetTvxlibFile(const char* path) {
    return Guarded(
        [&] {
            if (!path) {
                Global().tvxlib.clear();
                Global().area.clear();
                return 1;
            }
            std::string abs = Absolute(path, CurrentDirectory());
            // A file that is missing or cannot be read leaves the former setting in force.
            if (!port::IsRegularFile(abs) || port::Env::Current()->Access(abs, R_OK))
                return 0;
            Global().tvxlib = abs;
            Global().area = port::path::ParentPath(abs);
            return 1;
        },
        0);
}

// Replaces the former handler for the whole process; null turns the messages off.
GDM_API int gdmSetStatusHandler(gdmStatusHandler handler, int) {
    Global().handler = handler;
    return 0;
}

// An item needs a library or a file: cell and view alone lead to no path and give null. The texts
// are copied, and the handle is the caller's until gdmFreeSpec.
GDM_API gdmSpec gdmCreateSpec(const char* library, const char* cell, const char* view,
                              const char* file, int) {
    return Guarded(
        [&]() -> gdmSpec {
            if ((!library || !*library) && (!file || !*file))
                return nullptr;
            auto* s = new Spec;
            s->lib.Set(library);
            s->cell.Set(cell);
            s->view.Set(view);
            s->file.Set(file);
            return s;
        },
        nullptr);
}

// Appends spec and returns the head, which is the handle to go on with. With a null list the item
// itself becomes the list.
GDM_API gdmSpec gdmListSpec(gdmSpec list, gdmSpec spec) {
    Spec* head = AsSpec(list);
    Spec* s = AsSpec(spec);
    if (!head)
        return s;
    // An item that is in a list already, or has others behind it, is not appended. This keeps the
    // chain free of loops, and gdmFreeSpec from meeting an item twice.
    if (!s || s == head || s->listed || s->next)
        return head;
    // Starts at the remembered end, so that building a long list does not walk it anew for each
    // item.
    Spec* last = head->tail ? head->tail : head;
    while (last->next)
        last = last->next;
    last->next = s;
    head->tail = s;
    s->listed = true;
    return head;
}

// Frees the item and those linked behind it, so a list is freed once, through its head, and its
// members not on their own. Null is allowed.
GDM_API int gdmFreeSpec(gdmSpec list) {
    Spec* s = AsSpec(list);
    while (s) {
        // Read before the item is deleted.
        Spec* next = s->next;
        delete s;
        s = next;
    }
    return 0;
}

// Hands out the item's own texts, not copies: they hold until gdmSetName changes the part or the
// item is freed. An absent part gives null, and a null argument is skipped.
GDM_API int gdmInspectSpec(gdmSpec spec, char** library, char** cell, char** view, char** file) {
    Spec* s = AsSpec(spec);
    if (!s)
        return 1;
    if (library)
        *library = s->lib.data();
    if (cell)
        *cell = s->cell.data();
    if (view)
        *view = s->view.data();
    if (file)
        *file = s->file.data();
    return 0;
}

// Unlike gdmCreateSpec this does not check that a library or a file remains; an item with neither
// is reported when an operation resolves it.
GDM_API int gdmSetName(gdmSpec spec, const char* library, const char* cell, const char* view,
                       const char* file) {
    Spec* s = AsSpec(spec);
    if (!s)
        return 1;
    // A null part is left as it is; an empty one becomes absent.
    for (auto [part, value] :
         {std::pair{&s->lib, library}, {&s->cell, cell}, {&s->view, view}, {&s->file, file}})
        if (value)
            part->Set(value);
    return 0;
}

GDM_API int gdmCi(gdmSpec list, const char* comment, int report, int flags) {
    return Guarded([&] { return CheckIn(list, comment, report != 0, (flags & GDM_CI_FORCE) != 0); },
                   1);
}

// A check-out is a fetch that also takes the locks.
GDM_API int gdmCo(gdmSpec list, int, int report, int) {
    return Guarded([&] { return Fetch(list, true, report != 0); }, 1);
}

// The same fetch as gdmCo, with the lock left to the caller.
GDM_API int gdmUpdate(gdmSpec list, int, int lock, int report, int) {
    return Guarded([&] { return Fetch(list, lock != 0, report != 0); }, 1);
}

GDM_API int gdmCancel(gdmSpec list, int report, int) {
    return Guarded([&] { return Cancel(list, report != 0); }, 1);
}

GDM_API int gdmCleanup(gdmSpec list, int mine, int report, int) {
    return Guarded([&] { return Cleanup(list, mine != 0, report != 0); }, 1);
}

} // extern "C"

extern "C" {

GDM_API int gdmDelete(gdmSpec list, const char* comment, int report, int) {
    return Guarded([&] { return Delete(list, comment, report != 0); }, 1);
}

// Judges by place: 1 for an item in a working copy or below the integration area. Neither need the
// item exist nor the vault hold it.
GDM_API int gdmIsManageable(gdmSpec spec) {
    return Guarded(
        [&] {
            Spec* s = AsSpec(spec);
            if (!s)
                return 0;
            Operation op;
            op.report = false;
            if (!op.Begin())
                return 0;
            Item item;
            // The marker names the vault and is kept out of check-ins, so it is not manageable
            // wherever it lies.
            if (!op.Resolve(s, &item) || IsMarkerName(port::path::FileName(item.abs)))
                return 0;
            if (!item.wcRoot.empty())
                return 1;
            const std::string& area = Global().area;
            return !area.empty() && IsBelowOrAt(item.abs, area) && item.abs != area ? 1 : 0;
        },
        0);
}

GDM_API int gdmGenStatus(gdmSpec list, gdmStatusGen* gen) {
    return HandOut(Guarded([&] { return GenStatus(list); }, nullptr), gen);
}

// Returns 1 with the next record's values and 0 after the last one or for a null generator. The
// texts belong to the generator and hold until gdmFreeStatusGen.
GDM_API int gdmNextStatus(gdmStatusGen gen, const char** path, int* managed, const char** owner,
                          int* modified) {
    auto* g = static_cast<StatusGen*>(gen);
    const StatusRecord* next = g ? g->Next() : nullptr;
    if (!next)
        return 0;
    const StatusRecord& r = *next;
    if (path)
        *path = r.path.c_str();
    if (managed)
        *managed = r.managed;
    if (owner)
        *owner = r.owner.c_str();
    if (modified)
        *modified = r.modified;
    return 1;
}

// Must be given a generator from gdmGenStatus, since the untyped pointer is cast without a check.
// Null is allowed.
GDM_API void gdmFreeStatusGen(gdmStatusGen gen) {
    delete static_cast<StatusGen*>(gen);
}

GDM_API int gdmGenHistory(gdmSpec list, gdmHistoryGen* gen) {
    return HandOut(Guarded([&] { return GenHistory(list); }, nullptr), gen);
}

// Works like gdmNextStatus: one revision per call, newest first, with texts that hold until
// gdmFreeHistoryGen.
GDM_API int gdmNextHistory(gdmHistoryGen gen, long* revision, const char** author,
                           const char** date, const char** comment) {
    auto* g = static_cast<HistoryGen*>(gen);
    const HistoryRecord* next = g ? g->Next() : nullptr;
    if (!next)
        return 0;
    const HistoryRecord& r = *next;
    if (revision)
        *revision = r.revision;
    if (author)
        *author = r.author.c_str();
    if (date)
        *date = r.date.c_str();
    if (comment)
        *comment = r.comment.c_str();
    return 1;
}

// For generators from gdmGenHistory; the records are of another type than those of a status.
GDM_API void gdmFreeHistoryGen(gdmHistoryGen gen) {
    delete static_cast<HistoryGen*>(gen);
}

} // extern "C"
