// Check-in: straight into the vault from the integration area, and through
// a work area's working copy.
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
#include <string_view>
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

namespace {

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

} // namespace

std::string CanonicalUrl(const std::string& url, apr_pool_t* pool) {
    return svn_uri_canonicalize(url.c_str(), pool);
}

svn_error_t* LookAtLocal(const std::string& abs, LocalFile* out, apr_pool_t* pool) {
    apr_finfo_t info;
    SVN_ERR(svn_io_stat(&info, abs.c_str(),
                        APR_FINFO_LINK | APR_FINFO_TYPE | APR_FINFO_SIZE | APR_FINFO_MTIME, pool));
    out->link = info.filetype == APR_LNK;
    out->size = static_cast<std::uint64_t>(info.size);
    out->mtimeNs = static_cast<std::int64_t>(info.mtime) * 1000;
    return SVN_NO_ERROR;
}
namespace {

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

} // namespace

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
namespace {

struct DirectFile {
    std::string rel; // below the integration area
    Spec* spec;
    bool sent = false; // part of the commit
    // Found while the check-in is planned.
    svn_revnum_t base = SVN_INVALID_REVNUM; // what a change is sent against
    bool vaultSpecial = false;              // the vault keeps it as a link
    LocalFile local;                        // the local copy as looked at
    char md5[33] = {};                      // of what was sent, in hex; "" when none
};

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
    std::snprintf(file->md5, sizeof file->md5, "%s", svn_checksum_to_cstring(&checksum, pool));
    return editor->close_file(fileBaton, file->md5, pool);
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
                Info(f.spec, op.Shown(abs) + " is unchanged here since revision " +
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
        Info(f.spec, "Sent by force: " + op.Shown(abs) + " replaces the vault's revision " +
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
         "Not checked in: " + op.Shown(abs) + why + ". " + OutOfDateText(f.rel) +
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
                                  op.Shown(AbsoluteIn(drive.area, f.rel)) +
                                  " needs the directory " + EscapedName(*it));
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
                    Info(f.spec, op.Shown(abs) + " was removed from the vault since revision " +
                                     std::to_string(base->revision) + ": it is not sent again");
                } else {
                    Warn(f.spec, "Not checked in: " + op.Shown(abs) +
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
                              op.Shown(AbsoluteIn(drive.area, f.rel)) + " is a file");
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
    // The commit's own pool: what the editor and the vault's commit keep
    // goes when it is done.
    apr_pool_t* editPool = svn_pool_create(pool);
    apr_hash_t* revprops = apr_hash_make(editPool);
    svn_hash_sets(revprops, SVN_PROP_REVISION_LOG, svn_string_create(comment.c_str(), editPool));
    const svn_delta_editor_t* editor = nullptr;
    void* editBaton = nullptr;
    svn_revnum_t committed = SVN_INVALID_REVNUM;
    svn_error_t* err = svn_ra_get_commit_editor3(ra, &editor, &editBaton, revprops, StoreRevision,
                                                 &committed, nullptr, FALSE, editPool);
    if (!err) {
        apr_array_header_t* paths =
            apr_array_make(editPool, static_cast<int>(drive.steps.size()), sizeof(const char*));
        for (const Step& step : drive.steps)
            APR_ARRAY_PUSH(paths, const char*) = step.rel;
        err = svn_delta_path_driver3(editor, editBaton, paths, TRUE, DriveOne, &drive, editPool);
        if (err)
            svn_error_clear(editor->abort_edit(editBaton, editPool)); // the drive's error counts
        else
            err = editor->close_edit(editBaton, editPool);
    }
    svn_pool_destroy(editPool);
    if (err) {
        SvnError(nullptr, err);
        op.failures++;
        return;
    }
    drive.steps = {}; // they point into the files' paths, which go to the record
    for (DirectFile& f : files)
        if (f.sent) {
            if (op.report)
                Info(f.spec, "Checked in " + op.Shown(AbsoluteIn(drive.area, f.rel)));
            record.Set(std::move(f.rel),
                       {committed, f.local.size, f.local.mtimeNs, f.local.link, f.md5});
        }
    Info(nullptr, "Committed revision " + std::to_string(committed) + " to " + url);
}

} // namespace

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
namespace {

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
    // A refused file is never added over the vault's.
    op.failures += UpdateToRevisions(op, byRevision, pool, refused);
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
        Warn(op.SpecOf(path), "Not checked in: " + op.Shown(path) + why + ". " +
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

// The files of a working-copy check-in by path, kept as positions in their
// list sorted by path: no copy of a path is held.
class FileIndex {
public:
    explicit FileIndex(const std::vector<std::pair<std::string, Spec*>>& files) : m_files(files) {
        m_order.resize(files.size());
        for (std::size_t i = 0; i < files.size(); ++i)
            m_order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return files[a].first < files[b].first;
        });
    }

    // The position of the first file at path in the list; -1 when none is.
    long Find(std::string_view path) const {
        auto at = std::lower_bound(m_order.begin(), m_order.end(), path,
                                   [&](std::uint32_t i, std::string_view p) {
                                       return std::string_view(m_files[i].first) < p;
                                   });
        return at != m_order.end() && m_files[*at].first == path ? static_cast<long>(*at) : -1;
    }
    bool count(std::string_view path) const { return Find(path) >= 0; }

private:
    const std::vector<std::pair<std::string, Spec*>>& m_files;
    std::vector<std::uint32_t> m_order;
};

