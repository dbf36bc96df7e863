// What the files of libgdm share: item handles, the process-wide state,
// paths and the operation context with the helpers every operation uses.
#pragma once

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
    char* data() const { return m_text.get(); }
    // Null or empty: absent.
    void Set(const char* text) {
        if (!text || !*text) {
            m_text.reset();
            return;
        }
        std::size_t n = std::strlen(text) + 1;
        m_text.reset(new char[n]);
        std::memcpy(m_text.get(), text, n);
    }

private:
    std::unique_ptr<char[]> m_text;
};

struct Spec {
    Part lib, cell, view, file;
    Spec* next = nullptr;
    Spec* tail = nullptr; // the head's last item handle, so that appending is cheap
    bool listed = false;  // part of a list other than as its head
};

Spec* AsSpec(gdmSpec s);

// ---- process-wide state: the integration area and the status handler

struct State {
    std::string tvxlib; // absolute path of the mapping file; "" = none
    std::string area;   // its directory
    gdmStatusHandler handler = nullptr;
};

State& Global();

void Say(unsigned severity, int bare, Spec* spec, const char* source, const std::string& text);
void Info(Spec* spec, const std::string& text);
void Warn(Spec* spec, const std::string& text);
void Error(Spec* spec, const std::string& text);
void SvnError(Spec* spec, svn_error_t* err);
void SvnWarning(Spec* spec, svn_error_t* err);

// ---- paths

bool IsBelowOrAt(const std::string& path, const std::string& dir);

// path relative to dir ("" for dir itself); path must lie below or at dir.
std::string RelativeTo(const std::string& path, const std::string& dir);

// "." and empty components dropped and ".." resolved as text, with "/" the
// only separator: a "\" in a name is part of the name (callers turn a typed
// path's "\" into "/" before they hand it over).
std::string NormalPath(const std::string& path);

std::string CurrentDirectory();

std::string Absolute(const std::string& path, const std::string& cwd);

bool IsMarkerName(const std::string& name);

// What is at a path, a final symbolic link not followed. The port layer's
// path functions would read a "\" as a separator; names read from the disk
// go to the file system as they are.
enum class Kind { None, File, Link, Directory, Other };

Kind LocalKind(const std::string& path);

// A directory, or a link to one (only an item itself may be such a link).
bool IsDir(const std::string& path);

bool Exists(const std::string& path);

// Why Subversion cannot keep a name (a path relative to an area or a
// working copy), "" when it can: a vault's paths are UTF-8 without control
// characters.
std::string AwkwardName(const std::string& rel);

// A name as a message shows it (see port::EscapedName).
using port::EscapedName;

inline constexpr const char* kAdminDirectory = ".svn";

// Whether path lies in a working copy's administrative directory.
bool InAdminDirectory(const std::string& path);

std::vector<std::string> FilesBelow(const std::string& dir);

// ---- one item of an operation

struct Item {
    Spec* spec = nullptr;
    std::string abs;        // local absolute path
    std::string display;    // as reported: relative to the current directory when below it
    std::string shown;      // display as messages spell it (EscapedName)
    std::string wcRoot;     // root of its working copy; "" when in none
    Kind kind = Kind::None; // what was at abs when it was resolved
};

// An operation's context: the session, the current directory, the mapping
// file's library access, and the map from paths to the items they belong to.
class Operation {
public:
    ~Operation() {
        if (m_qla)
            qlaReleaseHandle(m_qla);
    }

    // Opens the session and checks the area's vault marker. False: the
    // operation does nothing (the problem has been reported).
    bool Begin() {
        m_cwd = CurrentDirectory();
        if (m_cwd.empty()) {
            Error(nullptr, "Cannot read the current directory");
            return false;
        }
        if (!Global().area.empty()) {
            std::string url, why;
            if (gdm::ReadVaultMarker(Global().area, &url, &why) == 2) {
                Error(nullptr, why);
                return false;
            }
        }
        if (svn_error_t* err = m_svn.Open()) {
            SvnError(nullptr, err);
            return false;
        }
        m_svn.onNotify = [this](const svn_wc_notify_t* n) { Notify(n); };
        return true;
    }

    SvnSession& svn() { return m_svn; }
    apr_pool_t* pool() { return m_svn.pool(); }
    svn_client_ctx_t* ctx() { return m_svn.ctx(); }
    const std::string& cwd() const { return m_cwd; }