// Whether every file and link below dir is one of the files to add, and
// every directory below it holds one somewhere: dir can then be added whole
// in one call. Memoized for every directory looked at.
bool WholeTreeListed(const std::string& dir, const FileIndex& listed,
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
bool AllFilesListed(const std::string& dir, const FileIndex& listed) {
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
        svn_error_t* err =
            svn_wc_read_kind2(&kind, op.ctx()->wc_ctx, dir.c_str(), FALSE, FALSE, pool);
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
               std::vector<std::pair<std::string, Spec*>>& files, const std::string& comment) {
    apr_pool_t* pool = op.pool();
    // A working copy made of a reference area (the integration area that
    // names the vault) keeps the area's files as the reference, as a
    // check-in straight from it does.
    std::string url, why;
    std::set<std::string> refused;
    if (!Global().area.empty() && IsBelowOrAt(root, Global().area) &&
        gdm::ReadVaultMarker(Global().area, &url, &why) == 0)
        TakeOverFromVault(op, url, files, &refused);
    if (!refused.empty())
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [&](const auto& entry) { return refused.count(entry.first); }),
                    files.end());
    if (files.empty())
        return;
    // What happened to each file is kept by its position in the list (the
    // first at its path), so that no path is copied per file.
    const FileIndex listed(files);
    enum : unsigned char { kAdded = 1, kSent = 2 };
    std::vector<unsigned char> fate(files.size());
    std::set<std::string> addedDirs;
    // The files the commit sent, in its order: a position in the list, or
    // -1 - k for the k-th of the other paths it sent.
    std::vector<long> sent;
    std::vector<std::string> sentElse;
    op.onNotify = [&](const svn_wc_notify_t* n) {
        switch (n->action) {
        case svn_wc_notify_add:
            if (n->kind == svn_node_dir) {
                addedDirs.insert(n->path);
            } else if (long at = listed.Find(n->path); at >= 0) {
                fate[at] |= kAdded;
            }
            break;
        case svn_wc_notify_commit_added:
        case svn_wc_notify_commit_modified:
        case svn_wc_notify_commit_replaced:
            if (n->kind != svn_node_dir) {
                long at = listed.Find(n->path);
                if (at < 0) {
                    sentElse.emplace_back(n->path);
                    at = -static_cast<long>(sentElse.size());
                }
                sent.push_back(at);
            }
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
    std::set<std::string> holders; // the directories of listed files
    std::map<std::string, std::vector<const std::pair<std::string, Spec*>*>> byDirectory;
    for (const auto& entry : files) {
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
    // A check-in that sends nothing takes back the additions it scheduled
    // (the user's own stay): a later check-in of other files would send
    // them too, and the working copy would show them as going in.
    auto undoAdditions = [&] {
        op.onNotify = nullptr;
        std::vector<std::string> dirs, single;
        for (const std::string& d : addedDirs)
            if (!addedDirs.count(port::path::ParentPath(d)))
                dirs.push_back(d);
        for (std::size_t i = 0; i < files.size(); ++i)
            if ((fate[i] & kAdded) && !addedDirs.count(port::path::ParentPath(files[i].first)))
                single.push_back(files[i].first);
        for (const auto& [paths, depth] :
             {std::pair{&dirs, svn_depth_infinity}, std::pair{&single, svn_depth_empty}})
            if (!paths->empty())
                if (svn_error_t* e = svn_client_revert4(PathArray(*paths, pool), depth, nullptr,
                                                        FALSE, FALSE, TRUE, op.ctx(), pool))
                    SvnWarning(nullptr, e);
    };
    if (wcUrl && !ProbeForWrite(wcUrl, nullptr)) {
        op.failures++;
        undoAdditions();
        return;
    }
    svn_revnum_t committed = SVN_INVALID_REVNUM;
    auto commit = [&] {
        sent.clear();
        sentElse.clear();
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
        if (!SVN_IS_VALID_REVNUM(committed))
            undoAdditions();
        return;
    }
    if (targets.empty())
        return; // every file was refused
    if (op.report)
        for (long at : sent) {
            const std::string& p = at >= 0 ? files[at].first : sentElse[-1 - at];
            Info(op.SpecOf(p), "Checked in " + op.Shown(p));
        }
    if (SVN_IS_VALID_REVNUM(committed))
        Info(nullptr, "Committed revision " + std::to_string(committed));
    else
        Info(nullptr, "Nothing to check in: no item was changed");
    // Locks on files that needed no commit are given up as well (the
    // commit gave up those of the files it sent; a file just added holds
    // none), asked a directory at a time where it holds several.
    for (long at : sent)
        if (at >= 0)
            fate[at] |= kSent;
    std::map<std::string, std::set<std::string>> unsent;
    for (const auto& [path, spec] : files)
        if (!fate[listed.Find(path)] && !stale.count(path))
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

} // namespace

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
                Info(spec, item.shown + " marks the vault and is not checked in");
                continue;
            }
            paths.push_back(item.abs);
        } else {
            Error(spec, "Cannot check in " + item.shown +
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
                               Warn(spec, "Left out " + op.Shown(p) +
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
            Error(spec, item.shown + " lies in no working copy and outside the integration area" +
                            (area.empty() ? std::string() : " " + EscapedName(area)));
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

} // namespace gdm::detail