    std::string Display(const std::string& abs) const {
        if (IsBelowOrAt(abs, m_cwd) && abs != m_cwd)
            return RelativeTo(abs, m_cwd);
        return abs;
    }
    // Display as a message spells it: every message names files alike, so
    // that a name cannot read as another or break its line.
    std::string Shown(const std::string& abs) const { return EscapedName(Display(abs)); }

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
        item->shown = EscapedName(item->display);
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
    bool LibraryDirectory(Spec* spec, const std::string& lib, std::string* dir) {
        if (Global().tvxlib.empty()) {
            Error(spec, "No library mapping file is set for library " + lib);
            return false;
        }
        if (!m_qla) {
            int rc = qlaInitialize(Global().tvxlib.c_str(), nullptr, &m_qla);
            if (rc != 0) {
                Error(spec, "Cannot read the library mapping file " + EscapedName(Global().tvxlib));
                m_qla = nullptr;
                return false;
            }
        }
        std::vector<char> buf(4096);
        int rc = qlaGetPath(m_qla, 0, lib.c_str(), nullptr, nullptr, QLA_MODE_DEFINED, buf.data(),
                            buf.size());
        if (rc == QLA_E_TOOLONG) {
            buf.resize(1 << 16);
            rc = qlaGetPath(m_qla, 0, lib.c_str(), nullptr, nullptr, QLA_MODE_DEFINED, buf.data(),
                            buf.size());
        }
        if (rc != 0) {
            Error(spec, "Library " + lib + " is not defined in " + EscapedName(Global().tvxlib));
            return false;
        }
        *dir = buf.data();
        return true;
    }

    void Notify(const svn_wc_notify_t* n) {
        if (onNotify)
            onNotify(n);
    }

    SvnSession m_svn;
    std::string m_cwd;
    qlaHandle m_qla = nullptr;
    std::map<std::string, Spec*> m_byPath;
    std::map<std::string, std::string> m_wcRoots;
};

std::vector<Spec*> SpecsOf(gdmSpec list);

apr_array_header_t* PathArray(const std::vector<std::string>& paths, apr_pool_t* pool);

// Brings each group of files of the working copy to its revision, file by
// file (their directories stay as they are). A group Subversion refuses is
// warned about and its files put in `refused` when given; returns how many
// groups were refused.
int UpdateToRevisions(Operation& op,
                      const std::map<svn_revnum_t, std::vector<std::string>>& byRevision,
                      apr_pool_t* pool, std::set<std::string>* refused = nullptr);

svn_opt_revision_t Head();

svn_error_t* StoreRevision(const svn_commit_info_t* info, void* baton, apr_pool_t*);

bool Probe(const std::string& url, Spec* spec);

// Whether a look-up of a URL failed because the vault holds nothing there
// (and not because the vault could not tell, such as one that stopped
// answering).
bool IsNotInVault(const svn_error_t* err);

// Probe, then, for a local vault the operation is about to write to, the
// wait until no other process holds its write locks.
bool ProbeForWrite(const std::string& url, Spec* spec);

std::string CanonicalUrl(const std::string& url, apr_pool_t* pool);

// ---- check-in straight into the vault (items in no working copy)

// A local file as gdm versions it: a regular file's bytes, or a symbolic
// link as Subversion keeps one (svn:special with the text "link TARGET"),
// never the file it points to.
struct LocalFile {
    bool link = false;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
};

svn_error_t* LookAtLocal(const std::string& abs, LocalFile* out, apr_pool_t* pool);

// Whether a local file is what a vault file holds, compared as the vault's
// copy streams in (neither is held whole; the transfer stops at the first
// difference). *md5 is the local copy's when they are the same.
svn_error_t* SameAsVaultFile(svn_ra_session_t* ra, const std::string& rel, svn_revnum_t rev,
                             const std::string& abs, const LocalFile& local, bool vaultSpecial,
                             const svn_dirent_t* dirent, bool* same, std::string* md5,
                             apr_pool_t* pool);

// ---- check-in through a working copy

// The locks this working copy holds at path (and below it with
// svn_depth_infinity): the paths and their tokens.
struct LocalLocks {
    std::vector<std::string> paths;
    std::set<std::string> tokens;
};

svn_error_t* CollectLocalLocks(Operation& op, const std::string& path, svn_depth_t depth,
                               LocalLocks* out, apr_pool_t* pool);

int CheckIn(gdmSpec list, const char* comment, bool report, bool force);

// ---- fetching into a work area, with or without lock

struct RemoteLock {
    std::string owner, token, path, comment; // path: the locked node's URL
};

// Locks held on url and below it (depth infinity for a directory).
svn_error_t* RemoteState(Operation& op, const std::string& url, bool deep, svn_node_kind_t* kind,
                         std::vector<RemoteLock>* locks, apr_pool_t* pool);

std::string Join(const std::vector<std::string>& parts, const char* sep);

int Fetch(gdmSpec list, bool lock, bool report);

int Cancel(gdmSpec list, bool report);

int Cleanup(gdmSpec list, bool anyArea, bool report);

// ---- delete

int Delete(gdmSpec list, const char* comment, bool report);

// ---- status and history

struct StatusRecord {
    std::string path;
    int managed = 0;
    std::string owner;
    int modified = 0;
};

// The records a gdmGen… call made, handed out one by one by gdmNext….
template <typename Record> struct Generator {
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

StatusGen* GenStatus(gdmSpec list);

HistoryGen* GenHistory(gdmSpec list);

} // namespace gdm::detail
